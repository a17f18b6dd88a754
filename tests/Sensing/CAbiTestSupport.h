/* Test set-up that the C test program cannot do itself: virtual time, a user
 * defaults file of its own, UTC, a pinned clock and a synthesized recording. */
#ifndef TESTS_SENSING_CABITESTSUPPORT_H
#define TESTS_SENSING_CABITESTSUPPORT_H

#ifdef __cplusplus
extern "C" {
#endif

void cabi_setUp(void);
void cabi_tearDown(void);
/* The microphone hears these DTMF keys (then silence). */
void cabi_useRecordingOfKeys(const char* keys);
void cabi_runFor(double seconds);

#ifdef __cplusplus
}
#endif

#endif
