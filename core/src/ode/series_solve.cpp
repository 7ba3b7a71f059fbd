// Power-series and Frobenius solutions of p·y'' + q·y' + r·y = 0 about x0.
//
// The Taylor coefficients of p, q and r about x0 are read, J + 8 of each
// (J = max(order, 2) is the length of every solution's coefficient list),
// or J + 8 + v of each when p vanishes to order v at x0; from then on
// everything is exact rational arithmetic on truncated coefficient lists, a
// list being read as a polynomial (entries past its end are 0). At an
// ordinary point the equation is normalised to y'' + a·y' + b·y = 0 and the
// recurrence gives the two solutions with (c0, c1) = (1, 0) and (0, 1). At a
// regular singular point the equation is t²·y'' + t·a·y' + b·y = 0
// (t = x − x0), the indicial roots must be rational, and the second solution
// depends on their gap. Integer gaps solve each coefficient on the residual:
// the residual coefficient at index v + k is affine in h_k and in the log
// coefficient C, so two probes of that one coefficient give h_k, or C at the
// bracket index where the indicial polynomial vanishes. Every candidate
// passes the exact residual check before it is returned: the coefficients
// 0 … v + J − 1 of t²·(p·y'' + q·y' + r·y)/t^r vanish.

#include "ode/series_solve.hpp"

#include <gmpxx.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "calculus/fps.hpp"
#include "kernel/subs.hpp"

namespace veltrane {

namespace {

using SK = SeriesSolveError::Kind;
using Coeffs = std::vector<BigRat>;
using SeriesResult = Result<SeriesSolveResult, SeriesSolveFailure>;

SeriesSolveFailure series_error(SK kind, std::string text = {}) { return SeriesSolveError{kind, std::move(text)}; }

SeriesSolveFailure series_fps_failure(const FpsError& e) {
  if (e.kind == FpsError::Kind::Budget) return e.budget;
  return series_error(SK::NotAnalytic, e.display());
}

const BigRat& series_at(const Coeffs& c, std::size_t i) {
  static const BigRat kZero(0);
  return i < c.size() ? c[i] : kZero;
}

// count coefficients of num/den; den[0] must be non-zero.
Coeffs series_divide(const Coeffs& num, const Coeffs& den, std::size_t count) {
  Coeffs out(count);
  for (std::size_t n = 0; n < count; ++n) {
    BigRat s = series_at(num, n);
    for (std::size_t i = 1; i <= n && i < den.size(); ++i) {
      if (den[i] != 0) s -= den[i] * out[n - i];
    }
    out[n] = s / den[0];
  }
  return out;
}

std::optional<std::size_t> series_first_nonzero(const Coeffs& c) {
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i] != 0) return i;
  }
  return std::nullopt;
}

// The Taylor lists and J of one call.
struct SeriesProblem {
  Coeffs P, Q, R;
  std::size_t J = 2;
};

// Coefficient m of S = P·D2 + (t·Q)·D1 + (t²·R)·Y for y = t^r·Σ c_n·t^n, plus
// the log contribution t^k·C·(P·L + (t·Q)·A′) when C is given (k = r′ − r).
BigRat series_residual_coeff(const SeriesProblem& sp, const BigRat& r, const Coeffs& c, const SeriesSolution* log_part,
                             std::size_t m) {
  BigRat s(0);
  for (std::size_t n = 0; n <= m && n < c.size(); ++n) {
    if (c[n] == 0) continue;
    const BigRat rn = r + static_cast<long>(n);
    const std::size_t i = m - n;
    if (const BigRat& p = series_at(sp.P, i); p != 0) s += p * rn * (rn - 1) * c[n];
    if (i >= 1) {
      if (const BigRat& q = series_at(sp.Q, i - 1); q != 0) s += q * rn * c[n];
    }
    if (i >= 2) {
      if (const BigRat& rr = series_at(sp.R, i - 2); rr != 0) s += rr * c[n];
    }
  }
  if (log_part != nullptr) {
    const BigRat shift_q = log_part->log_exponent - r;
    const auto shift = static_cast<std::size_t>(shift_q.get_num().get_ui());
    if (m >= shift) {
      const std::size_t mm = m - shift;
      const Coeffs& a = *log_part->log_coeffs;
      BigRat t(0);
      for (std::size_t n = 0; n <= mm && n < a.size(); ++n) {
        if (a[n] == 0) continue;
        const BigRat rn = log_part->log_exponent + static_cast<long>(n);
        const std::size_t i = mm - n;
        if (const BigRat& p = series_at(sp.P, i); p != 0) t += p * (2 * rn - 1) * a[n];
        if (i >= 1) {
          if (const BigRat& q = series_at(sp.Q, i - 1); q != 0) t += q * a[n];
        }
      }
      s += *log_part->log_coeff * t;
    }
  }
  return s;
}

// Coefficient v + n of S (v the order of p at x0) is the first to hold c_n,
// so all J coefficients are confirmed only by reading S up to v + J − 1: the
// first J alone say nothing about the top v of them.
Status<SeriesSolveFailure> check_exact_residual(const SeriesProblem& sp, const SeriesSolution& cand) {
  const SeriesSolution* log_part = cand.has_log() ? &cand : nullptr;
  std::size_t end = series_first_nonzero(sp.P).value_or(0) + sp.J;
  // A log part that starts at t^(r + J) is fixed by coefficient v + J, which
  // holds no c_J (the indicial polynomial vanishes at r + J): read it too.
  if (log_part != nullptr && log_part->log_exponent - cand.exponent == BigRat(static_cast<long>(sp.J))) ++end;
  for (std::size_t m = 0; m < end; ++m) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(SeriesSolveFailure{*stop});
    const BigRat v = series_residual_coeff(sp, cand.exponent, cand.coeffs, log_part, m);
    if (v != 0) {
      return err(series_error(SK::ResidualCheckFailed, "residual coefficient at order " + std::to_string(m) + " is " +
                                                           fmt_rational(v) + " (exponent " +
                                                           fmt_rational(cand.exponent) + ")"));
    }
  }
  return Unit{};
}

// --- ordinary point -----------------------------------------------------------------

SeriesResult series_ordinary(const SeriesProblem& sp, ExprId x0) {
  const std::size_t J = sp.J;
  const Coeffs a = series_divide(sp.Q, sp.P, J + 2);
  const Coeffs b = series_divide(sp.R, sp.P, J + 2);
  SeriesSolveResult out;
  out.order = J;
  out.x0 = x0;
  for (int which = 0; which < 2; ++which) {
    Coeffs c(J);
    c[0] = which == 0 ? 1 : 0;
    c[1] = which == 0 ? 0 : 1;
    for (std::size_t n = 0; n + 3 <= J; ++n) {
      if (std::optional<BudgetExceeded> stop = poll_budget()) return err(SeriesSolveFailure{*stop});
      BigRat s(0);
      for (std::size_t i = 0; i <= n; ++i) {
        if (a[i] != 0) s += a[i] * static_cast<long>(n - i + 1) * c[n - i + 1];
        if (b[i] != 0) s += b[i] * c[n - i];
      }
      c[n + 2] = -s / (BigRat(static_cast<long>(n + 1)) * static_cast<long>(n + 2));
    }
    SeriesSolution sol;
    sol.exponent = 0;
    sol.coeffs = std::move(c);
    if (auto st = check_exact_residual(sp, sol); !st.ok()) return err(st.error());
    out.solutions.push_back(std::move(sol));
  }
  return out;
}

// --- regular singular point -------------------------------------------------------------

Result<Coeffs, SeriesSolveFailure> frobenius_quotient(const Coeffs& num, const Coeffs& den, std::size_t count) {
  const std::optional<std::size_t> v = series_first_nonzero(den);
  if (!v) return err(series_error(SK::LeadingCoefficientZero));
  const std::optional<std::size_t> w = series_first_nonzero(num);
  if (!w) return Coeffs(count, BigRat(0));
  if (*w < *v) return err(series_error(SK::IrregularSingularPoint));
  const Coeffs n2(num.begin() + static_cast<std::ptrdiff_t>(*v), num.end());
  const Coeffs d2(den.begin() + static_cast<std::ptrdiff_t>(*v), den.end());
  return series_divide(n2, d2, count);
}

BigRat indicial_value(const BigRat& s, const BigRat& a0, const BigRat& b0) { return s * (s - 1) + a0 * s + b0; }

std::optional<BigInt> frobenius_exact_sqrt(const BigInt& v) {
  if (v < 0) return std::nullopt;
  BigInt root = sqrt(v);
  if (root * root != v) return std::nullopt;
  return root;
}

Result<Coeffs, BudgetExceeded> frobenius_coefficients(const Coeffs& a, const Coeffs& b, const BigRat& r,
                                                      std::size_t J) {
  Coeffs c(J, BigRat(0));
  c[0] = 1;
  for (std::size_t n = 1; n < J; ++n) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    const BigRat f = indicial_value(r + static_cast<long>(n), a[0], b[0]);
    if (f == 0) continue;
    BigRat s(0);
    for (std::size_t i = 1; i <= n; ++i) {
      if (a[i] == 0 && b[i] == 0) continue;
      s += ((r + static_cast<long>(n - i)) * a[i] + b[i]) * c[n - i];
    }
    c[n] = -s / f;
  }
  return c;
}

// The equal-exponent solution ln(t)·y1 + t^r·Σ h_n·t^n; none when declined.
Result<std::optional<SeriesSolution>, BudgetExceeded> indicial_log_path(const Coeffs& a, const Coeffs& b,
                                                                        const BigRat& r, const Coeffs& c,
                                                                        std::size_t J) {
  Coeffs h(J, BigRat(0));
  for (std::size_t n = 1; n < J; ++n) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    const BigRat rn = r + static_cast<long>(n);
    const BigRat f = indicial_value(rn, a[0], b[0]);
    if (f == 0) return std::optional<SeriesSolution>{};
    BigRat s = (2 * rn - 1 + a[0]) * c[n];
    for (std::size_t i = 1; i <= n; ++i) {
      if (a[i] != 0) s += a[i] * c[n - i];
      const BigRat comb = (r + static_cast<long>(n - i)) * a[i] + b[i];
      if (comb != 0) s += comb * h[n - i];
    }
    h[n] = -s / f;
  }
  SeriesSolution sol;
  sol.coeffs = std::move(h);
  sol.exponent = r;
  sol.log_exponent = r;
  sol.log_coeffs = c;
  sol.log_coeff = BigRat(1);
  return std::optional<SeriesSolution>{std::move(sol)};
}

// The integer-gap solution t^r2·Σ h_n·t^n (+ C·ln(t)·y1), each h_k solved on
// the residual coefficient v + k; none when declined.
Result<std::optional<SeriesSolution>, SeriesSolveFailure> integer_gap_second_solution(const SeriesProblem& sp,
                                                                                      const BigRat& r1,
                                                                                      const BigRat& r2,
                                                                                      const Coeffs& first) {
  const std::optional<std::size_t> v = series_first_nonzero(sp.P);
  if (!v) return err(series_error(SK::LeadingCoefficientZero));
  const std::size_t J = sp.J;
  SeriesSolution sol;
  sol.exponent = r2;
  sol.coeffs.assign(J, BigRat(0));
  sol.coeffs[0] = 1;
  sol.log_exponent = r1;
  sol.log_coeffs = first;
  BigRat C(0);
  auto probe = [&](const BigRat& c_value, std::size_t k) {
    sol.log_coeff = c_value;
    const BigRat value = series_residual_coeff(sp, r2, sol.coeffs, c_value != 0 ? &sol : nullptr, *v + k);
    return value;
  };
  for (std::size_t k = 1; k < J; ++k) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(SeriesSolveFailure{*stop});
    sol.coeffs[k] = 0;
    const BigRat e0 = probe(C, k);
    sol.coeffs[k] = 1;
    const BigRat e1 = probe(C, k);
    sol.coeffs[k] = 0;
    if (e1 - e0 != 0) {
      sol.coeffs[k] = -e0 / (e1 - e0);
      continue;
    }
    const BigRat f0 = probe(BigRat(0), k);
    const BigRat f1 = probe(BigRat(1), k);
    if (f1 - f0 == 0) return std::optional<SeriesSolution>{};
    C = -f0 / (f1 - f0);
  }
  // A gap of exactly J puts the bracket at the truncation order: the log
  // term C·ln(t)·t^r1 = C·ln(t)·t^(r2 + J) is not O(t^(r2 + J)), so C is
  // solved there too (the coefficient v + J holds no h_J, whose factor
  // F(r2 + J) is 0).
  if (r1 - r2 == BigRat(static_cast<long>(J))) {
    const BigRat f0 = probe(BigRat(0), J);
    const BigRat f1 = probe(BigRat(1), J);
    if (f1 - f0 == 0) return std::optional<SeriesSolution>{};
    C = -f0 / (f1 - f0);
  }
  if (C != 0) {
    sol.log_coeff = C;
  } else {
    sol.log_coeff.reset();
    sol.log_coeffs.reset();
  }
  return std::optional<SeriesSolution>{std::move(sol)};
}

SeriesResult frobenius_driver(const SeriesProblem& sp, ExprId x0) {
  const std::size_t J = sp.J;
  Coeffs tq{BigRat(0)};
  tq.insert(tq.end(), sp.Q.begin(), sp.Q.end());
  Coeffs ttr{BigRat(0), BigRat(0)};
  ttr.insert(ttr.end(), sp.R.begin(), sp.R.end());
  auto a = frobenius_quotient(tq, sp.P, J + 2);
  if (!a.ok()) return err(a.error());
  auto b = frobenius_quotient(ttr, sp.P, J + 2);
  if (!b.ok()) return err(b.error());
  const Coeffs& A = a.value();
  const Coeffs& B = b.value();

  const BigRat lin = A[0] - 1;
  const BigRat disc = lin * lin - 4 * B[0];
  BigRat root(0);
  if (disc < 0) return err(series_error(SK::IrrationalIndicialRoots));
  if (disc != 0) {
    const std::optional<BigInt> num = frobenius_exact_sqrt(disc.get_num());
    const std::optional<BigInt> den = frobenius_exact_sqrt(disc.get_den());
    if (!num || !den) return err(series_error(SK::IrrationalIndicialRoots));
    root = BigRat(*num, *den);
    root.canonicalize();
  }
  const BigRat r1 = (-lin + root) / 2;
  const BigRat r2 = (-lin - root) / 2;

  SeriesSolveResult out;
  out.order = J;
  out.x0 = x0;
  out.regular_singular = true;
  auto c1 = frobenius_coefficients(A, B, r1, J);
  if (!c1.ok()) return err(SeriesSolveFailure{c1.error()});
  SeriesSolution first;
  first.exponent = r1;
  first.coeffs = c1.value();
  if (auto st = check_exact_residual(sp, first); !st.ok()) return err(st.error());
  out.solutions.push_back(first);

  const BigRat gap = r1 - r2;
  std::optional<SeriesSolution> second;
  if (gap.get_den() != 1) {
    auto c2 = frobenius_coefficients(A, B, r2, J);
    if (!c2.ok()) return err(SeriesSolveFailure{c2.error()});
    SeriesSolution s;
    s.exponent = r2;
    s.coeffs = std::move(c2).value();
    second = std::move(s);
  } else if (gap == 0) {
    auto s = indicial_log_path(A, B, r1, first.coeffs, J);
    if (!s.ok()) return err(SeriesSolveFailure{s.error()});
    second = std::move(s).value();
  } else {
    auto s = integer_gap_second_solution(sp, r1, r2, first.coeffs);
    if (!s.ok()) return err(s.error());
    second = std::move(s).value();
  }
  // A declined second solution leaves the first alone.
  if (second) {
    if (auto st = check_exact_residual(sp, *second); !st.ok()) return err(st.error());
    out.solutions.push_back(std::move(*second));
  }
  return out;
}

Result<Coeffs, SeriesSolveFailure> series_taylor(ExprId e, ExprId t, std::size_t count, ExprPool& pool) {
  Result<Fps, FpsError> f = Fps::from_expr(e, t, pool);
  if (!f.ok()) return err(series_fps_failure(f.error()));
  Result<std::vector<BigRat>, FpsError> c = f.value().coeffs(count);
  if (!c.ok()) return err(series_fps_failure(c.error()));
  return std::move(c).value();
}

}  // namespace

std::string SeriesSolveError::display() const {
  switch (kind) {
    case Kind::NotAnalytic: return "series_solve: not analytic at x\u2080: " + text;
    case Kind::IrregularSingularPoint: return "series_solve: irregular singular point (no Frobenius series)";
    case Kind::IrrationalIndicialRoots: return "series_solve: irrational indicial roots are not handled";
    case Kind::LeadingCoefficientZero: return "series_solve: leading coefficient p(x) is identically zero";
    case Kind::ResidualCheckFailed: return "series_solve: candidate failed exact-residual check: " + text;
    case Kind::SecondSolutionDeclined: return "series_solve: second solution declined: " + text;
  }
  return {};
}

Result<SeriesSolveResult, SeriesSolveFailure> series_solve(ExprId x, ExprId p, ExprId q, ExprId r, ExprId x0,
                                                           std::uint64_t order, ExprPool& pool) {
  const ExprId t = pool.symbol(kSeriesVariableName, Domain::Real);
  SubsMapping map;
  map.emplace(x, pool.add({x0, t}));
  SeriesProblem sp;
  sp.J = static_cast<std::size_t>(std::max<std::uint64_t>(order, 2));
  const ExprId pt = subs(p, map, pool), qt = subs(q, map, pool), rt = subs(r, map, pool);
  auto read = [&](std::size_t count) -> Status<SeriesSolveFailure> {
    for (auto [e, out] : {std::pair{pt, &sp.P}, std::pair{qt, &sp.Q}, std::pair{rt, &sp.R}}) {
      auto c = series_taylor(e, t, count, pool);
      if (!c.ok()) return err(c.error());
      *out = std::move(c).value();
    }
    return Unit{};
  };
  if (auto st = read(sp.J + 8); !st.ok()) return err(st.error());
  const std::optional<std::size_t> v = series_first_nonzero(sp.P);
  if (!v) return err(series_error(SK::LeadingCoefficientZero));
  // Where p vanishes to order v the quotients and the residual read the lists
  // from index v on, so each list needs J + 8 entries past v: a shorter one
  // would drop Taylor terms of p, q and r and solve another equation.
  if (*v > 0) {
    if (auto st = read(sp.J + 8 + *v); !st.ok()) return err(st.error());
  }
  if (sp.P[0] != 0) return series_ordinary(sp, x0);
  return frobenius_driver(sp, x0);
}

namespace {

ExprId series_power(ExprPool& pool, ExprId u, const BigRat& e) {
  if (e == 0) return pool.integer(1);
  if (e == 1) return u;
  return pool.pow(u, rational_to_expr(pool, e));
}

std::vector<ExprId> series_terms(ExprPool& pool, ExprId u, const Coeffs& c, std::uint64_t order) {
  std::vector<ExprId> terms;
  const std::uint64_t n = std::min<std::uint64_t>(order, c.size());
  for (std::uint64_t k = 0; k < n; ++k) {
    if (c[k] == 0) continue;
    const ExprId ck = rational_to_expr(pool, c[k]);
    if (k == 0) {
      terms.push_back(ck);
    } else if (k == 1) {
      terms.push_back(pool.mul({ck, u}));
    } else {
      terms.push_back(pool.mul({ck, pool.pow(u, pool.integer_i64(static_cast<std::int64_t>(k)))}));
    }
  }
  return terms;
}

ExprId series_sum(ExprPool& pool, std::vector<ExprId> terms) {
  if (terms.empty()) return pool.integer(0);
  return pool.add(std::move(terms));
}

}  // namespace

ExprId series_solution_expr(const SeriesSolution& solution, ExprId x, ExprId x0, std::uint64_t order, ExprPool& pool) {
  const auto* zero = std::get_if<node::Integer>(&pool.get(x0));
  const ExprId u = zero != nullptr && zero->value == 0 ? x : pool.add({x, pool.mul({pool.integer(-1), x0})});
  std::vector<ExprId> main = series_terms(pool, u, solution.coeffs, order);
  main.push_back(pool.big_o(pool.pow(u, pool.integer_i64(static_cast<std::int64_t>(order)))));
  ExprId e = pool.mul({series_power(pool, u, solution.exponent), series_sum(pool, std::move(main))});
  if (solution.has_log()) {
    const ExprId log_sum = series_sum(pool, series_terms(pool, u, *solution.log_coeffs, order));
    const ExprId log_term = pool.mul({rational_to_expr(pool, *solution.log_coeff),
                                      series_power(pool, u, solution.log_exponent), log_sum, pool.func("ln", {u})});
    e = pool.add({e, log_term});
  }
  return e;
}

}  // namespace veltrane
