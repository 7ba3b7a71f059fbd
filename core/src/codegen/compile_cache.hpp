#pragma once
// CompileCache: compiled functions kept under (pool, expression, inputs,
// options), so that a repeated request gets the function already made.
// Interning gives an expression rebuilt from the same parts in the same pool
// the same id, which makes the id a cheap key. The key also holds the pool's
// serial number: ids of two pools are unrelated, and a pool's address may be
// reused by a later pool.
//
// A cache has no lock: it belongs to one thread. The functions it hands out
// are shared with it and stay valid after clear().

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codegen/compiled_fn.hpp"

namespace veltrane {

struct CompileCacheKey {
  std::uint64_t pool_serial;
  ExprId expr;
  std::vector<ExprId> inputs;
  CompileOptions options;

  bool operator==(const CompileCacheKey&) const = default;
};

struct CompileCacheKeyHash {
  HashKeys keys;
  CompileCacheKeyHash() : keys(next_thread_hash_keys()) {}
  std::size_t operator()(const CompileCacheKey& k) const;
};

struct CompileCacheStats {
  std::uint64_t len;
  std::uint64_t compiles;
  std::uint64_t hits;
  double hit_rate;  // hits / (hits + compiles); 0.0 before any lookup
};

class CompileCache {
 public:
  // A hit counts in hits and returns the stored function; a miss counts in
  // compiles, compiles and stores the function (nothing is stored on an
  // error).
  Result<CompiledFnRef, JitError> compile(ExprId expr, const std::vector<ExprId>& inputs, const ExprPool& pool,
                                          const CompileOptions& options = {});
  bool contains(ExprId expr, const std::vector<ExprId>& inputs, const ExprPool& pool,
                const CompileOptions& options = {}) const;
  // Drops every entry; the counters keep their values.
  void clear() { entries_.clear(); }
  std::size_t len() const { return entries_.size(); }
  bool is_empty() const { return entries_.empty(); }
  CompileCacheStats stats() const;

 private:
  absl::flat_hash_map<CompileCacheKey, CompiledFnRef, CompileCacheKeyHash> entries_;
  std::uint64_t compiles_ = 0;
  std::uint64_t hits_ = 0;
};

}  // namespace veltrane
