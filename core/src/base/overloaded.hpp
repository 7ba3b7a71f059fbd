#pragma once
// overloaded{f, g, ...}: one visitor out of several lambdas, for std::visit.

namespace veltrane {

template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

}  // namespace veltrane
