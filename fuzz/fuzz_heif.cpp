/*
 * Fuzzes the HEIF decoder: each input is decoded shrunk for a 102-pixel box, its status, pixel
 * format, stored size and fit are checked, and the same bytes are then framed zoomed in through
 * the general picture route. Any broken promise aborts.
 */
#include "Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tilvane;
    using fuzz::require;
    const QSize box(102, 102);
    decode::DecodeStatus status = decode::DecodeStatus::Ok;
    QSize stored;
    // stored receives the picture's full size, which the reduced image's fit is compared against
    // below.
    const QImage image = decode::decodeHeif({data, size}, box, &stored, &status);
    require(image.isNull() == (status != decode::DecodeStatus::Ok), "a status exactly when there is no picture");
    if (image.isNull())
        return 0;
    require(image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32, "32-bit pixels");
    require(decode::withinLimits(stored.width(), stored.height()), "stored size within the limits");
    fuzz::requireFitsAsStored(image, stored, box);
    // libheif decodes the whole picture each time; once more, framed.
    const decode::FramedPicture framed = decode::framedPicture({data, size}, fuzz::zoomedIn(), fuzz::kFramedSide);
    require(framed.image.isNull() || framed.image.size() == framed.target.size(), "the part of the square in view");
    return 0;
}
