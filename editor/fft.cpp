#include "editor/fft.h"

#include <numbers>
#include <utility>

namespace nym_editor {

namespace {

// Taylor series about 0 for |x| <= pi / 4, where twenty terms leave less than an ulp.
double series_cos(double x) {
    const double x2 = x * x;
    double sum = 1.0, term = 1.0;
    for (int k = 1; k <= 12; ++k) {
        term = -term * x2 / static_cast<double>((2 * k - 1) * (2 * k));
        sum += term;
    }
    return sum;
}

double series_sin(double x) {
    const double x2 = x * x;
    double sum = x, term = x;
    for (int k = 1; k <= 12; ++k) {
        term = -term * x2 / static_cast<double>((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

}  // namespace

double cosine_of_turn(int64_t k, int64_t n) {
    // Down to the first octant by the circle's symmetries, which are exact on k.
    k %= n;
    if (k < 0) k += n;
    const int64_t eighth = n / 8;
    const int64_t octant = k / eighth, r = k % eighth;
    // The angle within the octant, measured from the octant's start or its end.
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n);
    const double up = static_cast<double>(r) * step;             // from the start
    const double down = static_cast<double>(eighth - r) * step;  // to the end
    switch (octant) {
    case 0: return series_cos(up);
    case 1: return series_sin(down);
    case 2: return -series_sin(up);
    case 3: return -series_cos(down);
    case 4: return -series_cos(up);
    case 5: return -series_sin(down);
    case 6: return series_sin(up);
    default: return series_cos(down);
    }
}

void Fft::resize(int32_t n) {
    bool power_of_two = n >= 2 && n <= (1 << 20) && (n & (n - 1)) == 0;
    n_ = power_of_two ? n : 0;
    cos_.clear();
    span_cos_.clear();
    span_sin_.clear();
    sin_.clear();
    reversed_.clear();
    if (n_ == 0) return;
    const int64_t table = n_ < 8 ? 8 : n_;  // cosine_of_turn wants an eighth of a turn
    const int64_t stride = table / n_;
    cos_.resize(n_ / 2);
    sin_.resize(n_ / 2);
    for (int32_t k = 0; k < n_ / 2; ++k) {
        cos_[k] = cosine_of_turn(k * stride, table);
        // -sin(x) = cos(x + pi / 2)
        sin_[k] = cosine_of_turn(k * stride + table / 4, table);
    }
    // Span h (4, 8, ... n / 2) takes the twiddles e^(-2 pi i j / 2h), j < h, which are every
    // (n / 2h)-th of the whole table; laid out one span after the other from index h - 4.
    for (int32_t half = 4; half < n_; half *= 2) {
        const int32_t step = n_ / (2 * half);
        for (int32_t j = 0; j < half; ++j) {
            span_cos_.push_back(cos_[j * step]);
            span_sin_.push_back(sin_[j * step]);
        }
    }
    reversed_.resize(n_);
    int32_t bits = 0;
    while ((1 << bits) < n_) ++bits;
    for (int32_t i = 0; i < n_; ++i) {
        int32_t r = 0;
        for (int32_t b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        reversed_[i] = r;
    }
}

void Fft::transform(double* re, double* im) const {
    const int32_t n = n_;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = reversed_[i];
        if (j > i) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    // The first two spans need no multiplication (their twiddles are 1 and -i); the later
    // ones read their twiddles in a row of their own (span_cos_, span_sin_), where a stride
    // through the table of the whole size would cost more than the arithmetic.
    if (n >= 2) {
        for (int32_t p = 0; p < n; p += 2) {
            const double tr = re[p + 1], ti = im[p + 1];
            re[p + 1] = re[p] - tr;
            im[p + 1] = im[p] - ti;
            re[p] += tr;
            im[p] += ti;
        }
    }
    if (n >= 4) {
        for (int32_t p = 0; p < n; p += 4) {
            double tr = re[p + 2], ti = im[p + 2];
            re[p + 2] = re[p] - tr;
            im[p + 2] = im[p] - ti;
            re[p] += tr;
            im[p] += ti;
            // (x + iy) * -i = y - ix
            tr = im[p + 3];
            ti = -re[p + 3];
            re[p + 3] = re[p + 1] - tr;
            im[p + 3] = im[p + 1] - ti;
            re[p + 1] += tr;
            im[p + 1] += ti;
        }
    }
    for (int32_t half = 4; half < n; half *= 2) {
        const double* wr = span_cos_.data() + (half - 4);
        const double* wi = span_sin_.data() + (half - 4);
        for (int32_t start = 0; start < n; start += 2 * half) {
            double* pr = re + start;
            double* pi = im + start;
            double* qr = pr + half;
            double* qi = pi + half;
            for (int32_t j = 0; j < half; ++j) {
                const double tr = qr[j] * wr[j] - qi[j] * wi[j];
                const double ti = qr[j] * wi[j] + qi[j] * wr[j];
                qr[j] = pr[j] - tr;
                qi[j] = pi[j] - ti;
                pr[j] += tr;
                pi[j] += ti;
            }
        }
    }
}

void Fft::transform_pair(const double* a, const double* b, double* re, double* im, double* a_re,
                         double* a_im, double* b_re, double* b_im) const {
    const int32_t n = n_;
    for (int32_t i = 0; i < n; ++i) {
        re[i] = a[i];
        im[i] = b[i];
    }
    transform(re, im);
    // Z = A + iB with A, B conjugate-symmetric: A[k] = (Z[k] + conj Z[n-k]) / 2,
    // B[k] = (Z[k] - conj Z[n-k]) / 2i.
    for (int32_t k = 0; k <= n / 2; ++k) {
        const int32_t m = (n - k) & (n - 1);
        const double zr = re[k], zi = im[k], cr = re[m], ci = -im[m];
        a_re[k] = 0.5 * (zr + cr);
        a_im[k] = 0.5 * (zi + ci);
        b_re[k] = 0.5 * (zi - ci);
        b_im[k] = -0.5 * (zr - cr);
    }
}

}  // namespace nym_editor
