#pragma once
// Named notifications with details, from one poster to any number of
// observers, as the keyboard notifications reach the screens. Observers are
// called synchronously on the posting thread, in the order they were added.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Export.h"

namespace platform {

struct Notification {
    std::string name;
    // The sender, when the poster names one; only compared, never dereferenced.
    const void* object = nullptr;
    // Details by key; a reader checks the kind of each with std::any_cast.
    std::map<std::string, std::any> userInfo;
};

class BW_EXPORT NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    // The centre that the platform posts to.
    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Calls the block for every notification of that name, from any sender,
    // until the owner removes it. The owner only identifies the entry; the
    // block captures what it needs (weakly, when it is a screen).
    void addObserver(const void* owner, const std::string& name, Observer block);
    // Removes the owner's observers of one name, or of every name.
    void removeObserver(const void* owner, const std::string& name);
    void removeObserver(const void* owner);

    // An observer removed while a post runs is not called afterwards; one
    // added meanwhile waits for the next post.
    void post(const Notification& notification);
    void post(const std::string& name, const void* object = nullptr,
              std::map<std::string, std::any> userInfo = {});

    // Observers registered for a name (for tests and diagnostics).
    std::size_t observerCount(const std::string& name) const;

private:
    struct Entry {
        const void* owner;
        std::string name;
        Observer block;
        bool removed = false;  // guarded by mutex_
    };

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace platform
