// Gosper's normal form, the degree bound and the linear system of Gosper's
// equation.
//
// The degree search: a solution of degree d is also one of every larger
// degree (pad with zero coefficients), so solvability is monotone in d.
// The system at the top degree is solved first, which refuses a term that
// has no certificate with one elimination; when it is solvable, the
// smallest solvable degree is found by bisection, and the solution returned
// is the one Gauss–Jordan elimination gives at that degree with the free
// unknowns zero, the same as trying the degrees one by one.
#include "sum/gosper.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "base/panic.hpp"

namespace veltrane {
namespace {

// Polls the budget; the caller returns the stop.
#define VELTRANE_SUM_POLL() \
  if (std::optional<BudgetExceeded> stop_ = poll_budget()) return err(*stop_)

RatUniPoly shift(const RatUniPoly& p, std::int64_t h) {
  return ratunipoly_compose_linear(p, BigRat(1), BigRat(static_cast<long>(h)));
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

// Gauss–Jordan on the system Σ x_i·column_i = C for i = 0 … d: the solution
// with the free unknowns zero, or none when the system is inconsistent.
Result<std::optional<RatUniPoly>, BudgetExceeded> solve_degree(const std::vector<RatUniPoly>& cols, const RatUniPoly& c,
                                                               std::int64_t d) {
  const auto unknowns = static_cast<std::size_t>(d) + 1;
  long top = c.degree();
  for (std::size_t i = 0; i < unknowns; ++i) top = std::max(top, std::max(cols[i].degree(), 0L));
  const auto rows = static_cast<std::size_t>(std::max(top, 0L)) + 1;
  std::vector<std::vector<BigRat>> m(rows, std::vector<BigRat>(unknowns));
  std::vector<BigRat> rhs(rows);
  for (std::size_t i = 0; i < unknowns; ++i) {
    for (std::size_t r = 0; r < cols[i].coeffs.size(); ++r) m[r][i] = cols[i].coeffs[r];
  }
  for (std::size_t r = 0; r < c.coeffs.size(); ++r) rhs[r] = c.coeffs[r];

  std::size_t p = 0;
  for (std::size_t j = 0; j < unknowns && p < rows; ++j) {
    VELTRANE_SUM_POLL();
    std::size_t pivot = p;
    while (pivot < rows && m[pivot][j] == 0) ++pivot;
    if (pivot == rows) continue;
    std::swap(m[pivot], m[p]);
    std::swap(rhs[pivot], rhs[p]);
    const BigRat inv = 1 / m[p][j];
    for (std::size_t col = j; col < unknowns; ++col) m[p][col] *= inv;
    rhs[p] *= inv;
    for (std::size_t r = 0; r < rows; ++r) {
      if (r == p || m[r][j] == 0) continue;
      if ((r & 255) == 0) VELTRANE_SUM_POLL();
      const BigRat f = m[r][j];
      for (std::size_t col = j; col < unknowns; ++col) {
        if (m[p][col] != 0) m[r][col] -= f * m[p][col];
      }
      rhs[r] -= f * rhs[p];
    }
    ++p;
  }
  for (std::size_t r = 0; r < rows; ++r) {
    if (rhs[r] == 0) continue;
    if (std::all_of(m[r].begin(), m[r].end(), [](const BigRat& e) { return e == 0; })) {
      return std::optional<RatUniPoly>{};
    }
  }
  std::vector<BigRat> x(unknowns);
  for (std::size_t r = rows; r-- > 0;) {
    const auto lead = std::find_if(m[r].begin(), m[r].end(), [](const BigRat& e) { return e != 0; });
    if (lead == m[r].end()) continue;
    const auto j = static_cast<std::size_t>(lead - m[r].begin());
    BigRat v = rhs[r];
    for (std::size_t col = j + 1; col < unknowns; ++col) v -= m[r][col] * x[col];
    x[j] = v / m[r][j];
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

Result<GosperNormalForm, BudgetExceeded> gosper_normal_form(const RatUniPoly& a, const RatUniPoly& b) {
  if (a.is_zero()) return GosperNormalForm{{}, ratunipoly_one(), ratunipoly_one()};
  if (b.is_zero()) panic("gosper_normal_form: denominator is zero");
  const BigRat z = a.lc() / b.lc();
  RatUniPoly big_a = ratunipoly_scale(a, 1 / a.lc());
  RatUniPoly big_b = ratunipoly_scale(b, 1 / b.lc());
  RatUniPoly big_c = ratunipoly_one();
  const std::int64_t bound =
      std::max<std::int64_t>(std::max<long>(a.degree(), 0) + std::max<long>(b.degree(), 0), 1) + 32;
  for (std::int64_t h = 1; h <= bound;) {
    VELTRANE_SUM_POLL();
    const RatUniPoly g = gosper_shift_gcd(big_a, big_b, static_cast<std::uint64_t>(h));
    if (g.degree() <= 0) {
      ++h;
      continue;
    }
    std::optional<RatUniPoly> a2 = ratunipoly_quo(big_a, g);
    std::optional<RatUniPoly> b2 = ratunipoly_quo(big_b, shift(g, -h));
    if (!a2 || !b2) {
      ++h;
      continue;
    }
    big_a = std::move(*a2);
    big_b = std::move(*b2);
    for (std::int64_t i = 1; i <= h; ++i) big_c = ratunipoly_mul(big_c, shift(g, -i));
    h = 1;
  }
  return GosperNormalForm{ratunipoly_scale(big_a, z), std::move(big_b), std::move(big_c)};
}

Result<std::optional<RatUniFrac>, BudgetExceeded> gosper(const RatUniFrac& ratio) {
  auto [num, den] = ratunipoly_fraction_normalize({ratio.num, ratio.den});
  if (num.is_zero()) return std::optional<RatUniFrac>{ratunifrac_zero()};
  Result<GosperNormalForm, BudgetExceeded> nf = gosper_normal_form(num, den);
  if (!nf.ok()) return err(nf.error());
  const RatUniPoly b1 = shift(nf->b, -1);
  const std::int64_t top = std::max<std::int64_t>(degree_candidate(nf.value(), b1).value_or(0), 25);
  const std::vector<RatUniPoly> cols = gosper_columns(nf->a, b1, top);
  // Solvable at the top degree, or not at all.
  Result<std::optional<RatUniPoly>, BudgetExceeded> at_top = solve_degree(cols, nf->c, top);
  if (!at_top.ok()) return err(at_top.error());
  if (!at_top.value()) return std::optional<RatUniFrac>{};
  std::int64_t lo = 0;
  std::int64_t hi = top;  // solvable
  std::optional<RatUniPoly> best = std::move(at_top.value());
  while (lo < hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    Result<std::optional<RatUniPoly>, BudgetExceeded> s = solve_degree(cols, nf->c, mid);
    if (!s.ok()) return err(s.error());
    if (s.value()) {
      hi = mid;
      best = std::move(s.value());
    } else {
      lo = mid + 1;
    }
  }
  auto [cnum, cden] = ratunipoly_fraction_normalize({ratunipoly_mul(b1, *best), nf->c});
  return std::optional<RatUniFrac>{RatUniFrac{std::move(cnum), std::move(cden)}};
}

}  // namespace veltrane
