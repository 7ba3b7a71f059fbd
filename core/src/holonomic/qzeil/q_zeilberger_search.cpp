// The bounded q-Zeilberger search: plan, order data with the q-Gosper
// form, one exact linear system per probe, and an independent re-check.

#include <limits>
#include <map>
#include <string>
#include <utility>

#include "holonomic/int_poly_kernels.hpp"
#include "holonomic/qzeil/q_zeilberger.hpp"
#include "simplify/simplify.hpp"

namespace veltrane::qzeil {

namespace {

using QZK = QHolonomicError::Kind;

Err<QHolonomicError> qzs_fail(QZK kind, std::string text) { return err(QHolonomicError{kind, std::move(text)}); }

QHolonomicError qzs_stop_error(const BudgetExceeded& e) {
  q_last_budget_exceeded() = e;
  return QHolonomicError{QZK::SearchExhausted,
                         "the q-Zeilberger search was stopped before it finished, and no certificate was found up to "
                         "that point \u2014 this is NOT a statement that none exists: " +
                             e.display() + " [" + std::string(e.code()) + "]"};
}

// The order data of one order: absent when unusable.
struct QzsOrderData {
  std::vector<QzFrac> r;  // r_0..r_J
  QzPoly l;
  QzPoly a;
  QzPoly b_shifted;  // B(q^(−1)·x)
  QzPoly c;
  std::vector<QzPoly> cp;  // C·p_j
  // A(x)·xᵐ(q·x) − B(q^(−1)·x)·xᵐ for m = 0, 1, …: the same for every degree,
  // so built once per order as the probes need them.
  std::vector<QzPoly> x_columns;
};

// How one probe ended.
enum class QzsProbe : std::uint8_t { Solved, NoSolution, Refused };

// A budget stop already recorded in either outcome slot (nothing is polled).
std::optional<BudgetExceeded> qzs_recorded_stop() {
  if (const auto& b = budget_outcome_slot_b(); b && b->kind == QzOutcome::Kind::BudgetExceeded && b->budget) {
    return b->budget;
  }
  if (const auto& a = kernel_abort_slot(); a && a->kind == KernelAbort::Kind::BudgetFailed && a->budget) {
    return a->budget;
  }
  return std::nullopt;
}

// Reads the two outcome slots after a phase: a budget stop becomes the
// error, any other outcome a refusal.
std::optional<QHolonomicError> qzs_take_slots(bool& refused) {
  if (auto b = take_budget_outcome_alt()) {
    if (b->kind == QzOutcome::Kind::BudgetExceeded && b->budget) return qzs_stop_error(*b->budget);
    refused = true;
  }
  if (auto a = take_kernel_abort()) {
    if (a->kind == KernelAbort::Kind::BudgetFailed && a->budget) return qzs_stop_error(*a->budget);
    refused = true;
  }
  return std::nullopt;
}

Result<std::optional<QzsOrderData>, QHolonomicError> qzs_build_order(const QHypergeometricTerm& term, const QzFrac& rho,
                                                                     std::uint64_t m) {
  QzsOrderData data;
  for (std::uint64_t j = 0; j <= m; ++j) {
    auto r = q_term_n_quotient(term, static_cast<std::int64_t>(j));
    if (!r) return err(std::move(r).error());
    data.r.push_back(std::move(r).value());
  }
  QzPoly l = qz_poly_one();
  for (const QzFrac& r : data.r) l = qz_poly_lcm(l, r.den);
  data.l = l;
  std::vector<QzPoly> p;
  for (const QzFrac& r : data.r) {
    auto pj = qz_poly_exact_div(qz_poly_mul(l, r.num), r.den);
    if (!pj) return std::optional<QzsOrderData>{};
    p.push_back(std::move(*pj));
  }
  QzPoly a0 = qz_poly_mul(rho.num, l);
  QzPoly b0 = qz_poly_mul(rho.den, qz_poly_shift_k(l, 1));
  QzPoly a;
  QzPoly b;
  QzPoly c = qz_poly_one();
  if (a0.is_zero()) {
    b = qz_poly_one();
  } else {
    if (b0.is_zero()) return std::optional<QzsOrderData>{};
    auto z = qfield_frac_div(qz_poly_leading_coeff(a0), qz_poly_leading_coeff(b0));
    if (!z) return std::optional<QzsOrderData>{};
    a = qz_poly_monic(qz_poly_trim(a0));
    b = qz_poly_monic(qz_poly_trim(b0));
    const std::int64_t h =
        static_cast<std::int64_t>(std::max<std::int64_t>(a.degree() + b.degree(), 1) + kGosperShiftSlack);
    bool again = true;
    while (again) {
      again = false;
      for (std::int64_t j = 0; j <= h; ++j) {
        if (auto e = check_budget()) {
          q_last_budget_exceeded() = *e;
          return err(qzs_stop_error(*e));
        }
        QzPoly g = qz_poly_gcd(a, qz_poly_shift_k(b, j));
        if (g.degree() < 1) continue;
        auto na = qz_poly_exact_div(a, g);
        auto nb = qz_poly_exact_div(b, qz_poly_shift_k(g, -j));
        if (!na || !nb) return std::optional<QzsOrderData>{};
        a = std::move(*na);
        b = std::move(*nb);
        for (std::int64_t i = 1; i <= j; ++i) c = qz_poly_mul(c, qz_poly_shift_k(g, -i));
        again = true;
        break;
      }
    }
    a = qz_poly_scale(a, *z);
  }
  data.a = a;
  data.b_shifted = qz_poly_shift_k(b, -1);
  data.c = c;
  for (const QzPoly& pj : p) data.cp.push_back(qz_poly_mul(c, pj));
  return std::optional<QzsOrderData>{std::move(data)};
}

// --- a modular proof of inconsistency ----------------------------------------------------
// A system whose augmented matrix has a non-zero maximal minor at one point
// (q, y) = (q₀, y₀) modulo a prime has a non-zero minor over ℚ(q)(y) too:
// evaluation at a point where no denominator vanishes is a ring
// homomorphism. When that minor has size unknowns + 1, the augmented matrix
// has a larger rank than the coefficient matrix can have, so the system has
// no solution. Nothing else is concluded from the modular image: a probe it
// does not settle is solved exactly.

constexpr std::uint64_t kQzsPrime = 4294967291ULL;  // the largest prime below 2^32: products fit 64 bits

std::uint64_t qzs_mulmod(std::uint64_t a, std::uint64_t b) { return (a * b) % kQzsPrime; }

std::uint64_t qzs_powmod(std::uint64_t a, std::uint64_t e) {
  std::uint64_t r = 1;
  while (e > 0) {
    if (e & 1U) r = qzs_mulmod(r, a);
    a = qzs_mulmod(a, a);
    e >>= 1U;
  }
  return r;
}

std::uint64_t qzs_invmod(std::uint64_t a) { return qzs_powmod(a, kQzsPrime - 2); }

std::optional<std::uint64_t> qzs_mod_rat(const BigRat& r) {
  const std::uint64_t den = mpz_fdiv_ui(r.get_den_mpz_t(), kQzsPrime);
  if (den == 0) return std::nullopt;
  return qzs_mulmod(mpz_fdiv_ui(r.get_num_mpz_t(), kQzsPrime), qzs_invmod(den));
}

std::optional<std::uint64_t> qzs_mod_ratpoly(const RatUniPoly& p, std::uint64_t x) {
  std::uint64_t acc = 0;
  for (std::size_t i = p.coeffs.size(); i-- > 0;) {
    auto c = qzs_mod_rat(p.coeffs[i]);
    if (!c) return std::nullopt;
    acc = (qzs_mulmod(acc, x) + *c) % kQzsPrime;
  }
  return acc;
}

std::optional<std::uint64_t> qzs_mod_elem(const QFieldElem& e, std::uint64_t q0) {
  auto num = qzs_mod_ratpoly(e.num, q0);
  auto den = qzs_mod_ratpoly(e.den, q0);
  if (!num || !den || *den == 0) return std::nullopt;
  return qzs_mulmod(*num, qzs_invmod(*den));
}

std::optional<std::uint64_t> qzs_mod_fpoly(const QFieldPoly& p, std::uint64_t q0, std::uint64_t y0) {
  std::uint64_t acc = 0;
  for (std::size_t i = p.coeffs.size(); i-- > 0;) {
    auto c = qzs_mod_elem(p.coeffs[i], q0);
    if (!c) return std::nullopt;
    acc = (qzs_mulmod(acc, y0) + *c) % kQzsPrime;
  }
  return acc;
}

std::optional<std::uint64_t> qzs_mod_frac(const QFieldFrac& f, std::uint64_t q0, std::uint64_t y0) {
  if (f.is_zero()) return std::uint64_t{0};
  auto num = qzs_mod_fpoly(f.num, q0, y0);
  auto den = qzs_mod_fpoly(f.den, q0, y0);
  if (!num || !den || *den == 0) return std::nullopt;
  return qzs_mulmod(*num, qzs_invmod(*den));
}

// The rank of the rows × cols matrix `m` over 𝔽_p (destroys it).
std::size_t qzs_mod_rank(std::vector<std::vector<std::uint64_t>>& m, std::size_t cols) {
  std::size_t rank = 0;
  for (std::size_t c = 0; c < cols && rank < m.size(); ++c) {
    std::size_t piv = rank;
    while (piv < m.size() && m[piv][c] == 0) ++piv;
    if (piv == m.size()) continue;
    std::swap(m[piv], m[rank]);
    const std::uint64_t inv = qzs_invmod(m[rank][c]);
    for (std::size_t r = rank + 1; r < m.size(); ++r) {
      if (m[r][c] == 0) continue;
      const std::uint64_t f = qzs_mulmod(m[r][c], inv);
      for (std::size_t j = c; j < cols; ++j) {
        m[r][j] = (m[r][j] + kQzsPrime - qzs_mulmod(f, m[rank][j])) % kQzsPrime;
      }
    }
    ++rank;
  }
  return rank;
}

// Whether the system is proved to have no solution by its image at one of
// two fixed points modulo p.
bool qzs_surely_inconsistent(const std::vector<std::vector<QFieldFrac>>& mat, const std::vector<QFieldFrac>& rhs,
                             std::size_t nunk) {
  if (mat.size() < nunk + 1) return false;
  constexpr std::uint64_t kPoints[2][2] = {{1234567891ULL, 987654321ULL}, {3141592653ULL, 2718281828ULL}};
  for (const auto& point : kPoints) {
    std::vector<std::vector<std::uint64_t>> m(mat.size(), std::vector<std::uint64_t>(nunk + 1));
    bool defined = true;
    for (std::size_t i = 0; i < mat.size() && defined; ++i) {
      for (std::size_t j = 0; j <= nunk && defined; ++j) {
        auto v = qzs_mod_frac(j < nunk ? mat[i][j] : rhs[i], point[0], point[1]);
        if (!v)
          defined = false;
        else
          m[i][j] = *v;
      }
    }
    if (!defined) continue;
    return qzs_mod_rank(m, nunk + 1) == nunk + 1;
  }
  return false;
}

// One probe: the system, its solution, normalisation and re-check.
Result<QzsProbe, QHolonomicError> qzs_probe(QzsOrderData& od, const QzFrac& rho, std::uint64_t order,
                                            std::uint64_t degree, std::uint64_t& cumulative,
                                            QZeilbergerSearchResult& out) {
  const std::size_t nx = static_cast<std::size_t>(degree) + 1;
  const std::size_t nunk = nx + static_cast<std::size_t>(order);
  // Every row has all the unknowns, so more than 4000 unknowns is refused
  // before anything is built; the columns are built in order and the
  // probe is refused as soon as the rows found so far are too many.
  if (degree >= kMaxSystemCells || nunk > kMaxSystemCells) return QzsProbe::Refused;
  std::vector<QzPoly> cols;
  cols.reserve(nx);
  std::int64_t top = 0;
  for (const QzPoly& cp : od.cp) top = std::max(top, cp.degree());
  for (std::size_t m = 0; m < nx; ++m) {
    if (static_cast<std::uint64_t>(top + 1) * nunk > kMaxSystemCells) return QzsProbe::Refused;
    if (m < od.x_columns.size()) {
      top = std::max(top, od.x_columns[m].degree());
      cols.push_back(od.x_columns[m]);
      continue;
    }
    QzPoly xm;
    xm.coeffs.assign(m + 1, qfield_frac_zero());
    xm.coeffs[m] = qfield_frac_one();
    QzPoly col = qz_poly_sub(qz_poly_mul(od.a, qz_poly_shift_k(xm, 1)), qz_poly_mul(od.b_shifted, xm));
    // A column built after a kernel outcome is a placeholder: it is not
    // kept, and the slots refuse this probe.
    if (!kernel_abort_slot() && !budget_outcome_slot_b() && od.x_columns.size() == m) od.x_columns.push_back(col);
    top = std::max(top, col.degree());
    cols.push_back(std::move(col));
  }
  const std::uint64_t rows = static_cast<std::uint64_t>(top) + 1;
  if (rows > std::numeric_limits<std::uint64_t>::max() / nunk) return QzsProbe::Refused;
  const std::uint64_t cells = rows * nunk;
  const std::uint64_t after = cumulative > std::numeric_limits<std::uint64_t>::max() - cells
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : cumulative + cells;
  if (cells > kMaxSystemCells || after > kMaxCumulativeSystemCells) return QzsProbe::Refused;
  cumulative = after;

  std::vector<std::vector<QFieldFrac>> mat(rows, std::vector<QFieldFrac>(nunk));
  std::vector<QFieldFrac> rhs(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t m = 0; m < nx; ++m) mat[i][m] = qz_poly_coeff(cols[m], i);
    for (std::size_t j = 0; j < order; ++j) mat[i][nx + j] = qfield_frac_neg(qz_poly_coeff(od.cp[j], i));
    rhs[i] = qz_poly_coeff(od.cp[order], i);
  }
  if (qzs_surely_inconsistent(mat, rhs, nunk)) return QzsProbe::NoSolution;
  std::vector<std::size_t> pivot_col;
  std::size_t cur = 0;
  for (std::size_t col = 0; col < nunk && cur < rows; ++col) {
    if (auto e = check_budget()) return err(qzs_stop_error(*e));
    std::size_t piv = cur;
    while (piv < rows && mat[piv][col].is_zero()) ++piv;
    if (piv == rows) continue;
    std::swap(mat[piv], mat[cur]);
    std::swap(rhs[piv], rhs[cur]);
    auto inv = qfield_frac_inv(mat[cur][col]);
    if (!inv) return QzsProbe::NoSolution;
    for (std::size_t c2 = col; c2 < nunk; ++c2) mat[cur][c2] = qfield_frac_mul(mat[cur][c2], *inv);
    rhs[cur] = qfield_frac_mul(rhs[cur], *inv);
    for (std::size_t r = 0; r < rows; ++r) {
      if (r == cur || mat[r][col].is_zero()) continue;
      if (auto e = check_budget()) return err(qzs_stop_error(*e));
      const QFieldFrac f = mat[r][col];
      for (std::size_t c2 = col; c2 < nunk; ++c2) {
        mat[r][c2] = qfield_frac_sub(mat[r][c2], qfield_frac_mul(f, mat[cur][c2]));
        if (qfield_frac_term_count(mat[r][c2]) > kMaxFieldElementTerms) return QzsProbe::Refused;
      }
      rhs[r] = qfield_frac_sub(rhs[r], qfield_frac_mul(f, rhs[cur]));
    }
    pivot_col.push_back(col);
    ++cur;
  }
  for (std::size_t r = cur; r < rows; ++r) {
    if (!rhs[r].is_zero()) return QzsProbe::NoSolution;
  }
  // The pivots are 1 after the scaling, so back-substitution reads the
  // reduced rows.
  std::vector<QFieldFrac> sol(nunk, qfield_frac_zero());
  for (std::size_t r = cur; r-- > 0;) {
    if (auto e = check_budget()) return err(qzs_stop_error(*e));
    QFieldFrac v = rhs[r];
    for (std::size_t c2 = pivot_col[r] + 1; c2 < nunk; ++c2) {
      if (!mat[r][c2].is_zero() && !sol[c2].is_zero()) v = qfield_frac_sub(v, qfield_frac_mul(mat[r][c2], sol[c2]));
    }
    sol[pivot_col[r]] = std::move(v);
  }
  bool refused = false;
  if (auto e = qzs_take_slots(refused)) return err(std::move(*e));
  if (refused) return QzsProbe::Refused;

  QzPoly xpoly;
  xpoly.coeffs.assign(sol.begin(), sol.begin() + static_cast<std::ptrdiff_t>(nx));
  xpoly = qz_poly_trim(std::move(xpoly));
  std::vector<QFieldFrac> a(sol.begin() + static_cast<std::ptrdiff_t>(nx), sol.end());
  a.push_back(qfield_frac_one());
  QzFrac r = qz_frac_reduce({qz_poly_mul(od.b_shifted, xpoly), qz_poly_mul(od.c, od.l)});
  auto [polys, mu] = qz_clear_denominators(a);
  r = qz_frac_reduce({qz_poly_scale(r.num, mu), r.den});
  if (polys.back().is_zero()) return QzsProbe::NoSolution;
  // Clear the ℚ(q) denominators and make the integer content coprime.
  std::vector<QFieldElem> flat;
  for (const QFieldPoly& p : polys)
    for (const QFieldElem& c : p.coeffs) flat.push_back(c);
  std::vector<RatUniPoly> cleared = qfield_clear_denominators(flat);
  std::optional<QFieldElem> lambda;
  for (std::size_t i = 0; i < flat.size() && !lambda; ++i) {
    if (!flat[i].is_zero()) lambda = qfield_elem_div(qfield_elem_from_poly(cleared[i]), flat[i]);
  }
  if (lambda) {
    for (QFieldPoly& p : polys) p = qfield_poly_trim(qfield_poly_scale(p, *lambda));
    r = qz_frac_reduce({qz_poly_scale(r.num, qfield_frac_from_elem(*lambda)), r.den});
  }
  if (auto e = qzs_take_slots(refused)) return err(std::move(*e));
  if (refused) return QzsProbe::Refused;

  // Independent re-check: Σ a_i·r_i = R(q·x)·ρ − R.
  QzFrac lhs = qz_frac_zero();
  for (std::size_t i = 0; i <= order; ++i) {
    lhs = qz_frac_add(lhs, qz_frac_mul(qz_frac_from_coeff(qfield_frac_from_poly(polys[i])), od.r[i]));
  }
  QzFrac rhs_g = qz_frac_sub(qz_frac_mul(qz_frac_shift_k(r, 1), rho), r);
  const bool holds = qz_frac_sub(lhs, rhs_g).is_zero();
  if (auto e = qzs_take_slots(refused)) return err(std::move(*e));
  if (refused) return QzsProbe::Refused;
  if (!holds) return QzsProbe::NoSolution;
  out.coeffs = std::move(polys);
  out.certificate = std::move(r);
  out.order = order;
  return QzsProbe::Solved;
}

// Clears both outcome slots on the way in and on every way out.
struct QzsSlotGuard {
  QzsSlotGuard() { clear(); }
  ~QzsSlotGuard() { clear(); }
  static void clear() {
    kernel_abort_slot().reset();
    budget_outcome_slot_b().reset();
  }
  QzsSlotGuard(const QzsSlotGuard&) = delete;
  QzsSlotGuard& operator=(const QzsSlotGuard&) = delete;
};

}  // namespace

std::optional<BudgetExceeded>& q_last_budget_exceeded() {
  thread_local std::optional<BudgetExceeded> slot;
  return slot;
}

QZeilbergerPlan::QZeilbergerPlan(const QZeilbergerOptions& options)
    : max_order_(options.max_order), max_degree_(options.max_degree), minimal_(options.minimal) {
  done_ = max_order_ == 0;
}

std::optional<QPlanEntry> QZeilbergerPlan::next() {
  if (done_) return std::nullopt;
  if (minimal_) {
    // cost_ = order − 1, inner_ = degree.
    QPlanEntry e{cost_ + 1, inner_};
    if (inner_ == max_degree_) {
      inner_ = 0;
      if (cost_ + 1 == max_order_) done_ = true;
      ++cost_;
    } else {
      ++inner_;
    }
    return e;
  }
  // Cheapest first: the pairs by 3·(J − 1) + D, ties to the lower order.
  while (true) {
    const std::uint64_t last_order = std::min<std::uint64_t>(max_order_, cost_ / kPlanOrderWeight + 1);
    while (inner_ < last_order) {
      const std::uint64_t j = inner_++;
      const std::uint64_t d = cost_ - kPlanOrderWeight * j;
      if (d <= max_degree_) return QPlanEntry{j + 1, d};
    }
    // The last cost is reached with the highest order at the highest degree.
    constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
    const bool unending = max_order_ - 1 > (kTop - max_degree_) / kPlanOrderWeight;
    if (!unending && cost_ >= kPlanOrderWeight * (max_order_ - 1) + max_degree_) {
      done_ = true;
      return std::nullopt;
    }
    ++cost_;
    // Orders whose degree would exceed the bound at this cost are skipped.
    inner_ = cost_ > max_degree_ ? (cost_ - max_degree_ + kPlanOrderWeight - 1) / kPlanOrderWeight : 0;
  }
}

Result<QZeilbergerSearchResult, QHolonomicError> q_zeilberger_search(const QHypergeometricTerm& term, ExprId q,
                                                                     ExprId n, ExprId k, ExprPool& pool,
                                                                     const QZeilbergerOptions& options) {
  if (options.max_order == 0 || options.max_degree == 0)
    return qzs_fail(QZK::InvalidInput, "max_order and max_degree must both be at least 1");
  q_last_budget_exceeded().reset();
  QzsSlotGuard slot_guard;
  ArmedKernelWork armed;
  // What is computed after a budget stop is made of placeholders, errors
  // included: the stop is reported instead.
  auto stopped = [] { return qzs_recorded_stop(); };
  auto rho_r = q_term_k_quotient(term);
  if (auto stop = stopped()) return err(qzs_stop_error(*stop));
  if (!rho_r) return err(std::move(rho_r).error());
  const QzFrac rho = std::move(rho_r).value();
  std::map<std::uint64_t, std::uint64_t> counters;
  std::vector<std::optional<QzsOrderData>> orders;  // index J − 1
  std::uint64_t cumulative = 0;
  bool refused = false;
  QZeilbergerPlan plan(options);
  while (auto entry = plan.next()) {
    ++counters[entry->order];
    if (auto e = check_budget()) return err(qzs_stop_error(*e));
    budget_outcome_slot_b().reset();
    kernel_abort_slot().reset();
    while (orders.size() < entry->order) {
      auto od = qzs_build_order(term, rho, orders.size() + 1);
      // Order data built across a budget stop are placeholders, never kept.
      if (auto stop = stopped()) return err(qzs_stop_error(*stop));
      if (!od) return err(std::move(od).error());
      orders.push_back(std::move(od).value());
    }
    std::optional<QzsOrderData>& od = orders[entry->order - 1];
    if (!od) continue;
    QZeilbergerSearchResult out;
    auto probe = qzs_probe(*od, rho, entry->order, entry->degree, cumulative, out);
    if (auto stop = stopped()) return err(qzs_stop_error(*stop));
    if (!probe) return err(std::move(probe).error());
    if (*probe == QzsProbe::Refused) {
      refused = true;
      continue;
    }
    if (*probe == QzsProbe::NoSolution) continue;
    for (const QFieldPoly& p : out.coeffs) {
      out.coeff_exprs.push_back(simplify(qn_poly_to_expr(pool, q, n, p), pool).value);
    }
    out.certificate_expr = simplify(qk_frac_to_expr(pool, q, n, k, out.certificate), pool).value;
    out.probes = 0;
    for (const auto& [order, count] : counters) out.probes += count;
    out.order_is_minimal = true;
    for (std::uint64_t j = 1; j < out.order; ++j) {
      if (counters[j] != options.max_degree + 1) out.order_is_minimal = false;
    }
    return out;
  }
  std::string suffix;
  if (refused) {
    suffix =
        " (at least one (order, degree) combination within these bounds was refused by this module's resource "
        "ceilings rather than attempted \u2014 MAX_SYSTEM_CELLS = " +
        std::to_string(kMaxSystemCells) + " equations x unknowns for any single probe, MAX_CUMULATIVE_SYSTEM_CELLS = " +
        std::to_string(kMaxCumulativeSystemCells) +
        " across the whole search, MAX_FIELD_ELEMENT_TERMS = " + std::to_string(kMaxFieldElementTerms) +
        " rational numbers in any one coefficient of the linear system; so this is NOT a statement that no "
        "q-recurrence exists within these bounds)";
  }
  return qzs_fail(QZK::SearchExhausted, "no verified q-recurrence of order <= " + std::to_string(options.max_order) +
                                            " with certificate degree <= " + std::to_string(options.max_degree) +
                                            " in q^k was found" + suffix);
}

}  // namespace veltrane::qzeil
