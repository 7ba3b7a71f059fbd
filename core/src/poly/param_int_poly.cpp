// Parameter polynomials: content, primitive part, constants, and their gcd,
// exact division and factor split through FLINT.
#include "poly/param_int_poly.hpp"

#include <flint/fmpz_mpoly_factor.h>

namespace veltrane {
namespace {

// A MultiPoly-form term map back to vectors of exactly n entries.
ParamIntPoly padded(MultiTerms t, std::size_t n) {
  ParamIntPoly out{{}, n};
  for (auto& [v, c] : t) {
    ExpVec w = v;
    w.resize(n, 0);
    out.terms.emplace(std::move(w), std::move(c));
  }
  return out;
}

bool is_single_constant(const ParamIntPoly& p) {
  if (p.terms.size() != 1) return false;
  for (std::uint32_t e : p.terms.begin()->first) {
    if (e != 0) return false;
  }
  return true;
}

}  // namespace

BigInt int_poly_content(const ParamIntPoly& p) {
  BigInt g = 0;
  for (const auto& [v, c] : p.terms) {
    mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.get_mpz_t());
    if (g == 1) break;
  }
  return g;
}

ParamIntPoly int_poly_primitive_part(const ParamIntPoly& p) {
  if (p.is_zero()) return p;
  ParamIntPoly out = p;
  BigInt g = int_poly_content(p);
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
  if (a.is_zero()) return int_poly_primitive_part(b);
  if (b.is_zero()) return int_poly_primitive_part(a);
  if (is_single_constant(a) && is_single_constant(b)) {
    BigInt g;
    mpz_gcd(g.get_mpz_t(), a.terms.begin()->second.get_mpz_t(), b.terms.begin()->second.get_mpz_t());
    return int_poly_constant(g, n);
  }
  if (n == 0) {
    BigInt g;
    mpz_gcd(g.get_mpz_t(), int_poly_content(a).get_mpz_t(), int_poly_content(b).get_mpz_t());
    return int_poly_constant(g, n);
  }
  const FlintMPolyCtx ctx = flint_mpoly_ctx_new(n);
  const FlintMPoly fa = int_poly_to_flint(a, ctx);
  const FlintMPoly fb = int_poly_to_flint(b, ctx);
  FlintMPoly g(ctx);
  if (fmpz_mpoly_gcd(g.get(), fa.get(), fb.get(), ctx.get()) == 0 || fmpz_mpoly_is_zero(g.get(), ctx.get())) {
    return int_poly_constant(BigInt(1), n);
  }
  auto t = multipoly_from_flint(g);
  if (!t) return int_poly_constant(BigInt(1), n);
  ParamIntPoly out = padded(std::move(*t), n);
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
    ParamIntPoly out = a;
    for (auto& [v, x] : out.terms) {
      if (!mpz_divisible_p(x.get_mpz_t(), c.get_mpz_t())) return std::nullopt;
      mpz_divexact(x.get_mpz_t(), x.get_mpz_t(), c.get_mpz_t());
    }
    return out;
  }
  if (a.n == 0) return std::nullopt;
  const FlintMPolyCtx ctx = flint_mpoly_ctx_new(a.n);
  auto q = flint_mpoly_divides(int_poly_to_flint(a, ctx), int_poly_to_flint(b, ctx));
  if (!q) return std::nullopt;
  auto t = multipoly_from_flint(*q);
  if (!t) return std::nullopt;
  return padded(std::move(*t), a.n);
}

std::vector<ParamIntPoly> param_poly_factor_split(const ParamIntPoly& p) {
  if (p.is_zero() || is_single_constant(p) || p.n == 0) return {};
  const FlintMPolyCtx ctx = flint_mpoly_ctx_new(p.n);
  const FlintMPoly f = int_poly_to_flint(p, ctx);
  FlintMPolyFactor fac(ctx);
  if (fmpz_mpoly_factor(fac.get(), f.get(), ctx.get()) == 0) return {int_poly_primitive_part(p)};
  std::vector<ParamIntPoly> out;
  const slong len = fmpz_mpoly_factor_length(fac.get(), ctx.get());
  for (slong i = 0; i < len; ++i) {
    FlintMPoly base(ctx);
    fmpz_mpoly_factor_get_base(base.get(), fac.get(), i, ctx.get());
    auto t = multipoly_from_flint(base);
    if (!t) return {int_poly_primitive_part(p)};
    ParamIntPoly b = padded(std::move(*t), p.n);
    if (b.is_zero() || is_single_constant(b)) continue;
    out.push_back(int_poly_primitive_part(b));
  }
  if (out.empty()) return {int_poly_primitive_part(p)};
  return out;
}

}  // namespace veltrane
