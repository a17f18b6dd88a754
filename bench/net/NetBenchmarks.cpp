// Upload of a 5 MB photo to the local S3 test server: our client beside the
// curl command line sending the same file there, and the ratio of the two.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>

#include "platform/net/TransferUtility.h"
#include "tests/servers/S3TestServer.h"

using namespace platform;
using namespace testsupport;

// The environment handed to posix_spawnp, so curl runs with this process's environment.
extern char** environ;

namespace {

// 5 × 1024 × 1024 = 5 242 880 bytes: the size of the file main writes and the amount each
// iteration counts towards the throughput.
constexpr std::size_t kPhotoBytes = 5 * 1024 * 1024;
const std::string kBucket = "bench";
const std::string kRegion = "us-east-1";

// Everything main prepares before the run; setup points at main's local copy only while
// RunSpecifiedBenchmarks runs, and both benchmarks dereference it without a check.
struct Setup {
    std::unique_ptr<S3TestServer> server;
    StaticCredentials credentials;
    std::filesystem::path folder;
    std::filesystem::path photo;
    std::filesystem::path curlConfig;
    std::string payloadHash;
};
Setup* setup = nullptr;

// Hashes the whole string in one EVP call and writes each digest byte as two lower-case hex
// digits, so a SHA-256 digest of 32 bytes becomes 64 characters; pair holds two digits and the
// terminator.
std::string sha256Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// Each iteration uploads the same file under a new key and waits up to 60 seconds; the first error
// or time-out ends the loop.
void uploadWithOurClient(benchmark::State& state) {
    TransferUtility utility(
        ObjectStorageConfiguration{kRegion, setup->credentials, setup->server->endpoint(), "", ""});
    int round = 0;
    for (auto _ : state) {
        std::string key =
            "check/jpg/year=2026/month=12/day=14/ours_" + std::to_string(round++) + ".jpg";
        auto task = utility.uploadFile(setup->photo, kBucket, key, "image/jpeg", {}, {});
        if (!task->waitUntilCompleted(std::chrono::seconds(60)) || task->error()) {
            state.SkipWithError(task->error() ? task->error()->description.c_str() : "time-out");
            break;
        }
    }
    // Iterations × 5 MiB, so the report shows bytes per second besides the time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPhotoBytes));
}
BENCHMARK(uploadWithOurClient)->Unit(benchmark::kMillisecond)->UseRealTime();

// curl reads its credentials from a config file so that the secret stays out
// of the process list; the payload hash is computed once beforehand, so this
// side does not pay for hashing the file.
void uploadWithCurlCommandLine(benchmark::State& state) {
    // Each iteration spawns one curl process and waits for it, so its start-up is part of the
    // measured time.
    int round = 0;
    for (auto _ : state) {
        // The '=' in the key's path is written as %3D here, while our client is given the key as
        // it stands.
        std::string url = setup->server->endpoint() + "/" + kBucket +
                          "/check/jpg/year%3D2026/month%3D12/day%3D14/curl_" +
                          std::to_string(round++) + ".jpg";
        // --fail turns an HTTP error status into a non-zero exit, which the check below catches;
        // --aws-sigv4 has curl sign the request itself.
        std::vector<std::string> arguments = {"curl",
                                              "--silent",
                                              "--show-error",
                                              "--fail",
                                              "--output",
                                              "/dev/null",
                                              "--config",
                                              setup->curlConfig.string(),
                                              "--aws-sigv4",
                                              "aws:amz:" + kRegion + ":s3",
                                              "--header",
                                              "x-amz-content-sha256: " + setup->payloadHash,
                                              "--header",
                                              "Content-Type: image/jpeg",
                                              "--upload-file",
                                              setup->photo.string(),
                                              url};
        std::vector<char*> argv;
        // The pointers point into arguments, which outlives the spawn; posix_spawnp needs the
        // closing null.
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid;
        int status = 0;
        // A failed spawn or wait, an abnormal end or any non-zero exit status ends the benchmark.
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the curl command line failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPhotoBytes));
}
BENCHMARK(uploadWithCurlCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's time per iteration so that main() can print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour only when standard output is a terminal.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // Only plain iteration runs are kept, not aggregates; a later run of the same function
            // overwrites an earlier one.
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Setup local;
    // Fresh random credentials for each run, shared by the server, our client and curl's config
    // file.
    local.credentials = {randomAccessKeyId(), randomSecretAccessKey()};
    local.server = std::make_unique<S3TestServer>(S3TestServer::Options{
        local.credentials.accessKeyId, local.credentials.secretAccessKey, kRegion, {kBucket}});
    // start returns an empty string on success and otherwise a description of the problem.
    if (auto problem = local.server->start(); !problem.empty()) {
        std::cerr << "S3 test server: " << problem << "\n";
        return 1;
    }
    local.folder = local.server->folder() / "bench";
    std::filesystem::create_directories(local.folder);
    // Pseudo-random bytes from a linear congruential generator, taking the top eight bits of each
    // state because the low bits of such a generator repeat with short periods; the file is not an
    // image, only bytes of the right size.
    std::string photo(kPhotoBytes, '\0');
    std::uint32_t seed = 12345;
    for (auto& byte : photo) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    local.photo = local.folder / "photo.jpg";
    std::ofstream(local.photo, std::ios::binary) << photo;
    local.payloadHash = sha256Hex(photo);
    local.curlConfig = local.folder / "curl.config";
    {
        std::ofstream config(local.curlConfig);
        config << "user = \"" << local.credentials.accessKeyId << ":"
               << local.credentials.secretAccessKey << "\"\n";
    }
    // Owner read and write only; no one else can read the secret.
    std::filesystem::permissions(
        local.curlConfig, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    setup = &local;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ours = reporter.times.find("uploadWithOurClient");
    auto curl = reporter.times.find("uploadWithCurlCommandLine");
    // The ratio is printed only if both benchmarks ran without error and curl's time is above
    // zero, which keeps the division from being by zero.
    if (ours != reporter.times.end() && curl != reporter.times.end() && curl->second > 0)
        std::cout << "5 MB upload, ours/curl command line: " << ours->second / curl->second << "\n";
    setup = nullptr;
    return 0;
}
