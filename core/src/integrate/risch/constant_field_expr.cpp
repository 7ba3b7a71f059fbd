/*
 * Reads expression trees as polynomials or fractions in x with coefficients in a number field K,
 * and writes such values back as expressions. The two readers recurse alike over sums, products
 * and integer powers; one yields a coefficient list indexed by the power of x, the other an
 * unreduced numerator and denominator. Both ask the same constants lookup before they look at a
 * node's kind, so the image-list and single-generator entry points share them. A subexpression
 * that fits no case makes the whole read come back empty. The writers share one template that
 * takes the coefficient conversion as a callable.
 */
#include "integrate/risch/constant_field_expr.hpp"

#include <cstdint>

namespace veltrane {

namespace {

// Where the constants come from: an image list or the one generator node.
struct CfeConstants {
  // A borrowed list, which must outlive the lookup. When it is set, s is ignored.
  const ConstantImages* images = nullptr;
  ExprId s = 0;
  std::optional<QPoly> image_of(ExprId e) const {
    if (images) {
      for (const auto& [node, img] : *images)
        if (node == e) return img;
      // Stops here instead of falling through, because the list entry points pass 0 as s and node
      // 0 would otherwise be read as the generator.
      return std::nullopt;
    }
    // The generator y itself, low power first: 0 + 1·y.
    if (e == s) return QPoly{BigRat(0), BigRat(1)};
    return std::nullopt;
  }
};

// A number node as an element of K; nothing for an Integer beyond 64 bits.
std::optional<QPoly> cfe_number(ExprId e, const NumberField& k, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (kind_of(n) == NodeKind::Integer) {
    const BigInt& v = std::get<node::Integer>(n).value;
    if (!v.fits_slong_p()) return std::nullopt;
    return k.reduce(QPoly{BigRat(v)});
  }
  // Rationals are taken at any size; the 64-bit limit applies to Integer nodes.
  if (kind_of(n) == NodeKind::Rational) return k.reduce(QPoly{std::get<node::Rational>(n).value});
  return std::nullopt;
}

// The Integer exponent of a Pow as a signed 64-bit value.
std::optional<std::int64_t> cfe_exponent(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (kind_of(n) != NodeKind::Integer) return std::nullopt;
  const BigInt& v = std::get<node::Integer>(n).value;
  if (!v.fits_slong_p()) return std::nullopt;
  return static_cast<std::int64_t>(v.get_si());
}

// The bound holds on both sides and is tested before the readers negate m or cast it to 32 bits.
bool cfe_exponent_ok(std::int64_t m) { return m <= kMaxRischExponent && m >= -kMaxRischExponent; }

// The entry at index i is the coefficient of xⁱ, so (x + 1)² becomes {1, 2, 1}. A negative power
// of anything that depends on x has no such list and gives nothing.
std::optional<KPoly> cfe_poly(ExprId e, ExprId x, const CfeConstants& c, const NumberField& k, const ExprPool& pool) {
  if (e == x) return KPoly{QPoly{}, k.from_i64(1)};
  // This lookup must precede the switch: a constant such as √2 is a Pow whose exponent is no
  // Integer, and the Pow case would turn it down.
  if (auto img = c.image_of(e)) return kpoly_trim(KPoly{k.reduce(*img)});
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Integer:
    case NodeKind::Rational: {
      auto v = cfe_number(e, k, pool);
      if (!v) return std::nullopt;
      return kpoly_trim(KPoly{*v});
    }
    case NodeKind::Add: {
      KPoly acc;
      for (ExprId a : std::get<node::Add>(n).args) {
        auto p = cfe_poly(a, x, c, k, pool);
        if (!p) return std::nullopt;
        acc = kpoly_add(k, acc, *p);
      }
      return acc;
    }
    case NodeKind::Mul: {
      KPoly acc{k.from_i64(1)};
      for (ExprId a : std::get<node::Mul>(n).args) {
        auto p = cfe_poly(a, x, c, k, pool);
        if (!p) return std::nullopt;
        acc = kpoly_mul(k, acc, *p);
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      auto m = cfe_exponent(p.exp, pool);
      if (!m || !cfe_exponent_ok(*m)) return std::nullopt;
      auto b = cfe_poly(p.base, x, c, k, pool);
      if (!b) return std::nullopt;
      if (*m >= 0) {
        auto r = kpoly_pow(k, *b, static_cast<std::uint32_t>(*m));
        if (!r) return std::nullopt;
        return *r;
      }
      // A constant has exactly one coefficient; a trimmed zero has none, and x has two, so both
      // stop here. For 2⁻³ the base is inverted to 1/2 and then cubed to 1/8.
      if (b->size() != 1) return std::nullopt;
      KResult<QPoly> inv = k.inv((*b)[0]);
      if (!inv) return std::nullopt;
      auto r = kpoly_pow(k, KPoly{*inv}, static_cast<std::uint32_t>(-*m));
      if (!r) return std::nullopt;
      return *r;
    }
    default: return std::nullopt;
  }
}

// Follows the polynomial reader but lets x stand in denominators. Common factors pile up: 1/x +
// 1/x goes from (0, 1) through (1, x) to (2x, x²), so callers must not expect lowest terms.
std::optional<KFraction> cfe_fraction(ExprId e, ExprId x, const CfeConstants& c, const NumberField& k,
                                      const ExprPool& pool) {
  const KPoly one{k.from_i64(1)};
  if (e == x) return KFraction{KPoly{QPoly{}, k.from_i64(1)}, one};
  if (auto img = c.image_of(e)) return KFraction{kpoly_trim(KPoly{k.reduce(*img)}), one};
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Integer:
    case NodeKind::Rational: {
      auto v = cfe_number(e, k, pool);
      if (!v) return std::nullopt;
      return KFraction{kpoly_trim(KPoly{*v}), one};
    }
    case NodeKind::Add: {
      KFraction acc{KPoly{}, one};
      for (ExprId a : std::get<node::Add>(n).args) {
        auto p = cfe_fraction(a, x, c, k, pool);
        if (!p) return std::nullopt;
        acc = kratfn_add(acc, *p, k);
      }
      return acc;
    }
    case NodeKind::Mul: {
      KFraction acc{one, one};
      for (ExprId a : std::get<node::Mul>(n).args) {
        auto p = cfe_fraction(a, x, c, k, pool);
        if (!p) return std::nullopt;
        acc = KFraction{kpoly_mul(k, acc.first, p->first), kpoly_mul(k, acc.second, p->second)};
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      auto m = cfe_exponent(p.exp, pool);
      if (!m || !cfe_exponent_ok(*m)) return std::nullopt;
      auto b = cfe_fraction(p.base, x, c, k, pool);
      if (!b) return std::nullopt;
      KPoly num = b->first, den = b->second;
      if (*m < 0) {
        // After the swap the numerator becomes the denominator, so a zero base with a negative
        // exponent has to stop here.
        if (kpoly_trim(num).empty()) return std::nullopt;
        std::swap(num, den);
      }
      // For x⁻² the pair (x, 1) was swapped to (1, x), and the exponent 2 then gives (1, x²).
      const auto e_abs = static_cast<std::uint32_t>(*m < 0 ? -*m : *m);
      auto pn = kpoly_pow(k, num, e_abs);
      auto pd = kpoly_pow(k, den, e_abs);
      if (!pn || !pd) return std::nullopt;
      return KFraction{*pn, *pd};
    }
    default: return std::nullopt;
  }
}

// Turns {3, 0, 1} into 3 + x²: zero coefficients are skipped, and a coefficient whose node is the
// integer 1 adds no factor. The callable elem decides how an element of K is written.
template <class ElemToExpr>
ExprId cfe_poly_to_expr(const KPoly& p, ExprId x, ExprPool& pool, ElemToExpr elem) {
  std::vector<ExprId> terms;
  const ExprId one = pool.integer(1);
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (qpoly_is_zero(p[i])) continue;
    const ExprId c = elem(p[i]);
    if (i == 0) {
      terms.push_back(c);
      continue;
    }
    const ExprId xi = i == 1 ? x : pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i)));
    terms.push_back(c == one ? xi : pool.mul({c, xi}));
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

// Tests for the constant 1 itself, not for any constant: a denominator of 2 is still written as a
// factor 2⁻¹.
bool cfe_den_is_one(const KPoly& den) {
  const KPoly d = kpoly_trim(den);
  if (d.empty()) return true;
  if (d.size() != 1) return false;
  QPoly c = d[0];
  qpoly_trim(c);
  return c.size() == 1 && c[0] == 1;
}

}  // namespace

std::optional<KPoly> expr_to_kpoly(ExprId e, ExprId x, const ConstantImages& images, const NumberField& k,
                                   const ExprPool& pool) {
  return cfe_poly(e, x, CfeConstants{&images, 0}, k, pool);
}

// The field k must be the one whose generator s stands for, since s is read as y and reduced in k.
std::optional<KPoly> expr_to_sqrt_kpoly(ExprId e, ExprId x, ExprId s, const NumberField& k, const ExprPool& pool) {
  return cfe_poly(e, x, CfeConstants{nullptr, s}, k, pool);
}

std::optional<KFraction> expr_to_kratfn(ExprId e, ExprId x, const ConstantImages& images, const NumberField& k,
                                        const ExprPool& pool) {
  return cfe_fraction(e, x, CfeConstants{&images, 0}, k, pool);
}

std::optional<KFraction> expr_to_sqrt_kratfn(ExprId e, ExprId x, ExprId s, const NumberField& k, const ExprPool& pool) {
  return cfe_fraction(e, x, CfeConstants{nullptr, s}, k, pool);
}

// Adding n/d to 0/1 gives (0·d + n·1)/(1·d) = n/d, which makes 0/1 a valid start for the sum in
// the fraction reader.
KFraction kratfn_add(const KFraction& a, const KFraction& b, const NumberField& k) {
  return KFraction{kpoly_add(k, kpoly_mul(k, a.first, b.second), kpoly_mul(k, b.first, a.second)),
                   kpoly_mul(k, a.second, b.second)};
}

ExprId kpoly_to_expr(const KPoly& p, ExprId x, const AlgebraicConstants& c, ExprPool& pool) {
  return cfe_poly_to_expr(p, x, pool, [&](const QPoly& e) { return field_elem_to_expr(e, c, pool); });
}

// Pass the same s that was used for reading, so that the result is written with the caller's own
// root node.
ExprId sqrt_kpoly_to_expr(const KPoly& p, ExprId x, ExprId s, ExprPool& pool) {
  return cfe_poly_to_expr(p, x, pool, [&](const QPoly& e) { return sqrt_field_elem_to_expr(e, s, pool); });
}

ExprId kratfn_to_expr(const KPoly& num, const KPoly& den, ExprId x, const AlgebraicConstants& c, ExprPool& pool) {
  const ExprId n = kpoly_to_expr(num, x, c, pool);
  if (cfe_den_is_one(den)) return n;
  return pool.mul({n, pool.pow(kpoly_to_expr(den, x, c, pool), pool.integer(-1))});
}

ExprId sqrt_kratfn_to_expr(const KPoly& num, const KPoly& den, ExprId x, ExprId s, ExprPool& pool) {
  const ExprId n = sqrt_kpoly_to_expr(num, x, s, pool);
  if (cfe_den_is_one(den)) return n;
  return pool.mul({n, pool.pow(sqrt_kpoly_to_expr(den, x, s, pool), pool.integer(-1))});
}

}  // namespace veltrane
