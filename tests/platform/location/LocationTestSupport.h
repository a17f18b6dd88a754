#pragma once
// The main loop on its virtual clock, and a delegate that writes down what it is told.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/core/RunLoop.h"
#include "platform/location/LocationManager.h"

namespace platform::test {

class VirtualMainLoopTest : public ::testing::Test {
protected:
    void SetUp() override { RunLoop::main().useVirtualClock(); }
    void TearDown() override {
        // Whatever a test left posted runs while the clock is still virtual.
        RunLoop::main().runFor(1);
        RunLoop::main().useRealClock();
    }
    static void runFor(double seconds) { RunLoop::main().runFor(seconds); }
};

struct LocationRecord {
    std::vector<LocationAuthorizationStatus> statuses;
    std::vector<Location> locations;
    std::vector<std::size_t> batchSizes;

    // Sets the manager's delegate to write here; the record outlives the manager.
    static std::shared_ptr<LocationRecord> attach(LocationManager& manager) {
        auto record = std::make_shared<LocationRecord>();
        std::weak_ptr<LocationRecord> weak = record;
        manager.delegate.didChangeAuthorization = [weak](LocationManager&,
                                                         LocationAuthorizationStatus status) {
            if (auto r = weak.lock()) r->statuses.push_back(status);
        };
        manager.delegate.didUpdateLocations = [weak](LocationManager&,
                                                     const std::vector<Location>& locations) {
            if (auto r = weak.lock()) {
                r->batchSizes.push_back(locations.size());
                r->locations.insert(r->locations.end(), locations.begin(), locations.end());
            }
        };
        return record;
    }
};

}  // namespace platform::test
