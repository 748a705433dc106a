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

BoxReducer::BoxReducer(int width, int height, int factor, bool alpha)
    : width_(width), height_(height), factor_(std::clamp(factor, 1, kMaxReduction)), alpha_(alpha)
{
    if (width <= 0 || height <= 0)
        return;
    const int outWidth = divideUp(width, factor_);
    out_ = QImage(outWidth, divideUp(height, factor_), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (factor_ > 1)
        sums_.assign(std::size_t(outWidth) * 4, 0);
}

void BoxReducer::addRgbaRow(const std::uint8_t *rgba)
{
    if (out_.isNull() || rowsIn_ >= height_)
        return;
    if (factor_ == 1) {
        // Copied as they are: a transparent pixel keeps its colour.
        auto *dst = reinterpret_cast<QRgb *>(out_.scanLine(rowsIn_++));
        for (int x = 0; x < width_; ++x, rgba += 4)
            dst[x] = qRgba(rgba[0], rgba[1], rgba[2], alpha_ ? rgba[3] : 255);
        return;
    }
    std::uint32_t *sum = sums_.data();
    for (int x0 = 0; x0 < width_; x0 += factor_, sum += 4) {
        const int x1 = std::min(x0 + factor_, width_);
        std::uint32_t r = 0, g = 0, b = 0, a = 0;
        const std::uint8_t *p = rgba + std::size_t(x0) * 4;
        if (alpha_) {
            for (int x = x0; x < x1; ++x, p += 4) {
                r += std::uint32_t(p[0]) * p[3];
                g += std::uint32_t(p[1]) * p[3];
                b += std::uint32_t(p[2]) * p[3];
                a += p[3];
            }
        } else {
            for (int x = x0; x < x1; ++x, p += 4) {
                r += p[0];
                g += p[1];
                b += p[2];
            }
        }
        sum[0] += r;
        sum[1] += g;
        sum[2] += b;
        sum[3] += a;
    }
    ++rowsIn_;
    if (++rowsInBox_ == factor_ || rowsIn_ == height_)
        emitRow();
}

void BoxReducer::emitRow()
{
    auto *dst = reinterpret_cast<QRgb *>(out_.scanLine(rowOut_));
    const std::uint32_t boxHeight = std::uint32_t(rowsInBox_);
    const std::uint32_t *sum = sums_.data();
    for (int x = 0; x < out_.width(); ++x, sum += 4) {
        const std::uint32_t boxWidth = std::uint32_t(std::min(factor_, width_ - x * factor_));
        const std::uint32_t n = boxWidth * boxHeight;
        if (alpha_) {
            const std::uint32_t a = sum[3];
            if (a == 0) {
                dst[x] = qRgba(0, 0, 0, 0);
                continue;
            }
            dst[x] = qRgba(int((sum[0] + a / 2) / a), int((sum[1] + a / 2) / a), int((sum[2] + a / 2) / a),
                           int((a + n / 2) / n));
        } else {
            dst[x] = qRgb(int((sum[0] + n / 2) / n), int((sum[1] + n / 2) / n), int((sum[2] + n / 2) / n));
        }
    }
    std::fill(sums_.begin(), sums_.end(), 0u);
    rowsInBox_ = 0;
    ++rowOut_;
}

} // namespace tilvane::decode::detail
