#pragma once
// The integrator of rational functions over ℚ, its polynomial tools (used by
// the Risch cases and the integrators on radical curves as well) and the
// per-thread byte that tells its logarithmic part what to do with a residue
// factor of degree two or more:
//   0  answer with a RootSum term (the default)
//   1  only when that sum expands into explicit logarithms and arctangents
//      (rootsum_splits: its roots can be written out)
//   2  decline the integrand
// The substitutions of the integrators set it to 2 around their nested
// integrations (RootsumPolicyScope), so that a substituted integrand never
// comes back as a sum over the roots of a polynomial in the substitution
// variable.
//
// integrate_rational answers with the polynomial part, the rational part of
// the Hermite reduction and the logarithmic part: logarithms with rational
// coefficients when every residue is rational, otherwise per irreducible
// factor of the denominator a logarithm, a logarithm and an arctangent (or a
// pair of logarithms with a square root), or a RootSum whose argument is
// the gcd over the number field of the residue factor. It declines what it
// cannot answer, and when the cancellation flag or the budget stops it.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// An antiderivative of a rational function of var over ℚ, or none. Never
// fails and records no step; the caller simplifies and verifies.
std::optional<ExprId> integrate_rational(ExprId expr, ExprId var, ExprPool& pool);
// The same for the rational function N/D of var, given as polynomials
// (any common factor and scale): the answer integrate_rational gives for an
// expression that converts to them.
std::optional<ExprId> integrate_rational_qpolys(QPoly N, QPoly D, ExprId var, ExprPool& pool);

// Pairs (s, m): s monic squarefree of positive degree, m strictly
// increasing, the product of every sᵐ the monic form of the input.
using SquarefreeDecomposition = std::vector<std::pair<QPoly, std::uint32_t>>;

// Yun's squarefree decomposition; empty for a constant or zero d; nothing
// only when the iteration limit deg d + 3 is reached.
std::optional<SquarefreeDecomposition> qpoly_squarefree(const QPoly& d);
// sᵐ for every pair, in order.
std::vector<QPoly> squarefree_factor_powers(const SquarefreeDecomposition& sq);
// For pairwise coprime factors fᵢ: the nᵢ, deg nᵢ < deg fᵢ, with
// a / ∏ fᵢ = Σ nᵢ/fᵢ + a polynomial. Nothing for no factor or factors that
// are not coprime.
std::optional<std::vector<QPoly>> partial_fraction_numerators(const QPoly& a, const std::vector<QPoly>& fs);

struct RationalHermite {
  std::vector<ExprId> terms;  // the rational part, one term per reduction step
  QPoly a;                    // a/s is left to integrate
  QPoly s;                    // the product of the squarefree factors
};
// a/d = (Σ terms)′ + A/S for d monic of positive degree and deg a < deg d.
std::optional<RationalHermite> hermite_reduce_rational(const QPoly& a, const QPoly& d, ExprId x, ExprPool& pool);

// ∫ a/s (s monic squarefree, deg a < deg s) as logarithms with rational
// coefficients, when every residue is rational; ds is s′.
std::optional<std::vector<ExprId>> rational_residue_logs(const QPoly& a, const QPoly& s, const QPoly& ds, ExprId x,
                                                         ExprPool& pool);
// ∫ a/s factor by irreducible factor of s over ℚ.
std::optional<std::vector<ExprId>> rational_log_part(const QPoly& a, const QPoly& s, ExprId x, ExprPool& pool);
// The monic irreducible factors of p over ℚ (p in the variable v), each as
// often as its multiplicity, in the order the integer factorisation gives;
// none when FLINT fails or p is too large to factor in a fraction of a
// second (FLINT cannot be stopped inside the call).
std::optional<std::vector<QPoly>> qpoly_irreducible_factors(const QPoly& p, ExprId v, ExprPool& pool);
// e itself when c = 1, otherwise c·e.
ExprId rational_times_expr(const BigRat& c, ExprId e, ExprPool& pool);

std::uint8_t rootsum_policy();
void set_rootsum_policy(std::uint8_t value);

// Sets the calling thread's policy for its lifetime and restores the
// previous value on every exit path.
class RootsumPolicyScope {
 public:
  explicit RootsumPolicyScope(std::uint8_t value) : previous_(rootsum_policy()) { set_rootsum_policy(value); }
  ~RootsumPolicyScope() { set_rootsum_policy(previous_); }
  RootsumPolicyScope(const RootsumPolicyScope&) = delete;
  RootsumPolicyScope& operator=(const RootsumPolicyScope&) = delete;

 private:
  std::uint8_t previous_;
};

}  // namespace veltrane
