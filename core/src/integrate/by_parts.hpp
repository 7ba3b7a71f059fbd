#pragma once
// Integration by parts: ∫u·dv = u·v − ∫v·du, with u chosen by the LIATE
// order among the factors of the integrand (or the whole integrand, dv = 1),
// applied up to three times in a row (tabular), with the cyclic case (the
// new integrand a rational multiple of the given one) solved for the
// integral. Every new integrand is tried in several normal forms, square
// roots cleaned up, before it is integrated.
//
// Sub-integrals go through the driver; a per-thread flag keeps integration
// by parts from running inside its own sub-integrals. Every antiderivative
// returned has passed check_antiderivative against the integrand; every
// failure inside is a decline.

#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

struct PartsCandidate {
  ExprId u;
  ExprId dv;
  std::uint8_t rank;  // liate_rank of u: smaller is preferred
  bool whole_integrand;
};

// The antiderivative, with one step "int_by_parts" appended to log; none
// when no split works, when another call is active on this thread, for the
// variable itself and for an integrand free of it.
std::optional<ExprId> int_by_parts(ExprId f, ExprId var, ExprPool& pool, DerivationLog& log);

// 0 log, 1 inverse trigonometric, 2 algebraic (and constants), 3
// trigonometric and hyperbolic, 4 exponential, 5 anything else.
std::uint8_t liate_rank(ExprId e, ExprId var, const ExprPool& pool);
// Never empty; sorted by (rank, whole_integrand), ties in factor order.
std::vector<PartsCandidate> by_parts_candidates(ExprId f, ExprId var, ExprPool& pool);

// True while an int_by_parts call is active on this thread.
bool by_parts_active();
// Marks this thread as inside integration by parts for its lifetime, and
// clears the mark on every way out. int_by_parts holds one while it runs.
class ByPartsReentry {
 public:
  ByPartsReentry();
  ~ByPartsReentry();
  ByPartsReentry(const ByPartsReentry&) = delete;
  ByPartsReentry& operator=(const ByPartsReentry&) = delete;
};

}  // namespace veltrane
