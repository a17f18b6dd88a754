#pragma once
// The platform libraries are built with hidden symbols (cmake/Breathward.cmake); this marks
// what other libraries, the application, libSensing, the tests and the benchmarks call.
// Every library of the project is built by the same compiler, so one macro serves both sides.
#define BW_EXPORT __attribute__((visibility("default")))
