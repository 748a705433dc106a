/*
 * Writes a whole file by creating a uniquely named hidden temporary file in the target's folder,
 * writing all bytes to it, optionally forcing them to disk, and renaming it over the target. A
 * reader therefore sees either the old content or the new, never a mix. writeAll repeats write
 * calls until every byte is stored. writeWholeFileAtomically checks the folder and name first,
 * copies an existing regular file's permission bits to the temporary, and removes the temporary on
 * any failure, returning the first errno in the result.
 */
#include "document/AtomicWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tilvane::document {
namespace {

using Failure = AtomicWriteResult::Failure;

AtomicWriteResult failed(Failure failure, int errorNumber = 0) { return AtomicWriteResult{failure, errorNumber}; }

// A single write may store fewer bytes than asked, so this loops until size reaches zero. Each
// call asks for at most 1 << 30 bytes. EINTR is retried; any other error returns false with errno
// still set for the caller to read.
bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(size, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

AtomicWriteResult writeWholeFileAtomically(const QString &path, const QByteArray &bytes, bool flush)
{
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        return failed(Failure::NoFolder);
    if (info.isDir())
        return failed(Failure::IsFolder);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());

    // Made with 0666, so the kernel applies the umask; no umask() call, which
    // would race with other threads.
    QByteArray temporary;
    int fd = -1;
    // O_EXCL makes open fail with EEXIST instead of reusing an existing file, so only a name
    // collision leads to another random name, up to 100 tries. Any other errno fails at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(info.absolutePath()) + "/." + QFile::encodeName(info.fileName()) + '.'
                    + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return failed(Failure::CannotWrite, errno);
    }
    if (fd < 0)
        return failed(Failure::CannotWrite, EEXIST);

    int error = 0;
    struct stat old;
    // Only a regular file's mode bits (masked with 07777) are carried over, so a replaced file
    // keeps its permissions and a new one keeps the umask-reduced 0666.
    if (::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    // error keeps the first errno: a write or fsync failure wins over a later close failure, and
    // rename is tried only when both succeeded.
    if (!writeAll(fd, bytes.constData(), bytes.size()) || (flush && ::fsync(fd) != 0))
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    // The target was never renamed over, so it stays as it was; unlinking leaves no temporary
    // behind.
    if (error != 0) {
        ::unlink(temporary.constData());
        return failed(Failure::CannotWrite, error);
    }
    return {};
}

} // namespace tilvane::document
