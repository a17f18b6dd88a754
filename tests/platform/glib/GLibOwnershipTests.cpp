// GRefPtr's reference counting (a floating reference is sunk, not doubled; adopt takes no
// reference) and SignalConnection's disconnection: when it goes, when it is moved, and when
// the instance went or was disposed first. GLib's warnings are fatal here, so a disconnect of
// a handler that is no longer there fails the test.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <utility>

#include "platform/glib/GRefPtr.h"
#include "platform/glib/SignalConnection.h"

namespace {

using platform::adoptGRef;
using platform::GRefPtr;
using platform::SignalConnection;

class GLibOwnershipTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log_set_always_fatal(
            GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_FATAL_MASK));
    }

    static unsigned refCount(gpointer object) { return G_OBJECT(object)->ref_count; }

    static void counted(GCancellable*, int* calls) { ++*calls; }

    // Emits "cancelled" again (it comes once per cancellation).
    static void cancelAgain(GCancellable* cancellable) {
        g_cancellable_reset(cancellable);
        g_cancellable_cancel(cancellable);
    }

    int calls = 0;
};

TEST_F(GLibOwnershipTest, RefPtrTakesOrAdoptsOneReference) {
    GCancellable* raw = g_cancellable_new();
    {
        GRefPtr<GCancellable> adopted = adoptGRef(raw);
        EXPECT_EQ(refCount(raw), 1u);
        GRefPtr<GCancellable> shared(raw);
        EXPECT_EQ(refCount(raw), 2u);
        GRefPtr<GCancellable> copy = shared;
        EXPECT_EQ(refCount(raw), 3u);
        GRefPtr<GCancellable> moved = std::move(copy);
        EXPECT_EQ(refCount(raw), 3u);
        EXPECT_FALSE(copy);
        g_object_ref(raw);  // kept past the pointers, to read the count after them
        moved = nullptr;
        shared = GRefPtr<GCancellable>();
        EXPECT_EQ(refCount(raw), 2u);
    }
    EXPECT_EQ(refCount(raw), 1u);
    g_object_unref(raw);
}

TEST_F(GLibOwnershipTest, RefPtrSinksAFloatingReference) {
    // A new initially-unowned object (as a new widget is) is held once, not leaked.
    GObject* floating = G_OBJECT(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    ASSERT_TRUE(g_object_is_floating(floating));
    GWeakRef weak;
    g_weak_ref_init(&weak, floating);
    {
        GRefPtr<GObject> held(floating);
        EXPECT_FALSE(g_object_is_floating(floating));
        EXPECT_EQ(refCount(floating), 1u);
    }
    EXPECT_EQ(g_weak_ref_get(&weak), nullptr);
    g_weak_ref_clear(&weak);
}

TEST_F(GLibOwnershipTest, ConnectionCallsUntilItGoes) {
    auto cancellable = adoptGRef(g_cancellable_new());
    {
        SignalConnection connection(cancellable.get(), "cancelled", G_CALLBACK(counted), &calls);
        EXPECT_TRUE(connection.isConnected());
        g_cancellable_cancel(cancellable.get());
        EXPECT_EQ(calls, 1);
    }
    cancelAgain(cancellable.get());
    EXPECT_EQ(calls, 1);
}

TEST_F(GLibOwnershipTest, MovedConnectionDisconnectsOnceFromItsNewOwner) {
    auto cancellable = adoptGRef(g_cancellable_new());
    SignalConnection kept;
    {
        SignalConnection first(cancellable.get(), "cancelled", G_CALLBACK(counted), &calls);
        kept = std::move(first);
        EXPECT_FALSE(first.isConnected());
    }
    g_cancellable_cancel(cancellable.get());
    EXPECT_EQ(calls, 1);
    // Taking another connection's place disconnects the one it held.
    kept = SignalConnection(cancellable.get(), "cancelled", G_CALLBACK(counted), &calls);
    cancelAgain(cancellable.get());
    EXPECT_EQ(calls, 2);
    kept.disconnect();
    EXPECT_FALSE(kept.isConnected());
    cancelAgain(cancellable.get());
    EXPECT_EQ(calls, 2);
}

TEST_F(GLibOwnershipTest, ConnectionOutlivesItsInstance) {
    // Gone entirely, or disposed while still referenced (which drops every handler): either
    // way the connection finds nothing to disconnect, without a warning.
    for (bool disposedOnly : {false, true}) {
        SCOPED_TRACE(disposedOnly ? "disposed" : "finalized");
        auto cancellable = adoptGRef(g_cancellable_new());
        SignalConnection connection(cancellable.get(), "cancelled", G_CALLBACK(counted), &calls);
        if (disposedOnly) {
            g_object_run_dispose(G_OBJECT(cancellable.get()));
        } else {
            cancellable = nullptr;
        }
        EXPECT_FALSE(connection.isConnected());
        connection.disconnect();
    }
    EXPECT_EQ(calls, 0);
}

}  // namespace
