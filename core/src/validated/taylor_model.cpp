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

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "base/panic.hpp"

namespace veltrane {

namespace {

bool taylor_key_less(const TaylorTerm& t, const Exponents& e) { return t.exps < e; }

bool taylor_is_constant(const Exponents& e) {
  return std::all_of(e.begin(), e.end(), [](std::uint32_t k) { return k == 0; });
}

bool taylor_has_odd(const Exponents& e) {
  return std::any_of(e.begin(), e.end(), [](std::uint32_t k) { return (k & 1U) != 0; });
}

}  // namespace

// ---- TermMap -------------------------------------------------------------------------

const ArbBall* TermMap::find(const Exponents& e) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), e, taylor_key_less);
  if (it == items_.end() || it->exps != e) return nullptr;
  return &it->coef;
}

ArbBall* TermMap::find_mut(const Exponents& e) {
  auto it = std::lower_bound(items_.begin(), items_.end(), e, taylor_key_less);
  if (it == items_.end() || it->exps != e) return nullptr;
  return &it->coef;
}

void TermMap::accumulate(Exponents e, ArbBall c) {
  auto it = std::lower_bound(items_.begin(), items_.end(), e, taylor_key_less);
  if (it != items_.end() && it->exps == e) {
    it->coef = ArbBall::add(it->coef, c);
    return;
  }
  items_.insert(it, TaylorTerm{std::move(e), std::move(c)});
}

TermMap TermMap::from_sorted(std::vector<TaylorTerm> items) {
  TermMap m;
  m.items_ = std::move(items);
  return m;
}

// ---- shared helpers --------------------------------------------------------------------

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
  std::vector<TaylorTerm> items;
  items.push_back(TaylorTerm{Exponents(nvars, 0), std::move(c)});
  return TaylorModel(nvars, order, TermMap::from_sorted(std::move(items)), zero_ball(prec), prec);
}

TaylorModel TaylorModel::variable(std::size_t i, mpfr_srcptr m, mpfr_srcptr r, std::size_t nvars, std::size_t order,
                                  std::uint32_t prec) {
  if (i >= nvars) panic("TaylorModel::variable: index outside the box");
  std::vector<TaylorTerm> items;
  items.push_back(TaylorTerm{Exponents(nvars, 0), ArbBall::from_float_at_prec(m, prec)});
  if (order >= 1) {
    Exponents e(nvars, 0);
    e[i] = 1;
    // (0,…,1,…,0) sorts after the all-zero vector.
    items.push_back(TaylorTerm{std::move(e), ArbBall::from_float_at_prec(r, prec)});
    return TaylorModel(nvars, order, TermMap::from_sorted(std::move(items)), zero_ball(prec), prec);
  }
  return TaylorModel(nvars, order, TermMap::from_sorted(std::move(items)), sym_ball(r, prec), prec);
}

// ---- sums ------------------------------------------------------------------------------------

void TaylorModel::accumulate_term(TermMap& terms, Exponents e, ArbBall c) {
  terms.accumulate(std::move(e), std::move(c));
}

TaylorModel TaylorModel::add(TaylorModel a, const TaylorModel& b) {
  // Merging two sorted term lists adds each coefficient of b to a's at most
  // once, exactly as accumulating b's terms one by one would.
  std::vector<TaylorTerm>& left = a.terms.items_mut();
  if (!b.terms.empty()) {
    std::vector<TaylorTerm> merged;
    merged.reserve(left.size() + b.terms.size());
    auto i = left.begin();
    for (const TaylorTerm& t : b.terms) {
      while (i != left.end() && i->exps < t.exps) merged.push_back(std::move(*i++));
      if (i != left.end() && i->exps == t.exps) {
        merged.push_back(TaylorTerm{std::move(i->exps), ArbBall::add(i->coef, t.coef)});
        ++i;
      } else {
        merged.push_back(t);
      }
    }
    while (i != left.end()) merged.push_back(std::move(*i++));
    left = std::move(merged);
  }
  a.remainder = ArbBall::add(a.remainder, b.remainder);
  return a;
}

TaylorModel TaylorModel::neg(TaylorModel a) {
  for (TaylorTerm& t : a.terms.items_mut()) t.coef = ArbBall::neg(t.coef);
  a.remainder = ArbBall::neg(a.remainder);
  return a;
}

TaylorModel TaylorModel::sub(TaylorModel a, const TaylorModel& b) { return add(std::move(a), neg(b)); }

TaylorModel TaylorModel::add_const(TaylorModel a, const ArbBall& c) {
  a.terms.accumulate(Exponents(a.nvars, 0), c);
  return a;
}

// ---- products --------------------------------------------------------------------------------

TaylorModel TaylorModel::mul(const TaylorModel& a, const TaylorModel& b) {
  const std::uint32_t p = std::max(a.prec, b.prec);
  const std::size_t o = std::min(a.order, b.order);
  ArbBall trunc = zero_ball(p);
  // The product's terms in order of first appearance, with an index by key;
  // each key's additions happen in the order of the double loop, and the
  // list is sorted once at the end.
  std::vector<TaylorTerm> items;
  absl::flat_hash_map<Exponents, std::size_t> index;
  index.reserve(a.terms.size() * b.terms.size());
  Exponents e;
  for (const TaylorTerm& ta : a.terms) {
    for (const TaylorTerm& tb : b.terms) {
      ArbBall c = ArbBall::mul(ta.coef, tb.coef);
      const std::size_t len = std::min(ta.exps.size(), tb.exps.size());
      e.resize(len);
      std::size_t degree = 0;
      bool all_even_positive = true;
      for (std::size_t k = 0; k < len; ++k) {
        e[k] = ta.exps[k] + tb.exps[k];
        degree += e[k];
        if (e[k] == 0 || (e[k] & 1U) != 0) all_even_positive = false;
      }
      if (degree <= o) {
        auto [it, fresh] = index.try_emplace(e, items.size());
        if (fresh) {
          items.push_back(TaylorTerm{e, std::move(c)});
        } else {
          ArbBall& old = items[it->second].coef;
          old = ArbBall::add(old, c);
        }
      } else if (all_even_positive) {
        trunc = ArbBall::add(trunc, ArbBall::union_(zero_ball(p), c));
      } else {
        trunc = ArbBall::add(trunc, sym_ball(c.mag_upper().inner(), p));
      }
    }
  }
  std::sort(items.begin(), items.end(), [](const TaylorTerm& x, const TaylorTerm& y) { return x.exps < y.exps; });
  ArbBall rem = ArbBall::add(trunc, ArbBall::mul(poly_bound(a), b.remainder));
  rem = ArbBall::add(rem, ArbBall::mul(poly_bound(b), a.remainder));
  rem = ArbBall::add(rem, ArbBall::mul(a.remainder, b.remainder));
  return TaylorModel(a.nvars, o, TermMap::from_sorted(std::move(items)), std::move(rem), p);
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
  for (TaylorTerm& t : out.terms.items_mut()) t.coef = ArbBall::mul(t.coef, b);
  out.remainder = ArbBall::mul(m.remainder, b);
  return out;
}

// ---- bound of the polynomial part ----------------------------------------------------------------

ArbBall TaylorModel::poly_bound(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  ArbBall acc = zero_ball(p);
  for (const TaylorTerm& t : a.terms) {
    if (taylor_is_constant(t.exps)) {
      acc = ArbBall::add(acc, t.coef);
    } else if (taylor_has_odd(t.exps)) {
      acc = ArbBall::add(acc, sym_ball(t.coef.mag_upper().inner(), p));
    } else {
      acc = ArbBall::add(acc, ArbBall::union_(zero_ball(p), t.coef));
    }
  }
  return acc;
}

}  // namespace veltrane
