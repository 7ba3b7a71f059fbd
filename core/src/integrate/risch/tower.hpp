#pragma once
// Elements of one transcendental tower level ℚ(x)(t), t = exp(u) or log(u).
//
// A TExpr is a quotient N/Q of polynomials in t with RatFn coefficients in
// its canonical form: both trimmed, Q nonzero and monic, N and Q coprime,
// zero as []/[1]. Every constructor goes through TExpr::make, so equal
// elements have equal coefficient vectors and TExpr::eq compares vectors.
//
// The level's derivation is D t = η·t (exponential) or D t = η
// (logarithmic), η a RatFn the caller supplies: η = u′ or u′/u. Arithmetic
// is the same for both kinds; only texpr_derivative_exp / _log differ.
//
// Powers are taken by square-and-multiply and refused beyond
// kMaxRischExponent (no result), so an exponent read from an expression
// cannot make a conversion run for hours.
#include <cstdint>
#include <optional>
#include <vector>

#include "flint/flint_mpoly.hpp"
#include "integrate/risch/field_poly.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

struct TExpr {
  FieldPoly<RatFnField> num;
  FieldPoly<RatFnField> den;

  // The canonical form of num/den; a zero denominator panics
  // "TExpr: zero denominator".
  static TExpr make(FieldPoly<RatFnField> num, FieldPoly<RatFnField> den);
  static TExpr from_ratfn(const RatFn& r);
  static TExpr generator();  // t
  static TExpr add(const TExpr& a, const TExpr& b);
  static TExpr mul(const TExpr& a, const TExpr& b);
  static TExpr neg(const TExpr& a);
  static bool eq(const TExpr& a, const TExpr& b);
  bool is_zero() const { return num.empty(); }
};

// The integer n as a constant of the level (no repeated additions).
TExpr texpr_from_int(std::int64_t n);
// aⁿ; nothing for a zero base with n < 0 and for |n| > kMaxRischExponent.
std::optional<TExpr> texpr_pow(const TExpr& a, std::int64_t n);
// D a on an exponential level (D t = η·t) and on a logarithmic one (D t = η).
TExpr texpr_derivative_exp(const RatFn& eta, const TExpr& a);
TExpr texpr_derivative_log(const RatFn& eta, const TExpr& a);
// The element of ℚ(x)(t) an expression denotes, built from x, the generator
// node g (recognised by id), Integer and Rational constants, Add, Mul and Pow
// with an Integer exponent; nothing for any other node. The same conversion
// serves both level kinds.
std::optional<TExpr> expr_to_texpr(ExprId e, ExprId x, ExprId g, const ExprPool& pool);
// a = N/D with N, D ∈ ℤ[t, x], polynomials of ctx (two variables, t first):
// a's numerator and denominator times one common multiplier in ℚ[x], not
// reduced further. D is non-zero.
struct TowerIntegerFraction {
  FlintMPoly num;
  FlintMPoly den;
};
TowerIntegerFraction texpr_integer_fraction(const TExpr& a, const FlintMPolyCtx& ctx);
// The coefficients in x of each power of t of p ∈ ℤ[t, x] (entry i the
// polynomial of tⁱ, each trimmed; empty for p = 0).
std::vector<QPoly> tower_rows(const FlintMPoly& p);
// r's denominator, or 1 when r is zero.
QPoly ratfn_residue_split(const RatFn& r);

// The coefficient field of a tower level, for the FieldPoly operations.
struct TowerField {
  using Elem = TExpr;
  static Elem zero() { return TExpr::from_ratfn(RatFn::from_i64(0)); }
  static Elem one() { return TExpr::from_ratfn(RatFn::from_i64(1)); }
  static bool is_zero(const Elem& a) { return a.num.empty(); }
  static Elem add(const Elem& a, const Elem& b) { return TExpr::add(a, b); }
  static Elem sub(const Elem& a, const Elem& b) { return TExpr::add(a, TExpr::neg(b)); }
  static Elem mul(const Elem& a, const Elem& b) { return TExpr::mul(a, b); }
  static Elem neg(const Elem& a) { return TExpr::neg(a); }
  static std::optional<Elem> inverse(const Elem& a) {
    if (a.num.empty()) return std::nullopt;
    return TExpr::make(a.den, a.num);
  }
};

inline bool operator==(const TExpr& a, const TExpr& b) { return TExpr::eq(a, b); }

}  // namespace veltrane
