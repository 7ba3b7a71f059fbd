// LLL lattice reduction with exact arithmetic.
//
// The reduction visits k = 1, 2, …: it size-reduces b_k against every
// earlier row (q = the integer nearest to μ_kj, halves away from zero,
// whenever |2μ_kj| > 1), then tests the Lovász condition between b_{k−1}
// and b_k and either moves on or swaps the two and steps back. Two caps
// bound the work: 2,000,000 visits and 100,000 reduction steps in one visit.
// Between visits, reduction steps and rows of the starting Gram–Schmidt
// data the cancellation flag and the caller's interrupt stop it
// (ReductionAborted), the budget's wall clock and byte limit too (Budget).
//
// For independent rows the Gram–Schmidt data are kept as integers (the
// Gram determinants D_i and λ_ij = D_{j+1}·μ_ij, de Weger's integral form)
// and updated exactly after every reduction step and swap, so each decision
// is the one the rational data recomputed from scratch would give, at a
// cost of O(m) big-integer operations per step instead of O(m²·n) rational
// ones. Dependent rows (some D_i = 0) have no integral form; they are
// reduced with the rational data recomputed after every step, skipping zero
// orthogonal vectors, and zero rows stay in the result.
#include "lattice/lll.hpp"

#include "budget/budget.hpp"

namespace veltrane {
namespace {

constexpr std::uint64_t kMaxVisits = 2000000;
constexpr std::uint64_t kMaxStepsPerVisit = 100000;

LatticeError aborted(std::uint64_t count) {
  LatticeError e;
  e.kind = LatticeError::Kind::ReductionAborted;
  e.count = count;
  return e;
}

bool stop_requested(const LatticeInterrupt& interrupted) { return is_cancelled() || (interrupted && interrupted()); }

LatticeError budget_stop(const BudgetExceeded& stop) {
  LatticeError e;
  e.kind = LatticeError::Kind::Budget;
  e.budget = stop;
  return e;
}

// The stop of the reduction between two units of work: the cancellation
// flag or the caller's interrupt (ReductionAborted with `count`), else the
// budget's wall clock and byte limit.
std::optional<LatticeError> reduction_stop(const LatticeInterrupt& interrupted, std::uint64_t count) {
  if (stop_requested(interrupted)) return aborted(count);
  if (std::optional<BudgetExceeded> stop = poll_budget()) return budget_stop(*stop);
  return std::nullopt;
}

BigInt dot(const std::vector<BigInt>& a, const std::vector<BigInt>& b) {
  BigInt s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// The integer nearest to num/den (den > 0), halves rounded away from zero.
BigInt round_half_away(const BigInt& num, const BigInt& den) {
  BigInt twice = 2 * abs(num) + den;
  BigInt q;
  mpz_fdiv_q(q.get_mpz_t(), twice.get_mpz_t(), BigInt(2 * den).get_mpz_t());
  return sgn(num) < 0 ? BigInt(-q) : q;
}

void sub_scaled(std::vector<BigInt>& row, const BigInt& q, const std::vector<BigInt>& by) {
  for (std::size_t i = 0; i < row.size(); ++i) row[i] -= q * by[i];
}

// Integral Gram–Schmidt data of independent rows; false when the rows are
// dependent.
struct Integral {
  std::vector<BigInt> d;                 // d[i + 1] = Gram determinant of rows 0..i, d[0] = 1
  std::vector<std::vector<BigInt>> lam;  // lam[i][j] = d[j + 1]·μ_ij, j < i
};

// O(m²·n + m³) big-integer operations: the budget is polled once per row
// (`stop` set, false returned, when it stops).
bool integral_data(const LatticeRows& b, Integral& g, std::optional<LatticeError>& stop,
                   const LatticeInterrupt& interrupted) {
  const std::size_t m = b.size();
  g.d.assign(m + 1, BigInt(0));
  g.d[0] = 1;
  g.lam.assign(m, std::vector<BigInt>(m));
  for (std::size_t k = 0; k < m; ++k) {
    stop = reduction_stop(interrupted, 0);
    if (stop) return false;
    for (std::size_t j = 0; j <= k; ++j) {
      BigInt u = dot(b[k], b[j]);
      for (std::size_t i = 0; i < j; ++i) {
        u = (g.d[i + 1] * u - g.lam[k][i] * g.lam[j][i]);
        mpz_divexact(u.get_mpz_t(), u.get_mpz_t(), g.d[i].get_mpz_t());
      }
      if (j < k)
        g.lam[k][j] = u;
      else
        g.d[k + 1] = u;
    }
    if (g.d[k + 1] == 0) return false;
  }
  return true;
}

Result<LatticeRows, LatticeError> reduce_integral(LatticeRows b, Integral g, const BigRat& delta,
                                                  const LatticeInterrupt& interrupted) {
  const std::size_t m = b.size();
  const BigInt p = delta.get_num(), q = delta.get_den();
  std::size_t k = 1;
  for (std::uint64_t visits = 0;;) {
    if (std::optional<LatticeError> stop = reduction_stop(interrupted, visits)) return err(std::move(*stop));
    std::uint64_t steps = 0;
    for (std::size_t j = k; j-- > 0;) {
      if (2 * abs(g.lam[k][j]) <= g.d[j + 1]) continue;
      const BigInt r = round_half_away(g.lam[k][j], g.d[j + 1]);
      sub_scaled(b[k], r, b[j]);
      g.lam[k][j] -= r * g.d[j + 1];
      for (std::size_t i = 0; i < j; ++i) g.lam[k][i] -= r * g.lam[j][i];
      if (++steps == kMaxStepsPerVisit) return err(aborted(kMaxStepsPerVisit + 1));
      if (std::optional<LatticeError> stop = reduction_stop(interrupted, visits)) return err(std::move(*stop));
    }
    // Lovász: D_{k+1}·D_{k−1} + λ² ≥ δ·D_k², cleared of δ's denominator.
    const BigInt& lam = g.lam[k][k - 1];
    if (q * (g.d[k + 1] * g.d[k - 1] + lam * lam) >= p * g.d[k] * g.d[k]) {
      ++k;
    } else {
      std::swap(b[k], b[k - 1]);
      for (std::size_t j = 0; j + 1 < k; ++j) std::swap(g.lam[k][j], g.lam[k - 1][j]);
      const BigInt l = g.lam[k][k - 1];
      BigInt nb = g.d[k - 1] * g.d[k + 1] + l * l;
      mpz_divexact(nb.get_mpz_t(), nb.get_mpz_t(), g.d[k].get_mpz_t());
      for (std::size_t i = k + 1; i < m; ++i) {
        const BigInt t = g.lam[i][k];
        BigInt a = g.d[k + 1] * g.lam[i][k - 1] - l * t;
        mpz_divexact(a.get_mpz_t(), a.get_mpz_t(), g.d[k].get_mpz_t());
        g.lam[i][k] = a;
        BigInt c = nb * t + l * a;
        mpz_divexact(c.get_mpz_t(), c.get_mpz_t(), g.d[k + 1].get_mpz_t());
        g.lam[i][k - 1] = c;
      }
      g.d[k] = nb;
      k = std::max<std::size_t>(k - 1, 1);
    }
    if (k >= m) return b;
    if (++visits == kMaxVisits) return err(aborted(kMaxVisits + 1));
  }
}

// The nearest integer to a rational, halves away from zero.
BigInt round_rational(const BigRat& x) { return round_half_away(x.get_num(), x.get_den()); }

Result<LatticeRows, LatticeError> reduce_rational(LatticeRows b, const BigRat& delta,
                                                  const LatticeInterrupt& interrupted) {
  const std::size_t m = b.size();
  std::size_t k = 1;
  for (std::uint64_t visits = 0;;) {
    if (std::optional<LatticeError> stop = reduction_stop(interrupted, visits)) return err(std::move(*stop));
    std::uint64_t steps = 0;
    for (bool changed = true; changed;) {
      changed = false;
      const GramSchmidt gs = gram_schmidt_rational(b);
      for (std::size_t j = k; j-- > 0;) {
        if (gs.norms[j] == 0) continue;
        const BigRat& mu = gs.mu[k][j];
        if (2 * abs(mu) <= 1) continue;
        const BigInt r = round_rational(mu);
        if (r == 0) continue;
        sub_scaled(b[k], r, b[j]);
        if (++steps == kMaxStepsPerVisit) return err(aborted(kMaxStepsPerVisit + 1));
        if (std::optional<LatticeError> stop = reduction_stop(interrupted, visits)) return err(std::move(*stop));
        changed = true;
        break;
      }
    }
    const GramSchmidt gs = gram_schmidt_rational(b);
    if (lovasz_condition(gs.norms, gs.mu, delta, k)) {
      ++k;
    } else {
      std::swap(b[k], b[k - 1]);
      k = std::max<std::size_t>(k - 1, 1);
    }
    if (k >= m) return b;
    if (++visits == kMaxVisits) return err(aborted(kMaxVisits + 1));
  }
}

}  // namespace

GramSchmidt gram_schmidt_rational(const LatticeRows& basis) {
  const std::size_t m = basis.size();
  GramSchmidt gs;
  gs.mu.assign(m, std::vector<BigRat>(m));
  gs.ortho.resize(m);
  gs.norms.resize(m);
  for (std::size_t i = 0; i < m; ++i) {
    std::vector<BigRat> v(basis[i].begin(), basis[i].end());
    for (std::size_t j = 0; j < i; ++j) {
      if (gs.norms[j] == 0) continue;
      BigRat d = 0;
      for (std::size_t t = 0; t < v.size(); ++t) d += BigRat(basis[i][t]) * gs.ortho[j][t];
      gs.mu[i][j] = d / gs.norms[j];
      for (std::size_t t = 0; t < v.size(); ++t) v[t] -= gs.mu[i][j] * gs.ortho[j][t];
    }
    BigRat n = 0;
    for (const BigRat& c : v) n += c * c;
    gs.ortho[i] = std::move(v);
    gs.norms[i] = n;
  }
  return gs;
}

bool lovasz_condition(const std::vector<BigRat>& norms, const std::vector<std::vector<BigRat>>& mu, const BigRat& delta,
                      std::size_t k) {
  if (k == 0 || norms[k - 1] == 0) return true;
  const BigRat& m = mu[k][k - 1];
  return norms[k] >= (delta - m * m) * norms[k - 1];
}

std::optional<LatticeError> check_lll_delta(const BigRat& delta) {
  if (delta > BigRat(1, 4) && delta < 1) return std::nullopt;
  LatticeError e;
  e.kind = LatticeError::Kind::InvalidDelta;
  e.delta = delta;
  return e;
}

Result<LatticeRows, LatticeError> lll_reduce(const LatticeRows& rows, const BigRat& delta,
                                             const LatticeInterrupt& interrupted) {
  if (rows.empty()) return err(LatticeError{});
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].size() != rows[0].size()) {
      LatticeError e;
      e.kind = LatticeError::Kind::RowLengthMismatch;
      e.row = i;
      e.expected = rows[0].size();
      e.got = rows[i].size();
      return err(e);
    }
  }
  if (auto bad = check_lll_delta(delta)) return err(std::move(*bad));
  if (rows.size() == 1) return rows;
  Integral g;
  std::optional<LatticeError> stop;
  if (integral_data(rows, g, stop, interrupted)) return reduce_integral(rows, std::move(g), delta, interrupted);
  if (stop) return err(std::move(*stop));
  return reduce_rational(rows, delta, interrupted);
}

Result<LatticeRows, LatticeError> lat_lll_reduce_rows(const LatticeRows& rows, const LatticeInterrupt& interrupted) {
  return lll_reduce(rows, BigRat(3, 4), interrupted);
}

Result<LatticeRows, LatticeError> lat_lll_reduce_rows(const LatticeRows& rows, const BigRat& delta,
                                                      const LatticeInterrupt& interrupted) {
  return lll_reduce(rows, delta, interrupted);
}

}  // namespace veltrane
