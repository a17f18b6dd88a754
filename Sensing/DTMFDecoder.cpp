#include "Sensing/DTMFDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Sensing/DTMFFilterBank.h"
#include "Sensing/SensingC.h"
#include "platform/context/Context.h"
#include "platform/core/Console.h"
#include "platform/foundation/Pasteboard.h"

namespace sensing {

const char dtmfCodes[17] = "123A456B789C*0#D";

const double filterCoefficients[8][3] = {
    {0.0027296344659431039, 1.7030763093656109, 0.99454073106811403},
    {0.0030146580695406219, 1.6403210762897269, 0.9939706838609188},
    {0.003334626751652912, 1.5634559982851159, 0.99333074649669428},
    {0.003681676706860666, 1.4727622969133349, 0.99263664658627881},
    {0.0047252621161383498, 1.158603326387692, 0.99054947576772334},
    {0.0052190304134859724, 0.99117012424696105, 0.98956193917302804},
    {0.0057666532270085682, 0.7940130339147109, 0.98846669354598271},
    {0.0063718275571520476, 0.56491011440696071, 0.98725634488569614},
};

}  // namespace sensing

// The C ABI's names for the same two tables (one copy of the data).
extern "C" {
extern const char DTMFDecoder_dtmfCodes[17] __attribute__((alias("_ZN7sensing9dtmfCodesE")));
extern const double DTMFDecoder_filterCoefficients[8][3]
    __attribute__((alias("_ZN7sensing18filterCoefficientsE")));
}

namespace sensing {

namespace {

constexpr const char* kNoiseLevelKey = "noiseLevel";
constexpr const char* kPowerMethodKey = "powerMethod";
constexpr double kSampleScale = 1.0 / 32768;

DTMFSignalState signalState;

void appendKey(RecordState& state, char key) {
    char* text = state.detectBuffer.get();
    size_t length = strnlen(text, kDetectBufferSize);
    if (length + 1 < kDetectBufferSize) {
        text[length] = key;
        text[length + 1] = '\0';
        state.bufferChanged = true;
    }
}

// A key counts once its code has lasted two buffers; it is appended when the
// next stable run closes. Runs of spaces close every 40 buffers so that a key
// followed by silence is not held back for ever.
void debounce(RecordState& state, char code) {
    char* held = signalState.holdingBuffer;
    int32_t* length = signalState.holdingBufferCount;
    if (code == held[1]) {
        int32_t before = length[1]++;
        if (code != ' ' || before < 39) return;
    }
    char emit;
    if (held[1] == held[0]) {
        // A glitch of one buffer inside a key leaves two runs of the key: join them.
        length[1] += length[0];
        length[0] = 0;
        held[0] = '\0';
        emit = '\0';
    } else {
        emit = held[0];
    }
    if (length[1] >= 2) {
        if (emit != '\0' && emit != ' ') appendKey(state, emit);
        held[0] = held[1];
        length[0] = length[1];
    }
    held[1] = code;
    length[1] = 1;
}

// The largest magnitude, with −32768 counting as 32768.
int32_t peakOf(const int16_t* samples, size_t count) {
    int32_t peak = 0;
    for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(int32_t{samples[i]}));
    return peak;
}

}  // namespace

DTMFSignalState& dtmfSignalState() { return signalState; }

double bandPassFilter(int band, double sample) {
    const double* c = filterCoefficients[band];
    double previous = signalState.filterBuf0[band];
    double y = c[0] * sample + c[1] * signalState.filterBuf1[band] - c[2] * previous;
    signalState.filterBuf0[band] = signalState.filterBuf1[band];
    signalState.filterBuf1[band] = y;
    return y - previous;
}

char lookupDTMFCode() {
    const double* powers = signalState.powers;
    int best = 0;
    for (int i = 0; i < 8; ++i) {
        if (powers[i] >= powers[best]) best = i;
    }
    int second = best == 0 ? 1 : 0;
    for (int i = 0; i < 8; ++i) {
        if (i != best && powers[i] >= powers[second]) second = i;
    }
    signalState.leds = (1 << best) | (1 << second);
    // In long digital silence the resonators ring down to zero one by one, the slowest
    // (697 Hz) last; a band with no power at all is no tone, or that last band would read
    // as a key.
    if (powers[second] <= 0.0) return ' ';

    for (int i = 0; i < 8; ++i) {
        if (i != best && i != second &&
            powers[i] > powers[second] / signalState.noiseToleranceFactor) {
            return ' ';
        }
    }
    int row;
    int column;
    if (second >= 4) {
        row = best < 4 ? best : -1;
        column = second;
    } else {
        row = second;
        column = best >= 4 ? best : -1;
    }
    if (row < 0 || column < 0) return ' ';
    return dtmfCodes[row * 4 + column - 4];
}

void decodeBuffer(RecordState& state, int16_t* samples, size_t count) {
    double* powers = signalState.powers;
    std::fill(powers, powers + 8, 0.0);
    const int32_t method = signalState.powerMeasurementMethod;
    // The bank scales each sample to a peak of 32767 in place as it reads it; an
    // all-zero buffer stays as it is.
    runFilterBank(samples, count, peakOf(samples, count), method, signalState.filterBuf0,
                  signalState.filterBuf1, powers);
    if (count > 0) {
        const double n = static_cast<double>(count);
        for (int k = 0; k < 8; ++k) {
            if (method == 0) {
                powers[k] = powers[k] * kSampleScale * 0.7071067811865475;
            } else if (method == 1) {
                powers[k] = std::sqrt(powers[k] / n) * kSampleScale;
            } else {
                powers[k] = powers[k] / n * kSampleScale;
            }
        }
    }
    debounce(state, lookupDTMFCode());
}

void AudioInputCallback(void* userData, platform::AudioInputQueue* queue,
                        platform::AudioQueueBuffer* buffer, const platform::AudioTimeStamp*,
                        uint32_t packetCount, const void*) {
    auto* state = static_cast<RecordState*>(userData);
    if (!state->recording) {
        platform::Console::writeLine("Not recording, returning");
        return;
    }
    state->currentPacket += packetCount;
    decodeBuffer(*state, static_cast<int16_t*>(buffer->audioData), buffer->audioDataByteSize / 2);
    // A buffer that came without a queue stays with whoever delivered it.
    if (queue) queue->enqueueBuffer(buffer);
}

DTMFDecoder::DTMFDecoder() {
    recordState_.detectBuffer = std::make_unique<char[]>(kDetectBufferSize);
    loadSettings();
    currentFreqs_ = nullptr;
    resetBuffer();
}

DTMFDecoder::~DTMFDecoder() { stopRecording(); }

void DTMFDecoder::startRecording() {
    std::lock_guard guard(lock_);
    if (recordState_.recording) return;
    signalState.holdingBuffer[0] = signalState.holdingBuffer[1] = ' ';
    signalState.holdingBufferCount[0] = signalState.holdingBufferCount[1] = 0;
    currentFreqs_ = nullptr;

    audioFormat_ = {};
    audioFormat_.sampleRate = kDecoderSampleRate;
    audioFormat_.formatId = platform::kAudioFormatLinearPCM;
    audioFormat_.formatFlags =
        platform::kAudioFormatFlagIsSignedInteger | platform::kAudioFormatFlagIsPacked;
    audioFormat_.bytesPerPacket = 2;
    audioFormat_.framesPerPacket = 1;
    audioFormat_.bytesPerFrame = 2;
    audioFormat_.channelsPerFrame = 1;
    audioFormat_.bitsPerChannel = 16;
    audioFormat_.reserved = 0;

    auto created = platform::Context::current().audioInput()->createQueue(
        audioFormat_, &AudioInputCallback, &recordState_, platform::RunLoop::current(),
        platform::kCommonRunLoopModes);
    if (!created) {
        platform::Console::writeLine("Can't create new input");
        platform::SystemLog::write("Can't create new input: " + created.error().description);
        return;
    }
    std::unique_ptr<platform::AudioInputQueue> queue = std::move(created.value());
    audioFormat_ = queue->streamFormat();
    if (audioFormat_.sampleRate != kDecoderSampleRate) {
        platform::Console::writeLine("Wrong sample rate !");
        return;  // the rejected queue is disposed of here
    }
    // Capture that ends by itself leaves the decoder recording, hearing nothing;
    // the log says why.
    queue->setEndedHandler([](platform::AudioInputQueue& ended) {
        platform::SystemLog::write("Audio input ended: " + ended.endReason()->description);
    });
    constexpr uint32_t kBufferBytes = kSamplesPerCaptureBuffer * 2;
    for (auto& buffer : recordState_.buffers) {
        buffer = queue->allocateBuffer(kBufferBytes);
        queue->enqueueBuffer(buffer);
    }
    recordState_.queue = std::move(queue);
    lastcount_ = 0;
    if (auto started = recordState_.queue->start(); !started) {
        // Recording all the same, as when capture ends later: the log says why nothing comes.
        platform::SystemLog::write("Can't start the input: " + started.error().description);
    }
    recordState_.recording = true;
    running_ = true;
}

void DTMFDecoder::stopRecording() {
    if (!recordState_.recording) return;
    recordState_.recording = false;
    recordState_.queue->stop(true);
    for (auto& buffer : recordState_.buffers) {
        recordState_.queue->freeBuffer(buffer);
        buffer = nullptr;
    }
    recordState_.queue.reset();
    signalState.leds = 0;
}

void DTMFDecoder::resetBuffer() {
    if (!running_) return;
    std::memset(recordState_.detectBuffer.get(), 0, kDetectBufferSize);
    recordState_.bufferChanged = true;
}

void DTMFDecoder::loadSettings() {
    auto& defaults = platform::Context::current().standardUserDefaults();
    float level = defaults.floatValue(kNoiseLevelKey);
    if (level == 0) level = 0.5f;
    setNoiseLevel(level);
    setPowerMethod(defaults.integer(kPowerMethodKey));
}

void DTMFDecoder::setNoiseLevel(float level) {
    if (!(level > 0 && level <= 1)) level = 0.5f;
    signalState.noiseToleranceFactor = (1.0 - static_cast<double>(level)) * 5 + 1.5;
    platform::Context::current().standardUserDefaults().setFloat(kNoiseLevelKey, level);
}

void DTMFDecoder::setPowerMethod(long long method) {
    if (static_cast<unsigned long long>(method) > 2) method = 1;
    signalState.powerMeasurementMethod = static_cast<int32_t>(method);
    platform::Context::current().standardUserDefaults().setInteger(kPowerMethodKey, method);
}

float DTMFDecoder::getNoiseLevel() const {
    return platform::Context::current().standardUserDefaults().floatValue(kNoiseLevelKey);
}

long long DTMFDecoder::getPowerMethod() const {
    return platform::Context::current().standardUserDefaults().integer(kPowerMethodKey);
}

int32_t DTMFDecoder::getLedBin() const { return signalState.leds; }

void DTMFDecoder::copyBuffer() const {
    platform::Pasteboard::general().setString(std::string(getDetectBuffer()));
}

}  // namespace sensing
