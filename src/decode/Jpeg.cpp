// JPEG through libjpeg's classic decompression interface, from memory.
//
// libjpeg reports fatal errors through error_exit, which must not return; the
// error manager below jumps back to the decoding function instead of ending
// the process. Only objects with trivial destructors, or ones created before
// the setjmp, live in that function, so the jump skips no destructor.

#include "decode/Picture.h"
#include "decode/Stream.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

namespace tilvane::decode {

using detail::CellStage;
using detail::DecodeTarget;
using detail::StreamInfo;
using detail::exifOrientation;
using detail::gridOf;

namespace {

// A progressive file can carry an unbounded number of scans, each costing a
// full pass over the coefficients; real encoders write about ten.
constexpr int kMaxScans = 500;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool dataEnded = false; // libjpeg ran out of data and goes on with empty blocks
};

// After a jump back: libjpeg ran out of the memory it may use (the
// coefficients of a huge progressive file), or the data was bad.
DecodeStatus failureStatus(const jpeg_error_mgr &errors)
{
    const int code = errors.msg_code;
    return code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY || code == JERR_IMAGE_TOO_BIG
            || code == JERR_WIDTH_OVERFLOW
        ? DecodeStatus::TooLarge
        : DecodeStatus::Damaged;
}

[[noreturn]] void abandon(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}

// Warnings (corrupt data that libjpeg can step over) are neither printed nor
// fatal: the picture is shown as far as libjpeg makes it out. The ones that
// say the data has ended are noted.
void silence(j_common_ptr) {}

void notice(j_common_ptr cinfo, int level)
{
    if (level >= 0 || !cinfo->is_decompressor)
        return;
    // The file ends, or a marker cuts the scan short where no restart marker
    // can pick it up again.
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF
        || (code == JWRN_HIT_MARKER && reinterpret_cast<j_decompress_ptr>(cinfo)->restart_interval == 0))
        reinterpret_cast<ErrorManager *>(cinfo->err)->dataEnded = true;
}

void limitScans(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor) {
        auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > kMaxScans)
            abandon(cinfo);
    }
}

// Picks the smallest DCT scale (n/8) whose output covers the fitted size.
// Callers place by the stored size, so the output need not fit to the same
// rectangle; demanding that sent about one size in forty to full size.
void chooseScale(jpeg_decompress_struct &cinfo, QSize fitTarget)
{
    const QSize stored(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    if (!fitTarget.isValid() || fitTarget.isEmpty())
        return;
    if (stored.width() <= fitTarget.width() && stored.height() <= fitTarget.height())
        return;
    const QSize fitted = fittedSize(stored, fitTarget);
    for (unsigned num = 1; num < 8; ++num) {
        cinfo.scale_num = num;
        cinfo.scale_denom = 8;
        jpeg_calc_output_dimensions(&cinfo);
        const QSize out(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
        if (out.width() >= fitted.width() && out.height() >= fitted.height())
            return;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
}

// The size a frame header declares, read before libjpeg sees it (libjpeg
// refuses sides beyond its own limit without saying them). Invalid when
// there is none before the scan.
QSize declaredSize(Bytes jpeg)
{
    const auto be16 = [&](std::size_t at) { return std::size_t(jpeg[at]) << 8 | jpeg[at + 1]; };
    std::size_t at = 2;
    for (int markers = 0; markers < 1000 && at + 4 <= jpeg.size(); ++markers) {
        while (at + 1 < jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] == 0xFF)
            ++at;
        if (at + 4 > jpeg.size() || jpeg[at] != 0xFF)
            return {};
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xDA || marker == 0xD9)
            return {};
        const std::size_t length = be16(at + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 7 && at + 9 <= jpeg.size())
            return QSize(int(be16(at + 7)), int(be16(at + 5)));
        if (length < 2)
            return {};
        at += 2 + length;
    }
    return {};
}

QSize outputFor(jpeg_decompress_struct &cinfo, QSize box)
{
    chooseScale(cinfo, box);
    jpeg_calc_output_dimensions(&cinfo);
    return QSize(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
}

} // namespace

DecodeStatus detail::streamJpeg(Bytes bytes, DecodeTarget &target, StreamInfo &info)
{
    // Declared before the setjmp so that a jump back never skips a destructor;
    // the row buffer is libjpeg's, freed with the decompressor.
    jpeg_decompress_struct cinfo;
    ErrorManager errors;
    jpeg_progress_mgr progress;
    CellStage *volatile stage = nullptr;
    alignas(CellStage) unsigned char stageSpace[sizeof(CellStage)];

    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return DecodeStatus::NotThisFormat;
    if (bytes.size() < 4)
        return DecodeStatus::Damaged;
    if (bytes.size() > 0xFFFFFFFFu)
        return DecodeStatus::TooLarge;
    info.orientation = jpegOrientation(bytes);
    info.declared = declaredSize(bytes);
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = abandon;
    errors.base.output_message = silence;
    errors.base.emit_message = notice;
    jpeg_create_decompress(&cinfo);
    if (setjmp(errors.jump)) {
        if (stage)
            stage->~CellStage();
        jpeg_destroy_decompress(&cinfo);
        return failureStatus(errors.base);
    }
    // Whole-image buffers beyond this make libjpeg give up (it has no
    // backing store) before it allocates them.
    cinfo.mem->max_memory_to_use = static_cast<long>(kMaxJpegMemory);
    progress.progress_monitor = limitScans;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeStatus::Damaged;
    }
    // Three components (YCbCr or RGB) and greyscale only; CMYK and the rest
    // are not shown. The stored size is checked against the format's limit
    // before libjpeg allocates for it; what is held is the cells kept.
    const bool colour = cinfo.num_components == 3
        && (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB);
    const bool grey = cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE;
    info.declared = QSize(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
    if (!colour && !grey) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeStatus::Unsupported;
    }
    if (cinfo.image_width == 0 || cinfo.image_height == 0) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeStatus::Damaged;
    }
    if (cinfo.image_width > kMaxJpegDimension || cinfo.image_height > kMaxJpegDimension) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeStatus::TooLarge;
    }
    // Colour pictures come out of libjpeg-turbo already as 32-bit pixels in
    // QImage's layout (the fourth byte set to 0xFF), straight into the
    // row buffer; greyscale ones are widened here.
    constexpr J_COLOR_SPACE kQRgbOrder = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    cinfo.out_color_space = colour ? kQRgbOrder : JCS_GRAYSCALE;
    info.stored = info.declared;
    const QSize box = target.box(info.stored, exifOrientation(info.orientation), [&cinfo, &target](QSize b) {
        const QSize output = outputFor(cinfo, b);
        return gridOf(output, target.factor(output, b));
    });
    const QSize output = outputFor(cinfo, box);
    stage = new (stageSpace) CellStage(target, output, box);
    // What is held whole (the canvas's cells at the DCT's own scale) must be
    // within the picture limits.
    if (!stage->begin(false)) {
        stage->~CellStage();
        jpeg_destroy_decompress(&cinfo);
        return DecodeStatus::TooLarge;
    }
    jpeg_start_decompress(&cinfo);

    const int width = static_cast<int>(cinfo.output_width);
    const int height = static_cast<int>(cinfo.output_height);
    const int components = cinfo.output_components;
    if (components != 4 && components != 1) {
        stage->~CellStage();
        jpeg_destroy_decompress(&cinfo);
        return DecodeStatus::Unsupported;
    }
    // Once the data of a single-scan file has ended, libjpeg fills every
    // later block with nothing, which comes out mid-grey; a small file that
    // claims a huge size would cost as much time as a real one. Rows are
    // read on to eight rows of blocks past the output row where the end is
    // noticed (libjpeg decodes a row or two ahead of its output, and
    // upsampling reaches one row across; three are needed), the rest is
    // that grey.
    const bool singleScan = !jpeg_has_multiple_scans(&cinfo);
    const int blockRows = std::max(1, cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size);
    int readTo = height;
    const auto noteEnd = [&] {
        if (singleScan && errors.dataEnded && readTo == height)
            readTo = static_cast<int>(std::min<std::int64_t>(
                height, (std::int64_t{cinfo.output_scanline} / blockRows + 8) * blockRows));
    };
    // As many rows per call as libjpeg likes to give, which spares it
    // copying through a buffer of its own.
    constexpr int kMaxRows = 16;
    const int batch = std::clamp(cinfo.rec_outbuf_height, 1, kMaxRows);
    const JDIMENSION rowSamples = static_cast<JDIMENSION>(width) * JDIMENSION(components == 4 ? 4 : 1);
    JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, rowSamples,
                                                 static_cast<JDIMENSION>(batch));
    QRgb *wide = components == 1
        ? reinterpret_cast<QRgb *>((*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                             std::size_t(width) * sizeof(QRgb)))
        : nullptr;
    for (noteEnd(); static_cast<int>(cinfo.output_scanline) < readTo; noteEnd()) {
        if (target.stopped()) {
            stage->~CellStage();
            jpeg_destroy_decompress(&cinfo);
            return DecodeStatus::Damaged; // no longer wanted: never shown
        }
        const int y = static_cast<int>(cinfo.output_scanline);
        const int n = std::min(batch, readTo - y);
        const int got = static_cast<int>(jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(n)));
        if (got == 0)
            break;
        for (int i = 0; i < got; ++i) {
            if (!stage->wantsRow(y + i))
                continue;
            if (components == 4) {
                stage->row(y + i, reinterpret_cast<const QRgb *>(rows[i]));
            } else {
                const JSAMPLE *src = rows[i];
                for (int x = 0; x < width; ++x)
                    wide[x] = qRgb(src[x], src[x], src[x]);
                stage->row(y + i, wide);
            }
        }
    }
    const bool filled = readTo < height && static_cast<int>(cinfo.output_scanline) == readTo;
    if (!filled) {
        // Also when reading stopped early: libjpeg then says the data was
        // too little, and the file is damaged.
        jpeg_finish_decompress(&cinfo);
    }
    info.partial = errors.dataEnded;
    stage->finish(qRgb(128, 128, 128));
    stage->~CellStage();
    jpeg_destroy_decompress(&cinfo);
    return DecodeStatus::Ok;
}

} // namespace tilvane::decode
