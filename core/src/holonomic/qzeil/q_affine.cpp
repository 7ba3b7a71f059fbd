// Affine constraints of the q-Pochhammer support analysis (see q_affine.hpp).
// The coefficients reaching the divisibility test are bounded by 2^20, so its
// 64-bit arithmetic cannot overflow.
#include "holonomic/qzeil/q_affine.hpp"

#include <numeric>
#include <utility>

namespace veltrane::qzeil {
namespace {

std::int64_t qaf_abs(std::int64_t x) { return x < 0 ? -x : x; }

// d must be non-zero. A negative d works as well, since the sign of % does not affect the
// comparison with 0.
bool qaf_divides(std::int64_t d, std::int64_t x) { return x % d == 0; }

const BigRat& qaf_coeff(const RationalAffineForm& f, AffineVariable v) { return v == AffineVariable::N ? f.n : f.k; }

RationalAffineForm qaf_scale(const RationalAffineForm& f, const BigRat& s) { return {f.n * s, f.k * s, f.c * s}; }

}  // namespace

AffineDivisibility affine_divisibility(const AffineForm& u, std::int64_t d) {
  // The early return also keeps a zero step away from the remainder tests below.
  if (d == 0) return AffineDivisibility::Never;
  // When d divides both variable coefficients, u mod d equals c mod d at every (n, k), so the
  // constant alone decides.
  if (qaf_divides(d, u.n) && qaf_divides(d, u.k)) {
    return qaf_divides(d, u.c) ? AffineDivisibility::Always : AffineDivisibility::Never;
  }
  // Over the integers u.n·n + u.k·k takes exactly the multiples of g, so u ≡ 0 mod d is solvable
  // exactly when h = gcd(g, d) divides c. With d = 4, 2n + 2 gives h = 2 and Sometimes (n = 1
  // yields 4), while 2n + 1 gives Never.
  const std::int64_t g = std::gcd(qaf_abs(u.n), qaf_abs(u.k));
  const std::int64_t h = std::gcd(g, qaf_abs(d));
  return qaf_divides(h, u.c) ? AffineDivisibility::Sometimes : AffineDivisibility::Never;
}

std::optional<RationalAffineForm> affine_div_exact(const AffineForm& u, std::int64_t d) {
  // Sometimes is refused too: the quotient must be an integer at every (n, k), not just at some
  // points. A zero d also stops here, before the divisions.
  if (affine_divisibility(u, d) != AffineDivisibility::Always) return std::nullopt;
  const BigRat dd(static_cast<long>(d));
  return RationalAffineForm{BigRat(static_cast<long>(u.n)) / dd, BigRat(static_cast<long>(u.k)) / dd,
                            BigRat(static_cast<long>(u.c)) / dd};
}

RationalAffineForm affine_to_rational_form(const AffineForm& u) {
  return {BigRat(static_cast<long>(u.n)), BigRat(static_cast<long>(u.k)), BigRat(static_cast<long>(u.c))};
}

RationalAffineForm rational_form_add(const RationalAffineForm& a, const RationalAffineForm& b) {
  return {a.n + b.n, a.k + b.k, a.c + b.c};
}

RationalAffineForm rational_form_sub(const RationalAffineForm& a, const RationalAffineForm& b) {
  return {a.n - b.n, a.k - b.k, a.c - b.c};
}

AffineRegion qpochhammer_zero_region(const QPochhammerFactor& factor) {
  switch (affine_divisibility(factor.u, factor.d)) {
    case AffineDivisibility::Never: return {AffineRegion::Kind::Never, {}};
    case AffineDivisibility::Sometimes: return {AffineRegion::Kind::Undecided, {}};
    case AffineDivisibility::Always: break;
  }
  // The product runs over 1 − q^(u + d·i) for 0 ≤ i < v, and with rho = u/d a factor vanishes at i
  // = −rho. That index is in range when rho ≤ 0 and 1 − (v + rho) ≤ 0. For rho = −2, v = 3 gives 0
  // ≤ 0, a zero, while v = 2 gives 1, none.
  const RationalAffineForm rho = *affine_div_exact(factor.u, factor.d);
  const RationalAffineForm one{0, 0, 1};
  RationalAffineForm upper = rational_form_sub(one, rational_form_add(affine_to_rational_form(factor.v), rho));
  return {AffineRegion::Kind::Constraints, {rho, std::move(upper)}};
}

AffineRegion qpochhammer_pole_region(const QPochhammerFactor& factor) {
  switch (affine_divisibility(factor.u, factor.d)) {
    case AffineDivisibility::Never: return {AffineRegion::Kind::Never, {}};
    case AffineDivisibility::Sometimes: return {AffineRegion::Kind::Undecided, {}};
    case AffineDivisibility::Always: break;
  }
  // A negative length puts the factors 1 − q^(u − d·i), 1 ≤ i ≤ −v, in the denominator, so the
  // pole sits at i = rho. Hence 1 − rho ≤ 0 and v + rho ≤ 0, which together force v ≤ −1. With rho
  // = 2, v = −3 gives a pole and v = −1 does not.
  const RationalAffineForm rho = *affine_div_exact(factor.u, factor.d);
  const RationalAffineForm one{0, 0, 1};
  return {AffineRegion::Kind::Constraints,
          {rational_form_sub(one, rho), rational_form_add(affine_to_rational_form(factor.v), rho)}};
}

std::optional<std::vector<RationalAffineForm>> fourier_motzkin_step(std::vector<RationalAffineForm> constraints,
                                                                    AffineVariable variable) {
  std::vector<RationalAffineForm> zero;
  std::vector<RationalAffineForm> pos;
  std::vector<RationalAffineForm> neg;
  for (RationalAffineForm& c : constraints) {
    const int s = sgn(qaf_coeff(c, variable));
    (s == 0 ? zero : s > 0 ? pos : neg).push_back(std::move(c));
  }
  // The size is checked before any pair is built: 8 positive and 8 negative constraints just fit,
  // 9 and 8 would make 72.
  if (zero.size() + pos.size() * neg.size() > kMaxFourierMotzkinConstraints) return std::nullopt;
  // With coefficients of one sign only, moving the variable far enough the other way satisfies all
  // of those constraints, so they drop out.
  if (pos.empty() || neg.empty()) return zero;
  std::vector<RationalAffineForm> out = std::move(zero);
  for (const RationalAffineForm& p : pos) {
    for (const RationalAffineForm& n : neg) {
      const BigRat ap = qaf_coeff(p, variable);
      const BigRat an = qaf_coeff(n, variable);
      // Both multipliers, −an and ap, are positive, so ≤ keeps its direction while the variable
      // cancels. Eliminating k from k − n ≤ 0 and −2k + 3 ≤ 0 gives 2(k − n) + (−2k + 3) = −2n + 3
      // ≤ 0. The elimination is exact over ℚ; an integer value of the variable need not exist.
      out.push_back(rational_form_add(qaf_scale(p, -an), qaf_scale(n, ap)));
    }
  }
  return out;
}

std::optional<AffineBound> tightest_bound(const std::vector<AffineBound>& bounds, bool take_largest) {
  if (bounds.empty()) return std::nullopt;
  AffineBound best = bounds.front();
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    const AffineBound& b = bounds[i];
    // Lines of different slope cross, so neither bound is the tighter one for all n.
    if (b.slope != best.slope) return std::nullopt;
    if (take_largest ? b.intercept > best.intercept : b.intercept < best.intercept) best = b;
  }
  return best;
}

AffineBound merge_bound(const std::optional<AffineBound>& current, const AffineBound& candidate, bool take_largest) {
  if (!current) return candidate;
  // Unlike tightest_bound, differing slopes keep the current bound instead of giving none, so a
  // fold over several bounds depends on their order.
  if (current->slope != candidate.slope) return *current;
  const bool better =
      take_largest ? candidate.intercept > current->intercept : candidate.intercept < current->intercept;
  return better ? candidate : *current;
}

std::optional<RatUniPoly> ratunipoly_exact_quotient(const RatUniPoly& a, const RatUniPoly& b) {
  if (b.is_zero()) return std::nullopt;
  auto [quotient, remainder] = ratunipoly_divrem(a, b);
  if (!remainder.is_zero()) return std::nullopt;
  // A structured binding is not moved implicitly on return; without std::move the polynomial would
  // be copied.
  return std::move(quotient);
}

}  // namespace veltrane::qzeil
