/*
 * Reads a batch CSV file as rows of UTF-8 fields. BatchFile first checks the whole file: as strict
 * UTF-8 with Utf8Check, or through a strict iconv TextDecoder for GB18030 or the named encoding.
 * It then counts the rows in one pass and rewinds for the real pass. CsvReader pulls bytes through
 * a CsvPull function into a buffer that drops finished rows. That function reads raw file bytes
 * for UTF-8, or goes through a lenient TextDecoder otherwise. CsvReader splits quoted and unquoted
 * fields and turns a malformed or oversized row into a failure, then resumes on the next line.
 */
#include "cli/Csv.h"

#include "cli/RenderOptions.h"
#include "core/Texts.h"

#include <QFileInfo>
#include <cerrno>
#include <iconv.h>

namespace tilvane::cli {
namespace {

// One 64 KiB size serves the UTF-8 check, the decoder's reads and CsvReader's refills.
constexpr qsizetype kChunk = 64 << 10;

// Strict UTF-8, as RFC 3629 has it (no overlong forms, no surrogates, nothing
// past U+10FFFF), fed a chunk at a time.
class Utf8Check {
public:
    // False at the first byte that cannot be UTF-8.
    bool feed(const char *data, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i, ++offset_) {
            const auto b = static_cast<unsigned char>(data[i]);
            // A lead byte sets how many continuation bytes follow and the allowed range of the
            // first one. Later continuation bytes take 0x80–0xBF. After E0 the range starts at A0,
            // which rules out overlong forms. After ED it stops at 9F, which rules out surrogates.
            // After F4 it stops at 8F, which rules out anything past U+10FFFF.
            if (need_ == 0) {
                if (b < 0x80)
                    continue;
                if (b >= 0xC2 && b <= 0xDF) {
                    need_ = 1, low_ = 0x80, high_ = 0xBF;
                } else if (b >= 0xE0 && b <= 0xEF) {
                    need_ = 2;
                    low_ = b == 0xE0 ? 0xA0 : 0x80;
                    high_ = b == 0xED ? 0x9F : 0xBF;
                } else if (b >= 0xF0 && b <= 0xF4) {
                    need_ = 3;
                    low_ = b == 0xF0 ? 0x90 : 0x80;
                    high_ = b == 0xF4 ? 0x8F : 0xBF;
                } else {
                    // C0, C1 and F5–FF can never start a valid character, and a stray continuation
                    // byte (80–BF) cannot start one either.
                    return false;
                }
            } else {
                if (b < low_ || b > high_)
                    return false;
                // Only the first continuation byte has a narrowed range. The rest use the full
                // range.
                low_ = 0x80, high_ = 0xBF;
                --need_;
            }
        }
        return true;
    }
    // True when the text did not stop inside a character.
    bool complete() const { return need_ == 0; }
    // On failure, offset() is the 0-based index of the bad byte, because feed returns before
    // advancing. When the text ends inside a character, offset() is the total size.
    qint64 offset() const { return offset_; }

private:
    int need_ = 0;
    unsigned char low_ = 0x80, high_ = 0xBF;
    qint64 offset_ = 0;
};

bool isUtf8Name(const QString &name)
{
    // "UTF-8", "utf_8", "Utf8" and " utf-8 " all count as UTF-8.
    const QString folded = name.trimmed().toLower().remove(QLatin1Char('-')).remove(QLatin1Char('_'));
    return folded == QLatin1String("utf8");
}

} // namespace

// The file's text as UTF-8 through iconv, a chunk at a time. Strict, it
// stops at the first byte that is not in the encoding; otherwise such a byte
// becomes U+FFFD (the file changed between the check and the reading).
class TextDecoder {
public:
    TextDecoder(InputFile &file, const QByteArray &encoding, bool strict)
        : file_(file), strict_(strict), cd_(iconv_open("UTF-8", encoding.constData()))
    {
    }
    ~TextDecoder()
    {
        if (cd_ != iconv_t(-1))
            iconv_close(cd_);
    }
    TextDecoder(const TextDecoder &) = delete;
    TextDecoder &operator=(const TextDecoder &) = delete;

    bool opened() const { return cd_ != iconv_t(-1); }
    // Where a strict decoder stopped, in bytes from the start; -1 when it did not.
    qint64 failedAt() const { return failedAt_; }

    void restart()
    {
        // Calling iconv with null buffers resets its shift state. Together with the cleared
        // buffer, this lets decoding start again from a rewound file.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        in_.clear();
        inPos_ = 0;
        base_ = 0;
        end_ = false;
        failedAt_ = -1;
    }

    qsizetype pull(char *out, qsizetype room)
    {
        qsizetype produced = 0;
        while (produced == 0 && failedAt_ < 0) {
            // Refills when the input is used up, or when a character cut at the chunk's end needs
            // more bytes. Refill keeps the unconverted tail.
            if ((inPos_ == in_.size() || needMore_) && !end_)
                refill();
            // All input is consumed and the file has ended, so the pull returns whatever was
            // produced, possibly 0.
            if (inPos_ == in_.size() && end_)
                return produced;
            char *in = in_.data() + inPos_;
            size_t inLeft = size_t(in_.size() - inPos_);
            char *to = out + produced;
            size_t toLeft = size_t(room - produced);
            const size_t done = iconv(cd_, &in, &inLeft, &to, &toLeft);
            // errno is saved at once, before anything else can change it.
            const int error = errno;
            inPos_ = in - in_.data();
            produced = to - out;
            // On success the loop ends if anything was produced. Otherwise the next round refills.
            if (done != size_t(-1))
                continue;
            // E2BIG means the output room is full. The rest of the input waits for the next pull.
            if (error == E2BIG)
                break;
            if (error == EINVAL && !end_) {
                // A character cut by the chunk's end: read on.
                needMore_ = true;
                continue;
            }
            // Not in the encoding (or cut short by the file's end).
            if (strict_) {
                // base_ counts the bytes dropped by earlier refills, so failedAt_ is a position in
                // the file, not in the buffer.
                failedAt_ = base_ + inPos_;
                break;
            }
            // When there is no room for the 3-byte U+FFFD, the pull returns. The bad byte is still
            // unconsumed and is met again on the next pull.
            if (room - produced < 3)
                break;
            static constexpr char kReplacement[] = "\xEF\xBF\xBD";
            std::copy(kReplacement, kReplacement + 3, out + produced);
            produced += 3;
            // A character cut by the file's end drops the whole tail. An invalid byte (EILSEQ)
            // skips one byte and conversion goes on.
            inPos_ = error == EINVAL ? in_.size() : inPos_ + 1;
        }
        return produced;
    }

private:
    void refill()
    {
        // What the last chunk left unconverted goes first.
        base_ += inPos_;
        in_.remove(0, inPos_);
        inPos_ = 0;
        needMore_ = false;
        const qsizetype kept = in_.size();
        in_.resize(kept + kChunk);
        const qsizetype got = file_.read(in_.data() + kept, kChunk);
        in_.resize(kept + std::max<qsizetype>(got, 0));
        // A read error is treated like the end of the file.
        if (got <= 0)
            end_ = true;
    }

    InputFile &file_;
    bool strict_;
    iconv_t cd_;
    QByteArray in_;
    qsizetype inPos_ = 0;
    qint64 base_ = 0;
    bool end_ = false;
    bool needMore_ = false;
    qint64 failedAt_ = -1;
};

CsvReader::CsvReader(CsvPull pull) : pull_(std::move(pull)) {}

bool CsvReader::fill()
{
    if (end_)
        return false;
    // Bytes before the row being read are done with.
    if (rowStart_ > 0) {
        // Bytes before rowStart_ are dropped and pos_ shifts with them. The buffer then holds at
        // most the current row plus one new chunk.
        buffer_.remove(0, rowStart_);
        pos_ -= rowStart_;
        rowStart_ = 0;
    }
    const qsizetype kept = buffer_.size();
    buffer_.resize(kept + kChunk);
    const qsizetype got = pull_(buffer_.data() + kept, kChunk);
    buffer_.resize(kept + std::max<qsizetype>(got, 0));
    if (got <= 0)
        end_ = true;
    return got > 0;
}

void CsvReader::resumeAfter(qsizetype firstLineEnd, qint64 rowLine)
{
    line_ = rowLine + 1;
    if (firstLineEnd >= 0) {
        pos_ = rowStart_ + firstLineEnd;
        return;
    }
    // The first line has not ended yet: pass over the rest of it.
    for (;;) {
        // While skipping a first line that has not ended, rowStart_ follows pos_, so fill() can
        // drop the skipped bytes and memory stays bounded.
        rowStart_ = pos_;
        if (pos_ == buffer_.size() && !fill())
            return;
        const qsizetype newline = buffer_.indexOf('\n', pos_);
        if (newline >= 0) {
            pos_ = newline + 1;
            return;
        }
        pos_ = buffer_.size();
    }
}

bool CsvReader::next(CsvRow &row)
{
    if (!started_) {
        started_ = true;
        // Up to three bytes are gathered, so a UTF-8 byte order mark can be recognised and skipped
        // once, at the very start.
        while (buffer_.size() < 3 && fill()) {
        }
        if (buffer_.startsWith("\xEF\xBB\xBF"))
            pos_ = 3;
    }
    enum class State { Unquoted, Quoted, QuoteInQuoted };
    for (;;) {
        rowStart_ = pos_;
        const qint64 rowLine = line_;
        row.fields.clear();
        row.failure.clear();
        row.line = rowLine;
        QByteArray field;
        State state = State::Unquoted;
        bool fieldStarted = false;
        qsizetype firstLineEnd = -1; // from rowStart_, just after the first line break
        const auto endField = [&] {
            row.fields << QString::fromUtf8(field);
            field.clear();
            fieldStarted = false;
        };
        const auto fail = [&](const QString &why) {
            row.fields.clear();
            row.failure = why;
            resumeAfter(firstLineEnd, rowLine);
            return true;
        };
        for (;;) {
            // At the end of the data, an open quote fails the row, and nothing read since the row
            // began means there are no more rows. A last line without a newline still ends as a
            // row.
            if (pos_ == buffer_.size() && !fill()) {
                if (state == State::Quoted)
                    return fail(text("引号里的内容到文件末尾也没有结束", "a quoted field is not closed by the end of the file"));
                if (pos_ == rowStart_)
                    return false;
                endField();
                break;
            }
            const char c = buffer_[pos_++];
            if (c == '\n') {
                // Newlines inside quotes are counted too, so line_ stays true to the file.
                // row.line is the row's first line.
                ++line_;
                if (firstLineEnd < 0)
                    firstLineEnd = pos_ - rowStart_;
            }
            // The row limit covers quoted and unquoted text alike, so a runaway row fails before
            // it can grow the buffer without bound.
            if (pos_ - rowStart_ > kMaxCsvRowBytes)
                return fail(text("这一行超过 %1", "the row is longer than %1").arg(megabytes(kMaxCsvRowBytes)));
            if (state == State::Quoted) {
                // Inside quotes, a quote is held back until the next byte shows whether it was
                // doubled ("" gives a literal ") or closing.
                if (c == '"')
                    state = State::QuoteInQuoted;
                else
                    field += c;
                if (field.size() > kMaxCsvFieldBytes)
                    return fail(text("引号里的内容超过 64 KB 还没有结束", "a quoted field is still open after 64 KB"));
                continue;
            }
            if (state == State::QuoteInQuoted) {
                if (c == '"') {
                    field += c;
                    state = State::Quoted;
                    continue;
                }
                // A closing quote followed by another byte returns to unquoted reading, and that
                // byte is handled below. For example, "ab"c reads as abc.
                state = State::Unquoted;
            }
            // A quote opens a quoted field only as the field's first byte. In a"b the quote is
            // kept as a literal character.
            if (c == '"' && !fieldStarted) {
                state = State::Quoted;
                fieldStarted = true;
            } else if (c == ',') {
                endField();
            } else if (c == '\n') {
                endField();
                break;
            } else if (c != '\r') {
                field += c;
                fieldStarted = true;
                if (field.size() > kMaxCsvFieldBytes)
                    return fail(text("一个字段超过 64 KB", "a field is longer than 64 KB"));
            }
        }
        // A blank line gives one empty field and is skipped. It is neither a row nor a failure.
        if (row.fields.size() == 1 && row.fields.first().isEmpty())
            continue;
        return true;
    }
}

BatchFile::BatchFile(const QString &path, const QString &encoding)
    : file_(path, path, kMaxBatchFileBytes, InputKind::BatchFile), shownName_(path)
{
    const auto cannotRead = [&] {
        return UsageError{text("无法读取 %1：%2", "cannot read %1: %2").arg(path, systemErrorText(errno, isChineseLocale()))};
    };
    // The whole file is checked before any row is used, so a file that is
    // not text is refused with nothing written.
    if (encoding.isEmpty() || isUtf8Name(encoding)) {
        Utf8Check check;
        QByteArray chunk(kChunk, Qt::Uninitialized);
        bool valid = true;
        // Reading stops at 0 bytes. A negative count is a read error and stops the batch.
        for (qsizetype got; valid && (got = file_.read(chunk.data(), chunk.size())) != 0;) {
            if (got < 0)
                throw cannotRead();
            valid = check.feed(chunk.constData(), got);
        }
        valid = valid && check.complete();
        // When UTF-8 was asked for, an invalid file is refused, and the message gives the 1-based
        // byte. When nothing was asked for, the file is tried as GB18030 instead.
        if (!valid && !encoding.isEmpty())
            throw UsageError{text("%1 不是有效的 UTF-8（第 %2 字节）", "%1 is not valid UTF-8 (at byte %2)")
                                 .arg(path)
                                 .arg(check.offset() + 1)};
        encoding_ = valid ? QStringLiteral("UTF-8") : QStringLiteral("GB18030");
    } else {
        encoding_ = encoding.trimmed();
    }
    utf8_ = encoding_ == QLatin1String("UTF-8");
    if (!utf8_) {
        // A strict pass over the whole file finds the first byte that is not in the encoding
        // before any row is used.
        decoder_ = std::make_unique<TextDecoder>(file_, encoding_.toLatin1(), true);
        if (!decoder_->opened())
            throw UsageError{text("不认识的编码“%1”（例如 UTF-8、GB18030、GBK、BIG5、UTF-16）",
                                  "unknown encoding \"%1\" (for example UTF-8, GB18030, GBK, BIG5, UTF-16)")
                                 .arg(encoding_)};
        // The rewind is needed because the UTF-8 check may already have read the whole file.
        if (!file_.rewind())
            throw cannotRead();
        QByteArray scratch(kChunk, Qt::Uninitialized);
        // The output is thrown away. This pass only runs the check until the end or the first
        // failure.
        while (decoder_->pull(scratch.data(), scratch.size()) > 0) {
        }
        if (decoder_->failedAt() >= 0)
            throw UsageError{encoding.isEmpty()
                                 ? text("%1 既不是 UTF-8 也不是 GB18030（用 --encoding 指定它的编码）",
                                        "%1 is neither UTF-8 nor GB18030 (name its encoding with --encoding)")
                                       .arg(path)
                                 : text("%1 不是有效的 %2（第 %3 字节）", "%1 is not valid %2 (at byte %3)")
                                       .arg(path, encoding_)
                                       .arg(decoder_->failedAt() + 1)};
        // The passes that follow read every byte, whatever comes.
        decoder_ = std::make_unique<TextDecoder>(file_, encoding_.toLatin1(), false);
    }
    // The rows are counted once, so progress can say how many are left.
    reader_ = readerFromStart();
    CsvRow row;
    qint64 rows = 0;
    while (reader_->next(row))
        ++rows;
    // The header row is not counted, and an empty file gives 0. Failed rows count; blank lines,
    // skipped by the reader, do not.
    dataRows_ = std::max<qint64>(rows - 1, 0);
    // A fresh reader rewinds the file, so the pass that renders starts from the first byte again.
    reader_ = readerFromStart();
}

BatchFile::~BatchFile() = default;

std::unique_ptr<CsvReader> BatchFile::readerFromStart()
{
    if (!file_.rewind())
        throw UsageError{text("无法读取 %1：%2", "cannot read %1: %2").arg(shownName_, systemErrorText(errno, isChineseLocale()))};
    if (utf8_)
        return std::make_unique<CsvReader>([this](char *into, qsizetype room) { return std::max<qsizetype>(file_.read(into, room), 0); });
    // The shared lenient decoder is reset, so no state or buffered bytes from the counting pass
    // carry over.
    decoder_->restart();
    return std::make_unique<CsvReader>([this](char *into, qsizetype room) { return decoder_->pull(into, room); });
}

} // namespace tilvane::cli
