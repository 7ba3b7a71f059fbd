// The structural tests of the limit engine. Most are searches over the
// arithmetic skeleton of an expression: the operands of sums and products,
// the base and exponent of powers and the arguments of function nodes;
// other node kinds are not entered. A test that speaks of a value (zero,
// one, a pole) simplifies the sub-expression it looks at first.

#include <cmath>
#include <numbers>
#include <string_view>

#include "assume/assume.hpp"
#include "calculus/distinct_nodes.hpp"
#include "calculus/limit_helpers.hpp"
#include "calculus/series.hpp"
#include "eval/backends.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/dag.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "simplify/exact_values.hpp"
#include "simplify/simplify.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {

namespace {

// True when pred holds at e or at a node reached through sums, products,
// powers (base and exponent) and function arguments; each distinct node is
// asked once.
template <class Pred>
bool lt_any_arith(ExprId e, const ExprPool& pool, const Pred& pred) {
  return search_dag(pool, e, [&](ExprId id, const ExprNode&) { return pred(id) ? Search::Found : Search::Descend; });
}

bool lt_is_number(const ExprNode& n) {
  return std::holds_alternative<node::Integer>(n) || std::holds_alternative<node::Rational>(n) ||
         std::holds_alternative<node::Float>(n);
}

// An Integer or Rational node of value 0 (v = 0) or 1 (v = 1).
bool lt_is_exact_value(const ExprNode& n, int v) {
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value == v;
  if (const auto* r = std::get_if<node::Rational>(&n)) return r->value == v;
  return false;
}

bool lt_is_integer_zero(ExprId e, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  return i != nullptr && i->value == 0;
}

bool lt_is_negative_exact(const ExprNode& n) {
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value < 0;
  if (const auto* r = std::get_if<node::Rational>(&n)) return r->value < 0;
  return false;
}

bool lt_finite_value(ExprId e, const ExprPool& pool) {
  const std::optional<double> v = eval_f64(e, F64Bindings{}, pool);
  return v && std::isfinite(*v);
}

}  // namespace

bool is_pos_infinity(ExprId e, const ExprPool& pool) {
  const auto* s = std::get_if<node::Symbol>(&pool.get(e));
  return s != nullptr && s->name == "\u221E" && s->domain == Domain::Positive;
}

bool is_neg_infinity(ExprId e, const ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.get(e));
  if (m == nullptr || m->args.size() != 2) return false;
  auto minus_one = [&](ExprId id) {
    const auto* i = std::get_if<node::Integer>(&pool.get(id));
    return i != nullptr && i->value == -1;
  };
  const ExprId a = m->args[0], b = m->args[1];
  return (minus_one(a) && is_pos_infinity(b, pool)) || (minus_one(b) && is_pos_infinity(a, pool));
}

namespace {

// +1 for ∞ or c·∞, −1 for −∞ or c·∞, with c a non-zero exact number of that
// sign; 0 for every other term.
int lt_infinite_term_sign(ExprId e, const ExprPool& pool) {
  if (is_pos_infinity(e, pool)) return 1;
  const auto* m = std::get_if<node::Mul>(&pool.get(e));
  if (m == nullptr || m->args.size() != 2) return 0;
  for (std::size_t i = 0; i < 2; ++i) {
    if (!is_pos_infinity(m->args[i], pool)) continue;
    const ExprNode& c = pool.get(m->args[1 - i]);
    if (lt_is_negative_exact(c)) return -1;
    if (lt_is_number(c) && !lt_is_exact_value(c, 0)) return 1;
  }
  return 0;
}

}  // namespace

bool has_infinity_difference(ExprId e, const ExprPool& pool) {
  return lt_any_arith(e, pool, [&](ExprId id) {
    const auto* a = std::get_if<node::Add>(&pool.get(id));
    if (a == nullptr) return false;
    bool plus = false;
    bool minus = false;
    for (ExprId t : a->args) {
      const int sign = lt_infinite_term_sign(t, pool);
      plus = plus || sign > 0;
      minus = minus || sign < 0;
    }
    return plus && minus;
  });
}

bool simplifies_to_one(ExprId e, ExprPool& pool) { return lt_is_exact_value(pool.get(simplify(e, pool).value), 1); }

// A constant that is 0 without simplifying to 0 ((5/3)² − 25/9) counts:
// is_zero_constant proves it; so does an expression in parameters that the
// zero test proves 0 (1 − cos²a − sin²a).
bool is_zero_value(ExprId e, ExprPool& pool) {
  const ExprId s = simplify(e, pool).value;
  const ExprNode& n = pool.get(s);
  if (lt_is_exact_value(n, 0)) return true;
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->args.size() == 1 && (f->name == "sin" || f->name == "sinh" || f->name == "tan")) {
      if (is_zero_value(f->args[0], pool)) return true;
    }
  }
  if (is_zero_constant(s, pool)) return true;
  return !is_symbol_free(s, pool) && !lt_is_number(n) && zero_test(pool, s, 0) == ZeroAnswer::Zero;
}

bool is_log_of(ExprId e, ExprId var, const ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&pool.get(e));
  return f != nullptr && f->name == "log" && f->args.size() == 1 && f->args[0] == var;
}

bool has_fractional_power(ExprId e, const ExprPool& pool) {
  return lt_any_arith(e, pool, [&](ExprId id) {
    const ExprNode& n = pool.get(id);
    if (const auto* f = std::get_if<node::Func>(&n)) return f->name == "sqrt" || f->name == "cbrt";
    if (const auto* p = std::get_if<node::Pow>(&n)) return pool.kind(p->exp) == NodeKind::Rational;
    return false;
  });
}

bool is_polynomial_in(ExprId e, ExprId var, const ExprPool& pool) {
  // Searched for a node that is no polynomial in var.
  return !search_dag(pool, e, [&](ExprId id, const ExprNode& n) {
    if (id == var || lt_is_number(n)) return Search::Skip;
    if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n)) return Search::Descend;
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      const auto* k = std::get_if<node::Integer>(&pool.get(p->exp));
      return k != nullptr && k->value >= 0 ? Search::First : Search::Found;
    }
    return Search::Found;
  });
}

bool has_other_symbol(ExprId e, ExprId var, const ExprPool& pool) {
  return lt_any_arith(e, pool, [&](ExprId id) { return id != var && pool.kind(id) == NodeKind::Symbol; });
}

bool is_symbol_free(ExprId e, const ExprPool& pool) {
  // Searched for a node that is neither a number nor a sum, product,
  // function or power of such nodes.
  return !search_dag(pool, e, [&](ExprId, const ExprNode& n) {
    if (lt_is_number(n)) return Search::Skip;
    const bool entered = std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n) ||
                         std::holds_alternative<node::Func>(n) || std::holds_alternative<node::Pow>(n);
    return entered ? Search::Descend : Search::Found;
  });
}

bool free_of_infinity_and_markers(ExprId e, const ExprPool& pool) {
  return !lt_any_arith(e, pool, [&](ExprId id) {
    const auto* s = std::get_if<node::Symbol>(&pool.get(id));
    if (s == nullptr) return false;
    const std::string_view name = s->name;
    return name == "\u221E" || (name.size() >= 5 && name.substr(0, 5) == "__lt_");
  });
}

// A value holding tan at its pole (tan(π/2)⁻¹ is no number, whatever its
// double evaluates to) is no more admissible than one holding 0⁻¹.
bool is_admissible_limit_value(ExprId e, const ExprPool& pool) {
  if (has_zero_power_without_value(e, pool) || has_division_by_zero(e, pool)) return false;
  return is_pos_infinity(e, pool) || is_neg_infinity(e, pool) || !is_symbol_free(e, pool) || lt_finite_value(e, pool);
}

bool is_structurally_positive(ExprId e, const ExprPool& pool) {
  return memoised_query<bool>(e, [&](ExprId id, auto recurse) {
    const ExprNode& n = pool.get(id);
    if (const auto* i = std::get_if<node::Integer>(&n)) return i->value > 0;
    if (const auto* r = std::get_if<node::Rational>(&n)) return r->value > 0;
    if (const auto* m = std::get_if<node::Mul>(&n)) {
      for (ExprId c : m->args) {
        if (!recurse(c)) return false;
      }
      return true;
    }
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      const auto* k = std::get_if<node::Integer>(&pool.get(p->exp));
      if (k != nullptr && mpz_even_p(k->value.get_mpz_t())) return true;
      return bool(recurse(p->base));
    }
    if (const auto* f = std::get_if<node::Func>(&n)) return f->name == "exp" || f->name == "cosh";
    return false;
  });
}

bool contains_special_function(ExprId e, const ExprPool& pool) {
  static constexpr std::string_view kNames[] = {"erf", "erfc", "Ei",  "li",       "Si",
                                                "Ci",  "Shi",  "Chi", "fresnels", "fresnelc"};
  return lt_any_arith(e, pool, [&](ExprId id) {
    const auto* f = std::get_if<node::Func>(&pool.get(id));
    if (f == nullptr) return false;
    for (std::string_view name : kNames) {
      if (f->name == name) return true;
    }
    return false;
  });
}

// Each distinct node is looked at once (derivatives share their subtrees),
// only a tan whose argument holds π can be at a pole, and a base whose
// double is clearly not 0 is not simplified (simplification keeps values).
bool has_pole_after_simplify(ExprId e, ExprPool& pool) {
  auto zero_base = [&](ExprId base) {
    if (const std::optional<double> v = eval_f64(base, F64Bindings{}, pool); v && std::fabs(*v) > 1e-6) return false;
    return is_zero_value(base, pool);
  };
  std::optional<ExprId> pi;
  return find_distinct_node(e, pool, [&](ExprId id) {
    const ExprNode& n = pool.get(id);
    if (const auto* f = std::get_if<node::Func>(&n)) {
      if (f->name == "tan" && f->args.size() == 1) {
        const ExprId arg = f->args[0];
        if (!pi) pi = pool.pi_symbol();
        if (!is_free_of(pool, arg, *pi) && is_pole_of_tan(simplify(arg, pool).value, pool)) return NodeVisit::Found;
      }
      return NodeVisit::Enter;
    }
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      const ExprId base = p->base;
      const auto* k = std::get_if<node::Integer>(&pool.get(p->exp));
      if (k != nullptr && k->value < 0 && zero_base(base)) return NodeVisit::Found;
      return NodeVisit::Enter;
    }
    const bool arithmetic = std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n);
    return arithmetic ? NodeVisit::Enter : NodeVisit::Skip;
  });
}

// 0^e has a value, 0, only for an exponent with a positive real part: a
// negative number makes it a pole, and an exponent of unknown sign (0^a,
// 0^(c − 1)) leaves it 0, 1 or a pole as that sign falls.
bool has_zero_power_without_value(ExprId e, const ExprPool& pool) {
  return lt_any_arith(e, pool, [&](ExprId id) {
    const auto* p = std::get_if<node::Pow>(&pool.get(id));
    if (p == nullptr || !lt_is_integer_zero(p->base, pool)) return false;
    const ExprNode& exp = pool.get(p->exp);
    if (lt_is_number(exp)) return lt_is_negative_exact(exp);
    return sign_under_assumptions(p->exp, pool) != Sign::Positive;
  });
}

bool has_exp_like_pole(ExprId e, ExprId var, ExprId point, ExprPool& pool) {
  SubsMapping at_point;
  at_point.emplace(var, point);
  return lt_any_arith(e, pool, [&](ExprId id) {
    const auto* f = std::get_if<node::Func>(&pool.get(id));
    if (f == nullptr || (f->name != "Ei" && f->name != "gamma" && f->name != "exp")) return false;
    for (ExprId a : f->args) {
      if (has_pole_after_simplify(subs(a, at_point, pool), pool)) return true;
    }
    return false;
  });
}

std::optional<double> linear_slope(ExprId e, ExprId var, const ExprPool& pool) {
  if (e == var) return 1.0;
  if (is_free_of(pool, e, var)) return std::nullopt;
  const ExprNode& n = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    std::optional<double> slope;
    for (ExprId c : a->args) {
      if (!is_free_of(pool, c, var)) {
        if (slope) return std::nullopt;
        slope = linear_slope(c, var, pool);
        if (!slope) return std::nullopt;
      } else if (!lt_finite_value(c, pool)) {
        return std::nullopt;
      }
    }
    return slope;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    bool seen_var = false;
    double product = 1.0;
    for (ExprId c : m->args) {
      if (c == var) {
        if (seen_var) return std::nullopt;
        seen_var = true;
        continue;
      }
      if (!is_free_of(pool, c, var)) return std::nullopt;
      const std::optional<double> v = eval_f64(c, F64Bindings{}, pool);
      if (!v || !std::isfinite(*v)) return std::nullopt;
      product *= *v;
    }
    if (!seen_var || !std::isnormal(product)) return std::nullopt;
    return product;
  }
  return std::nullopt;
}

namespace {

bool lt_holds_imaginary_unit(ExprId e, const ExprPool& pool) {
  return lt_any_arith(e, pool, [&](ExprId id) { return is_imaginary_unit(pool, id); });
}

// Whether z, the complex value of the argument of `name` (`power` for a
// root or a power with a non-integer exponent), lies on the function's cut
// or at a pole off the real axis, to a tolerance that takes in the rounding
// of π and e^(iπ).
bool lt_on_cut(std::string_view name, Complex64 z) {
  const double tol = 1e-9 * (1.0 + std::hypot(z.re, z.im));
  const bool on_real = std::fabs(z.im) <= tol;
  const bool on_imaginary = std::fabs(z.re) <= tol;
  auto near_half_odd_pi = [&](double t) {
    const double k = t / std::numbers::pi - 0.5;
    return std::fabs(k - std::round(k)) <= tol;
  };
  if (name == "log" || name == "arg") return on_real && z.re <= tol;
  if (name == "sqrt" || name == "cbrt" || name == "power") return on_real && z.re < -tol;
  if (name == "atan" || name == "asinh") return on_imaginary && std::fabs(z.im) >= 1.0 - tol;
  if (name == "asin" || name == "acos" || name == "atanh") return on_real && std::fabs(z.re) >= 1.0 - tol;
  if (name == "acosh") return on_real && z.re <= 1.0 + tol;
  if (name == "tanh") return on_imaginary && near_half_odd_pi(z.im);
  if (name == "tan") return on_real && near_half_odd_pi(z.re);
  return false;
}

bool lt_has_cut(std::string_view name) {
  static constexpr std::string_view kNames[] = {"log",  "arg",  "sqrt",  "cbrt",  "atan", "asinh",
                                                "asin", "acos", "atanh", "acosh", "tanh", "tan"};
  for (std::string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

// The cut test for an argument value v: one that cannot be evaluated is
// taken to meet it.
bool lt_value_meets_cut(std::string_view name, ExprId v, const ExprPool& pool) {
  const Result<Complex64, EvalError> z = interpret_complex(v, pool, ComplexBindings{});
  if (!z || !std::isfinite(z->re) || !std::isfinite(z->im)) return true;
  return lt_on_cut(name, *z);
}

}  // namespace

bool value_meets_cut(std::string_view name, ExprId v, const ExprPool& pool) {
  if (!lt_holds_imaginary_unit(v, pool) || !lt_has_cut(name)) return false;
  return lt_value_meets_cut(name, v, pool);
}

bool meets_cut_off_real_line(ExprId e, ExprId var, ExprId point, ExprPool& pool) {
  const bool point_off_real = lt_holds_imaginary_unit(point, pool);
  SubsMapping at;
  at.emplace(var, point);
  auto meets = [&](std::string_view name, ExprId arg) {
    if (is_free_of(pool, arg, var)) return false;
    if (!point_off_real && !lt_holds_imaginary_unit(arg, pool)) return false;
    return lt_value_meets_cut(name, subs(arg, at, pool), pool);
  };
  return find_distinct_node(e, pool, [&](ExprId id) {
    const ExprNode& n = pool.get(id);
    if (const auto* f = std::get_if<node::Func>(&n)) {
      if (f->args.size() == 1 && lt_has_cut(f->name) && meets(f->name, f->args[0])) return NodeVisit::Found;
      return NodeVisit::Enter;
    }
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      // b^n is one-valued for an exponent that is an integer at the point:
      // a jump of 2πi in log b is a jump of 2πi·n in n·log b.
      if (!std::holds_alternative<node::Integer>(pool.get(p->exp))) {
        const ExprId base = p->base;
        const ExprId exp_at = simplify(subs(p->exp, at, pool), pool).value;
        if (!std::holds_alternative<node::Integer>(pool.get(exp_at)) && meets("power", base)) {
          return NodeVisit::Found;
        }
      }
      return NodeVisit::Enter;
    }
    const bool arithmetic = std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n);
    return arithmetic ? NodeVisit::Enter : NodeVisit::Skip;
  });
}

bool has_function_without_value(ExprId e, ExprPool& pool) {
  return find_distinct_node(e, pool, [&](ExprId id) {
    const ExprNode& n = pool.get(id);
    if (const auto* f = std::get_if<node::Func>(&n)) {
      const node::Func copy = *f;
      std::vector<ExprId> args;
      args.reserve(copy.args.size());
      for (ExprId a : copy.args) args.push_back(simplify(a, pool).value);
      const ExprId g = pool.func(copy.name, std::move(args));
      if (has_non_finite_value(g, pool)) return NodeVisit::Found;
      // A head without a numeric kernel (re, conjugate) may still simplify
      // to a number; one that keeps no value either way has none.
      auto valued = [&](ExprId w) {
        const std::optional<double> v = eval_f64(w, F64Bindings{}, pool);
        return (v && std::isfinite(*v)) || limit_value_is_number(w, pool);
      };
      if (!valued(g)) {
        const ExprId gs = simplify(g, pool).value;
        if (has_non_finite_value(gs, pool) || has_division_by_zero(gs, pool) || !valued(gs)) return NodeVisit::Found;
      }
      return NodeVisit::Enter;
    }
    const bool arithmetic = std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n) ||
                            std::holds_alternative<node::Pow>(n);
    return arithmetic ? NodeVisit::Enter : NodeVisit::Skip;
  });
}

bool undefined_on_side(ExprId e, ExprId var, ExprId point, LimitDirection direction, const ExprPool& pool) {
  if (direction == LimitDirection::TwoSided) return false;
  if (is_polynomial_in(e, var, pool) || has_other_symbol(e, var, pool)) return false;
  const std::optional<double> p = eval_f64(point, F64Bindings{}, pool);
  if (!p || !std::isfinite(*p)) return false;
  const double s = direction == LimitDirection::Plus ? 1.0 : -1.0;
  static constexpr double kSteps[] = {0.1, 0.01, 0.001, 0.0001};
  auto value_at = [&](double x) {
    F64Bindings b;
    b.emplace(var, x);
    return eval_f64(e, b, pool);
  };
  for (double h : kSteps) {
    const std::optional<double> v = value_at(*p + s * h);
    if (!v || !std::isnan(*v)) return false;
  }
  for (double h : kSteps) {
    const std::optional<double> v = value_at(*p - s * h);
    if (v && std::isfinite(*v)) return true;
  }
  return false;
}

}  // namespace veltrane
