#pragma once
// The expansions one engine call refused as too large.
//
// expand_pow and expand_mul refuse a power or product whose expansion would
// build too many products; the engine running them collects one record per
// refused expression and reports the records as steps at the end of the
// call. The list belongs to the call: it is passed down the engine's
// recursion (onto stack segments with the rest of the call's data) and, in
// the parallel strategies, every task fills its own list, which is merged
// into its parent's at the join in the order the sequential engine would
// have met the records. So a call reports the same records whichever thread
// ran which node, and nothing leaks into a later call.
//
// The list also keeps the number of products the call's expansions have
// built. Each expansion is bounded on its own, but a chain of them (a
// product of a sum holding a product of a sum ..., 10^5 levels deep) builds
// a new sum at every level, quadratic in the depth; past
// MAX_EXPANSION_PRODUCTS_PER_CALL products the rules refuse and record like
// any other expansion too large.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

struct ExpansionLimitRecord {
  ExprId expr;
  // The power's exponent, or 1 for a product.
  std::uint32_t exponent;
  // The number of terms of the power's base, or for a product the number of
  // products its sums would multiply out to (2^64 - 1 when that overflows).
  std::uint64_t term_count;
  bool operator==(const ExpansionLimitRecord&) const = default;
};

inline constexpr std::size_t MAX_EXPANSION_LIMIT_RECORDS = 64;
inline constexpr std::uint64_t MAX_EXPANSION_PRODUCTS_PER_CALL = std::uint64_t{1} << 19;

// At most MAX_EXPANSION_LIMIT_RECORDS records, at most one per expression, in
// the order they were first made; later ones are dropped.
class ExpansionLimits {
 public:
  // Adds a record unless the list is full or holds one for this expression.
  void record(ExprId expr, std::uint32_t exponent, std::uint64_t term_count);
  // Appends the records of `later` (made after this list's own) that are
  // not listed yet, in their order, while there is room. Merging the lists
  // of consecutive pieces of work gives the list of the whole work.
  void merge(const ExpansionLimits& later);
  // Counts `products` about to be built; false, counting nothing, when the
  // call would then have built more than MAX_EXPANSION_PRODUCTS_PER_CALL.
  bool charge_products(std::uint64_t products);
  bool empty() const { return list_.empty(); }
  // The products counted so far.
  std::uint64_t products() const { return products_; }
  const std::vector<ExpansionLimitRecord>& records() const { return list_; }
  // One step "expand_pow_limit_reached" per record (before = after = the
  // recorded expression, no side conditions), in list order.
  std::vector<DerivationStep> steps() const;
  // Appends steps() to `steps`.
  void append_steps(std::vector<DerivationStep>& steps) const;

 private:
  bool holds(ExprId expr) const;
  std::vector<ExpansionLimitRecord> list_;
  std::uint64_t products_ = 0;
};

}  // namespace veltrane
