#pragma once
// Invariant violations. Engine code reports expected failures as values
// (see result.hpp); a Panic means the engine itself was misused or is broken.
// The binding layer turns a Panic into the module's panic exception.

#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace veltrane {

class Panic : public std::runtime_error {
 public:
  explicit Panic(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] void panic(const std::string& message);

// A resource the operating system refused (a thread, a stack): the same
// condition as a failed allocation, not a broken invariant. It is a
// std::bad_alloc with a message; the binding layer reports it as
// MemoryError with that message.
class ResourceExhausted : public std::bad_alloc {
 public:
  explicit ResourceExhausted(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace veltrane
