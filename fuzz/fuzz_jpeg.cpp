#include "Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tilvane;
    // The DCT scaling path and the cells averaged after it.
    const QImage still = fuzz::requireBoundedRoutes({data, size}, decode::detail::streamJpeg);
    fuzz::requireStill(still, QImage::Format_RGB32);
    return 0;
}
