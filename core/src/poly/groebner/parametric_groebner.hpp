#pragma once
// Gröbner bases over ℚ(parameters)[variables]: one generic reduced basis
// over the fraction field with the polynomials in the parameters whose
// non-vanishing the computation assumed (its conditions). The basis holds
// wherever no condition vanishes; the conditions are sufficient, not
// necessary. Specialisation at a point refuses the degeneracy locus unless
// asked to verify, in which case it recomputes over ℚ and checks that both
// bases generate the same ideal.
//
// The run uses the ordinary pair machinery (update_pairs, the sugar queue)
// and polls the budget and the cancellation flag once per pair and every 64
// reduction steps. Before the exact loop the same loop is rehearsed over a
// prime field with the parameters fixed at a point; the pairs it finds
// reducing to zero are not reduced exactly. Every remainder the exact loop
// does compute is checked against the rehearsal and the final basis must
// pass the Gröbner test; on any disagreement the loop runs again in full.
// Either way the basis, its conditions and its element order are those of
// the full loop whenever the rehearsal is right about the zero pairs.

#include <cstddef>
#include <span>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "poly/groebner/param_gbpoly.hpp"
#include "poly/groebner/param_groebner_error.hpp"

namespace veltrane {

// A refusal of the input or a stop by the budget.
using ParamGbFailure = std::variant<ParamGroebnerError, BudgetExceeded>;

struct ParametricGroebnerBasis {
  std::vector<ParametricGbPoly> polys;       // reduced, every element monic
  ParamConditions conditions;                // distinct irreducible factors, sorted by int_poly_term_less
  std::vector<ParametricGbPoly> generators;  // the inputs as passed in, zeros included
  std::vector<std::size_t> eliminated;       // variables removed by eliminate, in order
  std::size_t n_vars = 0;
  std::size_t n_params = 0;
  MonomialOrder order = kLex;

  bool operator==(const ParametricGroebnerBasis&) const = default;

  // The remainder of p by polys (conditions met on the way are dropped).
  Result<ParametricGbPoly, BudgetExceeded> reduce(const ParametricGbPoly& p) const;
  Result<bool, BudgetExceeded> contains(const ParametricGbPoly& p) const;
  // False when the counts differ; otherwise every element of other.polys
  // reduces to zero here (and, for equals_ideal, the other way round).
  Result<bool, BudgetExceeded> contains_ideal(const ParametricGroebnerBasis& other) const;
  Result<bool, BudgetExceeded> equals_ideal(const ParametricGroebnerBasis& other) const;
  // Missing values count as 0.
  bool is_regular_at(std::span<const BigRat> point) const;
  ParamConditions vanishing_conditions(std::span<const BigRat> point) const;
  // Verified specialisation: at a point on the degeneracy locus the
  // generators are specialised, the basis is recomputed over ℚ and both
  // inclusions are checked; any failure is the DegeneracyLocus error.
  Result<std::vector<GbPoly>, ParamGbFailure> specialize(std::span<const BigRat> point) const;
  // polys free of the listed variables; everything else copied, the
  // indices appended to eliminated.
  ParametricGroebnerBasis eliminate(std::span<const std::size_t> vars) const;
};

// `rehearse` false reduces every pair exactly (the reference run).
Result<ParametricGroebnerBasis, ParamGbFailure> parametric_groebner(std::vector<ParametricGbPoly> generators,
                                                                    MonomialOrder order, bool rehearse = true);

// Full reduction of p by the basis, trying the divisors cyclically from the
// one that divided last; leading coefficients of divisors that are not 1
// are recorded. With `poll`, the budget stops it every 64 steps.
Result<ParametricGbPoly, BudgetExceeded> param_gbpoly_reduce(const ParametricGbPoly& p,
                                                             std::span<const ParametricGbPoly> basis,
                                                             MonomialOrder order, ParamConditions& conditions,
                                                             bool poll);

// Specialisation without verification: ValueCount for the wrong number of
// values, DegeneracyLocus when a condition vanishes or an element has a pole.
Result<std::vector<GbPoly>, ParamGroebnerError> param_basis_specialize_polys(const ParametricGroebnerBasis& basis,
                                                                             std::span<const BigRat> point);

// The distinct non-constant irreducible factors of the raw conditions,
// sorted by int_poly_term_less.
ParamConditions param_basis_factor_conditions(const ParamConditions& raw);

}  // namespace veltrane
