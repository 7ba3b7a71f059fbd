// Resultants through FLINT's multivariate resultant, and the subresultant
// remainder sequence in exact integer arithmetic.
#include "poly/resultant.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "kernel/walk.hpp"
#include "poly/multipoly.hpp"

namespace veltrane {
namespace {

void resultant_trim(IntVec& v) {
  while (!v.empty() && sgn(v.back()) == 0) v.pop_back();
}

std::int64_t resultant_deg(const IntVec& v) { return static_cast<std::int64_t>(v.size()) - 1; }

IntVec resultant_negated(IntVec v) {
  for (BigInt& c : v) c = -c;
  return v;
}

IntVec resultant_scaled(IntVec v, const BigInt& c) {
  for (BigInt& e : v) e *= c;
  resultant_trim(v);
  return v;
}

BigInt resultant_power(const BigInt& b, std::int64_t e) {
  BigInt r;
  mpz_pow_ui(r.get_mpz_t(), b.get_mpz_t(), static_cast<unsigned long>(e));
  return r;
}

// A conversion stopped by the budget, or refused on its predicted size, is
// the budget's stop, not a statement about the input.
ResultantError resultant_not_a_polynomial(ConversionError e) {
  if (e.budget) {
    ResultantError out{ResultantError::Kind::Budget, {}};
    out.budget = *e.budget;
    return out;
  }
  return ResultantError{ResultantError::Kind::NotAPolynomial, std::move(e)};
}

constexpr std::uint32_t kResultantDenseDegree = 1u << 16;

// The dense polynomial of terms in one variable.
FlintPoly resultant_terms_column(const MultiTerms& t) {
  FlintPoly out;
  for (const auto& [v, c] : t) {
    const Fmpz f = integer_to_fmpz(c);
    fmpz_poly_set_coeff_fmpz(out.get(), v.empty() ? 0 : static_cast<slong>(v[0]), f.get());
  }
  return out;
}

// A bound on the bits of the resultant's coefficients eliminating position
// h: by Hadamard's inequality |res| ≤ ‖p‖^deg_h(q) · ‖q‖^deg_h(p), with
// log2 ‖t‖ ≤ the largest coefficient's bits + log2(terms) / 2.
double resultant_bits_bound(const MultiTerms& p, const MultiTerms& q, std::size_t h) {
  auto log2_norm = [](const MultiTerms& t) {
    std::size_t bits = 0;
    for (const auto& [v, c] : t) bits = std::max(bits, mpz_sizeinbase(c.get_mpz_t(), 2));
    return static_cast<double>(bits) + 0.5 * std::log2(static_cast<double>(std::max<std::size_t>(t.size(), 1)));
  };
  auto degree = [h](const MultiTerms& t) {
    const std::vector<std::uint32_t> e = terms_max_exponents(t);
    return h < e.size() ? static_cast<double>(e[h]) : 0.0;
  };
  return degree(q) * log2_norm(p) + degree(p) * log2_norm(q);
}

ResultantError resultant_flint_failure() { return ResultantError{ResultantError::Kind::FlintFailure, {}}; }

// The work FLINT's multivariate resultant is predicted to take: the terms
// of a dense result within its degree bounds (in each remaining variable v,
// deg_h(q)·deg_v(p) + deg_h(p)·deg_v(q)) times its coefficient bits, once
// for each pair of the two degrees in the eliminated variable (the pseudo-
// remainder steps multiply polynomials of that size), at a rate well above
// what the library reaches (a twentieth of the time measured for the dense
// trivariate pairs of degree 8 to 12), so that only work that cannot fit is
// refused.
constexpr double kFlintResultantNsPerTermBit = 0.2;

Duration resultant_flint_prediction(const MultiTerms& p, const MultiTerms& q, std::size_t nvars, std::size_t h,
                                    double bits) {
  const std::vector<std::uint32_t> ep = terms_max_exponents(p);
  const std::vector<std::uint32_t> eq = terms_max_exponents(q);
  auto degree = [](const std::vector<std::uint32_t>& e, std::size_t v) { return v < e.size() ? double(e[v]) : 0.0; };
  double terms = 1;
  for (std::size_t v = 0; v < nvars && terms < 1e30; ++v) {
    if (v == h) continue;
    terms *= degree(eq, h) * degree(ep, v) + degree(ep, h) * degree(eq, v) + 1;
  }
  const double steps = std::max(degree(ep, h), 1.0) * std::max(degree(eq, h), 1.0);
  const double ns = std::min(terms * std::max(bits, 1.0) * steps * kFlintResultantNsPerTermBit, 1e18);
  return Duration(static_cast<std::int64_t>(ns));
}

// The resultant's terms over the variables without the eliminated one, by
// the modular routes for one and two variables; nothing where FLINT's
// multivariate resultant decides, or where the budget stopped the route
// (the stop then in *stop).
std::optional<MultiTerms> resultant_by_modular_route(const MultiTerms& p, const MultiTerms& q, std::size_t nvars,
                                                     std::size_t h, std::optional<BudgetExceeded>* stop) {
  // Dense routes only for moderate degrees; FLINT's sparse one otherwise.
  for (const MultiTerms* t : {&p, &q}) {
    for (std::uint32_t e : terms_max_exponents(*t)) {
      if (e > kResultantDenseDegree) return std::nullopt;
    }
  }
  std::optional<FlintPoly> r;
  if (nvars == 1) {
    const FlintPoly fp = resultant_terms_column(p);
    const FlintPoly fq = resultant_terms_column(q);
    r = resultant_univariate_fmpz(fp, fq);
  } else if (nvars == 2) {
    r = resultant_bivariate_modular(p, q, h, stop);
  }
  if (!r) return std::nullopt;
  MultiTerms out;
  for (slong i = 0; i < r->length(); ++i) {
    const fmpz* c = r->get()->coeffs + i;
    if (fmpz_is_zero(c)) continue;
    out.emplace(i == 0 ? ExpVec{} : ExpVec{static_cast<std::uint32_t>(i)}, fmpz_to_integer(c));
  }
  return out;
}

// Eliminating anything but a symbol (an Integer such as 3, a sum) has no
// meaning: the polynomials would be read in a variable that is not there.
bool resultant_var_is_symbol(ExprId var, const ExprPool& pool) {
  return std::holds_alternative<node::Symbol>(pool.get(var));
}

}  // namespace

std::optional<IntVec> int_vec_prem(const IntVec& a, const IntVec& b) {
  if (b.empty()) return std::nullopt;
  if (resultant_deg(a) < resultant_deg(b)) return a;
  const BigInt& lead = b.back();
  const std::int64_t db = resultant_deg(b);
  IntVec r = resultant_scaled(a, resultant_power(lead, resultant_deg(a) - db + 1));
  BigInt t;
  while (resultant_deg(r) >= db) {
    if (!mpz_divisible_p(r.back().get_mpz_t(), lead.get_mpz_t())) return std::nullopt;
    mpz_divexact(t.get_mpz_t(), r.back().get_mpz_t(), lead.get_mpz_t());
    const std::size_t shift = static_cast<std::size_t>(resultant_deg(r) - db);
    for (std::size_t j = 0; j < b.size(); ++j) r[shift + j] -= t * b[j];
    resultant_trim(r);
  }
  return r;
}

std::optional<IntVec> int_vec_exact_div(const IntVec& v, const BigInt& d) {
  if (sgn(d) == 0) return std::nullopt;
  IntVec out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!mpz_divisible_p(v[i].get_mpz_t(), d.get_mpz_t())) return std::nullopt;
    mpz_divexact(out[i].get_mpz_t(), v[i].get_mpz_t(), d.get_mpz_t());
  }
  resultant_trim(out);
  return out;
}

std::vector<ExprId> default_poly_vars(ExprId expr, const ExprPool& pool) {
  std::set<ExprId> symbols;
  collect_symbols(pool, expr, symbols);
  return {symbols.begin(), symbols.end()};
}

Result<SubresultantResult, ResultantError> subresultant_prs(ExprId p, ExprId q, ExprId var, ExprPool& pool) {
  if (!resultant_var_is_symbol(var, pool)) return err(ResultantError{ResultantError::Kind::VariableNotSymbol, {}});
  auto up = UniPoly::from_symbolic(p, var, pool);
  if (!up) return err(resultant_not_a_polynomial(std::move(up).error()));
  auto uq = UniPoly::from_symbolic(q, var, pool);
  if (!uq) return err(resultant_not_a_polynomial(std::move(uq).error()));
  IntVec f = fmpz_poly_coeffs_to_vec(up->poly);
  IntVec g = fmpz_poly_coeffs_to_vec(uq->poly);
  if (resultant_deg(f) < resultant_deg(g)) std::swap(f, g);
  std::vector<IntVec> seq{f, g};

  if (resultant_deg(g) >= 1) {
    BigInt s = resultant_power(g.back(), resultant_deg(f) - resultant_deg(g));
    IntVec a = g;
    std::optional<IntVec> b = int_vec_prem(f, resultant_negated(g));
    if (!b) return err(resultant_flint_failure());
    while (!b->empty()) {
      const std::int64_t delta = resultant_deg(a) - resultant_deg(*b);
      IntVec c;
      if (delta <= 1) {
        c = *b;
      } else {
        auto d = int_vec_exact_div(resultant_scaled(*b, resultant_power(b->back(), delta - 1)),
                                   resultant_power(s, delta - 1));
        if (!d) return err(resultant_flint_failure());
        c = std::move(*d);
      }
      seq.push_back(c);
      if (resultant_deg(*b) == 0) break;
      auto rem = int_vec_prem(a, resultant_negated(*b));
      if (!rem) return err(resultant_flint_failure());
      auto next = int_vec_exact_div(*rem, resultant_power(s, delta) * a.back());
      if (!next) return err(resultant_flint_failure());
      a = std::move(c);
      s = a.back();
      b = std::move(next);
    }
  }

  SubresultantResult out;
  out.sequence.reserve(seq.size());
  for (const IntVec& v : seq) {
    out.sequence.push_back(int_poly_to_expr(UniPoly{fmpz_poly_from_fmpz_coeffs(v), var}, pool));
  }
  out.log.value = out.sequence.back();
  out.log.push(DerivationStep{"SubresultantPRS", out.sequence.front(), out.sequence.back(), {}});
  return out;
}

Result<ResultantResult, ResultantError> resultant(ExprId p, ExprId q, ExprId var, ExprPool& pool) {
  if (!resultant_var_is_symbol(var, pool)) return err(ResultantError{ResultantError::Kind::VariableNotSymbol, {}});
  std::set<ExprId> symbols{var};
  collect_symbols(pool, p, symbols);
  collect_symbols(pool, q, symbols);
  const std::vector<ExprId> vars(symbols.begin(), symbols.end());
  const std::size_t h = static_cast<std::size_t>(std::find(vars.begin(), vars.end(), var) - vars.begin());

  auto mp = MultiPoly::from_expr(p, vars, pool);
  if (!mp) return err(resultant_not_a_polynomial(std::move(mp).error()));
  auto mq = MultiPoly::from_expr(q, vars, pool);
  if (!mq) return err(resultant_not_a_polynomial(std::move(mq).error()));

  const double bits = resultant_bits_bound(*mp, *mq, h);
  if (bits > static_cast<double>(ResultantError::kResultantMaxBits)) {
    return err(ResultantError{ResultantError::Kind::TooLarge, {}, static_cast<std::uint64_t>(bits)});
  }
  MultiTerms terms;
  std::optional<BudgetExceeded> stop;
  auto budget_stop = [](BudgetExceeded e) {
    ResultantError out{ResultantError::Kind::Budget, {}};
    out.budget = e;
    return out;
  };
  if (std::optional<MultiTerms> fast = resultant_by_modular_route(*mp, *mq, vars.size(), h, &stop)) {
    terms = std::move(*fast);
  } else if (stop) {
    return err(budget_stop(*stop));
  } else {
    if (std::optional<BudgetExceeded> e =
            check_unpolled_step(resultant_flint_prediction(*mp, *mq, vars.size(), h, bits))) {
      return err(budget_stop(*e));
    }
    const FlintMPolyCtx ctx = flint_mpoly_ctx_new(vars.size());
    const FlintMPoly fp = terms_to_flint(*mp, ctx);
    const FlintMPoly fq = terms_to_flint(*mq, ctx);
    std::optional<FlintMPoly> r = flint_mpoly_resultant(fp, fq, h);
    if (!r) return err(resultant_flint_failure());
    std::optional<MultiTerms> read = multipoly_from_flint(*r);
    if (!read) return err(resultant_flint_failure());
    // Drop the eliminated position from every exponent vector.
    for (auto& [v, c] : *read) {
      ExpVec w = v;
      if (h < w.size()) w.erase(w.begin() + static_cast<std::ptrdiff_t>(h));
      while (!w.empty() && w.back() == 0) w.pop_back();
      auto [it, fresh] = terms.try_emplace(std::move(w), c);
      if (!fresh) {
        it->second += c;
        if (sgn(it->second) == 0) terms.erase(it);
      }
    }
  }
  std::vector<ExprId> rest = vars;
  rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(h));
  const ExprId value = MultiPoly{std::move(rest), std::move(terms)}.to_expr(pool);
  ResultantResult out{value, {}};
  out.log.value = value;
  out.log.push(DerivationStep{"Resultant", p, value, {}});
  return out;
}

}  // namespace veltrane
