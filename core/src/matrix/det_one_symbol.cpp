// The determinant of a matrix of univariate integer polynomials by
// evaluation and interpolation.
//
// Each term of the Leibniz expansion takes one entry from every row and
// every column, so the degree of det A is at most the sum over the rows of
// their largest entry degree, and at most the same sum over the columns.
// With deg the smaller of the two, the determinant is the integer
// polynomial of degree at most deg through its values at deg + 1 points;
// each value is FLINT's exact integer determinant of the matrix evaluated
// there. The points are 0, 1, −1, 2, −2, …, which keep the evaluated
// entries small. A matrix of mostly constant entries has a small bound and
// needs few points (two for a single entry of degree 1).
#include <flint/fmpz_mat.h>
#include <flint/fmpz_poly.h>
#include <flint/fmpz_vec.h>

#include <algorithm>

#include "matrix/det_elimination.hpp"

namespace veltrane {
namespace {

// An n×n FLINT integer matrix, released on every exit.
class IntMatrix {
 public:
  explicit IntMatrix(std::size_t n) { fmpz_mat_init(m_, static_cast<slong>(n), static_cast<slong>(n)); }
  ~IntMatrix() { fmpz_mat_clear(m_); }
  IntMatrix(const IntMatrix&) = delete;
  IntMatrix& operator=(const IntMatrix&) = delete;
  fmpz_mat_struct* get() { return m_; }
  fmpz* at(std::size_t i, std::size_t j) { return fmpz_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j)); }

 private:
  fmpz_mat_t m_;
};

// The degree bound of det a; nothing when a row or a column is zero (then
// the determinant is 0).
std::optional<slong> det_degree_bound(const std::vector<FlintPoly>& a, std::size_t n) {
  std::vector<slong> column_max(n, -1);
  slong rows = 0;
  for (std::size_t i = 0; i < n; ++i) {
    slong row_max = -1;
    for (std::size_t j = 0; j < n; ++j) {
      const slong d = a[i * n + j].degree();
      row_max = std::max(row_max, d);
      column_max[j] = std::max(column_max[j], d);
    }
    if (row_max < 0) return std::nullopt;
    rows += row_max;
  }
  slong columns = 0;
  for (slong d : column_max) {
    if (d < 0) return std::nullopt;
    columns += d;
  }
  return std::min(rows, columns);
}

}  // namespace

Result<FlintPoly, BudgetExceeded> det_poly_one_symbol(const std::vector<FlintPoly>& a, std::size_t n) {
  FlintPoly det;
  const std::optional<slong> bound = det_degree_bound(a, n);
  if (!bound) return det;
  const std::size_t points = static_cast<std::size_t>(*bound) + 1;
  fmpz* xs = _fmpz_vec_init(static_cast<slong>(points));
  fmpz* ys = _fmpz_vec_init(static_cast<slong>(points));
  IntMatrix at_point(n);
  std::optional<BudgetExceeded> stop;
  for (std::size_t k = 0; k < points; ++k) {
    stop = matrix_work_stop();
    if (stop) break;
    // 0, 1, −1, 2, −2, …
    const slong x = static_cast<slong>((k + 1) / 2);
    fmpz_set_si(xs + k, k % 2 == 1 ? x : -x);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) fmpz_poly_evaluate_fmpz(at_point.at(i, j), a[i * n + j].get(), xs + k);
    }
    fmpz_mat_det(ys + k, at_point.get());
  }
  if (!stop) fmpz_poly_interpolate_fmpz_vec(det.get(), xs, ys, static_cast<slong>(points));
  _fmpz_vec_clear(xs, static_cast<slong>(points));
  _fmpz_vec_clear(ys, static_cast<slong>(points));
  if (stop) return err(*stop);
  return det;
}

}  // namespace veltrane
