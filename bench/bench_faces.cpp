// Framing on a face: the time from a request (the picture's bytes in hand)
// to the framing computed, on the 6000 × 4000 photo with the portrait
// composed into it: the search copy decoded and turned, the faces found, the
// framing on the largest. The first request of a fresh process also opens
// the face module and reads the cascades, so it is timed apart; the figure
// with the target is the median of the later requests (each process's own
// median, then the median over processes).
//
// With --portrait, also the detector's hit rate on pictures composed here:
// the portrait at six face sizes (5 to 40 % of the short side) and five
// places on crops of the photo and on a plain gradient, each written as a
// JPEG and searched as the program searches; a hit is a largest face whose
// centre is within 30 % of the face's width of where the face is. Pictures
// without a face count the faces found in them as false.
//
// bench_faces [--runs N] [--portrait PNG] [--module SO] PHOTO   N fresh processes
// bench_faces --once [--module SO] PHOTO                        one process's requests

#include "BenchSupport.h"

#include "decode/Faces.h"
#include "decode/Framing.h"
#include "decode/Picture.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tilvane;
using namespace tilvane::decode;

constexpr int kRequests = 9;

struct Request {
    double totalMs = 0;
    double decodeMs = 0;
    double searchMs = 0;
    double cpuMs = 0; // every thread's, OpenCV's workers included
    double decodeCpuMs = 0;
    std::vector<QRectF> faces; // fractions of the picture as shown
    Framing framed;
};

Request request(Bytes bytes, const Framing &current)
{
    Request r;
    const double cpuStart = bench::cpuMs();
    const double start = bench::nowMs();
    QSize picture;
    const QImage search = faceSearchImage(bytes, current, &picture);
    const double decoded = bench::nowMs();
    r.decodeCpuMs = bench::cpuMs() - cpuStart;
    const std::vector<QRectF> faces = findFaces(search);
    const double searched = bench::nowMs();
    r.framed = framingOnFace(picture, current, faces.empty() ? QRectF() : faceFractions(faces[0], search.size()));
    r.totalMs = bench::nowMs() - start;
    r.cpuMs = bench::cpuMs() - cpuStart;
    r.decodeMs = decoded - start;
    r.searchMs = searched - decoded;
    for (const QRectF &face : faces)
        r.faces.push_back(faceFractions(face, search.size()));
    return r;
}

int once(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s cannot be read\n", qPrintable(path));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    const Framing current;

    const double start = bench::nowMs();
    QString why;
    if (!faceFindingAvailable(&why)) {
        std::fprintf(stderr, "face finding is not available: %s\n", qPrintable(why));
        return 1;
    }
    const double loadMs = bench::nowMs() - start;
    const Request first = request(bytesOf(bytes), current);
    const double firstMs = bench::nowMs() - start;
    if (first.faces.empty()) {
        std::fprintf(stderr, "no face was found in %s\n", qPrintable(path));
        return 1;
    }
    std::vector<double> total, decode, search, cpu, decodeCpu;
    for (int i = 0; i < kRequests; ++i) {
        const Request r = request(bytesOf(bytes), current);
        if (r.faces != first.faces || !(r.framed == first.framed)) {
            std::fprintf(stderr, "a later request found something else\n");
            return 1;
        }
        total.push_back(r.totalMs);
        decode.push_back(r.decodeMs);
        search.push_back(r.searchMs);
        cpu.push_back(r.cpuMs);
        decodeCpu.push_back(r.decodeCpuMs);
    }
    const QRectF face = first.faces[0];
    std::printf("first_ms %.3f\nload_ms %.3f\nfirst_search_ms %.3f\nrequest_ms %.3f\ndecode_ms %.3f\nsearch_ms %.3f\n"
                "cpu_ms %.3f\ndecode_cpu_ms %.3f\nfaces %zu\nface %.4f %.4f %.4f\nzoom %.3f\n",
                firstMs, loadMs, first.searchMs, bench::median(total), bench::median(decode), bench::median(search),
                bench::median(cpu), bench::median(decodeCpu),
                first.faces.size(), face.center().x(), face.center().y(), face.width(), first.framed.zoom);
    return 0;
}

QByteArray jpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

struct HitRate {
    int pictures = 0;
    int hits = 0;
    int falseFaces = 0;
    int emptyPictures = 0;
    int emptyFalse = 0;
};

// The portrait's face, from its README: centre (225, 125) of 512, 100 wide.
QRectF knownFace(const QRect &at)
{
    const double k = at.width() / 512.0;
    return QRectF(at.x() + 175 * k, at.y() + 75 * k, 100 * k, 100 * k);
}

bool verbose = false;

void countFaces(HitRate &rate, const QImage &picture, const QList<QRect> &portraits, const char *what)
{
    const QByteArray bytes = jpeg(picture);
    const QImage search = faceSearchImage(bytesOf(bytes), Framing{});
    const std::vector<QRectF> found = findFaces(search);
    if (portraits.isEmpty()) {
        ++rate.emptyPictures;
        rate.emptyFalse += int(found.size());
        if (verbose)
            std::printf("%-10s no face: %zu found\n", what, found.size());
        return;
    }
    ++rate.pictures;
    const QRectF known = knownFace(portraits.first());
    const double k = double(search.width()) / picture.width();
    const auto onFace = [&](const QRectF &box) {
        const QPointF d = box.center() / k - known.center();
        return std::abs(d.x()) <= 0.3 * known.width() && std::abs(d.y()) <= 0.3 * known.width();
    };
    const bool hit = !found.empty() && onFace(found[0]);
    rate.hits += hit ? 1 : 0;
    if (verbose) {
        std::printf("%-10s face %5.1f %% at %4d,%4d: %s", what, 100 * known.width() / picture.height(), portraits.first().x(),
                    portraits.first().y(), hit ? "hit" : "MISS");
        for (const QRectF &box : found)
            std::printf("  [%.0f,%.0f %.0f]%s", box.center().x() / k, box.center().y() / k, box.width() / k,
                        onFace(box) ? "" : " other");
        std::printf("\n");
    }
    for (const QRectF &box : found)
        if (!onFace(box))
            ++rate.falseFaces;
}

HitRate hitRate(const QString &photoPath, const QString &portraitPath)
{
    HitRate rate;
    QImage portrait = QImage(portraitPath).convertToFormat(QImage::Format_RGB32);
    portrait.setColorSpace(QColorSpace());
    QFile file(photoPath);
    if (portrait.isNull() || !file.open(QIODevice::ReadOnly))
        return rate;
    // Backgrounds: three crops of the photo's left part, away from the
    // portrait composed into it (grain and soft shapes, which the cascade
    // must reject), and a plain gradient.
    const QImage photo = decodePicture(bytesOf(file.readAll()), QSize(3000, 3000)).still;
    const QSize size(1200, 800);
    std::vector<QImage> backgrounds;
    for (const QPoint at : {QPoint(0, 0), QPoint(150, 600), QPoint(300, 1200)})
        backgrounds.push_back(photo.copy(QRect(at * photo.width() / 3000, size)).convertToFormat(QImage::Format_RGB32));
    QImage gradient(size, QImage::Format_RGB32);
    {
        QPainter painter(&gradient);
        QLinearGradient fill(0, 0, size.width(), size.height());
        fill.setColorAt(0, QColor(200, 205, 215));
        fill.setColorAt(1, QColor(90, 100, 120));
        painter.fillRect(gradient.rect(), fill);
    }
    backgrounds.push_back(gradient);

    const char *names[] = {"photo 1", "photo 2", "photo 3", "gradient"};
    for (std::size_t b = 0; b < backgrounds.size(); ++b) {
        const QImage &background = backgrounds[b];
        countFaces(rate, background, {}, names[b]);
        for (const double share : {0.05, 0.07, 0.10, 0.15, 0.25, 0.40}) {
            const int side = int(std::lround(share * size.height() * 512 / 100));
            // Corners, middle; the portrait may reach past the picture's
            // edges as long as its face stays inside.
            const QList<QPoint> places = {{0, 0}, {size.width() - side, 0}, {(size.width() - side) / 2, (size.height() - side) / 2},
                                          {0, size.height() - side * 2 / 3}, {size.width() - side, size.height() - side * 2 / 3}};
            for (const QPoint &at : places) {
                const QRect place(at, QSize(side, side));
                if (!QRectF(background.rect()).contains(knownFace(place)))
                    continue;
                QImage picture = background;
                QPainter painter(&picture);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(place, portrait);
                painter.end();
                countFaces(rate, picture, {place}, names[b]);
            }
        }
    }
    return rate;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 7;
    bool single = false;
    std::string photo, portrait;
#ifdef TILVANE_FACES_MODULE
    std::string module = TILVANE_FACES_MODULE;
#else
    std::string module;
#endif
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--once")
            single = true;
        else if (arg == "--portrait" && i + 1 < argc)
            portrait = argv[++i];
        else if (arg == "--verbose")
            verbose = true;
        else if (arg == "--module" && i + 1 < argc)
            module = argv[++i];
        else
            photo = arg;
    }
    if (photo.empty()) {
        std::fprintf(stderr, "usage: %s [--runs N] [--portrait PNG] [--module SO] PHOTO\n", argv[0]);
        return 2;
    }
    // The module this build made; the program finds its own beside itself.
    if (!module.empty() && qEnvironmentVariableIsEmpty("TILVANE_FACES_MODULE"))
        qputenv("TILVANE_FACES_MODULE", QByteArray::fromStdString(module));
    QCoreApplication app(argc, argv);
    const QString path = QFileInfo(QString::fromStdString(photo)).absoluteFilePath();
    if (single)
        return once(path);

    const std::string self = bench::selfPath();
    bench::ChildOptions capture;
    capture.captureStdout = true;
    std::vector<double> first, load, firstSearch, requestMs, decodeMs, searchMs, cpuMs, decodeCpuMs;
    for (int r = -1; r < runs; ++r) {
        // Run -1 only warms the page cache.
        const bench::ChildRun child = bench::runChild({self, "--once", path.toStdString()}, capture);
        const auto value = [&](const char *key) { return bench::findValue(child.output, key); };
        if (!child.ok || !value("request_ms")) {
            std::fprintf(stderr, "the requests failed (exit code %d)\n", child.exitCode);
            return 1;
        }
        std::printf("first %7.2f ms (module %6.2f ms, search with the cascades' reading %6.2f ms)  later: %7.2f ms "
                    "(decode %6.2f, search %6.2f; CPU %6.2f ms, decoding %6.2f)  %g face(s), zoom %.2f%s\n",
                    *value("first_ms"), *value("load_ms"), *value("first_search_ms"), *value("request_ms"),
                    *value("decode_ms"), *value("search_ms"), value("cpu_ms").value_or(0), value("decode_cpu_ms").value_or(0), value("faces").value_or(0), value("zoom").value_or(0),
                    r < 0 ? " (warm-up)" : "");
        if (r < 0)
            continue;
        first.push_back(*value("first_ms"));
        load.push_back(*value("load_ms"));
        firstSearch.push_back(*value("first_search_ms"));
        requestMs.push_back(*value("request_ms"));
        decodeMs.push_back(*value("decode_ms"));
        searchMs.push_back(*value("search_ms"));
        cpuMs.push_back(value("cpu_ms").value_or(0));
        decodeCpuMs.push_back(value("decode_cpu_ms").value_or(0));
    }
    bench::result("faces.request_ms", bench::median(requestMs));
    bench::result("faces.decode_ms", bench::median(decodeMs));
    bench::result("faces.search_ms", bench::median(searchMs));
    bench::result("faces.cpu_ms", bench::median(cpuMs));
    bench::result("faces.decode_cpu_ms", bench::median(decodeCpuMs));
    bench::result("faces.first_ms", bench::median(first));
    bench::result("faces.module_ms", bench::median(load));
    bench::result("faces.first_search_ms", bench::median(firstSearch));

    if (!portrait.empty()) {
        QString why;
        if (!faceFindingAvailable(&why)) {
            std::fprintf(stderr, "face finding is not available: %s\n", qPrintable(why));
            return 1;
        }
        const HitRate rate = hitRate(path, QString::fromStdString(portrait));
        if (rate.pictures == 0) {
            std::fprintf(stderr, "the pictures for the hit rate could not be made\n");
            return 1;
        }
        std::printf("hit rate: %d of %d faces; %d other faces found beside them; %d in %d pictures without a face\n",
                    rate.hits, rate.pictures, rate.falseFaces, rate.emptyFalse, rate.emptyPictures);
        bench::result("faces.hit_rate_pct", 100.0 * rate.hits / rate.pictures);
        bench::result("faces.false_faces", rate.falseFaces + rate.emptyFalse);
    }
    return 0;
}
