#pragma once
// Drives a RunLoop from GLib's main loop, so that GTK's events and the run loop's timers,
// posted blocks and sources share one main thread. A GSource polls the loop's wake-up fd with
// the next timer as its timeout and runs one pass of the loop when either is due; an idle
// loop sleeps in poll().
//
//     GLibRunLoopSource source(RunLoop::main());
//     source.run();  // until RunLoop::main().stop()

#include <functional>

#include "platform/core/Export.h"
#include "platform/core/RunLoop.h"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace platform::gtk {

class BW_EXPORT GLibRunLoopSource {
public:
    // Attaches to the context (null: the default one) on the loop's thread.
    explicit GLibRunLoopSource(RunLoop& loop, GMainContext* context = nullptr);
    ~GLibRunLoopSource();
    GLibRunLoopSource(const GLibRunLoopSource&) = delete;
    GLibRunLoopSource& operator=(const GLibRunLoopSource&) = delete;

    // Iterates the GLib context until a pass of the run loop is stopped (RunLoop::stop()).
    void run();
    // How many passes of the run loop the source has run; an idle loop runs none.
    unsigned long passes() const { return passes_; }

private:
    struct Source;
    static int prepare(GSource* source, int* timeout);
    static int check(GSource* source);
    static int dispatch(GSource* source, int (*callback)(void*), void* data);

    RunLoop& loop_;
    GMainContext* context_;
    Source* source_;
    void* fdTag_;
    bool stopped_ = false;
    unsigned long passes_ = 0;
};

}  // namespace platform::gtk
