// The bounded ansatz for D v + f·v = g over a tower level and over F(θ).
#include "integrate/risch/tower_rde.hpp"

#include <algorithm>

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

// c·xʲ·p for a polynomial p in t (c a rational).
TrdePoly trde_scale_x(const TrdePoly& p, std::uint64_t j, const BigRat& c) {
  TrdePoly out;
  out.reserve(p.size());
  for (const RatFn& r : p) {
    if (r.is_zero()) {
      out.push_back(r);
      continue;
    }
    QPoly num(static_cast<std::size_t>(j), BigRat(0));
    for (const BigRat& b : r.num) num.push_back(b * c);
    out.push_back(RatFn::make(std::move(num), r.den));
  }
  poly_trim<RatFnField>(out);
  return out;
}

// The images xʲ·M + j·xʲ⁻¹·U (j = 0 … B) of the basis elements xʲ·u for one
// u = tᵏ·W, where M = L(u) and U = u: L(xʲ·u) = xʲ·L(u) + j·xʲ⁻¹·u for the
// operator L = D + (multiplication), since D(xʲ) = j·xʲ⁻¹. The values share
// the denominator den M·den U and are not brought to the canonical form
// (the coefficient equations only need a common multiple of the
// denominators); the same holds for the other θ-coordinates, xʲ·M[r].
struct TrdeImages {
  TrdePoly m_num;  // num M · den U
  TrdePoly u_num;  // num U · den M
  TrdePoly den;    // den M · den U
};

TrdeImages trde_images_of(const TExpr& m, const TExpr& u) {
  return TrdeImages{poly_mul<RatFnField>(m.num, u.den), poly_mul<RatFnField>(u.num, m.den),
                    poly_mul<RatFnField>(m.den, u.den)};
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

TExpr trde_image_at(const TrdeImages& im, std::uint64_t j) {
  TrdePoly num = trde_scale_x(im.m_num, j, BigRat(1));
  if (j > 0) num = poly_add<RatFnField>(num, trde_scale_x(im.u_num, j - 1, BigRat(static_cast<unsigned long>(j))));
  return TExpr{std::move(num), im.den};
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
  for (std::size_t zi = 0; zi < zs.size(); ++zi) {
    if (trde_tried(zs, zi)) continue;
    const TExpr& z = zs[zi];
    const TExpr w = TExpr::make(z.den, z.num);
    std::vector<TExpr> images;
    images.reserve(unknowns);
    for (std::uint64_t k = 0; k <= kTowerRdeTDegree; ++k) {
      if (std::optional<BudgetExceeded> s = trde_stop()) return {std::nullopt, s};
      const TExpr u = texpr_product(texpr_monomial(k, 0, BigRat(1)), w);
      const TrdeImages im = trde_images_of(TExpr::add(level.derivative(u), TExpr::mul(f, u)), u);
      for (std::uint64_t j = 0; j <= b; ++j) {
        images.push_back(trde_image_at(im, j));
      }
    }
    RationalSystem sys = coefficient_equations(images, g);
    RationalSolve c = rational_linear_solve(std::move(sys.rows), std::move(sys.rhs), unknowns);
    if (c.stop) return {std::nullopt, c.stop};
    if (!c.solution) continue;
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
  TExpr s = TowerField::zero(), t = TowerField::zero();
  s = TExpr::add(s, a);
  if (std::optional<TExpr> l = texpr_log_derivative(level, a)) s = TExpr::add(s, *l);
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
  for (std::size_t zi = 0; zi < zs.size(); ++zi) {
    if (trde_tried(zs, zi)) continue;
    const TExpr& z = zs[zi];
    const TExpr w = TExpr::make(z.den, z.num);
    // The images of the basis elements of θ-coordinate i, in basis order.
    const auto images_of = [&](std::size_t i, std::vector<RadCoords>& out) -> std::optional<BudgetExceeded> {
      for (std::uint64_t k = 0; k <= kTowerRdeTDegree; ++k) {
        if (std::optional<BudgetExceeded> st = trde_stop()) return st;
        const TExpr u = texpr_product(texpr_monomial(k, 0, BigRat(1)), w);
        RadCoords e(nn, TowerField::zero());
        e[i] = u;
        const RadCoords d = *radical_coords_derivative(level, a, nn, e);
        const RadCoords p = radical_coords_mul(a, nn, fp, e);
        RadCoords l(nn, TowerField::zero());
        for (std::size_t r = 0; r < nn; ++r) l[r] = TExpr::add(d[r], p[r]);
        const TrdeImages im = trde_images_of(l[i], u);
        for (std::uint64_t j = 0; j <= b; ++j) {
          RadCoords img(nn, TowerField::zero());
          for (std::size_t r = 0; r < nn; ++r) {
            img[r] = r == i ? trde_image_at(im, j) : TExpr{trde_scale_x(l[r].num, j, BigRat(1)), l[r].den};
          }
          out.push_back(std::move(img));
        }
      }
      return std::nullopt;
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
        std::vector<RadCoords> images;
        images.reserve(per);
        if (std::optional<BudgetExceeded> st = images_of(i, images)) return {std::nullopt, st};
        std::vector<TExpr> column;
        column.reserve(per);
        for (RadCoords& img : images) column.push_back(std::move(img[i]));
        RationalSystem sys = coefficient_equations(column, gp[i]);
        RationalSolve part = rational_linear_solve(std::move(sys.rows), std::move(sys.rhs), per);
        if (part.stop) return {std::nullopt, part.stop};
        if (!part.solution) {
          c.solution.reset();
          break;
        }
        for (BigRat& r : *part.solution) c.solution->push_back(std::move(r));
      }
    } else {
      std::vector<RadCoords> images;
      images.reserve(unknowns);
      for (std::size_t i = 0; i < nn; ++i) {
        if (std::optional<BudgetExceeded> st = images_of(i, images)) return {std::nullopt, st};
      }
      RationalSystem sys = radical_rde_system(images, gp, nn);
      c = rational_linear_solve(std::move(sys.rows), std::move(sys.rhs), unknowns);
    }
    if (c.stop) return {std::nullopt, c.stop};
    if (!c.solution) continue;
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
