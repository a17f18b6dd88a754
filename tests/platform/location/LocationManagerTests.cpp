/*
 * Tests for LocationManager, run on the main loop's virtual clock so that runFor moves time
 * without waiting. Each test makes a manager over a service (a configured one, or the scripted one
 * below that sends fixes on demand) and attaches a LocationRecord as the delegate. It then issues
 * requests, starts and stops, advances the clock, and compares what the delegate was told. The
 * cases cover status reports after creation, authorization requests shared across managers, when
 * updates flow, the distance filter, and what happens once a manager is released.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "platform/location/ConfiguredLocationBackend.h"
#include "platform/location/LocationManager.h"
#include "tests/platform/location/LocationTestSupport.h"

namespace platform {
namespace {

using test::LocationRecord;
using Status = LocationAuthorizationStatus;

// This is the position that configured services report by default, and the origin that north()
// measures from.
constexpr LocationCoordinate kSite{35.5494, 139.7798};

// Builds a backend from a status, the answer a request will get, and a position. EXPECT_TRUE flags
// a configuration that make refuses.
std::shared_ptr<ConfiguredLocationBackend> configured(
    Status status, Status answer = Status::authorizedWhenInUse,
    std::optional<LocationCoordinate> position = kSite) {
    auto backend = ConfiguredLocationBackend::make({status, answer, position});
    EXPECT_TRUE(backend) << backend.error().description;
    return backend.value();
}

// A service whose fixes the test sends, to see what a manager makes of a moving position.
class ScriptedLocationBackend final : public LocationBackend {
public:
    // Public so a test can set it; requests do nothing and observers are not kept, so this status
    // never changes by itself.
    Status status = Status::authorizedWhenInUse;

    Status authorizationStatus() const override { return status; }
    void requestWhenInUseAuthorization() override {}
    std::uint64_t addAuthorizationObserver(AuthorizationObserver) override { return 0; }
    void removeAuthorizationObserver(std::uint64_t) override {}
    // Tokens start at 1 and rise by one per stream; stopUpdates erases that token, so streamCount
    // counts the streams still open.
    std::uint64_t startUpdates(FixHandler handler) override {
        streams_.emplace(next_, std::move(handler));
        return next_++;
    }
    void stopUpdates(std::uint64_t token) override { streams_.erase(token); }

    std::size_t streamCount() const { return streams_.size(); }
    void send(LocationCoordinate coordinate) {
        // send loops over a copy of the map, so a handler that stops its stream or destroys its
        // manager mid-loop does not break the iteration. Fixes are delivered at once, inside send,
        // without any turn of the run loop.
        auto streams = streams_;
        for (auto& [token, handler] : streams) handler(Location{coordinate});
    }

private:
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, FixHandler> streams_;
};

class LocationManagerTest : public test::VirtualMainLoopTest {};

// --- The call after creation ---

class InitialStatus : public LocationManagerTest, public ::testing::WithParamInterface<Status> {};

// There is one test per status, named by locationAuthorizationStatusName, for example
// authorized_when_in_use.
INSTANTIATE_TEST_SUITE_P(Statuses, InitialStatus,
                         ::testing::Values(Status::notDetermined, Status::restricted,
                                           Status::denied, Status::authorizedAlways,
                                           Status::authorizedWhenInUse),
                         [](const auto& info) {
                             return std::string(locationAuthorizationStatusName(info.param));
                         });

// The first report must not come inside make(), must come within 0.01 s, must match the configured
// status, and must not repeat over the next 10 s.
TEST_P(InitialStatus, IsReportedOnceOnTheNextTurnAfterCreation) {
    auto manager = LocationManager::make(configured(GetParam()));
    // Set after make(), as a screen sets it, and still in time for the first report.
    auto record = LocationRecord::attach(*manager);
    EXPECT_TRUE(record->statuses.empty());
    runFor(0.01);
    EXPECT_EQ(record->statuses, std::vector<Status>{GetParam()});
    EXPECT_EQ(manager->authorizationStatus(), GetParam());
    runFor(10);
    EXPECT_EQ(record->statuses.size(), 1u);
}

// A null service still gets exactly one status report, restricted, and the request and start calls
// that follow deliver nothing.
TEST_F(LocationManagerTest, WithoutAServiceLocationIsRestrictedAndNothingComes) {
    auto manager = LocationManager::make(nullptr);
    auto record = LocationRecord::attach(*manager);
    manager->requestWhenInUseAuthorization();
    manager->startUpdatingLocation();
    runFor(5);
    EXPECT_EQ(record->statuses, std::vector<Status>{Status::restricted});
    EXPECT_EQ(manager->authorizationStatus(), Status::restricted);
    EXPECT_TRUE(record->locations.empty());
}

// --- Requests ---

struct RequestCase {
    const char* name;
    // This is the status the service starts with.
    Status configured;
    // This is what the service answers to a request; it is used only when the status is still
    // notDetermined.
    Status answer;
    // The status reports after creation and one request, and the status at the end.
    std::vector<Status> reports;
    // This is the status the manager must report at the end.
    Status after;
};

class Request : public LocationManagerTest, public ::testing::WithParamInterface<RequestCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, Request,
                         ::testing::Values(RequestCase{"undetermined_granted",
                                                       Status::notDetermined,
                                                       Status::authorizedWhenInUse,
                                                       {Status::notDetermined,
                                                        Status::authorizedWhenInUse},
                                                       Status::authorizedWhenInUse},
                                           RequestCase{"undetermined_refused",
                                                       Status::notDetermined,
                                                       Status::denied,
                                                       {Status::notDetermined, Status::denied},
                                                       Status::denied},
                                           RequestCase{"denied_stays",
                                                       Status::denied,
                                                       Status::authorizedWhenInUse,
                                                       {Status::denied},
                                                       Status::denied},
                                           RequestCase{"restricted_stays",
                                                       Status::restricted,
                                                       Status::authorizedWhenInUse,
                                                       {Status::restricted},
                                                       Status::restricted},
                                           RequestCase{"always_stays",
                                                       Status::authorizedAlways,
                                                       Status::denied,
                                                       {Status::authorizedAlways},
                                                       Status::authorizedAlways},
                                           RequestCase{"when_in_use_stays",
                                                       Status::authorizedWhenInUse,
                                                       Status::denied,
                                                       {Status::authorizedWhenInUse},
                                                       Status::authorizedWhenInUse}),
                         [](const auto& info) { return std::string(info.param.name); });

// Take undetermined_granted as an example: the initial report is notDetermined, and the two
// requests made before the clock moves yield one change, to authorizedWhenInUse. A third request
// after the answer adds no report. In the cases that keep their status the answer is ignored, so
// only the initial report appears.
TEST_P(Request, ChangesOnlyAStatusNotDeterminedAndOnlyOnceAnswered) {
    const auto& param = GetParam();
    auto manager = LocationManager::make(configured(param.configured, param.answer));
    auto record = LocationRecord::attach(*manager);
    manager->requestWhenInUseAuthorization();
    // The answer has not come yet: a screen that checks now sees the old status.
    EXPECT_EQ(manager->authorizationStatus(), param.configured);
    manager->requestWhenInUseAuthorization();
    runFor(1);
    EXPECT_EQ(record->statuses, param.reports);
    EXPECT_EQ(manager->authorizationStatus(), param.after);
    manager->requestWhenInUseAuthorization();
    runFor(1);
    EXPECT_EQ(record->statuses, param.reports);
}

// The answer to one manager's request is reported to every manager of that service. A manager made
// afterwards starts out reporting authorizedWhenInUse, and its own request adds nothing.
TEST_F(LocationManagerTest, AnAnswerHoldsForEveryManagerOfTheService) {
    auto service = configured(Status::notDetermined);
    auto asking = LocationManager::make(service);
    auto other = LocationManager::make(service);
    auto askingRecord = LocationRecord::attach(*asking);
    auto otherRecord = LocationRecord::attach(*other);
    asking->requestWhenInUseAuthorization();
    runFor(1);
    const std::vector<Status> reports{Status::notDetermined, Status::authorizedWhenInUse};
    EXPECT_EQ(askingRecord->statuses, reports);
    EXPECT_EQ(otherRecord->statuses, reports);

    auto later = LocationManager::make(service);
    auto laterRecord = LocationRecord::attach(*later);
    later->requestWhenInUseAuthorization();
    runFor(1);
    EXPECT_EQ(laterRecord->statuses, std::vector<Status>{Status::authorizedWhenInUse});
}

// --- Updates ---

TEST_F(LocationManagerTest, PositionsComeOnlyBetweenStartAndStop) {
    auto manager = LocationManager::make(configured(Status::authorizedWhenInUse));
    auto record = LocationRecord::attach(*manager);
    runFor(5);
    EXPECT_TRUE(record->locations.empty());

    // The first fix comes within 0.01 s of start, in a batch of one. After that one arrives each
    // second, so at 2.51 s after start the fixes from 0, 1 and 2 s make three. After stop, none
    // arrive over 10 s.
    manager->startUpdatingLocation();
    EXPECT_TRUE(record->locations.empty());  // never inside the call
    runFor(0.01);
    ASSERT_EQ(record->locations.size(), 1u);
    EXPECT_EQ(record->locations[0].coordinate, kSite);
    EXPECT_EQ(record->batchSizes, std::vector<std::size_t>{1});

    runFor(2.5);  // a fix every second, and the position did not move: no filter, all through
    EXPECT_EQ(record->locations.size(), 3u);
    manager->stopUpdatingLocation();
    runFor(10);
    EXPECT_EQ(record->locations.size(), 3u);
}

// Managers that are denied or restricted get nothing. A manager whose start came before its grant
// receives its first fix within 0.5 s of the grant, and a refused answer leaves it with none.
TEST_F(LocationManagerTest, UpdatesWaitForAuthorisation) {
    for (Status refused : {Status::denied, Status::restricted}) {
        auto manager = LocationManager::make(configured(refused));
        auto record = LocationRecord::attach(*manager);
        manager->startUpdatingLocation();
        runFor(5);
        EXPECT_TRUE(record->locations.empty()) << locationAuthorizationStatusName(refused);
    }

    // Started before the answer: positions begin once use is granted.
    auto manager = LocationManager::make(configured(Status::notDetermined));
    auto record = LocationRecord::attach(*manager);
    manager->startUpdatingLocation();
    runFor(5);
    EXPECT_TRUE(record->locations.empty());
    manager->requestWhenInUseAuthorization();
    runFor(0.5);
    EXPECT_EQ(record->locations.size(), 1u);

    // Refused instead: none.
    auto refusing = LocationManager::make(configured(Status::notDetermined, Status::denied));
    auto refusedRecord = LocationRecord::attach(*refusing);
    refusing->startUpdatingLocation();
    refusing->requestWhenInUseAuthorization();
    runFor(5);
    EXPECT_TRUE(refusedRecord->locations.empty());
}

// An authorized service with no position delivers no fixes at all.
TEST_F(LocationManagerTest, NoPositionConfiguredGivesNoUpdates) {
    auto manager = LocationManager::make(
        configured(Status::authorizedWhenInUse, Status::authorizedWhenInUse, std::nullopt));
    auto record = LocationRecord::attach(*manager);
    manager->startUpdatingLocation();
    runFor(5);
    EXPECT_TRUE(record->locations.empty());
}

// --- Distance filter ---

TEST_F(LocationManagerTest, AFixedSitePassesTheFilterOncePerStart) {
    auto manager = LocationManager::make(configured(Status::authorizedWhenInUse));
    auto record = LocationRecord::attach(*manager);
    manager->setDistanceFilter(10);
    EXPECT_EQ(manager->distanceFilter(), 10);
    manager->startUpdatingLocation();
    runFor(5.5);
    EXPECT_EQ(record->locations.size(), 1u);

    // A new start delivers the first position again.
    manager->stopUpdatingLocation();
    manager->startUpdatingLocation();
    runFor(5.5);
    EXPECT_EQ(record->locations.size(), 2u);

    // Lifting the filter lets the next fixes through: the stream's fixes come half a second
    // and a second and a half from now.
    manager->setDistanceFilter(LocationManager::kDistanceFilterNone);
    runFor(2.2);
    EXPECT_EQ(record->locations.size(), 4u);
}

// Metres north of the site, as a coordinate (a degree of latitude is 111,195 m on the sphere).
LocationCoordinate north(double metres) {
    // Only the latitude moves, so distanceFrom the site comes out close to metres.
    return {kSite.latitude + metres / 111195.08, kSite.longitude};
}

// The scripted fixes arrive at once, so no runFor is needed. Trace: 0 passes as the first fix; 6
// is 6 m from 0 and is held; 12 is 12 m away and passes; 18 is held; 24 passes; 30 is held. That
// gives three, at 12 and 24 m. Then 34 is exactly 10 m past 24 and passes.
TEST_F(LocationManagerTest, TheFilterMeasuresFromTheLastDeliveredPosition) {
    auto service = std::make_shared<ScriptedLocationBackend>();
    auto manager = LocationManager::make(service);
    auto record = LocationRecord::attach(*manager);
    manager->setDistanceFilter(10);
    manager->startUpdatingLocation();
    ASSERT_EQ(service->streamCount(), 1u);

    // Each step is 6 m; the filter counts from the last position it let through.
    for (double metres : {0.0, 6.0, 12.0, 18.0, 24.0, 30.0}) service->send(north(metres));
    ASSERT_EQ(record->locations.size(), 3u);
    EXPECT_NEAR(record->locations[1].distanceFrom(Location{kSite}), 12, 0.01);
    EXPECT_NEAR(record->locations[2].distanceFrom(Location{kSite}), 24, 0.01);

    // Exactly the filter's distance passes.
    service->send(north(34));
    EXPECT_EQ(record->locations.size(), 4u);

    // Not above zero: every fix, whatever the distance.
    for (double filter : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
        manager->setDistanceFilter(filter);
        const auto before = record->locations.size();
        service->send(north(34));
        service->send(north(34.5));
        EXPECT_EQ(record->locations.size(), before + 2) << filter;
    }
}

// Distances are taken on a sphere at about 111195.08 m per degree of arc. On the equator a degree
// of longitude is the same, and at 60 degrees it is half that, since cos 60 is 0.5. Crossing the
// date line takes the 1 degree way, not 359 degrees.
TEST(LocationTest, DistancesOnTheSphere) {
    struct Case {
        LocationCoordinate a, b;
        double metres;
    };
    const Case cases[] = {
        {{0, 0}, {0, 0}, 0},
        {{0, 0}, {1, 0}, 111195.08},
        {{0, 0}, {0, 1}, 111195.08},           // a degree of longitude on the equator
        {{60, 10}, {60, 11}, 55597.0},         // half as much at 60 degrees
        {{0, 179.5}, {0, -179.5}, 111195.08},  // across the date line
        {{90, 0}, {-90, 0}, 20015114.4},       // pole to pole
    };
    for (const auto& c : cases) {
        // The tolerance is 1e-4 of the expected distance, plus 1e-6 so that the zero case still
        // has a margin.
        EXPECT_NEAR(Location{c.a}.distanceFrom(Location{c.b}), c.metres, c.metres * 1e-4 + 1e-6)
            << c.a.latitude << "," << c.a.longitude << " to " << c.b.latitude << ","
            << c.b.longitude;
    }
}

// --- After the manager goes ---

TEST_F(LocationManagerTest, NothingIsCalledOnceTheManagerHasGone) {
    // Releasing the manager before any turn means no report and no fix reach its delegate, yet the
    // service still applies the answer, so the service now reads authorizedWhenInUse.
    auto service = configured(Status::notDetermined);
    auto manager = LocationManager::make(service);
    auto record = LocationRecord::attach(*manager);
    manager->requestWhenInUseAuthorization();
    manager->startUpdatingLocation();
    manager.reset();  // before the first report, the answer and the first position
    runFor(5);
    EXPECT_TRUE(record->statuses.empty());
    EXPECT_TRUE(record->locations.empty());
    EXPECT_EQ(service->authorizationStatus(), Status::authorizedWhenInUse);

    // While positions come.
    auto running = LocationManager::make(service);
    auto runningRecord = LocationRecord::attach(*running);
    running->startUpdatingLocation();
    // The fixes at 0 s and 1 s fall within 1.5 s, which makes two; after reset no more reach the
    // record.
    runFor(1.5);
    EXPECT_EQ(runningRecord->locations.size(), 2u);
    running.reset();
    runFor(5);
    EXPECT_EQ(runningRecord->locations.size(), 2u);
}

// The delegate destroys the manager during its own update. The manager must survive that call,
// close its stream with the service (streamCount falls to 0), and take no later fix.
TEST_F(LocationManagerTest, AManagerDroppedByItsOwnDelegateStopsThere) {
    auto service = std::make_shared<ScriptedLocationBackend>();
    auto manager = LocationManager::make(service);
    int updates = 0;
    manager->delegate.didUpdateLocations = [&](LocationManager&, const std::vector<Location>&) {
        ++updates;
        manager.reset();
    };
    manager->startUpdatingLocation();
    service->send(kSite);
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(manager);
    EXPECT_EQ(service->streamCount(), 0u);
    service->send(kSite);
    EXPECT_EQ(updates, 1);
}

}  // namespace
}  // namespace platform
