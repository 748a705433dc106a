#include "cli/Batch.h"

#include "cli/Csv.h"
#include "cli/RenderOptions.h"
#include "core/ControlNames.h"
#include "core/Texts.h"
#include "encode/Encoders.h"
#include "platform/AtomicFile.h"
#include "render/Avatar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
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

namespace tilvane::cli {
namespace {

// Encodes and writes a batch's avatars on the other cores while the main
// thread renders the next ones: encoding is most of an avatar's cost.
class AvatarWriters {
public:
    explicit AvatarWriters(int threads)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~AvatarWriters()
    {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        for (std::thread &thread : threads_)
            thread.join();
    }
    AvatarWriters(const AvatarWriters &) = delete;
    AvatarWriters &operator=(const AvatarWriters &) = delete;

    int threads() const { return int(threads_.size()); }

    // The failure's reason once written (empty when it was).
    std::future<QString> write(QImage image, ExportSettings settings, QString path)
    {
        std::packaged_task<QString()> job([image = std::move(image), settings, path = std::move(path)] {
            return describe(writeFileAtomicallyUnsynced(path, encodeAvatar(image, settings.format, settings.round)),
                            isChineseLocale());
        });
        std::future<QString> done = job.get_future();
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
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
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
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
    QStringList known;
    for (std::size_t i = 0; i < names::kTextSlots.size(); ++i)
        known << QStringLiteral("text%1").arg(i + 1);
    for (std::size_t i = 0; i < names::kTextSlots.size(); ++i)
        known << QStringLiteral("colour%1").arg(i + 1);
    known << QStringLiteral("background") << QStringLiteral("picture") << QStringLiteral("name");
    return known;
}

} // namespace

QString safeFileName(const QString &name)
{
    QString safe;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            safe += QLatin1Char('_');
        else
            safe += c;
    }
    safe = safe.trimmed();
    while (safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    while (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' ')))
        safe.chop(1);
    safe.truncate(100);
    return safe.isEmpty() ? QStringLiteral("avatar") : safe;
}

int renderBatch(const render::Composition &base, const QString &firstText, ExportSettings settings, const QString &csvPath,
                const QString &outDirName, const QString &formatName)
{
    const auto format = formatNamed(formatName);
    if (!format)
        throw UsageError{text("--format 只能是 png、jpg、webp 或 bmp", "--format takes png, jpg, webp or bmp")};
    settings.format = *format;

    QFile csv(csvPath);
    if (!csv.open(QIODevice::ReadOnly))
        throw UsageError{text("无法读取 %1：%2", "cannot read %1: %2").arg(csvPath, csv.errorString())};
    QString content = QString::fromUtf8(csv.readAll());
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    const std::vector<QStringList> rows = parseCsv(content);
    if (rows.empty())
        throw UsageError{text("%1 没有首行", "%1 has no header row").arg(csvPath)};
    const QStringList known = knownColumns();
    std::map<QString, qsizetype> column;
    for (qsizetype i = 0; i < rows.front().size(); ++i) {
        const QString name = rows.front()[i].trimmed().toLower();
        if (!known.contains(name))
            throw UsageError{text("%1 的首行有未知的列“%2”", "%1: unknown column \"%2\" in the header").arg(csvPath, rows.front()[i])};
        column[name] = i;
    }

    QDir outDir(outDirName);
    if (!QDir().mkpath(outDir.absolutePath()) || !QFileInfo(outDir.absolutePath()).isWritable())
        throw UsageError{text("无法写入文件夹 %1", "cannot write to the folder %1").arg(QDir::toNativeSeparators(outDir.absolutePath()))};
    const QDir csvFolder = QFileInfo(csvPath).absoluteDir();

    const bool terminal = ::isatty(STDERR_FILENO);
    const std::size_t total = rows.size() - 1;
    QSet<QString> usedNames;
    std::size_t made = 0;
    QStringList failures;

    // Rows are reported in their order, whatever order the writers finish in.
    // Rendered avatars waiting for a writer are held to about 64 MB (four at
    // 2048), however many cores there are.
    struct Pending {
        std::size_t row;
        QString name;
        QString failure;
        std::future<QString> written;
    };
    const qint64 avatarBytes = qint64(settings.size) * settings.size * 4;
    const int byMemory = int(std::clamp<qint64>((qint64(64) << 20) / std::max<qint64>(1, avatarBytes), 1, 64));
    AvatarWriters writers(std::clamp(QThread::idealThreadCount(), 1, byMemory));
    const std::size_t mostWaiting = std::size_t(std::min(writers.threads() + 1, byMemory));
    std::deque<Pending> waiting;
    const auto firstIsDone = [&] {
        const std::future<QString> &written = waiting.front().written;
        return !written.valid() || written.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    const auto reportFirst = [&] {
        Pending &first = waiting.front();
        if (first.written.valid())
            first.failure = first.written.get();
        if (first.failure.isEmpty())
            ++made;
        else
            failures << text("第 %1 行（%2）：%3", "row %1 (%2): %3").arg(first.row + 1).arg(first.name, first.failure);
        if (terminal)
            std::fprintf(stderr, "\r%s", text("已处理 %1/%2", "%1/%2 done").arg(first.row).arg(total).toLocal8Bit().constData());
        waiting.pop_front();
    };
    const render::Shape shape = settings.round ? render::Shape::Round : render::Shape::Square;

    for (std::size_t r = 1; r < rows.size(); ++r) {
        const QStringList &row = rows[r];
        const auto cell = [&](const QString &name) -> std::optional<QString> {
            const auto it = column.find(name);
            if (it == column.end() || it->second >= row.size())
                return std::nullopt;
            return row[it->second];
        };
        render::Composition composition = base;
        QString failure;
        try {
            for (std::size_t i = 0; i < composition.texts.size(); ++i) {
                const QString n = QString::number(i + 1);
                if (auto v = cell(QStringLiteral("text") + n))
                    composition.texts[i].caption = *v;
                if (auto v = cell(QStringLiteral("colour") + n); v && !v->trimmed().isEmpty())
                    composition.texts[i].colour = colourOption(*v, QStringLiteral("colour") + n);
            }
            if (auto v = cell(QStringLiteral("background")); v && !v->trimmed().isEmpty())
                composition.background = colourOption(*v, QStringLiteral("background"));
            if (auto v = cell(QStringLiteral("picture")); v && !v->trimmed().isEmpty()) {
                const QString path = csvFolder.absoluteFilePath(v->trimmed());
                composition.pictureBytes = readPictureFile(path);
                composition.pictureName = path;
            }
        } catch (const UsageError &error) {
            failure = error.message;
        }
        QString wanted = cell(QStringLiteral("name")).value_or(QString()).trimmed();
        if (wanted.isEmpty())
            wanted = cell(QStringLiteral("text1")).value_or(firstText);
        const QString baseName = safeFileName(wanted);
        // Two rows never share a file: the later one gets a number.
        QString name = baseName;
        for (int n = 2; usedNames.contains(name.toLower()); ++n)
            name = QStringLiteral("%1-%2").arg(baseName).arg(n);
        usedNames.insert(name.toLower());
        const QString path = outDir.absoluteFilePath(name + QLatin1Char('.') + formatExtension(settings.format));
        QImage image;
        if (failure.isEmpty()) {
            decode::DecodeStatus status = decode::DecodeStatus::Ok;
            image = render::renderAvatar(composition, settings.size, shape, 0, &status);
            if (status != decode::DecodeStatus::Ok)
                failure = text("%1 不是可以显示的图片", "%1 is not a picture that can be shown").arg(composition.pictureName);
            else if (settings.round && !formatHasAlpha(settings.format))
                image = render::flattenOnto(image, render::backgroundColourOf(composition));
        }
        Pending pending{r, name, failure, {}};
        if (failure.isEmpty())
            pending.written = writers.write(std::move(image), settings, path);
        waiting.push_back(std::move(pending));
        while (!waiting.empty() && (waiting.size() > mostWaiting || firstIsDone()))
            reportFirst();
    }
    while (!waiting.empty())
        reportFirst();
    if (terminal)
        std::fputc('\n', stderr);
    std::fprintf(stderr, "%s\n",
                 text("生成 %1 个，失败 %2 个", "made %1, failed %2").arg(made).arg(failures.size()).toLocal8Bit().constData());
    for (const QString &line : failures)
        std::fprintf(stderr, "  %s\n", line.toLocal8Bit().constData());
    return failures.isEmpty() ? kDone : kWorkFailed;
}

} // namespace tilvane::cli
