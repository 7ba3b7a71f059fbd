// θ-coordinate arithmetic over a tower level and the conversion of identities
// with unknown rational constants into linear systems over ℚ.
#include "integrate/risch/radical_coords.hpp"

#include <algorithm>

#include "base/panic.hpp"
#include "flint/rational_rref_solve.hpp"
#include "integrate/risch/rational_rde.hpp"

namespace veltrane {

namespace {

using RcPoly = FieldPoly<RatFnField>;

TExpr rc_zero() { return TExpr::from_ratfn(RatFn::from_i64(0)); }

// The polynomial P with P/1 = N·(Λ / Q): the numerator of T over the common
// denominator Λ of which T's denominator Q is a factor.
RcPoly rc_over_common(const TExpr& t, const RcPoly& lambda) {
  return poly_mul<RatFnField>(t.num, poly_divrem<RatFnField>(lambda, t.den).first);
}

QPoly rc_over_common_x(const RatFn& r, const QPoly& lambda) {
  return qpoly_mul(r.num, qpoly_divrem(lambda, r.den).first);
}

BigRat rc_coeff(const QPoly& p, std::size_t h) { return h < p.size() ? p[h] : BigRat(0); }

// The unknown counts for which rational_linear_solve works modulo a prime.
// The modular solver polls the budget per row and per lifting step; what
// it cannot interrupt is FLINT's inverse of the pivot block modulo p, about
// half a second at 1023 unknowns and eight times that at twice the size, so
// larger systems (radicals of degree 6 and more at the largest x-degree
// bound) are eliminated over ℚ, where every pivot polls.
constexpr std::size_t kRcModularMinUnknowns = 16;
constexpr std::size_t kRcModularMaxUnknowns = 1024;

}  // namespace

RadicalExt RadicalExt::make(TowerLevel level, TExpr a, std::uint64_t n) {
  if (n == 0) panic("RadicalExt: degree n must be ≥ 1");
  return RadicalExt{std::move(level), std::move(a), n};
}

namespace {

// The coefficients as rationals when every one is a constant of ℚ(x).
std::optional<QPoly> rc_constant_coefficients(const FieldPoly<RatFnField>& p) {
  QPoly out(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    const RatFn& c = p[i];
    if (c.num.empty()) continue;
    if (c.num.size() != 1 || c.den.size() != 1) return std::nullopt;
    out[i] = c.num[0] / c.den[0];
  }
  return out;
}

// a·b; two long factors with constant coefficients (a power of e^x + 1, say)
// are multiplied over ℚ, where the product is FLINT's rather than a
// schoolbook one whose every step normalises a rational function.
FieldPoly<RatFnField> rc_poly_mul(const FieldPoly<RatFnField>& a, const FieldPoly<RatFnField>& b) {
  constexpr std::size_t kRcConstantMulLength = 16;
  if (a.size() >= kRcConstantMulLength && b.size() >= kRcConstantMulLength) {
    const std::optional<QPoly> qa = rc_constant_coefficients(a);
    const std::optional<QPoly> qb = qa ? rc_constant_coefficients(b) : std::nullopt;
    if (qa && qb) {
      const QPoly q = qpoly_mul(*qa, *qb);
      FieldPoly<RatFnField> out;
      out.reserve(q.size());
      for (const BigRat& c : q) out.push_back(RatFn::from_rational(c));
      poly_trim<RatFnField>(out);
      return out;
    }
  }
  return poly_mul<RatFnField>(a, b);
}

}  // namespace

TExpr texpr_product(const TExpr& p, const TExpr& q) {
  return TExpr::make(rc_poly_mul(p.num, q.num), rc_poly_mul(p.den, q.den));
}

RadCoords pad_coords(std::size_t n, const RadCoords& v) {
  RadCoords out(n, rc_zero());
  for (std::size_t i = 0; i < std::min(n, v.size()); ++i) out[i] = v[i];
  return out;
}

std::optional<TExpr> texpr_log_derivative(const TowerLevel& level, const TExpr& a) {
  if (a.num.empty()) return std::nullopt;
  const TExpr d = level.derivative(a);
  return texpr_product(d, TExpr::make(a.den, a.num));
}

std::optional<TExpr> radicand_log_derivative(const RadicalExt& ext) { return texpr_log_derivative(ext.level, ext.a); }

std::optional<RadCoords> radical_coords_derivative(const TowerLevel& level, const TExpr& a, std::size_t n,
                                                   const RadCoords& p) {
  const std::optional<TExpr> l = texpr_log_derivative(level, a);
  if (!l) return std::nullopt;
  RadCoords r(n, rc_zero());
  for (std::size_t i = 0; i < std::min(n, p.size()); ++i) {
    r[i] = level.derivative(p[i]);
    if (i == 0 || p[i].is_zero()) continue;
    const TExpr s = TExpr::from_ratfn(
        RatFn::make(QPoly{BigRat(static_cast<unsigned long>(i))}, QPoly{BigRat(static_cast<unsigned long>(n))}));
    r[i] = TExpr::add(r[i], texpr_product(texpr_product(s, *l), p[i]));
  }
  return r;
}

RadCoords radical_coords_mul(const TExpr& a, std::size_t n, const RadCoords& p, const RadCoords& q) {
  if (p.empty() || q.empty()) return RadCoords(n, rc_zero());
  RadCoords c(p.size() + q.size() - 1, rc_zero());
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].is_zero()) continue;
    for (std::size_t j = 0; j < q.size(); ++j) {
      if (q[j].is_zero()) continue;
      c[i + j] = TExpr::add(c[i + j], texpr_product(p[i], q[j]));
    }
  }
  if (c.size() < n) c.resize(n, rc_zero());
  for (std::size_t k = c.size(); k-- > n;) {
    if (c[k].is_zero()) continue;
    c[k - n] = TExpr::add(c[k - n], texpr_product(c[k], a));
    c[k] = rc_zero();
  }
  c.resize(n);
  return c;
}

QPoly level_qpoly_lcm(const QPoly& a, const QPoly& b) {
  const auto nonzero = [](const QPoly& p) {
    return std::any_of(p.begin(), p.end(), [](const BigRat& c) { return c != 0; });
  };
  if (!nonzero(a)) return b;
  if (!nonzero(b)) return a;
  return qpoly_divrem(qpoly_mul(a, b), qpoly_gcd(a, b)).first;
}

RcPoly poly_lcm(const RcPoly& a, const RcPoly& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const RcPoly g = std::get<0>(poly_gcdex<RatFnField>(a, b));
  return poly_divrem<RatFnField>(poly_mul<RatFnField>(a, b), g).first;
}

CoefficientPolys coefficient_polys(const std::vector<TExpr>& terms, const TExpr& d) {
  // Terms usually share a few denominators: an lcm or quotient is formed
  // once per run of equal denominators.
  RcPoly lambda{RatFnField::one()};
  const RcPoly* last = nullptr;
  for (const TExpr& t : terms) {
    if (last != nullptr && poly_eq<RatFnField>(*last, t.den)) continue;
    lambda = poly_lcm(lambda, t.den);
    last = &t.den;
  }
  lambda = poly_lcm(lambda, d.den);
  std::vector<RcPoly> nums;
  nums.reserve(terms.size());
  std::size_t k = 0;
  last = nullptr;
  RcPoly quotient;
  for (const TExpr& t : terms) {
    if (last == nullptr || !poly_eq<RatFnField>(*last, t.den)) {
      quotient = poly_divrem<RatFnField>(lambda, t.den).first;
      last = &t.den;
    }
    nums.push_back(poly_mul<RatFnField>(t.num, quotient));
    k = std::max(k, nums.back().size());
  }
  const RcPoly nd = rc_over_common(d, lambda);
  k = std::max(k, nd.size());
  CoefficientPolys out;
  out.terms.resize(k);
  out.target.resize(k);
  const RatFn zero = RatFn::from_i64(0);
  for (std::size_t e = 0; e < k; ++e) {
    QPoly l = qpoly_one();
    const QPoly* seen = nullptr;
    for (const RcPoly& nm : nums) {
      if (e >= nm.size() || nm[e].den.size() <= 1) continue;
      if (seen != nullptr && *seen == nm[e].den) continue;
      l = level_qpoly_lcm(l, nm[e].den);
      seen = &nm[e].den;
    }
    const RatFn& rd = e < nd.size() ? nd[e] : zero;
    l = level_qpoly_lcm(l, rd.den);
    std::vector<QPoly>& ps = out.terms[e];
    ps.resize(terms.size());
    for (std::size_t m = 0; m < nums.size(); ++m) {
      if (e < nums[m].size()) ps[m] = rc_over_common_x(nums[m][e], l);
    }
    out.target[e] = rc_over_common_x(rd, l);
  }
  return out;
}

RationalSystem coefficient_equations(const std::vector<TExpr>& terms, const TExpr& d) {
  const CoefficientPolys cp = coefficient_polys(terms, d);
  RationalSystem sys;
  for (std::size_t e = 0; e < cp.terms.size(); ++e) {
    const std::vector<QPoly>& ps = cp.terms[e];
    std::size_t j = cp.target[e].size();
    for (const QPoly& p : ps) j = std::max(j, p.size());
    for (std::size_t h = 0; h < j; ++h) {
      std::vector<BigRat> row(terms.size());
      for (std::size_t m = 0; m < ps.size(); ++m) {
        if (h < ps[m].size()) row[m] = ps[m][h];
      }
      sys.rows.push_back(std::move(row));
      sys.rhs.push_back(rc_coeff(cp.target[e], h));
    }
  }
  return sys;
}

RationalSystem radical_rde_system(const std::vector<RadCoords>& columns, const RadCoords& g, std::size_t n) {
  RationalSystem sys;
  std::vector<TExpr> column(columns.size(), rc_zero());
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t m = 0; m < columns.size(); ++m) column[m] = i < columns[m].size() ? columns[m][i] : rc_zero();
    RationalSystem part = coefficient_equations(column, i < g.size() ? g[i] : rc_zero());
    for (auto& r : part.rows) sys.rows.push_back(std::move(r));
    for (auto& r : part.rhs) sys.rhs.push_back(std::move(r));
  }
  return sys;
}

namespace {

RationalSolve rc_from_modular(RrefSolveOutcome& fast) {
  switch (fast.kind) {
    case RrefSolveOutcome::Kind::Solved: return RationalSolve{std::move(fast.solution), std::nullopt};
    case RrefSolveOutcome::Kind::Stopped: return RationalSolve{std::nullopt, std::move(fast.stop)};
    case RrefSolveOutcome::Kind::Inconsistent:
    case RrefSolveOutcome::Kind::Undecided: break;
  }
  return RationalSolve{};
}

bool rc_modular_size(std::size_t n) { return n >= kRcModularMinUnknowns && n < kRcModularMaxUnknowns; }

RationalSolve rc_eliminate(std::vector<std::vector<BigRat>> rows, std::vector<BigRat> rhs, std::size_t n) {
  auto r = solve_linear_system_q(std::move(rows), std::move(rhs), n);
  if (!r.ok()) {
    if (r.error().budget) return RationalSolve{std::nullopt, r.error().budget};
    panic("rational_linear_solve: the elimination fails only by a stop");
  }
  return RationalSolve{std::move(r.value()), std::nullopt};
}

}  // namespace

RationalSolve rational_linear_solve(std::vector<std::vector<BigRat>> rows, std::vector<BigRat> rhs, std::size_t n) {
  // Systems of the ansatz sizes are solved modulo a prime and lifted, with
  // an exact certificate (the same solution); small ones, large ones and
  // the rare undecided case are eliminated over ℚ.
  if (rc_modular_size(n)) {
    RrefSolveOutcome fast = rational_rref_solve(rows, rhs, n);
    if (fast.kind != RrefSolveOutcome::Kind::Undecided) return rc_from_modular(fast);
  }
  return rc_eliminate(std::move(rows), std::move(rhs), n);
}

RationalSolve rational_linear_solve_sparse(SparseRationalSystem sys, std::size_t n) {
  // The rows of one unknown first (exact), then the rest by its size as
  // rational_linear_solve decides.
  SingleRowCascade c = single_row_cascade(sys.rows, sys.rhs, n);
  if (c.kind == RrefSolveOutcome::Kind::Stopped) return RationalSolve{std::nullopt, std::move(c.stop)};
  if (c.kind == RrefSolveOutcome::Kind::Inconsistent) return RationalSolve{};
  const std::size_t left = c.left.size();
  RationalSolve rest;
  bool decided = false;
  if (rc_modular_size(left)) {
    RrefSolveOutcome fast = rational_rref_solve_sparse(c.rows, c.rhs, left);
    if (fast.kind != RrefSolveOutcome::Kind::Undecided) {
      rest = rc_from_modular(fast);
      decided = true;
    }
  }
  if (!decided) {
    std::vector<std::vector<BigRat>> rows;
    rows.reserve(c.rows.size());
    for (SparseRationalRow& r : c.rows) {
      if (std::optional<BudgetExceeded> s = poll_budget()) return RationalSolve{std::nullopt, std::move(s)};
      std::vector<BigRat> dense(left);
      for (auto& [j, q] : r) dense[j] = std::move(q);
      rows.push_back(std::move(dense));
    }
    rest = rc_eliminate(std::move(rows), std::move(c.rhs), left);
  }
  if (rest.solution) rest.solution = single_row_cascade_solution(c, std::move(*rest.solution));
  return rest;
}

}  // namespace veltrane
