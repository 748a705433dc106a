#pragma once
// Writing a whole file completely or not at all: the new file is written
// beside the old one and then takes its place, so a failure leaves the old
// file whole and no partial one. A new file gets the mode any program's new
// file gets (0666 less the umask, 0644 under 022); a file replaced keeps its
// mode.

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
        CannotWrite,    // the file system refused: systemError says why
    };
    Failure failure = Failure::None;
    int systemError = 0; // the errno value, for CannotWrite

    bool ok() const { return failure == Failure::None; }
};

// The temporary file beside the target is named ".NAME.XXXXXX": a target's
// name may take this many bytes less than the file system allows.
inline constexpr int kTemporaryNameExtraBytes = 8;

// Flushed to the disk before it replaces the old file (a save).
WriteResult writeFileAtomically(const QString &path, const QByteArray &bytes);
// The same replacement, not waited onto the disk: for many files in a row
// (a batch), where a flush of each would cost more than making it.
WriteResult writeFileAtomicallyUnsynced(const QString &path, const QByteArray &bytes);

// Why, in Chinese (the window's language) or English; the system's reason
// in the same language (core/Texts.h systemErrorText).
QString describe(const WriteResult &result, bool chinese = true);

} // namespace tilvane
