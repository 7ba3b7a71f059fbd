#pragma once
// Unicode rendering: readable mathematical text with superscript exponents,
// radical signs, vulgar fractions, Greek letters, a middle dot for products
// and the usual logic and relation signs. Same shape as the LaTeX writer
// (kernel/latex.hpp): a recursive writer returning text and precedence
// level (the same levels), sums of signed terms, and products classified by
// classify_product_factor. Callers that print outside input check the
// nesting depth first (check_depth).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/latex.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

std::string display_unicode(const ExprPool& pool, ExprId id);
TypesetText write_unicode(const ExprPool& pool, ExprId id);

// The Greek letter (or ∞) of a Greek name, else the name unchanged.
std::string greek_unicode(std::string_view name);
// A vulgar-fraction character for the 18 pairs that have one, else "n/d".
std::string unicode_fraction(const BigInt& numerator, const BigInt& denominator);
// Every character replaced by its superscript form ("+", "-" and the digits
// have one); none when some character has none.
std::optional<std::string> to_superscript(std::string_view text);

SignedText unicode_signed_term(const ExprPool& pool, ExprId id);
std::string write_unicode_sum(const ExprPool& pool, const std::vector<ExprId>& terms);
bool unicode_denominator_factor(const ExprPool& pool, ExprId factor, std::vector<std::string>& denominator);
SignedText write_unicode_product(const ExprPool& pool, const std::vector<ExprId>& factors);
std::string write_unicode_pow(const ExprPool& pool, ExprId base, ExprId exp);
std::string write_unicode_func(const ExprPool& pool, std::string_view name, const std::vector<ExprId>& args);
std::string write_unicode_piecewise(const ExprPool& pool, const std::vector<std::pair<ExprId, ExprId>>& branches,
                                    ExprId otherwise);
std::string write_unicode_predicate(const ExprPool& pool, PredicateKind kind, const std::vector<ExprId>& args);

}  // namespace veltrane
