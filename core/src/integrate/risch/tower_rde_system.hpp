#pragma once
// The linear systems of the tower Risch equation's ansatz, built over
// ℤ[t, x] instead of over the canonical elements of F = ℚ(x)(t).
//
// The ansatz puts Σ c·xʲ·tᵏ / Z into each θ-coordinate. Coordinate r of
// D v + F·v = G then reads
//
//   D(P_r / Z) + Σᵢ H_{r,i}·Pᵢ / Z = G_r,   Pᵢ = Σ c_{ikj}·xʲ·tᵏ,
//
// H_{r,i} ∈ F the coefficient that carries θ-coordinate i into coordinate
// r. Multiplied by one polynomial M (a common multiple of every
// denominator in it) this is an identity between polynomials in t and x,
// and each of its coefficients is one equation over ℚ. The system is
// equivalent to the one that clears the canonical elements' denominators
// (coefficient_equations): it has the same solutions, hence the same pivot
// columns and the same Gauss–Jordan solution, and it is built with a few
// products in ℤ[t, x] instead of a normalisation (a bivariate gcd) per
// basis element.
//
// With δ = η_d·D (η = η_n/η_d, so δ maps ℤ[t, x] into itself) and
// g = gcd(Z, δZ), Z = g·Z₁, δZ = g·E₁:
//
//   M·D(xʲ·tᵏ/Z) = xʲ·A·(δ(tᵏ)·Z₁ − tᵏ·E₁) + j·xʲ⁻¹·A·η_d·Z₁·tᵏ,
//   A = M/(η_d·Z·Z₁),
//
// so each basis element's column is read off two polynomials per (i, k),
// shifted by j (the form trde_append_shifted_rows takes).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "integrate/risch/radical_coords.hpp"

namespace veltrane {

// An element of F as a quotient of polynomials in ℤ[t, x], not reduced.
struct TowerFrac {
  FlintMPoly num;
  FlintMPoly den;
};

class TowerAnsatzSystem {
 public:
  // ctx: two variables, t first. z: the candidate denominator, a
  // polynomial in t and x (its TExpr denominator is 1; panics otherwise).
  TowerAnsatzSystem(const FlintMPolyCtx& ctx, const TowerLevel& level, const TExpr& z);

  TowerFrac frac(const TExpr& a) const;
  // a·b and (p/q)·a for machine integers p, q > 0.
  TowerFrac mul(const TowerFrac& a, const TowerFrac& b) const;
  TowerFrac scaled(const TowerFrac& a, std::uint64_t p, std::uint64_t q) const;

  // The polynomials of one coordinate's equation: coupling[i] lists the
  // terms whose sum is H_{r,i} (an empty list for H_{r,i} = 0) and diag is
  // r. terms[e][4i + k] is the polynomial in x of tᵉ in M·H_{r,i}·tᵏ/Z
  // (plus M·D(tᵏ/Z) for i = r), terms[e][4·coupling.size() + k] that of
  // M·tᵏ/Z's shift term j·xʲ⁻¹ (coefficient of j·xʲ⁻¹ in the derivative),
  // target[e] that of M·G_r.
  CoefficientPolys coordinate(const std::vector<std::vector<TowerFrac>>& coupling, std::size_t diag,
                              const TowerFrac& target) const;

 private:
  FlintMPolyCtx ctx_;
  TowerLevel::Kind kind_;
  FlintMPoly eta_num_, eta_den_;  // η = η_n/η_d in ℤ[x]
  // Z = z_/z_den_ with z_ ∈ ℤ[t, x] and the integer z_den_; the basis
  // element xʲ·tᵏ/Z is z_den_·xʲ·tᵏ/z_.
  FlintMPoly z_, z_den_, z1_, e1_;
  FlintMPoly delta(const FlintMPoly& p) const;
};

}  // namespace veltrane
