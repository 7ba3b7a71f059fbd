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


def principal_value(e, x, p):
    """e at x = p by the principal branches, real subexpressions kept real
    (√ of a negative real is i·√|·|), as a Python float or complex."""
    import cmath
    import math

    node = e.node()
    kind = node[0]
    if kind == "integer":
        return float(int(node[1]))
    if kind == "rational":
        return int(node[1]) / int(node[2])
    if kind == "symbol":
        return p if node[1] == str(x) else math.pi
    if kind in ("add", "mul"):
        values = [principal_value(a, x, p) for a in node[1]]
        return sum(values) if kind == "add" else math.prod(values)
    if kind == "pow":
        base = principal_value(node[1], x, p)
        k = node[2] if isinstance(node[2], int) else principal_value(node[2], x, p)
        return base**k
    name, (arg,) = node[1], node[2]
    a = principal_value(arg, x, p)
    if isinstance(a, float) and not (name == "sqrt" and a < 0) and not (name == "log" and a <= 0):
        return getattr(math, name)(a)
    return getattr(cmath, name)(a)


# √(u³) is u^(3/2) only where u ≥ 0: an answer must differentiate back to the
# integrand's complex values where the base is negative too, or be refused.
def test_square_roots_of_powers_keep_their_branch():
    pool = v.ExprPool()
    x = pool.symbol("x")
    half3 = pool.rational(3, 2)
    cases = [
        v.sqrt(v.cos(x) ** 3) * v.sin(x),
        (1 / v.cos(x)) ** half3 * v.sin(x),
        v.sqrt(v.tan(x) ** 3),
        v.sqrt(v.sin(x) ** 3) * v.cos(x),
        v.sqrt(v.sinh(x) ** 3) * v.cosh(x),
        v.sqrt(v.tanh(x) ** 3),
        (1 / v.sin(x)) ** half3 * v.cos(x),
        v.sqrt(v.cos(2 * x) ** 3) * v.sin(2 * x),
    ]
    for f in cases:
        try:
            r = v.integrate(f, x)
        except v.IntegrationError as error:
            assert error.code == "E-INT-001", str(f)
            continue
        for p in (0.4, 2.0, 2.8, 4.0, -0.7, -2.5):
            h = 1e-6
            d = (principal_value(r.value, x, p + h) - principal_value(r.value, x, p - h)) / (2 * h)
            want = principal_value(f, x, p)
            assert abs(d - want) < 1e-5 * (1 + abs(want)), (str(f), str(r.value), p)
