// Residues at points of ℚ(i): cancel, find the pole order by successive
// derivatives, divide the denominator by (x - a)^m, and read the residue off
// the Taylor series of the numerator times the inverse series of the
// cofactor at a.
#include "poly/residue.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/error_table.hpp"
#include "base/siphash.hpp"

namespace veltrane {
namespace {

using ResE = ResidueError;

// The {} of the pole-order message is filled from ResE::order, so that kind has to be built with
// its order, as residue() does.
constexpr ErrorTable<ResE, ResE::kKinds> kResidueTable{{
    error_row<ResE>("residue: not a rational function of the variable", "E-RESIDUE-001",
                    "input must be a rational function of the variable over ℚ"),
    error_row<ResE>("residue: zero denominator", "E-RESIDUE-002", "denominator must be non-zero"),
    error_row<ResE, &ResE::order>("residue: pole order {} too high", "E-RESIDUE-003",
                                  "pole order exceeds supported bound; essential singularities are out of scope"),
    error_row<ResE>("residue: division by zero during extraction", "E-RESIDUE-004",
                    "division by zero during Laurent coefficient extraction"),
    forwarded_row<ResE, &ResE::budget>(),
}};

ResidueError residue_error(ResE::Kind k, std::uint64_t order = 0) { return ResidueError{k, order, {}}; }
ResidueError budget_stop(const BudgetExceeded& b) { return ResidueError{ResE::Kind::Budget, 0, b}; }

// The order of a polynomial or rational function at a; nothing on a zero
// numerator or denominator or a stop.
std::optional<std::int64_t> ratfn_order_at(const QPoly& num, const QPoly& den, const GaussRational& a) {
  // Works on trimmed copies because a zero polynomial has no finite order and must be caught by
  // the empty() test before any zeros are counted.
  QPoly n = num, d = den;
  qpoly_trim(n);
  qpoly_trim(d);
  if (n.empty() || d.empty()) return std::nullopt;
  const std::optional<std::uint32_t> zeros = pole_order_at(n, a);
  if (!zeros) return std::nullopt;
  const std::optional<std::uint32_t> poles = pole_order_at(d, a);
  if (!poles) return std::nullopt;
  // Numerator and denominator need not be coprime: a shared factor adds equally to both counts. At
  // a = 1, (x - 1)^2 / (x - 1)^5 gives 2 - 5 = -3, negative for a pole.
  return static_cast<std::int64_t>(*zeros) - static_cast<std::int64_t>(*poles);
}

// Orders far beyond any pole order that can be expanded: a product of
// powers past it is as undecided as a non-rational node.
constexpr std::int64_t kOrderCap = std::int64_t{1} << 40;

// The structural order walk; each distinct node is valued once.
class OrderWalk {
 public:
  // Keeps references to a and pool, so both must outlive the walk.
  OrderWalk(ExprId x, const GaussRational& a, const ExprPool& pool) : x_(x), a_(a), pool_(pool) {}

  std::optional<std::int64_t> order(ExprId e, std::uint32_t depth) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    const std::optional<std::int64_t> v = compute(e, depth);
    // Stored only after compute() returns, since the recursion inserts into the same map. An
    // undecided result is stored too, even one caused by the depth limit or a cancel, so a walk
    // should serve a single query.
    memo_.emplace(e, v);
    return v;
  }

 private:
  std::optional<std::int64_t> compute(ExprId e, std::uint32_t depth) {
    if (depth > 4096 || is_cancelled()) return std::nullopt;
    // Around a, the variable is a + (x - a): order 1 when a is 0, otherwise a non-zero constant of
    // order 0.
    if (e == x_) return a_.is_zero() ? 1 : 0;
    const ExprNode& n = pool_.get(e);
    if (const auto* i = std::get_if<node::Integer>(&n)) {
      if (sgn(i->value) == 0) return std::nullopt;
      return 0;
    }
    if (std::holds_alternative<node::Rational>(n)) return 0;  // never zero
    if (const auto* m = std::get_if<node::Mul>(&n)) {
      std::int64_t sum = 0;
      for (ExprId f : m->args) {
        const std::optional<std::int64_t> v = order(f, depth + 1);
        if (!v) return std::nullopt;
        sum += *v;
        // Checked after each factor, which keeps the running sum far from the 64-bit limits.
        if (sum > kOrderCap || sum < -kOrderCap) return std::nullopt;
      }
      return sum;
    }
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      const auto* k = std::get_if<node::Integer>(&pool_.get(p->exp));
      if (k == nullptr || !k->value.fits_slong_p()) return std::nullopt;
      const std::int64_t kk = k->value.get_si();
      // Bounding the exponent here also keeps std::abs(kk) below defined, as the most negative
      // value has no positive counterpart.
      if (kk >= kOrderCap || kk <= -kOrderCap) return std::nullopt;
      const std::optional<std::int64_t> v = order(p->base, depth + 1);
      if (!v) return std::nullopt;
      // Tests the product by division so that it cannot overflow: with *v = 2 and kk = 2^39 + 1
      // the quotient is 1, and 2 > 1 refuses. The kk != 0 test guards the division.
      if (kk != 0 && std::abs(*v) > kOrderCap / std::abs(kk)) return std::nullopt;
      return *v * kk;
    }
    if (const auto* s = std::get_if<node::Add>(&n)) {
      std::vector<std::int64_t> orders;
      for (ExprId t : s->args) {
        const std::optional<std::int64_t> v = order(t, depth + 1);
        if (!v) return std::nullopt;
        orders.push_back(*v);
      }
      const auto least = std::min_element(orders.begin(), orders.end());
      // A least order held by one term cannot cancel: 1/x^3 + 1/x has order -3 at 0. On a tie the
      // leading terms may cancel, as in 1/x + (x - 1)/x = 1 with order 0, so the whole sum is
      // converted and measured exactly.
      if (least != orders.end() && std::count(orders.begin(), orders.end(), *least) == 1) return *least;
      auto converted = expr_to_ratfn(e, x_, pool_);
      if (!converted) return std::nullopt;
      return ratfn_order_at(converted->first, converted->second, a_);
    }
    return std::nullopt;
  }

  ExprId x_;
  const GaussRational& a_;
  const ExprPool& pool_;
  absl::flat_hash_map<ExprId, std::optional<std::int64_t>, KeyedIntHash> memo_;
};

}  // namespace

VELTRANE_ERROR_FROM_TABLE(ResidueError, kResidueTable)

std::optional<std::int64_t> structural_order_at(ExprId expr, ExprId var, const GaussRational& a, const ExprPool& pool) {
  return OrderWalk(var, a, pool).order(expr, 0);
}

// Counts the multiplicity of a as a root of d, so it serves numerators as well as denominators; 0
// means d(a) is not zero. Callers pass a non-zero polynomial, and nothing is returned on a stop.
std::optional<std::uint32_t> pole_order_at(const QPoly& d, const GaussRational& a) {
  std::uint32_t count = 0;
  // At 0 the multiplicity is the number of vanishing low coefficients: no
  // derivatives (a pole of order m of a degree-n denominator would take m
  // derivatives of n terms each).
  if (a.is_zero()) {
    while (count < d.size() && sgn(d[count]) == 0) ++count;
    return count;
  }
  // The multiplicity is the number of leading derivatives, d itself included, that vanish at a.
  // For (x - 1)^2 at 1, the values 0, 0, 2 give 2.
  QPoly p = d;
  while (true) {
    if (is_cancelled() || check_time_and_steps()) return std::nullopt;
    if (!qpoly_eval_gauss(p, a).is_zero()) return count;
    p = qpoly_derivative(p);
    qpoly_trim(p);
    ++count;
    // A non-zero polynomial leaves the loop at its non-zero constant derivative at the latest, so
    // only zero input ends here.
    if (p.empty()) return count;
  }
}

// With d = (x - a)^m · h, the residue is the coefficient of (x - a)^(m-1) in n/h, so series of m
// terms are enough. For x/(x - 1)^2, h = 1 and x = 1 + (x - 1), so c[1] = 1. Needs m ≥ 1, because
// m - 1 is unsigned and would wrap at 0.
std::optional<GaussRational> laurent_residue_coefficient(const GaussPoly& n, const GaussPoly& d, const GaussRational& a,
                                                         std::uint32_t m) {
  const GaussPoly l = gauss_poly_pow(gauss_linear_factor(a), m);
  auto [h, r] = gauss_poly_divrem(d, l);
  // A non-zero remainder means that (x - a)^m does not divide d: m is larger than the
  // multiplicity.
  for (const GaussRational& c : r) {
    if (!c.is_zero()) return std::nullopt;
  }
  const std::vector<GaussRational> nt = gauss_taylor_coefficients(n, a, m - 1);
  const std::vector<GaussRational> ht = gauss_taylor_coefficients(h, a, m - 1);
  auto b = gauss_series_inverse(ht);
  // The constant term of ht is h(a). It is zero when m is below the multiplicity, and such a
  // series has no inverse.
  if (!b) return std::nullopt;
  const std::vector<GaussRational> c = gauss_series_mul(nt, *b);
  if (c.size() < m) return std::nullopt;
  return c[m - 1];
}

ExprId gauss_rational_to_expr(const GaussRational& z, ExprPool& pool) {
  std::vector<ExprId> terms;
  if (sgn(z.re) != 0) terms.push_back(rational_to_expr(pool, z.re));
  if (sgn(z.im) != 0) {
    const ExprId i = pool.imaginary_unit();
    if (z.im == 1) {
      terms.push_back(i);
    } else if (z.im == -1) {
      terms.push_back(pool.mul({pool.integer(-1), i}));
    } else {
      terms.push_back(pool.mul({rational_to_expr(pool, z.im), i}));
    }
  }
  if (terms.empty()) return pool.integer(0);
  // A single term is returned bare, so a purely real or purely imaginary value is not wrapped in a
  // sum.
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

Result<ExprId, ResidueError> residue(ExprId expr, ExprId var, GaussRational point, ExprPool& pool) {
  // A pole too high to expand at is refused before the expansion, which
  // for a power such as (x - 1)^-100000 is itself out of reach.
  if (const std::optional<std::int64_t> order = structural_order_at(expr, var, point, pool);
      order && -*order > static_cast<std::int64_t>(kResidueMaxPoleOrder)) {
    // An undecided order is no error here: it falls through to the conversion, and the exact order
    // is checked again after cancelling.
    return err(residue_error(ResE::Kind::PoleOrderTooHigh, static_cast<std::uint64_t>(-*order)));
  }
  std::optional<BudgetExceeded> refused;
  auto converted = expr_to_ratfn(expr, var, pool, &refused);
  if (!converted) {
    // Budget stops are looked for first, so that an interrupted conversion is not reported as a
    // non-rational input.
    if (refused) return err(budget_stop(*refused));
    if (std::optional<BudgetExceeded> stop = budget_stop_reached()) return err(budget_stop(*stop));
    return err(residue_error(ResE::Kind::NotRational));
  }
  QPoly num = std::move(converted->first);
  QPoly den = std::move(converted->second);
  qpoly_trim(num);
  qpoly_trim(den);
  if (den.empty()) return err(residue_error(ResE::Kind::ZeroDenominator));
  const std::optional<QPoly> common = qpoly_gcd_checked(num, den);
  if (!common) return err(budget_stop(budget_stop_reached().value_or(BudgetExceeded::cancelled())));
  const QPoly& g = *common;
  // Cancelling first makes a zero of den at the point a true pole. A zero numerator leaves a
  // constant den, and the result is 0.
  num = qpoly_quo(num, g);
  den = qpoly_quo(den, g);
  qpoly_trim(num);
  qpoly_trim(den);
  // Besides answering regular points, this return guarantees the m ≥ 1 that the extraction needs.
  if (!qpoly_eval_gauss(den, point).is_zero()) return pool.integer(0);
  const std::optional<std::uint32_t> order = pole_order_at(den, point);
  if (!order) return err(budget_stop(budget_stop_reached().value_or(BudgetExceeded::cancelled())));
  const std::uint32_t m = *order;
  if (m > kResidueMaxPoleOrder) return err(residue_error(ResE::Kind::PoleOrderTooHigh, m));
  auto value = laurent_residue_coefficient(gauss_poly_from_qpoly(num), gauss_poly_from_qpoly(den), point, m);
  if (!value) return err(residue_error(ResE::Kind::ExtractionDivisionByZero));
  return gauss_rational_to_expr(*value, pool);
}

}  // namespace veltrane
