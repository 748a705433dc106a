#pragma once
// A platform whose answers are scripted, for tests: every dialog answer is
// queued in advance and every call is recorded.

#include "platform/Platform.h"

#include <QMimeData>
#include <QStringList>
#include <deque>
#include <memory>
#include <functional>
#include <vector>

namespace tilvane {

class ScriptedPlatform : public Platform {
public:
    struct Message {
        QString caption;
        QString text;
        MessageIcon icon;
        bool hadOwner;
    };

    std::vector<Message> messages;
    std::function<void()> whileMessageShown; // runs inside each message box
    std::vector<QUrl> openedUrls;
    bool openUrlSucceeds = true;

    std::deque<std::optional<QString>> fileAnswers;     // empty queue: cancel
    QStringList filePreselections;
    std::vector<FileDialogRequest> fileDialogs; // the titled dialogs, open and save
    QString pictures;                           // the pictures folder
    std::deque<std::optional<FontDialogChoice>> fontAnswers;
    std::vector<FontDialogRequest> fontRequests;
    std::deque<std::optional<std::uint32_t>> colourAnswers;
    std::vector<std::optional<std::uint32_t>> colourPresets;

    int dpiY = 96;
    QByteArray defaultGuiFont;  // empty: a 12-pixel WenQuanYi Micro Hei record
    QString desktop;            // the avatar folder
    std::vector<QString> readPaths;
    QMimeData clipboard;        // what the clipboard holds (what is read)
    std::unique_ptr<QMimeData> clipboardSet; // the data last handed to the clipboard
    std::deque<std::optional<QString>> saveAnswers;        // empty queue: cancel
    std::vector<std::pair<QString, QString>> saveRequests; // suggested, filter
    std::deque<std::optional<ExportSettings>> exportAnswers; // empty queue: cancel
    std::vector<ExportSettings> exportRequests;
    std::vector<bool> exportOffersAnimation; // per request: the animated formats were offered
    QStringList notes;          // every note shown, in order

    void messageBox(QWidget *owner, const QString &caption, const QString &text, MessageIcon icon) override;
    bool openUrl(const QUrl &url) override;
    std::optional<QString> openFileName(QWidget *owner, const QString &preselected) override;
    // Answered from fileAnswers and saveAnswers as the other dialogs are.
    std::optional<QString> chooseFileToOpen(QWidget *owner, const FileDialogRequest &request) override;
    std::optional<QString> chooseFileToSave(QWidget *owner, const FileDialogRequest &request) override;
    QString picturesFolder() override { return pictures; }
    std::optional<FontDialogChoice> chooseFont(QWidget *owner, const FontDialogRequest &initial) override;
    std::optional<std::uint32_t> chooseColour(QWidget *owner, std::optional<std::uint32_t> initial) override;
    int screenDpiY() override { return dpiY; }
    QByteArray defaultGuiFontRecord() override;
    QString desktopFolder() override { return desktop; }
    QByteArray readWholeFile(const QString &path) override;
    std::optional<QString> saveFileName(QWidget *owner, const QString &suggested, const QString &filter) override;
    std::optional<ExportSettings> chooseExport(QWidget *owner, const ExportSettings &initial, bool animated) override;
    const QMimeData *clipboardData() override { return &clipboard; }
    void setClipboardData(QMimeData *data) override;
    void showNote(QWidget *, const QString &text) override { notes.push_back(text); }
};

} // namespace tilvane
