/*
 * Keeps settings as one JSON object per file path, shared by every UserDefaults on that path
 * through a registry of stores. Reads and changes run under the store's mutex, and the first
 * change before a write posts one flush to the main run loop, so a burst of changes costs one
 * write. A flush replaces the file through a synced temporary file and a rename. A file that
 * cannot be read is left untouched for the run; one that is not a JSON object is set aside.
 */
#include "platform/foundation/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/core/Console.h"
#include "platform/core/RunLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Json.h"

namespace platform {

namespace fs = std::filesystem;
using Value = json::Value;

namespace {

// 0, or the errno of the failed read.
int readAll(int fd, std::string& text) {
    // Reads until end of file, retrying reads cut short by a signal; on error the text may hold
    // part of the file, which load then drops.
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        text.append(buffer, static_cast<size_t>(got));
    }
}

// 0, or the errno of the failed write.
int writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    // write may take fewer bytes than asked, so the loop advances by what was written until
    // nothing is left.
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        data += written;
        left -= static_cast<size_t>(written);
    }
    return 0;
}

// A crash at any moment leaves the old file or the new one, never part of one.
Result<void> writeAtomically(const std::string& path, const std::string& text) {
    fs::path target(path);
    std::error_code ignored;
    // A folder that cannot be made shows as the failure to open the file below.
    fs::create_directories(target.parent_path(), ignored);
    // The process id keeps two processes saving the same path from sharing one temporary file.
    std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return Error{errno, std::strerror(errno)};
    // A temporary file left by a crash keeps its own mode through O_TRUNC.
    int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    if (!error) error = writeAll(fd, text);
    // The data is synced before the rename, so the rename never exposes a file whose bytes are not
    // yet stored.
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    // Any failure, a rename included, removes the temporary file and leaves the old file where it
    // was.
    if (error) {
        ::unlink(temporary.c_str());
        return Error{error, std::strerror(error)};
    }
    // Makes the rename itself durable; a file system that cannot sync a folder still renamed.
    int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

}  // namespace

// Built only by storeFor, so each nonempty path has at most one live store at a time; a store with
// an empty path keeps its values in memory only.
class UserDefaultsStore : public std::enable_shared_from_this<UserDefaultsStore> {
public:
    explicit UserDefaultsStore(std::string path)
        : path_(std::move(path)), mainLoop_(RunLoop::main()) {
        load();
    }

    template <typename F>
    auto read(F&& f) const {
        std::lock_guard lock(mutex_);
        // f runs under the mutex and its result is returned by value, so nothing referring into
        // values_ leaves the lock.
        return f(values_);
    }

    // The first change of a turn schedules the turn's one write on the main loop.
    template <typename F>
    void change(F&& f) {
        {
            std::lock_guard lock(mutex_);
            f(values_);
            // Without a path nothing is marked pending or scheduled.
            if (path_.empty()) return;
            isPending_ = true;
            // Later changes before that flush only set isPending_; the one flush writes them all.
            if (isFlushScheduled_) return;
            isFlushScheduled_ = true;
        }
        // Posted outside the lock; the weak pointer lets the store end first, and then closeStore
        // has already written its changes.
        mainLoop_.dispatch([weak = weak_from_this()] {
            if (auto store = weak.lock()) store->flushScheduled();
        });
    }

    Result<void> flush() {
        // Snapshots are written in the order they were taken.
        std::lock_guard writing(writeMutex_);
        std::string text;
        {
            std::lock_guard lock(mutex_);
            if (!isPending_) return {};
            // After a failed load the file is never replaced, and isPending_ stays set, so the
            // in-memory values survive only this run.
            if (!isWritable_)
                return Error{loadError_, "the settings file " + path_ + loadProblem_ +
                                             ", so it is left as it is"};
            // Cleared before writing, so a change made during the write marks the store pending
            // again for a later flush.
            isPending_ = false;
            // Never throws, even for a text that is not UTF-8.
            text = json::writePretty(values_);
        }
        auto written = writeAtomically(path_, text);
        if (!written) {
            {
                std::lock_guard lock(mutex_);
                isPending_ = true;
            }
            Console::writeLine("UserDefaults: could not write " + path_ + ": " +
                               written.error().description);
            return Error{written.error().code,
                         "could not write " + path_ + ": " + written.error().description};
        }
        return {};
    }

    Result<void> setAndFlush(const std::vector<std::pair<std::string, std::string>>& texts) {
        std::vector<std::optional<Value>> previous;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [key, text] : texts) {
                auto it = values_.find(key);
                previous.push_back(it == values_.end() ? std::nullopt : std::optional(*it));
                values_[key] = text;
            }
            // With an empty path nothing is pending, so flush succeeds at once without writing.
            isPending_ = !path_.empty();
        }
        auto written = flush();
        if (written) return written;
        std::lock_guard lock(mutex_);
        // Backwards, so that a key given twice gets its first value back.
        for (std::size_t i = texts.size(); i-- > 0;) {
            // Example: for a=1 then a=2 with a absent before, previous is none then 1; going
            // backwards restores 1, then erases a. flush left isPending_ set, so a later flush
            // writes the restored values.
            if (previous[i])
                values_[texts[i].first] = *previous[i];
            else
                values_.erase(texts[i].first);
        }
        return written;
    }

    const std::string& path() const { return path_; }

private:
    void flushScheduled() {
        {
            std::lock_guard lock(mutex_);
            // Cleared before flushing, so a change made during the flush posts a new one.
            isFlushScheduled_ = false;
        }
        (void)flush();
    }

    void load() {
        if (path_.empty()) return;
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // Nothing stored yet.
            if (errno == ENOENT) return;
            keepFileAsItIs(errno, " cannot be read");
            return;
        }
        std::string text;
        int error = readAll(fd, text);
        ::close(fd);
        if (error) {
            keepFileAsItIs(error, " cannot be read");
            return;
        }
        auto parsed = json::parse(text);
        // parse accepts arrays too, so only an object replaces the empty default; anything else
        // counts as damage.
        if (parsed && parsed->is_object()) {
            values_ = std::move(*parsed);
            return;
        }
        // isWritable_ stays true, so the next flush creates a new file at the path.
        setDamagedFileAside();
    }

    // Keeps the damaged file for inspection rather than overwrite it silently.
    void setDamagedFileAside() {
        auto aside = FileManager::setAside(path_, "damaged");
        if (!aside) {
            keepFileAsItIs(aside.error().code, " is damaged and could not be set aside");
            return;
        }
        Console::writeLine("UserDefaults: the settings file " + path_ +
                           " is damaged; it was kept as " + aside->string() +
                           " and reading goes on without it");
    }

    void keepFileAsItIs(int error, const std::string& what) {
        // From here flush refuses with this errno and text rather than replace the file.
        isWritable_ = false;
        loadError_ = error;
        loadProblem_ = what;
        Console::writeLine("UserDefaults: the settings file " + path_ + what + " (" +
                           std::strerror(error) +
                           "); its values live in memory for this run and the file is left "
                           "as it is");
    }

    const std::string path_;
    RunLoop& mainLoop_;
    std::mutex writeMutex_;
    mutable std::mutex mutex_;
    Value values_ = Value::object();
    // True while values_ holds changes not yet written.
    bool isPending_ = false;
    // True from posting a flush until it starts running.
    bool isFlushScheduled_ = false;
    bool isWritable_ = true;
    int loadError_ = 0;
    std::string loadProblem_;
};

namespace {

// Stores of files, by path. A store that ends writes its pending changes
// before it leaves the registry, and a new store on its path waits for that,
// so that it reads what the old one wrote.
struct Registry {
    std::mutex mutex;
    std::condition_variable closed;
    // Weak, so the registry keeps no store alive; an expired entry stays until closeStore erases
    // it.
    std::map<std::string, std::weak_ptr<UserDefaultsStore>> stores;
    bool isExitHookInstalled = false;
};

// Never destroyed: a store may end after the process's statics.
Registry& registry() {
    static auto* instance = new Registry;
    return *instance;
}

// The deleter of registered stores: writes pending changes, removes the entry, wakes every waiting
// storeFor, then deletes.
void closeStore(UserDefaultsStore* store) {
    (void)store->flush();
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        r.stores.erase(store->path());
    }
    r.closed.notify_all();
    delete store;
}

// Stores that live to the end of the process (such as the default context's)
// still write what is pending.
void flushAllAtExit() {
    // Stores are collected under the lock and flushed outside it, so no file is written while the
    // registry is locked.
    std::vector<std::shared_ptr<UserDefaultsStore>> live;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        for (auto& [path, weak] : r.stores) {
            if (auto store = weak.lock()) live.push_back(std::move(store));
        }
    }
    for (auto& store : live) (void)store->flush();
}

std::shared_ptr<UserDefaultsStore> storeFor(const std::string& path) {
    if (path.empty()) return std::make_shared<UserDefaultsStore>(path);
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    // An expired entry means closeStore is still writing; wait for its erase and look again, since
    // another thread may have registered a new store meanwhile.
    for (auto it = r.stores.find(path); it != r.stores.end(); it = r.stores.find(path)) {
        if (auto existing = it->second.lock()) return existing;
        r.closed.wait(lock);
    }
    // closeStore runs when the last shared pointer to this store goes away.
    std::shared_ptr<UserDefaultsStore> store(new UserDefaultsStore(path), closeStore);
    r.stores[path] = store;
    if (!r.isExitHookInstalled) {
        r.isExitHookInstalled = true;
        std::atexit(flushAllAtExit);
    }
    return store;
}

// Texts are read by strtod from their start: "12abc" gives 12, "abc" gives 0; null, arrays and
// objects give 0.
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

UserDefaults::UserDefaults(const std::string& path) : store_(storeFor(path)) {}

const std::string& UserDefaults::path() const { return store_->path(); }

Result<void> UserDefaults::synchronize() { return store_->flush(); }

Result<void> UserDefaults::setAndSynchronize(
    const std::vector<std::pair<std::string, std::string>>& texts) {
    return store_->setAndFlush(texts);
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    return store_->read([&](const Value& values) -> std::optional<std::string> {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        if (it->is_string()) return it->get<std::string>();
        // Integers are written without a decimal point, so 3 gives "3"; other numbers use their
        // JSON text.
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
        // Other values are truncated toward zero: 2.9 and "2.9" give 2; an infinite or NaN number,
        // as strtod reads from "inf", gives 0.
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
            // A text is true when it is YES, yes or true or reads as a nonzero number: "2" is
            // true, "no" and "false" are false.
            return text == "YES" || text == "yes" || text == "true" || numberOf(*it) != 0;
        }
        return numberOf(*it) != 0;
    });
}

bool UserDefaults::contains(const std::string& key) const {
    return store_->read([&](const Value& values) { return values.contains(key); });
}

void UserDefaults::set(const std::string& key, const std::string& value) {
    store_->change([&](Value& values) { values[key] = value; });
}

void UserDefaults::setInteger(const std::string& key, long long value) {
    store_->change([&](Value& values) { values[key] = value; });
}

void UserDefaults::setFloat(const std::string& key, float value) {
    setDouble(key, static_cast<double>(value));
}

void UserDefaults::setDouble(const std::string& key, double value) {
    // JSON has no NaN; such a value reads back as absent rather than breaking the file.
    store_->change([&](Value& values) {
        if (std::isfinite(value))
            values[key] = value;
        else
            values.erase(key);
    });
}

void UserDefaults::setBool(const std::string& key, bool value) {
    store_->change([&](Value& values) { values[key] = value; });
}

void UserDefaults::remove(const std::string& key) {
    store_->change([&](Value& values) { values.erase(key); });
}

}  // namespace platform
