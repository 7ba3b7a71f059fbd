"""series() and the Series result: values of expansions, the remainder,
argument handling and the coded failures."""

import math

import pytest

import veltrane


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def value_at(expr, var, at):
    return veltrane.eval_expr(expr, {var: at})


def test_expansion_matches_the_function_near_the_point(pool):
    x = pool.symbol("x")
    s = veltrane.series(veltrane.exp(veltrane.sin(x)) / (1 - x), x, 0, 12)
    assert isinstance(s, veltrane.Series)
    assert abs(value_at(s.truncated(), x, 0.01) - math.exp(math.sin(0.01)) / 0.99) < 1e-15
    assert str(s).endswith("O(x^12))")
    assert repr(s) == "Series(" + str(s) + ")"
    assert s.expr.node()[0] == "add"


def test_removable_singularity_and_laurent_series(pool):
    x = pool.symbol("x")
    sinc = veltrane.series(veltrane.sin(x) / x, x, 0, 6).truncated()
    assert abs(value_at(sinc, x, 0.1) - math.sin(0.1) / 0.1) < 1e-9
    laurent = veltrane.series(1 / veltrane.sin(x), x, 0, 4)
    assert "x^-1" in str(laurent) and str(laurent).endswith("O(x^3))")


def test_point_as_int_expr_or_float(pool):
    x = pool.symbol("x")
    for point in (1, pool.integer(1), 1.0):
        s = veltrane.series(x ** 2, x, point, 3).truncated()
        assert abs(value_at(s, x, 1.5) - 2.25) < 1e-12
    with pytest.raises(veltrane.PoolError):
        veltrane.series(x, x, veltrane.ExprPool().integer(0), 2)


def test_truncated_forms(pool):
    x = pool.symbol("x")
    assert str(veltrane.series(x ** 5, x, 0, 3).truncated()) == "0"
    one_term = veltrane.series(x, x, 0, 3).truncated()
    assert one_term.node()[0] == "mul"
    assert value_at(one_term, x, 2.0) == 2.0


@pytest.mark.parametrize("expr,code", [
    (lambda x: x, "E-SERIES-002"),
    (lambda x: veltrane.log(x), "E-SERIES-004"),
    (lambda x: x ** 2 * veltrane.gamma(x), "E-SERIES-004"),
    # log(0) below a function that levels off in doubles (tanh(−∞) = −1,
    # exp(−∞) = 0, 1/(−∞) = 0): the coefficient still has no value.
    (lambda x: veltrane.tanh(veltrane.log(x - x) / 4) / x, "E-SERIES-004"),
    (lambda x: veltrane.tanh(veltrane.log(3 + ((x - 1) - (x + 2))) / 4), "E-SERIES-004"),
    (lambda x: x * veltrane.exp(veltrane.log(x * (x + 1) - x ** 2 - x)), "E-SERIES-004"),
    (lambda x: veltrane.atan(1 / veltrane.log(x - x)), "E-SERIES-004"),
    (lambda x: veltrane.erf(veltrane.log(3 + ((x - 1) - (x + 2)))), "E-SERIES-004"),
])
def test_coded_failures(pool, expr, code):
    x = pool.symbol("x")
    order = 0 if code == "E-SERIES-002" else 3
    with pytest.raises(veltrane.SeriesError) as info:
        veltrane.series(expr(x), x, 0, order)
    assert info.value.code == code
    assert str(info.value).startswith("[" + code + "] ")
    assert "\nRemediation: " in str(info.value)


def test_an_infinity_in_the_input_is_no_coefficient(pool):
    # ∞·x has the coefficients 0·∞ and ∞, which are no numbers: refused by
    # both expanders, not returned (the Puiseux one as a checked expansion).
    x, oo = pool.symbol("x"), pool.pos_infinity()
    for expr in [oo * x, x + oo, oo * veltrane.sin(x)]:
        with pytest.raises(veltrane.SeriesError) as info:
            veltrane.series(expr, x, 0, 3)
        assert info.value.code == "E-SERIES-004", expr
        with pytest.raises(veltrane.SeriesError) as info:
            veltrane.puiseux_series(expr, x, 0, 3)
        assert info.value.code == "E-SERIES-005", expr


def test_a_branch_cut_or_pole_met_off_the_real_line_is_a_singularity(pool):
    # The Taylor series of log(e^(ix)) at π is that of the left side only
    # (the right side is lower by 2πi), and tanh has a pole at iπ/2; the
    # Puiseux expander returned the first as a checked expansion. A complex
    # point or argument clear of the cuts still expands.
    x, pi, i = pool.symbol("x"), pool.symbol("pi"), pool.imaginary_unit()
    v = veltrane
    for expr, point in [(v.log(v.exp(i * x)), pi), (v.sqrt(v.exp(i * x)), pi), (v.tanh(x), i * pi / 2), (v.atan(x), i)]:
        with pytest.raises(v.SeriesError) as info:
            v.series(expr, x, point, 3)
        assert info.value.code == "E-SERIES-004", expr
        with pytest.raises(v.SeriesError) as info:
            v.puiseux_series(expr, x, point, 3)
        assert info.value.code == "E-SERIES-005", expr
    assert v.simplify(v.series(v.log(1 + i * x), x, 0, 3).truncated() - (i * x + x**2 / 2)).value == pool.integer(0)
    assert "log(I)" in str(v.series(v.log(x), x, i, 3))


def test_unknown_function_is_a_derivative_failure(pool):
    x = pool.symbol("x")
    with pytest.raises(veltrane.SeriesError) as info:
        veltrane.series(pool.func("mystery", [x]), x, 0, 3)
    assert info.value.code == "E-SERIES-001"


def test_work_ceiling_stops_nested_radicals(pool):
    x = pool.symbol("x")
    nested = veltrane.sqrt(1 + veltrane.sqrt(1 + veltrane.sqrt(2 + x)))
    with pytest.raises(veltrane.SeriesError) as info:
        veltrane.series(nested, x, 0, 200)
    assert info.value.code == "E-SERIES-003"
    assert "of 200 Taylor coefficients (internal work ceiling)" in str(info.value)


def test_budget_stop_raises_budget_error(pool):
    x = pool.symbol("x")
    veltrane.push_budget(max_steps=5)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            veltrane.series(veltrane.exp(veltrane.sin(x)), x, 0, 20)
    finally:
        veltrane.pop_budget()
    assert info.value.code == "E-BUDGET-002"


@pytest.mark.parametrize("order,error,text", [
    (1048577, ValueError, "series order must be at most 1048576 (got 1048577)"),
    (-1, OverflowError, "argument 'order'"),
    (2.5, TypeError, "argument 'order'"),
])
def test_order_argument(pool, order, error, text):
    x = pool.symbol("x")
    with pytest.raises(error) as info:
        veltrane.series(x, x, 0, order)
    assert text in str(info.value)


def test_argument_types_and_depth_guard(pool):
    x = pool.symbol("x")
    with pytest.raises(TypeError, match="argument 'expr'"):
        veltrane.series(1, x, 0, 2)
    with pytest.raises(TypeError, match="argument 'var'"):
        veltrane.series(x, "x", 0, 2)
    deep = x
    for _ in range(2100):
        deep = veltrane.sin(deep)
    with pytest.raises(veltrane.DepthLimitError):
        veltrane.series(x, x, deep, 2)


def test_series_class_has_no_constructor():
    with pytest.raises(TypeError, match="No constructor defined"):
        veltrane.Series()


def test_a_million_terms_of_a_polynomial_stay_cheap(pool):
    x = pool.symbol("x")
    s = veltrane.series(x, x, 0, 10 ** 6)
    assert value_at(s.truncated(), x, 3.0) == 3.0
