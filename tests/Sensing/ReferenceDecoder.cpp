/*
 * Provides a test-side key decoder against which results can be compared. decode normalizes a
 * block of samples to full scale and runs it through eight second-order filters. It measures each
 * filter's output by method_, picks a key from the two strongest bands, and debounces the
 * resulting codes into keys_. Filter histories and debounce runs persist between decode calls, so
 * successive blocks must be fed in order.
 */
#include "tests/Sensing/ReferenceDecoder.h"

#include <cmath>
#include <cstdlib>

namespace sensingtest {

namespace {

// Each row k holds the input gain, the weight of history1_ and the weight of history0_, as step
// applies them.
const double kCoefficients[8][3] = {
    {0.0027296344659431039, 1.7030763093656109, 0.99454073106811403},
    {0.0030146580695406219, 1.6403210762897269, 0.9939706838609188},
    {0.003334626751652912, 1.5634559982851159, 0.99333074649669428},
    {0.003681676706860666, 1.4727622969133349, 0.99263664658627881},
    {0.0047252621161383498, 1.158603326387692, 0.99054947576772334},
    {0.0052190304134859724, 0.99117012424696105, 0.98956193917302804},
    {0.0057666532270085682, 0.7940130339147109, 0.98846669354598271},
    {0.0063718275571520476, 0.56491011440696071, 0.98725634488569614},
};

// lookup indexes this with row*4 + column - 4, where rows are filters 0-3 and columns 4-7. For
// example, row 1 and column 6 give index 6, which is '6'.
const char kKeys[] = "123A456B789C*0#D";

}  // namespace

// Computes y = a*x + b*y1 - c*y0, returns y minus the output from two samples back, and shifts the
// two histories.
double ReferenceDecoder::step(int k, double x) {
    double y = kCoefficients[k][0] * x + kCoefficients[k][1] * history1_[k] -
               kCoefficients[k][2] * history0_[k];
    double out = y - history0_[k];
    history0_[k] = history1_[k];
    history1_[k] = y;
    return out;
}

// The buffer is scaled in place so its peak becomes 32767, truncating each value: with a peak of
// 1000, a sample of 500 becomes 16383. An all-zero buffer is left as it is.
char ReferenceDecoder::decode(std::vector<int16_t>& buffer) {
    const size_t n = buffer.size();
    int peak = 0;
    for (int16_t s : buffer) peak = std::max(peak, std::abs(static_cast<int>(s)));
    if (peak > 0) {
        for (auto& s : buffer) {
            s = static_cast<int16_t>(std::trunc(static_cast<double>(s) / peak * 32767));
        }
    }
    // Powers restart with every block, but filter histories carry over from the previous one.
    for (double& p : powers_) p = 0;
    for (int16_t s : buffer) {
        for (int k = 0; k < 8; ++k) {
            double out = step(k, s);
            // Method 0 keeps the peak absolute output, method 1 sums squares, and any other value
            // sums absolute values.
            if (method_ == 0) {
                if (std::fabs(out) > powers_[k]) powers_[k] = std::fabs(out);
            } else if (method_ == 1) {
                powers_[k] += out * out;
            } else {
                powers_[k] += std::fabs(out);
            }
        }
    }
    // An empty block leaves all powers at zero. Otherwise method 0 scales the peak by 1/32768 and
    // by 1/√2, method 1 takes the RMS over 32768, and the rest take the mean absolute value over
    // 32768.
    if (n > 0) {
        for (double& p : powers_) {
            if (method_ == 0) {
                p = p * (1.0 / 32768) * 0.7071067811865475;
            } else if (method_ == 1) {
                p = std::sqrt(p / n) * (1.0 / 32768);
            } else {
                p = p / n * (1.0 / 32768);
            }
        }
    }
    char code = lookup();
    debounce(code);
    return code;
}

char ReferenceDecoder::lookup() {
    int best = 0;
    for (int i = 0; i < 8; ++i) {
        // Using >= means that, on ties, the highest index wins.
        if (powers_[i] >= powers_[best]) best = i;
    }
    int second = best == 0 ? 1 : 0;
    for (int i = 0; i < 8; ++i) {
        if (i != best && powers_[i] >= powers_[second]) second = i;
    }
    // leds_ gets one bit set for each of the two strongest bands.
    leds_ = (1 << best) | (1 << second);
    for (int i = 0; i < 8; ++i) {
        // Any third band above second/factor_ means no clear pair, so ' ' is returned.
        if (i != best && i != second && powers_[i] > powers_[second] / factor_) return ' ';
    }
    // The two bands must be one from 0-3 and one from 4-7; two bands in the same group fail the
    // check below and give ' '.
    int row = second >= 4 ? best : second;
    int column = second >= 4 ? second : best;
    if (row >= 4 || column < 4) return ' ';
    return kKeys[row * 4 + column - 4];
}

// held_[1] and length_[1] track the current run of equal codes; held_[0] and length_[0] track the
// last accepted run, whose code is appended only when a later run of at least 2 blocks ends. A run
// of ' ' falls through at its 40th block and flushes the pending key. For 5,5,x,5,5 followed by
// something else, the one-block x is dropped and the two runs of 5 merge, so only one '5' is ever
// appended.
void ReferenceDecoder::debounce(char code) {
    if (code == held_[1]) {
        ++length_[1];
        if (code != ' ' || length_[1] - 1 < 39) return;
    }
    char emit = held_[0];
    if (held_[1] == held_[0]) {
        length_[1] += length_[0];
        length_[0] = 0;
        held_[0] = '\0';
        emit = '\0';
    }
    if (length_[1] >= 2) {
        // Appending stops once keys_ holds 8191 characters.
        if (emit != '\0' && emit != ' ' && keys_.size() + 1 < 8192) keys_ += emit;
        held_[0] = held_[1];
        length_[0] = length_[1];
    }
    held_[1] = code;
    length_[1] = 1;
}

}  // namespace sensingtest
