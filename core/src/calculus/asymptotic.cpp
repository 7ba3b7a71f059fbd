// Asymptotic expansion as var → +∞ through the series of f(1/t) at t = 0,
// with routes for the logarithm of a growing quantity and for a product
// with a log(var) or exp(…) scale factor. Every answer passes a numeric
// o()-gate at var = 100, 10^4 and 10^6: terms it does not confirm are cut
// off, and an answer with no confirmed term is refused.
//
// leading_power splits e = t^m · c; the limit engine uses it at ±∞ for
// expressions with fractional powers.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "budget/budget.hpp"
#include "calculus/limits.hpp"
#include "calculus/series.hpp"
#include "eval/eval_ball.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/dag.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {

namespace {

ExprId as_simplified(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

// The marker stands for 1/var as var → +∞, so it nears 0 from above; the Positive domain records
// that sign for the steps that take t out of a root.
ExprId as_marker(ExprPool& pool) { return pool.symbol("__asy_t", Domain::Positive); }

// Turns the limit at infinity into one at t = 0: each var becomes t^-1 and the result is
// simplified, so x² + x becomes t^-2 + t^-1, the shape lp_split can factor.
ExprId as_at_reciprocal(ExprId f, ExprId var, ExprId t, ExprPool& pool) {
  SubsMapping m;
  m.emplace(var, pool.pow(t, pool.integer(-1)));
  return as_simplified(subs(f, m, pool), pool);
}

bool is_number_node(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  return std::holds_alternative<node::Integer>(n) || std::holds_alternative<node::Rational>(n);
}

// A structural test only: it sees a literal 0, not an expression that happens to equal 0.
// expand_at_infinity follows it with a numeric and a symbolic test for the other cases.
bool as_is_zero_number(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value == 0;
  if (const auto* r = std::get_if<node::Rational>(&n)) return r->value == 0;
  return false;
}

// The value at t = 1e-6, when finite.
std::optional<double> as_value_at_small_t(ExprId e, ExprId t, const ExprPool& pool) {
  F64Bindings b;
  b.emplace(t, 1e-6);
  const std::optional<double> v = eval_f64(e, b, pool);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// min(a, kAsymptoticMaxOrder) of a 32-bit count computed with saturation.
std::uint32_t as_order(std::uint64_t n, std::uint32_t scale, std::uint32_t plus) {
  // With n below 2^32 and 32-bit scale and plus, the 64-bit sum cannot wrap. For n = 5, scale 2
  // and plus 8 the order is 18, or the cap if that is lower.
  const std::uint64_t reduced = n & 0xFFFFFFFFull;
  const std::uint64_t v = reduced * scale + plus;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, kAsymptoticMaxOrder));
}

// Relies on entries already being in falling order of growth, as expand_at_infinity returns them.
// A list shorter than n is taken whole.
std::vector<ExprId> as_first_terms(const std::vector<std::pair<std::int64_t, ExprId>>& entries, std::uint64_t n) {
  std::vector<ExprId> out;
  for (std::size_t i = 0; i < entries.size() && i < n; ++i) out.push_back(entries[i].second);
  return out;
}

// Writes log(a) as k·log(var) + log(a / var^k), where var^k is the growth of a; the second
// logarithm then has an ordinary power series. For a = x² + x the reciprocal form splits as t^-2 ·
// (1 + t), so k = 2, the leading term is 2·log(x) and log(1 + 1/x) supplies the rest.
Result<std::vector<ExprId>, AsymptoticError> as_log_route(ExprId g, ExprId a, ExprId var, std::uint64_t n,
                                                          ExprPool& pool) {
  const ExprId t = as_marker(pool);
  const ExprId at = as_at_reciprocal(a, var, t, pool);
  const std::optional<std::pair<std::int64_t, ExprId>> split = leading_power(at, t, pool);
  // The split power of a(1/t) must be negative, that is, a must grow with var. Otherwise there is
  // no positive k to take out and the route refuses.
  if (!split || split->first >= 0) return err(AsymptoticError::of(AsymptoticError::Kind::ScaleUnsupported));
  const std::int64_t k = -split->first;
  const ExprId kk = pool.integer_i64(k);
  const ExprId rest = as_simplified(pool.mul({a, pool.pow(pool.pow(var, kk), pool.integer(-1))}), pool);
  const ExprId l = pool.func("log", {rest});
  const ExprId lk = as_simplified(pool.mul({kk, pool.func("log", {var})}), pool);
  // Six orders beyond n are asked for because zero coefficients yield no entry: log(1 + 1/x²), for
  // instance, has terms in even powers only.
  auto expanded = expand_at_infinity(l, var, as_order(n, 1, 6), pool);
  if (!expanded.ok()) return err(std::move(expanded).error());
  std::vector<ExprId> candidates{lk};
  // The k·log(var) term uses one of the n places, so at most n − 1 entries are read; n = 1 leaves
  // it alone.
  for (std::size_t i = 0; i < expanded->size() && i + 1 < n; ++i) {
    const ExprId term = (*expanded)[i].second;
    if (!as_is_zero_number(term, pool)) candidates.push_back(term);
  }
  // The gate compares with the whole logarithm g, not with the reduced one, because the candidates
  // include k·log(var).
  std::vector<ExprId> accepted = asymptotic_o_gate(g, var, candidates, pool);
  if (accepted.empty()) return err(AsymptoticError::of(AsymptoticError::Kind::ScaleUnsupported));
  return accepted;
}

// Sets aside one scale factor, expands the product of the others in powers of var and multiplies
// the scale back onto each term. For log(x)·(1 + 1/x) the candidates are log(x) and log(x)/x. A
// common factor leaves the ratios between terms unchanged, so their falling order survives.
Result<std::vector<ExprId>, AsymptoticError> as_scale_route(const std::vector<ExprId>& factors, ExprId var,
                                                            std::uint64_t n, std::uint32_t order, ExprPool& pool) {
  std::optional<ExprId> scale;
  std::vector<ExprId> rest;
  for (ExprId f : factors) {
    const auto* fn = std::get_if<node::Func>(&pool.get(f));
    const bool is_scale =
        fn != nullptr && fn->args.size() == 1 &&
        ((fn->name == "log" && fn->args[0] == var) || (fn->name == "exp" && contains_subexpr(pool, fn->args[0], var)));
    // Only the first matching factor becomes the scale. A second one goes into rest, and the route
    // then works only if expand_at_infinity can handle it there.
    if (!scale && is_scale) {
      scale = f;
    } else {
      rest.push_back(f);
    }
  }
  if (!scale) return err(AsymptoticError::of(AsymptoticError::Kind::ScaleUnsupported));
  const ExprId r = rest.empty() ? pool.integer(1) : as_simplified(pool.mul(rest), pool);
  auto expanded = expand_at_infinity(r, var, order, pool);
  if (!expanded.ok()) return err(std::move(expanded).error());
  if (expanded->empty()) return err(AsymptoticError::of(AsymptoticError::Kind::ScaleUnsupported));
  std::vector<ExprId> candidates;
  for (ExprId term : as_first_terms(*expanded, n)) candidates.push_back(as_simplified(pool.mul({*scale, term}), pool));
  // The reference contains the scale again, so that it matches the candidates, which were
  // multiplied by it.
  const ExprId reference = as_simplified(pool.mul(factors), pool);
  std::vector<ExprId> accepted = asymptotic_o_gate(reference, var, candidates, pool);
  if (accepted.empty()) return err(AsymptoticError::of(AsymptoticError::Kind::ScaleUnsupported));
  return accepted;
}

}  // namespace

namespace {

using Split = std::pair<std::int64_t, ExprId>;

// The walks below answer each distinct node once (a subexpression shared by
// several parents is one node, and a chain of them a tree of exponential
// size), and stop with the budget: the answer is then none, or the node
// left as it is, and the caller reports the stop.
struct AsymptoticWalk {
  // The key is the node alone, without t, so one walk must serve a single t. Refusals are stored
  // as well, which keeps a shared subexpression that cannot be split from being tried again.
  NodeMemo<std::optional<Split>> splits;
  NodeMemo<ExprId> folds;
  std::optional<BudgetExceeded> stop;
  // The stop is sticky: once set, the budget is not polled again and the remaining recursion
  // unwinds quickly.
  bool stopped() {
    if (!stop) stop = poll_budget();
    return stop.has_value();
  }
};

std::optional<Split> lp_split(ExprId e, ExprId t, ExprPool& pool, AsymptoticWalk& walk);

// Finds m and c with e = t^m · c by combining the splits of the operands. The c may still contain
// t and may vanish at t = 0: cos(t) − 1 gives m = 0 although it starts at t². So m is not
// necessarily the true order, and expand_at_infinity adds the valuation of the series of c.
std::optional<Split> lp_split_node(ExprId e, ExprId t, ExprPool& pool, AsymptoticWalk& walk) {
  e = as_simplified(e, pool);
  const ExprNode& n = pool.get(e);
  if (std::holds_alternative<node::Integer>(n) || std::holds_alternative<node::Rational>(n) ||
      std::holds_alternative<node::Float>(n)) {
    return Split{0, e};
  }
  // Any symbol other than t counts as a constant coefficient of power 0.
  if (std::holds_alternative<node::Symbol>(n)) return e == t ? Split{1, pool.integer(1)} : Split{0, e};
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    // The operand ids are copied because the recursion adds nodes to the pool; the loop then does
    // not depend on the reference n staying valid.
    const std::vector<ExprId> args = m->args;
    std::int64_t sum = 0;
    std::vector<ExprId> cs;
    for (ExprId a : args) {
      std::optional<Split> s = lp_split(a, t, pool, walk);
      if (!s) return std::nullopt;
      sum += s->first;
      cs.push_back(s->second);
    }
    return Split{sum, as_simplified(pool.mul(std::move(cs)), pool)};
  }
  if (const auto* a = std::get_if<node::Add>(&n)) {
    const std::vector<ExprId> args = a->args;
    std::vector<Split> parts;
    for (ExprId c : args) {
      std::optional<Split> s = lp_split(c, t, pool, walk);
      if (!s) return std::nullopt;
      parts.push_back(*s);
    }
    // A sum takes out its lowest power, and each other part keeps the difference as a factor. For
    // t^-2 + t^-1 the low power is −2 and c = 1 + t; taking out a higher one would leave negative
    // powers of t in c.
    std::int64_t low = parts[0].first;
    for (const Split& s : parts) low = std::min(low, s.first);
    std::vector<ExprId> terms;
    for (const Split& s : parts) {
      if (s.first == low) {
        terms.push_back(s.second);
      } else {
        terms.push_back(as_simplified(pool.mul({pool.pow(t, pool.integer_i64(s.first - low)), s.second}), pool));
      }
    }
    return Split{low, as_simplified(pool.add(std::move(terms)), pool)};
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId base = p->base, q = p->exp;
    // The exponent must be a rational number; a symbolic one gives no fixed integer power of t.
    std::optional<BigRat> qv = node_rational_value(pool, q);
    if (!qv) return std::nullopt;
    std::optional<Split> b = lp_split(base, t, pool, walk);
    if (!b) return std::nullopt;
    const BigInt num = BigInt(b->first) * qv->get_num();
    // The power of t must stay an integer for the series that follows. A base split of t^-2 raised
    // to 1/2 gives −1, while t^-1 raised to 1/2 is refused.
    if (!mpz_divisible_p(num.get_mpz_t(), qv->get_den_mpz_t())) return std::nullopt;
    const BigInt m = num / qv->get_den();
    // The exponent was computed in big integers, so a value that does not fit a long is refused
    // here instead of being truncated.
    if (!m.fits_slong_p()) return std::nullopt;
    return Split{m.get_si(), as_simplified(pool.pow(b->second, q), pool)};
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->args.size() != 1) return std::nullopt;
    const std::string name = f->name;
    std::optional<Split> a = lp_split(f->args[0], t, pool, walk);
    if (!a) return std::nullopt;
    const auto [d, ca] = *a;
    static constexpr std::string_view kAnalytic[] = {"sin", "cos", "tan", "exp", "sinh", "cosh", "tanh", "gamma"};
    if (std::find(std::begin(kAnalytic), std::end(kAnalytic), name) != std::end(kAnalytic)) {
      // A negative d means the argument grows without bound as t → 0, where these functions have
      // no power series in t.
      if (d < 0) return std::nullopt;
      // A positive power goes back inside the argument, since it cannot be taken out of the
      // function: sin(t·c) is returned whole with power 0.
      const ExprId arg = d == 0 ? ca : as_simplified(pool.mul({pool.pow(t, pool.integer_i64(d)), ca}), pool);
      return Split{0, as_simplified(pool.func(name, {arg}), pool)};
    }
    if (name == "log") {
      const std::optional<double> v = as_value_at_small_t(ca, t, pool);
      // With d ≠ 0 the logarithm would contain d·log(t), which is no power of t; as_log_route
      // deals with the growing case. With d = 0 the cofactor is sampled near 0 and must have a
      // finite, nonzero value there.
      if (d != 0 || !v || *v == 0.0) return std::nullopt;
      return Split{0, as_simplified(pool.func("log", {ca}), pool)};
    }
    if (name == "sqrt") {
      // Halving must leave an integer: for sqrt(x² + 1) the argument splits as t^-2 · (1 + t²) and
      // the result is t^-1 · sqrt(1 + t²), while sqrt(x) has d = −1 and is refused.
      if (d % 2 != 0) return std::nullopt;
      return Split{d / 2, as_simplified(pool.func("sqrt", {ca}), pool)};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// The memo is read before the budget is polled, so known answers remain available after a stop. A
// stop deeper down also returns none, so a caller must look at walk.stop before reading none as a
// refusal.
std::optional<Split> lp_split(ExprId e, ExprId t, ExprPool& pool, AsymptoticWalk& walk) {
  if (auto it = walk.splits.find(e); it != walk.splits.end()) return it->second;
  if (walk.stopped()) return std::nullopt;
  std::optional<Split> s = lp_split_node(e, t, pool, walk);
  walk.splits.emplace(e, s);
  return s;
}

ExprId fz_fold(ExprId e, ExprPool& pool, AsymptoticWalk& walk);

// Rebuilds the expression from the leaves up and replaces elementary functions at an exact 0 by
// their values, so that exp(0) + sin(0) becomes the number 1. expand_at_infinity needs this to
// recognise series coefficients that are zero.
ExprId fz_fold_node(ExprId e, ExprPool& pool, AsymptoticWalk& walk) {
  const ExprNode& n = pool.get(e);
  auto each = [&](const std::vector<ExprId>& args) {
    std::vector<ExprId> out;
    for (ExprId a : args) out.push_back(fz_fold(a, pool, walk));
    return out;
  };
  if (const auto* a = std::get_if<node::Add>(&n)) {
    const std::vector<ExprId> args = a->args;
    return as_simplified(pool.add(each(args)), pool);
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> args = m->args;
    return as_simplified(pool.mul(each(args)), pool);
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId b0 = p->base, x0 = p->exp;
    const ExprId b = fz_fold(b0, pool, walk);
    const ExprId x = fz_fold(x0, pool, walk);
    return as_simplified(pool.pow(b, x), pool);
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    const std::string name = f->name;
    const std::vector<ExprId> args = f->args;
    if (args.size() == 1) {
      // The argument is folded before the test, so nested cases work: in cos(sin(0)) the inner
      // call becomes 0 and the outer one then becomes 1.
      const ExprId a = as_simplified(fz_fold(args[0], pool, walk), pool);
      if (is_integer_zero(a, pool)) {
        if (name == "sin" || name == "tan" || name == "sinh" || name == "tanh") return pool.integer(0);
        if (name == "cos" || name == "exp" || name == "cosh") return pool.integer(1);
      }
      return as_simplified(pool.func(name, {a}), pool);
    }
    return as_simplified(pool.func(name, each(args)), pool);
  }
  return as_simplified(e, pool);
}

ExprId fz_fold(ExprId e, ExprPool& pool, AsymptoticWalk& walk) {
  if (auto it = walk.folds.find(e); it != walk.folds.end()) return it->second;
  // After a stop the node is returned unfolded. It is still equal in value, but a zero inside it
  // may go unnoticed, which is why expand_at_infinity checks walk.stop after each fold.
  if (walk.stopped()) return e;
  const ExprId r = fz_fold_node(e, pool, walk);
  walk.folds.emplace(e, r);
  return r;
}

}  // namespace

// Uses a fresh walk for each call, so nothing is remembered for another t. None covers both an
// expression without a split and a budget stop; the two are not told apart here.
std::optional<std::pair<std::int64_t, ExprId>> leading_power(ExprId e, ExprId t, ExprPool& pool) {
  AsymptoticWalk walk;
  return lp_split(e, t, pool, walk);
}

// If the budget stops the walk, the result is only partly folded and no error is reported.
ExprId fold_zero_values(ExprId e, ExprPool& pool) {
  AsymptoticWalk walk;
  return fz_fold(e, pool, walk);
}

// Substitutes var = 1/t, takes out t^m, expands the cofactor at t = 0 and turns each t^e back into
// var^-e. Each entry pairs the power of var with the full term: 1/(x + 1) splits as t · (1 + t)^-1
// and starts with (−1, x^-1) and (−2, −x^-2). The list can be empty when no coefficient survives
// the zero tests.
Result<std::vector<std::pair<std::int64_t, ExprId>>, AsymptoticError> expand_at_infinity(ExprId f, ExprId var,
                                                                                         std::uint32_t order,
                                                                                         ExprPool& pool) {
  const ExprId t = as_marker(pool);
  const ExprId g = as_at_reciprocal(f, var, t, pool);
  AsymptoticWalk walk;
  const std::optional<std::pair<std::int64_t, ExprId>> split = lp_split(g, t, pool, walk);
  // Tested before split, because a stop also leaves split empty and would otherwise be reported as
  // NoSeries.
  if (walk.stop) return err(AsymptoticError::budget_stop(*walk.stop));
  if (!split) return err(AsymptoticError::of(AsymptoticError::Kind::NoSeries));
  Result<SeriesData, TaylorError> r = series_expand(split->second, t, pool.integer(0), order, pool);
  if (!r.ok()) return err(AsymptoticError::of(AsymptoticError::Kind::NoSeries));
  const std::vector<ExprId> coeffs = r->coeffs;
  std::vector<std::pair<std::int64_t, ExprId>> entries;
  for (std::size_t k = 0; k < coeffs.size(); ++k) {
    const ExprId d = fz_fold(coeffs[k], pool, walk);
    if (walk.stop) return err(AsymptoticError::budget_stop(*walk.stop));
    if (as_is_zero_number(d, pool)) continue;
    // A coefficient whose double value is 0 is dropped only when it may be
    // zero: 10^-400 or exp(-1000) underflows, and dropping it would promote
    // the next term to the leading one.
    if (std::optional<double> v = eval_f64(d, F64Bindings{}, pool);
        v && *v == 0.0 && !is_number_node(d, pool) && is_zero_simplified(pool, d) != ZeroAnswer::NonZero) {
      continue;
    }
    // The power of t adds three parts: the one taken out by the split, the first power of the
    // series and the position in its list. With −1, 0 and k = 2 it is 1, so the term carries
    // var^-1.
    const std::int64_t e = split->first + std::int64_t{r->valuation} + static_cast<std::int64_t>(k);
    ExprId power = pool.integer(1);
    if (e == -1) power = var;
    if (e != 0 && e != -1) power = pool.pow(var, pool.integer_i64(-e));
    entries.emplace_back(-e, as_simplified(pool.mul({d, power}), pool));
  }
  // as_first_terms and the gate both need the fastest-growing term first.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  return entries;
}

namespace {

// f at var = x (an integer point of the gate) from a 256-bit ball when that
// ball is tight, else in double precision. Where f is a difference of much
// larger quantities (sqrt(x² + 1) − sqrt(x² − 1) at x = 10^6) its double
// value is mostly rounding noise, and the remainders the gate compares would
// refuse a correct leading term.
std::optional<double> as_reference_value(ExprId f, ExprId var, double x, const ExprPool& pool) {
  constexpr std::uint32_t kBits = 256;
  BallBindings ctx(kBits);
  insert_ball_binding(ctx, var, ArbBall::exact_int(static_cast<long>(x), kBits));
  if (std::optional<ArbBall> b = eval_ball(ctx, f, pool); b && !b->is_non_finite()) {
    const double mid = b->mid_f64();
    // The radius must be tiny relative to the midpoint, far below double rounding. A ball around 0
    // with a nonzero radius fails this test and the double evaluation is used.
    if (std::isfinite(mid) && b->rad_f64() <= 1e-24 * std::fabs(mid)) return mid;
  }
  return eval_f64_at(f, var, x, pool);
}

}  // namespace

// Accepts the longest run of leading terms that passes at all three points; terms must come with
// the dominant one first. Each later term must be no larger than its predecessor, with a ratio
// that does not rise, and each partial sum must leave a remainder of at most 8 times the latest
// term. An empty result means that not even the first term was confirmed.
std::vector<ExprId> asymptotic_o_gate(ExprId f, ExprId var, const std::vector<ExprId>& terms, const ExprPool& pool) {
  if (terms.empty()) return {};
  static constexpr double kX[3] = {100.0, 1e4, 1e6};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto values = [&](ExprId e) {
    std::array<double, 3> v{};
    for (int j = 0; j < 3; ++j) {
      const std::optional<double> x = eval_f64_at(e, var, kX[j], pool);
      // One failed point turns the whole term into NaN, which the finiteness tests below reject.
      if (!x || !std::isfinite(*x)) return std::array<double, 3>{nan, nan, nan};
      v[j] = *x;
    }
    return v;
  };
  std::array<double, 3> big_f{};
  for (int j = 0; j < 3; ++j) {
    const std::optional<double> x = as_reference_value(f, var, kX[j], pool);
    // Without a finite reference at each of the three points nothing can be confirmed, so every
    // term is refused.
    if (!x || !std::isfinite(*x)) return {};
    big_f[j] = *x;
  }
  // For a term value of 0 the divisor becomes 1 and rho is then the absolute remainder, which
  // avoids a division by zero.
  auto scale = [](double v) { return v == 0.0 ? 1.0 : std::fabs(v); };
  // A remainder at the rounding level of the values compared is no
  // remainder: its ratios are noise, and would refuse a correct term (the
  // second term of log(x)·(1 + 1/x) leaves 1e-15 against a term of 1e-5).
  constexpr double kRoundingShare = 64.0 * std::numeric_limits<double>::epsilon();
  std::array<double, 3> sum{0.0, 0.0, 0.0};
  // The remainder after adding term values tv must shrink like the term.
  auto remainder_ok = [&](const std::array<double, 3>& tv) {
    std::array<double, 3> r{}, rho{};
    for (int j = 0; j < 3; ++j) {
      r[j] = std::fabs(big_f[j] - sum[j]);
      if (r[j] <= kRoundingShare * std::max(std::fabs(big_f[j]), std::fabs(sum[j]))) r[j] = 0.0;
      rho[j] = r[j] / scale(tv[j]);
    }
    // For f = x + 1 and the term x the remainder is 1 at each point and rho falls as 1e-2, 1e-4,
    // 1e-6, so the term passes. For f = x and the term 1 the first remainder is 99, above 8, and
    // it fails. The 1e-12 allows for exact expansions whose remainder is only noise.
    return r[0] <= 8.0 * std::fabs(tv[0]) + 1e-12 && r[1] <= 8.0 * std::fabs(tv[1]) + 1e-12 &&
           rho[1] <= 8.0 * rho[0] + 1e-12 && r[2] <= 8.0 * std::fabs(tv[2]) + 1e-12 && rho[2] <= 8.0 * rho[1] + 1e-12;
  };
  std::vector<ExprId> accepted;
  std::array<double, 3> previous = values(terms[0]);
  for (double v : previous) {
    if (!std::isfinite(v)) return {};
  }
  for (int j = 0; j < 3; ++j) sum[j] = previous[j];
  if (!remainder_ok(previous)) return {};
  accepted.push_back(terms[0]);
  for (std::size_t i = 1; i < terms.size(); ++i) {
    const std::array<double, 3> tv = values(terms[i]);
    // The previous values are divisors in the ratios below, so a zero among them ends the run.
    bool ok = std::all_of(tv.begin(), tv.end(), [](double v) { return std::isfinite(v); }) &&
              std::all_of(previous.begin(), previous.end(), [](double v) { return v != 0.0; });
    if (!ok) break;
    const double q1 = std::fabs(tv[0] / previous[0]);
    const double q2 = std::fabs(tv[1] / previous[1]);
    const double q3 = std::fabs(tv[2] / previous[2]);
    // For the terms x and 1 the ratios are 1e-2, 1e-4 and 1e-6. The factor just above 1 lets a
    // constant ratio pass despite rounding, and the negated form also rejects NaN.
    if (!(q1 <= 1.0 && q2 <= 1.0 && q2 <= q1 * 1.000000001 && q3 <= 1.0 && q3 <= q2 * 1.000000001)) break;
    for (int j = 0; j < 3; ++j) sum[j] += tv[j];
    // The sum already contains the failed term, so the loop must end here; later terms would be
    // judged against a wrong partial sum.
    if (!remainder_ok(tv)) break;
    accepted.push_back(terms[i]);
    previous = tv;
  }
  return accepted;
}

namespace {

// Tries the plain power series first and turns to the special routes only when the series fails or
// the gate accepts none of its terms. The error of the first attempt is dropped, so a refusal
// comes from the route tried last. The order 2n + 8 leaves room for zero coefficients.
Result<std::vector<ExprId>, AsymptoticError> as_expand(ExprId f, ExprId var, std::uint64_t n_terms, ExprPool& pool) {
  const ExprId g = as_simplified(f, pool);
  const std::uint32_t order = as_order(n_terms, 2, 8);
  auto first = expand_at_infinity(g, var, order, pool);
  if (first.ok() && !first->empty()) {
    std::vector<ExprId> accepted = asymptotic_o_gate(g, var, as_first_terms(*first, n_terms), pool);
    if (!accepted.empty()) return accepted;
  }
  const ExprNode& n = pool.get(g);
  if (const auto* fn = std::get_if<node::Func>(&n); fn != nullptr && fn->name == "log" && fn->args.size() == 1) {
    const ExprId a = fn->args[0];
    return as_log_route(g, a, var, n_terms, pool);
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> factors = m->args;
    return as_scale_route(factors, var, n_terms, order, pool);
  }
  return err(AsymptoticError::of(AsymptoticError::Kind::ScaleUnsupported));
}

}  // namespace

// The answer may hold fewer than n_terms terms, since the gate cuts off what it cannot confirm,
// but a successful one is not empty.
Result<std::vector<ExprId>, AsymptoticError> asymptotic_expand(ExprId f, ExprId var, std::uint64_t n_terms,
                                                               ExprPool& pool) {
  if (n_terms == 0) return err(AsymptoticError::of(AsymptoticError::Kind::NTermsTooSmall));
  Result<std::vector<ExprId>, AsymptoticError> r = as_expand(f, var, n_terms, pool);
  // A simplification or series cut short by the budget leaves the routes
  // without their expansion: the refusal is the stop's, and says so.
  if (!r.ok() && r.error().kind != AsymptoticError::Kind::Budget) {
    if (std::optional<BudgetExceeded> stop = budget_stop_reached()) return err(AsymptoticError::budget_stop(*stop));
  }
  return r;
}

}  // namespace veltrane
