#pragma once
// GLib ownership in C++, in WebKit's manner: GRefPtr holds one reference and says whether it
// takes a new one (the constructor) or adopts one it is given (adoptGRef); GUniquePtr owns a
// plain GLib allocation with its own free function. A GObject needs no traits of its own
// (taking a reference sinks a floating one, so a new widget is held, not leaked); other
// counted types (GBytes here, GStreamer's in platform/gst/GRefPtrGStreamer.h) name theirs.

#include <glib-object.h>

#include <cstddef>
#include <memory>
#include <utility>

namespace platform {

template <typename T>
struct GRefTraits {
    static void ref(T* p) { g_object_ref_sink(p); }
    static void unref(T* p) { g_object_unref(p); }
};

template <>
struct GRefTraits<GBytes> {
    static void ref(GBytes* p) { g_bytes_ref(p); }
    static void unref(GBytes* p) { g_bytes_unref(p); }
};

template <typename T>
class GRefPtr;
template <typename T>
GRefPtr<T> adoptGRef(T* pointer);

template <typename T>
class GRefPtr {
public:
    GRefPtr() = default;
    GRefPtr(std::nullptr_t) {}
    // Takes a reference of its own.
    explicit GRefPtr(T* pointer) : pointer_(pointer) {
        if (pointer_) GRefTraits<T>::ref(pointer_);
    }
    GRefPtr(const GRefPtr& other) : GRefPtr(other.pointer_) {}
    GRefPtr(GRefPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ~GRefPtr() {
        if (pointer_) GRefTraits<T>::unref(pointer_);
    }
    GRefPtr& operator=(GRefPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }

    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    bool operator==(const GRefPtr& other) const { return pointer_ == other.pointer_; }

private:
    friend GRefPtr adoptGRef<T>(T* pointer);
    struct Adopt {};
    GRefPtr(T* pointer, Adopt) : pointer_(pointer) {}

    T* pointer_ = nullptr;
};

// Takes over a reference the caller owns (a "transfer full" return).
template <typename T>
GRefPtr<T> adoptGRef(T* pointer) {
    return GRefPtr<T>(pointer, typename GRefPtr<T>::Adopt{});
}

template <typename T>
struct GDeleter;

template <>
struct GDeleter<GError> {
    void operator()(GError* p) const { g_error_free(p); }
};

template <>
struct GDeleter<gchar> {
    void operator()(gchar* p) const { g_free(p); }
};

template <typename T>
using GUniquePtr = std::unique_ptr<T, GDeleter<T>>;

// Hands a GError** to a GLib call and keeps what it sets:
//   GUniquePtr<GError> error;
//   gst_init_check(nullptr, nullptr, GErrorOut(error));
class GErrorOut {
public:
    explicit GErrorOut(GUniquePtr<GError>& target) : target_(target) {}
    ~GErrorOut() {
        if (error_) target_.reset(error_);
    }
    GErrorOut(const GErrorOut&) = delete;
    GErrorOut& operator=(const GErrorOut&) = delete;
    operator GError**() { return &error_; }

private:
    GUniquePtr<GError>& target_;
    GError* error_ = nullptr;
};

}  // namespace platform
