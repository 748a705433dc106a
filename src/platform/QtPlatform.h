#pragma once

#include "platform/Platform.h"

#include <functional>

namespace tilvane {

// The platform services as the desktop provides them through Qt.
// The font dialog is user interface of the program's own, so it is handed in
// by whoever builds the platform rather than known here.
class QtPlatform : public Platform {
public:
    static constexpr qint64 kMaxFileBytes = 256ll * 1024 * 1024;
    using FontDialog = std::function<std::optional<FontDialogChoice>(QWidget *, const FontDialogRequest &, int dpiY)>;
    using ExportDialog = std::function<std::optional<ExportSettings>(QWidget *, const ExportSettings &, bool animated)>;

    explicit QtPlatform(FontDialog fontDialog = {}, ExportDialog exportDialog = {})
        : fontDialog_(std::move(fontDialog)), exportDialog_(std::move(exportDialog))
    {
    }

    void messageBox(QWidget *owner, const QString &caption, const QString &text, MessageIcon icon) override;
    bool openUrl(const QUrl &url) override;
    std::optional<QString> openFileName(QWidget *owner, const QString &preselected) override;
    std::optional<QString> chooseFileToOpen(QWidget *owner, const FileDialogRequest &request) override;
    std::optional<QString> chooseFileToSave(QWidget *owner, const FileDialogRequest &request) override;
    QString picturesFolder() override;
    std::optional<FontDialogChoice> chooseFont(QWidget *owner, const FontDialogRequest &initial) override;
    std::optional<std::uint32_t> chooseColour(QWidget *owner, std::optional<std::uint32_t> initial) override;
    int screenDpiY() override;
    QByteArray defaultGuiFontRecord() override;
    QString desktopFolder() override;
    QByteArray readWholeFile(const QString &path) override;
    std::optional<QString> saveFileName(QWidget *owner, const QString &suggested, const QString &filter) override;
    std::optional<ExportSettings> chooseExport(QWidget *owner, const ExportSettings &initial, bool animated) override;
    const QMimeData *clipboardData() override;
    void setClipboardData(QMimeData *data) override;
    void showNote(QWidget *widget, const QString &text) override;

private:
    FontDialog fontDialog_;
    ExportDialog exportDialog_;
};

// Reads a whole file, keeping the event loop alive for large ones; empty on
// any failure or above maxBytes.
QByteArray readWholeFileResponsively(const QString &path, qint64 maxBytes);

} // namespace tilvane
