#pragma once
// Start-up timing, for finding where the time to the first paint goes: with
// TILVANE_STARTUP_TRACE_FD naming an open file descriptor, each step writes
// "STEP <name> <CLOCK_MONOTONIC ns>" to it. Without it a step costs one test.

namespace tilvane {

void traceStartupStep(const char *name);

} // namespace tilvane
