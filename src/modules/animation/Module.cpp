// The module's one export: the table of functions the encode layer calls
// (src/encode/AnimationModuleAbi.h). Each encoder is a FormatEncoder behind
// an opaque handle; no C++ exception crosses the boundary.

#include "FormatEncoder.h"

#include <webp/mux.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

// Each handle owns one format's encoder. create checks the frame size, picks a factory by format
// and wraps the result. analyse, add and finish pass straight to that encoder through guarded,
// which turns a false return or an exception into 0 and a message in the caller's buffer. destroy
// frees the handle. OutputFile is the buffered stdio writer the encoders share: its first write or
// seek failure sticks, so later calls do nothing and close reports that first errno.
struct tilvane_anim_encoder {
    std::unique_ptr<tilvane::animation::FormatEncoder> encoder;
};

namespace tilvane::animation {

OutputFile::~OutputFile()
{
    if (file_)
        std::fclose(file_);
}

// On failure file_ stays null, so write, seek and tell later return false or -1 instead of
// touching a closed stream.
bool OutputFile::open(const char *path, std::string &error)
{
    file_ = std::fopen(path, "wb");
    if (!file_) {
        error = systemError(path, errno);
        return false;
    }
    // Frames arrive in small pieces (GIF sub-blocks, PNG chunks).
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    return true;
}

// errno is saved at once because later library calls may overwrite it before close reports the
// failure; a zero size writes nothing and succeeds.
bool OutputFile::write(const void *data, std::size_t size)
{
    if (failed_ || !file_)
        return false;
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) {
        failed_ = true;
        errno_ = errno;
    }
    return !failed_;
}

// The offset is absolute (SEEK_SET).
bool OutputFile::seek(long offset)
{
    if (failed_ || !file_)
        return false;
    if (std::fseek(file_, offset, SEEK_SET) != 0) {
        failed_ = true;
        errno_ = errno;
    }
    return !failed_;
}

long OutputFile::tell() const { return file_ ? std::ftell(file_) : -1; }

// An fclose error is recorded only when nothing failed earlier, so the reason reported is the
// first one; file_ is cleared so the destructor does not close it again, and a second close
// reports "the file is not open".
bool OutputFile::close(std::string &error)
{
    if (!file_) {
        error = "the file is not open";
        return false;
    }
    if (std::fclose(file_) != 0 && !failed_) {
        failed_ = true;
        errno_ = errno;
    }
    file_ = nullptr;
    if (failed_)
        error = systemError("writing the file", errno_);
    return !failed_;
}

std::string systemError(const char *what, int errnoValue)
{
    return std::string(what) + ": " + std::strerror(errnoValue);
}

} // namespace tilvane::animation

namespace {

using tilvane::animation::FormatEncoder;

// Copies at most size - 1 bytes and always terminates: with size 4, "failed" becomes "fai".
void report(const std::string &message, char *error, std::size_t size)
{
    if (!error || size == 0)
        return;
    const std::size_t n = std::min(message.size(), size - 1);
    std::memcpy(error, message.data(), n);
    error[n] = '\0';
}

// The library packs its version as major << 16 | minor << 8 | micro, so 0x010203 becomes "1.2.3".
std::string version(unsigned packed)
{
    return std::to_string(packed >> 16) + "." + std::to_string((packed >> 8) & 0xff) + "."
        + std::to_string(packed & 0xff);
}

// Built once, on the first call; the static string outlives every caller, so the pointer stays
// valid.
const char *libraries()
{
    static const std::string text = "libavcodec " + version(avcodec_version()) + ", libavformat "
        + version(avformat_version()) + ", libswscale " + version(swscale_version()) + ", libavutil "
        + version(avutil_version()) + ", libwebpmux " + version(unsigned(WebPGetMuxVersion()));
    return text.c_str();
}

// Only GIF asks for a first pass over every frame, which counts colours for its single palette
// before any add.
int needsAnalysis(int32_t format) { return format == TILVANE_ANIM_GIF ? 1 : 0; }

tilvane_anim_encoder *create(const tilvane_anim_settings *settings, const char *path, char *error,
                             std::size_t errorSize)
{
    std::string message;
    if (!settings || !path) {
        report("no settings or no path", error, errorSize);
        return nullptr;
    }
    // Each side must lie in 1 to 16384.
    if (settings->width <= 0 || settings->height <= 0 || settings->width > 16384 || settings->height > 16384) {
        report("frame size out of range", error, errorSize);
        return nullptr;
    }
    // libx264 and the muxers report every file's statistics at the
    // default level; only errors belong on the program's standard error.
    av_log_set_level(AV_LOG_ERROR);
    try {
        std::unique_ptr<FormatEncoder> encoder;
        switch (settings->format) {
        case TILVANE_ANIM_GIF:
            encoder = tilvane::animation::makeGifEncoder(*settings, path, message);
            break;
        case TILVANE_ANIM_WEBP:
            encoder = tilvane::animation::makeWebpEncoder(*settings, path, message);
            break;
        case TILVANE_ANIM_APNG:
            encoder = tilvane::animation::makeApngEncoder(*settings, path, message);
            break;
        case TILVANE_ANIM_MP4:
            encoder = tilvane::animation::makeMp4Encoder(*settings, path, message);
            break;
        default:
            message = "unknown format";
            break;
        }
        // The factories return null with message set; the unknown-format case also lands here.
        if (!encoder) {
            report(message, error, errorSize);
            return nullptr;
        }
        return new tilvane_anim_encoder{std::move(encoder)};
    } catch (const std::bad_alloc &) {
        report("out of memory", error, errorSize);
    } catch (const std::exception &e) {
        report(e.what(), error, errorSize);
    }
    return nullptr;
}

// 1 when the step returns true; otherwise 0, with the step's message or the exception's text, or
// "failed" when neither gave one.
template <class Step> int guarded(char *error, std::size_t errorSize, Step step)
{
    std::string message;
    try {
        if (step(message))
            return 1;
    } catch (const std::bad_alloc &) {
        message = "out of memory";
    } catch (const std::exception &e) {
        message = e.what();
    }
    report(message.empty() ? std::string("failed") : message, error, errorSize);
    return 0;
}

int analyse(tilvane_anim_encoder *encoder, const tilvane_anim_frame *frame, char *error, std::size_t errorSize)
{
    // A null handle or frame returns 0 and leaves the error buffer untouched.
    if (!encoder || !frame)
        return 0;
    return guarded(error, errorSize, [&](std::string &m) { return encoder->encoder->analyse(*frame, m); });
}

int add(tilvane_anim_encoder *encoder, const tilvane_anim_frame *frame, char *error, std::size_t errorSize)
{
    if (!encoder || !frame)
        return 0;
    return guarded(error, errorSize, [&](std::string &m) { return encoder->encoder->add(*frame, m); });
}

int finish(tilvane_anim_encoder *encoder, char *error, std::size_t errorSize)
{
    if (!encoder)
        return 0;
    return guarded(error, errorSize, [&](std::string &m) { return encoder->encoder->finish(m); });
}

// Deleting null does nothing; a handle that was never finished is freed all the same.
void destroy(tilvane_anim_encoder *encoder) { delete encoder; }

// The table carries its own size next to the ABI number, and its members keep the declaration's
// order.
const tilvane_animation_api kApi = {
    TILVANE_ANIMATION_ABI, sizeof(tilvane_animation_api), libraries, needsAnalysis, create, analyse, add, finish,
    destroy,
};

} // namespace

// Exported unmangled and visible, so it can be looked up by name; every call returns the same
// table.
extern "C" __attribute__((visibility("default"))) const tilvane_animation_api *tilvane_animation_entry_v1(void)
{
    return &kApi;
}
