// MultiPoly: representation, ring arithmetic, degrees, content, derivative
// and the two text forms.
#include "poly/multipoly.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "base/panic.hpp"
#include "budget/budget.hpp"
#include "kernel/dag.hpp"

namespace veltrane {
namespace {

constexpr std::uint64_t kMultiMaxExponent = std::numeric_limits<std::uint32_t>::max();
// Products with at least this many term pairs go through FLINT instead of
// the map merge, whose insertions cost more than the two conversions.
constexpr std::uint64_t kFlintProductPairs = 32;
// Products of fewer term pairs than this were map merges before FLINT took
// them, and poll the budget as the merge did: once per 256 rows.
constexpr std::uint64_t kPolledOnceProductPairs = 1024;
// A power of a sum expected to have at most this many terms, each of at
// most this many bits, is FLINT's power in one uninterrupted call (a few
// milliseconds at most).
constexpr std::uint64_t kUninterruptedPowerTerms = std::uint64_t{1} << 14;
constexpr std::uint64_t kUninterruptedPowerBits = std::uint64_t{1} << 10;

ConversionError too_large() { return ConversionError::of(ConversionError::Kind::ExponentTooLarge); }

void trim(ExpVec& v) {
  while (!v.empty() && v.back() == 0) v.pop_back();
}

void add_term(MultiTerms& acc, ExpVec v, const BigInt& c) {
  auto [it, fresh] = acc.try_emplace(std::move(v), c);
  if (!fresh) {
    it->second += c;
    if (it->second == 0) acc.erase(it);
  }
}

void require_same_vars(const MultiPoly& a, const MultiPoly& b) {
  if (a.vars == b.vars) return;
  auto list = [](const std::vector<ExprId>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
    return s + "]";
  };
  panic(
      "assertion `left == right` failed: MultiPoly arithmetic requires both operands to share the same "
      "variable list\n  left: " +
      list(a.vars) + "\n right: " + list(b.vars));
}

// The number of monomials of total degree at most d in n variables,
// C(n + d, n), saturated at `cap`.
std::uint64_t monomial_count(std::uint64_t n, std::uint64_t d, std::uint64_t cap) {
  // C(n + d, n) >= d + 1 for n >= 1, so a degree past the cap decides.
  if (n == 0) return 1;
  if (d >= cap) return cap;
  // C(d + k, k) for k = 1 .. n, each step exact: C·(d + k) / k, the product
  // below cap² (< 2^64 for the caps used here).
  std::uint64_t c = 1;
  for (std::uint64_t k = 1; k <= n; ++k) {
    c = c * (d + k) / k;
    if (c > cap) return cap;
  }
  return c;
}

// The most terms t^e can have for a sum t (e ≥ 2), saturated past
// kMultiPolyTermCeiling: at most |t|^e, and at most C(n + d, n) monomials
// of degree d = e·deg in the n variables that occur.
std::uint64_t power_term_bound(const MultiTerms& t, std::uint64_t e) {
  std::uint64_t count = 1;
  for (std::uint64_t k = 0; k < e && count <= kMultiPolyTermCeiling; ++k) count *= t.size();
  std::uint64_t n = 0;
  std::uint64_t deg = 0;
  for (const auto& [v, c] : t) {
    n = std::max<std::uint64_t>(n, v.size());
    std::uint64_t s = 0;
    for (std::uint32_t x : v) s += x;
    deg = std::max(deg, s);
  }
  const std::uint64_t cap = kMultiPolyTermCeiling + 1;
  const std::uint64_t monomials = deg != 0 && e > cap / deg ? cap : monomial_count(n, deg * e, cap);
  return std::min(count, monomials);
}

std::uint64_t coefficient_bits(const MultiTerms& t) {
  std::uint64_t bits = 0;
  for (const auto& [v, c] : t) bits = std::max<std::uint64_t>(bits, mpz_sizeinbase(c.get_mpz_t(), 2));
  return bits;
}

// The coefficients of t^e for a sum t are at most (|t| · max |c|)^e: e
// times this many bits.
std::uint64_t power_coefficient_bits(const MultiTerms& t) {
  std::uint64_t b = coefficient_bits(t);
  for (std::size_t s = t.size(); s > 1; s >>= 1) ++b;
  return b;
}

void write_name(std::string& sink, std::size_t i, const std::vector<ExprId>& vars, const ExprPool* pool) {
  if (pool != nullptr && i < vars.size()) {
    if (const auto* s = std::get_if<node::Symbol>(&pool->get(vars[i]))) {
      sink += s->name;
      return;
    }
  }
  sink += 'x';
  sink += std::to_string(i);
}

void write_text(const MultiPoly& p, const ExprPool* pool, std::string& sink) {
  if (p.terms.empty()) {
    sink += '0';
    return;
  }
  bool first = true;
  for (const auto& [v, c] : p.terms) {
    const bool negative = sgn(c) < 0;
    if (first)
      sink += negative ? "-" : "";
    else
      sink += negative ? " - " : " + ";
    first = false;
    const BigInt mag = abs(c);
    if (mag != 1 || v.empty()) sink += mag.get_str(10);
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == 0) continue;
      write_name(sink, i, p.vars, pool);
      if (v[i] != 1) {
        sink += '^';
        sink += std::to_string(v[i]);
      }
    }
  }
}

}  // namespace

std::optional<BudgetExceeded> multipoly_work_stop() {
  if (is_cancelled()) return BudgetExceeded::cancelled();
  return check_time_and_steps();
}

bool MultiPoly::is_one() const {
  return terms.size() == 1 && terms.begin()->first.empty() && terms.begin()->second == 1;
}

MultiPoly MultiPoly::constant(std::vector<ExprId> vars, std::int64_t c) {
  MultiPoly p{std::move(vars), {}};
  if (c != 0) p.terms.emplace(ExpVec{}, BigInt(static_cast<long>(c)));
  return p;
}

MultiPoly MultiPoly::constant_big(std::vector<ExprId> vars, const BigInt& c) {
  MultiPoly p{std::move(vars), {}};
  if (c != 0) p.terms.emplace(ExpVec{}, c);
  return p;
}

MultiTerms terms_add(MultiTerms acc, MultiTerms other) {
  // The terms of monomials acc lacks move over as they are; the others add
  // their coefficients.
  acc.merge(other);
  for (auto& [v, c] : other) {
    const auto it = acc.find(v);
    it->second += c;
    if (it->second == 0) acc.erase(it);
  }
  return acc;
}

MultiTerms terms_sub(MultiTerms acc, const MultiTerms& other) {
  BigInt negated;
  for (const auto& [v, c] : other) {
    mpz_neg(negated.get_mpz_t(), c.get_mpz_t());
    add_term(acc, v, negated);
  }
  return acc;
}

void terms_negate(MultiTerms& t) {
  for (auto& [v, c] : t) c = -c;
}

std::vector<std::uint32_t> terms_max_exponents(const MultiTerms& t) {
  std::vector<std::uint32_t> m;
  for (const auto& [v, c] : t) {
    if (v.size() > m.size()) m.resize(v.size(), 0);
    for (std::size_t i = 0; i < v.size(); ++i) m[i] = std::max(m[i], v[i]);
  }
  return m;
}

namespace {

// Whether some product of a term of a and a term of b has an exponent past
// 2^32 - 1: the largest sum at position i is reached by the product of the
// terms holding each one's largest exponent there.
bool product_exponents_overflow(const MultiTerms& a, const MultiTerms& b) {
  const auto ma = terms_max_exponents(a);
  const auto mb = terms_max_exponents(b);
  for (std::size_t i = 0; i < std::min(ma.size(), mb.size()); ++i) {
    if (std::uint64_t{ma[i]} + mb[i] > kMultiMaxExponent) return true;
  }
  return false;
}

// The charge of the product of a and b before it is formed: at most one
// term per pair and per exponent vector the product can reach (the
// product over the variables of the degree sums plus one), each
// coefficient as long as the two largest together; FLINT forms a large
// product in one call.
std::optional<BudgetExceeded> charge_terms_product(const MultiTerms& a, const MultiTerms& b) {
  const std::vector<std::uint32_t> ma = terms_max_exponents(a);
  const std::vector<std::uint32_t> mb = terms_max_exponents(b);
  std::uint64_t reachable = 1;
  for (std::size_t i = 0; i < std::max(ma.size(), mb.size()); ++i) {
    const std::uint64_t da = i < ma.size() ? ma[i] : 0;
    const std::uint64_t db = i < mb.size() ? mb[i] : 0;
    reachable = sat_mul(reachable, da + db + 1);
  }
  const auto limbs = [](const MultiTerms& t) { return coefficient_bits(t) / 64 + 1; };
  const std::uint64_t pairs = sat_mul(a.size(), b.size());
  if (pairs < kFlintProductPairs) {
    // A schoolbook product: only its bytes are weighed (it polls as it goes).
    return charge_exact_bytes(polynomial_product_bytes(pairs, limbs(a), limbs(b), reachable));
  }
  return charge_polynomial_product(pairs, limbs(a), limbs(b), reachable, ExactPeak::HugeProduct);
}

// The charge of t^e (e ≥ 2) before it is formed: its most terms, each of
// e times the bits power_coefficient_bits gives, made by GMP's or FLINT's
// products of huge numbers.
std::optional<BudgetExceeded> charge_terms_power(const MultiTerms& t, std::uint64_t e) {
  const std::uint64_t bits = sat_mul(e, power_coefficient_bits(t));
  return charge_expansion(sat_mul(t.size() == 1 ? 1 : power_term_bound(t, e), sat_add(bits / 8, 16)),
                          ExactPeak::HugeProduct);
}

}  // namespace

Result<MultiTerms, ConversionError> terms_mul_schoolbook(const MultiTerms& a, const MultiTerms& b) {
  if (product_exponents_overflow(a, b)) return err(too_large());
  MultiTerms out;
  std::size_t rows = 0;
  BigInt prod;
  for (const auto& [u, c] : a) {
    if (++rows % 256 == 0) {
      if (auto stop = multipoly_work_stop()) return err(ConversionError::budget_stop(*stop));
    }
    for (const auto& [v, d] : b) {
      ExpVec w(std::max(u.size(), v.size()), 0);
      for (std::size_t i = 0; i < u.size(); ++i) w[i] = u[i];
      for (std::size_t i = 0; i < v.size(); ++i) w[i] += v[i];
      trim(w);
      mpz_mul(prod.get_mpz_t(), c.get_mpz_t(), d.get_mpz_t());
      add_term(out, std::move(w), prod);
    }
  }
  return out;
}

std::optional<BudgetExceeded> product_budget_stop(std::uint64_t a_terms, std::uint64_t b_terms) {
  if (a_terms * b_terms >= kPolledOnceProductPairs) return multipoly_work_stop();
  for (std::uint64_t row = 256; row <= a_terms; row += 256) {
    if (auto stop = multipoly_work_stop()) return stop;
  }
  return std::nullopt;
}

Result<MultiTerms, ConversionError> terms_mul(const MultiTerms& a, const MultiTerms& b) {
  if (a.empty() || b.empty()) return MultiTerms{};
  if (product_exponents_overflow(a, b)) return err(too_large());
  if (auto stop = charge_terms_product(a, b)) return err(ConversionError::budget_stop(*stop));
  if (std::uint64_t{a.size()} * b.size() < kFlintProductPairs) return terms_mul_schoolbook(a, b);
  if (auto stop = product_budget_stop(a.size(), b.size())) return err(ConversionError::budget_stop(*stop));
  std::size_t n = 1;
  for (const auto& [v, c] : a) n = std::max(n, v.size());
  for (const auto& [v, c] : b) n = std::max(n, v.size());
  const FlintMPolyCtx ctx = flint_mpoly_ctx_new(n);
  const FlintMPoly fa = terms_to_flint(a, ctx);
  const FlintMPoly fb = terms_to_flint(b, ctx);
  FlintMPoly prod = flint_mpoly_new(ctx);
  fmpz_mpoly_mul(prod.get(), fa.get(), fb.get(), ctx.get());
  auto back = multipoly_from_flint(prod);
  if (!back) return err(too_large());
  return std::move(*back);
}

Result<FlintMPoly, ConversionError> flint_mpoly_mul_checked(const FlintMPoly& a, const FlintMPoly& b) {
  const fmpz_mpoly_ctx_struct* ctx = a.ctx().get();
  FlintMPoly out(a.ctx());
  if (fmpz_mpoly_is_zero(a.get(), ctx) != 0 || fmpz_mpoly_is_zero(b.get(), ctx) != 0) return out;
  const std::size_t n = static_cast<std::size_t>(a.ctx().nvars());
  std::vector<slong> da(n);
  std::vector<slong> db(n);
  fmpz_mpoly_degrees_si(da.data(), a.get(), ctx);
  fmpz_mpoly_degrees_si(db.data(), b.get(), ctx);
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<std::uint64_t>(da[i]) + static_cast<std::uint64_t>(db[i]) > kMultiMaxExponent) {
      return err(too_large());
    }
  }
  const auto a_terms = static_cast<std::uint64_t>(fmpz_mpoly_length(a.get(), ctx));
  const auto b_terms = static_cast<std::uint64_t>(fmpz_mpoly_length(b.get(), ctx));
  std::uint64_t reachable = 1;
  for (std::size_t i = 0; i < n; ++i) reachable = sat_mul(reachable, static_cast<std::uint64_t>(da[i] + db[i] + 1));
  const auto limbs = [&](const FlintMPoly& p) {
    return static_cast<std::uint64_t>(std::labs(fmpz_mpoly_max_bits(p.get()))) / 64 + 1;
  };
  if (auto stop =
          charge_polynomial_product(sat_mul(a_terms, b_terms), limbs(a), limbs(b), reachable, ExactPeak::HugeProduct)) {
    return err(ConversionError::budget_stop(*stop));
  }
  if (a_terms * b_terms >= kFlintProductPairs) {
    if (auto stop = product_budget_stop(a_terms, b_terms)) return err(ConversionError::budget_stop(*stop));
  }
  fmpz_mpoly_mul(out.get(), a.get(), b.get(), ctx);
  return out;
}

bool multipoly_pow_fits(const MultiTerms& t, std::uint64_t e) {
  if (e <= 1 || t.empty()) return true;
  for (std::uint32_t m : terms_max_exponents(t)) {
    if (m != 0 && e > kMultiMaxExponent / m) return false;
  }
  const std::uint64_t bits = coefficient_bits(t);
  if (t.size() == 1) return bits <= 1 || e <= kMultiPolyCoefficientBits / bits;
  if (power_term_bound(t, e) > kMultiPolyTermCeiling) return false;
  return e <= kMultiPolyCoefficientBits / power_coefficient_bits(t);
}

namespace {

// Whether t^e fills most of its box of reachable exponent vectors in three
// variables or more. FLINT multiplies such operands as dense arrays, so
// repeated squaring outpaces its own power there (about twice as fast for
// (x + y + z + 1)^20), while its power wins on sparse and univariate sums.
bool power_is_dense(const MultiTerms& t, std::uint64_t e) {
  const std::vector<std::uint32_t> m = terms_max_exponents(t);
  std::size_t used = 0;
  std::uint64_t box = 1;
  for (std::uint32_t d : m) {
    if (d == 0) continue;
    ++used;
    box = sat_mul(box, sat_mul(d, e) + 1);
  }
  return used >= 3 && box / 32 <= power_term_bound(t, e);
}

// t^e for a sum t (two terms or more, e ≥ 2, within multipoly_pow_fits) in
// FLINT's form in ctx, every step exact, so the result is the repeated
// product. A power expected to stay small and sparse is FLINT's own power,
// which outpaces repeated squaring there; any other is binary powering from
// the top bit, polling the budget between steps.
Result<FlintMPoly, ConversionError> sum_pow_in_flint(const MultiTerms& t, std::uint32_t e, const FlintMPolyCtx& ctx) {
  const FlintMPoly base = terms_to_flint(t, ctx);
  int top = 31;
  while (((e >> top) & 1u) == 0) --top;
  if (power_term_bound(t, e) <= kUninterruptedPowerTerms && e * power_coefficient_bits(t) <= kUninterruptedPowerBits &&
      !power_is_dense(t, e)) {
    // The budget is polled as often as the squaring polls it.
    for (int bit = top - 1; bit >= 0; --bit) {
      if (auto stop = multipoly_work_stop()) return err(ConversionError::budget_stop(*stop));
    }
    FlintMPoly out = flint_mpoly_new(ctx);
    fmpz_mpoly_pow_ui(out.get(), base.get(), e, ctx.get());
    return out;
  }
  FlintMPoly acc(base);
  FlintMPoly tmp = flint_mpoly_new(ctx);
  for (int bit = top - 1; bit >= 0; --bit) {
    if (auto stop = multipoly_work_stop()) return err(ConversionError::budget_stop(*stop));
    fmpz_mpoly_mul(tmp.get(), acc.get(), acc.get(), ctx.get());
    fmpz_mpoly_swap(tmp.get(), acc.get(), ctx.get());
    if ((e >> bit) & 1u) {
      fmpz_mpoly_mul(tmp.get(), acc.get(), base.get(), ctx.get());
      fmpz_mpoly_swap(tmp.get(), acc.get(), ctx.get());
    }
  }
  return acc;
}

// t^e for one term t.
MultiTerms term_pow(const MultiTerms& t, std::uint32_t e) {
  const auto& [v, c] = *t.begin();
  ExpVec w = v;
  for (std::uint32_t& x : w) x *= e;
  BigInt k;
  mpz_pow_ui(k.get_mpz_t(), c.get_mpz_t(), e);
  return MultiTerms{{std::move(w), std::move(k)}};
}

}  // namespace

Result<MultiTerms, ConversionError> multipoly_pow(const MultiTerms& t, std::uint32_t e) {
  if (e == 0) return MultiTerms{{ExpVec{}, BigInt(1)}};
  if (e == 1) return t;
  if (!multipoly_pow_fits(t, e)) return err(too_large());
  if (auto stop = charge_terms_power(t, e)) return err(ConversionError::budget_stop(*stop));
  if (t.size() == 1) return term_pow(t, e);
  // A sum, inside FLINT and converted back once.
  std::size_t n = 1;
  for (const auto& [v, c] : t) n = std::max(n, v.size());
  auto p = sum_pow_in_flint(t, e, flint_mpoly_ctx_new(n));
  if (!p) return err(std::move(p).error());
  auto back = multipoly_from_flint(*p);
  if (!back) return err(too_large());
  return std::move(*back);
}

Result<FlintMPoly, ConversionError> multipoly_pow_in_flint(const MultiTerms& t, std::uint32_t e,
                                                           const FlintMPolyCtx& ctx) {
  if (e >= 2 && t.size() >= 2) {
    if (!multipoly_pow_fits(t, e)) return err(too_large());
    if (auto stop = charge_terms_power(t, e)) return err(ConversionError::budget_stop(*stop));
    return sum_pow_in_flint(t, e, ctx);
  }
  auto p = multipoly_pow(t, e);
  if (!p) return err(std::move(p).error());
  return terms_to_flint(*p, ctx);
}

MultiPoly MultiPoly::add(MultiPoly a, MultiPoly b) {
  require_same_vars(a, b);
  if (a.terms.size() < b.terms.size()) std::swap(a.terms, b.terms);
  a.terms = terms_add(std::move(a.terms), std::move(b.terms));
  return a;
}

MultiPoly MultiPoly::sub(MultiPoly a, MultiPoly b) {
  require_same_vars(a, b);
  a.terms = terms_sub(std::move(a.terms), b.terms);
  return a;
}

Result<MultiPoly, ConversionError> MultiPoly::mul(MultiPoly a, MultiPoly b) {
  require_same_vars(a, b);
  auto t = terms_mul(a.terms, b.terms);
  if (!t) return err(std::move(t).error());
  a.terms = std::move(*t);
  return a;
}

MultiPoly MultiPoly::neg() && {
  terms_negate(terms);
  return std::move(*this);
}

std::uint64_t MultiPoly::total_degree() const { return terms_total_degree(terms); }

std::uint32_t MultiPoly::degree_in(std::size_t i) const {
  std::uint32_t best = 0;
  for (const auto& [v, c] : terms) {
    if (i < v.size()) best = std::max(best, v[i]);
  }
  return best;
}

MultiPoly MultiPoly::derivative(std::size_t i) const {
  MultiPoly out{vars, {}};
  for (const auto& [v, c] : terms) {
    if (i >= v.size() || v[i] == 0) continue;
    ExpVec w = v;
    const std::uint32_t d = w[i]--;
    trim(w);
    add_term(out.terms, std::move(w), c * BigInt(static_cast<unsigned long>(d)));
  }
  return out;
}

BigInt MultiPoly::integer_content() const {
  BigInt g = 0;
  for (const auto& [v, c] : terms) {
    mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.get_mpz_t());
    if (g == 1) break;
  }
  return g;
}

MultiPoly MultiPoly::primitive_part() const {
  MultiPoly out = *this;
  const BigInt g = integer_content();
  if (g == 0 || g == 1) return out;
  for (auto& [v, c] : out.terms) mpz_divexact(c.get_mpz_t(), c.get_mpz_t(), g.get_mpz_t());
  return out;
}

void MultiPoly::fmt(std::string& sink) const { write_text(*this, nullptr, sink); }

std::string multipoly_text(const MultiPoly& p, const ExprPool& pool) {
  std::string out;
  write_text(p, &pool, out);
  return out;
}

}  // namespace veltrane
