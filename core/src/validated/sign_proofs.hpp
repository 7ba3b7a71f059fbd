#pragma once
// Sign and root-exclusion proofs over boxes.
//
// verified_sign proves or refutes a sign predicate of an expression on a
// box, verified_no_roots that it has no root there; both answer with a
// three-valued Verdict whose "true" and "false" are both proofs and whose
// "undecided" means that neither was established within the work limits.
// Both start from the certified range enclosure and then look for
// counter-examples: points or sub-boxes whose own enclosure lies on one side
// of 0. Every point and sub-box tried lies inside the caller's box, whose f64
// ends are read exactly (at max(prec, 53) bits), so every "false" is a
// counter-example of the caller's own box.

#include <cstdint>
#include <optional>
#include <vector>

#include "ball/ball.hpp"
#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "validated/range_enclosure.hpp"
#include "validated/taylor_expr.hpp"
#include "validated/validated_error.hpp"

namespace veltrane {

enum class SignPredicate : std::uint8_t { Positive = 0, Negative = 1, Nonnegative = 2, Nonpositive = 3 };
enum class Verdict : std::uint8_t { True = 0, False = 1, Undecided = 2 };
enum class SignClass : std::uint8_t { Negative = 0, Positive = 1, Zero = 2, Unknown = 4 };

// "true", "false", "undecided".
const char* verdict_text(Verdict v);

Result<Verdict, ValidatedError> verified_sign(ExprId expr, ExprPool& pool, const std::vector<BoxBound>& box,
                                              SignPredicate predicate, const BoundOptions& opts);
Result<Verdict, ValidatedError> verified_no_roots(ExprId expr, ExprPool& pool, const std::vector<BoxBound>& box,
                                                  const BoundOptions& opts);

// ---- pieces shared with the verified integral and the tests -----------------------

// The box with its f64 ends read exactly, at max(prec, 53) bits.
std::vector<BoxEntry> exact_box_entries(const std::vector<BoxBound>& box, std::uint32_t prec);
// branch_and_bound with sign_stop over the exactly read box.
Result<DirectedBound, ValidatedError> sign_search(ExprId expr, const ExprPool& pool, const std::vector<BoxBound>& box,
                                                  const BoundOptions& opts, BoundDirection direction);
// 1 (positive) when lo > 0, 0 (negative) when hi < 0, else 2; the ends are
// those of the ball widened by its rounding error.
std::uint8_t sign_class(const ArbBall& ball);
bool is_zero_ball(const ArbBall& ball);
SignClass box_sign_class(ExprId expr, ExprPool& pool, const std::vector<BoxEntry>& box, std::size_t order,
                         std::uint32_t prec, bool exact_zero_test);
// Whether every entry is a finite point and expr simplifies to exactly 0
// there (the points substituted as exact rationals).
bool is_exact_zero_at(ExprId expr, ExprPool& pool, const std::vector<BoxEntry>& box);
bool is_exact_zero_at_point(ExprId expr, ExprPool& pool, ExprId var, const BigFloat& x);
// Whether the range ball over the point [x, x] exists and holds 0.
bool point_enclosure_contains_zero(ExprId expr, const ExprPool& pool, ExprId var, const BigFloat& x, std::size_t order,
                                   std::uint32_t prec);

// ---- endpoint collars ------------------------------------------------------------------

// One end a of a one-variable box [lo, hi]: g(a ± t) = lead·t^k + Σ tail-terms
// + R with |R| ≤ remainder·t^(k+4) for t in (0, width].
struct Collar {
  std::vector<ArbBall> tail;  // |c(k+1)|, |c(k+2)|, |c(k+3)|
  BigFloat width;             // hi − lo rounded down
  ArbBall lead;               // c(k), sign-adjusted for the side
  ArbBall remainder;          // M/(k+4)!
  std::uint64_t zero_order;   // k
  std::uint64_t degree;       // k + 4
};

// side +1: the collar at lo; −1: at hi. None when it cannot be built (no
// derivative, no finite enclosure of a derivative over the box, all of
// g … g⁽¹⁶⁾ zero at the end, a work limit).
std::optional<Collar> endpoint_collar(ExprId g, ExprPool& pool, ExprId var, const BigFloat& lo, const BigFloat& hi,
                                      int side, const BoundOptions& opts);
// 0 (true), 1 (false) or 255 (no decision) for a one-variable box.
std::uint8_t collar_decision(ExprId expr, ExprPool& pool, const std::vector<BoxBound>& box, SignPredicate predicate,
                             const BoundOptions& opts);
// [0, hi] for a one-entry box with 0 < lo < hi, [lo, 0] for lo < hi < 0.
std::optional<std::vector<BoxBound>> extend_box_to_zero(const std::vector<BoxBound>& box);

}  // namespace veltrane
