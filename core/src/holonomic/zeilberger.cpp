// Zeilberger's algorithm in Gosper's form.
//
// For an order J the summand t(k) = Σ_i a_i·F(n+i, k) has the k-quotient
// ρ·(Σ a_i·P_i(k+1))/(Σ a_i·P_i(k)) up to the Gosper factors of ρ = A/B
// with the common denominator D of the n-quotients r_i folded in: the
// setup of the order brings A·D(k) / (B·D(k+1)) to Gosper's normal form
// q/r with the shifted common factors collected in c, so that t is
// Gosper-summable exactly when q(k)·x(k+1) − r(k)·x(k) = Σ a_i·P_i(k) has a
// polynomial solution x, with P_i = c·D·r_i. For a candidate degree d the
// coefficients of x and a_0 … a_{J−1} (a_J = 1) are the unknowns of one
// linear system over ℚ(n); its solution gives the certificate
// R = r·x/(c·D), scaled with the recurrence to integer coefficients, and
// the identity Σ â_i·r_i = R(k+1)·ρ − R(k) is then checked exactly.
//
// Candidates (J, d) are visited lazily in plan order, setups are built
// once per order on first use, and the budget is checked at every
// candidate, so bounds as large as 64 bits neither allocate the grid nor
// keep a stopped search running. A candidate whose system would exceed
// kZeilbergerSystemEntries ends the search: every later candidate costs at
// least as much.
#include "holonomic/zeilberger.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "base/panic.hpp"
#include "flint/flint.hpp"
#include "holonomic/holonomic_term.hpp"
#include "kernel/display.hpp"
#include "simplify/simplify.hpp"
#include "sum/exact_powers.hpp"
#include "sum/hypergeometric_term.hpp"

namespace veltrane {
namespace {

__extension__ typedef unsigned __int128 ZeilbergerCost;

// The most entries (rows × columns) of one candidate's linear system.
constexpr std::uint64_t kZeilbergerSystemEntries = std::uint64_t{1} << 16;

HolonomicError zeilberger_stopped(const BudgetExceeded& stop) {
  HolonomicError e = holonomic_exhausted(
      "the Zeilberger search was stopped before it finished, and no certificate was found up to that point "
      "\u2014 this is NOT a statement that none exists: " +
      stop.display() + " [" + std::string(stop.code()) + "]");
  e.budget = stop;
  return e;
}

HolonomicError zeilberger_invalid(std::string text) {
  HolonomicError e;
  e.kind = HolonomicError::Kind::InvalidInput;
  e.detail = std::move(text);
  return e;
}

// The candidates (J, d), generated one at a time: by increasing cost
// 3·(J − 1) + d with the smaller J first at equal cost, or order by order.
class ZeilbergerPlan {
 public:
  ZeilbergerPlan(std::uint64_t max_order, std::uint64_t max_degree, bool minimal)
      : max_order_(max_order), max_degree_(max_degree), minimal_(minimal) {}

  bool next(std::uint64_t& order, std::uint64_t& degree) {
    if (minimal_) return next_by_order(order, degree);
    const ZeilbergerCost last = 3 * static_cast<ZeilbergerCost>(max_order_ - 1) + max_degree_;
    while (cost_ <= last) {
      // J with 0 ≤ cost − 3(J − 1) ≤ max_degree and 1 ≤ J ≤ max_order.
      ZeilbergerCost lo = 1;
      if (cost_ > max_degree_) lo = (cost_ - max_degree_ + 2) / 3 + 1;
      const ZeilbergerCost hi = std::min<ZeilbergerCost>(max_order_, cost_ / 3 + 1);
      if (j_ < lo) j_ = lo;
      if (j_ <= hi) {
        order = static_cast<std::uint64_t>(j_);
        degree = static_cast<std::uint64_t>(cost_ - 3 * (j_ - 1));
        ++j_;
        return true;
      }
      ++cost_;
      j_ = 1;
    }
    return false;
  }

 private:
  bool next_by_order(std::uint64_t& order, std::uint64_t& degree) {
    if (done_) return false;
    order = order_;
    degree = degree_;
    if (degree_ < max_degree_) {
      ++degree_;
    } else if (order_ < max_order_) {
      ++order_;
      degree_ = 0;
    } else {
      done_ = true;
    }
    return true;
  }

  std::uint64_t max_order_;
  std::uint64_t max_degree_;
  bool minimal_;
  ZeilbergerCost cost_ = 0;
  ZeilbergerCost j_ = 1;
  std::uint64_t order_ = 1;
  std::uint64_t degree_ = 0;
  bool done_ = false;
};

// The per-order data; the n-quotients r_0 … r_J it stands on are the
// first J + 1 of the search's shared list.
struct OrderSetup {
  QFieldPoly denominator;  // D: the lcm of the denominators of r_0 … r_J
  QFieldPoly q;            // Gosper's equation q·x(k+1) − r·x(k) = Σ a_i·P_i
  QFieldPoly r;
  QFieldPoly c;
  std::vector<QFieldPoly> p;  // P_i = c·D·r_i
  // C_j = q·(k+1)^j − r·k^j, built as the probes need them.
  std::vector<QFieldPoly> columns;
  QFieldPoly rising = qfield_poly_one();  // (k+1)^columns.size()
};

// What a search carries from candidate to candidate.
struct ZeilbergerState {
  const HolonomicTerm& term;
  QFieldFrac rho;
  std::vector<QFieldFrac> ratios;                 // r_i = F(n+i, k)/F(n, k) built so far
  std::vector<std::optional<OrderSetup>> setups;  // none: the order is unusable
};

// The shifted gcds of the setup, screened at one value n = n₀: for monic a
// and b whose coefficients are defined at n₀, a factor of positive degree
// common to a(k) and b(k + j) over ℚ(n) stays one of a(n₀, k) and
// b(n₀, k + j) (a monic factor of a monic polynomial has coefficients
// integral over the local ring at n₀, so defined there, and keeps its
// degree). So a trivial gcd at n₀, one FLINT gcd of integer polynomials,
// shows the gcd over ℚ(n) trivial without computing it. Only used while the
// kernel work counter is not armed, so that metered work stays as it is.
class GosperScreen {
 public:
  GosperScreen(const QFieldPoly& a, const QFieldPoly& b) {
    if (work_counter_slot().armed) return;
    for (long n0 : {1009L, 2003L, 3001L, 4001L, 5003L}) {
      std::optional<FlintPoly> x = at(a, n0);
      std::optional<FlintPoly> y = at(b, n0);
      if (x && y) {
        a0_ = std::move(*x);
        b0_ = std::move(*y);
        usable_ = true;
        return;
      }
    }
  }

  // False when a(k) and b(k + j) certainly have no common factor.
  bool may_share(std::int64_t j) const {
    if (!usable_) return true;
    FlintPoly shifted = fmpz_poly_clone(b0_);
    fmpz_poly_taylor_shift(shifted.get(), shifted.get(), integer_to_fmpz(BigInt(static_cast<long>(j))).get());
    return fmpz_poly_gcd_new(a0_, shifted).degree() >= 1;
  }

 private:
  static std::optional<FlintPoly> at(const QFieldPoly& p, long n0) {
    RatUniPoly v;
    for (const QFieldElem& c : p.coeffs) {
      std::optional<BigRat> x = qfield_elem_eval(c, BigRat(n0));
      if (!x) return std::nullopt;
      v.coeffs.push_back(std::move(*x));
    }
    v = ratunipoly_trim(std::move(v));
    if (v.degree() != p.degree()) return std::nullopt;
    BigInt den;
    return ratunipoly_to_integer_form(v, den);
  }

  bool usable_ = false;
  FlintPoly a0_;
  FlintPoly b0_;
};

// The setup of order J = state.setups.size() + 1; none when it is unusable.
Result<std::optional<OrderSetup>, HolonomicError> zeilberger_setup(ZeilbergerState& state, std::size_t order) {
  using Out = std::optional<OrderSetup>;
  while (state.ratios.size() <= order) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(zeilberger_stopped(*stop));
    // A ratio of a term with a large shift (Γ(200n + k)) is a product of
    // hundreds of factors over ℚ(n): its arithmetic polls the budget.
    PolledKernelWork polled;
    Result<QFieldFrac, HolonomicError> r = n_shift_ratio(state.term, static_cast<std::int64_t>(state.ratios.size()));
    if (std::optional<BudgetExceeded> stop = polled.stop()) return err(zeilberger_stopped(*stop));
    if (!r.ok()) return err(std::move(r).error());
    state.ratios.push_back(std::move(r).value());
  }
  OrderSetup s;
  s.denominator = qfield_poly_one();
  for (std::size_t i = 0; i <= order; ++i) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(zeilberger_stopped(*stop));
    s.denominator = qfield_poly_lcm(s.denominator, state.ratios[i].den);
  }
  if (s.denominator.is_zero()) return Out();
  std::vector<QFieldPoly> p0;
  for (std::size_t i = 0; i <= order; ++i) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(zeilberger_stopped(*stop));
    const QFieldFrac& r = state.ratios[i];
    std::optional<QFieldPoly> q = qfield_poly_exact_div(qfield_poly_mul(s.denominator, r.num), r.den);
    if (!q) return Out();
    p0.push_back(std::move(*q));
  }
  QFieldPoly a = qfield_poly_mul(state.rho.num, s.denominator);
  QFieldPoly b = qfield_poly_mul(state.rho.den, qfield_poly_shift(s.denominator, 1));
  if (b.is_zero() || a.is_zero()) return Out();
  const QFieldElem z = *qfield_elem_div(qfield_poly_leading_coeff(a), qfield_poly_leading_coeff(b));
  a = qfield_poly_monic(a);
  b = qfield_poly_monic(b);
  const std::int64_t bound = std::max<std::int64_t>(a.degree() + b.degree(), 1) + 32;
  QFieldPoly c = qfield_poly_one();
  std::optional<GosperScreen> screen;
  for (std::int64_t j = 0;;) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(zeilberger_stopped(*stop));
    if (!screen) screen.emplace(a, b);
    QFieldPoly g;
    if (screen->may_share(j)) g = qfield_poly_gcd(a, qfield_poly_shift(b, j));
    std::optional<QFieldPoly> a2;
    std::optional<QFieldPoly> b2;
    if (g.degree() >= 1) {
      a2 = qfield_poly_exact_div(a, g);
      b2 = qfield_poly_exact_div(b, qfield_poly_shift(g, -j));
    }
    if (a2 && b2) {
      a = std::move(*a2);
      b = std::move(*b2);
      for (std::int64_t i = 1; i <= j; ++i) {
        if (std::optional<BudgetExceeded> stop = poll_budget()) return err(zeilberger_stopped(*stop));
        c = qfield_poly_mul(c, qfield_poly_shift(g, -i));
      }
      screen.reset();
      j = 0;
    } else if (j == bound) {
      break;
    } else {
      ++j;
    }
  }
  s.q = qfield_poly_scale(a, z);
  s.r = qfield_poly_shift(b, -1);
  for (const QFieldPoly& pi : p0) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(zeilberger_stopped(*stop));
    s.p.push_back(qfield_poly_mul(pi, c));
  }
  s.c = std::move(c);
  return Out(std::move(s));
}

const QFieldPoly& zeilberger_column(OrderSetup& s, std::size_t j) {
  const QFieldPoly k_plus_one{{qfield_elem_one(), qfield_elem_one()}};
  while (s.columns.size() <= j) {
    const std::size_t i = s.columns.size();
    QFieldPoly r_shifted = s.r;  // r·k^i
    r_shifted.coeffs.insert(r_shifted.coeffs.begin(), i, qfield_elem_zero());
    s.columns.push_back(qfield_poly_sub(qfield_poly_mul(s.q, s.rising), qfield_poly_trim(std::move(r_shifted))));
    s.rising = qfield_poly_mul(s.rising, k_plus_one);
  }
  return s.columns[j];
}

// The exact check Σ c_t·N_t/D_t = 0 of a candidate, without a gcd: every
// fraction as its integer form, c_t ∈ ℚ(n) collecting the scales and
// common denominators and N_t, D_t ∈ ℤ[n][k], and the sum multiplied out
// over the product of all denominators. The numerator of the sum is zero
// exactly when that integer polynomial is.
struct CheckTerm {
  RatUniPoly c_num;
  RatUniPoly c_den;
  ZnkPoly num;
  ZnkPoly den;
};

ZnkPoly check_mul(const ZnkPoly& a, const ZnkPoly& b) {
  if (a.empty() || b.empty()) return {};
  ZnkPoly out(a.size() + b.size() - 1);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].empty()) continue;
    for (std::size_t j = 0; j < b.size(); ++j) {
      if (!b[j].empty()) out[i + j] = zn_poly_sub(out[i + j], zn_poly_scale(zn_poly_mul(a[i], b[j]), BigInt(-1)));
    }
  }
  return znk_poly_trim(std::move(out));
}

// scalar·f as a check term.
CheckTerm check_term(const QFieldElem& scalar, const QFieldFrac& f) {
  const QFieldIntForm in = qfield_poly_int_form(f.num);
  const QFieldIntForm id = qfield_poly_int_form(f.den);
  // f = (s_N·L_D)/(s_D·L_N) · I_N/I_D.
  return {ratunipoly_scale(ratunipoly_mul(scalar.num, id.den_lcm), in.scale / id.scale),
          ratunipoly_mul(scalar.den, in.den_lcm), in.coeffs, id.coeffs};
}

CheckTerm check_product(CheckTerm a, const CheckTerm& b) {
  a.c_num = ratunipoly_mul(a.c_num, b.c_num);
  a.c_den = ratunipoly_mul(a.c_den, b.c_den);
  a.num = check_mul(a.num, b.num);
  a.den = check_mul(a.den, b.den);
  return a;
}

Result<bool, BudgetExceeded> check_sums_to_zero(const std::vector<CheckTerm>& terms) {
  const std::size_t t = terms.size();
  // Products of the denominators (and of the scalar denominators) of all
  // terms but one, from prefix and suffix products.
  std::vector<ZnkPoly> pre(t + 1), suf(t + 1);
  std::vector<RatUniPoly> cpre(t + 1), csuf(t + 1);
  pre[0] = suf[t] = znk_poly_one();
  cpre[0] = csuf[t] = ratunipoly_one();
  for (std::size_t i = 0; i < t; ++i) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    pre[i + 1] = check_mul(pre[i], terms[i].den);
    cpre[i + 1] = ratunipoly_mul(cpre[i], terms[i].c_den);
  }
  for (std::size_t i = t; i-- > 0;) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    suf[i] = check_mul(suf[i + 1], terms[i].den);
    csuf[i] = ratunipoly_mul(csuf[i + 1], terms[i].c_den);
  }
  std::vector<RatUniPoly> scalars;
  BigInt m = 1;
  for (std::size_t i = 0; i < t; ++i) {
    scalars.push_back(ratunipoly_mul(terms[i].c_num, ratunipoly_mul(cpre[i], csuf[i + 1])));
    for (const BigRat& c : scalars.back().coeffs) mpz_lcm(m.get_mpz_t(), m.get_mpz_t(), c.get_den_mpz_t());
  }
  ZnkPoly total;
  for (std::size_t i = 0; i < t; ++i) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    ZnPoly e;
    for (const BigRat& c : scalars[i].coeffs) e.push_back(c.get_num() * (m / c.get_den()));
    e = zn_poly_trim(std::move(e));
    if (e.empty()) continue;
    const ZnkPoly part = znk_poly_scale(check_mul(terms[i].num, check_mul(pre[i], suf[i + 1])), e);
    if (total.size() < part.size()) total.resize(part.size());
    for (std::size_t j = 0; j < part.size(); ++j) {
      total[j] = zn_poly_sub(total[j], zn_poly_scale(part[j], BigInt(-1)));
    }
  }
  return znk_poly_trim(std::move(total)).empty();
}

struct ZeilbergerFound {
  std::vector<RatUniPoly> coeffs;
  QFieldFrac certificate;
};

// The verified relation of candidate (J, d), none when it has none.
// The refusal of a candidate whose system is too large to set up.
HolonomicError zeilberger_too_large(std::uint64_t order, std::uint64_t degree) {
  return holonomic_exhausted("the linear system of the candidate of order " + std::to_string(order) + " and degree " +
                             std::to_string(degree) + " would have more than " +
                             std::to_string(kZeilbergerSystemEntries) +
                             " entries; no certificate was found by the candidates before it");
}

Result<std::optional<ZeilbergerFound>, HolonomicError> zeilberger_probe(OrderSetup& s, const ZeilbergerState& state,
                                                                        std::uint64_t order64, std::uint64_t degree64) {
  using Out = std::optional<ZeilbergerFound>;
  // The system has at least d + 1 + J columns and d + 1 rows.
  if (degree64 >= kZeilbergerSystemEntries || order64 >= kZeilbergerSystemEntries) {
    return err(zeilberger_too_large(order64, degree64));
  }
  const auto order = static_cast<std::size_t>(order64);
  const auto degree = static_cast<std::size_t>(degree64);
  std::int64_t top = -1;
  for (const QFieldPoly& pi : s.p) top = std::max<std::int64_t>(top, pi.degree());
  top = std::max<std::int64_t>(top, std::max(s.q.degree(), s.r.degree()) + static_cast<std::int64_t>(degree));
  const auto n_rows = static_cast<std::uint64_t>(std::max<std::int64_t>(top, 0)) + 1;
  const std::uint64_t n_cols = degree + 1 + order;
  if (n_rows > kZeilbergerSystemEntries / n_cols) return err(zeilberger_too_large(order64, degree64));
  for (std::size_t j = 0; j <= degree; ++j) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(zeilberger_stopped(*stop));
    zeilberger_column(s, j);
  }
  std::int64_t m = -1;
  for (std::size_t j = 0; j <= degree; ++j) m = std::max<std::int64_t>(m, s.columns[j].degree());
  for (const QFieldPoly& pi : s.p) m = std::max<std::int64_t>(m, pi.degree());
  const auto rows_needed = static_cast<std::size_t>(std::max<std::int64_t>(m, 0)) + 1;
  std::vector<std::vector<QFieldElem>> rows(rows_needed, std::vector<QFieldElem>(n_cols, qfield_elem_zero()));
  std::vector<QFieldElem> rhs(rows_needed, qfield_elem_zero());
  for (std::size_t t = 0; t < rows_needed; ++t) {
    for (std::size_t j = 0; j <= degree; ++j) rows[t][j] = qfield_poly_coeff(s.columns[j], t);
    for (std::size_t i = 0; i < order; ++i) rows[t][degree + 1 + i] = qfield_elem_neg(qfield_poly_coeff(s.p[i], t));
    rhs[t] = qfield_poly_coeff(s.p[order], t);
  }
  Result<std::optional<std::vector<QFieldElem>>, BudgetExceeded> solved =
      qfield_linear_solve(std::move(rows), std::move(rhs));
  if (!solved.ok()) return err(zeilberger_stopped(solved.error()));
  if (!solved.value()) return Out();
  const std::vector<QFieldElem>& sol = *solved.value();
  QFieldPoly x;
  x.coeffs.assign(sol.begin(), sol.begin() + static_cast<std::ptrdiff_t>(degree) + 1);
  x = qfield_poly_trim(std::move(x));
  std::vector<QFieldElem> a(sol.begin() + static_cast<std::ptrdiff_t>(degree) + 1, sol.end());
  a.push_back(qfield_elem_one());
  const QFieldFrac r0 = qfield_frac_reduce({qfield_poly_mul(s.r, x), qfield_poly_mul(s.c, s.denominator)});
  std::vector<RatUniPoly> hat = qfield_clear_denominators(a);
  if (hat.back().is_zero()) return Out();
  const QFieldElem lead = qfield_elem_from_poly(hat.back());
  const QFieldFrac cert = qfield_frac_reduce({qfield_poly_scale(r0.num, lead), r0.den});
  Result<bool, BudgetExceeded> holds = zeilberger_identity_holds(hat, state.ratios, state.rho, cert);
  if (!holds.ok()) return err(zeilberger_stopped(holds.error()));
  if (!holds.value()) return Out();
  return Out(ZeilbergerFound{std::move(hat), cert});
}

}  // namespace

Result<bool, BudgetExceeded> zeilberger_identity_holds(const std::vector<RatUniPoly>& coeffs,
                                                       const std::vector<QFieldFrac>& ratios, const QFieldFrac& rho,
                                                       const QFieldFrac& certificate) {
  if (ratios.size() < coeffs.size()) panic("zeilberger_identity_holds: one n-quotient per coefficient");
  std::vector<CheckTerm> terms;
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    if (!coeffs[i].is_zero()) terms.push_back(check_term(QFieldElem{coeffs[i], ratunipoly_one()}, ratios[i]));
  }
  terms.push_back(check_term(qfield_elem_one(), certificate));
  terms.push_back(check_product(check_term(qfield_elem_from_int(-1), qfield_frac_shift(certificate, 1)),
                                check_term(qfield_elem_one(), rho)));
  return check_sums_to_zero(terms);
}

Result<ZeilbergerRelation, HolonomicError> zeilberger(ExprId term, ExprId n, ExprId k, ExprPool& pool,
                                                      const ZeilbergerOpts& opts, bool minimal) {
  if (n == k) return err(zeilberger_invalid("the outer index n and the summation index k must be distinct symbols"));
  if (opts.max_order == 0 || opts.max_degree == 0) {
    return err(zeilberger_invalid("max_order and max_degree must both be at least 1"));
  }
  Result<HolonomicTerm, HolonomicError> parsed = parse_holonomic_term(term, n, k, pool);
  if (!parsed.ok()) {
    // A parse the budget cut short reports the stop as the search does.
    if (parsed.error().budget) return err(zeilberger_stopped(*parsed.error().budget));
    return err(std::move(parsed).error());
  }
  Result<QFieldFrac, HolonomicError> rho = k_shift_ratio(*parsed);
  if (!rho.ok()) return err(std::move(rho).error());
  ZeilbergerState state{*parsed, std::move(rho).value(), {}, {}};
  std::vector<std::uint64_t> probes;
  ZeilbergerPlan plan(opts.max_order, opts.max_degree, minimal);
  std::uint64_t order = 0;
  std::uint64_t degree = 0;
  while (plan.next(order, degree)) {
    if (std::optional<BudgetExceeded> stop = check_budget()) return err(zeilberger_stopped(*stop));
    // Orders are first visited in increasing order, so at most one setup
    // and one counter are missing.
    if (probes.size() < order) probes.resize(order, 0);
    ++probes[order - 1];
    while (state.setups.size() < order) {
      Result<std::optional<OrderSetup>, HolonomicError> s = zeilberger_setup(state, state.setups.size() + 1);
      if (!s.ok()) return err(std::move(s).error());
      state.setups.push_back(std::move(s).value());
    }
    std::optional<OrderSetup>& setup = state.setups[order - 1];
    if (!setup) continue;
    Result<std::optional<ZeilbergerFound>, HolonomicError> found = zeilberger_probe(*setup, state, order, degree);
    if (!found.ok()) return err(std::move(found).error());
    if (!found.value()) continue;
    ZeilbergerRelation rel;
    for (const RatUniPoly& c : found.value()->coeffs) rel.coeffs.push_back(ratunipoly_to_expr(pool, n, c));
    rel.order = order;
    rel.certificate = qfield_frac_to_expr(found.value()->certificate, n, k, pool);
    rel.order_is_minimal = true;
    for (std::uint64_t j = 0; j + 1 < order; ++j)
      rel.order_is_minimal = rel.order_is_minimal && probes[j] > opts.max_degree;
    rel.probes = std::move(probes);
    rel.steps.value = rel.certificate;
    rel.steps.push({"zeilberger_certificate", term, rel.certificate, {}});
    return rel;
  }
  return err(holonomic_exhausted("no verified P-recursive relation of order <= " + std::to_string(opts.max_order) +
                                 " with certificate degree <= " + std::to_string(opts.max_degree) +
                                 " in k was found for " + display_plain(pool, term)));
}

ExprId zeilberger_mul_simplify(const ZeilbergerRelation& relation, ExprId term, ExprPool& pool) {
  return simplify(pool.mul({relation.certificate, term}), pool).value;
}

}  // namespace veltrane
