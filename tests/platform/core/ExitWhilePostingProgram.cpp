// A small program whose other threads keep posting to the main and global
// queues while main() returns. The tests run it and expect a clean exit,
// whichever queue came into being first.

#include <atomic>
#include <string>
#include <thread>

#include "platform/core/DispatchQueue.h"

using platform::DispatchQueue;

namespace {

std::atomic<long> posts{0};

[[noreturn]] void postForever() {
    for (;;) {
        DispatchQueue::main().async([] {});
        DispatchQueue::global().async([] {});
        ++posts;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string order = argc > 1 ? argv[1] : "";
    if (order == "pool-first") {
        // The pool exists before the main queue, which the block brings about.
        DispatchQueue::global().async([] { postForever(); });
    } else if (order == "main-first") {
        DispatchQueue::main().async([] {});
        DispatchQueue::global().async([] { postForever(); });
    } else if (order == "thread") {
        std::thread(postForever).detach();
    } else {
        return 2;
    }
    // Return only once the posting is well under way.
    while (posts.load() < 1000) std::this_thread::yield();
    return 0;
}
