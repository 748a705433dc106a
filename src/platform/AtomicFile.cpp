#include "platform/AtomicFile.h"

#include "core/Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tilvane {
namespace {

using Failure = WriteResult::Failure;

WriteResult failed(Failure failure, int error = 0) { return WriteResult{failure, error}; }

// What both writes check first; None when the write may go ahead.
WriteResult precheck(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty())
        return failed(Failure::NoPath);
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    // Never create the folder: a missing desktop is reported, not papered over.
    if (!folder.exists())
        return failed(Failure::NoFolder);
    if (!folder.isDir())
        return failed(Failure::NotAFolder);
    if (bytes.isEmpty())
        return failed(Failure::NothingToWrite);
    if (info.isDir())
        return failed(Failure::IsFolder);
    return {};
}

// Closes the descriptor and removes the temporary file unless released.
class TemporaryFile {
public:
    ~TemporaryFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!name.isEmpty())
            ::unlink(name.constData());
    }
    int fd = -1;
    QByteArray name;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

WriteResult writeReplacing(const QString &path, const QByteArray &bytes, bool sync)
{
    if (WriteResult result = precheck(path, bytes); !result.ok())
        return result;
    // A link is followed: the file it names is the one replaced.
    QFileInfo info(path);
    if (info.isSymLink() && QFileInfo(info.symLinkTarget()).absoluteDir().exists())
        info = QFileInfo(info.symLinkTarget());
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());

    struct stat old {};
    const bool replacing = ::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);

    // Made with open()'s own mode, which the kernel lessens by the umask (and
    // a folder's default ACL): mkstemp's 0600 would survive the rename.
    TemporaryFile temporary;
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100 && temporary.fd < 0; ++attempt) {
        QByteArray name = folder + "/." + QFile::encodeName(info.fileName()) + '.';
        for (int i = 0; i < kTemporaryNameExtraBytes - 2; ++i)
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        temporary.fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (temporary.fd >= 0)
            temporary.name = name;
        else if (errno != EEXIST)
            return failed(Failure::CannotWrite, errno);
    }
    if (temporary.fd < 0)
        return failed(Failure::CannotWrite, EEXIST);
    if (!writeAll(temporary.fd, bytes))
        return failed(Failure::CannotWrite, errno);
    if (replacing && ::fchmod(temporary.fd, old.st_mode & 07777) != 0)
        return failed(Failure::CannotWrite, errno);
    if (sync && ::fsync(temporary.fd) != 0)
        return failed(Failure::CannotWrite, errno);
    const int fd = temporary.fd;
    temporary.fd = -1;
    if (::close(fd) != 0)
        return failed(Failure::CannotWrite, errno);
    // rename() replaces the old file in one step.
    if (::rename(temporary.name.constData(), target.constData()) != 0)
        return failed(Failure::CannotWrite, errno);
    temporary.name.clear();
    if (sync) {
        // The rename itself onto the disk too; a folder that cannot be
        // opened for this has the file all the same.
        const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return {};
}

} // namespace

WriteResult writeFileAtomically(const QString &path, const QByteArray &bytes) { return writeReplacing(path, bytes, true); }

WriteResult writeFileAtomicallyUnsynced(const QString &path, const QByteArray &bytes)
{
    return writeReplacing(path, bytes, false);
}

QString describe(const WriteResult &result, bool chinese)
{
    const auto say = [chinese](const char *zh, const char *en) { return QString::fromUtf8(chinese ? zh : en); };
    switch (result.failure) {
    case Failure::None:
        return {};
    case Failure::NoPath:
        return say("找不到文件夹", "no folder to write to");
    case Failure::NoFolder:
        return say("文件夹不存在", "the folder does not exist");
    case Failure::NotAFolder:
        return say("路径中的文件夹是一个文件", "the folder is a file");
    case Failure::NothingToWrite:
        return say("没有可写的图像", "there is no image to write");
    case Failure::IsFolder:
        return say("同名的文件夹已经存在", "a folder of that name is in the way");
    case Failure::CannotWrite:
        return systemErrorText(result.systemError, chinese);
    }
    return {};
}

} // namespace tilvane
