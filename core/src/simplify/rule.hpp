#pragma once
// Rewrite rules and rule lists.
//
// Every rewrite the simplifier performs is done by a rule object behind the
// small SimplifyRule interface: a static name (also the tag of every step the
// rule records), an apply operation tried at one node, and the set of node
// kinds the rule is tried on. A rule list is ordered; the engine tries the
// rules of a list in that order at every node, so the order is part of the
// list's meaning.
//
// Protocol of every rule: apply reads the node and its direct children,
// builds new nodes only through the pool's constructors, and returns either
// nothing or a new id together with the steps that explain the change. It
// never returns its own input as a rewrite (the engine would try the list on
// the same node again and again).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kernel/log.hpp"
#include "kernel/pool.hpp"
#include "simplify/expand_limit.hpp"

namespace veltrane {

// Node-kind bits of a rule's kind mask. The engine maps a node's kind to one
// bit and asks a rule only when that bit is in the rule's mask.
namespace kind_bit {
inline constexpr std::uint16_t Add = 1;
inline constexpr std::uint16_t Mul = 2;
inline constexpr std::uint16_t Pow = 4;
inline constexpr std::uint16_t Func = 8;
inline constexpr std::uint16_t Integer = 16;
inline constexpr std::uint16_t Rational = 32;
inline constexpr std::uint16_t Float = 64;
inline constexpr std::uint16_t Symbol = 128;
// Piecewise, Predicate, Forall, Exists, BigO and RootSum share this bit.
inline constexpr std::uint16_t Other = 256;
inline constexpr std::uint16_t All = 0xffff;
}  // namespace kind_bit

std::uint16_t kind_bit_of(NodeKind kind);

// A successful rewrite: the new node and the steps that record it.
struct Rewrite {
  ExprId expr;
  std::vector<DerivationStep> steps;
};

class SimplifyRule {
 public:
  virtual ~SimplifyRule() = default;
  // The rule's name: a static text, also the tag of every step it records.
  virtual const char* name() const = 0;
  // Tries the rule at the node `expr`; nothing when the rule does not apply.
  virtual std::optional<Rewrite> apply(ExprId expr, ExprPool& pool) const = 0;
  // The engine's form of apply: a rule that declines to rewrite because the
  // result would be too large records that in the call's `limits`. Only the
  // expansion rules record; every other rule is apply.
  virtual std::optional<Rewrite> apply_recording(ExprId expr, ExprPool& pool, ExpansionLimits& limits) const {
    (void)limits;
    return apply(expr, pool);
  }
  // The node kinds (kind_bit values) the rule is tried on.
  virtual std::uint16_t kind_mask() const = 0;
  // True for a rule whose result has operands of its own making (the
  // products of an expansion), which nothing has simplified yet: the engine
  // tries the rules at each of them before it goes on at the result.
  virtual bool builds_new_operands() const { return false; }
};

using RuleList = std::vector<std::unique_ptr<SimplifyRule>>;

// The option record of one simplifier run.
struct SimplifyConfig {
  // Conditions the caller assumes; the engine adds the domain facts of the
  // result's symbols and hands the list to the assumption-guarded rebuild.
  std::vector<SideCondition> facts;
  // The largest number of passes (every built-in caller uses 100).
  std::uint64_t max_passes = 100;
  // Adds expand_pow and expand_mul to the default rules, and reports the
  // expansions they refused as too large as steps.
  bool expand = false;
};

// --- rule lists ----------------------------------------------------------------

// flatten_mul, flatten_add, mul_zero, add_zero, mul_one, pow_zero, pow_one,
// const_fold, primitive_simplify, sqrt_integer, collect_add_terms,
// collect_mul_factors, canonical_order, distribute_neg_over_add,
// sqrt_of_even_power; then expand_pow, expand_mul when `expand` is set.
RuleList default_rules(const SimplifyConfig& config);
// The same list without and with the expansion rules, made once and shared
// by every run on every thread (the rules hold no state); never destroyed,
// so a run still going while the process exits finds it.
const RuleList& shared_default_rules(bool expand);
// flatten_mul, flatten_add, sin_neg, cos_neg, tan_expand, sin_sq_plus_cos_sq,
// cosh_sq_minus_sinh_sq, sin_double_angle, cos_double_angle, sin_angle_sub,
// cos_angle_sub.
RuleList trig_rules();
// The seventeen expanding default rules, then sin_neg, cos_neg,
// sin_sq_plus_cos_sq, pythagorean_multi_angle.
RuleList trig_normal_form_rules();
// log_of_exp, product_of_exps, pow_of_exp, collect_add_terms.
RuleList log_exp_rules();
// The one-rule lists that simplify_pauli and simplify_clifford_orthogonal
// append to the default rules.
RuleList pauli_rules();
RuleList clifford_orthogonal_rules();

// --- the built-in rules ----------------------------------------------------------
//
// Stateless objects; a list owns one instance per entry. Each apply is defined
// in the file of the algorithm it belongs to.

namespace rule {

#define VELTRANE_BUILTIN_RULE(type, text, mask)                               \
  struct type final : SimplifyRule {                                          \
    const char* name() const override { return text; }                        \
    std::optional<Rewrite> apply(ExprId expr, ExprPool& pool) const override; \
    std::uint16_t kind_mask() const override { return mask; }                 \
  }

// Structural rules (rules_structural.cpp).
VELTRANE_BUILTIN_RULE(flatten_mul, "flatten_mul", kind_bit::Mul);
VELTRANE_BUILTIN_RULE(flatten_add, "flatten_add", kind_bit::Add);
VELTRANE_BUILTIN_RULE(mul_zero, "mul_zero", kind_bit::Mul);
VELTRANE_BUILTIN_RULE(add_zero, "add_zero", kind_bit::Add);
VELTRANE_BUILTIN_RULE(mul_one, "mul_one", kind_bit::Mul);
VELTRANE_BUILTIN_RULE(pow_zero, "pow_zero", kind_bit::Pow);
VELTRANE_BUILTIN_RULE(pow_one, "pow_one", kind_bit::Pow);
VELTRANE_BUILTIN_RULE(canonical_order, "canonical_order", kind_bit::Add | kind_bit::Mul);
VELTRANE_BUILTIN_RULE(distribute_neg_over_add, "distribute_neg_over_add", kind_bit::Mul);

// Constant folding (const_fold.cpp).
VELTRANE_BUILTIN_RULE(const_fold, "const_fold",
                      kind_bit::Add | kind_bit::Mul | kind_bit::Pow | kind_bit::Func | kind_bit::Rational);

// Registry simplification (primitive_simplify.cpp).
VELTRANE_BUILTIN_RULE(primitive_simplify, "primitive_simplify", kind_bit::Func);

// Term collection (collect.cpp). exp_pow and collect_exp are in no list
// built here; the limit computation appends them to the default rules.
VELTRANE_BUILTIN_RULE(collect_add_terms, "collect_add_terms", kind_bit::Add);
VELTRANE_BUILTIN_RULE(collect_mul_factors, "collect_mul_factors", kind_bit::Mul);
VELTRANE_BUILTIN_RULE(exp_pow, "exp_pow", kind_bit::Pow);
VELTRANE_BUILTIN_RULE(collect_exp, "collect_exp", kind_bit::Mul);

// Square roots (radicals.cpp) and expansion (expand.cpp).
VELTRANE_BUILTIN_RULE(sqrt_integer, "sqrt_integer", kind_bit::Func);
VELTRANE_BUILTIN_RULE(sqrt_of_even_power, "sqrt_of_even_power", kind_bit::Pow | kind_bit::Func);

// The expansion rules record the powers and products they refuse as too
// large; their plain apply records into a list of its own and drops it.
#define VELTRANE_EXPANSION_RULE(type, text, mask)                                                                \
  struct type final : SimplifyRule {                                                                             \
    const char* name() const override { return text; }                                                           \
    std::optional<Rewrite> apply(ExprId expr, ExprPool& pool) const override;                                    \
    std::optional<Rewrite> apply_recording(ExprId expr, ExprPool& pool, ExpansionLimits& limits) const override; \
    std::uint16_t kind_mask() const override { return mask; }                                                    \
    bool builds_new_operands() const override { return true; }                                                   \
  }
VELTRANE_EXPANSION_RULE(expand_pow, "expand_pow", kind_bit::Pow);
VELTRANE_EXPANSION_RULE(expand_mul, "expand_mul", kind_bit::Mul);
#undef VELTRANE_EXPANSION_RULE

// The Pauli and Clifford algebras (pauli.cpp, clifford.cpp).
VELTRANE_BUILTIN_RULE(pauli_algebra, "pauli_algebra", kind_bit::All);
VELTRANE_BUILTIN_RULE(clifford_orthogonal, "clifford_orthogonal", kind_bit::All);

// Trigonometric and hyperbolic rules (trig.cpp), logarithm and exponential
// rules (log_exp.cpp).
VELTRANE_BUILTIN_RULE(sin_neg, "sin_neg", kind_bit::All);
VELTRANE_BUILTIN_RULE(cos_neg, "cos_neg", kind_bit::All);
VELTRANE_BUILTIN_RULE(tan_expand, "tan_expand", kind_bit::All);
VELTRANE_BUILTIN_RULE(sin_sq_plus_cos_sq, "sin_sq_plus_cos_sq", kind_bit::All);
VELTRANE_BUILTIN_RULE(cosh_sq_minus_sinh_sq, "cosh_sq_minus_sinh_sq", kind_bit::All);
VELTRANE_BUILTIN_RULE(pythagorean_multi_angle, "pythagorean_multi_angle", kind_bit::All);
VELTRANE_BUILTIN_RULE(sin_double_angle, "sin_double_angle", kind_bit::All);
VELTRANE_BUILTIN_RULE(cos_double_angle, "cos_double_angle", kind_bit::All);
VELTRANE_BUILTIN_RULE(sin_angle_sub, "sin_angle_sub", kind_bit::All);
VELTRANE_BUILTIN_RULE(cos_angle_sub, "cos_angle_sub", kind_bit::All);
VELTRANE_BUILTIN_RULE(log_of_exp, "log_of_exp", kind_bit::All);
VELTRANE_BUILTIN_RULE(product_of_exps, "product_of_exps", kind_bit::Mul);
VELTRANE_BUILTIN_RULE(pow_of_exp, "pow_of_exp", kind_bit::Pow);

#undef VELTRANE_BUILTIN_RULE

}  // namespace rule
}  // namespace veltrane
