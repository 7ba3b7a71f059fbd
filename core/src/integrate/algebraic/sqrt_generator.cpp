// The single-square-root route (see the header).
//
// The generator is the one distinct radical of the integrand, which must be
// a one-argument sqrt or a power to exactly 1/2; the answer uses that node
// itself. The genus-one attempts come first: the elliptic logarithm (an
// algebraic part plus one logarithm of a torsion divisor), then the elliptic
// integrals of the first and of higher kind, checked by the gate with its box
// stage off; for a radicand of degree 3 or 4 and A = 0, an exact algebraic
// part from the square-root Risch equation goes before them. When none
// answers, the general path does: A by the rule engine, B·g by
// algebraic_risch, the sum simplified, its steps kept, then the route's own
// "algebraic_risch" step.

#include "integrate/algebraic/sqrt_generator.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/algebraic/algebraic_routing.hpp"
#include "integrate/algebraic/elliptic_output.hpp"
#include "integrate/algebraic/genus1_log.hpp"
#include "integrate/algebraic/holding_region.hpp"
#include "integrate/algebraic/radicand_dispatch.hpp"
#include "integrate/algebraic/sqrt_decomposition.hpp"
#include "integrate/algebraic/sqrt_rde.hpp"
#include "integrate/integrate_rules.hpp"
#include "poly/qpoly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

constexpr const char* kSgGeneratorText =
    "algebraic integrator requires exactly one sqrt(P(x)) generator; multiple or nested generators are not "
    "supported in v1.1";
constexpr const char* kSgDecomposeText =
    "could not decompose integrand into A(x) + B(x)\u00B7sqrt(P(x)); expression structure is not supported";

// The gate options of the elliptic outputs: the residual simplified to zero,
// else agreement at three or more sample points within 1e-7; no box stage.
GateOptions sg_elliptic_gate_options() {
  GateOptions o;
  o.box_stage = BoxStage::Off;
  o.sample_tol = 1e-7;
  o.min_samples = 3;
  o.exact_first = true;
  o.use_egraph = false;
  o.min_level = 0;
  return o;
}

// The radicand of a square-root generator: the argument of a one-argument
// sqrt, the base of a power to the Rational 1/2.
std::optional<ExprId> sg_radicand(ExprId g, const ExprPool& pool) {
  const ExprNode& n = pool.get(g);
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->name == "sqrt" && f->args.size() == 1) return f->args[0];
    return std::nullopt;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const auto* r = std::get_if<node::Rational>(&pool.get(p->exp));
    if (r != nullptr && r->value == BigRat(1, 2)) return p->base;
  }
  return std::nullopt;
}

std::optional<RatFn> sg_ratfn(ExprId e, ExprId var, const ExprPool& pool) {
  if (is_zero_number(e, pool)) return RatFn::from_rational(BigRat(0));
  std::optional<std::pair<QPoly, QPoly>> r = expr_to_ratfn(e, var, pool);
  if (!r || qpoly_degree(r->second) < 0) return std::nullopt;
  return RatFn::make(std::move(r->first), std::move(r->second));
}

IntegrateResult sg_success(ExprId F, ExprId expr, const char* tag, DerivationLog log, ExprPool& pool) {
  DerivationLog simplified = simplify(F, pool);
  log.value = simplified.value;
  log.extend(std::move(simplified));
  log.push(DerivationStep{tag, expr, log.value, {}});
  return log;
}

// An elliptic answer holds on the interval its reduction was checked on and
// on such other cells between the real roots of P and the real poles of A
// and B as holding_conditions finds; its step states that region unless it
// is the whole line. None when the region cannot be stated: the answer is
// declined.
std::optional<IntegrateResult> sg_elliptic_success(ExprId F, ExprId expr, ExprId A, ExprId B, ExprId P, ExprId var,
                                                   const char* tag, ExprPool& pool) {
  std::optional<QPoly> split = radicand_polynomial(P, var, pool);
  if (!split) return std::nullopt;
  for (ExprId part : {A, B}) {
    const std::optional<std::pair<QPoly, QPoly>> nd = expr_to_ratfn(part, var, pool);
    if (!nd) return std::nullopt;
    split = qpoly_mul(*split, nd->second);
  }
  DerivationLog log = simplify(F, pool);
  std::optional<std::vector<SideCondition>> where = holding_conditions(log.value, expr, *split, var, pool);
  if (!where) return std::nullopt;
  log.push(DerivationStep{tag, expr, log.value, std::move(*where)});
  return IntegrateResult(std::move(log));
}

}  // namespace

IntegrateResult integrate_sqrt_generator(ExprId expr, ExprId var, ExprPool& pool) {
  std::vector<ExprId> radicals;
  collect_radicals(expr, pool, radicals);
  std::sort(radicals.begin(), radicals.end());
  radicals.erase(std::unique(radicals.begin(), radicals.end()), radicals.end());
  if (radicals.size() != 1) return err(IntegrateError::not_implemented(kSgGeneratorText));
  const ExprId g = radicals[0];
  const std::optional<ExprId> P = sg_radicand(g, pool);
  if (!P) return err(IntegrateError::not_implemented(kSgGeneratorText));

  const std::optional<SqrtPair> parts = decompose_sqrt_integrand(expr, g, *P, pool);
  if (!parts) {
    // A power loop stopped by the budget reports the stop, not the shape.
    if (auto stop = integrate_budget_check()) return err(*stop);
    return err(IntegrateError::not_implemented(kSgDecomposeText));
  }
  const ExprId A = simplify(parts->a, pool).value;
  const ExprId B = simplify(parts->b, pool).value;
  if (auto stop = integrate_budget_check()) return err(*stop);

  if (!is_zero_number(B, pool)) {
    // The elliptic logarithm needs a radicand of degree 3 or 4; for any
    // other the conversions of A and B (which multiply out without
    // cancelling, and so can grow fast) are skipped.
    const std::optional<QPoly> Pq = expr_to_qpoly(*P, var, pool);
    const std::int64_t deg = Pq ? qpoly_degree(*Pq) : -1;
    if ((deg == 3 || deg == 4) && is_zero_number(A, pool)) {
      // An exact algebraic part b·√P answers at once; the elliptic outputs
      // would spend milliseconds fitting candidates to the same function.
      if (Result<SqrtRdeInput, IntegrateError> in = sqrt_rde_input(B, *P, var, pool); in.ok()) {
        DerivationLog log{0, {}};
        if (std::optional<ExprId> F = sqrt_rde_algebraic_part(in.value(), B, g, var, pool, log)) {
          return sg_success(*F, expr, "algebraic_risch", std::move(log), pool);
        }
      }
    }
    if (deg == 3 || deg == 4) {
      const std::optional<RatFn> Ar = sg_ratfn(A, var, pool);
      const std::optional<RatFn> Br = Ar ? sg_ratfn(B, var, pool) : std::nullopt;
      if (Ar && Br) {
        if (std::optional<ExprId> F = genus1_log(*Pq, {*Ar, *Br}, var, pool)) {
          return sg_success(*F, expr, "genus1_elliptic_log", DerivationLog{0, {}}, pool);
        }
      }
    }
    const GateOptions options = sg_elliptic_gate_options();
    if (std::optional<ExprId> F = genus1_elliptic_firstkind_output(A, B, *P, var, pool, options)) {
      if (auto r = sg_elliptic_success(*F, expr, A, B, *P, var, "genus1_elliptic_firstkind_output", pool)) return *r;
    }
    if (std::optional<ExprId> F = genus1_elliptic_higherkind_output(A, B, *P, var, pool, options)) {
      if (auto r = sg_elliptic_success(*F, expr, A, B, *P, var, "genus1_elliptic_higherkind_output", pool)) return *r;
    }
    // The outputs decline on a budget stop; report the stop, not a shape.
    if (auto stop = integrate_budget_check()) return err(*stop);
  }

  DerivationLog log{0, {}};
  ExprId FA = pool.integer(0);
  if (!is_zero_number(A, pool)) {
    auto r = integrate_by_rules(A, var, pool, log);
    if (!r.ok()) return err(std::move(r.error()));
    FA = r.value();
  }
  ExprId FB = pool.integer(0);
  if (!is_zero_number(B, pool)) {
    auto r = algebraic_risch(B, *P, g, var, pool, log);
    if (!r.ok()) return err(std::move(r.error()));
    FB = r.value();
  }
  ExprId sum = FB;
  if (is_zero_number(FB, pool)) sum = FA;
  if (!is_zero_number(FA, pool) && !is_zero_number(FB, pool)) sum = pool.add({FA, FB});
  return sg_success(sum, expr, "algebraic_risch", std::move(log), pool);
}

}  // namespace veltrane
