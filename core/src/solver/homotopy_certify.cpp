// The evidence attached to a real solution of a homotopy run.
//
// The residual and the α estimate of Smale's theory are computed in
// doubles. The certificate is a Krawczyk test in balls: for the box
// X = x + [−r, r]ⁿ and Y ≈ J(x)⁻¹,
//   K(X) = x − Y·F(x) + (I − Y·J(X))·(X − x),
// and K(X) inside the interior of X proves that X holds exactly one root of
// F. Every quantity of K is enclosed by ball arithmetic at the chosen
// precision (F(x) with exact rational coefficients, J over the whole box),
// so the proof does not depend on the double-precision steps that found x.
// Radii are powers of two, exact at every precision.

#include <cmath>
#include <limits>
#include <utility>

#include <mpfr.h>

#include "solver/homotopy_solve.hpp"

namespace veltrane {

namespace {

// The smallest power of two at least v (v > 0 and finite).
double certify_pow2_ceil(double v) {
  int e = 0;
  const double m = std::frexp(v, &e);  // v = m·2^e, m in [0.5, 1)
  return m == 0.5 ? v : std::ldexp(1.0, e);
}

constexpr int kKrawczykTries = 8;
constexpr double kKrawczykGrowth = 16.0;
constexpr double kKrawczykLargest = 0.0625;

}  // namespace

CertifyContext::CertifyContext(std::span<const GbPoly> polys, std::uint32_t prec) : prec_(prec) {
  n_ = polys.empty() ? 0 : polys.front().n_vars;
  for (const GbPoly& p : polys) {
    polys_.push_back(to_balls(p));
    for (std::size_t j = 0; j < n_; ++j) {
      GbPoly d = gbpoly_partial_derivative(p, j);
      for (std::size_t k = 0; k < n_; ++k) second_partials_.push_back(gbpoly_partial_derivative(d, k));
      partials_.push_back(to_balls(d));
    }
  }
}

CertifyContext::BallPoly CertifyContext::to_balls(const GbPoly& p) const {
  BallPoly out;
  out.exps = p.exps;
  out.coeffs.reserve(p.size());
  for (std::size_t k = 0; k < p.size(); ++k) out.coeffs.push_back(ArbBall::from_rational(p.coeff(k), prec_));
  return out;
}

ArbBall CertifyContext::eval(const BallPoly& p, std::span<const ArbBall> x) const {
  ArbBall sum = ArbBall::exact_int(0, prec_);
  for (std::size_t k = 0; k < p.coeffs.size(); ++k) {
    ArbBall term = p.coeffs[k];
    const std::uint32_t* e = p.exps.data() + k * n_;
    for (std::size_t v = 0; v < n_; ++v) {
      if (e[v] == 1) {
        term = ArbBall::mul(term, x[v]);
      } else if (e[v] > 1) {
        term = ArbBall::mul(term, ArbBall::powi(x[v], e[v]));
      }
    }
    ArbBall::add_assign(sum, term);
  }
  return sum;
}

std::optional<double> CertifyContext::smale_alpha(const RealMat& jac, const RealVec& residual,
                                                  std::span<const double> x) const {
  const std::size_t n = n_;
  RealVec minus_r(n);
  for (std::size_t i = 0; i < n; ++i) minus_r[i] = -residual[i];
  std::optional<RealVec> delta = solve_real_linear(jac, minus_r);
  if (!delta) return std::nullopt;
  double beta = 0;
  for (double d : *delta) beta = std::max(beta, std::abs(d));
  double mu = 0;
  for (std::size_t k = 0; k < n; ++k) {
    RealVec e(n, 0.0);
    e[k] = 1.0;
    std::optional<RealVec> y = solve_real_linear(jac, std::move(e));
    if (!y) return std::nullopt;
    double col = 0;
    for (double v : *y) col += std::abs(v);
    mu = std::max(mu, col);
  }
  std::vector<Complex> z(x.begin(), x.end());
  double d = 0;
  for (const GbPoly& p : second_partials_) {
    const Complex v = gbpoly_eval_complex(p, z);
    d = std::max(d, std::max(std::abs(v.real()), std::abs(v.imag())));
  }
  return beta * std::max(std::sqrt(static_cast<double>(n)), 1.0) * mu * d;
}

std::optional<double> CertifyContext::krawczyk_radius(const RealMat& jac, std::span<const double> x,
                                                      double beta) const {
  const std::size_t n = n_;
  // Y, column by column.
  RealMat y(n * n);
  for (std::size_t k = 0; k < n; ++k) {
    RealVec e(n, 0.0);
    e[k] = 1.0;
    std::optional<RealVec> col = solve_real_linear(jac, std::move(e));
    if (!col) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) y[i * n + k] = (*col)[i];
  }
  for (double v : y) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  double scale = 1.0;
  for (double v : x) scale = std::max(scale, 1.0 + std::abs(v));
  if (!std::isfinite(scale) || !std::isfinite(beta)) return std::nullopt;
  double r = certify_pow2_ceil(std::max(4.0 * beta, std::ldexp(scale, -48)));

  std::vector<ArbBall> point;
  point.reserve(n);
  for (double v : x) point.push_back(ArbBall::from_f64(v, prec_));
  std::vector<ArbBall> yb;
  yb.reserve(n * n);
  for (double v : y) yb.push_back(ArbBall::from_f64(v, prec_));
  // Y·F(x), the centre term of K − x.
  std::vector<ArbBall> fx;
  fx.reserve(n);
  for (const BallPoly& p : polys_) fx.push_back(eval(p, point));
  std::vector<ArbBall> centre;
  centre.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    ArbBall s = ArbBall::exact_int(0, prec_);
    for (std::size_t j = 0; j < n; ++j) ArbBall::add_assign(s, ArbBall::mul(yb[i * n + j], fx[j]));
    centre.push_back(ArbBall::neg(s));
  }

  BigFloat r_big = BigFloat::from_f64(64, r);
  for (int attempt = 0; attempt < kKrawczykTries && r <= kKrawczykLargest; ++attempt, r *= kKrawczykGrowth) {
    std::vector<ArbBall> box;
    box.reserve(n);
    for (double v : x) box.push_back(ArbBall::new_(v, r, prec_));
    const ArbBall offset = ArbBall::new_(0.0, r, prec_);
    std::vector<ArbBall> jx;
    jx.reserve(n * n);
    for (const BallPoly& p : partials_) jx.push_back(eval(p, box));
    r_big = BigFloat::from_f64(64, r);
    bool inside = true;
    for (std::size_t i = 0; i < n && inside; ++i) {
      ArbBall k = centre[i];
      for (std::size_t c = 0; c < n; ++c) {
        ArbBall m = ArbBall::exact_int(i == c ? 1 : 0, prec_);
        for (std::size_t j = 0; j < n; ++j) m = ArbBall::sub(m, ArbBall::mul(yb[i * n + j], jx[j * n + c]));
        ArbBall::add_assign(k, ArbBall::mul(m, offset));
      }
      if (k.is_non_finite()) {
        inside = false;
        break;
      }
      const BigFloat bound = k.mag_upper();
      inside = mpfr_cmp(bound.inner(), r_big.inner()) < 0;
    }
    if (inside) return r;
  }
  return std::nullopt;
}

CertifiedSolution CertifyContext::certify(const DoubleSystem& f, RealVec x) const {
  const std::size_t n = n_;
  CertifiedSolution out;
  std::vector<Complex> z(x.begin(), x.end());
  ComplexVec fz;
  f.value(z, fz);
  RealVec residual(fz.size());
  double max_residual = 0;
  for (std::size_t i = 0; i < fz.size(); ++i) {
    residual[i] = fz[i].real();
    max_residual = std::max(max_residual, std::abs(residual[i]));
  }
  out.max_residual = max_residual;
  ComplexMat jc;
  f.jacobian(z, jc);
  RealMat jac(jc.size());
  for (std::size_t k = 0; k < jc.size(); ++k) jac[k] = jc[k].real();

  double beta = std::numeric_limits<double>::quiet_NaN();
  {
    RealVec minus_r(n);
    for (std::size_t i = 0; i < n; ++i) minus_r[i] = -residual[i];
    if (std::optional<RealVec> delta = solve_real_linear(jac, minus_r)) {
      beta = 0;
      for (double d : *delta) beta = std::max(beta, std::abs(d));
    }
  }
  // β of the α estimate from F(x) in balls: at a multiple root the double
  // residual of the expanded polynomials cancels to 0 (α would read 0 there),
  // while F(x) at the certification precision is its true small value.
  std::vector<ArbBall> point;
  point.reserve(n);
  for (double v : x) point.push_back(ArbBall::from_f64(v, prec_));
  RealVec accurate(n);
  for (std::size_t i = 0; i < n; ++i) accurate[i] = eval(polys_[i], point).mid_f64();
  out.smale_alpha = smale_alpha(jac, accurate, x);
  std::optional<double> radius;
  if (std::isfinite(beta)) radius = krawczyk_radius(jac, x, beta);
  out.smale_certified = radius.has_value();
  const double rad = radius ? *radius : std::numeric_limits<double>::infinity();
  out.enclosures.reserve(n);
  for (double v : x) out.enclosures.push_back(ArbBall::new_(v, rad, prec_));
  out.coordinates = std::move(x);
  return out;
}

}  // namespace veltrane
