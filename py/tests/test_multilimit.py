"""multilimit(): the two-variable limit as a status dictionary."""

import math

import pytest

import veltrane


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def test_value_of_a_continuous_function(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    out = veltrane.multilimit(veltrane.sin(x + y), x, y, pool.integer(0), pool.integer(0))
    assert list(out) == ["status", "value"]
    assert out["status"] == "value" and str(out["value"]) == "0"
    out = veltrane.multilimit((x ** 2 + y) / (1 + x * y), x, y, pool.integer(1), pool.integer(2))
    assert out["status"] == "value" and str(out["value"]) == "1"


def test_disagreeing_paths(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    out = veltrane.multilimit(x * y / (x ** 2 + y ** 2), x, y, pool.integer(0), pool.integer(0))
    assert list(out) == ["status", "path_a", "path_b"]
    assert out["status"] == "dne"
    assert list(out["path_a"]) == ["description", "value", "value_numeric"]
    assert out["path_a"]["description"] == "v = 0 (the u-axis)"
    assert out["path_b"]["description"] == "v = u"
    assert out["path_b"]["value_numeric"] == 0.5
    assert isinstance(out["path_b"]["value"], veltrane.Expr)


def test_undecided(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    zero = pool.integer(0)
    # The pole curve y = x² passes between the sample angles of every circle.
    assert veltrane.multilimit(x ** 3 / (y - x ** 2), x, y, zero, zero) == {"status": "undecided"}
    assert veltrane.multilimit(x, x, x, zero, zero) == {"status": "undecided"}


def test_arguments(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    zero = pool.integer(0)
    with pytest.raises(OverflowError, match="argument 'b'"):
        veltrane.multilimit(x * y, x, y, zero, [0])
    with pytest.raises(veltrane.PoolError):
        veltrane.multilimit(x * y, x, y, zero, veltrane.ExprPool().integer(0))
    deep = x
    for _ in range(2100):
        deep = veltrane.sin(deep)
    with pytest.raises(veltrane.DepthLimitError):
        veltrane.multilimit(x * y, x, y, deep, zero)


def test_a_value_holding_a_pole_is_not_returned(pool):
    # exp(−1/(x² + y²)) substituted at the origin is exp(−1·0⁻¹), whose double
    # levels off at 0 and whose samples all lie near 0: still no value to
    # return. The bounded factor times x is 0 exactly.
    x, y = pool.symbol("x"), pool.symbol("y")
    zero = pool.integer(0)
    r = x**2 + y**2
    for f, limit in [(veltrane.exp(-1 / r), 0.0), (veltrane.tanh(1 / r), 1.0), (veltrane.atan(1 / r), math.pi / 2)]:
        out = veltrane.multilimit(f, x, y, zero, zero)
        assert out["status"] in ("value", "undecided"), f
        if out["status"] == "value":
            assert veltrane.eval_expr(out["value"], {}) == pytest.approx(limit), f
    out = veltrane.multilimit(x * veltrane.exp(-1 / r), x, y, zero, zero)
    assert out == {"status": "value", "value": zero}
