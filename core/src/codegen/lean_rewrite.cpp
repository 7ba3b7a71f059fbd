// Proofs of rewrite steps: a few shapes decide whatever the tag (x·x⁻¹ → 1,
// double inverses), a guard refuses divisions that lose a negative power,
// positivity side conditions become hypotheses, and the tag chooses a fixed
// tactic last.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <variant>

#include "codegen/lean_export.hpp"
#include "kernel/walk.hpp"

namespace veltrane {

namespace {

// (b, n) for Pow(b, Integer n) with n in 64 bits; (id, 1) otherwise.
std::pair<ExprId, std::int64_t> base_and_int_exponent(const ExprPool& pool, ExprId id) {
  if (const auto* p = std::get_if<node::Pow>(&pool.get(id))) {
    if (auto n = lean_small_integer(pool, p->exp)) return {p->base, *n};
  }
  return {id, 1};
}

std::optional<std::pair<ExprId, std::int64_t>> inverse_cancellation(ExprPool& pool, ExprId before, ExprId after) {
  const auto* m = std::get_if<node::Mul>(&pool.get(before));
  if (m == nullptr || m->args.size() != 2) return std::nullopt;
  const ExprId a0 = m->args[0];
  const ExprId a1 = m->args[1];
  auto [x, mm] = base_and_int_exponent(pool, a0);
  auto [y, n] = base_and_int_exponent(pool, a1);
  if (x != y || (mm >= 0 && n >= 0)) return std::nullopt;
  const std::int64_t s = mm + n;  // both in 64 bits with one negative: no overflow
  bool match = false;
  if (s == 0) {
    match = after == pool.one();
  } else if (s == 1) {
    match = after == x || after == pool.intern(node::Pow{x, pool.one()});
  } else {
    match = after == pool.intern(node::Pow{x, pool.integer_i64(s)});
  }
  if (!match) return std::nullopt;
  return std::pair{x, s};
}

std::pair<bool, ExprId> double_inverse_base(const ExprPool& pool, ExprId id) {
  if (const auto* p = std::get_if<node::Pow>(&pool.get(id))) {
    if (lean_is_integer(pool, p->exp, -1)) {
      if (const auto* q = std::get_if<node::Pow>(&pool.get(p->base))) {
        if (lean_is_integer(pool, q->exp, -1)) return {true, q->base};
      }
    }
  }
  return {false, id};
}

std::map<ExprId, std::vector<std::int64_t>> exponent_profile(const ExprPool& pool, ExprId id) {
  std::map<ExprId, std::vector<std::int64_t>> out;
  for (ExprId f : mul_factors(pool, id)) {
    auto [b, e] = base_and_int_exponent(pool, f);
    const ExprNode& bn = pool.get(b);
    if (std::holds_alternative<node::Integer>(bn) || std::holds_alternative<node::Rational>(bn) ||
        std::holds_alternative<node::Float>(bn)) {
      continue;
    }
    out[b].push_back(e);
  }
  for (auto& [b, list] : out) std::sort(list.begin(), list.end());
  return out;
}

// False when the step divides away a negative power with nothing to show
// for it.
bool division_guard_passes(const ExprPool& pool, ExprId before, ExprId after) {
  if (mul_factors(pool, before).size() < 3) return true;
  const auto pb = exponent_profile(pool, before);
  const auto pa = exponent_profile(pool, after);
  for (const auto& [x, list] : pb) {
    const std::int64_t m = list.front();
    if (m >= 0) continue;
    if (pa.empty()) return false;
    if (auto it = pa.find(x); it != pa.end()) {
      if (it->second.front() > m) return false;
      continue;
    }
    bool new_negative = false;
    for (const auto& [y, ylist] : pa) {
      if (pb.find(y) == pb.end() && ylist.front() < 0) new_negative = true;
    }
    if (!new_negative) return false;
  }
  return true;
}

std::optional<std::pair<std::string, std::string>> func_of_symbol(const ExprPool& pool, ExprId id) {
  auto f = lean_unary_func(pool, id);
  if (!f) return std::nullopt;
  auto name = lean_symbol_name(pool, f->second);
  if (!name) return std::nullopt;
  return std::pair{f->first, *name};
}

// The hypothesis a side condition becomes: "(h<v> : 0 < v)", "(h<v> : 0 ≤
// v)" or "(hne : v ≠ 0)" on a variable v; "(hpos : 0 < e)", "(hnonneg : 0 ≤
// e)" or "(hne : e ≠ 0)" on any other expression e.
struct LeanHypothesis {
  std::string var;   // the variable as the file writes it, empty for another expression
  std::string name;  // the hypothesis
  std::string claim;
  bool positive = false;  // a positivity condition proper, which the tag proofs use
  bool nonnegative = false;
};

// The step's side conditions as hypotheses, in order, leaving out those
// every real number meets (∈ Real, ∈ Complex); none when one cannot be
// written (∈ Integer, a variable whose name is refused, or a hypothesis
// name that is also a variable of the step).
std::optional<std::vector<LeanHypothesis>> condition_hypotheses(const ExprPool& pool, const DerivationStep& step) {
  std::vector<LeanHypothesis> out;
  for (const SideCondition& c : step.side_conditions) {
    const bool in = c.kind == SideCondition::InDomain;
    if (in && (c.domain == Domain::Real || c.domain == Domain::Complex)) continue;
    const std::optional<std::string> raw = symbol_name(pool, c.expr);
    LeanHypothesis h;
    std::string e;  // the constrained expression as the claim writes it
    if (raw) {
      const std::optional<std::string> var = lean_symbol_name(pool, c.expr);
      if (!var) return std::nullopt;
      h.var = *var;
      e = h.var;
      // h<v>: a quoted variable gives a quoted hypothesis name.
      h.name = h.var.starts_with("\u00AB") ? "\u00ABh" + *raw + "\u00BB" : "h" + h.var;
    } else {
      e = lean_real_term(pool, c.expr);
    }
    if (c.kind == SideCondition::Positive || (in && c.domain == Domain::Positive)) {
      if (!raw) h.name = "hpos";
      h.claim = lean_fmt("0 < {}", {e});
      h.positive = raw && c.kind == SideCondition::Positive;
    } else if (in && c.domain == Domain::NonNegative) {
      if (!raw) h.name = "hnonneg";
      h.claim = lean_fmt("0 ≤ {}", {e});
      h.nonnegative = raw.has_value();
    } else if (c.kind == SideCondition::NonZero || (in && c.domain == Domain::NonZero)) {
      h.name = "hne";
      h.claim = lean_fmt("{} ≠ 0", {e});
    } else {
      return std::nullopt;
    }
    // A second hypothesis of the same name is numbered: hx, hx2, hx3, …
    const std::string base = h.name;
    for (int k = 2; std::any_of(out.begin(), out.end(), [&](const LeanHypothesis& o) { return o.name == h.name; });
         ++k) {
      const bool quoted = base.ends_with("\u00BB");
      h.name = quoted ? base.substr(0, base.size() - 2) + std::to_string(k) + "\u00BB" : base + std::to_string(k);
    }
    out.push_back(std::move(h));
  }
  std::set<ExprId> symbols;
  collect_symbols(pool, step.before, symbols);
  collect_symbols(pool, step.after, symbols);
  for (ExprId id : symbols) {
    const std::string text = lean_symbol_name_or_x(pool, id);
    for (const LeanHypothesis& h : out) {
      if (h.name == text) return std::nullopt;
    }
  }
  return out;
}

// "(x : ℝ) (y : ℝ) (hx : 0 < x) (hy : 0 < y)": the variables, each once,
// then the hypotheses.
std::string hypothesis_binders(const std::vector<LeanHypothesis>& hyps) {
  std::string out;
  for (std::size_t i = 0; i < hyps.size(); ++i) {
    const LeanHypothesis& h = hyps[i];
    const auto same = [&](const LeanHypothesis& o) { return o.var == h.var; };
    if (h.var.empty() || std::any_of(hyps.begin(), hyps.begin() + static_cast<std::ptrdiff_t>(i), same)) continue;
    if (!out.empty()) out += ' ';
    out += lean_fmt("({} : ℝ)", {h.var});
  }
  for (const LeanHypothesis& h : hyps) {
    if (!out.empty()) out += ' ';
    out += lean_fmt("({} : {})", {h.name, h.claim});
  }
  return out;
}

// before is sqrt(u²) (the function) and after is u.
bool sqrt_of_square_of(const ExprPool& pool, ExprId before, ExprId after) {
  auto f = lean_unary_func(pool, before);
  if (!f || f->first != "sqrt") return false;
  const auto* p = std::get_if<node::Pow>(&pool.get(f->second));
  return p != nullptr && p->base == after && lean_is_integer(pool, p->exp, 2);
}

std::optional<std::string_view> rewrite_rule_text(std::string_view tag) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"mul_one", "by simp [mul_one]"},
      {"pow_one", "by simp [pow_one]"},
      {"add_zero", "by simp [add_zero]"},
      {"mul_zero", "by simp [mul_zero]"},
      {"pow_zero", "by simp [pow_zero]"},
      {"sin_neg", "by simp [Real.sin_neg]"},
      {"cos_neg", "by simp [Real.cos_neg]"},
      {"log_of_exp", "by simp [Real.log_exp]"},
      {"log_of_pow", "by simp [Real.log_pow]"},
      {"product_of_exps", "by simp only [← Real.exp_add]"},
      {"sin_sq_plus_cos_sq", "by simp [Real.sin_sq_add_cos_sq, Real.cos_sq_add_sin_sq]"},
      {"tan_expand", "by rw [Real.tan_eq_sin_div_cos, div_eq_mul_inv]"},
  };
  static constexpr std::string_view kRing[] = {"sum_rule",
                                               "const_fold",
                                               "power_rule",
                                               "expand_mul",
                                               "flatten_mul",
                                               "flatten_add",
                                               "constant_rule",
                                               "canonical_order",
                                               "collect_add_terms",
                                               "collect_mul_factors",
                                               "constant_multiple_rule"};
  static constexpr std::string_view kNoProof[] = {
      "int_sin",         "int_cos",     "int_exp",        "log_rule",        "exp_of_log",
      "abs_of_positive", "sum_of_logs", "log_of_product", "log_of_quotient", "log_of_product_positive"};
  for (const auto& [t, text] : kTable) {
    if (t == tag) return text;
  }
  for (std::string_view t : kRing) {
    if (t == tag) return "by ring";
  }
  for (std::string_view t : kNoProof) {
    if (t == tag) return std::nullopt;
  }
  return "by ring_nf; simp";
}

}  // namespace

std::optional<LeanStepProof> lean_rewrite_proof(ExprPool& pool, const DerivationStep& step) {
  const std::string_view tag = step.rule;
  // 1. The double angle decides for its tag.
  if (tag == "sin_double_angle") {
    auto args = mul_args(pool, step.before);
    if (!args) return std::nullopt;
    for (ExprId a : *args) {
      auto f = lean_unary_func(pool, a);
      if (f && f->first == "sin") {
        return LeanStepProof{
            {},
            lean_fmt("by rw [mul_comm ({} : ℝ) (2 : ℝ), Real.sin_two_mul]; ring", {lean_real_term(pool, f->second)})};
      }
    }
    return std::nullopt;
  }
  // 2. Cancellation against an inverse.
  if (auto c = inverse_cancellation(pool, step.before, step.after)) {
    auto [base, s] = *c;
    std::string binders;
    if (auto name = lean_symbol_name(pool, base)) {
      binders = lean_fmt("({0} : ℝ) (hne : {0} ≠ 0)", {*name});
    } else if (auto fs = func_of_symbol(pool, base);
               fs && (fs->first == "sin" || fs->first == "cos" || fs->first == "exp")) {
      binders = lean_fmt("({0} : ℝ) (hne : Real.{1} {0} ≠ 0)", {fs->second, fs->first});
    } else {
      return std::nullopt;
    }
    return LeanStepProof{std::move(binders), s == 0 ? "by field_simp [hne]" : "by\n    field_simp [hne]\n    ring"};
  }
  // 3. Double inverse.
  if (auto [is_double, b] = double_inverse_base(pool, step.before);
      is_double && (step.after == b || step.after == pool.intern(node::Pow{b, pool.one()}))) {
    return LeanStepProof{{}, "by simp [inv_inv]"};
  }
  // 4. Division guard.
  if (!division_guard_passes(pool, step.before, step.after)) return std::nullopt;
  // 5. The side conditions become hypotheses of the statement: a step whose
  // condition cannot be written has no proof. Positivity hypotheses decide
  // a few tags.
  std::string binders;
  if (!step.side_conditions.empty()) {
    std::optional<std::vector<LeanHypothesis>> hyps = condition_hypotheses(pool, step);
    if (!hyps) return std::nullopt;
    const std::vector<LeanHypothesis>& h = *hyps;
    const bool positive = h.size() == step.side_conditions.size() &&
                          std::all_of(h.begin(), h.end(), [](const LeanHypothesis& x) { return x.positive; });
    std::optional<std::string> proof;
    if (positive && h.size() == 1 && tag == "exp_of_log") {
      proof = lean_fmt("by rw [Real.exp_log {}]", {h[0].name});
    } else if (positive && h.size() == 1 && tag == "abs_of_positive") {
      proof = lean_fmt("by rw [abs_of_pos {}]", {h[0].name});
    } else if (positive && h.size() == 2 &&
               (tag == "sum_of_logs" || tag == "log_of_product" || tag == "log_of_product_positive")) {
      proof = lean_fmt("by rw [Real.log_mul (ne_of_gt {}) (ne_of_gt {})]", {h[0].name, h[1].name});
    } else if (positive && h.size() == 2 && tag == "log_of_quotient") {
      proof = lean_fmt("by rw [Real.log_mul (ne_of_gt {}) (inv_ne_zero (ne_of_gt {})), Real.log_inv]; ring",
                       {h[0].name, h[1].name});
    } else if (h.size() == 1 && h[0].nonnegative && tag == "sqrt_of_even_power" &&
               sqrt_of_square_of(pool, step.before, step.after)) {
      proof = lean_fmt("by rw [Real.sqrt_sq {}]", {h[0].name});
    }
    binders = hypothesis_binders(h);
    if (proof) return LeanStepProof{std::move(binders), std::move(*proof)};
  }
  // 6. and 7. The rule table; the tags without a sound proof have none.
  auto text = rewrite_rule_text(tag);
  if (!text) return std::nullopt;
  return LeanStepProof{std::move(binders), std::string(*text)};
}

}  // namespace veltrane
