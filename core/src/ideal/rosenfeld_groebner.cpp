// Differential elimination by prolongation: the ordinary loop over ℚ and
// the parametric loop over ℚ(params), the ring-variable list, the padding of
// polynomials and bases to a longer variable list, and the failures.
//
// Both loops keep a working copy of the DAE whose variables and derivatives
// grow by the jets that prolongation introduces. A derivative is kept when
// its normal form modulo the current basis is not zero; the kept
// polynomial is the derivative itself, not its remainder.

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/panic.hpp"
#include "ideal/diffalg.hpp"
#include "kernel/walk.hpp"
#include "ode/ode.hpp"
#include "poly/groebner/gbpoly_expr.hpp"
#include "poly/groebner/param_gbpoly.hpp"

namespace veltrane {

namespace {

bool rg_has(const std::vector<ExprId>& list, ExprId x) { return std::find(list.begin(), list.end(), x) != list.end(); }

// Keeps the first position of x, which matters because a position in the ring list is the slot of
// a polynomial's exponent.
void rg_push_new(std::vector<ExprId>& list, ExprId x) {
  if (!rg_has(list, x)) list.push_back(x);
}

// Every Symbol of e in pre-order (a node before its operands), appended
// once to `out`.
void rg_symbols_preorder(const ExprPool& pool, ExprId e, std::vector<ExprId>& out) {
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId n = stack.back();
    stack.pop_back();
    if (!seen.insert(n).second) continue;
    if (std::holds_alternative<node::Symbol>(pool.get(n))) rg_push_new(out, n);
    std::vector<ExprId> kids = operands(pool, n);
    // Pushed in reverse so that the first operand is popped first.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
}

// p over n_vars slots, n_vars >= p.n_vars: zeros appended.
GbPoly rg_pad(const GbPoly& p, std::size_t n_vars) {
  if (p.n_vars > n_vars) panic("rosenfeld_groebner: a polynomial has more variables than the ring");
  if (p.n_vars == n_vars) return p;
  GbPoly out(n_vars);
  // One buffer serves all terms: the copy overwrites the first p.n_vars places and the tail stays
  // zero, so (1, 2) over four slots is (1, 2, 0, 0).
  ExpVector e(n_vars, 0);
  for (std::size_t k = 0; k < p.size(); ++k) {
    std::span<const std::uint32_t> src = p.exponents(k);
    std::copy(src.begin(), src.end(), e.begin());
    out.push_term(e, p.coeff(k));
  }
  return out;
}

ParametricGbPoly rg_pad_param(const ParametricGbPoly& p, std::size_t n_vars) {
  if (p.n_vars > n_vars) panic("rosenfeld_groebner_parametric: a polynomial has more variables than the ring");
  if (p.n_vars == n_vars) return p;
  ParametricGbPoly out;
  out.n_vars = n_vars;
  out.n_params = p.n_params;
  for (const auto& [e, c] : p.terms) {
    ExpVector longer = e;
    longer.resize(longer.size() + (n_vars - p.n_vars), 0);
    // The same number of zeros behind each key leaves their order as it was, so the end is the
    // right place for each insertion.
    out.terms.emplace_hint(out.terms.end(), std::move(longer), c);
  }
  return out;
}

DiffAlgFailure rg_diff_failure(const DiffError& e) {
  if (e.budget) return *e.budget;
  return DiffAlgError{DiffAlgError::Kind::Differentiation, e.display()};
}

// The derivatives of the frontier, in order, each followed by the chain
// extension of the working DAE.
Result<std::vector<ExprId>, DiffAlgFailure> rg_prolong_frontier(const std::vector<ExprId>& frontier, DAE& work,
                                                                ExprPool& pool) {
  std::vector<ExprId> out;
  out.reserve(frontier.size());
  for (ExprId f : frontier) {
    Result<ExprId, DiffError> d = prolong_equations(f, work.variables, work.derivatives, work.time_var, pool);
    if (!d.ok()) return err(rg_diff_failure(d.error()));
    if (std::optional<BudgetExceeded> stop = budget_stop_reached()) return err(DiffAlgFailure{*stop});
    out.push_back(d.value());
    // work grows within the loop, so the next frontier equation is differentiated with the jets
    // this one introduced already paired. The growth stays in work for later rounds.
    extend_derivative_chain(work.variables, work.derivatives, d.value(), pool);
  }
  return out;
}

// The symbols of ring_variables_of_dae(work, inputs + new) not in V,
// appended to V (params left out); the number added.
std::size_t rg_extend_ring(std::vector<ExprId>& V, const DAE& work, const std::vector<ExprId>& new_eqs,
                           std::span<const ExprId> params, const ExprPool& pool) {
  // work.equations stays the input system in both loops, so the new derivatives have to be passed
  // beside it for their symbols to be found.
  std::vector<ExprId> eqs = work.equations;
  eqs.insert(eqs.end(), new_eqs.begin(), new_eqs.end());
  // V only grows at its end, so slots already in use keep their meaning and older polynomials need
  // just trailing zeros.
  const std::size_t before = V.size();
  for (ExprId s : ring_variables_of_dae(work, eqs, pool)) {
    if (std::find(params.begin(), params.end(), s) != params.end()) continue;
    rg_push_new(V, s);
  }
  return V.size() - before;
}

RosenfeldGroebnerResult rg_finish(DAE work, std::vector<ExprId> V, std::vector<GbPoly> basis, MonomialOrder order,
                                  std::uint64_t rounds, bool truncated) {
  RosenfeldGroebnerResult r;
  r.working_dae = std::move(work);
  r.variables = std::move(V);
  r.prolongation_rounds = rounds;
  r.truncated = truncated;
  // A unit in the basis means the system has no solutions, so an inconsistent result leaves
  // final_basis and bases unfilled.
  r.consistent = !basis_has_unit(basis);
  if (r.consistent) {
    r.final_basis = GroebnerBasis{std::move(basis), order};
    r.bases.push_back(*r.final_basis);
  }
  return r;
}

// Coefficients lie in ℚ(params), so a lone term without ring variables is a unit even when its
// coefficient involves parameters: with a parameter a, the polynomial a makes the system
// inconsistent.
bool rg_param_has_unit(const ParametricGroebnerBasis& g) {
  for (const ParametricGbPoly& p : g.polys) {
    if (p.terms.size() != 1) continue;
    const ExpVector& e = p.terms.begin()->first;
    if (std::all_of(e.begin(), e.end(), [](std::uint32_t x) { return x == 0; })) return true;
  }
  return false;
}

}  // namespace

std::string DiffAlgError::display() const {
  switch (kind) {
    case Kind::Differentiation: return "differentiation error: " + text;
    case Kind::NonPolynomial: return "not a polynomial: " + text;
    case Kind::EmptySystem: return "empty equation system";
  }
  return {};
}

DiffAlgError diffalg_error_from_solver(const SolverError& e) {
  return DiffAlgError{DiffAlgError::Kind::NonPolynomial, e.text.empty() ? e.conversion.display() : e.text};
}

// The budget stop is looked for first, as diffalg_error_from_solver would report it as a
// non-polynomial equation.
DiffAlgFailure diffalg_failure_from_solver(const SolverError& e) {
  if (std::optional<BudgetExceeded> stop = e.budget_stop()) return *stop;
  return diffalg_error_from_solver(e);
}

DiffAlgError diffalg_error_from_param(const ParamGroebnerError& e) {
  return DiffAlgError{DiffAlgError::Kind::NonPolynomial, e.display()};
}

// Time takes slot 0, then come the pairs in turn, then what only the equations mention. Parameters
// are not filtered here, so callers working over ℚ(params) leave them out themselves. For one pair
// x, x′ and the equation x′ − u the list is t, x, x′, u.
std::vector<ExprId> ring_variables_of_dae(const DAE& dae, std::span<const ExprId> equations, const ExprPool& pool) {
  std::vector<ExprId> out{dae.time_var};
  const std::size_t n = dae.paired();
  for (std::size_t i = 0; i < n; ++i) {
    rg_push_new(out, dae.variables[i]);
    rg_push_new(out, dae.derivatives[i]);
  }
  for (ExprId e : equations) rg_symbols_preorder(pool, e, out);
  return out;
}

bool basis_has_unit(std::span<const GbPoly> basis) {
  for (const GbPoly& p : basis) {
    if (p.size() != 1) continue;
    std::span<const std::uint32_t> e = p.exponents(0);
    if (std::all_of(e.begin(), e.end(), [](std::uint32_t x) { return x == 0; })) return true;
  }
  return false;
}

// The basis is padded, not recomputed: the k new variables occur in none of its polynomials.
// polys, generators and n_vars have to change together so that reduce sees one ring.
ParametricGroebnerBasis param_basis_extend_vars(const ParametricGroebnerBasis& basis, std::size_t k) {
  ParametricGroebnerBasis out = basis;
  const std::size_t n = basis.n_vars + k;
  for (ParametricGbPoly& p : out.polys) p = rg_pad_param(p, n);
  for (ParametricGbPoly& p : out.generators) p = rg_pad_param(p, n);
  out.n_vars = n;
  return out;
}

// Each round checks the basis for a unit, differentiates the frontier, lengthens the ring and
// keeps the derivatives that do not already reduce to zero. It ends at a unit, at a round that
// keeps nothing, or at max_prolong_rounds; only the last sets truncated. For x − t the first round
// adds x′ − 1 and the second x″.
Result<RosenfeldGroebnerResult, DiffAlgFailure> rosenfeld_groebner(const DAE& dae, ExprPool& pool, MonomialOrder order,
                                                                   std::uint64_t max_prolong_rounds) {
  if (dae.equations.empty()) return err(DiffAlgFailure{DiffAlgError{}});
  DAE work = dae;
  std::vector<ExprId> V = ring_variables_of_dae(work, work.equations, pool);
  std::vector<GbPoly> P;
  for (ExprId e : work.equations) {
    Result<GbPoly, SolverError> p = expr_to_gbpoly(e, V, pool);
    if (!p.ok()) return err(diffalg_failure_from_solver(p.error()));
    P.push_back(std::move(p).value());
  }
  auto basis_of = [&](const std::vector<GbPoly>& polys) { return buchberger(polys, order); };
  // With no rounds allowed no derivative is tested, so the basis of the input is returned as
  // truncated. The test at the end of the loop could not catch this, as r is already at least 1
  // there.
  if (max_prolong_rounds == 0) {
    auto B = basis_of(P);
    if (!B.ok()) return err(DiffAlgFailure{B.error()});
    return rg_finish(std::move(work), std::move(V), std::move(B).value(), order, 0, true);
  }
  std::vector<ExprId> frontier = work.equations;
  std::uint64_t r = 0;
  for (;;) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(DiffAlgFailure{*stop});
    auto B = basis_of(P);
    if (!B.ok()) return err(DiffAlgFailure{B.error()});
    if (basis_has_unit(B.value()))
      return rg_finish(std::move(work), std::move(V), std::move(B).value(), order, r, false);
    auto prolonged = rg_prolong_frontier(frontier, work, pool);
    if (!prolonged.ok()) return err(prolonged.error());
    std::vector<ExprId> new_eqs = std::move(prolonged).value();
    // The ring has to be lengthened and P padded before B2 and the conversions below: basis,
    // derivatives and P must share the same n_vars.
    rg_extend_ring(V, work, new_eqs, {}, pool);
    for (GbPoly& p : P) p = rg_pad(p, V.size());
    auto B2 = basis_of(P);
    if (!B2.ok()) return err(DiffAlgFailure{B2.error()});
    std::vector<GbPoly> kept;
    for (ExprId e : new_eqs) {
      Result<GbPoly, SolverError> p = expr_to_gbpoly(e, V, pool);
      if (!p.ok()) return err(diffalg_failure_from_solver(p.error()));
      if (!gbpoly_reduce(p.value(), B2.value(), order).is_zero()) kept.push_back(std::move(p).value());
    }
    // r is not raised here: it counts rounds that added polynomials, and this one added none.
    if (kept.empty()) {
      // P is unchanged since B2 was computed: B2 is its basis.
      return rg_finish(std::move(work), std::move(V), std::move(B2).value(), order, r, false);
    }
    for (GbPoly& p : kept) P.push_back(std::move(p));
    ++r;
    if (r == max_prolong_rounds) {
      // The derivatives kept in this round are in P but not in B2, so a fresh basis is needed.
      auto last = basis_of(P);
      if (!last.ok()) return err(DiffAlgFailure{last.error()});
      return rg_finish(std::move(work), std::move(V), std::move(last).value(), order, r, true);
    }
    // The whole set moves on, including derivatives that reduced to zero and were not kept in P.
    frontier = std::move(new_eqs);
  }
}

Result<ParametricRosenfeldGroebnerResult, DiffAlgFailure> rosenfeld_groebner_parametric(
    const DAE& dae, ExprPool& pool, std::span<const ExprId> params, const RosenfeldGroebnerOptions& options) {
  if (dae.equations.empty()) return err(DiffAlgFailure{DiffAlgError{}});
  DAE work = dae;
  auto is_param = [&](ExprId s) { return std::find(params.begin(), params.end(), s) != params.end(); };
  auto is_eliminated = [&](ExprId s) {
    return std::find(options.eliminate.begin(), options.eliminate.end(), s) != options.eliminate.end();
  };
  std::vector<ExprId> V;
  if (!options.eliminate.empty()) {
    // The jet chains, eliminated variables first: a lex basis is then an
    // elimination basis for their jets.
    const std::size_t n = work.paired();
    std::vector<ExprId> E, K;
    for (std::size_t i = 0; i < n; ++i) {
      std::vector<ExprId> chain{work.variables[i], work.derivatives[i]};
      // Without a bound on the rounds only the pair itself is listed; later jets then join V at
      // its end through rg_extend_ring.
      if (options.max_prolong_rounds != kUnboundedProlongRounds) {
        // Equals min(max_prolong_rounds + 1, kMaxPrebuiltJets) without overflow in the sum. With 2
        // rounds, and a ceiling of at least 3, the chain of x runs from x and x′ up to the fourth
        // derivative.
        const std::uint64_t jets = std::min(options.max_prolong_rounds, kMaxPrebuiltJets - 1) + 1;
        for (std::uint64_t j = 0; j < jets; ++j) {
          if (std::optional<BudgetExceeded> stop = poll_budget()) return err(DiffAlgFailure{*stop});
          chain.push_back(pool.symbol(derivative_name(pool, chain.back()), Domain::Real));
        }
      }
      std::vector<ExprId>& into = is_eliminated(work.variables[i]) ? E : K;
      into.insert(into.end(), chain.begin(), chain.end());
    }
    V.push_back(work.time_var);
    for (const std::vector<ExprId>* part : {&E, &K}) {
      // A derivative that is also listed as a variable occurs in two chains; rg_push_new keeps its
      // earlier place.
      for (ExprId s : *part) {
        if (!is_param(s)) rg_push_new(V, s);
      }
    }
  }
  for (ExprId s : ring_variables_of_dae(work, work.equations, pool)) {
    if (!is_param(s)) rg_push_new(V, s);
  }
  std::vector<ParametricGbPoly> P;
  for (ExprId e : work.equations) {
    auto p = expr_to_parametric_gbpoly(e, V, params, pool);
    if (!p.ok()) return err(diffalg_failure_from_solver(p.error()));
    P.push_back(std::move(p).value());
  }
  ParametricRosenfeldGroebnerResult out;
  // Moves work, V and out away, so each call has to be the function's last act.
  auto finish = [&](std::optional<ParametricGroebnerBasis> basis, std::uint64_t rounds, bool consistent,
                    bool truncated) {
    out.working_dae = std::move(work);
    out.variables = std::move(V);
    out.final_basis = std::move(basis);
    out.prolongation_rounds = rounds;
    out.consistent = consistent;
    out.truncated = truncated;
    return std::move(out);
  };
  std::vector<ExprId> frontier = work.equations;
  // r counts completed rounds; G is the basis of P after r of them.
  for (std::uint64_t r = 0;; ++r) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(DiffAlgFailure{*stop});
    auto G = parametric_groebner(P, options.order);
    if (!G.ok()) {
      if (const auto* b = std::get_if<BudgetExceeded>(&G.error())) return err(DiffAlgFailure{*b});
      return err(DiffAlgFailure{diffalg_error_from_param(std::get<ParamGroebnerError>(G.error()))});
    }
    if (rg_param_has_unit(G.value())) return finish(std::nullopt, r, false, false);
    if (!options.eliminate.empty() && !out.minimal_prolongation_rounds) {
      // The eliminated symbols and their jets, closed under the working
      // DAE's pairing.
      std::vector<ExprId> EL = options.eliminate;
      // Repeated until a pass adds nothing, because a pair may stand before the one that brings in
      // its variable: from x the pair (x, x′) adds x′, then (x′, x″) adds x″.
      for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < work.paired(); ++i) {
          if (rg_has(EL, work.variables[i]) && !rg_has(EL, work.derivatives[i])) {
            EL.push_back(work.derivatives[i]);
            grew = true;
          }
        }
      }
      std::vector<std::size_t> slots;
      for (std::size_t j = 0; j < V.size(); ++j) {
        if (rg_has(EL, V[j])) slots.push_back(j);
      }
      // Looks for a basis polynomial in which no eliminated slot occurs, a relation among the
      // remaining variables alone.
      const bool informative = std::any_of(G.value().polys.begin(), G.value().polys.end(), [&](const auto& p) {
        for (const auto& [e, c] : p.terms) {
          for (std::size_t j : slots) {
            if (e[j] != 0) return false;
          }
        }
        return true;
      });
      if (informative) {
        // Set once, at the first round where such a relation appears. With minimal the search ends
        // there, marked truncated because no further derivative was tested.
        out.minimal_prolongation_rounds = r;
        if (options.minimal) return finish(std::move(G).value(), r, true, true);
      }
    }
    // Tested before prolonging, so a limit of 0 returns the basis of the input equations.
    if (r == options.max_prolong_rounds) return finish(std::move(G).value(), r, true, true);
    auto prolonged = rg_prolong_frontier(frontier, work, pool);
    if (!prolonged.ok()) return err(prolonged.error());
    std::vector<ExprId> new_eqs = std::move(prolonged).value();
    const std::size_t added = rg_extend_ring(V, work, new_eqs, params, pool);
    for (ParametricGbPoly& p : P) p = rg_pad_param(p, V.size());
    // P has only been padded since G was computed, so G padded by the same number of slots is
    // still its basis; rosenfeld_groebner computes a second basis at this point.
    ParametricGroebnerBasis G2 = param_basis_extend_vars(G.value(), added);
    std::vector<ParametricGbPoly> kept;
    for (ExprId e : new_eqs) {
      auto p = expr_to_parametric_gbpoly(e, V, params, pool);
      if (!p.ok()) return err(diffalg_failure_from_solver(p.error()));
      auto rem = G2.reduce(p.value());
      if (!rem.ok()) return err(DiffAlgFailure{rem.error()});
      if (!rem.value().is_zero()) kept.push_back(std::move(p).value());
    }
    // Each new derivative already lies in the ideal, so the result is not truncated and r leaves
    // this round out.
    if (kept.empty()) return finish(std::move(G2), r, true, false);
    for (ParametricGbPoly& p : kept) P.push_back(std::move(p));
    frontier = std::move(new_eqs);
  }
}

}  // namespace veltrane
