// Laurent series arithmetic for the residues of a differential at the places
// of a curve. All arithmetic is exact; every operation truncates at its
// bound so that the series stay finite.
#include "integrate/algebraic/local_series.hpp"

#include "base/panic.hpp"
#include "integrate/risch/constant_field.hpp"

namespace veltrane {

namespace {

// Expands a differential at a place of a curve from smaller pieces: numerators and denominators
// are expanded around x₀, each denominator is inverted, and the products with the running power of
// y are summed. The work rests on one invariant, that a series map holds no zero coefficient,
// because its first entry is read as the leading term; cancelled terms are therefore erased after
// sums and products.
void local_series_drop_zeros(LocalSeries& s) {
  for (auto it = s.begin(); it != s.end();) {
    if (it->second == 0) {
      it = s.erase(it);
    } else {
      ++it;
    }
  }
}

std::int64_t local_series_exponent_sum(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) panic("local series: exponent overflow");
  return out;
}

}  // namespace

LocalSeries local_series_add(const LocalSeries& a, const LocalSeries& b) {
  LocalSeries out = a;
  for (const auto& [e, c] : b) out[e] += c;
  local_series_drop_zeros(out);
  return out;
}

LocalSeries local_series_mul(const LocalSeries& a, const LocalSeries& b, std::int64_t bound) {
  LocalSeries out;
  for (const auto& [e1, c1] : a) {
    for (const auto& [e2, c2] : b) {
      const std::int64_t e = local_series_exponent_sum(e1, e2);
      // b is iterated in increasing order: every later term is beyond too.
      if (e >= bound) break;
      out[e] += c1 * c2;
    }
  }
  local_series_drop_zeros(out);
  return out;
}

// Writes s = c₀·t^f·a with a[0] = 1, inverts a by the recurrence b[n] = −Σ a[k]·b[n−k], then
// shifts by −f and divides by c₀. For s = 2t + 2t² and precision 2: f = 1, l = 3, b = 1, −1, 1,
// −1, and the result is 1/2·t⁻¹ − 1/2 + 1/2·t. Terms absent from s count as zero, so precision
// limits what is computed, not what is exact when s was itself truncated.
std::optional<LocalSeries> local_series_reciprocal(const LocalSeries& s, std::int64_t precision) {
  if (s.empty()) return std::nullopt;
  const std::int64_t f = s.begin()->first;
  const BigRat& c0 = s.begin()->second;
  const std::int64_t fl = local_series_exponent_sum(f, precision);
  const std::int64_t l = fl > 1 ? fl : 1;
  // Checked before the dense arrays are allocated, since their length follows from the requested
  // precision.
  if (l > kDenseDegreeCeiling) panic("local_series_reciprocal: precision beyond the dense ceiling");
  const std::size_t len = static_cast<std::size_t>(l) + 1;
  // a = s/(c₀·t^f) densely, a[0] = 1.
  std::vector<BigRat> a(len);
  for (const auto& [e, c] : s) {
    const std::int64_t k = e - f;
    if (k > l) break;
    a[static_cast<std::size_t>(k)] = c / c0;
  }
  std::vector<BigRat> b(len);
  b[0] = 1;
  for (std::size_t n = 1; n < len; ++n) {
    BigRat acc = 0;
    for (std::size_t k = 1; k <= n; ++k) {
      if (a[k] != 0 && b[n - k] != 0) acc += a[k] * b[n - k];
    }
    b[n] = -acc;
  }
  LocalSeries out;
  for (std::size_t k = 0; k < len; ++k) {
    const std::int64_t e = static_cast<std::int64_t>(k) - f;
    if (e >= precision) break;
    if (b[k] != 0) out.emplace(e, b[k] / c0);
  }
  return out;
}

LocalSeries expand_poly_at_place(const QPoly& p, const BigRat& x0, std::uint64_t k, std::int64_t bound) {
  if (k == 0) panic("expand_poly_at_place: ramification 0");
  LocalSeries out;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == 0) continue;
    for (std::size_t j = 0; j <= i; ++j) {
      std::int64_t e = 0;
      // Exponents grow with j, so the first one at the bound ends the row; an overflowing product
      // lies beyond it too. For x² at x₀ = 3, K = 2 and bound 3 the row gives 9 + 6t² and stops at
      // t⁴.
      if (__builtin_mul_overflow(static_cast<std::int64_t>(j), k, &e) || e >= bound) break;
      BigRat power = 1;
      for (std::size_t r = 0; r < i - j; ++r) power *= x0;
      BigRat term = p[i] * BigRat(binomial_u32(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j))) * power;
      if (term != 0) out[e] += term;
    }
  }
  local_series_drop_zeros(out);
  return out;
}

LocalSeries expand_integrand_at_place(const std::vector<RatFn>& integrand, const BigRat& x0, std::uint64_t k,
                                      std::int64_t bound, const LocalSeries& y) {
  LocalSeries sum;
  LocalSeries power{{0, BigRat(1)}};
  for (std::size_t i = 0; i < integrand.size(); ++i) {
    // The power of y advances before the test for a zero numerator; skipping it there would pair
    // later summands with too low a power.
    if (i > 0) power = local_series_mul(power, y, bound);
    const RatFn& r = integrand[i];
    if (r.num.empty()) continue;
    const LocalSeries n = expand_poly_at_place(r.num, x0, k, bound);
    const LocalSeries d = expand_poly_at_place(r.den, x0, k, bound);
    const std::optional<LocalSeries> inv = local_series_reciprocal(d, bound);
    const LocalSeries t = inv ? local_series_mul(n, *inv, bound) : LocalSeries{};
    sum = local_series_add(sum, local_series_mul(t, power, bound));
  }
  return sum;
}

LocalSeries branch_to_local_series(const CurveBranch& branch) {
  LocalSeries out;
  const BigRat k(BigInt(std::to_string(branch.ramification)));
  for (const PuiseuxTerm& term : branch.terms) {
    BigRat q = term.exponent * k;
    q.canonicalize();
    // Only the numerator is read, so the ramification must clear the denominator of each exponent:
    // 3/2 with ramification 2 becomes 3.
    const BigInt& num = q.get_num();
    if (!num.fits_slong_p()) panic("branch_to_local_series: exponent beyond 64 bits");
    out[num.get_si()] = term.coeff;
  }
  return out;
}

bool has_irrational_place(const std::vector<std::pair<QPoly, std::uint64_t>>& factors, const QPoly& p) {
  for (const auto& [factor, degree] : factors) {
    if (degree != 1) return true;
    // A monic linear factor x + c has the root −c. For x − 2 and P = x³ + 1 the value is 9 = 3², a
    // rational point; for P = x³ it is 8 and the answer is true.
    const BigRat r = factor.empty() ? BigRat(0) : BigRat(-factor[0]);
    BigRat v = 0;
    for (std::size_t i = p.size(); i-- > 0;) v = v * r + p[i];
    if (!rational_sqrt(v)) return true;
  }
  return false;
}

}  // namespace veltrane
