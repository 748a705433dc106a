#pragma once
// The batch's CSV: rows of fields, quoted fields holding commas, line breaks
// and doubled quotes, read one row at a time so that memory does not grow
// with the rows. The file is UTF-8 (with or without a byte-order mark) when
// it is valid UTF-8, else GB18030 (what spreadsheets on Chinese desktops
// save), or in the encoding named.

#include "cli/InputFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tilvane::cli {

inline constexpr qint64 kMaxBatchFileBytes = 64ll << 20;
// A quoted field still open past this fails its row: an unclosed quote, not
// a caption.
inline constexpr qsizetype kMaxCsvFieldBytes = 64 << 10;
// No row of known columns comes near this.
inline constexpr qsizetype kMaxCsvRowBytes = 1 << 20;

struct CsvRow {
    QStringList fields;
    qint64 line = 0;  // the line the row starts on, from 1
    QString failure;  // why the row could not be read; fields are then empty
};

// Gives up to room bytes of UTF-8 text; 0 at the end.
using CsvPull = std::function<qsizetype(char *into, qsizetype room)>;

class CsvReader {
public:
    explicit CsvReader(CsvPull pull);
    // The next row that is not empty; false at the end. A row that cannot
    // be read (a quoted field open past kMaxCsvFieldBytes or at the end of
    // the file, an unquoted field or a row too long) comes back with its
    // failure, and reading resumes on the line after the row's first line.
    bool next(CsvRow &row);

private:
    bool fill();
    void resumeAfter(qsizetype firstLineEnd, qint64 rowLine);

    CsvPull pull_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    qsizetype rowStart_ = 0;
    qint64 line_ = 1;
    bool end_ = false;
    bool started_ = false;
};

class TextDecoder;

class BatchFile {
public:
    // Opens and checks the file: a regular file of at most
    // kMaxBatchFileBytes, whose whole text is valid in the encoding (empty:
    // UTF-8, else GB18030). Throws UsageError.
    BatchFile(const QString &path, const QString &encoding);
    ~BatchFile();

    // "UTF-8", "GB18030", or the name given.
    const QString &encoding() const { return encoding_; }
    // Rows after the header, counted while checking.
    qint64 dataRows() const { return dataRows_; }
    // The header first, then each row.
    bool next(CsvRow &row) { return reader_->next(row); }

private:
    std::unique_ptr<CsvReader> readerFromStart();

    InputFile file_;
    QString shownName_;
    QString encoding_;
    bool utf8_ = true;
    qint64 dataRows_ = 0;
    std::unique_ptr<TextDecoder> decoder_;
    std::unique_ptr<CsvReader> reader_;
};

} // namespace tilvane::cli
