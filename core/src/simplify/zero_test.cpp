// The zero test: literals, structural rules, ball probing at three points,
// then simplification retries.

#include "simplify/zero_test.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "ball/ball.hpp"
#include "base/overloaded.hpp"
#include "base/siphash.hpp"
#include "eval/eval_ball.hpp"
#include "kernel/children.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

constexpr std::uint32_t kStructuralDepth = 8;
constexpr std::size_t kMaxProbeSymbols = 16;
constexpr std::uint32_t kProbePrec = 128;
constexpr std::uint32_t kReferencePrec = 256;

bool is_special_name(std::string_view n) {
  return n == "infinity" || n == "inf" || n == "oo" || n == "zoo" || n == "nan" || n == "NaN";
}

// Zero / non-zero for a number node; nothing for any other kind.
std::optional<ZeroAnswer> numeric_zero_status(const ExprPool& pool, ExprId x) {
  return std::visit(overloaded{
                        [](const node::Integer& i) -> std::optional<ZeroAnswer> {
                          return i.value == 0 ? ZeroAnswer::Zero : ZeroAnswer::NonZero;
                        },
                        [](const node::Rational& q) -> std::optional<ZeroAnswer> {
                          return q.value == 0 ? ZeroAnswer::Zero : ZeroAnswer::NonZero;
                        },
                        [](const node::Float& f) -> std::optional<ZeroAnswer> {
                          return f.value.is_zero() ? ZeroAnswer::Zero : ZeroAnswer::NonZero;
                        },
                        for_kinds<node::Symbol, node::Add, node::Mul, node::Pow, node::Func, node::Piecewise,
                                  node::Predicate, node::Forall, node::Exists, node::BigO, node::RootSum>(
                            [](const auto&) -> std::optional<ZeroAnswer> { return std::nullopt; }),
                    },
                    pool.get(x));
}

bool may_be_non_finite(const ExprPool& pool, ExprId x, unsigned level) {
  if (level > 7) return true;
  auto any = [&](const std::vector<ExprId>& args) {
    return std::any_of(args.begin(), args.end(), [&](ExprId a) { return may_be_non_finite(pool, a, level + 1); });
  };
  return std::visit(
      overloaded{
          [](const node::Integer&) { return false; },
          [](const node::Rational&) { return false; },
          [](const node::Float&) { return false; },
          [](const node::Symbol& s) { return is_special_name(s.name); },
          [&](const node::Add& a) { return any(a.args); },
          [&](const node::Mul& m) { return any(m.args); },
          [&](const node::Func& f) { return any(f.args); },
          [&](const node::Pow& p) {
            return may_be_non_finite(pool, p.base, level + 1) || may_be_non_finite(pool, p.exp, level + 1);
          },
          for_kinds<node::Piecewise, node::Predicate, node::Forall, node::Exists, node::BigO, node::RootSum>(
              [](const auto&) { return true; }),
      },
      pool.get(x));
}

// Whether x can be probed; its symbols are appended to `symbols`. Explicit
// stack, each node once.
bool collect_probe_symbols(const ExprPool& pool, ExprId root, absl::flat_hash_set<ExprId, KeyedIntHash>& visited,
                           std::vector<ExprId>& symbols) {
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    ExprId x = stack.back();
    stack.pop_back();
    if (!visited.insert(x).second) continue;
    bool ok = std::visit(
        overloaded{
            [](const node::Integer&) { return true; },
            [](const node::Rational&) { return true; },
            [](const node::Float&) { return true; },
            [&](const node::Symbol& s) {
              if ((s.name == "I" && s.domain == Domain::Complex) || is_special_name(s.name)) return false;
              symbols.push_back(x);
              return true;
            },
            [&](const node::Add& a) {
              for (auto it = a.args.rbegin(); it != a.args.rend(); ++it) stack.push_back(*it);
              return true;
            },
            [&](const node::Mul& m) {
              for (auto it = m.args.rbegin(); it != m.args.rend(); ++it) stack.push_back(*it);
              return true;
            },
            [&](const node::Func& f) {
              for (auto it = f.args.rbegin(); it != f.args.rend(); ++it) stack.push_back(*it);
              return true;
            },
            [&](const node::Pow& p) {
              stack.push_back(p.exp);
              stack.push_back(p.base);
              return true;
            },
            for_kinds<node::Piecewise, node::Predicate, node::Forall, node::Exists, node::BigO, node::RootSum>(
                [](const auto&) { return false; }),
        },
        pool.get(x));
    if (!ok) return false;
  }
  return true;
}

// {v at 128 bits, |v₂₅₆ − v₁₂₈| at 128 bits}, v given at 256 bits by `set`.
template <class Set>
ArbBall probe_ball(Set&& set) {
  BigFloat mid(kProbePrec), ref(kReferencePrec), rad(kProbePrec);
  set(mid.inner_mut(), MPFR_RNDN);
  set(ref.inner_mut(), MPFR_RNDN);
  mpfr_sub(rad.inner_mut(), ref.inner(), mid.inner(), MPFR_RNDN);
  mpfr_abs(rad.inner_mut(), rad.inner(), MPFR_RNDN);
  return ArbBall(std::move(mid), std::move(rad), kProbePrec);
}

bool is_finite(const BigFloat& v) { return !v.is_nan() && !v.is_inf(); }

// One probing round: non-zero when the enclosure excludes 0.
bool probe_excludes_zero(const ExprPool& pool, ExprId e, const std::vector<ExprId>& symbols, int round) {
  BallBindings bindings(kProbePrec);
  for (std::size_t j = 0; j < symbols.size(); ++j) {
    const auto& s = std::get<node::Symbol>(pool.get(symbols[j]));
    long i = round, jj = static_cast<long>(j);
    if (s.name == "pi") {
      insert_ball_binding(bindings, symbols[j], probe_ball([](mpfr_ptr v, mpfr_rnd_t r) { mpfr_const_pi(v, r); }));
    } else if (s.domain == Domain::Integer) {
      insert_ball_binding(bindings, symbols[j], ArbBall::from_rational(BigRat(7 + 101 * i + 11 * jj), kProbePrec));
    } else {
      BigRat q(BigInt(733 + 1123 * i + 269 * jj), BigInt(1021 + 7 * i));
      q.canonicalize();
      insert_ball_binding(bindings, symbols[j],
                          probe_ball([&](mpfr_ptr v, mpfr_rnd_t r) { mpfr_set_q(v, q.get_mpq_t(), r); }));
    }
  }
  std::optional<ArbBall> b = eval_ball(bindings, e, pool);
  if (!b || !is_finite(b->mid) || !is_finite(b->rad)) return false;
  BigFloat lo = b->lo(), hi = b->hi();
  if (lo.is_nan() || hi.is_nan()) return false;
  return mpfr_sgn(lo.inner()) > 0 || mpfr_sgn(hi.inner()) < 0;
}

bool simplifies_to_zero(const ExprPool& pool, ExprId h) { return numeric_zero_status(pool, h) == ZeroAnswer::Zero; }

}  // namespace

ZeroAnswer zero_test(ExprPool& pool, ExprId e, std::uint32_t depth) {
  // 1. Literal numbers.
  if (auto s = numeric_zero_status(pool, e)) return *s;

  // 2. Structural rules.
  if (depth < kStructuralDepth) {
    const ExprNode& n = pool.get(e);
    if (const auto* f = std::get_if<node::Func>(&n); f && f->args.size() == 1) {
      if (f->name == "exp" && !may_be_non_finite(pool, f->args[0], 0)) return ZeroAnswer::NonZero;
      if (f->name == "sqrt") {
        ZeroAnswer a = zero_test(pool, f->args[0], depth + 1);
        if (a != ZeroAnswer::Undecided) return a;
      }
    } else if (const auto* p = std::get_if<node::Pow>(&n)) {
      if (const auto* k = std::get_if<node::Integer>(&pool.get(p->exp)); k && k->value.fits_slong_p()) {
        long v = k->value.get_si();
        if (v > 0) {
          ZeroAnswer a = zero_test(pool, p->base, depth + 1);
          if (a != ZeroAnswer::Undecided) return a;
        } else if (v < 0) {
          if (zero_test(pool, p->base, depth + 1) == ZeroAnswer::NonZero) return ZeroAnswer::NonZero;
        }
      }
    } else if (const auto* m = std::get_if<node::Mul>(&n)) {
      bool any_zero = false, all_non_zero = true;
      std::vector<ExprId> factors = m->args;  // the pool may grow while testing
      for (ExprId u : factors) {
        ZeroAnswer a = zero_test(pool, u, depth + 1);
        any_zero = any_zero || a == ZeroAnswer::Zero;
        all_non_zero = all_non_zero && a == ZeroAnswer::NonZero;
      }
      if (any_zero) return ZeroAnswer::Zero;
      if (all_non_zero) return ZeroAnswer::NonZero;
    }
  }

  // 3. Probing.
  {
    absl::flat_hash_set<ExprId, KeyedIntHash> visited;
    std::vector<ExprId> symbols;
    // The ball evaluation recurses once per level: deeper input is not probed.
    if (!check_depth(pool, e) && collect_probe_symbols(pool, e, visited, symbols) &&
        symbols.size() <= kMaxProbeSymbols) {
      std::sort(symbols.begin(), symbols.end());
      for (int round = 0; round < 3; ++round) {
        if (probe_excludes_zero(pool, e, symbols, round)) return ZeroAnswer::NonZero;
      }
    }
  }

  // 4. Simplification retries: only a proof of zero counts.
  ExprId h = simplify_expanded(e, pool).value;
  if (simplifies_to_zero(pool, h)) return ZeroAnswer::Zero;
  if (simplifies_to_zero(pool, simplify_log_exp(e, pool, {}).value)) return ZeroAnswer::Zero;
  if (simplifies_to_zero(pool, simplify_log_exp(h, pool, {}).value)) return ZeroAnswer::Zero;
  if (simplifies_to_zero(pool, simplify_trig_normal_form(e, pool).value)) return ZeroAnswer::Zero;
  return ZeroAnswer::Undecided;
}

ZeroAnswer is_zero_simplified(ExprPool& pool, ExprId e) { return zero_test(pool, simplify(e, pool).value, 0); }

}  // namespace veltrane
