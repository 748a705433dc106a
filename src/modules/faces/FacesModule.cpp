// The face-finding module: OpenCV's Haar cascades behind the plain C table of
// FacesAbi.h. It is a library of its own, opened by the program only when a
// face is first asked for, because OpenCV's object detection pulls in some
// twenty libraries that start-up and most sessions never need.
//
// The search: frontal faces first; only when there are none, faces in
// profile, on the picture and on its mirror (the cascade knows one side).
// Faces smaller than 1/20 of the short side are not looked for: framed at
// the deepest zoom (8 × fill) they would still fill less than 40 % of the
// square, and the search's cost grows with the square of the smallest
// face's inverse (1/30 would take more than twice as long).

#include "FacesAbi.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <tuple>
#include <vector>

struct tilvane_faces_detector {
    std::string folder;
    cv::CascadeClassifier frontal;
    cv::CascadeClassifier profile; // read when first needed
    bool profileRead = false;
};

namespace {

constexpr double kSmallestFace = 1.0 / 20;
constexpr double kScaleStep = 1.1;
// Windows that must agree on a face, and how near counts as agreeing
// (OpenCV's own defaults for detectMultiScale).
constexpr int kMinNeighbours = 3;
constexpr double kGroupEps = 0.2;
// Windows are grouped in eighths of a pixel of the image searched, so the
// levels' different scales lose no precision to OpenCV's integer rectangles.
constexpr double kSubpixel = 8.0;

void tell(char *why, size_t size, const std::string &text)
{
    if (why && size > 0)
        std::snprintf(why, size, "%s", text.c_str());
}

bool readCascade(cv::CascadeClassifier &cascade, const std::string &folder, const char *name, char *why, size_t size)
{
    const std::string path = folder + "/" + name;
    if (cascade.load(path) && !cascade.empty())
        return true;
    tell(why, size, "cannot read the cascade " + path);
    return false;
}

// Every window the cascade accepts, on a pyramid of halves of the image:
// each level is scanned at window sizes from 1 to 2 × the cascade's own,
// where OpenCV steps 2 pixels at a time (beyond 2 × it steps 1 pixel, which
// costs four times as much for no better faces). Boxes in kSubpixel units.
// The grey picture is searched as it is: equalising its histogram first, the
// usual recipe, made the cascade miss faces on grainy backgrounds.
std::vector<cv::Rect> windowsOf(cv::CascadeClassifier &cascade, const cv::Mat &grey, double smallest, bool mirrored)
{
    const cv::Size window = cascade.getOriginalWindowSize();
    const double first = std::min(1.0, window.width / smallest);
    cv::Mat level;
    if (first < 1.0)
        cv::resize(grey, level, cv::Size(), first, first, cv::INTER_AREA);
    else
        level = grey;
    if (mirrored) {
        cv::Mat flipped;
        cv::flip(level, flipped, 1);
        level = flipped;
    }
    std::vector<cv::Rect> all;
    const cv::Size largest(window.width * 2 - 1, window.height * 2 - 1);
    while (level.cols >= window.width && level.rows >= window.height) {
        std::vector<cv::Rect> found;
        cascade.detectMultiScale(level, found, kScaleStep, 0, 0, window, largest);
        const double kx = kSubpixel * grey.cols / level.cols;
        const double ky = kSubpixel * grey.rows / level.rows;
        for (const cv::Rect &r : found) {
            const int x = mirrored ? level.cols - r.x - r.width : r.x;
            all.emplace_back(int(std::lround(x * kx)), int(std::lround(r.y * ky)), int(std::lround(r.width * kx)),
                             int(std::lround(r.height * ky)));
        }
        cv::Mat half;
        cv::resize(level, half, cv::Size(level.cols / 2, level.rows / 2), 0, 0, cv::INTER_AREA);
        level = half;
    }
    // Sorted so that grouping sees the same order whatever order the
    // detector's threads found them in.
    std::sort(all.begin(), all.end(), [](const cv::Rect &a, const cv::Rect &b) {
        return std::tie(a.y, a.x, a.height, a.width) < std::tie(b.y, b.x, b.height, b.width);
    });
    return all;
}

std::vector<cv::Rect> faces(cv::CascadeClassifier &cascade, const cv::Mat &grey, double smallest, bool mirrored)
{
    std::vector<cv::Rect> found = windowsOf(cascade, grey, smallest, mirrored);
    cv::groupRectangles(found, kMinNeighbours, kGroupEps);
    return found;
}

bool larger(const cv::Rect &a, const cv::Rect &b)
{
    if (a.area() != b.area())
        return a.area() > b.area();
    return std::tie(a.y, a.x) < std::tie(b.y, b.x);
}

// Largest first; a box whose centre lies in a larger one is the same face
// seen twice (by both profile searches, or at two sizes) and is left out.
std::vector<cv::Rect> distinct(std::vector<cv::Rect> boxes)
{
    std::sort(boxes.begin(), boxes.end(), larger);
    std::vector<cv::Rect> kept;
    for (const cv::Rect &box : boxes) {
        const cv::Point centre(box.x + box.width / 2, box.y + box.height / 2);
        if (std::none_of(kept.begin(), kept.end(), [&](const cv::Rect &k) { return k.contains(centre); }))
            kept.push_back(box);
    }
    return kept;
}

tilvane_faces_detector *create(const char *folder, char *why, size_t size)
{
    try {
        auto *detector = new tilvane_faces_detector;
        detector->folder = folder ? folder : "";
        if (!readCascade(detector->frontal, detector->folder, TILVANE_FACES_FRONTAL_CASCADE, why, size)) {
            delete detector;
            return nullptr;
        }
        return detector;
    } catch (const std::exception &e) {
        tell(why, size, std::string("cannot read the cascades: ") + e.what());
    } catch (...) {
        tell(why, size, "cannot read the cascades");
    }
    return nullptr;
}

void destroy(tilvane_faces_detector *detector) { delete detector; }

int find(tilvane_faces_detector *detector, const uint8_t *grey, int width, int height, ptrdiff_t stride,
         tilvane_faces_box *boxes, int capacity, char *why, size_t size)
{
    if (!detector || !grey || width <= 0 || height <= 0 || stride < width || capacity < 0) {
        tell(why, size, "no picture to search");
        return -1;
    }
    try {
        const cv::Mat image(height, width, CV_8UC1, const_cast<uint8_t *>(grey), size_t(stride));
        const cv::Size window = detector->frontal.getOriginalWindowSize();
        if (width < window.width || height < window.height)
            return 0;
        const double smallest = std::max<double>(window.width, kSmallestFace * std::min(width, height));
        std::vector<cv::Rect> found = faces(detector->frontal, image, smallest, false);
        if (found.empty()) {
            if (!detector->profileRead) {
                if (!readCascade(detector->profile, detector->folder, TILVANE_FACES_PROFILE_CASCADE, why, size))
                    return -1;
                detector->profileRead = true;
            }
            found = faces(detector->profile, image, smallest, false);
            const std::vector<cv::Rect> otherSide = faces(detector->profile, image, smallest, true);
            found.insert(found.end(), otherSide.begin(), otherSide.end());
        }
        found = distinct(std::move(found));
        const int count = int(found.size());
        for (int i = 0; i < std::min(count, capacity); ++i)
            boxes[i] = {found[i].x / kSubpixel, found[i].y / kSubpixel, found[i].width / kSubpixel,
                        found[i].height / kSubpixel};
        return count;
    } catch (const std::exception &e) {
        tell(why, size, std::string("the face search failed: ") + e.what());
    } catch (...) {
        tell(why, size, "the face search failed");
    }
    return -1;
}

const tilvane_faces_api kApi = {TILVANE_FACES_ABI_VERSION, create, destroy, find};

} // namespace

extern "C" __attribute__((visibility("default"))) const tilvane_faces_api *tilvane_faces_entry(uint32_t abi_version)
{
    return abi_version == TILVANE_FACES_ABI_VERSION ? &kApi : nullptr;
}
