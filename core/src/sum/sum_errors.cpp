// The code tables of SumError, ProductError, LinearRecurrenceError, RsolveError.
#include "sum/sum_errors.hpp"

#include <array>
#include <utility>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

constexpr std::array<ErrorRow, SumError::kKinds> kSumErrorTable{{
    {"sum: not hypergeometric: {}", "E-SUM-001",
     "supported indefinite sums are hypergeometric terms built from polynomials in k, products, and "
     "gamma(linear(k)); Zeilberger automation is partial — use verify_wz_pair for certificates. For "
     "sums to infinity, only recognized Basel-family even p-series (e.g. sum_definite(1/k**2, k, 1, "
     "pool.pos_infinity())) resolve to a closed form (pi^2/6, pi^4/90, ...); other improper sums are "
     "refused rather than guessed"},
    {"sum: term is not Gosper-summable", "E-SUM-002",
     "supported indefinite sums are hypergeometric terms built from polynomials in k, products, and "
     "gamma(linear(k)); Zeilberger automation is partial — use verify_wz_pair for certificates. For "
     "sums to infinity, only recognized Basel-family even p-series (e.g. sum_definite(1/k**2, k, 1, "
     "pool.pos_infinity())) resolve to a closed form (pi^2/6, pi^4/90, ...); other improper sums are "
     "refused rather than guessed"},
    {"sum: bound substitution: {}", "E-SUM-003",
     "supported indefinite sums are hypergeometric terms built from polynomials in k, products, and "
     "gamma(linear(k)); Zeilberger automation is partial — use verify_wz_pair for certificates. For "
     "sums to infinity, only recognized Basel-family even p-series (e.g. sum_definite(1/k**2, k, 1, "
     "pool.pos_infinity())) resolve to a closed form (pi^2/6, pi^4/90, ...); other improper sums are "
     "refused rather than guessed"},
}};

const ErrorRow& row(const SumError& e) { return kSumErrorTable[static_cast<std::size_t>(e.kind)]; }

constexpr std::array<ErrorRow, ProductError::kKinds> kProductErrorTable{{
    {"product: unsupported term shape: {}", "E-PROD-001",
     "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible quadratics in k"},
    {"product: polynomial factorisation failed", "E-PROD-002",
     "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible quadratics in k"},
    {"product: term has a non-linear irreducible factor over ℤ", "E-PROD-003",
     "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible quadratics in k"},
    {"product: bound substitution: {}", "E-PROD-004",
     "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible quadratics in k"},
}};

const ErrorRow& row(const ProductError& e) { return kProductErrorTable[static_cast<std::size_t>(e.kind)]; }

constexpr std::array<ErrorRow, LinearRecurrenceError::kKinds> kLinearRecurrenceErrorTable{{
    {"recurrence order {} is not supported (max 2)", "E-REC-001",
     "use order 1 or 2 with rational coefficients; initials must match order"},
    {"expected {} initial value(s), got {}", "E-REC-002",
     "use order 1 or 2 with rational coefficients; initials must match order"},
}};

const ErrorRow& row(const LinearRecurrenceError& e) {
  return kLinearRecurrenceErrorTable[static_cast<std::size_t>(e.kind)];
}

constexpr std::array<ErrorRow, RsolveError::kKinds> kRsolveErrorTable{{
    {"rsolve: {}", "E-RSOLVE-001",
     "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in "
     "n"},
    {"rsolve: nonlinear term in sequence variable", "E-RSOLVE-002",
     "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in "
     "n"},
    {"rsolve: non-polynomial rhs: {}", "E-RSOLVE-003",
     "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in "
     "n"},
    {"rsolve: unsupported: {}", "E-RSOLVE-004",
     "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in "
     "n"},
    {"rsolve: initial values: {}", "E-RSOLVE-005",
     "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in "
     "n"},
}};

const ErrorRow& row(const RsolveError& e) { return kRsolveErrorTable[static_cast<std::size_t>(e.kind)]; }

}  // namespace

std::string SumError::display() const {
  switch (kind) {
    case Kind::NotHypergeometric:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::BoundSubstitution:
      return fill_placeholders(row(*this).text, {detail});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view SumError::code() const { return row(*this).code; }
std::optional<std::string_view> SumError::remediation() const { return row(*this).remediation_or_none(); }

std::string ProductError::display() const {
  switch (kind) {
    case Kind::UnsupportedShape:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::BoundSubstitution:
      return fill_placeholders(row(*this).text, {detail});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view ProductError::code() const { return row(*this).code; }
std::optional<std::string_view> ProductError::remediation() const { return row(*this).remediation_or_none(); }

std::string LinearRecurrenceError::display() const {
  switch (kind) {
    case Kind::OrderUnsupported:
      return fill_placeholders(row(*this).text, {std::to_string(order)});
    case Kind::InitialCount:
      return fill_placeholders(row(*this).text, {std::to_string(expected), std::to_string(got)});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view LinearRecurrenceError::code() const { return row(*this).code; }
std::optional<std::string_view> LinearRecurrenceError::remediation() const { return row(*this).remediation_or_none(); }

std::string RsolveError::display() const {
  switch (kind) {
    case Kind::Message:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::NonPolynomialRhs:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::Unsupported:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::InitialValues:
      return fill_placeholders(row(*this).text, {detail});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view RsolveError::code() const { return row(*this).code; }
std::optional<std::string_view> RsolveError::remediation() const { return row(*this).remediation_or_none(); }

}  // namespace veltrane
