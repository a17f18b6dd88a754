#pragma once
// Starts the SMTP test server (smtp-test-server.js) on 127.0.0.1 for one test
// fixture and stops it again. Makes at start a certificate authority, a second
// one that signed nothing of the server's, and the server's certificate for
// 127.0.0.1 and localhost. Collects what the server reports (connections,
// logins, received messages, parsed) as JSON events.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/servers/NodeServerProcess.h"

namespace testsupport {

class SmtpTestServer {
public:
    // Which of the server's listeners (see smtp-test-server.js).
    enum class Listener { starttls, tls, plain, noauth, loginonly };

    struct Options {
        std::string user;
        std::string password;
    };

    explicit SmtpTestServer(Options options);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    // Empty on success, otherwise what went wrong.
    std::string start();
    // Closes the server's stdin and waits (bounded) for it to exit.
    void stop();

    int port(Listener listener) const;
    // The authority that signed the server's certificate, and one that did not.
    std::filesystem::path caFile() const { return folder_ / "ca.pem"; }
    std::filesystem::path otherCaFile() const { return folder_ / "other-ca.pem"; }

    using Event = nlohmann::json;
    std::size_t eventCount() const;
    std::vector<Event> eventsSince(std::size_t first) const;
    // The first event from index `first` on that satisfies the predicate,
    // waiting for it at most `timeout`.
    std::optional<Event> waitForEvent(std::size_t first,
                                      const std::function<bool(const Event&)>& predicate,
                                      std::chrono::milliseconds timeout) const;

    static const char* nameOf(Listener listener);

private:
    void readOutput(int fd);

    Options options_;
    std::filesystem::path folder_;
    NodeServerProcess process_;
    std::thread reader_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::optional<nlohmann::json> ports_;
    std::vector<Event> events_;
    bool isOutputClosed_ = false;
};

// One server for a test suite, with fake credentials made for the run; a suite
// makes it in SetUpTestSuite and checks startProblem before each test.
struct SuiteSmtpServer {
    std::string user = "mailer-" + randomText(8);
    std::string password = randomText(24);
    SmtpTestServer server{{user, password}};
    std::string startProblem = server.start();
};

}  // namespace testsupport
