#pragma once
// Whether the validated entry points would refuse an expression for want of
// a Taylor rule, answered by running the real walker on a probe box, so the
// answer cannot drift from what the entry points do.

#include <optional>
#include <string>

#include "kernel/pool.hpp"

namespace veltrane {

// The text of the NoRule refusal the walker gives on the probe box (every
// symbol of expr over [1/4, 1/2], order 1, 64 bits), or nothing when it gives
// a ball or any other error.
std::optional<std::string> bounds_blocker(ExprId expr, const ExprPool& pool);

// Makes the function registry's Taylor-model capability answer from
// bounds_blocker. Runs when this module is loaded; calling it again is
// harmless.
void install_taylor_rule_probe();

}  // namespace veltrane
