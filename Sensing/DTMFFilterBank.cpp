/*
 * Chooses, once at load time, which resonator kernel runFilterBank calls: bestKernel asks the CPU
 * for AVX-512, then AVX, and falls back to the baseline, and functionFor maps that choice to a
 * function. chosenKernel and chosenFunction are shared by every caller. useDTMFFilterKernel
 * replaces both together, and only for a kernel that cpuHas accepts.
 */
#include "Sensing/DTMFFilterBank.h"

namespace sensing {

namespace {

// The build defines SENSING_X86_KERNELS where it compiles the x86-64 kernels.
bool cpuHas(DTMFFilterKernel kernel) {
    switch (kernel) {
        case DTMFFilterKernel::baseline:
            return true;
#ifdef SENSING_X86_KERNELS
        case DTMFFilterKernel::avx:
            return __builtin_cpu_supports("avx");
        case DTMFFilterKernel::avx512:
            return __builtin_cpu_supports("avx512f");
#else
        case DTMFFilterKernel::avx:
        case DTMFFilterKernel::avx512:
            return false;
#endif
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

detail::FilterBankFunction functionFor(DTMFFilterKernel kernel) {
    switch (kernel) {
#ifdef SENSING_X86_KERNELS
        case DTMFFilterKernel::avx:
            return detail::filterBankAvx;
        case DTMFFilterKernel::avx512:
            return detail::filterBankAvx512;
#else
        // Without the x86 kernels these fall through to the baseline, though cpuHas never lets
        // either be chosen.
        case DTMFFilterKernel::avx:
        case DTMFFilterKernel::avx512:
#endif
        case DTMFFilterKernel::baseline:
            break;
    }
    return detail::filterBankBaseline;
}

DTMFFilterKernel bestKernel() {
#ifdef SENSING_X86_KERNELS
    // The CPU feature data must be set up before __builtin_cpu_supports is asked, because this
    // runs from a static initializer that may precede the runtime's own setup.
    __builtin_cpu_init();
#endif
    if (cpuHas(DTMFFilterKernel::avx512)) return DTMFFilterKernel::avx512;
    if (cpuHas(DTMFFilterKernel::avx)) return DTMFFilterKernel::avx;
    return DTMFFilterKernel::baseline;
}

// chosenFunction is derived from chosenKernel, so the two must stay defined in this order for
// initialization to see the kernel already chosen.
DTMFFilterKernel chosenKernel = bestKernel();
detail::FilterBankFunction chosenFunction = functionFor(chosenKernel);

}  // namespace

void runFilterBank(int16_t* samples, size_t count, double divisor, int32_t method,
                   double* filterBuf0, double* filterBuf1, double* powers) {
    chosenFunction(samples, count, divisor, method, filterBuf0, filterBuf1, powers);
}

std::vector<DTMFFilterKernel> availableDTMFFilterKernels() {
    std::vector<DTMFFilterKernel> kernels;
    for (auto kernel :
         {DTMFFilterKernel::baseline, DTMFFilterKernel::avx, DTMFFilterKernel::avx512}) {
        if (cpuHas(kernel)) kernels.push_back(kernel);
    }
    return kernels;
}

DTMFFilterKernel currentDTMFFilterKernel() { return chosenKernel; }

bool useDTMFFilterKernel(DTMFFilterKernel kernel) {
    if (!cpuHas(kernel)) return false;
    chosenKernel = kernel;
    chosenFunction = functionFor(kernel);
    return true;
}

const char* dtmfFilterKernelName(DTMFFilterKernel kernel) {
    switch (kernel) {
        case DTMFFilterKernel::baseline:
            return "baseline";
        case DTMFFilterKernel::avx:
            return "avx";
        case DTMFFilterKernel::avx512:
            return "avx512";
    }
    return "";
}

}  // namespace sensing
