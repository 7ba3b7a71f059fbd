// The entry of exact solving: clearing denominators, the lex basis, the
// back-substitution (through the basis, then through its triangular set)
// and the verification of the candidates.
#include "solver/solve.hpp"

#include "solver/homotopy_solve.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <variant>

#include "assume/assume.hpp"
#include "kernel/walk.hpp"
#include "poly/cancel.hpp"
#include "poly/groebner/gbpoly_expr.hpp"
#include "simplify/zero_test.hpp"
#include "solver/solve_records.hpp"
#include "solver/triangularize.hpp"

namespace veltrane {
namespace {

// Some non-zero basis polynomial holds no solve variable: a condition on
// the parameters alone, which the back-substitution would ignore.
bool solve_basis_constrains_parameters(std::span<const GbPoly> basis, std::size_t n) {
  for (const GbPoly& p : basis) {
    if (p.is_zero()) continue;
    bool free_of_solve_vars = true;
    for (std::size_t t = 0; t < p.size() && free_of_solve_vars; ++t) {
      const auto e = p.exponents(t);
      for (std::size_t i = 0; i < n && i < e.size(); ++i) {
        if (e[i] != 0) {
          free_of_solve_vars = false;
          break;
        }
      }
    }
    if (free_of_solve_vars) return true;
  }
  return false;
}

// The radicand of a square root node (sqrt(u), or the imaginary unit read
// as sqrt(−1)), or nothing.
std::optional<ExprId> solve_radicand(ExprId g, ExprPool& pool) {
  if (is_imaginary_unit(pool, g)) return pool.integer(-1);
  const auto* f = std::get_if<node::Func>(&pool.get(g));
  if (f == nullptr || f->name.view() != "sqrt" || f->args.size() != 1) return std::nullopt;
  return f->args[0];
}

// A square root g = √(p/q) met in a numerator: g² is replaced by p/q.
struct SolveRadical {
  std::size_t index = 0;
  MultiPoly p;
  MultiPoly q;
};

}  // namespace

bool vanishes_over_radicals(ExprId d, ExprPool& pool) {
  // ∞ − ∞ and NaN − NaN are no zeros.
  if (pool.holds_infinity(d) || pool.holds_non_finite_float(d)) return false;
  // The generators of d and of every radicand below it, few enough to
  // reduce by hand.
  constexpr std::size_t kMaxGenerators = 32;
  std::vector<ExprId> gens;
  collect_generators(d, {}, pool, gens);
  for (std::size_t i = 0; i < gens.size() && gens.size() <= kMaxGenerators; ++i) {
    if (std::optional<ExprId> u = solve_radicand(gens[i], pool)) collect_generators(*u, {}, pool, gens);
  }
  if (gens.size() > kMaxGenerators) return false;
  Result<RationalFunction, ConversionError> rf = to_rational_function(d, gens, pool);
  if (!rf.ok()) return false;
  MultiPoly n = std::move(rf.value().numer);
  if (n.is_zero()) return true;
  std::vector<SolveRadical> radicals;
  for (std::size_t i = 0; i < gens.size(); ++i) {
    std::optional<ExprId> u = solve_radicand(gens[i], pool);
    if (!u) continue;
    Result<RationalFunction, ConversionError> ru = to_rational_function(*u, gens, pool);
    if (!ru.ok()) return false;
    radicals.push_back(SolveRadical{i, std::move(ru.value().numer), std::move(ru.value().denom)});
  }
  if (radicals.empty()) return false;
  // n = a + g²·b becomes q·a + p·b, which is zero exactly when n is (q is
  // not the zero polynomial). A radicand holds only square roots nested
  // inside it, so the rounds end with every root to a power of at most 1.
  constexpr int kMaxRounds = 64;
  for (int round = 0; round < kMaxRounds; ++round) {
    if (check_budget()) return false;
    bool changed = false;
    for (const SolveRadical& r : radicals) {
      MultiPoly a{gens, {}};
      MultiPoly b{gens, {}};
      for (const auto& [e, c] : n.terms) {
        if (r.index < e.size() && e[r.index] >= 2) {
          ExpVec lowered = e;
          lowered[r.index] -= 2;
          while (!lowered.empty() && lowered.back() == 0) lowered.pop_back();
          b.terms.emplace(std::move(lowered), c);
        } else {
          a.terms.emplace(e, c);
        }
      }
      if (b.is_zero()) continue;
      Result<MultiPoly, ConversionError> qa = MultiPoly::mul(r.q, std::move(a));
      Result<MultiPoly, ConversionError> pb = MultiPoly::mul(r.p, std::move(b));
      if (!qa.ok() || !pb.ok()) return false;
      n = MultiPoly::add(std::move(qa).value(), std::move(pb).value());
      if (n.is_zero()) return true;
      changed = true;
    }
    if (!changed) return false;
  }
  return false;
}

namespace {

// The verdict of one re-test value on a retained tuple.
enum class RetestVerdict : std::uint8_t { Pass, Drop, DropAndMark, Hypothesis };

RetestVerdict solve_retest_value(ExprId d, ExprPool& pool) {
  if (std::optional<BigRat> v = root_exact_value(d, pool)) {
    return sgn(*v) == 0 ? RetestVerdict::Drop : RetestVerdict::Pass;
  }
  if (is_structurally_zero(d, pool)) return RetestVerdict::Drop;
  switch (sign_under_assumptions(d, pool, 0)) {
    case Sign::Zero: return RetestVerdict::Drop;
    case Sign::Negative:
    case Sign::Positive: return RetestVerdict::Pass;
    case Sign::Undetermined: break;
  }
  RootCertMemo memo;
  RootCertBall r = certify_root_ball(memo, d, pool);
  if (r.ball) {
    if (ball_excludes_zero(*r.ball)) return RetestVerdict::Pass;
    // A ball holding 0 leaves the value undecided unless it is zero over its
    // square roots, (√2)² − 2 at x = √2 of (x² − 2)/(x² − 2).
    return vanishes_over_radicals(d, pool) ? RetestVerdict::Drop : RetestVerdict::DropAndMark;
  }
  if (r.undefined) return RetestVerdict::Drop;
  // A value of the parameters that is zero for every parameter, such as
  // (−a) + a from x − a at x = a, is a pole of the equation whatever the
  // parameters are: it is no condition to keep but a tuple to drop.
  if (zero_test(pool, d, 0) == ZeroAnswer::Zero || vanishes_over_radicals(d, pool)) return RetestVerdict::Drop;
  return RetestVerdict::Hypothesis;
}

SolveOutcome solve_basis_outcome(std::vector<GbPoly> basis, const VerificationContext& ctx, ExprPool& pool) {
  for (const GbPoly& k : ctx.retests) {
    if (std::optional<ExprId> e = gbpoly_to_expr(k, ctx.ring_vars, pool)) record_side_condition(*e);
  }
  return SolveOutcome{SolveOutcome::Kind::Basis, {}, std::move(basis)};
}

}  // namespace

SolverError solve_budget_stop(const BudgetExceeded& stop) {
  return SolverError::not_polynomial(ConversionError::budget_stop(stop));
}

std::vector<ExprId> solve_collect_parameters(std::span<const ExprId> equations, std::span<const ExprId> vars,
                                             const ExprPool& pool) {
  std::set<ExprId> symbols;
  for (ExprId e : equations) collect_symbols(pool, e, symbols);
  for (ExprId v : vars) symbols.erase(v);
  return {symbols.begin(), symbols.end()};
}

ExprId substitute_values(ExprId e, std::span<const ExprId> vars, std::span<const ExprId> values, ExprPool& pool,
                         SubstituteMemo& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  ExprId out = e;
  bool is_var = false;
  for (std::size_t i = 0; i < vars.size() && i < values.size(); ++i) {
    if (vars[i] == e) {
      out = values[i];
      is_var = true;
      break;
    }
  }
  if (!is_var) {
    const ExprNode& node = pool.get(e);
    if (const auto* a = std::get_if<node::Add>(&node)) {
      const std::vector<ExprId> args(a->args.begin(), a->args.end());
      std::vector<ExprId> parts;
      parts.reserve(args.size());
      for (ExprId arg : args) parts.push_back(substitute_values(arg, vars, values, pool, memo));
      out = pool.add(std::move(parts));
    } else if (const auto* m = std::get_if<node::Mul>(&node)) {
      const std::vector<ExprId> args(m->args.begin(), m->args.end());
      std::vector<ExprId> parts;
      parts.reserve(args.size());
      for (ExprId arg : args) parts.push_back(substitute_values(arg, vars, values, pool, memo));
      out = pool.mul(std::move(parts));
    } else if (const auto* p = std::get_if<node::Pow>(&node)) {
      const ExprId base = p->base;
      const ExprId exp = p->exp;
      const ExprId b = substitute_values(base, vars, values, pool, memo);
      const ExprId x = substitute_values(exp, vars, values, pool, memo);
      out = pool.pow(b, x);
    } else if (const auto* f = std::get_if<node::Func>(&node)) {
      const std::string name(f->name.view());
      const std::vector<ExprId> args(f->args.begin(), f->args.end());
      std::vector<ExprId> parts;
      parts.reserve(args.size());
      for (ExprId arg : args) parts.push_back(substitute_values(arg, vars, values, pool, memo));
      out = pool.func(name, std::move(parts));
    }
  }
  memo.emplace(e, out);
  return out;
}

std::optional<std::vector<std::vector<ExprId>>> solve_pipeline_step(const VerificationContext& ctx,
                                                                    const std::vector<std::vector<ExprId>>& candidates,
                                                                    ExprPool& pool) {
  const std::size_t total = ctx.ring_vars.size();
  // Phase 1: balls of the values, refutation by the cleared numerators and
  // removal of duplicates (only without parameters): two tuples are one
  // point only when their balls overlap at every precision. A tuple whose
  // values certainly have balls (root_ball_certain) forms them only where a
  // decision reads them: not for a refutation that the exact values settle,
  // nor while no earlier tuple asks for a duplicate test. The memo makes a
  // ball formed later the one formed at once.
  std::vector<std::vector<ExprId>> retained;
  // The tuples kept for the duplicate test, with their balls once formed.
  std::vector<const std::vector<ExprId>*> compared;
  std::vector<std::optional<std::vector<ComplexBall>>> compared_balls;
  RootCertMemo memo;
  auto balls_of = [&](const std::vector<ExprId>& tuple) {
    std::vector<ComplexBall> balls;
    balls.reserve(tuple.size());
    for (ExprId value : tuple) balls.push_back(*certify_root_ball(memo, value, pool).ball);
    return balls;
  };
  for (const std::vector<ExprId>& tuple : candidates) {
    const bool certain =
        std::all_of(tuple.begin(), tuple.end(), [&](ExprId value) { return root_ball_certain(value, pool); });
    std::optional<std::vector<ComplexBall>> balls;
    if (!certain) {
      balls.emplace();
      bool drop = false;
      bool unverified = false;
      for (ExprId value : tuple) {
        RootCertBall r = certify_root_ball(memo, value, pool);
        if (!r.ball) {
          drop = r.undefined;
          unverified = !r.undefined;
          break;
        }
        balls->push_back(*r.ball);
      }
      if (drop) continue;
      if (unverified) {
        retained.push_back(tuple);
        continue;
      }
    }
    if (tuple.size() < total) {
      retained.push_back(tuple);
      continue;
    }
    const std::vector<std::optional<BigRat>> exact = root_exact_values(tuple, pool);
    if (!vanishes_exactly_at(ctx.numerators, exact)) {
      if (!balls) balls = balls_of(tuple);
      std::vector<std::optional<ComplexBall>> point(balls->begin(), balls->end());
      if (ball_refutes_system_at(ctx.numerators, point, exact)) continue;
    }
    bool duplicate = false;
    for (std::size_t k = 0; k < compared.size() && !duplicate; ++k) {
      if (!balls) balls = balls_of(tuple);
      if (!compared_balls[k]) compared_balls[k] = balls_of(*compared[k]);
      // Balls that overlap at 192 bits are formed again at higher
      // precisions: distinct values separate, however close.
      duplicate = ball_tuples_coincide(*balls, *compared_balls[k]) && root_tuples_coincide(tuple, *compared[k], pool);
    }
    if (duplicate) continue;
    retained.push_back(tuple);
    compared.push_back(&tuple);
    compared_balls.push_back(std::move(balls));
  }
  if (!candidates.empty() && retained.empty()) return std::nullopt;
  if (ctx.retests.empty()) return retained;

  // Phase 2: the written denominators and the equations as written.
  const std::span<const ExprId> solve_vars(ctx.ring_vars.data(), ctx.n);
  std::vector<std::vector<ExprId>> kept;
  bool marked = false;
  for (const std::vector<ExprId>& tuple : retained) {
    std::vector<ExprId> values = tuple;
    values.insert(values.end(), ctx.ring_vars.begin() + static_cast<std::ptrdiff_t>(ctx.n), ctx.ring_vars.end());
    std::vector<ExprId> hypotheses;
    bool drop = false;
    for (const GbPoly& k : ctx.retests) {
      std::optional<ExprId> d = gbpoly_to_expr(k, values, pool);
      if (!d) {
        drop = true;
        marked = true;
        break;
      }
      const RetestVerdict verdict = solve_retest_value(*d, pool);
      if (verdict == RetestVerdict::Hypothesis) hypotheses.push_back(*d);
      if (verdict == RetestVerdict::Drop || verdict == RetestVerdict::DropAndMark) {
        drop = true;
        marked = marked || verdict == RetestVerdict::DropAndMark;
        break;
      }
    }
    if (drop) continue;
    SubstituteMemo subst;
    RootCertMemo eq_memo;
    for (ExprId eq : ctx.equations) {
      const ExprId at = substitute_values(eq, solve_vars, tuple, pool, subst);
      RootCertBall r = certify_root_ball(eq_memo, at, pool);
      if (r.ball && ball_excludes_zero(*r.ball)) {
        drop = true;
        break;
      }
      if (!r.ball && r.undefined) {
        drop = true;
        marked = true;
        break;
      }
    }
    if (drop) continue;
    for (ExprId h : hypotheses) record_side_condition(h);
    kept.push_back(tuple);
  }
  if (kept.empty() && marked) return std::nullopt;
  return kept;
}

Result<SolveOutcome, SolverError> solve(std::span<const ExprId> equations, std::span<const ExprId> vars,
                                        ExprPool& pool) {
  (void)solve_tls_take_ids();
  (void)solve_tls_take_record();
  VerificationContext ctx;
  ctx.n = vars.size();
  ctx.equations.assign(equations.begin(), equations.end());
  ctx.ring_vars.assign(vars.begin(), vars.end());
  for (ExprId p : solve_collect_parameters(equations, vars, pool)) ctx.ring_vars.push_back(p);
  for (ExprId e : equations) {
    Result<RationalPolys, SolverError> r = rational_system_to_polys(e, ctx.ring_vars, pool);
    if (!r.ok()) return err(r.error());
    ctx.numerators.push_back(std::move(r.value().numerator));
    if (!gbpoly_is_one(r.value().retest)) ctx.retests.push_back(std::move(r.value().retest));
  }
  // The reduced lex basis; a zero-dimensional ideal goes through grevlex and
  // FGLM (elements by ascending lex leading monomial), far faster than a lex
  // Buchberger run from katsura-4 on, any other through lex Buchberger.
  Result<GroebnerBasis, BudgetExceeded> gb = groebner_lex(ctx.numerators);
  if (!gb.ok()) return err(solve_budget_stop(gb.error()));
  std::vector<GbPoly> basis = std::move(gb.value().polys);
  if (basis.size() == 1 && basis[0].size() == 1) {
    const auto e = basis[0].exponents(0);
    bool constant = true;
    for (std::uint32_t x : e) constant = constant && x == 0;
    if (constant) return SolveOutcome{SolveOutcome::Kind::NoSolutions, {}, {}};
  }
  if (solve_basis_constrains_parameters(basis, ctx.n)) return solve_basis_outcome(std::move(basis), ctx, pool);

  Result<CoreOutcome, SolverError> core = solve_core(basis, ctx.ring_vars, ctx.n, pool);
  if (!core.ok()) return err(core.error());
  if (core->kind == CoreOutcome::Kind::NoSolutions) return SolveOutcome{SolveOutcome::Kind::NoSolutions, {}, {}};
  if (core->kind == CoreOutcome::Kind::Solutions) {
    if (auto list = solve_pipeline_step(ctx, core->solutions, pool)) {
      return SolveOutcome{SolveOutcome::Kind::Solutions, std::move(*list), {}};
    }
  }
  const RegularChain chain = extract_triangular_set(basis, ctx.ring_vars.size(), kLex);
  if (!chain.polys.empty()) {
    Result<CoreOutcome, SolverError> again = solve_core(chain.polys, ctx.ring_vars, ctx.n, pool);
    if (!again.ok()) return err(again.error());
    if (again->kind == CoreOutcome::Kind::Solutions) {
      if (auto list = solve_pipeline_step(ctx, again->solutions, pool)) {
        return SolveOutcome{SolveOutcome::Kind::Solutions, std::move(*list), {}};
      }
    }
  }
  if (std::optional<BudgetExceeded> stop = check_budget()) return err(solve_budget_stop(*stop));
  return solve_basis_outcome(std::move(basis), ctx, pool);
}

Result<HomotopyPoints, HomotopyError> solve_via_homotopy(std::span<const ExprId> equations,
                                                         std::span<const ExprId> vars, ExprPool& pool) {
  // Homotopy continuation with the default options; the points kept are
  // those certified or whose residual is at most 1e-8·(1 + ‖x‖), as their
  // coordinates. A point dropped may be a solution: the list may then be
  // incomplete, as for a path given up.
  auto records = homotopy_solve(equations, vars, pool, HomotopyOpts{});
  if (!records.ok()) return err(std::move(records).error());
  HomotopyPoints out;
  out.paths = records->paths;
  out.paths_given_up = records->paths_given_up;
  out.finiteness_unproven = records->finiteness_unproven;
  out.out_of_range = records->out_of_range;
  for (CertifiedSolution& s : records->solutions) {
    if (homotopy_solution_trusted(s)) {
      out.points.push_back(std::move(s.coordinates));
    } else {
      ++out.paths_given_up;
    }
  }
  return out;
}

}  // namespace veltrane
