"""Random antidifferences, indefinite products, constant-coefficient
recurrences, modular evaluation of P-recursive sequences, q-Zeilberger
certificates, WZ pairs and multi-index telescoping certificates, each held to
its defining identity in exact Fractions at many integer points:
F(k+1) − F(k) = f(k) for an antidifference, P(k+1) = q(k)·P(k) for a
product, the iterated recurrence for a closed form, the exact sequence
reduced mod p^k for a residue, Σ a_i·F(n+i, k) = G(n, k+1) − G(n, k) with
G = R·F at a rational q (and the recurrence on the exact sums where the
verdict says it holds), the WZ identity where a pair is accepted, and the
telescoping relation in every bound index. Terms whose antidifference is
known (built as T(k+1) − T(k)) must not be refused as not summable; a
refusal of a recurrence with real characteristic roots, of a residue whose
sequence is p-integral all the way, or of a product of linear factors is a
wrong answer. Values the exact evaluator cannot reach (gamma at half
integers, square roots) are taken with mpmath at 60 digits."""

import math
import re
from fractions import Fraction

import mpmath
import pytest

import random_checks as C
import random_oracle as O
from random_checks import expr_source_of_fraction as qsrc
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for

# --- exact values with poles ----------------------------------------------------------------------


class _Pole:
    """An infinite value: a pole of a factor, which a negative power sends to 0."""

    def __repr__(self):
        return "pole"


POLE = _Pole()


def _q_of(env):
    if "q" not in env:
        raise O.NotAValue("q has no value")
    return Fraction(env["q"])


def _qpoch(qv, u, d, length):
    """(q^u; q^d)_length for integers, the negative lengths by
    (a; Q)_{-m} = 1/Π_{j=1}^{m} (1 − a·Q^{-j})."""
    if length >= 0:
        out = Fraction(1)
        for i in range(length):
            out *= 1 - qv ** (u + d * i)
        return out
    out = Fraction(1)
    for i in range(1, -length + 1):
        out *= 1 - qv ** (u - d * i)
    return POLE if out == 0 else 1 / out


def _int_arg(x, what):
    if x is POLE or x.denominator != 1:
        raise O.NotAValue(f"{what} is not an integer")
    return int(x)


def ev(e, env):
    """e at env (symbol name -> Fraction) exactly: a Fraction or POLE.
    Raises O.ExactUndefined for 0·∞ and ∞ − ∞, O.NotAValue where the value
    is not rational (gamma at a fraction, a root)."""
    node = e.node()
    tag = node[0]
    if tag == "symbol":
        if node[1] in env:
            return Fraction(env[node[1]])
        raise O.NotAValue("free symbol " + node[1])
    if tag == "integer":
        return Fraction(int(node[1]))
    if tag == "rational":
        return Fraction(int(node[1]), int(node[2]))
    if tag == "add":
        vals = [ev(a, env) for a in node[1]]
        poles = sum(1 for v in vals if v is POLE)
        if poles > 1:
            raise O.ExactUndefined("two poles added")
        return POLE if poles else sum(vals, Fraction(0))
    if tag == "mul":
        vals = [ev(a, env) for a in node[1]]
        if any(v is POLE for v in vals):
            if any(v is not POLE and v == 0 for v in vals):
                raise O.ExactUndefined("0 times a pole")
            return POLE
        out = Fraction(1)
        for v in vals:
            out *= v
        return out
    if tag == "pow":
        b = ev(node[1], env)
        x = ev(node[2], env)
        if x is POLE or x.denominator != 1:
            raise O.NotAValue("a fractional power")
        x = int(x)
        if abs(x) > 20000:
            raise O.NotAValue("a huge power")
        if b is POLE:
            if x == 0:
                raise O.ExactUndefined("a pole to the power 0")
            return Fraction(0) if x < 0 else POLE
        if b == 0 and x < 0:
            return POLE
        return b ** x
    if tag == "func":
        name, args = node[1], node[2]
        vals = [ev(a, env) for a in args]
        if name in ("gamma", "factorial") and len(vals) == 1:
            a = vals[0]
            if a is POLE:
                raise O.ExactUndefined("gamma of a pole")
            a += 1 if name == "factorial" else 0
            if a.denominator != 1:
                raise O.NotAValue("gamma of a fraction")
            return POLE if a <= 0 else Fraction(math.factorial(int(a) - 1))
        if name == "binomial" and len(vals) == 2:
            a, b = vals
            if a is POLE or b is POLE:
                raise O.ExactUndefined("binomial of a pole")
            return O.exact_binomial(a, b)
        if name == "qbinomial" and len(vals) == 2:
            qv = _q_of(env)
            N, K = _int_arg(vals[0], "N"), _int_arg(vals[1], "K")
            num = _qpoch(qv, 1, 1, N)
            d1, d2 = _qpoch(qv, 1, 1, K), _qpoch(qv, 1, 1, N - K)
            if num is POLE:
                raise O.ExactUndefined("qbinomial with a negative top")
            if d1 is POLE or d2 is POLE:
                return Fraction(0)
            return num / (d1 * d2)
        if name == "qpochhammer" and len(vals) == 3:
            qv = _q_of(env)
            return _qpoch(qv, _int_arg(vals[0], "u"), _int_arg(vals[1], "d"), _int_arg(vals[2], "v"))
        raise O.NotAValue("function " + name)
    raise O.NotAValue("node " + tag)


def finite(e, env):
    """e at env exactly, or None where it is undefined (a pole, 0·∞)."""
    try:
        v = ev(e, env)
    except O.ExactUndefined:
        return None
    return None if v is POLE else v


def numeric(e, env, dps=60):
    """e at env: a Fraction when exact, else an mpf at dps digits; None where
    undefined."""
    try:
        return finite(e, env)
    except O.NotAValue:
        pass
    try:
        return O.value(e, {s: C.mp_of(Fraction(v)) for s, v in env.items()}, dps)
    except (O.Undefined, ZeroDivisionError):
        return None


def same(a, b, what):
    """a == b, exactly for Fractions, to 40 digits otherwise."""
    if isinstance(a, Fraction) and isinstance(b, Fraction):
        if a != b:
            raise Fail(what, str(a), str(b))
        return
    x, y = C.mp_of(a) if isinstance(a, Fraction) else a, C.mp_of(b) if isinstance(b, Fraction) else b
    if mpmath.isinf(y) or not O.close(x, y, mpmath.mpf(10) ** -40, mpmath.mpf(10) ** -40):
        raise Fail(what, O.fmt(x, 25), O.fmt(y, 25))


def code_of(err):
    return getattr(err, "code", "") or ""


def pick(rng, weighted):
    total = sum(w for _, w in weighted)
    r = rng.uniform(0, total)
    for name, w in weighted:
        r -= w
        if r <= 0:
            return name
    return weighted[-1][0]


# --- polynomials in k (Fractions, lowest degree first) ----------------------------------------------


def pmul(*ps):
    out = [Fraction(1)]
    for p in ps:
        out = O.poly_mul(out, p)
    return O.poly_trim(out)


def psub(p, q):
    return O.poly_add(p, [-c for c in q])


def pshift(p, s=1):
    """p(k + s)."""
    out = []
    for c in reversed(p):
        out = O.poly_add(O.poly_mul(out, [Fraction(s), Fraction(1)]), [c]) if out else [c]
    return O.poly_trim(out)


def integer_poly_src(p, var="k"):
    """(constant source, integer polynomial source) with p = constant·poly."""
    p = O.poly_trim(p)
    if not p:
        return "p.integer(0)", "p.integer(1)"
    den = 1
    for c in p:
        den = den * c.denominator // math.gcd(den, c.denominator)
    ints = [c * den for c in p]
    g = 0
    for c in ints:
        g = math.gcd(g, int(c))
    return qsrc(Fraction(g, den)), C.poly_source([c / g for c in ints], var)


def linear_src(a, b, var="k"):
    return f"({a}*{var} + {b})" if b else f"({a}*{var})"


# --- sum_indefinite -------------------------------------------------------------------------------


def hyper_part(rng):
    """(source of H(k), h(k) = H(k+1)/H(k) as a polynomial, parameter names)."""
    shape = pick(rng, [("one", 2), ("geometric", 2), ("gamma", 2), ("both", 1), ("parameter", 1)])
    src, h, params = "p.integer(1)", [Fraction(1)], []
    if shape in ("geometric", "both"):
        c = rng.choice([Fraction(2), Fraction(-1), Fraction(1, 2), Fraction(3), Fraction(-2, 3)])
        src, h = f"{qsrc(c)}**k", [c]
        if rng.random() < 0.3:
            src, h = f"{qsrc(c)}**(2*k + 1)", [c * c]
    if shape in ("gamma", "both"):
        a = rng.choice([1, 1, 1, 2])
        # (A half-integer offset is refused by the term reader: its argument
        # must have integer coefficients.)
        beta = rng.choice([Fraction(0), Fraction(1), Fraction(2), Fraction(-1), Fraction(3), Fraction(-3),
                           Fraction(1, 2)])
        src = f"{src}*p.func('gamma', [{a}*k + {qsrc(beta)}])"
        h = pmul(h, *[[beta + i, Fraction(a)] for i in range(a)])
    if shape == "parameter":
        src, params = "x", ["x"]
    return src, h, params


@family("sum_indefinite_antidifference")
def gen_sum_indefinite(rng):
    shape = pick(rng, [("summable", 6), ("harmonic", 1), ("quadratic", 1), ("factorial", 1), ("zero", 0.4),
                       ("one", 0.4)])
    data = {"shape": shape, "params": []}
    if shape == "summable":
        # f = T(k+1) − T(k) for T = s·A/B·H: H(k)·s·(A(k+1)·h(k)·B(k) − A(k)·B(k+1))/(B(k)·B(k+1)).
        hsrc, h, params = hyper_part(rng)
        num = [[Fraction(rng.randint(-4, 4)), Fraction(rng.choice([1, 2, -1]))] for _ in range(rng.randint(0, 2))]
        den = [(rng.choice([1, 1, 2, -1]), rng.randint(-4, 4)) for _ in range(rng.randint(0, 2))]
        A = pmul(*num)
        B = pmul(*[[Fraction(b), Fraction(a)] for a, b in den])
        s = rng.choice([Fraction(1), Fraction(-2), Fraction(1, 3), Fraction(10**20 + 7, 3)])
        top = [s * c for c in psub(pmul(pshift(A), h, B), pmul(A, pshift(B)))]
        const, poly = integer_poly_src(top)
        dens = [linear_src(a, b) for a, b in den] + [linear_src(a, a + b) for a, b in den]
        term = f"{const}*({poly})" + (f"/({'*'.join(dens)})" if dens else "") + f"*{hsrc}"
        nums = "*".join(linear_src(int(c1), int(c0)) for c0, c1 in num) or "1"
        data.update(params=params, T=f"{qsrc(s)}*{nums}" + (f"/({'*'.join(dens[:len(den)])})" if den else "") +
                    f"*{hsrc}")
    elif shape == "harmonic":
        d = rng.randint(-3, 3)
        term = f"{rng.choice(['p.integer(1)', 'p.integer(2)**k', 'Q(1, 3)**k'])}/{linear_src(1, d)}"
    elif shape == "quadratic":
        term = f"1/(k**2 + {rng.choice([1, 2, 3])})"
    elif shape == "factorial":
        term = f"p.func('gamma', [k + {rng.randint(1, 3)}])*{rng.choice(['p.integer(1)', 'p.integer(2)**k'])}"
    elif shape == "zero":
        term = "p.integer(0)"
    else:
        term = rng.choice(["p.integer(1)", "p.integer(-3)", "Q(2, 5)"])
    setup = [f"f = {term}"] + ([f"T = {data['T']}"] if "T" in data else [])
    return Case(setup, "v.sum_indefinite(f, k)", data)


def param_env(case):
    return {nm: Fraction(7, 3) for nm in case.data.get("params", [])}


@gen_sum_indefinite.check
def check_sum_indefinite(case, r, ns):
    G = C.require_value_expr(r)
    C.require_no_free_symbols(G, ["k", *case.data["params"]], "the antidifference")
    C.require_exact(G, "the antidifference")
    f, env, checked = ns["f"], param_env(case), 0
    offset = None
    for kv in range(-6, 10):
        fv = numeric(f, {**env, "k": kv})
        g0, g1 = numeric(G, {**env, "k": kv}), numeric(G, {**env, "k": kv + 1})
        if "T" in ns:
            # The antidifference is T up to a constant: G − T is one constant
            # wherever T is defined, and G has no pole that T does not have.
            tv = numeric(ns["T"], {**env, "k": kv})
            if tv is not None and g0 is None:
                shown = O.fmt(C.mp_of(tv) if isinstance(tv, Fraction) else tv, 12)
                raise Fail(f"the antidifference is undefined at k = {kv}, where T(k) = {shown} is finite", got=str(G))
            if tv is not None:
                if offset is None:
                    offset = g0 - tv
                else:
                    same(offset, g0 - tv, f"G − T is not constant (at k = {kv}; G = {G})")
        if fv is None or g0 is None or g1 is None:
            continue
        same(fv, g1 - g0, f"G(k+1) − G(k) is not the summand at k = {kv} (G = {G})")
        checked += 1
    if checked < 3:
        raise Unchecked(f"the identity could be checked at {checked} points only")


@gen_sum_indefinite.refusal
def refusal_sum_indefinite(case, err, ns):
    if case.data["shape"] in ("summable", "zero", "one") and code_of(err) == "E-SUM-002":
        raise Fail("refused as not Gosper-summable, but the term was built as T(k+1) − T(k)", "an antidifference",
                   f"{code_of(err)}: {err}")


# --- product_indefinite ---------------------------------------------------------------------------


@family("product_indefinite_ratio")
def gen_product_indefinite(rng):
    shape = pick(rng, [("linear", 6), ("rational_coefficients", 2), ("quadratic", 1), ("reducible", 1),
                       ("zero", 0.4), ("constant", 0.6)])
    c = rng.choice([Fraction(1), Fraction(2), Fraction(-1), Fraction(1, 3), Fraction(-3, 2)])
    factors = []
    for _ in range(rng.randint(1, 3) if shape != "constant" else 0):
        a, b, e = rng.choice([1, 1, 2, -1, 3]), rng.randint(-4, 4), rng.choice([1, 1, -1, 2, -2, 3])
        if shape == "rational_coefficients":
            m = rng.choice([2, 3])
            factors.append((f"({qsrc(Fraction(a, m))}*k + {qsrc(Fraction(b, m))})", Fraction(a, m), Fraction(b, m), e))
        else:
            factors.append((linear_src(a, b), Fraction(a), Fraction(b), e))
    parts = [f"{f}**{e}" if e != 1 else f for f, _, _, e in factors]
    if shape == "quadratic":
        parts.append(f"(k**2 + {rng.choice([1, 2, 5])})")
    if shape == "reducible":
        # Splits over the integers: (k − d)(k + d) or (2k + 1)(k + 1).
        parts.append(rng.choice([f"(k**2 - {rng.choice([1, 4, 9])})", "(2*k**2 + 3*k + 1)"]) +
                     rng.choice(["", "**-1"]))
    term = "*".join([qsrc(c), *parts]) if shape != "zero" else "p.integer(0)"
    return Case([f"f = {term}"], "v.product_indefinite(f, k)", {"shape": shape})


@gen_product_indefinite.check
def check_product_indefinite(case, r, ns):
    if case.data["shape"] == "zero":
        raise Fail("an indefinite product of the zero term was given a closed form", "a refusal", str(r.value))
    P = C.require_value_expr(r)
    C.require_no_free_symbols(P, ["k"], "the product")
    C.require_exact(P, "the product")
    checked = 0
    for kv in range(-6, 10):
        qv = finite(ns["f"], {"k": kv})
        p0, p1 = numeric(P, {"k": kv}), numeric(P, {"k": kv + 1})
        if qv is None or p0 is None or p1 is None:
            continue
        same(qv * p0, p1, f"P(k+1) is not q(k)·P(k) at k = {kv} (P = {P})")
        checked += 1 if p0 != 0 else 0
    if checked < 3:
        raise Unchecked(f"the ratio could be checked at {checked} points only")


@gen_product_indefinite.refusal
def refusal_product_indefinite(case, err, ns):
    if case.data["shape"] in ("linear", "rational_coefficients", "reducible", "constant"):
        raise Fail("a product of linear factors over the integers was refused", "a closed form",
                   f"{code_of(err)}: {err}")


# --- solve_linear_recurrence_homogeneous -------------------------------------------------------------


@family("linear_recurrence_homogeneous")
def gen_linear_recurrence(rng):
    shape = pick(rng, [("order1", 2), ("distinct", 3), ("repeated", 2), ("irrational", 2), ("zero_root", 1),
                       ("complex", 1), ("double_zero", 0.5), ("zero_leading", 0.5)])
    R = [Fraction(v) for v in (1, 2, -1, 3, -2)] + [Fraction(1, 2), Fraction(-2, 3)]
    if shape == "order1":
        c = [-rng.choice(R + [Fraction(0)]), Fraction(1)]
    elif shape == "distinct":
        r1, r2 = rng.sample(R, 2)
        c = [r1 * r2, -(r1 + r2), Fraction(1)]
    elif shape == "repeated":
        r1 = rng.choice(R)
        c = [r1 * r1, -2 * r1, Fraction(1)]
    elif shape == "irrational":
        def is_square(x):
            return math.isqrt(x.numerator) ** 2 == x.numerator and math.isqrt(x.denominator) ** 2 == x.denominator
        while True:
            pp = Fraction(rng.randint(-9, 9), rng.choice([1, 1, 2, 3]))
            qq = Fraction(rng.randint(-9, 9), rng.choice([1, 1, 2, 5]))
            D = pp * pp - 4 * qq
            if D > 0 and not is_square(D):
                break
        c = [qq, pp, Fraction(1)]
    elif shape == "zero_root":
        c = [Fraction(0), -rng.choice(R), Fraction(1)]
    elif shape == "complex":
        pp = Fraction(rng.randint(-2, 2))
        c = [pp * pp / 4 + rng.choice([1, 2, Fraction(1, 3)]), pp, Fraction(1)]
    elif shape == "double_zero":
        c = [Fraction(0), Fraction(0), Fraction(1)]
    else:
        c = [Fraction(rng.randint(-3, 3)), Fraction(rng.choice([1, -2])), Fraction(0)]
    s = rng.choice([Fraction(1), Fraction(2), Fraction(-3), Fraction(1, 2), Fraction(7, 5), Fraction(10**15, 7)])
    c = [s * x for x in c]
    order = len(c) - 1
    kinds = rng.choice(["int", "frac", "symbol"])
    inits, values = [], []
    for i in range(order):
        if kinds == "symbol":
            inits.append("xy"[i])
            values.append(["x", "y"][i])
        elif kinds == "frac":
            v = Fraction(rng.randint(-5, 5), rng.randint(1, 4))
            inits.append(qsrc(v))
            values.append(str(v))
        else:
            v = rng.randint(-3, 3)
            inits.append(f"p.integer({v})")
            values.append(str(v))
    pairs = ", ".join(f"({x.numerator}, {x.denominator})" for x in c)
    return Case([], f"v.solve_linear_recurrence_homogeneous(n, [{pairs}], [{', '.join(inits)}])",
                {"shape": shape, "coeffs": [str(x) for x in c], "initials": values})


SYMBOL_VALUES = {"x": Fraction(5, 3), "y": Fraction(-7, 2)}


@gen_linear_recurrence.check
def check_linear_recurrence(case, r, ns):
    import veltrane

    shape = case.data["shape"]
    if shape in ("complex", "double_zero", "zero_leading"):
        raise Fail(f"a recurrence of shape {shape} was given a closed form (its roots are not real and nonzero, or "
                   "it does not determine the sequence)", "a refusal", str(r))
    if not isinstance(r, veltrane.Expr):
        raise Fail("no expression", got=type(r).__name__)
    C.require_no_free_symbols(r, ["n", "x", "y"], "the closed form")
    c = [Fraction(x) for x in case.data["coeffs"]]
    seq = [SYMBOL_VALUES[v] if v in SYMBOL_VALUES else Fraction(v) for v in case.data["initials"]]
    order = len(c) - 1
    while len(seq) < 15:
        m = len(seq) - order
        seq.append(-sum(c[i] * seq[m + i] for i in range(order)) / c[order])
    env_sym = {s: C.mp_of(v) for s, v in SYMBOL_VALUES.items()}
    for nv, want in enumerate(seq):
        got = C.value_at(r, {"n": mpmath.mpf(nv), **env_sym}, 60, "the closed form")
        if mpmath.isinf(got) or not O.close(C.mp_of(want), got, mpmath.mpf(10) ** -35, mpmath.mpf(10) ** -35):
            raise Fail(f"the closed form differs from the iterated recurrence at n = {nv}", str(want),
                       O.fmt(got, 25) + f"   closed form: {r}")


@gen_linear_recurrence.refusal
def refusal_linear_recurrence(case, err, ns):
    if case.data["shape"] in ("order1", "distinct", "repeated", "irrational", "zero_root"):
        raise Fail("a recurrence with real characteristic roots (not both zero) was refused", "a closed form",
                   f"{code_of(err)}: {err}")


# --- ModularRecurrence ----------------------------------------------------------------------------

PRIMES = [2, 3, 5, 7, 11, 13, 101, 10007, 1000003, 2**31 - 1, 4611686018427387847]


INTEGER_SEQUENCES = [
    ([[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]], [1, 5]),
    ([[-2, -4], [2, 1]], [1]),
    ([[-2, -4], [1, 1]], [1]),
    ([[0, -3], [-3, -2], [3, 1]], [1, 1]),
    ([[-8, -16, -8], [-16, -21, -7], [4, 4, 1]], [1, 2]),
    ([[-1, -1], [1]], [1]),
]


def poly_at(coeffs, nv):
    return sum(Fraction(c) * nv**i for i, c in enumerate(coeffs))


@family("modular_recurrence_residues")
def gen_modular_recurrence(rng):
    p = rng.choice(PRIMES)
    kmax = 1
    while p ** (kmax + 1) <= 2**62:
        kmax += 1
    kk = rng.randint(1, min(kmax, 5)) if rng.random() < 0.9 else kmax
    if rng.random() < 0.06:
        kk = kmax + 1  # past the word ceiling
    start = rng.randint(-3, 3)
    if rng.random() < 0.3:
        # Integer sequences whose leading coefficients p divides at many
        # steps (Apéry, Catalan, central binomials, Motzkin, Franel,
        # factorials): the residues exist, through the precision lost there.
        coeffs, initial = rng.choice(INTEGER_SEQUENCES)
        initial = [Fraction(v) for v in initial]
        rhs = None
        start = 0
    else:
        J = rng.randint(1, 3)
        coeffs = [[rng.randint(-5, 5) for _ in range(rng.randint(1, 3))] for _ in range(J)]
        lead = pick(rng, [("constant", 3), ("root", 2), ("p_multiple", 2), ("quadratic", 1)])
        if lead == "constant":
            top = [rng.choice([1, -1, 2, 3, p])]
        elif lead == "root":
            top = [-rng.randint(-10, 30), rng.choice([1, 1, -1])]
        elif lead == "p_multiple":
            top = [p * rng.randint(1, 3), rng.choice([p, 1, 2])]
        else:
            top = [rng.randint(1, 6), rng.randint(-3, 3), 1]
        coeffs.append(top)
        initial = []
        for _ in range(J):
            d = rng.choice([1, 1, 1, 2, 3, p])
            initial.append(Fraction(rng.randint(-9, 9), d))
        rhs = [rng.randint(-4, 4) for _ in range(rng.randint(1, 2))] if rng.random() < 0.3 else None
    reach = 300 if rng.random() < 0.15 else 35
    targets = sorted(rng.randint(start, start + reach) for _ in range(rng.randint(1, 4)))
    if rng.random() < 0.3:
        targets = list(reversed(targets)) + [targets[0]]
    init_src = "[" + ", ".join(str(v.numerator) if v.denominator == 1 else f"Fraction({v.numerator}, {v.denominator})"
                               for v in initial) + "]"
    setup = ["from fractions import Fraction",
             f"rec = v.ModularRecurrence({coeffs}, {init_src}" + (f", rhs={rhs}" if rhs else "") +
             (f", start={start})" if start else ")")]
    method = rng.choice(["values_mod", "evaluate", "value_mod"])
    if method == "value_mod":
        targets = targets[:1]
        call = f"rec.value_mod({targets[0]}, {p}, {kk})"
    else:
        call = f"rec.{method}({targets}, {p}, {kk})"
    return Case(setup, call, {"coeffs": coeffs, "initial": [str(v) for v in initial], "rhs": rhs or [],
                              "start": start, "p": p, "k": kk, "targets": targets, "method": method})


def exact_sequence(data, upto):
    """{index: S(index)} from start to upto, with the first step whose
    leading coefficient vanishes (None when none does)."""
    coeffs, start = data["coeffs"], data["start"]
    J = len(coeffs) - 1
    S = {start + i: Fraction(v) for i, v in enumerate(data["initial"])}
    for nv in range(start, upto - J + 1):
        lead = poly_at(coeffs[J], nv)
        if lead == 0:
            return S, nv
        y = poly_at(data["rhs"], nv) - sum(poly_at(coeffs[i], nv) * S[nv + i] for i in range(J))
        S[nv + J] = y / lead
    return S, None


def modular_expectation(data):
    """(expected residues or None, the reason a refusal is due or None)."""
    p, kk = data["p"], data["k"]
    top = max(data["targets"])
    S, vanish = exact_sequence(data, top)
    if any(Fraction(v).denominator % p == 0 for v in data["initial"]):
        return None, "an initial value has a denominator divisible by p"
    if vanish is not None:
        return None, f"the leading coefficient vanishes at n = {vanish}"
    bad = [m for m in sorted(S) if S[m].denominator % p == 0]
    m = p**kk
    residues = [None if S[t].denominator % p == 0 else S[t].numerator * pow(S[t].denominator, -1, m) % m
                for t in data["targets"]]
    return residues, (f"S({bad[0]}) is not a p-adic integer" if bad else None)


@gen_modular_recurrence.check
def check_modular_recurrence(case, r, ns):
    data = case.data
    p, kk = data["p"], data["k"]
    if p**kk > 2**62:
        raise Fail(f"{p}^{kk} passes the word ceiling 2^62 and was answered", "E-HOLO-006", str(r))
    residues, due = modular_expectation(data)
    if residues is None:
        raise Fail(f"answered although {due}", "E-HOLO-007", str(r))
    if data["method"] == "value_mod":
        got = [r]
    elif data["method"] == "values_mod":
        got = list(r)
    else:
        got = list(r.residues())
    if len(got) != len(residues):
        raise Fail("one residue per requested index", str(len(residues)), str(len(got)))
    for t, want, g in zip(data["targets"], residues, got):
        if want is None:
            raise Fail(f"S({t}) is not a p-adic integer and was given a residue", "E-HOLO-007", str(g))
        if g != want:
            raise Fail(f"wrong residue of S({t}) mod {p}^{kk}", str(want), str(g))
    if data["method"] == "evaluate":
        J, start = len(data["coeffs"]) - 1, data["start"]
        steps = max(0, max(data["targets"]) - start - J + 1)
        singular = [nv for nv in range(start, start + steps) if poly_at(data["coeffs"][J], nv) % p == 0]
        fields = {"prime": (r.prime, p), "modulus": (r.modulus, p**kk), "precision": (r.precision, kk),
                  "steps": (r.steps, steps), "n_singular": (r.n_singular, len(singular)),
                  "singular_indices": (list(r.singular_indices()), singular[:64])}
        for name, (g, want) in fields.items():
            if g != want:
                raise Fail(f"wrong {name} of the evaluation", str(want), str(g))
        if r.working_precision < kk:
            raise Fail("a working precision below the one delivered", f">= {kk}", str(r.working_precision))


@gen_modular_recurrence.refusal
def refusal_modular_recurrence(case, err, ns):
    data, code = case.data, code_of(err)
    p, kk = data["p"], data["k"]
    if code == "E-HOLO-006" and p**kk <= 2**62:
        raise Fail(f"the prime power {p}^{kk} below 2^62 was refused", "residues", f"{code}: {err}")
    if code == "E-HOLO-004":
        raise Fail("valid indices refused", "residues", f"{code}: {err}")
    if code == "E-HOLO-008" and p**kk <= 2**62:
        J, start = len(data["coeffs"]) - 1, data["start"]
        loss = 0
        for nv in range(start, max(data["targets"]) - J + 1):
            lead = int(poly_at(data["coeffs"][J], nv))
            while lead and lead % p == 0:
                lead //= p
                loss += 1
        if p ** (kk + loss) <= 2**62:
            raise Fail(f"'work limit' claimed, but the singular steps lose {loss} digits and {p}^{kk + loss} fits "
                       "a word", "residues", f"{code}: {err}")
    if code == "E-HOLO-007" and p**kk <= 2**62:
        _, due = modular_expectation(data)
        if due is None:
            raise Fail("'not determined p-adically' claimed, but every term up to the last index is a p-adic "
                       "integer and no leading coefficient vanishes", "residues", f"{code}: {err}")


# --- q_zeilberger ---------------------------------------------------------------------------------

Q_BASES = ["p.func('qbinomial', [n, k])", "p.func('qbinomial', [n + 1, k])",
           "q**(Q(1, 2)*k*(k - 1))*p.func('qbinomial', [n, k])",
           "q**k*p.func('qpochhammer', [-n, p.integer(1), k])/p.func('qpochhammer', [p.integer(1), p.integer(1), k])"]
Q_EXTRAS = ["", "*p.integer(-1)**k", "*p.integer(2)**k", "*q**k", "*q**(n*k)", "*q**(k**2)", "/(1 - q**(n + 1))",
            "*Q(1, 3)", "*(1 - q**(n + k + 1))", "*(q**2)**k", "*q**(-k)"]
Q_VALUES = [Fraction(2), Fraction(3), Fraction(-2), Fraction(3, 2), Fraction(-1, 3), Fraction(5, 7)]


@family("q_zeilberger_certificate", budget_ms=4000)
def gen_q_zeilberger(rng):
    term = rng.choice(Q_BASES) + rng.choice(Q_EXTRAS)
    n_min = rng.choice([0, 0, 0, 1, 2])
    kw = f", n_min={n_min}" if n_min else ""
    return Case(["q = p.symbol('q')", f"f = {term}"], f"v.q_zeilberger(f, q, n, k{kw})",
                {"q": str(rng.choice(Q_VALUES)), "n_min": n_min, "n0": rng.randint(0, 4), "d": rng.randint(1, 6),
                 "dn": rng.randint(0, 3)})


def q_sum(f, qv, nv, margin=10):
    """Σ_k F(n, k) over all integers k at q = qv, from a window that the
    term must leave as zero on both sides; None when it does not."""
    ks = range(-margin - 2, nv + margin + 3)
    vals = {kv: finite(f, {"q": qv, "n": nv, "k": kv}) for kv in ks}
    if any(v is None for v in vals.values()):
        raise Fail(f"the summand is infinite at an integer k at n = {nv} although the verdict says it is finite at "
                   "every integer k", got=str([kv for kv, v in vals.items() if v is None]))
    edges = list(ks)[:4] + list(ks)[-4:]
    if any(vals[kv] != 0 for kv in edges):
        return None
    return sum(vals.values(), Fraction(0))


def cyclotomic(d):
    """Φ_d over the rationals, lowest degree first."""
    out = [Fraction(-1)] + [Fraction(0)] * (d - 1) + [Fraction(1)]
    for e in range(1, d):
        if d % e == 0:
            out = O.poly_divmod(out, cyclotomic(e))[0]
    return out


def interpolate(fn, degree):
    """The polynomial in q of degree <= degree through fn at the integers
    2 … degree + 2, or None when fn is not such a polynomial (checked at
    three more points)."""
    xs = [Fraction(x) for x in range(2, degree + 3)]
    ys = [fn(x) for x in xs]
    if any(y is None for y in ys):
        return None
    # Newton's divided differences, then the expanded form.
    coef = list(ys)
    for j in range(1, len(xs)):
        for i in range(len(xs) - 1, j - 1, -1):
            coef[i] = (coef[i] - coef[i - 1]) / (xs[i] - xs[i - j])
    poly = [coef[-1]]
    for i in range(len(xs) - 2, -1, -1):
        poly = O.poly_add(O.poly_mul(poly, [-xs[i], Fraction(1)]), [coef[i]])
    poly = O.poly_trim(poly)
    for x in (Fraction(-3, 2), Fraction(5, 3), Fraction(-7)):
        y = fn(x)
        if y is None or O.poly_eval(poly, x) != y:
            return None
    return poly


def phi_valuation(poly, m):
    if not poly:
        return None
    v = 0
    while True:
        quot, rem = O.poly_divmod(poly, m)
        if rem:
            return v
        poly, v = quot, v + 1


def check_root_of_unity(case, r, ns, start, J):
    """The specialisation at a primitive d-th root of unity: the sums and
    coefficients it gives are the exact ones reduced mod Φ_d, and its
    valuations are those of the exact sums (for sums that are polynomials
    in q)."""
    import veltrane

    d, nr = case.data["d"], max(start, 0) + case.data["dn"]
    try:
        s = r.specialize_at_root_of_unity(d, nr)
    except veltrane.VeltraneError:
        return
    m = cyclotomic(d)
    f = ns["f"]
    for i in range(J + 1):
        S = interpolate(lambda x: q_sum(f, x, nr + i), 60)
        if S is None:
            return  # not a polynomial in q of small degree
        want_v = phi_valuation(S, m)
        if s.sum_valuation(i) != want_v:
            raise Fail(f"wrong Φ_{d}-adic valuation of S({nr + i})", str(want_v), str(s.sum_valuation(i)))
        if s.status == "obstructed":
            continue
        if s.status != "specializes":
            return
        a = interpolate(lambda x: finite(r.coeffs[i], {"q": x, "n": nr}), 60)
        for what, exact, got in (("sum", S, s.sum_value(i)), ("coefficient", a, s.coefficient(i))):
            if exact is None:
                continue
            want = O.poly_divmod(exact, m)[1]
            for x in range(2, len(m) + 3):
                g = finite(got, {"q": x})
                if g != O.poly_eval(want, Fraction(x)):
                    raise Fail(f"the specialised {what} {i} at d = {d}, n = {nr} is not the exact one mod Φ_{d}",
                               str(want), str(got))
    if s.status == "obstructed" and "valuation" in s.reason:
        # Every sum above was a polynomial in q (no early return): none has a pole at the root.
        raise Fail("obstructed by a pole of a sum at the root of unity, but every sum is a polynomial in q",
                   "specializes", s.reason)


@gen_q_zeilberger.check
def check_q_zeilberger(case, r, ns):
    f, qv = ns["f"], Fraction(case.data["q"])
    coeffs, R = r.coeffs, r.certificate
    J = len(coeffs) - 1
    checked = 0
    for nv in range(0, 4):
        a = [finite(c, {"q": qv, "n": nv}) for c in coeffs]
        if any(x is None for x in a):
            raise Fail(f"a recurrence coefficient is undefined at n = {nv}", got=str(coeffs))
        for kv in range(-2, nv + 3):
            F = [finite(f, {"q": qv, "n": nv + i, "k": kv}) for i in range(J + 1)]
            F1 = finite(f, {"q": qv, "n": nv, "k": kv + 1})
            R0, R1 = finite(R, {"q": qv, "n": nv, "k": kv}), finite(R, {"q": qv, "n": nv, "k": kv + 1})
            if None in (*F, F1, R0, R1) or 0 in (*F, F1):
                continue
            lhs = sum(x * y for x, y in zip(a, F))
            same(lhs, R1 * F1 - R0 * F[0], f"the certificate identity fails at q = {qv}, n = {nv}, k = {kv}")
            checked += 1
    if r.boundary != "vanishes":
        if r.implies_sum_recurrence or r.support is not None:
            raise Fail("an 'unknown' verdict that implies a recurrence or names a support", "False, None",
                       f"{r.implies_sum_recurrence}, {r.support}")
        if not checked:
            raise Unchecked("no generic point for the certificate identity")
        return
    m = re.search(r"n >= (-?\d+)$", r.boundary_reason)
    if not m:
        raise Fail("a 'vanishes' verdict without its range of n", got=r.boundary_reason)
    start = int(m.group(1))
    if start < case.data["n_min"]:
        raise Fail("the verdict is claimed below the n_min asked for", f">= {case.data['n_min']}", str(start))
    sums = {}
    for nv in range(max(start, 0), max(start, 0) + 4 + J):
        sums[nv] = q_sum(f, qv, nv)
        if sums[nv] is None:
            raise Unchecked(f"the summand does not vanish at the ends of the window at n = {nv}")
    for nv in range(max(start, 0), max(start, 0) + 4):
        a = [ev(c, {"q": qv, "n": nv}) for c in coeffs]
        total = sum(x * sums[nv + i] for i, x in enumerate(a))
        if total != 0:
            raise Fail(f"the recurrence fails on the exact sums at q = {qv}, n = {nv} (claimed from n = {start})",
                       "0", str(total))
    check_root_of_unity(case, r, ns, start, J)
    import veltrane

    n0 = max(start, 0) + case.data["n0"]
    try:
        st = r.sum_term(n0)
    except veltrane.VeltraneError:
        return
    want = sums.get(n0)
    if want is None:
        want = q_sum(f, qv, n0)
    if want is not None:
        same(want, ev(st, {"q": qv}), f"sum_term({n0}) is not the sum at q = {qv} (got {st})")


# --- verify_wz_pair -------------------------------------------------------------------------------


def rational_h(rng):
    """A rational H(N, K) as a source builder: c·num/den with factors
    (a·N + b·K + d)."""
    def factor():
        a, b = rng.choice([0, 1, 1, 2]), rng.choice([1, 1, -1, 2])
        return a, b, rng.randint(-3, 4)
    num = [factor() for _ in range(rng.randint(0, 2))]
    den = [factor() for _ in range(rng.randint(1, 2))]
    c = rng.choice(["1", "2", "Q(1, 3)", "-1"])

    def h(N, K):
        f = lambda t: f"({t[0]}*{N} + {t[1]}*{K} + {t[2]})"  # noqa: E731
        top = "*".join(f(t) for t in num) or "1"
        return f"{c}*{top}/({'*'.join(f(t) for t in den)})"
    return h


def binomial_h(rng):
    r = rational_h(rng)
    z = rng.choice(["1", "p.integer(2)**(-{N})"])

    def h(N, K):
        return f"p.func('binomial', [{N}, {K}])*{r(N, K)}*{z.format(N=N)}"
    return h


@family("wz_pair_verdict")
def gen_wz_pair(rng):
    shape = pick(rng, [("rational", 4), ("rational_broken", 3), ("binomial", 2), ("classic", 1),
                       ("classic_broken", 1), ("trivial", 1)])
    if shape in ("rational", "rational_broken", "binomial"):
        h = binomial_h(rng) if shape == "binomial" else rational_h(rng)
        F = f"{h('n', '(k + 1)')} - {h('n', 'k')}"
        G = f"{h('(n + 1)', 'k')} - {h('n', 'k')}"
        if shape == "rational_broken":
            G += rng.choice([" + 1/(n + 2*k + 9)", " + k/(n + 7)", " + p.integer(1)*k"])
    elif shape in ("classic", "classic_broken"):
        F = "p.func('binomial', [n, k])/p.integer(2)**n"
        G = "-p.func('binomial', [n, k - 1])/p.integer(2)**(n + 1)"
        if shape == "classic_broken":
            G = rng.choice(["-p.func('binomial', [n, k])/p.integer(2)**(n + 1)",
                            "p.func('binomial', [n, k - 1])/p.integer(2)**(n + 1)"])
    else:
        F, G = rng.choice([("p.integer(0)", "p.integer(0)"), ("p.integer(3)", "p.integer(0)"),
                           ("n", "p.integer(0)"), ("p.integer(0)", "k"), ("k", "n")])
    return Case([f"F = {F}", f"G = {G}"], "v.verify_wz_pair(F, G, n, k)", {"shape": shape})


def wz_holds_at(ns, nv, kv):
    vals = [finite(ns[w], {"n": a, "k": b}) for w, a, b in (("F", nv + 1, kv), ("F", nv, kv), ("G", nv, kv + 1),
                                                             ("G", nv, kv))]
    if any(x is None for x in vals):
        return None
    return vals[0] - vals[1] == vals[2] - vals[3]


@gen_wz_pair.check
def check_wz_pair(case, r, ns):
    if r not in (True, False):
        raise Fail("not a bool", got=repr(r))
    points = [(nv, kv) for nv in range(0, 6) for kv in range(-3, 6)]
    results = [wz_holds_at(ns, nv, kv) for nv, kv in points]
    if r:
        bad = [pt for pt, ok in zip(points, results) if ok is False]
        if bad:
            raise Fail(f"accepted as a WZ pair, but the identity fails at (n, k) = {bad[0]}", "False", "True")
        if not any(results):
            raise Unchecked("no point where the pair is defined")
        return
    if case.data["shape"] == "rational" or (case.data["shape"] == "trivial" and all(x for x in results)):
        raise Fail("a pair of rational functions of n and k that satisfies the WZ identity was not recognised",
                   "True", "False")


# --- telescope2d and telescope_md ----------------------------------------------------------------


def binom_src(a, b):
    return f"p.func('binomial', [{a}, {b}])"


TELESCOPE_2D = [
    lambda r: binom_src("n", "j") + "*" + binom_src("n", "k"),
    lambda r: binom_src("n", "j") + "*" + binom_src("j", "k"),
    lambda r: binom_src("n", "j") + "*" + binom_src("n", "k") + "*p.integer(-1)**(j + k)",
    lambda r: binom_src("n", "j") + "*" + binom_src("n", "k") + "/p.integer(2)**n",
    lambda r: binom_src("n", "j + k"),
    lambda r: binom_src("n", "j") + "*" + binom_src("j", "k") + "*p.integer(2)**k",
    lambda r: f"p.integer({r.choice([2, 3, -1])})**n*" + binom_src(f"p.integer({r.randint(1, 3)})", "j") + "*" +
    binom_src(f"p.integer({r.randint(1, 3)})", "k"),
]
TELESCOPE_1D = [
    lambda r: binom_src("n", "j"),
    lambda r: binom_src("n", "j") + f"*{r.choice(['p.integer(2)', 'p.integer(-1)', 'Q(1, 2)'])}**j",
    lambda r: binom_src("n + 1", "j"),
    lambda r: "p.integer(2)**n/(p.func('factorial', [j])*p.func('factorial', [3 - j]))",
    lambda r: f"p.integer({r.choice([2, 3])})**n*" + binom_src(f"p.integer({r.randint(1, 4)})", "j"),
]


@family("telescope2d_certificate", budget_ms=4000)
def gen_telescope2d(rng):
    term = rng.choice(TELESCOPE_2D)(rng)
    box = [0, rng.randint(1, 5), 0, rng.randint(1, 5)]
    return Case(["j = p.symbol('j')", f"f = {term}"], "v.telescope2d(f, n, j, k)", {"box": box, "indices": ["j", "k"]})


@family("telescope_md_certificate", budget_ms=4000)
def gen_telescope_md(rng):
    if rng.random() < 0.6:
        term, indices = rng.choice(TELESCOPE_1D)(rng), ["j"]
    else:
        term, indices = rng.choice(TELESCOPE_2D)(rng), ["j", "k"]
    box = [[rng.choice([0, 0, 1]), rng.randint(1, 5)] for _ in indices]
    return Case(["j = p.symbol('j')", f"f = {term}"], f"v.telescope_md(f, n, [{', '.join(indices)}])",
                {"box": box, "indices": indices})


def box_points(ranges):
    out = [{}]
    for name, (lo, hi) in ranges:
        out = [{**pt, name: v} for pt in out for v in range(lo, hi + 1)]
    return out


def check_telescoping(case, ns, coeffs, certs, status):
    """The telescoping relation at generic points, and the recurrence on the
    exact sums over the box where the verdict says it vanishes."""
    f, idx = ns["f"], case.data["indices"]
    J = len(coeffs) - 1
    checked = 0
    for nv in range(0, 5):
        a = [finite(c, {"n": nv}) for c in coeffs]
        if any(x is None for x in a):
            continue
        for pt in box_points([(x, (0, 3)) for x in idx]):
            F = [finite(f, {"n": nv + i, **pt}) for i in range(J + 1)]
            if None in F or 0 in F:
                continue
            rhs, ok = Fraction(0), True
            for t, x in enumerate(idx):
                up = {**pt, x: pt[x] + 1}
                Fu = finite(f, {"n": nv, **up})
                c0, c1 = finite(certs[t], {"n": nv, **pt}), finite(certs[t], {"n": nv, **up})
                if None in (Fu, c0, c1) or Fu == 0:
                    ok = False
                    break
                rhs += c1 * Fu - c0 * F[0]
            if not ok:
                continue
            same(sum(x * y for x, y in zip(a, F)), rhs, f"the telescoping relation fails at n = {nv}, {pt}")
            checked += 1
    if status["implies_sum_recurrence"] != (status["status"] != "unknown"):
        raise Fail("implies_sum_recurrence disagrees with the status", got=str(status))
    if status["status"] != "vanishes":
        if not checked:
            raise Unchecked("no generic point for the telescoping relation")
        return
    ranges = list(zip(idx, [tuple(b) for b in case.data["box_pairs"]]))

    def S(nv):
        total = Fraction(0)
        for pt in box_points(ranges):
            v = finite(f, {"n": nv, **pt})
            if v is None:
                return None
            total += v
        return total
    for nv in range(0, 6):
        a = [finite(c, {"n": nv}) for c in coeffs]
        sums = [S(nv + i) for i in range(J + 1)]
        if None in a or None in sums:
            continue
        total = sum(x * y for x, y in zip(a, sums))
        if total != 0:
            raise Fail(f"'vanishes' over {ranges}, but the recurrence fails on the exact sums at n = {nv}", "0",
                       str(total))


@gen_telescope2d.check
def check_telescope2d(case, r, ns):
    jl, jh, kl, kh = case.data["box"]
    status = r.boundary_status(jl, jh, kl, kh)
    case.data["box_pairs"] = [(jl, jh), (kl, kh)]
    check_telescoping(case, ns, r.coeffs, [r.cert1, r.cert2], status)


@gen_telescope_md.check
def check_telescope_md(case, r, ns):
    pairs = [tuple(b) for b in case.data["box"]]
    status = r.boundary_status(pairs)
    case.data["box_pairs"] = pairs
    check_telescoping(case, ns, r.coeffs(), r.certs(), status)


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_telescoping(request, family, index):
    assert_verdict(verdict_for(request, family, index))
