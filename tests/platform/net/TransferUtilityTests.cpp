// The upload client's thread rule, with a backend that holds a transfer until
// the utility stops it: outcomes come on transfer threads, also when the
// utility's end cancels them, and the end waits for them.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/net/ObjectStoreBackend.h"
#include "platform/net/TransferUtility.h"
#include "tests/platform/net/UploadRecorder.h"

using namespace platform;
using namespace testsupport;

namespace {

// Keys starting with "hold/" stay in putObject until the transfer is
// cancelled, keys starting with "gate/" until the test opens the gate; every
// other key succeeds at once.
class HoldingBackend final : public ObjectStoreBackend {
public:
    Result<void, TransferError> putObject(const PutObjectRequest& request) override {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        if (request.key.rfind("gate/", 0) == 0) {
            changed_.wait(lock, [&] { return isOpen_; });
            return {};
        }
        lock.unlock();
        if (request.key.rfind("hold/", 0) != 0) return {};
        request.cancelled->wait(false);
        return cancelledError(request);
    }

    void openGate() {
        std::lock_guard lock(mutex_);
        isOpen_ = true;
        changed_.notify_all();
    }

    bool waitForStarted(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return started_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    bool isOpen_ = false;
};

void expectEndedOnATransferThread(const UploadRecord& record, bool isCancelled) {
    const std::string& key = record.task->key();
    EXPECT_TRUE(record.task->isCompleted()) << key;
    EXPECT_EQ(record.completions, 1) << key;
    EXPECT_EQ(record.continuations, 1) << key;
    EXPECT_NE(record.completionThread, std::this_thread::get_id()) << key;
    EXPECT_NE(record.continuationThread, std::this_thread::get_id()) << key;
    EXPECT_EQ(record.completionThread, record.continuationThread) << key;
    ASSERT_EQ(record.error.has_value(), isCancelled) << key;
    if (isCancelled) {
        EXPECT_EQ(record.error->kind, TransferError::Kind::cancelled) << key;
        EXPECT_EQ(record.task->error()->description, record.error->description) << key;
    }
}

}  // namespace

// One transfer thread: a held transfer runs, two wait in the queue. The
// utility's end cancels all three, each reporting on a transfer thread, and
// has them all reported by the time it returns.
TEST(TransferUtilityTests, theEndOfTheUtilityReportsEveryTransferOnATransferThread) {
    for (bool isStoppedFirst : {false, true}) {
        auto backend = std::make_shared<HoldingBackend>();
        auto utility = std::make_unique<TransferUtility>(backend, 1);
        auto running = startDataUpload(*utility, "x", "bucket", "hold/running", "text/plain");
        ASSERT_TRUE(backend->waitForStarted(1));
        auto queuedData = startDataUpload(*utility, "y", "bucket", "queued/data", "text/plain");
        auto queuedFile =
            startUpload(*utility, "/no/such/file", "bucket", "queued/file", "text/plain");

        if (isStoppedFirst) utility->stop();
        utility.reset();

        for (const auto& record : {running, queuedData, queuedFile})
            expectEndedOnATransferThread(*record, true);
    }
}

TEST(TransferUtilityTests, uploadsAfterStopEndCancelledOnATransferThread) {
    auto backend = std::make_shared<HoldingBackend>();
    TransferUtility utility(backend, 2);
    auto before = startDataUpload(utility, "x", "bucket", "done", "text/plain");
    ASSERT_TRUE(waitFor(*before));
    expectEndedOnATransferThread(*before, false);

    utility.stop();
    auto after = startDataUpload(utility, "x", "bucket", "after", "text/plain");
    ASSERT_TRUE(waitFor(*after));
    expectEndedOnATransferThread(*after, true);
}

// A completion handler that drops the last owner of the utility destroys it on
// a transfer thread: no deadlock, and the queued transfer still reports there
// before the destructor returns.
TEST(TransferUtilityTests, aCompletionHandlerMayDropTheUtility) {
    auto backend = std::make_shared<HoldingBackend>();
    auto utility = std::make_shared<TransferUtility>(backend, 1);
    std::weak_ptr<TransferUtility> weakUtility = utility;
    std::thread::id droppedOn;
    bool wasQueuedReported = false;
    std::shared_ptr<UploadRecord> queued;
    auto first = utility->uploadData({}, "bucket", "gate/first", "text/plain", {},
                                     [holder = utility, &droppedOn, &queued, &wasQueuedReported](
                                         const auto&, const auto&) mutable {
                                         droppedOn = std::this_thread::get_id();
                                         holder.reset();
                                         wasQueuedReported = queued->completions == 1;
                                     });
    ASSERT_TRUE(backend->waitForStarted(1));
    queued = startDataUpload(*utility, "y", "bucket", "queued", "text/plain");
    utility.reset();  // the first completion handler now holds the only reference
    backend->openGate();

    ASSERT_TRUE(first->waitUntilCompleted(std::chrono::seconds(30)));
    EXPECT_FALSE(first->error());
    EXPECT_TRUE(weakUtility.expired());
    EXPECT_NE(droppedOn, std::this_thread::get_id());
    EXPECT_TRUE(wasQueuedReported);
    expectEndedOnATransferThread(*queued, true);
    EXPECT_EQ(queued->completionThread, droppedOn);
}
