"""Random compiled evaluation, numerical ODE integration and the rewriters
that must keep an expression's value.

Compiled functions are checked against the value the double-precision
semantics of a compiled function fixes: inputs are exact doubles, every
number is rounded once, a sum is the running sum in the pool's argument
order, a product the running product, a power the C library's pow and a
function one correctly rounded-ish library call; a value on the way that is
not finite, or a point outside a function's domain, gives NaN. The oracle
evaluates each node of the built expression in mpmath at 40 digits and
carries beside its value a rigorous first-order bound on the error that
those roundings can make (the sum of absolute values of the terms of each
sum, the products of magnitudes, the derivative of each function over the
argument's interval), so a cancellation makes a wide bound instead of a
false alarm; a point whose bound reaches a domain boundary or a jump is not
judged. Every batch form (flat lists, buffers, their parallel forms, the
compile cache, and batches long enough to run machine code) must give the
one-point call's value bit for bit.

The integrators are checked against a replica of the classical
Runge–Kutta scheme in mpmath (the same sample times in doubles, so the
engine may differ from it by rounding only) and, for the adaptive pair,
against the exact solution (a matrix exponential for linear systems,
closed forms for a few nonlinear ones, mpmath's Taylor integrator for the
pendulum) within a modest multiple of the requested tolerances. Inputs that
the integrators must refuse are refused with their own code.

Horner forms, collected terms and substitutions are read exactly in
Fractions at random rational points; a saved and reloaded pool gives back
every node under its id, printed and valued as before."""

import math
import os
import shutil
import tempfile
from fractions import Fraction

import mpmath
import pytest
from mpmath import mp

import random_oracle as O
from random_checks import expr_source_of_fraction as qsrc
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for

U = mpmath.mpf(2) ** -53
ETA = mpmath.mpf(2) ** -1074
DBL_MAX = mpmath.mpf(1.7976931348623157e308)
NAN = float("nan")

# --- random expressions over x and y ----------------------------------------------------------------

FUNCTIONS = ["sin", "cos", "tan", "exp", "log", "sqrt", "atan", "asin", "acos", "sinh", "cosh", "tanh", "asinh",
             "acosh", "atanh", "abs", "erf", "floor", "sign"]
CONSTANTS = ["p.integer(2)", "p.integer(-3)", "p.integer(7)", "Q(1, 3)", "Q(-5, 7)", "Q(1, 10)", "p.integer(10**20)",
             "Q(1, 10**30)", "Q(10**40 + 1, 10**40)", "p.float(0.1)", "p.float(-2.5e-8)", "pi", "p.integer(1)",
             "Q(2**60 + 1, 2**59)"]
# Functions with a value everywhere, for the sums of many trees.
TOTAL_FUNCTIONS = ["sin", "cos", "exp", "atan", "tanh", "sinh", "asinh", "abs", "erf", "cosh"]
EXPONENTS = ["2", "3", "-1", "-2", "5", "0", "Q(1, 2)", "Q(1, 3)", "Q(-3, 2)", "Q(5, 4)"]


def random_value_tree(rng, depth, leaves=("x", "y"), stop=0.18, functions=FUNCTIONS):
    if depth == 0 or rng.random() < stop:
        return rng.choice(list(leaves) * 3 + CONSTANTS)

    def sub():
        return random_value_tree(rng, depth - 1, leaves, stop, functions)
    roll = rng.random()
    if roll < 0.04 and functions is FUNCTIONS:
        cond = f"p.{rng.choice(['lt', 'gt', 'le'])}({sub()}, {rng.choice(CONSTANTS[:6])})"
        return f"v.piecewise([({cond}, {sub()})], {sub()})"
    if roll < 0.35:
        return f"v.{rng.choice(functions)}({sub()})"
    if roll < 0.5:
        return f"({sub()})**{rng.choice(EXPONENTS if functions is FUNCTIONS else EXPONENTS[:5])}"
    op = rng.choice(["+", "-", "*", "/", "+", "*"] if functions is FUNCTIONS else ["+", "-", "*", "+", "*"])
    a, b = sub(), sub()
    return f"({a} {op} {b})"


def special_double(rng, moderate=False):
    roll = rng.random()
    if moderate and 0.6 <= roll < 0.7:
        return rng.uniform(-30, 30)
    if roll < 0.25:
        return float(rng.randint(-4, 4))
    if roll < 0.5:
        return rng.uniform(-3, 3)
    if roll < 0.6:
        return rng.choice([1, -1]) * 10.0 ** rng.uniform(-300, -5)
    if roll < 0.7:
        return rng.choice([1, -1]) * 10.0 ** rng.uniform(5, 300)
    if roll < 0.8:
        return rng.choice([0.0, -0.0, 0.5, -0.5, 1.0, -1.0, math.pi / 2, 0.1, 1e-16, 1 + 2.0 ** -52])
    if roll < 0.85:
        return rng.choice([math.inf, -math.inf, NAN])
    # Near 1 and -1, where asin, acos, atanh and acosh meet their boundaries.
    return rng.choice([1, -1]) * (1 + rng.choice([1, -1]) * 10.0 ** rng.uniform(-16, -3))


def holds_piecewise(e):
    return any(n.node()[0] == "piecewise" for n in dag_nodes(e))


def dag_nodes(e, seen=None):
    seen = set() if seen is None else seen
    if e in seen:
        return seen
    seen.add(e)
    node = e.node()
    if node[0] in ("add", "mul"):
        for a in node[1]:
            dag_nodes(a, seen)
    elif node[0] == "pow":
        dag_nodes(node[1], seen)
        dag_nodes(node[2], seen)
    elif node[0] == "func":
        for a in node[2]:
            dag_nodes(a, seen)
    elif node[0] == "piecewise":
        for c, val in node[1]:
            dag_nodes(c, seen)
            dag_nodes(val, seen)
        dag_nodes(node[2], seen)
    elif node[0] == "predicate":
        for a in node[2]:
            dag_nodes(a, seen)
    return seen


# --- the double-precision semantics with an error bound ---------------------------------------------


class NoVerdict(Exception):
    """The rounding bound of a point reaches a domain boundary, a pole or a jump."""


class Rounded:
    """value: the exact value of a node in mpmath; err: a bound on how far
    the double a compiled function computes for it can be from that value;
    nan: the node is certainly undefined (the double is NaN); big: a value on
    the way may pass the range of doubles, so NaN is allowed."""

    __slots__ = ("value", "err", "nan", "big", "pole")

    def __init__(self, value=None, err=0, nan=False, big=False, pole=False):
        self.value, self.err, self.nan, self.big, self.pole = value, mpmath.mpf(err), nan, big, pole


def is_double(v):
    try:
        return abs(v) <= DBL_MAX and mpmath.mpf(float(v)) == v
    except OverflowError:
        return False


def _dist_to_half_pi_multiple(a):
    k = mpmath.nint(a / mp.pi - mpmath.mpf(1) / 2)
    return abs(a - (k + mpmath.mpf(1) / 2) * mp.pi)


def _deriv_bound(df, a, e, peak=None):
    """The largest |f'| on [a - e, a + e]: at an end, or at the point nearest a
    where |f'| peaks (peak(a)) when that lies inside; atan, tanh, erf and asinh
    are steepest at 0, sin and cos at a multiple of π/2."""
    points = [a - e, a, a + e]
    if peak is not None and abs(peak(a) - a) <= e:
        points.append(peak(a))
    return max(abs(df(t)) for t in points)


def _nearest_multiple_of_pi(a, shift=0):
    k = mpmath.nint(a / mp.pi - shift)
    return (k + shift) * mp.pi


# name: the point nearest a where |f'| has a local maximum (the functions
# whose |f'| is largest at an end of every interval have none).
_PEAK = {
    "sin": _nearest_multiple_of_pi,
    "cos": lambda a: _nearest_multiple_of_pi(a, mpmath.mpf(1) / 2),
    "atan": lambda a: mpmath.mpf(0),
    "tanh": lambda a: mpmath.mpf(0),
    "erf": lambda a: mpmath.mpf(0),
    "asinh": lambda a: mpmath.mpf(0),
}


# name: (f, f', domain test, distance to the nearest boundary or pole, cap of |f|)
_F = {
    "sin": (mpmath.sin, mpmath.cos, None, None, 1),
    "cos": (mpmath.cos, lambda a: -mpmath.sin(a), None, None, 1),
    "tan": (mpmath.tan, lambda a: 1 / mpmath.cos(a) ** 2, None, _dist_to_half_pi_multiple, None),
    "exp": (mpmath.exp, mpmath.exp, None, None, None),
    "log": (mpmath.log, lambda a: 1 / a, lambda a: a > 0, lambda a: abs(a), None),
    "sqrt": (mpmath.sqrt, lambda a: 1 / (2 * mpmath.sqrt(a)), lambda a: a >= 0, lambda a: abs(a), None),
    "atan": (mpmath.atan, lambda a: 1 / (1 + a * a), None, None, 2),
    "asin": (mpmath.asin, lambda a: 1 / mpmath.sqrt(1 - a * a), lambda a: abs(a) <= 1, lambda a: abs(1 - abs(a)), 2),
    "acos": (mpmath.acos, lambda a: 1 / mpmath.sqrt(1 - a * a), lambda a: abs(a) <= 1, lambda a: abs(1 - abs(a)), 4),
    "sinh": (mpmath.sinh, mpmath.cosh, None, None, None),
    "cosh": (mpmath.cosh, mpmath.sinh, None, None, None),
    "tanh": (mpmath.tanh, lambda a: 1 / mpmath.cosh(a) ** 2, None, None, 1),
    "asinh": (mpmath.asinh, lambda a: 1 / mpmath.sqrt(1 + a * a), None, None, None),
    "acosh": (mpmath.acosh, lambda a: 1 / mpmath.sqrt(a * a - 1), lambda a: a >= 1, lambda a: abs(a - 1), None),
    "atanh": (mpmath.atanh, lambda a: 1 / (1 - a * a), lambda a: abs(a) < 1, lambda a: abs(1 - abs(a)), None),
    "abs": (abs, lambda a: 1, None, None, None),
    "erf": (mpmath.erf, lambda a: 2 / mpmath.sqrt(mp.pi) * mpmath.exp(-a * a), None, None, 1),
}
# Units in the last place that a library routine may be off, beyond the correctly rounded result.
_ULPS = {"erf": 8, "acosh": 8, "asinh": 8}


class DoubleSemantics:
    def __init__(self, env):
        self.env = {k: mpmath.mpf(v) for k, v in env.items()}
        self.memo = {}

    def __call__(self, e):
        if e not in self.memo:
            self.memo[e] = self._node(e)
        return self.memo[e]

    @staticmethod
    def _input(v):
        if mpmath.isinf(v) or mpmath.isnan(v):
            # An input that is the root itself gives its own value back.
            return Rounded(mpmath.mpf(0), 0, nan=True, pole=True)
        return Rounded(v, 0)

    @staticmethod
    def _number(v):
        big = abs(v) > DBL_MAX
        return Rounded(v, U * abs(v) + ETA, big=big)

    def _node(self, e):
        node = e.node()
        tag = node[0]
        if tag == "symbol":
            name = node[1]
            if name in self.env:
                return self._input(self.env[name])
            if name == "pi":
                return Rounded(+mp.pi, U * 4)
            raise NoVerdict("a free symbol " + name)
        if tag == "piecewise":
            return self._piecewise(node)
        if tag == "integer":
            return self._number(mpmath.mpf(int(node[1])))
        if tag == "rational":
            return self._number(mpmath.mpf(int(node[1])) / int(node[2]))
        if tag == "float":
            return self._number(mpmath.mpf(float(node[1])))
        args = [self(a) for a in (node[1] if tag in ("add", "mul") else node[2] if tag == "func" else node[1:3])]
        nan = any(a.nan for a in args)
        big = any(a.big for a in args)
        if nan:
            return Rounded(mpmath.mpf(0), 0, nan=True, big=big)
        if tag == "add":
            total, err = mpmath.mpf(0), mpmath.mpf(0)
            for i, a in enumerate(args):
                total += a.value
                err += a.err
                # A correctly rounded operation on exact doubles whose result
                # is a double is exact.
                if i and not (err == 0 and is_double(total)):
                    err += U * (abs(total) + err) + ETA
                big = big or abs(total) + err > DBL_MAX
            return Rounded(total, err, big=big)
        if tag == "mul":
            # The running product 1·a₁·a₂·…: an error made at one step
            # (an underflow's absolute one too) grows with the later factors.
            exact, err, big_on_way = mpmath.mpf(1), mpmath.mpf(0), False
            for a in args:
                err = err * (abs(a.value) + a.err) + abs(exact) * a.err
                exact *= a.value
                if not (err == 0 and is_double(exact)):
                    err += U * (abs(exact) + err) + ETA
                big_on_way = big_on_way or abs(exact) + err > DBL_MAX
            return Rounded(exact, err, big=big or big_on_way)
        if tag == "pow":
            return self._pow(node, args[0], args[1], big)
        if tag == "func":
            if len(args) != 1:
                raise NoVerdict("a function of several arguments")
            return self._func(node[1], args[0], big)
        raise NoVerdict("node " + tag)

    def _piecewise(self, node):
        # Only the branch taken is evaluated; a condition is decided in
        # doubles, and undecided (NaN) when a side has no value.
        for cond, value in node[1]:
            word, sides = cond.node()[1], cond.node()[2]
            if word not in ("lt", "gt", "le", "ge") or len(sides) != 2:
                raise NoVerdict("a condition other than a comparison")
            if any(holds_piecewise(side) for side in sides):
                # The operands of a comparison are valued without Piecewise
                # (none there, unless the same node was valued before).
                raise NoVerdict("a Piecewise inside a condition")
            a, b = self(sides[0]), self(sides[1])
            if a.nan or b.nan:
                return Rounded(mpmath.mpf(0), 0, nan=True, big=a.big or b.big)
            if a.big or b.big or abs(a.value - b.value) <= a.err + b.err:
                raise NoVerdict("a condition that the rounding may decide either way")
            holds = {"lt": a.value < b.value, "gt": a.value > b.value, "le": a.value <= b.value,
                     "ge": a.value >= b.value}[word]
            if holds:
                return self(value)
        return self(node[2])

    def _pow(self, node, b, x, big):
        en = node[2].node()
        bv, be = b.value, b.err
        if en[0] == "integer":
            k = int(en[1])
            if k == 0:
                return Rounded(mpmath.mpf(1), 0, big=big)
            if bv == 0 and be == 0:
                # pow(±0, k) for k < 0 is ±∞: NaN below the root, the root's own value at it.
                return Rounded(mpmath.mpf(0), 0, nan=k < 0, big=big, pole=k < 0)
            if be >= abs(bv) / 4:
                if k < 0:
                    raise NoVerdict("a negative power of a base whose sign the rounding leaves open")
                upper = (abs(bv) + be) ** k
                return Rounded(bv ** k, upper + U * upper, big=big or upper > DBL_MAX)
            lo, hi = abs(bv) - be, abs(bv) + be
            v = bv ** k
            edge = max(abs(lo ** k), abs(hi ** k))
            if be == 0 and is_double(v):
                return Rounded(v, 0, big=big)
            err = max(abs(lo ** k - abs(v)), abs(hi ** k - abs(v))) + 2 * U * edge + ETA
            return Rounded(v, err, big=big or edge > DBL_MAX or (edge < mpmath.mpf(2) ** -1022 and k < 0))
        if en[0] not in ("rational", "float"):
            raise NoVerdict("a power with an exponent that is not a number")
        q = x.value
        qd = mpmath.mpf(float(q)) if en[0] == "rational" else q
        if be >= abs(bv) / 4:
            if bv == 0 and be == 0:
                return Rounded(mpmath.mpf(0), 0, nan=q < 0, big=big, pole=q < 0)
            raise NoVerdict("a real power of a base near zero")
        if bv < 0:
            return Rounded(mpmath.mpf(0), 0, nan=True, big=big)
        v = mpmath.power(bv, q)
        lo, hi = bv - be, bv + be
        slope = abs(q) * max(mpmath.power(lo, q - 1), mpmath.power(hi, q - 1))
        err = slope * be + abs(v * mpmath.log(bv)) * abs(q - qd) + 2 * U * abs(v) + ETA
        return Rounded(v, err, big=big or abs(v) + err > DBL_MAX)

    def _func(self, name, a, big):
        av, ae = a.value, a.err
        if name in ("floor", "sign"):
            if name == "floor":
                jump = min(av - mpmath.floor(av), mpmath.ceil(av) - av)
                value = mpmath.floor(av)
            else:
                jump = abs(av)
                value = mpmath.sign(av)
            if ae > 0 and ae >= jump:
                raise NoVerdict(f"{name} of a value whose rounding crosses a jump")
            return Rounded(value, 0, big=big)
        if name not in _F:
            raise NoVerdict("function " + name)
        if not mpmath.isfinite(av) or abs(av) > DBL_MAX:
            raise NoVerdict("a function of a value past the range of doubles")
        if name in ("exp", "sinh", "cosh"):
            if (av if name == "exp" else abs(av)) - ae > 711:
                # Certainly infinite in doubles: NaN below the root, ±∞ at it.
                return Rounded(mpmath.mpf(0), 0, nan=True, big=big, pole=True)
            if name == "exp" and av + ae < -746:
                return Rounded(mpmath.mpf(0), 2 * ETA, big=big)
        f, df, inside, dist, cap = _F[name]
        if ae == 0 and dist is not None and dist(av) == 0:
            # log 0, atanh ±1, sqrt 0, asin ±1, acosh 1: exact arguments on the edge.
            if name in ("log", "atanh"):
                return Rounded(mpmath.mpf(0), 0, nan=True, big=big, pole=True)
            return Rounded(f(av), U * abs(f(av)) * 4 + ETA, big=big)
        if inside is not None:
            lo_in, hi_in = inside(av - ae), inside(av + ae)
            if not lo_in and not hi_in and not inside(av):
                return Rounded(mpmath.mpf(0), 0, nan=True, big=big)
            if not (lo_in and hi_in):
                raise NoVerdict(f"{name} of a value whose rounding reaches its domain's boundary")
        if name in ("log", "atanh") and av - ae <= 0 < av + ae and name == "log":
            raise NoVerdict("log near 0")
        if dist is not None and ae > 0 and ae >= dist(av) / 4:
            raise NoVerdict(f"{name} of a value whose rounding comes near a boundary or a pole")
        v = f(av)
        if isinstance(v, mpmath.mpc):
            return Rounded(mpmath.mpf(0), 0, nan=True, big=big)
        if name == "atanh":
            # The f64 atanh is fixed as 0.5·log1p(2x/(1 − x)): the quotient is
            # rounded twice, and log1p near −1 magnifies that by 1/(1 + q).
            q = 2 * av / (1 - av)
            qerr = max(2 / (1 - av + ae) ** 2, 2 / (1 - av - ae) ** 2) * ae + 3 * U * abs(q) + ETA
            if qerr >= (1 + q) / 4:
                raise NoVerdict("atanh's quotient rounds near -1")
            err = qerr / (2 * (1 + q - qerr)) + 3 * U * abs(v) + 4 * ETA
            return Rounded(v, err, big=big)
        err = _deriv_bound(df, av, ae, _PEAK.get(name)) * ae if ae else mpmath.mpf(0)
        if cap is not None:
            err = min(err, mpmath.mpf(cap) * 2)
        err += _ULPS.get(name, 3) * U * abs(v) + 4 * ETA
        big = big or abs(v) + err > DBL_MAX
        if name in ("exp", "sinh", "cosh") and av + ae > 709:
            big = True
        return Rounded(v, err, big=big)


def judge_point(e, env, got, what, given=None):
    """Fails when got (a double) is not the value the semantics allow at env
    (symbol names to doubles) and given (compound inputs to doubles)."""
    try:
        with mp.workdps(40):
            sem = DoubleSemantics(env)
            for node, value in (given or {}).items():
                sem.memo[node] = sem._input(mpmath.mpf(value))
                env = {**env, str(node): value}
            r = sem(e)
    except NoVerdict:
        return False
    except (ZeroDivisionError, ValueError, OverflowError):
        return False
    if not r.nan and not mpmath.isfinite(r.value):
        return False
    point = ", ".join(f"{k}={v!r}" for k, v in env.items())
    if r.nan and r.pole and math.isinf(got):
        return True  # a pole at the root: pow(0, -1) and log(0) are infinite in doubles
    if r.nan:
        if not math.isnan(got):
            raise Fail(f"{what} at {point} is finite where the expression has no value", "nan", repr(got))
        return True
    if math.isnan(got) or math.isinf(got):
        if r.big:
            return True
        raise Fail(f"{what} at {point} is not finite", O.fmt(r.value, 17), repr(got))
    if r.big and abs(r.value) - r.err > DBL_MAX:
        # Past the range whatever the rounding did on the way.
        raise Fail(f"{what} at {point} is finite past the range of doubles", "nan", repr(got))
    tol = 2 * r.err + 2 * ETA
    if abs(mpmath.mpf(got) - r.value) > tol:
        raise Fail(f"{what} at {point} is off by more than the rounding allows (bound {O.fmt(tol, 3)})",
                   O.fmt(r.value, 17), repr(got))
    return True


# --- compiled functions ------------------------------------------------------------------------------

LONG_BATCH = (1 << 17) + 5


def run_compiled(e, inputs, points, long_batch=False):
    """Every way of calling a compiled function of e at the points: the
    engine side of a compile case (its snippet imports it)."""
    import numpy as np

    import veltrane as v

    f = v.compile_expr(e, inputs)
    n, m = len(points), len(inputs)
    out = {"n_inputs": f.n_inputs, "scalar": [f(list(q)) for q in points]}
    flat = [q[j] for j in range(m) for q in points]
    out["raw"] = f.call_batch_raw(flat, m, n)
    out["raw_par"] = f.call_batch_raw_par(flat, m, n)
    cols = [np.array([q[j] for q in points], dtype=float) for j in range(m)]
    for name, call in (("buffer", f.call_batch_buffer), ("buffer_par", f.call_batch_buffer_par)):
        buf = np.full(n, 7.0)
        call(cols, buf)
        out[name] = list(buf)
    cache = v.CompileCache()
    first = cache.compile(e, inputs)
    again = cache.compile(e, inputs)
    out["cached"] = [again(list(q)) for q in points]
    out["cached_first"] = [first(list(q)) for q in points]
    out["stats"] = cache.stats()
    if long_batch:
        reps = -(-LONG_BATCH // n)
        long_cols = [np.tile(c, reps)[:LONG_BATCH].copy() for c in cols]
        for name, call in (("long", f.call_batch_buffer), ("long_par", f.call_batch_buffer_par)):
            buf = np.full(LONG_BATCH, 7.0)
            call(long_cols, buf)
            out[name] = buf
    return out


def same_double(a, b):
    return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))


def compile_case(rng, size, long_batch=False):
    inputs = rng.choice([["x", "y"], ["x", "y"], ["x"], ["y", "x"], ["x", "y", "x"], [], ["x", "y", "s"]])
    leaves = tuple(sorted(set(inputs) - {"s"})) or ("pi",)
    if size == "native":
        # A sum of several trees: more than the interpreter's 64 distinct nodes.
        src = " + ".join(random_value_tree(rng, 5, leaves, 0.05, TOTAL_FUNCTIONS) for _ in range(rng.randint(6, 9)))
    else:
        src = random_value_tree(rng, rng.randint(1, 4), leaves)
    sub = None
    if "s" in inputs:
        # A compound input: the compiled function takes the value given for it.
        sub = random_value_tree(rng, 2, leaves, 0.0)
        src = f"{src} + v.{rng.choice(TOTAL_FUNCTIONS)}(s) * ({random_value_tree(rng, 1, leaves)})"
    points = []
    for _ in range(rng.randint(4, 14)):
        points.append([special_double(rng, moderate=size == "native") for _ in inputs])
    if not inputs:
        points = [[] for _ in range(rng.randint(1, 4))]
    setup = ["from test_random_numeric import run_compiled", 'inf, nan = float("inf"), float("nan")']
    setup += [f"s = {sub}"] if sub else []
    setup += [f"e = {src}", f"P = {points!r}"]
    call = f"run_compiled(e, [{', '.join(inputs)}], P{', long_batch=True' if long_batch else ''})"
    return Case(setup, call, {"inputs": inputs, "points": [[repr(c) for c in q] for q in points]}, budget_ms=20000)


def check_compiled(case, r, ns):
    e = ns["e"]
    inputs = case.data["inputs"]
    points = [[float(c) for c in q] for q in case.data["points"]]
    if r["n_inputs"] != len(inputs):
        raise Fail("n_inputs is not the length of the input list", str(len(inputs)), str(r["n_inputs"]))
    for form in ("raw", "raw_par", "buffer", "buffer_par", "cached", "cached_first"):
        for i, (a, b) in enumerate(zip(r["scalar"], r[form])):
            if not same_double(a, b):
                raise Fail(f"the {form} batch differs from the one-point call at point {i} {points[i]}", repr(a),
                           repr(b))
        if len(r[form]) != len(points):
            raise Fail(f"the {form} batch has the wrong length", str(len(points)), str(len(r[form])))
    stats = r["stats"]
    if (stats["len"], stats["compiles"], stats["hits"], stats["hit_rate"]) != (1.0, 1.0, 1.0, 0.5):
        raise Fail("a compile cache compiled one key twice", "len 1, compiles 1, hits 1", str(stats))
    if "long" in r:
        import numpy as np

        reps = -(-LONG_BATCH // len(points))
        want = np.tile(np.array(r["scalar"], dtype=float), reps)[:LONG_BATCH]
        for form in ("long", "long_par"):
            same = (r[form] == want) | (np.isnan(r[form]) & np.isnan(want))
            if not same.all():
                i = int(np.argmin(same))
                raise Fail(f"a batch of {LONG_BATCH} points differs from the one-point call at point {i}",
                           repr(float(want[i])), repr(float(r[form][i])))
    judged = 0
    for q, got in zip(points, r["scalar"]):
        # Of an input listed twice, the later position's value is the one taken.
        env = {}
        for name, value in zip(inputs, q):
            env[name] = value
        given = {ns["s"]: env.pop("s")} if "s" in env else {}
        judged += judge_point(e, env, got, "the compiled value", given)
    if not judged:
        raise Unchecked("no point could be judged")


@family("compile_value", budget_ms=20000)
def gen_compile_value(rng):
    return compile_case(rng, "small")


@gen_compile_value.check
def check_compile_value(case, r, ns):
    check_compiled(case, r, ns)


@family("compile_native_value", budget_ms=20000)
def gen_compile_native_value(rng):
    return compile_case(rng, "native")


@gen_compile_native_value.check
def check_compile_native_value(case, r, ns):
    if len(dag_nodes(ns["e"])) <= 64:
        raise Unchecked("the sum came out with at most 64 distinct nodes")
    check_compiled(case, r, ns)


@family("compile_long_batch", budget_ms=30000)
def gen_compile_long_batch(rng):
    return compile_case(rng, rng.choice(["small", "small", "native"]), long_batch=True)


@gen_compile_long_batch.check
def check_compile_long_batch(case, r, ns):
    check_compiled(case, r, ns)


def _names_undefined_constant(e, message):
    """Whether the refusal's message names a subexpression of e free of
    symbols (π aside) that has no value: a pole that rounding to doubles
    would hide, as in tan(π/2)."""
    head = "cannot compile "
    text = message[message.find(head) + len(head):message.find(": a compiled function")]
    truncated = text.endswith("…")
    text = text.rstrip("…")
    stack, seen = [e], set()
    while stack:
        s = stack.pop()
        if s in seen:
            continue
        seen.add(s)
        shown = str(s)
        if (shown.startswith(text) if truncated else shown == text) and not O.free_symbols(s):
            try:
                z = O.value(s)
                return not isinstance(z, bool) and mpmath.isinf(z)
            except O.Undefined:
                return True
            except O.NotAValue:
                return False
        node = s.node()
        if node[0] in ("add", "mul"):
            stack.extend(node[1])
        elif node[0] == "pow":
            stack.extend([node[1], node[2]])
        elif node[0] == "func":
            stack.extend(node[-1])
    return False


def compile_refusal(case, err, ns):
    # The refusals of a compiled function: an unknown function, a symbol that
    # is not an input, a constant past the range of doubles, and a constant
    # whose pole rounding would hide (tan(π/2), 1/sin(π)). The generator
    # uses known functions and lists every symbol, so only the last two may
    # come, the last only where a constant part has no value.
    if err.code == "E-JIT-006":
        return
    if err.code == "E-JIT-005" and _names_undefined_constant(ns["e"], str(err)):
        return
    raise Fail("refused to compile an expression of known functions of its inputs", "a CompiledFn",
               f"{err.code}: {err}")


gen_compile_value.refusal(compile_refusal)
gen_compile_native_value.refusal(compile_refusal)
gen_compile_long_batch.refusal(compile_refusal)


# --- emitted C, compiled by the system C compiler ----------------------------------------------------------


def c_library(source, tmp):
    """The emitted functions compiled into a shared library and loaded, or None without a C compiler."""
    import ctypes
    import subprocess

    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        return None
    path = os.path.join(tmp, "emitted.c")
    with open(path, "w") as f:
        f.write("#include <math.h>\n" + source)
    lib = os.path.join(tmp, "emitted.so")
    done = subprocess.run([cc, "-O0", "-fno-fast-math", "-shared", "-fPIC", "-o", lib, path, "-lm"],
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise Fail("the emitted C does not compile", "", done.stderr[:400])
    return ctypes.CDLL(lib)


@family("emit_c_value")
def gen_emit_c_value(rng):
    srcs = [random_value_tree(rng, rng.randint(1, 4)) for _ in range(rng.randint(2, 5))]
    points = [[special_double(rng), special_double(rng)] for _ in range(rng.randint(4, 10))]
    setup = [f"e{i} = {s}" for i, s in enumerate(srcs)]
    exprs = ", ".join(f"e{i}" for i in range(len(srcs)))
    call = f"(v.emit_c_expr(e0, [x, y]), v.emit_c_vec([{exprs}], [x, y]))"
    return Case(setup, call, {"n": len(srcs), "points": [[repr(c) for c in q] for q in points]})


@gen_emit_c_value.check
def check_emit_c_value(case, r, ns):
    import ctypes

    one, vec = r
    n = case.data["n"]
    tmp = tempfile.mkdtemp()
    try:
        lib = c_library(one.replace("double f(", "double emitted_f(") + "\n" + vec, tmp)
        if lib is None:
            raise Unchecked("no C compiler")
        f = lib.emitted_f
        f.restype, f.argtypes = ctypes.c_double, [ctypes.c_double, ctypes.c_double]
        fv = lib.eval_vec
        fv.restype = None
        fv.argtypes = [ctypes.c_double, ctypes.c_double, ctypes.POINTER(ctypes.c_double)]
        judged = 0
        for q in case.data["points"]:
            a, b = float(q[0]), float(q[1])
            out = (ctypes.c_double * n)()
            fv(a, b, out)
            got_one = f(a, b)
            if not same_double(got_one, out[0]):
                raise Fail("emit_c_expr and emit_c_vec give different values", repr(got_one), repr(out[0]))
            for i in range(n):
                judged += judge_c_point(ns[f"e{i}"], {"x": a, "y": b}, out[i], f"the emitted C of e{i}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    if not judged:
        raise Unchecked("no point could be judged")


def judge_c_point(e, env, got, what):
    """As judge_point, but C has no rule that a non-finite value on the way
    makes the point NaN: where the expression has no value, or a value may
    pass the range of doubles, any result is C's own."""
    try:
        with mp.workdps(40):
            r = DoubleSemantics(env)(e)
    except (NoVerdict, ZeroDivisionError, ValueError, OverflowError):
        return False
    if r.nan or r.big or not mpmath.isfinite(r.value):
        return False
    point = ", ".join(f"{k}={v!r}" for k, v in env.items())
    tol = 2 * r.err + 2 * ETA
    if math.isnan(got) or abs(mpmath.mpf(got) - r.value) > tol:
        raise Fail(f"{what} at {point} is off by more than the rounding allows (bound {O.fmt(tol, 3)})",
                   O.fmt(r.value, 17), repr(got))
    return True


@gen_emit_c_value.refusal
def refusal_emit_c_value(case, err, ns):
    raise Fail("refused to emit C for functions math.h has", "C source", f"{err.code}: {err}")


# --- numerical ODE integration -------------------------------------------------------------------------

STATES = ["x", "y", "z"]


def small_q(rng, spread=6, dens=(1, 1, 2, 3, 4, 5)):
    return Fraction(rng.randint(-spread, spread), rng.choice(dens))


def linear_problem(rng, T):
    """y' = A·y + c·t + b with A scaled so that ‖A‖·T stays below about 3."""
    d = rng.randint(1, 3)
    scale = Fraction(rng.choice([1, 1, 2, 3]), rng.choice([2, 3, 4, 6])) / max(T, Fraction(1, 2))
    A = [[small_q(rng, 3) * scale if rng.random() < 0.7 else Fraction(0) for _ in range(d)] for _ in range(d)]
    b = [small_q(rng) if rng.random() < 0.5 else Fraction(0) for _ in range(d)]
    c = [small_q(rng, 2) if rng.random() < 0.3 else Fraction(0) for _ in range(d)]
    rhs = []
    for i in range(d):
        terms = [f"{qsrc(A[i][j])}*{STATES[j]}" for j in range(d) if A[i][j]]
        terms += [f"{qsrc(c[i])}*t"] if c[i] else []
        terms += [qsrc(b[i])] if b[i] else []
        rhs.append(" + ".join(terms) if terms else "p.integer(0)")
    y0 = [float(small_q(rng, 9)) if rng.random() < 0.8 else rng.uniform(-5, 5) for _ in range(d)]
    return {"kind": "linear", "d": d, "rhs": rhs, "y0": y0, "A": [[str(a) for a in r] for r in A],
            "b": [str(q) for q in b], "c": [str(q) for q in c]}


NONLINEAR = ["logistic", "quadratic", "gauss", "cos", "riccati", "pendulum", "decay"]


def nonlinear_problem(rng, T):
    kind = rng.choice(NONLINEAR)
    if kind == "logistic":
        r, K = Fraction(rng.randint(1, 6), rng.choice([2, 3, 4])) / max(T, 1), Fraction(rng.randint(1, 9))
        # Starting at most a little above K: far above it the fixed step would be unstable.
        return {"kind": kind, "d": 1, "rhs": [f"{qsrc(r)}*y - {qsrc(r / K)}*y**2"],
                "y0": [rng.uniform(0.1, 1.5) * float(K)],
                "r": str(r), "K": str(K)}
    if kind == "quadratic":
        y0 = rng.uniform(-3, 3) or 1.0
        a = Fraction(rng.choice([-1, 1]) * rng.randint(1, 7), 10) / max(T, 1) / max(1, abs(Fraction(y0)))
        return {"kind": kind, "d": 1, "rhs": [f"{qsrc(a)}*y**2"], "y0": [y0], "a": str(a)}
    if kind == "gauss":
        return {"kind": kind, "d": 1, "rhs": ["-2*t*y"], "y0": [rng.uniform(-4, 4)]}
    if kind == "cos":
        return {"kind": kind, "d": 1, "rhs": ["v.cos(t)*y"], "y0": [rng.uniform(-4, 4)]}
    if kind == "riccati":
        return {"kind": kind, "d": 1, "rhs": ["1 + y**2"], "y0": [rng.uniform(-0.5, 0.5)]}
    if kind == "decay":
        # y' = -λ(y - cos t): stiff for large λ (the adaptive pair only).
        lam = 10 ** rng.randint(1, 3)
        return {"kind": kind, "d": 1, "rhs": [f"-{lam}*(y - v.cos(t))"], "y0": [rng.uniform(-2, 2)], "lam": lam}
    return {"kind": kind, "d": 2, "rhs": ["y", "-v.sin(x)"], "y0": [rng.uniform(-2, 2), rng.uniform(-1, 1)]}


def problem_for(rng, T, t0, method):
    prob = linear_problem(rng, T) if rng.random() < 0.5 else nonlinear_problem(rng, T)
    while prob["kind"] == "decay" and method == "rk4":
        prob = nonlinear_problem(rng, T)
    if prob["kind"] == "riccati":
        # Keep tan's argument t - t0 + atan(y0) away from its pole.
        T = min(T, Fraction(1))
    if prob["kind"] in ("gauss",):
        T = min(T, Fraction(2))
    return prob, T


def rhs_mp(prob):
    """The vector field in mpmath: f(t, Y) -> list."""
    kind = prob["kind"]
    if kind == "linear":
        A = [[mpmath.mpf(Fraction(a).numerator) / Fraction(a).denominator for a in r] for r in prob["A"]]
        b = [O_mp(q) for q in prob["b"]]
        c = [O_mp(q) for q in prob["c"]]
        return lambda t, Y: [sum((A[i][j] * Y[j] for j in range(len(Y))), mpmath.mpf(0)) + c[i] * t + b[i]
                             for i in range(len(Y))]
    if kind == "logistic":
        r, K = O_mp(prob["r"]), O_mp(prob["K"])
        return lambda t, Y: [r * Y[0] - r / K * Y[0] ** 2]
    if kind == "quadratic":
        a = O_mp(prob["a"])
        return lambda t, Y: [a * Y[0] ** 2]
    if kind == "gauss":
        return lambda t, Y: [-2 * t * Y[0]]
    if kind == "cos":
        return lambda t, Y: [mpmath.cos(t) * Y[0]]
    if kind == "riccati":
        return lambda t, Y: [1 + Y[0] ** 2]
    if kind == "decay":
        return lambda t, Y: [-prob["lam"] * (Y[0] - mpmath.cos(t))]
    return lambda t, Y: [Y[1], -mpmath.sin(Y[0])]


def O_mp(q):
    q = Fraction(q)
    return mpmath.mpf(q.numerator) / q.denominator


def exact_solution(prob, t0, y0):
    """t -> the exact state at t (mpmath), from (t0, y0)."""
    kind = prob["kind"]
    t0 = mpmath.mpf(t0)
    y0 = [mpmath.mpf(v) for v in y0]
    if kind == "linear":
        d = prob["d"]
        M = mpmath.zeros(d + 2, d + 2)
        for i in range(d):
            for j in range(d):
                M[i, j] = O_mp(prob["A"][i][j])
            M[i, d] = O_mp(prob["c"][i])
            M[i, d + 1] = O_mp(prob["b"][i])
        M[d, d + 1] = 1
        Y0 = mpmath.matrix(y0 + [t0, mpmath.mpf(1)])
        return lambda t: list((mpmath.expm(M * (mpmath.mpf(t) - t0)) * Y0)[:d])
    if kind == "logistic":
        r, K = O_mp(prob["r"]), O_mp(prob["K"])
        return lambda t: [K / (1 + (K / y0[0] - 1) * mpmath.exp(-r * (mpmath.mpf(t) - t0)))]
    if kind == "quadratic":
        a = O_mp(prob["a"])
        return lambda t: [y0[0] / (1 - a * y0[0] * (mpmath.mpf(t) - t0))]
    if kind == "gauss":
        return lambda t: [y0[0] * mpmath.exp(-(mpmath.mpf(t) ** 2 - t0 ** 2))]
    if kind == "cos":
        return lambda t: [y0[0] * mpmath.exp(mpmath.sin(t) - mpmath.sin(t0))]
    if kind == "riccati":
        return lambda t: [mpmath.tan(mpmath.mpf(t) - t0 + mpmath.atan(y0[0]))]
    if kind == "decay":
        lam = mpmath.mpf(prob["lam"])

        def particular(t):
            return (lam ** 2 * mpmath.cos(t) + lam * mpmath.sin(t)) / (lam ** 2 + 1)
        return lambda t: [particular(mpmath.mpf(t))
                          + (y0[0] - particular(t0)) * mpmath.exp(-lam * (mpmath.mpf(t) - t0))]
    return None  # the pendulum: no closed form; its energy is checked instead


def amplification(prob, t0, t1):
    """How much a change of the state grows from any time in [t0, t1] to t1
    (at least 1): the factor by which rounding errors can grow."""
    y0 = prob["y0"]
    worst = mpmath.mpf(1)
    if prob["kind"] == "pendulum":
        return 2 * (1 + abs(mpmath.mpf(t1) - t0))
    delta = mpmath.mpf(10) ** -12
    base = exact_solution(prob, t0, y0)(t1)
    for j in range(len(y0)):
        moved = list(y0)
        moved = [mpmath.mpf(v) for v in moved]
        moved[j] += delta * (1 + abs(moved[j]))
        end = exact_solution(prob, t0, moved)(t1)
        worst = max(worst, max(abs(a - b) for a, b in zip(end, base)) / (delta * (1 + abs(mpmath.mpf(y0[j])))))
    return worst


def rk4_times(t0, t1, h):
    times = [t0]
    t = t0
    while t < t1 and len(times) < 100000:
        t = t + min(h, t1 - t)
        times.append(t)
    return times


def rk4_replica(f, y0, t0, t1, h, stages=None):
    """The classical scheme in mpmath with the engine's sample times in doubles; the largest magnitude of a
    stage slope or stage state goes to stages[0] when a list is given."""
    Y = [mpmath.mpf(v) for v in y0]
    states = [Y]
    t = t0
    while t < t1:
        hh = min(h, t1 - t)
        half = hh * 0.5
        th, tn = t + half, t + hh
        mh, mhh = mpmath.mpf(half), mpmath.mpf(hh)
        k1 = f(mpmath.mpf(t), Y)
        k2 = f(mpmath.mpf(th), [a + mh * k for a, k in zip(Y, k1)])
        k3 = f(mpmath.mpf(th), [a + mh * k for a, k in zip(Y, k2)])
        k4 = f(mpmath.mpf(tn), [a + mhh * k for a, k in zip(Y, k3)])
        if stages is not None:
            stages[0] = max([stages[0]] + [abs(c) for k in (k1, k2, k3, k4) for c in k]
                            + [abs(a) + mh * abs(c) for a, c in zip(Y, k1 + k2)] + [abs(a) + mhh * abs(c) for a, c in zip(Y, k3)])
        Y = [a + mhh / 6 * ((p1 + 2 * p2) + 2 * p3 + p4) for a, p1, p2, p3, p4 in zip(Y, k1, k2, k3, k4)]
        states.append(Y)
        t = tn
    return states


# The Dormand–Prince 5(4) tableau: stage rows, the fifth-order weights and the error weights.
_DP_A = [[], [Fraction(1, 5)], [Fraction(3, 40), Fraction(9, 40)],
         [Fraction(44, 45), Fraction(-56, 15), Fraction(32, 9)],
         [Fraction(19372, 6561), Fraction(-25360, 2187), Fraction(64448, 6561), Fraction(-212, 729)],
         [Fraction(9017, 3168), Fraction(-355, 33), Fraction(46732, 5247), Fraction(49, 176), Fraction(-5103, 18656)]]
_DP_B = [Fraction(35, 384), 0, Fraction(500, 1113), Fraction(125, 192), Fraction(-2187, 6784), Fraction(11, 84)]
_DP_E = [Fraction(71, 57600), 0, Fraction(-71, 16695), Fraction(71, 1920), Fraction(-17253, 339200), Fraction(22, 525),
         Fraction(-1, 40)]


def dp_step(f, t, Y, h, rtol, atol):
    """One Dormand–Prince step in mpmath from (t, Y) with the step h (the
    stage times in doubles, as the integrator computes them): the
    fifth-order state and the error norm of the step control."""
    times = [t, t + h / 5.0, t + (h * 3.0) / 10.0, t + (h * 4.0) / 5.0, t + (h * 8.0) / 9.0, t + h]
    mh = mpmath.mpf(h)
    Y = [mpmath.mpf(c) for c in Y]
    ks = [f(mpmath.mpf(t), Y)]
    for j in range(1, 6):
        stage = [Y[i] + mh * sum((O_mp(a) * ks[l][i] for l, a in enumerate(_DP_A[j])), mpmath.mpf(0))
                 for i in range(len(Y))]
        ks.append(f(mpmath.mpf(times[j]), stage))
    y5 = [Y[i] + mh * sum((O_mp(w) * ks[l][i] for l, w in enumerate(_DP_B) if w), mpmath.mpf(0))
          for i in range(len(Y))]
    ks.append(f(mpmath.mpf(t + h), y5))
    total = mpmath.mpf(0)
    for i in range(len(Y)):
        e = mh * sum((O_mp(w) * ks[l][i] for l, w in enumerate(_DP_E) if w), mpmath.mpf(0))
        scale = atol + rtol * max(abs(Y[i]), abs(y5[i]))
        total += (e / scale) ** 2 if scale else (0 if e == 0 else mpmath.inf)
    kmax = max(abs(c) for k in ks for c in k)
    return y5, mpmath.sqrt(total / len(Y)), kmax


# Inputs the integrators must refuse, with the code they must refuse them with.
ODE_ERRORS = {"interval": "E-ODE-026", "y0_length": "E-ODE-025", "unknown_symbol": "E-ODE-024",
              "max_steps": "E-ODE-022", "non_finite": "E-ODE-023", "collapse": "E-ODE-021"}


def ode_case(rng, method):
    t0 = float(rng.choice([0, 0, 1, -1, Fraction(1, 2), Fraction(-7, 3), 10]))
    T = Fraction(rng.choice([1, 1, 2, 3, Fraction(1, 2), Fraction(5, 4)]))
    prob, T = problem_for(rng, T, t0, method)
    t1 = float(Fraction(t0) + T)
    y0 = list(prob["y0"])
    rhs = list(prob["rhs"])
    error = rng.choice(list(ODE_ERRORS)) if rng.random() < 0.2 else None
    names = STATES[:prob["d"]] if prob["kind"] != "pendulum" else ["x", "y"]
    if prob["kind"] not in ("linear", "pendulum"):
        names = ["y"]
    opts = {}
    if method == "rk4":
        opts["h"] = float(rng.choice([Fraction(1, 10), Fraction(1, 20), Fraction(1, 7), Fraction(1, 8), Fraction(3, 10),
                                      Fraction(1, 64), T / 3, T + 1]))
    else:
        opts["rtol"] = 10.0 ** -rng.randint(3, 10)
        opts["atol"] = 10.0 ** -rng.randint(6, 12)
        roll = rng.random()
        if roll < 0.1:
            opts["atol"] = 0.0  # a relative tolerance alone
        elif roll < 0.15:
            opts["rtol"] = 0.0  # an absolute one alone
        if rng.random() < 0.4:
            opts["h_init"] = rng.choice([1e-4, 0.1, 0.5, 2.0])
        if rng.random() < 0.4:
            opts["h_max"] = rng.choice([0.05, 0.25, 1.0])
    if error == "interval":
        t1 = rng.choice([t0, t0 - 1.0])
    elif error == "y0_length":
        y0 = y0 + [1.0] if rng.random() < 0.5 or len(y0) == 1 else y0[:-1]
    elif error == "unknown_symbol":
        rhs[rng.randrange(len(rhs))] += " + k"
    elif error == "max_steps":
        if method == "rk4":
            opts["max_steps"] = len(rk4_times(t0, t1, opts["h"])) - 2
        else:
            opts["h_max"] = float(T) / 4
            opts.pop("h_init", None)
            opts["max_steps"] = rng.choice([0, 1, 3])
    elif error == "non_finite":
        # A pole that a stage time hits exactly: 1/(t - c) with c on the grid of stage times.
        opts = {"h": 0.5} if method == "rk4" else {"h_init": 0.5, "h_max": 0.5, "rtol": 1.0, "atol": 1.0}
        t0, t1 = 0.0, 2.0
        rhs[0] += f" + 1/(t - {rng.choice([1, 2])})"
        if method == "rk45":
            # The adaptive pair's nodes do not land on 1 and 2 alike; t_end itself is a node.
            rhs[0] = prob["rhs"][0] + " + 1/(t - 2)"
    elif error == "collapse":
        if method == "rk4":
            error = None
        else:
            opts["h_init"], opts["h_min"] = 1e-9, 1e-8
    if error == "max_steps" and method == "rk4" and opts["max_steps"] < 0:
        error = None
        opts.pop("max_steps")
    setup = [f"o = v.ODE([{', '.join(names)}], [{', '.join(rhs)}], t)"]
    kw = "".join(f", {k}={v!r}" for k, v in opts.items())
    call = f"v.ode_integrate_{method}(o, {y0!r}, {t0!r}, {t1!r}{kw})"
    data = {"prob": prob, "t0": t0, "t1": t1, "opts": opts, "error": error, "method": method}
    return Case(setup, call, data, budget_ms=20000)


def rk4_overflows(case):
    """Whether the classical steps of a fixed-step case pass the range of doubles on the way."""
    d = case.data
    stages = [mpmath.mpf(0)]
    with mp.workdps(30):
        rk4_replica(rhs_mp(d["prob"]), d["prob"]["y0"], d["t0"], d["t1"], d["opts"]["h"], stages)
    return stages[0] > mpmath.mpf(2) ** 1020


def ode_refusal(case, err, ns):
    want = ODE_ERRORS.get(case.data["error"])
    if want is None and case.data["method"] == "rk4" and err.code == ODE_ERRORS["non_finite"] and rk4_overflows(case):
        return  # the steps themselves overflow: a non-finite stage is what the scheme meets
    if want is None:
        raise Fail("refused an ODE on an interval where its solution is smooth", "a trajectory", f"{err.code}: {err}")
    # A pole on the way makes the adaptive pair shrink its steps toward it: it may stop there first.
    allowed = {want, "E-ODE-021"} if case.data["error"] == "non_finite" and case.data["method"] == "rk45" else {want}
    if err.code not in allowed:
        raise Fail(f"refused with the wrong code ({case.data['error']})", want, f"{err.code}: {err}")


def check_trajectory_shape(case, r):
    t0, t1 = case.data["t0"], case.data["t1"]
    prob = case.data["prob"]
    if case.data["error"] is not None:
        raise Fail(f"accepted an input it must refuse ({case.data['error']})", ODE_ERRORS[case.data["error"]],
                   f"a trajectory of {len(r)} samples")
    ts, ys = r.t, r.y
    if len(ts) != len(ys) or len(r) != len(ts) or len(ts) < 2:
        raise Fail("the trajectory's lists disagree in length", "", f"{len(ts)}, {len(ys)}, {len(r)}")
    if ts[0] != t0 or ys[0] != [float(v) for v in prob["y0"]]:
        raise Fail("the trajectory does not start at (t_start, y0)", f"{t0}, {prob['y0']}", f"{ts[0]}, {ys[0]}")
    if any(not b > a for a, b in zip(ts, ts[1:])):
        raise Fail("the sample times do not increase", "", str(ts[:20]))
    if abs(ts[-1] - t1) > 4 * 2.0 ** -52 * max(1.0, abs(t1)) or r.t_final != ts[-1] or r.y_final() != ys[-1]:
        raise Fail("the trajectory does not end at t_end", repr(t1), repr(ts[-1]))
    if any(len(row) != prob["d"] or not all(math.isfinite(c) for c in row) for row in ys):
        raise Fail("a sampled state is not a finite vector of the system's size", "", "")
    return ts, ys


@family("ode_rk4", budget_ms=20000)
def gen_ode_rk4(rng):
    return ode_case(rng, "rk4")


@gen_ode_rk4.check
def check_ode_rk4(case, r, ns):
    ts, ys = check_trajectory_shape(case, r)
    prob, t0, t1, h = case.data["prob"], case.data["t0"], case.data["t1"], case.data["opts"]["h"]
    want_t = rk4_times(t0, t1, h)
    if ts != want_t:
        raise Fail("the fixed-step sample times are not t + min(h, t_end - t)", str(want_t[:12]), str(ts[:12]))
    with mp.workdps(30):
        states = rk4_replica(rhs_mp(prob), prob["y0"], t0, t1, h)
        S = amplification(prob, t0, t1)
        ymax = max(abs(c) for row in states for c in row) + 1
        tol = 64 * len(ts) * U * S * ymax * (1 + abs(mpmath.mpf(t1)))
        for i in sorted({0, len(ts) // 3, len(ts) // 2, len(ts) - 1}):
            for j, (want, got) in enumerate(zip(states[i], ys[i])):
                # A solution that grows fast amplifies the rounding of every step beyond the bound above; a
                # relative 1e-10 still tells the classical scheme from any other.
                if abs(want - got) > max(tol, mpmath.mpf(10) ** -10 * abs(want)):
                    raise Fail(f"state {j} at t = {ts[i]!r} is not the classical Runge-Kutta value "
                               f"(beyond a rounding bound of {O.fmt(tol, 3)})", O.fmt(want, 17), repr(got))


gen_ode_rk4.refusal(ode_refusal)


@family("ode_rk45", budget_ms=20000)
def gen_ode_rk45(rng):
    return ode_case(rng, "rk45")


@gen_ode_rk45.check
def check_ode_rk45(case, r, ns):
    ts, ys = check_trajectory_shape(case, r)
    prob, t0, t1, opts = case.data["prob"], case.data["t0"], case.data["t1"], case.data["opts"]
    h_max = opts.get("h_max", 1.0)
    steps = [b - a for a, b in zip(ts, ts[1:])]
    if any(s > h_max * (1 + 1e-12) for s in steps[1:]):
        raise Fail("a step after the first is longer than h_max", repr(h_max), repr(max(steps[1:])))
    rtol, atol = opts["rtol"], opts["atol"]
    with mp.workdps(30):
        exact = exact_solution(prob, t0, prob["y0"])
        S = amplification(prob, t0, t1)
        picks = sorted({len(ts) - 1} | {len(ts) * k // 8 for k in range(8)})
        if exact is None:
            # The pendulum x' = y, y' = -sin x keeps its energy y²/2 - cos x.
            def energy(state):
                return mpmath.mpf(state[1]) ** 2 / 2 - mpmath.cos(state[0])
            e0 = energy(ys[0])
            for i in picks:
                scale = max(1, abs(ys[i][0]), abs(ys[i][1]))
                tol = 30 * S * (rtol * scale + atol) * 2 * scale + 64 * len(ts) * U * S * scale
                if abs(energy(ys[i]) - e0) > tol:
                    raise Fail(f"the pendulum's energy at t = {ts[i]!r} drifts further than the tolerances allow "
                               f"(rtol {rtol}, atol {atol}, bound {O.fmt(tol, 3)})", O.fmt(e0, 17),
                               O.fmt(energy(ys[i]), 17))
            return
        # Each accepted step is one Dormand–Prince step from its start, of the
        # length it took, and its error norm is at most 1.
        count = len(ts) - 1
        f = rhs_mp(prob)
        for i in sorted({count * k // 40 for k in range(40)} | {count - 1}):
            h = ts[i + 1] - ts[i]
            y5, norm, kmax = dp_step(f, ts[i], ys[i], h, rtol, atol)
            for j, (w, got) in enumerate(zip(y5, ys[i + 1])):
                # The step's own length is known to the rounding of its end time.
                tol = 256 * U * (abs(w) + (abs(mpmath.mpf(h)) + max(abs(ts[i]), abs(ts[i + 1]))) * kmax) + 64 * ETA
                if abs(w - got) > tol:
                    raise Fail(f"the step from t = {ts[i]!r} to {ts[i + 1]!r} is not the Dormand-Prince step "
                               f"(state {j}, beyond a rounding bound of {O.fmt(tol, 3)})", O.fmt(w, 17), repr(got))
            if norm > 1.001 and h > 2 * opts.get("h_min", 1e-12):
                raise Fail(f"the step from t = {ts[i]!r} to {ts[i + 1]!r} was accepted with an error norm above 1",
                           "at most 1", O.fmt(norm, 6))
        if steps[0] > h_max * (1 + 1e-12):
            # A first step longer than h_max (h_init is not clamped) may be
            # accepted on an estimate that is far off: no global bound then.
            return
        # And the whole trajectory stays near the solution: the steps' errors,
        # grown by the problem's amplification, with room for estimates that
        # are off on long steps (the steps themselves are checked above).
        for i in picks:
            want = exact(ts[i])
            # Errors made earlier, where the state may have been larger, are carried along.
            scale = max(abs(c) for row in ys[:i + 1] for c in row)
            tol = 100 * i * S * (rtol * scale + atol) + 64 * len(ts) * U * S * (1 + scale)
            for j, (w, got) in enumerate(zip(want, ys[i])):
                if abs(w - got) > tol:
                    raise Fail(f"state {j} at t = {ts[i]!r} is further from the solution than its {i} steps allow "
                               f"(rtol {rtol}, atol {atol}, bound {O.fmt(tol, 3)})", O.fmt(w, 17), repr(got))


gen_ode_rk45.refusal(ode_refusal)


# --- exact values of rewritten expressions --------------------------------------------------------------


def exact_at(e, env):
    """e at env in Fractions: numbers, symbols, sums, products, integer
    powers, Piecewise and comparisons. Raises O.ExactUndefined at a pole and
    O.NotAValue for any other node."""
    memo = {}

    def value(a):
        if a in memo:
            return memo[a]
        node = a.node()
        if node[0] == "piecewise":
            out = None
            for cond, val in node[1]:
                if truth(cond):
                    out = value(val)
                    break
            else:
                out = value(node[2])
        elif node[0] == "predicate":
            out = truth(a)
        else:
            out = O._exact_value_of(node, env, value)
        memo[a] = out
        return out

    def truth(c):
        node = c.node()
        if node[0] != "predicate":
            raise O.NotAValue("a condition that is not a predicate")
        word, args = node[1], node[2]
        if word in ("true", "false"):
            return word == "true"
        if word in ("and", "or", "not"):
            vals = [truth(g) for g in args]
            return all(vals) if word == "and" else any(vals) if word == "or" else not vals[0]
        a, b = value(args[0]), value(args[1])
        return {"lt": a < b, "le": a <= b, "gt": a > b, "ge": a >= b, "eq": a == b, "ne": a != b}[word]
    return value(e)


def rational_points(rng, names, count):
    return [{nm: Fraction(rng.randint(-30, 30), rng.randint(1, 7)) for nm in names} for _ in range(count)]


# --- Horner form ----------------------------------------------------------------------------------------


def random_int_coeffs(rng):
    n = rng.choice([0, 1, 2, 3, 5, 8, 12])
    coeffs = []
    for _ in range(n + 1):
        roll = rng.random()
        coeffs.append(0 if roll < 0.3 else rng.choice([1, -1]) * rng.randint(2**60, 2**90) if roll < 0.4
                      else rng.randint(-9, 9))
    if rng.random() < 0.8 and coeffs[-1] == 0:
        coeffs[-1] = rng.choice([1, -1, 3])
    return coeffs


def poly_mul_int(p, q):
    out = [0] * (len(p) + len(q) - 1)
    for i, a in enumerate(p):
        for j, b in enumerate(q):
            out[i + j] += a * b
    return out


def int_poly_source(rng, coeffs):
    terms = []
    for i, c in enumerate(coeffs):
        if c == 0 and rng.random() < 0.8:
            continue
        power = "" if i == 0 else "x" if i == 1 else f"x**{i}"
        if not power:
            terms.append(f"p.integer({c})")
        else:
            terms.append(rng.choice([f"{c}*{power}", f"{power}*({c})", f"p.integer({c})*{power}"]))
    rng.shuffle(terms)
    return " + ".join(terms) or "p.integer(0)"


@family("horner_value")
def gen_horner_value(rng):
    shape = rng.choice(["expanded", "expanded", "factored", "power", "nested", "bad"])
    bad = None
    if shape == "expanded":
        coeffs = random_int_coeffs(rng)
        src = int_poly_source(rng, coeffs)
    elif shape == "factored":
        lead = rng.choice([1, -2, 3, 5])
        coeffs, parts = [lead], []
        for _ in range(rng.randint(1, 4)):
            a, b = rng.choice([1, 1, 2, -1, 3]), rng.randint(-4, 4)
            coeffs = poly_mul_int(coeffs, [b, a])
            parts.append(f"({a}*x + {b})")
        if rng.random() < 0.3:
            # A repeated root.
            coeffs = poly_mul_int(poly_mul_int(coeffs, [-1, 1]), [-1, 1])
            parts.append("(x - 1)**2")
        src = f"{lead}*" + " * ".join(parts)
    elif shape == "power":
        a, b = rng.choice([1, 2, -3]), rng.randint(-5, 5)
        k = rng.randint(0, 9) if rng.random() < 0.8 else rng.randint(20, 60)
        c, d = rng.randint(-3, 3) or 1, rng.randint(-9, 9)
        coeffs = [1]
        for _ in range(k):
            coeffs = poly_mul_int(coeffs, [b, a])
        coeffs = [c * q for q in coeffs]
        coeffs[0] += d
        src = f"{c}*({a}*x + {b})**{k} + {d}"
    elif shape == "nested":
        inner = random_int_coeffs(rng)[:4]
        outer = random_int_coeffs(rng)[:3]
        coeffs = [0]
        power = [1]
        for q in outer:
            coeffs = [a + b for a, b in zip_longest0(coeffs, [q * w for w in power])]
            power = poly_mul_int(power, inner)
        src = " + ".join(f"({q})*({int_poly_source(rng, inner)})**{i}" for i, q in enumerate(outer)) or "p.integer(0)"
    else:
        coeffs = random_int_coeffs(rng)
        bad = rng.choice(["rational", "function", "negative_power", "fractional_power", "parameter"])
        extra = {"rational": "Q(1, 2)*x", "function": "v.sin(x)", "negative_power": "x**-1",
                 "fractional_power": "x**Q(1, 2)", "parameter": "y*x"}[bad]
        src = f"{int_poly_source(rng, coeffs)} + {extra}"
    return Case([f"e = {src}"], "v.horner(e, x)", {"coeffs": [str(c) for c in coeffs], "bad": bad, "src": src})


def zip_longest0(a, b):
    n = max(len(a), len(b))
    return zip(a + [0] * (n - len(a)), b + [0] * (n - len(b)))


@gen_horner_value.check
def check_horner_value(case, r, ns):
    src = case.data["src"]
    coeffs = [Fraction(c) for c in case.data["coeffs"]]
    free = O.free_symbols(r) - {"x"}
    if free:
        raise Fail("the Horner form holds other symbols", "x only", str(r))
    if case.data["bad"] in ("function", "fractional_power"):
        raise Unchecked("a form of a non-polynomial input")
    rng_points = [Fraction(k, d) for k, d in ((0, 1), (1, 1), (-1, 1), (7, 3), (-13, 5), (2**40 + 1, 3), (-1, 2**30))]
    for x0 in rng_points:
        try:
            want = O.source_exact(src, {"x": x0, "y": Fraction(3, 7)})
        except O.NotAValue:
            raise Unchecked("an input that is not rational") from None
        if want is None:
            continue
        if case.data["bad"] is None and want != O.poly_eval(coeffs, x0):
            raise Unchecked("the generator's coefficients disagree with its source")
        try:
            got = exact_at(r, {"x": x0})
        except (O.NotAValue, O.ExactUndefined) as err:
            raise Fail(f"the Horner form cannot be read at x = {x0} ({err})", str(want), str(r)) from None
        if got != want:
            raise Fail(f"the Horner form's value at x = {x0} is not the polynomial's", str(want), f"{got}   ({r})")


@gen_horner_value.honest_refusal
def honest_horner_refusal(case, err, ns):
    # horner's documented refusal of what is not an integer polynomial in x: a ValueError without a code.
    return case.data["bad"] is not None and type(err) is ValueError


@gen_horner_value.refusal
def refusal_horner_value(case, err, ns):
    if case.data["bad"] is None:
        raise Fail("refused an integer polynomial", "its Horner form", f"{err.code}: {err}")


# --- like terms -------------------------------------------------------------------------------------------

MONOMIALS = [["x"], ["y"], ["x", "y"], ["x**2"], ["y**-1"], ["x**3", "y"], ["v.sin(x)"], ["v.exp(y)"], ["(x + 1)"],
             ["(x + y)**2"], ["x", "x"], ["y", "x**-1"]]


def like_term(rng, monomial):
    roll = rng.random()
    c = (Fraction(rng.randint(-9, 9), rng.choice([1, 1, 2, 3, 7])) if roll < 0.8
         else Fraction(rng.choice([1, -1]) * rng.randint(2**62, 2**70), rng.choice([1, 3])))
    factors = list(monomial) + [qsrc(c)]
    rng.shuffle(factors)
    if rng.random() < 0.3 and len(factors) > 1:
        return f"({factors[0]})*({' * '.join(factors[1:])})"
    return " * ".join(factors)


@family("collect_value")
def gen_collect_value(rng):
    chosen = rng.sample(MONOMIALS, rng.randint(1, 4))
    terms = []
    for _ in range(rng.randint(2, 10)):
        terms.append(like_term(rng, rng.choice(chosen)))
    if rng.random() < 0.3:
        # A sum that cancels to zero, or to one term.
        m = rng.choice(chosen)
        terms += [f"{' * '.join(m)} * 5", f"({' * '.join(m)}) * (-5)"]
    rng.shuffle(terms)
    src = " + ".join(terms)
    if rng.random() < 0.25:
        more = [like_term(rng, rng.choice(chosen)) for _ in range(2)]
        src = f"{rng.randint(-3, 3)}*({src}) + ({' + '.join(more)})"
        terms = [f"3*({t})" for t in terms] + more
    exact = not any("v." in part for m in chosen for part in m)
    return Case([f"e = {src}"], "v.collect_like_terms(e)", {"src": src, "exact": exact, "terms": terms})


@gen_collect_value.check
def check_collect_value(case, r, ns):
    value = r.value
    free = O.free_symbols(value) - {"x", "y"}
    if free:
        raise Fail("collected terms hold new symbols", "", str(value))
    rng = __import__("random").Random(case.data["src"])
    checked = 0
    for env in rational_points(rng, ["x", "y"], 8):
        if case.data["exact"]:
            want = O.source_exact(case.data["src"], env)
            if want is None:
                continue
            try:
                got = exact_at(value, env)
            except (O.NotAValue, O.ExactUndefined) as err:
                raise Fail(f"the collected form has no value at {env} ({err})", str(want), str(value)) from None
            if got != want:
                raise Fail(f"the collected form changes the value at {env}", str(want), f"{got}   ({value})")
        else:
            want = O.source_value(case.data["src"], env)
            if want is None:
                continue
            got = O.value(value, env)
            # Relative to the size of the terms: the source may cancel.
            with mp.workdps(40):
                size = sum(abs(O.source_value(t, env) or 0) for t in case.data["terms"])
            if abs(got - want) > mpmath.mpf(10) ** -30 * (1 + size + abs(want)):
                raise Fail(f"the collected form changes the value at {env}", O.fmt(want, 20), O.fmt(got, 20))
        checked += 1
    if not checked:
        raise Unchecked("the input has no value at any sample point")


# --- substitution -----------------------------------------------------------------------------------------


def rational_tree(rng, depth, leaves):
    if depth == 0 or rng.random() < 0.25:
        return rng.choice(list(leaves) + ["p.integer(2)", "Q(-1, 3)", "p.integer(5)", "Q(7, 2)"])
    op = rng.choice(["+", "-", "*", "/", "**"])
    if op == "**":
        return f"({rational_tree(rng, depth - 1, leaves)})**{rng.choice([2, 3, -1, 0])}"
    return f"({rational_tree(rng, depth - 1, leaves)} {op} {rational_tree(rng, depth - 1, leaves)})"


@family("subs_value")
def gen_subs_value(rng):
    src = rational_tree(rng, rng.randint(1, 4), ["x", "y", "x", "y"])
    condition = None
    if rng.random() < 0.3:
        condition = [rational_tree(rng, 1, ["x", "y"]), qsrc(Fraction(rng.randint(-6, 6), rng.choice([1, 2, 3])))]
        src = (f"v.piecewise([(p.{rng.choice(['lt', 'gt'])}({condition[0]}, {condition[1]}), {src})], "
               f"{rational_tree(rng, 2, ['x', 'y'])})")
    keys = rng.choice([["x"], ["y"], ["x", "y"], ["x", "y"]])
    mapping = {}
    for key in keys:
        roll = rng.random()
        if roll < 0.3:
            mapping[key] = qsrc(Fraction(rng.randint(-9, 9), rng.choice([1, 2, 5])))
        elif roll < 0.45:
            mapping[key] = {"x": "y", "y": "x"}[key]
        else:
            mapping[key] = rational_tree(rng, rng.randint(1, 3), ["x", "y", "z"])
    mtext = "{" + ", ".join(f"{k}: {v}" for k, v in mapping.items()) + "}"
    return Case([f"e = {src}"], f"v.subs(e, {mtext})", {"src": src, "mapping": mapping, "condition": condition})


@gen_subs_value.check
def check_subs_value(case, r, ns):
    src, mapping = case.data["src"], case.data["mapping"]
    rng = __import__("random").Random(src + str(mapping))
    allowed = {"x", "y"} - set(mapping)
    for m in mapping.values():
        allowed |= {nm for nm in ("x", "y", "z") if nm in m}
    free = O.free_symbols(r) - allowed
    if free:
        raise Fail("the substitution leaves a replaced symbol or adds one", ", ".join(sorted(allowed)), str(r))
    checked = 0
    for env in rational_points(rng, ["x", "y", "z"], 8):
        inner = dict(env)
        for key, m in mapping.items():
            image = O.source_exact(m, env)
            if image is None:
                break
            inner[key] = image
        else:
            want = O.source_exact(src, inner)
            if want is None:
                continue
            if near_a_condition(case.data["condition"], inner):
                continue
            try:
                got = exact_at(r, env)
            except (O.NotAValue, O.ExactUndefined) as err:
                raise Fail(f"the substituted expression has no value at {env} ({err})", str(want), str(r)) from None
            if got != want:
                raise Fail(f"the substituted expression's value at {env} is not the input's at the images",
                           str(want), f"{got}   ({r})")
            checked += 1
    if not checked:
        raise Unchecked("the input has no value at any sample point")


def near_a_condition(condition, env):
    """A Piecewise condition whose two sides are nearly equal: folded in doubles, it may go either way."""
    if condition is None:
        return False
    lhs, rhs = (O.source_exact(side, env) for side in condition)
    return lhs is None or abs(lhs - rhs) < Fraction(1, 10**9) * (1 + abs(lhs) + abs(rhs))


# --- the pool file ------------------------------------------------------------------------------------------

POOL_LEAVES = ["x", "y", "w", "pi", "oo", "I", "p.integer(10**40 + 7)", "p.integer(-2**64)", "Q(-3, 10**25)",
               "Q(22, 7)", "p.float(0.1)", "p.float(-0.0)", "p.float(5e-324)", "p.float(1.7976931348623157e308)",
               "p.float(float('nan'))", "p.float(float('inf'))", "p.integer(0)", "p.float(2.5)",
               "p.integer(10**1000 + 1)", "Q(1, 3**500)", "p.symbol('m', 'integer')", "p.symbol('c', 'complex')",
               "p.symbol('u', 'nonzero')", "p.symbol('x', 'positive')",
               "p.symbol('\u00e9\u03c0_1')", "p.float(-1e-310)"]
POOL_WRAPS = ["v.sin({0})", "v.exp({0})", "v.log({0})", "p.func('g', [{0}, {1}])", "p.func('h', [{0}])",
              "({0})**({1})", "({0} + {1})", "({0} * {1})", "({0} - {1})", "v.sqrt({0})",
              "v.piecewise([(p.lt({0}, {1}), {1}), (p.pred_and([p.gt({0}, x), p.le(y, {1})]), {0})], {0})",
              "p.big_o({0})", "p.forall(x, p.lt(x, {0}))", "p.exists(y, p.ge(y, {0}))",
              "p.pred_or([p.pred_not(p.pred_eq({0}, {1})), p.pred_ne({0}, y)])", "v.atan2({0}, {1})"]


def pool_tree(rng, depth):
    if depth == 0 or rng.random() < 0.2:
        return rng.choice(POOL_LEAVES)
    return rng.choice(POOL_WRAPS).format(pool_tree(rng, depth - 1), pool_tree(rng, depth - 1))


@family("pool_file_roundtrip")
def gen_pool_file_roundtrip(rng):
    srcs = [pool_tree(rng, rng.randint(1, 4)) for _ in range(rng.randint(1, 4))]
    setup = ["import os, tempfile", "path = os.path.join(tempfile.mkdtemp(), 'pool.vltp')",
             "w = p.symbol('w', 'positive')"] + [f"e{i} = {s}" for i, s in enumerate(srcs)]
    return Case(setup, "(p.save_to(path), v.ExprPool.load_from(path))[1]", {"srcs": srcs})


def node_shape(e, memo):
    """The node tree of e as nested tuples of texts."""
    if e in memo:
        return memo[e]
    node = e.node()

    def conv(item):
        if isinstance(item, list):
            return tuple(conv(i) for i in item)
        if isinstance(item, tuple):
            return tuple(conv(i) for i in item)
        if hasattr(item, "node"):
            return node_shape(item, memo)
        return repr(item)
    out = conv(list(node))
    memo[e] = out
    return out


@gen_pool_file_roundtrip.check
def check_pool_file_roundtrip(case, r, ns):
    import veltrane

    try:
        shutil.rmtree(os.path.dirname(ns["path"]))
    except OSError:
        pass
    if not isinstance(r, veltrane.ExprPool):
        raise Fail("load_from did not give a pool", "ExprPool", type(r).__name__)
    loaded = {"v": veltrane, "p": r}
    exec("x, y, z, t, k, n, a, b = (p.symbol(s) for s in 'x y z t k n a b'.split())\n"
         "Q, I, pi, oo = p.rational, p.imaginary_unit(), p.symbol('pi'), p.pos_infinity()\n"
         "w = p.symbol('w', 'positive')", loaded)
    for i, src in enumerate(case.data["srcs"]):
        old = ns[f"e{i}"]
        new = eval(src, loaded)  # noqa: S307 - the generator's own source
        if hash(new) != hash(old):
            raise Fail(f"rebuilding e{i} in the loaded pool makes a new node: the file lost or changed a node",
                       f"id {hash(old)}", f"id {hash(new)}")
        if str(new) != str(old) or new.display_latex() != old.display_latex():
            raise Fail(f"e{i} prints differently after the round trip", str(old), str(new))
        if node_shape(new, {}) != node_shape(old, {}):
            raise Fail(f"e{i}'s nodes differ after the round trip", str(node_shape(old, {}))[:300],
                       str(node_shape(new, {}))[:300])
        env = {"x": Fraction(3, 7), "y": Fraction(-5, 3), "w": Fraction(9, 4)}
        try:
            a = O.value(old, env)
        except Exception:  # noqa: BLE001 - a node the oracle cannot value (a quantifier, a complex power, ...)
            continue
        b = O.value(new, env)
        if a != b:
            raise Fail(f"e{i} has another value after the round trip", O.fmt(a, 20), O.fmt(b, 20))


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_numeric(request, family, index):
    assert_verdict(verdict_for(request, family, index))


# (expression, point, a double returned for it, whether evaluation in doubles may give that double)
JUDGED = [
    # Once 10⁴⁰/(10⁴⁰ + 1) rounds to 1, x + y·c − y may come out 0: atan then gives 0, though
    # the exact argument is −6·10²¹⁴ and atan' is small at both ends of the rounding's reach.
    ("v.atan(y / Q(10**40 + 1, 10**40) + (x - y))", {"x": -1.5832020203028565, "y": 7.500490780929289e254}, 0.0,
     True),
    ("v.atan(y / Q(10**40 + 1, 10**40) + (x - y))", {"x": -1.5832020203028565, "y": 1.0}, 0.0, False),
    # x·c − x may come out 0 as well: exp of it may be 1, though the exact value passes the range.
    ("v.exp(x * Q(10**40 + 1, 10**40) - x)", {"x": 1.0559285800621029e286}, 1.0, True),
    ("v.exp(x)", {"x": 710.0}, 1.7976931348623157e308, False),
]


@pytest.mark.parametrize("src, env, got, allowed", JUDGED)
def test_double_semantics_allows_what_the_rounding_reaches(src, env, got, allowed):
    import veltrane as v

    p = v.ExprPool()
    ns = {"v": v, "x": p.symbol("x"), "y": p.symbol("y"), "Q": p.rational}
    e = eval(src, ns)  # noqa: S307 - the table's own sources
    if allowed:
        assert judge_point(e, env, got, "the value")
    else:
        with pytest.raises(Fail):
            judge_point(e, env, got, "the value")
