// Proofs of differentiation steps: a fixed tactic by tag, chain-rule scripts
// built on Mathlib HasDerivAt terms, dedicated scripts for tan, tanh, atan,
// asin and sqrt, and three simp calls whose lemma sets a walk over the
// expression checks first.

#include <cstdint>
#include <unordered_set>
#include <variant>

#include "codegen/lean_export.hpp"
#include "kernel/walk.hpp"

namespace veltrane {

namespace {

// Lemma list for expressions that simp_derivable accepts without log and sqrt. With simp only, a
// function is provable here only if both its deriv lemma and its differentiability lemma are
// listed, so this list and that walk must change together. The discharge depth of 8 leaves room
// for the nested differentiability side goals of sums inside products, and try ring tolerates a
// goal that simp has already closed.
constexpr std::string_view kSimpPlain =
    "by\n    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, deriv_const, "
    "deriv_id'', Real.deriv_sin, Real.deriv_cos, Real.deriv_exp, Real.deriv_sinh, Real.deriv_cosh, "
    "differentiableAt_pow, differentiableAt_id', differentiableAt_const, Real.differentiableAt_sin, "
    "Real.differentiableAt_cos, Real.differentiableAt_exp, Real.differentiableAt_sinh, Real.differentiableAt_cosh, "
    "DifferentiableAt.add, DifferentiableAt.mul, DifferentiableAt.pow]\n    try ring";
// Serves expressions holding a negative power of the variable. The text refers to hx by name, so
// it must be paired with a binder hx : x ≠ 0, which both differentiableAt_inv and field_simp use.
constexpr std::string_view kSimpInverse =
    "by\n    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, deriv_pow'', "
    "deriv_const, deriv_id'', deriv_inv, differentiableAt_pow, differentiableAt_id', differentiableAt_const, "
    "DifferentiableAt.add, DifferentiableAt.mul, DifferentiableAt.pow, differentiableAt_inv.mpr hx]\n    field_simp "
    "[hx]\n    try ring";
// The plain set extended by log and sqrt. Here hx means 0 < x, and hx.ne' turns it into the x ≠ 0
// that the log and sqrt lemmas take. The closing tactics sit under try because an earlier one may
// already have finished the goal.
constexpr std::string_view kSimpPositive =
    "by\n    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, deriv_const, "
    "deriv_id'', Real.deriv_sin, Real.deriv_cos, Real.deriv_exp, Real.deriv_sinh, Real.deriv_cosh, "
    "(Real.hasDerivAt_log hx.ne').deriv, (Real.hasDerivAt_sqrt hx.ne').deriv, differentiableAt_pow, "
    "differentiableAt_id', differentiableAt_const, Real.differentiableAt_sin, Real.differentiableAt_cos, "
    "Real.differentiableAt_exp, Real.differentiableAt_sinh, Real.differentiableAt_cosh, Real.differentiableAt_log "
    "hx.ne', (Real.hasDerivAt_sqrt hx.ne').differentiableAt, DifferentiableAt.add, DifferentiableAt.mul, "
    "DifferentiableAt.pow]\n    try field_simp [hx.ne']\n    try ring\n    try tauto";

// The HasDerivAt lemma of sin, cos and exp.
std::optional<std::string_view> elementary_lemma(std::string_view name) {
  if (name == "sin") return "Real.hasDerivAt_sin";
  if (name == "cos") return "Real.hasDerivAt_cos";
  if (name == "exp") return "Real.hasDerivAt_exp";
  // Any other name leaves the chain-rule scripts; sinh, cosh, log and sqrt are covered only by the
  // simp sets or by their own fixed scripts.
  return std::nullopt;
}

// The function's name when id is a Func of exactly one argument, the variable.
std::optional<std::string> func_of_var_name(const ExprPool& pool, ExprId id, ExprId var) {
  auto f = lean_unary_func(pool, id);
  if (!f || f->second != var) return std::nullopt;
  return f->first;
}

// Keeps the stored order of the factors, since callers choose const_mul or mul_const by position.
// A product of three or more factors gives none rather than a partial split.
std::optional<std::pair<ExprId, ExprId>> two_factors(const ExprPool& pool, ExprId id) {
  const auto* m = std::get_if<node::Mul>(&pool.get(id));
  if (m == nullptr || m->args.size() != 2) return std::nullopt;
  return std::pair{m->args[0], m->args[1]};
}

std::optional<std::pair<ExprId, ExprId>> two_terms(const ExprPool& pool, ExprId id) {
  const auto* a = std::get_if<node::Add>(&pool.get(id));
  if (a == nullptr || a->args.size() != 2) return std::nullopt;
  return std::pair{a->args[0], a->args[1]};
}

// A reciprocal is recognised only as a Pow with the integer exponent -1. The base is returned as
// it is, so the caller must still check its shape.
std::optional<ExprId> inverse_base(const ExprPool& pool, ExprId id) {
  const auto* p = std::get_if<node::Pow>(&pool.get(id));
  if (p == nullptr || !lean_is_integer(pool, p->exp, -1)) return std::nullopt;
  return p->base;
}

// The sign of the exponent is left to the caller: x^-3 gives -3. A bare x is not a Pow and gives
// none, as does (x + 1)^2, whose base is not the variable.
std::optional<std::int64_t> var_power_exponent(const ExprPool& pool, ExprId id, ExprId var) {
  const auto* p = std::get_if<node::Pow>(&pool.get(id));
  if (p == nullptr || p->base != var) return std::nullopt;
  return lean_small_integer(pool, p->exp);
}

// Same test for an arbitrary base: sin(x)^3 gives the pair of sin(x) and 3.
std::optional<std::pair<ExprId, std::int64_t>> pow_int_exponent_test(const ExprPool& pool, ExprId id) {
  const auto* p = std::get_if<node::Pow>(&pool.get(id));
  if (p == nullptr) return std::nullopt;
  auto d = lean_small_integer(pool, p->exp);
  if (!d) return std::nullopt;
  return std::pair{p->base, *d};
}

// Matches an argument against a small grammar and writes the HasDerivAt term for it; none means
// the shape lies outside the grammar. Operand order decides the combinator, because the function
// in the term must have the same form as the printed expression: const_mul and const_add put the
// number on the left, mul_const and add_const on the right. The pool is held by reference and must
// outlive the builder.
struct HasDerivBuilder {
  const ExprPool& pool;
  ExprId var;
  std::string x;

  std::optional<std::string> pow_term(ExprId u) const {
    auto n = var_power_exponent(pool, u, var);
    if (!n || *n < 2) return std::nullopt;
    return lean_fmt("hasDerivAt_pow {} {}", {std::to_string(*n), x});
  }
  // With the variable x, the product 2·x becomes (hasDerivAt_id' x).const_mul followed by the term
  // for 2, and x·2 uses mul_const. x·x matches neither branch, as one factor has to be a number.
  std::optional<std::string> linear(ExprId a, ExprId b) const {
    if (a == var && lean_is_number(pool, b)) {
      return lean_fmt("(hasDerivAt_id' {}).mul_const {}", {x, lean_real_term(pool, b)});
    }
    if (b == var && lean_is_number(pool, a)) {
      return lean_fmt("(hasDerivAt_id' {}).const_mul {}", {x, lean_real_term(pool, a)});
    }
    return std::nullopt;
  }
  // Widens linear to a number times a power of the variable with exponent 2 or more, so 3·x^2 is
  // built from hasDerivAt_pow 2 x and const_mul.
  std::optional<std::string> product(ExprId a, ExprId b) const {
    if (auto t = linear(a, b)) return t;
    if (auto p = pow_term(a); p && lean_is_number(pool, b)) {
      return lean_fmt("({}).mul_const {}", {*p, lean_real_term(pool, b)});
    }
    if (auto p = pow_term(b); p && lean_is_number(pool, a)) {
      return lean_fmt("({}).const_mul {}", {*p, lean_real_term(pool, a)});
    }
    return std::nullopt;
  }
  std::optional<std::string> sum_inner(ExprId t) const {
    if (t == var) return lean_fmt("hasDerivAt_id' {}", {x});
    if (auto f = two_factors(pool, t)) return linear(f->first, f->second);
    return std::nullopt;
  }
  // One term must be a number and the other x or a linear product. For 2·x + 3 the inner term is
  // the const_mul proof of 2·x, wrapped in add_const. Two numbers fail both branches because
  // sum_inner needs the variable.
  std::optional<std::string> sum(ExprId a, ExprId b) const {
    if (lean_is_number(pool, b)) {
      if (auto t = sum_inner(a)) return lean_fmt("({}).add_const {}", {*t, lean_real_term(pool, b)});
    }
    if (lean_is_number(pool, a)) {
      if (auto t = sum_inner(b)) return lean_fmt("({}).const_add {}", {*t, lean_real_term(pool, a)});
    }
    return std::nullopt;
  }
  // The strictly linear part of the grammar, also reached through lean_linear_inner_proof.
  // Widening it would let nonlinear arguments into code that goes on to divide by a constant
  // slope.
  std::optional<std::string> linear_inner(ExprId u) const {
    if (u == var) return lean_fmt("hasDerivAt_id' {}", {x});
    if (auto f = two_factors(pool, u)) return linear(f->first, f->second);
    if (auto t = two_terms(pool, u)) return sum(t->first, t->second);
    return std::nullopt;
  }
  // The wider grammar for the argument of sin, cos or exp: it adds number times power, and sin,
  // cos or exp of the variable. It has no case for a bare variable or a bare power, which
  // lean_derivative_proof tries beforehand.
  std::optional<std::string> inner(ExprId u) const {
    if (auto t = two_terms(pool, u)) return sum(t->first, t->second);
    if (auto f = two_factors(pool, u)) return product(f->first, f->second);
    if (auto name = func_of_var_name(pool, u, var)) {
      if (auto lemma = elementary_lemma(*name)) return lean_fmt("{} {}", {*lemma, x});
    }
    return std::nullopt;
  }
  // (name, inner argument) of sin, cos or exp of a linear argument.
  std::optional<std::pair<std::string, ExprId>> func_of_affine(ExprId h) const {
    auto f = lean_unary_func(pool, h);
    // The linear proof is built here only to test that it exists; a caller holding a result may
    // therefore dereference linear_inner of the same argument.
    if (!f || !elementary_lemma(f->first) || !linear_inner(f->second)) return std::nullopt;
    return f;
  }
};

// Decides whether the simp lemma sets cover an expression. Symbols other than the variable pass as
// constants. The accepted set belongs to one choice of var and allow_log_sqrt, so a walk with
// other settings needs a fresh set.
bool simp_derivable(const ExprPool& pool, ExprId e, ExprId var, bool allow_log_sqrt,
                    std::unordered_set<ExprId>& accepted) {
  // Shared subexpressions are walked once. Only successes are stored: a failure breaks out of
  // every enclosing sum and product at once, so it is never asked for again.
  if (accepted.count(e) != 0) return true;
  const ExprNode& n = pool.get(e);
  bool ok = false;
  if (std::holds_alternative<node::Symbol>(n) || std::holds_alternative<node::Integer>(n) ||
      std::holds_alternative<node::Rational>(n) || std::holds_alternative<node::Float>(n)) {
    ok = true;
  } else if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n)) {
    const IdList& args =
        std::holds_alternative<node::Add>(n) ? std::get<node::Add>(n).args : std::get<node::Mul>(n).args;
    ok = true;
    for (ExprId a : args) {
      if (!simp_derivable(pool, a, var, allow_log_sqrt, accepted)) {
        ok = false;
        break;
      }
    }
  } else if (std::holds_alternative<node::Pow>(n)) {
    // Only powers of the variable itself with a non-negative integer exponent pass: x^4 does, x^-1
    // and sin(x)^2 do not.
    auto k = var_power_exponent(pool, e, var);
    ok = k && *k >= 0;
  } else if (auto name = func_of_var_name(pool, e, var)) {
    ok = *name == "sin" || *name == "cos" || *name == "exp" || *name == "sinh" || *name == "cosh" ||
         (allow_log_sqrt && (*name == "log" || *name == "sqrt"));
  }
  if (ok) accepted.insert(e);
  return ok;
}

// Companion walk for the inverse set. It accepts no functions, and found reports that a negative
// power of the variable was met.
bool inverse_simp_derivable(const ExprPool& pool, ExprId e, ExprId var, bool& found,
                            std::unordered_set<ExprId>& accepted) {
  // Returning early without touching found is sound, since found was already set when the accepted
  // subtree was first walked.
  if (accepted.count(e) != 0) return true;
  const ExprNode& n = pool.get(e);
  bool ok = false;
  if (std::holds_alternative<node::Symbol>(n) || std::holds_alternative<node::Integer>(n) ||
      std::holds_alternative<node::Rational>(n) || std::holds_alternative<node::Float>(n)) {
    ok = true;
  } else if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n)) {
    const IdList& args =
        std::holds_alternative<node::Add>(n) ? std::get<node::Add>(n).args : std::get<node::Mul>(n).args;
    ok = true;
    for (ExprId a : args) {
      if (!inverse_simp_derivable(pool, a, var, found, accepted)) {
        ok = false;
        break;
      }
    }
  } else if (auto k = var_power_exponent(pool, e, var); k && *k < 0) {
    // found is never reset and may stay true after a sibling fails the walk, so the caller has to
    // test the result as well as the flag.
    found = true;
    ok = true;
  }
  if (ok) accepted.insert(e);
  return ok;
}

// Each script is written for the function applied to the variable itself, so an argument such as
// 2·x gives none. Scripts that need a side condition carry it in the binders.
std::optional<LeanStepProof> registry_proof(const ExprPool& pool, ExprId before, ExprId var, const std::string& x) {
  auto name = func_of_var_name(pool, before, var);
  if (!name) return std::nullopt;
  if (*name == "tan") {
    // hasDerivAt_tan gives 1 / cos² and needs cos x ≠ 0. The script derives 1 + tan² = (cos²)⁻¹ by
    // inverting Real.inv_one_add_tan_sq, so a result written with tan² can be matched by ring.
    return LeanStepProof{
        lean_fmt("({0} : ℝ) (hne : Real.cos {0} ≠ 0)", {x}),
        lean_fmt("by\n    have hderiv := (Real.hasDerivAt_tan hne).deriv\n    have hinv : (1 + Real.tan {0} ^ 2)⁻¹ = "
                 "Real.cos {0} ^ 2 := Real.inv_one_add_tan_sq hne\n    have hsq : 1 + Real.tan {0} ^ 2 = (Real.cos "
                 "{0} ^ 2)⁻¹ := by rw [← hinv, inv_inv]\n    rw [hderiv, one_div, hsq]\n    ring",
                 {x})};
  }
  if (*name == "sinh") return LeanStepProof{{}, "by simp [Real.deriv_sinh, one_mul, mul_one]"};
  if (*name == "cosh") return LeanStepProof{{}, "by simp [Real.deriv_cosh, one_mul, mul_one]"};
  if (*name == "atan") {
    return LeanStepProof{{}, lean_fmt("by\n    rw [(Real.hasDerivAt_arctan' {}).deriv]\n    ring", {x})};
  }
  if (*name == "asin") {
    // The open interval supplies both conditions of hasDerivAt_arcsin: hx.1.ne' is x ≠ -1 and
    // hx.2.ne is x ≠ 1.
    return LeanStepProof{lean_fmt("({0} : ℝ) (hx : -1 < {0} ∧ {0} < 1)", {x}),
                         "by\n    have hderiv := (Real.hasDerivAt_arcsin hx.1.ne' hx.2.ne).deriv\n    rw [hderiv, "
                         "one_div]\n    ring"};
  }
  if (*name == "tanh") {
    // tanh is rewritten as sinh / cosh and differentiated by the quotient rule. No binder is
    // needed because cosh_pos proves the denominator nonzero for every real x; cosh² - sinh² = 1
    // then closes the numerator.
    return LeanStepProof{
        {},
        lean_fmt(
            "by\n    have hne : Real.cosh {0} ≠ 0 := (Real.cosh_pos {0}).ne'\n    simp only "
            "[Real.tanh_eq_sinh_div_cosh]\n    have hderiv := ((Real.hasDerivAt_sinh {0}).div (Real.hasDerivAt_cosh "
            "{0}) hne).deriv\n    rw [hderiv]\n    field_simp [hne]\n    simp [pow_two, sub_eq_add_neg, "
            "Real.cosh_sq_sub_sinh_sq]",
            {x})};
  }
  return std::nullopt;
}

// Tries three routes in turn: an elementary function times the reciprocal of another, a number
// times sin, cos or exp of a linear argument, and finally the simp sets. A shape that fails one
// route falls through to the next.
std::optional<LeanStepProof> product_proof(const ExprPool& pool, ExprId before, ExprId var, const HasDerivBuilder& b) {
  const std::string& x = b.x;
  if (auto ab = two_factors(pool, before)) {
    std::optional<ExprId> f;
    std::optional<ExprId> g;
    std::string_view combinator;
    // The reciprocal may be either factor, and the combinator follows its position. For
    // sin(x)·cos(x)^-1, f is sin, g is cos and the term is hf.mul hg, under the binder cos x ≠ 0.
    if (auto gb = inverse_base(pool, ab->second)) {
      f = ab->first;
      g = gb;
      combinator = "hf.mul hg";
    } else if (auto ga = inverse_base(pool, ab->first)) {
      f = ab->second;
      g = ga;
      combinator = "hg.mul hf";
    }
    if (f && g) {
      auto fname = func_of_var_name(pool, *f, var);
      auto gname = func_of_var_name(pool, *g, var);
      auto flemma = fname ? elementary_lemma(*fname) : std::nullopt;
      auto glemma = gname ? elementary_lemma(*gname) : std::nullopt;
      if (flemma && glemma) {
        return LeanStepProof{lean_fmt("({0} : ℝ) (hne : Real.{1} {0} ≠ 0)", {x, *gname}),
                             lean_fmt("by\n    have hf := {0} {1}\n    have hg := ({2} {1}).inv hne\n    rw "
                                      "[({3}).deriv]\n    field_simp [hne]\n    try ring",
                                      {*flemma, x, *glemma, combinator})};
      }
    }
  }
  if (auto split = split_numeric_factor(pool, before)) {
    auto [c, h, number_first] = *split;
    // A bare variable as argument is left to the simp route, which covers products like 3·sin(x)
    // directly. Here 3·sin(2·x) becomes hg.sin followed by const_mul, with hg proving the
    // derivative of 2·x.
    if (auto fa = b.func_of_affine(h); fa && fa->second != var) {
      std::string t = *b.linear_inner(fa->second);
      std::string middle = lean_fmt(number_first ? "const_mul {}" : "mul_const {}", {*lean_number_term(pool, c)});
      return LeanStepProof{{},
                           lean_fmt("by\n    have hg := {}\n    rw [((hg.{}).{}).deriv]\n    try push_cast\n    ring",
                                    {t, fa->first, middle})};
    }
  }
  return lean_simp_derivative_proof(pool, before, var);
}

// A non-negative power of the variable uses the fixed text of its tag. Everything after that is
// for power_rule alone: negative powers of the variable, then powers of sin, cos or exp.
std::optional<LeanStepProof> power_proof(const ExprPool& pool, const DerivationStep& step, ExprId var,
                                         const std::string& x) {
  const std::string_view tag = step.rule;
  const ExprId before = step.before;
  if (const auto* p = std::get_if<node::Pow>(&pool.get(before)); p != nullptr && p->base == var) {
    std::unordered_set<ExprId> accepted;
    if (simp_derivable(pool, before, var, false, accepted)) {
      auto text = derivative_rule_text(tag);
      if (!text) return std::nullopt;
      return LeanStepProof{{}, std::string(*text)};
    }
  }
  if (tag != "power_rule") return std::nullopt;
  // Negative powers are proved as powers of the inverse: x^-3 uses hinv.pow 3 under x ≠ 0.
  // Exponent -1 uses hasDerivAt_inv directly.
  if (auto n = var_power_exponent(pool, before, var); n && *n < 0) {
    const std::int64_t m = *n == INT64_MIN ? 0 : -*n;  // −2^63 has no 64-bit negation
    std::string binders = lean_fmt("({0} : ℝ) (hx : {0} ≠ 0)", {x});
    if (m == 1) {
      return LeanStepProof{
          binders, "by\n    have h := (hasDerivAt_inv hx).deriv\n    rw [h]\n    field_simp [hx]\n    try ring"};
    }
    // For the smallest exponent m is only a placeholder 0, which also keeps it out of the m == 1
    // branch; the magnitude 2^63 is written as text instead.
    const std::string mt = *n == INT64_MIN ? std::string("9223372036854775808") : std::to_string(m);
    return LeanStepProof{binders, lean_fmt("by\n    have hinv := hasDerivAt_inv hx\n    rw [(hinv.pow {}).deriv]\n    "
                                           "field_simp [hx]\n    try ring",
                                           {mt})};
  }
  if (auto bd = pow_int_exponent_test(pool, before)) {
    auto name = func_of_var_name(pool, bd->first, var);
    auto lemma = name ? elementary_lemma(*name) : std::nullopt;
    if (lemma) {
      // sin(x)^3 becomes hf.pow 3 with no hypothesis, while exponent -1 needs the base to be
      // nonzero. Exponents 0, 1 and those below -1 give none here.
      if (bd->second >= 2) {
        return LeanStepProof{{},
                             lean_fmt("by\n    have hf := {} {}\n    rw [(hf.pow {}).deriv]\n    push_cast\n    ring",
                                      {*lemma, x, std::to_string(bd->second)})};
      }
      if (bd->second == -1) {
        return LeanStepProof{lean_fmt("({0} : ℝ) (hne : Real.{1} {0} ≠ 0)", {x, *name}),
                             lean_fmt("by\n    have hf := {} {}\n    rw [(hf.inv hne).deriv]\n    ring", {*lemma, x})};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> derivative_rule_text(std::string_view tag) {
  if (tag == "sum_rule" || tag == "product_rule" || tag == "diff_univariate_poly") return kSimpPlain;
  if (tag == "diff_sin") return "by simp [Real.deriv_sin, one_mul, mul_one]";
  if (tag == "diff_cos") return "by simp [Real.deriv_cos, one_mul, mul_one]";
  if (tag == "diff_exp") return "by simp [Real.deriv_exp, one_mul, mul_one]";
  if (tag == "diff_log") return "by simp [Real.deriv_log, one_mul, mul_one]";
  if (tag == "diff_const" || tag == "power_rule_n0") return "by simp [deriv_const]";
  if (tag == "power_rule" || tag == "power_rule_n1") return "by simp [deriv_pow, deriv_mul]; try ring";
  if (tag == "diff_identity") return "by simp [deriv_id]";
  return std::nullopt;
}

std::optional<std::string> lean_linear_inner_proof(const ExprPool& pool, ExprId u, ExprId var) {
  return HasDerivBuilder{pool, var, lean_symbol_name_or_x(pool, var)}.linear_inner(u);
}

// Tries the sets from the weakest assumption to the strongest: none, then x ≠ 0, then 0 < x. An
// expression mixing log with a negative power fails all three, because the last walk rejects
// negative powers.
std::optional<LeanStepProof> lean_simp_derivative_proof(const ExprPool& pool, ExprId expr, ExprId var) {
  const std::string x = lean_symbol_name_or_x(pool, var);
  std::unordered_set<ExprId> accepted;
  if (simp_derivable(pool, expr, var, false, accepted)) return LeanStepProof{{}, std::string(kSimpPlain)};
  bool found = false;
  std::unordered_set<ExprId> inverse_accepted;
  if (inverse_simp_derivable(pool, expr, var, found, inverse_accepted) && found) {
    return LeanStepProof{lean_fmt("({0} : ℝ) (hx : {0} ≠ 0)", {x}), std::string(kSimpInverse)};
  }
  std::unordered_set<ExprId> positive_accepted;
  if (simp_derivable(pool, expr, var, true, positive_accepted)) {
    return LeanStepProof{lean_fmt("({0} : ℝ) (hx : 0 < {0})", {x}), std::string(kSimpPositive)};
  }
  return std::nullopt;
}

// Dispatches on the tag and then checks the shape of step.before, so a known tag alone does not
// guarantee a proof. Tags without a case of their own fall back to the fixed text, if there is
// one.
std::optional<LeanStepProof> lean_derivative_proof(const ExprPool& pool, const DerivationStep& step, ExprId var) {
  const std::string_view tag = step.rule;
  const HasDerivBuilder b{pool, var, lean_symbol_name_or_x(pool, var)};
  const std::string& x = b.x;
  const ExprId before = step.before;
  if (tag == "diff_sin" || tag == "diff_cos" || tag == "diff_exp") {
    if (func_of_var_name(pool, before, var)) return LeanStepProof{{}, std::string(*derivative_rule_text(tag))};
    auto f = lean_unary_func(pool, before);
    if (!f) return std::nullopt;
    // A bare power is tried first because inner has no case for it. For sin(x^2), hg is
    // hasDerivAt_pow 2 x and the rewrite uses hg.sin; cutting the five characters of diff_ from
    // the tag leaves that method name.
    auto inner = b.pow_term(f->second);
    if (!inner) inner = b.inner(f->second);
    if (!inner) return std::nullopt;
    return LeanStepProof{{},
                         lean_fmt("by\n    have hg := {}\n    rw [(hg.{}).deriv]\n    try push_cast\n    ring",
                                  {*inner, tag.substr(5)})};
  }
  if (tag == "diff_log") {
    if (!func_of_var_name(pool, before, var)) return std::nullopt;
    return LeanStepProof{{}, "by simp [Real.deriv_log, one_mul, mul_one]"};
  }
  if (tag == "diff_sqrt") {
    if (!func_of_var_name(pool, before, var)) return std::nullopt;
    return LeanStepProof{lean_fmt("({0} : ℝ) (hx : 0 < {0})", {x}),
                         "by\n    have h := (Real.hasDerivAt_sqrt hx.ne').deriv\n    rw [h]\n    ring"};
  }
  if (tag == "diff_primitive_registry") return registry_proof(pool, before, var, x);
  if (tag == "sum_rule" || tag == "diff_univariate_poly") return lean_simp_derivative_proof(pool, before, var);
  if (tag == "product_rule") return product_proof(pool, before, var, b);
  if (tag == "power_rule" || tag == "power_rule_n0" || tag == "power_rule_n1") {
    return power_proof(pool, step, var, x);
  }
  auto text = derivative_rule_text(tag);
  if (!text) return std::nullopt;
  return LeanStepProof{{}, std::string(*text)};
}

}  // namespace veltrane
