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
#include <memory>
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

}  // namespace

// f's coefficients (or those of f(−x)) rounded down and up at one
// precision.
struct LocCoeffs {
  mpfr_prec_t prec = 0;
  bool negate_odd = false;
  std::vector<__mpfr_struct> lo, hi;

  LocCoeffs(const fmpz_poly_struct* f, mpfr_prec_t p, bool negate) : prec(p), negate_odd(negate) {
    const auto n = static_cast<std::size_t>(f->length);
    lo.resize(n);
    hi.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      mpfr_init2(&lo[i], p);
      mpfr_init2(&hi[i], p);
      const fmpz* c = f->coeffs + i;
      if (negate && (i & 1) != 0) {
        fmpz_get_mpfr(&lo[i], c, MPFR_RNDU);
        fmpz_get_mpfr(&hi[i], c, MPFR_RNDD);
        mpfr_neg(&lo[i], &lo[i], MPFR_RNDD);
        mpfr_neg(&hi[i], &hi[i], MPFR_RNDU);
      } else {
        fmpz_get_mpfr(&lo[i], c, MPFR_RNDD);
        fmpz_get_mpfr(&hi[i], c, MPFR_RNDU);
      }
    }
  }
  ~LocCoeffs() {
    for (auto& v : lo) mpfr_clear(&v);
    for (auto& v : hi) mpfr_clear(&v);
  }
  LocCoeffs(const LocCoeffs&) = delete;
  LocCoeffs& operator=(const LocCoeffs&) = delete;
};

namespace {

// The sign of f at q > 0 from an enclosure with the coefficients c, or 2
// when the enclosure holds 0.
int loc_enclosure_sign(const LocCoeffs& c, const Fmpq& q) {
  const mpfr_prec_t p = c.prec;
  LocFloat xl(p), xu(p), al(p), au(p);
  fmpq_get_mpfr(xl.get(), q.get(), MPFR_RNDD);
  fmpq_get_mpfr(xu.get(), q.get(), MPFR_RNDU);
  const std::size_t n = c.lo.size();
  mpfr_set(al.get(), &c.lo[n - 1], MPFR_RNDD);
  mpfr_set(au.get(), &c.hi[n - 1], MPFR_RNDU);
  for (std::size_t i = n - 1; i-- > 0;) {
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
    mpfr_add(al.get(), al.get(), &c.lo[i], MPFR_RNDD);
    mpfr_add(au.get(), au.get(), &c.hi[i], MPFR_RNDU);
  }
  if (mpfr_nan_p(al.get()) || mpfr_nan_p(au.get())) return 2;
  if (mpfr_sgn(al.get()) > 0) return 1;
  if (mpfr_sgn(au.get()) < 0) return -1;
  return 2;
}

// f(x) and f′(x) by Horner's rule in MPFR at the precision of fx, with
// the coefficients c (rounded down: this only steers the approximation).
void loc_eval_mp(const LocCoeffs& c, mpfr_srcptr x, mpfr_ptr fx, mpfr_ptr dfx) {
  const std::size_t n = c.lo.size();
  mpfr_set(fx, &c.lo[n - 1], MPFR_RNDN);
  mpfr_set_zero(dfx, 1);
  for (std::size_t i = n - 1; i-- > 0;) {
    mpfr_mul(dfx, dfx, x, MPFR_RNDN);
    mpfr_add(dfx, dfx, fx, MPFR_RNDN);
    mpfr_mul(fx, fx, x, MPFR_RNDN);
    mpfr_add(fx, fx, &c.lo[i], MPFR_RNDN);
  }
}

}  // namespace

struct RootSigns::Impl {
  std::vector<std::unique_ptr<LocCoeffs>> sets;

  const LocCoeffs& coeffs(const fmpz_poly_struct* f, mpfr_prec_t p, bool negate_odd) {
    for (const auto& c : sets) {
      if (c->prec == p && c->negate_odd == negate_odd) return *c;
    }
    sets.push_back(std::make_unique<LocCoeffs>(f, p, negate_odd));
    return *sets.back();
  }
};

RootSigns::RootSigns(const fmpz_poly_struct* f) : f_(f), impl_(new Impl) {}
RootSigns::~RootSigns() { delete impl_; }

int RootSigns::sign(const Fmpq& q) {
  const int s = enclosure_sign(q);
  return s != 2 ? s : sign_at(f_, q);
}

int RootSigns::enclosure_sign(const Fmpq& q) {
  const fmpz_poly_struct* f = f_;
  if (f->length == 0) return 0;
  const int sq = fmpq_sgn(q.get());
  if (sq == 0) return fmpz_sgn(f->coeffs);
  Fmpq a;
  fmpq_abs(a.get(), q.get());
  // Start where the coefficients and the point's denominator are held
  // exactly, with guard bits; then double.
  mpfr_prec_t bits = 0;
  for (slong i = 0; i < f->length; ++i) bits = std::max<mpfr_prec_t>(bits, fmpz_bits(f->coeffs + i));
  bits += static_cast<mpfr_prec_t>(fmpz_bits(a.den()));
  mpfr_prec_t p = 128;
  while (p < bits + 32 && p < 1024) p *= 2;
  for (; p <= 2048; p *= 2) {
    const int s = loc_enclosure_sign(impl_->coeffs(f, p, sq < 0), a);
    if (s != 2) return s;
  }
  return 2;
}

bool RootSigns::guess_root_cell(const Fmpq& lo, const Fmpq& hi, int s_lo, std::uint64_t levels, Fmpq& cell_lo,
                                Fmpq& cell_hi) {
  const fmpz_poly_struct* f = f_;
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
  const LocCoeffs& coeffs = impl_->coeffs(f, p, false);
  LocFloat a(p), b(p), xm(p), fx(p), dfx(p), scratch(p), next(p);
  fmpq_get_mpfr(a.get(), lo.get(), MPFR_RNDN);
  fmpq_get_mpfr(b.get(), hi.get(), MPFR_RNDN);
  mpfr_add(xm.get(), a.get(), b.get(), MPFR_RNDN);
  mpfr_div_2ui(xm.get(), xm.get(), 1, MPFR_RNDN);
  bool converged = false;
  for (std::uint64_t it = 0; it < 64 + 2 * levels && !converged; ++it) {
    loc_eval_mp(coeffs, xm.get(), fx.get(), dfx.get());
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

namespace veltrane {

namespace {

// The exact evaluation's duration at a fast machine's rate: at a fraction,
// Horner's rule on numbers that grow by the point's bits at every one of the
// n steps (some n²·b/2 bits of products by a short number, a quarter of a
// nanosecond per limb); at an integer, FLINT's evaluation by halves, some
// products of the whole value's length.
Duration exact_sign_duration(const fmpz_poly_struct* f, const real_root_arith::Fmpq& q) {
  const double n = static_cast<double>(f->length);
  const double b = static_cast<double>(fmpz_bits(q.num()) + fmpz_bits(q.den()));
  const slong c_bits = _fmpz_vec_max_bits(f->coeffs, f->length);
  const double c = static_cast<double>(c_bits < 0 ? -c_bits : c_bits);
  double ns = 0;
  if (fmpz_is_one(q.den())) {
    const double limbs = (n * b + c) / 64 + 1;
    ns = 8 * limbs * std::log2(limbs + 1);
  } else {
    ns = 0.25 * n * (n * b / 2 + c) / 64;
  }
  return Duration(static_cast<std::int64_t>(std::min(ns, 1e18)));
}

}  // namespace

Result<int, BudgetExceeded> sign_at_rational(const FlintPoly& p, const BigRat& r) {
  const real_root_arith::Fmpq q = real_root_arith::Fmpq::from_rational(r);
  real_root_arith::RootSigns signs(p.get());
  const int s = signs.enclosure_sign(q);
  if (s != 2) return s;
  if (std::optional<BudgetExceeded> stop = check_unpolled_step(exact_sign_duration(p.get(), q))) return err(*stop);
  return real_root_arith::sign_at(p.get(), q);
}

}  // namespace veltrane
