// The 2x2 exponential against a long-double Taylor series, with the critically damped
// case (disc == 0) and its neighbourhood on either side, and the designs that land there.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "core_test_support.h"

namespace {

using namespace core_test;
using nym_reference::LiteralDesign;

constexpr double kDt = 1.0 / 44100.0;

// max |got - ref| over max |ref|, the entries taken together.
double normwise_error(const Transition& got, const nym_reference::SeriesExpm& ref) {
    const long double diff[] = {got.phi11 - ref.m11, got.phi12 - ref.m12, got.phi21 - ref.m21,
                                got.phi22 - ref.m22};
    const long double mag[] = {ref.m11, ref.m12, ref.m21, ref.m22};
    long double worst = 0.0L, scale = 0.0L;
    for (int i = 0; i < 4; ++i) {
        worst = std::fmax(worst, std::fabs(diff[i]));
        scale = std::fmax(scale, std::fabs(mag[i]));
    }
    return static_cast<double>(worst / scale);
}

bool finite(const Transition& p) {
    return std::isfinite(p.phi11) && std::isfinite(p.phi12) && std::isfinite(p.phi21) &&
           std::isfinite(p.phi22);
}

struct Point {
    double a1, a0;
};

void expect_close_to_series(const std::vector<Point>& points, double tolerance) {
    for (const Point& pt : points)
        for (double freq : {20.0, 1000.0, 20000.0})
            for (double t : {kDt / 30.0, kDt / 2.0, kDt, 1e-4}) {
                const Transition got = expm_closed_form(pt.a1, pt.a0, freq, t);
                const double err = normwise_error(got, nym_reference::series_expm(pt.a1, pt.a0, freq, t));
                EXPECT_TRUE(finite(got) && err < tolerance)
                    << "a1 " << show(pt.a1) << " a0 " << show(pt.a0) << " disc "
                    << (pt.a1 * pt.a1 + (-4.0 * pt.a0)) << " freq " << freq << " t " << t
                    << ": error " << err;
            }
}

TEST(MatrixExponential, IsTheIdentityAtTimeZero) {
    std::vector<Design> designs = {{1, 1.0, 100.0, 12.0}, {2, 0.3, 1000.0, -12.0},
                                   {3, 5.0, 16000.0, 3.0}, {2, 0.5, 1000.0, 0.0},
                                   {1, 0.5, 300.0, 6.0},   {0, 1.0, 100.0, 0.0}};
    for (const Design& d : designs) {
        Nym2ndSection s = make_section(d);
        s.eval_expm(0.0);
        EXPECT_EQ(s.phi11, 1.0) << d;
        EXPECT_EQ(s.phi12, 0.0) << d;
        EXPECT_EQ(s.phi21, 0.0) << d;
        EXPECT_EQ(s.phi22, 1.0) << d;
    }
}

TEST(MatrixExponential, EvalExpmSetsTheClosedFormFromTheSectionsCoefficients) {
    Nym2ndSection s = make_section({3, 0.8, 4000.0, -5.0});
    for (double t : {kDt, kDt / 3.0, 2e-4}) {
        s.eval_expm(t);
        const Transition p = {s.phi11, s.phi12, s.phi21, s.phi22};
        EXPECT_LT(normwise_error(p, nym_reference::series_expm(s.a1, s.a0, s.freq, t)), 1e-13) << t;
    }
}

TEST(MatrixExponential, MatchesSeriesAtOrdinaryValues) {
    // Under- and overdamped, light to heavy, including the coefficients of the extreme designs.
    expect_close_to_series({{0.05, 1.0}, {0.5, 1.0}, {1.414, 1.0}, {3.0, 1.0}, {17.8, 3.16},
                            {0.0, 1.0}, {0.2, 0.01}, {40.0, 100.0}, {6.7, 1.0}, {0.01, 10.0}},
                           1e-12);
}

TEST(MatrixExponential, CriticalDampingIsFiniteAndExact) {
    // disc == 0 exactly: a1 * a1 == 4 * a0 with both products exact.
    const std::vector<Point> critical = {{2.0, 1.0}, {1.0, 0.25}, {0.5, 0.0625}, {8.0, 16.0},
                                         {0.0, 0.0}, {3.0, 2.25}};
    for (const Point& pt : critical) ASSERT_EQ(pt.a1 * pt.a1 + (-4.0 * pt.a0), 0.0);
    expect_close_to_series(critical, 1e-12);

    // The limit the closed form approaches, written out.
    const double w0t = 6.283185307179586 * 1000.0 * kDt;
    const Transition p = expm_closed_form(2.0, 1.0, 1000.0, kDt);
    const double E = std::exp(-w0t);
    EXPECT_NEAR(p.phi11, E * (1.0 - w0t), 1e-15);
    EXPECT_NEAR(p.phi12, E * w0t, 1e-15);
    EXPECT_NEAR(p.phi21, -E * w0t, 1e-15);
    EXPECT_NEAR(p.phi22, E * (1.0 + w0t), 1e-15);
}

TEST(MatrixExponential, NearCriticalDampingOnEitherSide) {
    // a1 * a1 - 4 a0 in double is 0 or at least about 1e-16 of a1 * a1 (the subtraction
    // of two near-equal doubles is exact), so the smallest relative discs come from a0
    // one or a few ulps either side of a1 * a1 / 4.
    std::vector<Point> points;
    for (int k : {1, 2, 3, 10, 1000}) {
        double above = 1.0, below = 1.0;
        for (int i = 0; i < k; ++i) {
            above = std::nextafter(above, 2.0);
            below = std::nextafter(below, 0.0);
        }
        points.push_back({2.0, above});
        points.push_back({2.0, below});
    }
    // Relative discs of 1e-12, 1e-6 and 1e-3 of either sign.
    for (double rel : {1e-12, 1e-6, 1e-3}) {
        for (double a1 : {2.0, 0.7, 5.3}) {
            points.push_back({a1, a1 * a1 * (1.0 - rel) / 4.0});
            points.push_back({a1, a1 * a1 * (1.0 + rel) / 4.0});
        }
    }
    for (const Point& pt : points) ASSERT_NE(pt.a1 * pt.a1 + (-4.0 * pt.a0), 0.0) << show(pt.a0);
    // Absolutely tiny discs of either sign down to 1e-300 (a1 = 0), and coefficients so
    // small that their products underflow.
    for (double disc : {1e-300, 1e-30, 1e-12}) {
        points.push_back({0.0, disc / 4.0});
        points.push_back({0.0, -disc / 4.0});
    }
    points.push_back({1e-150, 2.5e-301});
    points.push_back({DBL_MIN, 0.0});
    expect_close_to_series(points, 1e-12);
}

TEST(MatrixExponential, ContinuousAcrossCriticalDamping) {
    // a0 steps by single ulps through a1 * a1 / 4, so disc changes sign on the way.
    for (double freq : {100.0, 5000.0}) {
        double a0 = 1.0;
        for (int i = 0; i < 40; ++i) a0 = std::nextafter(a0, 0.0);
        Transition previous = expm_closed_form(2.0, a0, freq, kDt);
        for (int i = 0; i < 80; ++i) {
            a0 = std::nextafter(a0, 2.0);
            const Transition p = expm_closed_form(2.0, a0, freq, kDt);
            const double err = normwise_error(p, nym_reference::series_expm(2.0, a0, freq, kDt));
            EXPECT_LT(err, 1e-13) << "a0 " << show(a0);
            const double jump = std::fmax(std::fmax(std::fabs(p.phi11 - previous.phi11),
                                                    std::fabs(p.phi12 - previous.phi12)),
                                          std::fmax(std::fabs(p.phi21 - previous.phi21),
                                                    std::fabs(p.phi22 - previous.phi22)));
            EXPECT_LT(jump, 1e-14) << "a0 " << show(a0);
            previous = p;
        }
    }
}

// Designs at or next to critical damping: every 0 dB design at q 0.5, and shelves at
// q 0.5 for any level, where a1 * a1 and 4 a0 agree but for rounding: disc comes out
// exactly 0 for some levels (e.g. -12 dB) and a few ulps either side for others.
std::vector<Design> critical_designs() {
    std::vector<Design> designs;
    for (int32_t type : {1, 2, 3})
        for (double freq : {20.0, 100.0, 1000.0, 6000.0, 20000.0}) designs.push_back({type, 0.5, freq, 0.0});
    for (int32_t type : {1, 3})
        for (double gain : {-20.0, -12.0, -6.0, -1.5, 3.0, 6.0, 12.0, 20.0})
            for (double freq : {30.0, 1000.0, 8000.0}) designs.push_back({type, 0.5, freq, gain});
    return designs;
}

TEST(CriticallyDampedDesign, LiteralClosedFormIsNotANumberThere) {
    // Why those designs are left out of the bitwise comparison.
    const LiteralDesign lit = nym_reference::make_literal(2, kDt, 0.5, 1000.0, 0.0);
    ASSERT_EQ(nym_reference::literal_disc(lit), 0.0);
    EXPECT_TRUE(std::isnan(lit.phi11));
}

TEST(CriticallyDampedDesign, MatchesSeriesDesign) {
    for (const Design& d : critical_designs()) {
        SCOPED_TRACE(::testing::Message() << d);
        const Nym2ndSection fast = make_section(d);
        LiteralDesign ref;
        ref.type = d.type;
        ref.dt = kDt;
        ref.q = d.q;
        ref.freq = d.freq;
        ref.gain_db = d.gain_db;
        nym_reference::series_recalculate(ref);

        const double phi[] = {fast.phi11, fast.phi12, fast.phi21, fast.phi22};
        const double phi_ref[] = {ref.phi11, ref.phi12, ref.phi21, ref.phi22};
        double phi_scale = 0.0, gamma_scale = 0.0;
        for (double v : phi_ref) phi_scale = std::fmax(phi_scale, std::fabs(v));
        for (int k = 0; k < kKernelTaps; ++k)
            gamma_scale = std::fmax(gamma_scale, std::fmax(std::fabs(ref.gamma1[k]), std::fabs(ref.gamma2[k])));
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(std::isfinite(phi[i]));
            EXPECT_LE(std::fabs(phi[i] - phi_ref[i]), 1e-13 * phi_scale) << "phi entry " << i;
        }
        for (int k = 0; k < kKernelTaps; ++k) {
            ASSERT_TRUE(std::isfinite(fast.gamma1[k]) && std::isfinite(fast.gamma2[k]));
            EXPECT_LE(std::fabs(fast.gamma1[k] - ref.gamma1[k]), 1e-12 * gamma_scale) << "gamma1 " << k;
            EXPECT_LE(std::fabs(fast.gamma2[k] - ref.gamma2[k]), 1e-12 * gamma_scale) << "gamma2 " << k;
        }
    }
}

TEST(CriticallyDampedDesign, ShelvesFollowThePrototype) {
    const std::vector<double> hz = {10.0, 50.0, 100.0, 300.0, 1000.0, 3000.0, 6000.0, 10000.0, 15000.0};
    for (const Design& d : {Design{1, 0.5, 100.0, 6.0}, Design{1, 0.5, 1000.0, -12.0},
                            Design{3, 0.5, 6000.0, -6.0}, Design{3, 0.5, 2000.0, 12.0}}) {
        SCOPED_TRACE(::testing::Message() << d);
        const Nym2ndSection s = make_section(d);
        const std::vector<std::complex<double>> h = discrete_response(s, hz);
        for (size_t i = 0; i < hz.size(); ++i) {
            ASSERT_TRUE(std::isfinite(h[i].real()) && std::isfinite(h[i].imag())) << hz[i];
            const std::complex<double> ratio = h[i] / delayed_prototype(d, hz[i], s.dt);
            EXPECT_NEAR(db(std::abs(ratio)), 0.0, 0.1) << hz[i] << " Hz";
            EXPECT_NEAR(std::arg(ratio), 0.0, 0.01) << hz[i] << " Hz";
        }
    }
}

}  // namespace
