"""integrate on radicals of tan and exp by u^m = g, and on x^(k-1)·h(x^k)
by the power pullback; every answer differentiates back numerically."""

import veltrane as v


def central_difference(F, x, p, h=1e-6):
    return (v.eval_expr(F, {x: p + h}) - v.eval_expr(F, {x: p - h})) / (2 * h)


def test_substitutions_answer_and_differentiate_back():
    pool = v.ExprPool()
    x = pool.symbol("x")
    cases = [
        (v.sqrt(v.tan(x)), ("rationalizing_substitution",), (0.3, 0.8, 1.2)),
        # Radicals over exp may be answered by a Risch route as well.
        (v.sqrt(v.exp(2 * x + 1)), None, (-1.0, 0.0, 1.5)),
        (x**2 / v.sqrt(x**6 + 1), None, (0.3, 1.1, 2.0)),
        (v.cos(x) * v.sqrt(v.sin(x)), ("generator_substitution",), (0.3, 1.0, 2.5)),
        (v.cosh(x) * v.sqrt(v.sinh(x)), ("generator_substitution",), (0.4, 1.1, 2.0)),
        (v.sqrt(1 + v.exp(x)), None, (-2.0, 0.0, 1.5)),
    ]
    for f, tags, points in cases:
        r = v.integrate(f, x)
        if tags is not None:
            assert r.steps[-1]["rule"] in tags
        for p in points:
            want = v.eval_expr(f, {x: p})
            assert abs(central_difference(r.value, x, p) - want) < 1e-5 * (1 + abs(want))


# Every kind that reduces sin·cos·√(sin⁶ + 2) leaves an elliptic integral in
# t: an honest refusal, never a statement about f; a wall budget stops the
# search with the budget's code.
def test_generator_refusal_and_budget():
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = v.sin(x) * v.cos(x) * v.sqrt(v.sin(x) ** 10 + 2)  # reduces to a genus-two integral
    try:
        v.integrate(f, x)
        raise AssertionError("expected a refusal")
    except v.VeltraneError as e:
        assert e.code == "E-INT-001"
        assert "generator substitution t = g(x) reduced the integrand, but" in str(e)
    v.push_budget(wall_ms=2)
    try:
        v.integrate(f, x)
        raise AssertionError("expected a budget stop")
    except v.VeltraneError as e:
        assert e.code == "E-BUDGET-001"
    finally:
        v.pop_budget()
