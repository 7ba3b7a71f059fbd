# Expressions whose subexpressions are shared: e_{k+1} = e_k^2 + e_k holds
# 2k + 1 distinct nodes, but written out, or multiplied out into a
# polynomial of degree 2^k, it is astronomically large. Calls on it stop on
# their budget or on Ctrl-C, and texts too long to write are refused.
import _thread
import threading
from fractions import Fraction

import pytest

import veltrane
from test_budget_stops import cancelled


def chain(var, k):
    e = var
    for _ in range(k):
        e = e**2 + e
    return e


@pytest.fixture
def pool():
    return veltrane.ExprPool()


# Each ran for minutes or hours (or until memory ran out) before it stopped.
CALLS = {
    "integrate": lambda p, x, e: veltrane.integrate(e(x), x),
    "integrate_definite": lambda p, x, e: veltrane.integrate_definite(e(x), x, -1, 0),
    "solve": lambda p, x, e: veltrane.solve([e(x)], [x]),
    "reduce": lambda p, x, e: veltrane.GroebnerBasis.compute([x**2 - 1], [x]).reduce(e(x)),
    "expr_to_gbpoly": lambda p, x, e: veltrane.expr_to_gbpoly(e(x), [x]),
    "cad_lift": lambda p, x, e: veltrane.cad_lift([e(x)], x),
    "diophantine": lambda p, x, e: veltrane.diophantine(e(x) - p.symbol("y"), [x, p.symbol("y")]),
    "sum_definite": lambda p, x, e: veltrane.sum_definite(e(x), x, 0, 10),
    "zeilberger": lambda p, x, e: veltrane.zeilberger(e(x) * p.func("binomial", [p.symbol("n"), x]),
                                                      p.symbol("n"), x),
}


def wall_clock(ms):
    return veltrane.context(budget=veltrane.Budget(wall_ms=ms))


def run(pool, name, k):
    x = pool.symbol("x")
    return CALLS[name](pool, x, lambda v: chain(v, k))


STOPS = [("wall_clock", lambda: wall_clock(300), "E-BUDGET-001", sorted(CALLS)),
         ("cancelled", cancelled, "E-BUDGET-003", ["integrate", "expr_to_gbpoly", "solve"])]


@pytest.mark.parametrize("stop,code,name", [pytest.param(s, c, n, id=f"{what}-{n}")
                                            for what, s, c, names in STOPS for n in names])
def test_a_call_on_a_huge_shared_expression_stops(pool, stop, code, name):
    with stop(), pytest.raises(veltrane.BudgetExceededError) as info:
        run(pool, name, 40)
    assert info.value.code == code


@pytest.mark.parametrize("name", ["integrate", "solve", "cad_lift", "expr_to_gbpoly"])
def test_ctrl_c_interrupts_a_call_on_a_huge_shared_expression(pool, name):
    timer = threading.Timer(0.2, _thread.interrupt_main)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            run(pool, name, 40)
            pytest.fail("the call returned instead of being interrupted")
    finally:
        timer.cancel()
    assert not veltrane.is_cancelled()


def test_truncated_series_of_a_huge_shared_expression_are_answered(pool):
    # Truncated power-series arithmetic visits each distinct node once, so
    # these come at once: e_k = x + k x^2 + k(k-1) x^3 + ...
    x = pool.symbol("x")
    e = chain(x, 40)
    with wall_clock(5000):
        r = veltrane.series(e, x, 0, 5)
        # y'' + e y' + y = 0 at 0
        s = veltrane.series_solve(x, pool.integer(1), e, pool.integer(1), pool.integer(0), 5)
    assert str(r) == "((x * 1) + (x^2 * 40) + (1560 * x^3) + (60060 * x^4) + O(x^5))"
    assert [b["coeffs"] for b in s["solutions"]] == [[1, 0, Fraction(-1, 2), 0, Fraction(1, 8)],
                                                     [0, 1, 0, Fraction(-1, 3), Fraction(-10, 3)]]


TEXTS = {
    "str": (str, "(x + x^2 + (x + x^2)^2)"),
    "repr": (repr, "(x + x^2 + (x + x^2)^2)"),
    "latex": (lambda e: e.display_latex(), "x + x^2 + \\left(x + x^2\\right)^2"),
    "unicode": (lambda e: e.display_unicode(), "x + x² + (x + x²)²"),
}


@pytest.mark.parametrize("name", sorted(TEXTS))
def test_a_text_too_long_to_write_is_refused(pool, name):
    text, small = TEXTS[name]
    with pytest.raises(veltrane.DepthLimitError) as info:
        text(chain(pool.symbol("x"), 40))
    assert info.value.code == "E-DEPTH-002"
    assert text(chain(pool.symbol("x"), 2)) == small


def test_writing_a_long_text_stops_on_its_budget(pool):
    e = chain(pool.symbol("x"), 24)  # some 150 MB of text
    with wall_clock(50), pytest.raises(veltrane.BudgetExceededError):
        str(e)


def test_the_antiderivative_of_a_shared_polynomial_is_found_and_verified(pool):
    x = pool.symbol("x")
    e = chain(x, 7)  # degree 128
    r = veltrane.integrate(e, x)
    assert r.verification["status"] == "exactly_verified"
    assert veltrane.expr_to_gbpoly(veltrane.diff(r.value, x).value - e, [x]).is_zero
