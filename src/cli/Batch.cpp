/*
 * Makes one avatar per CSV row. BatchFile hands out rows. Each row's cells are laid over a copy of
 * the base composition, and a face search for the row starts with frameBatchRow. Rows are finished
 * one step behind the reading in finishFirst. There, animated outputs are written directly by
 * writeAnimated, and stills are rendered on the main thread and handed to AvatarWriters, which
 * encodes and writes them on worker threads. Results queue in order and are reported through
 * Progress. The counts of made and failed rows choose the return code, and file names are made
 * unique by hashed, case-folded names.
 */
#include "cli/Batch.h"

#include "cli/ArcGradientOptions.h"
#include "cli/Csv.h"
#include "cli/Reasons.h"
#include "cli/RenderOptions.h"
#include "core/ControlNames.h"
#include "core/Texts.h"
#include "encode/Encoders.h"
#include "platform/AtomicFile.h"
#include "render/Avatar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace tilvane::cli {
namespace {

// Encodes and writes a batch's avatars on the other cores while the main
// thread renders the next ones: encoding is most of an avatar's cost.
class AvatarWriters {
public:
    explicit AvatarWriters(int threads)
    {
        // Each thread loops in work() until the destructor sets closing_ and the queue is empty.
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~AvatarWriters()
    {
        {
            const std::lock_guard lock(mutex_);
            // closing_ is set under the lock, so a worker cannot miss it between testing the
            // predicate and waiting.
            closing_ = true;
        }
        wake_.notify_all();
        // Joining waits for every queued job to finish, because workers leave only once jobs_ is
        // empty. No thread outlives mutex_ or jobs_.
        for (std::thread &thread : threads_)
            thread.join();
    }
    AvatarWriters(const AvatarWriters &) = delete;
    AvatarWriters &operator=(const AvatarWriters &) = delete;

    int threads() const { return int(threads_.size()); }

    // The failure's reason once written (empty when it was).
    std::future<QString> write(QImage image, ExportSettings settings, QString path)
    {
        // The job owns its image, settings and path. Encoding, the atomic write and the wording of
        // any failure all happen on the worker, in the locale's language.
        std::packaged_task<QString()> job([image = std::move(image), settings, path = std::move(path)] {
            return describe(writeFileAtomicallyUnsynced(path, encodeStill(image, settings.format, settings.round, settings.lossless)),
                            isChineseLocale());
        });
        std::future<QString> done = job.get_future();
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        // The job is queued before the notification, and the lock is released first, so the woken
        // worker finds the job at once.
        wake_.notify_one();
        return done;
    }

private:
    void work()
    {
        for (;;) {
            std::packaged_task<QString()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
                // jobs_ can be empty here only when closing_ is set, so queued jobs are finished
                // before any worker returns.
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // The job runs outside the lock so other workers can take jobs meanwhile. The
            // packaged_task puts its result into the future the caller holds.
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<QString()>> jobs_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

// The columns a header may name: each text's caption and colour, then the
// square's own.
QStringList knownColumns()
{
    // The order is text1..N, colour1..N, then background, picture, name, the arc and gradient
    // columns, and frame. A header may name any subset of these, in any order.
    QStringList known;
    for (std::size_t i = 0; i < names::kTextSlots.size(); ++i)
        known << QStringLiteral("text%1").arg(i + 1);
    for (std::size_t i = 0; i < names::kTextSlots.size(); ++i)
        known << QStringLiteral("colour%1").arg(i + 1);
    known << QStringLiteral("background") << QStringLiteral("picture") << QStringLiteral("name");
    known << arcAndGradientColumns();
    known << QStringLiteral("frame"); // cli/FaceFrame.h
    return known;
}

// Bytes an avatar's name may take in the folder: the file system's limit
// less what the temporary file beside it adds.
qsizetype nameBytesIn(const QString &folder)
{
    long most = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    // A failed or unknown limit (0 or -1), or one above 255, falls back to 255 bytes.
    if (most <= 0 || most > 255)
        most = 255;
    return qsizetype(most) - kTemporaryNameExtraBytes;
}

// On a terminal one line that updates with every row; elsewhere (a log, a
// pipe) a line at most once a second, so a long batch is neither silent nor
// a flood. Failures and notes go on lines of their own either way.
class Progress {
public:
    explicit Progress(qint64 total) : total_(total) {}

    void rowDone()
    {
        ++done_;
        const auto now = std::chrono::steady_clock::now();
        if (terminal_) {
            // "\r" rewrites the same terminal line each time, so only the latest count is visible.
            std::fprintf(stderr, "\r%s", line().constData());
            showing_ = true;
        } else if (now - lastLine_ >= std::chrono::seconds(1)) {
            std::fprintf(stderr, "%s\n", line().constData());
            lastLine_ = now;
        }
    }
    void say(const QString &message)
    {
        if (showing_)
            std::fputs("\r\033[K", stderr);
        showing_ = false;
        printError(message);
    }
    void finish()
    {
        // Ends the updating line, so the summary printed afterwards starts on a fresh line.
        if (showing_)
            std::fputc('\n', stderr);
        showing_ = false;
    }

private:
    QByteArray line() const { return text("已完成 %1/%2", "%1/%2 done").arg(done_).arg(total_).toLocal8Bit(); }

    const bool terminal_ = ::isatty(STDERR_FILENO) != 0;
    const qint64 total_;
    qint64 done_ = 0;
    bool showing_ = false;
    std::chrono::steady_clock::time_point lastLine_ = std::chrono::steady_clock::now();
};

} // namespace

QString cutToBytes(const QString &text, qsizetype maxBytes)
{
    // Text that already fits is returned unchanged, which skips the grapheme walk.
    if (text.toUtf8().size() <= maxBytes)
        return text;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype cut = 0, bytes = 0;
    // The loop adds each grapheme's UTF-8 size and keeps cut at the last boundary that still fits.
    // For example, "aé" with a combining accent and maxBytes 2: "a" takes 1 byte, so cut becomes
    // 1; "é" takes 3 more, making 4, which is over 2, so the result is "a".
    for (qsizetype at = characters.toNextBoundary(); at > 0; at = characters.toNextBoundary()) {
        bytes += QStringView(text).mid(cut, at - cut).toUtf8().size();
        if (bytes > maxBytes)
            break;
        cut = at;
    }
    return text.left(cut);
}

QString safeFileName(const QString &name, qsizetype maxBytes)
{
    QString safe;
    for (const QChar c : name) {
        // Control characters and the characters common file systems refuse each become '_'. For
        // example, "a/b:c" becomes "a_b_c", so a name can never point into another folder.
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            safe += QLatin1Char('_');
        else
            safe += c;
    }
    safe = safe.trimmed();
    // Leading dots are removed so the file is never hidden and never "." or "..".
    while (safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    // The cut comes before trimming trailing dots and spaces, because cutting can leave a space or
    // dot at the new end.
    safe = cutToBytes(safe, maxBytes);
    while (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' ')))
        safe.chop(1);
    return safe.isEmpty() ? QStringLiteral("avatar") : safe;
}

int renderBatch(const render::Composition &base, ExportSettings settings, const BatchRequest &request)
{
    // Every still in the batch uses the still format of the batch's output kind, whatever format
    // the settings carried.
    settings.format = request.kind.still;
    const QString &csvPath = request.csvPath;

    BatchFile csv(csvPath, request.encoding);
    if (csv.encoding() != QLatin1String("UTF-8"))
        printError(text("按 %2 编码读取 %1", "reading %1 as %2").arg(csvPath, csv.encoding()));
    CsvRow header;
    if (!csv.next(header))
        throw UsageError{text("%1 没有首行", "%1 has no header row").arg(csvPath)};
    if (!header.failure.isEmpty())
        throw UsageError{text("%1 的首行无法读取：%2", "%1: the header row cannot be read: %2").arg(csvPath, header.failure)};
    const QStringList known = knownColumns();
    std::map<QString, qsizetype> column;
    // Header names are matched trimmed and lowercased. An unknown column stops the batch before
    // any avatar is made. A repeated column keeps its last position.
    for (qsizetype i = 0; i < header.fields.size(); ++i) {
        const QString name = header.fields[i].trimmed().toLower();
        if (!known.contains(name))
            throw UsageError{text("%1 的首行有未知的列“%2”", "%1: unknown column \"%2\" in the header").arg(csvPath, header.fields[i])};
        column[name] = i;
    }

    const QString outPath = QDir(request.outDir).absolutePath();
    const QString shownOut = QDir::toNativeSeparators(outPath);
    // The folder is checked, created and tested for writing before any row is rendered, so a bad
    // folder writes nothing.
    if (QFileInfo(outPath).exists() && !QFileInfo(outPath).isDir())
        throw UsageError{text("%1 是一个文件，不是文件夹", "%1 is a file, not a folder").arg(shownOut)};
    if (!QDir().mkpath(outPath))
        throw UsageError{text("无法建立文件夹 %1", "cannot make the folder %1").arg(shownOut)};
    if (!QFileInfo(outPath).isWritable())
        throw UsageError{text("无法写入文件夹 %1", "cannot write to the folder %1").arg(shownOut)};
    const QDir outDir(outPath);
    const QDir csvFolder = QFileInfo(csvPath).absoluteDir();
    const qsizetype nameBytes = nameBytesIn(outPath);
    // Every row shares one ending, such as ".png". For APNG the kind's extension is "png".
    const QString extension = QLatin1Char('.') + request.kind.extension;

    Progress progress(csv.dataRows());
    // Names already given, as hashes: a clash of two hashes only gives a
    // row a number it did not need, and memory stays small however many rows.
    std::unordered_set<std::size_t> usedNames;
    qint64 made = 0, failed = 0;

    // Rows are reported in their order, whatever order the writers finish in.
    // Rendered avatars waiting for a writer are held to about 64 MB (four at
    // 2048), however many cores there are.
    struct Pending {
        qint64 line;
        QString name;
        QString failure;
        std::future<QString> written;
        QString note; // said with the row, which is made all the same
    };
    // An RGBA avatar takes size × size × 4 bytes. At 2048 that is 16 MiB, so the 64 MiB budget
    // allows 4 waiting. At 512 it is 1 MiB, and the clamp caps the count at 64.
    const qint64 avatarBytes = qint64(settings.size) * settings.size * 4;
    const int byMemory = int(std::clamp<qint64>((qint64(64) << 20) / std::max<qint64>(1, avatarBytes), 1, 64));
    // There is one writer per core, but never more than the memory budget allows and never fewer
    // than 1. For example, 8 cores at size 2048 give 4 writers.
    AvatarWriters writers(std::clamp(QThread::idealThreadCount(), 1, byMemory));
    // One more than the writers may wait, still within byMemory. With 4 writers at 2048 that is
    // min(5, 4) = 4.
    const std::size_t mostWaiting = std::size_t(std::min(writers.threads() + 1, byMemory));
    std::deque<Pending> waiting;
    const auto firstIsDone = [&] {
        const std::future<QString> &written = waiting.front().written;
        // A row with no writer job (a failure, or an animation already written) counts as done at
        // once.
        return !written.valid() || written.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    const auto reportFirst = [&] {
        Pending &first = waiting.front();
        // get() blocks when reportFirst is called only because too many rows are waiting. The
        // oldest row must finish before the next one is rendered.
        if (first.written.valid())
            first.failure = first.written.get();
        if (!first.note.isEmpty())
            progress.say(text("第 %1 行：%2", "row %1: %2").arg(first.line).arg(first.note));
        if (first.failure.isEmpty()) {
            ++made;
        } else {
            ++failed;
            progress.say(first.name.isEmpty()
                             ? text("第 %1 行：%2", "row %1: %2").arg(first.line).arg(first.failure)
                             : text("第 %1 行（%2）：%3", "row %1 (%2): %3").arg(first.line).arg(first.name, first.failure));
        }
        progress.rowDone();
        waiting.pop_front();
    };
    // The still's shape follows settings.round for every row.
    const render::Shape shape = settings.round ? render::Shape::Round : render::Shape::Square;
    // --lossless applies to stills as well, through encodeStill's lossless flag.
    settings.lossless = request.animation.lossless;

    // Rows are finished one behind the reading: a row's face is looked for
    // on a thread of its own while the row before it renders (the search
    // costs about what a render zoomed on the face does).
    struct Prepared {
        qint64 line = 0;
        QString name;
        QString path;
        QString failure;
        QString pictureShown;
        render::Composition composition;
        std::future<RowFraming> framing;
    };
    std::deque<Prepared> prepared;
    // The row taken here was read one step earlier. Its face search overlapped with the rendering
    // of the row before it.
    const auto finishFirst = [&] {
        Prepared row = std::move(prepared.front());
        prepared.pop_front();
        QString note;
        if (row.framing.valid()) {
            // get() waits for the face search. A framing failure replaces the row's failure only
            // when the row has none already, so the earlier cause is reported.
            RowFraming framed = row.framing.get();
            if (!framed.failure.isEmpty() && row.failure.isEmpty())
                row.failure = framed.failure;
            row.composition.framing = framed.framing;
            note = framed.note;
        }
        std::size_t frame = 0;
        // An animation (or a GIF, APNG or MP4 of a still) is encoded here, one at a time.
        if (row.failure.isEmpty()) {
            try {
                if (writeAnimated(row.composition, settings, request.kind, request.animation, row.path, false,
                                  row.pictureShown)) {
                    waiting.push_back(Pending{row.line, row.name, QString(), {}, note});
                    // Reports leave from the front only. They continue while the queue is over its
                    // bound or the oldest row has finished, which keeps both the row order and the
                    // memory bound.
                    while (!waiting.empty() && (waiting.size() > mostWaiting || firstIsDone()))
                        reportFirst();
                    return;
                }
                // For a still output, this picks the frame asked for. A frame the picture lacks
                // throws UsageError, which becomes the row's failure.
                frame = stillFrameIndex(row.composition, request.animation, row.pictureShown);
            } catch (const UsageError &error) {
                row.failure = error.message;
            } catch (const WorkFailure &error) {
                row.failure = error.message;
            }
        }
        QImage image;
        if (row.failure.isEmpty()) {
            decode::DecodeStatus status = decode::DecodeStatus::Ok;
            image = render::renderAvatar(row.composition, settings.size, shape, frame, &status);
            // A picture that cannot be decoded becomes the row's failure, worded by
            // pictureRefusal. Nothing is written for that row.
            if (status != decode::DecodeStatus::Ok)
                row.failure = pictureRefusal(row.pictureShown, status);
            else if (settings.round && !formatHasAlpha(settings.format))
                image = render::flattenOnto(image, render::backgroundColourOf(row.composition));
        }
        Pending pending{row.line, row.name, row.failure, {}, note};
        // Only a row rendered without failure gets a writer job. A failed row is still queued, so
        // its message appears in row order.
        if (row.failure.isEmpty())
            pending.written = writers.write(std::move(image), settings, row.path);
        waiting.push_back(std::move(pending));
        while (!waiting.empty() && (waiting.size() > mostWaiting || firstIsDone()))
            reportFirst();
    };

    CsvRow row;
    while (csv.next(row)) {
        Prepared next;
        next.line = row.line;
        // An unreadable row keeps its line number and failure and goes through the same queue, so
        // it is counted and reported in order.
        if (!row.failure.isEmpty()) {
            next.failure = row.failure;
            prepared.push_back(std::move(next));
            // One row is always kept prepared ahead, so its face search runs while the previous
            // row is finished.
            if (prepared.size() > 1)
                finishFirst();
            continue;
        }
        const auto cell = [&](const QString &name) -> std::optional<QString> {
            const auto it = column.find(name);
            // A column the header lacks, or a row too short to reach it, gives nullopt. Any other
            // cell is returned as is, even when empty.
            if (it == column.end() || it->second >= row.fields.size())
                return std::nullopt;
            return row.fields[it->second];
        };
        render::Composition &composition = next.composition;
        composition = base;
        try {
            for (std::size_t i = 0; i < composition.texts.size(); ++i) {
                const QString n = QString::number(i + 1);
                // An existing text cell replaces the caption even when empty, so a blank cell
                // clears that text. Colour, background and the other cells keep the base value
                // when blank.
                if (auto v = cell(QStringLiteral("text") + n))
                    composition.texts[i].caption = *v;
                if (auto v = cell(QStringLiteral("colour") + n); v && !v->trimmed().isEmpty())
                    composition.texts[i].colour = colourOption(*v, QStringLiteral("colour") + n);
            }
            if (auto v = cell(QStringLiteral("background")); v && !v->trimmed().isEmpty())
                composition.background = colourOption(*v, QStringLiteral("background"));
            applyArcAndGradientCells(cell, composition);
            if (auto v = cell(QStringLiteral("picture")); v && !v->trimmed().isEmpty()) {
                next.pictureShown = v->trimmed();
                // A picture path is resolved against the CSV file's folder, not the working
                // directory. The user's text is kept for messages.
                const QString path = csvFolder.absoluteFilePath(next.pictureShown);
                composition.pictureBytes = readPictureFile(path, next.pictureShown);
                composition.pictureName = path;
            }
            next.framing = frameBatchRow(composition, request.frame, cell(QStringLiteral("frame")), next.pictureShown);
        } catch (const UsageError &error) {
            // A bad cell makes the row a failure. The row still gets a name below, so its report
            // can show it.
            next.failure = error.message;
        }
        // Named by the name column, else by the first text as drawn.
        QString wanted = cell(QStringLiteral("name")).value_or(QString()).trimmed();
        if (wanted.isEmpty() && !composition.texts.empty())
            wanted = composition.texts.front().caption;
        // Two rows never share a file: the later one gets a number.
        QString name;
        // The first try has no number, then "-2", "-3" and so on. The tail's bytes are taken off
        // the budget, so name plus tail fits. Names are compared lowercased, so "Ann" and "ann"
        // give "Ann.png" and "ann-2.png".
        for (int n = 1;; ++n) {
            const QString tail = (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + extension;
            name = safeFileName(wanted, nameBytes - tail.toUtf8().size()) + tail;
            if (usedNames.insert(qHash(name.toLower())).second)
                break;
        }
        next.path = outDir.absoluteFilePath(name);
        // The name kept for messages has no extension.
        name.chop(extension.size());
        next.name = name;
        prepared.push_back(std::move(next));
        if (prepared.size() > 1)
            finishFirst();
    }
    // After the last row, the one still prepared is finished. Then every waiting row is reported,
    // in order.
    while (!prepared.empty())
        finishFirst();
    while (!waiting.empty())
        reportFirst();
    progress.finish();
    std::fprintf(stderr, "%s\n", text("生成 %1 个，失败 %2 个", "made %1, failed %2").arg(made).arg(failed).toLocal8Bit().constData());
    // Any failed row gives kWorkFailed, even though the other rows were written.
    return failed == 0 ? kDone : kWorkFailed;
}

} // namespace tilvane::cli
