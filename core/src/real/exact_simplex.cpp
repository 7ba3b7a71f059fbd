// exact_simplex: a two-phase simplex over ℚ with Bland's rule.
//
// The method is the dense two-phase tableau method: standard-form rows with
// non-negative right-hand sides, one artificial column per row, phase one
// minimising the sum of the artificials, the artificials driven out of the
// basis (rows left with an artificial and nothing else are redundant), then
// phase two on the objective. Entering column: the lowest index with a
// negative reduced cost. Leaving row: the smallest ratio, ties to the row
// whose basic column is smallest. These choices fix the vertex reached.
//
// The tableau is not stored. Every tableau entry is (B⁻¹A)ᵢⱼ for the current
// basis B, so the code keeps only what determines it, in integers:
//   D = det B (kept positive),  M = D·B⁻¹,  x = D·B⁻¹b,  y = D·c_Bᵀ·B⁻¹,
// after scaling each row by the least common multiple of its denominators
// (its artificial column scaled alike, which leaves every tableau entry, and
// so every pivot decision, as it was). A pivot on row r, column j with
// α = M·A_j updates them without fractions: the new determinant is α_r and
// each other row becomes (α_r·M_i − α_i·M_r) / D, a division that is always
// exact (the entries are minors of the basis). The columns of the Gram
// programs have at most three non-zeros, so pricing a column costs at most
// three products and a pivot about m² of them, on FLINT integers that stay
// in one machine word while they are small.
//
// A redundant row keeps its artificial basic column through phase two
// instead of being deleted: its tableau row is zero on every standard
// column, so it never leaves, and its artificial costs nothing there. The
// remaining rows then see exactly the tableau of the method above; only the
// pivot cap of phase two counts the rows that were kept.
#include "real/exact_simplex.hpp"

#include <flint/fmpz.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "base/panic.hpp"
#include "real/sos_budget.hpp"

namespace veltrane {

LinearProgram LinearProgram::with_vars(std::size_t n) {
  LinearProgram p;
  p.num_vars = n;
  p.objective.assign(n, BigRat(0));
  return p;
}

namespace {

// A fixed-length array of FLINT integers, all zero at first.
class LpIntArray {
 public:
  explicit LpIntArray(std::size_t n = 0) : v_(n) {
    for (fmpz& x : v_) fmpz_init(&x);
  }
  ~LpIntArray() {
    for (fmpz& x : v_) fmpz_clear(&x);
  }
  LpIntArray(const LpIntArray&) = delete;
  LpIntArray& operator=(const LpIntArray&) = delete;
  LpIntArray(LpIntArray&& o) noexcept = default;
  LpIntArray& operator=(LpIntArray&& o) noexcept {
    std::swap(v_, o.v_);
    return *this;
  }

  fmpz* operator[](std::size_t i) { return &v_[i]; }
  const fmpz* operator[](std::size_t i) const { return &v_[i]; }
  std::size_t size() const { return v_.size(); }

 private:
  std::vector<fmpz> v_;
};

// One FLINT integer.
class LpInt {
 public:
  LpInt() { fmpz_init(v_); }
  ~LpInt() { fmpz_clear(v_); }
  LpInt(const LpInt&) = delete;
  LpInt& operator=(const LpInt&) = delete;
  fmpz* get() { return v_; }
  const fmpz* get() const { return v_; }

 private:
  fmpz_t v_;
};

void lp_set(fmpz* out, const BigInt& v) { fmpz_set_mpz(out, v.get_mpz_t()); }

BigRat lp_ratio(const fmpz* num, const fmpz* den) {
  BigRat q;
  fmpz_get_mpz(q.get_num_mpz_t(), num);
  fmpz_get_mpz(q.get_den_mpz_t(), den);
  q.canonicalize();
  return q;
}

std::uint64_t lp_pivot_cap(std::size_t rows, std::size_t cols) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t m = rows;
  const std::uint64_t n1 = std::uint64_t{cols} + 1;
  if (m != 0 && n1 > kMax / 50 / m) return kMax;
  const std::uint64_t base = 50 * m * n1;
  return base > kMax - 200000 ? kMax : base + 200000;
}

enum class LpPhaseEnd : std::uint8_t { Optimal, Unbounded, Limit };

// The program in integer standard form with its basis state.
class LpSolver {
 public:
  LpSolver(const LinearProgram& program) : n_(program.num_vars), m_(program.constraints.size()) {
    std::size_t inequalities = 0;
    for (const LpConstraint& c : program.constraints) inequalities += c.relation != LpRelation::Equal ? 1 : 0;
    o_ = n_ + inequalities;
    build_columns(program);
  }

  LpOutcome solve(const LinearProgram& program) {
    start_phase_one();
    std::vector<BigInt> phase_one_cost(o_ + m_, BigInt(0));
    for (std::size_t l = 0; l < m_; ++l) phase_one_cost[o_ + l] = 1;
    LpPhaseEnd end = run_phase(o_ + m_, phase_one_cost, m_);
    if (end == LpPhaseEnd::Limit) return {LpOutcome::Kind::IterationLimit, {}};
    if (end == LpPhaseEnd::Unbounded) return {LpOutcome::Kind::Unbounded, {}};
    LpInt value;
    objective_value(phase_one_cost, value.get());
    if (fmpz_sgn(value.get()) > 0) return {LpOutcome::Kind::Infeasible, {}};

    std::size_t kept_rows = drive_out_artificials();

    // The objective resized to the standard columns, scaled to integers.
    BigInt scale = 1;
    for (std::size_t j = 0; j < o_ && j < program.objective.size(); ++j) {
      mpz_lcm(scale.get_mpz_t(), scale.get_mpz_t(), program.objective[j].get_den_mpz_t());
    }
    std::vector<BigInt> cost(o_, BigInt(0));
    for (std::size_t j = 0; j < o_ && j < program.objective.size(); ++j) {
      const BigRat& c = program.objective[j];
      cost[j] = c.get_num() * (scale / c.get_den());
    }
    end = run_phase(o_, cost, kept_rows);
    if (end == LpPhaseEnd::Limit) return {LpOutcome::Kind::IterationLimit, {}};
    if (end == LpPhaseEnd::Unbounded) return {LpOutcome::Kind::Unbounded, {}};

    LpOutcome out{LpOutcome::Kind::Optimal, std::vector<BigRat>(n_, BigRat(0))};
    for (std::size_t pos = 0; pos < m_; ++pos) {
      if (basis_[pos] < n_) out.point[basis_[pos]] = lp_ratio(x_[pos], det_.get());
    }
    return out;
  }

 private:
  // Standard-form rows (slacks, right-hand sides made non-negative), each
  // scaled by the lcm of its denominators, stored by column.
  void build_columns(const LinearProgram& program) {
    std::vector<std::vector<std::pair<std::size_t, BigRat>>> by_col(o_ + m_);
    rhs_ = LpIntArray(m_);
    row_scale_.assign(m_, BigInt(1));
    std::size_t slack = n_;
    std::vector<std::pair<std::size_t, BigRat>> row;
    for (std::size_t i = 0; i < m_; ++i) {
      const LpConstraint& c = program.constraints[i];
      row.clear();
      const std::size_t len = std::min(c.coefficients.size(), o_);
      for (std::size_t j = 0; j < len; ++j) {
        if (c.coefficients[j] != 0) row.emplace_back(j, c.coefficients[j]);
      }
      if (c.relation != LpRelation::Equal) {
        // A coefficient list longer than n may already reach the slack
        // columns; the slack entry replaces what is there.
        auto it = std::find_if(row.begin(), row.end(), [&](const auto& e) { return e.first == slack; });
        const BigRat s = c.relation == LpRelation::AtLeast ? -1 : 1;
        if (it != row.end()) {
          it->second = s;
        } else {
          row.emplace_back(slack, s);
        }
        ++slack;
      }
      BigRat b = c.rhs;
      if (b < 0) {
        b = -b;
        for (auto& e : row) e.second = -e.second;
      }
      BigInt scale = b.get_den();
      for (const auto& e : row) mpz_lcm(scale.get_mpz_t(), scale.get_mpz_t(), e.second.get_den_mpz_t());
      row_scale_[i] = scale;
      lp_set(rhs_[i], b.get_num() * (scale / b.get_den()));
      for (const auto& e : row) {
        if (e.second != 0) by_col[e.first].emplace_back(i, e.second * scale);
      }
      by_col[o_ + i].emplace_back(i, BigRat(scale));
    }
    col_start_.assign(o_ + m_ + 1, 0);
    for (std::size_t j = 0; j < o_ + m_; ++j) col_start_[j + 1] = col_start_[j] + by_col[j].size();
    col_row_.resize(col_start_.back());
    col_val_ = LpIntArray(col_start_.back());
    for (std::size_t j = 0; j < o_ + m_; ++j) {
      std::size_t k = col_start_[j];
      for (const auto& [i, v] : by_col[j]) {
        col_row_[k] = i;
        lp_set(col_val_[k], v.get_num());
        ++k;
      }
    }
  }

  // The artificial basis: B = diag(s), D = Π s, M = D·B⁻¹.
  void start_phase_one() {
    basis_.resize(m_);
    is_basic_.assign(o_ + m_, 0);
    fmpz_one(det_.get());
    for (std::size_t i = 0; i < m_; ++i) {
      LpInt s;
      lp_set(s.get(), row_scale_[i]);
      fmpz_mul(det_.get(), det_.get(), s.get());
    }
    inv_ = LpIntArray(m_ * m_);
    x_ = LpIntArray(m_);
    y_ = LpIntArray(m_);
    alpha_ = LpIntArray(m_);
    for (std::size_t i = 0; i < m_; ++i) {
      basis_[i] = o_ + i;
      is_basic_[o_ + i] = 1;
      LpInt s;
      lp_set(s.get(), row_scale_[i]);
      fmpz_divexact(inv_[i * m_ + i], det_.get(), s.get());
      fmpz_mul(x_[i], inv_[i * m_ + i], rhs_[i]);
    }
  }

  // y = c_Bᵀ·M for the phase's cost.
  void compute_duals(const std::vector<BigInt>& cost) {
    LpInt c;
    for (std::size_t i = 0; i < m_; ++i) fmpz_zero(y_[i]);
    for (std::size_t pos = 0; pos < m_; ++pos) {
      const std::size_t b = basis_[pos];
      if (b >= cost.size() || cost[b] == 0) continue;
      lp_set(c.get(), cost[b]);
      for (std::size_t i = 0; i < m_; ++i) {
        if (!fmpz_is_zero(inv_[pos * m_ + i])) fmpz_addmul(y_[i], c.get(), inv_[pos * m_ + i]);
      }
    }
  }

  // D·(c_B·x_B): the objective value times D (same sign, D > 0).
  void objective_value(const std::vector<BigInt>& cost, fmpz* v) {
    fmpz_zero(v);
    LpInt c;
    for (std::size_t pos = 0; pos < m_; ++pos) {
      const std::size_t b = basis_[pos];
      if (b >= cost.size() || cost[b] == 0) continue;
      lp_set(c.get(), cost[b]);
      fmpz_addmul(v, c.get(), x_[pos]);
    }
  }

  // α = M·A_j.
  void compute_column(std::size_t j) {
    for (std::size_t pos = 0; pos < m_; ++pos) {
      fmpz* a = alpha_[pos];
      fmpz_zero(a);
      const fmpz* row = inv_[pos * m_];
      for (std::size_t k = col_start_[j]; k < col_start_[j + 1]; ++k) {
        const fmpz* mi = row + col_row_[k];
        if (!fmpz_is_zero(mi)) fmpz_addmul(a, mi, col_val_[k]);
      }
    }
  }

  // Whether the tableau entry in row pos, column j is non-zero.
  bool entry_nonzero(std::size_t pos, std::size_t j) {
    LpInt t;
    const fmpz* row = inv_[pos * m_];
    for (std::size_t k = col_start_[j]; k < col_start_[j + 1]; ++k) fmpz_addmul(t.get(), row + col_row_[k], col_val_[k]);
    return !fmpz_is_zero(t.get());
  }

  // Pivots on row r, column j (α = M·A_j computed); with a cost, the duals
  // follow, `reduced` being D times the entering reduced cost.
  void pivot(std::size_t r, std::size_t j, const fmpz* reduced) {
    const fmpz* ar = alpha_[r];
    LpInt t;
    fmpz* tt = t.get();
    const fmpz* d = det_.get();
    const fmpz* mr = inv_[r * m_];
    for (std::size_t pos = 0; pos < m_; ++pos) {
      if (pos == r) continue;
      const fmpz* ap = alpha_[pos];
      fmpz* mp = inv_[pos * m_];
      if (fmpz_is_zero(ap)) {
        if (fmpz_equal(ar, d)) continue;
        for (std::size_t i = 0; i < m_; ++i) {
          if (fmpz_is_zero(mp + i)) continue;
          fmpz_mul(tt, ar, mp + i);
          fmpz_divexact(mp + i, tt, d);
        }
        fmpz_mul(tt, ar, x_[pos]);
        fmpz_divexact(x_[pos], tt, d);
        continue;
      }
      for (std::size_t i = 0; i < m_; ++i) {
        if (fmpz_is_zero(mp + i)) {
          if (fmpz_is_zero(mr + i)) continue;
          fmpz_mul(tt, ap, mr + i);
          fmpz_neg(tt, tt);
        } else {
          fmpz_mul(tt, ar, mp + i);
          if (!fmpz_is_zero(mr + i)) fmpz_submul(tt, ap, mr + i);
        }
        fmpz_divexact(mp + i, tt, d);
      }
      fmpz_mul(tt, ar, x_[pos]);
      fmpz_submul(tt, ap, x_[r]);
      fmpz_divexact(x_[pos], tt, d);
    }
    if (reduced != nullptr) {
      for (std::size_t i = 0; i < m_; ++i) {
        fmpz_mul(tt, ar, y_[i]);
        fmpz_addmul(tt, reduced, mr + i);
        fmpz_divexact(y_[i], tt, d);
      }
    }
    fmpz_set(det_.get(), ar);
    is_basic_[basis_[r]] = 0;
    is_basic_[j] = 1;
    basis_[r] = j;
    if (fmpz_sgn(det_.get()) < 0) {
      // Only a pivot that drives out an artificial can meet a negative
      // entry; the state is negated to keep D > 0.
      fmpz_neg(det_.get(), det_.get());
      for (std::size_t k = 0; k < m_ * m_; ++k) fmpz_neg(inv_[k], inv_[k]);
      for (std::size_t k = 0; k < m_; ++k) {
        fmpz_neg(x_[k], x_[k]);
        fmpz_neg(y_[k], y_[k]);
      }
    }
  }

  // D times the reduced cost of column j: D·c_j − yᵀA_j.
  void reduced_cost(std::size_t j, const fmpz* dc, fmpz* out) {
    fmpz_set(out, dc);
    for (std::size_t k = col_start_[j]; k < col_start_[j + 1]; ++k) {
      const fmpz* yi = y_[col_row_[k]];
      if (!fmpz_is_zero(yi)) fmpz_submul(out, yi, col_val_[k]);
    }
  }

  LpPhaseEnd run_phase(std::size_t ncols, const std::vector<BigInt>& cost, std::size_t rows_for_cap) {
    compute_duals(cost);
    // D·c_j for every column with a non-zero cost, refreshed when D changes.
    std::vector<std::size_t> costed;
    for (std::size_t j = 0; j < ncols; ++j) {
      if (cost[j] != 0) costed.push_back(j);
    }
    LpIntArray dcost(ncols);
    LpIntArray cost_int(ncols);
    for (std::size_t j : costed) lp_set(cost_int[j], cost[j]);
    auto refresh_dcost = [&] {
      for (std::size_t j : costed) fmpz_mul(dcost[j], cost_int[j], det_.get());
    };
    refresh_dcost();

    const std::uint64_t limit = lp_pivot_cap(rows_for_cap, ncols);
    LpInt red;
    LpInt lhs;
    LpInt rhs;
    for (std::uint64_t k = 1;; ++k) {
      std::size_t enter = ncols;
      for (std::size_t j = 0; j < ncols; ++j) {
        if (is_basic_[j] != 0) continue;
        reduced_cost(j, dcost[j], red.get());
        if (fmpz_sgn(red.get()) < 0) {
          enter = j;
          break;
        }
      }
      if (enter == ncols) return LpPhaseEnd::Optimal;
      compute_column(enter);
      std::size_t leave = m_;
      for (std::size_t pos = 0; pos < m_; ++pos) {
        if (fmpz_sgn(alpha_[pos]) <= 0) continue;
        if (leave == m_) {
          leave = pos;
          continue;
        }
        // x_pos / α_pos against x_leave / α_leave, both denominators > 0.
        fmpz_mul(lhs.get(), x_[pos], alpha_[leave]);
        fmpz_mul(rhs.get(), x_[leave], alpha_[pos]);
        const int c = fmpz_cmp(lhs.get(), rhs.get());
        if (c < 0 || (c == 0 && basis_[pos] < basis_[leave])) leave = pos;
      }
      if (leave == m_) return LpPhaseEnd::Unbounded;
      if (!sos_budget_ok()) return LpPhaseEnd::Limit;
      pivot(leave, enter, red.get());
      refresh_dcost();
      if (k == limit) return LpPhaseEnd::Limit;
    }
  }

  // Pivots every artificial out of the basis where a standard column can
  // replace it; the rows where none can are redundant (their count is
  // subtracted from the rows that phase two counts).
  std::size_t drive_out_artificials() {
    std::size_t kept = m_;
    for (std::size_t pos = 0; pos < m_; ++pos) {
      if (basis_[pos] < o_) continue;
      std::size_t col = o_;
      for (std::size_t l = 0; l < o_; ++l) {
        if (is_basic_[l] == 0 && entry_nonzero(pos, l)) {
          col = l;
          break;
        }
      }
      if (col == o_) {
        --kept;
        continue;
      }
      compute_column(col);
      pivot(pos, col, nullptr);
    }
    return kept;
  }

  std::size_t n_;
  std::size_t m_;
  std::size_t o_ = 0;
  std::vector<BigInt> row_scale_;
  LpIntArray rhs_;
  std::vector<std::size_t> col_start_;
  std::vector<std::size_t> col_row_;
  LpIntArray col_val_;
  std::vector<std::size_t> basis_;
  std::vector<unsigned char> is_basic_;
  LpInt det_;
  LpIntArray inv_;
  LpIntArray x_;
  LpIntArray y_;
  LpIntArray alpha_;
};

}  // namespace

LpOutcome exact_simplex(const LinearProgram& program) {
  if (program.constraints.empty()) {
    for (const BigRat& c : program.objective) {
      if (c < 0) return {LpOutcome::Kind::Unbounded, {}};
    }
    return {LpOutcome::Kind::Optimal, std::vector<BigRat>(program.num_vars, BigRat(0))};
  }
  LpSolver solver(program);
  return solver.solve(program);
}

}  // namespace veltrane
