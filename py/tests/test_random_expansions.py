"""Random expansions other than the plain Taylor series, each checked by an
oracle that does not use the engine:

- Puiseux series of sums, products, rational powers and compositions of
  polynomials and elementary functions, against the same series built in
  this file (binomial and composition series at 60 digits);
- expansions at +∞ (rational functions exactly, in Fractions; radicals and
  logarithms by the residual of every truncation at two scales in mpmath);
- coefficient asymptotics of rational generating functions with a known
  pole structure, against hundreds of exact coefficients;
- growth laws of P-recursive sequences: first-order ones, whose connection
  constant is a ratio of gamma values, constant-coefficient ones, and
  second-order ones with linear coefficients, against exact terms run
  forward in Fractions;
- Euler–Maclaurin expansions, by the residual of every truncation against
  the partial sums at two scales;
- two-variable limits whose existence is known from their construction,
  checked along random lines and curves;
- formal power series arithmetic, exactly in truncated Fraction lists, and
  the refusals of the operations whose preconditions fail;
- power-series and Frobenius solutions of p·y'' + q·y' + r·y = 0, by their
  exact residual in Fractions.

asymptotic_expand, euler_maclaurin, coefficient_asymptotics, the Fps
methods, series_solve and asymptotics_from_recurrence refuse with a plain
ValueError carrying their documented texts; each family accepts those texts
as its refusals where the oracle does not know better."""

import math
import random
import re
from fractions import Fraction

import mpmath
import pytest
from mpmath import mp

import random_checks as C
import random_oracle as O
from random_checks import expr_source_of_fraction as qsrc
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for

ASYMPTOTIC_TEXTS = ("n_terms must be >= 1", "could not form a series of f(1/t) at t -> 0",
                    "numeric o()-gate rejected the asymptotic expansion",
                    "asymptotic scale not supported by current rules")


def plain_value_error(err, texts):
    return type(err) is ValueError and str(err) in texts


def mpq(q):
    return mpmath.mpf(q.numerator) / q.denominator


def lcm(a, b):
    return a * b // math.gcd(a, b)


def poly_src(coeffs, var):
    """Engine source of Σ c_i·var^i (Fractions, lowest degree first)."""
    terms = []
    for i, c in enumerate(coeffs):
        if c == 0:
            continue
        v = var if i == 1 else f"{var}**{i}"
        terms.append(qsrc(Fraction(c)) if i == 0 else f"{qsrc(Fraction(c))}*{v}")
    return "(" + " + ".join(terms) + ")" if terms else "p.integer(0)"


def poly_shift(coeffs, x0):
    """The coefficients of P(x0 + t) in t, exactly."""
    out = [Fraction(0)] * len(coeffs)
    for i, c in enumerate(coeffs):
        for j in range(i + 1):
            out[j] += c * math.comb(i, j) * Fraction(x0) ** (i - j)
    return out


def series_div(a, b, count):
    """The first count coefficients of a/b (b[0] != 0), Fractions."""
    out = []
    for n in range(count):
        s = a[n] if n < len(a) else Fraction(0)
        for i in range(1, min(n, len(b) - 1) + 1):
            s -= b[i] * out[n - i]
        out.append(s / b[0])
    return out


# --- Puiseux series --------------------------------------------------------------------------------


class PS:
    """A truncated series Σ c_q·h^q + O(h^order) over rational exponents,
    coefficients mpf at the working precision."""

    def __init__(self, terms, order):
        self.order = Fraction(order)
        self.terms = {q: c for q, c in terms.items() if q < self.order and c != 0}

    def val(self):
        return min(self.terms) if self.terms else self.order

    def __add__(self, o):
        order = min(self.order, o.order)
        t = dict(self.terms)
        for q, c in o.terms.items():
            t[q] = t.get(q, 0) + c
        return PS(t, order)

    def __mul__(self, o):
        order = min(self.order + o.val(), o.order + self.val())
        t = {}
        for qa, ca in self.terms.items():
            for qb, cb in o.terms.items():
                if qa + qb < order:
                    t[qa + qb] = t.get(qa + qb, 0) + ca * cb
        return PS(t, order)

    def scale(self, c):
        return PS({q: c * v for q, v in self.terms.items()}, self.order)

    def split(self):
        """(leading exponent, leading coefficient, tail u) with self = c·h^v·(1 + u)."""
        v = self.val()
        c = self.terms[v]
        return v, c, PS({q - v: a / c for q, a in self.terms.items() if q != v}, self.order - v)

    def power(self, alpha):
        if not self.terms:
            raise Unchecked("a power of a series with no term")
        v, c, u = self.split()
        if Fraction(alpha).denominator != 1 and c < 0:
            raise Unchecked("a fractional power of a negative leading coefficient")
        return self.compose_series(u, binomial_coeffs(alpha, 200)).shifted(alpha * v, c ** mpq(Fraction(alpha)))

    def shifted(self, dv, factor):
        return PS({q + dv: factor * c for q, c in self.terms.items()}, self.order + dv)

    @staticmethod
    def compose_series(u, coeffs):
        """Σ coeffs[k]·u^k for u of positive valuation."""
        w = u.val()
        if u.terms and w <= 0:
            raise Unchecked("a composition with a tail of valuation <= 0")
        out = PS({0: coeffs[0]}, u.order)
        pk = PS({0: mpmath.mpf(1)}, u.order)
        k = 1
        while u.terms and k < len(coeffs):
            pk = pk * u
            pk = PS(pk.terms, min(pk.order, u.order))
            if not pk.terms:
                break
            out = out + pk.scale(coeffs[k])
            k += 1
        return out


def binomial_coeffs(alpha, count):
    out, c = [], mpmath.mpf(1)
    a = mpq(Fraction(alpha))
    for k in range(count):
        out.append(c)
        c = c * (a - k) / (k + 1)
    return out


def function_series(name, a0, count):
    """The Taylor coefficients of name at a0."""
    if name == "exp":
        return [mpmath.exp(a0) / mpmath.factorial(k) for k in range(count)]
    if name == "sin":
        return [mpmath.sin(a0 + k * mp.pi / 2) / mpmath.factorial(k) for k in range(count)]
    if name == "cos":
        return [mpmath.cos(a0 + k * mp.pi / 2) / mpmath.factorial(k) for k in range(count)]
    if name == "log":
        return [mpmath.log(a0)] + [(-1) ** (k + 1) / (k * a0 ** k) for k in range(1, count)]
    raise KeyError(name)


def ps_poly(coeffs, order):
    return PS({Fraction(i): mpq(c) for i, c in enumerate(coeffs) if c != 0}, order)


def ps_apply(name, inner):
    if inner.terms and inner.val() < 0:
        raise Unchecked("an essential singularity")
    a0 = inner.terms.get(Fraction(0), mpmath.mpf(0))
    g = PS({q: c for q, c in inner.terms.items() if q != 0}, inner.order)
    if name == "log" and a0 <= 0:
        raise Unchecked("log of a quantity that is not positive at the point")
    return PS.compose_series(g, function_series(name, a0, 60))


PUISEUX_A = Fraction(10007, 7919)  # no sum of the generator's small rationals


def random_puiseux_node(rng, h, depth, order):
    """(engine source, oracle series) of a random expression in h."""
    kind = rng.choice(["poly", "poly", "power", "power", "product", "sum", "func"] if depth else ["poly", "sin"])
    if kind == "sin" or (kind == "func" and rng.random() < 0.3):
        c = rng.choice([1, 2, -1, Fraction(1, 2)])
        name = rng.choice(["sin", "exp"])
        inner = ps_poly([0, Fraction(c)], order)
        return f"v.{name}({qsrc(Fraction(c))}*{h})", ps_apply(name, inner)
    if kind == "poly" and rng.random() < 0.2:
        # A parameter a > 0 in the constant term; the oracle reads it as A.
        tail = [Fraction(rng.randint(-3, 3), rng.choice([1, 2])) for _ in range(rng.randint(1, 2))]
        return f"(a + {poly_src([Fraction(0)] + tail, h)})", ps_poly([PUISEUX_A] + tail, order + 4)
    if kind == "poly":
        j = rng.choice([0, 0, 1, 1, 2])
        tail = [Fraction(rng.randint(-3, 3), rng.choice([1, 1, 2, 3])) for _ in range(rng.randint(0, 2))]
        c0 = Fraction(rng.choice([1, 1, 2, 3, 4, 9, Fraction(1, 4)]))
        coeffs = [Fraction(0)] * j + [c0] + tail
        return poly_src(coeffs, h), ps_poly(coeffs, order + 4)
    if kind == "power":
        src, s = random_puiseux_node(rng, h, depth - 1, order + 4)
        alpha = Fraction(rng.choice([1, -1, 1, 2, 3, -1, 1, 5]), rng.choice([2, 2, 3, 4, 6, 1]))
        if alpha == Fraction(1, 2) and rng.random() < 0.5:
            return f"v.sqrt({src})", s.power(alpha)
        return f"({src}).pow_expr({qsrc(alpha)})", s.power(alpha)
    if kind == "product":
        a, sa = random_puiseux_node(rng, h, depth - 1, order + 4)
        b, sb = random_puiseux_node(rng, h, depth - 1, order + 4)
        return f"({a})*({b})", sa * sb
    if kind == "sum":
        a, sa = random_puiseux_node(rng, h, depth - 1, order)
        if rng.random() < 0.4 and sa.terms:
            # Take the leading term off: the sum's valuation rises past it.
            v = sa.val()
            c = sa.terms[v]
            cq = exact_rational(c)
            if cq is not None:
                lead = f"{qsrc(-cq)}*({h}).pow_expr({qsrc(v)})" if v != 0 else qsrc(-cq)
                return f"{a} + {lead}", sa + PS({v: -c}, sa.order)
        b, sb = random_puiseux_node(rng, h, depth - 1, order)
        return f"{a} + {b}", sa + sb
    name = rng.choice(["exp", "cos", "log", "sin"])
    src, s = random_puiseux_node(rng, h, depth - 1, order + 2)
    if s.terms and s.val() < 0:
        raise Unchecked("regenerate")
    a0 = s.terms.get(Fraction(0), mpmath.mpf(0))
    if name == "log" and a0 <= 0:
        k = int(mpmath.floor(-a0)) + 1
        src, s = f"{k} + {src}", s + PS({Fraction(0): mpmath.mpf(k)}, s.order)
    return f"v.{name}({src})", ps_apply(name, s)


def exact_rational(c):
    """c as a Fraction when it is one with a small denominator, else None. A denominator that
    PUISEUX_A's prime 7919 divides is a value of the parameter a (a itself, a + 1/2, a²), not a
    rational: taking it off as one leaves a − 10007/7919 in the input."""
    q = (Fraction(c.man) * Fraction(2) ** c.exp).limit_denominator(10**6)
    if q.denominator % PUISEUX_A.denominator == 0:
        return None
    return q if abs(mpq(q) - c) <= mpmath.mpf(10) ** -45 * (1 + abs(c)) else None


@family("puiseux_branch")
def gen_puiseux_branch(rng):
    order = rng.randint(1, 5)
    x0 = rng.choice([0, 0, 0, 1, Fraction(-1, 2)])
    h = "x" if x0 == 0 else f"(x - {qsrc(Fraction(x0))})"
    for _ in range(40):
        try:
            with mp.workdps(60):
                src, s = random_puiseux_node(rng, h, rng.randint(1, 3), order)
        except (Unchecked, ZeroDivisionError, ValueError):
            continue
        if s.order >= order:
            break
    else:
        src, s = "v.sqrt(v.sin(x))", None
    terms = None if s is None else {str(q): mpmath.nstr(c, 50) for q, c in s.terms.items() if q < order}
    setup = [f"f = {src}"]
    if "(a + " in src:
        setup.insert(0, "a = p.symbol('a', v.Domain.Positive)")
    return Case(setup, f"v.puiseux_series(f, x, {qsrc(Fraction(x0))}, {order})",
                {"order": order, "x0": str(x0), "terms": terms})


def oracle_terms(case):
    if case.data["terms"] is None:
        raise Unchecked("no oracle series for the fallback input")
    return {Fraction(q): mpmath.mpf(c) for q, c in case.data["terms"].items()}


@gen_puiseux_branch.check
def check_puiseux_branch(case, r, ns):
    if type(r).__name__ != "PuiseuxExpansion":
        raise Fail("no PuiseuxExpansion", got=type(r).__name__)
    order = case.data["order"]
    with mp.workdps(60):
        want = {q: c for q, c in oracle_terms(case).items() if abs(c) > mpmath.mpf(10) ** -40}
        got = {}
        exps = [q for q, _ in r.terms]
        if exps != sorted(set(exps)):
            raise Fail("the exponents are not ascending and distinct", got=str(exps))
        for q, c in r.terms:
            q = Fraction(q)
            C.require_no_free_symbols(c, ["a"], "a coefficient")
            if c.node() == ["integer", "0"]:
                raise Fail(f"a stored coefficient of h^{q} is the Integer 0", got=str(c))
            # A coefficient that the simplifier leaves unreduced may still be 0 in value
            # (16 + a⁻¹·(24 + 8a) − 6a⁻¹·(4 + 4a)): the comparison below holds it to the oracle's 0.
            got[q] = C.value_at(c, {"a": PUISEUX_A}, 50, "a coefficient")
        if Fraction(r.remainder_order) != order:
            raise Fail("the remainder order is not the one asked for", str(order), str(r.remainder_order))
        for q in sorted(set(want) | set(got)):
            if q >= order:
                raise Fail(f"a term h^{q} at or past the remainder order {order}", got=str(r.expr))
            a, b = want.get(q, 0), got.get(q, 0)
            if not O.close(a, b, mpmath.mpf(10) ** -25, mpmath.mpf(10) ** -30):
                raise Fail(f"wrong coefficient of h^{q}", O.fmt(a, 20), O.fmt(b, 20) + "   expansion: " + str(r.expr))
    e = 1
    for q in got:
        e = lcm(e, q.denominator)
    if r.ramification != e:
        raise Fail("the ramification is not the lcm of the exponents' denominators", str(e), str(r.ramification))
    if r.valuation != (min(got) if got else None):
        raise Fail("the valuation is not the first exponent", str(min(got) if got else None), str(r.valuation))
    ev = r.evidence
    if not 1 <= ev["conclusive_rungs"] <= ev["rungs"]:
        raise Fail("the evidence claims more conclusive rungs than were tested, or none", got=str(ev))


@gen_puiseux_branch.refusal
def refusal_puiseux_branch(case, err, ns):
    if err.code != "E-SERIES-005" or case.data["terms"] is None:
        return
    text = str(err)
    want = oracle_terms(case)
    e = 1
    for q, c in want.items():
        if abs(c) > mpmath.mpf(10) ** -40:
            e = lcm(e, q.denominator)
    if "ramification index exceeds" in text and e <= 8:
        raise Fail("refused as too ramified a series whose ramification is small", f"ramification {e}", text)
    if "logarithm of a quantity vanishing" in text or "a function head is applied to something with a pole" in text:
        raise Fail("refused with a singularity that the input does not have", "a Puiseux series", text)


# --- expansions at +∞ ------------------------------------------------------------------------------


def random_poly(rng, degree, lead_positive=False):
    coeffs = [Fraction(rng.randint(-4, 4), rng.choice([1, 1, 2, 3])) for _ in range(degree)]
    lead = Fraction(rng.randint(1, 4), rng.choice([1, 2]))
    coeffs.append(lead if lead_positive or rng.random() < 0.5 else -lead)
    return coeffs


def laurent_at_infinity(P, Qd, count):
    """[(power j, coefficient)] of P/Q at x → ∞, the first count powers
    from the top (zeros included), exactly."""
    dp, dq = len(P) - 1, len(Qd) - 1
    rp, rq = list(reversed(P)), list(reversed(Qd))
    cs = series_div(rp, rq, count)
    return [(dp - dq - k, c) for k, c in enumerate(cs)]


@family("asymptotic_infinity")
def gen_asymptotic_infinity(rng):
    n_terms = rng.randint(1, 5)
    kind = rng.choice(["rational", "rational", "rational", "sqrt", "log", "logscale", "exp_inverse"])
    data = {"kind": kind, "n": n_terms}
    if kind == "rational":
        dq = rng.randint(1, 3)
        dp = max(0, dq + rng.randint(-3, 1))
        P, Qd = random_poly(rng, dp), random_poly(rng, dq)
        if rng.random() < 0.25:
            # A numerator that is a multiple of the denominator plus little.
            P = O.poly_add(O.poly_mul(Qd, [Fraction(rng.randint(-2, 2))] + [Fraction(1)] * rng.randint(0, 1)),
                           [Fraction(rng.choice([0, 1, -3]))])
        src = f"{poly_src(P, 'x')}/{poly_src(Qd, 'x')}"
        data.update(P=[str(c) for c in P], Q=[str(c) for c in Qd])
    elif kind == "sqrt":
        d = rng.choice([2, 2, 4])
        P = random_poly(rng, d, lead_positive=True)
        src = f"v.sqrt({poly_src(P, 'x')})" + (f" + {qsrc(Fraction(rng.randint(-3, 3)))}*x" if rng.random() < 0.5
                                                else "")
    elif kind == "log":
        P = random_poly(rng, rng.randint(1, 3), lead_positive=True)
        src = f"v.log({poly_src(P, 'x')})"
    elif kind == "logscale":
        P, Qd = random_poly(rng, rng.randint(0, 2)), random_poly(rng, rng.randint(1, 2))
        src = f"v.log(x)*{poly_src(P, 'x')}/{poly_src(Qd, 'x')}"
    else:
        P, Qd = random_poly(rng, rng.randint(0, 2)), random_poly(rng, rng.randint(0, 2))
        src = f"v.exp({qsrc(Fraction(rng.randint(1, 3)))}/x)*{poly_src(P, 'x')}/{poly_src(Qd, 'x')}"
    return Case([f"f = {src}"], f"v.asymptotic_expand(f, x, {n_terms})", data)


def truncation_ratios(f, terms, var, scales, dps=80):
    """For every prefix k: |f − Σ_{i≤k} t_i| / |t_k| at each scale."""
    out = []
    with mp.workdps(dps):
        fv = [O.Converter({var: mpmath.mpf(X)})(f) for X in scales]
        tv = [[O.Converter({var: mpmath.mpf(X)})(t) for X in scales] for t in terms]
        partial = [mpmath.mpf(0)] * len(scales)
        for k, row in enumerate(tv):
            partial = [s + v for s, v in zip(partial, row)]
            out.append([(abs(F - S) / abs(v) if v != 0 else mpmath.inf, abs(F - S), abs(v))
                        for F, S, v in zip(fv, partial, row)])
    return out


def require_shrinking_truncations(f, terms, var, scales, what, floor_rel=mpmath.mpf(10) ** -30):
    """Every truncation's error is o(its last term): its ratio to the last
    term is below 1/2 at the far scale and falls from the near to the far
    one; an error at the precision floor passes."""
    for k, rows in enumerate(truncation_ratios(f, terms, var, scales)):
        (r1, e1, t1), (r2, e2, t2) = rows[0], rows[-1]
        if e1 <= floor_rel * max(t1, 1) and e2 <= floor_rel * max(t2, 1):
            # The terms so far already sum to f: a trailing term that is 0 in value
            # (sqrt(3/2)⁻¹·2/3 − sqrt(3/2)⁻³, not 0 in doubles, so not dropped) claims nothing.
            continue
        if t1 == 0 or t2 == 0:
            raise Fail(f"term {k} of {what} vanishes at a check point", got=str(terms[k]))
        if e2 <= floor_rel * max(t2, 1):
            continue
        if not (r2 < mpmath.mpf(1) / 2 and r2 < r1 * mpmath.mpf("0.9")):
            raise Fail(f"the error after term {k} of {what} is not smaller than that term",
                       "an error that is o(the last term)",
                       f"|error/term| = {O.fmt(r1, 6)} at {scales[0]}, {O.fmt(r2, 6)} at {scales[-1]}; terms: "
                       + ", ".join(str(t) for t in terms))


@gen_asymptotic_infinity.check
def check_asymptotic_infinity(case, r, ns):
    if not isinstance(r, list) or not r:
        raise Fail("no list of terms", got=repr(r))
    n = case.data["n"]
    if len(r) > n:
        raise Fail("more terms than asked for", str(n), str(len(r)))
    for t in r:
        C.require_no_free_symbols(t, ["x"], "a term")
    if case.data["kind"] == "rational":
        P = [Fraction(c) for c in case.data["P"]]
        Qd = [Fraction(c) for c in case.data["Q"]]
        true = [(j, c) for j, c in laurent_at_infinity(P, Qd, 2 * n + 12) if c != 0]
        for i, t in enumerate(r):
            if i >= len(true):
                raise Fail("a term past the expansion's nonzero terms", got=str(t))
            j, c = true[i]
            for X in (Fraction(2), Fraction(3)):
                try:
                    got = O.exact_value(t, {"x": X})
                except O.NotAValue as err:
                    raise Unchecked(f"a term not read exactly: {err}") from None
                if got != c * X ** j:
                    raise Fail(f"term {i} of the expansion at +∞ is wrong", f"{c}·x^{j}", str(t))
        return
    require_shrinking_truncations(ns["f"], r, "x", [10**8, 10**16], "the expansion at +∞")


@gen_asymptotic_infinity.honest_refusal
def refusal_asymptotic_infinity(case, err, ns):
    return plain_value_error(err, ASYMPTOTIC_TEXTS[1:])


# --- coefficient asymptotics -----------------------------------------------------------------------


@family("coefficient_asymptotics_rational")
def gen_coefficient_asymptotics(rng):
    rho = Fraction(rng.choice([1, 1, 2, 3, 5]), rng.choice([1, 2, 3, 4])) * rng.choice([1, 1, -1])
    m = rng.choice([1, 1, 2, 3, 4, 6, 8])
    factors = [("real", rho, m)]
    structure = rng.choice(["clean", "clean", "clean", "tie", "complex_dominant", "complex_far", "close",
                            "cancel", "cubic"])
    if structure == "cubic":
        # An irreducible cubic: a real pole the engine can only locate
        # numerically (0.6823… or 0.7548…) and a complex pair further out,
        # with a real pole close behind, far away, or in front.
        m = rng.choice([1, 1, 2])
        factors = [("cubic", rng.choice([(-1, 0, -1), (0, -1, -1)]), m)]
        rho = None
        if rng.random() < 0.7:
            factors.append(("real", rng.choice([Fraction(7, 10), Fraction(4, 5), Fraction(-3, 4), Fraction(2),
                                                Fraction(1, 2)]), 1))
    if structure in ("clean", "cancel", "complex_far"):
        for _ in range(rng.randint(0, 2)):
            factors.append(("real", rho * rng.choice([2, 3, -2, Fraction(5, 2)]), rng.choice([1, 1, 2])))
    if structure == "tie":
        factors.append(("real", -rho, rng.choice([1, m])))
    if structure == "close":
        factors.append(("real", rho * rng.choice([Fraction(6, 5), Fraction(-5, 4)]), 1))
    if structure in ("complex_dominant", "complex_far"):
        # c·z² + b·z + 1 with b² < 4c: complex roots of modulus 1/√c.
        modulus2 = (abs(rho) * (Fraction(1, 2) if structure == "complex_dominant" else 2)) ** 2
        c = 1 / modulus2
        b = rng.choice([-1, 0, 1]) * min(c, Fraction(1))
        factors.append(("quad", (b, c), 1))
    den = [Fraction(1)]
    for kind, root, mult in factors:
        for _ in range(mult):
            den = O.poly_mul(den, factor_poly(kind, root))
    num = [Fraction(rng.randint(-3, 3)) for _ in range(rng.randint(1, 3))]
    if all(c == 0 for c in num):
        num = [Fraction(1)]
    cancelled = 0
    if structure == "cancel" and rho is not None:
        cancelled = rng.randint(1, m)
        for _ in range(cancelled):
            num = O.poly_mul(num, [Fraction(1), -1 / rho])
    src = f"{poly_src(num, 'z')}/{poly_src(den, 'z')}"
    return Case([f"gf = {src}"], "v.coefficient_asymptotics(gf, z, n)",
                {"num": [str(c) for c in num], "den": [str(c) for c in den], "structure": structure,
                 "factors": [(k, str(r) if k == "real" else [str(c) for c in r], mm) for k, r, mm in factors],
                 "cancelled": cancelled, "rho": str(rho), "m": m})


def factor_poly(kind, root):
    """The denominator factor (constant term 1) of a real pole, a complex pair
    c·z² + b·z + 1 or an irreducible cubic."""
    if kind == "real":
        return [Fraction(1), -1 / Fraction(root)]
    return [Fraction(1)] + [Fraction(c) for c in root]


def dominant_structure(case):
    """("unique", ρ, m) for a unique real dominant pole of order m once the
    numerator's common factors are cancelled (ρ a Fraction, or an mpf for a
    root of a cubic), or ("none", why)."""
    num = [Fraction(c) for c in case.data["num"]]
    den = [Fraction(c) for c in case.data["den"]]
    g = O.poly_gcd(num, den)
    den = O.poly_divmod(den, g)[0] if len(g) > 1 else den
    poles = []
    for kind, root, _ in case.data["factors"]:
        f = factor_poly(kind, root)
        mult = 0
        while len(den) > 1:
            quo, rem = O.poly_divmod(den, f)
            if any(rem):
                break
            den, mult = quo, mult + 1
        if not mult:
            continue
        if kind == "real":
            poles.append((mpq(abs(Fraction(root))), Fraction(root), mult))
            continue
        with mp.workdps(60):
            for z in mpmath.polyroots([mpq(c) for c in reversed(f)], maxsteps=200, extraprec=200):
                real = abs(mpmath.im(z)) < mpmath.mpf(10) ** -40
                poles.append((abs(z), mpmath.re(z) if real else None, mult))
    if not poles:
        return ("none", "no pole")
    smallest = min(p[0] for p in poles)
    dom = [p for p in poles if abs(p[0] - smallest) <= smallest * mpmath.mpf(10) ** -9]
    if len(dom) > 1:
        return ("none", "several poles of the smallest modulus")
    if dom[0][1] is None:
        return ("none", "complex dominant poles")
    return ("unique", dom[0][1], dom[0][2])


@gen_coefficient_asymptotics.check
def check_coefficient_asymptotics(case, r, ns):
    truth = dominant_structure(case)
    if truth[0] != "unique":
        raise Fail("gave a growth law where the dominant singularity is not a unique real pole",
                   "asymptotic scale not supported by current rules", f"{r.leading} ({truth[1]})")
    _, rho, m = truth
    if len(r.terms) != 1:
        raise Fail("not a single term", got=str(r.terms))
    num = [Fraction(c) for c in case.data["num"]]
    den = [Fraction(c) for c in case.data["den"]]
    N = 300
    a = series_div(num, den, 2 * N + 2)
    term = r.terms[0]
    C.require_no_free_symbols(term, ["n"], "the term")
    with mp.workdps(60):
        def tv(k):
            return C.value_at(term, {"n": k}, 60, "the term")
        w = 1 / (mpq(rho) if isinstance(rho, Fraction) else rho)
        t1, t2 = tv(N), tv(2 * N)
        w_got = (tv(N + 1) / t1) / (mpmath.mpf(N + 1) / N) ** (m - 1)
        if not O.close(w_got, w, mpmath.mpf(10) ** -10):
            raise Fail("the growth rate of the term is not 1/ρ of the dominant pole", O.fmt(w), O.fmt(w_got, 15))
        power = mpmath.log(abs(t2 / t1 / w_got ** N)) / mpmath.log(2)
        if abs(power - (m - 1)) > mpmath.mpf(10) ** -4:
            raise Fail("the power of n is not the pole order minus one", str(m - 1), O.fmt(power, 8))
        # The constant: a_n ~ p(ρ)/(q_m·(−ρ)^m·(m − 1)!)·n^(m−1)·ρ^(−n), q_m = q^(m)(ρ)/m!,
        # for p/q with the common factors cancelled.
        num = [Fraction(c) for c in case.data["num"]]
        den = [Fraction(c) for c in case.data["den"]]
        g = O.poly_gcd(num, den)
        if len(g) > 1:
            num, den = O.poly_divmod(num, g)[0], O.poly_divmod(den, g)[0]
        r0 = mpq(rho) if isinstance(rho, Fraction) else rho
        qm = den
        for _ in range(m):
            qm = O.poly_deriv(qm)
        qm_value = sum(mpq(c) * r0 ** i for i, c in enumerate(qm)) / math.factorial(m)
        want = sum(mpq(c) * r0 ** i for i, c in enumerate(num)) / (qm_value * (-r0) ** m * math.factorial(m - 1))
        got = t1 / (mpmath.mpf(N) ** (m - 1) * w ** N)
        exact = r.hypotheses[3][0] == "checked"
        tol = mpmath.mpf(10) ** (-25 if exact else -4)
        if not O.close(want, got, tol):
            raise Fail("wrong constant of the leading term" + (" (claimed exact)" if exact else ""), O.fmt(want, 20),
                       f"{O.fmt(got, 15)}; term {term}")
        # And a simple pole's term against the exact coefficients themselves
        # (geometric convergence; at a higher order the constant above decides).
        r1, r2 = mpq(a[N]) / t1, mpq(a[2 * N]) / t2
        # (A second pole close behind makes the approach slow: it need only
        # be under way.)
        if m == 1 and not (abs(r2 - 1) <= tol or abs(r2 - 1) < abs(r1 - 1) / 2):
            raise Fail("a_n divided by the term does not tend to 1", "1",
                       f"{O.fmt(r1, 10)} at n = {N}, {O.fmt(r2, 10)} at n = {2 * N}; term {term}")
    if r.method != "singularity-analysis" or r.rigor != "numerically_consistent":
        raise Fail("the method or rigor is not the one of a fitted constant", got=f"{r.method} {r.rigor}")
    if r.all_hypotheses_checked:
        raise Fail("a fitted constant is reported as checked", got=str(r.hypotheses))


@gen_coefficient_asymptotics.honest_refusal
def refusal_coefficient_asymptotics(case, err, ns):
    if not plain_value_error(err, ASYMPTOTIC_TEXTS[2:]):
        return False
    truth = dominant_structure(case)
    # A clean unique simple pole, well separated from the others, is one
    # that the method is for: refusing it is wrong.
    return not (truth[0] == "unique" and truth[2] <= 2 and case.data["structure"] == "clean"
                and case.data["cancelled"] == 0)


# --- asymptotics of P-recursive sequences -----------------------------------------------------------


@family("recurrence_growth")
def gen_recurrence_growth(rng):
    kind = rng.choice(["first_order", "first_order", "zero_from", "constant", "constant", "linear2"])
    data = {"kind": kind}
    if kind in ("first_order", "zero_from"):
        a, c = rng.randint(1, 4), rng.randint(1, 4)
        b = Fraction(rng.randint(1, 6)) if kind == "first_order" else Fraction(-a * rng.randint(0, 4))
        d = Fraction(rng.randint(1, 6))
        u0 = Fraction(rng.choice([1, 2, -3, 5]), rng.choice([1, 1, 3]))
        coeffs = [[-b, -a], [d, c]]  # (c·n + d)·u(n+1) = (a·n + b)·u(n)
        terms = [u0]
        data.update(a=a, b=str(b), c=c, d=str(d), u0=str(u0))
    elif kind == "constant":
        shape = rng.choice(["distinct", "distinct", "subdominant", "tie", "repeated", "negative"])
        r1 = Fraction(rng.randint(2, 5), rng.choice([1, 2])) * (-1 if shape == "negative" else 1)
        r2 = {"tie": -r1, "repeated": r1}.get(shape, Fraction(rng.randint(-3, 3) or 1, 2) * (1 if r1 > 0 else -1))
        if shape in ("distinct", "subdominant", "negative") and abs(r2) >= abs(r1):
            r2 = r1 / 3
        A, B = Fraction(rng.randint(1, 4)), Fraction(rng.randint(-3, 3))
        if shape == "subdominant":
            A, B = Fraction(0), Fraction(rng.randint(1, 3))
        den = r1.denominator * r2.denominator
        coeffs = [[r1 * r2 * den], [-(r1 + r2) * den], [Fraction(den)]]
        if shape == "repeated":
            terms = [A, (A + B) * r1]  # (A + B·n)·r1^n
        else:
            terms = [A + B, A * r1 + B * r2]
        data.update(shape=shape, r1=str(r1), r2=str(r2), A=str(A), B=str(B))
    else:
        # (n + d)·u(n+2) = (a1·n + b1)·u(n+1) + (a0·n + b0)·u(n)
        a1, a0 = rng.randint(1, 5), rng.randint(-2, 4)
        b1, b0, d = rng.randint(-2, 3), rng.randint(-2, 3), rng.randint(1, 4)
        coeffs = [[-b0, -a0], [-b1, -a1], [d, 1]]
        terms = [Fraction(rng.randint(0, 3)), Fraction(rng.randint(1, 3))]
    coeffs = [[Fraction(c) for c in cs] for cs in coeffs]
    lcd = 1
    for cs in coeffs:
        for c in cs:
            lcd = lcm(lcd, c.denominator)
    icoeffs = [[int(c * lcd) for c in cs] for cs in coeffs]
    tsrc = ", ".join(str(t.numerator) if t.denominator == 1 else f"({t.numerator}, {t.denominator})" for t in terms)
    data.update(coeffs=icoeffs, terms=[str(t) for t in terms])
    return Case([], f"v.asymptotics_from_recurrence({icoeffs!r}, n, terms=[{tsrc}])", data)


def run_forward(coeffs, terms, count):
    J = len(coeffs) - 1
    u = [Fraction(t) for t in terms]

    def pv(cs, k):
        return sum(Fraction(c) * k ** i for i, c in enumerate(cs))
    while len(u) < count:
        k = len(u) - J
        lead = pv(coeffs[J], k)
        if lead == 0:
            return u
        u.append(-sum(pv(coeffs[i], k) * u[k + i] for i in range(J)) / lead)
    return u


def characteristic(coeffs):
    d = max(len(cs) - 1 for cs in coeffs)
    chi = [Fraction(cs[d]) if len(cs) > d else Fraction(0) for cs in coeffs]
    chi1 = [Fraction(cs[d - 1]) if d >= 1 and len(cs) > d - 1 else Fraction(0) for cs in coeffs]
    return chi, chi1


@gen_recurrence_growth.check
def check_recurrence_growth(case, r, ns):
    data = case.data
    coeffs = data["coeffs"]
    chi, chi1 = characteristic(coeffs)
    with mp.workdps(50):
        roots = mpmath.polyroots([mpq(c) for c in reversed(chi)], maxsteps=200, extraprec=200) if len(chi) > 2 \
            else [-mpq(chi[0]) / mpq(chi[1])]
        roots = sorted(roots, key=lambda z: -abs(z))
        top = abs(roots[0])
        tie = len(roots) > 1 and abs(abs(roots[1]) - top) <= top * mpmath.mpf(10) ** -6
        repeated = tie and abs(roots[1] - roots[0]) <= top * mpmath.mpf(10) ** -6
        u = run_forward(coeffs, [Fraction(t) for t in data["terms"]], 1202)
        zero_from = None
        if len(u) == 1202 and all(t == 0 for t in u[-len(coeffs):]):
            zero_from = max((i for i, t in enumerate(u) if t != 0), default=-1) + 1
        if zero_from is not None and r.verdict != "eventually_zero" and not tie:
            raise Fail("a sequence that is eventually zero got another verdict", f"eventually_zero from {zero_from}",
                       f"{r.verdict} {r.growth_rate}")
        if zero_from is not None and r.verdict == "eventually_zero":
            if r.growth_rate is not None:
                raise Fail("a sequence that is eventually zero got another verdict", f"eventually_zero from {zero_from}",
                           f"{r.verdict} {r.growth_rate}")
            if f"from {zero_from} on" not in r.verdict_reason:
                raise Fail("the verdict names the wrong first zero index", str(zero_from), r.verdict_reason)
            return
        if tie:
            want = "repeated_dominant_root" if repeated else "equal_modulus_roots"
            if r.verdict != want or r.growth_rate is not None or r.leading_term is not None:
                raise Fail("the dominant roots share their modulus: no growth law", want,
                           f"{r.verdict}, growth rate {r.growth_rate}, leading term {r.leading_term}")
            return
        if r.verdict != "single_dominant_root":
            raise Fail("a recurrence with one simple dominant root got another verdict", "single_dominant_root",
                       r.verdict)
        rho = mpmath.re(roots[0])
        dchi = sum(i * mpq(c) * rho ** (i - 1) for i, c in enumerate(chi) if i)
        alpha = -sum(mpq(c) * rho ** i for i, c in enumerate(chi1)) / (rho * dchi)
        if not O.close(rho, r.growth_rate, mpmath.mpf(10) ** -12, mpmath.mpf(10) ** -14):
            raise Fail("wrong growth rate", O.fmt(rho), O.fmt(r.growth_rate))
        if not O.close(alpha, r.polynomial_exponent, mpmath.mpf(10) ** -9, mpmath.mpf(10) ** -10):
            raise Fail("wrong polynomial exponent", O.fmt(alpha), O.fmt(r.polynomial_exponent))
        if r.growth_rate_exact is not None:
            g = O.exact_value(r.growth_rate_exact, {})
            if not O.close(mpq(g), rho, mpmath.mpf(10) ** -30):
                raise Fail("wrong exact growth rate", O.fmt(rho), str(g))
        N1, N2 = 600, 1200
        s1 = mpq(u[N1]) / (abs(rho) ** N1 * mpmath.mpf(N1) ** alpha)
        s2 = mpq(u[N2]) / (abs(rho) ** N2 * mpmath.mpf(N2) ** alpha)
        lead = r.leading_term
        if r.follows_dominant_root is False:
            if abs(s2) > mpmath.mpf(10) ** -20 * (1 + abs(s1)) and not abs(s2) < abs(s1) / 100:
                raise Fail("the terms were said not to follow the dominant root, yet they do",
                           "u(N)/(ρ^N·N^α) tending to 0", f"{O.fmt(s1, 8)} at {N1}, {O.fmt(s2, 8)} at {N2}")
            if lead is not None:
                raise Fail("a leading term for terms that do not follow the dominant root", got=str(lead))
            return
        if r.follows_dominant_root is True and abs(s2) < mpmath.mpf(10) ** -20 * (1 + abs(s1)):
            raise Fail("the terms were said to follow the dominant root, but their dominant component is zero",
                       "u(N)/(ρ^N·N^α) tending to 0", O.fmt(s2, 8))
        if lead is None:
            return
        C.require_no_free_symbols(lead, ["n"], "the leading term")
        ratios = []
        for N in (N1, N2, N2 + 1):
            ratios.append(mpq(u[N]) / C.value_at(lead, {"n": N}, 50, "the leading term"))
        est = 2 * ratios[1] - ratios[0]
        # The odd index N2 + 1 catches a sign the even ones cannot.
        if not (abs(est - 1) < mpmath.mpf(10) ** -3 and abs(ratios[2] - ratios[1]) < mpmath.mpf(10) ** -3):
            raise Fail("u(n) divided by the leading term does not tend to 1", "1",
                       ", ".join(O.fmt(x, 10) for x in ratios) + f"   leading term {lead}")
        if data["kind"] == "first_order":
            a, b, c, d = data["a"], Fraction(data["b"]), data["c"], Fraction(data["d"])
            want = mpq(Fraction(data["u0"])) * mpmath.gamma(mpq(d / c)) / mpmath.gamma(mpq(b / a))
            if not O.close(want, r.connection_constant, mpmath.mpf(10) ** -4):
                raise Fail("wrong connection constant", O.fmt(want), O.fmt(r.connection_constant))


@gen_recurrence_growth.honest_refusal
def refusal_recurrence_growth(case, err, ns):
    return False


# --- Euler–Maclaurin ---------------------------------------------------------------------------------

EM_SUMMANDS = [
    # (engine source in k, mpmath summand, closed partial sum S(N) from a, or None)
    ("1/k", lambda k: 1 / k, lambda a, N: mpmath.harmonic(N) - mpmath.harmonic(a - 1)),
    ("1/k**2", lambda k: 1 / k ** 2, lambda a, N: mpmath.zeta(2, a) - mpmath.zeta(2, N + 1)),
    ("1/k**3", lambda k: 1 / k ** 3, lambda a, N: mpmath.zeta(3, a) - mpmath.zeta(3, N + 1)),
    ("1/(k + 2)", lambda k: 1 / (k + 2), lambda a, N: mpmath.harmonic(N + 2) - mpmath.harmonic(a + 1)),
    ("1/(2*k + 1)", lambda k: 1 / (2 * k + 1),
     lambda a, N: (mpmath.digamma(N + mpmath.mpf(3) / 2) - mpmath.digamma(a + mpmath.mpf(1) / 2)) / 2),
    ("k", lambda k: k, lambda a, N: mpmath.mpf(N * (N + 1) - (a - 1) * a) / 2),
    ("k**2 + 3*k", lambda k: k ** 2 + 3 * k,
     lambda a, N: mpmath.mpf(N * (N + 1) * (2 * N + 1) // 6 + 3 * N * (N + 1) // 2
                             - (a - 1) * a * (2 * a - 1) // 6 - 3 * (a - 1) * a // 2)),
    ("v.sqrt(k)", lambda k: mpmath.sqrt(k), lambda a, N: mpmath.zeta(-0.5, a) - mpmath.zeta(-0.5, N + 1)),
    ("1/v.sqrt(k)", lambda k: 1 / mpmath.sqrt(k), lambda a, N: mpmath.zeta(0.5, a) - mpmath.zeta(0.5, N + 1)),
    ("v.log(k)", lambda k: mpmath.log(k), lambda a, N: mpmath.loggamma(N + 1) - mpmath.loggamma(a)),
    ("1/(k**2 + 1)", lambda k: 1 / (k ** 2 + 1),
     lambda a, N: mpmath.im(mpmath.digamma(N + 1 - 1j) - mpmath.digamma(a - 1j))),
    ("1/(k*(k + 1))", lambda k: 1 / (k * (k + 1)), lambda a, N: mpmath.mpf(1) / a - mpmath.mpf(1) / (N + 1)),
]


@family("euler_maclaurin_sum")
def gen_euler_maclaurin(rng):
    i = rng.randrange(len(EM_SUMMANDS))
    a = rng.choice([1, 1, 2, 3, 7])
    corrections = rng.choice([0, 1, 2, 2, 3, 4])
    return Case([f"f = {EM_SUMMANDS[i][0]}"], f"v.euler_maclaurin(f, k, {a}, n, corrections={corrections})",
                {"i": i, "a": a, "corrections": corrections})


@gen_euler_maclaurin.check
def check_euler_maclaurin(case, r, ns):
    _, summand, closed = EM_SUMMANDS[case.data["i"]]
    a = case.data["a"]
    if not r.terms:
        raise Fail("a report with no term")
    scales = [3000, 48000]
    with mp.workdps(50):
        sums = []
        for N in scales:
            if closed is not None:
                sums.append(closed(a, N))
            else:
                sums.append(mpmath.fsum(summand(mpmath.mpf(k)) for k in range(a, N + 1)))
        terms = list(r.terms)
        for t in terms:
            C.require_no_free_symbols(t, ["n"], "a term")
        fitted, fitted_at, slack = None, len(terms), mpmath.mpf(0)
        for j, t in enumerate(terms):
            if not O.free_symbols(t) and O.float_nodes(t):
                fitted, fitted_at = t, j
        if fitted is not None:
            drift = [float(m.group(1)) for line in r.derivation
                     for m in [re.search(r"differ from it by at most ([-+0-9.e]+)", line)] if m]
            if not drift:
                raise Fail("a floating-point constant without the drift of its fit", got="; ".join(r.derivation))
            slack = 2 * mpmath.mpf(drift[0])
        values = [[C.value_at(t, {"n": N}, 50, "a term") for N in scales] for t in terms]
        partial = [mpmath.mpf(0), mpmath.mpf(0)]
        for j, row in enumerate(values):
            partial = [p + v for p, v in zip(partial, row)]
            err = [abs(S - P) for S, P in zip(sums, partial)]
            ratio = [e / abs(v) if v else mpmath.inf for e, v in zip(err, row)]
            floor = mpmath.mpf(10) ** -9 * max(1, abs(sums[1]))
            if err[1] <= floor:
                continue
            if fitted is not None and j >= fitted_at:
                # A fitted constant is as good as the drift the report states
                # for it: the terms after it are measured beyond that.
                err = [max(e - slack, mpmath.mpf(0)) for e in err]
                ratio = [e / abs(v) if v else mpmath.inf for e, v in zip(err, row)]
                if err[1] <= floor:
                    continue
            if not (ratio[1] < mpmath.mpf(1) / 2 and ratio[1] < ratio[0] * mpmath.mpf("0.95")):
                raise Fail(f"the error after term {j} of the Euler–Maclaurin expansion is not o(that term)",
                           "an error that falls relative to the last term",
                           f"|error/term| {O.fmt(ratio[0], 6)} at n = {scales[0]}, {O.fmt(ratio[1], 6)} at n = "
                           f"{scales[1]}; terms: " + ", ".join(str(t) for t in terms))
    constant = any(not O.free_symbols(t) for t in terms)
    third = r.hypotheses[2] if len(r.hypotheses) > 2 else None
    if third is None:
        raise Fail("fewer than three hypotheses", got=str(r.hypotheses))
    if constant and third[0] != "assumed":
        raise Fail("a fitted additive constant is among the terms, but its hypothesis is marked checked",
                   got=str(third))
    if r.rigor != "numerically_consistent" or r.all_hypotheses_checked:
        raise Fail("the report claims more rigor than a numeric gate gives", got=f"{r.rigor} {r.hypotheses}")


@gen_euler_maclaurin.honest_refusal
def refusal_euler_maclaurin(case, err, ns):
    return plain_value_error(err, ASYMPTOTIC_TEXTS[2:])


# --- two-variable limits -----------------------------------------------------------------------------


@family("multilimit_paths")
def gen_multilimit(rng):
    a = Fraction(rng.choice([0, 0, 0, 1, -2, Fraction(1, 2)]))
    b = Fraction(rng.choice([0, 0, 0, 1, 3, Fraction(-1, 3)]))
    X = "x" if a == 0 else f"(x - {qsrc(a)})"
    Y = "y" if b == 0 else f"(y - {qsrc(b)})"
    kind = rng.choice(["continuous", "quasi", "quasi", "quasi", "over_square", "nonrational"])
    data = {"kind": kind, "a": str(a), "b": str(b)}
    if kind == "continuous":
        src = rng.choice([f"(x**2 + {Y}*x + 1)/(y**2 + 1)", f"v.exp({X}*y) + x", f"v.sin(x + y)/(x**2 + y**2 + 1)",
                          f"x*y/(x**2 + y**2 + 2)", f"(x + 2*y)/(x - y + 5)"])
        exists = True
    elif kind == "quasi":
        i, j = rng.randint(0, 4), rng.randint(0, 3)
        k, l = rng.randint(1, 4), rng.randint(1, 2)
        if i + j == 0:
            i = 1
        c = rng.choice([1, 2, 3])
        src = f"{X}**{i}*{Y}**{j}/({X}**{2 * k} + {c}*{Y}**{2 * l})"
        # The weights: X ~ s^(1/(2k)), Y ~ s^(1/(2l)) make the denominator ~ s.
        exists = Fraction(i, 2 * k) + Fraction(j, 2 * l) > 1
        data.update(i=i, j=j, k=k, l=l)
    elif kind == "over_square":
        dn = rng.randint(2, 3)
        coeffs = [rng.randint(-2, 2) for _ in range(dn + 1)]
        if not any(coeffs):
            coeffs[0] = 1
        num = " + ".join(f"{c}*{X}**{dn - e}*{Y}**{e}" for e, c in enumerate(coeffs) if c)
        src = f"({num})/({X}**2 + {Y}**2)"
        exists = dn > 2 or None
    else:
        src = rng.choice([f"v.sin({X}*{Y})/({X}**2 + {Y}**2)", f"v.sin({X}**2 + {Y}**2)/({X}**2 + {Y}**2)",
                          f"(v.exp({X}*{Y}) - 1)/({X}**2 + {Y}**2)", f"{X}*{Y}*v.log(1 + {X}**2 + {Y}**2)"
                          f"/({X}**2 + {Y}**2)"])
        exists = None
    data["exists"] = exists
    return Case([f"f = {src}"], f"v.multilimit(f, x, y, {qsrc(a)}, {qsrc(b)})", data)


def path_values(f, a, b, path, ts):
    out = []
    for t in ts:
        u, w = path(mpmath.mpf(t))
        try:
            out.append(O.Converter({"x": mpq(a) + u, "y": mpq(b) + w})(f))
        except (O.Undefined, ZeroDivisionError):
            out.append(None)
    return out


DESCRIBED_PATHS = {
    "v = 0 (the u-axis)": lambda t: (t, 0), "u = 0 (the v-axis)": lambda t: (0, t), "v = u": lambda t: (t, t),
    "v = -u": lambda t: (t, -t), "v = 2·u": lambda t: (t, 2 * t), "v = 3·u": lambda t: (t, 3 * t),
    "v = u²": lambda t: (t, t * t), "v = u³": lambda t: (t, t ** 3), "u = v²": lambda t: (t * t, t),
    "u = v³": lambda t: (t ** 3, t),
}


def random_paths(rng, data):
    paths = []
    for _ in range(4):
        th = rng.uniform(0, 2 * math.pi)
        paths.append((f"line at angle {th:.4f}", lambda t, th=th: (t * mpmath.cos(th), t * mpmath.sin(th))))
    for _ in range(4):
        s = rng.choice([-3, -1, Fraction(-1, 2), Fraction(1, 2), 1, 2])
        e = Fraction(rng.choice([1, 2, 3, 4, 3, 5]), rng.choice([1, 2, 3]))
        paths.append((f"v = {s}·|u|^{e}", lambda t, s=s, e=e: (t, mpq(Fraction(s)) * abs(t) ** mpq(e))))
    if data["kind"] == "quasi":
        k, l = data["k"], data["l"]
        for s in (1, -1, Fraction(1, 2), 2):
            paths.append((f"v = {s}·u^({k}/{l})",
                          lambda t, s=s: (t, mpq(Fraction(s)) * t ** (mpmath.mpf(k) / l))))
    paths.append(("spiral", lambda t: (t * mpmath.cos(1 / mpmath.sqrt(t)), t * mpmath.sin(1 / mpmath.sqrt(t)))))
    return paths


@gen_multilimit.check
def check_multilimit(case, r, ns):
    data = case.data
    status = r.get("status")
    a, b = Fraction(data["a"]), Fraction(data["b"])
    f = ns["f"]
    if status == "undecided":
        if set(r) != {"status"}:
            raise Fail("an undecided answer with further keys", got=str(r))
        return
    with mp.workdps(60):
        if status == "dne":
            if data["exists"] is True:
                raise Fail("a limit that exists was said not to exist", "a value", str(r))
            found = []
            for key in ("path_a", "path_b"):
                path = r[key]
                desc = path["description"]
                if desc not in DESCRIBED_PATHS:
                    raise Fail("an unknown path description", got=desc)
                vals = path_values(f, a, b, DESCRIBED_PATHS[desc], ["1e-10", "1e-14"])
                if any(v is None for v in vals):
                    raise Unchecked("the function has no value along " + desc)
                stated = C.value_at(path["value"], {}, 40, "the path value")
                if not O.close(vals[-1], stated, mpmath.mpf(10) ** -4, mpmath.mpf(10) ** -4):
                    raise Fail(f"the limit along {desc} is not the one stated", O.fmt(vals[-1], 12), O.fmt(stated, 12))
                found.append(stated)
            if O.close(found[0], found[1], mpmath.mpf(10) ** -6, mpmath.mpf(10) ** -6):
                raise Fail("the two paths that should disagree give the same limit", got=str(r))
            return
        if status != "value":
            raise Fail("an unknown status", got=str(r))
        if data["exists"] is False:
            raise Fail("a limit that does not exist was given a value", "no limit", str(r["value"]))
        L = C.value_at(r["value"], {}, 40, "the limit")
        rng = random.Random(f"{data}")
        for desc, path in random_paths(rng, data):
            vals = path_values(f, a, b, path, ["1e-8", "1e-16", "1e-24"])
            if any(v is None for v in vals):
                continue
            d = [abs(v - L) for v in vals]
            if d[-1] <= mpmath.mpf(10) ** -6 * (1 + abs(L)):
                continue
            if not d[-1] < d[0] / 4:
                raise Fail(f"the function does not tend to the limit along {desc}", O.fmt(L, 12),
                           ", ".join(O.fmt(v, 12) for v in vals))


# --- formal power series -----------------------------------------------------------------------------

FPS_TEXTS = {"nonzero": "operation requires f(0) != 0", "zero": "operation requires f(0) = 0",
             "den": "rational-function denominator vanishes at x = 0"}


def fps_leaf(rng, M):
    """(source, coefficients to M (or None when the constructor refuses), refusal text)."""
    kind = rng.choice(["exp", "sin", "cos", "log1p", "atan", "binomial", "poly", "poly", "rational", "x", "constant",
                       "zero", "expr"])
    if kind == "exp":
        return "v.Fps.exp_series()", [Fraction(1, math.factorial(n)) for n in range(M)], None
    if kind == "sin":
        return "v.Fps.sin_series()", [Fraction((-1) ** ((n - 1) // 2), math.factorial(n)) if n % 2 else Fraction(0)
                                      for n in range(M)], None
    if kind == "cos":
        return "v.Fps.cos_series()", [Fraction((-1) ** (n // 2), math.factorial(n)) if n % 2 == 0 else Fraction(0)
                                      for n in range(M)], None
    if kind == "log1p":
        return "v.Fps.log1p_series()", [Fraction(0)] + [Fraction((-1) ** (n + 1), n) for n in range(1, M)], None
    if kind == "atan":
        return "v.Fps.atan_series()", [Fraction((-1) ** ((n - 1) // 2), n) if n % 2 else Fraction(0)
                                       for n in range(M)], None
    if kind == "binomial":
        alpha = Fraction(rng.randint(-5, 5), rng.choice([1, 2, 3]))
        out, c = [], Fraction(1)
        for n in range(M):
            out.append(c)
            c = c * (alpha - n) / (n + 1)
        return f"v.Fps.binomial_series(({alpha.numerator}, {alpha.denominator}))", out, None
    if kind == "poly":
        cs = [Fraction(rng.randint(-4, 4), rng.choice([1, 1, 2, 5])) for _ in range(rng.randint(0, 4))]
        src = "[" + ", ".join(f"({c.numerator}, {c.denominator})" for c in cs) + "]"
        return f"v.Fps.from_poly({src})", (cs + [Fraction(0)] * M)[:M], None
    if kind == "rational":
        num = [Fraction(rng.randint(-3, 3)) for _ in range(rng.randint(1, 3))]
        den = [Fraction(rng.choice([1, 1, 2, -1, 0]))] + [Fraction(rng.randint(-2, 2)) for _ in range(rng.randint(0, 2))]
        src = f"v.Fps.from_rational({[int(c) for c in num]}, {[int(c) for c in den]})"
        if den[0] == 0:
            return src, None, FPS_TEXTS["den"]
        return src, series_div(num, den, M), None
    if kind == "expr":
        # A snapshot of the first K coefficients; those past K read as 0.
        K = rng.randint(0, 10)
        c = Fraction(rng.choice([1, -1, 2, Fraction(1, 3)]))
        name = rng.choice(["exp", "geometric"])
        if name == "exp":
            src = f"v.Fps.from_expr(v.exp({qsrc(c)}*x), x, {K})"
            cs = [c ** n / math.factorial(n) for n in range(M)]
        else:
            src = f"v.Fps.from_expr(1/(1 - {qsrc(c)}*x), x, {K})"
            cs = [c ** n for n in range(M)]
        return src, [v if n < K else Fraction(0) for n, v in enumerate(cs)], None
    if kind == "x":
        return "v.Fps.x()", ([Fraction(0), Fraction(1)] + [Fraction(0)] * M)[:M], None
    if kind == "constant":
        c = Fraction(rng.randint(-3, 3), rng.choice([1, 2]))
        return f"v.Fps.constant(({c.numerator}, {c.denominator}))", ([c] + [Fraction(0)] * M)[:M], None
    return "v.Fps.zero()", [Fraction(0)] * M, None


def fps_mul(a, b):
    n = min(len(a), len(b))
    return [sum(a[i] * b[k - i] for i in range(k + 1)) for k in range(n)]


def fps_inverse(a):
    out = []
    for n in range(len(a)):
        s = Fraction(1) if n == 0 else -sum(a[i] * out[n - i] for i in range(1, n + 1))
        out.append(s / a[0])
    return out


def fps_compose(f, g):
    n = min(len(f), len(g))
    out = [Fraction(0)] * n
    power = [Fraction(1)] + [Fraction(0)] * (n - 1)
    for k in range(n):
        out = [o + f[k] * p for o, p in zip(out, power)]
        power = fps_mul(power, g)
    return out


def fps_revert(f):
    # Solve g with f(g(x)) = x term by term: g_1 = 1/f_1, then each g_n from
    # the coefficient of x^n of f∘g.
    n = len(f)
    g = [Fraction(0), 1 / f[1]] + [Fraction(0)] * (n - 2)
    for k in range(2, n):
        g[k] = -fps_compose(f, g[:k] + [Fraction(0)] * (n - k))[k] / f[1]
    return g[:n]


def random_fps(rng, depth, M):
    """(source, coefficients or None, the first refusal text in Python's order
    of evaluation, or None)."""
    if depth == 0 or rng.random() < 0.25:
        return fps_leaf(rng, M)
    op = rng.choice(["add", "sub", "mul", "scale", "div", "inverse", "compose", "revert", "derivative", "integral"])
    src_a, A, err = random_fps(rng, depth - 1, M)
    if op in ("add", "sub", "mul", "div", "compose"):
        src_b, B, err_b = random_fps(rng, depth - 1, M)
        src = f"{src_a}.{op}({src_b})"
        err = err or err_b
        if err:
            return src, None, err
        if op == "add":
            return src, [p + q for p, q in zip(A, B)], None
        if op == "sub":
            return src, [p - q for p, q in zip(A, B)], None
        if op == "mul":
            return src, fps_mul(A, B), None
        if op == "div":
            if B[0] == 0:
                return src, None, FPS_TEXTS["nonzero"]
            return src, fps_mul(A, fps_inverse(B)), None
        if B[0] != 0:
            return src, None, FPS_TEXTS["zero"]
        return src, fps_compose(A, B), None
    if op == "scale":
        c = Fraction(rng.randint(-3, 3), rng.choice([1, 2, 7]))
        src = f"{src_a}.scale(({c.numerator}, {c.denominator}))"
        return src, None if err else [c * q for q in A], err
    src = f"{src_a}.{op}()"
    if err:
        return src, None, err
    if op == "inverse":
        return (src, None, FPS_TEXTS["nonzero"]) if A[0] == 0 else (src, fps_inverse(A), None)
    if op == "revert":
        if A[0] != 0:
            return src, None, FPS_TEXTS["zero"]
        if A[1] == 0:
            return src, None, FPS_TEXTS["nonzero"]
        return src, fps_revert(A), None
    if op == "derivative":
        return src, [(k + 1) * A[k + 1] for k in range(len(A) - 1)], None
    return src, [Fraction(0)] + [A[k - 1] / k for k in range(1, len(A))], None


@family("fps_arithmetic")
def gen_fps(rng):
    count = rng.randint(0, 12)
    for _ in range(20):
        src, coeffs, err = random_fps(rng, rng.randint(1, 3), count + 8)
        if err or coeffs is None or len(coeffs) >= count:
            break
    data = {"count": count, "err": err, "coeffs": None if coeffs is None else [str(c) for c in coeffs[:count]]}
    return Case([], f"{src}.coeffs({count})", data)


@gen_fps.check
def check_fps(case, r, ns):
    if case.data["err"]:
        raise Fail("an operation whose precondition fails gave a series", case.data["err"], str(r))
    want = [Fraction(c) for c in case.data["coeffs"]]
    if len(want) < case.data["count"]:
        raise Unchecked("the oracle did not carry enough coefficients")
    got = [Fraction(c) for c in r]
    if any(type(c) not in (int, Fraction) for c in r):
        raise Fail("a coefficient that is neither an int nor a Fraction", got=str(r))
    if any(type(c) is Fraction and c.denominator == 1 for c in r):
        raise Fail("a whole coefficient returned as a Fraction", got=str(r))
    if got != want:
        i = next((i for i, (p, q) in enumerate(zip(want, got)) if p != q), min(len(want), len(got)))
        raise Fail(f"wrong coefficient {i}", str(want), str(got))


@gen_fps.honest_refusal
def refusal_fps(case, err, ns):
    if type(err) is not ValueError:
        return False
    # Refused exactly where the oracle's first failing precondition is, and
    # with its text.
    return str(err) == case.data["err"]


# --- power-series solutions of linear ODEs ----------------------------------------------------------


def shifted_taylor(coeffs, den, x0, count):
    """Taylor coefficients at x0 of poly(coeffs)/poly(den), exactly."""
    return series_div(poly_shift(coeffs, x0), poly_shift(den, x0), count)


@family("series_solve_residual")
def gen_series_solve(rng):
    x0 = Fraction(rng.choice([0, 0, 0, 1, -2, Fraction(1, 2)]))
    order = rng.choice([0, 1, 2, 4, 6, 8])
    kind = rng.choice(["ordinary", "ordinary", "regular", "regular", "regular", "irregular"])
    X = "x" if x0 == 0 else f"(x - {qsrc(x0)})"

    def small_poly(deg):
        return [Fraction(rng.randint(-3, 3), rng.choice([1, 1, 2])) for _ in range(deg + 1)]
    # Coefficients in t = x − x0 (lists, lowest first), and a denominator of q.
    qden = [Fraction(1)]
    if kind == "ordinary":
        P = [Fraction(rng.choice([1, 2, -1]))] + small_poly(rng.randint(0, 2))[1:]
        Q, R = small_poly(rng.randint(0, 2)), small_poly(rng.randint(0, 2))
        if rng.random() < 0.3:
            qden = [Fraction(1), Fraction(rng.choice([-1, 2, Fraction(1, 3)]))]
    elif kind == "regular":
        v = rng.choice([1, 2, 2])
        lead = Fraction(rng.choice([1, 2, 3]))
        r1 = Fraction(rng.randint(-2, 3), rng.choice([1, 1, 2, 3]))
        gap = rng.choice([0, 1, 2, Fraction(1, 2), Fraction(1, 3), 3])
        r2 = r1 - gap
        if v == 1:
            # t·y'' + a0·y' + … : exponents 0 and 1 − a0.
            a0 = 1 - r1 if r1 != 0 else 1 - r2
            P = [Fraction(0), lead] + small_poly(rng.randint(0, 1))[1:]
            Q = [a0 * lead] + small_poly(rng.randint(0, 1))[1:]
            R = small_poly(rng.randint(0, 1))
        else:
            a0, b0 = 1 - (r1 + r2), r1 * r2
            if rng.random() < 0.2:
                b0 += Fraction(rng.choice([1, -1]), 4)  # an irrational or complex pair, mostly
            P = [Fraction(0), Fraction(0), lead] + small_poly(rng.randint(0, 1))[1:]
            Q = [Fraction(0), a0 * lead] + small_poly(rng.randint(0, 1))[1:]
            R = [b0 * lead] + small_poly(rng.randint(0, 1))[1:]
    else:
        P = [Fraction(0), Fraction(0), Fraction(1)]
        Q = [Fraction(rng.choice([1, -1, 2]))] + small_poly(1)[1:]
        R = small_poly(1)
    # Back to polynomials in x: p(x) = P(x − x0).
    def in_x(cs):
        return poly_shift(cs, -x0)
    src = {nm: poly_src(in_x(cs), "x") for nm, cs in (("p", P), ("q", Q), ("r", R))}
    if qden != [Fraction(1)]:
        src["q"] = f"{src['q']}/{poly_src(in_x(qden), 'x')}"
    setup = [f"P = {src['p']}", f"Qc = {src['q']}", f"R = {src['r']}"]
    if all(c == 0 for c in in_x(P)):
        setup[0] = "P = p.integer(0)"
    return Case(setup, f"v.series_solve(x, P, Qc, R, {qsrc(x0)}, {order})",
                {"x0": str(x0), "order": order, "P": [str(c) for c in P], "Q": [str(c) for c in Q],
                 "R": [str(c) for c in R], "qden": [str(c) for c in qden], "X": X})


def ode_classification(P, Q, R):
    """("ordinary",) | ("regular", r1, r2) | ("irrational",) | ("irregular",)."""
    vp = next(i for i, c in enumerate(P) if c != 0)
    if vp == 0:
        return ("ordinary",)
    vq = next((i for i, c in enumerate(Q) if c != 0), math.inf)
    vr = next((i for i, c in enumerate(R) if c != 0), math.inf)
    if vq < vp - 1 or vr < vp - 2:
        return ("irregular",)
    # a(t) = t·Q/P, b(t) = t²·R/P at 0.
    a0 = (Q[vp - 1] if vp - 1 < len(Q) else Fraction(0)) / P[vp]
    b0 = (R[vp - 2] if vp - 2 >= 0 and vp - 2 < len(R) else Fraction(0)) / P[vp]
    B = a0 - 1
    disc = B * B - 4 * b0
    if disc < 0:
        return ("irrational",)
    sn, sd = math.isqrt(disc.numerator), math.isqrt(disc.denominator)
    if sn * sn != disc.numerator or sd * sd != disc.denominator:
        return ("irrational",)
    s = Fraction(sn, sd)
    return ("regular", (-B + s) / 2, (-B - s) / 2)


def ode_residual(P, Q, R, exponent, coeffs, log_part, J):
    """The coefficients of p·y'' + q·y' + r·y for y = t^e·Σ c_n t^n (+ C·ln t·t^e'·Σ a_n t^n),
    as {exponent: value} for the non-log part and for the ln-part, every
    exponent below e − 2 + J."""
    def add(d, q, v):
        if v:
            d[q] = d.get(q, Fraction(0)) + v

    def apply(e, cs, plain, logp, C=Fraction(0)):
        for n, c in enumerate(cs):
            if c == 0:
                continue
            s = e + n
            for i, pc in enumerate(P):
                add(plain, s - 2 + i, pc * s * (s - 1) * c)
            for i, qc in enumerate(Q):
                add(plain, s - 1 + i, qc * s * c)
            for i, rc in enumerate(R):
                add(plain, s + i, rc * c)
            if C:
                # y = C·ln t·w: the ln t·L[w] part and the extra terms 2·p·w'/t − p·w/t² + q·w/t.
                for i, pc in enumerate(P):
                    add(logp, s - 2 + i, C * pc * s * (s - 1) * c)
                    add(plain, s - 2 + i, C * pc * (2 * s - 1) * c)
                for i, qc in enumerate(Q):
                    add(logp, s - 1 + i, C * qc * s * c)
                    add(plain, s - 1 + i, C * qc * c)
                for i, rc in enumerate(R):
                    add(logp, s + i, C * rc * c)
    plain, logp = {}, {}
    apply(exponent, coeffs, plain, {})
    if log_part:
        C, e2, a = log_part
        apply(e2, a, plain, logp, C)
    top = exponent - 2 + J
    return ({q: v for q, v in plain.items() if q < top and v != 0},
            {q: v for q, v in logp.items() if q < top and v != 0})


@gen_series_solve.check
def check_series_solve(case, r, ns):
    d = case.data
    J = max(d["order"], 2)
    P = [Fraction(c) for c in d["P"]]
    qden = [Fraction(c) for c in d["qden"]]
    Q = series_div([Fraction(c) for c in d["Q"]], qden, J + 12)
    R = [Fraction(c) for c in d["R"]]
    kind = ode_classification(P, Q, R)
    if kind[0] in ("irregular", "irrational"):
        raise Fail(f"series solutions at a point where none of this kind exist ({kind[0]})", "a refusal", str(r))
    want_kind = "ordinary" if kind[0] == "ordinary" else "regular_singular"
    if r["kind"] != want_kind or r["order"] != J:
        raise Fail("wrong kind or order", f"{want_kind} {J}", f"{r['kind']} {r['order']}")
    sols = r["solutions"]
    if not 1 <= len(sols) <= 2 or (kind[0] == "ordinary" and len(sols) != 2):
        raise Fail("wrong number of solutions", got=str(len(sols)))
    first = sols[0]
    for si, s in enumerate(sols):
        cs = [Fraction(c) for c in s["coeffs"]]
        if len(cs) != J:
            raise Fail(f"solution {si} has {len(cs)} coefficients, not {J}", got=str(cs))
        e = Fraction(s["exponent"])
        log_part = None
        if s["log_coeff"] is not None:
            log_part = (Fraction(s["log_coeff"]), Fraction(first["exponent"]), [Fraction(c) for c in first["coeffs"]])
        if not any(cs) and not (log_part and log_part[0]):
            raise Fail(f"solution {si} is zero", got=str(s))
        plain, logp = ode_residual(P, Q, R, e, cs, log_part, J)
        if plain or logp:
            where = min(list(plain) + list(logp))
            raise Fail(f"solution {si} leaves a residual at t^{where}, below its truncation t^{e - 2 + J}",
                       "0", str(plain.get(where, logp.get(where))) + f"   solution {s}")
    if kind[0] == "ordinary":
        c0 = [[Fraction(c) for c in s["coeffs"][:2]] for s in sols]
        if c0 != [[1, 0], [0, 1]]:
            raise Fail("the ordinary-point solutions do not start 1, 0 and 0, 1", got=str(c0))
        return
    r1, r2 = kind[1], kind[2]
    if Fraction(first["exponent"]) != r1 or Fraction(first["coeffs"][0]) != 1:
        raise Fail("the first Frobenius solution does not have the larger exponent and c0 = 1", str(r1),
                   f"{first['exponent']} {first['coeffs'][:1]}")
    if len(sols) == 2:
        s = sols[1]
        if Fraction(s["exponent"]) != r2:
            raise Fail("the second solution does not have the smaller exponent", str(r2), str(s["exponent"]))
        if r1 == r2 and not s["log_coeff"]:
            raise Fail("a double exponent's second solution has no logarithm", got=str(s))
        if r1 == r2 or (r1 - r2).denominator == 1:
            return
        if s["log_coeff"]:
            raise Fail("a logarithm in a solution whose exponents do not differ by an integer", got=str(s))


@gen_series_solve.honest_refusal
def refusal_series_solve(case, err, ns):
    if type(err) is not ValueError or not str(err).startswith("series_solve: "):
        return False
    d = case.data
    J = max(d["order"], 2)
    P = [Fraction(c) for c in d["P"]]
    Q = series_div([Fraction(c) for c in d["Q"]], [Fraction(c) for c in d["qden"]], J + 12)
    R = [Fraction(c) for c in d["R"]]
    kind = ode_classification(P, Q, R)
    text = str(err)
    want = {"irregular": "series_solve: irregular singular point (no Frobenius series)",
            "irrational": "series_solve: irrational indicial roots are not handled"}.get(kind[0])
    # Only an irregular point and irrational or complex exponents are refused.
    return want is not None and text == want


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_expansion(request, family, index):
    assert_verdict(verdict_for(request, family, index))
