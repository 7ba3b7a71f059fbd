// y′ + f·y = g over ℚ(x) by bounds and undetermined coefficients.
//
// With f = a/d and g = c/e reduced, the denominator of y divides
// h = E·q: E = gcd(e, e′) covers the poles that g forces (a pole of order
// k + 1 in g comes from one of order k in y), q the poles of order n that y
// may have at a simple pole of f with positive integer residue n (there y′
// and f·y cancel to leading order). The degree of the numerator is bounded
// from the behaviour at infinity: deg g − deg f when deg f ≥ 0, deg g + 1
// when f vanishes to second order, and at most max(−lc(a), deg g + 1) when
// f ≈ lc(a)/x. Writing y = Q/h and clearing denominators leaves a linear
// system in the coefficients of Q, solved exactly; an inconsistent system
// is a proof that no rational solution exists.
#include "integrate/risch/rational_rde.hpp"

#include <algorithm>
#include <limits>

#include "base/panic.hpp"
#include "budget/budget.hpp"
#include "integrate/risch/field_poly.hpp"
#include "integrate/risch/index_coeff.hpp"

namespace veltrane {
namespace {

using RK = AlgRdeError::Kind;

// Copies the span and drops trailing zeros, so that empty() means the zero polynomial and back()
// is the leading coefficient. The solvers below rely on both when they test for zero and divide by
// a leading coefficient.
QPoly rde_trimmed(std::span<const BigRat> s) {
  QPoly p(s.begin(), s.end());
  qpoly_trim(p);
  return p;
}

// The derivative through the index-times-coefficient map.
QPoly rde_derivative(const QPoly& p) {
  // A constant has derivative zero, held as the empty polynomial. The test also keeps subspan(1)
  // off an empty span, where it would be undefined.
  if (p.size() < 2) return {};
  // Dropping p₀ lines p_(i+1) up with slot i, where the derivative needs (i+1)·p_(i+1): 3 + 5x +
  // 2x² leaves the tail [5, 2] and gives [5, 4].
  QPoly d = collect_index_times_coeff(std::span<const BigRat>(p).subspan(1));
  qpoly_trim(d);
  return d;
}

// c/e: g reduced, e monic. MalformedInput for a zero denominator.
Result<std::pair<QPoly, QPoly>, AlgRdeError> rde_reduce_fraction(QPoly c, QPoly d) {
  if (d.empty()) return err(AlgRdeError::of(RK::MalformedInput));
  const QPoly h = qpoly_gcd(c, d);
  QPoly c1 = qpoly_quo(c, h), d1 = qpoly_quo(d, h);
  if (d1.empty()) return err(AlgRdeError::of(RK::MalformedInput));
  // Numerator and denominator take the same factor, so the quotient keeps its value while e
  // becomes monic: 2x/(4x²) ends as (1/2)/x.
  const BigRat m = 1 / d1.back();
  return std::pair<QPoly, QPoly>{qpoly_scale(c1, m), qpoly_scale(d1, m)};
}

// y = Q/h in lowest terms with a monic denominator; y = 0 as 0/1.
std::pair<QPoly, QPoly> rde_lowest_terms(const QPoly& q, const QPoly& h) {
  if (q.empty()) return {QPoly{}, qpoly_one()};
  const QPoly g = qpoly_gcd(q, h);
  return {qpoly_quo(q, g), qpoly_monic(qpoly_quo(h, g))};
}

std::int64_t rde_deg(const QPoly& p) { return qpoly_degree(p); }

// Adds the contribution of p·x^(k+offset) (times k when times_k, negated
// when negate) to column k of the coefficient matrix, for every unknown k:
// entry (j + k + offset, k) gains ±(k)·p_j. Only the nonzero coefficients of
// p are visited, so a banded system is filled in time proportional to its
// nonzero entries.
void rde_add_columns(std::vector<std::vector<BigRat>>& rows, const QPoly& p, std::int64_t offset, bool times_k,
                     bool negate) {
  if (rows.empty()) return;
  const auto n_rows = static_cast<std::int64_t>(rows.size());
  const auto n_cols = static_cast<std::int64_t>(rows.front().size());
  BigRat t;
  // Column 0 is skipped for a derivative term because the constant coefficient of Q drops out of
  // Q′. With offset −1, column 1 then lands in row j, since x differentiates to 1.
  for (std::int64_t k = times_k ? 1 : 0; k < n_cols; ++k) {
    for (std::size_t j = 0; j < p.size(); ++j) {
      if (p[j] == 0) continue;
      const std::int64_t r = static_cast<std::int64_t>(j) + k + offset;
      // Entries outside the matrix are dropped silently, so a caller must allocate rows up to the
      // highest degree its products can reach. Both solvers size R that way.
      if (r < 0 || r >= n_rows) continue;
      BigRat& cell = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)];
      if (times_k) {
        t = p[j] * BigRat(static_cast<long>(k));
      } else {
        t = p[j];
      }
      if (negate) {
        cell -= t;
      } else {
        cell += t;
      }
    }
  }
}

}  // namespace

// Reads as zero outside the stored coefficients, which lets the callers fill a right-hand side
// longer than the polynomial it comes from.
BigRat qpoly_coeff(const QPoly& p, std::int64_t i) {
  if (i < 0 || static_cast<std::size_t>(i) >= p.size()) return BigRat(0);
  return p[static_cast<std::size_t>(i)];
}

// Compares trimmed copies, because vectors that differ only in trailing zeros stand for the same
// polynomial: [1, 0] equals [1].
bool qpoly_eq(const QPoly& p, const QPoly& q) {
  QPoly a = p, b = q;
  qpoly_trim(a);
  qpoly_trim(b);
  return a == b;
}

// Clears each pivot column above and below the pivot, so no back substitution is needed and the
// solution is read straight from rhs. The matrix and rhs are taken by value and consumed. Only the
// first n columns count. For the single equation x₀ + x₁ = 3, column 0 gets the pivot, column 1
// stays free, and the result is (3, 0).
Result<std::optional<std::vector<BigRat>>, AlgRdeError> solve_linear_system_q(std::vector<std::vector<BigRat>> rows,
                                                                              std::vector<BigRat> rhs, std::size_t n) {
  const std::size_t m = rows.size();
  if (rhs.size() != m) panic("solve_linear_system_q: one right-hand side per row");
  for (const auto& row : rows) {
    if (row.size() < n) panic("solve_linear_system_q: a row shorter than the number of unknowns");
  }
  std::vector<std::size_t> pivot_row(n, m);  // m: free column
  std::vector<std::size_t> support;          // the nonzero columns of the pivot row
  BigRat t;
  std::size_t r = 0;
  for (std::size_t k = 0; k < n && r < m; ++k) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(AlgRdeError::stopped(*stop));
    std::size_t i = r;
    while (i < m && rows[i][k] == 0) ++i;
    // No row from r on has an entry here, so the unknown is free. r does not advance, and the next
    // column looks for its pivot in the same row.
    if (i == m) continue;
    std::swap(rows[i], rows[r]);
    std::swap(rhs[i], rhs[r]);
    std::vector<BigRat>& pr = rows[r];
    const BigRat inv = 1 / pr[k];
    // Columns left of k are already zero in this row: pivot columns were cleared, and free columns
    // had no entry from row r down. Collecting the nonzero columns once lets every row update
    // below skip the zeros.
    support.clear();
    for (std::size_t j = k; j < n; ++j) {
      if (pr[j] == 0) continue;
      pr[j] *= inv;
      support.push_back(j);
    }
    rhs[r] *= inv;
    for (std::size_t o = 0; o < m; ++o) {
      if (o == r || rows[o][k] == 0) continue;
      // This must be a copy. The first column in support is k itself, so the loop below sets
      // row[k] to zero while the factor is still needed for the other columns and for rhs.
      const BigRat factor = rows[o][k];
      std::vector<BigRat>& row = rows[o];
      for (std::size_t j : support) {
        mpq_mul(t.get_mpq_t(), factor.get_mpq_t(), pr[j].get_mpq_t());
        row[j] -= t;
      }
      mpq_mul(t.get_mpq_t(), factor.get_mpq_t(), rhs[r].get_mpq_t());
      rhs[o] -= t;
    }
    pivot_row[k] = r;
    ++r;
  }
  // Rows from r on have no coefficients left in the n columns, so each one reads 0 = rhs[i]. The
  // equations x₀ = 1 and x₀ = 2 leave 0 = 1 here, which gives the absent value and not an error.
  for (std::size_t i = r; i < m; ++i) {
    if (rhs[i] != 0) return std::optional<std::vector<BigRat>>{};  // 0 = nonzero
  }
  std::vector<BigRat> x(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (pivot_row[k] < m) x[k] = rhs[pivot_row[k]];
  }
  return std::optional<std::vector<BigRat>>{std::move(x)};
}

// Splits off the simple factor d₁ of d, represents all residues there by one polynomial ρ, bounds
// their size, and then tests each integer n up to the bound. For a = 3x − 1 and d = x² − 1 the
// residues are 1 at x = 1 and 2 at x = −1, so the result is (x − 1)(x + 1)².
Result<QPoly, AlgRdeError> rde_denominator_bound(const QPoly& a, const QPoly& d) {
  const QPoly dd = rde_derivative(d);
  const QPoly g = qpoly_gcd(d, dd);
  const QPoly dbar = qpoly_quo(d, g);
  // dbar is the squarefree part of d, and its gcd with g holds the factors that d repeats, so d₁
  // keeps those of multiplicity one. For d = x(x − 1)²: g = x − 1, dbar = x(x − 1), d₁ = x.
  const QPoly d1 = qpoly_quo(dbar, qpoly_gcd(dbar, g));
  if (rde_deg(d1) < 1) return qpoly_one();
  const QPoly e1 = qpoly_quo(d, d1);
  // At a root of d₁ the derivative of d = d₁·e₁ is d₁′·e₁, so w takes the value d′ there and the
  // residue of a/d is a/w. Multiplying a by the inverse of w modulo d₁ gives a ρ whose value at
  // each root is that residue.
  const QPoly w = qpoly_mul(rde_derivative(d1), e1);
  const std::optional<QPoly> s = poly_invmod<QField>(w, d1);
  if (!s) panic("rde_denominator_bound: d1 is squarefree and coprime to e1, so w is invertible modulo d1");
  const QPoly rho = qpoly_divrem(qpoly_mul(a, *s), d1).second;

  // The residues are the eigenvalues of multiplication by ρ modulo d₁; the
  // smaller of the largest absolute row and column sums bounds them.
  const auto md = static_cast<std::size_t>(rde_deg(d1));
  std::vector<BigRat> col_sum(md), row_sum(md);
  QPoly cur = rho;
  for (std::size_t j = 0; j < md; ++j) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(AlgRdeError::stopped(*stop));
    // Row j holds the coefficients of xʲ·ρ modulo d₁, each obtained from the row before by one
    // multiplication by x. In the example above ρ = 3/2 − x/2, the rows are (3/2, −1/2) and (−1/2,
    // 3/2), and both sums give the bound 2.
    if (j > 0) cur = qpoly_divrem(qpoly_mul(cur, QPoly{BigRat(0), BigRat(1)}), d1).second;
    for (std::size_t i = 0; i < md && i < cur.size(); ++i) {
      const BigRat v = abs(cur[i]);
      row_sum[j] += v;
      col_sum[i] += v;
    }
  }
  BigRat rmax = 0, cmax = 0;
  for (std::size_t i = 0; i < md; ++i) {
    rmax = std::max(rmax, row_sum[i]);
    cmax = std::max(cmax, col_sum[i]);
  }
  const BigRat bound = std::min(rmax, cmax);
  BigInt b;
  // Only integer residues matter, so the bound is rounded down: 7/2 leaves n = 1, 2, 3 to test. A
  // bound below 1 gives no candidates and q stays 1. The cap is compared while b is still a
  // BigInt, so the conversion to long below cannot overflow.
  mpz_fdiv_q(b.get_mpz_t(), bound.get_num_mpz_t(), bound.get_den_mpz_t());
  if (b > kRdeResidueSearchCap) return err(AlgRdeError::of(RK::ResidueSearchCap));
  const long nb = b.get_si();

  QPoly q = qpoly_one();
  for (long n = 1; n <= nb; ++n) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(AlgRdeError::stopped(*stop));
    // A root of d₁ is a root of a − n·w exactly when its residue equals n. Each root has one
    // residue, so the factors found for different n are coprime.
    const QPoly gn = qpoly_gcd(d1, qpoly_sub(a, qpoly_scale(w, BigRat(n))));
    if (rde_deg(gn) >= 1) q = qpoly_mul(q, qpoly_pow(gn, static_cast<std::uint32_t>(n)));
  }
  return qpoly_monic(q);
}

RdeRationalResult solve_rde_rational(std::span<const BigRat> f_num, std::span<const BigRat> f_den,
                                     std::span<const BigRat> g_num, std::span<const BigRat> g_den) {
  const QPoly fn = rde_trimmed(f_num), fd = rde_trimmed(f_den);
  if (fd.empty()) return err(AlgRdeError::of(RK::MalformedInput));
  if (fn.empty()) return solve_rde_rational_poly({}, g_num, g_den);
  if (fd.size() == 1) {
    const QPoly p = qpoly_scale(fn, 1 / fd[0]);
    return solve_rde_rational_poly(p, g_num, g_den);
  }
  const QPoly gf = qpoly_gcd(fn, fd);
  const QPoly a0 = qpoly_quo(fn, gf), d0 = qpoly_quo(fd, gf);
  if (d0.empty()) return err(AlgRdeError::of(RK::MalformedInput));
  // Cancelling can turn f into a polynomial: (x² − 1)/(x − 1) becomes x + 1. Such an f has no
  // poles, so the polynomial solver takes over.
  if (d0.size() == 1) {
    const QPoly p = qpoly_scale(a0, 1 / d0[0]);
    return solve_rde_rational_poly(p, g_num, g_den);
  }
  // Scaling a and d alike leaves f unchanged and makes d monic, as rde_denominator_bound requires.
  // It also makes a.back() the coefficient lc(a) of 1/x at infinity in the degree bound below.
  const BigRat l = 1 / d0.back();
  const QPoly a = qpoly_scale(a0, l), d = qpoly_scale(d0, l);

  QPoly cg = rde_trimmed(g_num);
  if (cg.empty()) return RdeRational{std::pair<QPoly, QPoly>{QPoly{}, qpoly_one()}};
  Result<std::pair<QPoly, QPoly>, AlgRdeError> ce = rde_reduce_fraction(std::move(cg), rde_trimmed(g_den));
  if (!ce) return err(std::move(ce).error());
  const QPoly& c = ce->first;
  const QPoly& e = ce->second;

  // For e = x³ this gives E = x²: a pole of order 2 in y turns into one of order 3 in y′, so y
  // needs no more than x² for the poles it shares with g.
  const QPoly E = qpoly_gcd(e, rde_derivative(e));
  Result<QPoly, AlgRdeError> qb = rde_denominator_bound(a, d);
  if (!qb) return err(std::move(qb).error());
  const QPoly h = qpoly_monic(qpoly_mul(E, *qb));
  const QPoly dh = rde_derivative(h);

  // Degree bound of the numerator Q of y = Q/h.
  const std::int64_t delta = rde_deg(c) - rde_deg(e);
  // n0 bounds the degree of y itself, numerator minus denominator, and the degree of h is added
  // afterwards. The three cases depend on whether f·y outgrows y′, is outgrown by it, or has the
  // same order, where the leading terms may cancel.
  const std::int64_t kappa = rde_deg(a) - rde_deg(d);
  std::int64_t n0 = 0;
  if (kappa >= 0) {
    n0 = delta - kappa;
  } else if (kappa < -1) {
    n0 = delta + 1;
  } else {
    const BigRat& lc = a.back();
    // With y ≈ xᵐ the leading term of y′ + f·y is (m + lc)·x^(m−1), which vanishes at m = −lc.
    // That takes an integer lc. For f = −3/x and g = 1, delta is 0 and n0 = max(3, 1) = 3, which
    // leaves room for the homogeneous solution x³.
    if (lc.get_den() == 1) {
      const BigInt neg = -lc.get_num();
      if (!neg.fits_slong_p()) return err(AlgRdeError::of(RK::AnsatzSizeCap));
      n0 = std::max<std::int64_t>(neg.get_si(), delta + 1);
    } else {
      n0 = delta + 1;
    }
  }
  // deg h is small and n0 may be close to 2⁶³: compare before adding.
  const std::int64_t dh_deg = rde_deg(h);
  // The floor at 0 is needed when y tends to a nonzero constant. For f = g = 1/x² the formula
  // gives n0 = −1, yet y = 1 solves the equation. With the floor, h = x and N = 1, so Q = x can be
  // found.
  const std::int64_t extra = std::max<std::int64_t>(n0, 0);
  if (extra > kRdeMaxDegreeBound - dh_deg) return err(AlgRdeError::of(RK::AnsatzSizeCap));
  const std::int64_t N = dh_deg + extra;

  // A·Q′ + B·Q = C_h with A = d·e·h, B = a·e·h − d·e·h′, C_h = c·d·h².
  const QPoly de = qpoly_mul(d, e);
  // Putting y = Q/h into the equation and multiplying by d·e·h² gives d·e·(Q′·h − Q·h′) + a·e·h·Q
  // = c·d·h². A collects the factor of Q′ and B that of Q.
  const QPoly A = qpoly_mul(de, h);
  const QPoly B = qpoly_sub(qpoly_mul(qpoly_mul(a, e), h), qpoly_mul(de, dh));
  const QPoly Ch = qpoly_mul(qpoly_mul(c, d), qpoly_mul(h, h));
  // One row for each power of x that either side can reach, plus one for x⁰. The A term counts N −
  // 1 because Q′ has lost a degree.
  const std::int64_t R = std::max({rde_deg(Ch), rde_deg(B) + N, rde_deg(A) + N - 1, std::int64_t{0}}) + 1;
  // Dividing the cap by the column count avoids the product R·(N + 1), which might overflow. The
  // test must come before the matrix is allocated.
  if (R > kRdeMaxCells / (N + 1)) return err(AlgRdeError::of(RK::AnsatzSizeCap));
  const auto cols = static_cast<std::size_t>(N + 1);
  std::vector<std::vector<BigRat>> rows(static_cast<std::size_t>(R), std::vector<BigRat>(cols));
  std::vector<BigRat> rhs(static_cast<std::size_t>(R));
  rde_add_columns(rows, B, 0, false, false);
  rde_add_columns(rows, A, -1, true, false);
  for (std::int64_t r = 0; r < R; ++r) rhs[static_cast<std::size_t>(r)] = qpoly_coeff(Ch, r);
  auto sol = solve_linear_system_q(std::move(rows), std::move(rhs), cols);
  if (!sol) return err(std::move(sol).error());
  // An inconsistent system is an answer, so it returns an empty optional inside a successful
  // result. Failures of the solver travel as errors.
  if (!*sol) return RdeRational{};
  QPoly Q = std::move(**sol);
  qpoly_trim(Q);
  if (!qpoly_eq(qpoly_add(qpoly_mul(A, rde_derivative(Q)), qpoly_mul(B, Q)), Ch)) {
    return err(AlgRdeError::of(RK::SubstitutionCheckFailed));
  }
  // h only bounds the denominator, so Q and h may share factors that have to be cancelled.
  return RdeRational{rde_lowest_terms(Q, h)};
}

RdeRationalResult solve_rde_rational_poly(std::span<const BigRat> p_in, std::span<const BigRat> g_num,
                                          std::span<const BigRat> g_den) {
  const QPoly p = rde_trimmed(p_in);
  QPoly cg = rde_trimmed(g_num);
  if (cg.empty()) return RdeRational{std::pair<QPoly, QPoly>{QPoly{}, qpoly_one()}};
  Result<std::pair<QPoly, QPoly>, AlgRdeError> ce = rde_reduce_fraction(std::move(cg), rde_trimmed(g_den));
  if (!ce) return err(std::move(ce).error());
  const QPoly& c = ce->first;
  const QPoly& e = ce->second;

  // A polynomial f has no poles, so none can cancel against y′: each pole of y appears in g with
  // its order raised by one. H therefore needs no factor from rde_denominator_bound.
  const QPoly H = qpoly_gcd(e, rde_derivative(e));
  const QPoly es = qpoly_quo(e, H);
  const QPoly dH = rde_derivative(H);
  const std::int64_t dp = std::max<std::int64_t>(rde_deg(p), 0);
  // The degree of y is at most deg c − deg e + 1 when p = 0 and lower otherwise, or 0 for a
  // constant, so this bound has slack. For p = 0 and g = 3x² it gives N = 4, while Q = x³ needs 3.
  // The cost is a few extra columns.
  const std::int64_t N =
      std::max<std::int64_t>(rde_deg(H), 0) + 2 + std::max({dp, rde_deg(c) - rde_deg(e), std::int64_t{0}});
  if (N > kRdeMaxDegreeBound) return err(AlgRdeError::of(RK::AnsatzSizeCap));

  // A·Q′ + B·Q = C_H with A = e*·H, B = e*·H·p − e*·H′, C_H = c·H.
  const QPoly A = qpoly_mul(es, H);
  const QPoly Ap = qpoly_mul(A, p);
  const QPoly EdH = qpoly_mul(es, dH);
  const QPoly CH = qpoly_mul(c, H);
  const std::int64_t R = std::max<std::int64_t>(rde_deg(CH), N + std::max({rde_deg(A), rde_deg(Ap), rde_deg(EdH)})) + 1;
  const std::int64_t rows_n = std::max<std::int64_t>(R, 1);
  if (rows_n > kRdeMaxCells / (N + 1)) return err(AlgRdeError::of(RK::AnsatzSizeCap));
  const auto cols = static_cast<std::size_t>(N + 1);
  std::vector<std::vector<BigRat>> rows(static_cast<std::size_t>(rows_n), std::vector<BigRat>(cols));
  std::vector<BigRat> rhs(static_cast<std::size_t>(rows_n));
  rde_add_columns(rows, Ap, 0, false, false);
  // B is entered as two separate contributions, +A·p and −e*·H′, which add up in the same cells.
  rde_add_columns(rows, EdH, 0, false, true);
  rde_add_columns(rows, A, -1, true, false);
  for (std::int64_t r = 0; r < rows_n; ++r) rhs[static_cast<std::size_t>(r)] = qpoly_coeff(CH, r);
  auto sol = solve_linear_system_q(std::move(rows), std::move(rhs), cols);
  if (!sol) return err(std::move(sol).error());
  if (!*sol) return RdeRational{};
  QPoly Q = std::move(**sol);
  qpoly_trim(Q);
  // The equation itself: e·(Q′·H − Q·H′ + p·Q·H) = c·H².
  const QPoly lhs = qpoly_mul(
      e, qpoly_add(qpoly_sub(qpoly_mul(rde_derivative(Q), H), qpoly_mul(Q, dH)), qpoly_mul(p, qpoly_mul(Q, H))));
  // The check goes back to the full denominator e instead of its part e*, so it also covers the
  // split made above. A mismatch is an error and not a proof that no solution exists.
  if (!qpoly_eq(lhs, qpoly_mul(c, qpoly_mul(H, H)))) return err(AlgRdeError::of(RK::SubstitutionCheckFailed));
  return RdeRational{rde_lowest_terms(Q, H)};
}

namespace {

// The coefficient of xⁱ, zero outside the polynomial.
const QPoly& krde_at(const KPoly& p, std::int64_t i) {
  // The zero is static because the function returns a reference. Otherwise the reference points
  // into p and lasts only as long as p does.
  static const QPoly zero;
  if (i < 0 || static_cast<std::size_t>(i) >= p.size()) return zero;
  return p[static_cast<std::size_t>(i)];
}

// Trims a copy first, so trailing zero elements do not count, and the zero polynomial has degree
// −1.
std::int64_t krde_deg(const KPoly& p) { return static_cast<std::int64_t>(kpoly_trim(p).size()) - 1; }

KPoly krde_one(const NumberField& k) { return KPoly{k.from_i64(1)}; }

// rows × cols cells of zero elements.
std::vector<std::vector<QPoly>> krde_matrix(std::int64_t rows, std::int64_t cols) {
  return std::vector<std::vector<QPoly>>(static_cast<std::size_t>(rows),
                                         std::vector<QPoly>(static_cast<std::size_t>(cols)));
}

}  // namespace

// Same elimination as solve_linear_system_q, but dividing by a pivot means inverting a field
// element, which can fail and then ends the solve with that error. Free unknowns stay empty, which
// is the zero element.
KResult<std::optional<std::vector<QPoly>>> kpoly_linear_solve(const NumberField& field,
                                                              std::vector<std::vector<QPoly>> rows,
                                                              std::vector<QPoly> rhs, std::size_t ncols) {
  using Out = std::optional<std::vector<QPoly>>;
  const std::size_t m = rows.size();
  if (rhs.size() != m) panic("kpoly_linear_solve: one right-hand side per row");
  for (const auto& row : rows) {
    if (row.size() < ncols) panic("kpoly_linear_solve: a row shorter than the number of columns");
  }
  std::vector<std::optional<std::size_t>> pivot(ncols);
  std::size_t rho = 0;
  for (std::size_t j = 0; j < ncols && rho < m; ++j) {
    if (is_cancelled()) return err(KAbsent::of(KAbsent::Kind::Cancelled));
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(KAbsent{KAbsent::Kind::Budget, *stop});
    std::size_t i = rho;
    while (i < m && qpoly_is_zero(rows[i][j])) ++i;
    if (i == m) continue;
    std::swap(rows[i], rows[rho]);
    std::swap(rhs[i], rhs[rho]);
    KResult<QPoly> q = field.inv(rows[rho][j]);
    if (!q) return err(std::move(q).error());
    for (std::size_t k = j; k < ncols; ++k) rows[rho][k] = field.mul(rows[rho][k], *q);
    rhs[rho] = field.mul(rhs[rho], *q);
    for (std::size_t o = 0; o < m; ++o) {
      if (o == rho || qpoly_is_zero(rows[o][j])) continue;
      // Copied because the loop below clears rows[o][j] at its first step, while phi is still
      // needed for the later columns and for rhs.
      const QPoly phi = rows[o][j];
      for (std::size_t k = j; k < ncols; ++k) {
        if (!qpoly_is_zero(rows[rho][k])) rows[o][k] = field.sub(rows[o][k], field.mul(phi, rows[rho][k]));
      }
      rhs[o] = field.sub(rhs[o], field.mul(phi, rhs[rho]));
    }
    pivot[j] = rho;
    ++rho;
  }
  // Pivot rows can be scanned along with the rest: each holds a one in its pivot column and so
  // cannot count as a zero row.
  for (std::size_t i = 0; i < m; ++i) {
    bool zero_row = true;
    for (std::size_t k = 0; k < ncols && zero_row; ++k) zero_row = qpoly_is_zero(rows[i][k]);
    if (zero_row && !qpoly_is_zero(rhs[i])) return Out{};
  }
  std::vector<QPoly> x(ncols);
  for (std::size_t j = 0; j < ncols; ++j) {
    if (pivot[j]) x[j] = field.reduce(rhs[*pivot[j]]);
  }
  return Out{std::move(x)};
}

// Makes the reduced denominator B monic, writes y = z/h with h = gcd(B, B′), and solves H·h·z′ −
// H·h′·z + H·h·f·z = A·h for the coefficients of z. P1, P2, P3 and R are the four products in that
// equation.
KResult<std::optional<KRational>> solve_rde_over_k(const NumberField& field, const KPoly& f_in, const KPoly& a_in,
                                                   const KPoly& b_in) {
  using Out = std::optional<KRational>;
  const KPoly f = kpoly_trim(f_in), a = kpoly_trim(a_in), b = kpoly_trim(b_in);
  if (a.empty()) return Out{KRational{KPoly{}, krde_one(field)}};
  if (b.empty()) return Out{};
  KResult<KPoly> g = kpoly_gcd(field, a, b);
  if (!g) return err(std::move(g).error());
  KResult<KPoly> a1 = kpoly_exquo(field, a, *g);
  if (!a1) return err(std::move(a1).error());
  KResult<KPoly> b1 = kpoly_exquo(field, b, *g);
  if (!b1) return err(std::move(b1).error());
  KResult<QPoly> l = field.inv(b1->back());
  if (!l) return err(std::move(l).error());
  const KPoly A = kpoly_scale(field, *a1, *l), B = kpoly_scale(field, *b1, *l);
  KResult<KPoly> h = kpoly_gcd(field, B, kpoly_derivative(field, B));
  if (!h) return err(std::move(h).error());
  KResult<KPoly> H = kpoly_exquo(field, B, *h);
  if (!H) return err(std::move(H).error());
  const KPoly dh = kpoly_derivative(field, *h);
  const KPoly P1 = kpoly_mul(field, *H, *h), P2 = kpoly_mul(field, *H, dh), P3 = kpoly_mul(field, P1, f);
  const KPoly R = kpoly_mul(field, A, *h);
  const std::int64_t N = std::max<std::int64_t>(krde_deg(*h), 0) + 2 +
                         std::max({std::int64_t{0}, krde_deg(A) - krde_deg(B), std::max<std::int64_t>(krde_deg(f), 0)});
  const std::int64_t U = std::max({N + krde_deg(P3), N + krde_deg(P1), N + krde_deg(P2), krde_deg(R)});
  const std::int64_t n_rows = std::max<std::int64_t>(U, 0) + 1;
  std::vector<std::vector<QPoly>> rows = krde_matrix(n_rows, N + 1);
  std::vector<QPoly> rhs(static_cast<std::size_t>(n_rows));
  for (std::int64_t d = 0; d < n_rows; ++d) {
    auto& row = rows[static_cast<std::size_t>(d)];
    for (std::int64_t c = 0; c <= N; ++c) {
      // Row d, column c is the coefficient of x^d that z_c·x^c contributes: c·P1 shifted by one
      // for the derivative, minus P2, plus P3. Indices outside a product read as zero through
      // krde_at.
      QPoly e = field.mul(field.from_i64(c), krde_at(P1, d - c + 1));
      e = field.add(field.sub(e, krde_at(P2, d - c)), krde_at(P3, d - c));
      row[static_cast<std::size_t>(c)] = std::move(e);
    }
    rhs[static_cast<std::size_t>(d)] = krde_at(R, d);
  }
  KResult<std::optional<std::vector<QPoly>>> x =
      kpoly_linear_solve(field, std::move(rows), std::move(rhs), static_cast<std::size_t>(N + 1));
  if (!x) return err(std::move(x).error());
  if (!*x) return Out{};
  const KPoly z = kpoly_trim(std::move(**x));
  const KPoly lhs = kpoly_mul(
      field,
      kpoly_add(field, kpoly_sub(field, kpoly_mul(field, kpoly_derivative(field, z), *h), kpoly_mul(field, z, dh)),
                kpoly_mul(field, kpoly_mul(field, f, z), *h)),
      B);
  // Checks the equation with the denominators cleared by B·h². A mismatch gives the absent value
  // here, unlike the solver over ℚ, which reports SubstitutionCheckFailed.
  if (!kpoly_eq(lhs, kpoly_mul(field, A, kpoly_mul(field, *h, *h)))) return Out{};
  if (z.empty()) return Out{KRational{KPoly{}, krde_one(field)}};
  KResult<KPoly> g2 = kpoly_gcd(field, z, *h);
  if (!g2) return err(std::move(g2).error());
  KResult<KPoly> num = kpoly_exquo(field, z, *g2);
  if (!num) return err(std::move(num).error());
  KResult<KPoly> den = kpoly_exquo(field, *h, *g2);
  if (!den) return err(std::move(den).error());
  KResult<KPoly> mden = kpoly_monic(field, *den);
  if (!mden) return err(std::move(mden).error());
  return Out{KRational{std::move(*num), std::move(*mden)}};
}

// Treats c as one more unknown beside the coefficients of z in y = z/h, so a single linear system
// decides both. Only c is handed back; z serves the final check. A zero a is answered at once by y
// = 0 and c = 0.
KResult<LogRdeOutcome> solve_log_rde_over_k(const NumberField& field, const KPoly& a_in, const KPoly& b_in,
                                            const KPoly& e_in, const KPoly& p_in, std::int64_t n) {
  using LK = LogRdeOutcome::Kind;
  const KPoly a = kpoly_trim(a_in), b = kpoly_trim(b_in);
  if (b.empty()) return LogRdeOutcome{LK::NoSolution, {}};
  if (a.empty()) return LogRdeOutcome{LK::Constant, {}};
  const KPoly e = kpoly_trim(e_in), p = kpoly_trim(p_in);
  // The sum n + 1 is formed as a rational, so it cannot overflow. For n = −1 it is zero, c would
  // vanish from the equation, and the outcome is NotApplicable.
  const QPoly m = field.reduce(QPoly{BigRat(static_cast<long>(n)) + 1});
  if (qpoly_is_zero(m)) return LogRdeOutcome{LK::NotApplicable, {}};
  const KPoly E = kpoly_scale(field, e, m);
  if (E.empty() || p.empty()) return LogRdeOutcome{LK::NotApplicable, {}};
  KResult<KPoly> g = kpoly_gcd(field, b, p);
  if (!g) return err(std::move(g).error());
  KResult<KPoly> b1 = kpoly_exquo(field, b, *g);
  if (!b1) return err(std::move(b1).error());
  KResult<KPoly> p1 = kpoly_exquo(field, p, *g);
  if (!p1) return err(std::move(p1).error());
  // W is b·p divided by their gcd, a common denominator of both fractions. For b = x² and p = x(x
  // + 1): b1 = x, p1 = x + 1, W = x²(x + 1). The numerators are then a·p1 and E·b1, and one
  // scaling by the inverse leading coefficient keeps both fractions unchanged.
  const KPoly W = kpoly_mul(field, b, *p1);
  if (W.empty()) panic("solve_log_rde_over_k: the product of nonzero polynomials is nonzero");
  KResult<QPoly> l = field.inv(W.back());
  if (!l) return err(std::move(l).error());
  const KPoly L = kpoly_scale(field, W, *l);
  const KPoly A = kpoly_scale(field, kpoly_mul(field, a, *p1), *l);
  const KPoly B = kpoly_scale(field, kpoly_mul(field, E, *b1), *l);
  KResult<KPoly> h = kpoly_gcd(field, L, kpoly_derivative(field, L));
  if (!h) return err(std::move(h).error());
  KResult<KPoly> H = kpoly_exquo(field, L, *h);
  if (!H) return err(std::move(H).error());
  const KPoly dh = kpoly_derivative(field, *h);
  // Multiplying by H·h² turns the equation into u·z′ − t·z + c·w = o, which is linear in z and c
  // together.
  const KPoly u = kpoly_mul(field, *H, *h), t = kpoly_mul(field, *H, dh);
  const KPoly o = kpoly_mul(field, A, *h), w = kpoly_mul(field, B, *h);
  const std::int64_t N = std::max<std::int64_t>(krde_deg(*h), 0) + std::max<std::int64_t>(0, krde_deg(A) - krde_deg(L));
  const std::int64_t n_rows = std::max({N + 2 + krde_deg(u), N + 2 + krde_deg(t), krde_deg(o), krde_deg(w)}) + 1;
  // Columns 0 to N + 2 hold the coefficients of z and column N + 3 holds c, which makes N + 4
  // unknowns. The indices used to read the solution below must match this layout.
  std::vector<std::vector<QPoly>> rows = krde_matrix(n_rows, N + 4);
  std::vector<QPoly> rhs(static_cast<std::size_t>(n_rows));
  for (std::int64_t d = 0; d < n_rows; ++d) {
    auto& row = rows[static_cast<std::size_t>(d)];
    for (std::int64_t i = 0; i <= N + 2; ++i) {
      row[static_cast<std::size_t>(i)] =
          field.sub(field.mul(field.from_i64(i), krde_at(u, d - i + 1)), krde_at(t, d - i));
    }
    // The column of c comes last, so pivots go to the coefficients of z first. If those columns
    // already span this one, c is free and comes out as zero.
    row[static_cast<std::size_t>(N + 3)] = krde_at(w, d);
    rhs[static_cast<std::size_t>(d)] = krde_at(o, d);
  }
  KResult<std::optional<std::vector<QPoly>>> x =
      kpoly_linear_solve(field, std::move(rows), std::move(rhs), static_cast<std::size_t>(N + 4));
  if (!x) return err(std::move(x).error());
  if (!*x) return LogRdeOutcome{LK::NoSolution, {}};
  std::vector<QPoly>& sol = **x;
  const QPoly c = sol.at(static_cast<std::size_t>(N + 3));
  const KPoly z = kpoly_trim(KPoly(sol.begin(), sol.begin() + N + 3));
  const KPoly lhs =
      kpoly_mul(field, kpoly_sub(field, kpoly_mul(field, kpoly_derivative(field, z), *h), kpoly_mul(field, z, dh)), L);
  // Puts the found c and z back into the equation cleared of denominators, L·(z′·h − z·h′) = (A −
  // c·B)·h². A candidate that fails is reported as NoSolution.
  const KPoly rhs_check = kpoly_mul(field, kpoly_sub(field, A, kpoly_scale(field, B, c)), kpoly_mul(field, *h, *h));
  if (!kpoly_eq(lhs, rhs_check)) return LogRdeOutcome{LK::NoSolution, {}};
  return LogRdeOutcome{LK::Constant, c};
}

}  // namespace veltrane
