// Square roots: exact roots of perfect-square integers, and the root of an
// even power when the base is known to be real or non-negative.
//
// √(u^(2k)) = u^k holds when u^k ≥ 0: for an even k whenever u is real, for
// an odd k when u itself is non-negative. The rule does not assume either:
// it asks two sufficient tests that look at most four levels into u and
// answer false when in doubt, and records the property it relied on as the
// step's side condition (u ∈ Real or u ∈ NonNegative).
//
// The integer root works in one machine word: sqrt(n) for 1 ≤ n < 2^64.

#include <absl/container/flat_hash_map.h>

#include <string_view>

#include "base/siphash.hpp"
#include "kernel/walk.hpp"
#include "simplify/rule_helpers.hpp"

namespace veltrane {

// floor(√n) by Newton's iteration from above; 0 for n = 0. Every divisor is
// at least 1, and y + n/y stays below 2^64 since y ≥ √n throughout.
std::uint64_t isqrt_u64(std::uint64_t n) {
  if (n == 0) return 0;
  std::uint64_t x = n;
  std::uint64_t y = n - n / 2;
  while (y < x) {
    x = y;
    y = (y + n / y) / 2;
  }
  return x;
}

namespace {

constexpr unsigned kTestDepth = 4;

// The two sign tests, with a memo of (test, node, depth) answers so that a
// base whose few levels are heavily shared is looked at once per node.
class SignTests {
 public:
  explicit SignTests(const ExprPool& pool) : pool_(pool) {}

  bool is_real_expr(ExprId id, unsigned d) { return memoised(kReal, id, d); }
  bool is_nonnegative_expr(ExprId id, unsigned d) { return memoised(kNonNegative, id, d); }

 private:
  enum Test : std::uint64_t { kReal = 0, kNonNegative = 1 };

  bool memoised(Test test, ExprId id, unsigned d) {
    if (d == 0) return false;
    const std::uint64_t key = (std::uint64_t{id} << 8) | (std::uint64_t{d} << 1) | test;
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    bool answer = test == kReal ? real(id, d) : nonnegative(id, d);
    memo_.emplace(key, answer);
    return answer;
  }

  bool all_args(Test test, std::span<const ExprId> args, unsigned d) {
    for (ExprId a : args) {
      if (!memoised(test, a, d - 1)) return false;
    }
    return true;
  }

  static const ExprId* single_argument(const node::Func& f) { return f.args.size() == 1 ? &f.args[0] : nullptr; }

  bool real(ExprId id, unsigned d) {
    const ExprNode& n = pool_.get(id);
    switch (kind_of(n)) {
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: return true;
      case NodeKind::Symbol: {
        Domain dom = std::get<node::Symbol>(n).domain;
        return dom == Domain::Real || dom == Domain::Integer || dom == Domain::Positive || dom == Domain::NonNegative;
      }
      case NodeKind::Add: return all_args(kReal, std::get<node::Add>(n).args, d);
      case NodeKind::Mul: return all_args(kReal, std::get<node::Mul>(n).args, d);
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        if (!is_real_expr(p.base, d - 1)) return false;
        if (pool_.kind(p.exp) == NodeKind::Integer) return true;
        return node_rational_value(pool_, p.exp).has_value() && is_nonnegative_expr(p.base, d - 1);
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        const ExprId* arg = single_argument(f);
        if (arg == nullptr) return false;
        static constexpr std::string_view kRealFunctions[] = {"abs", "sin",  "cos",  "tan",  "exp",
                                                              "erf", "sinh", "cosh", "tanh", "atan"};
        for (std::string_view name : kRealFunctions) {
          if (f.name == name) return is_real_expr(*arg, d - 1);
        }
        return false;
      }
      case NodeKind::Piecewise:
      case NodeKind::Predicate:
      case NodeKind::Forall:
      case NodeKind::Exists:
      case NodeKind::BigO:
      case NodeKind::RootSum: break;
    }
    return false;
  }

  bool nonnegative(ExprId id, unsigned d) {
    const ExprNode& n = pool_.get(id);
    switch (kind_of(n)) {
      case NodeKind::Symbol: {
        Domain dom = std::get<node::Symbol>(n).domain;
        return dom == Domain::Positive || dom == Domain::NonNegative;
      }
      case NodeKind::Integer: return std::get<node::Integer>(n).value >= 0;
      case NodeKind::Rational: return std::get<node::Rational>(n).value >= 0;
      case NodeKind::Add: return all_args(kNonNegative, std::get<node::Add>(n).args, d);
      case NodeKind::Mul: return all_args(kNonNegative, std::get<node::Mul>(n).args, d);
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(n);
        if (is_nonnegative_expr(p.base, d - 1) && is_real_expr(p.exp, d - 1)) return true;
        const auto* e = std::get_if<node::Integer>(&pool_.get(p.exp));
        return e != nullptr && mpz_even_p(e->value.get_mpz_t()) && is_real_expr(p.base, d - 1);
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(n);
        const ExprId* arg = single_argument(f);
        if (arg == nullptr) return false;
        if (f.name == "abs") return true;
        if (f.name == "exp" || f.name == "cosh") return is_real_expr(*arg, d - 1);
        if (f.name == "sqrt") return is_nonnegative_expr(*arg, d - 1);
        return false;
      }
      case NodeKind::Float:  // its sign is not read here
      case NodeKind::Piecewise:
      case NodeKind::Predicate:
      case NodeKind::Forall:
      case NodeKind::Exists:
      case NodeKind::BigO:
      case NodeKind::RootSum: break;
    }
    return false;
  }

  const ExprPool& pool_;
  absl::flat_hash_map<std::uint64_t, bool, KeyedIntHash> memo_;
};

// The radicand of sqrt(v) or Pow(v, 1/2).
std::optional<ExprId> square_root_radicand(const ExprPool& pool, ExprId id) {
  const ExprNode& n = pool.get(id);
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->name == "sqrt" && f->args.size() == 1) return f->args[0];
    return std::nullopt;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const auto* r = std::get_if<node::Rational>(&pool.get(p->exp));
    if (r != nullptr && r->value.get_num() == 1 && r->value.get_den() == 2) return p->base;
  }
  return std::nullopt;
}

}  // namespace

bool is_known_real(const ExprPool& pool, ExprId id) { return SignTests(pool).is_real_expr(id, kTestDepth); }

namespace rule {

std::optional<Rewrite> sqrt_integer::apply(ExprId expr, ExprPool& pool) const {
  const auto* f = std::get_if<node::Func>(&pool.get(expr));
  if (f == nullptr || f->name != "sqrt" || f->args.size() != 1) return std::nullopt;
  const auto* i = std::get_if<node::Integer>(&pool.get(f->args[0]));
  if (i == nullptr || i->value < 1 || !i->value.fits_ulong_p()) return std::nullopt;
  const std::uint64_t n = i->value.get_ui();
  const std::uint64_t m = isqrt_u64(n);
  if (m * m != n) return std::nullopt;
  static_assert(sizeof(unsigned long) == 8, "LP64 platform expected");
  ExprId root = pool.intern(node::Integer{BigInt(static_cast<unsigned long>(m))});
  return single_step_rewrite(name(), expr, root);
}

std::optional<Rewrite> sqrt_of_even_power::apply(ExprId expr, ExprPool& pool) const {
  std::optional<ExprId> v = square_root_radicand(pool, expr);
  if (!v) return std::nullopt;
  const auto* p = std::get_if<node::Pow>(&pool.get(*v));
  if (p == nullptr) return std::nullopt;
  const auto* e = std::get_if<node::Integer>(&pool.get(p->exp));
  if (e == nullptr || e->value <= 0 || !mpz_even_p(e->value.get_mpz_t())) return std::nullopt;
  const ExprId u = p->base;
  const BigInt k = e->value / 2;

  SignTests tests(pool);
  std::optional<Domain> domain;
  if (mpz_even_p(k.get_mpz_t())) {
    if (tests.is_real_expr(u, kTestDepth)) {
      domain = Domain::Real;
    } else if (tests.is_nonnegative_expr(u, kTestDepth)) {
      domain = Domain::NonNegative;
    }
  } else if (tests.is_nonnegative_expr(u, kTestDepth)) {
    domain = Domain::NonNegative;
  }
  if (!domain) return std::nullopt;

  ExprId result = k == 1 ? u : pool.pow(u, pool.intern(node::Integer{k}));
  if (result == expr) return std::nullopt;
  std::vector<DerivationStep> steps;
  steps.push_back(DerivationStep{name(), expr, result, {SideCondition::in_domain(u, *domain)}});
  return Rewrite{result, std::move(steps)};
}

}  // namespace rule
}  // namespace veltrane
