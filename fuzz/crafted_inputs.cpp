// Writes the crafted files that once cost far more than the pictures they
// show, the memory table's among them: tools/fuzz.sh runs the fuzzers over
// them once with the same limits as the fuzzing, and fuzzes from the small
// versions. Too large to keep in the repository, they are made each time.
//
// fuzz_crafted_inputs DIR    DIR/large/* and DIR/seeds/*

#include "FixtureWriters.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

bool save(const QDir &dir, const char *name, const QByteArray &bytes)
{
    QFile file(dir.filePath(QString::fromLatin1(name)));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    using namespace tilvane::fixtures;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    if (!root.mkpath("large") || !root.mkpath("seeds"))
        return 1;
    const QDir large(root.filePath("large"));
    const QDir seeds(root.filePath("seeds"));

    // PCX, 1 x 32767 with 65535-byte scanlines: complete (68 MB) and cut at
    // the least data the run-length check lets through (34 MB).
    const std::int64_t lines = pcxRunsToFill(32767, 65535);
    // GIF: 65535-square frames of 4,000-pixel codes on tiny screens, and one
    // column down a 65535-wide frame.
    const std::int64_t square = gifRepeatsToCover(65535ll * 65535);
    const bool ok = save(large, "pcx-long-lines.pcx", pcxZeroRuns(1, 32767, 65535, lines))
        && save(large, "pcx-long-lines-cut.pcx", pcxZeroRuns(1, 32767, 65535, (lines + 1) / 2))
        && save(large, "gif-square-on-1x1.gif", gifLongStringFrame(QSize(1, 1), QSize(65535, 65535), square))
        && save(large, "gif-square-interlaced-on-3x3.gif",
                gifLongStringFrame(QSize(3, 3), QSize(65535, 65535), square, true))
        && save(large, "gif-one-column.gif",
                gifLongStringFrame(QSize(1, 32767), QSize(65535, 32767), gifRepeatsToCover(65535ll * 32767)))
        // The same shapes a few kilobytes long, for the fuzzers to grow.
        && save(seeds, "pcx-long-lines.pcx", pcxZeroRuns(1, 64, 4096, pcxRunsToFill(64, 4096)))
        && save(seeds, "gif-square-on-1x1.gif", gifLongStringFrame(QSize(1, 1), QSize(4096, 4096), 2100))
        && save(seeds, "gif-square-interlaced-on-3x3.gif",
                gifLongStringFrame(QSize(3, 3), QSize(4096, 4096), 2100, true));
    // The files of the memory table: what showing them costs must follow
    // what is shown. All are run once. Those cheap to decode are seeds too;
    // for the others (tens of megapixels each, seconds under the sanitizers,
    // which would leave no time to fuzz) the same shapes at 512 pixels a
    // side. HEIC and AVIF need their encoders (heif-enc).
    bool table = true;
    for (const CraftedFile &file : craftedMemoryFiles()) {
        const QByteArray bytes = file.make(root.path());
        if (bytes.isEmpty()) {
            std::fprintf(stderr, "not made (is heif-enc installed?): %s\n", qPrintable(file.name));
            continue;
        }
        table = save(large, qPrintable(file.name), bytes) && table;
        if (file.name == "webp-anim-wide.webp" || file.name == "gif-8192-tiny-frames.gif"
            || file.name == "jpeg-65500-cut.jpg")
            table = save(seeds, qPrintable(file.name), bytes) && table;
    }
    const QSize small(512, 512);
    const auto banded = [small](bool interlaced) {
        return pngStreamed(small, false, interlaced,
                           [small](int y, std::uint8_t *row) { bandedRow(y, small.width(), small.height(), false, row); });
    };
    table = table && save(seeds, "png-512-interlaced.png", banded(true))
        && save(seeds, "icon-png-512.ico", iconWithPng(banded(true)))
        && save(seeds, "gif-512-interlaced.gif", gifFilledFrames(small, small, 1, 0, true))
        && save(seeds, "gif-512-four.gif", gifFilledFrames(small, small, 4, 3))
        && save(seeds, "webp-lossless-512.webp", webpLosslessSolid(small, qRgb(30, 90, 200)))
        && save(seeds, "webp-anim-512.webp",
                webpAnimationOfSolids(small, QList<QRect>(4, QRect(QPoint(0, 0), small)), {qRgb(255, 0, 0)}))
        && save(seeds, "bmp-1bit-512.bmp", bmpOneBit(small));
    return ok && table ? 0 : 1;
}
