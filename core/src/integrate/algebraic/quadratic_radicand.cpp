// The quadratic radicands (see the header). With S = ∫ sqrt(P) dx,
//   ∫ x·sqrt(P) dx   = P·sqrt(P)/(3a) − b/(2a)·S
//   ∫ P·sqrt(P) dx   = (2ax + b)·P·sqrt(P)/(8a) + 3(4ac − b²)/(16a)·S
// (differentiate: d/dx P^(3/2) = (3/2)(2ax + b)·sqrt(P)).

#include "integrate/algebraic/quadratic_radicand.hpp"

#include <algorithm>
#include <string>
#include <tuple>

#include "integrate/algebraic/sqrt_decomposition.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

// Builds antiderivatives of B·sqrt(P) in layers: the integral of sqrt(P) is made from that of
// 1/sqrt(P), and the integral of P·sqrt(P) from that of sqrt(P). integrate_sqrt_quadratic first
// extracts the integer coefficients of P, then tries B constant, linear, and a constant times a
// power of P, in that order. The argument g must be the expression for sqrt(P), because it goes
// into the answers unchecked. A step is logged only after its answer has been built.
ExprId qr_inverse(ExprId e, ExprPool& pool) { return pool.intern(node::Pow{e, pool.integer(-1)}); }

// 4ac + (−1)·b²
ExprId qr_discriminant_term(ExprId a, ExprId b, ExprId c, ExprPool& pool) {
  return pool.add(
      {pool.mul({pool.integer(4), a, c}), pool.mul({pool.integer(-1), pool.intern(node::Pow{b, pool.integer(2)})})});
}

// 2ax + b
ExprId qr_slope(ExprId a, ExprId b, ExprId var, ExprPool& pool) {
  return pool.add({pool.mul({pool.integer(2), a, var}), b});
}

}  // namespace

ExprId integral_inv_sqrt_quadratic(ExprId g, ExprId var, ExprId a, ExprId b, ExprPool& pool) {
  const ExprId root_a = pool.intern(node::Func{"sqrt", IdList{a}});
  // The derivative of arg is (sqrt(a)/g)·arg, so log(arg) differentiates to sqrt(a)/g, and the
  // factor 1/sqrt(a) below leaves 1/g. This needs a ≠ 0.
  const ExprId arg = pool.add({pool.mul({pool.integer(2), root_a, g}), pool.mul({pool.integer(2), a, var}), b});
  return pool.mul({qr_inverse(root_a, pool), pool.intern(node::Func{"log", IdList{arg}})});
}

ExprId integral_sqrt_quadratic(ExprId g, ExprId var, ExprId a, ExprId b, ExprId c, ExprPool& pool) {
  const ExprId J0 = integral_inv_sqrt_quadratic(g, var, a, b, pool);
  // For P = x² + 1 this term is (1/4)·2x·g = x·g/2 and the second is (4/8)·J0, together x·g/2 +
  // J0/2.
  const ExprId first = pool.mul({qr_inverse(pool.mul({pool.integer(4), a}), pool), qr_slope(a, b, var, pool), g});
  const ExprId second =
      pool.mul({qr_inverse(pool.mul({pool.integer(8), a}), pool), qr_discriminant_term(a, b, c, pool), J0});
  return pool.add({first, second});
}

AlgebraicResult integrate_power_sqrt_quadratic(std::int64_t n, ExprId P, ExprId g, ExprId var, ExprId a, ExprId b,
                                               ExprId c, ExprPool& pool, DerivationLog& log) {
  ExprId F = 0;
  const char* tag = nullptr;
  // n counts the powers of P beside g, so n = −1 means g/P = 1/g.
  if (n == -1) {
    F = integral_inv_sqrt_quadratic(g, var, a, b, pool);
    tag = "alg_j0_quad";
  } else if (n == 0) {
    F = integral_sqrt_quadratic(g, var, a, b, c, pool);
    tag = "alg_sqrt_quad_base";
  } else if (n == 1) {
    const ExprId S = integral_sqrt_quadratic(g, var, a, b, c, pool);
    // For P = x² + 1 the two terms are x·P·g/4 and (3·4/16)·S = 3S/4.
    const ExprId first = pool.mul({qr_inverse(pool.mul({pool.integer(8), a}), pool), qr_slope(a, b, var, pool), P, g});
    const ExprId second = pool.mul(
        {qr_inverse(pool.mul({pool.integer(16), a}), pool), pool.integer(3), qr_discriminant_term(a, b, c, pool), S});
    F = pool.add({first, second});
    tag = "alg_p_3_2_quad";
  } else {
    return err(IntegrateError::not_implemented("\u222B P(x)^n\u00B7sqrt(P(x)) with n outside {-1, 0, 1}"));
  }
  log.push(DerivationStep{tag, P, F, {}});
  return F;
}

AlgebraicResult integrate_sqrt_quadratic(ExprId B, ExprId P, ExprId g, ExprId var, ExprPool& pool, DerivationLog& log) {
  const auto abc = quadratic_integer_coefficients(P, var, pool);
  if (!abc) return err(IntegrateError::not_implemented("quadratic radicand extraction failed"));
  // The order is that of falling powers: x², x, constant.
  const auto [a, b, c] = *abc;
  // 2 stands for "none, or at least 2".
  const std::uint32_t d = std::min<std::uint32_t>(structural_degree(B, var, pool).value_or(2), 2);
  // B only has to be free of var here; it need not be an integer, since it is just a factor in
  // front.
  if (d == 0) {
    const ExprId F = pool.mul({B, integral_sqrt_quadratic(g, var, a, b, c, pool)});
    log.push(DerivationStep{"alg_const_sqrt_quad", B, F, {}});
    return F;
  }
  if (d == 1) {
    // Without integer coefficients a linear B falls through to the power test below.
    if (const std::optional<std::vector<BigInt>> Bc = integer_coefficients(B, var, pool)) {
      const ExprId B0 = pool.intern(node::Integer{Bc->empty() ? BigInt(0) : (*Bc)[0]});
      const ExprId B1 = pool.intern(node::Integer{Bc->size() < 2 ? BigInt(0) : (*Bc)[1]});
      const ExprId S = integral_sqrt_quadratic(g, var, a, b, c, pool);
      // T is the integral of x·g. For P = x² + 2x it is P·g/3 − S, as b/(2a) = 1.
      const ExprId T = pool.add({pool.mul({qr_inverse(pool.mul({pool.integer(3), a}), pool), pool.mul({P, g})}),
                                 pool.mul({pool.integer(-1), b, qr_inverse(pool.mul({pool.integer(2), a}), pool), S})});
      const ExprId F = pool.add({pool.mul({B1, T}), pool.mul({B0, S})});
      log.push(DerivationStep{"alg_linear_sqrt_quad", B, F, {}});
      return F;
    }
  }
  if (std::optional<RadicandPower> rp = radicand_power_of(B, P, var, pool)) {
    // The inner log joins the caller's only on success. A power such as n = 2 fails here and ends
    // in the error below, which names B.
    DerivationLog inner{0, {}};
    auto R = integrate_power_sqrt_quadratic(rp->n, P, g, var, a, b, c, pool, inner);
    if (R.ok()) {
      log.extend(std::move(inner));
      return rp->whole ? R.value() : pool.mul({rp->constant, R.value()});
    }
  }
  return err(IntegrateError::not_implemented("\u222B B(x)\u00B7sqrt(quadratic): B = " + display_plain(pool, B) +
                                             " not handled"));
}

}  // namespace veltrane
