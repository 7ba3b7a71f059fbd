// The route order of the algebraic integrator (see the header), with each
// route's answer read as a RouteResult.

#include "integrate/algebraic/algebraic_routing.hpp"

#include <string>
#include <utility>

#include "integrate/algebraic/arcsin_quadratic.hpp"
#include "integrate/algebraic/euler_general.hpp"
#include "integrate/algebraic/generator_subst.hpp"
#include "integrate/algebraic/parametrize.hpp"
#include "integrate/algebraic/power_pullback.hpp"
#include "integrate/algebraic/rationalizing_subst.hpp"
#include "integrate/algebraic/sqrt_generator.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/risch/simple_radical_risch.hpp"

namespace veltrane {
namespace {

// The routes in their order.
RouteResult ar_genus0_parametrize(ExprId e, ExprId v, ExprPool& p) { return algebraic_genus0_parametrize(e, v, p); }

// The simple-radical Risch route. Its answer is checked by differentiation
// like every other route's, with the check that gives an integration result
// its verification status; an answer that fails it is a decline.
RouteResult ar_simple_radical_risch(ExprId e, ExprId v, ExprPool& p) {
  RouteOutcome r = simple_radical_risch(e, v, p);
  switch (r.kind) {
    case RouteOutcome::Kind::Found:
      if (antiderivative_verification(r.found.value, e, v, p) == VerificationStatus::NotVerified) {
        return RouteDeclined{};
      }
      // Naming the member in std::move is needed here: r.found is part of a local object, not the
      // local itself, so a plain return would copy the derivation log.
      return std::move(r.found);
    // An error leaves this route without the derivative check. A NonElementary one is still
    // reworded by simple_radical_as_decline before integrate_algebraic looks at it.
    case RouteOutcome::Kind::Failed: return std::move(r.error);
    case RouteOutcome::Kind::Declined: break;
  }
  return RouteDeclined{};
}

// These thin wrappers share one signature, so integrate_algebraic can put several of them in one
// braced list and loop over them as plain function pointers.
RouteResult ar_arcsin_quadratic(ExprId e, ExprId v, ExprPool& p) { return algebraic_arcsin_quadratic(e, v, p); }
RouteResult ar_genus0_euler(ExprId e, ExprId v, ExprPool& p) { return algebraic_genus0_euler(e, v, p); }
RouteResult ar_genus0_euler_general(ExprId e, ExprId v, ExprPool& p) { return algebraic_genus0_euler_general(e, v, p); }
RouteResult ar_genus0_euler_conic_point(ExprId e, ExprId v, ExprPool& p) {
  return algebraic_genus0_euler_conic_point(e, v, p);
}
RouteResult ar_substitution_entry(ExprId e, ExprId v, ExprPool& p) { return algebraic_substitution(e, v, p); }
RouteResult ar_power_pullback(ExprId e, ExprId v, ExprPool& p) { return alg_power_pullback(e, v, p); }

bool ar_declined(const RouteResult& r) { return std::holds_alternative<RouteDeclined>(r); }

// Precondition: r is not RouteDeclined. The callers test that first; with a decline inside,
// std::get<IntegrateError> would throw std::bad_variant_access.
IntegrateResult ar_outcome(RouteResult r) {
  if (auto* log = std::get_if<DerivationLog>(&r)) return std::move(*log);
  return err(std::move(std::get<IntegrateError>(r)));
}

bool ar_is_rational_exp(ExprId exp, const ExprPool& pool) { return pool.kind(exp) == NodeKind::Rational; }

}  // namespace

// Only the NonElementary kind is reworded; a log, a RouteDeclined or another error comes back
// unchanged. The reworded answer is still an IntegrateError and not a RouteDeclined, so
// integrate_algebraic returns it at once and the later routes do not run.
RouteResult simple_radical_as_decline(RouteResult r) {
  auto* e = std::get_if<IntegrateError>(&r);
  if (e == nullptr || e->kind != IntegrateError::Kind::NonElementary) return r;
  return IntegrateError::not_implemented("simple-radical route: " + e->text +
                                         " \u2014 reported without a logarithmic-part analysis, so it is a decline, "
                                         "not a proof of non-elementarity");
}

IntegrateResult integrate_algebraic(ExprId expr, ExprId var, ExprPool& pool) {
  // A route settles the question with a log or with an error; only RouteDeclined lets the next one
  // start. Reordering these steps therefore changes which answer, or which error, the caller sees.
  if (RouteResult r = ar_genus0_parametrize(expr, var, pool); !ar_declined(r)) return ar_outcome(std::move(r));
  if (RouteResult r = simple_radical_as_decline(ar_simple_radical_risch(expr, var, pool)); !ar_declined(r)) {
    return ar_outcome(std::move(r));
  }
  if (RouteResult r = ar_arcsin_quadratic(expr, var, pool); !ar_declined(r)) return ar_outcome(std::move(r));

  // S is kept past this point because it is also the fallback answer: if the remaining routes
  // bring nothing, its NotImplemented text is what the caller gets. A success or an error of
  // another kind ends the search here.
  IntegrateResult S = integrate_sqrt_generator(expr, var, pool);
  if (S.ok() || S.error().kind != IntegrateError::Kind::NotImplemented) return S;

  for (auto route : {ar_genus0_euler, ar_genus0_euler_general, ar_genus0_euler_conic_point, ar_substitution_entry}) {
    if (RouteResult r = route(expr, var, pool); !ar_declined(r)) return ar_outcome(std::move(r));
  }
  // Unlike the steps above, this one accepts a found log alone. An error from the power pullback
  // is dropped just like a decline, and S is returned in its place.
  if (RouteResult r = ar_power_pullback(expr, var, pool); std::holds_alternative<DerivationLog>(r)) {
    return ar_outcome(std::move(r));
  }
  return S;
}

// Results are appended and out is not cleared, so one vector can gather the radicals of several
// expressions. The node reference stays usable through the recursion because the const pool gets
// no new nodes here.
void collect_radicals(ExprId expr, const ExprPool& pool, std::vector<ExprId>& out) {
  const ExprNode& n = pool.get(expr);
  if (const auto* f = std::get_if<node::Func>(&n)) {
    // The search stops at the outermost root: sqrt(x + sqrt(x)) adds one entry, not two.
    if (f->name == "sqrt" && f->args.size() == 1) {
      out.push_back(expr);
      return;
    }
    for (ExprId a : f->args) collect_radicals(a, pool, out);
    return;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    // An integer exponent is not a Rational node, so (1 + sqrt(x))^2 falls through to its base and
    // adds sqrt(x). The exponent is not searched: 2^sqrt(x) adds nothing.
    if (ar_is_rational_exp(p->exp, pool)) {
      out.push_back(expr);
      return;
    }
    collect_radicals(p->base, pool, out);
    return;
  }
  if (const auto* a = std::get_if<node::Add>(&n)) {
    for (ExprId c : a->args) collect_radicals(c, pool, out);
    return;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    for (ExprId c : m->args) collect_radicals(c, pool, out);
  }
}

}  // namespace veltrane
