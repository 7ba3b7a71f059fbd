#pragma once
// Sparse multivariate polynomials with integer coefficients.
//
// A MultiPoly is a variable list and an ordered map from exponent vector to
// non-zero coefficient. Exponent vectors never end in a zero (the constant
// monomial is the empty vector, x_i the vector of length i + 1 ending in 1)
// and are never longer than the variable list, so plain lexicographic order
// on the vectors is the lexicographic monomial order with the first
// variable most significant: iteration runs from the constant term upward
// and the last entry is the greatest monomial.
//
// Exponents are unsigned 32-bit. Every product and power adds them with a
// check and refuses an overflow with ExponentTooLarge ("exponent exceeds
// u32::MAX"); powers of sums are bounded beforehand by their possible term
// count and coefficient size and refused past kMultiPolyTermCeiling and
// kMultiPolyCoefficientBits the same way. Long products and powers poll the
// calling thread's budget and the cancellation flag; a refusal for that
// reason is ExponentTooLarge too, carrying the budget failure (its `budget`)
// for the caller to report.
//
// gcd, factorisation, exact division and resultants go through FLINT
// (multipoly_flint.cpp).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "flint/flint_mpoly.hpp"
#include "kernel/pool.hpp"
#include "poly/poly_errors.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {

using ExpVec = std::vector<std::uint32_t>;
using MultiTerms = std::map<ExpVec, BigInt>;

// The most terms a power of a sum may be expected to have before it is
// refused, and the most bits its coefficients may be expected to need.
inline constexpr std::uint64_t kMultiPolyTermCeiling = std::uint64_t{1} << 22;
inline constexpr std::uint64_t kMultiPolyCoefficientBits = std::uint64_t{1} << 32;

struct MultiPoly {
  std::vector<ExprId> vars;
  MultiTerms terms;

  bool operator==(const MultiPoly&) const = default;
  bool is_zero() const { return terms.empty(); }
  // One term, the empty vector, coefficient 1.
  bool is_one() const;

  // The term map of expr over vars. Only Symbol nodes listed in vars are
  // variables (the first occurrence of an id gives its position). The first
  // refusal in evaluation order wins: Add and Mul arguments left to right,
  // for Pow the exponent before the base. Reads the pool only.
  static Result<MultiTerms, ConversionError> from_expr(ExprId expr, const std::vector<ExprId>& vars,
                                                       const ExprPool& pool);
  static Result<MultiPoly, ConversionError> from_symbolic(ExprId expr, std::vector<ExprId> vars, const ExprPool& pool);
  // For a power at the root, from_expr's answer or refusal, with the same
  // budget polls, in FLINT's form in ctx (of at least vars.size()
  // variables); nothing for any other root.
  static std::optional<Result<FlintMPoly, ConversionError>> root_power_from_expr(ExprId expr,
                                                                                 const std::vector<ExprId>& vars,
                                                                                 const ExprPool& pool,
                                                                                 const FlintMPolyCtx& ctx);
  // c over vars (no term for 0).
  static MultiPoly constant(std::vector<ExprId> vars, std::int64_t c);
  static MultiPoly constant_big(std::vector<ExprId> vars, const BigInt& c);

  // The expression of the polynomial: one product per term in term order,
  // joined by ExprPool::add; Integer 0 for the zero polynomial.
  ExprId to_expr(ExprPool& pool) const;

  // Ring operations; both operands consumed. Operands over different
  // variable lists panic "MultiPoly arithmetic requires both operands to
  // share the same variable list".
  static MultiPoly add(MultiPoly a, MultiPoly b);
  static MultiPoly sub(MultiPoly a, MultiPoly b);
  static Result<MultiPoly, ConversionError> mul(MultiPoly a, MultiPoly b);
  MultiPoly neg() &&;

  // The total degree (as a 64-bit sum: 32-bit exponents of several
  // variables may add up past 2^32 - 1); 0 for the zero polynomial.
  std::uint64_t total_degree() const;
  // The largest exponent of vars[i]; 0 for zero and for i past the list.
  std::uint32_t degree_in(std::size_t i) const;
  // d/d vars[i], over a copy of vars; zero for i at or past the list.
  MultiPoly derivative(std::size_t i) const;
  // The non-negative gcd of the coefficients; 0 for zero.
  BigInt integer_content() const;
  // Every coefficient divided exactly by the content; signs unchanged.
  MultiPoly primitive_part() const;

  // Text with the generic names x0, x1, ...: "-5 + 3x0^2x1".
  void fmt(std::string& sink) const;

  // --- through FLINT (multipoly_flint.cpp) ---------------------------------

  // The gcd with a positive greatest-term coefficient, over a copy of this
  // variable list; nothing for differing lists, a zero operand or a FLINT
  // failure.
  std::optional<MultiPoly> gcd(const MultiPoly& other) const;
  struct Factorization;
  Result<Factorization, FactorError> factor_z() const;
};

// The expression MultiPoly{vars, terms of f}.to_expr builds, node for node,
// read from FLINT's form f (in a context of at least vars.size()
// variables) without the term map; nothing when an exponent passes
// u32::MAX (multipoly_from_flint's refusal).
std::optional<ExprId> flint_mpoly_to_expr(const FlintMPoly& f, const std::vector<ExprId>& vars, ExprPool& pool);

// Text with the pool's symbol names ("x" + position for other nodes).
std::string multipoly_text(const MultiPoly& p, const ExprPool& pool);

// Term-map cores: acc + other (both consumed) and acc − other (acc
// consumed), and a·b with checked exponents.
MultiTerms terms_add(MultiTerms acc, MultiTerms other);
MultiTerms terms_sub(MultiTerms acc, const MultiTerms& other);
void terms_negate(MultiTerms& t);
Result<MultiTerms, ConversionError> terms_mul(const MultiTerms& a, const MultiTerms& b);
// The budget stop, if any, of a product of operands of a_terms and b_terms
// terms: terms_mul polls once for a large product, and once per 256 rows of
// the first operand for a smaller one, as the schoolbook loop does.
std::optional<BudgetExceeded> product_budget_stop(std::uint64_t a_terms, std::uint64_t b_terms);
// a·b for the FLINT forms (in one context) of two term maps, with
// terms_mul's checks and budget polls: the same product, or the same
// refusal, as terms_mul of the two maps.
Result<FlintMPoly, ConversionError> flint_mpoly_mul_checked(const FlintMPoly& a, const FlintMPoly& b);
// The schoolbook double loop, the reference for the FLINT product terms_mul
// takes for all but the smallest operands; same checks.
Result<MultiTerms, ConversionError> terms_mul_schoolbook(const MultiTerms& a, const MultiTerms& b);
// t^e by squaring (inside FLINT for a sum); t^0 = 1 also for zero. Refused before any work past the
// term and coefficient ceilings.
Result<MultiTerms, ConversionError> multipoly_pow(const MultiTerms& t, std::uint32_t e);
// multipoly_pow's answer or refusal, with the same budget polls, in FLINT's
// form in ctx, whose variables are at least as many as t's exponent
// vectors are long; a power of a sum is not converted back.
Result<FlintMPoly, ConversionError> multipoly_pow_in_flint(const MultiTerms& t, std::uint32_t e,
                                                           const FlintMPolyCtx& ctx);
// Whether t^e stays within the exponent range and the ceilings.
bool multipoly_pow_fits(const MultiTerms& t, std::uint64_t e);
// The largest sum of the exponents of a key of a term map (any coefficient
// type), as a 64-bit sum; 0 for the empty map.
template <class TermMap>
std::uint64_t terms_total_degree(const TermMap& t) {
  std::uint64_t best = 0;
  for (const auto& [v, c] : t) {
    std::uint64_t s = 0;
    for (std::uint32_t e : v) s += e;
    if (s > best) best = s;
  }
  return best;
}
// The most entries of any vector of t, the largest exponent of each position.
std::vector<std::uint32_t> terms_max_exponents(const MultiTerms& t);
// The budget's or the cancellation's stop of the work now, if any.
std::optional<BudgetExceeded> multipoly_work_stop();

// --- FLINT bridge and the operations on it (multipoly_flint.cpp) -----------

FlintMPolyCtx flint_mpoly_ctx_new(std::size_t nvars);
FlintMPoly flint_mpoly_new(const FlintMPolyCtx& ctx);
// The FLINT polynomial of p in ctx (ctx has at least max(|vars|, 1) variables).
FlintMPoly multipoly_to_flint(const MultiPoly& p, const FlintMPolyCtx& ctx);
FlintMPoly terms_to_flint(const MultiTerms& t, const FlintMPolyCtx& ctx);
// The term map of f; nothing when an exponent passes 2^32 - 1.
std::optional<MultiTerms> multipoly_from_flint(const FlintMPoly& f);

// FLINT's factorisation: unit times the product of factor^exponent, the
// factors over the input's variable list in FLINT's order.
struct MultiPoly::Factorization {
  BigInt unit;
  std::vector<std::pair<MultiPoly, std::int32_t>> factor_list;

  // Whether unit · ∏ factor^exponent (repeated multiplication) is input.
  bool verification(const MultiPoly& input) const;
};
using MultiPolyFactorization = MultiPoly::Factorization;

// (constant, factors) or nothing for zero and a FLINT failure.
std::optional<std::pair<BigInt, std::vector<std::pair<MultiPoly, std::int32_t>>>> multipoly_factor_list(
    const MultiPoly& p);
// a / b over a's list when b divides a exactly; nothing otherwise, also for
// a zero b (FLINT would end the process).
std::optional<MultiPoly> multipoly_divides(const MultiPoly& a, const MultiPoly& b);
// Exact quotient in f's context; nothing when inexact or g is zero.
std::optional<FlintMPoly> flint_mpoly_divides(const FlintMPoly& f, const FlintMPoly& g);
// The resultant eliminating variable var; nothing on FLINT failure or for a
// var outside the context.
std::optional<FlintMPoly> flint_mpoly_resultant(const FlintMPoly& f, const FlintMPoly& g, std::size_t var);

}  // namespace veltrane
