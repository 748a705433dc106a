// Framing on a face as a person asks for it, on the 6000 × 4000 photo with
// the portrait composed into it:
//
// - in the real window: from Ctrl+F (the key event, through the window's
//   shortcut) to the canvas painting the picture framed on the face, and the
//   GUI thread's longest event meanwhile (the search runs on the pool). Each
//   process opens the photo, times one Ctrl+F at once (the face module still
//   opening on the pool: information), then, the module open, nine more, each
//   after Ctrl+0 back to the fit placement; the figure is the median over
//   processes of each process's median;
// - on the command line: `tilvane render --batch` of 100 rows of the photo at
//   256 PNG with the column frame set to face, against the same rows without
//   it, alternated run by run; the ratio is the median of the paired ratios.
//   Also the same rows framed as the face frames them but by options
//   (--fill --zoom --centre): the render zoomed on the face, no search.
//
// bench_face_window [--runs N] [--batch-runs M] [--rows R] --tilvane PATH PHOTO
// bench_face_window --window PHOTO      one process's requests in the window

#include "BenchSupport.h"
#include "ProgramWindow.h"

#include "controls/PictureBox.h"
#include "core/Binary.h"
#include "decode/Faces.h"
#include "handlers/FaceActions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRequests = 9;
int batchRows = 100;

// Times every event the GUI thread handles (the outermost only) and keeps
// the longest while recording.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        // Read first: the event may delete its receiver.
        const char *receiverClass = receiver->metaObject()->className();
        const int type = int(event->type());
        const double start = bench::nowMs();
        const double cpuStart = threadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        const double spent = bench::nowMs() - start;
        if (recording_)
            longestCpu_ = std::max(longestCpu_, threadCpuMs() - cpuStart);
        if (recording_ && spent > longest_) {
            longest_ = spent;
            longestWhat_ = std::string(receiverClass) + " event " + std::to_string(type) + ", CPU "
                + std::to_string(threadCpuMs() - cpuStart) + " ms";
        }
        return handled;
    }
    void record()
    {
        longest_ = 0;
        longestCpu_ = 0;
        longestWhat_.clear();
        recording_ = true;
    }
    double longest() const { return longest_; }
    // The most CPU time one event took (the wall time above holds the
    // moments other processes had the core).
    double longestCpu() const { return longestCpu_; }
    const std::string &longestWhat() const { return longestWhat_; }

    static double threadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    }

private:
    int depth_ = 0;
    bool recording_ = false;
    double longest_ = 0;
    double longestCpu_ = 0;
    std::string longestWhat_;
};

struct Request {
    bool ok = false;
    double shownMs = 0;   // Ctrl+F to the framed picture painted
    double longestMs = 0; // the GUI thread's longest event until then
    double longestCpuMs = 0;
    double sharpMs = 0;   // to the sharper decode shown, nothing pending
};

Request frameOnFace(TimedApplication &app, bench::ProgramWindow &program)
{
    tilvane::PictureBox *canvas = program.canvas();
    Request r;
    bench::PaintCounter painted(canvas, [canvas] { return canvas->framing().start == tilvane::decode::FramingStart::Fill; });
    app.record();
    const double start = bench::nowMs();
    QTest::keyClick(program.window.get(), Qt::Key_F, Qt::ControlModifier);
    if (!bench::processUntil([&] { return painted.count() > 0; }, 30000))
        return r;
    r.shownMs = bench::nowMs() - start;
    r.longestMs = app.longest();
    r.longestCpuMs = app.longestCpu();
    if (std::getenv("BENCH_VERBOSE"))
        std::fprintf(stderr, "shown %.2f ms, longest %.2f ms: %s\n", r.shownMs, r.longestMs, app.longestWhat().c_str());
    if (!bench::processUntil([&] { return !tilvane::faceSearchPending(*program.window) && !canvas->sharperPending(); },
                             30000))
        return r;
    r.sharpMs = bench::nowMs() - start;
    // Framed on a face: filled and zoomed in.
    r.ok = canvas->framing().zoom > 1.5;
    return r;
}

int inWindow(int argc, char **argv, const QString &path)
{
    TimedApplication app(argc, argv);
    tilvane::setUpApplication();
    bench::ProgramWindow program;
    if (!program.open()) {
        std::fprintf(stderr, "the window did not open\n");
        return 1;
    }
    program.window->activateWindow();
    if (!bench::processUntil([&] { return program.window->isActiveWindow(); }, 5000)) {
        std::fprintf(stderr, "the window did not become active\n");
        return 1;
    }
    tilvane::PictureBox *canvas = program.canvas();
    program.choosePicture(path);
    if (!bench::processUntil([&] { return canvas->hasPicture(); }, 30000)) {
        std::fprintf(stderr, "the canvas showed no picture\n");
        return 1;
    }
    // At once, while the module opens on the pool.
    const Request first = frameOnFace(app, program);
    if (!first.ok) {
        std::fprintf(stderr, "the first Ctrl+F did not frame the face\n");
        return 1;
    }
    std::vector<double> shown, longest, longestCpu, sharp;
    for (int i = 0; i < kRequests; ++i) {
        QTest::keyClick(program.window.get(), Qt::Key_0, Qt::ControlModifier);
        bench::processUntil([&] { return !canvas->sharperPending(); }, 30000);
        bench::processFor(100);
        const Request r = frameOnFace(app, program);
        if (!r.ok) {
            std::fprintf(stderr, "Ctrl+F did not frame the face\n");
            return 1;
        }
        shown.push_back(r.shownMs);
        longest.push_back(r.longestMs);
        longestCpu.push_back(r.longestCpuMs);
        sharp.push_back(r.sharpMs);
    }
    std::printf("first_ms %.3f\nfirst_longest_ms %.3f\nshown_ms %.3f\nlongest_ms %.3f\nlongest_max_ms %.3f\n"
                "longest_cpu_max_ms %.3f\nsharp_ms %.3f\n",
                first.shownMs, first.longestMs, bench::median(shown), bench::median(longest),
                *std::max_element(longest.begin(), longest.end()),
                std::max(first.longestCpuMs, *std::max_element(longestCpu.begin(), longestCpu.end())), bench::median(sharp));
    return 0;
}

bool writeRows(const QString &path, const QString &photo, bool face, int rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(face ? "text1,picture,name,frame\n" : "text1,picture,name\n");
    for (int i = 1; i <= rows; ++i)
        file.write(QStringLiteral("张三,%1,p%2%3\n").arg(photo).arg(i).arg(face ? QStringLiteral(",face") : QString()).toUtf8());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    int batchRuns = 3;
    std::string mode, photo, tilvane;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--batch-runs" && i + 1 < argc)
            batchRuns = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--rows" && i + 1 < argc)
            batchRows = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--tilvane" && i + 1 < argc)
            tilvane = argv[++i];
        else if (arg == "--window")
            mode = arg;
        else
            photo = arg;
    }
    if (photo.empty() || (mode.empty() && tilvane.empty())) {
        std::fprintf(stderr, "usage: %s [--runs N] [--batch-runs M] [--rows R] --tilvane PATH PHOTO\n", argv[0]);
        return 2;
    }
    // The module this build made; the program finds its own beside itself.
#ifdef TILVANE_FACES_MODULE
    if (qEnvironmentVariableIsEmpty("TILVANE_FACES_MODULE"))
        qputenv("TILVANE_FACES_MODULE", TILVANE_FACES_MODULE);
#endif
    const QString path = QFileInfo(QString::fromStdString(photo)).absoluteFilePath();
    if (mode == "--window")
        return inWindow(argc, argv, path);

    const std::string self = bench::selfPath();
    bench::ChildOptions capture;
    capture.captureStdout = true;
    std::vector<double> first, shown, longest, longestMax, longestCpuMax, sharp;
    for (int r = -1; r < runs; ++r) {
        // Run -1 only warms the page cache and the font cache.
        const bench::ChildRun child = bench::runChild({self, "--window", path.toStdString()}, capture);
        const auto value = [&](const char *key) { return bench::findValue(child.output, key); };
        if (!child.ok || !value("shown_ms")) {
            std::fprintf(stderr, "framing on the face in the window failed (exit code %d)\n", child.exitCode);
            return 1;
        }
        std::printf("Ctrl+F to the face shown %7.2f ms (GUI thread's longest event %5.2f ms, most %5.2f, most CPU %5.2f; "
                    "sharp at %7.2f ms)  first of the process %7.2f ms (longest %5.2f ms)%s\n",
                    *value("shown_ms"), *value("longest_ms"), *value("longest_max_ms"), *value("longest_cpu_max_ms"),
                    *value("sharp_ms"), *value("first_ms"), *value("first_longest_ms"), r < 0 ? " (warm-up)" : "");
        if (r < 0)
            continue;
        first.push_back(*value("first_ms"));
        shown.push_back(*value("shown_ms"));
        longest.push_back(*value("longest_ms"));
        longestMax.push_back(*value("longest_max_ms"));
        longestCpuMax.push_back(*value("longest_cpu_max_ms"));
        sharp.push_back(*value("sharp_ms"));
    }
    bench::result("facewin.shown_ms", bench::median(shown));
    bench::result("facewin.longest_ms", bench::median(longest));
    bench::result("facewin.longest_max_ms", bench::median(longestMax));
    bench::result("facewin.longest_cpu_max_ms", bench::median(longestCpuMax));
    bench::result("facewin.sharp_ms", bench::median(sharp));
    bench::result("facewin.first_ms", bench::median(first));

    if (batchRuns == 0)
        return 0;
    QTemporaryDir dir;
    const QString plainCsv = dir.filePath(QStringLiteral("plain.csv"));
    const QString faceCsv = dir.filePath(QStringLiteral("face.csv"));
    // The warm-up's rows: enough to bring the photo, the fonts and the face
    // module into the page cache, a tenth of the time of the measured ones.
    const int warmRows = std::min(batchRows, 10);
    const QString plainWarmCsv = dir.filePath(QStringLiteral("plain-warm.csv"));
    const QString faceWarmCsv = dir.filePath(QStringLiteral("face-warm.csv"));
    if (!dir.isValid() || !writeRows(plainCsv, path, false, batchRows) || !writeRows(faceCsv, path, true, batchRows)
        || !writeRows(plainWarmCsv, path, false, warmRows) || !writeRows(faceWarmCsv, path, true, warmRows)) {
        std::fprintf(stderr, "the batch files could not be written\n");
        return 1;
    }
    // The framing the face gives, for the same rows framed by options: what
    // the render costs zoomed on the face, without the search.
    QString framingOptions[3];
    {
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        QSize picture;
        const QImage search = tilvane::decode::faceSearchImage(tilvane::bytesOf(bytes), tilvane::decode::Framing{}, &picture);
        const std::vector<QRectF> faces = tilvane::decode::findFaces(search);
        if (faces.empty()) {
            std::fprintf(stderr, "no face in %s\n", qPrintable(path));
            return 1;
        }
        const tilvane::decode::Framing framed = tilvane::decode::framingOnFace(
            picture, tilvane::decode::Framing{}, tilvane::decode::faceFractions(faces.front(), search.size()));
        framingOptions[0] = QStringLiteral("--fill");
        framingOptions[1] = QString::number(framed.zoom, 'g', 17);
        framingOptions[2] = QStringLiteral("%1,%2").arg(framed.centreX, 0, 'g', 17).arg(framed.centreY, 0, 'g', 17);
    }
    bench::ChildOptions patient;
    patient.timeoutMs = 600000;
    const auto batch = [&](const QString &csv, const QString &out, bool zoomed = false) {
        QDir(out).removeRecursively();
        std::vector<std::string> args{tilvane, "render", "--batch", csv.toStdString(), "--out-dir", out.toStdString(),
                                      "--size", "256", "--format", "png"};
        if (zoomed)
            args.insert(args.end(), {framingOptions[0].toStdString(), "--zoom", framingOptions[1].toStdString(),
                                     "--centre", framingOptions[2].toStdString()});
        return bench::runChild(args, patient);
    };
    std::vector<double> plainMs, faceMs, zoomedMs, ratio, zoomedRatio;
    for (int r = -1; r < batchRuns; ++r) {
        const bool warm = r < 0;
        const int rows = warm ? warmRows : batchRows;
        const bench::ChildRun plain = batch(warm ? plainWarmCsv : plainCsv, dir.filePath(QStringLiteral("plain")));
        const bench::ChildRun face = batch(warm ? faceWarmCsv : faceCsv, dir.filePath(QStringLiteral("face")));
        const int made = int(QDir(dir.filePath(QStringLiteral("face"))).entryList(QDir::Files).size());
        const bench::ChildRun zoomed = batch(warm ? plainWarmCsv : plainCsv, dir.filePath(QStringLiteral("zoomed")), true);
        if (!plain.ok || !face.ok || !zoomed.ok || made != rows) {
            std::fprintf(stderr, "a batch failed (exit codes %d, %d and %d, %d avatars framed)\n", plain.exitCode,
                         face.exitCode, zoomed.exitCode, made);
            return 1;
        }
        std::printf("batch of %d at 256 PNG: %8.1f ms without faces, %8.1f ms with --frame face per row (%.2f x), "
                    "%8.1f ms framed alike by options (%.2f x)%s\n",
                    rows, plain.wallMs, face.wallMs, face.wallMs / plain.wallMs, zoomed.wallMs,
                    zoomed.wallMs / plain.wallMs, r < 0 ? " (warm-up)" : "");
        if (r < 0)
            continue;
        plainMs.push_back(plain.wallMs);
        faceMs.push_back(face.wallMs);
        zoomedMs.push_back(zoomed.wallMs);
        ratio.push_back(face.wallMs / plain.wallMs);
        zoomedRatio.push_back(zoomed.wallMs / plain.wallMs);
    }
    bench::result("facewin.batch_plain_ms", bench::median(plainMs));
    bench::result("facewin.batch_face_ms", bench::median(faceMs));
    bench::result("facewin.batch_face_over_plain", bench::median(ratio));
    bench::result("facewin.batch_zoomed_ms", bench::median(zoomedMs));
    bench::result("facewin.batch_zoomed_over_plain", bench::median(zoomedRatio));
    return 0;
}
