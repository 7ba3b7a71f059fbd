// The Taylor-model support probe and its process-wide cache.
//
// taylor_probe_cache holds, for each arity 1, 2 and 3, a map from a function
// name to a one-byte probe result, each behind its own reader/writer lock and
// with its own keyed hasher. A miss builds the Func node of that name over
// fresh probe symbols in a scratch pool and asks the Taylor-model walker
// (installed by the validated-numerics module) whether it meets a construct
// without a rigorous rule; the answer is stored, so each (name, arity) is
// probed once per process.
#include "primitive/taylor_probe.hpp"

#include <absl/container/flat_hash_map.h>

#include <array>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "kernel/pool.hpp"
#include "primitive/registry.hpp"

namespace veltrane {
namespace {

struct ArityMap {
  mutable std::shared_mutex mu;
  absl::flat_hash_map<std::string, std::uint8_t, KeyedTextHash, std::equal_to<>> map;
};

struct TaylorProbeCache {
  std::array<ArityMap, 3> by_arity;  // arity 1, 2, 3
};

TaylorProbeCache& taylor_probe_cache() {
  static TaylorProbeCache* cache = new TaylorProbeCache();  // lives until the process ends
  return *cache;
}

std::atomic<TaylorBlockerProbe> g_taylor_blocker_probe{nullptr};

// The Taylor-model walker's verdict on one expression; unsupported while no
// walker is installed.
bool taylor_model_has_rule(const ExprPool& pool, ExprId f) {
  TaylorBlockerProbe probe = g_taylor_blocker_probe.load(std::memory_order_acquire);
  return probe != nullptr && probe(pool, f);
}

bool probe(std::string_view name, unsigned arity) {
  static constexpr std::array<std::string_view, 3> kProbeNames{"__taylor_probe_0", "__taylor_probe_1",
                                                               "__taylor_probe_2"};
  ExprPool scratch;
  std::vector<ExprId> args;
  for (unsigned i = 0; i < arity; ++i) args.push_back(scratch.symbol(kProbeNames[i], Domain::Real));
  const ExprId f = scratch.func(name, std::move(args));
  return taylor_model_has_rule(scratch, f);
}

}  // namespace

void set_taylor_blocker_probe(TaylorBlockerProbe probe) {
  g_taylor_blocker_probe.store(probe, std::memory_order_release);
}

std::optional<std::uint8_t> taylor_probe_cache_lookup(std::string_view name, unsigned arity) {
  if (arity < 1 || arity > 3) return std::nullopt;
  const ArityMap& m = taylor_probe_cache().by_arity[arity - 1];
  std::shared_lock lock(m.mu);
  auto it = m.map.find(name);
  if (it == m.map.end()) return std::nullopt;
  return it->second;
}

bool taylor_probe_memo(std::string_view name, unsigned arity) {
  if (arity < 1 || arity > 3) return false;
  if (auto hit = taylor_probe_cache_lookup(name, arity)) return *hit != 0;
  const bool supported = probe(name, arity);
  ArityMap& m = taylor_probe_cache().by_arity[arity - 1];
  std::unique_lock lock(m.mu);
  m.map.insert_or_assign(std::string(name), static_cast<std::uint8_t>(supported ? 1 : 0));
  return supported;
}

}  // namespace veltrane
