// The expansion-limit records of one engine call. The list never holds more
// than 64 entries, so the linear look-up for an expression already listed
// is cheaper than any index.

#include "simplify/expand_limit.hpp"

#include <algorithm>

namespace veltrane {

bool ExpansionLimits::holds(ExprId expr) const {
  return std::any_of(list_.begin(), list_.end(), [&](const ExpansionLimitRecord& r) { return r.expr == expr; });
}

void ExpansionLimits::record(ExprId expr, std::uint32_t exponent, std::uint64_t term_count) {
  if (list_.size() >= MAX_EXPANSION_LIMIT_RECORDS || holds(expr)) return;
  list_.push_back(ExpansionLimitRecord{expr, exponent, term_count});
}

bool ExpansionLimits::charge_products(std::uint64_t products) {
  if (products > MAX_EXPANSION_PRODUCTS_PER_CALL - products_) return false;
  products_ += products;
  return true;
}

void ExpansionLimits::merge(const ExpansionLimits& later) {
  products_ = std::min(MAX_EXPANSION_PRODUCTS_PER_CALL, products_ + later.products_);
  for (const ExpansionLimitRecord& r : later.list_) {
    if (list_.size() >= MAX_EXPANSION_LIMIT_RECORDS) return;
    if (!holds(r.expr)) list_.push_back(r);
  }
}

std::vector<DerivationStep> ExpansionLimits::steps() const {
  std::vector<DerivationStep> out;
  append_steps(out);
  return out;
}

void ExpansionLimits::append_steps(std::vector<DerivationStep>& steps) const {
  steps.reserve(steps.size() + list_.size());
  for (const ExpansionLimitRecord& r : list_)
    steps.push_back(DerivationStep{"expand_pow_limit_reached", r.expr, r.expr, {}});
}

}  // namespace veltrane
