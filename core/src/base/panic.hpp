#pragma once
// Invariant violations. Engine code reports expected failures as values
// (see result.hpp); a Panic means the engine itself was misused or is broken.
// The binding layer turns a Panic into the module's panic exception.

#include <stdexcept>
#include <string>

namespace veltrane {

class Panic : public std::runtime_error {
 public:
  explicit Panic(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] void panic(const std::string& message);

}  // namespace veltrane
