#pragma once
// Whether the animated formats can be written. The first look opens the
// animation module, which loads FFmpeg and a hundred-odd libraries (a few
// hundred milliseconds), so it is made once off the GUI thread and the
// answer kept; dialogs and menus ask without ever waiting for it.

#include <QObject>
#include <QString>
#include <functional>

namespace tilvane {

struct AnimationSupport {
    bool known = false;     // false while the module is still being looked for
    bool available = false;
    QString whyNot;         // a sentence naming the Debian packages, when not available
};

// The answer so far; the first call starts the look and answers at once.
AnimationSupport animationSupport();
// then(answer) on the GUI thread once the answer is known (from the event
// loop even when it already is), unless context is gone by then.
void whenAnimationSupportKnown(QObject *context, std::function<void(const AnimationSupport &)> then);

} // namespace tilvane
