// The code tables of CadError, SosError.
#include "real/real_errors.hpp"

#include <array>
#include <utility>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

constexpr std::array<ErrorRow, CadError::kKinds> kCadErrorTable{{
    {"{}", "", ""},  // Conversion: the wrapped failure's own text, code and remediation
    {"{}", "", ""},  // Diff: the wrapped failure's own text, code and remediation
    {"{}", "", ""},  // Resultant: the wrapped failure's own text, code and remediation
    {"{}", "", ""},  // RealRoot: the wrapped failure's own text, code and remediation
    {"{}", "", ""},  // Formula: the wrapped failure's own text, code and remediation
    {"CAD: {}", "E-CAD-001",
     "use a purely polynomial constraint in one or two real variables with at most a 2-quantifier "
     "prefix; deeper nesting and full multivariate QE are incremental"},
}};

const ErrorRow& row(const CadError& e) { return kCadErrorTable[static_cast<std::size_t>(e.kind)]; }

constexpr std::array<ErrorRow, SosError::kKinds> kSosErrorTable{{
    {"sos: not a polynomial: {}", "E-SOS-001",
     "positivity certificates are for polynomials in the listed variables; expand or clear "
     "denominators first, and pass every symbol that occurs as a variable"},
    {"sos: no certificate found: {}", "E-SOS-002",
     "record this as unknown, not as a closed branch: read the 'what the search actually did' trace in "
     "the message first — a line marked NOT SEARCHED is a size ceiling that fired, not a search that "
     "came up empty — then raise basis_degree (unconstrained) or level (constrained); this is not a "
     "proof that no SOS decomposition exists, and still less that the inequality is false — "
     "veltrane.decide is the complete (and far more expensive) fallback"},
    {"sos: the target is negative somewhere: {}", "E-SOS-003",
     "the witness point in the message satisfies the constraints and makes the target negative; the "
     "claim is false as stated"},
    {"sos: invalid input: {}", "E-SOS-004",
     "pass at least one variable, and keep basis_degree/level within the supported range"},
    {"sos: certificate failed exact verification: {}", "E-SOS-005",
     "internal: report the target and constraints as a minimal failing example"},
}};

const ErrorRow& row(const SosError& e) { return kSosErrorTable[static_cast<std::size_t>(e.kind)]; }

}  // namespace

std::string CadError::display() const {
  switch (kind) {
    case Kind::Conversion:
      return fill_placeholders(row(*this).text, {conversion.display()});
    case Kind::Diff:
      return fill_placeholders(row(*this).text, {diff.display()});
    case Kind::Resultant:
      return fill_placeholders(row(*this).text, {resultant.display()});
    case Kind::RealRoot:
      return fill_placeholders(row(*this).text, {real_root.display()});
    case Kind::Formula:
      return fill_placeholders(row(*this).text, {formula.display()});
    case Kind::Message:
      return fill_placeholders(row(*this).text, {message});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view CadError::code() const {
  switch (kind) {
    case Kind::Conversion:
      return conversion.code();
    case Kind::Diff:
      return diff.code();
    case Kind::Resultant:
      return resultant.code();
    case Kind::RealRoot:
      return real_root.code();
    case Kind::Formula:
      return formula.code();
    default:
      return row(*this).code;
  }
}
std::optional<std::string_view> CadError::remediation() const {
  switch (kind) {
    case Kind::Conversion:
      return conversion.remediation();
    case Kind::Diff:
      return diff.remediation();
    case Kind::Resultant:
      return resultant.remediation();
    case Kind::RealRoot:
      return real_root.remediation();
    case Kind::Formula:
      return formula.remediation();
    default:
      return row(*this).remediation_or_none();
  }
}

std::string SosError::display() const {
  switch (kind) {
    case Kind::NotPolynomial:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::NoCertificate:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::Negative:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::InvalidInput:
      return fill_placeholders(row(*this).text, {detail});
    case Kind::VerificationFailed:
      return fill_placeholders(row(*this).text, {detail});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view SosError::code() const { return row(*this).code; }
std::optional<std::string_view> SosError::remediation() const { return row(*this).remediation_or_none(); }

}  // namespace veltrane
