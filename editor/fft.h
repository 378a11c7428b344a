// A plain radix-2 fast Fourier transform for the spectrum analyser: in place over split
// real and imaginary arrays, with its tables made once per size. Two real signals go
// through one complex transform of their size (one as the real part, the other as the
// imaginary part) and are taken apart after, which halves the work of a stereo pair.
//
// The tables come from a cosine of our own (only additions and multiplications), so that
// the analyser shows the same bits on every build and system.
#pragma once

#include <cstdint>
#include <vector>

namespace nym_editor {

// cos(2 pi k / n) for 0 <= k < n, n a power of two of at least 8.
double cosine_of_turn(int64_t k, int64_t n);

class Fft {
public:
    Fft() = default;
    // Allocates the tables; n a power of two from 2 to 2^20, anything else gives size 0.
    explicit Fft(int32_t n) { resize(n); }
    void resize(int32_t n);
    int32_t size() const { return n_; }

    // X[k] = sum_j x[j] e^(-2 pi i j k / n), unnormalised, in place.
    void transform(double* re, double* im) const;

    // The bins 0..n/2 of the transforms of two real signals of n samples each, through one
    // complex transform; `re` and `im` (n values each) are overwritten.
    void transform_pair(const double* a, const double* b, double* re, double* im, double* a_re,
                        double* a_im, double* b_re, double* b_im) const;

private:
    int32_t n_ = 0;
    std::vector<double> cos_, sin_;  // e^(-2 pi i k / n) for k < n / 2
    std::vector<double> span_cos_, span_sin_;  // the same, span by span (editor/fft.cpp)
    std::vector<int32_t> reversed_;            // bit-reversed index
};

}  // namespace nym_editor
