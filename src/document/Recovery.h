#pragma once
// Recovery: each running window keeps the composition it shows on the disk,
// written within a second of the last change, off the GUI thread, so that
// nothing is lost when the program ends in a way nobody chose (killed,
// crashed, the desktop session ended). A normal end (the user closed the
// window) is marked as such; the next start offers it back instead of
// restoring it by itself.
//
// Each window's entry is a folder of the recovery folder: composition.json
// (the project file's form) and the picture's exact bytes, written only when
// the picture changes, with a lock file held while the window runs, so two
// windows never take each other's entry and a dead one's lock is seen as
// stale.

#include "document/Document.h"

#include <QDateTime>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class QThreadPool;

namespace tilvane::document {

// $XDG_STATE_HOME/tilvane/recovery, else ~/.local/state/tilvane/recovery.
QString recoveryFolder();

struct RecoveredEntry {
    QString folder;        // the entry, to forget once taken
    Composition composition;
    QDateTime written;     // when its composition was last written
};

struct RecoveryFindings {
    // The newest entry whose window ended abnormally and is not running.
    std::optional<RecoveredEntry> abnormal;
    // The newest entry of a normal end: what 恢复上次的头像 brings back.
    std::optional<RecoveredEntry> lastNormal;
};

// What earlier runs left. Entries held by running windows are left alone;
// older normal ends and entries that cannot be read are removed.
RecoveryFindings findRecoveries(const QString &folder = recoveryFolder());

// Removes an entry (after it was taken into a window).
void forgetRecovery(const QString &entryFolder);

class Recovery : public QObject {
    Q_OBJECT
public:
    // A change is on the disk this long after it at the latest.
    static constexpr int kWriteWithinMs = 1000;
    // Changes closer together than this are written once.
    static constexpr int kQuietMs = 300;

    // Starts this window's entry in folder (made if missing) with the
    // document's composition as it is now.
    explicit Recovery(Document &document, const QString &folder = recoveryFolder(), QObject *parent = nullptr);
    ~Recovery() override;

    // False when the entry could not be made or locked (a read-only home):
    // the window runs without recovery.
    bool active() const { return active_; }
    QString entryFolder() const { return entry_; }

    // The user closed the window: the composition written as it is, marked
    // as a normal end, the lock let go.
    void endNormally();
    // Writes what is pending now and waits for it (tests, the normal end).
    void flush();

signals:
    // A write reached the disk (on the GUI thread).
    void written();

private:
    void changed();
    void write(bool wait);

    Document &document_;
    QString entry_;
    std::unique_ptr<QLockFile> lock_;
    bool active_ = false;
    bool ended_ = false;
    QTimer quiet_;
    QTimer latest_;
    QByteArray writtenPicture_; // the bytes last written as the picture
    std::unique_ptr<QThreadPool> writer_;
};

} // namespace tilvane::document
