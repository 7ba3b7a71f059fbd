// Rational integration over ℚ: the polynomial part, Hermite reduction over
// the squarefree decomposition of the denominator, and the logarithmic part
// (rational residues at once, else per irreducible factor: a logarithm, a
// logarithm and an arctangent, or a RootSum over the residue factor with the
// gcd over its number field as argument).
#include "integrate/rational_integrate.hpp"

#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "flint/rational_matrix.hpp"
#include "integrate/algebraic/rootsum_expand.hpp"
#include "integrate/risch/field_poly.hpp"
#include "integrate/risch/number_field.hpp"
#include "poly/factor_z.hpp"
#include "poly/qpoly.hpp"
#include "poly/resultant.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {

namespace {

thread_local std::uint8_t rational_rootsum_policy = 0;

// The most recent declines of integrate_rational_qpolys on this thread, by
// the reduced N/D (monic D, common factor removed) and the rootsum policy.
// Integration by parts and the substitutions hand one rational function to
// the integrator in several forms (a product and its expanded or cancelled
// quotient, the same quotient in each step of a chain), and what it declines
// depends on nothing else. A decline while a budget limit or the cancellation
// flag stops the call is not remembered; nothing but declines is.
struct RatintDecline {
  std::uint8_t policy;
  QPoly n;
  QPoly d;
};
constexpr std::size_t kRatintDeclineMemo = 16;
thread_local std::vector<RatintDecline> ratint_declines;
thread_local std::size_t ratint_decline_next = 0;

bool ratint_declined_before(const QPoly& n, const QPoly& d) {
  const std::uint8_t policy = rational_rootsum_policy;
  return std::any_of(ratint_declines.begin(), ratint_declines.end(),
                     [&](const RatintDecline& e) { return e.policy == policy && e.d == d && e.n == n; });
}

void ratint_remember_decline(QPoly n, QPoly d) {
  RatintDecline e{rational_rootsum_policy, std::move(n), std::move(d)};
  if (ratint_declines.size() < kRatintDeclineMemo) {
    ratint_declines.push_back(std::move(e));
  } else {
    ratint_declines[ratint_decline_next] = std::move(e);
    ratint_decline_next = (ratint_decline_next + 1) % kRatintDeclineMemo;
  }
}

bool ratint_stopped() { return is_cancelled() || check_time_and_steps().has_value(); }

// FLINT's resultant and factorisation run to their end once started: the
// budget and the cancellation flag are polled between calls only. A call
// whose estimated work would keep a stop waiting for more than a fraction of
// a second is not started, and the integrator declines. The resultant's work
// (or a modular extended gcd's) is the primes its value needs (its bits over
// a word) times the square of the degrees, about 1e10 per second; van Hoeij's factorisation grows
// faster than any such product, so its degree is capped too.
constexpr double kRatintMaxResultantWork = 2e10;
constexpr std::int64_t kRatintMaxFactorDegree = 400;
constexpr double kRatintMaxFactorWork = 4e5;

double ratint_bits(const FlintPoly& p) { return static_cast<double>(std::abs(fmpz_poly_max_bits(p.get()))); }

bool ratint_resultant_affordable(const FlintPoly& p, const FlintPoly& q) {
  const auto dp = static_cast<double>(p.degree());
  const auto dq = static_cast<double>(q.degree());
  const double primes = (dq * ratint_bits(p) + dp * ratint_bits(q)) / 60.0 + 1.0;
  return primes * (dp + dq) * (dp + dq) <= kRatintMaxResultantWork;
}

bool ratint_factor_affordable(const FlintPoly& p) {
  return p.degree() <= kRatintMaxFactorDegree &&
         static_cast<double>(p.degree()) * (ratint_bits(p) + 64.0) <= kRatintMaxFactorWork;
}

std::optional<ExprId> ratint_reduced(const QPoly& N, const QPoly& D, ExprId var, ExprPool& pool);
std::optional<ExprId> ratint_log_derivative(const QPoly& N, const QPoly& D, ExprId var, ExprPool& pool);

QPoly ratint_rem(const QPoly& a, const QPoly& b) { return qpoly_divrem(a, b).second; }

// The variable of the residue polynomial when it is factored: one symbol,
// made on the first factorisation of a pool.
ExprId ratint_residue_symbol(ExprPool& pool) { return pool.symbol("$rt_param$", Domain::Complex); }

ExprId ratint_log(const QPoly& p, ExprId x, ExprPool& pool) { return pool.func("log", {qpoly_to_expr(p, x, pool)}); }

// The c with a = c·b, for b of degree at least 1; none when a is no such
// multiple.
std::optional<BigRat> ratint_constant_ratio(const QPoly& a, const QPoly& b) {
  const std::int64_t d = qpoly_degree(b);
  if (d < 1 || qpoly_degree(a) != d) return std::nullopt;
  const auto at = [](const QPoly& p, std::size_t i) { return i < p.size() ? p[i] : BigRat(0); };
  BigRat c = a[static_cast<std::size_t>(d)] / b[static_cast<std::size_t>(d)];
  for (std::size_t i = 0; i < static_cast<std::size_t>(d); ++i)
    if (at(a, i) != c * at(b, i)) return std::nullopt;
  return c;
}

// The bits of p's integer coefficients.
std::size_t ratint_fmpz_bits(const FlintPoly& p) { return static_cast<std::size_t>(ratint_bits(p)); }

// ratint_residue_poly's value when a = c·b: a − t·b = (c − t)·b, so the
// resultant at each point is (c − t)^deg s · res_x(b, s) and the
// interpolated polynomial is res_x(b, s)·(c − t)^deg s exactly, from one
// resultant instead of one per point. The evaluation road's work limit is
// checked on a bound of each point's integer coefficients (|num(c − k)|
// times those of b); where the bound does not pass, none is returned and the
// evaluation road decides.
std::optional<QPoly> ratint_residue_poly_of_multiple(const BigRat& c, const QPoly& b, const FlintPoly& sc,
                                                     std::int64_t n) {
  const FlintPoly bc = qpoly_to_fmpz_poly(b);
  const std::size_t b_bits = ratint_fmpz_bits(bc);
  std::int64_t used = 0;
  for (std::int64_t k = 1; used < n + 1; ++k) {
    const BigRat t(static_cast<long>(k));
    if (t == c) continue;  // a − t·b drops its degree there
    const BigRat gap = c - t;
    const std::size_t bits = mpz_sizeinbase(gap.get_num_mpz_t(), 2) + b_bits + 1;
    FlintPoly bound;
    fmpz_poly_set_coeff_ui(bound.get(), static_cast<slong>(bc.degree()), 1);
    fmpz_t top;
    fmpz_init(top);
    fmpz_one(top);
    fmpz_mul_2exp(top, top, bits);
    fmpz_poly_set_coeff_fmpz(bound.get(), 0, top);
    fmpz_clear(top);
    if (!ratint_resultant_affordable(bound, sc)) return std::nullopt;
    ++used;
  }
  auto r = resultant_univariate_fmpz(bc, sc);
  if (!r) return std::nullopt;
  // The clearing of b's denominators scales the resultant by L^deg s; undo it.
  const BigRat scale =
      collect_rationals_from_fmpz(bc, 0, bc.length()).back() / b[static_cast<std::size_t>(bc.degree())];
  BigRat rb = collect_rationals_from_fmpz(*r, 0, 1)[0];
  for (std::int64_t i = 0; i < n; ++i) rb /= scale;
  // rb·(c − t)^n = Σ rb·C(n, j)·c^(n − j)·(−t)^j.
  QPoly out(static_cast<std::size_t>(n + 1));
  BigRat term = rb;
  for (std::int64_t i = 0; i < n; ++i) term *= c;
  const BigRat minus_one_over_c = BigRat(-1) / c;  // c ≠ 0: a has b's degree
  for (std::int64_t j = 0; j <= n; ++j) {
    out[static_cast<std::size_t>(j)] = term;
    // C(n, j + 1)/C(n, j) = (n − j)/(j + 1).
    term *= minus_one_over_c * BigRat(static_cast<long>(n - j), static_cast<long>(j + 1));
  }
  qpoly_trim(out);
  return out;
}

// R(t) = res_x(a − t·b, s) up to a non-zero constant factor, by evaluation at
// integer points where a − t·b keeps its full degree and interpolation.
std::optional<QPoly> ratint_residue_poly(const QPoly& a, const QPoly& b, const QPoly& s) {
  const std::int64_t n = qpoly_degree(s);
  const std::int64_t full = std::max(qpoly_degree(a), qpoly_degree(b));
  FlintPoly sc = qpoly_to_fmpz_poly(s);
  if (n >= 1) {
    if (const std::optional<BigRat> c = ratint_constant_ratio(a, b)) {
      if (ratint_stopped()) return std::nullopt;
      if (std::optional<QPoly> R = ratint_residue_poly_of_multiple(*c, b, sc, n)) return R;
    }
  }
  std::vector<BigRat> xs, ys;
  for (std::int64_t k = 1; static_cast<std::int64_t>(xs.size()) < n + 1; ++k) {
    if (ratint_stopped()) return std::nullopt;
    BigRat t(static_cast<long>(k));
    QPoly e = qpoly_sub(a, qpoly_scale(b, t));
    if (qpoly_degree(e) != full) continue;
    FlintPoly ec = qpoly_to_fmpz_poly(e);
    if (!ratint_resultant_affordable(ec, sc)) return std::nullopt;
    auto r = resultant_univariate_fmpz(ec, sc);
    if (!r) return std::nullopt;
    // The clearing of e's denominators scales the resultant by L^deg s; undo it.
    auto e_int = collect_rationals_from_fmpz(ec, 0, ec.length());
    BigRat scale = e_int.back() / e.back();
    BigRat val = collect_rationals_from_fmpz(*r, 0, 1)[0];
    for (std::int64_t i = 0; i < n; ++i) val /= scale;
    xs.push_back(t);
    ys.push_back(val);
  }
  // Newton interpolation.
  std::vector<BigRat> coef = ys;
  for (std::size_t j = 1; j < xs.size(); ++j)
    for (std::size_t i = xs.size() - 1; i >= j; --i) coef[i] = (coef[i] - coef[i - 1]) / (xs[i] - xs[i - j]);
  QPoly out;
  for (std::size_t i = xs.size(); i-- > 0;) {
    out = qpoly_mul(out, QPoly{-xs[i], BigRat(1)});
    out = qpoly_add(out, QPoly{coef[i]});
  }
  qpoly_trim(out);
  return out;
}

// ∫ n/f for a monic irreducible quadratic f: a log and an arctangent or a
// pair of logs with a square root.
void ratint_quadratic(const QPoly& n, const QPoly& f, ExprId x, ExprPool& pool, std::vector<ExprId>& terms) {
  BigRat n0 = n.empty() ? BigRat(0) : n[0];
  BigRat n1 = n.size() > 1 ? n[1] : BigRat(0);
  const BigRat& q = f[0];
  const BigRat& p = f[1];
  if (n1 != 0) terms.push_back(rational_times_expr(n1 / 2, ratint_log(f, x, pool), pool));
  BigRat B = 2 * n0 - n1 * p;
  BigRat disc = p * p - 4 * q;
  if (B == 0) return;
  ExprId u = pool.add({pool.mul({pool.integer(2), x}), rational_to_expr(pool, p)});
  if (disc < 0) {
    ExprId s0 = pool.func("sqrt", {rational_to_expr(pool, BigRat(-disc))});
    ExprId inv = pool.pow(s0, pool.integer(-1));
    terms.push_back(pool.mul({pool.mul({rational_to_expr(pool, B), inv}), pool.func("atan", {pool.mul({u, inv})})}));
  } else {
    ExprId s0 = pool.func("sqrt", {rational_to_expr(pool, disc)});
    ExprId inv = pool.pow(s0, pool.integer(-1));
    ExprId minus = pool.func("log", {pool.add({u, pool.mul({pool.integer(-1), s0})})});
    ExprId plus = pool.func("log", {pool.add({u, s0})});
    terms.push_back(pool.mul({pool.mul({rational_to_expr(pool, BigRat(B / 2)), inv}),
                              pool.add({minus, pool.mul({pool.integer(-1), plus})})}));
  }
}

// The multiplicity of the monic factor r in p.
std::uint32_t ratint_multiplicity(QPoly p, const QPoly& r) {
  std::uint32_t k = 0;
  while (qpoly_degree(p) >= qpoly_degree(r)) {
    auto [q, rem] = qpoly_divrem(p, r);
    qpoly_trim(rem);
    if (!rem.empty()) break;
    p = std::move(q);
    ++k;
  }
  return k;
}

// gcd(n − α·f′, f) over K = ℚ[α]/(r) for a factor r of multiplicity i of
// the residue resultant: the i-th subresultant S_i(t, x) of n − t·f′ and f
// at t = α, made monic (Lazard–Rioboo–Trager). Its coefficients are
// Sylvester-matrix determinants of degree ≤ deg f − i in t, computed by
// evaluation at integer t and interpolation, so no Euclidean sequence over
// K swells. f is irreducible and n ≠ 0 of lower degree, so the theorem's
// conditions hold; a vanishing leading coefficient (or a budget stop) gives
// nothing and the caller falls back to the Euclidean gcd. The integrator's
// caller verifies the whole antiderivative.
std::optional<KPoly> ratint_subresultant_gcd(const NumberField& K, const QPoly& n, const QPoly& df, const QPoly& f,
                                             std::uint32_t i) {
  const std::int64_t q = qpoly_degree(f), p = q - 1;
  if (i < 1 || static_cast<std::int64_t>(i) > p) return std::nullopt;
  const std::int64_t ii = i;
  const std::int64_t size = p + q - 2 * ii;
  const std::int64_t a_rows = q - ii;
  const std::int64_t points = a_rows + 1;
  std::vector<std::vector<BigRat>> values(i + 1);
  std::vector<BigRat> flat(static_cast<std::size_t>(size * size));
  for (std::int64_t t = 0; t < points; ++t) {
    if (ratint_stopped()) return std::nullopt;
    QPoly a(static_cast<std::size_t>(p + 1));
    for (std::int64_t k = 0; k <= p; ++k) {
      const auto u = static_cast<std::size_t>(k);
      a[u] = (u < n.size() ? n[u] : BigRat(0)) - BigRat(static_cast<long>(t)) * (u < df.size() ? df[u] : BigRat(0));
    }
    for (std::uint32_t j = 0; j <= i; ++j) {
      for (std::int64_t row = 0; row < size; ++row) {
        const bool from_a = row < a_rows;
        const QPoly& poly = from_a ? a : f;
        const std::int64_t shift = from_a ? a_rows - 1 - row : p - ii - 1 - (row - a_rows);
        for (std::int64_t c = 0; c < size; ++c) {
          const std::int64_t e = c + 1 < size ? p + q - ii - 1 - c : static_cast<std::int64_t>(j);
          const std::int64_t k = e - shift;
          flat[static_cast<std::size_t>(row * size + c)] =
              k >= 0 && k < static_cast<std::int64_t>(poly.size()) ? poly[static_cast<std::size_t>(k)] : BigRat(0);
        }
      }
      values[j].push_back(flint_rational_det(flat, static_cast<std::size_t>(size)));
    }
  }
  KPoly g;
  for (std::uint32_t j = 0; j <= i; ++j) {
    // Newton interpolation at t = 0, 1, …, points − 1.
    std::vector<BigRat> coef = values[j];
    for (std::size_t l = 1; l < coef.size(); ++l)
      for (std::size_t m = coef.size() - 1; m >= l; --m)
        coef[m] = (coef[m] - coef[m - 1]) / BigRat(static_cast<long>(l));
    QPoly st;
    for (std::size_t m = coef.size(); m-- > 0;) {
      st = qpoly_mul(st, QPoly{BigRat(-static_cast<long>(m)), BigRat(1)});
      st = qpoly_add(st, QPoly{coef[m]});
    }
    g.push_back(K.reduce(st));
  }
  if (qpoly_is_zero(g.back())) return std::nullopt;
  // Monic: cⱼ = gⱼ/gᵢ solves M·cⱼ = gⱼ with M the multiplication matrix of
  // gᵢ, solved over ℚ by FLINT's p-adic lifting (products with the inverse
  // of gᵢ in K would swell to thousands of digits before the reduction
  // modulo r).
  if (ratint_stopped()) return std::nullopt;
  const std::size_t deg_r = static_cast<std::size_t>(qpoly_degree(K.m));
  const std::vector<std::vector<BigRat>> mm = K.mul_matrix(g.back());
  std::vector<BigRat> a(deg_r * deg_r), b(deg_r * i);
  for (std::size_t row = 0; row < deg_r; ++row) {
    for (std::size_t c = 0; c < deg_r; ++c) a[row * deg_r + c] = mm[row][c];
    for (std::uint32_t j = 0; j < i; ++j) b[row * i + j] = row < g[j].size() ? g[j][row] : BigRat(0);
  }
  const std::optional<std::vector<BigRat>> sol = flint_rational_solve(a, b, deg_r, i);
  if (!sol) return std::nullopt;
  KPoly monic(i + 1);
  for (std::uint32_t j = 0; j < i; ++j) {
    QPoly c(deg_r);
    for (std::size_t row = 0; row < deg_r; ++row) c[row] = (*sol)[row * i + j];
    qpoly_trim(c);
    monic[j] = std::move(c);
  }
  monic[i] = K.from_i64(1);
  return monic;
}

// ∫ n/f for a monic irreducible f of degree three or more.
bool ratint_resultant_case(const QPoly& n, const QPoly& f, ExprId x, ExprPool& pool, std::vector<ExprId>& terms) {
  QPoly df = qpoly_derivative(f);
  auto R = ratint_residue_poly(n, df, f);
  if (!R || qpoly_degree(*R) < 1) return false;
  QPoly Rs = qpoly_monic(qpoly_quo(*R, qpoly_gcd(*R, qpoly_derivative(*R))));
  ExprId t = pool.symbol("$root$", Domain::Complex);
  auto rs = qpoly_irreducible_factors(Rs, t, pool);
  if (!rs) return false;
  for (const QPoly& r : *rs) {
    const std::int64_t deg = qpoly_degree(r);
    if (deg < 1) continue;
    if (deg == 1) {
      BigRat c = -r[0];
      QPoly g = qpoly_monic(qpoly_gcd(qpoly_sub(n, qpoly_scale(df, c)), f));
      qpoly_trim(g);
      if (qpoly_degree(g) > 0) terms.push_back(rational_times_expr(c, ratint_log(g, x, pool), pool));
      continue;
    }
    // Policy 1 keeps the RootSum only when its roots can be written out
    // (the genus-zero substitutions expand it); policy 2 always declines.
    if (const std::uint8_t policy = rootsum_policy(); policy != 0 && !(policy == 1 && rootsum_splits(r, pool))) {
      return false;
    }
    const NumberField K{r};
    const std::int64_t b = std::max(qpoly_degree(n), qpoly_degree(df)) + 1;
    KPoly ak = nf_reduce_map(K, n, df, 0, b - 1);
    KPoly bk;
    for (const BigRat& c : f) bk.push_back(K.reduce(QPoly{c}));
    std::optional<KPoly> G = ratint_subresultant_gcd(K, n, df, f, ratint_multiplicity(*R, r));
    if (!G) {
      if (ratint_stopped()) return false;
      KResult<KPoly> E = kpoly_gcd(K, ak, bk);
      if (!E) return false;
      G = std::move(*E);
    }
    const KPoly g = kpoly_trim(std::move(*G));
    std::vector<ExprId> gterms;
    for (std::size_t i = 0; i < g.size(); ++i) {
      if (qpoly_is_zero(g[i])) continue;
      ExprId c = qpoly_to_expr(g[i], t, pool);
      if (i == 0)
        gterms.push_back(c);
      else if (i == 1)
        // The simplifier never reaches inside a RootSum: a unit coefficient
        // is left out here.
        gterms.push_back(g[i] == qpoly_one() ? x : pool.mul({c, x}));
      else
        gterms.push_back(pool.mul({c, pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i)))}));
    }
    if (gterms.empty()) return false;
    ExprId ge = gterms.size() == 1 ? gterms[0] : pool.add(std::move(gterms));
    terms.push_back(pool.intern(node::RootSum{qpoly_to_expr(r, t, pool), t, pool.mul({t, pool.func("log", {ge})})}));
  }
  return true;
}

}  // namespace

std::optional<SquarefreeDecomposition> qpoly_squarefree(const QPoly& d) {
  SquarefreeDecomposition out;
  QPoly f = d;
  qpoly_trim(f);
  if (qpoly_degree(f) < 1) return out;
  f = qpoly_monic(f);
  QPoly df = qpoly_derivative(f);
  QPoly g = qpoly_gcd(f, df);
  if (qpoly_degree(g) == 0) {
    out.emplace_back(f, 1);
    return out;
  }
  QPoly c = qpoly_quo(f, g);
  QPoly y = qpoly_sub(qpoly_quo(df, g), qpoly_derivative(c));
  std::uint32_t i = 1;
  const auto limit = static_cast<std::uint32_t>(qpoly_degree(f) + 3);
  while (qpoly_degree(c) > 0) {
    if (i == limit) return std::nullopt;
    QPoly a = qpoly_gcd(c, y);
    if (qpoly_degree(a) > 0) out.emplace_back(qpoly_monic(a), i);
    c = qpoly_quo(c, a);
    y = qpoly_sub(qpoly_quo(y, a), qpoly_derivative(c));
    ++i;
  }
  return out;
}

std::vector<QPoly> squarefree_factor_powers(const SquarefreeDecomposition& sq) {
  std::vector<QPoly> out;
  out.reserve(sq.size());
  for (const auto& [s, m] : sq) {
    QPoly p = qpoly_one();
    for (std::uint32_t k = 0; k < m; ++k) p = qpoly_mul(p, s);
    out.push_back(std::move(p));
  }
  return out;
}

namespace {

// p(c) by Horner's rule.
BigRat ratint_value_at(const QPoly& p, const BigRat& c) {
  BigRat v = 0;
  for (std::size_t i = p.size(); i-- > 0;) v = v * c + p[i];
  return v;
}

}  // namespace

std::optional<std::vector<QPoly>> partial_fraction_numerators(const QPoly& a, const std::vector<QPoly>& fs) {
  if (fs.empty()) return std::nullopt;
  if (fs.size() == 1) return std::vector<QPoly>{ratint_rem(a, fs[0])};
  // later[i] = fs[i + 1]·…·fs[k − 1], the last one first.
  std::vector<QPoly> later(fs.size());
  later.back() = qpoly_one();
  for (std::size_t i = fs.size() - 1; i-- > 0;) later[i] = qpoly_mul(later[i + 1], fs[i + 1]);
  std::vector<QPoly> out;
  QPoly rest = a;
  qpoly_trim(rest);
  for (std::size_t i = 0; i < fs.size(); ++i) {
    const QPoly& p = later[i];
    // n = rest·p⁻¹ modulo fs[i], which needs p only modulo fs[i]; at a
    // linear fs[i] = f₁x + f₀ it is rest(c)/p(c) with c = −f₀/f₁.
    QPoly n;
    if (qpoly_degree(fs[i]) == 1) {
      const BigRat c = -fs[i][0] / fs[i][1];
      const BigRat pc = ratint_value_at(p, c);
      if (pc == 0) return std::nullopt;
      const BigRat v = ratint_value_at(rest, c) / pc;
      if (v != 0) n.push_back(v);
    } else {
      auto [g, s, t] = poly_gcdex<QField>(fs[i], ratint_rem(p, fs[i]));
      if (qpoly_degree(g) != 0) return std::nullopt;
      n = ratint_rem(qpoly_mul(rest, t), fs[i]);
    }
    rest = qpoly_quo(qpoly_sub(rest, qpoly_mul(n, p)), fs[i]);
    out.push_back(std::move(n));
  }
  return out;
}

std::optional<RationalHermite> hermite_reduce_rational(const QPoly& a, const QPoly& d, ExprId x, ExprPool& pool) {
  auto sq = qpoly_squarefree(d);
  if (!sq) return std::nullopt;
  if (sq->empty()) return RationalHermite{{}, a, d};
  auto ns = partial_fraction_numerators(a, squarefree_factor_powers(*sq));
  if (!ns) return std::nullopt;
  RationalHermite h;
  QPoly s_all = qpoly_one();
  for (const auto& [s, m] : *sq) s_all = qpoly_mul(s_all, s);
  QPoly acc;
  for (std::size_t k = 0; k < sq->size() && k < ns->size(); ++k) {
    const auto& [s, m] = (*sq)[k];
    QPoly sk = qpoly_quo(s_all, s);
    QPoly A = (*ns)[k];
    qpoly_trim(A);
    if (m > 1) {
      const NumberField K{s};
      QPoly ds = qpoly_derivative(s);
      ExprId e = qpoly_to_expr(s, x, pool);
      // The inverses below are modular extended gcds, of the cost of a
      // resultant; the largest multiple of s′ bounds them all.
      const FlintPoly top =
          qpoly_to_fmpz_poly(ratint_rem(qpoly_scale(ds, BigRat(static_cast<unsigned long>(m - 1))), s));
      if (!ratint_resultant_affordable(top, qpoly_to_fmpz_poly(s))) return std::nullopt;
      for (std::uint32_t j = m; j >= 2; --j) {
        // A high multiplicity makes this loop quadratic in the degree of A.
        if (ratint_stopped()) return std::nullopt;
        BigRat c(static_cast<unsigned long>(j - 1));
        QPoly cds = qpoly_scale(ds, c);
        KResult<QPoly> v = K.inv(ratint_rem(cds, s));
        if (!v) return std::nullopt;
        QPoly B = ratint_rem(qpoly_mul(qpoly_scale(A, BigRat(-1)), *v), s);
        QPoly dB = qpoly_derivative(B);
        A = qpoly_quo(qpoly_sub(A, qpoly_sub(qpoly_mul(dB, s), qpoly_mul(cds, B))), s);
        h.terms.push_back(
            pool.mul({qpoly_to_expr(B, x, pool), pool.pow(e, pool.integer_i64(-static_cast<std::int64_t>(j - 1)))}));
      }
    }
    acc = qpoly_add(acc, qpoly_mul(A, sk));
  }
  qpoly_trim(acc);
  h.a = std::move(acc);
  h.s = std::move(s_all);
  return h;
}

ExprId rational_times_expr(const BigRat& c, ExprId e, ExprPool& pool) {
  if (c == 1) return e;
  return pool.mul({rational_to_expr(pool, c), e});
}

namespace {

// r when p = c·(v − r)ⁿ with n ≥ 1 (the residue polynomial of c·D′/D is
// one): r is then −p[n−1]/(n·p[n]), and the coefficient below it, c·C(n, 2)·r²,
// rules out almost every other polynomial before the power is compared.
std::optional<BigRat> qpoly_linear_power_root(const QPoly& p) {
  const std::int64_t n = qpoly_degree(p);
  if (n < 1) return std::nullopt;
  const auto k = static_cast<std::size_t>(n);
  const BigRat r = -p[k - 1] / (p[k] * BigRat(n));
  if (k >= 2 && p[k - 2] != p[k] * BigRat(n * (n - 1) / 2) * r * r) return std::nullopt;
  QPoly power = qpoly_scale(qpoly_pow(QPoly{-r, BigRat(1)}, static_cast<std::uint32_t>(n)), p[k]);
  qpoly_trim(power);
  QPoly trimmed = p;
  qpoly_trim(trimmed);
  if (power != trimmed) return std::nullopt;
  return r;
}

// False when p certainly has a root outside ℚ. Over ℚ, p = c·∏(bᵢt − aᵢ)^mᵢ
// splits only if it splits modulo every word prime q that does not divide
// its integer leading coefficient (which c·∏bᵢ^mᵢ divides); there the
// distinct linear factors of p mod q make gcd(t^q − t, p mod q), of the
// degree of p mod q's squarefree part (q exceeds every multiplicity). One
// such prime and one modular power t^q mod p decide it; a factorisation over
// ℚ would find the same non-linear factor much more slowly.
// The first prime above 2^62, found once.
mp_limb_t ratint_first_word_prime() {
  static const mp_limb_t q = n_nextprime(UWORD(1) << 62, 1);
  return q;
}

// The test of ratint_splits_modulo_a_prime on r, modulo r's prime q, which
// exceeds r's degree.
bool ratint_nmod_splits(const nmod_poly_t r) {
  const mp_limb_t q = r->mod.n;
  nmod_poly_t d, g, h, t;
  nmod_poly_init(d, q);
  nmod_poly_init(g, q);
  nmod_poly_init(h, q);
  nmod_poly_init(t, q);
  nmod_poly_derivative(d, r);
  nmod_poly_gcd(g, r, d);
  const slong squarefree = nmod_poly_degree(r) - nmod_poly_degree(g);
  nmod_poly_set_coeff_ui(t, 1, 1);
  nmod_poly_powmod_ui_binexp(h, t, q, r);
  nmod_poly_sub(h, h, t);
  nmod_poly_gcd(g, h, r);
  const bool splits = nmod_poly_degree(g) == squarefree;
  nmod_poly_clear(d);
  nmod_poly_clear(g);
  nmod_poly_clear(h);
  nmod_poly_clear(t);
  return splits;
}

bool ratint_splits_modulo_a_prime(const QPoly& p) {
  const FlintPoly z = qpoly_to_fmpz_poly(p);
  if (z.degree() < 2) return true;
  mp_limb_t q = ratint_first_word_prime();
  while (fmpz_fdiv_ui(fmpz_poly_lead(z.get()), q) == 0) q = n_nextprime(q, 1);
  nmod_poly_t r;
  nmod_poly_init(r, q);
  fmpz_poly_get_nmod_poly(r, z.get());
  const bool splits = ratint_nmod_splits(r);
  nmod_poly_clear(r);
  return splits;
}

// Whether the resultants of ratint_residue_poly for a/s (b = s′) are surely
// within the work limit: s of degree n ≤ 64 and every numerator and
// denominator of a, b and s of at most 64 bits. The integer form of a − t·b
// (t ≤ n + 2) then has coefficients of at most 128n + 72 bits (the lcm of
// its 2n denominators times a numerator sum) and s's of at most 64n + 64,
// so a resultant needs at most some 13,400 primes of 60 bits at n = 64
// and its work is below 3e8, far under the limit.
bool ratint_residue_work_small(const QPoly& a, const QPoly& b, const QPoly& s) {
  constexpr std::int64_t kMaxDegree = 64;
  constexpr std::size_t kMaxBits = 64;
  if (qpoly_degree(s) > kMaxDegree) return false;
  auto small = [](const QPoly& p) {
    return std::all_of(p.begin(), p.end(), [](const BigRat& c) {
      return mpz_sizeinbase(c.get_num_mpz_t(), 2) <= kMaxBits && mpz_sizeinbase(c.get_den_mpz_t(), 2) <= kMaxBits;
    });
  };
  return small(a) && small(b) && small(s);
}

// The points ratint_residue_poly tries for a − t·b against s of degree n:
// n + 1, and one more when the leading coefficients cancel at one of the
// first n + 1 integers.
std::int64_t ratint_residue_point_trials(const QPoly& a, const QPoly& b, std::int64_t n) {
  const std::int64_t da = qpoly_degree(a);
  if (da < 0 || da != qpoly_degree(b)) return n + 1;
  const auto top = static_cast<std::size_t>(da);
  const BigRat t = a[top] / b[top];
  const bool skipped = t.get_den() == 1 && t >= 1 && t <= BigRat(static_cast<long>(n + 1));
  return skipped ? n + 2 : n + 1;
}

// p modulo r's prime into r; false when a denominator of p vanishes there.
bool ratint_qpoly_to_nmod(const QPoly& p, nmod_poly_t r) {
  nmod_poly_zero(r);
  for (std::size_t i = 0; i < p.size(); ++i) {
    const mp_limb_t den = mpz_fdiv_ui(p[i].get_den_mpz_t(), r->mod.n);
    if (den == 0) return false;
    const mp_limb_t num = mpz_fdiv_ui(p[i].get_num_mpz_t(), r->mod.n);
    nmod_poly_set_coeff_ui(r, static_cast<slong>(i), nmod_mul(num, n_invmod(den, r->mod.n), r->mod));
  }
  return true;
}

// True when the residues a(α)/s′(α) at the roots α of s (monic, of degree
// n ≥ 2, b = s′) are certainly not all rational. Modulo the word prime q,
// R(t) = ∏ (a(α) − t·b(α)) = res(s, a − t·b) is interpolated from n + 1
// resultants (q > n + 1); where the denominators of a, b and s and the leading
// coefficient ±res(s, s′) of R are units modulo q, R's rational roots are
// q-integral, so R modulo q splits into linear factors when every residue
// is rational. A test that it does not split proves an irrational residue;
// every other outcome (a bad prime among them) proves nothing.
bool ratint_residues_not_all_rational(const QPoly& a, const QPoly& b, const QPoly& s) {
  const std::int64_t n = qpoly_degree(s);
  if (n < 2 || s[static_cast<std::size_t>(n)] != 1) return false;
  // A prime of 21 bits keeps the modular power short. It is 3 modulo 8,
  // 2 modulo 3 and 2 modulo 5, so that −1, 2, −3 and 5 have no square
  // roots modulo it: the residues of the commonest quadratic factors (an
  // arctangent's x² + 1 among them) stay irrational there.
  constexpr mp_limb_t q = 1049387;
  nmod_poly_t aq, bq, sq, e, r;
  nmod_poly_init(aq, q);
  nmod_poly_init(bq, q);
  nmod_poly_init(sq, q);
  nmod_poly_init(e, q);
  nmod_poly_init(r, q);
  bool proved = false;
  if (ratint_qpoly_to_nmod(a, aq) && ratint_qpoly_to_nmod(b, bq) && ratint_qpoly_to_nmod(s, sq)) {
    std::vector<mp_limb_t> xs(static_cast<std::size_t>(n + 1)), ys(xs.size());
    for (std::size_t k = 0; k < xs.size(); ++k) {
      xs[k] = k + 1;
      nmod_poly_scalar_mul_nmod(e, bq, xs[k]);
      nmod_poly_sub(e, aq, e);
      ys[k] = nmod_poly_resultant(sq, e);
    }
    nmod_poly_interpolate_nmod_vec(r, xs.data(), ys.data(), static_cast<slong>(xs.size()));
    proved = nmod_poly_degree(r) == n && !ratint_nmod_splits(r);
  }
  nmod_poly_clear(aq);
  nmod_poly_clear(bq);
  nmod_poly_clear(sq);
  nmod_poly_clear(e);
  nmod_poly_clear(r);
  return proved;
}

}  // namespace

std::optional<std::vector<QPoly>> qpoly_irreducible_factors(const QPoly& p, ExprId v, ExprPool& /*pool*/) {
  UniPoly u{qpoly_to_fmpz_poly(p), v};
  if (!ratint_factor_affordable(u.poly)) return std::nullopt;
  // A power of one linear factor needs no factoring: its factors are n
  // copies of the monic v − r, as the factoring lists them.
  if (const std::optional<BigRat> r = qpoly_linear_power_root(p)) {
    return std::vector<QPoly>(static_cast<std::size_t>(qpoly_degree(p)), QPoly{-*r, BigRat(1)});
  }
  auto f = fmpz_poly_factor_z(u);
  if (!f) return std::nullopt;
  std::vector<QPoly> out;
  for (const auto& [fac, e] : f.value().factors) {
    QPoly q = qpoly_monic(collect_rationals_from_fmpz(fac.poly, 0, fac.poly.length()));
    qpoly_trim(q);
    for (std::uint32_t i = 0; i < e; ++i) out.push_back(q);
  }
  return out;
}

std::optional<std::vector<ExprId>> rational_residue_logs(const QPoly& a, const QPoly& s, const QPoly& ds, ExprId x,
                                                         ExprPool& pool) {
  // Where some residue is proved irrational, R is not computed: the answer
  // is the same decline, made after the polls of R's points and the residue
  // symbol (R's degree is then that of s, at least 2, and the work limit
  // holds for small inputs).
  if (!ratint_constant_ratio(a, ds) && ratint_residue_work_small(a, ds, s) &&
      ratint_residues_not_all_rational(a, ds, s)) {
    for (std::int64_t k = ratint_residue_point_trials(a, ds, qpoly_degree(s)); k > 0; --k) {
      if (ratint_stopped()) return std::nullopt;
    }
    ratint_residue_symbol(pool);
    return std::nullopt;
  }
  auto R = ratint_residue_poly(a, ds, s);
  if (!R || qpoly_degree(*R) < 1) return std::nullopt;
  const ExprId t = ratint_residue_symbol(pool);
  // Every residue must be rational: a residue polynomial that does not split
  // over ℚ is declined without factoring it.
  if (!ratint_splits_modulo_a_prime(*R)) return std::nullopt;
  auto fs = qpoly_irreducible_factors(*R, t, pool);
  if (!fs) return std::nullopt;
  std::vector<BigRat> residues;
  for (const QPoly& f : *fs) {
    if (qpoly_degree(f) != 1) return std::nullopt;
    BigRat c = -f[0];
    bool seen = false;
    for (const BigRat& r : residues) seen = seen || r == c;
    if (!seen) residues.push_back(c);
  }
  std::vector<ExprId> terms;
  std::int64_t total = 0;
  for (const BigRat& c : residues) {
    QPoly g = qpoly_monic(qpoly_gcd(qpoly_sub(a, qpoly_scale(ds, c)), s));
    qpoly_trim(g);
    if (qpoly_degree(g) < 1) continue;
    total += qpoly_degree(g);
    terms.push_back(rational_times_expr(c, ratint_log(g, x, pool), pool));
  }
  if (total != qpoly_degree(s)) return std::nullopt;
  return terms;
}

std::optional<std::vector<ExprId>> rational_log_part(const QPoly& a, const QPoly& s, ExprId x, ExprPool& pool) {
  auto fs = qpoly_irreducible_factors(s, x, pool);
  if (!fs || fs->empty()) return std::nullopt;
  auto ns = partial_fraction_numerators(a, *fs);
  if (!ns) return std::nullopt;
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < fs->size() && i < ns->size(); ++i) {
    if (ratint_stopped()) return std::nullopt;
    QPoly n = (*ns)[i];
    qpoly_trim(n);
    if (n.empty()) continue;
    const QPoly& f = (*fs)[i];
    if (f.size() == 2) {
      terms.push_back(rational_times_expr(n[0], ratint_log(f, x, pool), pool));
    } else if (f.size() == 3) {
      ratint_quadratic(n, f, x, pool, terms);
    } else if (!ratint_resultant_case(n, f, x, pool, terms)) {
      return std::nullopt;
    }
  }
  return terms;
}

std::optional<ExprId> integrate_rational(ExprId expr, ExprId var, ExprPool& pool) {
  if (ratint_stopped()) return std::nullopt;
  auto nd = expr_to_ratfn(expr, var, pool);
  if (!nd) return std::nullopt;
  return integrate_rational_qpolys(std::move(nd->first), std::move(nd->second), var, pool);
}

std::optional<ExprId> integrate_rational_qpolys(QPoly N, QPoly D, ExprId var, ExprPool& pool) {
  if (ratint_stopped()) return std::nullopt;
  qpoly_trim(N);
  qpoly_trim(D);
  if (D.empty() || qpoly_degree(D) == 0) return std::nullopt;
  BigRat lc = 1 / D.back();
  if (lc != 1) {
    N = qpoly_scale(N, lc);
    D = qpoly_scale(D, lc);
  }
  if (ratint_stopped()) return std::nullopt;
  // D is monic: a gcd of 1 leaves both as they are.
  QPoly g = qpoly_gcd(N, D);
  if (!g.empty() && g != qpoly_one()) {
    N = qpoly_quo(N, g);
    D = qpoly_monic(qpoly_quo(D, g));
  }
  if (qpoly_degree(D) < 1) return std::nullopt;
  qpoly_trim(N);
  qpoly_trim(D);
  if (ratint_declined_before(N, D)) return std::nullopt;
  if (std::optional<ExprId> F = ratint_log_derivative(N, D, var, pool)) return F;
  std::optional<ExprId> F = ratint_reduced(N, D, var, pool);
  if (!F && !budget_stop_reached()) ratint_remember_decline(std::move(N), std::move(D));
  return F;
}

namespace {

// The largest degree and coefficient size (numerators and denominators, in
// bits) of the quotients ratint_log_derivative answers: inside the work
// limits of the resultants and the factorisation of the general road. For
// D monic of degree n with coefficients of at most 16-bit numerator and
// denominator, the integer forms of D and D′ have coefficients below
// 2^(16n + 16) and n·2^(16n + 16); the one resultant res(D′, D) is then below
// 2^(n·(16n + 17 + 1.5·log₂ n) + (n − 1)·(16n + 17)) by Hadamard's bound, and
// the integer form of res(D′, D)/L^n·(c − t)^n (c = N's top coefficient
// over n, at most 2^16 over 2^16·n) has coefficients of fewer bits than that
// plus n·21 + 16. At n = 16 this is under 8900 bits, so the factorisation's
// limit (degree times bits plus 64, at most 4e5) holds with room, and each
// point's resultant bound stays below 1e6 of the 2e10 work allowed.
constexpr std::int64_t kRatintLogDerivativeMaxDegree = 16;
constexpr std::size_t kRatintLogDerivativeMaxBits = 16;

bool ratint_small_coefficients(const QPoly& p) {
  return std::all_of(p.begin(), p.end(), [](const BigRat& c) {
    return mpz_sizeinbase(c.get_num_mpz_t(), 2) <= kRatintLogDerivativeMaxBits &&
           mpz_sizeinbase(c.get_den_mpz_t(), 2) <= kRatintLogDerivativeMaxBits;
  });
}

// ∫ N/D = c·log D when N = c·D′, D monic of positive degree and coprime to N
// (so squarefree): the general road's answer for such a quotient, which has
// no polynomial part and no Hermite term, and whose residue resultant is a
// multiple of (t − c)^deg D, so that its one residue c takes the logarithm
// of gcd(N − c·D′, D) = D (for deg D = 1 the resultant is a constant, and
// the road takes the same logarithm from the factor of D instead). That road
// finds c through deg D + 1 resultants and a factorisation; this one divides
// once. It is taken only for small degrees and coefficients, where the
// general road's work limits never refuse, so both give the same answer. The
// symbol the general road makes for the factorisation of the resultant is
// made here too: the nodes made afterwards get the same ids either way.
std::optional<ExprId> ratint_log_derivative(const QPoly& N, const QPoly& D, ExprId var, ExprPool& pool) {
  const std::int64_t n = qpoly_degree(D);
  if (n < 1 || n > kRatintLogDerivativeMaxDegree || qpoly_degree(N) != n - 1) return std::nullopt;
  if (!ratint_small_coefficients(N) || !ratint_small_coefficients(D) || ratint_stopped()) return std::nullopt;
  const QPoly dD = qpoly_derivative(D);
  const BigRat c = N.back() / dD.back();
  if (qpoly_scale(dD, c) != N) return std::nullopt;
  if (n >= 2) ratint_residue_symbol(pool);
  // gcd(0, D) is the monic D itself.
  return rational_times_expr(c, ratint_log(D, var, pool), pool);
}

// ∫ N/D for D monic of positive degree, coprime to N.
std::optional<ExprId> ratint_reduced(const QPoly& N, const QPoly& D, ExprId var, ExprPool& pool) {
  std::vector<ExprId> terms;
  auto [Q, R] = qpoly_divrem(N, D);
  QPoly P = qpoly_integrate(Q);
  qpoly_trim(P);
  if (!P.empty()) terms.push_back(qpoly_to_expr(P, var, pool));
  qpoly_trim(R);
  if (!R.empty()) {
    if (ratint_stopped()) return std::nullopt;
    auto H = hermite_reduce_rational(R, D, var, pool);
    if (!H) return std::nullopt;
    for (ExprId t : H->terms) terms.push_back(t);
    QPoly A = H->a;
    qpoly_trim(A);
    if (!A.empty()) {
      auto g2 = qpoly_gcd_checked(A, H->s);
      if (!g2) return std::nullopt;
      A = qpoly_quo(A, *g2);
      QPoly S = qpoly_monic(qpoly_quo(H->s, *g2));
      if (qpoly_degree(S) >= 1) {
        if (ratint_stopped()) return std::nullopt;
        auto L = rational_residue_logs(A, S, qpoly_derivative(S), var, pool);
        if (!L) {
          if (ratint_stopped()) return std::nullopt;
          L = rational_log_part(A, S, var, pool);
        }
        if (!L) return std::nullopt;
        for (ExprId t : *L) terms.push_back(t);
      }
    }
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

}  // namespace

std::uint8_t rootsum_policy() { return rational_rootsum_policy; }

void set_rootsum_policy(std::uint8_t value) { rational_rootsum_policy = value; }

}  // namespace veltrane
