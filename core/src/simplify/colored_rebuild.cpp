// The assumption-guarded rebuild. Its guarded identities are not built yet:
// until they are, the rebuild returns its input unchanged, with no steps.

#include "simplify/simplify.hpp"

namespace veltrane {

DerivationLog colored_rebuild(ExprId expr, ExprPool&, const std::vector<SideCondition>&) {
  return DerivationLog{expr, {}};
}

}  // namespace veltrane
