// The residue criterion for a radical over a tower level.
#include "integrate/risch/radical_residue_criterion.hpp"

#include <variant>

#include "diff/diff.hpp"
#include "eval/eval_ball.hpp"
#include "integrate/risch/radical_coords.hpp"
#include "integrate/risch/tower_integrate.hpp"
#include "kernel/subs.hpp"
#include "poly/resultant.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

using RrcPoly = FieldPoly<RatFnField>;

// The partial derivative in t, with the coefficients in ℚ(x) held constant; this is not the
// level's derivation D.
RrcPoly rrc_t_derivative(const RrcPoly& p) {
  RrcPoly out;
  for (std::size_t k = 1; k < p.size(); ++k) {
    out.push_back(RatFn::mul(RatFn::from_i64(static_cast<std::int64_t>(k)), p[k]));
  }
  poly_trim<RatFnField>(out);
  return out;
}

// Over ℚ(x), of characteristic 0, p is squarefree exactly when gcd(p, ∂p/∂t) is constant.
// Constants and zero are refused, since they have no zeros in t.
bool rrc_squarefree_positive(const RrcPoly& p) {
  if (poly_degree<RatFnField>(p) < 1) return false;
  const RrcPoly g = std::get<0>(poly_gcdex<RatFnField>(p, rrc_t_derivative(p)));
  return poly_degree<RatFnField>(g) == 0;
}

ExprId rrc_neg(ExprId e, ExprPool& pool) { return pool.mul({pool.integer(-1), e}); }

}  // namespace

// num·denⁿ⁻¹ equals r·denⁿ, so it differs from r by an n-th power and generates the same extension
// without a denominator. For n = 2, r = t/(t + 1) gives t·(t + 1), which passes; for n = 3 it
// gives t·(t + 1)², which does not.
bool radical_residue_precondition(const TExpr& r, std::uint64_t n) {
  if (r.is_zero() || n < 1) return false;
  RrcPoly p = r.num;
  for (std::uint64_t k = 1; k < n; ++k) p = poly_mul<RatFnField>(p, r.den);
  return rrc_squarefree_positive(p);
}

// Works bottom up on sums, products and integer powers. Anything else, fractional powers included,
// counts as an indivisible numerator over 1.
std::pair<ExprId, ExprId> split_numer_denom(ExprId e, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add: {
      const std::vector<ExprId> args(std::get<node::Add>(n).args.begin(), std::get<node::Add>(n).args.end());
      std::vector<std::pair<ExprId, ExprId>> parts;
      for (ExprId a : args) parts.push_back(split_numer_denom(a, pool));
      std::vector<ExprId> dens, sum;
      for (const auto& p : parts) dens.push_back(p.second);
      // Each numerator is multiplied by the denominators of the other summands: a/b + c/d becomes
      // (a·d + c·b)/(b·d), even when b and d are equal.
      for (std::size_t i = 0; i < parts.size(); ++i) {
        std::vector<ExprId> term{parts[i].first};
        for (std::size_t j = 0; j < parts.size(); ++j)
          if (j != i) term.push_back(parts[j].second);
        sum.push_back(pool.mul(std::move(term)));
      }
      return {pool.add(std::move(sum)), pool.mul(std::move(dens))};
    }
    case NodeKind::Mul: {
      const std::vector<ExprId> args(std::get<node::Mul>(n).args.begin(), std::get<node::Mul>(n).args.end());
      std::vector<ExprId> nums, dens;
      for (ExprId a : args) {
        auto [p, q] = split_numer_denom(a, pool);
        nums.push_back(p);
        dens.push_back(q);
      }
      return {pool.mul(std::move(nums)), pool.mul(std::move(dens))};
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const ExprNode& ex = pool.get(p.exp);
      if (kind_of(ex) != NodeKind::Integer) return {e, pool.integer(1)};
      const BigInt& k = std::get<node::Integer>(ex).value;
      auto [nb, db] = split_numer_denom(p.base, pool);
      // A negative power swaps the two parts and turns positive: (a/b)⁻² gives b² over a².
      if (k < 0 && k.fits_slong_p()) {
        const ExprId ak = pool.integer_i64(-static_cast<std::int64_t>(k.get_si()));
        return {pool.pow(db, ak), pool.pow(nb, ak)};
      }
      return {pool.pow(nb, p.exp), pool.pow(db, p.exp)};
    }
    default: return {e, pool.integer(1)};
  }
}

// Coefficient k is the k-th derivative at z = 0 divided by k!. For e = 3z² + z and m = 2 the
// values at 0 are 0, 1 and 6, giving 0, 1 and 6/2 = 3.
std::vector<ExprId> z_taylor_coefficients(ExprId e, ExprId z, std::uint64_t m, ExprPool& pool) {
  std::vector<ExprId> out;
  ExprId current = e;
  BigInt fact = 1;
  for (std::uint64_t k = 0; k <= m; ++k) {
    SubsMapping map;
    map[z] = pool.integer(0);
    ExprId v = simplify(subs(current, map, pool), pool).value;
    if (k >= 1) {
      fact *= static_cast<unsigned long>(k);
      v = pool.mul({v, pool.pow(pool.rational(fact, BigInt(1)), pool.integer(-1))});
    }
    out.push_back(simplify(v, pool).value);
    // The last coefficient is stored, so a further derivative would be wasted.
    if (k == m) break;
    const std::optional<ExprId> d = diff_value(current, z, pool);
    if (!d) break;
    current = simplify(*d, pool).value;
  }
  return out;
}

// One ball that excludes 0 proves that w is not identically zero. False proves nothing: w may
// vanish, or its balls may be too wide or undefined at the sample points.
bool wronskian_certified_nonzero(ExprId w, ExprId x, const ExprPool& pool) {
  constexpr std::uint32_t kPrec = 128;
  for (const BigRat& s : {BigRat(37, 100), BigRat(91, 100), BigRat(173, 100), BigRat(259, 100), BigRat(342, 100)}) {
    BallBindings ctx(kPrec);
    insert_ball_binding(ctx, x, ArbBall::from_rational(s, kPrec));
    const std::optional<ArbBall> b = eval_ball(ctx, w, pool);
    if (b && !b->is_non_finite() && !b->contains_zero()) return true;
  }
  return false;
}

// Builds N, L and D(L) as expressions in independent symbols for t, y and z, eliminates y and then
// t, and compares the coefficients of the resulting R pairwise. True is a proof of failure; false
// leaves the question open.
bool residue_criterion_fails(const std::vector<TExpr>& a, const TExpr& r, ExprId t, std::uint64_t n, ExprId x,
                             ExprPool& pool) {
  const ExprNode& tn = pool.get(t);
  const bool is_exp = kind_of(tn) == NodeKind::Func && std::get<node::Func>(tn).name == "exp";
  const std::optional<ExprId> dt0 = diff_value(t, x, pool);
  if (!dt0) return false;
  const ExprId dt = simplify(*dt0, pool).value;
  RrcPoly L{RatFnField::one()};
  for (const TExpr& ai : a)
    if (!ai.is_zero()) L = poly_lcm(L, ai.den);
  if (poly_degree<RatFnField>(L) < 1) return false;
  if (!rrc_squarefree_positive(L)) return false;
  // On an exponential level D t = η·t, so a factor t of L also divides D(L), and the residues at t
  // = 0 are not given by N/D(L).
  if (is_exp && L[0].is_zero()) return false;
  const ExprId th = pool.symbol("$p1_t$", Domain::Complex);
  const ExprId yh = pool.symbol("$p1_y$", Domain::Complex);
  const ExprId z = pool.symbol("$p1_z$", Domain::Complex);
  SubsMapping to_hat;
  // With t replaced by a free symbol, diff_value in x sees the explicit x alone; the contribution
  // of D t is added separately in DL.
  to_hat[t] = th;
  const ExprId Lh = tower_poly_to_expr(L, x, th, pool);
  const ExprId rh = subs(texpr_to_expr(r, x, t, pool), to_hat, pool);
  const ExprId dth = subs(dt, to_hat, pool);
  std::vector<ExprId> nterms;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_zero()) continue;
    // Brings aᵢ over the common denominator: aᵢ = num·q/L with q = L/den, so the remainder must be
    // zero.
    auto [q, rem] = poly_divrem<RatFnField>(L, a[i].den);
    if (!rem.empty()) return false;
    const ExprId term = tower_poly_to_expr(poly_mul<RatFnField>(a[i].num, q), x, th, pool);
    nterms.push_back(i == 0 ? term : pool.mul({term, pool.pow(yh, pool.integer_i64(static_cast<std::int64_t>(i)))}));
  }
  if (nterms.empty()) return false;
  const ExprId N = nterms.size() == 1 ? nterms.front() : pool.add(std::move(nterms));
  const std::optional<ExprId> lx = diff_value(Lh, x, pool);
  const std::optional<ExprId> lt = diff_value(Lh, th, pool);
  if (!lx || !lt) return false;
  // The chain rule for the level's derivation: D(L) = ∂L/∂x + (∂L/∂t)·D t.
  const ExprId DL = pool.add({*lx, pool.mul({*lt, dth})});
  const ExprId P1 = pool.add({N, pool.mul({pool.integer(-1), z, DL})});
  const ExprId P2 = pool.add({pool.pow(yh, pool.integer_i64(static_cast<std::int64_t>(n))), rrc_neg(rh, pool)});
  // The resultants take polynomials, so only numerators go in. The dropped denominators are free
  // of z; they scale R by a factor free of z, which multiplies each Wronskian by that factor's
  // square and leaves its vanishing unchanged.
  auto r1 = resultant(split_numer_denom(P1, pool).first, split_numer_denom(P2, pool).first, yh, pool);
  if (!r1.ok()) return false;
  auto r2 = resultant(r1.value().value, split_numer_denom(Lh, pool).first, th, pool);
  if (!r2.ok()) return false;
  const ExprId R = simplify(r2.value().value, pool).value;
  // Pairs among the coefficients up to zⁿ are compared. One non-constant ratio settles the matter,
  // so a limited set of pairs can miss a failure but not invent one.
  const std::vector<ExprId> c = z_taylor_coefficients(R, z, n, pool);
  for (std::size_t i = 0; i < c.size(); ++i) {
    const std::optional<ExprId> di = diff_value(c[i], x, pool);
    if (!di) return false;
    for (std::size_t j = i + 1; j < c.size(); ++j) {
      const std::optional<ExprId> dj = diff_value(c[j], x, pool);
      if (!dj) return false;
      // This is the numerator of the derivative of cᵢ/cⱼ, zero exactly when that ratio is constant
      // in x. Swapping i and j only changes the sign, so j starts at i + 1.
      const ExprId w = simplify(pool.add({pool.mul({*di, c[j]}), pool.mul({pool.integer(-1), c[i], *dj})}), pool).value;
      const ExprNode& wn = pool.get(w);
      // A literal zero is skipped without evaluation. Any other form may still be zero in
      // disguise, so the ball test decides.
      if (kind_of(wn) == NodeKind::Integer && std::get<node::Integer>(wn).value == 0) continue;
      if (wronskian_certified_nonzero(w, x, pool)) return true;
    }
  }
  return false;
}

}  // namespace veltrane
