// The compile cache: a hash table from the key to the shared function.

#include "codegen/compile_cache.hpp"

#include "base/siphash.hpp"

namespace veltrane {

// Answers a compile request from the table when an equal key is stored, and otherwise compiles and
// stores the result. The hash takes the input count before the ids, and a presence flag keeps an
// absent size_hint apart from a hint of 0.
std::size_t CompileCacheKeyHash::operator()(const CompileCacheKey& k) const {
  SipHasher13 h(keys);
  h.write_u64(k.pool_serial);
  h.write_u64(k.expr);
  h.write_u64(k.inputs.size());
  for (ExprId id : k.inputs) h.write_u64(id);
  h.write_u64(k.options.size_hint.has_value() ? 1 : 0);
  h.write_u64(k.options.size_hint.value_or(0));
  h.write_u64(static_cast<std::uint64_t>(k.options.mode));
  return static_cast<std::size_t>(h.finish());
}

Result<CompiledFnRef, JitError> CompileCache::compile(ExprId expr, const std::vector<ExprId>& inputs,
                                                      const ExprPool& pool, const CompileOptions& options) {
  CompileCacheKey key{pool.serial(), expr, inputs, options};
  if (auto it = entries_.find(key); it != entries_.end()) {
    ++hits_;
    return it->second;
  }
  // Counted before the outcome is known: a failed request leaves no entry, so repeating it
  // compiles and counts again.
  ++compiles_;
  Result<CompiledFnRef, JitError> made = compile_expr(expr, inputs, pool, options);
  if (!made.ok()) return made;
  entries_.insert_or_assign(std::move(key), made.value());
  return made;
}

// Leaves both counters alone, so a probe does not shift the hit rate.
bool CompileCache::contains(ExprId expr, const std::vector<ExprId>& inputs, const ExprPool& pool,
                            const CompileOptions& options) const {
  return entries_.contains(CompileCacheKey{pool.serial(), expr, inputs, options});
}

CompileCacheStats CompileCache::stats() const {
  const std::uint64_t total = hits_ + compiles_;
  // 3 hits and 1 compile give 3 / 4 = 0.75; without the zero test an unused cache would report
  // NaN.
  const double rate = total == 0 ? 0.0 : static_cast<double>(hits_) / static_cast<double>(total);
  return CompileCacheStats{entries_.size(), compiles_, hits_, rate};
}

}  // namespace veltrane
