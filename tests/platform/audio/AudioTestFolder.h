#pragma once
// A fresh folder for one test's files, removed with everything in it afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>

class AudioTestFolder {
public:
    AudioTestFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bw-audio-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~AudioTestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    AudioTestFolder(const AudioTestFolder&) = delete;
    AudioTestFolder& operator=(const AudioTestFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
