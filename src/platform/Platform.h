#pragma once
// The seam between the program and the operating system's services. Handlers
// reach dialogs, message boxes, the screen and files only through this
// interface, so tests can script the answers.

#include "core/ExportSettings.h"
#include "core/FontChoice.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>

class QMimeData;
class QWidget;

namespace tilvane {

enum class MessageIcon { None, Error };

// A file dialog with a title of its own.
struct FileDialogRequest {
    QString title;
    QString start;  // the folder it opens in, or a file to preselect
    QString filter; // "Tilvane 项目 (*.tilvane);;所有文件 (*)"; empty: every file
};

class Platform {
public:
    virtual ~Platform() = default;

    // A modal message box with one OK button; returns when it is dismissed.
    virtual void messageBox(QWidget *owner, const QString &caption, const QString &text,
                            MessageIcon icon) = 0;
    // Opens a document or address with the desktop's default handler.
    virtual bool openUrl(const QUrl &url) = 0;
    // The open-file dialog: no filter, existing files only. nullopt on cancel or failure.
    // preselected: a file (its folder opens, the file chosen) or a folder.
    virtual std::optional<QString> openFileName(QWidget *owner, const QString &preselected) = 0;
    // Open and save dialogs with a title and a filter (projects). nullopt on cancel.
    virtual std::optional<QString> chooseFileToOpen(QWidget *owner, const FileDialogRequest &request) = 0;
    virtual std::optional<QString> chooseFileToSave(QWidget *owner, const FileDialogRequest &request) = 0;
    // The user's pictures folder when it exists, else the home folder.
    virtual QString picturesFolder() = 0;
    // The font dialog with effects (underline, strike-out, colour). nullopt on cancel.
    virtual std::optional<FontDialogChoice> chooseFont(QWidget *owner,
                                                       const FontDialogRequest &initial) = 0;
    // The colour dialog, preset to initial unless it is nullopt. nullopt on cancel.
    virtual std::optional<std::uint32_t> chooseColour(QWidget *owner,
                                                      std::optional<std::uint32_t> initial) = 0;
    // Vertical logical dots per inch of the screen, for points <-> pixels.
    virtual int screenDpiY() = 0;
    // The description of the default GUI font, as a 60-byte font record.
    virtual QByteArray defaultGuiFontRecord() = 0;
    // The folder the avatar is saved into (the user's desktop).
    virtual QString desktopFolder() = 0;
    // The whole content of a file; empty when the name is empty, the file is
    // missing, unreadable, empty, or larger than the limit.
    virtual QByteArray readWholeFile(const QString &path) = 0;
    // The save-file dialog, starting at suggested (a folder and a name), offering
    // files of filter ("PNG 图片 (*.png)"). nullopt on cancel or failure.
    virtual std::optional<QString> saveFileName(QWidget *owner, const QString &suggested,
                                                const QString &filter) = 0;
    // The export dialog (size, shape, format), preset to initial; with an
    // animated picture it offers the animated formats too. nullopt on cancel.
    virtual std::optional<ExportSettings> chooseExport(QWidget *owner, const ExportSettings &initial, bool animated) = 0;
    // What the clipboard holds now; never null (empty data when it holds nothing).
    virtual const QMimeData *clipboardData() = 0;
    // Hands data to the clipboard, which owns it from then on.
    virtual void setClipboardData(QMimeData *data) = 0;
    // Shows a short note near widget for a few seconds (a tool tip), for
    // outcomes that need no answer, such as a drop that was not taken.
    virtual void showNote(QWidget *widget, const QString &text) = 0;
};

} // namespace tilvane
