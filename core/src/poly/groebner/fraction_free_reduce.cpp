// Fraction-free reduction over ℚ(parameters): integer-polynomial
// coefficients under one scalar, content moved into the scalar now and then.
#include "poly/groebner/fraction_free_reduce.hpp"

#include <flint/fmpz_mpoly.h>

#include <algorithm>
#include <iterator>
#include <map>

#include "base/panic.hpp"
#include "poly/param_int_poly.hpp"

namespace veltrane {
namespace {

using gbmono::divides;
using gbmono::exponent_sum;

// Scaled steps between two moves of the full content into the scalar; the
// steps between cancel only the factors of their own multiplier.
constexpr std::uint64_t kFfContentEvery = 64;

struct FfOrderLess {
  MonomialOrder order;
  bool operator()(const ExpVector& a, const ExpVector& b) const { return monomial_cmp(order, a, b) < 0; }
};

bool ff_is_one(const FlintMPoly& f) { return fmpz_mpoly_is_one(f.get(), f.ctx().get()) != 0; }

FlintMPoly ff_mul(const FlintMPoly& a, const FlintMPoly& b) {
  FlintMPoly out(a.ctx());
  fmpz_mpoly_mul(out.get(), a.get(), b.get(), a.ctx().get());
  return out;
}

void ff_mul_into(FlintMPoly& a, const FlintMPoly& b) { fmpz_mpoly_mul(a.get(), a.get(), b.get(), a.ctx().get()); }

// The gcd, or nothing when FLINT cannot compute it.
std::optional<FlintMPoly> ff_gcd(const FlintMPoly& a, const FlintMPoly& b) {
  FlintMPoly out(a.ctx());
  if (fmpz_mpoly_gcd(out.get(), a.get(), b.get(), a.ctx().get()) == 0) return std::nullopt;
  return out;
}

// a / b in place when b is a non-zero exact divisor (FLINT ends the process
// on a zero divisor).
bool ff_divide_into(FlintMPoly& a, const FlintMPoly& b) {
  if (fmpz_mpoly_is_zero(b.get(), b.ctx().get())) return false;
  FlintMPoly q(a.ctx());
  if (fmpz_mpoly_divides(q.get(), a.get(), b.get(), a.ctx().get()) == 0) return false;
  a = std::move(q);
  return true;
}

ExpVector ff_shifted(const ExpVector& e, const ExpVector& shift) {
  ExpVector key(e.size());
  for (std::size_t k = 0; k < e.size(); ++k) key[k] = e[k] + shift[k];
  return key;
}

// s · todo + done with s = snum / sden: todo holds the terms still to be
// reduced (its greatest entry is the leading term), done the remainder met
// so far, already over ℚ(parameters).
struct FfWork {
  std::map<ExpVector, FlintMPoly, FfOrderLess> todo;
  ParametricGbPoly done;
  FlintMPoly snum;
  FlintMPoly sden;
};

// The gcd of the coefficients still to be reduced moved into the scalar,
// and the scalar brought to lowest terms. A gcd FLINT cannot compute
// leaves things as they are.
void ff_move_content(FfWork& w) {
  std::optional<FlintMPoly> g;
  for (const auto& [e, c] : w.todo) {
    if (!g) {
      g = c;
      continue;
    }
    g = ff_gcd(*g, c);
    if (!g || ff_is_one(*g)) return;
  }
  if (!g || ff_is_one(*g) || fmpz_mpoly_is_zero(g->get(), g->ctx().get())) return;
  for (auto& [e, c] : w.todo) ff_divide_into(c, *g);
  ff_mul_into(w.snum, *g);
  if (ff_is_one(w.sden)) return;
  std::optional<FlintMPoly> s = ff_gcd(w.snum, w.sden);
  if (!s || ff_is_one(*s)) return;
  ff_divide_into(w.snum, *s);
  ff_divide_into(w.sden, *s);
}

// The part of u that is a common factor of every todo term is divided out
// of them; u over that part is returned.
FlintMPoly ff_cancel_factor_of(FfWork& w, const FlintMPoly& u) {
  FlintMPoly g = u;
  for (const auto& [e, c] : w.todo) {
    std::optional<FlintMPoly> next = ff_gcd(g, c);
    if (!next || ff_is_one(*next)) return u;
    g = std::move(*next);
  }
  if (w.todo.empty() || ff_is_one(g)) return u;
  FlintMPoly rest = u;
  if (!ff_divide_into(rest, g)) return u;
  for (auto& [e, c] : w.todo) {
    if (!ff_divide_into(c, g)) panic("fraction-free reduction: a common factor does not divide a term");
  }
  return rest;
}

// s · c in normal form; nothing when an exponent does not fit.
std::optional<ParamCoeff> ff_coefficient(const FfWork& w, const FlintMPoly& c, std::size_t n_params) {
  FlintMPoly num = ff_mul(w.snum, c);
  if (ff_is_one(w.sden)) {
    auto n = int_poly_from_flint(num, n_params);
    if (!n) return std::nullopt;
    return param_coeff_from_poly(std::move(*n));
  }
  FlintMPoly den = w.sden;
  std::optional<FlintMPoly> g = ff_gcd(num, den);
  if (g && !ff_is_one(*g) && !(ff_divide_into(num, *g) && ff_divide_into(den, *g))) g.reset();
  auto n = int_poly_from_flint(num, n_params);
  auto d = int_poly_from_flint(den, n_params);
  if (!n || !d) return std::nullopt;
  return g ? param_coeff_normalise_sign(std::move(*n), std::move(*d))
           : param_coeff_from_fraction(std::move(*n), std::move(*d));
}

// The full reduction of the work by the divisors.
Result<ParametricGbPoly, BudgetExceeded> ff_run(FfWork& w, std::span<const FfDivisor> divisors,
                                                std::span<const std::size_t> slots, MonomialOrder order, bool poll,
                                                bool& fits) {
  const bool graded = order == kGrlex || order == kGrevlex;
  const std::size_t n = slots.size();
  std::size_t start = 0;
  std::uint64_t steps = 0;
  std::uint64_t since_content = 0;
  while (!w.todo.empty()) {
    if (poll && (++steps & 63u) == 0) {
      if (auto stop = poll_budget()) return err(*stop);
    }
    auto top = std::prev(w.todo.end());
    const ExpVector& alpha = top->first;
    const std::uint32_t d = graded ? exponent_sum(alpha) : 0;
    std::size_t found = n;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t idx = (start + i) % n;
      const FfDivisor& g = divisors[slots[idx]];
      if (g.zero) continue;
      if (graded && g.degree > d) continue;
      if (!divides(g.terms.front().first, alpha)) continue;
      found = idx;
      break;
    }
    if (found == n) {
      std::optional<ParamCoeff> c = ff_coefficient(w, top->second, w.done.n_params);
      if (!c) {
        fits = false;
        return ParametricGbPoly{};
      }
      w.done.terms.emplace(alpha, std::move(*c));
      w.todo.erase(top);
      continue;
    }
    start = found;
    const FfDivisor& g = divisors[slots[found]];
    const FlintMPoly& lead = g.terms.front().second;
    FlintMPoly v = std::move(top->second);
    // N ← u·N − v·x^shift·G with u = L / h, v = c / h, h = gcd(L, c): the
    // leading terms cancel and the scalar takes the factor 1/u.
    std::optional<FlintMPoly> u;  // absent for 1
    if (!ff_is_one(lead)) {
      FlintMPoly h(lead.ctx());
      FlintMPoly lu(lead.ctx());
      FlintMPoly vu(lead.ctx());
      if (fmpz_mpoly_gcd_cofactors(h.get(), lu.get(), vu.get(), lead.get(), v.get(), lead.ctx().get()) != 0) {
        u = std::move(lu);
        v = std::move(vu);
      } else {
        u = lead;
      }
    }
    ExpVector shift(alpha.size());
    for (std::size_t k = 0; k < alpha.size(); ++k) shift[k] = alpha[k] - g.terms.front().first[k];
    w.todo.erase(top);
    const bool scaled = u && !ff_is_one(*u);
    if (scaled) {
      for (auto& [e, c] : w.todo) ff_mul_into(c, *u);
    }
    for (std::size_t t = 1; t < g.terms.size(); ++t) {
      FlintMPoly x = ff_mul(v, g.terms[t].second);
      auto [it, fresh] = w.todo.try_emplace(ff_shifted(g.terms[t].first, shift), x.ctx());
      fmpz_mpoly_sub(it->second.get(), it->second.get(), x.get(), x.ctx().get());
      if (fmpz_mpoly_is_zero(it->second.get(), x.ctx().get())) w.todo.erase(it);
    }
    if (scaled) {
      // With the todo terms primitive before the step, a common factor of
      // them now is almost always a factor of u: the gcd is folded from u,
      // which keeps every gcd small and stops at the first coprime term.
      if (++since_content >= kFfContentEvery) {
        since_content = 0;
        ff_move_content(w);
        ff_mul_into(w.sden, *u);
      } else {
        ff_mul_into(w.sden, ff_cancel_factor_of(w, *u));
      }
    }
  }
  return std::move(w.done);
}

FfWork ff_work(std::size_t n_vars, std::size_t n_params, MonomialOrder order) {
  const FlintMPolyCtx ctx = param_flint_ctx(n_params);
  FfWork w{std::map<ExpVector, FlintMPoly, FfOrderLess>(FfOrderLess{order}), ParametricGbPoly{{}, n_vars, n_params},
           FlintMPoly(ctx), FlintMPoly(ctx)};
  fmpz_mpoly_one(w.snum.get(), ctx.get());
  fmpz_mpoly_one(w.sden.get(), ctx.get());
  return w;
}

// p as D⁻¹ · N with D the lcm of its denominators (terms unordered).
std::vector<std::pair<ExpVector, FlintMPoly>> ff_clear_denominators(const ParametricGbPoly& p, FlintMPoly& lcm) {
  const FlintMPolyCtx ctx = lcm.ctx();
  fmpz_mpoly_one(lcm.get(), ctx.get());
  for (const auto& [e, c] : p.terms) {
    if (int_poly_is_one(c.den)) continue;
    FlintMPoly den = int_poly_to_flint(c.den, ctx);
    // den / gcd(lcm, den) (den itself when the gcd fails: still a multiple).
    if (std::optional<FlintMPoly> g = ff_gcd(lcm, den); g && !ff_is_one(*g)) ff_divide_into(den, *g);
    ff_mul_into(lcm, den);
  }
  std::vector<std::pair<ExpVector, FlintMPoly>> out;
  out.reserve(p.terms.size());
  for (const auto& [e, c] : p.terms) {
    FlintMPoly num = int_poly_to_flint(c.num, ctx);
    if (!int_poly_is_one(c.den)) {
      FlintMPoly k = lcm;
      ff_divide_into(k, int_poly_to_flint(c.den, ctx));
      ff_mul_into(num, k);
    } else if (!ff_is_one(lcm)) {
      ff_mul_into(num, lcm);
    }
    out.emplace_back(e, std::move(num));
  }
  return out;
}

}  // namespace

std::optional<FfDivisor> ff_divisor_of(const ParametricGbPoly& monic, MonomialOrder order) {
  FfDivisor out;
  if (monic.is_zero()) return out;
  FlintMPoly lcm(param_flint_ctx(monic.n_params));
  out.terms = ff_clear_denominators(monic, lcm);
  // Content out, so that the leading coefficient is as small as it can be.
  std::optional<FlintMPoly> g;
  for (const auto& [e, c] : out.terms) {
    g = g ? ff_gcd(*g, c) : std::optional<FlintMPoly>(c);
    if (!g) return std::nullopt;
    if (ff_is_one(*g)) break;
  }
  if (g && !ff_is_one(*g)) {
    for (auto& [e, c] : out.terms) {
      if (!ff_divide_into(c, *g)) return std::nullopt;
    }
  }
  std::sort(out.terms.begin(), out.terms.end(),
            [&](const auto& a, const auto& b) { return monomial_cmp(order, a.first, b.first) > 0; });
  out.zero = false;
  out.degree = exponent_sum(out.terms.front().first);
  return out;
}

std::optional<Result<ParametricGbPoly, BudgetExceeded>> ff_reduce(const ParametricGbPoly& p,
                                                                  std::span<const FfDivisor> divisors,
                                                                  std::span<const std::size_t> slots,
                                                                  MonomialOrder order, bool poll) {
  FfWork w = ff_work(p.n_vars, p.n_params, order);
  for (auto& [e, c] : ff_clear_denominators(p, w.sden)) w.todo.emplace(e, std::move(c));
  bool fits = true;
  auto r = ff_run(w, divisors, slots, order, poll, fits);
  if (!fits) return std::nullopt;
  return r;
}

std::optional<Result<ParametricGbPoly, BudgetExceeded>> ff_reduce_spoly(std::size_t i, std::size_t j,
                                                                        std::span<const FfDivisor> divisors,
                                                                        std::span<const std::size_t> slots,
                                                                        MonomialOrder order, std::size_t n_vars,
                                                                        std::size_t n_params, bool poll) {
  const FfDivisor& a = divisors[i];
  const FfDivisor& b = divisors[j];
  FfWork w = ff_work(n_vars, n_params, order);
  if (a.zero || b.zero) return Result<ParametricGbPoly, BudgetExceeded>(ParametricGbPoly{{}, n_vars, n_params});
  const ExpVector l = gbmono::exp_lcm(a.terms.front().first, b.terms.front().first);
  ExpVector ga(l.size());
  ExpVector gb(l.size());
  for (std::size_t k = 0; k < l.size(); ++k) {
    ga[k] = l[k] - a.terms.front().first[k];
    gb[k] = l[k] - b.terms.front().first[k];
  }
  // x^ga·A/La − x^gb·B/Lb = (Lb/h · x^ga·A − La/h · x^gb·B) / (La·Lb/h), h = gcd(La, Lb).
  FlintMPoly ua = b.terms.front().second;
  FlintMPoly ub = a.terms.front().second;
  std::optional<FlintMPoly> h = ff_gcd(ua, ub);
  if (h && !ff_is_one(*h)) {
    FlintMPoly xa = ua;
    FlintMPoly xb = ub;
    if (ff_divide_into(xa, *h) && ff_divide_into(xb, *h)) {
      ua = std::move(xa);
      ub = std::move(xb);
    }
  }
  w.sden = ff_mul(ub, b.terms.front().second);
  for (std::size_t t = 1; t < a.terms.size(); ++t) {
    w.todo.emplace(ff_shifted(a.terms[t].first, ga), ff_mul(ua, a.terms[t].second));
  }
  for (std::size_t t = 1; t < b.terms.size(); ++t) {
    FlintMPoly x = ff_mul(ub, b.terms[t].second);
    auto [it, fresh] = w.todo.try_emplace(ff_shifted(b.terms[t].first, gb), x.ctx());
    fmpz_mpoly_sub(it->second.get(), it->second.get(), x.get(), x.ctx().get());
    if (fmpz_mpoly_is_zero(it->second.get(), x.ctx().get())) w.todo.erase(it);
  }
  bool fits = true;
  auto r = ff_run(w, divisors, slots, order, poll, fits);
  if (!fits) return std::nullopt;
  return r;
}

}  // namespace veltrane
