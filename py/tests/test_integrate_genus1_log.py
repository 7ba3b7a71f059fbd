"""integrate on genus-one integrands whose antiderivative is an algebraic
part plus one logarithm of a torsion divisor; every answer differentiates
back numerically (a central difference, independent of the engine's own
check)."""

import pytest

import veltrane as v


def central_difference(F, x, p, h=1e-6):
    return (v.eval_expr(F, {x: p + h}) - v.eval_expr(F, {x: p - h})) / (2 * h)


def test_torsion_logarithms_differentiate_back():
    pool = v.ExprPool()
    x = pool.symbol("x")
    y = v.sqrt(x**3 + 1)
    cases = [
        1 / (x * y),
        10**6 / (x * y),
        # y/x + (1/3)·log((y − 1)/(y + 1))
        (x**3 + 2 * x - 2) / (2 * x**2 * y),
    ]
    for f in cases:
        r = v.integrate(f, x)
        assert r.steps[-1]["rule"] == "genus1_elliptic_log"
        assert "log" in str(r.value)
        # real for x > 0, where √(x³+1) > 1
        for p in (0.4, 1.5, 3.2, 6.0):
            want = v.eval_expr(f, {x: p})
            assert abs(central_difference(r.value, x, p) - want) < 1e-5 * (1 + abs(want))


def test_the_closed_form_up_to_a_constant():
    pool = v.ExprPool()
    x = pool.symbol("x")
    y = v.sqrt(x**3 + 1)
    F = v.integrate(1 / (x * y), x).value
    want = pool.rational(1, 3) * v.log((y - 1) / (y + 1))
    d = [v.eval_expr(F, {x: p}) - v.eval_expr(want, {x: p}) for p in (0.5, 2.0, 4.5)]
    assert max(d) - min(d) < 1e-9


def test_a_residue_at_infinity_on_a_quartic_stays_a_refusal():
    pool = v.ExprPool()
    x = pool.symbol("x")
    with pytest.raises(v.IntegrationError) as info:
        v.integrate(x / v.sqrt(x**4 + 10 * x**2 - 96 * x - 71), x)
    assert info.value.code == "E-INT-001"


def test_a_non_elementary_part_is_no_logarithm():
    pool = v.ExprPool()
    x = pool.symbol("x")
    try:
        r = v.integrate(1 / ((x - 2) * v.sqrt(x**3 + 1)), x)
    except v.IntegrationError as e:
        assert e.code != "E-INT-004"
    else:
        assert r.steps[-1]["rule"] != "genus1_elliptic_log"
