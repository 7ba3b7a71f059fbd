// Lean export of derivation logs: one example per step, each proved by the
// rewrite or derivative proof writers; a log with a step that has no proof
// gives no file. Also the antiderivative certificate, which exports the log
// of differentiating F.

#include <variant>

#include "budget/budget.hpp"
#include "codegen/lean_export.hpp"
#include "diff/diff.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

// Used when no variable is given. The open Real line lets the emitted terms write names of the
// Real namespace without their prefix.
std::string_view lean_header_basic() {
  return "import Mathlib.Tactic\nimport Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic\nimport "
         "Mathlib.Analysis.SpecialFunctions.Log.Basic\nimport Mathlib.Analysis.SpecialFunctions.Gamma.Basic\nimport "
         "Mathlib.Algebra.Order.Group.Abs\n\nopen Real\n\n";
}

// Used whenever a variable is given, even if some steps of the log are plain rewrites: the header
// is picked once for the file, so it must cover both kinds of proof.
std::string_view lean_header_calculus() {
  return "import Mathlib.Tactic\nimport Mathlib.Analysis.Calculus.Deriv.Basic\nimport "
         "Mathlib.Analysis.Calculus.Deriv.Add\nimport Mathlib.Analysis.Calculus.Deriv.Pow\nimport "
         "Mathlib.Analysis.Calculus.Deriv.Mul\nimport Mathlib.Analysis.Calculus.Deriv.Inv\nimport "
         "Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\nimport "
         "Mathlib.Analysis.SpecialFunctions.Trigonometric.ArctanDeriv\nimport "
         "Mathlib.Analysis.SpecialFunctions.Trigonometric.InverseDeriv\nimport "
         "Mathlib.Analysis.SpecialFunctions.ExpDeriv\nimport Mathlib.Analysis.SpecialFunctions.Log.Deriv\nimport "
         "Mathlib.Analysis.SpecialFunctions.Sqrt\n\nopen Real\n\n";
}

// Matches by prefix for the diff_ family and by whole tag otherwise, so variants such as
// power_rule_n0 need their own entry in the table.
bool is_derivative_rule(std::string_view tag) {
  if (tag.starts_with("diff_")) return true;
  static constexpr std::string_view kRules[] = {"sum_rule",      "chain_rule",    "power_rule",   "product_rule",
                                                "quotient_rule", "power_rule_n0", "power_rule_n1"};
  for (std::string_view r : kRules) {
    if (r == tag) return true;
  }
  return false;
}

// Refused tags are answered first, without building a proof. For the rest the proof writer itself
// is run and its result dropped, so the answer cannot drift from what the writer supports. The
// choice of writer must stay the same as in lean_step_example.
bool lean_certifiability(ExprPool& pool, const DerivationStep& step, std::optional<ExprId> var) {
  const std::string_view tag = step.rule;
  if (tag.starts_with("int_") || tag.starts_with("risch_")) return false;
  static constexpr std::string_view kRefused[] = {"log_rule",
                                                  "residue_theorem",
                                                  "basel_zeta_even",
                                                  "product_definite",
                                                  "gosper_indefinite",
                                                  "product_indefinite",
                                                  "product_definite_zero",
                                                  "product_definite_empty",
                                                  "gosper_definite_telescope",
                                                  "fundamental_theorem_of_calculus"};
  for (std::string_view r : kRefused) {
    if (r == tag) return false;
  }
  // Without a variable there is no deriv statement to make, so even a derivative rule goes to the
  // rewrite writer.
  if (var && is_derivative_rule(tag)) return lean_derivative_proof(pool, step, *var).has_value();
  return lean_rewrite_proof(pool, step).has_value();
}

std::string lean_deriv_statement(const ExprPool& pool, ExprId before, ExprId after, ExprId var) {
  const std::string x = lean_symbol_name_or_x(pool, var);
  // When before does not contain the variable, the function is constant and its binder is built
  // from the name with a leading underscore, Lean's mark for an unused variable. The point of
  // evaluation keeps the plain name x. The equality test covers before being the variable itself.
  const std::string binder =
      before == var || occurs_inside(pool, before, var) ? x : lean_name("_" + symbol_name_or_x(pool, var));
  return lean_fmt("deriv (fun ({} : ℝ) => {}) {} = {}",
                  {binder, lean_real_term(pool, before), x, lean_real_term(pool, after)});
}

// Expects a step that lean_certifiability accepted; the sorry fallback only keeps the text well
// formed when the proof writer returns nothing.
std::string lean_step_example(ExprPool& pool, const DerivationStep& step, std::optional<ExprId> var) {
  std::string out;
  if (var && is_derivative_rule(step.rule)) {
    LeanStepProof p = lean_derivative_proof(pool, step, *var).value_or(LeanStepProof{{}, "by sorry"});
    const std::string statement = lean_deriv_statement(pool, step.before, step.after, *var);
    out = p.binders.empty() ? lean_fmt("example : {} :=\n  {}", {statement, p.proof})
                            : lean_fmt("example {} : {} :=\n  {}", {p.binders, statement, p.proof});
  } else {
    LeanStepProof p = lean_rewrite_proof(pool, step).value_or(LeanStepProof{{}, "by sorry"});
    const std::string l = lean_real_term(pool, step.before);
    const std::string r = lean_real_term(pool, step.after);
    out = p.binders.empty() ? lean_fmt("example : {} = {} :=\n  {}", {l, r, p.proof})
                            : lean_fmt("example {} : {} = {} :=\n  {}", {p.binders, l, r, p.proof});
  }
  // Side conditions follow the proof as one Lean comment line, so they inform the reader but are
  // not part of the proved statement.
  if (!step.side_conditions.empty()) {
    out += "\n  -- Side conditions: ";
    for (std::size_t i = 0; i < step.side_conditions.size(); ++i) {
      if (i > 0) out += ", ";
      out += step.side_conditions[i].fmt(pool);
    }
  }
  return out;
}

// An empty string means no file: a step without proof, an exhausted budget and a leftover
// placeholder all give it. Callers test for empty and cannot tell these apart.
std::string derivation_to_lean(const DerivationLog& log, ExprPool& pool, std::optional<ExprId> var) {
  std::string out(var ? lean_header_calculus() : lean_header_basic());
  // With no steps the only claim left is that the value equals itself, which rfl proves.
  if (log.steps.empty()) {
    out +=
        lean_fmt("-- No rewrite steps recorded.\nexample : {0} = {0} :=\n  rfl\n", {lean_real_term(pool, log.value)});
    return lean_finish_names(lean_withhold_placeholder(std::move(out)));
  }
  // Every step is checked before any is written, so one unprovable step late in the log stops the
  // export early. Each proof is therefore built twice.
  for (const DerivationStep& s : log.steps) {
    if (poll_budget() || !lean_certifiability(pool, s, var)) return {};
  }
  for (std::size_t i = 0; i < log.steps.size(); ++i) {
    if (poll_budget()) return {};
    std::string step = lean_fmt("-- Step {}: {}\n", {std::to_string(i + 1), log.steps[i].rule});
    step += lean_step_example(pool, log.steps[i], var);
    step += "\n\n";
    if (lean_has_placeholder(step)) return {};
    out += step;
  }
  return lean_finish_names(lean_withhold_placeholder(std::move(out)));
}

std::string to_lean(const DerivationLog& log, ExprPool& pool) { return derivation_to_lean(log, pool, std::nullopt); }

namespace {

// Accepts only shapes with a known derivative proof. A sum is allowed at the top or within another
// sum, but not under a product: x + 2·x^3 passes, x·(x + 1) does not.
bool derivative_exportable(const ExprPool& pool, ExprId id, ExprId var, bool inside_product) {
  const ExprNode& n = pool.get(id);
  if (std::holds_alternative<node::Symbol>(n) || std::holds_alternative<node::Integer>(n) ||
      std::holds_alternative<node::Rational>(n) || std::holds_alternative<node::Float>(n)) {
    return true;
  }
  if (const auto* a = std::get_if<node::Add>(&n)) {
    if (inside_product) return false;
    for (ExprId t : a->args) {
      if (!derivative_exportable(pool, t, var, false)) return false;
    }
    return true;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    for (ExprId t : m->args) {
      if (!derivative_exportable(pool, t, var, true)) return false;
    }
    return true;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    // The base must be the variable itself and the exponent an integer literal: x^3 passes, while
    // (x + 1)^2, 2^x and x^(1/2) are refused.
    return p->base == var && std::holds_alternative<node::Integer>(pool.get(p->exp));
  }
  if (auto f = lean_unary_func(pool, id)) {
    if (f->first == "atan" || f->first == "log") return f->second == var;
    // These three also take an inner expression, provided lean_linear_inner_proof can prove its
    // derivative; atan and log above take the bare variable only.
    if (f->first == "sin" || f->first == "cos" || f->first == "exp") {
      return lean_linear_inner_proof(pool, f->second, var).has_value();
    }
  }
  return false;
}

}  // namespace

// Runs from the cheap shape test on F to differentiation, comparison with f and export, and gives
// an empty string at the first failure.
std::string derivative_to_lean(ExprId F, ExprId f, ExprId var, ExprPool& pool) {
  if (!derivative_exportable(pool, F, var, false)) return {};
  DiffResult d = diff(F, var, pool);
  if (!d.ok()) return {};
  const DerivationLog& dlog = d.value();
  // Compares expression ids, not values: an f that equals the derivative mathematically but
  // simplifies to another form is refused.
  if (simplify(f, pool).value != dlog.value) return {};
  std::string t = derivation_to_lean(dlog, pool, var);
  if (t.empty()) return {};
  const std::string h =
      lean_fmt("-- ∫ {0} d{1} = {2}\n-- certified via the FTC derivative relation: deriv (fun {1} => {2}) {1} = {0}\n",
               {lean_real_term(pool, f), lean_symbol_name_or_x(pool, var), lean_real_term(pool, F)});
  // Steps are written in order, so the first match is step 1 even when a step 10 exists. A log
  // without steps has no such line, and the note goes at the end.
  if (std::size_t at = t.find("-- Step 1"); at != std::string::npos) {
    t.insert(at, h);
  } else {
    t += h;
  }
  return lean_withhold_placeholder(std::move(t));
}

}  // namespace veltrane
