// The genus-one logarithmic part (see the header).
//
// Why it works: the residues of h·dx are residueᵢ at the places Pᵢ, so
// (L/G)·D = Σ kᵢ·(Pᵢ) is an integral divisor of degree 0; its image on the
// Weierstrass model sums to a point of order n, so n·(L/G)·D is the
// divisor of the line product u pulled back to the curve, and
// (G/(n·L))·d log u has the residues of h·dx. Together with D(g) that is
// the integrand up to a differential without residues and poles, which on
// a curve of genus one is a multiple of the holomorphic differential (or
// places were missed); the exact test of c·u′/u = h rejects the candidate
// in that case, however small the difference.
#include "integrate/algebraic/genus1_log.hpp"

#include <map>
#include <utility>

#include "integrate/algebraic/elliptic_curve.hpp"
#include "integrate/algebraic/find_order.hpp"
#include "integrate/algebraic/hermite_curve.hpp"
#include "integrate/algebraic/numeric_derivative_check.hpp"
#include "integrate/algebraic/residues.hpp"
#include "integrate/algebraic/weierstrass_model.hpp"
#include "integrate/risch/constant_field.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

std::uint64_t g1l_magnitude(std::int64_t k) {
  return k < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(k) : static_cast<std::uint64_t>(k);
}

// A function α(x) + β(x)·y on y² = P.
struct G1lCurveFn {
  RatFn a;
  RatFn b;
};

RatFn g1l_const(const BigRat& c) { return RatFn::from_rational(c); }

G1lCurveFn g1l_add(const G1lCurveFn& u, const G1lCurveFn& v) { return {RatFn::add(u.a, v.a), RatFn::add(u.b, v.b)}; }

G1lCurveFn g1l_scale(const G1lCurveFn& u, const RatFn& c) { return {RatFn::mul(u.a, c), RatFn::mul(u.b, c)}; }

G1lCurveFn g1l_mul(const G1lCurveFn& u, const G1lCurveFn& v, const RatFn& P) {
  return {RatFn::add(RatFn::mul(u.a, v.a), RatFn::mul(RatFn::mul(u.b, v.b), P)),
          RatFn::add(RatFn::mul(u.a, v.b), RatFn::mul(u.b, v.a))};
}

// X and Y of the Weierstrass model as functions on y² = P (the maps that
// line_to_expr writes as expressions).
std::pair<G1lCurveFn, G1lCurveFn> g1l_model_coordinates(const WeierstrassModel& m, const RatFn& P) {
  const RatFn x = RatFn::from_poly(QPoly{BigRat(0), BigRat(1)});
  const RatFn zero = RatFn::from_i64(0);
  switch (m.kind) {
    case WeierstrassModelKind::Cubic:
      return {{RatFn::add(RatFn::mul(g1l_const(m.a), x), g1l_const(m.b / 3)), zero}, {zero, g1l_const(m.a)}};
    case WeierstrassModelKind::QuarticRoot: {
      const RatFn s = RatFn::make(qpoly_one(), QPoly{BigRat(-m.r), BigRat(1)});
      return {{RatFn::add(RatFn::mul(g1l_const(m.a3), s), g1l_const(m.a2 / 3)), zero},
              {zero, RatFn::mul(g1l_const(m.a3), RatFn::mul(s, s))}};
    }
    case WeierstrassModelKind::QuarticPoint: {
      const RatFn delta = RatFn::from_poly(QPoly{BigRat(-m.x0), BigRat(1)});
      const RatFn inv2 = RatFn::make(qpoly_one(), qpoly_mul(delta.num, delta.num));
      // λ = (y − y₀ − c·δ)/δ², W = 2(λ² − e₄)·δ − e₃ + 2c·λ.
      const G1lCurveFn lambda{RatFn::mul(RatFn::add(g1l_const(-m.y0), RatFn::mul(g1l_const(-m.c), delta)), inv2), inv2};
      G1lCurveFn w = g1l_scale(g1l_add(g1l_mul(lambda, lambda, P), {g1l_const(-m.e4), zero}),
                               RatFn::mul(g1l_const(BigRat(2)), delta));
      w = g1l_add(g1l_add(w, {g1l_const(-m.e3), zero}), g1l_scale(lambda, g1l_const(2 * m.c)));
      return {g1l_add(g1l_scale(lambda, g1l_const(m.a3)), {g1l_const(m.a2 / 3), zero}), g1l_scale(w, g1l_const(m.a3))};
    }
  }
  return {{zero, zero}, {zero, zero}};
}

// Whether c·u′/u = h exactly on y² = P for u the product of the line
// factors pulled back: each factor f = α + β·y contributes
// f′/f = f′·f̄/(α² − β²·P), with f′ = α′ + (β′ + β·P′/(2P))·y and
// f̄ = α − β·y. With f = D(g) + h from Hermite reduction this proves
// D(g + c·log u) = f. Equal factors are taken together, with their count.
bool g1l_logarithm_matches(const std::vector<RatFn>& h, const BigRat& c, const LineProduct& lines,
                           const WeierstrassModel& model, const QPoly& P0) {
  std::map<std::pair<std::optional<BigRat>, BigRat>, std::int64_t> counts;
  for (const LineFactor& f : lines.numerator) ++counts[{f.b, f.a}];
  for (const LineFactor& f : lines.denominator) --counts[{f.b, f.a}];
  const RatFn P = RatFn::from_poly(P0);
  const RatFn half_dlog_p = RatFn::make(qpoly_derivative(P0), qpoly_scale(P0, BigRat(2)));
  const auto [X, Y] = g1l_model_coordinates(model, P);
  G1lCurveFn sum{RatFn::from_i64(0), RatFn::from_i64(0)};
  for (const auto& [key, count] : counts) {
    if (count == 0) continue;
    const auto& [b, a] = key;
    // X − a for a vertical, Y − a·X − b otherwise.
    const G1lCurveFn f = b ? g1l_add(Y, g1l_add(g1l_scale(X, g1l_const(-a)), {g1l_const(-*b), RatFn::from_i64(0)}))
                           : g1l_add(X, {g1l_const(-a), RatFn::from_i64(0)});
    const RatFn norm = RatFn::add(RatFn::mul(f.a, f.a), RatFn::neg(RatFn::mul(RatFn::mul(f.b, f.b), P)));
    if (norm.is_zero()) return false;
    const G1lCurveFn df{f.a.derivative(), RatFn::add(f.b.derivative(), RatFn::mul(f.b, half_dlog_p))};
    const G1lCurveFn dlog = g1l_mul(df, {f.a, RatFn::neg(f.b)}, P);
    const RatFn weight = RatFn::mul(g1l_const(BigRat(static_cast<long>(count))), RatFn::make(norm.den, norm.num));
    sum = g1l_add(sum, g1l_scale(dlog, weight));
  }
  const RatFn h0 = h.empty() ? RatFn::from_i64(0) : h[0];
  const RatFn h1 = h.size() < 2 ? RatFn::from_i64(0) : h[1];
  for (std::size_t i = 2; i < h.size(); ++i) {
    if (!h[i].is_zero()) return false;
  }
  const RatFn cc = g1l_const(c);
  return RatFn::add(h0, RatFn::neg(RatFn::mul(cc, sum.a))).is_zero() &&
         RatFn::add(h1, RatFn::neg(RatFn::mul(cc, sum.b))).is_zero();
}

}  // namespace

ExprId curve_element_to_expr(const std::vector<RatFn>& g, ExprId y, ExprId x, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (g[i].is_zero()) continue;
    const ExprId c = ratfn_to_expr(g[i].num, g[i].den, x, pool);
    if (i == 0) {
      terms.push_back(c);
    } else {
      terms.push_back(pool.mul({c, pool.pow(y, pool.integer(static_cast<std::int32_t>(i)))}));
    }
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

std::optional<ExprId> genus1_log(const QPoly& P0, const std::vector<RatFn>& f, ExprId x, ExprPool& pool) {
  QPoly P = P0;
  qpoly_trim(P);
  const std::int64_t d = qpoly_degree(P);
  if (d != 3 && d != 4) return std::nullopt;
  if (radical_curve_genus(2, P) != std::optional<std::uint64_t>(1)) return std::nullopt;

  const auto gh = hermite_curve(2, P, f);
  if (!gh) return std::nullopt;
  const std::vector<RatFn>& g = gh->first;
  const std::vector<RatFn>& h = gh->second;

  std::vector<ResiduePlace> places = finite_residue_places(2, P, h);
  for (ResiduePlace& p : infinite_residue_places(2, P, h)) places.push_back(std::move(p));
  if (find_order(2, P, places).kind != TorsionVerdict::Kind::Torsion) return std::nullopt;

  const ExprId y = pool.func("sqrt", {qpoly_to_expr(P, x, pool)});
  std::optional<WeierstrassModel> model = genus_one_model(P, places);
  if (!model) return std::nullopt;
  model->pool = &pool;
  model->x = x;
  model->y = y;

  // The primitive multiplicities kᵢ = residueᵢ·L/G.
  ScaledResidues scaled = scale_residues(places);
  const BigInt& L = scaled.l;
  BigInt& G = scaled.g;
  if (G == 0) G = 1;

  std::vector<std::pair<EcPoint, std::int64_t>> terms;
  terms.reserve(places.size());
  EcPoint S = EcPoint::at_infinity();
  // Σ|kᵢ| ≤ Σ|n·kᵢ|: past the line-step limit the candidate is declined
  // before k·image is formed, whose coordinates grow with k² on a point of
  // infinite order.
  std::uint64_t primitive_steps = 0;
  for (std::size_t i = 0; i < places.size(); ++i) {
    BigInt k;
    mpz_divexact(k.get_mpz_t(), scaled.a[i].get_mpz_t(), G.get_mpz_t());
    if (!k.fits_slong_p()) return std::nullopt;
    const std::int64_t kk = k.get_si();
    primitive_steps += g1l_magnitude(kk);
    if (primitive_steps > kGenus1LineStepLimit) return std::nullopt;
    // A place without an image (at infinity, over the root the model is
    // built at) goes to O.
    EcPoint image =
        place_to_point(*model, places[i].x, places[i].y, places[i].at_infinity()).value_or(EcPoint::at_infinity());
    if (!ec_on_curve(model->curve, image)) return std::nullopt;
    const std::optional<EcPoint> term = ec_mul(model->curve, g1l_magnitude(kk), kk < 0 ? ec_neg(image) : image);
    if (!term) return std::nullopt;
    S = ec_add(model->curve, S, *term);
    terms.emplace_back(std::move(image), kk);
  }
  const TorsionOrder order = ec_torsion_order(model->curve, S);
  if (!order.found) return std::nullopt;
  const std::int64_t n = order.n;

  // n·kᵢ, checked, and the number of line steps they cost.
  std::uint64_t steps = 0;
  for (auto& [image, k] : terms) {
    if (__builtin_mul_overflow(k, n, &k)) return std::nullopt;
    steps += g1l_magnitude(k);
    if (steps > kGenus1LineStepLimit) return std::nullopt;
  }
  const std::optional<LineProduct> lines = principal_function_lines(model->curve, terms);
  if (!lines) return std::nullopt;
  const BigInt nL = L * static_cast<long>(n);
  BigRat c(G, nL);
  c.canonicalize();
  // The exact test first: a remainder the logarithm does not account for
  // (residues at places the enumeration did not reach, a holomorphic part)
  // is rejected here even where it is too small for the numeric check.
  if (!g1l_logarithm_matches(h, c, *lines, *model, P)) return std::nullopt;

  ExprId u = lines_product_expr(pool, *model, lines->numerator);
  if (!lines->denominator.empty()) {
    u = pool.mul({u, pool.pow(lines_product_expr(pool, *model, lines->denominator), pool.integer(-1))});
  }
  const ExprId T = pool.func("log", {u});
  const ExprId E = curve_element_to_expr(g, y, x, pool);
  const ExprId F = simplify(pool.add({E, pool.mul({rational_to_expr(pool, c), T})}), pool).value;
  if (!numeric_check_on_curve(F, f, P, x, pool)) return std::nullopt;
  return F;
}

}  // namespace veltrane
