// The rationalizing substitution u^m = g (see the header).

#include "integrate/algebraic/rationalizing_subst.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <utility>

#include "eval/eval_f64.hpp"
#include "integrate/algebraic/box_search.hpp"
#include "integrate/algebraic/partial_fraction_ansatz.hpp"
#include "integrate/algebraic/rational_zero_test.hpp"
#include "integrate/algebraic/rootsum_expand.hpp"
#include "integrate/algebraic/substitution_subintegral.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "poly/qpoly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

ExprId rs_simp(ExprId e, ExprPool& pool) {
  const SubstitutionPhaseTimer timer(SubstitutionPhase::Simplification);
  return simplify(e, pool).value;
}

// The f64 list of a QPoly by GMP's truncating rational-to-double conversion.
std::vector<double> rs_f64_list(const QPoly& p) {
  std::vector<double> out;
  out.reserve(p.size());
  for (const BigRat& c : p) out.push_back(c.get_d());
  return out;
}

// Which outer function the radicand has.
enum class RsKind : std::uint8_t { Tan, Cot, Tanh, Exp };

// Each of these functions has a derivative that is a polynomial in the function itself (1 + tan²,
// −(1 + cot²), 1 − tanh², exp), which is what makes dx/du rational in u. Any other name is
// declined.
std::optional<RsKind> rs_kind(std::string_view name) {
  if (name == "tan") return RsKind::Tan;
  if (name == "cot") return RsKind::Cot;
  if (name == "tanh") return RsKind::Tanh;
  if (name == "exp") return RsKind::Exp;
  return std::nullopt;
}

// D(u) of the dx/du table (built without simplification).
ExprId rs_dx_denominator(RsKind kind, ExprId A, ExprId u, std::uint64_t m, ExprPool& pool) {
  // Each case is the derivative of g(A·x + b) with g replaced by u^m, so g² becomes u^(2m). For
  // tan(3x) and m = 2 this gives 3·(1 + u⁴).
  switch (kind) {
    case RsKind::Tan:
      return pool.mul(
          {A, pool.add({pool.integer(1), pool.pow(u, pool.integer_i64(static_cast<std::int64_t>(2 * m)))})});
    case RsKind::Cot:
      return pool.mul({pool.integer(-1), A,
                       pool.add({pool.integer(1), pool.pow(u, pool.integer_i64(static_cast<std::int64_t>(2 * m)))})});
    case RsKind::Tanh:
      return pool.mul(
          {A,
           pool.add({pool.integer(1),
                     pool.mul({pool.integer(-1), pool.pow(u, pool.integer_i64(static_cast<std::int64_t>(2 * m)))})})});
    case RsKind::Exp: return pool.mul({A, pool.pow(u, pool.integer_i64(static_cast<std::int64_t>(m)))});
  }
  return A;
}

}  // namespace

// Appends one (index, radicand) pair per radical that depends on x, repeats included, and does not
// clear `out`. The walk stops at a radical, so one nested inside its radicand is not listed, and
// the exponent of a power is not searched.
void collect_radical_pairs(ExprId e, ExprId x, const ExprPool& pool, std::vector<RadicalPair>& out) {
  const ExprNode& n = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    for (ExprId c : a->args) collect_radical_pairs(c, x, pool, out);
    return;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    for (ExprId c : m->args) collect_radical_pairs(c, x, pool, out);
    return;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    if (const auto* q = std::get_if<node::Rational>(&pool.get(p->exp))) {
      // The denominator alone gives the index: both g^(1/2) and g^(−3/2) are recorded with index
      // 2, and the numerator is dealt with later by rs_rewrite.
      const BigInt& den = q->value.get_den();
      if (den.fits_slong_p() && den > 1 && !is_free_of(pool, p->base, x)) {
        out.push_back({static_cast<std::uint64_t>(den.get_si()), p->base});
        return;
      }
    }
    collect_radical_pairs(p->base, x, pool, out);
    return;
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->args.size() == 1 && (f->name == "sqrt" || f->name == "cbrt") && !is_free_of(pool, f->args[0], x)) {
      out.push_back({f->name == "sqrt" ? 2U : 3U, f->args[0]});
      return;
    }
    for (ExprId c : f->args) collect_radical_pairs(c, x, pool, out);
  }
}

namespace {

// The function of g's argument h whose square is a rational function of g,
// and that square written in u: cos h for tan h (cos² h = 1/(1 + u^(2m))),
// sin h for cot h (sin² h = 1/(1 + u^(2m))), cosh h for tanh h
// (cosh² h = 1/(1 − u^(2m))). The derivative of g brings its even powers
// into the residual F′ − f; exp has none.
struct RsCompanion {
  ExprId node;
  ExprId square;
};

// Rebuilds e bottom up with g replaced by u^m, and gives none as soon as one part has no such
// form. A bare x outside g matches no branch and ends at the last return, so a result no longer
// contains x.
std::optional<ExprId> rs_rewrite(ExprId e, ExprId x, ExprId g, std::uint64_t m, ExprId u, const RsCompanion* companion,
                                 ExprPool& pool) {
  const auto mi = static_cast<std::int64_t>(m);
  // This test must come before the others: g is itself a function node depending on x, and the
  // Func branch below would refuse it.
  if (e == g) return pool.pow(u, pool.integer_i64(mi));
  if (is_free_of(pool, e, x)) return e;
  const ExprNode& n = pool.get(e);
  if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n)) {
    const bool is_add = std::holds_alternative<node::Add>(n);
    const IdList& args = is_add ? std::get<node::Add>(n).args : std::get<node::Mul>(n).args;
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
      // The arguments are re-read by index: building nodes may move the pool.
      const ExprNode& again = pool.get(e);
      const ExprId a = is_add ? std::get<node::Add>(again).args[i] : std::get<node::Mul>(again).args[i];
      std::optional<ExprId> r = rs_rewrite(a, x, g, m, u, companion, pool);
      if (!r) return std::nullopt;
      out.push_back(*r);
    }
    return is_add ? pool.add(std::move(out)) : pool.mul(std::move(out));
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->args.size() != 1 || f->args[0] != g) return std::nullopt;
    // With m = 6, sqrt(g) becomes u³ and cbrt(g) becomes u². The divisibility test keeps the
    // exponent an integer; without it the division would silently round.
    if (f->name == "sqrt" && m % 2 == 0) return pool.pow(u, pool.integer_i64(mi / 2));
    if (f->name == "cbrt" && m % 3 == 0) return pool.pow(u, pool.integer_i64(mi / 3));
    return std::nullopt;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    // The ids are copied out because creating nodes may move the one p points to; only base and k
    // are used from here on.
    const ExprId base = p->base;
    const ExprId k = p->exp;
    if (base == g) {
      BigRat q;
      if (const auto* i = std::get_if<node::Integer>(&pool.get(k))) {
        q = BigRat(i->value);
      } else if (const auto* r = std::get_if<node::Rational>(&pool.get(k))) {
        q = r->value;
      } else {
        return std::nullopt;
      }
      // g^q becomes u^(q·m), accepted only when q·m is an integer that fits an int. With m = 6, q
      // = −2/3 gives u^(−4); with m = 2, q = 1/3 gives 2/3 and is refused.
      BigRat km = q * BigRat(mi);
      km.canonicalize();
      if (km.get_den() != 1 || !km.get_num().fits_sint_p()) return std::nullopt;
      return pool.pow(u, pool.integer_i64(km.get_num().get_si()));
    }
    if (companion != nullptr && base == companion->node) {
      const auto* i = std::get_if<node::Integer>(&pool.get(k));
      // Only even powers can be written through the square; an odd one would need a square root
      // and a sign. For tan and m = 2, cos(h)^(−4) becomes the square to the power −2, that is (1
      // + u⁴)².
      if (i == nullptr || !i->value.fits_sint_p() || i->value.get_si() % 2 != 0) return std::nullopt;
      return pool.pow(companion->square, pool.integer_i64(i->value.get_si() / 2));
    }
    // Every other power keeps its exponent and has only its base rewritten, as in (1 + tan x)³, so
    // an exponent containing x cannot be handled.
    if (!is_free_of(pool, k, x)) return std::nullopt;
    std::optional<ExprId> b = rs_rewrite(base, x, g, m, u, companion, pool);
    if (!b) return std::nullopt;
    return pool.pow(*b, k);
  }
  return std::nullopt;
}

}  // namespace

// No companion is passed, so an integrand containing cos² h beside tan h gives none here, although
// the residual check below accepts such powers.
std::optional<ExprId> rewrite_in_subst_var(ExprId e, ExprId x, ExprId g, std::uint64_t m, ExprId u, ExprPool& pool) {
  return rs_rewrite(e, x, g, m, u, nullptr, pool);
}

// Rewrites the residual r in u with the companion of g, then applies the exact zero test to the
// result. True is a proof; false also covers an unsupported g, a part that cannot be rewritten and
// a form the zero test cannot read.
bool residual_vanishes_in_subst_var(ExprId r, ExprId x, ExprId g, std::uint64_t m, ExprId u, ExprPool& pool) {
  const auto* gf = std::get_if<node::Func>(&pool.get(g));
  if (gf == nullptr || gf->args.size() != 1) return false;
  const std::optional<RsKind> kind = rs_kind(gf->name);
  if (!kind) return false;
  const ExprId h = gf->args[0];
  // u^(2m) stands for g², the quantity in the identities cos² h = 1/(1 + tan² h), sin² h = 1/(1 +
  // cot² h) and cosh² h = 1/(1 − tanh² h).
  const ExprId u2m = pool.pow(u, pool.integer_i64(2 * static_cast<std::int64_t>(m)));
  std::optional<RsCompanion> companion;
  switch (*kind) {
    case RsKind::Tan:
    case RsKind::Cot:
      companion = RsCompanion{pool.func(*kind == RsKind::Tan ? "cos" : "sin", {h}),
                              pool.pow(pool.add({pool.integer(1), u2m}), pool.integer(-1))};
      break;
    case RsKind::Tanh:
      companion =
          RsCompanion{pool.func("cosh", {h}),
                      pool.pow(pool.add({pool.integer(1), pool.mul({pool.integer(-1), u2m})}), pool.integer(-1))};
      break;
    case RsKind::Exp: break;
  }
  const std::optional<ExprId> in_u = rs_rewrite(r, x, g, m, u, companion ? &*companion : nullptr, pool);
  return in_u && rational_function_vanishes(*in_u, u, pool);
}

// Gives 165 ascending points from −6 to about 5.988; sample_run_intervals depends on the ascending
// order.
std::vector<double> substitution_sample_grid() {
  std::vector<double> grid;
  for (double v = -6.0; v < 6.0; v += 0.0731) grid.push_back(v);
  return grid;
}

// Turns each unbroken run of accepted points into an interval pulled in at both ends, and returns
// at most three, longest first. The predicate is tested only at the points, so a gap narrower than
// the spacing goes unnoticed.
std::vector<std::pair<double, double>> sample_run_intervals(const std::vector<double>& points,
                                                            const std::function<bool(double)>& predicate) {
  std::vector<std::pair<double, double>> out;
  bool open = false;
  double lo = 0.0;
  double hi = 0.0;
  auto close = [&]() {
    // Each end gives up 12% of the run, which keeps the interval away from the edge of the domain:
    // a run from 0 to 1 becomes 0.12 to 0.88. What remains must be longer than 0.2, so on the grid
    // above a run needs at least five points (width 0.2924, trimmed to about 0.222).
    const double d = 0.12 * (hi - lo);
    if ((hi - d) - (lo + d) > 0.2) out.emplace_back(lo + d, hi - d);
    open = false;
  };
  for (double p : points) {
    if (predicate(p)) {
      if (!open) lo = p;
      hi = p;
      open = true;
    } else if (open) {
      close();
    }
  }
  // A run that reaches the last point meets no rejected point to close it in the loop.
  if (open) close();
  // The stable sort keeps intervals of equal length in left-to-right order, so the choice of three
  // is deterministic.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return (a.second - a.first) > (b.second - b.first); });
  if (out.size() > 3) out.resize(3);
  return out;
}

// The returned function holds the pool by reference and must not outlive it.
std::function<bool(double)> radicand_predicate(ExprId g, ExprId x, std::uint64_t m, const ExprPool& pool) {
  return [g, x, m, &pool](double v) {
    const std::optional<double> y = eval_f64_at(g, x, v, pool);
    if (!y || !std::isfinite(*y)) return false;
    // An odd root is real for either sign of g, so a finite value is enough. An even root needs g
    // positive, and the margin of 1e-4 keeps the points off the branch point at g = 0.
    return m % 2 == 1 || *y > 1e-4;
  };
}

NumericCheckPlan with_radicand_predicate(NumericCheckPlan checker, ExprId g, ExprId x, std::uint64_t m,
                                         const ExprPool& pool) {
  checker.in_domain = radicand_predicate(g, x, m, pool);
  return checker;
}

// Replaces g by u^m, integrates the resulting rational function of u, puts g^(1/m) back and lets
// the gate check the candidate against f. Unsuitable shapes and rejected candidates are declined;
// the one error made here is for a rational integrand from which no candidate could be built.
RouteResult rationalizing_substitution(ExprId f, ExprId x, ExprPool& pool) {
  std::vector<RadicalPair> pairs;
  collect_radical_pairs(f, x, pool, pairs);
  if (pairs.empty()) return RouteDeclined{};
  const ExprId g = pairs[0].radicand;
  // All radicals must share the same radicand node, since a single u can remove the roots of only
  // one g.
  for (const RadicalPair& p : pairs) {
    if (p.radicand != g) return RouteDeclined{};
  }
  if (expr_to_qpoly(g, x, pool)) return RouteDeclined{};
  std::uint64_t m = 1;
  for (const RadicalPair& p : pairs) {
    // The least common multiple makes every root of g an integer power of u: a square root with a
    // cube root gives m = 6. A square root, a cube root and an eighth root would give 24, over the
    // limit of 12, and are declined.
    m = std::lcm(m, p.index);
    if (m > 12) return RouteDeclined{};
  }
  if (m < 2) return RouteDeclined{};
  const auto* gf = std::get_if<node::Func>(&pool.get(g));
  if (gf == nullptr || gf->args.size() != 1) return RouteDeclined{};
  const std::optional<RsKind> kind = rs_kind(gf->name);
  if (!kind) return RouteDeclined{};
  std::optional<QPoly> h = expr_to_qpoly(gf->args[0], x, pool);
  if (!h) return RouteDeclined{};
  qpoly_trim(*h);
  // The argument must be a·x + b with a ≠ 0. Its derivative is then the constant a; with a higher
  // degree x would survive in dx/du. The shift b plays no part in D.
  if (qpoly_degree(*h) != 1) return RouteDeclined{};
  const BigRat a = (*h)[1];

  const ExprId u = pool.symbol("$subst_u$", Domain::Real, true);
  const std::optional<ExprId> r = rewrite_in_subst_var(f, x, g, m, u, pool);
  if (!r) return RouteDeclined{};
  const auto mi = static_cast<std::int64_t>(m);
  const ExprId D = rs_dx_denominator(*kind, rational_to_expr(pool, a), u, m, pool);
  // Differentiating g = u^m gives m·u^(m−1)·du = D·dx, hence this quotient. For sqrt(tan x), f
  // becomes u and dx/du is 2u/(1 + u⁴), so the integrand in u is 2u²/(1 + u⁴).
  const ExprId dxdu =
      pool.mul({pool.integer_i64(mi), pool.pow(u, pool.integer_i64(mi - 1)), pool.pow(D, pool.integer(-1))});
  const ExprId fu = rs_simp(pool.mul({*r, dxdu}), pool);
  // Both polynomials have rational coefficients, so an integrand that keeps a symbolic parameter
  // or an irrational constant is declined here.
  std::optional<std::pair<QPoly, QPoly>> nd = expr_to_ratfn(fu, u, pool);
  if (!nd) return RouteDeclined{};
  const std::vector<double> Nf = rs_f64_list(nd->first);
  const std::vector<double> Df = rs_f64_list(nd->second);
  // The coefficients were converted to double for the ansatz; a denominator whose entries all
  // became 0.0, or an empty one, would leave it nothing to work with.
  if (std::all_of(Df.begin(), Df.end(), [](double c) { return c == 0.0; })) return RouteDeclined{};

  std::optional<ExprId> driver;
  {
    // A failure or an answer containing a RootSum is not final: driver stays empty and the ansatz
    // gets its turn.
    IntegrateResult res = integrate_substituted(fu, u, pool);
    if (res.ok() && !contains_rootsum(res.value().value, pool)) driver = res.value().value;
  }
  const ExprId ux = m == 2   ? pool.func("sqrt", {g})
                    : m == 3 ? pool.func("cbrt", {g})
                             : pool.pow(g, pool.rational_i64(1, mi));
  // Candidates are built in u and must return to x before the gate, which compares them with the
  // original f.
  const auto back_substituted = [&](ExprId c) {
    SubsMapping s;
    s[u] = ux;
    return rs_simp(subs(c, s, pool), pool);
  };

  const std::vector<double> grid = substitution_sample_grid();
  NumericCheckPlan checker;
  checker.points = grid;
  checker = with_radicand_predicate(std::move(checker), g, x, m, pool);
  // The boxes come from the predicate installed just above, so that step must precede this loop.
  // When no run is long enough, the list stays empty.
  for (const auto& [lo, hi] : sample_run_intervals(grid, checker.in_domain)) {
    if (std::isfinite(lo) && std::isfinite(hi) && lo < hi) checker.boxes.emplace_back(lo, hi);
  }
  GateOptions options;
  options.box_stage = BoxStage::Optional;
  options.box = BoxEnclosureSettings{6, 1e-7, 16, 2, 96};
  options.sample_tol = 1e-7;
  options.min_samples = 8;
  options.exact_first = true;
  options.use_egraph = false;
  options.min_level = 0;
  // The residual F′ − f is a rational function of u once written in u: the
  // gate's exact stage proves it zero there when simplification in x does
  // not cancel it (a rational function of √(tan x), cos x and √2, say), and
  // the box stage then has nothing left to certify.
  options.exact_zero = [&](ExprId residual) { return residual_vanishes_in_subst_var(residual, x, g, m, u, pool); };
  const GateIntegrand integrand{nullptr, f};
  // Takes one candidate at a time, so that the ansatz need not be computed when the first
  // candidate passes.
  const auto gate = [&](ExprId c) {
    const SubstitutionPhaseTimer timer(SubstitutionPhase::Gate);
    return gate_first_accepted_candidate({c}, integrand, x, checker, options, pool);
  };

  // The candidates are gated in order, the driver's first; the ansatz is
  // made only when the driver's candidate is missing or rejected, since the
  // first passing candidate is the answer either way.
  std::optional<std::pair<GateVerdict, ExprId>> pass;
  if (driver) pass = gate(back_substituted(*driver));
  if (!pass) {
    std::optional<ExprId> A;
    {
      const SubstitutionPhaseTimer timer(SubstitutionPhase::Ansatz);
      A = partial_fraction_ansatz(Nf, Df, u, pool);
    }
    // The error is for the case where neither method produced a candidate. When the driver's
    // candidate was rejected and the ansatz finds nothing, control falls through to the decline
    // below.
    if (!driver && !A) {
      return IntegrateError::not_implemented("rationalizing substitution u^" + std::to_string(m) + " = " +
                                             display_plain(pool, g) +
                                             " produced a rational integrand this engine cannot integrate");
    }
    if (A) pass = gate(back_substituted(*A));
  }
  // No candidate passed the gate, so no unchecked antiderivative is returned; the route is
  // declined instead.
  if (!pass) return RouteDeclined{};
  // The answer is the expression the gate handed back. The log gets one step from f to that
  // answer, and the steps of the integration in u are not copied into it.
  DerivationLog log{pass->second, {}};
  log.push(DerivationStep{"rationalizing_substitution", f, pass->second, {}});
  return log;
}

}  // namespace veltrane
