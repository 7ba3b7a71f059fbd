#pragma once
// Homotopy continuation: the real solutions of a square polynomial system,
// found numerically. The system is scaled first (each variable by a power
// of two where the coefficients call for it, each equation by its largest
// coefficient; homotopy_scaling.cpp). An easy start system (the
// total-degree system zᵢ^dᵢ − 1 scaled by a random unit γ, or for two
// equations in two variables the polyhedral start of polyhedral_start.hpp)
// is deformed into the target along t ∈ [0, 1]; one path per start point is
// tracked by an Euler predictor and a damped Newton corrector in complex
// doubles. Every end point is read as a root (homotopy_ends.hpp): refined,
// and certified by a Krawczyk test in balls that proves a box around it to
// hold exactly one root, real or not; a real root's box gives the
// enclosures, and the α estimate of Smale's theory is reported beside it.
// Roots are told apart by their boxes, not by a distance. A system with
// infinitely many complex solutions is refused (homotopy_dimension.cpp).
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
#include "ball/complex.hpp"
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

// The answer of a run. Every path either reaches t = 1 at a root, goes off
// to infinity, or is given up after it was tracked again with smaller steps
// and under other γ: a path is given up when its end is not known, when no
// root is certified or no multiple point found there, or when another path
// of the run ended at the same simple root (one of them jumped, and a root
// may be missing). `paths_given_up` (0 when every path has a root of its
// own) bounds the number of roots that may be missing from `solutions`, so
// a list with a non-zero count may be incomplete. In one variable the real
// roots are known exactly (isolated and counted), and every one is in the
// list: the count is 0 there. `finiteness_unproven`: neither the
// finiteness test (past its work limit) nor the paths showed that the
// system has finitely many solutions, so the list may be incomplete and
// may hold points of a positive-dimensional component.
struct HomotopySolutions {
  std::vector<CertifiedSolution> solutions;
  std::uint64_t paths = 0;  // started paths of one run
  std::uint64_t paths_given_up = 0;
  bool finiteness_unproven = false;
  // Real solutions found with a coordinate beyond the double range, which
  // are not in `solutions`.
  std::uint64_t out_of_range = 0;
};

// The whole method. Continuation finds isolated solutions only, so the
// system must have finitely many complex solutions: FinitenessTest shows
// it (before tracking, or after it when the paths do not show it either),
// and where the modular run shows more, polynomial_system_dimension
// decides. Errors: Solver (count mismatch, not polynomial), PathBudget
// (before any tracking), PositiveDimensional (before tracking when the
// first, short modular run already shows more), TrackerFailed when every
// started path was abandoned without a known end (paths that all went off
// to infinity give the empty answer), Budget when the budget or cancellation stops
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
// The number of complex solutions of the polynomials over n variables
// counted with multiplicity (the standard monomials of their exact grevlex
// basis; 0 when there is none); nothing when the set is not finite or its
// staircase reaches total degree 50.
Result<std::optional<std::uint64_t>, BudgetExceeded> polynomial_system_root_count(std::span<const GbPoly> polys,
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
// The same with every row (and its right-hand side) first scaled exactly by
// a power of two to a largest magnitude in [1/2, 1): the singularity bounds
// of the plain solvers are absolute, and the Jacobian near a cluster of
// roots is small without being singular.
std::optional<RealVec> solve_real_equilibrated(RealMat a, RealVec b);
bool solve_complex_equilibrated_in_place(ComplexMat& a, ComplexVec& b);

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

// The scaling of a system before tracking (homotopy_scaling.cpp): the
// exponents d of x_k = 2^(d_k)·u_k that bring every equation's coefficients
// close to one size (all 0 when no |d_k| reaches 2), and the system in u,
// each equation divided by its largest coefficient, exactly.
std::vector<int> homotopy_scaling_exponents(std::span<const GbPoly> polys);
std::vector<GbPoly> homotopy_scaled_system(std::span<const GbPoly> polys, std::span<const int> exponents);
// A record of the system in u as one in x: coordinates and ball radii times
// 2^(d_k), exactly; false when a coordinate leaves the double range.
bool homotopy_scale_record(CertifiedSolution& s, std::span<const int> exponents);
// The certificate of the real point x on the system with each variable
// scaled by the power of two of its coordinate where that is at least 2^from
// or at most 2^−from in size (from 0: every non-zero coordinate) and each
// equation divided by its largest coefficient, its record mapped back (the
// residual left to the caller); nothing when the certificate fails, when a
// coordinate leaves the double range, or (from > 0) when no coordinate
// calls for a scale.
std::optional<CertifiedSolution> homotopy_certify_at_own_scale(std::span<const GbPoly> polys, const RealVec& x,
                                                               int from, std::uint32_t prec);
// ‖Re F(x + 0i)‖∞ in doubles.
double homotopy_double_residual(const DoubleSystem& f, std::span<const double> x);

// Damped real Newton: the last iterate when the iterations run out, nothing
// on a singular Jacobian or a failed line search.
std::optional<RealVec> refine_real_newton(const DoubleSystem& f, RealVec x, double tol, std::uint64_t max_iters);

// The end of accurate Newton: the last point and the last step (∞-norm).
struct AccurateNewton {
  ComplexVec z;
  double step = 0;
};

// What certification needs of a system, prepared once per call: the
// polynomials and their first partials with ball coefficients at prec bits
// (prec ≥ 1) and as doubles with their rounding errors, and the second
// partials in doubles for the α estimate. `f` is the same system in doubles.
class CertifyContext {
 public:
  CertifyContext(std::span<const GbPoly> polys, std::uint32_t prec);
  // The record of the real point x, refined first by real Newton with F in
  // balls: residual, α estimate and the Krawczyk certificate.
  CertifiedSolution certify(const DoubleSystem& f, RealVec x) const;
  // F(z) in complex balls, the midpoints.
  ComplexVec accurate_value(std::span<const Complex> z) const;
  // Every |Fᵢ(z)| is below 2⁻⁴⁰ of the size of Fᵢ's terms at z (Σ |c|·|z|^e):
  // z is a root as far as doubles can place one.
  bool nearly_vanishes(std::span<const Complex> z) const;
  // The Jacobian from complex balls, the midpoints (row-major).
  ComplexMat accurate_jacobian(std::span<const Complex> z) const;
  // Newton's method from z with F(z) and the Jacobian in balls, until the
  // step is at rounding level or no longer shrinks there (at most 64
  // steps): the last point and step; nothing when F or the step is not
  // finite. A singular Jacobian ends it with step 0.
  std::optional<AccurateNewton> accurate_newton(ComplexVec z) const;
  // The radius of a complex box around z (every coordinate z_k + ([−r, r] +
  // i[−r, r])) that the Krawczyk test proves to hold exactly one root, or
  // nothing: in doubles with bounded rounding errors, or (`accurate`) in
  // complex balls at the context's precision.
  std::optional<double> complex_krawczyk_radius(const DoubleSystem& f, std::span<const Complex> z, bool accurate) const;

 private:
  struct BallPoly {
    std::vector<std::uint32_t> exps;  // n per term
    std::vector<ArbBall> coeffs;
  };
  // Coefficients as doubles with a bound on their rounding error.
  struct DoublePoly {
    std::vector<std::uint32_t> exps;  // n per term
    std::vector<double> mids, rads;
  };
  BallPoly to_balls(const GbPoly& p) const;
  DoublePoly to_double_balls(const GbPoly& p) const;
  ArbBall eval(const BallPoly& p, std::span<const ArbBall> x) const;
  ComplexBall eval_complex(const BallPoly& p, std::span<const ComplexBall> x) const;
  // The polynomials at the complex point z in balls, the midpoints.
  ComplexVec midpoints_at(std::span<const BallPoly> polys, std::span<const Complex> z) const;
  // The second partials as ball polynomials, made on first use.
  const std::vector<BallPoly>& second_balls() const;
  std::optional<double> smale_alpha(const RealMat& jac, const RealVec& residual, std::span<const double> x) const;
  // The radius of a box around x that the Krawczyk test proves to hold a
  // unique root, or nothing.
  std::optional<double> krawczyk_radius(const RealMat& jac, std::span<const double> x, double beta) const;

  std::size_t n_ = 0;
  std::uint32_t prec_ = 128;
  std::vector<BallPoly> polys_;
  std::vector<BallPoly> partials_;  // row-major (i, j)
  std::vector<DoublePoly> double_polys_;
  std::vector<DoublePoly> double_partials_;  // row-major (i, j)
  std::vector<GbPoly> second_partials_;      // (i, j, k)
  mutable std::vector<BallPoly> second_balls_;
};

}  // namespace veltrane
