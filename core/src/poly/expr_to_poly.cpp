// Expression to univariate polynomial conversion.
//
// expr_to_int_poly_terms and expr_to_rat_poly_terms read an expression in one
// variable into a sparse exponent -> coefficient map, recursively over Add,
// Mul and Pow with a constant non-negative Integer exponent; every other
// construct is refused with the ConversionError that names it. Within a
// node the exponent is checked before the base is converted, and within a
// sum or product the first failing argument decides the error. The maps are
// sparse, so x^1000000 costs one entry here (the dense FLINT polynomial made
// from it costs one coefficient per degree).
#include <limits>
#include <variant>

#include <string>
#include <unordered_map>

#include "base/overloaded.hpp"
#include "base/panic.hpp"
#include "budget/budget.hpp"
#include "kernel/dag.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {
namespace {

constexpr std::uint64_t kMaxExponent = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kCoefficientBitsCeiling = std::uint64_t{1} << 32;

template <class C>
using TermMap = std::map<std::uint32_t, C>;

template <class C>
void add_into(TermMap<C>& acc, std::uint32_t e, const C& c) {
  auto [it, fresh] = acc.try_emplace(e, c);
  if (!fresh) {
    it->second += c;
    if (it->second == 0) acc.erase(it);
  }
}

template <class C>
TermMap<C> map_add(TermMap<C> a, const TermMap<C>& b) {
  for (const auto& [e, c] : b) add_into(a, e, c);
  return a;
}

std::uint64_t coefficient_limbs(const BigInt& c) { return mpz_size(c.get_mpz_t()); }
std::uint64_t coefficient_limbs(const BigRat& c) { return mpz_size(c.get_num_mpz_t()) + mpz_size(c.get_den_mpz_t()); }

template <class C>
std::uint64_t largest_limbs(const TermMap<C>& a) {
  std::uint64_t limbs = 1;
  for (const auto& [e, c] : a) limbs = std::max(limbs, coefficient_limbs(c));
  return limbs;
}

// The product's work is charged to the budget first, and the budget is
// polled once per term of a.
template <class C>
Result<TermMap<C>, ConversionError> map_mul(const TermMap<C>& a, const TermMap<C>& b) {
  if (a.size() > 1 && b.size() > 1) {
    // The product has at most one term per degree up to the sum of the two.
    const std::uint64_t degrees = std::uint64_t{a.rbegin()->first} + b.rbegin()->first + 1;
    if (std::optional<BudgetExceeded> stop = charge_polynomial_product(static_cast<std::uint64_t>(a.size()) * b.size(),
                                                                       largest_limbs(a), largest_limbs(b), degrees)) {
      return err(ConversionError::budget_stop(*stop));
    }
  }
  TermMap<C> out;
  for (const auto& [ea, ca] : a) {
    if (b.size() > 1) {
      if (std::optional<BudgetExceeded> stop = poll_budget()) return err(ConversionError::budget_stop(*stop));
    }
    for (const auto& [eb, cb] : b) {
      C prod = ca * cb;
      if (prod == 0) continue;
      const std::uint64_t e = std::uint64_t{ea} + eb;
      if (e > kMaxExponent) return err(ConversionError::of(ConversionError::Kind::ExponentTooLarge));
      add_into(out, static_cast<std::uint32_t>(e), prod);
    }
  }
  return out;
}

template <class C>
TermMap<C> map_one() {
  TermMap<C> m;
  m.emplace(0, C(1));
  return m;
}

std::uint64_t coefficient_bits(const BigInt& c) { return mpz_sizeinbase(c.get_mpz_t(), 2); }
std::uint64_t coefficient_bits(const BigRat& c) {
  return std::max(mpz_sizeinbase(c.get_num_mpz_t(), 2), mpz_sizeinbase(c.get_den_mpz_t(), 2));
}

// Whether base^n stays within the ceilings of dense polynomials: a power of
// a sum has up to deg·n + 1 coefficients (refused past the degree ceiling),
// and its coefficients up to n·(bits + log2(terms)) bits (refused past 2^32
// bits). Powers of a single term are sparse and only their coefficient size
// counts.
template <class C>
bool map_pow_fits(const TermMap<C>& base, std::uint32_t n) {
  if (n <= 1 || base.empty()) return true;
  std::uint64_t bits = 0;
  for (const auto& [e, c] : base) bits = std::max(bits, coefficient_bits(c));
  if (base.size() == 1) return bits <= 1 || bits * n <= kCoefficientBitsCeiling;
  if (std::uint64_t{base.rbegin()->first} * n > static_cast<std::uint64_t>(kUniPolyDegreeCeiling)) return false;
  for (std::size_t t = base.size(); t > 1; t >>= 1) ++bits;
  return bits * n <= kCoefficientBitsCeiling;
}

// The nonzero coefficients of a FLINT polynomial, as a map.
TermMap<BigInt> fmpz_poly_terms(const fmpz_poly_t p) {
  TermMap<BigInt> out;
  for (slong i = 0; i <= fmpz_poly_degree(p); ++i) {
    const fmpz* c = fmpz_poly_get_coeff_ptr(p, i);
    if (!fmpz_is_zero(c)) out.emplace_hint(out.end(), static_cast<std::uint32_t>(i), fmpz_to_integer(c));
  }
  return out;
}

// Whether a power of base is computed densely: a base of two or more terms
// with at least a quarter of its coefficients nonzero, like x + 1. Its
// powers are dense, and FLINT's powering (fast multiplication, binomial
// expansion for two terms) replaces products of maps that are quadratic in
// the number of terms: (x + 1)^4095 took seconds as millions of products.
template <class C>
bool dense_power(const TermMap<C>& base) {
  return base.size() >= 2 && std::uint64_t{base.rbegin()->first} + 1 <= 4 * std::uint64_t{base.size()};
}

// The base's degree is within the dense ceiling: map_pow_fits bounds the
// power's degree before any power is taken.
TermMap<BigInt> flint_pow(const TermMap<BigInt>& base, std::uint32_t n) {
  const FlintPoly p = int_terms_to_fmpz_poly(base);
  FlintPoly r;
  fmpz_poly_pow(r.get(), p.get(), n);
  return fmpz_poly_terms(r.get());
}

// Over Q: (P/d)^n = P^n / d^n for the common denominator d of the base.
TermMap<BigRat> flint_pow(const TermMap<BigRat>& base, std::uint32_t n) {
  BigInt d = 1;
  for (const auto& [e, c] : base) d = lcm(d, BigInt(c.get_den()));
  TermMap<BigInt> scaled;
  for (const auto& [e, c] : base) scaled.emplace_hint(scaled.end(), e, BigInt(c.get_num() * (d / c.get_den())));
  BigInt dn;
  mpz_pow_ui(dn.get_mpz_t(), d.get_mpz_t(), n);
  TermMap<BigRat> out;
  for (auto& [e, c] : flint_pow(scaled, n)) {
    BigRat q(c, dn);
    q.canonicalize();
    out.emplace_hint(out.end(), e, std::move(q));
  }
  return out;
}

// base^n by repeated squaring; n = 0 gives 1, also for a zero base.
template <class C>
Result<TermMap<C>, ConversionError> map_pow(const TermMap<C>& base, std::uint32_t n) {
  if (n == 0) return map_one<C>();
  if (n == 1) return base;
  if (dense_power(base)) {
    // One FLINT call that no poll reaches: its dense result (degree·n + 1
    // coefficients of up to n times the base's bits) is charged first.
    std::uint64_t bits = 0;
    for (const auto& [e, c] : base) bits = std::max(bits, coefficient_bits(c));
    for (std::size_t t = base.size(); t > 1; t >>= 1) ++bits;
    const std::uint64_t coefficients = std::uint64_t{base.rbegin()->first} * n + 1;
    const std::uint64_t bytes = sat_mul(coefficients, sat_add(sat_mul(bits, n) / 8, 16));
    if (std::optional<BudgetExceeded> stop = charge_expansion(bytes, ExactPeak::HugeProduct)) {
      return err(ConversionError::budget_stop(*stop));
    }
    return flint_pow(base, n);
  }
  auto half = map_pow(base, n / 2);
  if (!half) return half;
  auto sq = map_mul(*half, *half);
  if (!sq || n % 2 == 0) return sq;
  return map_mul(*sq, base);
}

// C is BigInt or BigRat; the two converters differ only at Rational nodes.
// The walk is a post-order with an explicit stack (expressions may be nested
// deeper than a thread's stack follows): a sum or product frame folds its
// operands' maps in argument order, a power frame raises its base's map, and
// the first refusal met in that order ends the conversion. The map of every
// finished sum, product and power is kept by node id, so a subexpression
// shared by several parents (x·t₁ − t₀ recurrences build such DAGs) is
// converted once, not once per path to it.
template <class C>
Result<TermMap<C>, ConversionError> convert(ExprId root, ExprId var, const ExprPool& pool) {
  using K = ConversionError::Kind;
  using R = Result<TermMap<C>, ConversionError>;
  // ∞ is no number of a polynomial, even when it is the variable itself.
  if (pool.holds_infinity(root)) return err(ConversionError::of(K::Infinity));
  enum class Op : std::uint8_t { Add, Mul, Pow };
  struct Frame {
    Op op;
    const IdList* args;  // Add, Mul: the node's arguments (stable in the pool)
    ExprId base;         // Pow
    std::uint32_t n;     // Pow: the exponent
    std::size_t next;
    TermMap<C> acc;
    ExprId id;
  };
  std::vector<Frame> stack;
  std::unordered_map<ExprId, TermMap<C>> finished;

  auto constant = [](const C& c) {
    TermMap<C> m;
    if (c != 0) m.emplace(0, c);
    return m;
  };
  // Results made in place (a moved temporary trips a false uninitialised-use
  // warning in some builds).
  auto value = [](TermMap<C> m) { return std::optional<R>(std::in_place, std::move(m)); };
  auto refuse = [](ConversionError e) { return std::optional<R>(std::in_place, err(std::move(e))); };
  // A leaf's map or refusal; for a compound node a new frame and no result.
  NodePoll poll;
  auto enter = [&](ExprId id) -> std::optional<R> {
    if (auto seen = finished.find(id); seen != finished.end()) return value(seen->second);
    if (poll()) return refuse(ConversionError::budget_stop(*poll.stop));
    const ExprNode& n = pool.get(id);
    return std::visit(overloaded{
                          [&](const node::Symbol& s) -> std::optional<R> {
                            if (id != var) return refuse(ConversionError::unexpected_symbol(s.name));
                            TermMap<C> m;
                            m.emplace(1, C(1));
                            return value(std::move(m));
                          },
                          [&](const node::Integer& i) -> std::optional<R> { return value(constant(C(i.value))); },
                          [&](const node::Rational& q) -> std::optional<R> {
                            // A Rational node whose denominator is 1 reads as an integer.
                            if constexpr (std::is_same_v<C, BigRat>)
                              return value(constant(q.value));
                            else if (q.value.get_den() == 1)
                              return value(constant(C(q.value.get_num())));
                            else
                              return refuse(ConversionError::of(K::NonIntegerCoefficient));
                          },
                          [&](const node::Float&) -> std::optional<R> {
                            return refuse(ConversionError::of(K::NonIntegerCoefficient));
                          },
                          [&](const node::Add& a) -> std::optional<R> {
                            stack.push_back(Frame{Op::Add, &a.args, 0, 0, 0, TermMap<C>{}, id});
                            return std::nullopt;
                          },
                          [&](const node::Mul& m) -> std::optional<R> {
                            stack.push_back(Frame{Op::Mul, &m.args, 0, 0, 0, map_one<C>(), id});
                            return std::nullopt;
                          },
                          [&](const node::Pow& p) -> std::optional<R> {
                            // The exponent is examined before the base is converted.
                            const auto* e = std::get_if<node::Integer>(&pool.get(p.exp));
                            if (e == nullptr) return refuse(ConversionError::of(K::NonConstantExponent));
                            if (sgn(e->value) < 0) {
                              // c^(-n) with a non-zero Integer c is the rational constant
                              // 1/c^n (Python's x/2 holds 2^(-1)): not an integer
                              // coefficient, but the rational converter's constant.
                              const auto* c = std::get_if<node::Integer>(&pool.get(p.base));
                              if (c == nullptr || c->value == 0)
                                return refuse(ConversionError::of(K::NegativeExponent));
                              if constexpr (std::is_same_v<C, BigInt>) {
                                return refuse(ConversionError::of(K::NonIntegerCoefficient));
                              } else {
                                const BigInt mag = -e->value;
                                const std::uint64_t bits = coefficient_bits(c->value);
                                if (mag > kMaxExponent || (bits > 1 && mag.get_ui() > kCoefficientBitsCeiling / bits)) {
                                  return refuse(ConversionError::of(K::ExponentTooLarge));
                                }
                                BigInt power;
                                mpz_pow_ui(power.get_mpz_t(), c->value.get_mpz_t(), mag.get_ui());
                                return value(constant(BigRat(BigInt(1), power)));
                              }
                            }
                            if (e->value > kMaxExponent) return refuse(ConversionError::of(K::ExponentTooLarge));
                            stack.push_back(Frame{Op::Pow, nullptr, p.base,
                                                  static_cast<std::uint32_t>(e->value.get_ui()), 0, TermMap<C>{}, id});
                            return std::nullopt;
                          },
                          [&](const node::Func& f) -> std::optional<R> {
                            return refuse(ConversionError::unsupported_function(f.name));
                          },
                          [&](const node::Piecewise&) -> std::optional<R> {
                            return refuse(ConversionError::unsupported_function("Piecewise"));
                          },
                          [&](const node::Predicate&) -> std::optional<R> {
                            return refuse(ConversionError::unsupported_function("Predicate"));
                          },
                          [&](const node::Forall&) -> std::optional<R> {
                            return refuse(ConversionError::unsupported_function("quantifier"));
                          },
                          [&](const node::Exists&) -> std::optional<R> {
                            return refuse(ConversionError::unsupported_function("quantifier"));
                          },
                          [&](const node::BigO&) -> std::optional<R> {
                            return refuse(ConversionError::unsupported_function("BigO"));
                          },
                          [&](const node::RootSum&) -> std::optional<R> {
                            return refuse(ConversionError::unsupported_function("RootSum"));
                          },
                      },
                      n);
  };

  std::optional<R> done = enter(root);
  while (!done || !stack.empty()) {
    if (done) {
      // A finished operand: fold it into the frame that asked for it.
      if (!done->ok()) return std::move(*done);
      Frame& top = stack.back();
      TermMap<C> v = std::move(done->value());
      done.reset();
      switch (top.op) {
        case Op::Add: top.acc = map_add(std::move(top.acc), v); break;
        case Op::Mul: {
          auto p = map_mul(top.acc, v);
          if (!p) return p;
          top.acc = std::move(*p);
          break;
        }
        case Op::Pow: {
          if (!map_pow_fits(v, top.n)) return err(ConversionError::of(ConversionError::Kind::ExponentTooLarge));
          auto p = map_pow(v, top.n);
          if (!p) return p;
          top.acc = std::move(*p);
          break;
        }
      }
      continue;
    }
    Frame& top = stack.back();
    const std::size_t count = top.op == Op::Pow ? 1 : top.args->size();
    if (top.next == count) {
      if (stack.size() > 1) finished.emplace(top.id, top.acc);  // the root is not met again
      done.emplace(std::move(top.acc));
      stack.pop_back();
      if (stack.empty()) break;
      continue;
    }
    const ExprId kid = top.op == Op::Pow ? top.base : (*top.args)[top.next];
    ++top.next;
    done = enter(kid);
  }
  return std::move(*done);
}

// A dense polynomial has one coefficient per degree up to its top exponent.
template <class C>
bool dense_fits(const TermMap<C>& terms) {
  return terms.empty() || terms.rbegin()->first <= kUniPolyDegreeCeiling;
}

}  // namespace

// A shared power can make the polynomial astronomically larger than the
// expression: its estimated size is charged to the budget first.
Result<IntTermMap, ConversionError> expr_to_int_poly_terms(ExprId expr, ExprId var, const ExprPool& pool) {
  if (std::optional<BudgetExceeded> stop = charge_expansion_of(pool, expr, std::span(&var, 1))) {
    return err(ConversionError::budget_stop(*stop));
  }
  return convert<BigInt>(expr, var, pool);
}

Result<RatTermMap, ConversionError> expr_to_rat_poly_terms(ExprId expr, ExprId var, const ExprPool& pool) {
  if (std::optional<BudgetExceeded> stop = charge_expansion_of(pool, expr, std::span(&var, 1))) {
    return err(ConversionError::budget_stop(*stop));
  }
  return convert<BigRat>(expr, var, pool);
}

FlintPoly int_terms_to_fmpz_poly(const IntTermMap& terms) {
  if (!terms.empty() && terms.rbegin()->first > kUniPolyDegreeCeiling) {
    panic("int_terms_to_fmpz_poly: degree " + std::to_string(terms.rbegin()->first) +
          " is above the dense-polynomial ceiling " + std::to_string(kUniPolyDegreeCeiling));
  }
  FlintPoly p;
  for (const auto& [e, c] : terms) {
    Fmpz f = integer_to_fmpz(c);
    fmpz_poly_set_coeff_fmpz(p.get(), static_cast<slong>(e), f.get());
  }
  return p;
}

Result<UniPoly, ConversionError> UniPoly::from_symbolic(ExprId expr, ExprId var, const ExprPool& pool) {
  auto terms = expr_to_int_poly_terms(expr, var, pool);
  if (!terms) return err(std::move(terms).error());
  if (!dense_fits(*terms)) return err(ConversionError::of(ConversionError::Kind::ExponentTooLarge));
  return UniPoly{int_terms_to_fmpz_poly(*terms), var};
}

Result<UniPoly, ConversionError> int_poly_from_expr(ExprId expr, ExprId var, const ExprPool& pool) {
  auto first = UniPoly::from_symbolic(expr, var, pool);
  if (first || first.error().kind != ConversionError::Kind::NonIntegerCoefficient) return first;
  auto rat = expr_to_rat_poly_terms(expr, var, pool);
  if (!rat) return err(std::move(rat).error());
  if (!dense_fits(*rat)) return err(ConversionError::of(ConversionError::Kind::ExponentTooLarge));
  BigInt l = 1;
  for (const auto& [e, c] : *rat) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  IntTermMap scaled;
  for (const auto& [e, c] : *rat) {
    BigInt v = c.get_num() * (l / c.get_den());
    if (v != 0) scaled.emplace(e, std::move(v));
  }
  return UniPoly{int_terms_to_fmpz_poly(scaled), var};
}

}  // namespace veltrane
