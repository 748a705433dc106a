/*
 * Runs animated exports and animated copies on a worker thread while the window stays usable.
 * Either entry point builds encoder options from the export settings, takes a copy of the
 * document's composition and creates an AnimationJob as a child of the window; the job shows a
 * non-modal progress dialog, polls the shared frame counters on a timer, and when the thread
 * finishes hands the result to a callback that reports or fills the clipboard. A window has at
 * most one job, because both entry points first ask busy(), which finds a running job by its
 * object name.
 */
#include "handlers/AnimatedExport.h"

#include "app/MainWindow.h"
#include "controls/PictureBox.h"
#include "core/ControlNames.h"
#include "handlers/ExportHandlers.h"
#include "platform/Platform.h"
#include "render/AnimationFrames.h"
#include "render/Avatar.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <unistd.h>

namespace tilvane {
namespace {

// The object name runningJob searches for among the window's direct children, so every job is
// findable without the window keeping a pointer to it.
const char *const kJobName = "animationJob";

AnimatedFormat formatOf(AnimatedExport animation)
{
    switch (animation) {
    case AnimatedExport::Webp:
        return AnimatedFormat::Webp;
    case AnimatedExport::Apng:
        return AnimatedFormat::Apng;
    case AnimatedExport::Mp4:
        return AnimatedFormat::Mp4;
    case AnimatedExport::Gif:
    case AnimatedExport::None:
        break;
    }
    // Gif, None and any value outside the switch all give GIF.
    return AnimatedFormat::Gif;
}

// "GIF 动画", "MP4 视频": what the file is, in the window's words.
QString kindName(AnimatedFormat format)
{
    const QString name = QString::fromLatin1(animatedFormatInfo(format).name);
    return format == AnimatedFormat::Mp4 ? name + QStringLiteral(" 视频") : name + QStringLiteral(" 动画");
}

QString sizeText(qint64 bytes)
{
    return QLocale(QLocale::Chinese, QLocale::China).formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// One animation encoded off the GUI thread: the frames made from a copy of
// the composition taken when it starts, so edits meanwhile change nothing
// of it. A child of the window; the window going away cancels it and waits
// for the frame being made.
class AnimationJob : public QObject {
public:
    using Done = std::function<void(MainWindow &window, const EncodeResult &result)>;

    // The dialog starts with range 0..0, an indeterminate busy bar, and stays so until the worker
    // reports a frame total.
    AnimationJob(MainWindow &window, const render::Composition &composition, const AnimatedOptions &options,
                 const QString &path, const QString &title, Done done)
        : QObject(&window), window_(&window), done_(std::move(done)), shared_(std::make_shared<Shared>())
    {
        setObjectName(QString::fromLatin1(kJobName));
        progress_ = new QProgressDialog(&window);
        progress_->setObjectName(QStringLiteral("animationProgress"));
        progress_->setWindowTitle(title);
        progress_->setLabelText(QStringLiteral("正在读取图片……"));
        progress_->setCancelButtonText(QStringLiteral("取消"));
        progress_->setRange(0, 0);
        progress_->setMinimumDuration(0);
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        // The window keeps answering while it works: typing goes on where it was.
        progress_->setWindowModality(Qt::NonModal);
        progress_->setAttribute(Qt::WA_ShowWithoutActivating);
        connect(progress_, &QProgressDialog::canceled, this, [this] {
            shared_->cancel = true;
            progress_->setLabelText(QStringLiteral("正在取消……"));
            progress_->setCancelButton(nullptr);
        });
        progress_->show();

        tick_.setInterval(100);
        connect(&tick_, &QTimer::timeout, this, [this] { showProgress(); });
        tick_.start();

        // MP4 sides are rounded up to an even number: 255 gives 256, 256 stays 256; other formats
        // keep the side as asked.
        const int side = options.format == AnimatedFormat::Mp4 ? options.side + (options.side & 1) : options.side;
        const render::Shape shape = options.round ? render::Shape::Round : render::Shape::Square;
        // The thread lambda holds its own copies of the composition, options and path plus a share
        // of Shared, so later edits in the window do not reach the frames.
        thread_ = QThread::create([shared = shared_, composition, options, path, side, shape] {
            // Decoding the picture too is work for this thread, not the window's.
            render::AnimationFrames frames(composition, side, shape);
            AnimatedOptions played = options;
            // The loop count passed in is replaced by the one the decoded animation itself plays.
            played.loopCount = frames.loopCount();
            shared->result = encodeAnimation(frames, played, path, [&shared](int framesDone, int framesInAll) {
                shared->done = framesDone;
                shared->total = framesInAll;
                // Returning false once cancel is set asks the encoder to stop at the next frame.
                return !shared->cancel;
            });
        });
        // The thread emits finished from its own thread; the receiver is this object, so finish()
        // runs on the GUI thread.
        connect(thread_, &QThread::finished, this, [this] { finish(); });
        thread_->start();
    }

    // Setting cancel first lets the encoder stop at its next progress call, so the wait here is
    // for the frame in hand rather than the whole animation.
    ~AnimationJob() override
    {
        shared_->cancel = true;
        if (thread_) {
            thread_->wait();
            delete thread_;
        }
        // The QPointer is null when the window already deleted the dialog as its child, and
        // deleting null does nothing.
        delete progress_.data();
    }

    void raise()
    {
        if (progress_) {
            progress_->raise();
            progress_->activateWindow();
        }
    }

private:
    struct Shared {
        std::atomic<bool> cancel{false};
        std::atomic<int> done{0};
        std::atomic<int> total{0};
        EncodeResult result;
    };

    // Called every 100 ms by tick_; the atomics are read once so the label and the bar show the
    // same pair.
    void showProgress()
    {
        const int total = shared_->total, done = shared_->done;
        // After a cancel the bar is left alone so "正在取消……" stays on screen; with no total yet the
        // busy bar stays.
        if (!progress_ || total <= 0 || shared_->cancel)
            return;
        progress_->setRange(0, total);
        // Clamped so a count briefly above the total cannot push the bar past its end.
        progress_->setValue(std::min(done, total));
        progress_->setLabelText(QStringLiteral("已处理 %1 / %2 帧").arg(done).arg(total));
    }

    // The result and callback are taken out before deleteLater, which only deletes on a later turn
    // of the event loop; the callback then runs only when the window is still alive.
    void finish()
    {
        tick_.stop();
        delete progress_.data();
        thread_->wait();
        delete thread_;
        // Cleared so the destructor finds no thread left to wait for.
        thread_ = nullptr;
        const EncodeResult result = shared_->result;
        Done done = std::move(done_);
        QPointer<MainWindow> window = window_;
        deleteLater();
        if (window && done)
            done(*window, result);
    }

    QPointer<MainWindow> window_;
    Done done_;
    std::shared_ptr<Shared> shared_;
    QThread *thread_ = nullptr;
    // A child of the window too, which may go first when the window closes.
    QPointer<QProgressDialog> progress_;
    QTimer tick_;
};

AnimationJob *runningJob(MainWindow &window)
{
    return window.findChild<AnimationJob *>(QString::fromLatin1(kJobName), Qt::FindDirectChildrenOnly);
}

// Another encoding is going on: its progress window comes forward instead.
bool busy(MainWindow &window)
{
    AnimationJob *job = runningJob(window);
    if (!job)
        return false;
    window.platform().showNote(window.control<QWidget>(names::kCanvas), QStringLiteral("正在导出动画，请等它完成或取消"));
    job->raise();
    return true;
}

void note(MainWindow &window, const QString &text)
{
    window.platform().showNote(window.control<QWidget>(names::kCanvas), text);
}

} // namespace

// With the messenger preset, the size and shape come from messengerVideoOptions and the format is
// forced to MP4; otherwise the size is clamped into kMinAnimationSide..kMaxAnimationSide and the
// shape follows settings.round.
AnimatedOptions animatedOptionsFor(const ExportSettings &settings, const render::Composition &composition, int loopCount)
{
    AnimatedOptions options = settings.messengerPreset ? messengerVideoOptions() : AnimatedOptions();
    options.format = settings.messengerPreset ? AnimatedFormat::Mp4 : formatOf(settings.animation);
    if (!settings.messengerPreset) {
        options.side = std::clamp(settings.size, kMinAnimationSide, kMaxAnimationSide);
        options.round = settings.round;
    }
    options.background = render::backgroundColourOf(composition).rgb();
    options.loopCount = loopCount;
    // Lossless is kept only for WebP; any other format ignores the setting.
    options.lossless = settings.lossless && options.format == AnimatedFormat::Webp;
    return options;
}

bool animationBeingEncoded(MainWindow &window) { return runningJob(window) != nullptr; }

void exportAnimation(MainWindow &window, const ExportSettings &settings)
{
    if (busy(window))
        return;
    Platform &platform = window.platform();
    const render::Composition composition = window.document().composition();
    // Loop count 0 here; the worker replaces it with the animation's own.
    const AnimatedOptions options = animatedOptionsFor(settings, composition, 0);
    const AnimatedFormatInfo &info = animatedFormatInfo(options.format);
    const QString extension = QString::fromLatin1(info.extension);
    const QString folder = platform.desktopFolder();
    const QString name = QStringLiteral("头像.%1").arg(extension);
    const QString filter = QStringLiteral("%1 (*.%2)").arg(kindName(options.format), extension);
    const auto chosen = platform.saveFileName(&window, folder.isEmpty() ? name : QDir(folder).filePath(name), filter);
    if (!chosen)
        return;
    QString path = *chosen;
    // The format's ending is added only when the chosen name has none: "头像" becomes "头像.gif",
    // while "头像.png" is kept as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + extension;

    // Started on the GUI thread's next turn would let a second request in
    // between; the job is the window's child from here on.
    new AnimationJob(window, composition, options, path, QStringLiteral("导出%1").arg(kindName(options.format)),
                     [path, options](MainWindow &w, const EncodeResult &result) {
                         if (result.outcome == EncodeOutcome::Cancelled) {
                             note(w, QStringLiteral("已取消导出，没有写入文件"));
                             return;
                         }
                         if (!result.ok()) {
                             w.platform().messageBox(&w, QStringLiteral("导出失败"),
                                                     QStringLiteral("头像没有导出：\n%1\n\n原因：%2")
                                                         .arg(QDir::toNativeSeparators(path), result.reason(true)),
                                                     MessageIcon::Error);
                             return;
                         }
                         QString text = QStringLiteral("已导出%1：%2（%3 帧，%4）")
                                            .arg(kindName(options.format), QDir::toNativeSeparators(path))
                                            .arg(result.frames)
                                            .arg(sizeText(result.bytes));
                         if (result.trimmed)
                             text += QStringLiteral("；只取了前 %1 秒").arg((result.durationMs + 999) / 1000);
                         note(w, text);
                     });
}

// Copies go as GIF to a fixed file in a per-user temporary folder, so each copy overwrites the
// previous file.
void copyAnimatedAvatar(MainWindow &window)
{
    if (busy(window))
        return;
    auto *canvas = window.control<PictureBox>(names::kCanvas);
    // While a picture is loading, the copy runs again once it shows, passing through busy() and
    // the animated check anew.
    if (canvas && canvas->isLoading()) {
        // The picture on its way is the one copied, once it shows.
        QPointer<MainWindow> owner(&window);
        canvas->whenLoaded([owner] {
            if (owner)
                copyAnimatedAvatar(*owner);
        });
        return;
    }
    // A still picture or no canvas copies nothing here.
    if (!canvas || !canvas->isAnimated())
        return;
    ExportSettings settings = copySettings();
    // Only the size and shape of copySettings are used; the format and preset are overridden so
    // the clipboard always gets a GIF.
    settings.animation = AnimatedExport::Gif;
    settings.messengerPreset = false;
    const render::Composition composition = window.document().composition();
    const AnimatedOptions options = animatedOptionsFor(settings, composition, 0);
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                               .filePath(QStringLiteral("tilvane-%1").arg(::getuid()));
    const QString path = QDir(folder).filePath(QStringLiteral("头像.gif"));
    if (!QDir().mkpath(folder)) {
        note(window, QStringLiteral("无法复制动画头像：无法建立临时文件夹 %1").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    new AnimationJob(window, composition, options, path, QStringLiteral("复制动画头像"),
                     [path](MainWindow &w, const EncodeResult &result) {
                         // A cancelled copy says nothing and leaves the clipboard as it was.
                         if (result.outcome == EncodeOutcome::Cancelled)
                             return;
                         if (!result.ok()) {
                             note(w, QStringLiteral("无法复制动画头像：%1").arg(result.reason(true)));
                             return;
                         }
                         // Only the file's URL goes on the clipboard, so pasting depends on the
                         // file still being in the temporary folder.
                         auto *data = new QMimeData;
                         data->setUrls({QUrl::fromLocalFile(path)});
                         w.platform().setClipboardData(data);
                         note(w, QStringLiteral("已复制动画头像（GIF，%1 帧）").arg(result.frames));
                     });
}

} // namespace tilvane
