// The docstrings of the module functions, in registration order (the number
// before each is its registration step).
// clang-format off

#include "module/docstrings.hpp"

namespace veltrane::py {

// 1
const char doc_version[] =
    "version()\n--\n\n"
    "Returns the veltrane-core version string.";

// 2
const char doc__derived_result_context_simplify[] =
    "_derived_result_context_simplify(dr)\n--\n\n"
    "Post-process a :class:`DerivedResult` with algebraic :func:`simplify` when\n"
    "``context(simplify=True)`` is active (Python layer calls this).";

// 3
const char doc_simplify[] =
    "simplify(expr)\n--\n\n"
    "Simplify an expression with the default rule-based simplifier and return a\n"
    "DerivedResult whose log records the steps.";

// 4
const char doc_simplify_egraph[] =
    "simplify_egraph(expr)\n--\n\n"
    "Simplify by equality saturation (e-graph) with the default configuration;\n"
    "returns a DerivedResult.";

// 5
const char doc_simplify_egraph_with[] =
    "simplify_egraph_with(expr, config)\n--\n\n"
    "Simplify using the e-graph backend with a custom [`EgraphConfig`].\n"
    "\n"
    "Use this when you want to disable specific rule sets (e.g. trig or log/exp\n"
    "rules) or tune the phase iteration counts.";

// 7
const char doc_simplify_with[] =
    "simplify_with(expr, rules)\n--\n\n"
    "Rewrite an expression with the given list of RewriteRule objects (from\n"
    "make_rule) until none applies; returns a DerivedResult.";

// 8
const char doc_simplify_expanded[] =
    "simplify_expanded(expr)\n--\n\n"
    "Simplify after expanding products and powers of sums; returns a\n"
    "DerivedResult. A run cut short by the budget or a cancellation raises\n"
    "BudgetExceededError.";

// 9
const char doc_simplify_trig[] =
    "simplify_trig(expr)\n--\n\n"
    "Simplify with trigonometric identities; returns a DerivedResult.";

// 10
const char doc_simplify_trig_normal_form[] =
    "simplify_trig_normal_form(expr)\n--\n\n"
    "Rewrite trigonometric functions into a normal form in sin and cos; returns a\n"
    "DerivedResult.";

// 11
const char doc_simplify_log_exp[] =
    "simplify_log_exp(expr, assumptions=None)\n--\n\n"
    "Simplify logarithms and exponentials (combining or splitting them where the\n"
    "assumptions allow); returns a DerivedResult.";

// 12
const char doc_evaluate[] =
    "evaluate(expr, bindings, *, mode=\"auto\", precision_bits=None)\n--\n\n"
    "Evaluate expr numerically at the given symbol values with the chosen back\n"
    "end (exact rationals, f64, complex f64 or balls; \"auto\" picks one); returns\n"
    "an EvaluationResult, which reports a failing back end instead of raising.\n"
    "\n"
    "Balls are worked at precision_bits (default 128): numbers and the bound\n"
    "balls take that precision. achieved_precision_bits is then what the\n"
    "enclosure holds, floor(log2(|mid| / rad)) capped at the working precision\n"
    "(the working precision for an exact ball, 0 for a ball about 0 or the whole\n"
    "line); after f64 or complex f64 it is 53.";

// 13
const char doc_diff[] =
    "diff(expr, var)\n--\n\n"
    "The derivative of expr with respect to the symbol var, as a DerivedResult.";

// 14
const char doc_diff_forward[] =
    "diff_forward(expr, var)\n--\n\n"
    "The derivative of expr with respect to var by forward-mode differentiation,\n"
    "as a DerivedResult.";

// 15
const char doc_integrate[] =
    "integrate(expr, var)\n--\n\n"
    "Indefinite integral of ``expr`` with respect to the symbol ``var``.\n"
    "\n"
    "Runs the engine's integrator (core_integrate) without the interpreter\n"
    "lock, on the calling thread, so the caller's budget and assumption scopes\n"
    "apply and ``request_cancel()`` from another thread stops it. The routes are\n"
    "tried in a fixed order: the exact routes, then the rule engine (powers,\n"
    "exp/sin/cos/log, x*exp(x), polynomial times sin/cos, exp times sin/cos,\n"
    "products of up to eight sines and cosines by linearisation, reciprocal\n"
    "trigonometric powers, inverse trigonometric functions by parts, the\n"
    "half-angle substitution), rational integration and a search for a\n"
    "substitution u = g(x). Every heuristic answer has passed a derivative\n"
    "check before it is returned.\n"
    "\n"
    "Square roots of polynomials of degree 3 or 4 may be answered with\n"
    "``EllipticF``, ``EllipticE`` and ``EllipticPi`` of an amplitude phi(x).\n"
    "Such an answer holds on one interval: where the radicand is positive on\n"
    "the side of its real roots that the Legendre reduction chose (for\n"
    "1/sqrt(x**3 - x), x > 1), and on each side of a point where phi jumps\n"
    "(for 1/sqrt((x**2 + 1)*(x**2 + 4)), either side of 0). Its\n"
    "``verification`` samples fixed points and may report \"unverified\"\n"
    "when they leave that interval.\n"
    "\n"
    "Returns a :class:`DerivedResult` whose ``value`` is the antiderivative\n"
    "(without a constant of integration) and whose steps name the rules used;\n"
    "assumptions such as a non-zero slope appear in\n"
    "``verification[\"side_conditions\"]``. The result records the integrand\n"
    "and the variable.\n"
    "\n"
    "Raises ``TypeError`` when ``expr`` or ``var`` is not an ``Expr`` or ``var``\n"
    "is not a symbol, ``PoolError`` when they come from different pools,\n"
    "``DepthLimitError`` for an expression nested deeper than 2048,\n"
    "``BudgetExceededError`` (E-BUDGET-001/002/003) when the budget or a\n"
    "cancellation stops the search, and ``IntegrationError`` otherwise:\n"
    "E-INT-001 no route found an antiderivative, E-INT-002 division by zero,\n"
    "E-INT-003 unsupported algebraic extension, E-INT-004 proven to have no\n"
    "elementary antiderivative.";

// 16
const char doc_integrate_definite[] =
    "integrate_definite(expr, var, lower, upper)\n--\n\n"
    "The definite integral of expr for var from lower to upper, as a\n"
    "DerivedResult. The bounds may be Exprs, Python ints or Fractions; raises\n"
    "IntegrationError when no closed form is found.";

// 18
const char doc_integrate_parallel_risch[] =
    "integrate_parallel_risch(expr, var)\n--\n\n"
    "One Risch-Norman (parallel Risch) attempt at an antiderivative of expr in\n"
    "var; returns a ParallelRischResult, declined with a reason when the ansatz\n"
    "fails. An attempt cut short by the budget or a cancellation raises\n"
    "BudgetExceededError.";

// 19
const char doc_apart[] =
    "apart(expr, var)\n--\n\n"
    "The partial-fraction decomposition of the rational expression expr in the\n"
    "symbol var, as an Expr. The side conditions of the last call are read with\n"
    "apart_side_conditions().";

// 20
const char doc_residue[] =
    "residue(expr, var, point)\n--\n\n"
    "Residue at ``point`` of the rational function ``expr`` of the symbol\n"
    "``var`` with rational coefficients, as an exact :class:`Expr`.\n"
    "\n"
    "``point`` is an exact constant of Q(i): an int, a ``fractions.Fraction``,\n"
    "a bool, a ``complex`` whose two parts are integral, or a pair\n"
    "``(re, im)`` of ints or Fractions. Floats, strings and expressions are\n"
    "refused (substitute a value first). The interpreter lock is held.\n"
    "\n"
    "Raises ``TypeError`` when ``expr`` or ``var`` is not an ``Expr`` or ``var``\n"
    "is not a symbol, ``PoolError`` for arguments from different pools,\n"
    "``DepthLimitError`` for an expression nested deeper than 2048, and\n"
    "``VeltraneError`` with E-RESIDUE-001 (not a rational function),\n"
    "E-RESIDUE-002 (zero denominator), E-RESIDUE-003 (pole order too high),\n"
    "E-RESIDUE-004 (division by zero during extraction) or E-RESIDUE-005 (the\n"
    "point is not an exact constant).";

// 21
const char doc_series[] =
    "series(expr, var, point, order)\n--\n\n"
    "The truncated Taylor or Laurent series of expr in var about point (an Expr,\n"
    "int or Fraction), up to the given order, as a Series.";

// 22
const char doc_limit[] =
    "limit(expr, var, point, dir=None)\n--\n\n"
    "The limit of expr as the symbol var tends to point (an Expr, a Python int or\n"
    "Fraction), from both sides, or from the right with dir=\"+\" or the left with\n"
    "dir=\"-\"; returns a DerivedResult. Raises LimitError when the limit does not\n"
    "exist or cannot be decided, or when ball enclosures of expr near the point\n"
    "contradict the value found. Its ``verification`` status is\n"
    "\"numerically_checked\" when those enclosures bore the value out.";

// 23
const char doc_sum_indefinite[] =
    "sum_indefinite(expr, k)\n--\n\n"
    "An antidifference of expr in k (a closed form F with F(k+1) - F(k) = expr)\n"
    "by Gosper's algorithm, as a DerivedResult.";

// 24
const char doc_sum_definite[] =
    "sum_definite(expr, k, lo, hi)\n--\n\n"
    "The sum of expr for k from lo to hi in closed form, as a DerivedResult.";

// 25
const char doc_product_indefinite[] =
    "product_indefinite(expr, k)\n--\n\n"
    "A closed form F of the indefinite product of expr in k (F(k+1)/F(k) = expr),\n"
    "as a DerivedResult.";

// 26
const char doc_product_definite[] =
    "product_definite(expr, k, lo, hi)\n--\n\n"
    "The product of expr for k from lo to hi in closed form, as a DerivedResult.";

// 27
const char doc_solve_linear_recurrence_homogeneous[] =
    "solve_linear_recurrence_homogeneous(n, coeffs, initials)\n--\n\n"
    "The closed form in n of the sequence defined by a homogeneous linear\n"
    "recurrence of order one or two with constant coefficients and its initial\n"
    "values.";

// 28
const char doc_rsolve[] =
    "rsolve(equation, n, seq_name, initials=None)\n--\n\n"
    "Solve a linear recurrence equation with constant coefficients for the\n"
    "sequence seq_name in n, fitting the given initial values.";

// 29
const char doc_verify_wz_pair[] =
    "verify_wz_pair(f, g, n, k)\n--\n\n"
    "Check that (f, g) is a Wilf-Zeilberger pair in n and k: True when\n"
    "f(n+1, k) - f(n, k) = g(n, k+1) - g(n, k) was shown exactly, False otherwise.";

// 32
const char doc_euler_maclaurin[] =
    "euler_maclaurin(summand, k, a, n, *, corrections=2)\n--\n\n"
    "The Euler-Maclaurin expansion of the sum of summand for k from a to n as n\n"
    "tends to infinity, with the given number of Bernoulli correction terms (at\n"
    "most 8); returns an AsymptoticReport.";

// 33
const char doc_coefficient_asymptotics[] =
    "coefficient_asymptotics(gf, z, n)\n--\n\n"
    "The growth of the n-th coefficient of the rational generating function gf in\n"
    "z, as an AsymptoticReport.";

// 35
const char doc_zeilberger[] =
    "zeilberger(term, n, k, *, limits=None, max_order=4, max_degree=16, minimal=False)\n--\n\n"
    "A recurrence in n for the definite sum over k of a hypergeometric term,\n"
    "found by Zeilberger's algorithm, with its certificate and the verdict on\n"
    "whether the recurrence holds for the sum over limits (default 0..n); returns\n"
    "a ZeilbergerCertificate.";

// 38
const char doc_q_zeilberger[] =
    "q_zeilberger(term, q, n, k, *, max_order=3, max_degree=6, minimal=False, n_min=0)\n--\n\n"
    "The q-analogue of zeilberger: a recurrence in n for the sum over k of a\n"
    "q-hypergeometric term, proved exactly in Q(q)(q**n)(q**k) with q\n"
    "transcendental, with the verdict on whether it holds for the sum over all\n"
    "integer k; returns a QZeilbergerCertificate.";

// 39
const char doc_cyclotomic_polynomial[] =
    "cyclotomic_polynomial(pool, d, var=None)\n--\n\n"
    "The d-th cyclotomic polynomial (1 <= d <= 512), monic with integer\n"
    "coefficients, in var (the symbol q of the pool when omitted or None).";

// 41
const char doc_telescope2d[] =
    "telescope2d(term, n, j, k, *, max_order=2, max_a_degree=2, max_cert_degree=3)\n--\n\n"
    "Creative telescoping for a proper hypergeometric term F(n, j, k) with two\n"
    "summation indices: a recurrence sum(a_i(n)*F(n+i, j, k)) = Delta_j(c1*F) +\n"
    "Delta_k(c2*F) with polynomials a_i and rational certificates c1, c2,\n"
    "verified exactly in Q(n, j, k); returns a Telescoping2dCertificate. The\n"
    "search is bounded by the order, the degree of each a_i and the degree of\n"
    "the certificate numerators in each variable; a term outside the proper\n"
    "hypergeometric class, or nothing found within the bounds, raises\n"
    "HolonomicError.";

// 43
const char doc_telescope_md[] =
    "telescope_md(term, n, indices, *, max_order=2, max_a_degree=2, max_cert_degree=2)\n--\n\n"
    "telescope2d for a proper hypergeometric term with any number of summation\n"
    "indices (distinct symbols, at least one): one rational certificate per\n"
    "index, verified exactly; returns a TelescopingMdCertificate. The same\n"
    "bounds and refusals as telescope2d; the search grows quickly with the\n"
    "number of indices.";

// 46
const char doc_binomial_mod[] =
    "binomial_mod(a, b, p, k)\n--\n\n"
    "The binomial coefficient C(a, b) modulo p**k for a prime p, exactly, in\n"
    "machine-word arithmetic (p**k at most 2**62); 0 when b < 0 or b > a.";

// 48
const char doc_asymptotics_from_recurrence[] =
    "asymptotics_from_recurrence(coeffs, n, *, terms=None, start=0)\n--\n\n"
    "The asymptotic behaviour in n of a sequence given by a linear recurrence\n"
    "with polynomial coefficients.";

// 49
const char doc_match_pattern[] =
    "match_pattern(pattern_expr, expr, *, wildcards=True)\n--\n\n"
    "`veltrane.match_pattern(pattern_expr, expr) -> list[dict[str, Expr]]`\n"
    "\n"
    "Find all AC-aware matches of `pattern_expr` anywhere in `expr`.\n"
    "Each match is returned as a dict mapping wildcard names to matched\n"
    "sub-expressions.  Wildcards are symbols whose names start with a\n"
    "lower-case letter.  Set `wildcards=False` to treat every symbol as a literal\n"
    "(e.g. when the pattern is a single variable like `x`).";

// 50
const char doc_make_rule[] =
    "make_rule(lhs, rhs)\n--\n\n"
    "`veltrane.make_rule(lhs, rhs)` — create a rewrite rule from two expressions.\n"
    "\n"
    "Symbols whose names start with a lower-case letter in `lhs` are wildcards\n"
    "that bind to any sub-expression; the same names in `rhs` are replaced by\n"
    "the bound values.\n"
    "\n"
    "Example::\n"
    "\n"
    "    rule = veltrane.make_rule(a*b + a*c, a*(b + c))  # factoring rule\n"
    "    result = veltrane.simplify_with(expr, [rule])";

// 51
const char doc_subs[] =
    "subs(expr, mapping)\n--\n\n"
    "`veltrane.subs(expr, mapping)` — replace sub-expressions.\n"
    "\n"
    "`mapping` is a dict from `Expr` to `Expr`: every sub-expression of `expr`\n"
    "that occurs as a key is replaced by the corresponding value.\n"
    "\n"
    "Example::\n"
    "\n"
    "    y = veltrane.subs(expr, {x: pool.integer(3)})";

// 52
const char doc_sin[] =
    "sin(expr)\n--\n\n"
    "The node sin(expr); nothing is evaluated or simplified.";

// 53
const char doc_cos[] =
    "cos(expr)\n--\n\n"
    "The node cos(expr); nothing is evaluated or simplified.";

// 54
const char doc_exp[] =
    "exp(expr)\n--\n\n"
    "The node exp(expr); nothing is evaluated or simplified.";

// 55
const char doc_log[] =
    "log(expr)\n--\n\n"
    "The node log(expr), the natural logarithm; nothing is evaluated or\n"
    "simplified.";

// 56
const char doc_sqrt[] =
    "sqrt(expr)\n--\n\n"
    "The node sqrt(expr); nothing is evaluated or simplified.";

// 57
const char doc_conjugate[] =
    "conjugate(expr)\n--\n\n"
    "Symbolic complex conjugation (stable top-level export).";

// 58
const char doc_re[] =
    "re(expr)\n--\n\n"
    "Symbolic real-part constructor (stable top-level export).";

// 59
const char doc_im[] =
    "im(expr)\n--\n\n"
    "Symbolic imaginary-part constructor (stable top-level export).";

// 60
const char doc_arg[] =
    "arg(expr)\n--\n\n"
    "Principal argument ``arg(z)``, with values in (−π, π].\n"
    "\n"
    "Only domain-safe literal simplifications are applied; branch-cut cases\n"
    "remain symbolic.";

// 61
const char doc_tan[] =
    "tan(expr)\n--\n\n"
    "The node tan(expr); nothing is evaluated or simplified.";

// 62
const char doc_sinh[] =
    "sinh(expr)\n--\n\n"
    "The node sinh(expr); nothing is evaluated or simplified.";

// 63
const char doc_cosh[] =
    "cosh(expr)\n--\n\n"
    "The node cosh(expr); nothing is evaluated or simplified.";

// 64
const char doc_tanh[] =
    "tanh(expr)\n--\n\n"
    "The node tanh(expr); nothing is evaluated or simplified.";

// 65
const char doc_asin[] =
    "asin(expr)\n--\n\n"
    "The node asin(expr); nothing is evaluated or simplified.";

// 66
const char doc_acos[] =
    "acos(expr)\n--\n\n"
    "The node acos(expr); nothing is evaluated or simplified.";

// 67
const char doc_atan[] =
    "atan(expr)\n--\n\n"
    "The node atan(expr); nothing is evaluated or simplified.";

// 68
const char doc_asinh[] =
    "asinh(expr)\n--\n\n"
    "The node asinh(expr); nothing is evaluated or simplified.";

// 69
const char doc_acosh[] =
    "acosh(expr)\n--\n\n"
    "The node acosh(expr); nothing is evaluated or simplified.";

// 70
const char doc_atanh[] =
    "atanh(expr)\n--\n\n"
    "The node atanh(expr); nothing is evaluated or simplified.";

// 71
const char doc_erf[] =
    "erf(expr)\n--\n\n"
    "The node erf(expr), the error function; nothing is evaluated or simplified.";

// 72
const char doc_erfc[] =
    "erfc(expr)\n--\n\n"
    "The node erfc(expr), the complementary error function; nothing is evaluated\n"
    "or simplified.";

// 73
const char doc_exp_integral_ei[] =
    "exp_integral_ei(expr)\n--\n\n"
    "Exponential integral ``Ei(x)`` (DLMF 6.2.5).\n"
    "\n"
    "``d/dx Ei(x) = exp(x)/x``.";

// 74
const char doc_log_integral[] =
    "log_integral(expr)\n--\n\n"
    "Logarithmic integral ``li(x)`` (DLMF 6.2.8), a Cauchy principal value for\n"
    "``x > 1``.\n"
    "\n"
    "``d/dx li(x) = 1/log(x)``.";

// 75
const char doc_sin_integral[] =
    "sin_integral(expr)\n--\n\n"
    "Sine integral ``Si(x)`` (DLMF 6.2.9).\n"
    "\n"
    "``d/dx Si(x) = sin(x)/x``.";

// 76
const char doc_cos_integral[] =
    "cos_integral(expr)\n--\n\n"
    "Cosine integral ``Ci(x)`` (DLMF 6.2.11).\n"
    "\n"
    "``d/dx Ci(x) = cos(x)/x``.";

// 77
const char doc_sinh_integral[] =
    "sinh_integral(expr)\n--\n\n"
    "Hyperbolic sine integral ``Shi(x)`` (DLMF 6.2.15).\n"
    "\n"
    "``d/dx Shi(x) = sinh(x)/x``.";

// 78
const char doc_cosh_integral[] =
    "cosh_integral(expr)\n--\n\n"
    "Hyperbolic cosine integral ``Chi(x)`` (DLMF 6.2.16).\n"
    "\n"
    "``d/dx Chi(x) = cosh(x)/x``.";

// 79
const char doc_abs[] =
    "abs(expr)\n--\n\n"
    "The node abs(expr); nothing is evaluated or simplified.";

// 80
const char doc_sign[] =
    "sign(expr)\n--\n\n"
    "The node sign(expr); nothing is evaluated or simplified.";

// 81
const char doc_floor[] =
    "floor(expr)\n--\n\n"
    "The node floor(expr); nothing is evaluated or simplified.";

// 82
const char doc_ceil[] =
    "ceil(expr)\n--\n\n"
    "The node ceil(expr); nothing is evaluated or simplified.";

// 83
const char doc_round[] =
    "round(expr)\n--\n\n"
    "The node round(expr); nothing is evaluated or simplified.";

// 84
const char doc_gamma[] =
    "gamma(expr)\n--\n\n"
    "The node gamma(expr), Euler's gamma function; nothing is evaluated or\n"
    "simplified.";

// 85
const char doc_lambert_w[] =
    "lambert_w(expr)\n--\n\n"
    "Principal-branch Lambert W₀(x), with W(x)·e^W(x) = x.\n"
    "\n"
    "Stable top-level export, also re-exported from the ``veltrane.experimental``\n"
    "namespace.";

// 86
const char doc_digamma[] =
    "digamma(expr)\n--\n\n"
    "Digamma ψ(x) = Γ′(x)/Γ(x).\n"
    "\n"
    "Stable top-level export, also re-exported from the ``veltrane.experimental``\n"
    "namespace.";

// 87
const char doc_bessel_j0[] =
    "bessel_j0(expr)\n--\n\n"
    "Bessel function of the first kind, order 0: J₀(x).\n"
    "\n"
    "Stable top-level export, also re-exported from the ``veltrane.experimental``\n"
    "namespace.";

// 88
const char doc_bessel_j1[] =
    "bessel_j1(expr)\n--\n\n"
    "Bessel function of the first kind, order 1: J₁(x).\n"
    "\n"
    "Stable top-level export, also re-exported from the ``veltrane.experimental``\n"
    "namespace.";

// 89
const char doc_trigamma[] =
    "trigamma(expr)\n--\n\n"
    "Trigamma ψ₁(x) = ψ′(x) = Σ_{k≥0} (x+k)⁻².\n"
    "\n"
    "This is what :func:`digamma` differentiates to. Differentiating ``trigamma``\n"
    "itself raises ``E-DIFF-001``: no binary polygamma exists to continue the\n"
    "ladder.";

// 90
const char doc_fresnels[] =
    "fresnels(expr)\n--\n\n"
    "Fresnel sine integral ``S(x) = ∫₀ˣ sin(π t²/2) dt`` in the normalised (π/2)\n"
    "convention.\n"
    "\n"
    "``S(∞) = 1/2`` and ``d/dx S(x) = sin(π x²/2)``. The unnormalised integral of\n"
    "``sin(t²)`` is a different function.";

// 91
const char doc_fresnelc[] =
    "fresnelc(expr)\n--\n\n"
    "Fresnel cosine integral ``C(x) = ∫₀ˣ cos(π t²/2) dt`` in the normalised (π/2)\n"
    "convention.\n"
    "\n"
    "``C(∞) = 1/2`` and ``d/dx C(x) = cos(π x²/2)``.";

// 92
const char doc_dilog[] =
    "dilog(expr)\n--\n\n"
    "Dilogarithm ``Li₂(x) = Σ_{k≥1} xᵏ/k²``, principal branch, with the branch cut\n"
    "along [1, ∞).\n"
    "\n"
    "Real on (−∞, 1] with ``Li₂(1) = π²/6``; numeric evaluation declines for\n"
    "``x > 1``. ``d/dx Li₂(x) = −log(1 − x)/x``. No general polylogarithm is\n"
    "offered (``Li₁(x)`` is simply ``−log(1 − x)``).";

// 93
const char doc_heaviside[] =
    "heaviside(expr)\n--\n\n"
    "Heaviside step ``θ(x)``, a registered primitive with ``θ(0) = 1/2``.\n"
    "\n"
    "Surfaced under the ``veltrane.experimental`` namespace beside the\n"
    "experimental Laplace transform.";

// 94
const char doc_dirac_delta[] =
    "dirac_delta(expr)\n--\n\n"
    "Dirac delta ``δ(x)``, a registered primitive and the derivative of\n"
    ":func:`heaviside`.\n"
    "\n"
    "Also surfaced under the ``veltrane.experimental`` namespace.";

// 95
const char doc_dsolve[] =
    "dsolve(equation, x, y, derivs, assumptions=None)\n--\n\n"
    "Solve the ordinary differential equation equation = 0 for the function y of x\n"
    "in closed form. derivs lists the symbols standing for y', y'', ... in order;\n"
    "their number is the order. First order: the Clairaut, separable, linear,\n"
    "Bernoulli, exact (with an integrating factor in x or in y), homogeneous and\n"
    "Riccati classes. Order two and higher: linear equations with constant\n"
    "coefficients (numbers or symbols), and at order two also the Euler-Cauchy form\n"
    "and reduction of order; a forcing term is handled by undetermined coefficients\n"
    "or variation of parameters. Every answer is verified by substitution. A\n"
    "characteristic root without a small denominator stays a 53-bit Float (the\n"
    "frequency sqrt(3)/2 of y''' - y = 0); such an answer is verified numerically.\n"
    "Returns one dict per solution with the keys y_of_x, implicit_relation, form,\n"
    "constants, method, side_conditions and notes; the side conditions and notes say\n"
    "what an answer with symbolic coefficients assumed, and assumptions (an\n"
    "Assumptions object of the same pool) can settle them. Failures raise\n"
    "``ValueError`` with the engine's text; a budget stop raises\n"
    "``BudgetExceededError``.";

// 96
const char doc_dsolve_system[] =
    "dsolve_system(ode, assumptions=None)\n--\n\n"
    "Solve a linear system of first-order ODEs in closed form.\n"
    "\n"
    "Failures raise ``ValueError`` with the engine's text. Their codes:\n"
    "``E-ODE-030`` the system is not linear in the state, ``E-ODE-031`` a\n"
    "coefficient depends on the independent variable, ``E-ODE-032`` no closed-form\n"
    "spectrum, ``E-ODE-033`` a forcing term whose integral is not elementary,\n"
    "``E-ODE-034`` the candidate failed the substitution check.";

// 97
const char doc_laplace_transform[] =
    "laplace_transform(f, t, s)\n--\n\n"
    "The unilateral Laplace transform of ``f`` in ``t``, as an expression in ``s``,\n"
    "by a table of rules (nothing is integrated). Hypotheses on symbolic\n"
    "parameters are reported by ``transform_side_conditions()``; a refusal is a\n"
    "``ValueError`` whose text ends with its code (``E-TRANSFORM-001`` to ``003``).";

// 98
const char doc_inverse_laplace_transform[] =
    "inverse_laplace_transform(big_f, s, t)\n--\n\n"
    "The inverse Laplace transform of ``big_f`` in ``s``, through partial\n"
    "fractions and a table of linear and quadratic poles with delays e^(-a s).\n"
    "Refusals are ``ValueError`` (``E-TRANSFORM-002``, ``003``).";

// 99
const char doc_fourier_transform[] =
    "fourier_transform(f, x, xi)\n--\n\n"
    "The Fourier transform ∫ f(x) e^(-2πixξ) dx (unitary, ordinary frequency) by\n"
    "a table of pairs; π is the Positive symbol ``pi``. Refusals are\n"
    "``ValueError`` (``E-TRANSFORM-011``, ``012``).";

// 100
const char doc_inverse_fourier_transform[] =
    "inverse_fourier_transform(g, xi, x)\n--\n\n"
    "The inverse Fourier transform: the forward transform of ``g`` in ``xi`` at\n"
    "-x. Its refusals carry the ``fourier_transform:`` texts.";

// 101
const char doc_z_transform[] =
    "z_transform(a, n, z)\n--\n\n"
    "The unilateral Z transform ∑ a[n] z^(-n) by a table, the scaling and the\n"
    "differentiation theorems. It leaves ``transform_side_conditions()`` as the\n"
    "previous transform left it. Refusals are ``ValueError`` (``E-TRANSFORM-101``,\n"
    "``103``).";

// 102
const char doc_inverse_z_transform[] =
    "inverse_z_transform(big_x, z, n)\n--\n\n"
    "The inverse Z transform of a rational ``big_x``: the sine and cosine images,\n"
    "then partial fractions of X(z)/z. Terms needing a Kronecker delta are\n"
    "refused (``ValueError``, ``E-TRANSFORM-102``, ``103``).";

// 103
const char doc_transform_side_conditions[] =
    "transform_side_conditions()\n--\n\n"
    "The hypotheses the last transform on this thread assumed about symbolic\n"
    "parameters, one text each (\"a ≠ 0\", \"w > 0\", \"a ∈ NonNegative\"). An empty\n"
    "list means every branch taken was forced by the input. Reading does not\n"
    "clear it.";

// 104
const char doc_apart_side_conditions[] =
    "apart_side_conditions()\n--\n\n"
    "The side conditions (as texts) under which the last apart call of this\n"
    "thread is valid, such as denominators assumed non-zero.";

// 105
const char doc_multilimit[] =
    "multilimit(f, x, y, a, b)\n--\n\n"
    "The limit of f as (x, y) tends to (a, b), where x and y are symbols and a, b\n"
    "are Exprs, ints or Fractions. Returns a dict: {\"status\": \"value\", \"value\":\n"
    "...}, {\"status\": \"dne\", \"path_a\": ..., \"path_b\": ...} with two paths whose\n"
    "limits differ, or {\"status\": \"undecided\"}.";

// 106
const char doc_asymptotic_expand[] =
    "asymptotic_expand(f, var, n_terms)\n--\n\n"
    "The first n_terms terms (at most 40) of the expansion of f as var tends to\n"
    "+infinity, most significant first, as a list of Expr; each term is checked\n"
    "numerically.";

// 107
const char doc_puiseux_series[] =
    "puiseux_series(expr, var, point, order)\n--\n\n"
    "The expansion of ``expr`` about ``var = point`` in rational powers of\n"
    "``var - point``, every term below ``order`` kept: the sibling of\n"
    ":func:`series` for the expansions an ordinary series cannot represent\n"
    "(sqrt(x) has valuation 1/2). The expansion is returned only after it was\n"
    "checked; one that cannot be confirmed raises ``SeriesError``\n"
    "(``E-SERIES-006``).";

// 108
const char doc_series_solve[] =
    "series_solve(x, p, q, r, x0, order)\n--\n\n"
    "Exact power-series solutions of p y'' + q y' + r y = 0 about x0: two power\n"
    "series at an ordinary point, the Frobenius solutions (with a logarithm term\n"
    "where needed) at a regular singular point. Returns a dict with \"kind\",\n"
    "\"order\", \"x0\" and \"solutions\" (each with \"exponent\", \"coeffs\",\n"
    "\"log_coeff\" and \"expr\", truncated at order). Failures raise ValueError,\n"
    "as does an x0 that is or holds NaN or an infinity.";

// 110
const char doc_atan2[] =
    "atan2(y, x)\n--\n\n"
    "The node atan2(y, x), the angle of the point (x, y); nothing is evaluated.";

// 111
const char doc_min[] =
    "min(a, b)\n--\n\n"
    "The node min(a, b); nothing is evaluated.";

// 112
const char doc_max[] =
    "max(a, b)\n--\n\n"
    "The node max(a, b); nothing is evaluated.";

// 113
const char doc_elliptic_k[] =
    "elliptic_k(m)\n--\n\n"
    "Complete elliptic integral of the first kind, ``EllipticK(m)``.";

// 114
const char doc_elliptic_e[] =
    "elliptic_e(arg1, arg2=None)\n--\n\n"
    "Elliptic integral of the second kind.\n"
    "\n"
    "With one argument, the complete integral ``EllipticE(m)``; with two, the\n"
    "incomplete integral ``EllipticE(phi, m)``.";

// 115
const char doc_elliptic_f[] =
    "elliptic_f(phi, m)\n--\n\n"
    "Incomplete elliptic integral of the first kind, ``EllipticF(phi, m)``.";

// 116
const char doc_elliptic_pi[] =
    "elliptic_pi(n, phi, m)\n--\n\n"
    "Incomplete elliptic integral of the third kind, ``EllipticPi(n, phi, m)``.";

// 131
const char doc_grad[] =
    "grad(expr, vars)\n--\n\n"
    "`veltrane.grad(expr, vars)` — all partial derivatives at once.\n"
    "\n"
    "Returns the list ``[∂expr/∂vars[0], ∂expr/∂vars[1], …]``. Uses reverse-mode\n"
    "(adjoint) accumulation: the cost is linear in the size of the expression\n"
    "graph whatever the number of variables, where repeated :func:`diff` costs\n"
    "that size times the number of variables.";

// 132
const char doc_jacobian[] =
    "jacobian(f_vec, x_vec)\n--\n\n"
    "`veltrane.jacobian(f_vec, x_vec)` — compute the Jacobian matrix\n"
    "``J[i][j] = ∂f_vec[i]/∂x_vec[j]``.";

// 135
const char doc_lower_to_first_order[] =
    "lower_to_first_order(var, rhs, order, time_var)\n--\n\n"
    "The first-order ODE system equivalent to var^(order) = rhs in time_var, with\n"
    "the derivatives as new state variables; returns an ODE.";

// 137
const char doc_ode_integrate_rk4[] =
    "ode_integrate_rk4(ode, y0, t_start, t_end, h=0.01, max_steps=1000000)\n--\n\n"
    "Integrate the ODE from y0 at t_start to t_end with the classical fixed-step\n"
    "Runge-Kutta method (step h > 0); returns an OdeTrajectory.";

// 138
const char doc_ode_integrate_rk45[] =
    "ode_integrate_rk45(ode, y0, t_start, t_end, h_init=0.01, h_min=1e-12, h_max=1.0, rtol=1e-6, atol=1e-9, max_steps=1000000)\n--\n\n"
    "Integrate the ODE from y0 at t_start to t_end with adaptive Dormand-Prince\n"
    "steps under the given tolerances; returns an OdeTrajectory. A step that\n"
    "misses the tolerances at h_min raises OdeError E-ODE-021.";

// 140
const char doc_pantelides[] =
    "pantelides(dae)\n--\n\n"
    "Structural index reduction of a DAE by Pantelides' algorithm: equations\n"
    "left unmatched by a maximum matching to each variable's highest derivative\n"
    "in the system (the variable itself where no derivative of it occurs) are\n"
    "differentiated in time, round after round. Returns the reduced DAE, the\n"
    "input's equations first, with index = the structural index (the most\n"
    "times an equation was differentiated, plus one when an algebraic variable\n"
    "remains). Where that index passes 10 raises ValueError \"DAE structural\n"
    "index too high (> 10)\"; a failed differentiation raises ValueError.";

// 144
const char doc_resistor[] =
    "resistor(name, resistance)\n--\n\n"
    "A resistor with ports <name>.p and <name>.n and the one equation\n"
    "v_p - v_n - R*i_p. It has no equation for i_n: currents balance only\n"
    "through connections, and no component sets a ground. Returns a dict with\n"
    "the keys name, n_equations, n_ports and component.";

// 145
const char doc_capacitor[] =
    "capacitor(name, capacitance)\n--\n\n"
    "A capacitor with ports <name>.p and <name>.n, the state <name>.vc and the\n"
    "equations C*d<name>.vc/dt - i_p and vc - (v_p - v_n). It has no equation\n"
    "for i_n: currents balance only through connections, and no component sets\n"
    "a ground. Returns a dict with the keys name, n_equations, n_ports and\n"
    "component.";

// 146
const char doc_voltage_source[] =
    "voltage_source(name, voltage)\n--\n\n"
    "An ideal voltage source with ports <name>.p and <name>.n and the one\n"
    "equation v_p - v_n - V. It has no equation for i_n: currents balance only\n"
    "through connections, and no component sets a ground. Returns a dict with\n"
    "the keys name, n_equations, n_ports and component.";

// 148
const char doc_sensitivity_system[] =
    "sensitivity_system(ode, params)\n--\n\n"
    "The ODE extended by the sensitivities of its state with respect to params,\n"
    "as a SensitivitySystem.";

// 149
const char doc_adjoint_system[] =
    "adjoint_system(ode, objective_grad)\n--\n\n"
    "The adjoint (costate) ODE of ode for the gradient of an objective,\n"
    "dlambda/dt = -J^T lambda, with the gradient entries as the costates'\n"
    "terminal conditions: they hold at the end T of the time interval and print\n"
    "as lambda_x(T). No time reversal is applied.";

// 152
const char doc_compile_expr[] =
    "compile_expr(expr, inputs)\n--\n\n"
    "Compile expr as a numeric function of the symbols in inputs; returns a\n"
    "CompiledFn that evaluates it on floats.";

// 153
const char doc_eval_expr[] =
    "eval_expr(expr, bindings)\n--\n\n"
    "Evaluate a symbolic expression numerically using the interpreter.\n"
    "\n"
    "`bindings` is a dict mapping Expr → float.";

// 154
const char doc_jit_is_available[] =
    "jit_is_available()\n--\n\n"
    "True when this build can compile expressions to native code.";

// 155
const char doc__build_features[] =
    "_build_features()\n--\n\n"
    "Return the build feature flags compiled into this extension.\n"
    "\n"
    "The flags describe the installed artefact, not the project defaults, and say\n"
    "nothing about Python fallback functions. Every key names something a caller\n"
    "can reach.";

// 159
const char doc_interval_eval[] =
    "interval_eval(expr, bindings, prec=None)\n--\n\n"
    "Evaluate expr with ball arithmetic, each symbol of bindings ranging over\n"
    "its ArbBall; returns an ArbBall that encloses every value. The work runs at\n"
    "prec bits (default 128): numbers and the bound balls take that precision.\n"
    "Raises ValueError when there is no enclosure (an unbound symbol, or a value\n"
    "outside a function's real domain, such as the square root or a fractional\n"
    "power of a ball holding negative numbers).";

// 160
const char doc_simplify_par[] =
    "simplify_par(expr)\n--\n\n"
    "Simplify the independent subexpressions of expr in parallel; returns a\n"
    "DerivedResult.";

// 161
const char doc_simplify_redex[] =
    "simplify_redex(expr)\n--\n\n"
    "Simplify by repeated reduction of reducible subterms; returns a\n"
    "DerivedResult.";

// 162
const char doc_simplify_auto[] =
    "simplify_auto(expr)\n--\n\n"
    "Simplify with the strategy chosen automatically for the shape of expr;\n"
    "returns a DerivedResult.";

// 163
const char doc_simplify_strategy[] =
    "simplify_strategy(expr)\n--\n\n"
    "The strategy simplify_auto would choose for expr, as a str:\n"
    "\"level_scheduled\" or \"fork_join\". Nothing is simplified.";

// 164
const char doc_horner[] =
    "horner(expr, var)\n--\n\n"
    "expr rewritten as a polynomial in var in Horner form, as an Expr.";

// 165
const char doc_emit_c[] =
    "emit_c(expr, var, var_name=\"x\", fn_name=\"eval_poly\")\n--\n\n"
    "C source of a function fn_name(var_name) that evaluates the polynomial expr\n"
    "in var in Horner form.";

// 166
const char doc_emit_c_expr[] =
    "emit_c_expr(expr, vars, var_names=None, fn_name=\"f\")\n--\n\n"
    "C source of a function fn_name that evaluates expr at the symbols vars.";

// 167
const char doc_emit_c_vec[] =
    "emit_c_vec(exprs, vars, var_names=None, fn_name=\"eval_vec\")\n--\n\n"
    "C source of a function fn_name that evaluates every expression of exprs at\n"
    "the symbols vars into an output array.";

// 168
const char doc_collect_like_terms[] =
    "collect_like_terms(expr)\n--\n\n"
    "expr with like terms of its sums collected (equal terms added, coefficients\n"
    "combined), as a DerivedResult whose value is the collected Expr.";

// 169
const char doc_simplify_pauli[] =
    "simplify_pauli(expr)\n--\n\n"
    "Simplify products of Pauli matrices with their algebra; returns a\n"
    "DerivedResult.";

// 170
const char doc_simplify_clifford_orthogonal[] =
    "simplify_clifford_orthogonal(expr)\n--\n\n"
    "Simplify products of Clifford algebra generators with an orthogonal metric;\n"
    "returns a DerivedResult.";

// 171
const char doc_poly_normal[] =
    "poly_normal(expr, vars)\n--\n\n"
    "expr as a polynomial in the symbols vars, expanded to its normal form;\n"
    "returns an Expr.";

// 172
const char doc_cancel[] =
    "cancel(expr, vars=None)\n--\n\n"
    "The rational expression expr as one fraction with common factors of\n"
    "numerator and denominator cancelled, polynomial in the symbols vars (by\n"
    "default every symbol of expr); returns an Expr.";

// 173
const char doc_together[] =
    "together(expr, vars=None)\n--\n\n"
    "The rational expression expr as one fraction over a common denominator,\n"
    "polynomial in the symbols vars (by default every symbol of expr); returns an\n"
    "Expr.";

// 175
const char doc_piecewise[] =
    "piecewise(branches, default)\n--\n\n"
    "Build a piecewise expression from a list of ``(condition_expr, value_expr)``\n"
    "pairs and a ``default`` value.\n"
    "\n"
    "Conditions must be predicate expressions built with the pool's predicate\n"
    "constructors (``pool.lt``, ``pool.le``, ``pool.gt``, ``pool.ge`` and the\n"
    "others).";

// 176
const char doc_satisfiable[] =
    "satisfiable(formula)\n--\n\n"
    "Decide whether the boolean formula has a satisfying assignment: False when\n"
    "it has none, True or a dict of witness values when it has one, None when\n"
    "undecided.";

// 177
const char doc_And[] =
    "And(a, b)\n--\n\n"
    "The conjunction node And(a, b), built exactly as given.";

// 178
const char doc_Or[] =
    "Or(a, b)\n--\n\n"
    "The disjunction node Or(a, b), built exactly as given.";

// 179
const char doc_Not[] =
    "Not(a)\n--\n\n"
    "The negation node Not(a).";

// 180
const char doc_Forall[] =
    "Forall(var, body)\n--\n\n"
    "The universally quantified formula: for all var, body.";

// 181
const char doc_Exists[] =
    "Exists(var, body)\n--\n\n"
    "The existentially quantified formula: there exists var with body.";

// 182
const char doc_decide[] =
    "decide(formula)\n--\n\n"
    "Decide a closed polynomial sentence over the reals with at most two\n"
    "quantifiers. Returns (truth, witness): the witness maps each bound symbol's\n"
    "name to an exact rational text such as \"1/3\" when an existential sentence\n"
    "was found true at rational points, else None. Raises CadError where the\n"
    "answer would need irrational algebraic sample points.";

// 183
const char doc_cad_project[] =
    "cad_project(polys, elim_var)\n--\n\n"
    "The cylindrical algebraic decomposition projection of polys eliminating\n"
    "elim_var: the resultants of each polynomial with its derivative and of each\n"
    "pair, normalised, ordered by expression id.";

// 186
const char doc_bounds_supported[] =
    "bounds_supported(expr)\n--\n\n"
    "True when the certified-bounds engine can evaluate every function in expr.";

// 187
const char doc_bound_on_box[] =
    "bound_on_box(expr, box, *, order=6, prec=128, tol=1e-9, max_subdivisions=2048)\n--\n\n"
    "Certified lower and upper bounds of expr over the box, a list of (var, lo,\n"
    "hi), by Taylor models with subdivision; returns an Enclosure.";

// 188
const char doc_verified_integral[] =
    "verified_integral(expr, var, a, b, *, order=8, prec=128, tol=1e-9, max_subdivisions=4096)\n--\n\n"
    "A certified enclosure of the integral of expr for var from a to b; returns\n"
    "an Enclosure.";

// 189
const char doc_verified_no_roots[] =
    "verified_no_roots(expr, box, *, order=6, prec=128, tol=1e-9, max_subdivisions=2048)\n--\n\n"
    "Decide with a certificate whether expr has no zero in the box, a list of\n"
    "(var, lo, hi).";

// 190
const char doc_verified_sign[] =
    "verified_sign(expr, box, predicate, *, order=6, prec=128, tol=1e-9, max_subdivisions=2048)\n--\n\n"
    "Decide with a certificate whether expr satisfies the sign predicate (such as\n"
    "\">0\") on the whole box.";

// 192
const char doc_sos_decompose[] =
    "sos_decompose(expr, vars, *, basis_degree=None)\n--\n\n"
    "A proof that the polynomial expr in vars is non-negative everywhere: an\n"
    "exact sum of squares expr = sum(w*q**2) with rational weights w (or the\n"
    "same for (sum of vars**2)**N * expr), returned as a PositivityCertificate\n"
    "after exact verification. basis_degree bounds the degree of the q (half\n"
    "the degree of expr when None). Raises SosError when expr is not a\n"
    "polynomial in vars, when a point makes it negative, or when the bounded\n"
    "search finds no certificate (undecided, not a refutation).";

// 193
const char doc_prove_nonneg[] =
    "prove_nonneg(expr, vars, *, constraints=None, basis_degree=None, level=2)\n--\n\n"
    "A proof that the polynomial expr is non-negative wherever every constraint\n"
    "g >= 0 holds: expr as a combination of sums of squares times products of\n"
    "at most level constraints, returned as a PositivityCertificate after\n"
    "exact verification (without constraints it is sos_decompose). Raises\n"
    "SosError as sos_decompose does; a point that meets the constraints and\n"
    "makes expr negative is named in the message.";

// 194
const char doc_cad_lift[] =
    "cad_lift(polys, main_var)\n--\n\n"
    "The lifting phase of a cylindrical algebraic decomposition of polys in\n"
    "main_var: one RootInterval per distinct real root of their product.";

// 195
const char doc_routh_hurwitz[] =
    "routh_hurwitz(poly, var)\n--\n\n"
    "The Routh-Hurwitz stability condition of the polynomial poly in the symbol\n"
    "var, whose coefficients may hold parameters: a dict with \"degree\",\n"
    "\"first_column\" (the Routh array's first column, top to bottom) and\n"
    "\"condition\" (a\n"
    "predicate that holds exactly when the coefficient of var**degree is not 0\n"
    "and every root of poly has a negative real part: at parameter values that\n"
    "make that coefficient vanish it is false, whatever the roots of the\n"
    "polynomial of lower degree left there). Degrees up to 24.";

// 196
const char doc_to_lean[] =
    "to_lean(arg)\n--\n\n"
    "Lean 4 source (Mathlib) certifying arg, or \"\" when no complete proof\n"
    "can be written. For an Expr, the steps of its default simplification\n"
    "(\"\" when nothing is rewritten); for a DerivedResult, its recorded\n"
    "integral, limit, sum or product, else its derivation log. The text is\n"
    "not checked by Lean here; it targets Mathlib before the mid-2025 lemma\n"
    "renames.";

// 197
const char doc_to_smtlib[] =
    "to_smtlib(formula, logic=\"auto\", *, check_sat=True, get_model=True)\n--\n\n"
    "The boolean formula as an SMT-LIB 2 script in the given logic, with\n"
    "(check-sat) and (get-model) commands unless turned off.";

// 198
const char doc_to_stablehlo[] =
    "to_stablehlo(expr, inputs, fn_name=\"veltrane_fn\")\n--\n\n"
    "expr as a StableHLO (MLIR) module with a function fn_name of the symbols in\n"
    "inputs.";

// 210
const char doc_solve_numerical[] =
    "solve_numerical(equations, vars, *, max_bezout_paths=None, certify_prec_bits=None)\n--\n\n"
    "The real solutions of a square polynomial system by homotopy\n"
    "continuation, one CertifiedSolution each: coordinates, a ball per\n"
    "coordinate proved by a Krawczyk test to hold the root (infinite radius\n"
    "when the test fails, as at a multiple root, which is listed once), the\n"
    "residual and Smale's alpha estimate. Realness and distinctness are\n"
    "proved by the balls, so close roots stay apart and complex roots beside\n"
    "the real line are not listed. A system with infinitely many complex\n"
    "solutions is refused (HomotopyError E-HOMOTOPY-005). A RuntimeWarning\n"
    "says when paths were given up (or ended at one point in several\n"
    "variables), when the solution set could not be shown to be finite, or\n"
    "when a solution lies beyond the double range, so that the list may be\n"
    "incomplete. In one variable every real root is listed.";

// 211
const char doc_diophantine[] =
    "diophantine(equation, vars)\n--\n\n"
    "The integer solutions of equation = 0 in the two variables vars, as a\n"
    "DiophantineSolution: a linear family in the integer parameter _t, every\n"
    "integer point of x**2 + y**2 = n (all signs), the fundamental unit of\n"
    "x**2 - D*y**2 = 1, or for x**2 - D*y**2 = N the unit and one fundamental\n"
    "solution per class (pell_classes): every solution is\n"
    "+-(x0 + y0*sqrt(D))*(ux + uy*sqrt(D))**k for one of them. Pell pairs are\n"
    "(X, Y) with X the variable whose square has the positive coefficient.";

// 212
const char doc_solve[] =
    "solve(equations, vars, *, numeric=False, method=\"groebner\")\n--\n\n"
    "Solve the equations (each meaning expr = 0) for vars. \"groebner\": the exact\n"
    "solver (a lex basis and back-substitution of degree at most 2, for one\n"
    "equation in one variable the closed forms of sin/cos/tan, Lambert and\n"
    "exp/log shapes first); a list of dicts from variable to value, [] when\n"
    "there is no solution, or a GroebnerBasis when no finite list was found.\n"
    "numeric=True gives the real solutions with float values (a value that\n"
    "holds a parameter stays exact) and answers a degree above 2 by homotopy\n"
    "continuation, which method=\"homotopy\" uses directly (it refuses a\n"
    "system with infinitely many complex solutions, and a RuntimeWarning says\n"
    "when its list may be incomplete). Assumed non-zero expressions are read\n"
    "back with solve_side_conditions().";

// 213
const char doc_solve_side_conditions[] =
    "solve_side_conditions()\n--\n\n"
    "The side conditions of the last solve call of this thread, as texts\n"
    "\"<e> ≠ 0\"; reading does not clear them.";

// 214
const char doc_triangularize[] =
    "triangularize(equations, vars)\n--\n\n"
    "A decomposition of the polynomial system into regular chains, one list of\n"
    "RegularChain objects; SolverError E-SOLVE-004 when the lex basis does not\n"
    "extract to a triangular set.";

// 215
const char doc_primary_decomposition[] =
    "primary_decomposition(polys, vars)\n--\n\n"
    "The certified primary decomposition of the ideal generated by polys over\n"
    "the rationals, in lex order over vars: a list of PrimaryComponent, each\n"
    "with its primary ideal and associated prime. Ideals outside the certified\n"
    "classes (monomial, principal, zero-dimensional in shape position and their\n"
    "splits) raise VeltraneError E-IDEAL-006; a generator whose factorisation\n"
    "would run unstoppably for more than minutes, E-IDEAL-007.";

// 216
const char doc_radical[] =
    "radical(polys, vars=None)\n--\n\n"
    "The certified radical of the ideal generated by polys over the rationals,\n"
    "as a lex GroebnerBasis over vars (by default the free symbols, in creation\n"
    "order). Ideals whose radical cannot be certified raise VeltraneError\n"
    "E-IDEAL-005.";

// 217
const char doc_rosenfeld_groebner[] =
    "rosenfeld_groebner(dae, order=None, max_prolong_rounds=None, params=None, eliminate=None, minimal=False)\n--\n\n"
    "Differential elimination of a DAE by prolongation: the equations are\n"
    "differentiated in time round after round (at most max_prolong_rounds,\n"
    "default 8), each new derivative becoming a ring variable, and a Groebner\n"
    "basis (order default grevlex) of everything collected is computed. With\n"
    "params the parameters stay in the coefficient field and the result is a\n"
    "ParametricRosenfeldGroebnerResult; eliminate and minimal track and stop at\n"
    "the first round whose elimination ideal is non-empty.";

// 218
const char doc_dae_index_reduce[] =
    "dae_index_reduce(dae, order=None)\n--\n\n"
    "Index reduction of a DAE: Pantelides' algorithm, and when the structural\n"
    "index is too high, differential elimination with 8 prolongation rounds.\n"
    "Returns a DaeIndexReduction naming the route taken.";

// 219
const char doc_expr_to_gbpoly[] =
    "expr_to_gbpoly(expr, vars)\n--\n\n"
    "expr as a GbPoly over the list vars (slot i is vars[i]), for Groebner-basis\n"
    "computations. ValueError when expr is not a polynomial in vars.";

// 220
const char doc_resultant[] =
    "resultant(p, q, var)\n--\n\n"
    "The resultant of the polynomials p and q with respect to var, as a\n"
    "DerivedResult whose value is the resultant Expr.";

// 221
const char doc_subresultant_prs[] =
    "subresultant_prs(p, q, var)\n--\n\n"
    "The subresultant polynomial remainder sequence of p and q in var, as a list\n"
    "of Expr.";

// 222
const char doc_sparse_interp_univariate[] =
    "sparse_interp_univariate(eval, term_bound, prime)\n--\n\n"
    "Recover a sparse univariate polynomial over GF(prime) with at most\n"
    "term_bound terms from the black box eval (a Python callable); returns its\n"
    "terms.";

// 223
const char doc_sparse_interp[] =
    "sparse_interp(eval, vars, term_bound, degree_bound, prime, seed=0)\n--\n\n"
    "Recover a sparse multivariate polynomial over GF(prime) in vars from the\n"
    "black box eval (a Python callable) within the term and degree bounds;\n"
    "returns its terms.";

// 224
const char doc_gcd_sparse[] =
    "gcd_sparse(f, g, term_bound, degree_bound, seed=0)\n--\n\n"
    "The greatest common divisor of the polynomials f and g by sparse\n"
    "interpolation within the term and degree bounds.";

// 226
const char doc_real_roots[] =
    "real_roots(poly, var)\n--\n\n"
    "Isolating intervals of the real roots of the polynomial poly in var, as a\n"
    "list of RootInterval.";

// 227
const char doc_refine_root[] =
    "refine_root(poly, interval, var)\n--\n\n"
    "The root interval of poly in var narrowed further; returns a RootInterval.";

// 228
const char doc_factor_univariate_mod_p[] =
    "factor_univariate_mod_p(coeffs, modulus)\n--\n\n"
    "The factorization of the polynomial with the given integer coefficients\n"
    "(lowest degree first) modulo the prime modulus.";

// 229
const char doc_lat_lll_reduce_rows[] =
    "lat_lll_reduce_rows(rows, delta_num=None, delta_den=None)\n--\n\n"
    "The LLL-reduced basis of the integer lattice spanned by rows, with reduction\n"
    "parameter delta = delta_num/delta_den (3/4 by default).";

// 230
const char doc_guess_relation[] =
    "guess_relation(constants, precision_bits=664, max_abs_coeff=None)\n--\n\n"
    "An integer relation among the given constants found at precision_bits\n"
    "(at most the 53 bits a float carries), as exact ints, or None when none\n"
    "with coefficients up to max_abs_coeff exists.";

// 232
const char doc_modular_reduce[] =
    "modular_reduce(poly, p)\n--\n\n"
    "The polynomial poly with its coefficients reduced modulo the prime p, as a\n"
    "MultiPolyFp.";

// 233
const char doc_modular_lift_crt[] =
    "modular_lift_crt(polys, primes)\n--\n\n"
    "The integer polynomial whose images modulo the distinct primes are polys, by\n"
    "the Chinese remainder theorem (symmetric residues); returns a MultiPoly.";

// 234
const char doc_modular_rational_reconstruction[] =
    "modular_rational_reconstruction(n_str, m_str)\n--\n\n"
    "The fraction a/b congruent to n modulo m with small a and b, as a pair of\n"
    "decimal texts, or None when there is none.";

// 235
const char doc_modular_mignotte_bound[] =
    "modular_mignotte_bound(poly)\n--\n\n"
    "The Mignotte bound on the coefficients of the factors of poly, as a decimal\n"
    "text.";

// 236
const char doc_modular_select_lucky_prime[] =
    "modular_select_lucky_prime(avoid_divisor_str, used)\n--\n\n"
    "A word-size prime that divides neither avoid_divisor_str nor any prime in\n"
    "used.";

// 238
const char doc_nt_isprime[] =
    "nt_isprime(n)\n--\n\n"
    "True when the integer n is prime (ints of any size are read exactly).";

// 239
const char doc_nt_factorint[] =
    "nt_factorint(n)\n--\n\n"
    "The prime factorization of the integer n as (sign, [(prime as decimal text,\n"
    "exponent), ...]), every prime proved; raises NumberTheoryError (E-NT-006)\n"
    "when a composite part cannot be split.";

// 240
const char doc_nt_nextprime[] =
    "nt_nextprime(n, proved=True)\n--\n\n"
    "The smallest prime greater than the integer n; proved=False allows a\n"
    "probable prime.";

// 241
const char doc_nt_totient[] =
    "nt_totient(n)\n--\n\n"
    "Euler's totient of the integer n; raises NumberTheoryError (E-NT-006) when\n"
    "n cannot be factored.";

// 242
const char doc_nt_jacobi[] =
    "nt_jacobi(a, n)\n--\n\n"
    "The Jacobi symbol (a/n) for odd positive n: -1, 0 or 1.";

// 243
const char doc_nt_nthroot_mod[] =
    "nt_nthroot_mod(a, k, p)\n--\n\n"
    "An x with x**k congruent to a modulo the prime p; raises\n"
    "NumberTheoryError (E-NT-003) when there is none.";

// 244
const char doc_nt_discrete_log[] =
    "nt_discrete_log(residue, base, modulus)\n--\n\n"
    "An exponent x with base**x congruent to residue modulo modulus; raises\n"
    "NumberTheoryError (E-NT-003) when there is none.";

// 245
const char doc_plot_svg[] =
    "plot_svg(expr, var, lo, hi, width=640, height=400, n_pts=300, padding=10)\n--\n\n"
    "A standalone SVG image (as text) of the graph of expr in var from lo to hi,\n"
    "sampled at n_pts points.";

// 246
const char doc_plot_dot[] =
    "plot_dot(expr)\n--\n\n"
    "The expression tree of expr in the Graphviz DOT language.";

// 288
const char doc_push_assumptions[] =
    "push_assumptions(assumptions)\n--\n\n"
    "Make the assumptions visible to the engines on this thread until\n"
    ":func:`pop_assumptions` is called.\n"
    "\n"
    "The package layer's ``context(assumptions=...)`` calls both around its\n"
    "``with`` block.";

// 289
const char doc_pop_assumptions[] =
    "pop_assumptions()\n--\n\n"
    "Pop the most recently pushed ambient assumption frame on this thread.";

// 290
const char doc_push_budget[] =
    "push_budget(wall_ms=None, max_steps=None, seed=None, max_bytes=None)\n--\n\n"
    "Push a budget onto this thread's active-budget stack.\n"
    "\n"
    "Pairs with :func:`pop_budget`; the package layer's ``context(budget=...)``\n"
    "calls both around its ``with`` block.";

// 291
const char doc__note_context_push[] =
    "_note_context_push()\n--\n\n"
    "Record that the package layer's context module pushed a frame.";

// 292
const char doc__note_context_pop[] =
    "_note_context_pop()\n--\n\n"
    "Record that the package layer's context module popped a frame.\n"
    "\n"
    "The count saturates at zero, so an unbalanced pop cannot wrap the counter\n"
    "into a permanently non-zero state.";

// 293
const char doc_pop_budget[] =
    "pop_budget()\n--\n\n"
    "Pop the most recently pushed budget, dropping its guard.";

// 294
const char doc_is_budget_active[] =
    "is_budget_active()\n--\n\n"
    "Whether a budget is active on this thread.";

// 295
const char doc_budget_seed[] =
    "budget_seed()\n--\n\n"
    "The seed of the innermost budget on this thread, or ``None`` when no budget\n"
    "is active or the innermost one has no seed.";

// 296
const char doc_budget_bytes_used[] =
    "budget_bytes_used()\n--\n\n"
    "Live exact-arithmetic bytes held beyond the innermost budget's baseline\n"
    "(0 when no budget is active).\n"
    "\n"
    "This is what a budget's byte limit is measured against. It is not part of\n"
    "the documented public surface: it shows what the ceiling counts, not how\n"
    "exact arithmetic allocates.";

// 297
const char doc_gmp_live_bytes[] =
    "gmp_live_bytes()\n--\n\n"
    "The process-wide count of live exact-arithmetic bytes (0 while the memory\n"
    "accounting is not installed).";

// 298
const char doc_request_cancel[] =
    "request_cancel()\n--\n\n"
    "Request cancellation of the current cooperative operation(s), process-wide.";

// 299
const char doc_clear_cancel[] =
    "clear_cancel()\n--\n\n"
    "Clear a previously requested cancellation.";

// 300
const char doc_is_cancelled[] =
    "is_cancelled()\n--\n\n"
    "True when cancellation was requested and not yet cleared.";

}  // namespace veltrane::py
