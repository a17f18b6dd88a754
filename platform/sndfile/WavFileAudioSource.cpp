/*
 * Opens an audio file and reads it as interleaved 16-bit samples. open takes a non-blocking
 * descriptor and refuses anything that is not a regular file. It then hands libsndfile a set of
 * pread-based callbacks over that descriptor and, for RIFF/WAVE files, walks the chunk headers to
 * refuse a short data chunk. The resulting File owns the descriptor, the callback state and the
 * library handle for the source's lifetime. read trims requests to whole frames and counts frames
 * for isExhausted. The descriptive accessors decode the library's format bits.
 */
#include "platform/sndfile/WavFileAudioSource.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace platform {

namespace {

// Owns a descriptor until release hands it on, so every early return in open closes the file.
struct Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Hands the descriptor over and leaves -1, so the destructor no longer closes it.
    int release() { return std::exchange(fd, -1); }
    int fd;
};

// With no handle, sf_strerror gives the last open failure. Trailing periods and spaces are
// stripped so the text fits inside open's parentheses.
std::string libraryReason() {
    std::string reason = sf_strerror(nullptr);
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    return reason;
}

// Least significant byte first: bytes 10 00 00 00 give 16.
uint32_t littleEndian32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// True only when all count bytes arrive. pread leaves the descriptor's own offset alone, so it
// does not disturb the virtual reader's position.
bool readAt(int fd, unsigned char* bytes, size_t count, long long offset) {
    return ::pread(fd, bytes, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
}

// Checks "RIFF" at offset 0 and "WAVE" at offset 8, skipping the 4-byte size between them.
bool looksLikeWav(int fd) {
    unsigned char header[12];
    return readAt(fd, header, sizeof header, 0) && std::memcmp(header, "RIFF", 4) == 0 &&
           std::memcmp(header + 8, "WAVE", 4) == 0;
}

// libsndfile reads a RIFF file whose data is cut short without a word, as a
// shorter (or empty) recording; the chunks' declared sizes tell the truth.
std::optional<std::string> truncatedRiff(int fd, long long fileSize) {
    if (!looksLikeWav(fd)) return std::nullopt;
    unsigned char chunk[8];
    // Starts just past the 12-byte RIFF header. Each chunk header is a 4-byte id followed by a
    // 4-byte little-endian size.
    for (long long offset = 12;;) {
        // A chunk header that would run past the end means the file stops before any data chunk.
        if (offset + 8 > fileSize || !readAt(fd, chunk, sizeof chunk, offset))
            return std::string("truncated: the file ends inside the WAV header");
        uint32_t size = littleEndian32(chunk + 4);
        offset += 8;
        if (std::memcmp(chunk, "data", 4) == 0) {
            // Bytes from the chunk's body to the end of the file. A declared size of 1000 with 600
            // present is refused.
            long long present = fileSize - offset;
            // 0xFFFFFFFF marks a recording written while streaming, whose length was never known.
            if (size != 0xFFFFFFFFu && size > present) {
                return "truncated: the data chunk declares " + std::to_string(size) + " bytes, " +
                       std::to_string(present) + " are present";
            }
            return std::nullopt;
        }
        // Chunk bodies are padded to even length, so a 7-byte chunk advances the offset by 8.
        offset += size + (size & 1);
    }
}

// libsndfile reads through these rather than by the path or the descriptor:
// the path could name another file by now, and sf_open_fd closes the
// descriptor (and writes to freed memory) when the file is not audio.
struct VirtualFile {
    // position is the library's cursor, kept here because every read goes through pread at an
    // explicit offset.
    int fd;
    sf_count_t size;
    sf_count_t position = 0;
};

sf_count_t virtualLength(void* data) { return static_cast<VirtualFile*>(data)->size; }

// Targets past the end are allowed, and reads there return 0. A negative target fails with -1:
// SEEK_CUR by -20 from position 10 fails.
sf_count_t virtualSeek(sf_count_t offset, int whence, void* data) {
    auto* file = static_cast<VirtualFile*>(data);
    sf_count_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->size : 0;
    if (base + offset < 0) return -1;
    file->position = base + offset;
    return file->position;
}

sf_count_t virtualRead(void* target, sf_count_t count, void* data) {
    auto* file = static_cast<VirtualFile*>(data);
    ssize_t got;
    // Retries a read that a signal interrupted.
    do {
        got = ::pread(file->fd, target, static_cast<size_t>(count),
                      static_cast<off_t>(file->position));
    } while (got < 0 && errno == EINTR);
    // End of file and read errors both reach the library as 0 bytes read.
    if (got <= 0) return 0;
    file->position += got;
    return got;
}

// The file is only ever opened for reading; writes report nothing written.
sf_count_t virtualWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t virtualTell(void* data) { return static_cast<VirtualFile*>(data)->position; }

// The callbacks are listed in SF_VIRTUAL_IO's member order: length, seek, read, write, tell.
SF_VIRTUAL_IO virtualIo = {virtualLength, virtualSeek, virtualRead, virtualWrite, virtualTell};

}  // namespace

// The destructor body calls sf_close before any member is destroyed, so the descriptor the library
// reads through is still open at that point.
struct WavFileAudioSource::File {
    File(int fd, sf_count_t size) : descriptor(fd), io{fd, size} {}
    ~File() {
        if (handle) sf_close(handle);
    }
    Descriptor descriptor;
    VirtualFile io;
    SNDFILE* handle = nullptr;
};

Result<std::shared_ptr<WavFileAudioSource>> WavFileAudioSource::open(const std::string& path) {
    // Without blocking: a FIFO is refused below, not waited on.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.fd < 0) return Error{errno, std::string("cannot open: ") + std::strerror(errno)};
    struct stat status {};
    if (::fstat(fd.fd, &status) != 0)
        return Error{errno, std::string("cannot open: ") + std::strerror(errno)};
    // Directories, FIFOs and devices are refused before the library reads anything.
    if (!S_ISREG(status.st_mode)) return Error{EINVAL, "not a regular file"};

    // The size is taken once from fstat; the virtual length keeps reporting it even if the file
    // changes later.
    auto file = std::make_unique<File>(fd.release(), static_cast<sf_count_t>(status.st_size));
    SF_INFO info{};
    // The library keeps &file->io as its callback data. File is heap-held and only its pointer
    // moves afterwards, so that address stays valid.
    file->handle = sf_open_virtual(&virtualIo, SFM_READ, &info, &file->io);
    if (!file->handle) {
        // A file with the RIFF/WAVE signature that the library still rejects is reported as
        // damaged rather than as not audio.
        if (looksLikeWav(file->descriptor.fd))
            return Error{EINVAL, "truncated or damaged WAV header (" + libraryReason() + ")"};
        return Error{EINVAL, "not an audio file (" + libraryReason() + ")"};
    }
    // Only files with the RIFF/WAVE signature are checked; for other containers truncatedRiff
    // answers nothing.
    if (auto truncated = truncatedRiff(file->descriptor.fd, static_cast<long long>(status.st_size)))
        return Error{EINVAL, *truncated};
    if (info.channels < 1 || info.samplerate < 1)
        return Error{EINVAL, "not an audio recording (no channels or no sample rate)"};
    return std::shared_ptr<WavFileAudioSource>(
        new WavFileAudioSource(std::move(file), path, info.format, info.samplerate, info.channels,
                               static_cast<int64_t>(info.frames)));
}

WavFileAudioSource::WavFileAudioSource(std::unique_ptr<File> file, std::string path, int format,
                                       int sampleRate, int channels, int64_t frames)
    : file_(std::move(file)),
      path_(std::move(path)),
      format_(format),
      sampleRate_(sampleRate),
      channels_(channels),
      frames_(frames) {}

WavFileAudioSource::~WavFileAudioSource() = default;

AudioStreamFormat WavFileAudioSource::format() const {
    // Starts from 16-bit mono at the file's rate and widens it: 2 channels give 4 bytes per frame
    // and per packet.
    AudioStreamFormat format = AudioStreamFormat::pcm16Mono(sampleRate_);
    format.channelsPerFrame = static_cast<uint32_t>(channels_);
    format.bytesPerFrame = format.bytesPerPacket = 2 * static_cast<uint32_t>(channels_);
    return format;
}

size_t WavFileAudioSource::read(int16_t* samples, size_t count) {
    // libsndfile reads whole frames only.
    count -= count % static_cast<size_t>(channels_);
    if (count == 0) return 0;
    // sf_read_short converts whatever encoding the file stores into 16-bit samples.
    sf_count_t got = sf_read_short(file_->handle, samples, static_cast<sf_count_t>(count));
    if (got <= 0) return 0;
    // framesRead_ drives isExhausted: 1000 samples over 2 channels count as 500 frames.
    framesRead_ += got / channels_;
    return static_cast<size_t>(got);
}

bool WavFileAudioSource::isWav() const {
    // Only the container bits of format_ count here; WAVEX counts as WAV.
    int container = format_ & SF_FORMAT_TYPEMASK;
    return container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX;
}

std::string WavFileAudioSource::containerName() const {
    switch (format_ & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
            return "WAV";
        case SF_FORMAT_AIFF:
            return "AIFF";
        case SF_FORMAT_AU:
            return "AU";
        case SF_FORMAT_W64:
            return "Wave64";
        case SF_FORMAT_RF64:
            return "RF64";
        case SF_FORMAT_CAF:
            return "CAF";
        case SF_FORMAT_FLAC:
            return "FLAC";
        case SF_FORMAT_OGG:
            return "Ogg";
        // For any other container, the library is asked for its name, and failing that the
        // container bits are shown in hex.
        default: {
            SF_FORMAT_INFO info{};
            info.format = format_ & SF_FORMAT_TYPEMASK;
            if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
                return info.name;
            char text[32];
            std::snprintf(text, sizeof text, "container 0x%06x", format_ & SF_FORMAT_TYPEMASK);
            return text;
        }
    }
}

bool WavFileAudioSource::hasPcm16Samples() const {
    return (format_ & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
}

std::string WavFileAudioSource::sampleKind() const {
    int subtype = format_ & SF_FORMAT_SUBMASK;
    // Signed and unsigned 8-bit share one label, as do both ADPCM kinds.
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
            return text;
        }
    }
}

}  // namespace platform
