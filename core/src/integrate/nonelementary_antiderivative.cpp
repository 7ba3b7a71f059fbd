/*
 * Finds antiderivatives that need a special function (Si, Ci, Ei, Shi, Chi, li, erf, the Fresnel
 * integrals or the dilogarithm) by matching the simplified integrand against a fixed table of
 * shapes. Each shape first splits off the factors free of x, recognises what is left and builds a
 * candidate, in two cases through a recursive reduction formula. special_function_integral
 * simplifies the candidate, verifies it against the integrand and takes the first that is not
 * refuted. Shapes also hand back the coefficients they assumed non-zero, and the non-numeric ones
 * among these become side conditions of the answer. special_function_route wraps the result as a
 * single derivation step.
 */
#include "integrate/nonelementary_antiderivative.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "eval/eval_f64.hpp"
#include "integrate/integrand_tests.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// --- small builders and tests ---------------------------------------------------------

ExprId sf_inv(ExprId e, ExprPool& pool) { return pool.pow(e, pool.integer(-1)); }
ExprId sf_neg(ExprId e, ExprPool& pool) { return pool.mul({pool.integer(-1), e}); }

// Compares ids, so it relies on the pool giving equal integers the same id. False means only that
// zero was not shown, not that e is non-zero, which is why the shapes report symbolic divisors.
bool sf_simplifies_to_zero(ExprId e, ExprPool& pool) { return simplify(e, pool).value == pool.integer(0); }
// Does not test b. The callers have ruled out a divisor that simplifies to zero: d in
// sf_shape_dilog, the leading coefficient in sf_shape_symbolic_gaussian.
ExprId sf_quotient(ExprId a, ExprId b, ExprPool& pool) { return simplify(pool.mul({a, sf_inv(b, pool)}), pool).value; }

// √π/2 as (1/2)·π^(1/2).
ExprId sf_half_sqrt_pi(ExprPool& pool) {
  return pool.mul({pool.rational_i32(1, 2), pool.pow(pool.pi_symbol(), pool.rational_i32(1, 2))});
}

// The constant factor and the factors depending on x.
struct SfSplit {
  ExprId k;
  std::vector<ExprId> F;
};
// The product of k and F is e again: 3·a·sin(x)·x^(-1) gives k = 3·a and F = {sin(x), x^(-1)}. An
// e free of x gives an empty F, which no shape accepts, since they all ask for one or two factors.
SfSplit sf_split_var_factors(ExprId e, ExprId x, ExprPool& pool) {
  if (const auto* m = std::get_if<node::Mul>(&pool.get(e))) {
    const std::vector<ExprId> args = m->args;
    std::vector<ExprId> constants;
    SfSplit out{0, {}};
    for (ExprId f : args) {
      if (independent_of(f, x, pool)) {
        constants.push_back(f);
      } else {
        out.F.push_back(f);
      }
    }
    out.k = constants.empty() ? pool.integer(1) : constants.size() == 1 ? constants[0] : pool.mul(constants);
    return out;
  }
  if (independent_of(e, x, pool)) return {e, {}};
  return {pool.integer(1), {e}};
}

std::optional<std::string_view> sf_integral_function_name(std::string_view name) {
  if (name == "sin") return "Si";
  if (name == "cos") return "Ci";
  if (name == "exp") return "Ei";
  if (name == "sinh") return "Shi";
  if (name == "cosh") return "Chi";
  return std::nullopt;
}

// The argument of a one-argument Func named `name`.
std::optional<ExprId> sf_func_arg(ExprId e, std::string_view name, const ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&pool.get(e));
  if (f == nullptr || f->args.size() != 1 || f->name != name) return std::nullopt;
  return f->args[0];
}

// A kernel: sin, cos, exp, sinh or cosh of one argument.
struct SfKernel {
  std::string_view name;
  ExprId arg;
};
std::optional<SfKernel> sf_kernel(ExprId e, const ExprPool& pool) {
  // These must stay the names that sf_integral_function_name knows, because
  // sf_shape_kernel_over_linear dereferences its result without a test. The returned view points
  // at these literals and not at the node's own string, so it stays valid as the pool grows.
  static constexpr std::array<std::string_view, 5> kNames = {"sin", "cos", "exp", "sinh", "cosh"};
  const auto* f = std::get_if<node::Func>(&pool.get(e));
  if (f == nullptr || f->args.size() != 1) return std::nullopt;
  for (std::string_view n : kNames) {
    if (f->name == n) return SfKernel{n, f->args[0]};
  }
  return std::nullopt;
}

// u = a·x + b with a not simplifying to zero.
std::optional<std::pair<ExprId, ExprId>> sf_linear(ExprId u, ExprId x, ExprPool& pool) {
  auto lc = linear_coefficients(u, x, pool);
  if (!lc || sf_simplifies_to_zero(lc->first, pool)) return std::nullopt;
  return lc;
}

// (c, d) for (c·x + d)^(-1).
std::optional<std::pair<ExprId, ExprId>> sf_reciprocal_linear(ExprId e, ExprId x, ExprPool& pool) {
  const auto* p = std::get_if<node::Pow>(&pool.get(e));
  if (p == nullptr || p->exp != pool.integer(-1)) return std::nullopt;
  return sf_linear(p->base, x, pool);
}

// The value of an Integer exponent -n with 2 ≤ n < 2^32.
std::optional<std::uint32_t> sf_negative_power(ExprId exp, const ExprPool& pool) {
  if (pool.kind(exp) != NodeKind::Integer) return std::nullopt;
  auto v = expr_as_small_int(pool, exp, 1);
  // An exponent of -1 is left to sf_reciprocal_linear. The strict lower bound makes the negated
  // value fit in 32 bits: -3 gives 3, while -2^32 is refused.
  if (!v || *v > -2 || *v <= -(std::int64_t{1} << 32)) return std::nullopt;
  return static_cast<std::uint32_t>(-*v);
}

// A sufficient test on the structure of e; false means unproven, not negative. A sum or product
// passes only when each operand does, so a·b² + 3 passes for a and b declared positive, while a
// product of two negative factors does not. A power needs a positive base, so the square of a
// symbol without that domain is refused too, as it could be 0.
bool sf_provably_positive(ExprId e, const ExprPool& pool) {
  if (auto v = const_to_f64(e, pool)) return *v > 0.0;
  const ExprNode& n = pool.get(e);
  if (const auto* s = std::get_if<node::Symbol>(&n)) return s->domain == Domain::Positive;
  if (const auto* a = std::get_if<node::Add>(&n)) {
    for (ExprId t : a->args)
      if (!sf_provably_positive(t, pool)) return false;
    return !a->args.empty();
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    for (ExprId t : m->args)
      if (!sf_provably_positive(t, pool)) return false;
    return !m->args.empty();
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) return sf_provably_positive(p->base, pool);
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->name == "exp") return true;
    if (f->name == "sqrt" && f->args.size() == 1) return sf_provably_positive(f->args[0], pool);
  }
  return false;
}

// √(−a) when −a is provably positive.
std::optional<ExprId> sf_sqrt_of_negation(ExprId a, ExprPool& pool) {
  // The negation is simplified first so that the sign test sees a plain form: for a = -p with p
  // declared positive it becomes p, and the result is sqrt(p).
  const ExprId n = simplify(sf_neg(a, pool), pool).value;
  if (!sf_provably_positive(n, pool)) return std::nullopt;
  return simplify(pool.func("sqrt", {n}), pool).value;
}

// e = c·x^k with k ≤ 2 and c free of x.
std::optional<std::pair<ExprId, int>> sf_monomial_coeff_degree(ExprId e, ExprId x, ExprPool& pool) {
  if (e == x) return std::pair{pool.integer(1), 1};
  if (const auto* p = std::get_if<node::Pow>(&pool.get(e)); p != nullptr && p->base == x) {
    if (pool.kind(p->exp) != NodeKind::Integer) return std::nullopt;
    auto k = expr_as_small_int(pool, p->exp, 1);
    if (!k || *k < 0 || *k > 2) return std::nullopt;
    return std::pair{pool.integer(1), static_cast<int>(*k)};
  }
  if (independent_of(e, x, pool)) return std::pair{e, 0};
  if (const auto* m = std::get_if<node::Mul>(&pool.get(e))) {
    const std::vector<ExprId> args = m->args;
    std::vector<ExprId> coeffs;
    int degree = 0;
    for (ExprId f : args) {
      auto cd = sf_monomial_coeff_degree(f, x, pool);
      if (!cd) return std::nullopt;
      coeffs.push_back(cd->first);
      degree += cd->second;
      // Keeps the degree within 0 to 2, which sf_quadratic_coefficients uses as an index into an
      // array of three.
      if (degree >= 3) return std::nullopt;
    }
    return std::pair{coeffs.size() == 1 ? coeffs[0] : pool.mul(coeffs), degree};
  }
  return std::nullopt;
}

// Coefficients of A·x² + B·x + C, all free of x and simplified; A does not simplify to zero.
struct SfQuadratic {
  ExprId A, B, C;
};
// Expanding first brings out terms hidden in products, and terms of one degree are then summed:
// 2·x² + a·x + b·x + 5 gives A = 2, B = a + b, C = 5. A degree with no term gets 0, and a
// vanishing A means that e is not a quadratic.
std::optional<SfQuadratic> sf_quadratic_coefficients(ExprId e, ExprId x, ExprPool& pool) {
  const ExprId expanded = simplify_expanded(e, pool).value;
  std::vector<ExprId> terms;
  if (const auto* a = std::get_if<node::Add>(&pool.get(expanded))) {
    terms = a->args;
  } else {
    terms = {expanded};
  }
  std::array<std::vector<ExprId>, 3> by_degree;
  for (ExprId t : terms) {
    auto cd = sf_monomial_coeff_degree(t, x, pool);
    if (!cd) return std::nullopt;
    by_degree[static_cast<std::size_t>(cd->second)].push_back(cd->first);
  }
  std::array<ExprId, 3> c{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& v = by_degree[i];
    const ExprId sum = v.empty() ? pool.integer(0) : v.size() == 1 ? v[0] : pool.add(v);
    c[i] = simplify(sum, pool).value;
  }
  if (c[2] == pool.integer(0)) return std::nullopt;
  return SfQuadratic{c[2], c[1], c[0]};
}

// The second attempt evaluates with no variable bound and keeps only a finite value, so an
// infinity or NaN never enters the coefficients.
std::optional<double> sf_numeric_constant_value(ExprId e, ExprId x, ExprPool& pool) {
  if (!independent_of(e, x, pool)) return std::nullopt;
  if (auto v = const_to_f64(e, pool)) return v;
  auto v = eval_f64(e, F64Bindings{}, pool);
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// The double counterpart of sf_monomial_coeff_degree, for terms that depend on x: -1.5·x² gives
// (-1.5, 2). Degree 0 is refused because sf_numeric_quadratic adds up the constant terms itself.
std::optional<std::pair<double, int>> sf_numeric_monomial(ExprId e, ExprId x, ExprPool& pool) {
  if (e == x) return std::pair{1.0, 1};
  if (const auto* p = std::get_if<node::Pow>(&pool.get(e)); p != nullptr && p->base == x) {
    auto v = const_to_f64(p->exp, pool);
    if (v && (*v == 1.0 || *v == 2.0)) return std::pair{1.0, static_cast<int>(*v)};
    return std::nullopt;
  }
  const auto* m = std::get_if<node::Mul>(&pool.get(e));
  if (m == nullptr) return std::nullopt;
  const std::vector<ExprId> args = m->args;
  double c = 1.0;
  int degree = 0;
  bool dependent = false;
  for (ExprId f : args) {
    if (independent_of(f, x, pool)) {
      auto v = sf_numeric_constant_value(f, x, pool);
      if (!v) return std::nullopt;
      c *= *v;
      continue;
    }
    auto inner = sf_numeric_monomial(f, x, pool);
    if (!inner) return std::nullopt;
    c *= inner->first;
    degree += inner->second;
    dependent = true;
  }
  if (!dependent || degree < 1 || degree > 2) return std::nullopt;
  return std::pair{c, degree};
}

struct SfNumericQuadratic {
  double A = 0.0, B = 0.0, C = 0.0;
};
// Sums the terms of each degree in doubles: 0.5·x² + x - 2 gives A = 0.5, B = 1, C = -2. One term
// without a numeric value makes the whole quadratic fail, so symbolic coefficients never get a
// partial answer.
std::optional<SfNumericQuadratic> sf_numeric_quadratic(ExprId e, ExprId x, ExprPool& pool) {
  const ExprId s = simplify(e, pool).value;
  std::vector<ExprId> terms;
  if (const auto* a = std::get_if<node::Add>(&pool.get(s))) {
    terms = a->args;
  } else {
    terms = {s};
  }
  SfNumericQuadratic q;
  for (ExprId t : terms) {
    if (independent_of(t, x, pool)) {
      auto v = sf_numeric_constant_value(t, x, pool);
      if (!v) return std::nullopt;
      q.C += *v;
      continue;
    }
    auto mono = sf_numeric_monomial(t, x, pool);
    if (!mono) return std::nullopt;
    (mono->second == 2 ? q.A : q.B) += mono->first;
  }
  if (q.A == 0.0) return std::nullopt;
  return q;
}

// The exact rational coefficients of a quadratic, when all three are.
struct SfRationalQuadratic {
  BigRat A, B, C;
};
// No result here sends the numeric Gaussian and Fresnel shapes on to their double-precision
// branch.
std::optional<SfRationalQuadratic> sf_rational_quadratic(ExprId q, ExprId x, ExprPool& pool) {
  auto c = sf_quadratic_coefficients(q, x, pool);
  if (!c) return std::nullopt;
  auto A = node_rational_value(pool, c->A);
  auto B = node_rational_value(pool, c->B);
  auto C = node_rational_value(pool, c->C);
  if (!A || !B || !C) return std::nullopt;
  return SfRationalQuadratic{*A, *B, *C};
}

// --- the reductions -------------------------------------------------------------------

// ∫K(u)·u^(-n) du by integrations by parts down to the integral function.
std::optional<ExprId> sf_special_ibp_reduce(std::string_view K, ExprId u, std::uint32_t n, ExprPool& pool) {
  if (n == 1) {
    auto S = sf_integral_function_name(K);
    if (!S) return std::nullopt;
    return pool.func(*S, {u});
  }
  if (is_cancelled() || check_time_and_steps()) return std::nullopt;
  std::string_view Kd;
  int sigma = 1;
  if (K == "sin") {
    Kd = "cos";
  } else if (K == "cos") {
    Kd = "sin";
    // cos is the one kernel whose derivative brings in a minus sign.
    sigma = -1;
  } else if (K == "exp") {
    Kd = "exp";
  } else if (K == "sinh") {
    Kd = "cosh";
  } else if (K == "cosh") {
    Kd = "sinh";
  } else {
    return std::nullopt;
  }
  auto rest = sf_special_ibp_reduce(Kd, u, n - 1, pool);
  if (!rest) return std::nullopt;
  // n is widened to a signed type before the subtraction, here and below, because 1 - n would wrap
  // as an unsigned value.
  const ExprId inv = pool.rational_i64(1, static_cast<std::int64_t>(n) - 1);
  const ExprId boundary = pool.mul(
      {pool.integer(-1), inv, pool.func(K, {u}), pool.pow(u, pool.integer_i64(1 - static_cast<std::int64_t>(n)))});
  return pool.add({boundary, pool.mul({pool.integer(sigma), inv, *rest})});
}

// ∫xⁿ·E dx for E = exp(A·x² + C), s = √(−A), n even.
std::optional<ExprId> sf_gaussian_moment(std::uint32_t n, ExprId E, ExprId A, ExprId s, ExprId x, ExprPool& pool) {
  if (n == 0) {
    // E divided by exp(A·x²) leaves the constant exp(C), so C need not be passed. This holds only
    // for an exponent without a linear term, which sf_shape_gaussian_moment checks.
    const ExprId eC =
        simplify(pool.mul({E, sf_inv(pool.func("exp", {pool.mul({A, pool.pow(x, pool.integer(2))})}), pool)}), pool)
            .value;
    return pool.mul(
        {eC, sf_half_sqrt_pi(pool), sf_inv(s, pool), pool.func("erf", {simplify(pool.mul({s, x}), pool).value})});
  }
  const ExprId inv_2A = sf_inv(pool.mul({pool.integer(2), A}), pool);
  if (n == 1) return pool.mul({E, inv_2A});
  if (is_cancelled() || check_time_and_steps()) return std::nullopt;
  auto rest = sf_gaussian_moment(n - 2, E, A, s, x, pool);
  if (!rest) return std::nullopt;
  const ExprId head = pool.mul({pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(n) - 1)), E, inv_2A});
  return pool.add({head, pool.mul({pool.integer_i64(1 - static_cast<std::int64_t>(n)), inv_2A, *rest})});
}

// --- the shapes ---------------------------------------------------------------------------

// 1: K(u)·(c·x + d)^(-1).
std::optional<ExprId> sf_shape_kernel_over_linear(ExprId g, ExprId x, ExprPool& pool, std::vector<ExprId>& divisors) {
  auto [k, F] = sf_split_var_factors(g, x, pool);
  if (F.size() != 2) return std::nullopt;
  // Nothing is assumed about the order of the two factors, so each one is tried as the kernel.
  for (int order = 0; order < 2; ++order) {
    auto K = sf_kernel(F[order], pool);
    auto cd = sf_reciprocal_linear(F[1 - order], x, pool);
    if (!K || !cd) continue;
    auto ab = sf_linear(K->arg, x, pool);
    if (!ab) return std::nullopt;
    const auto [a, b] = *ab;
    const auto [c, d] = *cd;
    const std::string_view S = *sf_integral_function_name(K->name);
    const ExprId det = pool.add({pool.mul({a, d}), sf_neg(pool.mul({b, c}), pool)});
    divisors = {a, c};
    // a·d = b·c means that u is a/c times c·x + d, so with du = a·dx the integral is S(u)/c. For
    // sin(2·x + 4)/(x + 2) the determinant is 2·2 - 4·1 = 0 and the result is Si(2·x + 4).
    if (sf_simplifies_to_zero(det, pool)) return pool.mul({k, sf_inv(c, pool), pool.func(S, {K->arg})});
    // Only exp lets the shift b out as a constant factor, since exp(a·x + b) = exp(b)·exp(a·x).
    // exp(x + 1)/(2·x) gives exp(1)/2·Ei(x); sin(x + 1)/x has no such split and is refused.
    if (S == "Ei" && sf_simplifies_to_zero(d, pool)) {
      return pool.mul(
          {k, pool.func("exp", {b}), sf_inv(c, pool), pool.func("Ei", {simplify(pool.mul({a, x}), pool).value})});
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// 2: K(u)·(c·x + d)^(-n), 2 ≤ n ≤ the reduction cap.
std::optional<ExprId> sf_shape_kernel_over_linear_power(ExprId g, ExprId x, ExprPool& pool,
                                                        std::vector<ExprId>& divisors) {
  auto [k, F] = sf_split_var_factors(g, x, pool);
  if (F.size() != 2) return std::nullopt;
  for (int order = 0; order < 2; ++order) {
    auto K = sf_kernel(F[order], pool);
    const auto* p = std::get_if<node::Pow>(&pool.get(F[1 - order]));
    if (!K || p == nullptr) continue;
    const ExprId base = p->base;
    auto n = sf_negative_power(p->exp, pool);
    if (!n) continue;
    // Each unit of n costs one level of recursion and one more term in the answer, so the cap is
    // tested before the reduction starts.
    if (*n > kSpecialReductionMaxSteps) return std::nullopt;
    auto cd = sf_linear(base, x, pool);
    auto ab = sf_linear(K->arg, x, pool);
    if (!cd || !ab) return std::nullopt;
    const auto [a, b] = *ab;
    const auto [c, d] = *cd;
    ExprId w = K->arg;
    ExprId P = pool.integer(1);
    const ExprId det = pool.add({pool.mul({a, d}), sf_neg(pool.mul({b, c}), pool)});
    // Without proportional arguments the reduction needs exp and d = 0: it then runs on w = a·x,
    // and P carries the factor exp(b).
    if (!sf_simplifies_to_zero(det, pool)) {
      if (K->name != "exp" || !sf_simplifies_to_zero(d, pool)) return std::nullopt;
      w = simplify(pool.mul({a, x}), pool).value;
      P = pool.func("exp", {b});
    }
    auto reduced = sf_special_ibp_reduce(K->name, w, *n, pool);
    if (!reduced) return std::nullopt;
    // With c·x + d = (c/a)·w and dx = dw/a, the power (c·x + d)^(-n) contributes a^(n-1)·c^(-n).
    // For sin(2·x)/x², a = 2, c = 1 and n = 2 give the scale 2, so the answer is
    // 2·(-sin(2·x)/(2·x) + Ci(2·x)).
    const ExprId scale = pool.mul({pool.pow(a, pool.integer_i64(static_cast<std::int64_t>(*n) - 1)),
                                   pool.pow(c, pool.integer_i64(-static_cast<std::int64_t>(*n)))});
    divisors = {a, c};
    return pool.mul({k, P, scale, *reduced});
  }
  return std::nullopt;
}

// 3: log(u)^(-1).
std::optional<ExprId> sf_shape_reciprocal_log(ExprId g, ExprId x, ExprPool& pool, std::vector<ExprId>& divisors) {
  auto [k, F] = sf_split_var_factors(g, x, pool);
  if (F.size() != 1) return std::nullopt;
  const auto* p = std::get_if<node::Pow>(&pool.get(F[0]));
  if (p == nullptr || p->exp != pool.integer(-1)) return std::nullopt;
  auto u = sf_func_arg(p->base, "log", pool);
  if (!u) return std::nullopt;
  auto ab = sf_linear(*u, x, pool);
  if (!ab) return std::nullopt;
  divisors = {ab->first};
  // The substitution u = a·x + b leaves 1/a: 1/log(2·x + 1) gives li(2·x + 1)/2.
  return pool.mul({k, sf_inv(ab->first, pool), pool.func("li", {*u})});
}

// 4: exp(A·x² + B·x + C) with numeric coefficients, A < 0: exact constants
// when the coefficients are rational, 53-bit Floats otherwise.
std::optional<ExprId> sf_shape_numeric_gaussian(ExprId g, ExprId x, ExprPool& pool, std::vector<ExprId>& /*divisors*/) {
  auto [k, F] = sf_split_var_factors(g, x, pool);
  if (F.size() != 1) return std::nullopt;
  auto q = sf_func_arg(F[0], "exp", pool);
  if (!q) return std::nullopt;
  if (auto r = sf_rational_quadratic(*q, x, pool)) {
    if (sgn(r->A) >= 0) return std::nullopt;
    // Completes the square as A·(x + h)² + R, all in exact rationals. For -4·x² + 8·x + 1, h =
    // 8/(-8) = -1, R = 1 + 4 = 5 and t = 2, so the answer is (√π/2)·(1/2)·erf(2·(x - 1))·exp(5).
    const BigRat h = r->B / (2 * r->A);
    const BigRat R = r->C - r->A * h * h;
    const BigRat negA = -r->A;
    const ExprId half = pool.rational_i32(1, 2);
    const ExprId t = simplify(pool.pow(rational_to_expr(pool, negA), half), pool).value;
    ExprId arg = sgn(h) == 0 ? x : pool.add({x, rational_to_expr(pool, h)});
    if (negA != 1) arg = pool.mul({t, arg});
    std::vector<ExprId> factors = {k, sf_half_sqrt_pi(pool), sf_inv(t, pool), pool.func("erf", {arg})};
    if (sgn(R) != 0) factors.push_back(pool.func("exp", {rational_to_expr(pool, R)}));
    return pool.mul(std::move(factors));
  }
  // Reached when some coefficient has no exact rational value; the same square is then completed
  // in doubles.
  auto nq = sf_numeric_quadratic(*q, x, pool);
  if (!nq) return std::nullopt;
  const double A = nq->A;
  if (!std::isfinite(A) || A >= 0.0) return std::nullopt;
  const double h = nq->B / (2.0 * A);
  const double R = nq->C - h * (A * h);
  if (!std::isfinite(h) || !std::isfinite(R)) return std::nullopt;
  const double t = std::sqrt(-A);
  const double M = std::exp(R) * 1.7724538509055159 / (2.0 * t);
  // A large R can overflow exp(R) to infinity, and an unusable factor like that must not become a
  // Float in the answer.
  if (!std::isfinite(M)) return std::nullopt;
  ExprId arg = h == 0.0 ? x : pool.add({x, pool.float_(53, h)});
  if (t != 1.0) arg = pool.mul({pool.float_(53, t), arg});
  return pool.mul({k, pool.float_(53, M), pool.func("erf", {arg})});
}

// 5: exp(A·x² + B·x + C) with −A provably positive.
std::optional<ExprId> sf_shape_symbolic_gaussian(ExprId g, ExprId x, ExprPool& pool,
                                                 std::vector<ExprId>& /*divisors*/) {
  auto [k, F] = sf_split_var_factors(g, x, pool);
  if (F.size() != 1) return std::nullopt;
  auto q = sf_func_arg(F[0], "exp", pool);
  if (!q) return std::nullopt;
  auto c = sf_quadratic_coefficients(*q, x, pool);
  if (!c) return std::nullopt;
  auto s = sf_sqrt_of_negation(c->A, pool);
  if (!s) return std::nullopt;
  // The same completed square as in the numeric shape, in symbolic form: h = B/(2·A) and the
  // constant left over is C - A·h². For exp(-p·x²) with p positive, h and the shift vanish and
  // erf(sqrt(p)·x) remains with the factor √π/(2·sqrt(p)). No divisor is reported, because -A was
  // proven positive.
  const ExprId h = sf_quotient(c->B, pool.mul({pool.integer(2), c->A}), pool);
  const ExprId shift = pool.add({c->C, pool.mul({pool.integer(-1), c->A, pool.pow(h, pool.integer(2))})});
  return pool.mul({k, pool.func("exp", {shift}), sf_half_sqrt_pi(pool), sf_inv(*s, pool),
                   pool.func("erf", {pool.mul({*s, simplify(pool.add({x, h}), pool).value})})});
}

// 6: xⁿ·exp(A·x² + C), n even, 2 ≤ n ≤ the reduction cap.
std::optional<ExprId> sf_shape_gaussian_moment(ExprId g, ExprId x, ExprPool& pool, std::vector<ExprId>& /*divisors*/) {
  auto [k, F] = sf_split_var_factors(g, x, pool);
  if (F.size() != 2) return std::nullopt;
  for (int order = 0; order < 2; ++order) {
    const ExprId xp = F[order];
    const ExprId E = F[1 - order];
    // -1 marks a factor that is not a power of x with a usable exponent, and the test below then
    // tries the other order.
    std::int64_t n = -1;
    if (xp == x) {
      n = 1;
    } else if (const auto* p = std::get_if<node::Pow>(&pool.get(xp));
               p != nullptr && p->base == x && pool.kind(p->exp) == NodeKind::Integer) {
      n = expr_as_small_int(pool, p->exp, 1).value_or(-1);
    }
    auto q = sf_func_arg(E, "exp", pool);
    if (n < 0 || n >= (std::int64_t{1} << 32) || !q) continue;
    auto c = sf_quadratic_coefficients(*q, x, pool);
    // A linear term would break the recursion in sf_gaussian_moment, which relies on the
    // derivative of E being 2·A·x·E.
    if (!c || !sf_simplifies_to_zero(c->B, pool)) continue;
    // An odd n reduces to E/(2·A) and needs no erf, so it is not a case for this shape; a bare x
    // counts as n = 1 and ends here as well.
    if (n % 2 != 0 || n < 2 || n > static_cast<std::int64_t>(kSpecialReductionMaxSteps)) return std::nullopt;
    auto s = sf_sqrt_of_negation(c->A, pool);
    if (!s) return std::nullopt;
    auto moment = sf_gaussian_moment(static_cast<std::uint32_t>(n), E, c->A, *s, x, pool);
    if (!moment) return std::nullopt;
    return pool.mul({k, *moment});
  }
  return std::nullopt;
}

// 7: sin(A·x²) or cos(A·x²): the Fresnel integrals, exact for a rational A.
std::optional<ExprId> sf_shape_fresnel(ExprId g, ExprId x, ExprPool& pool, std::vector<ExprId>& /*divisors*/) {
  auto [k, F] = sf_split_var_factors(g, x, pool);
  if (F.size() != 1) return std::nullopt;
  auto sq = sf_func_arg(F[0], "sin", pool);
  auto cq = sf_func_arg(F[0], "cos", pool);
  if (!sq && !cq) return std::nullopt;
  const bool is_sin = sq.has_value();
  const ExprId q = is_sin ? *sq : *cq;
  const std::string_view name = is_sin ? "fresnels" : "fresnelc";
  if (auto r = sf_rational_quadratic(q, x, pool)) {
    if (sgn(r->B) != 0 || sgn(r->C) != 0) return std::nullopt;
    // With D = 2·|A| the inner scale is √(D/π), so that (π/2)·(scale·x)² = |A|·x², and the outer
    // factor √(π/D) is its inverse. For A = 2, D = 4, the scale is 2/√π and the factor √π/2.
    const ExprId D = rational_to_expr(pool, 2 * abs(r->A));
    const ExprId pi = pool.pi_symbol();
    const ExprId half = pool.rational_i32(1, 2);
    const ExprId minus_half = pool.rational_i32(-1, 2);
    std::vector<ExprId> P = {pool.pow(pi, half), pool.pow(D, minus_half)};
    // sin is odd, so a negative A flips the sign of the result; cos is even and needs no change.
    if (is_sin && sgn(r->A) < 0) P.push_back(pool.integer(-1));
    const ExprId scale = pool.mul({pool.pow(D, half), pool.pow(pi, minus_half)});
    P.push_back(k);
    P.push_back(pool.func(name, {pool.mul({scale, x})}));
    return pool.mul(std::move(P));
  }
  auto nq = sf_numeric_quadratic(q, x, pool);
  // Compared exactly with 0.0: even a tiny linear or constant term means that the argument is not
  // a pure A·x².
  if (!nq || nq->B != 0.0 || nq->C != 0.0) return std::nullopt;
  const double D = 2.0 * std::fabs(nq->A);
  const double T = D / 3.141592653589793;
  const double sqrt_T = std::sqrt(T);
  double P = std::sqrt(3.141592653589793 / D);
  // Coefficients so large or so small that a scale or factor leaves the finite range give no
  // answer.
  if (T == 0.0 || !std::isfinite(sqrt_T) || !std::isfinite(P)) return std::nullopt;
  if (is_sin && nq->A < 0.0) P = -P;
  return pool.mul({k, pool.float_(53, P), pool.func(name, {pool.mul({pool.float_(53, sqrt_T), x})})});
}

// 8: log(x)·(c·x + d)^(-1), d ≠ 0: the dilogarithm.
std::optional<ExprId> sf_shape_dilog(ExprId g, ExprId x, ExprPool& pool, std::vector<ExprId>& divisors) {
  auto [k, F] = sf_split_var_factors(g, x, pool);
  if (F.size() != 2) return std::nullopt;
  for (int order = 0; order < 2; ++order) {
    // A factor that is not a log compares as unequal to x too, so this one test covers both the
    // wrong function and the wrong argument.
    if (sf_func_arg(F[order], "log", pool) != x) continue;
    auto cd = sf_reciprocal_linear(F[1 - order], x, pool);
    if (!cd) continue;
    const auto [c, d] = *cd;
    // r = c·x/d divides by d, and for d = 0 the integrand is a multiple of log(x)/x, which is
    // elementary.
    if (sf_simplifies_to_zero(d, pool)) return std::nullopt;
    const ExprId r = simplify(pool.mul({sf_quotient(c, d, pool), x}), pool).value;
    // Differentiating the product gives log(1 + r)/x as an extra term, and the derivative of
    // dilog(-r) cancels it. For log(x)/(x + 1), r = x and the body is log(x)·log(1 + x) +
    // dilog(-x).
    const ExprId body = pool.add({pool.mul({F[order], pool.func("log", {pool.add({pool.integer(1), r})})}),
                                  pool.func("dilog", {sf_neg(r, pool)})});
    divisors = {c, d};
    return pool.mul({k, sf_inv(c, pool), body});
  }
  return std::nullopt;
}

using SfShape = std::optional<ExprId> (*)(ExprId, ExprId, ExprPool&, std::vector<ExprId>&);
// The order decides the form of the answer where shapes overlap: exp(-x²) fits both the numeric
// and the symbolic Gaussian, and the numeric one comes first.
constexpr std::array<SfShape, 8> kSfShapes = {
    sf_shape_kernel_over_linear, sf_shape_kernel_over_linear_power, sf_shape_reciprocal_log, sf_shape_numeric_gaussian,
    sf_shape_symbolic_gaussian,  sf_shape_gaussian_moment,          sf_shape_fresnel,        sf_shape_dilog,
};

}  // namespace

std::optional<SpecialFunctionAnswer> special_function_integral(ExprId f, ExprId x, ExprPool& pool) {
  if (is_cancelled() || check_time_and_steps()) return std::nullopt;
  const ExprId g = simplify(f, pool).value;
  // The shapes are tried lazily in their fixed order: the first candidate
  // that verifies is the one an eager evaluation would pick.
  for (SfShape shape : kSfShapes) {
    std::vector<ExprId> divisors;
    auto candidate = shape(g, x, pool, divisors);
    if (!candidate) continue;
    const ExprId C = simplify(*candidate, pool).value;
    // Checked against f as the caller gave it, not against the simplified g, so the first
    // simplification is covered as well. A status other than NotVerified is accepted and passed on
    // in the answer.
    const VerificationStatus status = antiderivative_verification(C, f, x, pool);
    if (status == VerificationStatus::NotVerified) continue;
    SpecialFunctionAnswer answer{C, status, {}};
    for (ExprId d : divisors) {
      // Numeric divisors need no condition. For sin(a·x)/x the divisors are a and 1, and only a ≠
      // 0 is recorded.
      const ExprId ds = simplify(d, pool).value;
      const bool nonzero_number =
          node_rational_value(pool, ds).has_value() || pool.kind(ds) == NodeKind::Float;  // zero was refused
      if (!nonzero_number) answer.side_conditions.push_back(SideCondition::non_zero(ds));
    }
    return answer;
  }
  return std::nullopt;
}

std::optional<DerivationLog> special_function_route(ExprId f, ExprId x, ExprPool& pool) {
  auto answer = special_function_integral(f, x, pool);
  if (!answer) return std::nullopt;
  DerivationLog log{answer->value, {}};
  // The conditions are moved out of the answer, whose value was copied into the log before; the
  // step's starting expression is the unsimplified f.
  log.push(DerivationStep{"special_function_integral", f, answer->value, std::move(answer->side_conditions)});
  return log;
}

}  // namespace veltrane
