// The Puiseux expander: an expression in the marker h as Σ c_q·h^q + O(h^N)
// with exact rational exponents.
//
// Whatever has an ordinary Laurent series at h = 0 is left to series_expand
// (the fallback); the expander itself handles what that engine declines:
// powers with a rational exponent (by the generalised binomial series of the
// leading term times 1 + u, u of positive valuation), sqrt and cbrt, sums and
// products of such (a product re-expands a factor further when the poles of
// the others eat into its precision), and a function head applied to an
// argument with fractional exponents (the Taylor series of the head at the
// argument's constant term, composed with the rest by Horner's rule). A head
// applied to a pole has no truncation exponent; a logarithm of a vanishing
// quantity needs a log term no Puiseux series has: both are refused.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "calculus/puiseux.hpp"
#include "calculus/series.hpp"
#include "kernel/dag.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// Upper limit on the pool's node count, checked by pxs_poll. The largest uint64 value leaves it
// without effect until a caller lowers it through puiseux_work_ceiling. Being thread-local, a
// limit set on one thread does not touch expansions on another.
thread_local std::uint64_t tl_puiseux_ceiling = std::numeric_limits<std::uint64_t>::max();

// Every nested puiseux_expand_node call passes depth + 1; the call that arrives with depth 25
// stops with NotReached.
constexpr std::uint32_t kPuiseuxMaxDepth = 25;
// Bounds the number of powers of u, counting u^0, that puiseux_pow sums. A small valuation of u
// drives this up: m = 2 with w = 1/100 would need 200 powers and is refused.
constexpr std::int64_t kPuiseuxMaxBinomialTerms = 96;
// Bounds the Taylor order requested for a function head before it is composed with its argument.
constexpr std::int64_t kPuiseuxMaxCompositionOrder = 96;
constexpr std::uint32_t kPuiseuxMaxFallbackOrder = 256;

PuiseuxError pxs_budget_stop(BudgetExceeded b) {
  PuiseuxError e;
  e.kind = PuiseuxError::Kind::Budget;
  e.budget = b;
  return e;
}

// Says that a limit was hit or the precision gained was too small. Unlike NoExpansion it makes no
// statement about whether an expansion exists.
PuiseuxError pxs_not_reached() {
  PuiseuxError e;
  e.kind = PuiseuxError::Kind::NotReached;
  return e;
}

PuiseuxError pxs_no_expansion(Obstruction o) {
  PuiseuxError e;
  e.kind = PuiseuxError::Kind::NoExpansion;
  e.obstruction = o;
  return e;
}

// Zero to a power that is not an integer (0^(5/2), left so by the
// simplifier): the series engine's derivatives were evaluated at a branch
// point, where the expression has no Taylor series even when these values are
// zero ((2·h)^(5/2) gives 0^(5/2) + 5·0^(3/2)·h, and its valuation is 5/2).
bool pxs_at_branch_point(ExprId c, const ExprPool& pool) {
  return search_dag(pool, c, [&](ExprId, const ExprNode& n) {
    const auto* p = std::get_if<node::Pow>(&n);
    if (p == nullptr || !is_integer_zero(p->base, pool)) return Search::Descend;
    const ExprNode& e = pool.get(p->exp);
    if (std::holds_alternative<node::Rational>(e)) return Search::Found;
    // A float exponent with an integer value, such as 2.0, does not count as a branch point.
    if (const auto* f = std::get_if<node::Float>(&e)) {
      if (!mpfr_integer_p(f->value.inner())) return Search::Found;
    }
    return Search::Descend;
  });
}

// The cancellation flag, the budget and the node ceiling, in that order.
std::optional<PuiseuxError> pxs_poll(const ExprPool& pool) {
  if (is_cancelled()) return pxs_budget_stop(BudgetExceeded::cancelled());
  if (std::optional<BudgetExceeded> b = check_time_and_steps()) return pxs_budget_stop(*b);
  // The pool grows with each simplified product and sum, so its length serves as the measure of
  // work done.
  if (pool.len() > tl_puiseux_ceiling) return pxs_not_reached();
  return std::nullopt;
}

ExprId pxs_simplified(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

ExprId pxs_times(ExprId a, ExprId b, ExprPool& pool) { return pxs_simplified(pool.mul({a, b}), pool); }

// ⌈q⌉ of an exact rational.
BigInt pxs_ceil(const BigRat& q) {
  BigInt out;
  // Rounds towards plus infinity, so 5/2 gives 3 and -5/2 gives -2. Term counts and orders derived
  // from it err on the side of one term more.
  mpz_cdiv_q(out.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return out;
}

// c·h^q for every term: the coefficients multiplied by k (simplified).
PuiseuxSeries pxs_scaled(const PuiseuxSeries& s, ExprId k, ExprPool& pool) {
  // A constant factor leaves the truncation exponent as it is. Going through puiseux_insert_term
  // drops a product that turns out to be zero.
  PuiseuxSeries out;
  out.order = s.order;
  for (const auto& [q, c] : s.terms) puiseux_insert_term(out.terms, q, pxs_times(c, k, pool), pool);
  return out;
}

// Exact values of constants built from rationals by sums, products and
// rational powers of positive rationals: Σ c·∏ pᵉ over primes p with
// exponents e in (0, 1), the c rational. Distinct products ∏ pᵉ are linearly
// independent over ℚ, so the value is zero exactly when no term is left. The
// simplifier folds no rational power (16^(-5/2), (1/4)^(-1/4) stay), so a
// coefficient such as -1/4·(1/4)^-1·(1/4)^(-1/4) + 2^(1/2) reaches the
// expander unsimplified though it is 0.
using PxsRadicalKey = std::vector<std::pair<std::uint64_t, BigRat>>;
using PxsRadical = std::map<PxsRadicalKey, BigRat>;

// State of one zero test. The memo is keyed by expression, so a shared subexpression is evaluated
// once, and a failed evaluation is remembered as an empty optional.
struct PxsRadicalWork {
  const ExprPool& pool;
  std::map<ExprId, std::optional<PxsRadical>> memo;
  std::size_t visits = 0;
};

constexpr std::size_t kPxsRadicalVisits = 4096;
constexpr std::size_t kPxsRadicalTerms = 64;
constexpr long kPxsRadicalShift = 512;

// The primes of n > 0 with their multiplicities; nothing when a cofactor past
// the trial division is not surely prime.
std::optional<std::vector<std::pair<std::uint64_t, long>>> pxs_prime_factors(BigInt n) {
  std::vector<std::pair<std::uint64_t, long>> out;
  for (std::uint64_t p = 2; p <= 100000 && n > 1; p += (p == 2 ? 1 : 2)) {
    // All smaller primes have been divided out, so a composite n would need a factor below p. For
    // 12, p = 2 leaves 3 with k = 2; at p = 3, 9 exceeds 3 and the loop ends with 3 as the last
    // prime.
    if (BigInt(p) * p > n) break;  // n is a prime then
    long k = 0;
    while (mpz_divisible_ui_p(n.get_mpz_t(), p) != 0) {
      mpz_divexact_ui(n.get_mpz_t(), n.get_mpz_t(), p);
      ++k;
    }
    if (k) out.emplace_back(p, k);
  }
  if (n > 1) {
    // What is left has no prime factor up to 100000, so below 100000² it must be prime. From there
    // on it could be a product of two larger primes, and the evaluation gives up instead of
    // guessing.
    if (n >= BigInt(100000) * 100000) return std::nullopt;
    out.emplace_back(n.get_ui(), 1);
  }
  return out;
}

// c·pᵗ for the integer t into the coefficient, or false when t is too large.
bool pxs_scale_by_prime_power(BigRat& c, std::uint64_t p, const BigInt& t) {
  // Bounds the size of the integers built here. Exceeding it makes the value unknown, not zero.
  if (abs(t) > kPxsRadicalShift) return false;
  BigInt power;
  const BigInt magnitude = abs(t);
  mpz_ui_pow_ui(power.get_mpz_t(), p, magnitude.get_ui());
  if (t > 0) {
    c *= power;
  } else {
    c /= power;
  }
  return true;
}

// The single term (c, key)^r, c > 0 unless r is an integer.
std::optional<std::pair<BigRat, PxsRadicalKey>> pxs_radical_term_power(const BigRat& c, const PxsRadicalKey& key,
                                                                       const BigRat& r) {
  // Collects the exponent of each prime from the key and, for a fractional r, from the factors of
  // c, then splits it into a whole part for the coefficient and a fraction for the key. For
  // 16^(-5/2), 16 = 2^4 gives the exponent -10, so the result is 1/1024 with an empty key. For
  // (1/4)^(-1/4) the denominator 2² gives 1/2, so the result is 1·2^(1/2).
  BigRat coefficient = 1;
  std::map<std::uint64_t, BigRat> exponents;
  for (const auto& [p, e] : key) exponents[p] += e * r;
  // An integer power needs no factoring, so c may be negative here. A fractional power of a
  // negative c has no real positive radical form and is refused below.
  if (r.get_den() == 1) {
    const BigInt e = r.get_num();
    if (abs(e) > kPxsRadicalShift) return std::nullopt;
    BigRat power = 1;
    for (BigInt i = 0; i < abs(e); ++i) power *= c;
    coefficient = e >= 0 ? power : BigRat(1) / power;
  } else {
    if (c <= 0) return std::nullopt;
    for (const auto& [num, sign] : {std::pair{c.get_num(), 1}, std::pair{c.get_den(), -1}}) {
      std::optional<std::vector<std::pair<std::uint64_t, long>>> f = pxs_prime_factors(num);
      if (!f) return std::nullopt;
      for (const auto& [p, k] : *f) exponents[p] += BigRat(sign * k) * r;
    }
  }
  PxsRadicalKey out;
  for (auto& [p, e] : exponents) {
    BigInt whole;
    // Floor, not truncation, puts the remaining fraction in [0, 1) for negative exponents too:
    // -1/4 becomes the whole part -1 and the fraction 3/4. Without this one value could have two
    // keys, and equal terms would not cancel.
    mpz_fdiv_q(whole.get_mpz_t(), e.get_num_mpz_t(), e.get_den_mpz_t());
    if (!pxs_scale_by_prime_power(coefficient, p, whole)) return std::nullopt;
    BigRat frac = e - BigRat(whole);
    frac.canonicalize();
    if (frac != 0) out.emplace_back(p, frac);
  }
  return std::make_pair(coefficient, out);
}

// Multiplies term by term. The joined key may name a prime twice; raising it to the power 1 merges
// these entries and restores the normal form. So 2^(1/2)·2^(1/2) adds up to the exponent 1 and
// comes out as the coefficient 2 with an empty key.
std::optional<PxsRadical> pxs_radical_mul(const PxsRadical& a, const PxsRadical& b) {
  PxsRadical out;
  for (const auto& [ka, ca] : a) {
    for (const auto& [kb, cb] : b) {
      PxsRadicalKey key = ka;
      key.insert(key.end(), kb.begin(), kb.end());
      std::optional<std::pair<BigRat, PxsRadicalKey>> t = pxs_radical_term_power(BigRat(1), key, BigRat(1));
      if (!t) return std::nullopt;
      BigRat& slot = out[t->second];
      slot += ca * cb * t->first;
      // Zero coefficients are never kept, since an empty map is what stands for the value 0.
      if (slot == 0) out.erase(t->second);
      if (out.size() > kPxsRadicalTerms) return std::nullopt;
    }
  }
  return out;
}

std::optional<PxsRadical> pxs_radical_value(ExprId e, PxsRadicalWork& w);

std::optional<PxsRadical> pxs_radical_value_of(ExprId e, PxsRadicalWork& w) {
  const ExprNode& n = w.pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) {
    PxsRadical v;
    // Zero is the empty map, not a term with coefficient 0.
    if (i->value != 0) v[{}] = BigRat(i->value);
    return v;
  }
  if (const auto* q = std::get_if<node::Rational>(&n)) return PxsRadical{{{}, q->value}};
  if (const auto* a = std::get_if<node::Add>(&n)) {
    PxsRadical sum;
    for (ExprId arg : a->args) {
      std::optional<PxsRadical> v = pxs_radical_value(arg, w);
      if (!v) return std::nullopt;
      for (const auto& [k, c] : *v) {
        BigRat& slot = sum[k];
        slot += c;
        if (slot == 0) sum.erase(k);
      }
      if (sum.size() > kPxsRadicalTerms) return std::nullopt;
    }
    return sum;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    PxsRadical product{{{}, BigRat(1)}};
    for (ExprId arg : m->args) {
      std::optional<PxsRadical> v = pxs_radical_value(arg, w);
      if (!v) return std::nullopt;
      std::optional<PxsRadical> next = pxs_radical_mul(product, *v);
      if (!next) return std::nullopt;
      product = std::move(*next);
    }
    return product;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const std::optional<BigRat> r = node_rational_value(w.pool, p->exp);
    if (!r) return std::nullopt;
    std::optional<PxsRadical> base = pxs_radical_value(p->base, w);
    if (!base) return std::nullopt;
    // Zero to a positive power is zero; to a zero or negative power it is left without a value.
    if (base->empty()) {
      if (*r > 0) return PxsRadical{};
      return std::nullopt;
    }
    // A single term can take a fractional power, because the power distributes over its prime
    // factors. A sum of radicals cannot, since the result would in general not be a sum of such
    // terms.
    if (base->size() == 1) {
      const auto& [key, c] = *base->begin();
      std::optional<std::pair<BigRat, PxsRadicalKey>> t = pxs_radical_term_power(c, key, *r);
      if (!t) return std::nullopt;
      return PxsRadical{{t->second, t->first}};
    }
    // Sums are raised by repeated multiplication, for integer exponents from 0 to 8 only. For
    // example (1 + 2^(1/2))² becomes 3 + 2·2^(1/2).
    if (r->get_den() != 1 || *r < 0 || *r > 8) return std::nullopt;
    PxsRadical power{{{}, BigRat(1)}};
    for (BigInt i = 0; i < r->get_num(); ++i) {
      std::optional<PxsRadical> next = pxs_radical_mul(power, *base);
      if (!next) return std::nullopt;
      power = std::move(*next);
    }
    return power;
  }
  // Symbols, floats, function calls and other nodes have no exact value here, which makes each
  // sum, product or power containing them unknown as well.
  return std::nullopt;
}

std::optional<PxsRadical> pxs_radical_value(ExprId e, PxsRadicalWork& w) {
  if (auto it = w.memo.find(e); it != w.memo.end()) return it->second;
  // Running out of visits yields an unknown value, which pxs_is_zero reports as not zero.
  if (++w.visits > kPxsRadicalVisits) return std::nullopt;
  std::optional<PxsRadical> v = pxs_radical_value_of(e, w);
  w.memo.emplace(e, v);
  return v;
}

// The Integer 0, or a constant whose exact value is 0.
bool pxs_is_zero(ExprId e, const ExprPool& pool) {
  // True is a proof of zero, while false may also mean that the value could not be determined. A
  // coefficient that vanishes for reasons beyond radical arithmetic can therefore stay in a series
  // as its leading term.
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value == 0;
  if (std::holds_alternative<node::Rational>(n) || std::holds_alternative<node::Symbol>(n)) return false;
  PxsRadicalWork w{pool, {}, 0};
  std::optional<PxsRadical> v = pxs_radical_value(e, w);
  return v && v->empty();
}

}  // namespace

std::uint64_t& puiseux_work_ceiling() { return tl_puiseux_ceiling; }

// A zero constant gives an empty term map, in line with the rule that no term known to be zero is
// stored.
PuiseuxSeries puiseux_constant(ExprId c, const BigRat& n, const ExprPool& pool) {
  PuiseuxSeries s;
  s.order = n;
  if (!pxs_is_zero(c, pool)) s.terms.emplace(BigRat(0), c);
  return s;
}

// Can lower the truncation exponent but never raise it. The term at exactly the truncation
// exponent goes as well, since O(h^N) already covers h^N.
void puiseux_truncate(PuiseuxSeries& s, const BigRat& n) {
  if (n < s.order) s.order = n;
  s.terms.erase(s.terms.lower_bound(s.order), s.terms.end());
}

// For a series without terms this is only a lower bound: nothing is known below the truncation
// exponent, and the true leading exponent may be higher.
BigRat puiseux_valuation(const PuiseuxSeries& s) { return s.terms.empty() ? s.order : s.terms.begin()->first; }

// Keeps the rule the other routines rely on: no stored coefficient is known to be zero, so the
// first map entry can serve as the leading term. When a sum cancels, its entry is removed.
void puiseux_insert_term(std::map<BigRat, ExprId>& terms, const BigRat& q, ExprId c, ExprPool& pool) {
  if (pxs_is_zero(c, pool)) return;
  auto it = terms.find(q);
  if (it == terms.end()) {
    terms.emplace(q, c);
    return;
  }
  const ExprId sum = pxs_simplified(pool.add({it->second, c}), pool);
  if (pxs_is_zero(sum, pool)) {
    terms.erase(it);
  } else {
    it->second = sum;
  }
}

// The sum is only as precise as the less precise operand, and terms at or past that exponent are
// dropped.
PuiseuxSeries puiseux_add(const PuiseuxSeries& a, const PuiseuxSeries& b, ExprPool& pool) {
  PuiseuxSeries out;
  out.order = a.order < b.order ? a.order : b.order;
  for (const PuiseuxSeries* s : {&a, &b}) {
    for (const auto& [q, c] : s->terms) {
      if (q < out.order) puiseux_insert_term(out.terms, q, c, pool);
    }
  }
  return out;
}

PuiseuxSeries puiseux_mul(const PuiseuxSeries& a, const PuiseuxSeries& b, ExprPool& pool) {
  PuiseuxSeries out;
  // The unknown remainder of one factor is multiplied by the leading term of the other, and the
  // worse of the two products limits the result. With h^(-1) + O(h^2) and h^(1/2) + O(h^3), the
  // bounds are 5/2 and 2, so the product is known to O(h^2).
  const BigRat left = a.order + puiseux_valuation(b);
  const BigRat right = b.order + puiseux_valuation(a);
  out.order = left < right ? left : right;
  for (const auto& [qa, ca] : a.terms) {
    for (const auto& [qb, cb] : b.terms) {
      const BigRat q = qa + qb;
      if (q < out.order) puiseux_insert_term(out.terms, q, pxs_times(ca, cb, pool), pool);
    }
  }
  return out;
}

Result<PuiseuxSeries, PuiseuxError> puiseux_pow(const PuiseuxSeries& s, const BigRat& p, const BigRat& n,
                                                ExprPool& pool) {
  if (s.terms.empty()) {
    // 0^p: only a positive integer power of an unknown remainder is known to vanish further.
    if (p.get_den() != 1 || p <= 0) return err(pxs_not_reached());
    PuiseuxSeries out;
    const BigInt& k = p.get_num();
    out.order = s.order * (k < BigInt(std::numeric_limits<std::uint32_t>::max()) + 1 ? BigRat(k) : BigRat(1));
    return out;
  }
  // Example: (4·h + h²)^(1/2) with s.order = 3 and n = 5/2. Here v = 1, c0 = 4, pv = 1/2 and u =
  // h/4 + O(h²), so m = 2 and two powers are needed. The sum is 1 + h/8, and multiplying by
  // 4^(1/2)·h^(1/2) gives the result to O(h^(5/2)).
  const auto& [v, c0] = *s.terms.begin();
  const BigRat pv = p * v;
  PuiseuxSeries empty;
  // The power starts at h^pv, so O(h^pv) is a true answer when nothing below that exponent is
  // asked for.
  empty.order = pv;
  if (n - pv <= 0) return empty;
  // s = c0·h^v·(1 + u).
  const ExprId inv = pxs_simplified(pool.pow(c0, pool.integer(-1)), pool);
  PuiseuxSeries u;
  u.order = s.order - v;
  for (auto it = std::next(s.terms.begin()); it != s.terms.end(); ++it) {
    puiseux_insert_term(u.terms, it->first - v, pxs_times(it->second, inv, pool), pool);
  }
  const BigRat relative = n - pv;
  // Relative precision: neither more than the caller needs nor more than u supports.
  const BigRat m = relative < u.order ? relative : u.order;
  if (m <= 0) return empty;
  const BigRat w = puiseux_valuation(u);
  if (w <= 0) return err(pxs_no_expansion(Obstruction::UnsupportedShape));
  // The power u^k starts at k·w, so powers with k ≥ m/w lie past the truncation. With m = 2 and w
  // = 1/2 the powers 0 to 3 suffice. If u has no terms, w is at least m and only the constant 1
  // remains.
  const BigInt k_terms = pxs_ceil(m / w);
  if (k_terms > kPuiseuxMaxBinomialTerms) return err(pxs_not_reached());
  const std::int64_t kk = k_terms.get_si();
  PuiseuxSeries sum = puiseux_constant(pool.integer(1), m, pool);
  PuiseuxSeries pk = sum;
  BigRat binom(1);
  for (std::int64_t k = 1; k < kk; ++k) {
    if (std::optional<PuiseuxError> stop = pxs_poll(pool)) return err(std::move(*stop));
    pk = puiseux_mul(pk, u, pool);
    puiseux_truncate(pk, m);
    // Later powers start higher still, so none of them can contribute below m.
    if (pk.terms.empty()) break;
    // Steps from C(p, k-1) to C(p, k) in exact rationals: for p = 1/2 the values are 1/2, then
    // -1/8. For a non-negative integer p the factor reaches zero, and the sum ends as the ordinary
    // binomial formula does.
    binom *= (p - (k - 1));
    binom /= k;
    if (binom != 0) sum = puiseux_add(sum, pxs_scaled(pk, rational_to_expr(pool, binom), pool), pool);
  }
  puiseux_truncate(sum, m);
  const ExprId c0p = pxs_simplified(pool.pow(c0, rational_to_expr(pool, p)), pool);
  PuiseuxSeries out;
  out.order = pv + sum.order;
  for (const auto& [q, c] : sum.terms) puiseux_insert_term(out.terms, q + pv, pxs_times(c, c0p, pool), pool);
  return out;
}

// Has three outcomes: an error stops the whole expansion, an empty optional means the series
// engine has no usable answer and the caller should try its own rules, and a value is the finished
// series.
Result<std::optional<PuiseuxSeries>, PuiseuxError> puiseux_series_fallback(ExprId e, ExprId h, const BigRat& n,
                                                                           ExprPool& pool) {
  const BigInt top = pxs_ceil(n);
  std::uint64_t order = kPuiseuxMaxFallbackOrder;
  if (top >= 1 && top <= std::numeric_limits<std::uint32_t>::max()) {
    order = top.get_ui();
  } else if (top == 0) {
    order = 1;
  }
  const ExprId zero = pool.integer(0);
  for (int shortfalls = 0;;) {
    if (std::optional<PuiseuxError> stop = pxs_poll(pool)) return err(std::move(*stop));
    if (order > kPuiseuxMaxFallbackOrder) return err(pxs_not_reached());
    Result<SeriesData, TaylorError> r = series_expand(e, h, zero, static_cast<std::uint32_t>(order), pool);
    if (!r.ok()) return std::optional<PuiseuxSeries>{};
    const SeriesData& data = r.value();
    for (ExprId c : data.coeffs) {
      // One unusable coefficient discards the whole result, because a formal Taylor series at such
      // a point says nothing about the real leading exponent.
      if (has_division_by_zero(c, pool) || has_non_finite_value(c, pool) || pxs_at_branch_point(c, pool)) {
        return std::optional<PuiseuxSeries>{};
      }
    }
    PuiseuxSeries s;
    for (std::size_t i = 0; i < data.coeffs.size(); ++i) {
      puiseux_insert_term(s.terms, BigRat(data.valuation + static_cast<std::int64_t>(i)), data.coeffs[i], pool);
    }
    // Coefficient i belongs to h^(valuation + i), so the first unknown exponent is the valuation
    // plus the number of coefficients.
    const BigRat reached(data.valuation + static_cast<std::int64_t>(data.coeffs.size()));
    s.order = reached;
    if (data.coeffs.empty()) return std::optional<PuiseuxSeries>{std::move(s)};
    if (reached >= n) return std::optional<PuiseuxSeries>{std::move(s)};
    // A pole uses up part of the requested order. With valuation -1 and 3 coefficients only
    // exponent 2 is reached; if n = 3, the missing 1 is added to the order for the next try. At
    // most four expansions are made.
    if (++shortfalls >= 4) return err(pxs_not_reached());
    const BigInt more = pxs_ceil(n - reached);
    const std::uint64_t step =
        more >= 1 && more <= std::numeric_limits<std::uint32_t>::max() ? more.get_ui() : std::uint64_t{1};
    order = std::min<std::uint64_t>(order + step, std::numeric_limits<std::uint32_t>::max());
  }
}

// A float is converted to the exact binary fraction it holds: 0.5 becomes 1/2, but 0.1 does not
// become 1/10. NaN and infinity have no rational value.
std::optional<BigRat> rational_value_of(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* f = std::get_if<node::Float>(&n)) {
    if (f->value.is_nan() || f->value.is_inf()) return std::nullopt;
    BigRat q;
    mpfr_get_q(q.get_mpq_t(), f->value.inner());
    return q;
  }
  return node_rational_value(pool, e);
}

namespace {

using PxsResult = Result<PuiseuxSeries, PuiseuxError>;

PxsResult pxs_expand_base_power(ExprId base, const BigRat& p, ExprId h, const BigRat& n, std::uint32_t depth,
                                ExprPool& pool) {
  PxsResult s = puiseux_expand_node(base, h, n, depth + 1, pool);
  if (!s.ok()) return s;
  // A base whose terms all cancel below the truncation ((1 + h)² − 1 to
  // order 1) has no leading term to raise: it is expanded further, twice at
  // most, before the power gives up on it.
  for (int more = 0; more < 2 && s.value().terms.empty(); ++more) {
    // Starting from order 1, the retries ask for 3 and then, if that yields order 3, for 7.
    const BigRat further = 2 * s.value().order + 1;
    s = puiseux_expand_node(base, h, further, depth + 1, pool);
    if (!s.ok()) return s;
  }
  // Raising to p turns the base's relative precision, order - v, into the truncation p·v + order -
  // v; solving for at least n gives this bound. For p = -1, v = 2 and n = 3 the base must reach 7,
  // and the result then reaches -2 + 5 = 3. The valuation has to be known first, hence the earlier
  // expansion.
  const BigRat need = n + (1 - p) * puiseux_valuation(s.value());
  if (need > s.value().order) {
    s = puiseux_expand_node(base, h, need, depth + 1, pool);
    if (!s.ok()) return s;
  }
  return puiseux_pow(s.value(), p, n, pool);
}

// Needs at least one factor, since parts[0] starts the product. A first expansion to n supplies
// the valuations, from which the precision each factor really needs is worked out.
PxsResult pxs_expand_product(const std::vector<ExprId>& factors, ExprId h, const BigRat& n, std::uint32_t depth,
                             ExprPool& pool) {
  std::vector<PuiseuxSeries> parts;
  parts.reserve(factors.size());
  for (ExprId f : factors) {
    PxsResult s = puiseux_expand_node(f, h, n, depth + 1, pool);
    if (!s.ok()) return s;
    parts.push_back(std::move(s).value());
  }
  // The product of the valuations of the others shifts what each factor must reach.
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<BigRat> valuations;
    BigRat total(0);
    for (const PuiseuxSeries& s : parts) {
      valuations.push_back(puiseux_valuation(s));
      total += valuations.back();
    }
    bool replaced = false;
    for (std::size_t j = 0; j < parts.size(); ++j) {
      // With factors h^(-1/2) and f and n = 2, f must be known up to 5/2.
      const BigRat need = n - (total - valuations[j]);
      if (need > parts[j].order) {
        PxsResult s = puiseux_expand_node(factors[j], h, need, depth + 1, pool);
        if (!s.ok()) return s;
        parts[j] = std::move(s).value();
        replaced = true;
      }
    }
    // An expansion that replaced a part without terms can change its valuation and so the needs of
    // the others; hence the repeated passes, three at most.
    if (!replaced) break;
  }
  PuiseuxSeries acc = std::move(parts[0]);
  for (std::size_t j = 1; j < parts.size(); ++j) {
    if (std::optional<PuiseuxError> stop = pxs_poll(pool)) return err(std::move(*stop));
    acc = puiseux_mul(acc, parts[j], pool);
  }
  return acc;
}

PxsResult pxs_expand_power(ExprId e, ExprId base, ExprId exponent, ExprId h, const BigRat& n, std::uint32_t depth,
                           ExprPool& pool) {
  Result<std::optional<PuiseuxSeries>, PuiseuxError> fb = puiseux_series_fallback(e, h, n, pool);
  if (!fb.ok()) return err(std::move(fb).error());
  if (fb.value()) return std::move(*fb.value());
  std::optional<BigRat> p;
  // Only an exponent independent of h with a rational value can be treated by the binomial series.
  if (is_free_of(pool, exponent, h)) p = rational_value_of(exponent, pool);
  if (!p) return err(pxs_no_expansion(Obstruction::UnsupportedShape));
  return pxs_expand_base_power(base, *p, h, n, depth, pool);
}

// Tries the series engine on the whole call first. Otherwise the argument is split into a constant
// a0 and a part g of positive valuation, the head is expanded around a0 in an auxiliary marker,
// and g is put in for that marker.
PxsResult pxs_expand_function(ExprId e, const std::string& name, const std::vector<ExprId>& args, ExprId h,
                              const BigRat& n, std::uint32_t depth, ExprPool& pool) {
  Result<std::optional<PuiseuxSeries>, PuiseuxError> fb = puiseux_series_fallback(e, h, n, pool);
  if (!fb.ok()) return err(std::move(fb).error());
  if (fb.value()) return std::move(*fb.value());
  if (args.size() != 1) return err(pxs_no_expansion(Obstruction::UnsupportedShape));
  if (name == "sqrt") return pxs_expand_base_power(args[0], BigRat(1, 2), h, n, depth, pool);
  if (name == "cbrt") return pxs_expand_base_power(args[0], BigRat(1, 3), h, n, depth, pool);
  PxsResult inner_r = puiseux_expand_node(args[0], h, n, depth + 1, pool);
  if (!inner_r.ok()) return inner_r;
  PuiseuxSeries g = std::move(inner_r).value();
  // A negative exponent in the argument means it grows without bound as h goes to 0, so there is
  // no constant term to expand around.
  if (!g.terms.empty() && g.terms.begin()->first < 0) return err(pxs_no_expansion(Obstruction::EssentialSingularity));
  ExprId a0 = pool.integer(0);
  if (auto it = g.terms.find(BigRat(0)); it != g.terms.end()) {
    a0 = it->second;
    g.terms.erase(it);
  }
  const BigRat t = n < g.order ? n : g.order;
  // The argument is constant up to its truncation, so the head's value there is the whole
  // expansion.
  if (g.terms.empty()) return puiseux_constant(pxs_simplified(pool.func(name, {a0}), pool), t, pool);
  const BigRat w = puiseux_valuation(g);
  if (w <= 0) return err(pxs_no_expansion(Obstruction::UnsupportedShape));
  // name(a0 + c) in the marker c, composed with c = g.
  const ExprId c = pool.symbol("__pcomp", Domain::Real);
  const ExprId f = pool.func(name, {pxs_simplified(pool.add({a0, c}), pool)});
  // Powers of g from t/w on start at or past h^t. With t = 2 and w = 1/2, the order 4 is enough.
  const BigInt k = pxs_ceil(t / w);
  std::uint32_t order = 1;
  if (k >= 1 && k <= kPuiseuxMaxCompositionOrder) {
    order = static_cast<std::uint32_t>(k.get_ui());
  } else if (k != 0) {
    return err(pxs_not_reached());
  }
  Result<SeriesData, TaylorError> r = series_expand(f, c, pool.integer(0), order, pool);
  if (!r.ok()) {
    PuiseuxError e2;
    e2.kind = PuiseuxError::Kind::Message;
    e2.message = r.error().display();
    return err(std::move(e2));
  }
  const SeriesData& data = r.value();
  if (std::optional<std::size_t> bad = first_indeterminate_coefficient(data.coeffs, pool)) {
    // An indeterminate coefficient at index 0 of a logarithm means that a0 is zero, as in
    // log(h^(1/2)); it gets its own obstruction.
    return err(pxs_no_expansion(*bad == 0 && name == "log" ? Obstruction::LogOfVanishing
                                                           : Obstruction::IndeterminateCoefficient));
  }
  if (data.coeffs.empty()) return err(pxs_not_reached());
  PuiseuxSeries acc;
  // The Taylor remainder begins with g raised to the number of coefficients, that is, at w times
  // that number.
  acc.order = w * BigRat(static_cast<long>(data.coeffs.size()));
  // Horner's rule from the highest coefficient down. Each constant is added with the current
  // acc.order, so the addition itself costs no precision.
  for (std::size_t i = data.coeffs.size(); i-- > 0;) {
    if (std::optional<PuiseuxError> stop = pxs_poll(pool)) return err(std::move(*stop));
    acc = puiseux_mul(acc, g, pool);
    acc = puiseux_add(acc, puiseux_constant(data.coeffs[i], acc.order, pool), pool);
  }
  // The head may have a pole or a zero at a0. Its coefficients then start at c^valuation, so the
  // Horner sum still has to be multiplied by g to that power.
  if (data.valuation != 0) {
    PxsResult shift = puiseux_pow(g, BigRat(data.valuation), n, pool);
    if (!shift.ok()) return shift;
    acc = puiseux_mul(acc, shift.value(), pool);
  }
  return acc;
}

}  // namespace

// Central recursion: sums, products, powers and functions expand their parts through it. The order
// of the returned series may differ from n, so callers must read it instead of assuming n;
// products and powers expand again when it falls short.
Result<PuiseuxSeries, PuiseuxError> puiseux_expand_node(ExprId e, ExprId h, const BigRat& n, std::uint32_t depth,
                                                        ExprPool& pool) {
  if (std::optional<PuiseuxError> stop = pxs_poll(pool)) return err(std::move(*stop));
  if (depth >= kPuiseuxMaxDepth) return err(pxs_not_reached());
  if (is_free_of(pool, e, h)) return puiseux_constant(pxs_simplified(e, pool), n, pool);
  if (e == h) {
    PuiseuxSeries s;
    s.order = n;
    s.terms.emplace(BigRat(1), pool.integer(1));
    return s;
  }
  // Taken by value: the recursion adds nodes to the pool while the argument lists of this node are
  // still being walked.
  const ExprNode node = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&node)) {
    // Starts from 0 + O(h^n), so the sum never claims more than n, and an operand with less
    // precision lowers it further.
    PuiseuxSeries acc = puiseux_constant(pool.integer(0), n, pool);
    for (ExprId arg : a->args) {
      PxsResult s = puiseux_expand_node(arg, h, n, depth + 1, pool);
      if (!s.ok()) return s;
      acc = puiseux_add(acc, s.value(), pool);
    }
    return acc;
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) return pxs_expand_product(m->args, h, n, depth, pool);
  if (const auto* p = std::get_if<node::Pow>(&node)) return pxs_expand_power(e, p->base, p->exp, h, n, depth, pool);
  if (const auto* f = std::get_if<node::Func>(&node))
    return pxs_expand_function(e, f->name, f->args, h, n, depth, pool);
  // Any other kind of node that contains h has no expansion rule here.
  return err(pxs_no_expansion(Obstruction::UnsupportedShape));
}

}  // namespace veltrane
