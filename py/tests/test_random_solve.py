"""Random equations: exact solutions substituted back at high precision and
counted against the distinct complex roots (square-free parts over the
rationals); numeric solutions matched one to one with the real roots, whose
number comes from a Sturm sequence in exact arithmetic and whose places are
confirmed by exact sign changes; ODE solutions substituted into their
equation with central-difference derivatives at random points and
constants."""

import random
import re
from fractions import Fraction

import mpmath
import pytest
from mpmath import mp

import random_checks as C
import random_oracle as O
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for


def frac_src(q):
    return C.expr_source_of_fraction(Fraction(q))


def rat(rng, lo=-5, hi=5, dens=(1, 1, 2, 3)):
    return Fraction(rng.randint(lo, hi), rng.choice(dens))


def expand(factors):
    P = [Fraction(1)]
    for f in factors:
        P = O.poly_mul(P, f)
    return P


def mp_poly_roots(P, dps):
    """All complex roots of a Fraction polynomial at dps digits."""
    P = O.poly_trim(P)
    with mp.workdps(dps):
        coeffs = [mpmath.mpf(c.numerator) / c.denominator for c in reversed(P)]
        return mpmath.polyroots(coeffs, maxsteps=400, extraprec=4 * dps)


def to_fraction(z):
    m, e = mpmath.mpf(z).man_exp
    return Fraction(int(m)) * Fraction(2) ** int(e)


def real_roots_of(P):
    """The distinct real roots of P as _Root numbers (mpf at 60 digits, with
    the accuracy a double-precision method can reach), from exact isolating
    intervals (Sturm counts and bisection over the rationals) of each
    square-free factor."""
    out = []
    with mp.workdps(60):
        for S, m in O.squarefree_decomposition(P):
            for lo, hi in O.isolate_real_roots(S):
                r = C.mp_of((lo + hi) / 2)
                out.append(_Root(r, attainable_accuracy(P, r, m)))
    return sorted(out)


class _Root(mpmath.mpf):
    """A real root with the distance within which a point found in double
    precision counts as that root."""

    def __new__(cls, value, tolerance):
        r = mpmath.mpf.__new__(cls, value)
        r.tolerance = tolerance
        return r


def attainable_accuracy(P, r, multiplicity):
    """How far a root of P moves under relative perturbations of 2⁻⁵² of the
    coefficients (the error a double-precision method cannot avoid), times a
    safety factor of 100, and at least 10⁻⁸·|r|: min over k of
    (ε·Σ|a_i||r|^i·k!/|P⁽ᵏ⁾(r)|)^(1/k), which covers simple, multiple and
    clustered roots alike."""
    eps = mpmath.mpf(2) ** -52
    scale = sum(abs(C.mp_of(c)) * abs(r) ** i for i, c in enumerate(P))
    best = mpmath.inf
    deriv = [C.mp_of(c) for c in P]
    for k in range(1, len(P)):
        deriv = [i * c for i, c in enumerate(deriv)][1:]
        dk = abs(sum(c * r ** i for i, c in enumerate(deriv)))
        if dk != 0:
            best = min(best, (eps * scale * mpmath.factorial(k) / dk) ** (mpmath.mpf(1) / k))
        if k >= multiplicity and best < mpmath.inf:
            break
    floor = mpmath.mpf(10) ** -8 * abs(r) if r != 0 else mpmath.mpf(10) ** -15
    return max(100 * best, floor)


def near(r, xhat):
    tol = getattr(r, "tolerance", None)
    if tol is None:
        tol = mpmath.mpf(10) ** -8 * abs(r) if r != 0 else mpmath.mpf(10) ** -15
    return abs(mpmath.mpf(xhat) - r) <= tol


def incomplete_warning(ns):
    return any("incomplete" in w or "may be" in w or "given up" in w or "not be shown" in w
               for w in ns.get("_warnings", []))


def match_points(expected, got, ns, what, balls=None):
    """expected, got: lists of tuples of coordinates. The points must match
    distinct solutions one to one (a maximum bipartite matching on
    nearness), and all of them unless a warning says the list may be
    incomplete. balls: per point, the (mid, rad) pairs of a certified
    enclosure, or None; a certified ball must hold a solution."""
    with mp.workdps(60):
        for g, ball in zip(got, balls or [None] * len(got)):
            if ball and not any(all(abs(ec - mid) <= rad + abs(mid) * mpmath.mpf(2) ** -52 for ec, (mid, rad)
                                    in zip(e, ball)) for e in expected):
                raise Fail(f"{what}: a certified enclosure holds no solution", fmt_points(expected),
                           fmt_points(got) + f"  enclosure {ball}")
        edges = [[i for i, e in enumerate(expected) if all(near(ec, gc) for ec, gc in zip(e, g))] for g in got]
        owner = {}

        def augment(j, seen):
            for i in edges[j]:
                if i not in seen:
                    seen.add(i)
                    if i not in owner or augment(owner[i], seen):
                        owner[i] = j
                        return True
            return False
        for j in range(len(got)):
            if not augment(j, set()):
                if edges[j]:
                    raise Fail(f"{what}: one solution listed twice", fmt_points(expected), fmt_points(got))
                raise Fail(f"{what}: a point that is not a real solution", fmt_points(expected), fmt_points(got))
        if len(owner) < len(expected) and not incomplete_warning(ns):
            raise Fail(f"{what}: real solutions lost without a warning", fmt_points(expected), fmt_points(got))


def fmt_points(points):
    return "[" + ", ".join("(" + ", ".join(O.fmt(c, 12) for c in pt) + ")" for pt in points) + "]"


CERTIFIED = []  # the enclosures numeric_points met last, one per point (None: not certified)


def numeric_points(r, ns, names):
    """The points of solve_numerical or solve(numeric=True), as tuples of
    floats in the order of names."""
    import veltrane

    out = []
    for s in r:
        if isinstance(s, veltrane.CertifiedSolution):
            out.append(tuple(s.coordinates))
            balls = [(mpmath.mpf(b.mid), mpmath.mpf(b.rad)) for b in s.enclosures()]
            CERTIFIED.append(balls if all(mpmath.isfinite(rad) for _, rad in balls) else None)
        elif isinstance(s, dict):
            vals = []
            for nm in names:
                value = s[ns[nm]]
                if isinstance(value, veltrane.Expr):
                    # An exact value (one past the double range) may cancel
                    # as many digits as its numbers have: read it at more.
                    digits = max((len(m) for m in re.findall(r"\d+", str(value))), default=0)
                    value = mpmath.re(C.value_at(value, {}, 30 + 2 * digits, "a solution"))
                vals.append(value)
            out.append(tuple(vals))
        else:
            raise Fail("an unexpected solution object", got=type(s).__name__)
    return out


# --- exact solve ---------------------------------------------------------------------------------


def quadratic_case(rng):
    shape = rng.randrange(4)
    if shape == 0:
        P = [rat(rng), rat(rng), Fraction(rng.choice([1, 2, -3]))]
    elif shape == 1:
        eps = Fraction(1, 10 ** rng.choice([20, 40, 60]))
        P = [-eps, Fraction(0), Fraction(1)] if rng.random() < 0.5 else expand(
            [[Fraction(-1), Fraction(1)], [-(1 + eps), Fraction(1)]])
    elif shape == 2:
        r = rat(rng)
        P = expand([[-r, Fraction(1)], [-r, Fraction(1)]])
    else:
        P = [Fraction(1), Fraction(-10 ** rng.choice([8, 12])), Fraction(1)]
    return P


@family("solve_exact")
def gen_solve_exact(rng):
    shape = rng.randrange(3)
    if shape == 0:
        P = quadratic_case(rng)
        return Case([f"eq = {C.poly_source(P)}"], "v.solve([eq], [x])", {"kind": "poly", "P": [str(c) for c in P]})
    if shape == 1:
        # A circle or conic and a line: substituting x = a·y + b leaves a quadratic in y.
        a, b = rat(rng, -3, 3), rat(rng, -3, 3)
        c1, c2, c3 = rng.randint(1, 3), rng.randint(-2, 2), rng.randint(1, 3)
        rr = rat(rng, 1, 9)
        eq1 = f"{c1}*x**2 + {c2}*x*y + {c3}*y**2 - {frac_src(rr)}"
        eq2 = f"x - ({frac_src(a)})*y - ({frac_src(b)})"
        # c1(a y + b)^2 + c2 (a y + b) y + c3 y^2 - rr
        quad = [c1 * b * b - rr, 2 * c1 * a * b + c2 * b, c1 * a * a + c2 * a + c3]
        return Case([f"eq1 = {eq1}", f"eq2 = {eq2}"], "v.solve([eq1, eq2], [x, y])",
                    {"kind": "system", "P": [str(c) for c in quad]})
    c = rng.choice([2, 3, Fraction(1, 2), 5])
    eq = rng.choice([f"v.exp({rng.randint(1, 3)}*x + 1) - {frac_src(c)}", f"x*v.exp(x) - {frac_src(c)}",
                     f"v.log({rng.randint(1, 3)}*x) - {frac_src(c)}", f"v.sin(x) - Q(1, {rng.randint(2, 5)})",
                     f"v.tan(x) - {frac_src(c)}", f"x**3 - {frac_src(c)}", f"v.sqrt(x + 1) - {frac_src(c)}"])
    return Case([f"eq = {eq}"], "v.solve([eq], [x])", {"kind": "transcendental"})


@gen_solve_exact.check
def check_solve_exact(case, r, ns):
    import veltrane

    if isinstance(r, veltrane.GroebnerBasis):
        raise Unchecked("a Gröbner basis, no list")
    names = ["x"] if case.data["kind"] != "system" else ["x", "y"]
    eqs = [ns["eq"]] if "eq" in ns else [ns["eq1"], ns["eq2"]]
    values = []
    for sol in r:
        env = {}
        for nm in names:
            if ns[nm] not in sol:
                raise Unchecked("a solution that leaves a variable free")
            C.require_no_free_symbols(sol[ns[nm]], [], "a solution")
            env[nm] = C.value_at(sol[ns[nm]], {}, 120, "a solution")
        for e in eqs:
            with mp.workdps(120):
                res = O.Converter(env)(e)
                scale = 1 + sum(abs(v) for v in env.values()) ** 4
            if abs(res) > mpmath.mpf(10) ** -90 * scale:
                raise Fail("a solution does not satisfy the equation", "0", O.fmt(res) + f" at {C.fmt_env(env)}")
        values.append(tuple(env[nm] for nm in names))
    if case.data["kind"] == "transcendental":
        return
    P = [Fraction(c) for c in case.data["P"]]
    if len(O.poly_trim(P)) < 2:
        raise Unchecked("a degenerate system")
    want = O.distinct_complex_root_count(P)
    with mp.workdps(120):
        distinct = []
        for val in values:
            if all(max(abs(a - b) for a, b in zip(val, d)) > mpmath.mpf(10) ** -85 * (1 + max(abs(a) for a in val))
                   for d in distinct):
                distinct.append(val)
    if len(distinct) != want or len(values) != want:
        raise Fail("the solutions are not the distinct roots", f"{want} distinct solutions",
                   f"{len(values)} listed, {len(distinct)} distinct")


# --- numeric solve -------------------------------------------------------------------------------


def univariate_polynomial(rng):
    shape = rng.randrange(7)
    if shape == 0:
        m = rng.randint(6, 20)
        factors = [[Fraction(-k), Fraction(1)] for k in range(1, m + 1)]
    elif shape == 1:
        N = 10 ** rng.choice([4, 6, 8])
        factors = [[Fraction(-N - j), Fraction(N)] for j in range(rng.randint(2, 4))]
    elif shape == 2:
        a = rat(rng, -3, 3)
        eps = Fraction(1, 10 ** rng.choice([8, 12, 16, 20]))
        factors = [[a * a + eps, -2 * a, Fraction(1)], [Fraction(rng.randint(-3, 3)), Fraction(1)]]
    elif shape == 3:
        deg = rng.randint(3, 8)
        factors = [[Fraction(rng.randint(-9, 9)) for _ in range(deg)] + [Fraction(rng.choice([1, 2, -1]))]]
    elif shape == 4:
        e = rng.choice([200, 310, 400])
        factors = [[Fraction(-10 ** (2 * e if rng.random() < 0.5 else e)), Fraction(0), Fraction(1)]] \
            if rng.random() < 0.5 else [[Fraction(0), Fraction(-10 ** e), Fraction(0), Fraction(1)]]
    elif shape == 5:
        factors = [[Fraction(1), Fraction(-10 ** rng.choice([6, 8, 12])), Fraction(1)]]
    else:
        roots = [rat(rng, -6, 6, (1, 2, 4)) for _ in range(rng.randint(2, 6))]
        factors = [[-q, Fraction(1)] for q in roots]
    return expand(factors)


@family("solve_numeric_univariate", budget_ms=4000)
def gen_solve_numeric_univariate(rng):
    P = univariate_polynomial(rng)
    call = rng.choice(["v.solve_numerical([eq], [x])", "v.solve([eq], [x], numeric=True)"])
    return Case([f"eq = {C.poly_source(P)}"], call, {"P": [str(c) for c in P]})


@gen_solve_numeric_univariate.check
def check_solve_numeric_univariate(case, r, ns):
    import veltrane

    if isinstance(r, veltrane.GroebnerBasis):
        raise Unchecked("a Gröbner basis, no list")
    P = [Fraction(c) for c in case.data["P"]]
    expected = [(root,) for root in real_roots_of(P)]
    CERTIFIED.clear()
    points = numeric_points(r, ns, ["x"])
    match_points(expected, points, ns, "real roots", list(CERTIFIED) if CERTIFIED else None)


def system_case(rng):
    """A triangular system p(x) = 0, g(x, y) = 0, its real solutions known
    from the real roots of p."""
    shape = rng.randrange(5)
    if shape == 4:
        # A root far out beside an ordinary one, or a pair far out: a path to
        # such a root looks like a path to infinity until very close to t = 1.
        e = rng.choice([20, 50, 100, 150, 300])
        if rng.random() < 0.5:
            P = expand([[-Fraction(10) ** e, Fraction(1)], [-rat(rng, -4, 4), Fraction(1)]])
        else:
            P = [-Fraction(10) ** (2 * e), Fraction(0), Fraction(1)]
        if rng.random() < 0.5:
            return P, "y**2 - x", ("sqrt", [])
        q = [rat(rng, -3, 3) for _ in range(2)]
        return P, f"y - ({C.poly_source(q)})", ("poly", [str(c) for c in q])
    if shape == 0:
        P = univariate_polynomial(rng) if rng.random() < 0.3 else expand(
            [[-rat(rng, -4, 4), Fraction(1)] for _ in range(rng.randint(1, 4))])
        q = [rat(rng, -3, 3) for _ in range(rng.randint(1, 3))]
        return P, f"y - ({C.poly_source(q)})", ("poly", [str(c) for c in q])
    if shape == 1:
        P = expand([[-rat(rng, -4, 6), Fraction(1)] for _ in range(rng.randint(1, 3))])
        if rng.random() < 0.3:
            P = O.poly_mul(P, [Fraction(9) + Fraction(1, 10**12), Fraction(-6), Fraction(1)])
        return P, "y**2 - x", ("sqrt", [])
    if shape == 2:
        c = rng.choice([3, 5, 10**4, 10**8])
        return [Fraction(1), Fraction(-c), Fraction(1)], f"x + y - {c}", ("linear", [str(c)])
    a = 10 ** rng.choice([3, 6])
    return [Fraction(-1), Fraction(a)], f"{a * a}*y**2 - x", ("scaled_sqrt", [str(a * a)])


@family("solve_numeric_system", budget_ms=4000)
def gen_solve_numeric_system(rng):
    P, g, kind = system_case(rng)
    call = rng.choice(["v.solve_numerical([eq1, eq2], [x, y])", "v.solve([eq1, eq2], [x, y], numeric=True)"])
    return Case([f"eq1 = {C.poly_source(P)}", f"eq2 = {g}"], call, {"P": [str(c) for c in P], "kind": kind[0],
                                                                    "extra": kind[1]})


@gen_solve_numeric_system.check
def check_solve_numeric_system(case, r, ns):
    import veltrane

    if isinstance(r, veltrane.GroebnerBasis):
        raise Unchecked("a Gröbner basis, no list")
    P = [Fraction(c) for c in case.data["P"]]
    kind, extra = case.data["kind"], case.data["extra"]
    expected = []
    with mp.workdps(60):
        for root in real_roots_of(P):
            if kind == "poly":
                expected.append((root, O.poly_eval([C.mp_of(Fraction(c)) for c in extra], root)))
            elif kind == "sqrt":
                if root > 0:
                    expected += [(root, mpmath.sqrt(root)), (root, -mpmath.sqrt(root))]
                elif root == 0:
                    expected.append((root, mpmath.mpf(0)))
            elif kind == "linear":
                expected.append((root, C.mp_of(Fraction(extra[0])) - root))
            else:
                s = mpmath.sqrt(root / C.mp_of(Fraction(extra[0])))
                expected += [(root, s), (root, -s)]
    # A coordinate is as well fixed as the root of p it comes from, relative
    # to its size, and at least as well as a double holds it (10⁻⁸ of it, as
    # for the root).
    def coordinate_tolerance(c, root):
        if c == root:
            return root.tolerance
        floor = mpmath.mpf(10) ** -8 * abs(c) if c != 0 else mpmath.mpf(10) ** -15
        return max(root.tolerance / max(abs(root), 1) * max(abs(c), 1), floor)

    expected = [tuple(_Root(c, coordinate_tolerance(c, pt[0])) for c in pt) for pt in expected]
    CERTIFIED.clear()
    points = numeric_points(r, ns, ["x", "y"])
    match_points(expected, points, ns, "real solutions", list(CERTIFIED) if CERTIFIED else None)


# --- ODEs ----------------------------------------------------------------------------------------

ODE_FIRST = [
    "d1 - ({a})*y - ({b})",
    "d1 + ({a})*y/x - x**{m}",
    "d1 - x*y**2",
    "d1 - ({a})*y + ({b})*y**2",
    "d1 - (x + 1)*y",
    "d1 - y/x - x",
    "d1 - v.exp(x)*y",
    "d1 + y*v.sin(x)",
    "d1 - y**2 - 1",
    "x*d1 - y - x**2",
]
ODE_SECOND = [
    "d2 + ({a})*d1 + ({b})*y",
    "d2 + ({a})*d1 + ({b})*y - x",
    "d2 + ({a})*d1 + ({b})*y - v.exp({c}*x)",
    "d2 + ({b})**2*y - v.sin(x)",
    "d2 - y - 1",
    "x**2*d2 + ({a})*x*d1 + ({b})*y",
    "d2 + ({a})*d1",
]


@family("dsolve_ode", budget_ms=4000)
def gen_dsolve_ode(rng):
    second = rng.random() < 0.5
    shape = rng.choice(ODE_SECOND if second else ODE_FIRST)
    eq = shape.format(a=frac_src(rat(rng, -4, 4)), b=frac_src(rat(rng, -4, 4, (1, 1, 2))), c=rng.randint(-2, 2),
                      m=rng.randint(0, 3))
    derivs = "[d1, d2]" if second else "[d1]"
    return Case(['d1, d2 = p.symbol("d1"), p.symbol("d2")', f"eq = {eq}"], f"v.dsolve(eq, x, y, {derivs})",
                {"order": 2 if second else 1})


@gen_dsolve_ode.honest_refusal
def dsolve_ode_refusal(case, err, ns):
    # dsolve raises ValueError with its text for an equation outside its
    # classes; an Euler–Cauchy equation with irrational indicial roots is one.
    # A candidate its own substitution check rejects is refused the same way.
    return type(err) is ValueError and str(err).startswith(
        ("dsolve: unsupported ODE: second-order Euler–Cauchy equation with irrational indicial roots",
         "dsolve: candidate failed verification"))


@gen_dsolve_ode.check
def check_dsolve_ode(case, r, ns):
    eq = ns["eq"]
    rng = random.Random(case.call + case.setup[-1])
    checked = 0
    for sol in r:
        Y = sol["y_of_x"]
        if Y is None:
            continue
        consts = [str(c) for c in sol["constants"]]
        conds = list(sol.get("side_conditions") or [])
        C.require_no_free_symbols(Y, ["x", *consts], "the solution")
        for _ in range(6):
            env = {c: C.mp_of(Fraction(rng.randint(-5, 5), rng.randint(1, 3))) for c in consts}
            x0 = C.mp_of(Fraction(rng.randint(1, 40), 20) * rng.choice([1, 1, -1]))
            env["x"] = x0
            if conds and not C.holds(conds, env):
                continue
            with mp.workdps(60):
                def Yf(t, env=env):
                    return O.Converter({**env, "x": t})(Y)
                try:
                    y0 = Yf(x0)
                    y1 = O.central_derivative(Yf, x0, 60)
                    y2 = O.central_derivative(lambda t: O.central_derivative(Yf, t, 60), x0, 60) \
                        if case.data["order"] == 2 else mpmath.mpf(0)
                except O.Undefined:
                    continue
                if abs(y0) > 10**12:
                    continue
                try:
                    res = O.Converter({**env, "y": y0, "d1": y1, "d2": y2})(eq)
                except O.Undefined:
                    continue
                scale = 1 + abs(y0) + abs(y1) + abs(y2) + abs(x0) ** 2 * (abs(y2) + abs(y1))
                if abs(res) > mpmath.mpf(10) ** -12 * scale:
                    raise Fail(f"the solution does not satisfy the equation at {C.fmt_env(env)}", "0",
                               O.fmt(res) + "   solution: " + str(Y))
            checked += 1
    if not checked:
        raise Unchecked("no explicit solution to substitute")


# --- real decisions ------------------------------------------------------------------------------


@family("decide_small_cells")
def gen_decide_small_cells(rng):
    a, b = rat(rng, -3, 3, (1, 2, 3)), rat(rng, -3, 3, (1, 2, 3))
    eps = Fraction(1, 10 ** rng.choice([6, 20, 40]))
    A, B, E = frac_src(a), frac_src(b), frac_src(eps)
    shapes = [
        (f"p.exists(x, p.exists(y, p.lt((x - {A})**2 + (y - {B})**2, {E})))", True),
        (f"p.exists(x, p.exists(y, p.lt((x - {A})**2 + (y - {B})**2 + {E}, p.integer(0))))", False),
        (f"p.exists(x, p.lt((x - {A})*(x - {A} - {E}), p.integer(0)))", True),
        (f"p.forall(x, p.gt((x - {A})**2 + {E}, p.integer(0)))", True),
        (f"p.forall(x, p.ge((x - {A})*(x - {A} - {E}), p.integer(0)))", False),
        (f"p.exists(x, p.exists(y, p.lt(x**2 + y**2, {E})))", True),
        (f"p.forall(x, p.exists(y, p.lt((y - x)**2, {E})))", True),
        (f"p.exists(x, p.forall(y, p.lt((x - {A})**2, {E} + y**2)))", True),
    ]
    formula, truth = rng.choice(shapes)
    return Case([f"F = {formula}"], "v.decide(F)", {"truth": truth})


def _exact_truth(node_expr, env):
    """The truth of a quantifier-free predicate at exact rationals."""
    node = node_expr.node()
    if node[0] != "predicate":
        raise Unchecked("not a predicate")
    word, args = node[1], node[2]
    if word in ("and", "or", "not"):
        vals = [_exact_truth(a, env) for a in args]
        return all(vals) if word == "and" else any(vals) if word == "or" else not vals[0]
    a, b = (O.exact_value(t, env) for t in args)
    return {"lt": a < b, "le": a <= b, "gt": a > b, "ge": a >= b, "eq": a == b, "ne": a != b}[word]


@gen_decide_small_cells.check
def check_decide_small_cells(case, r, ns):
    truth, witness = r
    if truth != case.data["truth"]:
        raise Fail("wrong truth value of a closed sentence", str(case.data["truth"]), str(truth))
    if witness:
        body, env = ns["F"], {}
        while body.node()[0] == "exists":
            env[body.node()[1].node()[1]] = None
            body = body.node()[2]
        if body.node()[0] == "forall":
            return
        values = {name: Fraction(text) for name, text in witness.items()}
        if not _exact_truth(body, values):
            raise Fail("the witness does not satisfy the sentence", "a witness", str(witness))


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_solve(request, family, index):
    assert_verdict(verdict_for(request, family, index))
