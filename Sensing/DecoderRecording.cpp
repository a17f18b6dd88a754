#include "Sensing/DecoderRecording.h"

#include <cerrno>

#include "Sensing/DTMFDecoder.h"

namespace sensing {

platform::Result<std::shared_ptr<platform::WavFileAudioSource>> openDecoderRecording(
    const std::string& path) {
    auto opened = platform::WavFileAudioSource::open(path);
    if (!opened) return opened.error();
    const auto& recording = *opened;
    auto unfit = [](std::string problem) { return platform::Error{EINVAL, std::move(problem)}; };
    // Only a WAV file's header is checked against the data present: in other
    // containers a cut-off end would pass for a shorter recording.
    if (!recording->isWav())
        return unfit("not a WAV recording (" + recording->containerName() + ")");
    if (!recording->hasPcm16Samples())
        return unfit("samples are " + recording->sampleKind() + ", expected 16-bit PCM");
    if (recording->channels() != 1)
        return unfit(std::to_string(recording->channels()) + " channels, expected mono");
    if (recording->sampleRate() != kDecoderSampleRate) {
        return unfit("sample rate is " + std::to_string(recording->sampleRate()) +
                     " Hz, expected " + std::to_string(kDecoderSampleRate) + " Hz");
    }
    return opened;
}

}  // namespace sensing
