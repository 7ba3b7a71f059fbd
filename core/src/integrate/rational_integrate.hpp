#pragma once
// The integrator of rational functions over ℚ and the per-thread byte that
// tells its logarithmic part what to do with a residue factor of degree two
// or more:
//   0  answer with a RootSum term (the default)
//   1  only when that sum expands into explicit logarithms and arctangents
//   2  decline the integrand
// The substitutions of the integrators set it to 2 around their nested
// integrations (RootsumPolicyScope), so that a substituted integrand never
// comes back as a sum over the roots of a polynomial in the substitution
// variable.
//
// The integrator itself is not built yet: it declines every integrand, and
// its callers go on to their next route.

#include <cstdint>
#include <optional>

#include "kernel/pool.hpp"

namespace veltrane {

// An antiderivative of a rational function of var over ℚ, or none. Never
// fails and records no step; the caller simplifies and verifies.
std::optional<ExprId> integrate_rational(ExprId expr, ExprId var, ExprPool& pool);

std::uint8_t rootsum_policy();
void set_rootsum_policy(std::uint8_t value);

// Sets the calling thread's policy for its lifetime and restores the
// previous value on every exit path.
class RootsumPolicyScope {
 public:
  explicit RootsumPolicyScope(std::uint8_t value) : previous_(rootsum_policy()) { set_rootsum_policy(value); }
  ~RootsumPolicyScope() { set_rootsum_policy(previous_); }
  RootsumPolicyScope(const RootsumPolicyScope&) = delete;
  RootsumPolicyScope& operator=(const RootsumPolicyScope&) = delete;

 private:
  std::uint8_t previous_;
};

}  // namespace veltrane
