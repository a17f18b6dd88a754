/* What the C callers of the library share: a check that counts instead of
 * stopping, and a record of the calls a callback receives. Header only, with
 * nothing but the library's public header, so that a caller built against an
 * installation can include it beside its own source. */
#ifndef TESTS_SENSING_CALLRECORDS_H
#define TESTS_SENSING_CALLRECORDS_H

#include <stdint.h>
#include <stdio.h>

#include "Sensing/SensingC.h"

static int passed = 0;
static int failed = 0;

#define CHECK(condition)                                                            \
    do {                                                                            \
        if (condition) {                                                            \
            ++passed;                                                               \
        } else {                                                                    \
            ++failed;                                                               \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
        }                                                                           \
    } while (0)

#define MAX_CALLS 16

/* Calls past MAX_CALLS are counted, not kept. */
typedef struct {
    int count;
    int64_t codes[MAX_CALLS];
    char texts[MAX_CALLS][256];
    void* contexts[MAX_CALLS];
    int64_t stopAt; /* ends the run in progress on this code; 0 for never */
} Calls;

static inline void onCodeText(void* context, int64_t code, const char* text) {
    Calls* calls = (Calls*)context;
    if (calls->count < MAX_CALLS) {
        calls->codes[calls->count] = code;
        snprintf(calls->texts[calls->count], sizeof calls->texts[0], "%s", text);
        calls->contexts[calls->count] = context;
    }
    ++calls->count;
    if (calls->stopAt != 0 && code == calls->stopAt) RunLoop_stop();
}

static inline void onCode(void* context, int64_t code) { onCodeText(context, code, ""); }

#endif
