/*
 * Decides whether an integrand f in x needs the Risch method, and integrates it by that method.
 * The decision combines tests on the shape of f with its list of exp and log generators; the shape
 * walks treat f as a DAG and memoize or search it so that shared nodes are not worked through
 * again. Integration lets the sub-routes go first, then picks a tower case by the kinds of
 * generator present. When a mixed sum is split, each term goes through the same decision and may
 * re-enter the integration. Steps gather in one DerivationLog, whose value is set last, from the
 * simplified answer.
 */
#include "integrate/risch/risch_route.hpp"

#include <algorithm>
#include <string>

#include "integrate/integrand_tests.hpp"
#include "integrate/integrate_rules.hpp"
#include "integrate/risch/exp_algebraic.hpp"
#include "kernel/dag.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// The "one" is the number of arguments, not their value: exp(x^2) passes.
bool rr_is_exp_of_one(const ExprNode& n) {
  if (kind_of(n) != NodeKind::Func) return false;
  const auto& f = std::get<node::Func>(n);
  return f.name == "exp" && f.args.size() == 1;
}

// Appends s to out in double quotes. A quote or backslash gets a backslash, and a control byte
// becomes \x with two hex digits, so a newline turns into \x0a. Bytes from 0x80 up are copied as
// they are, which keeps UTF-8 text whole.
void rr_quote(std::string& out, const std::string& s) {
  out += '"';
  for (char ch : s) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the c < 0x20 test below
    // without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7f) {
      static const char* kHex = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
}

IntegrateError rr_refusal(const std::vector<TowerGenerator>& gens, const ExprPool& pool) {
  std::string text = "Risch: generators [";
  for (std::size_t i = 0; i < gens.size(); ++i) {
    if (i > 0) text += ", ";
    rr_quote(text, display_plain(pool, gens[i].node));
  }
  text +=
      "] involve interactions not yet supported (Bronstein, Symbolic Integration I, the sections on mixed "
      "exponential and logarithmic extensions)";
  return IntegrateError::not_implemented(std::move(text));
}

// The first exponential whose node lies in no other exponential's argument.
TowerGenerator rr_top_exponential(const std::vector<TowerGenerator>& exps, const ExprPool& pool) {
  // With exp(x) and exp(exp(x)) in the list, exp(x) lies inside the argument of the other and is
  // passed over, so exp(exp(x)) is returned. The list must not be empty, because the fallback
  // reads its front; risch_integrate checks that before both calls.
  for (const TowerGenerator& e : exps) {
    bool inside = false;
    for (const TowerGenerator& g : exps) {
      if (g.node != e.node && contains_subexpr(pool, g.argument, e.node)) {
        inside = true;
        break;
      }
    }
    if (!inside) return e;
  }
  return exps.front();
}

// An error passes through unchanged. On success the simplification steps are appended after those
// the tower case logged, and the log's value becomes the simplified form, so value and last steps
// agree.
IntegrateResult rr_tower_answer(TowerCaseResult r, DerivationLog steps, ExprPool& pool) {
  if (!r.ok()) return err(std::move(r.error()));
  DerivationLog s = simplify(r.value(), pool);
  steps.value = s.value;
  steps.extend(std::move(s.steps));
  return steps;
}

}  // namespace

namespace {

using DegreeMemo = NodeMemo<std::pair<bool, std::uint32_t>>;
// Declared ahead because degree_node and degree_memo call each other.
std::pair<bool, std::uint32_t> degree_memo(ExprId e, ExprId x, const ExprPool& pool, DegreeMemo& memo,
                                           IndependenceMemo& free);

// Gives (true, d) for a recognized polynomial in x and (false, 0) otherwise. The degree is read
// off the structure, nothing is expanded and no cancellation is looked for, so d is an upper
// bound. For x*(x^2 + 1) the product adds 1 and max(2, 0), giving 3.
std::pair<bool, std::uint32_t> degree_node(ExprId e, ExprId x, const ExprPool& pool, DegreeMemo& memo,
                                           IndependenceMemo& free) {
  if (e == x) return {true, 1};
  // Asked before the switch, so that any subexpression free of x counts as a constant of degree 0,
  // whatever kind of node it is.
  if (independent_of_memo(e, x, pool, free)) return {true, 0};
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      if (p.base == x) {
        const ExprNode& k = pool.get(p.exp);
        if (kind_of(k) != NodeKind::Integer) return {false, 0};
        const BigInt& v = std::get<node::Integer>(k).value;
        if (v == 0) return {true, 0};
        // The bound is 2^32, so the cast to 32 bits loses nothing. Negative exponents such as
        // x^(-1), and larger ones, are reported as not polynomial.
        if (v > 0 && v < BigInt(4294967296UL)) return {true, static_cast<std::uint32_t>(v.get_ui())};
        return {false, 0};
      }
      // A power of a compound base is not expanded: (x + 1)^2 gives false, not degree 2.
      // exp_shape_node treats false like a degree of two or more, so exp((x + 1)^2) still counts
      // as nonlinear.
      return {independent_of_memo(p.base, x, pool, free), 0};
    }
    case NodeKind::Mul: {
      // The sum is kept in 64 bits and checked after every addition, so it cannot wrap before the
      // 32-bit limit is noticed.
      std::uint64_t sum = 0;
      for (ExprId a : std::get<node::Mul>(n).args) {
        auto [ok, d] = degree_memo(a, x, pool, memo, free);
        if (!ok) return {false, 0};
        sum += d;
        if (sum > 0xFFFFFFFFULL) return {false, 0};
      }
      return {true, static_cast<std::uint32_t>(sum)};
    }
    case NodeKind::Add: {
      std::uint32_t best = 0;
      for (ExprId a : std::get<node::Add>(n).args) {
        auto [ok, d] = degree_memo(a, x, pool, memo, free);
        if (!ok) return {false, 0};
        best = std::max(best, d);
      }
      return {true, best};
    }
    default: return {false, 0};
  }
}

std::pair<bool, std::uint32_t> degree_memo(ExprId e, ExprId x, const ExprPool& pool, DegreeMemo& memo,
                                           IndependenceMemo& free) {
  // Without the memo a node shared by several parents would be recomputed along every path to it,
  // which can grow exponentially with depth.
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const std::pair<bool, std::uint32_t> answer = degree_node(e, x, pool, memo, free);
  memo.emplace(e, answer);
  return answer;
}

}  // namespace

// Both memos hold answers for one x, so each call starts with fresh ones.
std::pair<bool, std::uint32_t> degree_in_var(ExprId e, ExprId x, const ExprPool& pool) {
  DegreeMemo memo;
  IndependenceMemo free;
  return degree_memo(e, x, pool, memo, free);
}

// Looks through sums, products and the bases of powers for a sqrt, or a power with a Rational
// exponent, whose radicand depends on x. Arguments of other functions are not entered, so
// exp(sqrt(x)) does not count as a root here.
bool contains_var_root(ExprId e, ExprId x, const ExprPool& pool) {
  return search_dag(pool, e, [&](ExprId, const ExprNode& n) {
    switch (kind_of(n)) {
      case NodeKind::Add:
      case NodeKind::Mul: return Search::Descend;
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        return f.name == "sqrt" && f.args.size() == 1 && !is_free_of(pool, f.args[0], x) ? Search::Found : Search::Skip;
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        if (kind_of(pool.get(p.exp)) == NodeKind::Rational) {
          return is_free_of(pool, p.base, x) ? Search::Skip : Search::Found;
        }
        return Search::First;  // the base alone
      }
      default: return Search::Skip;
    }
  });
}

namespace {

// exp_shape_needs_risch with a memo of the nodes answered: the answer at a
// node does not depend on where it occurs.
bool exp_shape_memo(ExprId e, ExprId x, ExprPool& pool, NodeMemo<bool>& memo);

bool exp_shape_node(ExprId e, ExprId x, ExprPool& pool, NodeMemo<bool>& memo) {
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Func: {
      if (!rr_is_exp_of_one(n)) return false;
      const ExprId u = std::get<node::Func>(n).args[0];
      if (is_free_of(pool, u, x)) return false;
      auto [ok, d] = degree_in_var(u, x, pool);
      // exp(2*x) has a linear argument and answers false; exp(x^2) has degree 2, and exp(1/x) has
      // no polynomial degree, so both answer true.
      return !ok || d >= 2;
    }
    case NodeKind::Add: {
      const auto args = std::get<node::Add>(n).args;
      for (ExprId a : args)
        if (exp_shape_memo(a, x, pool, memo)) return true;
      return false;
    }
    case NodeKind::Pow: {
      const auto p = std::get<node::Pow>(n);
      if (kind_of(pool.get(p.base)) == NodeKind::Mul) {
        // A power of a product is judged as the product of its powers, so that the factor tests of
        // the Mul case can see the parts together. If the power cannot be distributed, base and
        // exponent are judged separately below.
        if (auto fs = distribute_pow_over_mul(e, pool)) return exp_shape_memo(pool.mul(std::move(*fs)), x, pool, memo);
      }
      return exp_shape_memo(p.base, x, pool, memo) || exp_shape_memo(p.exp, x, pool, memo);
    }
    case NodeKind::Mul: {
      // Copied out because the last loop recurses with a mutable pool: the Pow case can add nodes,
      // and the loop should not depend on the pool's own storage staying in place meanwhile.
      const std::vector<ExprId> args(std::get<node::Mul>(n).args.begin(), std::get<node::Mul>(n).args.end());
      // The first pass sorts the factors: exponentials by whether their argument is linear in x,
      // the others by polynomial degree or by being a negative power of something containing x.
      // The decision comes after the pass, so the order of the factors does not matter.
      bool nonlinear = false, linear = false, exp_of_var = false, var_factor = false, neg_power = false;
      std::uint32_t max_deg = 0;
      for (ExprId g : args) {
        const ExprNode& gn = pool.get(g);
        if (rr_is_exp_of_one(gn)) {
          const ExprId u = std::get<node::Func>(gn).args[0];
          if (is_free_of(pool, u, x)) continue;
          auto [ok, d] = degree_in_var(u, x, pool);
          if (!ok || d >= 2) {
            nonlinear = true;
          } else {
            linear = true;
            if (u == x) exp_of_var = true;
          }
          continue;
        }
        if (g == x) var_factor = true;
        auto [ok, d] = degree_in_var(g, x, pool);
        // max_deg covers only the factors with a polynomial degree. For exp(x)/x the factor x^(-1)
        // has none, so it sets neg_power and max_deg stays 0.
        if (ok) {
          max_deg = std::max(max_deg, d);
        } else if (kind_of(gn) == NodeKind::Pow) {
          const auto& p = std::get<node::Pow>(gn);
          auto k = expr_as_small_int(pool, p.exp, 8);
          if (k && *k < 0 && !is_free_of(pool, p.base, x)) neg_power = true;
        }
      }
      if (nonlinear) return true;
      if (linear && max_deg >= 2) return true;
      // Of the products with a linear exponential and degree one, only those with both exp(x) and
      // x themselves as factors, and no negative power, are left to other methods. So x*exp(x)
      // gives false, while x*exp(2*x) and (x + 1)*exp(x) give true.
      if (linear && max_deg == 1) return !(exp_of_var && var_factor && !neg_power);
      if (linear && neg_power) return true;
      // Here the other factors have degree 0 or no polynomial degree, and a root is enough:
      // sqrt(x)*exp(x) gives true.
      if (linear) {
        for (ExprId g : args)
          if (contains_var_root(g, x, pool)) return true;
      }
      // The flags looked at the factors from outside only. This loop finds a hard exponential
      // deeper in a factor, as in sin(x)*(1 + exp(x^2)).
      for (ExprId g : args)
        if (exp_shape_memo(g, x, pool, memo)) return true;
      return false;
    }
    default: return false;
  }
}

bool exp_shape_memo(ExprId e, ExprId x, ExprPool& pool, NodeMemo<bool>& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const bool answer = exp_shape_node(e, x, pool, memo);
  memo.emplace(e, answer);
  return answer;
}

}  // namespace

bool exp_shape_needs_risch(ExprId e, ExprId x, ExprPool& pool) {
  NodeMemo<bool> memo;
  return exp_shape_memo(e, x, pool, memo);
}

void collect_tower_radicals(ExprId e, ExprId x, const ExprPool& pool,
                            std::vector<std::pair<std::uint64_t, ExprId>>& list) {
  // A node met again adds the radicals it added before, which the caller
  // drops as repeats: it is walked once.
  search_dag(pool, e, [&](ExprId, const ExprNode& n) {
    switch (kind_of(n)) {
      case NodeKind::Add:
      case NodeKind::Mul: return Search::Descend;
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        const ExprNode& r = pool.get(p.exp);
        if (kind_of(r) == NodeKind::Rational) {
          // Only the denominator is recorded: log(x)^(1/3) and log(x)^(2/3) both give (3, log(x))
          // and so count as one radical. The fits_slong_p test has to come before get_si.
          const BigInt& q = std::get<node::Rational>(r).value.get_den();
          if (q.fits_slong_p() && q > 1 && !is_free_of(pool, p.base, x) &&
              !exp_log_generators(p.base, x, pool).empty()) {
            list.emplace_back(static_cast<std::uint64_t>(q.get_si()), p.base);
            // A recorded radicand is not searched for further radicals; a power that was not
            // recorded is searched through its base.
            return Search::Skip;
          }
        }
        return Search::First;
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        if (f.args.size() == 1 && (f.name == "sqrt" || f.name == "cbrt") &&
            has_transcendental_generator(x, f.args[0], pool)) {
          list.emplace_back(f.name == "sqrt" ? 2u : 3u, f.args[0]);
        }
        return Search::Skip;
      }
      default: return Search::Skip;
    }
  });
}

// The degree is part of the comparison, so sqrt(exp(x)) and cbrt(exp(x)) are two radicals over the
// same radicand and give nullopt, just as no radical does.
std::optional<std::pair<std::uint64_t, ExprId>> find_unique_tower_radical(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<std::pair<std::uint64_t, ExprId>> all, distinct;
  collect_tower_radicals(f, x, pool, all);
  for (const auto& p : all)
    if (std::find(distinct.begin(), distinct.end(), p) == distinct.end()) distinct.push_back(p);
  if (distinct.size() != 1) return std::nullopt;
  return distinct.front();
}

namespace {

// True when f is built from numbers, symbols, sums, products and powers with
// an Integer exponent and a base that is not a product: there is no
// exponential, logarithm or radical for the shape tests of risch_applicable
// to find (each of them answers false), and no power of a product, which two
// of them would distribute into new nodes.
bool rr_plain_rational_shape(ExprId f, const ExprPool& pool) {
  // The search hunts for a node that breaks the plain shape, hence the negation. Stopping early
  // here spares ordinary rational integrands all the later tests.
  return !search_dag(pool, f, [&](ExprId, const ExprNode& n) {
    switch (kind_of(n)) {
      case NodeKind::Symbol:
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: return Search::Skip;
      case NodeKind::Add:
      case NodeKind::Mul: return Search::Descend;
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        const bool plain = pool.kind(p.exp) == NodeKind::Integer && pool.kind(p.base) != NodeKind::Mul;
        return plain ? Search::First : Search::Found;
      }
      default: return Search::Found;
    }
  });
}

}  // namespace

// The pool is mutable because some shape tests build new nodes. The generator list comes last, for
// integrands such as exp(x) + log(x) where both kinds are present; one kind alone is not enough at
// that point.
bool risch_applicable(ExprId f, ExprId x, ExprPool& pool) {
  if (rr_plain_rational_shape(f, pool)) return false;
  if (exp_shape_needs_risch(f, x, pool)) return true;
  if (has_log_power_shape(f, x, pool)) return true;
  if (find_unique_tower_radical(f, x, pool)) return true;
  std::vector<ExprId> algebraic_exps;
  collect_algebraic_exponentials(f, x, pool, algebraic_exps);
  if (!algebraic_exps.empty()) return true;
  bool has_exp = false, has_log = false;
  for (const TowerGenerator& g : exp_log_generators(f, x, pool))
    (g.kind == TowerGenerator::Exp ? has_exp : has_log) = true;
  return has_exp && has_log;
}

// The sub-routes live in tower_integrate.cpp and exp_algebraic.cpp.

IntegrateResult risch_integrate(ExprId f, ExprId x, ExprPool& pool) {
  using SubRoute = RouteOutcome (*)(ExprId, ExprId, ExprPool&);
  // Only Declined moves on to the next sub-route. Found and Failed both end the call, so changing
  // the order can change which answer or error the caller gets.
  for (SubRoute route : {&risch_radical_over_transcendental, &exp_times_radical_route, &risch_exp_of_algebraic,
                         &risch_radical_over_exp_subst}) {
    RouteOutcome r = route(f, x, pool);
    if (r.kind == RouteOutcome::Kind::Found) return std::move(r.found);
    if (r.kind == RouteOutcome::Kind::Failed) return err(std::move(r.error));
  }
  const std::vector<TowerGenerator> gens = exp_log_generators(f, x, pool);
  std::vector<TowerGenerator> exps, logs;
  for (const TowerGenerator& g : gens) (g.kind == TowerGenerator::Exp ? exps : logs).push_back(g);
  DerivationLog steps{0, {}};
  // With one kind of generator, the tower case's answer or error is final and no term split
  // follows.
  if (exps.empty() && !logs.empty()) {
    TowerCaseResult r = integrate_log_tower(f, logs.front(), x, pool, steps);
    return rr_tower_answer(std::move(r), std::move(steps), pool);
  }
  if (!exps.empty() && logs.empty()) {
    const TowerGenerator g = rr_top_exponential(exps, pool);
    TowerCaseResult r = integrate_exp_tower(f, g, x, pool, steps);
    return rr_tower_answer(std::move(r), std::move(steps), pool);
  }
  // Both single-kind cases have returned, so no exponential here means no generator at all, and
  // the refusal prints an empty list.
  if (exps.empty()) return err(rr_refusal(gens, pool));

  const TowerGenerator g = rr_top_exponential(exps, pool);
  TowerCaseResult r = integrate_exp_tower(f, g, x, pool, steps);
  if (r.ok()) return rr_tower_answer(std::move(r), std::move(steps), pool);
  // Only a plain refusal leads on to the split. Other errors are returned as they are, and a
  // budget stop is tested for separately, so that it is reported instead of being followed by more
  // work.
  if (r.error().kind != IntegrateError::Kind::NotImplemented || is_budget_text(r.error())) {
    return err(std::move(r.error()));
  }
  // The term split.
  const ExprNode& n = pool.get(f);
  if (kind_of(n) != NodeKind::Add) return err(rr_refusal(gens, pool));
  const std::vector<ExprId> terms(std::get<node::Add>(n).args.begin(), std::get<node::Add>(n).args.end());
  std::vector<ExprId> parts;
  for (ExprId u : terms) {
    // A term is smaller than the sum it came from, so the recursion ends; a term that contains
    // both kinds again may itself be split.
    if (risch_applicable(u, x, pool)) {
      IntegrateResult ru = risch_integrate(u, x, pool);
      // A term's own error is not passed on, because it does not settle the sum: exp(x)/x has no
      // elementary antiderivative, yet exp(x)/x + exp(x)*log(x) is the derivative of
      // exp(x)*log(x). The refusal names the generators of the whole integrand.
      if (!ru.ok()) return err(rr_refusal(gens, pool));
      parts.push_back(ru.value().value);
      steps.extend(std::move(ru.value().steps));
    } else {
      // A separate log, merged only once the rules have integrated the term.
      DerivationLog local{0, {}};
      auto ru = integrate_by_rules(u, x, pool, local);
      if (!ru.ok()) return err(rr_refusal(gens, pool));
      parts.push_back(ru.value());
      steps.extend(std::move(local.steps));
    }
  }
  // The parts are simplified together, so pieces from different terms can combine.
  const ExprId sum = parts.size() == 1 ? parts.front() : pool.add(std::move(parts));
  DerivationLog s = simplify(sum, pool);
  steps.value = s.value;
  steps.extend(std::move(s.steps));
  return steps;
}

}  // namespace veltrane
