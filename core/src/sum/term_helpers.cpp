// Simplified values, integer bounds and integer roots of linear factors.
#include "sum/term_helpers.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <variant>

#include "kernel/walk.hpp"
#include "poly/uni_poly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

// Reads stored expressions and factorizations into plain numbers for summation code: 64-bit
// integers, integer roots, and the values of a symbol for which a point lies inside symbolic
// bounds. For the last of these, affine_bounds extracts the bounds, bounds_holding turns them into
// two inequalities, IntegerRun intersects these and run_text words the outcome. An optional result
// is empty when the input has another shape.
ExprId simplify_value(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

std::optional<std::int64_t> integer_node_i64(const ExprPool& pool, ExprId e) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  if (i == nullptr || !i->value.fits_slong_p()) return std::nullopt;
  return i->value.get_si();
}

std::vector<BigInt> integer_roots(const UniPolyFactorization& f) {
  std::vector<BigInt> out;
  for (const auto& entry : f.factors) {
    if (entry.first.degree() != 1) continue;
    const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(entry.first.poly);
    BigRat root(-c[0], c[1]);
    // Canonical form has a positive, reduced denominator, so a denominator of 1 marks an integer:
    // 2x − 6 gives 6/2 = 3, while 2x − 1 gives 1/2 and is skipped.
    root.canonicalize();
    if (root.get_den() == 1) out.push_back(root.get_num());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::int64_t> linear_integer_roots(const UniPolyFactorization& f, std::int64_t lo, std::int64_t hi) {
  std::vector<std::int64_t> out;
  for (const BigInt& root : integer_roots(f)) {
    if (!root.fits_slong_p()) continue;
    const long v = root.get_si();
    // The roots arrive sorted, so comparing with the last one kept is enough to drop duplicates.
    if (lo <= v && v <= hi && (out.empty() || out.back() != v)) out.push_back(v);
  }
  return out;
}

// Divides by c and rounds inward, floor for an upper limit and ceiling for a lower one, so −2n ≤
// −5 gives n ≥ 3. With c = 0 the condition holds for all n or for none. A call can only narrow the
// run, and empty is not reset.
void IntegerRun::keep_at_most(const BigInt& c, const BigInt& d) {
  if (c == 0) {
    if (d < 0) empty = true;
    return;
  }
  BigInt q;
  if (c > 0) {
    mpz_fdiv_q(q.get_mpz_t(), d.get_mpz_t(), c.get_mpz_t());
    if (!hi || q < *hi) hi = q;
  } else {
    mpz_cdiv_q(q.get_mpz_t(), d.get_mpz_t(), c.get_mpz_t());
    if (!lo || q > *lo) lo = q;
  }
  if (lo && hi && *lo > *hi) empty = true;
}

std::optional<AffineBounds> affine_bounds(const ExprPool& pool, ExprId lo, ExprId hi, ExprId k) {
  std::set<ExprId> symbols;
  collect_symbols(pool, lo, symbols);
  collect_symbols(pool, hi, symbols);
  if (symbols.size() != 1 || *symbols.begin() == k) return std::nullopt;
  const ExprId n = *symbols.begin();
  const auto read = [&](ExprId e) -> std::optional<std::pair<BigInt, BigInt>> {
    Result<UniPoly, ConversionError> p = UniPoly::from_symbolic(e, n, pool);
    if (!p.ok() || p->degree() > 1) return std::nullopt;
    const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(p->poly);
    return std::make_pair(c.size() >= 2 ? c[1] : BigInt(0), c.empty() ? BigInt(0) : c[0]);
  };
  const auto l = read(lo);
  const auto h = read(hi);
  if (!l || !h) return std::nullopt;
  return AffineBounds{n, l->first, l->second, h->first, h->second};
}

// lo(n) ≤ p becomes a_lo·n ≤ p − b_lo, and p ≤ hi(n) becomes −a_hi·n ≤ b_hi − p. Bounds 1 and n
// with p = 3 leave n ≥ 3.
IntegerRun bounds_holding(const AffineBounds& r, const BigInt& p) {
  IntegerRun run;
  run.keep_at_most(r.a_lo, p - r.b_lo);
  run.keep_at_most(-r.a_hi, r.b_hi - p);
  return run;
}

// Does not look at empty, so a caller has to handle an empty run first.
std::string run_text(const IntegerRun& run, const std::string& n) {
  if (run.lo && run.hi && *run.lo == *run.hi) return " when " + n + " = " + run.lo->get_str();
  if (run.lo && run.hi) return " whenever " + n + " is between " + run.lo->get_str() + " and " + run.hi->get_str();
  if (run.lo) return " whenever " + n + " is at least " + run.lo->get_str();
  if (run.hi) return " whenever " + n + " is at most " + run.hi->get_str();
  return " for every value of " + n;
}

bool negative_number(const ExprPool& pool, ExprId e) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value < 0;
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value < 0;
  return false;
}

std::vector<ExprId> collect_negative_power_bases(const ExprPool& pool, ExprId e) {
  std::vector<ExprId> out;
  walk_pows(pool, e, [&](const node::Pow& p) {
    if (negative_number(pool, p.exp)) out.push_back(p.base);
  });
  return out;
}

}  // namespace veltrane
