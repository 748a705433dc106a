#pragma once
// Writing a whole file completely or not at all, from any thread: the bytes
// go to a new file beside the old one, onto the disk, and then take the old
// one's place in one rename, so a failure or a crash leaves the old file
// whole and no partial one. The document layer has its own (the platform's
// links the widgets); this one is plain POSIX.

#include <QByteArray>
#include <QString>

namespace tilvane::document {

struct AtomicWriteResult {
    enum class Failure {
        None,
        NoFolder,    // the folder the file goes in does not exist
        IsFolder,    // a folder has the file's name
        CannotWrite, // the file system refused: errorNumber says why
    };
    Failure failure = Failure::None;
    int errorNumber = 0; // errno, for CannotWrite

    bool ok() const { return failure == Failure::None; }
};

// A new file gets 0666 less the umask; a file replaced keeps its mode.
// flush: the bytes reach the disk before the rename (a save); without it the
// rename still replaces the old file whole for any reader and after a crash
// of the program, only not after a power cut (a recovery file written every
// second, which a flush each time would make a steady load on the disk).
AtomicWriteResult writeWholeFileAtomically(const QString &path, const QByteArray &bytes, bool flush = true);

} // namespace tilvane::document
