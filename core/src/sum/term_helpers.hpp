#pragma once
// Small helpers shared by the sum and product entries.
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/factor_z.hpp"

namespace veltrane {

// The value of the default simplification (its log dropped).
ExprId simplify_value(ExprId e, ExprPool& pool);
// The value of an Integer node that fits 64 bits.
std::optional<std::int64_t> integer_node_i64(const ExprPool& pool, ExprId e);
// The integer roots in [lo, hi] of the degree-1 factors, ascending, each once.
std::vector<std::int64_t> linear_integer_roots(const UniPolyFactorization& f, std::int64_t lo, std::int64_t hi);

}  // namespace veltrane
