// Triangular decomposition: the reduced lex basis, its triangular set, the
// split on the factors of the squarefree polynomial in the last variable,
// and the check that each chain's ideal contains the whole basis.
#include "solver/triangularize.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "poly/factor_z.hpp"
#include "poly/groebner/gbpoly_expr.hpp"
#include "poly/squarefree_part.hpp"

namespace veltrane {

namespace {

struct TriangularizeRecordCell {
  std::optional<TriangularizeError> value;
};

TriangularizeRecordCell& triangularize_record() {
  thread_local TriangularizeRecordCell cell;
  return cell;
}

SolverError triangularize_budget_stop(const BudgetExceeded& stop) {
  SolverError e;
  e.conversion = ConversionError::budget_stop(stop);
  return e;
}

// The lowest position with a non-zero exponent in some term; nothing for a
// constant.
std::optional<std::size_t> triangular_leading_variable(const GbPoly& p) {
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < p.size(); ++k) {
    std::span<const std::uint32_t> e = p.exponents(k);
    const std::size_t limit = best ? *best : p.n_vars;
    for (std::size_t v = 0; v < limit; ++v) {
      if (e[v] != 0) {
        best = v;
        break;
      }
    }
    if (best == std::size_t{0}) break;
  }
  return best;
}

// Whether every term has exponent 0 at the positions before `last`.
bool involves_last_only(const GbPoly& p, std::size_t last) {
  for (std::size_t k = 0; k < p.size(); ++k) {
    std::span<const std::uint32_t> e = p.exponents(k);
    for (std::size_t v = 0; v < last; ++v) {
      if (e[v] != 0) return false;
    }
  }
  return true;
}

// The largest degree of the last-variable polynomial that is factored:
// FLINT's factorisation cannot be stopped, and from about this degree on it
// runs for seconds (x^2000 − 1 takes ten).
constexpr std::uint32_t kFactorSplitDegreeCeiling = 1000;

// The integer polynomial of p (in the last position only): the
// coefficients times the lcm of their denominators.
FlintPoly univariate_integer_poly(const GbPoly& p, std::size_t last) {
  BigInt den = 1;
  for (std::size_t k = 0; k < p.size(); ++k) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), p.coeff(k).get_den_mpz_t());
  std::vector<BigInt> ints(static_cast<std::size_t>(gbpoly_degree_in(p, last)) + 1, BigInt(0));
  for (std::size_t k = 0; k < p.size(); ++k) {
    ints[p.exponents(k)[last]] = BigInt(p.coeff(k) * den);  // exact: den clears the denominator
  }
  while (!ints.empty() && ints.back() == 0) ints.pop_back();
  return fmpz_poly_from_fmpz_coeffs(ints);
}

// The polynomial of f in the last of n positions, monic in lex.
GbPoly univariate_gbpoly(const FlintPoly& f, std::size_t n) {
  GbPoly out(n);
  const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(f);
  ExpVector e(n, 0);
  for (std::size_t k = 0; k < c.size(); ++k) {
    if (c[k] == 0) continue;
    e[n - 1] = static_cast<std::uint32_t>(k);
    out.push_term(e, BigRat(c[k]));
  }
  return gbpoly_monic(out, kLex);
}

// Whether every polynomial of the basis is one of the chain's: then the
// chain, and every chain made from it by replacing a polynomial with a
// factor of it, generates an ideal containing the basis.
bool chain_holds_basis(const RegularChain& c, std::span<const GbPoly> basis) {
  return std::all_of(basis.begin(), basis.end(),
                     [&](const GbPoly& b) { return std::find(c.polys.begin(), c.polys.end(), b) != c.polys.end(); });
}

// The components of C: C itself, or one chain per factor of the
// squarefree part of its polynomial in the last variable alone.
Result<std::vector<RegularChain>, SolverError> split_on_last_variable(const RegularChain& c, std::size_t n,
                                                                      ExprId last_var) {
  std::vector<RegularChain> single{c};
  const std::size_t last = n - 1;
  std::optional<std::size_t> chosen;
  std::uint32_t chosen_degree = 0;
  for (std::size_t i = 0; i < c.polys.size(); ++i) {
    if (!involves_last_only(c.polys[i], last)) continue;
    const std::uint32_t d = gbpoly_degree_in(c.polys[i], last);
    if (!chosen || d >= chosen_degree) {
      chosen = i;
      chosen_degree = d;
    }
  }
  if (!chosen) return single;
  if (chosen_degree > kFactorSplitDegreeCeiling) {
    return err(SolverError::not_polynomial("triangularize factorization: degree " + std::to_string(chosen_degree) +
                                           " is above the ceiling " + std::to_string(kFactorSplitDegreeCeiling) +
                                           " of the factor split"));
  }
  Result<UniPoly, BudgetExceeded> squarefree =
      squarefree_part(UniPoly{univariate_integer_poly(c.polys[*chosen], last), last_var});
  if (!squarefree.ok()) return err(triangularize_budget_stop(squarefree.error()));
  const UniPoly& s = squarefree.value();
  if (s.degree() <= 1) return single;
  Result<UniPolyFactorization, FactorError> f = fmpz_poly_factor_z(s);
  if (!f.ok()) return err(SolverError::not_polynomial("triangularize factorization: " + f.error().display()));
  std::vector<RegularChain> out;
  for (const auto& [factor, multiplicity] : f.value().factors) {
    if (factor.degree() < 1) continue;
    RegularChain r = c;
    r.polys[*chosen] = univariate_gbpoly(factor.poly, n);
    out.push_back(std::move(r));
  }
  if (out.size() <= 1) return single;
  return out;
}

// The reduced lex basis of the ideal: a single non-zero generator made
// monic is its own; otherwise grevlex then FGLM when the ideal is
// zero-dimensional (far faster than a lex Buchberger run, the same basis),
// lex Buchberger else.
Result<std::vector<GbPoly>, BudgetExceeded> reduced_lex_basis(std::vector<GbPoly> polys) {
  if (polys.size() == 1) {
    if (polys.front().is_zero()) return std::vector<GbPoly>{};
    return std::vector<GbPoly>{gbpoly_monic(polys.front(), kLex)};
  }
  Result<GroebnerBasis, BudgetExceeded> g = groebner_lex(std::move(polys));
  if (!g.ok()) return err(g.error());
  return std::move(g).value().polys;
}

// Whether the ideal of the component contains every polynomial of B.
Result<bool, BudgetExceeded> component_contains(const RegularChain& comp, std::span<const GbPoly> basis) {
  if (comp.polys.empty()) {
    return std::none_of(basis.begin(), basis.end(), [](const GbPoly& b) { return !b.is_zero(); });
  }
  Result<std::vector<GbPoly>, BudgetExceeded> g = reduced_lex_basis(comp.polys);
  if (!g.ok()) return err(g.error());
  const std::vector<GbPoly>& gb = g.value();
  return std::all_of(basis.begin(), basis.end(), [&](const GbPoly& b) { return gbpoly_reduce(b, gb, kLex).is_zero(); });
}

}  // namespace

std::uint32_t gbpoly_degree_in(const GbPoly& p, std::size_t var) {
  std::uint32_t d = 0;
  for (std::size_t k = 0; k < p.size(); ++k) d = std::max(d, p.exponents(k)[var]);
  return d;
}

RegularChain extract_triangular_set(std::span<const GbPoly> basis, std::size_t n_vars, MonomialOrder order) {
  std::vector<std::optional<std::pair<GbPoly, std::uint32_t>>> slots(n_vars);
  for (const GbPoly& p : basis) {
    const std::optional<std::size_t> v = triangular_leading_variable(p);
    if (!v || *v >= n_vars) continue;
    const std::uint32_t d = gbpoly_degree_in(p, *v);
    if (!slots[*v] || slots[*v]->second > d) slots[*v].emplace(gbpoly_monic(p, order), d);
  }
  RegularChain c;
  c.n_vars = n_vars;
  for (auto& s : slots) {
    if (s) c.polys.push_back(std::move(s->first));
  }
  return c;
}

Result<std::vector<RegularChain>, SolverError> triangularize(std::span<const ExprId> equations,
                                                             std::span<const ExprId> vars, const ExprPool& pool) {
  triangularize_record().value.reset();
  if (vars.empty()) return std::vector<RegularChain>{};
  const std::size_t n = vars.size();
  std::vector<GbPoly> polys;
  polys.reserve(equations.size());
  for (ExprId e : equations) {
    Result<GbPoly, SolverError> p = expr_to_gbpoly(e, vars, pool);
    if (!p.ok()) return err(std::move(p.error()));
    polys.push_back(std::move(p).value());
  }
  Result<std::vector<GbPoly>, BudgetExceeded> lex = reduced_lex_basis(std::move(polys));
  if (!lex.ok()) return err(triangularize_budget_stop(lex.error()));
  const std::vector<GbPoly>& basis = lex.value();
  if (basis.size() == 1 && basis.front().size() == 1 && gbpoly_is_one(basis.front())) {
    return std::vector<RegularChain>{};
  }
  const RegularChain c = extract_triangular_set(basis, n, kLex);
  std::vector<RegularChain> components{c};
  if (!c.polys.empty()) {
    Result<std::vector<RegularChain>, SolverError> split = split_on_last_variable(c, n, vars.back());
    if (!split.ok()) return err(std::move(split.error()));
    components = std::move(split).value();
  }
  if (chain_holds_basis(c, basis)) return components;
  for (const RegularChain& comp : components) {
    Result<bool, BudgetExceeded> holds = component_contains(comp, basis);
    if (!holds.ok()) return err(triangularize_budget_stop(holds.error()));
    if (!holds.value()) {
      const TriangularizeError refusal{basis.size(), comp.polys.size()};
      triangularize_record().value = refusal;
      return err(SolverError::not_polynomial(refusal.display()));
    }
  }
  return components;
}

std::optional<TriangularizeError> regular_chains_tls() {
  std::optional<TriangularizeError> out = std::move(triangularize_record().value);
  triangularize_record().value.reset();
  return out;
}

}  // namespace veltrane
