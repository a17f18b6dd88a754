/*
 * Two-lane instance of the shared resonator loop: the kernel every CPU can run, and the one used
 * whenever no wider one is chosen.
 */
#include "Sensing/DTMFFilterBankImpl.h"

namespace sensing::detail {

typedef double V2 __attribute__((vector_size(16)));
typedef long long M2 __attribute__((vector_size(16)));

void filterBankBaseline(int16_t* samples, size_t count, double divisor, int32_t method,
                        double* filterBuf0, double* filterBuf1, double* powers) {
    runBandsFor<V2, M2>(samples, count, divisor, method, filterBuf0, filterBuf1, powers);
}

}  // namespace sensing::detail
