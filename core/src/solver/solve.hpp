#pragma once
// Exact solving of polynomial and rational systems.
//
// solve clears every equation of its denominators (rational_system_to_polys),
// computes the reduced lex basis of the numerators, back-substitutes through
// it (solve_core: one variable per pass, closed forms for degree 1 and 2) and
// verifies the candidates with 192-bit complex balls, against the cleared
// numerators and, for rational equations, against the written denominators
// (solve_pipeline_step). Ring variables are the caller's variables followed
// by every other symbol of the equations by ascending id (the parameters);
// ring variable 0 is the most significant in lex.
//
// What solve assumed non-zero goes to the thread's side-condition list
// (solve_records.hpp): leading coefficients it divided by without deciding
// them, undecided denominator values of kept solutions, and, when the answer
// is the basis, every re-test polynomial. The list and the undefined-equation
// record are emptied at entry.
//
// The Gröbner run and the back-substitution poll the cancellation flag and
// the budget (per S-pair, per branch); a stop is NotPolynomial whose
// conversion error carries it (ConversionError::budget), as for
// triangularize.

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ball/complex.hpp"
#include "base/result.hpp"
#include "base/siphash.hpp"
#include "budget/budget.hpp"
#include "kernel/pool.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "poly/groebner/solver_error.hpp"
#include "solver/solver_errors.hpp"

namespace veltrane {

// ---- rational equations --------------------------------------------------------

// N/D equals the expression wherever its written divisions are defined; K
// is the product of the numerators of everything raised to a negative power
// (each occurrence once), so K = 0 at a point where a written division is
// by zero. D = K = 1 for a polynomial.
struct RationalPolys {
  GbPoly numerator;
  GbPoly denominator;
  GbPoly retest;
};

// A negative power of a zero numerator sets the undefined-equation record
// and is NotPolynomial with its message.
Result<RationalPolys, SolverError> rational_system_to_polys(ExprId e, std::span<const ExprId> ring_vars,
                                                            const ExprPool& pool);
// p when q is 1, q when p is 1, else p·q.
GbPoly gbpoly_mul_skip_one(const GbPoly& p, const GbPoly& q);
// p^k by square-and-multiply from the constant 1 (so p^0 = 1, also for 0).
GbPoly gbpoly_pow_by_squaring(const GbPoly& p, std::uint64_t k);

// ---- exact and ball tests of root expressions -------------------------------------

// Whether d is zero as an expression in its symbols and square roots once
// every √u squared is read as u (the imaginary unit as √(−1)): then it is
// zero wherever it is defined, whatever its parameters. False when that
// is not shown.
bool vanishes_over_radicals(ExprId d, ExprPool& pool);
// The Integer and Rational 0, sums of such zeros (the empty sum included),
// positive integer powers of them and sqrt of them.
bool is_structurally_zero(ExprId e, const ExprPool& pool);
// The value of an expression of Integer, Rational, Add, Mul and Pow nodes
// with 32-bit integer exponents; nothing for anything else or 0^(−k).
std::optional<BigRat> root_exact_value(ExprId e, const ExprPool& pool);
// The same with the bound on the bits of a power's value (a million above).
std::optional<BigRat> root_exact_value(ExprId e, const ExprPool& pool, double max_power_bits);
// The exact values of root expressions where they are small (powers of up
// to 1024 bits), none elsewhere: what ball_refutes_system_at takes.
std::vector<std::optional<BigRat>> root_exact_values(std::span<const ExprId> values, const ExprPool& pool);

// A complex ball at 192 bits, or none: `undefined` tells an operation without
// a value there (a negative power of a ball holding 0, a square root without
// enclosure) from an expression that is simply not a number (a symbol, an
// unknown function).
struct RootCertBall {
  std::optional<ComplexBall> ball;
  bool undefined = false;
};
using RootCertMemo = absl::flat_hash_map<ExprId, RootCertBall, KeyedIntHash>;

RootCertBall certify_root_ball(RootCertMemo& memo, ExprId e, const ExprPool& pool);
// The same with the numbers of e taken at `prec` bits (the memo holds balls
// of one precision).
RootCertBall certify_root_ball_at(RootCertMemo& memo, ExprId e, const ExprPool& pool, std::uint32_t prec);
// certify_root_ball(e) certainly gives a ball, read off e's form without
// forming it: a small expression (64 nodes at most) of Integer and Rational
// leaves of at most 1024 bits, sums, products and powers with exponents of
// magnitude at most 64, where every negative power has a non-zero number
// leaf for its base. Its balls then stay far inside the MPFR range, and the
// only division, by a leaf's power, has a relative radius far below 1.
bool root_ball_certain(ExprId e, const ExprPool& pool);
// True when the ball excludes 0: its real or its imaginary part does not
// hold 0 (a non-finite part holds everything).
bool ball_excludes_zero(const ComplexBall& b);
// p at the balls of its variables; none when a needed ball is missing or a
// power has no enclosure.
std::optional<ComplexBall> gbpoly_eval_ball(const GbPoly& p, std::span<const std::optional<ComplexBall>> balls);
// Some polynomial certainly does not vanish at the balls (or cannot be
// evaluated there).
bool ball_refutes_system(std::span<const GbPoly> polys, std::span<const std::optional<ComplexBall>> balls);
// ball_refutes_system at balls that enclose `values`, the exact values of
// the variables where they are known (none where not): a polynomial that
// vanishes exactly at known values is settled without its ball, which would
// hold 0 (it encloses the value), so the answer is the same.
bool ball_refutes_system_at(std::span<const GbPoly> polys, std::span<const std::optional<ComplexBall>> balls,
                            std::span<const std::optional<BigRat>> values);
// Every polynomial vanishes exactly at the known values (ball_refutes_system_at
// then needs no ball, when every ball is there).
bool vanishes_exactly_at(std::span<const GbPoly> polys, std::span<const std::optional<BigRat>> values);
// The balls of every coordinate overlap in both parts: the two points may be
// one. Disjoint balls in some part prove them distinct.
bool ball_tuples_coincide(std::span<const ComplexBall> a, std::span<const ComplexBall> b);
// Two tuples of root expressions are one point: the same expressions, or
// balls that overlap at every precision from 384 up to 3072 bits (values that
// differ are told apart as soon as their balls separate; two values that
// still overlap at 3072 bits differ by less than about 2^−1500, as the two
// expressions of a root whose discriminant vanishes but is not known to).
bool root_tuples_coincide(std::span<const ExprId> a, std::span<const ExprId> b, const ExprPool& pool);

// The double nearest (within an ulp) to a root value and whether the value
// is real, from its ball at rising precision, 192 bits up to 3072: the
// value is not real once the imaginary part excludes 0, and real once that
// part is exactly 0 while the real part fixes the double (a radius at most
// 2^−60 of its midpoint); an imaginary part that still holds 0 at the last
// precision is read as 0 (it is a discriminant that vanishes without being
// known to). A value that is no root expression (it holds a function other
// than sqrt) is read from its real ball (eval_ball) in the same way. Nothing
// when the value has no ball; *undefined then says that an operation had no
// value there, as for certify_root_ball.
struct RootFloat {
  double value = 0;
  bool real = true;
};
std::optional<RootFloat> root_float_value(ExprId e, const ExprPool& pool, bool* undefined = nullptr);

// ---- back-substitution ---------------------------------------------------------------

struct CoreOutcome {
  enum class Kind : std::uint8_t { Solutions = 0, Stuck = 1, NoSolutions = 2 };
  Kind kind = Kind::NoSolutions;
  std::vector<std::vector<ExprId>> solutions;  // Solutions: n values each
};

// The coefficient of ring variable v^k of p, the assigned values in place of
// the assigned ring variables (assigned[i] says whether values[i] holds).
ExprId coefficient_expr(const GbPoly& p, std::size_t v, std::uint32_t k, std::span<const ExprId> ring_vars,
                        std::span<const std::uint8_t> assigned, std::span<const ExprId> values, ExprPool& pool);
// [a·b⁻¹] and [−1·a], built without simplification.
ExprId expr_div(ExprId a, ExprId b, ExprPool& pool);
ExprId expr_neg(ExprId a, ExprPool& pool);

// Triangular back-substitution through a lex basis over the ring variables
// (the first n are solved for). Degree 1 and 2 are solved in closed form; a
// branch that can only go on through a higher degree is DegreeTooHigh.
Result<CoreOutcome, SolverError> solve_core(std::span<const GbPoly> basis, std::span<const ExprId> ring_vars,
                                            std::size_t n, ExprPool& pool);

// ---- the entry -------------------------------------------------------------------------

struct SolveOutcome {
  enum class Kind : std::uint8_t { Solutions = 0, NoSolutions = 1, Basis = 2 };
  Kind kind = Kind::NoSolutions;
  std::vector<std::vector<ExprId>> solutions;  // one value per variable, unsimplified
  std::vector<GbPoly> basis;                   // Basis: the reduced lex basis over the ring variables
};

// The symbols of the equations that are not among vars, ascending by id.
std::vector<ExprId> solve_collect_parameters(std::span<const ExprId> equations, std::span<const ExprId> vars,
                                             const ExprPool& pool);

// What the verification of candidates reads.
struct VerificationContext {
  std::vector<GbPoly> numerators;
  std::vector<GbPoly> retests;  // the K ≠ 1
  std::vector<ExprId> equations;
  std::vector<ExprId> ring_vars;
  std::size_t n = 0;
};

// The candidates that survive the ball checks, or nothing when no reliable
// list could be formed.
std::optional<std::vector<std::vector<ExprId>>> solve_pipeline_step(const VerificationContext& ctx,
                                                                    const std::vector<std::vector<ExprId>>& candidates,
                                                                    ExprPool& pool);

using SubstituteMemo = absl::flat_hash_map<ExprId, ExprId, KeyedIntHash>;
// e with vars[i] replaced by values[i], sums and products rebuilt through the
// pool's constructors, nothing simplified.
ExprId substitute_values(ExprId e, std::span<const ExprId> vars, std::span<const ExprId> values, ExprPool& pool,
                         SubstituteMemo& memo);

Result<SolveOutcome, SolverError> solve(std::span<const ExprId> equations, std::span<const ExprId> vars,
                                        ExprPool& pool);

// A budget or cancellation stop as the solver failure that carries it.
SolverError solve_budget_stop(const BudgetExceeded& stop);

// The numeric route of solve (method "homotopy", and the fallback of
// numeric=True on DegreeTooHigh): the real solutions as coordinates in the
// order of vars: homotopy continuation with the default options, keeping
// the points it certifies or trusts (homotopy_solution_trusted), the
// paths of the run that were given up (a list with a non-zero count may be
// incomplete), and whether the solution set was not shown to be finite
// (the list may be incomplete then too).
struct HomotopyPoints {
  std::vector<std::vector<double>> points;
  std::uint64_t paths = 0;
  std::uint64_t paths_given_up = 0;
  bool finiteness_unproven = false;
  std::uint64_t out_of_range = 0;  // solutions beyond the double range, not in `points`
};
Result<HomotopyPoints, HomotopyError> solve_via_homotopy(std::span<const ExprId> equations,
                                                         std::span<const ExprId> vars, ExprPool& pool);

}  // namespace veltrane
