// Taylor model arithmetic: the term array, constructors, sums, products
// with truncation, powers, scaling and the bound of the polynomial part.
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
// The kept products of one combined exponent are summed in the order of the
// double loop over a's and b's terms (both ascending), the first product
// being the sum's start; the sums are then laid out in ascending key order.
// The pairs are walked once: each product is formed into a scratch ball and
// added at once to the sum of its key, found without a search when the
// exponent vectors pack into one machine word (every vector of the same
// length n ≤ 64, the combined exponents ≤ the order, so a kept pair's key
// Σ e_k·(order+1)^(n−1−k) is the sum of its factors' keys and orders the
// vectors as ExponentsLess does): a table indexed by the key when the keys
// are few, a hash table otherwise, a hash table of the vectors themselves
// for anything else. The truncated pairs are classified by bit masks of the
// odd and non-zero exponents of their factors. No ball is formed that the
// product does not keep: the sums take the storage of the model the product
// is written into when it has any.
//
// Bound of the polynomial part: the constant term as it is, a monomial with
// an odd exponent over [−|c|, |c|], one with only even exponents over the
// hull of 0 and c.

#include "validated/taylor_model.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <limits>

#include "base/panic.hpp"

namespace veltrane {

// ---- the term array ------------------------------------------------------------------

namespace {

TermMap::const_iterator taylor_lower_bound(TermMap::const_iterator first, TermMap::const_iterator last,
                                           const Exponents& e) {
  return std::lower_bound(first, last, e,
                          [](const TermMap::value_type& t, const Exponents& k) { return ExponentsLess{}(t.first, k); });
}

}  // namespace

TermMap::iterator TermMap::find(const Exponents& e) {
  auto it = entries_.begin() + (taylor_lower_bound(entries_.begin(), entries_.end(), e) - entries_.cbegin());
  return it != entries_.end() && !ExponentsLess{}(e, it->first) ? it : entries_.end();
}

TermMap::const_iterator TermMap::find(const Exponents& e) const {
  auto it = taylor_lower_bound(entries_.begin(), entries_.end(), e);
  return it != entries_.end() && !ExponentsLess{}(e, it->first) ? it : entries_.end();
}

std::pair<TermMap::iterator, bool> TermMap::try_emplace(Exponents e, ArbBall c) {
  const ExponentsLess less;
  if (entries_.empty() || less(entries_.back().first, e)) {
    entries_.emplace_back(std::move(e), std::move(c));
    return {entries_.end() - 1, true};
  }
  auto at = entries_.begin() + (taylor_lower_bound(entries_.begin(), entries_.end(), e) - entries_.cbegin());
  if (at != entries_.end() && !less(e, at->first)) return {at, false};
  return {entries_.emplace(at, std::move(e), std::move(c)), true};
}

TermMap::iterator TermMap::insert(const_iterator /*hint*/, value_type v) {
  return try_emplace(std::move(v.first), std::move(v.second)).first;
}

void TermMap::add_all(const TermMap& other) {
  // The terms of other in ascending order, each added to the term of its key
  // (the steps of accumulate_term); a second pass lays out the keys that
  // were missing, copied, when there are any.
  const ExponentsLess less;
  std::size_t missing = 0;
  auto it = entries_.begin();
  for (const value_type& t : other.entries_) {
    while (it != entries_.end() && less(it->first, t.first)) ++it;
    if (it != entries_.end() && !less(t.first, it->first)) {
      ArbBall::add_assign(it->second, t.second);
    } else {
      ++missing;
    }
  }
  if (missing == 0) return;
  std::vector<value_type> merged;
  merged.reserve(entries_.size() + missing);
  auto own = entries_.begin();
  for (const value_type& t : other.entries_) {
    while (own != entries_.end() && less(own->first, t.first)) merged.push_back(std::move(*own++));
    if (own != entries_.end() && !less(t.first, own->first)) {
      merged.push_back(std::move(*own++));
    } else {
      merged.push_back(t);
    }
  }
  while (own != entries_.end()) merged.push_back(std::move(*own++));
  entries_ = std::move(merged);
}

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
// carry zero remainders through every product. With a cache (of m) the
// bound and its finiteness are formed once.
ArbBall taylor_bound_times(const TaylorModel& m, const ArbBall& r, TaylorBound* cache) {
  if (cache != nullptr && cache->m != &m) panic("TaylorModel::mul: the bound given is not the factor's");
  if (r.is_exact() && r.mid.is_zero()) {
    bool finite = false;
    if (cache == nullptr) {
      finite = taylor_bound_surely_finite(m);
    } else {
      if (!cache->finite) cache->finite = taylor_bound_surely_finite(m);
      finite = *cache->finite;
    }
    if (finite) return zero_ball(std::max(m.prec, r.prec));
  }
  if (cache == nullptr) return ArbBall::mul(TaylorModel::poly_bound(m), r);
  if (!cache->bound) cache->bound.emplace(TaylorModel::poly_bound(m));
  return ArbBall::mul(*cache->bound, r);
}

// What a product needs of one term when the exponent vectors pack (see the
// top of the file).
struct TaylorTermFacts {
  std::uint64_t degree;   // Σ e_k
  std::uint64_t key;      // Σ e_k·base^(n−1−k), when degree ≤ the order
  std::uint64_t odd;      // bit k: e_k is odd
  std::uint64_t nonzero;  // bit k: e_k > 0
};

// The number of keys up to which a product finds its sums in a table.
constexpr std::uint64_t kTaylorTableKeys = std::uint64_t{1} << 15;

// The storage of the products of one thread, kept from one product to the
// next: indices, keys and the shells of balls whose floats were moved out,
// so no number outlives the product that made it.
struct TaylorMulScratch {
  std::vector<TaylorTermFacts> fa, fb;
  std::vector<std::uint32_t> table;  // key → slot + 1, 0 for none; all 0 between products
  bool table_dirty = false;          // a product stopped (a panic) before clearing it
  absl::flat_hash_map<std::uint64_t, std::uint32_t> by_key;
  absl::flat_hash_map<Exponents, std::uint32_t> by_exponents;
  std::vector<std::uint64_t> slot_key;    // the packed key of each sum
  std::vector<Exponents> slot_exponents;  // the exponents of each sum, when they do not pack
  std::vector<std::uint32_t> sorted;      // the sums in ascending key order
  std::vector<ArbBall> sums;              // the sum of each key, in order of first appearance
  std::vector<ArbBall> spare;             // balls of the target model, for the sums
};

TaylorMulScratch& taylor_mul_scratch() {
  thread_local TaylorMulScratch scratch;
  return scratch;
}

// The facts of every term of m, packing for n variables at base; false
// when some vector does not (another length, or an exponent so large that
// the sum of two would leave 32 bits).
bool taylor_term_facts(const TaylorModel& m, std::size_t n, std::uint64_t base, std::uint64_t order,
                       std::vector<TaylorTermFacts>& out) {
  out.clear();
  for (const auto& [e, c] : m.terms) {
    if (e.size() != n) return false;
    TaylorTermFacts f{0, 0, 0, 0};
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint32_t x = e[k];
      if (x > std::numeric_limits<std::uint32_t>::max() / 2) return false;
      f.degree += x;
      if ((x & 1U) != 0) f.odd |= std::uint64_t{1} << k;
      if (x != 0) f.nonzero |= std::uint64_t{1} << k;
    }
    if (f.degree <= order) {
      for (std::size_t k = 0; k < n; ++k) f.key = f.key * base + e[k];
    }
    out.push_back(f);
  }
  return true;
}

// base^n when it fits in 64 bits.
std::optional<std::uint64_t> taylor_key_space(std::uint64_t base, std::size_t n) {
  std::uint64_t space = 1;
  for (std::size_t k = 0; k < n; ++k) {
    if (space > std::numeric_limits<std::uint64_t>::max() / base) return std::nullopt;
    space *= base;
  }
  return space;
}

// The sums of one product, with the truncated pairs' share of the
// remainder.
class TaylorProduct {
 public:
  TaylorProduct(TaylorMulScratch& s, std::uint32_t p)
      : s_(s), p_(p), prod_(zero_ball(p)), mag_(p), trunc_(zero_ball(p)) {}

  // A kept product c_a·c_b at the sum of a slot: the start of a new sum, or
  // added to the sum.
  void start(const ArbBall& ca, const ArbBall& cb) {
    if (s_.spare.empty()) {
      s_.sums.push_back(ArbBall::mul(ca, cb));
      return;
    }
    s_.sums.push_back(std::move(s_.spare.back()));
    s_.spare.pop_back();
    ArbBall::mul_into(s_.sums.back(), ca, cb);
  }
  void add(std::uint32_t slot, const ArbBall& ca, const ArbBall& cb) {
    ArbBall::mul_into(prod_, ca, cb);
    ArbBall::add_assign(s_.sums[slot], prod_);
  }
  // A truncated product: the hull of 0 and c_a·c_b when its monomial ranges
  // over [0, 1], [−|c_a·c_b|, |c_a·c_b|] otherwise.
  void cut(const ArbBall& ca, const ArbBall& cb, bool all_even_positive) {
    ArbBall::mul_into(prod_, ca, cb);
    if (all_even_positive) {
      ArbBall::add_zero_hull_assign(trunc_, prod_, p_);
    } else {
      prod_.mag_upper_into(mag_);
      ArbBall::add_symmetric_assign(trunc_, mag_.inner(), p_);
    }
  }
  ArbBall& truncated() { return trunc_; }

 private:
  TaylorMulScratch& s_;
  std::uint32_t p_;
  ArbBall prod_;  // the scratch product
  BigFloat mag_;  // the scratch magnitude
  ArbBall trunc_;
};

// The pairs of a product whose vectors pack: their sums are found by key,
// in the table when there are at most kTaylorTableKeys keys.
void taylor_mul_packed(TaylorMulScratch& s, TaylorProduct& prod, const TaylorModel& a, const TaylorModel& b,
                       std::size_t n, std::uint64_t space, std::uint64_t order) {
  const bool by_table = space <= kTaylorTableKeys;
  if (by_table) {
    if (s.table_dirty) std::fill(s.table.begin(), s.table.end(), 0U);
    if (s.table.size() < space) s.table.resize(space, 0U);
    s.table_dirty = true;
  } else {
    s.by_key.clear();
  }
  const std::uint64_t all = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  std::size_t i = 0;
  for (const auto& ta : a.terms) {
    const TaylorTermFacts& fa = s.fa[i++];
    std::size_t j = 0;
    for (const auto& tb : b.terms) {
      const TaylorTermFacts& fb = s.fb[j++];
      if (fa.degree + fb.degree > order) {
        prod.cut(ta.second, tb.second, fa.odd == fb.odd && (fa.nonzero | fb.nonzero) == all);
        continue;
      }
      const std::uint64_t key = fa.key + fb.key;
      std::uint32_t slot = 0;
      if (by_table) {
        slot = s.table[key];
        if (slot == 0) s.table[key] = static_cast<std::uint32_t>(s.sums.size() + 1);
      } else {
        auto [it, inserted] = s.by_key.try_emplace(key, static_cast<std::uint32_t>(s.sums.size() + 1));
        if (!inserted) slot = it->second;
      }
      if (slot == 0) {
        s.slot_key.push_back(key);
        prod.start(ta.second, tb.second);
      } else {
        prod.add(slot - 1, ta.second, tb.second);
      }
    }
  }
  if (by_table) {
    for (std::uint64_t key : s.slot_key) s.table[key] = 0;
    s.table_dirty = false;
  }
}

// The pairs of any other product: the combined vectors (as long as the
// shorter factor's) are formed and looked up.
void taylor_mul_general(TaylorMulScratch& s, TaylorProduct& prod, const TaylorModel& a, const TaylorModel& b,
                        std::uint64_t order) {
  s.by_exponents.clear();
  Exponents e;
  for (const auto& [ea, ca] : a.terms) {
    for (const auto& [eb, cb] : b.terms) {
      const std::size_t len = std::min(ea.size(), eb.size());
      e.resize(len);
      std::size_t degree = 0;
      bool all_even_positive = true;
      for (std::size_t k = 0; k < len; ++k) {
        e[k] = ea[k] + eb[k];
        degree += e[k];
        if (e[k] == 0 || (e[k] & 1U) != 0) all_even_positive = false;
      }
      if (degree > order) {
        prod.cut(ca, cb, all_even_positive);
        continue;
      }
      auto [it, inserted] = s.by_exponents.try_emplace(e, static_cast<std::uint32_t>(s.sums.size()));
      if (inserted) {
        s.slot_exponents.push_back(e);
        prod.start(ca, cb);
      } else {
        prod.add(it->second, ca, cb);
      }
    }
  }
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
  a.terms.add_all(b.terms);
  ArbBall::add_assign(a.remainder, b.remainder);
  return a;
}

TaylorModel TaylorModel::neg(TaylorModel a) {
  for (auto& t : a.terms) ArbBall::neg_assign(t.second);
  ArbBall::neg_assign(a.remainder);
  return a;
}

TaylorModel TaylorModel::sub(TaylorModel a, const TaylorModel& b) { return add(std::move(a), neg(b)); }

TaylorModel TaylorModel::add_const(TaylorModel a, const ArbBall& c) {
  accumulate_term(a.terms, Exponents(a.nvars, 0), c);
  return a;
}

// ---- products --------------------------------------------------------------------------------

TaylorModel TaylorModel::mul(const TaylorModel& a, const TaylorModel& b) {
  TaylorModel out = zero(a.nvars, std::min(a.order, b.order), std::max(a.prec, b.prec));
  mul_into(out, a, b);
  return out;
}

void TaylorModel::mul_into(TaylorModel& out, const TaylorModel& a, const TaylorModel& b, TaylorBound* b_bound) {
  if (&out == &a || &out == &b) {
    TaylorModel fresh = zero(a.nvars, std::min(a.order, b.order), std::max(a.prec, b.prec));
    mul_into(fresh, a, b, b_bound);
    out = std::move(fresh);
    return;
  }
  const std::uint32_t p = std::max(a.prec, b.prec);
  const std::size_t o = std::min(a.order, b.order);
  TaylorMulScratch& s = taylor_mul_scratch();
  s.sums.clear();
  s.spare.clear();
  s.slot_key.clear();
  s.slot_exponents.clear();
  for (auto& t : out.terms) s.spare.push_back(std::move(t.second));
  out.terms.clear();
  TaylorProduct prod(s, p);
  // The vectors pack when they all have a's length n ≤ 64 and the keys fit
  // in a word.
  const std::size_t n = a.nvars;
  std::optional<std::uint64_t> space;
  if (n <= 64 && o < std::numeric_limits<std::uint32_t>::max()) space = taylor_key_space(o + 1, n);
  const bool packed = space && taylor_term_facts(a, n, o + 1, o, s.fa) && taylor_term_facts(b, n, o + 1, o, s.fb);
  if (packed) {
    taylor_mul_packed(s, prod, a, b, n, *space, o);
  } else {
    taylor_mul_general(s, prod, a, b, o);
  }
  // The sums in ascending key order.
  const std::size_t count = s.sums.size();
  s.sorted.resize(count);
  for (std::size_t k = 0; k < count; ++k) s.sorted[k] = static_cast<std::uint32_t>(k);
  if (packed) {
    std::sort(s.sorted.begin(), s.sorted.end(),
              [&](std::uint32_t x, std::uint32_t y) { return s.slot_key[x] < s.slot_key[y]; });
  } else {
    const ExponentsLess less;
    std::sort(s.sorted.begin(), s.sorted.end(),
              [&](std::uint32_t x, std::uint32_t y) { return less(s.slot_exponents[x], s.slot_exponents[y]); });
  }
  out.terms.reserve(count);
  for (std::uint32_t slot : s.sorted) {
    if (packed) {
      Exponents e(n, 0);
      std::uint64_t key = s.slot_key[slot];
      for (std::size_t k = n; k-- > 0;) {
        e[k] = static_cast<std::uint32_t>(key % (o + 1));
        key /= o + 1;
      }
      out.terms.append_sorted(std::move(e), std::move(s.sums[slot]));
    } else {
      out.terms.append_sorted(std::move(s.slot_exponents[slot]), std::move(s.sums[slot]));
    }
  }
  s.sums.clear();
  s.spare.clear();
  ArbBall rem = ArbBall::add(prod.truncated(), taylor_bound_times(a, b.remainder, nullptr));
  rem = ArbBall::add(rem, taylor_bound_times(b, a.remainder, b_bound));
  rem = ArbBall::add(rem, ArbBall::mul(a.remainder, b.remainder));
  out.nvars = a.nvars;
  out.order = o;
  out.remainder = std::move(rem);
  out.prec = p;
}

TaylorModel TaylorModel::powu(const TaylorModel& a, std::uint32_t n) {
  if (n == 0) return constant(ArbBall::exact_int(1, a.prec), a.nvars, a.order, a.prec);
  TaylorModel base = a;
  TaylorModel spare = zero(a.nvars, a.order, a.prec);
  std::optional<TaylorModel> result;
  for (;;) {
    if ((n & 1U) != 0) {
      if (result) {
        mul_into(spare, *result, base);
        std::swap(*result, spare);
      } else {
        result = base;
      }
    }
    if (n < 2) break;
    mul_into(spare, base, base);
    std::swap(base, spare);
    n /= 2;
  }
  return std::move(*result);
}

TaylorModel TaylorModel::scale(const TaylorModel& m, const ArbBall& b) {
  TermMap terms;
  terms.reserve(m.terms.size());
  for (const auto& [e, c] : m.terms) terms.append_sorted(e, ArbBall::mul(c, b));
  return TaylorModel(m.nvars, m.order, std::move(terms), ArbBall::mul(m.remainder, b), m.prec);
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
      ArbBall::add_zero_hull_assign(acc, c, p);
    }
  }
  return acc;
}

}  // namespace veltrane
