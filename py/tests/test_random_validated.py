"""Random validated numerics and certificates: range enclosures, sign and
root-exclusion proofs and verified integrals on boxes, ball evaluation of
expressions and ball arithmetic, real-root isolation and refinement,
Routh–Hurwitz conditions and sum-of-squares and Handelman certificates.

Everything here is a guarantee, so the oracle holds every claim to the
letter: an enclosure must contain the true value at every sampled point
(box ends, corners, the critical points of a polynomial, random points);
a "true" or "false" verdict must be the truth, which the inputs are built
to make known exactly (planted roots, convex templates with a known
minimum, sums of squares that vanish at a known point); an isolating
interval must hold exactly one root by a Sturm count in Fractions; a
stability condition must agree with the roots the polynomial was built
from; a certificate must re-expand to the target exactly at random
rational points with non-negative weights, and a target that is negative
somewhere must never be certified. "undecided", budget_exhausted and coded
refusals are acceptable, except where the oracle knows a refusal to be
wrong. Values are computed in exact Fractions or with mpmath at 40 digits
and more, never by the engine."""

import math
import re
from fractions import Fraction

import mpmath
import pytest
from mpmath import mp

import random_oracle as O
from random_checks import expr_source_of_fraction as qsrc
from random_checks import poly_source
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for

# --- numbers and polynomials ---------------------------------------------------------------------


def dyadic(rng, lo, hi, bits=6):
    """A random multiple of 2^-bits in [lo, hi] (exact as a float)."""
    k = rng.randint(math.ceil(lo * 2**bits), math.floor(hi * 2**bits))
    return Fraction(k, 2**bits)


def small_rational(rng, spread=6, dens=(1, 1, 2, 3, 4, 5)):
    return Fraction(rng.randint(-spread, spread), rng.choice(dens))


def fl(q):
    """A dyadic Fraction as the float the engine is given (exact)."""
    f = float(q)
    if Fraction(f) != q:
        raise ValueError(f"{q} is not a float")
    return f


def flsrc(q):
    return repr(fl(q))


def poly_from_factors(factors, scale=Fraction(1)):
    """Π factor^m (each a coefficient list, lowest degree first) times scale."""
    p = [scale]
    for f, m in factors:
        for _ in range(m):
            p = O.poly_mul(p, f)
    return p


def linear(r):
    return [-r, Fraction(1)]


def integer_poly(p):
    """p scaled by the lcm of its denominators (a positive scale)."""
    scale = 1
    for c in p:
        scale = scale * c.denominator // math.gcd(scale, c.denominator)
    return [c * scale for c in p]


def poly_sign(p, x):
    v = O.poly_eval(p, x)
    return (v > 0) - (v < 0)


def roots_closed(S, lo, hi, seq=None):
    """Distinct roots of the square-free S in [lo, hi]."""
    if lo == hi:
        return 1 if O.poly_eval(S, lo) == 0 else 0
    return O.real_root_count(S, lo, hi, seq) + (1 if O.poly_eval(S, lo) == 0 else 0)


def roots_open(S, lo, hi, seq=None):
    """Distinct roots of the square-free S in (lo, hi)."""
    if lo >= hi:
        return 0
    return O.real_root_count(S, lo, hi, seq) - (1 if O.poly_eval(S, hi) == 0 else 0)


def poly_facts(p, lo, hi):
    """The exact truth of the four sign predicates and of "no root" for the
    polynomial p on [lo, hi]: {predicate: bool}."""
    p = O.poly_trim(p)
    if not p:
        return {"positive": False, "negative": False, "nonnegative": True, "nonpositive": True, "no_roots": False}
    S = O.poly_squarefree(p)
    has_root = len(S) > 1 and roots_closed(S, lo, hi) > 0
    odd = [Fraction(1)]
    for f, m in O.squarefree_decomposition(p):
        if m % 2:
            odd = O.poly_mul(odd, f)
    changes = len(odd) > 1 and roots_open(odd, lo, hi) > 0
    if changes:
        sign = 0
    else:
        # The sign off the roots: at a point of the open box that is not a root.
        candidates = [lo] if lo == hi else [lo + (hi - lo) * Fraction(k, 97) for k in range(1, 97)]
        signs = [poly_sign(p, c) for c in candidates]
        nonzero = [s for s in signs if s]
        sign = nonzero[0] if nonzero else 0
    facts = {"no_roots": not has_root}
    facts["positive"] = not changes and sign > 0 and not has_root
    facts["negative"] = not changes and sign < 0 and not has_root
    facts["nonnegative"] = not changes and sign >= 0
    facts["nonpositive"] = not changes and sign <= 0
    return facts


def mpf_of(q):
    return mpmath.mpf(q.numerator) / q.denominator


def source_at(src, env, dps=40):
    """The oracle's value of a source text at env ({name: Fraction or mpf});
    None where it is undefined."""
    with mp.workdps(dps + 20):
        menv = {k: (mpf_of(v) if isinstance(v, Fraction) else v) for k, v in env.items()}
    return O.source_value(src, menv, dps)


def ulp(f):
    f = abs(f)
    if not math.isfinite(f):
        return math.inf
    return math.ulp(f) if f else 5e-324


# --- expressions with a known range ----------------------------------------------------------------
# A template is (source with {u} for the argument, kind, extremum): "convex"
# templates are convex with their minimum at u = 0, "increasing" ones are
# strictly increasing; the value at 0 of every template is exactly 0.

TEMPLATES = [
    ("v.exp({u}) - 1 - {u}", "convex"),
    ("v.cosh({u}) - 1", "convex"),
    ("v.sqrt(1 + ({u})**2) - 1", "convex"),
    ("({u})**2 + v.sin({u})**2", "convex_approx"),
    ("v.log(1 + ({u})**2)", "convex_small"),
    ("1 - v.cos({u})", "convex_small"),
    ("v.atan({u})", "increasing"),
    ("v.sinh({u})", "increasing"),
    ("{u} - v.sin({u})", "increasing"),
    ("v.exp({u}) - 1", "increasing"),
    ("v.tanh({u})", "increasing"),
    ("v.asinh({u})", "increasing"),
    ("v.erf({u})", "increasing"),
    ("(1 + {u})**{k} - 1", "power"),
]


def template_range(kind, lo, hi, k=None):
    """(argmin, argmax) candidates in u of a template on [lo, hi], exact
    rationals: the range is [f(argmin), f(argmax)]."""
    if kind.startswith("convex"):
        at_min = min(max(Fraction(0), lo), hi)
        return [at_min], [lo, hi]
    if kind == "increasing":
        return [lo], [hi]
    # (1 + u)^k − 1 with u > −1: increasing for odd k, convex with its
    # minimum at u = −1 for even k.
    if k % 2:
        return [lo], [hi]
    at_min = min(max(Fraction(-1), lo), hi)
    return [at_min], [lo, hi]


def template_case(rng):
    """A one-variable expression f(c·x) with a known range on a box:
    (template source with {u}, the argument source, box, argmin and argmax
    candidates in x)."""
    src, kind = rng.choice(TEMPLATES)
    k = rng.randint(2, 9) if kind == "power" else None
    c = rng.choice([Fraction(1), Fraction(2), Fraction(1, 2), Fraction(-1), Fraction(3)])
    width = rng.choice([Fraction(1, 2**20), Fraction(1, 64), Fraction(1, 4), Fraction(1), Fraction(2)])
    shape = rng.choice(["contains_zero", "touches_zero_left", "touches_zero_right", "away", "point"])
    if kind == "convex_small":
        # Convex only near 0: |u| ≤ 1 on the box.
        c, width = rng.choice([Fraction(1), Fraction(1, 2)]), min(width, Fraction(1))
        shape = rng.choice(["contains_zero", "touches_zero_left", "touches_zero_right"])
    if shape == "contains_zero":
        lo = -dyadic(rng, 0, width, 20)
        hi = lo + width
        if hi <= 0:
            hi = width
    elif shape == "touches_zero_left":
        lo, hi = Fraction(0), width
    elif shape == "touches_zero_right":
        lo, hi = -width, Fraction(0)
    elif shape == "away":
        lo = dyadic(rng, -2, 2, 8)
        hi = lo + width
    else:
        lo = dyadic(rng, -1, 1, 10)
        hi = lo
    if kind == "power":
        lo, hi = max(lo, Fraction(-1, 2)), max(hi, Fraction(-1, 2))
        c = abs(c)
    template = src.replace("{k}", str(k))
    u = f"{qsrc(c)}*x" if c != 1 else "x"
    ulo, uhi = sorted((c * lo, c * hi))
    mins, maxs = template_range(kind, ulo, uhi, k)
    return template, u, (lo, hi), [m / c for m in mins], [m / c for m in maxs]


# --- bound_on_box --------------------------------------------------------------------------------


def random_poly(rng):
    """A polynomial of degree ≤ 7 with planted rational roots (some
    repeated, some clustered), a quadratic factor and a random scale."""
    factors = []
    for _ in range(rng.randint(0, 4)):
        factors.append((linear(small_rational(rng, 4)), rng.choice([1, 1, 2, 3])))
    if rng.random() < 0.3:
        r = small_rational(rng, 3)
        factors.append((linear(r + Fraction(1, 2**rng.randint(10, 30))), 1))
        factors.append((linear(r), 1))
    if rng.random() < 0.4:
        factors.append(([small_rational(rng, 5), Fraction(0), Fraction(1)], 1))
    scale = rng.choice([Fraction(1), Fraction(-1), Fraction(1, 3), Fraction(7), Fraction(10**12),
                        Fraction(1, 10**9)])
    p = poly_from_factors(factors, scale)
    if rng.random() < 0.3:
        p = O.poly_add(p, [small_rational(rng, 3)])
    return O.poly_trim(p) or [Fraction(rng.randint(-3, 3))]


def box_for(rng, roots=()):
    """A one-variable box of dyadic ends: tiny, unit, wide, a point, or with an
    end on one of the given roots."""
    shape = rng.choice(["unit", "wide", "tiny", "point", "root_end", "root_end"])
    if shape == "root_end" and roots:
        r = rng.choice(list(roots))
        w = rng.choice([Fraction(1, 8), Fraction(1), Fraction(1, 2**30)])
        box = (r, r + w) if rng.random() < 0.5 else (r - w, r)
        try:
            fl(box[0]), fl(box[1])  # a far root leaves no room for a tiny width in a double
        except ValueError:
            shape = "unit"
        else:
            return box
    if shape == "wide":
        lo = dyadic(rng, -6, 2, 2)
        return lo, lo + rng.randint(1, 6)
    if shape == "tiny":
        lo = dyadic(rng, -3, 3, 12)
        return lo, lo + Fraction(1, 2 ** rng.randint(20, 45))
    if shape == "point":
        lo = dyadic(rng, -3, 3, 8)
        return lo, lo
    lo = dyadic(rng, -3, 2, 4)
    return lo, lo + 1


def planted_roots(p):
    S = O.poly_squarefree(p)
    return [r for r in (O.rational_root(f) for f, _ in O.squarefree_decomposition(p) if len(f) == 2) if r is not None] \
        if len(S) > 1 else []


def bound_call(box_src, extra=""):
    return f"v.bound_on_box(f, {box_src}{extra})"


def options(rng):
    """Keyword options of a validated call: mostly the defaults, sometimes a
    small subdivision budget, a loose or a tight tolerance, another order."""
    opts = []
    if rng.random() < 0.3:
        opts.append(f"max_subdivisions={rng.choice([0, 1, 8, 64])}")
    if rng.random() < 0.3:
        opts.append(f"tol={rng.choice([1e-3, 1e-6, 1e-12])}")
    if rng.random() < 0.2:
        opts.append(f"order={rng.choice([1, 2, 12])}")
    if rng.random() < 0.15:
        opts.append(f"prec={rng.choice([53, 64, 256])}")
    return ", " + ", ".join(opts) if opts else ""


@family("validated_bound_on_box", budget_ms=4000)
def gen_validated_bound_on_box(rng):
    kind = rng.choice(["poly", "poly", "template", "tree", "two_vars", "pole", "domain", "identity", "special",
                       "special"])
    data = {"kind": kind}
    if kind == "special":
        name, lo, hi = special_box(rng)
        src = f"v.{name}(x)"
        data["name"] = name
        vars_ = [("x", lo, hi)]
    elif kind == "identity":
        src, vars_, shift = identity_case(rng)
        data["const"] = str(shift)
    elif kind == "poly":
        p = random_poly(rng)
        lo, hi = box_for(rng, planted_roots(p))
        data.update(p=[str(c) for c in p])
        src = poly_source(p)
        vars_ = [("x", lo, hi)]
    elif kind == "template":
        template, u, (lo, hi), _, _ = template_case(rng)
        src = template.format(u=u)
        vars_ = [("x", lo, hi)]
    elif kind == "tree":
        src = random_tree(rng, 3)
        lo = dyadic(rng, -2, 2, 6)
        vars_ = [("x", lo, lo + rng.choice([Fraction(1, 2**30), Fraction(1, 4), Fraction(1), Fraction(3)]))]
    elif kind == "two_vars":
        src = rng.choice(["x*y - x**2 + {c}*y**3", "v.sin(x*y) + {c}*x", "v.exp(x - y) - x*y",
                          "(x - y)**2*(x + y) + {c}", "v.atan(x + {c}*y)*x"]).format(c=qsrc(small_rational(rng, 3)))
        vars_ = []
        for name in ("x", "y"):
            lo = dyadic(rng, -2, 2, 4)
            vars_.append((name, lo, lo + rng.choice([Fraction(1, 2**25), Fraction(1, 2), Fraction(2)])))
    elif kind == "pole":
        # A pole strictly inside the box: the range is unbounded.
        c = dyadic(rng, -2, 2, 4)
        src = rng.choice(["1/(x - {c})", "(x - {c})**(-2)", "v.exp(x)/(x - {c})", "v.log((x - {c})**2)"]) \
            .format(c=qsrc(c))
        w = rng.choice([Fraction(1, 2**20), Fraction(1, 4), Fraction(1)])
        vars_ = [("x", c - w, c + w * rng.choice([1, 2]))]
    else:
        # A function at the end of its domain, or a log going to −∞ there.
        src, bounded = rng.choice([("v.sqrt(x)", True), ("v.sqrt(x)*v.sin(x)", True), ("v.log(x)", False),
                                   ("x*v.log(x)", True), ("v.asin(x)", True), ("v.sqrt(1 - x**2)", True)])
        hi = rng.choice([Fraction(1, 2), Fraction(1), Fraction(1, 2**20)])
        if "asin" in src or "1 - x" in src:
            vars_ = [("x", Fraction(1) - hi, Fraction(1))]
        else:
            vars_ = [("x", Fraction(0), hi)]
        data["bounded"] = bounded
    data.update(src=src, box=[[n, str(lo), str(hi)] for n, lo, hi in vars_])
    box_src = "[" + ", ".join(f"({n}, {flsrc(lo)}, {flsrc(hi)})" for n, lo, hi in vars_) + "]"
    extra = options(rng)
    data["tol"] = float(re.search(r"tol=([0-9e.-]+)", extra).group(1)) if "tol=" in extra else 1e-9
    return Case([f"f = {src}"], bound_call(box_src, extra), data)


def special_box(rng):
    """A special function and a box next to one of its interesting points
    that holds none of its poles (float ends)."""
    name, points, poles = rng.choice(SPECIAL)
    centre = Fraction(float(rng.choice(points)))
    w = rng.choice([Fraction(1, 2**30), Fraction(1, 64), Fraction(1, 2), Fraction(2)])
    lo = centre + rng.choice([Fraction(0), -w, -w / 2, Fraction(1, 2**10)])
    hi = lo + w
    while any(lo <= Fraction(q) <= hi for q in poles):
        lo, hi = lo + w / 3 + Fraction(1, 2**12), hi + w / 3 + Fraction(1, 2**12)
    return name, Fraction(float(lo)), Fraction(float(hi))


def box_of(case):
    return [(n, Fraction(lo), Fraction(hi)) for n, lo, hi in case.data["box"]]


def sample_points(case, rng_seed, extra=()):
    """Points of the box: every corner, the centre, face centres, random
    dyadic points and the given extra points (in one variable)."""
    import random

    rng = random.Random(rng_seed)
    box = box_of(case)
    pts = []
    corners = [[]]
    for _, lo, hi in box:
        corners = [c + [v] for c in corners for v in ((lo, hi) if lo != hi else (lo,))]
    pts += corners
    pts.append([(lo + hi) / 2 for _, lo, hi in box])
    for _ in range(24):
        pts.append([lo + (hi - lo) * Fraction(rng.randint(0, 2**20), 2**20) for _, lo, hi in box])
    for e in extra:
        pts.append([e])
    return [dict(zip([n for n, _, _ in box], pt)) for pt in pts]


def critical_points(p, lo, hi):
    """Midpoints of tight isolating intervals of the roots of p′ in [lo, hi]."""
    d = O.poly_deriv(p)
    if len(O.poly_trim(d)) < 2:
        return []
    out = []
    for a, b in O.isolate_real_roots(d, Fraction(1, 10**40)):
        m = (a + b) / 2
        if lo <= m <= hi:
            out.append(m)
    return out


def require_enclosure(r):
    import veltrane

    if not isinstance(r, veltrane.Enclosure):
        raise Fail("the result is not an Enclosure", got=type(r).__name__)
    for end in (r.lower, r.upper):
        if math.isnan(end):
            raise Fail("an end of the enclosure is NaN", got=repr(r))
    if not r.lower <= r.upper:
        raise Fail("the enclosure's ends are out of order", got=repr(r))


def require_contains(r, value, what):
    slack = abs(value) * mpmath.mpf(10) ** -30 + mpmath.mpf(10) ** -300
    if value < mpmath.mpf(r.lower) - slack or value > mpmath.mpf(r.upper) + slack:
        raise Fail(f"the enclosure misses the value {what}", O.fmt(value, 25), repr(r))


@gen_validated_bound_on_box.check
def check_validated_bound_on_box(case, r, ns):
    require_enclosure(r)
    kind = case.data["kind"]
    src = case.data["src"]
    if kind == "pole" or (kind == "domain" and not case.data["bounded"]):
        if math.isfinite(r.lower) and math.isfinite(r.upper):
            raise Fail("a finite enclosure of an expression that is unbounded on the box", "a refusal", repr(r))
    extra = []
    if kind == "poly":
        p = [Fraction(c) for c in case.data["p"]]
        (_, lo, hi), = box_of(case)
        extra = critical_points(p, lo, hi)
    if kind == "identity":
        require_contains(r, mpf_of(Fraction(case.data["const"])), "of the constant it is")
        return
    values = []
    for env in sample_points(case, repr(case.data), extra):
        if kind == "special":
            (_, lo, hi), = box_of(case)
            value = special_value(case.data["name"], env["x"], dps_for(float(hi), float(hi - lo)))
            if value is None:
                continue
        elif kind == "poly":
            value = mpf_of(O.poly_eval([Fraction(c) for c in case.data["p"]], env["x"]))
        else:
            value = source_at(src, env)
            if value is None:
                continue
        require_contains(r, value, "at " + ", ".join(f"{k} = {v}" for k, v in env.items()))
        values.append(value)
    if kind == "poly" and not r.budget_exhausted and values:
        # Without budget_exhausted each directed bound is within tol of the
        # extremum, which the critical points and the ends attain.
        tol = mpmath.mpf(case.data["tol"])
        lo_true, hi_true = min(values), max(values)
        slack = tol + mpmath.mpf(2) ** -45 * (1 + max(abs(lo_true), abs(hi_true)))
        if mpmath.mpf(r.lower) < lo_true - slack or mpmath.mpf(r.upper) > hi_true + slack:
            raise Fail("an enclosure not flagged budget_exhausted is wider than its tolerance",
                       f"[{O.fmt(lo_true, 17)}, {O.fmt(hi_true, 17)}] ± {case.data['tol']}", repr(r))


@gen_validated_bound_on_box.refusal
def refusal_validated_bound_on_box(case, err, ns):
    kind = case.data["kind"]
    if kind in ("poly", "two_vars") or (kind in ("template", "tree") and err.code in ("E-VALIDATED-001",
                                                                                     "E-VALIDATED-002")):
        raise Fail("refused the range of an expression that is bounded and smooth on the box", "an enclosure",
                   f"{err.code}: {err}")


UNARY = ["v.sin({})", "v.cos({})", "v.exp({})", "v.atan({})", "v.tanh({})", "v.erf({})", "v.sqrt(1 + ({})**2)",
         "v.log(2 + ({})**2)", "v.asinh({})", "v.cosh({})", "v.sinh({})", "v.erfc({})"]
LEAVES = ["x", "x", "2*x", "(x + 1)", "Q(1, 3)*x", "p.integer(3)", "(1 - x**2)", "(x - Q(1, 7))"]


def random_tree(rng, depth, unary=UNARY):
    """A random expression in x of the given depth: the functions of unary,
    sums, products, quotients by 2 + (…)² and small powers."""
    if depth == 0 or rng.random() < 0.25:
        return rng.choice(LEAVES)
    if rng.random() < 0.5:
        return rng.choice(unary).format(random_tree(rng, depth - 1, unary))
    op = rng.choice(["+", "-", "*", "/", "**"])
    a, b = random_tree(rng, depth - 1, unary), random_tree(rng, depth - 1, unary)
    if op == "/":
        b = f"(2 + ({b})**2)"
    if op == "**":
        return f"({a})**{rng.randint(2, 6)}"
    return f"({a} {op} {b})"


# Functions for the support probe: each with an argument shape that keeps it
# inside its domain on [-1, 1], and whether the oracle knows a value for it.
SUPPORT_FUNCTIONS = ["v.sin({})", "v.exp({})", "v.atan({})", "v.tan(Q(1, 2)*{})", "v.abs({})", "v.floor({})",
                     "v.ceil({})", "v.sign({})", "v.heaviside({})", "v.gamma(3 + ({})**2)", "v.digamma(2 + ({})**2)",
                     "v.lambert_w(1 + ({})**2)", "v.bessel_j0({})", "v.erfc({})", "v.dilog(Q(1, 3)*{})",
                     "v.fresnels({})", "v.sin_integral({})", "v.elliptic_k(Q(1, 3)*v.tanh({}))",
                     "v.elliptic_e(Q(1, 3)*v.tanh({}))", "v.asin(Q(1, 2)*{})", "v.acosh(2 + ({})**2)",
                     "v.log_integral(3 + ({})**2)", "v.trigamma(2 + ({})**2)"]


@family("bounds_support_agrees")
def gen_bounds_support_agrees(rng):
    src = "x"
    for _ in range(rng.randint(1, 3)):
        inner = rng.choice(SUPPORT_FUNCTIONS).format(src)
        src = inner if rng.random() < 0.6 else f"({inner} + {rng.choice(['x', 'x**2', 'p.integer(1)'])})"
    lo = dyadic(rng, -1, 0, 4)
    hi = lo + rng.choice([Fraction(1, 4), Fraction(1)])
    return Case([f"f = {src}"], "v.bounds_supported(f)", {"src": src, "box": [["x", str(lo), str(hi)]]})


@gen_bounds_support_agrees.check
def check_bounds_support_agrees(case, r, ns):
    """The probe and bound_on_box read the same Taylor rules: a supported
    expression is never refused for want of a rule, an unsupported one is
    never enclosed, and the report's parts agree with each other."""
    import veltrane

    if bool(r) != r.supported or (r.blocker is None) != r.supported or (r.supported and r.functions):
        raise Fail("the parts of the support report disagree", got=f"{r!r} functions={r.functions}")
    if r.functions != sorted(set(r.functions)):
        raise Fail("the unsupported functions are not sorted without repeats", got=str(r.functions))
    (_, lo, hi), = box_of(case)
    try:
        veltrane.bound_on_box(ns["f"], [(ns["x"], fl(lo), fl(hi))], max_subdivisions=4)
        code = None
    except veltrane.VeltraneError as err:
        code = err.code
    if r.supported and code == "E-VALIDATED-001":
        raise Fail("a supported expression is refused for want of a Taylor rule", "no E-VALIDATED-001", code)
    # An unsupported expression is refused: for want of a rule, or by an
    # enclosure of an inner part that fails first on this box.
    if not r.supported and code not in ("E-VALIDATED-001", "E-VALIDATED-003", "E-VALIDATED-004"):
        raise Fail("an enclosure of an expression without a Taylor rule", "E-VALIDATED-001", str(code))


# --- verified_sign and verified_no_roots ---------------------------------------------------------


def planted_poly_on_box(rng):
    """A one-variable polynomial and a box with roots planted at the box's
    ends, just outside them, inside (also double) and tight shifts."""
    lo = dyadic(rng, -3, 2, 3)
    hi = lo + rng.choice([Fraction(1, 2**30), Fraction(1, 8), Fraction(1), Fraction(3)])
    if rng.random() < 0.1:
        hi = lo
    eps = Fraction(1, 2 ** rng.randint(8, 40))
    factors = []
    for _ in range(rng.randint(1, 3)):
        where = rng.choice(["lo", "hi", "inside", "below", "above", "far"])
        r = {"lo": lo, "hi": hi, "inside": (lo + hi) / 2 + (hi - lo) / 7, "below": lo - eps, "above": hi + eps,
             "far": hi + 3}[where]
        factors.append((linear(r), rng.choice([1, 2, 2, 3])))
    if rng.random() < 0.4:
        factors.append(([Fraction(rng.randint(1, 4)), Fraction(0), Fraction(1)], 1))
    p = poly_from_factors(factors, rng.choice([Fraction(1), Fraction(-1), Fraction(5, 2)]))
    shift = rng.choice([Fraction(0), Fraction(0), eps, -eps, eps**2])
    return O.poly_add(p, [shift]) or [shift], lo, hi


def sos_on_box(rng):
    """(x − x0)² + (y − y0)²-like convex quadratic plus a constant c, whose
    minimum c is at (x0, y0) in the box and whose maximum is at a corner."""
    x0, y0 = dyadic(rng, -2, 2, 3), dyadic(rng, -2, 2, 3)
    a, b, d = Fraction(rng.randint(1, 3)), small_rational(rng, 2), Fraction(rng.randint(1, 3))
    c = rng.choice([Fraction(0), Fraction(1, 2**rng.randint(4, 30)), -Fraction(1, 2**rng.randint(4, 30)),
                    Fraction(1)])
    src = (f"{qsrc(a)}*(x - {qsrc(x0)})**2 + {qsrc(d)}*(y - {qsrc(y0)})**2 + "
           f"{qsrc(b)}**2*(x - {qsrc(x0)} + y - {qsrc(y0)})**2 + {qsrc(c)}")
    box = []
    for name, m in (("x", x0), ("y", y0)):
        w = rng.choice([Fraction(1, 2**20), Fraction(1, 4), Fraction(1)])
        where = rng.choice(["centre", "lo", "hi"])
        lo = {"centre": m - w, "lo": m, "hi": m - w}[where]
        hi = {"centre": m + w, "lo": m + w, "hi": m}[where]
        box.append((name, lo, hi))

    def value(px, py):
        return a * (px - x0)**2 + d * (py - y0)**2 + b**2 * (px - x0 + py - y0)**2 + c
    vmin = c
    vmax = max(value(px, py) for px in (box[0][1], box[0][2]) for py in (box[1][1], box[1][2]))
    return src, box, vmin, vmax


def facts_of_range(vmin, vmax):
    return {"positive": vmin > 0, "nonnegative": vmin >= 0, "negative": vmax < 0, "nonpositive": vmax <= 0,
            "no_roots": vmin > 0 or vmax < 0}


# Expressions that are identically 0 on the reals without being written so.
IDENTITIES = ["v.sin(x)**2 + v.cos(x)**2 - 1", "(x + 1)**2 - x**2 - 2*x - 1", "v.exp(x)*v.exp(-x) - 1",
              "v.cosh(x)**2 - v.sinh(x)**2 - 1", "v.log(v.exp(x)) - x", "v.sin(2*x) - 2*v.sin(x)*v.cos(x)",
              "(x - y)*(x + y) - x**2 + y**2", "v.exp(x + y) - v.exp(x)*v.exp(y)"]


def identity_case(rng):
    """An identity plus a constant shift (0, or ±2^-k down to 2^-100) on a box
    of one or two variables: the expression is that constant everywhere."""
    src = rng.choice(IDENTITIES)
    shift = rng.choice([Fraction(0), Fraction(0), Fraction(1, 2 ** rng.randint(20, 100)),
                        -Fraction(1, 2 ** rng.randint(20, 100))])
    if shift:
        src = f"{src} + {qsrc(shift)}"
    box = []
    for name in ("x", "y") if "y" in src else ("x",):
        lo = dyadic(rng, -2, 2, 4)
        box.append((name, lo, lo + rng.choice([Fraction(0), Fraction(1, 2**30), Fraction(1, 2), Fraction(2)])))
    return src, box, shift


def proof_case(rng):
    """(source, box, data) of an expression whose sign facts are known."""
    kind = rng.choice(["poly", "poly", "template", "sos2", "identity"])
    data = {"kind": kind}
    if kind == "identity":
        src, box, shift = identity_case(rng)
        data["range"] = [str(shift), str(shift)]
        return src, box, data
    if kind == "poly":
        p, lo, hi = planted_poly_on_box(rng)
        data["p"] = [str(c) for c in p]
        return poly_source(p), [("x", lo, hi)], data
    if kind == "sos2":
        src, box, vmin, vmax = sos_on_box(rng)
        data["range"] = [str(vmin), str(vmax)]
        return src, box, data
    template, u, (lo, hi), mins, maxs = template_case(rng)
    body = template.format(u=u)
    # The range of the template is [f(mins), f(maxs)]; a shift makes the
    # predicate tight (0: the value 0 is attained where u = 0) or nearly so,
    # or moves the value 0 to the centre of the box.
    shift = rng.choice(["0", "0", "tiny+", "tiny-", "mid"])
    centre = (lo + hi) / 2
    data.update(mins=[str(m) for m in mins], maxs=[str(m) for m in maxs], shift=shift, centre=str(centre))
    if shift == "0":
        src = body
    elif shift == "mid":
        src = f"{body} - ({template.format(u=u.replace('x', '(' + qsrc(centre) + ')'))})"
    else:
        e = Fraction(1, 2**rng.randint(10, 60))
        src = f"{body} - {qsrc(e)}" if shift == "tiny+" else f"{body} + {qsrc(e)}"
    return src, [("x", lo, hi)], data


def proof_facts(case):
    """The known truths of the case's expression on its box, {predicate: bool}
    (empty when a value the oracle needs lies within 1e-45 of 0)."""
    data = case.data
    if data["kind"] == "poly":
        (_, lo, hi), = box_of(case)
        return poly_facts([Fraction(c) for c in data["p"]], lo, hi)
    if data["kind"] in ("sos2", "identity"):
        vmin, vmax = (Fraction(v) for v in data["range"])
        return facts_of_range(vmin, vmax)
    src, shift = data["src"], data["shift"]
    # Points where the expression is exactly 0 by construction.
    zero = {"0": Fraction(0), "mid": Fraction(data["centre"])}.get(shift)

    def at(t):
        if t == zero:
            return mpmath.mpf(0)
        value = source_at(src, {"x": t}, 60)
        if value is None or abs(value) < mpmath.mpf(10) ** -45:
            return None
        return value
    extra = [zero] if shift == "mid" else []
    mins = [at(Fraction(m)) for m in data["mins"] + extra]
    maxs = [at(Fraction(m)) for m in data["maxs"] + extra]
    if any(v is None for v in mins + maxs):
        return {}
    return facts_of_range(min(mins), max(maxs))


def proof_call(fn, src, box, rng, predicate=None):
    box_src = "[" + ", ".join(f"({n}, {flsrc(lo)}, {flsrc(hi)})" for n, lo, hi in box) + "]"
    pred = f", {predicate!r}" if predicate else ""
    return f"v.{fn}(f, {box_src}{pred}{options(rng)})"


PREDICATES = ["positive", "negative", "nonnegative", "nonpositive"]


@family("validated_sign", budget_ms=4000)
def gen_validated_sign(rng):
    src, box, data = proof_case(rng)
    predicate = rng.choice(PREDICATES)
    data.update(src=src, box=[[n, str(lo), str(hi)] for n, lo, hi in box], predicate=predicate)
    return Case([f"f = {src}"], proof_call("verified_sign", src, box, rng, predicate), data)


def check_verdict(case, r, key):
    if r not in ("true", "false", "undecided"):
        raise Fail("the verdict is not one of the three texts", got=repr(r))
    if r == "undecided":
        return
    facts = proof_facts(case)
    if key not in facts:
        raise Unchecked("the oracle cannot settle the predicate (a value within 1e-45 of 0)")
    want = "true" if facts[key] else "false"
    if r != want:
        raise Fail(f"a proved verdict of {key} is wrong on the box {case.data['box']}", want, r)


@gen_validated_sign.check
def check_validated_sign(case, r, ns):
    check_verdict(case, r, case.data["predicate"])


def refusal_on_smooth(case, err, ns):
    if case.data["kind"] in ("poly", "sos2") or (case.data["kind"] == "identity" and "log" not in case.data["src"]):
        raise Fail("refused a proof about a polynomial on a finite box", "a verdict", f"{err.code}: {err}")


gen_validated_sign.refusal(refusal_on_smooth)


@family("validated_no_roots", budget_ms=4000)
def gen_validated_no_roots(rng):
    src, box, data = proof_case(rng)
    data.update(src=src, box=[[n, str(lo), str(hi)] for n, lo, hi in box])
    return Case([f"f = {src}"], proof_call("verified_no_roots", src, box, rng), data)


@gen_validated_no_roots.check
def check_validated_no_roots(case, r, ns):
    check_verdict(case, r, "no_roots")


gen_validated_no_roots.refusal(refusal_on_smooth)


# --- verified_integral -----------------------------------------------------------------------------

INTEGRANDS = [
    # (source, kind) with kind "smooth", "removable" (a removable singularity
    # at 0), "domain_end" (bounded, no Taylor model at an end), "pole" (not
    # integrable inside the interval), "log_end" (integrable, unbounded).
    ("v.exp(-x**2)", "smooth"),
    ("v.sin(3*x)*v.exp(x)", "smooth"),
    ("1/(1 + x**2)", "smooth"),
    ("v.atan(x)*x", "smooth"),
    ("v.sqrt(1 + x**4)", "smooth"),
    ("(1 + x)**7 - 1", "smooth"),
    ("v.cos(40*x)", "smooth"),
    ("v.sin(x)/x", "removable"),
    ("(1 - v.cos(x))/x**2", "removable"),
    ("(v.exp(x) - 1)/x", "removable"),
    ("v.sqrt(1 - x**2)", "domain_end"),
    ("v.asin(x)", "domain_end"),
    ("1/x", "pole"),
    ("x**(-2)", "pole"),
    ("v.exp(x)/(x - Q(1, 3))", "pole"),
    ("v.log(x)", "log_end"),
    # Values far below the double range, and below the floats' own range.
    ("v.exp(-x**2)", "tiny"),
    ("v.exp(-x)*v.sin(x)**2", "tiny"),
]


@family("validated_integral", budget_ms=3000)
def gen_validated_integral(rng):
    src, kind = rng.choice(INTEGRANDS + [("poly", "poly")] * 3 + [("special", "special")] * 2)
    data = {"kind": kind}
    if kind == "special":
        name, a, b = special_box(rng)
        src = f"v.{name}(x)"
        data["name"] = name
    elif kind == "poly":
        p = random_poly(rng)
        src = poly_source(p)
        data["p"] = [str(c) for c in p]
        a = dyadic(rng, -3, 2, 4)
        b = a + rng.choice([Fraction(0), Fraction(1, 2**30), Fraction(1), Fraction(2)])
    elif kind == "removable":
        a, b = rng.choice([(Fraction(-1), Fraction(1)), (Fraction(0), Fraction(1)), (Fraction(-1, 2), Fraction(0)),
                           (Fraction(-1, 3 * 2**10), Fraction(1, 2**10))])
    elif kind == "domain_end":
        a, b = rng.choice([(Fraction(0), Fraction(1)), (Fraction(-1), Fraction(1)), (Fraction(1, 2), Fraction(1))])
    elif kind == "pole":
        c = Fraction(1, 3) if "1, 3" in src else Fraction(0)
        a, b = rng.choice([(Fraction(-1), Fraction(1)), (Fraction(-1, 2**20), Fraction(1, 2**10))])
        a, b = (c + a if c else a), (b + 1 if c else b)
        data["pole"] = True
    elif kind == "log_end":
        a, b = Fraction(0), rng.choice([Fraction(1), Fraction(1, 2)])
    elif kind == "tiny":
        a = rng.choice([Fraction(27), Fraction(700), Fraction(10**5), Fraction(10**10)])
        b = a + rng.choice([Fraction(1, 2**20), Fraction(1)])
    else:
        a = dyadic(rng, -2, 1, 3)
        b = a + rng.choice([Fraction(0), Fraction(1, 2**35), Fraction(1, 2), Fraction(2)])
    # The ends the engine is given: the nearest floats.
    a, b = Fraction(float(a)), Fraction(float(b))
    data.update(src=src, a=str(a), b=str(b))
    opts = []
    if rng.random() < 0.3:
        opts.append(f"max_subdivisions={rng.choice([0, 4, 64])}")
    if rng.random() < 0.3:
        opts.append(f"tol={rng.choice([1e-4, 1e-12])}")
    if rng.random() < 0.2:
        opts.append(f"order={rng.choice([2, 4, 16])}")

    if kind == "removable" and not opts:
        # The quotient route differentiates the integrand symbolically: a
        # looser tolerance keeps the number of panels small.
        opts.append("tol=1e-06")
    if kind in ("pole", "log_end") and not any("max_subdivisions" in o for o in opts):
        # Refused after splitting the panels at the singularity down to
        # their minimum width: a smaller budget reaches the refusal sooner.
        opts.append("max_subdivisions=256")
    data["tol"] = float(re.search(r"tol=([0-9e.-]+)", ", ".join(opts)).group(1)) if any("tol" in o for o in opts) \
        else 1e-9
    extra = ", " + ", ".join(opts) if opts else ""
    return Case([f"f = {src}"], f"v.verified_integral(f, x, {flsrc(a)}, {flsrc(b)}{extra})", data)


# The removable integrands in forms without cancellation near 0.
REMOVABLE = {
    "v.sin(x)/x": lambda t: mpmath.sin(t) / t,
    "(1 - v.cos(x))/x**2": lambda t: 2 * mpmath.sin(t / 2)**2 / t**2,
    "(v.exp(x) - 1)/x": lambda t: mpmath.expm1(t) / t,
}


# Antiderivatives of the integrands whose values lie far below the double
# range: a quadrature of such steep decays is not to be trusted.
TINY = {
    "v.exp(-x**2)": lambda t: mpmath.sqrt(mpmath.pi) / 2 * -mpmath.erfc(t),
    "v.exp(-x)*v.sin(x)**2": lambda t: -mpmath.exp(-t) / 2 - mpmath.exp(-t) * (2 * mpmath.sin(2 * t)
                                                                                - mpmath.cos(2 * t)) / 10,
}


def integral_value(case):
    data = case.data
    a, b = Fraction(data["a"]), Fraction(data["b"])
    if data["kind"] == "poly":
        p = [Fraction(c) for c in data["p"]]
        anti = [Fraction(0)] + [c / (i + 1) for i, c in enumerate(p)]
        return mpf_of(O.poly_eval(anti, b) - O.poly_eval(anti, a))
    if a == b:
        return mpmath.mpf(0)
    src = data["src"]
    if data["kind"] == "special":
        dps = dps_for(float(b), float(b - a))

        def g(t):
            v = special_value(data["name"], t, dps)
            if v is None:
                raise Unchecked(f"{data['name']} has no real value at {t}")
            return v
        with mp.workdps(dps):
            return mpmath.quad(g, [mpf_of(a), mpf_of(b)]) if a != b else mpmath.mpf(0)
    if data["kind"] == "tiny":
        with mp.workdps(80):
            return TINY[src](mpf_of(b)) - TINY[src](mpf_of(a))
    with mp.workdps(40):
        if src in REMOVABLE:
            g = REMOVABLE[src]
            return mpmath.quad(lambda t: g(t) if t != 0 else g(mpmath.mpf(10) ** -60),
                               [mpf_of(a), mpmath.mpf(0), mpf_of(b)] if a < 0 < b else [mpf_of(a), mpf_of(b)])

        def f(t):
            v = O.source_value(src, {"x": t}, 60)
            for step in (1, -1):
                if v is None:
                    # A removable point or an end of the domain: the value
                    # of a neighbour.
                    v = O.source_value(src, {"x": t + step * mpmath.mpf(10) ** -25}, 60)
            if v is None:
                raise Unchecked(f"the integrand has no value near {t}")
            return v
        pts = [mpf_of(a), mpf_of(b)]
        if a < 0 < b:
            pts = [mpf_of(a), mpmath.mpf(0), mpf_of(b)]
        return mpmath.quad(f, pts)


@gen_validated_integral.check
def check_validated_integral(case, r, ns):
    require_enclosure(r)
    if case.data.get("pole"):
        raise Fail("an enclosure of the integral of a function with a pole inside the interval", "a refusal", repr(r))
    value = integral_value(case)
    with mp.workdps(40):
        slack = abs(value) * mpmath.mpf(10) ** -25 + mpmath.mpf(10) ** -28
        if value < mpmath.mpf(r.lower) - slack or value > mpmath.mpf(r.upper) + slack:
            raise Fail("the enclosure misses the integral", O.fmt(value, 25), repr(r))
        tol = mpmath.mpf(case.data["tol"])
        if not r.budget_exhausted and mpmath.mpf(r.upper) - mpmath.mpf(r.lower) > \
                tol * (1 + mpmath.mpf(10) ** -6) + mpmath.mpf(2) ** -45 * (1 + abs(value)):
            raise Fail("an integral not flagged budget_exhausted is wider than its tolerance",
                       f"width ≤ {case.data['tol']}", repr(r))


@gen_validated_integral.refusal
def refusal_validated_integral(case, err, ns):
    if case.data["kind"] in ("poly", "smooth"):
        raise Fail("refused the integral of a smooth function over a finite interval", "an enclosure",
                   f"{err.code}: {err}")


# --- interval_eval and ball arithmetic -------------------------------------------------------------

def random_ball(rng):
    """(mid, rad) floats: ordinary, tiny, exact, huge, subnormal-radius."""
    shape = rng.choice(["plain", "plain", "tiny", "exact", "huge", "wide"])
    if shape == "huge":
        return rng.choice([1e20, -3.5e15, 2.0**60, 1e300]) * rng.choice([1, -1]), rng.choice([0.0, 1.0, 1e-5])
    mid = float(dyadic(rng, -3, 3, 20))
    if shape == "tiny":
        return mid, rng.choice([1e-30, 2.0**-60, 5e-324])
    if shape == "exact":
        return mid, 0.0
    if shape == "wide":
        return mid, rng.choice([2.0, 10.0, 1000.0])
    return mid, rng.choice([0.5, 0.01, 2.0**-20])


@family("ball_interval_eval")
def gen_ball_interval_eval(rng):
    kind = rng.choice(["tree", "tree", "cancel", "domain", "huge_trig"])
    mid, rad = random_ball(rng)
    if kind == "tree":
        src = random_tree(rng, 3, UNARY[:-1])
        if abs(mid) > 1e6:
            src = f"v.sin({src})" if rng.random() < 0.5 else f"x*{src}"
            src = "x + 1" if rng.random() < 0.5 else src
    elif kind == "cancel":
        k = rng.randint(2, 40)
        src = rng.choice([f"(1 + x)**{k} - 1", "v.exp(x) - 1", "v.sin(x) - x", "(x + 1)**2 - x**2 - 2*x"])
        mid, rad = rng.choice([0.0, 2.0**-30, -1e-12]), rng.choice([0.0, 1e-20, 2.0**-40])
    elif kind == "huge_trig":
        src = rng.choice(["v.sin(x)", "v.cos(x)", "v.sin(x)**2 + v.cos(x)**2", "v.atan(x)", "v.exp(-x**2)"])
        mid, rad = rng.choice([1e20, 2.0**70, 1e15 + 0.5, 355.0, 1e10]), rng.choice([0.0, 1e-10, 0.5])
    else:
        src = rng.choice(["v.log(x)", "v.sqrt(x)", "1/x", "x**Q(1, 2)", "x**(-2)", "v.log(x**2)"])
        mid = rng.choice([0.0, 1.0, 0.5, 1e-10, 2.0])
        rad = rng.choice([0.0, 0.5, 1.0, 1e-12, 2.0])
    prec = rng.choice([53, 64, 128, 128, 300])
    arg_prec = rng.choice(["", ", prec=None", f", prec={rng.choice([53, 80, 200])}"])
    data = {"kind": kind, "src": src, "mid": mid.hex(), "rad": rad.hex(), "prec": prec}
    return Case([f"f = {src}"], f"v.interval_eval(f, {{x: v.ArbBall({mid!r}, {rad!r}, {prec})}}{arg_prec})", data)


def ball_points(mid, rad, seed):
    """Exact points of the ball [mid − rad, mid + rad]: its ends, the midpoint
    and random interior points."""
    import random

    rng = random.Random(seed)
    m, r = Fraction(mid), Fraction(rad)
    pts = [m, m - r, m + r]
    for _ in range(12):
        pts.append(m + r * Fraction(rng.randint(-2**20, 2**20), 2**20))
    return pts


def dps_for(mid, rad):
    """Digits that hold a point of the ball exactly enough: the midpoint's size
    over the radius's, plus 40."""
    big = max(abs(mid), 1.0)
    small = rad if rad > 0 else 1.0
    return int(40 + max(0, math.log10(big)) + max(0, -math.log10(small) if rad > 0 else 0)) + 10


def require_ball_contains(ball, value, what):
    import veltrane

    if not isinstance(ball, veltrane.ArbBall):
        raise Fail("the result is not an ArbBall", got=type(ball).__name__)
    lo, hi = ball.lo, ball.hi
    if math.isnan(lo) or math.isnan(hi):
        raise Fail("an end of the ball is NaN", got=repr(ball))
    slack = abs(value) * mpmath.mpf(10) ** -30
    if value < mpmath.mpf(lo) - slack or value > mpmath.mpf(hi) + slack:
        raise Fail(f"the ball misses the value {what}", O.fmt(value, 25), f"[{lo!r}, {hi!r}] ({ball!r})")


@gen_ball_interval_eval.check
def check_ball_interval_eval(case, r, ns):
    mid, rad = float.fromhex(case.data["mid"]), float.fromhex(case.data["rad"])
    dps = dps_for(mid, rad)
    for t in ball_points(mid, rad, repr(case.data)):
        value = source_at(case.data["src"], {"x": t}, dps)
        if value is None:
            continue
        require_ball_contains(r, value, f"at x = {float(t)!r}")


@gen_ball_interval_eval.honest_refusal
def honest_ball_interval_eval(case, err, ns):
    # "no ball" is the documented answer where a function's ball leaves its
    # domain; over a total expression on a finite ball there is always one.
    # Past the exponent range of the multiple-precision floats a value is the
    # whole line, which a later logarithm has no ball for: a wide or far
    # ball may meet that on the way.
    far = abs(float.fromhex(case.data["mid"])) + float.fromhex(case.data["rad"]) >= 100
    return (isinstance(err, ValueError) and "could not be evaluated with ball arithmetic" in str(err)
            and (case.data["kind"] == "domain" or far))


@family("ball_power")
def gen_ball_power(rng):
    """x**y with both bound to balls: positive bases, bases reaching 0 or
    below, integer and non-integer exponent balls, exact and wide."""
    bm = rng.choice([0.0, 2.0, -2.0, 0.5, 1e-300, 10.0, float(dyadic(rng, -3, 3, 10))])
    br = rng.choice([0.0, 0.0, 2.0**-40, 0.25, 1.0])
    em = rng.choice([0.0, 3.0, -2.0, 0.5, -0.5, 1e3, 1e8, float(dyadic(rng, -4, 4, 8))])
    er = rng.choice([0.0, 0.0, 2.0**-40, 0.1, 1.0])
    form = rng.choice(["x**y", "x**y", "(x**2 + 1)**y", "x**(y + Q(1, 3))"])
    data = {"src": form, "x": [bm.hex(), br.hex()], "y": [em.hex(), er.hex()]}
    return Case([f"f = {form}"], f"v.interval_eval(f, {{x: v.ArbBall({bm!r}, {br!r}), y: v.ArbBall({em!r}, {er!r})}})",
                data)


@gen_ball_power.check
def check_ball_power(case, r, ns):
    bm, br = (float.fromhex(h) for h in case.data["x"])
    em, er = (float.fromhex(h) for h in case.data["y"])
    dps = max(dps_for(bm, br), dps_for(em, er))
    xs = ball_points(bm, br, repr(case.data))[:8]
    ys = ball_points(em, er, repr(case.data) + "y")[:6]
    for tx in xs:
        for ty in ys:
            value = source_at(case.data["src"], {"x": tx, "y": ty}, dps)
            if value is not None:
                require_ball_contains(r, value, f"at x = {float(tx)!r}, y = {float(ty)!r}")


@gen_ball_power.honest_refusal
def honest_ball_power(case, err, ns):
    return isinstance(err, ValueError) and "could not be evaluated with ball arithmetic" in str(err)


BALL_OPS = ["a + b", "a - b", "a * b", "a / b", "a.sin()", "a.cos()", "a.exp()", "a.log()", "a.sqrt()", "-a"]
MP_OPS = {"a + b": lambda a, b: a + b, "a - b": lambda a, b: a - b, "a * b": lambda a, b: a * b,
          "a / b": lambda a, b: a / b, "a.sin()": lambda a, b: mpmath.sin(a), "a.cos()": lambda a, b: mpmath.cos(a),
          "a.exp()": lambda a, b: mpmath.exp(a), "a.log()": lambda a, b: mpmath.log(a),
          "a.sqrt()": lambda a, b: mpmath.sqrt(a), "-a": lambda a, b: -a}


@family("ball_arithmetic")
def gen_ball_arithmetic(rng):
    op = rng.choice(BALL_OPS)
    (am, ar), (bm, br) = random_ball(rng), random_ball(rng)
    if op in ("a.log()", "a.sqrt()", "a / b") and rng.random() < 0.5:
        am, ar = rng.choice([(0.0, 1.0), (1.0, 1.0), (2.0, 1.0), (1e-300, 1e-300), (0.25, 0.25)])
        bm, br = rng.choice([(0.0, 0.5), (1.0, 1.0), (-1.0, 1.0 - 2.0**-52), (3.0, 0.0)])
    if op == "a.exp()" and abs(am) > 1e5:
        am = rng.choice([700.0, -745.5, 1e4])
    pa, pb = rng.choice([53, 128, 256]), rng.choice([53, 128, 256])
    data = {"op": op, "a": [am.hex(), ar.hex()], "b": [bm.hex(), br.hex()]}
    return Case([f"a = v.ArbBall({am!r}, {ar!r}, {pa})", f"b = v.ArbBall({bm!r}, {br!r}, {pb})"], op, data)


@gen_ball_arithmetic.check
def check_ball_arithmetic(case, r, ns):
    op = case.data["op"]
    am, ar = (float.fromhex(h) for h in case.data["a"])
    bm, br = (float.fromhex(h) for h in case.data["b"])
    dps = max(dps_for(am, ar), dps_for(bm, br)) + 20
    with mp.workdps(dps):
        for i, ta in enumerate(ball_points(am, ar, repr(case.data) + "a")[:8]):
            for tb in ball_points(bm, br, repr(case.data) + str(i))[:4] if "b" in op else [Fraction(1)]:
                try:
                    value = MP_OPS[op](mpf_of(ta), mpf_of(tb))
                except (ZeroDivisionError, ValueError):
                    continue
                if isinstance(value, mpmath.mpc) or not mpmath.isfinite(value):
                    continue
                require_ball_contains(r, value, f"of {op} at a = {float(ta)!r}, b = {float(tb)!r}")


@gen_ball_arithmetic.honest_refusal
def honest_ball_arithmetic(case, err, ns):
    op = case.data["op"]
    a_lo, a_hi = (Fraction(float.fromhex(case.data["a"][0])) + s * Fraction(float.fromhex(case.data["a"][1]))
                  for s in (-1, 1))
    b_lo, b_hi = (Fraction(float.fromhex(case.data["b"][0])) + s * Fraction(float.fromhex(case.data["b"][1]))
                  for s in (-1, 1))
    if op == "a / b" and isinstance(err, ZeroDivisionError):
        return b_lo <= 0 <= b_hi
    if op == "a.log()" and isinstance(err, ValueError):
        return a_lo <= 0
    if op == "a.sqrt()" and isinstance(err, ValueError):
        return a_lo < 0
    return False


# Special functions on balls next to their poles, branch points and domain
# ends: (module function, the points that matter, the singular points a ball
# must not hold if it is to get a finite ball).
SPECIAL = [
    ("gamma", [0, -1, -2, -5, 1e-10, 170.5, 171.7, 2], [0, -1, -2, -3, -4, -5, -6]),
    ("digamma", [0, -1, -3, 1.4616321449683622, 1e-12], [0, -1, -2, -3, -4]),
    ("trigamma", [0, -1, -2.5, 1e-8], [0, -1, -2, -3]),
    ("lambert_w", [-0.36787944117144233, -0.3678794411714423, 0, 1e300], []),
    ("asin", [1, -1, 0.999999], []),
    ("acos", [1, -1, -0.999999], []),
    ("atanh", [1, -1, 0.9999999999], [1, -1]),
    ("acosh", [1, 1.0000001, 1e300], []),
    ("tan", [1.5707963267948966, -1.5707963267948966, 4.71238898038469, 1e15], []),
    ("exp_integral_ei", [0, 1e-300, -1e-10, 700, -700], [0]),
    ("log_integral", [1, 0, 1e-10, 1.0000001], [1]),
    ("cos_integral", [0, 1e-200, 1e20], [0]),
    ("cosh_integral", [0, 1e-30, 700], [0]),
    ("sin_integral", [0, 1e20, -3e5], []),
    ("sinh_integral", [0, 700, -40], []),
    ("dilog", [1, 0.9999999, -1e10, 0], []),
    ("bessel_j0", [0, 2.404825557695773, 1e12], []),
    ("bessel_j1", [0, 3.8317059702075125, -1e8], []),
    ("fresnels", [0, 1e10, -7.5], []),
    ("fresnelc", [0, 1e10, 1e-100], []),
    ("erf", [0, 6, -30, 1e10], []),
    ("erfc", [0, 27, 30, -1e10], []),
]


@family("ball_special_functions")
def gen_ball_special_functions(rng):
    name, points, poles = rng.choice(SPECIAL)
    centre = float(rng.choice(points))
    offset = rng.choice([0.0, 0.0, 2.0**-40, -2.0**-40, 1e-10, -0.25, 0.25])
    mid = centre + offset * max(1.0, abs(centre))
    rad = rng.choice([0.0, 0.0, 2.0**-50, 1e-8, 0.1, 1.0]) * max(1.0, abs(centre) if abs(centre) < 1e6 else 1.0)
    prec = rng.choice([53, 128, 256])
    m, r = Fraction(mid), Fraction(rad)
    holds_pole = any(m - r <= q <= m + r for q in map(Fraction, map(float, poles)))
    data = {"name": name, "mid": mid.hex(), "rad": rad.hex(), "prec": prec, "holds_pole": holds_pole,
            "src": f"v.{name}(x)"}
    return Case([f"f = v.{name}(x)"], f"v.interval_eval(f, {{x: v.ArbBall({mid!r}, {rad!r}, {prec})}})", data)


ORACLE_NAMES = {"exp_integral_ei": "Ei", "log_integral": "li", "cos_integral": "Ci", "cosh_integral": "Chi",
                "sin_integral": "Si", "sinh_integral": "Shi"}


def special_value(name, t, dps):
    """The real value of a special function at the point t (a Fraction or an
    mpf), at dps and 2·dps digits; None off its real domain, at a pole, or where the two
    disagree."""
    f = O.FUNCTIONS[ORACLE_NAMES.get(name, name)]
    values = []
    for d in (dps, 2 * dps):
        with mp.workdps(d):
            try:
                value = f(mpf_of(t) if isinstance(t, Fraction) else +t)
            except (ZeroDivisionError, ValueError, O.Undefined):
                return None
            if isinstance(value, mpmath.mpc):
                if value.imag != 0:
                    return None
                value = value.real
            if not mpmath.isfinite(value):
                return None
            values.append(value)
    a, b = values
    if abs(a - b) > mpmath.mpf(10) ** (-dps * 3 // 4) * (1 + abs(b)):
        return None
    return b


@gen_ball_special_functions.check
def check_ball_special_functions(case, r, ns):
    if case.data["holds_pole"] and math.isfinite(r.lo) and math.isfinite(r.hi):
        raise Fail("a finite ball of a function over a ball that holds one of its poles", "no ball or the whole line",
                   repr(r))
    mid, rad = float.fromhex(case.data["mid"]), float.fromhex(case.data["rad"])
    dps = dps_for(mid, rad)
    for t in ball_points(mid, rad, repr(case.data)):
        value = special_value(case.data["name"], t, dps)
        if value is not None:
            require_ball_contains(r, value, f"at x = {float(t)!r}")


@gen_ball_special_functions.honest_refusal
def honest_ball_special_functions(case, err, ns):
    # "no ball" is the evaluator's answer wherever a function's ball version
    # cannot enclose it; only a returned ball makes a claim.
    return isinstance(err, ValueError) and "could not be evaluated with ball arithmetic" in str(err)


# --- real_roots and refine_root ------------------------------------------------------------------


@family("real_roots_isolation")
def gen_real_roots_isolation(rng):
    shape = rng.choice(["planted", "planted", "clustered", "mignotte", "random", "rational_coeffs", "wilkinson",
                        "chebyshev", "big_lead", "big_random"])
    factors = []
    if shape == "wilkinson":
        k = rng.randint(5, 20)
        p = poly_from_factors([(linear(Fraction(i, rng.choice([1, 1, 3]))), 1) for i in range(1, k + 1)])
        if rng.random() < 0.5:
            # One coefficient moved a little: some roots turn complex.
            p[rng.randrange(len(p) - 1)] += Fraction(rng.choice([-1, 1]), 2 ** rng.randint(0, 23))
        p = integer_poly(p)
    elif shape == "chebyshev":
        n = rng.randint(2, 24)
        t0, t1 = [Fraction(1)], [Fraction(0), Fraction(1)]
        for _ in range(n - 1):
            t0, t1 = t1, O.poly_add(O.poly_mul([Fraction(0), Fraction(2)], t1), [-c for c in t0])
        p = O.poly_mul(t1, [Fraction(rng.choice([0, 1, -1])), Fraction(1)])
    elif shape == "big_lead":
        # Roots k/10^9 and k/(10^9 + 7): a leading coefficient beyond 128 bits.
        p = poly_from_factors([(linear(Fraction(rng.randint(-10**9, 10**9), rng.choice([10**9, 10**9 + 7]))), 1)
                               for _ in range(rng.randint(3, 6))])
        p = integer_poly(p)
    elif shape == "big_random":
        p = [Fraction(rng.randint(-10**30, 10**30)) for _ in range(rng.randint(2, 25))]
    elif shape in ("planted", "rational_coeffs"):
        for _ in range(rng.randint(1, 5)):
            factors.append((linear(small_rational(rng, 5, (1, 1, 2, 3, 7))), rng.choice([1, 1, 2, 3])))
        for _ in range(rng.randint(0, 2)):
            c = Fraction(rng.randint(-6, 6))
            factors.append(([c, Fraction(rng.randint(-3, 3)), Fraction(1)], rng.choice([1, 1, 2])))
        p = poly_from_factors(factors)
        if shape == "planted":
            p = integer_poly(p)
    elif shape == "clustered":
        r = small_rational(rng, 3)
        gaps = [Fraction(1, 10 ** rng.randint(3, 12)) for _ in range(rng.randint(1, 3))]
        p = poly_from_factors([(linear(r), 1)] + [(linear(r + g), 1) for g in gaps]
                              + [(linear(r - gaps[0]), rng.choice([1, 2]))])
        p = integer_poly(p)
    elif shape == "mignotte":
        # x^d − 2(a·x − 1)²: two roots within about a^(−d/2) of 1/a.
        d, a = rng.randint(4, 9), rng.randint(3, 40)
        p = [Fraction(0)] * (d + 1)
        p[d] = Fraction(1)
        p = O.poly_add(p, [Fraction(-2), Fraction(4 * a), Fraction(-2 * a * a)])
    else:
        p = [Fraction(rng.randint(-20, 20)) for _ in range(rng.randint(1, 9))] + [Fraction(rng.choice([1, -3, 5]))]
    p = O.poly_trim(p)
    if not p:
        p = [Fraction(0)]
    integral = all(c.denominator == 1 for c in p)
    call = ("(lambda ivs: (ivs, [v.refine_root(P, iv, x) for iv in ivs]))(v.real_roots(P, x))" if integral
            else "(v.real_roots(P, x), [])")
    return Case([f"P = {poly_source(p)}"], call, {"p": [str(c) for c in p], "shape": shape})


def fraction_of(pair):
    return Fraction(int(pair[0]), int(pair[1]))


@gen_real_roots_isolation.check
def check_real_roots_isolation(case, r, ns):
    p = [Fraction(c) for c in case.data["p"]]
    ivs, balls = r
    S = O.poly_squarefree(p)
    seq = O.sturm_sequence(S)
    want = O.real_root_count(S, seq=seq) if len(S) > 1 else 0
    if len(ivs) != want:
        raise Fail("the number of isolating intervals is not the number of distinct real roots", str(want),
                   str(ivs))
    ends = [(fraction_of(iv.lo_exact()), fraction_of(iv.hi_exact())) for iv in ivs]
    if ends != sorted(ends, key=lambda e: e[0]):
        raise Fail("the intervals are not sorted by their lower ends", got=str(ivs))
    for lo, hi in ends:
        if lo > hi:
            raise Fail("an interval with lo > hi", got=f"[{lo}, {hi}]")
        if lo == hi:
            if O.poly_eval(p, lo) != 0:
                raise Fail("a point interval that is not a root", "p(r) = 0", f"p({lo}) = {O.poly_eval(p, lo)}")
        elif roots_open(S, lo, hi, seq) != 1:
            raise Fail("an interval that does not hold exactly one root in its interior", "1",
                       f"{roots_open(S, lo, hi, seq)} roots in ({lo}, {hi})")
    opens = [e for e in ends if e[0] < e[1]]
    points = [e[0] for e in ends if e[0] == e[1]]
    for i, (lo, hi) in enumerate(opens):
        for lo2, hi2 in opens[i + 1:]:
            if max(lo, lo2) < min(hi, hi2):
                raise Fail("two intervals overlap", got=f"({lo}, {hi}) and ({lo2}, {hi2})")
        for q in points:
            if lo < q < hi:
                raise Fail("an exact root lies inside another isolating interval", got=f"{q} in ({lo}, {hi})")
    if len(set(points)) != len(points):
        raise Fail("an exact root is reported twice", got=str(points))
    for (lo, hi), ball in zip(ends, balls):
        blo, bhi = Fraction(ball.lo), Fraction(ball.hi)
        if lo == hi:
            if not blo <= lo <= bhi:
                raise Fail("the refined ball misses the exact root", str(lo), repr(ball))
            continue
        L, H = max(lo, blo), min(hi, bhi)
        inside = roots_closed(S, L, H, seq) if L <= H else 0
        inside -= (L == lo and O.poly_eval(S, lo) == 0) + (H == hi and O.poly_eval(S, hi) == 0) if L <= H else 0
        if inside != 1:
            raise Fail("the refined ball does not hold the interval's root", f"a ball in ({lo}, {hi})", repr(ball))
        if poly_sign(p, lo) * poly_sign(p, hi) < 0 and ball.rad > 2.0**-52 + 4 * ulp(ball.mid):
            raise Fail("a refined ball is wider than its 53 bits", "radius ≤ 2^-53 + ulp", repr(ball))


@gen_real_roots_isolation.refusal
def refusal_real_roots_isolation(case, err, ns):
    if any(Fraction(c) for c in case.data["p"]):
        raise Fail("refused the real roots of a non-zero polynomial", "intervals", f"{err.code}: {err}")


# --- routh_hurwitz -------------------------------------------------------------------------------


def stable_facts_from_roots(reals, pairs):
    """Whether every root has a negative real part: reals are real roots, pairs
    (α, β) stand for α ± βi."""
    return all(r < 0 for r in reals) and all(a < 0 for a, _ in pairs)


@family("routh_stability")
def gen_routh_stability(rng):
    kind = rng.choice(["roots", "roots", "roots", "random", "parametric"])
    if kind == "parametric":
        n = rng.randint(2, 6)
        names = ["a", "b"][: rng.randint(1, 2)]
        coeffs = [qsrc(Fraction(rng.randint(1, 6))) for _ in range(n + 1)]
        forms = ["{a}", "{a}", "({a} + 1)", "{a}**2", "({a} - 2)", "{a}*b", "(b - {a})"]
        for name in names:
            # The leading coefficient may be a parameter too.
            slot = rng.randrange(n + 1) if rng.random() < 0.25 else rng.randrange(n)
            coeffs[slot] = rng.choice(forms).format(a=name) if "b" in names else rng.choice(forms[:5]).format(a=name)
        src = " + ".join(f"{c}*s**{i}" for i, c in enumerate(coeffs))
        data = {"kind": kind, "n": n, "coeffs": coeffs, "names": names,
                "points": [[str(small_rational(rng, 8, (1, 2, 3))) for _ in names] for _ in range(10)]}
        return Case(["s = p.symbol('s')", f"P = {src}"], "v.routh_hurwitz(P, s)", data)
    if kind == "random":
        n = rng.randint(1, 7)
        coeffs = [Fraction(rng.randint(0, 9)) for _ in range(n)] + [Fraction(rng.randint(1, 4))]
        data = {"kind": kind, "p": [str(c) for c in coeffs]}
        return Case(["s = p.symbol('s')", f"P = {poly_source(coeffs, 's')}"], "v.routh_hurwitz(P, s)", data)
    reals, pairs = [], []
    for _ in range(rng.randint(0, 4)):
        reals.append(rng.choice([small_rational(rng, 4), -Fraction(rng.randint(1, 5)), Fraction(0)]))
    for _ in range(rng.randint(0 if reals else 1, 3)):
        alpha = rng.choice([-Fraction(rng.randint(1, 4), rng.randint(1, 3)), Fraction(0), Fraction(1, 4),
                            -Fraction(1, 10**rng.randint(1, 6))])
        pairs.append((alpha, Fraction(rng.randint(1, 5), rng.randint(1, 2))))
    p = [Fraction(rng.choice([1, 1, 2, 3]))]
    for r in reals:
        p = O.poly_mul(p, linear(r))
    for a, b in pairs:
        p = O.poly_mul(p, [a * a + b * b, -2 * a, Fraction(1)])
    if rng.random() < 0.3:
        p = integer_poly(p)
    if rng.random() < 0.15:
        p = [-c for c in p]
    data = {"kind": kind, "p": [str(c) for c in p], "stable": stable_facts_from_roots(reals, pairs),
            "negative_lead": p[-1] < 0}
    return Case(["s = p.symbol('s')", f"P = {poly_source(p, 's')}"], "v.routh_hurwitz(P, s)", data)


def exact_truth(cond, env):
    """The predicate at a rational point in exact arithmetic (a Hurwitz
    minor can vanish exactly there, where 30 digits read a rounding sign),
    or None when one of its atoms is not an exact rational."""
    tag, kind, args = cond.node()
    if tag != "predicate":
        return None
    if kind in ("true", "false"):
        return kind == "true"
    if kind in ("and", "or", "not"):
        parts = [exact_truth(a, env) for a in args]
        if any(t is None for t in parts):
            return None
        return all(parts) if kind == "and" else any(parts) if kind == "or" else not parts[0]
    compare = {"gt": lambda u, w: u > w, "ge": lambda u, w: u >= w, "lt": lambda u, w: u < w,
               "le": lambda u, w: u <= w, "eq": lambda u, w: u == w, "ne": lambda u, w: u != w}
    if kind not in compare or len(args) != 2:
        return None
    try:
        return compare[kind](O.exact_value(args[0], env), O.exact_value(args[1], env))
    except (O.NotAValue, O.ExactUndefined):
        return None


def condition_value(cond, env):
    exact = exact_truth(cond, env)
    if exact is not None:
        return exact
    try:
        t = O.value(cond, env, 30)
    except (O.Undefined, O.NotAValue) as err:
        raise Fail(f"the condition cannot be read at {env} ({err})", got=str(cond)) from None
    if not isinstance(t, bool):
        raise Fail("the condition is not a predicate", got=str(cond))
    return t


def numeric_stability(p):
    """Stable (every root has a negative real part) by mpmath roots at 60
    digits, or None when a root's real part is within 1e-30 of 0."""
    with mp.workdps(60):
        coeffs = [mpf_of(c) for c in reversed(O.poly_trim(p))]
        if len(coeffs) < 2:
            return True
        # A root on or near the imaginary axis: decided exactly below.
        try:
            roots = mpmath.polyroots(coeffs, maxsteps=400, extraprec=400)
        except mpmath.libmp.NoConvergence:
            return None
        if any(abs(mpmath.re(z)) < mpmath.mpf(10) ** -30 for z in roots):
            return None
        return all(mpmath.re(z) < 0 for z in roots)


@gen_routh_stability.check
def check_routh_stability(case, r, ns):
    if list(r) != ["degree", "first_column", "condition"]:
        raise Fail("the keys of the answer", "degree, first_column, condition", str(list(r)))
    cond = r["condition"]
    kind = case.data["kind"]
    if kind == "parametric":
        names = case.data["names"]
        free = O.free_symbols(cond) - set(names)
        if free:
            raise Fail("the condition holds the analysis variable or another symbol", got=str(cond))
        read = 0
        for point in case.data["points"]:
            env = dict(zip(names, (Fraction(q) for q in point)))
            p = [O.source_exact(c, env) for c in case.data["coeffs"]]
            if p[-1] == 0:
                # Of lower degree at this point: the generic array says nothing there.
                continue
            stable = numeric_stability(p)
            if stable is None:
                continue
            try:
                holds = condition_value(cond, env)
            except Fail:
                # The condition's own atoms divide by a zero pivot at this
                # point (a boundary value): that is the engine's to avoid.
                raise
            read += 1
            if holds != stable:
                raise Fail(f"the stability condition is wrong at {env} for {p}", str(stable), f"{holds}: {cond}")
        if not read:
            raise Unchecked("every sample point lies on the stability boundary")
        return
    p = [Fraction(c) for c in case.data["p"]]
    if O.free_symbols(cond):
        raise Fail("the condition of a numeric polynomial holds a symbol", got=str(cond))
    holds = condition_value(cond, {})
    stable = case.data["stable"] if kind == "roots" else numeric_stability(p)
    if stable is None:
        raise Unchecked("a root within 1e-30 of the imaginary axis")
    if holds != stable:
        raise Fail(f"the stability condition of {case.data['p']} is wrong", str(stable), f"{holds}: {cond}")
    if r["degree"] != len(O.poly_trim(p)) - 1:
        raise Fail("the degree", str(len(O.poly_trim(p)) - 1), str(r["degree"]))
    for e in r["first_column"]:
        try:
            O.exact_value(e, {})
        except (O.ExactUndefined, O.NotAValue) as err:
            raise Fail(f"a first-column entry is not a number ({err})", got=str(e)) from None


# --- sos_decompose and prove_nonneg ----------------------------------------------------------------


def random_form(rng, names, degree):
    """A random polynomial source in names of degree ≤ degree (small integer
    coefficients), vanishing at the origin when shifted by the caller."""
    monos = [(i, j) for i in range(degree + 1) for j in range(degree + 1 - i)]
    if len(names) == 1:
        monos = [(i, 0) for i in range(degree + 1)]
    terms = []
    for e in monos:
        if e == (0, 0) or rng.random() < 0.4:
            continue
        c = rng.randint(-3, 3)
        if c:
            terms.append((c, e))
    return terms or [(1, (1, 0))]


def form_source(terms, names, shift):
    out = []
    for c, (i, j) in terms:
        factors = [f"({names[0]} - {qsrc(shift[0])})**{i}"] if i else []
        if j:
            factors.append(f"({names[1]} - {qsrc(shift[1])})**{j}")
        out.append(f"{c}*" + "*".join(factors))
    return "(" + " + ".join(out) + ")"


@family("sos_certificate", budget_ms=1000)
def gen_sos_certificate(rng):
    nvars = rng.choice([1, 1, 2, 2])
    names = ["x", "y"][:nvars]
    shape = rng.choice(["sos", "sos", "negative", "tight", "motzkin", "odd"])
    shift = [dyadic(rng, -2, 2, 1) for _ in names] + [Fraction(0)]
    squares = []
    for _ in range(rng.randint(1, 3)):
        w = Fraction(rng.randint(1, 5), rng.randint(1, 3))
        squares.append(f"{qsrc(w)}*{form_source(random_form(rng, names, rng.choice([1, 1, 2])), names, shift)}**2")
    body = " + ".join(squares)
    c = {"sos": Fraction(rng.randint(0, 3), rng.randint(1, 4)), "tight": Fraction(0),
         "negative": -Fraction(1, 2 ** rng.randint(0, 12)), "motzkin": Fraction(0), "odd": Fraction(0)}[shape]
    if shape == "motzkin":
        nvars, names = 2, ["x", "y"]
        body = "x**4*y**2 + x**2*y**4 - 3*x**2*y**2 + 1"
        c = rng.choice([Fraction(0), Fraction(1, 100), -Fraction(1, 100)])
    if shape == "odd":
        body = f"{body} + {qsrc(small_rational(rng, 3))}*{names[0]}**{rng.choice([3, 5])}"
    src = f"{body} + {qsrc(c)}" if c else body
    data = {"shape": shape, "names": names, "src": src, "witness": [str(q) for q in shift[:nvars]], "c": str(c)}
    basis = rng.choice(["", "", f", basis_degree={rng.choice([1, 2, 3])}"])
    return Case([f"f = {src}"], f"v.sos_decompose(f, [{', '.join(names)}]{basis})", data)


def random_points(names, count, seed, box=None):
    import random

    rng = random.Random(seed)
    out = []
    for _ in range(count):
        if box:
            out.append({n: box[n][0] + (box[n][1] - box[n][0]) * Fraction(rng.randint(0, 64), 64) for n in names})
        else:
            out.append({n: Fraction(rng.randint(-60, 60), rng.randint(1, 9)) for n in names})
    return out


def certificate_terms(e):
    """The terms of a certificate's right-hand side, [(weight, rest)] with the
    weight the product of the term's number factors."""
    node = e.node()
    terms = node[1] if node[0] == "add" else [e]
    out = []
    for t in terms:
        tn = t.node()
        factors = tn[1] if tn[0] == "mul" else [t]
        w, rest = Fraction(1), []
        for f in factors:
            fn = f.node()
            if fn[0] == "integer":
                w *= int(fn[1])
            elif fn[0] == "rational":
                w *= Fraction(int(fn[1]), int(fn[2]))
            else:
                rest.append(f)
        out.append((w, rest))
    return out


def is_square(e):
    node = e.node()
    return node[0] == "pow" and node[2].node() == ["integer", "2"]


def exact_or_fail(e, env, what):
    try:
        return O.exact_value(e, env)
    except (O.ExactUndefined, O.NotAValue) as err:
        raise Fail(f"{what} is not a polynomial with rational coefficients ({err})", got=str(e)) from None


def check_identity(case, cert, names, target_at, points, multiplier_ok):
    """The certificate's right-hand side equals the target (times a power of
    Σx² when multiplier_ok) at every point."""
    rhs = cert.expression
    power = None
    for env in points:
        lhs, got = target_at(env), exact_or_fail(rhs, env, "the certificate's expression")
        sigma = sum((env[n] ** 2 for n in names), Fraction(0))
        if power is None:
            if lhs == 0 or sigma == 0:
                if got != 0 and lhs == 0 and sigma != 0:
                    raise Fail("the certificate does not re-expand to the target", "0", str(got))
                continue
            power = next((N for N in range(5 if multiplier_ok else 1) if lhs * sigma**N == got), None)
            if power is None:
                raise Fail(f"the certificate does not re-expand to the target at {env}", str(lhs), str(got))
        elif lhs * sigma**power != got:
            raise Fail(f"the certificate does not re-expand to the target at {env}", str(lhs * sigma**power),
                       str(got))
    return power or 0


@gen_sos_certificate.check
def check_sos_certificate(case, cert, ns):
    import veltrane

    if not isinstance(cert, veltrane.PositivityCertificate):
        raise Fail("the result is not a PositivityCertificate", got=type(cert).__name__)
    names = case.data["names"]
    src = case.data["src"]
    witness = dict(zip(names, (Fraction(q) for q in case.data["witness"])))

    def target_at(env):
        return O.source_exact(src, env)
    if case.data["shape"] == "negative" and target_at(witness) < 0:
        raise Fail("certified a target that is negative at a known point", f"p({witness}) = {target_at(witness)}",
                   cert.identity)
    if cert.kind != "sos":
        raise Fail("an unconstrained certificate is not of kind sos", "sos", cert.kind)
    if cert.verify() is not True:
        raise Fail("verify() of a returned certificate is not True", got=repr(cert.verify()))
    for w, rest in certificate_terms(cert.expression):
        if w < 0:
            raise Fail("a certificate term has a negative weight", ">= 0", str(cert.expression))
        if len(rest) != 1 or not is_square(rest[0]):
            raise Fail("a certificate term is not a weighted square", got=str(cert.expression))
    points = random_points(names, 12, src) + [{n: Fraction(0) for n in names}]
    power = check_identity(case, cert, names, target_at, points, True)
    if power and target_at({n: Fraction(0) for n in names}) < 0:
        raise Fail("a multiplier certificate of a target negative at the origin", got=cert.identity)


def witness_of(err):
    """The point and the value of a negative-target refusal's message."""
    m = re.search(r"p\((.*)\) = (\S+) < 0", str(err))
    if not m:
        raise Fail("a negative-target refusal without its witness", got=str(err))
    env = {}
    for part in m.group(1).split(", "):
        name, value = part.split(" = ")
        env[name] = Fraction(value)
    return env, Fraction(m.group(2))


@gen_sos_certificate.refusal
def refusal_sos_certificate(case, err, ns):
    names = case.data["names"]
    src = case.data["src"]
    if err.code == "E-SOS-003":
        env, stated = witness_of(err)
        value = O.source_exact(src, env)
        if value is None or value >= 0 or value != stated:
            raise Fail("the witness of a negative-target refusal is wrong", f"p({env}) = {value}", str(err))
    elif err.code not in ("E-SOS-002",):
        raise Fail("a sum-of-squares search of a small polynomial refused with an unexpected code",
                   "a certificate or E-SOS-002/003", f"{err.code}: {err}")
    elif case.data["shape"] in ("sos", "tight") and len(names) == 1:
        # A non-negative univariate polynomial is always a sum of squares.
        raise Fail("no certificate for a univariate sum of squares", "a certificate", f"{err.code}: {err}")


@family("handelman_certificate", budget_ms=1000)
def gen_handelman_certificate(rng):
    nvars = rng.choice([1, 1, 2])
    names = ["x", "y"][:nvars]
    gens = []
    for n in names:
        gens += [n, f"(1 - {n})"]
    shape = rng.choice(["combination", "combination", "negative", "tight"])
    terms = []
    for _ in range(rng.randint(1, 4)):
        k = rng.randint(0, 2)
        prod = "*".join(rng.choice(gens) for _ in range(k)) or "1"
        terms.append(f"{qsrc(Fraction(rng.randint(1, 5), rng.randint(1, 3)))}*{prod}")
    body = " + ".join(terms)
    witness = {n: rng.choice([Fraction(0), Fraction(1), Fraction(1, 2)]) for n in names}
    if shape == "negative":
        wsrc = " + ".join(f"({n} - {qsrc(witness[n])})**2" for n in names)
        src = f"{wsrc} - Q(1, {2 ** rng.randint(2, 10)})"
    elif shape == "tight":
        src = f"{body} - ({body.replace('x', '(' + qsrc(witness['x']) + ')')})"
        src = src if nvars == 1 else body
    else:
        src = body
    level = rng.choice([1, 2, 2, 3])
    data = {"shape": shape, "names": names, "src": src, "witness": {n: str(q) for n, q in witness.items()}}
    constraints = ", ".join(g for g in gens)
    return Case([f"f = {src}"], f"v.prove_nonneg(f, [{', '.join(names)}], constraints=[{constraints}], level={level})",
                data)


@gen_handelman_certificate.check
def check_handelman_certificate(case, cert, ns):
    import veltrane

    if not isinstance(cert, veltrane.PositivityCertificate):
        raise Fail("the result is not a PositivityCertificate", got=type(cert).__name__)
    names, src = case.data["names"], case.data["src"]
    box = {n: (Fraction(0), Fraction(1)) for n in names}

    def target_at(env):
        return O.source_exact(src, env)
    feasible = random_points(names, 16, src, box)
    corners = [{}]
    for n in names:
        corners = [dict(c, **{n: v}) for c in corners for v in (Fraction(0), Fraction(1))]
    feasible += corners + [{n: Fraction(q) for n, q in case.data["witness"].items()}]
    for env in feasible:
        if target_at(env) < 0:
            raise Fail(f"certified a target that is negative at the feasible point {env}", "a refusal",
                       cert.identity)
    if cert.verify() is not True:
        raise Fail("verify() of a returned certificate is not True", got=repr(cert.verify()))
    check_identity(case, cert, names, target_at, random_points(names, 10, src + "free"), False)
    # Each term is a non-negative weight times constraint products and
    # squares: non-negative at every feasible point.
    for w, rest in certificate_terms(cert.expression):
        if w < 0:
            raise Fail("a certificate term has a negative weight", ">= 0", str(cert.expression))
        for env in feasible:
            value = Fraction(1)
            for f in rest:
                value *= exact_or_fail(f, env, "a certificate factor")
            if w * value < 0:
                raise Fail(f"a certificate term is negative at the feasible point {env}", ">= 0",
                           str(cert.expression))


@gen_handelman_certificate.refusal
def refusal_handelman_certificate(case, err, ns):
    src = case.data["src"]
    if err.code == "E-SOS-003":
        env, stated = witness_of(err)
        value = O.source_exact(src, env)
        feasible = all(0 <= q <= 1 for q in env.values())
        if value is None or value >= 0 or not feasible:
            raise Fail("the witness of a negative-target refusal is wrong", f"p({env}) = {value}", str(err))
    elif err.code != "E-SOS-002":
        raise Fail("a Handelman search refused with an unexpected code", "a certificate or E-SOS-002/003",
                   f"{err.code}: {err}")


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_validated(request, family, index):
    assert_verdict(verdict_for(request, family, index))
