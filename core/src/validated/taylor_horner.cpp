// Taylor models of polynomial sums by Horner's scheme.
//
// The scheme runs on dense coefficient arrays: one slot per exponent vector
// of total degree ≤ the order, in ascending lexicographic order, with a flag
// for the slots the model holds. A Horner step multiplies the accumulator by
// a box variable x_v = m + r·t_v, whose model has the two terms pt(m) and
// pt(r)·t_v and a zero remainder, and that product needs no search and no
// sort: slot e receives c_(e−1_v)·pt(r) + c_e·pt(m), so walking the slots
// from the last to the first updates them in place (e − 1_v comes before e).
// A model in the variables v and later occupies only the first slots (those
// whose leading exponents are 0), and the step walks only those.
//
// The coefficients of the dense form are balls with an MPFR midpoint at the
// working precision and a radius kept as a 32-bit mantissa and an exponent,
// every operation on it rounding upwards (integer arithmetic, so no
// floating-point environment is involved). A product or sum rounds the
// midpoint to nearest and adds the bound 2^(E−p−1) of that rounding to the
// radius (|result| < 2^E), nothing when MPFR reports the result exact; the
// radius of a product also bounds the deviation of the factors within their
// balls. Each coefficient therefore encloses the one exact ball arithmetic
// would give, and the model encloses the polynomial as TaylorModel::mul and
// TaylorModel::add would: the terms cut at the order go into the remainder
// as there (the hull of 0 and the product when t^(e+1_v) ranges over
// [0, 1], a symmetric ball otherwise), and the remainder takes B(x_v)·R_acc,
// the other cross terms vanishing with x_v's zero remainder.
//
// The dense form is used while the number of slots stays small and every
// midpoint moderate; beyond that (or for a coefficient that is not finite)
// the same steps run on the models themselves.

#include "validated/taylor_horner.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace veltrane {

namespace {

// The largest number of slots of the dense form.
constexpr std::size_t kHornerDenseMaxSlots = 4096;

struct TaylorMonomial {
  Exponents e;
  ArbBall c;
};

// The ball of an integer at p bits: exact when it fits.
ArbBall horner_integer_ball(const BigInt& z, std::uint32_t p) {
  BigFloat m(p);
  if (mpfr_set_z(m.inner_mut(), z.get_mpz_t(), MPFR_RNDN) == 0) return ArbBall(std::move(m), BigFloat(p), p);
  return ArbBall::from_rational(BigRat(z), p);
}

// The monomial of expression a, or nothing when a is not one. Its
// coefficient is the exact product of the numeric factors, enclosed once.
std::optional<TaylorMonomial> taylor_monomial_of(const TaylorContext& ctx, ExprId a) {
  const std::size_t nvars = ctx.vars.size();
  Exponents e(nvars, 0);
  absl::InlinedVector<const ExprNode*, 2> numbers;
  auto factor = [&](ExprId f) -> bool {
    const ExprNode& n = ctx.pool->get(f);
    ExprId base = f;
    std::uint32_t k = 1;
    switch (kind_of(n)) {
      case NodeKind::Integer:
      case NodeKind::Rational: numbers.push_back(&n); return true;
      case NodeKind::Symbol: break;
      case NodeKind::Pow: {
        const auto& pw = std::get<node::Pow>(n);
        const auto* ki = std::get_if<node::Integer>(&ctx.pool->get(pw.exp));
        if (ki == nullptr || mpz_sgn(ki->value.get_mpz_t()) <= 0 || mpz_cmp_ui(ki->value.get_mpz_t(), 1U << 16) > 0) {
          return false;
        }
        base = pw.base;
        k = static_cast<std::uint32_t>(mpz_get_ui(ki->value.get_mpz_t()));
        break;
      }
      default: return false;
    }
    for (std::size_t i = 0; i < nvars; ++i) {
      if (ctx.vars[i] == base) {
        e[i] += k;
        return true;
      }
    }
    return false;
  };
  const ExprNode& n = ctx.pool->get(a);
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    for (ExprId f : m->args) {
      if (!factor(f)) return std::nullopt;
    }
  } else if (!factor(a)) {
    return std::nullopt;
  }
  if (numbers.empty()) return TaylorMonomial{std::move(e), ArbBall::exact_int(1, ctx.prec)};
  if (numbers.size() == 1 && kind_of(*numbers[0]) == NodeKind::Integer) {
    return TaylorMonomial{std::move(e), horner_integer_ball(std::get<node::Integer>(*numbers[0]).value, ctx.prec)};
  }
  BigRat q(1);
  for (const ExprNode* num : numbers) {
    if (const auto* i = std::get_if<node::Integer>(num)) {
      q *= BigRat(i->value);
    } else {
      q *= std::get<node::Rational>(*num).value;
    }
  }
  return TaylorMonomial{std::move(e), ArbBall::from_rational(q, ctx.prec)};
}

// The groups of equal exponent of variable v among the monomials [from, to)
// (sorted, the variables before v all equal), highest exponent first: calls
// step(lo, hi, k) for each group [lo, hi) of exponent k.
template <typename Step>
bool horner_for_each_group(const std::vector<TaylorMonomial>& mons, std::size_t from, std::size_t to, std::size_t v,
                           Step step) {
  std::size_t hi = to;
  while (hi > from) {
    std::size_t lo = hi;
    const std::uint32_t k = mons[hi - 1].e[v];
    while (lo > from && mons[lo - 1].e[v] == k) --lo;
    if (!step(lo, hi, k)) return false;
    hi = lo;
  }
  return true;
}

// ---- the scheme on models ----------------------------------------------------------

TaylorModel horner_on_models(const TaylorContext& ctx, const std::vector<TaylorMonomial>& mons, std::size_t from,
                             std::size_t to, std::size_t v) {
  const std::size_t nvars = ctx.vars.size();
  if (v == nvars) {
    ArbBall c = mons[from].c;
    for (std::size_t i = from + 1; i < to; ++i) ArbBall::add_assign(c, mons[i].c);
    return TaylorModel::constant(std::move(c), nvars, ctx.order, ctx.prec);
  }
  const TaylorModel x = TaylorModel::variable(v, ctx.mids[v].inner(), ctx.rads[v].inner(), nvars, ctx.order, ctx.prec);
  std::optional<TaylorModel> acc;
  std::uint32_t level = 0;
  horner_for_each_group(mons, from, to, v, [&](std::size_t lo, std::size_t hi, std::uint32_t k) {
    if (acc) {
      for (; level > k; --level) acc = TaylorModel::mul(*acc, x);
      acc = TaylorModel::add(std::move(*acc), horner_on_models(ctx, mons, lo, hi, v + 1));
    } else {
      acc = horner_on_models(ctx, mons, lo, hi, v + 1);
    }
    level = k;
    return true;
  });
  for (; level > 0; --level) acc = TaylorModel::mul(*acc, x);
  return std::move(*acc);
}

// ---- the scheme on dense arrays ----------------------------------------------------------

// The exponent vectors of total degree ≤ order in nvars variables, in
// ascending lexicographic order, and for each the slot of e − 1_v.
struct HornerLayout {
  std::size_t nvars = 0;
  std::size_t order = 0;
  std::size_t slots = 0;
  std::vector<std::uint32_t> exps;  // slots × nvars
  std::vector<std::uint32_t> degree;
  std::vector<std::int32_t> down;  // slots × nvars; −1 where e_v = 0
  // prefix[v]: the vectors whose first v exponents are 0 are the first
  // prefix[v] slots (prefix[0] = slots, prefix[nvars] = 1).
  std::vector<std::size_t> prefix;
};

// Appends the vectors that agree with e before position pos, in
// lexicographic order (the last exponent runs fastest); deg is the degree
// of e's first pos exponents.
void horner_enumerate(HornerLayout& L, std::vector<std::uint32_t>& e, std::size_t pos, std::size_t deg) {
  if (pos == L.nvars) {
    L.exps.insert(L.exps.end(), e.begin(), e.end());
    L.degree.push_back(static_cast<std::uint32_t>(deg));
    return;
  }
  for (std::size_t k = 0; deg + k <= L.order; ++k) {
    e[pos] = static_cast<std::uint32_t>(k);
    horner_enumerate(L, e, pos + 1, deg + k);
  }
  e[pos] = 0;
}

// The layout, or nothing when it would have more than kHornerDenseMaxSlots
// slots.
std::optional<HornerLayout> horner_layout(std::size_t nvars, std::size_t order) {
  // count[m][d]: vectors of m exponents with total degree ≤ d, capped just
  // above the limit.
  constexpr std::size_t cap = kHornerDenseMaxSlots + 1;
  std::vector<std::vector<std::size_t>> count(nvars + 1, std::vector<std::size_t>(order + 1, 1));
  for (std::size_t m = 1; m <= nvars; ++m) {
    for (std::size_t d = 0; d <= order; ++d) {
      std::size_t s = 0;
      for (std::size_t k = 0; k <= d; ++k) s = std::min(cap, s + count[m - 1][d - k]);
      count[m][d] = s;
    }
  }
  if (count[nvars][order] > kHornerDenseMaxSlots) return std::nullopt;
  HornerLayout L;
  L.nvars = nvars;
  L.order = order;
  L.slots = count[nvars][order];
  L.exps.reserve(L.slots * nvars);
  L.degree.reserve(L.slots);
  std::vector<std::uint32_t> e(nvars, 0);
  horner_enumerate(L, e, 0, 0);
  // The rank of a vector: for each position, the vectors that agree before
  // it and have a smaller exponent there.
  auto rank = [&](const std::uint32_t* v) {
    std::size_t r = 0, used = 0;
    for (std::size_t pos = 0; pos < nvars; ++pos) {
      for (std::uint32_t j = 0; j < v[pos]; ++j) r += count[nvars - pos - 1][order - used - j];
      used += v[pos];
    }
    return r;
  };
  for (std::size_t v = 0; v <= nvars; ++v) L.prefix.push_back(count[nvars - v][order]);
  L.down.assign(L.slots * nvars, -1);
  std::vector<std::uint32_t> w(nvars);
  for (std::size_t s = 0; s < L.slots; ++s) {
    const std::uint32_t* es = &L.exps[s * nvars];
    for (std::size_t v = 0; v < nvars; ++v) {
      if (es[v] == 0) continue;
      std::copy(es, es + nvars, w.begin());
      --w[v];
      L.down[s * nvars + v] = static_cast<std::int32_t>(rank(w.data()));
    }
  }
  return L;
}

// ---- coefficients of the dense form ---------------------------------------------------

// An upper bound m·2^e of a non-negative quantity: m < 2^32 (or m = 0, the
// exact zero), so that products of two fit in 64 bits. Every operation
// rounds upwards; there is no overflow and no underflow short of the
// 64-bit exponent, far beyond anything MPFR can represent.
struct HornerMag {
  std::uint64_t m = 0;
  std::int64_t e = 0;
};

int horner_bit_length(std::uint64_t m) { return m == 0 ? 0 : 64 - __builtin_clzll(m); }

// m·2^e rounded up to 32 bits of mantissa.
HornerMag horner_mag_norm(std::uint64_t m, std::int64_t e) {
  if (m == 0) return {};
  const int extra = horner_bit_length(m) - 32;
  if (extra > 0) {
    const bool lost = (m & ((std::uint64_t{1} << extra) - 1)) != 0;
    m >>= extra;
    e += extra;
    if (lost) ++m;
    if ((m >> 32) != 0) {  // 2^32 exactly: halve, exactly
      m >>= 1;
      ++e;
    }
  }
  return {m, e};
}

HornerMag horner_mag_mul(HornerMag a, HornerMag b) {
  if (a.m == 0 || b.m == 0) return {};
  return horner_mag_norm(a.m * b.m, a.e + b.e);
}

HornerMag horner_mag_add(HornerMag a, HornerMag b) {
  if (a.m == 0) return b;
  if (b.m == 0) return a;
  if (a.e < b.e) std::swap(a, b);
  // a's mantissa moved up by 31 bits (below 2^63); b aligned to it, the
  // bits shifted out rounding it up.
  const std::uint64_t big = a.m << 31;
  const std::int64_t e = a.e - 31;
  const std::int64_t shift = e - b.e;
  std::uint64_t small = 0;
  if (shift <= 0) {
    small = b.m << static_cast<int>(-shift);  // −shift ≤ 31: below 2^63
  } else if (shift >= 64) {
    small = 1;
  } else {
    small = b.m >> shift;
    if ((b.m & ((std::uint64_t{1} << shift) - 1)) != 0) ++small;
  }
  return horner_mag_norm(big + small, e);
}

// 2^k.
HornerMag horner_mag_pow2(std::int64_t k) { return {std::uint64_t{1} << 31, k - 31}; }

static_assert(GMP_NUMB_BITS == 64, "the dense Horner form reads 64-bit limbs");

// An upper bound of |x| for a finite x: its leading 32 bits plus one unit.
HornerMag horner_mag_of(mpfr_srcptr x) {
  if (mpfr_zero_p(x) != 0) return {};
  // A value that is not finite has already made the run give way.
  if (mpfr_regular_p(x) == 0) return horner_mag_pow2(std::int64_t{1} << 40);
  const auto* limbs = static_cast<const mp_limb_t*>(mpfr_custom_get_significand(x));
  const std::size_t top = mpfr_custom_get_size(mpfr_get_prec(x)) / sizeof(mp_limb_t) - 1;
  return horner_mag_norm((limbs[top] >> 32) + 1, static_cast<std::int64_t>(mpfr_get_exp(x)) - 32);
}

// A coefficient of the dense form: the ball [mid − rad, mid + rad], mid at
// the working precision p. Each operation rounds mid to nearest and adds to
// the radius the bound 2^(E−p−1) of that rounding (|mid| < 2^E), or nothing
// when MPFR reports the result exact, so exact coefficients stay exact.
struct HornerBall {
  BigFloat mid;
  HornerMag rad;
};

// ---- the scheme on dense arrays ------------------------------------------------------

// A model on the layout: the coefficient of slot s is c[s] when present[s];
// storage of slots that dropped out is kept for reuse. Its remainder is an
// ArbBall, the exact zero until a product cuts terms.
struct HornerDense {
  std::vector<std::optional<HornerBall>> c;
  std::vector<std::uint8_t> present;
  ArbBall rem;
  std::size_t used = 0;  // no slot at or after it is present
};

// A mid exponent beyond which the dense form gives way (the bound of the
// polynomial part then stays far from overflow).
constexpr mpfr_exp_t kHornerSafeExponent = 1 << 20;

class HornerDenseRun {
 public:
  HornerDenseRun(const TaylorContext& ctx, const std::vector<TaylorMonomial>& mons, const HornerLayout& layout)
      : mons_(mons), L_(layout), p_(ctx.prec), zero_(zero_ball(ctx.prec)), tmp_(ctx.prec) {
    const std::size_t n = L_.nvars;
    for (std::size_t v = 0; v <= n; ++v) {
      levels_.push_back(HornerDense{std::vector<std::optional<HornerBall>>(L_.slots),
                                    std::vector<std::uint8_t>(L_.slots, 0), zero_, 0});
    }
    coeffs_.reserve(mons.size());
    for (const TaylorMonomial& mon : mons) coeffs_.push_back(from_arb(mon.c));
    for (std::size_t v = 0; v < n; ++v) {
      TaylorModel x = TaylorModel::variable(v, ctx.mids[v].inner(), ctx.rads[v].inner(), n, L_.order, p_);
      Exponents unit(n, 0);
      unit[v] = 1;
      const ArbBall& m = x.terms.find(Exponents(n, 0))->second;
      const ArbBall& r = x.terms.find(unit)->second;
      var_mid_.push_back(from_arb(m));
      var_rad_.push_back(from_arb(r));
      var_mid_mag_.push_back(horner_mag_add(horner_mag_of(var_mid_.back().mid.inner()), var_mid_.back().rad));
      var_rad_mag_.push_back(horner_mag_add(horner_mag_of(var_rad_.back().mid.inner()), var_rad_.back().rad));
      var_bound_.push_back(TaylorModel::poly_bound(x));
    }
  }

  // The model of the sum of all monomials, or nothing when the dense form
  // must give way to the scheme on models.
  std::optional<TaylorModel> run() {
    if (failed_) return std::nullopt;
    HornerDense& top = levels_[0];
    horner(0, mons_.size(), 0, top);
    if (failed_) return std::nullopt;
    const std::size_t n = L_.nvars;
    TermMap terms;
    for (std::size_t s = 0; s < L_.slots; ++s) {
      if (top.present[s] == 0) continue;
      const std::uint32_t* es = &L_.exps[s * n];
      terms.insert(terms.end(), {Exponents(es, es + n), to_arb(std::move(*top.c[s]))});
    }
    return TaylorModel(n, L_.order, std::move(terms), std::move(top.rem), p_);
  }

 private:
  // The bound of the rounding of a result at p bits; ternary is MPFR's
  // report (0: exact). A result that is not finite, far too large, or an
  // inexact zero (an underflow) makes the dense form give way.
  HornerMag rounding(mpfr_srcptr mid, int ternary) {
    if (ternary == 0) return {};
    if (mpfr_regular_p(mid) == 0 || mpfr_get_exp(mid) > kHornerSafeExponent) {
      failed_ = true;
      return {};
    }
    return horner_mag_pow2(static_cast<std::int64_t>(mpfr_get_exp(mid)) - static_cast<std::int64_t>(p_) - 1);
  }

  // The dense coefficient enclosing a finite ball (any other fails the run).
  HornerBall from_arb(const ArbBall& x) {
    HornerBall out{BigFloat(p_), {}};
    if (x.is_non_finite()) {
      failed_ = true;
      return out;
    }
    const int t = mpfr_set(out.mid.inner_mut(), x.mid.inner(), MPFR_RNDN);
    out.rad = horner_mag_add(horner_mag_of(x.rad.inner()), rounding(out.mid.inner(), t));
    if (!out.mid.is_zero() && mpfr_get_exp(out.mid.inner()) > kHornerSafeExponent) failed_ = true;
    return out;
  }

  // The ball of a dense coefficient: its midpoint, and its radius rounded up
  // to p bits.
  ArbBall to_arb(HornerBall&& x) {
    BigFloat rad(p_);
    mpfr_set_ui_2exp(rad.inner_mut(), static_cast<unsigned long>(x.rad.m), static_cast<mpfr_exp_t>(x.rad.e), MPFR_RNDU);
    return ArbBall(std::move(x.mid), std::move(rad), p_);
  }

  void put(HornerDense& m, std::size_t s, const HornerBall& x) {
    if (m.c[s]) {
      mpfr_set(m.c[s]->mid.inner_mut(), x.mid.inner(), MPFR_RNDN);  // exact: both p bits
      m.c[s]->rad = x.rad;
    } else {
      m.c[s].emplace(x);
    }
    m.present[s] = 1;
    m.used = std::max(m.used, s + 1);
  }

  // acc ⊕= b.
  void add_to(HornerBall& acc, const HornerBall& b) {
    const int t = mpfr_add(acc.mid.inner_mut(), acc.mid.inner(), b.mid.inner(), MPFR_RNDN);
    acc.rad = horner_mag_add(horner_mag_add(acc.rad, b.rad), rounding(acc.mid.inner(), t));
  }

  // The radius part of a·x for the variable coefficient x, given
  // xm ≥ |x.mid| + x.rad: |a.mid|·x.rad + a.rad·(|x.mid| + x.rad) bounds
  // |a'·x' − a.mid·x.mid| for every a' in a and x' in x.
  static HornerMag product_radius(const HornerBall& a, const HornerBall& x, HornerMag xm) {
    return horner_mag_add(horner_mag_mul(horner_mag_of(a.mid.inner()), x.rad), horner_mag_mul(a.rad, xm));
  }

  // out = the model of the monomials [from, to) in the variables v and later.
  void horner(std::size_t from, std::size_t to, std::size_t v, HornerDense& out) {
    if (v == L_.nvars) {
      std::fill(out.present.begin(), out.present.begin() + static_cast<std::ptrdiff_t>(out.used), 0);
      out.used = 0;
      put(out, 0, coeffs_[from]);
      for (std::size_t i = from + 1; i < to; ++i) add_to(*out.c[0], coeffs_[i]);
      ArbBall::assign(out.rem, zero_);
      return;
    }
    bool first = true;
    std::uint32_t level = 0;
    horner_for_each_group(mons_, from, to, v, [&](std::size_t lo, std::size_t hi, std::uint32_t k) {
      if (first) {
        first = false;
        horner(lo, hi, v + 1, out);
      } else {
        for (; level > k; --level) mul_variable(out, v);
        HornerDense& sub = levels_[v + 1];
        horner(lo, hi, v + 1, sub);
        add(out, sub);
      }
      level = k;
      return !failed_;
    });
    for (; level > 0 && !failed_; --level) mul_variable(out, v);
  }

  // acc += sub.
  void add(HornerDense& acc, const HornerDense& sub) {
    for (std::size_t s = 0; s < sub.used; ++s) {
      if (sub.present[s] == 0) continue;
      if (acc.present[s] != 0) {
        add_to(*acc.c[s], *sub.c[s]);
      } else {
        put(acc, s, *sub.c[s]);
      }
    }
    if (!(sub.rem.is_exact() && sub.rem.mid.is_zero())) acc.rem = ArbBall::add(acc.rem, sub.rem);
  }

  // acc = acc · x_v, x_v's model being m + r·t_v with a zero remainder;
  // acc is a model in the variables v and later, so its terms lie in the
  // first prefix[v] slots.
  void mul_variable(HornerDense& acc, std::size_t v) {
    const std::size_t extent = L_.prefix[v];
    const std::size_t n = L_.nvars;
    const HornerBall& m = var_mid_[v];
    const HornerBall& r = var_rad_[v];
    const HornerMag mm = var_mid_mag_[v], rm = var_rad_mag_[v];
    // The products cut at the order: terms of full degree times r·t_v. The
    // monomial t^(e+1_v) ranges over [0, 1] when every exponent is even and
    // positive (the hull of 0 and the product), over [−1, 1] otherwise
    // (a symmetric ball, gathered as one magnitude).
    std::optional<ArbBall> cut_even;
    HornerMag cut_sym;
    bool cut = false;
    for (std::size_t s = 0; s < extent; ++s) {
      if (acc.present[s] == 0 || L_.degree[s] < L_.order) continue;
      cut = true;
      const HornerBall& c = *acc.c[s];
      const std::uint32_t* es = &L_.exps[s * n];
      bool all_even_positive = true;
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t ek = es[k] + (k == v ? 1U : 0U);
        if (ek == 0 || (ek & 1U) != 0) all_even_positive = false;
      }
      if (all_even_positive) {
        ArbBall term = ArbBall::mul(to_arb(HornerBall(c)), var_rad_arb(v));
        ArbBall hull = ArbBall::union_(zero_, term);
        cut_even = cut_even ? ArbBall::add(*cut_even, hull) : std::move(hull);
      } else {
        // |c·r| ≤ (|c.mid| + c.rad)·(|r.mid| + r.rad).
        HornerMag bound = horner_mag_mul(horner_mag_add(horner_mag_of(c.mid.inner()), c.rad), rm);
        cut_sym = horner_mag_add(cut_sym, bound);
      }
    }
    // Slot e gets c_(e−1_v)·r + c_e·m: from the last slot to the first, so
    // that c_(e−1_v) is still the old coefficient when it is read.
    for (std::size_t s = extent; s-- > 0;) {
      const std::int32_t d = L_.down[s * n + v];
      const bool from_down = d >= 0 && acc.present[static_cast<std::size_t>(d)] != 0;
      const bool own = acc.present[s] != 0;
      if (from_down && own) {
        const HornerBall& below = *acc.c[static_cast<std::size_t>(d)];
        HornerBall& c = *acc.c[s];
        HornerMag rad = horner_mag_add(product_radius(below, r, rm), product_radius(c, m, mm));
        // Three roundings: the two products and their sum.
        const int t1 = mpfr_mul(tmp_.inner_mut(), below.mid.inner(), r.mid.inner(), MPFR_RNDN);
        rad = horner_mag_add(rad, rounding(tmp_.inner(), t1));
        const int t2 = mpfr_mul(c.mid.inner_mut(), c.mid.inner(), m.mid.inner(), MPFR_RNDN);
        rad = horner_mag_add(rad, rounding(c.mid.inner(), t2));
        const int t3 = mpfr_add(c.mid.inner_mut(), c.mid.inner(), tmp_.inner(), MPFR_RNDN);
        c.rad = horner_mag_add(rad, rounding(c.mid.inner(), t3));
      } else if (from_down) {
        const HornerBall& below = *acc.c[static_cast<std::size_t>(d)];
        if (!acc.c[s]) acc.c[s].emplace(HornerBall{BigFloat(p_), {}});
        HornerBall& c = *acc.c[s];
        const HornerMag rad = product_radius(below, r, rm);
        const int t = mpfr_mul(c.mid.inner_mut(), below.mid.inner(), r.mid.inner(), MPFR_RNDN);
        c.rad = horner_mag_add(rad, rounding(c.mid.inner(), t));
        acc.present[s] = 1;
        acc.used = std::max(acc.used, s + 1);
      } else if (own) {
        HornerBall& c = *acc.c[s];
        const HornerMag rad = product_radius(c, m, mm);
        const int t = mpfr_mul(c.mid.inner_mut(), c.mid.inner(), m.mid.inner(), MPFR_RNDN);
        c.rad = horner_mag_add(rad, rounding(c.mid.inner(), t));
      }
    }
    // The remainder: the cut products, B(acc)·R_x and R_acc·R_x (both zero,
    // R_x being the exact zero and B(acc) finite), and B(x)·R_acc.
    const bool rem_zero = acc.rem.is_exact() && acc.rem.mid.is_zero();
    if (!cut && rem_zero) return;
    ArbBall rem = rem_zero ? zero_ : ArbBall::mul(var_bound_[v], acc.rem);
    if (cut_even) rem = ArbBall::add(rem, *cut_even);
    if (cut_sym.m != 0) {
      BigFloat bound(p_);
      mpfr_set_ui_2exp(bound.inner_mut(), static_cast<unsigned long>(cut_sym.m), static_cast<mpfr_exp_t>(cut_sym.e),
                       MPFR_RNDU);
      rem = ArbBall::add(rem, sym_ball(bound.inner(), p_));
    }
    acc.rem = std::move(rem);
  }

  // The ball of x_v's linear coefficient.
  ArbBall var_rad_arb(std::size_t v) { return to_arb(HornerBall(var_rad_[v])); }

  const std::vector<TaylorMonomial>& mons_;
  const HornerLayout& L_;
  std::uint32_t p_;
  ArbBall zero_;
  BigFloat tmp_;  // a product at p bits
  std::vector<HornerDense> levels_;
  std::vector<HornerBall> coeffs_;
  std::vector<HornerBall> var_mid_, var_rad_;
  std::vector<HornerMag> var_mid_mag_, var_rad_mag_;  // |mid| + rad of m and r
  std::vector<ArbBall> var_bound_;
  bool failed_ = false;
};

}  // namespace

std::optional<TaylorModel> taylor_polynomial_model(const TaylorContext& ctx, const std::vector<ExprId>& args) {
  std::vector<TaylorMonomial> mons;
  mons.reserve(args.size());
  for (ExprId a : args) {
    std::optional<TaylorMonomial> m = taylor_monomial_of(ctx, a);
    if (!m) return std::nullopt;
    mons.push_back(std::move(*m));
  }
  if (mons.empty()) return std::nullopt;
  // Sorted by exponents (a stable sort of their positions, then one move
  // each).
  const ExponentsLess less;
  std::vector<std::size_t> order(mons.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return less(mons[x].e, mons[y].e); });
  std::vector<TaylorMonomial> sorted;
  sorted.reserve(mons.size());
  for (std::size_t i : order) sorted.push_back(std::move(mons[i]));
  mons = std::move(sorted);
  if (std::optional<HornerLayout> layout = horner_layout(ctx.vars.size(), ctx.order)) {
    HornerDenseRun dense(ctx, mons, *layout);
    if (std::optional<TaylorModel> model = dense.run()) return model;
  }
  return horner_on_models(ctx, mons, 0, mons.size(), 0);
}

}  // namespace veltrane
