#pragma once
// LaTeX rendering: math-mode source for typesetting, without surrounding
// dollar signs or environment. Sums read with minus signs between terms,
// products by juxtaposition, quotients as \frac, roots as \sqrt, standard
// function names and Greek letters.
//
// The writer is recursive and returns, with each text, a precedence level
// that tells the caller whether to parenthesise the text in its context:
//   10 a sum or a predicate, 20 a product or a fraction, 25 a negative
//   number, 30 a power, 100 everything else.
// The Unicode renderer (kernel/unicode.hpp) has the same shape and shares the
// product classification (classify_product_factor).
//
// The output compiles in a standard LaTeX document with amsmath: names that
// match no Greek or subscript rule have their special characters escaped, so
// no name can inject a command, and the capital Greek letters LaTeX has no
// macro for are upright Latin capitals. Callers that print outside input
// check the nesting depth first (check_depth).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane {

inline constexpr std::int32_t kPrecSum = 10;
inline constexpr std::int32_t kPrecProduct = 20;
inline constexpr std::int32_t kPrecNegative = 25;
inline constexpr std::int32_t kPrecPower = 30;
inline constexpr std::int32_t kPrecAtom = 100;

struct TypesetText {
  std::string text;
  std::int32_t precedence;
};

// A term or product ready for a sum: its sign (-1 or +1) and the text of its
// magnitude.
struct SignedText {
  int sign;
  std::string text;
};

// The factors of one product, split while scanning: the exact coefficient
// (never reduced) and the factors that are not numbers, in order.
struct ProductParts {
  BigInt numerator = 1;
  BigInt denominator = 1;
  std::vector<ExprId> others;
};

// The writers share these: the texts joined with a separator; the texts a
// writer gives for each id, joined; a sum of signed terms with " - " and
// " + " between them; a number's text at its level (negative numbers bind
// less tightly than atoms).
using TypesetWriter = TypesetText (*)(const ExprPool& pool, ExprId id);
using SignedTermWriter = SignedText (*)(const ExprPool& pool, ExprId id);
std::string join_strings(const std::vector<std::string>& parts, std::string_view sep);
std::string join_written(const ExprPool& pool, const std::vector<ExprId>& ids, std::string_view sep,
                         TypesetWriter write);
// `followed`, when given, writes every term but the last.
std::string write_signed_sum(const ExprPool& pool, const std::vector<ExprId>& terms, SignedTermWriter term,
                             SignedTermWriter followed = nullptr);
TypesetText number_text(std::string text);

// Folds one factor into the parts: an Integer multiplies the numerator, a
// Rational p/q multiplies the numerator by p and the denominator by q, any
// other factor is appended to `others`.
void classify_product_factor(const ExprPool& pool, ExprId factor, ProductParts& parts);
// -1 when the coefficient is negative (and makes both parts non-negative),
// else +1.
int product_parts_sign(ProductParts& parts);
// The exponent k of a power x^(-k) with 1 <= k <= 2^63, as text; none for
// any other factor.
std::optional<std::string> negative_integer_exponent(const ExprPool& pool, ExprId factor);

// Where the writers parenthesise what they would otherwise print bare, so
// that no text reads as another expression:
// - exp and sqrt print as a power (e^x, e², √x), so their level is that of
//   a power: a power of them is braced like a power of a power;
// - a quantifier and a root sum run on to their right end (whatever follows
//   would read as part of their body): as a power base and as a factor
//   followed by others they are parenthesised;
// - logic: a conjunction inside a disjunction and the reverse, a quantifier
//   inside a connective, the operand of ¬ unless it is atomic (a symbol, a
//   relation, ⊤, ⊥ or another negation), and a connective, negation or
//   quantifier as the side of a relation or as a term of a sum.
std::int32_t func_precedence(std::string_view name, std::size_t n_args);
bool runs_to_right_end(const ExprPool& pool, ExprId id);
bool wrap_predicate_operand(const ExprPool& pool, PredicateKind parent, ExprId operand);
bool wrap_sum_term(const ExprPool& pool, ExprId term);

std::string display_latex(const ExprPool& pool, ExprId id);
TypesetText write_latex(const ExprPool& pool, ExprId id);

std::string write_latex_symbol(std::string_view name);
std::optional<std::string_view> greek_latex(std::string_view name);
// The name with the characters LaTeX treats specially escaped: # % & $ _ { }
// as \# ..., and backslash, tilde and caret as their text symbols.
std::string latex_escape_name(std::string_view name);

SignedText latex_signed_term(const ExprPool& pool, ExprId id);
std::string write_latex_sum(const ExprPool& pool, const std::vector<ExprId>& terms);
bool latex_denominator_factor(const ExprPool& pool, ExprId factor, std::vector<std::string>& denominator);
SignedText write_latex_product(const ExprPool& pool, const std::vector<ExprId>& factors);
std::string write_latex_pow(const ExprPool& pool, ExprId base, ExprId exp);
std::string write_latex_func(const ExprPool& pool, std::string_view name, const std::vector<ExprId>& args);
std::string write_latex_piecewise(const ExprPool& pool, const std::vector<std::pair<ExprId, ExprId>>& branches,
                                  ExprId otherwise);
std::string write_latex_predicate(const ExprPool& pool, PredicateKind kind, const std::vector<ExprId>& args);

}  // namespace veltrane
