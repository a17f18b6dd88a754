#pragma once
// The resonator bank's inner loop, in variants for the vector units of the CPU.
// Each variant runs the eight bands side by side, each band with the same
// operations in the same order as one scalar step, and none contracts a
// multiply and an add, so every variant gives bit-identical powers.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Sensing/SensingExport.h"

namespace sensing {

enum class DTMFFilterKernel {
    baseline,  // any CPU (SSE2 on x86-64, Advanced SIMD on AArch64), two bands per register
    avx,       // x86-64 only: four bands per register
    avx512,    // x86-64 only: all eight bands in one register
};

// For each sample in order: when divisor > 0, replace it by
// trunc(sample / divisor × 32767); then for each band y = c0·x + c1·b1 − c2·b0,
// out = y − b0, b0 = b1, b1 = y; powers accumulate |out| (method 0: greatest,
// 1: sum of squares, other: sum). The powers are not scaled.
void runFilterBank(int16_t* samples, size_t count, double divisor, int32_t method,
                   double* filterBuf0, double* filterBuf1, double* powers);

// The variants this CPU can run; the best one is chosen at load time. Exported
// so that tests and benchmarks can compare the variants.
SENSING_EXPORT std::vector<DTMFFilterKernel> availableDTMFFilterKernels();
SENSING_EXPORT DTMFFilterKernel currentDTMFFilterKernel();
// Answers false, changing nothing, when the CPU cannot run it.
SENSING_EXPORT bool useDTMFFilterKernel(DTMFFilterKernel kernel);
SENSING_EXPORT const char* dtmfFilterKernelName(DTMFFilterKernel kernel);

namespace detail {
using FilterBankFunction = void (*)(int16_t*, size_t, double, int32_t, double*, double*, double*);
void filterBankBaseline(int16_t*, size_t, double, int32_t, double*, double*, double*);
// Built on x86-64 only.
void filterBankAvx(int16_t*, size_t, double, int32_t, double*, double*, double*);
void filterBankAvx512(int16_t*, size_t, double, int32_t, double*, double*, double*);
}  // namespace detail

}  // namespace sensing
