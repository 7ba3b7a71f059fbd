// The bounded ansatz for D v + f·v = g over a tower level and over F(θ).
#include "integrate/risch/tower_rde.hpp"

#include <algorithm>

#include "integrate/risch/tower_rde_system.hpp"

namespace veltrane {

namespace {

std::int64_t trde_qdeg(const QPoly& p) {
  for (std::size_t i = p.size(); i > 0; --i)
    if (p[i - 1] != 0) return static_cast<std::int64_t>(i) - 1;
  return -1;
}

std::optional<BudgetExceeded> trde_stop() { return poll_budget(); }

// Whether z equals a candidate tried before: the same candidate gives the
// same system and the same failure again, so it is not rebuilt.
bool trde_tried(const std::vector<TExpr>& zs, std::size_t idx) {
  for (std::size_t i = 0; i < idx; ++i)
    if (TExpr::eq(zs[i], zs[idx])) return true;
  return false;
}

using TrdePoly = FieldPoly<RatFnField>;

// The equations of Σ c_βj·(xʲ·N_β + j·xʲ⁻¹·U_β) = d in one θ-coordinate,
// for β = 0 … blocks − 1 and j = 0 … B (column β·(B+1) + j), from
// the polynomials cp of the terms N_0 … N_{blocks−1}, U_0 … U_3 and d over
// their common denominator: multiplying a term by xʲ shifts its polynomials
// by j, so the shifted columns are read off without forming xʲ·N_β. U_β is
// present for β = u_first … u_first + 3 (term blocks + β − u_first).
// L(xʲ·u) = xʲ·L(u) + j·xʲ⁻¹·u for L = D + (multiplication), since
// D(xʲ) = j·xʲ⁻¹, so these are the images of the basis elements xʲ·u.
// Rows that are zero with a zero right-hand side are left out.
void trde_append_shifted_rows(const CoefficientPolys& cp, std::size_t blocks, std::optional<std::size_t> u_first,
                              std::uint64_t b, SparseRationalSystem& sys) {
  const auto bb = static_cast<std::size_t>(b);
  const auto is_u = [&](std::size_t beta) { return u_first && beta >= *u_first && beta < *u_first + 4; };
  for (std::size_t e = 0; e < cp.terms.size(); ++e) {
    const std::vector<QPoly>& ps = cp.terms[e];
    std::size_t rows_e = cp.target[e].size();
    for (std::size_t beta = 0; beta < blocks; ++beta) {
      if (!ps[beta].empty()) rows_e = std::max(rows_e, ps[beta].size() + bb);
      if (is_u(beta) && !ps[blocks + beta - *u_first].empty())
        rows_e = std::max(rows_e, ps[blocks + beta - *u_first].size() + bb - 1);
    }
    for (std::size_t h = 0; h < rows_e; ++h) {
      SparseRationalRow row;
      for (std::size_t beta = 0; beta < blocks; ++beta) {
        const QPoly& pn = ps[beta];
        const QPoly* pu = is_u(beta) ? &ps[blocks + beta - *u_first] : nullptr;
        for (std::size_t j = 0; j <= bb && j <= h + 1; ++j) {
          const bool has_n = j <= h && h - j < pn.size() && pn[h - j] != 0;
          const bool has_u = pu != nullptr && j > 0 && h + 1 - j < pu->size() && (*pu)[h + 1 - j] != 0;
          if (!has_n && !has_u) continue;
          BigRat c = has_n ? pn[h - j] : BigRat(0);
          if (has_u) c += BigRat(static_cast<unsigned long>(j)) * (*pu)[h + 1 - j];
          if (c != 0) row.emplace_back(beta * (bb + 1) + j, std::move(c));
        }
      }
      BigRat r = h < cp.target[e].size() ? cp.target[e][h] : BigRat(0);
      if (row.empty() && r == 0) continue;
      sys.rows.push_back(std::move(row));
      sys.rhs.push_back(std::move(r));
    }
  }
}

// W·Σ cₖⱼ·xʲ·tᵏ for the coefficients c[off + k·(B+1) + j]: the combination
// of the basis elements, formed with one product.
TExpr trde_combination(const std::vector<BigRat>& c, std::size_t off, std::uint64_t b, const TExpr& w) {
  TrdePoly num;
  for (std::uint64_t k = 0; k <= kTowerRdeTDegree; ++k) {
    QPoly p(static_cast<std::size_t>(b) + 1, BigRat(0));
    for (std::uint64_t j = 0; j <= b; ++j)
      p[static_cast<std::size_t>(j)] = c[off + static_cast<std::size_t>(k * (b + 1) + j)];
    qpoly_trim(p);
    num.push_back(RatFn::make(std::move(p), qpoly_one()));
  }
  poly_trim<RatFnField>(num);
  if (num.empty()) return TowerField::zero();
  return texpr_product(TExpr::make(std::move(num), {RatFnField::one()}), w);
}

}  // namespace

std::int64_t texpr_x_degree(const TExpr& t) {
  std::int64_t d = 0;
  for (const auto* side : {&t.num, &t.den}) {
    for (const RatFn& r : *side) d = std::max({d, trde_qdeg(r.num), trde_qdeg(r.den)});
  }
  return d;
}

TExpr texpr_denominator_poly(const TExpr& t) {
  QPoly l = qpoly_one();
  for (const auto* side : {&t.num, &t.den}) {
    for (const RatFn& r : *side) l = level_qpoly_lcm(l, r.den);
  }
  return TExpr::make(poly_mul<RatFnField>(t.den, {RatFn::make(l, qpoly_one())}), {RatFnField::one()});
}

std::vector<TExpr> denominator_candidates(const TExpr& x_data, const TExpr& y_data) {
  const TExpr b = texpr_denominator_poly(y_data);
  const TExpr q = texpr_denominator_poly(x_data);
  const TExpr bq = texpr_product(b, q);
  const TExpr b2 = texpr_product(b, b);
  std::vector<TExpr> all{TowerField::one(), b, q, bq, b2, texpr_product(b2, q), texpr_product(bq, q)};
  std::vector<TExpr> out;
  for (TExpr& z : all) {
    if (out.empty() || !TExpr::eq(out.back(), z)) out.push_back(std::move(z));
  }
  return out;
}

TExpr texpr_monomial(std::uint64_t k, std::uint64_t j, const BigRat& c) {
  FieldPoly<RatFnField> num(static_cast<std::size_t>(k), RatFnField::zero());
  QPoly p(static_cast<std::size_t>(j), BigRat(0));
  p.push_back(c);
  num.push_back(RatFn::make(std::move(p), qpoly_one()));
  return TExpr::make(std::move(num), {RatFnField::one()});
}

TowerRdeOutcome<TExpr> solve_rde_over_level(const TowerLevel& level, const TExpr& f, const TExpr& g, bool use_bound,
                                            std::uint64_t bound) {
  const std::vector<TExpr> zs = denominator_candidates(f, g);
  const std::uint64_t b =
      use_bound ? std::min(std::max(bound, kTowerRdeMinBound), kTowerRdeMaxBound) : kTowerRdeMinBound;
  const std::size_t unknowns = static_cast<std::size_t>((kTowerRdeTDegree + 1) * (b + 1));
  const FlintMPolyCtx ctx(2, ORD_LEX);
  for (std::size_t zi = 0; zi < zs.size(); ++zi) {
    if (trde_tried(zs, zi)) continue;
    if (std::optional<BudgetExceeded> s = trde_stop()) return {std::nullopt, s};
    const TExpr& z = zs[zi];
    const TowerAnsatzSystem builder(ctx, level, z);
    std::vector<std::vector<TowerFrac>> coupling(1);
    if (!f.is_zero()) coupling[0].push_back(builder.frac(f));
    SparseRationalSystem sys;
    trde_append_shifted_rows(builder.coordinate(coupling, 0, builder.frac(g)), kTowerRdeTDegree + 1, 0, b, sys);
    RationalSolve c = rational_linear_solve_sparse(std::move(sys), unknowns);
    if (c.stop) return {std::nullopt, c.stop};
    if (!c.solution) continue;
    const TExpr w = TExpr::make(z.den, z.num);
    TExpr v = trde_combination(*c.solution, 0, b, w);
    if (TExpr::eq(TExpr::add(level.derivative(v), texpr_product(f, v)), g)) return {std::move(v), std::nullopt};
  }
  return {};
}

TowerRdeOutcome<RadCoords> solve_rde_over_tower(const TowerLevel& level, std::uint64_t n, const TExpr& a,
                                                const RadCoords& f, const RadCoords& g) {
  std::int64_t b0 = texpr_x_degree(a);
  for (const TExpr& c : f) b0 = std::max(b0, texpr_x_degree(c));
  for (const TExpr& c : g) b0 = std::max(b0, texpr_x_degree(c));
  const std::int64_t deg_eta = std::max({trde_qdeg(level.eta.num), trde_qdeg(level.eta.den), std::int64_t{0}});
  const auto b =
      static_cast<std::uint64_t>(std::min(std::max(b0 + deg_eta + 2, static_cast<std::int64_t>(kTowerRdeMinBound)),
                                          static_cast<std::int64_t>(kTowerRdeMaxBound)));
  if (n < 2 || a.is_zero()) return {};
  const auto nn = static_cast<std::size_t>(n);
  const RadCoords fp = pad_coords(nn, f), gp = pad_coords(nn, g);
  const std::optional<TExpr> ell = texpr_log_derivative(level, a);
  TExpr s = TowerField::zero(), t = TowerField::zero();
  s = TExpr::add(s, a);
  if (ell) s = TExpr::add(s, *ell);
  for (const TExpr& c : fp) s = TExpr::add(s, c);
  for (const TExpr& c : gp) {
    s = TExpr::add(s, c);
    t = TExpr::add(t, c);
  }
  const std::vector<TExpr> zs = denominator_candidates(s, t);
  bool decoupled = true;
  for (std::size_t i = 1; i < nn; ++i) decoupled = decoupled && fp[i].is_zero();
  const std::size_t per = static_cast<std::size_t>((kTowerRdeTDegree + 1) * (b + 1));
  const std::size_t unknowns = nn * per;
  const FlintMPolyCtx ctx(2, ORD_LEX);
  for (std::size_t zi = 0; zi < zs.size(); ++zi) {
    if (trde_tried(zs, zi)) continue;
    if (std::optional<BudgetExceeded> st = trde_stop()) return {std::nullopt, st};
    const TExpr& z = zs[zi];
    const TowerAnsatzSystem builder(ctx, level, z);
    // The data as quotients in ℤ[t, x]; coordinate r of L(c·θⁱ) is
    // H_{r,i}·c, plus D c for i = r, with H_{r,r} = F₀ + (r/n)·D a/a,
    // H_{r,i} = F_{r−i} below the diagonal and a·F_{n+r−i} above it
    // (θⁿ = a).
    std::vector<std::optional<TowerFrac>> ff(nn);
    for (std::size_t l = 0; l < nn; ++l) {
      if (!fp[l].is_zero()) ff[l] = builder.frac(fp[l]);
    }
    const TowerFrac af = builder.frac(a);
    const TowerFrac ellf = builder.frac(*ell);
    const auto coupling_of = [&](std::size_t r, bool all) {
      std::vector<std::vector<TowerFrac>> h(all ? nn : 1);
      for (std::size_t i = 0; i < h.size(); ++i) {
        const std::size_t col = all ? i : r;
        std::vector<TowerFrac>& terms = h[i];
        if (col == r) {
          if (ff[0]) terms.push_back(*ff[0]);
          if (r > 0) terms.push_back(builder.scaled(ellf, r, nn));
        } else if (col < r) {
          if (ff[r - col]) terms.push_back(*ff[r - col]);
        } else if (ff[nn + r - col]) {
          terms.push_back(builder.mul(af, *ff[nn + r - col]));
        }
      }
      return h;
    };
    RationalSolve c;
    if (decoupled) {
      // f ∈ F: L maps θ-coordinate i into coordinate i alone, so the system
      // is block diagonal and each block is solved on its own (the same
      // solution: the columns of one block meet only the rows of that block).
      // A block with a zero right-hand side has the zero solution.
      c.solution.emplace();
      for (std::size_t i = 0; i < nn && c.solution; ++i) {
        if (gp[i].is_zero()) {
          c.solution->resize(c.solution->size() + per);
          continue;
        }
        if (std::optional<BudgetExceeded> st = trde_stop()) return {std::nullopt, st};
        SparseRationalSystem sys;
        trde_append_shifted_rows(builder.coordinate(coupling_of(i, false), 0, builder.frac(gp[i])),
                                 kTowerRdeTDegree + 1, 0, b, sys);
        RationalSolve part = rational_linear_solve_sparse(std::move(sys), per);
        if (part.stop) return {std::nullopt, part.stop};
        if (!part.solution) {
          c.solution.reset();
          break;
        }
        for (BigRat& r : *part.solution) c.solution->push_back(std::move(r));
      }
    } else {
      // The equations of each θ-coordinate in turn.
      const std::size_t blocks = nn * static_cast<std::size_t>(kTowerRdeTDegree + 1);
      SparseRationalSystem sys;
      for (std::size_t r = 0; r < nn; ++r) {
        if (std::optional<BudgetExceeded> st = trde_stop()) return {std::nullopt, st};
        trde_append_shifted_rows(builder.coordinate(coupling_of(r, true), r, builder.frac(gp[r])), blocks,
                                 r * (kTowerRdeTDegree + 1), b, sys);
      }
      c = rational_linear_solve_sparse(std::move(sys), unknowns);
    }
    if (c.stop) return {std::nullopt, c.stop};
    if (!c.solution) continue;
    const TExpr w = TExpr::make(z.den, z.num);
    RadCoords v(nn, TowerField::zero());
    for (std::size_t i = 0; i < nn; ++i) v[i] = trde_combination(*c.solution, i * per, b, w);
    const RadCoords d = *radical_coords_derivative(level, a, nn, v);
    const RadCoords p = radical_coords_mul(a, nn, fp, v);
    bool ok = true;
    for (std::size_t r = 0; r < nn && ok; ++r) ok = TExpr::eq(TExpr::add(d[r], p[r]), gp[r]);
    if (ok) return {std::move(v), std::nullopt};
  }
  return {};
}

}  // namespace veltrane
