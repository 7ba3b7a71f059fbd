/*
 * Integrates f by repeated integration by parts, ∫u dv = u·v − ∫v du. The integrand is split into
 * ranked (u, dv) pairs, and each pair starts a chain that runs at most three steps, carrying the
 * finished terms in an accumulator and the sign of the open integral beside it. After a step the
 * new integrand goes to the general integrator in several rewritten forms; failing that, the chain
 * tests whether it is a rational multiple of the starting integrand and solves for the integral. A
 * result is returned only after a check against f. A per-thread flag stops the integrator from
 * starting a second by-parts search inside a running one.
 */
#include "integrate/by_parts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string_view>

#include "budget/budget.hpp"
#include "diff/diff.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/by_parts_walks.hpp"
#include "integrate/integrate_driver.hpp"
#include "integrate/sqrt_rewrites.hpp"
#include "kernel/walk.hpp"
#include "poly/cancel.hpp"
#include "poly/uni_poly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// 1 while an int_by_parts call runs on this thread.
thread_local std::uint32_t tl_by_parts_active = 0;

// The points of the cyclic test, in this order.
constexpr std::array<double, 10> kPartsRatioPoints = {0.3719, 0.9137, 1.4231, 2.1719, 2.8123,
                                                      3.6411, 4.4507, 5.2903, 6.1013, 7.3331};
// Largest allowed growth of the integrand in one step, as a ratio of node counts: from a count of
// 5 a step may reach 8, while 9 ends the chain.
constexpr double kPartsGrowth = 1.6;

bool parts_budget_ok() { return !is_cancelled() && !check_time_and_steps(); }

ExprId parts_simplify(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }
ExprId parts_expanded(ExprId e, ExprPool& pool) { return simplify_expanded(e, pool).value; }

void parts_push_new(std::vector<ExprId>& list, ExprId e) {
  if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
}

std::optional<ExprId> parts_integrate(ExprId e, ExprId var, ExprPool& pool) {
  auto r = integrate(e, var, pool);
  if (!r.ok()) return std::nullopt;
  return r.value().value;
}

std::optional<ExprId> parts_cancel(ExprId e, ExprId var, ExprPool& pool) {
  auto r = cancel(e, {var}, pool);
  if (!r.ok()) return std::nullopt;
  return r.value();
}

// A lower rank is tried earlier as u, the part that gets differentiated. Logarithms and inverse
// functions come first because their derivatives are simpler; exp comes late because it integrates
// easily as dv. Rank 2 is missing here because liate_rank gives it to algebraic and constant
// expressions.
std::uint8_t parts_func_rank(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kTrig = {"sin", "cos",  "tan",  "sec",  "csc",
                                                             "cot", "sinh", "cosh", "tanh", "coth"};
  static constexpr std::array<std::string_view, 9> kInverse = {"asin", "acos",  "atan",  "acot", "asec",
                                                               "acsc", "asinh", "acosh", "atanh"};
  if (name == "log") return 0;
  if (name == "exp") return 4;
  if (std::find(kTrig.begin(), kTrig.end(), name) != kTrig.end()) return 3;
  if (std::find(kInverse.begin(), kInverse.end(), name) != kInverse.end()) return 1;
  return 5;
}

// The simplest form of v = ∫dv that still differentiates back to dv.
ExprId parts_choose_form(ExprId v, ExprId dv, ExprId var, ExprPool& pool) {
  // Each pass that continues has made v strictly smaller, so a rewrite can open the way for
  // another one; three passes bound the work.
  for (int pass = 0; pass < 3; ++pass) {
    const ExprId vb = parts_simplify(normalize_sqrt_powers(parts_expanded(v, pool), pool), pool);
    const ExprId r = normalize_sqrt_powers(rationalize_sqrt_denominators(vb, pool), pool);
    std::vector<ExprId> forms = {vb, parts_simplify(r, pool), parts_expanded(r, pool)};
    for (std::size_t i = 0; i < 3; ++i)
      parts_push_new(forms, parts_simplify(collect_rational_like_terms(forms[i], pool), pool));
    // The count is taken before the loop because the loop appends to the same list; the cancelled
    // forms are not cancelled again.
    const std::size_t listed = forms.size();
    for (std::size_t i = 0; i < listed; ++i) {
      if (auto c = parts_cancel(forms[i], var, pool)) forms.push_back(parts_simplify(*c, pool));
    }
    ExprId chosen = v;
    for (ExprId form : forms) {
      // The size test comes before the derivative check, so only a form that would replace the
      // current choice is verified. A form may differ from v by a constant, which is harmless: any
      // antiderivative of dv serves in the formula.
      if (form == chosen || expr_size(pool, form) >= expr_size(pool, chosen)) continue;
      if (check_antiderivative(form, dv, var, pool) != VerificationStatus::NotVerified) chosen = form;
    }
    // Nothing smaller verified: a further pass would find the same.
    if (chosen == v) break;
    v = chosen;
  }
  return v;
}

// The square-root clean-up of a new integrand w: forms that agree with w at
// the check points.
std::vector<ExprId> parts_sqrt_cleanup(ExprId w, ExprId var, ExprPool& pool) {
  std::vector<ExprId> roots;
  collect_dependent_sqrt_nodes(w, var, pool, roots);
  if (roots.empty()) return {};
  if (roots.size() == 1) {
    const ExprId arg = std::get<node::Func>(pool.get(roots[0])).args[0];
    // A single root of a polynomial in var gets no clean-up; the rewrites below are for several
    // roots or a root of something else.
    if (UniPoly::from_symbolic(arg, var, pool).ok()) return {};
  }
  std::vector<ExprId> accepted;
  ExprId e = w;
  for (int pass = 0; pass < 3; ++pass) {
    if (!parts_budget_ok()) break;
    const ExprId t = normalize_sqrt_powers(parts_expanded(e, pool), pool);
    const ExprId t1 = parts_simplify(
        normalize_sqrt_powers(
            split_sqrt_quotients(extract_square_factors(merge_sqrt_products(t, var, pool), var, pool), var, pool),
            pool),
        pool);
    const ExprId t2 = parts_simplify(normalize_sqrt_powers(rationalize_sqrt_denominators(t1, pool), pool), pool);
    std::vector<ExprId> C = {t1, t2};
    for (ExprId s : {t1, t2}) {
      if (auto c = parts_cancel(s, var, pool)) C.push_back(parts_simplify(normalize_sqrt_powers(*c, pool), pool));
    }
    std::optional<ExprId> last;
    bool moved = false;
    for (ExprId c : C) {
      std::size_t compared = 0;
      bool agrees = true;
      // The comparison is with the original w, not with e, so deviations cannot add up over the
      // passes. Points where either side has no value are skipped, and a form compared at no point
      // at all is rejected below.
      for (double at : kPartsCheckPoints) {
        auto a = parts_eval_at(c, var, at, pool);
        auto b = parts_eval_at(w, var, at, pool);
        if (!a || !b) continue;
        if (!parts_values_agree(*a, *b)) {
          agrees = false;
          break;
        }
        ++compared;
      }
      if (!agrees || compared == 0) continue;
      if (c != w) parts_push_new(accepted, c);
      if (c != e) moved = true;
      last = c;
    }
    const ExprId next = last.value_or(e);
    // Stops once the last agreeing form is e itself, or no form agreed; otherwise that last form
    // is the start of the next pass.
    if (next == e || !moved) break;
    e = next;
  }
  return accepted;
}

// The forms of a new integrand, in the order they are tried.
std::vector<ExprId> parts_integrand_forms(ExprId w, ExprId p, ExprId var, ExprPool& pool) {
  std::vector<ExprId> W = {w};
  // Expands the raw product p rather than w, since simplification may already have hidden terms
  // that would cancel on expansion.
  if (const ExprId pe = parts_expanded(p, pool); pe != w) W.push_back(pe);
  if (auto c = parts_cancel(w, var, pool)) parts_push_new(W, parts_simplify(*c, pool));
  const std::size_t listed = W.size();
  for (std::size_t i = 0; i < listed; ++i)
    parts_push_new(W, parts_simplify(collect_rational_like_terms(W[i], pool), pool));
  // The merged forms are gathered apart and added afterwards, because growing W inside a range
  // loop over it would invalidate the iterators.
  std::vector<ExprId> X;
  for (ExprId entry : W) {
    if (auto merged = merge_sqrt_factors(entry, var, pool)) X.push_back(*merged);
    if (const auto* add = std::get_if<node::Add>(&pool.get(entry))) {
      std::vector<ExprId> terms = add->args;
      for (ExprId& t : terms) t = merge_sqrt_factors(t, var, pool).value_or(t);
      const ExprId rebuilt = parts_simplify(pool.add(std::move(terms)), pool);
      if (rebuilt != entry) X.push_back(rebuilt);
    }
  }
  for (ExprId e : X) parts_push_new(W, e);
  for (ExprId e : parts_sqrt_cleanup(w, var, pool)) parts_push_new(W, e);
  return W;
}

// ∫ of the first form that integrates, whole or term by term.
std::optional<ExprId> parts_integrate_forms(const std::vector<ExprId>& W, ExprId var, ExprPool& pool) {
  for (ExprId entry : W) {
    if (!parts_budget_ok()) return std::nullopt;
    if (auto G = parts_integrate(entry, var, pool)) return G;
  }
  // Splitting into terms is tried only after every form has failed as a whole. One term without an
  // integral discards that form's partial results, so the sum returned is always complete.
  for (ExprId entry : W) {
    const auto* add = std::get_if<node::Add>(&pool.get(entry));
    if (add == nullptr) continue;
    const std::vector<ExprId> terms = add->args;
    std::vector<ExprId> results;
    for (ExprId t : terms) {
      if (!parts_budget_ok()) return std::nullopt;
      auto G = parts_integrate(t, var, pool);
      if (!G) break;
      results.push_back(*G);
    }
    if (results.size() == terms.size()) return pool.add(std::move(results));
  }
  return std::nullopt;
}

// w = c·f0 for a rational c found at the ratio points: ∫f0 solved from
// ∫f0 = acc − k_j·c·∫f0, k (already flipped) = −k_j.
std::optional<ExprId> parts_cyclic(ExprId w, ExprId f0, ExprId acc, std::int64_t k, ExprId var, ExprPool& pool) {
  std::optional<double> r0;
  std::size_t used = 0;
  for (double at : kPartsRatioPoints) {
    auto a = parts_eval_at(w, var, at, pool);
    auto b = parts_eval_at(f0, var, at, pool);
    // Points where f0 is nearly zero are skipped, as the quotient there would be dominated by
    // rounding.
    if (!a || !b || std::fabs(*b) < 1e-9) continue;
    const double r = *a / *b;
    if (!r0) {
      r0 = r;
    } else if (std::fabs(*r0 - r) > (std::fabs(*r0) + 1.0) * 1e-9) {
      return std::nullopt;
    }
    ++used;
  }
  if (used < 2 || !r0 || !std::isfinite(*r0)) return std::nullopt;
  std::int64_t p = 0;
  std::int64_t q = 0;
  // Takes the smallest denominator that fits: r0 = −0.75 fails for d = 1, 2, 3 and gives −3/4 at d
  // = 4. The 1e6 limit keeps the value in range for llround.
  for (std::int64_t d = 1; d <= 12; ++d) {
    const double scaled = *r0 * static_cast<double>(d);
    if (std::fabs(scaled) > 1e6) continue;
    const std::int64_t n = std::llround(scaled);
    if (std::llabs(n) <= 144 && std::fabs(scaled - static_cast<double>(n)) < 1e-8) {
      p = n;
      q = d;
      break;
    }
  }
  if (q == 0 || p == 0) return std::nullopt;
  const std::int64_t g = std::gcd(p, q);
  p /= g;
  q /= g;
  const ExprId c = pool.rational_i64(p, q);
  const ExprId E = pool.add({w, pool.mul({pool.integer(-1), c, f0})});
  // With two to four usable points w − c·f0 must simplify to zero; with five or more the agreement
  // of the ratios is accepted, and int_by_parts still checks the final result.
  const bool confirmed = is_exact_zero(parts_simplify(E, pool), pool) || is_exact_zero(parts_expanded(E, pool), pool) ||
                         is_exact_zero(parts_expanded(collect_rational_like_terms(E, pool), pool), pool) || used > 4;
  if (!confirmed) return std::nullopt;
  // 1 − k·p/q = (q − k·p)/q.
  std::int64_t A = q - k * p;
  std::int64_t B = q;
  // Here k·c = 1, so ∫f0 drops out of the equation and cannot be solved for.
  if (A == 0) return std::nullopt;
  if (A < 0) {
    A = -A;
    B = -B;
  }
  const std::int64_t h = std::gcd(A, B);
  A /= h;
  B /= h;
  // For c = −1 and k = 1, A = 2 and B = 1, so the accumulator is multiplied by 1/2.
  const ExprId m = A == 1 ? pool.integer_i64(B) : pool.rational_i64(B, A);
  return parts_simplify(pool.mul({m, acc}), pool);
}

// At the top of each round ∫f0 = acc + k·∫(u dv) holds. For eˣ·sin x with u = sin x, the first
// step leaves w = eˣ·cos x; if that does not integrate, the second, with u = cos x, leaves w =
// −eˣ·sin x, acc = eˣ·sin x − eˣ·cos x and k = 1. parts_cyclic then returns half of acc.
std::optional<ExprId> by_parts_chain(ExprId f, const PartsCandidate& first, ExprId var, ExprPool& pool) {
  ExprId u = first.u;
  ExprId dv = first.dv;
  bool whole = first.whole_integrand;
  ExprId acc = pool.integer(0);
  std::int64_t k = 1;
  std::uint32_t steps_done = 0;
  ExprId f_r = f;
  const ExprId f0 = f;
  std::vector<ExprId> seen = {f};
  for (;;) {
    if (!parts_budget_ok()) return std::nullopt;
    ExprId v = var;
    if (!is_literal_one(dv, pool)) {
      auto iv = parts_integrate(dv, var, pool);
      if (!iv) return std::nullopt;
      v = parts_choose_form(parts_simplify(*iv, pool), dv, var, pool);
    }
    auto du = diff_value(u, var, pool);
    if (!du) return std::nullopt;
    const ExprId dus = parts_simplify(*du, pool);
    const ExprId uv = parts_simplify(pool.mul({u, v}), pool);
    const ExprId p = pool.mul({v, dus});
    const ExprId w = parts_simplify(p, pool);

    const double s1 = static_cast<double>(expr_size(pool, split_rational_coefficient(w, pool).second) + 1);
    const double s0 = static_cast<double>(expr_size(pool, split_rational_coefficient(f_r, pool).second) + 1);
    // The first step on a whole integrand is exempt, because dv = 1 there and multiplying by v = x
    // can enlarge the integrand before it gets simpler.
    if (kPartsGrowth * s0 < s1 && !(steps_done == 0 && whole)) return std::nullopt;

    acc = parts_simplify(pool.add({acc, pool.mul({pool.integer_i64(k), uv})}), pool);
    const std::vector<ExprId> W = parts_integrand_forms(w, p, var, pool);
    if (auto G = parts_integrate_forms(W, var, pool)) {
      return parts_simplify(pool.add({acc, pool.mul({pool.integer_i64(-k), *G})}), pool);
    }
    ++steps_done;
    // The flip must come before parts_cyclic, which expects the sign that now belongs to ∫w.
    k = -k;
    if (auto F = parts_cyclic(w, f0, acc, k, var, pool)) return F;
    // An integrand met before would repeat the same steps, so the chain ends unless the cyclic
    // test has just solved it.
    if (std::find(seen.begin(), seen.end(), w) != seen.end()) return std::nullopt;
    seen.push_back(w);
    const PartsCandidate next = by_parts_candidates(w, var, pool).front();
    u = next.u;
    dv = next.dv;
    whole = next.whole_integrand;
    f_r = w;
    if (steps_done == 3) return std::nullopt;
  }
}

}  // namespace

// The flag is set and cleared, not counted: a nested guard on the same thread would clear it while
// the outer call is still running.
ByPartsReentry::ByPartsReentry() { tl_by_parts_active = 1; }
ByPartsReentry::~ByPartsReentry() { tl_by_parts_active = 0; }

bool by_parts_active() { return tl_by_parts_active != 0; }

std::uint8_t liate_rank(ExprId e, ExprId var, const ExprPool& pool) {
  if (by_parts_free_of(e, var, pool)) return 2;
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: return 2;
    case NodeKind::Add:
    case NodeKind::Mul: {
      std::uint8_t best = 2;
      bool any = false;
      for (ExprId a : operands(pool, e)) {
        if (by_parts_free_of(a, var, pool)) continue;
        const std::uint8_t r = liate_rank(a, var, pool);
        // The lowest rank among the operands that depend on var wins, so x·log x has rank 0.
        // Constant operands are left out, as their rank 2 could hide a higher one.
        best = any ? std::min(best, r) : r;
        any = true;
      }
      return best;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      // A base containing var decides the rank, even when the exponent contains it too: (log x)²
      // has rank 0 and xˣ rank 2, while 2ˣ has rank 4.
      if (!by_parts_free_of(p.base, var, pool)) return liate_rank(p.base, var, pool);
      if (!by_parts_free_of(p.exp, var, pool)) return 4;
      return liate_rank(p.base, var, pool);
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.name == "sqrt") {
        if (f.args.empty() || by_parts_free_of(f.args[0], var, pool)) return 2;
        return liate_rank(f.args[0], var, pool);
      }
      return parts_func_rank(f.name);
    }
    default: return 5;
  }
}

std::vector<PartsCandidate> by_parts_candidates(ExprId f, ExprId var, ExprPool& pool) {
  const ExprId one = pool.integer(1);
  std::vector<PartsCandidate> out;
  if (const auto* m = std::get_if<node::Mul>(&pool.get(f))) {
    const std::vector<ExprId> args = m->args;
    const std::vector<ExprId> dependent = collect_dependent_factors(args, var, pool);
    const std::vector<ExprId> constants = collect_constant_factors(args, var, pool);
    // 3·x·sin x gives u = x with dv = 3·sin x, and u = sin x with dv = 3·x. With fewer than two
    // dependent factors, as in 2·log x, the whole integrand becomes u. The list is therefore never
    // empty, which the chain relies on when it takes the front.
    if (dependent.size() >= 2) {
      for (std::size_t i = 0; i < dependent.size(); ++i) {
        std::vector<ExprId> rest = constants;
        for (std::size_t j = 0; j < dependent.size(); ++j)
          if (j != i) rest.push_back(dependent[j]);
        out.push_back(PartsCandidate{dependent[i], product_of(rest, pool), liate_rank(dependent[i], var, pool), false});
      }
    }
  }
  if (out.empty()) out.push_back(PartsCandidate{f, one, liate_rank(f, var, pool), true});
  // A stable sort keeps factors of equal rank in their order within the product.
  std::stable_sort(out.begin(), out.end(), [](const PartsCandidate& a, const PartsCandidate& b) {
    return std::pair{a.rank, a.whole_integrand} < std::pair{b.rank, b.whole_integrand};
  });
  return out;
}

std::optional<ExprId> int_by_parts(ExprId f, ExprId var, ExprPool& pool, DerivationLog& log) {
  // Must precede the guard, so that a refused inner call leaves the outer call's flag alone.
  if (tl_by_parts_active != 0) return std::nullopt;
  const ByPartsReentry reentry;
  if (f == var || by_parts_free_of(f, var, pool)) return std::nullopt;
  const ExprId g = parts_simplify(f, pool);
  for (const PartsCandidate& c : by_parts_candidates(g, var, pool)) {
    if (!parts_budget_ok()) return std::nullopt;
    auto F = by_parts_chain(g, c, var, pool);
    // The check uses the f passed in, not its simplified form g, so it also covers that first
    // simplification. A failed candidate only moves the search to the next one.
    if (!F || check_antiderivative(*F, f, var, pool) == VerificationStatus::NotVerified) continue;
    log.push(DerivationStep{"int_by_parts", f, *F, {}});
    return F;
  }
  return std::nullopt;
}

}  // namespace veltrane
