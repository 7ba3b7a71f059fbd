// dsolve_system: y' = A·y + f(t) in closed form.
//
// A and f are read off the right-hand sides (A[i][j] = ∂g_i/∂x_j must be
// free of the states and of t). The spectrum of A is the diagonal of a
// triangular A, or else the closed-form eigenvalues, and must pass the
// numeric check of the characteristic polynomial. Putzer's method writes
// e^{At} = Σ_k r_k(t)·P_{k−1} with P_k = Π_{l≤k} (A − λ_l·I) and the scalar
// functions r_k' = λ_k·r_k + r_{k−1}, r_k(0) = 0, each held as a list of
// terms c·t^m·e^{μt} and solved term by term. Where a term divides by a
// symbolic difference of two eigenvalues, that difference is recorded as a
// non-zero side condition with a note, unless the caller's facts decide it.
// A forcing term is integrated by variation of parameters, and the
// candidate passes the substitution gate: an exact residual of zero, or
// agreement of y' and g(y) on the fixed complex samples.

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "matrix/eigen.hpp"
#include "matrix/eigenvalue_check.hpp"
#include "matrix/matrix_errors.hpp"
#include "ode/dsolve/dsolve_internal.hpp"
#include "ode/ode.hpp"
#include "simplify/simplify.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {

using namespace dsolve_detail;

namespace {

using SysKind = DsolveSystemError::Kind;
using SysResult = Result<DsolveSystemResult, DsolveSystemFailure>;

DsolveSystemFailure system_error(SysKind kind, std::string text) { return DsolveSystemError{kind, std::move(text)}; }

ExprId sys_expanded(ExprId e, ExprPool& pool) { return simplify_expanded(e, pool).value; }

// False covers both a proven non-zero and an undecided answer, so callers must not read it as
// proof that e differs from zero. The identity test comes first because it settles the literal
// zero without running the zero test.
bool sys_decided_zero(ExprId e, ExprPool& pool) {
  if (e == pool.integer(0)) return true;
  return is_zero_simplified(pool, e) == ZeroAnswer::Zero;
}

// A display cut to at most 400 bytes (on a character boundary), then " …".
std::string sys_clipped(std::string text) {
  constexpr std::size_t kMax = 400;
  if (text.size() <= kMax) return text;
  // Steps back while the first byte to be dropped is a UTF-8 continuation byte (10xxxxxx). With a
  // three-byte character at bytes 399 to 401, byte 400 is a continuation, so cut moves to 399 and
  // the whole character goes. The ellipsis is added after the cut, so the result can exceed kMax.
  std::size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + " \u2026";
}

// One term c·t^m·e^{μt} of a Putzer coefficient function.
struct PutzerTerm {
  std::uint64_t m = 0;
  ExprId c = 0;
  ExprId mu = 0;
};

ExprId sys_inverse_power(ExprId d, std::uint64_t k, ExprPool& pool) {
  // Builds (d^k)^(−1). The callers pass k = j + 1 or m + 1, so k is at least 1, and d must not be
  // zero where the value is used.
  return pool.pow(pool.pow(d, pool.integer_i64(static_cast<std::int64_t>(k))), pool.integer(-1));
}

// Factorials grow past 64 bits, so the falling products are kept as BigInt and enter the pool as
// rationals.
ExprId sys_big_integer(const BigInt& v, ExprPool& pool) { return rational_to_expr(pool, BigRat(v)); }

// The terms of r_k from those of r_{k−1} and λ_k.
std::vector<PutzerTerm> putzer_step(const std::vector<PutzerTerm>& prev, ExprId lambda, DsolveContext& ctx,
                                    ExprPool& pool) {
  // Each term c·t^m·e^{μt} of r_{k−1} adds e^{λt}·∫₀ᵗ c·s^m·e^{δs} ds to r_k, with δ = μ − λ. For
  // e^{t} and λ = 3, δ is −2 and the result is −e^{t}/2 + e^{3t}/2, which is 0 at t = 0 and
  // satisfies r' = 3r + e^{t}.
  std::vector<PutzerTerm> out;
  for (const PutzerTerm& term : prev) {
    const ExprId delta =
        sys_expanded(expand_powers_of_products(simplified_difference(term.mu, lambda, pool), pool), pool);
    // For equal eigenvalues the integrand is a plain power, so t^m becomes t^{m+1}/(m+1): t·e^{λt}
    // gives t²/2·e^{λt}. This branch has to come before the other one, which divides by δ. The new
    // term stores lambda itself as its exponent, so that it merges by id with other terms that
    // carry lambda.
    if (term.mu == lambda || sys_decided_zero(delta, pool)) {
      const ExprId inv = pool.pow(pool.integer_i64(static_cast<std::int64_t>(term.m + 1)), pool.integer(-1));
      out.push_back({term.m + 1, sys_expanded(pool.mul({term.c, inv}), pool), lambda});
      continue;
    }
    // δ counts as decided when it has a non-zero numeric value, or when it holds no free symbols
    // and the zero test proves it non-zero. Anything else, typically a difference of symbolic
    // eigenvalues such as a − b, goes on to the caller's assumptions.
    const std::optional<double> value = const_to_f64(delta, pool);
    bool decided = value && *value != 0.0;
    if (!decided) {
      std::vector<ExprId> free;
      collect_free_symbols(pool, delta, free);
      decided = free.empty() && is_zero_simplified(pool, delta) == ZeroAnswer::NonZero;
    }
    // Only the answer 3 records the condition and its note; with other answers the assumptions
    // have settled the matter. The division by δ below takes place either way, so the recorded
    // condition is what tells the caller where the answer holds.
    if (!decided && sign_from_assumptions(ctx, delta, pool) == 3) {
      add_nonzero_condition(ctx.side_conditions, delta);
      add_note(ctx,
               "two eigenvalues of the coefficient matrix differ by " + display_plain(pool, delta) +
                   "; where that vanishes the returned expression divides by zero.  Its limit there exists and is "
                   "the confluent (t\u00B7e^{\u03BBt}) form, but this solver does not take it \u2014 pass concrete "
                   "values, or assert the difference is non-zero, to get an answer valid at that point");
    }
    // s_j = (−1)^j·m!/(m − j)!, the falling product.
    BigInt falling(1);
    // Repeated integration by parts, one term for each j. For m = 2 falling runs through 1, 2, 2
    // and the signs alternate, giving e^{μt}·(t²/δ − 2t/δ² + 2/δ³). These terms keep the exponent
    // term.mu, while the correction after the loop uses lambda.
    for (std::uint64_t j = 0; j <= term.m; ++j) {
      if (j > 0) falling *= static_cast<unsigned long>(term.m - j + 1);
      const BigInt s = (j % 2 == 0) ? falling : BigInt(-falling);
      out.push_back(
          {term.m - j,
           sys_expanded(pool.mul({term.c, sys_big_integer(s, pool), sys_inverse_power(delta, j + 1, pool)}), pool),
           term.mu});
    }
    // falling is m! now; the correction makes r_k(0) = 0.
    const BigInt s = (term.m % 2 == 1) ? falling : BigInt(-falling);
    out.push_back(
        {0,
         sys_expanded(pool.mul({term.c, sys_big_integer(s, pool), sys_inverse_power(delta, term.m + 1, pool)}), pool),
         lambda});
  }
  // Merge equal (power, exponent) terms; drop the zero ones.
  std::vector<PutzerTerm> merged;
  // parts[i] gathers the coefficients that belong to merged[i], so the two lists must grow
  // together. The sum is built and expanded once per group instead of after each addition.
  // Exponents are compared by id, so equal exponents written differently stay separate terms,
  // which is still a correct sum.
  std::vector<std::vector<ExprId>> parts;
  for (const PutzerTerm& t : out) {
    auto it =
        std::find_if(merged.begin(), merged.end(), [&](const PutzerTerm& u) { return u.m == t.m && u.mu == t.mu; });
    if (it == merged.end()) {
      merged.push_back(t);
      parts.push_back({t.c});
    } else {
      parts[static_cast<std::size_t>(it - merged.begin())].push_back(t.c);
    }
  }
  std::vector<PutzerTerm> kept;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    if (parts[i].size() > 1) merged[i].c = sys_expanded(pool.add(parts[i]), pool);
    // A coefficient whose zero test is undecided is kept: a superfluous term does no harm, while a
    // dropped non-zero one would make r_k wrong.
    if (!sys_decided_zero(merged[i].c, pool)) kept.push_back(merged[i]);
  }
  return kept;
}

ExprId putzer_function(const std::vector<PutzerTerm>& terms, ExprId t, ExprPool& pool) {
  std::vector<ExprId> sum;
  for (const PutzerTerm& term : terms) {
    std::vector<ExprId> factors{term.c};
    if (term.m > 0) factors.push_back(pool.pow(t, pool.integer_i64(static_cast<std::int64_t>(term.m))));
    // The exponential is left out only for an exponent decided to be zero, so a zero eigenvalue
    // gives a bare power of t. An undecided exponent keeps its exp factor, which equals 1 if the
    // exponent does vanish.
    if (!sys_decided_zero(term.mu, pool))
      factors.push_back(pool.func("exp", {sys_expanded(pool.mul({term.mu, t}), pool)}));
    sum.push_back(pool.mul(factors));
  }
  if (sum.empty()) return pool.integer(0);
  return sys_expanded(pool.add(sum), pool);
}

// --- exponential polynomials ---------------------------------------------------------

// One term c·t^m·e^{μt} of an exponential polynomial, c and μ free of t.
struct ExpPolyTerm {
  ExprId c = 0;
  std::uint64_t m = 0;
  ExprId mu = 0;
};

// sin(u) and cos(u) written with exp(±√−1·u), everywhere in e.
ExprId sys_trig_as_exp(ExprId e, ExprPool& pool) {
  const ExprNode& node = pool.get(e);
  if (const auto* f = std::get_if<node::Func>(&node)) {
    // The arguments are rewritten before the function itself is looked at, so a sine nested inside
    // another function is converted as well.
    std::vector<ExprId> args;
    for (ExprId a : f->args) args.push_back(sys_trig_as_exp(a, pool));
    if ((f->name == "sin" || f->name == "cos") && args.size() == 1) {
      const ExprId i = pool.func("sqrt", {pool.integer(-1)});
      const ExprId up = pool.func("exp", {pool.mul({i, args[0]})});
      const ExprId down = pool.func("exp", {pool.mul({pool.integer(-1), i, args[0]})});
      if (f->name == "cos") return pool.mul({pool.rational_i32(1, 2), pool.add({up, down})});
      // sin(u) = (e^{iu} − e^{−iu})/(2i), with the division by i written as the factor i^(−1). The
      // cosine above needs only the half sum.
      return pool.mul({pool.rational_i32(1, 2), pool.pow(i, pool.integer(-1)), pool.add({up, neg(down, pool)})});
    }
    return pool.func(f->name, std::move(args));
  }
  if (const auto* a = std::get_if<node::Add>(&node)) {
    std::vector<ExprId> args;
    for (ExprId k : a->args) args.push_back(sys_trig_as_exp(k, pool));
    return pool.add(std::move(args));
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    std::vector<ExprId> args;
    for (ExprId k : m->args) args.push_back(sys_trig_as_exp(k, pool));
    return pool.mul(std::move(args));
  }
  if (const auto* pw = std::get_if<node::Pow>(&node)) {
    return pool.pow(sys_trig_as_exp(pw->base, pool), sys_trig_as_exp(pw->exp, pool));
  }
  return e;
}

// The terms of e as an exponential polynomial in t; none when some factor
// is not a constant, a power of t or an exponential of a linear function of t.
std::optional<std::vector<ExpPolyTerm>> sys_exp_poly_terms(ExprId e, ExprId t, ExprPool& pool) {
  std::vector<ExpPolyTerm> out;
  // Sines and cosines become exponentials first, and expansion then multiplies out the products.
  // What is left is a sum whose terms can each be read factor by factor as a constant, a power of
  // t or an exponential.
  for (ExprId term : add_terms(pool, sys_expanded(sys_trig_as_exp(e, pool), pool))) {
    std::vector<ExprId> coeff, exponent;
    std::uint64_t m = 0;
    std::vector<ExprId> factors{term};
    if (const auto* mul = std::get_if<node::Mul>(&pool.get(term))) factors.assign(mul->args.begin(), mul->args.end());
    for (ExprId f : factors) {
      if (!contains(pool, f, t)) {
        coeff.push_back(f);
      } else if (f == t) {
        m += 1;
      } else if (const auto* pw = std::get_if<node::Pow>(&pool.get(f)); pw != nullptr) {
        // Only an exponent that reads as an integer within the bound 64 is taken. A negative power
        // of t is refused, because ∫ e^{μt}/t dt is not an exponential polynomial. A negative
        // power of an exponential is fine: exp(t)^(−2) contributes −2t to the exponent.
        const std::optional<std::int64_t> k = expr_as_small_int(pool, pw->exp, 64);
        const auto* base_exp = std::get_if<node::Func>(&pool.get(pw->base));
        if (k && pw->base == t && *k >= 0) {
          m += static_cast<std::uint64_t>(*k);
        } else if (k && base_exp != nullptr && base_exp->name == "exp" && base_exp->args.size() == 1) {
          exponent.push_back(pool.mul({pw->exp, base_exp->args[0]}));  // exp(a)^k = exp(k·a)
        } else {
          return std::nullopt;
        }
      } else if (const auto* fn = std::get_if<node::Func>(&pool.get(f));
                 fn != nullptr && fn->name == "exp" && fn->args.size() == 1) {
        exponent.push_back(fn->args[0]);
      } else {
        return std::nullopt;
      }
    }
    // The collected exponents are added and split as μ·t + rest. The derivative gives μ, which
    // must be free of t, and e^{rest} moves into the coefficient. For exp(2t + 3)·exp(t) the sum
    // is 3t + 3, so μ = 3 and the coefficient gains exp(3). With no exponential factor μ stays 0.
    ExprId mu = pool.integer(0);
    if (!exponent.empty()) {
      const ExprId sum = sys_expanded(pool.add(exponent), pool);
      Result<ExprId, DsolveError> d = differentiate_or_message(sum, t, pool);
      if (!d.ok()) return std::nullopt;
      mu = sys_expanded(d.value(), pool);
      if (contains(pool, mu, t)) return std::nullopt;
      const ExprId rest = simplified_difference(sum, pool.mul({mu, t}), pool);
      // A rest that still shows t means the split did not come out as linear plus constant.
      // Accepting it would hide a dependence on t inside a coefficient that the integration treats
      // as constant.
      if (contains(pool, rest, t)) return std::nullopt;
      if (!sys_decided_zero(rest, pool)) coeff.push_back(pool.func("exp", {rest}));
    }
    out.push_back({coeff.empty() ? pool.integer(1) : sys_expanded(pool.mul(coeff), pool), m, mu});
  }
  return out;
}

// ∫ e dt for an exponential polynomial e, term by term:
// ∫ t^m·e^{μt} = e^{μt}·Σ_j (−1)^j·m!/(m−j)!·t^{m−j}/μ^{j+1}, or t^{m+1}/(m+1) for μ = 0.
std::optional<ExprId> sys_exp_poly_integral(ExprId e, ExprId t, ExprPool& pool) {
  // Returns an antiderivative without an integration constant, or nothing when the integrand does
  // not have the required form. For t·e^{2t} the terms are t·e^{2t}/2 for j = 0 and −e^{2t}/4 for
  // j = 1.
  std::optional<std::vector<ExpPolyTerm>> terms = sys_exp_poly_terms(e, t, pool);
  if (!terms) return std::nullopt;
  std::vector<ExprId> sum;
  auto t_power = [&](std::uint64_t k) {
    return k == 0 ? pool.integer(1) : pool.pow(t, pool.integer_i64(static_cast<std::int64_t>(k)));
  };
  for (const ExpPolyTerm& term : *terms) {
    // An exponent that is not decided to be zero takes the dividing branch below, so a symbolic μ
    // ends up in a denominator. dsolve_system collects conditions from the denominators of the
    // integrals afterwards.
    if (sys_decided_zero(term.mu, pool)) {
      sum.push_back(pool.mul({term.c, t_power(term.m + 1),
                              pool.pow(pool.integer_i64(static_cast<std::int64_t>(term.m + 1)), pool.integer(-1))}));
      continue;
    }
    const ExprId ex = pool.func("exp", {sys_expanded(pool.mul({term.mu, t}), pool)});
    BigInt falling(1);
    for (std::uint64_t j = 0; j <= term.m; ++j) {
      if (j > 0) falling *= static_cast<unsigned long>(term.m - j + 1);
      const BigInt s = (j % 2 == 0) ? falling : BigInt(-falling);
      sum.push_back(pool.mul(
          {term.c, sys_big_integer(s, pool), t_power(term.m - j), ex, sys_inverse_power(term.mu, j + 1, pool)}));
    }
  }
  if (sum.empty()) return pool.integer(0);
  return sys_expanded(pool.add(sum), pool);
}

using Rows = std::vector<std::vector<ExprId>>;

// Step 1–2: A and f from the right-hand sides.
Result<std::pair<Rows, std::vector<ExprId>>, DsolveSystemFailure> sys_extract(const ODE& ode, ExprPool& pool) {
  // The size checks come first because everything below indexes rhs and state_vars with the same
  // n, and dsolve_system reads lambdas[0], which needs at least one state.
  const std::size_t n = ode.state_vars.size();
  if (n == 0) return err(system_error(SysKind::NotLinearInState, "the system has no state variables"));
  if (ode.rhs.size() != n) {
    return err(system_error(SysKind::NotLinearInState, "state variable and right-hand-side counts differ"));
  }
  auto plain = [&](ExprId e) { return display_plain_excerpt(pool, e); };
  const ExprId t = ode.time_var;
  Rows a(n, std::vector<ExprId>(n));
  std::vector<ExprId> f(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ExprId g = ode.rhs[i];
    for (std::size_t j = 0; j < n; ++j) {
      Result<ExprId, DsolveError> d = differentiate_or_message(g, ode.state_vars[j], pool);
      if (!d.ok()) {
        // A derivative can also fail because the budget ran out. Asking for the stop first keeps
        // that case from being reported as a system that is not linear.
        if (std::optional<BudgetExceeded> stop = budget_stop_reached()) return err(DsolveSystemFailure{*stop});
        return err(system_error(SysKind::NotLinearInState, d.error().display()));
      }
      const ExprId aij = d.value();
      // A linear system has partial derivatives free of every state, not just of the one
      // differentiated by: x₁·x₂ gives ∂/∂x₁ = x₂ and is rejected here. The equality test covers a
      // derivative that is itself the bare state symbol.
      for (ExprId xk : ode.state_vars) {
        if (aij == xk || occurs_in(pool, aij, xk)) {
          return err(system_error(
              SysKind::NotLinearInState,
              "\u2202(" + plain(g) + ")/\u2202(" + plain(ode.state_vars[j]) + ") still depends on " + plain(xk)));
        }
      }
      // Putzer's method needs a constant A. A right-hand side t·x passes the state test with the
      // entry t and is refused here under its own error kind. A dependence on t outside the
      // coefficients is allowed and ends up in f.
      if (aij == t || occurs_in(pool, aij, t)) {
        return err(system_error(SysKind::CoefficientDependsOnTime, "\u2202(" + plain(g) + ")/\u2202(" +
                                                                       plain(ode.state_vars[j]) + ") = " + plain(aij) +
                                                                       " depends on " + plain(t)));
      }
      a[i][j] = sys_expanded(aij, pool);
    }
    // Subtracts the linear part one state at a time, so 2x + y + sin(t) leaves the forcing sin(t).
    // The check that follows also catches a remainder in which the state terms did not cancel
    // visibly, since the forcing must be free of the states.
    ExprId fi = g;
    for (std::size_t j = 0; j < n; ++j) {
      fi = simplified_difference(fi, sys_expanded(pool.mul({a[i][j], ode.state_vars[j]}), pool), pool);
    }
    for (ExprId xk : ode.state_vars) {
      if (fi == xk || occurs_in(pool, fi, xk)) {
        return err(system_error(SysKind::NotLinearInState,
                                "the state-independent remainder " + plain(fi) + " still depends on " + plain(xk)));
      }
    }
    f[i] = sys_expanded(fi, pool);
    if (std::optional<BudgetExceeded> stop = check_budget()) return err(DsolveSystemFailure{*stop});
  }
  return std::pair{std::move(a), std::move(f)};
}

// Tests the strict lower triangle when below is true and the strict upper one otherwise; the
// diagonal is not looked at. An entry with an undecided zero test makes the answer false, so such
// a matrix is not treated as triangular. A 1×1 matrix passes trivially.
bool sys_triangle_zero(const Rows& a, bool below, ExprPool& pool) {
  const std::size_t n = a.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if ((below ? i > j : i < j) && !sys_decided_zero(a[i][j], pool)) return false;
    }
  }
  return true;
}

// Step 3: the confirmed spectrum, multiplicities repeated.
Result<std::vector<ExprId>, DsolveSystemFailure> sys_spectrum(const Rows& a, const Matrix& m, ExprPool& pool) {
  const std::size_t n = a.size();
  std::vector<ExprId> lambdas;
  // Either triangle being zero is enough, as the eigenvalues are then the diagonal entries,
  // repeated as often as they occur. This route also serves symbolic matrices of size 3 and above,
  // which the other branch refuses.
  if (sys_triangle_zero(a, true, pool) || sys_triangle_zero(a, false, pool)) {
    for (std::size_t i = 0; i < n; ++i) lambdas.push_back(sys_expanded(a[i][i], pool));
  } else {
    bool symbolic = false;
    for (const auto& row : a) {
      // An entry without an f64 value counts as symbolic. A symbolic 2×2 matrix still goes to
      // eigenvals, since its spectrum needs no more than a square root.
      for (ExprId e : row) symbolic = symbolic || !const_to_f64(e, pool).has_value();
    }
    if (n >= 3 && symbolic) {
      const std::string ns = std::to_string(n);
      return err(system_error(
          SysKind::NoClosedFormSpectrum,
          "a " + ns + "\u00D7" + ns +
              " coefficient matrix with symbolic entries that is not triangular needs Cardano (or higher) radicals "
              "for its spectrum; those do not simplify, do not verify, and are not returned.  Substitute concrete "
              "values for the symbolic entries, or write the system in triangular (compartment) form"));
    }
    Result<Spectrum, EigenError> s = eigenvals(m, pool);
    if (!s.ok()) {
      if (s.error().budget) return err(DsolveSystemFailure{*s.error().budget});
      return err(system_error(SysKind::NoClosedFormSpectrum, s.error().display()));
    }
    for (const auto& [value, mult] : s.value()) {
      const ExprId v = sys_expanded(value, pool);
      for (std::size_t k = 0; k < mult; ++k) lambdas.push_back(v);
    }
    // Putzer's recursion uses exactly one eigenvalue per step, and dsolve_system indexes lambdas
    // up to n − 1, so a short list has to stop here.
    if (lambdas.size() != n) {
      return err(system_error(SysKind::NoClosedFormSpectrum,
                              "eigenvalue multiplicities sum to " + std::to_string(lambdas.size()) + " for an " +
                                  std::to_string(n) + "\u00D7" + std::to_string(n) +
                                  " matrix; the characteristic polynomial did not split"));
    }
  }
  // Both routes pass through this check, the triangular one included. A check that finds no
  // contradiction but could evaluate nothing is still refused below: only Confirmed lets the
  // spectrum through.
  Result<SpectrumCheck, SpectrumReport> check = check_spectrum_numerically(m, lambdas, pool);
  if (!check.ok()) return err(system_error(SysKind::NoClosedFormSpectrum, eigen_root_check_message(check.error())));
  if (check.value().kind != SpectrumCheck::Kind::Confirmed) {
    return err(system_error(SysKind::NoClosedFormSpectrum,
                            "the eigenvalues of the coefficient matrix could not be evaluated at any sample, so "
                            "nothing confirms they are its spectrum"));
  }
  return lambdas;
}

using Complex = std::complex<double>;

bool sys_finite(const std::pair<double, double>& v) { return std::isfinite(v.first) && std::isfinite(v.second); }

// Step 10, numeric pass. Accepted when no sample disagrees, at least 12
// agree and they do over at least two parameter sets.
Status<DsolveSystemFailure> sys_numeric_gate(const ODE& ode, const std::vector<ExprId>& y,
                                             const std::vector<ExprId>& dy, const std::vector<ExprId>& residuals,
                                             const std::vector<ExprId>& constants, ExprPool& pool) {
  const std::size_t n = y.size();
  // Symbols of the residuals that are neither t, a state nor an integration constant are treated
  // as parameters and receive sample values.
  std::vector<ExprId> free;
  for (ExprId r : residuals) collect_free_symbols(pool, r, free);
  std::vector<ExprId> params;
  for (ExprId s : free) {
    if (s == ode.time_var) continue;
    if (std::find(ode.state_vars.begin(), ode.state_vars.end(), s) != ode.state_vars.end()) continue;
    if (std::find(constants.begin(), constants.end(), s) != constants.end()) continue;
    params.push_back(s);
  }
  // Sorting by display ties each parameter's sample value to how it is written rather than to the
  // order in which the symbols were collected.
  std::sort(params.begin(), params.end(), [&](ExprId a, ExprId b) { return cmp_by_display(pool, a, b); });
  std::uint64_t agreeing = 0, disagreeing = 0, unresolved = 0, sets_agreeing = 0;
  for (const auto& pset : kGateParameterSets) {
    const std::uint64_t before = agreeing;
    ComplexPointBindings base;
    // Indices wrap after five values, so a sixth parameter shares the value of the first. The
    // constants below follow the same rule.
    for (std::size_t k = 0; k < params.size(); ++k) base[params[k]] = {pset[k % 5], 0.0};
    for (const auto& cset : kGateConstantSets) {
      ComplexPointBindings with_c = base;
      for (std::size_t k = 0; k < constants.size(); ++k) with_c[constants[k]] = {cset[k % 5], 0.0};
      for (double tv : kGateSampleX) {
        if (std::optional<BudgetExceeded> stop = check_budget()) return err(DsolveSystemFailure{*stop});
        ComplexPointBindings b = with_c;
        b[ode.time_var] = {tv, 0.0};
        std::vector<std::pair<double, double>> yv(n), dv(n);
        bool missing = false, blown = false;
        for (std::size_t i = 0; i < n && !missing && !blown; ++i) {
          auto a = verify_eval_complex(y[i], b, pool);
          auto d = verify_eval_complex(dy[i], b, pool);
          if (!a || !d) {
            missing = true;
          } else if (!sys_finite(*a) || !sys_finite(*d)) {
            blown = true;
          } else {
            yv[i] = *a;
            dv[i] = *d;
          }
        }
        if (missing) {
          ++unresolved;
          continue;
        }
        // The candidate has no finite value at this sample. The solutions of a linear system with
        // constant A stay finite wherever the forcing does, so the right-hand sides are probed at
        // the same t with three sets of ordinary state values. If one set evaluates throughout,
        // the blow-up belongs to the candidate and counts as a disagreement; otherwise the sample
        // is unresolved.
        if (blown) {
          bool regular = false;
          for (double yy : {1.0, 2.5, -1.5}) {
            ComplexPointBindings probe = b;
            // The step of 0.25 keeps the states apart, as in 1.0, 1.25, 1.5, so that a difference
            // of two states does not vanish at the probe.
            for (std::size_t j = 0; j < n; ++j) probe[ode.state_vars[j]] = {yy + 0.25 * static_cast<double>(j), 0.0};
            bool all = true;
            for (ExprId g : ode.rhs) {
              auto v = verify_eval_complex(g, probe, pool);
              if (!v || !sys_finite(*v)) {
                all = false;
                break;
              }
            }
            if (all) {
              regular = true;
              break;
            }
          }
          ++(regular ? disagreeing : unresolved);
          continue;
        }
        ComplexPointBindings at = b;
        double scale = 1.0;
        for (std::size_t j = 0; j < n; ++j) {
          at[ode.state_vars[j]] = yv[j];
          scale = std::max(
              {scale, std::abs(Complex(yv[j].first, yv[j].second)), std::abs(Complex(dv[j].first, dv[j].second))});
        }
        // The tolerance follows the largest magnitude among 1 and the values of y and y'. With
        // values near 1000 it is about 1e-4, and as scale starts at 1 it does not fall below 1e-7.
        const double tol = std::max(1e-7 * scale, 1e-9);
        // Votes are counted per equation, not per sample point: a system of two equations can add
        // two agreements at one value of t. The minimum of 12 is therefore reached with fewer
        // points in larger systems.
        for (std::size_t i = 0; i < n; ++i) {
          auto g = verify_eval_complex(ode.rhs[i], at, pool);
          if (!g || !sys_finite(*g)) {
            ++unresolved;
          } else if (std::abs(Complex(dv[i].first - g->first, dv[i].second - g->second)) <= tol) {
            ++agreeing;
          } else {
            ++disagreeing;
          }
        }
      }
    }
    // A parameter set counts once it adds at least one agreement. Requiring two sets guards
    // against a candidate that holds only for one special choice of parameter values.
    if (agreeing > before) ++sets_agreeing;
  }
  if (disagreeing == 0 && agreeing >= 12 && sets_agreeing >= 2) return Unit{};
  return err(
      system_error(SysKind::VerificationFailed,
                   "samples: " + std::to_string(agreeing) + " agreeing, " + std::to_string(disagreeing) +
                       " disagreeing, " + std::to_string(unresolved) + " unresolved (" + std::to_string(sets_agreeing) +
                       " parameter sets agreeing); first residual: " + sys_clipped(display_plain(pool, residuals[0]))));
}

Status<DsolveSystemFailure> sys_gate(const ODE& ode, const std::vector<ExprId>& y, const std::vector<ExprId>& constants,
                                     ExprPool& pool) {
  const std::size_t n = y.size();
  SubsMapping map;
  // All states are replaced through one map, because each right-hand side may contain several of
  // them.
  for (std::size_t j = 0; j < n; ++j) map.emplace(ode.state_vars[j], y[j]);
  std::vector<ExprId> dy(n), residuals(n);
  bool exact = true;
  for (std::size_t i = 0; i < n; ++i) {
    Result<ExprId, DsolveError> d = differentiate_or_message(y[i], ode.time_var, pool);
    if (!d.ok()) {
      if (std::optional<BudgetExceeded> stop = budget_stop_reached()) return err(DsolveSystemFailure{*stop});
      return err(system_error(SysKind::Unsupported, d.error().display()));
    }
    dy[i] = d.value();
    residuals[i] =
        sys_expanded(simplified_difference(dy[i], sys_expanded(subs(ode.rhs[i], map, pool), pool), pool), pool);
    if (std::optional<BudgetExceeded> stop = check_budget()) return err(DsolveSystemFailure{*stop});
  }
  const ExprId zero = pool.integer(0);
  // An exact zero in each component accepts the candidate without sampling. The loop stops at the
  // first residual that does not simplify to zero; this is not a failure, since the simplifier may
  // just miss the identity, and the numeric pass then decides.
  for (std::size_t i = 0; i < n && exact; ++i) {
    exact = residuals[i] == zero || simplify(residuals[i], pool).value == zero;
  }
  if (exact) return Unit{};
  return sys_numeric_gate(ode, y, dy, residuals, constants, pool);
}

}  // namespace

std::string DsolveSystemError::display() const {
  switch (kind) {
    case Kind::NotLinearInState: return "dsolve_system: system is not linear in the state: " + text;
    case Kind::CoefficientDependsOnTime:
      return "dsolve_system: coefficient depends on the independent variable: " + text;
    case Kind::NoClosedFormSpectrum: return "dsolve_system: no closed-form spectrum: " + text;
    case Kind::Unsupported: return "dsolve_system: unsupported: " + text;
    case Kind::VerificationFailed: return "dsolve_system: candidate failed verification: " + text;
  }
  return {};
}

Result<DsolveSystemResult, DsolveSystemFailure> dsolve_system(const ODE& ode,
                                                              const std::vector<SideCondition>& assumptions,
                                                              ExprPool& pool) {
  // ctx gathers the side conditions, the notes and a possible budget stop from the steps below. It
  // holds only a pointer to the caller's assumptions, which must outlive it.
  DsolveContext ctx;
  ctx.assumptions = &assumptions;
  auto extracted = sys_extract(ode, pool);
  if (!extracted.ok()) return err(extracted.error());
  const Rows& a = extracted.value().first;
  const std::vector<ExprId>& f = extracted.value().second;
  const std::size_t n = a.size();
  const ExprId t = ode.time_var;
  Result<Matrix, MatrixError> m = Matrix::from_rows(a);
  if (!m.ok()) return err(system_error(SysKind::NotLinearInState, m.error().display()));

  auto spectrum = sys_spectrum(a, m.value(), pool);
  if (!spectrum.ok()) return err(spectrum.error());
  const std::vector<ExprId>& lambdas = spectrum.value();

  // Steps 4–6: the Putzer functions and Φ = Σ r_k·P_{k−1}.
  const ExprId zero = pool.integer(0);
  const ExprId one = pool.integer(1);
  Rows p(n, std::vector<ExprId>(n, zero));
  for (std::size_t i = 0; i < n; ++i) p[i][i] = one;
  std::vector<std::vector<std::vector<ExprId>>> phi_parts(n, std::vector<std::vector<ExprId>>(n));
  std::vector<PutzerTerm> terms{{0, one, lambdas[0]}};
  for (std::size_t k = 0; k < n; ++k) {
    // The order within a pass matters: r is advanced first, then multiplied by the product of the
    // earlier factors, and only afterwards does p take in the factor for lambdas[k].
    if (k > 0) terms = putzer_step(terms, lambdas[k], ctx, pool);
    if (std::optional<BudgetExceeded> stop = check_budget()) return err(DsolveSystemFailure{*stop});
    const ExprId rk = putzer_function(terms, t, pool);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        if (p[i][j] != zero) phi_parts[i][j].push_back(pool.mul({rk, p[i][j]}));
      }
    }
    // Multiplies p on the left by A − λ_k·I, where only the diagonal entries of A lose λ_k. The
    // last pass skips this, as no further r would use the product.
    if (k + 1 < n) {
      Rows next(n, std::vector<ExprId>(n, zero));
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
          std::vector<ExprId> sum;
          for (std::size_t l = 0; l < n; ++l) {
            if (p[l][j] == zero) continue;
            const ExprId entry = l == i ? pool.add({a[i][l], neg(lambdas[k], pool)}) : a[i][l];
            sum.push_back(pool.mul({entry, p[l][j]}));
          }
          next[i][j] = sum.empty() ? zero : sys_expanded(pool.add(sum), pool);
        }
      }
      p = std::move(next);
    }
  }
  Rows phi(n, std::vector<ExprId>(n, zero));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (!phi_parts[i][j].empty()) phi[i][j] = sys_expanded(pool.add(phi_parts[i][j]), pool);
    }
  }

  // Step 7: constants named apart from every symbol of the system.
  DsolveContext naming;
  for (ExprId g : ode.rhs) collect_symbol_names(pool, g, naming.used_names);
  for (ExprId x : ode.state_vars) collect_symbol_names(pool, x, naming.used_names);
  std::vector<ExprId> constants;
  for (std::size_t k = 0; k < n; ++k) constants.push_back(fresh_constant(naming, pool));

  std::vector<ExprId> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<ExprId> sum;
    // Since Φ(0) = I, the constants of an unforced system are the initial values of the states.
    // With forcing, y(0) also contains the value of the particular solution at 0.
    for (std::size_t j = 0; j < n; ++j) sum.push_back(pool.mul({phi[i][j], constants[j]}));
    y[i] = sys_expanded(pool.add(sum), pool);
  }

  // A forcing entry whose zero test is undecided counts as present, so it is integrated rather
  // than lost.
  const bool forced = !std::all_of(f.begin(), f.end(), [&](ExprId fi) { return sys_decided_zero(fi, pool); });
  const char* method = "linear_system_putzer";
  if (forced) {
    method = "linear_system_putzer_variation_of_parameters";
    const ExprId minus_t = neg(t, pool);
    std::vector<ExprId> u(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::vector<ExprId> sum;
      for (std::size_t j = 0; j < n; ++j) {
        // Variation of parameters needs Φ(t)^(−1)·f. As A is constant, the inverse of e^{At} is
        // e^{−At}, so putting −t for t replaces a symbolic matrix inversion.
        sum.push_back(pool.mul({substitute_simplified(phi[i][j], t, minus_t, pool), f[j]}));
      }
      const ExprId integrand = sys_expanded(pool.add(sum), pool);
      Result<ExprId, DsolveError> ui = dsolve_needs_integral({integrand}, t, ctx, pool);
      // A budget stop also comes back as a failed integral, so it has to be tested before the
      // result; otherwise the fallback would go on working after the stop.
      if (ctx.stop) return err(DsolveSystemFailure{*ctx.stop});
      if (ui.ok()) {
        u[i] = ui.value();
        continue;
      }
      // With complex eigenvalues the integrand mixes e^{±√−1·ωt} with the
      // forcing's sines and cosines, products the integrator does not take
      // apart; as an exponential polynomial it integrates term by term.
      std::optional<ExprId> direct = sys_exp_poly_integral(integrand, t, pool);
      // When the fallback cannot read the integrand either, the error reported is that of the
      // integrator, which the fallback does not replace.
      if (!direct) return err(system_error(SysKind::Unsupported, ui.error().display()));
      u[i] = *direct;
    }
    // The integrals divide by the distance of a forcing exponent from an
    // eigenvalue: where a parameter closes it, the forcing resonates and the
    // particular solution does not hold. That is a condition of the answer.
    std::vector<ExprId> unknowns{t};
    unknowns.insert(unknowns.end(), ode.state_vars.begin(), ode.state_vars.end());
    unknowns.insert(unknowns.end(), constants.begin(), constants.end());
    for (ExprId ui : u) add_denominator_conditions(ctx, ui, unknowns, pool);
    for (std::size_t i = 0; i < n; ++i) {
      std::vector<ExprId> sum{y[i]};
      // Adds the particular solution Φ·u to Φ·C. For y' = y + 1, u = ∫ e^{−t} dt = −e^{−t}, so Φ·u
      // = −1 and y = C·e^{t} − 1.
      for (std::size_t j = 0; j < n; ++j) sum.push_back(pool.mul({phi[i][j], u[j]}));
      y[i] = sys_expanded(pool.add(sum), pool);
    }
  }

  // The gate reads y and constants, so it has to run before they are moved into the result. A
  // candidate that fails it is not returned; the caller gets the error alone.
  if (auto gate = sys_gate(ode, y, constants, pool); !gate.ok()) return err(gate.error());

  DsolveSystemResult out;
  out.state_vars = ode.state_vars;
  out.y_of_t = std::move(y);
  out.constants = std::move(constants);
  out.fundamental_matrix = std::move(phi);
  out.side_conditions = std::move(ctx.side_conditions);
  out.notes = std::move(ctx.notes);
  out.method = method;
  return out;
}

}  // namespace veltrane
