// The characteristic analysis of a P-recursive recurrence (see
// recurrence_asymptotics.hpp).

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

#include "base/error_table.hpp"
#include "sum/recurrence_asymptotics.hpp"

namespace veltrane {
namespace {

// Classifies the growth of solutions of a linear recurrence with polynomial coefficients and,
// where one simple real root dominates, computes the growth rate and the power of n.
// analyse_recurrence drives the work: it reads the coefficients exactly, takes χ and χ₁ from their
// two highest powers of n, finds the roots of χ and picks a verdict. Multiplicities come from
// exact rational arithmetic, root positions from floating point, and a rational dominant root is
// then recovered exactly if possible. Polynomials are vectors with the lowest power first, and the
// division and gcd steps trim them so that the last entry is the leading coefficient. The log
// records the steps in the order they are taken.
constexpr double kRaModulusTolerance = 1e-6;
// Bounds the constants whose divisors are listed: trial division runs to the square root, so at
// most 2^17 steps for a value of 2^34.
constexpr std::uint64_t kRaSearchCap = std::uint64_t{1} << 34;

AsymptoticError ra_scale() { return AsymptoticError::of(AsymptoticError::Kind::ScaleUnsupported); }
AsymptoticError ra_nterms() { return AsymptoticError::of(AsymptoticError::Kind::NTermsTooSmall); }

// An empty vector counts as zero too.
bool ra_is_zero_poly(const std::vector<BigRat>& p) {
  return std::all_of(p.begin(), p.end(), [](const BigRat& c) { return c == 0; });
}

// Reading past the end as 0 lets polynomials of different degrees be sampled at one common power.
BigRat ra_at(const std::vector<BigRat>& p, std::size_t i) { return i < p.size() ? p[i] : BigRat(0); }

BigRat ra_eval(const std::vector<BigRat>& p, const BigRat& x) {
  BigRat acc = 0;
  for (auto it = p.rbegin(); it != p.rend(); ++it) acc = acc * x + *it;
  acc.canonicalize();
  return acc;
}

// L·p with L the lcm of the denominators.
std::vector<BigInt> ra_cleared(const std::vector<BigRat>& p) {
  // Scaling by a non-zero constant keeps the zeros, and the divisor searches below need integer
  // coefficients.
  BigInt l = 1;
  for (const BigRat& c : p) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  std::vector<BigInt> out;
  for (const BigRat& c : p) out.push_back(c.get_num() * (l / c.get_den()));
  return out;
}

std::string ra_fixed(double v, int decimals) {
  // The largest double has 309 digits before the point, so the buffer holds it with the few
  // decimals asked for here.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string ra_int_list(const std::vector<std::int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) s += ", ";
    s += std::to_string(v[i]);
  }
  return s + "]";
}

// Writes the highest power first and skips zero coefficients: {−1, −1, 1} becomes "t^2 - t - 1".
std::string ra_chi_text(const std::vector<BigRat>& chi) {
  std::string s;
  for (std::size_t idx = chi.size(); idx-- > 0;) {
    const BigRat& c = chi[idx];
    if (c == 0) continue;
    const bool neg = c < 0;
    if (s.empty()) {
      if (neg) s += "-";
    } else {
      s += neg ? " - " : " + ";
    }
    const BigRat a = abs(c);
    const std::string at = a.get_str();
    if (idx == 0) {
      s += at;
    } else {
      const std::string power = idx == 1 ? std::string("t") : "t^" + std::to_string(idx);
      // The sign has already been written, so only the magnitude is compared; a coefficient 1 is
      // left out except in the constant term.
      s += a == 1 ? power : at + "\u00B7" + power;
    }
  }
  return s.empty() ? std::string("0") : s;
}

std::string ra_roots_text(const std::vector<CharacteristicRoot>& roots) {
  std::string s;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (i > 0) s += ", ";
    const CharacteristicRoot& r = roots[i];
    // A tiny imaginary part is taken as rounding noise and the root is printed as real; the stored
    // root is unchanged.
    if (std::fabs(r.im) < 1e-12) {
      s += ra_fixed(r.re, 12);
    } else {
      char buf[600];
      std::snprintf(buf, sizeof buf, "%.12f%+.12fi", r.re, r.im);
      s += buf;
    }
    if (r.multiplicity >= 2) s += " (multiplicity " + std::to_string(r.multiplicity) + ")";
  }
  return s;
}

std::complex<double> ra_horner(const std::vector<double>& c, std::complex<double> z) {
  std::complex<double> acc = 0;
  for (auto it = c.rbegin(); it != c.rend(); ++it) acc = acc * z + *it;
  return acc;
}

// The integer zeros n ≥ start of p, ascending, and whether the search was
// exhaustive.
std::pair<std::vector<std::int64_t>, bool> ra_integer_zeros(std::vector<BigRat> p, std::int64_t start) {
  std::vector<std::int64_t> zeros;
  p = trim_rational_coeffs(std::move(p));
  // A constant has no zeros to search for; the caller has already refused a zero leading
  // polynomial.
  if (rational_coeffs_degree(p) == 0) return {zeros, true};
  const std::vector<BigInt> a = ra_cleared(p);
  std::size_t k = 0;
  while (k < a.size() && a[k] == 0) ++k;
  // With the lowest k coefficients zero, n^k divides p, so 0 is a zero of p. It is added here
  // because no divisor below can produce it.
  if (k > 0 && start <= 0) zeros.push_back(0);
  const BigInt low = abs(a[k]);
  bool complete = true;
  if (low >= 1 && low <= BigInt(static_cast<unsigned long>(kRaSearchCap))) {
    // A non-zero integer zero divides the lowest non-zero coefficient. For n^3 − n^2 − 6·n that is
    // 6, and of ±1, ±2, ±3, ±6 only 3 and −2 pass; with start 0 the result is 0 and 3.
    for (std::uint64_t q : positive_divisors_u64(low.get_ui())) {
      const auto v = static_cast<std::int64_t>(q);
      for (std::int64_t cand : {v, -v}) {
        if (cand < start) continue;
        if (ra_eval(p, BigRat(static_cast<long>(cand))) != 0) continue;
        if (std::find(zeros.begin(), zeros.end(), cand) == zeros.end()) zeros.push_back(cand);
      }
    }
  } else {
    // Past the cap no divisor is tried, so the list can hold at most the zero 0 and is marked as
    // not exhaustive.
    complete = false;
  }
  std::sort(zeros.begin(), zeros.end());
  return {zeros, complete};
}

}  // namespace

std::vector<std::uint64_t> positive_divisors_u64(std::uint64_t a) {
  std::vector<std::uint64_t> low;
  std::vector<std::uint64_t> high;
  // Comparing d with a / d avoids the overflow that d·d could meet. For a = 0 the loop does not
  // run and the result is empty.
  for (std::uint64_t d = 1; d <= a / d; ++d) {
    if (a % d != 0) continue;
    low.push_back(d);
    // A square root pairs with itself and is kept once: 36 gives low 1, 2, 3, 4, 6 and high 36,
    // 18, 12, 9.
    if (d != a / d) high.push_back(a / d);
  }
  // The cofactors were gathered in descending order, so appending them reversed leaves the whole
  // list ascending.
  low.insert(low.end(), high.rbegin(), high.rend());
  return low;
}

std::vector<BigRat> rational_coeffs_monic(const std::vector<BigRat>& a) {
  std::vector<BigRat> t = trim_rational_coeffs(a);
  const BigRat top = t.back();
  // The zero polynomial has no leading coefficient to divide by and is returned as {0}.
  if (top == 0) return {BigRat(0)};
  for (BigRat& c : t) {
    c /= top;
    c.canonicalize();
  }
  return t;
}

std::vector<BigRat> rational_coeffs_derivative(const std::vector<BigRat>& a) {
  if (a.size() <= 1) return {BigRat(0)};
  std::vector<BigRat> out;
  for (std::size_t k = 1; k < a.size(); ++k) {
    BigRat c = a[k] * static_cast<unsigned long>(k);
    c.canonicalize();
    out.push_back(c);
  }
  return trim_rational_coeffs(std::move(out));
}

// Exact long division giving quotient and remainder, both trimmed. A zero divisor gives nullopt,
// so callers that dereference at once must know that theirs is not zero.
std::optional<std::pair<std::vector<BigRat>, std::vector<BigRat>>> rational_coeffs_divrem(
    const std::vector<BigRat>& a, const std::vector<BigRat>& b) {
  const std::vector<BigRat> bt = trim_rational_coeffs(b);
  if (ra_is_zero_poly(bt)) return std::nullopt;
  std::vector<BigRat> r = trim_rational_coeffs(a);
  const std::size_t db = bt.size() - 1;
  if (ra_is_zero_poly(r) || r.size() - 1 < db) return std::pair{std::vector<BigRat>{BigRat(0)}, r};
  std::vector<BigRat> q(r.size() - db, BigRat(0));
  // Each pass cancels the current top entry r[i]. Dividing t^2 − 1 by t − 1 first gives c = 1 and
  // leaves t − 1, then c = 1 again and leaves 0, so the quotient is t + 1.
  for (std::size_t i = r.size(); i-- > db;) {
    BigRat c = r[i] / bt[db];
    c.canonicalize();
    q[i - db] = c;
    if (c == 0) continue;
    for (std::size_t j = 0; j <= db; ++j) {
      r[i - db + j] -= c * bt[j];
      r[i - db + j].canonicalize();
    }
  }
  // Entries from the divisor's degree upwards are now zero and are cut off; a constant divisor
  // keeps one entry, itself zero.
  r.resize(db == 0 ? 1 : db);
  return std::pair{trim_rational_coeffs(std::move(q)), trim_rational_coeffs(std::move(r))};
}

std::vector<BigRat> rational_coeffs_gcd(const std::vector<BigRat>& a, const std::vector<BigRat>& b) {
  std::vector<BigRat> x = trim_rational_coeffs(a);
  std::vector<BigRat> y = trim_rational_coeffs(b);
  while (!ra_is_zero_poly(y)) {
    // The loop condition guarantees a non-zero divisor, which makes the unchecked dereference
    // valid. The remainder has a lower degree than y or is zero, so the loop ends.
    std::vector<BigRat> r = rational_coeffs_divrem(x, y)->second;
    x = std::move(y);
    y = std::move(r);
  }
  // A gcd is fixed only up to a constant factor; the monic form lets characteristic_roots compare
  // a trivial one with 1.
  return rational_coeffs_monic(x);
}

std::vector<BigRat> rational_coeffs_sub(const std::vector<BigRat>& a, const std::vector<BigRat>& b) {
  std::vector<BigRat> neg = b;
  for (BigRat& c : neg) c = -c;
  return trim_rational_coeffs(rational_coeffs_add(a, neg));
}

std::string_view recurrence_verdict_name(const RecurrenceVerdict& v) {
  switch (v.kind) {
    case RecurrenceVerdict::Kind::SingleDominantRoot: return "single_dominant_root";
    case RecurrenceVerdict::Kind::EqualModulusRoots: return "equal_modulus_roots";
    case RecurrenceVerdict::Kind::RepeatedDominantRoot: return "repeated_dominant_root";
    case RecurrenceVerdict::Kind::DegenerateLeadingCoefficient: return "degenerate_leading_coefficient";
    case RecurrenceVerdict::Kind::EventuallyZero: return "eventually_zero";
  }
  return "single_dominant_root";
}

// Only the fields that belong to the kind are read, so analyse_recurrence fills them in before it
// logs this text.
std::string poincare_perron_reason(const RecurrenceVerdict& v) {
  switch (v.kind) {
    case RecurrenceVerdict::Kind::SingleDominantRoot:
      return "the characteristic polynomial has a unique root of largest modulus and it is simple and real, so "
             "Poincar\u00E9\u2013Perron gives a single growth law";
    case RecurrenceVerdict::Kind::EqualModulusRoots:
      return std::to_string(v.count) + " distinct characteristic roots share the largest modulus " +
             shortest_decimal(v.modulus) +
             "; the solutions carry an oscillating factor and no single power law describes them, so no growth rate "
             "is claimed";
    case RecurrenceVerdict::Kind::RepeatedDominantRoot:
      return "the dominant characteristic root has multiplicity " + std::to_string(v.multiplicity) +
             ", so \u03C7'(\u03C1) = 0 and the polynomial exponent is not given by the simple formula; the true "
             "behaviour carries extra powers of n that are not computed here";
    case RecurrenceVerdict::Kind::DegenerateLeadingCoefficient:
      return "the leading coefficient p_" + std::to_string(v.order) +
             "(n) has degree below the maximum over the coefficients, so the characteristic polynomial has degree " +
             std::to_string(v.chi_degree) + " < " + std::to_string(v.order) +
             " and a root has escaped to infinity; this is outside Poincar\u00E9's theorem and needs the full "
             "Birkhoff\u2013Trjitzinsky theory";
    case RecurrenceVerdict::Kind::EventuallyZero:
      return "the sequence is zero for every index from " + std::to_string(v.from) + " on, so it has no growth rate";
  }
  return {};
}

// Returns one entry per distinct root with its multiplicity, largest modulus first. A constant
// gives an empty list, whereas nullopt means that the numeric root finder failed.
std::optional<std::vector<CharacteristicRoot>> characteristic_roots(const std::vector<BigRat>& chi) {
  const std::vector<BigRat> u = rational_coeffs_monic(chi);
  const std::size_t deg = rational_coeffs_degree(u);
  std::vector<CharacteristicRoot> out;
  if (deg == 0) return out;
  // Yun's squarefree decomposition: the i-th factor holds the roots of
  // multiplicity i.
  const std::vector<BigRat> du = rational_coeffs_derivative(u);
  // The gcd with the derivative holds each root one time fewer than u does, so u / g below has
  // every distinct root exactly once.
  const std::vector<BigRat> g = rational_coeffs_gcd(u, du);
  std::vector<BigRat> w = rational_coeffs_divrem(u, g)->first;
  std::vector<BigRat> y = rational_coeffs_divrem(du, g)->first;
  std::vector<BigRat> z = rational_coeffs_sub(y, rational_coeffs_derivative(w));
  std::vector<std::vector<BigRat>> factors;
  for (std::size_t round = 0; round <= deg; ++round) {
    // w loses the roots already assigned and reaches 1 when none are left; the bound on rounds
    // ends the loop in any case.
    if (w.size() == 1 && w[0] == 1) break;
    std::vector<BigRat> h = rational_coeffs_gcd(w, z);
    w = rational_coeffs_divrem(w, h)->first;
    y = rational_coeffs_divrem(z, h)->first;
    z = rational_coeffs_sub(y, rational_coeffs_derivative(w));
    // A constant h is stored as well, so that position i still stands for multiplicity i + 1. For
    // (t − 1)^2·(t − 2) the factors are t − 2, then t − 1.
    factors.push_back(std::move(h));
  }
  for (std::size_t i = 0; i < factors.size(); ++i) {
    if (rational_coeffs_degree(factors[i]) < 1) continue;
    std::vector<double> c;
    for (const BigRat& q : factors[i]) c.push_back(q.get_d());
    std::vector<double> dc;
    for (std::size_t k = 1; k < c.size(); ++k) dc.push_back(c[k] * static_cast<double>(k));
    std::optional<std::vector<std::complex<double>>> found = complex_poly_roots(c);
    // One failed factor discards the whole list, since a partial one could hide the dominant root.
    if (!found) return std::nullopt;
    for (std::complex<double> z0 : *found) {
      // Newton steps polish the numeric roots. Each factor is squarefree, so its derivative does
      // not vanish at a root, which it would at a repeated root of χ itself.
      for (int step = 0; step < 8; ++step) {
        const std::complex<double> gz = ra_horner(c, z0);
        const std::complex<double> dz = ra_horner(dc, z0);
        if (std::abs(dz) < 1e-300) break;
        const std::complex<double> delta = gz / dz;
        z0 -= delta;
        if (std::abs(delta) < (std::abs(z0) + 1) * 1e-18) break;
      }
      out.push_back({z0.real(), z0.imag(), std::hypot(z0.real(), z0.imag()), i + 1});
    }
  }
  // Callers take the front entry as the dominant root, so this order is part of the result.
  std::stable_sort(out.begin(), out.end(),
                   [](const CharacteristicRoot& a, const CharacteristicRoot& b) { return a.modulus > b.modulus; });
  return out;
}

// Looks for a rational root p/q of χ near the numeric value rho and accepts it only if χ vanishes
// there exactly. The root 0 is not considered.
std::optional<BigRat> exact_rational_root(const std::vector<BigRat>& chi, double rho) {
  const std::vector<BigRat> t = trim_rational_coeffs(chi);
  if (rational_coeffs_degree(t) == 0) return std::nullopt;
  const std::vector<BigInt> a = ra_cleared(t);
  std::size_t k = 0;
  while (a[k] == 0) ++k;
  // In lowest terms, p divides the lowest non-zero integer coefficient and q the leading one. For
  // 2·t^2 − 3·t + 1 the candidates are ±1 and ±1/2, and rho near 1 selects 1.
  const BigInt low = abs(a[k]);
  const BigInt top = abs(a.back());
  const BigInt cap(static_cast<unsigned long>(kRaSearchCap));
  // Here nullopt means that no search was made, not that the root is irrational.
  if (low < 1 || low > cap || top < 1 || top > cap) return std::nullopt;
  // The window is relative for |rho| above 1 and absolute below: 50 allows 5e-5, while 0.1 allows
  // 1e-6.
  const double window = std::max(std::fabs(rho), 1.0) * 1e-6;
  const std::vector<std::uint64_t> ps = positive_divisors_u64(low.get_ui());
  const std::vector<std::uint64_t> qs = positive_divisors_u64(top.get_ui());
  std::optional<BigRat> best;
  double best_distance = 0;
  for (std::uint64_t p : ps) {
    for (std::uint64_t q : qs) {
      for (int sign : {1, -1}) {
        const double approx = sign * static_cast<double>(p) / static_cast<double>(q);
        const double distance = std::fabs(approx - rho);
        // The negated comparison also rejects a NaN distance. The approximation only filters,
        // which spares most pairs the exact evaluation below.
        if (!(distance <= window)) continue;
        BigRat cand(BigInt(static_cast<unsigned long>(p)) * sign, BigInt(static_cast<unsigned long>(q)));
        cand.canonicalize();
        if (ra_eval(t, cand) != 0) continue;
        // The strict comparison keeps the first of equal candidates, such as 1/1 and 2/2, and
        // otherwise the closest root.
        if (!best || distance < best_distance) {
          best = cand;
          best_distance = distance;
        }
      }
    }
  }
  return best;
}

// Putting ρ^n·n^α into the recurrence, the top power of n cancels because χ(ρ) = 0, and the next
// gives α·ρ·χ'(ρ) + χ₁(ρ) = 0. This solves that for α, exactly if the exact root is known and in
// doubles otherwise.
std::optional<std::pair<double, std::optional<BigRat>>> polynomial_exponent_from_root(
    const std::vector<BigRat>& chi, const std::vector<BigRat>& chi1, const std::optional<BigRat>& rho_exact,
    double rho) {
  const std::vector<BigRat> dchi = rational_coeffs_derivative(trim_rational_coeffs(chi));
  if (rho_exact) {
    BigRat d = *rho_exact * ra_eval(dchi, *rho_exact);
    d.canonicalize();
    // A zero here, from ρ = 0 or a repeated root, cannot be divided by; control then falls through
    // to the floating-point path and its own check.
    if (d != 0) {
      const BigRat c1 = chi1.empty() ? BigRat(0) : ra_eval(chi1, *rho_exact);
      // With χ = t − 4, χ₁ = 2·t − 2 and ρ = 4, d is 4 and c1 is 6, so α = −3/2. An empty χ₁, from
      // constant coefficients, gives α = 0.
      BigRat alpha = -c1 / d;
      alpha.canonicalize();
      return std::pair<double, std::optional<BigRat>>{alpha.get_d(), alpha};
    }
  }
  double dv = 0;
  for (auto it = dchi.rbegin(); it != dchi.rend(); ++it) dv = dv * rho + it->get_d();
  const double m = rho * dv;
  // A vanishing or non-finite divisor yields no exponent, which analyse_recurrence reports as an
  // unsupported scale.
  if (m == 0 || !std::isfinite(m)) return std::nullopt;
  double c1 = 0;
  for (auto it = chi1.rbegin(); it != chi1.rend(); ++it) c1 = c1 * rho + it->get_d();
  const double alpha = -c1 / m;
  if (!std::isfinite(alpha)) return std::nullopt;
  return std::pair<double, std::optional<BigRat>>{alpha, std::nullopt};
}

// Takes coefficient i as the multiplier of the term shifted by i. The verdicts without a growth
// rate are still successful results, so a caller has to look at the verdict before using the rate
// or the exponent.
Result<RecurrenceAnalysis, AsymptoticError> analyse_recurrence(const std::vector<ExprId>& coeffs, ExprId n,
                                                               std::int64_t start, const ExprPool& pool) {
  if (coeffs.size() < 2) return err(ra_nterms());
  RecurrenceAnalysis out;
  for (ExprId c : coeffs) {
    // Asked before the conversion, whose plain nullopt would turn a budget stop into an
    // unsupported scale.
    if (std::optional<BudgetExceeded> stop = rational_data_stop(c, n, pool)) {
      return err(AsymptoticError::budget_stop(*stop));
    }
    std::optional<RationalData> data = expr_to_rational_data(c, n, pool);
    if (!data) return err(ra_scale());
    const std::vector<BigRat> den = trim_rational_coeffs(data->denominator);
    // A constant denominator is divided out below, so n/2 is accepted; one that depends on n, as
    // in 1/(n + 1), is refused.
    if (rational_coeffs_degree(den) > 0 || den[0] == 0) return err(ra_scale());
    std::vector<BigRat> p = trim_rational_coeffs(data->numerator);
    for (BigRat& q : p) {
      q /= den[0];
      q.canonicalize();
    }
    out.polys.push_back(trim_rational_coeffs(std::move(p)));
  }
  while (out.polys.size() >= 3 && ra_is_zero_poly(out.polys.back())) out.polys.pop_back();
  // Zero leading coefficients were dropped while more than two remained. After this check the
  // order is at least 1 and the last polynomial is not zero, as the zero search and the division
  // by order need.
  if (ra_is_zero_poly(out.polys.back())) return err(ra_nterms());
  const std::size_t j = out.polys.size() - 1;
  out.order = j;
  std::size_t d = 0;
  for (const auto& p : out.polys) d = std::max(d, rational_coeffs_degree(p));
  out.coefficient_degree = d;
  const std::string js = std::to_string(j);
  out.log.push_back("recurrence of order " + js + " with coefficient polynomials of degree at most " +
                    std::to_string(d));
  // Every polynomial is read at the common power d, even if its own degree is lower. For p_0 =
  // −4·n − 2 and p_1 = n + 2, d is 1, χ = t − 4 and, from the constants, χ₁ = 2·t − 2.
  for (const auto& p : out.polys) out.chi.push_back(ra_at(p, d));
  if (d >= 1) {
    for (const auto& p : out.polys) out.chi1.push_back(ra_at(p, d - 1));
  }
  out.log.push_back("characteristic polynomial \u03C7(t) = " + ra_chi_text(out.chi));
  // Only zeros at or after the first index matter, because there the recurrence does not determine
  // its newest term.
  auto [zeros, complete] = ra_integer_zeros(out.polys[j], start);
  out.singular_indices = std::move(zeros);
  out.singular_indices_complete = complete;
  if (!out.singular_indices.empty()) {
    out.log.push_back("the leading coefficient p_" + js + "(n) vanishes at n \u2208 " +
                      ra_int_list(out.singular_indices) +
                      "; Poincar\u00E9\u2013Perron is applied beyond the largest of them");
  }
  // The leading coefficient has a lower degree than some other one, so χ loses degree. This is
  // tested before the dominant root is judged, since the roots of the shortened χ do not describe
  // the growth.
  if (out.chi[j] == 0) {
    const std::size_t chi_degree = rational_coeffs_degree(out.chi);
    // The roots are only informative in this case, so a failure of the root finder leaves the list
    // empty instead of failing the analysis.
    out.roots = characteristic_roots(out.chi).value_or(std::vector<CharacteristicRoot>{});
    out.log.push_back("deg p_" + js + " = " + std::to_string(rational_coeffs_degree(out.polys[j])) + " < " +
                      std::to_string(d) + ", so deg \u03C7 = " + std::to_string(chi_degree) + " < " + js);
    out.verdict.kind = RecurrenceVerdict::Kind::DegenerateLeadingCoefficient;
    out.verdict.chi_degree = chi_degree;
    out.verdict.order = j;
    return out;
  }
  std::optional<std::vector<CharacteristicRoot>> roots = characteristic_roots(out.chi);
  // If even the largest modulus is 0, as for χ = t, there is no geometric rate to report. The
  // negated comparison catches a NaN modulus as well.
  if (!roots || roots->empty() || !(roots->front().modulus > 0)) return err(ra_scale());
  out.roots = std::move(*roots);
  out.log.push_back("roots of \u03C7, modulus-descending: " + ra_roots_text(out.roots));
  const CharacteristicRoot& r = out.roots.front();
  const double m = r.modulus;
  // The tolerance scales with the modulus: 2 and −2.000001 differ in modulus by 1e-6, within the
  // roughly 2e-6 allowed, and count as equal.
  const double tol = kRaModulusTolerance * m;
  std::uint64_t k = 0;
  // The front root counts itself, so k is at least 1. The list has one entry per distinct root, so
  // a repeated root does not raise k.
  for (const CharacteristicRoot& x : out.roots) k += std::fabs(x.modulus - m) <= tol ? 1 : 0;
  if (k >= 2) {
    out.verdict.kind = RecurrenceVerdict::Kind::EqualModulusRoots;
    out.verdict.modulus = m;
    out.verdict.count = k;
  } else if (r.multiplicity >= 2) {
    out.verdict.kind = RecurrenceVerdict::Kind::RepeatedDominantRoot;
    out.verdict.multiplicity = r.multiplicity;
  } else if (std::fabs(r.im) > tol) {
    // Non-real roots of a real polynomial come in conjugate pairs. A lone one here means its
    // partner missed the tolerance, so the count is set to 2.
    out.verdict.kind = RecurrenceVerdict::Kind::EqualModulusRoots;
    out.verdict.modulus = m;
    out.verdict.count = 2;
  }
  // No branch above sets SingleDominantRoot, so this test relies on it being the default kind of a
  // new verdict.
  if (out.verdict.kind != RecurrenceVerdict::Kind::SingleDominantRoot) {
    out.log.push_back(poincare_perron_reason(out.verdict));
    return out;
  }
  const double rho = r.re;
  // The exact root is sought first because the exponent can be exact only when the root is.
  // Without one, both results stay floating-point.
  out.growth_rate_exact = exact_rational_root(out.chi, rho);
  auto alpha = polynomial_exponent_from_root(out.chi, out.chi1, out.growth_rate_exact, rho);
  if (!alpha) return err(ra_scale());
  // The rate keeps its numeric value even when an exact one was found; the exact form is held in
  // its own field.
  out.growth_rate = rho;
  out.polynomial_exponent = alpha->first;
  out.polynomial_exponent_exact = alpha->second;
  if (out.growth_rate_exact) {
    out.log.push_back("dominant root \u03C1 = " + out.growth_rate_exact->get_str() + " (exact), simple");
  } else {
    out.log.push_back("dominant root \u03C1 \u2248 " + ra_fixed(rho, 15) + " , simple");
  }
  if (out.polynomial_exponent_exact) {
    out.log.push_back("polynomial exponent \u03B1 = \u2212\u03C7\u2081(\u03C1)/(\u03C1\u00B7\u03C7'(\u03C1)) = " +
                      out.polynomial_exponent_exact->get_str() + " (exact)");
  } else {
    out.log.push_back("polynomial exponent \u03B1 = \u2212\u03C7\u2081(\u03C1)/(\u03C1\u00B7\u03C7'(\u03C1)) \u2248 " +
                      ra_fixed(alpha->first, 15));
  }
  return out;
}

}  // namespace veltrane
