/*
 * Opens a file the command line reads, using open and fstat, and refuses anything that is not a
 * regular file within maxBytes before a byte is read. Each refusal after open closes the
 * descriptor and sets it to -1 before throwing, because a constructor that throws never reaches
 * its destructor. Otherwise the destructor closes it. read passes bytes through piece by piece for
 * streaming. readAll rewinds first, so it can follow earlier passes made with read.
 */
#include "cli/InputFile.h"

#include "cli/RenderOptions.h"
#include "core/Texts.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tilvane::cli {

// A shift by 20 rounds down, so 64 << 20 gives "64 MB" and 1.5 MB gives "1 MB".
QString megabytes(qint64 bytes) { return QStringLiteral("%1 MB").arg(bytes >> 20); }

InputFile::InputFile(const QString &path, const QString &shownName, qint64 maxBytes, InputKind kind)
    : shownName_(shownName), kind_(kind)
{
    const bool picture = kind == InputKind::Picture;
    // O_NONBLOCK: opening a FIFO that nobody writes to returns at once
    // instead of waiting for a writer; what it is is then looked at.
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        // errno is saved before any other call can overwrite it.
        const int error = errno;
        // Only a missing file gets its own message by kind; every other errno is described by
        // systemErrorText.
        if (error == ENOENT)
            throw UsageError{picture ? text("找不到图片文件 %1", "no picture file %1").arg(shownName)
                                     : text("找不到批量文件 %1", "no batch file %1").arg(shownName)};
        throw UsageError{text("无法读取 %1：%2", "cannot read %1: %2").arg(shownName, systemErrorText(error, isChineseLocale()))};
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        throw UsageError{text("无法读取 %1：%2", "cannot read %1: %2").arg(shownName, systemErrorText(error, isChineseLocale()))};
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw UsageError{S_ISDIR(info.st_mode) ? text("%1 是文件夹，不是文件", "%1 is a folder, not a file").arg(shownName)
                                               : text("%1 不是普通文件（管道、设备等不能读取）",
                                                      "%1 is not a regular file (a pipe or a device cannot be read)")
                                                     .arg(shownName)};
    }
    // The limit is checked against the size at open time; a file that grows later is handled by
    // readAll.
    if (info.st_size > maxBytes) {
        ::close(fd_);
        fd_ = -1;
        throw UsageError{text("%1 太大：上限是 %2", "%1 is too large: the limit is %2").arg(shownName, megabytes(maxBytes))};
    }
    size_ = info.st_size;
    // A regular file never blocks; reads need no more special care.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

qsizetype InputFile::read(char *into, qsizetype room)
{
    for (;;) {
        const ssize_t got = ::read(fd_, into, size_t(room));
        // A read cut short by a signal is retried; any other error comes back as -1 with errno
        // still set.
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// True only when the offset really becomes 0.
bool InputFile::rewind() { return ::lseek(fd_, 0, SEEK_SET) == 0; }

QByteArray InputFile::readAll()
{
    QByteArray bytes;
    if (!rewind())
        throw UsageError{text("无法读取 %1：%2", "cannot read %1: %2").arg(shownName_, systemErrorText(errno, isChineseLocale()))};
    // The size seen when it was opened, plus one byte to notice a file that
    // grew meanwhile; what is read never goes past it.
    bytes.resize(size_ + 1);
    qsizetype have = 0;
    // The loop stops at end of file or once size_ + 1 bytes are in, whichever comes first.
    while (have < bytes.size()) {
        const qsizetype got = read(bytes.data() + have, bytes.size() - have);
        if (got < 0)
            throw UsageError{text("无法读取 %1：%2", "cannot read %1: %2").arg(shownName_, systemErrorText(errno, isChineseLocale()))};
        if (got == 0)
            break;
        have += got;
    }
    // Bytes past the size seen at open are dropped, while a file that shrank gives only what was
    // read.
    bytes.resize(std::min<qsizetype>(have, size_));
    // This covers a zero-byte file as well as one emptied after it was opened.
    if (bytes.isEmpty())
        throw UsageError{kind_ == InputKind::Picture ? text("图片文件 %1 是空的", "the picture file %1 is empty").arg(shownName_)
                                                     : text("%1 是空的", "%1 is empty").arg(shownName_)};
    return bytes;
}

} // namespace tilvane::cli
