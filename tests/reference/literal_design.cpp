/*
 * Turns a section's parameters into a two-state recursion: the prototype's coefficients first,
 * then the weights that integrate the interpolated input over one step, and last the state
 * transition for a whole step. The two recalculations share one loop and differ only in how they
 * obtain the exponential, which passes through the design's phi fields. literal_step reads a
 * finished design and changes only the running state handed to it.
 */
#include "literal_design.h"

#include "dsp/portable_math.h"

#include <cmath>

namespace nym_reference {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// The weight loops, with the exponential at t supplied by set_phi(design, t).
template <typename SetPhi>
void recalculate_with(LiteralDesign& s, SetPhi set_phi) {
    literal_prototype(s);

    const double h = s.dt / 30.0;
    const double w = h / 3.0;
    for (int i = -10; i <= 10; ++i) {
        const int k = i + 10;
        double S1 = 0.0;
        double S2 = 0.0;
        for (int j = 0; j <= 30; ++j) {
            const double tau = static_cast<double>(j) * h;
            const double f = static_cast<double>(i) * s.dt + tau;
            const double x = f / s.dt;
            double g;
            // The quotient is 0 / 0 at x = 0, reached at i = 0, j = 0, so its limit stands in.
            if (x == 0.0) {
                g = 1.0;
            } else {
                g = nym_math::sin(x * kPi) / (x * kPi);
            }
            // A Hamming window over the sinc: 1 at f = 0, down to 0.08 ten samples either side.
            const double c = nym_math::cos((f * kPi) / (10.0 * s.dt));
            const double r = (c * 0.46 + 0.54) * g;

            // Input arriving tau into the step acts on the state for the remaining dt - tau. This
            // overwrites phi11..phi22 at every point.
            set_phi(s, s.dt - tau);

            const double P1 = ((((s.b1 * s.phi11 + s.b0 * s.phi12) * 2.0) * kPi) * s.freq) * r;
            const double P2 = ((((s.b1 * s.phi21 + s.b0 * s.phi22) * 2.0) * kPi) * s.freq) * r;

            double weight;
            // Simpson's weights 1, 4, 2, ..., 4, 1 need an even number of intervals; over these 30
            // they add up to 90, and 90 * w is dt.
            if (j == 0 || j == 30) {
                weight = 1.0;
            } else if (j % 2 == 1) {
                weight = 4.0;
            } else {
                weight = 2.0;
            }
            S1 = S1 + weight * P1;
            S2 = S2 + weight * P2;
        }
        s.gamma1[k] = S1 * w;
        s.gamma2[k] = S2 * w;
    }
    // The last point left the exponential at about t = 0, close to the identity, so the full
    // step's transition has to be set afresh.
    set_phi(s, s.dt);
}

using Mat = long double[2][2];

// Builds the product in r first, so out may be the same matrix as a or b, as in series_expm.
void mat_mul(const Mat a, const Mat b, Mat out) {
    long double r[2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) out[i][j] = r[i][j];
}

long double mat_norm(const Mat a) {
    const long double r0 = std::fabs(a[0][0]) + std::fabs(a[0][1]);
    const long double r1 = std::fabs(a[1][0]) + std::fabs(a[1][1]);
    return r0 > r1 ? r0 : r1;
}

}  // namespace

LiteralDesign make_literal(int32_t type, double dt, double q, double freq, double gain_db) {
    LiteralDesign s;
    s.type = type;
    s.dt = dt;
    s.q = q;
    s.freq = freq;
    s.gain_db = gain_db;
    literal_recalculate(s);
    return s;
}

// Each type is written as d + (b1 p + b0) / (p^2 + a1 p + a0), where d is the part that bypasses
// the state. A peak with gain_db = 40 and q = 1 has A = 10, b1 = 9.9 and a1 = 0.1, so p = j gives
// 1 + 9.9 / 0.1 = 100, which is 40 dB.
void literal_prototype(LiteralDesign& s) {
    const double A = nym_math::exp10(s.gain_db / 40.0);
    const double rA = std::sqrt(A);
    if (s.type == 1) {
        s.d = 1.0;
        s.b1 = ((-1.0 / rA) + rA) / s.q;
        s.b0 = (-1.0 / A) + A;
        s.a1 = (1.0 / rA) / s.q;
        s.a0 = 1.0 / A;
    } else if (s.type == 2) {
        s.d = 1.0;
        s.b1 = ((-1.0 / A) + A) / s.q;
        s.b0 = 0.0;
        s.a1 = (1.0 / s.q) / A;
        s.a0 = 1.0;
    } else if (s.type == 3) {
        s.d = A * A;
        s.b1 = ((rA * A) - ((A * A) * rA)) / s.q;
        s.b0 = A - ((A * A) * A);
        s.a1 = rA / s.q;
        s.a0 = A;
    } else if (s.type == 4) {
        // p^2 / (p^2 + p/q + 1), its direct part split off: 1 - (p/q + 1) / (p^2 + p/q + 1)
        s.d = 1.0;
        s.b1 = -1.0 / s.q;
        s.b0 = -1.0;
        s.a1 = 1.0 / s.q;
        s.a0 = 1.0;
    } else if (s.type == 5) {
        // 1 / (p^2 + p/q + 1)
        s.d = 0.0;
        s.b1 = 0.0;
        s.b0 = 1.0;
        s.a1 = 1.0 / s.q;
        s.a0 = 1.0;
    } else if (s.type == 6) {
        // (p/q) / (p^2 + p/q + 1)
        s.d = 0.0;
        s.b1 = 1.0 / s.q;
        s.b0 = 0.0;
        s.a1 = 1.0 / s.q;
        s.a0 = 1.0;
    } else {
        // a0 = 1 keeps disc at -4 and the closed form defined; the zeros make the weights and the
        // output zero.
        s.d = 0.0;
        s.b1 = 0.0;
        s.b0 = 0.0;
        s.a1 = 0.0;
        s.a0 = 1.0;
    }
}

double literal_disc(const LiteralDesign& s) { return s.a1 * s.a1 + (-4.0 * s.a0); }

void literal_eval_expm(LiteralDesign& s, double t) {
    const double w0 = kTwoPi * s.freq;
    const double disc = s.a1 * s.a1 + (-4.0 * s.a0);
    double sq, theta, Sh, Ch;
    if (disc >= 0.0 || disc != disc) {
        sq = std::sqrt(disc);
        theta = ((sq * w0) * t) * 0.5;
        Sh = nym_math::sinh(theta);
        Ch = nym_math::cosh(theta);
    } else {
        // The root is imaginary here; its factor i cancels between sinh and the division by sq, so
        // the lines below serve both cases.
        sq = std::sqrt(-disc);
        theta = ((sq * w0) * t) * 0.5;
        Sh = nym_math::sin(theta);
        Ch = nym_math::cos(theta);
    }
    const double E = nym_math::exp((((-s.a1) * w0) * t) * 0.5);
    const double C = Ch * E;
    const double K = ((s.a1 / sq) * E) * Sh;
    s.phi11 = C - K;
    s.phi12 = ((2.0 / sq) * E) * Sh;
    s.phi21 = (((-2.0 * s.a0) / sq) * E) * Sh;
    s.phi22 = C + K;
}

void literal_recalculate(LiteralDesign& s) {
    recalculate_with(s, [](LiteralDesign& d, double t) { literal_eval_expm(d, t); });
}

double literal_step(const LiteralDesign& s, LiteralState& st, double u) {
    st.hist[st.hist_pos] = u;
    st.hist_pos = st.hist_pos + 1;
    if (st.hist_pos == kTaps) st.hist_pos = 0;

    // The input part, tap by tap from the newest input, then the transition of the old
    // state, and their sum.
    double f1 = 0.0;
    double f2 = 0.0;
    for (int k = 0; k <= 20; ++k) {
        int index = st.hist_pos - 1 - k;
        if (index < 0) index = index + kTaps;
        const double v = st.hist[index];
        // Assigning the first product instead of adding it to 0.0 keeps the sign of a negative
        // zero.
        if (k == 0) {
            f1 = s.gamma1[0] * v;
            f2 = s.gamma2[0] * v;
        } else {
            f1 = f1 + s.gamma1[k] * v;
            f2 = f2 + s.gamma2[k] * v;
        }
    }

    const double old1 = st.x1;
    const double old2 = st.x2;
    st.x1 = (s.phi11 * old1 + s.phi12 * old2) + f1;
    st.x2 = (s.phi21 * old1 + s.phi22 * old2) + f2;

    // The newest input is at hist_pos - 1, so this one is 9 samples older. The tap with i = 0, 10
    // samples back, marks the start of the step, and the state now stands at its end, one sample
    // later.
    int delayed = st.hist_pos - 10;
    if (delayed < 0) delayed = delayed + kTaps;
    return st.x1 + s.d * st.hist[delayed];
}

SeriesExpm series_expm(double a1, double a0, double freq, double t) {
    const long double wt = static_cast<long double>(kTwoPi) * freq * t;
    Mat a = {{-a1 * wt, wt}, {-a0 * wt, 0.0L}};

    // Scale until the norm is at most 1/2, so that 30 Taylor terms are far below
    // long-double precision, then square back.
    int squarings = 0;
    long double norm = mat_norm(a);
    // A norm of 3 takes three halvings, to 0.375. The cap ends the loop for an infinite norm,
    // which halving never lowers.
    while (norm > 0.5L && squarings < 4000) {
        norm *= 0.5L;
        ++squarings;
    }
    const long double scale = std::ldexp(1.0L, -squarings);
    for (auto& row : a)
        for (auto& v : row) v *= scale;

    Mat sum = {{1.0L, 0.0L}, {0.0L, 1.0L}};
    Mat term = {{1.0L, 0.0L}, {0.0L, 1.0L}};
    for (int n = 1; n <= 30; ++n) {
        mat_mul(term, a, term);
        for (auto& row : term)
            for (auto& v : row) v /= static_cast<long double>(n);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) sum[i][j] += term[i][j];
    }
    // Undoes the scaling, since exp(a) is exp(a / 2) squared.
    for (int n = 0; n < squarings; ++n) mat_mul(sum, sum, sum);
    return {sum[0][0], sum[0][1], sum[1][0], sum[1][1]};
}

void series_recalculate(LiteralDesign& s) {
    recalculate_with(s, [](LiteralDesign& d, double t) {
        const SeriesExpm e = series_expm(d.a1, d.a0, d.freq, t);
        d.phi11 = static_cast<double>(e.m11);
        d.phi12 = static_cast<double>(e.m12);
        d.phi21 = static_cast<double>(e.m21);
        d.phi22 = static_cast<double>(e.m22);
    });
}

}  // namespace nym_reference
