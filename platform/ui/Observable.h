#pragma once
// An observable property of a screen (key-value observation of the screen's
// own property). Every assignment, also one that repeats the current value,
// calls each observer synchronously, before the assignment returns, with the
// key path, the old and the new value. The observers belong to the property
// and go with it, so they go with the screen that holds it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::ui {

template <typename T>
class Observable {
public:
    struct Change {
        const std::string& keyPath;
        const T& oldValue;
        const T& newValue;
    };
    using Observer = std::function<void(const Change&)>;
    using ObserverId = std::uint64_t;

    explicit Observable(std::string keyPath, T initial = T{})
        : keyPath_(std::move(keyPath)), value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const std::string& keyPath() const { return keyPath_; }
    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    Observable& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // Observers added meanwhile wait for the next assignment; one removed
    // meanwhile is not called any more. An observer that assigns again is
    // told of that assignment within its own call.
    void set(T value) {
        T old = std::exchange(value_, std::move(value));
        const T current = value_;
        auto snapshot = observers_;
        for (const auto& entry : snapshot) {
            if (entry->removed) continue;
            entry->observer(Change{keyPath_, old, current});
        }
    }

    ObserverId addObserver(Observer observer) {
        auto entry = std::make_shared<Entry>(Entry{++lastId_, std::move(observer)});
        observers_.push_back(entry);
        return entry->id;
    }
    void removeObserver(ObserverId id) {
        std::erase_if(observers_, [&](const std::shared_ptr<Entry>& entry) {
            if (entry->id != id) return false;
            entry->removed = true;
            return true;
        });
    }
    std::size_t observerCount() const { return observers_.size(); }

private:
    struct Entry {
        ObserverId id;
        Observer observer;
        bool removed = false;
    };

    std::string keyPath_;
    T value_;
    std::vector<std::shared_ptr<Entry>> observers_;
    ObserverId lastId_ = 0;
};

}  // namespace platform::ui
