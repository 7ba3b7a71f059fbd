// CAD lifting over one variable: the isolating intervals of the distinct
// real roots of a polynomial set (root isolation of its squarefree lcm), and
// the exact rational helpers that place sample points between and beyond
// them: the strict root bound, midpoints and evaluation.
#include <utility>

#include "real/cad.hpp"

namespace veltrane {

Result<std::vector<RootInterval>, CadError> cad_lift_unipolys(const std::vector<UniPoly>& polys, ExprId var) {
  Result<UniPoly, BudgetExceeded> squarefree = squarefree_lcm(polys, var);
  if (!squarefree.ok()) {
    CadError e;
    e.kind = CadError::Kind::RealRoot;
    e.real_root = RealRootError{RealRootError::Kind::Budget, {}, squarefree.error()};
    return err(std::move(e));
  }
  const UniPoly& l = squarefree.value();
  if (l.degree() < 1) return std::vector<RootInterval>{};
  Result<std::vector<RootInterval>, RealRootError> roots = isolate_real_roots_of_squarefree(l.poly);
  if (!roots.ok()) {
    CadError e;
    e.kind = CadError::Kind::RealRoot;
    e.real_root = std::move(roots.error());
    return err(std::move(e));
  }
  return std::move(roots).value();
}

Result<std::vector<RootInterval>, CadError> cad_lift(std::span<const ExprId> polys, ExprId main_var,
                                                     const ExprPool& pool) {
  std::vector<UniPoly> converted;
  converted.reserve(polys.size());
  for (ExprId p : polys) {
    Result<UniPoly, ConversionError> u = UniPoly::from_symbolic(p, main_var, pool);
    if (!u.ok()) {
      CadError e;
      e.kind = CadError::Kind::Conversion;
      e.conversion = std::move(u.error());
      return err(std::move(e));
    }
    if (!u.value().is_zero()) converted.push_back(std::move(u).value());
  }
  return cad_lift_unipolys(converted, main_var);
}

BigRat root_bound(const UniPoly& p) {
  const std::int64_t d = p.degree();
  if (d < 1) return BigRat(1);
  const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(p.poly);
  BigInt sum = 0;
  for (std::int64_t k = 0; k < d; ++k) sum += abs(c[static_cast<std::size_t>(k)]);
  BigRat b(sum, abs(c[static_cast<std::size_t>(d)]));
  b.canonicalize();
  return b + 2;
}

BigRat rational_midpoint(const BigRat& a, const BigRat& b) { return BigRat((a + b) / 2); }

BigRat int_poly_eval_at(const UniPoly& p, const BigRat& r) {
  const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(p.poly);
  BigRat acc = 0;
  for (auto it = c.rbegin(); it != c.rend(); ++it) acc = acc * r + BigRat(*it);
  return acc;
}

}  // namespace veltrane
