/*
 * Starts a program directly from an argument list and talks to it over pipes. One poll loop feeds
 * its input and drains both output streams together, so neither side can block the other on a full
 * pipe. The loop ends when both outputs are closed, the deadline passes or a stop request writes
 * to the wake pipe; the child is then reaped and its exit status recorded. The PATH lookup is
 * separate and starts nothing.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace halvo::sys {
namespace {

// Owns both descriptors of a pipe. -1 marks an end as closed, so closing twice is harmless and an
// early return releases whatever is still open.
struct Pipe {
    int fd[2] = {-1, -1};
    // Close-on-exec keeps the child from inheriting the parent's ends; holding the write end of
    // its own input, it would never see end of file.
    bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    void closeEnd(int i) {
        if (fd[i] >= 0) ::close(fd[i]);
        fd[i] = -1;
    }
    ~Pipe() { closeEnd(0), closeEnd(1); }
};

}  // namespace

bool programExists(std::string_view name) {
    if (name.find('/') != std::string_view::npos) return ::access(std::string(name).c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest(path);
    while (true) {
        auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // An empty entry means the current folder: "/usr/bin::/bin" is tried as "/usr/bin", "."
        // and "/bin".
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + std::string(name);
        struct stat st {};
        // Folders can carry the execute bit too, hence the test for a regular file.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

Result<ProcessResult> runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    if (argv.empty()) return fail(ErrorCode::InvalidInput, "no program given");
    if (options.stop.stop_requested()) return fail(ErrorCode::Cancelled, argv[0] + ": not started, stopping");
    // The wake pipe gets a byte when a stop is requested, so the wait below ends at once.
    Pipe in, out, err, wake;
    if (!in.open() || !out.open() || !err.open() || !wake.open())
        return fail(std::string("pipe: ") + std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail(argv[0] + ": " + std::strerror(rc));

    // The child has its own copies. If the parent kept the output write ends open, its reads would
    // never reach end of file.
    in.closeEnd(0);
    out.closeEnd(1);
    err.closeEnd(1);

    // A child that exits without reading its input must not kill us with SIGPIPE.
    static std::once_flag sigpipeIgnored;
    std::call_once(sigpipeIgnored, [] { ::signal(SIGPIPE, SIG_IGN); });

    // Declared after the pipes, so it is destroyed first; its destructor waits for a callback
    // running on another thread, which keeps the wake descriptor valid.
    std::stop_callback onStop(options.stop, [&wake] {
        char byte = 1;
        (void)!::write(wake.fd[1], &byte, 1);
    });

    ProcessResult result;
    std::string_view pending = options.input;
    // Without input the child sees end of file at once. Otherwise writes must not block, or a
    // child busy writing output could deadlock with us.
    if (pending.empty())
        in.closeEnd(1);
    else
        ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);

    auto deadline = options.timeout ? std::chrono::steady_clock::now() + *options.timeout
                                    : std::chrono::steady_clock::time_point::max();
    bool killed = false;
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        pollfd fds[4];
        int n = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        const int wakeIdx = n;
        fds[n++] = {wake.fd[0], POLLIN, 0};
        if (out.fd[0] >= 0) outIdx = n, fds[n++] = {out.fd[0], POLLIN, 0};
        if (err.fd[0] >= 0) errIdx = n, fds[n++] = {err.fd[0], POLLIN, 0};
        if (in.fd[1] >= 0) inIdx = n, fds[n++] = {in.fd[1], POLLOUT, 0};
        int waitMs = -1;
        if (options.timeout) {
            // Recomputed on every pass, so an interrupted poll does not extend the deadline.
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::kill(pid, SIGKILL);
                killed = true;
                break;
            }
            waitMs = static_cast<int>(left.count());
        }
        int ready = ::poll(fds, n, waitMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[wakeIdx].revents & POLLIN) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        char buf[4096];
        auto drain = [&](int idx, Pipe& p, std::string& sink) {
            // A hang-up can arrive without POLLIN; the read then returns 0 and closes the end.
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t got = ::read(p.fd[0], buf, sizeof buf);
            if (got > 0)
                sink.append(buf, std::min(static_cast<size_t>(got), kMaxCapturedBytes - sink.size()));
            else if (got == 0 || errno != EINTR)
                p.closeEnd(0);
        };
        drain(outIdx, out, result.output);
        drain(errIdx, err, result.errors);
        if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = ::write(in.fd[1], pending.data(), pending.size());
            if (put > 0) pending.remove_prefix(static_cast<size_t>(put));
            // Any other error, such as EPIPE, means the rest cannot be delivered, so it is dropped
            // and the pipe closed.
            if (put < 0 && errno != EAGAIN && errno != EINTR) pending = {};
            if (pending.empty()) in.closeEnd(1);
        }
    }
    // A child that closed its outputs but still reads input needs this end of file to exit.
    in.closeEnd(1);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = (!killed && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace halvo::sys
