#include "integrate/rational_integrate.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/rootsum_expand.hpp"
#include "poly/factor_z.hpp"
#include "poly/qpoly.hpp"
#include "poly/resultant.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {

namespace {

thread_local std::uint8_t rational_rootsum_policy = 0;

bool ratint_stopped() { return is_cancelled() || check_time_and_steps().has_value(); }

QPoly ratint_rem(const QPoly& a, const QPoly& b) { return qpoly_divrem(a, b).second; }

// s·a + t·b = g with g the monic gcd; nothing when a budget check fails.
struct RatintGcdex {
  QPoly g, s, t;
};
std::optional<RatintGcdex> ratint_gcdex(const QPoly& a, const QPoly& b) {
  QPoly r0 = a, r1 = b, s0 = qpoly_one(), s1, t0, t1 = qpoly_one();
  while (!r1.empty()) {
    if (ratint_stopped()) return std::nullopt;
    auto [q, r] = qpoly_divrem(r0, r1);
    QPoly s2 = qpoly_sub(s0, qpoly_mul(q, s1));
    QPoly t2 = qpoly_sub(t0, qpoly_mul(q, t1));
    r0 = std::move(r1);
    r1 = std::move(r);
    s0 = std::move(s1);
    s1 = std::move(s2);
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  if (r0.empty()) return RatintGcdex{r0, s0, t0};
  BigRat inv = 1 / r0.back();
  return RatintGcdex{qpoly_scale(r0, inv), qpoly_scale(s0, inv), qpoly_scale(t0, inv)};
}

// Yun's squarefree decomposition of the monic form of d: pairs (s, m) with
// strictly increasing m whose product of s^m is monic d; empty for constants.
std::optional<std::vector<std::pair<QPoly, std::uint32_t>>> ratint_squarefree(const QPoly& d) {
  std::vector<std::pair<QPoly, std::uint32_t>> out;
  QPoly f = qpoly_monic(d);
  if (qpoly_degree(f) < 1) return out;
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
    if (i == limit || ratint_stopped()) return std::nullopt;
    QPoly a = qpoly_gcd(c, y);
    if (qpoly_degree(a) > 0) out.emplace_back(qpoly_monic(a), i);
    c = qpoly_quo(c, a);
    y = qpoly_sub(qpoly_quo(y, a), qpoly_derivative(c));
    ++i;
  }
  return out;
}

// For pairwise coprime factors f_i: numerators n_i, deg n_i < deg f_i, with
// a / ∏ f_i = Σ n_i / f_i + a polynomial.
std::optional<std::vector<QPoly>> ratint_partial_fractions(const QPoly& a, const std::vector<QPoly>& fs) {
  if (fs.empty()) return std::nullopt;
  if (fs.size() == 1) return std::vector<QPoly>{ratint_rem(a, fs[0])};
  std::vector<QPoly> out;
  QPoly rest = a;
  for (std::size_t i = 0; i < fs.size(); ++i) {
    QPoly p = qpoly_one();
    for (std::size_t j = i + 1; j < fs.size(); ++j) p = qpoly_mul(p, fs[j]);
    auto e = ratint_gcdex(fs[i], p);
    if (!e || qpoly_degree(e->g) != 0) return std::nullopt;
    QPoly n = ratint_rem(qpoly_mul(rest, e->t), fs[i]);
    rest = qpoly_quo(qpoly_sub(rest, qpoly_mul(n, p)), fs[i]);
    out.push_back(std::move(n));
  }
  return out;
}

struct RatintHermite {
  std::vector<ExprId> terms;
  QPoly a;
  QPoly s;
};

// Removes the rational part of a/d (deg a < deg d): a/d = (Σ terms)′ + A/S
// with S the squarefree part of d.
std::optional<RatintHermite> ratint_hermite(const QPoly& a, const QPoly& d, ExprId x, ExprPool& pool) {
  auto sq = ratint_squarefree(d);
  if (!sq) return std::nullopt;
  RatintHermite h;
  if (sq->empty()) return RatintHermite{{}, a, d};
  std::vector<QPoly> powers;
  QPoly s_all = qpoly_one();
  for (const auto& [s, m] : *sq) {
    powers.push_back(qpoly_pow(s, m));
    s_all = qpoly_mul(s_all, s);
  }
  auto ns = ratint_partial_fractions(a, powers);
  if (!ns) return std::nullopt;
  QPoly acc;
  for (std::size_t k = 0; k < sq->size(); ++k) {
    const auto& [s, m] = (*sq)[k];
    QPoly sk = qpoly_quo(s_all, s);
    QPoly A = (*ns)[k];
    if (m > 1) {
      QPoly ds = qpoly_derivative(s);
      ExprId e = qpoly_to_expr(s, x, pool);
      for (std::uint32_t j = m; j >= 2; --j) {
        if (ratint_stopped()) return std::nullopt;
        BigRat c(static_cast<unsigned long>(j - 1));
        QPoly cds = qpoly_scale(ds, c);
        QPoly u = ratint_rem(cds, s);
        auto inv = ratint_gcdex(u, s);
        if (!inv || qpoly_degree(inv->g) != 0) return std::nullopt;
        QPoly B = ratint_rem(qpoly_mul(qpoly_scale(A, BigRat(-1)), inv->s), s);
        QPoly dB = qpoly_derivative(B);
        A = qpoly_quo(qpoly_sub(A, qpoly_sub(qpoly_mul(dB, s), qpoly_mul(cds, B))), s);
        h.terms.push_back(
            pool.mul({qpoly_to_expr(B, x, pool), pool.pow(e, pool.integer_i64(-static_cast<std::int64_t>(j - 1)))}));
      }
    }
    acc = qpoly_add(acc, qpoly_mul(A, sk));
  }
  h.a = std::move(acc);
  h.s = std::move(s_all);
  return h;
}

ExprId ratint_scaled(const BigRat& c, ExprId e, ExprPool& pool) {
  if (c == 1) return e;
  return pool.mul({rational_to_expr(pool, c), e});
}

ExprId ratint_log(const QPoly& p, ExprId x, ExprPool& pool) { return pool.func("log", {qpoly_to_expr(p, x, pool)}); }

// The monic irreducible factors of p over ℚ, each as often as its
// multiplicity.
std::optional<std::vector<QPoly>> ratint_factors(const QPoly& p, ExprId v) {
  UniPoly u{qpoly_to_fmpz_poly(p), v};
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

// R(t) = res_x(a − t·b, s) up to a non-zero constant factor, by evaluation at
// integer points where a − t·b keeps its full degree and interpolation.
std::optional<QPoly> ratint_residue_poly(const QPoly& a, const QPoly& b, const QPoly& s) {
  const std::int64_t n = qpoly_degree(s);
  const std::int64_t full = std::max(qpoly_degree(a), qpoly_degree(b));
  FlintPoly sc = qpoly_to_fmpz_poly(s);
  std::vector<BigRat> xs, ys;
  for (std::int64_t k = 1; static_cast<std::int64_t>(xs.size()) < n + 1; ++k) {
    if (ratint_stopped()) return std::nullopt;
    BigRat t(static_cast<long>(k));
    QPoly e = qpoly_sub(a, qpoly_scale(b, t));
    if (qpoly_degree(e) != full) continue;
    auto r = resultant_univariate_fmpz(qpoly_to_fmpz_poly(e), sc);
    if (!r) return std::nullopt;
    // The clearing of e's denominators scales the resultant by L^deg s; undo it.
    FlintPoly ec = qpoly_to_fmpz_poly(e);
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

// Logs with rational coefficients, when every residue of a/s is rational.
std::optional<std::vector<ExprId>> ratint_residue_logs(const QPoly& a, const QPoly& s, ExprId x, ExprPool& pool) {
  QPoly ds = qpoly_derivative(s);
  auto R = ratint_residue_poly(a, ds, s);
  if (!R || qpoly_degree(*R) < 1) return std::nullopt;
  auto fs = ratint_factors(*R, x);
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
    terms.push_back(ratint_scaled(c, ratint_log(g, x, pool), pool));
  }
  if (total != qpoly_degree(s)) return std::nullopt;
  return terms;
}

// ∫ n/f for a monic irreducible quadratic f: a log and an arctangent or a
// pair of logs with a square root.
void ratint_quadratic(const QPoly& n, const QPoly& f, ExprId x, ExprPool& pool, std::vector<ExprId>& terms) {
  BigRat n0 = n.empty() ? BigRat(0) : n[0];
  BigRat n1 = n.size() > 1 ? n[1] : BigRat(0);
  const BigRat& q = f[0];
  const BigRat& p = f[1];
  if (n1 != 0) terms.push_back(ratint_scaled(n1 / 2, ratint_log(f, x, pool), pool));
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

// Arithmetic in ℚ[α]/(r): elements are QPoly in α of degree below deg r.
struct RatintField {
  const QPoly& r;
  QPoly red(const QPoly& a) const { return ratint_rem(a, r); }
  QPoly mul(const QPoly& a, const QPoly& b) const { return red(qpoly_mul(a, b)); }
  std::optional<QPoly> inv(const QPoly& a) const {
    auto e = ratint_gcdex(a, r);
    if (!e || qpoly_degree(e->g) != 0) return std::nullopt;
    return red(e->s);
  }
};
using RatintKPoly = std::vector<QPoly>;

void ratint_ktrim(RatintKPoly& p) {
  while (!p.empty() && p.back().empty()) p.pop_back();
}

// The monic gcd of a and b over the field.
std::optional<RatintKPoly> ratint_kgcd(const RatintField& K, RatintKPoly a, RatintKPoly b) {
  ratint_ktrim(a);
  ratint_ktrim(b);
  while (!b.empty()) {
    if (ratint_stopped()) return std::nullopt;
    auto li = K.inv(b.back());
    if (!li) return std::nullopt;
    while (a.size() >= b.size()) {
      QPoly c = K.mul(a.back(), *li);
      std::size_t shift = a.size() - b.size();
      for (std::size_t i = 0; i < b.size(); ++i) a[shift + i] = K.red(qpoly_sub(a[shift + i], qpoly_mul(c, b[i])));
      a.pop_back();
      ratint_ktrim(a);
    }
    std::swap(a, b);
  }
  if (a.empty()) return std::nullopt;
  auto li = K.inv(a.back());
  if (!li) return std::nullopt;
  for (auto& c : a) c = K.mul(c, *li);
  return a;
}

// ∫ n/f for a monic irreducible f of degree three or more.
bool ratint_resultant_case(const QPoly& n, const QPoly& f, ExprId x, ExprPool& pool, std::vector<ExprId>& terms) {
  QPoly df = qpoly_derivative(f);
  auto R = ratint_residue_poly(n, df, f);
  if (!R || qpoly_degree(*R) < 1) return false;
  QPoly Rs = qpoly_monic(qpoly_quo(*R, qpoly_gcd(*R, qpoly_derivative(*R))));
  ExprId t = pool.symbol("$root$", Domain::Complex);
  auto rs = ratint_factors(Rs, t);
  if (!rs) return false;
  for (const QPoly& r : *rs) {
    const std::int64_t deg = qpoly_degree(r);
    if (deg < 1) continue;
    if (deg == 1) {
      BigRat c = -r[0];
      QPoly g = qpoly_monic(qpoly_gcd(qpoly_sub(n, qpoly_scale(df, c)), f));
      qpoly_trim(g);
      if (qpoly_degree(g) > 0) terms.push_back(ratint_scaled(c, ratint_log(g, x, pool), pool));
      continue;
    }
    // Policy 1 keeps the RootSum only when its roots can be written out
    // (the genus-zero substitutions expand it); policy 2 always declines.
    if (const std::uint8_t policy = rootsum_policy(); policy != 0 && !(policy == 1 && rootsum_splits(r, pool))) {
      return false;
    }
    RatintField K{r};
    const std::size_t b = static_cast<std::size_t>(std::max(qpoly_degree(n), qpoly_degree(df)) + 1);
    RatintKPoly ak(b), bk;
    for (std::size_t i = 0; i < b; ++i) {
      BigRat ni = i < n.size() ? n[i] : BigRat(0);
      BigRat di = i < df.size() ? df[i] : BigRat(0);
      QPoly c{ni, BigRat(-di)};
      qpoly_trim(c);
      ak[i] = K.red(c);
    }
    for (const BigRat& c : f) {
      QPoly e{c};
      qpoly_trim(e);
      bk.push_back(K.red(e));
    }
    auto G = ratint_kgcd(K, std::move(ak), std::move(bk));
    if (!G) return false;
    std::vector<ExprId> gterms;
    for (std::size_t i = 0; i < G->size(); ++i) {
      if ((*G)[i].empty()) continue;
      ExprId c = qpoly_to_expr((*G)[i], t, pool);
      if (i == 0)
        gterms.push_back(c);
      else if (i == 1)
        // The simplifier never reaches inside a RootSum: a unit coefficient
        // is left out here.
        gterms.push_back((*G)[i] == qpoly_one() ? x : pool.mul({c, x}));
      else
        gterms.push_back(pool.mul({c, pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i)))}));
    }
    if (gterms.empty()) return false;
    ExprId g = gterms.size() == 1 ? gterms[0] : pool.add(std::move(gterms));
    terms.push_back(pool.intern(node::RootSum{qpoly_to_expr(r, t, pool), t, pool.mul({t, pool.func("log", {g})})}));
  }
  return true;
}

// ∫ a/s over the irreducible factors of s.
std::optional<std::vector<ExprId>> ratint_log_part(const QPoly& a, const QPoly& s, ExprId x, ExprPool& pool) {
  auto fs = ratint_factors(s, x);
  if (!fs || fs->empty()) return std::nullopt;
  auto ns = ratint_partial_fractions(a, *fs);
  if (!ns) return std::nullopt;
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < fs->size(); ++i) {
    if (ratint_stopped()) return std::nullopt;
    QPoly n = (*ns)[i];
    qpoly_trim(n);
    if (n.empty()) continue;
    const QPoly& f = (*fs)[i];
    if (f.size() == 2) {
      terms.push_back(ratint_scaled(n[0], ratint_log(f, x, pool), pool));
    } else if (f.size() == 3) {
      ratint_quadratic(n, f, x, pool, terms);
    } else if (!ratint_resultant_case(n, f, x, pool, terms)) {
      return std::nullopt;
    }
  }
  return terms;
}

}  // namespace

std::optional<ExprId> integrate_rational(ExprId expr, ExprId var, ExprPool& pool) {
  if (ratint_stopped()) return std::nullopt;
  auto nd = expr_to_ratfn(expr, var, pool);
  if (!nd) return std::nullopt;
  QPoly N = nd->first, D = nd->second;
  qpoly_trim(N);
  qpoly_trim(D);
  if (D.empty() || qpoly_degree(D) == 0) return std::nullopt;
  BigRat lc = 1 / D.back();
  N = qpoly_scale(N, lc);
  D = qpoly_scale(D, lc);
  if (ratint_stopped()) return std::nullopt;
  QPoly g = qpoly_gcd(N, D);
  if (!g.empty()) {
    N = qpoly_quo(N, g);
    D = qpoly_monic(qpoly_quo(D, g));
  }
  if (qpoly_degree(D) < 1) return std::nullopt;
  std::vector<ExprId> terms;
  auto [Q, R] = qpoly_divrem(N, D);
  QPoly P = qpoly_integrate(Q);
  qpoly_trim(P);
  if (!P.empty()) terms.push_back(qpoly_to_expr(P, var, pool));
  qpoly_trim(R);
  if (!R.empty()) {
    if (ratint_stopped()) return std::nullopt;
    auto H = ratint_hermite(R, D, var, pool);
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
        auto L = ratint_residue_logs(A, S, var, pool);
        if (!L) {
          if (ratint_stopped()) return std::nullopt;
          L = ratint_log_part(A, S, var, pool);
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

std::uint8_t rootsum_policy() { return rational_rootsum_policy; }

void set_rootsum_policy(std::uint8_t value) { rational_rootsum_policy = value; }

}  // namespace veltrane
