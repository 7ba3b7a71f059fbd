// The double-precision arithmetic of homotopy continuation: polynomial
// values and partial derivatives, the compiled system with its cached
// Jacobian polynomials, and Gauss–Jordan elimination over ℂ and ℝ.

#include <algorithm>
#include <cmath>
#include <utility>

#include "solver/homotopy_solve.hpp"

namespace veltrane {

namespace {

// A coefficient p/q as the double of p divided by the double of q.
double homotopy_coeff_double(const BigRat& c) { return c.get_num().get_d() / c.get_den().get_d(); }

// The plain product, without the NaN recovery of the library's operator.
inline Complex homotopy_mul(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Square-and-multiply over the bits of e: for e = 5 (binary 101), r takes base, base is squared
// twice, and r takes base⁴, giving base⁵. e = 0 gives 1.
Complex homotopy_pow(Complex base, std::uint32_t e) {
  Complex r(1.0, 0.0);
  while (e > 0) {
    if (e & 1U) r *= base;
    e >>= 1U;
    // The squaring after the last bit is skipped: its result would go unused and could overflow
    // where the power itself does not.
    if (e > 0) base *= base;
  }
  return r;
}

}  // namespace

Complex gbpoly_eval_complex(const GbPoly& p, std::span<const Complex> z) {
  Complex sum(0.0, 0.0);
  for (std::size_t k = 0; k < p.size(); ++k) {
    Complex term(homotopy_coeff_double(p.coeff(k)), 0.0);
    std::span<const std::uint32_t> e = p.exponents(k);
    // Exponents past the end of z are ignored, which amounts to setting those variables to 1.
    for (std::size_t v = 0; v < e.size() && v < z.size(); ++v) {
      if (e[v] > 0) term *= homotopy_pow(z[v], e[v]);
    }
    sum += term;
  }
  return sum;
}

GbPoly gbpoly_partial_derivative(const GbPoly& p, std::size_t j) {
  std::vector<std::pair<ExpVector, BigRat>> terms;
  for (std::size_t k = 0; k < p.size(); ++k) {
    std::span<const std::uint32_t> e = p.exponents(k);
    // A term without variable j has derivative 0 and is dropped; a j beyond the variables
    // therefore gives the zero polynomial.
    if (j >= e.size() || e[j] == 0) continue;
    ExpVector d(e.begin(), e.end());
    // The coefficient takes the exponent before the next line lowers it: 3x²y by x becomes 6xy.
    BigRat c = p.coeff(k) * BigRat(d[j]);
    d[j] -= 1;
    terms.emplace_back(std::move(d), std::move(c));
  }
  return GbPoly::from_terms(p.n_vars, std::move(terms));
}

// Works on its own copies, so the caller's matrix and right-hand side survive; the in-place form
// overwrites both.
std::optional<ComplexVec> solve_complex_linear(ComplexMat a, ComplexVec b) {
  if (!solve_complex_linear_in_place(a, b)) return std::nullopt;
  return b;
}

// Gauss–Jordan with partial pivoting on a row-major n×n matrix. Each column is cleared above and
// below its pivot, so b ends as the solution without back substitution. On false, a and b are left
// partly reduced and must not be read as a solution.
bool solve_complex_linear_in_place(ComplexMat& a, ComplexVec& b) {
  const std::size_t n = b.size();
  for (std::size_t p = 0; p < n; ++p) {
    // Moduli are compared through their squares (the same order).
    std::size_t pivot = p;
    double best = std::norm(a[p * n + p]);
    for (std::size_t r = p + 1; r < n; ++r) {
      const double m = std::norm(a[r * n + p]);
      if (m > best) {
        best = m;
        pivot = r;
      }
    }
    // Written as a negation so that a NaN pivot, which fails every comparison, is refused too.
    if (!(best >= 1e-36)) return false;
    if (pivot != p) {
      for (std::size_t c = 0; c < n; ++c) std::swap(a[p * n + c], a[pivot * n + c]);
      std::swap(b[p], b[pivot]);
    }
    const Complex piv = a[p * n + p];
    // The bound is on the squared modulus, so a pivot of modulus below 10⁻¹⁵ counts as singular.
    // It is absolute, which is why badly scaled rows should go through the equilibrated form.
    if (std::norm(piv) < 1e-30) return false;
    // 1/piv as conjugate over squared modulus: 3 + 4i gives (3 − 4i)/25 = 0.12 − 0.16i.
    const Complex inv = Complex(piv.real(), -piv.imag()) / std::norm(piv);
    for (std::size_t c = p; c < n; ++c) a[p * n + c] = homotopy_mul(a[p * n + c], inv);
    b[p] = homotopy_mul(b[p], inv);
    for (std::size_t r = 0; r < n; ++r) {
      if (r == p) continue;
      // Taken by value: the row update starts at column p and overwrites this very entry first.
      const Complex f = a[r * n + p];
      if (std::abs(f.real()) < 1e-30 && std::abs(f.imag()) < 1e-30) continue;
      for (std::size_t c = p; c < n; ++c) a[r * n + c] -= homotopy_mul(f, a[p * n + c]);
      b[r] -= homotopy_mul(f, b[p]);
    }
  }
  return true;
}

// The same elimination over ℝ. Here the pivot bound applies to the magnitude itself, not to its
// square, and a singular or NaN pivot gives nothing.
std::optional<RealVec> solve_real_linear(RealMat a, RealVec b) {
  const std::size_t n = b.size();
  for (std::size_t p = 0; p < n; ++p) {
    std::size_t pivot = p;
    double best = std::abs(a[p * n + p]);
    for (std::size_t r = p + 1; r < n; ++r) {
      const double m = std::abs(a[r * n + p]);
      if (m > best) {
        best = m;
        pivot = r;
      }
    }
    if (!(best >= 1e-18)) return std::nullopt;
    if (pivot != p) {
      for (std::size_t c = 0; c < n; ++c) std::swap(a[p * n + c], a[pivot * n + c]);
      std::swap(b[p], b[pivot]);
    }
    const double piv = a[p * n + p];
    for (std::size_t c = p; c < n; ++c) a[p * n + c] /= piv;
    b[p] /= piv;
    for (std::size_t r = 0; r < n; ++r) {
      if (r == p) continue;
      const double f = a[r * n + p];
      if (std::abs(f) < 1e-28) continue;
      for (std::size_t c = p; c < n; ++c) a[r * n + c] -= f * a[p * n + c];
      b[r] -= f * b[p];
    }
  }
  return b;
}

namespace {

// 2^−e with 2^e the largest magnitude of the row, or 1 for a zero or
// non-finite row: an exact scaling.
double homotopy_row_scale(double largest) {
  if (!(largest > 0) || !std::isfinite(largest)) return 1;
  int e = 0;
  (void)std::frexp(largest, &e);
  // frexp writes largest as m·2^e with m in [0.5, 1), so the scaled row's largest entry lands
  // there: 12 = 0.75·2⁴ gives the factor 1/16.
  return std::ldexp(1.0, -e);
}

// Every row of a and its entry of b scaled by homotopy_row_scale.
template <typename Scalar>
void homotopy_equilibrate(std::vector<Scalar>& a, std::vector<Scalar>& b) {
  const std::size_t n = b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Only the matrix entries set the scale; b's entry just follows with the same factor, which
    // keeps the solution unchanged.
    double m = 0;
    for (std::size_t c = 0; c < n; ++c) m = std::max(m, std::abs(a[i * n + c]));
    const double s = homotopy_row_scale(m);
    for (std::size_t c = 0; c < n; ++c) a[i * n + c] *= s;
    b[i] *= s;
  }
}

}  // namespace

// Scaling the rows first makes the absolute pivot bound relative to each row: 10⁻²⁰·x = 10⁻²⁰ is
// refused by solve_real_linear alone, but is solved once its coefficient has become about 0.74.
std::optional<RealVec> solve_real_equilibrated(RealMat a, RealVec b) {
  homotopy_equilibrate(a, b);
  return solve_real_linear(std::move(a), std::move(b));
}

bool solve_complex_equilibrated_in_place(ComplexMat& a, ComplexVec& b) {
  homotopy_equilibrate(a, b);
  return solve_complex_linear_in_place(a, b);
}

// ---- the compiled system ------------------------------------------------------------

DoubleSystem::Poly DoubleSystem::compile(const GbPoly& p) {
  Poly out;
  // Exponents stay flat, n_ per term in term order, the layout finish indexes. The factor lists
  // that eval walks are still empty until finish runs.
  out.exps = p.exps;
  out.coeffs.reserve(p.size());
  for (std::size_t k = 0; k < p.size(); ++k) out.coeffs.emplace_back(homotopy_coeff_double(p.coeff(k)), 0.0);
  return out;
}

DoubleSystem::DoubleSystem(std::span<const GbPoly> polys) {
  n_ = polys.empty() ? 0 : polys.front().n_vars;
  for (const GbPoly& p : polys) {
    polys_.push_back(compile(p));
    for (std::uint32_t e : p.exps) max_exp_ = std::max(max_exp_, e);
  }
  for (const GbPoly& p : polys) {
    // Partials are stored equation by equation, so ∂Fᵢ/∂z_j sits at i·n_ + j and jacobian can fill
    // a row-major matrix in one pass.
    for (std::size_t j = 0; j < n_; ++j) partials_.push_back(compile(gbpoly_partial_derivative(p, j)));
  }
  for (Poly& p : polys_) finish(p);
  for (Poly& p : partials_) finish(p);
  // Sized once, after max_exp_ is final, because the later fills write without resizing. Past the
  // limit the table stays empty and powers are computed per factor.
  if (max_exp_ <= kPowerTableLimit) powers_.assign(n_ * (static_cast<std::size_t>(max_exp_) + 1), Complex(1.0, 0.0));
}

DoubleSystem::DoubleSystem(std::size_t n, std::span<const ComplexTerms> polys) : n_(n) {
  for (const ComplexTerms& terms : polys) {
    Poly p;
    for (const auto& [e, c] : terms) {
      p.exps.insert(p.exps.end(), e.begin(), e.end());
      p.coeffs.push_back(c);
      for (std::uint32_t v : e) max_exp_ = std::max(max_exp_, v);
    }
    polys_.push_back(std::move(p));
  }
  for (const ComplexTerms& terms : polys) {
    // Every exponent vector must have n_ entries, since e[j] is read without a check. The order of
    // the partials matches the other constructor's.
    for (std::size_t j = 0; j < n_; ++j) {
      Poly d;
      for (const auto& [e, c] : terms) {
        if (e[j] == 0) continue;
        ExpVector de = e;
        de[j] -= 1;
        d.exps.insert(d.exps.end(), de.begin(), de.end());
        d.coeffs.push_back(c * static_cast<double>(e[j]));
      }
      partials_.push_back(std::move(d));
    }
  }
  for (Poly& p : polys_) finish(p);
  for (Poly& p : partials_) finish(p);
  if (max_exp_ <= kPowerTableLimit) powers_.assign(n_ * (static_cast<std::size_t>(max_exp_) + 1), Complex(1.0, 0.0));
}

// Lists only the variables that occur in each term, so eval skips the rest. With n_ = 3, exponents
// (2, 0, 1) give the factors (0, 2), (2, 1) and starts 0, 2. A constant term has an empty range
// and evaluates to its coefficient.
void DoubleSystem::finish(Poly& p) const {
  p.factors.clear();
  p.starts.assign(1, 0);
  for (std::size_t k = 0; k < p.coeffs.size(); ++k) {
    for (std::size_t v = 0; v < n_; ++v) {
      const std::uint32_t e = p.exps[k * n_ + v];
      if (e > 0) p.factors.emplace_back(static_cast<std::uint32_t>(v), e);
    }
    p.starts.push_back(static_cast<std::uint32_t>(p.factors.size()));
  }
}

// With the table in use, powers come from powers_ and not from z, so the table must have been
// filled at this same z beforehand, as value and jacobian do.
Complex DoubleSystem::eval(const Poly& p, std::span<const Complex> z) const {
  const bool table = max_exp_ <= kPowerTableLimit;
  const std::size_t stride = static_cast<std::size_t>(max_exp_) + 1;
  Complex sum(0.0, 0.0);
  const std::size_t terms = p.coeffs.size();
  for (std::size_t k = 0; k < terms; ++k) {
    Complex term = p.coeffs[k];
    for (std::uint32_t f = p.starts[k]; f < p.starts[k + 1]; ++f) {
      const auto [v, e] = p.factors[f];
      term = homotopy_mul(term, table ? powers_[v * stride + e] : homotopy_pow(z[v], e));
    }
    sum += term;
  }
  return sum;
}

namespace {

// powers[v·stride + k] = z_v^k for k ≤ max_exp.
void homotopy_fill_powers(std::vector<Complex>& powers, std::span<const Complex> z, std::size_t n,
                          std::uint32_t max_exp) {
  // Beyond the limit the constructors left the table empty, so nothing may be written to it.
  if (max_exp > DoubleSystem::kPowerTableLimit) return;
  const std::size_t stride = static_cast<std::size_t>(max_exp) + 1;
  for (std::size_t v = 0; v < n; ++v) {
    Complex acc(1.0, 0.0);
    powers[v * stride] = acc;
    for (std::uint32_t k = 1; k <= max_exp; ++k) {
      acc *= z[v];
      powers[v * stride + k] = acc;
    }
  }
}

}  // namespace

// Although const, this rewrites the shared table powers_, so one object must not be evaluated from
// two threads at once.
void DoubleSystem::value(std::span<const Complex> z, ComplexVec& out) const {
  homotopy_fill_powers(powers_, z, n_, max_exp_);
  out.resize(polys_.size());
  for (std::size_t i = 0; i < polys_.size(); ++i) out[i] = eval(polys_[i], z);
}

void DoubleSystem::jacobian(std::span<const Complex> z, ComplexMat& out) const {
  // Refilled here as well, so jacobian does not depend on an earlier call to value at the same
  // point.
  homotopy_fill_powers(powers_, z, n_, max_exp_);
  out.resize(partials_.size());
  for (std::size_t k = 0; k < partials_.size(); ++k) out[k] = eval(partials_[k], z);
}

}  // namespace veltrane
