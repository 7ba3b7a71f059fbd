#pragma once
// The failure of the ideal operations (radical, primary decomposition), and
// the per-thread record of a certification refusal. When the radical or the
// primary decomposition cannot be certified, the engine records the refusal
// before returning its wrapped-message failure; the error mapper takes the
// record (which clears it) and, when present, raises it instead (E-IDEAL-005
// for the radical, E-IDEAL-006 for the decomposition). Only the types live
// here; the algorithms and the slot are declared in ideal/ideal.hpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// E-IDEAL-001 ... E-IDEAL-004, and E-IDEAL-007: a factorisation refused
// before it starts, as one library call that nothing interrupts would run
// for longer than the decomposition takes on.
struct IdealError {
  enum class Kind : std::uint8_t {
    NoGenerators = 0,
    InconsistentVars = 1,
    RecursionDepth = 2,
    Message = 3,
    FactorisationTooLong = 4
  };
  static constexpr std::size_t kKinds = 5;
  Kind kind = Kind::NoGenerators;
  std::string message;       // Message
  std::uint64_t degree = 0;  // FactorisationTooLong: the generator's total degree

  bool operator==(const IdealError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// The refusal text the radical records.
inline constexpr std::string_view kRadicalRefusalText =
    "cannot certify √I for this ideal: it is neither monomial nor principal nor zero-dimensional, and no primary "
    "decomposition of it could be certified either. The general radical needs Gianni–Trager–Zacharias or a "
    "characteristic-set method, which is not implemented — refusing rather than returning I unchanged as though it "
    "were already radical";

// A certification refusal: its text, and whether the radical (E-IDEAL-005)
// or the primary decomposition (E-IDEAL-006) refused. The refusing call
// leaves it in the thread's refusal slot.
struct IdealRefusal {
  enum class Kind : std::uint8_t { Radical = 0, PrimaryDecomposition = 1 };
  static constexpr std::size_t kKinds = 2;
  std::string text;
  Kind kind = Kind::Radical;

  bool operator==(const IdealRefusal&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
