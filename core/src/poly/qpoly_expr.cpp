// Conversions between expressions and dense rational polynomials and
// rational functions in one variable, and the RatFn normal form.
//
// The converters are silent: a shape they do not accept gives no value and
// no reason (the coded converters of expr_to_poly.cpp explain refusals).
// expr_to_qpoly accepts expanded polynomials with exact constant
// coefficients and constant multiples of such sums; expr_to_ratfn multiplies
// every sum and product out without cancelling, so callers that need the
// normal form cancel once at the end through RatFn::make.
//
// Both walk the expression recursively (the rational-function walk converts
// each distinct node once); an expression nested deeper than
// kMaxConversionDepth, a power past the dense-degree ceiling and an
// exhausted budget or requested cancellation also give no value.
#include <deque>
#include <limits>
#include <variant>

#include "base/overloaded.hpp"
#include "base/panic.hpp"
#include "base/small_int_map.hpp"
#include "budget/budget.hpp"
#include "kernel/dag.hpp"
#include "kernel/walk.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {
namespace {

constexpr std::uint32_t kMaxConversionDepth = 4096;
constexpr unsigned kSmallIntDepth = 8;

bool fits_i64(const BigInt& v) {
  return v >= BigInt(std::numeric_limits<long>::min()) && v <= BigInt(std::numeric_limits<long>::max());
}

// |v|^|e| estimated in bits, for the coefficient-size ceiling of powers.
bool power_too_large(const BigRat& v, std::uint64_t e) {
  const std::uint64_t bits = std::max(mpz_sizeinbase(v.get_num_mpz_t(), 2), mpz_sizeinbase(v.get_den_mpz_t(), 2));
  if (bits <= 1) return false;  // 0, ±1 and ±1/1: any power stays small
  return e > kCoefficientBitsCeiling / bits;
}

BigRat rat_pow(const BigRat& v, std::uint64_t e) {
  BigRat out;
  mpz_pow_ui(out.get_num_mpz_t(), v.get_num_mpz_t(), e);
  mpz_pow_ui(out.get_den_mpz_t(), v.get_den_mpz_t(), e);
  out.canonicalize();
  return out;
}

bool stopped() { return is_cancelled() || check_time_and_steps().has_value(); }

// Adds c·x^i into acc, growing it with zeros as needed.
void add_at(QPoly& acc, std::size_t i, const BigRat& c) {
  if (acc.size() <= i) acc.resize(i + 1);
  acc[i] += c;
}

bool add_poly_into(QPoly& acc, ExprId e, ExprId x, const ExprPool& pool);

// One factor of a product or one term free of x, as a constant.
bool add_constant_into(QPoly& acc, ExprId e, const ExprPool& pool) {
  std::optional<BigRat> v = expr_to_qpoly_term(e, pool);
  if (!v) return false;
  add_at(acc, 0, *v);
  return true;
}

bool add_poly_into(QPoly& acc, ExprId e, ExprId x, const ExprPool& pool) {
  if (e == x) {
    add_at(acc, 1, BigRat(1));
    return true;
  }
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) {
    add_at(acc, 0, BigRat(i->value));
    return true;
  }
  if (const auto* q = std::get_if<node::Rational>(&n)) {
    add_at(acc, 0, q->value);
    return true;
  }
  if (const auto* a = std::get_if<node::Add>(&n)) {
    for (ExprId arg : a->args) {
      if (!add_poly_into(acc, arg, x, pool)) return false;
    }
    return true;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    BigRat c = 1;
    std::optional<ExprId> dependent;
    for (ExprId f : m->args) {
      if (is_free_of(pool, f, x)) {
        std::optional<BigRat> v = expr_to_qpoly_term(f, pool);
        if (!v) return false;
        c *= *v;
      } else if (dependent) {
        return false;  // products of non-constant factors are not expanded
      } else {
        dependent = f;
      }
    }
    if (!dependent) {
      add_at(acc, 0, c);
      return true;
    }
    QPoly inner;
    if (!add_poly_into(inner, *dependent, x, pool)) return false;
    for (std::size_t j = 0; j < inner.size(); ++j) {
      if (inner[j] != 0) add_at(acc, j, c * inner[j]);
    }
    return true;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    if (p->base == x) {
      const std::optional<std::int64_t> k = expr_as_small_int(pool, p->exp, kSmallIntDepth);
      if (k && *k >= 0 && *k < (std::int64_t{1} << 32)) {
        if (*k > kDenseDegreeCeiling) return false;
        add_at(acc, static_cast<std::size_t>(*k), BigRat(1));
        return true;
      }
    }
  }
  if (!is_free_of(pool, e, x)) return false;
  return add_constant_into(acc, e, pool);
}

using Pair = std::pair<QPoly, QPoly>;
// The pairs of the nodes converted so far: a subexpression shared by several
// parents is converted once. The answers stay where they are stored (a
// deque does not move its elements), so a parent reads them in place.
struct PairMemo {
  std::deque<std::optional<Pair>> answers;
  SmallIntMap<ExprId, std::size_t> at;
  // A product or power refused on its predicted size: it ends the
  // conversion, and is no answer about the node.
  std::optional<BudgetExceeded> refused;
};

// qpoly_mul(a, b), or nothing when its predicted size is refused (kept in
// the memo).
std::optional<QPoly> charged_mul(const QPoly& a, const QPoly& b, PairMemo& memo) {
  if (std::optional<BudgetExceeded> stop = qpoly_product_charge(a, b)) {
    memo.refused = stop;
    return std::nullopt;
  }
  return qpoly_mul(a, b);
}

const std::optional<Pair>& ratfn_of(ExprId e, ExprId x, const ExprPool& pool, PairMemo& memo);

std::optional<Pair> ratfn_node(ExprId e, ExprId x, const ExprPool& pool, PairMemo& memo) {
  if (stopped()) return std::nullopt;
  if (e == x) return Pair{QPoly{BigRat(0), BigRat(1)}, qpoly_one()};
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return Pair{QPoly{BigRat(i->value)}, qpoly_one()};
  if (const auto* q = std::get_if<node::Rational>(&n)) return Pair{QPoly{q->value}, qpoly_one()};
  if (const auto* a = std::get_if<node::Add>(&n)) {
    Pair acc{QPoly{}, qpoly_one()};
    for (ExprId arg : a->args) {
      const std::optional<Pair>& t = ratfn_of(arg, x, pool, memo);
      if (!t) return std::nullopt;
      if (qpoly_degree(acc.second) + qpoly_degree(t->second) > kDenseDegreeCeiling) return std::nullopt;
      // Both denominators 1: the sum of the numerators, as the products give.
      if (acc.second.size() == 1 && t->second.size() == 1 && acc.second[0] == 1 && t->second[0] == 1) {
        qpoly_add_into(acc.first, t->first);
        continue;
      }
      std::optional<QPoly> left = charged_mul(acc.first, t->second, memo);
      std::optional<QPoly> right = left ? charged_mul(t->first, acc.second, memo) : std::nullopt;
      std::optional<QPoly> den = right ? charged_mul(acc.second, t->second, memo) : std::nullopt;
      if (!den) return std::nullopt;
      acc.first = qpoly_add(*left, *right);
      acc.second = std::move(*den);
    }
    return acc;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    Pair acc{qpoly_one(), qpoly_one()};
    for (ExprId arg : m->args) {
      const std::optional<Pair>& t = ratfn_of(arg, x, pool, memo);
      if (!t) return std::nullopt;
      if (qpoly_degree(acc.first) + qpoly_degree(t->first) > kDenseDegreeCeiling ||
          qpoly_degree(acc.second) + qpoly_degree(t->second) > kDenseDegreeCeiling) {
        return std::nullopt;
      }
      std::optional<QPoly> num = charged_mul(acc.first, t->first, memo);
      std::optional<QPoly> den = num ? charged_mul(acc.second, t->second, memo) : std::nullopt;
      if (!den) return std::nullopt;
      acc.first = std::move(*num);
      acc.second = std::move(*den);
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const std::optional<std::int64_t> k = expr_as_small_int(pool, p->exp, kSmallIntDepth);
    if (!k) return std::nullopt;
    const std::uint64_t mag = *k < 0 ? static_cast<std::uint64_t>(-(*k + 1)) + 1 : static_cast<std::uint64_t>(*k);
    if (mag >= (std::uint64_t{1} << 32)) return std::nullopt;
    const std::optional<Pair>& b = ratfn_of(p->base, x, pool, memo);
    if (!b) return std::nullopt;
    const auto n32 = static_cast<std::uint32_t>(mag);
    auto fits = [&](const QPoly& q) {
      const std::int64_t d = qpoly_degree(q);
      return d <= 0 || static_cast<std::uint64_t>(d) * mag <= static_cast<std::uint64_t>(kDenseDegreeCeiling);
    };
    if (!fits(b->first) || !fits(b->second)) return std::nullopt;
    for (const QPoly* part : {&b->first, &b->second}) {
      for (const BigRat& c : *part) {
        if (power_too_large(c, mag)) return std::nullopt;
      }
    }
    if (*k < 0 && qpoly_degree(b->first) < 0) return std::nullopt;
    std::optional<QPoly> top = qpoly_pow_checked(b->first, n32, &memo.refused);
    if (!top) return std::nullopt;
    std::optional<QPoly> bottom = qpoly_pow_checked(b->second, n32, &memo.refused);
    if (!bottom) return std::nullopt;
    if (*k >= 0) return Pair{std::move(*top), std::move(*bottom)};
    return Pair{std::move(*bottom), std::move(*top)};
  }
  return std::nullopt;
}

const std::optional<Pair>& ratfn_of(ExprId e, ExprId x, const ExprPool& pool, PairMemo& memo) {
  if (auto it = memo.at.find(e); it != memo.at.end()) return memo.answers[it->second];
  memo.answers.push_back(ratfn_node(e, x, pool, memo));
  // A stop is not an answer about the node: it is not kept for the node.
  if (memo.answers.back() || (!memo.refused && !budget_stop_reached())) memo.at.emplace(e, memo.answers.size() - 1);
  return memo.answers.back();
}

}  // namespace

std::optional<BigRat> expr_to_qpoly_term(ExprId expr, const ExprPool& pool) {
  const ExprNode& n = pool.get(expr);
  if (const auto* i = std::get_if<node::Integer>(&n)) return BigRat(i->value);
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value;
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    if (pool.depth(expr) > kMaxConversionDepth) return std::nullopt;
    BigRat acc = 1;
    for (ExprId f : m->args) {
      std::optional<BigRat> v = expr_to_qpoly_term(f, pool);
      if (!v) return std::nullopt;
      acc *= *v;
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const auto* e = std::get_if<node::Integer>(&pool.get(p->exp));
    if (e == nullptr) return std::nullopt;
    if (pool.depth(expr) > kMaxConversionDepth) return std::nullopt;
    std::optional<BigRat> v = expr_to_qpoly_term(p->base, pool);
    if (!v) return std::nullopt;
    if (!fits_i64(e->value)) {
      // Only 1, -1 and (to a positive power) 0 have exact powers this large.
      if (*v == 1 || (*v == 0 && sgn(e->value) > 0)) return *v;
      if (*v == -1) return BigRat(mpz_odd_p(e->value.get_mpz_t()) != 0 ? -1 : 1);
      return std::nullopt;
    }
    const long k = e->value.get_si();
    const std::uint64_t mag = k < 0 ? static_cast<std::uint64_t>(-(k + 1)) + 1 : static_cast<std::uint64_t>(k);
    if (k < 0 && *v == 0) return std::nullopt;
    // The exact power of a value other than 0 and ±1 outgrows memory long
    // before the exponent's 64 bits: refuse one past the coefficient ceiling.
    if (power_too_large(*v, mag)) return std::nullopt;
    BigRat out = rat_pow(*v, mag);
    if (k < 0) out = 1 / out;
    return out;
  }
  return std::nullopt;
}

std::optional<QPoly> expr_to_qpoly(ExprId expr, ExprId var, const ExprPool& pool) {
  if (pool.depth(expr) > kMaxConversionDepth || stopped()) return std::nullopt;
  QPoly acc;
  if (!add_poly_into(acc, expr, var, pool)) return std::nullopt;
  qpoly_trim(acc);
  return acc;
}

ExprId qpoly_to_expr(const QPoly& p, ExprId var, ExprPool& pool) {
  QPoly c = p;
  qpoly_trim(c);
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i] == 0) continue;
    const bool integral = c[i].get_den() == 1;
    auto coeff = [&] {
      return integral ? pool.intern(node::Integer{c[i].get_num()}) : pool.intern(node::Rational{c[i]});
    };
    if (i == 0) {
      terms.push_back(coeff());
      continue;
    }
    const ExprId power = i == 1 ? var : pool.pow(var, pool.integer_i64(static_cast<std::int64_t>(i)));
    terms.push_back(c[i] == 1 ? power : pool.mul({coeff(), power}));
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

std::optional<std::pair<QPoly, QPoly>> expr_to_ratfn(ExprId expr, ExprId var, const ExprPool& pool,
                                                     std::optional<BudgetExceeded>* refused) {
  if (pool.depth(expr) > kMaxConversionDepth) return std::nullopt;
  // Products and powers are multiplied out: the estimated size of that is
  // charged to the budget first.
  if (std::optional<BudgetExceeded> stop = charge_expansion_of(pool, expr, std::span(&var, 1))) {
    if (refused != nullptr) *refused = stop;
    return std::nullopt;
  }
  PairMemo memo;
  // The root is met once: it needs no memo entry.
  std::optional<Pair> out = ratfn_node(expr, var, pool, memo);
  if (!out && memo.refused && refused != nullptr) *refused = memo.refused;
  return out;
}

RatFn RatFn::make(QPoly num, QPoly den) {
  qpoly_trim(num);
  qpoly_trim(den);
  if (den.empty()) panic("RatFn: zero denominator");
  if (num.empty()) return RatFn{QPoly{}, qpoly_one()};
  // A constant denominator is coprime to every numerator: no gcd to take.
  if (den.size() > 1) {
    const QPoly g = qpoly_gcd(num, den);
    if (qpoly_degree(g) > 0) {
      num = qpoly_quo(num, g);
      den = qpoly_quo(den, g);
    }
  }
  if (den.back() != 1) {
    const BigRat inv = 1 / den.back();
    num = qpoly_scale(num, inv);
    den = qpoly_scale(den, inv);
  }
  return RatFn{std::move(num), std::move(den)};
}

RatFn RatFn::from_rational(const BigRat& c) { return make(QPoly{c}, qpoly_one()); }

RatFn RatFn::from_i64(std::int64_t n) { return make(QPoly{BigRat(static_cast<long>(n))}, qpoly_one()); }

RatFn RatFn::from_poly(const QPoly& p) { return make(p, qpoly_one()); }

RatFn RatFn::add(const RatFn& a, const RatFn& b) {
  if (a.num.empty()) return b;
  if (b.num.empty()) return a;
  if (a.den == b.den) return make(qpoly_add(a.num, b.num), a.den);
  return make(qpoly_add(qpoly_mul(a.num, b.den), qpoly_mul(b.num, a.den)), qpoly_mul(a.den, b.den));
}

RatFn RatFn::mul(const RatFn& a, const RatFn& b) {
  if (a.num.empty() || b.num.empty()) return RatFn{QPoly{}, qpoly_one()};
  return make(qpoly_mul(a.num, b.num), qpoly_mul(a.den, b.den));
}

// Negating a normal form keeps it normal: no gcd is needed.
RatFn RatFn::neg(const RatFn& a) { return RatFn{qpoly_scale(a.num, BigRat(-1)), a.den}; }

RatFn RatFn::derivative() const {
  QPoly n1 = qpoly_mul(qpoly_derivative(num), den);
  QPoly n2 = qpoly_mul(num, qpoly_derivative(den));
  return make(qpoly_sub(n1, n2), qpoly_mul(den, den));
}

}  // namespace veltrane
