#pragma once
// The mapping of the ideal engine's failures (radical, primary
// decomposition) to Python exceptions.
//   E-IDEAL-001..004  VeltraneError with the IdealError's own text
//   E-IDEAL-005/006   VeltraneError with the refusal note, for a failure
//                     that carries a message
//   a budget stop     BudgetExceededError
// The engine leaves its note in the refusal slot of the thread it ran on,
// which for a call on the signal-polling worker is not the caller's: the
// work takes the note there (take_ideal_refusal, which empties the slot) and
// hands it to the mapping with the failure.
// The result must be raised or dropped with the interpreter lock held.

#include <optional>

#include "errors/mapping.hpp"
#include "ideal/ideal.hpp"

namespace veltrane::py {

PyException ideal_failure_to_pyerr(const IdealFailure& e, const std::optional<IdealRefusal>& note);

}  // namespace veltrane::py
