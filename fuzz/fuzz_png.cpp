#include "Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tilvane;
    using fuzz::require;
    // Whole, and shrunk while read as for the canvas.
    for (const QSize target : {QSize(), QSize(102, 102)}) {
        decode::DecodeStatus status = decode::DecodeStatus::Ok;
        QSize stored;
        const QImage image = decode::decodePng({data, size}, target, &stored, &status);
        require(image.isNull() == (status != decode::DecodeStatus::Ok), "a status exactly when there is no picture");
        if (image.isNull())
            continue;
        require(image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32, "32-bit pixels");
        require(decode::withinLimits(stored.width(), stored.height()), "stored size within the limits");
        if (target.isValid())
            require(decode::fittedSize(image.size(), target) == decode::fittedSize(stored, target), "fits as stored");
        else
            require(image.size() == stored, "whole at the stored size");
    }
    return 0;
}
