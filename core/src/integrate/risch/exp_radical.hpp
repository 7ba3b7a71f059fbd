#pragma once
// The exponential case when the coefficient of exp(η)^k (η′ a polynomial)
// is algebraic over ℚ(x) through radicals of polynomials in x. Four routes,
// tried in this order by risch_exp_rde; each answers, proves, refuses or
// declines (nothing: the next route is tried):
//
//   risch_exp_sqrt_poly            ℚ(x)(√r): c = A + B·√r splits into two
//                                  equations over ℚ(x), the second with the
//                                  extra term r′/(2r);
//   risch_exp_radical_poly         ℚ(x)(a^(1/n)), n ≥ 3, a squarefree: n
//                                  uncoupled equations, one per power of α;
//   risch_exp_compositum_poly      ℚ(x)(√p, √q) = ℚ(x)(√p + √q): one coupled
//                                  equation over the quartic field;
//   risch_exp_nested_radical_poly  ℚ(x)(√(a + √b)): one coupled equation
//                                  over the quartic field.
//
// Every route receives d (the factors of c depending on x), k, η′, E (the
// expression of exp(η)^k), g (the factors of c free of x), c itself, x, the
// pool and the step list. "No solution" of a complete solver is a proof
// (NonElementary); a solver that gives up, or a budget stop, is a refusal.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/risch/alg_field.hpp"
#include "integrate/risch/log_case.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// Nothing: the route declines.
using RadicalRouteResult = std::optional<TowerCaseResult>;

// The largest radical index the radical routes take: a larger one declines.
inline constexpr std::uint64_t kRadicalMaxIndex = 64;

struct RadicalRecord {
  std::uint64_t n = 0;  // the root index
  QPoly a;              // the radicand, degree ≥ 1
};

struct NestedRadicand {
  QPoly a;  // √(a + √b)
  QPoly b;  // degree ≥ 1, not a square
};

// A + B·y in ℚ(x)(y), y² = r.
struct ExpSqrtPair {
  RatFn A = RatFn::from_i64(0);
  RatFn B = RatFn::from_i64(0);
};

RadicalRouteResult risch_exp_sqrt_poly(ExprId d, std::int64_t k, const QPoly& eta_prime, ExprId E, ExprId g, ExprId c,
                                       ExprId x, ExprPool& pool, DerivationLog& log);
RadicalRouteResult risch_exp_radical_poly(ExprId d, std::int64_t k, const QPoly& eta_prime, ExprId E, ExprId g,
                                          ExprId c, ExprId x, ExprPool& pool, DerivationLog& log);
RadicalRouteResult risch_exp_compositum_poly(ExprId d, std::int64_t k, const QPoly& eta_prime, ExprId E, ExprId g,
                                             ExprId c, ExprId x, ExprPool& pool, DerivationLog& log);
RadicalRouteResult risch_exp_nested_radical_poly(ExprId d, std::int64_t k, const QPoly& eta_prime, ExprId E, ExprId g,
                                                 ExprId c, ExprId x, ExprPool& pool, DerivationLog& log);

// The square roots of e as (radicand, node of the root), in argument order.
void collect_sqrt_radicands(ExprId e, ExprId x, const ExprPool& pool, std::vector<std::pair<QPoly, ExprId>>& out);
// e as A + B·y, y_node standing for y = √r; nothing when e is not of that
// shape (a factor not rational in x, a function of y, a huge power).
std::optional<ExpSqrtPair> sqrt_decompose(ExprId e, ExprId y_node, const QPoly& r, ExprId x, const ExprPool& pool);
// The one radical {n, a} of e; nothing for none or several distinct ones.
std::optional<RadicalRecord> unique_radical(ExprId e, ExprId x, const ExprPool& pool);
// e in ℚ(x)(α), αⁿ = a, field = AlgField::radical(n, a).
std::optional<AlgElem> expr_to_radical_element(ExprId e, std::uint64_t n, const QPoly& a, const AlgField& field,
                                               ExprId x, const ExprPool& pool);
// h read as a + √b with b of degree ≥ 1 and not a square.
std::optional<NestedRadicand> parse_nested_radicand(ExprId h, ExprId x, const ExprPool& pool);
// √p in θ = √p + √q: the coefficients of θ⁰ … θ³.
AlgElem compositum_sqrt_rep(const QPoly& p, const QPoly& q);

}  // namespace veltrane
