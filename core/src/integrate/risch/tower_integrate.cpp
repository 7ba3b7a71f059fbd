// The radical-over-transcendental and exp-times-radical routes.
#include "integrate/risch/tower_integrate.hpp"

#include <cmath>

#include "diff/diff.hpp"
#include "integrate/algebraic/numeric_derivative_check.hpp"
#include "integrate/risch/constant_field.hpp"
#include "integrate/risch/radical_ext.hpp"
#include "integrate/risch/radical_residue_criterion.hpp"
#include "integrate/risch/radical_subst.hpp"
#include "integrate/risch/tower_rde.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// The level of a tower generator: the node t, and D t as level data.
struct TiLevel {
  // Holds η: for Exp the derivation is D t = η·t, for Log it is D t = η, so the kind and η must be
  // set together.
  TowerLevel level;
  ExprId t;
};

// Gives nothing unless the generator's argument is a polynomial in x. For exp(x²) the level gets η
// = 2x; for log(x²+1) it gets η = 2x/(x²+1).
std::optional<TiLevel> ti_level(const TowerGenerator& g, ExprId x, ExprPool& pool) {
  const bool is_log = g.kind == TowerGenerator::Log;
  const ExprId t = pool.func(is_log ? "log" : "exp", {g.argument});
  const std::optional<QPoly> q = expr_to_qpoly(g.argument, x, pool);
  if (!q) return std::nullopt;
  if (is_log) {
    std::optional<RatFn> eta = poly_log_derivative(*q);
    if (!eta) return std::nullopt;
    return TiLevel{TowerLevel{TowerLevel::Kind::Log, std::move(*eta)}, t};
  }
  return TiLevel{TowerLevel{TowerLevel::Kind::Exp, RatFn::make(qpoly_derivative(*q), qpoly_one())}, t};
}

// An empty list gives 0 and a single term comes back unwrapped, so callers may skip zero terms
// freely.
ExprId ti_sum(std::vector<ExprId> terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

// Skips zero leading entries, so p need not be trimmed; the zero polynomial has degree −1.
std::int64_t ti_qdeg(const QPoly& p) {
  for (std::size_t i = p.size(); i > 0; --i)
    if (p[i - 1] != 0) return static_cast<std::int64_t>(i) - 1;
  return -1;
}

// On an exponential level t = exp(Q): every other node exp(k·Q) of e, k a
// nonzero integer with |k| ≤ kMaxRischExponent, replaced by tᵏ, so that
// e^(2x)·√(eˣ+1) lies in F(y) over t = eˣ.
void ti_collect_exp_powers(ExprId e, ExprId x, const QPoly& q, ExprId t, ExprPool& pool, SubsMapping& map,
                           std::uint32_t depth) {
  // Past this depth the walk returns without recording anything, so deeper exponentials stay as
  // they are in the integrand.
  if (depth > 2000) return;
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add:
      for (ExprId a : std::get<node::Add>(n).args) ti_collect_exp_powers(a, x, q, t, pool, map, depth + 1);
      return;
    case NodeKind::Mul:
      for (ExprId a : std::get<node::Mul>(n).args) ti_collect_exp_powers(a, x, q, t, pool, map, depth + 1);
      return;
    // Only the base is visited; an exponential inside an exponent is left alone.
    case NodeKind::Pow: ti_collect_exp_powers(std::get<node::Pow>(n).base, x, q, t, pool, map, depth + 1); return;
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      // The generator itself is not mapped, as it already stands for t. Other functions are
      // searched through their arguments.
      if (f.name != "exp" || f.args.size() != 1 || e == t) {
        for (ExprId a : f.args) ti_collect_exp_powers(a, x, q, t, pool, map, depth + 1);
        return;
      }
      std::optional<QPoly> p = expr_to_qpoly(f.args[0], x, pool);
      if (!p) return;
      qpoly_trim(*p);
      std::size_t lead = q.size();
      while (lead > 0 && q[lead - 1] == 0) --lead;
      // k is a constant, so k·Q has the degree of Q and other degrees are ruled out here. The test
      // lead == 0 also keeps the division below away from a zero Q.
      if (lead == 0 || p->size() != lead) return;
      const BigRat k = (*p)[lead - 1] / q[lead - 1];
      // The leading coefficients only propose k; the whole polynomial must agree. With Q = x, the
      // argument 2x gives k = 2 and passes, while 2x+1 also gives k = 2 but differs from 2Q and is
      // left alone.
      if (k.get_den() != 1 || k == 0 || qpoly_scale(q, k) != *p) return;
      const BigInt& ki = k.get_num();
      // The fit test comes before get_si, which would otherwise truncate. Negative k is allowed:
      // over t = exp(x), exp(−x) becomes t⁻¹.
      if (!ki.fits_slong_p() || ki > kMaxRischExponent || ki < -kMaxRischExponent) return;
      map[e] = pool.pow(t, pool.integer_i64(static_cast<std::int64_t>(ki.get_si())));
      return;
    }
    default: return;
  }
}

// Returns f itself, with the same id, when the level is logarithmic or nothing was replaced. The
// caller compares ids to decide whether a second conversion is worth trying.
ExprId ti_exp_powers_to_generator(ExprId f, ExprId x, const TowerGenerator& g, ExprId t, ExprPool& pool) {
  if (g.kind != TowerGenerator::Exp) return f;
  std::optional<QPoly> q = expr_to_qpoly(g.argument, x, pool);
  if (!q) return f;
  qpoly_trim(*q);
  SubsMapping map;
  ti_collect_exp_powers(f, x, *q, t, pool, map, 0);
  return map.empty() ? f : subs(f, map, pool);
}

RouteOutcome ti_stopped(const BudgetExceeded& b) { return RouteOutcome::failed(budget_error_text(b)); }

RouteOutcome ti_found(const char* rule, ExprId f, ExprId F) {
  DerivationLog log{F, {}};
  log.push(DerivationStep{rule, f, F, {}});
  return RouteOutcome::found_with(std::move(log));
}

// The level solver of the exp-times-radical route.
RouteOutcome ti_exp_times_radical(const TiLevel& lv, ExprId E, const RatFn& de, ExprId f, std::uint64_t n, ExprId A,
                                  ExprId x, ExprPool& pool) {
  const ExprId inv_e = pool.pow(E, pool.integer(-1));
  ExprId g;
  const ExprNode& fn = pool.get(f);
  // A sum is divided by E term by term, so that E can cancel inside each term without the quotient
  // having to be expanded first.
  if (kind_of(fn) == NodeKind::Add) {
    const std::vector<ExprId> terms(std::get<node::Add>(fn).args.begin(), std::get<node::Add>(fn).args.end());
    g = simplify(pool.add(scale_terms_by_factor(terms, inv_e, pool)), pool).value;
  } else {
    g = simplify(pool.mul({f, inv_e}), pool).value;
  }
  // E must cancel completely, or f is not E·g with g free of E. For f = E·√A + 1 the second term
  // becomes 1/E, and the route declines.
  if (contains_subexpr(pool, g, E)) return RouteOutcome::declined();
  const std::optional<TExpr> a = expr_to_texpr(A, x, lv.t, pool);
  if (!a || a->is_zero()) return RouteOutcome::declined();
  const RadicalExt ext = RadicalExt::make(lv.level, *a, n);
  const std::optional<RadElem> G = expr_to_radical_ext(g, A, ext, x, lv.t, pool);
  if (!G) return RouteOutcome::declined();
  const std::optional<TExpr> r = radicand_log_derivative(ext);
  if (!r) return RouteOutcome::declined();
  // dE is e′, the derivative of the exponent, not of E: D(E·y) = E·(y′ + e′·y), which is why e′
  // enters as a coefficient below.
  const TExpr dE = TExpr::from_ratfn(de);
  const std::int64_t deg_eta = std::max(ti_qdeg(lv.level.eta.num), ti_qdeg(lv.level.eta.den));
  RadElem Y(G->size(), TowerField::zero());
  for (std::size_t k = 0; k < G->size(); ++k) {
    if ((*G)[k].is_zero()) continue;
    // D(y·θᵏ) = (D y + (k/n)(A′/A)·y)·θᵏ, so the coordinates do not mix and each has its own
    // equation with coefficient e′ + (k/n)·A′/A.
    TExpr fk = dE;
    if (k > 0) fk = TExpr::add(fk, texpr_product(radical_ext_ratio(n, static_cast<std::int64_t>(k)), *r));
    const std::int64_t dk = std::max(texpr_x_degree(fk), texpr_x_degree((*G)[k]));
    // Bound on the x-degree of the ansatz numerator, which the solver clamps to its own limits.
    // For e = x², A = eˣ+1, n = 2, k = 1 and G₁ = 1: deg_eta = 0 and dk = 1, so the bound is 3.
    const auto bound =
        static_cast<std::uint64_t>(std::max<std::int64_t>(deg_eta, 0) + std::max<std::int64_t>(dk, 0) + 2);
    TowerRdeOutcome<TExpr> y = solve_rde_over_level(lv.level, fk, (*G)[k], true, bound);
    // The stop is tested first because it also leaves value empty. A missing value alone means the
    // bounded ansatz found nothing, which proves nothing about f, hence a decline.
    if (y.stop) return ti_stopped(*y.stop);
    if (!y.value) return RouteOutcome::declined();
    Y[k] = std::move(*y.value);
  }
  radical_ext_trim(Y);
  // Exact test of D Y + e′·Y = G on all coordinates together, before any expression is built.
  const RadElem lhs = radical_ext_add(radical_ext_derivative(ext, Y), radical_ext_mul(ext, {dE}, Y));
  if (!radical_ext_eq(lhs, *G) || Y.empty()) return RouteOutcome::declined();
  std::vector<ExprId> terms;
  for (std::size_t k = 0; k < Y.size(); ++k) {
    if (Y[k].is_zero()) continue;
    const ExprId yk = texpr_to_expr(Y[k], x, lv.t, pool);
    if (k == 0) {
      terms.push_back(yk);
    } else {
      const ExprId root = pool.pow(A, pool.rational_i32(static_cast<std::int32_t>(k), static_cast<std::int32_t>(n)));
      terms.push_back(pool.mul({yk, root}));
    }
  }
  const ExprId R = simplify(pool.mul({E, ti_sum(std::move(terms), pool)}), pool).value;
  // Compares with the original f rather than g, so the division by E and the conversions are
  // covered too.
  if (!tower_derivative_check(R, f, x, pool)) return RouteOutcome::declined();
  return ti_found("risch_exp_times_radical_over_tower", f, R);
}

}  // namespace

// Entry i is the coefficient of tⁱ; zero entries are dropped, and the zero polynomial becomes 0.
ExprId tower_poly_to_expr(const FieldPoly<RatFnField>& c, ExprId x, ExprId t, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i].is_zero()) continue;
    const ExprId ci = ratfn_to_expr(c[i].num, c[i].den, x, pool);
    terms.push_back(i == 0 ? ci : pool.mul({ci, pool.pow(t, pool.integer_i64(static_cast<std::int64_t>(i)))}));
  }
  return ti_sum(std::move(terms), pool);
}

ExprId texpr_to_expr(const TExpr& u, ExprId x, ExprId t, ExprPool& pool) {
  const ExprId num = tower_poly_to_expr(u.num, x, t, pool);
  // Denominators are monic, so an element polynomial in t has denominator [1] and needs no
  // quotient.
  if (u.den.size() == 1 && u.den[0] == RatFnField::one()) return num;
  return pool.mul({num, pool.pow(tower_poly_to_expr(u.den, x, t, pool), pool.integer(-1))});
}

std::optional<RatFn> poly_log_derivative(const QPoly& q) {
  // A non-zero constant passes and gives 0; only the zero polynomial, trimmed or not, is refused.
  if (ti_qdeg(q) < 0) return std::nullopt;
  return RatFn::make(qpoly_derivative(q), q);
}

bool tower_derivative_check(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  const std::optional<ExprId> d = diff_value(F, x, pool);
  if (!d) return false;
  const ExprId dF = simplify(*d, pool).value;
  for (double s : {0.55, 1.3, 2.1}) {
    const std::optional<double> p = eval_check_f64(dF, x, pool, s);
    const std::optional<double> q = eval_check_f64(f, x, pool, s);
    if (!p || !q) return false;
    // The +1 makes the tolerance absolute near zero: 1e-6 at f = 0, 1e-4 at |f| = 99. A comparison
    // with NaN is false, so a NaN falls through as no mismatch.
    if (std::fabs(*p - *q) > 1e-6 * (std::fabs(*q) + 1)) return false;
  }
  return true;
}

std::vector<ExprId> scale_terms_by_factor(const std::vector<ExprId>& terms, ExprId factor, ExprPool& pool) {
  std::vector<ExprId> out;
  out.reserve(terms.size());
  for (ExprId u : terms) out.push_back(simplify(pool.mul({u, factor}), pool).value);
  return out;
}

RouteOutcome risch_radical_over_transcendental(ExprId f, ExprId x, ExprPool& pool) {
  const auto pair = find_unique_tower_radical(f, x, pool);
  if (!pair || pair->first > kTowerRadicalMaxDegree) return RouteOutcome::declined();
  const auto [n, A] = *pair;
  const std::vector<TowerGenerator> gens = exp_log_generators(A, x, pool);
  // The level has a single t, so a radicand with no generator or with several does not fit.
  if (gens.size() != 1) return RouteOutcome::declined();
  const std::optional<TiLevel> lv = ti_level(gens.front(), x, pool);
  if (!lv) return RouteOutcome::declined();
  const std::optional<TExpr> r = expr_to_texpr(A, x, lv->t, pool);
  if (!r || r->is_zero()) return RouteOutcome::declined();
  const RadicalExt ext = RadicalExt::make(lv->level, *r, n);
  std::optional<RadElem> a = expr_to_radical_ext(f, A, ext, x, lv->t, pool);
  if (!a) {
    // Second attempt, with powers of the generator made visible: e^(2x)·√(eˣ+1) becomes t²·√(t+1).
    // Only the coordinates come from f1; the final check and the log still use f.
    const ExprId f1 = ti_exp_powers_to_generator(f, x, gens.front(), lv->t, pool);
    if (f1 != f) a = expr_to_radical_ext(f1, A, ext, x, lv->t, pool);
  }
  if (!a) return RouteOutcome::declined();
  // The criterion is evaluated only where its precondition holds. Its failure is a proof, so it is
  // reported as a failure, unlike the declines, which give no verdict.
  if (radical_residue_precondition(*r, n) && residue_criterion_fails(*a, *r, lv->t, n, x, pool)) {
    return RouteOutcome::failed(IntegrateError::non_elementary(
        "radical-over-transcendental integrand fails the residue criterion (Bronstein, Symbolic Integration I, "
        "the residue criterion for algebraic functions): R ∤ κ(R) in K[z], so no elementary antiderivative exists"));
  }
  const std::optional<TExpr> lambda = texpr_log_derivative(lv->level, *r);
  if (!lambda) return RouteOutcome::declined();
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < a->size(); ++i) {
    const TExpr& ai = (*a)[i];
    if (ai.is_zero()) continue;
    // a₀ carries no radical and goes back to the general integrator. Any error there, even a
    // non-elementary verdict, becomes a decline.
    if (i == 0) {
      IntegrateResult g0 = integrate(texpr_to_expr(ai, x, lv->t, pool), x, pool);
      if (!g0.ok()) return RouteOutcome::declined();
      terms.push_back(g0.value().value);
      continue;
    }
    // For f = 1/(x·√log x), t = log x, n = 2: a₁ = 1/(x·t) and f₁ = 1/(2x·t), so b₁ = 2 solves the
    // equation and F = 2·√log x.
    const TExpr fi = texpr_product(radical_ext_ratio(n, static_cast<std::int64_t>(i)), *lambda);
    // With use_bound false the 0 is ignored and the solver uses kTowerRdeMinBound.
    TowerRdeOutcome<TExpr> b = solve_rde_over_level(lv->level, fi, ai, false, 0);
    if (b.stop) return ti_stopped(*b.stop);
    if (!b.value) return RouteOutcome::declined();
    if (b.value->is_zero()) continue;
    const ExprId root = pool.pow(A, pool.rational_i32(static_cast<std::int32_t>(i), static_cast<std::int32_t>(n)));
    terms.push_back(pool.mul({texpr_to_expr(*b.value, x, lv->t, pool), root}));
  }
  const ExprId F = simplify(ti_sum(std::move(terms), pool), pool).value;
  if (!tower_derivative_check(F, f, x, pool)) return RouteOutcome::declined();
  return ti_found("risch_radical_over_transcendental", f, F);
}

RouteOutcome exp_times_radical_route(ExprId f, ExprId x, ExprPool& pool) {
  const auto pair = find_unique_tower_radical(f, x, pool);
  if (!pair || pair->first > kTowerRadicalMaxDegree) return RouteOutcome::declined();
  const auto [n, A] = *pair;
  const std::vector<TowerGenerator> agens = exp_log_generators(A, x, pool);
  if (agens.size() != 1) return RouteOutcome::declined();
  const TowerGenerator T = agens.front();
  const std::vector<TowerGenerator> fgens = exp_log_generators(f, x, pool);
  std::optional<ExprId> e;
  for (const TowerGenerator& g : fgens) {
    // Logarithms, the radicand's own generator and exponentials of non-polynomials are passed
    // over, not rejected; they stay in the integrand for the later conversion to accept or refuse.
    // Exactly one other exponential must remain: exp(x²)·√(log x+1) gives e = x².
    if (g.kind != TowerGenerator::Exp || g.node == T.node || !expr_to_qpoly(g.argument, x, pool)) continue;
    if (e) return RouteOutcome::declined();
    e = g.argument;
  }
  if (!e) return RouteOutcome::declined();
  const ExprId E = pool.func("exp", {*e});
  const std::optional<QPoly> p = expr_to_qpoly(*e, x, pool);
  if (!p) return RouteOutcome::declined();
  const RatFn de = RatFn::make(qpoly_derivative(*p), qpoly_one());
  const std::optional<TiLevel> lv = ti_level(T, x, pool);
  if (!lv) return RouteOutcome::declined();
  return ti_exp_times_radical(*lv, E, de, f, n, A, x, pool);
}

}  // namespace veltrane
