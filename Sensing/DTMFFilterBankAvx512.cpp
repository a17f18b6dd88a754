// Compiled with -mavx512f; called only when the CPU has it.
#include "Sensing/DTMFFilterBankImpl.h"

namespace sensing::detail {

typedef double V8 __attribute__((vector_size(64)));
typedef long long M8 __attribute__((vector_size(64)));

void filterBankAvx512(int16_t* samples, size_t count, double divisor, int32_t method,
                      double* filterBuf0, double* filterBuf1, double* powers) {
    runBandsFor<V8, M8>(samples, count, divisor, method, filterBuf0, filterBuf1, powers);
}

}  // namespace sensing::detail
