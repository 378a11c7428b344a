#include "dsp/section.h"

#include "dsp/portable_math.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cmath>
#include <iterator>

#if defined(__GNUC__)
#define NYM_SECTION_INLINE [[gnu::always_inline]] inline
#else
#define NYM_SECTION_INLINE inline
#endif

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

}  // namespace

// Under rounding to nearest, as every design, so that a transition sounds the same in
// every host; the fast path forms the weight with the same expression.
double period_of(double sample_rate) {
    const nym_math::NearestRounding nearest;
    return nearest.hold(1.0 / nearest.hold(sample_rate));
}

double fade_weight(int32_t c, int32_t fade_len) {
    const nym_math::NearestRounding nearest;
    const double angle = (static_cast<double>(nearest.hold(c)) * kPi) / nearest.hold(fade_len);
    return nearest.hold(0.5 * nym_math::cos(angle) + 0.5);
}

namespace {

// The prototype's coefficients, each expression grouped as the design defines it.
void design_prototype(Nym2ndSection& s) {
    const double A = nym_math::exp10(s.gain_db / 40.0);
    const double sqrtA = std::sqrt(A);
    switch (s.type) {
    case LowShelf:
        s.d = 1.0;
        s.b1 = ((-1.0 / sqrtA) + sqrtA) / s.q;
        s.b0 = (-1.0 / A) + A;
        s.a1 = (1.0 / sqrtA) / s.q;
        s.a0 = 1.0 / A;
        break;
    case Peak:
        s.d = 1.0;
        s.b1 = ((-1.0 / A) + A) / s.q;
        s.b0 = 0.0;
        s.a1 = (1.0 / s.q) / A;
        s.a0 = 1.0;
        break;
    case HighShelf:
        s.d = A * A;
        s.b1 = ((sqrtA * A) - ((A * A) * sqrtA)) / s.q;
        s.b0 = A - ((A * A) * A);
        s.a1 = sqrtA / s.q;
        s.a0 = A;
        break;
    // The cuts and the band-pass as d + (b1 s + b0) / (s^2 + a1 s + a0), s in units of w0:
    // s^2 / (s^2 + s/Q + 1) = 1 - (s/Q + 1) / (s^2 + s/Q + 1), 1 / (s^2 + s/Q + 1) and
    // (s/Q) / (s^2 + s/Q + 1).
    case HighPass:
        s.d = 1.0;
        s.b1 = -1.0 / s.q;
        s.b0 = -1.0;
        s.a1 = 1.0 / s.q;
        s.a0 = 1.0;
        break;
    case LowPass:
        s.d = 0.0;
        s.b1 = 0.0;
        s.b0 = 1.0;
        s.a1 = 1.0 / s.q;
        s.a0 = 1.0;
        break;
    case BandPass:
        s.d = 0.0;
        s.b1 = 1.0 / s.q;
        s.b0 = 0.0;
        s.a1 = 1.0 / s.q;
        s.a0 = 1.0;
        break;
    default:  // Silence, or not a prototype: a section that outputs silence
        s.d = 0.0;
        s.b1 = 0.0;
        s.b0 = 0.0;
        s.a1 = 0.0;
        s.a0 = 1.0;
        break;
    }
}

constexpr double simpson_weight(int j) {
    if (j == 0 || j == kSimpsonIntervals) return 1.0;
    return (j % 2 == 1) ? 4.0 : 2.0;
}

// Kernels for the sampling rates hosts use, made when the module is loaded, so that a
// design on the audio thread finds its kernel ready at any of them. Until they are made
// their dt is zero, which matches no section, and a design computes its kernel itself:
// no order of static initialisation can misuse them. (A function-local static would
// bring a lock-guarded initialisation onto the audio path.)
constexpr double kCommonRates[] = {44100.0,  48000.0,  88200.0, 96000.0,
                                   176400.0, 192000.0, 22050.0, 32000.0};

struct PreparedKernels {
    InputKernel kernels[std::size(kCommonRates)];
    PreparedKernels() {
        for (size_t i = 0; i < std::size(kCommonRates); ++i)
            kernels[i] = InputKernel::for_period(1.0 / kCommonRates[i]);
    }
    const InputKernel* find(double dt) const {
        for (const InputKernel& kernel : kernels)
            if (kernel.dt == dt) return &kernel;
        return nullptr;
    }
};

const PreparedKernels prepared_kernels;

}  // namespace

namespace {

// The closed form behind expm_closed_form, internal so that a design's loop gets it inlined
// (a position-independent build may not inline the exported function into its callers).
Transition closed_form(double a1, double a0, double freq, double t) {
    const double w0 = kTwoPi * freq;
    const double disc = a1 * a1 + (-4.0 * a0);
    const double E = nym_math::exp((((-a1) * w0) * t) * 0.5);

    double s, Sh, Ch;
    if (disc >= 0.0 || std::isnan(disc)) {
        s = std::sqrt(disc);
        if (s == 0.0) {
            // Critically damped: the closed form would divide 0 by 0. Its limit is
            // E * [[1 - a1 w0 t / 2, w0 t], [-a0 w0 t, 1 + a1 w0 t / 2]], which the
            // general branch approaches smoothly from either side, since sinh and sin
            // of a tiny angle keep their full relative precision.
            const double wt = w0 * t;
            const double half = (a1 * wt) * 0.5;
            return {E * (1.0 - half), E * wt, E * ((-a0) * wt), E * (1.0 + half)};
        }
        const double theta = ((s * w0) * t) * 0.5;
        nym_math::sinhcosh(theta, Sh, Ch);
    } else {
        s = std::sqrt(-disc);
        const double theta = ((s * w0) * t) * 0.5;
        nym_math::sincos(theta, Sh, Ch);
    }
    const double C = Ch * E;
    const double K = ((a1 / s) * E) * Sh;
    return {C - K, ((2.0 / s) * E) * Sh, (((-2.0 * a0) / s) * E) * Sh, C + K};
}

constexpr int kPaddedPoints = 32;  // the Simpson points and one more, for blocks of four
static_assert(kPaddedPoints >= kSimpsonPoints && kPaddedPoints % 4 == 0);

// What the transitions and the drives take besides the functions' values at the points.
struct DriveCoefficients {
    double a1_by_s, two_by_s, minus_two_a0_by_s, b1, b0, freq;
};

// The values of e^(-a1 w0 t / 2), sinh or sin, and cosh or cos at every Simpson point
// (zero in the padding).
struct PointValues {
    double E[kPaddedPoints], Sh[kPaddedPoints], Ch[kPaddedPoints];
};

constexpr std::array<double, kPaddedPoints> kSimpsonWeights = [] {
    std::array<double, kPaddedPoints> w{};
    for (int j = 0; j < kSimpsonPoints; ++j) w[static_cast<size_t>(j)] = simpson_weight(j);
    return w;
}();

// closed_form's last step and the drive of one point, written once for a double and for
// four points in a vector alike: the same operations in the same order.
template <typename V> struct PointTransition { V phi11, phi12, phi21, phi22; };

// (Vectors go by reference only, so that the code is right whether or not it is inlined.)
template <typename V>
NYM_SECTION_INLINE void transition_from(const V& E, const V& Sh, const V& Ch,
                                        const DriveCoefficients& c, PointTransition<V>& p) {
    const V C = Ch * E;
    const V K = (c.a1_by_s * E) * Sh;
    p = {C - K, (c.two_by_s * E) * Sh, (c.minus_two_a0_by_s * E) * Sh, C + K};
}

template <typename V>
NYM_SECTION_INLINE void drives_from(const PointTransition<V>& p, const V& weight,
                                    const DriveCoefficients& c, V& drive1, V& drive2) {
    drive1 = weight * ((((c.b1 * p.phi11 + c.b0 * p.phi12) * 2.0) * kPi) * c.freq);
    drive2 = weight * ((((c.b1 * p.phi21 + c.b0 * p.phi22) * 2.0) * kPi) * c.freq);
}

void drives_portable(const PointValues& v, const DriveCoefficients& c, double* drive1,
                     double* drive2) {
    for (int j = 0; j < kSimpsonPoints; ++j) {
        PointTransition<double> p;
        transition_from(v.E[j], v.Sh[j], v.Ch[j], c, p);
        drives_from(p, kSimpsonWeights[static_cast<size_t>(j)], c, drive1[j], drive2[j]);
    }
}

// The Simpson sums of all taps side by side, point after point; every sum adds its terms
// in the literal loop's order.
void simpson_sums_portable(const double* drive1, const double* drive2, const InputKernel& kernel,
                           double (&S1)[kKernelRow], double (&S2)[kKernelRow]) {
    for (int k = 0; k < kKernelRow; ++k) S1[k] = S2[k] = 0.0;
    for (int j = 0; j < kSimpsonPoints; ++j) {
        const double d1 = drive1[j];
        const double d2 = drive2[j];
        const std::array<double, kKernelRow>& row = kernel.r[j];
        for (int k = 0; k < kKernelRow; ++k) {
            S1[k] = S1[k] + d1 * row[k];
            S2[k] = S2[k] + d2 * row[k];
        }
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define NYM_HAVE_AVX_SUMS 1
// No function takes or returns a vector by value: how a vector goes in registers depends
// on the instruction set a function is compiled for, so a helper that is not inlined (at
// -O0, say) and called from the AVX functions would otherwise read its arguments where
// they were not put. The compiler's -Wpsabi warnings stay on to catch such a signature.
typedef double Lanes4 __attribute__((vector_size(32)));
typedef double Lanes2 __attribute__((vector_size(16)));

// The same sums with four taps to a 256-bit register: each lane adds the same products
// in the same order (element-wise products and sums, no fused multiply-adds in the
// target). The sums are named one by one, so that all 24 stay in registers (an array of
// vectors would be kept on the stack).
NYM_SECTION_INLINE void load_lanes4(const double* p, Lanes4& v) {
    __builtin_memcpy(&v, p, sizeof v);
}

NYM_SECTION_INLINE void store_lanes4(double* p, const Lanes4& v) {
    __builtin_memcpy(p, &v, sizeof v);
}

NYM_SECTION_INLINE void simpson_sums_wide(const double* drive1, const double* drive2,
                                          const InputKernel& kernel, double (&S1)[kKernelRow],
                                          double (&S2)[kKernelRow]) {
    static_assert(kKernelRow == 22, "five vectors of four and a pair");
    Lanes4 a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {};
    Lanes4 b0 = {}, b1 = {}, b2 = {}, b3 = {}, b4 = {};
    Lanes2 a5 = {}, b5 = {};
    for (int j = 0; j < kSimpsonPoints; ++j) {
        const double* row = kernel.r[j].data();
        const Lanes4 d1 = {drive1[j], drive1[j], drive1[j], drive1[j]};
        const Lanes4 d2 = {drive2[j], drive2[j], drive2[j], drive2[j]};
        Lanes4 r;
        load_lanes4(row, r);
        a0 = a0 + d1 * r;
        b0 = b0 + d2 * r;
        load_lanes4(row + 4, r);
        a1 = a1 + d1 * r;
        b1 = b1 + d2 * r;
        load_lanes4(row + 8, r);
        a2 = a2 + d1 * r;
        b2 = b2 + d2 * r;
        load_lanes4(row + 12, r);
        a3 = a3 + d1 * r;
        b3 = b3 + d2 * r;
        load_lanes4(row + 16, r);
        a4 = a4 + d1 * r;
        b4 = b4 + d2 * r;
        Lanes2 r2;
        __builtin_memcpy(&r2, row + 20, sizeof r2);
        a5 = a5 + Lanes2{drive1[j], drive1[j]} * r2;
        b5 = b5 + Lanes2{drive2[j], drive2[j]} * r2;
    }
    store_lanes4(S1, a0);
    store_lanes4(S1 + 4, a1);
    store_lanes4(S1 + 8, a2);
    store_lanes4(S1 + 12, a3);
    store_lanes4(S1 + 16, a4);
    store_lanes4(S2, b0);
    store_lanes4(S2 + 4, b1);
    store_lanes4(S2 + 8, b2);
    store_lanes4(S2 + 12, b3);
    store_lanes4(S2 + 16, b4);
    __builtin_memcpy(S1 + 20, &a5, sizeof a5);
    __builtin_memcpy(S2 + 20, &b5, sizeof b5);
}

// The drives four points at a time; the padding's drives are zero and never used.
NYM_SECTION_INLINE void drives_wide(const PointValues& v, const DriveCoefficients& c,
                                    double* drive1, double* drive2) {
    for (int j = 0; j < kPaddedPoints; j += 4) {
        Lanes4 E, Sh, Ch, weight, d1, d2;
        load_lanes4(v.E + j, E);
        load_lanes4(v.Sh + j, Sh);
        load_lanes4(v.Ch + j, Ch);
        load_lanes4(kSimpsonWeights.data() + j, weight);
        PointTransition<Lanes4> p;
        transition_from(E, Sh, Ch, c, p);
        drives_from(p, weight, c, d1, d2);
        store_lanes4(drive1 + j, d1);
        store_lanes4(drive2 + j, d2);
    }
}

// Only pointers and references cross into the AVX functions, no vectors.
__attribute__((target("avx"))) void drives_avx(const PointValues& v, const DriveCoefficients& c,
                                               double* drive1, double* drive2) {
    drives_wide(v, c, drive1, drive2);
}

__attribute__((target("avx"))) void simpson_sums_avx(const double* drive1, const double* drive2,
                                                     const InputKernel& kernel,
                                                     double (&S1)[kKernelRow],
                                                     double (&S2)[kKernelRow]) {
    simpson_sums_wide(drive1, drive2, kernel, S1, S2);
}
#endif

void simpson_sums(const double* drive1, const double* drive2, const InputKernel& kernel,
                  double (&S1)[kKernelRow], double (&S2)[kKernelRow]) {
#if defined(NYM_HAVE_AVX_SUMS)
    // AVX would do for the sums; they follow the elementary functions' choice, so that
    // the tests' switch to the baseline covers both.
    if (nym_math::widest_vector_unit() == nym_math::VectorUnit::Avx2)
        return simpson_sums_avx(drive1, drive2, kernel, S1, S2);
#endif
    simpson_sums_portable(drive1, drive2, kernel, S1, S2);
}

void drives(const PointValues& v, const DriveCoefficients& c, double* drive1, double* drive2) {
#if defined(NYM_HAVE_AVX_SUMS)
    if (nym_math::widest_vector_unit() == nym_math::VectorUnit::Avx2)
        return drives_avx(v, c, drive1, drive2);
#endif
    drives_portable(v, c, drive1, drive2);
}

// The transitions at every Simpson point (closed_form's operations in its order; the
// discriminant, and so the branch, does not depend on the time) and their drives. The
// functions run over all points at once. Returns the transition at the first point.
Transition drives_at_points(const Nym2ndSection& sec, const double (&t)[kSimpsonPoints],
                            double* drive1, double* drive2) {
    const double a1 = sec.a1, a0 = sec.a0, freq = sec.freq;
    const double w0 = kTwoPi * freq;
    const double disc = a1 * a1 + (-4.0 * a0);
    double s;
    const bool hyperbolic = disc >= 0.0 || std::isnan(disc);
    if (hyperbolic) {
        s = std::sqrt(disc);
        if (s == 0.0) {
            const DriveCoefficients c = {0.0, 0.0, 0.0, sec.b1, sec.b0, freq};
            Transition first{};
            for (int j = 0; j < kSimpsonPoints; ++j) {
                const Transition p = closed_form(a1, a0, freq, t[j]);
                if (j == 0) first = p;
                drives_from(PointTransition<double>{p.phi11, p.phi12, p.phi21, p.phi22},
                            kSimpsonWeights[static_cast<size_t>(j)], c, drive1[j], drive2[j]);
            }
            return first;
        }
    } else {
        s = std::sqrt(-disc);
    }
    double exponent[kSimpsonPoints], theta[kSimpsonPoints];
    for (int j = 0; j < kSimpsonPoints; ++j) {
        exponent[j] = (((-a1) * w0) * t[j]) * 0.5;
        theta[j] = ((s * w0) * t[j]) * 0.5;
    }
    PointValues v;
    for (int j = kSimpsonPoints; j < kPaddedPoints; ++j) v.E[j] = v.Sh[j] = v.Ch[j] = 0.0;
    nym_math::exp_n(exponent, v.E, kSimpsonPoints);
    if (hyperbolic)
        nym_math::sinhcosh_n(theta, v.Sh, v.Ch, kSimpsonPoints);
    else
        nym_math::sincos_n(theta, v.Sh, v.Ch, kSimpsonPoints);
    const DriveCoefficients c = {a1 / s, 2.0 / s, (-2.0 * a0) / s, sec.b1, sec.b0, freq};
    drives(v, c, drive1, drive2);
    PointTransition<double> p;
    transition_from(v.E[0], v.Sh[0], v.Ch[0], c, p);
    return {p.phi11, p.phi12, p.phi21, p.phi22};
}

}  // namespace

// Every design runs under rounding to nearest, whatever the host's thread is set to, so a
// setting gives the same section in every host.
Transition expm_closed_form(double a1_in, double a0_in, double freq_in, double t_in) {
    const nym_math::NearestRounding nearest;
    const Transition p = closed_form(nearest.hold(a1_in), nearest.hold(a0_in),
                                     nearest.hold(freq_in), nearest.hold(t_in));
    return {nearest.hold(p.phi11), nearest.hold(p.phi12), nearest.hold(p.phi21),
            nearest.hold(p.phi22)};
}

InputKernel InputKernel::for_period(double dt_in) {
    const nym_math::NearestRounding nearest;
    const double dt = nearest.hold(dt_in);
    InputKernel kernel;
    kernel.dt = dt;
    const double h = dt / kSimpsonIntervals;
    for (int i = -10; i <= 10; ++i) {
        for (int j = 0; j < kSimpsonPoints; ++j) {
            const double tau = static_cast<double>(j) * h;
            const double f = static_cast<double>(i) * dt + tau;
            const double x = f / dt;
            const double g = (x == 0.0) ? 1.0 : nym_math::sin(x * kPi) / (x * kPi);
            // The window's cosine runs on past the kernel's end (f up to 11 dt) unclipped.
            const double c = nym_math::cos((f * kPi) / (10.0 * dt));
            kernel.r[j][i + 10] = (c * 0.46 + 0.54) * g;
        }
    }
    return kernel;
}

Nym2ndSection::Nym2ndSection(int32_t type_, double sample_rate, double q_, double freq_,
                             double gain_db_)
    : type(type_),
      dt(period_of(sample_rate)),
      q(q_),
      freq(freq_),
      gain_db(gain_db_) {
    recalculate();
}

namespace {
// Relaxed is enough: only uniqueness matters. Lock-free on every target we build for.
std::atomic<uint64_t> g_next_design_id{1};
uint64_t new_design_id() { return g_next_design_id.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

void Nym2ndSection::eval_expm(double t) {
    const Transition p = expm_closed_form(a1, a0, freq, t);
    phi11 = p.phi11;
    phi12 = p.phi12;
    phi21 = p.phi21;
    phi22 = p.phi22;
    design_id = new_design_id();
}

void Nym2ndSection::recalculate() {
    if (const InputKernel* kernel = prepared_kernels.find(dt)) {
        recalculate(*kernel);
    } else {
        recalculate(InputKernel::for_period(dt));
    }
}

// The weights integrate exp((dt - tau) w0 M) w0 B kernel(tau) over each sampling period.
// The transition at a Simpson point does not depend on the tap, so it is evaluated 31
// times instead of 651, and the kernel comes precomputed. Every sum still adds the same
// terms in the order the literal double loop does, so the bits agree:
// - The Simpson weight (1, 2 or 4) multiplies the drive before the kernel value instead
//   of their product after. Scaling by a power of two is exact, so both orders give the
//   same double as long as the product is normal, which it is for every design: the
//   drives are zero or above 1e-80 and the kernel values zero or above 1e-20.
// - All taps are summed side by side, point after point: the sums do not depend on each
//   other, so they run in parallel (and in vector registers) instead of each waiting on
//   its own chain of additions.
// - The transition over the whole period is the one at the first point (dt - 0 = dt).
// - The transitions and drives are made for all points at once (drives_at_points), with
//   the same operations in the same order, so the same bits.
void Nym2ndSection::recalculate(const InputKernel& kernel) {
    const nym_math::NearestRounding nearest;
    design_prototype(*this);

    const double h = dt / kSimpsonIntervals;
    const double w = h / 3.0;

    double t[kSimpsonPoints];
    for (int j = 0; j < kSimpsonPoints; ++j) t[j] = dt - static_cast<double>(j) * h;
    double drive1[kPaddedPoints];
    double drive2[kPaddedPoints];
    const Transition whole_period = drives_at_points(*this, t, drive1, drive2);

    double S1[kKernelRow];
    double S2[kKernelRow];
    simpson_sums(drive1, drive2, kernel, S1, S2);
    for (int k = 0; k < kKernelTaps; ++k) {
        gamma1[k] = S1[k] * w;
        gamma2[k] = S2[k] * w;
    }

    phi11 = whole_period.phi11;
    phi12 = whole_period.phi12;
    phi21 = whole_period.phi21;
    phi22 = whole_period.phi22;
    design_id = new_design_id();
}

// The order of the sums is part of the definition, since every path must give its bits:
//
//   f1 = ((g1[0] u[m] + g1[1] u[m-1]) + g1[2] u[m-2]) + ... + g1[20] u[m-20]
//   f2 = the same with g2
//   x1 = (phi11 x1 + phi12 x2) + f1
//   x2 = (phi21 x1 + phi22 x2) + f2
//
// with u[m] the newest input and x1, x2 on the right the state before the step. The input
// part is formed first, tap 0 to tap 20, and joins the state in one addition: the input
// parts of many samples do not depend on the state, so a fast path can form them ahead of
// the short recursion, many at once.
void Nym2ndSection::advance(double u) {
    hist[hist_pos] = u;
    ++hist_pos;
    if (hist_pos == kKernelTaps) hist_pos = 0;

    const int newest = hist_pos == 0 ? kKernelTaps - 1 : hist_pos - 1;
    double f1 = hist[newest] * gamma1[0];
    double f2 = hist[newest] * gamma2[0];
    for (int k = 1; k < kKernelTaps; ++k) {
        int pos = newest - k;
        if (pos < 0) pos += kKernelTaps;
        const double v = hist[pos];
        f1 = f1 + v * gamma1[k];
        f2 = f2 + v * gamma2[k];
    }

    const double n1 = phi11 * x1 + phi12 * x2;
    const double n2 = phi21 * x1 + phi22 * x2;
    x1 = n1 + f1;
    x2 = n2 + f2;
}

DepoppedNym2ndSection::DepoppedNym2ndSection(int32_t type, double sample_rate, double q_,
                                             double freq_, double gain_db_)
    : q(q_),
      freq(freq_),
      gain_db(gain_db_) {
    sections[0] = Nym2ndSection(type, sample_rate, q_, freq_, gain_db_);
    sections[1] = Nym2ndSection(type, sample_rate, q_, freq_, gain_db_);
}

// Bad audio must not stick. A value that is not finite would enter the history and the
// state and stay there for as long as the section runs, so it is heard as silence
// instead. A state can still overflow on enormous finite input; a band left with any
// value that is not finite starts again from silence at once, on the same setting and
// at the same point of its transition, so both channels keep their bands in step.
namespace {

double finite_or_zero(double u) { return std::isfinite(u) ? u : 0.0; }

bool section_finite(const Nym2ndSection& s) { return std::isfinite(s.x1) && std::isfinite(s.x2); }

void silence(Nym2ndSection& s) {
    s.x1 = 0.0;
    s.x2 = 0.0;
    for (double& v : s.hist) v = 0.0;
}

}  // namespace

double DepoppedNym2ndSection::kept_finite(double y) {
    if (std::isfinite(y) && section_finite(sections[0]) && section_finite(sections[1])) return y;
    silence(sections[0]);
    silence(sections[1]);
    return 0.0;
}

double DepoppedNym2ndSection::process(double u) {
    history_tame = false;
    u = finite_or_zero(u);
    return kept_finite(mode == Steady ? steady_step(u, nullptr) : transition_step(u));
}

double DepoppedNym2ndSection::transition_step(double u) {
    const int32_t idle = (active == 0) ? 1 : 0;
    Nym2ndSection& heard = sections[active];
    Nym2ndSection& fresh = sections[idle];

    if (mode == WarmUp) {
        const double y = heard.step(u);
        fresh.advance(u);
        ++counter;
        if (counter >= warmup_len) {
            counter = 0;
            mode = Crossfade;
        }
        return y;
    }
    const double y_old = heard.step(u);
    const double y_new = fresh.step(u);
    const int32_t c = counter;
    const double H = fade_weight(c, fade_len);
    const double y = y_new * (1.0 - H) + y_old * H;
    counter = c + 1;
    if (counter >= fade_len) {
        counter = 0;
        mode = Steady;
        active = idle;
    }
    return y;
}

namespace {

bool same_bits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

}  // namespace

double DepoppedNym2ndSection::process_beside(double u, const DepoppedNym2ndSection& twin) {
    history_tame = false;
    u = finite_or_zero(u);
    return kept_finite(mode == Steady ? steady_step(u, &twin) : transition_step(u));
}

double DepoppedNym2ndSection::steady_step(double u, const DepoppedNym2ndSection* twin) {
    Nym2ndSection& heard = sections[active];
    int32_t next_type;
    double next_q, next_freq, next_gain_db;
    if (take(next_type, next_q, next_freq, next_gain_db)) {
        if (next_type == kSameType) next_type = heard.type;
        // The new section is built here and first stepped on the next sample. A twin that
        // took a setting on this sample is in its warm-up at count 0, its fresh section
        // not stepped yet.
        Nym2ndSection& fresh = sections[active == 0 ? 1 : 0];
        const Nym2ndSection* twin_fresh =
            twin != nullptr ? &twin->sections[twin->active == 0 ? 1 : 0] : nullptr;
        if (twin_fresh != nullptr && twin->mode == WarmUp && twin->counter == 0 &&
            twin_fresh->type == next_type &&
            same_bits(twin->sections[twin->active].dt, heard.dt) &&
            same_bits(twin_fresh->q, next_q) && same_bits(twin_fresh->freq, next_freq) &&
            same_bits(twin_fresh->gain_db, next_gain_db)) {
            fresh = *twin_fresh;
        } else {
            const nym_math::NearestRounding nearest;
            fresh = Nym2ndSection(next_type, 1.0 / heard.dt, next_q, next_freq, next_gain_db);
        }
        mode = WarmUp;
        counter = 0;
    }
    return heard.step(u);
}

// The ring is a single-producer, single-consumer queue: the slots are written before
// queue_write is published (release) and read before queue_read is published.
//
// When 99 entries are pending the ring cannot take another, yet the newest setting is
// the one the parameter side reports to the host and must not be lost. It goes into
// the overflow slot instead, and every later push overwrites that slot until the audio
// side has taken it: entries already in the ring are older, so they are worked off
// first, and the overflow setting, always the newest, is taken last. Nothing is pushed
// into the ring while the overflow slot is occupied, which keeps that order.
//
// The overflow slot may be rewritten while the reader is copying it. A sequence count
// that is odd during a write tells the reader, which then leaves the slot alone for this
// sample and tries again on the next; it never acts on a torn setting. Neither side
// ever waits for the other.
void DepoppedNym2ndSection::push(int32_t type_, double q_, double freq_, double gain_db_) {
    std::atomic_ref<int32_t> write_index(queue_write);
    std::atomic_ref<int32_t> read_index(queue_read);
    std::atomic_ref<uint32_t> seq(overflow_seq);
    std::atomic_ref<uint32_t> taken(overflow_taken);

    const int32_t w = write_index.load(std::memory_order_relaxed);
    const int32_t next = (w + 1) % kQueueSize;
    const uint32_t current_seq = seq.load(std::memory_order_relaxed);
    const bool overflow_waiting = current_seq != taken.load(std::memory_order_acquire);
    const bool ring_full = next == read_index.load(std::memory_order_acquire);

    if (!overflow_waiting && !ring_full) {
        queue_q[w] = q_;
        queue_freq[w] = freq_;
        queue_gain_db[w] = gain_db_;
        queue_type[w] = type_;
        write_index.store(next, std::memory_order_release);
        return;
    }

    seq.store(current_seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::atomic_ref<double>(overflow_q).store(q_, std::memory_order_relaxed);
    std::atomic_ref<double>(overflow_freq).store(freq_, std::memory_order_relaxed);
    std::atomic_ref<double>(overflow_gain_db).store(gain_db_, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(overflow_type).store(type_, std::memory_order_relaxed);
    seq.store(current_seq + 2, std::memory_order_release);
}

bool DepoppedNym2ndSection::take(int32_t& type_, double& q_, double& freq_, double& gain_db_) {
    std::atomic_ref<int32_t> write_index(queue_write);
    std::atomic_ref<int32_t> read_index(queue_read);
    std::atomic_ref<uint32_t> seq(overflow_seq);
    std::atomic_ref<uint32_t> taken(overflow_taken);

    const int32_t r = read_index.load(std::memory_order_relaxed);
    // The overflow state is read before the ring: if the ring is then empty, every entry
    // pushed before the overflow setting has been taken, and it may go next.
    const uint32_t seen_seq = seq.load(std::memory_order_acquire);
    const int32_t w = write_index.load(std::memory_order_acquire);

    if (r != w) {
        q_ = queue_q[r];
        freq_ = queue_freq[r];
        gain_db_ = queue_gain_db[r];
        type_ = queue_type[r];
        read_index.store((r + 1) % kQueueSize, std::memory_order_release);
        return true;
    }

    if (seen_seq == taken.load(std::memory_order_relaxed) || (seen_seq & 1u) != 0) return false;
    const double oq = std::atomic_ref<double>(overflow_q).load(std::memory_order_relaxed);
    const double of = std::atomic_ref<double>(overflow_freq).load(std::memory_order_relaxed);
    const double og = std::atomic_ref<double>(overflow_gain_db).load(std::memory_order_relaxed);
    const int32_t ot = std::atomic_ref<int32_t>(overflow_type).load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (seq.load(std::memory_order_relaxed) != seen_seq) return false;  // rewritten meanwhile

    q_ = oq;
    freq_ = of;
    gain_db_ = og;
    type_ = ot;
    taken.store(seen_seq, std::memory_order_release);
    return true;
}

int32_t DepoppedNym2ndSection::pending() const {
    auto& self = const_cast<DepoppedNym2ndSection&>(*this);
    const int32_t r = std::atomic_ref<int32_t>(self.queue_read).load(std::memory_order_acquire);
    const int32_t w = std::atomic_ref<int32_t>(self.queue_write).load(std::memory_order_acquire);
    return (w - r + kQueueSize) % kQueueSize;
}

bool DepoppedNym2ndSection::nothing_to_take() const {
    auto& self = const_cast<DepoppedNym2ndSection&>(*this);
    const int32_t r = std::atomic_ref<int32_t>(self.queue_read).load(std::memory_order_relaxed);
    const int32_t w = std::atomic_ref<int32_t>(self.queue_write).load(std::memory_order_acquire);
    if (r != w) return false;
    const uint32_t seq =
        std::atomic_ref<uint32_t>(self.overflow_seq).load(std::memory_order_acquire);
    return seq == std::atomic_ref<uint32_t>(self.overflow_taken).load(std::memory_order_relaxed);
}

bool DepoppedNym2ndSection::replace_newest(int32_t type_, double q_, double freq_,
                                           double gain_db_) {
    const int32_t r = std::atomic_ref<int32_t>(queue_read).load(std::memory_order_relaxed);
    const int32_t w = std::atomic_ref<int32_t>(queue_write).load(std::memory_order_relaxed);
    if (r == w) return false;
    const int32_t newest = (w - 1 + kQueueSize) % kQueueSize;
    queue_q[newest] = q_;
    queue_freq[newest] = freq_;
    queue_gain_db[newest] = gain_db_;
    queue_type[newest] = type_;
    return true;
}
