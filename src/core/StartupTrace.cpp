/*
 * Writes one line per start-up step to a file descriptor read once from the environment. Tracing
 * is off when the variable is unset, empty or negative.
 */
#include "core/StartupTrace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace tilvane {

void traceStartupStep(const char *name)
{
    // The lambda runs only on the first call, so later changes to the environment are never seen.
    static const int fd = [] {
        const char *value = std::getenv("TILVANE_STARTUP_TRACE_FD");
        return value && *value ? std::atoi(value) : -1;
    }();
    if (fd < 0)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[160];
    const int n = std::snprintf(line, sizeof line, "STEP %s %lld\n", name,
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    // A line that would not fit in the 160-byte buffer, because of a long name, is dropped rather
    // than written cut short.
    if (n > 0 && n < static_cast<int>(sizeof line))
        [[maybe_unused]] const auto written = write(fd, line, static_cast<std::size_t>(n));
}

} // namespace tilvane
