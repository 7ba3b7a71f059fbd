#pragma once
// The front end of the genus-zero substitutions: find the one radical of an
// integrand, test rationals for rational square roots, recognise a power's
// base as the radicand, and rewrite an integrand in the substitution's new
// variable.
//
//   find_single_radical   the one distinct (index, radicand) pair of the
//                         x-dependent radicals (x^(p/q) with |q| ≥ 2, a
//                         one-argument sqrt or cbrt); none for zero or several
//   is_radicand           base = N/D as rational functions (not a constant)
//   rewrite_in_euler_variable, rewrite_with_split_radical,
//   rewrite_in_parameter  x replaced by its expression in the new variable,
//                         every power of the radicand by the matching power
//                         of the new variable's expression; none when an
//                         x-dependent part is not a sum, product, power or
//                         recognised root, or a radicand power does not
//                         become an integer power
//
// Nothing here fails other than by returning none.

#include <cstdint>
#include <optional>
#include <vector>

#include "calculus/limit_helpers.hpp"
#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

struct Radical {
  std::uint64_t index;
  ExprId radicand;
  bool operator==(const Radical&) const = default;
};

std::optional<Radical> find_single_radical(ExprId e, ExprId x, const ExprPool& pool);
void collect_var_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<Radical>& out);
// The non-negative rational square root of q when numerator and
// denominator are both perfect squares; none otherwise (q < 0 included).
std::optional<BigRat> exact_rational_sqrt(const BigRat& q);
bool is_radicand(ExprId base, const QPoly& N, const QPoly& D, ExprId x, const ExprPool& pool);
std::optional<ExprId> rewrite_in_euler_variable(ExprId e, ExprId x, const QPoly& N, ExprId root_of_t, ExprId x_of_t,
                                                ExprPool& pool);
std::optional<ExprId> rewrite_with_split_radical(ExprId e, ExprId x, const QPoly& N, ExprId amp, ExprId s,
                                                 ExprId x_value, ExprPool& pool);
std::optional<ExprId> rewrite_in_parameter(ExprId e, ExprId x, const QPoly& N, const QPoly& D, std::uint64_t m,
                                           ExprId s, ExprId x_of_s, ExprPool& pool);
// n = 1: e; a product: each factor; b^k with an Integer k: b^(k·n); else e^n.
ExprId distribute_power(ExprId e, std::int64_t n, ExprPool& pool);
// substitute_and_simplify (simplify(subs(e, {key → value})), the log
// dropped) is the one of the limit code.

}  // namespace veltrane
