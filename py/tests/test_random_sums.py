"""Random sums, products, recurrences and creative telescoping, each checked by
brute force in exact Fractions: finite ranges term by term (a reversed range
of a sum read as minus the sum over the gap between the bounds, one of a
product as the empty product), symbolic bounds at n = 0..8, infinite sums
against mpmath.nsum, rsolve against the iterated recurrence, and a
Zeilberger recurrence on the exact sums from the start it claims."""

from fractions import Fraction

import mpmath
import pytest
from mpmath import mp

import random_checks as C
import random_oracle as O
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for


def frac_src(q):
    return C.expr_source_of_fraction(Fraction(q))


def bound_src(rng, value):
    """An integer bound written as an int, an Integer node, or an unsimplified
    expression with that value (−1·3, 2·3, 5 − 2)."""
    shape = rng.randrange(5)
    if shape == 0:
        return str(value)
    if shape == 1:
        return f"p.integer({value})"
    if shape == 2:
        return f"p.integer(-1)*p.integer({-value})"
    if shape == 3 and value % 2 == 0:
        return f"p.integer(2)*p.integer({value // 2})"
    return f"p.integer({value + 2}) - p.integer(2)"


def linear_factor(rng, avoid=()):
    """(c·k + d) with small integers whose zero −d/c is not one of avoid."""
    while True:
        c = rng.choice([1, 1, 1, 2, -1])
        d = rng.randint(-4, 4)
        if Fraction(-d, c) not in avoid:
            return f"({c}*k + {d})" if d else f"({c}*k)"


def zero_of(factor):
    """The zero of a factor written by linear_factor."""
    inner = factor.strip("()").replace("*k", "").split(" + ")
    return Fraction(-int(inner[1]) if len(inner) > 1 else 0, int(inner[0]))


def fraction_factors(rng, num_counts, den_counts):
    """Numerator and denominator factors with no zero in common: the term has
    no removable 0/0 point, whose reading would be a matter of convention."""
    den = [linear_factor(rng) for _ in range(rng.randint(*den_counts))]
    zeros = {zero_of(f) for f in den}
    num = [linear_factor(rng, zeros) for _ in range(rng.randint(*num_counts))]
    return num, den


def rational_term(rng):
    num, den = fraction_factors(rng, (0, 2), (1, 2))
    scale = rng.choice(["1", "2", "Q(1, 3)", "-1"])
    num_src = "*".join(num) if num else "1"
    term = f"{scale}*{num_src}/({'*'.join(den)})"
    if rng.random() < 0.25:
        term = f"p.integer({rng.choice([2, 3, -2])})**k*{term}" if rng.random() < 0.5 else \
            f"{term}*Q(1, {rng.choice([2, 3])})**k"
    return term


def exact_term(f, i):
    """The term at k = i in Fractions (a _Bound carries its parameters), or
    None at a pole."""
    term, env = (f.term, f.env) if isinstance(f, _Bound) else (f, {})
    try:
        return O.exact_value(term, {**env, "k": i})
    except O.ExactUndefined:
        return None


class _Bound:
    """A term with its parameters bound to Fractions."""

    def __init__(self, term, env):
        self.term, self.env = term, env


def brute_sum(f, lo, hi):
    """Σ_{k=lo}^{hi} f, a reversed range read as −Σ_{k=hi+1}^{lo−1}; None
    when a term of the summed range is undefined."""
    if hi >= lo:
        ks, sign = range(lo, hi + 1), 1
    else:
        ks, sign = range(hi + 1, lo), -1
    total = Fraction(0)
    for i in ks:
        t = exact_term(f, i)
        if t is None:
            return None
        total += t
    return sign * total


def brute_product(f, lo, hi):
    """Π_{k=lo}^{hi} f, 1 over an empty or reversed range; None at a pole."""
    total = Fraction(1)
    for i in range(lo, hi + 1):
        t = exact_term(f, i)
        if t is None:
            return None
        total *= t
    return total


def compare_exact(expected, got, what):
    if mpmath.isinf(got) or not O.close(C.mp_of(expected), got, mpmath.mpf(10) ** -25, mpmath.mpf(10) ** -25):
        raise Fail(what, str(expected), O.fmt(got, 25))


def check_numeric_range(case, r, ns, brute):
    lo, hi = case.data["lo"], case.data["hi"]
    expected = brute(ns["f"], lo, hi)
    v = C.require_value_expr(r)
    if expected is None:
        raise Fail(f"the range {lo}..{hi} holds a pole of the term and the call gave a value",
                   "a refusal (a pole in the range)", str(v))
    C.require_no_free_symbols(v, [], "the value")
    got = C.value_at(v, {}, 40, "the value")
    conds = C.conditions_of(r)
    if conds and not C.holds(conds, {}):
        raise Fail("a stated condition is false", got="; ".join(conds))
    compare_exact(expected, got, f"wrong value over {lo}..{hi}")


def check_symbolic(case, r, ns, brute, params=None):
    """The closed form at n = 0..8 (and the sampled parameters), where its
    stated conditions hold, against brute force over the range at that n."""
    v = C.require_value_expr(r)
    C.require_no_free_symbols(v, ["n", *(params or [])], "the closed form")
    conds = C.conditions_of(r)
    lo_of = eval("lambda n: " + case.data["lo"])  # noqa: S307 - the generator's own bound
    hi_of = eval("lambda n: " + case.data["hi"])  # noqa: S307
    samples = [{k2: Fraction(v2) for k2, v2 in s.items()} for s in case.data.get("samples") or [{}]]
    checked = poles = 0
    for sample in samples + (C.extra_samples(params) if params else []):
        if checked and sample not in samples:
            break  # the extra samples only serve when the conditions excluded every drawn one
        env_q = sample
        for nv in range(0, 9):
            lo, hi = lo_of(nv), hi_of(nv)
            if case.data.get("forward_only") and hi < lo - 1:
                continue
            env = {"n": mpmath.mpf(nv), **{k2: C.mp_of(q) for k2, q in env_q.items()}}
            if conds and not C.holds(conds, env):
                continue
            term = ns["f"]
            expected = brute(_Bound(term, env_q), lo, hi)
            if expected is None and hi < lo - 1:
                continue  # a pole in the gap of a reversed range: no condition is asked for
            if expected is None:
                try:
                    got = O.value(v, env, 40)
                except (O.Undefined, O.NotAValue):
                    poles += 1
                    continue  # undefined where the sum is: no value is claimed there
                raise Fail(f"at {C.fmt_env(env)} the range {lo}..{hi} holds a pole and no stated condition "
                           "excludes it", "a refusal or a condition", O.fmt(got) + "   closed form: " + str(v))
            got = C.value_at(v, env, 40, "the closed form")
            compare_exact(expected, got, f"wrong closed form at n = {nv}" + (f", {sample}" if sample else ""))
            checked += 1
    if not checked and poles:
        raise Fail("every n sampled puts a pole of the term in the range: a closed form (undefined there) "
                   "instead of a refusal", "a refusal", str(v))
    if not checked:
        raise Fail("the stated conditions exclude every sample", got="; ".join(conds))


def sum_case(f, lo_src, hi_src, data, fn="sum_definite", setup=()):
    return Case([*setup, f"f = {f}"], f"v.{fn}(f, k, {lo_src}, {hi_src})", data)


def shift_poly(p):
    """p(k + 1) for a Fraction polynomial, lowest degree first."""
    out = []
    for c in reversed(p):
        out = O.poly_mul(out, [Fraction(1), Fraction(1)]) if out else []
        out = [(out[i] if i < len(out) else 0) + (c if i == 0 else 0) for i in range(max(len(out), 1))]
    return O.poly_trim(out)


def telescoping_term(rng):
    """g(k + 1) − g(k) for a random rational g = A/B with linear factors,
    as one fraction: summable by construction, with the poles of g."""
    num = [[Fraction(rng.randint(-4, 4)), Fraction(rng.choice([1, -1, 2]))] for _ in range(rng.randint(0, 1))]
    den = [[Fraction(rng.randint(-4, 4)), Fraction(rng.choice([1, 1, 2, -1]))] for _ in range(rng.randint(1, 2))]
    A = [Fraction(rng.choice([1, 2, -3]))]
    for f in num:
        A = O.poly_mul(A, f)
    B = [Fraction(1)]
    for f in den:
        B = O.poly_mul(B, f)
    A1, B1 = shift_poly(A), shift_poly(B)
    top = [a - b for a, b in zip(*[x + [Fraction(0)] * (12 - len(x)) for x in (O.poly_mul(A1, B), O.poly_mul(A, B1))])]
    top = O.poly_trim(top)
    factors = [C.poly_source(f, "k") for f in den] + [C.poly_source(shift_poly(f), "k") for f in den]
    return f"({C.poly_source(top, 'k')})/(" + "*".join(f"({s})" for s in factors) + ")"


@family("sum_numeric_range")
def gen_sum_numeric_range(rng):
    shape = rng.random()
    if shape < 0.6:
        term = telescoping_term(rng)
    elif shape < 0.8:
        term = f"k**{rng.randint(0, 3)}*p.integer({rng.choice([2, 3, -2])})**k"
    else:
        term = rational_term(rng)
    lo, hi = rng.randint(-5, 6), rng.randint(-5, 8)
    shape = rng.random()
    if shape < 0.35:
        lo, hi = rng.randint(5, 9), rng.randint(4, 14)  # clear of the poles, which lie in [-4, 4]
    elif shape < 0.65:
        lo, hi = rng.randint(1, 6), rng.randint(-6, -1)  # a reversed range, its gap over the poles
    return sum_case(term, bound_src(rng, lo), bound_src(rng, hi), {"lo": lo, "hi": hi})


@gen_sum_numeric_range.check
def check_sum_numeric_range(case, r, ns):
    check_numeric_range(case, r, ns, brute_sum)


SYMBOLIC_RANGES = [("0", "n"), ("1", "n"), ("-n", "n"), ("3", "n"), ("0", "2*n"), ("1", "n + 2"), ("2", "2*n - 1"),
                   ("-2", "n")]


def range_srcs(lo, hi):
    """Engine source of a bound written in n."""
    def src(b):
        return b if "n" in b else f"p.integer({b})"
    return src(lo), src(hi)


@family("sum_symbolic_bound")
def gen_sum_symbolic_bound(rng):
    lo, hi = rng.choice(SYMBOLIC_RANGES)
    shape = rng.randrange(5)
    if shape == 0:
        term = rational_term(rng)
    elif shape == 4:
        term = telescoping_term(rng)
    elif shape == 1:
        term = f"k**{rng.randint(1, 4)}*p.integer({rng.choice([1, 2, 3, -1])})**k"
    elif shape == 2:
        a, b = rng.randint(1, 3), rng.randint(0, 3)
        term = f"1/(({a}*k + {b})*({a}*k + {a + b}))"
    else:
        term = f"{C.poly_source([Fraction(rng.randint(-3, 3)) for _ in range(rng.randint(1, 4))], 'k')}"
    los, his = range_srcs(lo, hi)
    return sum_case(term, los, his, {"lo": lo, "hi": hi})


@gen_sum_symbolic_bound.check
def check_sum_symbolic_bound(case, r, ns):
    check_symbolic(case, r, ns, brute_sum)


RATIO_ONE = ["(x/x)**k", "(x**0)**k", "(2*x/(x*2))**k", "(v.exp(x)*v.exp(-x))**k", "((x + 1)/(1 + x))**k",
             "(v.sin(x)**2 + v.cos(x)**2)**k"]


@family("sum_ratio_one")
def gen_sum_ratio_one(rng):
    term = rng.choice(RATIO_ONE)
    if rng.random() < 0.3:
        term = f"{term}*{rng.choice(['3', 'x'])}"
    lo, hi = rng.choice([("0", "n"), ("1", "n"), ("2", "n + 1")])
    los, his = range_srcs(lo, hi)
    samples = [{"x": str(Fraction(rng.randint(1, 9), rng.randint(1, 4)))} for _ in range(2)]
    return sum_case(term, los, his, {"lo": lo, "hi": hi, "samples": samples, "forward_only": True})


def mp_sum_symbolic(case, r, ns, params):
    """check_symbolic for terms that are not rational (exp, sin): the brute
    force in mpmath at 40 digits."""
    v = C.require_value_expr(r)
    C.require_no_free_symbols(v, ["n", *params], "the closed form")
    conds = C.conditions_of(r)
    lo_of = eval("lambda n: " + case.data["lo"])  # noqa: S307
    hi_of = eval("lambda n: " + case.data["hi"])  # noqa: S307
    checked = 0
    samples = [{k2: Fraction(v2) for k2, v2 in s.items()} for s in case.data["samples"]]
    for sample in samples + C.extra_samples(params):
        if checked and sample not in samples:
            break  # the extra samples only serve when the conditions excluded every drawn one
        for nv in range(0, 9):
            lo, hi = lo_of(nv), hi_of(nv)
            env = {"n": mpmath.mpf(nv), **{k2: C.mp_of(q) for k2, q in sample.items()}}
            if conds and not C.holds(conds, env):
                continue
            with mp.workdps(40):
                expected = sum(O.Converter({**env, "k": mpmath.mpf(i)})(ns["f"]) for i in range(lo, hi + 1))
            got = C.value_at(v, env, 40, "the closed form")
            if not O.close(expected, got, mpmath.mpf(10) ** -25, mpmath.mpf(10) ** -25):
                raise Fail(f"wrong closed form at n = {nv}, {sample}", O.fmt(expected), O.fmt(got))
            checked += 1
    if not checked:
        raise Fail("the stated conditions exclude every sample", got="; ".join(conds))


@gen_sum_ratio_one.check
def check_sum_ratio_one(case, r, ns):
    mp_sum_symbolic(case, r, ns, ["x"])


@family("sum_geometric_parameter")
def gen_sum_geometric_parameter(rng):
    base = rng.choice(["x", "2*x", "x/3", "x**2", "(x + 1)"])
    term = f"{rng.choice(['1', '3', 'x'])}*({base})**k"
    if rng.random() < 0.3:
        term = f"({base})**(2*k + 1)"
    if rng.random() < 0.5:
        lo, hi = rng.choice([("0", "n"), ("1", "n"), ("-2", "n"), ("3", "n")])
    else:
        a, b = rng.randint(-3, 3), rng.randint(-4, 6)
        lo, hi = str(a), str(b)
    los, his = range_srcs(lo, hi)
    samples = [{"x": str(Fraction(rng.choice([-3, -2, -1, 1, 2, 3, 5]), rng.randint(1, 4)))} for _ in range(2)]
    return sum_case(term, los, his, {"lo": lo, "hi": hi, "samples": samples})


@gen_sum_geometric_parameter.check
def check_sum_geometric_parameter(case, r, ns):
    check_symbolic(case, r, ns, brute_sum, ["x"])


INFINITE_SUMS = ["1/(k*(k + 1))", "1/p.integer(2)**k", "k/p.integer(2)**k", "1/(4*k**2 - 1)", "1/k**2", "1/k**4",
                 "{c}/k**6", "1/(k**2 + k)", "Q(1, 3)**k*k**2", "1/(k*(k + 2))", "p.integer(-1)**k/k**2",
                 "1/k**3", "{c}/(k**2*(k + 1)**2)"]
DIVERGENT_SUMS = ["1/k", "{c}/(k + 1)", "k/(k**2 + 1)"]


@family("sum_infinite")
def gen_sum_infinite(rng):
    divergent = rng.random() < 0.15
    if not divergent and rng.random() < 0.4:
        # The even zeta values, which the infinite route takes.
        term, lo = f"{rng.choice(['1', '3', 'Q(1, 2)', '-2'])}/k**{rng.choice([2, 4, 6, 8])}", 1
    else:
        term = rng.choice(DIVERGENT_SUMS if divergent else INFINITE_SUMS).format(c=rng.choice([1, 2, 3, -5]))
        lo = rng.choice([1, 1, 1, 2, 3])
    return sum_case(term, f"p.integer({lo})", "oo", {"lo": lo, "divergent": divergent})


@gen_sum_infinite.check
def check_sum_infinite(case, r, ns):
    v = C.require_value_expr(r)
    C.require_no_free_symbols(v, [], "the value")
    got = C.value_at(v, {}, 40, "the value")
    f = ns["f"]
    with mp.workdps(30):
        if case.data["divergent"]:
            if mpmath.isinf(got):
                raise Unchecked("an infinite value of a divergent sum")
            raise Fail("a divergent sum was given a finite value", "±∞ or a refusal", O.fmt(got))
        expected = mpmath.nsum(lambda i: O.Converter({"k": i})(f), [case.data["lo"], mpmath.inf])
        if mpmath.isinf(got) or not O.close(expected, got, mpmath.mpf(10) ** -20, mpmath.mpf(10) ** -20):
            raise Fail("wrong infinite sum", O.fmt(expected), O.fmt(got))


@family("product_numeric_range")
def gen_product_numeric_range(rng):
    num, den = fraction_factors(rng, (1, 2), (0, 2))
    term = "*".join(num) + (f"/({'*'.join(den)})" if den else "")
    lo, hi = rng.randint(-5, 5), rng.randint(-5, 7)
    if rng.random() < 0.3:
        lo, hi = max(lo, hi) + rng.randint(1, 3), min(lo, hi)
    return sum_case(term, bound_src(rng, lo), bound_src(rng, hi), {"lo": lo, "hi": hi}, "product_definite")


@gen_product_numeric_range.check
def check_product_numeric_range(case, r, ns):
    check_numeric_range(case, r, ns, brute_product)


@family("product_symbolic_bound")
def gen_product_symbolic_bound(rng):
    num, den = fraction_factors(rng, (1, 2), (0, 2))
    term = "*".join(num) + (f"/({'*'.join(den)})" if den else "")
    lo, hi = rng.choice([("1", "n"), ("0", "n"), ("-3", "n"), ("2", "n + 1"), ("-n", "n"), ("1", "2*n")])
    los, his = range_srcs(lo, hi)
    return sum_case(term, los, his, {"lo": lo, "hi": hi, "forward_only": True}, "product_definite")


@gen_product_symbolic_bound.check
def check_product_symbolic_bound(case, r, ns):
    check_symbolic(case, r, ns, brute_product)


# --- recurrences ---------------------------------------------------------------------------------


@family("rsolve_linear")
def gen_rsolve_linear(rng):
    order = rng.randint(1, 3)
    shape = rng.randrange(4)
    if shape < 3:
        roots = [rng.choice([1, 2, -1, 3, -2, Fraction(1, 2)]) for _ in range(order)]
        char = [Fraction(1)]
        for root in roots:
            char = O.poly_mul(char, [Fraction(-root), Fraction(1)])
    else:
        char = [Fraction(rng.randint(-3, 3)) for _ in range(order)] + [Fraction(1)]
        if char[0] == 0:
            char[0] = Fraction(1)
    coeffs = {order - i: c for i, c in enumerate(reversed(char))}  # shift → coefficient
    # Mostly the polynomial right-hand sides the route takes; now and then an
    # exponential one, which it refuses.
    rhs = rng.choice(["0", "0", "1", "n", "n**2", "3*n**3 - 1", "n + 2", "p.integer(2)**n"])
    lhs = " + ".join(f"{frac_src(c)}*p.func('f', [n + {s}])" for s, c in coeffs.items() if c)
    initials = {i: rng.randint(-3, 3) for i in range(order)}
    init_src = "{" + ", ".join(f"{i}: p.integer({v})" for i, v in initials.items()) + "}"
    return Case([f"eq = {lhs} - ({rhs})" if rhs != "0" else f"eq = {lhs}"],
                f"v.rsolve(eq, n, 'f', {init_src})",
                {"coeffs": {str(s): str(c) for s, c in coeffs.items()}, "rhs": rhs, "initials": initials,
                 "order": order})


def rhs_value(rhs, nv):
    return Fraction(eval(rhs.replace("p.integer(2)", "2").replace("p.integer(3)", "3"), {"n": nv}))  # noqa: S307


@gen_rsolve_linear.check
def check_rsolve_linear(case, r, ns):
    import veltrane

    if not isinstance(r, veltrane.Expr):
        raise Fail("rsolve returned no expression", got=type(r).__name__)
    C.require_no_free_symbols(r, ["n"], "the closed form")
    coeffs = {int(s): Fraction(c) for s, c in case.data["coeffs"].items()}
    order = case.data["order"]
    seq = {int(i): Fraction(v) for i, v in case.data["initials"].items()}
    lead = coeffs[order]
    for nv in range(0, 12):
        if nv + order in seq:
            continue
        acc = Fraction(rhs_value(case.data["rhs"], nv))
        for s, c in coeffs.items():
            if s != order:
                acc -= c * seq[nv + s]
        seq[nv + order] = acc / lead
    for nv in range(0, 12):
        got = C.value_at(r, {"n": mpmath.mpf(nv)}, 40, "the closed form")
        compare_exact(seq[nv], got, f"the closed form differs from the iterated recurrence at n = {nv}")


def binom(a, b):
    return f"p.func('binomial', [{a}, {b}])"


ZEIL_TERMS = [
    lambda r: binom("n", "k"),
    lambda r: binom("n", "k") + "**2",
    lambda r: binom("n", "k") + f"*p.integer({r.choice([2, 3, -1])})**k",
    lambda r: binom("n", "k") + "/(k + 1)",
    lambda r: binom("n", "k") + "*" + binom("n + k", "k"),
    lambda r: binom("2*n", "k"),
    lambda r: binom("n", "k") + "*k",
    lambda r: binom("n", "k") + "**3",
    lambda r: binom("n", "k") + "*" + binom(f"p.integer({r.randint(1, 3)})", "k"),
    lambda r: binom("n + k", "k") + f"*Q(1, {r.choice([2, 3])})**k",
]


@family("zeilberger_binomial", budget_ms=4000)
def gen_zeilberger_binomial(rng):
    term = rng.choice(ZEIL_TERMS)(rng)
    limits = rng.choice([None, ("0", "n"), ("0", "n + 1"), ("-2", "n"), ("1", "n"), ("0", "n - 1")])
    call = "v.zeilberger(f, n, k" + (f", limits=({limits[0]}, {limits[1]}))" if limits else ")")
    return Case([f"f = {term}"], call, {"limits": list(limits) if limits else ["0", "n"]})


@gen_zeilberger_binomial.check
def check_zeilberger_binomial(case, r, ns):
    if not r.implies_sum_recurrence:
        return  # nothing is claimed for the sums
    lo_of = eval("lambda n: " + case.data["limits"][0])  # noqa: S307
    hi_of = eval("lambda n: " + case.data["limits"][1])  # noqa: S307
    start = r.boundary_valid_from
    if start is None:
        raise Unchecked("no start is claimed")
    coeffs = r.coeffs
    rhs = r.boundary_rhs

    def S(nv):
        lo, hi = lo_of(nv), hi_of(nv)
        total = Fraction(0)
        for i in range(lo, hi + 1) if hi >= lo else ():
            try:
                total += O.exact_value(ns["f"], {"n": nv, "k": i})
            except O.ExactUndefined:
                raise Unchecked(f"the term is undefined at n = {nv}, k = {i}") from None
        return total
    for nv in range(max(start, 0), max(start, 0) + 6):
        lhs = Fraction(0)
        for j, c in enumerate(coeffs):
            try:
                cv = O.exact_value(c, {"n": nv})
            except O.ExactUndefined:
                raise Fail(f"a recurrence coefficient is undefined at n = {nv} within the claimed range",
                           got=str(c)) from None
            lhs += cv * S(nv + j)
        want = Fraction(0) if rhs is None else O.exact_value(rhs, {"n": nv})
        if lhs != want:
            raise Fail(f"the recurrence fails on the exact sums at n = {nv} (claimed from n = {start})",
                       str(want), str(lhs))


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_sum(request, family, index):
    assert_verdict(verdict_for(request, family, index))
