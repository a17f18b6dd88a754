#pragma once
// One handler connected to a GObject's signal, disconnected when the connection goes. It holds
// the instance weakly: an instance that went first (or was disposed, which drops its handlers)
// leaves nothing to disconnect. The handler's data must live as long as the connection, so
// the owner of that data keeps the connection:
//
//     struct ButtonPeer {
//         static void clicked(GtkButton*, ButtonPeer* peer);
//         SignalConnection clicked_{button, "clicked", G_CALLBACK(clicked), this};
//     };

#include <glib-object.h>

#include <utility>

#include "platform/glib/GRefPtr.h"

namespace platform {

class SignalConnection {
public:
    SignalConnection() { g_weak_ref_init(&instance_, nullptr); }
    SignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data,
                     GConnectFlags flags = GConnectFlags(0)) {
        g_weak_ref_init(&instance_, instance);
        id_ = g_signal_connect_data(instance, signal, handler, data, nullptr, flags);
    }
    SignalConnection(SignalConnection&& other) noexcept : SignalConnection() {
        *this = std::move(other);
    }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this == &other) return *this;
        disconnect();
        g_weak_ref_set(&instance_, other.instance().get());
        id_ = std::exchange(other.id_, 0);
        g_weak_ref_set(&other.instance_, nullptr);
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() {
        disconnect();
        g_weak_ref_clear(&instance_);
    }

    void disconnect() {
        gulong id = std::exchange(id_, 0);
        GRefPtr<GObject> held = instance();
        g_weak_ref_set(&instance_, nullptr);
        if (held && id && g_signal_handler_is_connected(held.get(), id)) {
            g_signal_handler_disconnect(held.get(), id);
        }
    }
    bool isConnected() const {
        GRefPtr<GObject> held = instance();
        return held && id_ && g_signal_handler_is_connected(held.get(), id_);
    }

private:
    // A strong reference while it is used, or null once the instance went.
    GRefPtr<GObject> instance() const {
        return adoptGRef(static_cast<GObject*>(g_weak_ref_get(const_cast<GWeakRef*>(&instance_))));
    }

    GWeakRef instance_;
    gulong id_ = 0;
};

}  // namespace platform
