/*
 * Starts a program with posix_spawn, its stdout and stderr on pipes, and lets a test read its
 * output line by line and wait for it to end. readSome() is the one place that polls and reads
 * both pipes, splitting text into out_ and err_ through takeLines(). waitForLine(), linesWithin()
 * and waitForExit() each drive readSome() against a deadline. The exit status is kept in status_
 * once the child is reaped, which also stops signal() and the destructor from acting on a pid that
 * may since have been reused.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace bwtest {

using Clock = std::chrono::steady_clock;

// Both pipes are close-on-exec. The dup2 actions give the child plain copies on descriptors 1 and
// 2, so no other pipe end leaks into it.
ChildProcess::ChildProcess(const std::string& program, const Options& options) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");

    // The child's environment is the parent's, minus options.unset, then overridden by
    // options.environment. The map sorts entries by name and keeps one value per name.
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& name : options.unset) environment.erase(name);
    for (const auto& [name, value] : options.environment) environment[name] = value;
    std::vector<std::string> environmentTexts;
    for (const auto& [name, value] : environment) environmentTexts.push_back(name + "=" + value);
    std::vector<char*> environmentPointers;
    for (auto& text : environmentTexts) environmentPointers.push_back(text.data());
    environmentPointers.push_back(nullptr);

    // posix_spawn does not search PATH, so program must be a path. It is also passed as argv[0].
    std::vector<std::string> argumentTexts{program};
    argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argumentPointers;
    for (auto& text : argumentTexts) argumentPointers.push_back(text.data());
    argumentPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    // The child starts with no blocked signals, whatever the test's threads block.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    int spawned = posix_spawn(&pid_, program.c_str(), &actions, &attributes,
                              argumentPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    ::close(err[1]);
    // The write ends are closed in the parent so the read ends see end of file once the child
    // exits.
    outFd_ = out[0];
    errFd_ = err[0];
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
    // The pidfd lets waitForExit poll for the child's end; it is -1 when the call fails.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess() {
    // A child that was never reaped is killed and reaped here, so it does not outlive the object.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {pidFd_, outFd_, errFd_})
        if (fd >= 0) ::close(fd);
}

// Moves every complete line out of pending without its newline; a trailing partial line stays.
void ChildProcess::takeLines(std::string& pending, std::vector<std::string>& lines) {
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        lines.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
    }
}

bool ChildProcess::readSome(std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    // poll ignores negative descriptors, so a closed stream is skipped while the other is still
    // read.
    if (outFd_ < 0 && errFd_ < 0) return false;
    int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
    // A timeout or poll error counts as still open, so callers keep looping until their own
    // deadline.
    if (ready <= 0) return true;
    char buffer[4096];
    struct Stream {
        int& fd;
        std::string& pending;
        std::vector<std::string>& lines;
    };
    Stream streams[2] = {{outFd_, outPending_, out_}, {errFd_, errPending_, err_}};
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t count = ::read(streams[i].fd, buffer, sizeof buffer);
        // End of file or an error closes that stream and flushes its last unterminated line; for
        // example, "done" with no newline still becomes a line.
        if (count <= 0) {
            ::close(streams[i].fd);
            streams[i].fd = -1;
            if (!streams[i].pending.empty()) streams[i].lines.push_back(streams[i].pending);
            streams[i].pending.clear();
            continue;
        }
        streams[i].pending.append(buffer, static_cast<size_t>(count));
        takeLines(streams[i].pending, streams[i].lines);
    }
    // Returns false only once both streams are closed.
    return outFd_ >= 0 || errFd_ >= 0;
}

bool ChildProcess::waitForLine(const std::function<bool(const std::string&)>& predicate,
                               std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // checked persists across reads, so each stdout line is tested once. stderr lines are never
    // tested.
    size_t checked = 0;
    for (;;) {
        for (; checked < out_.size(); ++checked)
            if (predicate(out_[checked])) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !readSome(left)) return false;
    }
}

// Reads for the whole span and ends early only when both pipes close. Returns the stdout lines
// that arrived during it.
std::vector<std::string> ChildProcess::linesWithin(std::chrono::milliseconds span) {
    auto deadline = Clock::now() + span;
    size_t before = out_.size();
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !readSome(left)) break;
    }
    return {out_.begin() + static_cast<long>(before), out_.end()};
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    // Once reaped, the cached status is returned without waiting.
    if (status_) return status_;
    auto deadline = Clock::now() + timeout;
    auto left = [&] {
        auto span = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return std::max(span, std::chrono::milliseconds(0));
    };
    // The pipes close when the child ends; reading also keeps a child that
    // writes much from blocking on a full pipe.
    while (left().count() > 0 && readSome(left())) {
    }
    // Waits on the pidfd for whatever is left of the deadline, then reaps without blocking. A
    // child still running gives nullopt.
    pollfd exited{pidFd_, POLLIN, 0};
    ::poll(&exited, 1, static_cast<int>(left().count()));
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) != pid_) return std::nullopt;
    // A normal exit gives its exit code and death by signal gives the negated signal number, so
    // SIGKILL gives -9.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    return status_;
}

void ChildProcess::signal(int number) {
    // Does nothing once the exit has been seen, since the pid may by then belong to another
    // process.
    if (pid_ > 0 && !status_) ::kill(pid_, number);
}

double ChildProcess::cpuSeconds() const {
    // If the file cannot be read, text is empty, no ')' is found, and -1 is returned.
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Fields after the command name, which is in parentheses and may hold blanks.
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Counting starts at the state field, field 3. Fields 14 and 15 are user and system time in
    // clock ticks; for example, 150 + 50 ticks at 100 per second give 2.0 s.
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

}  // namespace bwtest
