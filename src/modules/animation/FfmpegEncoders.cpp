// APNG and MP4 through FFmpeg's libraries.
//
// APNG: libavcodec's APNG encoder chooses each frame's rectangle, disposal
// and blending; the file around its packets is written here, because the
// delays must be exactly the frames' (libavformat's APNG muxer takes them
// from timestamp differences, so it cannot store a delay of 0, and writes a
// single frame as a plain PNG).
//
// MP4: H.264 from libx264 through libavcodec, yuv420p (BT.709, limited
// range, as players expect), muxed by libavformat with a 1/1000 s time base:
// each frame is stamped with the sum of the delays before it and carries its
// own delay as duration, so the frames do not drift and the video lasts the
// sum of all delays.

#include "FormatEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

namespace tilvane::animation {

namespace {

std::string avError(const char *what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

struct CodecDeleter {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

std::uint32_t readBe32(const std::uint8_t *p) { return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]; }
void writeBe32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}
void writeBe16(std::uint8_t *p, unsigned v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}

// CRC of a PNG chunk's type and data.
std::uint32_t chunkCrc(const std::uint8_t *typeAndData, std::size_t size)
{
    const AVCRC *table = av_crc_get_table(AV_CRC_32_IEEE_LE);
    return ~av_crc(table, ~0u, typeAndData, size);
}

// ---------------------------------------------------------------- APNG

class ApngEncoder final : public FormatEncoder {
public:
    explicit ApngEncoder(const tilvane_anim_settings &settings) : settings_(settings) {}

    bool open(const char *path, std::string &error)
    {
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_APNG);
        if (!codec) {
            error = "libavcodec has no APNG encoder";
            return false;
        }
        context_.reset(avcodec_alloc_context3(codec));
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!context_ || !frame_ || !packet_) {
            error = "out of memory";
            return false;
        }
        context_->width = settings_.width;
        context_->height = settings_.height;
        context_->pix_fmt = settings_.alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
        context_->time_base = AVRational{1, 1000};
        // Each row filtered by whichever PNG filter suits it best.
        av_opt_set(context_->priv_data, "pred", "mixed", 0);
        if (const int r = avcodec_open2(context_.get(), codec, nullptr); r < 0) {
            error = avError("opening the APNG encoder", r);
            return false;
        }
        frame_->format = context_->pix_fmt;
        frame_->width = settings_.width;
        frame_->height = settings_.height;
        if (const int r = av_frame_get_buffer(frame_.get(), 0); r < 0) {
            error = avError("a frame buffer", r);
            return false;
        }
        return file_.open(path, error);
    }

    bool add(const tilvane_anim_frame &frame, std::string &error) override
    {
        // The encoder may still hold the last frame given: a fresh buffer
        // then, rather than writing into it.
        if (const int r = av_frame_make_writable(frame_.get()); r < 0) {
            error = avError("a frame buffer", r);
            return false;
        }
        for (int y = 0; y < settings_.height; ++y) {
            const std::uint8_t *in = frame.rgba + std::ptrdiff_t(y) * frame.stride;
            std::uint8_t *out = frame_->data[0] + std::ptrdiff_t(y) * frame_->linesize[0];
            if (settings_.alpha) {
                std::memcpy(out, in, std::size_t(settings_.width) * 4);
            } else {
                for (int x = 0; x < settings_.width; ++x, in += 4, out += 3) {
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                }
            }
        }
        frame_->pts = frame.start_ms;
        delays_.push_back(std::max(0, frame.duration_ms));
        if (const int r = avcodec_send_frame(context_.get(), frame_.get()); r < 0) {
            error = avError("APNG encoding", r);
            return false;
        }
        return drain(error);
    }

    bool finish(std::string &error) override
    {
        if (const int r = avcodec_send_frame(context_.get(), nullptr); r < 0) {
            error = avError("APNG encoding", r);
            return false;
        }
        if (!drain(error))
            return false;
        if (frames_ == 0) {
            error = "no frames";
            return false;
        }
        static const std::uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
        file_.write(iend, sizeof iend);
        // The frame count, now known, into the animation control chunk.
        writeActl(std::uint32_t(frames_));
        if (!file_.seek(actlOffset_) || !file_.write(actl_, sizeof actl_)) {
            error = "writing the file failed";
            return false;
        }
        return file_.close(error);
    }

private:
    bool drain(std::string &error)
    {
        for (;;) {
            const int r = avcodec_receive_packet(context_.get(), packet_.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                error = avError("APNG encoding", r);
                return false;
            }
            const bool ok = writePacket(error);
            av_packet_unref(packet_.get());
            if (!ok)
                return false;
        }
    }

    void writeActl(std::uint32_t frames)
    {
        std::uint8_t *c = actl_;
        writeBe32(c, 8);
        std::memcpy(c + 4, "acTL", 4);
        writeBe32(c + 8, frames);
        writeBe32(c + 12, std::uint32_t(std::clamp(settings_.loop_count, 0, 0x7fffffff)));
        writeBe32(c + 16, chunkCrc(c + 4, 12));
    }

    bool writePacket(std::string &error)
    {
        if (!headerWritten_) {
            // The signature and the headers (IHDR and the like) the encoder
            // hands over with its first packet, then the animation control.
            std::size_t size = 0;
            const std::uint8_t *headers = av_packet_get_side_data(packet_.get(), AV_PKT_DATA_NEW_EXTRADATA, &size);
            if (!headers || size == 0) {
                headers = context_->extradata;
                size = std::size_t(std::max(0, context_->extradata_size));
            }
            if (!headers || size == 0) {
                error = "the APNG encoder gave no headers";
                return false;
            }
            static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
            file_.write(signature, sizeof signature);
            // Any acTL of the encoder's own is left out: ours follows.
            for (std::size_t at = 0; at + 12 <= size;) {
                const std::size_t length = readBe32(headers + at);
                if (length > size - at - 12)
                    break;
                if (std::memcmp(headers + at + 4, "acTL", 4) != 0)
                    file_.write(headers + at, length + 12);
                at += length + 12;
            }
            actlOffset_ = file_.tell();
            writeActl(0);
            file_.write(actl_, sizeof actl_);
            headerWritten_ = true;
        }
        if (delays_.empty()) {
            error = "the APNG encoder gave more frames than it was given";
            return false;
        }
        const int delay = delays_.front();
        delays_.pop_front();
        // Copy the packet's chunks, the frame control's delay set to this
        // frame's, in milliseconds (a fraction of 65535 at most).
        std::vector<std::uint8_t> data(packet_->data, packet_->data + packet_->size);
        for (std::size_t at = 0; at + 12 <= data.size();) {
            const std::size_t length = readBe32(data.data() + at);
            if (length > data.size() - at - 12) {
                error = "the APNG encoder gave a damaged chunk";
                return false;
            }
            if (std::memcmp(data.data() + at + 4, "fcTL", 4) == 0 && length == 26) {
                AVRational d{delay, 1000};
                av_reduce(&d.num, &d.den, delay, 1000, 65535);
                writeBe16(data.data() + at + 8 + 20, unsigned(d.num));
                writeBe16(data.data() + at + 8 + 22, unsigned(d.den));
                writeBe32(data.data() + at + 8 + length, chunkCrc(data.data() + at + 4, length + 4));
            }
            at += length + 12;
        }
        ++frames_;
        if (!file_.write(data.data(), data.size())) {
            error = "writing the file failed";
            return false;
        }
        return true;
    }

    tilvane_anim_settings settings_;
    CodecPtr context_;
    FramePtr frame_;
    PacketPtr packet_;
    OutputFile file_;
    std::deque<int> delays_;
    bool headerWritten_ = false;
    long actlOffset_ = 0;
    std::uint8_t actl_[20] = {};
    int frames_ = 0;
};

// ---------------------------------------------------------------- MP4

struct FormatDeleter {
    void operator()(AVFormatContext *f) const
    {
        if (f && f->pb)
            avio_closep(&f->pb);
        avformat_free_context(f);
    }
};

class Mp4Encoder final : public FormatEncoder {
public:
    explicit Mp4Encoder(const tilvane_anim_settings &settings) : settings_(settings) {}
    ~Mp4Encoder() override
    {
        if (scaler_)
            sws_freeContext(scaler_);
    }

    bool open(const char *path, std::string &error)
    {
        if (settings_.width % 2 || settings_.height % 2) {
            error = "MP4 frames must have even sides";
            return false;
        }
        // libx264 by name: another H.264 encoder would not take its options.
        const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) {
            error = "libavcodec was built without libx264";
            return false;
        }
        AVFormatContext *format = nullptr;
        if (const int r = avformat_alloc_output_context2(&format, nullptr, "mp4", nullptr); r < 0 || !format) {
            error = avError("the MP4 muxer", r);
            return false;
        }
        format_.reset(format);
        context_.reset(avcodec_alloc_context3(codec));
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!context_ || !frame_ || !packet_) {
            error = "out of memory";
            return false;
        }
        AVCodecContext *c = context_.get();
        c->width = settings_.width;
        c->height = settings_.height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, 1000};
        // The rate control's idea of the frame rate; the frames' own times
        // are what the file keeps.
        c->framerate = settings_.frame_rate_x1000 > 0 ? AVRational{settings_.frame_rate_x1000, 1000} : AVRational{25, 1};
        c->sample_aspect_ratio = AVRational{1, 1};
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
        // Two frame threads unless asked otherwise: x264's own choice (one
        // and a half per core, each with its frames in flight) holds 14 MB
        // more at 512 and was no faster on two cores.
        c->thread_count = settings_.threads > 0 ? settings_.threads : 2;
        if (format_->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const double crf = std::clamp(51.0 - 0.35 * std::clamp(settings_.quality, 0, 100), 0.0, 51.0);
        av_opt_set(c->priv_data, "preset", "medium", 0);
        av_opt_set_double(c->priv_data, "crf", crf, 0);
        // A quarter of the preset's look-ahead: x264 holds that many frames,
        // about a megabyte each at 512, for a small gain on animations this
        // short (10 frames: 11 MB less, files no larger).
        av_opt_set_int(c->priv_data, "rc-lookahead", 10, 0);
        if (settings_.max_bitrate > 0) {
            // A cap on the rate, over a one-second buffer: quiet animations
            // stay at the quality asked for, busy ones keep under the cap.
            c->rc_max_rate = settings_.max_bitrate;
            c->rc_buffer_size = int(std::min<std::int64_t>(settings_.max_bitrate, 0x7fffffff));
        }
        if (const int r = avcodec_open2(c, codec, nullptr); r < 0) {
            error = avError("opening libx264", r);
            return false;
        }
        stream_ = avformat_new_stream(format_.get(), nullptr);
        if (!stream_) {
            error = "out of memory";
            return false;
        }
        stream_->time_base = AVRational{1, 1000};
        if (const int r = avcodec_parameters_from_context(stream_->codecpar, c); r < 0) {
            error = avError("the MP4 stream", r);
            return false;
        }
        // "file:" so that a colon in the name is never read as a protocol.
        const std::string url = std::string("file:") + path;
        // The muxer opens the file again by this name to move its index
        // to the front.
        av_freep(&format_->url);
        format_->url = av_strdup(url.c_str());
        if (!format_->url) {
            error = "out of memory";
            return false;
        }
        if (const int r = avio_open(&format_->pb, url.c_str(), AVIO_FLAG_WRITE); r < 0) {
            error = avError(path, r);
            return false;
        }
        AVDictionary *options = nullptr;
        // The index first, so that a player (or a messenger) can start
        // before the whole file has arrived.
        av_dict_set(&options, "movflags", "+faststart", 0);
        const int r = avformat_write_header(format_.get(), &options);
        av_dict_free(&options);
        if (r < 0) {
            error = avError("writing the MP4 header", r);
            return false;
        }

        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = settings_.width;
        frame_->height = settings_.height;
        if (const int e = av_frame_get_buffer(frame_.get(), 0); e < 0) {
            error = avError("a frame buffer", e);
            return false;
        }
        scaler_ = sws_getContext(settings_.width, settings_.height, AV_PIX_FMT_RGBA, settings_.width, settings_.height,
                                 AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr,
                                 nullptr, nullptr);
        if (!scaler_) {
            error = "libswscale could not convert RGBA to yuv420p";
            return false;
        }
        // BT.709 coefficients, limited range, as the stream is tagged.
        const int *coefficients = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(scaler_, sws_getCoefficients(SWS_CS_DEFAULT), 1, coefficients, 0, 0, 1 << 16, 1 << 16);
        return true;
    }

    bool add(const tilvane_anim_frame &frame, std::string &error) override
    {
        if (frame.duration_ms <= 0) {
            error = "an MP4 frame needs a duration";
            return false;
        }
        if (frame.start_ms <= lastStart_) {
            error = "MP4 frames must start one after the other";
            return false;
        }
        if (const int r = av_frame_make_writable(frame_.get()); r < 0) {
            error = avError("a frame buffer", r);
            return false;
        }
        const std::uint8_t *in[1] = {frame.rgba};
        const int inStride[1] = {frame.stride};
        sws_scale(scaler_, in, inStride, 0, settings_.height, frame_->data, frame_->linesize);
        frame_->pts = frame.start_ms;
        durations_[frame.start_ms] = frame.duration_ms;
        lastStart_ = frame.start_ms;
        if (const int r = avcodec_send_frame(context_.get(), frame_.get()); r < 0) {
            error = avError("H.264 encoding", r);
            return false;
        }
        return drain(error);
    }

    bool finish(std::string &error) override
    {
        if (lastStart_ < 0) {
            error = "no frames";
            return false;
        }
        if (const int r = avcodec_send_frame(context_.get(), nullptr); r < 0) {
            error = avError("H.264 encoding", r);
            return false;
        }
        if (!drain(error))
            return false;
        if (const int r = av_write_trailer(format_.get()); r < 0) {
            error = avError("writing the MP4 index", r);
            return false;
        }
        if (const int r = avio_closep(&format_->pb); r < 0) {
            error = avError("closing the file", r);
            return false;
        }
        return true;
    }

private:
    bool drain(std::string &error)
    {
        for (;;) {
            const int r = avcodec_receive_packet(context_.get(), packet_.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                error = avError("H.264 encoding", r);
                return false;
            }
            // Each packet lasts as long as the frame it holds.
            if (const auto found = durations_.find(packet_->pts); found != durations_.end()) {
                packet_->duration = found->second;
                durations_.erase(found);
            }
            packet_->stream_index = stream_->index;
            av_packet_rescale_ts(packet_.get(), context_->time_base, stream_->time_base);
            const int w = av_interleaved_write_frame(format_.get(), packet_.get());
            av_packet_unref(packet_.get());
            if (w < 0) {
                error = avError("writing the MP4", w);
                return false;
            }
        }
    }

    tilvane_anim_settings settings_;
    std::unique_ptr<AVFormatContext, FormatDeleter> format_;
    CodecPtr context_;
    FramePtr frame_;
    PacketPtr packet_;
    AVStream *stream_ = nullptr;
    SwsContext *scaler_ = nullptr;
    std::map<std::int64_t, int> durations_;
    std::int64_t lastStart_ = -1;
};

} // namespace

std::unique_ptr<FormatEncoder> makeApngEncoder(const tilvane_anim_settings &settings, const char *path, std::string &error)
{
    auto encoder = std::make_unique<ApngEncoder>(settings);
    if (!encoder->open(path, error))
        return nullptr;
    return encoder;
}

std::unique_ptr<FormatEncoder> makeMp4Encoder(const tilvane_anim_settings &settings, const char *path, std::string &error)
{
    auto encoder = std::make_unique<Mp4Encoder>(settings);
    if (!encoder->open(path, error))
        return nullptr;
    return encoder;
}

} // namespace tilvane::animation
