#pragma once
// The numeric back ends of `evaluate`: small interpreters over one
// expression under a map of symbol values, each returning a value or an
// EvalError.
//
//   evaluate_exact     exact rationals; Float nodes and functions refused
//   interpret_f64      f64 with sqrt, sin, cos, exp, log
//   interpret_complex  complex f64 with principal branches: re, im,
//                      conjugate, sin, cos, exp, log, arg, sqrt, acos, and
//                      the symbol "I" of domain Complex as the imaginary unit
//   evaluate_ball      certified balls (eval/eval_ball.hpp)
//   eval_root_sum      the f64 value of a RootSum, through interpret_complex
//   f64_accuracy_bits, complex_accuracy_bits
//                      the right bits of an f64 or complex value, by balls
//
// Unlike the registry-driven evaluators of eval_f64.hpp these know a fixed
// list of functions and never consult the function registry. Children are
// evaluated in their stored order and the first error ends the walk. Each
// call keeps a memo of the values of the nodes it has evaluated, so an
// expression with heavy sharing costs time linear in its distinct nodes.
// The walks recurse once per nesting level: callers check the depth of
// outside input first (check_depth). None of them checks a budget.

#include <absl/container/flat_hash_map.h>

#include <cstdint>

#include "base/result.hpp"
#include "base/siphash.hpp"
#include "eval/eval_ball.hpp"
#include "eval/eval_error.hpp"
#include "eval/eval_f64.hpp"  // F64Bindings
#include "kernel/pool.hpp"

namespace veltrane {

struct Complex64 {
  double re = 0.0;
  double im = 0.0;
  bool operator==(const Complex64&) const = default;
};

// Symbol values keyed by the id of the Symbol node.
using RationalBindings = absl::flat_hash_map<ExprId, BigRat, KeyedIntHash>;
using ComplexBindings = absl::flat_hash_map<ExprId, Complex64, KeyedIntHash>;

// --- exact -------------------------------------------------------------------------

// Symbols take their bound rationals (an unbound π, which has no rational
// value, is Unsupported with the note kIrrationalPi; every other evaluator
// values an unbound π as π); Integer and Rational nodes are exact;
// Add and Mul are exact sums and products. A Pow needs an Integer exponent
// literal (or a Rational one with denominator 1) that fits in 64 bits: any
// other exponent, even one that would evaluate to an integer, is
// NonIntegerExponent. Every Func is UnsupportedFunction (its arguments are
// not evaluated); Piecewise takes the first branch whose condition holds; a
// Predicate as a value is 1 or 0.
Result<BigRat, EvalError> evaluate_exact(ExprId expr, const ExprPool& pool, const RationalBindings& bindings);
// Comparisons of two exact operands, And / Or (stopping at the first operand
// that decides), Not, True and False. A node that is not a Predicate is
// NotAPredicate; a wrong operand count is OperandCount.
Result<bool, EvalError> evaluate_predicate_exact(ExprId pred, const ExprPool& pool, const RationalBindings& bindings);
// b^n: n = 0 gives 1 (also for b = 0); 0 to a negative power is
// DivisionByZero; n = −2^63 is taken by its unsigned magnitude. A power whose
// value would have more than 2^32 bits is refused with Unsupported and the
// note "power too large" before anything is computed.
Result<BigRat, EvalError> rational_pow_i64(const BigRat& base, std::int64_t n);

// --- f64 -----------------------------------------------------------------------------

// Integers and Rationals rounded correctly to f64, Floats to nearest; Add,
// Mul and Pow by IEEE arithmetic and the math library's pow; a Func with one
// argument named sqrt, sin, cos, exp or log (any other name, or another
// argument count, is UnsupportedFunction, the count checked before the
// argument is evaluated). Piecewise and Predicate as for the exact
// evaluator. Infinities and NaN are values.
Result<double, EvalError> interpret_f64(ExprId expr, const ExprPool& pool, const F64Bindings& bindings);
// The predicate decision of evaluate_predicate_exact with IEEE comparisons
// (a NaN operand makes all but Ne false).
Result<bool, EvalError> interpret_predicate_f64(ExprId pred, const ExprPool& pool, const F64Bindings& bindings);
// interpret_f64, then NonFinite for an infinite or NaN value.
Result<double, EvalError> evaluate_f64(ExprId expr, const ExprPool& pool, const F64Bindings& bindings);

// --- complex f64 -------------------------------------------------------------------

// Numbers are (value, 0). An integer exponent literal, or an exponent that
// evaluates to a real integer, goes through complex_powi (complex_pow_integer
// past 64 bits); any other through complex_pow. Piecewise and
// Predicate nodes are Unsupported ("unknown"). The principal branches refuse
// log(0), arg on the closed negative real axis and the other points listed
// with complex_pow and complex_acos with Unsupported "branch_cut"; the sign
// of a zero imaginary part picks the side of the cut of log.
Result<Complex64, EvalError> interpret_complex(ExprId expr, const ExprPool& pool, const ComplexBindings& bindings);
// interpret_complex, then NonFinite when a part is infinite or NaN.
Result<Complex64, EvalError> evaluate_complex(ExprId expr, const ExprPool& pool, const ComplexBindings& bindings);

// z^n by square-and-multiply. n = 0 gives 1 (also for z = 0); n < 0 is
// DivisionByZero for z = 0 and NonFinite when |z^|n||² is 0, infinite or NaN.
Result<Complex64, EvalError> complex_powi(Complex64 z, std::int64_t n);
// The same for an integer of any size: an exponent literal past 64 bits, or
// a real exponent that is an integer of magnitude 2^63 or more.
Result<Complex64, EvalError> complex_pow_integer(Complex64 z, const BigInt& n);
// exp(w·log z). For z = 0: w real and positive gives 0, w = 0 is
// Unsupported "branch_cut", every other w DivisionByZero.
Result<Complex64, EvalError> complex_pow(Complex64 z, Complex64 w);
// exp(½·log z), so √−4 = (1.2246467991473532e-16, 2.0); √0 = 0.
Complex64 complex_sqrt(Complex64 z);
// π/2 + i·log(iz + √(1 − z²)); Unsupported "branch_cut" where iz + √(1 − z²)
// vanishes.
Result<Complex64, EvalError> complex_acos(Complex64 z);

// --- balls -------------------------------------------------------------------------

// eval_ball at the bindings' precision; BallFailed when it gives no ball.
Result<ArbBall, EvalError> evaluate_ball(ExprId expr, const ExprPool& pool, const BallBindings& bindings);

// --- accuracy of f64 values ----------------------------------------------------------

// The leading bits of the f64 value v of expr at the bindings that are right
// (0 … 53), from a second evaluation on balls (f64_accuracy.cpp); nothing when
// the expression has no ball there.
std::optional<std::uint32_t> f64_accuracy_bits(double v, ExprId expr, const ExprPool& pool,
                                               const F64Bindings& bindings);
// The same for a complex value: real balls when the bindings and the value
// are real, complex balls for sums, products and integer powers otherwise.
std::optional<std::uint32_t> complex_accuracy_bits(Complex64 v, ExprId expr, const ExprPool& pool,
                                                   const ComplexBindings& bindings);

// --- RootSum -----------------------------------------------------------------------

// The real value of Σ body(r) over the complex roots r of `poly` in `var`,
// counted with multiplicity, the other symbols of `body` taking their values
// from `bindings`. `poly` must be a polynomial in `var` with rational
// coefficients of degree 1 to 24; its roots are found numerically and each is
// checked against the polynomial, `body` is evaluated at each with
// interpret_complex, and the sum must be real within a relative 1e-6. Any
// failure gives no value.
std::optional<double> eval_root_sum(ExprId poly, ExprId var, ExprId body, const ComplexBindings& bindings,
                                    const ExprPool& pool);

}  // namespace veltrane
