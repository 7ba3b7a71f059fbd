// The texts, codes and remediations of ConversionError, in one table.
#include <array>

#include "poly/uni_poly.hpp"

namespace veltrane {
namespace {

struct ConversionErrorRow {
  std::string_view prefix;  // before the name, or the whole text
  std::string_view suffix;  // after the name; empty without a name
  std::string_view code;
  std::string_view remediation;  // empty: none
};

constexpr std::array<ConversionErrorRow, 7> kConversionErrorTable{{
    {"unexpected free symbol '", "' in polynomial expression", "E-POLY-001",
     "pass all free variables in the `vars` argument to poly_normal"},
    {"non-integer coefficient (rational or float) in polynomial", "", "E-POLY-002",
     "rational/float coefficients not allowed; multiply through by the denominator"},
    {"negative exponent yields a rational function, not a polynomial", "", "E-POLY-003",
     "negative exponent yields a rational function; use RationalFunction::from_symbolic instead"},
    {"exponent exceeds u32::MAX", "", "E-POLY-004",
     "exponent exceeds u32::MAX; consider working with rational functions"},
    {"exponent is not a constant integer", "", "E-POLY-005",
     "symbolic exponents are not supported; substitute concrete values first"},
    {"function '", "' cannot appear in a polynomial", "E-POLY-006",
     "not a polynomial; wrap in the function only after rational reduction"},
    {"denominator is zero", "", "E-POLY-007", ""},
}};

const ConversionErrorRow& row(ConversionError::Kind k) { return kConversionErrorTable[static_cast<std::size_t>(k)]; }

}  // namespace

std::string ConversionError::display() const {
  const ConversionErrorRow& r = row(kind);
  std::string out(r.prefix);
  if (kind == Kind::UnexpectedSymbol || kind == Kind::UnsupportedFunction) {
    out += name;
    out += r.suffix;
  }
  return out;
}

std::string_view ConversionError::code() const { return row(kind).code; }

std::optional<std::string_view> ConversionError::remediation() const {
  if (row(kind).remediation.empty()) return std::nullopt;
  return row(kind).remediation;
}

}  // namespace veltrane
