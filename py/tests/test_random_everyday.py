"""Random everyday algebra: the simplifiers, the rational normal forms
(cancel, together, apart, poly_normal, RationalFunction) and diff.

Every input is written as source text that the oracle also reads with
mpmath in place of the engine, so the input's value at a point does not go
through the pool's own rewriting. A result must have the input's value at
every sample point where the input is real and defined (and the result's
stated conditions hold), and it must be defined there itself: a NaN, a 0⁻¹
or a stray symbol where the input has a value is a wrong answer. The
rational forms are checked exactly in Fractions against the reduced
fraction computed here, at random points and at the roots of the cancelled
factors, where a cancelled form must have the value the input tends to."""

import math
from fractions import Fraction

import mpmath
import pytest
from mpmath import mp

import random_checks as C
import random_oracle as O
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for

LEAVES = ["x", "x", "y", "p.integer(2)", "p.integer(3)", "Q(1, 2)", "Q(-2, 3)", "(x + 1)", "(x - y)", "(2*x)",
          "(x*y)", "(1 - x)"]
UNARY = ["v.sin({})", "v.cos({})", "v.exp({})", "v.log({})", "v.sqrt({})", "v.abs({})", "v.atan({})", "v.tanh({})",
         "v.sinh({})", "v.cosh({})", "v.tan({})", "v.asinh({})"]
# Forms a simplifier rewrites, valid everywhere or only where their arguments are positive: a rewrite
# that is valid only on part of the reals shows at the other sample points.
SHAPES = [
    "v.sin({0})**2 + v.cos({0})**2", "v.cosh({0})**2 - v.sinh({0})**2", "v.cos({0})**2 - v.sin({0})**2",
    "2*v.sin({0})*v.cos({0})", "v.sin(2*{0})", "v.tan({0})*v.cos({0})", "v.sin({0})/v.cos({0})",
    "v.exp(v.log({0}))", "v.log(v.exp({0}))", "v.exp(2*v.log({0}))", "v.exp(v.log({0})*{1})",
    "v.exp({0})*v.exp({1})", "v.exp({0})**2", "v.log({0}*{1})", "v.log({0}) + v.log({1})", "v.log({0}) - v.log({1})",
    "v.log({0}**2)", "2*v.log({0})", "v.log({0}/{1})", "v.log(v.abs({0}))", "v.log({0}**3)",
    "v.sqrt({0}**2)", "({0}**2)**Q(1, 2)", "({0}**3)**Q(1, 3)", "v.sqrt({0})**2", "v.sqrt({0})*v.sqrt({1})",
    "v.sqrt({0}*{1})", "({0}*{1})**Q(1, 2)", "v.sqrt({0})/v.sqrt({1})", "{0}**Q(3, 2)/{0}", "({0}**Q(1, 2))**4",
    "({0}**{1})**2", "{0}**{1}*{0}**{1}", "v.abs({0})**2", "v.abs({0}*{1})", "v.abs({0})/{0}",
    "({0} + {1})**2 - {0}**2 - 2*{0}*{1}", "({0} - {1})*({0} + {1})", "{0}/{0}", "{0} - {0}", "{0}*{0}**-1",
    "({0}**2 - {1}**2)/({0} - {1})", "1/(1/{0})", "({0}**-1)**-1", "({0}**2)**-1*{0}", "{0}**0",
    "v.atan(v.tan({0}))", "v.tan(v.atan({0}))", "v.sin(v.asin(v.tanh({0})))", "v.asinh(v.sinh({0}))",
    "v.sqrt(1 - v.sin({0})**2)", "v.sqrt(v.exp(2*{0}))", "v.exp({0})/v.exp({0} - 1)",
]

SIMPLIFIERS = ["v.simplify(e)", "v.simplify_auto(e)", "v.simplify_expanded(e)", "v.simplify_log_exp(e)",
               "v.simplify_trig(e)", "v.simplify_trig_normal_form(e)", "v.collect_like_terms(e)",
               "v.simplify_redex(e)", "v.simplify_egraph(e)", "v.simplify_par(e)"]


def random_tree(rng, depth, leaves=LEAVES):
    if depth == 0 or rng.random() < 0.2:
        return rng.choice(leaves)
    roll = rng.random()
    if roll < 0.35:
        shape = rng.choice(SHAPES)
        return "(" + shape.format(random_tree(rng, depth - 1, leaves), random_tree(rng, depth - 1, leaves)) + ")"
    if roll < 0.6:
        return rng.choice(UNARY).format(random_tree(rng, depth - 1, leaves))
    a, b = random_tree(rng, depth - 1, leaves), random_tree(rng, depth - 1, leaves)
    op = rng.choice(["+", "-", "*", "/", "**"])
    if op == "**":
        return f"(({a})**{rng.choice([2, 3, -1, -2, 'Q(1, 2)', 'Q(-1, 3)'])})"
    return f"({a} {op} {b})"


def random_points(rng, names, count=8):
    """Sample points: a few small integers and halves (where removable singularities and the edges of
    domains sit), the rest random rationals, some of them positive only."""
    points = []
    for i in range(count):
        env = {}
        for nm in names:
            if i < 2:
                env[nm] = Fraction(rng.randint(-4, 4), rng.choice([1, 2]))
            elif i < 5:
                env[nm] = Fraction(rng.randint(1, 4000), 1009)
            else:
                env[nm] = Fraction(rng.randint(-4000, 4000), 1013)
        points.append(env)
    return points


def encode_points(points):
    return [{k: str(q) for k, q in env.items()} for env in points]


def decode_points(data):
    return [{k: Fraction(q) for k, q in env.items()} for env in data]


def result_value(e, env, what):
    """The value of a result at env (rationals), None where a sum in it cancels below every digit the
    oracle carries (1 − tanh(e^15)² is 0 at any precision it can reach, though not 0) or where its value
    does not settle within the precisions the oracle tries: the point says nothing then. Any other
    undefined value is a wrong answer."""
    point = {k: C.mp_of(q) for k, q in env.items()}
    try:
        return O.value(e, point, 40)
    except O.Undefined as err:
        if "unstable between precisions" in str(err):
            return None  # past what 640 digits resolve (sin(Ei(9400))): no verdict from this point
        try:
            with mp.workdps(40):
                O.Converter({k: +v for k, v in point.items()}, lost_sums=True)(e)
        except O.Undefined as err:
            if "cancels every digit" in str(err):
                return None
        except O.NotAValue:
            pass
        return C.value_at(e, point, 40, what)
    except O.NotAValue:
        return C.value_at(e, point, 40, what)


def check_same_values(src, result, conditions, points, names, what="the result", rel=mpmath.mpf(10) ** -25):
    """The result has the source's value at every point where the source is real and defined and the
    conditions hold; returns the number of points compared."""
    C.require_no_free_symbols(result, names, what)
    C.require_exact(result, what)
    compared = 0
    for env in points:
        expected = O.source_value(src, env)
        if expected is None or not C.holds(conditions, {k: C.mp_of(q) for k, q in env.items()}):
            continue
        got = result_value(result, env, what)
        if got is None:
            continue
        with mp.workdps(40):
            if not O.close(expected, got, rel, rel):
                raise Fail(f"{what} differs from the input at {C.fmt_env(env)}", O.fmt(expected, 20),
                           O.fmt(got, 20))
        compared += 1
    return compared


# --- simplifiers --------------------------------------------------------------------------------


@family("simplify_value")
def gen_simplify_value(rng):
    src = random_tree(rng, rng.randint(1, 3))
    if rng.random() < 0.5:
        # A shape at the top, where every rewrite of it shows in the result.
        src = rng.choice(SHAPES).format(random_tree(rng, rng.randint(0, 2)), random_tree(rng, rng.randint(0, 1)))
    points = random_points(rng, ["x", "y"])
    setup = [f"e = {src}"]
    if rng.random() < 0.3:
        # Positive symbols, where the rules guarded by a sign (log(x·y) = log x + log y, √(x²) = x) apply.
        setup.insert(0, "x, y = p.symbol('x', v.Domain.Positive), p.symbol('y', v.Domain.Positive)")
        points = [{k: abs(q) or Fraction(1, 3) for k, q in env.items()} for env in points]
    return Case(setup, rng.choice(SIMPLIFIERS), {"src": src, "points": encode_points(points)})


@gen_simplify_value.check
def check_simplify_value(case, r, ns):
    C.require_value_expr(r)
    if not check_same_values(case.data["src"], r.value, C.conditions_of(r), decode_points(case.data["points"]),
                             ["x", "y"], "the simplified form"):
        raise Unchecked("the input is not real and defined at any sample point")


# --- rational normal forms ----------------------------------------------------------------------
# A univariate rational input is a sum of terms c·Π N_i / Π D_j over small factors with rational
# coefficients (lowest degree first); the factors repeat, so that the sum has common factors to cancel.


def random_factor(rng, integer=False):
    def coeff(lo, hi):
        q = Fraction(rng.randint(lo, hi), 1 if integer else rng.choice([1, 1, 2, 3]))
        return q

    if rng.random() < 0.7:
        lead = Fraction(rng.choice([1, 1, 2, 3, -1]))
        return [coeff(-4, 4), lead]
    return [coeff(-3, 3), coeff(-2, 2), Fraction(rng.choice([1, 1, 2]))]


def factor_source(f):
    return "(" + C.poly_source(f) + ")"


def random_rational(rng, integer=False):
    """(source, numerator, denominator, the linear factors' roots)."""
    pool = [random_factor(rng, integer) for _ in range(rng.randint(2, 4))]
    total_n, total_d = [Fraction(0)], [Fraction(1)]
    terms = []
    for _ in range(rng.randint(1, 3)):
        c = Fraction(rng.randint(-5, 5) or 1, 1 if integer else rng.choice([1, 2, 3]))
        num = [rng.choice(pool) for _ in range(rng.randint(0, 2))]
        den = [rng.choice(pool) for _ in range(rng.randint(1, 2))]
        n_poly, d_poly = [c], [Fraction(1)]
        for f in num:
            n_poly = O.poly_mul(n_poly, f)
        for f in den:
            d_poly = O.poly_mul(d_poly, f)
        if not O.poly_trim(d_poly):
            continue
        text = C.expr_source_of_fraction(c)
        text += "".join("*" + factor_source(f) for f in num)
        text += "/(" + "*".join(factor_source(f) for f in den) + ")"
        terms.append(text)
        total_n = O.poly_trim(O.poly_add(O.poly_mul(total_n, d_poly), O.poly_mul(n_poly, total_d)))
        total_d = O.poly_mul(total_d, d_poly)
    roots = sorted({-f[0] / f[1] for f in pool if len(f) == 2 and f[1] != 0})
    return " + ".join(terms) or "p.integer(0)", total_n, total_d, roots


def reduced(numer, denom):
    """numer/denom in lowest terms, the denominator monic."""
    numer, denom = O.poly_trim(numer), O.poly_trim(denom)
    if not numer:
        return [], [Fraction(1)]
    g = O.poly_gcd(numer, denom)
    n, d = O.poly_divmod(numer, g)[0], O.poly_divmod(denom, g)[0]
    lead = d[-1]
    return [c / lead for c in n], [c / lead for c in d]


ROUTES = ["cancel", "together", "cancel_vars", "apart", "rational_function", "poly_normal"]


def random_bivariate_factor(rng):
    """A sparse factor in (x, y); the first kind, x − a·y − b, is the one cancelled."""
    kind = rng.randrange(3)
    if kind == 0:
        return {(1, 0): Fraction(1), (0, 1): Fraction(rng.randint(-3, 3)), (0, 0): Fraction(rng.randint(-3, 3))}
    if kind == 1:
        return O.spoly_trim({(1, 1): Fraction(rng.randint(1, 3)), (0, 0): Fraction(rng.randint(-3, 3))})
    return O.spoly_trim({(2, 0): Fraction(1), (0, 2): Fraction(rng.randint(1, 2)),
                         (0, 1): Fraction(rng.randint(-2, 2)), (0, 0): Fraction(rng.randint(-3, 0))})


def gen_bivariate_rational(rng, route):
    """c·F^k·A/(F^k·B) + P with F = x − a·y − b: the points on F = 0 are removable where B ≠ 0."""
    f = {(1, 0): Fraction(1), (0, 1): Fraction(rng.randint(-3, 3)), (0, 0): Fraction(rng.randint(-3, 3))}
    k = rng.randint(1, 2)
    a = O.spoly_mul(random_bivariate_factor(rng), random_bivariate_factor(rng)) if rng.random() < 0.5 else \
        random_bivariate_factor(rng)
    b = random_bivariate_factor(rng)
    c = Fraction(rng.randint(1, 5), rng.choice([1, 2]) if route != "rational_function" else 1)
    poly = O.spoly_trim({(0, 0): Fraction(rng.randint(-3, 3)), (1, 0): Fraction(rng.randint(-2, 2))})
    names = ["x", "y"]
    fk = O.spoly_pow(f, k, 2)
    numer = O.spoly_mul({(0, 0): c}, O.spoly_mul(fk, a))
    denom = O.spoly_mul(fk, b)
    src = (f"{C.expr_source_of_fraction(c)}*{O.spoly_source(f, names)}**{k}*{O.spoly_source(a, names)}"
           f"/({O.spoly_source(f, names)}**{k}*{O.spoly_source(b, names)})")
    if poly:
        src += f" + {O.spoly_source(poly, names)}"
        numer = O.spoly_add(numer, O.spoly_mul(poly, denom))
    points = []
    for _ in range(6):
        y0 = Fraction(rng.randint(-40, 40), rng.choice([1, 3, 7]))
        on_f = rng.random() < 0.5
        x0 = -(f[(0, 1)] * y0 + f[(0, 0)]) if on_f else Fraction(rng.randint(-4000, 4000), 1009)
        points.append({"x": x0, "y": y0})
    data = {"src": src, "route": route, "bivariate": True, "points": encode_points(points),
            "numer": [[list(m), str(q)] for m, q in numer.items()],
            "denom": [[list(m), str(q)] for m, q in denom.items()],
            "reduced": f"{C.expr_source_of_fraction(c)}*{O.spoly_source(a, names)}/{O.spoly_source(b, names)}"
                       + (f" + {O.spoly_source(poly, names)}" if poly else "")}
    if route == "rational_function":
        return Case([f"N = {O.spoly_source(numer, names)}", f"D = {O.spoly_source(denom, names)}"],
                    "v.RationalFunction.from_symbolic(N, D, [x, y])", data)
    call = {"cancel": "v.cancel(e)", "together": "v.together(e)", "cancel_vars": "v.cancel(e, [x, y])"}[route]
    return Case([f"e = {src}"], call, data)


def check_bivariate_rational(case, r):
    route = case.data["route"]
    names = ["x", "y"]
    numer = {tuple(m): Fraction(q) for m, q in case.data["numer"]}
    denom = {tuple(m): Fraction(q) for m, q in case.data["denom"]}
    if route == "rational_function":
        got_n = O.parse_poly_text(str(r.numer()), names)
        got_d = O.parse_poly_text(str(r.denom()), names)
        if not got_d:
            raise Fail("a zero denominator", got=str(r))
        if O.spoly_add(O.spoly_mul(got_n, denom), O.spoly_mul(numer, got_d), -1):
            raise Fail("the fraction is not the input", case.data["reduced"], str(r))
        if got_n and not O.spoly_coprime(got_n, got_d):
            raise Fail("the fraction is not in lowest terms", case.data["reduced"], str(r))
        return
    C.require_no_free_symbols(r, names, f"the {route} form")
    C.require_exact(r, f"the {route} form")
    compared = 0
    for env in decode_points(case.data["points"]):
        want = O.source_exact(case.data["src"], env)
        removable = want is None
        if removable:
            want = O.source_exact(case.data["reduced"], env)
            if want is None or route == "together":
                continue
        try:
            got = O.exact_value(r, env)
        except O.ExactUndefined as err:
            if removable:
                raise Fail(f"the {route} form keeps a cancelled factor: undefined at {C.fmt_env(env)} ({err})",
                           case.data["reduced"], str(r)) from None
            raise Fail(f"the {route} form is undefined at {C.fmt_env(env)} ({err})", got=str(r)) from None
        except O.NotAValue as err:
            raise Fail(f"the {route} form is not a rational function ({err})", got=str(r)) from None
        if got != want:
            raise Fail(f"the {route} form differs from the input at {C.fmt_env(env)}", str(want), str(got))
        compared += 1
    if not compared:
        raise Unchecked("no sample point where the input is defined")


@family("rational_forms")
def gen_rational_forms(rng):
    route = rng.choice(ROUTES)
    if route in ("cancel", "together", "cancel_vars", "rational_function") and rng.random() < 0.4:
        return gen_bivariate_rational(rng, route)
    integer = route in ("rational_function", "poly_normal")
    if route == "poly_normal":
        factors = [random_factor(rng, True) for _ in range(rng.randint(1, 3))]
        powers = [rng.randint(1, 3) for _ in factors]
        numer = [Fraction(rng.randint(-3, 3))]
        src = C.expr_source_of_fraction(numer[0])
        for f, e in zip(factors, powers):
            src += f"*{factor_source(f)}**{e}"
            for _ in range(e):
                numer = O.poly_mul(numer, f)
        extra = [Fraction(rng.randint(-3, 3)) for _ in range(rng.randint(1, 4))]
        src += " + " + C.poly_source(extra)
        numer = O.poly_add(numer, extra)
        denom, roots = [Fraction(1)], []
    else:
        src, numer, denom, roots = random_rational(rng, integer)
    points = [Fraction(rng.randint(-4000, 4000), 1009) for _ in range(5)] + roots
    data = {"src": src, "numer": [str(c) for c in numer], "denom": [str(c) for c in denom],
            "roots": [str(r) for r in roots], "points": [str(q) for q in points], "route": route}
    if route == "cancel":
        return Case([f"e = {src}"], "v.cancel(e)", data)
    if route == "together":
        return Case([f"e = {src}"], "v.together(e)", data)
    if route == "cancel_vars":
        return Case([f"e = {src}"], "v.cancel(e, [x])", data)
    if route == "apart":
        return Case([f"e = {src}"], "(v.apart(e, x), v.apart_side_conditions())", data)
    if route == "poly_normal":
        return Case([f"e = {src}"], "v.poly_normal(e, [x])", data)
    # As a fraction of two integer polynomials: the route takes them apart.
    scale_n, scale_d = [O.poly_trim(p) for p in (numer, denom)]
    common = 1
    for c in scale_n + scale_d:
        common = common * c.denominator // math.gcd(common, c.denominator)
    n_int = [c * common for c in scale_n]
    d_int = [c * common for c in scale_d]
    data.update(numer=[str(c) for c in n_int], denom=[str(c) for c in d_int])
    return Case([f"N = {C.poly_source(n_int)}", f"D = {C.poly_source(d_int)}"],
                "v.RationalFunction.from_symbolic(N, D, [x])", data)


def exact_at(e, q, what):
    try:
        return O.exact_value(e, {"x": q})
    except O.ExactUndefined as err:
        raise Fail(f"{what} is undefined at x = {q} ({err})", got=str(e)) from None


@gen_rational_forms.check
def check_rational_forms(case, r, ns):
    if case.data.get("bivariate"):
        check_bivariate_rational(case, r)
        return
    route = case.data["route"]
    numer = [Fraction(c) for c in case.data["numer"]]
    denom = [Fraction(c) for c in case.data["denom"]]
    n, d = reduced(numer, denom)
    points = [Fraction(q) for q in case.data["points"]]
    conditions = []
    if route == "rational_function":
        if not O.poly_trim(denom):
            raise Unchecked("a zero denominator")
        got_n = O.spoly_specialize(O.parse_poly_text(str(r.numer()), ["x"]), 0, {})
        got_d = O.spoly_specialize(O.parse_poly_text(str(r.denom()), ["x"]), 0, {})
        if not got_d:
            raise Fail("a zero denominator", got=str(r))
        if O.poly_trim(O.poly_add(O.poly_mul(got_n, denom), [-c for c in O.poly_mul(numer, got_d)])):
            raise Fail("the fraction is not the input", f"({C.poly_source(n)})/({C.poly_source(d)})", str(r))
        if got_n and len(O.poly_gcd(got_n, got_d)) > 1:
            raise Fail("the fraction is not in lowest terms", f"({C.poly_source(n)})/({C.poly_source(d)})", str(r))
        return
    if route == "apart":
        r, conditions = r
    C.require_no_free_symbols(r, ["x"], f"the {route} form")
    C.require_exact(r, f"the {route} form")
    compared = 0
    for q in points:
        if O.poly_eval(d, q) == 0 or not C.holds(conditions, {"x": C.mp_of(q)}):
            continue
        removable = O.poly_eval(denom, q) == 0
        if removable and route not in ("cancel", "cancel_vars", "together"):
            continue
        try:
            got = O.exact_value(r, {"x": q})
        except O.ExactUndefined as err:
            if removable:
                raise Fail(f"the {route} form keeps a cancelled factor: undefined at x = {q} ({err})",
                           f"({C.poly_source(n)})/({C.poly_source(d)})", str(r)) from None
            raise Fail(f"the {route} form is undefined at x = {q} ({err})", got=str(r)) from None
        except O.NotAValue as err:
            raise Fail(f"the {route} form is not a rational function ({err})", got=str(r)) from None
        want = O.poly_eval(n, q) / O.poly_eval(d, q)
        if got != want:
            raise Fail(f"the {route} form differs from the input at x = {q}", str(want), str(got))
        compared += 1
    if route == "poly_normal":
        require_expanded(r)
    if not compared:
        raise Unchecked("no sample point where the input is defined")


def require_expanded(e):
    """A sum of terms that are products of numbers and powers of x (no sum inside a term)."""
    node = e.node()
    for term in node[1] if node[0] == "add" else [e]:
        t = term.node()
        for f in t[1] if t[0] == "mul" else [term]:
            if f.node()[0] not in ("integer", "rational", "symbol", "pow") or (
                    f.node()[0] == "pow" and f.node()[1].node()[0] != "symbol"):
                raise Fail("the polynomial normal form is not expanded", got=str(e))


# --- diff ---------------------------------------------------------------------------------------

DIFF_LEAVES = ["x", "x", "(2*x)", "(x + 1)", "(x*y)", "(x - y)", "p.integer(3)", "Q(1, 2)", "y"]
# A symbolic exponent is refused with its code (E-DIFF-002, E-DIFF-004): x**x stands for all of them.
# abs has no derivative (E-DIFF-001); a Piecewise differentiates branch by branch.
DIFF_UNARY = [u for u in UNARY if "abs" not in u] + [
    "v.asin(v.tanh({}))", "v.acos(v.tanh({}))", "v.erf({})", "(({})**Q(3, 2))", "(x**x*{})",
    "v.piecewise([(p.lt({0}, p.integer(0)), v.sin({0}))], ({0})**2)"]
# The registered functions, each where it is real; those that grow faster than a power get a bounded
# argument, so that nested ones stay within what the oracle can evaluate.
REGISTERED = ["v.gamma(2 + v.tanh({})**2)", "v.digamma(1 + ({})**2)", "v.lambert_w(1 + ({})**2)",
              "v.bessel_j0({})", "v.bessel_j1({})", "v.erfc({})", "v.atanh(Q(1, 2)*v.tanh({}))",
              "v.acosh(2 + ({})**2)", "v.elliptic_k(Q(1, 2)*v.tanh({}))", "v.elliptic_e(Q(1, 2)*v.tanh({}))",
              "v.sin_integral({})", "v.cos_integral(1 + ({})**2)", "v.exp_integral_ei(1 + v.tanh({})**2)",
              "v.log_integral(2 + ({})**2)", "v.fresnels({})", "v.fresnelc({})", "v.dilog(Q(1, 2)*v.tanh({}))",
              "v.sinh_integral(v.tanh({}))", "v.cosh_integral(1 + v.tanh({})**2)"]
# The derivatives and values that carry a 53-bit Float by design: 2/√π in erf′, π/2 in the Fresnel
# integrals′, −γ in digamma at a number.
ROUNDED = ("erf", "fresnel", "digamma")


def random_diff_tree(rng, depth):
    if depth == 0 or rng.random() < 0.2:
        return rng.choice(DIFF_LEAVES)
    roll = rng.random()
    if roll < 0.5:
        return rng.choice(DIFF_UNARY if rng.random() < 0.6 else REGISTERED).format(random_diff_tree(rng, depth - 1))
    a, b = random_diff_tree(rng, depth - 1), random_diff_tree(rng, depth - 1)
    op = rng.choice(["+", "-", "*", "/", "**"])
    if op == "**":
        return f"(({a})**{rng.choice([2, 3, -1, -2, 'Q(1, 3)', 'Q(-3, 2)'])})"
    return f"({a} {op} {b})"


@family("diff_value")
def gen_diff_value(rng):
    src = random_diff_tree(rng, rng.randint(1, 4))
    points = [{"x": Fraction(rng.randint(-3000, 3000), 1009), "y": Fraction(rng.randint(-2000, 2000), 1013)}
              for _ in range(4)]
    call = rng.choice(["v.diff(e, x)", "v.diff(e, x)", "v.diff_forward(e, x)"])
    return Case([f"e = {src}"], call, {"src": src, "points": encode_points(points)})


def numeric_derivative(src, env, dps):
    """d/dx of the source at env by mpmath.diff at dps digits; None where the source is not real and
    defined around the point."""
    with mp.workdps(dps):
        x0 = C.mp_of(env["x"])

        def f(t):
            return O.source_eval(src, {**env, "x": t})
        try:
            central = mpmath.diff(f, x0)
            # A kink (a Piecewise whose branches meet at an angle) has a central difference, the mean of
            # its one-sided derivatives: both sides must agree with it.
            for side in (1, -1):
                one_sided = mpmath.diff(f, x0, direction=side)
                if not O.close(central, one_sided, mpmath.mpf(10) ** -8, mpmath.mpf(10) ** -20):
                    return None
            return central
        except (O.Undefined, O.NotReal):
            return None


def removable_in_formula(d, env, expected):
    """Whether the derivative is undefined at the point only as its formula is written: the registered
    derivatives J₁′ = J₀ − J₁/u, Si′ = sin(u)/u, Shi′ = sinh(u)/u and dilog′ = −log(1 − u)/u divide by
    an argument that is 0 there, while the function is differentiable. The derivative then has the
    numeric derivative's value on both sides of the point."""
    point = {k: C.mp_of(q) for k, q in env.items()}
    try:
        O.value(d, point, 40)
        return False
    except (O.Undefined, O.NotAValue):
        pass
    for side in (1, -1):
        near = {**point, "x": point["x"] + side * mpmath.mpf(10) ** -25}
        try:
            got = O.value(d, near, 40)
        except (O.Undefined, O.NotAValue):
            return False
        with mp.workdps(40):
            if not O.close(expected, got, mpmath.mpf(10) ** -15, mpmath.mpf(10) ** -15):
                return False
    return True


@gen_diff_value.check
def check_diff_value(case, r, ns):
    d = C.require_value_expr(r)
    C.require_no_free_symbols(d, ["x", "y"], "the derivative")
    # Every other derivative of an exact input is exact.
    rounded = any(name in case.data["src"] for name in ROUNDED)
    if not rounded:
        C.require_exact(d, "the derivative")
    rel = mpmath.mpf(10) ** (-8 if rounded else -18)
    conditions = C.conditions_of(r)
    compared = 0
    for env in decode_points(case.data["points"]):
        at = {k: C.mp_of(q) for k, q in env.items()}
        if O.source_value(case.data["src"], env) is None or not C.holds(conditions, at):
            continue
        low, high = numeric_derivative(case.data["src"], env, 30), numeric_derivative(case.data["src"], env, 45)
        if low is None or high is None:
            continue
        with mp.workdps(45):
            # Relative: two estimates that lost every digit (a cosine of 10^70 at 45 digits) both come
            # out tiny and would agree to any absolute bound.
            if not O.close(low, high, mpmath.mpf(10) ** -20):
                continue  # not differentiable here, or too ill-conditioned to tell
        if removable_in_formula(d, env, high):
            continue
        got = result_value(d, env, "the derivative")
        if got is None:
            continue
        with mp.workdps(45):
            if not O.close(high, got, rel, rel):
                raise Fail(f"the derivative differs from the numeric one at {C.fmt_env(env)}", O.fmt(high, 20),
                           O.fmt(got, 20))
        compared += 1
    if not compared:
        raise Unchecked("the input is not differentiable at any sample point")


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_everyday_algebra(request, family, index):
    assert_verdict(verdict_for(request, family, index))
