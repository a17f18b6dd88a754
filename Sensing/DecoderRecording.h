#pragma once
// The recordings the tone decoder takes as its input: complete WAV files of
// 16-bit PCM samples, mono, at the decoder's rate. The C ABI and
// sensing-decode both refuse any other file with the same one-line reason.

#include <memory>
#include <string>

#include "Sensing/SensingExport.h"
#include "platform/core/Result.h"
#include "platform/sndfile/WavFileAudioSource.h"

namespace sensing {

// Opens the recording, or answers the first problem found (not audio,
// truncated, not WAV, wrong sample kind, channels or rate) in one line.
SENSING_EXPORT platform::Result<std::shared_ptr<platform::WavFileAudioSource>> openDecoderRecording(
    const std::string& path);

}  // namespace sensing
