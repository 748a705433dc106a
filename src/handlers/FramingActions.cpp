/*
 * Serves one fixed list of framing steps (zoom in and out about the square's centre, fit, fill,
 * quarter turns, mirror) to both window-wide shortcuts and canvas menu entries. Each step maps the
 * canvas's current framing to a new one. Both paths go through apply, which bounds the result to
 * the picture and hands it to the document. installFramingActions also ties the canvas's drag
 * signals to the text radio buttons. A drag start records which radios were checked and checks the
 * dragged text's radio, and a cancelled drag restores the record, which the two handlers share.
 */
#include "handlers/FramingActions.h"

#include "app/MainWindow.h"
#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "decode/Framing.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QShortcut>
#include <memory>
#include <vector>

namespace tilvane {
namespace {

// The factor zoomFraming scales by; zooming out passes its reciprocal, 1/1.1 ≈ 0.909.
constexpr double kZoomStep = 1.1;

using Step = decode::Framing (*)(const PictureBox &canvas);

decode::Framing zoomedIn(const PictureBox &canvas)
{
    // The middle of the square in framing coordinates, so the zoom keeps what the square shows at
    // its centre in place.
    const double centre = decode::kFramingSide / 2.0;
    return decode::zoomFraming(canvas.pictureSize(), canvas.framing(), kZoomStep, QPointF(centre, centre));
}

decode::Framing zoomedOut(const PictureBox &canvas)
{
    const double centre = decode::kFramingSide / 2.0;
    return decode::zoomFraming(canvas.pictureSize(), canvas.framing(), 1.0 / kZoomStep, QPointF(centre, centre));
}

// Back to a start, the turn and mirror kept.
decode::Framing started(const PictureBox &canvas, decode::FramingStart start)
{
    // Starting from a copy keeps the turn and mirror fields; only the start, zoom and centre go
    // back to their start values.
    decode::Framing framing = canvas.framing();
    framing.start = start;
    framing.zoom = 1.0;
    framing.centreX = 0.5;
    framing.centreY = 0.5;
    return framing;
}

decode::Framing fitted(const PictureBox &canvas) { return started(canvas, decode::FramingStart::Fit); }
decode::Framing filled(const PictureBox &canvas) { return started(canvas, decode::FramingStart::Fill); }
decode::Framing turnedRight(const PictureBox &canvas) { return decode::turnFraming(canvas.framing(), true); }
decode::Framing turnedLeft(const PictureBox &canvas) { return decode::turnFraming(canvas.framing(), false); }
decode::Framing mirrored(const PictureBox &canvas) { return decode::mirrorFraming(canvas.framing()); }

// A menu title, a name for the action (and, with "Shortcut" appended, for its shortcuts), the
// step, and one or more keys.
struct Entry {
    const char *title;
    const char *objectName;
    Step step;
    QList<QKeySequence> keys;
};

const std::vector<Entry> &entries()
{
    // Built on the first call; the menu and the shortcuts both iterate this one list, so their
    // keys and steps stay the same.
    static const std::vector<Entry> list = {
        {"放大图片", "zoomIn", zoomedIn,
         {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)}},
        {"缩小图片", "zoomOut", zoomedOut, {QKeySequence(Qt::CTRL | Qt::Key_Minus)}},
        {"完整显示图片", "fitPicture", fitted, {QKeySequence(Qt::CTRL | Qt::Key_0)}},
        {"图片填满方框", "fillPicture", filled, {QKeySequence(Qt::CTRL | Qt::Key_9)}},
        {"向右旋转 90°", "turnRight", turnedRight, {QKeySequence(Qt::CTRL | Qt::Key_R)}},
        {"向左旋转 90°", "turnLeft", turnedLeft, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)}},
        {"左右镜像", "mirrorPicture", mirrored, {QKeySequence(Qt::CTRL | Qt::Key_M)}},
    };
    return list;
}

// The step reads the canvas's current framing, and limitFraming bounds its result against the
// picture size before the document takes it; without a canvas or picture nothing happens.
void apply(MainWindow &window, Step step)
{
    auto *canvas = window.control<PictureBox>(names::kCanvas);
    if (canvas && canvas->hasPicture())
        window.document().setFraming(decode::limitFraming(canvas->pictureSize(), step(*canvas)));
}

void setRadio(QRadioButton *radio, bool checked)
{
    if (!radio || radio->isChecked() == checked)
        return;
    // Unchecking the checked one of a group needs the group let go a moment.
    const bool exclusive = radio->autoExclusive();
    radio->setAutoExclusive(false);
    radio->setChecked(checked);
    radio->setAutoExclusive(exclusive);
}

} // namespace

void addFramingMenuEntries(MainWindow &window, QMenu &menu)
{
    auto *canvas = window.control<PictureBox>(names::kCanvas);
    const bool enabled = canvas && canvas->hasPicture();
    // A menu action fired after the window is gone finds owner null and does nothing.
    QPointer<MainWindow> owner(&window);
    for (const Entry &entry : entries()) {
        const Step step = entry.step;
        QAction *action = menu.addAction(QString::fromUtf8(entry.title), &menu, [owner, step] {
            if (owner)
                apply(*owner, step);
        });
        action->setObjectName(QString::fromLatin1(entry.objectName));
        action->setShortcuts(entry.keys);
        // Read once when the entries are added, so it reflects whether a picture was shown at that
        // moment.
        action->setEnabled(enabled);
    }
}

void installFramingActions(MainWindow &window)
{
    for (const Entry &entry : entries())
        for (const QKeySequence &keys : entry.keys) {
            // Owned by the window; zoom in gets two shortcuts, both named "zoomInShortcut".
            auto *shortcut = new QShortcut(keys, &window);
            shortcut->setObjectName(QString::fromLatin1(entry.objectName) + QStringLiteral("Shortcut"));
            const Step step = entry.step;
            QObject::connect(shortcut, &QShortcut::activated, &window, [&window, step] { apply(window, step); });
        }

    auto *canvas = window.control<PictureBox>(names::kCanvas);
    if (!canvas)
        return;
    // The radio buttons as the press found them, for Esc to put back.
    auto before = std::make_shared<std::vector<bool>>();
    QPointer<MainWindow> owner(&window);
    QObject::connect(canvas, &PictureBox::textDragStarted, &window, [owner, before](TextOverlay *overlay) {
        if (!owner)
            return;
        before->clear();
        for (const names::TextSlot &slot : names::kTextSlots) {
            auto *radio = owner->control<QRadioButton>(slot.radio);
            before->push_back(radio && radio->isChecked());
        }
        // The dragged text becomes the one the arrows move.
        const int index = overlay ? overlay->textIndex() : -1;
        // A null overlay gives -1, and any index outside the slots leaves the radios as they are.
        if (index >= 0 && index < int(names::kTextSlots.size()))
            if (auto *radio = owner->control<QRadioButton>(names::kTextSlots[std::size_t(index)].radio))
                radio->setChecked(true);
    });
    QObject::connect(canvas, &PictureBox::dragCancelled, &window, [owner, before](TextOverlay *overlay) {
        if (!owner || !overlay)
            return;
        // Clearing every radio first leaves none checked even when before holds fewer entries than
        // there are slots, as when no drag start has filled it.
        for (const names::TextSlot &slot : names::kTextSlots)
            setRadio(owner->control<QRadioButton>(slot.radio), false);
        for (std::size_t i = 0; i < names::kTextSlots.size() && i < before->size(); ++i)
            setRadio(owner->control<QRadioButton>(names::kTextSlots[i].radio), (*before)[i]);
    });
}

} // namespace tilvane
