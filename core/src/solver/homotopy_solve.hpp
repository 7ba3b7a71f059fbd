#pragma once
// Homotopy continuation: the real solutions of a square polynomial system,
// found numerically. An easy start system (the total-degree system
// zᵢ^dᵢ − 1 scaled by a random unit γ, or for two equations in two
// variables the polyhedral start of polyhedral_start.hpp) is deformed into
// the target along t ∈ [0, 1]; one path per start point is tracked by an
// Euler predictor and a damped Newton corrector in complex doubles. The
// real end points (and those so close to the real line that real Newton
// takes them to a real root next to them) are refined by real Newton, run
// on at a multiple root until it is accurate, de-duplicated and certified:
// a Krawczyk test in balls proves that a box around the point holds exactly
// one root, and that box gives the enclosures; the α estimate of Smale's
// theory is reported beside it. A system with infinitely many complex
// solutions is refused (homotopy_dimension.cpp).
//
// The tracker polls the cancellation flag and the budget once per step; a
// stop is the Budget variant of HomotopyError.

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ball/ball.hpp"
#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "poly/groebner/gbpoly.hpp"
#include "solver/solver_errors.hpp"

namespace veltrane {

using Complex = std::complex<double>;
using ComplexVec = std::vector<Complex>;
// Row-major n×n.
using ComplexMat = std::vector<Complex>;
using RealVec = std::vector<double>;
using RealMat = std::vector<double>;

struct HomotopyOpts {
  std::optional<std::uint64_t> gamma_angle_seed = 31415926535897ULL;
  std::uint64_t max_tracker_steps = 50000;
  double dt_initial = 0.02;  // also the largest step
  double dt_min = 1e-8;
  double corrector_tol = 1e-10;
  double refine_tol = 1e-12;
  std::uint64_t max_newton_iters = 48;
  double dedup_tol = 1e-5;
  std::uint64_t max_bezout_paths = 20000;
  std::uint32_t certify_prec_bits = 128;  // at least 1

  bool operator==(const HomotopyOpts&) const = default;
};

// One real solution with its evidence.
struct CertifiedSolution {
  std::vector<double> coordinates;
  // Ball i is centred at coordinate i. Certified: the Krawczyk box, which
  // holds exactly one root of the system. Not certified: an infinite radius
  // (no claim).
  std::vector<ArbBall> enclosures;
  double max_residual = 0;  // ‖F(x)‖∞
  std::optional<double> smale_alpha;
  bool smale_certified = false;
};

// The answer of a run. Every path either reaches t = 1, goes off to
// infinity, or is given up after it was tracked again with smaller steps
// and under other γ; `paths_given_up` (0 when every end is known) bounds
// the number of roots that may be missing from `solutions`, so a list with
// a non-zero count may be incomplete. `finiteness_unproven`: neither the
// finiteness test (past its work limit) nor the paths showed that the
// system has finitely many solutions, so the list may be incomplete and
// may hold points of a positive-dimensional component.
struct HomotopySolutions {
  std::vector<CertifiedSolution> solutions;
  std::uint64_t paths = 0;  // started paths of one run
  std::uint64_t paths_given_up = 0;
  bool finiteness_unproven = false;
};

// The whole method. Continuation finds isolated solutions only, so the
// system must have finitely many complex solutions: FinitenessTest shows
// it (before tracking, or after it when the paths do not show it either),
// and where the modular run shows more, polynomial_system_dimension
// decides. Errors: Solver (count mismatch, not polynomial), PathBudget
// (before any tracking), PositiveDimensional (before tracking when the
// first, short modular run already shows more), TrackerFailed when every
// started path was abandoned, Budget when the budget or cancellation stops
// the tracker, the modular run or the exact basis.
Result<HomotopySolutions, HomotopyError> homotopy_solve(std::span<const ExprId> equations, std::span<const ExprId> vars,
                                                        const ExprPool& pool, const HomotopyOpts& opts);

// The answer filter of callers that keep plain coordinates: a certified
// point, or one whose residual is at most 1e-8·(1 + ‖x‖∞).
bool homotopy_solution_trusted(const CertifiedSolution& s);

// ---- finiteness of the solution set -------------------------------------------------

enum class FinitenessCheck : std::uint8_t { Finite = 0, NotShownFinite = 1, Undecided = 2 };
// The polynomials over n variables, made homogeneous with one more
// variable and reduced mod 2³¹ − 1, and Buchberger's run on them. Finite:
// they cut out finitely many projective points, which proves that the
// system has finitely many complex solutions. NotShownFinite: they cut out
// more (a positive-dimensional solution set, or one at infinity, or one
// that only the prime shows). Undecided: the run has not finished.
class FinitenessTest {
 public:
  FinitenessTest(std::span<const GbPoly> polys, std::size_t n);
  ~FinitenessTest();
  FinitenessTest(const FinitenessTest&) = delete;
  FinitenessTest& operator=(const FinitenessTest&) = delete;
  // Runs on until the verdict or until `work_limit` term operations in all
  // (Undecided); a later call with a higher limit resumes the run. A stop
  // of the budget or the cancellation is its value.
  Result<FinitenessCheck, BudgetExceeded> run(std::uint64_t work_limit);

 private:
  class Run;
  std::unique_ptr<Run> run_;
  bool out_of_range_ = false;  // a degree too high for the run
};
// The Krull dimension of the polynomial ring in n variables modulo the
// ideal of the monomials (none of them the constant 1).
std::size_t monomial_ideal_dimension(std::span<const ExpVector> monomials, std::size_t n);
// The dimension of the complex solution set of the polynomials over n
// variables, from their exact grevlex basis; nothing when there is no
// solution.
Result<std::optional<std::size_t>, BudgetExceeded> polynomial_system_dimension(std::span<const GbPoly> polys,
                                                                               std::size_t n);

// ---- the numerical pieces, exposed for their tests ---------------------------------

// The unit γ = (cos θ, sin θ) of the seed (the same for no seed as for the
// default seed).
Complex homotopy_gamma(std::optional<std::uint64_t> seed);

// Σ coefficient·Π zₖ^eₖ in complex doubles.
Complex gbpoly_eval_complex(const GbPoly& p, std::span<const Complex> z);
// ∂p/∂x_j.
GbPoly gbpoly_partial_derivative(const GbPoly& p, std::size_t j);

// Gauss–Jordan with partial pivoting; nothing when singular.
std::optional<ComplexVec> solve_complex_linear(ComplexMat a, ComplexVec b);
// The same on the caller's storage: b becomes the solution (a is
// overwritten); false when singular.
bool solve_complex_linear_in_place(ComplexMat& a, ComplexVec& b);
std::optional<RealVec> solve_real_linear(RealMat a, RealVec b);

// The polynomials of one system in double precision with their first
// partial derivatives, built once per call.
class DoubleSystem {
 public:
  explicit DoubleSystem(std::span<const GbPoly> polys);
  // A system with complex coefficients: per polynomial its terms (n
  // exponents, coefficient).
  using ComplexTerms = std::vector<std::pair<ExpVector, Complex>>;
  DoubleSystem(std::size_t n, std::span<const ComplexTerms> polys);
  // Powers up to this exponent come from a table filled once per point;
  // higher ones by square-and-multiply.
  static constexpr std::uint32_t kPowerTableLimit = 64;
  std::size_t size() const { return polys_.size(); }
  std::size_t n_vars() const { return n_; }
  // F(z), and the Jacobian row-major.
  void value(std::span<const Complex> z, ComplexVec& out) const;
  void jacobian(std::span<const Complex> z, ComplexMat& out) const;

 private:
  struct Poly {
    std::vector<std::uint32_t> exps;  // n per term
    std::vector<Complex> coeffs;
    // The non-zero exponents of term k, as (variable, exponent) pairs
    // factors[starts[k] .. starts[k + 1]).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> factors;
    std::vector<std::uint32_t> starts;
  };
  void finish(Poly& p) const;
  static Poly compile(const GbPoly& p);
  Complex eval(const Poly& p, std::span<const Complex> z) const;

  std::size_t n_ = 0;
  std::uint32_t max_exp_ = 0;
  std::vector<Poly> polys_;
  std::vector<Poly> partials_;  // row-major (i, j)
  mutable std::vector<Complex> powers_;
};

// Damped real Newton: the last iterate when the iterations run out, nothing
// on a singular Jacobian or a failed line search.
std::optional<RealVec> refine_real_newton(const DoubleSystem& f, RealVec x, double tol, std::uint64_t max_iters);

// What certification needs of a system, prepared once per call: the
// polynomials and their first partials with ball coefficients at prec bits
// (prec ≥ 1), and the second partials in doubles for the α estimate.
class CertifyContext {
 public:
  CertifyContext(std::span<const GbPoly> polys, std::uint32_t prec);
  // The record of the real point x: residual, α estimate and the Krawczyk
  // certificate.
  CertifiedSolution certify(const DoubleSystem& f, RealVec x) const;

 private:
  struct BallPoly {
    std::vector<std::uint32_t> exps;  // n per term
    std::vector<ArbBall> coeffs;
  };
  BallPoly to_balls(const GbPoly& p) const;
  ArbBall eval(const BallPoly& p, std::span<const ArbBall> x) const;
  std::optional<double> smale_alpha(const RealMat& jac, const RealVec& residual, std::span<const double> x) const;
  // The radius of a box around x that the Krawczyk test proves to hold a
  // unique root, or nothing.
  std::optional<double> krawczyk_radius(const RealMat& jac, std::span<const double> x, double beta) const;

  std::size_t n_ = 0;
  std::uint32_t prec_ = 128;
  std::vector<BallPoly> polys_;
  std::vector<BallPoly> partials_;       // row-major (i, j)
  std::vector<GbPoly> second_partials_;  // (i, j, k)
};

}  // namespace veltrane
