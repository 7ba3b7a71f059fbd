"""A NaN or an infinity has no exact value: every route that turns a float
into exact work refuses it, naming what is wrong, and never reads it as 0, 1
or a huge integer."""
import math

import pytest

import veltrane as v

NON_FINITE = [math.nan, math.inf, -math.inf]


@pytest.fixture
def p():
    return v.ExprPool()


# (call taking the pool and the non-finite float, exception, text it holds).
CALLS = [
    (lambda p, f: v.guess_relation([f, 1.0], precision_bits=64), ValueError,
     "argument 'constants': constant 0 is not a finite number"),
    (lambda p, f: v.guess_relation(["1", str(f)], precision_bits=64), ValueError,
     "argument 'constants': constant 1 is not a finite number"),
    (lambda p, f: v.sum_definite(p.float(f), p.symbol("k"), 0, p.symbol("n")), v.SumError, "has no finite value"),
    (lambda p, f: v.sum_definite(p.float(f) * p.symbol("k"), p.symbol("k"), 0, 3), v.SumError,
     "has no finite value"),
    (lambda p, f: v.sum_indefinite(p.float(f) * p.symbol("k"), p.symbol("k")), v.SumError, "has no finite value"),
]


@pytest.mark.parametrize("f", NON_FINITE, ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize("call, error, text", CALLS)
def test_a_non_finite_float_is_refused(p, call, error, text, f):
    with pytest.raises(error) as info:
        call(p, f)
    assert text in str(info.value)


def test_finite_floats_still_convert(p):
    k = p.symbol("k")
    assert v.guess_relation([1.5, 3.0], precision_bits=64) in ([2, -1], [-2, 1])
    assert v.sum_definite(p.float(0.5) * k, k, 0, 3).value == p.float(0.5) * 6
