// Triangular back-substitution through a lex basis.
//
// A branch is an assignment of values to the ring variables (parameters are
// assigned to themselves from the start). Each pass extends every live
// branch by one solve variable: the first basis polynomial of least degree
// (1 or 2) in exactly one unassigned solve variable, with a leading
// coefficient that is not zero under the assignment, is solved in closed
// form; its roots become child branches in root order. Coefficients are
// built as unsimplified nodes; simplification is the caller's.
#include <optional>
#include <utility>

#include "base/panic.hpp"
#include "simplify/zero_test.hpp"
#include "solver/solve.hpp"
#include "solver/solve_records.hpp"

namespace veltrane {
namespace {

struct CoreBranch {
  std::vector<std::uint8_t> assigned;
  std::vector<ExprId> values;
};

struct CoreCandidate {
  std::vector<ExprId> coeffs;  // constant term first
  std::size_t var = 0;
  std::uint32_t degree = 0;
  ExprId lc = 0;
  bool undecided = false;
};

bool core_known_zero(ExprId e, const ExprPool& pool) {
  if (is_structurally_zero(e, pool)) return true;
  std::optional<BigRat> v = root_exact_value(e, pool);
  return v && sgn(*v) == 0;
}

// The single unassigned solve variable of p, or nothing when p has none or
// several.
std::optional<std::size_t> core_single_unassigned(const GbPoly& p, std::size_t n, const CoreBranch& b) {
  std::optional<std::size_t> found;
  for (std::size_t t = 0; t < p.size(); ++t) {
    const auto e = p.exponents(t);
    for (std::size_t i = 0; i < n && i < e.size(); ++i) {
      if (e[i] == 0 || b.assigned[i] != 0) continue;
      if (found && *found != i) return std::nullopt;
      found = i;
    }
  }
  return found;
}

std::uint32_t core_degree_in(const GbPoly& p, std::size_t v) {
  std::uint32_t d = 0;
  for (std::size_t t = 0; t < p.size(); ++t) {
    const auto e = p.exponents(t);
    if (v < e.size()) d = std::max(d, e[v]);
  }
  return d;
}

// Accepts a leading coefficient that is not zero under the assignment:
// exactly non-zero, or a ball away from 0, or not a number at all (then it
// is undecided). Nothing rejects it. A coefficient in the parameters that
// the zero test proves zero for all of them, such as I² + 1 with the
// imaginary unit among the parameters, is rejected: dividing by it would
// put 0⁻¹ into the answer under the condition "0 ≠ 0".
std::optional<bool> core_decide_lc(ExprId lc, ExprPool& pool) {
  if (std::optional<BigRat> v = root_exact_value(lc, pool)) {
    if (sgn(*v) == 0) return std::nullopt;
    return false;
  }
  RootCertMemo memo;
  RootCertBall r = certify_root_ball(memo, lc, pool);
  if (r.ball) {
    if (r.ball->re.contains_zero() && r.ball->im.contains_zero()) return std::nullopt;
    return false;
  }
  if (r.undefined) return std::nullopt;
  if (zero_test(pool, lc, 0) == ZeroAnswer::Zero || vanishes_over_radicals(lc, pool)) return std::nullopt;
  return true;
}

// The roots of the candidate's polynomial, in order (+√Δ first).
std::vector<ExprId> core_roots(const CoreCandidate& c, ExprPool& pool) {
  std::uint32_t e = 0;
  for (std::uint32_t k = c.degree; k > 0; --k) {
    if (!core_known_zero(c.coeffs[k], pool)) {
      e = k;
      break;
    }
  }
  if (e == 0) return {};
  if (e == 1) return {expr_div(expr_neg(c.coeffs[0], pool), c.coeffs[1], pool)};
  const ExprId c0 = c.coeffs[0];
  const ExprId c1 = c.coeffs[1];
  const ExprId c2 = c.coeffs[2];
  const ExprId delta = pool.add({pool.pow(c1, pool.integer(2)), expr_neg(pool.mul({pool.integer(4), c2, c0}), pool)});
  const ExprId u = pool.mul({pool.integer(2), c2});
  const ExprId w = expr_neg(c1, pool);
  // A discriminant that vanishes once the square roots of earlier values
  // are squared out, (2·√a)² − 4·(√a)², is one double root, not two.
  if (core_known_zero(delta, pool) || vanishes_over_radicals(delta, pool)) return {expr_div(w, u, pool)};
  const ExprId s = pool.func("sqrt", {delta});
  return {expr_div(pool.add({w, s}), u, pool), expr_div(pool.add({w, expr_neg(s, pool)}), u, pool)};
}

}  // namespace

ExprId expr_neg(ExprId a, ExprPool& pool) { return pool.mul({pool.integer(-1), a}); }

ExprId expr_div(ExprId a, ExprId b, ExprPool& pool) { return pool.mul({a, pool.pow(b, pool.integer(-1))}); }

ExprId coefficient_expr(const GbPoly& p, std::size_t v, std::uint32_t k, std::span<const ExprId> ring_vars,
                        std::span<const std::uint8_t> assigned, std::span<const ExprId> values, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t t = 0; t < p.size(); ++t) {
    const auto e = p.exponents(t);
    const std::uint32_t ev = v < e.size() ? e[v] : 0;
    if (ev != k) continue;
    std::vector<ExprId> factors;
    if (p.coeff(t) != 1) factors.push_back(rational_to_expr(pool, p.coeff(t)));
    for (std::size_t i = 0; i < e.size() && i < ring_vars.size(); ++i) {
      if (i == v || e[i] == 0) continue;
      const ExprId c = assigned[i] != 0 ? values[i] : ring_vars[i];
      factors.push_back(e[i] == 1 ? c : pool.pow(c, pool.integer_i64(e[i])));
    }
    if (factors.empty()) {
      terms.push_back(pool.integer(1));
    } else if (factors.size() == 1) {
      terms.push_back(factors[0]);
    } else {
      terms.push_back(pool.mul(std::move(factors)));
    }
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

Result<CoreOutcome, SolverError> solve_core(std::span<const GbPoly> basis, std::span<const ExprId> ring_vars,
                                            std::size_t n, ExprPool& pool) {
  const std::size_t total = ring_vars.size();
  const bool has_parameters = total > n;
  CoreBranch initial{std::vector<std::uint8_t>(total, 0), std::vector<ExprId>(total, 0)};
  for (std::size_t i = n; i < total; ++i) {
    initial.assigned[i] = 1;
    initial.values[i] = ring_vars[i];
  }
  std::vector<CoreBranch> frontier{std::move(initial)};
  for (std::size_t pass = 0; pass < n; ++pass) {
    std::vector<CoreBranch> next;
    std::optional<std::uint64_t> too_high;
    for (const CoreBranch& branch : frontier) {
      if (std::optional<BudgetExceeded> stop = check_budget()) return err(solve_budget_stop(*stop));
      std::optional<CoreCandidate> cand;
      std::optional<std::uint32_t> smallest_high;
      for (const GbPoly& p : basis) {
        std::optional<std::size_t> v = core_single_unassigned(p, n, branch);
        if (!v) continue;
        const std::uint32_t d = core_degree_in(p, *v);
        if (d == 0) continue;
        if (d > 2) {
          if (!smallest_high || d < *smallest_high) smallest_high = d;
          continue;
        }
        if (cand && d >= cand->degree) continue;
        std::vector<ExprId> coeffs;
        coeffs.reserve(d + 1);
        for (std::uint32_t k = 0; k <= d; ++k) {
          coeffs.push_back(coefficient_expr(p, *v, k, ring_vars, branch.assigned, branch.values, pool));
        }
        std::optional<bool> undecided = core_decide_lc(coeffs[d], pool);
        if (!undecided) continue;
        cand = CoreCandidate{std::move(coeffs), *v, d, 0, *undecided};
        cand->lc = cand->coeffs[d];
      }
      if (!cand) {
        if (smallest_high) {
          too_high = *smallest_high;
          continue;
        }
        if (has_parameters) return CoreOutcome{CoreOutcome::Kind::Stuck, {}};
        RootCertMemo memo;
        std::vector<std::optional<ComplexBall>> balls(total);
        for (std::size_t i = 0; i < total; ++i) {
          if (branch.assigned[i] == 0) continue;
          balls[i] = certify_root_ball(memo, branch.values[i], pool).ball;
        }
        bool spurious = false;
        for (const GbPoly& p : basis) {
          std::optional<ComplexBall> value = gbpoly_eval_ball(p, balls);
          if (value && ball_excludes_zero(*value)) {
            spurious = true;
            break;
          }
        }
        if (spurious) continue;
        return CoreOutcome{CoreOutcome::Kind::Stuck, {}};
      }
      if (cand->undecided) record_side_condition(cand->lc);
      for (ExprId root : core_roots(*cand, pool)) {
        CoreBranch child = branch;
        child.assigned[cand->var] = 1;
        child.values[cand->var] = root;
        next.push_back(std::move(child));
      }
    }
    if (too_high) return err(SolverError{SolverError::Kind::DegreeTooHigh, {}, *too_high, {}});
    if (next.empty()) return CoreOutcome{CoreOutcome::Kind::NoSolutions, {}};
    frontier = std::move(next);
  }
  CoreOutcome out{CoreOutcome::Kind::Solutions, {}};
  out.solutions.reserve(frontier.size());
  for (const CoreBranch& b : frontier) {
    for (std::size_t i = 0; i < n; ++i) {
      if (b.assigned[i] == 0) panic("solve_core: all solve vars assigned");
    }
    out.solutions.emplace_back(b.values.begin(), b.values.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

}  // namespace veltrane
