// Integer relations among real constants by lattice reduction.
//
// At working precision w the constants are scaled so that the largest has
// magnitude 1, multiplied by S = 2^K (K = min(⌊3w/4⌋, 1536)) and rounded to
// integers; the lattice of the rows (e_i | round(x_i·S)) is LLL-reduced, and
// a reduced row whose first n entries a give a residual |Σ a_i·x_i| within
// τ = n·2^(−⌊3w/4⌋) is a relation (the one with the smallest residual wins,
// the first on ties). The scale and the working precision are capped, which
// bounds the size of the lattice entries whatever precision is asked for.
#include <mpfr.h>

#include "lattice/lll.hpp"

namespace veltrane {
namespace {

class Mpfr {
 public:
  explicit Mpfr(mpfr_prec_t prec) { mpfr_init2(v_, prec); }
  ~Mpfr() { mpfr_clear(v_); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
  Mpfr(Mpfr&& o) noexcept {
    mpfr_init2(v_, mpfr_get_prec(o.v_));
    mpfr_swap(v_, o.v_);
  }
  mpfr_ptr get() { return v_; }
  mpfr_srcptr get() const { return v_; }

 private:
  mpfr_t v_;
};

PslqError pslq(PslqError::Kind k) {
  PslqError e;
  e.kind = k;
  return e;
}

}  // namespace

Result<std::optional<std::vector<BigInt>>, PslqError> guess_integer_relation(
    const std::vector<const __mpfr_struct*>& constants, std::uint32_t precision_bits,
    const std::optional<BigInt>& max_abs_coeff, const LatticeInterrupt& interrupted) {
  using K = PslqError::Kind;
  const std::size_t n = constants.size();
  if (n < 2) return err(pslq(K::TooFewConstants));
  if (precision_bits < 64) {
    PslqError e = pslq(K::PrecisionTooLow);
    e.bits = precision_bits;
    return err(e);
  }
  // The constants carry no more bits than their own precision: relations
  // sought beyond it relate their rounding errors (at 664 bits the doubles
  // of √7 − 2 and (√7 − 2)² have only relations with huge coefficients).
  mpfr_prec_t w = std::min<std::uint32_t>(precision_bits, 16384);
  for (const __mpfr_struct* c : constants) w = std::min(w, mpfr_get_prec(c));
  std::vector<Mpfr> x;
  x.reserve(n);
  for (const __mpfr_struct* c : constants) {
    x.emplace_back(w);
    mpfr_set(x.back().get(), c, MPFR_RNDN);
  }
  // The largest magnitude; a NaN is never taken as the maximum.
  std::size_t big = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (mpfr_nan_p(x[i].get())) continue;
    if (big == n || mpfr_cmpabs(x[i].get(), x[big].get()) > 0) big = i;
  }
  if (big == n || mpfr_zero_p(x[big].get())) return err(pslq(K::MagnitudesVanished));
  Mpfr m(w);
  mpfr_abs(m.get(), x[big].get(), MPFR_RNDN);
  for (Mpfr& xi : x) mpfr_div(xi.get(), xi.get(), m.get(), MPFR_RNDN);

  const unsigned long k_scale = std::min<unsigned long>(3 * static_cast<unsigned long>(w) / 4, 1536);
  LatticeRows rows(n, std::vector<BigInt>(n + 1));
  Mpfr scaled(w);
  for (std::size_t i = 0; i < n; ++i) {
    rows[i][i] = 1;
    mpfr_mul_2ui(scaled.get(), x[i].get(), k_scale, MPFR_RNDN);
    if (!mpfr_number_p(scaled.get())) return err(pslq(K::MagnitudesVanished));
    mpfr_get_z(rows[i][n].get_mpz_t(), scaled.get(), MPFR_RNDN);  // ties to even
  }
  auto reduced = lat_lll_reduce_rows(rows, interrupted);
  if (!reduced) {
    PslqError e = pslq(K::Lattice);
    e.lattice = std::move(reduced).error();
    return err(std::move(e));
  }

  Mpfr tau(w), residual(w), term(w), coeff(w), best(w), largest(w), allowed(w);
  mpfr_set_ui_2exp(tau.get(), static_cast<unsigned long>(n), -static_cast<long>(3 * static_cast<unsigned long>(w) / 4),
                   MPFR_RNDN);
  std::optional<std::vector<BigInt>> candidate;
  for (const std::vector<BigInt>& row : *reduced) {
    std::vector<BigInt> a(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n));
    bool all_zero = true, too_big = false;
    for (const BigInt& v : a) {
      if (v != 0) all_zero = false;
      if (max_abs_coeff && abs(v) > *max_abs_coeff) too_big = true;
    }
    if (all_zero || too_big) continue;
    mpfr_set_zero(residual.get(), 1);
    mpfr_set_zero(largest.get(), 1);
    for (std::size_t i = 0; i < n; ++i) {
      mpfr_set_z(coeff.get(), a[i].get_mpz_t(), MPFR_RNDN);
      mpfr_mul(term.get(), coeff.get(), x[i].get(), MPFR_RNDN);
      mpfr_add(residual.get(), residual.get(), term.get(), MPFR_RNDN);
      if (mpfr_cmpabs(term.get(), largest.get()) > 0) mpfr_abs(largest.get(), term.get(), MPFR_RNDN);
    }
    mpfr_abs(residual.get(), residual.get(), MPFR_RNDN);
    // Each constant carries its own relative precision: the residual must
    // also be small beside the relation's own terms. Constants far below
    // the largest round to 0 in the lattice, and a row of them alone (the
    // row (0, 1) of 10^300 and 1) is no relation: 0·10^300 + 1·1 is 1.
    mpfr_mul(allowed.get(), tau.get(), largest.get(), MPFR_RNDN);
    if (mpfr_greater_p(residual.get(), allowed.get())) continue;
    if (!candidate || mpfr_less_p(residual.get(), best.get())) {
      candidate = std::move(a);
      mpfr_set(best.get(), residual.get(), MPFR_RNDN);
    }
  }
  if (!candidate || mpfr_greater_p(best.get(), tau.get())) return std::optional<std::vector<BigInt>>{};
  return candidate;
}

}  // namespace veltrane
