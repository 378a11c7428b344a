// Elementary functions that give the same bits on every compiler, C library, operating
// system and processor, because the filter designs must. Each result is the double
// nearest to the exact value (ties to even) for every argument, subnormal results
// included: correctly rounded, so any other correctly rounding implementation gives the
// same bits.
//
// Only double additions, subtractions, multiplications and divisions, integer
// operations and bit copies are used, each in an order written out in the source; the
// project compiles without contraction into fused multiply-adds, and x86 code uses
// SSE2, never the x87 unit. What the results assume of the floating-point environment:
//
// - Rounding to nearest (the default, and what audio hosts run with). A caller that cannot
//   be sure of it holds a NearestRounding while it calls them: under another rounding mode
//   their argument reductions could leave the range their tables cover.
// - Flush-to-zero and denormals-are-zero may be on or off: the bits do not change for
//   arguments and results of magnitude above 2^-900 (every value a design meets). Below
//   that, a subnormal result flushes to zero under flush-to-zero as any arithmetic does;
//   a subnormal argument of sin or sinh is returned unchanged.
//
// Not-a-number arguments give not-a-number; results beyond the double range give
// infinity (or zero), as the C library's functions do.
#pragma once

namespace nym_math {

double exp(double x);
// 10 to the power x, the same as std::pow(10.0, x).
double exp10(double x);

double sin(double x);
double cos(double x);
// Both at once, bit for bit what sin(x) and cos(x) return, at less cost.
void sincos(double x, double& sin_x, double& cos_x);

double sinh(double x);
double cosh(double x);
// Both at once, bit for bit what sinh(x) and cosh(x) return, at less cost.
void sinhcosh(double x, double& sinh_x, double& cosh_x);

// Many arguments at once, x[0] to x[n - 1]: each result is bit for bit what the
// one-argument function gives for its argument, at a fraction of the cost per argument
// on the designs' arguments. An argument whose rounding the vector code cannot settle is
// finished by the one-argument function. The results may not overlap the arguments.
void exp_n(const double* x, double* out, int n);
void sincos_n(const double* x, double* sin_x, double* cos_x, int n);
void sinhcosh_n(const double* x, double* sinh_x, double* cosh_x, int n);

// The vector code is built for the baseline instruction set and, on x86, for AVX2; the
// functions above run the widest this processor has. Naming one runs that one, which is
// how the tests compare both with the one-argument functions.
enum class VectorUnit { Baseline, Avx2 };
bool available(VectorUnit unit);
VectorUnit widest_vector_unit();
void exp_n(VectorUnit unit, const double* x, double* out, int n);
void sincos_n(VectorUnit unit, const double* x, double* sin_x, double* cos_x, int n);
void sinhcosh_n(VectorUnit unit, const double* x, double* sinh_x, double* cosh_x, int n);
// Holds the functions above, and the designs' own vector code, to the baseline even where
// the processor has AVX2 (or lets them use it again), so that tests can run a design's
// baseline code on any machine. Not to be changed while designs run on other threads.
void use_baseline_only(bool baseline_only);

// For as long as it lives, the calling thread rounds to nearest; the mode it had before,
// whatever a host set, is put back when it goes. Other bits of the floating-point control
// state (flush-to-zero, exception masks) are left as they are.
//
// Compilers take the rounding mode to be fixed and may move arithmetic on values held in
// registers across the switch; values that come in as arguments pass through hold() once
// the guard stands, and results go through it before it goes, which pins the arithmetic
// between the two.
class NearestRounding {
public:
    NearestRounding();
    ~NearestRounding();
    NearestRounding(const NearestRounding&) = delete;
    NearestRounding& operator=(const NearestRounding&) = delete;

    template <typename T> T hold(T value) const {
        asm volatile("" : "+m"(value));
        return value;
    }

private:
    unsigned int saved_;
};

}  // namespace nym_math
