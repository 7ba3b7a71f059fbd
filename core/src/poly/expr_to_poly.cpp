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

#include "base/overloaded.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {
namespace {

constexpr std::uint64_t kMaxExponent = std::numeric_limits<std::uint32_t>::max();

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

template <class C>
Result<TermMap<C>, ConversionError> map_mul(const TermMap<C>& a, const TermMap<C>& b) {
  TermMap<C> out;
  for (const auto& [ea, ca] : a) {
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

// base^n by repeated squaring; n = 0 gives 1, also for a zero base.
template <class C>
Result<TermMap<C>, ConversionError> map_pow(const TermMap<C>& base, std::uint32_t n) {
  if (n == 0) return map_one<C>();
  if (n == 1) return base;
  auto half = map_pow(base, n / 2);
  if (!half) return half;
  auto sq = map_mul(*half, *half);
  if (!sq || n % 2 == 0) return sq;
  return map_mul(*sq, base);
}

// C is BigInt or BigRat; the two converters differ only at Rational nodes.
template <class C>
Result<TermMap<C>, ConversionError> convert(ExprId id, ExprId var, const ExprPool& pool) {
  using K = ConversionError::Kind;
  using R = Result<TermMap<C>, ConversionError>;
  auto constant = [](const C& c) {
    TermMap<C> m;
    if (c != 0) m.emplace(0, c);
    return m;
  };
  const ExprNode& n = pool.get(id);
  return std::visit(
      overloaded{
          [&](const node::Symbol& s) -> R {
            if (id != var) return err(ConversionError::unexpected_symbol(s.name));
            TermMap<C> m;
            m.emplace(1, C(1));
            return m;
          },
          [&](const node::Integer& i) -> R { return constant(C(i.value)); },
          [&](const node::Rational& q) -> R {
            // A Rational node whose denominator is 1 reads as an integer.
            if constexpr (std::is_same_v<C, BigRat>) return constant(q.value);
            else if (q.value.get_den() == 1) return constant(C(q.value.get_num()));
            else return err(ConversionError::of(K::NonIntegerCoefficient));
          },
          [&](const node::Float&) -> R { return err(ConversionError::of(K::NonIntegerCoefficient)); },
          [&](const node::Add& a) -> R {
            TermMap<C> acc;
            for (ExprId arg : a.args) {
              auto t = convert<C>(arg, var, pool);
              if (!t) return t;
              acc = map_add(std::move(acc), *t);
            }
            return acc;
          },
          [&](const node::Mul& m) -> R {
            TermMap<C> acc = map_one<C>();
            for (ExprId arg : m.args) {
              auto t = convert<C>(arg, var, pool);
              if (!t) return t;
              auto p = map_mul(acc, *t);
              if (!p) return p;
              acc = std::move(*p);
            }
            return acc;
          },
          [&](const node::Pow& p) -> R {
            const auto* e = std::get_if<node::Integer>(&pool.get(p.exp));
            if (e == nullptr) return err(ConversionError::of(K::NonConstantExponent));
            if (sgn(e->value) < 0) return err(ConversionError::of(K::NegativeExponent));
            if (e->value > kMaxExponent) return err(ConversionError::of(K::ExponentTooLarge));
            auto b = convert<C>(p.base, var, pool);
            if (!b) return b;
            return map_pow(*b, static_cast<std::uint32_t>(e->value.get_ui()));
          },
          [&](const node::Func& f) -> R { return err(ConversionError::unsupported_function(f.name)); },
          [&](const node::Piecewise&) -> R { return err(ConversionError::unsupported_function("Piecewise")); },
          [&](const node::Predicate&) -> R { return err(ConversionError::unsupported_function("Predicate")); },
          [&](const node::Forall&) -> R { return err(ConversionError::unsupported_function("quantifier")); },
          [&](const node::Exists&) -> R { return err(ConversionError::unsupported_function("quantifier")); },
          [&](const node::BigO&) -> R { return err(ConversionError::unsupported_function("BigO")); },
          [&](const node::RootSum&) -> R { return err(ConversionError::unsupported_function("RootSum")); },
      },
      n);
}

}  // namespace

Result<IntTermMap, ConversionError> expr_to_int_poly_terms(ExprId expr, ExprId var, const ExprPool& pool) {
  return convert<BigInt>(expr, var, pool);
}

Result<RatTermMap, ConversionError> expr_to_rat_poly_terms(ExprId expr, ExprId var, const ExprPool& pool) {
  return convert<BigRat>(expr, var, pool);
}

FlintPoly int_terms_to_fmpz_poly(const IntTermMap& terms) {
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
  return UniPoly{int_terms_to_fmpz_poly(*terms), var};
}

Result<UniPoly, ConversionError> int_poly_from_expr(ExprId expr, ExprId var, const ExprPool& pool) {
  auto first = UniPoly::from_symbolic(expr, var, pool);
  if (first || first.error().kind != ConversionError::Kind::NonIntegerCoefficient) return first;
  auto rat = expr_to_rat_poly_terms(expr, var, pool);
  if (!rat) return err(std::move(rat).error());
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
