// The expression pool: store, intern index and node constructors.
//
// intern(candidate): hash once; probe the shard's table without a lock (the
// common case: no allocation beyond the candidate, no write to shared
// memory). On a miss, take the shard's lock, probe again (another thread may
// have won, or grown the table), and otherwise move the candidate into a new
// store entry, publish it and store its id in the shard's table, still under
// the lock, so that two threads interning equal nodes always get one id. The
// node's metadata (from its direct children) is read before the lock; the
// work under it is one slot reservation and write, the payload's copy, one
// table slot, and now and then the table's growth. Until the pool holds
// kStarterLimit nodes, the one starter table and its lock stand in for the
// shards (Index::Starter).
//
// The store: slot c (the reservation counter's value, ids are c - 32) lives in
// bucket floor(log2 c) - 5 at position c - 2^floor(log2 c). Buckets are
// zero-filled on allocation (buckets 0 and 1, inside the pool, with the pool), so every published flag starts at 0; an
// entry is written, then its flag is released, and readers acquire the bucket pointer and then the flag. The next
// bucket is allocated when the current one is seven eighths full, off the path of the insert that would need it. Large
// buckets are mapped directly and advised to use huge pages: their first
// touches are spread over every inserting thread, and one fault per 2 MiB
// instead of per 4 KiB keeps those threads from queueing on the page tables.
//
// Small integers skip the index once their id is known (small_ints_). The
// only counters every inserting thread writes are the reservation counter
// and the count of published nodes beside it on the same cache line: an
// insertion writes both within its lock, so the line moves between threads
// once per insertion as it did for the reservation alone, and len() reads
// one counter instead of summing the shards.

#include "kernel/pool.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "base/mapped_memory.hpp"
#include "base/panic.hpp"
#include "base/rw_spin_lock.hpp"

namespace veltrane {

// Long argument lists and long names of stored nodes, bump-allocated in
// chunks that live as long as the pool. Chunks grow from 1 KiB to 1 MiB, so a
// small pool holds little; a block larger than a quarter of the next chunk
// gets a chunk of its own. Each index shard has its own arena, used under
// that shard's lock only, so the arena needs no lock of its own. An arena
// may start on a block its owner holds (the starter table's): a small pool
// then allocates no chunk for its few long lists.
class ExprPool::Arena {
 public:
  Arena() = default;
  Arena(void* first, std::size_t bytes) : cur_(static_cast<char*>(first)), left_(bytes) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (void* c : chunks_) std::free(c);
  }

  // `bytes` bytes aligned to 8, valid for the arena's lifetime.
  void* allocate(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t{7};
    if (bytes <= left_) return bump(bytes);
    chunks_.reserve(chunks_.size() + 1);
    if (bytes > next_size_ / 4) {
      void* own = std::malloc(bytes);
      if (own == nullptr) refuse_allocation(bytes, "a long argument list or name in the expression pool");
      chunks_.push_back(own);
      return own;
    }
    void* fresh = std::malloc(next_size_);
    if (fresh == nullptr) refuse_allocation(next_size_, "a chunk of the expression pool's arena");
    chunks_.push_back(fresh);
    cur_ = static_cast<char*>(fresh);
    left_ = next_size_;
    next_size_ = std::min<std::size_t>(2 * next_size_, std::size_t{1} << 20);
    return bump(bytes);
  }

 private:
  void* bump(std::size_t bytes) {
    void* p = cur_;
    cur_ += bytes;
    left_ -= bytes;
    return p;
  }

  std::vector<void*> chunks_;
  char* cur_ = nullptr;
  std::size_t left_ = 0;
  std::size_t next_size_ = 1024;
};

// One table of an index shard: open addressing with linear probing over
// 64-bit slots, each (tag << 32) | (id + 1), where the tag is the low 32 bits
// of the node's hash (the shard was chosen by its high bits) and also gives
// the slot's home position; 0 marks an empty slot. Every value a slot ever
// holds is 0 or an id whose entry was published before the value was stored,
// and no table is ever more than three quarters full, so a reader probing
// any table (even one being grown) ends its probe and never meets a wrong id:
// at worst it misses, and a miss always retries under the shard's lock in the
// current table.
//
// A shard and its first table (header and 16 slots) are made in place on
// the shard's first insertion, in storage the index reserves for every
// shard but does not touch before: a new pool's first nodes fall into as
// many shards, and an allocation for each would cost more than the nodes
// themselves, while writing every shard of a pool that comes to hold a few
// dozen nodes would cost more than the call that made them. Larger slot
// arrays come from calloc; a grown shard's old one stays with the shard until the pool goes.
// An array of 64 KiB or more lives on a mapping of its own that reserves
// address space for two doublings more (backed only where touched): such a
// table grows in place (its slots are cleared and put back at their new
// homes; the next part of the mapping is backed first), so most growths
// neither map nor unmap, and a reader still holding the old header probes
// the same memory with the old mask. A table outgrowing its
// mapping moves to a new one, again with room for two doublings, and the old
// memory's pages are given back (readers then read zeros); its address space
// is released with the pool. A shard's address space thus stays within a
// small multiple of its table's size, whatever the pool comes to hold; when
// the system refuses the room, the new mapping holds the table alone and the
// next growth moves again. Headers are small and stay until the pool goes.
struct PoolIndexTable {
  enum class Owns : std::uint8_t { kNothing, kCalloc, kMapping, kShard };
  std::uint64_t mask;  // capacity - 1, capacity a power of two
  std::atomic<std::uint64_t>* slots;
  std::uint64_t room;  // the slots the array can hold without moving
  Owns owns;           // what freeing this header releases
};

namespace {

constexpr std::size_t kPageBytes = 4096;
constexpr std::uint64_t kIndexFirstCapacity = 16;
// Slot arrays of this size and more are mapped (and backed in one call);
// smaller ones come from calloc.
constexpr std::size_t kIndexMapMinBytes = 16 * kPageBytes;
// A mapped slot array reserves this many times the capacity it is made for.
constexpr std::uint64_t kIndexRoomGrowth = 4;

// Backs `bytes` bytes of a slot mapping at `p` (page-aligned) with memory
// now, outside the shard's lock: one call costs less than a fault per page.
// Advice only.
void back_index_slots([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  madvise(p, bytes, MADV_POPULATE_WRITE);
#endif
}

PoolIndexTable* new_index_table(std::uint64_t capacity) {
  static_assert(sizeof(std::atomic<std::uint64_t>) == sizeof(std::uint64_t) &&
                std::atomic<std::uint64_t>::is_always_lock_free);
  const std::size_t bytes = capacity * sizeof(std::uint64_t);
  if (bytes < kIndexMapMinBytes) {
    void* p = std::calloc(bytes, 1);
    if (p == nullptr) refuse_allocation(bytes, "a table of the expression pool's intern index");
    return new PoolIndexTable{capacity - 1, static_cast<std::atomic<std::uint64_t>*>(p), capacity,
                              PoolIndexTable::Owns::kCalloc};
  }
  std::uint64_t room = kIndexRoomGrowth * capacity;
  void* p = map_memory(room * sizeof(std::uint64_t), MapAdvice::kReserveOnly);
  if (p == nullptr) {
    room = capacity;
    p = map_memory(bytes, MapAdvice::kReserveOnly);
    if (p == nullptr) refuse_allocation(bytes, "a table of the expression pool's intern index");
  }
  back_index_slots(p, bytes);
  return new PoolIndexTable{capacity - 1, static_cast<std::atomic<std::uint64_t>*>(p), room,
                            PoolIndexTable::Owns::kMapping};
}

void free_index_table(PoolIndexTable* t) {
  switch (t->owns) {
    case PoolIndexTable::Owns::kMapping: unmap_memory(t->slots, t->room * sizeof(std::uint64_t)); break;
    case PoolIndexTable::Owns::kCalloc: std::free(t->slots); break;
    case PoolIndexTable::Owns::kNothing: break;  // released with the header it grew into
    case PoolIndexTable::Owns::kShard: return;   // header and slots belong to their shard
  }
  delete t;
}

std::uint64_t index_slot_value(std::uint32_t tag, ExprId id) {
  return (std::uint64_t{tag} << 32) | (std::uint64_t{id} + 1);
}

// Stores a slot value at the first empty slot of its probe sequence and
// returns the slot's position; the caller holds the shard's lock (only it
// stores into the table).
std::uint64_t index_table_put(PoolIndexTable& t, std::uint64_t value) {
  for (std::uint64_t pos = (value >> 32) & t.mask;; pos = (pos + 1) & t.mask) {
    if (t.slots[pos].load(std::memory_order_relaxed) == 0) {
      t.slots[pos].store(value, std::memory_order_release);
      return pos;
    }
  }
}

// The index's shards: sixteen per hardware thread, at least 16, so that two
// threads inserting at once rarely meet on one shard's lock.
std::size_t index_shard_count() {
  static const std::size_t count = [] {
    std::size_t threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    return std::clamp<std::size_t>(std::bit_ceil(16 * threads), 16, 4096);
  }();
  return count;
}

}  // namespace

namespace {

// A cache of one block for objects of one size that are made and dropped in
// loops: a short-lived pool, its index and the index's shard storage would
// otherwise each take an aligned block from the allocator and give it back
// (an aligned allocation costs the C library about a thousand
// instructions, and the frees of the larger blocks make it merge its lists
// of small free chunks). A block given back waits in the slot for the next
// take, on any thread: a pool is often made on one thread (a signal-polling
// worker) and dropped on another. A block given back while the slot is
// full, or once the keeper has emptied the slot at exit, is freed at once.
// `Owner` tells the caches apart; each serves one size. Under the address
// sanitizer nothing is kept, so that a use of a dropped pool is reported.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepBlocks = false;
#else
constexpr bool kKeepBlocks = true;
#endif
template <class Owner, std::size_t kAlign>
class BlockCache {
 public:
  static void* take(std::size_t bytes) {
    void* p = slot_.exchange(nullptr, std::memory_order_acquire);
    return p != nullptr ? p : ::operator new (bytes, std::align_val_t{kAlign});
  }
  static void give(void* p) {
    static_cast<void>(&keeper_);  // the keeper frees the block left at exit
    void* empty = nullptr;
    if (!kKeepBlocks || closed_.load(std::memory_order_relaxed) ||
        !slot_.compare_exchange_strong(empty, p, std::memory_order_release, std::memory_order_relaxed)) {
      release(p);
    }
  }

 private:
  static void release(void* p) { ::operator delete (p, std::align_val_t{kAlign}); }
  struct Keeper {
    ~Keeper() {
      closed_.store(true, std::memory_order_relaxed);
      if (void* p = slot_.exchange(nullptr, std::memory_order_acquire)) release(p);
    }
  };
  static inline std::atomic<void*> slot_{nullptr};
  static inline std::atomic<bool> closed_{false};
  static inline Keeper keeper_;
};

// The alignment of an index shard: each on cache lines of its own.
constexpr std::size_t kShardAlignment = 64;

}  // namespace

struct ExprPool::Index {
  // Everything of a shard that insertions write, on cache lines of its own,
  // with the shard's first table.
  struct alignas(kShardAlignment) Shard {
    RwSpinLock mu;
    // Nodes in the shard's table; written under the lock.
    std::atomic<std::uint64_t> count{0};
    std::vector<PoolIndexTable*> retired;
    Arena arena;
    PoolIndexTable first{kIndexFirstCapacity - 1, first_slots, kIndexFirstCapacity, PoolIndexTable::Owns::kShard};
    std::atomic<std::uint64_t> first_slots[kIndexFirstCapacity] = {};

    ~Shard() {
      for (PoolIndexTable* t : retired) free_index_table(t);
    }
  };
  // Where a shard's storage stands: untouched, being made by the thread
  // that claimed it, or made.
  enum ShardState : std::uint8_t { kShardAbsent = 0, kShardMaking = 1, kShardMade = 2 };
  // Shard storage (all blocks have one size, tens of KiB) and the index
  // itself come from caches of one block.
  using StorageCache = BlockCache<Shard, kShardAlignment>;
  static Shard* take_storage(std::size_t count) {
    return static_cast<Shard*>(StorageCache::take(count * sizeof(Shard)));
  }
  struct FreeShardStorage {
    void operator()(Shard* p) const { StorageCache::give(p); }
  };
  static void* operator new(std::size_t bytes) {
    if (bytes != sizeof(Index)) return ::operator new (bytes, std::align_val_t{alignof(Index)});
    return BlockCache<Index, alignof(Index)>::take(bytes);
  }
  static void operator delete(void* p, std::size_t bytes) {
    if (bytes != sizeof(Index)) {
      ::operator delete (p, std::align_val_t{alignof(Index)});
      return;
    }
    BlockCache<Index, alignof(Index)>::give(p);
  }
  // The one table of a pool's first kStarterLimit nodes, with its lock and
  // arena. A pool of a few dozen nodes (most pools a short call makes) then
  // touches a kilobyte or two of index instead of a shard (four cache lines
  // made in place) and a line of the shard tables per node, and a pool made
  // on one thread and filled on another moves that much less between them.
  // The insertion that would pass the limit first moves every node of the
  // starter into the shards, then opens them (`sharded`); the starter table
  // is left as it is, so a reader still probing it finds only right ids,
  // and its miss retries under the starter's lock, which sends it on to the
  // shards.
  static constexpr std::uint64_t kStarterCapacity = 128;
  static constexpr std::uint64_t kStarterLimit = kStarterCapacity / 4 * 3;
  static constexpr std::size_t kStarterArenaBytes = 512;
  struct alignas(kShardAlignment) Starter {
    RwSpinLock mu;
    std::uint64_t count = 0;  // written under the lock
    alignas(8) unsigned char arena_block[kStarterArenaBytes];
    Arena arena{arena_block, kStarterArenaBytes};
    PoolIndexTable table{kStarterCapacity - 1, slots, kStarterCapacity, PoolIndexTable::Owns::kShard};
    std::atomic<std::uint64_t> slots[kStarterCapacity] = {};
    // The high half of the hash of the node in each filled slot (the low
    // half is the slot's tag): what the move to the shards sorts them by.
    std::uint32_t high[kStarterCapacity];
  };

  std::size_t count;
  unsigned shift;
  Starter starter;
  // Set (under the starter's lock) once the shards hold every node; the
  // shard arrays below exist from then on.
  std::atomic<bool> sharded{false};
  // The shards' current tables (null until a shard's first insertion), read
  // without the lock and replaced under it. They sit apart from the shards,
  // packed together: lookups read them, insertions (which write the shards'
  // lines) rarely replace them.
  // Both arrays start zeroed (a default-constructed std::atomic holds T()).
  std::unique_ptr<std::atomic<PoolIndexTable*>[]> tables;
  std::unique_ptr<std::atomic<std::uint8_t>[]> states;
  // Storage for `count` shards, each made in place on its first insertion.
  std::unique_ptr<Shard, FreeShardStorage> storage;
  // Bit i of word i / 64 set once shard i is made: the teardown of a pool
  // that filled a few shards visits those alone.
  std::unique_ptr<std::atomic<std::uint64_t>[]> made_shards;

  Index() : count(index_shard_count()), shift(64 - static_cast<unsigned>(std::countr_zero(count))) {}
  ~Index() {
    if (!sharded.load(std::memory_order_acquire)) return;
    std::atomic<PoolIndexTable*>* const t = tables.get();
    Shard* const s = storage.get();
    for (std::size_t w = 0; w < (count + 63) / 64; ++w) {
      for (std::uint64_t bits = made_shards[w].load(std::memory_order_acquire); bits != 0; bits &= bits - 1) {
        const std::size_t i = 64 * w + static_cast<std::size_t>(std::countr_zero(bits));
        // Only a made shard has a table: its first insertion installs one.
        if (PoolIndexTable* table = t[i].load(std::memory_order_relaxed)) free_index_table(table);
        std::destroy_at(s + i);
      }
    }
  }
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  std::size_t shard_of(std::uint64_t hash) const { return hash >> shift; }

  // Puts every node of the starter into the shards, under the starter's
  // lock, before `sharded` opens them: until then no other thread reads or
  // writes a shard, so they are filled without their locks.
  void move_to_shards() {
    tables = std::make_unique<std::atomic<PoolIndexTable*>[]>(count);
    states = std::make_unique<std::atomic<std::uint8_t>[]>(count);
    made_shards = std::make_unique<std::atomic<std::uint64_t>[]>((count + 63) / 64);
    storage.reset(take_storage(count));
    for (std::uint64_t k = 0; k < kStarterCapacity; ++k) {
      const std::uint64_t v = starter.slots[k].load(std::memory_order_relaxed);
      if (v == 0) continue;
      const std::size_t i = shard_of((std::uint64_t{starter.high[k]} << 32) | (v >> 32));
      Shard& s = shard(i);
      PoolIndexTable* retired = nullptr;  // only a mapped table is retired, and these are small
      index_table_put(room_for_one(i, retired), v);
      s.count.store(s.count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
  }

  // Shard i, made on the first call for it. Threads that meet on a shard
  // being made wait for its maker, which only constructs it.
  Shard& shard(std::size_t i) {
    Shard* s = storage.get() + i;
    std::uint8_t state = states[i].load(std::memory_order_acquire);
    if (state == kShardMade) [[likely]]
      return *s;
    if (state == kShardAbsent && states[i].compare_exchange_strong(state, kShardMaking, std::memory_order_acquire)) {
      new (static_cast<void*>(s)) Shard();
      states[i].store(kShardMade, std::memory_order_release);
      made_shards[i / 64].fetch_or(std::uint64_t{1} << (i % 64), std::memory_order_release);
      return *s;
    }
    while (states[i].load(std::memory_order_acquire) != kShardMade) std::this_thread::yield();
    return *s;
  }

  // The capacity shard i's table `t` must grow to before one more
  // insertion, or 0 when it has room: a table more than three quarters full
  // is replaced by one twice its size.
  std::uint64_t growth_due(std::size_t i, const PoolIndexTable* t) const {
    const std::uint64_t n = storage.get()[i].count.load(std::memory_order_relaxed);
    return 4 * (n + 1) <= 3 * (t->mask + 1) ? 0 : 2 * (t->mask + 1);
  }

  // Whether a growth of table `t` to `capacity` slots happens in place.
  static bool grows_in_place(const PoolIndexTable* t, std::uint64_t capacity) {
    return t != nullptr && capacity <= t->room;
  }

  // Shard i's table after making room for one more slot, under the shard's
  // lock. A growth that moves the table sets `retired` to the table it
  // replaces when that one held a mapping, whose pages the caller gives back
  // after the lock.
  PoolIndexTable& room_for_one(std::size_t i, PoolIndexTable*& retired) {
    Shard& shard = storage.get()[i];
    PoolIndexTable* t = tables[i].load(std::memory_order_relaxed);
    if (t == nullptr) {
      tables[i].store(&shard.first, std::memory_order_release);
      return shard.first;
    }
    const std::uint64_t capacity = growth_due(i, t);
    if (capacity == 0) return *t;
    shard.retired.reserve(shard.retired.size() + 1);
    PoolIndexTable* grown = nullptr;
    if (grows_in_place(t, capacity)) {
      // Readers may probe while the slots move: each sees 0 or a valid
      // value wherever it looks. Nothing below allocates once the first
      // slot is cleared.
      thread_local std::vector<std::uint64_t> values;
      values.clear();
      values.reserve(shard.count.load(std::memory_order_relaxed));
      grown = new PoolIndexTable{capacity - 1, t->slots, t->room, t->owns};
      for (std::uint64_t k = 0; k <= t->mask; ++k) {
        const std::uint64_t v = t->slots[k].load(std::memory_order_relaxed);
        if (v == 0) continue;
        values.push_back(v);
        t->slots[k].store(0, std::memory_order_relaxed);
      }
      t->owns = PoolIndexTable::Owns::kNothing;
      for (std::uint64_t v : values) index_table_put(*grown, v);
    } else {
      grown = new_index_table(capacity);
      for (std::uint64_t k = 0; k <= t->mask; ++k) {
        const std::uint64_t v = t->slots[k].load(std::memory_order_relaxed);
        if (v != 0) index_table_put(*grown, v);
      }
      if (t->owns == PoolIndexTable::Owns::kMapping) retired = t;
    }
    shard.retired.push_back(t);
    tables[i].store(grown, std::memory_order_release);
    return *grown;
  }
};

namespace {

constexpr std::uint64_t kFirstSlot = 32;
// How far ahead of the inserts the store's pages are backed, in slots.
constexpr std::uint64_t kPrefaultAhead = 8192;

// Lists longer than this keep the heap block they came with: copying them
// would save nothing.
constexpr std::size_t kArenaMaxIds = 1024;

struct SlotPos {
  unsigned bucket;
  std::uint64_t pos;
  std::uint64_t size;
};

SlotPos slot_pos(std::uint64_t c) {
  unsigned lg = 63u - static_cast<unsigned>(std::countl_zero(c));
  std::uint64_t size = std::uint64_t{1} << lg;
  return SlotPos{lg - 5, c - size, size};
}

#ifndef NDEBUG
// Debug builds check that every Rational entering the pool is reduced with a
// positive denominator (rules build them through intern directly).
void check_rational_form(const BigRat& q) {
  if (q.get_den() <= 0 || gcd(q.get_num(), q.get_den()) != 1) {
    panic("canonical form violated: rational " + fmt_rational(q) + " is not reduced");
  }
}
#endif

// Buckets of at least this many bytes are mapped with huge-page advice.
constexpr std::size_t kMappedBucketBytes = std::size_t{4} << 20;

// A zero-filled bucket of `bytes` bytes, or nullptr when memory is exhausted.
void* allocate_bucket(std::size_t bytes) {
  if (bytes < kMappedBucketBytes) return std::calloc(bytes, 1);
  return map_memory(bytes, MapAdvice::kHugePages);
}

void free_bucket(void* p, std::size_t bytes) {
  if (bytes < kMappedBucketBytes) {
    std::free(p);
  } else {
    unmap_memory(p, bytes);
  }
}

}  // namespace

namespace {
std::atomic<std::uint64_t> g_next_pool_serial{1};
}  // namespace

ExprPool::ExprPool()
    : keys_(next_thread_hash_keys()),
      serial_(g_next_pool_serial.fetch_add(1, std::memory_order_relaxed)),
      index_(new Index()) {
  std::memset(first_buckets_, 0, sizeof first_buckets_);
  auto* inline_slots = reinterpret_cast<Entry*>(first_buckets_);
  buckets_[0].store(inline_slots, std::memory_order_relaxed);
  buckets_[1].store(inline_slots + 32, std::memory_order_relaxed);
}

namespace {
using PoolStorageCache = BlockCache<ExprPool, alignof(ExprPool)>;
}  // namespace

void* ExprPool::operator new(std::size_t bytes) {
  if (bytes != sizeof(ExprPool)) return ::operator new (bytes, std::align_val_t{alignof(ExprPool)});
  return PoolStorageCache::take(bytes);
}

void ExprPool::operator delete(void* p, std::size_t bytes) {
  if (bytes != sizeof(ExprPool)) {
    ::operator delete (p, std::align_val_t{alignof(ExprPool)});
    return;
  }
  PoolStorageCache::give(p);
}

ExprPool::~ExprPool() {
  // No slot at or past the reservation counter was ever written.
  const std::uint64_t reserved = reserved_.load(std::memory_order_acquire);
  for (unsigned k = 0; k < kBuckets; ++k) {
    Entry* b = buckets_[k].load(std::memory_order_acquire);
    if (b == nullptr) continue;
    const std::uint64_t size = std::uint64_t{32} << k;
    const std::uint64_t first = size;  // the slot of b[0]
    const std::uint64_t used = reserved <= first ? 0 : std::min(size, reserved - first);
    for (std::uint64_t i = 0; i < used; ++i) {
      if (b[i].published != 0) std::destroy_at(&b[i]);
    }
    if (k >= kInlineBuckets) free_bucket(b, size * sizeof(Entry));
  }
  delete index_;
}

void ExprPool::out_of_range_panic() { panic("ExprPool: ExprId out of range"); }

ExprPool::Entry* ExprPool::ensure_bucket(unsigned k) {
  Entry* b = bucket(k);
  if (b != nullptr) return b;
  std::uint64_t size = std::uint64_t{32} << k;
  auto* fresh = static_cast<Entry*>(allocate_bucket(size * sizeof(Entry)));
  if (fresh == nullptr) refuse_allocation(size * sizeof(Entry), "a block of the expression pool's store");
  Entry* expected = nullptr;
  if (buckets_[k].compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
    return fresh;
  }
  free_bucket(fresh, size * sizeof(Entry));  // another thread installed the bucket first
  return expected;
}

const ExprPool::Entry& ExprPool::entry_unchecked(ExprId id) const {
  SlotPos sp = slot_pos(static_cast<std::uint64_t>(id) + kFirstSlot);
  return bucket(sp.bucket)[sp.pos];
}

std::uint64_t ExprPool::published_prefix() const {
  std::uint64_t limit = reserved_.load(std::memory_order_acquire) - kFirstSlot;
  std::uint64_t n = 0;
  while (n < limit) {
    SlotPos sp = slot_pos(n + kFirstSlot);
    const Entry* b = bucket(sp.bucket);
    if (b == nullptr || !b[sp.pos].is_published()) break;
    ++n;
  }
  return n;
}

std::uint64_t ExprPool::hash_of(const ExprNode& n) const { return hash_node(n, keys_); }

NodeMeta node_meta(const ExprPool& pool, const ExprNode& n) {
  // The children's flags: bits 0 (commutative) and 4 (exact number) hold
  // when they hold for every child, bits 1, 2 and 3 (a non-finite Float,
  // ∞, a domain fact below) when they hold for one. A node without children
  // starts commutative and exact; its own kind decides below.
  std::uint32_t max_child = 0;
  std::uint8_t every = 1u | 16u;
  std::uint8_t some = 0;
  auto child = [&](ExprId c) {
    const ExprPool::Entry& e = pool.entry(c);
    if (e.depth > max_child) max_child = e.depth;
    every &= e.flags;
    some |= e.flags;
  };
  auto children = [&](const IdList& ids) {
    const std::size_t k = ids.size();
    for (std::size_t i = 0; i < k; ++i) {
      if (i + ExprPool::kPrefetchAhead < k) pool.prefetch(ids[i + ExprPool::kPrefetchAhead]);
      child(ids[i]);
    }
  };
  bool comm_override = false;  // a Symbol's own flag stands for the children's
  bool comm = true;
  bool exact_number = false;
  switch (kind_of(n)) {
    case NodeKind::Symbol: {
      const auto& s = *std::get_if<node::Symbol>(&n);
      comm_override = true;
      comm = s.commutative;
      if (s.domain == Domain::Positive && s.name == "\u221E") some |= 4u;
      if (s.domain == Domain::Positive || s.domain == Domain::NonZero) some |= 8u;
      break;
    }
    case NodeKind::Integer:
    case NodeKind::Rational: exact_number = true; break;
    case NodeKind::Float: {
      const auto& x = *std::get_if<node::Float>(&n);
      if (x.value.is_nan() || x.value.is_inf()) some |= 2u;
      break;
    }
    case NodeKind::Add:
    case NodeKind::Mul: {
      const auto* sum = std::get_if<node::Add>(&n);
      const IdList& args = sum != nullptr ? sum->args : std::get_if<node::Mul>(&n)->args;
      children(args);
      exact_number = (every & 16u) != 0 && !args.empty();
      break;
    }
    case NodeKind::Pow: {
      const auto& x = *std::get_if<node::Pow>(&n);
      child(x.base);
      child(x.exp);
      exact_number = (every & 16u) != 0 && std::holds_alternative<node::Integer>(pool.get(x.exp));
      break;
    }
    case NodeKind::Func: children(std::get_if<node::Func>(&n)->args); break;
    case NodeKind::Piecewise: {
      const auto& x = *std::get_if<node::Piecewise>(&n);
      for (const auto& [c, v] : x.branches) {
        child(c);
        child(v);
      }
      child(x.otherwise);
      break;
    }
    case NodeKind::Predicate: children(std::get_if<node::Predicate>(&n)->args); break;
    case NodeKind::Forall:
    case NodeKind::Exists: {
      const auto* all = std::get_if<node::Forall>(&n);
      const auto* some_of = std::get_if<node::Exists>(&n);
      child(all != nullptr ? all->var : some_of->var);
      child(all != nullptr ? all->body : some_of->body);
      break;
    }
    case NodeKind::BigO: child(std::get_if<node::BigO>(&n)->arg); break;
    case NodeKind::RootSum: {
      // The bound variable decides none of the metadata but the domain
      // fact, which reads every child.
      const auto& x = *std::get_if<node::RootSum>(&n);
      child(x.poly);
      child(x.body);
      if (pool.holds_domain_fact(x.var)) some |= 8u;
      break;
    }
  }
  if (!comm_override) comm = (every & 1u) != 0;
  const std::uint32_t depth = max_child == std::numeric_limits<std::uint32_t>::max() ? max_child : max_child + 1;
  return {depth, comm, (some & 2u) != 0, (some & 4u) != 0, (some & 8u) != 0, exact_number};
}

namespace {

// A candidate's number may be a read-only GMP integer over limbs its maker
// owns (alloc 0, see number_view): the stored node takes a copy of its own.
// A value of size 0 reads no limb and stays as it is.
void own_limbs(mpz_ptr z) {
  if (z->_mp_alloc != 0 || z->_mp_size == 0) return;
  mpz_t copy;
  mpz_init_set(copy, z);
  *z = *copy;
}

// z made a read-only view of the `size` limbs at `limbs` (negative size: a
// negative value).
void number_view(mpz_ptr z, const mp_limb_t* limbs, mp_size_t size) {
  mpz_clear(z);
  mpz_roinit_n(z, limbs, size);
}

}  // namespace

// A stored number of a few limbs keeps them in the arena: a read-only GMP
// integer over them (alloc 0, which mpz_clear leaves alone) costs no
// allocation when it is stored and no release when the pool goes, where a
// block of its own would cost both. Longer values take a block of their own.
void ExprPool::place_limbs(mpz_ptr z, Arena& arena) {
  constexpr std::size_t kArenaMaxLimbs = 4;
  const std::size_t n = mpz_size(z);
  if (n == 0) return;
  if (n > kArenaMaxLimbs) {
    own_limbs(z);
    return;
  }
  auto* limbs = static_cast<mp_limb_t*>(arena.allocate(n * sizeof(mp_limb_t)));
  std::memcpy(limbs, z->_mp_d, n * sizeof(mp_limb_t));
  number_view(z, limbs, z->_mp_size);
}

// A one-limb Integer keeps its limb in its own slot instead of a heap block:
// the stored value becomes a read-only GMP integer over that limb (alloc 0,
// which mpz_clear leaves alone), also when the candidate was a read-only
// integer over a limb elsewhere (integer_i64 makes it so); longer Integers
// and the parts of a Rational go to place_limbs. Readers see an ordinary
// BigInt; copies of it allocate as usual. Lists of more than three
// ids and names of more than 15 bytes move to the arena (the slot borrows
// them).
void ExprPool::place_payload(Entry& e, Arena& arena) {
  ExprNode& n = e;
  auto borrow_list = [&](IdList& l) {
    const std::size_t k = l.size();
    if (l.is_inline() || l.is_borrowed() || k > kArenaMaxIds) return;
    auto* p = static_cast<ExprId*>(arena.allocate(k * sizeof(ExprId)));
    if (k != 0) std::memcpy(p, l.data(), k * sizeof(ExprId));
    l = IdList::borrowed(p, k);
  };
  auto borrow_name = [&](Name& name) {
    if (name.is_inline()) return;
    const std::size_t k = name.size();
    auto* p = static_cast<char*>(arena.allocate(k + 1));
    std::memcpy(p, name.data(), k);
    p[k] = '\0';
    name = Name::borrowed(p, k);
  };
  switch (kind_of(n)) {
    case NodeKind::Integer: {
      auto& integer = std::get<node::Integer>(n);
      mpz_ptr z = integer.value.get_mpz_t();
      const int size = z->_mp_size;
      if (size > 1 || size < -1) {
        place_limbs(z, arena);
        return;
      }
      integer.limb = size == 0 ? 0 : z->_mp_d[0];
      mpz_clear(z);
      mpz_roinit_n(z, &integer.limb, size);
      return;
    }
    case NodeKind::Rational: {
      mpq_ptr q = std::get<node::Rational>(n).value.get_mpq_t();
      place_limbs(mpq_numref(q), arena);
      place_limbs(mpq_denref(q), arena);
      return;
    }
    case NodeKind::Symbol: borrow_name(std::get<node::Symbol>(n).name); return;
    case NodeKind::Add: borrow_list(std::get<node::Add>(n).args); return;
    case NodeKind::Mul: borrow_list(std::get<node::Mul>(n).args); return;
    case NodeKind::Func: {
      auto& f = std::get<node::Func>(n);
      borrow_name(f.name);
      borrow_list(f.args);
      return;
    }
    case NodeKind::Predicate: borrow_list(std::get<node::Predicate>(n).args); return;
    default: return;
  }
}

ExprId ExprPool::insert_new(ExprNode&& node, NodeMeta meta, Arena& arena, bool only_inserter) {
  static_assert(sizeof(Entry) == sizeof(ExprNode), "the slot keeps its metadata in the node's tail padding");

  std::uint64_t c = 0;
  if (only_inserter) {
    // No other thread reserves meanwhile: a plain increment, without the
    // locked instruction of an atomic one.
    c = reserved_.load(std::memory_order_relaxed);
    reserved_.store(c + 1, std::memory_order_relaxed);
  } else {
    c = reserved_.fetch_add(1, std::memory_order_relaxed);
  }
  if (c - kFirstSlot >= std::numeric_limits<ExprId>::max() || (c >> 63) != 0) {
    reserved_.fetch_sub(1, std::memory_order_relaxed);
    panic("capacity overflow");
  }
  SlotPos sp = slot_pos(c);
  if (sp.pos == sp.size - sp.size / 8 && sp.bucket + 1 < kBuckets) ensure_bucket(sp.bucket + 1);
  Entry* b = bucket(sp.bucket);
  if (b == nullptr) [[unlikely]]
    b = ensure_bucket(sp.bucket);
  Entry& e = *new (static_cast<void*>(&b[sp.pos]))
                 Entry(std::move(node), meta.depth,
                       static_cast<std::uint8_t>((meta.commutative ? 1u : 0u) | (meta.non_finite_float ? 2u : 0u) |
                                                 (meta.infinity ? 4u : 0u) | (meta.domain_fact ? 8u : 0u) |
                                                 (meta.exact_number ? 16u : 0u)));
  place_payload(e, arena);
  std::atomic_ref<std::uint8_t>(e.published).store(1, std::memory_order_release);
  return static_cast<ExprId>(c - kFirstSlot);
}

std::uint64_t ExprPool::len() const { return published_.load(std::memory_order_acquire); }

ExprId ExprPool::intern(ExprNode candidate) {
#ifndef NDEBUG
  if (const auto* q = std::get_if<node::Rational>(&candidate)) check_rational_form(q->value);
#endif
  const auto* integer = std::get_if<node::Integer>(&candidate);
  if (integer == nullptr || integer->value < kSmallIntMin || integer->value > kSmallIntMax) {
    return intern_indexed(std::move(candidate));
  }
  std::atomic<std::uint64_t>& slot = small_ints_[integer->value.get_si() - kSmallIntMin];
  // The id's entry was published (release) before it was stored here, and
  // get() acquires the entry's flag, so a relaxed load suffices.
  std::uint64_t known = slot.load(std::memory_order_relaxed);
  if (known != 0) return static_cast<ExprId>(known - 1);
  ExprId id = intern_indexed(std::move(candidate));
  slot.store(std::uint64_t{id} + 1, std::memory_order_relaxed);
  return id;
}

namespace {

// The id of a node of tag `tag` (the low half of its hash) in `t` for which
// is_it(id) holds, if any. Inline at each use: the first is the path of
// every lookup that finds its node.
template <class IsIt>
[[gnu::always_inline]] inline std::optional<ExprId> find_in_table(const PoolIndexTable* t, std::uint32_t tag,
                                                                  const IsIt& is_it) {
  if (t == nullptr) return std::nullopt;
  const std::uint64_t mask = t->mask;
  for (std::uint64_t pos = tag & mask;; pos = (pos + 1) & mask) {
    const std::uint64_t v = t->slots[pos].load(std::memory_order_acquire);
    if (v == 0) return std::nullopt;
    if (static_cast<std::uint32_t>(v >> 32) != tag) continue;
    const auto id = static_cast<ExprId>((v & 0xFFFFFFFFu) - 1);
    if (is_it(id)) return id;
  }
}

}  // namespace

template <class IsIt>
std::optional<ExprId> ExprPool::find_hashed(std::uint64_t h, const IsIt& is_it) const {
  const auto tag = static_cast<std::uint32_t>(h);
  auto matches = [&](ExprId id) __attribute__((always_inline)) { return is_it(entry_unchecked(id).node()); };
  if (!index_->sharded.load(std::memory_order_acquire)) return find_in_table(&index_->starter.table, tag, matches);
  return find_in_table(index_->tables[index_->shard_of(h)].load(std::memory_order_acquire), tag, matches);
}

ExprId ExprPool::intern_indexed(ExprNode&& candidate) {
  return intern_hashed(std::move(candidate), hash_of(candidate));
}

ExprId ExprPool::intern_hashed(ExprNode&& candidate, std::uint64_t h) {
  const auto tag = static_cast<std::uint32_t>(h);
  // The id of a node equal to the candidate in `t`, if any.
  auto find_in = [&](const PoolIndexTable* t) __attribute__((always_inline))->std::optional<ExprId> {
    return find_in_table(
        t,
        tag, [&](ExprId id) __attribute__((always_inline)) { return node_eq(entry_unchecked(id).node(), candidate); });
  };
  std::optional<NodeMeta> starter_meta;
  if (!index_->sharded.load(std::memory_order_acquire)) {
    Index::Starter& starter = index_->starter;
    if (std::optional<ExprId> hit = find_in(&starter.table)) return *hit;
    starter_meta = node_meta(*this, candidate);
    std::unique_lock lock(starter.mu);
    if (!index_->sharded.load(std::memory_order_relaxed)) {
      if (std::optional<ExprId> hit = find_in(&starter.table)) return *hit;
      if (starter.count < Index::kStarterLimit) {
        // Until the shards open, every insertion holds the starter's lock:
        // the counters have no other writer.
        const ExprId id = insert_new(std::move(candidate), *starter_meta, starter.arena, true);
        starter.high[index_table_put(starter.table, index_slot_value(tag, id))] = static_cast<std::uint32_t>(h >> 32);
        ++starter.count;
        published_.store(published_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        return id;  // far below the store's backed end: nothing to prefault
      }
      index_->move_to_shards();
      index_->sharded.store(true, std::memory_order_release);
    }
  }
  const std::size_t shard_index = index_->shard_of(h);
  std::atomic<PoolIndexTable*>& table = index_->tables[shard_index];
  if (std::optional<ExprId> hit = find_in(table.load(std::memory_order_acquire))) return *hit;
  // The metadata reads the children's entries: done before the lock, which
  // is then held for the insertion itself only.
  const NodeMeta meta = starter_meta ? *starter_meta : node_meta(*this, candidate);
  PoolIndexTable* retired = nullptr;
  std::atomic<std::uint64_t>* back_from = nullptr;
  std::size_t back_bytes = 0;
  ExprId id = 0;
  bool inserted = false;
  Index::Shard& shard = index_->shard(shard_index);
  {
    std::unique_lock lock(shard.mu);
    // Another thread may have inserted an equal node, or grown the table,
    // since the lookup.
    if (std::optional<ExprId> hit = find_in(table.load(std::memory_order_relaxed))) {
      id = *hit;
    } else {
      PoolIndexTable& t = index_->room_for_one(shard_index, retired);
      id = insert_new(std::move(candidate), meta, shard.arena, false);
      index_table_put(t, index_slot_value(tag, id));
      const std::uint64_t n = shard.count.load(std::memory_order_relaxed) + 1;
      shard.count.store(n, std::memory_order_relaxed);
      published_.fetch_add(1, std::memory_order_release);
      inserted = true;
      // The insertion that fills five eighths of a table that will grow in
      // place backs the part of the mapping the growth will use, after the
      // lock: backing it is the slow part of a growth.
      const std::uint64_t capacity = t.mask + 1;
      if (8 * n == 5 * capacity && Index::grows_in_place(&t, 2 * capacity) &&
          capacity * sizeof(std::uint64_t) >= kIndexMapMinBytes) {
        back_from = t.slots + capacity;
        back_bytes = capacity * sizeof(std::uint64_t);
      }
    }
  }
  // Backing memory that is in use by then changes nothing.
  if (back_from != nullptr) back_index_slots(back_from, back_bytes);
  // Readers may still probe the replaced table; they read zeros from now on.
  if (retired != nullptr) madvise(retired->slots, retired->room * sizeof(std::uint64_t), MADV_DONTNEED);
  if (!inserted) return id;
  const std::uint64_t slot = std::uint64_t{id} + kFirstSlot;
  if (slot + kPrefaultAhead > prefaulted_.load(std::memory_order_relaxed)) [[unlikely]]
    prefault_store(slot);
  return id;
}

// The store's pages are backed ahead of the inserts, outside every lock: a
// first touch of a page costs a fault (of a huge page, in the mapped
// buckets), and an insert that took it would hold its shard's lock through
// it while every other thread touching the same page waits on it too. The
// thread whose insert comes within kPrefaultAhead slots of the backed end
// claims the next stretch and backs it (advice only: a kernel without it
// leaves the faults where they were).
void ExprPool::prefault_store(std::uint64_t slot) {
  std::uint64_t have = prefaulted_.load(std::memory_order_relaxed);
  if (slot + kPrefaultAhead <= have) return;
  const std::uint64_t want = slot + 2 * kPrefaultAhead;
  if (!prefaulted_.compare_exchange_strong(have, want, std::memory_order_relaxed)) return;
  for (std::uint64_t from = std::max(have, slot); from < want;) {
    const SlotPos sp = slot_pos(from);
    if (sp.bucket >= kBuckets) return;
    Entry* b = ensure_bucket(sp.bucket);
    const std::uint64_t end = std::min(want, 2 * sp.size);
    const auto page = static_cast<std::uintptr_t>(kPageBytes);
    const auto lo = reinterpret_cast<std::uintptr_t>(b + sp.pos) & ~(page - 1);
    const auto hi = reinterpret_cast<std::uintptr_t>(b + (end - sp.size));
#ifdef MADV_POPULATE_WRITE
    if (sp.size * sizeof(Entry) >= kMappedBucketBytes)
      madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE);
#else
    (void)lo;
    (void)hi;
#endif
    from = end;
  }
}

// --- constructors --------------------------------------------------------------

namespace {

// Depth-first, left-to-right flattening of nested nodes of one kind. Returns
// false (leaving `out` unspecified) when the work lists would exceed
// MAX_FLATTEN entries; the caller then keeps its own list.
template <class Kind>
bool flatten_into(const ExprPool& pool, const std::vector<ExprId>& args, std::vector<ExprId>& out) {
  std::vector<ExprId> stack(args.rbegin(), args.rend());
  out.clear();
  while (!stack.empty()) {
    ExprId id = stack.back();
    stack.pop_back();
    const auto* nested = std::get_if<Kind>(&pool.get(id));
    if (nested == nullptr) {
      out.push_back(id);
      continue;
    }
    if (stack.size() + out.size() + nested->args.size() > MAX_FLATTEN) return false;
    stack.insert(stack.end(), nested->args.rbegin(), nested->args.rend());
  }
  return true;
}

// Whether `pred` holds for some id of `ids`, reading their entries with
// prefetching.
template <class Pred>
bool any_entry(const ExprPool& pool, const std::vector<ExprId>& ids, Pred pred) {
  const std::size_t n = ids.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + ExprPool::kPrefetchAhead < n) pool.prefetch(ids[i + ExprPool::kPrefetchAhead]);
    if (pred(ids[i])) return true;
  }
  return false;
}

template <class Kind>
std::vector<ExprId> flatten_assoc_args(const ExprPool& pool, std::vector<ExprId> args) {
  bool any_nested = any_entry(pool, args, [&](ExprId id) { return std::holds_alternative<Kind>(pool.get(id)); });
  if (!any_nested) return args;
  std::vector<ExprId> out;
  if (!flatten_into<Kind>(pool, args, out)) return args;
  return out;
}

#ifndef NDEBUG
// Debug builds check the canonical forms the constructors promise on every
// node they build: argument lists sorted by ascending id (sums always,
// products when every factor commutes), no argument of the node's own kind
// unless flattening had to be abandoned at MAX_FLATTEN, rationals reduced
// with a positive denominator. A violation is a kernel fault (panic).
template <class Kind>
void check_assoc_form(const ExprPool& pool, const std::vector<ExprId>& given, const std::vector<ExprId>& args,
                      bool sorted, const char* what) {
  if (sorted && !std::is_sorted(args.begin(), args.end())) {
    panic(std::string("canonical form violated: ") + what + " arguments are not sorted by id");
  }
  bool nested =
      std::any_of(args.begin(), args.end(), [&](ExprId id) { return std::holds_alternative<Kind>(pool.get(id)); });
  std::vector<ExprId> flat;
  if (nested && flatten_into<Kind>(pool, given, flat)) {
    panic(std::string("canonical form violated: ") + what + " holds an unflattened argument");
  }
}

#endif

BigRat canonical_rational(BigInt num, BigInt den) {
  if (den == 0) panic("division by zero");
  BigRat q;
  q.get_num() = std::move(num);
  q.get_den() = std::move(den);
  q.canonicalize();
  return q;
}

}  // namespace

void sort_ids_ascending(std::vector<ExprId>& ids) {
  if (ids.size() <= 20) {
    for (std::size_t i = 1; i < ids.size(); ++i) {
      ExprId v = ids[i];
      std::size_t j = i;
      while (j > 0 && ids[j - 1] > v) {
        ids[j] = ids[j - 1];
        --j;
      }
      ids[j] = v;
    }
  } else if (ids.size() < 4096 || std::is_sorted(ids.begin(), ids.end())) {
    std::sort(ids.begin(), ids.end());
  } else {
    // Long lists (a wide sum rebuilt from results made by several threads,
    // whose ids interleave) take three stable counting passes over 11-bit
    // digits, several times faster than comparison sorting.
    constexpr unsigned kDigitBits = 11;
    constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
    std::vector<ExprId> tmp(ids.size());
    for (unsigned shift = 0; shift < 32; shift += kDigitBits) {
      std::size_t start[kDigits + 1] = {};
      for (ExprId v : ids) ++start[((v >> shift) & (kDigits - 1)) + 1];
      for (std::size_t d = 1; d <= kDigits; ++d) start[d] += start[d - 1];
      for (ExprId v : ids) tmp[start[(v >> shift) & (kDigits - 1)]++] = v;
      ids.swap(tmp);
    }
  }
}

ExprId ExprPool::symbol(std::string_view name, Domain domain, bool commutative) {
  if (name == kPiName) return pi_symbol();
  return intern(node::Symbol{std::string(name), domain, commutative});
}

ExprId ExprPool::integer(std::int32_t value) { return integer_i64(value); }

ExprId ExprPool::integer_i64(std::int64_t value) {
  static_assert(sizeof(long) == 8, "LP64 platform expected");
  // A small integer whose id is known needs no candidate value at all.
  if (value >= kSmallIntMin && value <= kSmallIntMax) {
    const std::uint64_t known = small_ints_[value - kSmallIntMin].load(std::memory_order_relaxed);
    if (known != 0) return static_cast<ExprId>(known - 1);
  }
  // The candidate is a read-only GMP integer over a limb of this frame (a
  // machine integer is one limb), so making it allocates nothing; the stored
  // node copies the limb into its slot.
  const auto bits = static_cast<mp_limb_t>(value);
  mp_limb_t limb = value < 0 ? 0 - bits : bits;
  node::Integer candidate;
  mpz_ptr z = candidate.value.get_mpz_t();
  mpz_clear(z);
  mpz_roinit_n(z, &limb, value < 0 ? -1 : 1);
  return intern(std::move(candidate));
}

ExprId ExprPool::rational(BigInt num, BigInt den) {
  return intern(node::Rational{canonical_rational(std::move(num), std::move(den))});
}

ExprId ExprPool::rational_i32(std::int32_t num, std::int32_t den) {
  return rational(BigInt(static_cast<long>(num)), BigInt(static_cast<long>(den)));
}

ExprId ExprPool::rational_i64(std::int64_t num, std::int64_t den) {
  return rational(BigInt(static_cast<long>(num)), BigInt(static_cast<long>(den)));
}

ExprId ExprPool::rational_neg(const BigInt& num, BigInt den) { return rational(BigInt(-num), std::move(den)); }

ExprId ExprPool::from_number(const ExactNumber& n) {
  if (const auto* i = std::get_if<BigInt>(&n)) return intern(node::Integer{*i});
  const auto& q = std::get<BigRat>(n);
  if (q.get_den() == 1) return intern(node::Integer{q.get_num()});
  return intern(node::Rational{q});
}

ExprId ExprPool::float_(std::uint32_t prec, double value) {
  if (prec == 0) panic("precision out of range");
  return intern(node::Float{BigFloat::from_f64(prec, value)});
}

// The sum or product of the two ids as they stand, looked up before a
// candidate is made.
template <class Kind>
ExprId ExprPool::two_term_node(ExprPool& pool, ExprId a, ExprId b) {
  const std::uint64_t h =
      hash_two_term_node(std::is_same_v<Kind, node::Add> ? NodeKind::Add : NodeKind::Mul, a, b, pool.keys_);
  const std::optional<ExprId> known = pool.find_hashed(h, [&](const ExprNode& n) {
    const auto* k = std::get_if<Kind>(&n);
    return k != nullptr && k->args.size() == 2 && k->args[0] == a && k->args[1] == b;
  });
  if (known) return *known;
  return pool.intern_hashed(Kind{IdList{a, b}}, h);
}

// Two terms of which neither is a sum (the form of a + b): nothing to
// flatten, and one comparison orders them.
std::optional<ExprId> ExprPool::add_of_two(ExprId a, ExprId b) {
  if (std::holds_alternative<node::Add>(get(a)) || std::holds_alternative<node::Add>(get(b))) return std::nullopt;
  if (a > b) std::swap(a, b);
#ifndef NDEBUG
  check_assoc_form<node::Add>(*this, {a, b}, {a, b}, true, "sum");
#endif
  return two_term_node<node::Add>(*this, a, b);
}

// Two factors of which neither is a product (the form of a * b): nothing to
// flatten, and one comparison orders them.
std::optional<ExprId> ExprPool::mul_of_two(ExprId a, ExprId b) {
  if (std::holds_alternative<node::Mul>(get(a)) || std::holds_alternative<node::Mul>(get(b))) return std::nullopt;
  const bool both_commute = is_commutative(a) && is_commutative(b);
  if (a > b && both_commute) std::swap(a, b);
#ifndef NDEBUG
  check_assoc_form<node::Mul>(*this, {a, b}, {a, b}, both_commute, "product");
#endif
  return two_term_node<node::Mul>(*this, a, b);
}

ExprId ExprPool::add(std::initializer_list<ExprId> args) {
  if (args.size() == 2) {
    if (std::optional<ExprId> sum = add_of_two(args.begin()[0], args.begin()[1])) return *sum;
  }
  return add(std::vector<ExprId>(args));
}

ExprId ExprPool::mul(std::initializer_list<ExprId> args) {
  if (args.size() == 2) {
    if (std::optional<ExprId> product = mul_of_two(args.begin()[0], args.begin()[1])) return *product;
  }
  return mul(std::vector<ExprId>(args));
}

ExprId ExprPool::add(std::vector<ExprId> args) {
  if (args.size() == 2) {
    if (std::optional<ExprId> sum = add_of_two(args[0], args[1])) return *sum;
  }
#ifndef NDEBUG
  const std::vector<ExprId> given = args;
#endif
  args = flatten_assoc_args<node::Add>(*this, std::move(args));
  if (args.size() > 1) sort_ids_ascending(args);
#ifndef NDEBUG
  check_assoc_form<node::Add>(*this, given, args, true, "sum");
#endif
  return intern(node::Add{std::move(args)});
}

ExprId ExprPool::mul(std::vector<ExprId> args) {
  if (args.size() == 2) {
    if (std::optional<ExprId> product = mul_of_two(args[0], args[1])) return *product;
  }
#ifndef NDEBUG
  const std::vector<ExprId> given = args;
#endif
  args = flatten_assoc_args<node::Mul>(*this, std::move(args));
  bool all_comm = true;
  if (args.size() > 1) {
    all_comm = !any_entry(*this, args, [&](ExprId id) { return !is_commutative(id); });
    if (all_comm) sort_ids_ascending(args);
  }
#ifndef NDEBUG
  check_assoc_form<node::Mul>(*this, given, args, all_comm, "product");
#endif
  return intern(node::Mul{std::move(args)});
}

ExprId ExprPool::pow(ExprId base, ExprId exp) {
  const std::uint64_t h = hash_pow_node(base, exp, keys_);
  const std::optional<ExprId> known = find_hashed(h, [&](const ExprNode& n) {
    const auto* p = std::get_if<node::Pow>(&n);
    return p != nullptr && p->base == base && p->exp == exp;
  });
  if (known) return *known;
  return intern_hashed(node::Pow{base, exp}, h);
}

ExprId ExprPool::func(std::string_view name, std::vector<ExprId> args) {
  const std::uint64_t h = hash_func_node(name, args, keys_);
  const std::optional<ExprId> known = find_hashed(h, [&](const ExprNode& n) {
    const auto* f = std::get_if<node::Func>(&n);
    return f != nullptr && f->args.size() == args.size() && std::equal(args.begin(), args.end(), f->args.begin()) &&
           std::string_view(f->name.data(), f->name.size()) == name;
  });
  if (known) return *known;
  return intern_hashed(node::Func{Name(name), std::move(args)}, h);
}

ExprId ExprPool::piecewise(std::vector<std::pair<ExprId, ExprId>> branches, ExprId otherwise) {
  return intern(node::Piecewise{std::move(branches), otherwise});
}

ExprId ExprPool::predicate(PredicateKind kind, std::vector<ExprId> args) {
  return intern(node::Predicate{kind, std::move(args)});
}

ExprId ExprPool::forall(ExprId var, ExprId body) { return intern(node::Forall{var, body}); }
ExprId ExprPool::exists(ExprId var, ExprId body) { return intern(node::Exists{var, body}); }
ExprId ExprPool::big_o(ExprId arg) { return intern(node::BigO{arg}); }

ExprId ExprPool::sqrt_minus_one() { return func("sqrt", {integer(-1)}); }

namespace {

// A Rational node viewing the limbs of its numerator and denominator (sizes
// signed as in number_view), made as a node from the start and returned by
// name, so that it becomes intern's argument without a move: each move of a
// rational sets up a fresh value behind it, which allocates.
ExprNode rational_view_node(const mp_limb_t* num, mp_size_t num_size, const mp_limb_t* den, mp_size_t den_size) {
  ExprNode candidate(std::in_place_type<node::Rational>);
  mpq_ptr view = std::get_if<node::Rational>(&candidate)->value.get_mpq_t();
  number_view(mpq_numref(view), num, num_size);
  number_view(mpq_denref(view), den, den_size);
  return candidate;
}

}  // namespace

// The candidate views q's limbs: a node that exists already is found
// without copying q, and a new one copies it once, when it is stored.
ExprId rational_to_expr(ExprPool& pool, const BigRat& q) {
  mpz_srcptr num = q.get_num_mpz_t();
  mpz_srcptr den = q.get_den_mpz_t();
  if (mpz_cmp_ui(den, 1) == 0) {
    node::Integer candidate;
    number_view(candidate.value.get_mpz_t(), mpz_limbs_read(num), num->_mp_size);
    return pool.intern(std::move(candidate));
  }
  return pool.intern(rational_view_node(mpz_limbs_read(num), num->_mp_size, mpz_limbs_read(den), den->_mp_size));
}

ExprId reduced_rational_of_words(ExprPool& pool, std::int64_t num, std::uint64_t den) {
  const auto bits = static_cast<mp_limb_t>(num);
  const mp_limb_t num_limb = num < 0 ? 0 - bits : bits;
  const mp_limb_t den_limb = den;
  const std::uint64_t h = hash_word_rational_node(num < 0, num_limb, den_limb, pool.keys_);
  const std::optional<ExprId> known = pool.find_hashed(h, [&](const ExprNode& n) {
    const auto* r = std::get_if<node::Rational>(&n);
    if (r == nullptr) return false;
    const mpq_srcptr q = r->value.get_mpq_t();
    return mpq_numref(q)->_mp_size == (num < 0 ? -1 : 1) && mpq_denref(q)->_mp_size == 1 &&
           mpq_numref(q)->_mp_d[0] == num_limb && mpq_denref(q)->_mp_d[0] == den_limb;
  });
  if (known) return *known;
  return pool.intern_hashed(rational_view_node(&num_limb, num < 0 ? -1 : 1, &den_limb, 1), h);
}

ExprId mul_by_coefficient(ExprPool& pool, ExprId c, ExprId e) {
  if (const auto* i = std::get_if<node::Integer>(&pool.get(c)); i != nullptr && i->value == 1) return e;
  return pool.mul({c, e});
}

ExprId pow_rational_exp(ExprPool& pool, ExprId x, const BigRat& r) {
  if (r == 1) return x;
  return pool.pow(x, rational_to_expr(pool, r));
}

ExprId pow_rational_exp_simplified(ExprPool& pool, ExprId x, const BigRat& r) {
  if (r == 0) return pool.one();
  return pow_rational_exp(pool, x, r);
}

bool is_pi_symbol(const ExprPool& pool, ExprId id) {
  const auto* s = std::get_if<node::Symbol>(&pool.get(id));
  return s != nullptr && is_pi_symbol(*s);
}

bool is_imaginary_unit(const ExprPool& pool, ExprId id) {
  const auto* s = std::get_if<node::Symbol>(&pool.get(id));
  return s != nullptr && s->name == "I" && s->domain == Domain::Complex;
}

}  // namespace veltrane
