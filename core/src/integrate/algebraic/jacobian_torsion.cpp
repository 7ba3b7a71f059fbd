// The Jacobian torsion search: orders modulo small good primes, a candidate
// order consistent with all of them, and its exact confirmation.
//
// The order at one prime is the least n with n·A = 0, as repeated Cantor
// addition up to the cap finds it; it divides #J(F_p), which lies in the
// Weil interval [(√p − 1)^(2g), (√p + 1)^(2g)], so baby steps and giant
// steps over that interval (or over 1 … cap when that is narrower) find it
// in about 2√(width) additions instead of up to #J(F_p): a few hundred
// instead of ~4·10⁴ at p = 199 in genus 2, about 2·10³ instead of the cap
// of 2²⁰ in genus 8.
#include "integrate/algebraic/jacobian_torsion.hpp"

#include <absl/container/flat_hash_map.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <cmath>

#include "base/siphash.hpp"
#include "budget/budget.hpp"
#include "integrate/algebraic/mumford_divisor.hpp"

namespace veltrane {

namespace {

// The primes stay below 2³², so a product of two residues fits 64 bits.
std::uint64_t jt_mulmod(std::uint64_t a, std::uint64_t b, std::uint64_t p) { return (a % p) * (b % p) % p; }

std::uint64_t jt_powmod(std::uint64_t b, std::uint64_t e, std::uint64_t p) {
  std::uint64_t r = 1 % p;
  while (e != 0) {
    if (e & 1) r = jt_mulmod(r, b, p);
    b = jt_mulmod(b, b, p);
    e >>= 1;
  }
  return r;
}

std::uint64_t jt_eval(const ModPoly& f, std::uint64_t x, std::uint64_t p) {
  std::uint64_t v = 0;
  for (std::size_t i = f.size(); i-- > 0;) v = (jt_mulmod(v, x, p) + f[i]) % p;
  return v;
}

BigRat jt_eval_q(const QPoly& f, const BigRat& x) {
  BigRat v(0);
  for (std::size_t i = f.size(); i-- > 0;) v = v * x + f[i];
  return v;
}

bool jt_is_constant(const ModPoly& u) { return modp_degree(u).value_or(0) == 0; }

// |m| when it fits 64 bits, with the sign.
std::optional<std::pair<std::uint64_t, bool>> jt_magnitude(const BigInt& m) {
  BigInt a = abs(m);
  if (!a.fits_ulong_p()) return std::nullopt;
  return std::make_pair(static_cast<std::uint64_t>(a.get_ui()), m < 0);
}

// k additions counted; on passing a multiple of 1024, the cancellation
// flag and the budget.
bool jt_stop_due(std::uint64_t& additions, std::uint64_t k = 1) {
  const std::uint64_t before = additions;
  additions += k;
  if (before / 1024 == additions / 1024) return false;
  return is_cancelled() || check_time_and_steps().has_value();
}

// The group operations the order search needs, on the fixed-size arrays of
// FastJacobianModP or, past its limits, on residue vectors.
template <std::uint64_t G>
struct JtFastArith {
  using Jacobian = FastJacobianModP<G>;
  using Element = typename Jacobian::Element;
  const Jacobian& jac;
  Element add(const Element& a, const Element& b) const { return jac.add(a, b); }
  Element mul(std::uint64_t n, const Element& d) const { return jac.mul(n, d); }
  static bool is_identity(const Element& d) { return Jacobian::is_identity(d); }
  static void hash(const Element& d, SipHasher13& h) {
    for (const typename Jacobian::Poly* q : {&d.u, &d.v}) {
      h.write_u64(q->n);
      h.write(q->c.data(), q->n * sizeof(std::uint32_t));
    }
  }
};

struct JtPlainArith {
  using Element = MumfordModP;
  const CurveModP& curve;
  Element add(const Element& a, const Element& b) const { return cantor_add_modp(curve, a, b); }
  Element mul(std::uint64_t n, const Element& d) const { return mumford_mul_modp(curve, n, d); }
  static bool is_identity(const Element& d) { return jt_is_constant(d.u); }
  static void hash(const Element& d, SipHasher13& h) {
    for (const ModPoly* q : {&d.u, &d.v}) {
      h.write_u64(q->size());
      h.write(q->data(), q->size() * sizeof(std::uint64_t));
    }
  }
};

template <class Arith>
struct JtElementHash {
  HashKeys keys = next_thread_hash_keys();
  std::size_t operator()(const typename Arith::Element& d) const {
    SipHasher13 h(keys);
    Arith::hash(d, h);
    return static_cast<std::size_t>(h.finish());
  }
};

// The cap on additions, and the Weil interval [lower, upper] that holds
// #J(F_p) (upper 0 when it does not fit the words).
struct JtOrderPlan {
  std::uint64_t cap;
  std::uint64_t lower;
  std::uint64_t upper;
};

constexpr std::uint64_t kJtBabySteps = 4096;

// n·A for n = 1, 2, … until the identity: the order when it is at most the
// cap; Failed past it.
template <class Arith>
PrimeOrder jt_order_by_addition(const Arith& ar, const typename Arith::Element& a, std::uint64_t cap,
                                std::uint64_t& additions) {
  typename Arith::Element s = a;
  for (std::uint64_t n = 1;;) {
    if (Arith::is_identity(s)) return PrimeOrder{PrimeOrder::Outcome::Order, n};
    if (n >= cap) return PrimeOrder{};
    if (jt_stop_due(additions)) return PrimeOrder{PrimeOrder::Outcome::Stopped, 0};
    s = ar.add(s, a);
    ++n;
  }
}

// The order of A, the same as repeated addition up to the cap finds (the
// least n ≤ cap with n·A = 0, else Failed), by baby steps and giant steps.
// The baby steps j·A (j = 1 … m) find an order up to m themselves.
// Otherwise a giant step t·A = j·A gives a multiple N = t − j of the order,
// and the order is N with every prime factor removed that can be. The
// giant steps run over the Weil interval, which holds the multiple
// #J(F_p), or over m + 1 … cap, which holds the order itself when it is at
// most the cap, whichever is narrower: about 2√(width) additions.
template <class Arith>
PrimeOrder jt_order_search(const Arith& ar, const typename Arith::Element& a, const JtOrderPlan& plan,
                           std::uint64_t& additions) {
  using Element = typename Arith::Element;
  const bool weil = plan.upper > plan.lower && plan.upper - plan.lower < plan.cap;
  const std::uint64_t lo = weil ? plan.lower : 1;
  const std::uint64_t hi = weil ? plan.upper : plan.cap;
  const auto isqrt_up = [](std::uint64_t w) {
    auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(w)));
    while (r * r < w) ++r;
    return r;
  };
  const std::uint64_t m = std::max<std::uint64_t>(1, std::min(kJtBabySteps, isqrt_up(hi - lo + 1)));
  if (m >= plan.cap) return jt_order_by_addition(ar, a, plan.cap, additions);
  const std::uint64_t start = std::max(lo, m + 1);

  absl::flat_hash_map<Element, std::uint64_t, JtElementHash<Arith>> baby;
  baby.reserve(m);
  Element s = a;
  for (std::uint64_t j = 1;; ++j) {
    if (Arith::is_identity(s)) return PrimeOrder{PrimeOrder::Outcome::Order, j};
    baby.emplace(s, j);
    if (j == m) break;
    if (jt_stop_due(additions)) return PrimeOrder{PrimeOrder::Outcome::Stopped, 0};
    s = ar.add(s, a);
  }
  // The order exceeds m, so the j·A are distinct and t − j ≥ 1 below.
  const Element stride = s;
  if (jt_stop_due(additions, 128)) return PrimeOrder{PrimeOrder::Outcome::Stopped, 0};
  Element t_a = ar.mul(start, a);
  std::uint64_t multiple = 0;
  for (std::uint64_t t = start; t <= hi + m; t += m) {
    if (Arith::is_identity(t_a)) {
      multiple = t;
      break;
    }
    if (auto it = baby.find(t_a); it != baby.end()) {
      multiple = t - it->second;
      break;
    }
    if (jt_stop_due(additions)) return PrimeOrder{PrimeOrder::Outcome::Stopped, 0};
    t_a = ar.add(t_a, stride);
  }
  if (multiple == 0) {
    // Over m + 1 … cap: the order passes the cap. Over the Weil interval
    // this is never reached; repeated addition then decides as before.
    return weil ? jt_order_by_addition(ar, a, plan.cap, additions) : PrimeOrder{};
  }
  n_factor_t factors;
  n_factor_init(&factors);
  n_factor(&factors, multiple, 0);
  std::uint64_t order = multiple;
  for (int i = 0; i < factors.num; ++i) {
    const std::uint64_t l = factors.p[i];
    for (int k = 0; k < factors.exp[i]; ++k) {
      if (jt_stop_due(additions, 128)) return PrimeOrder{PrimeOrder::Outcome::Stopped, 0};
      if (!Arith::is_identity(ar.mul(order / l, a))) break;
      order /= l;
    }
  }
  if (order > plan.cap) return PrimeOrder{};
  return PrimeOrder{PrimeOrder::Outcome::Order, order};
}

MumfordModP jt_weighted(const CurveModP& curve, std::uint64_t x, std::uint64_t y, std::uint64_t mag, bool negative) {
  MumfordModP d = mumford_mul_modp(curve, mag, mumford_point_modp(curve.p, x, y));
  return negative ? mumford_neg_modp(curve.p, d) : d;
}

PrimeOrder jt_order_at_prime(const QPoly& c, std::size_t d, std::uint64_t g, std::uint64_t p,
                             const std::vector<DivisorPoint>& points, const std::vector<ConjugatePoints>& components,
                             std::uint64_t& additions) {
  const PrimeOrder failed{};
  const std::optional<ModPoly> red = qpoly_mod_p(c, p);
  if (!red || red->size() != d + 1 || (*red)[d] == 0) return failed;
  const std::uint64_t lc = (*red)[d];
  ModPoly f(d + 1, 0);
  for (std::size_t i = 0; i < d; ++i) f[i] = jt_mulmod((*red)[i], jt_powmod(lc, d - 1 - i, p), p);
  f[d] = 1;
  ModPoly df;
  for (std::size_t i = 0; i + 1 < f.size(); ++i) df.push_back(jt_mulmod((i + 1) % p, f[i + 1], p));
  while (!df.empty() && df.back() == 0) df.pop_back();
  if (df.empty()) return failed;
  ModPoly a = f;
  ModPoly b = df;
  while (!b.empty()) a = std::exchange(b, modp_divrem(a, b, p).second);
  if (modp_monic(a, p).first.size() != 1) return failed;
  const std::uint64_t lg = jt_powmod(lc, g, p);
  const CurveModP curve{f, p, g};
  MumfordModP acc;
  const auto add_point = [&](std::uint64_t x, std::uint64_t y, std::uint64_t mag, bool neg) {
    const std::uint64_t X = jt_mulmod(lc, x, p);
    const std::uint64_t Y = jt_mulmod(lg, y, p);
    if (jt_mulmod(Y, Y, p) != jt_eval(f, X, p)) return false;
    acc = cantor_add_modp(curve, acc, jt_weighted(curve, X, Y, mag, neg));
    return true;
  };
  for (const DivisorPoint& pt : points) {
    const std::optional<std::uint64_t> x = rational_mod_p(pt.x, p);
    const std::optional<std::uint64_t> y = rational_mod_p(pt.y, p);
    if (!x || !y) return failed;
    const auto m = jt_magnitude(pt.multiplicity);
    if (!m) return failed;
    if (m->first == 0) continue;
    if (!add_point(*x, *y, m->first, m->second)) return failed;
  }
  for (const ConjugatePoints& comp : components) {
    QPoly mp = comp.min_poly;
    qpoly_trim(mp);
    if (qpoly_degree(mp) < 1) return failed;
    const std::optional<ModPoly> mr = qpoly_mod_p(mp, p);
    if (!mr || mr->size() != mp.size()) return failed;
    std::vector<std::uint64_t> roots;
    for (std::uint64_t t = 0; t < p; ++t) {
      if (jt_eval(*mr, t, p) == 0) roots.push_back(t);
    }
    if (roots.size() != mp.size() - 1) return failed;
    const auto m = jt_magnitude(comp.multiplicity);
    if (!m) return failed;
    if (m->first == 0) continue;
    const std::optional<ModPoly> xp = qpoly_mod_p(comp.x_poly, p);
    const std::optional<ModPoly> yp = qpoly_mod_p(comp.y_poly, p);
    if (!xp || !yp) return failed;
    if (!comp.all_conjugates) roots.resize(1);
    for (std::uint64_t t : roots) {
      if (!add_point(jt_eval(*xp, t, p), jt_eval(*yp, t, p), m->first, m->second)) return failed;
    }
  }
  if (jt_is_constant(acc.u)) return PrimeOrder{PrimeOrder::Outcome::Order, 1};
  // The Weil bounds (√p ∓ 1)^(2g) on #J(F_p), which the order divides.
  const double root = std::sqrt(static_cast<double>(p));
  const double bound = std::ceil(std::pow(root + 1.0, static_cast<double>(2 * g)));
  const double lower = std::floor(std::pow(root - 1.0, static_cast<double>(2 * g)));
  const std::uint64_t cap = bound < static_cast<double>(kJacobianAdditionCap - 4)
                                ? static_cast<std::uint64_t>(bound) + 4
                                : kJacobianAdditionCap;
  JtOrderPlan plan{cap, 0, 0};
  // Bounds with a margin of one for the rounding of the doubles.
  if (bound < 0x1p62) {
    plan.lower = lower >= 2.0 ? static_cast<std::uint64_t>(lower) - 1 : 1;
    plan.upper = static_cast<std::uint64_t>(bound) + 1;
  }
  if (const std::optional<FastJacobianModP<2>> fast = FastJacobianModP<2>::make(curve)) {
    return jt_order_search(JtFastArith<2>{*fast}, fast->element(acc), plan, additions);
  }
  if (const std::optional<FastJacobianModP<9>> fast = FastJacobianModP<9>::make(curve)) {
    return jt_order_search(JtFastArith<9>{*fast}, fast->element(acc), plan, additions);
  }
  return jt_order_search(JtPlainArith{curve}, acc, plan, additions);
}

std::uint64_t jt_valuation(std::uint64_t n, std::uint64_t l) {
  std::uint64_t e = 0;
  while (n != 0 && n % l == 0) {
    n /= l;
    ++e;
  }
  return e;
}

}  // namespace

TorsionVerdict candidate_torsion_order(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& records) {
  if (records.size() < 2) return TorsionVerdict::undecided();
  // The distinct prime factors of the orders, in order of first appearance.
  std::vector<std::uint64_t> ells;
  const auto note = [&](std::uint64_t l) {
    for (std::uint64_t e : ells) {
      if (e == l) return;
    }
    ells.push_back(l);
  };
  for (const auto& rec : records) {
    std::uint64_t n = rec.second;
    for (std::uint64_t q = 2; q * q <= n; ++q) {
      if (n % q != 0) continue;
      note(q);
      while (n % q == 0) n /= q;
    }
    if (n > 1) note(n);
  }
  std::uint64_t n = 1;
  for (std::uint64_t l : ells) {
    std::optional<std::uint64_t> e;
    for (const auto& rec : records) {
      if (rec.first == l) continue;
      const std::uint64_t v = jt_valuation(rec.second, l);
      if (e && *e != v) return TorsionVerdict::non_torsion();
      e = v;
    }
    if (!e) continue;
    for (const auto& rec : records) {
      if (rec.first == l && jt_valuation(rec.second, l) > *e) return TorsionVerdict::non_torsion();
    }
    for (std::uint64_t i = 0; i < *e; ++i) {
      if (__builtin_mul_overflow(n, l, &n)) return TorsionVerdict::non_torsion();
    }
  }
  if (n >= (std::uint64_t{1} << 32)) return TorsionVerdict::undecided();
  return TorsionVerdict::torsion(n);
}

PrimeOrder jacobian_order_mod_p(const QPoly& coefficients, const std::vector<DivisorPoint>& points,
                                const std::vector<ConjugatePoints>& components, std::uint64_t p) {
  QPoly c = coefficients;
  qpoly_trim(c);
  const std::int64_t deg = qpoly_degree(c);
  if (deg < 5 || deg % 2 == 0 || p < 3 || p >= (std::uint64_t{1} << 32) || n_is_prime(p) == 0) return PrimeOrder{};
  const std::size_t d = static_cast<std::size_t>(deg);
  std::uint64_t additions = 0;
  return jt_order_at_prime(c, d, (d - 1) / 2, p, points, components, additions);
}

std::optional<std::pair<QPoly, std::vector<DivisorPoint>>> move_root_to_infinity(
    const QPoly& radicand, const BigRat& root, const std::vector<DivisorPoint>& points) {
  QPoly p = radicand;
  qpoly_trim(p);
  const std::int64_t d = qpoly_degree(p);
  if (d < 2 || d % 2 != 0) return std::nullopt;
  QPoly s;
  QPoly power = qpoly_one();
  const QPoly shift = {root, BigRat(1)};
  for (const BigRat& ci : p) {
    if (ci != 0) s = qpoly_add(s, qpoly_scale(power, ci));
    power = qpoly_mul(power, shift);
  }
  QPoly q(static_cast<std::size_t>(d) + 1);
  for (std::int64_t j = 0; j <= d; ++j) {
    const std::size_t k = static_cast<std::size_t>(d - j);
    if (k < s.size()) q[static_cast<std::size_t>(j)] = s[k];
  }
  qpoly_trim(q);
  if (qpoly_degree(q) != d - 1) return std::nullopt;
  std::vector<DivisorPoint> moved;
  moved.reserve(points.size());
  for (const DivisorPoint& pt : points) {
    if (pt.x == root) return std::nullopt;
    const BigRat X = 1 / (pt.x - root);
    moved.push_back(DivisorPoint{X, BigRat(pt.y * rational_pow_exact(X, d / 2)), pt.multiplicity});
  }
  return std::make_pair(std::move(q), std::move(moved));
}

TorsionVerdict jacobian_torsion(const QPoly& coefficients, const std::vector<DivisorPoint>& points,
                                const std::vector<ConjugatePoints>& components) {
  QPoly c = coefficients;
  qpoly_trim(c);
  const std::int64_t deg = qpoly_degree(c);
  if (deg < 5 || deg % 2 == 0) return TorsionVerdict::undecided();
  const std::size_t d = static_cast<std::size_t>(deg);
  const std::uint64_t g = (d - 1) / 2;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> records;
  std::uint64_t additions = 0;
  for (std::uint64_t p = 3; p <= 199 && records.size() < 4; p += 2) {
    if (n_is_prime(p) == 0) continue;
    const PrimeOrder r = jt_order_at_prime(c, d, g, p, points, components, additions);
    if (r.outcome == PrimeOrder::Outcome::Stopped) return TorsionVerdict::undecided();
    if (r.outcome == PrimeOrder::Outcome::Order) records.emplace_back(p, r.order);
  }
  const TorsionVerdict candidate = candidate_torsion_order(records);
  if (candidate.kind != TorsionVerdict::Kind::Torsion) return candidate;
  const std::uint64_t n = candidate.order;
  if (!components.empty()) {
    bool two_torsion = true;
    for (const DivisorPoint& pt : points) two_torsion = two_torsion && pt.y == 0;
    for (const ConjugatePoints& comp : components) {
      QPoly y = comp.y_poly;
      qpoly_trim(y);
      two_torsion = two_torsion && y.empty();
    }
    if (two_torsion || n == 1) return TorsionVerdict::torsion(n);
    return TorsionVerdict::undecided();
  }
  // The exact check over ℚ on the monic model X = lc·x, Y = lc^g·y.
  const BigRat lc = c[d];
  const CurveQ curve = monic_odd_model(c);
  const BigRat lg = rational_pow_exact(lc, static_cast<std::int64_t>(g));
  MumfordQ acc;
  for (const DivisorPoint& pt : points) {
    const BigRat X = lc * pt.x;
    const BigRat Y = lg * pt.y;
    if (Y * Y != jt_eval_q(curve.f, X)) return TorsionVerdict::undecided();
    const auto m = jt_magnitude(pt.multiplicity);
    if (!m) return TorsionVerdict::undecided();
    if (m->first == 0) continue;
    MumfordQ point;
    point.u = QPoly{BigRat(-X), BigRat(1)};
    if (Y != 0) point.v = QPoly{Y};
    // Multiples too large to form (or a stop of the budget) decide nothing.
    std::optional<MumfordQ> dq = mumford_mul_q(curve, m->first, point);
    if (!dq) return TorsionVerdict::undecided();
    if (m->second) dq->v = qpoly_divrem(qpoly_scale(dq->v, BigRat(-1)), dq->u).second;
    acc = cantor_add_q(curve, acc, *dq);
    if (mumford_q_bits(acc) > kMumfordCoefficientBitLimit) return TorsionVerdict::undecided();
    if (is_cancelled() || budget_stop_reached()) return TorsionVerdict::undecided();
  }
  const std::optional<MumfordQ> r = mumford_mul_q(curve, n, acc);
  if (!r) return TorsionVerdict::undecided();
  if (qpoly_degree(r->u) == 0) return TorsionVerdict::torsion(n);
  return TorsionVerdict::non_torsion();
}

TorsionVerdict jacobian_torsion_order(std::uint64_t exponent, const QPoly& radicand,
                                      const std::vector<ResiduePlace>& entries,
                                      const std::vector<ConjugatePoints>& components) {
  if (exponent != 2) return TorsionVerdict::undecided();
  QPoly p = radicand;
  qpoly_trim(p);
  if (p.empty() || qpoly_degree(p) < 5) return TorsionVerdict::undecided();
  const std::optional<PrimitiveDivisor> prim = primitive_divisor_from_residues(entries, components, BigInt(1));
  if (!prim || (prim->points.empty() && prim->components.empty())) return TorsionVerdict::undecided();
  if (qpoly_degree(p) % 2 == 1) return jacobian_torsion(p, prim->points, prim->components);
  if (!prim->components.empty()) return TorsionVerdict::undecided();
  for (const ResiduePlace& e : entries) {
    if (e.kind == 1 && e.residue != 0) return TorsionVerdict::undecided();
  }
  // A rational root that is no point's x-coordinate.
  const std::vector<BigRat> roots = qpoly_rational_roots(p);
  const BigRat* chosen = nullptr;
  for (const BigRat& r : roots) {
    bool used = false;
    for (const DivisorPoint& pt : prim->points) used = used || pt.x == r;
    if (!used) {
      chosen = &r;
      break;
    }
  }
  if (chosen == nullptr) return TorsionVerdict::undecided();
  const auto moved = move_root_to_infinity(p, *chosen, prim->points);
  if (!moved) return TorsionVerdict::undecided();
  return jacobian_torsion(moved->first, moved->second, {});
}

}  // namespace veltrane
