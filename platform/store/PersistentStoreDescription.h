#pragma once
// Where and how a container keeps its records on disk.

#include <chrono>
#include <filesystem>
#include <string>

namespace platform {

struct PersistentStoreDescription {
    static constexpr const char* sqliteType = "SQLite";
    // Records that live only as long as the container: where a file cannot serve.
    static constexpr const char* inMemoryType = "InMemory";

    std::filesystem::path url;  // The store file; its folder is created when missing.
    std::string type = sqliteType;
    bool isReadOnly = false;
    // How long a save waits while another connection holds the file's write lock.
    std::chrono::milliseconds timeout{10000};
};

}  // namespace platform
