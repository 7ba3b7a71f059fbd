#pragma once
// Structural operations the three transforms share: sums and products of
// lists, the affine split of an argument, monomial degrees and the reading
// of a quadratic, the small-integer test of an exponent, and the refusal of
// inputs that hold the output variable. None of them simplifies unless it
// says so.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "kernel/node.hpp"
#include "kernel/pool.hpp"
#include "transform/side_conditions.hpp"
#include "transform/transform_error.hpp"

namespace veltrane {

// The largest power of the variable, derivative order or pole order the
// transforms expand (n! and n-fold derivatives grow fast).
inline constexpr std::uint64_t kTransformMaxOrder = 10000;

// The Integer 0 for an empty list, the entry itself for one, else their Add.
ExprId transform_sum(const std::vector<ExprId>& terms, ExprPool& pool);
// The Integer 1 for an empty list, the entry itself for one, else their Mul.
ExprId transform_product(const std::vector<ExprId>& factors, ExprPool& pool);
// transform_product of the list without its i-th entry.
ExprId transform_product_without(const std::vector<ExprId>& factors, std::size_t i, ExprPool& pool);
// The terms of an Add, [e] otherwise.
std::vector<ExprId> transform_terms(const ExprPool& pool, ExprId e);
// Mul(−1, x) and Pow(x, −1), unsimplified.
ExprId transform_negate(ExprId x, ExprPool& pool);
ExprId transform_reciprocal(ExprId x, ExprPool& pool);
// The simplified value of e (the derivation log is dropped), with the
// numeric powers the default rules keep whole folded: q^k for a rational q
// and an Integer k, 1^e, and the rational square roots of rational squares.
ExprId transform_simplify(ExprId e, ExprPool& pool);
// x with the one symbol v replaced by y.
ExprId transform_substitute(ExprId e, ExprId v, ExprId y, ExprPool& pool);

// The value of an Integer node that is 0 or positive below 2^64.
std::optional<std::uint64_t> small_nonnegative_integer(const ExprPool& pool, ExprId e);
// Whether e is the Integer node with value k.
bool transform_is_integer(const ExprPool& pool, ExprId e, long k);

// (coefficient, 0) of a linear monomial c·v (c free of v), (0, e) for e free
// of v; none otherwise.
std::optional<std::pair<ExprId, ExprId>> linear_monomial_coefficient(ExprId e, ExprId v, ExprPool& pool);
// (a, b) with e = a·v + b and a, b free of v; none when e is not of that
// shape. Sums of several coefficients stay unsimplified.
std::optional<std::pair<ExprId, ExprId>> affine_split(ExprId e, ExprId v, ExprPool& pool);
// The degree in v of a monomial: v is 1, an expression free of v is 0,
// v^k (k a small non-negative Integer) is k, a Mul the sum of its factors'
// degrees; none otherwise.
std::optional<std::uint64_t> monomial_degree(ExprId e, ExprId v, const ExprPool& pool);
// The degree of a sum of monomials: the largest term degree, every term
// having one; none otherwise.
std::optional<std::uint64_t> polynomial_shape_degree(ExprId e, ExprId v, const ExprPool& pool);

// A quadratic a2·v² + a1·v + a0 read term by term: the coefficients of the
// terms of each degree are summed (simplified when there are several).
// None when a term has another degree or its coefficient cannot be read.
struct QuadraticCoefficients {
  ExprId a2, a1, a0;
  std::size_t quadratic_terms;  // the number of v² terms
  std::size_t constant_terms;   // the number of terms free of v
};
std::optional<QuadraticCoefficients> read_quadratic(ExprId d, ExprId v, ExprPool& pool);

// The partial fractions of x in v: apart_rational, and apart_param when x
// is not a rational function over ℚ; the conditions apart_param assumed are
// required in its order. A failure is `cannot_invert` with "apart failed: "
// and apart's text, a budget stop its own kind.
Result<ExprId, TransformError> transform_partial_fractions(ExprId x, ExprId v, TransformError::Kind cannot_invert,
                                                           SideConditionRecorder& rec, ExprPool& pool);

// The sum of image(term) over the terms, the first failure returned.
template <class Image>
Result<ExprId, TransformError> transform_sum_of_images(const std::vector<ExprId>& terms, ExprPool& pool,
                                                       Image&& image) {
  std::vector<ExprId> images;
  images.reserve(terms.size());
  for (ExprId term : terms) {
    Result<ExprId, TransformError> g = image(term);
    if (!g.ok()) return g;
    images.push_back(g.value());
  }
  return pool.add(std::move(images));
}

// k for a factor v (1) or v^k (k a positive Integer of one word); none
// otherwise.
std::optional<std::uint64_t> variable_power(const ExprPool& pool, ExprId f, ExprId v);
// g differentiated k times in v (k at most kTransformMaxOrder), each
// derivative multiplied by −v and simplified when `times_minus_v`; a failed
// derivative is `failure`, a budget stop its own kind.
Result<ExprId, TransformError> repeated_derivative(ExprId g, ExprId v, std::uint64_t k, bool times_minus_v,
                                                   const TransformError& failure, ExprPool& pool);

// A term split into its pole factor D^(−k) (k a positive integer below 2^63,
// D depending on v) and the product of the other factors. `ambiguous` when
// a second pole factor on another base, or a larger k, makes the split
// fail.
struct PoleSplit {
  std::optional<ExprId> base;
  std::uint64_t order = 0;
  ExprId numerator = 0;
  bool ambiguous = false;
};
PoleSplit split_pole_factor(ExprId term, ExprId v, ExprPool& pool);

// The budget's or the cancellation's stop now, as a transform error.
std::optional<TransformError> transform_budget_stop();

// The refusal detail of a transform input, none when it has none:
// "∞, which is not a number" when it holds the infinity symbol (the table
// would read it as one more positive parameter: e^{−∞·x²} would give
// (π/∞)^(1/2)); else "<e> depends on the <role> variable" when e holds v.
// A NaN or infinite Float is kept: its image holds it, as the simplifier's
// results do.
std::optional<std::string> transform_input_refusal(ExprId e, ExprId v, const char* role, const ExprPool& pool);

}  // namespace veltrane
