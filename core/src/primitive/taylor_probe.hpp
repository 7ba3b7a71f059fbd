#pragma once
// Whether the validated Taylor-model arithmetic has a rigorous rule for a
// function applied to 1, 2 or 3 arguments, probed once per (name, arity)
// per process.

#include <cstdint>
#include <optional>
#include <string_view>

#include "kernel/pool.hpp"

namespace veltrane {

// The Taylor-model walker's verdict on an expression of a pool: true when
// the walk meets no construct without a rigorous rule. The validated-numerics
// module, which sits above this one, installs it (install_taylor_rule_probe
// there) when it is linked in; without it every function probes as
// unsupported.
using TaylorBlockerProbe = bool (*)(const ExprPool& pool, ExprId expr);
void set_taylor_blocker_probe(TaylorBlockerProbe probe);

// False without probing for an arity outside 1 to 3.
bool taylor_probe_memo(std::string_view name, unsigned arity);

// The stored probe result of (name, arity) in taylor_probe_cache, if any.
std::optional<std::uint8_t> taylor_probe_cache_lookup(std::string_view name, unsigned arity);

}  // namespace veltrane
