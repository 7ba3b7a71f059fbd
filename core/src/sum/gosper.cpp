// Gosper's normal form, the degree bound and the linear system of Gosper's
// equation.
//
// The degree search: the degree of every polynomial solution is one of the
// candidates read from the degrees and leading coefficients of A, B(k−1)
// and C, and a solution of degree d is also one of every larger degree (pad
// with zero coefficients). So one reduced row echelon form of the system
// at the largest candidate decides whether a solution exists at all, gives
// the smallest degree that admits one, and the solution there with the free
// unknowns zero (see smallest_solution). Shifts go through FLINT's Taylor
// shift and the shift search tests each h by an integer gcd first.
#include "sum/gosper.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "base/panic.hpp"
#include "flint/rational_matrix.hpp"
#include "sum/exact_powers.hpp"

namespace veltrane {
namespace {

// Polls the budget; the caller returns the stop.
#define VELTRANE_SUM_POLL() \
  if (std::optional<BudgetExceeded> stop_ = poll_budget()) return err(*stop_)

FlintPoly integer_multiple(const RatUniPoly& p) {
  BigInt den;
  return ratunipoly_to_integer_form(p, den);
}

// p(k + h), by FLINT's Taylor shift of the integer multiple (the same
// polynomial as ratunipoly_compose_linear with a = 1, b = h).
RatUniPoly shift(const RatUniPoly& p, std::int64_t h) {
  if (p.is_zero()) return {};
  BigInt den;
  FlintPoly q = ratunipoly_to_integer_form(p, den);
  Fmpz c = integer_to_fmpz(BigInt(static_cast<long>(h)));
  fmpz_poly_taylor_shift(q.get(), q.get(), c.get());
  return ratunipoly_from_integer_form(q, den);
}

// Column i of Gosper's equation: the image A(k)·(k+1)^i − B1(k)·k^i of k^i.
std::vector<RatUniPoly> gosper_columns(const RatUniPoly& a, const RatUniPoly& b1, std::int64_t top) {
  std::vector<RatUniPoly> cols;
  cols.reserve(static_cast<std::size_t>(top) + 1);
  RatUniPoly rising = ratunipoly_one();  // (k+1)^i
  RatUniPoly shifted_b = b1;             // B1·k^i
  const RatUniPoly k_plus_1 = ratunipoly_add(ratunipoly_x(), ratunipoly_one());
  for (std::int64_t i = 0; i <= top; ++i) {
    cols.push_back(ratunipoly_sub(ratunipoly_mul(a, rising), shifted_b));
    rising = ratunipoly_mul(rising, k_plus_1);
    if (!shifted_b.is_zero()) shifted_b.coeffs.insert(shifted_b.coeffs.begin(), BigRat(0));
  }
  return cols;
}

// Systems with fewer coefficient bits than this go to FLINT's reduced row
// echelon form; larger ones are reduced here, polling the budget, since one
// FLINT call on them could run for minutes without a way to stop it.
constexpr std::uint64_t kFlintSystemBits = std::uint64_t{1} << 18;
// The most matrix entries of a system of Gosper's equation.
constexpr std::uint64_t kGosperSystemEntries = std::uint64_t{1} << 18;

std::uint64_t entry_bits(const BigRat& q) {
  return mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2);
}

// Gauss–Jordan elimination of the row-major rows×cols matrix m in place,
// to its reduced row echelon form: for each column the first row at or
// below the pivot row with a non-zero entry becomes the pivot row, is
// divided by its pivot, and the column is cleared in every other row.
Status<BudgetExceeded> gauss_jordan(std::vector<BigRat>& m, std::size_t rows, std::size_t cols) {
  std::size_t p = 0;
  for (std::size_t j = 0; j < cols && p < rows; ++j) {
    VELTRANE_SUM_POLL();
    std::size_t pivot = p;
    while (pivot < rows && m[pivot * cols + j] == 0) ++pivot;
    if (pivot == rows) continue;
    if (pivot != p) std::swap_ranges(m.begin() + pivot * cols, m.begin() + (pivot + 1) * cols, m.begin() + p * cols);
    const BigRat inv = 1 / m[p * cols + j];
    for (std::size_t c = j; c < cols; ++c) m[p * cols + c] *= inv;
    for (std::size_t r = 0; r < rows; ++r) {
      if (r == p || m[r * cols + j] == 0) continue;
      if ((r & 255) == 0) VELTRANE_SUM_POLL();
      const BigRat f = m[r * cols + j];
      for (std::size_t c = j; c < cols; ++c) {
        if (m[p * cols + c] != 0) m[r * cols + c] -= f * m[p * cols + c];
      }
    }
    ++p;
  }
  return Unit{};
}

// The solution of smallest degree of Σ x_i·column_i = C (i = 0 … top), with
// the free unknowns zero; none when there is none.
//
// The reduced row echelon form of [column_0 … column_top | C] is unique, so
// FLINT's and the elimination above give the same one. Its pivot columns
// are the columns not spanned by those to their left, and the last column
// expresses C in them; C lies in the span of the columns up to d exactly
// when no pivot beyond d carries a non-zero entry there. The smallest such
// d is the largest pivot column with a non-zero right-hand side, and the
// solution at that degree with the free unknowns zero reads x_j from the
// right-hand side of the row whose pivot is j: the same as eliminating the
// system of each degree d = 0, 1, … in turn and stopping at the first that
// is consistent.
Result<std::optional<RatUniPoly>, BudgetExceeded> smallest_solution(const std::vector<RatUniPoly>& cols,
                                                                    const RatUniPoly& c) {
  const std::size_t unknowns = cols.size();
  long top = c.degree();
  for (const RatUniPoly& col : cols) top = std::max(top, std::max(col.degree(), 0L));
  const auto rows = static_cast<std::size_t>(std::max(top, 0L)) + 1;
  const std::size_t width = unknowns + 1;
  std::vector<BigRat> m(rows * width);
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < unknowns; ++i) {
    for (std::size_t r = 0; r < cols[i].coeffs.size(); ++r) {
      m[r * width + i] = cols[i].coeffs[r];
      bits += entry_bits(cols[i].coeffs[r]);
    }
  }
  for (std::size_t r = 0; r < c.coeffs.size(); ++r) {
    m[r * width + unknowns] = c.coeffs[r];
    bits += entry_bits(c.coeffs[r]);
  }
  if (bits <= kFlintSystemBits) {
    flint_rational_rref(m, rows, width);
  } else if (Status<BudgetExceeded> s = gauss_jordan(m, rows, width); !s.ok()) {
    return err(s.error());
  }
  std::vector<BigRat> x(unknowns);
  for (std::size_t r = 0; r < rows; ++r) {
    std::size_t j = 0;
    while (j < width && m[r * width + j] == 0) ++j;
    if (j == width) break;  // the zero rows come last
    if (j == unknowns) return std::optional<RatUniPoly>{};
    x[j] = m[r * width + unknowns];
  }
  RatUniPoly solution = ratunipoly_trim(RatUniPoly{x});
  // The solution must reproduce C exactly.
  RatUniPoly lhs;
  for (std::size_t i = 0; i < unknowns; ++i) {
    if (x[i] != 0) lhs = ratunipoly_add(lhs, ratunipoly_scale(cols[i], x[i]));
  }
  if (!ratunipoly_sub(lhs, c).is_zero()) return std::optional<RatUniPoly>{};
  return std::optional<RatUniPoly>{std::move(solution)};
}

// The largest non-negative degree candidate, or none.
std::optional<std::int64_t> degree_candidate(const GosperNormalForm& nf, const RatUniPoly& b1) {
  std::vector<std::int64_t> cands;
  const std::int64_t da = nf.a.degree();
  const std::int64_t db = b1.degree();
  const std::int64_t dc = nf.c.degree();
  const bool same_lc = da == db && nf.a.lc() == b1.lc();
  if (!same_lc) {
    cands.push_back(dc - std::max(da, db));
  } else if (da == 0) {
    cands.push_back(dc + 1);
    cands.push_back(0);
  } else {
    cands.push_back(dc - da + 1);
    const BigRat q = (ratunipoly_coeff(b1, da - 1) - ratunipoly_coeff(nf.a, da - 1)) / nf.a.lc();
    // An exact integrality test; a candidate outside i32 is dropped like a
    // negative one.
    if (q.get_den() == 1 && q.get_num() >= 0 && q.get_num() <= std::numeric_limits<std::int32_t>::max()) {
      cands.push_back(q.get_num().get_si());
    }
  }
  std::optional<std::int64_t> best;
  for (std::int64_t c : cands) {
    if (c >= 0 && (!best || c > *best)) best = c;
  }
  return best;
}

}  // namespace

RatUniPoly ratunipoly_compose_linear(const RatUniPoly& p, const BigRat& a, const BigRat& b) {
  if (p.is_zero()) return {};
  RatUniPoly lin = ratunipoly_add(ratunipoly_mul(ratunipoly_constant(a), ratunipoly_x()), ratunipoly_constant(b));
  RatUniPoly sum;
  for (auto it = p.coeffs.rbegin(); it != p.coeffs.rend(); ++it) {
    sum = ratunipoly_add(ratunipoly_mul(sum, lin), ratunipoly_constant(*it));
  }
  return ratunipoly_trim(std::move(sum));
}

BigRat ratunipoly_coeff(const RatUniPoly& p, std::int64_t i) {
  if (i < 0 || i >= static_cast<std::int64_t>(p.coeffs.size())) return BigRat(0);
  return p.coeffs[static_cast<std::size_t>(i)];
}

RatUniPoly gosper_shift_gcd(const RatUniPoly& a, const RatUniPoly& b, std::uint64_t h) {
  return ratunipoly_gcd(a, shift(b, static_cast<std::int64_t>(h)));
}

namespace {

// The monic gcd of A(k) and B(k+h) from FLINT's integer gcd of their
// integer multiples (proportional to the gcd over ℚ).
RatUniPoly shift_gcd_by_flint(const FlintPoly& a, const FlintPoly& b, std::int64_t h) {
  FlintPoly shifted;
  Fmpz c = integer_to_fmpz(BigInt(static_cast<long>(h)));
  fmpz_poly_taylor_shift(shifted.get(), b.get(), c.get());
  const RatUniPoly g = ratunipoly_from_integer_form(fmpz_poly_gcd_new(a, shifted), BigInt(1));
  return g.is_zero() ? g : ratunipoly_scale(g, 1 / g.lc());
}

// The shifts h > bound at which A(k) and B(k + h) still share a factor,
// ascending. An irreducible factor f of A equals g(k + h) for an irreducible
// factor g of B of the same degree d and leading coefficient c only at the
// one h that matches their coefficients of k^(d−1): f_(d−1) = g_(d−1) + d·c·h.
// Without them the normal form would keep such a pair, and a term whose
// antidifference needs it would be called not summable.
Result<std::vector<std::int64_t>, BudgetExceeded> far_shifts(const FlintPoly& a, const FlintPoly& b,
                                                             std::int64_t bound) {
  const auto degree = static_cast<std::uint64_t>(std::max(a.degree(), b.degree()));
  if (std::optional<BudgetExceeded> stop = check_unpolled_step(flint_factor_duration(degree))) return err(*stop);
  std::optional<FlintFactorList> fa = fmpz_poly_factor_list(a);
  if (std::optional<BudgetExceeded> stop = check_unpolled_step(flint_factor_duration(degree))) return err(*stop);
  std::optional<FlintFactorList> fb = fmpz_poly_factor_list(b);
  std::vector<std::int64_t> shifts;
  if (!fa || !fb) return shifts;
  auto positive = [](FlintPoly p) {
    if (fmpz_sgn(fmpz_poly_lead(p.get())) < 0) fmpz_poly_neg(p.get(), p.get());
    return p;
  };
  for (const auto& [f_raw, f_mult] : fa->factors) {
    const FlintPoly f = positive(fmpz_poly_clone(f_raw));
    const slong d = f.degree();
    if (d < 1) continue;
    for (const auto& [g_raw, g_mult] : fb->factors) {
      VELTRANE_SUM_POLL();
      const FlintPoly g = positive(fmpz_poly_clone(g_raw));
      if (g.degree() != d || !fmpz_equal(fmpz_poly_lead(f.get()), fmpz_poly_lead(g.get()))) continue;
      Fmpz num;
      Fmpz den;
      fmpz_sub(num.get(), f.get()->coeffs + d - 1, g.get()->coeffs + d - 1);
      fmpz_mul_si(den.get(), fmpz_poly_lead(f.get()), d);
      if (!fmpz_divisible(num.get(), den.get())) continue;
      Fmpz h;
      fmpz_divexact(h.get(), num.get(), den.get());
      if (!fmpz_fits_si(h.get()) || fmpz_get_si(h.get()) <= bound) continue;
      FlintPoly moved;
      fmpz_poly_taylor_shift(moved.get(), g.get(), h.get());
      if (fmpz_poly_equal(moved.get(), f.get())) shifts.push_back(fmpz_get_si(h.get()));
    }
  }
  std::sort(shifts.begin(), shifts.end());
  shifts.erase(std::unique(shifts.begin(), shifts.end()), shifts.end());
  return shifts;
}

}  // namespace

Result<GosperNormalForm, BudgetExceeded> gosper_normal_form(const RatUniPoly& a, const RatUniPoly& b) {
  if (a.is_zero()) return GosperNormalForm{{}, ratunipoly_one(), ratunipoly_one()};
  if (b.is_zero()) panic("gosper_normal_form: denominator is zero");
  const BigRat z = a.lc() / b.lc();
  RatUniPoly big_a = ratunipoly_scale(a, 1 / a.lc());
  RatUniPoly big_b = ratunipoly_scale(b, 1 / b.lc());
  RatUniPoly big_c = ratunipoly_one();
  const std::int64_t bound =
      std::max<std::int64_t>(std::max<long>(a.degree(), 0) + std::max<long>(b.degree(), 0), 1) + 32;
  FlintPoly int_a = integer_multiple(big_a);
  FlintPoly int_b = integer_multiple(big_b);
  // Moves g = gcd(A(k), B(k + h)) out of A and B and g(k−1)…g(k−h) into C;
  // false when either quotient is not exact.
  auto remove_shared = [&](const RatUniPoly& g, std::int64_t h) {
    std::optional<RatUniPoly> a2 = ratunipoly_quo(big_a, g);
    std::optional<RatUniPoly> b2 = ratunipoly_quo(big_b, shift(g, -h));
    if (!a2 || !b2) return false;
    big_a = std::move(*a2);
    big_b = std::move(*b2);
    int_a = integer_multiple(big_a);
    int_b = integer_multiple(big_b);
    for (std::int64_t i = 1; i <= h; ++i) big_c = ratunipoly_mul(big_c, shift(g, -i));
    return true;
  };
  for (std::int64_t h = 1; h <= bound;) {
    VELTRANE_SUM_POLL();
    if (big_a.degree() <= 0 || big_b.degree() <= 0) break;  // no common factor at any shift
    const RatUniPoly g = shift_gcd_by_flint(int_a, int_b, h);
    if (g.degree() <= 0) {
      ++h;
      continue;
    }
    if (!remove_shared(g, h)) {
      ++h;
      continue;
    }
    h = 1;
  }
  // Removing factors never adds a shared shift, so the shifts past the bound
  // found once are all there are, each removed whole by its gcd.
  std::int64_t unreduced_degree = 0;
  if (big_a.degree() > 0 && big_b.degree() > 0) {
    Result<std::vector<std::int64_t>, BudgetExceeded> far = far_shifts(int_a, int_b, bound);
    if (!far.ok()) return err(far.error());
    for (const std::int64_t h : far.value()) {
      VELTRANE_SUM_POLL();
      const RatUniPoly g = shift_gcd_by_flint(int_a, int_b, h);
      if (g.degree() <= 0) continue;
      const std::int64_t grown = big_c.degree() + h * g.degree();
      if (h > kGosperFarDegree || grown > kGosperFarDegree) {
        unreduced_degree = std::max(grown, h);
        break;
      }
      remove_shared(g, h);  // at most kGosperFarDegree factors, each small
    }
  }
  return GosperNormalForm{ratunipoly_scale(big_a, z), std::move(big_b), std::move(big_c), unreduced_degree};
}

Result<std::optional<RatUniFrac>, BudgetExceeded> gosper(const RatUniFrac& ratio,
                                                         std::optional<std::int64_t>* too_large) {
  auto [num, den] = ratunipoly_fraction_normalize({ratio.num, ratio.den});
  if (num.is_zero()) return std::optional<RatUniFrac>{ratunifrac_zero()};
  Result<GosperNormalForm, BudgetExceeded> nf = gosper_normal_form(num, den);
  if (!nf.ok()) return err(nf.error());
  // An incomplete form proves nothing when it gives no certificate: the same
  // refusal as a system too large to build.
  auto none = [&] {
    if (too_large && nf->unreduced_degree != 0) *too_large = nf->unreduced_degree;
    return std::optional<RatUniFrac>{};
  };
  const RatUniPoly b1 = shift(nf->b, -1);
  // Every polynomial solution has one of the candidate degrees, so none
  // exists without a candidate, and the system at the largest candidate D
  // holds every solution (tries up to max(D, 25) would find nothing more).
  const std::optional<std::int64_t> top = degree_candidate(nf.value(), b1);
  if (!top) return none();
  // A system past the size ceiling is not attempted: no certificate within
  // the search limits.
  const auto unknowns = static_cast<std::uint64_t>(*top) + 1;
  const auto rows = unknowns + static_cast<std::uint64_t>(std::max({nf->a.degree(), b1.degree(), nf->c.degree(), 0L}));
  if (unknowns > kGosperSystemEntries / rows) {
    if (too_large) *too_large = *top;
    return std::optional<RatUniFrac>{};
  }
  Result<std::optional<RatUniPoly>, BudgetExceeded> x = smallest_solution(gosper_columns(nf->a, b1, *top), nf->c);
  if (!x.ok()) return err(x.error());
  if (!x.value()) return none();
  const RatUniPoly& best = *x.value();
  auto [cnum, cden] = ratunipoly_fraction_normalize({ratunipoly_mul(b1, best), nf->c});
  return std::optional<RatUniFrac>{RatUniFrac{std::move(cnum), std::move(cden)}};
}

}  // namespace veltrane
