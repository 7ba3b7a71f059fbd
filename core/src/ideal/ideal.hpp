#pragma once
// Certified operations on polynomial ideals of ℚ[x_0, …, x_{n−1}]: the
// shared ideal operations (tests on generator lists, variable bookkeeping,
// saturation, intersection, factor splits of one generator), the certified
// radical basis, the primary decomposition and the radical.
//
// An ideal is a list of GbPoly generators of one variable count; position 0
// of the exponent vectors is the most significant variable in lex. The
// constructions with an auxiliary variable t put t at position 0 and remove
// it again before they return.
//
// Answers are certified or refused: the radical and the primary
// decomposition return a result only for the classes of ideals whose answer
// they can establish (monomial, principal, zero-dimensional, and the splits
// derived from them), and otherwise a refusal with a note in the thread's
// refusal slot (ideal_error.hpp). Every Gröbner run polls the budget; its
// stop comes back as the BudgetExceeded alternative of IdealFailure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "flint/flint.hpp"
#include "ideal/ideal_error.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace veltrane {

using IdealFailure = std::variant<IdealError, BudgetExceeded>;

// One component of a decomposition: the primary ideal Q and its associated
// prime √Q, both reduced bases in the order of the decomposition.
struct PrimaryComponent {
  GroebnerBasis primary;
  GroebnerBasis associated_prime;

  bool operator==(const PrimaryComponent&) const = default;
};

// Factors with multiplicities, each factor monic and non-constant, in the
// order FLINT reports them.
using IdealFactorList = std::vector<std::pair<GbPoly, std::uint32_t>>;

// ---- tests on generator lists and variable bookkeeping -------------------------------

// Every element of a reduces to zero modulo b (in order ob) and every element
// of b modulo a (in order oa): both lists are taken as Gröbner bases.
// Every element of polys reduces to zero modulo the basis (in its order).
bool basis_contains_all(std::span<const GbPoly> basis, MonomialOrder order, std::span<const GbPoly> polys);
bool ideals_equal(std::span<const GbPoly> a, MonomialOrder oa, std::span<const GbPoly> b, MonomialOrder ob);
// Some generator is a non-zero constant.
bool contains_unit(std::span<const GbPoly> gens);
// The exponent vectors of the single-term generators, zero generators
// skipped; nothing when a generator has two or more terms or none is left.
std::optional<std::vector<ExpVector>> monomial_generators(std::span<const GbPoly> gens);
// Every non-zero generator has only terms in x_i (and g's variable count).
bool gbpoly_is_univariate_in(const GbPoly& g, std::size_t i);

// x_i in n variables; i ≥ n panics.
GbPoly gbpoly_variable(std::size_t n, std::size_t i);
GbPoly gbpoly_pow(const GbPoly& p, std::uint32_t k);
GbPoly gbpoly_unit_monomial(const ExpVector& e);
// The product of the variables that occur in x^e.
GbPoly support_monomial(const ExpVector& e);
// e ↦ (0, e_0, …, e_{n−1}).
GbPoly prepend_variable(const GbPoly& p);
// t·p, t at position 0.
GbPoly mul_by_first_variable(const GbPoly& p);
// p at t = 0, position 0 removed.
GbPoly drop_first_variable(const GbPoly& p);
// New position k takes the old exponent at index[k] (0 beyond the old vector).
GbPoly remap_variables(const GbPoly& p, std::span<const std::size_t> index);

// ---- constructions ------------------------------------------------------------------

// G : x_i^∞ by elimination of t from G + (1 − t·x_i).
Result<GroebnerBasis, BudgetExceeded> saturate_by_variable(std::span<const GbPoly> g, std::size_t i,
                                                           MonomialOrder order);
// A ∩ B by elimination of t from t·A + (1 − t)·B.
Result<GroebnerBasis, BudgetExceeded> ideal_intersection(std::span<const GbPoly> a, std::span<const GbPoly> b,
                                                         MonomialOrder order);

// The primitive integer polynomial with the signs of c (constant term
// first): denominators cleared, content removed. Nothing when c is zero.
std::optional<FlintPoly> integer_model(std::span<const BigRat> c);
// The factors over ℤ of p, univariate in x_i of n variables, each made monic
// in x_i, content and constants dropped; or one of the failure texts.
Result<IdealFactorList, std::string_view> univariate_factor_split(const GbPoly& p, std::size_t i, std::size_t n);
// The factors of p over ℤ, each made monic in the order; nothing for the
// zero polynomial, no variables, or a FLINT failure.
std::optional<IdealFactorList> multivariate_factor_split(const GbPoly& p, MonomialOrder order);
// The factorisation of p is one FLINT call that nothing interrupts: the
// budget's stop, or its refusal when the call is predicted to end past the
// wall-clock limit (a rate below what the library reaches, per squared
// total degree); nothing when it may start.
std::optional<BudgetExceeded> factorisation_stop(const GbPoly& p);
// factorisation_stop, and FactorisationTooLong (E-IDEAL-007) for a call
// predicted to take more than ten minutes, budget or none: Ctrl-C would
// not be heard before it ends.
std::optional<IdealFailure> factorisation_refusal(const GbPoly& p);

// A basis of √G for G empty, zero or unit, monomial, principal or
// zero-dimensional; nothing for any other ideal. G is a reduced basis in the
// order; `graded`, when given, is the reduced grevlex basis of the same ideal
// (otherwise it is computed from G), and `generators`, when not empty, the
// generators G was computed from, from which the radical's basis then starts.
Result<std::optional<GroebnerBasis>, BudgetExceeded> certified_radical_basis(
    std::span<const GbPoly> g, MonomialOrder order, const std::vector<GbPoly>* graded = nullptr,
    std::span<const GbPoly> generators = {});

// ---- primary decomposition ------------------------------------------------------------

// The recursion's depth limit and the monomial component ceiling.
inline constexpr unsigned kIdealMaxDepth = 48;
inline constexpr std::size_t kMonomialComponentCeiling = 256;

inline constexpr std::string_view kMonomialCeilingText =
    "the irreducible decomposition of this monomial ideal exceeded the component ceiling; refusing rather than "
    "returning a truncated intersection that is not equal to the input ideal";
inline constexpr std::string_view kPrincipalFactorText =
    "multivariate factorization failed: FLINT could not factor the generator of a principal ideal over ℤ";
inline constexpr std::string_view kCannotCertifyText =
    "cannot certify a primary decomposition of this ideal: it splits no further and is not one of the classes whose "
    "primarity can be established (monomial, principal, or a shape-position zero-dimensional basis). Refusing "
    "rather than reporting the ideal itself as a primary component with an unjustified associated prime";

// The irreducible components of the monomial ideal of m, appended to out;
// false once out holds the ceiling's count of components.
bool monomial_irreducible_decomposition(std::vector<ExpVector> m, std::size_t n,
                                        std::vector<std::vector<ExpVector>>& out);
// A lex basis in shape position whose eliminant is a power of one irreducible
// polynomial, as a primary component; nothing otherwise; a factorisation
// failure as an IdealError Message.
Result<std::optional<PrimaryComponent>, IdealFailure> shape_position_component(std::span<const GbPoly> gens,
                                                                               std::size_t n, MonomialOrder order);
// The components of the ideal of the basis g, in the recursion's order.
Result<std::vector<PrimaryComponent>, IdealFailure> decompose_ideal(std::vector<GbPoly> g, MonomialOrder order,
                                                                    unsigned depth);
// The certified primary decomposition, duplicates and components that
// contain another removed. The unit ideal has no component.
Result<std::vector<PrimaryComponent>, IdealFailure> primary_decomposition(std::vector<GbPoly> generators,
                                                                          MonomialOrder order);

// ---- radical ----------------------------------------------------------------------------

// The certified radical √I as a reduced basis in the order.
Result<GroebnerBasis, IdealFailure> radical(std::vector<GbPoly> generators, MonomialOrder order);

// ---- the refusal slot -------------------------------------------------------------------

// Fills the thread's slot, replacing what was there.
void record_ideal_refusal(std::string_view message, IdealRefusal::Kind operation);
// The slot's note, leaving it empty.
std::optional<IdealRefusal> take_ideal_refusal();
void clear_ideal_refusal();

}  // namespace veltrane
