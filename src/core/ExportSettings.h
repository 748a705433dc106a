#pragma once
// What the export dialog asks: the avatar's size, shape and file format.

namespace tilvane {

enum class ImageFormat { Png, Jpeg, Webp, Bmp };

struct ExportSettings {
    static constexpr int kMinSize = 16;
    static constexpr int kMaxSize = 2048;
    int size = 512;
    bool round = false;
    ImageFormat format = ImageFormat::Png;
    bool operator==(const ExportSettings &) const = default;
};

} // namespace tilvane
