#pragma once
// The group law of the Jacobian of y² = F(x), F monic of odd degree 2g + 1,
// on divisor classes in Mumford form (u, v): u monic, deg v < deg u ≤ g,
// v² ≡ F modulo u, standing for the divisor cut out by u(x) = 0, y = v(x)
// minus deg u times the point at infinity. Addition is Cantor's: composition
// by two extended gcds, then reduction. Two coefficient domains: residues
// modulo a small prime p and exact rationals; both run one generic
// algorithm. Also the polynomial arithmetic modulo p the modular side needs
// and the reduction of rationals modulo p.
//
// A residue polynomial is a vector of residues 0 … p − 1, lowest degree
// first, trimmed (the zero polynomial is empty). The modular routines rely
// on p being prime; a composite modulus, a zero divisor or a zero u are
// invariant violations (panics), so FLINT never sees them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "poly/qpoly.hpp"

namespace veltrane {

using ModPoly = std::vector<std::uint64_t>;

struct CurveModP {
  ModPoly f;  // monic, degree 2g + 1
  std::uint64_t p = 0;
  std::uint64_t genus = 0;
};

struct MumfordModP {
  ModPoly u{1};  // the identity is ([1], 0)
  ModPoly v;
  bool operator==(const MumfordModP&) const = default;
};

struct CurveQ {
  QPoly f;  // monic, degree 2g + 1
  std::uint64_t genus = 0;
};

struct MumfordQ {
  QPoly u{BigRat(1)};
  QPoly v;
  bool operator==(const MumfordQ&) const = default;
};

// num·den^(p−2) mod p; nothing when p divides the denominator.
std::optional<std::uint64_t> rational_mod_p(const BigRat& q, std::uint64_t p);
// Every coefficient reduced; nothing as soon as one fails.
std::optional<ModPoly> qpoly_mod_p(const QPoly& a, std::uint64_t p);
std::optional<std::uint64_t> modp_degree(const ModPoly& a);  // nothing for zero
ModPoly modp_scale(const ModPoly& a, std::uint64_t c, std::uint64_t p);
ModPoly modp_mul(const ModPoly& a, const ModPoly& b, std::uint64_t p);
// (monic a, leading coefficient); (zero, 0) for zero.
std::pair<ModPoly, std::uint64_t> modp_monic(const ModPoly& a, std::uint64_t p);
// (quotient, remainder); a zero b panics.
std::pair<ModPoly, ModPoly> modp_divrem(const ModPoly& a, const ModPoly& b, std::uint64_t p);
// (g, s, t) with s·a + t·b = g, g monic; all zero when a = b = 0.
std::tuple<ModPoly, ModPoly, ModPoly> modp_xgcd(const ModPoly& a, const ModPoly& b, std::uint64_t p);

// The class of (x₀, y₀) − ∞: u = x − x₀, v = y₀.
MumfordModP mumford_point_modp(std::uint64_t p, std::uint64_t x0, std::uint64_t y0);
MumfordModP cantor_add_modp(const CurveModP& curve, const MumfordModP& d1, const MumfordModP& d2);
MumfordModP mumford_mul_modp(const CurveModP& curve, std::uint64_t n, const MumfordModP& d);
MumfordModP mumford_neg_modp(std::uint64_t p, const MumfordModP& d);

// The same Cantor addition on fixed-size coefficient arrays, for the many
// additions of the torsion search: no allocation, residues below 2¹⁶
// reduced by a precomputed reciprocal, inverses from a table. Only for
// primes below 2¹⁶ and genus at most MaxGenus (the largest intermediate
// degree, of F − v² in the reduction, is 4g − 2); built for MaxGenus 2
// (the common case, whose small arrays copy fast) and 9.
template <std::uint64_t MaxGenus>
class FastJacobianModP {
 public:
  static constexpr std::size_t kSlots = 4 * MaxGenus;
  struct Poly {
    std::array<std::uint32_t, kSlots> c{};
    std::uint32_t n = 0;  // the length; trimmed, zero is 0
    bool empty() const { return n == 0; }
    bool operator==(const Poly& o) const {
      if (n != o.n) return false;
      for (std::uint32_t i = 0; i < n; ++i) {
        if (c[i] != o.c[i]) return false;
      }
      return true;
    }
  };
  struct Element {
    Poly u;
    Poly v;
    bool operator==(const Element& o) const { return u == o.u && v == o.v; }
  };

  // Nothing for a prime from 2¹⁶ on, a composite modulus or a genus above
  // MaxGenus.
  static std::optional<FastJacobianModP> make(const CurveModP& curve);
  Element element(const MumfordModP& d) const;
  MumfordModP to_mumford(const Element& d) const;
  Element identity() const;
  Element add(const Element& a, const Element& b) const;
  Element mul(std::uint64_t n, const Element& d) const;
  static bool is_identity(const Element& d) { return d.u.n == 1; }

 private:
  std::uint32_t p_ = 0;
  std::uint64_t reciprocal_ = 0;  // ⌊(2⁶⁴ − 1)/p⌋
  std::uint64_t genus_ = 0;
  Poly f_;
  std::vector<std::uint32_t> inverse_;  // inverse_[c]·c ≡ 1 for c = 1 … p − 1
  struct Domain;
};
extern template class FastJacobianModP<2>;
extern template class FastJacobianModP<9>;

// (g, s, t) over ℚ with s·a + t·b = g, g monic; all zero when a = b = 0.
std::tuple<QPoly, QPoly, QPoly> qpoly_xgcd(const QPoly& a, const QPoly& b);
MumfordQ cantor_add_q(const CurveQ& curve, const MumfordQ& d1, const MumfordQ& d2);
// n·D, or nothing when a coefficient passes kMumfordCoefficientBitLimit bits
// or the budget's poll, made once per bit of n, stops the work. The heights
// of the multiples of a class of infinite order grow like n², and one
// addition at the limit already takes tens of milliseconds on genus 2 (the
// multiples of a torsion class stay small).
inline constexpr std::uint64_t kMumfordCoefficientBitLimit = std::uint64_t{1} << 14;
std::optional<MumfordQ> mumford_mul_q(const CurveQ& curve, std::uint64_t n, const MumfordQ& d);
// The largest numerator or denominator of u and v, in bits.
std::uint64_t mumford_q_bits(const MumfordQ& d);
// The monic model of y² = P, P trimmed of odd degree d = 2g + 1 with leading
// coefficient lc: X = lc·x and Y = lc^g·y turn the curve into Y² = F(X) with
// Fᵢ = Pᵢ·lc^(d−1−i) (F_d = 1). Any other degree panics.
CurveQ monic_odd_model(const QPoly& p);
// baseⁿ for a signed n (1 for n = 0); a zero base with n < 0 panics
// "division by zero".
BigRat rational_pow_exact(const BigRat& base, std::int64_t n);

}  // namespace veltrane
