// The Gauss–Jordan solution of a rational system from a prime's echelon form
// and p-adic lifting, certified over the integers, with the budget polled
// throughout.
#include "flint/rational_rref_solve.hpp"

#include <flint/fmpz.h>
#include <flint/fmpq.h>
#include <flint/nmod_mat.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <cmath>

#include "base/panic.hpp"
#include "flint/flint.hpp"

namespace veltrane {
namespace {

constexpr int kRrefSolvePrimes = 3;
// Rows between two budget polls while the integer rows are formed and
// checked.
constexpr std::size_t kRrefSolvePollRows = 32;
// Residues below 2²⁶: a product of two is below 2⁵², and 2¹¹ of them plus a
// residue stay below 2⁶⁴, so the elimination may add that many row
// multiples before it reduces; it reduces after 2⁸.
constexpr mp_limb_t kRrefPrimeFloor = UWORD(1) << 25;
constexpr unsigned kRrefLazyTerms = 1u << 8;
// Columns of the right-hand side lifted together.
constexpr std::size_t kRrefLiftColumns = 32;
// Lifting steps whose digits are summed apart before they join the long sum.
constexpr std::size_t kRrefLiftChunk = 16;

// A row of the integer system: its non-zero entries by increasing column,
// column n standing for the right-hand side.
using RrefIntRow = std::vector<std::pair<std::size_t, Fmpz>>;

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

RrefSolveOutcome rref_solve_stopped(BudgetExceeded s) {
  RrefSolveOutcome out;
  out.kind = RrefSolveOutcome::Kind::Stopped;
  out.stop = std::move(s);
  return out;
}

RrefSolveOutcome rref_solve_kind(RrefSolveOutcome::Kind kind) {
  RrefSolveOutcome out;
  out.kind = kind;
  return out;
}

// --- the echelon form modulo p ------------------------------------------------

// The pivot columns of A (column order) modulo p, the row of the system
// each pivot came from, and the first row that reduces to 0 = β ≠ 0 in the
// right-hand side (no such row: consistent modulo p).
struct RrefEchelon {
  std::vector<std::size_t> piv;  // increasing
  std::vector<std::size_t> src;  // src[l]: the row that gave piv[l]
  std::optional<std::size_t> witness;
  std::optional<BudgetExceeded> stop;
};

// Rows are taken one at a time and reduced by the basis found so far, kept
// in semi-echelon form (basis row of pivot c: 1 at c, 0 before c), in
// increasing pivot order; a row left with a non-zero entry in A adds its
// first such column as a pivot. The pivot columns are those of the reduced
// echelon form (column c is a pivot exactly when it raises the rank of the
// columns before it), whatever the row order. The budget is polled per row.
RrefEchelon rref_echelon_mod_p(const std::vector<RrefIntRow>& rows, std::size_t n, mp_limb_t p) {
  RrefEchelon out;
  std::vector<std::vector<mp_limb_t>> basis;  // by pivot slot, n + 1 entries each
  std::vector<std::size_t> slot;              // slot of piv[l]
  std::vector<mp_limb_t> v(n + 1);
  nmod_t mod;
  nmod_init(&mod, p);
  const auto red = [&mod](mp_limb_t a) {
    // NMOD_RED passes its high word as the int 0, which the macro shifts
    // left by the modulus' normalisation (undefined for an int past 31).
    mp_limb_t r;
    NMOD_RED2(r, mp_limb_t{0}, a, mod);
    return r;
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (std::optional<BudgetExceeded> s = poll_budget()) {
      out.stop = std::move(s);
      return out;
    }
    if (rows[i].empty()) continue;
    std::fill(v.begin(), v.end(), 0);
    for (const auto& [j, q] : rows[i]) v[j] = fmpz_fdiv_ui(q.get(), p);
    const std::size_t first = rows[i].front().first;
    unsigned terms = 0;
    for (auto it = std::lower_bound(out.piv.begin(), out.piv.end(), first); it != out.piv.end(); ++it) {
      const std::size_t c = *it;
      const mp_limb_t f = red(v[c]);
      if (f == 0) continue;
      if (terms == kRrefLazyTerms) {
        // Columns before c take no further multiples.
        for (std::size_t j = c; j <= n; ++j) v[j] = red(v[j]);
        terms = 0;
      }
      const mp_limb_t g = p - f;
      const std::vector<mp_limb_t>& b = basis[slot[static_cast<std::size_t>(it - out.piv.begin())]];
      for (std::size_t j = c; j <= n; ++j) v[j] += g * b[j];
      ++terms;
    }
    for (std::size_t j = first; j <= n; ++j) v[j] = red(v[j]);
    std::size_t c = first;
    while (c < n && v[c] == 0) ++c;
    if (c == n) {
      if (v[n] != 0 && !out.witness) out.witness = i;
      continue;
    }
    const mp_limb_t inv = n_invmod(v[c], p);
    std::vector<mp_limb_t> row(n + 1, 0);
    for (std::size_t j = c; j <= n; ++j) row[j] = nmod_mul(v[j], inv, mod);
    const auto at = static_cast<std::size_t>(std::lower_bound(out.piv.begin(), out.piv.end(), c) - out.piv.begin());
    out.piv.insert(out.piv.begin() + static_cast<std::ptrdiff_t>(at), c);
    out.src.insert(out.src.begin() + static_cast<std::ptrdiff_t>(at), i);
    slot.insert(slot.begin() + static_cast<std::ptrdiff_t>(at), basis.size());
    basis.push_back(std::move(row));
  }
  return out;
}

// --- p-adic lifting -----------------------------------------------------------

// S·X = B over ℚ for a square S invertible modulo p, given by sparse rows
// (entries (column, value)), its inverse modulo p, and the columns of B.
// The answer: per column of B its numerators and one denominator.
struct RrefLifted {
  std::vector<std::vector<Fmpz>> num;  // num[q][i]
  std::vector<Fmpz> den;
  bool solved = false;
  std::optional<BudgetExceeded> stop;
};

// log₂ of a bound on the Euclidean norm of an integer vector.
double rref_norm_bits(const std::vector<const fmpz*>& v) {
  double m = 0;
  for (const fmpz* e : v) m = std::max(m, static_cast<double>(fmpz_bits(e)));
  return m + 0.5 * std::log2(static_cast<double>(v.size() + 1));
}

// S·num = den·B exactly on every row of S.
bool rref_lift_checks(const std::vector<RrefIntRow>& s, const std::vector<Fmpz>& num, const Fmpz& den,
                      const std::vector<Fmpz>& b) {
  Fmpz acc, rhs;
  for (std::size_t i = 0; i < s.size(); ++i) {
    fmpz_zero(acc.get());
    for (const auto& [c, a] : s[i]) fmpz_addmul(acc.get(), a.get(), num[c].get());
    fmpz_mul(rhs.get(), den.get(), b[i].get());
    if (!fmpz_equal(acc.get(), rhs.get())) return false;
  }
  return true;
}

// Dixon's lifting: X = Σ xₖ·pᵏ with xₖ = S⁻¹·Rₖ mod p, R₀ = B, Rₖ₊₁ =
// (Rₖ − S·xₖ)/p. Rational reconstruction is tried after 2, 4, 8, … steps
// and a reconstructed solution is accepted only when it satisfies S·X = B
// exactly; at Hadamard's bound the reconstruction is the solution (S is
// invertible), so a failure there answers not solved. The budget is
// polled at every step.
RrefLifted rref_lift(const std::vector<RrefIntRow>& s, RrefNmodMat& sinv, const std::vector<std::vector<Fmpz>>& b,
                     mp_limb_t p) {
  const std::size_t r = s.size();
  const std::size_t k = b.size();
  RrefLifted out;
  out.num.assign(k, std::vector<Fmpz>(r));
  out.den.assign(k, Fmpz());
  if (k == 0) {
    out.solved = true;
    return out;
  }
  if (r == 0) {
    for (Fmpz& d : out.den) fmpz_one(d.get());
    out.solved = true;
    return out;
  }
  // Hadamard: the denominator divides det S, |det S| ≤ Π ‖Sᵢ‖, and by
  // Cramer's rule each numerator is a determinant of S with one column
  // replaced by B_q, whose rows are no longer than ‖Sᵢ‖ + ‖B_q‖. The
  // reconstruction is unique once pᵏ > 2·N² for N above both.
  double bb = 0;
  for (const auto& col : b) {
    std::vector<const fmpz*> e;
    for (const Fmpz& q : col) e.push_back(q.get());
    bb = std::max(bb, rref_norm_bits(e));
  }
  double h = 0;
  for (const RrefIntRow& row : s) {
    std::vector<const fmpz*> e;
    for (const auto& entry : row) e.push_back(entry.second.get());
    h += std::max(rref_norm_bits(e), bb) + 1;
  }
  const double need = 2 * h + 2;
  const auto steps_max = static_cast<std::size_t>(std::ceil(need / std::log2(static_cast<double>(p)))) + 1;

  std::vector<std::vector<Fmpz>> res = b;  // res[q][i]
  // x[q][i] = Σ digits·pᵏ so far, in two parts: the flushed sum x below
  // p_base and the recent digits' sum in chunk (below p_chunk), so that
  // each step adds to small numbers and the long sum grows once per
  // kRrefLiftChunk steps.
  std::vector<std::vector<Fmpz>> x(k, std::vector<Fmpz>(r));
  std::vector<std::vector<Fmpz>> chunk(k, std::vector<Fmpz>(r));
  Fmpz pk, p_base, p_chunk, t;
  fmpz_one(pk.get());
  fmpz_one(p_base.get());
  fmpz_one(p_chunk.get());
  std::size_t in_chunk = 0;
  const auto flush = [&]() {
    for (std::size_t q = 0; q < k; ++q) {
      for (std::size_t i = 0; i < r; ++i) {
        fmpz_addmul(x[q][i].get(), p_base.get(), chunk[q][i].get());
        fmpz_zero(chunk[q][i].get());
      }
    }
    fmpz_mul(p_base.get(), p_base.get(), p_chunk.get());
    fmpz_one(p_chunk.get());
    in_chunk = 0;
  };
  RrefNmodMat rp(r, k, p), xp(r, k, p);
  std::vector<bool> done(k, false);
  std::size_t left = k;
  for (std::size_t step = 1; step <= steps_max; ++step) {
    if (std::optional<BudgetExceeded> st = poll_budget()) {
      out.stop = std::move(st);
      return out;
    }
    for (std::size_t q = 0; q < k; ++q) {
      for (std::size_t i = 0; i < r; ++i) rp.at(i, q) = fmpz_fdiv_ui(res[q][i].get(), p);
    }
    nmod_mat_mul(xp.get(), sinv.get(), rp.get());
    for (std::size_t q = 0; q < k; ++q) {
      for (std::size_t i = 0; i < r; ++i) fmpz_addmul_ui(chunk[q][i].get(), p_chunk.get(), xp.at(i, q));
    }
    fmpz_mul_ui(pk.get(), pk.get(), p);
    fmpz_mul_ui(p_chunk.get(), p_chunk.get(), p);
    if (++in_chunk == kRrefLiftChunk) flush();
    for (std::size_t i = 0; i < r; ++i) {
      for (const auto& [c, a] : s[i]) {
        for (std::size_t q = 0; q < k; ++q) fmpz_submul_ui(res[q][i].get(), a.get(), xp.at(c, q));
      }
      for (std::size_t q = 0; q < k; ++q) {
        if (fmpz_fdiv_ui(res[q][i].get(), p) != 0)
          panic("rational_rref_solve: a lifting residual is not divisible by p");
        fmpz_divexact_ui(res[q][i].get(), res[q][i].get(), p);
      }
    }
    if ((step & (step - 1)) != 0 && step != steps_max) continue;
    if (in_chunk > 0) flush();
    // Reconstruction with a running denominator per column.
    for (std::size_t q = 0; q < k; ++q) {
      if (done[q]) continue;
      Fmpz d, nn, dd;
      fmpz_one(d.get());
      bool ok = true;
      for (std::size_t i = 0; i < r && ok; ++i) {
        fmpz_mul(t.get(), x[q][i].get(), d.get());
        fmpz_mod(t.get(), t.get(), pk.get());
        ok = _fmpq_reconstruct_fmpz(nn.get(), dd.get(), t.get(), pk.get()) != 0;
        if (!ok) break;
        if (!fmpz_is_one(dd.get())) {
          for (std::size_t l = 0; l < i; ++l) fmpz_mul(out.num[q][l].get(), out.num[q][l].get(), dd.get());
          fmpz_mul(d.get(), d.get(), dd.get());
        }
        out.num[q][i] = nn;
      }
      if (!ok || !rref_lift_checks(s, out.num[q], d, b[q])) continue;
      out.den[q] = d;
      done[q] = true;
      --left;
    }
    if (left == 0) {
      out.solved = true;
      return out;
    }
  }
  return out;
}

// The inverse of S modulo p (S invertible modulo p by construction).
void rref_inverse_mod_p(const std::vector<RrefIntRow>& s, mp_limb_t p, RrefNmodMat& inv) {
  const std::size_t r = s.size();
  RrefNmodMat m(r, r, p);
  for (std::size_t i = 0; i < r; ++i) {
    for (const auto& [c, a] : s[i]) m.at(i, c) = fmpz_fdiv_ui(a.get(), p);
  }
  if (r > 0 && nmod_mat_inv(inv.get(), m.get()) == 0) panic("rational_rref_solve: a pivot block is singular modulo p");
}

// --- one prime ------------------------------------------------------------------

// The entry of a sparse row at column c (0 when absent).
const fmpz* rref_entry(const RrefIntRow& row, std::size_t c, const Fmpz& zero) {
  const auto it =
      std::lower_bound(row.begin(), row.end(), c, [](const auto& e, std::size_t col) { return e.first < col; });
  return it != row.end() && it->first == c ? it->second.get() : zero.get();
}

// The attempt with the prime p. Undecided: p divides a minor that matters
// (the certificate fails).
RrefSolveOutcome rref_solve_with_prime(const std::vector<RrefIntRow>& rows, std::size_t n, mp_limb_t p) {
  RrefEchelon ech = rref_echelon_mod_p(rows, n, p);
  if (ech.stop) return rref_solve_stopped(std::move(*ech.stop));
  const std::size_t r = ech.piv.size();
  std::vector<std::size_t> slot_of(n + 1, r);  // the pivot slot of a column, r for none
  for (std::size_t l = 0; l < r; ++l) slot_of[ech.piv[l]] = l;
  // S = A[src, piv] by sparse rows in slot columns.
  std::vector<RrefIntRow> s(r);
  for (std::size_t l = 0; l < r; ++l) {
    for (const auto& [c, q] : rows[ech.src[l]]) {
      if (slot_of[c] < r) s[l].emplace_back(slot_of[c], q);
    }
  }
  RrefNmodMat sinv(r, r, p);
  rref_inverse_mod_p(s, p, sinv);
  if (std::optional<BudgetExceeded> st = poll_budget()) return rref_solve_stopped(*st);
  const Fmpz zero;

  if (ech.witness) {
    // A witness row w proves inconsistency once y = e_w − Σ zₗ·e_{src l}
    // with Sᵀ·z = A[w, piv]ᵀ satisfies yᵀ·A = 0 and yᵀ·b ≠ 0 exactly.
    std::vector<RrefIntRow> st(r);
    for (std::size_t l = 0; l < r; ++l) {
      for (const auto& [c, q] : s[l]) st[c].emplace_back(l, q);
    }
    RrefNmodMat stinv(r, r, p);
    nmod_mat_transpose(stinv.get(), sinv.get());
    std::vector<std::vector<Fmpz>> rhs(1, std::vector<Fmpz>(r));
    const RrefIntRow& w = rows[*ech.witness];
    for (std::size_t l = 0; l < r; ++l) fmpz_set(rhs[0][l].get(), rref_entry(w, ech.piv[l], zero));
    RrefLifted z = rref_lift(st, stinv, rhs, p);
    if (z.stop) return rref_solve_stopped(std::move(*z.stop));
    if (!z.solved) return {};
    // den·y·[A | b], column by column.
    std::vector<Fmpz> comb(n + 1);
    for (const auto& [c, q] : w) fmpz_mul(comb[c].get(), q.get(), z.den[0].get());
    for (std::size_t l = 0; l < r; ++l) {
      if (fmpz_is_zero(z.num[0][l].get())) continue;
      for (const auto& [c, q] : rows[ech.src[l]]) fmpz_submul(comb[c].get(), q.get(), z.num[0][l].get());
    }
    for (std::size_t c = 0; c < n; ++c) {
      if (!fmpz_is_zero(comb[c].get())) return {};
    }
    if (fmpz_is_zero(comb[n].get())) return {};
    return rref_solve_kind(RrefSolveOutcome::Kind::Inconsistent);
  }

  // Consistent modulo p: the non-pivot columns K (the right-hand side the
  // last) each as a combination Y of the pivot columns, from the rows src.
  std::vector<std::size_t> free_cols;
  for (std::size_t c = 0; c <= n; ++c) {
    if (slot_of[c] == r) free_cols.push_back(c);
  }
  const std::size_t k = free_cols.size();
  std::vector<std::vector<Fmpz>> ynum(k);
  std::vector<Fmpz> yden(k);
  for (std::size_t q0 = 0; q0 < k; q0 += kRrefLiftColumns) {
    const std::size_t q1 = std::min(k, q0 + kRrefLiftColumns);
    std::vector<std::vector<Fmpz>> rhs(q1 - q0, std::vector<Fmpz>(r));
    for (std::size_t q = q0; q < q1; ++q) {
      for (std::size_t l = 0; l < r; ++l)
        fmpz_set(rhs[q - q0][l].get(), rref_entry(rows[ech.src[l]], free_cols[q], zero));
    }
    RrefLifted y = rref_lift(s, sinv, rhs, p);
    if (y.stop) return rref_solve_stopped(std::move(*y.stop));
    if (!y.solved) return {};
    for (std::size_t q = q0; q < q1; ++q) {
      ynum[q] = std::move(y.num[q - q0]);
      yden[q] = std::move(y.den[q - q0]);
    }
  }
  // The echelon shape: a non-pivot column uses only the pivot columns
  // before it.
  for (std::size_t q = 0; q < k; ++q) {
    for (std::size_t l = 0; l < r; ++l) {
      if (ech.piv[l] > free_cols[q] && !fmpz_is_zero(ynum[q][l].get())) return {};
    }
  }
  // A[:, piv]·Y = den·[A | b][:, K] on every row (the rows src hold by the
  // lifting's own check). Then piv is the pivot set over ℚ: every non-pivot
  // column depends on the pivot columns before it, and those are
  // independent (invertible modulo p).
  std::vector<bool> is_src(rows.size(), false);
  for (std::size_t i : ech.src) is_src[i] = true;
  std::vector<std::size_t> free_slot(n + 1, k);
  for (std::size_t q = 0; q < k; ++q) free_slot[free_cols[q]] = q;
  std::vector<Fmpz> acc(k);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (is_src[i]) continue;
    if (i % kRrefSolvePollRows == 0) {
      if (std::optional<BudgetExceeded> st = poll_budget()) return rref_solve_stopped(*st);
    }
    for (Fmpz& a : acc) fmpz_zero(a.get());
    for (const auto& [c, q] : rows[i]) {
      if (slot_of[c] < r) {
        const std::size_t l = slot_of[c];
        for (std::size_t j = 0; j < k; ++j) fmpz_addmul(acc[j].get(), q.get(), ynum[j][l].get());
      } else {
        fmpz_submul(acc[free_slot[c]].get(), q.get(), yden[free_slot[c]].get());
      }
    }
    for (const Fmpz& a : acc) {
      if (!fmpz_is_zero(a.get())) return {};
    }
  }
  RrefSolveOutcome out;
  out.kind = RrefSolveOutcome::Kind::Solved;
  out.solution.assign(n, BigRat(0));
  const std::size_t rhs_q = k - 1;  // column n is never a pivot of A
  const BigInt d = fmpz_to_integer(yden[rhs_q]);
  for (std::size_t l = 0; l < r; ++l) {
    BigRat v(fmpz_to_integer(ynum[rhs_q][l]), d);
    v.canonicalize();
    out.solution[ech.piv[l]] = std::move(v);
  }
  return out;
}

// Clears each kept row of its denominators into integer rows (column n the
// right-hand side) and runs the attempts. for_each(i, visit) visits the
// non-zero entries of kept row i by increasing column, the right-hand side
// last as column n.
template <class ForEach>
RrefSolveOutcome rref_solve_rows(std::size_t m, std::size_t n, ForEach for_each) {
  std::vector<RrefIntRow> rows(m);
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
      Fmpz v;
      fmpz_set_mpz(v.get(), scaled.get_mpz_t());
      rows[i].emplace_back(j, std::move(v));
    });
  }
  mp_limb_t p = kRrefPrimeFloor;
  for (int attempt = 0; attempt < kRrefSolvePrimes; ++attempt) {
    p = n_nextprime(p, 1);
    RrefSolveOutcome out = rref_solve_with_prime(rows, n, p);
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
  return rref_solve_rows(rows.size(), n, [&](std::size_t i, const auto& visit) {
    const std::vector<BigRat>& row = rows[i];
    for (std::size_t j = 0; j < n; ++j) {
      if (row[j] != 0) visit(j, row[j]);
    }
    if (rhs[i] != 0) visit(n, rhs[i]);
  });
}

SingleRowCascade single_row_cascade(const std::vector<SparseRationalRow>& rows, const std::vector<BigRat>& rhs,
                                    std::size_t n) {
  if (rhs.size() != rows.size()) panic("rational_rref_solve: one right-hand side per row");
  // A row with one unknown makes its column a pivot and fixes its value,
  // and substituting that value into the other rows leaves a system whose
  // pivot columns and Gauss–Jordan solution are those of the rest (no
  // combination of the other columns can involve the removed column, which
  // is alone in that row). Rows that become single in turn are taken too.
  SingleRowCascade out;
  out.fixed.resize(n);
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
  std::vector<bool> used(rows.size(), false);
  BigRat t;
  for (std::size_t q = 0; q < single.size(); ++q) {
    const std::size_t r = single[q];
    if (used[r] || work[r].size() != 1) continue;
    if (q % kRrefSolvePollRows == 0) {
      if (std::optional<BudgetExceeded> s = poll_budget()) {
        out.kind = RrefSolveOutcome::Kind::Stopped;
        out.stop = std::move(s);
        return out;
      }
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
        if (b[o] != 0) {  // 0 = b[o] ≠ 0
          out.kind = RrefSolveOutcome::Kind::Inconsistent;
          return out;
        }
      } else if (row.size() == 1) {
        single.push_back(o);
      }
    }
    out.fixed[c] = std::move(v);
  }
  // The remaining unknowns, in column order, and the remaining rows, each
  // sorted by column.
  std::vector<std::size_t> index(n, n);
  for (std::size_t j = 0; j < n; ++j) {
    if (out.fixed[j]) continue;
    index[j] = out.left.size();
    out.left.push_back(j);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (used[i] || (work[i].empty() && b[i] == 0)) continue;
    SparseRationalRow& row = out.rows.emplace_back();
    for (auto& [j, q] : work[i]) row.emplace_back(index[j], std::move(q));
    std::sort(row.begin(), row.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    out.rhs.push_back(std::move(b[i]));
  }
  out.kind = RrefSolveOutcome::Kind::Solved;
  return out;
}

std::vector<BigRat> single_row_cascade_solution(SingleRowCascade& c, std::vector<BigRat> rest) {
  if (rest.size() != c.left.size()) panic("rational_rref_solve: one value per remaining unknown");
  std::vector<BigRat> x(c.fixed.size());
  for (std::size_t k = 0; k < c.left.size(); ++k) x[c.left[k]] = std::move(rest[k]);
  for (std::size_t j = 0; j < x.size(); ++j) {
    if (c.fixed[j]) x[j] = std::move(*c.fixed[j]);
  }
  return x;
}

RrefSolveOutcome rational_rref_solve_sparse(const std::vector<SparseRationalRow>& rows, const std::vector<BigRat>& rhs,
                                            std::size_t n) {
  SingleRowCascade c = single_row_cascade(rows, rhs, n);
  if (c.kind != RrefSolveOutcome::Kind::Solved) {
    RrefSolveOutcome out = rref_solve_kind(c.kind);
    out.stop = std::move(c.stop);
    return out;
  }
  const std::size_t left = c.left.size();
  RrefSolveOutcome out = rref_solve_rows(c.rows.size(), left, [&](std::size_t i, const auto& visit) {
    for (const auto& [j, q] : c.rows[i]) visit(j, q);
    if (c.rhs[i] != 0) visit(left, c.rhs[i]);
  });
  if (out.kind == RrefSolveOutcome::Kind::Solved)
    out.solution = single_row_cascade_solution(c, std::move(out.solution));
  return out;
}

}  // namespace veltrane
