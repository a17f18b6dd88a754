#pragma once
// A program run by a test as a person would run it: its arguments, its
// environment, its standard output and error read through pipes, signals sent
// to it, and every wait bounded and ended by the event it waits for.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bwtest {

class ChildProcess {
public:
    struct Options {
        std::vector<std::string> arguments;              // without the program itself
        std::map<std::string, std::string> environment;  // added to the test's own
        std::vector<std::string> unset;                  // removed from the test's own
        std::string workingFolder;                       // empty: the test's own
    };

    ChildProcess(const std::string& program, const Options& options);
    // Kills a child that is still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Reads output until a standard-output line satisfies the predicate, the
    // child ends or the time is up; true when a line did.
    bool waitForLine(const std::function<bool(const std::string&)>& predicate,
                     std::chrono::milliseconds timeout);
    // Reads output for the whole span (unless the child ends first); the
    // standard-output lines that arrived meanwhile.
    std::vector<std::string> linesWithin(std::chrono::milliseconds span);
    // Waits for the child to end, reading its output meanwhile. The exit code,
    // or -signal when a signal ended it; none when the time ran out.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    void signal(int number);

    const std::vector<std::string>& out() const { return out_; }
    const std::vector<std::string>& err() const { return err_; }
    // CPU seconds (user and system) the child has used so far, from /proc.
    double cpuSeconds() const;

private:
    // Reads what is available for up to the timeout; false once both pipes are closed.
    bool readSome(std::chrono::milliseconds timeout);
    static void takeLines(std::string& pending, std::vector<std::string>& lines);

    pid_t pid_ = -1;
    int pidFd_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string outPending_;
    std::string errPending_;
    std::vector<std::string> out_;
    std::vector<std::string> err_;
    std::optional<int> status_;
};

}  // namespace bwtest
