// The genus-one logarithmic part (see the header).
//
// Why it works: the residues of h·dx are residueᵢ at the places Pᵢ, so
// (L/G)·D = Σ kᵢ·(Pᵢ) is an integral divisor of degree 0; its image on the
// Weierstrass model sums to a point of order n, so n·(L/G)·D is the
// divisor of the line product u pulled back to the curve, and
// (G/(n·L))·d log u has the residues of h·dx. Together with D(g) that is
// the integrand up to a differential without residues and poles, which on
// a curve of genus one is a multiple of the holomorphic differential; the
// numeric check rejects the candidate in that case.
#include "integrate/algebraic/genus1_log.hpp"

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

  ExprId u = lines_product_expr(pool, *model, lines->numerator);
  if (!lines->denominator.empty()) {
    u = pool.mul({u, pool.pow(lines_product_expr(pool, *model, lines->denominator), pool.integer(-1))});
  }
  const ExprId T = pool.func("log", {u});
  const BigInt nL = L * static_cast<long>(n);
  BigRat c(G, nL);
  c.canonicalize();
  const ExprId E = curve_element_to_expr(g, y, x, pool);
  const ExprId F = simplify(pool.add({E, pool.mul({rational_to_expr(pool, c), T})}), pool).value;
  if (!numeric_check_on_curve(F, f, P, x, pool)) return std::nullopt;
  return F;
}

}  // namespace veltrane
