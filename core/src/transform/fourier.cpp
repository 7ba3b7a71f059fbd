// The Fourier transform by table. The recursion tries the Lorentzian
// 2a/(a² + 4π²x²) on every x-dependent expression first, then looks at the
// node: a sum term by term, a product by its rules (the one-sided
// exponential θ(x)·e^{−ax}, a modulation factor e^{2πicx} that shifts the
// frequency of the rest, or a single x-dependent factor), and a function by
// the table of exp (Gaussian, two-sided exponential, modulation) and
// diracdelta. A parameter that must be positive is checked when it is a
// number, refused when provably negative, and otherwise proven or recorded.
// The simplified result is brought into a sign-normal form (|−g| = |g|,
// δ(−g) = δ(g), (−g)^(2k) = g^(2k)).
#include "transform/fourier.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "poly/cancel.hpp"
#include "transform/side_conditions.hpp"
#include "transform/transform_shapes.hpp"

namespace veltrane {
namespace {

// Computes forward and inverse Fourier transforms symbolically by matching expression shapes. Both
// public functions go through fourier_forward, which checks the variables, runs the recursion of
// FourierForward from depth 0, simplifies the image and normalizes its signs; the inverse then
// reflects the result variable. Within the recursion, rec_transform picks a rule and product and
// function carry it out, product calling back for what is left of a product. Assumed conditions
// gather in one recorder shared by the whole call and are published only on success. An unmatched
// shape ends as an error, not as an unevaluated transform.
TransformError fourier_no_rule(std::string detail) {
  return TransformError::of(TransformError::Kind::FourierNoRule, std::move(detail));
}

// The exponent a2·x² + a1·x + a0 with coefficients free of x. a2 is simplified and is not the
// integer 0; a1 and a0 are sums left as collected.
struct FourierQuadratic {
  ExprId a2, a1, a0;
};

// The state of one transform call: the variables, the pool and the recorder, the last two held by
// reference. pi and i_unit are initialized from pool, so they have to stay declared below it.
struct FourierForward {
  ExprId x, xi;
  ExprPool& pool;
  SideConditionRecorder& rec;
  ExprId pi = pool.pi_symbol();
  ExprId i_unit = pool.imaginary_unit();

  Result<ExprId, TransformError> rec_transform(ExprId e, std::uint32_t depth);
  Result<ExprId, TransformError> product(const std::vector<ExprId>& factors, std::uint32_t depth);
  Result<ExprId, TransformError> function(const std::string& name, ExprId u);
  // A result, nothing when the shape is no Lorentzian, or the guard's refusal.
  std::optional<Result<ExprId, TransformError>> lorentzian(ExprId e);
  Status<TransformError> guard(ExprId a, const char* label);
  std::optional<FourierQuadratic> match_quadratic_exponent(ExprId u);
  // The c of a factor e^{2πicx}, or nothing for another shape.
  std::optional<ExprId> match_modulation(ExprId factor);
  // Builds e^{−2πiaξ}, the factor that a shift of the input from x to x − a puts on its transform.
  ExprId phase_factor(ExprId a) {
    return pool.func(
        "exp", {transform_simplify(transform_negate(pool.mul({pool.integer(2), pi, i_unit, a, xi}), pool), pool)});
  }
  ExprId four_pi2() { return pool.mul({pool.integer(4), pool.pow(pi, pool.integer(2))}); }
  // The argument of a one-argument application of `name`.
  std::optional<ExprId> one_arg(ExprId f, const char* name) {
    const auto* fn = std::get_if<node::Func>(&pool.get(f));
    if (fn == nullptr || fn->name != name || fn->args.size() != 1) return std::nullopt;
    return fn->args[0];
  }
};

// Decides what it can before recording anything: a literal number passes or fails by its sign and
// leaves no condition, and a parameter known to be unsuitable is refused. Only an undecided one
// reaches require_positive. The table entries call this after their shape has matched, so no
// condition is recorded for an entry that does not apply.
Status<TransformError> FourierForward::guard(ExprId a, const char* label) {
  auto not_positive = [&] {
    return err(fourier_no_rule(std::string(label) + ": " + display_plain_excerpt(pool, a) +
                               " is not positive, so this table entry does not apply"));
  };
  if (std::optional<int> sign = literal_number_sign(pool, a)) {
    if (*sign <= 0) return not_positive();
    return Unit{};
  }
  // A parameter with an imaginary part is no positive real, and "a > 0" on
  // it would be an order comparison of a complex number.
  if (is_known_not_positive_real(a, pool)) return not_positive();
  if (is_known_negative(a, pool)) {
    return err(fourier_no_rule(std::string(label) + ": " + display_plain_excerpt(pool, a) +
                               " is known to be negative, so this table entry does not apply"));
  }
  require_positive(rec, a, pool);
  return Unit{};
}

// The order of the tests matters. Expressions free of x leave first, so the later rules can count
// on some dependence on x. The Lorentzian comes before the split by node type because its
// numerator and denominator are tied together, and product would pull them apart. A power that is
// no Lorentzian has no other rule and ends in the final error.
Result<ExprId, TransformError> FourierForward::rec_transform(ExprId e, std::uint32_t depth) {
  if (depth > kTransformMaxDepth) return err(fourier_no_rule("recursion depth exceeded"));
  if (std::optional<TransformError> stop = transform_budget_stop()) return err(std::move(*stop));
  // A constant c transforms to c·δ(ξ).
  if (is_free_of(pool, e, x)) return pool.mul({e, pool.func("diracdelta", {xi})});
  if (std::optional<Result<ExprId, TransformError>> l = lorentzian(e)) return std::move(*l);
  const ExprNode& node = pool.get(e);
  if (const auto* fn = std::get_if<node::Func>(&node); fn != nullptr && fn->args.size() == 1) {
    const std::string name = fn->name;
    return function(name, fn->args[0]);
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    const std::vector<ExprId> args = m->args;
    return product(args, depth);
  }
  if (const auto* a = std::get_if<node::Add>(&node)) {
    const std::vector<ExprId> terms = a->args;
    // Linearity: each term is transformed on its own, one level deeper.
    return transform_sum_of_images(terms, pool, [&](ExprId t) { return rec_transform(t, depth + 1); });
  }
  return err(fourier_no_rule(display_plain_excerpt(pool, e)));
}

// Moves the factors free of x outside the transform, and finish multiplies them back onto the
// image. At least one factor must depend on x, which rec_transform ensures by handling constant
// expressions itself. A factor θ(x) is looked for first, then a modulation, then a lone dependent
// factor.
Result<ExprId, TransformError> FourierForward::product(const std::vector<ExprId>& factors, std::uint32_t depth) {
  std::vector<ExprId> constants, dependent;
  for (ExprId f : factors) (is_free_of(pool, f, x) ? constants : dependent).push_back(f);
  auto finish = [&](ExprId r) { return constants.empty() ? r : pool.mul({transform_product(constants, pool), r}); };
  // The one-sided exponential θ(x)·e^{−ax}.
  for (std::size_t i = 0; i < dependent.size(); ++i) {
    const std::optional<ExprId> h = one_arg(dependent[i], "heaviside");
    if (!h || *h != x) continue;
    const ExprId k = transform_product_without(dependent, i, pool);
    // θ(x) with no partner leaves the loop, reaches function as a single factor and is refused
    // there by name.
    if (k == pool.integer(1)) break;
    const std::optional<ExprId> w = one_arg(k, "exp");
    if (!w) return err(fourier_no_rule("θ(x)·g(x): g is not a recognised one-sided exponential"));
    std::optional<std::pair<ExprId, ExprId>> split = affine_split(*w, x, pool);
    if (!split) return err(fourier_no_rule("one-sided exp: non-affine"));
    // The exponent has to be a pure multiple of x: a constant part or a zero slope is refused.
    if (split->second != pool.integer(0) || split->first == pool.integer(0)) {
      return err(fourier_no_rule("θ(x)·g(x): g is not a recognised one-sided exponential"));
    }
    const ExprId a = transform_simplify(transform_negate(split->first, pool), pool);
    if (Status<TransformError> ok = guard(a, "one-sided exponential θ(x)·e^{−a x}"); !ok.ok()) return err(ok.error());
    // With a the negated slope, the integral over x ≥ 0 is 1/(a + 2πiξ), so θ(x)·e^{−3x} gives
    // 1/(3 + 2πiξ).
    return finish(transform_reciprocal(pool.add({a, pool.mul({pool.integer(2), pi, i_unit, xi})}), pool));
  }
  // A modulation factor e^{2πicx}: G(ξ − c).
  for (std::size_t i = 0; i < dependent.size(); ++i) {
    std::optional<ExprId> c = match_modulation(dependent[i]);
    if (!c) continue;
    // The factor is taken out, the rest is transformed, and ξ is then replaced by ξ − c throughout
    // that image. When nothing else depends on x the rest is 1, whose image δ(ξ) becomes δ(ξ − c).
    Result<ExprId, TransformError> g = rec_transform(transform_product_without(dependent, i, pool), depth + 1);
    if (!g.ok()) return g;
    const ExprId shifted = transform_simplify(pool.add({xi, transform_negate(*c, pool)}), pool);
    return finish(transform_substitute(g.value(), xi, shifted, pool));
  }
  // There is no convolution rule, so two or more dependent factors without a modulation among them
  // are refused.
  if (dependent.size() > 1)
    return err(fourier_no_rule(display_plain_excerpt(pool, transform_product(dependent, pool))));
  // The factor gets a fresh pass without its constants, which can expose a Lorentzian. 3/(1/4 +
  // 4π²x²) fails as a whole because a would be 3/2, but without the 3 it matches with a = 1/2.
  Result<ExprId, TransformError> g = rec_transform(dependent[0], depth + 1);
  if (!g.ok()) return g;
  return finish(g.value());
}

// Transforms a one-argument function. For exp the shapes are tried in the order Gaussian,
// two-sided exponential, modulation, and each one that does not fit hands on to the next. Once a
// shape fits, a refusal by guard is final.
Result<ExprId, TransformError> FourierForward::function(const std::string& name, ExprId u) {
  if (name == "diracdelta") {
    std::optional<std::pair<ExprId, ExprId>> split = affine_split(u, x, pool);
    if (!split) return err(fourier_no_rule("diracdelta of non-affine argument: " + display_plain_excerpt(pool, u)));
    if (split->first != pool.integer(1)) return err(fourier_no_rule("diracdelta(c·x − a): coefficient of x must be 1"));
    // The split of x − a has the constant part −a, so it is negated to get the shift: δ(x − 3)
    // gives e^{−6πiξ}.
    return phase_factor(transform_simplify(transform_negate(split->second, pool), pool));
  }
  if (name != "exp") return err(fourier_no_rule(name + "(...)"));
  // The Gaussian e^{a2·x² + a1·x + a0}, a = −a2 > 0.
  std::optional<FourierQuadratic> q = match_quadratic_exponent(u);
  // The exponent gets a second reading in cancelled form, but only if cancel changed it. A failed
  // cancellation is no error here, since the other shapes are still to be tried.
  if (!q) {
    Result<ExprId, ConversionError> cancelled = cancel(u, {x}, pool);
    if (cancelled.ok() && cancelled.value() != u) q = match_quadratic_exponent(cancelled.value());
  }
  if (q) {
    const ExprId a = transform_simplify(transform_negate(q->a2, pool), pool);
    const std::optional<int> literal = literal_number_sign(pool, a);
    // A literal a that is not positive skips the Gaussian and falls through to the later shapes. A
    // symbolic a goes on to guard.
    if (!literal || *literal > 0) {
      // Completing the square gives −a·(x − x0)² + c0 with x0 = a1/(2a) and c0 = a0 + a1²/(4a).
      // For −x² + 4x, a = 1, x0 = 2 and c0 = 4.
      const ExprId x0 =
          transform_simplify(pool.mul({q->a1, transform_reciprocal(pool.mul({pool.integer(2), a}), pool)}), pool);
      const ExprId c0 =
          transform_simplify(pool.add({q->a0, pool.mul({pool.pow(q->a1, pool.integer(2)),
                                                        transform_reciprocal(pool.mul({pool.integer(4), a}), pool)})}),
                             pool);
      if (Status<TransformError> ok = guard(a, "Gaussian e^{−a x²}"); !ok.ok()) return err(ok.error());
      // The centred Gaussian e^{−ax²} has the image √(π/a)·e^{−π²ξ²/a}. The shift x0 then adds a
      // phase and c0 a constant factor, each left out when it is zero.
      std::vector<ExprId> parts{
          pool.pow(pool.mul({pi, transform_reciprocal(a, pool)}), pool.rational_i32(1, 2)),
          pool.func("exp", {transform_simplify(
                               transform_negate(pool.mul({pool.pow(pi, pool.integer(2)), pool.pow(xi, pool.integer(2)),
                                                          transform_reciprocal(a, pool)}),
                                                pool),
                               pool)})};
      if (x0 != pool.integer(0)) parts.push_back(phase_factor(x0));
      if (c0 != pool.integer(0)) parts.push_back(pool.func("exp", {c0}));
      return transform_simplify(pool.mul(std::move(parts)), pool);
    }
  }
  // The two-sided exponential e^{−a|x|}.
  if (const auto* m = std::get_if<node::Mul>(&pool.get(u))) {
    const std::vector<ExprId> args = m->args;
    const ExprId x2 = pool.pow(x, pool.integer(2));
    // The three spellings of |x| that are recognised. They are compared by node identity, so
    // another way of writing it does not match.
    const ExprId forms[3] = {pool.func("abs", {x}), pool.pow(x2, pool.rational_i32(1, 2)), pool.func("sqrt", {x2})};
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] != forms[0] && args[i] != forms[1] && args[i] != forms[2]) continue;
      const ExprId rest = transform_product_without(args, i, pool);
      if (is_free_of(pool, rest, x)) {
        // The cofactor of |x| is −a. For e^{−3|x|} this gives a = 3 and the image 6/(9 + 4π²ξ²).
        const ExprId a = transform_simplify(transform_negate(rest, pool), pool);
        if (Status<TransformError> ok = guard(a, "two-sided exponential e^{−a|x|}"); !ok.ok()) return err(ok.error());
        const ExprId den =
            pool.add({pool.pow(a, pool.integer(2)), pool.mul({four_pi2(), pool.pow(xi, pool.integer(2))})});
        return pool.mul({pool.mul({pool.integer(2), a}), transform_reciprocal(den, pool)});
      }
      // Only the first |x| factor is examined: a second one would leave x in the cofactor.
      break;
    }
  }
  // match_modulation expects the whole exponential, so u is wrapped in exp again. The result is an
  // impulse at the frequency c.
  if (std::optional<ExprId> c = match_modulation(pool.func("exp", {u}))) {
    return pool.func("diracdelta", {transform_simplify(pool.add({xi, transform_negate(*c, pool)}), pool)});
  }
  return err(fourier_no_rule("exp(" + display_plain_excerpt(pool, u) +
                             "): not a recognised Gaussian / two-sided-exponential / modulation form"));
}

// Splits e into k/d, where d is the only factor of exponent −1 that depends on x and k must be
// free of x. It then reads d as r + q·x² and needs q = 4π² and r = a² with a = k/2. For 6/(9 +
// 4π²x²), k = 6, a = 3 and r = 9, which gives e^{−3|ξ|}.
std::optional<Result<ExprId, TransformError>> FourierForward::lorentzian(ExprId e) {
  const std::vector<ExprId> factors = mul_factors(pool, e);
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const auto* p = std::get_if<node::Pow>(&pool.get(factors[i]));
    if (p == nullptr || !transform_is_integer(pool, p->exp, -1) || is_free_of(pool, p->base, x)) continue;
    if (at) return std::nullopt;
    at = i;
  }
  if (!at) return std::nullopt;
  const ExprId k = transform_product_without(factors, *at, pool);
  if (!is_free_of(pool, k, x)) return std::nullopt;
  const ExprId d = std::get<node::Pow>(pool.get(factors[*at])).base;
  const ExprId x2 = pool.pow(x, pool.integer(2));
  std::vector<ExprId> constants;
  std::optional<ExprId> quadratic;
  for (ExprId t : transform_terms(pool, d)) {
    if (is_free_of(pool, t, x)) {
      constants.push_back(t);
      continue;
    }
    std::optional<ExprId> coefficient;
    if (t == x2) {
      coefficient = pool.integer(1);
    } else if (const auto* m = std::get_if<node::Mul>(&pool.get(t))) {
      const std::vector<ExprId> args = m->args;
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != x2) continue;
        const ExprId rest = transform_product_without(args, i, pool);
        if (is_free_of(pool, rest, x)) coefficient = rest;
        break;
      }
    }
    // A term in x that is not a multiple of x², or a second x² term, rules the shape out.
    if (!coefficient || quadratic) return std::nullopt;
    quadratic = coefficient;
  }
  if (!quadratic) return std::nullopt;
  const ExprId r = transform_sum(constants, pool);
  const ExprId a = transform_simplify(pool.mul({k, pool.rational_i32(1, 2)}), pool);
  const ExprId zero = pool.integer(0);
  // Both equalities are tested by simplifying the difference to the integer 0. The x² coefficient
  // has to be 4π² as it stands, because no rescaling of x is attempted.
  if (transform_simplify(pool.add({r, transform_negate(pool.pow(a, pool.integer(2)), pool)}), pool) != zero ||
      transform_simplify(pool.add({*quadratic, transform_negate(four_pi2(), pool)}), pool) != zero) {
    return std::nullopt;
  }
  // From here the shape is settled, so a refused a is returned as an error and rec_transform tries
  // no further rule.
  if (Status<TransformError> ok = guard(a, "Lorentzian 2a/(a² + 4π²x²)"); !ok.ok()) {
    return Result<ExprId, TransformError>(err(ok.error()));
  }
  return Result<ExprId, TransformError>(
      pool.func("exp", {transform_simplify(transform_negate(pool.mul({a, pool.func("abs", {xi})}), pool), pool)}));
}

// Sorts the terms of u into x², x and constant parts and adds up each group. A square C·(αx + β)²
// is expanded by hand into Cα², 2Cαβ and Cβ². For −(x − 2)² that gives a2 = −1, a1 = 4 and a0 =
// −4, from which function finds x0 = 2 and c0 = 0. One term of another kind rejects the whole
// exponent.
std::optional<FourierQuadratic> FourierForward::match_quadratic_exponent(ExprId u) {
  std::vector<ExprId> quad, lin, cons;
  const ExprId x2 = pool.pow(x, pool.integer(2));
  // The coefficient of a term c·m (m = x² or x), c free of x.
  auto coefficient_of = [&](ExprId term, ExprId m) -> std::optional<ExprId> {
    if (term == m) return pool.integer(1);
    const auto* mul = std::get_if<node::Mul>(&pool.get(term));
    if (mul == nullptr) return std::nullopt;
    const std::vector<ExprId> args = mul->args;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] != m) continue;
      const ExprId rest = transform_product_without(args, i, pool);
      if (is_free_of(pool, rest, x)) return rest;
      return std::nullopt;
    }
    return std::nullopt;
  };
  for (ExprId t : transform_terms(pool, u)) {
    if (is_free_of(pool, t, x)) {
      cons.push_back(t);
      continue;
    }
    if (std::optional<ExprId> c = coefficient_of(t, x2)) {
      quad.push_back(*c);
      continue;
    }
    if (std::optional<ExprId> c = coefficient_of(t, x)) {
      lin.push_back(*c);
      continue;
    }
    // C·(α·x + β)².
    const std::vector<ExprId> factors = mul_factors(pool, t);
    std::optional<std::size_t> square;
    for (std::size_t i = 0; i < factors.size(); ++i) {
      const auto* p = std::get_if<node::Pow>(&pool.get(factors[i]));
      if (p == nullptr || !transform_is_integer(pool, p->exp, 2) || is_free_of(pool, p->base, x)) continue;
      // Two squared factors in one term would make it a quartic.
      if (square) return std::nullopt;
      square = i;
    }
    if (!square) return std::nullopt;
    std::optional<std::pair<ExprId, ExprId>> ab =
        affine_split(std::get<node::Pow>(pool.get(factors[*square])).base, x, pool);
    const ExprId c = transform_product_without(factors, *square, pool);
    if (!ab || !is_free_of(pool, c, x)) return std::nullopt;
    const auto [alpha, beta] = *ab;
    quad.push_back(pool.mul({c, pool.pow(alpha, pool.integer(2))}));
    lin.push_back(pool.mul({c, pool.integer(2), alpha, beta}));
    cons.push_back(pool.mul({c, pool.pow(beta, pool.integer(2))}));
  }
  // The x² parts can cancel, so their sum is simplified before the zero test. Without that test
  // function would divide by a = 0, and a linear exponent would not get to the modulation rule.
  const ExprId a2 = transform_simplify(transform_sum(quad, pool), pool);
  if (a2 == pool.integer(0)) return std::nullopt;
  return FourierQuadratic{a2, transform_sum(lin, pool), transform_sum(cons, pool)};
}

// The exponent must be a slope times x with no constant part. The slope has to hold i, π and 2 as
// factors of their own; one of each is removed, and what is left is c.
std::optional<ExprId> FourierForward::match_modulation(ExprId factor) {
  const std::optional<ExprId> w = one_arg(factor, "exp");
  if (!w) return std::nullopt;
  std::optional<std::pair<ExprId, ExprId>> split = affine_split(*w, x, pool);
  if (!split || split->second != pool.integer(0) || split->first == pool.integer(0)) return std::nullopt;
  std::vector<ExprId> rest = mul_factors(pool, split->first);
  for (ExprId wanted : {i_unit, pi, pool.integer(2)}) {
    auto it = std::find(rest.begin(), rest.end(), wanted);
    if (it == rest.end()) return std::nullopt;
    rest.erase(it);
  }
  const ExprId c = transform_product(rest, pool);
  // An i left in c would make the exponent real: with c = i·b, 2πi·c is −2πb, which is no
  // modulation.
  if (!is_free_of(pool, c, i_unit)) return std::nullopt;
  return transform_simplify(c, pool);
}

// The sign-normal form of a simplified result.
ExprId fourier_normalize_signs(ExprId e, ExprPool& pool) {
  const ExprNode& node = pool.get(e);
  const ExprId one = pool.integer(1);
  const ExprId minus_one = pool.integer(-1);
  // The factors of a Mul holding −1 without that −1; none otherwise.
  auto without_minus_one = [&](ExprId m) -> std::optional<std::vector<ExprId>> {
    std::optional<std::vector<ExprId>> args = mul_args(pool, m);
    if (!args) return std::nullopt;
    auto it = std::find(args->begin(), args->end(), minus_one);
    if (it == args->end()) return std::nullopt;
    args->erase(it);
    return args;
  };
  if (const auto* a = std::get_if<node::Add>(&node)) {
    const std::vector<ExprId> terms = a->args;
    std::vector<ExprId> out;
    for (ExprId t : terms) out.push_back(fourier_normalize_signs(t, pool));
    return pool.add(std::move(out));
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    const std::vector<ExprId> factors = m->args;
    std::vector<ExprId> out;
    for (ExprId f : factors) {
      const ExprId g = fourier_normalize_signs(f, pool);
      // Factors equal to 1 are dropped, including an exp(0) that the Func branch below has turned
      // into 1.
      if (g != one) out.push_back(g);
    }
    return transform_product(out, pool);
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    const ExprId exp = p->exp;
    const ExprId base = fourier_normalize_signs(p->base, pool);
    if (base == one) return one;
    const auto* k = std::get_if<node::Integer>(&pool.get(exp));
    // Negative even exponents count too, since (−g)^(−2) = g^(−2). An exponent that does not fit a
    // long is left alone.
    if (k != nullptr && k->value.fits_slong_p() && k->value.get_si() % 2 == 0) {
      if (std::optional<std::vector<ExprId>> rest = without_minus_one(base)) {
        // The product without its −1 is a new expression, so it is normalized once more. This ends
        // because each round removes a factor.
        return pool.pow(fourier_normalize_signs(transform_product(*rest, pool), pool), exp);
      }
    }
    return pool.pow(base, exp);
  }
  if (const auto* fn = std::get_if<node::Func>(&node)) {
    const std::string name = fn->name;
    const std::vector<ExprId> args0 = fn->args;
    std::vector<ExprId> args;
    for (ExprId a : args0) args.push_back(fourier_normalize_signs(a, pool));
    if (name == "exp" && args.size() == 1 && args[0] == pool.integer(0)) return one;
    if ((name == "abs" || name == "diracdelta") && args.size() == 1) {
      if (std::optional<std::vector<ExprId>> rest = without_minus_one(args[0])) {
        return pool.func(name, {fourier_normalize_signs(transform_product(*rest, pool), pool)});
      }
    }
    return pool.func(name, std::move(args));
  }
  return e;
}

Result<ExprId, TransformError> fourier_forward(ExprId f, ExprId x, ExprId xi, SideConditionRecorder& rec,
                                               ExprPool& pool) {
  // The recursion tells constants from the integrand by x and writes its images in ξ, so the two
  // must differ.
  if (x == xi) return err(TransformError::of(TransformError::Kind::FourierSameVariables));
  if (std::optional<std::string> refusal = transform_input_refusal(f, xi, "frequency", pool)) {
    return err(fourier_no_rule(std::move(*refusal)));
  }
  FourierForward forward{x, xi, pool, rec};
  Result<ExprId, TransformError> image = forward.rec_transform(f, 0);
  if (!image.ok()) return image;
  // Signs are normalized after simplification, because the images are built from unsimplified
  // products.
  return fourier_normalize_signs(transform_simplify(image.value(), pool), pool);
}

}  // namespace

Result<ExprId, TransformError> fourier_transform(ExprId f, ExprId x, ExprId xi, ExprPool& pool) {
  // Clearing first means that a failed call leaves an empty list instead of the conditions of an
  // earlier one.
  set_transform_side_conditions({});
  SideConditionRecorder rec;
  Result<ExprId, TransformError> value = fourier_forward(f, x, xi, rec, pool);
  if (value.ok()) set_transform_side_conditions(rec.take());
  return value;
}

// Runs the forward transform with the roles of the variables exchanged and then replaces x by −x.
// δ(ξ − 3) first gives e^{−6πix}, which the reflection turns into e^{6πix}.
Result<ExprId, TransformError> inverse_fourier_transform(ExprId g, ExprId xi, ExprId x, ExprPool& pool) {
  set_transform_side_conditions({});
  SideConditionRecorder rec;
  Result<ExprId, TransformError> image = fourier_forward(g, xi, x, rec, pool);
  if (!image.ok()) return image;
  const ExprId flipped = transform_substitute(image.value(), x, pool.mul({pool.integer(-1), x}), pool);
  // The reflection brings in new factors −1, so the result is simplified and normalized again;
  // this turns |−x| back into |x|.
  const ExprId value = fourier_normalize_signs(transform_simplify(flipped, pool), pool);
  set_transform_side_conditions(rec.take());
  return value;
}

}  // namespace veltrane
