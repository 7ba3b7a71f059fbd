// The order of a residue divisor class: genus zero, the elliptic case, and
// the hand-over to the Jacobian search.
#include "integrate/algebraic/find_order.hpp"

#include <limits>

#include "integrate/algebraic/jacobian_torsion.hpp"
#include "integrate/algebraic/primitive_divisor.hpp"

namespace veltrane {

namespace {

// Evaluates from the leading coefficient down, since coefficients are stored lowest degree first.
// For p = [1, 0, 2] at x = 3 the value runs 2, 6, 19. An empty polynomial gives 0.
BigRat fo_horner(const QPoly& p, const BigRat& x) {
  BigRat v(0);
  for (std::size_t i = p.size(); i-- > 0;) v = v * x + p[i];
  return v;
}

// mpz_sqrt truncates, so the perfect-square test has to come first for the result to be exact.
// Zero counts as a square and gives 0.
std::optional<BigInt> fo_exact_sqrt(const BigInt& n) {
  if (n < 0 || mpz_perfect_square_p(n.get_mpz_t()) == 0) return std::nullopt;
  BigInt s;
  mpz_sqrt(s.get_mpz_t(), n.get_mpz_t());
  return s;
}

}  // namespace

// The start values 1 and 0 are the neutral elements of lcm and gcd, so an empty list gives L = 1
// and G = 0. Residues 2/3 and −2/3 give L = 3, scaled values 2 and −2, and G = 2.
ScaledResidues scale_residues(const std::vector<ResiduePlace>& places) {
  ScaledResidues out{BigInt(1), BigInt(0), {}};
  for (const ResiduePlace& place : places) {
    mpz_lcm(out.l.get_mpz_t(), out.l.get_mpz_t(), place.residue.get_den_mpz_t());
  }
  out.a = scale_record_rationals_fold(places, out.l);
  for (const BigInt& a : out.a) mpz_gcd(out.g.get_mpz_t(), out.g.get_mpz_t(), a.get_mpz_t());
  return out;
}

// For n = 2 and d = 4 the gcd is 2, so t = 1·3 + 1 − 2 = 2 and the genus is 1; for d = 5 the gcd
// is 1, t = 4 and the genus is 2.
std::optional<std::uint64_t> radical_curve_genus(std::uint64_t n, const QPoly& p) {
  QPoly q = p;
  qpoly_trim(q);
  const std::int64_t d = qpoly_degree(q);
  if (q.empty() || n <= 1 || d <= 0) return std::nullopt;
  // A nonconstant gcd with the derivative means a repeated root, and the genus formula holds only
  // for squarefree P.
  if (qpoly_degree(qpoly_gcd(q, qpoly_derivative(q))) > 0) return std::nullopt;
  std::uint64_t a = n;
  std::uint64_t b = static_cast<std::uint64_t>(d);
  while (b != 0) a = std::exchange(b, a % b);
  // Both n − 1 and the gcd are cast to signed 64-bit below, so n must fit first.
  if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  std::int64_t t = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(n - 1), d - 1, &t)) return std::nullopt;
  // a divides n, so it fits as well.
  if (__builtin_add_overflow(t, 1 - static_cast<std::int64_t>(a), &t)) return std::nullopt;
  // t is twice the genus, so it must be even and not negative before it is halved.
  if (t < 0 || t % 2 != 0) return std::nullopt;
  return static_cast<std::uint64_t>(t / 2);
}

// Returns the first hit, and denominator 1 comes first, so integer abscissas are preferred.
// Fractions such as 2/2 only repeat an earlier candidate.
std::optional<std::pair<BigRat, BigRat>> small_rational_point(const QPoly& p) {
  QPoly q = p;
  qpoly_trim(q);
  if (qpoly_degree(q) != 4) return std::nullopt;
  for (long den = 1; den <= 4; ++den) {
    for (long num = -8; num <= 8; ++num) {
      BigRat x(num, den);
      x.canonicalize();
      const BigRat v = fo_horner(q, x);
      // Zero is skipped along with negative values, because the point must have y > 0.
      if (v <= 0) continue;
      // A fraction in lowest terms is a square exactly when its numerator and denominator both
      // are: 9/4 gives 3/2, while 2/9 fails on the numerator.
      const std::optional<BigInt> s = fo_exact_sqrt(v.get_num());
      if (!s) continue;
      const std::optional<BigInt> t = fo_exact_sqrt(v.get_den());
      if (!t) continue;
      BigRat y(*s, *t);
      y.canonicalize();
      return std::make_pair(std::move(x), std::move(y));
    }
  }
  return std::nullopt;
}

// Tries the cheapest map first: a cubic directly, then a quartic through a rational root, then a
// quartic through a small rational point. Each route fills only the fields belonging to its kind,
// so a reader of the model must look at kind first.
std::optional<WeierstrassModel> genus_one_model(const QPoly& p, const std::vector<ResiduePlace>& places) {
  QPoly q = p;
  qpoly_trim(q);
  const std::int64_t d = qpoly_degree(q);
  WeierstrassModel m;
  if (d == 3) {
    const std::optional<ShortWeierstrass> s = short_weierstrass_from_cubic(q);
    if (!s) return std::nullopt;
    m.curve = WeierstrassCurve{s->A, s->B};
    m.kind = WeierstrassModelKind::Cubic;
    m.a = s->a;
    m.b = s->b;
    return m;
  }
  if (d != 4) return std::nullopt;
  // The places at infinity of a quartic are not mapped.
  for (const ResiduePlace& place : places) {
    if (place.at_infinity() && place.residue != 0) return std::nullopt;
  }
  const std::vector<BigRat> roots = qpoly_rational_roots(q);
  if (!roots.empty()) {
    const std::optional<QuarticRootModel> r = weierstrass_from_quartic_root(q, roots.front());
    if (!r) return std::nullopt;
    m.curve = WeierstrassCurve{r->A, r->B};
    m.kind = WeierstrassModelKind::QuarticRoot;
    m.r = r->r;
    m.a3 = r->a3;
    m.a2 = r->a2;
    return m;
  }
  const std::optional<std::pair<BigRat, BigRat>> pt = small_rational_point(q);
  if (!pt) return std::nullopt;
  // The place (x₀, −y₀) has no image on this model.
  for (const ResiduePlace& place : places) {
    // Unlike the test at infinity, this one ignores the residue: a finite place over x₀ refuses
    // the model even with residue zero, and (x₀, y₀) is refused together with its mirror point.
    if (!place.at_infinity() && place.x == pt->first) return std::nullopt;
  }
  const std::optional<QuarticPointModel> qm = quartic_point_model(q, pt->first, pt->second);
  if (!qm) return std::nullopt;
  const std::optional<ShortWeierstrass> s = short_weierstrass_from_cubic(qm->cubic);
  if (!s) return std::nullopt;
  m.curve = WeierstrassCurve{s->A, s->B};
  m.kind = WeierstrassModelKind::QuarticPoint;
  m.x0 = qm->x0;
  m.y0 = qm->y0;
  m.c = qm->c;
  m.e3 = qm->e3;
  m.e4 = qm->e4;
  m.a3 = qm->cubic[3];
  m.a2 = qm->cubic[2];
  return m;
}

TorsionVerdict find_order(std::uint64_t n, const QPoly& p, const std::vector<ResiduePlace>& places) {
  BigRat sum(0);
  bool all_zero = true;
  for (const ResiduePlace& place : places) {
    sum += place.residue;
    if (place.residue != 0) all_zero = false;
  }
  // Only a divisor of degree zero has a class in the Jacobian, so the residues must sum to zero.
  if (sum != 0) return TorsionVerdict::undecided();
  // Past this return some residue is nonzero, so G is nonzero and the exact division below is
  // defined.
  if (all_zero) return TorsionVerdict::torsion(1);
  const std::optional<std::uint64_t> genus = radical_curve_genus(n, p);
  if (!genus) return TorsionVerdict::undecided();
  // On a curve of genus zero every divisor of degree zero is principal.
  if (*genus == 0) return TorsionVerdict::torsion(1);
  if (*genus >= 2) return jacobian_torsion_order(n, p, places, {});
  // Genus one also occurs for other n, such as n = 3 with d = 3, but the models built here are for
  // y² = P only.
  if (n != 2) return TorsionVerdict::undecided();
  const std::optional<WeierstrassModel> model = genus_one_model(p, places);
  if (!model) return TorsionVerdict::undecided();
  const ScaledResidues scaled = scale_residues(places);
  const std::vector<BigInt>& m = scaled.a;
  const BigInt& g = scaled.g;
  EcPoint s = EcPoint::at_infinity();
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::optional<EcPoint> image = place_to_point(*model, places[i].x, places[i].y, places[i].at_infinity());
    if (!image) continue;
    if (!ec_on_curve(model->curve, *image)) return TorsionVerdict::undecided();
    BigInt k;
    // G divides each scaled residue, which mpz_divexact requires. Scaled values 2 and −2 with G =
    // 2 become the multiplicities 1 and −1.
    mpz_divexact(k.get_mpz_t(), m[i].get_mpz_t(), g.get_mpz_t());
    if (!k.fits_slong_p()) return TorsionVerdict::undecided();
    const long kk = k.get_si();
    // Negating the smallest long would overflow, so the magnitude is formed by unsigned
    // subtraction, which wraps to the right value. The sign is moved to the point instead.
    const std::uint64_t mag =
        kk < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(kk) : static_cast<std::uint64_t>(kk);
    const std::optional<EcPoint> term = ec_mul(model->curve, mag, kk < 0 ? ec_neg(*image) : *image);
    // A multiple too large to form (or a stop of the budget) decides nothing.
    if (!term) return TorsionVerdict::undecided();
    s = ec_add(model->curve, s, *term);
  }
  // With degree zero, the divisor's class corresponds to this sum of points. By Mazur's theorem a
  // rational torsion point has order at most 12, so finding no order among those multiples proves
  // infinite order.
  const TorsionOrder t = ec_torsion_order(model->curve, s);
  return t.found ? TorsionVerdict::torsion(t.n) : TorsionVerdict::non_torsion();
}

}  // namespace veltrane
