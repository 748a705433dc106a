#pragma once
// Files the command line reads: pictures and the batch file. Only a regular
// file is read; a FIFO, a device or a folder is refused at once, before a
// byte is read (a FIFO with no writer would block, /dev/zero never ends).

#include <QByteArray>
#include <QString>

namespace tilvane::cli {

enum class InputKind { Picture, BatchFile };

class InputFile {
public:
    // Throws UsageError naming shownName and why: missing, not a regular
    // file, larger than maxBytes (the limit named), unreadable.
    InputFile(const QString &path, const QString &shownName, qint64 maxBytes, InputKind kind);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    qint64 size() const { return size_; }
    // Up to room bytes from where reading stands; 0 at the end, -1 on an
    // error (errno says which).
    qsizetype read(char *into, qsizetype room);
    // Back to the first byte, for another pass over the file.
    bool rewind();
    // The whole file from the start; a UsageError when it cannot be read.
    QByteArray readAll();

private:
    QString shownName_;
    InputKind kind_;
    int fd_ = -1;
    qint64 size_ = 0;
};

// "64 MB" for a limit in bytes.
QString megabytes(qint64 bytes);

} // namespace tilvane::cli
