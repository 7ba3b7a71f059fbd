// Lean certificates of definite integrals through the second fundamental
// theorem of calculus: a closed family of integrands (cos, sin, exp of x or
// of a linear argument, powers of x, 1/(1 + x²)), their sums and constant
// multiples, and the logarithm with positive bounds.

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <variant>

#include "base/panic.hpp"
#include "codegen/lean_export.hpp"
#include "kernel/walk.hpp"

namespace veltrane {

namespace {

// F at an argument text; applied several times.
using AntiderivativeFn = std::function<std::string(std::string_view)>;

// Three pieces of text that must describe the same integrand: a HasDerivAt term, the
// antiderivative as a function of its argument text, and an IntervalIntegrable term. Every
// combinator has to update all three alike.
struct AntiderivativeProof {
  std::string derivative;
  AntiderivativeFn antiderivative;
  std::string integrability;
};

// Kinds 0 to 2 are cos, sin and exp of the variable, 3 is a power, 4 is 1/(1 + x²), and 5 to 7 are
// cos, sin and exp of a linear argument. m is used only by kind 3, one_first only by kind 4, and
// node only from kind 4 on.
struct IntegrandShape {
  std::uint8_t kind = 0;
  bool one_first = false;
  ExprId node = 0;
  std::int64_t m = 0;
};

// Accepts a Rational equal to 1 as well as an Integer, so both forms of the number count as one.
bool is_number_one(const ExprPool& pool, ExprId id) {
  if (lean_is_integer(pool, id, 1)) return true;
  const auto* q = std::get_if<node::Rational>(&pool.get(id));
  return q != nullptr && q->value == 1;
}

bool is_number_zero(const ExprPool& pool, ExprId id) {
  if (lean_is_integer(pool, id, 0)) return true;
  const auto* q = std::get_if<node::Rational>(&pool.get(id));
  return q != nullptr && q->value == 0;
}

// The result has three states: none when f is not this reciprocal, true for 1 + x², false for x² +
// 1. The order matters because the Lean terms must match the sum as it is printed.
std::optional<bool> arctan_integrand(const ExprPool& pool, ExprId f, ExprId x) {
  const auto* p = std::get_if<node::Pow>(&pool.get(f));
  if (p == nullptr || !lean_is_integer(pool, p->exp, -1)) return std::nullopt;
  const auto* a = std::get_if<node::Add>(&pool.get(p->base));
  if (a == nullptr || a->args.size() != 2) return std::nullopt;
  auto is_x_squared = [&](ExprId t) {
    const auto* q = std::get_if<node::Pow>(&pool.get(t));
    return q != nullptr && q->base == x && lean_is_integer(pool, q->exp, 2);
  };
  if (is_number_one(pool, a->args[0]) && is_x_squared(a->args[1])) return true;
  if (is_number_one(pool, a->args[1]) && is_x_squared(a->args[0])) return false;
  return std::nullopt;
}

// Returns the factor of the variable: 2·x + 3 gives 2 and x + 3 gives 1. A bare x gives none, so
// callers handle that case themselves. In a sum exactly one term must be a number.
std::optional<ExprId> linear_slope(ExprPool& pool, ExprId u, ExprId x) {
  if (const auto* m = std::get_if<node::Mul>(&pool.get(u)); m != nullptr && m->args.size() == 2) {
    if (m->args[0] == x && lean_is_number(pool, m->args[1])) return m->args[1];
    if (m->args[1] == x && lean_is_number(pool, m->args[0])) return m->args[0];
    return std::nullopt;
  }
  if (const auto* a = std::get_if<node::Add>(&pool.get(u)); a != nullptr && a->args.size() == 2) {
    const bool n0 = lean_is_number(pool, a->args[0]);
    const bool n1 = lean_is_number(pool, a->args[1]);
    if (n0 == n1) return std::nullopt;
    const ExprId other = n0 ? a->args[1] : a->args[0];
    if (other == x) return pool.one();
    return linear_slope(pool, other, x);
  }
  return std::nullopt;
}

// The classification succeeds only if both the HasDerivAt term and the slope exist, which is what
// lean_linear_inner_antiderivative relies on instead of failing softly. A zero slope is refused
// because the antiderivative divides by it.
std::optional<IntegrandShape> linear_inner_shape(ExprPool& pool, std::string_view name, ExprId u, ExprId x) {
  if (!lean_linear_inner_proof(pool, u, x)) return std::nullopt;
  std::optional<ExprId> slope = u == x ? std::optional<ExprId>(pool.one()) : linear_slope(pool, u, x);
  if (!slope || is_number_zero(pool, *slope)) return std::nullopt;
  // The kinds follow the order cos, sin, exp; subtracting 5 later yields the index into the tables
  // of antiderivatives, so the numbers and the tables must stay in step.
  if (name == "cos") return IntegrandShape{5, false, u, 0};
  if (name == "sin") return IntegrandShape{6, false, u, 0};
  if (name == "exp") return IntegrandShape{7, false, u, 0};
  return std::nullopt;
}

// x itself is treated as the first power. A Pow needs the variable as base and an integer exponent
// of at least 1, so x^-1 and x^0 give none.
std::optional<IntegrandShape> integrand_shape(ExprPool& pool, ExprId f, ExprId x) {
  if (f == x) return IntegrandShape{3, false, 0, 1};
  if (const auto* p = std::get_if<node::Pow>(&pool.get(f))) {
    if (p->base != x) return std::nullopt;
    auto n = lean_small_integer(pool, p->exp);
    if (!n || *n < 1) return std::nullopt;
    return IntegrandShape{3, false, 0, *n};
  }
  if (auto fn = lean_unary_func(pool, f)) {
    if (fn->second == x) {
      if (fn->first == "cos") return IntegrandShape{0, false, 0, 0};
      if (fn->first == "sin") return IntegrandShape{1, false, 0, 0};
      if (fn->first == "exp") return IntegrandShape{2, false, 0, 0};
      return std::nullopt;
    }
    return linear_inner_shape(pool, fn->first, fn->second, x);
  }
  return std::nullopt;
}

// The arctan test has to come first, since integrand_shape rejects any Pow whose base is not the
// variable.
std::optional<IntegrandShape> arctan_or_plain_shape(ExprPool& pool, ExprId g, ExprId x) {
  if (auto flag = arctan_integrand(pool, g, x)) return IntegrandShape{4, *flag, g, 0};
  return integrand_shape(pool, g, x);
}

// For an argument u with slope c the antiderivative is the outer one at u, divided by c: cos(2·x +
// 3) gives sin(2·x + 3) / 2. A slope of one drops the division from both the derivative term and
// the function text, so the two still agree.
AntiderivativeProof lean_linear_inner_antiderivative(ExprPool& pool, int which, ExprId u, ExprId x,
                                                     const std::string& X) {
  auto p = lean_linear_inner_proof(pool, u, x);
  // Both panics stand for a broken precondition: the caller must pass an argument that
  // linear_inner_shape has accepted.
  if (!p) panic("classified linear inner");
  std::optional<ExprId> slope = u == x ? std::optional<ExprId>(pool.one()) : linear_slope(pool, u, x);
  if (!slope) panic("classified linear slope");
  const bool unit = is_number_one(pool, *slope);
  const std::string C = lean_real_term(pool, *slope);
  const std::string U = lean_real_term(pool, u);
  static constexpr std::string_view kFn[] = {"Real.sin", "-Real.cos", "Real.exp"};
  static constexpr std::string_view kBase[] = {"({}).sin", "(({}).cos).neg", "({}).exp"};
  const std::string fn(kFn[which]);
  std::string base = lean_fmt(kBase[which], {*p});
  std::string derivative = unit ? base : lean_fmt("({}).div_const ({})", {base, C});
  // Captures its strings by value because the function is stored and called after this frame has
  // ended.
  AntiderivativeFn F = [U, X, fn, C, unit](std::string_view t) {
    std::string u2 = U;
    // Substitutes an endpoint by replacing each typed occurrence of the variable in the printed
    // argument. With t equal to X the text is already right and stays as it is.
    if (t != X) {
      const std::string from = lean_fmt("({} : ℝ)", {X});
      const std::string to = lean_fmt("({})", {t});
      std::string out;
      std::size_t pos = 0;
      while (true) {
        std::size_t hit = u2.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(u2, pos, hit - pos);
        out += to;
        // The search resumes after the replaced piece and works on the old text, so an inserted
        // endpoint is never scanned again even if it contains the same pattern.
        pos = hit + from.size();
      }
      out.append(u2, pos, std::string::npos);
      u2 = std::move(out);
    }
    return unit ? lean_fmt("{} ({})", {fn, u2}) : lean_fmt("({} ({})) / ({})", {fn, u2, C});
  };
  return {std::move(derivative), std::move(F), "((by continuity) : Continuous _).intervalIntegrable _ _"};
}

// Maps a shape to its three texts. The integrability terms rest on continuity, which holds on the
// whole line for each of these integrands, so no condition on the bounds is needed.
AntiderivativeProof lean_base_antiderivative(ExprPool& pool, const IntegrandShape& s, ExprId x, const std::string& X) {
  switch (s.kind) {
    case 0:
      return {lean_fmt("Real.hasDerivAt_sin {}", {X}),
              [](std::string_view t) { return lean_fmt("Real.sin ({})", {t}); },
              "Real.continuous_cos.intervalIntegrable _ _"};
    case 1:
      return {lean_fmt("(Real.hasDerivAt_cos {}).neg", {X}),
              [](std::string_view t) { return lean_fmt("-Real.cos ({})", {t}); },
              "Real.continuous_sin.intervalIntegrable _ _"};
    case 2:
      return {lean_fmt("Real.hasDerivAt_exp {}", {X}),
              [](std::string_view t) { return lean_fmt("Real.exp ({})", {t}); },
              "Real.continuous_exp.intervalIntegrable _ _"};
    case 3: {
      // m ≤ 2^63 − 1, so m + 1 fits an unsigned 64-bit integer.
      const std::string m1 = std::to_string(static_cast<std::uint64_t>(s.m) + 1);
      // With m = 2 the text uses hasDerivAt_pow 3 divided by 3, and the antiderivative is t ^ 3 /
      // 3. An indexed placeholder repeats an earlier argument without advancing the plain ones.
      return {lean_fmt("(hasDerivAt_pow {} {}).div_const {0}", {m1, X}),
              [m1](std::string_view t) {
                return lean_fmt("({}) ^ ({} : ℕ) / ({1})", {t, m1});
              },
              s.m == 1 ? std::string("continuous_id.intervalIntegrable _ _")
                       : lean_fmt("(continuous_pow {}).intervalIntegrable _ _", {std::to_string(s.m)})};
    }
    case 4: {
      AntiderivativeFn F = [](std::string_view t) { return lean_fmt("Real.arctan ({})", {t}); };
      if (s.one_first) {
        // The inverse is continuous only where its base is nonzero; the second argument proves
        // this from 1 > 0 and t² ≥ 0.
        return {lean_fmt("Real.hasDerivAt_arctan' {}", {X}), std::move(F),
                lean_fmt("({}.inv₀ (fun t => {})).intervalIntegrable _ _",
                         {"(continuous_const.add (continuous_pow 2))",
                          "(add_pos_of_pos_of_nonneg zero_lt_one (sq_nonneg t)).ne'"})};
      }
      // hasDerivAt_arctan' states its derivative with the 1 first, so for x² + 1 the goal is
      // restated with the printed integrand and closed by add_comm. The positivity proof swaps its
      // two parts accordingly.
      return {lean_fmt("(show HasDerivAt Real.arctan {} {} by simpa [add_comm] using Real.hasDerivAt_arctan' {1})",
                       {lean_real_term(pool, s.node), X}),
              std::move(F),
              lean_fmt("({}.inv₀ (fun t => {})).intervalIntegrable _ _",
                       {"((continuous_pow 2).add continuous_const)",
                        "(add_pos_of_nonneg_of_pos (sq_nonneg t) zero_lt_one).ne'"})};
    }
    default: return lean_linear_inner_antiderivative(pool, s.kind - 5, s.node, x, X);
  }
}

// Works on arctan forms, basic shapes, a number times one of these, and sums of all of them. Sums
// recurse, but a constant multiple does not: its other factor must itself be a basic shape, so
// 2·(x + sin(x)) gives none.
std::optional<AntiderivativeProof> lean_antiderivative(ExprPool& pool, ExprId f, ExprId x, const std::string& X) {
  if (auto flag = arctan_integrand(pool, f, x)) {
    return lean_base_antiderivative(pool, IntegrandShape{4, *flag, f, 0}, x, X);
  }
  if (auto s = integrand_shape(pool, f, x)) return lean_base_antiderivative(pool, *s, x, X);
  if (const auto* m = std::get_if<node::Mul>(&pool.get(f)); m != nullptr && m->args.size() == 2) {
    const bool n0 = lean_is_number(pool, m->args[0]);
    const bool n1 = lean_is_number(pool, m->args[1]);
    // Exactly one factor may be a number. Its side is kept through const_mul or mul_const in all
    // three texts, so the Lean function has the factors in the order of the integrand.
    if (n0 != n1) {
      const ExprId c = n0 ? m->args[0] : m->args[1];
      const ExprId g = n0 ? m->args[1] : m->args[0];
      if (auto s = arctan_or_plain_shape(pool, g, x)) {
        AntiderivativeProof p = lean_base_antiderivative(pool, *s, x, X);
        const std::string C = lean_real_term(pool, c);
        if (n0) {
          return AntiderivativeProof{lean_fmt("({}).const_mul ({})", {p.derivative, C}),
                                     [F0 = p.antiderivative, C](std::string_view t) {
                                       return lean_fmt("({}) * ({})", {C, F0(t)});
                                     },
                                     lean_fmt("({}).const_mul ({})", {p.integrability, C})};
        }
        return AntiderivativeProof{lean_fmt("({}).mul_const ({})", {p.derivative, C}),
                                   [F0 = p.antiderivative, C](std::string_view t) {
                                     return lean_fmt("({}) * ({})", {F0(t), C});
                                   },
                                   lean_fmt("({}).mul_const ({})", {p.integrability, C})};
      }
    }
    return std::nullopt;
  }
  if (auto terms = lean_add_args(pool, f); terms && terms->size() >= 2) {
    std::optional<AntiderivativeProof> acc;
    // Folds the terms from the left, so three terms nest as (first + second) + third. One term
    // without a proof voids the whole sum, since a partial antiderivative would certify nothing.
    for (ExprId t : *terms) {
      auto p = lean_antiderivative(pool, t, x, X);
      if (!p) return std::nullopt;
      if (!acc) {
        acc = std::move(p);
        continue;
      }
      acc = AntiderivativeProof{lean_fmt("({}).add ({})", {acc->derivative, p->derivative}),
                                [F0 = acc->antiderivative, F1 = p->antiderivative](std::string_view arg) {
                                  return lean_fmt("({}) + ({})", {F0(arg), F1(arg)});
                                },
                                lean_fmt("({}).add ({})", {acc->integrability, p->integrability})};
    }
    return acc;
  }
  return std::nullopt;
}

// Looks at the numerator's sign only, relying on GMP's canonical rationals having a positive
// denominator. A Float gives false even when it is positive.
bool is_positive_number(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value > 0;
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value.get_num() > 0;
  return false;
}

// Builds the proof for log with F = x·log x - x. The proof needs both bounds positive: either both
// are positive numbers, proved by norm_num, or both are symbols, assumed positive through binders.
// One number and one symbol give the empty text.
std::string integral_log_route(ExprPool& pool, ExprId f, ExprId a, ExprId b, const std::string& X) {
  const std::string A = lean_real_term(pool, a);
  const std::string B = lean_real_term(pool, b);
  std::string binders;
  std::string hyps;
  std::string H;
  auto an = lean_symbol_name(pool, a);
  auto bn = lean_symbol_name(pool, b);
  if (is_positive_number(pool, a) && is_positive_number(pool, b)) {
    hyps = lean_fmt("  have ha : (0 : ℝ) < {} := by norm_num\n  have hb : (0 : ℝ) < {} := by norm_num\n", {A, B});
    H = "hb";
  } else if (an && bn && *an != X && *bn != X) {
    // Equal bounds share one binder and one hypothesis, so H points at ha and the script uses ha
    // for both ends instead of declaring the name twice.
    if (*an == *bn) {
      binders = lean_fmt("({} : ℝ) (ha : 0 < {0}) ", {*an});
      H = "ha";
    } else {
      binders = lean_fmt("({} : ℝ) ({} : ℝ) (ha : 0 < {0}) (hb : 0 < {1}) ", {*an, *bn});
      H = "hb";
    }
  } else {
    return {};
  }
  const std::string Fx = lean_real_term(pool, f);
  const std::string G = lean_fmt("({}) * Real.log ({0}) - ({0})", {X});
  const std::string R = lean_fmt("(({}) * Real.log ({0}) - ({0})) - (({}) * Real.log ({1}) - ({1}))", {B, A});
  std::string out(lean_header_integral_log());
  out += lean_fmt(
      "-- ∫ {} in {}..{}, {} = F {2} - F {1}   (F = fun {0} => {})\n"
      "-- certified via the second FTC for interval integrals, under 0 < a and 0 < b:\n"
      "--   intervalIntegral.integral_eq_sub_of_hasDerivAt (deriv F = f on uIcc) (IntervalIntegrable f)\n"
      "-- IntervalIntegrable log needs 0 ∉ uIcc a b (intervalIntegrable_log + Set.not_mem_uIcc_of_lt).\n",
      {X, A, B, Fx, G});
  // The bounds may come in either order, so uIcc is used: lt_min gives 0 < min a b, and hx.1 gives
  // min a b ≤ x, hence x > 0. The derivative of x·log x is log x + 1, and subtracting the identity
  // removes the 1.
  out += lean_fmt(
      "example {}: ∫ {} in ({})..({}), {} = {} := by\n"
      "{}  have hderiv : ∀ {1} ∈ Set.uIcc ({2}) ({3}),\n"
      "      HasDerivAt (fun ({1} : ℝ) => {}) ({4}) {1} := by\n"
      "    intro {1} hx\n"
      "    have hxpos : (0 : ℝ) < {1} := lt_of_lt_of_le (lt_min ha {}) hx.1\n"
      "    simpa using (hasDerivAt_mul_log hxpos.ne').sub (hasDerivAt_id {1})\n"
      "  have hint : IntervalIntegrable (fun ({1} : ℝ) => {4}) MeasureTheory.volume ({2}) ({3}) :=\n"
      "    intervalIntegral.intervalIntegrable_log (Set.not_mem_uIcc_of_lt ha {8})\n"
      "  exact intervalIntegral.integral_eq_sub_of_hasDerivAt hderiv hint\n",
      {binders, X, A, B, Fx, R, hyps, G, H});
  return lean_finish_names(lean_withhold_placeholder(std::move(out)));
}

}  // namespace

std::string_view lean_header_integral() {
  return "import Mathlib.Tactic\nimport Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\nimport "
         "Mathlib.Analysis.SpecialFunctions.Trigonometric.ArctanDeriv\nimport "
         "Mathlib.Analysis.SpecialFunctions.ExpDeriv\nimport Mathlib.Analysis.Calculus.Deriv.Pow\nimport "
         "Mathlib.MeasureTheory.Integral.IntervalIntegral\nimport "
         "Mathlib.MeasureTheory.Integral.FundThmCalculus\n\nopen "
         "Real\n\n";
}

// Leaves out the arctan import and adds two others: Integrals for the integrability of log, and
// NegMulLog for hasDerivAt_mul_log.
std::string_view lean_header_integral_log() {
  return "import Mathlib.Tactic\nimport Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\nimport "
         "Mathlib.Analysis.SpecialFunctions.ExpDeriv\nimport Mathlib.Analysis.Calculus.Deriv.Pow\nimport "
         "Mathlib.MeasureTheory.Integral.IntervalIntegral\nimport "
         "Mathlib.MeasureTheory.Integral.FundThmCalculus\nimport Mathlib.Analysis.SpecialFunctions.Integrals\nimport "
         "Mathlib.Analysis.SpecialFunctions.Log.NegMulLog\n\nopen Real\n\n";
}

// Walks with its own stack, so deep expressions do not use call depth, and visits each shared node
// once.
bool contains_infinity(ExprPool& pool, ExprId id) {
  const ExprId inf = pool.pos_infinity();
  std::vector<ExprId> stack{id};
  std::unordered_set<ExprId> seen;
  bool root = true;
  while (!stack.empty()) {
    ExprId c = stack.back();
    stack.pop_back();
    // The root itself is not reported, only nodes below it, which is why integral_to_lean compares
    // the bounds with infinity separately.
    if (!root && c == inf) return true;
    root = false;
    if (!seen.insert(c).second) continue;
    const ExprNode& n = pool.get(c);
    if (const auto* a = std::get_if<node::Add>(&n)) {
      stack.insert(stack.end(), a->args.begin(), a->args.end());
    } else if (const auto* m = std::get_if<node::Mul>(&n)) {
      stack.insert(stack.end(), m->args.begin(), m->args.end());
    } else if (const auto* p = std::get_if<node::Pow>(&n)) {
      stack.push_back(p->base);
      stack.push_back(p->exp);
    } else if (const auto* f = std::get_if<node::Func>(&n)) {
      stack.insert(stack.end(), f->args.begin(), f->args.end());
    }
  }
  return false;
}

std::string integral_to_lean(ExprPool& pool, ExprId f, ExprId x, ExprId a, ExprId b) {
  const ExprId inf = pool.pos_infinity();
  // The theorem used is for bounded intervals, so an infinite bound gives the empty text before
  // any proof is built.
  if (a == inf || b == inf || contains_infinity(pool, a) || contains_infinity(pool, b)) return {};
  const std::string X = lean_symbol_name_or_x(pool, x);
  // log of the variable takes its own route first: it is not continuous on the whole line, so the
  // general shapes have no entry for it.
  if (auto fn = lean_unary_func(pool, f); fn && fn->first == "log" && fn->second == x) {
    return integral_log_route(pool, f, a, b, X);
  }
  auto p = lean_antiderivative(pool, f, x, X);
  if (!p) return {};
  const std::string A = lean_real_term(pool, a);
  const std::string B = lean_real_term(pool, b);
  const std::string Fx = lean_real_term(pool, f);
  // The same function text is evaluated at the variable and at both bounds, so the claimed value
  // and the function in hderiv cannot drift apart. For x² from 0 to 1, it is t³/3 at 1 minus t³/3
  // at 0.
  const std::string G = p->antiderivative(X);
  const std::string Gb = p->antiderivative(B);
  const std::string Ga = p->antiderivative(A);
  const std::string R = lean_fmt("({}) - ({})", {Gb, Ga});
  std::string out(lean_header_integral());
  out += lean_fmt(
      "-- ∫ {} in {}..{}, {} = F {2} - F {1}   (F = fun {0} => {})\n"
      "-- certified via the second FTC for interval integrals:\n"
      "--   intervalIntegral.integral_eq_sub_of_hasDerivAt (deriv F = f on uIcc) (IntervalIntegrable f)\n",
      {X, A, B, Fx, G});
  // Plain placeholders consume the arguments in order while indexed ones refer back, so adding or
  // moving an argument means renumbering the indexed ones. The script proves the derivative on
  // uIcc, then integrability, and hands both to the theorem.
  out += lean_fmt(
      "example : ∫ {} in ({})..({}), {} = {} := by\n"
      "  have hderiv : ∀ {0} ∈ Set.uIcc ({1}) ({2}),\n"
      "      HasDerivAt (fun ({0} : ℝ) => {}) ({3}) {0} := by\n"
      "    intro {0} _\n"
      "    simpa using {}\n"
      "  have hint : IntervalIntegrable (fun ({0} : ℝ) => {3}) MeasureTheory.volume ({1}) ({2}) :=\n"
      "    {}\n"
      "  exact intervalIntegral.integral_eq_sub_of_hasDerivAt hderiv hint\n",
      {X, A, B, Fx, R, G, p->derivative, p->integrability});
  return lean_finish_names(lean_withhold_placeholder(std::move(out)));
}

}  // namespace veltrane
