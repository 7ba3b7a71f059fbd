// Characteristic roots and the homogeneous general solution (see rsolve.hpp).

#include <algorithm>
#include <string>

#include "poly/factor_z.hpp"
#include "sum/recurrence_asymptotics.hpp"
#include "sum/rsolve.hpp"
#include "sum/term_helpers.hpp"

namespace veltrane {
namespace {

// Candidate roots are tested one by one when both end coefficients are at
// most 2^34 and the candidates times the length stay within 2^22.
constexpr std::uint64_t kRhTrialCap = std::uint64_t{1} << 34;
constexpr std::size_t kRhTrialWork = std::size_t{1} << 22;

RsolveError rh_unsupported(std::string text) { return {RsolveError::Kind::Unsupported, std::move(text), std::nullopt}; }

// Comparisons and reads of the numerator or denominator need lowest terms with a positive
// denominator, so quotients pass through here first.
BigRat rh_canon(BigRat q) {
  q.canonicalize();
  return q;
}

// The integer polynomial L·p with L the lcm of the denominators.
std::vector<BigInt> rh_cleared(const RatUniPoly& p) {
  // Denominators 2 and 3 give L = 6, so 1/2 and 1/3 become 3 and 2. Scaling by L leaves the roots
  // unchanged, and l / den is exact because each denominator divides L.
  BigInt l = 1;
  for (const BigRat& c : p.coeffs) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  std::vector<BigInt> out;
  out.reserve(p.coeffs.size());
  for (const BigRat& c : p.coeffs) out.push_back(c.get_num() * (l / c.get_den()));
  return out;
}

// For a non-negative v that is no square, root still receives the integer part of the square root,
// so it has meaning only after true.
bool rh_perfect_square(const BigInt& v, BigInt& root) {
  if (v < 0) return false;
  root = sqrt(v);
  return root * root == v;
}

// The non-zero rational roots of p found by testing every candidate a/b
// with a dividing the lowest and b the highest integer coefficient (a = 1
// when p(0) = 0), when the candidates are few enough to test cheaply: the
// roots the linear factors over ℤ would give, without factoring a
// polynomial of high degree. False when the candidates are too many.
bool rh_trial_roots(const RatUniPoly& p, const std::vector<BigInt>& ints, bool zero_constant,
                    std::vector<BigRat>& roots) {
  const BigInt cap(static_cast<unsigned long>(kRhTrialCap));
  // The search for the lowest non-zero coefficient has no bound of its own; it ends because the
  // caller passes a polynomial of degree at least 1.
  std::size_t k = 0;
  while (ints[k] == 0) ++k;
  const BigInt low = abs(ints[k]);
  const BigInt top = abs(ints.back());
  if (low > cap || top > cap) return false;
  const std::vector<std::uint64_t> ps =
      zero_constant ? std::vector<std::uint64_t>{1} : positive_divisors_u64(low.get_ui());
  const std::vector<std::uint64_t> qs = positive_divisors_u64(top.get_ui());
  // The 2 counts the signs, and each candidate costs one evaluation over the whole length. End
  // coefficients 12 and 2 with length 4 give 2·6·2·4 = 96.
  if (2 * ps.size() * qs.size() * ints.size() > kRhTrialWork) return false;
  for (std::uint64_t a : ps) {
    for (std::uint64_t b : qs) {
      for (int sign : {1, -1}) {
        BigRat c(BigInt(static_cast<unsigned long>(a)) * sign, BigInt(static_cast<unsigned long>(b)));
        // Different pairs can reduce to the same value, as 1/1 and 2/2 do, so a root may be pushed
        // several times; the caller removes the repeats.
        c.canonicalize();
        if (ratunipoly_eval(p, c) == 0) roots.push_back(c);
      }
    }
  }
  // True means the search was complete, even when it found no root.
  return true;
}

ExprId rh_power(ExprPool& pool, const BigRat& r, ExprId n) {
  return simplify_value(pool.pow(rational_to_expr(pool, r), n), pool);
}

}  // namespace

// Turns m_0 … m_k into the characteristic polynomial m_0·x^k + … + m_k, stored from the constant
// term up: {1, -5, 6} becomes 6 - 5x + x².
RatUniPoly reversed_poly(const std::vector<BigRat>& slice) {
  RatUniPoly p;
  p.coeffs.assign(slice.rbegin(), slice.rend());
  return ratunipoly_trim(std::move(p));
}

// Horner's scheme from the highest coefficient down; a polynomial without coefficients evaluates
// to 0.
BigRat ratunipoly_eval(const RatUniPoly& p, const BigRat& x) {
  BigRat acc = 0;
  for (auto it = p.coeffs.rbegin(); it != p.coeffs.rend(); ++it) acc = acc * x + *it;
  acc.canonicalize();
  return acc;
}

// The range is half open: 0 to 2 gives C0 and C1. Callers match constants to basis functions by
// position in this vector.
std::vector<ExprId> constant_symbols(ExprPool& pool, std::size_t from, std::size_t to) {
  std::vector<ExprId> out;
  for (std::size_t i = from; i < to; ++i) out.push_back(pool.symbol("C" + std::to_string(i), Domain::Real, true));
  return out;
}

// Builds a·b^(-1) without simplifying it and without testing b, so a caller must rule out a zero
// divisor first.
ExprId expr_div(ExprPool& pool, ExprId a, ExprId b) { return pool.mul({a, pool.pow(b, pool.integer(-1))}); }

// Uses √(a/b) = √(a·b)/b, which keeps the radicand an integer: 5/4 becomes √20/4. It expects d ≥ 0
// in lowest terms; the callers handle negative discriminants before this.
ExprId rational_sqrt_expr(ExprPool& pool, const BigRat& d) {
  const ExprId root = pool.func("sqrt", {rational_to_expr(pool, BigRat(d.get_num() * d.get_den()))});
  return expr_div(pool, root, rational_to_expr(pool, BigRat(d.get_den())));
}

// Finds the two basis functions from the roots of x² + p·x + q. For 1, -5, 6 the discriminant is
// 25 - 24 = 1 and the pair is 3^n, 2^n. The order of the pair matters: homogeneous_solution and
// fit_initial_values both call this and tie the first function to the first constant. m0 must not
// be 0.
Result<std::pair<ExprId, ExprId>, RsolveError> rsolve_order2_characteristic(ExprPool& pool, const BigRat& m0,
                                                                            const BigRat& m1, const BigRat& m2,
                                                                            ExprId n) {
  const BigRat p = rh_canon(m1 / m0);
  const BigRat q = rh_canon(m2 / m0);
  const BigRat d = rh_canon(p * p - 4 * q);
  if (d < 0) return err(rh_unsupported("complex roots"));
  if (d > 0) {
    const ExprId s = rational_sqrt_expr(pool, d);
    const ExprId u = rational_to_expr(pool, rh_canon(-p));
    const ExprId h = rational_to_expr(pool, BigRat(1, 2));
    const ExprId r1 = simplify_value(pool.mul({h, simplify_value(pool.add({u, s}), pool)}), pool);
    const ExprId r2 =
        simplify_value(pool.mul({h, simplify_value(pool.add({u, pool.mul({s, pool.integer(-1)})}), pool)}), pool);
    return std::pair<ExprId, ExprId>{simplify_value(pool.pow(r1, n), pool), simplify_value(pool.pow(r2, n), pool)};
  }
  const BigRat r = rh_canon(-p / 2);
  // With r = 0 the second function n·0^n would vanish everywhere and could not complete a basis.
  if (r == 0) return err(rh_unsupported("degenerate characteristic (double root at 0)"));
  const ExprId b1 = rh_power(pool, r, n);
  // A double root r gives r^n and n·r^n; x² - 4x + 4 gives 2^n and n·2^n.
  return std::pair<ExprId, ExprId>{b1, simplify_value(pool.mul({n, b1}), pool)};
}

// Returns pairs of root and multiplicity. On success the multiplicities add up to the degree of
// chi, because each root found is divided out and whatever remains is either solved by formula or
// refused. For x³ - 4x² + 5x - 2 the result is (1, 2), (2, 1).
Result<std::vector<std::pair<BigRat, std::uint64_t>>, RsolveError> characteristic_rational_roots(
    const RatUniPoly& chi) {
  std::vector<std::pair<BigRat, std::uint64_t>> roots;
  RatUniPoly p = chi;
  if (p.degree() >= 1) {
    // The rational roots come from the linear factors over ℤ. A root of the
    // form a/b (lowest terms) is one whose a divides the constant term and b
    // the leading coefficient; with a zero constant term only ±1/b qualify.
    const std::vector<BigInt> ints = rh_cleared(p);
    const bool zero_constant = ints.front() == 0;
    std::vector<BigRat> candidates;
    if (!rh_trial_roots(p, ints, zero_constant, candidates)) {
      UniPoly up{fmpz_poly_from_fmpz_coeffs(ints), 0};
      Result<UniPolyFactorization, FactorError> f = fmpz_poly_factor_z(up);
      if (!f.ok()) return err(rh_unsupported("characteristic polynomial could not be factored"));
      for (const auto& [factor, mult] : f.value().factors) {
        (void)mult;
        // An irreducible factor of higher degree has no rational root. The multiplicity is ignored
        // because the division loop below counts it again.
        if (factor.degree() != 1) continue;
        const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(factor.poly);
        BigRat r(-c[0], c[1]);
        r.canonicalize();
        if (r == 0) continue;
        // Applies the same restriction as rh_trial_roots, so the candidates do not depend on which
        // of the two routes produced them.
        if (zero_constant && abs(r.get_num()) != 1) continue;
        candidates.push_back(r);
      }
    }
    // Sorting fixes the order of the roots, and with it which constant belongs to which root. A
    // repeat left in the list would be recorded again with multiplicity 0.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    const RatUniPoly x = ratunipoly_x();
    std::size_t passes = 0;
    for (const BigRat& c : candidates) {
      if (passes == 64 || p.degree() < 1) break;
      ++passes;
      const RatUniPoly lin = ratunipoly_sub(x, ratunipoly_constant(c));
      std::uint64_t count = 0;
      // Dividing by x - c is exact because c is a root, so the remainder can be dropped. The
      // degree test ends the loop once only a constant is left.
      while (p.degree() >= 1 && ratunipoly_eval(p, c) == 0) {
        if (std::optional<BudgetExceeded> stop = poll_budget()) return err(RsolveError{{}, {}, *stop});
        p = ratunipoly_divrem(p, lin).first;
        ++count;
      }
      roots.emplace_back(c, count);
    }
  }
  const long d = p.degree();
  if (d == 1) {
    roots.emplace_back(rh_canon(-p.coeffs[0] / p.coeffs[1]), 1);
  } else if (d == 2) {
    const BigRat& a = p.coeffs[2];
    const BigRat& b = p.coeffs[1];
    const BigRat& c = p.coeffs[0];
    const BigRat disc = rh_canon(b * b - 4 * a * c);
    if (disc == 0) {
      roots.emplace_back(rh_canon(-b / (2 * a)), 2);
    } else if (disc < 0) {
      return err(rh_unsupported("complex characteristic roots"));
    } else {
      BigInt sn;
      BigInt sd;
      // A fraction in lowest terms is a rational square exactly when its numerator and denominator
      // both are: 9/4 passes with 3/2, while 2 is refused.
      if (!rh_perfect_square(disc.get_num(), sn) || !rh_perfect_square(disc.get_den(), sd)) {
        return err(rh_unsupported("order-3+ with irreducible quadratic characteristic tail"));
      }
      // For x³ - 3x² + 2x only ±1 are tried; dividing by x - 1 leaves x² - 2x, whose discriminant
      // 4 gives s = 2 and the roots 2 and 0.
      const BigRat s(sn, sd);
      roots.emplace_back(rh_canon((-b + s) / (2 * a)), 1);
      roots.emplace_back(rh_canon((-b - s) / (2 * a)), 1);
    }
  } else if (d >= 3) {
    return err(rh_unsupported("characteristic leftover degree " + std::to_string(d)));
  }
  return roots;
}

// Order 2 has its own path because it can express irrational roots as radicals, while order 3 and
// above accepts rational roots only. Order 0 has the zero sequence as its solution and no
// constants.
Result<HomogeneousSolution, RsolveError> homogeneous_solution(ExprPool& pool, const NormalizedRecurrence& recurrence,
                                                              ExprId n) {
  const std::vector<BigRat>& m = recurrence.coeffs;
  const std::size_t k = recurrence.order();
  HomogeneousSolution out;
  if (k == 0) {
    out.expr = pool.integer(0);
    return out;
  }
  if (k == 1) {
    out.constants = constant_symbols(pool, 0, 1);
    // Reads f(n) = -m_1·f(n - 1), which relies on m_0 having been normalized to 1.
    const BigRat r = rh_canon(-m[1]);
    out.expr = r == 1 ? out.constants[0]
                      : simplify_value(pool.mul({out.constants[0], pool.pow(rational_to_expr(pool, r), n)}), pool);
    return out;
  }
  if (k == 2) {
    auto basis = rsolve_order2_characteristic(pool, m[0], m[1], m[2], n);
    if (!basis.ok()) return err(basis.error());
    out.constants = constant_symbols(pool, 0, 2);
    const ExprId one = pool.integer(1);
    auto term = [&](ExprId c, ExprId b) { return b == one ? c : simplify_value(pool.mul({c, b}), pool); };
    const ExprId t1 = term(out.constants[0], basis.value().first);
    const ExprId t2 = term(out.constants[1], basis.value().second);
    out.expr = simplify_value(pool.add({t1, t2}), pool);
    return out;
  }
  auto roots = characteristic_rational_roots(reversed_poly(m));
  if (!roots.ok()) return err(roots.error());
  std::uint64_t total = 0;
  for (const auto& r : roots.value()) total += r.second;
  out.constants = constant_symbols(pool, 0, total);
  std::vector<ExprId> terms;
  std::size_t next = 0;
  for (const auto& [r, mult] : roots.value()) {
    const ExprId base = rational_to_expr(pool, r);
    // A root r of multiplicity μ contributes r^n, n·r^n, …, n^(μ-1)·r^n, each with its own
    // constant. Roots (1, 2), (2, 1) use C0 and C1 for 1 and C2 for 2; next runs on across the
    // roots and so stays below total.
    for (std::uint64_t j = 0; j < mult; ++j) {
      if (std::optional<BudgetExceeded> stop = poll_budget()) return err(RsolveError{{}, {}, *stop});
      const ExprId c = out.constants[next++];
      if (j == 0) {
        terms.push_back(simplify_value(pool.mul({c, simplify_value(pool.pow(base, n), pool)}), pool));
      } else {
        const ExprId nj = pool.pow(n, pool.integer_i64(static_cast<std::int64_t>(j)));
        terms.push_back(simplify_value(pool.mul({c, simplify_value(pool.mul({nj, pool.pow(base, n)}), pool)}), pool));
      }
    }
  }
  if (terms.empty()) {
    out.expr = pool.integer(0);
  } else if (terms.size() == 1) {
    out.expr = terms[0];
  } else {
    out.expr = simplify_value(pool.add(terms), pool);
  }
  return out;
}

}  // namespace veltrane
