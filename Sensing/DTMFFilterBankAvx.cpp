// Compiled with -mavx; called only when the CPU has it.
#include "Sensing/DTMFFilterBankImpl.h"

namespace sensing::detail {

typedef double V4 __attribute__((vector_size(32)));
typedef long long M4 __attribute__((vector_size(32)));

void filterBankAvx(int16_t* samples, size_t count, double divisor, int32_t method,
                   double* filterBuf0, double* filterBuf1, double* powers) {
    runBandsFor<V4, M4>(samples, count, divisor, method, filterBuf0, filterBuf1, powers);
}

}  // namespace sensing::detail
