// The Risch–Norman ansatz: unknown coefficients over a monomial box and a
// list of logarithm candidates, one linear equation per monomial of the
// cleared derivative.
//
// With D(θᵢ) = Pᵢ/Dc, a monomial m over Q differentiates to
//   D(m/Q) = (Σᵢ mᵢ·θ^(m − eᵢ)·Pᵢ·Q − m·Dc·D(Q)) / (Q²·Dc),
// and a logarithm to D(log p) = Dc·D(p) / (Dc·p). All denominators are
// brought to their lcm M, and the coefficient of every monomial of the
// scaled numerators gives one row of the system.

#include <algorithm>
#include <map>

#include "budget/budget.hpp"
#include "integrate/risch_norman_ansatz.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// True for a single term whose nonzero exponents all sit on exponential generators. Generator i
// has its kind at kinds[i − 1], and generator 0 has none, so the test i == 0 must come before the
// lookup. The logarithm of such a factor is only a combination of the exponentials' arguments, not
// a new logarithm, and ansatz_basis leaves it out.
bool rn_ansatz_is_exp_monomial(const MultiPoly& p, const std::vector<RingGeneratorKind>& kinds) {
  if (p.terms.size() != 1) return false;
  const ExpVec& e = p.terms.begin()->first;
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (e[i] == 0) continue;
    if (i == 0 || kinds[i - 1] != RingGeneratorKind::Exp) return false;
  }
  return true;
}

// The vector ends at position i, so it has no trailing zeros, the same form ansatz_basis gives its
// monomials: i = 2 yields {0, 0, 1}.
ExpVec rn_ansatz_unit(std::size_t i) {
  ExpVec e(i + 1, 0);
  e[i] = 1;
  return e;
}

bool rn_ansatz_stopped() { return is_cancelled() || check_time_and_steps().has_value(); }

}  // namespace

// A constant has a zero derivative, and p and −p have logarithms with the same derivative; either
// would add a zero or repeated column and leave the solution undetermined. Only equality up to
// sign is tested, so p and 2p both stay.
void push_log_candidate(std::vector<MultiPoly>& candidates, MultiPoly p) {
  if (p.total_degree() == 0) return;
  const MultiPoly negated = MultiPoly(p).neg();
  for (const MultiPoly& c : candidates) {
    if (c == p || c == negated) return;
  }
  candidates.push_back(std::move(p));
}

RnResult<AnsatzBasis> ansatz_basis(const ExpLogRing& ring, const MultiPoly& g_numer, const MultiPoly& q) {
  const std::size_t n = ring.generators.size();
  std::vector<std::uint32_t> bound(n);
  std::uint64_t box = 1;
  for (std::size_t j = 0; j < n; ++j) {
    // Each exponent runs from 0 to c, which gives c + 1 choices. Degrees 1 and 0 in one generator
    // and 0 and 0 in another give c = 2 and c = 1, a box of 3·2 = 6 monomials.
    const std::uint64_t c = std::uint64_t{g_numer.degree_in(j)} + q.degree_in(j) + 1;
    box *= c + 1;
    // Testing after every factor stops the product early. As box is at least c + 1, a bound that
    // passes is also below the cap, and the reserve below is limited by it.
    if (box > kMaxAnsatzBox) return err(RischNormanError::size_cap("ansatz monomial box"));
    bound[j] = static_cast<std::uint32_t>(c);
  }
  AnsatzBasis basis;
  basis.monomials.reserve(box);
  // Odometer with the last generator fastest: lexicographic order, which
  // trimming trailing zeros keeps.
  ExpVec e(n, 0);
  for (;;) {
    // The odometer needs all n digits, so the trimming works on a copy. The constant monomial
    // becomes the empty vector; bounds (1, 1) give {}, {0, 1}, {1}, {1, 1}.
    ExpVec trimmed = e;
    while (!trimmed.empty() && trimmed.back() == 0) trimmed.pop_back();
    basis.monomials.push_back(std::move(trimmed));
    std::size_t k = n;
    while (k > 0 && e[k - 1] == bound[k - 1]) {
      e[k - 1] = 0;
      --k;
    }
    // k = 0 means that every digit stood at its bound and has been reset, so the whole box has
    // been listed. With no generators this ends the loop after the constant monomial.
    if (k == 0) break;
    ++e[k - 1];
  }

  auto factors = multipoly_factor_list(q);
  if (!factors) return err(RischNormanError::ring_arithmetic());
  // The multiplicity is not needed: log(pᵏ) = k·log p up to a constant, and the unknown
  // coefficient absorbs k.
  for (auto& [factor, multiplicity] : factors->second) {
    if (rn_ansatz_is_exp_monomial(factor, ring.kinds)) continue;
    push_log_candidate(basis.log_candidates, std::move(factor));
  }
  // Generator 0 and each logarithmic generator are offered even if q lacks them, so a result such
  // as log(log x) can be found. Those already present as factors of q are dropped by
  // push_log_candidate.
  push_log_candidate(basis.log_candidates, ring_monomial(ring.generators, rn_ansatz_unit(0)));
  for (std::size_t i = 0; i < ring.kinds.size(); ++i) {
    if (ring.kinds[i] == RingGeneratorKind::Log) {
      push_log_candidate(basis.log_candidates, ring_monomial(ring.generators, rn_ansatz_unit(i + 1)));
    }
  }
  if (basis.monomials.size() + basis.log_candidates.size() > kMaxAnsatzSize) {
    return err(RischNormanError::size_cap("ansatz size"));
  }
  return basis;
}

// All monomial columns share the denominator q²·Dc, so q·Pᵢ and Dc·D(q) are computed once and only
// shifted by each monomial. With q = x, Dc = 1 and D x = 1, the monomial x² gives 2x·x − x²·1 =
// x², which over x² is 1 = D(x²/x). Monomial columns come first and logarithms after them;
// common_denominator relies on that order.
RnResult<AnsatzColumns> ansatz_columns(const MultiPoly& q, const ExpLogRing& ring, const AnsatzBasis& basis) {
  AnsatzColumns out;
  auto qq = MultiPoly::mul(q, q);
  if (!qq) return err(RischNormanError::ring_arithmetic());
  auto s = MultiPoly::mul(std::move(*qq), ring.derivation_denominator);
  if (!s) return err(RischNormanError::ring_arithmetic());
  out.shared_denominator = std::move(*s);
  auto u = derivation_numerator(ring, q);
  if (!u) return err(std::move(u).error());
  std::vector<MultiPoly> w;
  w.reserve(ring.generators.size());
  for (const MultiPoly& p : ring.derivation_numerators) {
    auto wi = MultiPoly::mul(p, q);
    if (!wi) return err(RischNormanError::ring_arithmetic());
    w.push_back(std::move(*wi));
  }
  out.columns.reserve(basis.monomials.size() + basis.log_candidates.size());
  for (const ExpVec& m : basis.monomials) {
    MultiPoly numerator{ring.generators, {}};
    for (std::size_t i = 0; i < m.size(); ++i) {
      // A zero exponent contributes nothing to the derivative and must not be lowered below zero.
      // Trimmed monomials may be shorter than the generator list, hence the loop over m.size().
      if (m[i] == 0) continue;
      ExpVec lowered = m;
      --lowered[i];
      auto t = poly_times_monomial(w[i], lowered, BigInt(m[i]));
      if (!t) return err(std::move(t).error());
      numerator = MultiPoly::add(std::move(numerator), std::move(*t));
    }
    auto t = poly_times_monomial(*u, m, BigInt(1));
    if (!t) return err(std::move(t).error());
    numerator = MultiPoly::sub(std::move(numerator), std::move(*t));
    AnsatzColumn col;
    col.kind = AnsatzColumn::Kind::Monomial;
    col.numerator = std::move(numerator);
    col.monomial = m;
    out.columns.push_back(std::move(col));
  }
  for (const MultiPoly& p : basis.log_candidates) {
    auto numerator = derivation_numerator(ring, p);
    if (!numerator) return err(std::move(numerator).error());
    auto den = MultiPoly::mul(ring.derivation_denominator, p);
    if (!den) return err(RischNormanError::ring_arithmetic());
    AnsatzColumn col;
    col.kind = AnsatzColumn::Kind::Log;
    col.numerator = std::move(*numerator);
    col.candidate = p;
    // Each logarithm keeps its own denominator Dc·p, whereas a monomial column leaves this field
    // unset and uses shared_denominator.
    col.denominator = std::move(*den);
    out.columns.push_back(std::move(col));
  }
  return out;
}

RnResult<std::vector<MultiPoly>> multiply_each_by(const std::vector<MultiPoly>& polys, std::size_t start,
                                                  std::size_t end, const MultiPoly& m) {
  std::vector<MultiPoly> out;
  for (std::size_t j = start; j < end; ++j) {
    auto p = MultiPoly::mul(polys[j], m);
    if (!p) return err(RischNormanError::ring_arithmetic());
    out.push_back(std::move(*p));
  }
  return out;
}

RnResult<ScaledAnsatz> common_denominator(const MultiPoly& s, const std::vector<AnsatzColumn>& columns,
                                          const RingElement& g) {
  // The order is fixed: the shared denominator, then one per logarithm in column order, then the
  // integrand's. The multipliers below are read back by these positions.
  std::vector<const MultiPoly*> dens{&s};
  for (const AnsatzColumn& c : columns) {
    if (c.kind == AnsatzColumn::Kind::Log) dens.push_back(&c.denominator);
  }
  dens.push_back(&g.denom);

  MultiPoly m = s;
  std::vector<MultiPoly> multipliers;
  // Once m grows, the quotients found so far belong to the old m, so the pass starts again and
  // clears them. For denominators x² and x + 1, the first pass fails at x + 1 and m becomes x²·(x
  // + 1); the second yields the multipliers x + 1 and x². Since m stays a multiple of all it has
  // absorbed, a denominator can fail only once.
  for (;;) {
    multipliers.clear();
    bool all = true;
    for (const MultiPoly* d : dens) {
      std::optional<MultiPoly> quotient = multipoly_divides(m, *d);
      if (quotient) {
        multipliers.push_back(std::move(*quotient));
        continue;
      }
      // A cancellation or a spent budget comes back as the same size_cap error as the term limit
      // below, so the caller cannot tell them apart.
      if (rn_ansatz_stopped()) return err(RischNormanError::size_cap("common denominator"));
      std::optional<MultiPoly> l = multipoly_lcm(m, *d);
      if (!l) return err(RischNormanError::ring_arithmetic());
      m = std::move(*l);
      if (m.terms.size() > kMaxDenominatorTerms) return err(RischNormanError::size_cap("common denominator"));
      all = false;
      break;
    }
    if (all) break;
  }

  ScaledAnsatz out;
  std::vector<MultiPoly> monomial_numerators;
  std::size_t monomials = 0;
  while (monomials < columns.size() && columns[monomials].kind == AnsatzColumn::Kind::Monomial) {
    monomial_numerators.push_back(columns[monomials].numerator);
    ++monomials;
  }
  if (multipliers.front().is_one()) {
    out.column_numerators = std::move(monomial_numerators);
  } else {
    auto scaled = multiply_each_by(monomial_numerators, 0, monomial_numerators.size(), multipliers.front());
    if (!scaled) return err(std::move(scaled).error());
    out.column_numerators = std::move(*scaled);
  }
  for (std::size_t k = monomials; k < columns.size(); ++k) {
    // Position 0 belongs to the shared denominator. With three monomials and two logarithms,
    // columns 3 and 4 take multipliers 1 and 2, and the integrand takes the last, 3.
    const MultiPoly& mult = multipliers[1 + k - monomials];
    if (mult.is_one()) {
      out.column_numerators.push_back(columns[k].numerator);
      continue;
    }
    auto p = MultiPoly::mul(columns[k].numerator, mult);
    if (!p) return err(RischNormanError::ring_arithmetic());
    out.column_numerators.push_back(std::move(*p));
  }
  if (multipliers.back().is_one()) {
    out.integrand_numerator = g.numer;
  } else {
    auto p = MultiPoly::mul(g.numer, multipliers.back());
    if (!p) return err(RischNormanError::ring_arithmetic());
    out.integrand_numerator = std::move(*p);
  }
  return out;
}

// Equal polynomials have equal coefficients, so each monomial found in a column or in the
// integrand becomes one equation. One that occurs only in the integrand gets no entries and a
// nonzero right side, which no choice of unknowns satisfies. The ordered map fixes the row order,
// and the outer loop over columns keeps the entries of a row in ascending column order.
RnResult<AnsatzSystem> build_linear_system(const ScaledAnsatz& scaled) {
  struct Row {
    std::vector<std::pair<std::uint64_t, BigInt>> entries;
    BigInt rhs;
  };
  std::map<ExpVec, Row> rows;
  for (std::size_t col = 0; col < scaled.column_numerators.size(); ++col) {
    for (const auto& [e, c] : scaled.column_numerators[col].terms) rows[e].entries.emplace_back(col, c);
  }
  for (const auto& [e, c] : scaled.integrand_numerator.terms) rows[e].rhs = c;
  if (rows.size() > kMaxSystemRows) return err(RischNormanError::size_cap("linear system"));
  AnsatzSystem system;
  system.unknowns = scaled.column_numerators.size();
  system.rows.reserve(rows.size());
  for (const auto& [e, row] : rows) push_ansatz_row(system, row.entries, row.rhs);
  return system;
}

ExprId coefficient_times(const BigRat& c, ExprId e, ExprPool& pool) {
  if (c == 1) return e;
  return pool.mul({rational_to_expr(pool, c), e});
}

// The values must run parallel to columns. Coefficients of monomials are cleared by their common
// denominator l so that the numerator has integer coefficients, and 1/l is put in front: 1/2 and
// 2/3 give l = 6, the integers 3 and 4 and the factor 1/6. Logarithms keep their rational
// coefficients and do not enter l.
RnResult<ExprId> assemble_antiderivative(const ExpLogRing& ring, const std::vector<AnsatzColumn>& columns,
                                         const std::vector<BigRat>& values, const MultiPoly& q, ExprPool& pool) {
  BigInt l(1);
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (columns[k].kind == AnsatzColumn::Kind::Monomial && values[k] != 0) {
      mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), values[k].get_den_mpz_t());
    }
  }
  MultiPoly a{ring.generators, {}};
  std::vector<ExprId> log_terms;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (values[k] == 0) continue;
    if (columns[k].kind == AnsatzColumn::Kind::Monomial) {
      BigRat scaled = values[k] * BigRat(l);
      scaled.canonicalize();
      MultiPoly term = ring_monomial(ring.generators, columns[k].monomial);
      // The scaled value is an integer, as l is a multiple of its denominator, so the numerator is
      // the whole value.
      term.terms.begin()->second = scaled.get_num();
      a = MultiPoly::add(std::move(a), std::move(term));
    } else {
      const ExprId arg = columns[k].candidate.to_expr(pool);
      log_terms.push_back(coefficient_times(values[k], pool.func("log", {arg}), pool));
    }
  }
  std::vector<ExprId> terms;
  if (!a.is_zero()) {
    auto rf = rational_function_new(std::move(a), q);
    if (!rf) return err(RischNormanError::ring_arithmetic());
    ExprId rational = rf->numer.to_expr(pool);
    // The denominator is taken from the quotient just built, not from q, because its numerator and
    // denominator must be used as a pair.
    if (!rf->denom.is_one()) rational = pool.mul({rational, pool.pow(rf->denom.to_expr(pool), pool.integer(-1))});
    terms.push_back(coefficient_times(BigRat(BigInt(1), l), rational, pool));
  }
  terms.insert(terms.end(), log_terms.begin(), log_terms.end());
  ExprId f = 0;
  if (terms.empty()) {
    f = pool.integer(0);
  } else if (terms.size() == 1) {
    f = terms.front();
  } else {
    f = pool.add(std::move(terms));
  }
  return simplify(f, pool).value;
}

// The same g.denom serves as q for the basis, the columns and the final assembly; a different one
// in any step would give an expression whose derivative is not g. The solution's values are
// matched to columns->columns by index, so that list must not be reordered between the steps.
RnResult<ExprId> risch_norman_ansatz(const ExpLogRing& ring, const RingElement& g, ExprPool& pool) {
  auto basis = ansatz_basis(ring, g.numer, g.denom);
  if (!basis) return err(std::move(basis).error());
  auto columns = ansatz_columns(g.denom, ring, *basis);
  if (!columns) return err(std::move(columns).error());
  auto scaled = common_denominator(columns->shared_denominator, columns->columns, g);
  if (!scaled) return err(std::move(scaled).error());
  auto system = build_linear_system(*scaled);
  if (!system) return err(std::move(system).error());
  AnsatzSolution solution = solve_ansatz_system(*system);
  // This says only that no antiderivative exists within the chosen monomials and logarithms, not
  // that there is none at all. A solver that gave up is reported separately, since it settles not
  // even that.
  if (std::holds_alternative<AnsatzNoSolution>(solution)) return err(RischNormanError::ansatz_did_not_close());
  if (std::holds_alternative<AnsatzGaveUp>(solution)) return err(RischNormanError::solver_gave_up());
  return assemble_antiderivative(ring, columns->columns, std::get<AnsatzSolved>(solution).values, g.denom, pool);
}

}  // namespace veltrane
