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

// The position key of the divisor d of N in the order 1, N, 2, N/2, …
std::pair<BigInt, bool> residues_divisor_key(const BigInt& d, const BigInt& n) {
  const BigInt other = n / d;
  return {d < other ? d : other, d * d > n};
}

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

bool residues_is_rational_square(const BigRat& c) {
  return c > 0 && mpz_perfect_square_p(c.get_num_mpz_t()) != 0 && mpz_perfect_square_p(c.get_den_mpz_t()) != 0;
}

}  // namespace

std::vector<BigRat> qpoly_rational_roots(const QPoly& p_in) {
  QPoly p = p_in;
  qpoly_trim(p);
  std::vector<BigRat> out;
  if (qpoly_degree(p) < 1) return out;
  std::size_t k = 0;
  while (p[k] == 0) ++k;
  if (k > 0) out.emplace_back(0);
  if (k + 1 == p.size()) return out;
  const FlintPoly z = qpoly_to_fmpz_poly(std::span<const BigRat>(p).subspan(k));
  const std::vector<BigInt> zc = fmpz_poly_coeffs_to_vec(z);
  const BigInt low = abs(zc.front());
  const BigInt high = abs(zc.back());
  std::optional<FlintFactorList> factors = fmpz_poly_factor_list(z);
  if (!factors) return out;
  using Key = std::tuple<std::pair<BigInt, bool>, std::pair<BigInt, bool>, bool>;
  std::vector<std::pair<Key, BigRat>> found;
  for (const auto& [factor, multiplicity] : factors->factors) {
    (void)multiplicity;
    if (factor.degree() != 1) continue;
    const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(factor);
    BigRat r(-c[0], c[1]);
    r.canonicalize();
    const BigInt num = abs(r.get_num());
    const BigInt& den = r.get_den();
    found.emplace_back(Key{residues_divisor_key(num, low), residues_divisor_key(den, high), r < 0}, r);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, r] : found) out.push_back(std::move(r));
  return out;
}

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
  for (const BigRat& x0 : critical) {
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
  // so the residue is that of h₀·dx, read from h₀'s series alone. (Taken
  // only when the leading coefficient is a rational square, where the
  // expansion below reaches the place too, so both give the same place.)
  if (n == 2 && delta % 2 == 1 && h.size() <= 2 && residues_is_rational_square(p.back())) {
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
