// Slow, literal forms of the section design, kept for tests and benchmarks.
//
// Nothing here shares code with the filter core but its elementary functions. The design is written out step by
// step as the design rules state it: a loop over 21 taps and 31 Simpson points that
// evaluates the closed-form 2x2 exponential at every point (651 times) and the
// reconstruction kernel inline, with every product and sum grouped the way the rules
// group it. The fast design must give the same bits wherever this one is defined.
//
// The closed form divides by sqrt(disc) and is not a number at disc == 0 (critical
// damping). For that case there is a long-double Taylor series of the exponential,
// and a design that uses it, to compare against with a tolerance.
#pragma once

#include <cstdint>

namespace nym_reference {

constexpr int kTaps = 21;

// The design parameters and every field the design derives from them.
struct LiteralDesign {
    int32_t type = 0;
    double dt = 1.0 / 44100.0;
    double q = 1.0;
    double freq = 100.0;
    double gain_db = 0.0;

    double a1 = 0.0, a0 = 0.0, b1 = 0.0, b0 = 0.0, d = 0.0;
    double phi11 = 0.0, phi12 = 0.0, phi21 = 0.0, phi22 = 0.0;
    double gamma1[kTaps] = {};
    double gamma2[kTaps] = {};
};

LiteralDesign make_literal(int32_t type, double dt, double q, double freq, double gain_db);

// The prototype's coefficients a1, a0, b1, b0, d.
void literal_prototype(LiteralDesign& design);
// phi11..phi22 = exp(2 pi freq t M) by the closed form, from design.a1, a0, freq.
void literal_eval_expm(LiteralDesign& design, double t);
// The whole design: coefficients, 651 exponentials for the weights, then Phi at dt.
void literal_recalculate(LiteralDesign& design);
// a1*a1 + (-4*a0) as the closed form forms it; the literal design is NaN where it is 0.
double literal_disc(const LiteralDesign& design);

// Running state for literal_step.
struct LiteralState {
    double x1 = 0.0;
    double x2 = 0.0;
    int32_t hist_pos = 0;
    double hist[kTaps] = {};
};

// One sample through a designed section, in the order the running rules give: the input
// part summed from the newest input to the oldest, then added to the transition of the state.
double literal_step(const LiteralDesign& design, LiteralState& state, double u);

// exp(w0 t M), M = [[-a1, 1], [-a0, 0]], w0 = 2 pi freq with the same double 2 pi the
// filters use, by a Taylor series with scaling and squaring in long double. Defined
// for every a1, a0, including disc == 0.
struct SeriesExpm {
    long double m11, m12, m21, m22;
};
SeriesExpm series_expm(double a1, double a0, double freq, double t);

// The literal design with each exponential taken from series_expm (rounded to double):
// finite and accurate at critical damping, for comparison within a tolerance.
void series_recalculate(LiteralDesign& design);

}  // namespace nym_reference
