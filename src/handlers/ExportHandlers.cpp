// Avatars beyond the defined save: any size from 16 to 2048, square or
// round, as PNG, JPEG, WebP or BMP, to a file or to the clipboard.
#include "handlers/ExportHandlers.h"

#include "controls/PictureBox.h"
#include "handlers/AnimatedExport.h"
#include "core/ControlNames.h"
#include "encode/Encoders.h"
#include "handlers/Settings.h"
#include "platform/AtomicFile.h"
#include "platform/Platform.h"
#include "render/Avatar.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <unistd.h>

namespace tilvane {
namespace {

// The last export's choices, kept for the program's life so the dialog and
// the copy start from them; nothing else of the exports is remembered.
struct LastExport {
    ExportSettings settings;
    bool exported = false;
};

LastExport &lastExport()
{
    // The choices of an earlier run to start with.
    static LastExport last{settings::exportSettings().value_or(ExportSettings{}), false};
    return last;
}

QString filterFor(ImageFormat format)
{
    return QStringLiteral("%1 图片 (*.%2)").arg(formatName(format), formatExtension(format));
}

} // namespace

QImage renderExport(MainWindow &window, const ExportSettings &settings)
{
    // Of an animation, the frame on screen.
    auto *canvas = window.control<PictureBox>(names::kCanvas);
    const std::size_t frame = canvas ? canvas->currentFrame() : 0;
    const render::Composition &composition = window.document().composition();
    QImage image = render::renderAvatar(composition, settings.size,
                                        settings.round ? render::Shape::Round : render::Shape::Square, frame);
    // Formats without alpha get the corners in the background colour.
    if (settings.round && !formatHasAlpha(settings.format))
        image = render::flattenOnto(image, render::backgroundColourOf(composition));
    return image;
}

ExportSettings lastExportSettings() { return lastExport().settings; }

ExportSettings copySettings()
{
    ExportSettings settings = lastExport().settings;
    if (!lastExport().exported) {
        settings.size = 512;
        settings.round = false;
    }
    return settings;
}

namespace {

// A picture on its way is exported or copied as it shows, once it does;
// true when action was put off for it.
bool afterLoad(MainWindow &window, void (*action)(MainWindow &))
{
    auto *canvas = window.control<PictureBox>(names::kCanvas);
    if (!canvas || !canvas->isLoading())
        return false;
    QPointer<MainWindow> owner(&window);
    canvas->whenLoaded([owner, action] {
        if (owner)
            action(*owner);
    });
    return true;
}

} // namespace

void exportAvatar(MainWindow &window)
{
    if (afterLoad(window, exportAvatar))
        return;
    Platform &platform = window.platform();
    auto *canvas = window.control<PictureBox>(names::kCanvas);
    const bool animated = canvas && canvas->isAnimated();
    const auto chosen = platform.chooseExport(&window, lastExport().settings, animated);
    if (!chosen)
        return;
    ExportSettings settings = *chosen;
    settings.size = std::clamp(settings.size, ExportSettings::kMinSize, ExportSettings::kMaxSize);
    lastExport().settings = settings;
    settings::setExportSettings(settings);
    if (animated && settings.animation != AnimatedExport::None) {
        lastExport().exported = true;
        exportAnimation(window, settings);
        return;
    }

    const QString folder = platform.desktopFolder();
    const QString name = QStringLiteral("头像.%1").arg(formatExtension(settings.format));
    const auto path = platform.saveFileName(&window, folder.isEmpty() ? name : QDir(folder).filePath(name),
                                            filterFor(settings.format));
    if (!path)
        return;
    QString target = *path;
    if (QFileInfo(target).suffix().isEmpty())
        target += QLatin1Char('.') + formatExtension(settings.format);

    const QByteArray bytes = encodeAvatar(renderExport(window, settings), settings.format, settings.round);
    const WriteResult written = writeFileAtomically(target, bytes);
    if (!written.ok()) {
        platform.messageBox(&window, QStringLiteral("导出失败"),
                            QStringLiteral("头像没有导出：\n%1\n\n原因：%2")
                                .arg(QDir::toNativeSeparators(target), describe(written)),
                            MessageIcon::Error);
        return;
    }
    lastExport().exported = true;
    platform.showNote(window.control<QWidget>(names::kCanvas),
                      QStringLiteral("已导出 %1").arg(QDir::toNativeSeparators(target)));
}

QString copiedAvatarName(const ExportSettings &settings)
{
    return QStringLiteral("%1 × %1 %2头像").arg(settings.size).arg(settings.round ? QStringLiteral("圆形") : QString());
}

void copyAvatar(MainWindow &window)
{
    if (afterLoad(window, copyAvatar))
        return;
    const QImage image = renderExport(window, copySettings());
    if (image.isNull())
        return;
    auto *data = new QMimeData;
    data->setImageData(image);
    const QByteArray png = encodePng(image);
    data->setData(QStringLiteral("image/png"), png);
    // Programs that paste files get the same picture as a PNG file.
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                               .filePath(QStringLiteral("tilvane-%1").arg(::getuid()));
    const QString file = QDir(folder).filePath(QStringLiteral("头像.png"));
    if (QDir().mkpath(folder) && writeFileAtomically(file, png).ok())
        data->setUrls({QUrl::fromLocalFile(file)});
    window.platform().setClipboardData(data);
    window.platform().showNote(window.control<QWidget>(names::kCanvas),
                               QStringLiteral("已复制 %1").arg(copiedAvatarName(copySettings())));
}

void toggleRoundPreview(MainWindow &window)
{
    if (auto *canvas = window.control<PictureBox>(names::kCanvas))
        canvas->setRoundPreview(!canvas->roundPreview());
}

} // namespace tilvane
