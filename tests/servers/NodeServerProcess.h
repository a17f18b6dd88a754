#pragma once
// A test server written for node, run as a child: its stdin is a pipe that
// the server watches (closing it asks the server to stop), its stdout a pipe
// that the caller reads (ports, events).

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Random text of the given length from the alphabet, for fake credentials.
std::string randomText(std::size_t length,
                       std::string_view alphabet =
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                           "0123456789");

class NodeServerProcess {
public:
    NodeServerProcess() = default;
    // stop().
    ~NodeServerProcess();
    NodeServerProcess(const NodeServerProcess&) = delete;
    NodeServerProcess& operator=(const NodeServerProcess&) = delete;

    // Runs `node script arguments...` with the test's environment, less the
    // variables whose names start with `ownPrefix`, plus `environment`
    // ("NAME=value" each, for secrets that stay out of the process list).
    // Empty on success, otherwise what went wrong.
    std::string start(const std::string& script, const std::vector<std::string>& arguments,
                      std::string_view ownPrefix, const std::vector<std::string>& environment);
    // The read end of the server's stdout, which the caller then owns and closes.
    int takeOutput();
    // Closes the server's stdin and waits (bounded) for it to exit; kills it
    // when it does not.
    void stop();

    bool isRunning() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int output_ = -1;
};

}  // namespace testsupport
