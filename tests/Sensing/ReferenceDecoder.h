#pragma once
// A plain scalar double implementation of the tone decoder's signal path, one
// sample and one band at a time, with its own copy of the coefficients. The
// shipped decoder must give bit-identical powers and keys.

#include <cstdint>
#include <string>
#include <vector>

namespace sensingtest {

class ReferenceDecoder {
public:
    explicit ReferenceDecoder(int method, double noiseToleranceFactor = 4.0)
        : method_(method), factor_(noiseToleranceFactor) {}

    // Normalises the buffer in place, filters it and answers the buffer's code.
    char decode(std::vector<int16_t>& buffer);
    // One resonator step, answering y − y[n−2].
    double step(int band, double sample);

    const double* powers() const { return powers_; }
    const std::string& keys() const { return keys_; }
    int leds() const { return leds_; }

private:
    char lookup();
    void debounce(char code);

    int method_;
    double factor_;
    double history0_[8] = {};
    double history1_[8] = {};
    double powers_[8] = {};
    int leds_ = 0;
    char held_[2] = {' ', ' '};
    int length_[2] = {0, 0};
    std::string keys_;
};

}  // namespace sensingtest
