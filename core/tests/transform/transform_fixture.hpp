#pragma once
// Builders and numeric checks shared by the transform tests: a transform is
// checked against its defining integral or sum, computed by quadrature (or
// a truncated series) from the input, at one point of convergence.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "eval/backends.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/display.hpp"
#include "kernel/pool.hpp"
#include "transform/side_conditions.hpp"

namespace veltrane::test {

class TransformFixture : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId pi = pool.symbol("pi", Domain::Positive);
  ExprId i_unit = pool.imaginary_unit();

  ExprId sym(const char* name, Domain d = Domain::Real) { return pool.symbol(name, d); }
  ExprId I(std::int64_t n) { return pool.integer_i64(n); }
  ExprId Q(std::int64_t p, std::int64_t q) { return pool.rational_i64(p, q); }
  ExprId add(std::vector<ExprId> a) { return pool.add(std::move(a)); }
  ExprId mul(std::vector<ExprId> a) { return pool.mul(std::move(a)); }
  ExprId pw(ExprId b, std::int64_t e) { return pool.pow(b, I(e)); }
  ExprId pwe(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId neg(ExprId e) { return mul({I(-1), e}); }
  ExprId inv(ExprId e) { return pw(e, -1); }
  ExprId sub(ExprId a, ExprId b) { return add({a, neg(b)}); }
  ExprId fn(const char* name, ExprId a) { return pool.func(name, {a}); }
  std::string text(ExprId e) { return display_plain(pool, e); }

  // The rendered per-thread side conditions, taken.
  std::vector<std::string> taken_conditions() {
    std::vector<std::string> out;
    for (const SideCondition& c : take_transform_side_conditions()) out.push_back(c.fmt(pool));
    return out;
  }

  // f at v = value (pi bound to π); NaN when it cannot be evaluated.
  double at(ExprId f, ExprId v, double value) {
    F64Bindings b{{v, value}, {pi, M_PI}};
    return eval_f64(f, b, pool).value_or(NAN);
  }
  Complex64 at_complex(ExprId f, ExprId v, double value) {
    ComplexBindings b{{v, {value, 0.0}}, {pi, {M_PI, 0.0}}, {i_unit, {0.0, 1.0}}};
    auto r = evaluate_complex(f, pool, b);
    if (r.ok()) return r.value();
    return {at(f, v, value), 0.0};
  }

  // Simpson's rule for ∫ g over [a, b] with n (even) panels.
  template <class G>
  static double simpson(G g, double a, double b, int n) {
    const double h = (b - a) / n;
    double sum = g(a) + g(b);
    for (int k = 1; k < n; ++k) sum += g(a + k * h) * (k % 2 == 1 ? 4 : 2);
    return sum * h / 3;
  }

  // ∫₀^40 f(t)·e^{−s0·t} dt against F(s0).
  void expect_laplace_pair(ExprId f, ExprId t, ExprId big_f, ExprId s, double s0) {
    const double numeric = simpson([&](double u) { return at(f, t, u) * std::exp(-s0 * u); }, 0.0, 40.0, 40000);
    const double closed = at(big_f, s, s0);
    EXPECT_NEAR(numeric, closed, 1e-6 * (1 + std::fabs(closed))) << text(f) << " ↦ " << text(big_f);
  }

  // ∫ f(x)·e^{−2πixξ0} dx over [−30, 30] by Simpson's rule with 60000
  // panels against F(ξ0), for each ξ0 of `xi0s`. f is sampled once at the
  // rule's nodes, by eval_f64_at (x bound, π valued as π, no hash map for
  // an expression this small): the real and imaginary parts at every ξ0
  // weight the same samples.
  void expect_fourier_pair(ExprId f, ExprId x, ExprId big_f, ExprId xi, std::initializer_list<double> xi0s) {
    constexpr int n = 60000;
    constexpr double a = -30.0, b = 30.0, h = (b - a) / n;
    std::vector<double> weighted(n + 1);
    for (int k = 0; k <= n; ++k)
      weighted[k] = eval_f64_at(f, x, a + k * h, pool).value_or(NAN) * (k == 0 || k == n ? 1 : k % 2 == 1 ? 4 : 2);
    for (double xi0 : xi0s) {
      const double w = 2 * M_PI * xi0;
      double re = 0, im = 0;
      for (int k = 0; k <= n; ++k) {
        re += weighted[k] * std::cos(w * (a + k * h));
        im -= weighted[k] * std::sin(w * (a + k * h));
      }
      re *= h / 3;
      im *= h / 3;
      const Complex64 closed = at_complex(big_f, xi, xi0);
      EXPECT_NEAR(re, closed.re, 1e-6) << text(f) << " ↦ " << text(big_f) << " at ξ = " << xi0;
      EXPECT_NEAR(im, closed.im, 1e-6) << text(f) << " ↦ " << text(big_f) << " at ξ = " << xi0;
    }
  }

  // ∑_{n<400} a[n]·z0^{−n} against X(z0).
  void expect_z_pair(ExprId a, ExprId n, ExprId big_x, ExprId z, double z0) {
    double sum = 0;
    for (int k = 0; k < 400; ++k) sum += at(a, n, k) * std::pow(z0, -k);
    const double closed = at(big_x, z, z0);
    EXPECT_NEAR(sum, closed, 1e-9 * (1 + std::fabs(closed))) << text(a) << " ↦ " << text(big_x);
  }
};

}  // namespace veltrane::test
