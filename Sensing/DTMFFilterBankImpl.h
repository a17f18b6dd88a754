#pragma once
// Included by one source file per instruction set, each compiled with its own
// flags; everything here has internal linkage so that no copy built for a wider
// unit can stand in for another at link time.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Sensing/DTMFTables.h"

namespace sensing {
namespace {

template <typename V>
__attribute__((always_inline)) inline V splat(double value) {
    constexpr int kLanes = sizeof(V) / sizeof(double);
    if constexpr (kLanes == 2) {
        return V{value, value};
    } else if constexpr (kLanes == 4) {
        return V{value, value, value, value};
    } else {
        return V{value, value, value, value, value, value, value, value};
    }
}

// The resonator recursion is a chain of multiply, add and subtract from one
// sample to the next, so its latency bounds the loop; the bands run side by side
// in vector lanes, and the normalisation of the next samples (a division each)
// fills the otherwise idle units.
template <typename V, typename Mask, int Method, bool Scale>
__attribute__((always_inline)) inline void runBands(int16_t* samples, size_t count, double divisor,
                                                    double* filterBuf0, double* filterBuf1,
                                                    double* powers) {
    constexpr int kLanes = sizeof(V) / sizeof(double);
    constexpr int kGroups = 8 / kLanes;
    V c0[kGroups], c1[kGroups], c2[kGroups], b0[kGroups], b1[kGroups], p[kGroups];
#pragma GCC unroll 8
    for (int g = 0; g < kGroups; ++g) {
#pragma GCC unroll 8
        for (int lane = 0; lane < kLanes; ++lane) {
            const double* row = filterCoefficients[g * kLanes + lane];
            c0[g][lane] = row[0];
            c1[g][lane] = row[1];
            c2[g][lane] = row[2];
        }
        std::memcpy(&b0[g], filterBuf0 + g * kLanes, sizeof(V));
        std::memcpy(&b1[g], filterBuf1 + g * kLanes, sizeof(V));
        std::memcpy(&p[g], powers + g * kLanes, sizeof(V));
    }
    // Every bit but the sign: and-ing with it gives the magnitude.
    const Mask magnitude = ~(Mask)splat<V>(-0.0);

    for (size_t n = 0; n < count; ++n) {
        int16_t raw = samples[n];
        if constexpr (Scale) {
            raw = static_cast<int16_t>(raw / divisor * 32767.0);
            samples[n] = raw;
        }
        const V x = splat<V>(raw);
#pragma GCC unroll 8
        for (int g = 0; g < kGroups; ++g) {
            V y = c0[g] * x + c1[g] * b1[g] - c2[g] * b0[g];
            V out = y - b0[g];
            b0[g] = b1[g];
            b1[g] = y;
            if constexpr (Method == 0) {
                V size = (V)((Mask)out & magnitude);
                p[g] = size > p[g] ? size : p[g];
            } else if constexpr (Method == 1) {
                p[g] += out * out;
            } else {
                p[g] += (V)((Mask)out & magnitude);
            }
        }
    }
#pragma GCC unroll 8
    for (int g = 0; g < kGroups; ++g) {
        std::memcpy(filterBuf0 + g * kLanes, &b0[g], sizeof(V));
        std::memcpy(filterBuf1 + g * kLanes, &b1[g], sizeof(V));
        std::memcpy(powers + g * kLanes, &p[g], sizeof(V));
    }
}

template <typename V, typename Mask, int Method>
__attribute__((always_inline)) inline void runBandsScaled(int16_t* samples, size_t count,
                                                          double divisor, double* filterBuf0,
                                                          double* filterBuf1, double* powers) {
    if (divisor > 0) {
        runBands<V, Mask, Method, true>(samples, count, divisor, filterBuf0, filterBuf1, powers);
    } else {
        runBands<V, Mask, Method, false>(samples, count, divisor, filterBuf0, filterBuf1, powers);
    }
}

template <typename V, typename Mask>
__attribute__((always_inline)) inline void runBandsFor(int16_t* samples, size_t count,
                                                       double divisor, int32_t method,
                                                       double* filterBuf0, double* filterBuf1,
                                                       double* powers) {
    if (method == 0) {
        runBandsScaled<V, Mask, 0>(samples, count, divisor, filterBuf0, filterBuf1, powers);
    } else if (method == 1) {
        runBandsScaled<V, Mask, 1>(samples, count, divisor, filterBuf0, filterBuf1, powers);
    } else {
        runBandsScaled<V, Mask, 2>(samples, count, divisor, filterBuf0, filterBuf1, powers);
    }
}

}  // namespace
}  // namespace sensing
