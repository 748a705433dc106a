/* The contract between the encode layer and the animation module
 * (tilvane_animation.so), which the encode layer opens with dlopen when an
 * animated export first needs it: FFmpeg and libwebpmux are then loaded only
 * by the sessions that make an animation. Plain C, so the two sides share no
 * C++ types, allocators or exceptions.
 *
 * The module exports one function, TILVANE_ANIMATION_ENTRY, which returns
 * its table of functions. The table's abi must equal TILVANE_ANIMATION_ABI
 * and its size must cover every member the loader uses; anything else is
 * refused as an older or newer module.
 *
 * An encoder writes one file. The calls go: create (the file is opened);
 * for formats that need it, analyse every frame once (GIF: colour counts);
 * add every frame in order; finish (the file is complete and closed). destroy
 * is called in every case, also after a failure; the caller removes the file
 * when finish was not reached or failed. Functions that can fail return 1 on
 * success and 0 on failure, with a reason (English, one line) in error. */

#ifndef TILVANE_ANIMATION_MODULE_ABI_H
#define TILVANE_ANIMATION_MODULE_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TILVANE_ANIMATION_ABI 1
#define TILVANE_ANIMATION_ENTRY "tilvane_animation_entry_v1"

enum tilvane_anim_format {
    TILVANE_ANIM_GIF = 0,
    TILVANE_ANIM_WEBP = 1,
    TILVANE_ANIM_APNG = 2,
    TILVANE_ANIM_MP4 = 3
};

typedef struct tilvane_anim_settings {
    int32_t format;        /* enum tilvane_anim_format */
    int32_t width;         /* of every frame given, and of the file */
    int32_t height;        /* (MP4: both even) */
    int32_t alpha;         /* nonzero: frames carry alpha; GIF: 0 or 255 only */
    int32_t loop_count;    /* plays; 0 without end (MP4 has none) */
    int32_t lossless;      /* WebP */
    int32_t quality;       /* 0 to 100 (WebP quality, MP4 constant rate factor) */
    int64_t max_bitrate;   /* MP4: bits per second the rate may not pass; 0 none */
    int32_t frame_rate_x1000; /* MP4: frames per 1000 s, the rate control's hint */
    int32_t threads;       /* 0: the module's choice */
} tilvane_anim_settings;

typedef struct tilvane_anim_frame {
    const uint8_t *rgba;   /* straight (not premultiplied) RGBA, 8 bits each */
    int32_t stride;        /* bytes from one row to the next */
    int64_t start_ms;      /* the sum of the delays before it */
    int32_t duration_ms;   /* how long it shows; MP4 never gets 0 */
} tilvane_anim_frame;

typedef struct tilvane_anim_encoder tilvane_anim_encoder;

typedef struct tilvane_animation_api {
    uint32_t abi;          /* TILVANE_ANIMATION_ABI */
    uint32_t size;         /* sizeof(tilvane_animation_api) as the module was built */
    /* The libraries the module runs with and their versions, one line. */
    const char *(*libraries)(void);
    /* Nonzero when the format wants every frame through analyse first. */
    int (*needs_analysis)(int32_t format);
    /* Opens path for writing (created or truncated). NULL on failure. */
    tilvane_anim_encoder *(*create)(const tilvane_anim_settings *settings, const char *path,
                                    char *error, size_t error_size);
    int (*analyse)(tilvane_anim_encoder *encoder, const tilvane_anim_frame *frame,
                   char *error, size_t error_size);
    int (*add)(tilvane_anim_encoder *encoder, const tilvane_anim_frame *frame,
               char *error, size_t error_size);
    int (*finish)(tilvane_anim_encoder *encoder, char *error, size_t error_size);
    void (*destroy)(tilvane_anim_encoder *encoder);
} tilvane_animation_api;

typedef const tilvane_animation_api *(*tilvane_animation_entry_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
