// The quick search, then the complete method with its bounds. Residues of
// M at its simple poles are the eigenvalues of multiplication by
// R = P·(L_A′)⁻¹ mod L_A on (ℚ[x]/(L_A))ⁿ; a norm of that matrix bounds
// them, and det(P − k·L_A′·I) shares with L_A the roots at which k is one.
// At infinity, shearing wᵣ = x^(Z·r)·vᵣ often turns a singular leading
// matrix regular; for a pure radical yⁿ = a with gcd(n, deg a) = 1 the
// weights (n, deg a) give a bound directly.
#include "integrate/risch/alg_rde.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "budget/budget.hpp"
#include "flint/rational_matrix.hpp"
#include "integrate/risch/alg_rde_ansatz.hpp"
#include "integrate/risch/field_poly.hpp"

namespace veltrane {
namespace {

using RK = AlgRdeError::Kind;
// Largest integer k tried as a pole order or as a degree at infinity; a norm above it ends in
// ResidueSearchCap.
constexpr std::int64_t kAlgRdeSearchCap = 256;
// Caps (N + 1)·n, the coefficient count of a numerator of degree N in x over n powers of α: for n
// = 2, N = 255 still passes.
constexpr std::int64_t kAlgRdeMaxUnknowns = 512;
constexpr std::int64_t kAlgRdeMaxDenominator = 512;
// The degrees of the quick search tried one by one before the largest one
// is asked whether any can succeed.
constexpr std::uint64_t kAlgRdeQuickPrefix = 2;

// Elements are trimmed, so a missing high power of α reads as 0. The zero is static because a
// reference is returned; otherwise the reference lives only as long as e.
const RatFn& arde_coeff(const AlgElem& e, std::size_t j) {
  static const RatFn zero = RatFn::from_i64(0);
  return j < e.size() ? e[j] : zero;
}

// deg num − deg den of a nonzero RatFn.
std::int64_t arde_delta(const RatFn& r) { return qpoly_degree(r.num) - qpoly_degree(r.den); }

// r must be nonzero, since a zero RatFn has no leading numerator coefficient.
BigRat arde_lc_ratio(const RatFn& r) { return r.num.back() / r.den.back(); }

BigRat arde_floor(const BigRat& q) {
  BigInt f;
  mpz_fdiv_q(f.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return BigRat(f);
}

// ⌊min(largest absolute row sum, largest absolute column sum)⌋, or nothing
// past the cap.
std::optional<std::int64_t> arde_norm_bound(const std::vector<std::vector<BigRat>>& a) {
  // Both norms bound the absolute value of every eigenvalue, so the smaller one does too, and
  // rounding down loses no integer eigenvalue. [[1, 2], [0, 1/2]] has row maximum 3 and column
  // maximum 5/2, giving 2.
  BigRat row_max = 0, col_max = 0;
  const std::size_t rows = a.size(), cols = rows == 0 ? 0 : a[0].size();
  for (std::size_t r = 0; r < rows; ++r) {
    BigRat s = 0;
    for (std::size_t c = 0; c < cols; ++c) s += abs(a[r][c]);
    row_max = std::max(row_max, s);
  }
  for (std::size_t c = 0; c < cols; ++c) {
    BigRat s = 0;
    for (std::size_t r = 0; r < rows; ++r) s += abs(a[r][c]);
    col_max = std::max(col_max, s);
  }
  const BigRat k = arde_floor(std::min(row_max, col_max));
  // Compared while still rational, so the conversion to a machine integer below cannot overflow.
  if (k > BigRat(kAlgRdeSearchCap)) return std::nullopt;
  return k.get_num().get_si();
}

// xᵏ·p for k ≥ 0; a negative k would wrap in the cast to size_t.
QPoly arde_shift(const QPoly& p, std::int64_t k) {
  QPoly out(static_cast<std::size_t>(k), BigRat(0));
  out.insert(out.end(), p.begin(), p.end());
  return out;
}

// r·xᵏ for any integer k.
RatFn arde_times_xpow(const RatFn& r, std::int64_t k) {
  if (r.is_zero() || k == 0) return r;
  if (k > 0) return RatFn::make(arde_shift(r.num, k), r.den);
  return RatFn::make(r.num, arde_shift(r.den, -k));
}

// Polled inside the long loops. Cancellation is tested first, so it is reported as such and not as
// a spent budget.
std::optional<BudgetExceeded> arde_stop() {
  if (is_cancelled()) return BudgetExceeded::cancelled();
  return poll_budget();
}

// failure has a meaning only when bound is empty.
struct ArdeAttempt {
  std::optional<std::int64_t> bound;
  RK failure = RK::NoCompleteBound;
};

// Bounds the degree at infinity of a solution of v′ + M·v = g after the shear wᵣ = x^(z·r)·vᵣ. As
// z·r ≥ 0, vᵣ has no larger degree than wᵣ, so a bound for w also holds for v. z = 0 is the
// unsheared system.
ArdeAttempt arde_shear_attempt(const RatFnMatrix& m, const std::vector<RatFn>& g, std::size_t n, std::int64_t z) {
  RatFnMatrix ms(n, std::vector<RatFn>(n, RatFn::from_i64(0)));
  std::vector<RatFn> gs(n, RatFn::from_i64(0));
  for (std::size_t r = 0; r < n; ++r) {
    const std::int64_t sr = z * static_cast<std::int64_t>(r);
    for (std::size_t c = 0; c < n; ++c) {
      const std::int64_t sc = z * static_cast<std::int64_t>(c);
      ms[r][c] = arde_times_xpow(m[r][c], sr - sc);
    }
    // Differentiating x^(sr)·vᵣ adds sr/x·wᵣ, which moves into the matrix as −sr/x on the
    // diagonal. With d = (1/2)/x and sr = 1 this gives (x/2 − x)/x² = −1/(2x).
    if (sr != 0) {
      const RatFn& d = m[r][r];
      ms[r][r] = RatFn::make(qpoly_sub(arde_shift(d.num, 1), qpoly_scale(d.den, BigRat(static_cast<long>(sr)))),
                             arde_shift(d.den, 1));
    }
    gs[r] = arde_times_xpow(g[r], sr);
  }
  std::optional<std::int64_t> e;
  for (const RatFn& gr : gs) {
    if (!gr.is_zero()) e = std::max(e.value_or(std::numeric_limits<std::int64_t>::min()), arde_delta(gr));
  }
  // A zero right side is solved by v = 0, so degree 0 is enough.
  if (!e) return ArdeAttempt{0};
  std::optional<std::int64_t> nu;
  for (const auto& row : ms) {
    for (const RatFn& c : row) {
      if (!c.is_zero()) nu = std::max(nu.value_or(std::numeric_limits<std::int64_t>::min()), arde_delta(c));
    }
  }
  // With ν ≤ −2 the matrix term lies below the leading term of w′, so a w of degree d ≠ 0 needs d
  // − 1 ≤ e. Degree 0 stays possible because its leading term vanishes on differentiation.
  const std::int64_t base = std::max<std::int64_t>(*e + 1, 0);
  if (!nu || *nu <= -2) return ArdeAttempt{base};
  // The coefficient matrix of x^ν; entries of lower degree stay 0.
  std::vector<std::vector<BigRat>> lead(n, std::vector<BigRat>(n));
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) {
      if (!ms[r][c].is_zero() && arde_delta(ms[r][c]) == *nu) lead[r][c] = arde_lc_ratio(ms[r][c]);
    }
  }
  // Here w′ and M·w meet at the same power, and the top coefficient satisfies (L + d·I)·w_d = 0
  // once d > e + 1. Only a d with det(L + d·I) = 0 can exceed base: L = [−3] gives h = 3 and the
  // root k = 3, matching w = x³ for w′ = 3w/x.
  if (*nu == -1) {
    const std::optional<std::int64_t> h = arde_norm_bound(lead);
    if (!h) return ArdeAttempt{std::nullopt, RK::ResidueSearchCap};
    std::int64_t v = base;
    for (std::int64_t k = 1; k <= *h; ++k) {
      std::vector<std::vector<BigRat>> shifted = lead;
      for (std::size_t r = 0; r < n; ++r) shifted[r][r] += BigRat(static_cast<long>(k));
      if (rational_det(shifted, n) == 0) v = std::max(v, k);
    }
    return ArdeAttempt{v};
  }
  // For ν ≥ 0 the matrix term dominates w′. A regular leading matrix cannot cancel the top
  // coefficient, so d + ν = e exactly, and the bound may be negative. A singular one can cancel
  // it, and this shear then says nothing.
  if (rational_det(lead, n) != 0) return ArdeAttempt{*e - *nu};
  return ArdeAttempt{std::nullopt, RK::NoCompleteBound};
}

}  // namespace

// Horner's scheme from the top coefficient down; the empty polynomial gives 0.
BigRat qpoly_eval(const QPoly& p, const BigRat& t) {
  BigRat acc = 0;
  for (std::size_t i = p.size(); i-- > 0;) acc = acc * t + p[i];
  return acc;
}

std::vector<std::vector<BigRat>> poly_matrix_eval(const QPolyMatrix& a, const BigRat& t) {
  std::vector<std::vector<BigRat>> out;
  out.reserve(a.size());
  for (const auto& row : a) {
    std::vector<BigRat> r;
    r.reserve(row.size());
    for (const QPoly& p : row) r.push_back(qpoly_eval(p, t));
    out.push_back(std::move(r));
  }
  return out;
}

BigRat rational_det(const std::vector<std::vector<BigRat>>& a, std::size_t n) {
  std::vector<BigRat> flat;
  flat.reserve(n * n);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) flat.push_back(a[r][c]);
  }
  return flint_rational_det(flat, n);
}

// The determinant's degree is at most the sum of the largest degrees in each row, so nd + 1 values
// at 0…nd fix it by Lagrange interpolation. [[x, 1], [1, x]] has nd = 2 and values −1, 0, 3, hence
// x² − 1. A zero row gives the zero polynomial at once.
QPoly det_by_interpolation(const QPolyMatrix& a, std::size_t n) {
  std::int64_t nd = 0;
  for (std::size_t r = 0; r < n; ++r) {
    std::int64_t row_max = -1;
    for (std::size_t c = 0; c < n; ++c) row_max = std::max(row_max, qpoly_degree(a[r][c]));
    if (row_max < 0) return {};
    nd += row_max;
  }
  QPoly d;
  for (std::int64_t t = 0; t <= nd; ++t) {
    const BigRat tv(static_cast<long>(t));
    const BigRat delta = rational_det(poly_matrix_eval(a, tv), n);
    if (delta == 0) continue;
    QPoly basis = qpoly_one();
    BigRat den = 1;
    for (std::int64_t l = 0; l <= nd; ++l) {
      if (l == t) continue;
      basis = qpoly_mul(basis, QPoly{BigRat(static_cast<long>(-l)), BigRat(1)});
      den *= BigRat(static_cast<long>(t - l));
    }
    d = qpoly_add(d, qpoly_scale(basis, BigRat(delta / den)));
  }
  qpoly_trim(d);
  return d;
}

// The maximum of r·δ(cⱼ) + j·s over the nonzero cⱼ, or nothing if there are none. With r = n, s =
// deg a and gcd(n, deg a) = 1, the weights for j < n differ modulo n, so no two terms tie and the
// maximum is attained by a single term.
std::optional<std::int64_t> weighted_degree_at_infinity(const std::vector<RatFn>& c, std::size_t lo, std::size_t hi,
                                                        std::int64_t r, std::int64_t s) {
  std::optional<std::int64_t> best;
  for (std::size_t j = lo; j <= hi && j < c.size(); ++j) {
    if (c[j].is_zero()) continue;
    const std::int64_t w = r * arde_delta(c[j]) + static_cast<std::int64_t>(j) * s;
    best = std::max(best.value_or(std::numeric_limits<std::int64_t>::min()), w);
  }
  return best;
}

// A heuristic size for the quick search: the largest degree in f, g and the D(αⁱ), plus 2. No
// completeness rests on it.
std::uint64_t alg_rde_height(const AlgField& field, const AlgElem& f, const AlgElem& g, std::size_t n) {
  std::int64_t e = -1;
  auto visit = [&e](const AlgElem& el) {
    for (const RatFn& c : el) e = std::max({e, qpoly_degree(c.num), qpoly_degree(c.den)});
  };
  visit(f);
  visit(g);
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<AlgElem> ai = field.pow(AlgField::generator(), static_cast<std::int64_t>(i));
    if (ai) visit(field.derivative(*ai));
  }
  return static_cast<std::uint64_t>(std::max<std::int64_t>(e, 0) + 2);
}

// Returns a monic multiple of the denominator of every rational solution of v′ + M·v = g. h covers
// poles forced by g, where differentiation raises the order by one; pi covers poles at the roots
// of L_A, of order k where the residue matrix has eigenvalue k. For v′ + (2/x)·v = 0, k = 2 gives
// pi = x², and v = x⁻² is a solution.
Result<QPoly, AlgRdeError> alg_rde_denominator_bound(const RatFnMatrix& m, const std::vector<RatFn>& g, std::size_t n) {
  QPoly la = qpoly_one(), lg = qpoly_one();
  for (const auto& row : m) {
    for (const RatFn& c : row) la = qpoly_lcm(la, c.den);
  }
  for (const RatFn& c : g) lg = qpoly_lcm(lg, c.den);
  la = qpoly_monic(la);
  lg = qpoly_monic(lg);
  const QPoly h = qpoly_gcd(lg, qpoly_derivative(lg));
  const QPoly dla = qpoly_derivative(la);
  // A repeated root of L_A means a pole of M of order above one, where the residue argument does
  // not apply.
  if (qpoly_degree(qpoly_gcd(la, dla)) >= 1) return err(AlgRdeError::of(RK::NoCompleteBound));
  QPolyMatrix p(n, std::vector<QPoly>(n));
  for (std::size_t j = 0; j < n; ++j) {
    // The division is exact because L_A is a common multiple of the denominators.
    for (std::size_t i = 0; i < n; ++i) p[j][i] = qpoly_mul(m[j][i].num, qpoly_divrem(la, m[j][i].den).first);
  }
  std::int64_t k_max = 0;
  const std::int64_t md = qpoly_degree(la);
  if (md > 0) {
    const std::optional<QPoly> sigma = poly_invmod<QField>(dla, la);
    if (!sigma) return err(AlgRdeError::of(RK::NoCompleteBound));
    const auto mm = static_cast<std::size_t>(md);
    // Block (j, i) is multiplication by r modulo L_A in the basis 1, x, …: column t holds xᵗ·r.
    // For L_A = x² − 1 and r = x it is [[0, 1], [1, 0]], whose eigenvalues ±1 are the values of r
    // at the two roots.
    std::vector<std::vector<BigRat>> big(n * mm, std::vector<BigRat>(n * mm));
    for (std::size_t j = 0; j < n; ++j) {
      for (std::size_t i = 0; i < n; ++i) {
        const QPoly r = qpoly_divrem(qpoly_mul(p[j][i], *sigma), la).second;
        if (r.empty()) continue;
        for (std::size_t t = 0; t < mm; ++t) {
          const QPoly col = qpoly_divrem(arde_shift(r, static_cast<std::int64_t>(t)), la).second;
          for (std::size_t s = 0; s < mm && s < col.size(); ++s) big[j * mm + s][i * mm + t] = col[s];
        }
      }
      if (std::optional<BudgetExceeded> stop = arde_stop()) return err(AlgRdeError::stopped(*stop));
    }
    const std::optional<std::int64_t> k = arde_norm_bound(big);
    if (!k) return err(AlgRdeError::of(RK::ResidueSearchCap));
    k_max = *k;
  }
  QPoly pi = qpoly_one();
  for (std::int64_t k = 1; k <= k_max; ++k) {
    if (std::optional<BudgetExceeded> stop = arde_stop()) return err(AlgRdeError::stopped(*stop));
    QPolyMatrix pk = p;
    const QPoly kd = qpoly_scale(dla, BigRat(static_cast<long>(k)));
    for (std::size_t r = 0; r < n; ++r) pk[r][r] = qpoly_sub(pk[r][r], kd);
    const QPoly dk = det_by_interpolation(pk, n);
    // An empty determinant is zero at every point, so every root of L_A admits this k.
    const QPoly gk = dk.empty() ? la : qpoly_gcd(la, dk);
    if (qpoly_degree(gk) >= 1) {
      pi = qpoly_mul(pi, qpoly_pow(gk, static_cast<std::uint32_t>(k)));
      if (qpoly_degree(pi) > kAlgRdeMaxDenominator) return err(AlgRdeError::of(RK::AnsatzSizeCap));
    }
  }
  return qpoly_monic(qpoly_mul(h, pi));
}

Result<std::int64_t, AlgRdeError> alg_rde_degree_bound(const AlgField& field, const AlgElem& f, const AlgElem& g,
                                                       const RatFnMatrix& m, const std::vector<RatFn>& gv,
                                                       std::size_t n) {
  std::optional<std::int64_t> b;
  RK last = RK::NoCompleteBound;
  // Each successful shear is a valid bound by itself, so the smallest may be kept; the last
  // failure is reported only if no bound is found.
  for (std::int64_t z = 0; z <= 4; ++z) {
    const ArdeAttempt a = arde_shear_attempt(m, gv, n, z);
    if (a.bound) {
      b = b ? std::min(*b, *a.bound) : *a.bound;
    } else {
      last = a.failure;
    }
  }
  // q = yⁿ − a exactly, gcd(n, deg a) = 1, g ≠ 0.
  const AlgElem& q = field.q;
  // The weight argument needs q to be exactly yⁿ − a with a polynomial a, so the middle
  // coefficients must vanish and the constant term must have denominator 1.
  bool pure = n >= 2 && q.size() == n + 1 && q[n] == RatFn::from_i64(1) && !g.empty();
  for (std::size_t k = 1; pure && k < n; ++k) pure = q[k].is_zero();
  if (pure) pure = qpoly_degree(q[0].den) == 0 && q[0].den.back() == 1;
  const std::int64_t ma = pure ? qpoly_degree(q[0].num) : 0;
  if (pure && ma >= 1) {
    std::int64_t u = static_cast<std::int64_t>(n), v = ma;
    while (v != 0) u = std::exchange(v, u % v);
    if (u == 1) {
      const auto nn = static_cast<std::int64_t>(n);
      const std::optional<std::int64_t> s = weighted_degree_at_infinity(g, 0, n - 1, nn, ma);
      const std::optional<std::int64_t> w = weighted_degree_at_infinity(f, 0, n - 1, nn, ma);
      std::optional<std::int64_t> uu;
      // Let v have weight U. D lowers a weight by at least n, and f·v has weight U + w. If w < −n,
      // D(v) dominates and U is s + n or at most 0; if w > −n, f·v dominates and U = s − w. At w =
      // −n the two can cancel, so no bound is taken.
      if (s) {
        if (!w || *w < -nn) {
          uu = std::max<std::int64_t>(*s + nn, 0);
        } else if (*w > -nn) {
          uu = *s - *w;
        }
      }
      if (uu) {
        // ⌊uu/n⌋, written out because C++ division truncates toward zero: uu = −3, n = 2 gives −2.
        // For D(v) = α with α² = x, s = 1, uu = 3 and the bound is 1, as in v = (2/3)·x·α.
        const std::int64_t wb = (*uu >= 0) ? *uu / nn : -((-*uu + nn - 1) / nn);
        b = b ? std::min(*b, wb) : wb;
      }
    }
  }
  if (!b) return err(AlgRdeError::of(last));
  return *b;
}

AlgRdeResult solve_alg_rde_complete(const AlgField& field, const AlgElem& f, const AlgElem& g, std::size_t n,
                                    bool irreducibility_unproved) {
  if (irreducibility_unproved) return err(AlgRdeError::of(RK::MinpolyNotProvedIrreducible));
  if (n >= 9) return err(AlgRdeError::of(RK::NoCompleteBound));
  // Column i holds the coordinates of D(αⁱ) + f·αⁱ, which turns D(v) + f·v = g into v′ + M·v = gv
  // for the coefficient vector of v.
  RatFnMatrix m(n, std::vector<RatFn>(n, RatFn::from_i64(0)));
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<AlgElem> ai = field.pow(AlgField::generator(), static_cast<std::int64_t>(i));
    if (!ai) return err(AlgRdeError::of(RK::MalformedInput));
    const AlgElem col = field.add(field.derivative(*ai), field.mul(f, *ai));
    for (std::size_t j = 0; j < n; ++j) m[j][i] = arde_coeff(col, j);
  }
  std::vector<RatFn> gv(n, RatFn::from_i64(0));
  for (std::size_t j = 0; j < n; ++j) gv[j] = arde_coeff(g, j);
  Result<QPoly, AlgRdeError> d = alg_rde_denominator_bound(m, gv, n);
  if (!d) return err(std::move(d).error());
  Result<std::int64_t, AlgRdeError> b = alg_rde_degree_bound(field, f, g, m, gv, n);
  if (!b) return err(std::move(b).error());
  // With v written over d, a coefficient of degree at most b has a numerator of degree at most deg
  // d + b. A negative sum is raised to 0, so the ansatz is still run and decides.
  const std::int64_t big_n = std::max<std::int64_t>(qpoly_degree(*d) + *b, 0);
  // Testing big_n alone first keeps the product in the second test small.
  if (big_n >= kAlgRdeMaxUnknowns || (big_n + 1) * static_cast<std::int64_t>(n) > kAlgRdeMaxUnknowns) {
    return err(AlgRdeError::of(RK::AnsatzSizeCap));
  }
  AnsatzOutcome out = alg_rde_ansatz_solve(field, f, g, *d, static_cast<std::uint64_t>(big_n), n);
  switch (out.kind) {
    case AnsatzOutcome::Kind::Solved: return std::optional<AlgElem>{std::move(out.v)};
    // An empty optional is a success value: d and big_n cover every solution, so inconsistency
    // proves that there is none. An error means the question stayed open.
    case AnsatzOutcome::Kind::Inconsistent: return std::optional<AlgElem>{};
    case AnsatzOutcome::Kind::CheckFailed: return err(AlgRdeError::of(RK::SubstitutionCheckFailed));
    case AnsatzOutcome::Kind::Stopped: return err(AlgRdeError::stopped(*out.budget));
  }
  return err(AlgRdeError::of(RK::SubstitutionCheckFailed));
}

AlgRdeResult solve_alg_rde(const AlgField& field, const AlgElem& f, const AlgElem& g, bool irreducibility_unproved) {
  const std::int64_t deg = poly_degree<RatFnField>(field.q);
  if (deg < 1) return err(AlgRdeError::of(RK::MalformedInput));
  const auto n = static_cast<std::size_t>(deg);
  // The trial degree is kept between 6 and 48, whatever the height.
  const std::uint64_t bb = std::min<std::uint64_t>(std::max<std::uint64_t>(alg_rde_height(field, f, g, n), 6), 48);
  QPoly l = qpoly_one();
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<AlgElem> ai = field.pow(AlgField::generator(), static_cast<std::int64_t>(i));
    if (!ai) continue;
    for (const RatFn& c : field.derivative(*ai)) l = qpoly_lcm(l, c.den);
  }
  for (const RatFn& c : f) l = qpoly_lcm(l, c.den);
  for (const RatFn& c : g) l = qpoly_lcm(l, c.den);
  const QPoly l2 = qpoly_mul(l, l);
  // Trial denominators from cheapest to largest, built from the common denominator l of f, g and
  // the D(αⁱ).
  const std::vector<QPoly> dens = {qpoly_one(), l, l2, qpoly_mul(l2, l)};
  // The trials in order, the first solution wins. The solutions of degree N
  // are those of degree N + 1 with the top coefficients zero, so a system
  // inconsistent at B is inconsistent at every N ≤ B: after the smallest
  // degrees, the one trial at B decides whether the rest can succeed. The
  // images of one denominator are shared by its trials.
  using AKind = AnsatzOutcome::Kind;
  for (const QPoly& d : dens) {
    AnsatzImages all{d, n, {}, {}};
    std::optional<AnsatzOutcome> top;
    for (std::uint64_t big_n = 0; big_n <= bb; ++big_n) {
      if (big_n == kAlgRdeQuickPrefix && big_n < bb) {
        if (std::optional<BudgetExceeded> stop = all.extend(field, f, bb)) return err(AlgRdeError::stopped(*stop));
        top = alg_rde_ansatz_solve_from(field, f, g, all, bb);
        if (top->kind == AKind::Stopped) return err(AlgRdeError::stopped(*top->budget));
        // Rules out this denominator only; the next one may still succeed.
        if (top->kind == AKind::Inconsistent) break;
      }
      if (std::optional<BudgetExceeded> stop = all.extend(field, f, big_n)) return err(AlgRdeError::stopped(*stop));
      // The system at bb was already solved to decide whether to go on, so its outcome is reused.
      // A trial that is neither solved nor stopped falls through to the next degree.
      AnsatzOutcome out = big_n == bb && top ? std::move(*top) : alg_rde_ansatz_solve_from(field, f, g, all, big_n);
      if (out.kind == AKind::Solved) return std::optional<AlgElem>{std::move(out.v)};
      if (out.kind == AKind::Stopped) return err(AlgRdeError::stopped(*out.budget));
    }
  }
  // A failed search proves nothing, so the bounded method decides. irreducibility_unproved matters
  // only here; a solution found above is returned regardless of it.
  return solve_alg_rde_complete(field, f, g, n, irreducibility_unproved);
}

AlgRdeResult solve_alg_rde_reduced(const AlgField& field, const RatFn& f, const AlgElem& g,
                                   bool irreducibility_unproved) {
  return solve_alg_rde(field, field.reduce(f), g, irreducibility_unproved);
}

}  // namespace veltrane
