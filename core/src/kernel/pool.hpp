#pragma once
// ExprPool: the single owner of every expression node.
//
// Nodes are hash-consed: equal node values always get the same ExprId, so
// structural equality of two expressions of one pool is equality of ids.
// The store is append-only and lock-free: 58 buckets, bucket k holding 32*2^k
// slots of 40 bytes, the first two inside the pool object and the others
// allocated on demand, never moved, so a reference to a
// node stays valid for the pool's lifetime. Argument lists of more than three
// ids and names of more than 15 bytes live in the pool's arena, a one-limb
// Integer keeps its limb in its own slot. The intern index maps node values to ids; it
// is sharded, lookups take no lock, and an insertion takes its shard's lock
// only: there is no pool-wide lock (a pool's first few dozen nodes share one
// starter table and its lock, and move into the shards when it fills). The index stores ids (with their hashes)
// and compares against the store's entries, so each node is held once. A node's children are always published before
// the node, so every child id is smaller than its parent's id.
//
// Constructors (symbol, integer, add, mul, ...) build the few canonical forms
// the kernel guarantees: flattened sums sorted by ascending id, flattened
// products sorted the same way when every factor commutes, canonical
// rationals. Everything else is left to the simplifier.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/sharded_map.hpp"  // default_shard_count
#include "base/siphash.hpp"
#include "kernel/node.hpp"

namespace veltrane {

struct PoolFileError;  // kernel/pool_file.hpp

// The largest number of argument entries flattening may hold at once.
inline constexpr std::size_t MAX_FLATTEN = 131072;

// What a pool keeps beside each node, worked out from its children when it
// is interned.
struct NodeMeta {
  std::uint32_t depth;
  bool commutative;
  bool non_finite_float;  // a NaN or infinite Float at the node or below it
  bool infinity;          // the infinity symbol at the node or below it
  // A Symbol of domain Positive or NonZero at the node or below it, through
  // every child (children.hpp), bound variables included.
  bool domain_fact;
  // An exact number: an Integer or a Rational, or a sum, product or power
  // with an Integer exponent of exact numbers.
  bool exact_number;
};

class ExprPool {
 public:
  ExprPool();
  ~ExprPool();
  ExprPool(const ExprPool&) = delete;
  ExprPool& operator=(const ExprPool&) = delete;
  // A pool made with new takes its storage from a cache of one block, where
  // the storage of a pool deleted earlier may wait.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* p, std::size_t bytes);

  // --- store and index -------------------------------------------------------

  // Returns the id of the node equal to `candidate`, creating it when absent.
  // The candidate is interned exactly as given (no flattening or sorting);
  // its child ids must already be published in this pool.
  ExprId intern(ExprNode candidate);

  // The node of a published id; panics "ExprPool: ExprId out of range".
  const ExprNode& get(ExprId id) const { return entry(id).node(); }
  NodeKind kind(ExprId id) const { return kind_of(get(id)); }
  // The number of published nodes (a lower bound while inserts run).
  std::uint64_t len() const;
  std::uint32_t depth(ExprId id) const { return entry(id).depth; }
  bool is_commutative(ExprId id) const { return (entry(id).flags & 1u) != 0; }
  // True when the node is, or has below it, a Float that is NaN or infinite:
  // cancellations such as x - x = 0 or 0·x = 0 do not hold for it.
  bool holds_non_finite_float(ExprId id) const { return (entry(id).flags & 2u) != 0; }
  // True when the node is, or has below it, the infinity symbol of
  // pos_infinity(): x - x = 0, 0·x = 0 and x/x = 1 do not hold for such an x
  // either (it may be ∞ + y).
  bool holds_infinity(ExprId id) const { return (entry(id).flags & 4u) != 0; }
  // True when the node is, or has below it through any child, bound
  // variables included, a Symbol of domain Positive or NonZero: a node
  // without one states no domain fact (append_domain_facts).
  bool holds_domain_fact(ExprId id) const { return (entry(id).flags & 8u) != 0; }
  // True when the node is an Integer or a Rational, or a sum, product or
  // power with an Integer exponent of such nodes: its value is an exact
  // rational (the numeric evaluators fold it before rounding it).
  bool is_exact_number(ExprId id) const { return (entry(id).flags & 16u) != 0; }
  // A byte of marks the simplifier keeps on each node (simplify/engine.cpp
  // says what they mean). Marks are only ever added, by any thread; a node
  // starts with none.
  std::uint8_t simplifier_marks(ExprId id) const {
    return std::atomic_ref<const std::uint8_t>(entry(id).simplifier_marks).load(std::memory_order_relaxed);
  }
  void add_simplifier_marks(ExprId id, std::uint8_t marks) {
    std::atomic_ref<std::uint8_t>(const_cast<Entry&>(entry(id)).simplifier_marks)
        .fetch_or(marks, std::memory_order_relaxed);
  }
  // Asks the processor to bring the entry of `id` into cache; an id out of
  // range is ignored. Scans over long argument lists prefetch a few ids
  // ahead: the entries of nodes built by several threads at once lie
  // scattered through the store, and each read would otherwise wait on
  // memory in turn.
  void prefetch(ExprId id) const {
    const std::uint64_t c = static_cast<std::uint64_t>(id) + 32;
    const unsigned lg = 63u - static_cast<unsigned>(std::countl_zero(c));
    if (const Entry* b = bucket(lg - 5)) __builtin_prefetch(b + (c - (std::uint64_t{1} << lg)));
  }
  // How many ids ahead such a scan prefetches.
  static constexpr std::size_t kPrefetchAhead = 16;
  // A number no other pool of the process gets, unlike the pool's address,
  // which a later pool may reuse: what caches of per-pool results key by.
  std::uint64_t serial() const { return serial_; }
  // The number of leading ids 0..n-1 that are all published (equals len() in
  // a quiescent pool; may be smaller while inserts run).
  std::uint64_t published_prefix() const;

  // --- pool file (kernel/pool_file.hpp) ----------------------------------------

  // Saves every node of the longest published prefix of ids, crash-safely
  // (a temporary file, synced, then renamed over `path`). Only Io occurs.
  Status<PoolFileError> checkpoint(const std::string& path) const;
  // Loads a pool file into a new pool whose nodes keep their saved ids. The
  // value is nullptr (not found) when the path's metadata cannot be read.
  static Result<std::unique_ptr<ExprPool>, PoolFileError> load_from(const std::string& path);

  // --- constructors ----------------------------------------------------------

  // The Symbol of that name, domain and commutativity. The name "pi" always
  // gives the one π (pi_symbol), whatever the domain and flag asked for.
  ExprId symbol(std::string_view name, Domain domain, bool commutative = true);
  ExprId integer(std::int32_t value);
  ExprId integer_i64(std::int64_t value);
  ExprId one() { return integer(1); }
  ExprId rational(BigInt num, BigInt den);
  ExprId rational_i32(std::int32_t num, std::int32_t den);
  ExprId rational_i64(std::int64_t num, std::int64_t den);
  ExprId rational_neg(const BigInt& num, BigInt den);
  ExprId from_number(const ExactNumber& n);
  ExprId float_(std::uint32_t prec, double value);
  ExprId add(std::vector<ExprId> args);
  ExprId mul(std::vector<ExprId> args);
  // The same for a braced list of operands; two of them (the form of a + b
  // and a·b) need no vector.
  ExprId add(std::initializer_list<ExprId> args);
  ExprId mul(std::initializer_list<ExprId> args);
  ExprId pow(ExprId base, ExprId exp);
  ExprId func(std::string_view name, std::vector<ExprId> args);
  ExprId piecewise(std::vector<std::pair<ExprId, ExprId>> branches, ExprId otherwise);
  ExprId lt(ExprId a, ExprId b) { return predicate(PredicateKind::Lt, {a, b}); }
  ExprId le(ExprId a, ExprId b) { return predicate(PredicateKind::Le, {a, b}); }
  ExprId gt(ExprId a, ExprId b) { return predicate(PredicateKind::Gt, {a, b}); }
  ExprId ge(ExprId a, ExprId b) { return predicate(PredicateKind::Ge, {a, b}); }
  ExprId pred_eq(ExprId a, ExprId b) { return predicate(PredicateKind::Eq, {a, b}); }
  ExprId pred_ne(ExprId a, ExprId b) { return predicate(PredicateKind::Ne, {a, b}); }
  ExprId pred_and(std::vector<ExprId> args) { return predicate(PredicateKind::And, std::move(args)); }
  ExprId pred_or(std::vector<ExprId> args) { return predicate(PredicateKind::Or, std::move(args)); }
  ExprId pred_not(ExprId a) { return predicate(PredicateKind::Not, {a}); }
  ExprId pred_true() { return predicate(PredicateKind::True, {}); }
  ExprId pred_false() { return predicate(PredicateKind::False, {}); }
  ExprId predicate(PredicateKind kind, std::vector<ExprId> args);
  ExprId forall(ExprId var, ExprId body);
  ExprId exists(ExprId var, ExprId body);
  ExprId big_o(ExprId arg);
  ExprId imaginary_unit() { return symbol("I", Domain::Complex); }
  // The symbol ∞, looked up once per pool: the series and limit entries ask
  // for it at every call.
  ExprId pos_infinity() {
    const std::uint64_t known = infinity_.load(std::memory_order_relaxed);
    if (known != 0) return static_cast<ExprId>(known - 1);
    const ExprId id = symbol("\u221E", Domain::Positive);
    infinity_.store(std::uint64_t{id} + 1, std::memory_order_relaxed);
    return id;
  }
  // The one π of the pool: the commutative Symbol "pi" of domain Positive.
  // Every way of making a Symbol named "pi" (symbol with any domain, the
  // Python binding, a pool file) gives this node, so a user's π and the one
  // of the engine's closed forms cancel. The numeric evaluators value it as
  // π unless the caller binds it.
  ExprId pi_symbol() { return intern(node::Symbol{std::string(kPiName), Domain::Positive, true}); }
  static constexpr std::string_view kPiName = "pi";
  ExprId sqrt_minus_one();

 private:
  // One slot of the store: the node, with its metadata and its published flag
  // in the node's tail padding (40 bytes in all). A slot is constructed over
  // zeroed bucket memory, and the constructor leaves `published` alone:
  // readers test it (through std::atomic_ref) before the node exists.
  struct Entry : ExprNode {
    std::uint8_t flags;      // bit 0: commutative, 1: holds a non-finite Float, 2: holds ∞, 3: holds a domain fact,
                             // 4: an exact number
    std::uint8_t published;  // accessed through std::atomic_ref
    std::uint8_t simplifier_marks;  // written after publication: accessed through std::atomic_ref
    std::uint32_t depth;

    Entry(ExprNode&& n, std::uint32_t d, std::uint8_t f)
        : ExprNode(std::move(n)), flags(f), simplifier_marks(0), depth(d) {}
    const ExprNode& node() const { return *this; }
    bool is_published() const {
      return std::atomic_ref<const std::uint8_t>(published).load(std::memory_order_acquire) != 0;
    }
  };
  class Arena;
  struct Index;

  // Reads each child's entry once.
  friend NodeMeta node_meta(const ExprPool& pool, const ExprNode& n);
  // Looks the rational up before it makes its candidate.
  friend ExprId reduced_rational_of_words(ExprPool& pool, std::int64_t num, std::uint64_t den);
  // Stores a node with the metadata node_meta gave; `only_inserter` when the
  // caller's lock keeps every other insertion out (the starter's).
  ExprId insert_new(ExprNode&& node, NodeMeta meta, Arena& arena, bool only_inserter);
  void prefault_store(std::uint64_t slot);
  ExprId intern_indexed(ExprNode&& candidate);
  // intern_indexed of a candidate whose hash (hash_of) is h.
  ExprId intern_hashed(ExprNode&& candidate, std::uint64_t h);
  // The id of a published node of hash h for which is_it(node) holds, found
  // without a lock; none when there is none, or possibly when the index is
  // moving to its shards meanwhile (intern_hashed then finds it).
  template <class IsIt>
  std::optional<ExprId> find_hashed(std::uint64_t h, const IsIt& is_it) const;
  // The entry of a published id: every node read goes through here, so it
  // is inline. Slot c = id + 32 lives in bucket floor(log2 c) - 5 at
  // position c - 2^floor(log2 c).
  const Entry& entry(ExprId id) const {
    const std::uint64_t c = static_cast<std::uint64_t>(id) + 32;
    const unsigned lg = 63u - static_cast<unsigned>(std::countl_zero(c));
    const Entry* b = bucket(lg - 5);
    if (b == nullptr) [[unlikely]]
      out_of_range_panic();
    const Entry& e = b[c - (std::uint64_t{1} << lg)];
    if (!e.is_published()) [[unlikely]]
      out_of_range_panic();
    return e;
  }
  const Entry& entry_unchecked(ExprId id) const;
  [[noreturn]] static void out_of_range_panic();
  Entry* bucket(unsigned k) const { return buckets_[k].load(std::memory_order_acquire); }
  Entry* ensure_bucket(unsigned k);
  std::uint64_t hash_of(const ExprNode& n) const;

  static constexpr unsigned kBuckets = 58;
  // Integers in [kSmallIntMin, kSmallIntMax] are looked up in small_ints_
  // before the index: every rule asks for 0, 1, 2, ..., and the index shards
  // holding them would otherwise be read-locked by every thread at once.
  static constexpr int kSmallIntMin = -64;
  static constexpr int kSmallIntMax = 255;

  HashKeys keys_;
  std::uint64_t serial_;
  // Null until allocated; the atomics below start at 0 unless given a value
  // (a default-constructed std::atomic holds T()).
  std::atomic<Entry*> buckets_[kBuckets];
  // Each inserting thread updates the reservation counter and the count of
  // published nodes (what len() reads); they share a cache line of their own
  // so that readers of the buckets do not share it.
  alignas(64) std::atomic<std::uint64_t> reserved_{32};
  std::atomic<std::uint64_t> published_{0};
  // Slots below this are backed by memory (see prefault_store); it starts at
  // the first mapped bucket.
  alignas(64) std::atomic<std::uint64_t> prefaulted_{std::uint64_t{1} << 17};
  // id + 1 of each small integer once interned; 0 while not yet known.
  alignas(64) std::atomic<std::uint64_t> small_ints_[kSmallIntMax - kSmallIntMin + 1];
  // id + 1 of the symbol ∞ once interned (as small_ints_); 0 while not yet known.
  std::atomic<std::uint64_t> infinity_{0};
  Index* index_;
  // Buckets 0 and 1, zeroed with the pool: a pool's first 96 nodes need no
  // allocation.
  static constexpr unsigned kInlineBuckets = 2;
  alignas(64) unsigned char first_buckets_[96 * sizeof(Entry)];
  static void place_payload(Entry& e, Arena& arena);
  static void place_limbs(mpz_ptr z, Arena& arena);
  // a + b and a·b when neither operand is a sum (a product), which need no
  // flattening; none otherwise.
  std::optional<ExprId> add_of_two(ExprId a, ExprId b);
  std::optional<ExprId> mul_of_two(ExprId a, ExprId b);
  template <class Kind>
  static ExprId two_term_node(ExprPool& pool, ExprId a, ExprId b);
};

// --- free constructors -------------------------------------------------------

// Integer when the denominator is 1, else Rational.
ExprId rational_to_expr(ExprPool& pool, const BigRat& q);
// The Rational num/den of machine words already in lowest terms, den > 1
// and num ≠ 0; nothing is allocated unless the node is new.
ExprId reduced_rational_of_words(ExprPool& pool, std::int64_t num, std::uint64_t den);
// e itself when c is the Integer 1, else mul([c, e]).
ExprId mul_by_coefficient(ExprPool& pool, ExprId c, ExprId e);
// x when r = 1, else Pow(x, rational_to_expr(r)).
ExprId pow_rational_exp(ExprPool& pool, ExprId x, const BigRat& r);
// Integer 1 when r = 0, x when r = 1, else Pow(x, rational_to_expr(r)).
ExprId pow_rational_exp_simplified(ExprPool& pool, ExprId x, const BigRat& r);
// True for a Symbol named exactly "I" of domain Complex.
bool is_imaginary_unit(const ExprPool& pool, ExprId id);
// True for π: the Symbol named exactly "pi" (tested by the name, so that a
// node interned raw with another domain is π too).
inline bool is_pi_symbol(const node::Symbol& s) { return s.name == ExprPool::kPiName; }
bool is_pi_symbol(const ExprPool& pool, ExprId id);
// Sorts ids ascending (the canonical order of sum terms and commuting
// factors): insertion sort for up to 20 ids, std::sort above, a radix sort
// for long unsorted lists.
void sort_ids_ascending(std::vector<ExprId>& ids);

// The metadata rule of new nodes, from the children's published entries.
NodeMeta node_meta(const ExprPool& pool, const ExprNode& n);

}  // namespace veltrane
