#pragma once
// Starts the signature-checking S3 test server (s3-front.js) on 127.0.0.1 for
// one test fixture and stops it again; reads objects back with a signed GET.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/servers/NodeServerProcess.h"

namespace testsupport {

std::string randomAccessKeyId();      // 20 upper-case letters and digits
std::string randomSecretAccessKey();  // 40 letters and digits

class S3TestServer {
public:
    struct Options {
        std::string accessKeyId;
        std::string secretAccessKey;
        std::string region = "us-east-1";
        std::vector<std::string> buckets;
        // HTTPS with a certificate for 127.0.0.1 made at start; caFile() trusts it.
        bool useTls = false;
    };

    explicit S3TestServer(Options options);
    ~S3TestServer();
    S3TestServer(const S3TestServer&) = delete;
    S3TestServer& operator=(const S3TestServer&) = delete;

    // Empty on success, otherwise what went wrong.
    std::string start();
    // Closes the server's stdin and waits (bounded) for it to exit.
    void stop();

    bool isRunning() const { return process_.isRunning(); }
    int port() const { return port_; }
    std::string endpoint() const {
        return (options_.useTls ? "https" : "http") + std::string("://127.0.0.1:") +
               std::to_string(port_);
    }
    std::filesystem::path caFile() const { return folder_ / "cert.pem"; }
    const std::filesystem::path& folder() const { return folder_; }

    struct Object {
        long status = 0;
        std::string body;
        std::string contentType;
    };
    // A signed GET of bucket/key through the server, with the server's credentials.
    Object getObject(const std::string& bucket, const std::string& key) const;

    // A storage that delays or refuses uploads, by a JavaScript regular expression on the
    // object key ("" for none). Each answers whether the server took the order.
    // Holds the uploads that match until release(), which passes them on.
    bool hold(const std::string& keyPattern);
    bool release();
    // Answers the uploads that match 403 AccessDenied.
    bool refuse(const std::string& keyPattern);
    // Waits (at most 20 s) until at least `count` uploads are held; the number held.
    int waitUntilHeld(int count);

private:
    // An unsigned request to the server's controls; the body, or none when it failed.
    std::optional<std::string> control(const std::string& method,
                                       const std::string& pathAndQuery) const;

    Options options_;
    std::filesystem::path folder_;
    NodeServerProcess process_;
    int port_ = 0;
};

// One server for a test suite, with fake keys made for the run; a suite makes it in
// SetUpTestSuite and checks startProblem before each test.
struct SuiteS3Server {
    SuiteS3Server(std::string region, std::string bucket)
        : server({accessKeyId, secret, std::move(region), {std::move(bucket)}}),
          startProblem(server.start()) {}
    std::string accessKeyId = randomAccessKeyId();
    std::string secret = randomSecretAccessKey();
    S3TestServer server;
    std::string startProblem;
};

}  // namespace testsupport
