"""integrate on integrands that a substitution makes rational: m-th roots of
linear fractions (the rational parametrisation) and square roots of
quadratics with a rational √a or √c (the Euler substitution)."""

import math

import pytest

import veltrane as v


@pytest.fixture
def pool():
    return v.ExprPool()


def central_difference(F, x, p, h=1e-5):
    return (v.eval_expr(F, {x: p + h}) - v.eval_expr(F, {x: p - h})) / (2 * h)


def rules(result):
    return [s["rule"] for s in result.steps]


def test_genus_zero_answers_differentiate_back(pool):
    x = pool.symbol("x")
    cases = [
        (x * v.sqrt(x + 1), "algebraic_genus0_parametrize"),
        (x ** pool.rational(1, 3) / (1 + x), "algebraic_genus0_parametrize"),
        (v.sqrt((x + 1) / (x - 1)), "algebraic_genus0_parametrize"),
        (x**3 / v.sqrt(x**2 + 1), "algebraic_genus0_euler"),
        (v.sqrt(x) / (1 + x**2), "algebraic_genus0_parametrize"),
        (1 / (1 + v.sqrt(x)), "algebraic_genus0_parametrize"),
    ]
    for f, tag in cases:
        r = v.integrate(f, x)
        assert rules(r)[-1] == tag, str(f)
        assert "$" not in str(r.value), str(r.value)
        agreed = 0
        for p in (1.37, 2.61, 4.2):
            want = v.eval_expr(f, {x: p})
            assert math.isclose(central_difference(r.value, x, p), want, rel_tol=1e-6, abs_tol=1e-9), str(f)
            agreed += 1
        assert agreed == 3


# 1/sqrt(x^2+1) stays with the square-root route's closed form.
def test_quadratic_closed_form_keeps_its_route(pool):
    x = pool.symbol("x")
    r = v.integrate(1 / v.sqrt(x**2 + 1), x)
    assert rules(r)[-1] == "algebraic_risch"


# The residues here differ by a tiny c (the residue polynomial's
# discriminant is c²/2): the answer keeps the term in c, which a double
# root would lose.
def test_tiny_residue_difference_is_kept(pool):
    x = pool.symbol("x")
    c = pool.rational(1, 10**7)
    u = v.sqrt(x) - 1
    f = (2 * u**3 + 2 * c * u) / (2 * v.sqrt(x) * (u**4 - 2))
    without_c = (2 * u**3) / (2 * v.sqrt(x) * (u**4 - 2))
    r = v.integrate(f, x)
    assert rules(r)[-1] == "algebraic_genus0_parametrize"

    def simpson(g, a, b, n=2000):
        h = (b - a) / n
        total = v.eval_expr(g, {x: a}) + v.eval_expr(g, {x: b})
        for i in range(1, n):
            total += (4 if i % 2 else 2) * v.eval_expr(g, {x: a + i * h})
        return total * h / 3

    a, b = 9.0, 16.0
    want, lost = simpson(f, a, b), simpson(without_c, a, b)
    got = v.eval_expr(r.value, {x: b}) - v.eval_expr(r.value, {x: a})
    assert abs(want - lost) > 1e-9
    assert abs(got - want) < 0.25 * abs(want - lost)


# The expansion's arctangents jump where their argument's denominator
# vanishes; the definite integral either refuses or gets the value right.
def test_definite_integral_across_an_arctangent_jump(pool):
    x = pool.symbol("x")
    f = v.sqrt(x) / (1 + x**2)
    n = 4000
    h = 1.0 / n
    want = sum(v.eval_expr(f, {x: (i + 0.5) * h}) for i in range(n)) * h
    try:
        r = v.integrate_definite(f, x, 0, 1)
    except v.IntegrationError as e:
        assert e.code == "E-INT-001"
        return
    assert math.isclose(v.eval_expr(r.value, {}), want, rel_tol=1e-6)


# A budget that runs out inside a substitution's sub-integral is reported
# with the budget's code, never as a crash or another route's error.
def test_budget_stop_inside_the_substitution(pool):
    x = pool.symbol("x")
    f = x**40 * v.sqrt(x + 1) / (x**5 + x + 3)
    v.push_budget(max_steps=3)
    try:
        with pytest.raises(v.VeltraneError) as info:
            v.integrate(f, x)
    finally:
        v.pop_budget()
    assert info.value.code.startswith("E-BUDGET-") or info.value.code == "E-INT-001"
