#pragma once
// The hypotheses a transform assumes about symbolic parameters.
//
// Some table entries of the Laplace, Fourier and Z transforms hold only when
// a parameter the input does not settle satisfies a condition (a shift
// a ≥ 0, a quadratic pole's ω² > 0, a partial-fraction denominator ≠ 0).
// Instead of refusing, a transform records the condition in the recorder of
// its call and answers; the hypotheses of the most recent transform on a
// thread are kept in that thread's list. A condition the expression itself
// settles (the values of numbers, evidently positive products of numbers and π,
// the domains of its symbols) is never recorded, so inputs with rational
// coefficients record nothing.
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The deepest nesting of sub-transforms a forward transform allows: depths
// 0 to kTransformMaxDepth.
inline constexpr std::uint32_t kTransformMaxDepth = 32;

// The ordered, repeat-free hypotheses of one transform call.
class SideConditionRecorder {
 public:
  // Appends c unless an equal condition is already recorded.
  void append(const SideCondition& c);
  const std::vector<SideCondition>& conditions() const { return list_; }
  std::vector<SideCondition> take() { return std::move(list_); }

 private:
  std::vector<SideCondition> list_;
};

// This thread's list: replaced whole, and moved out (empty afterwards).
void set_transform_side_conditions(std::vector<SideCondition> list);
std::vector<SideCondition> take_transform_side_conditions();

// True when the expression settles the condition; false means only "not
// proven".
bool prove_side_condition(const SideCondition& c, ExprPool& pool);
// Records a condition unless proven: NonZero through require_nonzero,
// Positive through require_positive, membership directly.
void require_side_condition(SideConditionRecorder& rec, const SideCondition& c, ExprPool& pool);
// e ≠ 0, one condition per irreducible factor of positive degree of e (as
// FLINT's multivariate factorisation gives them), e whole when e is not a
// polynomial in its symbols.
void require_nonzero(SideConditionRecorder& rec, ExprId e, ExprPool& pool);
// e > 0; for b^(2k) with a real-valued base b, b ≠ 0 in its place.
void require_positive(SideConditionRecorder& rec, ExprId e, ExprPool& pool);
// True when −e > 0 is proven; records nothing.
bool is_known_negative(ExprId e, ExprPool& pool);

// e read as re + im·I off the imaginary unit: every term is a power I^k
// (k an Integer, k = 0 when absent) times real-valued factors; re and im
// are simplified (re is e itself when no term holds I). None when a term
// has any other factor that is not real-valued.
struct ImaginaryUnitSplit {
  ExprId re, im;
};
std::optional<ImaginaryUnitSplit> split_on_imaginary_unit(ExprId e, ExprPool& pool);
// True when e is proven not real: its imaginary part is proven non-zero.
bool is_known_nonreal(ExprId e, ExprPool& pool);
// True when e is proven not a positive real: proven not real, or a
// non-zero multiple of I by a real factor (0 at best).
bool is_known_not_positive_real(ExprId e, ExprPool& pool);

// The sign of a literal number: an Integer, a Rational or a Float that is
// not NaN; −1, 0 or 1, decided by its value. None for any other node. A
// number's value settles every condition on it, so that a Float parameter
// of 0 or below is refused like a rational one instead of being assumed
// positive (0.0 > 0 would stand for a transform holding 0.0⁻¹).
std::optional<int> literal_number_sign(const ExprPool& pool, ExprId e);

// The pure predicates of the proofs.
bool is_evidently_positive(const ExprPool& pool, ExprId e);
bool is_real_valued(const ExprPool& pool, ExprId e);
bool is_nonzero_rational(const ExprPool& pool, ExprId e);
bool proven_by_domain_facts(const std::vector<SideCondition>& facts, ExprId e, bool want_positive, ExprPool& pool);

}  // namespace veltrane
