// Taylor model arithmetic: constructors, sums, products with truncation,
// powers, scaling and the bound of the polynomial part.
//
// Products: every pair of terms gives c_a·c_b at the combined exponent. A
// pair whose total degree exceeds the order is truncated into the remainder,
// as the hull of 0 and its coefficient when every combined exponent is even
// and positive (the monomial ranges over [0, 1]) and as [−|c|, |c|] otherwise
// (an odd exponent ranges over [−1, 1]; a zero exponent is treated like an
// odd one here, which is wider but still sound). The remainder then gathers
// B(a)·R_b, B(b)·R_a and R_a·R_b, B the bound of the polynomial part over
// the box, in that fixed order.
//
// Bound of the polynomial part: the constant term as it is, a monomial with
// an odd exponent over [−|c|, |c|], one with only even exponents over the
// hull of 0 and c.

#include "validated/taylor_model.hpp"

#include <algorithm>

#include "base/panic.hpp"

namespace veltrane {

namespace {

bool taylor_is_constant(const Exponents& e) {
  return std::all_of(e.begin(), e.end(), [](std::uint32_t k) { return k == 0; });
}

bool taylor_has_odd(const Exponents& e) {
  return std::any_of(e.begin(), e.end(), [](std::uint32_t k) { return (k & 1U) != 0; });
}

// Whether the bound of m's polynomial part is certainly a finite ball.
bool taylor_bound_surely_finite(const TaylorModel& m) {
  return std::all_of(m.terms.begin(), m.terms.end(), [](const auto& t) { return taylor_ball_surely_finite(t.second); });
}

// B(m)·r. When r is the exact zero ball and B(m) is finite the product is
// the exact zero ball, so the bound is not formed: models of polynomials
// carry zero remainders through every product.
ArbBall taylor_bound_times(const TaylorModel& m, const ArbBall& r) {
  if (r.is_exact() && r.mid.is_zero() && taylor_bound_surely_finite(m)) return zero_ball(std::max(m.prec, r.prec));
  return ArbBall::mul(TaylorModel::poly_bound(m), r);
}

}  // namespace

// ---- shared helpers --------------------------------------------------------------------

bool taylor_ball_surely_finite(const ArbBall& c) {
  constexpr mpfr_exp_t kSafeExponent = 1 << 20;
  auto small = [](const BigFloat& v) { return v.is_zero() || mpfr_get_exp(v.inner()) < kSafeExponent; };
  return !c.is_non_finite() && small(c.mid) && small(c.rad);
}

ArbBall zero_ball(std::uint32_t p) { return ArbBall(BigFloat(p), BigFloat(p), p); }

ArbBall exact_ball(const BigFloat& v, std::uint32_t p) { return ArbBall(v, BigFloat(p), p); }

ArbBall sym_ball(mpfr_srcptr v, std::uint32_t p) {
  BigFloat r(p);
  mpfr_abs(r.inner_mut(), v, MPFR_RNDU);
  r.normalize_nan();
  return ArbBall(BigFloat(p), std::move(r), p).add_rounding_error();
}

// ---- constructors ------------------------------------------------------------------------

TaylorModel TaylorModel::zero(std::size_t nvars, std::size_t order, std::uint32_t prec) {
  return TaylorModel(nvars, order, TermMap{}, zero_ball(prec), prec);
}

TaylorModel TaylorModel::constant(ArbBall c, std::size_t nvars, std::size_t order, std::uint32_t prec) {
  TermMap terms;
  terms.try_emplace(Exponents(nvars, 0), std::move(c));
  return TaylorModel(nvars, order, std::move(terms), zero_ball(prec), prec);
}

TaylorModel TaylorModel::variable(std::size_t i, mpfr_srcptr m, mpfr_srcptr r, std::size_t nvars, std::size_t order,
                                  std::uint32_t prec) {
  if (i >= nvars) panic("TaylorModel::variable: index outside the box");
  TermMap terms;
  terms.try_emplace(Exponents(nvars, 0), ArbBall::from_float_at_prec(m, prec));
  if (order >= 1) {
    Exponents e(nvars, 0);
    e[i] = 1;
    terms.try_emplace(std::move(e), ArbBall::from_float_at_prec(r, prec));
    return TaylorModel(nvars, order, std::move(terms), zero_ball(prec), prec);
  }
  return TaylorModel(nvars, order, std::move(terms), sym_ball(r, prec), prec);
}

// ---- sums ------------------------------------------------------------------------------------

void TaylorModel::accumulate_term(TermMap& terms, Exponents e, ArbBall c) {
  auto it = terms.find(e);
  if (it != terms.end()) {
    ArbBall::add_assign(it->second, c);
    return;
  }
  terms.try_emplace(std::move(e), std::move(c));
}

TaylorModel TaylorModel::add(TaylorModel a, const TaylorModel& b) {
  for (const auto& [e, c] : b.terms) accumulate_term(a.terms, e, c);
  ArbBall::add_assign(a.remainder, b.remainder);
  return a;
}

TaylorModel TaylorModel::neg(TaylorModel a) {
  for (auto& t : a.terms) t.second = ArbBall::neg(t.second);
  a.remainder = ArbBall::neg(a.remainder);
  return a;
}

TaylorModel TaylorModel::sub(TaylorModel a, const TaylorModel& b) { return add(std::move(a), neg(b)); }

TaylorModel TaylorModel::add_const(TaylorModel a, const ArbBall& c) {
  accumulate_term(a.terms, Exponents(a.nvars, 0), c);
  return a;
}

// ---- products --------------------------------------------------------------------------------

TaylorModel TaylorModel::mul(const TaylorModel& a, const TaylorModel& b) {
  const std::uint32_t p = std::max(a.prec, b.prec);
  const std::size_t o = std::min(a.order, b.order);
  ArbBall trunc = zero_ball(p);
  // The kept products in the order of the double loop; a stable sort by key
  // then lets each key's additions happen in that same order.
  std::vector<std::pair<Exponents, ArbBall>> kept;
  kept.reserve(a.terms.size() * b.terms.size());
  Exponents e;
  for (const auto& [ea, ca] : a.terms) {
    for (const auto& [eb, cb] : b.terms) {
      ArbBall c = ArbBall::mul(ca, cb);
      const std::size_t len = std::min(ea.size(), eb.size());
      e.resize(len);
      std::size_t degree = 0;
      bool all_even_positive = true;
      for (std::size_t k = 0; k < len; ++k) {
        e[k] = ea[k] + eb[k];
        degree += e[k];
        if (e[k] == 0 || (e[k] & 1U) != 0) all_even_positive = false;
      }
      if (degree <= o) {
        kept.emplace_back(e, std::move(c));
      } else if (all_even_positive) {
        ArbBall::add_assign(trunc, ArbBall::union_(zero_ball(p), c));
      } else {
        ArbBall::add_assign(trunc, sym_ball(c.mag_upper().inner(), p));
      }
    }
  }
  const ExponentsLess less;
  auto by_key = [&](const auto& x, const auto& y) { return less(x.first, y.first); };
  // Products of models in disjoint variables often come out in order.
  if (!std::is_sorted(kept.begin(), kept.end(), by_key)) std::stable_sort(kept.begin(), kept.end(), by_key);
  TermMap terms;
  for (std::size_t i = 0; i < kept.size();) {
    ArbBall acc = std::move(kept[i].second);
    std::size_t j = i + 1;
    for (; j < kept.size() && kept[j].first == kept[i].first; ++j) ArbBall::add_assign(acc, kept[j].second);
    terms.insert(terms.end(), {std::move(kept[i].first), std::move(acc)});
    i = j;
  }
  ArbBall rem = ArbBall::add(trunc, taylor_bound_times(a, b.remainder));
  rem = ArbBall::add(rem, taylor_bound_times(b, a.remainder));
  rem = ArbBall::add(rem, ArbBall::mul(a.remainder, b.remainder));
  return TaylorModel(a.nvars, o, std::move(terms), std::move(rem), p);
}

TaylorModel TaylorModel::powu(const TaylorModel& a, std::uint32_t n) {
  if (n == 0) return constant(ArbBall::exact_int(1, a.prec), a.nvars, a.order, a.prec);
  TaylorModel base = a;
  std::optional<TaylorModel> result;
  for (;;) {
    if ((n & 1U) != 0) {
      if (result) {
        result = mul(*result, base);
      } else {
        result = base;
      }
    }
    if (n < 2) break;
    base = mul(base, base);
    n /= 2;
  }
  return std::move(*result);
}

TaylorModel TaylorModel::scale(const TaylorModel& m, const ArbBall& b) {
  TaylorModel out = m;
  for (auto& t : out.terms) t.second = ArbBall::mul(t.second, b);
  out.remainder = ArbBall::mul(m.remainder, b);
  return out;
}

// ---- bound of the polynomial part ----------------------------------------------------------------

ArbBall TaylorModel::poly_bound(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  ArbBall acc = zero_ball(p);
  BigFloat mag(p);  // reused for every |c|; mag_upper_into adapts its precision
  for (const auto& [e, c] : a.terms) {
    if (taylor_is_constant(e)) {
      ArbBall::add_assign(acc, c);
    } else if (taylor_has_odd(e)) {
      c.mag_upper_into(mag);
      ArbBall::add_symmetric_assign(acc, mag.inner(), p);
    } else {
      ArbBall::add_assign(acc, ArbBall::union_(zero_ball(p), c));
    }
  }
  return acc;
}

}  // namespace veltrane
