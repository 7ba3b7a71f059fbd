// The code tables of Telescoping2dError.
#include "holonomic/telescoping2d/telescoping2d_error.hpp"

#include <array>
#include <utility>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

constexpr std::array<ErrorRow, Telescoping2dError::kKinds> kTelescoping2dErrorTable{{
    {"telescoping2d: not a proper hypergeometric term: {}", "E-HOLO-040",
     "rewrite the term as R(n,j,k)*z1**j*z2**k*w**n*prod(gamma(a*n+b*j+c*k+d)**e) with integer a, b, "
     "c; supported function heads are gamma, factorial, binomial, pochhammer"},
    {"telescoping2d: search exhausted: {}", "E-HOLO-041",
     "raise max_order, max_a_degree and/or max_cert_degree in Telescoping2dOpts; if the term genuinely "
     "has no such double-sum certificate within reach — or needs a certificate denominator this "
     "module's fixed-denominator ansatz cannot represent — this method does not apply"},
    {"telescoping2d: invalid input: {}", "E-HOLO-042",
     "n and every bound index must be pairwise distinct symbols, and at least one bound index must be "
     "supplied"},
}};

const ErrorRow& row(const Telescoping2dError& e) { return kTelescoping2dErrorTable[static_cast<std::size_t>(e.kind)]; }

}  // namespace

std::string Telescoping2dError::display() const {
  switch (kind) {
    case Kind::NotProperHypergeometric:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::SearchExhausted:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::InvalidInput:
      return fill_placeholders(row(*this).text, {detail});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view Telescoping2dError::code() const { return row(*this).code; }
std::optional<std::string_view> Telescoping2dError::remediation() const { return row(*this).remediation_or_none(); }

}  // namespace veltrane
