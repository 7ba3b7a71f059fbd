#pragma once
// The simplifier's public entry points.

#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The default simplification: default rules, 100 passes, no facts, no
// expansion. It never fails: cancellation and budget exhaustion stop it
// quietly with the value reached and the steps made so far.
DerivationLog simplify(ExprId expr, ExprPool& pool);

}  // namespace veltrane
