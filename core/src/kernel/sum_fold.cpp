#include "kernel/sum_fold.hpp"

#include <algorithm>
#include <variant>
#include <vector>

namespace veltrane {
namespace {

// The entries that add() contributes for an operand when it flattens it: the
// id itself for a non-sum, the arguments of a non-empty sum of non-sums. An
// empty sum or a sum holding a sum is not flattenable here (false).
bool contribution(const ExprPool& pool, ExprId id, std::span<const ExprId>& out, ExprId& self) {
  const auto* sum = std::get_if<node::Add>(&pool.get(id));
  if (sum == nullptr) {
    self = id;
    out = std::span<const ExprId>(&self, 1);
    return true;
  }
  if (sum->args.empty()) return false;
  for (ExprId a : sum->args) {
    if (std::holds_alternative<node::Add>(pool.get(a))) return false;
  }
  out = std::span<const ExprId>(sum->args.data(), sum->args.size());
  return true;
}

}  // namespace

ExprId add_fold(ExprPool& pool, ExprId first, std::span<const ExprId> rest) {
  // Either `acc` is the interned running sum (running is empty), or the
  // running sum is Add(sorted(running)), not interned, every entry a non-sum.
  ExprId acc = first;
  std::vector<ExprId> running;
  // A lower bound on the number of entries flattening `acc` completely gives
  // (it never shrinks: add({acc, t}) holds at least acc's entries). Once it
  // is over MAX_FLATTEN, add({acc, t}) abandons flattening for every t, so
  // each step is the two-argument sum of acc and t; taking it directly saves
  // the walk down the nested sums that add() would make before giving up.
  std::size_t acc_entries = 0;
  {
    std::span<const ExprId> c;
    ExprId self = 0;
    if (contribution(pool, first, c, self)) acc_entries = c.size();
  }
  for (ExprId t : rest) {
    if (acc_entries > MAX_FLATTEN) {
      acc = pool.intern(node::Add{acc < t ? std::vector<ExprId>{acc, t} : std::vector<ExprId>{t, acc}});
      continue;
    }
    std::span<const ExprId> right;
    ExprId right_self = 0;
    const bool right_flat = contribution(pool, t, right, right_self);
    if (!running.empty()) {
      // add({Add(running), t}) flattens exactly when t is flattenable and the
      // flattened list stays within the limit.
      if (right_flat && running.size() + right.size() <= MAX_FLATTEN) {
        running.insert(running.end(), right.begin(), right.end());
        continue;
      }
      acc_entries = running.size();
      acc = pool.add(std::move(running));
      running.clear();
    } else {
      std::span<const ExprId> left;
      ExprId left_self = 0;
      if (right_flat && contribution(pool, acc, left, left_self) && left.size() + right.size() <= MAX_FLATTEN) {
        running.reserve(std::max<std::size_t>(16, 2 * (left.size() + right.size())));
        running.assign(left.begin(), left.end());
        running.insert(running.end(), right.begin(), right.end());
        continue;
      }
    }
    // One step as the loop takes it. A flattenable t adds its entries to the
    // bound whether add() flattens or keeps {acc, t}.
    acc = pool.add({acc, t});
    if (right_flat) acc_entries += right.size();
  }
  if (running.empty()) return acc;
  return pool.add(std::move(running));
}

}  // namespace veltrane
