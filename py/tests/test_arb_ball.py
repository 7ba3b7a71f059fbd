# The ArbBall class: construction, outward-rounded float views, arithmetic,
# the functions and their refusals, and the text form.
import math
import mpmath
import pytest

from decimal import Decimal
from fractions import Fraction

from veltrane import ArbBall, ExprPool, evaluate, interval_eval

X = ExprPool().symbol("x")


def test_exact_ball():
    b = ArbBall(1.0)
    assert b.is_exact and b.lo == b.mid == b.hi == 1.0 and b.rad == 0.0
    assert repr(b) == str(b) == "ArbBall(1.000000 ± 0.00e0)"


def test_negative_radius_is_taken_by_magnitude():
    b = ArbBall(1.0, -0.5)
    assert (b.lo, b.hi, b.rad) == (0.5, 1.5, 0.5)
    assert b.contains(1.5) and b.contains(0.5) and not b.contains(1.6) and not b.contains(math.nan)


@pytest.mark.parametrize("mid,rad,prec", [(1 / 3, 1e-30, 128), (1 / 3, 0.0, 2), (-7.25, 3.0, 10),
                                          (1e300, 1e290, 53), (5e-324, 0.0, 4)])
def test_float_views_enclose_the_midpoint(mid, rad, prec):
    b = ArbBall(mid, rad, prec)
    assert b.lo <= b.mid <= b.hi
    # The user's midpoint stays inside even when the precision cannot hold it.
    assert b.lo <= mid <= b.hi


def _results():
    # (ball, its true value as an mpmath function of nothing)
    x, third = ArbBall(0.5), ArbBall(1.0) / ArbBall(3.0)
    h = mpmath.mpf(0.5)

    def t():
        return mpmath.mpf(1) / 3

    return [(x.exp(), lambda: mpmath.exp(h)), (x.sin(), lambda: mpmath.sin(h)), (x.cos(), lambda: mpmath.cos(h)),
            (x.log(), lambda: mpmath.log(h)), (ArbBall(2.0).sqrt(), lambda: mpmath.sqrt(2)), (third, t),
            (-third, lambda: -t()), (third * ArbBall(1e300), lambda: t() * mpmath.mpf(1e300)),
            (third * ArbBall(1e-300), lambda: t() * mpmath.mpf(1e-300)),
            (ArbBall(2.0, 0.0, 400).sqrt(), lambda: mpmath.sqrt(2)),
            (ArbBall(2.0, 1e-30, 24).sqrt(), lambda: mpmath.sqrt(2)),
            (ArbBall(1.0, 0.5) / ArbBall(3.0), t)]


@pytest.mark.parametrize("b,true", _results(), ids=lambda v: repr(v) if isinstance(v, ArbBall) else "")
def test_mid_and_rad_enclose_the_true_value(b, true):
    # rad is the ball's own radius about its multiple-precision midpoint,
    # which lies within half a unit in the last place of the float mid.
    with mpmath.workprec(3000):
        v, mid, rad = true(), mpmath.mpf(b.mid), mpmath.mpf(b.rad)
        half_ulp = mpmath.mpf(math.ulp(b.mid)) / 2
        assert b.lo <= v <= b.hi
        assert mid - half_ulp - rad <= v <= mid + half_ulp + rad


# A midpoint or radius that is not a double is taken exactly: the ball
# holds the number asked, not only the double nearest to it, and a value
# tested against a ball is compared as given.
@pytest.mark.parametrize("ball, value, inside", [
    (lambda: ArbBall(Fraction(1, 10)), Fraction(1, 10), True),
    (lambda: ArbBall(Fraction(1, 10), prec=16), Fraction(1, 10), True),
    (lambda: ArbBall(Fraction(1, 10)), 0.1, False),  # the double lies above 1/10, outside the tiny radius
    (lambda: ArbBall(2**53 + 1), 2**53 + 1, True),
    (lambda: ArbBall(2**53 + 1), 2**53, False),
    (lambda: ArbBall(2**53 + 1, prec=53), 2**53 + 1, True),
    (lambda: ArbBall(1, Fraction(1, 3)), Fraction(4, 3), True),
    (lambda: ArbBall(Decimal("0.1")), Fraction(1, 10), True),
    (lambda: ArbBall(1.0), 1, True),
    (lambda: interval_eval(10 * X - 1, {X: ArbBall(Fraction(1, 10))}), 0, True),
    (lambda: evaluate(10 * X - 1, {X: ArbBall(Fraction(1, 10))}, mode="interval").value, 0, True),
])
def test_numbers_that_are_not_doubles_are_taken_exactly(ball, value, inside):
    assert ball().contains(value) is inside


def test_non_finite_ball_is_the_whole_line():
    b = ArbBall(math.nan)
    assert b.contains(3.0) and b.lo == -math.inf and b.hi == math.inf and not b.is_exact
    assert repr(ArbBall(math.inf)) == "ArbBall(inf ± 0.00e0)"
    assert repr(ArbBall(math.nan)).startswith("ArbBall(NaN ± ")
    assert ArbBall(math.nan).rad == math.inf


@pytest.mark.parametrize("mid,rad,text", [(0.5, 0.001, "ArbBall(0.500000 ± 1.00e-3)"),
                                          (1e20, 25.0, "ArbBall(100000000000000000000.000000 ± 2.50e1)"),
                                          (-2.0, 1.5e-300, "ArbBall(-2.000000 ± 1.50e-300)")])
def test_text_form(mid, rad, text):
    assert repr(ArbBall(mid, rad, 200)) == text


def test_arithmetic_encloses_the_exact_results():
    a, b = ArbBall(1.0, 0.25), ArbBall(2.0, 0.5)
    for ball, lo, hi in [(a + b, 2.25, 3.75), (a - b, -1.75, -0.25), (a * b, 1.125, 3.125),
                         (a / b, 0.3, 0.833), (-a, -1.25, -0.75)]:
        assert ball.lo <= lo and ball.hi >= hi and ball is not a
    assert (a.mid, a.rad, b.mid, b.rad) == (1.0, 0.25, 2.0, 0.5)  # operands unchanged


def test_functions_enclose_their_values():
    x = ArbBall(0.5, 1e-10)
    for ball, value in [(x.sin(), math.sin(0.5)), (x.cos(), math.cos(0.5)), (x.exp(), math.exp(0.5)),
                        (x.log(), math.log(0.5)), (x.sqrt(), math.sqrt(0.5))]:
        assert ball.contains(value) and ball.rad < 1e-9


def test_refusals():
    with pytest.raises(ValueError, match="^log undefined for a ball containing non-positive values$"):
        ArbBall(0.0, 1.0).log()
    with pytest.raises(ValueError, match="^sqrt undefined for a ball containing negative values$"):
        ArbBall(-1.0, 0.5).sqrt()
    with pytest.raises(ZeroDivisionError, match="^division by a ball containing zero$"):
        ArbBall(1.0) / ArbBall(0.0, 1.0)
    for other in (1.0, 2, "x"):
        with pytest.raises(TypeError):
            ArbBall(1.0) + other
        with pytest.raises(TypeError):
            other * ArbBall(1.0)
    with pytest.raises(ValueError, match=r"^precision must be between 1 and 16777216 bits \(got 0\)$"):
        ArbBall(1.0, prec=0)
    with pytest.raises(OverflowError):
        ArbBall(1.0, prec=-1)
    with pytest.raises(TypeError, match="argument 'mid'"):
        ArbBall("one")
    with pytest.raises(TypeError, match="argument 'prec'"):
        ArbBall(1.0, 0.0, 1.5)
    assert ArbBall(1.0, prec=16777216).is_exact


def test_ball_of_a_value_below_the_exponent_range_holds_it():
    import veltrane

    pool = ExprPool()
    x = pool.symbol("x")
    for f, mid in ((veltrane.exp(-x**2), 1e10), (veltrane.erfc(x), 1e6)):
        ball = interval_eval(f, {x: ArbBall(mid)})
        assert ball.hi > 0 and not ball.is_exact
    assert ArbBall(-1e40).exp().hi > 0
    y = pool.symbol("y")
    assert interval_eval(x**y, {x: ArbBall(1e-300), y: ArbBall(1e8)}).hi > 0
