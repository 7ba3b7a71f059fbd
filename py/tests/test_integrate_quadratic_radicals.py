"""integrate on square roots of quadratics that the first Euler
substitutions leave: √a as a symbol (the general Euler substitution), a
rational point of the conic, and arcsines for a < 0 with two real roots."""

import math

import pytest

import veltrane as v


@pytest.fixture
def pool():
    return v.ExprPool()


def central_difference(F, x, p, h=1e-6):
    return (v.eval_expr(F, {x: p + h}) - v.eval_expr(F, {x: p - h})) / (2 * h)


def test_each_route_answers_and_differentiates_back(pool):
    x = pool.symbol("x")
    cases = [
        (x**2 * v.sqrt(2 * x**2 + 3 * x + 5), "algebraic_genus0_euler_general", (0.4, 1.3, 2.7)),
        (1 / (x * v.sqrt(2 - x**2)), "algebraic_genus0_euler_conic_point", (-1.3, -0.6, -0.3)),
        (v.sqrt(1 - x**2), "algebraic_arcsin_quadratic", (-0.7, 0.1, 0.6)),
        (1 / v.sqrt(2 * x - x**2), "algebraic_arcsin_quadratic", (0.3, 1.0, 1.8)),
        (x**3 * v.sqrt(4 - x**2), "algebraic_arcsin_quadratic", (-1.5, 0.2, 1.9)),
    ]
    for f, tag, points in cases:
        r = v.integrate(f, x)
        assert r.steps[-1]["rule"] == tag, str(f)
        assert "$" not in str(r.value), str(r.value)
        for p in points:
            want = v.eval_expr(f, {x: p})
            assert math.isclose(central_difference(r.value, x, p), want, rel_tol=1e-6, abs_tol=1e-8), (str(f), p)


def test_arcsine_closed_forms(pool):
    x = pool.symbol("x")
    assert str(v.integrate(1 / v.sqrt(1 - x**2), x).value) == "asin(x)"


# 1/(x·√(1 − x²)) is not a polynomial over √P; the arcsine route leaves it
# and an Euler substitution answers (its logarithm is real for x < 0).
def test_reciprocal_times_circle_goes_to_a_substitution(pool):
    x = pool.symbol("x")
    f = 1 / (x * v.sqrt(1 - x**2))
    r = v.integrate(f, x)
    assert r.steps[-1]["rule"] != "algebraic_arcsin_quadratic"
    for p in (-0.3, -0.7):
        assert math.isclose(central_difference(r.value, x, p), v.eval_expr(f, {x: p}), rel_tol=1e-6)


# A conic without a real point declines every route: a coded error, not a
# crash.
def test_no_real_point_is_a_coded_refusal(pool):
    x = pool.symbol("x")
    with pytest.raises(v.VeltraneError) as info:
        v.integrate(1 / v.sqrt(-x**2 - 1), x)
    assert info.value.code.startswith("E-")


def test_budget_stop_inside_the_routes(pool):
    x = pool.symbol("x")
    for f in (x**2 * v.sqrt(2 * x**2 + 3 * x + 5), 1 / (x * v.sqrt(2 - x**2))):
        v.push_budget(max_steps=3)
        try:
            with pytest.raises(v.VeltraneError) as info:
                v.integrate(f, x)
        finally:
            v.pop_budget()
        assert info.value.code.startswith("E-BUDGET-") or info.value.code == "E-INT-001"


# A high power over a circle builds a large polynomial in the arcsine route;
# a wall-clock budget stops it with the budget's code.
def test_wall_clock_stops_a_high_power_over_a_circle(pool):
    x = pool.symbol("x")
    v.push_budget(wall_ms=300)
    try:
        with pytest.raises(v.VeltraneError) as info:
            v.integrate(x**300 * v.sqrt(2 * x - x**2), x)
    finally:
        v.pop_budget()
    assert info.value.code.startswith("E-BUDGET-")
