#pragma once
// Writing a whole file completely or not at all: the new file is written
// beside the old one and then takes its place, so a failure leaves the old
// file whole and no partial one.

#include <QByteArray>
#include <QString>

namespace tilvane {

struct WriteResult {
    enum class Failure {
        None,
        NoPath,         // no file was named (no desktop folder, say)
        NoFolder,       // the folder the file goes in does not exist
        NotAFolder,     // what should be the folder is a file
        NothingToWrite, // no bytes (an image that could not be encoded)
        IsFolder,       // a folder has the file's name
        CannotWrite,    // the file system refused: the system's reason says why
    };
    Failure failure = Failure::None;
    QString systemReason; // the system's own words, for CannotWrite

    bool ok() const { return failure == Failure::None; }
};

// Flushed to the disk before it replaces the old file (a save).
WriteResult writeFileAtomically(const QString &path, const QByteArray &bytes);
// The same replacement, not waited onto the disk: for many files in a row
// (a batch), where a flush of each would cost more than making it.
WriteResult writeFileAtomicallyUnsynced(const QString &path, const QByteArray &bytes);

// Why, in Chinese (the window's language) or English.
QString describe(const WriteResult &result, bool chinese = true);

} // namespace tilvane
