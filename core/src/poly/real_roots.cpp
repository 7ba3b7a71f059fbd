// Real-root isolation of an integer polynomial: the squarefree part, the
// root at zero, the continued-fraction search on the positive and the
// reflected negative half-line, and a refinement pass.
//
// The refinement pass narrows each interval by bisection until it is
// shorter than 1/L (L the absolute leading coefficient), then tries the
// fractions k/L inside it: every rational root of an integer polynomial with
// leading coefficient L has the form k/L, so a rational root that the search
// only enclosed is turned into an exact point (3x − 1 gives [1/3, 1/3]). The
// pass is skipped when L needs more than 128 bits, and leaves an interval
// alone when the polynomial does not change sign across it (an end is then
// a root reported separately).

#include "poly/real_roots.hpp"

#include <algorithm>
#include <utility>

#include "poly/real_root_arith.hpp"

namespace veltrane {
namespace {

using real_root_arith::ExactInterval;
using real_root_arith::Fmpq;
using real_root_arith::sign_at;

constexpr int kRrRefineSteps = 512;
constexpr flint_bitcnt_t kRrRefineLeadBits = 128;
// A bisection that stopped at its step limit can leave an interval much
// wider than 1/L; the fractions k/L inside it are then not enumerated.
constexpr ulong kRrSnapCandidates = 1024;

// The squarefree part of p (leading coefficient positive): p itself when it
// is already squarefree, otherwise the primitive part of p / gcd(p, p′).
// The gcd and the quotient are single FLINT calls, charged before each.
Result<FlintPoly, BudgetExceeded> rr_squarefree_part(const FlintPoly& p) {
  FlintPoly s = fmpz_poly_clone(p);
  if (fmpz_sgn(fmpz_poly_lead(s.get())) < 0) fmpz_poly_neg(s.get(), s.get());
  FlintPoly d = fmpz_poly_derivative(s);
  if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
  if (fmpz_poly_gcd_is_constant_modular(s, d)) return s;
  if (std::optional<BudgetExceeded> stop = charge_flint_gcd(s, d)) return err(*stop);
  FlintPoly g = fmpz_poly_gcd_new(s, d);
  if (g.length() < 2) return s;
  if (std::optional<BudgetExceeded> stop = charge_flint_gcd(s, g)) return err(*stop);
  FlintPoly q = fmpz_poly_div_new(s, g);
  real_root_arith::make_primitive(q.get());
  if (fmpz_sgn(fmpz_poly_lead(q.get())) < 0) fmpz_poly_neg(q.get(), q.get());
  return q;
}

// The number of halvings of the bisection: the smallest k with
// (hi − lo)/2^k < 1/L, at most kRrRefineSteps.
std::uint64_t rr_bisection_levels(const ExactInterval& iv, const fmpz* lead_abs) {
  Fmpq t;
  fmpq_sub(t.get(), iv.hi.get(), iv.lo.get());
  fmpq_mul_fmpz(t.get(), t.get(), lead_abs);
  const fmpz* n = fmpq_numref(t.get());
  const fmpz* d = fmpq_denref(t.get());
  const auto bn = static_cast<std::int64_t>(fmpz_bits(n));
  const auto bd = static_cast<std::int64_t>(fmpz_bits(d));
  std::int64_t k = std::max<std::int64_t>(0, bn - bd);
  Fmpz scaled;
  auto below = [&](std::int64_t e) {  // n < d·2^e
    fmpz_mul_2exp(scaled.get(), d, static_cast<flint_bitcnt_t>(e));
    return fmpz_cmp(n, scaled.get()) < 0;
  };
  while (!below(k)) ++k;
  while (k > 0 && below(k - 1)) --k;
  return static_cast<std::uint64_t>(std::min<std::int64_t>(k, kRrRefineSteps));
}

// The first fraction k/L in iv that is a root turns iv into that point.
void rr_snap(real_root_arith::RootSigns& signs, const fmpz* lead_abs, ExactInterval& iv) {
  Fmpz k;
  Fmpz k_end;
  Fmpz t;
  fmpz_mul(t.get(), iv.lo.num(), lead_abs);
  fmpz_cdiv_q(k.get(), t.get(), iv.lo.den());
  fmpz_mul(t.get(), iv.hi.num(), lead_abs);
  fmpz_fdiv_q(k_end.get(), t.get(), iv.hi.den());
  fmpz_sub(t.get(), k_end.get(), k.get());
  if (fmpz_sgn(t.get()) < 0 || fmpz_cmp_ui(t.get(), kRrSnapCandidates) >= 0) return;
  for (; fmpz_cmp(k.get(), k_end.get()) <= 0; fmpz_add_ui(k.get(), k.get(), 1)) {
    if (signs.sign(Fmpq::frac(k.get(), lead_abs)) == 0) {
      Fmpq p = Fmpq::frac(k.get(), lead_abs);
      iv.lo = p;
      iv.hi = p;
      return;
    }
  }
}

void rr_set_point(ExactInterval& iv, const Fmpq& p) {
  iv.lo = p;
  iv.hi = p;
}

// Narrows iv in place (see the file comment). The bisection's outcome is
// the cell of its dyadic grid that holds the root, or the root itself when
// it is a grid point; a numeric guess of that cell, confirmed by the signs
// at its ends, replaces the halvings one by one when there are many.
void rr_refine_interval(real_root_arith::RootSigns& signs, const fmpz* lead_abs, ExactInterval& iv,
                        real_root_arith::ShiftPacer& pacer) {
  int s_lo = signs.sign(iv.lo);
  const int s_hi = signs.sign(iv.hi);
  if (s_lo == 0 || s_hi == 0 || s_lo == s_hi) return;
  const std::uint64_t levels = rr_bisection_levels(iv, lead_abs);
  if (levels > 8) {
    Fmpq cell_lo;
    Fmpq cell_hi;
    if (signs.guess_root_cell(iv.lo, iv.hi, s_lo, levels, cell_lo, cell_hi)) {
      const int sa = fmpq_equal(cell_lo.get(), iv.lo.get()) ? s_lo : signs.sign(cell_lo);
      const int sb = fmpq_equal(cell_hi.get(), iv.hi.get()) ? s_hi : signs.sign(cell_hi);
      if (sa == 0) return rr_set_point(iv, cell_lo);
      if (sb == 0) return rr_set_point(iv, cell_hi);
      if (sa == s_lo && sb != s_lo) {
        iv.lo = std::move(cell_lo);
        iv.hi = std::move(cell_hi);
        return rr_snap(signs, lead_abs, iv);
      }
    }
  }
  Fmpq mid;
  for (std::uint64_t step = 0; step < levels; ++step) {
    if (pacer.poll()) return;
    fmpq_add(mid.get(), iv.lo.get(), iv.hi.get());
    fmpq_div_2exp(mid.get(), mid.get(), 1);
    const int s_mid = signs.sign(mid);
    if (s_mid == 0) return rr_set_point(iv, mid);
    if (s_mid == s_lo) {
      iv.lo = mid;
      s_lo = s_mid;
    } else {
      iv.hi = mid;
    }
  }
  rr_snap(signs, lead_abs, iv);
}

// The isolation proper, of f squarefree with a positive leading
// coefficient and degree at least 1.
Result<std::vector<RootInterval>, RealRootError> isolate_squarefree(FlintPoly f) {
  std::vector<RootInterval> result;
  std::vector<ExactInterval> found;
  if (fmpz_is_zero(f.get()->coeffs)) {
    Fmpq zero;
    found.push_back({zero, zero});
    fmpz_poly_shift_right(f.get(), f.get(), 1);
  }
  Fmpz lead_abs;
  fmpz_abs(lead_abs.get(), fmpz_poly_lead(f.get()));
  const bool refine = fmpz_bits(lead_abs.get()) <= kRrRefineLeadBits;
  real_root_arith::RootSigns signs(f.get());
  // The refinement polls the budget once per sign evaluation of the
  // bisection: on a long polynomial each is a long exact evaluation.
  real_root_arith::ShiftPacer pacer;
  auto refined = [&](std::vector<ExactInterval>& ivs) {
    if (!refine) return;
    for (ExactInterval& iv : ivs) {
      if (pacer.poll()) return;
      if (!fmpq_equal(iv.lo.get(), iv.hi.get())) rr_refine_interval(signs, lead_abs.get(), iv, pacer);
    }
  };
  auto stopped = [&] { return err(RealRootError{RealRootError::Kind::Budget, {}, *pacer.stop()}); };
  if (f.length() >= 2) {
    auto positive = real_root_arith::isolate_positive_roots(f.get());
    if (!positive) return err(std::move(positive.error()));
    refined(*positive);
    if (pacer.stopped()) return stopped();
    FlintPoly reflected = fmpz_poly_clone(f);
    real_root_arith::reflect(reflected.get());
    // For f(−x) = ±f(x) every step of the search and of the refinement on
    // the negative half-line mirrors one on the positive half-line (they
    // depend on signs only relative to each other), so the negative
    // intervals are the mirror images of the positive ones.
    FlintPoly negated;
    fmpz_poly_neg(negated.get(), f.get());
    const bool symmetric =
        fmpz_poly_equal(reflected.get(), f.get()) != 0 || fmpz_poly_equal(reflected.get(), negated.get()) != 0;
    std::vector<ExactInterval> mirrored;
    if (symmetric) {
      mirrored = *positive;
    } else {
      auto negative = real_root_arith::isolate_positive_roots(reflected.get());
      if (!negative) return err(std::move(negative.error()));
      mirrored = std::move(*negative);
    }
    for (ExactInterval& iv : *positive) found.push_back(std::move(iv));
    std::vector<ExactInterval> negative;
    negative.reserve(mirrored.size());
    for (const ExactInterval& iv : mirrored) {
      ExactInterval m;
      fmpq_neg(m.lo.get(), iv.hi.get());
      fmpq_neg(m.hi.get(), iv.lo.get());
      negative.push_back(std::move(m));
    }
    if (!symmetric) refined(negative);
    if (pacer.stopped()) return stopped();
    for (ExactInterval& iv : negative) found.push_back(std::move(iv));
  }

  std::stable_sort(found.begin(), found.end(),
                   [](const ExactInterval& x, const ExactInterval& y) { return fmpq_cmp(x.lo.get(), y.lo.get()) < 0; });
  result.reserve(found.size());
  for (const ExactInterval& iv : found) {
    result.push_back({real_root_arith::fmpq_to_rational(iv.lo), real_root_arith::fmpq_to_rational(iv.hi)});
  }
  return result;
}

}  // namespace

Result<std::vector<RootInterval>, RealRootError> isolate_real_roots(const FlintPoly& p) {
  if (p.length() == 0) return err(RealRootError{RealRootError::Kind::ZeroPolynomial, {}});
  if (p.length() == 1) return std::vector<RootInterval>{};
  Result<FlintPoly, BudgetExceeded> squarefree = rr_squarefree_part(p);
  if (!squarefree.ok()) return err(RealRootError{RealRootError::Kind::Budget, {}, squarefree.error()});
  return isolate_squarefree(std::move(squarefree).value());
}

Result<std::vector<RootInterval>, RealRootError> isolate_real_roots_of_squarefree(const FlintPoly& p) {
  if (p.length() == 0) return err(RealRootError{RealRootError::Kind::ZeroPolynomial, {}});
  if (p.length() == 1) return std::vector<RootInterval>{};
  FlintPoly f = fmpz_poly_clone(p);
  if (fmpz_sgn(fmpz_poly_lead(f.get())) < 0) fmpz_poly_neg(f.get(), f.get());
  return isolate_squarefree(std::move(f));
}

Result<std::vector<RootInterval>, RealRootError> real_roots(ExprId expr, ExprId var, const ExprPool& pool) {
  auto poly = int_poly_from_expr(expr, var, pool);
  if (!poly) return err(RealRootError{RealRootError::Kind::NotPolynomial, std::move(poly.error())});
  return isolate_real_roots(poly->poly);
}

}  // namespace veltrane
