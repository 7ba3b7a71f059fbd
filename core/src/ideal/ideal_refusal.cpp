// The thread's refusal slot: the note the radical or the primary
// decomposition leaves when it declines to certify an answer, taken by the
// error mapping of the caller.
#include "ideal/ideal.hpp"

namespace veltrane {
namespace {

thread_local std::optional<IdealRefusal> ideal_refusal_slot;

}  // namespace

void record_ideal_refusal(std::string_view message, IdealRefusal::Kind operation) {
  ideal_refusal_slot = IdealRefusal{std::string(message), operation};
}

std::optional<IdealRefusal> take_ideal_refusal() {
  std::optional<IdealRefusal> out = std::move(ideal_refusal_slot);
  ideal_refusal_slot.reset();
  return out;
}

void clear_ideal_refusal() { ideal_refusal_slot.reset(); }

}  // namespace veltrane
