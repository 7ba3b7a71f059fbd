#pragma once
// Number fields K = ℚ(α) = ℚ[α]/(m) and dense polynomials in x over them.
//
// A K element is a QPoly in α reduced modulo m (trimmed, degree < deg m);
// a KPoly is a vector of K elements, coefficient of xʲ at index j, trimmed.
// The field does not check that m is irreducible: over a reducible m the
// ring has zero divisors, which the inverse reports.
//
// Operations that can fail return KResult: the value, or a KAbsent naming
// why there is none. A caller that turns an absent result into "no
// solution" must do so only for a real inconsistency (Inexact), never for a
// zero divisor, a budget stop or a cancellation.
//
// kpoly_divrem and kpoly_gcd poll the cancellation flag and charge the
// calling thread's budget once per step; the failure comes back as the
// reason and is left in place for the caller's own checks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "integrate/risch/field_poly.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

struct KAbsent {
  enum class Kind : std::uint8_t {
    NotInvertible = 0,  // a zero element, a zero polynomial divisor
    ZeroDivisor = 1,    // a nonzero element without inverse (m reducible)
    Budget = 2,         // the budget stopped the loop
    Cancelled = 3,      // cancellation was requested
    Inexact = 4,        // an exact quotient with a nonzero remainder
    PowerCap = 5,       // an exponent beyond kMaxRischExponent
  };
  Kind kind;
  std::optional<BudgetExceeded> budget;  // Budget only

  static KAbsent of(Kind k) { return KAbsent{k, std::nullopt}; }
  bool operator==(const KAbsent&) const = default;
  std::string display() const;
};

template <class T>
using KResult = Result<T, KAbsent>;

struct NumberField {
  QPoly m;  // the minimal polynomial of α, deg m ≥ 1

  QPoly reduce(const QPoly& a) const;
  QPoly from_i64(std::int64_t n) const;
  QPoly add(const QPoly& a, const QPoly& b) const;
  QPoly sub(const QPoly& a, const QPoly& b) const;
  QPoly mul(const QPoly& a, const QPoly& b) const;
  QPoly neg(const QPoly& a) const;
  KResult<QPoly> inv(const QPoly& a) const;
  // The n×n matrix (rows) of multiplication by a on 1, α, …, αⁿ⁻¹.
  std::vector<std::vector<BigRat>> mul_matrix(const QPoly& a) const;
  BigRat trace(const QPoly& a) const;
};

using KPoly = std::vector<QPoly>;

bool rat_slice_is_zero(std::span<const BigRat> a);
bool qpoly_is_zero(const QPoly& a);
// The KPoly whose coefficient i is aᵢ − bᵢ·α reduced, for i in [lo, hi];
// not trimmed.
KPoly nf_reduce_map(const NumberField& k, const QPoly& a, const QPoly& b, std::int64_t lo, std::int64_t hi);

KPoly kpoly_trim(KPoly a);
KPoly kpoly_normalize(KPoly a);
KPoly kpoly_add(const NumberField& k, const KPoly& a, const KPoly& b);
KPoly kpoly_sub(const NumberField& k, const KPoly& a, const KPoly& b);
KPoly kpoly_mul(const NumberField& k, const KPoly& a, const KPoly& b);
KPoly kpoly_scale(const NumberField& k, const KPoly& a, const QPoly& c);
KPoly kpoly_derivative(const NumberField& k, const KPoly& a);
KPoly kpoly_integrate(const NumberField& k, const KPoly& a);
// aᵉ by square-and-multiply; PowerCap beyond kMaxRischExponent.
KResult<KPoly> kpoly_pow(const NumberField& k, const KPoly& a, std::uint32_t e);
KResult<KPoly> kpoly_monic(const NumberField& k, const KPoly& a);
KResult<std::pair<KPoly, KPoly>> kpoly_divrem(const NumberField& k, const KPoly& a, const KPoly& b);
KResult<KPoly> kpoly_exquo(const NumberField& k, const KPoly& a, const KPoly& b);
// The monic gcd; NotInvertible for two zero operands.
KResult<KPoly> kpoly_gcd(const NumberField& k, const KPoly& a, const KPoly& b);
// (g, s, t) with s·a + t·b = g, g monic; (0, [1], 0) for two zeros.
KResult<std::tuple<KPoly, KPoly, KPoly>> kpoly_gcdex(const NumberField& k, const KPoly& a, const KPoly& b);
// The s with s·a ≡ 1 modulo b, deg s < deg b; NotInvertible when the gcd is
// not a nonzero constant.
KResult<KPoly> kpoly_diophantine(const NumberField& k, const KPoly& a, const KPoly& b);
bool kpoly_eq(const KPoly& a, const KPoly& b);
// The list c·pᵢ^eᵢ.
KResult<std::vector<KPoly>> kpoly_product(const NumberField& k, const KPoly& c,
                                          const std::vector<std::pair<KPoly, std::uint32_t>>& factors);

}  // namespace veltrane
