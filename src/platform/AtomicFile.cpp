#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tilvane {
namespace {

using Failure = WriteResult::Failure;

WriteResult failed(Failure failure, const QString &reason = QString()) { return WriteResult{failure, reason}; }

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

} // namespace

WriteResult writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    if (WriteResult result = precheck(path, bytes); !result.ok())
        return result;
    QSaveFile file(path);
    // Writing beside the old file and renaming keeps the old one whole if
    // anything fails on the way.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return failed(Failure::CannotWrite, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failed(Failure::CannotWrite, reason);
    }
    if (!file.commit())
        return failed(Failure::CannotWrite, file.errorString());
    return {};
}

WriteResult writeFileAtomicallyUnsynced(const QString &path, const QByteArray &bytes)
{
    if (WriteResult result = precheck(path, bytes); !result.ok())
        return result;
    const QFileInfo info(path);
    QTemporaryFile file(info.absolutePath() + QStringLiteral("/.%1.XXXXXX").arg(info.fileName()));
    if (!file.open())
        return failed(Failure::CannotWrite, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        return failed(Failure::CannotWrite, file.errorString());
    // rename() replaces the old file in one step, as the safe save does.
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
        return failed(Failure::CannotWrite, QString::fromLocal8Bit(std::strerror(errno)));
    file.setAutoRemove(false);
    return {};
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
        return result.systemReason;
    }
    return {};
}

} // namespace tilvane
