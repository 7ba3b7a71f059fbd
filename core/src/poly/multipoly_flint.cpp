// MultiPoly through FLINT's fmpz_mpoly: the bridge both ways, gcd,
// factorisation with its check by re-expansion, exact division and the
// resultant.
//
// Every call makes its own context (lexicographic, max(|vars|, 1) variables)
// and releases every FLINT object before it returns. Coefficients that fit
// a machine word cross as words; larger ones cross as decimal text.
#include <flint/fmpz_mpoly_factor.h>

#include <limits>

#include "poly/multipoly.hpp"

namespace veltrane {
namespace {

void set_fmpz(fmpz* out, const BigInt& c) {
  if (mpz_fits_slong_p(c.get_mpz_t())) {
    fmpz_set_si(out, mpz_get_si(c.get_mpz_t()));
  } else {
    Fmpz big = integer_to_fmpz(c);
    fmpz_swap(out, big.get());
  }
}

BigInt get_integer(const fmpz* c) {
  if (fmpz_fits_si(c)) return BigInt(static_cast<long>(fmpz_get_si(c)));
  return fmpz_to_integer(c);
}

std::size_t context_size(const MultiPoly& p) { return std::max<std::size_t>(p.vars.size(), 1); }

// Negates every coefficient when the greatest term's is negative.
void make_greatest_positive(MultiTerms& t) {
  if (!t.empty() && sgn(t.rbegin()->second) < 0) terms_negate(t);
}

}  // namespace

FlintMPolyCtx flint_mpoly_ctx_new(std::size_t nvars) { return FlintMPolyCtx(static_cast<slong>(nvars), ORD_LEX); }

FlintMPoly flint_mpoly_new(const FlintMPolyCtx& ctx) { return FlintMPoly(ctx); }

FlintMPoly terms_to_flint(const MultiTerms& t, const FlintMPolyCtx& ctx) {
  const std::size_t k = static_cast<std::size_t>(ctx.nvars());
  FlintMPoly f(ctx);
  fmpz_mpoly_fit_length(f.get(), static_cast<slong>(t.size()), ctx.get());
  std::vector<ulong> exps(k, 0);
  Fmpz c;
  // FLINT keeps its terms greatest first in the same lexicographic order as
  // the map: pushed in that order, distinct and non-zero, they are already
  // FLINT's canonical form, which sorting and combining would only check
  // again. A vector longer than the context (never made by the callers)
  // loses its tail, and only then are the terms sorted and combined.
  bool canonical = true;
  for (auto it = t.rbegin(); it != t.rend(); ++it) {
    std::fill(exps.begin(), exps.end(), 0);
    canonical = canonical && it->first.size() <= k;
    for (std::size_t i = 0; i < it->first.size() && i < k; ++i) exps[i] = it->first[i];
    set_fmpz(c.get(), it->second);
    fmpz_mpoly_push_term_fmpz_ui(f.get(), c.get(), exps.data(), ctx.get());
  }
  if (!canonical) {
    fmpz_mpoly_sort_terms(f.get(), ctx.get());
    fmpz_mpoly_combine_like_terms(f.get(), ctx.get());
  }
  return f;
}

FlintMPoly multipoly_to_flint(const MultiPoly& p, const FlintMPolyCtx& ctx) { return terms_to_flint(p.terms, ctx); }

std::optional<MultiTerms> multipoly_from_flint(const FlintMPoly& f) {
  const fmpz_mpoly_ctx_struct* ctx = f.ctx().get();
  const std::size_t k = static_cast<std::size_t>(f.ctx().nvars());
  const slong len = fmpz_mpoly_length(f.get(), ctx);
  std::vector<ulong> exps(k, 0);
  MultiTerms out;
  // Least term last in FLINT, first in the map: each insertion is at the end.
  for (slong i = len - 1; i >= 0; --i) {
    const fmpz* c = fmpz_mpoly_term_coeff_ref(f.get(), i, ctx);
    if (fmpz_is_zero(c)) continue;
    fmpz_mpoly_get_term_exp_ui(exps.data(), f.get(), i, ctx);
    std::size_t used = k;
    while (used > 0 && exps[used - 1] == 0) --used;
    ExpVec v(used);
    for (std::size_t j = 0; j < used; ++j) {
      if (exps[j] > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
      v[j] = static_cast<std::uint32_t>(exps[j]);
    }
    out.emplace_hint(out.end(), std::move(v), get_integer(c));
  }
  return out;
}

std::optional<MultiPoly> MultiPoly::gcd(const MultiPoly& other) const {
  if (vars != other.vars || is_zero() || other.is_zero()) return std::nullopt;
  const FlintMPolyCtx ctx = flint_mpoly_ctx_new(context_size(*this));
  const FlintMPoly a = multipoly_to_flint(*this, ctx);
  const FlintMPoly b = multipoly_to_flint(other, ctx);
  FlintMPoly g(ctx);
  if (fmpz_mpoly_gcd(g.get(), a.get(), b.get(), ctx.get()) == 0) return std::nullopt;
  auto t = multipoly_from_flint(g);
  if (!t) return std::nullopt;
  make_greatest_positive(*t);
  return MultiPoly{vars, std::move(*t)};
}

namespace {

using FactorList = std::pair<BigInt, std::vector<std::pair<MultiPoly, std::int32_t>>>;

// The factorisation of a non-zero p, or nothing when FLINT fails or leaves a
// constant denominator other than 1.
std::optional<FactorList> flint_factor(const MultiPoly& p) {
  const FlintMPolyCtx ctx = flint_mpoly_ctx_new(context_size(p));
  const FlintMPoly f = multipoly_to_flint(p, ctx);
  FlintMPolyFactor fac(ctx);
  if (fmpz_mpoly_factor(fac.get(), f.get(), ctx.get()) == 0) return std::nullopt;
  if (fmpz_cmp_ui(fac.get()->constant_den, 1) != 0) return std::nullopt;
  Fmpz c;
  fmpz_mpoly_factor_get_constant_fmpz(c.get(), fac.get(), ctx.get());
  FactorList out{get_integer(c.get()), {}};
  const slong n = fmpz_mpoly_factor_length(fac.get(), ctx.get());
  for (slong i = 0; i < n; ++i) {
    FlintMPoly base(ctx);
    fmpz_mpoly_factor_get_base(base.get(), fac.get(), i, ctx.get());
    auto t = multipoly_from_flint(base);
    if (!t) return std::nullopt;
    const slong e = fmpz_mpoly_factor_get_exp_si(fac.get(), i, ctx.get());
    if (e < 1 || e > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    out.second.emplace_back(MultiPoly{p.vars, std::move(*t)}, static_cast<std::int32_t>(e));
  }
  return out;
}

}  // namespace

std::optional<FactorList> multipoly_factor_list(const MultiPoly& p) {
  if (p.is_zero()) return std::nullopt;
  return flint_factor(p);
}

Result<MultiPolyFactorization, FactorError> MultiPoly::factor_z() const {
  if (is_zero()) return err(FactorError{FactorError::Kind::ZeroPolynomial});
  if (std::optional<BudgetExceeded> stop = check_unpolled_step(flint_factor_duration(total_degree()))) {
    return err(FactorError{FactorError::Kind::Budget, *stop});
  }
  auto f = flint_factor(*this);
  if (!f) return err(FactorError{FactorError::Kind::FlintFailure});
  return MultiPolyFactorization{std::move(f->first), std::move(f->second)};
}

bool MultiPoly::Factorization::verification(const MultiPoly& input) const {
  MultiPoly acc = MultiPoly::constant_big(input.vars, unit);
  for (const auto& [factor, e] : factor_list) {
    if (factor.vars != input.vars) return false;
    MultiPoly power = MultiPoly::constant(input.vars, 1);
    for (std::int32_t k = 0; k < e; ++k) {
      auto next = MultiPoly::mul(std::move(power), factor);
      if (!next) return false;
      power = std::move(*next);
    }
    auto next = MultiPoly::mul(std::move(acc), std::move(power));
    if (!next) return false;
    acc = std::move(*next);
  }
  return acc == input;
}

std::optional<FlintMPoly> flint_mpoly_divides(const FlintMPoly& f, const FlintMPoly& g) {
  const fmpz_mpoly_ctx_struct* ctx = f.ctx().get();
  // FLINT ends the process on a zero divisor.
  if (fmpz_mpoly_is_zero(g.get(), ctx)) return std::nullopt;
  FlintMPoly q(f.ctx());
  if (fmpz_mpoly_divides(q.get(), f.get(), g.get(), ctx) == 0) return std::nullopt;
  return q;
}

std::optional<MultiPoly> multipoly_divides(const MultiPoly& a, const MultiPoly& b) {
  if (b.is_zero()) return std::nullopt;
  // b's variables beyond a's context have nothing to divide.
  for (const auto& [v, c] : b.terms) {
    if (v.size() > context_size(a)) return std::nullopt;
  }
  const FlintMPolyCtx ctx = flint_mpoly_ctx_new(context_size(a));
  auto q = flint_mpoly_divides(multipoly_to_flint(a, ctx), multipoly_to_flint(b, ctx));
  if (!q) return std::nullopt;
  auto t = multipoly_from_flint(*q);
  if (!t) return std::nullopt;
  return MultiPoly{a.vars, std::move(*t)};
}

std::optional<FlintMPoly> flint_mpoly_resultant(const FlintMPoly& f, const FlintMPoly& g, std::size_t var) {
  const fmpz_mpoly_ctx_struct* ctx = f.ctx().get();
  if (var >= static_cast<std::size_t>(f.ctx().nvars())) return std::nullopt;
  FlintMPoly r(f.ctx());
  if (fmpz_mpoly_resultant(r.get(), f.get(), g.get(), static_cast<slong>(var), ctx) == 0) return std::nullopt;
  return r;
}

}  // namespace veltrane
