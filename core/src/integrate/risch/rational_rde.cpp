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

QPoly rde_trimmed(std::span<const BigRat> s) {
  QPoly p(s.begin(), s.end());
  qpoly_trim(p);
  return p;
}

// The derivative through the index-times-coefficient map.
QPoly rde_derivative(const QPoly& p) {
  if (p.size() < 2) return {};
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
  for (std::int64_t k = times_k ? 1 : 0; k < n_cols; ++k) {
    for (std::size_t j = 0; j < p.size(); ++j) {
      if (p[j] == 0) continue;
      const std::int64_t r = static_cast<std::int64_t>(j) + k + offset;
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

BigRat qpoly_coeff(const QPoly& p, std::int64_t i) {
  if (i < 0 || static_cast<std::size_t>(i) >= p.size()) return BigRat(0);
  return p[static_cast<std::size_t>(i)];
}

bool qpoly_eq(const QPoly& p, const QPoly& q) {
  QPoly a = p, b = q;
  qpoly_trim(a);
  qpoly_trim(b);
  return a == b;
}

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
    if (i == m) continue;
    std::swap(rows[i], rows[r]);
    std::swap(rhs[i], rhs[r]);
    std::vector<BigRat>& pr = rows[r];
    const BigRat inv = 1 / pr[k];
    support.clear();
    for (std::size_t j = k; j < n; ++j) {
      if (pr[j] == 0) continue;
      pr[j] *= inv;
      support.push_back(j);
    }
    rhs[r] *= inv;
    for (std::size_t o = 0; o < m; ++o) {
      if (o == r || rows[o][k] == 0) continue;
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
  for (std::size_t i = r; i < m; ++i) {
    if (rhs[i] != 0) return std::optional<std::vector<BigRat>>{};  // 0 = nonzero
  }
  std::vector<BigRat> x(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (pivot_row[k] < m) x[k] = rhs[pivot_row[k]];
  }
  return std::optional<std::vector<BigRat>>{std::move(x)};
}

Result<QPoly, AlgRdeError> rde_denominator_bound(const QPoly& a, const QPoly& d) {
  const QPoly dd = rde_derivative(d);
  const QPoly g = qpoly_gcd(d, dd);
  const QPoly dbar = qpoly_quo(d, g);
  const QPoly d1 = qpoly_quo(dbar, qpoly_gcd(dbar, g));
  if (rde_deg(d1) < 1) return qpoly_one();
  const QPoly e1 = qpoly_quo(d, d1);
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
  mpz_fdiv_q(b.get_mpz_t(), bound.get_num_mpz_t(), bound.get_den_mpz_t());
  if (b > kRdeResidueSearchCap) return err(AlgRdeError::of(RK::ResidueSearchCap));
  const long nb = b.get_si();

  QPoly q = qpoly_one();
  for (long n = 1; n <= nb; ++n) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(AlgRdeError::stopped(*stop));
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
  if (d0.size() == 1) {
    const QPoly p = qpoly_scale(a0, 1 / d0[0]);
    return solve_rde_rational_poly(p, g_num, g_den);
  }
  const BigRat l = 1 / d0.back();
  const QPoly a = qpoly_scale(a0, l), d = qpoly_scale(d0, l);

  QPoly cg = rde_trimmed(g_num);
  if (cg.empty()) return RdeRational{std::pair<QPoly, QPoly>{QPoly{}, qpoly_one()}};
  Result<std::pair<QPoly, QPoly>, AlgRdeError> ce = rde_reduce_fraction(std::move(cg), rde_trimmed(g_den));
  if (!ce) return err(std::move(ce).error());
  const QPoly& c = ce->first;
  const QPoly& e = ce->second;

  const QPoly E = qpoly_gcd(e, rde_derivative(e));
  Result<QPoly, AlgRdeError> qb = rde_denominator_bound(a, d);
  if (!qb) return err(std::move(qb).error());
  const QPoly h = qpoly_monic(qpoly_mul(E, *qb));
  const QPoly dh = rde_derivative(h);

  // Degree bound of the numerator Q of y = Q/h.
  const std::int64_t delta = rde_deg(c) - rde_deg(e);
  const std::int64_t kappa = rde_deg(a) - rde_deg(d);
  std::int64_t n0 = 0;
  if (kappa >= 0) {
    n0 = delta - kappa;
  } else if (kappa < -1) {
    n0 = delta + 1;
  } else {
    const BigRat& lc = a.back();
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
  const std::int64_t extra = std::max<std::int64_t>(n0, 0);
  if (extra > kRdeMaxDegreeBound - dh_deg) return err(AlgRdeError::of(RK::AnsatzSizeCap));
  const std::int64_t N = dh_deg + extra;

  // A·Q′ + B·Q = C_h with A = d·e·h, B = a·e·h − d·e·h′, C_h = c·d·h².
  const QPoly de = qpoly_mul(d, e);
  const QPoly A = qpoly_mul(de, h);
  const QPoly B = qpoly_sub(qpoly_mul(qpoly_mul(a, e), h), qpoly_mul(de, dh));
  const QPoly Ch = qpoly_mul(qpoly_mul(c, d), qpoly_mul(h, h));
  const std::int64_t R = std::max({rde_deg(Ch), rde_deg(B) + N, rde_deg(A) + N - 1, std::int64_t{0}}) + 1;
  if (R > kRdeMaxCells / (N + 1)) return err(AlgRdeError::of(RK::AnsatzSizeCap));
  const auto cols = static_cast<std::size_t>(N + 1);
  std::vector<std::vector<BigRat>> rows(static_cast<std::size_t>(R), std::vector<BigRat>(cols));
  std::vector<BigRat> rhs(static_cast<std::size_t>(R));
  rde_add_columns(rows, B, 0, false, false);
  rde_add_columns(rows, A, -1, true, false);
  for (std::int64_t r = 0; r < R; ++r) rhs[static_cast<std::size_t>(r)] = qpoly_coeff(Ch, r);
  auto sol = solve_linear_system_q(std::move(rows), std::move(rhs), cols);
  if (!sol) return err(std::move(sol).error());
  if (!*sol) return RdeRational{};
  QPoly Q = std::move(**sol);
  qpoly_trim(Q);
  if (!qpoly_eq(qpoly_add(qpoly_mul(A, rde_derivative(Q)), qpoly_mul(B, Q)), Ch)) {
    return err(AlgRdeError::of(RK::SubstitutionCheckFailed));
  }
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

  const QPoly H = qpoly_gcd(e, rde_derivative(e));
  const QPoly es = qpoly_quo(e, H);
  const QPoly dH = rde_derivative(H);
  const std::int64_t dp = std::max<std::int64_t>(rde_deg(p), 0);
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
  if (!qpoly_eq(lhs, qpoly_mul(c, qpoly_mul(H, H)))) return err(AlgRdeError::of(RK::SubstitutionCheckFailed));
  return RdeRational{rde_lowest_terms(Q, H)};
}

}  // namespace veltrane
