#pragma once
// The keypad and the resonator coefficients of the tone decoder (read-only data).

#include "Sensing/SensingExport.h"

namespace sensing {

// "123A456B789C*0#D": rows 697, 770, 852, 941 Hz by columns 1209, 1336, 1477, 1633 Hz.
extern SENSING_EXPORT const char dtmfCodes[17];
// Per band (697, 770, 852, 941, 1209, 1336, 1477, 1633 Hz): c0, c1, c2 of the resonator
// y = c0·x + c1·y[n-1] − c2·y[n-2], whose bandwidth is a hundredth of its frequency.
extern SENSING_EXPORT const double filterCoefficients[8][3];

}  // namespace sensing
