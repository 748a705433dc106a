#pragma once
// What the export dialog asks: the avatar's size, shape and file format.

#include "core/Sizes.h"

namespace tilvane {

enum class ImageFormat { Png, Jpeg, Webp, Bmp };

struct ExportSettings {
    static constexpr int kMinSize = kMinAvatarSide;
    static constexpr int kMaxSize = kMaxAvatarSide;
    int size = 512;
    bool round = false;
    ImageFormat format = ImageFormat::Png;
    bool operator==(const ExportSettings &) const = default;
};

} // namespace tilvane
