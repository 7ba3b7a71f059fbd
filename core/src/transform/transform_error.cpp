// The code tables of TransformError.
#include "transform/transform_error.hpp"

#include <array>
#include <utility>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

constexpr std::array<ErrorRow, TransformError::kKinds> kTransformErrorTable{{
    {"laplace_transform: no rule for {} [E-TRANSFORM-001]", "E-TRANSFORM-001", ""},
    {"inverse_laplace_transform: cannot invert {} [E-TRANSFORM-002]", "E-TRANSFORM-002", ""},
    {"laplace_transform: time and frequency variables must differ [E-TRANSFORM-003]", "E-TRANSFORM-003", ""},
    {"fourier_transform: no rule for {} [E-TRANSFORM-011]", "E-TRANSFORM-011", ""},
    {"fourier_transform: space and frequency variables must differ [E-TRANSFORM-012]", "E-TRANSFORM-012", ""},
    {"z_transform: no rule for {} [E-TRANSFORM-101]", "E-TRANSFORM-101", ""},
    {"inverse_z_transform: cannot invert {} [E-TRANSFORM-102]", "E-TRANSFORM-102", ""},
    {"z_transform: index and frequency variables must differ [E-TRANSFORM-103]", "E-TRANSFORM-103", ""},
}};

const ErrorRow& row(const TransformError& e) { return kTransformErrorTable[static_cast<std::size_t>(e.kind)]; }

}  // namespace

std::string TransformError::display() const {
  switch (kind) {
    case Kind::LaplaceNoRule:
      return fill_placeholders(row(*this).text, {expr});
    case Kind::LaplaceCannotInvert:
      return fill_placeholders(row(*this).text, {expr});
    case Kind::FourierNoRule:
      return fill_placeholders(row(*this).text, {expr});
    case Kind::ZNoRule:
      return fill_placeholders(row(*this).text, {expr});
    case Kind::ZCannotInvert:
      return fill_placeholders(row(*this).text, {expr});
    default:
      return std::string(row(*this).text);
  }
}
std::string_view TransformError::code() const { return row(*this).code; }
std::optional<std::string_view> TransformError::remediation() const { return row(*this).remediation_or_none(); }

}  // namespace veltrane
