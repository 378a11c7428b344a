#include "dsp/portable_math.h"

#include <array>
#include <bit>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE2__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

// Every result is the double nearest to the exact value (ties to even), for every double
// argument, subnormal results included. Each function goes through up to three stages,
// each of plain double or integer arithmetic, so the same inputs take the same stages with
// the same bits everywhere:
//
// 1. The fast path: the value as an unevaluated sum hi + lo with a relative error below
//    2^-66 (bounds per function below), and a rounding test. Only when the test cannot
//    decide (in a design about one call in four hundred) does the next stage run.
// 2. Double-double arithmetic, relative error below 2^-99, tested at 2^-90. Fails for
//    random arguments about once in 2^36 calls.
// 3. 256-bit fixed point (fixed_series and its callers), relative error below 2^-137,
//    rounded as it stands. The published searches for the hardest cases put no exact
//    value of these functions at a double closer to a midpoint between two doubles than
//    their lists' closest entries (measured with MPFR: 2^-61.6 of a last place for 10^x,
//    2^-60.1 sin, 2^-59.8 cos, 2^-58.1 cosh, 2^-57.5 sinh, 2^-56.0 for the e^x entries),
//    that is 2^-114.6 of the value at least, except at the exact cases (e^0, 10^n for
//    whole n, 10^23 an exact midpoint), which are handled apart. So this stage rounds
//    correctly. (Subnormal results have fewer bits and so a coarser grid: the stage's
//    error is below 2^-175 of their last place.)
//
// Why a rounding test is safe (settle, settle4, settle_sum, settle_on_grid). Let v be the
// exact value, known to lie within e of s = hi + lo (stage 2: a + b.hi + b.lo), and let the
// test run with a bound err >= 2 e. It computes y = RN(s) and y+- = RN(hi + RN(lo +- err)).
// RN(lo + err) >= lo + err - 2^-53 (|lo| + err) >= lo + e, because err - e >= err / 2 and
// err >= 2^-51 |lo| in every path (stage 1: |lo| is below 2^-17 |hi| for e^x, 2^-14.5 |hi|
// for sin and cos, 2^-11 |hi| for the series of sinh and cosh, against tests of 2^-66,
// 2^-63, 2^-62 and 2^-61 |hi|; stage 2: |b.lo| <= 2^-52 |a|, tested at 2^-90), so
// v <= hi + RN(lo + err); likewise from below.
// Rounding is monotone, so y- <= RN(v) <= y+, and when y- = y = y+ the result y is RN(v).
// The subnormal form rounds c + s on the grid of c instead (see is_normal_result), with the
// same argument. Two stages never both return for one argument, so which stage settled a
// value does not change it, and the array forms, which run stage 1 on four lanes with the
// scalar operations in the scalar order and hand the lanes it leaves open to the same
// stages 2 and 3, give the one-argument functions' bits.
//
// The bounds of the fast paths (each a sum of the terms named at the code):
// - exp (exp_from_reduced): x = k ln2/128 + r with r to 2^-110 (absolute, for |x| < 746,
//   from the three-part ln 2/128); e^r - 1 - r to degree 7 truncates at 2^-83; each of the
//   five rounded terms of lo is below 2^-17 of the result with fewer than four roundings,
//   2^-69 each; the table's pairs hold 2^(j/128) to 2^-79. Sum below 2^-67; tested at 2^-66
//   (2^-64 on the subnormal grid). For 10^x the argument x ln 10 is a double-double with
//   an error below 2^-96 of the result.
// - sin and cos (sincos_fast): below 2^-66 of the result for the reduced argument r, plus
//   the reduction's absolute error 2^-100 (Cody and Waite, |x| < 2^20), which is relative
//   2^-70 at most since r is kept at 2^-30 or more when x is reduced; tested at
//   |v| 2^-63 + 2^-98.
// - sinh and cosh: near zero (|x| < 2^-5) the series (sinh: t below 2^-12.6 |x| with four
//   roundings, 2^-63.6, tested at 2^-62 |x|; cosh: u below 2^-11 with four roundings,
//   2^-62, tested at 2^-61; the truncations are far below both); from e^|x| otherwise,
//   with e^-|x| from one Newton step (2^-104), so sinh and cosh are within 2^-67 e^|x|,
//   tested at 2^-66 e^|x|.
//
// The constants were computed with MPFR and are written as hexadecimal doubles (and
// 64-bit words for the bits of 2/pi), so no compiler converts a decimal.

// The fast paths are inlined into each entry point, so that nothing passes through memory
// and each entry point keeps only the work it needs; the accurate paths stay out of line.
// (Where a function is inlined does not change its bits: every operation is the same.)
#if defined(__GNUC__)
#define NYM_MATH_INLINE [[gnu::always_inline]] inline
#define NYM_MATH_COLD [[gnu::noinline, gnu::cold]]
#else
#define NYM_MATH_INLINE inline
#define NYM_MATH_COLD
#endif

// No function takes or returns a vector by value (the four-lane paths below pass them by
// reference, or build them in place through the expression macros there), so the code is
// right whether or not the compiler inlines it: how a vector goes in registers depends on
// the instruction set a function is compiled for, and a helper compiled for the baseline
// but called from the AVX2 code would read its arguments where the caller did not put
// them. The compiler's -Wpsabi warnings stay on to catch any such signature.

namespace nym_math {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// An unevaluated sum hi + lo, of doubles or of vectors of doubles. The exact
// transformations below are written once for both: element-wise vector operations round
// exactly as the scalar ones do, so a lane gets the bits the scalar form gets.
template <class T> struct UnevaluatedSum { T hi, lo; };
using DoubleDouble = UnevaluatedSum<double>;

template <class T> NYM_MATH_INLINE constexpr UnevaluatedSum<T> two_sum(const T& a, const T& b) {
    const T s = a + b;
    const T b_virtual = s - a;
    const T a_virtual = s - b_virtual;
    return {s, (a - a_virtual) + (b - b_virtual)};
}

// Exact when |a| >= |b| or a is zero.
template <class T>
NYM_MATH_INLINE constexpr UnevaluatedSum<T> fast_two_sum(const T& a, const T& b) {
    const T s = a + b;
    return {s, b - (s - a)};
}

// Veltkamp's split into two halves of 26 bits each.
template <class T> NYM_MATH_INLINE constexpr UnevaluatedSum<T> split(const T& a) {
    const T t = 134217729.0 * a;
    const T hi = t - (t - a);
    return {hi, a - hi};
}

// Dekker's exact product, without a fused multiply-add.
template <class T> NYM_MATH_INLINE UnevaluatedSum<T> two_prod(const T& a, const T& b) {
    const T p = a * b;
    const UnevaluatedSum<T> as = split(a);
    const UnevaluatedSum<T> bs = split(b);
    const T err = (((as.hi * bs.hi - p) + as.hi * bs.lo) + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, err};
}

// x rounded to a multiple of 2^-34 and the exact rest: at most 27 bits for |x| <= 2^-7.
template <class T> NYM_MATH_INLINE constexpr UnevaluatedSum<T> cut(const T& x) {
    constexpr double kShifter = 0x1.8p18;
    const T hi = (x + kShifter) - kShifter;
    return {hi, x - hi};
}

DoubleDouble dd_add(DoubleDouble a, DoubleDouble b) {
    const DoubleDouble s = two_sum(a.hi, b.hi);
    const DoubleDouble t = two_sum(a.lo, b.lo);
    const DoubleDouble u = fast_two_sum(s.hi, s.lo + t.hi);
    return fast_two_sum(u.hi, u.lo + t.lo);
}

DoubleDouble dd_mul(DoubleDouble a, DoubleDouble b) {
    const DoubleDouble p = two_prod(a.hi, b.hi);
    return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

DoubleDouble dd_neg(DoubleDouble a) { return {-a.hi, -a.lo}; }

// The nearest integer to x, for |x| < 2^51, under rounding to nearest.
double nearest_integer(double x) {
    constexpr double kShifter = 0x1.8p52;
    return (x + kShifter) - kShifter;
}

double magnitude(double x) {
    return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & ~(uint64_t{1} << 63));
}

double pow2(int m) { return std::bit_cast<double>(static_cast<uint64_t>(m + 1023) << 52); }

// y * 2^m for m in [-1100, 2000], rounded once when the result is normal.
NYM_MATH_INLINE double scale(double y, int m) {
    if (m > 1000) return (y * pow2(m - 1000)) * 0x1p1000;
    if (m < -1000) return (y * pow2(m + 1000)) * 0x1p-1000;
    return y * pow2(m);
}

// hi + lo rounded, or not-a-number when the error bound err leaves the rounding open.
// Two finite numbers that differ cannot both be the rounding of the same interval.
NYM_MATH_INLINE bool settle(double hi, double lo, double err, double& out) {
    const double y = hi + lo;
    if (hi + (lo + err) != y || hi + (lo - err) != y) return false;
    out = y;
    return true;
}

// The double nearest to a + b.hi + b.lo, for |a| >= |b.hi|. The low sum is rounded to
// odd (an inexact result gets an odd last bit), which keeps the side of a midpoint that
// a second rounding would otherwise lose: a double-double alone cannot tell 1 + 2^-53 +
// 2^-110 from 1 + 2^-53.
double round_sum(double a, DoubleDouble b) {
    const DoubleDouble s = two_sum(a, b.hi);
    const DoubleDouble t = two_sum(s.lo, b.lo);
    double u = t.hi;
    const uint64_t ub = std::bit_cast<uint64_t>(u);
    if (t.lo != 0.0 && (ub & 1u) == 0) {
        const bool away = (t.lo > 0.0) == (u > 0.0);
        u = std::bit_cast<double>(away ? ub + 1 : ub - 1);
    }
    return s.hi + u;
}

// hi + lo rounded once to a multiple of ulp(c), c a power of two above |hi + lo|: how a
// result that will be subnormal after scaling is rounded on its own grid.
double round_to_grid(double c, double hi, double lo) {
    const DoubleDouble a = two_sum(c, hi);
    return round_sum(a.hi, DoubleDouble{a.lo, lo}) - c;
}

// 1/n! for n = 0 to 30.
constexpr DoubleDouble kInverseFactorial[31] = {{0x1p+0, 0x0p+0},
                                                {0x1p+0, 0x0p+0},
                                                {0x1p-1, 0x0p+0},
                                                {0x1.5555555555555p-3, 0x1.5555555555555p-57},
                                                {0x1.5555555555555p-5, 0x1.5555555555555p-59},
                                                {0x1.1111111111111p-7, 0x1.1111111111111p-63},
                                                {0x1.6c16c16c16c17p-10, -0x1.f49f49f49f49fp-65},
                                                {0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-73},
                                                {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
                                                {0x1.71de3a556c734p-19, -0x1.c154f8ddc6cp-73},
                                                {0x1.27e4fb7789f5cp-22, 0x1.cbbc05b4fa99ap-76},
                                                {0x1.ae64567f544e4p-26, -0x1.c062e06d1f209p-80},
                                                {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
                                                {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
                                                {0x1.93974a8c07c9dp-37, 0x1.05d6f8a2efd1fp-92},
                                                {0x1.ae7f3e733b81fp-41, 0x1.1d8656b0ee8cbp-97},
                                                {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
                                                {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
                                                {0x1.6827863b97d97p-53, 0x1.eec01221a8b0bp-107},
                                                {0x1.2f49b46814157p-57, 0x1.2650f61dbdcb4p-112},
                                                {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},
                                                {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
                                                {0x1.0ce396db7f853p-70, -0x1.aebcdbd20331cp-124},
                                                {0x1.761b41316381ap-75, -0x1.3423c7d91404fp-130},
                                                {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},
                                                {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
                                                {0x1.88e85fc6a4e5ap-89, -0x1.71c37ebd1654p-143},
                                                {0x1.d1ab1c2dccea3p-94, 0x1.054d0c78aea14p-149},
                                                {0x1.0a18a2635085dp-98, 0x1.b9e2e28e1aa54p-153},
                                                {0x1.259f98b4358adp-103, 0x1.eaf8c39dd9bc5p-157},
                                                {0x1.3932c5047d60ep-108, 0x1.832b7b530a627p-162}};

void mul_64x64(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
    const uint64_t a0 = a & 0xffffffffu, a1 = a >> 32;
    const uint64_t b0 = b & 0xffffffffu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    lo = (mid << 32) | (p00 & 0xffffffffu);
    hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}

// Bits [pos, pos + count) of the little-endian number v of `words` words, count <= 64.
uint64_t bits_of(const uint64_t* v, int words, int pos, int count) {
    uint64_t out = 0;
    for (int i = 0; i < count; ++i) {
        const int b = pos + i;
        if (b < 0 || b >= 64 * words) continue;
        out |= ((v[b / 64] >> (b % 64)) & 1u) << i;
    }
    return out;
}

// The 64 bits [pos, pos + 64) of the little-endian number v of `words` words; bits outside
// v are zero.
uint64_t window_of(const uint64_t* v, int words, int pos) {
    if (pos >= 64 * words || pos <= -64) return 0;
    const int q = pos >= 0 ? pos / 64 : -((-pos + 63) / 64);
    const int r = pos - 64 * q;
    const uint64_t low = (q >= 0 && q < words) ? v[q] >> r : 0;
    const uint64_t high = (r != 0 && q + 1 >= 0 && q + 1 < words) ? v[q + 1] << (64 - r) : 0;
    return low | high;
}

// ---- the last resort: fixed-point arithmetic on 256 bits ----
//
// Where even the double-double path cannot settle a rounding (for random arguments about
// one call in 2^36, but by construction every argument of the published lists of hardest
// cases), the function is evaluated once more in exact integer arithmetic: a number is a
// 256-bit integer times 2^-240, so it holds values below 2^16 to an absolute 2^-240.
// Every operation truncates, so each adds at most one unit 2^-240 to the error, and the
// counts below give the bounds. For double arguments the exact values of these functions
// never lie closer to a midpoint than 2^-114.6 of themselves (see the top of the file),
// except where they are exact (e^0, 10^n for whole n: handled apart); the bounds below are
// 2^-137 or better, so rounding the fixed-point value as it stands gives the correctly
// rounded result.
constexpr int kFixedWords = 4;
constexpr int kFixedPoint = 240;  // value = integer * 2^-kFixedPoint

struct Fixed {
    uint64_t w[kFixedWords];  // little-endian
};

// The constants, truncated (to below 2^-240), from MPFR.
constexpr Fixed kFixedOne = {{0u, 0u, 0u, uint64_t{1} << (kFixedPoint - 192)}};
constexpr Fixed kFixedLn2 = {
    {0xb62d8a0d175b8baau, 0xf6af40f343267298u, 0x79abc9e3b39803f2u, 0x0000b17217f7d1cfu}};
constexpr Fixed kFixedLn10 = {
    {0xe43a0f187a0807c0u, 0x28a38a3fb3e76977u, 0xb05ba95b58ae0b4cu, 0x00024d763776aaa2u}};
constexpr Fixed kFixedPiBy2 = {
    {0x98e804177d4c7627u, 0x39a252049c1114cfu, 0x8469898cc51701b8u, 0x0001921fb54442d1u}};

bool fixed_is_zero(const Fixed& a) {
    uint64_t any = 0;
    for (uint64_t w : a.w) any |= w;
    return any == 0;
}

bool fixed_less(const Fixed& a, const Fixed& b) {
    for (int i = kFixedWords - 1; i >= 0; --i)
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
    return false;
}

Fixed fixed_add(const Fixed& a, const Fixed& b) {
    Fixed s{};
    uint64_t carry = 0;
    for (int i = 0; i < kFixedWords; ++i) {
        const uint64_t t = a.w[i] + carry;
        const uint64_t c1 = t < carry ? 1u : 0u;
        s.w[i] = t + b.w[i];
        carry = c1 + (s.w[i] < t ? 1u : 0u);
    }
    return s;
}

// a - b for a >= b.
Fixed fixed_sub(const Fixed& a, const Fixed& b) {
    Fixed d{};
    uint64_t borrow = 0;
    for (int i = 0; i < kFixedWords; ++i) {
        const uint64_t t = a.w[i] - b.w[i];
        const uint64_t b1 = a.w[i] < b.w[i] ? 1u : 0u;
        d.w[i] = t - borrow;
        borrow = b1 + (t < borrow ? 1u : 0u);
    }
    return d;
}

// a * b truncated; the product must stay below 2^16.
Fixed fixed_mul(const Fixed& a, const Fixed& b) {
    uint64_t p[2 * kFixedWords + 1] = {};
    for (int i = 0; i < kFixedWords; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < kFixedWords; ++j) {
            uint64_t hi, lo;
            mul_64x64(a.w[i], b.w[j], hi, lo);
            uint64_t s = p[i + j] + lo;
            hi += s < lo ? 1u : 0u;
            s += carry;
            hi += s < carry ? 1u : 0u;
            p[i + j] = s;
            carry = hi;  // no overflow: hi <= 2^64 - 2
        }
        for (int k = i + kFixedWords; carry != 0; ++k) {
            p[k] += carry;
            carry = p[k] < carry ? 1u : 0u;
        }
    }
    Fixed r{};
    for (int i = 0; i < kFixedWords; ++i)
        r.w[i] = window_of(p, 2 * kFixedWords, kFixedPoint + 64 * i);
    return r;
}

// a * m, exact while below 2^16.
Fixed fixed_mul_small(const Fixed& a, uint32_t m) {
    Fixed r{};
    uint64_t carry = 0;
    for (int i = 0; i < kFixedWords; ++i) {
        uint64_t hi, lo;
        mul_64x64(a.w[i], m, hi, lo);
        r.w[i] = lo + carry;
        carry = hi + (r.w[i] < lo ? 1u : 0u);
    }
    return r;
}

// a / d truncated, 0 < d < 2^32: long division by 32-bit digits.
Fixed fixed_div_small(const Fixed& a, uint32_t d) {
    Fixed q{};
    uint64_t rem = 0;
    for (int i = kFixedWords - 1; i >= 0; --i) {
        const uint64_t high = (rem << 32) | (a.w[i] >> 32);
        const uint64_t qh = high / d;
        rem = high % d;
        const uint64_t low = (rem << 32) | (a.w[i] & 0xffffffffu);
        const uint64_t ql = low / d;
        rem = low % d;
        q.w[i] = (qh << 32) | ql;
    }
    return q;
}

// a * 2^-s, truncated.
Fixed fixed_shift_down(const Fixed& a, int s) {
    Fixed r{};
    if (s >= 64 * kFixedWords) return r;
    for (int i = 0; i < kFixedWords; ++i) r.w[i] = window_of(a.w, kFixedWords, s + 64 * i);
    return r;
}

// A finite double in [0, 2^16): exact when its last place is at least 2^-240 (every
// argument that reaches this path), else truncated.
Fixed fixed_from_double(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const uint64_t mantissa =
        (bits & ((uint64_t{1} << 52) - 1)) | (biased != 0 ? uint64_t{1} << 52 : 0u);
    const int shift = (biased != 0 ? biased : 1) - 1075 + kFixedPoint;  // weight of bit 0
    const uint64_t source[1] = {mantissa};
    Fixed r{};
    for (int i = 0; i < kFixedWords; ++i) r.w[i] = window_of(source, 1, 64 * i - shift);
    return r;
}

// An approximation of a, for choosing a multiple of ln 2.
double fixed_approximate(const Fixed& a) {
    double v = 0.0;
    for (int i = kFixedWords - 1; i >= 0; --i)
        v += static_cast<double>(a.w[i]) * pow2(64 * i - kFixedPoint);
    return v;
}

// a * 2^m rounded once to the nearest double, ties to even, on the grid of the subnormal
// numbers where the result lies below 2^-1022; a nonzero, m in [-1100, 1100].
double fixed_round(const Fixed& a, int m) {
    int top = -1;
    for (int i = kFixedWords - 1; i >= 0 && top < 0; --i) {
        if (a.w[i] == 0) continue;
        int b = 63;
        while ((a.w[i] >> b) == 0) --b;
        top = 64 * i + b;
    }
    if (top < 0) return 0.0;
    // Bit i of a has weight 2^(i + m - kFixedPoint); the last kept bit has weight 2^-1074
    // at least.
    int low = top - 52;
    const int subnormal_low = -1074 - m + kFixedPoint;
    if (low < subnormal_low) low = subnormal_low;
    uint64_t mantissa = bits_of(a.w, kFixedWords, low, 53);
    const bool half = bits_of(a.w, kFixedWords, low - 1, 1) != 0;
    bool sticky = false;
    for (int i = 0; i < kFixedWords && !sticky; ++i) {
        const int first_bit = 64 * i;
        if (first_bit >= low - 1) break;
        const int count = low - 1 - first_bit;
        const uint64_t mask = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
        sticky = (a.w[i] & mask) != 0;
    }
    if (half && (sticky || (mantissa & 1u) != 0)) ++mantissa;
    // Exact: the mantissa has at most 54 bits and lies on the result's grid (an overflow
    // gives infinity, as the rounding to nearest of a value beyond the range does).
    return scale(static_cast<double>(mantissa), low + m - kFixedPoint);
}

// Taylor's series of e^r split by the power's remainder mod 4: acc[i] is the sum of the
// terms r^n / n! with n mod 4 = i. So cosh r = acc[0] + acc[2], sinh r = acc[1] + acc[3],
// cos r = acc[0] - acc[2], sin r = acc[1] - acc[3]. For 0 <= r < 1: term n carries an error
// below 4 units (its predecessor's error times r/n plus two truncations), the terms vanish
// from n = 60 on, so each sum is within 2^-232 of its exact value.
void fixed_series(const Fixed& r, Fixed (&acc)[4]) {
    acc[0] = kFixedOne;
    acc[1] = r;
    acc[2] = acc[3] = Fixed{};
    Fixed term = r;
    for (uint32_t n = 2; n < 80; ++n) {
        term = fixed_div_small(fixed_mul(term, r), n);
        if (fixed_is_zero(term)) break;
        acc[n % 4] = fixed_add(acc[n % 4], term);
    }
}

// t = k ln 2 + r with 0 <= r < ln 2, for 0 <= t < 2^11. ln 2 is short by below 2^-240, so
// r is within k 2^-240 < 2^-229 of its exact value (and r never comes near an end of its
// range closer than that except where rounding does not care: e^r is smooth there).
Fixed fixed_reduce_ln2(const Fixed& t, int& k) {
    k = static_cast<int>(fixed_approximate(t) * 0x1.71547652b82fep+0);
    if (k > 0) --k;  // the approximation may be a little high
    Fixed r = fixed_sub(t, fixed_mul_small(kFixedLn2, static_cast<uint32_t>(k)));
    while (!fixed_less(r, kFixedLn2)) {
        r = fixed_sub(r, kFixedLn2);
        ++k;
    }
    return r;
}

// e^(+-t) rounded, for t with 0 <= t < 2^11 (the caller keeps the result within the range
// of doubles or lets it round to zero or infinity). e^t = 2^k e^r, e^-t = 2^-k e^-r with
// e^r in [1, 2) and e^-r in (1/2, 1], each within 2^-229 (relative 2^-228).
double exp_exact(const Fixed& t, bool negative) {
    int k;
    const Fixed r = fixed_reduce_ln2(t, k);
    Fixed acc[4];
    fixed_series(r, acc);
    const Fixed even = fixed_add(acc[0], acc[2]), odd = fixed_add(acc[1], acc[3]);
    return negative ? fixed_round(fixed_sub(even, odd), -k) : fixed_round(fixed_add(even, odd), k);
}
// ---- exp ----

// 2^(j/128) for j = 0 to 127.
constexpr DoubleDouble kExp2Table[128] = {{0x1p+0, 0x0p+0},
                                          {0x1.0163da9fb3335p+0, 0x1.b61299ab8cdb7p-54},
                                          {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56},
                                          {0x1.04315e86e7f85p+0, -0x1.0a31c1977c96ep-54},
                                          {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
                                          {0x1.0706b29ddf6dep+0, -0x1.c91dfe2b13c27p-55},
                                          {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57},
                                          {0x1.09e3ecac6f383p+0, 0x1.1487818316136p-54},
                                          {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
                                          {0x1.0cc922b7247f7p+0, 0x1.01edc16e24f71p-54},
                                          {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59},
                                          {0x1.0fb66affed31bp+0, -0x1.b9bedc44ebd7bp-57},
                                          {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
                                          {0x1.12abdc06c31ccp+0, -0x1.1b514b36ca5c7p-58},
                                          {0x1.1429aaea92dep+0, -0x1.32fbf9af1369ep-54},
                                          {0x1.15a98c8a58e51p+0, 0x1.2406ab9eeab0ap-55},
                                          {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
                                          {0x1.18af9388c8deap+0, -0x1.11023d1970f6cp-54},
                                          {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55},
                                          {0x1.1bbe084045cd4p+0, -0x1.95386352ef607p-54},
                                          {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
                                          {0x1.1ed5022fcd91dp+0, -0x1.1df98027bb78cp-54},
                                          {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55},
                                          {0x1.21f49917ddc96p+0, 0x1.2a97e9494a5eep-55},
                                          {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
                                          {0x1.251ce4fb2a63fp+0, 0x1.ac155bef4f4a4p-55},
                                          {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55},
                                          {0x1.284dfe1f56381p+0, -0x1.a4c3a8c3f0d7ep-54},
                                          {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
                                          {0x1.2b87fd0dad99p+0, -0x1.10adcd6381aa4p-59},
                                          {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54},
                                          {0x1.2ecafa93e2f56p+0, 0x1.1ca0f45d52383p-56},
                                          {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
                                          {0x1.32170fc4cd831p+0, 0x1.a9ce78e18047cp-55},
                                          {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54},
                                          {0x1.356c55f929ff1p+0, -0x1.b5cee5c4e4628p-55},
                                          {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
                                          {0x1.38cae6d05d866p+0, -0x1.e958d3c9904bdp-54},
                                          {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56},
                                          {0x1.3c32dc313a8e5p+0, -0x1.efff8375d29c3p-54},
                                          {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
                                          {0x1.3fa4504ac801cp+0, -0x1.7d023f956f9f3p-54},
                                          {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58},
                                          {0x1.431f5d950a897p+0, -0x1.1c7dde35f7999p-55},
                                          {0x1.44e086061892dp+0, 0x1.89b7a04ef80dp-59},
                                          {0x1.46a41ed1d0057p+0, 0x1.c944bd1648a76p-54},
                                          {0x1.486a2b5c13cdp+0, 0x1.3c1a3b69062fp-56},
                                          {0x1.4a32af0d7d3dep+0, 0x1.9cb62f3d1be56p-54},
                                          {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
                                          {0x1.4dcb299fddd0dp+0, 0x1.8ecdbbc6a7833p-54},
                                          {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54},
                                          {0x1.516daa2cf6642p+0, -0x1.f768569bd93efp-55},
                                          {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
                                          {0x1.551a4ca5d920fp+0, -0x1.d689cefede59bp-55},
                                          {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54},
                                          {0x1.58d12d497c7fdp+0, 0x1.295e15b9a1de8p-55},
                                          {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
                                          {0x1.5c9268a5946b7p+0, 0x1.c4b1b816986a2p-60},
                                          {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54},
                                          {0x1.605e1b976dc09p+0, -0x1.3e2429b56de47p-54},
                                          {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
                                          {0x1.6434634ccc32p+0, -0x1.c483c759d8933p-55},
                                          {0x1.6623882552225p+0, -0x1.bb60987591c34p-54},
                                          {0x1.68155d44ca973p+0, 0x1.038ae44f73e65p-57},
                                          {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
                                          {0x1.6c012750bdabfp+0, -0x1.2895667ff0b0dp-56},
                                          {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57},
                                          {0x1.6ff7df9519484p+0, -0x1.83c0f25860ef6p-55},
                                          {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
                                          {0x1.73f9a48a58174p+0, -0x1.0a8d96c65d53cp-54},
                                          {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54},
                                          {0x1.780694fde5d3fp+0, 0x1.866b80a02162dp-54},
                                          {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
                                          {0x1.7c1ed0130c132p+0, 0x1.f124cd1164dd6p-54},
                                          {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56},
                                          {0x1.80427543e1a12p+0, -0x1.27c86626d972bp-54},
                                          {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
                                          {0x1.8471a4623c7adp+0, -0x1.8d684a341cdfbp-55},
                                          {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54},
                                          {0x1.88ac7d98a6699p+0, 0x1.994c2f37cb53ap-54},
                                          {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
                                          {0x1.8cf3216b5448cp+0, -0x1.0d55e32e9e3aap-56},
                                          {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55},
                                          {0x1.9145b0b91ffc6p+0, -0x1.dd6792e582524p-54},
                                          {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
                                          {0x1.95a44cbc8520fp+0, -0x1.64b7c96a5f039p-56},
                                          {0x1.97d829fde4e5p+0, -0x1.d185b7c1b85d1p-54},
                                          {0x1.9a0f170ca07bap+0, -0x1.173bd91cee632p-54},
                                          {0x1.9c49182a3f09p+0, 0x1.c7c46b071f2bep-56},
                                          {0x1.9e86319e32323p+0, 0x1.824ca78e64c6ep-56},
                                          {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54},
                                          {0x1.a309bec4a2d33p+0, 0x1.6305c7ddc36abp-54},
                                          {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
                                          {0x1.a799e1330b358p+0, 0x1.bcb7ecac563c7p-54},
                                          {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54},
                                          {0x1.ac36bbfd3f37ap+0, -0x1.f9234cae76cdp-55},
                                          {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
                                          {0x1.b0e07298db666p+0, -0x1.bdef54c80e425p-54},
                                          {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57},
                                          {0x1.b59728de5593ap+0, -0x1.c71dfbbba6de3p-54},
                                          {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
                                          {0x1.ba5b030a1064ap+0, -0x1.efcd30e54292ep-54},
                                          {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55},
                                          {0x1.bf2c25bd71e09p+0, -0x1.efdca3f6b9c73p-54},
                                          {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
                                          {0x1.c40ab5fffd07ap+0, 0x1.b4537e083c60ap-54},
                                          {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54},
                                          {0x1.c8f6d9406e7b5p+0, 0x1.1acbc48805c44p-56},
                                          {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
                                          {0x1.cdf0b555dc3fap+0, -0x1.dd83b53829d72p-55},
                                          {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54},
                                          {0x1.d2f87080d89f2p+0, -0x1.d487b719d8578p-54},
                                          {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
                                          {0x1.d80e316c98398p+0, -0x1.11ec18beddfe8p-54},
                                          {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54},
                                          {0x1.dd321f301b46p+0, 0x1.2da5778f018c3p-54},
                                          {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
                                          {0x1.e264614f5a129p+0, -0x1.7b627817a1496p-54},
                                          {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55},
                                          {0x1.e7a51fbc74c83p+0, 0x1.2d522ca0c8de2p-54},
                                          {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
                                          {0x1.ecf482d8e67f1p+0, -0x1.c93f3b411ad8cp-54},
                                          {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6bp-54},
                                          {0x1.f252b376bba97p+0, 0x1.3a1a5bf0d8e43p-54},
                                          {0x1.f50765b6e454p+0, 0x1.9d3e12dd8a18bp-54},
                                          {0x1.f7bfdad9cbe14p+0, -0x1.dbb12d006350ap-54},
                                          {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55},
                                          {0x1.fd3c22b8f71f1p+0, 0x1.2eb74966579e7p-57}};

// ln 2 / 128 in parts: the first two have 35 bits, so their products with any k the
// range allows (|k| < 2^18) are exact.
constexpr double kLn2By128Part1 = 0x1.62e42fefcp-8;
constexpr double kLn2By128Part2 = -0x1.c610ca86cp-44;
constexpr double kLn2By128Part3 = -0x1.c4c67fc0d0951p-83;
constexpr double k128ByLn2 = 0x1.71547652b82fep+7;

// e^x = (hi + lo) * 2^m.
struct ScaledValue {
    double hi, lo;
    int m;
};

// A table value v as hi + lo with hi of 26 bits, so that hi times a number of 27 bits is
// exact; lo, rounded, keeps v to 2^-79. Made at compile time from the double-double
// constants by exact operations and one rounding (any valid cut gives the same results
// after the rounding test; the cut only decides how often the test passes).
struct ShortPair {
    double hi, lo;
};

constexpr ShortPair short_pair(DoubleDouble v) {
    const DoubleDouble s = split(v.hi);
    return {s.hi, s.lo + v.lo};
}

constexpr std::array<ShortPair, 128> kExp2Short = [] {
    std::array<ShortPair, 128> t{};
    for (size_t j = 0; j < t.size(); ++j) t[j] = short_pair(kExp2Table[j]);
    return t;
}();

// e^(k ln2/128 + rh + rl) = (hi + lo) 2^m for |rh| < 0.0028 and |rl| < 2^-60. The relative
// error of hi + lo is below 2^-67: the polynomial's truncation is 2^-83 and its rounding
// errors, like those of the low parts, stay below 2^-69 each (each term is below 2^-17 of
// the result and carries fewer than four roundings).
NYM_MATH_INLINE ScaledValue exp_from_reduced(int k, double rh, double rl) {
    // e^rh - 1 - rh to degree 7, evaluated in pairs (Estrin) to shorten the dependency chain.
    const double r2 = rh * rh;
    const double c23 = 0.5 + rh * 0x1.5555555555555p-3;
    const double c45 = 0x1.5555555555555p-5 + rh * 0x1.1111111111111p-7;
    const double c67 = 0x1.6c16c16c16c17p-10 + rh * 0x1.a01a01a01a01ap-13;
    const double poly = r2 * (c23 + r2 * (c45 + r2 * c67));
    // e^r - 1 - rh
    const double expm1_tail = rl + (rh * rl + poly);

    // T (1 + rh + expm1_tail) with T = t.hi + t.lo and t.hi rh exact.
    const ShortPair& t = kExp2Short[static_cast<size_t>(k & 127)];
    const DoubleDouble rc = cut(rh);
    const DoubleDouble s = fast_two_sum(t.hi, t.hi * rc.hi);
    const double lo = s.lo + (t.hi * rc.lo + (t.lo + (t.lo * rh + (t.hi + t.lo) * expm1_tail)));
    return {s.hi, lo, k >> 7};
}

// e^x for |x| < 746: the fast form. x - k ln2/128 is formed exactly to 2^-110; the low part
// is left unnormalised, which the evaluation above allows.
NYM_MATH_INLINE ScaledValue exp_fast(double x) {
    const double kd = nearest_integer(x * k128ByLn2);
    const double r1 = x - kd * kLn2By128Part1;  // exact
    const DoubleDouble r2 = two_sum(r1, -(kd * kLn2By128Part2));
    const double rl = r2.lo - kd * kLn2By128Part3;  // |rl| < 2^-60
    return exp_from_reduced(static_cast<int>(kd), r2.hi, rl);
}

// e^(xh + xl) for |xh| < 746 and |xl| <= ulp(xh).
NYM_MATH_INLINE ScaledValue exp_fast(double xh, double xl) {
    const double kd = nearest_integer(xh * k128ByLn2);
    const double r1 = xh - kd * kLn2By128Part1;  // exact
    const DoubleDouble r2 = two_sum(r1, -(kd * kLn2By128Part2));
    const double tail = r2.lo - kd * kLn2By128Part3;
    const DoubleDouble r3 = two_sum(r2.hi, xl);
    const DoubleDouble r = two_sum(r3.hi, r3.lo + tail);  // |r| < 0.0028
    return exp_from_reduced(static_cast<int>(kd), r.hi, r.lo);
}

// The same in double-double arithmetic: e^x = (1 + tail) 2^m, with a relative error
// below 2^-100 in the tail.
struct ScaledTail {
    DoubleDouble tail;
    int m;
};

NYM_MATH_COLD ScaledTail exp_accurate(double xh, double xl) {
    const double kd = nearest_integer(xh * k128ByLn2);
    const int k = static_cast<int>(kd);
    const double r1 = xh - kd * kLn2By128Part1;  // exact
    const DoubleDouble r2 = two_sum(r1, -(kd * kLn2By128Part2));
    const DoubleDouble p3 = two_prod(kd, kLn2By128Part3);
    DoubleDouble r = dd_add(two_sum(r2.hi, xl), DoubleDouble{r2.lo, 0.0});
    r = dd_add(r, dd_neg(p3));  // |r| < 0.0028

    // e^r - 1 to r^10 / 10!, whose next term is below 2^-117. The terms from r^6 on are
    // below 2^-60, so plain arithmetic keeps their errors below 2^-112.
    double q = kInverseFactorial[10].hi;
    for (int n = 9; n >= 6; --n) q = q * r.hi + kInverseFactorial[n].hi;
    DoubleDouble acc = {q, 0.0};
    for (int n = 5; n >= 1; --n) acc = dd_add(dd_mul(acc, r), kInverseFactorial[n]);
    const DoubleDouble expm1_r = dd_mul(acc, r);
    // 2^(j/128) e^r = 1 + (2^(j/128) - 1) + 2^(j/128) (e^r - 1); the first difference is exact.
    const DoubleDouble t = kExp2Table[k & 127];
    return {dd_add(DoubleDouble{t.hi - 1.0, t.lo}, dd_mul(t, expm1_r)), k >> 7};
}

// a + b.hi + b.lo rounded, or false when the error bound err leaves the rounding open; the
// double-double paths' form of settle. b.lo +- err is itself rounded, by at most 2^-53 of
// itself, which the bounds passed in allow for (they are 2^10 above the paths' own).
bool settle_sum(double a, DoubleDouble b, double err, double& out) {
    const double y = round_sum(a, b);
    if (round_sum(a, DoubleDouble{b.hi, b.lo + err}) != y ||
        round_sum(a, DoubleDouble{b.hi, b.lo - err}) != y)
        return false;
    out = y;
    return true;
}

// Results below 2^-1022 are rounded on the grid of the subnormal numbers, 2^-1074, which
// for a value hi 2^m is the last place of c = 2^(-1022 - m) in units of 2^m; from 2^-1022 to
// 2^-1021 the normal numbers have that spacing too. A rounding on the normal grid stands
// when the rounded y is at least c (the values that round to c on it round to c on the
// coarser grid too); one on the subnormal grid when hi + lo lies below c (up to its own
// rounding, within half a last place of c, where both grids round to c).
bool is_normal_result(double y, int m) { return m > -1022 || y >= pow2(-1022 - m); }

// hi + lo rounded on the grid of c (see round_to_grid), or false when err leaves it open.
bool settle_on_grid(double c, double hi, double lo, double err, double& out) {
    const double y = round_to_grid(c, hi, lo);
    if (round_to_grid(c, hi, lo + err) != y || round_to_grid(c, hi, lo - err) != y) return false;
    out = y;
    return true;
}

// 10^n for whole n from 0 to 27 rounded: 5^n is exact in 64 bits and its conversion rounds
// once (10^23, whose 5^23 has 54 bits, is the one midpoint among the powers of ten).
double exact_power_of_ten(int n) {
    uint64_t five_to_n = 1;
    for (int i = 0; i < n; ++i) five_to_n *= 5u;
    return scale(static_cast<double>(five_to_n), n);
}

// e^x (base10 false) or 10^x rounded where the fast form f of e^(xh + xl) cannot settle it,
// or when the result may be subnormal: first in double-double arithmetic (exp_accurate,
// relative error below 2^-100; for 10^x the argument xh + xl carries up to 2^-96.5 of
// its own, which the test's 2^-90 covers), then, where that cannot settle it either, in
// 256-bit fixed point (exp_exact).
NYM_MATH_COLD double exp_settled_slow(ScaledValue f, double xh, double xl, double x, bool base10) {
    double y;
    // The fast form is within 2^-67 of the result; the test allows 2^-64.
    if (f.m <= -1022) {
        const double c = pow2(-1022 - f.m);
        if (f.hi + f.lo < c && settle_on_grid(c, f.hi, f.lo, f.hi * 0x1p-64, y))
            return scale(y, f.m);
    }
    const ScaledTail a = exp_accurate(xh, xl);
    if (settle_sum(1.0, a.tail, 0x1p-90, y) && is_normal_result(y, a.m)) return scale(y, a.m);
    if (a.m <= -1022) {
        // v is 1 + tail to 2^-105 of itself.
        const DoubleDouble v = dd_add(DoubleDouble{1.0, 0.0}, a.tail);
        const double c = pow2(-1022 - a.m);
        if (v.hi + v.lo < c && settle_on_grid(c, v.hi, v.lo, v.hi * 0x1p-90, y))
            return scale(y, a.m);
    }
    if (base10 && x >= 0.0 && x <= 27.0 && x == nearest_integer(x))
        return exact_power_of_ten(static_cast<int>(x));
    const Fixed ax = fixed_from_double(magnitude(x));
    return exp_exact(base10 ? fixed_mul(ax, kFixedLn10) : ax, x < 0.0);
}

// e^x or 10^x rounded from the fast form f of e^(xh + xl); xh finite and within
// [-746, 710].
NYM_MATH_INLINE double exp_settled(const ScaledValue& f, double xh, double xl, double x,
                                   bool base10) {
    // The fast form is within 2^-67 of the result (exp_from_reduced); the test allows 2^-66.
    // Where the result may be subnormal it is rounded on that grid, in the slow path.
    double y;
    if (settle(f.hi, f.lo, f.hi * 0x1p-66, y) && is_normal_result(y, f.m)) return scale(y, f.m);
    return exp_settled_slow(f, xh, xl, x, base10);
}

NYM_MATH_INLINE double exp10_of_sum(double xh, double xl, double x) {
    return exp_settled(exp_fast(xh, xl), xh, xl, x, true);
}

// ---- sin and cos ----

// sin(j/64) and cos(j/64) for j = 0 to 51, each as a high and a low part.
struct SinCosEntry {
    double sin_hi, sin_lo, cos_hi, cos_lo;
};
constexpr SinCosEntry kSinCosTable[52] = {
    {0x0p+0, 0x0p+0, 0x1p+0, 0x0p+0},
    {0x1.fffaaaaeeeed5p-7, -0x1.2ab639a9f0776p-63, 0x1.fff000155549fp-1, 0x1.28a28a03a5ef3p-55},
    {0x1.ffeaaaeeee86fp-6, -0x1.cd406fb224ae2p-60, 0x1.ffc00155527d3p-1, -0x1.3b54492d89b5bp-55},
    {0x1.7fdc01032fba9p-5, -0x1.599bdf46e997ap-59, 0x1.ff7006bfdf99fp-1, -0x1.8b3b560648d5fp-56},
    {0x1.ffaaaeeed4edbp-5, -0x1.2d16d32684b69p-59, 0x1.ff0015549f4d3p-1, 0x1.328387b99426fp-55},
    {0x1.3facb12d1755bp-4, -0x1.921915299468bp-58, 0x1.fe7034129ef6fp-1, -0x1.cbf4337c96f97p-57},
    {0x1.7f701032550e4p-4, 0x1.afc2d1800501ap-60, 0x1.fdc06bf7e6b9bp-1, 0x1.31902b535f8dbp-55},
    {0x1.bf1b78568391dp-4, 0x1.e91841dea4cc8p-58, 0x1.fcf0c800e99b1p-1, 0x1.ea3d786d186acp-57},
    {0x1.feaaeee86ee36p-4, -0x1.afcb2bcc6f03bp-59, 0x1.fc015527d5bd3p-1, 0x1.b68f35094efb8p-55},
    {0x1.1f0d3d7afceafp-3, -0x1.6ef95099769a5p-57, 0x1.faf22263c4bd3p-1, -0x1.52ace133a2769p-58},
    {0x1.3eb312c5d66cbp-3, 0x1.47d666b66cb91p-57, 0x1.f9c340a7cc428p-1, 0x1.c5b6b063b7462p-55},
    {0x1.5e44fcfa126f3p-3, -0x1.6f443063f89b6p-57, 0x1.f874c2e1eecf6p-1, -0x1.c6514e1332b16p-55},
    {0x1.7dc102fbaf2b5p-3, 0x1.5ab50e23c97c3p-59, 0x1.f706bdf9ece1cp-1, -0x1.698c80c36dcb4p-55},
    {0x1.9d252d0cec312p-3, 0x1.9c43d80b1137dp-58, 0x1.f57948cff6797p-1, 0x1.e3a0d3e03b1d4p-57},
    {0x1.bc6f84edc6199p-3, 0x1.9c1a56a7b0cabp-57, 0x1.f3cc7c3b3d16ep-1, -0x1.21a3ad28a3494p-57},
    {0x1.db9e15fb5a5dp-3, -0x1.32e20d6cc6fc2p-57, 0x1.f20073086649fp-1, 0x1.b940416c1984bp-56},
    {0x1.faaeed4f31577p-3, -0x1.15d88508e32b8p-57, 0x1.f01549f7deea1p-1, 0x1.d3c1e99e5cafdp-55},
    {0x1.0cd00cef36436p-2, -0x1.9fb0a0c93e2b4p-56, 0x1.ee0b1fbc0f11cp-1, -0x1.bfd2380bbc3b1p-59},
    {0x1.1c37d64c6b876p-2, 0x1.46076fe0dcff4p-56, 0x1.ebe214f76efa8p-1, -0x1.02f9f12ba543ep-55},
    {0x1.2b8ddc43eb49fp-2, 0x1.1553899f2d807p-57, 0x1.e99a4c3a7cd83p-1, -0x1.2264b1bc53ce8p-55},
    {0x1.3ad129769d3d8p-2, 0x1.03d550487839ap-63, 0x1.e733ea0193d4p-1, -0x1.6428b3546ce13p-55},
    {0x1.4a00c9b0f3d2p-2, 0x1.823ba6bb08eadp-56, 0x1.e4af14b2a449cp-1, -0x1.68ca02e8a6833p-55},
    {0x1.591bc9fa2f597p-2, 0x1.7c74bac3fe0cbp-57, 0x1.e20bf49acd6c1p-1, -0x1.660aec7ef636bp-58},
    {0x1.682138a38d7f7p-2, -0x1.d889202444aadp-56, 0x1.df4ab3ebd875ep-1, -0x1.e2d8a7e6736c4p-55},
    {0x1.7710255764214p-2, -0x1.6ead7314bb6cep-57, 0x1.dc6b7eb995912p-1, 0x1.4b364776dcd35p-58},
    {0x1.85e7a12826949p-2, 0x1.8a40e9b5facep-56, 0x1.d96e82f71a9dcp-1, 0x1.ff61bd5d2039dp-55},
    {0x1.94a6be9f546c5p-2, -0x1.69ce13e683f58p-56, 0x1.d653f073e404p-1, -0x1.76236434bec37p-55},
    {0x1.a34c91cc50ccap-2, -0x1.a310e3b50cecdp-58, 0x1.d31bf8d8d7c06p-1, 0x1.e60dd3089cbddp-56},
    {0x1.b1d8305321617p-2, -0x1.ae242cb99f519p-56, 0x1.cfc6cfa52ad9fp-1, 0x1.8b5b5508f2a0dp-55},
    {0x1.c048b17b140a3p-2, 0x1.19fe6757e9fa7p-57, 0x1.cc54aa2b2972ep-1, 0x1.4ee162ba83a98p-57},
    {0x1.ce9d2e3d4a51fp-2, -0x1.2fc8a12dae298p-57, 0x1.c8c5bf8ce1a84p-1, 0x1.ab3d1a1590123p-56},
    {0x1.dcd4c15329c9ap-2, 0x1.0d4c6e171fd9ap-56, 0x1.c51a48b8b175ep-1, -0x1.1bbb43b9aa88p-57},
    {0x1.eaee8744b05fp-2, -0x1.789b43c9b027dp-58, 0x1.c1528065b7d5p-1, -0x1.892111312e828p-55},
    {0x1.f8e99e76abc97p-2, 0x1.9d950af2d00a3p-58, 0x1.bd6ea310294f5p-1, 0x1.31bbcc88c109dp-56},
    {0x1.0362939c69955p-1, -0x1.2d8cd78397b01p-55, 0x1.b96eeef58840ep-1, 0x1.45a3cc78fadep-58},
    {0x1.0a4021e9e1001p-1, -0x1.6f643a13914f6p-55, 0x1.b553a410c104ep-1, 0x1.8ff7947027a15p-58},
    {0x1.110d0c4b69c3bp-1, 0x1.d918998809981p-55, 0x1.b11d04162a4c6p-1, 0x1.1dd561efbc0c2p-56},
    {0x1.17c8e5f2eedbp-1, 0x1.35e57102e2488p-57, 0x1.accb526f69de5p-1, 0x1.8fb6a8dd6b6ccp-55},
    {0x1.1e7343236574cp-1, 0x1.22a3fa4f41d5ap-56, 0x1.a85ed4373e02dp-1, 0x1.9be06385ec792p-57},
    {0x1.250bb93788bbbp-1, 0x1.ea3d02457bccep-56, 0x1.a3d7d0352bdcfp-1, -0x1.68dbaeca19669p-55},
    {0x1.2b91dea88421ep-1, -0x1.fa371db216abp-55, 0x1.9f368ed912f85p-1, -0x1.1d200c5791606p-55},
    {0x1.32054b148bc4fp-1, 0x1.f6b42095a135bp-55, 0x1.9a7b5a36a6514p-1, 0x1.722cfcc9fa7a9p-55},
    {0x1.386597456282bp-1, -0x1.10fada93b07a8p-56, 0x1.95a67e00cb1fdp-1, -0x1.0befda21f862dp-55},
    {0x1.3eb25d36cd53ap-1, -0x1.be570e1570fcp-58, 0x1.90b84784ddaf7p-1, -0x1.0feb10ab93b87p-56},
    {0x1.44eb381cf386bp-1, -0x1.3ed6c1e6a5505p-55, 0x1.8bb105a5dc9p-1, 0x1.863e03e9474c1p-55},
    {0x1.4b0fc46aab761p-1, 0x1.0da05738cc59cp-61, 0x1.869108d77a6c6p-1, 0x1.338ffe2bfe9ddp-56},
    {0x1.511f9fd7b351cp-1, -0x1.5c0e861c48831p-55, 0x1.8158a31916d5dp-1, -0x1.de8b90b8228dep-57},
    {0x1.571a6966d59b3p-1, 0x1.c843b4d0fb197p-58, 0x1.7c0827f09e54fp-1, -0x1.c73d6d72aee68p-57},
    {0x1.5cffc16bf8f0dp-1, 0x1.96cb370eb578ap-55, 0x1.769fec655211fp-1, -0x1.827d5cf8c68c5p-57},
    {0x1.62cf49921ac79p-1, -0x1.edd9855b6241ap-55, 0x1.712046fa77678p-1, 0x1.425b0a5029c81p-55},
    {0x1.6888a4e134b2fp-1, -0x1.6b7d37644d5e6p-55, 0x1.6b898fa9efb5dp-1, 0x1.15ac786ccf4b2p-56},
    {0x1.6e2b77c40bde1p-1, -0x1.0e729857fad53p-56, 0x1.65dc1fdeb8cbap-1, -0x1.97c1b47337c77p-58}};

// pi/2 in parts of 33, 33 and 53 bits: products with any n below 2^20 are exact for the
// first two.
constexpr double kPiBy2Part1 = 0x1.921fb544p+0;
constexpr double kPiBy2Part2 = 0x1.0b4611a6p-34;
constexpr double kPiBy2Part3 = 0x1.3198a2e037073p-69;
constexpr DoubleDouble kPiBy2 = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr double kTwoByPi = 0x1.45f306dc9c883p-1;
constexpr double kPiBy4 = 0x1.921fb54442d18p-1;

// The first 1280 bits of the fraction of 2/pi, most significant first.
constexpr uint64_t kTwoByPiBits[20] = {
    0xa2f9836e4e441529u, 0xfc2757d1f534ddc0u, 0xdb6295993c439041u, 0xfe5163abdebbc561u,
    0xb7246e3a424dd2e0u, 0x06492eea09d1921cu, 0xfe1deb1cb129a73eu, 0xe88235f52ebb4484u,
    0xe99c7026b45f7e41u, 0x3991d639835339f4u, 0x9c845f8bbdf9283bu, 0x1ff897ffde05980fu,
    0xef2f118b5a0a6d1fu, 0x6d367ecf27cb09b7u, 0x4f463f669e5fea2du, 0x7527bac7ebe5f17bu,
    0x3d0739f78a5292eau, 0x6bfb5fb11f8d5d08u, 0x56033046fc7b6babu, 0xf0cfbc209af4361du};

// x = n pi/2 + r, with |r| a little above pi/4 at most.
struct Reduced {
    int64_t n;
    DoubleDouble r;
};

// Cody and Waite's reduction for |x| < 2^20; the absolute error of r is below 2^-100
// (below 2^-112 for |x| < 64).
NYM_MATH_INLINE Reduced reduce_fast(double x) {
    const double nd = nearest_integer(x * kTwoByPi);
    const double r1 = x - nd * kPiBy2Part1;  // exact
    const DoubleDouble r2 = two_sum(r1, -(nd * kPiBy2Part2));
    const double tail = r2.lo - nd * kPiBy2Part3;
    return {static_cast<int64_t>(nd), two_sum(r2.hi, tail)};
}

// Payne and Hanek's reduction, exact integer arithmetic on the bits of 2/pi, for any
// finite |x| > pi/4. The relative error of r is below 2^-102.
// |x| 2/pi = n + f with |f| <= 1/2, f = (flip ? -1 : 1) fraction 2^-point, where
// fraction is below 2^(point - 1) and within 2^-200 of its exact value once scaled.
struct ReducedBits {
    int64_t n;
    uint64_t fraction[5];
    int point;
    bool flip;
};

ReducedBits reduce_bits(double x) {
    ReducedBits out{};
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int e = biased - 1075;  // |x| = mantissa * 2^e, e >= -53

    // Bits of 2/pi of weight 2^-k for k <= e - 2 only add multiples of 4 to x * 2/pi.
    const int first = (e - 1 > 1) ? e - 1 : 1;
    uint64_t window[4];  // 256 bits of 2/pi from weight 2^-first on, little-endian
    const int word = (first - 1) / 64;
    const int shift = (first - 1) % 64;
    for (int i = 0; i < 4; ++i) {
        const uint64_t high = kTwoByPiBits[word + i] << shift;
        const uint64_t low = shift == 0 ? 0 : kTwoByPiBits[word + i + 1] >> (64 - shift);
        window[3 - i] = high | low;
    }
    uint64_t product[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        uint64_t hi, lo;
        mul_64x64(mantissa, window[i], hi, lo);
        const uint64_t s = product[i] + lo;
        const uint64_t carry = s < lo ? 1u : 0u;
        product[i] = s;
        product[i + 1] = product[i + 1] + hi + carry;  // no overflow: mantissa < 2^53
    }
    // |x| * 2/pi = product * 2^-point (the bits beyond the window add less than 2^-200).
    const int point = first + 255 - e;
    int64_t n = static_cast<int64_t>(bits_of(product, 5, point, 2));
    // The fraction, as its two's complement when at least 1/2, so that |r| <= pi/4.
    uint64_t fraction[5];
    for (int i = 0; i < 5; ++i) {
        const int low_bit = 64 * i;
        if (low_bit + 64 <= point) {
            fraction[i] = product[i];
        } else if (low_bit >= point) {
            fraction[i] = 0;
        } else {
            fraction[i] = product[i] & ((uint64_t{1} << (point - low_bit)) - 1);
        }
    }
    bool flip = bits_of(fraction, 5, point - 1, 1) != 0;
    if (flip) {
        ++n;
        uint64_t borrow = 0;  // fraction = 2^point - fraction
        for (int i = 0; i < 5; ++i) {
            const uint64_t v = fraction[i];
            const uint64_t d = 0 - v - borrow;
            borrow = (v != 0 || borrow != 0) ? 1u : 0u;
            fraction[i] = d;
        }
        for (int i = 0; i < 5; ++i) {  // keep the bits below point only
            const int low_bit = 64 * i;
            if (low_bit >= point)
                fraction[i] = 0;
            else if (low_bit + 64 > point)
                fraction[i] &= (uint64_t{1} << (point - low_bit)) - 1;
        }
    }
    out.n = n;
    for (int i = 0; i < 5; ++i) out.fraction[i] = fraction[i];
    out.point = point;
    out.flip = flip;
    return out;
}

NYM_MATH_COLD Reduced reduce_accurate(double x) {
    const bool negative = (std::bit_cast<uint64_t>(x) >> 63) != 0;
    ReducedBits rb = reduce_bits(x);
    int64_t n = rb.n;
    const uint64_t* fraction = rb.fraction;
    const int point = rb.point;
    const bool flip = rb.flip;
    int top = -1;
    for (int i = 4; i >= 0 && top < 0; --i) {
        if (fraction[i] == 0) continue;
        uint64_t v = fraction[i];
        int b = 63;
        while ((v >> b) == 0) --b;
        top = 64 * i + b;
    }
    DoubleDouble r = {0.0, 0.0};
    if (top >= 0) {
        const double f_hi = static_cast<double>(bits_of(fraction, 5, top - 52, 53));
        const double f_lo = static_cast<double>(bits_of(fraction, 5, top - 105, 53));
        const DoubleDouble f =
            fast_two_sum(f_hi * pow2(top - 52 - point), f_lo * pow2(top - 105 - point));
        r = dd_mul(f, kPiBy2);
    }
    if (flip) r = dd_neg(r);
    if (negative) {
        n = -n;
        r = dd_neg(r);
    }
    return {n, r};
}

// sin r or cos r as hi + lo, before the quadrant is applied.
struct Part {
    double hi, lo;
};

struct SinCosParts {
    Part sin, cos;
};

struct SinCosShortEntry {
    ShortPair sin, cos;
};

constexpr std::array<SinCosShortEntry, 52> kSinCosShort = [] {
    std::array<SinCosShortEntry, 52> t{};
    for (size_t j = 0; j < t.size(); ++j) {
        const SinCosEntry& e = kSinCosTable[j];
        t[j] = {short_pair({e.sin_hi, e.sin_lo}), short_pair({e.cos_hi, e.cos_lo})};
    }
    return t;
}();

// sin and cos of r = rh + rl, |r| <= 0.8 and |rl| <= ulp(rh): relative error below 2^-66
// plus the error of r.
NYM_MATH_INLINE SinCosParts sincos_fast(double rh, double rl) {
    const bool negative = rh < 0.0;
    const double ah = magnitude(rh);
    const double al = negative ? -rl : rl;
    const double jd = nearest_integer(ah * 64.0);
    if (jd == 0.0) {
        // |r| <= 1/128: the series alone. Every term after the first is below 2^-16 of the
        // result, so plain arithmetic keeps it to 2^-67; the truncations are below 2^-74.
        const double z = ah * ah;
        const double sin_tail =
            (ah * z) *
            (-0x1.5555555555555p-3 + z * (0x1.1111111111111p-7 + z * -0x1.a01a01a01a01ap-13));
        const double cos_tail =
            z * (-0.5 + z * (0x1.5555555555555p-5 +
                             z * (-0x1.6c16c16c16c17p-10 + z * 0x1.a01a01a01a01ap-16)));
        const double sin_lo = al + sin_tail;
        const double cos_lo = cos_tail - ah * al;
        return negative ? SinCosParts{{-ah, -sin_lo}, {1.0, cos_lo}}
                        : SinCosParts{{ah, sin_lo}, {1.0, cos_lo}};
    }
    // r = a + d + al with a = j/64 from the table, |d| <= 1/128 exact.
    const SinCosShortEntry& e = kSinCosShort[static_cast<size_t>(jd)];
    const double d = ah - jd * 0x1p-6;
    const DoubleDouble dc = cut(d);
    // delta = d + al, its square and its cube each to a few rounding errors of themselves:
    // they only enter terms below 2^-14 of the result.
    const double delta2 = d * d + (2.0 * d) * al;
    const double delta = d + al;
    // cos(delta) - 1 and sin(delta) - delta; truncated below 2^-71 and 2^-81.
    const double cm1 =
        delta2 * (-0.5 + delta2 * (0x1.5555555555555p-5 + delta2 * -0x1.6c16c16c16c17p-10));
    const double sm =
        (delta * delta2) *
        (-0x1.5555555555555p-3 + delta2 * (0x1.1111111111111p-7 + delta2 * -0x1.a01a01a01a01ap-13));

    const double sin_a = e.sin.hi + e.sin.lo;
    const double cos_a = e.cos.hi + e.cos.lo;
    // sin(a + delta) = sin a + cos a delta + sin a (cos delta - 1) + cos a (sin delta - delta),
    // the leading product exact (|sin a| >= 1/64 > |cos a delta|).
    const DoubleDouble ss = fast_two_sum(e.sin.hi, e.cos.hi * dc.hi);
    const double sin_rest =
        ss.lo + (e.cos.hi * dc.lo +
                 (e.sin.lo + (cos_a * al + (e.cos.lo * d + (sin_a * cm1 + cos_a * sm)))));
    // cos(a + delta) = cos a - sin a delta + cos a (cos delta - 1) - sin a (sin delta - delta)
    const DoubleDouble cs = fast_two_sum(e.cos.hi, -(e.sin.hi * dc.hi));
    const double cos_rest =
        cs.lo + ((-(e.sin.hi * dc.lo)) +
                 (e.cos.lo + ((-(sin_a * al)) + ((-(e.sin.lo * d)) + (cos_a * cm1 - sin_a * sm)))));
    return negative ? SinCosParts{{-ss.hi, -sin_rest}, {cs.hi, cos_rest}}
                    : SinCosParts{{ss.hi, sin_rest}, {cs.hi, cos_rest}};
}

// The same in double-double arithmetic from Taylor series, relative error below 2^-100.
// sum over k = first..last of sign^k c_k z^(k - first), by Horner's rule in plain double:
// the series' small far terms, which need no more than double precision.
double far_terms(double z, int first, int last, bool alternating, int step, int offset) {
    double q = 0.0;
    for (int k = last; k >= first; --k) {
        const double c = kInverseFactorial[step * k + offset].hi;
        q = q * z + ((alternating && k % 2 == 1) ? -c : c);
    }
    return q;
}

// sin r and cos r, each as a + b.hi + b.lo left unrounded for the rounding test.
struct AccurateValue {
    double a;
    DoubleDouble b;
};
struct AccurateSinCos {
    AccurateValue sin, cos;
};

NYM_MATH_COLD AccurateSinCos sincos_accurate(DoubleDouble r) {
    const DoubleDouble z = dd_mul(r, r);  // below 0.62
    // sin r = r + r z (-1/3! + z/5! - ... + z^13/29!); the next term is below 2^-110. The
    // terms from z^8/19! on are below 2^-62 of r, so they are summed in plain double.
    // r is added last and exactly, so a result close to a midpoint near r keeps its side.
    DoubleDouble s = {far_terms(z.hi, 9, 14, true, 2, 1), 0.0};
    for (int k = 8; k >= 1; --k) {
        const DoubleDouble c =
            (k % 2 == 0) ? kInverseFactorial[2 * k + 1] : dd_neg(kInverseFactorial[2 * k + 1]);
        s = dd_add(dd_mul(s, z), c);
    }
    const DoubleDouble sin_tail = dd_add(DoubleDouble{r.lo, 0.0}, dd_mul(dd_mul(s, z), r));
    // cos r = 1 - z/2! + ... - z^15/30!, from z^9/18! on (below 2^-58) in plain double.
    DoubleDouble c = {far_terms(z.hi, 9, 15, true, 2, 0), 0.0};
    for (int k = 8; k >= 1; --k) {
        const DoubleDouble f =
            (k % 2 == 0) ? kInverseFactorial[2 * k] : dd_neg(kInverseFactorial[2 * k]);
        c = dd_add(dd_mul(c, z), f);
    }
    return {{r.hi, sin_tail}, {1.0, dd_mul(c, z)}};
}

// sin x (which = 0) or cos x (which = 1) from sin r and cos r and the quadrant n.
template <class Parts, class Value>
NYM_MATH_INLINE Value select_of(const Parts& p, int64_t n, int which, Value (*negate)(Value)) {
    const int q = static_cast<int>((n + which) & 3);
    switch (q) {
    case 0: return p.sin;
    case 1: return p.cos;
    case 2: return negate(p.sin);
    default: return negate(p.cos);
    }
}

Part negate_part(Part v) { return {-v.hi, -v.lo}; }
AccurateValue negate_accurate(AccurateValue v) { return {-v.a, dd_neg(v.b)}; }

NYM_MATH_INLINE Part select(const SinCosParts& p, int64_t n, int which) {
    return select_of(p, n, which, negate_part);
}

// sin x and cos x in 256-bit fixed point, rounded (open as in sincos_fallback). The
// reduction leaves f = |x| 2/pi - n within 2^-200 (the bits of 2/pi it leaves out) plus
// 2^-240, so r = f pi/2 is within 2^-199; no double lies closer than 2^-62 to a multiple
// of pi/2 (the classic search over the continued fraction of pi/2 shows 2^-61.9 at
// 6381956970095103 2^797), so the relative error of sin r is below 2^-137, and the series
// add 2^-232. Where x is within pi/4 of zero it is its own exact reduced argument.
NYM_MATH_COLD void sincos_exact(double x, int open, double& sin_x, double& cos_x) {
    const double ax = magnitude(x);
    int64_t n = 0;
    bool r_negative = false;
    Fixed r = fixed_from_double(ax);
    if (ax > kPiBy4) {
        const ReducedBits rb = reduce_bits(ax);
        n = rb.n;
        r_negative = rb.flip;
        Fixed f{};
        for (int i = 0; i < kFixedWords; ++i)
            f.w[i] = window_of(rb.fraction, 5, rb.point - kFixedPoint + 64 * i);
        r = fixed_mul(f, kFixedPiBy2);
    }
    Fixed acc[4];
    fixed_series(r, acc);
    const double sin_r = fixed_round(fixed_sub(acc[1], acc[3]), 0);  // sin |r|
    const double cos_r = fixed_round(fixed_sub(acc[0], acc[2]), 0);
    struct Both {
        double sin, cos;
    };
    const Both p = {r_negative ? -sin_r : sin_r, cos_r};
    const auto negate = [](double v) { return -v; };
    const double sign = x < 0.0 ? -1.0 : 1.0;
    if ((open & 1) != 0) sin_x = sign * select_of<Both, double>(p, n, 0, negate);
    if ((open & 2) != 0) cos_x = select_of<Both, double>(p, n, 1, negate);
}

NYM_MATH_COLD void sincos_fallback(double x, int open, double& sin_x, double& cos_x) {
    Reduced red = {0, {x, 0.0}};
    if (magnitude(x) > kPiBy4) red = reduce_accurate(x);
    // The double-double path is within 2^-100 of each value; the test allows 2^-90.
    const AccurateSinCos p = sincos_accurate(red.r);
    for (int which = 0; which < 2; ++which) {
        if ((open & (1 << which)) == 0) continue;
        const AccurateValue v = select_of(p, red.n, which, negate_accurate);
        double& out = which == 0 ? sin_x : cos_x;
        if (settle_sum(v.a, v.b, magnitude(v.a) * 0x1p-90, out)) open &= ~(1 << which);
    }
    if (open != 0) sincos_exact(x, open, sin_x, cos_x);
}

// sin x and cos x for finite |x| >= 2^-27; want says which are needed (1 sin, 2 cos).
NYM_MATH_INLINE void sincos_finite(double x, int want, double& sin_x, double& cos_x) {
    int open = want;
    if (magnitude(x) < 0x1p20) {
        // Within pi/4 of zero x is its own reduced argument.
        const Reduced red = magnitude(x) <= kPiBy4 ? Reduced{0, {x, 0.0}} : reduce_fast(x);
        // Near a multiple of pi/2 the reduction's absolute error would dominate.
        if (red.n == 0 || magnitude(red.r.hi) >= 0x1p-30) {
            const SinCosParts p = sincos_fast(red.r.hi, red.r.lo);
            for (int which = 0; which < 2; ++which) {
                if ((open & (1 << which)) == 0) continue;
                const Part v = select(p, red.n, which);
                const double err = magnitude(v.hi) * 0x1p-63 + 0x1p-98;
                double& out = which == 0 ? sin_x : cos_x;
                if (settle(v.hi, v.lo, err, out)) open &= ~(1 << which);
            }
        }
    }
    if (open != 0) sincos_fallback(x, open, sin_x, cos_x);
}

// ---- sinh and cosh ----

// sinh |x| and cosh |x| as hi + lo with error bounds, from e^|x| = (hi + lo) 2^m and its
// reciprocal, for |x| in [2^-5, 40].
struct HyperbolicParts {
    Part sinh, cosh;
    double err;
};

NYM_MATH_INLINE HyperbolicParts hyperbolic_from_exp(double eh0, double el0, int m) {
    const DoubleDouble e = fast_two_sum(eh0, el0);  // el0 may reach 2^-17 of eh0
    const double eh = e.hi * pow2(m);               // exact: m in [0, 58]
    const double el = e.lo * pow2(m);
    const double q = 1.0 / eh;
    const DoubleDouble pq = two_prod(eh, q);
    const double rem = ((1.0 - pq.hi) - pq.lo) - el * q;
    const double ql = rem * q;  // e^-|x| = q + ql
    const DoubleDouble dm = two_sum(eh, -q);
    const DoubleDouble dp = two_sum(eh, q);
    return {{dm.hi * 0.5, (dm.lo + (el - ql)) * 0.5}, {dp.hi * 0.5, (dp.lo + (el + ql)) * 0.5}, eh};
}

// sinh |x| and cosh |x| in 256-bit fixed point, rounded (open as in sinhcosh_fallback):
// |x| = k ln 2 + r, e^|x| = 2^k (C + S) and e^-|x| = 2^-k (C - S) with C = cosh r and
// S = sinh r from the series, each within 2^-229. For k = 0 sinh |x| is S itself, so its
// relative error stays below 2^-229 / 2^-27 = 2^-202; for k >= 1 neither sum cancels.
NYM_MATH_COLD void sinhcosh_exact(double ax, int open, double& sh, double& ch) {
    int k;
    const Fixed r = fixed_reduce_ln2(fixed_from_double(ax), k);
    Fixed acc[4];
    fixed_series(r, acc);
    const Fixed c = fixed_add(acc[0], acc[2]), s = fixed_add(acc[1], acc[3]);
    if (k == 0) {
        if (open & 1) sh = fixed_round(s, 0);
        if (open & 2) ch = fixed_round(c, 0);
        return;
    }
    const Fixed up = fixed_add(c, s);
    const Fixed down = fixed_shift_down(fixed_sub(c, s), 2 * k);  // e^-|x| 2^-k
    if (open & 1) sh = fixed_round(fixed_sub(up, down), k - 1);
    if (open & 2) ch = fixed_round(fixed_add(up, down), k - 1);
}

// sinh |x| (open & 1) and cosh |x| (open & 2) where the fast path cannot settle them: in
// double-double arithmetic, each value within 2^-99 of itself, tested at 2^-90; what that
// cannot settle, in fixed point.
NYM_MATH_COLD void sinhcosh_fallback(double ax, int open, double& sh, double& ch) {
    double ash = 0.0, ach = 0.0;
    int settled = 0;
    if (ax < 1.0) {
        const DoubleDouble z = two_prod(ax, ax);
        // sinh: next term below 2^-110; from z^8/19! on (below 2^-55) in plain double.
        DoubleDouble s = {far_terms(z.hi, 9, 14, false, 2, 1), 0.0};
        for (int k = 8; k >= 1; --k) s = dd_add(dd_mul(s, z), kInverseFactorial[2 * k + 1]);
        if (settle_sum(ax, dd_mul(dd_mul(s, z), DoubleDouble{ax, 0.0}), ax * 0x1p-90, ash))
            settled |= 1;
        // cosh: from z^10/20! on (below 2^-61) in plain double.
        DoubleDouble c = {far_terms(z.hi, 10, 15, false, 2, 0), 0.0};
        for (int k = 9; k >= 1; --k) c = dd_add(dd_mul(c, z), kInverseFactorial[2 * k]);
        if (settle_sum(1.0, dd_mul(c, z), 0x1p-90, ach)) settled |= 2;
    } else {
        const ScaledTail e = exp_accurate(ax, 0.0);
        if (ax > 45.0) {
            // e^-|x| is below 2^-129 of e^|x|.
            double y;
            if (settle_sum(1.0, e.tail, 0x1p-90, y)) {
                ash = ach = scale(y, e.m - 1);
                settled = 3;
            }
        } else {
            const DoubleDouble e1 = dd_add(DoubleDouble{1.0, 0.0}, e.tail);
            const DoubleDouble eh = {e1.hi * pow2(e.m), e1.lo * pow2(e.m)};
            // e^-|x| to 2^-104: one Newton step on the reciprocal.
            const double q = 1.0 / eh.hi;
            const DoubleDouble pq = dd_mul(eh, DoubleDouble{q, 0.0});
            const DoubleDouble rem = dd_add(DoubleDouble{1.0, 0.0}, dd_neg(pq));
            const DoubleDouble inv =
                dd_add(DoubleDouble{q, 0.0}, dd_mul(rem, DoubleDouble{q, 0.0}));
            const DoubleDouble s = dd_add(eh, dd_neg(inv));
            const DoubleDouble c = dd_add(eh, inv);
            // The halving is exact: these values are far from the subnormal range.
            if (settle(s.hi, s.lo, s.hi * 0x1p-90, ash)) settled |= 1;
            if (settle(c.hi, c.lo, c.hi * 0x1p-90, ach)) settled |= 2;
            ash *= 0.5;
            ach *= 0.5;
        }
    }
    if (open & settled & 1) sh = ash;
    if (open & settled & 2) ch = ach;
    if ((open & ~settled) != 0) sinhcosh_exact(ax, open & ~settled, sh, ch);
}

// want: 1 sinh, 2 cosh. For finite x with 2^-26 <= |x| <= 711.
NYM_MATH_INLINE void sinhcosh_finite(double x, int want, double& sinh_x, double& cosh_x) {
    const double ax = magnitude(x);
    const bool negative = x < 0.0;
    int open = want;
    double sh = 0.0, ch = 0.0;
    if (ax < 0x1p-5) {
        const double z = ax * ax;
        const double t =
            (ax * z) * (0x1.5555555555555p-3 +
                        z * (0x1.1111111111111p-7 +
                             z * (0x1.a01a01a01a01ap-13 +
                                  z * (0x1.71de3a556c734p-19 + z * 0x1.ae64567f544e4p-26))));
        const double u =
            z * (0.5 + z * (0x1.5555555555555p-5 +
                            z * (0x1.6c16c16c16c17p-10 +
                                 z * (0x1.a01a01a01a01ap-16 + z * 0x1.27e4fb7789f5cp-22))));
        // t is below 2^-12.6 ax and carries at most four roundings: below 2^-63.6 ax.
        if ((open & 1) && settle(ax, t, ax * 0x1p-62, sh)) open &= ~1;
        if ((open & 2) && settle(1.0, u, 0x1p-61, ch)) open &= ~2;
    } else {
        const ScaledValue e = exp_fast(ax);
        if (ax > 40.0) {
            // e^-|x| is below 2^-115 of e^|x|.
            double y;
            if (settle(e.hi, e.lo, e.hi * 0x1p-66, y)) {
                sh = ch = scale(y, e.m - 1);
                open = 0;
            }
        } else {
            const HyperbolicParts p = hyperbolic_from_exp(e.hi, e.lo, e.m);
            // e^|x| and e^-|x| are each within 2^-67 of themselves (the reciprocal adds
            // 2^-104), so their half sum and half difference are within 2^-67 e^|x|.
            const double err = p.err * 0x1p-66;
            if ((open & 1) && settle(p.sinh.hi, p.sinh.lo, err, sh)) open &= ~1;
            if ((open & 2) && settle(p.cosh.hi, p.cosh.lo, err, ch)) open &= ~2;
        }
    }
    if (open != 0) sinhcosh_fallback(ax, open, sh, ch);
    if (want & 1) sinh_x = negative ? -sh : sh;
    if (want & 2) cosh_x = ch;
}

}  // namespace

double exp(double x) {
    if (x != x) return x + x;
    if (x > 709.79) return kInfinity;
    if (x < -745.2) return 0.0;
    if (magnitude(x) < 0x1p-54) return 1.0;
    return exp_settled(exp_fast(x), x, 0.0, x, false);
}

double exp10(double x) {
    if (x != x) return x + x;
    if (x > 308.26) return kInfinity;
    if (x < -323.7) return 0.0;
    if (magnitude(x) < 0x1p-57) return 1.0;
    // x ln 10 to about 2^-150 of its size.
    constexpr double kLn10Part1 = 0x1.26bb1bbb55516p+1;
    constexpr double kLn10Part2 = -0x1.f48ad494ea3e9p-53;
    constexpr double kLn10Part3 = -0x1.9ebae3ae0260cp-107;
    const DoubleDouble a = two_prod(x, kLn10Part1);
    const DoubleDouble b = two_prod(x, kLn10Part2);
    const DoubleDouble y = fast_two_sum(a.hi, a.lo + (b.hi + (b.lo + x * kLn10Part3)));
    return exp10_of_sum(y.hi, y.lo, x);
}

void sincos(double x, double& sin_x, double& cos_x) {
    if (!(magnitude(x) < kInfinity)) {
        sin_x = cos_x = x - x;
        return;
    }
    if (magnitude(x) < 0x1p-27) {
        sin_x = x;
        cos_x = 1.0;
        return;
    }
    sincos_finite(x, 3, sin_x, cos_x);
}

double sin(double x) {
    if (!(magnitude(x) < kInfinity)) return x - x;
    if (magnitude(x) < 0x1p-26) return x;
    double s = 0.0, c = 0.0;
    sincos_finite(x, 1, s, c);
    return s;
}

double cos(double x) {
    if (!(magnitude(x) < kInfinity)) return x - x;
    if (magnitude(x) < 0x1p-27) return 1.0;
    double s = 0.0, c = 0.0;
    sincos_finite(x, 2, s, c);
    return c;
}

void sinhcosh(double x, double& sinh_x, double& cosh_x) {
    if (x != x) {
        sinh_x = cosh_x = x + x;
        return;
    }
    if (magnitude(x) > 711.0) {
        sinh_x = x < 0.0 ? -kInfinity : kInfinity;
        cosh_x = kInfinity;
        return;
    }
    if (magnitude(x) < 0x1p-27) {
        sinh_x = x;
        cosh_x = 1.0;
        return;
    }
    if (magnitude(x) < 0x1p-26) {
        sinh_x = x;
        sinhcosh_finite(x, 2, sinh_x, cosh_x);
        return;
    }
    sinhcosh_finite(x, 3, sinh_x, cosh_x);
}

double sinh(double x) {
    double s = 0.0, c = 0.0;
    if (x != x) return x + x;
    if (magnitude(x) > 711.0) return x < 0.0 ? -kInfinity : kInfinity;
    if (magnitude(x) < 0x1p-26) return x;
    sinhcosh_finite(x, 1, s, c);
    return s;
}

double cosh(double x) {
    double s = 0.0, c = 0.0;
    if (x != x) return x + x;
    if (magnitude(x) > 711.0) return kInfinity;
    if (magnitude(x) < 0x1p-27) return 1.0;
    sinhcosh_finite(x, 2, s, c);
    return c;
}

// ---- many arguments at once ----
//
// The fast paths above over four arguments at a time, in vector registers: element-wise
// double operations round exactly as the scalar ones do, so each lane performs the same
// operations in the same order and has the same bits. Where the scalar code branches
// (the series near zero or the table, within pi/4 or reduced) every lane computes both
// ways and keeps its own; the integers (table indices, quadrants, exponents) come from
// the bits of the rounded sums that the scalar code turns into doubles. A lane outside a
// fast path's range, or whose rounding test leaves it open, is finished afterwards by the
// one-argument function (or its accurate path).
//
// The same source is compiled twice: for the baseline instruction set, where a vector of
// four is two 128-bit halves, and for AVX2, where it is one 256-bit register (AVX2 for
// the 64-bit integer lanes: indices, quadrants, exponents); the code asks the processor
// which one to run. AVX2 alone, never FMA: only element-wise operations are used, which
// give the same bits at any width.
#if defined(__GNUC__)

namespace {

typedef double D4 __attribute__((vector_size(32)));
typedef int64_t I4 __attribute__((vector_size(32)));
typedef uint64_t U4 __attribute__((vector_size(32)));

constexpr int kLanes = 4;
constexpr double kIntegerShifter = 0x1.8p52;
constexpr uint64_t kIntegerShifterBits = 0x4338000000000000u;

// The one-line lane operations are expression macros, formed in place in the code that
// uses them, so that no vector is passed or returned (see the top of the file).
#define NYM_BROADCAST4(v) (D4{(v), (v), (v), (v)})
#define NYM_MAGNITUDE4(x) (reinterpret_cast<D4>(reinterpret_cast<U4>(x) & ~(uint64_t{1} << 63)))
// mask ? a : b, mask lanes all ones or all zeros.
#define NYM_BLEND4(mask, a, b)                                                                     \
    (reinterpret_cast<D4>((reinterpret_cast<I4>(a) & (mask)) | (reinterpret_cast<I4>(b) & ~(mask))))
#define NYM_BLEND4I(mask, a, b) (((a) & (mask)) | ((b) & ~(mask)))
#define NYM_NEGATE_WHERE4(mask, a)                                                                 \
    (reinterpret_cast<D4>(reinterpret_cast<I4>(a) ^ ((mask)&int64_t(uint64_t{1} << 63))))

NYM_MATH_INLINE void load4(const double* p, D4& v) { __builtin_memcpy(&v, p, sizeof v); }
NYM_MATH_INLINE void store4(double* p, const D4& v) { __builtin_memcpy(p, &v, sizeof v); }

// One bit per lane of a mask, lane 0 lowest: the common case, every lane done, is then
// one test instead of four lane extractions.
NYM_MATH_INLINE unsigned lane_bits(const I4& mask) {
#if defined(__x86_64__) || defined(__i386__)
    typedef double Half __attribute__((vector_size(16)));
    const D4 m = reinterpret_cast<D4>(mask);
    const Half lo = __builtin_shufflevector(m, m, 0, 1);
    const Half hi = __builtin_shufflevector(m, m, 2, 3);
    return static_cast<unsigned>(__builtin_ia32_movmskpd(lo) | (__builtin_ia32_movmskpd(hi) << 2));
#else
    return (mask[0] != 0 ? 1u : 0u) | (mask[1] != 0 ? 2u : 0u) | (mask[2] != 0 ? 4u : 0u) |
           (mask[3] != 0 ? 8u : 0u);
#endif
}
constexpr unsigned kAllLanes = 15u;

// nearest_integer's sum x + 2^52 * 1.5, whose low bits are the integer in two's complement.
#define NYM_SHIFTED4(x) ((x) + kIntegerShifter)
#define NYM_UNSHIFT4(shifted) ((shifted)-kIntegerShifter)
#define NYM_INTEGER_BITS4(shifted) (reinterpret_cast<U4>(shifted) - kIntegerShifterBits)

using DoubleDouble4 = UnevaluatedSum<D4>;

// settle over four lanes: the lanes whose rounding is settled are all ones in settled.
NYM_MATH_INLINE void settle4(const D4& hi, const D4& lo, const D4& err, D4& out, I4& settled) {
    out = hi + lo;
    settled = (hi + (lo + err) == out) & (hi + (lo - err) == out);
}

// 2^m from the bits of the exponent: m = k >> 7 formed as ((k + 2^20) >> 7) - 2^13, a
// shift of a non-negative number (|k| < 2^20), which the vector units have for 64 bits.
#define NYM_POW2_OF_K4(k)                                                                          \
    (reinterpret_cast<D4>(((((k) + (uint64_t{1} << 20)) >> 7) + uint64_t(1023 - (1 << 13))) << 52))

struct ScaledValue4 {
    D4 hi, lo;
    D4 kd;
    U4 k;  // e^x = (hi + lo) 2^(k >> 7), k the integer kd
};

// exp_fast over four lanes, |x| < 746 in every lane.
NYM_MATH_INLINE void exp_fast4(const D4& x, ScaledValue4& out) {
    const D4 shifted = NYM_SHIFTED4(x * k128ByLn2);
    const D4 kd = NYM_UNSHIFT4(shifted);
    const U4 k = NYM_INTEGER_BITS4(shifted);
    const D4 r1 = x - kd * kLn2By128Part1;
    const DoubleDouble4 r2 = two_sum(r1, -(kd * kLn2By128Part2));
    const D4 rl = r2.lo - kd * kLn2By128Part3;
    const D4 rh = r2.hi;

    // exp_from_reduced
    const D4 rsq = rh * rh;
    const D4 c23 = 0.5 + rh * 0x1.5555555555555p-3;
    const D4 c45 = 0x1.5555555555555p-5 + rh * 0x1.1111111111111p-7;
    const D4 c67 = 0x1.6c16c16c16c17p-10 + rh * 0x1.a01a01a01a01ap-13;
    const D4 poly = rsq * (c23 + rsq * (c45 + rsq * c67));
    const D4 expm1_tail = rl + (rh * rl + poly);

    const U4 index = k & 127u;
    const ShortPair& t0 = kExp2Short[static_cast<size_t>(index[0])];
    const ShortPair& t1 = kExp2Short[static_cast<size_t>(index[1])];
    const ShortPair& t2 = kExp2Short[static_cast<size_t>(index[2])];
    const ShortPair& t3 = kExp2Short[static_cast<size_t>(index[3])];
    const D4 th = {t0.hi, t1.hi, t2.hi, t3.hi};
    const D4 tl = {t0.lo, t1.lo, t2.lo, t3.lo};
    const DoubleDouble4 rc = cut(rh);
    const DoubleDouble4 s = fast_two_sum(th, th * rc.hi);
    const D4 lo = s.lo + (th * rc.lo + (tl + (tl * rh + (th + tl) * expm1_tail)));
    out = {s.hi, lo, kd, k};
}

NYM_MATH_INLINE void exp_block(const double* xp, double* out) {
    D4 x;
    load4(xp, x);
    const I4 fast = (x >= -745.2) & (x <= 709.79) & (NYM_MAGNITUDE4(x) >= 0x1p-54);
    // Lanes left to the one-argument function get a harmless argument here.
    ScaledValue4 f;
    exp_fast4(NYM_BLEND4(fast, x, NYM_BROADCAST4(1.0)), f);
    D4 y;
    I4 settled;
    settle4(f.hi, f.lo, f.hi * 0x1p-66, y, settled);
    // scale() is one product for 2^m within [2^-1000, 2^1000]: k in [-128000, 128127].
    const I4 tiny = NYM_MAGNITUDE4(x) < 0x1p-54;  // e^x is 1
    const I4 done = tiny | (fast & settled & (f.kd >= -128000.0) & (f.kd <= 128127.0));
    store4(out, NYM_BLEND4(tiny, NYM_BROADCAST4(1.0), y * NYM_POW2_OF_K4(f.k)));
    const unsigned done_bits = lane_bits(done);
    if (done_bits == kAllLanes) return;
    for (int l = 0; l < kLanes; ++l)
        if ((done_bits & (1u << l)) == 0) out[l] = exp(xp[l]);
}

// select and settle over four lanes: sin (which = 0) or cos (which = 1) from the quadrant.
NYM_MATH_INLINE void select_and_settle4(const U4& n, uint64_t which, const D4& sin_hi,
                                        const D4& sin_lo, const D4& cos_hi, const D4& cos_lo,
                                        D4& out, I4& settled) {
    const U4 q = (n + which) & 3u;
    const I4 use_cos = reinterpret_cast<I4>((q & 1u) != 0u);
    const I4 negate = reinterpret_cast<I4>((q & 2u) != 0u);
    const D4 vh = NYM_NEGATE_WHERE4(negate, NYM_BLEND4(use_cos, cos_hi, sin_hi));
    const D4 vl = NYM_NEGATE_WHERE4(negate, NYM_BLEND4(use_cos, cos_lo, sin_lo));
    const D4 err = NYM_MAGNITUDE4(vh) * 0x1p-63 + 0x1p-98;
    settle4(vh, vl, err, out, settled);
}

NYM_MATH_INLINE void sincos_block(const double* xp, double* sin_x, double* cos_x) {
    D4 x;
    load4(xp, x);
    // Below 2^-27 sin x is x and cos x is 1.
    const I4 tiny = NYM_MAGNITUDE4(x) < 0x1p-27;
    const I4 in_range = (NYM_MAGNITUDE4(x) >= 0x1p-27) & (NYM_MAGNITUDE4(x) < 0x1p20);
    const D4 xs = NYM_BLEND4(in_range, x, NYM_BROADCAST4(1.0));
    const D4 ax = NYM_MAGNITUDE4(xs);

    // Within pi/4 of zero the argument itself; reduce_fast, when a lane needs it.
    const I4 small = ax <= kPiBy4;
    D4 nd = NYM_BROADCAST4(0.0), rh = xs, rl = NYM_BROADCAST4(0.0);
    U4 n = {0, 0, 0, 0};
    if (lane_bits(small) != kAllLanes) {
        const D4 n_shifted = NYM_SHIFTED4(xs * kTwoByPi);
        const D4 nd_full = NYM_UNSHIFT4(n_shifted);
        const D4 r1 = xs - nd_full * kPiBy2Part1;
        const DoubleDouble4 r2 = two_sum(r1, -(nd_full * kPiBy2Part2));
        const D4 tail = r2.lo - nd_full * kPiBy2Part3;
        const DoubleDouble4 red = two_sum(r2.hi, tail);
        nd = NYM_BLEND4(small, nd, nd_full);
        n = NYM_INTEGER_BITS4(n_shifted) & reinterpret_cast<U4>(~small);
        rh = NYM_BLEND4(small, rh, red.hi);
        rl = NYM_BLEND4(small, rl, red.lo);
    }
    // Near a multiple of pi/2 the reduction's absolute error would dominate.
    const I4 fast = in_range & ~((nd != 0.0) & (NYM_MAGNITUDE4(rh) < 0x1p-30));

    // sincos_fast, both of its ways.
    const I4 negative = rh < 0.0;
    const D4 ah = NYM_MAGNITUDE4(rh);
    const D4 al = NYM_NEGATE_WHERE4(negative, rl);
    const D4 j_shifted = NYM_SHIFTED4(ah * 64.0);
    const D4 jd = NYM_UNSHIFT4(j_shifted);
    const U4 j = NYM_INTEGER_BITS4(j_shifted);

    // |r| <= 1/128: the series alone.
    const D4 z = ah * ah;
    const D4 series_sin_tail = (ah * z) * (-0x1.5555555555555p-3 +
                                           z * (0x1.1111111111111p-7 + z * -0x1.a01a01a01a01ap-13));
    const D4 series_cos_tail =
        z * (-0.5 +
             z * (0x1.5555555555555p-5 + z * (-0x1.6c16c16c16c17p-10 + z * 0x1.a01a01a01a01ap-16)));
    const D4 series_sin_lo = al + series_sin_tail;
    const D4 series_cos_lo = series_cos_tail - ah * al;

    // The series' lanes keep these; the table's, computed when a lane needs them, replace
    // them in their own lanes.
    const I4 series = jd == 0.0;
    D4 sin_hi = ah, sin_lo = series_sin_lo, cos_hi = NYM_BROADCAST4(1.0), cos_lo = series_cos_lo;
    if (lane_bits(series) != kAllLanes) {
        // From the table. The index is at most 51 in every lane that keeps this way; the
        // others are held to the table too.
        auto entry = [](uint64_t index) -> const SinCosShortEntry& {
            return kSinCosShort[static_cast<size_t>(index < 51 ? index : 51)];
        };
        const SinCosShortEntry& e0 = entry(j[0]);
        const SinCosShortEntry& e1 = entry(j[1]);
        const SinCosShortEntry& e2 = entry(j[2]);
        const SinCosShortEntry& e3 = entry(j[3]);
        const D4 sh = {e0.sin.hi, e1.sin.hi, e2.sin.hi, e3.sin.hi};
        const D4 sl = {e0.sin.lo, e1.sin.lo, e2.sin.lo, e3.sin.lo};
        const D4 ch = {e0.cos.hi, e1.cos.hi, e2.cos.hi, e3.cos.hi};
        const D4 cl = {e0.cos.lo, e1.cos.lo, e2.cos.lo, e3.cos.lo};
        const D4 d = ah - jd * 0x1p-6;
        const DoubleDouble4 dc = cut(d);
        const D4 delta2 = d * d + (2.0 * d) * al;
        const D4 delta = d + al;
        const D4 cm1 =
            delta2 * (-0.5 + delta2 * (0x1.5555555555555p-5 + delta2 * -0x1.6c16c16c16c17p-10));
        const D4 sm =
            (delta * delta2) * (-0x1.5555555555555p-3 +
                                delta2 * (0x1.1111111111111p-7 + delta2 * -0x1.a01a01a01a01ap-13));
        const D4 sin_a = sh + sl;
        const D4 cos_a = ch + cl;
        const DoubleDouble4 ss = fast_two_sum(sh, ch * dc.hi);
        const D4 sin_rest =
            ss.lo + (ch * dc.lo + (sl + (cos_a * al + (cl * d + (sin_a * cm1 + cos_a * sm)))));
        const DoubleDouble4 cs = fast_two_sum(ch, -(sh * dc.hi));
        const D4 cos_rest =
            cs.lo + ((-(sh * dc.lo)) +
                     (cl + ((-(sin_a * al)) + ((-(sl * d)) + (cos_a * cm1 - sin_a * sm)))));
        sin_hi = NYM_BLEND4(series, sin_hi, ss.hi);
        sin_lo = NYM_BLEND4(series, sin_lo, sin_rest);
        cos_hi = NYM_BLEND4(series, cos_hi, cs.hi);
        cos_lo = NYM_BLEND4(series, cos_lo, cos_rest);
    }
    sin_hi = NYM_NEGATE_WHERE4(negative, sin_hi);
    sin_lo = NYM_NEGATE_WHERE4(negative, sin_lo);

    // The quadrant (select), lane by lane through masks.
    D4 sin_result, cos_result;
    I4 sin_settled, cos_settled;
    select_and_settle4(n, 0, sin_hi, sin_lo, cos_hi, cos_lo, sin_result, sin_settled);
    select_and_settle4(n, 1, sin_hi, sin_lo, cos_hi, cos_lo, cos_result, cos_settled);
    store4(sin_x, NYM_BLEND4(tiny, x, sin_result));
    store4(cos_x, NYM_BLEND4(tiny, NYM_BROADCAST4(1.0), cos_result));
    const unsigned done_bits = lane_bits(tiny | (fast & sin_settled & cos_settled));
    if (done_bits == kAllLanes) return;
    const unsigned fast_bits = lane_bits(fast);
    const unsigned sin_bits = lane_bits(sin_settled), cos_bits = lane_bits(cos_settled);
    for (int l = 0; l < kLanes; ++l) {
        const unsigned lane = 1u << l;
        if ((done_bits & lane) != 0) continue;
        if ((fast_bits & lane) == 0) {
            sincos(xp[l], sin_x[l], cos_x[l]);
        } else {
            const int open = ((sin_bits & lane) != 0 ? 0 : 1) | ((cos_bits & lane) != 0 ? 0 : 2);
            sincos_fallback(xp[l], open, sin_x[l], cos_x[l]);
        }
    }
}

NYM_MATH_INLINE void sinhcosh_block(const double* xp, double* sinh_x, double* cosh_x) {
    D4 x;
    load4(xp, x);
    const D4 ax_in = NYM_MAGNITUDE4(x);
    // Below 2^-26 sinh x is x, and cosh x is 1 below 2^-27 and the series' above.
    const I4 below_series = ax_in < 0x1p-27;
    const I4 tiny = ax_in < 0x1p-26;
    const I4 computed = (ax_in >= 0x1p-27) & (ax_in <= 40.0);
    const I4 fast = computed | below_series;
    const D4 ax = NYM_BLEND4(computed, ax_in, NYM_BROADCAST4(1.0));

    // Below 2^-5 the series.
    const D4 z = ax * ax;
    const D4 t = (ax * z) * (0x1.5555555555555p-3 +
                             z * (0x1.1111111111111p-7 +
                                  z * (0x1.a01a01a01a01ap-13 +
                                       z * (0x1.71de3a556c734p-19 + z * 0x1.ae64567f544e4p-26))));
    const D4 u = z * (0.5 + z * (0x1.5555555555555p-5 +
                                 z * (0x1.6c16c16c16c17p-10 +
                                      z * (0x1.a01a01a01a01ap-16 + z * 0x1.27e4fb7789f5cp-22))));
    D4 series_sh, series_ch;
    I4 series_sinh_settled;
    settle4(ax, t, ax * 0x1p-62, series_sh, series_sinh_settled);
    I4 series_cosh_settled;
    settle4(NYM_BROADCAST4(1.0), u, NYM_BROADCAST4(0x1p-61), series_ch, series_cosh_settled);

    // From e^|x| (hyperbolic_from_exp) in the lanes at or above 2^-5, when there are any.
    const I4 series = ax < 0x1p-5;
    D4 sh = series_sh, ch = series_ch;
    I4 sinh_settled = series_sinh_settled, cosh_settled = series_cosh_settled;
    if (lane_bits(series) != kAllLanes) {
        ScaledValue4 e0;
        exp_fast4(ax, e0);
        const DoubleDouble4 e = fast_two_sum(e0.hi, e0.lo);
        const D4 scale_m = NYM_POW2_OF_K4(e0.k);
        const D4 eh = e.hi * scale_m;
        const D4 el = e.lo * scale_m;
        const D4 q = 1.0 / eh;
        const DoubleDouble4 pq = two_prod(eh, q);
        const D4 rem = ((1.0 - pq.hi) - pq.lo) - el * q;
        const D4 ql = rem * q;
        const DoubleDouble4 dm = two_sum(eh, -q);
        const DoubleDouble4 dp = two_sum(eh, q);
        const D4 sinh_hi = dm.hi * 0.5, sinh_lo = (dm.lo + (el - ql)) * 0.5;
        const D4 cosh_hi = dp.hi * 0.5, cosh_lo = (dp.lo + (el + ql)) * 0.5;
        const D4 err = eh * 0x1p-66;
        D4 exp_sh, exp_ch;
        I4 exp_sinh_settled;
        settle4(sinh_hi, sinh_lo, err, exp_sh, exp_sinh_settled);
        I4 exp_cosh_settled;
        settle4(cosh_hi, cosh_lo, err, exp_ch, exp_cosh_settled);
        sh = NYM_BLEND4(series, sh, exp_sh);
        ch = NYM_BLEND4(series, ch, exp_ch);
        sinh_settled = NYM_BLEND4I(series, sinh_settled, exp_sinh_settled);
        cosh_settled = NYM_BLEND4I(series, cosh_settled, exp_cosh_settled);
    }
    ch = NYM_BLEND4(below_series, NYM_BROADCAST4(1.0), ch);
    sinh_settled = tiny | sinh_settled;
    cosh_settled = below_series | cosh_settled;
    store4(sinh_x, NYM_BLEND4(tiny, x, NYM_NEGATE_WHERE4(x < 0.0, sh)));
    store4(cosh_x, ch);
    const unsigned done_bits = lane_bits(fast & sinh_settled & cosh_settled);
    if (done_bits == kAllLanes) return;
    const unsigned fast_bits = lane_bits(fast);
    const unsigned sinh_bits = lane_bits(sinh_settled), cosh_bits = lane_bits(cosh_settled);
    for (int l = 0; l < kLanes; ++l) {
        const unsigned lane = 1u << l;
        if ((done_bits & lane) != 0) continue;
        if ((fast_bits & lane) == 0) {
            sinhcosh(xp[l], sinh_x[l], cosh_x[l]);
            continue;
        }
        double s = sh[l], c = ch[l];
        const int open = ((sinh_bits & lane) != 0 ? 0 : 1) | ((cosh_bits & lane) != 0 ? 0 : 2);
        sinhcosh_fallback(ax[l], open, s, c);
        if ((open & 1) != 0) sinh_x[l] = xp[l] < 0.0 ? -s : s;
        if ((open & 2) != 0) cosh_x[l] = c;
    }
}

enum class Kind { Exp, SinCos, SinhCosh };

// The block of four at index i. The offset is applied here, after the choice, because e^x
// has no second output (b is null, and null plus an offset is undefined).
template <Kind kind> NYM_MATH_INLINE void run_block(const double* x, double* a, double* b, int i) {
    if constexpr (kind == Kind::Exp)
        exp_block(x + i, a + i);
    else if constexpr (kind == Kind::SinCos)
        sincos_block(x + i, a + i, b + i);
    else
        sinhcosh_block(x + i, a + i, b + i);
}

// Blocks of four; a last, shorter block is padded with a harmless argument.
template <Kind kind> NYM_MATH_INLINE void for_blocks(const double* x, double* a, double* b, int n) {
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) run_block<kind>(x, a, b, i);
    if (i == n) return;
    double xb[kLanes] = {1.0, 1.0, 1.0, 1.0}, ab[kLanes], bb[kLanes];
    for (int l = 0; i + l < n; ++l) xb[l] = x[i + l];
    run_block<kind>(xb, ab, bb, 0);
    for (int l = 0; i + l < n; ++l) {
        a[i + l] = ab[l];
        if constexpr (kind != Kind::Exp) b[i + l] = bb[l];
    }
}

void exp_baseline(const double* x, double* out, int n) {
    for_blocks<Kind::Exp>(x, out, nullptr, n);
}
void sincos_baseline(const double* x, double* s, double* c, int n) {
    for_blocks<Kind::SinCos>(x, s, c, n);
}
void sinhcosh_baseline(const double* x, double* s, double* c, int n) {
    for_blocks<Kind::SinhCosh>(x, s, c, n);
}

#if defined(__x86_64__) || defined(__i386__)
#define NYM_MATH_HAVE_AVX2 1
__attribute__((target("avx2"))) void exp_avx2(const double* x, double* out, int n) {
    for_blocks<Kind::Exp>(x, out, nullptr, n);
}
__attribute__((target("avx2"))) void sincos_avx2(const double* x, double* s, double* c, int n) {
    for_blocks<Kind::SinCos>(x, s, c, n);
}
__attribute__((target("avx2"))) void sinhcosh_avx2(const double* x, double* s, double* c, int n) {
    for_blocks<Kind::SinhCosh>(x, s, c, n);
}
#endif

#if defined(NYM_MATH_HAVE_AVX2)
// Asked on every call: after the first, a load and a test, and unlike a static worked out
// at load time the answer cannot depend on the order of initialisers.
bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
bool cpu_has_avx2() { return false; }
#endif

}  // namespace

bool available(VectorUnit unit) { return unit == VectorUnit::Baseline || cpu_has_avx2(); }

void exp_n(VectorUnit unit, const double* x, double* out, int n) {
#if defined(NYM_MATH_HAVE_AVX2)
    if (unit == VectorUnit::Avx2) return exp_avx2(x, out, n);
#endif
    (void)unit;
    exp_baseline(x, out, n);
}
void sincos_n(VectorUnit unit, const double* x, double* sin_x, double* cos_x, int n) {
#if defined(NYM_MATH_HAVE_AVX2)
    if (unit == VectorUnit::Avx2) return sincos_avx2(x, sin_x, cos_x, n);
#endif
    (void)unit;
    sincos_baseline(x, sin_x, cos_x, n);
}
void sinhcosh_n(VectorUnit unit, const double* x, double* sinh_x, double* cosh_x, int n) {
#if defined(NYM_MATH_HAVE_AVX2)
    if (unit == VectorUnit::Avx2) return sinhcosh_avx2(x, sinh_x, cosh_x, n);
#endif
    (void)unit;
    sinhcosh_baseline(x, sinh_x, cosh_x, n);
}
#else
bool available(VectorUnit unit) { return unit == VectorUnit::Baseline; }
void exp_n(VectorUnit, const double* x, double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = exp(x[i]);
}
void sincos_n(VectorUnit, const double* x, double* sin_x, double* cos_x, int n) {
    for (int i = 0; i < n; ++i) sincos(x[i], sin_x[i], cos_x[i]);
}
void sinhcosh_n(VectorUnit, const double* x, double* sinh_x, double* cosh_x, int n) {
    for (int i = 0; i < n; ++i) sinhcosh(x[i], sinh_x[i], cosh_x[i]);
}
#endif  // __GNUC__

namespace {
bool baseline_only_ = false;
}  // namespace

void use_baseline_only(bool baseline_only) { baseline_only_ = baseline_only; }

VectorUnit widest_vector_unit() {
    return !baseline_only_ && available(VectorUnit::Avx2) ? VectorUnit::Avx2 : VectorUnit::Baseline;
}
void exp_n(const double* x, double* out, int n) { exp_n(widest_vector_unit(), x, out, n); }
void sincos_n(const double* x, double* sin_x, double* cos_x, int n) {
    sincos_n(widest_vector_unit(), x, sin_x, cos_x, n);
}
void sinhcosh_n(const double* x, double* sinh_x, double* cosh_x, int n) {
    sinhcosh_n(widest_vector_unit(), x, sinh_x, cosh_x, n);
}

#if defined(__SSE2__) || defined(__x86_64__)
// The SSE control word's rounding field, bits 13 and 14; 0 is to nearest.
constexpr unsigned int kRoundingField = 0x6000u;

NearestRounding::NearestRounding() : saved_(_mm_getcsr()) {
    if ((saved_ & kRoundingField) != 0) _mm_setcsr(saved_ & ~kRoundingField);
}
NearestRounding::~NearestRounding() {
    if ((saved_ & kRoundingField) != 0) _mm_setcsr(saved_);
}
#else
NearestRounding::NearestRounding() : saved_(static_cast<unsigned int>(std::fegetround())) {
    if (static_cast<int>(saved_) != FE_TONEAREST) std::fesetround(FE_TONEAREST);
}
NearestRounding::~NearestRounding() {
    if (static_cast<int>(saved_) != FE_TONEAREST) std::fesetround(static_cast<int>(saved_));
}
#endif

}  // namespace nym_math
