#include "Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tilvane;
    fuzz::requireBoundedRoutes({data, size}, decode::detail::streamIcon);
    // As the canvas has an icon or cursor: transparency kept.
    const decode::DecodedPicture picture = decode::decodePicture({data, size});
    if (picture.format == decode::Format::Icon || picture.format == decode::Format::Cursor)
        fuzz::requireStill(picture.still, QImage::Format_ARGB32);
    return 0;
}
