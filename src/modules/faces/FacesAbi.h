/* The face-finding module's interface: plain C, so that the program and the
 * module (which links OpenCV) share no C++ types or exceptions. The program
 * opens the module with dlopen, looks up TILVANE_FACES_ENTRY and asks it for
 * the table of the version it was built with; a module that does not speak
 * that version answers NULL.
 *
 * A detector is not safe to share between threads: the program keeps one per
 * thread that searches at a time. Every function catches its own failures;
 * none throws or aborts. */
#ifndef TILVANE_FACES_ABI_H
#define TILVANE_FACES_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TILVANE_FACES_ABI_VERSION 1u
#define TILVANE_FACES_ENTRY "tilvane_faces_entry"

/* The Haar cascades the module reads, from Debian's opencv-data package. */
#define TILVANE_FACES_FRONTAL_CASCADE "haarcascade_frontalface_alt2.xml"
#define TILVANE_FACES_PROFILE_CASCADE "haarcascade_profileface.xml"

/* A face's box in the pixels of the image searched. */
typedef struct tilvane_faces_box {
    double x;
    double y;
    double width;
    double height;
} tilvane_faces_box;

typedef struct tilvane_faces_detector tilvane_faces_detector;

typedef struct tilvane_faces_api {
    uint32_t abi_version; /* TILVANE_FACES_ABI_VERSION */
    /* A detector reading the Haar cascades in cascade_folder; NULL when they
     * cannot be read, with the reason (UTF-8) in why. */
    tilvane_faces_detector *(*create)(const char *cascade_folder, char *why, size_t why_size);
    void (*destroy)(tilvane_faces_detector *detector);
    /* Searches an 8-bit grey image (rows stride bytes apart) and writes up to
     * capacity boxes, largest first. Returns how many faces it found (which
     * may be more than capacity), or -1 with the reason in why. The same
     * image gives the same boxes, whatever thread or detector searches it. */
    int (*find)(tilvane_faces_detector *detector, const uint8_t *grey, int width, int height, ptrdiff_t stride,
                tilvane_faces_box *boxes, int capacity, char *why, size_t why_size);
} tilvane_faces_api;

/* The module's one exported function. */
typedef const tilvane_faces_api *(*tilvane_faces_entry_function)(uint32_t abi_version);

#ifdef __cplusplus
}
#endif

#endif
