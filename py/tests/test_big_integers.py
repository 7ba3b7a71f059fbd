# Integers far past 64 bits reach every entry that reads an expression as a
# polynomial or a rational function, and come out exact: each answer is
# checked a second way (differentiated, substituted or cancelled back).
from fractions import Fraction

import pytest

import veltrane

N = 10**40


@pytest.fixture
def xs():
    pool = veltrane.ExprPool()
    return pool.symbol("x"), pool.symbol("t"), pool.symbol("s")


def is_zero(e):
    return str(veltrane.cancel(veltrane.simplify(e).value)) == "0"


def check_residue(x, t, s):
    assert str(veltrane.residue(1 / (x - N), x, N)) == "1"
    # At a double pole the residue is the derivative of the cofactor there.
    assert str(veltrane.residue(1 / ((x - N)**2 * (x + 1)), x, N)) == str(Fraction(-1, (N + 1)**2))


def check_apart(x, t, s):
    f = 1 / ((x - N) * (x - 1))
    assert is_zero(veltrane.apart(f, x) - f)


def check_cancel(x, t, s):
    assert is_zero(veltrane.cancel((x**2 - N**2) / (x - N)) - (x + N))


def check_integrate(x, t, s):
    for f in (1 / (x - N), N * x**2 + 1 / ((x - N)**2 * (x + 1))):
        assert is_zero(veltrane.diff(veltrane.integrate(f, x).value, x).value - f)


def check_series(x, t, s):
    assert is_zero(veltrane.series(1 / (1 - N * x), x, 0, 3).truncated() - (1 + N * x + N**2 * x**2))


def check_real_roots(x, t, s):
    roots = veltrane.real_roots((x - N) * (x + N + 1), x)
    ends = [tuple(Fraction(int(n), int(d)) for n, d in (iv.lo_exact(), iv.hi_exact())) for iv in roots]
    assert len(ends) == 2 and ends[0][0] <= -N - 1 <= ends[0][1] and ends[1][0] <= N <= ends[1][1]


def check_transforms(x, t, s):
    assert is_zero(veltrane.laplace_transform(N * t, t, s) - N / s**2)
    assert is_zero(veltrane.inverse_laplace_transform(1 / (s - N), s, t) - veltrane.exp(N * t))


@pytest.mark.parametrize("check", [check_residue, check_apart, check_cancel, check_integrate, check_series,
                                   check_real_roots, check_transforms])
def test_entries_read_integers_past_64_bits(xs, check):
    check(*xs)
