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
        r = v.integrate(f, x)
        assert r.steps[-1]["rule"] == "genus1_elliptic_higherkind_output"
        unit = v.integrate(1 / ((x - 2) * v.sqrt(P)), x)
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
