"""integrate_parallel_risch and ParallelRischResult from Python."""

import math
from fractions import Fraction

import pytest

import veltrane as v


@pytest.fixture
def pool():
    return v.ExprPool()


# Each solved answer differentiates back to its integrand.
def test_solved_answers_differentiate_back(pool):
    x = pool.symbol("x")
    cases = [
        v.exp(x),
        x**3 * v.log(x) ** 2,
        x**50 * v.exp(x),
        x * v.exp(x**2),
        1 / (x * v.log(x)),
        1 / (1 + v.exp(x)),
    ]
    for f in cases:
        r = v.integrate_parallel_risch(f, x)
        assert r.solved and r.reason is None, str(f)
        assert r.verification == "exact"
        d = v.diff(r.antiderivative(), x).value
        for p in (0.37, 1.41, 2.2):
            want, got = v.eval_expr(f, {x: p}), v.eval_expr(d, {x: p})
            assert math.isclose(got, want, rel_tol=1e-9, abs_tol=1e-12), str(f)


def test_representations(pool):
    x = pool.symbol("x")
    solved = v.integrate_parallel_risch(v.exp(x), x)
    assert repr(solved) == 'ParallelRischResult(solved=True, verification="exact", antiderivative=e^(x))'
    assert str(solved.antiderivative()) == "exp(x)"
    declined = v.integrate_parallel_risch(v.sin(x), x)
    assert repr(declined) == (
        'ParallelRischResult(solved=False, reason="integrand is outside the exp/log ring: '
        '`sin` is outside the exp/log ring")'
    )


# A decline is a value, never an exception, and carries only its reason.
@pytest.mark.parametrize(
    "make, reason",
    [
        (lambda x, y: v.exp(x**2), "the Risch–Norman ansatz did not close (this is not a non-elementarity result)"),
        (lambda x, y: 1 / (x**2 + 1), "the Risch–Norman ansatz did not close (this is not a non-elementarity result)"),
        (lambda x, y: x * y, "integrand is outside the exp/log ring: free symbol `y` is outside the exp/log ring"),
        (lambda x, y: x ** Fraction(1, 3),
         "integrand is outside the exp/log ring: non-integer exponent (radical or symbolic power)"),
        (lambda x, y: v.sqrt(x), "integrand is outside the exp/log ring: `sqrt` is outside the exp/log ring"),
    ],
)
def test_declines(pool, make, reason):
    x, y = pool.symbol("x"), pool.symbol("y")
    r = v.integrate_parallel_risch(make(x, y), x)
    assert not r.solved
    assert r.antiderivative() is None and r.verification is None
    assert r.reason == reason


def test_argument_errors(pool):
    x = pool.symbol("x")
    with pytest.raises(TypeError, match="var"):
        v.integrate_parallel_risch(x, 5)
    with pytest.raises(TypeError, match="argument 'var': expected a symbol"):
        v.integrate_parallel_risch(x, 2 * x)
    with pytest.raises(v.PoolError):
        v.integrate_parallel_risch(x, v.ExprPool().symbol("x"))
    deep = x
    for _ in range(2100):
        deep = v.exp(deep)
    with pytest.raises(v.DepthLimitError):
        v.integrate_parallel_risch(deep, x)
    with pytest.raises(TypeError, match="No constructor defined"):
        v.ParallelRischResult()


# A cancelled attempt declines (wherever the exact arithmetic noticed the
# flag); integrate reports the stop itself.
def test_cancellation_reports_the_stop(pool):
    x = pool.symbol("x")
    f = x**50 * v.exp(x)
    v.request_cancel()
    try:
        with pytest.raises(v.BudgetExceededError) as info:
            v.integrate_parallel_risch(f, x)
        with pytest.raises(v.BudgetExceededError):
            v.integrate(f, x)
    finally:
        v.clear_cancel()
    assert info.value.code == "E-BUDGET-003"
    assert v.integrate_parallel_risch(f, x).solved
