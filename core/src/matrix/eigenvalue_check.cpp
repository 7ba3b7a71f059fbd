// The numeric check of a claimed spectrum at fixed complex probe points.
#include "matrix/eigenvalue_check.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>
#include <string>

#include "eval/backends.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"

namespace veltrane {
namespace {

using Cx = std::complex<double>;

// All three points lie off the real axis, so for a real eigenvalue z − λ is never zero: its
// modulus is at least 0.29, the smallest imaginary part here.
constexpr Cx kProbePoints[] = {{0.53, 0.29}, {-1.17, 0.71}, {2.31, -0.43}};
// One row per pass. The values are real and positive, and the second row gives each symbol a
// different value from the first.
constexpr double kSampleTables[2][5] = {{1.7, 0.6, 2.3, 1.1, 0.4}, {0.37, 1.9, 0.83, 2.7, 1.3}};
constexpr double kPi = 3.141592653589793;
constexpr double kRelativeTolerance = 1e-7;
// An absolute bound on the pivot's modulus, not scaled by the size of the entries.
constexpr double kPivotThreshold = 1e-13;

double spectrum_modulus(Cx z) { return std::hypot(z.real(), z.imag()); }

// Every expression's value under the bindings; none at the first that fails
// or is not finite.
std::optional<std::vector<Cx>> eval_complex_all(const std::vector<ExprId>& exprs, const ExprPool& pool,
                                                const ComplexBindings& bindings) {
  std::vector<Cx> out;
  out.reserve(exprs.size());
  for (ExprId e : exprs) {
    Result<Complex64, EvalError> v = interpret_complex(e, pool, bindings);
    // One bad value voids the whole list, so a returned vector always lines up index by index with
    // `exprs`; the elimination relies on this to read the entries row by row.
    if (!v.ok() || !std::isfinite(v.value().re) || !std::isfinite(v.value().im)) return std::nullopt;
    out.emplace_back(v.value().re, v.value().im);
  }
  return out;
}

// det(zI − A) by elimination with partial pivoting on the modulus; none when
// a pivot is below the threshold.
std::optional<Cx> spectrum_probe_det(const std::vector<Cx>& a, std::size_t n, Cx z) {
  // Works on a copy, because the same evaluated entries serve all the probe points.
  std::vector<Cx> w(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) w[i * n + j] = i == j ? z - a[i * n + j] : -a[i * n + j];
  }
  // Collects the pivots and the sign of the row swaps. For A = [[0, 1], [1, 0]] and z = 0.53 +
  // 0.29i, |z| ≈ 0.60 < 1 swaps the rows (det = −1), the pivot −1 makes det 1, and the last pivot
  // is z² − 1, which equals (z − 1)(z + 1). Order 0 leaves 1, the empty product.
  Cx det(1.0, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t p = k;
    double best = spectrum_modulus(w[k * n + k]);
    for (std::size_t r = k + 1; r < n; ++r) {
      const double m = spectrum_modulus(w[r * n + k]);
      if (m > best) {
        best = m;
        p = r;
      }
    }
    if (best < kPivotThreshold) return std::nullopt;
    if (p != k) {
      for (std::size_t j = 0; j < n; ++j) std::swap(w[p * n + j], w[k * n + j]);
      det = -det;
    }
    const Cx pivot = w[k * n + k];
    det *= pivot;
    for (std::size_t r = k + 1; r < n; ++r) {
      // Must be taken before the inner loop, whose first step j = k overwrites this entry.
      const Cx f = w[r * n + k] / pivot;
      for (std::size_t j = k; j < n; ++j) w[r * n + j] -= f * w[k * n + j];
    }
  }
  return det;
}

SpectrumReport spectrum_report(const std::vector<ExprId>& eigenvalues, const ExprPool& pool, Cx z, Cx product, Cx det) {
  SpectrumReport r;
  for (ExprId e : eigenvalues) r.eigenvalue_texts.push_back(display_plain(pool, e));
  r.z = {z.real(), z.imag()};
  r.product = {product.real(), product.imag()};
  r.determinant = {det.real(), det.imag()};
  return r;
}

}  // namespace

void collect_constant_symbols(const ExprPool& pool, ExprId e, std::vector<ExprId>& out) {
  const ExprNode& n = pool.get(e);
  if (const auto* s = std::get_if<node::Symbol>(&n)) {
    // A symbol named "I" of another domain is not a constant here, whereas "pi" counts in any
    // domain.
    const bool constant = s->name == "pi" || (s->name == "I" && s->domain == Domain::Complex);
    if (constant && std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    collect_constant_symbols(pool, p->base, out);
    collect_constant_symbols(pool, p->exp, out);
  } else if (const auto* a = std::get_if<node::Add>(&n)) {
    for (ExprId x : a->args) collect_constant_symbols(pool, x, out);
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    for (ExprId x : m->args) collect_constant_symbols(pool, x, out);
  } else if (const auto* f = std::get_if<node::Func>(&n)) {
    for (ExprId x : f->args) collect_constant_symbols(pool, x, out);
  }
}

Result<SpectrumCheck, SpectrumReport> check_spectrum_numerically(const Matrix& a,
                                                                 const std::vector<ExprId>& eigenvalues,
                                                                 const ExprPool& pool) {
  const std::size_t n = a.rows;
  // With a different number of factors the product would have another degree in z than the
  // determinant, and a comparison would mean nothing.
  if (a.cols != n || eigenvalues.size() != n) return SpectrumCheck{};
  std::vector<ExprId> free;
  for (ExprId e : a.entries) collect_free_symbols(pool, e, free);
  for (ExprId e : eigenvalues) collect_free_symbols(pool, e, free);
  std::vector<std::pair<std::string, ExprId>> named;
  for (ExprId s : free) named.emplace_back(display_plain(pool, s), s);
  // Sorting by text ties each sample value to a symbol's name rather than to where it first
  // appears in the entries; equal texts keep their order of collection.
  std::stable_sort(named.begin(), named.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<ExprId> constants;
  for (ExprId e : a.entries) collect_constant_symbols(pool, e, constants);
  for (ExprId e : eigenvalues) collect_constant_symbols(pool, e, constants);

  std::size_t passed = 0;
  for (const auto& table : kSampleTables) {
    ComplexBindings bindings;
    for (ExprId c : constants) {
      if (std::get<node::Symbol>(pool.get(c)).name == "pi") bindings[c] = Complex64{kPi, 0.0};
    }
    // Matrix and eigenvalues share these bindings, so a symbol has the same value on both sides.
    // Values repeat after five symbols: the sixth (k = 5) gets 1.7 in the first pass, like the
    // first.
    for (std::size_t k = 0; k < named.size(); ++k) bindings[named[k].second] = Complex64{table[k % 5], 0.0};
    std::optional<std::vector<Cx>> entries = eval_complex_all(a.entries, pool, bindings);
    if (!entries) continue;
    std::optional<std::vector<Cx>> lambdas = eval_complex_all(eigenvalues, pool, bindings);
    if (!lambdas) continue;
    for (Cx z : kProbePoints) {
      std::optional<Cx> det = spectrum_probe_det(*entries, n, z);
      // A NaN or infinite determinant must be dropped here, since the tolerance test below would
      // be false for it and count it as passed.
      if (!det || !std::isfinite(det->real()) || !std::isfinite(det->imag())) continue;
      Cx product(1.0, 0.0);
      for (Cx l : *lambdas) product *= z - l;
      const double d = spectrum_modulus(*det);
      const double p = spectrum_modulus(product);
      const double x = spectrum_modulus(*det - product);
      // The floor of 1.0 makes the tolerance absolute for small values: moduli near 200 allow a
      // difference of 2e-5, moduli near 0.01 still allow 1e-7.
      if (x > std::max({d, p, 1.0}) * kRelativeTolerance) {
        // A single mismatch decides the result, whatever passed before it.
        return err(spectrum_report(eigenvalues, pool, z, product, *det));
      }
      ++passed;
    }
  }
  // Success alone does not mean the spectrum was compared; callers have to read `kind` to tell the
  // two cases apart.
  if (passed == 0) return SpectrumCheck{};
  return SpectrumCheck{SpectrumCheck::Kind::Confirmed, passed};
}

}  // namespace veltrane
