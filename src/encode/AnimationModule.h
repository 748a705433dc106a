#pragma once
// Opening the animation module (tilvane_animation.so) and keeping it open.

#include "encode/AnimationModuleAbi.h"

#include <QString>
#include <QStringList>

namespace tilvane::detail {

struct AnimationModule {
    const tilvane_animation_api *api = nullptr; // null when it could not be opened
    QString path;    // the file opened, or the last one tried
    QString problem; // why not, in the loader's (English) words
};

// The module from the first of folders that has it, opened once per list of
// folders and then kept for the life of the process (FFmpeg is not made to
// be unloaded). Thread-safe.
AnimationModule animationModuleFrom(const QStringList &folders);

} // namespace tilvane::detail
