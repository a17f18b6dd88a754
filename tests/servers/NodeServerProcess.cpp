/*
 * Starts a node script as a child process with pipes on its standard input and output, and stops
 * it. start builds the argument list and an environment that drops inherited variables starting
 * with a given prefix and appends the given ones, then spawns; on success the object holds the
 * child's pid, the write end of its stdin and the read end of its stdout. stop closes stdin, waits
 * up to five seconds for exit, then kills and reaps. The destructor stops and closes the output
 * unless takeOutput has handed it over.
 */
#include "tests/servers/NodeServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <utility>

extern char** environ;

namespace testsupport {

namespace {

// Milliseconds stop waits before sending SIGKILL.
constexpr int kStopTimeoutMs = 5000;

// Waits for the child to exit, at most timeoutMs; true when it was reaped.
bool waitForExit(pid_t pid, int timeoutMs) {
    // A pidfd becomes readable when the process exits, so poll can wait with a timeout; if it
    // cannot be opened, waitpid below blocks without one.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        poll(&entry, 1, timeoutMs);
        close(pidfd);
    }
    int status = 0;
    // With a pidfd the non-blocking waitpid decides the answer, whatever poll returned.
    return waitpid(pid, &status, pidfd >= 0 ? WNOHANG : 0) == pid;
}

}  // namespace

std::string randomText(std::size_t length, std::string_view alphabet) {
    std::random_device device;
    // Each character is an index drawn uniformly from the alphabet with random_device.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[pick(device)];
    return text;
}

NodeServerProcess::~NodeServerProcess() {
    stop();
    if (output_ >= 0) close(output_);
}

std::string NodeServerProcess::start(const std::string& script,
                                     const std::vector<std::string>& arguments,
                                     std::string_view ownPrefix,
                                     const std::vector<std::string>& environment) {
    std::vector<std::string> command = {"node", script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        // An empty prefix matches every entry, leaving only the given variables.
        if (std::string_view(*entry).substr(0, ownPrefix.size()) != ownPrefix)
            variables.emplace_back(*entry);
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& entry : variables) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int input[2];
    int output[2];
    // O_CLOEXEC keeps these ends out of other children; the dup2 copies in the child do not carry
    // the flag, so node keeps its stdin and stdout.
    if (pipe2(input, O_CLOEXEC) != 0) return std::string("pipe failed: ") + std::strerror(errno);
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return std::string("pipe failed: ") + std::strerror(errno);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // posix_spawnp finds node on PATH and returns an error number rather than setting errno.
    int spawned = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends, so node sees end of input when stdin_ closes and a reader
    // sees end of output when node exits.
    close(input[0]);
    close(output[1]);
    if (spawned != 0) {
        close(input[1]);
        close(output[0]);
        pid_ = -1;
        return std::string("node could not be started: ") + std::strerror(spawned);
    }
    stdin_ = input[1];
    output_ = output[0];
    return {};
}

// The caller owns the returned descriptor; the destructor then leaves it open.
int NodeServerProcess::takeOutput() { return std::exchange(output_, -1); }

void NodeServerProcess::stop() {
    if (stdin_ >= 0) {
        close(stdin_);
        stdin_ = -1;
    }
    // No child to wait for: never started, start failed or already stopped.
    if (pid_ <= 0) return;
    if (!waitForExit(pid_, kStopTimeoutMs)) {
        kill(pid_, SIGKILL);
        // After SIGKILL the blocking waitpid reaps the child.
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

}  // namespace testsupport
