"""integrate on genus-one radicands: answers in EllipticF, EllipticE and
EllipticPi, each holding on the interval of its Legendre reduction, where it
differentiates back numerically."""

import pytest

import veltrane as v


def central_difference(F, x, p, h=1e-6):
    return (v.eval_expr(F, {x: p + h}) - v.eval_expr(F, {x: p - h})) / (2 * h)


def test_elliptic_answers_differentiate_back_on_their_interval():
    pool = v.ExprPool()
    x = pool.symbol("x")
    cases = [
        # valid on each side of 0
        (1 / v.sqrt((x**2 + 1) * (x**2 + 4)), "genus1_elliptic_firstkind_output", (-2.5, -0.4, 0.6, 3.0)),
        # valid for x > 1
        (1 / v.sqrt(x**3 - x), "genus1_elliptic_firstkind_output", (1.2, 2.0, 5.0)),
        (v.sqrt(x**3 - x), "genus1_elliptic_higherkind_output", (1.3, 2.5, 4.0)),
        # a pole of B inside the interval: an EllipticPi term, real for x > 2
        (1 / ((x - 2) * v.sqrt(x**3 - x)), "genus1_elliptic_higherkind_output", (2.5, 3.0, 6.0)),
        (v.sqrt(x**4 + 1), "genus1_elliptic_higherkind_output", (-1.5, 0.3, 2.0)),
    ]
    for f, tag, points in cases:
        r = v.integrate(f, x)
        assert r.steps[-1]["rule"] == tag
        assert "Elliptic" in str(r.value)
        for p in points:
            want = v.eval_expr(f, {x: p})
            assert abs(central_difference(r.value, x, p) - want) < 1e-5 * (1 + abs(want))


def test_a_small_integrand_is_fitted_at_its_own_scale():
    # The fit and the samples compare against 1 + |f|: a multiple 10⁻¹⁰
    # once fitted terms whose derivative was wrong by a factor of 2 or more.
    pool = v.ExprPool()
    x = pool.symbol("x")
    for P, points in ((x**3 - x, (2.5, 3.0, 6.0)), (x**3 + 1, (0.3, 1.1, 2.6, 3.5))):
        f = pool.rational(1, 10**10) / ((x - 2) * v.sqrt(P))
        try:
            unit = v.integrate(1 / ((x - 2) * v.sqrt(P)), x)
        except v.IntegrationError:
            # Over x³ + 1 the coefficient of the EllipticPi term is no
            # constant the recognition knows: both scales are refused.
            assert P == x**3 + 1
            with pytest.raises(v.IntegrationError):
                v.integrate(f, x)
            continue
        r = v.integrate(f, x)
        assert r.steps[-1]["rule"] == "genus1_elliptic_higherkind_output"
        assert str(r.value) == str(v.simplify(pool.rational(1, 10**10) * unit.value).value)
        if P == x**3 - x:
            for p in points:
                want = v.eval_expr(f, {x: p})
                assert abs(central_difference(r.value, x, p) - want) < 1e-5 * abs(want)


def test_first_kind_form():
    pool = v.ExprPool()
    x = pool.symbol("x")
    r = v.integrate(1 / v.sqrt((x**2 + 1) * (x**2 + 4)), x)
    # ½·EllipticF(atan(−2/x), 3/4), the jump of the amplitude at 0
    assert str(r.value) == "(1/2 * EllipticF(atan((-2 * x^-1)), 3/4))"


def test_budget_stops_the_elliptic_outputs():
    pool = v.ExprPool()
    x = pool.symbol("x")
    v.push_budget(wall_ms=1)
    try:
        with pytest.raises(v.VeltraneError) as info:
            v.integrate(1 / ((x - 2) * v.sqrt(x**3 - x)), x)
    finally:
        v.pop_budget()
    assert info.value.code == "E-BUDGET-001"


def test_elliptic_constants_are_exact_or_the_route_refuses():
    # The reduction computes in doubles; an answer may only hold constants it
    # recognised exactly, so its derivative meets the integrand at 128 bits
    # and not just within the 1e-7 of a double-precision check.
    pool = v.ExprPool()
    x = pool.symbol("x")
    must_answer = [x**4 + 3 * x**2 + 2, 2 * x**4 + 3 * x**2 + 1, x**4 + 5 * x**2 + 6, x**4 + 7 * x**2 + 12]
    answer_or_refuse = [x**4 + 2 * x**2 + 3, x**4 - x**2 + 1, x**3 + x + 1, 3 * x**4 + x**2 + 2, x**4 + 4 * x**2 + 2]
    for P in must_answer + answer_or_refuse:
        f = 1 / v.sqrt(P)
        try:
            r = v.integrate(f, x)
        except v.IntegrationError:
            assert P in answer_or_refuse, str(P)
            continue
        assert r.verification["status"] in ("exactly_verified", "numerically_checked"), str(P)
        residual = v.diff(r.value, x).value - f
        for p in (0.7, 1.9, -1.3):
            ball = v.interval_eval(residual, {x: v.ArbBall(p, 0.0)})
            assert ball.contains(0.0) and ball.rad < 1e-25, (str(P), str(r.value), p)
