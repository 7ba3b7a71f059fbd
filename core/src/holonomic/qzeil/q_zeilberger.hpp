#pragma once
// The q-Zeilberger search: a bounded creative-telescoping search for
//
//   Σ_{i=0..J} a_i(q^n)·F(n+i, k) = G(n, k+1) − G(n, k),  G = R·F,
//
// over ℚ(q)(q^n)(q^k). Probes (order J, degree D) are taken cheapest first
// (or orders ascending), each one solving one exact linear system over
// ℚ(q)(q^n) for the polynomial X of the q-Gosper form and the a_i, and
// every candidate is re-checked against the shift quotients before it is
// returned. Ceilings on the system size, the cumulative size, the size of
// one entry and the kernels' work counter refuse probes instead of letting
// them run unbounded; a refusal is never an error, it only changes the
// exhaustion text.

#include <cstdint>
#include <optional>
#include <vector>

#include "budget/budget.hpp"
#include "holonomic/qzeil/q_term.hpp"

namespace veltrane::qzeil {

inline constexpr std::uint64_t kMaxSystemCells = 4000;
inline constexpr std::uint64_t kMaxCumulativeSystemCells = 20000;
inline constexpr std::uint64_t kGosperShiftSlack = 16;
inline constexpr std::uint64_t kPlanOrderWeight = 3;

struct QZeilbergerOptions {
  std::uint64_t max_order = 3;
  std::uint64_t max_degree = 6;
  std::int64_t n_min = 0;
  bool minimal = false;
};

struct QZeilbergerSearchResult {
  std::vector<ExprId> coeff_exprs;  // a_0 first
  std::vector<QFieldPoly> coeffs;   // polynomials in y = q^n, coprime integer content
  QzFrac certificate;               // R, with G = R·F
  std::uint64_t order = 0;
  ExprId certificate_expr;
  std::uint64_t probes = 0;
  bool order_is_minimal = false;
};

// The plan entry at position `index` of the visiting order, generated
// without materialising the plan; none past its end.
struct QPlanEntry {
  std::uint64_t order;
  std::uint64_t degree;
};
class QZeilbergerPlan {
 public:
  explicit QZeilbergerPlan(const QZeilbergerOptions& options);
  // The next entry, or none when the plan is exhausted.
  std::optional<QPlanEntry> next();

 private:
  std::uint64_t max_order_;
  std::uint64_t max_degree_;
  bool minimal_;
  std::uint64_t cost_ = 0;   // cheapest first: current cost; minimal: current order − 1
  std::uint64_t inner_ = 0;  // cheapest first: next order − 1 to try; minimal: next degree
  bool done_ = false;
};

// The bounded search. A budget stop is also stored in the thread's
// q_last_budget_exceeded slot.
Result<QZeilbergerSearchResult, QHolonomicError> q_zeilberger_search(const QHypergeometricTerm& term, ExprId q,
                                                                     ExprId n, ExprId k, ExprPool& pool,
                                                                     const QZeilbergerOptions& options);

// The budget stop of the calling thread's last q-Zeilberger search.
std::optional<BudgetExceeded>& q_last_budget_exceeded();

// Expression builders.
ExprId qn_poly_to_expr(ExprPool& pool, ExprId q, ExprId n, const QFieldPoly& p);
ExprId qn_frac_to_expr(ExprPool& pool, ExprId q, ExprId n, const QFieldFrac& f);
ExprId qk_poly_to_expr(ExprPool& pool, ExprId q, ExprId n, ExprId k, const QzPoly& p);
ExprId qk_frac_to_expr(ExprPool& pool, ExprId q, ExprId n, ExprId k, const QzFrac& r);

}  // namespace veltrane::qzeil
