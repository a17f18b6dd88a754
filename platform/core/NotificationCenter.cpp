/*
 * Keeps observers as shared entries in the order they were added; post copies the matching entries
 * under the lock and calls them outside it, so an observer may add, remove or post without
 * deadlocking. The removed flag, set under the lock when an entry is erased, lets a post in
 * progress skip observers removed after its copy was taken.
 */
#include "platform/core/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed, like the main run loop: a late post at exit finds it.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

void NotificationCenter::addObserver(const void* owner, const std::string& name, Observer block) {
    // An empty block is dropped, so post never calls an empty function.
    if (!block) return;
    auto entry = std::make_shared<Entry>(Entry{owner, name, std::move(block)});
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name) {
    std::lock_guard lock(mutex_);
    // Every entry of that owner and name goes, duplicates included.
    std::erase_if(entries_, [&](const std::shared_ptr<Entry>& entry) {
        if (entry->owner != owner || entry->name != name) return false;
        entry->removed = true;
        return true;
    });
}

void NotificationCenter::removeObserver(const void* owner) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const std::shared_ptr<Entry>& entry) {
        if (entry->owner != owner) return false;
        entry->removed = true;
        return true;
    });
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry->name == notification.name) matching.push_back(entry);
        }
    }
    for (const auto& entry : matching) {
        {
            std::lock_guard lock(mutex_);
            // Checked just before each call; an entry removed by its own block still finishes that
            // call.
            if (entry->removed) continue;
        }
        entry->block(notification);
    }
}

void NotificationCenter::post(const std::string& name, const void* object,
                              std::map<std::string, std::any> userInfo) {
    post(Notification{name, object, std::move(userInfo)});
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    // Counts the entries of every owner, so one owner added twice counts twice.
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(),
                      [&](const std::shared_ptr<Entry>& entry) { return entry->name == name; }));
}

}  // namespace platform
