/*
 * Reads and writes project ZIP archives through libzip, which is loaded at run time with dlopen on
 * first use. The X-macro list names each libzip function used. ZipApi holds a pointer for each one
 * and whether all were found, and api() builds that table once per process. Reader::open first
 * checks the archive's end records itself with plain reads, then opens it with libzip, lists its
 * entries and refuses duplicate names; Reader::read then inflates one entry within a size limit.
 * Writer collects entries, and finish builds the whole archive in memory and returns its bytes,
 * with failures reported as a Problem carrying a fault and libzip's words.
 */
#include "document/Zip.h"

#include <zip.h>

#include <QFile>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tilvane::document::zip {
namespace {

// libzip is opened on the first project read or written rather than linked:
// it pulls in OpenSSL's libcrypto, which start-up would otherwise load for
// every session.
#define TILVANE_ZIP_FUNCTIONS(X) \
    X(zip_close) \
    X(zip_discard) \
    X(zip_error_fini) \
    X(zip_error_init) \
    X(zip_error_init_with_code) \
    X(zip_error_strerror) \
    X(zip_fclose) \
    X(zip_file_add) \
    X(zip_file_strerror) \
    X(zip_fopen_index) \
    X(zip_fread) \
    X(zip_get_num_entries) \
    X(zip_open) \
    X(zip_open_from_source) \
    X(zip_set_file_compression) \
    X(zip_source_buffer) \
    X(zip_source_buffer_create) \
    X(zip_source_close) \
    X(zip_source_error) \
    X(zip_source_free) \
    X(zip_source_keep) \
    X(zip_source_open) \
    X(zip_source_read) \
    X(zip_source_stat) \
    X(zip_stat_index) \
    X(zip_stat_init) \
    X(zip_strerror)

struct ZipApi {
// Each libzip function becomes a member of its own exact type with a trailing underscore, e.g.
// zip_open gives zip_open_. It stays null until openZip finds it.
#define X(name) decltype(&::name) name##_ = nullptr;
    TILVANE_ZIP_FUNCTIONS(X)
#undef X
    bool loaded = false;
    QString why;
};

ZipApi openZip()
{
    ZipApi api;
    // The library's ABI major version, which the header here describes.
    void *library = dlopen("libzip.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror's text is kept as why, which available() and the NoLibrary problems report.
        api.why = QString::fromLocal8Bit(dlerror());
        return api;
    }
    bool all = true;
// Every name is looked up even after one is missing. loaded becomes true only when all were found,
// so a partial library is never used.
#define X(name)                                                                          \
    api.name##_ = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));            \
    all = all && api.name##_;
    TILVANE_ZIP_FUNCTIONS(X)
#undef X
    if (!all)
        api.why = QStringLiteral("libzip.so.4 lacks a function this program uses");
    api.loaded = all; // the library stays open for the life of the process
    return api;
}

// Opened once, on first use, from whichever thread asks first.
const ZipApi &api()
{
    // A function-local static is initialised once even when first calls race, so dlopen runs once
    // per process.
    static const ZipApi opened = openZip();
    return opened;
}

Problem problem(Fault fault, const QString &detail = QString()) { return Problem{fault, detail}; }

// Every reporting path accepts a null out, so a caller that needs no reason can pass nullptr.
void report(Problem *out, Fault fault, const QString &detail = QString())
{
    if (out)
        *out = problem(fault, detail);
}

// Turns a libzip error code, such as a failed zip_open's, into its message. It uses a temporary
// zip_error_t that is released once the text is copied.
QString errorText(int code)
{
    zip_error_t error;
    api().zip_error_init_with_code_(&error, code);
    const QString text = QString::fromLocal8Bit(api().zip_error_strerror_(&error));
    api().zip_error_fini_(&error);
    return text;
}

// Little-endian reads, as ZIP stores its numbers: bytes 01 02 03 04 give 0x04030201 through le32.
std::uint32_t le16(const unsigned char *p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t le32(const unsigned char *p) { return le16(p) | le16(p + 2) << 16; }

// The end-of-central-directory records in the file's last 64 KB, checked
// before libzip reads them: libzip reads the directory of every record it
// finds there, so a file claiming a huge one is refused here, cheaply.
Problem checkEndRecords(int fd)
{
    // 22 bytes is the fixed end record, 0xFFFF its longest comment and 20 bytes the ZIP64 locator.
    // A record can therefore start only within the last 22 + 65535 bytes.
    constexpr off_t kRecord = 22, kMaxComment = 0xFFFF, kLocator = 20;
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return Problem{Fault::CannotRead, {}, errno};
    const off_t size = info.st_size;
    // A file shorter than one record cannot be a ZIP.
    if (size < kRecord)
        return problem(Fault::NotAZip);
    // For a 1 MB file the tail is 65557 bytes, starting at offset 983019. For a 100-byte file the
    // whole file is read.
    const off_t tailLength = std::min(size, kRecord + kMaxComment);
    const off_t tailStart = size - tailLength;
    std::vector<unsigned char> tail(std::size_t(tailLength), 0);
    // pread repeats until the tail is full and retries when interrupted by EINTR.
    for (off_t got = 0; got < tailLength;) {
        const ssize_t n = ::pread(fd, tail.data() + got, std::size_t(tailLength - got), tailStart + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Problem{Fault::CannotRead, {}, errno};
        if (n == 0) // cut short while being read
            return problem(Fault::NotAZip);
        got += n;
    }
    const unsigned char *bytes = tail.data();
    bool found = false;
    // Scans from the last possible start back to the first, and every matching signature is
    // checked, not just the one nearest the end.
    for (off_t at = tailLength - kRecord; at >= 0; --at) {
        if (std::memcmp(bytes + at, "PK\5\6", 4) != 0)
            continue;
        found = true;
        const unsigned char *record = bytes + at;
        // Offsets 10, 12 and 16 of the record hold the total entry count, the directory's size and
        // its offset. The count is 16 bits, so it is at most 65535.
        const std::uint32_t entries = le16(record + 10);
        const std::uint64_t directorySize = le32(record + 12);
        const std::uint64_t directoryOffset = le32(record + 16);
        const off_t position = tailStart + at;
        // A ZIP64 locator sits just before the record; the record's own
        // fields then only say "see there".
        if (at >= kLocator && std::memcmp(record - kLocator, "PK\6\7", 4) == 0)
            return problem(Fault::Zip64);
        // A record whose directory could lie before it is one libzip would read.
        const bool plausible = directoryOffset + directorySize <= std::uint64_t(position);
        if (plausible && (entries > std::uint32_t(kMaxEntries) || directorySize > std::uint64_t(kMaxDirectoryBytes)))
            return problem(Fault::TooManyEntries);
    }
    // No signature anywhere in the tail means the file is not a ZIP.
    return found ? Problem{} : problem(Fault::NotAZip);
}

} // namespace

bool available(QString *why)
{
    // Calling this loads libzip if nothing has loaded it yet.
    if (why)
        *why = api().why;
    return api().loaded;
}

std::unique_ptr<Reader> Reader::open(const QString &path, Problem *out)
{
    // out is set to no fault first, so on success it reads ok.
    report(out, Fault::None);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (out)
            *out = Problem{Fault::CannotRead, {}, errno};
        return nullptr;
    }
    // The check uses its own descriptor, closed at once, and runs before the library is needed. A
    // non-ZIP is therefore reported as such even where libzip is missing.
    const Problem checked = checkEndRecords(fd);
    ::close(fd);
    if (!checked.ok()) {
        if (out)
            *out = checked;
        return nullptr;
    }
    if (!api().loaded) {
        report(out, Fault::NoLibrary, api().why);
        return nullptr;
    }
    int code = 0;
    // errno is cleared, so a read failure that libzip reports without a system error falls back to
    // EIO rather than a stale number.
    errno = 0;
    ::zip *archive = api().zip_open_(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        switch (code) {
        case ZIP_ER_NOZIP:
            report(out, Fault::NotAZip);
            break;
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
        case ZIP_ER_NOENT:
            if (out)
                *out = Problem{Fault::CannotRead, errorText(code), errno ? errno : EIO};
            break;
        case ZIP_ER_MULTIDISK:
        case ZIP_ER_INCONS:
        default:
            report(out, Fault::Damaged, errorText(code));
            break;
        }
        return nullptr;
    }
    // The reader is made before the entries are listed, so every early return below releases the
    // archive through its destructor.
    std::unique_ptr<Reader> reader(new Reader(archive));
    const zip_int64_t count = api().zip_get_num_entries_(archive, 0);
    // A negative count means libzip failed, and it is refused like a count over kMaxEntries.
    if (count < 0 || count > kMaxEntries) {
        report(out, Fault::TooManyEntries);
        return nullptr;
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        api().zip_stat_init_(&stat);
        // ZIP_FL_ENC_RAW gives the name's bytes as stored, with no conversion, so lookups compare
        // exact bytes.
        if (api().zip_stat_index_(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW, &stat) != 0 || !stat.name) {
            report(out, Fault::Damaged, QString::fromLocal8Bit(api().zip_strerror_(archive)));
            return nullptr;
        }
        EntryInfo entry{QByteArray(stat.name), stat.size, stat.comp_size, stat.comp_method};
        // Two entries of one name would let a reader and a checker see different bytes.
        if (reader->find(entry.name)) {
            report(out, Fault::Damaged, QStringLiteral("two entries are named %1").arg(QString::fromUtf8(entry.name)));
            return nullptr;
        }
        // An encrypted entry keeps its place but gets method -1, which read refuses as
        // EntryEncrypted.
        if (stat.encryption_method != ZIP_EM_NONE)
            entry.method = -1;
        // Entries are pushed in index order, one per index, so an entry's position in entries_
        // equals its libzip index.
        reader->entries_.push_back(entry);
    }
    return reader;
}

// zip_discard closes the read-only archive without writing anything back.
Reader::~Reader() { api().zip_discard_(archive_); }

const EntryInfo *Reader::find(const QByteArray &name) const
{
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const EntryInfo &e) { return e.name == name; });
    return it == entries_.end() ? nullptr : &*it;
}

std::optional<QByteArray> Reader::read(const QByteArray &name, std::int64_t limit, Problem *out) const
{
    report(out, Fault::None);
    const EntryInfo *entry = find(name);
    if (!entry) {
        report(out, Fault::NoEntry);
        return std::nullopt;
    }
    if (entry->method == -1) {
        report(out, Fault::EntryEncrypted);
        return std::nullopt;
    }
    if (entry->method != ZIP_CM_STORE && entry->method != ZIP_CM_DEFLATE) {
        report(out, Fault::EntryMethod, QStringLiteral("method %1").arg(entry->method));
        return std::nullopt;
    }
    // Judged by what the directory declares, before anything is inflated.
    if (entry->size > std::uint64_t(limit)) {
        report(out, Fault::EntryTooLarge);
        return std::nullopt;
    }
    // The index is the entry's position in entries_, which open kept equal to libzip's index.
    const auto index = zip_uint64_t(entry - entries_.data());
    zip_file_t *file = api().zip_fopen_index_(archive_, index, 0);
    if (!file) {
        report(out, Fault::EntryDamaged, QString::fromLocal8Bit(api().zip_strerror_(archive_)));
        return std::nullopt;
    }
    // The buffer is sized to the declared size, already within limit. A 10-byte entry is read
    // until 10 bytes have come, a read fails or the data ends early.
    QByteArray bytes(qsizetype(entry->size), Qt::Uninitialized);
    std::uint64_t got = 0;
    QString failure;
    while (got < entry->size) {
        const zip_int64_t n = api().zip_fread_(file, bytes.data() + got, entry->size - got);
        if (n < 0) {
            failure = QString::fromLocal8Bit(api().zip_file_strerror_(file));
            break;
        }
        if (n == 0) {
            failure = QStringLiteral("the entry ends before its declared size");
            break;
        }
        got += std::uint64_t(n);
    }
    if (failure.isEmpty()) {
        // One byte more: the end of the data, where libzip checks the CRC,
        // or a sign that the declared size lied.
        char more = 0;
        const zip_int64_t n = api().zip_fread_(file, &more, 1);
        if (n < 0)
            failure = QString::fromLocal8Bit(api().zip_file_strerror_(file));
        else if (n > 0)
            failure = QStringLiteral("the entry holds more than its declared size");
    }
    // The file is closed on every path before the result is reported.
    api().zip_fclose_(file);
    if (!failure.isEmpty()) {
        report(out, Fault::EntryDamaged, failure);
        return std::nullopt;
    }
    return bytes;
}

void Writer::add(const QByteArray &name, const QByteArray &bytes, Method method)
{
    // The bytes are kept in entries_ until finish, where zip_source_buffer points at them without
    // taking ownership. libzip reads them only at zip_close.
    entries_.push_back(Entry{name, bytes, method});
}

std::optional<QByteArray> Writer::finish(Problem *out)
{
    report(out, Fault::None);
    if (!api().loaded) {
        report(out, Fault::NoLibrary, api().why);
        return std::nullopt;
    }
    const ZipApi &z = api();
    zip_error_t error;
    z.zip_error_init_(&error);
    // target is an empty, growable memory source that receives the archive.
    zip_source_t *target = z.zip_source_buffer_create_(nullptr, 0, 0, &error);
    if (!target) {
        report(out, Fault::CannotWrite, QString::fromLocal8Bit(z.zip_error_strerror_(&error)));
        z.zip_error_fini_(&error);
        return std::nullopt;
    }
    // The archive writes into target; kept past zip_close to read it back.
    z.zip_source_keep_(target);
    ::zip *archive = z.zip_open_from_source_(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        report(out, Fault::CannotWrite, QString::fromLocal8Bit(z.zip_error_strerror_(&error)));
        z.zip_error_fini_(&error);
        // After zip_source_keep the source holds two references, and a failed zip_open_from_source
        // takes neither, so both are released.
        z.zip_source_free_(target);
        z.zip_source_free_(target);
        return std::nullopt;
    }
    z.zip_error_fini_(&error);
    // Discarding the archive drops its reference to target, and the free drops the one kept. Each
    // failure then returns nullopt.
    const auto failWith = [&](const QString &why) {
        report(out, Fault::CannotWrite, why);
        z.zip_discard_(archive);
        z.zip_source_free_(target);
        return std::nullopt;
    };
    for (const Entry &entry : entries_) {
        // freep 0 makes libzip read each entry's bytes in place from entries_, which outlive
        // zip_close.
        zip_source_t *source = z.zip_source_buffer_(archive, entry.bytes.constData(), zip_uint64_t(entry.bytes.size()), 0);
        if (!source)
            return failWith(QString::fromLocal8Bit(z.zip_strerror_(archive)));
        const zip_int64_t index = z.zip_file_add_(archive, entry.name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add refused still belongs to the caller and is freed here.
            // Once added, the archive owns it.
            z.zip_source_free_(source);
            return failWith(QString::fromLocal8Bit(z.zip_strerror_(archive)));
        }
        // Each entry's method is set explicitly: Store for Method::Store, Deflate for anything
        // else.
        if (z.zip_set_file_compression_(archive, zip_uint64_t(index),
                                        entry.method == Method::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0)
            != 0)
            return failWith(QString::fromLocal8Bit(z.zip_strerror_(archive)));
    }
    // zip_close writes the whole archive into target. On failure the archive is still open, and
    // failWith discards it.
    if (z.zip_close_(archive) != 0)
        return failWith(QString::fromLocal8Bit(z.zip_strerror_(archive)));

    zip_stat_t stat;
    z.zip_stat_init_(&stat);
    std::optional<QByteArray> bytes;
    // The archive's bytes are read back only when target's size is known and target opens. A short
    // read leaves bytes empty.
    if (z.zip_source_stat_(target, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) && z.zip_source_open_(target) == 0) {
        QByteArray all(qsizetype(stat.size), Qt::Uninitialized);
        std::uint64_t got = 0;
        while (got < stat.size) {
            const zip_int64_t n = z.zip_source_read_(target, all.data() + got, stat.size - got);
            if (n <= 0)
                break;
            got += std::uint64_t(n);
        }
        z.zip_source_close_(target);
        if (got == stat.size)
            bytes = std::move(all);
    }
    // Any failure to read back is reported with target's own error.
    if (!bytes)
        report(out, Fault::CannotWrite, QString::fromLocal8Bit(z.zip_error_strerror_(z.zip_source_error_(target))));
    // This drops the reference kept earlier, since the archive released its own at zip_close.
    z.zip_source_free_(target);
    return bytes;
}

} // namespace tilvane::document::zip
