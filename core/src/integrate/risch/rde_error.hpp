#pragma once
// The error of the Risch differential equation solvers: the solver gave up
// without establishing a solution or the absence of one. It is distinct
// from the answer "no solution", which is a proof for the equation.
//
// The six texts have no prefix, code or full stop: the Risch cases quote
// them inside their own messages. Budget carries a budget or cancellation
// stop whole; its text is the stop's own.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "budget/budget.hpp"

namespace veltrane {

struct AlgRdeError {
  enum class Kind : std::uint8_t {
    MalformedInput = 0,
    ResidueSearchCap = 1,
    AnsatzSizeCap = 2,
    SubstitutionCheckFailed = 3,
    NoCompleteBound = 4,
    MinpolyNotProvedIrreducible = 5,
    Budget = 6,
  };
  Kind kind;
  std::optional<BudgetExceeded> budget;  // Budget only

  static AlgRdeError of(Kind k) { return AlgRdeError{k, std::nullopt}; }
  static AlgRdeError stopped(const BudgetExceeded& b) { return AlgRdeError{Kind::Budget, b}; }
  bool operator==(const AlgRdeError&) const = default;
  std::string display() const;
};

std::ostream& operator<<(std::ostream& os, const AlgRdeError& e);

}  // namespace veltrane
