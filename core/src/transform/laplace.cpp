// The forward Laplace transform: a recursion over the expression that ends
// in a table of images. A sum is transformed term by term, constant factors
// are pulled out, and a product of t-dependent factors goes through the
// three product theorems in order: a factor e^{at} shifts the frequency
// (G(s − a)), a factor heaviside(t − σ) shifts the time (e^{−σs}·L{R(t + σ)}),
// a factor tᵏ differentiates the image k times ((−1)ᵏ·G⁽ᵏ⁾). Every nested
// sub-transform adds one level of depth, at most kTransformMaxDepth.
#include "transform/laplace.hpp"

#include <string>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "transform/laplace_shift.hpp"
#include "transform/side_conditions.hpp"
#include "transform/transform_shapes.hpp"

namespace veltrane {
namespace {

using LaplaceKind = TransformError::Kind;

TransformError laplace_no_rule(std::string detail) {
  return TransformError::of(LaplaceKind::LaplaceNoRule, std::move(detail));
}

// One forward transform from t to s. rec_transform handles constants, powers, sums and single
// functions, and sends the t-dependent part of a product to product_rules, which removes one
// factor and calls rec_transform on the rest. The results are not simplified throughout, so the
// caller does that once at the end. Shift conditions from all levels collect in rec.
struct LaplaceForward {
  ExprId t, s;
  ExprPool& pool;
  SideConditionRecorder& rec;

  Result<ExprId, TransformError> rec_transform(ExprId f, std::uint32_t depth);
  Result<ExprId, TransformError> function_table(const std::string& name, ExprId u);
  Result<ExprId, TransformError> product_rules(ExprId b, std::uint32_t depth);
  Result<ExprId, TransformError> power_of_t(std::uint64_t n);
  // e^{−σs}, built as exp(simplify(−(σ·s))).
  ExprId delay_factor(ExprId sigma) {
    return pool.func("exp", {transform_simplify(transform_negate(pool.mul({sigma, s}), pool), pool)});
  }
};

Result<ExprId, TransformError> LaplaceForward::power_of_t(std::uint64_t n) {
  // The limit comes before the factorial so that a huge exponent costs nothing. For n = 3 the
  // result is 6/s⁴.
  if (n > kTransformMaxOrder) return err(laplace_no_rule("t^n with n too large: " + std::to_string(n)));
  BigInt fact;
  mpz_fac_ui(fact.get_mpz_t(), static_cast<unsigned long>(n));
  ExprId n1 = pool.intern(node::Integer{BigInt(static_cast<unsigned long>(n)) + 1});
  return pool.mul({pool.intern(node::Integer{fact}), transform_reciprocal(pool.pow(s, n1), pool)});
}

Result<ExprId, TransformError> LaplaceForward::rec_transform(ExprId f, std::uint32_t depth) {
  if (depth > kTransformMaxDepth) return err(laplace_no_rule("recursion depth exceeded"));
  if (std::optional<TransformError> stop = transform_budget_stop()) return err(std::move(*stop));
  // Testing for freedom from t first means the branches below deal with expressions that contain
  // t. A constant c gives c/s.
  if (is_free_of(pool, f, t)) return pool.mul({f, transform_reciprocal(s, pool)});
  if (f == t) return transform_reciprocal(pool.pow(s, pool.integer(2)), pool);
  const ExprNode& node = pool.get(f);
  if (const auto* p = std::get_if<node::Pow>(&node); p != nullptr && p->base == t) {
    // Only literal exponents 0, 1, 2 and so on have an image here, so t^(1/2) and 1/t are refused.
    if (std::optional<std::uint64_t> n = small_nonnegative_integer(pool, p->exp)) return power_of_t(*n);
    return err(laplace_no_rule("t^e with non-integer exponent: " + display_plain_excerpt(pool, f)));
  }
  if (const auto* fn = std::get_if<node::Func>(&node); fn != nullptr && fn->args.size() == 1) {
    // The name is copied because function_table takes it by reference and adds nodes to the pool
    // while working.
    const std::string name = fn->name;
    return function_table(name, fn->args[0]);
  }
  if (const auto* a = std::get_if<node::Add>(&node)) {
    const std::vector<ExprId> terms = a->args;
    return transform_sum_of_images(terms, pool, [&](ExprId term) { return rec_transform(term, depth + 1); });
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    const std::vector<ExprId> args = m->args;
    std::vector<ExprId> constants, dependent;
    for (ExprId a : args) (is_free_of(pool, a, t) ? constants : dependent).push_back(a);
    if (dependent.empty()) return pool.mul({transform_product(constants, pool), transform_reciprocal(s, pool)});
    // The depth is passed on unchanged, since product_rules adds a level itself for each
    // sub-transform it starts.
    Result<ExprId, TransformError> g = product_rules(transform_product(dependent, pool), depth);
    if (!g.ok() || constants.empty()) return g;
    return pool.mul({transform_product(constants, pool), g.value()});
  }
  return err(laplace_no_rule(display_plain_excerpt(pool, f)));
}

Result<ExprId, TransformError> LaplaceForward::function_table(const std::string& name, ExprId u) {
  // Splits the argument as a·t + b once for all table entries. An empty result means it is not
  // affine, and each entry must test this before using ab.
  const std::optional<std::pair<ExprId, ExprId>> ab = affine_split(u, t, pool);
  const ExprId zero = pool.integer(0);
  if (name == "exp") {
    if (!ab) return err(laplace_no_rule("exp of non-affine argument: " + display_plain_excerpt(pool, u)));
    // An offset is refused and not turned into a factor e^b.
    if (ab->second != zero) return err(laplace_no_rule("exp(a t + b): nonzero constant offset"));
    return transform_reciprocal(pool.add({s, transform_negate(ab->first, pool)}), pool);
  }
  if (name == "sin" || name == "cos" || name == "sinh" || name == "cosh") {
    if (!ab) return err(laplace_no_rule(name + " of non-affine argument: " + display_plain_excerpt(pool, u)));
    if (ab->second != zero || ab->first == zero) {
      return err(laplace_no_rule(name + "(b t): argument must be a nonzero multiple of t"));
    }
    const ExprId a = ab->first;
    ExprId a2 = 0;
    const auto* root = std::get_if<node::Pow>(&pool.get(a));
    const std::optional<BigRat> half = root != nullptr ? node_rational_value(pool, root->exp) : std::nullopt;
    // When a is itself a square root, its base is taken as a² directly, so sin(√5·t) gives √5/(s²
    // + 5) without relying on the simplifier to undo the root.
    if (half && *half == BigRat(1, 2)) {
      a2 = root->base;
    } else {
      a2 = transform_simplify(pool.pow(a, pool.integer(2)), pool);
    }
    const bool hyperbolic = name == "sinh" || name == "cosh";
    const bool sine = name == "sin" || name == "sinh";
    // The four functions share one form: the numerator is a for the sines and s for the cosines,
    // and the sign of a² separates trigonometric from hyperbolic. So sin(3t) gives 3/(s² + 9) and
    // cosh(3t) gives s/(s² − 9).
    const ExprId den = pool.add({pool.pow(s, pool.integer(2)), hyperbolic ? transform_negate(a2, pool) : a2});
    return pool.mul({sine ? a : s, transform_reciprocal(den, pool)});
  }
  if (name == "heaviside" || name == "diracdelta") {
    if (!ab) return err(laplace_no_rule(name + " of non-affine argument: " + display_plain_excerpt(pool, u)));
    if (ab->first != pool.integer(1)) {
      return err(laplace_no_rule(name + "(c·t − a): coefficient of t must be 1"));
    }
    // The argument is t − σ, so σ is the negated offset: heaviside(t − 2) has σ = 2 and gives
    // e^{−2s}/s, while diracdelta(t − 2) gives e^{−2s}.
    const ExprId sigma = transform_simplify(transform_negate(ab->second, pool), pool);
    if (Status<TransformError> ok = check_unilateral_shift(sigma, rec, pool); !ok.ok()) return err(ok.error());
    const ExprId e = delay_factor(sigma);
    if (name == "diracdelta") return e;
    return pool.mul({e, transform_reciprocal(s, pool)});
  }
  return err(laplace_no_rule(name + "(...)"));
}

// Takes the t-dependent factors, with constants already removed. The first rule that fits takes
// out its factor and returns, so several shifts or powers are worked off one per recursion level.
// Once a rule has matched, a failure of its sub-transform is final and no later rule is tried.
Result<ExprId, TransformError> LaplaceForward::product_rules(ExprId b, std::uint32_t depth) {
  const std::vector<ExprId> factors = mul_factors(pool, b);
  const ExprId zero = pool.integer(0);
  auto one_arg_func = [&](ExprId f, const char* name) -> std::optional<ExprId> {
    const auto* fn = std::get_if<node::Func>(&pool.get(f));
    if (fn == nullptr || fn->name != name || fn->args.size() != 1) return std::nullopt;
    return fn->args[0];
  };
  // Frequency shift: e^{at}·R(t) ↦ G(s − a).
  for (std::size_t i = 0; i < factors.size(); ++i) {
    std::optional<ExprId> u = one_arg_func(factors[i], "exp");
    if (!u) continue;
    std::optional<std::pair<ExprId, ExprId>> ab = affine_split(*u, t, pool);
    if (!ab || ab->second != zero || ab->first == zero) continue;
    // For t·e^{2t} the rest t has the image 1/s², and replacing s by s − 2 gives 1/(s − 2)². A
    // lone exponential works too, because the rest is then 1 with the image 1/s.
    Result<ExprId, TransformError> g = rec_transform(transform_product_without(factors, i, pool), depth + 1);
    if (!g.ok()) return g;
    const ExprId shifted = transform_simplify(pool.add({s, transform_negate(ab->first, pool)}), pool);
    return transform_substitute(g.value(), s, shifted, pool);
  }
  // Time shift: heaviside(t − σ)·R(t) ↦ e^{−σs}·L{R(t + σ)}.
  for (std::size_t i = 0; i < factors.size(); ++i) {
    std::optional<ExprId> u = one_arg_func(factors[i], "heaviside");
    if (!u) continue;
    std::optional<std::pair<ExprId, ExprId>> ab = affine_split(*u, t, pool);
    if (!ab || ab->first != pool.integer(1)) continue;
    const ExprId sigma = transform_simplify(transform_negate(ab->second, pool), pool);
    // Has to pass before the shift is used: the unilateral integral starts at 0, so a step at
    // negative time would not act as a delay.
    if (Status<TransformError> ok = check_unilateral_shift(sigma, rec, pool); !ok.ok()) return err(ok.error());
    const ExprId e = delay_factor(sigma);
    const ExprId rest = transform_product_without(factors, i, pool);
    // A step alone arrives here when only constants stood beside it, as in 3·heaviside(t − 1).
    if (rest == pool.integer(1)) return pool.mul({e, transform_reciprocal(s, pool)});
    // The rest must be rewritten in the time measured from the step. For heaviside(t − 1)·t it
    // becomes t + 1, and the image is e^{−s}·(1/s² + 1/s).
    const ExprId moved =
        transform_simplify(transform_substitute(rest, t, transform_simplify(pool.add({t, sigma}), pool), pool), pool);
    Result<ExprId, TransformError> g = rec_transform(moved, depth + 1);
    if (!g.ok()) return g;
    return pool.mul({e, g.value()});
  }
  // Multiplication by tᵏ: (−1)ᵏ·dᵏG/dsᵏ.
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const std::optional<std::uint64_t> k = variable_power(pool, factors[i], t);
    if (!k) continue;
    // Bounds the number of derivatives, each of which can enlarge the image.
    if (*k > kTransformMaxOrder) return err(laplace_no_rule("t^n with n too large: " + std::to_string(*k)));
    Result<ExprId, TransformError> g = rec_transform(transform_product_without(factors, i, pool), depth + 1);
    if (!g.ok()) return g;
    Result<ExprId, TransformError> d =
        repeated_derivative(g.value(), s, *k, false, laplace_no_rule("frequency-diff failed"), pool);
    // Even orders need no sign. For t·sin(2t), G = 2/(s² + 4) has the derivative −4s/(s² + 4)²,
    // and the −1 for k = 1 gives 4s/(s² + 4)².
    if (!d.ok() || *k % 2 == 0) return d;
    return pool.mul({pool.integer(-1), d.value()});
  }
  // A single factor that no rule took, such as sin(2t) left from 3·sin(2t), goes back to the
  // table. A product must stop here instead, as rec_transform would send the same factors straight
  // back.
  if (!std::holds_alternative<node::Mul>(pool.get(b))) return rec_transform(b, depth + 1);
  return err(laplace_no_rule(display_plain_excerpt(pool, b)));
}

}  // namespace

// Decides whether σ ≥ 0 can hold, for the forward and the inverse transform alike. A literal is
// settled by its sign, with 0 accepted and nothing recorded. A σ known to be non-real or negative
// is refused, and what is left passes with a condition.
Status<TransformError> check_unilateral_shift(ExprId sigma, SideConditionRecorder& rec, ExprPool& pool) {
  auto must_be_nonnegative = [&] {
    return err(laplace_no_rule("shift a = " + display_plain_excerpt(pool, sigma) +
                               " must be ≥ 0 for unilateral Heaviside/Dirac"));
  };
  if (std::optional<int> sign = literal_number_sign(pool, sigma)) {
    if (*sign < 0) return must_be_nonnegative();
    return Unit{};
  }
  // A shift with an imaginary part is no point of the time axis.
  if (is_known_nonreal(sigma, pool)) return must_be_nonnegative();
  if (is_known_negative(sigma, pool)) {
    return err(laplace_no_rule("shift a = " + display_plain_excerpt(pool, sigma) +
                               " is known to be negative; the unilateral Heaviside/Dirac rule needs a ≥ 0"));
  }
  // Reached only when nothing above settled the sign. The result then holds under the recorded
  // condition σ ≥ 0, which the entry points publish along with the value.
  require_side_condition(rec, SideCondition::in_domain(sigma, Domain::NonNegative), pool);
  return Unit{};
}

Result<ExprId, TransformError> laplace_transform(ExprId f, ExprId t, ExprId s, ExprPool& pool) {
  // Must precede the recursion, which tells the two variables apart only by their ids.
  if (t == s) return err(TransformError::of(LaplaceKind::LaplaceSameVariables));
  set_transform_side_conditions({});
  if (std::optional<std::string> refusal = transform_input_refusal(f, s, "frequency", pool)) {
    return err(laplace_no_rule(std::move(*refusal)));
  }
  SideConditionRecorder rec;
  LaplaceForward forward{t, s, pool, rec};
  Result<ExprId, TransformError> image = forward.rec_transform(f, 0);
  if (!image.ok()) return image;
  // The recursion returns raw products and substituted images, so the whole is simplified here
  // before it leaves.
  const ExprId value = transform_simplify(image.value(), pool);
  // Reached only on success, so a refused transform leaves the list empty as cleared above.
  set_transform_side_conditions(rec.take());
  return value;
}

}  // namespace veltrane
