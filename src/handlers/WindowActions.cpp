// What the window offers beyond its definition: the canvas's context menu,
// window-wide shortcuts and dropped picture files. None of it changes what a
// defined control does.
#include "handlers/Handlers.h"
#include "handlers/WindowActions.h"

#include "controls/PictureBox.h"
#include "core/Binary.h"
#include "core/ControlNames.h"
#include "decode/Picture.h"
#include "platform/Platform.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QShortcut>
#include <QUrl>

namespace tilvane {
namespace {

// Told by content, as the picture button tells it; a few hundred bytes say
// which format a file is without reading all of it.
bool looksLikePictureFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(256);
    return decode::sniffFormat(bytesOf(head)) != decode::Format::None;
}

bool hasLocalFiles(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return !urls.isEmpty() && urls.first().isLocalFile();
}

// Drops of files anywhere on the window: taken before the control under the
// pointer sees them, so an edit box does not insert the file's name.
class PictureDropFilter : public QObject {
public:
    explicit PictureDropFilter(MainWindow &window) : QObject(&window), window_(&window)
    {
        window.setAcceptDrops(true);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!window_ || !widget || widget->window() != window_)
            return false;
        auto *drop = static_cast<QDropEvent *>(event);
        if (!hasLocalFiles(drop->mimeData()))
            return false;
        const QString path = drop->mimeData()->urls().first().toLocalFile();
        if (type == QEvent::DragEnter) {
            // The cursor tells before the drop whether it will be taken.
            lastPath_ = path;
            lastTaken_ = looksLikePictureFile(path);
        }
        if (type == QEvent::Drop) {
            drop->acceptProposedAction();
            dropPictureFiles(*window_, *drop->mimeData());
            return true;
        }
        if (path != lastPath_) {
            lastPath_ = path;
            lastTaken_ = looksLikePictureFile(path);
        }
        if (lastTaken_)
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }

private:
    QPointer<MainWindow> window_;
    QString lastPath_;
    bool lastTaken_ = false;
};

} // namespace

QMenu *buildCanvasMenu(MainWindow &window, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("canvasMenu"));
    auto *canvas = window.control<PictureBox>(names::kCanvas);
    QPointer<MainWindow> owner(&window);

    QAction *paste = menu->addAction(QStringLiteral("粘贴图片"), menu, [owner] {
        if (owner)
            pastePicture(*owner);
    });
    paste->setObjectName(QStringLiteral("pastePicture"));
    paste->setShortcut(QKeySequence::Paste);
    paste->setEnabled(mayHoldPicture(*window.platform().clipboardData()));

    QAction *clear = menu->addAction(QStringLiteral("清除背景图片"), menu, [owner] {
        if (owner)
            clearBackgroundPicture(*owner);
    });
    clear->setObjectName(QStringLiteral("clearPicture"));
    clear->setEnabled(canvas && (canvas->hasPicture() || !canvas->pictureBytes().isEmpty()));
    return menu;
}

void installWindowActions(MainWindow &window)
{
    if (auto *canvas = window.control<PictureBox>(names::kCanvas)) {
        canvas->setContextMenuPolicy(Qt::CustomContextMenu);
        QPointer<MainWindow> owner(&window);
        QObject::connect(canvas, &QWidget::customContextMenuRequested, canvas, [owner, canvas](const QPoint &at) {
            if (!owner)
                return;
            QMenu *menu = buildCanvasMenu(*owner, canvas);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(canvas->mapToGlobal(at));
        });
    }

    // Window-wide; an edit box claims Ctrl+V for its own paste first.
    auto *paste = new QShortcut(QKeySequence::Paste, &window);
    paste->setObjectName(QStringLiteral("pasteShortcut"));
    QObject::connect(paste, &QShortcut::activated, &window, [&window] { pastePicture(window); });

    new PictureDropFilter(window);
}

} // namespace tilvane
