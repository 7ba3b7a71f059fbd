#pragma once
// The refusal of an assumption refinement that contradicts the facts already
// held. Only the error type lives here so far; the per-thread assumption
// scopes and the sign queries join this module as they are built.

#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

struct AssumptionError {
  bool operator==(const AssumptionError&) const = default;

  std::string display() const { return "assumption contradicts the current context"; }
  std::string_view code() const { return "E-SIMPLIFY-001"; }
  std::optional<std::string_view> remediation() const {
    return "remove the conflicting refinement or create a separate AssumptionContext";
  }
};

}  // namespace veltrane
