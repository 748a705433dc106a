// The main window as built from the real definition: controls, stacking,
// focus, Tab cycle, Esc and Enter, and the fatal start-up paths.

#include "controls/ChooserState.h"
#include "core/ControlNames.h"
#include "controls/PushButton.h"
#include "controls/EditBox.h"
#include "controls/GroupBox.h"
#include "handlers/Handlers.h"
#include "app/Startup.h"
#include "app/WindowBuilder.h"
#include "core/WindowDefinition.h"
#include "controls/ColourPicker.h"
#include "controls/HyperlinkBox.h"
#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "testsupport.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRadioButton>
#include <QSignalSpy>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace tilvane;
using tilvane::test::TestWindow;

// Each private slot is a Qt Test case; those ending in _data fill a row table that the slot of the
// same name without the suffix runs once per row.
class WindowTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before any case, so the application is set up before the first window is built
    // from the definition.
    void initTestCase() { tilvane::setUpApplication(); }

    void controls_data();
    void controls();
    void definitionOrderAndStacking();
    void startState();
    void tabCycle();
    void escClosesFromAnyControl_data();
    void escClosesFromAnyControl();
    void enterInEditBoxInsertsLineBreak();
    void focusComesBackAfterReactivation();
    void hyperlinkOpensAboutPage();
    void fatalStartup_data();
    void fatalStartup();
    void normalStartupRunsExitStepOnce();
};

// Each row tag is a control's object name, which controls() reads back through currentDataTag();
// the columns hold its class, its parent's object name, its geometry, its caption and whether it
// takes focus.
void WindowTest::controls_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("tabStop");
    // The names and captions are non-ASCII, so every C string is turned into a QString as UTF-8.
    const auto row = [](const char *name, const char *kind, const char *parent, QRect place, const char *caption,
                        bool tab) {
        QTest::newRow(name) << QString::fromUtf8(kind) << QString::fromUtf8(parent) << place
                            << QString::fromUtf8(caption) << tab;
    };
    row("超级链接框2", "HyperlinkBox", "分组框1", {210, 16, 149, 24}, "Tilvane 团队", false);
    row("超级链接框1", "HyperlinkBox", "分组框4", {151, 146, 224, 24}, "本工具由 Tilvane 团队制作", false);
    row("按钮11", "PushButton", "分组框2", {7, 82, 80, 24}, "使用键盘移动", true);
    row("按钮1", "PushButton", "主窗口", {8, 12, 88, 32}, "背景图片设置", true);
    row("颜色选择器1", "ColourPicker", "主窗口", {157, 16, 40, 24}, "", true);
    row("透明标签5", "TextOverlay", "主窗口", {103, 16, 88, 24}, "背景色", false);
    row("按钮8", "PushButton", "主窗口", {242, 84, 40, 16}, "字体", true);
    row("按钮7", "PushButton", "主窗口", {242, 62, 40, 16}, "字体", true);
    row("按钮6", "PushButton", "主窗口", {163, 130, 88, 32}, "生成/保存", true);
    row("文字2", "QRadioButton", "主窗口", {11, 81, 56, 24}, "文字2", true);
    row("文字1", "QRadioButton", "主窗口", {11, 57, 56, 24}, "文字1", true);
    row("图片框1", "PictureBox", "主窗口", {26, 130, 102, 102}, "", false);
    // This place lies far outside the window; startState checks that it never overlaps the client
    // area.
    row("透明标签2", "TextOverlay", "主窗口", {716, 275, 48, 24}, "↑", false);
    row("透明标签1", "TextOverlay", "主窗口", {119, 102, 184, 16}, "移动文字，请选中箭头处文字↗", false);
    row("按钮4", "PushButton", "主窗口", {320, 106, 24, 24}, "↓", true);
    row("按钮3", "PushButton", "主窗口", {348, 85, 24, 24}, "→", true);
    row("按钮2", "PushButton", "主窗口", {293, 85, 24, 24}, "←", true);
    row("按钮5", "PushButton", "主窗口", {321, 61, 24, 24}, "↑", true);
    row("颜色选择器3", "ColourPicker", "主窗口", {198, 85, 40, 16}, "", true);
    row("颜色选择器2", "ColourPicker", "主窗口", {197, 62, 40, 16}, "", true);
    row("编辑框2", "EditBox", "主窗口", {74, 85, 115, 16}, "", true);
    row("编辑框1", "EditBox", "主窗口", {73, 61, 116, 16}, "", true);
    row("分组框2", "GroupBox", "主窗口", {285, 51, 94, 109}, "", false);
    row("分组框3", "GroupBox", "主窗口", {13, 111, 128, 129}, "预览框", false);
    row("分组框1", "GroupBox", "主窗口", {0, 1, 383, 48}, "Tilvane 头像文字工具 · 制作：Tilvane 团队 · 支持：见关于页",
        false);
    row("分组框4", "GroupBox", "主窗口", {1, 41, 383, 207}, "", false);
    row("文字7", "TextOverlay", "图片框1", {32, 56, 182, 109}, "文字2", false);
    row("文字8", "TextOverlay", "图片框1", {32, 33, 133, 109}, "文字1", false);
}

// Every row builds a fresh window, so no row sees changes made by another.
void WindowTest::controls()
{
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(bool, tabStop);
    auto t = TestWindow::create(false);
    QVERIFY(t);
    const QString name = QString::fromUtf8(QTest::currentDataTag());
    // Fails the row when no widget carries the tag's name, before any pointer is used.
    auto *widget = t->window->control<QWidget>(name);
    QVERIFY(widget);
    // Namespaced classes report names such as "tilvane::PushButton", and section(-1) keeps
    // "PushButton"; a Qt class such as QRadioButton has no "::" and is kept whole.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()).section(QLatin1String("::"), -1), kind);
    // The parent is matched by object name, so the top window must itself be named as in the
    // parent column.
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), place);
    // Any focus policy other than NoFocus counts as a tab stop.
    QCOMPARE(widget->focusPolicy() != Qt::NoFocus, tabStop);
    // The shown text is read through whichever cast succeeds first; a widget that matches none of
    // them leaves it empty, which is what rows with an empty caption expect.
    QString shown;
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        shown = button->text();
    else if (auto *label = qobject_cast<TextOverlay *>(widget))
        shown = label->caption();
    else if (auto *group = qobject_cast<GroupBox *>(widget))
        shown = group->caption();
    else if (auto *link = qobject_cast<HyperlinkBox *>(widget))
        shown = link->caption();
    else if (auto *edit = qobject_cast<EditBox *>(widget))
        shown = edit->text();
    QCOMPARE(shown, caption);
}

void WindowTest::definitionOrderAndStacking()
{
    auto t = TestWindow::create(false);
    QVERIFY(t);
    const auto &all = t->window->controlsInOrder();
    // The 28 widget rows above plus the three chooser objects give 31.
    QCOMPARE(all.size(), size_t(31));
    // The three common dialogs are objects without a window.
    for (const QString &name : {names::kPictureChooser, names::kSaveChooser, names::kFontChooser}) {
        QVERIFY(t->control<ChooserState>(name));
        // A chooser is found as a ChooserState but not as a QWidget, so it has no geometry or
        // focus.
        QVERIFY(!t->control<QWidget>(name));
    }
    QCOMPARE(t->control<ChooserState>(names::kFontChooser)->kind(), ChooserState::Kind::Font);

    // Qt lists children bottom to top: the first listed sibling must be last.
    auto *canvas = t->control<PictureBox>(names::kCanvas);
    const QObjectList overlays = canvas->children();
    // A larger index in children() means painted later, so kOverlay2 lies above kOverlay1.
    const int upper = int(overlays.indexOf(t->control<QWidget>(names::kOverlay2)));
    const int lower = int(overlays.indexOf(t->control<QWidget>(names::kOverlay1)));
    QVERIFY(upper > lower);

    const QObjectList windowChildren = t->window->children();
    // indexOf gives -1 for a control that is not a direct child of the window, so every name
    // checked here must be parented to the window itself or the comparison fails.
    const auto stackIndex = [&](const QString &name) {
        return int(windowChildren.indexOf(t->control<QWidget>(name)));
    };
    // Every group box must sit below each of these controls so that it does not cover the controls
    // it overlaps.
    for (const QString &group : {names::kTitleGroup, names::kMoveButtonsGroup, names::kPreviewGroup, names::kMainGroup})
        for (const QString &other : {names::kPictureButton, names::kSaveButton, names::kCanvas, names::kText1Edit, names::kRightButton, names::kBackgroundColourPicker})
            QVERIFY2(stackIndex(group) < stackIndex(other), qPrintable(group));
    QVERIFY(stackIndex(names::kPictureButton) > stackIndex(names::kSaveButton));
}

void WindowTest::startState()
{
    auto t = TestWindow::create();
    QVERIFY(t);
    QCOMPARE(t->window->windowTitle(), QStringLiteral("Tilvane"));
    // Equal minimum and maximum sizes fix the window's size, which is why only the minimise button
    // is expected.
    QVERIFY(t->window->minimumSize() == t->window->maximumSize());
    // The widest group starts at x 1 and is 383 wide, so it reaches x 384.
    QVERIFY(t->window->width() >= 384 && t->window->height() >= 249);
    QVERIFY(!(t->window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(t->window->windowFlags() & Qt::WindowMinimizeButtonHint);
    // The frame as the platform draws it is centred (this platform draws a
    // thin one; the end-to-end test covers a display with no frame at all).
    const QRect screen = t->window->screen()->geometry();
    const QRect frame = t->window->frameGeometry();
    QVERIFY(frame.size() != t->window->size());
    // Retried because the window may be moved after it is shown; for a 1920x1080 screen and a
    // 400x280 frame the expected top left is (760, 400), with integer division rounding down.
    QTRY_COMPARE(t->window->frameGeometry().topLeft(),
                 screen.topLeft() + QPoint((screen.width() - frame.width()) / 2, (screen.height() - frame.height()) / 2));
    // Focus starts in the first text edit box, which is where the Tab cycle below begins.
    QCOMPARE(QApplication::focusWidget(), t->control<QWidget>(names::kText1Edit));
    QVERIFY(!t->control<QRadioButton>(names::kOverlay1Radio)->isChecked());
    QVERIFY(!t->control<QRadioButton>(names::kOverlay2Radio)->isChecked());
    for (const QString &picker : {names::kBackgroundColourPicker, names::kText1ColourPicker, names::kText2ColourPicker})
        QCOMPARE(t->control<ColourPicker>(picker)->colour(), 0u);
    // The canvas starts with its own background value, not the zero the pickers hold.
    QCOMPARE(t->control<PictureBox>(names::kCanvas)->backgroundColour(), 0x00808080u);
    // The arrow mark lies beyond the client area, so it is never seen.
    QVERIFY(!t->window->rect().intersects(t->control<QWidget>(names::kUpHintLabel)->geometry()));
    // Radio buttons exclude each other.
    t->control<QRadioButton>(names::kOverlay2Radio)->click();
    t->control<QRadioButton>(names::kOverlay1Radio)->click();
    QVERIFY(!t->control<QRadioButton>(names::kOverlay2Radio)->isChecked());
}

void WindowTest::tabCycle()
{
    auto t = TestWindow::create();
    QVERIFY(t);
    // The 16 names are the 16 rows with tabStop set, in focus-chain order rather than row order;
    // the last one is the starting box, so the cycle closes.
    const QStringList expected{
        "编辑框2", "颜色选择器2", "颜色选择器3", "按钮5", "按钮2", "按钮3", "按钮4", "文字1",
        "文字2", "按钮6", "按钮7", "按钮8", "颜色选择器1", "按钮1", "按钮11", "编辑框1"};
    for (const QString &name : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), name);
    }
    // Shift+Tab from the starting box must step back to the last entry before it in the cycle.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), names::kKeyboardButton);
    // Tab in an edit box moves on; no tab character is inserted.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(t->control<EditBox>(names::kText1Edit)->text(), QString());
}

void WindowTest::escClosesFromAnyControl_data()
{
    QTest::addColumn<QString>("control");
    // One row per control, covering edit boxes, a push button, a radio button and a colour picker.
    for (const QString &name : {names::kText1Edit, names::kText2Edit, names::kRightButton, names::kOverlay1Radio,
                                names::kBackgroundColourPicker, names::kKeyboardButton})
        QTest::newRow(qPrintable(name)) << name;
}

void WindowTest::escClosesFromAnyControl()
{
    QFETCH(QString, control);
    auto t = TestWindow::create();
    QVERIFY(t);
    auto *widget = t->window->control<QWidget>(control);
    widget->setFocus();
    // Retried because the focus change may arrive only after the window is activated.
    QTRY_COMPARE(QApplication::focusWidget(), widget);
    QTest::keyClick(widget, Qt::Key_Escape);
    // Checked straight after the key press, so Esc must hide the window synchronously.
    QVERIFY(!t->window->isVisible());
}

void WindowTest::enterInEditBoxInsertsLineBreak()
{
    auto t = TestWindow::create();
    QVERIFY(t);
    QSignalSpy saves(t->control<QAbstractButton>(names::kSaveButton), &QAbstractButton::clicked);
    auto *edit = t->control<EditBox>(names::kText1Edit);
    QTest::keyClicks(edit, "ab");
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, "c");
    // Enter inserts a CR LF pair, not a bare LF, between "ab" and "c".
    QCOMPARE(edit->text(), QStringLiteral("ab\r\nc"));
    QCOMPARE(QApplication::focusWidget(), edit);
    // The spy counts save-button clicks; zero shows that Enter in the box did not trigger saving.
    QCOMPARE(saves.count(), 0);
    QVERIFY(t->platform.messages.empty());
    // Enter on a focused push button clicks nothing either: none is a default button.
    auto *button = t->control<QAbstractButton>(names::kSaveButton);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    QCOMPARE(saves.count(), 0);
}

void WindowTest::focusComesBackAfterReactivation()
{
    auto t = TestWindow::create();
    QVERIFY(t);
    auto *button = t->control<QWidget>(names::kRightButton);
    button->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), button);
    // A second top-level window takes activation away; on return, focus must go back to the same
    // button rather than to the start box.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    t->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(t->window.get()));
    QCOMPARE(QApplication::focusWidget(), button);
}

void WindowTest::hyperlinkOpensAboutPage()
{
    auto t = TestWindow::create();
    QVERIFY(t);
    auto *link = t->control<HyperlinkBox>(names::kCreditLink);
    QCOMPARE(link->textColour(), QColor(0, 0, 255));
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    // Makes the scripted platform report that the URL could not be opened, while still recording
    // the attempt.
    t->platform.openUrlSucceeds = false;
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(t->platform.openedUrls.size(), size_t(1));
    // A failed open must not mark the link as visited, so its colour stays the same.
    QCOMPARE(link->textColour(), QColor(0, 0, 255)); // not opened: stays blue
    // ...and a message names the address, so it can be opened by hand.
    QTRY_COMPARE(t->platform.messages.size(), size_t(1));
    // The message must contain the local path of the attempted URL.
    QVERIFY2(t->platform.messages.front().text.contains(t->platform.openedUrls.front().toLocalFile()),
             qPrintable(t->platform.messages.front().text));
    QCOMPARE(t->platform.messages.front().icon, MessageIcon::Error);
    t->platform.openUrlSucceeds = true;
    QTest::mouseClick(link, Qt::LeftButton);
    QVERIFY(t->platform.openedUrls.back().isLocalFile());
    QVERIFY(t->platform.openedUrls.back().toLocalFile().endsWith(QLatin1String("/about.html")));
    QVERIFY(link->visited());
    // Gives any deferred message time to appear before checking that none was added.
    QTest::qWait(10);
    QCOMPARE(t->platform.messages.size(), size_t(1)); // opened: nothing said
    // Only the team link has a raised edge; the credit link does not.
    QVERIFY(t->control<HyperlinkBox>(names::kTeamLink)->raisedEdge());
    QVERIFY(!link->raisedEdge());
}

void WindowTest::fatalStartup_data()
{
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QByteArray>("definition");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("exitStepRegistered");

    const QString unreadable = QStringLiteral("无法读取窗口定义，程序无法启动。");
    const QString unbuildable = QStringLiteral("无法创建主窗口，程序无法启动。");
    // When readable is false, the definition option is left unset, as if the definition could not
    // be read at all.
    QTest::newRow("missing") << false << QByteArray() << unreadable << false;
    // The first 500 bytes of the built-in definition cut the JSON off before it ends.
    QTest::newRow("truncated") << true << builtInWindowDefinition().left(500) << unreadable << false;
    // Valid JSON that is still rejected as a window definition.
    QTest::newRow("not a definition") << true << QByteArray("{\"controls\":[]}") << unreadable << false;

    // Parses the built-in definition, applies one change and serialises it again; QJsonObject and
    // QJsonArray return copies, so each change edits a copy and writes it back.
    const auto damaged = [](auto change) {
        QJsonObject root = QJsonDocument::fromJson(builtInWindowDefinition()).object();
        change(root);
        return QJsonDocument(root).toJson();
    };
    // Rows that fail while building expect the exit step to be registered, while rows that fail
    // while reading do not, so registration happens after reading and before building ends.
    QTest::newRow("unknown kind") << true << damaged([](QJsonObject &root) {
        QJsonArray controls = root["controls"].toArray();
        QJsonObject first = controls[0].toObject();
        first["kind"] = "slider";
        controls[0] = first;
        root["controls"] = controls;
    }) << unbuildable << true;
    QTest::newRow("unknown parent") << true << damaged([](QJsonObject &root) {
        QJsonArray controls = root["controls"].toArray();
        QJsonObject last = controls[controls.size() - 1].toObject();
        // Moves the last control under a push button, which is not accepted as a parent.
        last["parent"] = "按钮1";
        controls[controls.size() - 1] = last;
        root["controls"] = controls;
    }) << unbuildable << true;
    QTest::newRow("unknown handler") << true << damaged([](QJsonObject &root) {
        QJsonArray bindings = root["bindings"].toArray();
        QJsonObject first = bindings[0].toObject();
        first["handler"] = "noSuchHandler";
        bindings[0] = first;
        root["bindings"] = bindings;
    }) << unbuildable << true;
}

void WindowTest::fatalStartup()
{
    QFETCH(bool, readable);
    QFETCH(QByteArray, definition);
    QFETCH(QString, message);
    QFETCH(bool, exitStepRegistered);
    ScriptedPlatform platform;
    ExitStep exitStep;
    StartupOptions options;
    if (readable)
        options.definition = definition;
    // Without the loop, runProgram returns as soon as start-up ends.
    options.runLoop = false;
    options.exitRoutine = [] {};
    // The box comes up with no window of the program on screen.
    int visibleWhileBoxShown = -1;
    platform.whileMessageShown = [&] {
        visibleWhileBoxShown = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QLatin1String("Tilvane"))
                ++visibleWhileBoxShown;
    };
    // -1 is the result of every fatal start-up path listed in the rows.
    QCOMPARE(runProgram(platform, options, programHandlers(), exitStep), -1);
    QCOMPARE(visibleWhileBoxShown, 0);
    QCOMPARE(platform.messages.size(), size_t(1));
    QCOMPARE(platform.messages[0].text, message);
    QCOMPARE(platform.messages[0].icon, MessageIcon::Error);
    // The box has no owner window, since no window of the program is shown.
    QVERIFY(!platform.messages[0].hadOwner);
    QCOMPARE(exitStep.timesRun(), exitStepRegistered ? 1 : 0);
}

void WindowTest::normalStartupRunsExitStepOnce()
{
    ScriptedPlatform platform;
    ExitStep exitStep;
    StartupOptions options;
    options.definition = builtInWindowDefinition();
    options.exitRoutine = [] {};
    // The loop runs until the user closes the window; closing it is what ends
    // the run with 0. A window that never shows ends it with 42 instead.
    bool closedShownWindow = false;
    // Every 20 ms, closes the first visible window titled Tilvane and records that one was found.
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QLatin1String("Tilvane")) {
                closedShownWindow = true;
                w->close();
                return;
            }
    });
    closer.start();
    QTimer giveUp;
    giveUp.setSingleShot(true);
    // After 10 s the loop is ended with 42, which fails the comparison with 0 instead of hanging
    // the run.
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(42); });
    giveUp.start(10000);
    QCOMPARE(runProgram(platform, options, programHandlers(), exitStep), 0);
    QVERIFY(closedShownWindow);
    QCOMPARE(exitStep.timesRun(), 1);
    // A second runOnce leaves the count at 1, so the exit step runs at most once.
    exitStep.runOnce();
    QCOMPARE(exitStep.timesRun(), 1);
    QVERIFY(platform.messages.empty());
}

// Creates the QApplication and runs every slot of WindowTest in declaration order.
QTEST_MAIN(WindowTest)
#include "test_window.moc"
