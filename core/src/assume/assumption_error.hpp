#pragma once
// The refusal of an assumption refinement that contradicts the predicates
// already held (Assumptions::refine). A value without fields: the conflict
// is between the whole held context and the new predicate, so there is no
// single culprit to name.

#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

struct AssumptionError {
  bool operator==(const AssumptionError&) const = default;

  std::string display() const;
  std::string_view code() const;  // E-SIMPLIFY-001
  std::optional<std::string_view> remediation() const;
};

}  // namespace veltrane
