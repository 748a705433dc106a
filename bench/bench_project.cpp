// Project files with the large photo framed, at the document level (no
// window): opening a project (openProject, then the picture decoded for the
// canvas at 102, as the canvas does first) against loading the photo alone
// (its file read, then the same decode); saving it (saveProject: thumbnail
// rendered at 256 and encoded, the archive made, written beside and renamed,
// flushed to the disk) against writing the photo's bytes and the thumbnail
// (the same render and encode, one file written the same way). Run by run,
// alternating, the ratio of each pair. Also: a save without the thumbnail,
// flushed and not (what recovery may write), and a ZIP bomb refused, in a
// process of its own for its memory.
//
// bench_project [--runs N] PHOTO FOLDER   the pairs N times, then the bomb
// bench_project --bomb FILE               one refusal: time and peak memory

#include "BenchSupport.h"

#include "app/Startup.h"
#include "core/Binary.h"
#include "decode/Picture.h"
#include "document/AtomicWrite.h"
#include "document/DefaultComposition.h"
#include "document/ProjectFile.h"
#include "encode/Encoders.h"
#include "FixtureWriters.h"
#include "render/Avatar.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tilvane;

namespace {

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool decodeForCanvas(const QByteArray &bytes)
{
    return !decode::decodePicture(bytesOf(bytes), QSize(102, 102)).isNull();
}

render::Composition framedComposition(const QByteArray &photo, const QString &name)
{
    render::Composition c = document::defaultComposition();
    c.pictureBytes = photo;
    c.pictureName = name;
    const decode::DecodedPicture shown = decode::decodePicture(bytesOf(photo), QSize(102, 102));
    decode::Framing framing;
    framing.start = decode::FramingStart::Fill;
    framing.zoom = 1.6;
    framing.centreX = 0.4;
    framing.centreY = 0.45;
    framing.rotation = 90;
    c.framing = decode::limitFraming(shown.storedSize, framing);
    c.texts[0].caption = QStringLiteral("张三");
    c.texts[0].outline = true;
    c.texts[1].caption = QStringLiteral("产品部");
    c.texts[1].effect = render::TextEffect::Shadow;
    return c;
}

// A project whose composition.json declares 200 bytes and inflates to 2 GB.
QByteArray bombProject()
{
    const QByteArray json = document::compositionJson(document::defaultComposition(), QString());
    return fixtures::zipFile({fixtures::storedEntry("mimetype", "application/x-tilvane"),
                              fixtures::ZipEntry{"composition.json", fixtures::deflatedZeros((std::int64_t(1) << 31) / 258), 8,
                                                 std::uint32_t(json.size()), fixtures::crc32Of(json)}});
}

int refuseBomb(const QString &path)
{
    // libzip opened and a small project read first, so neither counts.
    const long before = bench::peakRssKb();
    const double start = bench::nowMs();
    const document::OpenedProject opened = document::openProject(path);
    const double ms = bench::nowMs() - start;
    if (opened.ok())
        return 1;
    std::printf("refuse_ms %.3f\nextra_kb %ld\nmessage %s\n", ms, bench::peakRssKb() - before,
                qPrintable(document::describe(opened.problem, false)));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 7;
    std::string bomb;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--bomb" && i + 1 < argc)
            bomb = argv[++i];
        else
            files << QString::fromLocal8Bit(argv[i]);
    }
    QApplication app(argc, argv);
    tilvane::setUpApplication(false);
    if (!bomb.empty()) {
        // What opening any project first loads (libzip), out of the measure.
        document::openProject(QString::fromStdString(bomb) + QStringLiteral(".none"));
        return refuseBomb(QString::fromStdString(bomb));
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: %s [--runs N] PHOTO FOLDER\n", argv[0]);
        return 2;
    }
    const QString photoPath = QFileInfo(files[0]).absoluteFilePath();
    const QDir folder(files[1]);
    QDir().mkpath(folder.absolutePath());
    const QByteArray photo = readWhole(photoPath);
    if (photo.isEmpty() || !decodeForCanvas(photo)) {
        std::fprintf(stderr, "%s is not a picture\n", qPrintable(photoPath));
        return 1;
    }
    const render::Composition composition = framedComposition(photo, photoPath);
    const QString project = folder.absoluteFilePath(QStringLiteral("photo.tilvane"));
    const QString bare = folder.absoluteFilePath(QStringLiteral("bare.tilvane"));
    const QString copy = folder.absoluteFilePath(QStringLiteral("photo-and-thumbnail.bin"));

    std::vector<double> openMs, loadMs, saveMs, writeMs, bareMs, quickMs, openRatio, saveRatio;
    for (int r = -1; r < runs; ++r) {
        // Saving: ours, then the reference, then the save without a thumbnail.
        double start = bench::nowMs();
        const document::ProjectProblem saved = document::saveProject(project, composition);
        const double save = bench::nowMs() - start;
        if (!saved.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(document::describe(saved, false)));
            return 1;
        }
        start = bench::nowMs();
        const QByteArray thumbnail = encodePng(render::renderAvatar(composition, document::kProjectThumbnailSide));
        const bool wrote = document::writeWholeFileAtomically(copy, composition.pictureBytes + thumbnail).ok();
        const double write = bench::nowMs() - start;
        start = bench::nowMs();
        const bool savedBare = document::saveProject(bare, composition, {.thumbnail = false}).ok();
        const double saveBare = bench::nowMs() - start;
        start = bench::nowMs();
        const bool savedQuick = document::saveProject(bare, composition, {.thumbnail = false, .flush = false}).ok();
        const double saveQuick = bench::nowMs() - start;

        // Opening: the reference first here, so each side follows a write.
        start = bench::nowMs();
        const bool loaded = decodeForCanvas(readWhole(photoPath));
        const double load = bench::nowMs() - start;
        start = bench::nowMs();
        const document::OpenedProject opened = document::openProject(project);
        const bool shown = opened.ok() && decodeForCanvas(opened.composition.pictureBytes);
        const double open = bench::nowMs() - start;
        if (!wrote || !savedBare || !savedQuick || !loaded || !shown) {
            std::fprintf(stderr, "a step failed\n");
            return 1;
        }
        std::printf("open %8.2f ms  load %8.2f ms  save %8.2f ms  write %8.2f ms  save without thumbnail %8.2f ms"
                    " (not flushed %6.2f ms)%s\n",
                    open, load, save, write, saveBare, saveQuick, r < 0 ? " (warm-up)" : "");
        if (r < 0)
            continue;
        openMs.push_back(open);
        loadMs.push_back(load);
        saveMs.push_back(save);
        writeMs.push_back(write);
        bareMs.push_back(saveBare);
        quickMs.push_back(saveQuick);
        openRatio.push_back(open / load);
        saveRatio.push_back(save / write);
    }
    std::printf("project %.1f MB, photo %.1f MB\n", double(QFileInfo(project).size()) / (1 << 20),
                double(photo.size()) / (1 << 20));
    bench::result("project.open_ms", bench::median(openMs));
    bench::result("project.load_ms", bench::median(loadMs));
    bench::result("project.open_over_load", bench::median(openRatio));
    bench::result("project.save_ms", bench::median(saveMs));
    bench::result("project.write_ms", bench::median(writeMs));
    bench::result("project.save_over_write", bench::median(saveRatio));
    bench::result("project.save_bare_ms", bench::median(bareMs));
    bench::result("project.save_quick_ms", bench::median(quickMs));

    // The bomb, in a process of its own so its peak memory is its own.
    const QString bombPath = folder.absoluteFilePath(QStringLiteral("bomb.tilvane"));
    QFile bombFile(bombPath);
    if (!bombFile.open(QIODevice::WriteOnly) || bombFile.write(bombProject()) < 0)
        return 1;
    bombFile.close();
    bench::ChildOptions capture;
    capture.captureStdout = true;
    std::vector<double> bombMs, bombKb;
    for (int r = 0; r < runs; ++r) {
        const bench::ChildRun child = bench::runChild({bench::selfPath(), "--bomb", bombPath.toStdString()}, capture);
        const auto ms = bench::findValue(child.output, "refuse_ms");
        const auto kb = bench::findValue(child.output, "extra_kb");
        if (!child.ok || !ms || !kb) {
            std::fprintf(stderr, "the bomb was not refused (exit code %d)\n", child.exitCode);
            return 1;
        }
        std::printf("bomb refused in %.2f ms, %.0f kB above the process before it\n", *ms, *kb);
        bombMs.push_back(*ms);
        bombKb.push_back(*kb);
    }
    bench::result("project.bomb_ms", bench::median(bombMs));
    bench::result("project.bomb_mb", bench::median(bombKb) / 1024);
    return 0;
}
