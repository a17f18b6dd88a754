/*
 * Backs GLibRunLoopSource with a custom GSource whose prepare, check and dispatch callbacks ask
 * the RunLoop when its next timer is due and whether its wake-up fd is readable. GLib polls the fd
 * with that timeout. dispatch runs one pass of the loop, and a pass that returns false ends run().
 */
#include "platform/gtk/GLibRunLoopSource.h"

#include <glib.h>

#include <cmath>
#include <limits>

namespace platform::gtk {

struct GLibRunLoopSource::Source {
    GSource base;
    GLibRunLoopSource* owner;
};

namespace {

// GLib's poll timeout in whole milliseconds, rounded up so that a timer is never woken
// for before it is due.
int timeoutFor(double seconds) {
    // For example, 0.0014 s is 1.4 ms, which rounds up to 2. A negative time gives -1, which GLib
    // reads as no limit, and waits too long for an int are clamped.
    if (seconds < 0) return -1;
    double ms = std::ceil(seconds * 1000);
    if (ms >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(ms);
}

GSourceFuncs sourceFuncs;

}  // namespace

GLibRunLoopSource::GLibRunLoopSource(RunLoop& loop, GMainContext* context)
    : loop_(loop), context_(context ? g_main_context_ref(context) : nullptr) {
    // Every instance writes the same three callbacks into one shared table, which g_source_new
    // keeps a pointer to.
    sourceFuncs.prepare = &prepare;
    sourceFuncs.check = &check;
    sourceFuncs.dispatch = &dispatch;
    source_ = reinterpret_cast<Source*>(g_source_new(&sourceFuncs, sizeof(Source)));
    source_->owner = this;
    g_source_set_name(&source_->base, "breathward run loop");
    fdTag_ = g_source_add_unix_fd(&source_->base, loop.wakeUpFd(), G_IO_IN);
    g_source_attach(&source_->base, context_);
}

GLibRunLoopSource::~GLibRunLoopSource() {
    g_source_destroy(&source_->base);
    g_source_unref(&source_->base);
    if (context_) g_main_context_unref(context_);
}

int GLibRunLoopSource::prepare(GSource* source, int* timeout) {
    auto* self = reinterpret_cast<Source*>(source)->owner;
    double due = self->loop_.nextDueIn();
    *timeout = timeoutFor(due);
    // A true result makes GLib dispatch without waiting in poll.
    return due == 0;
}

int GLibRunLoopSource::check(GSource* source) {
    auto* self = reinterpret_cast<Source*>(source)->owner;
    if (g_source_query_unix_fd(source, self->fdTag_) & G_IO_IN) return TRUE;
    return self->loop_.nextDueIn() == 0;
}

int GLibRunLoopSource::dispatch(GSource* source, int (*)(void*), void*) {
    auto* self = reinterpret_cast<Source*>(source)->owner;
    ++self->passes_;
    // A pass that returns false marks the stop that run() waits for; the source stays attached
    // either way.
    if (!self->loop_.runOnce()) self->stopped_ = true;
    return G_SOURCE_CONTINUE;
}

void GLibRunLoopSource::run() {
    stopped_ = false;
    while (!stopped_) g_main_context_iteration(context_, TRUE);
    stopped_ = false;
}

}  // namespace platform::gtk
