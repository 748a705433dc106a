// Every way a background picture arrives (the picture button's dialog, the
// program's argument, a file dropped on the window, the clipboard) goes
// through one load: read, decoded off the GUI thread, and made the
// document's picture only when it shows one; otherwise what was shown stays
// and a note beside the canvas says why. Also the canvas menu's clearing of
// the picture.
#include "handlers/Handlers.h"

#include "controls/ChooserState.h"
#include "controls/PictureBox.h"
#include "core/Binary.h"
#include "core/ControlNames.h"
#include "handlers/Settings.h"
#include "decode/Picture.h"
#include "platform/Platform.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace tilvane {
namespace {

// Encoded pictures a program may put on the clipboard, best first.
const char *const kPictureMimeTypes[] = {"image/png", "image/webp", "image/jpeg", "image/gif",
                                         "image/bmp", "image/x-bmp", "image/avif", "image/heic"};

// Encoded picture bytes on the clipboard, or a bitmap a program copied,
// turned into PNG bytes the canvas keeps like a file's.
QByteArray clipboardPictureBytes(const QMimeData &data)
{
    for (const char *type : kPictureMimeTypes) {
        const QString mime = QString::fromLatin1(type);
        if (data.hasFormat(mime)) {
            QByteArray bytes = data.data(mime);
            if (!bytes.isEmpty())
                return bytes;
        }
    }
    if (data.hasImage()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
            return bytes;
    }
    return {};
}

void note(MainWindow &window, const QString &text)
{
    if (auto *canvas = window.control<PictureBox>(names::kCanvas))
        window.platform().showNote(canvas, text);
}

// Hands bytes to the canvas's load; what could not be shown is said in a
// note that starts with what (a file's name, the clipboard). A file shown
// becomes the picture dialog's starting point.
void load(MainWindow &window, const QByteArray &bytes, const QString &name, const QString &what)
{
    auto *canvas = window.control<PictureBox>(names::kCanvas);
    if (!canvas)
        return;
    if (bytes.isEmpty()) {
        note(window, QStringLiteral("没有使用%1：%2").arg(what, pictureRefusal(decode::DecodeStatus::NotThisFormat)));
        return;
    }
    QPointer<MainWindow> owner(&window);
    canvas->loadPicture(bytes, name, [owner, what, name](const PictureBox::LoadOutcome &outcome) {
        if (!owner)
            return;
        if (outcome.status != decode::DecodeStatus::Ok) {
            note(*owner, QStringLiteral("没有使用%1：%2")
                             .arg(what, pictureRefusal(outcome.status, outcome.limits, outcome.declaredSize)));
            return;
        }
        auto *chooser = owner->control<ChooserState>(names::kPictureChooser);
        if (chooser && !name.isEmpty()) {
            chooser->setFileName(name);
            settings::setPictureFolder(QFileInfo(name).absolutePath());
        }
        else if (outcome.incomplete)
            note(*owner, QStringLiteral("图片不完整"));
        else if (outcome.tooLargeToPlay)
            note(*owner, QStringLiteral("动画太大，无法播放：只显示第一帧"));
    });
}

QString fileWhat(const QString &path) { return QStringLiteral(" %1").arg(QFileInfo(path).fileName()); }

} // namespace

QString pictureRefusal(decode::DecodeStatus status, const decode::DecodeLimits &limits, QSize declared)
{
    switch (status) {
    case decode::DecodeStatus::TooLarge: {
        const int side = limits.maxSide > 0 ? limits.maxSide : decode::kMaxDimension;
        const std::int64_t pixels = limits.maxPixels > 0 ? limits.maxPixels : decode::kMaxPixels;
        const QString limit = QStringLiteral("最多每边 %1 像素、共 %2 万像素").arg(side).arg(pixels / 10000);
        return declared.isValid() && !declared.isEmpty()
                   ? QStringLiteral("图片太大（%1 × %2 像素；%3）").arg(declared.width()).arg(declared.height()).arg(limit)
                   : QStringLiteral("图片太大（%1）").arg(limit);
    }
    case decode::DecodeStatus::Damaged:
        return QStringLiteral("图片文件已损坏");
    case decode::DecodeStatus::Unsupported:
        return QStringLiteral("不支持这种图片");
    case decode::DecodeStatus::Ok:
    case decode::DecodeStatus::NotThisFormat:
        break;
    }
    return QStringLiteral("不是图片文件");
}

QString firstLocalFile(const QMimeData &data)
{
    if (!data.hasUrls())
        return {};
    const QList<QUrl> urls = data.urls();
    return !urls.isEmpty() && urls.first().isLocalFile() ? urls.first().toLocalFile() : QString();
}

void loadPictureFile(MainWindow &window, const QString &path, const QByteArray &bytes)
{
    load(window, bytes, path, fileWhat(path));
}

void openPictureArgument(MainWindow &window, const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        note(window, QStringLiteral("没有使用%1：找不到这个文件").arg(fileWhat(path)));
        return;
    }
    if (!info.isFile() || !info.isReadable()) {
        note(window, QStringLiteral("没有使用%1：无法读取这个文件").arg(fileWhat(path)));
        return;
    }
    loadPictureFile(window, path, window.platform().readWholeFile(path));
}

bool mayHoldPicture(const QMimeData &data)
{
    if (!firstLocalFile(data).isEmpty())
        return true;
    for (const char *type : kPictureMimeTypes)
        if (data.hasFormat(QString::fromLatin1(type)))
            return true;
    return data.hasImage();
}

bool dropPictureFiles(MainWindow &window, const QMimeData &data)
{
    const QString path = firstLocalFile(data);
    if (path.isEmpty())
        return false;
    const QByteArray bytes = window.platform().readWholeFile(path);
    // Told by content, as the picture button tells it; a file that is no
    // picture at all is not taken.
    if (decode::sniffFormat(bytesOf(bytes)) == decode::Format::None) {
        note(window, QStringLiteral("没有使用%1：%2").arg(fileWhat(path), pictureRefusal(decode::DecodeStatus::NotThisFormat)));
        return false;
    }
    loadPictureFile(window, path, bytes);
    return true;
}

bool pastePicture(MainWindow &window)
{
    const QMimeData &data = *window.platform().clipboardData();
    if (!firstLocalFile(data).isEmpty())
        return dropPictureFiles(window, data);
    const QByteArray bytes = clipboardPictureBytes(data);
    if (decode::sniffFormat(bytesOf(bytes)) == decode::Format::None) {
        note(window, QStringLiteral("剪贴板里没有可用的图片：%1").arg(pictureRefusal(decode::DecodeStatus::NotThisFormat)));
        return false;
    }
    load(window, bytes, QString(), QStringLiteral("剪贴板里的图片"));
    return true;
}

void clearBackgroundPicture(MainWindow &window) { window.document().clearPicture(); }

} // namespace tilvane
