// The three clean-up passes run on the term the e-graph extracted.
//
// Each pass rebuilds bottom-up through Add, Mul, Pow and Func nodes with an
// explicit stack, so any depth is followed, and keeps a memo per call, so a
// sub-expression shared by many parents is cleaned once. Every other node
// kind is returned as it is, its children untouched.

#include <absl/container/btree_map.h>

#include <limits>

#include "base/overloaded.hpp"
#include "kernel/children.hpp"
#include "simplify/egraph_simplify.hpp"
#include "simplify/rule.hpp"

namespace veltrane {
namespace {

// The children a clean-up pass descends into.
const IdList* list_children(const ExprNode& n) {
  if (const auto* a = std::get_if<node::Add>(&n)) return &a->args;
  if (const auto* m = std::get_if<node::Mul>(&n)) return &m->args;
  if (const auto* f = std::get_if<node::Func>(&n)) return &f->args;
  return nullptr;
}

// Post-order rebuild: combine(id, node, mapped children) is called once per
// distinct Add, Mul, Pow or Func node after its children; other nodes map to
// themselves.
template <class Combine>
ExprId rebuild_bottom_up(ExprId root, ExprPool& pool, Combine&& combine) {
  // Maps each finished node to its rebuilt id. A node gets its entry after its children have
  // theirs, which is what makes the at() lookups below succeed.
  absl::flat_hash_map<ExprId, ExprId, KeyedIntHash> done;
  auto visited_kind = [&](ExprId e) {
    const ExprNode& n = pool.get(e);
    return list_children(n) != nullptr || std::holds_alternative<node::Pow>(n);
  };
  struct Frame {
    ExprId id;
    bool expanded;
  };
  std::vector<Frame> stack{{root, false}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    // A node with several parents can be on the stack more than once. Entries popped after the
    // first one has finished are dropped here, so combine runs once for it.
    if (done.contains(f.id)) continue;
    if (!visited_kind(f.id)) {
      done.emplace(f.id, f.id);
      continue;
    }
    const ExprNode& n = pool.get(f.id);
    std::vector<ExprId> kids;
    if (const auto* list = list_children(n)) {
      kids = *list;
    } else {
      const auto& p = std::get<node::Pow>(n);
      // The passes read kids[0] as the base and kids[1] as the exponent, so this order must stay.
      kids = {p.base, p.exp};
    }
    if (!f.expanded) {
      // The node goes back first, marked expanded, with its children above it, so they are
      // finished when it is popped again. Pushing them in reverse brings the leftmost one off
      // first.
      stack.push_back({f.id, true});
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        if (!done.contains(*it)) stack.push_back({*it, false});
      }
      continue;
    }
    for (ExprId& k : kids) k = done.at(k);
    ExprId r = combine(f.id, pool.get(f.id), std::move(kids));
    done.emplace(f.id, r);
  }
  return done.at(root);
}

const BigInt* integer_value(const ExprPool& pool, ExprId e) {
  if (const auto* i = std::get_if<node::Integer>(&pool.get(e))) return &i->value;
  return nullptr;
}

// Exact values are kept below this many bits.
constexpr std::uint64_t kMaxPowerBits = std::uint64_t{1} << 26;

// The order of the tests matters. Bases 1 and −1 are settled before the exponent's range is looked
// at, so (−1)^(−3) gives −1 and 1 to a huge power gives 1. The exponent 0 is tested before the
// base 0, which makes 0^0 equal to 1.
ExprId fold_power(ExprPool& pool, ExprId base, ExprId exp) {
  const BigInt* b = integer_value(pool, base);
  const BigInt* k = integer_value(pool, exp);
  auto plain = [&] { return pool.intern(node::Pow{base, exp}); };
  if (!b || !k) return plain();
  if (*b == 1) return pool.integer(1);
  if (*b == -1) return pool.integer(mpz_odd_p(k->get_mpz_t()) ? -1 : 1);
  // fits_ulong_p has to come before get_ui, which returns just the low bits of a value that does
  // not fit. Negative exponents stay powers, so 2^(−1) does not become a fraction here.
  if (*k < 0 || !k->fits_ulong_p() || k->get_ui() > 0xffffffffu) return plain();
  unsigned long n = k->get_ui();
  if (n == 0) return pool.integer(1);
  if (*b == 0) return pool.integer(0);
  // The bases 0, 1 and −1 are already answered, so bits is at least 2. For 2^100 the estimate is
  // 100·(2 − 1) = 100 and the value is computed; 2^(2^26) gives 2^26 and stays a power without the
  // number being built.
  std::uint64_t bits = mpz_sizeinbase(b->get_mpz_t(), 2);
  // |b|^n has at most n·bits(b) bits and more than n·(bits(b) − 1).
  if (bits > 1 && static_cast<std::uint64_t>(n) * (bits - 1) >= kMaxPowerBits) return plain();
  BigInt r;
  mpz_pow_ui(r.get_mpz_t(), b->get_mpz_t(), n);
  return pool.from_number(ExactNumber{std::move(r)});
}

// Splices nested sums into one list, in order: the arguments x + y and 2 give x, y, 2. A single
// summand is returned bare, so no one-term sum is built, and an empty list gives 0.
ExprId flatten_sum(ExprPool& pool, const std::vector<ExprId>& args) {
  std::vector<ExprId> flat;
  for (ExprId a : args) {
    std::vector<ExprId> s = summands_of(a, pool);
    flat.insert(flat.end(), s.begin(), s.end());
  }
  if (flat.empty()) return pool.integer(0);
  if (flat.size() == 1) return flat[0];
  return pool.add(std::move(flat));
}

ExprId flatten_product(ExprPool& pool, const std::vector<ExprId>& args) {
  std::vector<ExprId> flat;
  for (ExprId a : args) {
    std::vector<ExprId> f = factors_of(a, pool);
    flat.insert(flat.end(), f.begin(), f.end());
  }
  if (flat.empty()) return pool.integer(1);
  if (flat.size() == 1) return flat[0];
  return pool.mul(std::move(flat));
}

// A summand as (symbol, integer coefficient), when it is s, n·s or s·n.
std::optional<std::pair<ExprId, std::int64_t>> symbol_multiple(const ExprPool& pool, ExprId e) {
  const ExprNode& n = pool.get(e);
  if (std::holds_alternative<node::Symbol>(n)) return std::pair{e, std::int64_t{1}};
  // 3·x and x·3 both give (x, 3), while 2·x·y and 2·x² give nothing and are kept whole by the
  // caller, as is a multiple whose coefficient does not fit a long.
  const auto* m = std::get_if<node::Mul>(&n);
  if (!m || m->args.size() != 2) return std::nullopt;
  auto try_order = [&](ExprId c, ExprId s) -> std::optional<std::pair<ExprId, std::int64_t>> {
    const BigInt* v = integer_value(pool, c);
    if (!v || !v->fits_slong_p() || !std::holds_alternative<node::Symbol>(pool.get(s))) return std::nullopt;
    return std::pair{s, static_cast<std::int64_t>(v->get_si())};
  };
  if (auto r = try_order(m->args[0], m->args[1])) return r;
  return try_order(m->args[1], m->args[0]);
}

}  // namespace

ExprId egraph_fold_powers(ExprId expr, ExprPool& pool) {
  const rule::sqrt_integer sqrt_rule;
  return rebuild_bottom_up(expr, pool, [&](ExprId, const ExprNode& n, std::vector<ExprId> kids) -> ExprId {
    // rebuild_bottom_up calls combine for Pow, Func, Add and Mul alone, so the 0 of the last
    // branch is never used as an id; the branch is there because the visit must cover each kind.
    return std::visit(
        overloaded{
            [&](const node::Pow&) { return fold_power(pool, kids[0], kids[1]); },
            [&](const node::Func& f) {
              ExprId r = pool.intern(node::Func{f.name, std::move(kids)});
              // The argument has been folded by now, so sqrt(2^4) reaches the rule as sqrt(16).
              if (f.name == "sqrt") {
                if (auto rw = sqrt_rule.apply(r, pool)) r = rw->expr;
              }
              return r;
            },
            [&](const node::Add&) { return pool.add(std::move(kids)); },
            [&](const node::Mul&) { return pool.mul(std::move(kids)); },
            for_kinds<node::Symbol, node::Integer, node::Rational, node::Float, node::Piecewise, node::Predicate,
                      node::Forall, node::Exists, node::BigO, node::RootSum>([&](const auto&) -> ExprId { return 0; }),
        },
        n);
  });
}

ExprId egraph_collect_like_terms(ExprId expr, ExprPool& pool) {
  return rebuild_bottom_up(expr, pool, [&](ExprId, const ExprNode& n, std::vector<ExprId> kids) -> ExprId {
    return std::visit(
        overloaded{
            [&](const node::Pow&) {
              return pool.intern(node::Pow{kids[0], kids[1]});
            },
            [&](const node::Func& f) {
              return pool.intern(node::Func{f.name, std::move(kids)});
            },
            [&](const node::Mul&) { return pool.mul(std::move(kids)); },
            [&](const node::Add&) {
              // Arguments that are not a multiple of a symbol. They keep their order and the
              // collected multiples are appended after them, so x + 5 + 2·x becomes the list 5,
              // 3·x.
              std::vector<ExprId> others;
              // Each coefficient fits a long but their sum may not, hence the BigInt totals.
              absl::btree_map<ExprId, BigInt> totals;  // ascending id order
              for (ExprId k : kids) {
                if (auto pair = symbol_multiple(pool, k)) {
                  totals[pair->first] += BigInt(static_cast<long>(pair->second));
                } else {
                  others.push_back(k);
                }
              }
              if (totals.empty()) return pool.add(std::move(kids));
              for (auto& [sym, total] : totals) {
                // x + (−1)·x has total 0 and leaves nothing; if no other argument remains, the sum
                // becomes 0 below. A total of 1 adds the bare symbol, not a product 1·x.
                if (total == 0) continue;
                if (total == 1) {
                  others.push_back(sym);
                } else {
                  others.push_back(pool.mul({pool.from_number(ExactNumber{total}), sym}));
                }
              }
              if (others.empty()) return pool.integer(0);
              if (others.size() == 1) return others[0];
              return pool.add(std::move(others));
            },
            for_kinds<node::Symbol, node::Integer, node::Rational, node::Float, node::Piecewise, node::Predicate,
                      node::Forall, node::Exists, node::BigO, node::RootSum>([&](const auto&) -> ExprId { return 0; }),
        },
        n);
  });
}

ExprId egraph_structural_cleanup(ExprId expr, ExprPool& pool) {
  ExprId cur = rebuild_bottom_up(expr, pool, [&](ExprId, const ExprNode& n, std::vector<ExprId> kids) -> ExprId {
    return std::visit(
        overloaded{
            [&](const node::Pow&) {
              return pool.intern(node::Pow{kids[0], kids[1]});
            },
            [&](const node::Func& f) {
              return pool.intern(node::Func{f.name, std::move(kids)});
            },
            [&](const node::Add&) { return flatten_sum(pool, kids); },
            [&](const node::Mul&) { return flatten_product(pool, kids); },
            for_kinds<node::Symbol, node::Integer, node::Rational, node::Float, node::Piecewise, node::Predicate,
                      node::Forall, node::Exists, node::BigO, node::RootSum>([&](const auto&) -> ExprId { return 0; }),
        },
        n);
  });
  const rule::add_zero add_zero;
  const rule::mul_zero mul_zero;
  const rule::mul_one mul_one;
  const rule::pow_zero pow_zero;
  const rule::pow_one pow_one;
  const rule::const_fold const_fold;
  // The first rule in this list that gives a rewrite wins the round, so the order decides when
  // several match.
  const SimplifyRule* rules[] = {&add_zero, &mul_zero, &mul_one, &pow_zero, &pow_one, &const_fold};
  // The rules only shrink the root; the cap guards against a pair of rules
  // that would undo each other.
  for (int round = 0; round < 10000; ++round) {
    std::optional<Rewrite> rw;
    std::uint16_t bit = kind_bit_of(pool.kind(cur));
    for (const SimplifyRule* r : rules) {
      if ((r->kind_mask() & bit) == 0) continue;
      rw = r->apply(cur, pool);
      if (rw) break;
    }
    // A rule that hands back the node it was given counts as no progress; without this test it
    // would be applied again until the cap.
    if (!rw || rw->expr == cur) break;
    ExprId next = rw->expr;
    const ExprNode& nn = pool.get(next);
    // A rewrite may bring a nested sum or product to the root. Flattening it here lets the rules
    // see a flat root in each round.
    if (std::holds_alternative<node::Mul>(nn)) {
      next = flatten_product(pool, {next});
    } else if (std::holds_alternative<node::Add>(nn)) {
      next = flatten_sum(pool, {next});
    }
    cur = next;
  }
  return cur;
}

}  // namespace veltrane
