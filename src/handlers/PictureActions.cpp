// Ways a background picture arrives besides the picture button: a file
// dropped on the window, the clipboard (Ctrl+V or the canvas menu), and the
// canvas menu's clearing of the picture.
#include "handlers/Handlers.h"

#include "controls/ChooserState.h"
#include "controls/PictureBox.h"
#include "core/Binary.h"
#include "core/ControlNames.h"
#include "decode/Picture.h"
#include "platform/Platform.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace tilvane {
namespace {

// Encoded pictures a program may put on the clipboard, best first.
const char *const kPictureMimeTypes[] = {"image/png", "image/webp", "image/jpeg", "image/gif",
                                         "image/bmp", "image/x-bmp", "image/avif", "image/heic"};

QString reasonText(decode::DecodeStatus status)
{
    switch (status) {
    case decode::DecodeStatus::TooLarge:
        return QStringLiteral("图片太大");
    case decode::DecodeStatus::Damaged:
        return QStringLiteral("图片文件已损坏");
    case decode::DecodeStatus::Unsupported:
        return QStringLiteral("不支持这种图片");
    default:
        return QStringLiteral("不是图片文件");
    }
}

// The status decodePicture gives for these bytes (empty bytes: not a picture).
decode::DecodeStatus pictureStatus(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return decode::DecodeStatus::NotThisFormat;
    return decode::decodePicture(bytesOf(bytes)).status;
}

// Loads a file the user handed over as the picture button would, but only
// when it holds a picture: a stray drop or paste never wipes the one shown.
bool takePictureFile(MainWindow &window, const QString &path)
{
    auto *canvas = window.control<PictureBox>(names::kCanvas);
    if (!canvas)
        return false;
    const QByteArray bytes = window.platform().readWholeFile(path);
    const decode::DecodeStatus status = pictureStatus(bytes);
    if (status != decode::DecodeStatus::Ok) {
        window.platform().showNote(canvas, QStringLiteral("没有使用 %1：%2")
                                               .arg(QFileInfo(path).fileName(), reasonText(status)));
        return false;
    }
    loadPictureFile(window, path, bytes);
    return true;
}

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

} // namespace

QString firstLocalFile(const QMimeData &data)
{
    if (!data.hasUrls())
        return {};
    const QList<QUrl> urls = data.urls();
    return !urls.isEmpty() && urls.first().isLocalFile() ? urls.first().toLocalFile() : QString();
}

void loadPictureFile(MainWindow &window, const QString &path, const QByteArray &bytes)
{
    if (auto *chooser = window.control<ChooserState>(names::kPictureChooser))
        chooser->setFileName(path);
    window.document().setPicture(bytes, path);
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
    return !path.isEmpty() && takePictureFile(window, path);
}

bool pastePicture(MainWindow &window)
{
    auto *canvas = window.control<PictureBox>(names::kCanvas);
    if (!canvas)
        return false;
    const QMimeData &data = *window.platform().clipboardData();
    const QString path = firstLocalFile(data);
    if (!path.isEmpty())
        return takePictureFile(window, path);
    const QByteArray bytes = clipboardPictureBytes(data);
    const decode::DecodeStatus status = pictureStatus(bytes);
    if (status != decode::DecodeStatus::Ok) {
        window.platform().showNote(canvas, QStringLiteral("剪贴板里没有可用的图片：%1").arg(reasonText(status)));
        return false;
    }
    window.document().setPicture(bytes);
    return true;
}

void clearBackgroundPicture(MainWindow &window) { window.document().clearPicture(); }

} // namespace tilvane
