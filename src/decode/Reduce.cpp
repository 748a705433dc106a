#include "decode/Reduce.h"

#include <algorithm>

namespace tilvane::decode::detail {

namespace {

int divideUp(int a, int b) { return (a + b - 1) / b; }

} // namespace

int reductionFactor(QSize stored, QSize fitTarget)
{
    if (!fitTarget.isValid() || fitTarget.isEmpty() || stored.isEmpty())
        return 1;
    if (stored.width() <= fitTarget.width() && stored.height() <= fitTarget.height())
        return 1;
    const QSize fitted = fittedSize(stored, fitTarget);
    if (fitted.isEmpty())
        return 1;
    int k = std::min({stored.width() / fitted.width(), stored.height() / std::max(fitted.height(), 1), kMaxReduction});
    for (; k > 1; --k) {
        const QSize reduced(divideUp(stored.width(), k), divideUp(stored.height(), k));
        if (reduced.width() >= fitted.width() && reduced.height() >= fitted.height()
            && fittedSize(reduced, fitTarget) == fitted)
            return k;
    }
    return 1;
}

} // namespace tilvane::decode::detail
