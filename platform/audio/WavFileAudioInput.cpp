/*
 * Reads recordings through libsndfile as a sample source, and checks whether a file suits the
 * decoder: a regular file that libsndfile opens, whose RIFF data chunk is complete, holding 16-bit
 * mono PCM at kDecoderSampleRate. open wraps the handle in File at once, so every later return
 * closes it. checkDecoderRecording reads the file twice, through stdio for raw RIFF bytes and
 * through libsndfile for the format, and reports the first mismatch as a phrase, or nothing when
 * the file fits.
 */
#include "platform/audio/WavFileAudioInput.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

struct WavFileAudioSource::File {
    explicit File(SNDFILE* handle) : handle(handle) {}
    ~File() { sf_close(handle); }
    SNDFILE* handle;
};

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string libraryReason() {
    // With no handle, sf_strerror reports the last failed open; trailing periods and spaces are
    // trimmed so the reason sits cleanly inside parentheses.
    std::string reason = sf_strerror(nullptr);
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    return reason;
}

uint32_t littleEndian32(const unsigned char* bytes) {
    // Bytes 10 00 00 00 give 16.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// libsndfile reads a RIFF file whose data chunk is cut short without a word,
// as a shorter recording; the chunk's declared size tells the truth.
std::optional<std::string> truncatedRiffData(std::FILE* file, long long fileSize) {
    unsigned char header[12];
    // A short header or anything but RIFF/WAVE yields no verdict, leaving the judgement to
    // libsndfile.
    if (std::fread(header, 1, sizeof header, file) != sizeof header) return std::nullopt;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    long long offset = 12;
    unsigned char chunk[8];
    // Each chunk starts with an 8-byte header, a 4-byte id and a 4-byte little-endian size; the
    // walk stops when fewer than 8 bytes remain.
    while (offset + 8 <= fileSize) {
        if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return std::nullopt;
        if (std::fread(chunk, 1, sizeof chunk, file) != sizeof chunk) return std::nullopt;
        uint32_t size = littleEndian32(chunk + 4);
        offset += 8;
        if (std::memcmp(chunk, "data", 4) == 0) {
            // Bytes from the end of the data chunk's header to the end of the file: a 1044-byte
            // file whose data header ends at 44 has 1000 present, and a declared 2000 is reported
            // as truncated.
            long long present = fileSize - offset;
            // 0xFFFFFFFF marks a recording written while streaming, whose length was never known.
            if (size != 0xFFFFFFFFu && size > present) {
                return "truncated: the data chunk declares " + std::to_string(size) + " bytes, " +
                       std::to_string(present) + " are present";
            }
            return std::nullopt;
        }
        // Chunks are padded to an even length, so a size of 5 skips 6 bytes.
        offset += size + (size & 1);
    }
    // No data chunk was found, so there is nothing to call truncated.
    return std::nullopt;
}

std::string sampleKind(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return "8-bit PCM";
        case SF_FORMAT_PCM_16:
            return "16-bit PCM";
        case SF_FORMAT_PCM_24:
            return "24-bit PCM";
        case SF_FORMAT_PCM_32:
            return "32-bit PCM";
        case SF_FORMAT_FLOAT:
            return "32-bit float";
        case SF_FORMAT_DOUBLE:
            return "64-bit float";
        case SF_FORMAT_ULAW:
            return "u-law";
        case SF_FORMAT_ALAW:
            return "A-law";
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
            return "ADPCM";
        default: {
            char text[32];
            std::snprintf(text, sizeof text, "encoding 0x%04x", subtype);
            // A subtype with no name here is shown as hexadecimal.
            return text;
        }
    }
}

}  // namespace

std::shared_ptr<WavFileAudioSource> WavFileAudioSource::open(const std::string& path,
                                                             std::string* problem) {
    // sf_open fills this with the file's rate, channels and frame count.
    SF_INFO info{};
    SNDFILE* handle = sf_open(path.c_str(), SFM_READ, &info);
    if (!handle) {
        if (problem) *problem = "cannot read as audio (" + libraryReason() + ")";
        return nullptr;
    }
    // Owning the handle before the next check means that rejection closes it too.
    auto file = std::make_unique<File>(handle);
    // Also keeps channels_ at least 1, which read divides by.
    if (info.channels < 1 || info.samplerate < 1) {
        if (problem) *problem = "not an audio recording (no channels or no sample rate)";
        return nullptr;
    }
    return std::shared_ptr<WavFileAudioSource>(new WavFileAudioSource(
        std::move(file), path, info.samplerate, info.channels, static_cast<int64_t>(info.frames)));
}

WavFileAudioSource::WavFileAudioSource(std::unique_ptr<File> file, std::string path, int sampleRate,
                                       int channels, int64_t frames)
    : file_(std::move(file)),
      path_(std::move(path)),
      sampleRate_(sampleRate),
      channels_(channels),
      frames_(frames) {}

WavFileAudioSource::~WavFileAudioSource() = default;

AudioStreamFormat WavFileAudioSource::format() const {
    // Widened to the file's channels: for stereo, bytesPerFrame is 4 and the clocked queue counts
    // 2 samples per frame.
    AudioStreamFormat format = AudioStreamFormat::pcm16Mono(sampleRate_);
    format.channelsPerFrame = static_cast<uint32_t>(channels_);
    format.bytesPerFrame = format.bytesPerPacket = 2 * static_cast<uint32_t>(channels_);
    return format;
}

size_t WavFileAudioSource::read(int16_t* samples, size_t count) {
    // libsndfile reads whole frames only.
    count -= count % static_cast<size_t>(channels_);
    if (count == 0) return 0;
    sf_count_t got = sf_read_short(file_->handle, samples, static_cast<sf_count_t>(count));
    // Errors and end of file both come back as 0, which a clocked queue treats as the source
    // running out.
    if (got <= 0) return 0;
    // got counts samples, so dividing by the channels gives whole frames.
    framesRead_ += got / channels_;
    return static_cast<size_t>(got);
}

std::optional<std::string> checkDecoderRecording(const std::string& path) {
    struct stat status {};
    // Checked first so a directory or device is named as such instead of getting a libsndfile
    // error.
    if (::stat(path.c_str(), &status) != 0)
        return std::string("cannot open: ") + std::strerror(errno);
    if (!S_ISREG(status.st_mode)) return std::string("not a regular file");
    std::unique_ptr<std::FILE, FileCloser> raw(std::fopen(path.c_str(), "rb"));
    if (!raw) return std::string("cannot open: ") + std::strerror(errno);
    unsigned char magic[12] = {};
    size_t magicBytes = std::fread(magic, 1, sizeof magic, raw.get());
    // Needs all 12 bytes; a shorter file reads as not WAV.
    bool looksLikeWav = magicBytes == sizeof magic && std::memcmp(magic, "RIFF", 4) == 0 &&
                        std::memcmp(magic + 8, "WAVE", 4) == 0;

    SF_INFO info{};
    SNDFILE* handle = sf_open(path.c_str(), SFM_READ, &info);
    if (!handle) {
        // When libsndfile refuses, the RIFF/WAVE magic decides between a damaged WAV header and
        // not audio at all.
        if (looksLikeWav) return "truncated or damaged WAV header (" + libraryReason() + ")";
        return "not an audio file (" + libraryReason() + ")";
    }
    // Only the format fields are needed, so the handle is closed before the raw checks.
    sf_close(handle);

    // The magic read moved the stream; truncatedRiffData expects to start at the RIFF header.
    std::rewind(raw.get());
    // Truncation is checked before the format, so a cut-short file is reported as truncated even
    // when its format also differs.
    if (auto truncated = truncatedRiffData(raw.get(), static_cast<long long>(status.st_size))) {
        return truncated;
    }
    // Encoding, channels and rate are checked in that order, and only the first mismatch is
    // reported.
    int subtype = info.format & SF_FORMAT_SUBMASK;
    if (subtype != SF_FORMAT_PCM_16) {
        return "samples are " + sampleKind(subtype) + ", expected 16-bit PCM";
    }
    if (info.channels != 1) {
        return std::to_string(info.channels) + " channels, expected mono";
    }
    // A 44100 Hz file gives "sample rate is 44100 Hz, expected" followed by kDecoderSampleRate in
    // Hz.
    if (info.samplerate != kDecoderSampleRate) {
        return "sample rate is " + std::to_string(info.samplerate) + " Hz, expected " +
               std::to_string(kDecoderSampleRate) + " Hz";
    }
    return std::nullopt;
}

}  // namespace platform
