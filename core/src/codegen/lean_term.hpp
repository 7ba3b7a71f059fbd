#pragma once
// Lean 4 text of real-valued expressions, shared by every Lean writer of this
// module (derivations, derivatives, integrals, sums, products, limits).
//
// lean_real_term never fails: a node it cannot express (a Piecewise, a
// predicate, an integer beyond 64 bits, a non-finite float, ...) prints as
// the Lean placeholder "sorry", and every writer withholds a finished text
// that contains "sorry" or "admit" (lean_has_placeholder), so an unprintable
// node makes the whole certificate unavailable. Equal subexpressions are one
// shared node, so a term may print far larger than its node count: past
// kLeanTermCap bytes (or when the budget stops the walk) the whole term is
// "sorry" too.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

inline constexpr std::size_t kLeanTermCap = std::size_t{16} << 20;

// The Lean text of `id` as a term of type ℝ. With neg_one_as_minus, a product
// holding exactly one factor −1 (and other factors) prints as "(-…)".
std::string lean_real_term(const ExprPool& pool, ExprId id, bool neg_one_as_minus = false);
std::vector<std::string> lean_real_terms(const ExprPool& pool, const std::vector<ExprId>& ids, bool neg_one_as_minus);
// How a symbol or function name is written in a Lean file. A plain
// identifier stays as it is. A Lean keyword or notation token (fun, by,
// theorem, _, ℝ, π, …) or a name that is no plain identifier is quoted
// «name», which makes it an ordinary fresh name. A name the files refer to
// themselves (Real, deriv, the lemma and hypothesis names, the functions
// that open Real brings in, True, …) cannot be made fresh by quoting, and
// neither can a name holding « or », a control character or invalid UTF-8:
// those are written "sorry", so the file is withheld.
std::string lean_name(std::string_view name);
// lean_name of a Symbol's name, none for any other node. The pool's ∞ and
// its imaginary unit are no real variables: "sorry". "pi" is π.
std::optional<std::string> lean_symbol_name(const ExprPool& pool, ExprId id);
// lean_symbol_name of a variable, "x" when it is no Symbol.
std::string lean_symbol_name_or_x(const ExprPool& pool, ExprId id);

// The ids in order without those whose node is the Integer −1.
std::vector<ExprId> factors_without_neg_one(const ExprPool& pool, const std::vector<ExprId>& ids);
// lean_real_term of an Integer or Rational node; none for other kinds.
std::optional<std::string> lean_number_term(const ExprPool& pool, ExprId id);
// For a Mul of exactly two factors with a numeric one: (number, other,
// number came first); none otherwise.
std::optional<std::tuple<ExprId, ExprId, bool>> split_numeric_factor(const ExprPool& pool, ExprId id);
// The text of a limit point (lean_real_term with the flag off).
std::string lean_point_term(const ExprPool& pool, ExprId id);

// True when the text contains "sorry" or "admit" (plain, case-sensitive).
bool lean_has_placeholder(std::string_view text);
// `text` itself, or the empty text when it holds a placeholder.
std::string lean_withhold_placeholder(std::string text);

// Fills a template: "{}" takes the next argument in order, "{n}" argument n
// (from 0); every other character is literal. A placeholder without its
// argument is an invariant failure.
std::string lean_fmt(std::string_view tmpl, std::initializer_list<std::string_view> args);

// A proof of one claim: explicit hypotheses written between "example" and
// the colon (may be empty), and the proof text written after ":=".
struct LeanStepProof {
  std::string binders;
  std::string proof;
};

// The Integer node's value when it fits a signed 64-bit integer.
std::optional<std::int64_t> lean_small_integer(const ExprPool& pool, ExprId id);
bool lean_is_integer(const ExprPool& pool, ExprId id, std::int64_t v);
bool lean_is_number(const ExprPool& pool, ExprId id);  // Integer or Rational
// A Func of exactly one argument: its name and that argument.
std::optional<std::pair<std::string, ExprId>> lean_unary_func(const ExprPool& pool, ExprId id);
// The arguments of an Add; none for other kinds.
std::optional<std::vector<ExprId>> lean_add_args(const ExprPool& pool, ExprId id);
// True when `target` is a child of `id` or occurs inside one, over every
// child position (the node itself is not compared).
bool occurs_inside(const ExprPool& pool, ExprId id, ExprId target);

// The Mathlib lemma names the writers emit. The texts target Mathlib as it
// stood before the mid-2025 renames (for example `Set.not_mem_uIcc_of_lt`,
// deprecated on 2025-05-23 for `Set.notMem_uIcc_of_lt`). Each row pairs the
// name written in the templates with the name emitted; a rename is one edit
// of the second column, applied to every finished file by lean_finish_names.
struct LeanLemmaName {
  std::string_view written;
  std::string_view emitted;
};
const std::vector<LeanLemmaName>& lean_lemma_names();
// Applies the renames of the table (a no-op while every row is unchanged).
std::string lean_finish_names(std::string text);

}  // namespace veltrane
