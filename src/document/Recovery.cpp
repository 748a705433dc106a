/*
 * Keeps a running window's composition in its own folder under the recovery folder, and reads back
 * what earlier runs left. Recovery names and locks its entry, then batches the document's changes
 * through two single-shot timers. It hands each write, with a copy of the composition, to a
 * one-thread pool, so writes stay in order and off the GUI thread. findRecoveries sorts the
 * unlocked entries into the newest abnormal one and the newest normal end, and removes unreadable
 * and superseded ones. The ended file, written only by endNormally after the last composition
 * write has finished, tells the two kinds apart.
 */
#include "document/Recovery.h"

#include "document/AtomicWrite.h"
#include "document/ProjectFile.h"
#include "document/ProjectJson.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QThreadPool>
#include <algorithm>
#include <unistd.h>

namespace tilvane::document {
namespace {

const QString kCompositionFile = QStringLiteral("composition.json");
const QString kPictureFile = QStringLiteral("picture");
// Written last, by a normal end.
const QString kEndedFile = QStringLiteral("ended");
// composition.json is small; more is no recovery entry of ours.
constexpr qint64 kMaxCompositionBytes = 16ll << 20;

// The lock file sits beside the entry folder, not inside it, so removing the folder leaves the
// lock to be removed on its own, as forgetRecovery does.
QString lockPath(const QString &entry) { return entry + QStringLiteral(".lock"); }

std::unique_ptr<QLockFile> lockFor(const QString &entry)
{
    auto lock = std::make_unique<QLockFile>(lockPath(entry));
    // Stale only when its process is gone, however old it is.
    lock->setStaleLockTime(0);
    return lock;
}

// An empty result stands for every failure: a file that cannot be opened, one over the limit, or
// one that is empty.
QByteArray readSmall(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return {};
    return file.readAll();
}

// The entry's composition, its picture read back; nullopt when it cannot be.
std::optional<RecoveredEntry> readEntry(const QString &entry)
{
    const QByteArray json = readSmall(QDir(entry).filePath(kCompositionFile), kMaxCompositionBytes);
    // An empty composition.json counts as unreadable, just like a missing or oversized one.
    if (json.isEmpty())
        return std::nullopt;
    QString pictureEntry;
    ProjectProblem problem;
    std::optional<Composition> composition = compositionFromJson(json, &pictureEntry, &problem);
    if (!composition)
        return std::nullopt;
    // An entry that names a picture but lacks its file, or holds an empty or oversized one, is
    // dropped whole rather than restored without the picture.
    if (!pictureEntry.isEmpty()) {
        composition->pictureBytes = readSmall(QDir(entry).filePath(kPictureFile), kMaxProjectPictureBytes);
        if (composition->pictureBytes.isEmpty())
            return std::nullopt;
    }
    // written is composition.json's modification time, which is the last time the window wrote to
    // it.
    return RecoveredEntry{entry, std::move(*composition), QFileInfo(QDir(entry).filePath(kCompositionFile)).lastModified()};
}

} // namespace

QString recoveryFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules require, and
    // ~/.local/state is used instead.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/tilvane/recovery");
}

RecoveryFindings findRecoveries(const QString &folder)
{
    RecoveryFindings findings;
    std::vector<RecoveredEntry> normal;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : entries) {
        const QString entry = info.absoluteFilePath();
        auto lock = lockFor(entry);
        // Held: a window running now keeps it.
        if (!lock->tryLock(0))
            continue;
        // The ended mark and the composition are both read under the entry's lock. The lock is let
        // go before anything is removed.
        const bool ended = QFileInfo::exists(QDir(entry).filePath(kEndedFile));
        std::optional<RecoveredEntry> read = readEntry(entry);
        lock->unlock();
        if (!read) {
            // An unreadable entry that no running window holds is deleted, so it is not offered
            // again.
            forgetRecovery(entry);
            continue;
        }
        if (ended) {
            normal.push_back(std::move(*read));
        } else if (!findings.abnormal || read->written > findings.abnormal->written) {
            findings.abnormal = std::move(read);
        }
    }
    // Sorted newest first, so index 0 is the one offered and every later one is removed.
    std::sort(normal.begin(), normal.end(), [](const RecoveredEntry &a, const RecoveredEntry &b) { return a.written > b.written; });
    // Only the last normal end is offered; the ones before it are done with.
    for (std::size_t i = 1; i < normal.size(); ++i)
        forgetRecovery(normal[i].folder);
    if (!normal.empty())
        findings.lastNormal = std::move(normal.front());
    return findings;
}

void forgetRecovery(const QString &entryFolder)
{
    // An empty path would make QDir mean the current directory, so it is refused before
    // removeRecursively.
    if (entryFolder.isEmpty())
        return;
    QDir(entryFolder).removeRecursively();
    QFile::remove(lockPath(entryFolder));
}

Recovery::Recovery(Document &document, const QString &folder, QObject *parent)
    : QObject(parent), document_(document), writer_(std::make_unique<QThreadPool>())
{
    // One write at a time, in the order they were asked for.
    writer_->setMaxThreadCount(1);
    if (!QDir().mkpath(folder))
        return;
    // The name joins the UTC start time, the process id and a random number below 100000, in the
    // form yyyyMMdd-HHmmss-pid-n.
    const QString name = QStringLiteral("%1-%2-%3")
                             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                             .arg(::getpid())
                             .arg(QRandomGenerator::global()->generate() % 100000);
    entry_ = QDir(folder).filePath(name);
    lock_ = lockFor(entry_);
    // The lock is taken before the folder is made, so a name another process holds is given up. On
    // either failure active_ stays false and no timer or signal is connected.
    if (!lock_->tryLock(0) || !QDir().mkpath(entry_)) {
        lock_.reset();
        return;
    }
    active_ = true;
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    latest_.setSingleShot(true);
    // A margin under the second for the write itself.
    latest_.setInterval(kWriteWithinMs - 200);
    connect(&quiet_, &QTimer::timeout, this, [this] { write(false); });
    connect(&latest_, &QTimer::timeout, this, [this] { write(false); });
    connect(&document_, &Document::changed, this, &Recovery::changed);
    // The first write records the composition as it is at the start, before any change.
    write(false);
}

Recovery::~Recovery()
{
    // A pending change is not lost for going away: it is written first.
    if (active_ && !ended_ && (quiet_.isActive() || latest_.isActive()))
        write(true);
    // The destructor returns only once every queued write has finished.
    writer_->waitForDone();
}

void Recovery::changed()
{
    if (!active_ || ended_)
        return;
    // quiet_ restarts at each change, while latest_ starts only with the first change of a burst.
    // Changes every 100 ms keep quiet_ from firing, so latest_ writes 800 ms after the first one.
    // A single change is written after 300 ms.
    quiet_.start();
    if (!latest_.isActive())
        latest_.start();
}

void Recovery::write(bool wait)
{
    if (!active_ || ended_)
        return;
    // Stopping both timers ends the burst, so the next change starts a new 800 ms window.
    quiet_.stop();
    latest_.stop();
    const Composition composition = document_.composition();
    // Compared by buffer address and size, not by contents. An unchanged, still-shared buffer
    // means no picture write, while a new buffer with equal bytes is written again. Holding the
    // buffer in writtenPicture_ keeps its address from being reused.
    const bool pictureChanged = composition.pictureBytes.constData() != writtenPicture_.constData()
                                || composition.pictureBytes.size() != writtenPicture_.size();
    writtenPicture_ = composition.pictureBytes;
    const QString entry = entry_;
    QPointer<Recovery> self(this);
    // The task gets copies of the composition and the entry path and touches no member of
    // Recovery.
    writer_->start([composition, pictureChanged, entry, self] {
        const QString picture = QDir(entry).filePath(kPictureFile);
        // The picture's bytes only when they changed: a change of text costs
        // a small file, whatever the picture's size.
        if (pictureChanged) {
            if (composition.hasPicture())
                writeWholeFileAtomically(picture, composition.pictureBytes, false);
            else
                QFile::remove(picture);
        }
        // composition.json names the picture only when there is one, and it is written after the
        // picture file.
        const QByteArray json = compositionJson(composition, composition.hasPicture() ? kPictureFile : QString());
        writeWholeFileAtomically(QDir(entry).filePath(kCompositionFile), json, false);
        // written is emitted on the GUI thread through a queued call, and only if this Recovery
        // still exists by then.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self)
                emit self->written();
        }, Qt::QueuedConnection);
    });
    if (wait)
        writer_->waitForDone();
}

void Recovery::flush() { write(true); }

void Recovery::endNormally()
{
    if (!active_ || ended_)
        return;
    write(true);
    // The ended mark is written only after the waited-for composition write has finished.
    writeWholeFileAtomically(QDir(entry_).filePath(kEndedFile), QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8(), true);
    ended_ = true;
    // Cutting the document's signal and setting ended_ make later changes, flushes and the
    // destructor write nothing. Unlocking lets a later findRecoveries read the entry.
    disconnect(&document_, nullptr, this, nullptr);
    lock_->unlock();
}

} // namespace tilvane::document
