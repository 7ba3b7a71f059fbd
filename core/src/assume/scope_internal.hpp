#pragma once
// Read access to this thread's assumption stack, for the queries of this
// module. The reader holds a shared borrow for its lifetime; readers nest.

#include <vector>

#include "assume/assume.hpp"

namespace veltrane::assume_internal {

class StackReader {
 public:
  StackReader();
  ~StackReader();
  StackReader(const StackReader&) = delete;
  StackReader& operator=(const StackReader&) = delete;

  // Oldest first.
  const std::vector<AssumptionFrame>& frames() const { return *frames_; }

 private:
  const std::vector<AssumptionFrame>* frames_;
};

}  // namespace veltrane::assume_internal
