#pragma once
// Result<T, E>: either a value or a typed error. Engine modules return their
// failures this way; each module has one error type E.

#include <utility>
#include <variant>

#include "base/panic.hpp"

namespace veltrane {

template <class E>
struct Err {
  E error;
};

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  template <class F>
  Result(Err<F> e) : v_(std::in_place_index<1>, std::move(e.error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    if (!ok()) panic("Result: value() of an error");
    return std::get<0>(v_);
  }
  const T& value() const& {
    if (!ok()) panic("Result: value() of an error");
    return std::get<0>(v_);
  }
  T&& value() && {
    if (!ok()) panic("Result: value() of an error");
    return std::get<0>(std::move(v_));
  }
  E& error() & {
    if (ok()) panic("Result: error() of a value");
    return std::get<1>(v_);
  }
  const E& error() const& {
    if (ok()) panic("Result: error() of a value");
    return std::get<1>(v_);
  }
  E&& error() && {
    if (ok()) panic("Result: error() of a value");
    return std::get<1>(std::move(v_));
  }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, E> v_;
};

// Result of an operation that produces nothing but may fail.
struct Unit {
  bool operator==(const Unit&) const = default;
};

template <class E>
using Status = Result<Unit, E>;

}  // namespace veltrane
