// The certified residue divisor on y² = P. Over ∞ with t = 1/x one place of
// the even-degree curve has y = √lc·x^(δ/2)·S(t), S = √(P(1/t)·t^δ/lc) as a
// power series, and dx = −t⁻² dt; the other place has −y. Over the roots z
// of an irreducible factor F of the (squarefree) denominator D the residue
// of (Â + B̂·y)/D·dx is (Â(z) + B̂(z)·y)/D′(z).
#include "integrate/algebraic/residue_divisor.hpp"

#include <algorithm>

#include "integrate/risch/alg_rde_ansatz.hpp"
#include "integrate/risch/constant_field.hpp"
#include "integrate/risch/number_field.hpp"

namespace veltrane {

namespace {

// The result refers either into f or to one shared static zero, so f must outlive it; a short or
// empty f reads as having zero coefficients.
const RatFn& residue_divisor_coefficient(const std::vector<RatFn>& f, std::size_t i) {
  static const RatFn zero = RatFn::from_i64(0);
  return i < f.size() ? f[i] : zero;
}

bool residue_divisor_constant(const QPoly& a) { return qpoly_degree(a) < 1; }

// A repeated factor of a also divides a′, so a is squarefree exactly when gcd(a, a′) is constant.
bool residue_divisor_squarefree(const QPoly& a) {
  QPoly da = qpoly_derivative(a);
  qpoly_trim(da);
  return residue_divisor_constant(qpoly_gcd(a, da));
}

// Horner's rule from the leading coefficient down; an empty p gives 0.
BigRat residue_divisor_eval(const QPoly& p, const BigRat& x) {
  BigRat v = 0;
  for (std::size_t i = p.size(); i-- > 0;) v = v * x + p[i];
  return v;
}

QPoly residue_divisor_rem(const QPoly& a, const QPoly& m) {
  QPoly r = qpoly_divrem(a, m).second;
  qpoly_trim(r);
  return r;
}

}  // namespace

std::vector<std::pair<QPoly, std::uint64_t>> qpoly_factors_with_degrees(const QPoly& d_in) {
  QPoly d = d_in;
  qpoly_trim(d);
  std::vector<std::pair<QPoly, std::uint64_t>> out;
  for (std::vector<BigRat>& factor : factor_small_int_poly(d)) {
    QPoly q = std::move(factor);
    qpoly_trim(q);
    const std::uint64_t deg = static_cast<std::uint64_t>(qpoly_degree(q));
    out.emplace_back(std::move(q), deg);
  }
  // x is appended once whatever its power in d: x³ − 2x has d[0] = 0 and gets the entry (x, 1)
  // last.
  if (!d.empty() && d[0] == 0) out.emplace_back(QPoly{BigRat(0), BigRat(1)}, 1);
  return out;
}

std::optional<InfinityResidueData> infinity_residue_data(const QPoly& p_in, const std::vector<RatFn>& f) {
  QPoly p = p_in;
  qpoly_trim(p);
  if (qpoly_degree(p) < 1) return std::nullopt;
  for (std::size_t i = 2; i < f.size(); ++i) {
    if (!f[i].is_zero()) return std::nullopt;
  }
  const std::int64_t delta = qpoly_degree(p);
  InfinityResidueData out;
  out.lc = p.back();
  out.odd_degree = delta % 2 == 1;
  std::int64_t q = 0;
  for (const RatFn& r : f) q = std::max({q, qpoly_degree(r.num), qpoly_degree(r.den)});
  // The coefficient of t^(δ/2+1) in B·S is needed below. B may start as low as t^(−q), so S must
  // be known up to t^(δ/2+1+q); the bound δ/2 + 2q + 4 covers that.
  const std::int64_t x = delta / 2 + (f.empty() ? 4 : 2 * q + 4);
  const RatFn& a = residue_divisor_coefficient(f, 0);
  const RatFn& b = residue_divisor_coefficient(f, 1);
  const LocalSeries as = series_at_infinity(a, 1, x);
  const auto a1 = as.find(1);
  const BigRat a_1 = a1 == as.end() ? BigRat(0) : a1->second;
  // With a single ramified place t is the square of the local parameter, which doubles the residue
  // −a₁ of A·dx. B·y·dx has only even powers of that parameter, hence no residue.
  if (out.odd_degree) {
    out.r1 = -2 * a_1;
    out.r2 = 0;
    return out;
  }
  // c_k = P_(δ−k)/lc, then the power series square root of Σ c_k·t^k.
  std::vector<BigRat> c(static_cast<std::size_t>(std::max(x, delta + 1)));
  for (std::int64_t k = 0; k <= delta; ++k)
    c[static_cast<std::size_t>(k)] = p[static_cast<std::size_t>(delta - k)] / out.lc;
  if (c[0] != 1) return std::nullopt;
  std::vector<BigRat> s(static_cast<std::size_t>(std::max<std::int64_t>(x, 1)));
  s[0] = 1;
  // Comparing coefficients in S² = Σ c_k·t^k gives 2·s_k + Σ s_j·s_(k−j) = c_k over 0 < j < k. For
  // P = x² + 1, c = 1, 0, 1 yields s₁ = 0 and s₂ = 1/2.
  for (std::int64_t k = 1; k < x; ++k) {
    BigRat acc = c[static_cast<std::size_t>(k)];
    for (std::int64_t j = 1; j < k; ++j) acc -= s[static_cast<std::size_t>(j)] * s[static_cast<std::size_t>(k - j)];
    s[static_cast<std::size_t>(k)] = acc / 2;
  }
  LocalSeries ss;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] != 0) ss.emplace(static_cast<std::int64_t>(k), s[k]);
  }
  // B·y·dx equals −√lc·B·S·t^(−δ/2−2) dt, so its t⁻¹ term comes from t^(δ/2+1) in B·S. √lc is left
  // out of r2 and applied by residue_divisor.
  const LocalSeries prod = local_series_mul(series_at_infinity(b, 1, x), ss, delta / 2 + 2);
  const auto bt = prod.find(delta / 2 + 1);
  out.r1 = -a_1;
  out.r2 = bt == prod.end() ? BigRat(0) : BigRat(-bt->second);
  return out;
}

std::vector<AlgebraicResidue> algebraic_residues(std::uint32_t n, const QPoly& p_in, const std::vector<RatFn>& f) {
  std::vector<AlgebraicResidue> out;
  if (n != 2) return out;
  QPoly p = p_in;
  qpoly_trim(p);
  const RatFn& a = residue_divisor_coefficient(f, 0);
  const RatFn& b = residue_divisor_coefficient(f, 1);
  const QPoly d = qpoly_lcm(a.den, b.den);
  // The formula Â/D′ holds at simple poles only, so a repeated factor leaves the list empty;
  // residue_divisor has to tell that case from a true absence of groups.
  if (residue_divisor_constant(d) || !residue_divisor_squarefree(d)) return out;
  const QPoly ah = qpoly_mul(a.num, qpoly_quo(d, a.den));
  const QPoly bh = qpoly_mul(b.num, qpoly_quo(d, b.den));
  QPoly dd = qpoly_derivative(d);
  qpoly_trim(dd);
  for (auto& [factor, degree] : qpoly_factors_with_degrees(d)) {
    if (!residue_divisor_constant(qpoly_gcd(factor, p))) continue;
    // Over a rational x₀ where P(x₀) is a rational square both places are rational and belong to
    // the finite places, so a group would count them twice. If P(x₀) is no square, the linear
    // factor stays as a group of degree 1.
    if (degree == 1) {
      const BigRat x0 = factor.empty() ? BigRat(0) : BigRat(-factor[0]);
      if (rational_sqrt(residue_divisor_eval(p, x0))) continue;
    }
    const NumberField field{factor};
    // iota is 1/D′(z) in ℚ[z]/(factor). For A = 1/(x² − 2), D′ = 2z has the inverse z/4, since
    // 2z·z/4 = z²/2 = 1, and the rational part is z/4.
    KResult<QPoly> iota = field.inv(residue_divisor_rem(dd, factor));
    if (!iota.ok()) continue;
    QPoly rational_part = field.mul(residue_divisor_rem(ah, factor), iota.value());
    QPoly radical_part = field.mul(residue_divisor_rem(bh, factor), iota.value());
    out.push_back(AlgebraicResidue{std::move(factor), std::move(rational_part), std::move(radical_part), degree});
  }
  return out;
}

std::optional<ResidueDivisor> residue_divisor(std::uint32_t n, const QPoly& p_in, const std::vector<RatFn>& f) {
  if (n != 2) return std::nullopt;
  QPoly p = p_in;
  qpoly_trim(p);
  if (residue_divisor_constant(p) || !residue_divisor_squarefree(p)) return std::nullopt;
  const std::optional<InfinityResidueData> inf = infinity_residue_data(p, f);
  if (!inf) return std::nullopt;
  const RatFn& a = residue_divisor_coefficient(f, 0);
  const RatFn& b = residue_divisor_coefficient(f, 1);
  if (!residue_divisor_constant(qpoly_gcd(a.den, p))) return std::nullopt;
  const QPoly d = qpoly_lcm(a.den, b.den);
  // Strips from d every factor shared with P, repeated ones included, leaving the poles away from
  // branch points. With P = x, d = x²·(x² − 2) shrinks to x² − 2 in two rounds; each round lowers
  // the degree, so the loop ends.
  QPoly e = d;
  while (true) {
    const QPoly t = qpoly_gcd(e, p);
    if (residue_divisor_constant(t)) break;
    e = qpoly_quo(e, t);
  }
  // algebraic_residues would return nothing for a d that is not squarefree, so the residues at
  // irrational places would be lost; decline instead. The test is on d, not e, because that
  // function works with d.
  if (!residue_divisor_constant(e) && has_irrational_place(qpoly_factors_with_degrees(e), p) &&
      !residue_divisor_squarefree(d)) {
    return std::nullopt;
  }
  // √lc matters only when r2 ≠ 0: with r2 = 0 an lc such as 2 is no obstacle, and s may stay 0
  // below.
  std::optional<BigRat> root_lc;
  if (inf->r2 != 0) {
    root_lc = rational_sqrt(inf->lc);
    if (!root_lc) return std::nullopt;
  }
  ResidueDivisor out;
  out.places = finite_residue_places(2, p, f);
  if (inf->r1 != 0 || inf->r2 != 0) {
    const BigRat s = root_lc ? *root_lc : BigRat(0);
    if (!inf->odd_degree) {
      for (std::uint64_t branch = 0; branch < 2; ++branch) {
        // The two places differ in the sign of y. With r1 = −1, r2 = −1/2 and lc = 4 the residues
        // are −2 and 0, and the zero one is dropped.
        BigRat residue = branch == 0 ? BigRat(inf->r1 + s * inf->r2) : BigRat(inf->r1 - s * inf->r2);
        if (residue != 0) out.places.push_back(ResiduePlace{BigRat(0), BigRat(0), std::move(residue), branch, 1, 1});
      }
    } else if (inf->r1 != 0) {
      out.places.push_back(ResiduePlace{BigRat(0), BigRat(0), inf->r1, 0, 2, 1});
    }
  }
  out.algebraic = algebraic_residues(2, p, f);
  // The residue theorem: the exact sum over all places must vanish.
  BigRat total = 0;
  for (const ResiduePlace& place : out.places) total += place.residue;
  // In each group the ± radical parts cancel, leaving twice the trace. For A = 1/x on y² = x² + 2
  // the group over x = 0 gives 2·1, and the two places over ∞ give −1 each, so the total is 0.
  for (const AlgebraicResidue& group : out.algebraic) total += 2 * NumberField{group.factor}.trace(group.rational_part);
  if (total != 0) return std::nullopt;
  return out;
}

}  // namespace veltrane
