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

// (g, s, t) over ℚ with s·a + t·b = g, g monic; all zero when a = b = 0.
std::tuple<QPoly, QPoly, QPoly> qpoly_xgcd(const QPoly& a, const QPoly& b);
MumfordQ cantor_add_q(const CurveQ& curve, const MumfordQ& d1, const MumfordQ& d2);
MumfordQ mumford_mul_q(const CurveQ& curve, std::uint64_t n, const MumfordQ& d);
// The monic model of y² = P, P trimmed of odd degree d = 2g + 1 with leading
// coefficient lc: X = lc·x and Y = lc^g·y turn the curve into Y² = F(X) with
// Fᵢ = Pᵢ·lc^(d−1−i) (F_d = 1). Any other degree panics.
CurveQ monic_odd_model(const QPoly& p);
// baseⁿ for a signed n (1 for n = 0); a zero base with n < 0 panics
// "division by zero".
BigRat rational_pow_exact(const BigRat& base, std::int64_t n);

}  // namespace veltrane
