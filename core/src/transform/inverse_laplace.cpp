// The inverse Laplace transform: a delay factor e^{−as} (a ≥ 0) becomes
// heaviside(t − a) around the inverse of the rest, constant factors are
// pulled out, and what remains is split into partial fractions in s whose
// terms are read against a table of poles: N·(s − p)⁻ⁿ gives
// N·tⁿ⁻¹·e^{pt}/(n − 1)!, and (A·s + B)·((s − α)² ± ω²)⁻ⁿ for n ≤ 2 the damped
// trigonometric or hyperbolic forms. Whether a quadratic pole is
// trigonometric or hyperbolic is read from the sign of ω² when it is a
// number or provably negative; otherwise ω² ≠ 0 and ω² > 0 are recorded and
// the trigonometric form is used. Polynomial parts (impulses) are refused.
#include <string>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "transform/laplace.hpp"
#include "transform/laplace_shift.hpp"
#include "transform/side_conditions.hpp"
#include "transform/transform_shapes.hpp"

namespace veltrane {
namespace {

TransformError inverse_laplace_refusal(std::string detail) {
  return TransformError::of(TransformError::Kind::LaplaceCannotInvert, std::move(detail));
}

// The exact square root of a perfect-square number, of a product of such
// roots, or of an even power; none otherwise.
std::optional<ExprId> inverse_laplace_exact_sqrt(ExprId e, ExprPool& pool) {
  // For example 9/4 gives 3/2, and 9·x⁴ gives 3·x² through the product branch. A rational that is
  // no perfect square gives none here, so it never reaches the structural branches below.
  if (std::optional<BigRat> v = node_rational_value(pool, e)) {
    std::optional<BigRat> r = rational_exact_sqrt(*v);
    if (!r) return std::nullopt;
    return rational_to_expr(pool, *r);
  }
  const ExprNode& n = pool.get(e);
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    // The factors are copied because the recursion below adds nodes to the pool while m still
    // points into it. One factor without an exact root makes the whole product fail, so no
    // half-rooted product is returned.
    const std::vector<ExprId> args = m->args;
    std::vector<ExprId> roots;
    for (ExprId a : args) {
      std::optional<ExprId> r = inverse_laplace_exact_sqrt(a, pool);
      if (!r) return std::nullopt;
      roots.push_back(*r);
    }
    return pool.mul(std::move(roots));
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const auto* k = std::get_if<node::Integer>(&pool.get(p->exp));
    // The exponent must be a literal, positive, even integer: x⁶ gives x³, while x³, x⁰ and x⁻²
    // give none.
    if (k == nullptr || sgn(k->value) <= 0 || !mpz_even_p(k->value.get_mpz_t())) return std::nullopt;
    // The root of x² is x itself, not |x|. The sign does not matter to quadratic_pole, whose
    // images are even in ω.
    if (k->value == 2) return p->base;
    const ExprId base = p->base;
    return pool.pow(base, pool.intern(node::Integer{BigInt(k->value / 2)}));
  }
  return std::nullopt;
}

// One inversion from s to t. invert peels delays and constants off by calling itself, then hands
// each partial fraction to pole_term, which passes degree-two denominators on to quadratic_pole.
// The two pole methods return unsimplified products that invert simplifies as one sum. Side
// conditions found at any level collect in the shared rec, so a caller must drop them if the
// inversion fails.
struct LaplaceInverse {
  ExprId s, t;
  ExprPool& pool;
  SideConditionRecorder& rec;

  Result<ExprId, TransformError> invert(ExprId f, std::uint32_t depth);
  Result<ExprId, TransformError> pole_term(ExprId term);
  Result<ExprId, TransformError> quadratic_pole(ExprId d, std::uint64_t n, ExprId numer);
  ExprId fn(const char* name, ExprId coefficient) { return pool.func(name, {pool.mul({coefficient, t})}); }
};

Result<ExprId, TransformError> LaplaceInverse::invert(ExprId f, std::uint32_t depth) {
  // With one symbol for both variables the substitutions and the tests for freedom from s would
  // lose their meaning, so this is refused before any work.
  if (s == t) return err(TransformError::of(TransformError::Kind::LaplaceSameVariables));
  if (depth > kTransformMaxDepth) return err(inverse_laplace_refusal("recursion depth exceeded"));
  if (std::optional<TransformError> stop = transform_budget_stop()) return err(std::move(*stop));
  const std::vector<ExprId> factors = mul_factors(pool, f);
  // A delay e^{−as}.
  for (std::size_t i = 0; i < factors.size(); ++i) {
    // One delay is taken per call, and further ones are met in the recursion. With e^{−2s}/s the
    // split gives −2, so a = 2, the rest 1/s inverts to 1, and the result is heaviside(t − 2).
    const auto* fn = std::get_if<node::Func>(&pool.get(factors[i]));
    if (fn == nullptr || fn->name != "exp" || fn->args.size() != 1) continue;
    std::optional<std::pair<ExprId, ExprId>> cb = affine_split(fn->args[0], s, pool);
    // Exponents with an offset, such as −2s + 1, are not treated as delays here, and neither is an
    // exponential free of s, whose coefficient is 0.
    if (!cb || cb->second != pool.integer(0) || cb->first == pool.integer(0)) continue;
    const ExprId a = transform_simplify(transform_negate(cb->first, pool), pool);
    // The shift test is shared with the forward transform. When the sign of a symbolic a cannot be
    // settled it passes and leaves a ≥ 0 in rec as a condition.
    if (!check_unilateral_shift(a, rec, pool).ok()) {
      return err(inverse_laplace_refusal(
          "advance factor e^{" + display_plain_excerpt(pool, transform_simplify(transform_negate(a, pool), pool)) +
          "·s}: the unilateral inverse needs a delay, not an advance, and no causal f has this transform"));
    }
    Result<ExprId, TransformError> g = invert(transform_product_without(factors, i, pool), depth + 1);
    if (!g.ok()) return g;
    // Both the step and the inverse of the rest must use the same shifted time. For e^{−2s}/s² the
    // inner image t becomes t − 2 under heaviside(t − 2).
    const ExprId shifted = transform_simplify(pool.add({t, transform_negate(a, pool)}), pool);
    return transform_simplify(
        pool.mul({pool.func("heaviside", {shifted}), transform_substitute(g.value(), t, shifted, pool)}), pool);
  }
  // Constant factors.
  if (factors.size() > 1) {
    std::vector<ExprId> constants, dependent;
    for (ExprId a : factors) (is_free_of(pool, a, s) ? constants : dependent).push_back(a);
    // Recursing only when both groups are filled makes the next call's product strictly smaller.
    // Without this test a product with no constants would call itself on the same input until the
    // depth limit.
    if (!constants.empty() && !dependent.empty()) {
      Result<ExprId, TransformError> g = invert(transform_product(dependent, pool), depth + 1);
      if (!g.ok()) return g;
      return transform_simplify(pool.mul({transform_product(constants, pool), g.value()}), pool);
    }
  }
  Result<ExprId, TransformError> parts =
      transform_partial_fractions(f, s, TransformError::Kind::LaplaceCannotInvert, rec, pool);
  if (!parts.ok()) return parts;
  std::vector<ExprId> images;
  // The terms are inverted independently, and one refusal abandons the whole sum, since a partial
  // inverse would be wrong.
  for (ExprId term : transform_terms(pool, parts.value())) {
    Result<ExprId, TransformError> g = pole_term(term);
    if (!g.ok()) return g;
    images.push_back(g.value());
  }
  return transform_simplify(transform_sum(images, pool), pool);
}

Result<ExprId, TransformError> LaplaceInverse::pole_term(ExprId term) {
  const PoleSplit split = split_pole_factor(term, s, pool);
  if (split.ambiguous) return err(inverse_laplace_refusal(display_plain_excerpt(pool, term)));
  // A term without a denominator factor in s is the polynomial part, which would need δ and its
  // derivatives.
  if (!split.base) {
    return err(inverse_laplace_refusal("polynomial part " + display_plain_excerpt(pool, term) +
                                       " (δ / derivatives of δ — improper rational)"));
  }
  const ExprId d = *split.base;
  const std::uint64_t n = split.order;
  const ExprId num = split.numerator;
  // Only a bare s or a sum, product or power is measured. For other node kinds the degree stays
  // empty and the refusal below catches it.
  std::optional<std::uint64_t> degree;
  if (d == s) {
    degree = 1;
  } else if (std::holds_alternative<node::Mul>(pool.get(d)) || std::holds_alternative<node::Pow>(pool.get(d)) ||
             std::holds_alternative<node::Add>(pool.get(d))) {
    degree = polynomial_shape_degree(d, s, pool);
  }
  if (!degree || (*degree != 1 && *degree != 2)) {
    return err(inverse_laplace_refusal("denominator factor of degree > 2: " + display_plain_excerpt(pool, d)));
  }
  if (*degree == 2) return quadratic_pole(d, n, num);
  // The linear table treats the numerator as a constant, so an s left in it would end up in the
  // result as if it were a number.
  if (!is_free_of(pool, num, s)) {
    return err(inverse_laplace_refusal("linear-pole numerator depends on s: " + display_plain_excerpt(pool, num)));
  }
  std::optional<std::pair<ExprId, ExprId>> cb = affine_split(d, s, pool);
  if (!cb) return err(inverse_laplace_refusal(display_plain_excerpt(pool, d)));
  // A leading coefficient other than 1 would have to be divided out n times, and the formula below
  // does not do that.
  if (cb->first != pool.integer(1)) return err(inverse_laplace_refusal("non-monic linear denominator"));
  if (n > kTransformMaxOrder) return err(inverse_laplace_refusal("pole of order too large: " + std::to_string(n)));
  // The pole is the negated offset: s + 3 gives p = −3 and the factor e^{−3t}.
  const ExprId p = transform_simplify(transform_negate(cb->second, pool), pool);
  const ExprId e = pool.func("exp", {pool.mul({p, t})});
  if (n == 1) return pool.mul({num, e});
  BigInt fact;
  // Here n ≥ 2, and the order limit above keeps the factorial bounded. For 5/(s − 2)³ the
  // factorial is 2! = 2, giving 5·t²·e^{2t}/2.
  mpz_fac_ui(fact.get_mpz_t(), static_cast<unsigned long>(n - 1));
  const ExprId k = pool.intern(node::Integer{BigInt(static_cast<unsigned long>(n - 1))});
  return pool.mul({num, e, pool.pow(t, k), transform_reciprocal(pool.intern(node::Integer{fact}), pool)});
}

Result<ExprId, TransformError> LaplaceInverse::quadratic_pole(ExprId d, std::uint64_t n, ExprId numer) {
  if (n > 2) return err(inverse_laplace_refusal("repeated irreducible quadratic pole (n ≥ 3) not in table"));
  std::optional<QuadraticCoefficients> q = read_quadratic(d, s, pool);
  if (!q) return err(inverse_laplace_refusal(display_plain_excerpt(pool, d)));
  if (q->a2 != pool.integer(1)) return err(inverse_laplace_refusal("non-monic quadratic denominator"));
  const ExprId half = pool.rational_i32(1, 2);
  // Completing the square turns s² + a1·s + a0 into (s − α)² + ω² with α = −a1/2 and ω² = a0 −
  // a1²/4. For s² + 4s + 13 this is α = −2 and ω² = 13 − 4 = 9.
  const ExprId alpha = transform_simplify(pool.mul({transform_negate(q->a1, pool), half}), pool);
  const ExprId omega2 = transform_simplify(
      pool.add({q->a0, transform_negate(pool.mul({pool.pow(q->a1, pool.integer(2)), pool.rational_i32(1, 4)}), pool)}),
      pool);
  bool hyperbolic = false;
  if (std::optional<BigRat> v = node_rational_value(pool, omega2)) {
    // With ω² = 0 the factor is a squared linear one, and the formulas below would divide by ω =
    // 0.
    if (sgn(*v) == 0) return err(inverse_laplace_refusal("degenerate quadratic pole (ω² = 0)"));
    hyperbolic = sgn(*v) < 0;
  } else if (is_known_negative(omega2, pool)) {
    hyperbolic = true;
  } else if (!prove_side_condition(SideCondition::positive(omega2), pool)) {
    require_nonzero(rec, omega2, pool);
    // cos(ωt) and sin(ωt)/ω are even in ω, so the image holds for every
    // non-zero complex ω²; ω² > 0 asks only that the form be real, which an
    // ω² with an imaginary part cannot be.
    std::optional<ImaginaryUnitSplit> parts = split_on_imaginary_unit(omega2, pool);
    if (!parts || parts->im == pool.integer(0)) require_positive(rec, omega2, pool);
  }
  // From here on w2 is the value under the root in either case: s² − 4 has ω² = −4, so w2 = 4, w =
  // 2 and the functions are cosh(2t) and sinh(2t).
  const ExprId w2 = hyperbolic ? transform_simplify(transform_negate(omega2, pool), pool) : omega2;
  // An exact root keeps the image short, such as cos(3t) for w2 = 9. Otherwise the root stays as a
  // power with exponent 1/2.
  const ExprId w = inverse_laplace_exact_sqrt(w2, pool).value_or(transform_simplify(pool.pow(w2, half), pool));
  std::optional<std::pair<ExprId, ExprId>> ab = affine_split(numer, s, pool);
  if (!ab) return err(inverse_laplace_refusal(display_plain_excerpt(pool, numer)));
  const auto [a, b] = *ab;
  const ExprId c = fn(hyperbolic ? "cosh" : "cos", w);
  const ExprId sn = fn(hyperbolic ? "sinh" : "sin", w);
  const ExprId e = fn("exp", alpha);
  // The numerator is rewritten around the pole: a·s + b = a·(s − α) + (b + a·α). The first part
  // feeds the cosine and the second the sine. With 2s + 1 over s² + 4s + 13, b_plus is 1 − 4 = −3
  // and the image is e^{−2t}·(2·cos 3t − sin 3t).
  const ExprId b_plus = pool.add({b, pool.mul({a, alpha})});
  if (n == 1) {
    return pool.mul({e, pool.add({pool.mul({a, c}), pool.mul({b_plus, transform_reciprocal(w, pool), sn})})});
  }
  const ExprId two = pool.integer(2);
  // For a squared quadratic the (s − α) part gives t·sin(ωt)/(2ω), or the same with sinh.
  const ExprId first = pool.mul({a, t, transform_reciprocal(pool.mul({two, w}), pool), sn});
  const ExprId wtc = pool.mul({w, t, c});
  // The bracket changes sign between the two cases: sin(ωt) − ωt·cos(ωt) against ωt·cosh(ωt) −
  // sinh(ωt), both over 2ω³. For 1/(s² + 1)² this gives (sin t − t·cos t)/2.
  const ExprId bracket =
      hyperbolic ? pool.add({wtc, transform_negate(sn, pool)}) : pool.add({sn, transform_negate(wtc, pool)});
  const ExprId second = pool.mul({b_plus, transform_reciprocal(pool.mul({two, w, w, w}), pool), bracket});
  return pool.mul({e, pool.add({first, second})});
}

}  // namespace

Result<ExprId, TransformError> inverse_laplace_transform(ExprId big_f, ExprId s, ExprId t, ExprPool& pool) {
  // Clearing first means that a refusal leaves no conditions from an earlier transform behind.
  set_transform_side_conditions({});
  // When both variables are the same this check is skipped, so that invert reports the more
  // precise same-variables error.
  if (s != t) {
    if (std::optional<std::string> refusal = transform_input_refusal(big_f, t, "time", pool)) {
      return err(inverse_laplace_refusal(std::move(*refusal)));
    }
  }
  SideConditionRecorder rec;
  LaplaceInverse inverse{s, t, pool, rec};
  Result<ExprId, TransformError> value = inverse.invert(big_f, 0);
  if (!value.ok()) return value;
  // Conditions are published only after success. Those gathered on the way to a refusal die with
  // rec.
  set_transform_side_conditions(rec.take());
  return value;
}

}  // namespace veltrane
