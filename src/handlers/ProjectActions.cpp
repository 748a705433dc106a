/*
 * Opens and saves projects off the GUI thread and sets up recovery, keeping per-window state in a
 * ProjectState child object found by its name. offThread runs a load or save on the global thread
 * pool and hands the result back through a QFutureWatcher parented to the window, and each
 * callback also checks a QPointer to the window before touching it. A successful open or save
 * records the path as current and in the recent list. Recovery findings become either an immediate
 * restore or an offer that restoreLastComposition uses once; the menu's restore entry is enabled
 * only if that offer exists when the menu is built.
 */
#include "handlers/ProjectActions.h"

#include "app/MainWindow.h"
#include "controls/PictureBox.h"
#include "core/ControlNames.h"
#include "document/ProjectFile.h"
#include "document/Recovery.h"
#include "handlers/Handlers.h"
#include "handlers/Settings.h"
#include "platform/Platform.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMenu>
#include <QPointer>
#include <QPromise>
#include <QShortcut>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>

namespace tilvane {
namespace {

// Shared by the open and save dialogs.
const QString kProjectFilter = QStringLiteral("Tilvane 项目 (*.tilvane);;所有文件 (*)");

// What the window keeps about its projects: the one last opened or saved
// (the save dialog starts there) and a composition recovery can bring back.
class ProjectState : public QObject {
public:
    // Parented to the window so it goes with it; the object name is how stateOf finds it.
    explicit ProjectState(MainWindow &window) : QObject(&window) { setObjectName(QStringLiteral("projectState")); }

    QString currentPath;
    // Set by installRecovery, emptied once restored.
    std::optional<document::RecoveredEntry> offer;
    // Set by installRecovery; the QPointer reads as null once the Recovery is destroyed.
    QPointer<document::Recovery> recovery;
};

// Creates the state the first time it is asked for; the lookup covers direct children only.
ProjectState &stateOf(MainWindow &window)
{
    if (auto *state = window.findChild<ProjectState *>(QStringLiteral("projectState"), Qt::FindDirectChildrenOnly))
        return *state;
    return *new ProjectState(window);
}

// Runs work on the pool and done with its result on the GUI thread, while
// context lives.
template <class Result>
void offThread(QObject *context, std::function<Result()> work, std::function<void(Result)> done)
{
    // Shared by this function and the worker lambda, which keeps it alive until it has finished.
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    // Parented to context: if context is destroyed first the watcher goes with it and done is
    // never called.
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        const QList<Result> results = watcher->future().results();
        // done runs only when a result arrived.
        if (!results.isEmpty())
            done(results.first());
    });
    watcher->setFuture(promise->future());
    // work runs on a pool thread; both callers capture only a path and a composition copy, no
    // widgets.
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
}

void note(MainWindow &window, const QString &text)
{
    if (auto *canvas = window.control<PictureBox>(names::kCanvas))
        window.platform().showNote(canvas, text);
}

// The absolute path becomes the next dialog's starting point; Settings makes the recent entry
// absolute too.
void remember(MainWindow &window, const QString &path)
{
    stateOf(window).currentPath = QFileInfo(path).absoluteFilePath();
    settings::addRecentProject(path);
}

// Closing the window by the user is a normal end: recovery marks it so.
class NormalEnd : public QObject {
public:
    // Filters the window's own events only.
    NormalEnd(MainWindow &window, document::Recovery &recovery) : QObject(&window), recovery_(&recovery)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Calls endNormally for an accepted close while the recovery still exists; returning false
        // lets the window handle the close as usual.
        if (event->type() == QEvent::Close && event->isAccepted() && recovery_)
            recovery_->endNormally();
        return false;
    }

private:
    QPointer<document::Recovery> recovery_;
};

} // namespace

bool isProjectFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // A ZIP whose first entry, stored, is `mimetype` holding the type.
    const QByteArray head = file.read(30 + 8 + 21);
    // A ZIP local header is 30 bytes, so the first entry's name starts at offset 30; the 8 bytes
    // there must read mimetype and the rest of the 59 bytes read must equal kProjectMimeType. A
    // shorter file fails because mid returns fewer bytes.
    return head.startsWith("PK\x03\x04") && head.mid(30, 8) == "mimetype" && head.mid(38) == document::kProjectMimeType;
}

void openProjectFile(MainWindow &window, const QString &path)
{
    QPointer<MainWindow> owner(&window);
    offThread<document::OpenedProject>(
        &window, [path] { return document::openProject(path); },
        [owner, path](document::OpenedProject opened) {
            // The window may close while the project loads.
            if (!owner)
                return;
            // A failed open leaves the composition untouched.
            if (!opened.ok()) {
                owner->platform().messageBox(owner, QStringLiteral("打开项目"), document::describe(opened.problem, true),
                                             MessageIcon::Error);
                return;
            }
            // The label is set first so the edit setComposition makes carries it as its undo name.
            owner->document().labelNextEdit(QStringLiteral("打开项目"));
            owner->document().setComposition(opened.composition);
            remember(*owner, path);
            note(*owner, QStringLiteral("已打开项目 %1").arg(QFileInfo(path).fileName()));
        });
}

// Content decides, not the suffix: a file failing the header check goes the picture way, which
// reports its own refusal.
void openProjectOrPicture(MainWindow &window, const QString &path)
{
    if (isProjectFile(path))
        openProjectFile(window, path);
    else
        openPictureArgument(window, path);
}

void saveProjectAs(MainWindow &window)
{
    ProjectState &state = stateOf(window);
    // Starts at the last project, else 头像.tilvane in the pictures folder.
    const QString start = !state.currentPath.isEmpty()
                              ? state.currentPath
                              : QDir(window.platform().picturesFolder()).filePath(QStringLiteral("头像.tilvane"));
    const auto chosen = window.platform().chooseFileToSave(&window, {QStringLiteral("保存项目"), start, kProjectFilter});
    if (!chosen)
        return;
    QString path = *chosen;
    // Only a name without any suffix gets kProjectSuffix; a.png stays a.png.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".") + QString::fromLatin1(document::kProjectSuffix);
    // Copied on the GUI thread, so the worker saves the composition as it was when the save was
    // chosen.
    const render::Composition composition = window.document().composition();
    QPointer<MainWindow> owner(&window);
    offThread<document::ProjectProblem>(
        &window, [path, composition] { return document::saveProject(path, composition); },
        [owner, path](document::ProjectProblem problem) {
            if (!owner)
                return;
            if (!problem.ok()) {
                owner->platform().messageBox(owner, QStringLiteral("保存项目"), document::describe(problem, true),
                                             MessageIcon::Error);
                return;
            }
            remember(*owner, path);
            note(*owner, QStringLiteral("已保存项目 %1").arg(QFileInfo(path).fileName()));
        });
}

void installProjectActions(MainWindow &window)
{
    // Creates the state up front.
    stateOf(window);
    auto *open = new QShortcut(QKeySequence::Open, &window);
    open->setObjectName(QStringLiteral("openShortcut"));
    // The shortcut is the window's child, so capturing the window by reference holds for the
    // shortcut's life.
    QObject::connect(open, &QShortcut::activated, &window, [&window] {
        const ProjectState &state = stateOf(window);
        const QString start = !state.currentPath.isEmpty() ? state.currentPath : window.platform().picturesFolder();
        if (const auto path = window.platform().chooseFileToOpen(&window, {QStringLiteral("打开项目"), start, kProjectFilter}))
            openProjectOrPicture(window, *path);
    });
}

void addProjectMenuEntries(MainWindow &window, QMenu &menu)
{
    QPointer<MainWindow> owner(&window);
    QAction *open = menu.addAction(QStringLiteral("打开项目..."), &menu, [owner] {
        if (!owner)
            return;
        const ProjectState &state = stateOf(*owner);
        const QString start = !state.currentPath.isEmpty() ? state.currentPath : owner->platform().picturesFolder();
        if (const auto path = owner->platform().chooseFileToOpen(owner, {QStringLiteral("打开项目"), start, kProjectFilter}))
            openProjectOrPicture(*owner, *path);
    });
    open->setObjectName(QStringLiteral("openProject"));
    open->setShortcut(QKeySequence::Open);
    QAction *save = menu.addAction(QStringLiteral("保存项目..."), &menu, [owner] {
        if (owner)
            saveProjectAs(*owner);
    });
    save->setObjectName(QStringLiteral("saveProject"));

    QMenu *recent = menu.addMenu(QStringLiteral("最近的项目"));
    recent->setObjectName(QStringLiteral("recentProjects"));
    // Read each time a menu is built; recentProjects has already dropped files that are gone.
    const QStringList paths = settings::recentProjects();
    for (const QString &path : paths) {
        // Recent entries open as projects directly, without openProjectOrPicture's content check.
        QAction *entry = recent->addAction(QFileInfo(path).fileName(), recent, [owner, path] {
            if (owner)
                openProjectFile(*owner, path);
        });
        entry->setToolTip(QDir::toNativeSeparators(path));
    }
    recent->setEnabled(!paths.isEmpty());

    QAction *restore = menu.addAction(QStringLiteral("恢复上次的头像"), &menu, [owner] {
        if (owner)
            restoreLastComposition(*owner);
    });
    restore->setObjectName(QStringLiteral("restoreLast"));
    // Enabled only while an offer is pending at the moment the menu is built.
    restore->setEnabled(stateOf(window).offer.has_value());
}

void installRecovery(MainWindow &window, bool argumentGiven)
{
    ProjectState &state = stateOf(window);
    document::RecoveryFindings found = document::findRecoveries();
    // A picture or project given at start wins over the automatic restore; the finding is then
    // kept as an offer below.
    if (found.abnormal && !argumentGiven) {
        window.document().labelNextEdit(QStringLiteral("恢复意外关闭前的头像"));
        window.document().setComposition(found.abnormal->composition);
        // Forgotten once used, so the same folder is not restored again.
        document::forgetRecovery(found.abnormal->folder);
        note(window, QStringLiteral("已恢复上次意外关闭时的头像"));
        // Reset so the offer choice below treats it as used.
        found.abnormal.reset();
    }
    // Offered: what an abnormal end left when something else was opened,
    // else the last normal end.
    if (found.abnormal)
        state.offer = std::move(found.abnormal);
    else if (found.lastNormal)
        state.offer = std::move(found.lastNormal);
    // Parented to the window; state keeps a guarded pointer and NormalEnd marks it when the window
    // closes.
    auto *recovery = new document::Recovery(window.document(), document::recoveryFolder(), &window);
    state.recovery = recovery;
    new NormalEnd(window, *recovery);
}

bool restoreLastComposition(MainWindow &window)
{
    ProjectState &state = stateOf(window);
    if (!state.offer)
        return false;
    window.document().labelNextEdit(QStringLiteral("恢复上次的头像"));
    window.document().setComposition(state.offer->composition);
    // Forgetting the folder and resetting the offer make it usable once.
    document::forgetRecovery(state.offer->folder);
    state.offer.reset();
    return true;
}

} // namespace tilvane
