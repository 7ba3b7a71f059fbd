// The inverse Z transform. The images of sin(ωn) and cos(ωn) are recognised
// whole first, since their partial fractions would need complex poles. Any
// other X goes through partial fractions of X(z)/z: each term times z must
// be A·z/(z − p)ᵏ (k ≤ 2, giving A·pⁿ and A·n·p^(n−1)) or
// (P·z² + Q·z)/(z² + b·z + c) with a literal negative discriminant, which
// gives the damped form rⁿ·(P·cos θn + K·sin θn). Terms that would need a
// Kronecker delta (a polynomial part, a pole at 0) are refused.
#include <string>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"
#include "transform/side_conditions.hpp"
#include "transform/transform_shapes.hpp"
#include "transform/ztransform.hpp"

namespace veltrane {
namespace {

TransformError inverse_z_refusal(std::string detail) {
  return TransformError::of(TransformError::Kind::ZCannotInvert, std::move(detail));
}

// The coefficients of z² + b·z + c, with the leading 1 already checked by monic_quadratic, so
// users may read −b/2 and c directly.
struct MonicQuadratic {
  ExprId b, c;
};

// One inversion from z to n. invert tries recognise_trig on the whole input and, failing that,
// splits X/z and passes each part to term, which handles linear poles itself and gives a quadratic
// one to complex_pair. The polynomial helpers return none when a shape does not fit, which
// recognise_trig takes as no match and complex_pair turns into a refusal.
struct ZInverse {
  ExprId z, n;
  ExprPool& pool;
  SideConditionRecorder& rec;

  Result<ExprId, TransformError> invert(ExprId x);
  std::optional<ExprId> recognise_trig(ExprId x);
  Result<ExprId, TransformError> term(ExprId t);
  Result<ExprId, TransformError> complex_pair(ExprId p, ExprId numer);

  // z² + b·z + c with exactly one z² term of coefficient 1.
  std::optional<MonicQuadratic> monic_quadratic(ExprId d) {
    std::optional<QuadraticCoefficients> q = read_quadratic(d, z, pool);
    // The leading coefficient is simplified before the comparison, so one that merely reduces to 1
    // is accepted too.
    if (!q || q->quadratic_terms != 1 || transform_simplify(q->a2, pool) != pool.integer(1)) return std::nullopt;
    return MonicQuadratic{q->a1, q->a0};
  }
  // (P, Q) of N = P·z² + Q·z.
  std::optional<std::pair<ExprId, ExprId>> quadratic_numerator(ExprId numer) {
    std::optional<QuadraticCoefficients> q = read_quadratic(numer, z, pool);
    // A numerator with a constant term has no place in the P·z² + Q·z form, so it is rejected
    // rather than having the constant dropped.
    if (!q || q->constant_terms != 0) return std::nullopt;
    return std::pair{q->a2, q->a1};
  }
  // k with N = p1·p2·k, k free of z (comparing simplified forms).
  std::optional<ExprId> match_factors(ExprId numer, ExprId p1, ExprId p2) {
    std::optional<std::vector<ExprId>> factors = mul_args(pool, numer);
    if (!factors) return std::nullopt;
    // Each match is erased before the next search, so one factor cannot serve for both p1 and p2.
    // What remains is k, which must not contain z.
    for (ExprId wanted : {transform_simplify(p1, pool), transform_simplify(p2, pool)}) {
      auto it = std::find_if(factors->begin(), factors->end(),
                             [&](ExprId f) { return transform_simplify(f, pool) == wanted; });
      if (it == factors->end()) return std::nullopt;
      factors->erase(it);
    }
    const ExprId k = transform_product(*factors, pool);
    if (!is_free_of(pool, k, z)) return std::nullopt;
    return k;
  }
  ExprId times_unless_one(ExprId k, ExprId e) { return k == pool.integer(1) ? e : pool.mul({k, e}); }
};

// Matches k·z·sin ω, k·z·(z − cos ω) or P·z² − P·cos ω·z over z² − 2·cos ω·z + 1. An input that
// does not fit gives none rather than an error, so invert can go on to partial fractions.
std::optional<ExprId> ZInverse::recognise_trig(ExprId x) {
  std::optional<ExprId> d;
  ExprId numer = pool.integer(1);
  auto reciprocal_base = [&](ExprId f) -> std::optional<ExprId> {
    const auto* p = std::get_if<node::Pow>(&pool.get(f));
    if (p == nullptr || !transform_is_integer(pool, p->exp, -1)) return std::nullopt;
    return p->base;
  };
  if (std::optional<std::vector<ExprId>> factors = mul_args(pool, x)) {
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < factors->size(); ++i) {
      if (!reciprocal_base((*factors)[i])) continue;
      // Two reciprocal factors would mean a denominator beyond the single quadratic of the table,
      // so the match is given up.
      if (at) return std::nullopt;
      at = i;
    }
    if (!at) return std::nullopt;
    d = reciprocal_base((*factors)[*at]);
    numer = transform_product_without(*factors, *at, pool);
  } else {
    d = reciprocal_base(x);
  }
  if (!d) return std::nullopt;
  std::optional<MonicQuadratic> q = monic_quadratic(*d);
  // The constant term is the square of the pole's modulus. It must be 1 because sin(ωn) and
  // cos(ωn) are undamped.
  if (!q || q->c != pool.integer(1)) return std::nullopt;
  // From b = −2·cos ω follows −b/2 = cos ω. The test below needs a literal cos node to read ω
  // from: z² − z + 1 gives 1/2, which is not one, and is left to complex_pair.
  const ExprId w = transform_simplify(pool.mul({transform_negate(q->b, pool), pool.rational_i32(1, 2)}), pool);
  const auto* cos_w = std::get_if<node::Func>(&pool.get(w));
  if (cos_w == nullptr || cos_w->name != "cos" || cos_w->args.size() != 1) return std::nullopt;
  const ExprId omega = cos_w->args[0];
  const ExprId omega_n = pool.mul({omega, n});
  if (std::optional<ExprId> k = match_factors(numer, z, pool.func("sin", {omega}))) {
    return times_unless_one(*k, pool.func("sin", {omega_n}));
  }
  if (std::optional<ExprId> k = match_factors(numer, z, pool.add({z, transform_negate(w, pool)}))) {
    return times_unless_one(*k, pool.func("cos", {omega_n}));
  }
  if (std::optional<std::pair<ExprId, ExprId>> pq = quadratic_numerator(numer)) {
    // The expanded cosine numerator has Q = −P·cos ω. Both sides are simplified first because
    // equality is decided on expression ids.
    const ExprId lhs = transform_simplify(pool.mul({pool.integer(-1), pq->first, w}), pool);
    if (lhs == transform_simplify(pq->second, pool)) return times_unless_one(pq->first, pool.func("cos", {omega_n}));
  }
  return std::nullopt;
}

Result<ExprId, TransformError> ZInverse::invert(ExprId x) {
  if (z == n) return err(TransformError::of(TransformError::Kind::ZSameVariables));
  // This must come before the division by z, since the patterns describe X itself and not X/z.
  if (std::optional<ExprId> trig = recognise_trig(x)) return *trig;
  // Splitting X/z keeps a factor z for each numerator: z/(z − 2) becomes 1/(z − 2), and term
  // multiplies the z back to read off 2ⁿ. Splitting X directly would give 1 + 2/(z − 2), whose
  // constant needs a delta.
  const ExprId y = transform_simplify(pool.mul({x, transform_reciprocal(z, pool)}), pool);
  Result<ExprId, TransformError> parts =
      transform_partial_fractions(y, z, TransformError::Kind::ZCannotInvert, rec, pool);
  if (!parts.ok()) return parts;
  std::vector<ExprId> images;
  for (ExprId t : transform_terms(pool, parts.value())) {
    if (std::optional<TransformError> stop = transform_budget_stop()) return err(std::move(*stop));
    Result<ExprId, TransformError> g = term(t);
    if (!g.ok()) return g;
    images.push_back(g.value());
  }
  return transform_simplify(transform_sum(images, pool), pool);
}

Result<ExprId, TransformError> ZInverse::complex_pair(ExprId p, ExprId numer) {
  const std::string shown = display_plain_excerpt(pool, p);
  std::optional<MonicQuadratic> q = monic_quadratic(p);
  if (!q) return err(inverse_z_refusal("non-monic / non-quadratic denominator: " + shown));
  // The discriminant b² − 4c must reduce to a number, because its sign decides whether the poles
  // are a complex pair. For z² − 2z + 4 it is 4 − 16 = −12.
  const ExprId delta = transform_simplify(
      pool.add({pool.pow(q->b, pool.integer(2)), transform_negate(pool.mul({pool.integer(4), q->c}), pool)}), pool);
  std::optional<BigRat> dv = node_rational_value(pool, delta);
  if (!dv) return err(inverse_z_refusal("quadratic denominator with non-literal discriminant: " + shown));
  if (sgn(*dv) >= 0) return err(inverse_z_refusal("real-root quadratic denominator (discriminant ≥ 0): " + shown));
  // A numerator reaches here as the simplifier leaves it, often z·(P·z + Q):
  // it is read expanded.
  std::optional<std::pair<ExprId, ExprId>> pq = quadratic_numerator(simplify_expanded(numer, pool).value);
  if (!pq) {
    return err(
        inverse_z_refusal("complex-pole numerator not of the form P·z² + Q·z: " + display_plain_excerpt(pool, numer)));
  }
  const auto [p2, q1] = *pq;
  const ExprId half = pool.rational_i32(1, 2);
  // The poles are r·e^{±iθ}. Their product is c, so r = √c, and their sum is −b, so cos θ =
  // −b/(2r). With b = −2 and c = 4 this gives r = 2 and cos θ = 1/2.
  const ExprId r = transform_simplify(pool.pow(q->c, half), pool);
  const ExprId c_theta = transform_simplify(
      pool.mul({transform_negate(q->b, pool), transform_reciprocal(pool.mul({pool.integer(2), r}), pool)}), pool);
  // The positive root matches the range of acos, which is used for θ below. It is not zero, since
  // 1 − cos²θ equals −Δ/(4c) and Δ < 0 was established above, so the division in k is defined.
  const ExprId s_theta = transform_simplify(
      pool.pow(pool.add({pool.integer(1), transform_negate(pool.pow(c_theta, pool.integer(2)), pool)}), half), pool);
  const ExprId theta_n = transform_simplify(pool.mul({pool.func("acos", {c_theta}), n}), pool);
  // K = (Q + P·r·cos θ)/(r·sin θ) makes up for the part that P·cos θn does not cover. For z²/(z² −
  // 2z + 4) it is 1/√3, and the sequence starts 1, 2, as the series in 1/z does.
  const ExprId k = transform_simplify(pool.mul({pool.add({q1, pool.mul({p2, pool.mul({r, c_theta})})}),
                                                transform_reciprocal(pool.mul({r, s_theta}), pool)}),
                                      pool);
  return transform_simplify(pool.mul({pool.pow(r, n), pool.add({pool.mul({p2, pool.func("cos", {theta_n})}),
                                                                pool.mul({k, pool.func("sin", {theta_n})})})}),
                            pool);
}

Result<ExprId, TransformError> ZInverse::term(ExprId t) {
  // Puts back the z that invert divided out, so the table is read against A·z/(z − p)ᵏ and not
  // A/(z − p)ᵏ.
  const ExprId a = transform_simplify(pool.mul({t, z}), pool);
  const PoleSplit pole = split_pole_factor(a, z, pool);
  if (pole.ambiguous) return err(inverse_z_refusal(display_plain_excerpt(pool, a)));
  // A constant X arrives here: 3 becomes 3/z in invert and 3 again after the multiplication, with
  // no pole left.
  if (!pole.base) {
    return err(inverse_z_refusal("constant term " + display_plain_excerpt(pool, a) +
                                 ": (Kronecker delta δ[n] — no discrete-impulse primitive)"));
  }
  const ExprId p = *pole.base;
  const std::uint64_t order = pole.order;
  const ExprId numer = pole.numerator;
  const std::optional<std::uint64_t> degree = polynomial_shape_degree(p, z, pool);
  // An empty degree compares unequal to 2 and falls through. It is refused further down, after the
  // numerator has been checked.
  if (degree == 2) {
    if (order != 1) {
      return err(inverse_z_refusal("repeated complex-conjugate pole of order " + std::to_string(order) +
                                   " (only k = 1 is tabulated)"));
    }
    return complex_pair(p, numer);
  }
  // The numerator A₀·z^p.
  std::uint64_t power = 0;
  std::vector<ExprId> coefficient;
  const std::string numer_refusal =
      "linear-pole numerator not of the form A·z^p: " + display_plain_excerpt(pool, numer);
  // Sorts the numerator into powers of z and factors free of z. In 5·z the power is 1 and the
  // coefficient 5. A factor mixing z with something else, such as z + 1, is refused.
  for (ExprId f : mul_factors(pool, numer)) {
    if (f == z) {
      ++power;
    } else if (is_free_of(pool, f, z)) {
      coefficient.push_back(f);
    } else if (const auto* pw = std::get_if<node::Pow>(&pool.get(f)); pw != nullptr && pw->base == z) {
      std::optional<std::uint64_t> e = small_nonnegative_integer(pool, pw->exp);
      // The test is written as a subtraction so that adding the exponent cannot wrap the counter
      // round to a small, acceptable power.
      if (!e || *e > UINT64_MAX - power) return err(inverse_z_refusal(numer_refusal));
      power += *e;
    } else {
      return err(inverse_z_refusal(numer_refusal));
    }
  }
  if (power != 1) {
    return err(
        inverse_z_refusal("numerator power of z (" + std::to_string(power) + ") not in the table (expected A·z)"));
  }
  const ExprId a0 = transform_product(coefficient, pool);
  if (!degree) return err(inverse_z_refusal(display_plain_excerpt(pool, p)));
  if (*degree != 1) {
    return err(inverse_z_refusal("denominator factor of degree " + std::to_string(*degree) +
                                 " (only linear poles are tabulated): " + display_plain_excerpt(pool, p)));
  }
  std::optional<std::pair<ExprId, ExprId>> split = affine_split(p, z, pool);
  if (!split) return err(inverse_z_refusal(display_plain_excerpt(pool, p)));
  if (split->first != pool.integer(1)) return err(inverse_z_refusal("non-monic linear denominator"));
  // The pole is the negated offset: 3·z/(z + 2) gives p0 = −2 and the sequence 3·(−2)ⁿ.
  const ExprId p0 = transform_simplify(transform_negate(split->second, pool), pool);
  const ExprId zero = pool.integer(0);
  if (order == 1) {
    if (p0 == zero)
      return err(inverse_z_refusal("A·z/z term reduces to a Kronecker delta (no discrete-impulse primitive)"));
    // With the pole at 1 the power 1ⁿ is dropped and the sequence is the constant a0.
    if (p0 == pool.integer(1)) return a0;
    return pool.mul({a0, pool.pow(p0, n)});
  }
  if (order == 2) {
    if (p0 == zero) return err(inverse_z_refusal("A·z/z² term has no causal-sequence inverse in the table"));
    // A·n·p^(n−1) is written as (A/p)·n·pⁿ, which divides by the pole, so a symbolic p0 needs the
    // condition p0 ≠ 0. For 6·z/(z − 2)² the result is 3·n·2ⁿ, which is 6 at n = 1.
    require_nonzero(rec, p0, pool);
    return pool.mul({transform_simplify(pool.mul({a0, transform_reciprocal(p0, pool)}), pool), n, pool.pow(p0, n)});
  }
  return err(
      inverse_z_refusal("repeated linear pole of order " + std::to_string(order) + " (only k = 1, 2 are tabulated)"));
}

}  // namespace

Result<ExprId, TransformError> inverse_z_transform(ExprId big_x, ExprId z, ExprId n, ExprPool& pool) {
  set_transform_side_conditions({});
  // Equal variables are left for invert to report, as the index check would otherwise answer first
  // with a less fitting refusal.
  if (z != n) {
    if (std::optional<std::string> refusal = transform_input_refusal(big_x, n, "index", pool)) {
      return err(inverse_z_refusal(std::move(*refusal)));
    }
  }
  SideConditionRecorder rec;
  ZInverse inverse{z, n, pool, rec};
  Result<ExprId, TransformError> value = inverse.invert(big_x);
  if (!value.ok()) return value;
  // rec holds the conditions from partial fractions and double poles. They are handed over only
  // with a value they belong to.
  set_transform_side_conditions(rec.take());
  return value;
}

}  // namespace veltrane
