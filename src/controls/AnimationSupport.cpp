#include "controls/AnimationSupport.h"

#include "encode/AnimatedEncoder.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <mutex>
#include <utility>
#include <vector>

namespace tilvane {
namespace {

struct Waiter {
    QPointer<QObject> context;
    std::function<void(const AnimationSupport &)> then;
};

struct State {
    std::mutex mutex;
    // The folders the module is looked for in (the tests change them), and
    // what was found there.
    QString folders;
    bool looking = false;
    AnimationSupport answer;
    std::vector<Waiter> waiters;
};

State &state()
{
    static State shared;
    return shared;
}

void deliver(std::vector<Waiter> waiters, const AnimationSupport &answer)
{
    for (Waiter &waiter : waiters) {
        // Run by the GUI thread's event loop, where the context lives.
        QMetaObject::invokeMethod(
            qApp, [waiter = std::move(waiter), answer] {
                if (waiter.context)
                    waiter.then(answer);
            },
            Qt::QueuedConnection);
    }
}

// Under the lock: starts a look unless one is going on for these folders.
void startLookLocked(State &s)
{
    const QString folders = animationModuleFolders().join(QLatin1Char('\n'));
    if (folders != s.folders) {
        s.folders = folders;
        s.answer = AnimationSupport();
        s.looking = false;
    }
    if (s.answer.known || s.looking)
        return;
    s.looking = true;
    QThreadPool::globalInstance()->start([folders] {
        AnimationSupport found;
        found.known = true;
        found.available = animatedEncodingAvailable(&found.whyNot);
        State &shared = state();
        std::vector<Waiter> waiters;
        {
            const std::lock_guard lock(shared.mutex);
            if (shared.folders != folders)
                return; // looked for elsewhere since; that look answers
            shared.looking = false;
            shared.answer = found;
            waiters.swap(shared.waiters);
        }
        deliver(std::move(waiters), found);
    });
}

} // namespace

AnimationSupport animationSupport()
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    startLookLocked(s);
    return s.answer;
}

void whenAnimationSupportKnown(QObject *context, std::function<void(const AnimationSupport &)> then)
{
    State &s = state();
    std::vector<Waiter> now;
    AnimationSupport answer;
    {
        const std::lock_guard lock(s.mutex);
        startLookLocked(s);
        if (s.answer.known) {
            now.push_back(Waiter{context, std::move(then)});
            answer = s.answer;
        } else {
            s.waiters.push_back(Waiter{context, std::move(then)});
        }
    }
    deliver(std::move(now), answer);
}

} // namespace tilvane
