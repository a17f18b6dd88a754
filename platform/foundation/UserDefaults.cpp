#include "platform/foundation/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/core/Console.h"
#include "platform/foundation/Json.h"

namespace platform {

namespace fs = std::filesystem;
using Value = json::Value;

class UserDefaultsStore {
public:
    explicit UserDefaultsStore(std::string path) : path_(std::move(path)) { load(); }

    template <typename F>
    auto read(F&& f) const {
        std::lock_guard lock(mutex_);
        return f(values_);
    }

    template <typename F>
    void write(F&& f) {
        std::lock_guard lock(mutex_);
        f(values_);
        save();
    }

    const std::string& path() const { return path_; }

private:
    void load() {
        std::ifstream in(path_, std::ios::binary);
        if (!in) return;
        std::stringstream buffer;
        buffer << in.rdbuf();
        auto parsed = json::parse(buffer.str());
        if (parsed && parsed->is_object()) {
            values_ = std::move(*parsed);
            return;
        }
        // Keep the damaged file for inspection rather than overwrite it silently.
        std::string aside = path_ + ".damaged";
        for (int n = 1; fs::exists(aside); ++n) aside = path_ + ".damaged-" + std::to_string(n);
        std::error_code error;
        fs::rename(path_, aside, error);
        Console::writeLine("UserDefaults: the settings file " + path_ +
                           " is damaged; it was kept as " + aside + " and reading goes on without it");
    }

    void save() {
        std::error_code error;
        fs::create_directories(fs::path(path_).parent_path(), error);
        std::string temporary = path_ + ".tmp-" + std::to_string(getpid());
        // Never throws, even for a text that is not UTF-8.
        std::string text = json::writePretty(values_);
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool ok = fd >= 0;
        if (ok) {
            const char* data = text.data();
            size_t left = text.size();
            while (ok && left > 0) {
                ssize_t written = ::write(fd, data, left);
                if (written < 0 && errno == EINTR) continue;
                ok = written > 0;
                if (ok) {
                    data += written;
                    left -= static_cast<size_t>(written);
                }
            }
            ok = ::fsync(fd) == 0 && ok;
            ok = ::close(fd) == 0 && ok;
        }
        if (!ok || std::rename(temporary.c_str(), path_.c_str()) != 0) {
            int saved = errno;
            ::unlink(temporary.c_str());
            Console::writeLine("UserDefaults: could not write " + path_ + ": " + std::strerror(saved));
        }
    }

    std::string path_;
    mutable std::mutex mutex_;
    Value values_ = Value::object();
};

namespace {

std::mutex registryMutex;

std::map<std::string, std::weak_ptr<UserDefaultsStore>>& registry() {
    static std::map<std::string, std::weak_ptr<UserDefaultsStore>> stores;
    return stores;
}

std::shared_ptr<UserDefaultsStore> storeFor(const std::string& path) {
    std::lock_guard lock(registryMutex);
    auto& slot = registry()[path];
    if (auto existing = slot.lock()) return existing;
    auto store = std::make_shared<UserDefaultsStore>(path);
    slot = store;
    return store;
}

std::string defaultStandardPath() {
    std::string dataHome;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        dataHome = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dataHome = std::string(home) + "/.local/share";
    } else {
        dataHome = ".";
    }
    return dataHome + "/breathward/Library/Preferences/standard.json";
}

std::mutex standardMutex;
std::string standardFile;
std::unique_ptr<UserDefaults> standardDefaults;

double numberOf(const Value& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        char* end = nullptr;
        double parsed = std::strtod(text.c_str(), &end);
        return end != text.c_str() ? parsed : 0;
    }
    return 0;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(standardMutex);
    if (!standardDefaults) {
        if (standardFile.empty()) standardFile = defaultStandardPath();
        standardDefaults = std::make_unique<UserDefaults>(standardFile);
    }
    return *standardDefaults;
}

void UserDefaults::setStandardPath(const std::string& path) {
    std::lock_guard lock(standardMutex);
    standardFile = path;
    standardDefaults = std::make_unique<UserDefaults>(path);
}

std::string UserDefaults::standardPath() {
    std::lock_guard lock(standardMutex);
    return standardFile.empty() ? defaultStandardPath() : standardFile;
}

UserDefaults::UserDefaults(const std::string& path) : store_(storeFor(path)) {}

const std::string& UserDefaults::path() const { return store_->path(); }

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    return store_->read([&](const Value& values) -> std::optional<std::string> {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        if (it->is_string()) return it->get<std::string>();
        if (it->is_number_integer()) return std::to_string(it->get<long long>());
        if (it->is_number()) return it->dump();
        if (it->is_boolean()) return std::string(it->get<bool>() ? "1" : "0");
        return std::nullopt;
    });
}

long long UserDefaults::integer(const std::string& key) const {
    return store_->read([&](const Value& values) -> long long {
        auto it = values.find(key);
        if (it == values.end()) return 0;
        if (it->is_number_integer()) return it->get<long long>();
        double number = numberOf(*it);
        return std::isfinite(number) ? static_cast<long long>(number) : 0;
    });
}

double UserDefaults::doubleValue(const std::string& key) const {
    return store_->read([&](const Value& values) -> double {
        auto it = values.find(key);
        return it == values.end() ? 0 : numberOf(*it);
    });
}

float UserDefaults::floatValue(const std::string& key) const {
    return static_cast<float>(doubleValue(key));
}

bool UserDefaults::boolValue(const std::string& key) const {
    return store_->read([&](const Value& values) -> bool {
        auto it = values.find(key);
        if (it == values.end()) return false;
        if (it->is_string()) {
            std::string text = it->get<std::string>();
            return text == "YES" || text == "yes" || text == "true" || numberOf(*it) != 0;
        }
        return numberOf(*it) != 0;
    });
}

bool UserDefaults::contains(const std::string& key) const {
    return store_->read([&](const Value& values) { return values.contains(key); });
}

void UserDefaults::set(const std::string& key, const std::string& value) {
    store_->write([&](Value& values) { values[key] = value; });
}

void UserDefaults::setInteger(const std::string& key, long long value) {
    store_->write([&](Value& values) { values[key] = value; });
}

void UserDefaults::setFloat(const std::string& key, float value) {
    setDouble(key, static_cast<double>(value));
}

void UserDefaults::setDouble(const std::string& key, double value) {
    // JSON has no NaN; such a value reads back as absent rather than breaking the file.
    store_->write([&](Value& values) {
        if (std::isfinite(value)) values[key] = value;
        else values.erase(key);
    });
}

void UserDefaults::setBool(const std::string& key, bool value) {
    store_->write([&](Value& values) { values[key] = value; });
}

void UserDefaults::remove(const std::string& key) {
    store_->write([&](Value& values) { values.erase(key); });
}

}  // namespace platform
