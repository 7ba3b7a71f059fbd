"""Resultants, subresultant sequences, real-root isolation and refinement
from Python."""
from fractions import Fraction
import math

import pytest

import veltrane
from veltrane import RootInterval, real_roots, refine_root, resultant, subresultant_prs


@pytest.fixture
def xy():
    pool = veltrane.ExprPool()
    return pool, pool.symbol("x"), pool.symbol("y")


def exact(iv):
    (ln, ld), (hn, hd) = iv.lo_exact(), iv.hi_exact()
    return Fraction(int(ln), int(ld)), Fraction(int(hn), int(hd))


def intervals(poly, var):
    return [[str(e) for e in exact(iv)] for iv in real_roots(poly, var)]


@pytest.mark.parametrize("make, expected", [
    (lambda x: x**2 - 4, [["-2", "-2"], ["2", "2"]]),
    (lambda x: x**2 - 2, [["-3/2", "-1"], ["1", "3/2"]]),
    (lambda x: 3*x - 1, [["1/3", "1/3"]]),
    (lambda x: (x - 1)**2 * (x + 1), [["-1", "-1"], ["1", "1"]]),
    (lambda x: (x - 1) * (2*x**2 - 1), [["-3/4", "-1/2"], ["0", "1"], ["1", "1"]]),
    (lambda x: x**5 - 3*x + 1, [["-3/2", "-1"], ["0", "1/2"], ["1", "3/2"]]),
    (lambda x: x**4 - 10*x**2 + 1, [["-7/2", "-3"], ["-1/2", "0"], ["0", "1/2"], ["3", "7/2"]]),
    (lambda x: x**2/2 - 2, [["-2", "-2"], ["2", "2"]]),  # denominators cleared
    (lambda x: x**2 + 1, []),
    (lambda x: x, [["0", "0"]]),
])
def test_isolating_intervals(xy, make, expected):
    _, x, _ = xy
    assert intervals(make(x), x) == expected


def test_interval_views_and_repr(xy):
    _, x, _ = xy
    neg, pos = real_roots(x**2 - 4, x)
    assert repr(neg) == "RootInterval(-2)" and str(pos) == "RootInterval(2)"
    assert neg.lo_exact() == ("-2", "1") and neg.hi_exact() == ("-2", "1")
    lo, hi = real_roots(x**2 - 2, x)
    assert repr(lo) == "RootInterval(-1.5, -1)" and repr(hi) == "RootInterval(1, 1.5)"
    assert (hi.lo, hi.hi) == (1.0, 1.5) and isinstance(hi.lo, float)
    # Ends that differ exactly but not as floats print in the one-number form:
    # with leading coefficient 2^120 the interval of √2 narrows below 2^-120.
    close = real_roots(2**120 * x**2 - 2**121, x)[1]
    assert close.lo_exact() != close.hi_exact() and close.lo == close.hi
    assert repr(close) == "RootInterval(1.414213562373095)"
    # The float views truncate toward zero: 1/3 reads below the exact end.
    third = real_roots(3*x - 1, x)[0]
    assert third.lo == third.hi and Fraction(third.lo) < Fraction(1, 3)
    assert type(neg).__module__ == "veltrane"
    with pytest.raises(TypeError, match="No constructor defined"):
        RootInterval()


def test_refine_root(xy):
    _, x, _ = xy
    ivs = real_roots(x**2 - 2, x)
    ball = refine_root(x**2 - 2, ivs[1], x)
    assert isinstance(ball, veltrane.ArbBall)
    assert ball.mid == 1.414213562373095 and ball.rad == 2.0**-52
    assert ball.lo <= math.sqrt(2) <= ball.hi
    neg = refine_root(x**2 - 2, ivs[0], x)
    assert neg.lo <= -math.sqrt(2) <= neg.hi
    # A rational point: radius 0 when it is a double, small and positive otherwise.
    assert refine_root(x**2 - 4, real_roots(x**2 - 4, x)[1], x).rad == 0.0
    third = refine_root(3*x - 1, real_roots(3*x - 1, x)[0], x)
    assert 0 < third.rad < 1e-16 and third.lo <= 1/3 <= third.hi
    with pytest.raises(TypeError):
        refine_root(x**2 - 2, ivs[1], x, 100)  # no precision parameter
    with pytest.raises(TypeError, match="argument 'interval'"):
        refine_root(x**2 - 2, (1, 2), x)


def test_root_errors(xy):
    pool, x, y = xy
    with pytest.raises(veltrane.RealRootError) as info:
        real_roots(0*x, x)
    assert info.value.code == "E-ROOT-002"
    assert str(info.value) == ("[E-ROOT-002] zero polynomial has infinitely many roots (E-ROOT-002)\n"
                               "Remediation: real_roots is only defined for non-zero polynomials")
    with pytest.raises(veltrane.RealRootError) as info:
        real_roots(veltrane.sin(x), x)
    assert info.value.code == "E-ROOT-001" and str(info.value).startswith("[E-ROOT-001] not a polynomial: ")
    assert info.value.remediation == (
        "ensure the input is a polynomial expression with integer coefficients in a single variable")
    with pytest.raises(veltrane.RealRootError, match="E-ROOT-001"):
        real_roots(x + y, x)
    iv = real_roots(x**2 - 2, x)[1]
    with pytest.raises(veltrane.RealRootError) as info:
        refine_root(x**2/2 - 2, iv, x)  # integer coefficients only
    assert info.value.code == "E-ROOT-001"
    with pytest.raises(TypeError, match="argument 'poly'"):
        real_roots(2, x)
    other = veltrane.ExprPool().symbol("x")
    with pytest.raises(veltrane.PoolError):
        real_roots(x**2 - 2, other)


def test_budget_stops_isolation(xy):
    _, x, _ = xy
    veltrane.push_budget(max_steps=2)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            real_roots(x**4 - 10*x**2 + 1, x)
        assert info.value.code == "E-BUDGET-002"
    finally:
        veltrane.pop_budget()


def test_resultant(xy):
    _, x, y = xy
    r = resultant(x**2 + y**2 - 1, y - x, y)
    assert isinstance(r, veltrane.DerivedResult)
    assert str(r.value) == "(-1 + (2 * x^2))"
    assert str(resultant(x**2 - 1, x - 2, x).value) == "3"
    with pytest.raises(veltrane.ResultantError) as info:
        resultant(veltrane.sin(x), x, x)
    assert info.value.code == "E-RES-001"
    with pytest.raises(TypeError, match="argument 'q'"):
        resultant(x, 1.5, x)


def test_subresultant_prs(xy):
    _, x, _ = xy
    seq = subresultant_prs(x**2 - 1, x - 1, x)
    # The sequence starts with the two inputs, rebuilt as polynomials in x.
    assert [str(e) for e in seq[:2]] == ["(x^2 + -1)", "(x + -1)"]
    assert all(isinstance(e, veltrane.Expr) for e in seq)
    with pytest.raises(veltrane.ResultantError):
        subresultant_prs(veltrane.sin(x), x, x)
