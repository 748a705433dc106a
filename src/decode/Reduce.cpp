#include "decode/Reduce.h"

#include <algorithm>
#include <optional>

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
    const int most = std::min({stored.width() / fitted.width(), stored.height() / std::max(fitted.height(), 1), kMaxReduction});
    const auto covers = [&](int k) {
        const QSize reduced(divideUp(stored.width(), k), divideUp(stored.height(), k));
        return reduced.width() >= fitted.width() && reduced.height() >= fitted.height() ? std::optional(reduced)
                                                                                         : std::nullopt;
    };
    for (int k = most; k > 1; --k)
        if (const auto reduced = covers(k); reduced && fittedSize(*reduced, fitTarget) == fitted)
            return k;
    // Proportions whose fitted size rounds differently at every factor (a
    // long thin picture: 24357 × 1910 fits to 101 × 7, any reduction of it
    // to 102 × 7) would otherwise be held whole: the largest factor that
    // still covers the fitted size, which then differs by a pixel at most.
    for (int k = most; k > 1; --k)
        if (covers(k))
            return k;
    return 1;
}

} // namespace tilvane::decode::detail
