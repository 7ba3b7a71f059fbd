"""Random integral transforms and residues, each checked against an oracle
that knows the transform of its input by construction.

- Laplace: sums of c·tᵏ·e^{at}·(1, sin, cos, sinh, cosh)(bt), shifted by a
  Heaviside step or sampled by a Dirac impulse, with one symbolic parameter
  at times. The transform of each term is written in complex exponentials,
  c·k!/(s − λ)^{k+1} and its incomplete form from the step on, and compared
  with the answer at real and complex s right of the abscissa.
- Inverse Laplace: rational F = N/D over ℚ with linear poles up to order 3
  and quadratic factors (complex and real-irrational roots) up to order 2,
  expanded, factored or as a sum, times a constant, a delay e^{−σs} or an
  advance, with a symbolic pole at times. The inverse is the sum of the
  residues of F(s)·e^{st}, computed from the roots of each factor in mpmath.
- Z: sums of c·nᵏ·bⁿ·(1, sin, cos)(ωn) against partial sums of Σ a[n]·z^(−n)
  at |z| large; the inverse of rational X against the exact power series of
  X at ∞ in Fractions.
- Fourier (unitary, e^{−2πixξ}): Gaussians, e^{−a|x|}, θ(x)·e^{−ax},
  Lorentzians, impulses, constants and modulations, forward and inverse,
  against their classical closed forms; a Dirac impulse in an answer is read
  as the bump e^{−u²}, and so is the oracle's.
- Residue: rational functions over ℚ at points of ℚ(i) (poles of every order
  up to the ceiling and past it, removable points, non-poles, the point in
  every accepted Python form), against the exact Laurent coefficient in
  Gaussian rationals; points and inputs that must be refused.

An input whose transform does not exist (e^{t²}, n!, an improper rational
image, an advance, ∞ as a parameter) must be refused: an answer is a failure. A transform
refusal is a plain ValueError whose text ends with its bracketed code; it is
accepted unless the input lies inside the table (then the case says
"covered"). Answers must hold no symbol but the result variable and the
parameters, and must be right wherever the side conditions they state
hold; an input with rational coefficients states none."""

import math
import re
from fractions import Fraction

import mpmath
import pytest
from mpmath import mp

import random_oracle as O
from random_checks import expr_source_of_fraction as qsrc
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for

TRANSFORM_REFUSAL = re.compile(r" \[E-TRANSFORM-\d{3}\]$")

PARAM_VALUES = [Fraction(-5, 2), Fraction(-1), Fraction(-1, 3), Fraction(0), Fraction(1, 2), Fraction(1),
                Fraction(2), Fraction(7, 3), Fraction(3)]


def small(rng, spread=5, dens=(1, 1, 1, 2, 3)):
    return Fraction(rng.randint(-spread, spread), rng.choice(dens))


def nonzero(rng, spread=4, dens=(1, 1, 2, 3)):
    while True:
        q = small(rng, spread, dens)
        if q:
            return q


def fr(text):
    return Fraction(text)


def mpq(q):
    q = Fraction(q)
    return mpmath.mpf(q.numerator) / q.denominator


def param_setup(domain):
    return f'q = p.symbol("q", v.Domain.{domain})'


def field_src(field):
    """A coefficient that is a rational c or c·q."""
    c, uses_q = fr(field[0]), field[1]
    if not uses_q:
        return qsrc(c)
    return "q" if c == 1 else "(-q)" if c == -1 else f"{qsrc(c)}*q"


def field_value(field, q0):
    c = fr(field[0])
    return c * q0 if field[1] else c


def fixed(c):
    return [str(c), False]


def transform_refusal(case, err, ns):
    """A coded transform refusal is honest unless the input lies inside the
    table (the case is covered) or the input has no transform at all."""
    if type(err) is not ValueError or not TRANSFORM_REFUSAL.search(str(err)):
        return False
    return not case.data.get("covered")


def stated_conditions(ns):
    return list(ns["v"].transform_side_conditions())


def require_free_of(e, allowed, what="the answer"):
    extra = O.free_symbols(e) - set(allowed)
    if extra:
        raise Fail(f"{what} holds {', '.join(sorted(extra))}", got=str(e))


def param_samples(case, conds):
    """The parameter values to read the answer at: inside the symbol's
    domain, where the stated conditions hold. An input with rational
    coefficients must state no condition."""
    domain = case.data.get("domain")
    if domain is None:
        if conds:
            raise Fail("an input with rational coefficients stated side conditions", "[]", str(conds))
        return [{}]
    values = PARAM_VALUES + [fr(d) for d in case.data.get("degenerate", [])]
    if domain == "Positive":
        values = [q for q in values if q > 0]
    elif domain == "NonZero":
        values = [q for q in values if q != 0]
    out = []
    for q0 in sorted(set(values)):
        try:
            ok = O.conditions_hold(conds, {"q": mpq(q0)})
        except O.NotAValue as err:
            raise Unchecked(str(err)) from None
        if ok:
            out.append({"q": q0})
    if not out:
        raise Unchecked(f"the stated conditions {conds} exclude every sample")
    return out


def answer_value(e, env, what="the answer"):
    try:
        # Fractions go in whole, so that each precision of the value reads them exactly.
        return O.value(e, dict(env), 30)
    except O.Undefined as err:
        raise Fail(f"{what} is undefined at {env} where its stated conditions hold ({err})", got=str(e)) from None
    except O.NotAValue as err:
        raise Fail(f"{what} is not a number at {env} ({err})", got=str(e)) from None


def agree(expected, got, scale, what, rel=mpmath.mpf(10) ** -18):
    """|expected − got| within rel of the size of the parts that make the
    value (its rounding), or below 10⁻⁴⁰ (the rounding of an exact 0 the
    answer writes as a cancelling sum)."""
    if abs(expected - got) > rel * (abs(expected) + scale) + mpmath.mpf(10) ** -40:
        raise Fail(what, O.fmt(expected, 20), O.fmt(got, 20))


def must_not_answer(case, r):
    if case.data.get("diverges"):
        raise Fail(f"an input without a transform ({case.data['diverges']}) was given one", "a refusal", str(r))


def answer_samples(case, r, ns, allowed):
    """The parameter values to read an answer at, after the checks every
    answer passes: the input has a transform, and the answer holds no
    symbol but `allowed`."""
    must_not_answer(case, r)
    require_free_of(r, allowed)
    return param_samples(case, stated_conditions(ns))


# --- Laplace ------------------------------------------------------------------------------------------

TRIG = [None, None, "sin", "cos", "sinh", "cosh"]


def exponentials(kind, b):
    """g(t) = Σ w·e^{λt} for the trigonometric factor of frequency b."""
    i = mpmath.mpc(0, 1)
    if kind is None:
        return [(mpmath.mpf(1), mpmath.mpf(0))]
    if kind == "sin":
        return [(1 / (2 * i), i * b), (-1 / (2 * i), -i * b)]
    if kind == "cos":
        return [(mpmath.mpf(1) / 2, i * b), (mpmath.mpf(1) / 2, -i * b)]
    if kind == "sinh":
        return [(mpmath.mpf(1) / 2, b), (-mpmath.mpf(1) / 2, -b)]
    return [(mpmath.mpf(1) / 2, b), (mpmath.mpf(1) / 2, -b)]


def laplace_term_source(term):
    factors = []
    c = term["c"]
    if term["c"] != fixed(1):
        factors.append(field_src(c))
    if term["k"]:
        factors.append("t" if term["k"] == 1 else f"t**{term['k']}")
    if term["a"] != fixed(0):
        factors.append(f"p.func('exp', [{field_src(term['a'])}*t])")
    if term["trig"]:
        factors.append(f"p.func('{term['trig']}', [{field_src(term['b'])}*t])")
    if term["shape"] in ("step", "impulse"):
        shifted = "t" if term["sigma"] == fixed(0) else f"t - {field_src(term['sigma'])}"
        name = "heaviside" if term["shape"] == "step" else "diracdelta"
        factors.append(f"p.func('{name}', [{shifted}])")
    return "*".join(factors) if factors else "p.integer(1)"


def laplace_term_image(term, s0, q0):
    """∫₀^∞ term(t)·e^{−st} dt at s0 (the integral converges there), and the
    size of its parts (the scale of its rounding)."""
    c = mpq(field_value(term["c"], q0))
    a = mpq(field_value(term["a"], q0))
    b = mpq(field_value(term["b"], q0))
    k = term["k"]
    if term["shape"] == "impulse":
        sigma = mpq(field_value(term["sigma"], q0))
        if sigma < 0:
            return mpmath.mpf(0), mpmath.mpf(0)
        value = c * sigma ** k * mpmath.exp(a * sigma) * mpmath.exp(-s0 * sigma)
        return value, abs(value)
    sigma = mpq(field_value(term["sigma"], q0)) if term["shape"] == "step" else mpmath.mpf(0)
    total, size = mpmath.mpf(0), mpmath.mpf(0)
    for w, lam in exponentials(term["trig"], b):
        mu = s0 - a - lam
        if sigma <= 0:
            part = w * math.factorial(k) / mu ** (k + 1)
        else:
            # ∫_σ^∞ tᵏ e^{−μt} dt = e^{−μσ} Σ_j k!/(k − j)!·σ^{k−j}/μ^{j+1}
            part = w * mpmath.exp(-mu * sigma) * sum(
                mpmath.mpf(math.factorial(k)) / math.factorial(k - j) * sigma ** (k - j) / mu ** (j + 1)
                for j in range(k + 1))
        total += part
        size += abs(part)
    return c * total, abs(c) * size


def laplace_abscissa(terms, q0):
    out = mpmath.mpf(0)
    for term in terms:
        if term["shape"] == "impulse":
            continue
        a = mpq(field_value(term["a"], q0))
        b = mpq(field_value(term["b"], q0))
        out = max(out, a + (abs(b) if term["trig"] in ("sinh", "cosh") else 0))
    return out


def random_laplace_term(rng, param):
    trig = rng.choice(TRIG)
    term = {"c": fixed(nonzero(rng, 5) * rng.choice([1] * 8 + [10**30, Fraction(1, 10**25)])),
            "k": rng.choice([0, 0, 1, 1, 2, 3]), "a": fixed(small(rng, 3) if rng.random() < 0.6 else 0), "trig": trig,
            "b": fixed(nonzero(rng, 3) if trig else 0),
            "shape": rng.choice(["plain"] * 6 + ["step", "step", "impulse"]), "sigma": fixed(0)}
    if term["shape"] == "impulse":
        term["trig"], term["b"] = None, fixed(0)
    if term["shape"] != "plain":
        term["sigma"] = fixed(rng.choice([Fraction(0), Fraction(1, 2), Fraction(1), Fraction(2), Fraction(-1)]))
    if param:
        where = rng.choice(["c", "a", "b", "sigma"] if term["shape"] != "plain" else ["c", "a", "b"])
        if where == "b" and not term["trig"]:
            term["trig"] = rng.choice(["sin", "cos"])
        term[where] = [str(rng.choice([Fraction(1), Fraction(-1), Fraction(2)])) if where != "sigma" else "1", True]
    return term


DIVERGENT_LAPLACE = [("exp(t**2)", "p.func('exp', [t**2])"), ("1/t", "t**-1"),
                     ("sin(t)/t**2", "p.func('sin', [t])*t**-2"), ("exp(t**2)*t", "t*p.func('exp', [t**2])"),
                     ("exp(∞·t)", "p.func('exp', [oo*t])"), ("heaviside(t − ∞)", "p.func('heaviside', [t - oo])")]


@family("laplace_forward")
def gen_laplace_forward(rng):
    setup = ['s = p.symbol("s")']
    if rng.random() < 0.1:
        name, src = rng.choice(DIVERGENT_LAPLACE)
        return Case(setup + [f"f = {src}"], "v.laplace_transform(f, t, s)", {"diverges": name, "terms": []})
    param = rng.random() < 0.35
    domain = rng.choice(["Real", "Positive"]) if param else None
    terms = [random_laplace_term(rng, param and i == 0) for i in range(rng.choice([1, 1, 2, 3]))]
    if param:
        setup.append(param_setup(domain))
    setup.append("f = " + " + ".join(laplace_term_source(term) for term in terms))
    # Sums of plain terms lie inside the table: their refusal is wrong.
    covered = all(term["shape"] == "plain" for term in terms)
    data = {"terms": terms, "domain": domain, "covered": covered}
    if param and terms[0]["sigma"][1]:
        data["degenerate"] = ["0"]
    return Case(setup, "v.laplace_transform(f, t, s)", data)


gen_laplace_forward.honest_refusal(transform_refusal)


@gen_laplace_forward.check
def check_laplace_forward(case, r, ns):
    terms = case.data["terms"]
    for env in answer_samples(case, r, ns, {"s", "q"}):
        q0 = env.get("q", Fraction(0))
        sigma = laplace_abscissa(terms, q0)
        for s0 in (sigma + mpmath.mpf(1) / 2, sigma + 2, mpmath.mpc(sigma + 1, 3)):
            with mp.workdps(40):
                parts = [laplace_term_image(term, s0, q0) for term in terms]
                got = answer_value(r, {**env, "s": s0})
                agree(sum(v_ for v_, _ in parts), got, sum(size for _, size in parts),
                      f"wrong Laplace transform at s = {O.fmt(s0, 8)}" + (f", q = {q0}" if env else ""))


# --- inverse Laplace ------------------------------------------------------------------------------------


def factor_roots(factor, q0):
    """The roots of one monic factor at q = q0: s − p or s² + b·s + c."""
    if factor["kind"] == "linear":
        return [mpmath.mpc(mpq(field_value(factor["p"], q0)))]
    b, c = mpq(field_value(factor["b"], q0)), mpq(field_value(factor["c"], q0))
    root = mpmath.sqrt(mpmath.mpc(b * b - 4 * c))
    return [(-b + root) / 2, (-b - root) / 2]


def factor_source(factor, var):
    if factor["kind"] == "linear":
        p0 = factor["p"]
        return var if p0 == fixed(0) else f"({var} - {field_src(p0)})"
    terms = [f"{var}**2"]
    if factor["b"] != fixed(0):
        terms.append(f"{field_src(factor['b'])}*{var}")
    if factor["c"] != fixed(0):
        terms.append(field_src(factor["c"]))
    return "(" + " + ".join(terms) + ")"


def factor_poly(factor):
    """Coefficients (lowest first) of a factor without a parameter."""
    if factor["kind"] == "linear":
        return [-fr(factor["p"][0]), Fraction(1)]
    return [fr(factor["c"][0]), fr(factor["b"][0]), Fraction(1)]


def poly_pow(poly, m):
    out = [Fraction(1)]
    for _ in range(m):
        out = O.poly_mul(out, poly)
    return out


def merged_roots(factors, q0, dps):
    """[(root, multiplicity)] of Π factor^m at q0, equal roots merged."""
    out = []
    for factor in factors:
        for r in factor_roots(factor, q0):
            for i, (r0, m0) in enumerate(out):
                if abs(r - r0) <= mpmath.mpf(10) ** (-dps // 2) * (1 + abs(r)):
                    out[i] = (r0, m0 + factor["m"])
                    break
            else:
                out.append((r, factor["m"]))
    return out


def series_mul(a, b, order):
    out = [mpmath.mpc(0)] * order
    for i, x in enumerate(a[:order]):
        for j, y in enumerate(b[: order - i]):
            out[i + j] += x * y
    return out


def inverse_by_residues(num, factors, scale, t0, q0, dps=40):
    """Σ over the poles r of Res_{s=r} N(s)·e^{st}/(scale·Π factor^m), at t0."""
    roots = merged_roots(factors, q0, dps)
    total = mpmath.mpc(0)
    parts = []
    for r, m in roots:
        # N(r + u), 1/Π_{other}(r + u − r_j)^{m_j} and e^{(r+u)t} to order m − 1.
        shifted = [sum(mpq(c) * mpmath.binomial(k, i) * r ** (k - i) for k, c in enumerate(num) if k >= i)
                   for i in range(m)]
        series = shifted
        for r1, m1 in roots:
            if r1 is r:
                continue
            d = r - r1
            inv = [mpmath.binomial(-m1, i) * d ** (-m1 - i) for i in range(m)]
            series = series_mul(series, inv, m)
        ex = [mpmath.exp(r * mpq(t0)) * mpq(t0) ** i / math.factorial(i) for i in range(m)]
        part = series_mul(series, ex, m)[m - 1] / mpq(scale)
        # The size of the products that make the residue: the scale of its rounding.
        parts.append(sum(abs(series[i] * ex[m - 1 - i]) for i in range(m)) / abs(mpq(scale)))
        total += part
    return total, sum(parts)


def random_denominator(rng, param):
    factors, degree = [], 0
    cap = rng.choice([2, 3, 4, 5, 6])
    while degree < cap:
        kind = rng.choice(["linear", "linear", "linear", "complex", "complex", "hyperbolic"])
        if kind == "linear":
            f = {"kind": "linear", "p": fixed(small(rng, 3, (1, 1, 2))), "m": rng.choice([1, 1, 1, 2, 3])}
        elif kind == "complex":
            alpha, omega = small(rng, 2, (1, 2)), nonzero(rng, 3, (1, 1, 2))
            f = {"kind": "quadratic", "b": fixed(-2 * alpha), "c": fixed(alpha * alpha + omega * omega),
                 "m": rng.choice([1, 1, 2])}
        else:
            alpha, kappa2 = small(rng, 2, (1, 2)), rng.choice([2, 3, 5, Fraction(1, 2)])
            f = {"kind": "quadratic", "b": fixed(-2 * alpha), "c": fixed(alpha * alpha - kappa2),
                 "m": rng.choice([1, 1, 2])}
        step = f["m"] * (1 if f["kind"] == "linear" else 2)
        if degree and degree + step > cap:
            break
        factors.append(f)
        degree += step
    degenerate = []
    if param:
        where = rng.choice(["linear", "linear", "omega"])
        if where == "linear":
            f = {"kind": "linear", "p": ["-1", True], "m": 1}
            # q equal to minus a pole of the others makes a double pole.
            degenerate = [str(-fr(g["p"][0])) for g in factors if g["kind"] == "linear"]
        else:
            f = {"kind": "quadratic", "b": fixed(0), "c": ["1", True], "m": 1}
            degenerate = ["0"]
        factors.append(f)
        degree += 1 if f["kind"] == "linear" else 2
    return factors, degree, degenerate


@family("laplace_inverse")
def gen_laplace_inverse(rng):
    param = rng.random() < 0.3
    domain = rng.choice(["Real", "Real", "Positive"]) if param else None
    # The parameter sits in a pole or in the numerator, q·s^j.
    in_numerator = param and rng.random() < 0.4
    factors, degree, degenerate = random_denominator(rng, param and not in_numerator)
    improper = rng.random() < 0.08
    dnum = rng.randint(degree, degree + 1) if improper else rng.randint(0, degree - 1)
    num = [small(rng, 4) if rng.random() < 0.8 else Fraction(0) for _ in range(dnum + 1)]
    num[dnum] = nonzero(rng)
    scale = rng.choice([Fraction(1)] * 4 + [Fraction(2), Fraction(-3, 2)])
    setup = ['s = p.symbol("s")']
    if param:
        setup.append(param_setup(domain))
    numerator = "(" + poly_from(num, "s") + ")"
    qnum = rng.randrange(degree) if in_numerator else None
    if in_numerator:
        numerator = "(" + poly_from(num, "s") + (" + q" if qnum == 0 else f" + q*s**{qnum}") + ")"
    shape = rng.choice(["factored", "expanded", "sum"]) if not param else "factored"
    if shape == "expanded":
        den = [Fraction(scale)]
        for f in factors:
            den = O.poly_mul(den, poly_pow(factor_poly(f), f["m"]))
        src = f"{numerator}/({poly_from(den, 's')})"
    elif shape == "sum" and len(factors) > 1 and not improper:
        src, num = sum_presentation(rng, factors, scale)
    else:
        shape = "factored"
        den = "*".join(factor_source(f, "s") + (f"**{f['m']}" if f["m"] > 1 else "") for f in factors)
        src = f"{numerator}/({qsrc(scale)}*{den})" if scale != 1 else f"{numerator}/({den})"
    data = {"num": [str(c) for c in num], "qnum": qnum, "factors": factors, "scale": str(scale), "domain": domain,
            "degenerate": degenerate, "shape": shape}
    roll = rng.random()
    if improper:
        data["diverges"] = "an improper rational image"
    elif roll < 0.12:
        sigma = rng.choice([Fraction(1, 2), Fraction(1), Fraction(2)])
        src = f"p.func('exp', [{qsrc(-sigma)}*s])*({src})"
        data["delay"] = str(sigma)
    elif roll < 0.16:
        src = f"p.func('exp', [2*s])*({src})"
        data["diverges"] = "an advance e^{2s}"
    elif roll < 0.24:
        setup.append('C = p.symbol("C", v.Domain.Real)')
        src = f"C*({src})"
        data["constant"] = True
    setup.append(f"F = {src}")
    return Case(setup, "v.inverse_laplace_transform(F, s, t)", data)


def poly_from(coeffs, var):
    terms = []
    for i, c in enumerate(coeffs):
        if c == 0:
            continue
        cs = qsrc(c)
        terms.append(cs if i == 0 else f"{cs}*{var}" if i == 1 else f"{cs}*{var}**{i}")
    return " + ".join(terms) if terms else "p.integer(0)"


def sum_presentation(rng, factors, scale):
    """F as Σ N_j/f_j^{m_j} over the factors (each N_j of lower degree than
    its denominator), and the numerator of that sum over Π f^m."""
    pieces, total = [], [Fraction(0)]
    full = [Fraction(1)]
    for f in factors:
        full = O.poly_mul(full, poly_pow(factor_poly(f), f["m"]))
    for j, f in enumerate(factors):
        deg = f["m"] * (1 if f["kind"] == "linear" else 2)
        nj = [small(rng, 3) for _ in range(deg)]
        if not any(nj):
            nj[0] = Fraction(1)
        others = [Fraction(1)]
        for i, g in enumerate(factors):
            if i != j:
                others = O.poly_mul(others, poly_pow(factor_poly(g), g["m"]))
        total = O.poly_add(total, O.poly_mul(nj, others))
        den = factor_source(f, "s") + (f"**{f['m']}" if f["m"] > 1 else "")
        pieces.append(f"({poly_from(nj, 's')})/{den}")
    src = " + ".join(pieces)
    if scale != 1:
        src = f"{qsrc(1 / scale)}*({src})"
    return src, O.poly_trim(total)


gen_laplace_inverse.honest_refusal(transform_refusal)


@gen_laplace_inverse.check
def check_laplace_inverse(case, r, ns):
    samples = answer_samples(case, r, ns, {"t", "q", "C"})
    data = case.data
    num = [fr(c) for c in data["num"]]
    delay = fr(data.get("delay", "0"))
    checked = 0
    for env in samples:
        q0 = env.get("q", Fraction(0))
        num_at = list(num)
        if data.get("qnum") is not None:
            num_at += [Fraction(0)] * (data["qnum"] + 1 - len(num_at))
            num_at[data["qnum"]] += q0
        envs = [dict(env, C=Fraction(7, 3)), dict(env, C=Fraction(-2))] if data.get("constant") else [env]
        for e in envs:
            c0 = mpq(e.get("C", 1))
            for t0 in (Fraction(3, 10), Fraction(11, 10), Fraction(27, 10)):
                t0 = t0 + delay
                with mp.workdps(40):
                    expected, scale = inverse_by_residues(num_at, data["factors"], data["scale"], t0 - delay, q0)
                    got = answer_value(r, {**e, "t": t0})
                    agree(c0 * expected, got, abs(c0) * scale,
                          f"wrong inverse Laplace transform at t = {t0}" + (f", q = {q0}" if "q" in e else ""))
                checked += 1
            if delay:
                got = answer_value(r, {**e, "t": delay / 2})
                if abs(got) > mpmath.mpf(10) ** -20:
                    raise Fail(f"the inverse of a delay by {delay} is not 0 at t = {delay / 2}", "0", O.fmt(got))


# --- Z transform ----------------------------------------------------------------------------------------


def z_term_source(term):
    factors = []
    if term["c"] != fixed(1):
        factors.append(field_src(term["c"]))
    if term["k"]:
        factors.append("n" if term["k"] == 1 else f"n**{term['k']}")
    if term["beta"] != fixed(1):
        beta = term["beta"]
        factors.append("q**n" if beta[1] else f"p.integer({beta[0]})**n" if fr(beta[0]).denominator == 1
                       else f"{qsrc(fr(beta[0]))}**n")
    if term["trig"]:
        factors.append(f"p.func('{term['trig']}', [{field_src(term['omega'])}*n])")
    return "*".join(factors) if factors else "p.integer(1)"


def z_term_value(term, n0, q0):
    c = mpq(field_value(term["c"], q0))
    beta = mpq(field_value(term["beta"], q0))
    omega = mpq(field_value(term["omega"], q0))
    g = 1 if not term["trig"] else (mpmath.sin if term["trig"] == "sin" else mpmath.cos)(omega * n0)
    return c * mpmath.mpf(n0) ** term["k"] * beta ** n0 * g


DIVERGENT_Z = [("n!", "p.func('factorial', [n])"), ("2^(n^2)", "p.integer(2)**(n**2)"), ("n^n", "n**n"),
               ("(n + 1)^n", "(n + 1)**n"), ("∞^n", "oo**n")]


@family("z_forward")
def gen_z_forward(rng):
    setup = []
    if rng.random() < 0.1:
        name, src = rng.choice(DIVERGENT_Z)
        return Case([f"f = {src}"], "v.z_transform(f, n, z)", {"diverges": name, "terms": []})
    param = rng.random() < 0.3
    terms = []
    for i in range(rng.choice([1, 1, 2, 3])):
        trig = rng.choice([None, None, "sin", "cos"])
        term = {"c": fixed(nonzero(rng, 5)), "k": rng.choice([0, 0, 1, 1, 2, 3]),
                "beta": fixed(rng.choice([1, 1, 2, -1, Fraction(1, 2), -3, Fraction(-2, 3)])), "trig": trig,
                "omega": fixed(nonzero(rng, 3, (1, 1, 2)) if trig else 0)}
        if term["k"] == 3 and term["c"] == fixed(1):
            term["c"] = fixed(2)
        terms.append(term)
    domain = None
    if param:
        where = rng.choice(["c", "beta", "omega"])
        domain = "Positive" if where == "beta" else rng.choice(["Real", "Positive"])
        if where == "omega" and not terms[0]["trig"]:
            terms[0]["trig"] = rng.choice(["sin", "cos"])
        terms[0][where] = ["1", True]
        setup.append(param_setup(domain))
    setup.append("f = " + " + ".join(z_term_source(term) for term in terms))
    # Scaling comes first, so bⁿ·n³ leaves a bare n³, which is not tabulated.
    covered = not any(term["k"] == 3 and term["trig"] is None and term["beta"] != fixed(1) for term in terms)
    return Case(setup, "v.z_transform(f, n, z)", {"terms": terms, "domain": domain, "covered": covered})


gen_z_forward.honest_refusal(transform_refusal)


@gen_z_forward.check
def check_z_forward(case, r, ns):
    must_not_answer(case, r)
    require_free_of(r, {"z", "q"})
    terms = case.data["terms"]
    # The forward Z transform states nothing: every parameter value counts.
    samples = [{}] if case.data.get("domain") is None else [
        {"q": q0} for q0 in PARAM_VALUES if q0 > 0 or case.data["domain"] == "Real"]
    for env in samples:
        q0 = env.get("q", Fraction(0))
        rho = max([abs(mpq(field_value(term["beta"], q0))) for term in terms] + [mpmath.mpf(1)])
        for z0 in (4 * rho + 1, mpmath.mpc(-3 * rho, 3 * rho)):
            with mp.workdps(40):
                total, size, n0 = mpmath.mpc(0), mpmath.mpf(0), 0
                ratio = rho / abs(z0)
                while n0 < 20 or (n0 + 1) ** 3 * ratio ** n0 > mpmath.mpf(10) ** -45:
                    values = [z_term_value(t_, n0, q0) / z0 ** n0 for t_ in terms]
                    total += sum(values)
                    size += sum(abs(x) for x in values)
                    n0 += 1
                got = answer_value(r, {**env, "z": z0})
                agree(total, got, size, f"wrong Z transform at z = {O.fmt(z0, 8)}" + (f", q = {q0}" if env else ""))


# --- inverse Z ------------------------------------------------------------------------------------------


def power_series_at_infinity(num, den, count):
    """x[0..count) with N(z)/D(z) = Σ x[n]·z^(−n) (deg N ≤ deg D), exact."""
    num, den = O.poly_trim(list(num)), O.poly_trim(list(den))
    d, dn = len(den) - 1, len(num) - 1
    rn, rd = list(reversed(num)), list(reversed(den))
    # X = w^{d − dn}·Ñ(w)/D̃(w), w = 1/z.
    quotient = []
    rem = rn + [Fraction(0)] * count
    for i in range(count):
        c = rem[i] / rd[0] if i < len(rem) else Fraction(0)
        quotient.append(c)
        for j, dj in enumerate(rd):
            if i + j < len(rem):
                rem[i + j] -= c * dj
    shift = d - dn
    return ([Fraction(0)] * shift + quotient)[:count]


@family("z_inverse")
def gen_z_inverse(rng):
    param = rng.random() < 0.25
    domain = rng.choice(["Real", "NonZero"]) if param else None
    pieces = []   # (numerator coefficients, denominator factor, multiplicity)
    for _ in range(rng.choice([1, 2, 2, 3])):
        kind = rng.choice(["simple", "simple", "double", "complex", "delay", "impulse", "triple"]
                          if rng.random() < 0.3 else ["simple", "simple", "double", "complex"])
        p0 = nonzero(rng, 3, (1, 1, 2))
        A = nonzero(rng, 4)
        if kind == "simple":
            pieces.append(([Fraction(0), A], {"kind": "linear", "p": fixed(p0), "m": 1}))
        elif kind == "double":
            pieces.append(([Fraction(0), A], {"kind": "linear", "p": fixed(p0), "m": 2}))
        elif kind == "triple":
            pieces.append(([Fraction(0), A], {"kind": "linear", "p": fixed(p0), "m": 3}))
        elif kind == "delay":
            pieces.append(([A], {"kind": "linear", "p": fixed(p0), "m": 1}))
        elif kind == "impulse":
            pieces.append(([A], None))
        else:
            b = rng.choice([-1, 0, 1, Fraction(1, 2), -2])
            c = b * b / 4 + rng.choice([Fraction(1, 4), Fraction(3, 4), 1, 2])
            pieces.append(([Fraction(0), small(rng, 3), nonzero(rng, 3)],
                           {"kind": "quadratic", "b": fixed(b), "c": fixed(c), "m": 1}))
    if param:
        m = rng.choice([1, 2])
        pieces.append(([Fraction(0), Fraction(1)], {"kind": "linear", "p": ["1", True], "m": m}))
    improper = rng.random() < 0.06
    setup = []
    if param:
        setup.append(param_setup(domain))
    terms = []
    for numc, f in pieces:
        top = poly_from(numc, "z")
        if f is None:
            terms.append(top)
        else:
            terms.append(f"({top})/{factor_source(f, 'z')}" + (f"**{f['m']}" if f["m"] > 1 else ""))
    if improper:
        terms.append("z**2/(z - 1)")
        pieces.append(([Fraction(0), Fraction(0), Fraction(1)], {"kind": "linear", "p": fixed(1), "m": 1}))
    data = {"pieces": [[[str(c) for c in numc], f] for numc, f in pieces], "domain": domain,
            "degenerate": ["0"] + [f["p"][0] for _, f in pieces if f and f["kind"] == "linear" and not f["p"][1]]}
    if improper:
        data["diverges"] = "a non-causal image"
    shape = rng.choice(["sum", "combined"]) if not param else "sum"
    if shape == "combined":
        num, den = combine_pieces(pieces, Fraction(0))
        setup.append(f"X = ({poly_from(num, 'z')})/({poly_from(den, 'z')})")
    else:
        setup.append("X = " + " + ".join(terms))
    data["shape"] = shape
    return Case(setup, "v.inverse_z_transform(X, z, n)", data)


def piece_den(f, q0):
    if f is None:
        return [Fraction(1)]
    if f["kind"] == "linear":
        return poly_pow([-field_value(f["p"], q0), Fraction(1)], f["m"])
    return poly_pow([field_value(f["c"], q0), field_value(f["b"], q0), Fraction(1)], f["m"])


def combine_pieces(pieces, q0):
    num, den = [Fraction(0)], [Fraction(1)]
    for numc, f in pieces:
        d = piece_den(f, q0)
        num = O.poly_add(O.poly_mul(num, d), O.poly_mul(numc, den))
        den = O.poly_mul(den, d)
    g = O.poly_gcd(num, den) if any(num) else den
    if len(g) > 1:
        num, _ = O.poly_divmod(num, g)
        den, _ = O.poly_divmod(den, g)
    return O.poly_trim(num), O.poly_trim(den)


gen_z_inverse.honest_refusal(transform_refusal)


@gen_z_inverse.check
def check_z_inverse(case, r, ns):
    samples = answer_samples(case, r, ns, {"n", "q"})
    pieces = [([fr(c) for c in numc], f) for numc, f in case.data["pieces"]]
    for env in samples:
        q0 = env.get("q", Fraction(0))
        num, den = combine_pieces(pieces, q0)
        if len(num) > len(den):
            raise Fail(f"a non-causal image at q = {q0} was inverted", "a refusal", str(r))
        want = power_series_at_infinity(num, den, 8)
        for n0, x in enumerate(want):
            got = answer_value(r, {**env, "n": Fraction(n0)})
            agree(mpq(x), got, mpmath.mpf(1), f"wrong inverse Z transform at n = {n0}"
                  + (f", q = {q0}" if env else ""), rel=mpmath.mpf(10) ** -20)


# --- Fourier --------------------------------------------------------------------------------------------


def bump(u):
    return mpmath.exp(-u * u)


def linear_sum(parts):
    """Source of a sum of (coefficient, text) parts, zero parts left out."""
    out = [(qsrc(c) if text is None else text if c == 1 else f"{qsrc(c)}*{text}") for c, text in parts if c != 0]
    return " + ".join(out) if out else "p.integer(0)"


def rate_src(piece):
    """The rate a of a piece: a rational, c·q, or a Float of that value."""
    if piece.get("float"):
        return f"p.float({float(fr(piece['a'][0]))!r})"
    return field_src(piece["a"])


def fourier_piece_source(piece, u):
    kind, a = piece["kind"], piece["a"]
    if kind == "const":
        out = "p.integer(1)"
    elif kind == "gauss":
        b, c = fr(piece["b"]), fr(piece["c"])
        if piece.get("square") and not a[1]:
            # −a·(u − u0)² + c + a·u0² with u0 = b/(2a).
            a0 = fr(a[0])
            u0 = b / (2 * a0)
            square = f"{u}**2" if u0 == 0 else f"({u} - {qsrc(u0)})**2"
            exponent = linear_sum([(-a0, square), (c + a0 * u0 * u0, None)])
        else:
            exponent = linear_sum([(1, f"(-{rate_src(piece)})*{u}**2"), (b, u), (c, None)])
        out = f"p.func('exp', [{exponent}])"
    elif kind == "two_sided":
        form = {"abs": f"p.func('abs', [{u}])", "sqrt": f"p.func('sqrt', [{u}**2])",
                "pow": f"({u}**2)**Q(1, 2)"}[piece["form"]]
        out = f"p.func('exp', [(-{rate_src(piece)})*{form}])"
    elif kind == "one_sided":
        out = f"p.func('heaviside', [{u}])*p.func('exp', [(-{rate_src(piece)})*{u}])"
    elif kind == "lorentz" and a[1]:
        out = f"2*q*(q**2 + 4*pi**2*{u}**2)**-1"
    elif kind == "lorentz":
        a0 = fr(a[0])
        out = f"{qsrc(2 * a0)}*({qsrc(a0 * a0)} + 4*pi**2*{u}**2)**-1"
    elif kind == "delta":
        shift = f"{u} - q" if piece.get("qshift") else linear_sum([(1, u), (-fr(piece["b"]), None)])
        out = f"p.func('diracdelta', [{shift}])"
    if piece.get("qmod"):
        out = f"p.func('exp', [2*pi*I*q*{u}])*{out}"
    elif piece.get("mod"):
        out = f"p.func('exp', [2*pi*I*{qsrc(fr(piece['mod']))}*{u}])*{out}"
    c = fr(piece["coef"])
    return out if c == 1 else f"{qsrc(c)}*({out})"


class NoTransform(Exception):
    """The input has no Fourier transform at this parameter value."""


def fourier_piece_image(piece, w, q0):
    """∫ piece(u)·e^{−2πiuw} du; a Dirac impulse δ(w − c) read as bump(w − c)."""
    i2pi = 2 * mp.pi * mpmath.mpc(0, 1)
    w = w - (mpq(q0) if piece.get("qmod") else mpq(fr(piece.get("mod") or 0)))
    kind = piece["kind"]
    a = mpq(field_value(piece["a"], q0))
    if kind in ("gauss", "two_sided", "one_sided") and a <= 0:
        raise NoTransform(f"{kind} with a = {q0}")
    if kind == "const":
        out = bump(w)
    elif kind == "gauss":
        b, c = mpq(fr(piece["b"])), mpq(fr(piece["c"]))
        out = mpmath.exp(c) * mpmath.sqrt(mp.pi / a) * mpmath.exp((b - i2pi * w) ** 2 / (4 * a))
    elif kind == "two_sided":
        out = 2 * a / (a * a + 4 * mp.pi ** 2 * w * w)
    elif kind == "one_sided":
        out = 1 / (a + i2pi * w)
    elif kind == "lorentz":
        out = mpmath.sign(a) * mpmath.exp(-abs(a) * abs(w))
    elif kind == "delta":
        out = mpmath.exp(-i2pi * (mpq(q0) if piece.get("qshift") else mpq(fr(piece["b"]))) * w)
    return mpq(fr(piece["coef"])) * out


GROWING = [("exp(u^2)", "p.func('exp', [{u}**2])"),
           ("θ(u)·e^{2u}", "p.func('heaviside', [{u}])*p.func('exp', [2*{u}])"),
           ("e^{3|u|}", "p.func('exp', [3*p.func('abs', [{u}])])"), ("e^{-u}", "p.func('exp', [-{u}])"),
           ("e^{−∞·u²}", "p.func('exp', [-oo*{u}**2])")]


def random_fourier_piece(rng, param):
    kind = rng.choice(["const", "gauss", "gauss", "two_sided", "one_sided", "lorentz", "delta"])
    a = rng.choice([Fraction(1, 4), Fraction(1, 2), Fraction(1), Fraction(2), Fraction(3)])
    coef = nonzero(rng, 3) if rng.random() < 0.6 else Fraction(1)
    piece = {"kind": kind, "a": fixed(a), "b": "0", "c": "0", "coef": str(coef), "mod": None}
    if kind == "gauss":
        piece["b"], piece["c"] = str(small(rng, 2)), str(small(rng, 1))
        piece["square"] = rng.random() < 0.4
    elif kind == "two_sided":
        piece["form"] = rng.choice(["abs", "abs", "sqrt", "pow"])
    elif kind == "delta":
        piece["b"] = str(small(rng, 2))
    if kind in ("const", "gauss", "two_sided", "one_sided") and rng.random() < 0.25:
        piece["mod"] = str(nonzero(rng, 2))
    if kind in ("gauss", "two_sided", "one_sided") and rng.random() < 0.12:
        # A Float rate, decided by its value: one of 0 or below has no transform.
        piece.update(float=True, a=fixed(rng.choice([Fraction(2), Fraction(1, 2), Fraction(0), Fraction(-1)])))
        if kind == "gauss":
            piece["square"] = False
    if param:
        piece.pop("float", None)
        where = rng.choice(["gauss", "two_sided", "one_sided", "lorentz", "delta", "mod"])
        if where == "delta":
            piece.update(kind="delta", qshift=True)
        elif where == "mod":
            piece.update(qmod=True, mod=None)
            if piece["kind"] in ("lorentz", "delta"):
                piece["kind"] = "const"
        else:
            piece.update(kind=where, a=["1", True], b="0", c="0", square=False, mod=None, form="abs")
    return piece


@family("fourier_pairs")
def gen_fourier_pairs(rng):
    inverse = rng.random() < 0.35
    u, w = ("xi", "x") if inverse else ("x", "xi")
    call = "v.inverse_fourier_transform(f, xi, x)" if inverse else "v.fourier_transform(f, x, xi)"
    setup = ['xi = p.symbol("xi")']
    if rng.random() < 0.1:
        name, src = rng.choice(GROWING)
        return Case(setup + [f"f = {src.format(u=u)}"], call, {"diverges": name, "pieces": [], "inverse": inverse})
    param = rng.random() < 0.2
    domain = rng.choice(["Real", "Positive"]) if param else None
    pieces = [random_fourier_piece(rng, param and i == 0) for i in range(rng.choice([1, 1, 2, 3]))]
    if param:
        setup.append(param_setup(domain))
    setup.append("f = " + " + ".join(fourier_piece_source(piece, u) for piece in pieces))
    return Case(setup, call, {"pieces": pieces, "domain": domain, "inverse": inverse, "var": w})


gen_fourier_pairs.honest_refusal(transform_refusal)


@gen_fourier_pairs.check
def check_fourier_pairs(case, r, ns):
    w = case.data["var"]
    samples = answer_samples(case, r, ns, {w, "q"})
    for env in samples:
        q0 = env.get("q", Fraction(0))
        saved = O.FUNCTIONS.get("diracdelta")
        O.FUNCTIONS["diracdelta"] = bump
        try:
            for w0 in (Fraction(1, 5), Fraction(-7, 10), Fraction(13, 10)):
                with mp.workdps(40):
                    arg = -mpq(w0) if case.data["inverse"] else mpq(w0)
                    try:
                        parts = [fourier_piece_image(piece, arg, q0) for piece in case.data["pieces"]]
                    except NoTransform as err:
                        raise Fail(f"the input has no transform ({err}), yet it was given one"
                                   + (f" at q = {q0}, where the stated conditions hold" if env else ""),
                                   "a refusal" + (" or a condition that excludes it" if env else ""),
                                   str(stated_conditions(ns))) from None
                    got = answer_value(r, {**env, w: w0})
                    agree(sum(parts), got, sum(abs(x) for x in parts),
                          f"wrong {'inverse ' if case.data['inverse'] else ''}Fourier transform at {w} = {w0}"
                          + (f", q = {q0}" if env else ""))
        finally:
            if saved is None:
                del O.FUNCTIONS["diracdelta"]
            else:
                O.FUNCTIONS["diracdelta"] = saved


# --- residue --------------------------------------------------------------------------------------------


class G:
    """A Gaussian rational re + im·i."""

    def __init__(self, re_, im=0):
        self.re, self.im = Fraction(re_), Fraction(im)

    def __add__(self, o):
        o = as_g(o)
        return G(self.re + o.re, self.im + o.im)

    __radd__ = __add__

    def __sub__(self, o):
        o = as_g(o)
        return G(self.re - o.re, self.im - o.im)

    def __mul__(self, o):
        o = as_g(o)
        return G(self.re * o.re - self.im * o.im, self.re * o.im + self.im * o.re)

    __rmul__ = __mul__

    def __truediv__(self, o):
        o = as_g(o)
        d = o.re * o.re + o.im * o.im
        return self * G(o.re / d, -o.im / d)

    def __eq__(self, o):
        o = as_g(o)
        return self.re == o.re and self.im == o.im

    def __bool__(self):
        return bool(self.re or self.im)

    def conj(self):
        return G(self.re, -self.im)

    def __repr__(self):
        return f"{self.re} + {self.im}·I" if self.im else str(self.re)


def as_g(x):
    return x if isinstance(x, G) else G(x)


def taylor_shift(poly, a):
    """Coefficients of P(a + u) in u, P lowest degree first (Fractions)."""
    out = [G(0)] * len(poly)
    for k, c in enumerate(poly):
        power = G(1)
        for i in range(k, -1, -1):
            out[i] = out[i] + G(c) * math.comb(k, i) * power
            power = power * a
    return out


def laurent_residue(num, den, a):
    """The coefficient of (x − a)^(−1) of N/D at a, exactly."""
    n, d = taylor_shift(num, a), taylor_shift(den, a)
    vn = next((i for i, c in enumerate(n) if c), None)
    vd = next(i for i, c in enumerate(d) if c)
    if vn is None:
        return G(0), vd
    n, d = n[vn:], d[vd:]
    order = vd - vn
    if order <= 0:
        return G(0), order
    # N/D = u^{−order}·(n/d); the residue is the coefficient u^{order−1} of n/d.
    q = []
    for i in range(order):
        c = (n[i] if i < len(n) else G(0))
        for j in range(1, min(i, len(d) - 1) + 1):
            c = c - q[i - j] * d[j]
        q.append(c / d[0])
    return q[order - 1], order


def gauss_of_answer(e):
    """An engine answer re + im·I read exactly."""
    node = e.node()
    tag = node[0]
    if tag == "integer":
        return G(int(node[1]))
    if tag == "rational":
        return G(Fraction(int(node[1]), int(node[2])))
    if tag == "symbol" and node[1] == "I":
        return G(0, 1)
    if tag == "add":
        return sum((gauss_of_answer(a) for a in node[1]), G(0))
    if tag == "mul":
        out = G(1)
        for a in node[1]:
            out = out * gauss_of_answer(a)
        return out
    raise Fail("the residue is not an exact Gaussian rational", got=str(e))


def point_source(rng, a):
    """A Python value standing for the point a in one of the accepted forms."""
    if a.im == 0 and a.re.denominator == 1:
        return rng.choice([str(a.re.numerator), f"Fraction({a.re.numerator})", f"({a.re.numerator}, 0)"])
    if a.re.denominator == 1 and a.im.denominator == 1:
        return rng.choice([f"complex({a.re.numerator}, {a.im.numerator})", f"({a.re.numerator}, {a.im.numerator})"])
    re_, im = (f"Fraction({x.numerator}, {x.denominator})" for x in (a.re, a.im))
    return f"Fraction({a.re.numerator}, {a.re.denominator})" if a.im == 0 and rng.random() < 0.5 else f"({re_}, {im})"


NOT_RATIONAL = ["p.func('exp', [x])/x", "p.func('sin', [x])/x**2", "p.func('exp', [1/x])", "x**Q(1, 2)/x",
                "p.func('log', [x])/(x - 1)", "1/(x - a)", "I/x"]
BAD_POINTS = [("2.5", "float"), ("complex(1.5, 0)", "complex"), ("(1, 2, 3)", "tuple"), ("x", "Expr"),
              ("'1'", "str")]


@family("residue_rational")
def gen_residue_rational(rng):
    setup = ["from fractions import Fraction"]
    roll = rng.random()
    if roll < 0.08:
        f = rng.choice(NOT_RATIONAL)
        return Case(setup + [f"f = {f}"], "v.residue(f, x, 0)", {"expect": "E-RESIDUE-001"})
    # Poles: rational points and conjugate pairs of Gaussian points.
    poles = []
    for _ in range(rng.choice([1, 1, 2, 3])):
        re_ = small(rng, 3, (1, 1, 2, 3))
        im = rng.choice([0, 0, 0, 1, -2, Fraction(1, 2)])
        m = rng.choice([1, 1, 1, 2, 2, 3, 4])
        poles.append((G(re_, im), m))
    deep = roll < 0.16
    if deep:
        poles = [(G(small(rng, 2)), rng.choice([31, 32, 33, 34]))]
    den = [Fraction(1)]
    factors = []
    for a, m in poles:
        if a.im:
            quad = [a.re * a.re + a.im * a.im, -2 * a.re, Fraction(1)]
            den = O.poly_mul(den, poly_pow(quad, m))
            quad_src = f"(x**2 + {qsrc(-2 * a.re)}*x + {qsrc(a.re * a.re + a.im * a.im)})"
            factors.append(quad_src + (f"**{m}" if m > 1 else ""))
        else:
            den = O.poly_mul(den, poly_pow([-a.re, Fraction(1)], m))
            factors.append(f"(x - {qsrc(a.re)})" + (f"**{m}" if m > 1 else ""))
    dn = rng.randint(0, min(len(den) + 1, 8))
    num = [small(rng, 4) for _ in range(dn + 1)]
    if not any(num):
        num[0] = Fraction(1)
    removable = rng.random() < 0.2 and not deep
    if removable:
        # A factor of the denominator also divides the numerator.
        a, m = poles[0]
        shared = [a.re * a.re + a.im * a.im, -2 * a.re, Fraction(1)] if a.im else [-a.re, Fraction(1)]
        num = O.poly_mul(num, shared)
    scale = rng.choice([Fraction(1), Fraction(1), Fraction(3), Fraction(-1, 2)])
    den = [scale * c for c in den]
    if rng.random() < 0.1:
        num = [c * 10**40 for c in num]
    shape = rng.choice(["factored", "expanded", "sum"]) if len(den) < 14 else "factored"
    if shape == "sum" and not removable:
        # Σ c_j·(factor_j)^(−k_j) plus a polynomial, combined here over the common denominator.
        terms, num = [], [Fraction(0)]
        den = [Fraction(1)]
        for (a, m), src in zip(poles, factors):
            base = src.rsplit("**", 1)[0] if m > 1 else src
            fpoly = [a.re * a.re + a.im * a.im, -2 * a.re, Fraction(1)] if a.im else [-a.re, Fraction(1)]
            k = rng.randint(1, m)
            c = [small(rng, 3) for _ in range(len(fpoly) - 1)]
            terms.append(f"({poly_from(c, 'x')})*{base}**-{k}")
            fk = poly_pow(fpoly, k)
            num = O.poly_add(O.poly_mul(num, fk), O.poly_mul(c, den))
            den = O.poly_mul(den, fk)
        extra = [small(rng, 2) for _ in range(rng.randint(0, 2))]
        if extra:
            terms.append(f"({poly_from(extra, 'x')})")
            num = O.poly_add(num, O.poly_mul(extra, den))
        setup.append("f = " + " + ".join(terms))
        if not any(num):
            num = [Fraction(0)]
    elif shape == "expanded":
        setup.append(f"f = ({poly_from(num, 'x')})/({poly_from(den, 'x')})")
    else:
        setup.append(f"f = ({poly_from(num, 'x')})/({qsrc(scale)}*" + "*".join(factors) + ")")
    which = rng.random()
    if which < 0.6:
        a = rng.choice(poles)[0]
        a = a.conj() if a.im and rng.random() < 0.5 else a
    elif which < 0.85:
        a = G(small(rng, 4, (1, 1, 2)), rng.choice([0, 0, 1, Fraction(-3, 2)]))
    else:
        a = None
    data = {"num": [str(c) for c in num], "den": [str(c) for c in den]}
    if a is None and rng.random() < 0.5:
        src, name = rng.choice(BAD_POINTS)
        data["expect"] = "E-RESIDUE-005"
        data["type"] = name
        return Case(setup, f"v.residue(f, x, {src})", data)
    if a is None:
        # A 40-digit point far from every pole, or True for 1.
        a, src = rng.choice([(G(10**40 + 7), str(10**40 + 7)), (G(1), "True"), (G(0), "False")])
    else:
        src = point_source(rng, a)
    data["point"] = [str(a.re), str(a.im)]
    return Case(setup, f"v.residue(f, x, {src})", data)


@gen_residue_rational.check
def check_residue_rational(case, r, ns):
    if case.data.get("expect"):
        raise Fail(f"an input or point that must be refused ({case.data['expect']}) was given a residue",
                   case.data["expect"], str(r))
    num = [fr(c) for c in case.data["num"]]
    den = [fr(c) for c in case.data["den"]]
    a = G(fr(case.data["point"][0]), fr(case.data["point"][1]))
    expected, order = laurent_residue(num, den, a)
    if order > 32:
        raise Fail(f"a pole of order {order} was given a residue", "E-RESIDUE-003", str(r))
    got = gauss_of_answer(r)
    if got != expected:
        raise Fail(f"wrong residue at {a} (pole order {max(order, 0)})", str(expected), f"{got}   ({r})")


@gen_residue_rational.refusal
def refusal_residue_rational(case, err, ns):
    code = err.code
    expect = case.data.get("expect")
    if expect:
        if code != expect:
            raise Fail("refused with the wrong code", expect, f"{code}: {err}")
        if expect == "E-RESIDUE-005" and case.data["type"] not in str(err):
            raise Fail("the point refusal does not name the point's type", case.data["type"], str(err))
        return
    num = [fr(c) for c in case.data["num"]]
    den = [fr(c) for c in case.data["den"]]
    a = G(fr(case.data["point"][0]), fr(case.data["point"][1]))
    _, order = laurent_residue(num, den, a)
    if order > 32:
        if code != "E-RESIDUE-003" or f"pole order {order} too high" not in str(err):
            raise Fail(f"a pole of order {order} refused with another text", "E-RESIDUE-003", f"{code}: {err}")
        return
    raise Fail(f"refused the residue of a rational function at a pole of order {max(order, 0)}", "a residue",
               f"{code}: {err}")


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_transforms(request, family, index):
    assert_verdict(verdict_for(request, family, index))
