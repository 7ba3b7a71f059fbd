// Stand-in until the rewrite engine lands: the value is returned unchanged,
// with no steps.
#include "simplify/simplify.hpp"

namespace veltrane {

DerivationLog simplify(ExprId expr, ExprPool&) { return DerivationLog{expr, {}}; }

}  // namespace veltrane
