"""The Fps class: constructors, lazy operations, the rational conversion,
bounds, refusals and the thread rule."""

import threading
from fractions import Fraction

import pytest

import veltrane
from veltrane import Fps


def test_elementary_series_and_operations():
    assert Fps.exp_series().compose(Fps.log1p_series()).coeffs(5) == [1, 1, 0, 0, 0]
    assert Fps.sin_series().revert().coeffs(6) == [0, 1, 0, Fraction(1, 6), 0, Fraction(3, 40)]
    assert Fps.atan_series().derivative().coeffs(5) == [1, 0, -1, 0, 1]
    tan = Fps.sin_series().div(Fps.cos_series())
    assert tan.coeffs(6) == [0, 1, 0, Fraction(1, 3), 0, Fraction(2, 15)]
    assert Fps.cos_series().integral().coeff(3) == Fraction(-1, 6)
    assert Fps.from_rational([1], [1, -1]).coeffs(4) == [1, 1, 1, 1]
    assert Fps.exp_series().mul(Fps.exp_series()).sub(Fps.exp_series().scale(2)).coeff(0) == -1
    assert Fps.x().add(Fps.constant(3)).inverse().coeff(1) == Fraction(-1, 9)
    half = Fps.binomial_series(Fraction(1, 2))
    assert half.coeff(1) == Fraction(1, 2) and half.coeff(2) == Fraction(-1, 8)
    assert type(Fps.binomial_series(2).coeff(1)) is int


def test_a_long_chain_is_read_and_dropped():
    # 30,000 lazy sums and products: read and released without recursion.
    s = Fps.constant(1)
    for k in range(30000):
        s = s.add(Fps.x()) if k % 2 == 0 else s.mul(Fps.constant(1))
    assert s.coeffs(3) == [1, 15000, 0]
    del s
    t = Fps.x()
    for _ in range(30000):
        t = t.mul(Fps.constant(1))
    del t


def test_compose_and_revert_invert_each_other():
    f = Fps.from_poly([0, 1, -1])
    r = f.revert()
    assert r.coeffs(8) == [0, 1, 1, 2, 5, 14, 42, 132]
    assert f.compose(r).coeffs(40) == Fps.x().coeffs(40)


@pytest.mark.parametrize("value,expected", [
    ((1, 3), Fraction(1, 3)), ("7", 7), (Fraction(-2, 4), Fraction(-1, 2)), (2 ** 80, 2 ** 80), (True, 1),
])
def test_rational_conversion(value, expected):
    assert Fps.constant(value).coeff(0) == expected


@pytest.mark.parametrize("value,error,text", [
    ((1, 0), ZeroDivisionError, "Fps coefficient denominator is zero"),
    (0.5, TypeError, "cannot coerce 0.5 to a rational"),
    ("1.5", TypeError, "cannot coerce 1.5 to a rational"),
])
def test_rational_conversion_refusals(value, error, text):
    with pytest.raises(error) as info:
        Fps.constant(value)
    assert str(info.value) == text


def test_from_poly_consumes_iterables():
    assert Fps.from_poly(i for i in (1, 2)).coeffs(3) == [1, 2, 0]
    assert Fps.from_poly([]).coeffs(2) == [0, 0]
    assert Fps.zero().coeffs(0) == []


@pytest.mark.parametrize("call,error,text", [
    (lambda: Fps.x().div(Fps.x()), ValueError, "operation requires f(0) != 0"),
    (lambda: Fps.x().inverse(), ValueError, "operation requires f(0) != 0"),
    (lambda: Fps.x().compose(Fps.exp_series()), ValueError, "operation requires f(0) = 0"),
    (lambda: Fps.exp_series().revert(), ValueError, "operation requires f(0) = 0"),
    (lambda: Fps.x().mul(Fps.x()).revert(), ValueError, "operation requires f(0) != 0"),
    (lambda: Fps.from_rational([1], [0, 1]), ValueError, "rational-function denominator vanishes at x = 0"),
    (lambda: Fps.x().add(1), TypeError, "argument 'other'"),
    (lambda: Fps.x().compose("g"), TypeError, "argument 'g'"),
])
def test_refusals(call, error, text):
    with pytest.raises(error) as info:
        call()
    assert text in str(info.value)
    if error is ValueError:
        assert not hasattr(info.value, "code")


@pytest.mark.parametrize("n,error,text", [
    (1048577, ValueError, "Fps coefficient index must be at most 1048576 (got 1048577)"),
    (-1, OverflowError, "argument 'n'"),
])
def test_index_bounds(n, error, text):
    with pytest.raises(error) as info:
        Fps.x().coeff(n)
    assert text in str(info.value)


def test_largest_index_is_allowed():
    assert Fps.x().coeff(1048576) == 0
    with pytest.raises(ValueError, match="Fps coefficient count must be at most 1048576"):
        Fps.x().coeffs(1048577)


def test_from_expr_snapshots_and_to_expr():
    pool = veltrane.ExprPool()
    x = pool.symbol("x")
    e = Fps.from_expr(veltrane.exp(x), x, 3)
    assert e.coeffs(5) == [1, 1, Fraction(1, 2), 0, 0]
    assert Fps.from_expr(veltrane.cos(x), x).coeff(30) != 0
    mixed = veltrane.exp(x) + veltrane.sqrt(pool.integer(2)) * x ** 5
    assert Fps.from_expr(mixed, x, 5).coeff(4) == Fraction(1, 24)
    with pytest.raises(ValueError, match="series coefficient is not a rational number"):
        Fps.from_expr(mixed, x, 6)
    with pytest.raises(ValueError, match="expression is not analytic at x = 0"):
        Fps.from_expr(1 / x, x)
    with pytest.raises(ValueError, match="Fps order must be at most 1048576"):
        Fps.from_expr(x, x, 1048577)
    with pytest.raises(veltrane.PoolError):
        Fps.from_expr(x, veltrane.ExprPool().symbol("x"))
    kind, terms = Fps.from_poly([1, 0, Fraction(-1, 2)]).to_expr(x, 4).node()
    assert kind == "add" and len(terms) == 3
    polynomial = sum((t for t in terms if t.node()[0] != "big_o"), pool.integer(0))
    assert veltrane.eval_expr(polynomial, {x: 0.5}) == 0.875
    assert Fps.exp_series().to_expr(x, 0).node()[1][0].node()[0] == "big_o"


def test_budget_stop_while_computing_coefficients():
    veltrane.request_cancel()
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            Fps.exp_series().coeff(10)
    finally:
        veltrane.clear_cancel()
    assert info.value.code == "E-BUDGET-003"


def test_repr_and_no_constructor():
    assert repr(Fps.exp_series()) == "Fps(...)"
    with pytest.raises(TypeError, match="No constructor defined"):
        Fps()


def test_other_threads_are_refused_but_may_drop_the_last_reference():
    f = Fps.exp_series()
    outcome = {}

    def use():
        try:
            f.coeff(2)
        except BaseException as e:  # noqa: BLE001 - the panic exception is not an Exception
            outcome["error"] = e

    t = threading.Thread(target=use)
    t.start()
    t.join()
    assert "unsendable" in str(outcome["error"])

    holder = [Fps.exp_series().mul(f)]
    reports = []
    old_hook = threading.excepthook
    import sys
    old_unraisable = sys.unraisablehook
    sys.unraisablehook = lambda u: reports.append(u)
    try:
        t = threading.Thread(target=holder.clear)
        t.start()
        t.join()
    finally:
        sys.unraisablehook = old_unraisable
        threading.excepthook = old_hook
    assert reports == []
    assert f.coeff(3) == Fraction(1, 6)
