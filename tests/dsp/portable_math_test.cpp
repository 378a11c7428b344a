// The portable elementary functions against MPFR: the nearest double for every argument
// (the designs' ranges, the published lists of hardest cases, subnormal results, random
// arguments of every magnitude), through every entry point and vector unit, and the same
// bits with flush-to-zero and denormals-are-zero on as off.
#include "dsp/portable_math.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#define NYM_HAVE_MXCSR 1
#endif

namespace {

constexpr int kSamples = NYM_MATH_SAMPLES;
// Every entry of the lists of hardest cases, or every n-th in the slower builds.
constexpr int kWorstCaseStride = NYM_WORST_CASE_STRIDE;

using Function = double (*)(double);
using MpfrFunction = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

int mpfr_exp10_wrapper(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_exp10(r, x, rnd); }

struct Named {
    const char* name;
    Function f;
    MpfrFunction reference;
};

const Named kExp{"exp", nym_math::exp, mpfr_exp};
const Named kExp10{"exp10", nym_math::exp10, mpfr_exp10_wrapper};
const Named kSin{"sin", nym_math::sin, mpfr_sin};
const Named kCos{"cos", nym_math::cos, mpfr_cos};
const Named kSinh{"sinh", nym_math::sinh, mpfr_sinh};
const Named kCosh{"cosh", nym_math::cosh, mpfr_cosh};

// MPFR with the double exponent range, so that its rounding is the double rounding,
// subnormal results included.
class Mpfr {
public:
    Mpfr() {
        mpfr_init2(in_, 53);
        mpfr_init2(out_, 53);
        mpfr_init2(wide_, 256);
        mpfr_init2(diff_, 256);
    }
    ~Mpfr() {
        mpfr_clear(in_);
        mpfr_clear(out_);
        mpfr_clear(wide_);
        mpfr_clear(diff_);
    }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;

    double nearest(MpfrFunction f, double x) {
        const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
        mpfr_set_d(in_, x, MPFR_RNDN);
        const int t = f(out_, in_, MPFR_RNDN);
        mpfr_subnormalize(out_, t, MPFR_RNDN);
        const double y = mpfr_get_d(out_, MPFR_RNDN);
        mpfr_set_emin(emin);
        mpfr_set_emax(emax);
        return y;
    }

    // |y - f(x)| in units of the last place of the double nearest to f(x).
    double ulps(MpfrFunction f, double x, double y) {
        const double near = nearest(f, x);
        if (std::isinf(near) || std::isinf(y)) return near == y ? 0.0 : 1e9;
        mpfr_set_d(in_, x, MPFR_RNDN);
        f(wide_, in_, MPFR_RNDN);
        mpfr_sub_d(diff_, wide_, y, MPFR_RNDN);
        const double a = std::fabs(near);
        const double ulp = a < std::numeric_limits<double>::min()
                               ? std::numeric_limits<double>::denorm_min()
                               : std::nextafter(a, 1e308) - a;
        return std::fabs(mpfr_get_d(diff_, MPFR_RNDN)) / ulp;
    }

private:
    mpfr_t in_, out_, wide_, diff_;
};

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// The same double, or both not-a-number (whose sign and payload mean nothing).
bool same_result(double a, double b) { return bits(a) == bits(b) || (a != a && b != b); }

// Uniform over [lo, hi], plus magnitudes spread evenly in exponent over [tiny, max(|lo|, |hi|)]
// with the signs the range allows, since a design also meets arguments close to zero.
std::vector<double> samples(double lo, double hi, double tiny, int n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uniform(lo, hi);
    const double big = std::fmax(std::fabs(lo), std::fabs(hi));
    std::uniform_real_distribution<double> exponent(std::log2(tiny), std::log2(big));
    std::vector<double> xs;
    xs.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n / 2; ++i) xs.push_back(uniform(rng));
    while (static_cast<int>(xs.size()) < n) {
        double x = std::exp2(exponent(rng));
        if (lo < 0.0 && (hi <= 0.0 || (rng() & 1u) != 0)) x = -x;
        if (x >= lo && x <= hi) xs.push_back(x);
    }
    return xs;
}

// ---- the design ranges: correctly rounded ----

// The arguments the designs pass, for frequencies of 20 Hz to 20 kHz, q 0.1 to 10,
// levels of -20 to +20 dB and rates of 22.05 to 192 kHz (t runs over [0, 1/rate]):
// a1 <= 10^0.5 / 0.1 = 31.7, so e^(-a1 w0 t / 2) takes arguments down to -90.2; the
// overdamped angle stays below a1 w0 t / 2, the underdamped one below
// sqrt(4 a0) w0 t / 2 <= 10.1; the kernel takes sin of (-10 to 11) pi and cos of
// (-1 to 1.1) pi; the crossfade cos of [0, pi); the level 10^(g/40) for g/40 in
// [-0.5, 0.5]. The ranges below cover these with a margin.
struct DesignRange {
    const Named* function;
    double lo, hi;
};

const DesignRange kDesignRanges[] = {
    {&kExp, -92.0, 0.0},  {&kExp10, -0.5, 0.5}, {&kSin, -36.0, 36.0},
    {&kCos, -36.0, 36.0}, {&kSinh, 0.0, 92.0},  {&kCosh, 0.0, 92.0},
};

class DesignRangeTest : public testing::TestWithParam<DesignRange> {};

TEST_P(DesignRangeTest, GivesTheNearestDouble) {
    const DesignRange& range = GetParam();
    Mpfr mpfr;
    int wrong = 0;
    for (double x : samples(range.lo, range.hi, 0x1p-60, kSamples, 17)) {
        const double want = mpfr.nearest(range.function->reference, x);
        const double got = range.function->f(x);
        if (bits(got) != bits(want) && ++wrong <= 5)
            ADD_FAILURE() << range.function->name << "(" << std::hexfloat << x << ") = " << got
                          << ", nearest " << want;
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Functions, DesignRangeTest, testing::ValuesIn(kDesignRanges),
                         [](const auto& p) { return std::string(p.param.function->name); });

// The arguments the kernel and the crossfade actually form, exactly as they form them.
TEST(DesignArguments, KernelAndCrossfadeValuesAreNearest) {
    constexpr double kPi = 3.141592653589793;
    const double rates[] = {22050.0, 32000.0,  44100.0,  48000.0, 88200.0,
                            96000.0, 176400.0, 192000.0, 50000.0};
    Mpfr mpfr;
    for (double rate : rates) {
        const double dt = 1.0 / rate;
        const double h = dt / 30;
        for (int i = -10; i <= 10; ++i) {
            for (int j = 0; j <= 30; ++j) {
                const double f = static_cast<double>(i) * dt + static_cast<double>(j) * h;
                const double x = f / dt;
                const double a = x * kPi;
                const double b = (f * kPi) / (10.0 * dt);
                EXPECT_EQ(bits(nym_math::sin(a)), bits(mpfr.nearest(mpfr_sin, a)))
                    << std::hexfloat << a;
                EXPECT_EQ(bits(nym_math::cos(b)), bits(mpfr.nearest(mpfr_cos, b)))
                    << std::hexfloat << b;
            }
        }
    }
    for (int len = 1; len <= 256; ++len) {
        for (int c = 0; c < len; ++c) {
            const double a = (static_cast<double>(c) * kPi) / len;
            EXPECT_EQ(bits(nym_math::cos(a)), bits(mpfr.nearest(mpfr_cos, a)))
                << std::hexfloat << a;
        }
    }
}

// Levels are float values: every level the VST2 mapping can produce from a float
// normalised value near each whole and half decibel, and a spread of others.
TEST(DesignArguments, LevelsOfFloatGainsAreNearest) {
    Mpfr mpfr;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> gain(-20.0f, 20.0f);
    std::vector<float> gains;
    for (int g = -40; g <= 40; ++g) {
        float v = static_cast<float>(g) * 0.5f;
        for (int k = 0; k < 64; ++k) v = std::nextafter(v, -30.0f);
        for (int k = 0; k < 129; ++k, v = std::nextafter(v, 30.0f)) gains.push_back(v);
    }
    for (int i = 0; i < kSamples / 4; ++i) gains.push_back(gain(rng));
    for (float g : gains) {
        const double x = static_cast<double>(g) / 40.0;
        EXPECT_EQ(bits(nym_math::exp10(x)), bits(mpfr.nearest(mpfr_exp10_wrapper, x)))
            << std::hexfloat << x;
    }
}

// Arguments whose exact results lie within 2^-50 of a unit in the last place from a
// midpoint between two doubles, where a short evaluation rounds the wrong way. Found by
// scanning with MPFR: the neighbourhoods where the first neglected term of the series
// near zero is half a unit (x^3/6 for sin and sinh, x^2/2 for cos and cosh), e^x for odd
// multiples of 2^-53 and 2^-54, and the closest of 400,000 random arguments from each
// design range. The distance to the midpoint is given in units of the last place.
struct HardCase {
    const Named* function;
    double x;
};

const HardCase kHardCases[] = {
    {&kSin, 0x1.7137449123ef6p-26},   // 2^-53.2
    {&kSin, 0x1.7137449123ef7p-26},   // 2^-52.7
    {&kSinh, 0x1.7137449123ef6p-26},  // 2^-53.6
    {&kSinh, 0x1.7137449123ef7p-26},  // 2^-52.5
    {&kCos, 0x1.3988e1409212fp-26},   // 2^-51.9
    {&kCos, 0x1.3988e1409212ep-26},   // 2^-51.5
    {&kCosh, 0x1p-26},                // 2^-56.6
    {&kCosh, 0x1.fffffffffffffp-27},  // 2^-53.1
    {&kCosh, 0x1.bb67ae8584caap-26},  // 2^-53.3
    {&kCosh, 0x1.bb67ae8584cabp-26},  // 2^-51.6
    {&kExp, 0x3p-53},                 // 1 + 1.5 ulp + 2^-103.8
    {&kExp, 0x5p-53},
    {&kExp, 0x1.0000000000001p-52},
    {&kExp, -0x3p-54},
    {&kExp, -0x1.b0e5289b85f12p+4},    // 2^-19.5, random
    {&kExp10, -0x1.54d33a15b67e8p-5},  // 2^-20.3, random
    {&kSin, 0x1.7f0bc7114e208p+3},     // 2^-20.9, random
    {&kCos, -0x1.225e1b99edbbp+1},     // 2^-23.3, random
    {&kSinh, 0x1.4f86dbf4a3b7ep+5},    // 2^-18.9, random
    {&kCosh, 0x1.024801e54a885p+3},    // 2^-20.2, random
};

TEST(HardCases, RoundToTheNearestDouble) {
    Mpfr mpfr;
    for (const HardCase& c : kHardCases) {
        for (double x : {c.x, -c.x}) {
            SCOPED_TRACE(testing::Message()
                         << c.function->name << "(" << std::hexfloat << x << ")");
            EXPECT_EQ(bits(c.function->f(x)), bits(mpfr.nearest(c.function->reference, x)));
        }
    }
}

// Near multiples of pi/2 the reduction cancels almost every bit of the argument.
TEST(HardCases, ArgumentsNearMultiplesOfHalfPi) {
    Mpfr mpfr;
    mpfr_t v;
    mpfr_init2(v, 300);
    for (long n = 1; n <= 4000; n += (n < 100 ? 1 : 37)) {
        mpfr_const_pi(v, MPFR_RNDN);
        mpfr_mul_si(v, v, n, MPFR_RNDN);
        mpfr_div_2ui(v, v, 1, MPFR_RNDN);
        const double x = mpfr_get_d(v, MPFR_RNDN);
        for (double a : {x, std::nextafter(x, 0.0), std::nextafter(x, 1e300), -x}) {
            SCOPED_TRACE(testing::Message() << std::hexfloat << a);
            EXPECT_EQ(bits(nym_math::sin(a)), bits(mpfr.nearest(mpfr_sin, a)));
            EXPECT_EQ(bits(nym_math::cos(a)), bits(mpfr.nearest(mpfr_cos, a)));
        }
    }
    mpfr_clear(v);
}

// ---- everywhere else: correctly rounded as well ----

struct WideRange {
    const Named* function;
    double lo, hi, tiny;
};

const WideRange kWideRanges[] = {
    {&kExp, -745.5, 710.0, 0x1p-80},  {&kExp10, -324.0, 308.5, 0x1p-80},
    {&kSinh, -711.0, 711.0, 0x1p-80}, {&kCosh, -711.0, 711.0, 0x1p-80},
    {&kSin, -1e6, 1e6, 0x1p-80},      {&kCos, -1e6, 1e6, 0x1p-80},
};

class WideRangeTest : public testing::TestWithParam<WideRange> {};

TEST_P(WideRangeTest, GivesTheNearestDouble) {
    const WideRange& range = GetParam();
    Mpfr mpfr;
    int wrong = 0;
    for (double x : samples(range.lo, range.hi, range.tiny, kSamples / 4, 23)) {
        const double want = mpfr.nearest(range.function->reference, x);
        if (bits(range.function->f(x)) != bits(want) && ++wrong <= 5)
            ADD_FAILURE() << range.function->name << "(" << std::hexfloat << x << "), nearest "
                          << want;
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Functions, WideRangeTest, testing::ValuesIn(kWideRanges),
                         [](const auto& p) { return std::string(p.param.function->name); });

// Every binade of finite doubles, for the reduction of huge arguments by the bits of 2/pi.
TEST(WideRanges, SinAndCosOfEveryMagnitudeAreNearest) {
    Mpfr mpfr;
    std::mt19937_64 rng(29);
    int wrong = 0;
    for (int i = 0; i < kSamples / 4; ++i) {
        const uint64_t b = rng() & 0xffefffffffffffffu;  // finite, either sign
        const double x = std::bit_cast<double>(b);
        if ((bits(nym_math::sin(x)) != bits(mpfr.nearest(mpfr_sin, x)) ||
             bits(nym_math::cos(x)) != bits(mpfr.nearest(mpfr_cos, x))) &&
            ++wrong <= 5)
            ADD_FAILURE() << std::hexfloat << x;
    }
    EXPECT_EQ(wrong, 0);
}

// ---- the hardest arguments, subnormal results and random ones, through every entry point ----

// Each entry point that gives one of the functions: the one-argument function, the form
// that gives two at once, and the array forms, which run once for each vector unit.
using Evaluate = void (*)(nym_math::VectorUnit unit, const std::vector<double>& x,
                          std::vector<double>& y);

struct EntryPoint {
    const char* name;
    const Named* function;
    bool per_vector_unit;
    Evaluate evaluate;
};

std::vector<double> scratch(size_t n) { return std::vector<double>(n); }

const EntryPoint kEntryPoints[] = {
    {"exp", &kExp, false,
     [](nym_math::VectorUnit, const std::vector<double>& x, std::vector<double>& y) {
         for (size_t i = 0; i < x.size(); ++i) y[i] = nym_math::exp(x[i]);
     }},
    {"exp_n", &kExp, true,
     [](nym_math::VectorUnit unit, const std::vector<double>& x, std::vector<double>& y) {
         nym_math::exp_n(unit, x.data(), y.data(), static_cast<int>(x.size()));
     }},
    {"exp10", &kExp10, false,
     [](nym_math::VectorUnit, const std::vector<double>& x, std::vector<double>& y) {
         for (size_t i = 0; i < x.size(); ++i) y[i] = nym_math::exp10(x[i]);
     }},
    {"sin", &kSin, false,
     [](nym_math::VectorUnit, const std::vector<double>& x, std::vector<double>& y) {
         for (size_t i = 0; i < x.size(); ++i) y[i] = nym_math::sin(x[i]);
     }},
    {"cos", &kCos, false,
     [](nym_math::VectorUnit, const std::vector<double>& x, std::vector<double>& y) {
         for (size_t i = 0; i < x.size(); ++i) y[i] = nym_math::cos(x[i]);
     }},
    {"sincos (sin)", &kSin, false,
     [](nym_math::VectorUnit, const std::vector<double>& x, std::vector<double>& y) {
         double c;
         for (size_t i = 0; i < x.size(); ++i) nym_math::sincos(x[i], y[i], c);
     }},
    {"sincos (cos)", &kCos, false,
     [](nym_math::VectorUnit, const std::vector<double>& x, std::vector<double>& y) {
         double s;
         for (size_t i = 0; i < x.size(); ++i) nym_math::sincos(x[i], s, y[i]);
     }},
    {"sincos_n (sin)", &kSin, true,
     [](nym_math::VectorUnit unit, const std::vector<double>& x, std::vector<double>& y) {
         std::vector<double> c = scratch(x.size());
         nym_math::sincos_n(unit, x.data(), y.data(), c.data(), static_cast<int>(x.size()));
     }},
    {"sincos_n (cos)", &kCos, true,
     [](nym_math::VectorUnit unit, const std::vector<double>& x, std::vector<double>& y) {
         std::vector<double> s = scratch(x.size());
         nym_math::sincos_n(unit, x.data(), s.data(), y.data(), static_cast<int>(x.size()));
     }},
    {"sinh", &kSinh, false,
     [](nym_math::VectorUnit, const std::vector<double>& x, std::vector<double>& y) {
         for (size_t i = 0; i < x.size(); ++i) y[i] = nym_math::sinh(x[i]);
     }},
    {"cosh", &kCosh, false,
     [](nym_math::VectorUnit, const std::vector<double>& x, std::vector<double>& y) {
         for (size_t i = 0; i < x.size(); ++i) y[i] = nym_math::cosh(x[i]);
     }},
    {"sinhcosh (sinh)", &kSinh, false,
     [](nym_math::VectorUnit, const std::vector<double>& x, std::vector<double>& y) {
         double c;
         for (size_t i = 0; i < x.size(); ++i) nym_math::sinhcosh(x[i], y[i], c);
     }},
    {"sinhcosh (cosh)", &kCosh, false,
     [](nym_math::VectorUnit, const std::vector<double>& x, std::vector<double>& y) {
         double s;
         for (size_t i = 0; i < x.size(); ++i) nym_math::sinhcosh(x[i], s, y[i]);
     }},
    {"sinhcosh_n (sinh)", &kSinh, true,
     [](nym_math::VectorUnit unit, const std::vector<double>& x, std::vector<double>& y) {
         std::vector<double> c = scratch(x.size());
         nym_math::sinhcosh_n(unit, x.data(), y.data(), c.data(), static_cast<int>(x.size()));
     }},
    {"sinhcosh_n (cosh)", &kCosh, true,
     [](nym_math::VectorUnit unit, const std::vector<double>& x, std::vector<double>& y) {
         std::vector<double> s = scratch(x.size());
         nym_math::sinhcosh_n(unit, x.data(), s.data(), y.data(), static_cast<int>(x.size()));
     }},
};

// The arguments of one of the published lists of hardest cases (one hexadecimal double a
// line, # for comments), every kWorstCaseStride-th, with their negatives when asked.
std::vector<double> worst_cases(const char* file, bool both_signs) {
    const std::string path = std::string(NYM_WORST_CASES_DIR) + "/" + file;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::vector<double> xs;
    std::string line;
    for (int i = 0; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (i++ % kWorstCaseStride != 0) continue;
        double x;
        if (line.find("snan") != std::string::npos) {  // which strtod does not read
            x = std::numeric_limits<double>::signaling_NaN();
            if (line[0] == '-') x = -x;
        } else {
            char* end = nullptr;
            x = std::strtod(line.c_str(), &end);
            EXPECT_NE(end, line.c_str()) << "not a number in " << file << ": " << line;
        }
        xs.push_back(x);
        if (both_signs) xs.push_back(-x);
    }
    EXPECT_GE(xs.size(), 10u) << path;
    return xs;
}

struct ArgumentSet {
    const char* name;
    const Named* function;
    std::vector<double> (*arguments)();
};

const ArgumentSet kArgumentSets[] = {
    {"sin_worst_cases", &kSin, [] { return worst_cases("sin.wc", true); }},
    {"cos_worst_cases", &kCos, [] { return worst_cases("cos.wc", true); }},
    {"exp10_worst_cases", &kExp10, [] { return worst_cases("exp10.wc", false); }},
    {"sinh_worst_cases", &kSinh, [] { return worst_cases("sinh.wc", true); }},
    {"cosh_worst_cases", &kCosh, [] { return worst_cases("cosh.wc", true); }},
    {"exp_worst_cases", &kExp, [] { return worst_cases("exp_neg_part.wc", false); }},
    // Results below 2^-1022 (and those just above, as far as rounding them to zero), which
    // must be rounded once on the grid of the subnormal numbers.
    {"exp_subnormal", &kExp, [] { return samples(-745.3, -708.3, 708.3, kSamples / 4, 41); }},
    {"exp10_subnormal", &kExp10, [] { return samples(-323.8, -307.6, 307.6, kSamples / 4, 43); }},
    // Whole powers of ten: exact up to 10^22, and 10^23 lies exactly halfway between two
    // doubles (5^23 has 54 bits), where only ties to even gives the nearest.
    {"exp10_whole", &kExp10,
     [] {
         std::vector<double> xs;
         for (int n = -330; n <= 310; ++n) xs.push_back(n);
         return xs;
     }},
    // Random arguments of every size the functions take, the array forms included.
    {"exp_random", &kExp, [] { return samples(-746.0, 710.0, 0x1p-60, kSamples / 4, 47); }},
    {"sin_random", &kSin, [] { return samples(-1e6, 1e6, 0x1p-60, kSamples / 4, 53); }},
    {"cos_random", &kCos, [] { return samples(-1e6, 1e6, 0x1p-60, kSamples / 4, 59); }},
    {"sinh_random", &kSinh, [] { return samples(-712.0, 712.0, 0x1p-60, kSamples / 4, 61); }},
    {"cosh_random", &kCosh, [] { return samples(-712.0, 712.0, 0x1p-60, kSamples / 4, 67); }},
};

void PrintTo(const ArgumentSet& set, std::ostream* os) { *os << set.name; }

class EntryPointTest : public testing::TestWithParam<ArgumentSet> {};

TEST_P(EntryPointTest, EveryEntryPointGivesTheNearestDouble) {
    const ArgumentSet& set = GetParam();
    const std::vector<double> xs = set.arguments();
    Mpfr mpfr;
    std::vector<double> want(xs.size());
    for (size_t i = 0; i < xs.size(); ++i) want[i] = mpfr.nearest(set.function->reference, xs[i]);
    int entry_points = 0;
    for (const EntryPoint& entry : kEntryPoints) {
        if (entry.function != set.function) continue;
        for (nym_math::VectorUnit unit :
             {nym_math::VectorUnit::Baseline, nym_math::VectorUnit::Avx2}) {
            if (!entry.per_vector_unit && unit != nym_math::VectorUnit::Baseline) continue;
            if (!nym_math::available(unit)) continue;
            ++entry_points;
            std::vector<double> got(xs.size());
            entry.evaluate(unit, xs, got);
            int wrong = 0;
            for (size_t i = 0; i < xs.size(); ++i)
                if (!same_result(got[i], want[i]) && ++wrong <= 5)
                    ADD_FAILURE() << entry.name
                                  << (entry.per_vector_unit
                                          ? (unit == nym_math::VectorUnit::Avx2 ? " [avx2]"
                                                                                : " [baseline]")
                                          : "")
                                  << " at " << std::hexfloat << xs[i] << " gives " << got[i]
                                  << ", nearest " << want[i];
            EXPECT_EQ(wrong, 0) << entry.name << " of " << xs.size();
        }
    }
    EXPECT_GT(entry_points, 0) << "no entry point gives " << set.function->name;
}

INSTANTIATE_TEST_SUITE_P(Arguments, EntryPointTest, testing::ValuesIn(kArgumentSets),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SpecialValues, FollowTheCLibrary) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (Function f : {nym_math::exp, nym_math::exp10, nym_math::sin, nym_math::cos, nym_math::sinh,
                       nym_math::cosh})
        EXPECT_TRUE(std::isnan(f(nan)));
    EXPECT_TRUE(std::isnan(nym_math::sin(inf)));
    EXPECT_TRUE(std::isnan(nym_math::cos(-inf)));
    EXPECT_EQ(nym_math::exp(inf), inf);
    EXPECT_EQ(nym_math::exp(-inf), 0.0);
    EXPECT_EQ(nym_math::exp(710.0), inf);
    EXPECT_EQ(nym_math::exp(-746.0), 0.0);
    EXPECT_EQ(nym_math::exp10(309.0), inf);
    EXPECT_EQ(nym_math::exp10(-inf), 0.0);
    EXPECT_EQ(nym_math::sinh(-inf), -inf);
    EXPECT_EQ(nym_math::sinh(711.0), inf);
    EXPECT_EQ(nym_math::cosh(-inf), inf);
    EXPECT_EQ(bits(nym_math::sin(-0.0)), bits(-0.0));
    EXPECT_EQ(bits(nym_math::sinh(-0.0)), bits(-0.0));
    EXPECT_EQ(nym_math::cos(0.0), 1.0);
    EXPECT_EQ(nym_math::cosh(0.0), 1.0);
    EXPECT_EQ(nym_math::exp(0.0), 1.0);
    for (int n = 0; n <= 22; ++n) EXPECT_EQ(nym_math::exp10(n), std::pow(10.0, n)) << n;  // exact
}

// ---- many arguments at once, and the floating-point environment ----

std::vector<double> design_arguments() {
    std::vector<double> xs = samples(-92.0, 92.0, 0x1p-60, kSamples / 2, 31);
    for (const HardCase& c : kHardCases) xs.push_back(c.x);
    return xs;
}

TEST(BothAtOnce, AreBitForBitTheSingleFunctions) {
    for (double x : design_arguments()) {
        double s, c, sh, ch;
        nym_math::sincos(x, s, c);
        nym_math::sinhcosh(x, sh, ch);
        ASSERT_EQ(bits(s), bits(nym_math::sin(x))) << std::hexfloat << x;
        ASSERT_EQ(bits(c), bits(nym_math::cos(x))) << std::hexfloat << x;
        ASSERT_EQ(bits(sh), bits(nym_math::sinh(x))) << std::hexfloat << x;
        ASSERT_EQ(bits(ch), bits(nym_math::cosh(x))) << std::hexfloat << x;
    }
}

// The functions over many arguments: every lane bit for bit the one-argument function,
// for both builds of the vector code (the baseline's and, where the processor has it,
// AVX2's), for lanes that take the same branch (neighbours) and lanes that do not (unrelated
// arguments), in full blocks and in a shorter last block, over the design ranges, the hard
// cases and the edges of the fast paths, with flush-to-zero and denormals-are-zero off
// and on.
struct BatchFunction {
    const char* name;
    void (*batch)(nym_math::VectorUnit unit, const double* x, double* a, double* b, int n);
    void (*single)(double x, double& a, double& b);
};

const BatchFunction kBatchFunctions[] = {
    {"exp",
     [](nym_math::VectorUnit unit, const double* x, double* a, double* b, int n) {
         nym_math::exp_n(unit, x, a, n);
         for (int i = 0; i < n; ++i) b[i] = 0.0;
     },
     [](double x, double& a, double& b) {
         a = nym_math::exp(x);
         b = 0.0;
     }},
    {"sincos", nym_math::sincos_n, nym_math::sincos},
    {"sinhcosh", nym_math::sinhcosh_n, nym_math::sinhcosh},
};

struct BatchCase {
    const BatchFunction* function;
    nym_math::VectorUnit unit;
    bool flush;
};

const char* unit_name(nym_math::VectorUnit unit) {
    return unit == nym_math::VectorUnit::Avx2 ? "avx2" : "baseline";
}

void PrintTo(const BatchCase& c, std::ostream* os) {
    *os << c.function->name << ", " << unit_name(c.unit) << (c.flush ? ", flushed" : ", plain");
}

std::vector<BatchCase> batch_cases() {
    std::vector<BatchCase> cases;
    for (const BatchFunction& f : kBatchFunctions)
        for (nym_math::VectorUnit unit :
             {nym_math::VectorUnit::Baseline, nym_math::VectorUnit::Avx2})
            for (bool flush : {false, true}) cases.push_back({&f, unit, flush});
    return cases;
}

std::vector<double> batch_arguments() {
    std::vector<double> xs = design_arguments();
    const double inf = std::numeric_limits<double>::infinity();
    for (double x : {0.0, 0x1p-1074, 0x1p-60, 0x1p-54, 0x1p-30, 0x1p-27, 0x1p-26, 0x1p-5,
                     1.0 / 128.0, 1.0 / 64.0, 0x1.921fb54442d18p-1, 0x1.921fb54442d18p+0,
                     0x1.921fb54442d18p+1, 40.0, 0x1p20,
                     // e^x where the scale by 2^m stops being one product, and beyond
                     -693.0, -694.0, 693.0, 694.0, 709.79, 711.0, 745.2, 800.0, 1e300, inf,
                     std::numeric_limits<double>::quiet_NaN()}) {
        for (double y : {x, std::nextafter(x, 0.0), std::nextafter(x, inf)}) {
            xs.push_back(y);
            xs.push_back(-y);
        }
    }
    return xs;
}

class BatchTest : public testing::TestWithParam<BatchCase> {};

TEST_P(BatchTest, EveryLaneIsTheSingleFunction) {
    const BatchFunction& f = *GetParam().function;
    const nym_math::VectorUnit unit = GetParam().unit;
    if (!nym_math::available(unit)) GTEST_SKIP() << "the processor has no " << unit_name(unit);
    const std::vector<double> xs = batch_arguments();
#ifdef NYM_HAVE_MXCSR
    const unsigned int saved = _mm_getcsr();
    if (GetParam().flush) _mm_setcsr(saved | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
#else
    if (GetParam().flush) GTEST_SKIP() << "no flush-to-zero control on this processor";
#endif
    int differing = 0;
    constexpr int kMaxLanes = 7;  // a block of four and a shorter one
    auto check = [&](const double* x, int n) {
        double a[kMaxLanes], b[kMaxLanes];
        f.batch(unit, x, a, b, n);
        for (int l = 0; l < n; ++l) {
            double want_a, want_b;
            f.single(x[l], want_a, want_b);
            if ((bits(a[l]) != bits(want_a) || bits(b[l]) != bits(want_b)) && ++differing <= 5)
                ADD_FAILURE() << f.name << " lane " << l << " of " << n << ": " << std::hexfloat
                              << x[l];
        }
    };
    for (size_t i = 0; i + kMaxLanes <= xs.size(); ++i) {
        check(&xs[i], kMaxLanes);  // unrelated arguments
        const double scaled[kMaxLanes] = {xs[i],
                                          xs[i] * (1.0 + 0x1p-20),
                                          xs[i] * (1.0 - 0x1p-20),
                                          xs[i] * (1.0 + 0x1p-40),
                                          xs[i] * (1.0 - 0x1p-30),
                                          xs[i] * (1.0 + 0x1p-10),
                                          xs[i] * (1.0 - 0x1p-10)};
        check(scaled, kMaxLanes);  // neighbours
        check(scaled, 1 + static_cast<int>(i % 4));
    }
#ifdef NYM_HAVE_MXCSR
    _mm_setcsr(saved);
#endif
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Functions, BatchTest, testing::ValuesIn(batch_cases()), [](const auto& p) {
    return std::string(p.param.function->name) + "_" + unit_name(p.param.unit) +
           (p.param.flush ? "_flushed" : "_plain");
});

#ifdef NYM_HAVE_MXCSR
struct Results {
    double v[7];
};

Results evaluate(double x) {
    Results r{};
    r.v[0] = nym_math::exp(x);
    r.v[1] = nym_math::exp10(x * 0.25);
    nym_math::sincos(x, r.v[2], r.v[3]);
    nym_math::sinhcosh(x, r.v[4], r.v[5]);
    r.v[6] = nym_math::exp(-x);
    return r;
}

// The audio path runs with flush-to-zero and denormals-are-zero, and designs happen there.
TEST(FloatingPointEnvironment, FlushToZeroAndDenormalsAreZeroChangeNoBit) {
    const std::vector<double> xs = design_arguments();
    std::vector<Results> plain;
    plain.reserve(xs.size());
    for (double x : xs) plain.push_back(evaluate(x));

    const unsigned int saved = _mm_getcsr();
    _mm_setcsr(saved | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
    std::vector<Results> flushed;
    flushed.reserve(xs.size());
    for (double x : xs) flushed.push_back(evaluate(x));
    _mm_setcsr(saved);

    int differing = 0;
    for (size_t i = 0; i < xs.size(); ++i)
        for (int k = 0; k < 7; ++k)
            if (bits(plain[i].v[k]) != bits(flushed[i].v[k]) && ++differing <= 5)
                ADD_FAILURE() << "function " << k << " at " << std::hexfloat << xs[i];
    EXPECT_EQ(differing, 0);
}
#endif

}  // namespace
