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
//
// Complex roots are certified the same way on complex boxes (each
// coordinate z_k + ([−r, r] + i[−r, r])): F is holomorphic, so K(X) inside
// X proves one root there as well. That test runs first in doubles, each
// operation's rounding error bounded into a radius (fast, and it fails only
// where doubles cannot resolve the root), and then in complex balls at the
// certification precision. Points are refined before they are certified by
// Newton's method whose residual is F in balls at that precision and whose
// Jacobian is in doubles: the residual of the expanded polynomials in
// doubles is rounding noise near an ill-conditioned root, F in balls is not.

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <mpfr.h>

#include "solver/homotopy_solve.hpp"
#include "solver/homotopy_tracker.hpp"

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
// Newton iterations of the accurate refinement.
constexpr std::uint64_t kAccurateIters = 64;

// ---- doubles with a bound on their rounding errors -----------------------------

// The unit roundoff of doubles, and the smallest subnormal (the absolute
// error of a result that underflows).
constexpr double kUnit = 0x1p-53;
constexpr double kTiny = 0x1p-1074;

// A radius formula of at most eight rounded operations, bounded from
// above: each rounding is at most a relative kUnit.
inline double certify_up(double v) { return v * (1 + 16 * kUnit) + kTiny; }

// [m − r, m + r] with r an upper bound of every rounding error made.
struct DBall {
  double m = 0;
  double r = 0;
};

inline DBall dball_add(DBall a, DBall b) {
  const double m = a.m + b.m;
  return {m, certify_up(a.r + b.r + kUnit * std::abs(m))};
}
inline DBall dball_sub(DBall a, DBall b) {
  const double m = a.m - b.m;
  return {m, certify_up(a.r + b.r + kUnit * std::abs(m))};
}
inline DBall dball_mul(DBall a, DBall b) {
  const double m = a.m * b.m;
  return {m, certify_up(std::abs(a.m) * b.r + a.r * std::abs(b.m) + a.r * b.r + kUnit * std::abs(m))};
}

// A complex number of two such balls.
struct DCx {
  DBall re, im;
};

inline DCx dcx_add(const DCx& a, const DCx& b) { return {dball_add(a.re, b.re), dball_add(a.im, b.im)}; }
inline DCx dcx_sub(const DCx& a, const DCx& b) { return {dball_sub(a.re, b.re), dball_sub(a.im, b.im)}; }
inline DCx dcx_mul(const DCx& a, const DCx& b) {
  return {dball_sub(dball_mul(a.re, b.re), dball_mul(a.im, b.im)),
          dball_add(dball_mul(a.re, b.im), dball_mul(a.im, b.re))};
}
inline DCx dcx_point(Complex z) { return {{z.real(), 0}, {z.imag(), 0}}; }
// z^e (e ≥ 1) by square-and-multiply.
DCx dcx_pow(DCx z, std::uint32_t e) {
  DCx acc{{1, 0}, {0, 0}};
  while (e > 0) {
    if (e & 1U) acc = dcx_mul(acc, z);
    e >>= 1U;
    if (e > 0) z = dcx_mul(z, z);
  }
  return acc;
}

// Every point of the ball lies strictly within r of 0 in both parts (and
// every value is finite).
bool dcx_within(const DCx& a, double r) {
  const double re = certify_up(std::abs(a.re.m) + a.re.r);
  const double im = certify_up(std::abs(a.im.m) + a.im.r);
  return std::isfinite(re) && std::isfinite(im) && re < r && im < r;
}

// Complex balls at the certification precision, as ComplexBall is, with
// the operations the complex Krawczyk test needs.
ComplexBall cball_point(Complex z, std::uint32_t prec) {
  return ComplexBall{ArbBall::from_f64(z.real(), prec), ArbBall::from_f64(z.imag(), prec)};
}
ComplexBall cball_sub(const ComplexBall& a, const ComplexBall& b) {
  return ComplexBall{ArbBall::sub(a.re, b.re), ArbBall::sub(a.im, b.im)};
}
bool cball_within(const ComplexBall& a, const BigFloat& r) {
  if (a.re.is_non_finite() || a.im.is_non_finite()) return false;
  return mpfr_cmp(a.re.mag_upper().inner(), r.inner()) < 0 && mpfr_cmp(a.im.mag_upper().inner(), r.inner()) < 0;
}

// The inverse of the complex Jacobian of f at z, row-major; nothing when it
// is singular or not finite.
std::optional<ComplexMat> certify_inverse_of(const ComplexMat& j, std::size_t n) {
  ComplexMat y(n * n);
  for (std::size_t k = 0; k < n; ++k) {
    ComplexVec e(n, Complex(0, 0));
    e[k] = Complex(1, 0);
    ComplexMat a = j;
    std::optional<ComplexVec> col;
    if (solve_complex_equilibrated_in_place(a, e)) col = std::move(e);
    if (!col) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite((*col)[i].real()) || !std::isfinite((*col)[i].imag())) return std::nullopt;
      y[i * n + k] = (*col)[i];
    }
  }
  return y;
}

}  // namespace

CertifyContext::CertifyContext(std::span<const GbPoly> polys, std::uint32_t prec) : prec_(prec) {
  n_ = polys.empty() ? 0 : polys.front().n_vars;
  for (const GbPoly& p : polys) {
    polys_.push_back(to_balls(p));
    for (std::size_t j = 0; j < n_; ++j) {
      GbPoly d = gbpoly_partial_derivative(p, j);
      for (std::size_t k = 0; k < n_; ++k) second_partials_.push_back(gbpoly_partial_derivative(d, k));
      partials_.push_back(to_balls(d));
      double_partials_.push_back(to_double_balls(d));
    }
    double_polys_.push_back(to_double_balls(p));
  }
}

CertifyContext::DoublePoly CertifyContext::to_double_balls(const GbPoly& p) const {
  DoublePoly out;
  out.exps = p.exps;
  out.mids.reserve(p.size());
  out.rads.reserve(p.size());
  for (std::size_t k = 0; k < p.size(); ++k) {
    // mpq_get_d truncates: the error is below one unit in the last place.
    const double m = mpq_get_d(p.coeff(k).get_mpq_t());
    out.mids.push_back(m);
    out.rads.push_back(certify_up(2 * kUnit * std::abs(m)));
  }
  return out;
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
    std::optional<RealVec> col = solve_real_equilibrated(jac, std::move(e));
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
    auto contracts = [&](const std::vector<ArbBall>& jac_box) {
      for (std::size_t i = 0; i < n; ++i) {
        ArbBall k = centre[i];
        for (std::size_t c = 0; c < n; ++c) {
          ArbBall m = ArbBall::exact_int(i == c ? 1 : 0, prec_);
          for (std::size_t j = 0; j < n; ++j) m = ArbBall::sub(m, ArbBall::mul(yb[i * n + j], jac_box[j * n + c]));
          ArbBall::add_assign(k, ArbBall::mul(m, offset));
        }
        if (k.is_non_finite()) return false;
        const BigFloat bound = k.mag_upper();
        if (mpfr_cmp(bound.inner(), r_big.inner()) >= 0) return false;
      }
      return true;
    };
    if (contracts(jx)) return r;
    // The partials over the box in the centred form J(x) + Σ_k ∂J/∂x_k(X)·(X_k − x_k):
    // the expanded polynomials over a box overestimate by far more than the
    // variation of J near an ill-conditioned root, the centred form by that
    // overestimate times r.
    const std::vector<BallPoly>& second = second_balls();
    std::vector<ArbBall> centred;
    centred.reserve(n * n);
    for (std::size_t e = 0; e < n * n; ++e) {
      ArbBall v = eval(partials_[e], point);
      for (std::size_t k = 0; k < n; ++k) ArbBall::add_assign(v, ArbBall::mul(eval(second[e * n + k], box), offset));
      centred.push_back(std::move(v));
    }
    if (contracts(centred)) return r;
  }
  return std::nullopt;
}

const std::vector<CertifyContext::BallPoly>& CertifyContext::second_balls() const {
  if (second_balls_.size() != second_partials_.size()) {
    second_balls_.clear();
    second_balls_.reserve(second_partials_.size());
    for (const GbPoly& p : second_partials_) second_balls_.push_back(to_balls(p));
  }
  return second_balls_;
}

namespace {

// p at complex double balls.
DCx certify_eval_double(const std::vector<std::uint32_t>& exps, const std::vector<double>& mids,
                        const std::vector<double>& rads, std::size_t n, std::span<const DCx> x) {
  DCx sum{};
  for (std::size_t k = 0; k < mids.size(); ++k) {
    DCx term{{mids[k], rads[k]}, {0, 0}};
    const std::uint32_t* e = exps.data() + k * n;
    for (std::size_t v = 0; v < n; ++v) {
      if (e[v] != 0) term = dcx_mul(term, dcx_pow(x[v], e[v]));
    }
    sum = dcx_add(sum, term);
  }
  return sum;
}

}  // namespace

ComplexBall CertifyContext::eval_complex(const BallPoly& p, std::span<const ComplexBall> x) const {
  ComplexBall sum{ArbBall::exact_int(0, prec_), ArbBall::exact_int(0, prec_)};
  for (std::size_t k = 0; k < p.coeffs.size(); ++k) {
    ComplexBall term{p.coeffs[k], ArbBall::exact_int(0, prec_)};
    const std::uint32_t* e = p.exps.data() + k * n_;
    for (std::size_t v = 0; v < n_; ++v) {
      if (e[v] == 1) {
        term = ComplexBall::mul(term, x[v]);
      } else if (e[v] > 1) {
        if (std::optional<ComplexBall> pw = ComplexBall::powi(x[v], e[v])) {
          term = ComplexBall::mul(term, *pw);
        } else {
          term = ComplexBall{ArbBall::whole_line(prec_), ArbBall::whole_line(prec_)};
        }
      }
    }
    sum = ComplexBall::add(sum, term);
  }
  return sum;
}

ComplexVec CertifyContext::midpoints_at(std::span<const BallPoly> polys, std::span<const Complex> z) const {
  std::vector<ComplexBall> point;
  point.reserve(n_);
  for (const Complex& c : z) point.push_back(cball_point(c, prec_));
  ComplexVec out(polys.size());
  for (std::size_t i = 0; i < polys.size(); ++i) {
    const ComplexBall v = eval_complex(polys[i], point);
    out[i] = Complex(v.re.mid_f64(), v.im.mid_f64());
  }
  return out;
}

ComplexVec CertifyContext::accurate_value(std::span<const Complex> z) const { return midpoints_at(polys_, z); }

bool CertifyContext::nearly_vanishes(std::span<const Complex> z) const {
  std::vector<ComplexBall> point;
  point.reserve(n_);
  for (const Complex& c : z) point.push_back(cball_point(c, prec_));
  std::vector<ArbBall> modulus;
  modulus.reserve(n_);
  for (const ComplexBall& c : point) {
    modulus.push_back(ArbBall::from_f64(std::hypot(c.re.mid_f64(), c.im.mid_f64()), prec_));
  }
  for (const BallPoly& p : polys_) {
    const ComplexBall v = eval_complex(p, point);
    // Σ |c|·|z|^e, the size of the terms.
    ArbBall size = ArbBall::exact_int(0, prec_);
    for (std::size_t k = 0; k < p.coeffs.size(); ++k) {
      ArbBall term = ArbBall::from_f64(std::abs(p.coeffs[k].mid_f64()), prec_);
      const std::uint32_t* e = p.exps.data() + k * n_;
      for (std::size_t j = 0; j < n_; ++j) {
        if (e[j] != 0) term = ArbBall::mul(term, ArbBall::powi(modulus[j], e[j]));
      }
      ArbBall::add_assign(size, term);
    }
    BigFloat bound = size.mag_upper();
    mpfr_mul_2si(bound.inner_mut(), bound.inner(), -40, MPFR_RNDU);
    if (mpfr_cmp(v.re.mag_upper().inner(), bound.inner()) > 0) return false;
    if (mpfr_cmp(v.im.mag_upper().inner(), bound.inner()) > 0) return false;
  }
  return true;
}

ComplexMat CertifyContext::accurate_jacobian(std::span<const Complex> z) const { return midpoints_at(partials_, z); }

std::optional<AccurateNewton> CertifyContext::accurate_newton(ComplexVec z) const {
  const std::size_t n = n_;
  double last = std::numeric_limits<double>::infinity();
  double ratio = -1;
  ComplexMat j;
  for (std::uint64_t it = 0; it < kAccurateIters; ++it) {
    ComplexVec r = accurate_value(z);
    double size = 1;
    for (const Complex& c : z) size = std::max(size, 1 + std::abs(c));
    for (Complex& c : r) {
      if (!std::isfinite(c.real()) || !std::isfinite(c.imag())) return std::nullopt;
      c = -c;
    }
    // The Jacobian from balls too: near a cluster of roots the one in
    // doubles is rounding noise.
    j = accurate_jacobian(z);
    // Rows scaled first: near a multiple root or a cluster the Jacobian is
    // small, not singular, until the point is on the root.
    if (!solve_complex_equilibrated_in_place(j, r)) return AccurateNewton{std::move(z), 0.0};
    const std::optional<ComplexVec> delta = std::move(r);
    const double step = complex_inf_norm(*delta);
    if (!std::isfinite(step)) return std::nullopt;
    // Done once every coordinate's step is below its rounding level, or the
    // steps no longer shrink while at most 2^−40 of the point.
    bool rounding = true;
    for (std::size_t k = 0; k < n && rounding; ++k) rounding = std::abs((*delta)[k]) <= 0x1p-53 * std::abs(z[k]);
    if (rounding || (step >= last && step <= 0x1p-40 * size)) return AccurateNewton{std::move(z), step};
    // Towards m roots close together (or one of multiplicity m) the steps
    // shrink by (m − 1)/m only: once two ratios agree on an m ≥ 2 the step
    // is taken m times (Schröder's step), which crosses to the cluster in one.
    double factor = 1;
    if (std::isfinite(last)) {
      const double q = step / last;
      const double m = std::round(1 / (1 - q));
      if (q > 0.3 && q < 0.97 && ratio > 0 && std::abs(q - ratio) < 0.05 && std::abs(q - (m - 1) / m) < 0.05) {
        factor = m;
      }
      ratio = factor > 1 ? -1 : q;
    }
    for (std::size_t k = 0; k < n; ++k) z[k] += factor * (*delta)[k];
    last = factor > 1 ? std::numeric_limits<double>::infinity() : step;
  }
  return AccurateNewton{std::move(z), last};
}

std::optional<double> CertifyContext::complex_krawczyk_radius(const DoubleSystem& f, std::span<const Complex> z,
                                                              bool accurate) const {
  const std::size_t n = n_;
  ComplexMat jz;
  if (accurate) {
    jz = accurate_jacobian(z);
  } else {
    f.jacobian(z, jz);
  }
  std::optional<ComplexMat> y = certify_inverse_of(jz, n);
  if (!y) return std::nullopt;
  double scale = 1.0;
  for (const Complex& c : z) scale = std::max(scale, 1.0 + std::abs(c));
  if (!std::isfinite(scale)) return std::nullopt;
  // The first radius to try: four times the Newton step at z.
  auto first_radius = [&](std::span<const Complex> fz) -> std::optional<double> {
    double beta = 0;
    for (std::size_t i = 0; i < n; ++i) {
      Complex s(0, 0);
      for (std::size_t j = 0; j < n; ++j) s += (*y)[i * n + j] * fz[j];
      beta = std::max(beta, std::abs(s));
    }
    if (!std::isfinite(beta)) return std::nullopt;
    return certify_pow2_ceil(std::max(4.0 * beta, std::ldexp(scale, -48)));
  };
  if (!accurate) {
    std::vector<DCx> point(n);
    for (std::size_t k = 0; k < n; ++k) point[k] = dcx_point(z[k]);
    std::vector<DCx> centre(n);
    ComplexVec fz(n);
    {
      std::vector<DCx> fx(n);
      for (std::size_t i = 0; i < n; ++i) {
        fx[i] = certify_eval_double(double_polys_[i].exps, double_polys_[i].mids, double_polys_[i].rads, n, point);
        fz[i] = Complex(fx[i].re.m, fx[i].im.m);
      }
      for (std::size_t i = 0; i < n; ++i) {
        DCx s{};
        for (std::size_t j = 0; j < n; ++j) s = dcx_add(s, dcx_mul(dcx_point((*y)[i * n + j]), fx[j]));
        centre[i] = dcx_sub(DCx{}, s);
      }
    }
    std::optional<double> r0 = first_radius(fz);
    if (!r0) return std::nullopt;
    double r = *r0;
    for (int attempt = 0; attempt < kKrawczykTries && r <= kKrawczykLargest; ++attempt, r *= kKrawczykGrowth) {
      std::vector<DCx> box(n);
      for (std::size_t k = 0; k < n; ++k) box[k] = {{z[k].real(), r}, {z[k].imag(), r}};
      const DCx offset{{0, r}, {0, r}};
      std::vector<DCx> jx(n * n);
      for (std::size_t k = 0; k < n * n; ++k) {
        jx[k] =
            certify_eval_double(double_partials_[k].exps, double_partials_[k].mids, double_partials_[k].rads, n, box);
      }
      bool inside = true;
      for (std::size_t i = 0; i < n && inside; ++i) {
        DCx k = centre[i];
        for (std::size_t c = 0; c < n; ++c) {
          DCx m{{i == c ? 1.0 : 0.0, 0}, {0, 0}};
          for (std::size_t j = 0; j < n; ++j) m = dcx_sub(m, dcx_mul(dcx_point((*y)[i * n + j]), jx[j * n + c]));
          k = dcx_add(k, dcx_mul(m, offset));
        }
        inside = dcx_within(k, r);
      }
      if (inside) return r;
    }
    return std::nullopt;
  }
  std::vector<ComplexBall> point;
  point.reserve(n);
  for (const Complex& c : z) point.push_back(cball_point(c, prec_));
  std::vector<ComplexBall> fx;
  fx.reserve(n);
  for (const BallPoly& p : polys_) fx.push_back(eval_complex(p, point));
  ComplexVec fz(n);
  for (std::size_t i = 0; i < n; ++i) fz[i] = Complex(fx[i].re.mid_f64(), fx[i].im.mid_f64());
  std::optional<double> r0 = first_radius(fz);
  if (!r0) return std::nullopt;
  double r = *r0;
  std::vector<ComplexBall> yb;
  yb.reserve(n * n);
  for (const Complex& c : *y) yb.push_back(cball_point(c, prec_));
  const ComplexBall zero{ArbBall::exact_int(0, prec_), ArbBall::exact_int(0, prec_)};
  std::vector<ComplexBall> centre;
  centre.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    ComplexBall s = zero;
    for (std::size_t j = 0; j < n; ++j) s = ComplexBall::add(s, ComplexBall::mul(yb[i * n + j], fx[j]));
    centre.push_back(cball_sub(zero, s));
  }
  for (int attempt = 0; attempt < kKrawczykTries && r <= kKrawczykLargest; ++attempt, r *= kKrawczykGrowth) {
    std::vector<ComplexBall> box;
    box.reserve(n);
    for (const Complex& c : z)
      box.push_back(ComplexBall{ArbBall::new_(c.real(), r, prec_), ArbBall::new_(c.imag(), r, prec_)});
    const ComplexBall offset{ArbBall::new_(0.0, r, prec_), ArbBall::new_(0.0, r, prec_)};
    std::vector<ComplexBall> jx;
    jx.reserve(n * n);
    for (const BallPoly& p : partials_) jx.push_back(eval_complex(p, box));
    const BigFloat r_big = BigFloat::from_f64(64, r);
    auto contracts = [&](const std::vector<ComplexBall>& jac_box) {
      for (std::size_t i = 0; i < n; ++i) {
        ComplexBall k = centre[i];
        for (std::size_t c = 0; c < n; ++c) {
          ComplexBall m{ArbBall::exact_int(i == c ? 1 : 0, prec_), ArbBall::exact_int(0, prec_)};
          for (std::size_t j = 0; j < n; ++j) m = cball_sub(m, ComplexBall::mul(yb[i * n + j], jac_box[j * n + c]));
          k = ComplexBall::add(k, ComplexBall::mul(m, offset));
        }
        if (!cball_within(k, r_big)) return false;
      }
      return true;
    };
    if (contracts(jx)) return r;
    // The centred form of the partials, as for real boxes.
    const std::vector<BallPoly>& second = second_balls();
    std::vector<ComplexBall> centred;
    centred.reserve(n * n);
    for (std::size_t e = 0; e < n * n; ++e) {
      ComplexBall v = eval_complex(partials_[e], point);
      for (std::size_t k = 0; k < n; ++k) {
        v = ComplexBall::add(v, ComplexBall::mul(eval_complex(second[e * n + k], box), offset));
      }
      centred.push_back(std::move(v));
    }
    if (contracts(centred)) return r;
  }
  return std::nullopt;
}

CertifiedSolution CertifyContext::certify(const DoubleSystem& f, RealVec x) const {
  const std::size_t n = n_;
  CertifiedSolution out;
  // F(x) in balls; real Newton on it while its step shrinks, down to the
  // rounding level of x (at an ill-conditioned root the double residual is
  // noise, and the first point is off by more than the box would allow).
  // The Jacobian in doubles first; in balls when Newton does not settle
  // with it (near a cluster of roots it is rounding noise).
  RealVec accurate(n);
  RealMat jac(n * n);
  bool accurate_jac = false;
  auto measure = [&] {
    std::vector<ArbBall> point;
    point.reserve(n);
    for (double v : x) point.push_back(ArbBall::from_f64(v, prec_));
    for (std::size_t i = 0; i < n; ++i) accurate[i] = eval(polys_[i], point).mid_f64();
    const std::vector<Complex> z(x.begin(), x.end());
    ComplexMat jc;
    if (accurate_jac) {
      jc = accurate_jacobian(z);
    } else {
      f.jacobian(z, jc);
    }
    for (std::size_t k = 0; k < jc.size(); ++k) jac[k] = jc[k].real();
  };
  measure();
  const RealVec start = x;
  double last = std::numeric_limits<double>::infinity();
  for (std::uint64_t it = 0; it < kAccurateIters; ++it) {
    RealVec minus_r(n);
    for (std::size_t i = 0; i < n; ++i) minus_r[i] = -accurate[i];
    std::optional<RealVec> delta = solve_real_equilibrated(jac, std::move(minus_r));
    // Done once every coordinate's step is within a few units of its last
    // place (that step is still taken), or the steps no longer shrink.
    double step = std::numeric_limits<double>::infinity();
    bool rounding = false;
    if (delta) {
      step = 0;
      rounding = true;
      for (std::size_t k = 0; k < n; ++k) {
        step = std::max(step, std::abs((*delta)[k]));
        rounding = rounding && std::abs((*delta)[k]) <= 0x1p-48 * std::abs(x[k]);
      }
    }
    if (delta && rounding && step < last) {
      for (std::size_t k = 0; k < n; ++k) x[k] += (*delta)[k];
      break;
    }
    if (!delta || !(step < last)) {
      // Settled within 2^−40 of the point: as far as the refinement goes.
      double size = 1;
      for (double v : x) size = std::max(size, 1 + std::abs(v));
      if (accurate_jac || (delta && step <= 0x1p-40 * size)) break;
      // Again from the start with the Jacobian from balls.
      accurate_jac = true;
      x = start;
      last = std::numeric_limits<double>::infinity();
      measure();
      continue;
    }
    for (std::size_t k = 0; k < n; ++k) x[k] += (*delta)[k];
    last = step;
    measure();
  }
  if (accurate_jac) measure();
  std::vector<Complex> z(x.begin(), x.end());
  ComplexVec fz;
  f.value(z, fz);
  double max_residual = 0;
  for (const Complex& c : fz) max_residual = std::max(max_residual, std::abs(c.real()));
  out.max_residual = max_residual;

  double beta = std::numeric_limits<double>::quiet_NaN();
  {
    RealVec minus_r(n);
    for (std::size_t i = 0; i < n; ++i) minus_r[i] = -accurate[i];
    if (std::optional<RealVec> delta = solve_real_equilibrated(jac, minus_r)) {
      beta = 0;
      for (double d : *delta) beta = std::max(beta, std::abs(d));
    }
  }
  // α from F(x) in balls: at a multiple root the double residual of the
  // expanded polynomials cancels to 0 (α would read 0 there), while F(x) at
  // the certification precision is its true small value.
  out.smale_alpha = smale_alpha(jac, accurate, x);
  std::optional<double> radius;
  if (std::isfinite(beta)) radius = krawczyk_radius(jac, x, beta);
  if (!radius && !accurate_jac && std::isfinite(beta)) {
    // Y from the Jacobian in balls.
    const ComplexMat jc = accurate_jacobian(z);
    RealMat exact_jac(jc.size());
    for (std::size_t k = 0; k < jc.size(); ++k) exact_jac[k] = jc[k].real();
    radius = krawczyk_radius(exact_jac, x, beta);
  }
  out.smale_certified = radius.has_value();
  const double rad = radius ? *radius : std::numeric_limits<double>::infinity();
  out.enclosures.reserve(n);
  for (double v : x) out.enclosures.push_back(ArbBall::new_(v, rad, prec_));
  out.coordinates = std::move(x);
  return out;
}

}  // namespace veltrane
