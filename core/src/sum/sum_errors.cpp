// The code tables of SumError, ProductError, LinearRecurrenceError, RsolveError.
#include "sum/sum_errors.hpp"

#include "base/error_table.hpp"

namespace veltrane {
namespace {

using SumE = SumError;
using PE = ProductError;
using LR = LinearRecurrenceError;
using RE = RsolveError;

// The one hint shared by all three sum rows below. The adjacent literals join into a single
// string, so each piece but the last must end with its own space or two words would run together.
constexpr std::string_view kSumRemediation =
    "supported indefinite sums are hypergeometric terms built from polynomials in k, products, and gamma(linear(k)); "
    "Zeilberger automation is partial — use verify_wz_pair for certificates. For sums to infinity, only recognized "
    "Basel-family even p-series (e.g. sum_definite(1/k**2, k, 1, pool.pos_infinity())) resolve to a closed form "
    "(pi^2/6, pi^4/90, ...); other improper sums are refused rather than guessed";

// A row names no Kind, so its position is the only link to one: rows must stay in the enumerators'
// order, 0 to kKinds − 1. Each {} is paired with a member pointer, here detail. A budget stop
// arrives as NotGosperSummable, so callers must check budget before showing row 1's text.
constexpr ErrorTable<SumE, SumE::kKinds> kSumErrorTable{{
    error_row<SumE, &SumE::detail>("sum: not hypergeometric: {}", "E-SUM-001", kSumRemediation),
    error_row<SumE>("sum: term is not Gosper-summable", "E-SUM-002", kSumRemediation),
    error_row<SumE, &SumE::detail>("sum: bound substitution: {}", "E-SUM-003", kSumRemediation),
}};

// For example, k² − 1 splits into (k − 1)(k + 1) and qualifies, while k² + 1 stays irreducible
// over ℤ.
constexpr std::string_view kProductRemediation =
    "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible quadratics in k";

// Here a budget stop shares kind 0 with real shape failures, so only the budget field tells them
// apart.
constexpr ErrorTable<PE, PE::kKinds> kProductErrorTable{{
    error_row<PE, &PE::detail>("product: unsupported term shape: {}", "E-PROD-001", kProductRemediation),
    error_row<PE>("product: polynomial factorisation failed", "E-PROD-002", kProductRemediation),
    error_row<PE>("product: term has a non-linear irreducible factor over ℤ", "E-PROD-003", kProductRemediation),
    error_row<PE, &PE::detail>("product: bound substitution: {}", "E-PROD-004", kProductRemediation),
}};

constexpr std::string_view kRecurrenceRemediation =
    "use order 1 or 2 with rational coefficients; initials must match order";

// The order of the member pointers matters: expected = 2 and got = 1 read "expected 2 initial
// value(s), got 1". Both are std::uint64_t, so their types would not reveal a swap.
constexpr ErrorTable<LR, LR::kKinds> kLinearRecurrenceErrorTable{{
    error_row<LR, &LR::order>("recurrence order {} is not supported (max 2)", "E-REC-001", kRecurrenceRemediation),
    error_row<LR, &LR::expected, &LR::got>("expected {} initial value(s), got {}", "E-REC-002", kRecurrenceRemediation),
}};

constexpr std::string_view kRsolveRemediation =
    "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in n";

// The Nonlinear row takes no argument, so a detail stored with that kind is not part of its
// message.
constexpr ErrorTable<RE, RE::kKinds> kRsolveErrorTable{{
    error_row<RE, &RE::detail>("rsolve: {}", "E-RSOLVE-001", kRsolveRemediation),
    error_row<RE>("rsolve: nonlinear term in sequence variable", "E-RSOLVE-002", kRsolveRemediation),
    error_row<RE, &RE::detail>("rsolve: non-polynomial rhs: {}", "E-RSOLVE-003", kRsolveRemediation),
    error_row<RE, &RE::detail>("rsolve: unsupported: {}", "E-RSOLVE-004", kRsolveRemediation),
    error_row<RE, &RE::detail>("rsolve: initial values: {}", "E-RSOLVE-005", kRsolveRemediation),
}};

}  // namespace

// These stand outside the unnamed namespace because members of a veltrane class cannot be defined
// inside it.
VELTRANE_ERROR_FROM_TABLE(SumError, kSumErrorTable)
VELTRANE_ERROR_FROM_TABLE(ProductError, kProductErrorTable)
VELTRANE_ERROR_FROM_TABLE(LinearRecurrenceError, kLinearRecurrenceErrorTable)
VELTRANE_ERROR_FROM_TABLE(RsolveError, kRsolveErrorTable)

}  // namespace veltrane
