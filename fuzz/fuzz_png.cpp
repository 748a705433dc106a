/*
 * Fuzzes the PNG decoder twice. First, decodePng with a 102-pixel box, whose result must fit the
 * box as its stored size would. Then the shared bounded routes through the PNG stream decoder.
 */
#include "Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tilvane;
    using fuzz::require;
    // Shrunk while read as for the canvas, and framed zoomed in.
    const QSize box(102, 102);
    decode::DecodeStatus status = decode::DecodeStatus::Ok;
    QSize stored;
    const QImage image = decode::decodePng({data, size}, box, &stored, &status);
    require(image.isNull() == (status != decode::DecodeStatus::Ok), "a status exactly when there is no picture");
    if (!image.isNull()) {
        require(decode::withinLimits(stored.width(), stored.height()), "stored size within the limits");
        fuzz::requireFitsAsStored(image, stored, box);
    }
    fuzz::requireBoundedRoutes({data, size}, decode::detail::streamPng);
    return 0;
}
