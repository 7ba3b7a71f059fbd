"""Random integrals: an antiderivative is differentiated by a central
difference in mpmath at points in and out of (0, 1) (complex values compared
where the integrand is complex, only where its stated side conditions hold);
a definite integral is compared with mpmath.quad, split at the integrand's
interior singular points."""

import random
from fractions import Fraction

import mpmath
import pytest
from mpmath import mp

import random_checks as C
import random_oracle as O
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for


def rat(rng, lo=-5, hi=5, dens=(1, 1, 2, 3)):
    return Fraction(rng.randint(lo, hi), rng.choice(dens))


def nonzero(rng, lo=-5, hi=5):
    while True:
        c = rng.randint(lo, hi)
        if c:
            return c


def frac_src(q):
    return C.expr_source_of_fraction(Fraction(q))


def random_factors(rng):
    """Linear and irreducible quadratic factors with their multiplicities, and
    the real roots (for the definite families)."""
    factors, roots = [], []
    for _ in range(rng.randint(1, 3)):
        if rng.random() < 0.6:
            r = rat(rng, -4, 4, (1, 1, 2))
            factors.append(([-r, Fraction(1)], rng.choice([1, 1, 1, 2, 3])))
            roots.append(r)
        else:
            bq = rng.randint(-3, 3)
            cq = rng.randint(bq * bq // 4 + 1, bq * bq // 4 + 6)
            factors.append(([Fraction(cq), Fraction(bq), Fraction(1)], rng.choice([1, 1, 2])))
    return factors, roots


def rational_integrand(rng):
    factors, roots = random_factors(rng)
    den = [Fraction(1)]
    for poly, mult in factors:
        for _ in range(mult):
            den = O.poly_mul(den, poly)
    num = [rat(rng) for _ in range(rng.randint(1, len(den) + 1))]
    if not any(num):
        num = [Fraction(1)]
    if rng.random() < 0.5:
        den_src = C.poly_source(den)
    else:
        den_src = "*".join(f"({C.poly_source(pl)})" + (f"**{m}" if m > 1 else "") for pl, m in factors)
    return f"({C.poly_source(num)})/({den_src})", num, den, roots


def poly_src(rng, degree):
    return C.poly_source([rat(rng, -3, 3, (1, 1, 2)) for _ in range(degree)] + [Fraction(nonzero(rng, -3, 3))])


def coef(rng):
    return rng.choice(["1", "2", "3", "-1", "Q(1, 2)", "Q(-3, 2)", "5"])


ELEMENTARY = [
    lambda r: f"({poly_src(r, r.randint(0, 3))})*v.exp({coef(r)}*x + {r.randint(-2, 2)})",
    lambda r: f"({poly_src(r, r.randint(0, 3))})*v.sin({coef(r)}*x)",
    lambda r: f"({poly_src(r, r.randint(0, 2))})*v.cos({coef(r)}*x + 1)",
    lambda r: f"v.exp({coef(r)}*x)*v.sin({coef(r)}*x)",
    lambda r: f"x**{r.randint(0, 4)}*v.log({coef(r)}*x)",
    lambda r: f"v.sin({r.randint(1, 3)}*x)**{r.randint(1, 4)}*v.cos({r.randint(1, 3)}*x)**{r.randint(0, 3)}",
    lambda r: f"x**{r.randint(0, 3)}*v.atan({coef(r)}*x)",
    lambda r: f"v.asin(x)*x**{r.randint(0, 2)}",
    lambda r: f"v.sqrt({r.randint(1, 4)}*x + {r.randint(-3, 3)})*x**{r.randint(0, 2)}",
    lambda r: f"x*v.sqrt({r.randint(1, 4)} - x**2)",
    lambda r: f"1/({r.randint(2, 5)} + {r.choice([1, -1])}*v.cos(x))",
    lambda r: f"v.exp(x)/({r.randint(1, 3)} + v.exp(x))",
    lambda r: f"v.tan({coef(r)}*x)**{r.randint(1, 3)}",
    lambda r: f"v.log({coef(r)}*x + {r.randint(1, 3)})**{r.randint(1, 2)}",
    lambda r: f"v.exp(-x**2)*x**{r.choice([0, 1, 3])}",
    lambda r: f"v.sinh({coef(r)}*x)*v.cosh(x)**{r.randint(0, 2)}",
    lambda r: f"1/v.sqrt({r.randint(1, 4)} + x**2)",
    lambda r: f"x/({r.randint(1, 3)}*x**2 + {r.randint(1, 4)})**{r.randint(1, 3)}",
]


def elementary_integrand(rng):
    return rng.choice(ELEMENTARY)(rng)


def antiderivative_case(f, data=None):
    return Case([f"f = {f}"], "v.integrate(f, x)", data)


def sample_points(rng):
    inside = [Fraction(rng.randint(1, 99), 100) for _ in range(12)]
    outside = [Fraction(rng.choice([-1, 1]) * rng.randint(101, 400), 100) for _ in range(12)]
    outside = [q if q < 0 or q > 1 else -q for q in outside]
    return inside, outside


def check_antiderivative(case, r, ns, params=()):
    F = C.require_value_expr(r)
    f = ns["f"]
    C.require_no_free_symbols(F, ["x", *params], "the antiderivative")
    C.require_exact(F, "the antiderivative")
    conds = C.conditions_of(r)
    rng = random.Random(str(case.data.get("points", 0)) + case.call)
    inside, outside = sample_points(rng)
    checked = 0
    for group in (inside, outside):
        taken = 0
        for q in group:
            if taken == 2:
                break
            with mp.workdps(60):
                t = C.mp_of(q)
                env = {"x": t}
                if conds and not C.holds(conds, env):
                    continue
                fv = C.input_value(f, env, 60)
                if fv is None or abs(fv) > 10**8:
                    continue
                try:
                    C.value_at(F, env, 60, "the antiderivative")
                    deriv = O.central_derivative(lambda s: O.Converter({"x": s})(F), t, 60)
                except O.Undefined as err:
                    raise Fail(f"the antiderivative is undefined near x = {O.fmt(t)} ({err})", O.fmt(fv),
                               str(F)) from None
                if not O.close(fv, deriv, mpmath.mpf(10) ** -15, mpmath.mpf(10) ** -20):
                    raise Fail(f"the derivative of the answer differs from the integrand at x = {q}", O.fmt(fv, 25),
                               O.fmt(deriv, 25) + "   answer: " + str(F))
            taken += 1
            checked += 1
    if checked == 0:
        if conds:
            raise Fail("the stated conditions exclude every sample", got="; ".join(conds))
        raise Unchecked("no sample point where the integrand is finite")


@family("integrate_rational")
def gen_integrate_rational(rng):
    if rng.random() < 0.25:
        m = rng.randint(3, 6)
        return antiderivative_case(f"{poly_src(rng, rng.randint(0, m - 1))}/(x**{m} + {nonzero(rng, -4, 4)})")
    f, _, _, _ = rational_integrand(rng)
    return antiderivative_case(f)


@gen_integrate_rational.check
def check_integrate_rational(case, r, ns):
    check_antiderivative(case, r, ns)


@family("integrate_elementary")
def gen_integrate_elementary(rng):
    if rng.random() < 0.1:
        # (P' + 2xP)·exp(x²): the Risch route of exp(x²) with a polynomial answer.
        deg = rng.randint(2, 11)
        P = [rat(rng, -3, 3, (1,)) for _ in range(deg)] + [Fraction(1)]
        dP = O.poly_deriv(P)
        two_xP = [Fraction(0)] + [2 * c for c in P]
        total = [(dP[i] if i < len(dP) else 0) + two_xP[i] for i in range(len(two_xP))]
        return antiderivative_case(f"({C.poly_source(total)})*v.exp(x**2)")
    return antiderivative_case(elementary_integrand(rng))


@gen_integrate_elementary.check
def check_integrate_elementary(case, r, ns):
    check_antiderivative(case, r, ns)


@family("integrate_log_rational", budget_ms=60000)
def gen_integrate_log_rational(rng):
    a, b = rat(rng, 1, 5, (1, 2, 3, 8)), rat(rng, 0, 3, (1, 2, 10))
    c, d = rat(rng, 1, 7, (1, 3)), rat(rng, 0, 5, (1, 2))
    if rng.random() < 0.4:
        # The argument written with Python's division, as x/2 or 3*x/8 + 1/10.
        log = f"v.log({a.numerator}*x/{a.denominator}" + (f" + {frac_src(b)})" if b else ")")
    else:
        log = f"v.log({frac_src(a)}*x" + (f" + {frac_src(b)})" if b else ")")
    shape = rng.randrange(3)
    if shape == 0:
        f = f"{log}/({c.numerator}*x/{c.denominator} + {frac_src(d) if d else 1})"
    elif shape == 1:
        f = f"x*{log}/({frac_src(c)}*x + {frac_src(d) if d else 1})"
    else:
        f = f"x**{rng.randint(1, 3)}*{log}/({rng.randint(1, 3)}*x**2 + {rng.randint(1, 3)})"
    return antiderivative_case(f)


@gen_integrate_log_rational.check
def check_integrate_log_rational(case, r, ns):
    check_antiderivative(case, r, ns)


TRIG_RADICALS = [
    lambda r: f"v.sqrt(v.cos(x)**{r.choice([1, 3, 5])})*v.sin(x)",
    lambda r: f"(1/v.cos(x))**Q({r.choice([1, 3, 5])}, 2)*v.sin(x)",
    lambda r: f"v.sqrt(v.tan(x)**{r.choice([1, 3])})",
    lambda r: f"v.sqrt(v.sin(x)**{r.choice([3, 5])})*v.cos(x)",
    lambda r: f"v.cos(x)**Q({r.choice([1, 3, 5])}, 2)*v.sin(x)",
    lambda r: "v.sqrt(1 - v.cos(x)**2)",
    lambda r: "v.sqrt(v.sin(x)**2)*v.cos(x)",
    lambda r: f"v.sqrt(v.exp({r.choice([2, 4])}*x))",
]


@family("integrate_trig_radical")
def gen_integrate_trig_radical(rng):
    return antiderivative_case(rng.choice(TRIG_RADICALS)(rng))


@gen_integrate_trig_radical.check
def check_integrate_trig_radical(case, r, ns):
    check_antiderivative(case, r, ns)


def elliptic_radicand(rng):
    shape = rng.randrange(3)
    if shape == 0:
        roots = sorted(rng.sample(range(-3, 4), 3))
        P = [Fraction(1)]
        for root in roots:
            P = O.poly_mul(P, [Fraction(-root), Fraction(1)])
        if rng.random() < 0.3:
            P = [-c for c in P]
    elif shape == 1:
        roots = sorted(rng.sample(range(-3, 4), 4))
        P = [Fraction(1)]
        for root in roots:
            P = O.poly_mul(P, [Fraction(-root), Fraction(1)])
    else:
        b, c = rng.randint(-4, 4), rng.randint(1, 5)
        if b * b == 4 * c:
            c += 1  # a square has no elliptic integral
        P = [Fraction(c), Fraction(0), Fraction(b), Fraction(0), Fraction(1)]
    return P


@family("integrate_elliptic")
def gen_integrate_elliptic(rng):
    P = elliptic_radicand(rng)
    s = f"v.sqrt({C.poly_source(P)})"
    f = rng.choice([f"1/{s}", s, f"x/{s}", f"x**2/{s}"])
    return antiderivative_case(f)


@gen_integrate_elliptic.check
def check_integrate_elliptic(case, r, ns):
    check_antiderivative(case, r, ns)


INNER = [("x**2", "2*x"), ("x**3 + 1", "3*x**2"), ("v.sin(x)", "v.cos(x)"), ("v.exp(x)", "v.exp(x)"),
         ("v.log(x)", "1/x"), ("v.sqrt(x)", "1/(2*v.sqrt(x))"), ("v.cos(2*x)", "(-2*v.sin(2*x))")]
OUTER = ["v.exp({u})", "v.sin({u})", "v.cos({u})", "1/(1 + ({u})**2)", "({u})**{m}", "1/({u})",
         "v.sqrt(1 + {u})", "({u})*v.exp({u})", "v.atan({u})", "v.exp(-({u})**2)"]


@family("integrate_substitution")
def gen_integrate_substitution(rng):
    u, du = rng.choice(INNER)
    outer = rng.choice(OUTER).format(u=u, m=rng.randint(2, 5))
    return antiderivative_case(f"{coef(rng)}*{outer}*{du}")


@gen_integrate_substitution.check
def check_integrate_substitution(case, r, ns):
    check_antiderivative(case, r, ns)


# --- definite integrals --------------------------------------------------------------------------


def definite_case(f, lo, hi, breaks, data=None):
    data = dict(data or {})
    data.update(lo=str(lo), hi=str(hi), breaks=[str(b) for b in breaks])
    return Case([f"f = {f}"], f"v.integrate_definite(f, x, {frac_src(lo)}, {frac_src(hi)})", data)


def real_roots(P):
    """Numeric real roots of a Fraction polynomial (exact isolation)."""
    P = O.poly_trim(P)
    if len(P) < 2:
        return []
    return [(a + b) / 2 for a, b in O.isolate_real_roots(P, Fraction(1, 10**40))]


def check_definite(case, r, ns):
    v = C.require_value_expr(r)
    C.require_no_free_symbols(v, [], "the definite integral")
    C.require_exact(v, "the definite integral")
    lo, hi = Fraction(case.data["lo"]), Fraction(case.data["hi"])
    a, b = min(lo, hi), max(lo, hi)
    breaks = sorted({Fraction(q) for q in case.data["breaks"] if a < Fraction(q) < b})
    got = C.value_at(v, {}, 40, "the definite integral")
    if case.data.get("divergent"):
        if mpmath.isinf(got):
            raise Unchecked("an infinite value of a divergent integral")
        raise Fail("a divergent integral was given a finite value", "divergent (a pole in the range)", O.fmt(got))
    f = ns["f"]

    def integrand(t):
        return O.Converter({"x": t})(f)
    with mp.workdps(30):
        pts = [C.mp_of(q) for q in [a, *breaks, b]]
        try:
            quad, err = mpmath.quad(integrand, pts, error=True, maxdegree=10)
        except (O.Undefined, ZeroDivisionError, ValueError) as e:
            raise Unchecked(f"quadrature failed: {e}") from None
        if lo > hi:
            quad = -quad
        if err > mpmath.mpf(10) ** -16 * (1 + abs(quad)):
            raise Unchecked(f"quadrature error estimate {O.fmt(err, 3)}")
        if mpmath.isinf(got) or not O.close(quad, got, mpmath.mpf(10) ** -12, mpmath.mpf(10) ** -12):
            raise Fail("the definite integral differs from the quadrature", O.fmt(quad, 20), O.fmt(got, 20))


def bounds(rng):
    lo = rat(rng, -6, 6, (1, 2, 5))
    hi = lo + rat(rng, 1, 8, (1, 2, 5)) * rng.choice([1, 1, 1, -1])
    return lo, hi


@family("definite_rational")
def gen_definite_rational(rng):
    f, num, den, _ = rational_integrand(rng)
    lo, hi = bounds(rng)
    g = O.poly_gcd(num, den)
    reduced = O.poly_divmod(den, g)[0] if len(g) > 1 else den
    roots = real_roots(reduced)
    a, b = min(lo, hi), max(lo, hi)
    divergent = any(a - Fraction(1, 10**30) <= q <= b + Fraction(1, 10**30) for q in roots)
    return definite_case(f, lo, hi, roots, {"divergent": divergent})


@gen_definite_rational.check
def check_definite_rational(case, r, ns):
    check_definite(case, r, ns)


DEFINITE_ELEMENTARY = ELEMENTARY[:8] + ELEMENTARY[10:12] + ELEMENTARY[14:]


@family("definite_elementary")
def gen_definite_elementary(rng):
    f = rng.choice(DEFINITE_ELEMENTARY)(rng)
    lo, hi = bounds(rng)
    if "v.log(" in f or "v.asin(" in f:
        lo, hi = Fraction(rng.randint(1, 9), 10), Fraction(rng.randint(11, 30), 10)
        if "v.asin(" in f:
            hi = Fraction(rng.randint(-9, 9), 10)
    return definite_case(f, lo, hi, [Fraction(0)])


@gen_definite_elementary.check
def check_definite_elementary(case, r, ns):
    check_definite(case, r, ns)


@family("definite_radical")
def gen_definite_radical(rng):
    if rng.random() < 0.3:
        # Intervals of x³ - x: (-1, 0), where the integrand is real, and ones
        # across its branch points.
        P = [Fraction(0), Fraction(-1), Fraction(0), Fraction(1)]
        lo, hi = rng.choice([(Fraction(-1, 2), Fraction(-1, 5)), (Fraction(-9, 10), Fraction(-1, 10)),
                             (Fraction(11, 10), Fraction(3)), (Fraction(-1, 2), Fraction(1, 2)),
                             (Fraction(1, 2), Fraction(2))])
    else:
        P = elliptic_radicand(rng)
        lo, hi = bounds(rng)
    s = f"v.sqrt({C.poly_source(P)})"
    f = rng.choice([f"1/{s}", s, f"x/{s}"])
    return definite_case(f, lo, hi, real_roots(P))


@gen_definite_radical.check
def check_definite_radical(case, r, ns):
    check_definite(case, r, ns)


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_integral(request, family, index):
    assert_verdict(verdict_for(request, family, index))
