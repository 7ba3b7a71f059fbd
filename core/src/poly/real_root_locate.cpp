// Floating-point help for the exact refinement of isolating intervals.
//
// Bisecting an interval down to width 1/L with exact signs costs one exact
// evaluation per halving, at rationals whose denominators grow with every
// step. The result of that bisection is fixed in advance: the cell of the
// dyadic grid lo + j·(hi − lo)/2^K that holds the root. So the root is
// approximated by Newton's method (doubles, then MPFR at the precision of the
// grid), the cell is read off the approximation, and the caller confirms it
// by the signs at the cell's two ends. Signs come from interval Horner
// evaluation in MPFR with outward rounding, which settles all but the
// points extremely close to a root; those are decided exactly.
//
// Nothing here decides a result on its own: a wrong guess costs a failed
// confirmation and the caller's exact bisection.

#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "poly/real_root_arith.hpp"

namespace veltrane::real_root_arith {
namespace {

class LocFloat {
 public:
  explicit LocFloat(mpfr_prec_t p) { mpfr_init2(v_, p); }
  ~LocFloat() { mpfr_clear(v_); }
  LocFloat(const LocFloat&) = delete;
  LocFloat& operator=(const LocFloat&) = delete;
  mpfr_ptr get() { return v_; }

 private:
  mpfr_t v_;
};

// The sign of f at q > 0 from an enclosure at precision p, or 2 when the
// enclosure holds 0. `negate_odd` evaluates f(−x) instead.
int loc_enclosure_sign(const fmpz_poly_struct* f, const Fmpq& q, bool negate_odd, mpfr_prec_t p) {
  LocFloat xl(p), xu(p), al(p), au(p), cl(p), cu(p), t(p);
  fmpq_get_mpfr(xl.get(), q.get(), MPFR_RNDD);
  fmpq_get_mpfr(xu.get(), q.get(), MPFR_RNDU);
  auto coeff = [&](slong i) {
    const fmpz* c = f->coeffs + i;
    if (negate_odd && (i & 1) != 0) {
      fmpz_get_mpfr(cl.get(), c, MPFR_RNDU);
      fmpz_get_mpfr(cu.get(), c, MPFR_RNDD);
      mpfr_neg(cl.get(), cl.get(), MPFR_RNDD);
      mpfr_neg(cu.get(), cu.get(), MPFR_RNDU);
    } else {
      fmpz_get_mpfr(cl.get(), c, MPFR_RNDD);
      fmpz_get_mpfr(cu.get(), c, MPFR_RNDU);
    }
  };
  const slong n = f->length;
  coeff(n - 1);
  mpfr_set(al.get(), cl.get(), MPFR_RNDD);
  mpfr_set(au.get(), cu.get(), MPFR_RNDU);
  for (slong i = n - 2; i >= 0; --i) {
    // [al, au]·[xl, xu] with 0 < xl ≤ xu.
    if (mpfr_sgn(al.get()) >= 0) {
      mpfr_mul(al.get(), al.get(), xl.get(), MPFR_RNDD);
      mpfr_mul(au.get(), au.get(), xu.get(), MPFR_RNDU);
    } else if (mpfr_sgn(au.get()) <= 0) {
      mpfr_mul(al.get(), al.get(), xu.get(), MPFR_RNDD);
      mpfr_mul(au.get(), au.get(), xl.get(), MPFR_RNDU);
    } else {
      mpfr_mul(al.get(), al.get(), xu.get(), MPFR_RNDD);
      mpfr_mul(au.get(), au.get(), xu.get(), MPFR_RNDU);
    }
    coeff(i);
    mpfr_add(al.get(), al.get(), cl.get(), MPFR_RNDD);
    mpfr_add(au.get(), au.get(), cu.get(), MPFR_RNDU);
  }
  if (mpfr_nan_p(al.get()) || mpfr_nan_p(au.get())) return 2;
  if (mpfr_sgn(al.get()) > 0) return 1;
  if (mpfr_sgn(au.get()) < 0) return -1;
  return 2;
}

// f(x) and f′(x) by Horner's rule in MPFR at the precision of fx.
void loc_eval_mp(const fmpz_poly_struct* f, mpfr_srcptr x, mpfr_ptr fx, mpfr_ptr dfx, mpfr_ptr scratch) {
  fmpz_get_mpfr(fx, f->coeffs + f->length - 1, MPFR_RNDN);
  mpfr_set_zero(dfx, 1);
  for (slong i = f->length - 2; i >= 0; --i) {
    mpfr_mul(dfx, dfx, x, MPFR_RNDN);
    mpfr_add(dfx, dfx, fx, MPFR_RNDN);
    mpfr_mul(fx, fx, x, MPFR_RNDN);
    fmpz_get_mpfr(scratch, f->coeffs + i, MPFR_RNDN);
    mpfr_add(fx, fx, scratch, MPFR_RNDN);
  }
}

}  // namespace

int certified_sign(const fmpz_poly_struct* f, const Fmpq& q) {
  if (f->length == 0) return 0;
  const int sq = fmpq_sgn(q.get());
  if (sq == 0) return fmpz_sgn(f->coeffs);
  Fmpq a;
  fmpq_abs(a.get(), q.get());
  for (mpfr_prec_t p = 128; p <= 1024; p *= 2) {
    const int s = loc_enclosure_sign(f, a, sq < 0, p);
    if (s != 2) return s;
  }
  return sign_at(f, q);
}

bool guess_root_cell(const fmpz_poly_struct* f, const Fmpq& lo, const Fmpq& hi, int s_lo, std::uint64_t levels,
                     Fmpq& cell_lo, Fmpq& cell_hi) {
  const double dlo = fmpq_get_d(lo.get());
  const double dhi = fmpq_get_d(hi.get());
  if (!std::isfinite(dlo) || !std::isfinite(dhi) || !(dlo < dhi)) return false;
  // Precision: the grid's resolution relative to the ends, plus room for the
  // cancellation of Horner's rule in the monomial basis (about the size of
  // the largest coefficient), plus guard bits.
  flint_bitcnt_t coeff_bits = 0;
  for (slong i = 0; i < f->length; ++i) coeff_bits = std::max(coeff_bits, fmpz_bits(f->coeffs + i));
  const long mag = std::max(std::ilogb(std::max(std::fabs(dlo), std::fabs(dhi))), 0);
  const long width_exp = std::ilogb(dhi - dlo);
  const long resolution = mag - width_exp + static_cast<long>(levels);
  const mpfr_prec_t p = static_cast<mpfr_prec_t>(std::max<long>(64, resolution) + static_cast<long>(coeff_bits) + 64);
  const long stop_exp = width_exp - static_cast<long>(levels) - 4;

  // Safeguarded Newton: a step that leaves the bracket is replaced by a
  // bisection; the bracket follows the signs of the computed values.
  LocFloat a(p), b(p), xm(p), fx(p), dfx(p), scratch(p), next(p);
  fmpq_get_mpfr(a.get(), lo.get(), MPFR_RNDN);
  fmpq_get_mpfr(b.get(), hi.get(), MPFR_RNDN);
  mpfr_add(xm.get(), a.get(), b.get(), MPFR_RNDN);
  mpfr_div_2ui(xm.get(), xm.get(), 1, MPFR_RNDN);
  bool converged = false;
  for (std::uint64_t it = 0; it < 64 + 2 * levels && !converged; ++it) {
    loc_eval_mp(f, xm.get(), fx.get(), dfx.get(), scratch.get());
    if (mpfr_zero_p(fx.get())) break;
    if ((mpfr_sgn(fx.get()) > 0) == (s_lo > 0)) {
      mpfr_set(a.get(), xm.get(), MPFR_RNDN);
    } else {
      mpfr_set(b.get(), xm.get(), MPFR_RNDN);
    }
    bool newton = !mpfr_zero_p(dfx.get());
    if (newton) {
      mpfr_div(next.get(), fx.get(), dfx.get(), MPFR_RNDN);
      mpfr_sub(next.get(), xm.get(), next.get(), MPFR_RNDN);
      newton = mpfr_cmp(next.get(), a.get()) > 0 && mpfr_cmp(next.get(), b.get()) < 0;
    }
    if (!newton) {
      mpfr_add(next.get(), a.get(), b.get(), MPFR_RNDN);
      mpfr_div_2ui(next.get(), next.get(), 1, MPFR_RNDN);
    }
    mpfr_sub(scratch.get(), next.get(), xm.get(), MPFR_RNDN);
    converged = newton && (mpfr_zero_p(scratch.get()) || mpfr_get_exp(scratch.get()) < stop_exp);
    mpfr_swap(xm.get(), next.get());
  }
  if (!mpfr_number_p(xm.get())) return false;

  // j = ⌊(x − lo)·2^levels/(hi − lo)⌋, clamped to the grid.
  Fmpz m;
  Fmpq xq;
  {
    mpz_t z;
    mpz_init(z);
    const mpfr_exp_t e = mpfr_get_z_2exp(z, xm.get());
    fmpz_set_mpz(m.get(), z);
    mpz_clear(z);
    Fmpz one;
    fmpz_one(one.get());
    xq = Fmpq::frac(m.get(), one.get());
    if (e >= 0) {
      fmpq_mul_2exp(xq.get(), xq.get(), static_cast<flint_bitcnt_t>(e));
    } else {
      fmpq_div_2exp(xq.get(), xq.get(), static_cast<flint_bitcnt_t>(-e));
    }
  }
  Fmpq width;
  fmpq_sub(width.get(), hi.get(), lo.get());
  Fmpq t;
  fmpq_sub(t.get(), xq.get(), lo.get());
  fmpq_div(t.get(), t.get(), width.get());
  fmpq_mul_2exp(t.get(), t.get(), levels);
  Fmpz j;
  fmpz_fdiv_q(j.get(), fmpq_numref(t.get()), fmpq_denref(t.get()));
  Fmpz top;
  fmpz_one(top.get());
  fmpz_mul_2exp(top.get(), top.get(), levels);
  fmpz_sub_ui(top.get(), top.get(), 1);
  if (fmpz_sgn(j.get()) < 0) fmpz_zero(j.get());
  if (fmpz_cmp(j.get(), top.get()) > 0) fmpz_set(j.get(), top.get());
  // cell_lo = lo + j·w, cell_hi = lo + (j + 1)·w, w = width/2^levels.
  Fmpq w;
  fmpq_div_2exp(w.get(), width.get(), levels);
  fmpq_mul_fmpz(cell_lo.get(), w.get(), j.get());
  fmpq_add(cell_lo.get(), cell_lo.get(), lo.get());
  fmpq_add(cell_hi.get(), cell_lo.get(), w.get());
  return true;
}

}  // namespace veltrane::real_root_arith
