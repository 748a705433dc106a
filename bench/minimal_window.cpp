// The start-up references, each the least a Qt Widgets program does to show
// what it shows:
//   (no argument)  an empty window of the main window's outer size;
//   --text         the same window with the canvas's two lines of Chinese text
//                  in the same faces (宋体 as the program maps it, and the face
//                  it uses for the default GUI font): what any window with that
//                  text pays for on top (the font database, the font files, the
//                  glyphs);
//   --window       the main window's every caption in plain Qt widgets (QLabel,
//                  QPushButton, QRadioButton, QTextEdit, QGroupBox), with the
//                  start captions of both text overlays, in the same faces,
//                  sizes and places, and nothing else. The captions and places
//                  come from the built-in window definition, read as the
//                  program reads it, so the two cannot drift apart.

#include "core/Colour.h"
#include "core/FontRecord.h"
#include "core/StartupTrace.h"
#include "core/WindowDefinition.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void addTwoLines(QWidget &window)
{
    QFont::insertSubstitution(QStringLiteral("宋体"), QStringLiteral("AR PL UMing CN"));
    auto *first = new QLabel(QStringLiteral("文字1"), &window);
    QFont song(QStringLiteral("宋体"));
    song.setPixelSize(12);
    first->setFont(song);
    first->move(32, 33);
    auto *second = new QLabel(QStringLiteral("文字2"), &window);
    QFont gui(QStringLiteral("WenQuanYi Micro Hei"));
    gui.setPixelSize(12);
    second->setFont(gui);
    second->move(32, 56);
}

// The face the program takes for the default GUI font: its preferred CJK face
// where installed, else the desktop's general font, at the same 12 pixels.
tilvane::FontRecord defaultGuiFont()
{
    const tilvane::FontRecord preferred = tilvane::defaultGuiFontDescription();
    if (QFontDatabase::families().contains(preferred.face()))
        return preferred;
    return tilvane::defaultGuiFontDescription(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

void setTextColour(QWidget &widget, const QJsonObject &settings, const char *key)
{
    const quint32 colour = tilvane::colourSetting(settings, key, 0);
    if (colour == 0)
        return;
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, tilvane::toQColor(colour));
    widget.setPalette(palette);
}

// A label as the window's labels lay their text out: wrapped text from the
// top, a single line by its vertical alignment.
QLabel *makeLabel(const QJsonObject &s, const QFont &guiFont, QWidget *parent)
{
    auto *label = new QLabel(s.value(QLatin1String("caption")).toString(), parent);
    if (const auto record = tilvane::fontSetting(s))
        label->setFont(tilvane::qfontFromRecord(record->forDrawing(), guiFont));
    const int h = s.value(QLatin1String("hAlign")).toInt(0);
    const int v = s.value(QLatin1String("vAlign")).toInt(1);
    Qt::Alignment align = h == 1 ? Qt::AlignHCenter : h == 2 ? Qt::AlignRight : Qt::AlignLeft;
    if (s.value(QLatin1String("wordWrap")).toInt(0) == 1) {
        label->setWordWrap(true);
        align |= Qt::AlignTop;
    } else {
        align |= v == 1 ? Qt::AlignVCenter : v == 2 ? Qt::AlignBottom : Qt::AlignTop;
    }
    label->setAlignment(align);
    setTextColour(*label, s, "colour");
    return label;
}

// nullptr for a control with no caption to show (dialogs, colour pickers).
QWidget *makeControl(const tilvane::ControlDefinition &def, const QFont &guiFont, QWidget *window)
{
    const QJsonObject &s = def.settings;
    const QString caption = s.value(QLatin1String("caption")).toString();
    if (def.kind == QLatin1String("button"))
        return new QPushButton(caption, window);
    if (def.kind == QLatin1String("radio"))
        return new QRadioButton(caption, window);
    if (def.kind == QLatin1String("label"))
        return makeLabel(s, guiFont, window);
    if (def.kind == QLatin1String("hyperlink")) {
        auto *link = new QLabel(caption, window);
        link->setAlignment(Qt::AlignCenter);
        // A link's own blue, not its group box's caption colour.
        QPalette palette = link->palette();
        palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
        link->setPalette(palette);
        if (s.value(QLatin1String("edge")).toString() == QLatin1String("raised")) {
            link->setFrameStyle(QFrame::Panel | QFrame::Raised);
            link->setLineWidth(2);
        }
        return link;
    }
    if (def.kind == QLatin1String("edit")) {
        auto *edit = new QTextEdit(window);
        // The boxes are one line high: scroll bars would cover them.
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setPlainText(s.value(QLatin1String("text")).toString());
        return edit;
    }
    if (def.kind == QLatin1String("groupBox")) {
        auto *group = new QGroupBox(caption, window);
        const QString align = s.value(QLatin1String("captionAlign")).toString();
        group->setAlignment(align == QLatin1String("centre")  ? Qt::AlignHCenter
                            : align == QLatin1String("right") ? Qt::AlignRight
                                                              : Qt::AlignLeft);
        setTextColour(*group, s, "captionColour");
        return group;
    }
    if (def.kind == QLatin1String("pictureBox")) {
        // The canvas, only as the grey square the overlays' captions sit on.
        auto *canvas = new QWidget(window);
        QPalette palette = canvas->palette();
        palette.setColor(QPalette::Window, tilvane::toQColor(tilvane::colourSetting(s, "background", 0x808080)));
        canvas->setPalette(palette);
        canvas->setAutoFillBackground(true);
        return canvas;
    }
    return nullptr;
}

bool addWholeWindow(QWidget &window)
{
    QString error;
    const auto definition = tilvane::parseWindowDefinition(tilvane::builtInWindowDefinition(), &error);
    if (!definition) {
        std::fprintf(stderr, "bench_minimal_window: the window definition cannot be read: %s\n", qPrintable(error));
        return false;
    }
    tilvane::traceStartupStep("definition");
    tilvane::installFontSubstitutions();
    const QFont guiFont = tilvane::qfontFromRecord(defaultGuiFont(), QApplication::font());
    QApplication::setFont(guiFont);
    tilvane::traceStartupStep("font_substitutions");

    window.setWindowTitle(definition->caption);
    window.setFixedSize(definition->clientWidth, definition->clientHeight);
    QHash<QString, QWidget *> byName;
    std::vector<std::pair<QWidget *, const tilvane::ControlDefinition *>> made;
    for (const tilvane::ControlDefinition &def : definition->controls) {
        if (!def.place)
            continue;
        QWidget *widget = makeControl(def, guiFont, &window);
        if (!widget) {
            // A kind this window does not know yet must not drop a caption
            // unnoticed: the reference would show less than the program.
            if (!def.settings.value(QLatin1String("caption")).toString().isEmpty()) {
                std::fprintf(stderr, "bench_minimal_window: control %s (%s) has a caption and no widget here\n",
                             qPrintable(def.name), qPrintable(def.kind));
                return false;
            }
            continue;
        }
        widget->setGeometry(*def.place);
        byName.insert(def.name, widget);
        made.emplace_back(widget, &def);
    }
    // Places are relative to the control's container, as in the window.
    for (auto &[widget, def] : made) {
        if (QWidget *parent = byName.value(def->parent)) {
            const QRect place = widget->geometry();
            widget->setParent(parent);
            widget->setGeometry(place);
        }
    }
    // Among siblings the first listed lies on top.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        it->first->raise();
    tilvane::traceStartupStep("window_built");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    tilvane::traceStartupStep("main");
    const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    const bool whole = argc > 1 && std::strcmp(argv[1], "--window") == 0;
    if (argc > 2 || (argc > 1 && !text && !whole)) {
        std::fprintf(stderr, "usage: %s [--text | --window]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    tilvane::traceStartupStep("application");
    QWidget window;
    window.resize(390, 280);
    if (text)
        addTwoLines(window);
    else if (whole && !addWholeWindow(window))
        return 1;
    window.show();
    tilvane::traceStartupStep("shown");
    return QApplication::exec();
}
