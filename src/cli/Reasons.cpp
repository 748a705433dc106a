/*
 * Turns each decode status into one clause, in the user's language, that names the file. Ok gives
 * an empty string, and TooLarge quotes the decoder's limits.
 */
#include "cli/Reasons.h"

#include "core/Texts.h"

#include <QLocale>

namespace tilvane::cli {

QString pictureRefusal(const QString &file, decode::DecodeStatus status)
{
    using decode::DecodeStatus;
    switch (status) {
    case DecodeStatus::Ok:
        return {};
    case DecodeStatus::NotThisFormat:
        return text("%1 不是图片（能用的是 BMP、JPEG、图标和光标、GIF、PCX、PNG、WebP、HEIC、AVIF）",
                    "%1 is not a picture (BMP, JPEG, icons and cursors, GIF, PCX, PNG, WebP, HEIC and AVIF can be used)")
            .arg(file);
    case DecodeStatus::Unsupported:
        return text("%1 用了不支持的格式或功能", "%1 uses a format or feature that is not supported").arg(file);
    case DecodeStatus::Damaged:
        return text("%1 已损坏", "%1 is damaged").arg(file);
    case DecodeStatus::TooLarge: {
        // The English locale groups the digits the same way whichever language the text is in.
        const QLocale english(QLocale::English);
        return text("%1 太大：每边最多 %2 像素，总共最多 %3 像素", "%1 is too large: at most %2 pixels a side and %3 pixels in all")
            .arg(file, english.toString(decode::kMaxDimension), english.toString(qlonglong(decode::kMaxPixels)));
    }
    }
    // Reached only for a value outside the statuses listed above.
    return text("%1 无法显示", "%1 cannot be shown").arg(file);
}

} // namespace tilvane::cli
