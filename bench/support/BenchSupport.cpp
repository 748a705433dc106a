/*
 * Implements the shared bench helpers. They are a monotonic clock in nanoseconds and milliseconds,
 * this process's CPU time, medians and percentiles over a sorted copy, fields read from /proc
 * status files, a whole-file read into uninitialised bytes, and the RESULT line printer. runChild
 * spawns a program with an adjusted environment, collects what it writes to a pipe, and waits for
 * its exit through a pidfd under a deadline. The functions keep no shared state. runChild's
 * startNs comes from nowNs, the clock all processes share, so a time the child reports on that
 * clock can be subtracted from it directly.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace bench {

std::int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // tv_sec is widened to 64 bits before the multiply, so seconds times 1e9 is computed in 64
    // bits whatever the width of time_t.
    return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

double nowMs() { return static_cast<double>(nowNs()) / 1e6; }

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The microseconds are divided as a double so the sub-millisecond part survives; for example,
    // 1 s and 2500 us gives 1002.5 ms.
    const auto ms = [](const timeval &t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The vector is taken by value, so sorting it leaves the caller's order untouched.
double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

double percentile(std::vector<double> values, double fraction)
{
    // An empty list has no rank to read, so the result is NaN rather than an index into nothing.
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    // Linear between the two nearest ranks, so an even count gives the mean of the middle two.
    const double at = fraction * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(at));
    // high is clamped for fraction 1.0 or a single value. For example, with four values and
    // fraction 0.5, at = 1.5, low = 1, high = 2, and the result is values[1] plus half the step to
    // values[2].
    const auto high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

long statusKb(const char *field, int pid)
{
    // A pid of 0 or below reads this process's own status.
    const std::string path = pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status";
    std::ifstream in(path);
    std::string line;
    const std::size_t n = std::strlen(field);
    // The match is by prefix, so callers pass the name with its colon ("VmHWM:"). strtol skips the
    // spaces after it and stops at " kB". A file that cannot be opened or a missing field gives 0.
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0)
            return std::strtol(line.c_str() + n, nullptr, 10);
    return 0;
}

std::optional<FileBytes> readFile(const std::string &path)
{
    // In one read of the known size, as the program reads a picture file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<FileBytes> bytes;
    if (fstat(fd, &info) == 0 && info.st_size >= 0) {
        FileBytes data(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        // read may return fewer bytes than asked, so the loop continues until the size from fstat
        // is filled. End of file or an error stops it early, and then no bytes are returned at
        // all.
        while (done < data.size()) {
            const ssize_t got = read(fd, data.data() + done, data.size() - done);
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        if (done == data.size())
            bytes = std::move(data);
    }
    close(fd);
    return bytes;
}

void result(const std::string &key, double value)
{
    // The flush makes each line reach a collector reading a pipe at once, not when the buffer
    // fills or the process ends.
    std::printf("RESULT %s %.6g\n", key.c_str(), value);
    std::fflush(stdout);
}

ChildRun runChild(const std::vector<std::string> &argv, const ChildOptions &options)
{
    ChildRun run;
    int pipeFds[2] = {-1, -1};
    // A pipe is made only when something will read it. O_CLOEXEC keeps the parent's ends out of
    // the child; the dup2 action gives the child its own copy, which has no close-on-exec flag.
    const bool reading = options.reportFd >= 0 || options.captureStdout;
    if (reading && pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in order. With captureStdout, fd 1 is first opened on /dev/null and then
    // replaced by the pipe's write end below, while stderr stays on /dev/null.
    if (options.quiet || options.captureStdout) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (options.captureStdout)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else if (options.reportFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], options.reportFd);

    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const std::string &extra : options.extraEnv) {
        // The name keeps its '=', so replacing "LD_PRELOAD=" removes only that variable and not
        // another name that starts with the same letters.
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&](const std::string &e) { return e.compare(0, name.size(), name) == 0; });
        env.push_back(extra);
    }
    // These pointers point into env and args, which must stay unchanged until posix_spawn has run.
    // argv is copied because data() on a const string gives no writable char*.
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char *> argp;
    for (std::string &a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    pid_t pid = 0;
    // The clock is read just before the spawn, so the spawn's own cost counts in every time
    // measured from startNs.
    run.startNs = nowNs();
    const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that the read sees end of file once the child and
    // anything that inherited the pipe have closed theirs.
    if (reading)
        close(pipeFds[1]);
    if (spawned != 0) {
        if (reading)
            close(pipeFds[0]);
        return run;
    }

    // The child's end is waited for through a pidfd, so its exit is seen at
    // once without polling and a hung child can still be timed out.
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // A kernel without pidfd_open returns -1 here. The poll below then waits at most 1 ms at a
    // time, so wait4 is still tried often.
    const double deadline = nowMs() + options.timeoutMs;
    bool timedOut = false;
    bool exited = false;
    bool pipeOpen = reading;
    int status = 0;
    rusage usage{};
    char buffer[4096];
    // The loop runs until the child has exited and the pipe is drained, so output written just
    // before exit is not lost.
    while (!exited || pipeOpen) {
        const int left = static_cast<int>(deadline - nowMs());
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (pipeOpen)
            fds[n++] = pollfd{pipeFds[0], POLLIN, 0};
        if (!exited)
            fds[n++] = pollfd{pidFd, POLLIN, 0};
        const int ready = poll(fds, n, pidFd < 0 && !exited ? std::min(left, 1) : left);
        if (ready < 0 && errno != EINTR)
            break;
        // The non-blocking wait4 reaps the child and fills its rusage. wallMs is set at the first
        // pass that sees the exit.
        if (!exited && wait4(pid, &status, WNOHANG, &usage) == pid) {
            exited = true;
            run.wallMs = static_cast<double>(nowNs() - run.startNs) / 1e6;
        }
        // The pipe is always fds[0] while it is open, because it is added first. A hang-up makes
        // read return 0, which ends reading.
        if (pipeOpen && ready > 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got > 0)
                run.output.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                pipeOpen = false;
        }
    }
    if (reading)
        close(pipeFds[0]);
    // After a timeout or a failed poll, the child is killed and reaped, and wallMs then includes
    // the whole wait.
    if (!exited) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
        run.wallMs = static_cast<double>(nowNs() - run.startNs) / 1e6;
    }
    if (pidFd >= 0)
        close(pidFd);
    // A child ended by a signal has no exit status, so its exit code is -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxRssKb = usage.ru_maxrss;
    run.ok = !timedOut && run.exitCode == 0;
    return run;
}

std::optional<double> findValue(const std::string &text, const std::string &key)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        // Only the first occurrence of the key that is followed by a number counts. If the word
        // after the key is not a number, the stream fails and the rest of that line is skipped.
        while (words >> word) {
            if (word == key) {
                double value = 0;
                if (words >> value)
                    return value;
            }
        }
    }
    return std::nullopt;
}

std::string selfPath()
{
    char buffer[4096];
    // readlink does not add a terminator, so the string is built from the returned length. A
    // failure gives an empty path.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string findExecutable(const std::string &given, std::initializer_list<const char *> candidates)
{
    if (!given.empty())
        return given;
    for (const char *candidate : candidates)
        if (access(candidate, X_OK) == 0)
            return candidate;
    return {};
}

} // namespace bench
