// Eigenvectors as nullspaces of M − λI, and diagonalisation.
//
// For each eigenvalue of the checked spectrum the nullspace of M − λI is
// its eigenspace. Diagonalisation assembles the vectors into P and the
// eigenvalues into D, and accepts the pair only after checking M·P = P·D
// entry by entry in a normal form that settles identities the simplifier
// alone may leave open (i² = −1, expansion until the result settles).
#include "matrix/eigen.hpp"
#include "matrix/nullspace.hpp"
#include "matrix/rational_grid.hpp"
#include "poly/cancel.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {

Matrix minus_lambda_identity(const Matrix& m, ExprId lambda, ExprPool& pool) {
  Matrix out = m;
  const ExprId neg = pool.mul({pool.integer(-1), lambda});
  for (std::size_t i = 0; i < m.rows && i < m.cols; ++i) out.entries[i * m.cols + i] = pool.add({m.at(i, i), neg});
  return out;
}

Result<std::vector<EigenGroup>, EigenError> eigenvects(const Matrix& m, ExprPool& pool) {
  Result<Spectrum, EigenError> s = eigenvals(m, pool);
  if (!s.ok()) return err(s.error());
  std::vector<EigenGroup> groups;
  for (const auto& [value, mult] : s.value()) {
    Result<std::vector<Matrix>, NullspaceFailure> basis =
        eigen_nullspace_core(minus_lambda_identity(m, value, pool), pool, false);
    if (!basis.ok()) {
      if (basis.error().budget) return err(EigenError::budget_stop(*basis.error().budget));
      if (auto stop = budget_stop_reached()) return err(EigenError::budget_stop(*stop));
      EigenError e = EigenError::of(EigenError::Kind::EigenvectorsFailed);
      if (basis.error().undecided) e.zero_test = zero_test_report(pool, *basis.error().undecided, false);
      return err(std::move(e));
    }
    groups.push_back({value, mult, std::move(basis).value()});
  }
  return groups;
}

ExprId matrix_pow_expand(ExprId e, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId base = p->base, exp = p->exp;
    // sqrt(a)^(2k) = a^k for every a on the principal branch.
    if (const auto* k = std::get_if<node::Integer>(&pool.get(exp));
        k != nullptr && k->value >= 2 && k->value % 2 == 0) {
      if (const auto* f = std::get_if<node::Func>(&pool.get(base));
          f != nullptr && f->name == "sqrt" && f->args.size() == 1) {
        const BigInt half = k->value / 2;
        const ExprId radicand = matrix_pow_expand(f->args[0], pool);
        if (half == 1) return radicand;
        return pool.pow(radicand, pool.from_number(ExactNumber(half)));
      }
    }
    const ExprId nb = matrix_pow_expand(base, pool);
    const ExprId ne = matrix_pow_expand(exp, pool);
    return pool.pow(nb, ne);
  }
  const bool is_add = std::holds_alternative<node::Add>(n);
  if (is_add || std::holds_alternative<node::Mul>(n)) {
    std::vector<ExprId> args = is_add ? std::get<node::Add>(n).args : std::get<node::Mul>(n).args;
    for (ExprId& a : args) a = matrix_pow_expand(a, pool);
    return is_add ? pool.add(std::move(args)) : pool.mul(std::move(args));
  }
  return e;
}

ExprId eigen_compare_form(ExprId e, ExprPool& pool) {
  ExprId x = matrix_pow_expand(e, pool);
  ExprId y = x;
  for (int round = 0; round < 12; ++round) {
    // Expansion makes new squares of square roots; they are reduced every
    // round, since the simplifier leaves sqrt(a)^2 as it stands.
    y = matrix_pow_expand(matrix_simplified(matrix_simplified_expanded(x, pool), pool), pool);
    if (y == x) return x;
    x = y;
  }
  return y;
}

namespace {

// Whether the two sides of one entry of M·P = P·D agree: the same compare
// form, or a difference that cancels to 0 as a rational function of its
// generators (eigenvectors over ℚ(x) are quotients the simplifier leaves
// uncombined, so their compare forms differ although the sides are equal),
// and otherwise the zero test's answer on the difference.
ZeroAnswer sides_differ_by(ExprId lhs, ExprId rhs, ExprId& difference, ExprPool& pool) {
  if (eigen_compare_form(lhs, pool) == eigen_compare_form(rhs, pool)) return ZeroAnswer::Zero;
  difference = pool.add({lhs, pool.mul({pool.integer(-1), rhs})});
  Result<ExprId, ConversionError> c = cancel(difference, {}, pool);
  if (c.ok()) {
    const auto* i = std::get_if<node::Integer>(&pool.get(c.value()));
    if (i != nullptr && i->value == 0) return ZeroAnswer::Zero;
  }
  return is_zero_simplified(pool, difference);
}

}  // namespace

Result<Similarity, EigenError> diagonalize(const Matrix& m, ExprPool& pool) {
  Result<std::vector<EigenGroup>, EigenError> g = eigenvects(m, pool);
  if (!g.ok()) return err(g.error());
  const EigenError not_diagonalizable = EigenError::of(EigenError::Kind::NotDiagonalizable);
  std::vector<Matrix> columns;
  std::vector<ExprId> diag;
  for (const EigenGroup& group : g.value()) {
    if (group.vectors.size() != group.multiplicity) return err(not_diagonalizable);
    for (const Matrix& v : group.vectors) {
      columns.push_back(v);
      diag.push_back(group.eigenvalue);
    }
  }
  const std::size_t n = m.rows;
  if (columns.size() != n) return err(not_diagonalizable);
  std::optional<Matrix> p = Matrix::from_columns(columns);
  if (!p) return err(EigenError::of(EigenError::Kind::EigenvectorsFailed));
  Matrix d{std::vector<ExprId>(n * n, pool.integer(0)), n, n};
  for (std::size_t j = 0; j < n; ++j) d.entries[j * n + j] = diag[j];
  if (p->rows != n || p->cols != n || m.cols != n) return err(not_diagonalizable);
  // M·P = P·D, column by column.
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      if (auto stop = matrix_work_stop()) return err(EigenError::budget_stop(*stop));
      std::vector<ExprId> products;
      for (std::size_t k = 0; k < n; ++k) products.push_back(pool.mul({m.at(i, k), p->at(k, j)}));
      const ExprId lhs = matrix_simplified(pool.add(std::move(products)), pool);
      const ExprId rhs = matrix_simplified(pool.mul({diag[j], p->at(i, j)}), pool);
      if (lhs == rhs) continue;
      std::optional<BigRat> lq = expr_rational_value(pool, lhs), rq = expr_rational_value(pool, rhs);
      if (lq && rq) {
        if (*lq != *rq) return err(not_diagonalizable);
        continue;
      }
      ExprId difference = lhs;
      const ZeroAnswer z = sides_differ_by(lhs, rhs, difference, pool);
      if (z == ZeroAnswer::Zero) continue;
      if (z == ZeroAnswer::NonZero) return err(not_diagonalizable);
      // Undecided: the pair may well be right, and the matrix diagonalisable;
      // refuse naming the entry rather than claim it is not.
      if (auto stop = budget_stop_reached()) return err(EigenError::budget_stop(*stop));
      EigenError e = EigenError::of(EigenError::Kind::EigenvectorsFailed);
      e.zero_test = zero_test_report(pool, difference, false);
      return err(std::move(e));
    }
  }
  return Similarity{std::move(*p), std::move(d)};
}

}  // namespace veltrane
