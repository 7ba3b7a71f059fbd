// Trigonometric and hyperbolic identities: parity of sin and cos, tan as
// sin/cos, the Pythagorean identities (also inside products with further
// squared sines), the double angles and the angle differences.
//
// Every test is exact and structural: f(x) is a Func of exactly that name
// with one argument, f(x)² is a Pow of f(x) with the Integer exponent 2 (not
// the Rational 2, not 4), and −1 is the Integer −1. The factors of a term
// are its arguments when it is a product, else the term itself. Several
// rules commit to the first candidate they find, in term order, and do not
// try later ones; that keeps each rule one scan over the sum and is part of
// what the rules mean.

#include <algorithm>
#include <string_view>

#include "kernel/walk.hpp"
#include "simplify/rule_helpers.hpp"
#include "simplify/undefined_value.hpp"

namespace veltrane {
namespace {

// --- shapes ---------------------------------------------------------------------

// x when the node is name(x).
std::optional<ExprId> trig_func_argument(const ExprPool& pool, std::string_view name, ExprId id) {
  const auto* f = std::get_if<node::Func>(&pool.get(id));
  if (f == nullptr || f->name != name || f->args.size() != 1) return std::nullopt;
  return f->args[0];
}

// x when the node is name(x)².
std::optional<ExprId> is_func_square(const ExprPool& pool, std::string_view name, ExprId id) {
  const auto* p = std::get_if<node::Pow>(&pool.get(id));
  if (p == nullptr || !is_integer_value(pool, p->exp, 2)) return std::nullopt;
  return trig_func_argument(pool, name, p->base);
}

std::vector<ExprId> factors_of(const ExprPool& pool, ExprId term) {
  if (const auto* m = std::get_if<node::Mul>(&pool.get(term))) return m->args;
  return {term};
}

bool contains_minus_one(const ExprPool& pool, std::span<const ExprId> list) {
  return std::any_of(list.begin(), list.end(), [&](ExprId f) { return is_integer_value(pool, f, -1); });
}

// The list without its first −1 (which must be there).
std::vector<ExprId> without_first_minus_one(const ExprPool& pool, std::span<const ExprId> list) {
  std::vector<ExprId> out(list.begin(), list.end());
  auto it = std::find_if(out.begin(), out.end(), [&](ExprId f) { return is_integer_value(pool, f, -1); });
  out.erase(it);
  return out;
}

bool same_multiset(std::vector<ExprId> a, std::vector<ExprId> b) {
  if (a.size() != b.size()) return false;
  sort_ids_ascending(a);
  sort_ids_ascending(b);
  return a == b;
}

struct SquareSplit {
  ExprId arg;
  std::vector<ExprId> rest;  // the coefficient list: the other factors, in order
};

// The term's one factor name(x)², with the other factors; nothing when no
// factor or more than one has that shape. A term holding a NaN or infinite
// Float is never split: the identities that pair squares (sin² + cos² = 1)
// hold only for finite values, and NaN·sin²(x) + NaN·cos²(x) is NaN.
std::optional<SquareSplit> split_square_factor(const ExprPool& pool, std::string_view name, ExprId term) {
  if (pool.holds_non_finite_float(term)) return std::nullopt;
  std::optional<SquareSplit> found;
  std::vector<ExprId> rest;
  for (ExprId f : factors_of(pool, term)) {
    if (std::optional<ExprId> x = is_func_square(pool, name, f)) {
      if (found) return std::nullopt;
      found = SquareSplit{*x, {}};
    } else {
      rest.push_back(f);
    }
  }
  if (found) found->rest = std::move(rest);
  return found;
}

// The other factors of the term when exactly one factor is name(x)² for
// this x (squares of name at other arguments stay among them); never for a
// term holding a NaN or infinite Float, as above.
std::optional<std::vector<ExprId>> split_square_factor_at(const ExprPool& pool, std::string_view name, ExprId x,
                                                          ExprId term) {
  if (pool.holds_non_finite_float(term)) return std::nullopt;
  bool found = false;
  std::vector<ExprId> rest;
  for (ExprId f : factors_of(pool, term)) {
    if (is_func_square(pool, name, f) == x) {
      if (found) return std::nullopt;
      found = true;
    } else {
      rest.push_back(f);
    }
  }
  if (!found) return std::nullopt;
  return rest;
}

struct TwoFuncSplit {
  ExprId first;   // the argument of the f factor (of the first, for f = g)
  ExprId second;  // the argument of the g factor (of the second, for f = g)
  std::vector<ExprId> rest;
};

// For f ≠ g: exactly one factor f(x) and exactly one factor g(y). For f = g:
// exactly two factors f(·). Any further or missing one gives nothing.
std::optional<TwoFuncSplit> split_two_func_factors(const ExprPool& pool, std::string_view f, std::string_view g,
                                                   ExprId term) {
  std::vector<ExprId> f_args;
  std::vector<ExprId> g_args;
  std::vector<ExprId> rest;
  for (ExprId factor : factors_of(pool, term)) {
    if (std::optional<ExprId> a = trig_func_argument(pool, f, factor)) {
      f_args.push_back(*a);
    } else if (std::optional<ExprId> b = trig_func_argument(pool, g, factor)) {
      g_args.push_back(*b);
    } else {
      rest.push_back(factor);
    }
  }
  if (f == g) {
    if (f_args.size() != 2) return std::nullopt;
    return TwoFuncSplit{f_args[0], f_args[1], std::move(rest)};
  }
  if (f_args.size() != 1 || g_args.size() != 1) return std::nullopt;
  return TwoFuncSplit{f_args[0], g_args[0], std::move(rest)};
}

// y when x is a product with a factor −1: the product of the other factors.
std::optional<ExprId> negated_argument(ExprPool& pool, ExprId x) {
  const auto* m = std::get_if<node::Mul>(&pool.get(x));
  if (m == nullptr || !contains_minus_one(pool, m->args)) return std::nullopt;
  return product_or_single(pool, without_first_minus_one(pool, m->args));
}

// a − b.
ExprId difference(ExprPool& pool, ExprId a, ExprId b) {
  ExprId minus_one = pool.integer(-1);
  ExprId negated = pool.mul({minus_one, b});
  return pool.add({a, negated});
}

// Exact sum of the Integer and Rational terms, appended last; the other
// terms keep their order. A zero sum is left out when other terms remain.
std::vector<ExprId> fold_numeric_terms(ExprPool& pool, const std::vector<ExprId>& terms) {
  BigRat sum(0);
  std::vector<ExprId> out;
  out.reserve(terms.size());
  for (ExprId t : terms) {
    if (std::optional<BigRat> v = node_rational_value(pool, t)) {
      sum += *v;
    } else {
      out.push_back(t);
    }
  }
  if (sum != 0 || out.empty()) out.push_back(rational_to_expr(pool, sum));
  return out;
}

// The sum's other terms (all but i and j, in order) followed by `added`.
std::vector<ExprId> other_terms_and(const std::vector<ExprId>& terms, std::size_t i, std::size_t j, ExprId added) {
  std::vector<ExprId> out;
  out.reserve(terms.size() - 1);
  for (std::size_t k = 0; k < terms.size(); ++k) {
    if (k != i && k != j) out.push_back(terms[k]);
  }
  out.push_back(added);
  return out;
}

// Replaces terms i and j by `added` and folds the numeric terms.
ExprId finish_sum(ExprPool& pool, const std::vector<ExprId>& terms, std::size_t i, std::size_t j, ExprId added) {
  return sum_or_single(pool, fold_numeric_terms(pool, other_terms_and(terms, i, j, added)));
}

// The same without folding.
ExprId replace_pair(ExprPool& pool, const std::vector<ExprId>& terms, std::size_t i, std::size_t j, ExprId added) {
  return sum_or_single(pool, other_terms_and(terms, i, j, added));
}

std::optional<Rewrite> trig_rewritten(const char* tag, ExprId before, ExprId after) {
  if (after == before) return std::nullopt;
  return single_step_rewrite(tag, before, after);
}

const IdList* sum_terms(const ExprPool& pool, ExprId expr) {
  const auto* a = std::get_if<node::Add>(&pool.get(expr));
  return a == nullptr ? nullptr : &a->args;
}

// 2·x, built by the product constructor.
ExprId twice(ExprPool& pool, ExprId x) {
  ExprId two = pool.integer(2);
  return pool.mul({two, x});
}

}  // namespace

namespace rule {

std::optional<Rewrite> sin_neg::apply(ExprId expr, ExprPool& pool) const {
  std::optional<ExprId> x = trig_func_argument(pool, "sin", expr);
  if (!x) return std::nullopt;
  std::optional<ExprId> y = negated_argument(pool, *x);
  if (!y) return std::nullopt;
  ExprId minus_one = pool.integer(-1);
  ExprId s = pool.func("sin", {*y});
  return trig_rewritten(name(), expr, pool.mul({minus_one, s}));
}

std::optional<Rewrite> cos_neg::apply(ExprId expr, ExprPool& pool) const {
  std::optional<ExprId> x = trig_func_argument(pool, "cos", expr);
  if (!x) return std::nullopt;
  std::optional<ExprId> y = negated_argument(pool, *x);
  if (!y) return std::nullopt;
  return trig_rewritten(name(), expr, pool.func("cos", {*y}));
}

std::optional<Rewrite> tan_expand::apply(ExprId expr, ExprPool& pool) const {
  std::optional<ExprId> x = trig_func_argument(pool, "tan", expr);
  if (!x) return std::nullopt;
  ExprId s = pool.func("sin", {*x});
  ExprId c = pool.func("cos", {*x});
  ExprId minus_one = pool.integer(-1);
  ExprId inverse = pool.pow(c, minus_one);
  return trig_rewritten(name(), expr, pool.mul({s, inverse}));
}

std::optional<Rewrite> sin_sq_plus_cos_sq::apply(ExprId expr, ExprPool& pool) const {
  const IdList* terms = sum_terms(pool, expr);
  if (terms == nullptr) return std::nullopt;
  // The first sin² term decides; a later one is not tried.
  for (std::size_t i = 0; i < terms->size(); ++i) {
    std::optional<SquareSplit> s = split_square_factor(pool, "sin", (*terms)[i]);
    if (!s) continue;
    for (std::size_t j = 0; j < terms->size(); ++j) {
      if (j == i) continue;
      std::optional<SquareSplit> c = split_square_factor(pool, "cos", (*terms)[j]);
      if (c && c->arg == s->arg && c->rest == s->rest) {
        // sin² + cos² = 1 needs a value: sin(log 0)² + cos(log 0)² stays.
        if (holds_undefined_value(s->arg, pool)) return std::nullopt;
        return trig_rewritten(name(), expr, finish_sum(pool, *terms, i, j, product_or_single(pool, s->rest)));
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Rewrite> cosh_sq_minus_sinh_sq::apply(ExprId expr, ExprPool& pool) const {
  const IdList* terms = sum_terms(pool, expr);
  if (terms == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < terms->size(); ++i) {
    std::optional<SquareSplit> ch = split_square_factor(pool, "cosh", (*terms)[i]);
    if (!ch || contains_minus_one(pool, ch->rest)) continue;
    for (std::size_t j = 0; j < terms->size(); ++j) {
      if (j == i) continue;
      std::optional<SquareSplit> sh = split_square_factor(pool, "sinh", (*terms)[j]);
      if (!sh || sh->arg != ch->arg || !contains_minus_one(pool, sh->rest)) continue;
      if (!same_multiset(without_first_minus_one(pool, sh->rest), ch->rest)) continue;
      if (holds_undefined_value(ch->arg, pool)) return std::nullopt;
      return trig_rewritten(name(), expr, finish_sum(pool, *terms, i, j, product_or_single(pool, ch->rest)));
    }
  }
  return std::nullopt;
}

std::optional<Rewrite> pythagorean_multi_angle::apply(ExprId expr, ExprPool& pool) const {
  const IdList* terms = sum_terms(pool, expr);
  if (terms == nullptr || terms->size() < 2) return std::nullopt;
  for (std::size_t i = 0; i < terms->size(); ++i) {
    // The distinct arguments of the squared sines of term i, in order.
    std::vector<ExprId> args;
    for (ExprId f : factors_of(pool, (*terms)[i])) {
      std::optional<ExprId> x = is_func_square(pool, "sin", f);
      if (x && std::find(args.begin(), args.end(), *x) == args.end()) args.push_back(*x);
    }
    for (ExprId x : args) {
      std::optional<std::vector<ExprId>> c = split_square_factor_at(pool, "sin", x, (*terms)[i]);
      if (!c) continue;
      for (std::size_t j = 0; j < terms->size(); ++j) {
        if (j == i) continue;
        std::optional<std::vector<ExprId>> c2 = split_square_factor_at(pool, "cos", x, (*terms)[j]);
        if (!c2 || !same_multiset(*c, *c2)) continue;
        if (holds_undefined_value(x, pool)) return std::nullopt;
        // The first pair that passes decides, also when it changes nothing.
        return trig_rewritten(name(), expr, finish_sum(pool, *terms, i, j, product_or_single(pool, *c)));
      }
    }
  }
  return std::nullopt;
}

std::optional<Rewrite> sin_double_angle::apply(ExprId expr, ExprPool& pool) const {
  const auto* m = std::get_if<node::Mul>(&pool.get(expr));
  if (m == nullptr) return std::nullopt;
  const auto& factors = m->args;
  auto two = std::find_if(factors.begin(), factors.end(), [&](ExprId f) { return is_integer_value(pool, f, 2); });
  if (two == factors.end()) return std::nullopt;
  auto sin_at = std::find_if(factors.begin(), factors.end(),
                             [&](ExprId f) { return trig_func_argument(pool, "sin", f).has_value(); });
  if (sin_at == factors.end()) return std::nullopt;
  const ExprId x = *trig_func_argument(pool, "sin", *sin_at);
  auto cos_at = factors.end();
  for (auto it = factors.begin(); it != factors.end(); ++it) {
    if (it != sin_at && trig_func_argument(pool, "cos", *it) == x) {
      cos_at = it;
      break;
    }
  }
  if (cos_at == factors.end()) return std::nullopt;

  ExprId s = pool.func("sin", {twice(pool, x)});
  std::vector<ExprId> rest;
  for (auto it = factors.begin(); it != factors.end(); ++it) {
    if (it != two && it != sin_at && it != cos_at) rest.push_back(*it);
  }
  if (rest.empty()) return trig_rewritten(name(), expr, s);
  rest.push_back(s);
  return trig_rewritten(name(), expr, pool.mul(std::move(rest)));
}

std::optional<Rewrite> cos_double_angle::apply(ExprId expr, ExprPool& pool) const {
  const IdList* terms = sum_terms(pool, expr);
  if (terms == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < terms->size(); ++i) {
    std::optional<SquareSplit> c = split_square_factor(pool, "cos", (*terms)[i]);
    if (!c || !c->rest.empty()) continue;  // c·cos(x)² is passed over
    for (std::size_t j = 0; j < terms->size(); ++j) {
      if (j == i) continue;
      std::optional<SquareSplit> s = split_square_factor(pool, "sin", (*terms)[j]);
      if (s && s->arg == c->arg && s->rest.size() == 1 && is_integer_value(pool, s->rest[0], -1)) {
        ExprId doubled = pool.func("cos", {twice(pool, c->arg)});
        return trig_rewritten(name(), expr, replace_pair(pool, *terms, i, j, doubled));
      }
    }
    return std::nullopt;  // the first bare cos² decides
  }
  return std::nullopt;
}

std::optional<Rewrite> sin_angle_sub::apply(ExprId expr, ExprPool& pool) const {
  const IdList* terms = sum_terms(pool, expr);
  if (terms == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < terms->size(); ++i) {
    std::optional<TwoFuncSplit> sc = split_two_func_factors(pool, "sin", "cos", (*terms)[i]);
    if (!sc || contains_minus_one(pool, sc->rest)) continue;
    for (std::size_t j = 0; j < terms->size(); ++j) {
      if (j == i) continue;
      std::optional<TwoFuncSplit> cs = split_two_func_factors(pool, "cos", "sin", (*terms)[j]);
      if (!cs || cs->first != sc->first || cs->second != sc->second || !contains_minus_one(pool, cs->rest)) continue;
      if (!same_multiset(without_first_minus_one(pool, cs->rest), sc->rest)) continue;
      // The product constructor also for an empty coefficient list: a
      // one-factor product.
      std::vector<ExprId> factors = sc->rest;
      factors.push_back(pool.func("sin", {difference(pool, sc->first, sc->second)}));
      return trig_rewritten(name(), expr, replace_pair(pool, *terms, i, j, pool.mul(std::move(factors))));
    }
  }
  return std::nullopt;
}

std::optional<Rewrite> cos_angle_sub::apply(ExprId expr, ExprPool& pool) const {
  const IdList* terms = sum_terms(pool, expr);
  if (terms == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < terms->size(); ++i) {
    std::optional<TwoFuncSplit> cc = split_two_func_factors(pool, "cos", "cos", (*terms)[i]);
    if (!cc || contains_minus_one(pool, cc->rest)) continue;
    for (std::size_t j = 0; j < terms->size(); ++j) {
      if (j == i) continue;
      std::optional<TwoFuncSplit> ss = split_two_func_factors(pool, "sin", "sin", (*terms)[j]);
      if (!ss) continue;
      const bool same_args =
          (ss->first == cc->first && ss->second == cc->second) || (ss->first == cc->second && ss->second == cc->first);
      if (!same_args || !same_multiset(cc->rest, ss->rest)) continue;
      std::vector<ExprId> factors = cc->rest;
      factors.push_back(pool.func("cos", {difference(pool, cc->first, cc->second)}));
      return trig_rewritten(name(), expr, replace_pair(pool, *terms, i, j, pool.mul(std::move(factors))));
    }
  }
  return std::nullopt;
}

}  // namespace rule
}  // namespace veltrane
