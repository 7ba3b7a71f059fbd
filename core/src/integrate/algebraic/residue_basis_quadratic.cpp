// The residue field of a quadratic residue component as one simple
// extension, and the four places written in its primitive element.
//
// Quartic case: γ = c·θ + η from alg_tower, and η̄ = r·η with r² = ᾱ/α in
// ℚ(θ) (or η̄ = t with t² = ᾱ). The automorphisms (θ, η) ↦ (±θ, ±η or ±η̄)
// send γ to c₁ = γ, c₂ = γ − 2η, c₃ = η + η̄ − γ and c₄ = η − η̄ − γ, each
// checked to be a distinct root of the minimal polynomial. The residue ρ
// at (x₀, η) is then carried to the other places by the same maps.
//
// Octic case: a second tower adjoins √N to ℚ(γ₁); θ, η and η̄ = √N/η are
// checked against θ² = D, η² = α, η̄² = ᾱ before the places are formed.
#include "integrate/algebraic/residue_basis_quadratic.hpp"

#include "integrate/algebraic/alg_tower.hpp"
#include "integrate/algebraic/radical_rewrite.hpp"
#include "integrate/risch/number_field.hpp"
#include "poly/partial_fractions.hpp"

namespace veltrane {

namespace {

BigRat quad_coeff(const QPoly& f, std::size_t i) { return i < f.size() ? f[i] : BigRat(0); }

// f(s + Z) from the first two coefficients of f.
QPoly quad_shift_linear(const QPoly& f, const BigRat& s) {
  QPoly out{quad_coeff(f, 0) + quad_coeff(f, 1) * s, quad_coeff(f, 1)};
  qpoly_trim(out);
  return out;
}

// (f₀ + f₁·z) modulo m.
QPoly quad_linear_eval_mod(const QPoly& m, const QPoly& f, const QPoly& z) {
  return qpoly_rem(qpoly_add(QPoly{quad_coeff(f, 0)}, qpoly_scale(z, quad_coeff(f, 1))), m);
}

QPoly quad_add_constant(const BigRat& c, const QPoly& a) {
  QPoly out = a;
  if (out.empty()) out.emplace_back(0);
  out[0] += c;
  qpoly_trim(out);
  return out;
}

// u + (n·v)·z.
QPoly quad_affine(const BigRat& u, const QPoly& z, const BigRat& v, long n) {
  QPoly out = qpoly_add(QPoly{u}, qpoly_scale(z, v * BigRat(n)));
  qpoly_trim(out);
  return out;
}

std::vector<BigRat> quad_padded(const QPoly& a, std::size_t dim) {
  std::vector<BigRat> out(dim, BigRat(0));
  for (std::size_t i = 0; i < dim && i < a.size(); ++i) out[i] = a[i];
  return out;
}

// The component in normal form (x − s)² − D, with α = P(s + θ) and the
// residue parts A₀, B₀ as elements of ℚ(θ).
struct QuadraticComponent {
  BigRat s;
  BigRat d;
  QPoly mu;  // X² − D
  QPoly alpha;
  QPoly a0;
  QPoly b0;
  BigRat u;
  BigRat v;
  BigRat norm;  // u² − v²·D = α·ᾱ
};

std::optional<QuadraticComponent> quadratic_component(const QPoly& p, const std::vector<AlgebraicResidue>& components) {
  if (components.size() != 1 || components[0].degree != 2) return std::nullopt;
  QPoly f = components[0].factor;
  qpoly_trim(f);
  if (qpoly_degree(f) != 2) return std::nullopt;
  QuadraticComponent out;
  const BigRat h = f[1] / f[2] / 2;
  out.s = -h;
  out.d = h * h - f[0] / f[2];
  out.mu = QPoly{-out.d, BigRat(0), BigRat(1)};
  out.alpha = quad_shift_linear(qpoly_rem(p, f), out.s);
  out.a0 = quad_shift_linear(components[0].rational_part, out.s);
  out.b0 = quad_shift_linear(components[0].radical_part, out.s);
  out.u = quad_coeff(out.alpha, 0);
  out.v = quad_coeff(out.alpha, 1);
  out.norm = out.u * out.u - out.v * out.v * out.d;
  return out;
}

// Whether ℚ[X]/(m) is a field. When P(x₀) is a square in ℚ(x₀) the tower is
// only an algebra: its minimal polynomial splits, and coordinates in its
// power basis would describe idempotents rather than the residues, so that
// the torsion search could refute an elementary logarithm.
bool quad_is_field(const QPoly& m) {
  const std::vector<std::pair<QPoly, std::uint64_t>> factors = qpoly_factors_with_degrees(m);
  return factors.size() == 1 && static_cast<std::int64_t>(factors[0].second) == qpoly_degree(m);
}

void quad_add_entries(const std::vector<ResiduePlace>& places, std::size_t dim, ResidueBasis& out) {
  out.dim = dim;
  for (const ResiduePlace& e : places) {
    std::vector<BigRat> row(dim, BigRat(0));
    row[0] = e.residue;
    out.entry_coordinates.push_back(std::move(row));
  }
}

std::optional<ResidueBasis> quartic_residue_basis(const QuadraticComponent& q, const TowerPrimitive& t,
                                                  const std::vector<ResiduePlace>& places) {
  const QPoly& m = t.minimal;
  if (qpoly_degree(m) != 4 || q.norm == 0) return std::nullopt;
  const NumberField field{m};
  const BigRat w0 = (q.u * q.u + q.v * q.v * q.d) / q.norm;
  const BigRat w1 = -2 * q.u * q.v / q.norm;
  QPoly eta_bar;
  if (const auto r = quadratic_sqrt(w0, w1, q.d)) {
    eta_bar = field.mul(quad_affine(r->first, t.theta, r->second, 1), t.eta);
  } else if (const auto r2 = quadratic_sqrt(q.u, -q.v, q.d)) {
    eta_bar = field.reduce(quad_affine(r2->first, t.theta, r2->second, 1));
  } else {
    return std::nullopt;
  }
  const QPoly gamma{BigRat(0), BigRat(1)};
  const std::vector<QPoly> conj = {
      field.reduce(gamma),
      field.reduce(qpoly_sub(gamma, qpoly_scale(t.eta, BigRat(2)))),
      field.reduce(qpoly_sub(qpoly_add(t.eta, eta_bar), gamma)),
      field.reduce(qpoly_sub(qpoly_sub(t.eta, eta_bar), gamma)),
  };
  for (std::size_t j = 0; j < conj.size(); ++j) {
    if (!poly_eval_mod(m, conj[j], m).empty()) return std::nullopt;
    for (std::size_t i = 0; i < j; ++i) {
      if (conj[i] == conj[j]) return std::nullopt;
    }
  }
  const std::size_t dim = 4;
  const QPoly rho =
      field.reduce(qpoly_add(poly_eval_mod(q.a0, t.theta, m), field.mul(poly_eval_mod(q.b0, t.theta, m), t.eta)));
  ResidueBasis out;
  quad_add_entries(places, dim, out);
  for (const QPoly& c : conj) {
    out.point_coordinates.push_back(quad_padded(poly_eval_mod(rho, c, m), dim));
    out.points.push_back(ConjugatePoints{m, quad_add_constant(q.s, poly_eval_mod(t.theta, c, m)),
                                         poly_eval_mod(t.eta, c, m), BigInt(0), false});
  }
  return out;
}

std::optional<ResidueBasis> octic_residue_basis(const QuadraticComponent& q, const TowerPrimitive& t1,
                                                const std::vector<ResiduePlace>& places) {
  if (qpoly_degree(t1.minimal) != 4 || q.norm == 0) return std::nullopt;
  const std::optional<TowerPrimitive> t2 = alg_tower(t1.minimal, QPoly{q.norm});
  if (!t2 || qpoly_degree(t2->minimal) != 8 || !quad_is_field(t2->minimal)) return std::nullopt;
  const QPoly& m = t2->minimal;
  const NumberField field{m};
  const QPoly theta = poly_eval_mod(t1.theta, t2->theta, m);
  const QPoly eta = poly_eval_mod(t1.eta, t2->theta, m);
  const KResult<QPoly> inv = NumberField{t1.minimal}.inv(t1.eta);
  if (!inv) return std::nullopt;
  const QPoly eta_bar = field.mul(t2->eta, poly_eval_mod(*inv, t2->theta, m));
  if (!field.reduce(qpoly_sub(field.mul(theta, theta), QPoly{q.d})).empty()) return std::nullopt;
  if (!field.reduce(qpoly_sub(field.mul(eta, eta), quad_affine(q.u, theta, q.v, 1))).empty()) return std::nullopt;
  if (!field.reduce(qpoly_sub(field.mul(eta_bar, eta_bar), quad_affine(q.u, theta, q.v, -1))).empty()) {
    return std::nullopt;
  }
  const std::size_t dim = 8;
  const QPoly neg_theta = qpoly_scale(theta, BigRat(-1));
  ResidueBasis out;
  quad_add_entries(places, dim, out);
  struct OcticPlace {
    const QPoly* x;
    QPoly y;
    long sign;
  };
  const OcticPlace four[] = {{&theta, eta, 1},
                             {&theta, qpoly_scale(eta, BigRat(-1)), -1},
                             {&neg_theta, eta_bar, 1},
                             {&neg_theta, qpoly_scale(eta_bar, BigRat(-1)), -1}};
  for (const OcticPlace& pl : four) {
    const QPoly a = quad_linear_eval_mod(m, q.a0, *pl.x);
    const QPoly b = quad_linear_eval_mod(m, q.b0, *pl.x);
    const QPoly& y_abs = pl.x == &theta ? eta : eta_bar;
    const QPoly by = field.mul(b, y_abs);
    QPoly residue = pl.sign > 0 ? qpoly_add(a, by) : qpoly_sub(a, by);
    qpoly_trim(residue);
    out.point_coordinates.push_back(quad_padded(residue, dim));
    QPoly y = pl.y;
    qpoly_trim(y);
    out.points.push_back(ConjugatePoints{m, quad_add_constant(q.s, *pl.x), y, BigInt(0), false});
  }
  return out;
}

}  // namespace

std::optional<std::pair<BigRat, BigRat>> quadratic_sqrt(const BigRat& a, const BigRat& b, const BigRat& d) {
  if (b == 0) {
    if (const std::optional<BigRat> r = exact_rational_sqrt(a)) return std::make_pair(*r, BigRat(0));
    if (d == 0) return std::nullopt;
    if (const std::optional<BigRat> r = exact_rational_sqrt(a / d)) return std::make_pair(BigRat(0), *r);
    return std::nullopt;
  }
  const std::optional<BigRat> r = exact_rational_sqrt(a * a - b * b * d);
  if (!r) return std::nullopt;
  for (long eps : {1L, -1L}) {
    const std::optional<BigRat> x = exact_rational_sqrt((a + BigRat(eps) * *r) / 2);
    if (x && *x != 0) {
      BigRat y = b / (2 * *x);
      y.canonicalize();
      return std::make_pair(*x, y);
    }
  }
  return std::nullopt;
}

QPoly poly_eval_mod(const QPoly& f, const QPoly& z, const QPoly& m) {
  QPoly v;
  for (std::size_t i = f.size(); i-- > 0;) {
    v = qpoly_rem(qpoly_mul(v, z), m);
    if (f[i] != 0) v = qpoly_add(v, QPoly{f[i]});
  }
  return qpoly_rem(v, m);
}

std::optional<ResidueBasis> quadratic_residue_basis(const QPoly& p, const std::vector<ResiduePlace>& places,
                                                    const std::vector<AlgebraicResidue>& components) {
  const std::optional<QuadraticComponent> q = quadratic_component(p, components);
  if (!q) return std::nullopt;
  const std::optional<TowerPrimitive> t = alg_tower(q->mu, q->alpha);
  if (!t || !quad_is_field(t->minimal)) return std::nullopt;
  if (std::optional<ResidueBasis> quartic = quartic_residue_basis(*q, *t, places)) return quartic;
  return octic_residue_basis(*q, *t, places);
}

TorsionVerdict residue_basis_quadratic(const QPoly& p, const std::vector<ResiduePlace>& places,
                                       const std::vector<AlgebraicResidue>& components) {
  const std::optional<ResidueBasis> basis = quadratic_residue_basis(p, places, components);
  return basis ? trager_log(p, places, *basis) : TorsionVerdict::undecided();
}

}  // namespace veltrane
