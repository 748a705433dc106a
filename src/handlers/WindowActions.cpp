// What the window offers beyond its definition: the canvas's context menu,
// window-wide shortcuts and dropped picture files. None of it changes what a
// defined control does.
#include "handlers/Handlers.h"
#include "handlers/WindowActions.h"

#include "controls/PictureBox.h"
#include "handlers/ArcGradientActions.h"
#include "handlers/AnimatedExport.h"
#include "handlers/ExportHandlers.h"
#include "handlers/FaceActions.h"
#include "handlers/FramingActions.h"
#include "handlers/HistoryActions.h"
#include "handlers/ProjectActions.h"
#include "core/Binary.h"
#include "core/ControlNames.h"
#include "decode/Picture.h"
#include "platform/Platform.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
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
    // Only regular files qualify.
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // At most 256 bytes are handed to sniffFormat; a shorter file gives fewer.
    const QByteArray head = file.read(256);
    return decode::sniffFormat(bytesOf(head)) != decode::Format::None;
}

// Drops of files anywhere on the window: taken before the control under the
// pointer sees them, so an edit box does not insert the file's name.
class PictureDropFilter : public QObject {
public:
    // Installed on the whole application, so it sees drag events for every widget before they do;
    // the window check below limits it to this window.
    explicit PictureDropFilter(MainWindow &window) : QObject(&window), window_(&window)
    {
        window.setAcceptDrops(true);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // Every other event passes through untouched.
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        // Widgets in other windows, or any widget once this window is gone, are left alone.
        if (!window_ || !widget || widget->window() != window_)
            return false;
        auto *drop = static_cast<QDropEvent *>(event);
        const QString path = drop->mimeData() ? firstLocalFile(*drop->mimeData()) : QString();
        // Drags carrying no local file (text, images) reach the widget normally.
        if (path.isEmpty())
            return false;
        // The verdict is cached per path so repeated DragMove events don't reopen the file each
        // time.
        if (type == QEvent::DragEnter) {
            // The cursor tells before the drop whether it will be taken.
            lastPath_ = path;
            lastTaken_ = looksLikePictureFile(path);
        }
        // A drop is always consumed here, even one that is no picture; dropPictureFiles then shows
        // the refusal note.
        if (type == QEvent::Drop) {
            drop->acceptProposedAction();
            dropPictureFiles(*window_, *drop->mimeData());
            return true;
        }
        // Covers a DragMove whose path differs from the one seen at DragEnter.
        if (path != lastPath_) {
            lastPath_ = path;
            lastTaken_ = looksLikePictureFile(path);
        }
        if (lastTaken_)
            drop->acceptProposedAction();
        else
            drop->ignore();
        // Consumed whether accepted or ignored, so the widget underneath never handles a file
        // drag.
        return true;
    }

private:
    QPointer<MainWindow> window_;
    QString lastPath_;
    bool lastTaken_ = false;
};

// "复制头像（512 × 512，方形）"
QString copyEntryName(const ExportSettings &settings)
{
    // %1 appears twice so the size fills both sides: 512 gives 512 × 512.
    return QStringLiteral("复制头像（%1 × %1，%2）").arg(settings.size).arg(settings.round ? QStringLiteral("圆形") : QStringLiteral("方形"));
}

} // namespace

QMenu *buildCanvasMenu(MainWindow &window, QWidget *parent)
{
    // Built fresh on every request, so enabled and checked states reflect the moment of the
    // right-click.
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("canvasMenu"));
    auto *canvas = window.control<PictureBox>(names::kCanvas);
    QPointer<MainWindow> owner(&window);

    addHistoryMenuEntries(window, *menu);
    menu->addSeparator();
    addProjectMenuEntries(window, *menu);
    menu->addSeparator();
    QAction *paste = menu->addAction(QStringLiteral("粘贴图片"), menu, [owner] {
        if (owner)
            pastePicture(*owner);
    });
    paste->setObjectName(QStringLiteral("pastePicture"));
    paste->setShortcut(QKeySequence::Paste);
    // Enabled from the clipboard as it is when the menu is built.
    paste->setEnabled(mayHoldPicture(*window.platform().clipboardData()));

    QAction *clear = menu->addAction(QStringLiteral("清除背景图片"), menu, [owner] {
        if (owner)
            clearBackgroundPicture(*owner);
    });
    clear->setObjectName(QStringLiteral("clearPicture"));
    // Offered when a picture is shown or its bytes are kept.
    clear->setEnabled(canvas && (canvas->hasPicture() || !canvas->pictureBytes().isEmpty()));
    addGradientMenuEntry(window, *menu);
    menu->addSeparator();
    addFramingMenuEntries(window, *menu);
    addFaceMenuEntries(window, *menu);

    menu->addSeparator();
    QAction *exportAction = menu->addAction(QStringLiteral("导出头像..."), menu, [owner] {
        if (owner)
            exportAvatar(*owner);
    });
    exportAction->setObjectName(QStringLiteral("exportAvatar"));
    exportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    // Named with its size and shape, which follow the last export.
    QAction *copy = menu->addAction(copyEntryName(copySettings()), menu, [owner] {
        if (owner)
            copyAvatar(*owner);
    });
    copy->setObjectName(QStringLiteral("copyAvatar"));
    copy->setShortcut(QKeySequence::Copy);
    QAction *copyAnimation = menu->addAction(QStringLiteral("复制动画头像"), menu, [owner] {
        if (owner)
            copyAnimatedAvatar(*owner);
    });
    copyAnimation->setObjectName(QStringLiteral("copyAnimatedAvatar"));
    copyAnimation->setEnabled(canvas && canvas->isAnimated());
    QAction *round = menu->addAction(QStringLiteral("圆形预览"), menu, [owner] {
        if (owner)
            toggleRoundPreview(*owner);
    });
    round->setObjectName(QStringLiteral("roundPreview"));
    round->setCheckable(true);
    round->setChecked(canvas && canvas->roundPreview());

    menu->addSeparator();
    document::Document &document = window.document();
    // One submenu per text slot, named 文字1效果, 文字2效果 and so on.
    for (std::size_t i = 0; i < names::kTextSlots.size(); ++i) {
        const int slot = int(i);
        QMenu *effects = menu->addMenu(QStringLiteral("文字%1效果").arg(slot + 1));
        effects->setObjectName(QStringLiteral("effects%1").arg(slot + 1));
        const bool has = document.hasText(slot);
        // The group makes the effect choices exclusive; the checked one matches the text's current
        // effect.
        auto *group = new QActionGroup(effects);
        for (const render::TextEffectName &name : render::kTextEffects) {
            const render::TextEffect effect = name.effect;
            QAction *choice = effects->addAction(QString::fromUtf8(name.chinese), effects, [owner, slot, effect] {
                if (owner)
                    owner->document().setEffect(slot, effect);
            });
            choice->setObjectName(QStringLiteral("effect%1").arg(render::numberOf(effect)));
            choice->setCheckable(true);
            choice->setChecked(has && document.text(slot).effect == effect);
            // A slot without text shows its entries disabled.
            choice->setEnabled(has);
            group->addAction(choice);
        }
        // The outline combines with any effect; choosing its colour turns it on.
        effects->addSeparator();
        // Called with the entry's new checked state.
        QAction *outline = effects->addAction(QStringLiteral("描边"), effects, [owner, slot](bool on) {
            if (owner)
                owner->document().setOutline(slot, on);
        });
        outline->setObjectName(QStringLiteral("outline"));
        outline->setCheckable(true);
        outline->setChecked(has && document.text(slot).outline);
        outline->setEnabled(has);
        QAction *outlineColour = effects->addAction(QStringLiteral("描边颜色..."), effects, [owner, slot] {
            if (!owner || !owner->document().hasText(slot))
                return;
            document::Document &doc = owner->document();
            // The dialog starts at the current outline colour; cancelling changes nothing.
            if (const auto colour = owner->platform().chooseColour(owner, doc.text(slot).outlineColour))
                doc.setOutline(slot, true, *colour);
        });
        outlineColour->setObjectName(QStringLiteral("outlineColour"));
        outlineColour->setEnabled(has);
        effects->addSeparator();
        addArcMenu(window, *effects, slot);
    }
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
            // Deleted once closed, so repeated right-clicks don't pile up menus.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(canvas->mapToGlobal(at));
        });
    }

    // Window-wide; an edit box claims Ctrl+V and Ctrl+C for its own text first.
    const auto shortcut = [&window](const QKeySequence &keys, const char *name, void (*action)(MainWindow &)) {
        // Parented to the window, so capturing the window by reference holds for the shortcut's
        // life.
        auto *key = new QShortcut(keys, &window);
        key->setObjectName(QString::fromLatin1(name));
        QObject::connect(key, &QShortcut::activated, &window, [&window, action] { action(window); });
    };
    // Wrapped because pastePicture returns bool while action must return void.
    shortcut(QKeySequence::Paste, "pasteShortcut", [](MainWindow &w) { pastePicture(w); });
    shortcut(QKeySequence::Copy, "copyShortcut", copyAvatar);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), "exportShortcut", exportAvatar);
    // The same as clicking the save button, through its own handler.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), "saveShortcut", [](MainWindow &w) {
        // Does nothing when no save button is found.
        if (auto *save = w.control<QAbstractButton>(names::kSaveButton))
            save->click();
    });

    // Each module adds its own shortcuts and state to the same window.
    installFramingActions(window);
    installFaceActions(window);
    installHistoryActions(window);
    installProjectActions(window);
    // Parented to the window; its constructor turns on drops and filters the whole application.
    new PictureDropFilter(window);
}

} // namespace tilvane
