#pragma once
// The structural tests and fixed builders the limit engine decides its
// branches with. Each test fixes exactly which node shapes count (what is
// zero, infinite, linear, positive, a pole); they read nodes through the
// pool and compare by id, and none fails. The tests that simplify call the
// default simplifier on sub-expressions. All walks recurse once per nesting
// level: callers pass expressions that passed the depth guard.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane {

// The side a limit is taken from.
enum class LimitDirection : std::uint8_t { TwoSided = 0, Plus = 1, Minus = 2 };

// --- builders ----------------------------------------------------------------------

// (-1)·∞ (pool mul).
ExprId neg_infinity(ExprPool& pool);
// ∞ when bit 7 of `sign` is clear, -∞ when it is set (callers pass 1 or 255).
ExprId signed_infinity(ExprPool& pool, std::uint8_t sign);
// pi·(1/2), pi the pool's pi_symbol().
ExprId half_pi(ExprPool& pool);
// simplify(a · b^-1).
ExprId quotient(ExprId a, ExprId b, ExprPool& pool);
// tidy_limit_value(simplify(e with var := point)).
ExprId substitute_point(ExprId e, ExprId var, ExprId point, ExprPool& pool);
// simplify(expr with var := value).
ExprId substitute_and_simplify(ExprId expr, ExprId var, ExprId value, ExprPool& pool);
// The factors of a product, nested products flattened; [e] otherwise.
std::vector<ExprId> product_factors(ExprId e, const ExprPool& pool);
// (N, D): the factors b^n with a negative Integer n (|n| < 2^32) go to D as
// b^|n|, b^0 becomes 1 in N, every other factor stays in N; each side is 1,
// its one factor or their product (no simplification).
std::pair<ExprId, ExprId> numerator_denominator(ExprId e, ExprPool& pool);
// The value a limit strategy reports: simplified, with sin/sinh/tan of a zero
// value made 0, cos/cosh/exp of one made 1 and powers of a base that
// simplifies to 1 made 1 unless the exponent is infinite or has a pole.
ExprId tidy_limit_value(ExprId e, ExprPool& pool);

// --- tests -------------------------------------------------------------------------

bool is_pos_infinity(ExprId e, const ExprPool& pool);
bool is_neg_infinity(ExprId e, const ExprPool& pool);
bool simplifies_to_one(ExprId e, ExprPool& pool);
bool is_zero_value(ExprId e, ExprPool& pool);
// e, whose only symbol is pi, is proved 0 (limit_constants.cpp): by exact
// rational arithmetic, by merging powers of positive constant bases, or by
// the normal form of a sum of radicals of positive rationals.
bool is_zero_constant(ExprId e, ExprPool& pool);
// e with (b^r)^q merged to b^(r·q) and (√b)^q to b^(q/2) for every
// positive constant base b, and function arguments that are rational
// functions of π cancelled (no simplification otherwise).
ExprId fold_constant_powers(ExprId e, ExprPool& pool);
// w is ±∞, holds a symbol other than pi, or has a finite ball: a value that
// holds a pole (tan(2π)⁻¹, 0·0⁻¹) has none.
bool limit_value_is_number(ExprId w, const ExprPool& pool);
// The sign of a constant whose only symbol is pi when a ball tells it.
std::optional<int> constant_sign(ExprId c, const ExprPool& pool);
bool is_log_of(ExprId e, ExprId var, const ExprPool& pool);
bool has_fractional_power(ExprId e, const ExprPool& pool);
bool is_polynomial_in(ExprId e, ExprId var, const ExprPool& pool);
bool has_other_symbol(ExprId e, ExprId var, const ExprPool& pool);
bool is_symbol_free(ExprId e, const ExprPool& pool);
bool free_of_infinity_and_markers(ExprId e, const ExprPool& pool);
bool is_admissible_limit_value(ExprId e, const ExprPool& pool);
// A sum, anywhere in e, that holds both +∞ and −∞ (∞ − ∞, which has no
// value).
bool has_infinity_difference(ExprId e, const ExprPool& pool);
bool is_structurally_positive(ExprId e, const ExprPool& pool);
bool contains_special_function(ExprId e, const ExprPool& pool);
bool has_pole_after_simplify(ExprId e, ExprPool& pool);
bool has_zero_power_without_value(ExprId e, const ExprPool& pool);
bool has_exp_like_pole(ExprId e, ExprId var, ExprId point, ExprPool& pool);
// The slope of e = slope·var + b with numbers; none when e is not of that
// shape, and for a product whose slope is not a normal double.
std::optional<double> linear_slope(ExprId e, ExprId var, const ExprPool& pool);
// e holds a function node without a finite value once its arguments are
// simplified: a pole, or a value neither a double nor a ball gives. Substituted arguments
// keep the parameters they hold until they are simplified (Γ(a·0) is Γ(0)
// once a·0 is 0), and a function without a double evaluator (ψ(0)) is
// invisible to the value test; the simplifier then folds 0·Γ(a·0) and
// 0·ψ(0) to 0.
bool has_function_without_value(ExprId e, ExprPool& pool);
// A function of e with a branch cut or an isolated pole off the real line
// (log, arg, roots, powers with a non-integer exponent, atan, asinh, asin, acos,
// atanh, acosh, tan, tanh) whose argument, on an approach that may leave the
// real line (the argument holds I, or the point is not real), reaches its
// cut or pole at the point, or whose value there cannot be told: a
// principal value read off such a node need not be the limit from either
// side (log(e^(ix)) tends to −iπ as x falls to π, not to log(−1) = iπ;
// atan(i) has no value).
bool meets_cut_off_real_line(ExprId e, ExprId var, ExprId point, ExprPool& pool);
// The same for the function `name` at the value v of its argument, read as
// a limit passed inside.
bool value_meets_cut(std::string_view name, ExprId v, const ExprPool& pool);
// The numeric one-sided test: e is NaN at four points on the requested side
// of the point and finite at one of four on the other side.
bool undefined_on_side(ExprId e, ExprId var, ExprId point, LimitDirection direction, const ExprPool& pool);

}  // namespace veltrane
