#pragma once
// Lean 4 writers: derivation logs, derivative and antiderivative claims,
// definite integrals, Gosper sums, the factorial product and textbook
// limits become Lean 4 files with Mathlib proofs. Every writer answers the
// empty text when it has no proof for every claim, and never hands out a
// text holding "sorry" or "admit". Each file starts with its writer's
// header; the texts are unchecked here (no Lean toolchain runs).

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codegen/lean_term.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// --- headers -----------------------------------------------------------------
std::string_view lean_header_basic();         // derivations without a variable
std::string_view lean_header_calculus();      // derivations with a variable
std::string_view lean_header_integral();      // definite integrals
std::string_view lean_header_integral_log();  // the logarithm integral
std::string_view lean_header_limit();         // limits
std::string_view lean_header_finset();        // sums and products

// --- step proofs -------------------------------------------------------------

// The proof that a rewrite step's before equals its after; none when no
// proof is known. May intern candidate nodes to compare by id.
std::optional<LeanStepProof> lean_rewrite_proof(ExprPool& pool, const DerivationStep& step);
// The proof of deriv (fun x => before) x = after for a differentiation step.
std::optional<LeanStepProof> lean_derivative_proof(const ExprPool& pool, const DerivationStep& step, ExprId var);
// The simp proofs of a derivative of `expr`, with their hypotheses.
std::optional<LeanStepProof> lean_simp_derivative_proof(const ExprPool& pool, ExprId expr, ExprId var);
// The tactic text of a differentiation tag, when it has a fixed one.
std::optional<std::string_view> derivative_rule_text(std::string_view tag);
// A HasDerivAt term for a linear inner argument u (x, c·x, x·c, or one of
// these plus a number in either order); none otherwise.
std::optional<std::string> lean_linear_inner_proof(const ExprPool& pool, ExprId u, ExprId var);

// --- derivations -------------------------------------------------------------

bool is_derivative_rule(std::string_view tag);
// Whether a step has a proof (the writers withhold a file that has a step
// without one).
bool lean_certifiability(ExprPool& pool, const DerivationStep& step, std::optional<ExprId> var);
std::string lean_deriv_statement(const ExprPool& pool, ExprId before, ExprId after, ExprId var);
std::string lean_step_example(ExprPool& pool, const DerivationStep& step, std::optional<ExprId> var);
// One example per step (or the rfl claim of an empty log); "" when any step
// lacks a proof or the text holds a placeholder.
std::string derivation_to_lean(const DerivationLog& log, ExprPool& pool, std::optional<ExprId> var);
std::string to_lean(const DerivationLog& log, ExprPool& pool);
// The certificate that F is an antiderivative of f: F is differentiated,
// the derivative must equal f simplified, and the differentiation log is
// exported with an FTC comment.
std::string derivative_to_lean(ExprId F, ExprId f, ExprId var, ExprPool& pool);

// --- integrals, sums, products, limits --------------------------------------

// True when the positive-infinity symbol occurs below id through Add, Mul,
// Pow and Func children.
bool contains_infinity(ExprPool& pool, ExprId id);
std::string integral_to_lean(ExprPool& pool, ExprId f, ExprId x, ExprId a, ExprId b);
std::string gosper_sum_to_lean(ExprPool& pool, ExprId F, ExprId k, std::optional<std::pair<ExprId, ExprId>> bounds);
std::string factorial_product_to_lean(ExprPool& pool, ExprId term, ExprId k, ExprId lo, ExprId hi);
std::string limit_to_lean(const ExprPool& pool, ExprId f, ExprId x, ExprId L);

}  // namespace veltrane
