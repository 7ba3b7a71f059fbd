// The coprimality screen of the gcd in ℚ(q)(y)[x]: both polynomials mapped
// to F_p[x] by q ↦ q₀, y ↦ y₀ and reduction modulo a 62-bit prime. When every
// coefficient maps (no denominator vanishes), both leading coefficients
// survive and the images are coprime, the polynomials are coprime: a common
// factor of positive degree would map to a common factor of the same
// degree (Gauss's lemma over ℤ[q, y]). Any other outcome decides nothing.
// Euclid over ℚ(q)(y) swells quickly on coprime inputs, which are most of
// the inputs the quotients and their products meet.
#include <flint/nmod.h>
#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

#include "flint/flint_nmod.hpp"
#include "holonomic/qzeil/q_field.hpp"

namespace veltrane::qzeil {
namespace {

struct QzsPoint {
  nmod_t mod{};
  mp_limb_t q0 = 0;
  mp_limb_t y0 = 0;

  QzsPoint() {
    nmod_init(&mod, n_nextprime(UWORD(1) << 62, 1));
    q0 = 1234567891;
    y0 = 987654321987ULL;
  }
};

const QzsPoint& qzs_point() {
  static const QzsPoint p;
  return p;
}

std::optional<mp_limb_t> qzs_rational(const BigRat& r, const nmod_t& mod) {
  const mp_limb_t num = mpz_fdiv_ui(r.get_num_mpz_t(), mod.n);
  const mp_limb_t den = mpz_fdiv_ui(r.get_den_mpz_t(), mod.n);
  if (den == 0) return std::nullopt;
  return nmod_mul(num, n_invmod(den, mod.n), mod);
}

std::optional<mp_limb_t> qzs_ratpoly(const RatUniPoly& p, mp_limb_t x, const nmod_t& mod) {
  mp_limb_t acc = 0;
  for (std::size_t i = p.coeffs.size(); i-- > 0;) {
    std::optional<mp_limb_t> c = qzs_rational(p.coeffs[i], mod);
    if (!c) return std::nullopt;
    acc = nmod_add(nmod_mul(acc, x, mod), *c, mod);
  }
  return acc;
}

std::optional<mp_limb_t> qzs_elem(const QFieldElem& e, const QzsPoint& pt) {
  std::optional<mp_limb_t> n = qzs_ratpoly(e.num, pt.q0, pt.mod);
  std::optional<mp_limb_t> d = qzs_ratpoly(e.den, pt.q0, pt.mod);
  if (!n || !d || *d == 0) return std::nullopt;
  return nmod_mul(*n, n_invmod(*d, pt.mod.n), pt.mod);
}

std::optional<mp_limb_t> qzs_yp(const QFieldPoly& p, const QzsPoint& pt) {
  mp_limb_t acc = 0;
  for (std::size_t i = p.coeffs.size(); i-- > 0;) {
    std::optional<mp_limb_t> c = qzs_elem(p.coeffs[i], pt);
    if (!c) return std::nullopt;
    acc = nmod_add(nmod_mul(acc, pt.y0, pt.mod), *c, pt.mod);
  }
  return acc;
}

std::optional<mp_limb_t> qzs_coeff(const QFieldFrac& f, const QzsPoint& pt) {
  if (f.is_zero()) return 0;
  std::optional<mp_limb_t> n = qzs_yp(f.num, pt);
  std::optional<mp_limb_t> d = qzs_yp(f.den, pt);
  if (!n || !d || *d == 0) return std::nullopt;
  return nmod_mul(*n, n_invmod(*d, pt.mod.n), pt.mod);
}

// The image of a trimmed p, when every coefficient maps and the leading one
// survives.
bool qzs_image(const QzPoly& p, const QzsPoint& pt, FlintNmodPoly& out) {
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    std::optional<mp_limb_t> c = qzs_coeff(p.coeffs[i], pt);
    if (!c) return false;
    nmod_poly_set_coeff_ui(out.get(), static_cast<slong>(i), *c);
  }
  return nmod_poly_degree(out.get()) == static_cast<slong>(p.coeffs.size()) - 1;
}

}  // namespace

bool qz_poly_surely_coprime(const QzPoly& a, const QzPoly& b) {
  const QzsPoint& pt = qzs_point();
  FlintNmodPoly ia(pt.mod.n);
  FlintNmodPoly ib(pt.mod.n);
  if (!qzs_image(a, pt, ia) || !qzs_image(b, pt, ib)) return false;
  FlintNmodPoly g(pt.mod.n);
  nmod_poly_gcd(g.get(), ia.get(), ib.get());
  return nmod_poly_degree(g.get()) == 0;
}

}  // namespace veltrane::qzeil
