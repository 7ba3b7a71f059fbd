// The code tables of LatticeError and PslqError.
#include "lattice/lattice_errors.hpp"

#include <array>

#include "base/error_table.hpp"

namespace veltrane {
namespace {

constexpr std::array<ErrorRow, LatticeError::kKinds> kLatticeTable{{
    {"LLL expects at least one basis row", "E-LAT-001", "pass a non-empty list of equally long integer coefficient rows"},
    {"row {} has length {}; expected ambient dimension {}", "E-LAT-002",
     "pad or trim rows so every basis vector lies in ℤ^m for fixed m"},
    {"LLL Lovász factor δ must lie strictly between ¼ and 1", "E-LAT-003",
     "use the default δ = ¾, or choose another rational strictly between ¼ and 1"},
    {"LLL reduction aborted after {} swaps (degenerate span or oversized basis)", "E-LAT-004",
     "check for rank-deficient rows, reduce dimension, or report a bug with a minimal basis"},
}};

// The rows after the wrapped lattice failure, which reads its own table.
constexpr std::array<ErrorRow, 3> kPslqTable{{
    {"guess_integer_relation needs at least two floating scalars", "E-PSLQ-001", "pass [x₀,…,x_{n−1}] with n ≥ 2"},
    {"scaled magnitudes vanished (check precision or literals)", "E-PSLQ-002",
     "use higher-precision inputs (strings or MPFR literals)"},
    {"precision_bits ({}); require ≥64 MPFR bits", "E-PSLQ-003",
     "raise precision_bits — ≈664 bits ≈ 200 decimal digits"},
}};

const ErrorRow& lattice_row(LatticeError::Kind k) { return kLatticeTable[static_cast<std::size_t>(k)]; }
const ErrorRow& pslq_row(PslqError::Kind k) { return kPslqTable[static_cast<std::size_t>(k) - 1]; }

}  // namespace

std::string LatticeError::display() const {
  const std::string_view text = lattice_row(kind).text;
  switch (kind) {
    case Kind::RowLengthMismatch:
      return fill_placeholders(text, {std::to_string(row), std::to_string(got), std::to_string(expected)});
    case Kind::ReductionAborted:
      return fill_placeholders(text, {std::to_string(count)});
    case Kind::EmptyBasis:
    case Kind::InvalidDelta:
      break;
  }
  return std::string(text);
}
std::string_view LatticeError::code() const { return lattice_row(kind).code; }
std::optional<std::string_view> LatticeError::remediation() const { return lattice_row(kind).remediation_or_none(); }

std::string PslqError::display() const {
  if (kind == Kind::Lattice) return lattice.display();
  if (kind == Kind::PrecisionTooLow) return fill_placeholders(pslq_row(kind).text, {std::to_string(bits)});
  return std::string(pslq_row(kind).text);
}
std::string_view PslqError::code() const { return kind == Kind::Lattice ? lattice.code() : pslq_row(kind).code; }
std::optional<std::string_view> PslqError::remediation() const {
  return kind == Kind::Lattice ? lattice.remediation() : pslq_row(kind).remediation_or_none();
}

}  // namespace veltrane
