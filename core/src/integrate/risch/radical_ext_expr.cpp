// Expressions as elements of F(θ), θⁿ = a: powers and the conversion.
#include <limits>
#include <variant>

#include "budget/budget.hpp"
#include "integrate/risch/radical_ext.hpp"

namespace veltrane {

namespace {

// Bounds the recursion of rex_convert, which goes one level deeper per nested Add, Mul or integer
// power; beyond it the conversion gives nothing.
constexpr std::uint32_t kRadExprMaxDepth = 2000;

std::optional<std::int64_t> rex_i64(const BigInt& k) {
  if (!k.fits_slong_p()) return std::nullopt;
  return static_cast<std::int64_t>(k.get_si());
}

// The inverse modulo θⁿ − a over the level's field; nothing without one.
std::optional<RadElem> rex_inverse(const RadicalExt& ext, const RadElem& a) {
  if (a.empty()) return std::nullopt;
  // The modulus θⁿ − a as a dense polynomial in θ over F: n + 1 entries, −a at the bottom and 1 at
  // the top, zeros between.
  FieldPoly<TowerField> def(static_cast<std::size_t>(ext.n) + 1, TowerField::zero());
  def[0] = TExpr::neg(ext.a);
  def.back() = TowerField::one();
  poly_trim<TowerField>(def);
  std::optional<FieldPoly<TowerField>> inv = poly_invmod<TowerField>(a, def);
  if (!inv) return std::nullopt;
  return *inv;
}

std::optional<RadElem> rex_convert(ExprId e, ExprId radicand, const RadicalExt& ext, ExprId x, ExprId t,
                                   const ExprPool& pool, std::uint32_t depth) {
  if (depth > kRadExprMaxDepth) return std::nullopt;
  // A subexpression lying wholly in F becomes coordinate 0 at once, so the cases below handle what
  // this conversion refuses, chiefly nodes containing the radical.
  if (std::optional<TExpr> c = expr_to_texpr(e, x, t, pool)) {
    RadElem out{*c};
    radical_ext_trim(out);
    return out;
  }
  const ExprNode& n = pool.get(e);
  const std::uint64_t deg = ext.n;
  switch (kind_of(n)) {
    case NodeKind::Add: {
      RadElem acc;
      for (ExprId arg : std::get<node::Add>(n).args) {
        std::optional<RadElem> v = rex_convert(arg, radicand, ext, x, t, pool, depth + 1);
        if (!v) return std::nullopt;
        acc = radical_ext_add(acc, *v);  // reduced operands have a reduced sum
      }
      return acc;
    }
    case NodeKind::Mul: {
      RadElem acc = radical_elem_from_i64(ext, 1);
      for (ExprId arg : std::get<node::Mul>(n).args) {
        std::optional<RadElem> v = rex_convert(arg, radicand, ext, x, t, pool, depth + 1);
        if (!v) return std::nullopt;
        acc = radical_elem_mul(ext, acc, *v);
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const ExprNode& ex = pool.get(p.exp);
      if (kind_of(ex) == NodeKind::Integer) {
        const std::optional<std::int64_t> k = rex_i64(std::get<node::Integer>(ex).value);
        if (!k) return std::nullopt;
        std::optional<RadElem> b = rex_convert(p.base, radicand, ext, x, t, pool, depth + 1);
        if (!b) return std::nullopt;
        return radical_elem_pow(ext, *b, *k);
      }
      if (kind_of(ex) == NodeKind::Rational) {
        // A fractional power is accepted for the radicand itself, compared by node id; a root of a
        // multiple or a power of it is refused here.
        if (p.base != radicand) return std::nullopt;
        const BigRat& r = std::get<node::Rational>(ex).value;
        const std::optional<std::int64_t> num = rex_i64(r.get_num());
        const std::optional<std::int64_t> den = rex_i64(r.get_den());
        // The root's degree must divide n, as a^(num/den) is then θ^(num·n/den). With n = 6 and
        // exponent 2/3, mult is 2 and the result is θ⁴; exponent 1/4 is refused.
        if (!num || !den || *den <= 0 || deg % static_cast<std::uint64_t>(*den) != 0) return std::nullopt;
        const auto mult = static_cast<std::int64_t>(deg / static_cast<std::uint64_t>(*den));
        // Both factors are bounded before they are multiplied; radical_elem_pow checks the range
        // of the product again.
        if (mult > kMaxRischExponent || *num > kMaxRischExponent || *num < -kMaxRischExponent) return std::nullopt;
        return radical_elem_pow(ext, radical_elem_generator(), *num * mult);
      }
      return std::nullopt;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      // The named roots are further spellings of powers of θ: with n = 6, cbrt of the radicand is
      // θ² and sqrt is θ³.
      if (f.args.size() != 1 || f.args[0] != radicand) return std::nullopt;
      if (f.name == "cbrt" && deg % 3 == 0) {
        return radical_elem_pow(ext, radical_elem_generator(), static_cast<std::int64_t>(deg / 3));
      }
      if (f.name == "sqrt" && deg % 2 == 0) {
        return radical_elem_pow(ext, radical_elem_generator(), static_cast<std::int64_t>(deg / 2));
      }
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

}  // namespace

// Square-and-multiply in F(θ). The result is nothing for an exponent out of range, a negative
// power of an element without inverse, or a spent budget, so a caller cannot tell these apart.
std::optional<RadElem> radical_elem_pow(const RadicalExt& ext, const RadElem& a, std::int64_t k) {
  // Checked before k is negated below, which keeps the negation in range.
  if (k < -kMaxRischExponent || k > kMaxRischExponent) return std::nullopt;
  // Answered before any inversion, so the zeroth power is 1 even for the zero element.
  if (k == 0) return radical_elem_from_i64(ext, 1);
  RadElem base = a;
  if (k < 0) {
    std::optional<RadElem> inv = rex_inverse(ext, a);
    if (!inv) return std::nullopt;
    base = std::move(*inv);
    k = -k;
  }
  // The base reduced, so that every product below has reduced operands.
  base = radical_ext_mul(ext, base, radical_elem_from_i64(ext, 1));
  RadElem acc = radical_elem_from_i64(ext, 1);
  while (true) {
    // A high power takes seconds of products: the budget ends it.
    if (poll_budget()) return std::nullopt;
    if (k & 1) acc = radical_ext_mul(ext, acc, base);
    k >>= 1;
    // Leaves before a squaring that nothing would use. For k = 5, acc takes base, skips base²,
    // then takes base⁴, after two squarings.
    if (k == 0) break;
    base = radical_ext_mul(ext, base, base);
  }
  return acc;
}

std::optional<RadElem> expr_to_radical_ext(ExprId e, ExprId radicand, const RadicalExt& ext, ExprId x, ExprId t,
                                           const ExprPool& pool) {
  return rex_convert(e, radicand, ext, x, t, pool, 0);
}

}  // namespace veltrane
