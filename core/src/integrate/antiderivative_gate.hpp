#pragma once
// The antiderivative gate of the algebraic integrators: is a candidate F an
// antiderivative of f in x, and with which strength of evidence?
//
//   gate_sample_check   least-squares coefficients of an ansatz Σ cⱼ·bⱼ
//                       with F′ = f on f64 samples, snapped to small
//                       rationals
//   gate_residual       the candidate assembled from a basis and its
//                       coefficients
//   gate_box_enclosure  the check of one candidate in layers: the residual
//                       F′ − f simplified to zero, or proved zero by the
//                       caller's test (Exact), f64 samples
//                       (Sampled), rigorous enclosures of the residual on
//                       boxes (Certified)
//   antiderivative_gate fit, assemble and check each candidate basis in
//                       turn; the first that passes
//
// Nothing here integrates, and nothing fails: every outcome is a verdict or
// an empty result. Sample points where something cannot be evaluated are
// skipped; a non-finite F′ at a usable point is a mismatch; an enclosure
// that fails only leads to splitting its box.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane {

enum class BoxStage : std::uint8_t { Off = 0, Optional = 1, Required = 2 };

// The enclosure settings of the box stage.
struct BoxEnclosureSettings {
  std::uint64_t order = 6;              // Taylor order of one enclosure
  double tol = 1e-7;                    // enclosure tolerance, and the bound that certifies a box
  std::uint64_t max_subdivisions = 16;  // subdivision budget of one enclosure
  std::uint64_t max_boxes = 2;          // the most boxes enclosed in one call, halves included
  std::uint32_t prec = 96;              // working precision in bits
};

// A caller's own proof that a residual is zero (true only for a proof).
using ResidualZeroTest = std::function<bool(ExprId)>;

struct GateOptions {
  BoxStage box_stage = BoxStage::Off;
  BoxEnclosureSettings box;  // read only when box_stage is not Off
  double sample_tol = 1e-7;
  // Each sample that agrees within sample_tol must also agree at the working
  // precision of balls (ball_values_disagree); only tests of the tolerance
  // arithmetic itself turn this off.
  bool ball_check = true;
  std::uint64_t min_samples = 3;
  bool exact_first = true;
  bool use_egraph = false;     // read only with exact_first
  std::uint8_t min_level = 0;  // 0 sampled, 1 certified, 2 exact
  // Read only with exact_first: tried on the simplified residual when
  // simplification (and the e-graph) leave it non-zero; a proof gives Exact.
  // A substitution route passes the residual written in its own variable.
  ResidualZeroTest exact_zero;
};

struct GateTolerances {
  double max_misfit = 1e-7;
  double snap_tol = 1e-10;
  double drop_below = 1e-12;
  std::int64_t max_denominator = 60;  // values below 1 count as 1
};

using F64Target = std::function<std::optional<double>(double)>;

// The sample set one gate call borrows: points for the sampling stage
// (with the optional in-domain predicate), boxes for the box stage.
struct NumericCheckPlan {
  std::vector<double> points;
  std::vector<std::pair<double, double>> boxes;
  std::function<bool(double)> in_domain;  // empty: every finite point
};

// The integrand as the gate borrows it: an optional f64 evaluator used by
// the sampling stage instead of evaluating f, and the expression f, from
// which the residual is always built.
struct GateIntegrand {
  const F64Target* evaluator = nullptr;
  ExprId f = 0;
};

struct CertifiedBox {
  double lo;
  double hi;
  double bound;
  bool operator==(const CertifiedBox&) const = default;
};

struct GateCertified {
  std::vector<CertifiedBox> boxes;
  double max_bound;
  std::uint64_t samples;
  double sample_tol;
};
struct GateExact {};
struct GateSampled {
  std::uint64_t samples;
  double sample_tol;
};
struct GateSampleMismatch {
  double point;
  double difference;  // +∞ when F′ is not finite there
  double sample_tol;
};
struct GateDerivativeFailed {};
struct GateTooFewSamples {
  std::uint64_t found;
  std::uint64_t required;
};
struct GateLevelBelow {
  std::uint8_t reached;
  std::uint8_t required;
};
struct GateFailed {
  std::variant<GateDerivativeFailed, GateTooFewSamples, GateLevelBelow, std::string> reason;
};
using GateVerdict = std::variant<GateCertified, GateExact, GateSampled, GateSampleMismatch, GateFailed>;

// Certified, Exact and Sampled.
bool gate_accepts(const GateVerdict& v);

// The same records under the names the integration code also uses.
using FitConfig = GateTolerances;
using GateConfig = GateOptions;
using GateSamples = NumericCheckPlan;
using GateSymbolic = GateExact;
using GateRigorous = GateCertified;
using GateNumeric = GateSampled;
using GateMismatch = GateSampleMismatch;
using GateRefused = GateFailed;

// Turns a fitted f64 coefficient into an exact expression.
using CoefficientRecognizer = std::function<ExprId(ExprPool&, double)>;

// simplify(d b/dx) for each basis entry in order; none at the first entry
// whose derivative cannot be formed.
std::optional<std::vector<ExprId>> collect_generator_substitution_terms(const std::vector<ExprId>& basis, ExprId var,
                                                                        ExprPool& pool);
// The least-squares solution of A·c ≈ y (the solution of the normal
// equations AᵀA·c = Aᵀy), by Householder QR; none for n = 0, a row of
// another length, fewer rows than unknowns, a pivot (a diagonal entry of R,
// squared) below 1e-12 or a non-finite solution.
std::optional<std::vector<double>> least_squares_solve(const std::vector<std::vector<double>>& rows,
                                                       const std::vector<double>& rhs, std::size_t n);
// The snapped value of a fitted coefficient (0 below 1e-9, else the first
// n/q with q ≤ max_denominator within (|c| + 1)·1e-9), used only when within
// (|c| + 1)·snap_tol of c.
double gate_snap_coefficient(double c, const GateTolerances& tol);
std::optional<std::vector<double>> gate_sample_check(const std::vector<ExprId>& basis, ExprId var,
                                                     const std::vector<double>& points, const F64Target& target,
                                                     const GateTolerances& tol, ExprPool& pool);
std::optional<ExprId> gate_residual(const std::vector<ExprId>& basis, const std::vector<double>& coefficients,
                                    const GateTolerances& tol, const CoefficientRecognizer& recognize, ExprPool& pool);
GateVerdict gate_box_enclosure(ExprId F, const GateIntegrand& integrand, ExprId var, const NumericCheckPlan& plan,
                               const GateOptions& options, ExprPool& pool);
std::optional<std::pair<GateVerdict, ExprId>> antiderivative_gate(
    const std::vector<std::vector<ExprId>>& bases, const std::vector<double>& fit_points, const F64Target& target,
    const CoefficientRecognizer& recognize, const GateIntegrand& integrand, ExprId var, const NumericCheckPlan& plan,
    const GateTolerances& tol, const GateOptions& options, ExprPool& pool);

// An Add becomes the Add of its negated terms (recursively), anything else
// Mul(−1, e); nothing is simplified.
ExprId negate_distributed(ExprId e, ExprPool& pool);
// An Integer 0, a Rational with numerator 0, or a Float equal to 0 in f64.
bool is_literal_zero(ExprId e, const ExprPool& pool);

}  // namespace veltrane
