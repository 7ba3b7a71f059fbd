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

constexpr int kRefineSteps = 512;
constexpr flint_bitcnt_t kRefineLeadBits = 128;
// A bisection that stopped at its step limit can leave an interval much
// wider than 1/L; the fractions k/L inside it are then not enumerated.
constexpr ulong kSnapCandidates = 1024;

// The squarefree part of p (leading coefficient positive): p itself when it
// is already squarefree, otherwise the primitive part of p / gcd(p, p′).
FlintPoly rr_squarefree_part(const FlintPoly& p) {
  FlintPoly s = fmpz_poly_clone(p);
  if (fmpz_sgn(fmpz_poly_lead(s.get())) < 0) fmpz_poly_neg(s.get(), s.get());
  FlintPoly d = fmpz_poly_derivative(s);
  FlintPoly g = fmpz_poly_gcd_new(s, d);
  if (g.length() < 2) return s;
  FlintPoly q = fmpz_poly_div_new(s, g);
  real_root_arith::make_primitive(q.get());
  if (fmpz_sgn(fmpz_poly_lead(q.get())) < 0) fmpz_poly_neg(q.get(), q.get());
  return q;
}

// Narrows iv in place (see the file comment).
void rr_refine_interval(const fmpz_poly_struct* f, const fmpz* lead_abs, ExactInterval& iv) {
  int s_lo = sign_at(f, iv.lo);
  const int s_hi = sign_at(f, iv.hi);
  if (s_lo == 0 || s_hi == 0 || s_lo == s_hi) return;
  Fmpz one;
  fmpz_one(one.get());
  const Fmpq inv_l = Fmpq::frac(one.get(), lead_abs);
  Fmpq width;
  Fmpq mid;
  for (int step = 0; step < kRefineSteps; ++step) {
    fmpq_sub(width.get(), iv.hi.get(), iv.lo.get());
    if (fmpq_cmp(width.get(), inv_l.get()) < 0) break;
    fmpq_add(mid.get(), iv.lo.get(), iv.hi.get());
    fmpq_div_2exp(mid.get(), mid.get(), 1);
    const int s_mid = sign_at(f, mid);
    if (s_mid == 0) {
      iv.lo = mid;
      iv.hi = mid;
      return;
    }
    if (s_mid == s_lo) {
      iv.lo = mid;
      s_lo = s_mid;
    } else {
      iv.hi = mid;
    }
  }
  // k from ⌈lo·L⌉ to ⌊hi·L⌋.
  Fmpz k;
  Fmpz k_end;
  Fmpz t;
  fmpz_mul(t.get(), iv.lo.num(), lead_abs);
  fmpz_cdiv_q(k.get(), t.get(), iv.lo.den());
  fmpz_mul(t.get(), iv.hi.num(), lead_abs);
  fmpz_fdiv_q(k_end.get(), t.get(), iv.hi.den());
  fmpz_sub(t.get(), k_end.get(), k.get());
  if (fmpz_sgn(t.get()) < 0 || fmpz_cmp_ui(t.get(), kSnapCandidates) >= 0) return;
  for (; fmpz_cmp(k.get(), k_end.get()) <= 0; fmpz_add_ui(k.get(), k.get(), 1)) {
    if (real_root_arith::sign_at_fraction(f, k.get(), lead_abs) == 0) {
      Fmpq p = Fmpq::frac(k.get(), lead_abs);
      iv.lo = p;
      iv.hi = p;
      return;
    }
  }
}

}  // namespace

Result<std::vector<RootInterval>, RealRootError> isolate_real_roots(const FlintPoly& p) {
  if (p.length() == 0) return err(RealRootError{RealRootError::Kind::ZeroPolynomial, {}});
  std::vector<RootInterval> result;
  if (p.length() == 1) return result;

  FlintPoly f = rr_squarefree_part(p);
  std::vector<ExactInterval> found;
  if (fmpz_is_zero(f.get()->coeffs)) {
    Fmpq zero;
    found.push_back({zero, zero});
    fmpz_poly_shift_right(f.get(), f.get(), 1);
  }
  if (f.length() >= 2) {
    auto positive = real_root_arith::isolate_positive_roots(f.get());
    if (!positive) return err(std::move(positive.error()));
    for (ExactInterval& iv : *positive) found.push_back(std::move(iv));
    FlintPoly reflected = fmpz_poly_clone(f);
    real_root_arith::reflect(reflected.get());
    auto negative = real_root_arith::isolate_positive_roots(reflected.get());
    if (!negative) return err(std::move(negative.error()));
    for (ExactInterval& iv : *negative) {
      ExactInterval m;
      fmpq_neg(m.lo.get(), iv.hi.get());
      fmpq_neg(m.hi.get(), iv.lo.get());
      found.push_back(std::move(m));
    }
  }

  Fmpz lead_abs;
  fmpz_abs(lead_abs.get(), fmpz_poly_lead(f.get()));
  if (fmpz_bits(lead_abs.get()) <= kRefineLeadBits) {
    for (ExactInterval& iv : found) {
      if (!fmpq_equal(iv.lo.get(), iv.hi.get())) rr_refine_interval(f.get(), lead_abs.get(), iv);
    }
  }

  std::stable_sort(found.begin(), found.end(),
                   [](const ExactInterval& x, const ExactInterval& y) { return fmpq_cmp(x.lo.get(), y.lo.get()) < 0; });
  result.reserve(found.size());
  for (const ExactInterval& iv : found) {
    result.push_back({real_root_arith::fmpq_to_rational(iv.lo), real_root_arith::fmpq_to_rational(iv.hi)});
  }
  return result;
}

Result<std::vector<RootInterval>, RealRootError> real_roots(ExprId expr, ExprId var, const ExprPool& pool) {
  auto poly = int_poly_from_expr(expr, var, pool);
  if (!poly) return err(RealRootError{RealRootError::Kind::NotPolynomial, std::move(poly.error())});
  return isolate_real_roots(poly->poly);
}

}  // namespace veltrane
