/*
 * Reads and writes project archives. openProject and readProjectThumbnail both start with
 * openArchive, which accepts only a regular file that opens as a ZIP and whose mimetype entry
 * matches; each later entry is then read with its own byte limit. fromArchive and fromEntry turn
 * faults of the ZIP layer into ProjectProblem faults. saveProject refuses anything that would not
 * open again, checks that the JSON reads back equal, can render a thumbnail, builds the whole
 * archive in memory and hands it to one atomic write. Failures are reported in the returned
 * problem, never thrown.
 */
#include "document/ProjectFile.h"

#include "core/Binary.h"
#include "decode/Picture.h"
#include "document/AtomicWrite.h"
#include "document/Zip.h"
#include "encode/Encoders.h"
#include "render/Avatar.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>

namespace tilvane::document {
namespace {

using Fault = ProjectProblem::Fault;

// Fixed entry names. The picture's entry is named per format by pictureEntryName and recorded in
// composition.json, so openProject learns it from there.
const QByteArray kMimetypeEntry = QByteArrayLiteral("mimetype");
const QByteArray kCompositionEntry = QByteArrayLiteral("composition.json");
const QByteArray kThumbnailEntry = QByteArrayLiteral("thumbnail.png");

// What is read of each entry at most, judged before it is inflated.
constexpr std::int64_t kMaxMimetypeBytes = 256;
// Shifted by 20 so that megabytes() shows the limit as a whole number: 16ll << 20 reads as "16
// MB".
constexpr std::int64_t kMaxCompositionBytes = 16ll << 20;
// A 256 × 256 RGBA PNG stored without compression is about 260 KB.
constexpr std::int64_t kMaxThumbnailBytes = 4ll << 20;

// A problem tagged as an open of path. Later steps fill in the fault and its details only where
// they fail, so a problem left as built here is the success case.
ProjectProblem openProblem(const QString &path, Fault fault = Fault::None)
{
    ProjectProblem problem;
    problem.action = ProjectProblem::Action::Open;
    problem.path = path;
    problem.fault = fault;
    return problem;
}

// Whole megabytes, rounded down: 4ll << 20 gives "4 MB", and 3.5 MB would give "3 MB".
QString megabytes(std::int64_t bytes) { return QStringLiteral("%1 MB").arg(bytes >> 20); }

// A problem of the archive as a whole.
void fromArchive(const zip::Problem &from, ProjectProblem *to)
{
    to->libraryDetail = from.detail;
    switch (from.fault) {
    case zip::Fault::None:
        to->fault = Fault::None;
        break;
    case zip::Fault::NoLibrary:
        to->fault = Fault::NoZipLibrary;
        break;
    case zip::Fault::CannotRead:
        to->fault = Fault::CannotRead;
        // A read failure with no errno from the ZIP layer still carries a system error, EIO, so
        // the message has one to show.
        to->errorNumber = from.errorNumber ? from.errorNumber : EIO;
        break;
    case zip::Fault::NotAZip:
        to->fault = Fault::NotAZip;
        break;
    case zip::Fault::TooManyEntries:
        to->fault = Fault::TooManyEntries;
        break;
    case zip::Fault::Zip64:
        to->fault = Fault::UnsupportedZip;
        break;
    // Every other archive fault, including entry faults that reach this mapping, is reported as a
    // damaged archive.
    default:
        to->fault = Fault::DamagedZip;
        break;
    }
}

// A problem of one entry read with the given limit.
void fromEntry(const zip::Problem &from, const QByteArray &entry, std::int64_t limit, ProjectProblem *to)
{
    // The subject names the entry, so the message says which part of the project failed.
    to->subject = QString::fromUtf8(entry);
    to->libraryDetail = from.detail;
    switch (from.fault) {
    case zip::Fault::NoEntry:
        to->fault = Fault::MissingEntry;
        break;
    case zip::Fault::EntryTooLarge:
        to->fault = Fault::EntryTooLarge;
        // The limit used for this read, shown in megabytes: a composition.json over its limit
        // reports "16 MB".
        to->value = megabytes(limit);
        break;
    // Encryption and an unknown compression method both make the entry unreadable rather than
    // damaged: its bytes may be intact.
    case zip::Fault::EntryEncrypted:
    case zip::Fault::EntryMethod:
        to->fault = Fault::UnreadableEntry;
        break;
    default:
        to->fault = Fault::DamagedEntry;
        break;
    }
}

// The archive at path once it is known to be a project: a regular file, a
// ZIP within the limits, with the mimetype entry saying so.
std::unique_ptr<zip::Reader> openArchive(const QString &path, ProjectProblem *problem)
{
    // stat comes before the ZIP library sees the path. ENOENT becomes NoFile, and any other
    // failure becomes CannotRead with errno kept.
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        problem->fault = errno == ENOENT ? Fault::NoFile : Fault::CannotRead;
        problem->errorNumber = errno;
        return nullptr;
    }
    // A pipe or a device could block or never end.
    if (!S_ISREG(info.st_mode)) {
        problem->fault = Fault::NotAFile;
        return nullptr;
    }
    zip::Problem zipProblem;
    std::unique_ptr<zip::Reader> archive = zip::Reader::open(path, &zipProblem);
    if (!archive) {
        fromArchive(zipProblem, problem);
        return nullptr;
    }
    // Capped at 256 bytes, so a huge mimetype entry is never inflated. The content must equal
    // kProjectMimeType exactly, with nothing before or after it.
    const std::optional<QByteArray> mimetype = archive->read(kMimetypeEntry, kMaxMimetypeBytes, &zipProblem);
    if (!mimetype || *mimetype != kProjectMimeType) {
        // A ZIP that is something else, or a project whose first entry is damaged.
        if (zipProblem.fault == zip::Fault::EntryDamaged)
            fromEntry(zipProblem, kMimetypeEntry, kMaxMimetypeBytes, problem);
        else
            problem->fault = Fault::NotAProject;
        return nullptr;
    }
    return archive;
}

// The name follows the sniffed content, not the picture's own name, so the extension matches the
// bytes. HEIF is split into .avif or .heic by codec. Unknown bytes get a bare "picture", although
// saveProject refuses those before it calls this.
QString pictureEntryName(const QByteArray &bytes)
{
    const decode::Bytes span = bytesOf(bytes);
    switch (decode::sniffFormat(span)) {
    case decode::Format::Bmp:
        return QStringLiteral("picture.bmp");
    case decode::Format::Jpeg:
        return QStringLiteral("picture.jpg");
    case decode::Format::Icon:
        return QStringLiteral("picture.ico");
    case decode::Format::Cursor:
        return QStringLiteral("picture.cur");
    case decode::Format::Gif:
        return QStringLiteral("picture.gif");
    case decode::Format::Pcx8:
    case decode::Format::Pcx1:
        return QStringLiteral("picture.pcx");
    case decode::Format::Png:
        return QStringLiteral("picture.png");
    case decode::Format::Webp:
        return QStringLiteral("picture.webp");
    case decode::Format::Heif:
        return decode::heifCodec(span) == decode::HeifCodec::Av1 ? QStringLiteral("picture.avif")
                                                                   : QStringLiteral("picture.heic");
    case decode::Format::None:
        break;
    }
    return QStringLiteral("picture");
}

} // namespace

OpenedProject openProject(const QString &path)
{
    OpenedProject opened;
    opened.problem = openProblem(path);
    ProjectProblem &problem = opened.problem;
    // problem refers into opened, so each failure below is recorded in the value that is returned.
    const std::unique_ptr<zip::Reader> archive = openArchive(path, &problem);
    if (!archive)
        return opened;

    zip::Problem zipProblem;
    // The composition comes first: it says whether there is a picture and under which entry.
    const std::optional<QByteArray> json = archive->read(kCompositionEntry, kMaxCompositionBytes, &zipProblem);
    if (!json) {
        fromEntry(zipProblem, kCompositionEntry, kMaxCompositionBytes, &problem);
        return opened;
    }
    QString pictureEntry;
    // compositionFromJson leaves pictureEntry empty when the JSON's picture is null.
    std::optional<render::Composition> composition = compositionFromJson(*json, &pictureEntry, &problem);
    if (!composition)
        return opened;

    if (!pictureEntry.isEmpty()) {
        const QByteArray entry = pictureEntry.toUtf8();
        // The same limit saveProject enforces, so any picture it wrote will fit here.
        const std::optional<QByteArray> bytes = archive->read(entry, kMaxProjectPictureBytes, &zipProblem);
        if (!bytes) {
            fromEntry(zipProblem, entry, kMaxProjectPictureBytes, &problem);
            // fromEntry has already set the subject and the limit in megabytes; only the fault is
            // narrowed to the picture-specific one.
            if (zipProblem.fault == zip::Fault::EntryTooLarge)
                problem.fault = Fault::PictureTooLarge;
            return opened;
        }
        // Only the first bytes are looked at here: the window decodes the
        // picture itself, once, for the size it shows it at.
        if (bytes->isEmpty() || decode::sniffFormat(bytesOf(*bytes)) == decode::Format::None) {
            // The subject is the entry name from the JSON, so the message names the file inside
            // the archive.
            problem.fault = Fault::NotAPicture;
            problem.subject = pictureEntry;
            return opened;
        }
        composition->pictureBytes = *bytes;
    }
    // The composition is moved out only when every step succeeded, so on any problem
    // opened.composition stays default.
    opened.composition = std::move(*composition);
    return opened;
}

ProjectProblem saveProject(const QString &path, const render::Composition &composition, const ProjectSaveOptions &options)
{
    ProjectProblem problem;
    problem.action = ProjectProblem::Action::Save;
    problem.path = path;
    const QFileInfo info(path);
    // The parent folder must exist and the path must not be a folder. These are checked before any
    // work so the message is specific; the atomic write reports the same two faults if things
    // change in between.
    if (!QFileInfo(info.absolutePath()).isDir()) {
        problem.fault = Fault::NoFolder;
        return problem;
    }
    if (info.isDir()) {
        problem.fault = Fault::IsFolder;
        return problem;
    }
    // The same limit openProject reads with, so a save never produces a project that open would
    // refuse as too large.
    if (composition.pictureBytes.size() > kMaxProjectPictureBytes) {
        problem.fault = Fault::PictureTooLarge;
        return problem;
    }

    // Every project saved opens again: a picture it would refuse, or a value
    // that would read back otherwise, is refused here instead.
    if (composition.hasPicture() && decode::sniffFormat(bytesOf(composition.pictureBytes)) == decode::Format::None) {
        problem.fault = Fault::NotAPicture;
        return problem;
    }
    // Empty when there is no picture, which compositionJson writes as a null picture.
    const QString pictureEntry = composition.hasPicture() ? pictureEntryName(composition.pictureBytes) : QString();
    const QByteArray json = compositionJson(composition, pictureEntry);
    {
        // Round trip: the JSON is parsed back and compared with the composition. pictureBytes is
        // cleared because the JSON never holds them, and pictureName is cleared when there is no
        // picture because a null picture drops the name. readBack.subject names the refused field,
        // and is empty when the read succeeded but the values differed.
        QString entryBack;
        ProjectProblem readBack;
        const std::optional<render::Composition> back = compositionFromJson(json, &entryBack, &readBack);
        render::Composition expected = composition;
        expected.pictureBytes.clear();
        if (!composition.hasPicture())
            expected.pictureName.clear(); // no picture, no name to keep
        if (!back || !(*back == expected)) {
            problem.fault = Fault::CannotKeep;
            problem.subject = readBack.subject;
            return problem;
        }
    }
    QByteArray thumbnail;
    if (options.thumbnail) {
        // The thumbnail is the avatar rendered at 256 pixels; an empty PNG means the encoder
        // failed.
        thumbnail = encodePng(render::renderAvatar(composition, kProjectThumbnailSide));
        if (thumbnail.isEmpty()) {
            problem.fault = Fault::CannotMake;
            problem.libraryDetail = QStringLiteral("the thumbnail could not be encoded");
            return problem;
        }
    }

    const QByteArray mimetype(kProjectMimeType);
    zip::Writer writer;
    // Stored and first, so the type is at a fixed place for the desktop's sniffing.
    writer.add(kMimetypeEntry, mimetype, zip::Writer::Method::Store);
    // Only the JSON is deflated; the picture is stored as its exact bytes.
    writer.add(kCompositionEntry, json, zip::Writer::Method::Deflate);
    if (!pictureEntry.isEmpty())
        writer.add(pictureEntry.toUtf8(), composition.pictureBytes, zip::Writer::Method::Store);
    // A PNG is compressed already.
    if (!thumbnail.isEmpty())
        writer.add(kThumbnailEntry, thumbnail, zip::Writer::Method::Store);
    zip::Problem zipProblem;
    // finish builds the whole archive in memory; nothing touches the disk until the atomic write
    // below.
    const std::optional<QByteArray> archive = writer.finish(&zipProblem);
    if (!archive) {
        // A missing ZIP library keeps its own fault so the message can say so; every other writer
        // failure is CannotMake.
        problem.fault = zipProblem.fault == zip::Fault::NoLibrary ? Fault::NoZipLibrary : Fault::CannotMake;
        problem.libraryDetail = zipProblem.detail;
        return problem;
    }

    // flush comes from the options: recovery's frequent saves may skip it.
    const AtomicWriteResult written = writeWholeFileAtomically(path, *archive, options.flush);
    // None leaves the problem as built, which is the success case.
    switch (written.failure) {
    case AtomicWriteResult::Failure::None:
        break;
    case AtomicWriteResult::Failure::NoFolder:
        problem.fault = Fault::NoFolder;
        break;
    case AtomicWriteResult::Failure::IsFolder:
        problem.fault = Fault::IsFolder;
        break;
    case AtomicWriteResult::Failure::CannotWrite:
        problem.fault = Fault::CannotWrite;
        problem.errorNumber = written.errorNumber;
        break;
    }
    return problem;
}

ProjectThumbnail readProjectThumbnail(const QString &path)
{
    ProjectThumbnail thumbnail;
    thumbnail.problem = openProblem(path);
    // The same checks as openProject, so a non-project gives the same fault. composition.json and
    // the picture are never read.
    const std::unique_ptr<zip::Reader> archive = openArchive(path, &thumbnail.problem);
    if (!archive)
        return thumbnail;
    zip::Problem zipProblem;
    // Capped at 4 MB before inflating, well above a stored 256-pixel PNG.
    const std::optional<QByteArray> png = archive->read(kThumbnailEntry, kMaxThumbnailBytes, &zipProblem);
    if (!png) {
        fromEntry(zipProblem, kThumbnailEntry, kMaxThumbnailBytes, &thumbnail.problem);
        return thumbnail;
    }
    decode::DecodeStatus status = decode::DecodeStatus::Ok;
    // Shrunk while read if it claims more than a thumbnail's size, so a
    // hostile one costs no more memory than a real one.
    const QSize side(kProjectThumbnailSide, kProjectThumbnailSide);
    // The decode is bounded by the thumbnail's side, so it costs no more than a real thumbnail.
    thumbnail.image = decode::decodePng(bytesOf(*png), side, nullptr, &status);
    // A null image means the bytes did not decode; the decoder's status goes into the detail.
    if (thumbnail.image.isNull()) {
        thumbnail.problem.fault = Fault::DamagedEntry;
        thumbnail.problem.subject = QString::fromUtf8(kThumbnailEntry);
        thumbnail.problem.libraryDetail = QString::fromLatin1(decode::describe(status));
    }
    return thumbnail;
}

} // namespace tilvane::document
