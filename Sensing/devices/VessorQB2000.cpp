/*
 * Drives the breath-alcohol tester through its life cycle and its tone protocol. initialize reads
 * time-outs from the options and makes a fresh DTMFDecoder. start begins recording and schedules a
 * repeating poll timer, whose ticks (doAction) feed each decoded key to handleKey; handleKey
 * advances qbstatus_ and reports each phase and the reading to the start callback through
 * sendEvent. Each phase arms a one-shot time-out that drops the protocol back to neutral with a
 * canceled event. stop and dispose end recording and invalidate every timer, and changeStatus both
 * sets the device status and notifies the status callback.
 */
#include "Sensing/devices/VessorQB2000.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "Sensing/CallCopy.h"
#include "Sensing/Messages.h"
#include "Sensing/StatusChecks.h"

namespace sensing {

using detail::callCopy;
using detail::disposeRefusal;
using detail::kStatusCheck;
using detail::startRefusal;
using detail::stopRefusal;

namespace {

// These are the second field of each flatMessage. kStart marks start-callback text, kInitialize
// marks the canceled events built by formattedInitString, and kMeasurement is the label of every
// protocol event.
constexpr const char* kStart = "Start";
constexpr const char* kInitialize = "Initialize";
constexpr const char* kMeasurement = "Measurement";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Returns the index of the first non-digit at or after at, or text.size(). For "12.5" from 0 it
// returns 2.
size_t skipDigits(const std::string& text, size_t at) {
    while (at < text.size() && isDigit(text[at])) ++at;
    return at;
}

// Only a whole plain decimal number counts: an optional sign, digits with an
// optional fraction, an optional exponent; no spaces, no words, no hex. As on
// the phone, a number too large for a double is infinity and one too small is 0.
std::optional<double> parseSeconds(const std::string& text) {
    size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const size_t integerBegin = at;
    const size_t integerEnd = skipDigits(text, at);
    size_t fractionBegin = integerEnd;
    size_t fractionEnd = integerEnd;
    at = integerEnd;
    if (at < text.size() && text[at] == '.') {
        fractionBegin = at + 1;
        fractionEnd = skipDigits(text, fractionBegin);
        at = fractionEnd;
    }
    // Digits are needed on at least one side of the point: "5.", ".5" and "5" pass, while "", "+"
    // and "." return nullopt here. This return also guarantees text is non-empty for the text[0]
    // reads below.
    if (integerEnd == integerBegin && fractionEnd == fractionBegin) return std::nullopt;
    // Saturates: any exponent this large is out of range whatever the digits.
    constexpr int64_t kExponentLimit = int64_t{1} << 40;
    int64_t exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        size_t digits = at + 1;
        // This is read before the sign is skipped: "1e-3" sets it, while "1e+3" and "1e3" do not.
        const bool negativeExponent = digits < text.size() && text[digits] == '-';
        if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
        const size_t exponentEnd = skipDigits(text, digits);
        // An exponent marker needs digits after it, so "2e" and "2e+" are rejected.
        if (exponentEnd == digits) return std::nullopt;
        for (size_t i = digits; i < exponentEnd; ++i) {
            // The cap keeps exponent * 10 within int64_t (at most about 1.1e13), so even a
            // thousand-digit exponent saturates instead of overflowing.
            exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentLimit);
        }
        if (negativeExponent) exponent = -exponent;
        at = exponentEnd;
    }
    // Anything left over, as in "5s" or "0x1", fails the whole parse.
    if (at != text.size()) return std::nullopt;
    // from_chars takes no leading plus sign.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    double value = 0;
    auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // from_chars gives no value then. The first significant digit's decimal
        // place tells which side of the range the number lies.
        const double sign = text[0] == '-' ? -1.0 : 1.0;
        // For "123e400" the first significant digit stands three places before the point, so order
        // = 400 + 3 = 403, giving infinity. For "0.00012e-400" the '1' is three fraction digits
        // in, so order = -400 - 3 = -403, giving 0 with the text's sign.
        int64_t order = exponent;
        size_t significant = text.find_first_of("123456789", integerBegin);
        if (significant < integerEnd) {
            order += static_cast<int64_t>(integerEnd - significant);
        } else if (significant < fractionEnd) {
            order -= static_cast<int64_t>(significant - fractionBegin);
        }
        return order > 0 ? sign * std::numeric_limits<double>::infinity() : sign * 0.0;
    }
    // Any other error, or a parse stopping before the end, also yields nullopt.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A timer the run loop has already released locks to null, and nothing happens.
void invalidate(const std::weak_ptr<platform::Timer>& timer) {
    if (auto scheduled = timer.lock()) scheduled->invalidate();
}

}  // namespace

// Only raw values 0 through 11, the enum's declared range, map; -1 or 12 give nullopt.
std::optional<QB2000Status> qb2000StatusFromRawValue(int64_t rawValue) {
    if (rawValue < 0 || rawValue > 11) return std::nullopt;
    return static_cast<QB2000Status>(rawValue);
}

// The constructor is private, so std::make_shared cannot reach it. The tester needs a shared_ptr
// owner because start calls shared_from_this.
std::shared_ptr<VessorQB2000> VessorQB2000::create(const std::string& type,
                                                   const std::string& name) {
    return std::shared_ptr<VessorQB2000>(new VessorQB2000(type, name));
}

VessorQB2000::VessorQB2000(const std::string& type, const std::string& name)
    : type_(type), name_(name) {}

VessorQB2000::~VessorQB2000() = default;

void VessorQB2000::initialize(InitializeAction action, const std::optional<Options>& options) {
    // The action is stored before any check, so even a refused initialize replaces the previous
    // callback.
    initializeAction_ = std::move(action);
    // Options apply even when the call is refused below. A missing key, or text parseSeconds
    // rejects such as "0.5s", keeps the field's current value.
    if (options && !options->empty()) {
        const std::pair<const char*, double*> fields[] = {
            {"detectInterval", &detectInterval_},
            {"preparingTimeout", &preparingTimeout_},
            {"waitingTimeout", &waitingTimeout_},
            {"measurementTimeout", &measurementTimeout_},
        };
        for (auto [key, field] : fields) {
            auto found = options->find(key);
            if (found == options->end()) continue;
            if (auto seconds = parseSeconds(found->second)) *field = *seconds;
        }
    }
    // Only the protocol state is checked, not status_. stop and dispose leave qbstatus_ alone, so
    // an unfinished measurement keeps answering inProgress until something returns qbstatus_ to
    // neutral.
    if (qbstatus_ != QB2000Status::neutral) {
        callCopy(initializeAction_, DeviceReturnCode::inProgress,
                 formattedStartString(kStatusCheck, "measurement is in progress"));
        return;
    }
    // The replaced decoder stops recording as it goes.
    decoder_ = std::make_shared<DTMFDecoder>();
    // The status callback hears ready before the initialize callback hears success.
    changeStatus(DeviceStatus::ready);
    callCopy(initializeAction_, DeviceReturnCode::success, deviceText(type_, name_));
}

void VessorQB2000::start(StartAction action) {
    // A refused call answers on the given action only; startAction_ keeps the callback of the last
    // accepted start.
    if (auto refusal = startRefusal(status_)) {
        callCopy(action, refusal->code, formattedStartString(kStatusCheck, refusal->value));
        return;
    }
    startAction_ = std::move(action);
    changeStatus(DeviceStatus::running);
    // Without a decoder the timer is still scheduled, and each tick returns at once in doAction.
    if (decoder_) decoder_->startRecording();
    // The poll timer keeps the tester alive until stop or dispose invalidates it.
    detectTimer_ = platform::Timer::scheduled(
        detectInterval_, true, [self = shared_from_this()](platform::Timer&) { self->doAction(); },
        platform::kDefaultRunLoopMode, platform::RunLoop::current());
}

void VessorQB2000::doAction() {
    // getBufferChanged gates the work, so a tick with no new tones does nothing else.
    if (!decoder_ || !decoder_->getBufferChanged()) return;
    // A callback may reset the decoder while the keys are handled, so they are read first.
    const std::string keys = decoder_->getDetectBuffer();
    for (char key : keys) handleKey(key);
    // The current decoder, possibly one a callback just installed, is cleared so the same keys are
    // not handled again on the next tick.
    if (decoder_) {
        decoder_->resetBuffer();
        decoder_->setBufferChanged(false);
    }
}

void VessorQB2000::handleKey(char c) {
    // A matching key returns straight out of its case. A key fitting no transition breaks out to
    // the "#" check at the end, while the three header states return for every key.
    switch (qbstatus_) {
        case QB2000Status::neutral:
            if (c == 'A') {
                // This clears digits and er01 left behind by a phase time-out, which resets only
                // qbstatus_.
                clearReading();
                qbstatus_ = QB2000Status::preparing;
                sendEvent(DeviceReturnCode::preparing,
                          formattedStartString(kMeasurement, "preparing before measurement start"));
                preparingTimer_ =
                    schedulePhaseTimer(preparingTimeout_, "measurement canceled(in preparing)");
                return;
            }
            break;
        case QB2000Status::preparing:
            if (c == 'B') {
                // The preparing time-out goes before the waiting one is armed, so on this path
                // only one phase timer is pending at a time.
                invalidate(preparingTimer_);
                waitingTimer_ =
                    schedulePhaseTimer(waitingTimeout_, "measurement canceled(in waiting)");
                qbstatus_ = QB2000Status::waiting;
                sendEvent(DeviceReturnCode::waiting,
                          formattedStartString(kMeasurement, "waiting for measurement start"));
                return;
            }
            break;
        case QB2000Status::waiting:
            if (c == 'C') {
                invalidate(waitingTimer_);
                measurementTimer_ =
                    schedulePhaseTimer(measurementTimeout_, "measurement canceled(in measurement)");
                qbstatus_ = QB2000Status::starting;
                sendEvent(DeviceReturnCode::measuring,
                          formattedStartString(kMeasurement, "start measurement"));
                return;
            }
            if (c == 'A') {
                // The reading follows without "C": the tester gave up waiting for the breath.
                er01_ = true;
                qbstatus_ = QB2000Status::fstheader;
                return;
            }
            break;
        case QB2000Status::starting:
            // er01_ stays false on this path, so a 9.99 reading after "C" counts as er02.
            if (c == 'A') {
                qbstatus_ = QB2000Status::fstheader;
                return;
            }
            break;
        case QB2000Status::fstdata:
            if (c == 'A') {
                qbstatus_ = QB2000Status::sndheader;
                return;
            }
            break;
        case QB2000Status::snddata:
            if (c == 'A') {
                qbstatus_ = QB2000Status::trdheader;
                return;
            }
            break;
        case QB2000Status::fstheader:
            if (isDigit(c)) {
                // Each slot holds exactly one character and is overwritten, not appended to.
                fstdata_ = std::string(1, c);
                qbstatus_ = QB2000Status::fstdata;
            }
            return;
        case QB2000Status::sndheader:
            if (isDigit(c)) {
                snddata_ = std::string(1, c);
                qbstatus_ = QB2000Status::snddata;
            }
            return;
        case QB2000Status::trdheader:
            if (isDigit(c)) {
                trddata_ = std::string(1, c);
                qbstatus_ = QB2000Status::trddata;
            }
            return;
        case QB2000Status::trddata:
            if (c == 'B') {
                // Digits "0", "1" and "5" give "0.15". The sentinels are compared as text, so only
                // those exact digits match "9.99" or "8.88".
                const std::string reading = fstdata_ + "." + snddata_ + trddata_;
                invalidate(measurementTimer_);
                qbstatus_ = QB2000Status::neutral;
                if (reading == "9.99" && er01_) {
                    sendEvent(DeviceReturnCode::measurementTimeout,
                              formattedStartString(kMeasurement, "measurement timeout(er01)"));
                    // This also stops the waiting time-out, which is still pending when the
                    // reading began from waiting without a "C".
                    invalidatePhaseTimers();
                } else if (reading == "9.99") {
                    sendEvent(DeviceReturnCode::measurementFailed,
                              formattedStartString(kMeasurement, "measurement failed(er02)"));
                } else if (reading == "8.88") {
                    sendEvent(DeviceReturnCode::overLimitation,
                              formattedStartString(
                                  kMeasurement, "measurement failed because of over limitation"));
                } else {
                    sendEvent(DeviceReturnCode::data,
                              formattedDataString("BrAC", nowDate(), reading));
                }
                // The digits are cleared only after the event, so the callback can still read them
                // through the getters.
                clearReading();
                return;
            }
            break;
        case QB2000Status::unknown:
        case QB2000Status::ending:
            break;
    }
    // Every key that matched nothing reaches here, so "#" aborts from unknown, ending and each
    // non-header state.
    if (c == '#') {
        invalidatePhaseTimers();
        clearReading();
        qbstatus_ = QB2000Status::neutral;
    }
}

void VessorQB2000::stop(StopAction action) {
    if (auto refusal = stopRefusal(status_)) {
        callCopy(action, *refusal);
        return;
    }
    stopAction_ = std::move(action);
    if (decoder_) decoder_->stopRecording();
    invalidate(detectTimer_);
    invalidatePhaseTimers();
    // qbstatus_ and the digits are kept, so a measurement interrupted here still counts as in
    // progress for initialize.
    changeStatus(DeviceStatus::ready);
    callCopy(stopAction_, DeviceReturnCode::success);
}

void VessorQB2000::dispose(DisposeAction action) {
    if (auto refusal = disposeRefusal(status_)) {
        callCopy(action, *refusal);
        return;
    }
    disposeAction_ = std::move(action);
    // Unlike stop, dispose also empties the detect buffer, but the decoder object survives until
    // the next initialize replaces it.
    if (decoder_) {
        decoder_->stopRecording();
        decoder_->resetBuffer();
    }
    invalidate(detectTimer_);
    invalidatePhaseTimers();
    changeStatus(DeviceStatus::unInitialized);
    callCopy(disposeAction_, DeviceReturnCode::success);
}

void VessorQB2000::setNotifyStatus(NotifyStatusAction action) {
    notifyStatusAction_ = std::move(action);
}

void VessorQB2000::setnotifyConnectingStatus(std::function<void(bool)>) {}

// Each message takes its timestamp when it is formatted, so events carry the time they were sent.
std::string VessorQB2000::formattedStartString(const std::string& label,
                                               const std::string& dataString) const {
    return flatMessage(nowDate(), kStart, label, dataString);
}

std::string VessorQB2000::formattedInitString(const std::string& label,
                                              const std::string& dataString) const {
    return flatMessage(nowDate(), kInitialize, label, dataString);
}

std::string VessorQB2000::formattedDataString(const std::string& label, const std::string& now,
                                              const std::string& dataString) const {
    // The caller supplies the time, and type_ goes to dataMessage with it.
    return dataMessage(now, label, dataString, type_);
}

std::string VessorQB2000::formattedDataString(const std::string&, const std::string&) const {
    return {};
}

// setStatus in the header assigns without this notification.
void VessorQB2000::changeStatus(DeviceStatus status) {
    status_ = status;
    callCopy(notifyStatusAction_, status);
}

// Every protocol event, the time-out cancellations included, goes to the callback of the last
// accepted start.
void VessorQB2000::sendEvent(DeviceReturnCode code, const std::string& text) {
    callCopy(startAction_, code, text);
}

// The timer is one-shot (false) and holds the tester weakly, so a pending time-out never keeps a
// released tester alive. value is captured as a pointer, and each caller here passes a string
// literal.
std::weak_ptr<platform::Timer> VessorQB2000::schedulePhaseTimer(double timeout, const char* value) {
    return platform::Timer::scheduled(
        timeout, false,
        [weak = weak_from_this(), value](platform::Timer&) {
            auto self = weak.lock();
            if (!self) return;
            // Digits, er01, status and the poll timer stay: the next "A" starts afresh.
            self->qbstatus_ = QB2000Status::neutral;
            // The canceled text comes from formattedInitString, so it carries kInitialize rather
            // than kStart.
            self->sendEvent(DeviceReturnCode::measurementCanceled,
                            self->formattedInitString(kMeasurement, value));
        },
        platform::kDefaultRunLoopMode, platform::RunLoop::current());
}

void VessorQB2000::invalidatePhaseTimers() {
    invalidate(preparingTimer_);
    invalidate(waitingTimer_);
    invalidate(measurementTimer_);
}

// This leaves qbstatus_ to the caller.
void VessorQB2000::clearReading() {
    fstdata_.clear();
    snddata_.clear();
    trddata_.clear();
    er01_ = false;
}

}  // namespace sensing
