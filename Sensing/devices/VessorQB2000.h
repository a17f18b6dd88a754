#pragma once
// The breath-alcohol tester that reports through DTMF tones on the microphone.
// It owns a DTMFDecoder, polls its detect buffer on a timer and runs the keys
// through the state machine of the tone protocol, turning them into events for
// the start callback, with a time-out guarding each phase of a measurement.
//
// The keys it expects; a key not listed for the state changes nothing.
//
//   state       key   next        event
//   neutral     A     preparing   22; the preparing time-out starts
//   preparing   B     waiting     23; the waiting time-out starts
//   waiting     C     starting    24; the measurement time-out starts
//   starting    A     fstheader
//   waiting     A     fstheader   (no C: the tester timed out itself; sets er01)
//   fstheader   0-9   fstdata
//   fstdata     A     sndheader
//   sndheader   0-9   snddata
//   snddata     A     trdheader
//   trdheader   0-9   trddata
//   trddata     B     neutral     4 "d1.d2d3"; 25 for 8.88; 9.99: 27 after er01, else 26
//   any         #     neutral     (abort; ignored in the three header states)
//
// A complete measurement reads A B C A d1 A d2 A d3 B.

#include <memory>
#include <optional>
#include <string>

#include "Sensing/DTMFDecoder.h"
#include "Sensing/Device.h"
#include "Sensing/SensingExport.h"
#include "platform/core/RunLoop.h"

namespace sensing {

enum class QB2000Status : int64_t {
    unknown = 0,
    neutral = 1,
    preparing = 2,
    waiting = 3,
    starting = 4,
    fstheader = 5,
    fstdata = 6,
    sndheader = 7,
    snddata = 8,
    trdheader = 9,
    trddata = 10,
    ending = 11,
};
SENSING_EXPORT std::optional<QB2000Status> qb2000StatusFromRawValue(int64_t rawValue);

class SENSING_EXPORT VessorQB2000 : public Device,
                                    public std::enable_shared_from_this<VessorQB2000> {
public:
    static std::shared_ptr<VessorQB2000> create(const std::string& type, const std::string& name);
    ~VessorQB2000() override;

    std::string type() const override { return type_; }
    void setType(const std::string& type) override { type_ = type; }
    std::string name() const override { return name_; }
    void setName(const std::string& name) override { name_ = name; }
    DeviceStatus status() const override { return status_; }
    void setStatus(DeviceStatus status) override { status_ = status; }

    // Reads "detectInterval", "preparingTimeout", "waitingTimeout" and
    // "measurementTimeout" (seconds, as plain decimal text) and creates a new decoder.
    void initialize(InitializeAction action, const std::optional<Options>& options) override;
    void start(StartAction action) override;
    void stop(StopAction action) override;
    void dispose(DisposeAction action) override;
    void setNotifyStatus(NotifyStatusAction action) override;
    // Kept for callers that know the operation; this tester reports no connecting status.
    void setnotifyConnectingStatus(std::function<void(bool)> action);

    // One tick of the poll timer: handles every key collected since the last tick.
    void doAction();

    std::string formattedStartString(const std::string& label, const std::string& dataString) const;
    std::string formattedInitString(const std::string& label, const std::string& dataString) const;
    std::string formattedDataString(const std::string& label, const std::string& nowDate,
                                    const std::string& dataString) const;
    // Builds nothing; no reading is reported without its timestamp.
    std::string formattedDataString(const std::string& label, const std::string& dataString) const;

    const std::shared_ptr<DTMFDecoder>& decoder() const { return decoder_; }
    // The protocol's fields, each with its setter: a caller may put the tester in any state
    // of the protocol. A new interval or time-out counts from the next timer scheduled.
    QB2000Status qbstatus() const { return qbstatus_; }
    void setQbstatus(QB2000Status qbstatus) { qbstatus_ = qbstatus; }
    const std::string& fstdata() const { return fstdata_; }
    void setFstdata(const std::string& digit) { fstdata_ = digit; }
    const std::string& snddata() const { return snddata_; }
    void setSnddata(const std::string& digit) { snddata_ = digit; }
    const std::string& trddata() const { return trddata_; }
    void setTrddata(const std::string& digit) { trddata_ = digit; }
    bool er01() const { return er01_; }
    void setEr01(bool er01) { er01_ = er01; }
    double detectInterval() const { return detectInterval_; }
    void setDetectInterval(double seconds) { detectInterval_ = seconds; }
    double preparingTimeout() const { return preparingTimeout_; }
    void setPreparingTimeout(double seconds) { preparingTimeout_ = seconds; }
    double waitingTimeout() const { return waitingTimeout_; }
    void setWaitingTimeout(double seconds) { waitingTimeout_ = seconds; }
    double measurementTimeout() const { return measurementTimeout_; }
    void setMeasurementTimeout(double seconds) { measurementTimeout_ = seconds; }
    // The run loop keeps a scheduled timer; these answer none once it is invalidated.
    std::shared_ptr<platform::Timer> detectTimer() const { return detectTimer_.lock(); }
    std::shared_ptr<platform::Timer> preparingTimer() const { return preparingTimer_.lock(); }
    std::shared_ptr<platform::Timer> waitingTimer() const { return waitingTimer_.lock(); }
    std::shared_ptr<platform::Timer> measurementTimer() const { return measurementTimer_.lock(); }

private:
    VessorQB2000(const std::string& type, const std::string& name);

    void changeStatus(DeviceStatus status);
    void sendEvent(DeviceReturnCode code, const std::string& text);
    std::weak_ptr<platform::Timer> schedulePhaseTimer(double timeout, const char* value);
    void invalidatePhaseTimers();
    void clearReading();
    void handleKey(char key);

    std::shared_ptr<DTMFDecoder> decoder_;
    InitializeAction initializeAction_;
    StartAction startAction_;
    StopAction stopAction_;
    DisposeAction disposeAction_;
    NotifyStatusAction notifyStatusAction_;
    std::string type_;
    std::string name_;
    DeviceStatus status_ = DeviceStatus::unInitialized;
    QB2000Status qbstatus_ = QB2000Status::neutral;
    std::string fstdata_;
    std::string snddata_;
    std::string trddata_;
    bool er01_ = false;
    // The poll timer holds the tester strongly; the phase timers hold it weakly.
    // The run loop owns each timer while it is scheduled, so the tester only
    // watches them and no cycle outlives an invalidation.
    std::weak_ptr<platform::Timer> detectTimer_;
    double detectInterval_ = 0.25;
    std::weak_ptr<platform::Timer> preparingTimer_;
    double preparingTimeout_ = 7.0;
    std::weak_ptr<platform::Timer> waitingTimer_;
    double waitingTimeout_ = 11.0;
    std::weak_ptr<platform::Timer> measurementTimer_;
    double measurementTimeout_ = 10.0;
};

}  // namespace sensing
