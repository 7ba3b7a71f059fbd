"""limit(): values at finite points and at infinity, the direction argument,
the coded failures and the budget."""

import pytest

import veltrane


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def lim(expr, var, point, direction=None):
    return str(veltrane.limit(expr, var, point, direction).value)


def test_values(pool):
    x = pool.symbol("x")
    oo = pool.pos_infinity()
    zero, one = pool.integer(0), pool.integer(1)
    sin, tan, exp = veltrane.sin, veltrane.tan, veltrane.exp
    cases = [
        (sin(x) / x, zero, None, "1"),
        ((x**2 - 1) / (x - 1), one, None, "2"),
        (1 / x, zero, "+", "∞"),
        (1 / x, zero, " - ", "(∞ * -1)"),
        ((1 + 1 / x) ** x, oo, None, "exp(1)"),
        ((sin(tan(x)) - tan(sin(x))) / x**7, zero, None, "-1/30"),
        (exp(x + exp(-x)) - exp(x) + 1, oo, None, "2"),
        (exp(x) * (exp(1 / x - exp(-x)) - exp(1 / x)), oo, None, "-1"),
        (veltrane.log(x) / x, oo, None, "0"),
        (x / (x + 1), -oo, None, "1"),
        (veltrane.atan(x), oo, None, "(1/2 * pi)"),
        (veltrane.atan(x**2 - x), -oo, None, "(1/2 * pi)"),
        (veltrane.atan(x), -oo, None, "(-1/2 * pi)"),
    ]
    for expr, point, direction, expected in cases:
        assert lim(expr, x, point, direction) == expected, (expr, point, direction)


def test_nodes_that_hold_the_variable_inside_are_no_constants(pool):
    # A RootSum or a Piecewise holding x is not returned as its own limit.
    x = pool.symbol("x")
    F = veltrane.integrate(1 / (x**4 + 1), x).value  # a RootSum
    at0 = veltrane.limit(F, x, pool.integer(0)).value
    assert "x" not in str(at0)
    assert veltrane.eval_expr(at0, {}) == pytest.approx(veltrane.eval_expr(F, {x: 0.0}), rel=1e-14, abs=1e-15)
    piece = veltrane.piecewise([(pool.lt(x, pool.integer(0)), x * x)], x + 1)
    assert veltrane.limit(piece, x, pool.integer(5)).value == pool.integer(6)
    assert veltrane.limit(piece, x, pool.integer(-3)).value == pool.integer(9)
    with pytest.raises(veltrane.LimitError):
        veltrane.limit(piece, x, pool.integer(0))  # 0 from the left, 1 from the right


def test_result_has_an_empty_derivation(pool):
    x = pool.symbol("x")
    r = veltrane.limit(veltrane.sin(x) / x, x, pool.integer(0))
    assert r.steps == []
    assert r.value == pool.integer(1)


@pytest.mark.parametrize("direction", ["+-", "both", "", "left", None])
def test_other_direction_texts_are_two_sided(pool, direction):
    x = pool.symbol("x")
    with pytest.raises(veltrane.LimitError) as info:
        veltrane.limit(1 / x, x, pool.integer(0), direction)
    assert info.value.code == "E-LIMIT-003"


@pytest.mark.parametrize("make,point,direction,code", [
    (lambda x, p: 1 / x, 0, None, "E-LIMIT-003"),
    (lambda x, p: veltrane.log(x), 0, "-", "E-LIMIT-003"),
    (lambda x, p: veltrane.sqrt(x), 0, "-", "E-LIMIT-005"),
    (lambda x, p: x * p.func("foo", [x]) / x**2, 0, None, "E-LIMIT-002"),
])
def test_coded_failures(pool, make, point, direction, code):
    x = pool.symbol("x")
    with pytest.raises(veltrane.LimitError) as info:
        veltrane.limit(make(x, pool), x, pool.integer(point), direction)
    assert info.value.code == code
    assert info.value.remediation


def test_unknown_sign_names_the_parameter(pool):
    x, k = pool.symbol("x"), pool.symbol("k")
    with pytest.raises(veltrane.LimitError) as info:
        veltrane.limit(k * x, x, pool.pos_infinity())
    assert info.value.code == "E-LIMIT-006"
    assert "the sign of `k` is unknown" in str(info.value)
    assert "assume `k > 0` or `k < 0`" in str(info.value)
    kp = pool.symbol("kp", veltrane.Domain.Positive)
    assert lim(kp * x, x, pool.pos_infinity()) == "∞"


def test_arguments(pool):
    x = pool.symbol("x")
    with pytest.raises(OverflowError, match="argument 'point'"):
        veltrane.limit(x, x, [0])
    with pytest.raises(TypeError, match="argument 'dir'"):
        veltrane.limit(x, x, pool.integer(0), 1)
    with pytest.raises(TypeError, match="argument 'expr'"):
        veltrane.limit(1, x, pool.integer(0))
    deep = x
    for _ in range(2100):
        deep = veltrane.sin(deep)
    with pytest.raises(veltrane.DepthLimitError):
        veltrane.limit(x, x, deep)


def test_budget_stop_raises_budget_error(pool):
    x = pool.symbol("x")
    veltrane.push_budget(max_steps=3)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            veltrane.limit(veltrane.exp(x) / x**5, x, pool.pos_infinity())
    finally:
        veltrane.pop_budget()
    assert info.value.code == "E-BUDGET-002"


def test_cancellation_raises_budget_error(pool):
    x = pool.symbol("x")
    veltrane.request_cancel()
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            veltrane.limit(veltrane.sin(x) / x, x, pool.integer(0))
    finally:
        veltrane.clear_cancel()
    assert info.value.code == "E-BUDGET-003"


def test_verification_says_what_the_ball_check_found(pool):
    x, a, pi = pool.symbol("x"), pool.symbol("a"), pool.symbol("pi")
    checked = {"status": "numerically_checked", "evidence": "limit_ball_enclosures",
               "method": "ball_arithmetic_samples"}
    unchecked = {"status": "unverified", "evidence": "none", "method": "derivation_log"}
    cases = [
        (veltrane.sin(x) / x, pool.integer(0), None, "1", checked),
        ((x - pi / 2) * veltrane.tan(x), pi / 2, None, "-1", checked),
        (1 / x, pool.integer(0), "+", "∞", checked),
        # A parameter has no value to sample with.
        (a * x + 1, pool.integer(0), None, "1", unchecked),
    ]
    for expr, point, direction, value, record in cases:
        r = veltrane.limit(expr, x, point, direction)
        assert str(r.value) == value, expr
        assert {k: r.verification[k] for k in record} == record, expr
