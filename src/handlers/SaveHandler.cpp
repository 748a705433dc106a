/*
 * Writes the canvas, encoded by encodeBmp24, to a fixed file name in the desktop folder and
 * reports the outcome in a message box. saveAvatar defers itself while the canvas is still
 * loading, then snapshots, encodes and writes atomically, mapping two failures to its own texts.
 */
#include "handlers/SaveHandler.h"
#include "core/ControlNames.h"

#include "controls/PictureBox.h"
#include "encode/BmpEncoder.h"
#include "platform/AtomicFile.h"
#include "platform/Platform.h"

#include <QDir>
#include <QPointer>
#include <QFileInfo>

namespace tilvane {

QString avatarFilePath(Platform &platform)
{
    const QString folder = platform.desktopFolder();
    // Empty when the platform reports no desktop folder; the failure message then shows （桌面） for
    // the path.
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(kAvatarFileName);
}

void saveAvatar(MainWindow &window, const EventArgs &args)
{
    auto *canvas = window.control<PictureBox>(names::kCanvas);
    // A picture on its way is saved as it shows, once it does.
    if (canvas && canvas->isLoading()) {
        QPointer<MainWindow> owner(&window);
        // Reruns the whole save once loading ends; args is copied into the callback.
        canvas->whenLoaded([owner, args] {
            if (owner)
                saveAvatar(*owner, args);
        });
        return;
    }
    Platform &platform = window.platform();
    const QString path = avatarFilePath(platform);
    // The snapshot comes first, before any box can appear over the canvas.
    const QByteArray bytes = canvas ? encodeBmp24(canvas->snapshot()) : QByteArray();
    const WriteResult written = writeFileAtomically(path, bytes);
    if (written.ok()) {
        // No parent window for either box.
        platform.messageBox(nullptr, kSavedCaption, kSavedText, MessageIcon::None);
        return;
    }
    QString failure = describe(written);
    // These two failures get texts naming the cause in the user's terms; every other failure keeps
    // describe's text.
    if (written.failure == WriteResult::Failure::NoPath)
        failure = QStringLiteral("找不到桌面文件夹");
    else if (written.failure == WriteResult::Failure::NothingToWrite)
        failure = QStringLiteral("无法截取预览框的图像");
    const QString shownPath = path.isEmpty() ? QStringLiteral("（桌面）") : QDir::toNativeSeparators(path);
    platform.messageBox(nullptr, QStringLiteral("保存失败"),
                        QStringLiteral("头像文件没有保存：\n%1\n\n原因：%2").arg(shownPath, failure),
                        MessageIcon::Error);
}

} // namespace tilvane
