// libFuzzer target: the pool-file loader on arbitrary bytes.
//
// Whatever the bytes, loading must end in a pool or a PoolFileError, without
// a crash, undefined behaviour, a leak or an outsized allocation. A pool that
// loads must be well formed (every child id below its parent's), and the
// walkers that later meet such a pool (substitution, predicate folding, the
// occurrence test) must accept its raw, unnormalised nodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kernel/occurs.hpp"
#include "kernel/pool_file.hpp"
#include "kernel/subs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane;
  PoolReader reader(data, size);
  auto loaded = load_pool(reader);
  if (!loaded.ok()) {
    const PoolFileError& e = loaded.error();
    if (e.code().empty() || e.display().empty()) std::abort();
    return 0;
  }
  ExprPool& pool = *loaded.value();
  const auto n = static_cast<ExprId>(pool.len());
  if (n == 0) return 0;
  const ExprId last = n - 1;
  SubsMapping mapping;
  mapping[0] = last;
  mapping[last / 2] = 0;
  subs(last, mapping, pool);
  fold_constant_predicates(last, pool);
  occurs_in(pool, last, 0);
  eval_const_predicate_node(last, pool);
  return 0;
}
