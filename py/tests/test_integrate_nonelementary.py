"""integrate answers in special functions and by parts, or proves there is no elementary answer."""

import math

import pytest

import veltrane as v


@pytest.fixture
def pool():
    return v.ExprPool()


def agrees(pool, x, F, f, points=(0.37, 0.91, 1.42, 2.17)):
    pi = pool.symbol("pi", "positive")
    d = v.diff(F, x).value
    for p in points:
        env = {x: p, pi: math.pi}
        want = v.eval_expr(f, env)
        assert math.isclose(v.eval_expr(d, env), want, rel_tol=1e-9, abs_tol=1e-12), (str(f), p)


def test_special_functions_and_by_parts(pool):
    x = pool.symbol("x")
    cases = [
        (v.exp(-(x**2)), "erf", "special_function_integral"),
        (x**2 * v.exp(-(x**2)), "erf", "special_function_integral"),
        (v.exp(-2 * x**2 + 4 * x), "erf", "special_function_integral"),
        (v.sin(x) / x, "Si", "special_function_integral"),
        (1 / v.log(x), "li", "special_function_integral"),
        (v.sin(x**2), "fresnels", "special_function_integral"),
        (v.sin(v.log(x)), "sin", "int_by_parts"),
    ]
    for f, name, rule in cases:
        r = v.integrate(f, x)
        assert name in str(r.value), str(r.value)
        assert r.steps[0]["rule"] == rule, str(f)
        agrees(pool, x, r.value, f)
    # x²·log(x) is the logarithmic Risch case's: integration by parts in log(x).
    f = x**2 * v.log(x)
    r = v.integrate(f, x)
    assert r.steps[-1]["rule"] == "risch_log_ibp"
    agrees(pool, x, r.value, f)


# The Gaussian's constant is exact: √π/2, not a rounded float.
def test_exact_gaussian_constant(pool):
    x = pool.symbol("x")
    assert str(v.integrate(v.exp(-(x**2)), x).value) == "(1/2 * pi^(1/2) * erf(x))"


def test_no_elementary_antiderivative(pool):
    x, a = pool.symbol("x"), pool.symbol("a")
    with pytest.raises(v.IntegrationError) as info:
        v.integrate(v.sin(x) / (x**2 + 1), x)
    assert info.value.code == "E-INT-004"
    # A slope that may be zero proves nothing.
    with pytest.raises(v.IntegrationError) as info:
        v.integrate(v.sin(a * x) / (x**2 + 1), x)
    assert info.value.code == "E-INT-001"
