// The zero test: literals, structural rules, ball probing at three points,
// then simplification retries, and last the canonical rational form.
//
// Probing evaluates real balls; an expression holding a square root of a
// negative rational is probed with complex balls instead, the root being
// i·√|q|. The canonical form (cancel's rational function over generators)
// proves zero when its numerator vanishes, whatever the generators, and
// non-zero when it does not and every generator is a plain symbol: a
// non-zero polynomial in independent indeterminates is not identically zero,
// which is what non-zero means here. Generators such as sin(x), √2 or I may
// satisfy relations the polynomial arithmetic does not know, so they prove
// nothing non-zero.

#include "simplify/zero_test.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "ball/ball.hpp"
#include "ball/complex.hpp"
#include "base/overloaded.hpp"
#include "base/siphash.hpp"
#include "eval/eval_ball.hpp"
#include "kernel/children.hpp"
#include "kernel/walk.hpp"
#include "poly/cancel.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

constexpr std::uint32_t kStructuralDepth = 8;
constexpr std::size_t kMaxProbeSymbols = 16;
constexpr std::uint32_t kProbePrec = 128;
constexpr std::uint32_t kReferencePrec = 256;

// The names of symbols that stand for non-finite values, the kernel's own
// infinity "∞" among them.
bool is_special_name(std::string_view n) {
  return n == "infinity" || n == "inf" || n == "oo" || n == "zoo" || n == "nan" || n == "NaN" || n == "\u221E";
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

// Whether a node of x may stand for a non-finite value: a special symbol, a
// NaN or infinite Float, or a node kind the walk does not look into. Explicit
// stack, each node once, at any depth: a deep rational expression in plain
// symbols is finite wherever it is defined, and its canonical form decides it.
bool may_be_non_finite(const ExprPool& pool, ExprId root) {
  absl::flat_hash_set<ExprId, KeyedIntHash> visited;
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId x = stack.back();
    stack.pop_back();
    if (!visited.insert(x).second) continue;
    const bool non_finite = std::visit(
        overloaded{
            [](const node::Integer&) { return false; },
            [](const node::Rational&) { return false; },
            [](const node::Float& f) { return f.value.is_nan() || f.value.is_inf(); },
            [](const node::Symbol& s) { return is_special_name(s.name); },
            [&](const node::Add& a) {
              stack.insert(stack.end(), a.args.begin(), a.args.end());
              return false;
            },
            [&](const node::Mul& m) {
              stack.insert(stack.end(), m.args.begin(), m.args.end());
              return false;
            },
            [&](const node::Func& f) {
              stack.insert(stack.end(), f.args.begin(), f.args.end());
              return false;
            },
            [&](const node::Pow& p) {
              stack.push_back(p.base);
              stack.push_back(p.exp);
              return false;
            },
            for_kinds<node::Piecewise, node::Predicate, node::Forall, node::Exists, node::BigO, node::RootSum>(
                [](const auto&) { return true; }),
        },
        pool.get(x));
    if (non_finite) return true;
  }
  return false;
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

// The ball of the symbol at position j of the sorted list in round i.
ArbBall probe_symbol_ball(const node::Symbol& s, long i, long j) {
  if (s.name == "pi") return probe_ball([](mpfr_ptr v, mpfr_rnd_t r) { mpfr_const_pi(v, r); });
  if (s.domain == Domain::Integer) return ArbBall::from_rational(BigRat(7 + 101 * i + 11 * j), kProbePrec);
  BigRat q(BigInt(733 + 1123 * i + 269 * j), BigInt(1021 + 7 * i));
  q.canonicalize();
  return probe_ball([&](mpfr_ptr v, mpfr_rnd_t r) { mpfr_set_q(v, q.get_mpq_t(), r); });
}

bool ball_excludes_zero(const ArbBall& b) {
  if (!is_finite(b.mid) || !is_finite(b.rad)) return false;
  BigFloat lo = b.lo(), hi = b.hi();
  if (lo.is_nan() || hi.is_nan()) return false;
  return mpfr_sgn(lo.inner()) > 0 || mpfr_sgn(hi.inner()) < 0;
}

// One probing round: non-zero when the enclosure excludes 0.
bool probe_excludes_zero(const ExprPool& pool, ExprId e, const std::vector<ExprId>& symbols, int round) {
  BallBindings bindings(kProbePrec);
  for (std::size_t j = 0; j < symbols.size(); ++j) {
    const auto& s = std::get<node::Symbol>(pool.get(symbols[j]));
    insert_ball_binding(bindings, symbols[j], probe_symbol_ball(s, round, static_cast<long>(j)));
  }
  std::optional<ArbBall> b = eval_ball(bindings, e, pool);
  return b && ball_excludes_zero(*b);
}

// A negative rational under a square root (sqrt(q) or q^(k/2)).
bool is_negative_radicand_root(const ExprPool& pool, const ExprNode& n) {
  auto negative = [&](ExprId a) {
    const ExprNode& v = pool.get(a);
    if (const auto* i = std::get_if<node::Integer>(&v)) return i->value < 0;
    if (const auto* q = std::get_if<node::Rational>(&v)) return q->value < 0;
    return false;
  };
  if (const auto* f = std::get_if<node::Func>(&n))
    return f->name == "sqrt" && f->args.size() == 1 && negative(f->args[0]);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const auto* r = std::get_if<node::Rational>(&pool.get(p->exp));
    return r != nullptr && r->value.get_den() == 2 && negative(p->base);
  }
  return false;
}

bool has_negative_radicand(const ExprPool& pool, ExprId root) {
  absl::flat_hash_set<ExprId, KeyedIntHash> seen;
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId x = stack.back();
    stack.pop_back();
    if (!seen.insert(x).second) continue;
    const ExprNode& n = pool.get(x);
    if (is_negative_radicand_root(pool, n)) return true;
    for (const Child& c : children(n)) stack.push_back(c.id);
  }
  return false;
}

using ComplexMemo = absl::flat_hash_map<ExprId, std::optional<ComplexBall>, KeyedIntHash>;

// The complex ball of e: numbers, bound symbols (real balls), sums,
// products, integer powers and square roots (principal branch); none for
// anything else. The input's depth is checked before probing.
std::optional<ComplexBall> complex_probe(const ExprPool& pool, ExprId e,
                                         const absl::flat_hash_map<ExprId, ArbBall, KeyedIntHash>& bound,
                                         ComplexMemo& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const ExprNode& n = pool.get(e);
  std::optional<ComplexBall> out;
  if (const auto* i = std::get_if<node::Integer>(&n)) {
    out = ComplexBall::from_rational(BigRat(i->value));
  } else if (const auto* q = std::get_if<node::Rational>(&n)) {
    out = ComplexBall::from_rational(q->value);
  } else if (std::holds_alternative<node::Symbol>(n)) {
    if (auto it = bound.find(e); it != bound.end()) {
      out = ComplexBall{it->second, ArbBall::exact_int(0, kProbePrec)};
    }
  } else if (const auto* a = std::get_if<node::Add>(&n)) {
    std::optional<ComplexBall> acc = ComplexBall::from_rational(BigRat(0));
    for (ExprId t : a->args) {
      std::optional<ComplexBall> v = complex_probe(pool, t, bound, memo);
      if (!v) {
        acc.reset();
        break;
      }
      acc = ComplexBall::add(*acc, *v);
    }
    out = std::move(acc);
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    std::optional<ComplexBall> acc = ComplexBall::from_rational(BigRat(1));
    for (ExprId f : m->args) {
      std::optional<ComplexBall> v = complex_probe(pool, f, bound, memo);
      if (!v) {
        acc.reset();
        break;
      }
      acc = ComplexBall::mul(*acc, *v);
    }
    out = std::move(acc);
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprNode& x = pool.get(p->exp);
    std::optional<ComplexBall> b = complex_probe(pool, p->base, bound, memo);
    if (b) {
      if (const auto* k = std::get_if<node::Integer>(&x); k && k->value.fits_slong_p()) {
        out = ComplexBall::powi(*b, k->value.get_si());
      } else if (const auto* r = std::get_if<node::Rational>(&x);
                 r && r->value.get_den() == 2 && r->value.get_num().fits_slong_p()) {
        if (std::optional<ComplexBall> root = ComplexBall::sqrt(*b)) {
          out = ComplexBall::powi(*root, r->value.get_num().get_si());
        }
      }
    }
  } else if (const auto* f = std::get_if<node::Func>(&n); f && f->name == "sqrt" && f->args.size() == 1) {
    if (std::optional<ComplexBall> b = complex_probe(pool, f->args[0], bound, memo)) out = ComplexBall::sqrt(*b);
  }
  memo.emplace(e, out);
  return out;
}

// One complex probing round: non-zero when the real or the imaginary part
// excludes 0.
bool complex_probe_excludes_zero(const ExprPool& pool, ExprId e, const std::vector<ExprId>& symbols, int round) {
  absl::flat_hash_map<ExprId, ArbBall, KeyedIntHash> bound;
  for (std::size_t j = 0; j < symbols.size(); ++j) {
    const auto& s = std::get<node::Symbol>(pool.get(symbols[j]));
    bound.emplace(symbols[j], probe_symbol_ball(s, round, static_cast<long>(j)));
  }
  ComplexMemo memo;
  std::optional<ComplexBall> z = complex_probe(pool, e, bound, memo);
  return z && (ball_excludes_zero(z->re) || ball_excludes_zero(z->im));
}

// The canonical rational form's answer: zero, non-zero over plain symbols,
// none otherwise (also when the conversion refuses).
std::optional<ZeroAnswer> canonical_form_answer(const ExprPool& pool, ExprId e) {
  if (may_be_non_finite(pool, e)) return std::nullopt;
  auto rf = rational_function_over_generators(e, {}, pool);
  if (!rf.ok()) return std::nullopt;
  if (rf->first.numer.is_zero()) return ZeroAnswer::Zero;
  for (ExprId g : rf->second) {
    const auto* s = std::get_if<node::Symbol>(&pool.get(g));
    if (s == nullptr || is_imaginary_unit(pool, g) || is_special_name(s->name)) return std::nullopt;
  }
  return ZeroAnswer::NonZero;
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
      if (f->name == "exp" && !may_be_non_finite(pool, f->args[0])) return ZeroAnswer::NonZero;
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
      const bool complex = has_negative_radicand(pool, e);
      for (int round = 0; round < 3; ++round) {
        if (complex ? complex_probe_excludes_zero(pool, e, symbols, round)
                    : probe_excludes_zero(pool, e, symbols, round)) {
          return ZeroAnswer::NonZero;
        }
      }
    }
  }

  // 4. Simplification retries: only a proof of zero counts.
  ExprId h = simplify_expanded(e, pool).value;
  if (simplifies_to_zero(pool, h)) return ZeroAnswer::Zero;
  if (simplifies_to_zero(pool, simplify_log_exp(e, pool, {}).value)) return ZeroAnswer::Zero;
  if (simplifies_to_zero(pool, simplify_log_exp(h, pool, {}).value)) return ZeroAnswer::Zero;
  if (simplifies_to_zero(pool, simplify_trig_normal_form(e, pool).value)) return ZeroAnswer::Zero;

  // 5. The canonical rational form, of the expression and of its expansion.
  if (std::optional<ZeroAnswer> a = canonical_form_answer(pool, e)) return *a;
  if (h != e) {
    if (std::optional<ZeroAnswer> a = canonical_form_answer(pool, h)) return *a;
  }
  return ZeroAnswer::Undecided;
}

ZeroAnswer is_zero_simplified(ExprPool& pool, ExprId e) { return zero_test(pool, simplify(e, pool).value, 0); }

}  // namespace veltrane
