/*
 * Integrates a polynomial in t = log(u), held as a coefficient list whose index i stands for tⁱ.
 * integrate_log_tower builds the list, looks for a proof that the top coefficient cannot be
 * integrated, and hands the list to risch_log_deriv_poly, which removes powers from the top and
 * asks integrate_base for the integrals of coefficients. integrate_base tries its methods from the
 * narrowest to the general driver, which can come back into this code on the same stack. The
 * thread's guard set is the state those nested calls share, so a triple must be in it before the
 * driver is entered.
 */
#include "integrate/risch/log_case.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>
#include <tuple>
#include <unordered_set>

#include "diff/diff.hpp"
#include "eval/eval_f64.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/integrate_rules.hpp"
#include "integrate/rational_integrate.hpp"
#include "integrate/risch/constant_field_expr.hpp"
#include "integrate/risch/k_rational_integrate.hpp"
#include "integrate/risch/poly_rde.hpp"
#include "integrate/risch/rational_rde.hpp"
#include "kernel/dag.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

using GuardTriple = std::tuple<ExprId, ExprId, ExprId>;

// Folds the three ids in order, so a permuted triple gets a different running value. The final
// shift brings high bits down into the low ones, which a table that picks its bucket from the low
// bits would otherwise miss.
struct GuardTripleHash {
  std::size_t operator()(const GuardTriple& t) const noexcept {
    const auto [a, b, c] = t;
    std::uint64_t h = a;
    h = h * 0x9E3779B97F4A7C15ULL + b;
    h = h * 0x9E3779B97F4A7C15ULL + c;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// One set per thread: nested integrate_base calls on one stack see each other's triples, and
// integrations on other threads do not interfere.
std::unordered_set<GuardTriple, GuardTripleHash>& lc_guard() {
  thread_local std::unordered_set<GuardTriple, GuardTripleHash> set;
  return set;
}

// Holds one triple in the guard for its lifetime, panics included.
class LcGuardEntry {
 public:
  // insert reports false when the triple is already held. The destructor then leaves it in place,
  // because the outer entry that inserted it still needs it.
  explicit LcGuardEntry(GuardTriple t) : triple_(t) { inserted_ = lc_guard().insert(t).second; }
  ~LcGuardEntry() {
    if (inserted_) lc_guard().erase(triple_);
  }
  // A copy would erase the same triple a second time, possibly while the original still relies on
  // it, so copying is ruled out.
  LcGuardEntry(const LcGuardEntry&) = delete;
  LcGuardEntry& operator=(const LcGuardEntry&) = delete;
  bool inserted() const { return inserted_; }

 private:
  GuardTriple triple_;
  bool inserted_ = false;
};

// True when a and b differ by a factor free of x: their quotient simplifies to
// a constant, or it takes one value, to within rounding, at sample points where
// both have values. The simplifier leaves a rational base standing, (x·1/2)⁻¹
// and (1/2)⁻³ among them, so coefficients equal as functions often differ in
// form; the guard only refuses on this answer, it never builds on it.
bool lc_constant_multiple(ExprId a, ExprId b, ExprId x, ExprPool& pool) {
  // Runs from cheap to costly: equal ids, then a symbolic quotient, then sampling. For a = 2x and
  // b = x the quotient already simplifies to 2, and the sampling is not reached.
  if (a == b) return true;
  if (is_free_of(pool, simplify(pool.mul({a, pool.pow(b, pool.integer(-1))}), pool).value, x)) return true;
  static constexpr double kPoints[] = {0.3719, 0.9137, 1.4231, 2.1719, 2.8123, 3.6411};
  std::optional<double> ratio;
  int agreeing = 0;
  for (double p : kPoints) {
    const std::optional<double> va = eval_f64_at(a, x, p, pool);
    const std::optional<double> vb = eval_f64_at(b, x, p, pool);
    // A point outside either domain, or where b vanishes, gives no usable ratio. It is skipped and
    // counts neither for nor against.
    if (!va || !vb || !std::isfinite(*va) || !std::isfinite(*vb) || *vb == 0.0) continue;
    const double r = *va / *vb;
    if (!std::isfinite(r)) continue;
    if (!ratio) {
      // The first usable ratio becomes the reference for the later points. The tolerance is
      // relative with a floor: for a ratio of 2 it is 3e-9, for a ratio near 0 it is about 1e-9.
      ratio = r;
    } else if (std::abs(r - *ratio) > 1e-9 * (1.0 + std::abs(*ratio))) {
      return false;
    }
    ++agreeing;
  }
  // At least four of the six points must have given a ratio, the first one included. With fewer
  // the evidence is too thin and the answer is false, which lets the integration go on.
  return agreeing >= 4;
}

// The logarithm's argument, or none for any other node.
std::optional<ExprId> lc_log_argument(ExprId t, const ExprPool& pool) {
  const ExprNode& n = pool.get(t);
  if (kind_of(n) != NodeKind::Func) return std::nullopt;
  const auto& f = std::get<node::Func>(n);
  if (f.name != "log" || f.args.size() != 1) return std::nullopt;
  return f.args[0];
}

// An active triple that the new one repeats up to the form of its nodes: the
// coefficient a constant multiple of the active one and the generator a
// logarithm that differs from the active one by a constant (log(x/2) beside
// log(x)). Integration by parts that alternates between two logarithms comes
// back to its first coefficient in such a form (a power of 1/2 left standing,
// the argument written x·2⁻¹ or x·1/2), which the comparison of ids misses.
bool lc_guard_repeats(ExprId v, ExprId t, ExprId x, ExprPool& pool) {
  const auto u = lc_log_argument(t, pool);
  // The loop runs over a copy, so it does not depend on the guard set staying unchanged while the
  // comparisons call the simplifier and the evaluator.
  std::vector<GuardTriple> active(lc_guard().begin(), lc_guard().end());
  for (const auto& [v0, t0, x0] : active) {
    if (x0 != x) continue;
    if (t0 != t) {
      // With different generators both must be logarithms with proportional arguments. For
      // log(x/2) and log(x) the arguments have ratio 1/2, so the generators differ by the constant
      // log(1/2).
      const auto u0 = lc_log_argument(t0, pool);
      if (!u || !u0 || !lc_constant_multiple(*u, *u0, x, pool)) continue;
    }
    if (lc_constant_multiple(v, v0, x, pool)) return true;
  }
  return false;
}

// Matches a literal Integer node and nothing else. An expression that merely equals v, such as an
// unsimplified sum, answers false, so callers simplify first where the value matters.
bool lc_is_int(ExprId e, const ExprPool& pool, long v) {
  const ExprNode& n = pool.get(e);
  return kind_of(n) == NodeKind::Integer && std::get<node::Integer>(n).value == v;
}

bool lc_is_log(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (kind_of(n) != NodeKind::Func) return false;
  const auto& f = std::get<node::Func>(n);
  return f.name == "log" && f.args.size() == 1;
}

// A closed list: any name missing from it counts as special in lc_holds_special, so a new
// elementary function has to be added here before strict mode will accept it.
bool lc_elementary_name(const node::Func& f) {
  static constexpr std::string_view kNames[] = {"exp",  "log",  "sqrt", "cbrt", "sin",   "cos",   "tan",   "cot",
                                                "sec",  "csc",  "asin", "acos", "atan",  "acot",  "sinh",  "cosh",
                                                "tanh", "coth", "sech", "csch", "asinh", "acosh", "atanh", "abs"};
  for (std::string_view n : kNames)
    if (f.name == n) return true;
  return false;
}

// A function outside the elementary ones, or a RootSum node.
bool lc_holds_special(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::RootSum: return true;
    case NodeKind::Add:
      for (ExprId a : std::get<node::Add>(n).args)
        if (lc_holds_special(a, pool)) return true;
      return false;
    case NodeKind::Mul:
      for (ExprId a : std::get<node::Mul>(n).args)
        if (lc_holds_special(a, pool)) return true;
      return false;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      return lc_holds_special(p.base, pool) || lc_holds_special(p.exp, pool);
    }
    // An elementary function can still carry a special one in its arguments, so the search goes on
    // below it.
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (!lc_elementary_name(f)) return true;
      for (ExprId a : f.args)
        if (lc_holds_special(a, pool)) return true;
      return false;
    }
    // Other node kinds, numbers and symbols among them, count as holding nothing special.
    default: return false;
  }
}

// The acceptance test of integrate_base: F simplified, or nothing when
// strict mode rejects it.
std::optional<ExprId> lc_accept(ExprId F, ExprId t, BaseMode mode, ExprPool& pool) {
  // The tests look at the simplified form, so a t or a special function that cancels out does not
  // cause a rejection.
  const ExprId v = simplify(F, pool).value;
  if (mode == BaseMode::Strict && (contains_subexpr(pool, v, t) || lc_holds_special(v, pool))) return std::nullopt;
  return v;
}

// An empty list means the sum 0, and a single term is returned as it is, without an Add node
// around it.
ExprId lc_sum_or_single(std::vector<ExprId> terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

// The top index: the last position that is not the literal 0, else 0.
std::size_t lc_top_index(const std::vector<ExprId>& c, const ExprPool& pool) {
  for (std::size_t i = c.size(); i-- > 0;)
    if (!lc_is_int(c[i], pool, 0)) return i;
  // 0 is the answer both for an all-zero list and for one whose only nonzero entry is c_0. The
  // caller treats the two alike, as an integrand without a positive power of t.
  return 0;
}

// The callers pass n of at least 1. For n = 1 the generator itself is returned, which avoids a t¹
// node.
ExprId lc_power_of_t(ExprId t, std::size_t n, ExprPool& pool) {
  if (n == 1) return t;
  return pool.intern(node::Pow{t, pool.integer_i64(static_cast<std::int64_t>(n))});
}

// q·P unless q is 1.
ExprId lc_times_unless_one(ExprId q, ExprId p, ExprPool& pool) {
  if (lc_is_int(q, pool, 1)) return p;
  return pool.mul({q, p});
}

// Turns a failed differentiation into an error that names u, for the steps that cannot go on
// without u′.
Result<ExprId, IntegrateError> lc_derivative(ExprId u, ExprId x, ExprPool& pool) {
  DiffResult d = diff(u, x, pool);
  if (!d.ok()) {
    return err(IntegrateError::not_implemented("could not differentiate " + display_plain(pool, u) + ": " +
                                               diff_error_text(d.error())));
  }
  return d.value().value;
}

// Appends v's simplification steps to the log and returns its value.
ExprId lc_simplify_into(ExprId e, ExprPool& pool, DerivationLog& log) {
  DerivationLog s = simplify(e, pool);
  log.extend(std::move(s.steps));
  return s.value;
}

// The coefficient list after ∫c_n: c_{n−1} gains −n·w·D.
std::vector<ExprId> lc_corrected(const std::vector<ExprId>& c, std::size_t n, ExprId w, ExprId D, ExprPool& pool) {
  // Follows from ∫c_n·tⁿ = w·tⁿ − ∫n·w·t′·tⁿ⁻¹ with w = ∫c_n and D = t′. For ∫log(x) dx the list
  // is [0, 1], w = x and D = 1/x, so delta is −1 and the new list is [−1]. It needs n ≥ 1, and the
  // result has exactly n entries, which is what makes the descent end.
  std::vector<ExprId> lower(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n));
  const ExprId delta = simplify(pool.mul({pool.integer_i64(-static_cast<std::int64_t>(n)), w, D}), pool).value;
  lower[n - 1] = simplify(pool.add({lower[n - 1], delta}), pool).value;
  return lower;
}

// The number-field test of the top coefficient: a NonElementary (or a
// budget failure) when y′ + c·(n+1)·t′ = r has no solution over K(x).
std::optional<IntegrateError> lc_precheck(const std::vector<ExprId>& coeffs, std::size_t n, ExprId u, ExprId x,
                                          ExprPool& pool) {
  // The constant factor is split off because it does not affect solvability: a solution for r,
  // multiplied by that factor, is one for c_n.
  const ExprId cn = simplify(coeffs[n], pool).value;
  const ExprId r = split_constant_factor(cn, x, pool).second;
  auto constants = classify_algebraic_constants(r, pool);
  if (!constants) return std::nullopt;
  // K is built from the constants of r alone, so a lower coefficient with constants outside K
  // fails its conversion below.
  const ConstantField cf = number_field_from_constants(*constants);
  auto rk = expr_to_kratfn(r, x, cf.images, cf.field, pool);
  if (!rk) return std::nullopt;
  // The solver's answer counts as a proof when the lower coefficients lie in K(x) too. One that
  // cannot be converted, perhaps because it holds another logarithm, ends the test without a
  // verdict. Zero coefficients need no check.
  for (std::size_t j = 0; j < n; ++j) {
    const ExprId cj = simplify(coeffs[j], pool).value;
    if (lc_is_int(cj, pool, 0)) continue;
    const ExprId rj = split_constant_factor(cj, x, pool).second;
    if (!expr_to_kratfn(rj, x, cf.images, cf.field, pool)) return std::nullopt;
  }
  auto du = diff_value(u, x, pool);
  if (!du) return std::nullopt;
  const ExprId dus = simplify(*du, pool).value;
  // u′ = 0 makes t a constant, so there is no logarithmic tower to prove anything about.
  if (lc_is_int(dus, pool, 0)) return std::nullopt;
  const ExprId tp = simplify(pool.mul({dus, pool.pow(u, pool.integer(-1))}), pool).value;
  auto tk = expr_to_kratfn(tp, x, cf.images, cf.field, pool);
  if (!tk) return std::nullopt;
  // For ∫log(x)/(x+1) dx, n = 1 and the equation is y′ + 2c/x = 1/(x+1). The derivative of a
  // rational y has no residue, so nothing on the left can supply the residue 1 at x = −1, and
  // there is no solution.
  KResult<LogRdeOutcome> out =
      solve_log_rde_over_k(cf.field, rk->first, rk->second, tk->first, tk->second, static_cast<std::int64_t>(n));
  // A solver failure and any outcome other than NoSolution prove nothing, and the caller goes on
  // to the real integration.
  if (!out || out->kind != LogRdeOutcome::Kind::NoSolution) return std::nullopt;
  // A spent budget is reported ahead of the proof.
  if (auto stop = integrate_budget_check()) return stop;
  const std::string us = display_plain(pool, u);
  return IntegrateError::non_elementary(
      "∫ Σ c_k·log(" + us +
      ")^k dx: the top coefficient has a K-irrational pole whose residue is not a constant multiple of the tower "
      "generator's logarithmic derivative — the Risch equation y′ + (n+1)·c·t′ = c_n for the top coefficient" +
      " (primitive case) has no solution, so the integral is non-elementary (dilogarithm-type)" +
      " (Bronstein, Symbolic Integration I, the logarithmic case)");
}

}  // namespace

std::size_t base_guard_size() { return lc_guard().size(); }

// Finds an integrand with a power of a logarithm, log(x)² for example, or a product of a logarithm
// with another factor that depends on x. Sums, products and powers are searched; function
// arguments are not, so exp(x·log(x)) answers false.
bool has_log_power_shape(ExprId root, ExprId x, ExprPool& pool) {
  // Memoised: the answer at a node does not depend on where it occurs.
  return memoised_query<bool>(root, [&](ExprId e, auto&& recurse) -> bool {
    const ExprNode& n = pool.get(e);
    switch (kind_of(n)) {
      case NodeKind::Pow: {
        const auto p = std::get<node::Pow>(n);
        if (lc_is_log(p.base, pool)) {
          auto k = expr_as_small_int(pool, p.exp, 8);
          if (k && *k >= 2) return true;
        }
        // A power of a product is judged by its distributed factors. (x·log(x))² gives x² and
        // log(x)², and the second one matches. If no factor matches, the undistributed form is not
        // searched again.
        if (auto factors = distribute_pow_over_mul(e, pool)) {
          for (ExprId f : *factors)
            if (recurse(f)) return true;
          return false;
        }
        return recurse(p.base) || recurse(p.exp);
      }
      case NodeKind::Mul: {
        // The arguments are copied so that the loops do not depend on the node's storage while the
        // recursion works on the pool.
        const std::vector<ExprId> args(std::get<node::Mul>(n).args.begin(), std::get<node::Mul>(n).args.end());
        bool has_log = false, has_other = false;
        for (ExprId a : args) {
          if (lc_is_log(a, pool)) {
            has_log = true;
          } else if (!is_free_of(pool, a, x)) {
            has_other = true;
          }
        }
        // x·log(x) qualifies and 3·log(x) does not, since 3 is free of x. A product of logarithms
        // alone sets has_log without has_other and is not matched here.
        if (has_log && has_other) return true;
        for (ExprId a : args)
          if (recurse(a)) return true;
        return false;
      }
      case NodeKind::Add: {
        const std::vector<ExprId> args(std::get<node::Add>(n).args.begin(), std::get<node::Add>(n).args.end());
        for (ExprId a : args)
          if (recurse(a)) return true;
        return false;
      }
      default: return false;
    }
  });
}

// For u = x² and r = 1/x, u′ = 2x and κ = (1/x)·x²/(2x) = 1/2, so r is half of t′ = 2/x. When the
// flag is false the second member must not be used: it is a bare 0 id or a quotient that still
// depends on x.
std::pair<bool, ExprId> log_derivative_multiple(ExprId r, ExprId u, ExprId x, ExprPool& pool) {
  auto du = diff_value(u, x, pool);
  if (!du) return {false, 0};
  const ExprId d = simplify(*du, pool).value;
  if (lc_is_int(d, pool, 0)) return {false, 0};
  const ExprId kappa = simplify(pool.mul({r, u, pool.pow(d, pool.integer(-1))}), pool).value;
  return {is_free_of(pool, kappa, x), kappa};
}

TowerCaseResult integrate_log_tower(ExprId integrand, const TowerGenerator& generator, ExprId x, ExprPool& pool,
                                    DerivationLog& log) {
  if (generator.kind != TowerGenerator::Log) {
    return err(IntegrateError::not_implemented("integrate_log_tower called with non-Log level"));
  }
  const ExprId t = generator.node, u = generator.argument;
  auto tower = build_tower(integrand, t, pool);
  if (!tower) {
    // If a budget stop is pending it is taken and reported as such, so a decomposition cut short
    // is not mistaken for an unsupported integrand.
    if (auto b = risch_context_take()) return err(budget_error_text(*b));
    return err(IntegrateError::not_implemented("could not decompose " + display_plain(pool, integrand) +
                                               " as a polynomial in log(" + display_plain(pool, u) + ")"));
  }
  std::vector<ExprId> c = *tower;
  while (!c.empty() && lc_is_int(c.back(), pool, 0)) c.pop_back();
  // Keeps c[0] valid for a zero integrand, whose coefficients have all been dropped.
  if (c.empty()) c.push_back(pool.integer(0));
  // Without a positive power of t there is no tower step to take, and the answer may contain t,
  // hence the lenient mode.
  if (c.size() == 1) return integrate_base(c[0], t, x, pool, log, BaseMode::Lenient);
  // Runs after the trimming, so the last index is the true top and is at least 1 here.
  if (auto proof = lc_precheck(c, c.size() - 1, u, x, pool)) return err(std::move(*proof));
  return risch_log_deriv_poly(std::move(c), t, u, x, pool, log);
}

// The levels run from the top power down; each level's result is its own
// terms plus the result of the levels below, so the levels are kept on a
// list while descending and combined while ascending (a high power of log
// must not cost one stack frame per level).
TowerCaseResult risch_log_deriv_poly(std::vector<ExprId> c, ExprId t, ExprId u, ExprId x, ExprPool& pool,
                                     DerivationLog& log) {
  struct Level {
    std::vector<ExprId> heads;  // the level's own terms, none of them the literal 0
    ExprId cn;                  // the simplified top coefficient
    const char* tag;            // the step pushed, or none (the sum branch)
  };
  std::vector<Level> levels;
  // The integral of the levels below the current one. It is set when the descent reaches c_0 and
  // grows on the way back up.
  ExprId R = pool.integer(0);
  // Each pass that does not leave the loop cuts the list to n ≥ 1 entries, so the descent reaches
  // n = 0 after finitely many passes. An empty input list skips it and gives 0.
  while (!c.empty()) {
    if (auto stop = integrate_budget_check()) return err(std::move(*stop));
    const std::size_t n = lc_top_index(c, pool);
    if (n == 0) {
      const ExprId c0 = simplify(c[0], pool).value;
      // c_0 carries no power of t, so its integral is added as it stands and may contain t or
      // special functions.
      auto [k, r] = split_constant_factor(c0, x, pool);
      TowerCaseResult R0 = integrate_base(r, t, x, pool, log, BaseMode::Lenient);
      if (!R0.ok()) return R0;
      R = mul_by_coefficient(pool, k, R0.value());
      break;
    }
    const ExprId cn = simplify(c[n], pool).value;
    // A coefficient can be zero without being the literal 0, for instance after terms cancel. Its
    // level is dropped, and the loop looks for a new top.
    if (lc_is_int(cn, pool, 0)) {
      c.resize(n);
      continue;
    }
    // c_n = l·r with l free of x. The tests and integrals below work on r, and l is multiplied
    // back into each result.
    auto [l, r] = split_constant_factor(cn, x, pool);
    const ExprId inv_n1 = pool.intern(node::Pow{pool.integer_i64(static_cast<std::int64_t>(n) + 1), pool.integer(-1)});
    const ExprId t_n1 = lc_power_of_t(t, n + 1, pool);

    // Branch a: c_n = κ·t′.
    if (auto [is_multiple, kappa] = log_derivative_multiple(r, u, x, pool); is_multiple) {
      // ∫κ·t′·tⁿ = κ·tⁿ⁺¹/(n+1). For 3·log(x)²/x this gives l = 3, κ = 1 and inv_n1 = 1/3, so q =
      // 1 and the head is plain t³. The lower coefficients stay as they are.
      const ExprId q = simplify(pool.mul({l, kappa, inv_n1}), pool).value;
      levels.push_back(Level{{lc_times_unless_one(q, t_n1, pool)}, cn, "risch_log_deriv_poly"});
      c.resize(n);
      continue;
    }

    // Branch b: a sum of multiples of t′ and other terms.
    if (kind_of(pool.get(r)) == NodeKind::Add) {
      std::vector<ExprId> kappas, others;
      const std::vector<ExprId> terms(std::get<node::Add>(pool.get(r)).args.begin(),
                                      std::get<node::Add>(pool.get(r)).args.end());
      for (ExprId s : terms) {
        auto [ok, ks] = log_derivative_multiple(s, u, x, pool);
        if (ok) {
          kappas.push_back(ks);
        } else {
          others.push_back(s);
        }
      }
      // Both groups must be present for the split to gain anything; otherwise the whole of r goes
      // to integration by parts. For (1/x + 1)·log(x) the first term gives ½·t², the second gives
      // x·t and the correction −1, and the result is ½·t² + x·t − x.
      if (!kappas.empty() && !others.empty()) {
        const ExprId ksum = lc_sum_or_single(kappas, pool);
        const ExprId osum = lc_sum_or_single(others, pool);
        const ExprId q = simplify(pool.mul({l, ksum, inv_n1}), pool).value;
        Level level{{lc_times_unless_one(q, t_n1, pool)}, cn, nullptr};
        if (!lc_is_int(osum, pool, 0)) {
          // Strict, because w becomes part of the next lower coefficient: a t inside it would
          // break the list's meaning as coefficients of powers of t.
          TowerCaseResult W = integrate_base(osum, t, x, pool, log, BaseMode::Strict);
          if (!W.ok()) return W;
          const ExprId w = simplify(mul_by_coefficient(pool, l, W.value()), pool).value;
          level.heads.push_back(lc_times_unless_one(w, lc_power_of_t(t, n, pool), pool));
          auto du = lc_derivative(u, x, pool);
          if (!du.ok()) return err(std::move(du.error()));
          const ExprId D =
              simplify(pool.mul({simplify(du.value(), pool).value, pool.pow(u, pool.integer(-1))}), pool).value;
          c = lc_corrected(c, n, w, D, pool);
        } else {
          c.resize(n);
        }
        levels.push_back(std::move(level));
        continue;
      }
    }

    // Branch c: integration by parts.
    TowerCaseResult W = integrate_base(r, t, x, pool, log, BaseMode::Strict);
    if (!W.ok()) return W;
    const ExprId w = simplify(mul_by_coefficient(pool, l, W.value()), pool).value;
    const ExprId P = lc_times_unless_one(w, lc_power_of_t(t, n, pool), pool);
    auto du = lc_derivative(u, x, pool);
    if (!du.ok()) return err(std::move(du.error()));
    const ExprId V = simplify(du.value(), pool).value;
    const ExprId D =
        lc_is_int(u, pool, 1) ? pool.integer(0) : simplify(pool.mul({V, pool.pow(u, pool.integer(-1))}), pool).value;
    c = lc_corrected(c, n, w, D, pool);
    levels.push_back(Level{{P}, cn, "risch_log_ibp"});
  }
  // The levels were stored from the top down, so walking backwards adds the lowest first, and R is
  // complete for everything beneath a level when that level is reached.
  for (std::size_t i = levels.size(); i-- > 0;) {
    if (auto stop = integrate_budget_check()) return err(std::move(*stop));
    Level& level = levels[i];
    std::vector<ExprId> parts;
    for (ExprId h : level.heads)
      if (!lc_is_int(h, pool, 0)) parts.push_back(h);
    if (!lc_is_int(R, pool, 0)) parts.push_back(R);
    R = lc_simplify_into(lc_sum_or_single(std::move(parts), pool), pool, log);
    // The step pairs the level's top coefficient with R as it stands now: the integral of this
    // level together with all lower ones.
    if (level.tag) log.push(DerivationStep{level.tag, level.cn, R, {}});
  }
  return R;
}

TowerCaseResult integrate_base(ExprId c, ExprId t, ExprId x, ExprPool& pool, DerivationLog& log, BaseMode mode) {
  const ExprId v = simplify(c, pool).value;
  if (lc_is_int(v, pool, 0)) return pool.integer(0);
  {
    // The rule engine writes to a scratch log, so the steps of a failed or rejected attempt do not
    // reach the caller's derivation.
    DerivationLog scratch{0, {}};
    auto F = integrate_by_rules(v, x, pool, scratch);
    if (F.ok()) {
      if (auto a = lc_accept(F.value(), t, mode, pool)) {
        log.extend(std::move(scratch.steps));
        return *a;
      }
    } else if (F.error().kind != IntegrateError::Kind::NotImplemented) {
      return err(std::move(F.error()));
    } else if (is_budget_text(F.error())) {
      return err(std::move(F.error()));
    }
  }
  // These methods answer absent when they do not apply. An answer refused by lc_accept is treated
  // the same way, and the next method gets its turn.
  if (auto F = integrate_rational(v, x, pool))
    if (auto a = lc_accept(*F, t, mode, pool)) return *a;
  if (auto F = base_rde_k(v, x, pool))
    if (auto a = lc_accept(*F, t, mode, pool)) return *a;
  if (auto F = risch_log_base_k(v, x, pool))
    if (auto a = lc_accept(*F, t, mode, pool)) return *a;

  if (lc_guard_repeats(v, t, x, pool)) {
    return err(IntegrateError::not_implemented("lower-tower integration would re-enter the active log generator"));
  }
  // Lives until the function returns, so the triple covers the whole driver call below, nested
  // integrations included.
  LcGuardEntry entry(GuardTriple{v, t, x});
  if (!entry.inserted()) {
    return err(IntegrateError::not_implemented("lower-tower integration would re-enter the active log generator"));
  }
  IntegrateResult r = integrate(v, x, pool);
  const std::string vs = display_plain(pool, v);
  if (!r.ok()) {
    // A proof about a coefficient that holds generators of its own (log(2x)
    // beside log(x)) may rest on a tower that is not transcendental: it is
    // kept only for a coefficient without exp and log generators.
    if (r.error().kind == IntegrateError::Kind::NonElementary && exp_log_generators(v, x, pool).empty()) {
      return err(std::move(r.error()));
    }
    return err(IntegrateError::not_implemented("integrate_base: " + vs + " is not integrable in the base field"));
  }
  const ExprId F = simplify(r.value().value, pool).value;
  // No method is left at this point, so a strict rejection becomes an error here instead of
  // passing on.
  if (mode == BaseMode::Strict) {
    if (contains_subexpr(pool, F, t)) {
      return err(IntegrateError::not_implemented("integrate_base: integral of " + vs +
                                                 " introduces the current log generator"));
    }
    if (lc_holds_special(F, pool)) {
      return err(IntegrateError::not_implemented("integrate_base: " + vs + " is not integrable in the base field"));
    }
  }
  return F;
}

// Solves y′ = c in K(x): the empty polynomial is the zero coefficient of y in the Risch equation.
// It finds rational antiderivatives, so 1/x² gives −1/x while 1/x gives nothing.
std::optional<ExprId> base_rde_k(ExprId c, ExprId x, ExprPool& pool) {
  auto constants = classify_algebraic_constants(c, pool);
  if (!constants) return std::nullopt;
  const ConstantField cf = number_field_from_constants(*constants);
  auto f = expr_to_kratfn(c, x, cf.images, cf.field, pool);
  if (!f) return std::nullopt;
  auto y = solve_rde_over_k(cf.field, KPoly{}, f->first, f->second);
  // The outer test is a failure of the arithmetic, the inner one an equation without a solution.
  // Both mean that this method has no answer.
  if (!y || !*y) return std::nullopt;
  return kratfn_to_expr((*y)->first, (*y)->second, x, *constants, pool);
}

std::optional<ExprId> risch_log_base_k(ExprId c, ExprId x, ExprPool& pool) {
  auto constants = classify_algebraic_constants(c, pool);
  if (!constants) return std::nullopt;
  const ConstantField cf = number_field_from_constants(*constants);
  auto f = expr_to_kratfn(c, x, cf.images, cf.field, pool);
  if (!f) return std::nullopt;
  auto I = k_rational_integrate(cf.field, *constants, f->first, f->second);
  if (!I) return std::nullopt;
  std::vector<ExprId> terms;
  if (!kpoly_trim(I->numerator).empty()) {
    terms.push_back(kratfn_to_expr(I->numerator, I->denominator, x, *constants, pool));
  }
  for (const KLogTerm& lt : I->logs) {
    const ExprId ce = field_elem_to_expr(lt.coefficient, *constants, pool);
    const ExprId ae = field_elem_to_expr(lt.root, *constants, pool);
    // A root of 0 gives log(x) directly, not log(x + −1·0). For 1/(x·(x−1)) the roots 0 and 1 lead
    // to −log(x) + log(x + −1·1).
    const ExprId arg = lc_is_int(ae, pool, 0) ? x : pool.add({x, pool.mul({pool.integer(-1), ae})});
    terms.push_back(pool.mul({ce, pool.func("log", {arg})}));
  }
  return lc_sum_or_single(std::move(terms), pool);
}

}  // namespace veltrane
