/* Test set-up that the C test program cannot do through the library itself: a
 * user defaults file of its own, UTC, a pinned clock, recordings written to
 * disk, and a look at the loop, the log and the chosen input. */
#ifndef TESTS_SENSING_CABITESTSUPPORT_H
#define TESTS_SENSING_CABITESTSUPPORT_H

#ifdef __cplusplus
extern "C" {
#endif

void cabi_setUp(void);
void cabi_tearDown(void);

/* A path under the test's own folder, valid until the tear-down. */
const char* cabi_path(const char* name);
/* How a recording stores its samples. */
typedef enum { CABI_WAV_PCM16, CABI_WAV_PCM_U8, CABI_WAV_FLOAT, CABI_AIFF_PCM16 } CabiFormat;
/* Writes these DTMF keys (after 300 ms of quiet, with some noise) as a
 * recording; answers 1 when it was written. */
int cabi_writeRecordingOfKeys(const char* path, const char* keys, int sampleRate, int channels,
                              CabiFormat format);

/* Posts a block to the calling thread's run loop. */
void cabi_post(void (*block)(void* context), void* context);
/* Stops the run in progress once this much of the loop's clock has passed;
 * cabi_cancelStop() takes it back. */
void cabi_stopAfter(double seconds);
void cabi_cancelStop(void);
double cabi_now(void);
int cabi_isVirtualClock(void);

/* The system log from now on, until the tear-down. */
void cabi_captureSystemLog(void);
const char* cabi_systemLog(void);

/* The console from now on, until cabi_releaseConsole (then it goes to
 * standard output again). */
void cabi_captureConsole(void);
const char* cabi_console(void);
void cabi_releaseConsole(void);

/* The text on the general pasteboard, or "" when it holds none. */
const char* cabi_pasteboardText(void);

/* The capture device that new sessions would open, or "" when they hear
 * something else. */
const char* cabi_captureDeviceName(void);

#ifdef __cplusplus
}
#endif

#endif
