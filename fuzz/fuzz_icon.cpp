#include "Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tilvane;
    fuzz::requireBoundedRoutes({data, size}, decode::detail::streamIcon);
    // As the canvas has an icon or cursor: transparency kept.
    const decode::Format format = decode::sniffFormat({data, size});
    if (format == decode::Format::Icon || format == decode::Format::Cursor)
        fuzz::requireStill(decode::decodePicture({data, size}).still, QImage::Format_ARGB32);
    return 0;
}
