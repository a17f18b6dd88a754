#pragma once
// Listens to 8 kHz mono microphone input and turns DTMF key tones into a growing
// text of key characters (the detect buffer). Every captured buffer runs through
// eight resonators tuned to the keypad's row and column frequencies; the two
// strongest bands give a keypad character, and a debounce turns the per-buffer
// characters into keys. The decoder reports nothing by callback: its outputs are
// the detect buffer, the flag that marks a change of it, console lines and two
// stored settings ("noiseLevel", "powerMethod").

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Sensing/DTMFTables.h"
#include "Sensing/SensingExport.h"
#include "platform/audio/AudioInputQueue.h"

namespace sensing {

// The signal state that all decoders of the process share, so one decoder may
// record at a time. The resonator history starts at zero when the library loads
// and carries over from buffer to buffer, across stop and start, and from one
// decoder to the next; the decoder never resets it.
struct DTMFSignalState {
    alignas(64) double filterBuf0[8] = {};  // per band, the output two samples back
    alignas(64) double filterBuf1[8] = {};  // per band, the output one sample back
    alignas(64) double powers[8] = {};      // per band, the power of the last buffer
    double noiseToleranceFactor = 0;
    int32_t powerMeasurementMethod = 0;      // 0 peak, 1 root mean square, else mean absolute
    int32_t leds = 0;                        // bits of the two strongest bands of the last lookup
    char holdingBuffer[2] = {' ', ' '};      // debounce: previous run's code, current run's code
    int32_t holdingBufferCount[2] = {0, 0};  // debounce: their lengths in buffers
};
SENSING_EXPORT DTMFSignalState& dtmfSignalState();

// One resonator step for band 0..7 on the shared history; answers the band-pass
// output y − y[n−2], as the input callback accumulates it.
SENSING_EXPORT double bandPassFilter(int band, double sample);
// Reads the shared powers, writes the shared leds, answers a keypad character or a space.
SENSING_EXPORT char lookupDTMFCode();

// The only sample rate the decoder takes: its resonators are tuned for it.
constexpr int kDecoderSampleRate = 8000;
constexpr size_t kDetectBufferSize = 8192;
constexpr size_t kCaptureBufferCount = 40;
constexpr size_t kSamplesPerCaptureBuffer = 180;  // 22.5 ms at 8 kHz

// The capture state handed to the input callback as its user data.
struct RecordState {
    std::unique_ptr<platform::AudioInputQueue> queue;
    std::array<platform::AudioQueueBuffer*, kCaptureBufferCount> buffers{};
    bool recording = false;
    int64_t currentPacket = 0;
    // The detected keys, oldest first, zero-terminated; at most 8191 characters.
    std::unique_ptr<char[]> detectBuffer;
    bool bufferChanged = false;
};

// The audio queue input callback; userData is the decoder's RecordState. It
// allocates nothing and takes no lock. A buffer delivered without a queue is
// not enqueued again.
SENSING_EXPORT void AudioInputCallback(void* userData, platform::AudioInputQueue* queue,
                                       platform::AudioQueueBuffer* buffer,
                                       const platform::AudioTimeStamp* startTime,
                                       uint32_t packetCount, const void* packetDescriptions);

// What the input callback does with one captured buffer once it knows it is
// recording: normalise the samples in place to a peak of 32767, run the
// resonators, look the code up, debounce, and append a finished key to the
// detect buffer.
SENSING_EXPORT void decodeBuffer(RecordState& state, int16_t* samples, size_t count);

class SENSING_EXPORT DTMFDecoder {
public:
    // Loads (and writes back) the two settings from the standard user defaults.
    DTMFDecoder();
    // Stops recording first, so that the audio queue never outlives its user data.
    ~DTMFDecoder();
    DTMFDecoder(const DTMFDecoder&) = delete;
    DTMFDecoder& operator=(const DTMFDecoder&) = delete;

    // Opens an input queue on the current thread's run loop, in the common
    // modes. Why a queue could not be made, or why capture later ended by
    // itself, goes to the system log.
    void startRecording();
    void stopRecording();
    // Empties the detect buffer; only once a recording was started.
    void resetBuffer();

    // Runs buffers of a recording that the caller reads itself through the same
    // path as captured audio, without an audio queue (and whether recording or
    // not). Buffers of kSamplesPerCaptureBuffer samples decode as the device would.
    void decodeBuffer(int16_t* samples, size_t count) {
        sensing::decodeBuffer(recordState_, samples, count);
    }

    const char* getDetectBuffer() const { return recordState_.detectBuffer.get(); }
    bool getBufferChanged() const { return recordState_.bufferChanged; }
    void setBufferChanged(bool changed) { recordState_.bufferChanged = changed; }

    void loadSettings();
    // A level outside (0, 1] becomes 0.5; stores the level under "noiseLevel".
    void setNoiseLevel(float level);
    // A method outside 0..2 becomes 1; stores it under "powerMethod".
    void setPowerMethod(long long method);
    // The stored settings, not the ones in force.
    float getNoiseLevel() const;
    long long getPowerMethod() const;

    int32_t getLedBin() const;
    void setLedbin(int32_t ledbin) { ledbin_ = ledbin; }
    // Puts the detect buffer on the general pasteboard.
    void copyBuffer() const;

    int32_t lastcount() const { return lastcount_; }
    void setLastcount(int32_t lastcount) { lastcount_ = lastcount; }
    const double* currentFreqs() const { return currentFreqs_; }
    void setCurrentFreqs(const double* freqs) { currentFreqs_ = freqs; }
    bool running() const { return running_; }
    void setRunning(bool running) { running_ = running; }

    bool isRecording() const { return recordState_.recording; }
    const platform::AudioStreamFormat& audioFormat() const { return audioFormat_; }
    RecordState& recordState() { return recordState_; }

private:
    std::mutex lock_;
    platform::AudioStreamFormat audioFormat_;
    RecordState recordState_;
    bool running_ = false;
    int32_t lastcount_ = 0;
    int32_t ledbin_ = 0;
    const double* currentFreqs_ = nullptr;
};

}  // namespace sensing
