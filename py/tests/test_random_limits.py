"""Random limits, each checked against samples of the expression near the
limit point: at two working precisions with a Richardson step at a finite
point, along a geometric sequence of arguments at ±∞, or exactly where the
limit of a rational function is known from its construction."""

from fractions import Fraction

import mpmath
import pytest
from mpmath import mp

import random_checks as C
import random_oracle as O
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for


def limit_case(setup, point_src, direction=None, data=None):
    call = f"v.limit(f, x, {point_src}" + (f", dir={direction!r})" if direction else ")")
    data = dict(data or {})
    data["dir"] = direction
    return Case(setup + [f"x0 = {point_src}"], call, data)


def sample_limit(f, point, side, env, dps=40):
    def g(t, d):
        with mp.workdps(d):
            return O.Converter({**{k: mpmath.mpf(v) if not isinstance(v, mpmath.mpf) else v for k, v in env.items()},
                                "x": t}, lost_sums=True)(f)
    return O.numeric_limit(g, point, side, dps)


def true_limit(f, point, direction, env):
    """("finite", L), ("inf", sign), ("none",) when the one-sided limits
    differ, or ("unknown", why)."""
    if mpmath.isinf(point):
        return sample_limit(f, point, 1, env)
    sides = [1] if direction == "+" else [-1] if direction == "-" else [1, -1]
    found = [sample_limit(f, point, s, env) for s in sides]
    for r in found:
        if r[0] == "unknown":
            return r
    if len(found) == 1:
        return found[0]
    a, b = found
    if a[0] == b[0] == "inf":
        return a if a[1] == b[1] else ("none",)
    if a[0] == b[0] == "finite" and O.close(a[1], b[1], mpmath.mpf(10) ** -8, mpmath.mpf(10) ** -12):
        return a
    if a[0] != b[0] or a[0] == "finite":
        return ("none",)
    return ("unknown", "sides")


def compare_limit(value, truth):
    """value: the engine's value as a number (inf allowed)."""
    kind = truth[0]
    if kind == "unknown":
        raise Unchecked("the samples do not settle: " + truth[1])
    if kind == "none":
        raise Fail("a limit that does not exist was given a value", "no limit (the one-sided limits differ)",
                   O.fmt(value))
    if kind == "inf":
        if not (mpmath.isinf(value) and (value > 0) == (truth[1] > 0)):
            raise Fail("wrong limit", "+∞" if truth[1] > 0 else "-∞", O.fmt(value))
        return
    L = truth[1]
    if mpmath.isinf(value) or not O.close(L, value, mpmath.mpf(10) ** -6, mpmath.mpf(10) ** -9):
        raise Fail("wrong limit", O.fmt(L), O.fmt(value))


def point_of(ns):
    x0 = ns["x0"]
    if isinstance(x0, int):
        return mpmath.mpf(x0)
    return O.value(x0, {}, 50)


def check_limit(case, r, ns, param_samples=None):
    v = C.require_value_expr(r)
    params = case.data.get("params", [])
    C.require_no_free_symbols(v, params, "the limit")
    C.require_exact(v, "the limit")
    conds = C.conditions_of(r)
    point = point_of(ns)
    envs = param_samples or [{}]
    extra = [{k: C.mp_of(q) for k, q in e.items()} for e in C.extra_samples(params, positive=True)] if params else []
    checked = 0
    for env in envs + extra:
        if checked and env not in envs:
            break  # the extra samples only serve when the conditions excluded every drawn one
        if conds and not C.holds(conds, env):
            continue
        got = C.value_at(v, env, what="the limit")
        truth = true_limit(ns["f"], point, case.data["dir"], env)
        compare_limit(got, truth)
        checked += 1
    if not checked:
        raise Fail("the stated conditions exclude every sample", got="; ".join(conds))


# --- families ----------------------------------------------------------------------------------

GROWTH_POS = ["p.integer({a})**x", "v.exp({c}*x)", "x**{m}", "x**x", "v.gamma(x)", "v.log(x)**v.log(x)",
              "v.log(x)**x", "(1 + 1/x)**(x**2)", "v.log(x)**{m}", "v.exp(x**Q(1, 2))", "x**Q(1, {m})",
              "v.log(v.gamma(x))", "v.log(x)"]
GROWTH_NEG = ["p.integer({a})**x", "v.exp({c}*x)", "x**{m}", "Q(1, {a})**x"]


def growth_term(rng, negative):
    shapes = GROWTH_NEG if negative else GROWTH_POS
    s = rng.choice(shapes)
    return s.format(a=rng.choice([2, 3, 5, 7]), c=rng.choice([1, 2, "Q(1, 2)", 3, -1]), m=rng.randint(1, 12))


def coeff(rng):
    return rng.choice(["1", "2", "3", "Q(1, 2)", "5", "-1", "-2"])


@family("limit_growth")
def gen_limit_growth(rng):
    negative = rng.random() < 0.25
    shape = rng.randrange(3)
    t = lambda: growth_term(rng, negative)  # noqa: E731
    if shape == 0:
        f = f"{t()}/{t()}"
    elif shape == 1:
        f = f"({coeff(rng)}*{t()} + {coeff(rng)}*{t()})/({coeff(rng)}*{t()} + {t()})"
    else:
        f = f"{t()}*v.exp(-{rng.choice(['x', '2*x', 'x**2', 'x*Q(1, 3)'])})"
    return limit_case([f"f = {f}"], "-oo" if negative else "oo")


# Terms that grow at least like an exponential: beside them no slower term
# crosses over late, and far out they cost mpmath too much to sample.
FAST_TERMS = ("**x", "v.exp(", "**(x**2)")


def far_samples_agree(f, sign, value, source):
    """Whether f at x = ±e^(e^s) heads where the engine's limit says across
    the last three samples (log|f| for an infinite or zero limit, the log of
    the distance to a finite one): a power of log x or
    log(x)^log(x) against x^m crosses over only near s = m, far past the
    ordinary samples (10^64), which then see the other term win. s runs
    6 … 9, or 6 … 16 where the expression holds only terms slower than an
    exponential (Γ only under a logarithm). A decaying e^(−x) toward +∞
    hides no crossover of the other terms, but far out it costs mpmath ever
    more to sample (about 1.5 s at s = 12, 10 s at s = 13): beside it s runs
    6 … 12."""
    decaying = sign > 0 and "v.exp(" in source and source.count("v.exp(") == source.count("v.exp(-1*x)")
    fast = [t for t in FAST_TERMS if not (decaying and t == "v.exp(")]
    slow = not any(t in source for t in fast) and source.count("v.gamma(x)") == source.count(
        "v.log(v.gamma(x))")
    logs = []
    for s in range(6, (13 if decaying else 17) if slow else 10):
        try:
            with mp.workdps(30):
                w = O.value(f, {"x": sign * mpmath.exp(mpmath.exp(s))}, 30)
        except (O.Undefined, O.NotAValue, ValueError, ZeroDivisionError, OverflowError):
            return False
        if w == 0 or mpmath.isinf(w) or mpmath.isnan(w):
            return False
        # Toward a finite non-zero limit, the log of the distance to it; a
        # distance below the samples' 30 digits is rounding (the sample and the
        # limit carry different precisions) and counts as none.
        finite = not (mpmath.isinf(value) or value == 0)
        if finite:
            distance = abs(w - value)
            reached = distance <= mpmath.mpf(10) ** -25 * (1 + abs(value))
            logs.append(mpmath.mpf(-10**6) if reached else mpmath.log(distance))
        else:
            logs.append(mpmath.log(abs(w)))
    steps = [b - a for a, b in zip(logs, logs[1:])][-2:]
    if finite:
        return all(d <= 0 for d in steps) and logs[-1] < mpmath.log(mpmath.mpf(10) ** -3 * (1 + abs(value)))
    if mpmath.isinf(value):
        return all(d > 0 for d in steps) and logs[-1] > 20 and (value > 0) == (w > 0)
    return all(d < 0 for d in steps) and logs[-1] < -20


@gen_limit_growth.check
def check_limit_growth(case, r, ns):
    try:
        check_limit(case, r, ns)
    except Fail:
        v = C.require_value_expr(r)
        got = C.value_at(v, {}, what="the limit")
        source = " ".join(case.setup)
        if far_samples_agree(ns["f"], 1 if mpmath.isinf(point_of(ns)) and point_of(ns) > 0 else -1, got, source):
            raise Unchecked("the crossover lies beyond the ordinary samples; far samples side with the engine") from None
        raise


@family("limit_hyperbolic")
def gen_limit_hyperbolic(rng):
    sign = rng.choice([1, -1])
    beta = rng.choice([1, 2, 3, "Q(1, 2)"])
    h = rng.choice(["v.sinh", "v.cosh", "v.tanh"])
    c = coeff(rng)
    shape = rng.randrange(4)
    alpha = f"{'-' if sign > 0 else ''}{beta}" if rng.random() < 0.7 else str(rng.choice([1, -1, 2, -3]))
    if shape == 0:
        f = f"{c}*v.exp({alpha}*x)*{h}({beta}*x)"
    elif shape == 1:
        f = f"{h}({beta}*x)/v.exp({'' if sign > 0 else '-'}{beta}*x)"
    elif shape == 2:
        f = f"({h}({beta}*x) + {c}*v.exp({alpha}*x))*v.exp({alpha}*x)"
    else:
        f = f"(v.cosh({beta}*x) - v.sinh({beta}*x))*v.exp({'' if sign > 0 else '-'}{beta}*x)*{c}"
    return limit_case([f"f = {f}"], "oo" if sign > 0 else "-oo")


@gen_limit_hyperbolic.check
def check_limit_hyperbolic(case, r, ns):
    check_limit(case, r, ns)


@family("limit_trig_pole")
def gen_limit_trig_pole(rng):
    m = rng.choice([1, 1, 2, 3])
    # u(x) = alpha·x^m with alpha = c1·pi + c2; the point solves u = j·pi/2.
    c1 = rng.choice([1, 2, 4, Fraction(1, 2)])
    c2 = rng.choice([0, 0, Fraction(-1, 3), Fraction(1, 5), -1])
    alpha = f"({C.expr_source_of_fraction(Fraction(c1))}*pi" + (
        f" + {C.expr_source_of_fraction(Fraction(c2))})" if c2 else ")")
    j = rng.choice([1, 2, 3, 4, 5])
    fn = rng.choice(["tan", "cot", "sec", "csc", "sec_named", "cot_sq"])
    if fn in ("tan", "sec", "sec_named"):
        j = j if j % 2 else j + 1  # an odd multiple of pi/2: a pole of tan and sec
    elif fn in ("cot", "csc", "cot_sq"):
        j = j if j % 2 == 0 else j + 1  # a multiple of pi
    u = f"{alpha}*x" + (f"**{m}" if m > 1 else "")
    f = {"tan": f"v.tan({u})", "cot": f"1/v.tan({u})", "sec": f"{rng.choice([1, 3])}/v.cos({u})",
         "csc": f"1/v.sin({u})", "sec_named": f"3*p.func('sec', [{u}])", "cot_sq": f"1/v.tan({u})**2"}[fn]
    point = f"(p.integer({j})*pi/(2*{alpha}))" + (f"**Q(1, {m})" if m > 1 else "")
    direction = rng.choice(["+", "-", None])
    return limit_case([f"f = {f}"], point, direction)


@gen_limit_trig_pole.check
def check_limit_trig_pole(case, r, ns):
    check_limit(case, r, ns)


def random_poly(rng, degree, avoid_root=None):
    while True:
        c = [Fraction(rng.randint(-5, 5)) for _ in range(degree)] + [Fraction(rng.choice([1, 2, 3, -1]))]
        if avoid_root is None or O.poly_eval(c, avoid_root) != 0:
            return c


@family("limit_rational_cancel")
def gen_limit_rational_cancel(rng):
    r = Fraction(rng.randint(-9, 9), rng.choice([1, 2, 3, 4, 5]))
    m, j = rng.randint(0, 3), rng.randint(0, 3)
    if m == j == 0:
        m = 1
    lin = [-r, Fraction(1)]
    num = random_poly(rng, rng.randint(0, 2), r)
    den = random_poly(rng, rng.randint(0, 2), r)
    for _ in range(m):
        num = O.poly_mul(num, lin)
    for _ in range(j):
        den = O.poly_mul(den, lin)
    scale = Fraction(rng.choice([1, 1, -1, 3]), rng.choice([1, 1, 2]))
    den = [c * scale for c in den]
    f = f"({C.poly_source(num)})/({C.poly_source(den)})"
    direction = rng.choice(["+", "-", None])
    return limit_case([f"f = {f}"], C.expr_source_of_fraction(r), direction,
                      {"num": [str(c) for c in num], "den": [str(c) for c in den], "r": str(r)})


@gen_limit_rational_cancel.check
def check_limit_rational_cancel(case, r, ns):
    v = C.require_value_expr(r)
    C.require_no_free_symbols(v, [], "the limit")
    num = [Fraction(c) for c in case.data["num"]]
    den = [Fraction(c) for c in case.data["den"]]
    root = Fraction(case.data["r"])
    lin = [-root, Fraction(1)]
    m = j = 0
    while O.poly_eval(num, root) == 0:
        num, m = O.poly_divmod(num, lin)[0], m + 1
    while O.poly_eval(den, root) == 0:
        den, j = O.poly_divmod(den, lin)[0], j + 1
    ratio = O.poly_eval(num, root) / O.poly_eval(den, root)
    got = C.value_at(v, {}, what="the limit")
    if m >= j:
        expected = ratio if m == j else Fraction(0)
        if mpmath.isinf(got) or not O.close(C.mp_of(expected), got, mpmath.mpf(10) ** -30, mpmath.mpf(10) ** -30):
            raise Fail("wrong limit", str(expected), O.fmt(got))
        return
    # A pole of order j - m: one sign from the right; from the left the sign
    # flips with an odd order, and the two-sided limit then does not exist.
    right = 1 if ratio > 0 else -1
    left = right if (j - m) % 2 == 0 else -right
    d = case.data["dir"]
    if d is None and left != right:
        raise Fail("a limit that does not exist was given a value", "no limit (±∞ on the two sides)", O.fmt(got))
    sign = right if d == "+" else left if d == "-" else right
    if not (mpmath.isinf(got) and (got > 0) == (sign > 0)):
        raise Fail("wrong limit", "+∞" if sign > 0 else "-∞", O.fmt(got))


@family("limit_radical_removable")
def gen_limit_radical_removable(rng):
    m = rng.choice([2, 3, 4, 6])
    shape = rng.choice([0, 0, 1, 2])
    if shape == 0:
        # (x^(1/m) - r^(1/m))/(x - r) at r: the root written in several ways.
        s = Fraction(rng.randint(1, 5), rng.randint(1, 4))
        shape0 = rng.random()
        if shape0 < 0.25:
            r = s ** m
            root = C.expr_source_of_fraction(s)
        elif shape0 < 0.5:
            r = Fraction(rng.randint(1, 9), rng.choice([1, 2, 4, 8]))
            root = f"{C.expr_source_of_fraction(r)}**Q(1, {m})"
        else:
            # r = 2^-j, its root written as 2^((m − j)/m)/2, as (1/4)^(1/6) = 2^(2/3)/2.
            m = rng.choice([3, 6])
            j = rng.randint(1, m - 1)
            r = Fraction(1, 2**j)
            root = f"p.integer(2)**Q({m - j}, {m})/2"
        f = f"(x**Q(1, {m}) - {root})/(x - {C.expr_source_of_fraction(r)})"
        point = C.expr_source_of_fraction(r)
    elif shape == 1:
        c = rng.randint(1, 5)
        f = f"(v.sqrt({c}*x + 1) - 1)/x" if rng.random() < 0.5 else f"(v.sqrt(1 + x) - v.sqrt(1 - {c}*x))/x"
        point = "p.integer(0)"
    else:
        c = rng.randint(2, 9)
        f = f"(x**Q(1, {m}) - p.integer({c})**Q(1, {m}))/(x**Q(1, 2) - p.integer({c})**Q(1, 2))"
        point = f"p.integer({c})"
    return limit_case([f"f = {f}"], point, rng.choice(["+", "-", None]))


@gen_limit_radical_removable.check
def check_limit_radical_removable(case, r, ns):
    check_limit(case, r, ns)


PARAM_SHAPES = [
    ("x**{m}*v.exp(-c*x)", "oo", None),
    ("(c*x**2 + x)/(d*x**2 + 1)", "oo", None),
    ("v.log(1 + c*x)/x", "p.integer(0)", None),
    ("(v.exp(c*x) - 1)/x", "p.integer(0)", None),
    ("x/(1 - v.sqrt(1 - x)*v.cos(c)**2 - v.sqrt(1 + x)*v.sin(c)**2)", "p.integer(0)", "+"),
    ("v.sin(c*x)/v.sin(d*x)", "p.integer(0)", None),
    ("x**c*v.log(x)", "p.integer(0)", "+"),
    ("(1 + c/x)**x", "oo", None),
    ("(c**x - 1)/x", "p.integer(0)", None),
    ("v.exp(-c*x)*v.cosh(d*x)", "oo", None),
]


@family("limit_parameter")
def gen_limit_parameter(rng):
    shape, point, direction = rng.choice(PARAM_SHAPES)
    setup = ['c = p.symbol("c", v.Domain.Positive)', 'd = p.symbol("d", v.Domain.Positive)',
             f"f = {shape.format(m=rng.randint(1, 6))}"]
    samples = [{p: rng.choice([Fraction(1, 3), Fraction(1, 2), Fraction(2), Fraction(3), Fraction(5, 4)])
                for p in ("c", "d")} for _ in range(3)]
    return limit_case(setup, point, direction, {"params": ["c", "d"],
                                                "samples": [{k: str(v) for k, v in s.items()} for s in samples]})


@gen_limit_parameter.check
def check_limit_parameter(case, r, ns):
    samples = [{k: C.mp_of(Fraction(v)) for k, v in s.items()} for s in case.data["samples"]]
    check_limit(case, r, ns, samples)


@family("limit_piecewise")
def gen_limit_piecewise(rng):
    if rng.random() < 0.3:
        c = rng.choice([1, 2, 4, 16])
        setup = [f"f = v.integrate(1/(x**4 + {c}), x).value"]
        return limit_case(setup, rng.choice(["oo", "-oo"]))
    x0 = Fraction(rng.randint(-3, 3), rng.choice([1, 2]))
    pieces = ["p.integer(-1)", "p.integer(1)", "x", "x**2", "v.sin(x)", "v.exp(x)", "2*x + 1", "1/(x - 7)"]
    f1, f2 = rng.choice(pieces), rng.choice(pieces)
    cmp = rng.choice(["lt", "le"])
    setup = [f"f = v.piecewise([(p.{cmp}(x, {C.expr_source_of_fraction(x0)}), {f1})], {f2})"]
    return limit_case(setup, C.expr_source_of_fraction(x0), rng.choice(["+", "-", None]))


@gen_limit_piecewise.check
def check_limit_piecewise(case, r, ns):
    check_limit(case, r, ns)


# --- series ------------------------------------------------------------------------------------

SERIES_UNARY = ["v.sin({})", "v.cos({})", "v.exp({})", "v.atan({})", "v.log(1 + ({})**2/4)", "v.sqrt(4 + ({})**2)",
                "1/(3 + ({})**2)", "v.sinh({})", "v.cosh({})", "v.tanh({}/4)", "v.erf({})", "v.asin({}/4)",
                "v.log(3 + {})"]


def series_tree(rng, depth):
    if depth == 0 or rng.random() < 0.3:
        return rng.choice(["x", "2*x", "(x - 1)", "Q(1, 2)*x", "(x + 2)"])
    if rng.random() < 0.6:
        return rng.choice(SERIES_UNARY).format(series_tree(rng, depth - 1))
    op = rng.choice(["+", "-", "*"])
    return f"({series_tree(rng, depth - 1)} {op} {series_tree(rng, depth - 1)})"


@family("series_taylor")
def gen_series_taylor(rng):
    x0 = rng.choice([0, 0, 0, 1, Fraction(1, 2), -1])
    g = series_tree(rng, rng.randint(1, 3))
    m = rng.choice([0, 0, 0, 1, 2])
    shift = f"(x - {C.expr_source_of_fraction(Fraction(x0))})" if x0 else "x"
    if m:
        f = f"({g})/{shift}**{m}"
    elif rng.random() < 0.2 and x0 == 0:
        f = rng.choice(["v.sin(x)/x", "(v.exp(x) - 1)/x", "(1 - v.cos(x))/x**2", "v.log(1 + x)/x"])
        g, m = f, 0
    else:
        f = g
    order = rng.randint(3, 8)
    return Case([f"f = {f}", f"g = {g}"], f"v.series(f, x, {C.expr_source_of_fraction(Fraction(x0))}, {order})",
                {"x0": str(x0), "m": m, "order": order})


def laurent_coefficients(P, x0, radius=mpmath.mpf(1) / 2, count=64):
    """{j: c_j} of a Laurent polynomial in (x − x0), by a discrete Fourier
    transform of its values on a circle."""
    values = []
    for i in range(count):
        w = mpmath.expjpi(mpmath.mpf(2 * i) / count)
        values.append(O.Converter({"x": x0 + radius * w})(P))
    out = {}
    for j in range(-count // 2, count // 2):
        c = sum(values[i] * mpmath.expjpi(-mpmath.mpf(2 * i * j) / count) for i in range(count)) / count
        out[j] = c / radius ** j
    return out


def big_o_exponent(e):
    node = e.node()
    if node[0] == "pow":
        ex = node[2].node()
        if ex[0] == "integer":
            return int(ex[1])
        raise Unchecked("an O-term with a non-integer exponent")
    return 1


@gen_series_taylor.check
def check_series_taylor(case, r, ns):
    import veltrane

    if not isinstance(r, veltrane.Series):
        raise Fail("no Series", got=type(r).__name__)
    e = r.expr
    node = e.node()
    terms = node[1] if node[0] == "add" else [e]
    poly_terms, o_exp = [], None
    for t in terms:
        if t.node()[0] == "big_o":
            o_exp = big_o_exponent(t.node()[1])
        else:
            poly_terms.append(t)
    C.require_no_free_symbols(e, ["x"], "the series")
    C.require_exact(e, "the series")
    x0 = C.mp_of(Fraction(case.data["x0"]))
    m = case.data["m"]
    top = o_exp if o_exp is not None else case.data["order"] + 2
    with mp.workdps(40):
        P = ns["p"].add(poly_terms) if poly_terms else ns["p"].integer(0)
        try:
            got = laurent_coefficients(P, x0)
        except O.Undefined as err:
            raise Fail(f"the series is undefined on a circle about the point ({err})", got=str(e)) from None
        g = ns["g"]

        def gf(t):
            return O.Converter({"x": t})(g)
        # mpmath's Taylor coefficients of g = (x − x0)^m·f (by numerical
        # differentiation, or by contour integrals where g is a removable
        # singularity at x0), confirmed by a discrete Fourier transform of f
        # on a small circle.
        try:
            gf(x0)
            ref = mpmath.taylor(gf, x0, top + m + 1)
        except (O.Undefined, ZeroDivisionError):
            ref = mpmath.taylor(gf, x0, top + m + 1, method="quad", radius=mpmath.mpf(1) / 10)
        dft = laurent_coefficients(ns["f"], x0, mpmath.mpf(1) / 20)
        for j in range(-m, top):
            a, b = dft[j], ref[j + m]
            if not O.close(a, b, mpmath.mpf(10) ** -15, mpmath.mpf(10) ** -15):
                raise Unchecked("the reference coefficients do not settle")
            want = b
            have = got.get(j, 0)
            if not O.close(want, have, mpmath.mpf(10) ** -12, mpmath.mpf(10) ** -12):
                raise Fail(f"wrong coefficient of (x - x0)^{j}", O.fmt(want), O.fmt(have) + "   series: " + str(e))


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_limit(request, family, index):
    assert_verdict(verdict_for(request, family, index))



# (f, the engine's limit at +∞, whether the far samples side with it)
LATE_CROSSOVERS = [
    # Past e^(e^8) the samples equal 2/3 to all their digits; what is left is
    # the rounding between the two precisions, not a distance that grows.
    ("(v.log(x)**v.log(x) + 2*x**7)/(Q(1, 2)*v.log(x)**v.log(x) + v.log(x)**v.log(x))", "Q(2, 3)", True),
    ("(v.log(x)**v.log(x) + 2*x**7)/(Q(1, 2)*v.log(x)**v.log(x) + v.log(x)**v.log(x))", "Q(1, 2)", False),
    ("x**9/v.log(x)**v.log(x)", "p.integer(0)", True),
    ("x**9/v.log(x)**v.log(x)", "oo", False),
    # A decaying exponential beside them: the crossover near e^(e^10) is
    # still sampled.
    ("(-1*x**10 + 3*v.exp(-1*x))/(3*v.log(x)**10 + v.log(x)**v.log(x))", "p.integer(0)", True),
    ("(-1*x**10 + 3*v.exp(-1*x))/(3*v.log(x)**10 + v.log(x)**v.log(x))", "-oo", False),
]


@pytest.mark.parametrize("src, limit, agrees", LATE_CROSSOVERS)
def test_far_samples_after_a_late_crossover(src, limit, agrees):
    import veltrane as v

    p = v.ExprPool()
    ns = {"v": v, "p": p, "x": p.symbol("x"), "Q": p.rational, "oo": p.pos_infinity()}
    f, value = (eval(s, ns) for s in (src, limit))  # noqa: S307 - the table's own sources
    # The engine's limit is read as check_limit_growth reads it.
    assert far_samples_agree(f, 1, C.value_at(value, {}, what="the limit"), src) == agrees
