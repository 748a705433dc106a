#pragma once
// ZIP archives for project files, through libzip opened at first use.
// Reading trusts nothing the archive says: its end records are checked before
// libzip reads them, and an entry is read only up to a limit given before it
// is inflated. Writing makes the whole archive in memory, entries in the
// order they are added.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct zip;

namespace tilvane::document::zip {

// Why an archive or an entry could not be had.
enum class Fault {
    None,
    NoLibrary,       // libzip could not be opened (detail: the loader's reason)
    CannotRead,      // the file system refused (detail: the system's reason)
    NotAZip,         // no end-of-archive record
    Damaged,         // libzip found the archive inconsistent (detail: libzip's words)
    TooManyEntries,  // more entries, or a larger directory, than a project has
    Zip64,           // the 64-bit extension, which no project needs
    NoEntry,         // the entry is not in the archive
    EntryTooLarge,   // the entry declares more bytes than the limit allows
    EntryDamaged,    // inflating failed, the CRC differs, or its size lied (detail: libzip's words)
    EntryEncrypted,  // encrypted entries are never read
    EntryMethod,     // a compression other than stored or deflated
    CannotWrite,     // making the archive failed (detail: libzip's words)
};

struct Problem {
    Fault fault = Fault::None;
    QString detail;      // English only: libzip's, the loader's or the system's words
    int errorNumber = 0; // errno, for CannotRead
    bool ok() const { return fault == Fault::None; }
};

// At most this many entries and this large a central directory: a project
// has four entries, so anything far beyond is not one.
inline constexpr int kMaxEntries = 64;
inline constexpr std::int64_t kMaxDirectoryBytes = 1 << 20;

struct EntryInfo {
    QByteArray name;
    std::uint64_t size = 0;            // as the central directory declares it
    std::uint64_t compressedSize = 0;
    int method = 0;                    // 0 stored, 8 deflated
};

class Reader {
public:
    // Opens path for reading. An archive whose end records claim more than
    // kMaxEntries or kMaxDirectoryBytes, or use ZIP64, is refused before
    // libzip reads its directory.
    static std::unique_ptr<Reader> open(const QString &path, Problem *problem);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    const std::vector<EntryInfo> &entries() const { return entries_; }
    const EntryInfo *find(const QByteArray &name) const;
    // The entry's bytes when its declared size is at most limit; the bytes
    // must then come to exactly the declared size and match their CRC.
    // Never more than limit + 1 bytes are inflated.
    std::optional<QByteArray> read(const QByteArray &name, std::int64_t limit, Problem *problem) const;

private:
    explicit Reader(::zip *archive) : archive_(archive) {}
    ::zip *archive_;
    std::vector<EntryInfo> entries_;
};

// An archive in memory: add the entries in order, then finish.
class Writer {
public:
    enum class Method { Store, Deflate };
    // bytes must stay alive until finish(): libzip reads them then.
    void add(const QByteArray &name, const QByteArray &bytes, Method method);
    // The whole archive's bytes, or nullopt and why.
    std::optional<QByteArray> finish(Problem *problem);

private:
    struct Entry {
        QByteArray name;
        QByteArray bytes;
        Method method;
    };
    std::vector<Entry> entries_;
};

// Whether libzip can be opened (it is, on the first call, if it can be).
bool available(QString *why = nullptr);

} // namespace tilvane::document::zip
