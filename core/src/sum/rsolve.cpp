// Particular solutions, initial values and the rsolve entry (see rsolve.hpp).

#include "sum/rsolve.hpp"

#include <string>
#include <variant>

#include "kernel/subs.hpp"
#include "sum/hypergeometric_term.hpp"
#include "sum/term_helpers.hpp"

namespace veltrane {
namespace {

// The largest ansatz degrees of the particular solution.
constexpr long kRsPartialMaxDegree1 = 40;
constexpr long kRsPartialMaxDegree2 = 42;
// Each further attempt raises the ansatz degree by one until the degree limit ends or holds it.
constexpr int kRsPartialAttempts = 24;

RsolveError rs_error(RsolveError::Kind kind, std::string text) { return {kind, std::move(text), std::nullopt}; }
RsolveError rs_stop(BudgetExceeded stop) { return {RsolveError::Kind::Message, {}, stop}; }
RsolveError undetermined(const std::string& indices) {
  return rs_error(RsolveError::Kind::InitialValues,
                  "the initial values at indices " + indices + " do not determine the constants");
}

// Reads past the end as 0, so polynomials of different lengths can fill rows of equal width.
BigRat rs_coeff(const RatUniPoly& p, std::size_t i) { return i < p.coeffs.size() ? p.coeffs[i] : BigRat(0); }

// Recognizes only the literal integer 0. An expression that equals 0 but was not reduced to it
// gives false, so callers simplify first.
bool rs_is_zero(const ExprPool& pool, ExprId e) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  return i != nullptr && i->value == 0;
}

ExprId rs_minus(ExprPool& pool, ExprId e) { return pool.mul({e, pool.integer(-1)}); }

// Solves the ansatz system whose column j is the image `images[j]` and whose
// rows are the coefficients of n^0 … n^(rows − 1).
std::optional<std::vector<BigRat>> rs_solve_images(const std::vector<RatUniPoly>& images, const RatUniPoly& q,
                                                   std::size_t rows) {
  std::vector<std::vector<BigRat>> m(rows, std::vector<BigRat>(images.size(), BigRat(0)));
  std::vector<BigRat> rhs(rows, BigRat(0));
  for (std::size_t t = 0; t < rows; ++t) {
    for (std::size_t j = 0; j < images.size(); ++j) m[t][j] = rs_coeff(images[j], t);
    rhs[t] = rs_coeff(q, t);
  }
  // gauss_jordan_solve expects a square matrix, so rows must equal the number of images, as both
  // callers arrange.
  return gauss_jordan_solve(std::move(m), std::move(rhs));
}

RatUniPoly rs_monomial(std::size_t i) {
  RatUniPoly p;
  p.coeffs.assign(i + 1, BigRat(0));
  p.coeffs[i] = 1;
  return p;
}

}  // namespace

// Expands (n - s)^k from the constant term up, with coefficient binom(k, i)·(-s)^(k-i) for n^i.
// For k = 2 and s = 1 this gives 1, -2, 1.
RatUniPoly shifted_power_poly(std::uint32_t k, const BigRat& s) {
  RatUniPoly p;
  p.coeffs.reserve(k + 1);
  BigInt binom = 1;
  const BigRat neg = -s;
  for (std::uint32_t i = 0; i <= k; ++i) {
    BigRat power = 1;
    for (std::uint32_t e = 0; e < k - i; ++e) power *= neg;
    BigRat c = BigRat(binom) * power;
    c.canonicalize();
    p.coeffs.push_back(c);
    // Multiplying before dividing keeps the step exact, since binom·(k - i) is divisible by i + 1.
    // For k = 4 the values run 1, 4, 6, 4, 1.
    binom = binom * (k - i) / (i + 1);
  }
  return ratunipoly_trim(std::move(p));
}

// Reduces a square system to the identity, after which rhs holds the solution. A singular matrix
// yields nothing, even if the system has solutions. rhs needs one entry for each row.
std::optional<std::vector<BigRat>> gauss_jordan_solve(std::vector<std::vector<BigRat>> rows, std::vector<BigRat> rhs) {
  const std::size_t n = rows.size();
  for (std::size_t c = 0; c < n; ++c) {
    // Any non-zero pivot will do, because rational arithmetic is exact and there is no rounding to
    // limit.
    std::size_t pivot = c;
    while (pivot < n && rows[pivot][c] == 0) ++pivot;
    if (pivot == n) return std::nullopt;
    std::swap(rows[pivot], rows[c]);
    std::swap(rhs[pivot], rhs[c]);
    // Taken as a value before the row is scaled, since the loop overwrites rows[c][c].
    const BigRat inv = 1 / rows[c][c];
    for (BigRat& v : rows[c]) {
      v *= inv;
      v.canonicalize();
    }
    rhs[c] *= inv;
    rhs[c].canonicalize();
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c || rows[r][c] == 0) continue;
      // Copied because the inner loop turns rows[r][c] into 0 while the factor is still needed for
      // later columns and for rhs.
      const BigRat f = rows[r][c];
      for (std::size_t j = 0; j < n; ++j) {
        rows[r][j] -= f * rows[c][j];
        rows[r][j].canonicalize();
      }
      rhs[r] -= f * rhs[c];
      rhs[r].canonicalize();
    }
  }
  return rhs;
}

ExprId subs_integer(ExprPool& pool, ExprId e, ExprId var, std::int64_t k) {
  SubsMapping m;
  m[var] = pool.integer_i64(k);
  return simplify_value(subs(e, m, pool), pool);
}

// Finds a polynomial P with Σ m_j·P(n - j) = q(n) by comparing coefficients. For f(n) - 2f(n-1) =
// n the images of 1 and n are -1 and -n + 2, which gives P = -n - 2. A zero right-hand side
// returns 0 at once, so homogeneous recurrences of higher order never reach the refusal at the
// end.
Result<ExprId, RsolveError> particular_solution(ExprPool& pool, const NormalizedRecurrence& recurrence, ExprId n) {
  const RatUniPoly& q = recurrence.rhs;
  if (q.is_zero()) return pool.integer(0);
  const std::vector<BigRat>& m = recurrence.coeffs;
  const std::size_t k = recurrence.order();
  const long d = q.degree();
  std::optional<RatUniPoly> p;
  if (k == 1) {
    BigRat r = -m[1];
    r.canonicalize();
    // With r = 1 the image of a constant is 0 and would make the system singular, so the ansatz
    // starts at n. For f(n) - f(n-1) = n the images of n and n² are 1 and 2n - 1, and the solution
    // is n²/2 + n/2.
    const long s = r == 1 ? 1 : 0;
    for (int e = 0; e < kRsPartialAttempts && !p; ++e) {
      if (std::optional<BudgetExceeded> stop = poll_budget()) return err(rs_stop(*stop));
      const long top = d + e + s;
      if (top > kRsPartialMaxDegree1) break;
      std::vector<RatUniPoly> images;
      for (long i = s; i <= top; ++i) {
        RatUniPoly image = rs_monomial(static_cast<std::size_t>(i));
        if (r != 0) {
          image =
              ratunipoly_sub(image, ratunipoly_scale(shifted_power_poly(static_cast<std::uint32_t>(i), BigRat(1)), r));
        }
        images.push_back(std::move(image));
      }
      std::optional<std::vector<BigRat>> sol = rs_solve_images(images, q, images.size());
      if (!sol) continue;
      RatUniPoly out;
      // The unknowns start at n^s, so s leading zeros put each solved coefficient at its own
      // power.
      out.coeffs.assign(static_cast<std::size_t>(s), BigRat(0));
      out.coeffs.insert(out.coeffs.end(), sol->begin(), sol->end());
      p = ratunipoly_trim(std::move(out));
    }
    if (!p) return err(rs_error(RsolveError::Kind::Unsupported, "particular solution (order 1) failed"));
  } else if (k == 2) {
    // An ansatz of degree at most 42 cannot match a right-hand side of
    // higher degree: its top coefficients would be ignored.
    for (int e = 0; e < kRsPartialAttempts && !p && d <= kRsPartialMaxDegree2; ++e) {
      if (std::optional<BudgetExceeded> stop = poll_budget()) return err(rs_stop(*stop));
      // The degree starts at d + 4 and is held at the limit. Powers that are not needed get the
      // coefficient 0: for right-hand side 1 and coefficients 1, -5, 6 the ansatz has degree 4 and
      // the solution is the constant 1/2.
      const long top = std::min(d + 4 + e, kRsPartialMaxDegree2);
      std::vector<RatUniPoly> images;
      for (long i = 0; i <= top; ++i) {
        const auto iu = static_cast<std::uint32_t>(i);
        RatUniPoly image = ratunipoly_scale(rs_monomial(iu), m[0]);
        if (m[1] != 0) image = ratunipoly_add(image, ratunipoly_scale(shifted_power_poly(iu, BigRat(1)), m[1]));
        if (m[2] != 0) image = ratunipoly_add(image, ratunipoly_scale(shifted_power_poly(iu, BigRat(2)), m[2]));
        images.push_back(std::move(image));
      }
      std::optional<std::vector<BigRat>> sol = rs_solve_images(images, q, images.size());
      if (!sol) continue;
      RatUniPoly out;
      out.coeffs = std::move(*sol);
      p = ratunipoly_trim(std::move(out));
    }
    if (!p) return err(rs_error(RsolveError::Kind::Unsupported, "particular solution (order 2) failed"));
  } else {
    return err(rs_error(RsolveError::Kind::Unsupported, k == 0 ? "non-homogeneous order 0 is not implemented"
                                                               : "non-homogeneous order > 2 is not implemented"));
  }
  return ratunipoly_to_expr(pool, n, *p);
}

// Determines the constants from the given values and substitutes them into the general solution.
// The particular part is subtracted from each value first, because the constants multiply only the
// homogeneous part. general, constants and particular must come from the same recurrence.
Result<ExprId, RsolveError> fit_initial_values(ExprPool& pool, const NormalizedRecurrence& recurrence, ExprId n,
                                               ExprId general, const std::vector<ExprId>& constants, ExprId particular,
                                               const RsolveInitials& initials) {
  const std::size_t k = recurrence.order();
  // One equation for each constant is required; fewer or more values are refused before anything
  // is computed.
  if (initials.size() != k) {
    const std::string ks = std::to_string(k);
    return err(rs_error(RsolveError::Kind::InitialValues,
                        "need " + ks + " initial values for order " + ks + ", got " + std::to_string(initials.size())));
  }
  const std::vector<BigRat>& m = recurrence.coeffs;
  SubsMapping values;
  if (k == 1) {
    const auto [k0, y] = *initials.begin();
    BigRat r = -m[1];
    r.canonicalize();
    // From y = C0·r^k0 + P(k0) follows C0 = (y - P(k0)) / r^k0. With r = 2 and f(3) = 24, w is 8
    // and C0 is 3. If w is 0, the value says nothing about C0.
    const ExprId w = simplify_value(pool.pow(rational_to_expr(pool, r), pool.integer_i64(k0)), pool);
    if (rs_is_zero(pool, w)) return err(undetermined(std::to_string(k0)));
    const ExprId diff = simplify_value(pool.add({y, rs_minus(pool, subs_integer(pool, particular, n, k0))}), pool);
    values[constants[0]] = expr_div(pool, diff, w);
  } else if (k == 2) {
    auto it = initials.begin();
    const auto [k0, y0] = *it++;
    const auto [k1, y1] = *it;
    // The determinant r1^k0·r2^k1 − r1^k1·r2^k0 of two distinct non-zero
    // roots vanishes exactly when r1^(k1−k0) = r2^(k1−k0), that is when
    // r2 = −r1 (m1 = 0) and k1 − k0 is even; that of a double root r,
    // (k1 − k0)·r^(k0+k1), never does. Decided here from the coefficients,
    // since with irrational roots the simplified determinant need not read
    // as the integer 0 when it is 0.
    if (m[1] == 0 && (static_cast<std::uint64_t>(k1) - static_cast<std::uint64_t>(k0)) % 2 == 0) {
      return err(undetermined(std::to_string(k0) + ", " + std::to_string(k1)));
    }
    // Must be the same call homogeneous_solution makes, so that b1 belongs to constants[0] and b2
    // to constants[1].
    auto basis = rsolve_order2_characteristic(pool, m[0], m[1], m[2], n);
    if (!basis.ok()) return err(basis.error());
    const auto [b1, b2] = basis.value();
    const ExprId d0 = simplify_value(pool.add({y0, rs_minus(pool, subs_integer(pool, particular, n, k0))}), pool);
    const ExprId d1 = simplify_value(pool.add({y1, rs_minus(pool, subs_integer(pool, particular, n, k1))}), pool);
    const ExprId a11 = subs_integer(pool, b1, n, k0);
    const ExprId a12 = subs_integer(pool, b2, n, k0);
    const ExprId a21 = subs_integer(pool, b1, n, k1);
    const ExprId a22 = subs_integer(pool, b2, n, k1);
    const ExprId neg = pool.integer(-1);
    // Cramer's rule for the 2×2 system. With the basis 3^n, 2^n and f(0) = 2, f(1) = 5, det is 1·2
    // - 3·1 = -1, n0 is 2·2 - 5·1 = -1 and n1 is 1·5 - 3·2 = -1, so both constants are 1.
    const ExprId det = simplify_value(pool.add({pool.mul({a11, a22}), pool.mul({a21, a12, neg})}), pool);
    // A second guard ahead of the divisions, for a determinant that simplifies to the integer 0
    // without meeting the parity condition above.
    if (rs_is_zero(pool, det)) return err(undetermined(std::to_string(k0) + ", " + std::to_string(k1)));
    const ExprId n0 = simplify_value(pool.add({pool.mul({d0, a22}), pool.mul({d1, a12, neg})}), pool);
    const ExprId n1 = simplify_value(pool.add({pool.mul({a11, d1}), pool.mul({a21, d0, neg})}), pool);
    values[constants[0]] = expr_div(pool, n0, det);
    values[constants[1]] = expr_div(pool, n1, det);
  } else {
    return err(rs_error(RsolveError::Kind::InitialValues, k == 0 ? "initial values for order 0 not implemented"
                                                                 : "initial values for order > 2 not implemented"));
  }
  return simplify_value(subs(general, values, pool), pool);
}

// Normalizes the equation, then adds a particular solution to the homogeneous one. The particular
// part comes first, so a right-hand side that cannot be handled is refused before any roots are
// computed. Without initials the result still contains the free constants C0, C1, …
Result<ExprId, RsolveError> rsolve(ExprPool& pool, ExprId equation, ExprId n, std::string_view seq_name,
                                   const RsolveInitials* initials) {
  auto recurrence = normalize_recurrence(pool, equation, n, seq_name);
  if (!recurrence.ok()) return err(recurrence.error());
  const NormalizedRecurrence& rec = recurrence.value();
  auto particular = particular_solution(pool, rec, n);
  if (!particular.ok()) return err(particular.error());
  auto homogeneous = homogeneous_solution(pool, rec, n);
  if (!homogeneous.ok()) return err(homogeneous.error());
  const ExprId general = simplify_value(pool.add({homogeneous.value().expr, particular.value()}), pool);
  if (initials == nullptr) return general;
  return fit_initial_values(pool, rec, n, general, homogeneous.value().constants, particular.value(), *initials);
}

// Solves c_0·f(n) + c_1·f(n+1) + c_2·f(n+2) = 0, or the same without the last term, directly from
// f(0) and f(1). The coefficients run from the lowest shift up, the reverse of
// NormalizedRecurrence, and the result holds no free constants.
Result<ExprId, LinearRecurrenceError> solve_linear_recurrence_homogeneous(ExprPool& pool, ExprId n,
                                                                          const std::vector<BigRat>& coeffs,
                                                                          const std::vector<ExprId>& initials) {
  using LR = LinearRecurrenceError;
  auto unsupported = [](std::uint64_t order) { return LR{LR::Kind::OrderUnsupported, order, 0, 0, std::nullopt}; };
  auto count = [](std::uint64_t expected, std::uint64_t got) {
    return LR{LR::Kind::InitialCount, 0, expected, got, std::nullopt};
  };
  if (coeffs.size() < 2) return err(unsupported(0));
  if (coeffs.size() > 3) return err(unsupported(coeffs.size() - 1));
  auto canon = [](BigRat q) {
    q.canonicalize();
    return q;
  };
  const ExprId neg = pool.integer(-1);
  if (coeffs.size() == 2) {
    if (initials.size() != 1) return err(count(1, initials.size()));
    // A zero leading coefficient would lower the order, and it is the divisor in the next line.
    if (coeffs[1] == 0) return err(unsupported(1));
    const BigRat r = canon(-coeffs[0] / coeffs[1]);
    return simplify_value(pool.mul({initials[0], pool.pow(rational_to_expr(pool, r), n)}), pool);
  }
  if (initials.size() != 2) return err(count(2, initials.size()));
  if (coeffs[2] == 0) return err(unsupported(2));
  const BigRat p = canon(coeffs[1] / coeffs[2]);
  const BigRat q = canon(coeffs[0] / coeffs[2]);
  const BigRat d = canon(p * p - 4 * q);
  const ExprId a0 = initials[0];
  const ExprId a1 = initials[1];
  if (d < 0) return err(unsupported(2));
  if (d > 0) {
    const ExprId s = rational_sqrt_expr(pool, d);
    const ExprId u = rational_to_expr(pool, canon(-p));
    const ExprId h = rational_to_expr(pool, BigRat(1, 2));
    const ExprId r1 = simplify_value(pool.mul({h, simplify_value(pool.add({u, s}), pool)}), pool);
    const ExprId r2 = simplify_value(pool.mul({h, simplify_value(pool.add({u, pool.mul({s, neg})}), pool)}), pool);
    // The difference of the roots equals √d, which is not 0 in this branch, so both divisions by
    // it are defined.
    const ExprId delta = simplify_value(pool.add({r1, pool.mul({r2, neg})}), pool);
    // Solves a + b = f(0) and a·r1 + b·r2 = f(1). For coefficients 6, -5, 1 with f(0) = 2 and f(1)
    // = 5 the roots are 3 and 2, so a = (5 - 4)/1 = 1 and b = (6 - 5)/1 = 1.
    const ExprId a = expr_div(
        pool, simplify_value(pool.add({a1, pool.mul({simplify_value(pool.mul({a0, r2}), pool), neg})}), pool), delta);
    const ExprId b = expr_div(
        pool, simplify_value(pool.add({simplify_value(pool.mul({a0, r1}), pool), pool.mul({a1, neg})}), pool), delta);
    return simplify_value(pool.add({simplify_value(pool.mul({a, pool.pow(r1, n)}), pool),
                                    simplify_value(pool.mul({b, pool.pow(r2, n)}), pool)}),
                          pool);
  }
  const BigRat r = canon(-p / 2);
  // The next step divides by r, and the form (a0 + b·n)·r^n needs a non-zero root.
  if (r == 0) return err(unsupported(2));
  const ExprId big_r = rational_to_expr(pool, r);
  // From f(1) = (a0 + b)·r follows b = (a1 - a0·r)/r. For coefficients 4, -4, 1 with f(0) = 1 and
  // f(1) = 4, r is 2 and b is 1, giving (1 + n)·2^n.
  const ExprId b = expr_div(
      pool, simplify_value(pool.add({a1, pool.mul({simplify_value(pool.mul({a0, big_r}), pool), neg})}), pool), big_r);
  return simplify_value(pool.mul({simplify_value(pool.add({a0, pool.mul({b, n})}), pool), pool.pow(big_r, n)}), pool);
}

}  // namespace veltrane
