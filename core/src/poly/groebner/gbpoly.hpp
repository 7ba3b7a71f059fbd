#pragma once
// The Gröbner-basis engine over ℚ: the sparse polynomial GbPoly, its
// arithmetic, S-polynomials and normal forms, Buchberger's algorithm with
// its critical-pair queue, the final inter-reduction, the change of order
// to lex (FGLM), the signature-based basis, and the GroebnerBasis value
// with its entries and queries.
//
// A GbPoly carries no variable names: exponent position i stands for the
// caller's i-th variable. Its terms are kept in ascending lexicographic
// order of their exponent vectors (position 0 first), whatever monomial
// order a computation runs under; leading terms are found by scanning.
//
// The long runs (buchberger, fglm, f5 and the entries built on them) poll
// the cancellation flag and the budget once per S-pair or candidate and
// return the BudgetExceeded value when either stops them.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "kernel/numbers.hpp"
#include "poly/monomial_order.hpp"

namespace veltrane {

// One unsigned 32-bit exponent per variable.
using ExpVector = std::vector<std::uint32_t>;

struct GbPoly {
  std::size_t n_vars = 0;
  // Term k has the exponents exps[k·n_vars, (k+1)·n_vars) and the coefficient
  // coeffs[k]. Terms ascend in plain lexicographic order of their exponent
  // vectors; no coefficient is zero; the zero polynomial has no term.
  std::vector<std::uint32_t> exps;
  std::vector<BigRat> coeffs;

  GbPoly() = default;
  explicit GbPoly(std::size_t n) : n_vars(n) {}

  std::size_t size() const { return coeffs.size(); }
  bool is_zero() const { return coeffs.empty(); }
  std::span<const std::uint32_t> exponents(std::size_t k) const {
    return std::span<const std::uint32_t>(exps).subspan(k * n_vars, n_vars);
  }
  const BigRat& coeff(std::size_t k) const { return coeffs[k]; }
  // The coefficient of the monomial e, or null when e has no term.
  const BigRat* find(std::span<const std::uint32_t> e) const;

  // Appends a term above every term already there (the caller keeps the
  // ascending order and passes a non-zero coefficient of n_vars exponents).
  void push_term(std::span<const std::uint32_t> e, BigRat c);
  // The polynomial of these terms in any order: equal monomials are added,
  // zero sums dropped. Every vector has n entries.
  static GbPoly from_terms(std::size_t n, std::vector<std::pair<ExpVector, BigRat>> terms);

  bool operator==(const GbPoly& o) const { return n_vars == o.n_vars && exps == o.exps && coeffs == o.coeffs; }
};

// Exponent-vector helpers shared by the engine's files.
namespace gbmono {

inline std::uint32_t exponent_sum(std::span<const std::uint32_t> e) {
  std::uint32_t s = 0;
  for (std::uint32_t x : e) s += x;
  return s;
}

// d divides m: the same length and no exponent of d above m's.
inline bool divides(std::span<const std::uint32_t> d, std::span<const std::uint32_t> m) {
  if (d.size() != m.size()) return false;
  for (std::size_t k = 0; k < d.size(); ++k) {
    if (d[k] > m[k]) return false;
  }
  return true;
}

// The position-wise maximum over the shorter length.
inline ExpVector exp_lcm(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
  const std::size_t w = a.size() < b.size() ? a.size() : b.size();
  ExpVector l(w);
  for (std::size_t k = 0; k < w; ++k) l[k] = a[k] > b[k] ? a[k] : b[k];
  return l;
}

}  // namespace gbmono

// A leading term read in place.
struct GbTermRef {
  std::span<const std::uint32_t> monomial;
  const BigRat* coeff;
};

// An order name after lower-casing ("LEX" is lex, "DegRevLex" grevlex); no
// trimming; any other text is kUnknownOrder. (Full Unicode lower-casing maps
// no character outside ASCII onto the letters of these names, so ASCII
// lower-casing decides the same.)
MonomialOrder parse_order_name(std::string_view text);

GbPoly gbpoly_constant(const BigRat& c, std::size_t n);
GbPoly gbpoly_monomial(ExpVector e, const BigRat& c);
GbPoly gbpoly_add(const GbPoly& a, const GbPoly& b);
GbPoly gbpoly_neg(const GbPoly& a);
GbPoly gbpoly_mul(const GbPoly& a, const GbPoly& b);
// The product, or its budget stop: the product's work is charged first
// (charge_polynomial_product) and the budget is polled as it runs.
Result<GbPoly, BudgetExceeded> gbpoly_mul_within_budget(const GbPoly& a, const GbPoly& b);
// (c · x^m) · a; c is not zero.
GbPoly gbpoly_mul_term(const GbPoly& a, std::span<const std::uint32_t> m, const BigRat& c);
GbPoly gbpoly_monic(const GbPoly& a, MonomialOrder order);
std::optional<ExpVector> gbpoly_leading_monomial(const GbPoly& a, MonomialOrder order);
std::optional<GbTermRef> gbpoly_leading_term(const GbPoly& a, MonomialOrder order);
std::optional<BigRat> gbpoly_leading_coeff(const GbPoly& a, MonomialOrder order);
// The index of the leading term, or nothing for the zero polynomial.
std::optional<std::size_t> gbpoly_leading_index(const GbPoly& a, MonomialOrder order);
bool gbpoly_is_one(const GbPoly& a);
// The largest of d0 and the exponent sums of terms [begin, end) of a.
std::uint32_t max_total_degree_fold(const GbPoly& a, std::size_t begin, std::size_t end, std::uint32_t d0);
// The total degree: the fold over every term from 0 (0 for the zero polynomial).
std::uint32_t gbpoly_total_degree(const GbPoly& a);
GbPoly s_polynomial(const GbPoly& a, const GbPoly& b, MonomialOrder order);
// The remainder of p on full division by the divisors, trying them
// cyclically from the one that divided last.
GbPoly gbpoly_reduce(const GbPoly& p, std::span<const GbPoly> divisors, MonomialOrder order);

// ---- Buchberger's algorithm ------------------------------------------------------

struct CriticalPair {
  ExpVector lcm;
  std::size_t i = 0;  // the older element
  std::size_t j = 0;  // the newer element, i < j
  std::uint32_t sugar = 0;
  std::uint32_t degree = 0;  // exponent sum of lcm

  bool operator==(const CriticalPair&) const = default;
};

// The pair order as a "less" for a max-heap (std::push_heap and friends):
// the greatest pair — lowest sugar, then lowest degree, then larger i, then
// larger j — comes out first.
struct CriticalPairLess {
  bool operator()(const CriticalPair& a, const CriticalPair& b) const {
    if (a.sugar != b.sugar) return a.sugar > b.sugar;
    if (a.degree != b.degree) return a.degree > b.degree;
    if (a.i != b.i) return a.i < b.i;
    return a.j < b.j;
  }
};

// Adds the pairs (i, n), i < n, that survive the product and chain criteria
// and drops the old pairs that element n makes superfluous (Gebauer–Möller).
// `queue` is a heap under CriticalPairLess before and after. Reads only the
// leading monomials and the total degrees at insertion.
void update_pairs(std::span<const ExpVector> leading_monomials, std::span<const std::uint32_t> degrees,
                  std::vector<CriticalPair>& queue, std::size_t n);

// The pairs a run took from its queue, in the order it took them.
struct BuchbergerTrace {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
};

// The reduced Gröbner basis of the ideal of polys under the order, monic, in
// insertion order (inputs first, then S-polynomial remainders, minus the
// elements the inter-reduction removes). The empty list for the zero ideal.
Result<std::vector<GbPoly>, BudgetExceeded> buchberger(std::vector<GbPoly> polys, MonomialOrder order,
                                                       BuchbergerTrace* trace = nullptr);

// Reduces every element by all the others, in list order: a remainder that is
// zero is removed, any other replaces its element, made monic. Survivors keep
// their order.
std::vector<GbPoly> interreduce(std::vector<GbPoly> basis, MonomialOrder order);

// ---- change of order to lex ----------------------------------------------------

// Every variable has a pure power among the grevlex leading monomials.
bool is_zero_dimensional(const std::vector<GbPoly>& basis, std::size_t n_vars);
// The standard monomials of a grevlex basis in grevlex-ascending order, or
// nothing when the staircase reaches total degree 50.
std::optional<std::vector<ExpVector>> standard_monomials(const std::vector<GbPoly>& basis, std::size_t n_vars);
// The reduced lex basis of a zero-dimensional grevlex basis, elements in
// ascending lex order of their leading monomials, or nothing when the
// conversion declines.
Result<std::optional<std::vector<GbPoly>>, BudgetExceeded> fglm(const std::vector<GbPoly>& basis, std::size_t n_vars);

// The eliminants of a zero-dimensional ideal from its grevlex basis: for
// every variable i with wanted[i], the monic generator of I ∩ ℚ[x_i]
// (coefficients constant term first), found by linear algebra on the normal
// forms of the powers of x_i and checked exactly; dimension is the number of
// standard monomials. Nothing when the ideal is not zero-dimensional or the
// staircase reaches the degree limit.
struct Eliminants {
  std::size_t dimension = 0;
  std::vector<std::vector<BigRat>> polys;  // empty where not wanted
};
Result<std::optional<Eliminants>, BudgetExceeded> zero_dimensional_eliminants(const std::vector<GbPoly>& basis,
                                                                              std::size_t n_vars,
                                                                              const std::vector<bool>& wanted);

// ---- the signature-based basis ---------------------------------------------------

// The same reduced basis as buchberger (as a set; the sequence may differ).
Result<std::vector<GbPoly>, BudgetExceeded> f5(std::vector<GbPoly> polys, MonomialOrder order);

// ---- the basis value and its entries -----------------------------------------------

struct GroebnerBasis {
  std::vector<GbPoly> polys;  // reduced and monic
  MonomialOrder order = kLex;

  bool operator==(const GroebnerBasis&) const = default;
};

// The lex basis: grevlex Buchberger then FGLM for a zero-dimensional ideal
// (elements by ascending lex leading monomial), lex Buchberger otherwise
// (insertion order).
Result<GroebnerBasis, BudgetExceeded> groebner_lex(std::vector<GbPoly> polys);
Result<GroebnerBasis, BudgetExceeded> groebner_buchberger_entry(std::vector<GbPoly> polys, MonomialOrder order);
// An order the parser does not know runs as lex.
Result<GroebnerBasis, BudgetExceeded> groebner_f5_entry(std::vector<GbPoly> polys, MonomialOrder order);
GbPoly groebner_reduce_entry(const GroebnerBasis& basis, const GbPoly& p);
bool groebner_contains(const GroebnerBasis& basis, const GbPoly& p);
// The remainder of p by the basis, polling the budget as it reduces: a
// reduction of a huge power takes as many steps as its degree.
Result<GbPoly, BudgetExceeded> groebner_reduce_polled(const GroebnerBasis& basis, const GbPoly& p);
// The generators with a zero exponent at every listed position.
GroebnerBasis groebner_eliminate(const GroebnerBasis& basis, std::span<const std::size_t> positions);
// Whether the generators free of the listed positions form a basis of the
// elimination ideal, for a basis in `order` (plain or parametric): no
// position listed, or lex with the listed positions first.
// Otherwise they may miss elements of it: over [x, t, y] the lex basis of
// {x − t, y − t²} has no generator free of t, while x² − y is in the ideal.
bool groebner_eliminate_is_exact(MonomialOrder order, std::span<const std::size_t> positions);

}  // namespace veltrane
