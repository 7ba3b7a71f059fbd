#include "integrate/by_parts.hpp"

namespace veltrane {

std::optional<ExprId> int_by_parts(ExprId, ExprId, ExprPool&, DerivationLog&) { return std::nullopt; }

}  // namespace veltrane
