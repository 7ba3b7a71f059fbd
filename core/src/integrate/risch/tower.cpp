// Tower-level elements: the canonical form, arithmetic, powers, the two
// derivations and the conversion from expressions.
//
// The canonical form divides out the gcd of numerator and denominator over
// ℚ(x) and makes the denominator monic, so that structural equality is
// equality in the field. A Euclidean remainder sequence over ℚ(x) swells
// its coefficients at every step, so the gcd is taken instead in ℤ[x, t]:
// both sides are cleared of denominators, FLINT's bivariate gcd is divided
// out exactly, and the quotients are brought back over one common
// denominator (the result is the same unique canonical form).
#include "integrate/risch/tower.hpp"

#include <initializer_list>
#include <utility>
#include <variant>
#include <vector>

#include "base/panic.hpp"
#include "flint/flint.hpp"
#include "flint/flint_mpoly.hpp"

namespace veltrane {
namespace {

using TPoly = FieldPoly<RatFnField>;

constexpr std::uint32_t kMaxTowerConversionDepth = 2000;

std::optional<TExpr> tower_from_expr(ExprId e, ExprId x, ExprId g, const ExprPool& pool);

#ifndef NDEBUG
bool tower_is_canonical(const TExpr& a) {
  if (!a.num.empty() && RatFnField::is_zero(a.num.back())) return false;
  if (a.den.empty() || RatFnField::is_zero(a.den.back())) return false;
  if (a.num.empty()) return a.den.size() == 1 && a.den[0] == RatFnField::one();
  return a.den.back() == RatFnField::one();
}
#endif

// D P for P = Σ aᵢtⁱ with D t = η·t: coefficient i is aᵢ′ + i·η·aᵢ.
TPoly tower_poly_derivative_exp(const RatFn& eta, const TPoly& p) {
  TPoly out;
  out.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    RatFn c = p[i].derivative();
    if (i > 0 && !p[i].is_zero()) {
      const RatFn ieta = RatFn::make(qpoly_scale(eta.num, BigRat(static_cast<unsigned long>(i))), eta.den);
      c = RatFn::add(c, RatFn::mul(ieta, p[i]));
    }
    out.push_back(std::move(c));
  }
  poly_trim<RatFnField>(out);
  return out;
}

// D P with D t = η: D tⁱ = i·η·tⁱ⁻¹.
TPoly tower_poly_derivative_log(const RatFn& eta, const TPoly& p) {
  TPoly out(p.size(), RatFnField::zero());
  for (std::size_t i = 0; i < p.size(); ++i) {
    out[i] = RatFn::add(out[i], p[i].derivative());
    if (i > 0 && !p[i].is_zero()) {
      const RatFn ieta = RatFn::make(qpoly_scale(eta.num, BigRat(static_cast<unsigned long>(i))), eta.den);
      out[i - 1] = RatFn::add(out[i - 1], RatFn::mul(ieta, p[i]));
    }
  }
  poly_trim<RatFnField>(out);
  return out;
}

// (D N·Q − N·D Q)/Q², for either level kind's polynomial derivation.
template <class PolyDerivative>
TExpr tower_quotient_rule(const TExpr& a, PolyDerivative d) {
  if (a.is_zero()) return a;
  const TPoly dn = d(a.num);
  const TPoly dq = d(a.den);
  TPoly top = poly_sub<RatFnField>(poly_mul<RatFnField>(dn, a.den), poly_mul<RatFnField>(a.num, dq));
  return TExpr::make(std::move(top), poly_mul<RatFnField>(a.den, a.den));
}

// Pᵢ = P̃ᵢ / c with P̃ᵢ ∈ ℤ[x, t] (variables t, x in that order) for every
// polynomial of the list and one c ∈ ℚ[x]: c is the lcm L of all their
// coefficient denominators times the lcm D of the rational denominators of
// every L·Pᵢ.
struct TowerCleared {
  std::vector<FlintMPoly> polys;
  QPoly scale;
};

TowerCleared tower_clear_common(std::initializer_list<const TPoly*> ps, const FlintMPolyCtx& ctx) {
  QPoly l = qpoly_one();
  for (const TPoly* p : ps) {
    for (const RatFn& c : *p) {
      if (c.den.size() > 1) l = qpoly_quo(qpoly_mul(l, c.den), qpoly_gcd(l, c.den));
    }
  }
  std::vector<std::vector<QPoly>> rows_of;
  rows_of.reserve(ps.size());
  BigInt d = 1;
  for (const TPoly* p : ps) {
    std::vector<QPoly>& rows = rows_of.emplace_back();
    rows.reserve(p->size());
    for (const RatFn& c : *p) {
      rows.push_back(c.den.size() > 1 ? qpoly_mul(c.num, qpoly_quo(l, c.den)) : qpoly_scale(c.num, 1 / c.den[0]));
      if (c.den.size() == 1 && l.size() > 1) rows.back() = qpoly_mul(rows.back(), l);
      for (const BigRat& r : rows.back()) {
        if (r != 0) mpz_lcm(d.get_mpz_t(), d.get_mpz_t(), r.get_den_mpz_t());
      }
    }
  }
  TowerCleared out{{}, qpoly_scale(l, BigRat(d))};
  out.polys.reserve(ps.size());
  Fmpz v;
  for (const std::vector<QPoly>& rows : rows_of) {
    FlintMPoly& poly = out.polys.emplace_back(ctx);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (std::size_t j = 0; j < rows[i].size(); ++j) {
        const BigRat& r = rows[i][j];
        if (r == 0) continue;
        const BigInt n = r.get_num() * (d / r.get_den());
        fmpz_set_mpz(v.get(), n.get_mpz_t());
        const ulong exps[2] = {static_cast<ulong>(i), static_cast<ulong>(j)};
        fmpz_mpoly_set_coeff_fmpz_ui(poly.get(), v.get(), exps, ctx.get());
      }
    }
  }
  return out;
}

// N/Q with the gcd in ℤ[x, t] divided out and the denominator made monic
// in t: the canonical form of a nonzero quotient whose denominator has
// positive degree in t.
TExpr tower_reduce_by_gcd(const TPoly& num, const TPoly& den) {
  const FlintMPolyCtx ctx(2, ORD_LEX);
  TowerCleared n = tower_clear_common({&num}, ctx);
  TowerCleared q = tower_clear_common({&den}, ctx);
  const FlintMPoly& np = n.polys.front();
  const FlintMPoly& qp = q.polys.front();
  FlintMPoly g(ctx);
  if (fmpz_mpoly_gcd(g.get(), np.get(), qp.get(), ctx.get()) == 0) {
    panic("TExpr: the gcd in ℤ[x, t] failed");
  }
  FlintMPoly nq(ctx), qq(ctx);
  if (fmpz_mpoly_divides(nq.get(), np.get(), g.get(), ctx.get()) == 0 ||
      fmpz_mpoly_divides(qq.get(), qp.get(), g.get(), ctx.get()) == 0) {
    panic("TExpr: the gcd divides both sides");
  }
  // N/Q = (Ñ/G)·c_Q / ((Q̃/G)·c_N); every coefficient over lc_t(Q̃/G)·c_N.
  const std::vector<QPoly> nrows = tower_rows(nq);
  const std::vector<QPoly> qrows = tower_rows(qq);
  const QPoly lead = qpoly_mul(qrows.back(), n.scale);
  TPoly out_n, out_q;
  out_n.reserve(nrows.size());
  out_q.reserve(qrows.size());
  for (const QPoly& r : nrows) out_n.push_back(RatFn::make(qpoly_mul(r, q.scale), lead));
  for (const QPoly& r : qrows) out_q.push_back(RatFn::make(r, qrows.back()));
  poly_trim<RatFnField>(out_n);
  poly_trim<RatFnField>(out_q);
  return TExpr{std::move(out_n), std::move(out_q)};
}

}  // namespace

// The coefficients in x of each power of t of an integer polynomial in (t, x).
std::vector<QPoly> tower_rows(const FlintMPoly& p) {
  const fmpz_mpoly_ctx_struct* ctx = p.ctx().get();
  std::vector<QPoly> rows;
  Fmpz c;
  ulong exps[2];
  for (slong k = 0; k < fmpz_mpoly_length(p.get(), ctx); ++k) {
    fmpz_mpoly_get_term_coeff_fmpz(c.get(), p.get(), k, ctx);
    fmpz_mpoly_get_term_exp_ui(exps, p.get(), k, ctx);
    const auto i = static_cast<std::size_t>(exps[0]), j = static_cast<std::size_t>(exps[1]);
    if (rows.size() <= i) rows.resize(i + 1);
    if (rows[i].size() <= j) rows[i].resize(j + 1);
    rows[i][j] = BigRat(fmpz_to_integer(c));
  }
  for (QPoly& r : rows) qpoly_trim(r);
  return rows;
}

TowerIntegerFraction texpr_integer_fraction(const TExpr& a, const FlintMPolyCtx& ctx) {
  TowerCleared c = tower_clear_common({&a.num, &a.den}, ctx);
  return TowerIntegerFraction{std::move(c.polys[0]), std::move(c.polys[1])};
}

TExpr TExpr::make(TPoly num, TPoly den) {
  poly_trim<RatFnField>(num);
  poly_trim<RatFnField>(den);
  if (den.empty()) panic("TExpr: zero denominator");
  if (num.empty()) return TExpr{{}, {RatFnField::one()}};
  if (den.size() > 1) return tower_reduce_by_gcd(num, den);
  const std::optional<RatFn> inv = RatFnField::inverse(den.back());
  if (!inv) panic("nonzero ℚ(x) leading coeff is invertible");
  if (!(den.back() == RatFnField::one())) {
    num = poly_scale<RatFnField>(num, *inv);
    den = poly_scale<RatFnField>(den, *inv);
  }
  return TExpr{std::move(num), std::move(den)};
}

TExpr TExpr::from_ratfn(const RatFn& r) { return make(TPoly{r}, TPoly{RatFnField::one()}); }

TExpr TExpr::generator() { return make(TPoly{RatFnField::zero(), RatFnField::one()}, TPoly{RatFnField::one()}); }

TExpr TExpr::add(const TExpr& a, const TExpr& b) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  TPoly top = poly_add<RatFnField>(poly_mul<RatFnField>(a.num, b.den), poly_mul<RatFnField>(b.num, a.den));
  return make(std::move(top), poly_mul<RatFnField>(a.den, b.den));
}

TExpr TExpr::mul(const TExpr& a, const TExpr& b) {
  if (a.is_zero()) return a;
  if (b.is_zero()) return b;
  return make(poly_mul<RatFnField>(a.num, b.num), poly_mul<RatFnField>(a.den, b.den));
}

TExpr TExpr::neg(const TExpr& a) {
  TPoly n;
  n.reserve(a.num.size());
  for (const RatFn& c : a.num) n.push_back(RatFn::neg(c));
  return TExpr{std::move(n), a.den};  // negation keeps the form canonical
}

bool TExpr::eq(const TExpr& a, const TExpr& b) {
#ifndef NDEBUG
  if (!tower_is_canonical(a) || !tower_is_canonical(b)) panic("TExpr::eq: operand not in canonical form");
#endif
  return a.num == b.num && a.den == b.den;
}

TExpr texpr_from_int(std::int64_t n) { return TExpr::from_ratfn(RatFn::from_i64(n)); }

std::optional<TExpr> texpr_pow(const TExpr& a, std::int64_t n) {
  if (n < -kMaxRischExponent || n > kMaxRischExponent) return std::nullopt;
  if (n == 0) return TowerField::one();
  TExpr base = a;
  if (n < 0) {
    if (a.is_zero()) return std::nullopt;
    base = TExpr::make(a.den, a.num);
    n = -n;
  }
  TExpr acc = TowerField::one();
  while (true) {
    if (n & 1) acc = TExpr::mul(acc, base);
    n >>= 1;
    if (n == 0) break;
    base = TExpr::mul(base, base);
  }
  return acc;
}

TExpr texpr_derivative_exp(const RatFn& eta, const TExpr& a) {
  return tower_quotient_rule(a, [&](const TPoly& p) { return tower_poly_derivative_exp(eta, p); });
}

TExpr texpr_derivative_log(const RatFn& eta, const TExpr& a) {
  return tower_quotient_rule(a, [&](const TPoly& p) { return tower_poly_derivative_log(eta, p); });
}

std::optional<TExpr> expr_to_texpr(ExprId e, ExprId x, ExprId g, const ExprPool& pool) {
  // The recursion below follows the tree; a tree deeper than any integrand
  // is refused instead of exhausting the stack.
  if (pool.depth(e) > kMaxTowerConversionDepth) return std::nullopt;
  return tower_from_expr(e, x, g, pool);
}

namespace {

std::optional<TExpr> tower_from_expr(ExprId e, ExprId x, ExprId g, const ExprPool& pool) {
  if (e == x) return TExpr::from_ratfn(RatFn::from_poly(QPoly{BigRat(0), BigRat(1)}));
  if (e == g) return TExpr::generator();
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Integer: return TExpr::from_ratfn(RatFn::from_rational(BigRat(std::get<node::Integer>(n).value)));
    case NodeKind::Rational: return TExpr::from_ratfn(RatFn::from_rational(std::get<node::Rational>(n).value));
    case NodeKind::Add: {
      TExpr acc = TowerField::zero();
      for (ExprId arg : std::get<node::Add>(n).args) {
        std::optional<TExpr> t = tower_from_expr(arg, x, g, pool);
        if (!t) return std::nullopt;
        acc = TExpr::add(acc, *t);
      }
      return acc;
    }
    case NodeKind::Mul: {
      TExpr acc = TowerField::one();
      for (ExprId arg : std::get<node::Mul>(n).args) {
        std::optional<TExpr> t = tower_from_expr(arg, x, g, pool);
        if (!t) return std::nullopt;
        acc = TExpr::mul(acc, *t);
      }
      return acc;
    }
    case NodeKind::Pow: {
      const node::Pow& p = std::get<node::Pow>(n);
      const ExprNode& ex = pool.get(p.exp);
      if (kind_of(ex) != NodeKind::Integer) return std::nullopt;
      const BigInt& k = std::get<node::Integer>(ex).value;
      if (!k.fits_slong_p()) return std::nullopt;
      const long kk = k.get_si();
      if (kk < -kMaxRischExponent || kk > kMaxRischExponent) return std::nullopt;
      std::optional<TExpr> b = tower_from_expr(p.base, x, g, pool);
      if (!b) return std::nullopt;
      return texpr_pow(*b, kk);
    }
    default: return std::nullopt;
  }
}

}  // namespace

QPoly ratfn_residue_split(const RatFn& r) {
  for (const BigRat& c : r.num) {
    if (c != 0) return r.den;
  }
  return qpoly_one();
}

}  // namespace veltrane
