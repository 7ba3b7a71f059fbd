// The probe of Taylor-rule support.
//
// The probe box gives every symbol of the expression (ascending by id) the
// interval [1/4, 1/2] at 64 bits; an expression without symbols gets one
// entry whose variable is the expression's own id, which the walker never
// looks up, so that the box has the one variable a box needs. Only a NoRule
// refusal counts: a domain fault on the probe box (acosh there, say) still
// means the function has a rule.

#include "validated/bounds_blocker.hpp"

#include <set>
#include <vector>

#include "kernel/walk.hpp"
#include "primitive/taylor_probe.hpp"
#include "validated/taylor_expr.hpp"

namespace veltrane {

namespace {

constexpr std::uint32_t kBlockerProbePrec = 64;

bool bounds_blocker_free(const ExprPool& pool, ExprId expr) { return !bounds_blocker(expr, pool).has_value(); }

// Installed when this module is part of the program.
const bool kTaylorRuleProbeInstalled = (install_taylor_rule_probe(), true);

}  // namespace

std::optional<std::string> bounds_blocker(ExprId expr, const ExprPool& pool) {
  std::set<ExprId> symbols;
  collect_symbols(pool, expr, symbols);
  const BigFloat lo = BigFloat::from_f64(kBlockerProbePrec, 0.25), hi = BigFloat::from_f64(kBlockerProbePrec, 0.5);
  std::vector<BoxEntry> box;
  for (ExprId s : symbols) box.push_back(BoxEntry{lo, s, hi});
  if (box.empty()) box.push_back(BoxEntry{lo, expr, hi});
  auto r = taylor_range_ball(expr, pool, box, 1, kBlockerProbePrec);
  if (!r && r.error().kind == ValidatedError::Kind::NoRule) return std::move(r).error().detail;
  return std::nullopt;
}

void install_taylor_rule_probe() {
  (void)kTaylorRuleProbeInstalled;
  set_taylor_blocker_probe(&bounds_blocker_free);
}

}  // namespace veltrane
