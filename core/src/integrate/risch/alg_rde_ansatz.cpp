// The ansatz builds every basis element (xᵏ/D)·αⁱ and its image
// D(e) + f·e, then, coefficient of αʲ by coefficient, brings the images and
// g to one denominator and reads one equation per power of x of the
// numerators. The elimination is the exact Gauss–Jordan solver over ℚ.
#include "integrate/risch/alg_rde_ansatz.hpp"

#include <algorithm>
#include <vector>

#include "integrate/risch/rational_rde.hpp"

namespace veltrane {
namespace {

// An element may hold fewer than n coefficients, and the absent ones count as zero. The zero is
// static because the function returns a reference, and the solver keeps the address of its
// denominator.
const RatFn& ansatz_coeff(const AlgElem& e, std::size_t j) {
  static const RatFn zero = RatFn::from_i64(0);
  return j < e.size() ? e[j] : zero;
}

}  // namespace

// The product is divided by the gcd, so x² and x³ give x⁵/x² = x³. The arguments must not both be
// zero, since the gcd would then be a zero divisor.
QPoly qpoly_lcm(const QPoly& a, const QPoly& b) { return qpoly_divrem(qpoly_mul(a, b), qpoly_gcd(a, b)).first; }

QPoly qpoly_monomial(std::uint64_t k) {
  QPoly p(static_cast<std::size_t>(k) + 1);
  p.back() = 1;
  return p;
}

// Each list grows from its present length, so a larger big_n adds just the missing powers and a
// smaller one adds nothing. The field, f, d and n must stay the same between calls, because older
// images are not computed again.
std::optional<BudgetExceeded> AnsatzImages::extend(const AlgField& field, const AlgElem& f, std::uint64_t big_n) {
  const std::size_t per = static_cast<std::size_t>(big_n) + 1;
  images.resize(n);
  basis.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (is_cancelled()) return BudgetExceeded::cancelled();
    if (std::optional<BudgetExceeded> stop = poll_budget()) return stop;
    for (std::size_t k = basis[i].size(); k < per; ++k) {
      AlgElem e(n, RatFn::from_i64(0));
      e[i] = RatFn::make(qpoly_monomial(k), d);
      e = field.reduce(e);
      // The first power alone needs a derivative and a product by f in the field; the higher
      // powers are derived from this image. An empty f is zero, and its product is left out.
      if (k == 0) {
        AlgElem de = field.derivative(e);
        images[i].push_back(f.empty() ? std::move(de) : field.add(de, field.mul(f, e)));
      } else {
        // D(xᵏ·E) + f·xᵏ·E = xᵏ·(D(E) + f·E) + k·xᵏ⁻¹·E for E = αⁱ/d.
        const AlgElem& a0 = images[i][0];
        const RatFn xk = RatFn::from_poly(qpoly_monomial(k));
        AlgElem im(n, RatFn::from_i64(0));
        for (std::size_t j = 0; j < a0.size() && j < n; ++j) im[j] = RatFn::mul(xk, a0[j]);
        const QPoly kx = qpoly_scale(qpoly_monomial(k - 1), BigRat(static_cast<unsigned long>(k)));
        // The extra term touches the αⁱ coefficient alone. With d = 1, i = 0, k = 2 and f = 0 the
        // first image is 0, and this step adds 2x, the derivative of x².
        im[i] = RatFn::add(im[i], RatFn::make(kx, d));
        images[i].push_back(field.reduce(im));
      }
      basis[i].push_back(std::move(e));
    }
  }
  return std::nullopt;
}

AnsatzOutcome alg_rde_ansatz_solve_from(const AlgField& field, const AlgElem& f, const AlgElem& g,
                                        const AnsatzImages& all, std::uint64_t big_n) {
  using AK = AnsatzOutcome::Kind;
  const std::size_t n = all.n;
  const std::size_t per = static_cast<std::size_t>(big_n) + 1;
  const std::size_t unknowns = n * per;
  // Unknown u = i·(N + 1) + k.
  auto image = [&](std::size_t u) -> const AlgElem& { return all.images[u / per][u % per]; };
  std::vector<std::vector<BigRat>> rows;
  std::vector<BigRat> rhs;
  // The powers of α below n are independent over ℚ(x), so each j gives its own equations.
  // Multiplying by lj turns Σ c·image = g into a polynomial identity, which holds exactly when
  // every power of x agrees.
  for (std::size_t j = 0; j < n; ++j) {
    // The common denominator over the distinct denominators (all monic), so
    // the lcm is the same as over every image.
    std::vector<const QPoly*> dens;
    QPoly lj = qpoly_one();
    auto join = [&](const QPoly& den) {
      for (const QPoly* seen : dens)
        if (*seen == den) return;
      // The list keeps addresses, not copies: the images, g and the static zero outlive the loop
      // and are not changed during it.
      dens.push_back(&den);
      lj = qpoly_lcm(lj, den);
    };
    for (std::size_t u = 0; u < unknowns; ++u) join(ansatz_coeff(image(u), j).den);
    const RatFn& r = ansatz_coeff(g, j);
    join(r.den);
    std::vector<QPoly> cofactors;
    cofactors.reserve(dens.size());
    for (const QPoly* den : dens) cofactors.push_back(qpoly_divrem(lj, *den).first);
    auto cofactor = [&](const QPoly& den) -> const QPoly& {
      for (std::size_t s = 0; s < dens.size(); ++s)
        if (*dens[s] == den) return cofactors[s];
      return cofactors.back();  // unreachable: every denominator was joined
    };
    std::vector<QPoly> p;
    p.reserve(unknowns);
    std::size_t t_max = 0;
    for (std::size_t u = 0; u < unknowns; ++u) {
      const RatFn& c = ansatz_coeff(image(u), j);
      p.push_back(c.num.empty() ? QPoly{} : qpoly_mul(c.num, cofactor(c.den)));
      t_max = std::max(t_max, p.back().size());
    }
    const QPoly rho = r.num.empty() ? QPoly{} : qpoly_mul(r.num, cofactor(r.den));
    // The right side counts towards the number of rows. A power of x that no image reaches gives
    // the row 0 = ρₜ, which makes the system inconsistent when ρₜ ≠ 0.
    t_max = std::max(t_max, rho.size());
    for (std::size_t t = 0; t < t_max; ++t) {
      std::vector<BigRat> row(unknowns);
      for (std::size_t u = 0; u < unknowns; ++u) row[u] = qpoly_coeff(p[u], static_cast<std::int64_t>(t));
      rows.push_back(std::move(row));
      rhs.push_back(qpoly_coeff(rho, static_cast<std::int64_t>(t)));
    }
  }
  auto sol = solve_linear_system_q(std::move(rows), std::move(rhs), unknowns);
  if (!sol) {
    const AlgRdeError e = std::move(sol).error();
    // A solver error is reported as a stop, not as a proof that no v exists. If it carries no
    // budget record a cancellation is put in its place, so Stopped always has one.
    return AnsatzOutcome{AK::Stopped, {}, e.budget ? e.budget : BudgetExceeded::cancelled()};
  }
  if (!*sol) return AnsatzOutcome{AK::Inconsistent, {}, std::nullopt};
  AlgElem v = field.from_i64(0);
  for (std::size_t u = 0; u < unknowns; ++u) {
    const BigRat& c = (**sol)[u];
    if (c == 0) continue;
    v = field.add(v, field.mul(field.reduce(RatFn::from_rational(c)), all.basis[u / per][u % per]));
  }
  // The substitution uses the field's own derivative and product on the whole v, so it tests the
  // xᵏ shortcut of extend as well as the elimination.
  if (!alg_poly_eq(field.add(field.derivative(v), field.mul(f, v)), g)) {
    return AnsatzOutcome{AK::CheckFailed, {}, std::nullopt};
  }
  return AnsatzOutcome{AK::Solved, std::move(v), std::nullopt};
}

AnsatzOutcome alg_rde_ansatz_solve(const AlgField& field, const AlgElem& f, const AlgElem& g, const QPoly& d,
                                   std::uint64_t big_n, std::size_t n) {
  AnsatzImages all{d, n, {}, {}};
  if (std::optional<BudgetExceeded> stop = all.extend(field, f, big_n)) {
    return AnsatzOutcome{AnsatzOutcome::Kind::Stopped, {}, stop};
  }
  return alg_rde_ansatz_solve_from(field, f, g, all, big_n);
}

}  // namespace veltrane
