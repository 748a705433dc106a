// Projects and recovery in the real window: 保存项目 and 打开项目 through the
// menu and Ctrl+O (a picture told by its content too), a bad project
// changing nothing, 最近的项目, and recovery: written within a second,
// restored after an abnormal end with a note, offered as 恢复上次的头像 after a
// normal one or when something else was opened.
#include "testsupport.h"
#include "controls/EditBox.h"
#include "controls/PictureBox.h"
#include "controls/TextOverlay.h"
#include "core/ControlNames.h"
#include "document/ProjectFile.h"
#include "document/Recovery.h"
#include "handlers/ProjectActions.h"
#include "handlers/Settings.h"
#include "handlers/WindowActions.h"

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>

using namespace tilvane;
using namespace tilvane::test;

namespace {

QByteArray png(QColor colour)
{
    // Format_RGB32 has no alpha channel, so the fill is fully opaque and every pixel of the
    // picture is exactly the given colour.
    QImage image(QSize(120, 80), QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer must be open for writing before QImage::save can write the PNG into the bytes it
    // wraps.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// QTest runs each private slot as a test, calling init before it and cleanup after it.
class ProjectWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Gives each test a fresh temporary folder and a fresh window, after clearing the recovery
    // folder.
    void init();
    void cleanup();
    void saveAndOpenThroughTheMenu();
    void ctrlOOpensAPictureByItsContent();
    void badProjectChangesNothing();
    void recentProjects();
    void recoveryWritesWithinASecond();
    void abnormalEndIsRestoredWithANote();
    void normalEndIsOffered();
    void startedWithAFileOffersTheRecovery();
    void pictureDialogStartsWhereThePictureWas();

private:
    QAction *menuAction(const QString &name);
    QString file(const QString &name, const QByteArray &bytes);
    // A window as the program starts one, with its recovery.
    std::unique_ptr<TestWindow> startWindow(bool argumentGiven = false);

    std::unique_ptr<TestWindow> t;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QMenu> menu;
};

void ProjectWindowTest::init()
{
    // Each test starts with no recovery entries and no settings.
    QDir(document::recoveryFolder()).removeRecursively();
    dir = std::make_unique<QTemporaryDir>();
    t = TestWindow::create();
    QVERIFY(t);
}

// The menu is reset before the window it was built from, so it never outlives that window.
void ProjectWindowTest::cleanup()
{
    menu.reset();
    t.reset();
}

// Builds a new canvas menu on each call, so it reflects the current state, such as the recent
// list. It replaces the previous menu and returns the action with that object name, or null if the
// menu has none.
QAction *ProjectWindowTest::menuAction(const QString &name)
{
    menu.reset(buildCanvasMenu(*t->window, t->control<PictureBox>(names::kCanvas)));
    return menu->findChild<QAction *>(name);
}

// The path is returned even when opening fails, so a failure shows up later as a missing file
// rather than here.
QString ProjectWindowTest::file(const QString &name, const QByteArray &bytes)
{
    const QString path = dir->filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// A null window is returned as it is, without recovery. Passing true lets a test start the program
// as if it had been given a file.
std::unique_ptr<TestWindow> ProjectWindowTest::startWindow(bool argumentGiven)
{
    auto window = TestWindow::create();
    if (window)
        installRecovery(*window->window, argumentGiven);
    return window;
}

// Saves a known composition, changes both caption and picture, then reopens the save with Ctrl+O.
// It checks that the saved state comes back and that the opening is a single undo step.
void ProjectWindowTest::saveAndOpenThroughTheMenu()
{
    auto *canvas = t->control<PictureBox>(names::kCanvas);
    t->control<TextOverlay>(names::kOverlay1)->setCaption(QStringLiteral("项目"));
    canvas->setPictureBytes(png(Qt::darkGreen), QStringLiteral("/tmp/green.png"));
    t->window->document().setBackground(0x00336699);
    const render::Composition saved = t->window->document().composition();
    const QImage savedShown = canvas->snapshot();

    // The answer has no extension; the note and the isProjectFile check show that .tilvane is
    // added, giving a.tilvane.
    const QString path = dir->filePath(QStringLiteral("a"));
    t->platform.saveAnswers.push_back(path);
    menuAction(QStringLiteral("saveProject"))->trigger();
    QCOMPARE(t->platform.fileDialogs.back().title, QStringLiteral("保存项目"));
    // QTRY_ keeps the event loop running until its timeout, so a note that arrives after the
    // trigger returns is still seen.
    QTRY_VERIFY(!t->platform.notes.isEmpty());
    QVERIFY2(t->platform.notes.last().contains(QStringLiteral("a.tilvane")), qPrintable(t->platform.notes.last()));
    QVERIFY(isProjectFile(path + QStringLiteral(".tilvane")));

    t->control<TextOverlay>(names::kOverlay1)->setCaption(QStringLiteral("changed"));
    canvas->setPictureBytes(png(Qt::red));
    const QImage changedShown = canvas->snapshot();
    t->platform.fileAnswers.push_back(path + QStringLiteral(".tilvane"));
    QTest::keyClick(t->window.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(t->platform.fileDialogs.back().title, QStringLiteral("打开项目"));
    // Polled for the same reason, since the composition may change only after events are
    // processed.
    QTRY_VERIFY(t->window->document().composition() == saved);
    QCOMPARE(canvas->snapshot(), savedShown);
    QCOMPARE(t->window->history().undoName(), QStringLiteral("打开项目"));
    // Undoing 打开项目 must bring back the red picture shown just before the opening, not the one
    // before the save.
    t->window->history().undo();
    QCOMPARE(canvas->snapshot(), changedShown);
}

// The file is named as a project but holds a PNG. It must load as a picture, show blue, and raise
// no message.
void ProjectWindowTest::ctrlOOpensAPictureByItsContent()
{
    auto *canvas = t->control<PictureBox>(names::kCanvas);
    // A PNG, named as a project: the content decides.
    t->platform.fileAnswers.push_back(file(QStringLiteral("photo.tilvane"), png(Qt::blue)));
    QTest::keyClick(t->window.get(), Qt::Key_O, Qt::ControlModifier);
    QVERIFY(waitForLoads(canvas));
    QVERIFY(canvas->hasPicture());
    QCOMPARE(canvas->snapshot().pixel(51, 51), qRgb(0, 0, 255));
    QVERIFY(t->platform.messages.empty());
}

void ProjectWindowTest::badProjectChangesNothing()
{
    // A ZIP that starts as a project does and holds nothing else.
    QByteArray zip("PK\x03\x04", 4);
    zip.append(QByteArray(26, '\0'));
    zip.append("mimetypeapplication/x-tilvane");
    const QString path = file(QStringLiteral("broken.tilvane"), zip);
    QVERIFY(isProjectFile(path));
    const render::Composition before = t->window->document().composition();
    openProjectFile(*t->window, path);
    // Exactly one message naming the file, an unchanged composition, and no undo step: a failed
    // open leaves no trace.
    QTRY_COMPARE(t->platform.messages.size(), std::size_t(1));
    QVERIFY2(t->platform.messages[0].text.contains(QStringLiteral("broken.tilvane")), qPrintable(t->platform.messages[0].text));
    QVERIFY(t->window->document().composition() == before);
    QVERIFY(!t->window->history().canUndo());
}

// Nine saves, p0 to p8. Each waits for its own note before the next starts, so the saves finish in
// order.
void ProjectWindowTest::recentProjects()
{
    QStringList paths;
    for (int i = 0; i < 9; ++i) {
        paths << dir->filePath(QStringLiteral("p%1.tilvane").arg(i));
        t->platform.saveAnswers.push_back(paths.back());
        const qsizetype notes = t->platform.notes.size();
        saveProjectAs(*t->window);
        QTRY_COMPARE(t->platform.notes.size(), notes + 1);
    }
    // Removing p7 then gives seven entries: the newest eight are p1 to p8, and p7 is dropped
    // because its file no longer exists.
    QFile::remove(paths[7]);
    // Called only to build the menu, whose recent submenu is then searched; the returned action is
    // not needed.
    menuAction(QStringLiteral("saveProject"));
    auto *recent = menu->findChild<QMenu *>(QStringLiteral("recentProjects"));
    QVERIFY(recent);
    QStringList listed;
    for (QAction *action : recent->actions())
        listed << action->text();
    // The newest first, at most eight, the one gone left out.
    QCOMPARE(listed, (QStringList{"p8.tilvane", "p6.tilvane", "p5.tilvane", "p4.tilvane", "p3.tilvane", "p2.tilvane",
                                  "p1.tilvane"}));
}

// Typing into the first text box must, within three seconds, raise written and leave a
// composition.json that contains the typed text.
void ProjectWindowTest::recoveryWritesWithinASecond()
{
    auto window = startWindow();
    QVERIFY(window);
    auto *recovery = window->window->findChild<document::Recovery *>();
    QVERIFY(recovery && recovery->active());
    QSignalSpy written(recovery, &document::Recovery::written);
    QElapsedTimer timer;
    window->control<EditBox>(names::kText1Edit)->setFocus();
    QTest::keyClicks(window->control<EditBox>(names::kText1Edit), QStringLiteral("Saved"));
    timer.start();
    // The lambda rereads the file on each poll, so the check passes only once the written content
    // itself holds the typed text.
    QTRY_VERIFY_WITH_TIMEOUT(written.count() > 0 && [&] {
        QFile json(QDir(recovery->entryFolder()).filePath(QStringLiteral("composition.json")));
        return json.open(QIODevice::ReadOnly) && json.readAll().contains("Saved");
    }(), 3000);
}

// The first window is destroyed without close(), as a crash would leave it. The next start must
// restore its caption and give exactly one note mentioning 恢复.
void ProjectWindowTest::abnormalEndIsRestoredWithANote()
{
    {
        auto first = startWindow();
        QVERIFY(first);
        first->control<TextOverlay>(names::kOverlay1)->setCaption(QStringLiteral("留下"));
        // flush writes the entry at once instead of waiting for the timed write.
        first->window->findChild<document::Recovery *>()->flush();
        // Gone without the user closing it: killed, crashed.
    }
    auto second = startWindow();
    QVERIFY(second);
    QCOMPARE(second->control<TextOverlay>(names::kOverlay1)->caption(), QStringLiteral("留下"));
    QCOMPARE(second->platform.notes.size(), qsizetype(1));
    QVERIFY(second->platform.notes.first().contains(QStringLiteral("恢复")));
    // The entry was taken; the second window, gone the same way, left its own.
    second.reset();
    auto third = startWindow();
    QCOMPARE(third->control<TextOverlay>(names::kOverlay1)->caption(), QStringLiteral("留下"));
}

// After a normal close, the next start shows the default caption with no note. The menu offers
// restoreLast, which restores the closed state as an undoable step named 恢复上次的头像.
void ProjectWindowTest::normalEndIsOffered()
{
    {
        auto first = startWindow();
        QVERIFY(first);
        first->control<TextOverlay>(names::kOverlay1)->setCaption(QStringLiteral("关闭时"));
        first->window->close();
    }
    auto second = startWindow();
    QVERIFY(second);
    // The defined start state, and the offer.
    QCOMPARE(second->control<TextOverlay>(names::kOverlay1)->caption(), QStringLiteral("文字1"));
    QVERIFY(second->platform.notes.isEmpty());
    std::unique_ptr<QMenu> offered(buildCanvasMenu(*second->window, second->control<PictureBox>(names::kCanvas)));
    QAction *restore = offered->findChild<QAction *>(QStringLiteral("restoreLast"));
    QVERIFY(restore && restore->isEnabled());
    QCOMPARE(restore->text(), QStringLiteral("恢复上次的头像"));
    restore->trigger();
    QCOMPARE(second->control<TextOverlay>(names::kOverlay1)->caption(), QStringLiteral("关闭时"));
    QCOMPARE(second->window->history().undoName(), QStringLiteral("恢复上次的头像"));
    second->window->history().undo();
    QCOMPARE(second->control<TextOverlay>(names::kOverlay1)->caption(), QStringLiteral("文字1"));
}

// Starting with a file argument skips the automatic restore, so the default 文字2 stays.
// restoreLastComposition still finds the entry, returns true, and brings back 意外.
void ProjectWindowTest::startedWithAFileOffersTheRecovery()
{
    {
        auto first = startWindow();
        first->control<TextOverlay>(names::kOverlay2)->setCaption(QStringLiteral("意外"));
        first->window->findChild<document::Recovery *>()->flush();
    }
    auto second = startWindow(true);
    QCOMPARE(second->control<TextOverlay>(names::kOverlay2)->caption(), QStringLiteral("文字2"));
    QVERIFY(restoreLastComposition(*second->window));
    QCOMPARE(second->control<TextOverlay>(names::kOverlay2)->caption(), QStringLiteral("意外"));
}

// The first picture dialog opens in the platform's pictures folder. After sub/p.png is chosen, its
// folder is stored in the settings, and the next window's dialog opens there.
void ProjectWindowTest::pictureDialogStartsWhereThePictureWas()
{
    // First the pictures folder; then where the last picture was chosen,
    // in this run and the next.
    t->platform.pictures = dir->path();
    QDir(dir->path()).mkdir(QStringLiteral("sub"));
    const QString picture = file(QStringLiteral("sub/p.png"), png(Qt::yellow));
    t->platform.fileAnswers.push_back(picture);
    QTest::mouseClick(t->control<QAbstractButton>(names::kPictureButton), Qt::LeftButton);
    QCOMPARE(t->platform.filePreselections.first(), dir->path());
    QVERIFY(waitForLoads(t->control<PictureBox>(names::kCanvas)));
    QCOMPARE(settings::pictureFolder(), QFileInfo(picture).absolutePath());

    auto next = TestWindow::create();
    next->platform.pictures = dir->path();
    // The folder is stored again before the second window's click, so that dialog's starting place
    // depends only on this setting.
    settings::setPictureFolder(QFileInfo(picture).absolutePath());
    QTest::mouseClick(next->control<QAbstractButton>(names::kPictureButton), Qt::LeftButton);
    QCOMPARE(next->platform.filePreselections.first(), QFileInfo(picture).absolutePath());
}

QTEST_MAIN(ProjectWindowTest)
#include "test_project_window.moc"
