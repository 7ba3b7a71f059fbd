// The Smith normal form over ℚ[x], by recursion on the leading row and
// column.
#include "matrix/smith_poly.hpp"

#include <algorithm>
#include <utility>

#include "base/panic.hpp"
#include "matrix/matrix.hpp"

namespace veltrane {

Result<PolyMatrix, PolyShapeError> PolyMatrix::from_rows(PolyRows rows) {
  PolyMatrix out;
  if (rows.empty()) return out;
  out.cols = rows.front().size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].size() != out.cols) return err(PolyShapeError{i, out.cols, rows[i].size()});
  }
  out.rows = rows.size();
  out.entries.reserve(out.rows * out.cols);
  for (std::vector<RatUniPoly>& r : rows) {
    for (RatUniPoly& p : r) out.entries.push_back(std::move(p));
  }
  return out;
}

PolyRows poly_rows_identity(std::size_t n) {
  PolyRows out(n, std::vector<RatUniPoly>(n));
  for (std::size_t i = 0; i < n; ++i) out[i][i] = ratunipoly_one();
  return out;
}

PolyRows poly_rows_mul(const PolyRows& a, const PolyRows& b) {
  const std::size_t k = a.size();
  PolyRows out(k, std::vector<RatUniPoly>(k));
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t l = 0; l < k; ++l) {
      if (a[i][l].is_zero()) continue;
      for (std::size_t j = 0; j < k; ++j) out[i][j] = ratunipoly_add(out[i][j], ratunipoly_mul(a[i][l], b[l][j]));
    }
    for (RatUniPoly& e : out[i]) e = ratunipoly_trim(std::move(e));
  }
  return out;
}

namespace {

// a·x + b·y, trimmed.
RatUniPoly smith_lincomb(const RatUniPoly& a, const RatUniPoly& x, const RatUniPoly& b, const RatUniPoly& y) {
  return ratunipoly_trim(ratunipoly_add(ratunipoly_mul(a, x), ratunipoly_mul(b, y)));
}

}  // namespace

void poly_rows_combine_rows(PolyRows& rows, std::size_t i, std::size_t k, const RatUniPoly& a, const RatUniPoly& b,
                            const RatUniPoly& c, const RatUniPoly& d) {
  for (std::size_t j = 0; j < rows[i].size(); ++j) {
    RatUniPoly ei = smith_lincomb(a, rows[i][j], b, rows[k][j]);
    rows[k][j] = smith_lincomb(c, rows[i][j], d, rows[k][j]);
    rows[i][j] = std::move(ei);
  }
}

void poly_rows_combine_cols(PolyRows& rows, std::size_t i, std::size_t k, const RatUniPoly& a, const RatUniPoly& b,
                            const RatUniPoly& c, const RatUniPoly& d) {
  for (std::vector<RatUniPoly>& row : rows) {
    RatUniPoly ei = smith_lincomb(a, row[i], b, row[k]);
    row[k] = smith_lincomb(c, row[i], d, row[k]);
    row[i] = std::move(ei);
  }
}

namespace {

RatUniPoly smith_neg(const RatUniPoly& p) { return ratunipoly_scale(p, BigRat(-1)); }

// diag(1, x): x bordered by a leading 1.
PolyRows smith_bordered(const PolyRows& x) {
  PolyRows out = poly_rows_identity(x.size() + 1);
  for (std::size_t i = 0; i < x.size(); ++i) {
    for (std::size_t j = 0; j < x.size(); ++j) out[i + 1][j + 1] = x[i][j];
  }
  return out;
}

bool smith_leading_cleared(const PolyRows& a) {
  for (std::size_t j = 1; j < a[0].size(); ++j) {
    if (!a[0][j].is_zero()) return false;
  }
  for (std::size_t i = 1; i < a.size(); ++i) {
    if (!a[i][0].is_zero()) return false;
  }
  return true;
}

// Row 0 (and column 0) takes the gcd of its column (row) entries: an exact
// division clears an entry, otherwise the extended-gcd combination of
// determinant −1 puts the gcd at the pivot and clears the entry.
template <bool Columns>
void smith_clear_leading(PolyRows& a, PolyRows& transform) {
  const std::size_t count = Columns ? a[0].size() : a.size();
  const RatUniPoly one = ratunipoly_one();
  const RatUniPoly zero;
  auto entry = [&](std::size_t k) -> const RatUniPoly& { return Columns ? a[0][k] : a[k][0]; };
  auto combine = [&](PolyRows& rows, std::size_t k, const RatUniPoly& p, const RatUniPoly& q, const RatUniPoly& r,
                     const RatUniPoly& s) {
    if (Columns) {
      poly_rows_combine_cols(rows, 0, k, p, q, r, s);
    } else {
      poly_rows_combine_rows(rows, 0, k, p, q, r, s);
    }
  };
  RatUniPoly p = a[0][0];
  for (std::size_t k = 1; k < count; ++k) {
    if (entry(k).is_zero()) continue;
    auto [q, r] = ratunipoly_divrem(entry(k), p);
    if (r.is_zero()) {
      const RatUniPoly minus_q = smith_neg(q);
      combine(a, k, one, zero, minus_q, one);
      combine(transform, k, one, zero, minus_q, one);
      continue;
    }
    auto [g, s, t] = ratunipoly_xgcd(p, entry(k));
    const RatUniPoly ak = RatUniPoly::exquo(entry(k), g);
    const RatUniPoly minus_p = smith_neg(RatUniPoly::exquo(p, g));
    combine(a, k, s, t, ak, minus_p);
    combine(transform, k, s, t, ak, minus_p);
    p = std::move(g);
  }
}

// One left-to-right pass over neighbouring diagonal entries: a pair (a, b)
// with a not dividing b becomes (gcd, lcm), with the matching operations on
// U (rows) and V (columns).
Result<bool, BudgetExceeded> smith_divisibility_pass(std::vector<RatUniPoly>& d, PolyRows& u, PolyRows& v) {
  const RatUniPoly one = ratunipoly_one();
  const RatUniPoly zero;
  const RatUniPoly minus_one = ratunipoly_constant(BigRat(-1));
  for (std::size_t i = 0; i + 1 < d.size(); ++i) {
    if (auto stop = matrix_work_stop()) return err(*stop);
    const RatUniPoly a = d[i];
    const RatUniPoly b = d[i + 1];
    if (b.is_zero() || ratunipoly_divrem(b, a).second.is_zero()) continue;
    auto [g, s, t] = ratunipoly_xgcd(a, b);
    const RatUniPoly a1 = RatUniPoly::exquo(a, g);
    const RatUniPoly b1 = RatUniPoly::exquo(b, g);
    poly_rows_combine_rows(u, i, i + 1, one, zero, s, one);
    poly_rows_combine_rows(u, i, i + 1, one, smith_neg(a1), zero, one);
    poly_rows_combine_rows(u, i, i + 1, zero, one, minus_one, zero);
    poly_rows_combine_cols(v, i, i + 1, one, t, zero, one);
    poly_rows_combine_cols(v, i, i + 1, one, zero, smith_neg(b1), one);
    d[i] = std::move(g);
    d[i + 1] = ratunipoly_mul(b, a1);
  }
  return true;
}

}  // namespace

Result<SmithRows, BudgetExceeded> smith_normal_form_poly(PolyRows a, std::size_t n, std::size_t m) {
  PolyRows u = poly_rows_identity(n);
  PolyRows v = poly_rows_identity(m);
  // Pivot placement: the first non-zero entry of column 0, else of row 0.
  std::size_t i0 = 0;
  while (i0 < n && a[i0][0].is_zero()) ++i0;
  if (i0 < n) {
    if (i0 > 0) {
      std::swap(a[0], a[i0]);
      std::swap(u[0], u[i0]);
    }
  } else {
    std::size_t j0 = 0;
    while (j0 < m && a[0][j0].is_zero()) ++j0;
    if (j0 < m && j0 > 0) {
      for (std::vector<RatUniPoly>& row : a) std::swap(row[0], row[j0]);
      for (std::vector<RatUniPoly>& row : v) std::swap(row[0], row[j0]);
    }
  }
  while (!smith_leading_cleared(a)) {
    if (auto stop = matrix_work_stop()) return err(*stop);
    smith_clear_leading<false>(a, u);
    smith_clear_leading<true>(a, v);
  }
  if (!a[0][0].is_zero() && a[0][0].lc() != 1) {
    const BigRat c = BigRat(1) / a[0][0].lc();
    a[0][0] = ratunipoly_scale(a[0][0], c);
    for (RatUniPoly& e : u[0]) e = ratunipoly_scale(e, c);
  }
  std::vector<RatUniPoly> sub_diagonal;
  if (n > 1 && m > 1) {
    PolyRows sub(n - 1);
    for (std::size_t i = 1; i < n; ++i) sub[i - 1].assign(a[i].begin() + 1, a[i].end());
    Result<SmithRows, BudgetExceeded> inner = smith_normal_form_poly(std::move(sub), n - 1, m - 1);
    if (!inner.ok()) return inner;
    u = poly_rows_mul(smith_bordered(inner.value().u), u);
    v = poly_rows_mul(v, smith_bordered(inner.value().v));
    sub_diagonal = std::move(inner.value().diagonal);
  }
  SmithRows out;
  if (a[0][0].is_zero()) {
    if (n >= 2) std::rotate(u.begin(), u.begin() + 1, u.end());
    if (m >= 2) {
      for (std::vector<RatUniPoly>& row : v) std::rotate(row.begin(), row.begin() + 1, row.end());
    }
    out.diagonal = std::move(sub_diagonal);
    out.diagonal.emplace_back();
  } else {
    out.diagonal.push_back(std::move(a[0][0]));
    for (RatUniPoly& p : sub_diagonal) out.diagonal.push_back(std::move(p));
    Result<bool, BudgetExceeded> pass = smith_divisibility_pass(out.diagonal, u, v);
    if (!pass.ok()) return err(pass.error());
  }
  out.u = std::move(u);
  out.v = std::move(v);
  return out;
}

namespace {

PolyMatrix smith_matrix(PolyRows rows) {
  Result<PolyMatrix, PolyShapeError> m = PolyMatrix::from_rows(std::move(rows));
  if (!m.ok()) panic("Smith form: ragged rows");
  return std::move(m).value();
}

PolyMatrix smith_identity(std::size_t n) {
  if (n == 0) return PolyMatrix{};
  return smith_matrix(poly_rows_identity(n));
}

}  // namespace

Result<SmithForm, BudgetExceeded> smith_invariant_factors(const PolyMatrix& a) {
  const std::size_t n = a.rows, m = a.cols;
  if (n == 0 || m == 0) return SmithForm{PolyMatrix{{}, n, m}, smith_identity(n), smith_identity(m)};
  PolyRows rows(n);
  for (std::size_t i = 0; i < n; ++i) rows[i].assign(a.entries.begin() + i * m, a.entries.begin() + (i + 1) * m);
  Result<SmithRows, BudgetExceeded> core = smith_normal_form_poly(std::move(rows), n, m);
  if (!core.ok()) return err(core.error());
  PolyRows s(n, std::vector<RatUniPoly>(m));
  const std::vector<RatUniPoly>& d = core.value().diagonal;
  for (std::size_t k = 0; k < std::min({n, m, d.size()}); ++k) s[k][k] = d[k];
  return SmithForm{smith_matrix(std::move(s)), smith_matrix(std::move(core.value().u)),
                   smith_matrix(std::move(core.value().v))};
}

}  // namespace veltrane
