"""puiseux_series() and the PuiseuxExpansion result: checked expansions in
rational powers, their evidence, argument handling and the coded failures."""

import math
from fractions import Fraction

import pytest

import veltrane


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def test_square_root_of_sine(pool):
    x = pool.symbol("x")
    e = veltrane.puiseux_series(veltrane.sqrt(veltrane.sin(x)), x, 0, 5)
    assert type(e).__name__ == "PuiseuxExpansion"
    assert type(e).__module__ == "veltrane.experimental"
    assert e.ramification == 2
    assert [q for q, _ in e.terms] == [Fraction(1, 2), Fraction(5, 2), Fraction(9, 2)]
    assert [str(c) for _, c in e.terms] == ["1", "-1/12", "1/1440"]
    assert e.valuation == Fraction(1, 2)
    assert e.remainder_order == 5 and type(e.remainder_order) is int
    evidence = e.evidence
    assert list(evidence) == ["rungs", "conclusive_rungs", "worst_margin", "power_check_passed"]
    assert evidence["power_check_passed"] is True
    assert 1 <= evidence["conclusive_rungs"] <= evidence["rungs"]
    assert repr(e) == f"PuiseuxExpansion({e.expr}, ramification=2)"
    # The expansion agrees with the function near the point.
    t = 1e-3
    total = sum(veltrane.eval_expr(c, {}) * t ** float(q) for q, c in e.terms)
    assert abs(total - math.sqrt(math.sin(t))) < 1e-12


@pytest.mark.parametrize("make, order, text", [
    (lambda v, x: v.log(1 + 2 * x) * (2 * v.tan(2 * x) + v.cos((1 + x) ** 3)), 3,
     "((x * 2 * cos(1)) + (((2 * (4 + (-3 * sin(1)))) + (-2 * cos(1))) * x^2) + O(x^3))"),
])
def test_printed_operand_order(pool, make, order, text):
    # The operands print in the order the coefficients' nodes entered the
    # pool: the same expansion in a fresh pool prints the same way every time.
    x = pool.symbol("x")
    assert str(veltrane.puiseux_series(make(veltrane, x), x, 0, order).expr) == text


def test_exact_rational_exponent_and_integer_exponents(pool):
    x = pool.symbol("x")
    cube_root = veltrane.puiseux_series(veltrane.sin(x).pow_expr(pool.rational(1, 3)), x, 0, 5)
    assert cube_root.ramification == 3
    assert [q for q, _ in cube_root.terms] == [Fraction(1, 3), Fraction(7, 3), Fraction(13, 3)]
    whole = veltrane.puiseux_series(veltrane.sqrt(x ** 2 + x ** 3), x, 0, 4)
    assert whole.ramification == 1
    assert [q for q, _ in whole.terms] == [1, 2, 3]
    assert all(type(q) is int for q, _ in whole.terms)
    assert whole.evidence["power_check_passed"] is False


def test_no_terms_below_the_order(pool):
    x = pool.symbol("x")
    e = veltrane.puiseux_series(x ** 10, x, 0, 5)
    assert e.terms == [] and e.valuation is None
    assert e.evidence["conclusive_rungs"] >= 1


@pytest.mark.parametrize("make, point, order, terms", [
    # A rational power of a quantity vanishing at the point: the Taylor
    # engine's derivatives there are 0^(5/2), 0^(3/2), … (values 0 at a branch
    # point), which are not the series' terms.
    (lambda p, x: (2 * (x + p.rational(1, 2))).pow_expr(p.rational(5, 2)), (-1, 2), 2, []),
    (lambda p, x: (2 * (x + p.rational(1, 2))).pow_expr(p.rational(5, 2)) + x, (-1, 2), 3,
     [(0, "-1/2"), (1, "1"), (Fraction(5, 2), "2^(5/2)")]),
    # (1 + h)² − 1 cancels to nothing at order 1: the base is expanded further.
    (lambda p, x: (x ** 2 - 1).pow_expr(p.rational(3, 2)), (1, 1), 1, []),
    (lambda p, x: (x ** 2 - 1).pow_expr(p.rational(3, 2)), (1, 1), 2, [(Fraction(3, 2), "2^(3/2)")]),
    # About a point p ≠ 0 the check samples p + t, which rounds: the series is
    # summed at the distance the function was evaluated at.
    (lambda p, x: veltrane.sin(2 * (x + p.rational(1, 2))).pow_expr(p.rational(1, 3)), (-1, 2), 1,
     [(Fraction(1, 3), "2^(1/3)")]),
])
def test_expansions_about_a_shifted_point(pool, make, point, order, terms):
    x = pool.symbol("x")
    e = veltrane.puiseux_series(make(pool, x), x, pool.rational(*point), order)
    assert [(q, str(c)) for q, c in e.terms] == terms
    assert e.valuation == (terms[0][0] if terms else None)


@pytest.mark.parametrize("make, point, order, exponents", [
    # The h^(1/2) coefficient -1/4·(1/4)^-1·(1/4)^(-1/4) + 2^(1/2) is 0.
    (lambda p, x: (p.rational(1, 4) * (x + p.rational(1, 2)) ** 2 + (x + p.rational(1, 2)) ** 3
                   - (x + p.rational(1, 2)) ** 4).pow_expr(p.rational(-1, 4))
     + (2 * (x + p.rational(1, 2))).pow_expr(p.rational(1, 2)), Fraction(-1, 2), 4,
     [Fraction(-1, 2), Fraction(3, 2), Fraction(5, 2), Fraction(7, 2)]),
    # √((4 − h/2 + 3h²)²) is the polynomial itself: the Taylor coefficients of
    # h³ and h⁴ are sums of powers of 16 that cancel.
    (lambda p, x: ((4 - (x - 1) / 2 + 3 * (x - 1) ** 2) ** 2).pow_expr(p.rational(1, 2)), Fraction(1), 5, [0, 1, 2]),
])
def test_coefficients_that_are_zero_are_not_terms(pool, make, point, order, exponents):
    x = pool.symbol("x")
    e = veltrane.puiseux_series(make(pool, x), x, pool.rational(point.numerator, point.denominator), order)
    assert [q for q, _ in e.terms] == exponents


@pytest.mark.parametrize("make,order,code,fragment", [
    (lambda p, x: x, 0, "E-SERIES-002", "puiseux order must be >= 1"),
    # A float exponent 1/3 reaches the kernel as a dyadic fraction.
    (lambda p, x: x ** (1 / 3), 3, "E-SERIES-005", "ramification index exceeds"),
    (lambda p, x: veltrane.exp(1 / x), 3, "E-SERIES-005", "pole at the point"),
    (lambda p, x: veltrane.log(x), 3, "E-SERIES-005", "logarithm of a quantity vanishing"),
    (lambda p, x: x + p.symbol("a") + p.symbol("b") + p.symbol("c") + p.symbol("d"), 2, "E-SERIES-006",
     "nothing was measured"),
])
def test_coded_failures(pool, make, order, code, fragment):
    x = pool.symbol("x")
    with pytest.raises(veltrane.SeriesError) as info:
        veltrane.puiseux_series(make(pool, x), x, 0, order)
    assert info.value.code == code
    assert str(info.value).startswith("[" + code + "] ")
    assert fragment in str(info.value)
    assert "\nRemediation: " in str(info.value)


def test_budget_stop_raises_budget_error(pool):
    x = pool.symbol("x")
    veltrane.push_budget(max_steps=3)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            veltrane.puiseux_series(veltrane.sqrt(veltrane.sin(x) + x ** 3), x, 0, 8)
    finally:
        veltrane.pop_budget()
    assert info.value.code == "E-BUDGET-002"


def test_arguments(pool):
    x = pool.symbol("x")
    with pytest.raises(ValueError, match=r"puiseux order must be at most 1048576 \(got 1048577\)"):
        veltrane.puiseux_series(x, x, 0, 1048577)
    with pytest.raises(OverflowError, match="argument 'order'"):
        veltrane.puiseux_series(x, x, 0, -1)
    with pytest.raises(TypeError, match="argument 'expr'"):
        veltrane.puiseux_series(1, x, 0, 2)
    with pytest.raises(veltrane.PoolError):
        veltrane.puiseux_series(x, x, veltrane.ExprPool().integer(0), 2)
    about_one = veltrane.puiseux_series(veltrane.sqrt(x), x, 1.0, 2)
    assert [q for q, _ in about_one.terms] == [0, 1]
    deep = x
    for _ in range(2100):
        deep = veltrane.sin(deep)
    with pytest.raises(veltrane.DepthLimitError):
        veltrane.puiseux_series(deep, x, 0, 2)
    with pytest.raises(TypeError, match="No constructor defined"):
        type(about_one)()
