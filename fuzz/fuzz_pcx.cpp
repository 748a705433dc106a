/*
 * Runs PCX bytes through both bounded routes: the 102-pixel still and the zoomed-in framing.
 */
#include "Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tilvane;
    fuzz::requireBoundedRoutes({data, size}, decode::detail::streamPcx);
    return 0;
}
