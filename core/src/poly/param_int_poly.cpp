// Parameter polynomials: content, primitive part, constants, and their gcd,
// exact division and factor split through FLINT.
#include "poly/param_int_poly.hpp"

#include <flint/fmpz_mpoly_factor.h>
#include <flint/fmpz_poly.h>

#include <algorithm>

#include "flint/flint.hpp"

namespace veltrane {
namespace {

// A MultiPoly-form term map back to vectors of exactly n entries.
ParamIntPoly padded(MultiTerms t, std::size_t n) {
  // The keys of t are const, so each vector is copied before it is resized, while the coefficient
  // can be moved out.
  ParamIntPoly out{{}, n};
  for (auto& [v, c] : t) {
    ExpVec w = v;
    // MultiPoly vectors drop trailing zeros. Without this step {2} and {2, 0, 0} would be
    // different keys for the same monomial, and equality, lookups and indexing up to n would fail.
    w.resize(n, 0);
    out.terms.emplace(std::move(w), std::move(c));
  }
  return out;
}

// The zero polynomial has no term and so does not count as a constant here; callers test is_zero
// on its own. With n = 0 the key is the empty vector, which passes.
bool is_single_constant(const ParamIntPoly& p) {
  if (p.terms.size() != 1) return false;
  for (std::uint32_t e : p.terms.begin()->first) {
    if (e != 0) return false;
  }
  return true;
}

// The gcd of the single term m and p: the gcd of the coefficients times the
// smallest exponent of each parameter.
ParamIntPoly monomial_gcd(const ParamIntPoly& m, const ParamIntPoly& p) {
  // Starts from m's own exponents and coefficient and only ever lowers them. For m = 6x²y and p =
  // 4x³ + 10xy the exponents go {2, 1}, {2, 0}, {1, 0} and k goes 6, 2, 2, giving 2x.
  const auto& [e, c] = *m.terms.begin();
  ExpVec g = e;
  BigInt k = abs(c);
  for (const auto& [v, x] : p.terms) {
    for (std::size_t i = 0; i < g.size() && i < v.size(); ++i) g[i] = std::min(g[i], v[i]);
    // Once k is 1 no further gcd can change it, but the exponents must still be lowered by the
    // remaining terms, so the loop runs on.
    if (k != 1) mpz_gcd(k.get_mpz_t(), k.get_mpz_t(), x.get_mpz_t());
  }
  ParamIntPoly out{{}, m.n};
  out.terms.emplace(std::move(g), std::move(k));
  return out;
}

// a / m for the single term m, when it divides every term.
std::optional<ParamIntPoly> divide_by_monomial(const ParamIntPoly& a, const ParamIntPoly& m) {
  const auto& [e, c] = *m.terms.begin();
  ParamIntPoly out{{}, a.n};
  for (const auto& [v, x] : a.terms) {
    if (v.size() < e.size()) return std::nullopt;
    ExpVec w = v;
    for (std::size_t i = 0; i < e.size(); ++i) {
      // Tested before subtracting because exponents are unsigned: 1 - 2 would wrap to a huge
      // exponent instead of going negative.
      if (w[i] < e[i]) return std::nullopt;
      w[i] -= e[i];
    }
    // mpz_divexact gives a correct quotient only when the division is exact, so divisibility is
    // settled first.
    if (!mpz_divisible_p(x.get_mpz_t(), c.get_mpz_t())) return std::nullopt;
    BigInt q;
    mpz_divexact(q.get_mpz_t(), x.get_mpz_t(), c.get_mpz_t());
    // Taking the same vector from every key keeps their order and keeps them distinct, so each new
    // term belongs at the end.
    out.terms.emplace_hint(out.terms.end(), std::move(w), std::move(q));
  }
  return out;
}

// One parameter: dense FLINT polynomials are far cheaper than the
// multivariate ones. Only for degrees a dense array holds comfortably (FLINT
// ends the process when it cannot allocate).
constexpr std::uint32_t kDenseDegreeLimit = 1u << 16;

bool dense_univariate(const ParamIntPoly& p) {
  // With one parameter the last key holds the degree. The limit itself is allowed: x^65536 still
  // counts as dense, x^65537 does not.
  return p.n == 1 && (p.terms.empty() || p.terms.rbegin()->first[0] <= kDenseDegreeLimit);
}

FlintPoly to_dense(const ParamIntPoly& p) {
  FlintPoly f;
  // Reads only v[0], so p must have exactly one parameter; callers check dense_univariate first.
  for (const auto& [v, c] : p.terms) fmpz_poly_set_coeff_mpz(f.get(), static_cast<slong>(v[0]), c.get_mpz_t());
  return f;
}

ParamIntPoly from_dense(const FlintPoly& f) {
  ParamIntPoly out{{}, 1};
  const slong len = fmpz_poly_length(f.get());
  BigInt c;
  for (slong i = 0; i < len; ++i) {
    const fmpz* x = fmpz_poly_get_coeff_ptr(f.get(), i);
    // A dense array also stores the zeros between terms; they are left out because the map may
    // hold only non-zero coefficients.
    if (fmpz_is_zero(x)) continue;
    fmpz_get_mpz(c.get_mpz_t(), x);
    out.terms.emplace_hint(out.terms.end(), ExpVec{static_cast<std::uint32_t>(i)}, c);
  }
  return out;
}

// c · p for a non-zero c.
ParamIntPoly scaled(const ParamIntPoly& p, const BigInt& c, std::size_t n) {
  // The count n comes from the caller, since p may be the second operand of a product whose result
  // takes the first operand's count. As c is not zero, no product vanishes and the keys stay as
  // they are.
  ParamIntPoly out{{}, n};
  if (c == 1) {
    out.terms = p.terms;
    return out;
  }
  for (const auto& [v, x] : p.terms) out.terms.emplace_hint(out.terms.end(), v, x * c);
  return out;
}

// p = m·v + B with v a parameter, m a single term and B free of v with a
// term free of every parameter of m: a factor without v divides m and B,
// so it is a constant, and p is irreducible once its content is removed.
bool linear_with_monomial_coefficient(const ParamIntPoly& p) {
  for (std::size_t v = 0; v < p.n; ++v) {
    const ExpVec* m = nullptr;
    bool fits = true;
    for (const auto& [e, c] : p.terms) {
      // v may occur in one term only, and there to the first power. In xy + z, v = x gives m = y,
      // and z shares no parameter with it, so the test succeeds. In xy + y it fails for both
      // parameters: y divides the whole sum.
      if (e[v] > 1 || (e[v] == 1 && m != nullptr)) {
        fits = false;
        break;
      }
      if (e[v] == 1) m = &e;
    }
    if (!fits || m == nullptr) continue;
    const bool free_term = std::any_of(p.terms.begin(), p.terms.end(), [&](const auto& t) {
      if (t.first[v] != 0) return false;
      for (std::size_t i = 0; i < p.n; ++i) {
        if (i != v && (*m)[i] != 0 && t.first[i] != 0) return false;
      }
      return true;
    });
    if (free_term) return true;
  }
  return false;
}

}  // namespace

// One FLINT context per parameter count and thread: making a context costs
// more than the small gcds of coefficient arithmetic.
FlintMPolyCtx param_flint_ctx(std::size_t n) {
  thread_local std::vector<std::optional<FlintMPolyCtx>> cache;
  // Slots are indexed by parameter count and filled on first use: asking for n = 3 first makes
  // four slots and one context. The result is returned by value, so a later resize cannot leave a
  // caller with a dangling reference.
  if (cache.size() <= n) cache.resize(n + 1);
  if (!cache[n]) cache[n].emplace(flint_mpoly_ctx_new(n));
  return *cache[n];
}

std::optional<ParamIntPoly> int_poly_from_flint(const FlintMPoly& f, std::size_t n) {
  auto t = multipoly_from_flint(f);
  if (!t) return std::nullopt;
  return padded(std::move(*t), n);
}

ParamIntPoly monomial_var(std::size_t i, std::size_t n) {
  ExpVec v(n, 0);
  if (i < n) v[i] = 1;
  ParamIntPoly out{{}, n};
  out.terms.emplace(std::move(v), BigInt(1));
  return out;
}

bool int_poly_is_constant(const ParamIntPoly& p) { return is_single_constant(p); }

bool int_poly_is_one(const ParamIntPoly& p) { return is_single_constant(p) && p.terms.begin()->second == 1; }

ParamIntPoly int_poly_add(const ParamIntPoly& a, const ParamIntPoly& b) {
  ParamIntPoly out = a;
  for (const auto& [v, c] : b.terms) {
    auto [it, fresh] = out.terms.try_emplace(v, c);
    if (fresh) continue;
    it->second += c;
    // A cancelled term must go, because is_zero and equality look only at the map. (x + 1) + (-x +
    // 2) leaves the single term 3.
    if (sgn(it->second) == 0) out.terms.erase(it);
  }
  return out;
}

ParamIntPoly int_poly_neg(const ParamIntPoly& a) {
  ParamIntPoly out = a;
  for (auto& [v, c] : out.terms) mpz_neg(c.get_mpz_t(), c.get_mpz_t());
  return out;
}

ParamIntPoly int_poly_mul(const ParamIntPoly& a, const ParamIntPoly& b) {
  if (a.is_zero() || b.is_zero()) return ParamIntPoly{{}, a.n};
  if (is_single_constant(a)) return scaled(b, a.terms.begin()->second, a.n);
  if (is_single_constant(b)) return scaled(a, b.terms.begin()->second, a.n);
  // Short operands stay in the double loop, where converting to dense form and back would not pay.
  // Two operands at the degree limit give a product above it, which later calls then treat as
  // sparse.
  if (a.terms.size() > 2 && b.terms.size() > 2 && dense_univariate(a) && dense_univariate(b)) {
    FlintPoly prod;
    fmpz_poly_mul(prod.get(), to_dense(a).get(), to_dense(b).get());
    return from_dense(prod);
  }
  ParamIntPoly out{{}, a.n};
  ExpVec v;
  for (const auto& [va, ca] : a.terms) {
    for (const auto& [vb, cb] : b.terms) {
      const std::size_t w = std::min(va.size(), vb.size());
      v.assign(w, 0);
      for (std::size_t k = 0; k < w; ++k) v[k] = va[k] + vb[k];
      // A new key starts at 0, so the same addmul serves both first and repeated monomials. In (x
      // + 1)(x - 1) the x entry goes to 1 and then 0. Zeros are removed only after the loops,
      // since later products may still add to them.
      auto [it, fresh] = out.terms.try_emplace(v);
      mpz_addmul(it->second.get_mpz_t(), ca.get_mpz_t(), cb.get_mpz_t());
    }
  }
  std::erase_if(out.terms, [](const auto& t) { return sgn(t.second) == 0; });
  return out;
}

BigRat int_poly_eval(const ParamIntPoly& p, std::span<const BigRat> point) {
  BigRat sum = 0;
  BigRat t;
  for (const auto& [v, c] : p.terms) {
    t = c;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == 0) continue;
      // Reached only for a non-zero exponent, so a missing or zero parameter makes the whole term
      // 0. At the point (1/2), 3x²y + 2 evaluates to 2.
      if (i >= point.size() || sgn(point[i]) == 0) {
        t = 0;
        break;
      }
      for (std::uint32_t k = 0; k < v[i]; ++k) t *= point[i];
    }
    sum += t;
  }
  return sum;
}

bool int_poly_term_less(const ParamIntPoly& a, const ParamIntPoly& b) {
  auto ia = a.terms.begin();
  auto ib = b.terms.begin();
  for (; ia != a.terms.end() && ib != b.terms.end(); ++ia, ++ib) {
    if (ia->first != ib->first) return ia->first < ib->first;
    if (ia->second != ib->second) return ia->second < ib->second;
  }
  if (ia == a.terms.end() && ib != b.terms.end()) return true;
  if (ia != a.terms.end()) return false;
  // With the parameter count as last tie-break, two polynomials compare as equivalent only when
  // operator== holds too.
  return a.n < b.n;
}

BigInt int_poly_content(const ParamIntPoly& p) {
  BigInt g = 0;
  for (const auto& [v, c] : p.terms) {
    // gcd(0, c) is |c|, so starting from 0 needs no special first step and the result is never
    // negative: 6 and -4 give 6, then 2.
    mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.get_mpz_t());
    if (g == 1) break;
  }
  return g;
}

ParamIntPoly int_poly_primitive_part(const ParamIntPoly& p) {
  if (p.is_zero()) return p;
  ParamIntPoly out = p;
  BigInt g = int_poly_content(p);
  // A negative divisor flips every sign in the same pass. For -4x + 6 the content 2 becomes -2 and
  // the result is 2x - 3. The early return for zero matters here, as rbegin needs a term.
  if (sgn(p.terms.rbegin()->second) < 0) g = -g;
  for (auto& [v, c] : out.terms) mpz_divexact(c.get_mpz_t(), c.get_mpz_t(), g.get_mpz_t());
  return out;
}

ParamIntPoly int_poly_constant(const BigInt& c, std::size_t n) {
  ParamIntPoly out{{}, n};
  if (c != 0) out.terms.emplace(ExpVec(n, 0), c);
  return out;
}

FlintMPoly int_poly_to_flint(const ParamIntPoly& p, const FlintMPolyCtx& ctx) { return terms_to_flint(p.terms, ctx); }

ParamIntPoly param_coeff_cancel(const ParamIntPoly& a, const ParamIntPoly& b) {
  const std::size_t n = a.n;
  // Zero operands end here, so the paths below can rely on both having a term. Two zeros give
  // zero.
  if (a.is_zero()) return int_poly_primitive_part(b);
  if (b.is_zero()) return int_poly_primitive_part(a);
  // A constant shares only integer content with anything.
  if (n == 0 || is_single_constant(a) || is_single_constant(b)) {
    BigInt g;
    mpz_gcd(g.get_mpz_t(), int_poly_content(a).get_mpz_t(), int_poly_content(b).get_mpz_t());
    return int_poly_constant(g, n);
  }
  if (a.terms.size() == 1) return monomial_gcd(a, b);
  if (b.terms.size() == 1) return monomial_gcd(b, a);
  if (dense_univariate(a) && dense_univariate(b)) {
    FlintPoly g = fmpz_poly_gcd_new(to_dense(a), to_dense(b));
    if (fmpz_poly_is_zero(g.get())) return int_poly_constant(BigInt(1), n);
    return from_dense(g);
  }
  const FlintMPolyCtx ctx = param_flint_ctx(n);
  const FlintMPoly fa = int_poly_to_flint(a, ctx);
  const FlintMPoly fb = int_poly_to_flint(b, ctx);
  FlintMPoly g(ctx);
  // FLINT returns 0 when it cannot compute the gcd. The constant 1 divides everything, so falling
  // back to it leaves the callers' values right, merely uncancelled.
  if (fmpz_mpoly_gcd(g.get(), fa.get(), fb.get(), ctx.get()) == 0 || fmpz_mpoly_is_zero(g.get(), ctx.get())) {
    return int_poly_constant(BigInt(1), n);
  }
  auto t = multipoly_from_flint(g);
  if (!t) return int_poly_constant(BigInt(1), n);
  ParamIntPoly out = padded(std::move(*t), n);
  // The gcd was found non-zero above, so a greatest term exists.
  if (sgn(out.terms.rbegin()->second) < 0) {
    for (auto& [v, c] : out.terms) c = -c;
  }
  return out;
}

std::optional<ParamIntPoly> param_coeff_exact_div(const ParamIntPoly& a, const ParamIntPoly& b) {
  if (b.is_zero()) return std::nullopt;
  if (a.is_zero()) return ParamIntPoly{{}, a.n};
  if (is_single_constant(b)) {
    const BigInt& c = b.terms.begin()->second;
    if (c == 1) return a;
    // The division works in place on a copy, so a term that does not divide leaves a untouched.
    // (4x + 6) / 2 gives 2x + 3, while (4x + 5) / 2 stops at 5.
    ParamIntPoly out = a;
    for (auto& [v, x] : out.terms) {
      if (!mpz_divisible_p(x.get_mpz_t(), c.get_mpz_t())) return std::nullopt;
      mpz_divexact(x.get_mpz_t(), x.get_mpz_t(), c.get_mpz_t());
    }
    return out;
  }
  // b is not a constant at this point, so it cannot divide an a without parameters.
  if (a.n == 0) return std::nullopt;
  if (b.terms.size() == 1) return divide_by_monomial(a, b);
  if (dense_univariate(a) && dense_univariate(b)) {
    // b is not zero here: FLINT ends the process on a zero divisor.
    FlintPoly q;
    if (fmpz_poly_divides(q.get(), to_dense(a).get(), to_dense(b).get()) == 0) return std::nullopt;
    return from_dense(q);
  }
  // Both operands are converted in this one context, so b must have as many parameters as a.
  const FlintMPolyCtx ctx = param_flint_ctx(a.n);
  auto q = flint_mpoly_divides(int_poly_to_flint(a, ctx), int_poly_to_flint(b, ctx));
  if (!q) return std::nullopt;
  auto t = multipoly_from_flint(*q);
  if (!t) return std::nullopt;
  return padded(std::move(*t), a.n);
}

std::pair<ParamIntPoly, ParamIntPoly> int_poly_cross_cancel(const ParamIntPoly& x, const ParamIntPoly& y) {
  if (int_poly_is_one(x) || int_poly_is_one(y)) return {x, y};
  const ParamIntPoly g = param_coeff_cancel(x, y);
  if (int_poly_is_one(g)) return {x, y};
  auto qx = param_coeff_exact_div(x, g);
  auto qy = param_coeff_exact_div(y, g);
  // Both quotients or neither: dividing only one side would change the value of x / y. When both
  // succeed, 6x and 4x with g = 2x become 3 and 2.
  if (!qx || !qy) return {x, y};
  return {std::move(*qx), std::move(*qy)};
}

std::vector<ParamIntPoly> param_poly_factor_split(const ParamIntPoly& p) {
  if (p.is_zero() || is_single_constant(p) || p.n == 0) return {};
  // Without FLINT: a single term splits into its parameters, and a
  // polynomial of degree 1 is irreducible once its content is removed.
  if (p.terms.size() == 1) {
    std::vector<ParamIntPoly> out;
    const ExpVec& e = p.terms.begin()->first;
    for (std::size_t i = 0; i < e.size(); ++i) {
      // Coefficient and exponents are dropped, as only distinct factors are wanted: 6x²y gives x
      // and y.
      if (e[i] != 0) out.push_back(monomial_var(i, p.n));
    }
    return out;
  }
  const bool linear = std::all_of(p.terms.begin(), p.terms.end(), [](const auto& t) {
    // Summed in 64 bits so that large 32-bit exponents cannot wrap round to a small degree.
    std::uint64_t d = 0;
    for (std::uint32_t x : t.first) d += x;
    return d <= 1;
  });
  if (linear || linear_with_monomial_coefficient(p)) return {int_poly_primitive_part(p)};
  const FlintMPolyCtx ctx = param_flint_ctx(p.n);
  const FlintMPoly f = int_poly_to_flint(p, ctx);
  FlintMPolyFactor fac(ctx);
  // When FLINT fails, p's primitive part stands as one factor, possibly reducible, so no part of p
  // is lost.
  if (fmpz_mpoly_factor(fac.get(), f.get(), ctx.get()) == 0) return {int_poly_primitive_part(p)};
  std::vector<ParamIntPoly> out;
  const slong len = fmpz_mpoly_factor_length(fac.get(), ctx.get());
  for (slong i = 0; i < len; ++i) {
    FlintMPoly base(ctx);
    // Only the bases are read, not their exponents, so a repeated factor appears once.
    fmpz_mpoly_factor_get_base(base.get(), fac.get(), i, ctx.get());
    auto t = multipoly_from_flint(base);
    // Factors already collected are discarded, since a list lacking this one would no longer cover
    // p.
    if (!t) return {int_poly_primitive_part(p)};
    ParamIntPoly b = padded(std::move(*t), p.n);
    if (b.is_zero() || is_single_constant(b)) continue;
    out.push_back(int_poly_primitive_part(b));
  }
  if (out.empty()) return {int_poly_primitive_part(p)};
  return out;
}

}  // namespace veltrane
