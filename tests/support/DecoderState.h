#pragma once
// The tone decoder's resonators, debounce and LEDs belong to the process and carry over from
// one session to the next: a test or benchmark that starts a session starts them quiet.

#include <cstring>

#include "Sensing/DTMFDecoder.h"

namespace bwtest {

inline void resetDecoderState() {
    auto& state = sensing::dtmfSignalState();
    std::memset(state.filterBuf0, 0, sizeof state.filterBuf0);
    std::memset(state.filterBuf1, 0, sizeof state.filterBuf1);
    std::memset(state.powers, 0, sizeof state.powers);
    state.holdingBuffer[0] = state.holdingBuffer[1] = ' ';
    state.holdingBufferCount[0] = state.holdingBufferCount[1] = 0;
    state.leds = 0;
}

}  // namespace bwtest
