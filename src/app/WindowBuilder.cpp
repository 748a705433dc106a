/*
 * Turns a parsed window definition into a live MainWindow. It creates each control by kind,
 * attaches controls to their containers, stacks them and connects their events to the bindings. It
 * then ties edit boxes and colour pickers to later document changes, adds screen-reader
 * descriptions and installs the key step. buildMainWindow returns null at the first entry it
 * cannot build, with the reason in error when error is given. showMainWindow centres the window,
 * first by its client size and then once by its frame, and focuses the first available tab stop.
 */
#include "app/WindowBuilder.h"

#include "core/Gbk.h"
#include "controls/ChooserState.h"
#include "controls/PushButton.h"
#include "controls/EditBox.h"
#include "controls/GroupBox.h"
#include "app/Accessibility.h"
#include "app/KeyStep.h"
#include "core/Colour.h"
#include "controls/ColourPicker.h"
#include "core/FontRecord.h"
#include "controls/HyperlinkBox.h"
#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "document/DefaultComposition.h"
#include "render/OverlayText.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QTextCursor>
#include <memory>

#ifndef TILVANE_DATA_FROM_BIN
// The data folder's path relative to the program's folder; a build may define it otherwise.
#define TILVANE_DATA_FROM_BIN "../share/tilvane"
#endif

namespace tilvane {
namespace {

// The reason is written only when error is non-null; the result is always false.
bool failWith(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

QUrl resolveTarget(const QString &target)
{
    const QUrl url(target);
    // A URL with a scheme is used as given. A plain relative name such as a file name falls
    // through to the lookup on disk below.
    if (url.isValid() && !url.isRelative())
        return url;
    // Relative targets ship beside the program in the build folder, and in
    // the data folder (share/tilvane) once installed.
    const QDir programFolder(QCoreApplication::applicationDirPath());
    QString path = programFolder.absoluteFilePath(target);
    const QString installed =
        QDir::cleanPath(programFolder.absoluteFilePath(QStringLiteral(TILVANE_DATA_FROM_BIN "/") + target));
    // The build-folder path wins when it exists. When neither path exists, the build-folder path
    // is still returned.
    if (!QFileInfo::exists(path) && QFileInfo::exists(installed))
        path = installed;
    return QUrl::fromLocalFile(path);
}

// The edit boxes and colour pickers show what the document holds once it
// changes by another route than their own (an undo, a project opened); at
// start they show the definition's settings, as defined.
void showDocumentInControls(MainWindow &window)
{
    document::Document &document = window.document();
    // The start captions are taken before any edit. They are shared so that every copy of the
    // lambda sees the same list.
    auto startCaptions = std::make_shared<QStringList>();
    for (const render::TextLayer &text : document.composition().texts)
        startCaptions->append(text.caption);
    QObject::connect(&document, &document::Document::changed, &window, [&window, startCaptions](const document::Change &change) {
        const document::Document &doc = window.document();
        // A background change only updates the background picker and ends there.
        if (change.field == document::Field::Background) {
            if (auto *picker = window.control<ColourPicker>(names::kBackgroundColourPicker))
                picker->setColour(doc.composition().background);
            return;
        }
        // Changes to a text index outside the known slots, or to a text the document no longer
        // has, are ignored.
        if (change.text < 0 || change.text >= int(names::kTextSlots.size()) || !doc.hasText(change.text))
            return;
        const names::TextSlot &slot = names::kTextSlots[std::size_t(change.text)];
        const render::TextLayer &text = doc.text(change.text);
        if (change.field == document::Field::Caption) {
            auto *edit = window.control<EditBox>(slot.edit);
            // Back at the start caption (undone), the box is empty again, as
            // the window starts; what the box itself typed stays as typed.
            const QString shown = text.caption == startCaptions->value(change.text) ? QString() : text.caption;
            if (edit && edit->text() != text.caption && edit->text() != shown) {
                // Not a change of the box's own: its handler must not write it back.
                const QSignalBlocker quiet(edit);
                edit->setText(shown);
                // setText leaves the cursor at the start, so it is moved to the end for further
                // typing.
                edit->moveCursor(QTextCursor::End);
            }
        } else if (change.field == document::Field::TextColour) {
            if (auto *picker = window.control<ColourPicker>(slot.colourPicker))
                picker->setColour(text.colour);
        }
    });
}

bool isContainerKind(const QString &kind)
{
    // Only group boxes and picture boxes may hold other controls.
    return kind == QLatin1String("groupBox") || kind == QLatin1String("pictureBox");
}

QObject *createControl(const ControlDefinition &def, MainWindow &window, Platform &platform, QString *error)
{
    const QJsonObject &s = def.settings;
    const QString caption = s.value(QLatin1String("caption")).toString();
    // Dialog entries become non-widget ChooserState objects that need no place. An unknown role
    // fails the build.
    if (def.kind == QLatin1String("dialog")) {
        const QString role = s.value(QLatin1String("dialog")).toString();
        ChooserState::Kind kind;
        if (role == QLatin1String("openFile"))
            kind = ChooserState::Kind::OpenFile;
        else if (role == QLatin1String("saveFile"))
            kind = ChooserState::Kind::SaveFile;
        else if (role == QLatin1String("font"))
            kind = ChooserState::Kind::Font;
        else {
            failWith(error, QStringLiteral("dialog %1 has an unknown role").arg(def.name));
            return nullptr;
        }
        return new ChooserState(kind, &window);
    }
    // Every kind other than a dialog needs a place.
    if (!def.place) {
        failWith(error, QStringLiteral("control %1 has no place").arg(def.name));
        return nullptr;
    }
    QWidget *widget = nullptr;
    if (def.kind == QLatin1String("button")) {
        auto *button = new PushButton(&window);
        button->setText(caption);
        widget = button;
    } else if (def.kind == QLatin1String("radio")) {
        auto *radio = new QRadioButton(caption, &window);
        radio->setChecked(s.value(QLatin1String("checked")).toBool(false));
        // The radio's caption text is set to black through its palette.
        QPalette pal = radio->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        radio->setPalette(pal);
        widget = radio;
    } else if (def.kind == QLatin1String("edit")) {
        auto *edit = new EditBox(&window);
        edit->setText(s.value(QLatin1String("text")).toString());
        widget = edit;
    } else if (def.kind == QLatin1String("pictureBox")) {
        // Its background is the document's, which the definition set up.
        auto *box = new PictureBox(&window);
        box->showDocument(&window.document());
        widget = box;
    } else if (def.kind == QLatin1String("label")) {
        auto *label = new TextOverlay(&window);
        // A text overlay shows its text of the document, which the
        // definition set up; the other labels keep their own settings.
        if (const int slot = names::textSlotOfOverlay(def.name); slot >= 0)
            label->showText(&window.document(), slot);
        else
            label->setLayer(document::labelLayer(def));
        widget = label;
    } else if (def.kind == QLatin1String("groupBox")) {
        auto *group = new GroupBox(&window);
        group->setCaption(caption);
        const QString align = s.value(QLatin1String("captionAlign")).toString();
        // Any captionAlign other than "centre" or "right", including none, aligns left.
        group->setCaptionAlignment(align == QLatin1String("centre")  ? Qt::AlignHCenter
                                   : align == QLatin1String("right") ? Qt::AlignRight
                                                                     : Qt::AlignLeft);
        group->setCaptionColour(colourSetting(s, "captionColour", 0));
        widget = group;
    } else if (def.kind == QLatin1String("colourPicker")) {
        auto *picker = new ColourPicker(&window);
        picker->setColour(colourSetting(s, "colour", 0));
        // The platform is captured by reference, so it must outlive the picker and the window.
        picker->setColourDialog([&platform](QWidget *owner, std::optional<std::uint32_t> initial) {
            return platform.chooseColour(owner, initial);
        });
        widget = picker;
    } else if (def.kind == QLatin1String("hyperlink")) {
        auto *link = new HyperlinkBox(&window);
        link->setCaption(caption);
        link->setTarget(resolveTarget(s.value(QLatin1String("target")).toString()));
        link->setRaisedEdge(s.value(QLatin1String("edge")).toString() == QLatin1String("raised"));
        // Returns true when the platform opened the URL. Otherwise it queues the message and
        // returns false.
        link->setOpener([&platform, &window](const QUrl &url) {
            if (platform.openUrl(url))
                return true;
            // Nothing opened it, not even the handler for web pages: the
            // address is given so it can be opened by hand. Shown after the
            // press, not inside it.
            QTimer::singleShot(0, &window, [&platform, &window, url] {
                // A local file is shown as a path, anything else as the full URL.
                const QString address = url.isLocalFile() ? url.toLocalFile() : url.toString();
                platform.messageBox(&window, QStringLiteral("Tilvane"),
                                    QStringLiteral("无法打开网页：没有找到浏览器。\n请在浏览器中打开：\n%1").arg(address),
                                    MessageIcon::Error);
            });
            return false;
        });
        widget = link;
    } else {
        failWith(error, QStringLiteral("control %1 has an unknown kind %2").arg(def.name, def.kind));
        return nullptr;
    }
    // Labels are placed by their settings; every other kind takes its place as written.
    if (!qobject_cast<TextOverlay *>(widget))
        widget->setGeometry(*def.place);
    // A control that is not a tab stop never takes focus. A tab stop whose kind defaults to
    // NoFocus is raised to StrongFocus, while other kinds keep their own policy.
    if (!def.tabStop)
        widget->setFocusPolicy(Qt::NoFocus);
    else if (widget->focusPolicy() == Qt::NoFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
    return widget;
}

// An unknown event name gives nullopt, which fails the binding that names it.
std::optional<ControlEvent> eventByName(const QString &name)
{
    if (name == QLatin1String("click"))
        return ControlEvent::Click;
    if (name == QLatin1String("contentChanged"))
        return ControlEvent::ContentChanged;
    if (name == QLatin1String("colourChanged"))
        return ControlEvent::ColourChanged;
    if (name == QLatin1String("keyDown"))
        return ControlEvent::KeyDown;
    return std::nullopt;
}

// Returns whether this control can raise the event. Each connection raises by the control's name,
// so the handler is looked up anew on every raise.
bool connectEvent(MainWindow &window, QObject *control, ControlEvent event)
{
    const QString name = control->objectName();
    MainWindow *w = &window;
    switch (event) {
    case ControlEvent::Click:
        if (auto *button = qobject_cast<QAbstractButton *>(control)) {
            // A colour picker is a button but is refused here, so a click binding on one fails the
            // build.
            if (qobject_cast<ColourPicker *>(control))
                return false;
            QObject::connect(button, &QAbstractButton::clicked, w,
                             [w, name] { w->raiseEvent(name, ControlEvent::Click); });
            return true;
        }
        return false;
    case ControlEvent::ContentChanged:
        if (auto *edit = qobject_cast<EditBox *>(control)) {
            QObject::connect(edit, &EditBox::contentChanged, w,
                             [w, name] { w->raiseEvent(name, ControlEvent::ContentChanged); });
            return true;
        }
        return false;
    case ControlEvent::ColourChanged:
        if (auto *picker = qobject_cast<ColourPicker *>(control)) {
            QObject::connect(picker, &ColourPicker::colourChanged, w,
                             [w, name] { w->raiseEvent(name, ControlEvent::ColourChanged); });
            return true;
        }
        return false;
    case ControlEvent::KeyDown:
        // Raised by the window-wide key step for the focused control.
        return qobject_cast<QWidget *>(control) != nullptr;
    }
    return false;
}

} // namespace

std::unique_ptr<MainWindow> buildMainWindow(const WindowDefinition &definition, Platform &platform,
                                            const HandlerTable &handlers, QString *error)
{
    // When the record does not parse, the renderer and the window keep their default fonts.
    const std::optional<FontRecord> guiFont = FontRecord::parse(platform.defaultGuiFontRecord());
    // Texts without a font record of their own draw in it, on the canvas and
    // in every export.
    if (guiFont)
        render::setDefaultGuiFontRecord(*guiFont);
    // The document exists before any control, since the canvas and the text overlays show it as
    // they are created.
    auto window = std::make_unique<MainWindow>(platform, document::defaultComposition(definition));
    window->setObjectName(definition.name);
    window->setWindowTitle(definition.caption);
    window->setEscapeCloses(definition.escapeCloses);
    // No maximise button is offered; together with the fixed size below, the window cannot be
    // resized.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                           | Qt::MSWindowsFixedSizeDialogHint);
    window->setFixedSize(definition.clientWidth, definition.clientHeight);
    window->setAutoFillBackground(true);
    QPalette pal = window->palette();
    // The window background takes the palette's button colour.
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    window->setPalette(pal);
    if (guiFont)
        window->setFont(qfontFromRecord(*guiFont, window->font()));

    // Names must be unique because control<T> returns only the first control with a name.
    QStringList seen;
    std::vector<std::pair<QObject *, const ControlDefinition *>> created;
    for (const ControlDefinition &def : definition.controls) {
        if (seen.contains(def.name)) {
            failWith(error, QStringLiteral("control name %1 is used twice").arg(def.name));
            return nullptr;
        }
        seen.append(def.name);
        // On failure the returned null drops the window, and with it every control made so far.
        QObject *control = createControl(def, *window, platform, error);
        if (!control)
            return nullptr;
        control->setObjectName(def.name);
        // The tab cycle is derived from this definition order.
        window->addControl(control, def.tabStop);
        created.emplace_back(control, &def);
    }

    // Attach each control to its parent; the place stays relative to it.
    for (auto &[control, def] : created) {
        // An empty parent or "window" leaves the control directly on the window.
        if (def->parent == QLatin1String("window") || def->parent.isEmpty())
            continue;
        auto *widget = qobject_cast<QWidget *>(control);
        const ControlDefinition *parentDef = nullptr;
        for (const auto &[other, otherDef] : created)
            if (otherDef->name == def->parent)
                parentDef = otherDef;
        // This fails for a dialog entry, for an unknown parent name, and for a parent that is not
        // a container.
        if (!widget || !parentDef || !isContainerKind(parentDef->kind)) {
            failWith(error, QStringLiteral("control %1 cannot go into %2").arg(def->name, def->parent));
            return nullptr;
        }
        auto *parentWidget = window->control<QWidget>(def->parent);
        // The place is read before reparenting and set again after, so it now counts from the
        // container's corner. At (10, 20) inside a group box at (100, 50), the control lands at
        // (110, 70) in the window.
        const QRect place = widget->geometry();
        widget->setParent(parentWidget);
        widget->setGeometry(place);
    }

    // Stack: among siblings, the first listed lies on top.
    for (auto it = created.rbegin(); it != created.rend(); ++it)
        if (auto *widget = qobject_cast<QWidget *>(it->first))
            widget->raise();

    for (const EventBinding &binding : definition.bindings) {
        QObject *control = window->control<QObject>(binding.control);
        const auto event = eventByName(binding.event);
        const auto handler = handlers.find(binding.handler);
        if (!control || !event || handler == handlers.end()) {
            failWith(error, QStringLiteral("binding %1/%2/%3 cannot be made")
                                .arg(binding.control, binding.event, binding.handler));
            return nullptr;
        }
        // The signal is connected only once per control and event. A repeated binding just
        // replaces the handler, so it never runs twice for one event.
        if (!window->hasBinding(binding.control, *event) && !connectEvent(*window, control, *event)) {
            failWith(error, QStringLiteral("control %1 has no %2 event").arg(binding.control, binding.event));
            return nullptr;
        }
        window->bind(binding.control, *event, handler->second);
    }

    // These run after every binding is made and every control is in place.
    showDocumentInControls(*window);
    describeForScreenReaders(*window);
    installKeyStep(*window);
    return window;
}

namespace {

void centreOnScreen(QWidget &window, QSize outer)
{
    // Falls back to the primary screen; with no screen at all, the window is not moved.
    if (QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // A 1920×1080 screen at (0, 0) and an outer size of 400×300 give (760, 390).
        window.move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
    }
}

// The window manager's frame is known only once the window is on screen. Until
// then the window is centred by its client size (exact without a frame); the
// first time a frame of another size shows, the whole frame is centred once.
class FrameCentring : public QObject {
public:
    // Owned by the window. It deletes itself after centring once, or after five seconds at most.
    explicit FrameCentring(QWidget &window) : QObject(&window), window_(window)
    {
        window.installEventFilter(this);
        // A frame that has not appeared by then never will; later moves are the user's.
        QTimer::singleShot(5000, this, [this] { deleteLater(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize
                                    || event->type() == QEvent::Show || event->type() == QEvent::Expose)) {
            const QSize frame = window_.frameGeometry().size();
            // A frame equal to the client size means no frame has been reported yet. The filter is
            // removed before centring so that the move centring causes is not handled again.
            if (frame != window_.size() && frame.isValid()) {
                window_.removeEventFilter(this);
                centreOnScreen(window_, frame);
                deleteLater();
            }
        }
        return false;
    }

private:
    QWidget &window_;
};

} // namespace

void showMainWindow(MainWindow &window)
{
    // Placed before show so the first position is already close to centred.
    centreOnScreen(window, window.size());
    new FrameCentring(window);
    // Shown before focusing, since hidden stops fail the isVisible test below.
    window.show();
    const std::vector<QWidget *> cycle = window.tabCycle();
    // Tries the stops in cycle order, the last defined stop first; if none is visible and enabled,
    // no stop gets the focus.
    for (QWidget *candidate : cycle) {
        if (candidate->isVisible() && candidate->isEnabled()) {
            candidate->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    window.activateWindow();
}

} // namespace tilvane
