// The square-root Risch differential equation on y² = P and the verdicts
// that follow from the residue divisor (see the header).
//
// The ansatz columns: with U = 2P·E and W = P′·E − 2P·E′, the image of xᵏ
// under A ↦ 2P·(A′E − AE′) + P′EA is k·x^(k−1)·U + xᵏ·W, so the entry of
// row i in column k is k·U[i − k + 1] + W[i − k], read off without forming
// a product per column. Rows that vanish together with Q are left out: they
// say 0 = 0.
#include "integrate/algebraic/sqrt_rde.hpp"

#include <algorithm>
#include <utility>

#include "flint/rational_matrix.hpp"
#include "integrate/algebraic/find_order.hpp"
#include "integrate/algebraic/genus2_torsion_log.hpp"
#include "integrate/algebraic/residue_basis_linear.hpp"
#include "integrate/algebraic/residue_basis_quadratic.hpp"
#include "integrate/algebraic/residue_divisor.hpp"
#include "integrate/integrate_rules.hpp"
#include "integrate/risch/constant_field.hpp"
#include "integrate/risch/rational_rde.hpp"

namespace veltrane {

namespace {

using SrKind = SqrtRdeStatus::Kind;

constexpr const char* kSrGenusOneSuffix =
    ".  This is not the genus-\u22652 Coates gap: a genus-1 curve reaches this deg P \u2265 3 fallback only when the "
    "genus-0/1 routes upstream (rational parametrisation, the genus-1 elliptic capstone) have already declined";

// Refusals are NotImplemented and make no claim about the integral; the non_elementary errors
// below are verdicts and need a proof behind them.
IntegrateError sr_refusal(std::string text) { return IntegrateError::not_implemented(std::move(text)); }
IntegrateError sr_not_decided(const std::string& text) { return sr_refusal("NotDecided: " + text); }

// The genus suffix: the genus-one text for deg P 3 or 4, empty otherwise.
std::string sr_genus_suffix(const QPoly& p) {
  const std::optional<std::uint64_t> genus = radical_curve_genus(2, p);
  return genus && *genus < 2 ? std::string(kSrGenusOneSuffix) : std::string();
}

// The exact substitution check 2P·(A′E − AE′) + P′EA = Q.
bool sr_solves(const QPoly& p, const QPoly& dp, const QPoly& a, const QPoly& e, const QPoly& q) {
  // The final comparison is coefficient by coefficient, so q must arrive trimmed; only the left
  // side is trimmed here.
  const QPoly inner = qpoly_sub(qpoly_mul(qpoly_derivative(a), e), qpoly_mul(a, qpoly_derivative(e)));
  QPoly lhs = qpoly_add(qpoly_mul(qpoly_scale(p, BigRat(2)), inner), qpoly_mul(qpoly_mul(dp, e), a));
  qpoly_trim(lhs);
  return lhs == q;
}

// For outcomes that carry no solution: a and e stay empty and must be read only when the kind is
// Solved.
SqrtRdeStatus sr_status(SrKind kind) { return SqrtRdeStatus{kind, {}, {}}; }

}  // namespace

// The text calls P squarefree without testing it; alg_integral_part_sqrt calls this only after its
// own gcd test has passed.
std::string curve_genus(const QPoly& p) {
  const std::optional<std::uint64_t> genus = radical_curve_genus(2, p);
  return "on y\u00B2 = P, deg P = " + std::to_string(qpoly_degree(p)) + " squarefree \u21D2 genus " +
         std::to_string(genus.value_or(0));
}

Result<SqrtRdeInput, IntegrateError> sqrt_rde_input(ExprId B, ExprId P, ExprId var, const ExprPool& pool) {
  std::optional<QPoly> p = expr_to_qpoly(P, var, pool);
  if (!p) {
    // A product or a power of polynomials over a constant: the polynomial
    // it multiplies out to.
    std::optional<std::pair<QPoly, QPoly>> r = expr_to_ratfn(P, var, pool);
    if (r && qpoly_degree(r->second) >= 0) {
      RatFn f = RatFn::make(std::move(r->first), std::move(r->second));
      // A denominator with a single coefficient is a constant, so the quotient is still a
      // polynomial; anything longer leaves p unset and the radicand is refused.
      if (f.den.size() == 1) p = std::move(f.num);
    }
  }
  if (!p) return err(sr_refusal("radicand P is not a polynomial in the variable"));
  std::optional<std::pair<QPoly, QPoly>> w = expr_to_ratfn(B, var, pool);
  // A negative degree means the denominator is the zero polynomial, which must be stopped before
  // RatFn::make.
  if (!w || qpoly_degree(w->second) < 0) return err(sr_refusal("weight B is not a rational function"));
  qpoly_trim(*p);
  if (qpoly_degree(*p) < 3) return err(sr_refusal("expected deg P \u2265 3 here"));
  return SqrtRdeInput{std::move(*p), RatFn::make(std::move(w->first), std::move(w->second))};
}

// Looks for a rational b with b' + (P'/2P)·b = B, since then (b·√P)' = B·√P. For P = x³ + 1 and B
// = 3x²/(2P), b = 1 and the answer is √P itself. None covers both "no solution" and a solver
// error, so it proves nothing by itself, and the caller must check the budget afterwards. The log
// gains a step only on success.
std::optional<ExprId> sqrt_rde_algebraic_part(const SqrtRdeInput& in, ExprId B, ExprId g, ExprId var, ExprPool& pool,
                                              DerivationLog& log) {
  const QPoly dp = qpoly_derivative(in.p);
  const QPoly two_p = qpoly_scale(in.p, BigRat(2));
  RdeRationalResult r = solve_rde_rational(dp, two_p, in.b.num, in.b.den);
  if (!r.ok() || !r.value()) return std::nullopt;
  const auto& [num, den] = *r.value();
  const ExprId F = pool.mul({ratfn_to_expr(num, den, var, pool), g});
  log.push(DerivationStep{"alg_integral_part_sqrt", B, F, {}});
  return F;
}

// Solves the row-major augmented system of n unknowns, the right side in column n, by reduction to
// row echelon form. Free unknowns stay 0, so each pivot unknown equals the last cell of its row:
// the single row [1 2 | 3] gives x = (3, 0). None means the system is inconsistent.
std::optional<std::vector<BigRat>> sqrt_rde_solve(std::vector<BigRat> entries, std::size_t rows, std::size_t n) {
  const std::size_t cols = n + 1;
  const std::size_t rank = flint_rational_rref(entries, rows, cols);
  std::vector<BigRat> x(n, BigRat(0));
  std::size_t j = 0;
  for (std::size_t r = 0; r < rank; ++r) {
    while (entries[r * cols + j] == 0) ++j;
    if (j == n) return std::nullopt;  // 0 = nonzero
    x[j] = entries[r * cols + n];
  }
  return x;
}

// Seeks b = A/E with a fixed denominator E and unknown coefficients of A, turning the equation
// into a linear system over ℚ. Unsolvable is a proof that no rational b exists; a cap or a failed
// check gives NotDecided instead. For P = x³ + 1 and B = 1, E = 1 and n = 1, and the rows demand
// both 2·a₁ = 2 and 5·a₁ = 2, so the result is Unsolvable.
Result<SqrtRdeStatus, IntegrateError> sqrt_rde_ansatz(const QPoly& p, const RatFn& b) {
  const QPoly dp = qpoly_derivative(p);
  // With P squarefree, a pole of b of order m always gives B a pole of order m + 1, even at a root
  // of P. The choice of E rests on this; a repeated root could cancel the leading term.
  if (qpoly_degree(qpoly_gcd(p, dp)) > 0) return sr_status(SrKind::NotDecided);

  // The weight in lowest terms with a monic denominator.
  const QPoly common = qpoly_gcd(b.num, b.den);
  QPoly num = qpoly_quo(b.num, common);
  QPoly den = qpoly_quo(b.den, common);
  num = qpoly_scale(num, BigRat(1) / den.back());
  den = qpoly_monic(den);
  // A zero weight is solved by b = 0, written as the empty A over 1.
  if (num.empty()) return SqrtRdeStatus{SrKind::Solved, {}, qpoly_one()};

  // gcd(D, D') lowers the multiplicity of each factor of D by one, which is the largest
  // denominator b can have: D = x³ gives E = x².
  QPoly E = qpoly_gcd(den, qpoly_derivative(den));
  if (E.empty()) E = qpoly_one();
  const std::int64_t e = std::max<std::int64_t>(qpoly_degree(E), 0);
  const QPoly two_p = qpoly_scale(p, BigRat(2));
  auto [Q, rem] = qpoly_divrem(qpoly_mul(qpoly_mul(two_p, qpoly_mul(E, E)), num), den);
  // Multiplying the equation by 2P·E² must leave a polynomial on the right. For P = x³ + 1 and B =
  // 1/x, E = 1 and 2P/x leaves remainder 2, so no b exists.
  if (!rem.empty()) return sr_status(SrKind::Unsolvable);
  qpoly_trim(Q);

  // If deg A exceeds e, the leading coefficient on the left carries the factor 2(deg A − e) + deg
  // P > 0 and cannot cancel, so deg Q = deg A + e + deg P − 1 fixes the degree. Otherwise deg A ≤
  // e. The larger of the two bounds covers both cases.
  const std::int64_t n = std::max(e, qpoly_degree(Q) - e - qpoly_degree(p) + 1);
  if (n > kSqrtRdeMaxDegree) return sr_status(SrKind::NotDecided);
  const QPoly U = qpoly_mul(two_p, E);
  QPoly W = qpoly_sub(qpoly_mul(dp, E), qpoly_mul(two_p, qpoly_derivative(E)));
  qpoly_trim(W);
  const std::int64_t top = std::max({qpoly_degree(U) + n - 1, qpoly_degree(W) + n, qpoly_degree(Q), std::int64_t{0}});

  // The rows that hold a nonzero entry, as (row, entries) of n + 2 cells.
  const auto unknowns = static_cast<std::size_t>(n + 1);
  const std::size_t width = unknowns + 1;
  std::vector<BigRat> entries;
  std::vector<BigRat> row(width);
  std::size_t rows = 0;
  for (std::int64_t i = 0; i <= top; ++i) {
    bool nonzero = false;
    for (std::int64_t k = 0; k <= n; ++k) {
      BigRat& c = row[static_cast<std::size_t>(k)];
      c = qpoly_coeff(W, i - k);
      // The derivative part is absent for k = 0, as the constant term of A has derivative 0.
      if (k > 0) c += BigRat(k) * qpoly_coeff(U, i - k + 1);
      nonzero = nonzero || c != 0;
    }
    row[unknowns] = qpoly_coeff(Q, i);
    nonzero = nonzero || row[unknowns] != 0;
    if (!nonzero) continue;
    // Tested before the row is stored, so the matrix never outgrows the cap.
    if (static_cast<std::int64_t>((rows + 1) * width) > kSqrtRdeMaxCells) return sr_status(SrKind::NotDecided);
    entries.insert(entries.end(), row.begin(), row.end());
    ++rows;
  }

  if (auto stop = integrate_budget_check()) return err(*stop);
  std::optional<std::vector<BigRat>> a = sqrt_rde_solve(std::move(entries), rows, unknowns);
  // The budget is read before the empty result, so that a stop is never taken for a proof of
  // inconsistency.
  if (auto stop = integrate_budget_check()) return err(*stop);
  if (!a) return sr_status(SrKind::Unsolvable);
  // Column k held the coefficient of xᵏ, so the solution vector is already A in ascending order.
  QPoly A = std::move(*a);
  qpoly_trim(A);
  if (!sr_solves(p, dp, A, E, Q)) return sr_status(SrKind::NotDecided);
  return SqrtRdeStatus{SrKind::Solved, std::move(A), std::move(E)};
}

// Tries for an algebraic antiderivative first, by the rational solver and then by the ansatz, and
// only then studies the residue divisor to find a logarithmic part or prove there is none. Each
// stage is followed by a budget check before its result is interpreted, because a stop can look
// like a failure. The result is an antiderivative, a non_elementary verdict or a refusal.
Result<ExprId, IntegrateError> alg_integral_part_sqrt(ExprId B, ExprId P, ExprId g, ExprId var, ExprPool& pool,
                                                      DerivationLog& log) {
  Result<SqrtRdeInput, IntegrateError> in = sqrt_rde_input(B, P, var, pool);
  if (!in.ok()) {
    // The readers give up on a budget stop too: report the stop.
    if (auto stop = integrate_budget_check()) return err(*stop);
    return err(std::move(in.error()));
  }
  const QPoly& p = in.value().p;
  const RatFn& b = in.value().b;

  if (std::optional<ExprId> F = sqrt_rde_algebraic_part(in.value(), B, g, var, pool, log)) return *F;
  if (auto stop = integrate_budget_check()) return err(*stop);

  // The ansatz proves its solution by substitution: it is taken as it is.
  Result<SqrtRdeStatus, IntegrateError> status = sqrt_rde_ansatz(p, b);
  if (!status.ok()) return err(std::move(status.error()));
  if (status.value().kind == SrKind::Solved) {
    const ExprId F = pool.mul({ratfn_to_expr(status.value().a, status.value().e, var, pool), g});
    log.push(DerivationStep{"alg_integral_part_sqrt", B, F, {}});
    return F;
  }
  // Kept for later: failure to find an algebraic part settles the question only once the divisor
  // is known to be empty.
  const bool unsolvable = status.value().kind == SrKind::Unsolvable;

  // P = x³ + x² is stopped here, its gcd with P' being x. The rational solver above has already
  // had its chance with such radicands.
  if (qpoly_degree(qpoly_gcd(p, qpoly_derivative(p))) >= 1) {
    return err(sr_refusal("non-squarefree radicand at deg \u2265 3"));
  }
  // The pair stands for 0 + B·y on y² = P, the integrand having no part free of the root.
  const std::optional<ResidueDivisor> divisor = residue_divisor(2, p, {RatFn::from_i64(0), b});
  if (auto stop = integrate_budget_check()) return err(*stop);
  if (!divisor) {
    return err(
        sr_refusal("residue divisor completeness could not be certified (a place over \u221E or an algebraic branch "
                   "place is outside the enumerated scope) \u2014 no verdict is safe on a partial divisor"));
  }

  const std::string curve = curve_genus(p);
  const std::string suffix = sr_genus_suffix(p);
  if (!divisor->algebraic.empty()) {
    const bool linear = std::all_of(divisor->algebraic.begin(), divisor->algebraic.end(),
                                    [](const AlgebraicResidue& c) { return c.degree == 1; });
    const TorsionVerdict verdict = linear ? residue_basis_linear(p, divisor->places, divisor->algebraic)
                                          : residue_basis_quadratic(p, divisor->places, divisor->algebraic);
    if (auto stop = integrate_budget_check()) return err(*stop);
    // Only NonTorsion is conclusive here; both a torsion and an undecided outcome fall through to
    // the refusal, since no logarithm is built for algebraic residues.
    if (verdict.kind == TorsionVerdict::Kind::NonTorsion) {
      return err(IntegrateError::non_elementary(
          "Trager \u211A-basis criterion: a residue component is non-torsion \u21D2 no elementary logarithmic part"));
    }
    return err(sr_refusal("logarithmic part with algebraic residues " + curve +
                          ": not decided (a torsion log part is not yet emittable on this route, or the residue tower "
                          "is out of the handled scope \u2014 non-Galois tower / base degree \u2265 3)" +
                          suffix));
  }

  // Without residues an elementary integral would have to be purely algebraic, so the ansatz's
  // proof that no b exists completes the verdict.
  if (divisor->places.empty()) {
    if (unsolvable) {
      return err(IntegrateError::non_elementary(
          "\u222B B\u00B7\u221AP over a genus \u2265 1 curve with no logarithmic part (certified-complete empty "
          "residue divisor) and no algebraic primitive (the Risch DE b' + (P'/2P)b = B provably has no rational "
          "solution): non-elementary"));
    }
    return err(sr_refusal(
        "no logarithmic part, but the Risch DE b' + (P'/2P)b = B was not decided \u2014 an unsolved DE is not a "
        "proof that no algebraic primitive exists"));
  }

  const TorsionVerdict order = find_order(2, p, divisor->places);
  if (auto stop = integrate_budget_check()) return err(*stop);
  switch (order.kind) {
    // Torsion alone is not an answer: the logarithm must actually be constructed from the order,
    // and if that fails the result is a refusal, not a non_elementary verdict.
    case TorsionVerdict::Kind::Torsion: {
      if (std::optional<ExprId> F =
              genus2_coates_torsion_log(p, divisor->places, order.order, {RatFn::from_i64(0), b}, var, pool, log)) {
        return *F;
      }
      if (auto stop = integrate_budget_check()) return err(*stop);
      return err(sr_not_decided(
          "torsion logarithmic part " + curve + ": the residue divisor is torsion (FIND-ORDER order " +
          std::to_string(order.order) +
          "), but the Coates construction did not yield a gate-verified antiderivative in the handled scope "
          "(odd-degree/imaginary model only, or the constructed argument failed the d/dx F = B\u00B7\u221AP check)" +
          suffix));
    }
    case TorsionVerdict::Kind::NonTorsion:
      return err(IntegrateError::non_elementary("residue divisor is non-torsion (FIND-ORDER): no elementary log part"));
    case TorsionVerdict::Kind::Undecided: break;
  }
  return err(sr_not_decided("residue divisor " + curve +
                            ": FIND-ORDER could not decide whether the divisor is torsion, so elementarity is unknown" +
                            suffix));
}

}  // namespace veltrane
