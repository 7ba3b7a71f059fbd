// The factorisation of one generator over ℤ through FLINT: the integer model
// of a univariate polynomial over ℚ, and the factor splits in one and in
// several variables whose factors the decomposition and the radical use.
#include <flint/fmpz_poly.h>

#include <algorithm>
#include <chrono>

#include "ideal/ideal.hpp"
#include "poly/multipoly.hpp"

namespace veltrane {

namespace {

// The longest factorisation started without a budget that could refuse it.
constexpr Duration kLongestFactorisation = std::chrono::minutes(10);

Duration factorisation_prediction(const GbPoly& p) { return flint_factor_duration(gbpoly_total_degree(p)); }

}  // namespace

std::optional<BudgetExceeded> factorisation_stop(const GbPoly& p) {
  return check_unpolled_step(factorisation_prediction(p));
}

std::optional<IdealFailure> factorisation_refusal(const GbPoly& p) {
  // A wall-clock limit refuses what would end past it; past ten minutes the
  // module's own refusal says so, budget or none; below that, without a
  // limit, the budget's ceiling on a step no poll reaches.
  if (budget_deadline()) {
    if (std::optional<BudgetExceeded> stop = factorisation_stop(p)) return IdealFailure(*stop);
  }
  if (factorisation_prediction(p) > kLongestFactorisation) {
    return IdealFailure(IdealError{IdealError::Kind::FactorisationTooLong, {}, gbpoly_total_degree(p)});
  }
  if (std::optional<BudgetExceeded> stop = factorisation_stop(p)) return IdealFailure(*stop);
  return std::nullopt;
}

std::optional<FlintPoly> integer_model(std::span<const BigRat> c) {
  std::size_t d = c.size();
  while (d > 0 && sgn(c[d - 1]) == 0) --d;
  if (d == 0) return std::nullopt;
  BigInt l = 1;
  for (std::size_t k = 0; k < d; ++k) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c[k].get_den_mpz_t());
  std::vector<BigInt> ints(d);
  BigInt g = 0;
  for (std::size_t k = 0; k < d; ++k) {
    ints[k] = c[k].get_num() * (l / c[k].get_den());
    mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), ints[k].get_mpz_t());
  }
  if (g != 0) {
    for (BigInt& v : ints) mpz_divexact(v.get_mpz_t(), v.get_mpz_t(), g.get_mpz_t());
  }
  FlintPoly out;
  for (std::size_t k = 0; k < d; ++k) {
    const Fmpz f = integer_to_fmpz(ints[k]);
    fmpz_poly_set_coeff_fmpz(out.get(), static_cast<slong>(k), f.get());
  }
  return out;
}

Result<IdealFactorList, std::string_view> univariate_factor_split(const GbPoly& p, std::size_t i, std::size_t n) {
  if (i >= n || p.n_vars != n || !gbpoly_is_univariate_in(p, i)) {
    return err(std::string_view("internal: expected a univariate polynomial in the requested variable"));
  }
  std::vector<BigRat> dense;
  for (std::size_t t = 0; t < p.size(); ++t) {
    const std::uint32_t d = p.exponents(t)[i];
    if (dense.size() <= d) dense.resize(std::size_t{d} + 1);
    dense[d] = p.coeff(t);
  }
  if (dense.size() <= 1) return IdealFactorList{};  // a constant
  std::optional<FlintPoly> model = integer_model(dense);
  if (!model) {
    return err(std::string_view("univariate factorization failed: could not build an integer model of the eliminant"));
  }
  std::optional<FlintFactorList> factors = fmpz_poly_factor_list(*model);
  if (!factors)
    return err(std::string_view("univariate factorization failed: FLINT could not factor a generator over ℤ"));
  IdealFactorList out;
  for (const auto& [f, e] : factors->factors) {
    const std::int64_t deg = f.degree();
    if (deg < 1) continue;
    const BigRat lead(fmpz_to_integer(fmpz_poly_coeff(f, deg)));
    std::vector<std::pair<ExpVector, BigRat>> terms;
    for (std::int64_t j = 0; j <= deg; ++j) {
      BigRat c(fmpz_to_integer(fmpz_poly_coeff(f, j)));
      if (sgn(c) == 0) continue;
      ExpVector v(n, 0);
      v[i] = static_cast<std::uint32_t>(j);
      c /= lead;
      terms.emplace_back(std::move(v), std::move(c));
    }
    out.emplace_back(GbPoly::from_terms(n, std::move(terms)), e);
  }
  return out;
}

std::optional<IdealFactorList> multivariate_factor_split(const GbPoly& p, MonomialOrder order) {
  const std::size_t n = p.n_vars;
  if (n == 0 || p.is_zero()) return std::nullopt;
  BigInt l = 1;
  for (const BigRat& c : p.coeffs) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  MultiPoly mp;
  mp.vars.assign(n, ExprId{0});  // only the count names the FLINT context
  for (std::size_t t = 0; t < p.size(); ++t) {
    const auto e = p.exponents(t);
    mp.terms.emplace(ExpVec(e.begin(), e.end()), p.coeff(t).get_num() * (l / p.coeff(t).get_den()));
  }
  auto factored = multipoly_factor_list(mp);
  if (!factored) return std::nullopt;
  // The constant is a unit of ℚ, whatever its value: the factors are made
  // monic, so it does not show in the answer.
  IdealFactorList out;
  for (const auto& [f, e] : factored->second) {
    std::vector<std::pair<ExpVector, BigRat>> terms;
    for (const auto& [v, c] : f.terms) {
      ExpVector w(n, 0);
      std::copy(v.begin(), v.end(), w.begin());
      terms.emplace_back(std::move(w), BigRat(c));
    }
    GbPoly g = GbPoly::from_terms(n, std::move(terms));
    if (g.size() == 1 && gbpoly_total_degree(g) == 0) continue;
    out.emplace_back(gbpoly_monic(g, order), static_cast<std::uint32_t>(e));
  }
  return out;
}

}  // namespace veltrane
