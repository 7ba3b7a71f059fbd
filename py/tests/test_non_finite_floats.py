"""A NaN or an infinity has no exact value: every route that turns a float
into exact work refuses it, naming what is wrong, and never reads it as 0, 1
or a huge integer. Symbolic work keeps it: NaN − NaN is NaN, not 0."""
import math

import pytest

import veltrane as v

NON_FINITE = [math.nan, math.inf, -math.inf]


@pytest.fixture
def p():
    return v.ExprPool()


# (call taking the pool and the non-finite float, exception, text it holds).
CALLS = [
    (lambda p, f: v.guess_relation([f, 1.0], precision_bits=64), ValueError,
     "argument 'constants': constant 0 is not a finite number"),
    (lambda p, f: v.guess_relation(["1", str(f)], precision_bits=64), ValueError,
     "argument 'constants': constant 1 is not a finite number"),
    (lambda p, f: v.sum_definite(p.float(f), p.symbol("k"), 0, p.symbol("n")), v.SumError, "has no finite value"),
    (lambda p, f: v.sum_definite(p.float(f) * p.symbol("k"), p.symbol("k"), 0, 3), v.SumError,
     "has no finite value"),
    (lambda p, f: v.sum_indefinite(p.float(f) * p.symbol("k"), p.symbol("k")), v.SumError, "has no finite value"),
    (lambda p, f: v.rsolve(p.func("a", [p.symbol("n") + 1]) - p.float(f) * p.func("a", [p.symbol("n")]),
                           p.symbol("n"), "a"), v.RsolveError, "rsolve: unsupported: the float "),
]


@pytest.mark.parametrize("f", NON_FINITE, ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize("call, error, text", CALLS)
def test_a_non_finite_float_is_refused(p, call, error, text, f):
    with pytest.raises(error) as info:
        call(p, f)
    assert text in str(info.value)


def test_finite_floats_still_convert(p):
    k = p.symbol("k")
    assert v.guess_relation([1.5, 3.0], precision_bits=64) in ([2, -1], [-2, 1])
    assert v.sum_definite(p.float(0.5) * k, k, 0, 3).value == p.float(0.5) * 6


# (label, expression built from the pool, x and the float): each simplifies
# to NaN for a NaN and for either infinity, as IEEE arithmetic gives.
TO_NAN = [
    ("f - f", lambda p, x, f: f - f),
    ("f * 0", lambda p, x, f: f * 0),
    ("f / f", lambda p, x, f: f / f),
    ("(x + f) - (x + f)", lambda p, x, f: (x + f) - (x + f)),
    ("x / f * f - x", lambda p, x, f: x / f * f - x),
]


@pytest.mark.parametrize("f", NON_FINITE, ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize("label, build", TO_NAN, ids=[row[0] for row in TO_NAN])
def test_cancelling_a_non_finite_float_gives_nan(p, label, build, f):
    x = p.symbol("x")
    e = build(p, x, p.float(f))
    for simplify in (v.simplify, v.simplify_expanded, v.simplify_par, v.simplify_egraph):
        assert simplify(e).value == p.float(math.nan), (simplify.__name__, label)


# Routes that carry a constant through the simplifier: the result keeps the
# NaN or the infinity instead of cancelling it away.
ROUTES = [
    ("diff(x + f)", lambda p, f: v.diff(p.symbol("x") + f, p.symbol("x"))),
    ("diff(x*f)", lambda p, f: v.diff(p.symbol("x") * f, p.symbol("x"))),
    ("integrate(f)", lambda p, f: v.integrate(f, p.symbol("x"))),
    ("integrate(x*f - x*f)", lambda p, f: v.integrate(p.symbol("x") * f - p.symbol("x") * f, p.symbol("x"))),
    ("laplace_transform(f)", lambda p, f: v.laplace_transform(f, p.symbol("t"), p.symbol("s"))),
    ("z_transform(f)", lambda p, f: v.z_transform(f, p.symbol("n"), p.symbol("z"))),
]


@pytest.mark.parametrize("f", NON_FINITE, ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize("label, call", ROUTES, ids=[row[0] for row in ROUTES])
def test_a_route_keeps_the_non_finite_float(p, label, call, f):
    result = call(p, p.float(f))
    text = str(getattr(result, "value", result))
    assert "NaN" in text or "inf" in text, (label, text)


# The infinity symbol is no number either: the polynomial and rational
# routes refuse an expression that holds it, where they would take ∞ for one
# more symbol and read x + ∞ − ∞ as x, and the simplifier keeps ∞ − ∞.
INFINITY_CALLS = [
    ("solve", lambda p, x, z: v.solve([z], [x]), v.SolverError),
    ("together", lambda p, x, z: v.together(1 / (x + p.pos_infinity()) - 1 / (x + p.pos_infinity())),
     v.ConversionError),
    ("resultant", lambda p, x, z: v.resultant(z, x**2 - 1, x), v.ResultantError),
    ("MultiPoly", lambda p, x, z: v.MultiPoly.from_symbolic(z, [x]), v.ConversionError),
    ("expr_to_gbpoly", lambda p, x, z: v.expr_to_gbpoly(z, [x]), ValueError),
    ("integrate", lambda p, x, z: v.integrate(z, x), v.IntegrationError),
]


@pytest.mark.parametrize("label, call, error", INFINITY_CALLS, ids=[row[0] for row in INFINITY_CALLS])
def test_an_expression_holding_infinity_is_refused(p, label, call, error):
    x = p.symbol("x")
    with pytest.raises(error) as info:
        call(p, x, x + p.pos_infinity() - p.pos_infinity())
    assert "holds ∞, which is not a number" in str(info.value)


def test_infinity_below_a_term_does_not_cancel(p):
    x, oo = p.symbol("x"), p.pos_infinity()
    for e in (2 * (x + oo) - 2 * (x + oo), (x + oo) / (x + oo), (x + oo) * 0):
        assert v.simplify(e).value not in (p.integer(0), p.integer(1))
