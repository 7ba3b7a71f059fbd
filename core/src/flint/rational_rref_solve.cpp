// The Gauss–Jordan solution of a rational system from a prime's echelon form
// and Dixon lifting, certified over the integers.
#include "flint/rational_rref_solve.hpp"

#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>
#include <flint/nmod_mat.h>
#include <flint/ulong_extras.h>

#include <algorithm>

#include "base/panic.hpp"
#include "flint/flint.hpp"

namespace veltrane {
namespace {

constexpr int kRrefSolvePrimes = 3;
// Rows between two budget polls while the integer matrix is formed.
constexpr std::size_t kRrefSolvePollRows = 32;

class RrefFmpzMat {
 public:
  RrefFmpzMat(std::size_t rows, std::size_t cols) {
    fmpz_mat_init(m_, static_cast<slong>(rows), static_cast<slong>(cols));
  }
  ~RrefFmpzMat() { fmpz_mat_clear(m_); }
  RrefFmpzMat(const RrefFmpzMat&) = delete;
  RrefFmpzMat& operator=(const RrefFmpzMat&) = delete;
  fmpz_mat_struct* get() { return m_; }
  fmpz* at(std::size_t i, std::size_t j) { return fmpz_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j)); }

 private:
  fmpz_mat_t m_;
};

class RrefNmodMat {
 public:
  RrefNmodMat(std::size_t rows, std::size_t cols, mp_limb_t p) {
    nmod_mat_init(m_, static_cast<slong>(rows), static_cast<slong>(cols), p);
  }
  ~RrefNmodMat() { nmod_mat_clear(m_); }
  RrefNmodMat(const RrefNmodMat&) = delete;
  RrefNmodMat& operator=(const RrefNmodMat&) = delete;
  nmod_mat_struct* get() { return m_; }
  mp_limb_t& at(std::size_t i, std::size_t j) { return nmod_mat_entry(m_, i, j); }

 private:
  nmod_mat_t m_;
};

// The first non-zero column of each of the first `rank` rows of an echelon
// form.
std::vector<std::size_t> rref_solve_pivots(RrefNmodMat& e, std::size_t rank, std::size_t cols) {
  std::vector<std::size_t> piv;
  piv.reserve(rank);
  std::size_t c = 0;
  for (std::size_t i = 0; i < rank; ++i) {
    while (c < cols && e.at(i, c) == 0) ++c;
    if (c == cols) panic("rational_rref_solve: an echelon row of the rank is zero");
    piv.push_back(c);
  }
  return piv;
}

RrefSolveOutcome rref_solve_stopped(BudgetExceeded s) {
  RrefSolveOutcome out;
  out.kind = RrefSolveOutcome::Kind::Stopped;
  out.stop = std::move(s);
  return out;
}

// One attempt with the prime p on the integer matrix m (the last column is
// the right-hand side). Undecided: p divides a minor that matters.
RrefSolveOutcome rref_solve_with_prime(RrefFmpzMat& m, std::size_t rows, std::size_t n, mp_limb_t p) {
  const std::size_t cols = n + 1;
  RrefNmodMat reduced(rows, cols, p);
  fmpz_mat_get_nmod_mat(reduced.get(), m.get());
  const auto rank = static_cast<std::size_t>(nmod_mat_rref(reduced.get()));
  const std::vector<std::size_t> piv_all = rref_solve_pivots(reduced, rank, cols);
  const bool rhs_is_pivot = !piv_all.empty() && piv_all.back() == n;
  const std::vector<std::size_t> piv(piv_all.begin(), piv_all.end() - (rhs_is_pivot ? 1 : 0));
  const std::size_t r = piv.size();
  std::vector<std::size_t> free_cols;  // the non-pivot columns, the right-hand side included when it is one
  {
    std::size_t k = 0;
    for (std::size_t c = 0; c < cols; ++c) {
      if (k < piv_all.size() && piv_all[k] == c) {
        ++k;
        continue;
      }
      free_cols.push_back(c);
    }
  }
  if (std::optional<BudgetExceeded> s = poll_budget()) return rref_solve_stopped(*s);

  // r rows on which the pivot columns are independent modulo p: the pivot
  // columns of the echelon form of the transposed pivot block.
  std::vector<std::size_t> sel;
  if (r > 0 && !free_cols.empty()) {
    RrefNmodMat tr(r, rows, p);
    for (std::size_t i = 0; i < rows; ++i) {
      for (std::size_t j = 0; j < r; ++j) tr.at(j, i) = fmpz_fdiv_ui(m.at(i, piv[j]), p);
    }
    const auto trank = static_cast<std::size_t>(nmod_mat_rref(tr.get()));
    if (trank != r) panic("rational_rref_solve: the pivot columns are independent modulo p");
    sel = rref_solve_pivots(tr, r, rows);
    if (std::optional<BudgetExceeded> s = poll_budget()) return rref_solve_stopped(*s);
  }

  // Y with A[I, P]·Y = den·M[I, K] exactly.
  const std::size_t k = free_cols.size();
  RrefFmpzMat y(r, k);
  Fmpz den;
  fmpz_one(den.get());
  if (r > 0 && k > 0) {
    RrefFmpzMat a(r, r);
    RrefFmpzMat b(r, k);
    for (std::size_t i = 0; i < r; ++i) {
      for (std::size_t j = 0; j < r; ++j) fmpz_set(a.at(i, j), m.at(sel[i], piv[j]));
      for (std::size_t j = 0; j < k; ++j) fmpz_set(b.at(i, j), m.at(sel[i], free_cols[j]));
    }
    if (fmpz_mat_solve_dixon_den(y.get(), den.get(), a.get(), b.get()) == 0) {
      panic("rational_rref_solve: a block invertible modulo p is invertible over the integers");
    }
    if (std::optional<BudgetExceeded> s = poll_budget()) return rref_solve_stopped(*s);
  }

  // The echelon shape: a non-pivot column uses only the pivot columns before it.
  for (std::size_t j = 0; j < k; ++j) {
    for (std::size_t i = 0; i < r; ++i) {
      if (piv[i] > free_cols[j] && !fmpz_is_zero(y.at(i, j))) return {};
    }
  }
  // M[:, P]·Y = den·M[:, K] on every row.
  if (k > 0) {
    RrefFmpzMat ap(rows, r);
    for (std::size_t i = 0; i < rows; ++i) {
      for (std::size_t j = 0; j < r; ++j) fmpz_set(ap.at(i, j), m.at(i, piv[j]));
    }
    RrefFmpzMat prod(rows, k);
    if (r > 0) fmpz_mat_mul(prod.get(), ap.get(), y.get());
    if (std::optional<BudgetExceeded> s = poll_budget()) return rref_solve_stopped(*s);
    Fmpz t;
    for (std::size_t i = 0; i < rows; ++i) {
      for (std::size_t j = 0; j < k; ++j) {
        fmpz_mul(t.get(), den.get(), m.at(i, free_cols[j]));
        if (!fmpz_equal(t.get(), prod.at(i, j))) return {};
      }
    }
  }
  RrefSolveOutcome out;
  if (rhs_is_pivot) {
    out.kind = RrefSolveOutcome::Kind::Inconsistent;
    return out;
  }
  out.kind = RrefSolveOutcome::Kind::Solved;
  out.solution.assign(n, BigRat(0));
  const std::size_t rhs_col = k - 1;  // n is the last non-pivot column
  const BigInt d = fmpz_to_integer(den);
  for (std::size_t i = 0; i < r; ++i) {
    BigRat v(fmpz_to_integer(y.at(i, rhs_col)), d);
    v.canonicalize();
    out.solution[piv[i]] = std::move(v);
  }
  return out;
}

}  // namespace

namespace {

// Clears each kept row of its denominators into an integer matrix (the last
// column the right-hand side) and runs the attempts. entry(i, j) is the
// entry of row kept[i] in column j (j = n: the right-hand side), visited for
// every column through for_each(i, visit).
template <class ForEach>
RrefSolveOutcome rref_solve_rows(std::size_t m, std::size_t n, ForEach for_each) {
  if (m == 0) {
    RrefSolveOutcome out;
    out.kind = RrefSolveOutcome::Kind::Solved;
    out.solution.assign(n, BigRat(0));
    return out;
  }
  RrefFmpzMat mat(m, n + 1);
  BigInt lcm;
  BigInt scaled;
  for (std::size_t i = 0; i < m; ++i) {
    if (i % kRrefSolvePollRows == 0) {
      if (std::optional<BudgetExceeded> s = poll_budget()) return rref_solve_stopped(*s);
    }
    lcm = 1;
    for_each(i, [&](std::size_t, const BigRat& q) { mpz_lcm(lcm.get_mpz_t(), lcm.get_mpz_t(), q.get_den_mpz_t()); });
    for_each(i, [&](std::size_t j, const BigRat& q) {
      mpz_divexact(scaled.get_mpz_t(), lcm.get_mpz_t(), q.get_den_mpz_t());
      scaled *= q.get_num();
      fmpz_set_mpz(mat.at(i, j), scaled.get_mpz_t());
    });
  }
  // Primes below 2²⁶: FLINT accumulates the dot products of its elimination
  // in one machine word (products below 2⁵², rows of up to 2¹² entries).
  mp_limb_t p = UWORD(1) << 25;
  for (int attempt = 0; attempt < kRrefSolvePrimes; ++attempt) {
    p = n_nextprime(p, 1);
    RrefSolveOutcome out = rref_solve_with_prime(mat, m, n, p);
    if (out.kind != RrefSolveOutcome::Kind::Undecided) return out;
  }
  return {};
}

}  // namespace

RrefSolveOutcome rational_rref_solve(const std::vector<std::vector<BigRat>>& rows, const std::vector<BigRat>& rhs,
                                     std::size_t n) {
  if (rhs.size() != rows.size()) panic("rational_rref_solve: one right-hand side per row");
  for (const auto& row : rows) {
    if (row.size() < n) panic("rational_rref_solve: a row shorter than the number of unknowns");
  }
  // The rows that are not identically zero.
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    bool zero = rhs[i] == 0;
    for (std::size_t j = 0; j < n && zero; ++j) zero = rows[i][j] == 0;
    if (!zero) kept.push_back(i);
  }
  return rref_solve_rows(kept.size(), n, [&](std::size_t i, const auto& visit) {
    const std::vector<BigRat>& row = rows[kept[i]];
    for (std::size_t j = 0; j < n; ++j) {
      if (row[j] != 0) visit(j, row[j]);
    }
    if (rhs[kept[i]] != 0) visit(n, rhs[kept[i]]);
  });
}

RrefSolveOutcome rational_rref_solve_sparse(const std::vector<SparseRationalRow>& rows, const std::vector<BigRat>& rhs,
                                            std::size_t n) {
  if (rhs.size() != rows.size()) panic("rational_rref_solve: one right-hand side per row");
  // Rows with one unknown are taken first, over ℚ: such a row makes its
  // column a pivot and fixes its value, and substituting that value into
  // the other rows leaves a system whose pivot columns and Gauss–Jordan
  // solution are those of the rest (no combination of the other columns
  // can involve the removed column, which is alone in that row). Rows that
  // become single in turn are taken too; the rest goes to the prime.
  std::vector<std::vector<std::pair<std::size_t, BigRat>>> work(rows.size());
  std::vector<BigRat> b(rhs);
  std::vector<std::vector<std::size_t>> rows_of(n);
  std::vector<std::size_t> single;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const auto& [j, q] : rows[i]) {
      if (j >= n) panic("rational_rref_solve: a column beyond the number of unknowns");
      if (q == 0) continue;
      work[i].emplace_back(j, q);
      rows_of[j].push_back(i);
    }
    if (work[i].size() == 1) single.push_back(i);
  }
  std::vector<std::optional<BigRat>> fixed(n);
  std::vector<bool> used(rows.size(), false);
  BigRat t;
  for (std::size_t q = 0; q < single.size(); ++q) {
    const std::size_t r = single[q];
    if (used[r] || work[r].size() != 1) continue;
    if (q % kRrefSolvePollRows == 0) {
      if (std::optional<BudgetExceeded> s = poll_budget()) return rref_solve_stopped(*s);
    }
    const std::size_t c = work[r].front().first;
    BigRat v = b[r] / work[r].front().second;
    used[r] = true;
    for (std::size_t o : rows_of[c]) {
      if (used[o]) continue;
      auto& row = work[o];
      const auto it = std::find_if(row.begin(), row.end(), [c](const auto& e) { return e.first == c; });
      if (it == row.end()) continue;
      mpq_mul(t.get_mpq_t(), it->second.get_mpq_t(), v.get_mpq_t());
      b[o] -= t;
      row.erase(it);
      if (row.empty()) {
        used[o] = true;
        if (b[o] != 0) {
          RrefSolveOutcome out;
          out.kind = RrefSolveOutcome::Kind::Inconsistent;
          return out;
        }
      } else if (row.size() == 1) {
        single.push_back(o);
      }
    }
    fixed[c] = std::move(v);
  }
  // The remaining unknowns, in column order, and the remaining rows.
  std::vector<std::size_t> index(n, n);
  std::vector<std::size_t> left;
  for (std::size_t j = 0; j < n; ++j) {
    if (fixed[j]) continue;
    index[j] = left.size();
    left.push_back(j);
  }
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!used[i] && (!work[i].empty() || b[i] != 0)) kept.push_back(i);
  }
  RrefSolveOutcome out = rref_solve_rows(kept.size(), left.size(), [&](std::size_t i, const auto& visit) {
    for (const auto& [j, q] : work[kept[i]]) visit(index[j], q);
    if (b[kept[i]] != 0) visit(left.size(), b[kept[i]]);
  });
  if (out.kind != RrefSolveOutcome::Kind::Solved) return out;
  std::vector<BigRat> x(n);
  for (std::size_t k = 0; k < left.size(); ++k) x[left[k]] = std::move(out.solution[k]);
  for (std::size_t j = 0; j < n; ++j) {
    if (fixed[j]) x[j] = std::move(*fixed[j]);
  }
  out.solution = std::move(x);
  return out;
}

}  // namespace veltrane
