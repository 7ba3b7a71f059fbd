// The closed-form spectrum of a square matrix.
//
// The characteristic polynomial is factored over ℤ; linear factors give
// rational roots, quadratics the two square-root forms, cubics the forms of
// cubic_roots.cpp, and a factor of degree 4 or more is refused. One whose
// coefficients are rational functions of the entries' symbols is factored
// over ℤ[λ, symbols] and each irreducible factor of degree 1 to 3 gets the
// formulas for symbolic coefficients, its roots known to be distinct. Any
// other characteristic polynomial with symbolic coefficients is handled for
// orders 2 and 3 by the closed formulas on the whole polynomial; there two
// roots that may coincide (their difference neither proven zero nor proven
// non-zero) are refused rather than returned as two simple eigenvalues of
// what may be one double eigenvalue. eigenvals then checks the spectrum
// numerically. Every refusal names its cause (NoClosedFormCause).
#include <algorithm>

#include "kernel/display.hpp"
#include "matrix/eigen.hpp"
#include "matrix/eigenvalue_check.hpp"
#include "poly/cancel.hpp"
#include "poly/factor_z.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {
namespace {

ExprId spectrum_simp(ExprId e, ExprPool& pool) { return matrix_simplified(e, pool); }

// The two roots of c2·λ² + c1·λ + c0, display-ordered.
std::pair<ExprId, ExprId> spectrum_quadratic_roots(const BigInt& c0, const BigInt& c1, const BigInt& c2,
                                                   ExprPool& pool) {
  const ExprId minus_one = pool.integer(-1);
  ExprId r1 = 0, r2 = 0;
  if (c1 == 0) {
    BigRat r(-c0, c2);
    r.canonicalize();
    const ExprId s = spectrum_simp(pool.func("sqrt", {rational_to_expr(pool, r)}), pool);
    r1 = s;
    r2 = spectrum_simp(pool.mul({minus_one, s}), pool);
  } else {
    const BigInt d = c1 * c1 - 4 * c0 * c2;
    const ExprId sq = spectrum_simp(pool.func("sqrt", {pool.from_number(ExactNumber(d))}), pool);
    const ExprId b = pool.from_number(ExactNumber(BigInt(-c1)));
    const ExprId h = pool.rational(BigInt(1), BigInt(2 * c2));
    r1 = spectrum_simp(pool.mul({h, spectrum_simp(pool.add({b, sq}), pool)}), pool);
    r2 = spectrum_simp(
        pool.mul({h, spectrum_simp(pool.add({b, spectrum_simp(pool.mul({minus_one, sq}), pool)}), pool)}), pool);
  }
  if (eigen_display_less(pool, r2, r1)) std::swap(r1, r2);
  return {r1, r2};
}

// The spectrum of the integer polynomial p (roots of its factors).
Result<Spectrum, EigenError> spectrum_of_int_poly(const UniPoly& p, ExprPool& pool) {
  Result<UniPolyFactorization, FactorError> f = fmpz_poly_factor_z(p);
  if (!f.ok()) {
    EigenError e{EigenError::Kind::Factorization};
    e.factor = f.error();
    return err(std::move(e));
  }
  Spectrum out;
  for (const auto& [factor, mult] : f.value().factors) {
    if (auto stop = matrix_work_stop()) return err(EigenError::budget_stop(*stop));
    const std::int64_t deg = factor.degree();
    const std::vector<BigInt> c = fmpz_poly_coefficients(factor.poly, 0, deg + 1);
    if (deg <= 0) continue;
    if (deg == 1) {
      out.emplace_back(pool.rational_neg(c[0], c[1]), mult);
    } else if (deg == 2) {
      const auto [r1, r2] = spectrum_quadratic_roots(c[0], c[1], c[2], pool);
      out.emplace_back(r1, mult);
      out.emplace_back(r2, mult);
    } else if (deg == 3) {
      for (ExprId r : cubic_roots_over_q(factor.poly, pool)) out.emplace_back(r, mult);
    } else {
      return err(EigenError::no_closed_form(static_cast<std::uint64_t>(deg), NoClosedFormCause::IrreducibleFactor));
    }
  }
  eigen_sort_display(pool, out);
  return out;
}

// The two roots ½(T ± √(T² − 4D)) of λ² − T·λ + D (T and D simplified).
// `distinct`: the roots are known to differ (an irreducible quadratic), so
// no zero test separates them; otherwise two roots that may coincide (their
// difference neither proven zero nor proven non-zero) are refused rather
// than returned as two simple eigenvalues of what may be one double one.
Result<Spectrum, EigenError> symbolic_quadratic_roots(ExprId t, ExprId det, bool distinct, ExprPool& pool) {
  const ExprId minus_one = pool.integer(-1);
  const ExprId delta = spectrum_simp(
      pool.add({pool.pow(t, pool.integer(2)), pool.mul({minus_one, pool.mul({pool.integer(4), det})})}), pool);
  const ExprId h = pool.rational(BigInt(1), BigInt(2));
  const ZeroAnswer dz = distinct ? ZeroAnswer::NonZero : is_zero_simplified(pool, delta);
  if (dz == ZeroAnswer::Zero) return Spectrum{{spectrum_simp(pool.mul({h, t}), pool), 2}};
  const ExprId s = spectrum_simp(pool.func("sqrt", {delta}), pool);
  ExprId l1 = spectrum_simp(pool.mul({h, spectrum_simp(pool.add({t, s}), pool)}), pool);
  ExprId l2 = spectrum_simp(
      pool.mul({h, spectrum_simp(pool.add({t, spectrum_simp(pool.mul({minus_one, s}), pool)}), pool)}), pool);
  if (l1 == l2) return Spectrum{{l1, 2}};
  if (dz == ZeroAnswer::Undecided) {
    const ExprId gap = spectrum_simp(pool.add({l1, pool.mul({minus_one, l2})}), pool);
    const ZeroAnswer gz = is_zero_simplified(pool, gap);
    if (gz == ZeroAnswer::Zero) return Spectrum{{l1, 2}};
    if (gz == ZeroAnswer::Undecided) {
      if (auto stop = budget_stop_reached()) return err(EigenError::budget_stop(*stop));
      EigenError e = EigenError::no_closed_form(2, NoClosedFormCause::RootsNotSeparated);
      e.zero_test = zero_test_report(pool, delta, false);
      return err(std::move(e));
    }
  }
  if (eigen_display_less(pool, l2, l1)) std::swap(l1, l2);
  return Spectrum{{l1, 1}, {l2, 1}};
}

// The 2×2 formulas for symbolic entries: trace and determinant.
Result<Spectrum, EigenError> spectrum_symbolic_two(const Matrix& m, ExprPool& pool) {
  const ExprId minus_one = pool.integer(-1);
  const ExprId a = m.at(0, 0), b = m.at(0, 1), c = m.at(1, 0), d = m.at(1, 1);
  const ExprId t = spectrum_simp(pool.add({a, d}), pool);
  const ExprId det = spectrum_simp(pool.add({pool.mul({a, d}), pool.mul({minus_one, pool.mul({b, c})})}), pool);
  return symbolic_quadratic_roots(t, det, false, pool);
}

// The coefficient of λ^k (λ the first variable) of p, over the other
// variables, as an expression.
ExprId lambda_coefficient(const MultiPoly& p, std::uint32_t k, ExprPool& pool) {
  MultiPoly c{p.vars, {}};
  for (const auto& [exps, coeff] : p.terms) {
    if ((exps.empty() ? 0 : exps[0]) != k) continue;
    ExpVec rest = exps;
    if (!rest.empty()) rest[0] = 0;
    while (!rest.empty() && rest.back() == 0) rest.pop_back();
    c.terms.emplace(std::move(rest), coeff);
  }
  return c.to_expr(pool);
}

// The spectrum from the factorisation of the characteristic polynomial over
// the rational functions of the entries' symbols, when it is one: a
// polynomial in λ whose coefficients are rational functions of symbols
// (treated as independent indeterminates; the imaginary unit is not one).
// Its numerator is factored over ℤ[λ, symbols]; each irreducible factor of
// degree 1 to 3 in λ gives its roots by the formulas for symbolic
// coefficients, pairwise distinct within a factor and between factors (an
// irreducible polynomial is separable, and two coprime ones share no root),
// each with the factor's exponent as multiplicity; degree 4 or more has no
// closed form. None when the polynomial is not of this kind.
std::optional<Result<Spectrum, EigenError>> spectrum_over_symbols(ExprId poly, ExprId lambda, ExprPool& pool) {
  auto rf = rational_function_over_generators(poly, {lambda}, pool);
  if (!rf) {
    if (rf.error().budget) return err(EigenError::budget_stop(*rf.error().budget));
    return std::nullopt;
  }
  const auto& [f, generators] = *rf;
  for (std::size_t i = 1; i < generators.size(); ++i) {
    if (!std::holds_alternative<node::Symbol>(pool.get(generators[i])) || is_imaginary_unit(pool, generators[i])) {
      return std::nullopt;
    }
  }
  if (f.denom.degree_in(0) != 0 || f.numer.degree_in(0) == 0) return std::nullopt;
  Result<MultiPolyFactorization, FactorError> factored = f.numer.factor_z();
  if (!factored) {
    EigenError e{EigenError::Kind::Factorization};
    e.factor = factored.error();
    return err(std::move(e));
  }
  Spectrum out;
  auto add_root = [&](ExprId r, std::size_t mult) {
    for (auto& [value, count] : out) {
      if (value == r) {
        count += mult;
        return;
      }
    }
    out.emplace_back(r, mult);
  };
  const ExprId minus_one = pool.integer(-1);
  for (const auto& [factor, exponent] : factored->factor_list) {
    if (auto stop = matrix_work_stop()) return err(EigenError::budget_stop(*stop));
    const std::uint32_t deg = factor.degree_in(0);
    if (deg == 0) continue;
    if (deg > 3) return err(EigenError::no_closed_form(deg, NoClosedFormCause::IrreducibleFactor));
    const auto mult = static_cast<std::size_t>(exponent);
    std::vector<ExprId> c;
    for (std::uint32_t k = 0; k <= deg; ++k) c.push_back(spectrum_simp(lambda_coefficient(factor, k, pool), pool));
    const ExprId inv_lead = pool.pow(c[deg], minus_one);
    if (deg == 1) {
      add_root(spectrum_simp(pool.mul({minus_one, c[0], inv_lead}), pool), mult);
      continue;
    }
    Result<Spectrum, EigenError> roots =
        deg == 2 ? symbolic_quadratic_roots(spectrum_simp(pool.mul({minus_one, c[1], inv_lead}), pool),
                                            spectrum_simp(pool.mul({c[0], inv_lead}), pool), true, pool)
                 : symbolic_cubic_roots(c, true, pool);
    if (!roots) return err(roots.error());
    for (const auto& [r, m] : *roots) add_root(r, m * mult);
  }
  eigen_sort_display(pool, out);
  return out;
}

}  // namespace

bool eigen_display_less(const ExprPool& pool, ExprId a, ExprId b) {
  return display_plain(pool, a) < display_plain(pool, b);
}

void eigen_sort_display(const ExprPool& pool, Spectrum& s) {
  std::vector<std::pair<std::string, std::size_t>> keyed;
  keyed.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) keyed.emplace_back(display_plain(pool, s[i].first), i);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  Spectrum out;
  out.reserve(s.size());
  for (const auto& k : keyed) out.push_back(s[k.second]);
  s = std::move(out);
}

Result<Spectrum, EigenError> spectrum(const Matrix& m, ExprPool& pool) {
  Result<CharPoly, EigenError> c = characteristic_polynomial(m, pool);
  if (!c.ok()) return err(c.error());
  CharPoly& cp = c.value();
  if (cp.exact) return spectrum_of_int_poly(UniPoly{std::move(*cp.exact), cp.lambda}, pool);
  Result<UniPoly, ConversionError> p = int_poly_from_expr(cp.poly, cp.lambda, pool);
  if (p.ok()) return spectrum_of_int_poly(p.value(), pool);
  if (p.error().budget) return err(EigenError::budget_stop(*p.error().budget));
  if (auto s = spectrum_over_symbols(cp.poly, cp.lambda, pool)) return std::move(*s);
  if (m.rows == 2) return spectrum_symbolic_two(m, pool);
  if (m.rows == 3) return symbolic_cubic_spectrum(m, pool);
  return err(EigenError::no_closed_form(m.rows, NoClosedFormCause::Unfactored));
}

Result<Spectrum, EigenError> eigenvals(const Matrix& m, ExprPool& pool) {
  Result<Spectrum, EigenError> s = spectrum(m, pool);
  if (!s.ok()) return s;
  std::vector<ExprId> expanded;
  for (const auto& [value, mult] : s.value()) expanded.insert(expanded.end(), mult, value);
  Result<SpectrumCheck, SpectrumReport> check = check_spectrum_numerically(m, expanded, pool);
  if (!check.ok()) {
    EigenError e = EigenError::no_closed_form(expanded.size(), NoClosedFormCause::SpectrumCheck);
    e.spectrum = check.error();
    return err(std::move(e));
  }
  return s;
}

LinearAlgebraError eigen_to_linear_algebra_error(EigenError e) {
  using EK = EigenError::Kind;
  using LK = LinearAlgebraError::Kind;
  LinearAlgebraError out{LK::NullspaceFailed};
  switch (e.kind) {
    case EK::NotSquare: out.kind = LK::SquareRequired; break;
    case EK::CharacteristicPolynomial:
      out.kind = LK::CharPoly;
      out.conversion = std::move(e.conversion);
      break;
    case EK::Factorization:
      out.kind = LK::FactorizationFailed;
      out.factor = std::move(e.factor);
      break;
    case EK::NoClosedForm:
      out.kind = LK::IrreducibleFactorTooLarge;
      out.degree = e.degree;
      out.cause = e.cause;
      out.zero_test = std::move(e.zero_test);
      out.spectrum = std::move(e.spectrum);
      break;
    case EK::NotDiagonalizable:
    case EK::EigenvectorsFailed:
    case EK::SingularEigenvectorMatrix: out.kind = LK::NullspaceFailed; break;
  }
  out.budget = e.budget;
  return out;
}

}  // namespace veltrane
