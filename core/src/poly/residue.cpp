// Residues at points of ℚ(i): cancel, find the pole order by successive
// derivatives, divide the denominator by (x - a)^m, and read the residue off
// the Taylor series of the numerator times the inverse series of the
// cofactor at a.
#include "poly/residue.hpp"

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using ResE = ResidueError;

constexpr ErrorTable<ResE, ResE::kKinds> kResidueTable{{
    error_row<ResE>("residue: not a rational function of the variable", "E-RESIDUE-001",
                    "input must be a rational function of the variable over ℚ"),
    error_row<ResE>("residue: zero denominator", "E-RESIDUE-002", "denominator must be non-zero"),
    error_row<ResE, &ResE::order>("residue: pole order {} too high", "E-RESIDUE-003",
                                  "pole order exceeds supported bound; essential singularities are out of scope"),
    error_row<ResE>("residue: division by zero during extraction", "E-RESIDUE-004",
                    "division by zero during Laurent coefficient extraction"),
}};

ResidueError residue_error(ResE::Kind k, std::uint64_t order = 0) { return ResidueError{k, order}; }

}  // namespace

VELTRANE_ERROR_FROM_TABLE(ResidueError, kResidueTable)

std::uint32_t pole_order_at(const QPoly& d, const GaussRational& a) {
  std::uint32_t count = 0;
  // At 0 the multiplicity is the number of vanishing low coefficients: no
  // derivatives (a pole of order m of a degree-n denominator would take m
  // derivatives of n terms each).
  if (a.is_zero()) {
    while (count < d.size() && sgn(d[count]) == 0) ++count;
    return count;
  }
  QPoly p = d;
  while (true) {
    if (!qpoly_eval_gauss(p, a).is_zero()) return count;
    p = qpoly_derivative(p);
    qpoly_trim(p);
    ++count;
    if (p.empty()) return count;
  }
}

std::optional<GaussRational> laurent_residue_coefficient(const GaussPoly& n, const GaussPoly& d, const GaussRational& a,
                                                         std::uint32_t m) {
  const GaussPoly l = gauss_poly_pow(gauss_linear_factor(a), m);
  auto [h, r] = gauss_poly_divrem(d, l);
  for (const GaussRational& c : r) {
    if (!c.is_zero()) return std::nullopt;
  }
  const std::vector<GaussRational> nt = gauss_taylor_coefficients(n, a, m - 1);
  const std::vector<GaussRational> ht = gauss_taylor_coefficients(h, a, m - 1);
  auto b = gauss_series_inverse(ht);
  if (!b) return std::nullopt;
  const std::vector<GaussRational> c = gauss_series_mul(nt, *b);
  if (c.size() < m) return std::nullopt;
  return c[m - 1];
}

ExprId gauss_rational_to_expr(const GaussRational& z, ExprPool& pool) {
  std::vector<ExprId> terms;
  if (sgn(z.re) != 0) terms.push_back(rational_to_expr(pool, z.re));
  if (sgn(z.im) != 0) {
    const ExprId i = pool.imaginary_unit();
    if (z.im == 1) {
      terms.push_back(i);
    } else if (z.im == -1) {
      terms.push_back(pool.mul({pool.integer(-1), i}));
    } else {
      terms.push_back(pool.mul({rational_to_expr(pool, z.im), i}));
    }
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

Result<ExprId, ResidueError> residue(ExprId expr, ExprId var, GaussRational point, ExprPool& pool) {
  auto converted = expr_to_ratfn(expr, var, pool);
  if (!converted) return err(residue_error(ResE::Kind::NotRational));
  QPoly num = std::move(converted->first);
  QPoly den = std::move(converted->second);
  qpoly_trim(num);
  qpoly_trim(den);
  if (den.empty()) return err(residue_error(ResE::Kind::ZeroDenominator));
  const QPoly g = qpoly_gcd(num, den);
  num = qpoly_quo(num, g);
  den = qpoly_quo(den, g);
  qpoly_trim(num);
  qpoly_trim(den);
  if (!qpoly_eval_gauss(den, point).is_zero()) return pool.integer(0);
  const std::uint32_t m = pole_order_at(den, point);
  if (m > kResidueMaxPoleOrder) return err(residue_error(ResE::Kind::PoleOrderTooHigh, m));
  auto value = laurent_residue_coefficient(gauss_poly_from_qpoly(num), gauss_poly_from_qpoly(den), point, m);
  if (!value) return err(residue_error(ResE::Kind::ExtractionDivisionByZero));
  return gauss_rational_to_expr(*value, pool);
}

}  // namespace veltrane
