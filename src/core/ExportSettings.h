#pragma once
// What the export dialog asks: the avatar's size, shape and file format,
// and with an animated picture whether its animation is written.

#include "core/Sizes.h"

namespace tilvane {

enum class ImageFormat { Png, Jpeg, Webp, Bmp };

// The animation as a file of its own kind; None: a still of the frame on
// screen. In the order of encode's AnimatedFormat, one ahead.
enum class AnimatedExport { None, Gif, Webp, Apng, Mp4 };

struct ExportSettings {
    static constexpr int kMinSize = kMinAvatarSide;
    static constexpr int kMaxSize = kMaxAvatarSide;
    int size = 512;
    bool round = false;
    ImageFormat format = ImageFormat::Png;
    AnimatedExport animation = AnimatedExport::None;
    bool lossless = false;        // WebP, lossless
    // "视频头像": an MP4 of the first 10 seconds at 800, at most 2,000,000 bytes.
    bool messengerPreset = false;
    bool operator==(const ExportSettings &) const = default;
};

} // namespace tilvane
