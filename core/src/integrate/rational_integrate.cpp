#include "integrate/rational_integrate.hpp"

namespace veltrane {

namespace {
thread_local std::uint8_t rational_rootsum_policy = 0;
}  // namespace

std::optional<ExprId> integrate_rational(ExprId /*expr*/, ExprId /*var*/, ExprPool& /*pool*/) { return std::nullopt; }

std::uint8_t rootsum_policy() { return rational_rootsum_policy; }

void set_rootsum_policy(std::uint8_t value) { rational_rootsum_policy = value; }

}  // namespace veltrane
