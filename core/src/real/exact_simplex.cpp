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
// basis B, so the code keeps only what determines it: the rows of B⁻¹, each
// as integers over its own positive denominator in lowest terms (with the
// row's basic value over the same denominator), and the duals y = c_B·B⁻¹
// likewise, after scaling each constraint row by the least common multiple
// of its denominators (its artificial column scaled alike, which leaves
// every tableau entry, and so every pivot decision, as it was). A pivot on
// row r, column j, with αᵢ = B⁻¹ᵢ·A_j, changes only the rows where αᵢ ≠ 0:
// row r is divided by α_r (its denominator alone changes) and each other
// such row i becomes B⁻¹ᵢ − (αᵢ/α_r)·B⁻¹_r. Kept in lowest terms these rows
// stay small (a few dozen bits on the Gram programs, while the determinant
// of the basis runs to about a hundred), so nearly all arithmetic is on
// FLINT integers of one machine word; pricing a column runs in 64-bit
// integers whenever the duals and the column fit, and FLINT integers
// otherwise. The Gram programs' columns have at most three non-zeros.
//
// While every one of these integers stays within 31 bits (the rows, their
// values and denominators, the duals, and the pivot's column entries and
// reduced cost), the state lives in plain 64-bit integers instead, where a
// pivot's products and differences cannot overflow, and sums of products
// are formed in 128 bits. The first value past that bound moves the whole
// state, exactly, into the FLINT integers, and the method goes on there;
// either way every value, and so every pivot decision, is the same.
//
// A redundant row keeps its artificial basic column through phase two
// instead of being deleted: its tableau row is zero on every standard
// column, so it never leaves, and its artificial costs nothing there. The
// remaining rows then see exactly the tableau of the method above; only the
// pivot cap of phase two counts the rows that were kept.
#include "real/exact_simplex.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <limits>
#include <optional>

#include "base/panic.hpp"
#include "flint/flint.hpp"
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

// Whether v fits in `bits` bits as a signed value (|v| < 2^bits).
bool lp_fits(const fmpz* v, unsigned bits) { return fmpz_bits(v) <= bits; }

// g = gcd(g, v) for v ≠ 0, by the binary method on machine words when both
// are small (FLINT hands even those to GMP).
void lp_gcd_into(fmpz* g, const fmpz* v) {
  if (!COEFF_IS_MPZ(*g) && !COEFF_IS_MPZ(*v)) {
    std::uint64_t a = static_cast<std::uint64_t>(*g < 0 ? -*g : *g);
    std::uint64_t b = static_cast<std::uint64_t>(*v < 0 ? -*v : *v);
    if (a == 0) {
      fmpz_set_ui(g, b);
      return;
    }
    const int shift = __builtin_ctzll(a | b);
    a >>= __builtin_ctzll(a);
    while (b != 0) {
      b >>= __builtin_ctzll(b);
      if (a > b) std::swap(a, b);
      b -= a;
    }
    fmpz_set_ui(g, a << shift);
    return;
  }
  fmpz_gcd(g, g, v);
}

__extension__ typedef __int128 LpI128;
__extension__ typedef unsigned __int128 LpU128;

// gcd(a, b) of two non-negative machine words, a ≠ 0, by the binary
// method without data-dependent branches in its loop.
std::uint64_t lp_gcd64(std::uint64_t a, std::uint64_t b) {
  if (b == 0) return a;
  const int shift = __builtin_ctzll(a | b);
  a >>= __builtin_ctzll(a);
  do {
    b >>= __builtin_ctzll(b);
    const std::uint64_t lo = a < b ? a : b;
    const std::uint64_t hi = a < b ? b : a;
    a = lo;
    b = hi - lo;
  } while (b != 0);
  return a << shift;
}

// Divides by d values that d divides exactly: a shift by d's power of two
// and a product with the inverse of its odd part modulo 2^64.
struct LpExactDivisor {
  explicit LpExactDivisor(std::uint64_t d) : shift(__builtin_ctzll(d)) {
    const std::uint64_t odd = d >> shift;
    std::uint64_t x = odd;  // correct to 3 bits; each step doubles them
    for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
    inverse = x;
  }
  std::int64_t operator()(std::int64_t v) const {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(v >> shift) * inverse);
  }
  int shift;
  std::uint64_t inverse;
};

std::uint64_t lp_abs64(std::int64_t v) {
  return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// The bound of the 64-bit state: a·b ± c·d stays below 2^63 for any four
// values within it.
constexpr std::int64_t kLpSmallMax = (std::int64_t{1} << 31) - 1;

// A row of the 64-bit state is reduced once a value passes this.
constexpr std::uint64_t kLpReduceAt = std::uint64_t{1} << 24;

bool lp_small128(LpI128 v) { return v <= kLpSmallMax && v >= -kLpSmallMax; }

BigRat lp_ratio64(std::int64_t num, std::int64_t den) {
  BigRat q{BigInt(static_cast<long>(num)), BigInt(static_cast<long>(den))};
  q.canonicalize();
  return q;
}

// Integers up to this many bits take the 64-bit pricing: a sum of three
// products of such a dual and a column entry, plus the cost term, cannot
// overflow.
constexpr unsigned kLpFastBits = 29;

// The pricing columns side by side: column j's (at most three) entries as
// rows row[e][j] and values value[e][j], padded with value 0 at row 0.
struct LpPricingLanes {
  std::vector<std::int32_t> row[3];
  std::vector<std::int64_t> value[3];
  // Per four columns from 4q: whether the four have the same rows (as the
  // squares of one pair of basis monomials do), read once instead of
  // gathered.
  std::vector<unsigned char> same_rows;
};

// Set by ExactSimplexScalarOnly: this thread's solvers keep to the scalar
// loops.
thread_local bool lp_scalar_only = false;

// Whether the four-lane loops may run: AVX2 on the processor, and enabled
// by the operating system (the check reads XGETBV as well as CPUID), and not
// switched off on this thread. Elsewhere the scalar loops compute the same
// values.
bool lp_use_avx2() {
#if defined(__x86_64__)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has && !lp_scalar_only;
#else
  return false;
#endif
}

#if defined(__x86_64__)
// Bland's entering column over the 64-bit duals, four columns at a time:
// the lowest non-basic j < ncols with dy·c_j − Σ y_row·a < 0, or ncols. Every
// factor fits in 31 bits (the duals and dy) or 29 (costs and entries), so
// each product is exact in a 64-bit lane and the sum of four stays below
// 2^62: every value is the scalar pricing's.
__attribute__((target("avx2"))) std::size_t lp_first_entering_avx2(const LpPricingLanes& lanes,
                                                                   const std::int64_t* duals, std::int64_t dual_den,
                                                                   const std::int64_t* cost,
                                                                   const unsigned char* is_basic, std::size_t ncols) {
  const __m256i den = _mm256_set1_epi64x(dual_den);
  const auto* y = reinterpret_cast<const long long*>(duals);
  std::size_t j = 0;
  for (; j + 4 <= ncols; j += 4) {
    __m256i v = _mm256_mul_epi32(den, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cost + j)));
    const bool same = lanes.same_rows[j / 4] != 0;
    for (int e = 0; e < 3; ++e) {
      const std::int32_t* rows = lanes.row[e].data() + j;
      const __m256i yv = same ? _mm256_set1_epi64x(duals[rows[0]])
                              : _mm256_i32gather_epi64(y, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows)), 8);
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.value[e].data() + j));
      v = _mm256_sub_epi64(v, _mm256_mul_epi32(yv, a));
    }
    for (int negative = _mm256_movemask_pd(_mm256_castsi256_pd(v)); negative != 0; negative &= negative - 1) {
      const std::size_t c = j + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(negative)));
      if (is_basic[c] == 0) return c;
    }
  }
  for (; j < ncols; ++j) {
    if (is_basic[j] != 0) continue;
    std::int64_t v = dual_den * cost[j];
    for (int e = 0; e < 3; ++e) v -= duals[lanes.row[e][j]] * lanes.value[e][j];
    if (v < 0) return j;
  }
  return ncols;
}

#endif

// x[i] ← a·x[i] − b·z[i] for i < count, every factor within 31 bits (so
// each product is exact in 64 bits and the difference below 2^63); the OR
// of the new |x[i]|.
std::uint64_t lp_combine_rows(std::int64_t* x, const std::int64_t* z, std::int64_t a, std::int64_t b,
                              std::size_t count) {
  std::uint64_t big = 0;
  for (std::size_t i = 0; i < count; ++i) {
    x[i] = a * x[i] - b * z[i];
    big |= lp_abs64(x[i]);
  }
  return big;
}

#if defined(__x86_64__)
// The same four lanes at a time: a 31-bit factor is its own low 32 bits, so
// the signed 32 × 32 → 64 products are the scalar ones.
__attribute__((target("avx2"))) std::uint64_t lp_combine_rows_avx2(std::int64_t* x, const std::int64_t* z,
                                                                   std::int64_t a, std::int64_t b, std::size_t count) {
  const __m256i av = _mm256_set1_epi64x(a);
  const __m256i bv = _mm256_set1_epi64x(b);
  const __m256i zero = _mm256_setzero_si256();
  __m256i big = zero;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256i xv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
    const __m256i zv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z + i));
    const __m256i v = _mm256_sub_epi64(_mm256_mul_epi32(av, xv), _mm256_mul_epi32(bv, zv));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + i), v);
    const __m256i sign = _mm256_cmpgt_epi64(zero, v);
    big = _mm256_or_si256(big, _mm256_sub_epi64(_mm256_xor_si256(v, sign), sign));
  }
  const __m128i half = _mm_or_si128(_mm256_castsi256_si128(big), _mm256_extracti128_si256(big, 1));
  std::uint64_t out =
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) | static_cast<std::uint64_t>(_mm_extract_epi64(half, 1));
  return out | lp_combine_rows(x + i, z + i, a, b, count - i);
}
#endif

// The program in integer standard form with its basis state.
class LpSolver {
 public:
  LpSolver(const LinearProgram& program) : n_(program.num_vars), m_(program.constraints.size()) {
    std::size_t inequalities = 0;
    for (const LpConstraint& c : program.constraints) inequalities += c.relation != LpRelation::Equal ? 1 : 0;
    o_ = n_ + inequalities;
    build_columns(program);
  }

  LpSolver(const SparseEqualityProgram& program) : n_(program.num_vars), m_(program.rhs.size()), o_(n_) {
    build_sparse_columns(program);
  }

  LpOutcome solve(const std::vector<BigRat>& objective) {
    start_phase_one();
    std::vector<BigInt> phase_one_cost(o_ + m_);  // zeros
    for (std::size_t l = 0; l < m_; ++l) phase_one_cost[o_ + l] = 1;
    LpPhaseEnd end = run_phase(o_ + m_, phase_one_cost, m_);
    if (end == LpPhaseEnd::Limit) return {LpOutcome::Kind::IterationLimit, {}};
    if (end == LpPhaseEnd::Unbounded) return {LpOutcome::Kind::Unbounded, {}};
    if (objective_value(phase_one_cost) > 0) return {LpOutcome::Kind::Infeasible, {}};

    const std::size_t kept_rows = drive_out_artificials();

    // The objective resized to the standard columns, scaled to integers.
    BigInt scale = 1;
    for (std::size_t j = 0; j < o_ && j < objective.size(); ++j) {
      mpz_lcm(scale.get_mpz_t(), scale.get_mpz_t(), objective[j].get_den_mpz_t());
    }
    std::vector<BigInt> cost(o_);  // zeros
    for (std::size_t j = 0; j < o_ && j < objective.size(); ++j) {
      const BigRat& c = objective[j];
      cost[j] = c.get_num() * (scale / c.get_den());
    }
    end = run_phase(o_, cost, kept_rows);
    if (end == LpPhaseEnd::Limit) return {LpOutcome::Kind::IterationLimit, {}};
    if (end == LpPhaseEnd::Unbounded) return {LpOutcome::Kind::Unbounded, {}};

    LpOutcome out{LpOutcome::Kind::Optimal, std::vector<BigRat>(n_)};
    for (std::size_t pos = 0; pos < m_; ++pos) {
      if (basis_[pos] >= n_) continue;
      out.point[basis_[pos]] = small_ ? lp_ratio64(sx_[pos], sden_[pos]) : lp_ratio(x_[pos], den_[pos]);
    }
    return out;
  }

 private:
  // Standard-form rows (slacks, right-hand sides made non-negative), each
  // scaled by the lcm of its denominators, stored by column.
  void build_columns(const LinearProgram& program) {
    static const BigRat kOne(1);
    static const BigRat kMinusOne(-1);
    // (column, row, scaled integer value), row by row.
    struct Entry {
      std::size_t col;
      std::size_t row;
      Fmpz value;
    };
    std::vector<Entry> entries;
    rhs_ = LpIntArray(m_);
    row_scale_.assign(m_, BigInt(1));
    std::size_t slack = n_;
    std::vector<std::pair<std::size_t, const BigRat*>> row;
    BigInt quotient;
    Fmpz factor;
    for (std::size_t i = 0; i < m_; ++i) {
      const LpConstraint& c = program.constraints[i];
      row.clear();
      const std::size_t len = std::min(c.coefficients.size(), o_);
      for (std::size_t j = 0; j < len; ++j) {
        if (c.coefficients[j] != 0) row.emplace_back(j, &c.coefficients[j]);
      }
      if (c.relation != LpRelation::Equal) {
        // A coefficient list longer than n may already reach the slack
        // columns; the slack entry replaces what is there.
        auto it = std::find_if(row.begin(), row.end(), [&](const auto& e) { return e.first == slack; });
        const BigRat* s = c.relation == LpRelation::AtLeast ? &kMinusOne : &kOne;
        if (it != row.end()) {
          it->second = s;
        } else {
          row.emplace_back(slack, s);
        }
        ++slack;
      }
      // A negative right-hand side negates the row.
      const bool negate = c.rhs < 0;
      BigInt scale = c.rhs.get_den();
      for (const auto& e : row) {
        if (e.second->get_den() != 1) mpz_lcm(scale.get_mpz_t(), scale.get_mpz_t(), e.second->get_den_mpz_t());
      }
      row_scale_[i] = scale;
      mpz_divexact(quotient.get_mpz_t(), scale.get_mpz_t(), c.rhs.get_den_mpz_t());
      mpz_mul(quotient.get_mpz_t(), quotient.get_mpz_t(), c.rhs.get_num_mpz_t());
      mpz_abs(quotient.get_mpz_t(), quotient.get_mpz_t());
      lp_set(rhs_[i], quotient);
      lp_set(factor.get(), scale);
      for (const auto& [j, v] : row) {
        Entry& e = entries.emplace_back(Entry{j, i, Fmpz()});
        if (v->get_den() == 1) {
          fmpz_set_mpz(e.value.get(), v->get_num_mpz_t());
          fmpz_mul(e.value.get(), e.value.get(), factor.get());
        } else {
          mpz_divexact(quotient.get_mpz_t(), scale.get_mpz_t(), v->get_den_mpz_t());
          mpz_mul(quotient.get_mpz_t(), quotient.get_mpz_t(), v->get_num_mpz_t());
          lp_set(e.value.get(), quotient);
        }
        if (negate) fmpz_neg(e.value.get(), e.value.get());
      }
      Entry& a = entries.emplace_back(Entry{o_ + i, i, Fmpz()});
      fmpz_set(a.value.get(), factor.get());
    }
    col_start_.assign(o_ + m_ + 1, 0);
    for (const Entry& e : entries) ++col_start_[e.col + 1];
    for (std::size_t j = 0; j < o_ + m_; ++j) col_start_[j + 1] += col_start_[j];
    col_row_.resize(col_start_.back());
    col_val_ = LpIntArray(col_start_.back());
    col_val64_.assign(col_start_.back(), 0);
    std::vector<std::size_t> fill(col_start_.begin(), col_start_.end() - 1);
    for (Entry& e : entries) {
      const std::size_t k = fill[e.col]++;
      col_row_[k] = e.row;
      fmpz_swap(col_val_[k], e.value.get());
    }
    set_column_flags();
  }

  // The same columns from a program given by columns: each row scaled by
  // its right-hand side's denominator (the coefficients are integers), and
  // negated with a negative right-hand side.
  void build_sparse_columns(const SparseEqualityProgram& program) {
    rhs_ = LpIntArray(m_);
    row_scale_.assign(m_, BigInt(1));
    std::vector<unsigned char> negate(m_, 0);
    BigInt magnitude;
    for (std::size_t i = 0; i < m_; ++i) {
      const BigRat& b = program.rhs[i];
      row_scale_[i] = b.get_den();
      negate[i] = b < 0 ? 1 : 0;
      mpz_abs(magnitude.get_mpz_t(), b.get_num_mpz_t());
      lp_set(rhs_[i], magnitude);
    }
    col_start_.assign(o_ + m_ + 1, 0);
    for (std::size_t j = 0; j < n_ && j < program.columns.size(); ++j) {
      for (const auto& [i, v] : program.columns[j]) col_start_[j + 1] += v != 0 && i < m_ ? 1 : 0;
    }
    for (std::size_t i = 0; i < m_; ++i) col_start_[o_ + i + 1] = 1;
    for (std::size_t j = 0; j < o_ + m_; ++j) col_start_[j + 1] += col_start_[j];
    col_row_.resize(col_start_.back());
    col_val_ = LpIntArray(col_start_.back());
    col_val64_.assign(col_start_.back(), 0);
    Fmpz scale;
    for (std::size_t j = 0; j < n_ && j < program.columns.size(); ++j) {
      std::size_t k = col_start_[j];
      for (const auto& [i, v] : program.columns[j]) {
        if (v == 0 || i >= m_) continue;
        col_row_[k] = i;
        lp_set(scale.get(), row_scale_[i]);
        fmpz_mul_si(col_val_[k], scale.get(), v);
        if (negate[i] != 0) fmpz_neg(col_val_[k], col_val_[k]);
        ++k;
      }
    }
    for (std::size_t i = 0; i < m_; ++i) {
      const std::size_t k = col_start_[o_ + i];
      col_row_[k] = i;
      lp_set(col_val_[k], row_scale_[i]);
    }
    set_column_flags();
  }

  // The machine-word copies of the column entries and whether the pricing
  // may use them: a 64-bit sum of a column's products stays below 2^63 with
  // at most 31 terms of kLpFastBits-bit factors (and the cost term).
  void set_column_flags() {
    cols_fast_ = true;
    cols_short_ = true;
    for (std::size_t j = 0; j < o_ + m_; ++j) {
      if (col_start_[j + 1] - col_start_[j] > 31) cols_fast_ = false;
      if (col_start_[j + 1] - col_start_[j] > 6) cols_short_ = false;
    }
    for (std::size_t k = 0; k < col_start_.back(); ++k) {
      if (lp_fits(col_val_[k], kLpFastBits)) {
        col_val64_[k] = fmpz_get_si(col_val_[k]);
      } else {
        cols_fast_ = false;
      }
    }
    cols_three_ = cols_fast_;
    for (std::size_t j = 0; j < o_ + m_ && cols_three_; ++j) cols_three_ = col_start_[j + 1] - col_start_[j] <= 3;
    price_lanes_ = cols_three_ && avx2_;
    if (!price_lanes_) return;
    const std::size_t ncols = o_ + m_;
    for (int e = 0; e < 3; ++e) {
      lanes_.row[e].assign(ncols, 0);
      lanes_.value[e].assign(ncols, 0);
    }
    for (std::size_t j = 0; j < ncols; ++j) {
      for (std::size_t k = col_start_[j]; k < col_start_[j + 1]; ++k) {
        const std::size_t e = k - col_start_[j];
        lanes_.row[e][j] = static_cast<std::int32_t>(col_row_[k]);
        lanes_.value[e][j] = col_val64_[k];
      }
    }
    lanes_.same_rows.assign(ncols / 4, 1);
    for (std::size_t q = 0; q < ncols / 4; ++q) {
      for (int e = 0; e < 3; ++e) {
        const std::int32_t* rows = lanes_.row[e].data() + 4 * q;
        if (rows[1] != rows[0] || rows[2] != rows[0] || rows[3] != rows[0]) lanes_.same_rows[q] = 0;
      }
    }
  }

  // The artificial basis: B = diag(s), so row l of B⁻¹ is e_l / s_l and its
  // basic value b_l / s_l (b scaled).
  void start_phase_one() {
    basis_.resize(m_);
    is_basic_.assign(o_ + m_, 0);
    inv_ = LpIntArray(m_ * m_);
    den_ = LpIntArray(m_);
    x_ = LpIntArray(m_);
    y_ = LpIntArray(m_);
    y64_.assign(m_, 0);
    alpha_ = LpIntArray(m_);
    for (std::size_t i = 0; i < m_; ++i) {
      basis_[i] = o_ + i;
      is_basic_[o_ + i] = 1;
      fmpz_one(inv_[i * m_ + i]);
      lp_set(den_[i], row_scale_[i]);
      fmpz_set(x_[i], rhs_[i]);
      reduce_row(i);
    }
    small_ = cols_fast_;
    for (std::size_t i = 0; i < m_ && small_; ++i) small_ = lp_fits(den_[i], 31) && lp_fits(x_[i], 31);
    if (!small_) return;
    sinv_.assign(m_ * m_, 0);
    sden_.assign(m_, 0);
    sx_.assign(m_, 0);
    sy_.assign(m_, 0);
    salpha_.assign(m_, 0);
    for (std::size_t i = 0; i < m_; ++i) {
      sinv_[i * m_ + i] = fmpz_get_si(inv_[i * m_ + i]);
      sden_[i] = fmpz_get_si(den_[i]);
      sx_[i] = fmpz_get_si(x_[i]);
    }
  }

  // Moves the 64-bit state into the FLINT integers, for good.
  void promote() {
    for (std::size_t i = 0; i < m_ * m_; ++i) fmpz_set_si(inv_[i], sinv_[i]);
    for (std::size_t i = 0; i < m_; ++i) {
      fmpz_set_si(den_[i], sden_[i]);
      fmpz_set_si(x_[i], sx_[i]);
      fmpz_set_si(y_[i], sy_[i]);
    }
    fmpz_set_si(yden_.get(), syden_);
    small_ = false;
    reduce_duals();
  }

  // Row pos of the 64-bit state divided by the gcd of its values when one
  // of them has grown past kLpReduceAt (the values, not their form, decide
  // every pivot, so a row need not be in lowest terms); false when a value
  // is then still past the bound.
  bool reduce_row_small(std::size_t pos) {
    const std::int64_t* row = &sinv_[pos * m_];
    std::uint64_t big = 0;
    for (std::size_t i = 0; i < m_; ++i) big |= lp_abs64(row[i]);
    return reduce_row_small(pos, big);
  }

  // The same with `big`, the OR of the row's |entries|, known.
  bool reduce_row_small(std::size_t pos, std::uint64_t big) {
    std::int64_t* row = &sinv_[pos * m_];
    big |= lp_abs64(sden_[pos]) | lp_abs64(sx_[pos]);
    if (big <= kLpReduceAt) return true;
    // The common power of two first, by shifts: the OR of the magnitudes
    // has the fewest trailing zeros among them (the rows of these programs
    // carry many factors of two, from the even coefficients 2ab).
    if (const int shift = __builtin_ctzll(big); shift > 0) {
      for (std::size_t i = 0; i < m_; ++i) row[i] >>= shift;
      sx_[pos] >>= shift;
      sden_[pos] >>= shift;
      big >>= shift;
      if (big <= kLpReduceAt) return true;
    }
    // The rest of the gcd is odd. gcd(g, v) = gcd(g, v mod g): one division
    // shortens the binary method.
    std::uint64_t g = lp_abs64(sden_[pos]);
    g >>= __builtin_ctzll(g);
    for (std::size_t i = 0; i < m_ && g != 1; ++i) {
      if (row[i] != 0) g = lp_gcd64(g, lp_abs64(row[i]) % g);
    }
    if (g != 1 && sx_[pos] != 0) g = lp_gcd64(g, lp_abs64(sx_[pos]) % g);
    if (g == 1) return big <= static_cast<std::uint64_t>(kLpSmallMax);
    const LpExactDivisor div(g);
    std::uint64_t left = 0;
    for (std::size_t i = 0; i < m_; ++i) {
      row[i] = div(row[i]);
      left |= lp_abs64(row[i]);
    }
    sx_[pos] = div(sx_[pos]);
    sden_[pos] = div(sden_[pos]);
    left |= lp_abs64(sx_[pos]) | lp_abs64(sden_[pos]);
    return left <= static_cast<std::uint64_t>(kLpSmallMax);
  }

  // The 64-bit duals divided by their gcd once one has grown past
  // kLpReduceAt; false when one is then still past the bound.
  bool reduce_duals_small() {
    std::uint64_t big = lp_abs64(syden_);
    for (std::size_t i = 0; i < m_; ++i) big |= lp_abs64(sy_[i]);
    if (big <= kLpReduceAt) return true;
    std::uint64_t g = lp_abs64(syden_);
    for (std::size_t i = 0; i < m_ && g != 1; ++i) {
      if (sy_[i] != 0) g = lp_gcd64(g, lp_abs64(sy_[i]) % g);
    }
    if (g == 1) return big <= static_cast<std::uint64_t>(kLpSmallMax);
    const LpExactDivisor div(g);
    std::uint64_t left = 0;
    for (std::size_t i = 0; i < m_; ++i) {
      sy_[i] = div(sy_[i]);
      left |= lp_abs64(sy_[i]);
    }
    syden_ = div(syden_);
    return (left | lp_abs64(syden_)) <= static_cast<std::uint64_t>(kLpSmallMax);
  }

  // y = c_B·B⁻¹ in the 64-bit state (the phase's costs within 29 bits);
  // false, with nothing kept, when a value leaves the bound.
  bool compute_duals_small(const std::vector<BigInt>& cost) {
    std::int64_t yd = 1;
    for (std::size_t pos = 0; pos < m_; ++pos) {
      const std::size_t b = basis_[pos];
      if (b >= cost.size() || cost[b] == 0) continue;
      const auto g = static_cast<std::int64_t>(lp_gcd64(static_cast<std::uint64_t>(yd), lp_abs64(sden_[pos])));
      const LpI128 l = static_cast<LpI128>(yd / g) * sden_[pos];
      if (!lp_small128(l)) return false;
      yd = static_cast<std::int64_t>(l);
    }
    sacc_.assign(m_, 0);
    for (std::size_t pos = 0; pos < m_; ++pos) {
      const std::size_t b = basis_[pos];
      if (b >= cost.size() || cost[b] == 0) continue;
      const std::int64_t f = (yd / sden_[pos]) * cost[b].get_si();
      const std::int64_t* row = &sinv_[pos * m_];
      for (std::size_t i = 0; i < m_; ++i) {
        if (row[i] != 0) sacc_[i] += static_cast<LpI128>(f) * row[i];
      }
    }
    const auto ud = static_cast<std::uint64_t>(yd);
    std::uint64_t g = ud;
    for (std::size_t i = 0; i < m_ && g != 1; ++i) {
      if (sacc_[i] == 0) continue;
      const LpU128 a = sacc_[i] < 0 ? -static_cast<LpU128>(sacc_[i]) : static_cast<LpU128>(sacc_[i]);
      const auto r = static_cast<std::uint64_t>(a % g);
      if (r != 0) g = lp_gcd64(g, r);
    }
    for (std::size_t i = 0; i < m_; ++i) {
      const LpI128 v = sacc_[i] / static_cast<LpI128>(g);
      if (!lp_small128(v)) return false;
      sacc_[i] = v;
    }
    for (std::size_t i = 0; i < m_; ++i) sy_[i] = static_cast<std::int64_t>(sacc_[i]);
    syden_ = static_cast<std::int64_t>(ud / g);
    return true;
  }

  // The numerator of column j's reduced cost over the 64-bit duals.
  LpI128 reduced_cost_small(std::size_t j, std::int64_t cj) const {
    if (cols_short_) {
      // At most six products of 31- and 29-bit factors and the cost term:
      // below 2^63.
      std::int64_t v = syden_ * cj;
      for (std::size_t k = col_start_[j]; k < col_start_[j + 1]; ++k) v -= sy_[col_row_[k]] * col_val64_[k];
      return v;
    }
    LpI128 v = static_cast<LpI128>(syden_) * cj;
    for (std::size_t k = col_start_[j]; k < col_start_[j + 1]; ++k) {
      v -= static_cast<LpI128>(sy_[col_row_[k]]) * col_val64_[k];
    }
    return v;
  }

  // α = B⁻¹·A_j numerators in the 64-bit state; false when one is past the
  // bound (the pivot then runs on the FLINT integers).
  bool compute_column_small(std::size_t j) {
    bool fits = true;
    if (cols_three_) {
      // At most three products of 31- and 29-bit factors: below 2^62.
      const std::size_t begin = col_start_[j];
      const std::size_t end = col_start_[j + 1];
      for (std::size_t pos = 0; pos < m_; ++pos) {
        const std::int64_t* row = &sinv_[pos * m_];
        std::int64_t a = 0;
        for (std::size_t k = begin; k < end; ++k) a += row[col_row_[k]] * col_val64_[k];
        salpha_[pos] = a;
        fits = fits && lp_small128(a);
      }
      return fits;
    }
    for (std::size_t pos = 0; pos < m_; ++pos) {
      const std::int64_t* row = &sinv_[pos * m_];
      LpI128 a = 0;
      for (std::size_t k = col_start_[j]; k < col_start_[j + 1]; ++k) {
        a += static_cast<LpI128>(row[col_row_[k]]) * col_val64_[k];
      }
      salpha_[pos] = a;
      fits = fits && lp_small128(a);
    }
    return fits;
  }

  bool entry_nonzero_small(std::size_t pos, std::size_t j) const {
    const std::int64_t* row = &sinv_[pos * m_];
    LpI128 a = 0;
    for (std::size_t k = col_start_[j]; k < col_start_[j + 1]; ++k) {
      a += static_cast<LpI128>(row[col_row_[k]]) * col_val64_[k];
    }
    return a != 0;
  }

  void negate_row_small(std::size_t pos) {
    std::int64_t* row = &sinv_[pos * m_];
    for (std::size_t i = 0; i < m_; ++i) row[i] = -row[i];
    sx_[pos] = -sx_[pos];
    sden_[pos] = -sden_[pos];
  }

  std::uint64_t combine_rows(std::int64_t* x, const std::int64_t* z, std::int64_t a, std::int64_t b) const {
#if defined(__x86_64__)
    if (avx2_) return lp_combine_rows_avx2(x, z, a, b, m_);
#endif
    return lp_combine_rows(x, z, a, b, m_);
  }

  // The gcd of row pos's entries, value and denominator (`big` the OR of
  // their magnitudes, non-zero).
  std::uint64_t row_gcd_small(std::size_t pos, std::uint64_t big) const {
    const std::int64_t* row = &sinv_[pos * m_];
    const int shift = __builtin_ctzll(big);
    std::uint64_t g = lp_abs64(sden_[pos]) >> shift;
    g >>= __builtin_ctzll(g);
    for (std::size_t i = 0; i < m_ && g != 1; ++i) {
      if (row[i] != 0) g = lp_gcd64(g, (lp_abs64(row[i]) >> shift) % g);
    }
    if (g != 1 && sx_[pos] != 0) g = lp_gcd64(g, (lp_abs64(sx_[pos]) >> shift) % g);
    return g << shift;
  }

  // The pivot of `pivot` in the 64-bit state (α and ρ within the bound, so
  // no product or difference overflows); false when a value is past the
  // bound afterwards, and the caller then promotes.
  bool pivot_small(std::size_t r, std::size_t j, bool with_duals, std::int64_t rho) {
    {
      // The pivot row in lowest terms first: a common factor it carries
      // would otherwise multiply into every row it updates.
      const std::int64_t* row = &sinv_[r * m_];
      std::uint64_t big = lp_abs64(sden_[r]) | lp_abs64(sx_[r]);
      for (std::size_t i = 0; i < m_; ++i) big |= lp_abs64(row[i]);
      const std::uint64_t g = row_gcd_small(r, big);
      if (g != 1) {
        const LpExactDivisor div(g);
        std::int64_t* w = &sinv_[r * m_];
        for (std::size_t i = 0; i < m_; ++i) w[i] = div(w[i]);
        sx_[r] = div(sx_[r]);
        sden_[r] = div(sden_[r]);
        salpha_[r] = div(static_cast<std::int64_t>(salpha_[r]));
      }
    }
    const auto ar = static_cast<std::int64_t>(salpha_[r]);
    const std::int64_t* rr = &sinv_[r * m_];
    const std::int64_t xr = sx_[r];
    bool fits = true;
    for (std::size_t pos = 0; pos < m_; ++pos) {
      auto ap = static_cast<std::int64_t>(salpha_[pos]);
      if (pos == r || ap == 0) continue;
      std::int64_t* mp = &sinv_[pos * m_];
      // (a·R_pos − b·R_r) / (d_pos·a) for a/b = â_r/â_pos, with the common
      // power of two of â_r and â_pos taken out first.
      const int two = __builtin_ctzll(static_cast<std::uint64_t>(ar | ap));
      const std::int64_t a = ar >> two;
      ap >>= two;
      const std::uint64_t big = combine_rows(mp, rr, a, ap);
      sx_[pos] = a * sx_[pos] - ap * xr;
      sden_[pos] *= a;
      if (sden_[pos] < 0) negate_row_small(pos);
      fits = reduce_row_small(pos, big) && fits;
    }
    if (with_duals) {
      combine_rows(sy_.data(), rr, ar, -rho);
      syden_ *= ar;
      if (syden_ < 0) {
        syden_ = -syden_;
        for (std::size_t i = 0; i < m_; ++i) sy_[i] = -sy_[i];
      }
    }
    sden_[r] = ar;
    if (sden_[r] < 0) negate_row_small(r);
    fits = reduce_row_small(r) && fits;
    if (with_duals) fits = reduce_duals_small() && fits;
    is_basic_[basis_[r]] = 0;
    is_basic_[j] = 1;
    basis_[r] = j;
    return fits;
  }

  // Divides row pos (its entries, its value, its denominator) by their gcd.
  void reduce_row(std::size_t pos) {
    Fmpz g;
    fmpz_set(g.get(), den_[pos]);
    fmpz* row = inv_[pos * m_];
    for (std::size_t i = 0; i < m_ && !fmpz_is_one(g.get()); ++i) {
      if (!fmpz_is_zero(row + i)) lp_gcd_into(g.get(), row + i);
    }
    if (!fmpz_is_one(g.get()) && !fmpz_is_zero(x_[pos])) lp_gcd_into(g.get(), x_[pos]);
    if (fmpz_is_one(g.get())) return;
    for (std::size_t i = 0; i < m_; ++i) {
      if (!fmpz_is_zero(row + i)) fmpz_divexact(row + i, row + i, g.get());
    }
    fmpz_divexact(x_[pos], x_[pos], g.get());
    fmpz_divexact(den_[pos], den_[pos], g.get());
  }

  // The duals y = Y / dy in lowest terms, and their 64-bit copy when every
  // entry and the denominator fit.
  void reduce_duals() {
    Fmpz g;
    fmpz_set(g.get(), yden_.get());
    for (std::size_t i = 0; i < m_ && !fmpz_is_one(g.get()); ++i) {
      if (!fmpz_is_zero(y_[i])) lp_gcd_into(g.get(), y_[i]);
    }
    if (!fmpz_is_one(g.get())) {
      for (std::size_t i = 0; i < m_; ++i) {
        if (!fmpz_is_zero(y_[i])) fmpz_divexact(y_[i], y_[i], g.get());
      }
      fmpz_divexact(yden_.get(), yden_.get(), g.get());
    }
    duals_fast_ = cols_fast_ && costs_fast_ && lp_fits(yden_.get(), kLpFastBits);
    for (std::size_t i = 0; i < m_ && duals_fast_; ++i) {
      if (lp_fits(y_[i], kLpFastBits)) {
        y64_[i] = fmpz_get_si(y_[i]);
      } else {
        duals_fast_ = false;
      }
    }
    if (duals_fast_) yden64_ = fmpz_get_si(yden_.get());
  }

  // y = c_B·B⁻¹ for the phase's cost, over the lcm of the rows' denominators.
  void compute_duals(const std::vector<BigInt>& cost) {
    if (small_) {
      if (compute_duals_small(cost)) return;
      promote();
    }
    fmpz_one(yden_.get());
    Fmpz c;
    for (std::size_t pos = 0; pos < m_; ++pos) {
      const std::size_t b = basis_[pos];
      if (b < cost.size() && cost[b] != 0) fmpz_lcm(yden_.get(), yden_.get(), den_[pos]);
    }
    for (std::size_t i = 0; i < m_; ++i) fmpz_zero(y_[i]);
    Fmpz f;
    for (std::size_t pos = 0; pos < m_; ++pos) {
      const std::size_t b = basis_[pos];
      if (b >= cost.size() || cost[b] == 0) continue;
      lp_set(c.get(), cost[b]);
      fmpz_divexact(f.get(), yden_.get(), den_[pos]);
      fmpz_mul(f.get(), f.get(), c.get());
      for (std::size_t i = 0; i < m_; ++i) {
        if (!fmpz_is_zero(inv_[pos * m_ + i])) fmpz_addmul(y_[i], f.get(), inv_[pos * m_ + i]);
      }
    }
    reduce_duals();
  }

  // c_B·x_B, exactly.
  BigRat objective_value(const std::vector<BigInt>& cost) {
    BigRat v = 0;
    for (std::size_t pos = 0; pos < m_; ++pos) {
      const std::size_t b = basis_[pos];
      if (b >= cost.size() || cost[b] == 0) continue;
      v += BigRat(cost[b]) * (small_ ? lp_ratio64(sx_[pos], sden_[pos]) : lp_ratio(x_[pos], den_[pos]));
    }
    return v;
  }

  // â = numerators of α = B⁻¹·A_j (αᵢ = âᵢ / denᵢ).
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
    Fmpz t;
    const fmpz* row = inv_[pos * m_];
    for (std::size_t k = col_start_[j]; k < col_start_[j + 1]; ++k)
      fmpz_addmul(t.get(), row + col_row_[k], col_val_[k]);
    return !fmpz_is_zero(t.get());
  }

  // Pivots on row r, column j (â computed). With `reduced` (the numerator
  // ρ of the entering reduced cost over the duals' denominator) the duals
  // follow: y' = y + (ρ / dy)·B⁻¹_r / α_r.
  void pivot(std::size_t r, std::size_t j, const fmpz* reduced) {
    const fmpz* ar = alpha_[r];
    fmpz* rr = inv_[r * m_];
    Fmpz t;
    fmpz* tt = t.get();
    for (std::size_t pos = 0; pos < m_; ++pos) {
      const fmpz* ap = alpha_[pos];
      if (pos == r || fmpz_is_zero(ap)) continue;
      // (â_r·R_pos − â_pos·R_r) / (d_pos·â_r).
      fmpz* mp = inv_[pos * m_];
      for (std::size_t i = 0; i < m_; ++i) {
        if (fmpz_is_zero(mp + i)) {
          if (fmpz_is_zero(rr + i)) continue;
          fmpz_mul(mp + i, ap, rr + i);
          fmpz_neg(mp + i, mp + i);
        } else {
          fmpz_mul(mp + i, mp + i, ar);
          if (!fmpz_is_zero(rr + i)) fmpz_submul(mp + i, ap, rr + i);
        }
      }
      fmpz_mul(tt, ar, x_[pos]);
      fmpz_submul(tt, ap, x_[r]);
      fmpz_swap(x_[pos], tt);
      fmpz_mul(den_[pos], den_[pos], ar);
      normalise_sign(pos);
      reduce_row(pos);
    }
    if (reduced != nullptr) {
      // (â_r·Y + ρ·R_r) / (dy·â_r).
      for (std::size_t i = 0; i < m_; ++i) {
        fmpz_mul(y_[i], y_[i], ar);
        if (!fmpz_is_zero(rr + i)) fmpz_addmul(y_[i], reduced, rr + i);
      }
      fmpz_mul(yden_.get(), yden_.get(), ar);
      if (fmpz_sgn(yden_.get()) < 0) {
        fmpz_neg(yden_.get(), yden_.get());
        for (std::size_t i = 0; i < m_; ++i) fmpz_neg(y_[i], y_[i]);
      }
    }
    // Row r divided by α_r = â_r / d_r: R_r / â_r, value x_r·d_r / â_r.
    fmpz_set(den_[r], ar);
    normalise_sign(r);
    reduce_row(r);
    if (reduced != nullptr) reduce_duals();
    is_basic_[basis_[r]] = 0;
    is_basic_[j] = 1;
    basis_[r] = j;
  }

  // Keeps a row's denominator positive (only the pivots that drive out an
  // artificial can meet a negative entry).
  void normalise_sign(std::size_t pos) {
    if (fmpz_sgn(den_[pos]) >= 0) return;
    fmpz_neg(den_[pos], den_[pos]);
    fmpz_neg(x_[pos], x_[pos]);
    fmpz* row = inv_[pos * m_];
    for (std::size_t i = 0; i < m_; ++i) fmpz_neg(row + i, row + i);
  }

  // The numerator of column j's reduced cost over dy: dy·c_j − Y·A_j.
  void reduced_cost(std::size_t j, const fmpz* cj, fmpz* out) {
    fmpz_mul(out, yden_.get(), cj);
    for (std::size_t k = col_start_[j]; k < col_start_[j + 1]; ++k) {
      const fmpz* yi = y_[col_row_[k]];
      if (!fmpz_is_zero(yi)) fmpz_submul(out, yi, col_val_[k]);
    }
  }

  // The same in 64 bits (every input fits kLpFastBits).
  std::int64_t reduced_cost64(std::size_t j, std::int64_t cj) const {
    std::int64_t v = yden64_ * cj;
    for (std::size_t k = col_start_[j]; k < col_start_[j + 1]; ++k) v -= y64_[col_row_[k]] * col_val64_[k];
    return v;
  }

  LpPhaseEnd run_phase(std::size_t ncols, const std::vector<BigInt>& cost, std::size_t rows_for_cap) {
    LpIntArray cost_int(ncols);
    std::vector<std::int64_t> cost64(ncols, 0);
    costs_fast_ = true;
    for (std::size_t j = 0; j < ncols; ++j) {
      if (cost[j] == 0) continue;
      lp_set(cost_int[j], cost[j]);
      if (lp_fits(cost_int[j], kLpFastBits)) {
        cost64[j] = fmpz_get_si(cost_int[j]);
      } else {
        costs_fast_ = false;
      }
    }
    if (small_ && !costs_fast_) promote();
    compute_duals(cost);

    const std::uint64_t limit = lp_pivot_cap(rows_for_cap, ncols);
    Fmpz red;
    Fmpz lhs;
    Fmpz rhs;
    for (std::uint64_t k = 1;; ++k) {
      if (small_) {
        std::size_t enter = ncols;
        LpI128 rho = 0;
#if defined(__x86_64__)
        const bool lanes = price_lanes_;
#else
        const bool lanes = false;
#endif
        if (lanes) {
#if defined(__x86_64__)
          enter = lp_first_entering_avx2(lanes_, sy_.data(), syden_, cost64.data(), is_basic_.data(), ncols);
#endif
          if (enter < ncols) rho = reduced_cost_small(enter, cost64[enter]);
        } else {
          for (std::size_t j = 0; j < ncols; ++j) {
            if (is_basic_[j] != 0) continue;
            rho = reduced_cost_small(j, cost64[j]);
            if (rho < 0) {
              enter = j;
              break;
            }
          }
        }
        if (enter == ncols) return LpPhaseEnd::Optimal;
        if (compute_column_small(enter) && lp_small128(rho)) {
          std::size_t leave = m_;
          for (std::size_t pos = 0; pos < m_; ++pos) {
            const auto a = static_cast<std::int64_t>(salpha_[pos]);
            if (a <= 0) continue;
            if (leave == m_) {
              leave = pos;
              continue;
            }
            const std::int64_t lhs64 = sx_[pos] * static_cast<std::int64_t>(salpha_[leave]);
            const std::int64_t rhs64 = sx_[leave] * a;
            if (lhs64 < rhs64 || (lhs64 == rhs64 && basis_[pos] < basis_[leave])) leave = pos;
          }
          if (leave == m_) return LpPhaseEnd::Unbounded;
          if (!sos_budget_ok()) return LpPhaseEnd::Limit;
          if (!pivot_small(leave, enter, true, static_cast<std::int64_t>(rho))) promote();
          if (k == limit) return LpPhaseEnd::Limit;
          continue;
        }
        promote();
      }
      std::size_t enter = ncols;
      if (duals_fast_) {
        for (std::size_t j = 0; j < ncols; ++j) {
          if (is_basic_[j] == 0 && reduced_cost64(j, cost64[j]) < 0) {
            enter = j;
            break;
          }
        }
        if (enter < ncols) reduced_cost(enter, cost_int[enter], red.get());
      } else {
        for (std::size_t j = 0; j < ncols; ++j) {
          if (is_basic_[j] != 0) continue;
          reduced_cost(j, cost_int[j], red.get());
          if (fmpz_sgn(red.get()) < 0) {
            enter = j;
            break;
          }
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
        // x_pos / α_pos = X_pos / â_pos against the same for `leave`.
        fmpz_mul(lhs.get(), x_[pos], alpha_[leave]);
        fmpz_mul(rhs.get(), x_[leave], alpha_[pos]);
        const int c = fmpz_cmp(lhs.get(), rhs.get());
        if (c < 0 || (c == 0 && basis_[pos] < basis_[leave])) leave = pos;
      }
      if (leave == m_) return LpPhaseEnd::Unbounded;
      if (!sos_budget_ok()) return LpPhaseEnd::Limit;
      pivot(leave, enter, red.get());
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
        if (is_basic_[l] == 0 && (small_ ? entry_nonzero_small(pos, l) : entry_nonzero(pos, l))) {
          col = l;
          break;
        }
      }
      if (col == o_) {
        --kept;
        continue;
      }
      if (small_) {
        if (compute_column_small(col)) {
          if (!pivot_small(pos, col, false, 0)) promote();
          continue;
        }
        promote();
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
  std::vector<std::int64_t> col_val64_;
  bool cols_fast_ = true;
  bool cols_short_ = false;  // no column has more than six entries
  // Pricing four columns at a time (cols_three_, and the processor has
  // AVX2).
  bool cols_three_ = false;  // cols_fast_, and no column has more than three entries
  bool price_lanes_ = false;
  LpPricingLanes lanes_;
  bool avx2_ = lp_use_avx2();
  bool costs_fast_ = true;
  bool duals_fast_ = false;
  std::vector<std::size_t> basis_;
  std::vector<unsigned char> is_basic_;
  LpIntArray inv_;  // row pos of B⁻¹ is inv_[pos·m …] / den_[pos]
  LpIntArray den_;  // > 0
  LpIntArray x_;    // basic value of row pos is x_[pos] / den_[pos]
  LpIntArray y_;    // y = y_ / yden_
  Fmpz yden_;
  std::vector<std::int64_t> y64_;
  std::int64_t yden64_ = 1;
  LpIntArray alpha_;  // numerators of the entering column over den_
  // The 64-bit state, live while small_: the same rows, values, duals and
  // entering column, each within kLpSmallMax.
  bool small_ = false;
  std::vector<std::int64_t> sinv_;
  std::vector<std::int64_t> sden_;
  std::vector<std::int64_t> sx_;
  std::vector<std::int64_t> sy_;
  std::int64_t syden_ = 1;
  std::vector<LpI128> salpha_;
  std::vector<LpI128> sacc_;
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
  return solver.solve(program.objective);
}

LpOutcome exact_simplex(const SparseEqualityProgram& program) {
  if (program.rhs.empty()) {
    for (const BigRat& c : program.objective) {
      if (c < 0) return {LpOutcome::Kind::Unbounded, {}};
    }
    return {LpOutcome::Kind::Optimal, std::vector<BigRat>(program.num_vars, BigRat(0))};
  }
  LpSolver solver(program);
  return solver.solve(program.objective);
}

ExactSimplexScalarOnly::ExactSimplexScalarOnly() : previous_(lp_scalar_only) { lp_scalar_only = true; }

ExactSimplexScalarOnly::~ExactSimplexScalarOnly() { lp_scalar_only = previous_; }

}  // namespace veltrane
