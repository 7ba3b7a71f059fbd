// Residues of h·dx at the places of yⁿ = P(x) over rational points and over
// infinity, from Puiseux expansions: at a place of ramification e with
// x − x₀ = t^e the residue is e times the coefficient of t^(−e) in h; over ∞
// with x = s^(−e) it is −e times the coefficient of s^e.
#include "integrate/algebraic/residues.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "flint/flint.hpp"
#include "integrate/risch/alg_rde.hpp"

namespace veltrane {

namespace {

std::uint64_t residues_max_degree(const std::vector<RatFn>& h, bool with_numerators) {
  std::uint64_t m = 0;
  for (const RatFn& r : h) {
    m = std::max<std::uint64_t>(m, static_cast<std::uint64_t>(std::max<std::int64_t>(0, qpoly_degree(r.den))));
    if (with_numerators) {
      m = std::max<std::uint64_t>(m, static_cast<std::uint64_t>(std::max<std::int64_t>(0, qpoly_degree(r.num))));
    }
  }
  return m;
}

// Of every run of e conjugate branches of ramification e, the first stands
// for the place: the counter of e must be a multiple of e before it counts.
class ResiduesPlaceCounter {
 public:
  bool take(std::uint64_t e) {
    std::uint64_t& c = counts_[e];
    const bool first = c % std::max<std::uint64_t>(e, 1) == 0;
    ++c;
    return first;
  }

 private:
  std::map<std::uint64_t, std::uint64_t> counts_;
};

BigRat residues_coefficient(const LocalSeries& s, std::int64_t e) {
  const auto it = s.find(e);
  return it == s.end() ? BigRat(0) : it->second;
}

std::uint32_t residues_clamp_u32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
}

// The largest multiplicity of x₀ as a root of a denominator of h.
std::uint64_t residues_pole_order(const std::vector<RatFn>& h, const BigRat& x0) {
  std::uint64_t m = 0;
  const QPoly linear{BigRat(-x0), BigRat(1)};
  for (const RatFn& r : h) {
    QPoly q = r.den;
    std::uint64_t k = 0;
    while (qpoly_degree(q) >= 1 && qpoly_eval(q, x0) == 0) {
      q = qpoly_quo(q, linear);
      ++k;
    }
    m = std::max(m, k);
  }
  return m;
}

}  // namespace

std::vector<BigRat> qpoly_rational_roots(const QPoly& p) { return rational_roots_of_coeffs(p); }

LocalSeries poly_series_at_infinity(const QPoly& p, std::uint64_t e, std::int64_t precision) {
  LocalSeries out;
  for (std::size_t j = 0; j < p.size(); ++j) {
    if (p[j] == 0) continue;
    std::int64_t ex = 0;
    if (__builtin_mul_overflow(-static_cast<std::int64_t>(e), static_cast<std::int64_t>(j), &ex) || ex >= precision) {
      continue;
    }
    out[ex] += p[j];
  }
  for (auto it = out.begin(); it != out.end();) it = it->second == 0 ? out.erase(it) : std::next(it);
  return out;
}

LocalSeries series_at_infinity(const RatFn& r, std::uint64_t e, std::int64_t precision) {
  const LocalSeries n = poly_series_at_infinity(r.num, e, precision);
  const LocalSeries d = poly_series_at_infinity(r.den, e, precision);
  const std::optional<LocalSeries> inv = local_series_reciprocal(d, precision);
  if (!inv) return {};
  return local_series_mul(n, *inv, precision);
}

std::vector<CurveBranch> puiseux_at_infinity(std::uint32_t n, const QPoly& p_in, std::uint32_t precision) {
  QPoly p = p_in;
  qpoly_trim(p);
  if (p.empty()) return {};
  const std::uint32_t delta = static_cast<std::uint32_t>(p.size() - 1);
  std::vector<CurveTerm> terms;
  for (std::uint32_t k = 0; k <= delta; ++k) {
    if (p[k] != 0) terms.push_back(CurveTerm{delta - k, n, p[k]});
  }
  terms.push_back(CurveTerm{delta, 0, BigRat(-1)});
  return puiseux_expand(terms, precision);
}

std::vector<ResiduePlace> finite_residue_places(std::uint32_t n, const QPoly& p_in, const std::vector<RatFn>& h) {
  std::vector<ResiduePlace> out;
  if (n <= 1) return out;
  QPoly p = p_in;
  qpoly_trim(p);
  std::vector<CurveTerm> curve{CurveTerm{0, n, BigRat(1)}};
  for (std::size_t k = 0; k < p.size(); ++k) {
    if (p[k] != 0) curve.push_back(CurveTerm{static_cast<std::uint32_t>(k), 0, BigRat(-p[k])});
  }
  // On y² = P the place over a simple root of P is ramified and fixed by
  // y ↦ −y, which negates h₁·y·dx: a residue there comes from h₀·dx alone.
  // Without h₀ the roots of P are passed over (their residues are 0).
  const bool odd_part_only =
      n == 2 && h.size() <= 2 && (h.empty() || h[0].is_zero()) && qpoly_degree(qpoly_gcd(p, qpoly_derivative(p))) == 0;
  std::set<BigRat> critical;
  if (!odd_part_only) {
    for (BigRat& r : qpoly_rational_roots(p)) critical.insert(std::move(r));
  }
  for (const RatFn& r : h) {
    for (BigRat& x : qpoly_rational_roots(r.den)) {
      if (!odd_part_only || qpoly_eval(p, x) != 0) critical.insert(std::move(x));
    }
  }
  const QPoly dp = qpoly_derivative(p);
  for (const BigRat& x0 : critical) {
    // Over a simple root of P the one place is totally ramified (e = n)
    // and y = t·(series in tⁿ) with x − x₀ = tⁿ, so hⱼ·yʲ·dx has only
    // exponents ≡ j − 1 (mod n): for j < n only h₀ reaches t⁻¹, and the
    // residue is n times that of h₀ at x₀. Read so, it needs no branch of y,
    // whose coefficients are irrational unless P′(x₀) is an n-th power (the
    // Puiseux expansion then gives the same place and residue).
    if (h.size() <= n && qpoly_eval(p, x0) == 0 && qpoly_eval(dp, x0) != 0) {
      if (h.empty() || h[0].is_zero()) continue;
      // x − x₀ = t: the whole of h₀'s numerator and denominator in t.
      const auto bound = static_cast<std::int64_t>(std::max(h[0].num.size(), h[0].den.size()) + 1);
      const LocalSeries s = expand_integrand_at_place({h[0]}, x0, 1, bound, {});
      BigRat residue = BigRat(static_cast<long>(n)) * residues_coefficient(s, -1);
      if (residue != 0) out.push_back(ResiduePlace{BigRat(0), x0, std::move(residue), 0, n, 0});
      continue;
    }
    // h has a pole of order at most m at x₀, so the terms of y of exponent
    // m and beyond never reach the coefficient of (x − x₀)⁻¹ in h·y^j.
    const std::uint64_t m = residues_pole_order(h, x0);
    const std::vector<CurveBranch> branches = puiseux_at_point(curve, x0, residues_clamp_u32(m + n + 3));
    ResiduesPlaceCounter counter;
    for (std::size_t b = 0; b < branches.size(); ++b) {
      const CurveBranch& branch = branches[b];
      const std::uint64_t e = branch.ramification;
      if (!counter.take(e)) continue;
      const LocalSeries y = branch_to_local_series(branch);
      const std::int64_t ee = static_cast<std::int64_t>(e);
      const LocalSeries s = expand_integrand_at_place(h, x0, e, 2 * ee + 4, y);
      BigRat residue = BigRat(ee) * residues_coefficient(s, -ee);
      if (residue == 0) continue;
      BigRat y0 = 0;
      for (const PuiseuxTerm& t : branch.terms) {
        if (t.exponent == 0) y0 = t.coeff;
      }
      out.push_back(ResiduePlace{std::move(y0), x0, std::move(residue), b, e, 0});
    }
  }
  return out;
}

std::vector<ResiduePlace> infinite_residue_places(std::uint32_t n, const QPoly& p_in, const std::vector<RatFn>& h) {
  std::vector<ResiduePlace> out;
  QPoly p = p_in;
  qpoly_trim(p);
  const std::uint64_t delta = p.empty() ? 0 : p.size() - 1;
  // On y² = P of odd degree the one place over ∞ is ramified (e = 2) and
  // fixed by y ↦ −y, which negates h₁·y·dx: that part has residue 0 there,
  // so the residue is that of h₀·dx, read from h₀'s series alone. Read so,
  // it needs no branch of y, whose coefficients are irrational unless the
  // leading coefficient is a rational square (the expansion below then
  // gives the same place and residue).
  if (n == 2 && delta % 2 == 1 && h.size() <= 2) {
    if (h.empty() || h[0].is_zero()) return out;
    const std::int64_t q = 2 * (2 * static_cast<std::int64_t>(delta) + 2) + 8;
    BigRat residue = BigRat(-2) * residues_coefficient(series_at_infinity(h[0], 2, q), 2);
    if (residue != 0) out.push_back(ResiduePlace{BigRat(0), BigRat(0), std::move(residue), 0, 2, 1});
    return out;
  }
  const std::uint64_t m = residues_max_degree(h, true);
  const std::vector<CurveBranch> branches = puiseux_at_infinity(n, p, residues_clamp_u32(delta + n + m + 4));
  ResiduesPlaceCounter counter;
  for (std::size_t b = 0; b < branches.size(); ++b) {
    const CurveBranch& branch = branches[b];
    const std::uint64_t e = branch.ramification;
    if (!counter.take(e)) continue;
    const std::int64_t ee = static_cast<std::int64_t>(e);
    const std::int64_t q = ee * (2 * static_cast<std::int64_t>(delta) + 2) + 8;
    const std::optional<LocalSeries> y = local_series_reciprocal(branch_to_local_series(branch), q);
    if (!y) continue;
    LocalSeries s;
    LocalSeries power{{0, BigRat(1)}};
    for (std::size_t j = 0; j < h.size(); ++j) {
      if (j > 0) power = local_series_mul(power, *y, q);
      if (h[j].is_zero()) continue;
      s = local_series_add(s, local_series_mul(series_at_infinity(h[j], e, q), power, q));
    }
    BigRat residue = BigRat(-ee) * residues_coefficient(s, ee);
    if (residue == 0) continue;
    out.push_back(ResiduePlace{BigRat(0), BigRat(0), std::move(residue), b, e, 1});
  }
  return out;
}

}  // namespace veltrane
