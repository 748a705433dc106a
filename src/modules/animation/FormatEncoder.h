#pragma once
// One animated file being written: the shape every format's encoder takes
// inside the module. Frames and settings come as the C contract gives them
// (AnimationModuleAbi.h); failures are reported as one English line.

#include "encode/AnimationModuleAbi.h"

#include <cstdio>
#include <memory>
#include <string>

namespace tilvane::animation {

class FormatEncoder {
public:
    virtual ~FormatEncoder() = default;
    // Pass one, for the formats that ask for it (needs_analysis).
    virtual bool analyse(const tilvane_anim_frame &frame, std::string &error)
    {
        (void)frame;
        (void)error;
        return true;
    }
    virtual bool add(const tilvane_anim_frame &frame, std::string &error) = 0;
    // The file complete and closed.
    virtual bool finish(std::string &error) = 0;
};

// Each opens path itself; nullptr with error set when it cannot.
std::unique_ptr<FormatEncoder> makeGifEncoder(const tilvane_anim_settings &settings, const char *path,
                                              std::string &error);
std::unique_ptr<FormatEncoder> makeWebpEncoder(const tilvane_anim_settings &settings, const char *path,
                                               std::string &error);
std::unique_ptr<FormatEncoder> makeApngEncoder(const tilvane_anim_settings &settings, const char *path,
                                               std::string &error);
std::unique_ptr<FormatEncoder> makeMp4Encoder(const tilvane_anim_settings &settings, const char *path,
                                              std::string &error);

// A file written with stdio, closed (and its error checked) once.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();
    bool open(const char *path, std::string &error);
    bool write(const void *data, std::size_t size);
    bool seek(long offset);
    long tell() const;
    // Flushes and closes; false (with the system's reason) when any write failed.
    bool close(std::string &error);
    bool isOpen() const { return file_ != nullptr; }

private:
    std::FILE *file_ = nullptr;
    bool failed_ = false;
    int errno_ = 0;
};

// "what: reason" with the system's words for errno.
std::string systemError(const char *what, int errnoValue);

} // namespace tilvane::animation
