"""routh_hurwitz: the stability condition, checked against the roots."""
import random
import threading

import numpy
import pytest

import veltrane
from veltrane import routh_hurwitz


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def holds(cond, env):
    r = veltrane.evaluate(cond, env)
    assert r.status == "ok"
    return bool(r.value)


def test_keys_and_the_second_order_condition(pool):
    s, a, b = pool.symbol("s"), pool.symbol("a"), pool.symbol("b")
    r = routh_hurwitz(s**2 + a * s + b, s)
    assert list(r) == ["degree", "first_column", "condition"]
    assert r["degree"] == 2 and [str(e) for e in r["first_column"]] == ["1", "a", "b"]
    for av, bv in [(1, 2), (-1, 2), (1, -2), (0, 1), (3, 0)]:
        assert holds(r["condition"], {a: av, b: bv}) == (av > 0 and bv > 0)


def test_a_symbolic_leading_coefficient_allows_all_negative(pool):
    s, a, b, c = (pool.symbol(n) for n in "sabc")
    cond = routh_hurwitz(a * s**2 + b * s + c, s)["condition"]
    rng = random.Random(17)
    for _ in range(200):
        av, bv, cv = (rng.randint(-4, 4) for _ in range(3))
        if av == 0:
            continue
        stable = all(z.real < -1e-9 for z in numpy.roots([av, bv, cv]))
        assert holds(cond, {a: av, b: bv, c: cv}) == stable, (av, bv, cv)


def test_numeric_polynomials_agree_with_their_roots(pool):
    s = pool.symbol("s")
    rng = random.Random(104)
    for _ in range(200):
        n = rng.randint(1, 7)
        co = [rng.randint(-2, 8) for _ in range(n + 1)]
        if co[0] == 0:
            co[0] = rng.choice([-1, 1])
        p = sum(c * s**(n - k) for k, c in enumerate(co))
        cond = routh_hurwitz(p, s)["condition"]
        stable = all(z.real < -1e-9 for z in numpy.roots(co))
        assert holds(cond, {}) == stable, co
    assert holds(routh_hurwitz(-s**2 - s - 1, s)["condition"], {})


def test_parametric_conditions_agree_with_the_roots(pool):
    # Each coefficient c0 + c1·a; the first is 3s⁵ + (−1−a)s⁴ + 5s³ + (2a−2)s² + 3s − 1 − 2a,
    # unstable at a = −4, −6 and −11/2. The values are rationals in steps of 1/2,
    # skipped where a root lies too near the imaginary axis to tell by numpy.
    from fractions import Fraction
    s, a = pool.symbol("s"), pool.symbol("a")
    rng = random.Random(1723)
    table = [[(3, 0), (-1, -1), (5, 0), (-2, 2), (3, 0), (-1, -2)]]
    for _ in range(80):
        table.append([(rng.randint(-3, 6), rng.choice([0, 0, 1, -1, 2])) for _ in range(rng.randint(4, 7))])
    for co in table:
        p = sum((c0 + c1 * a) * s**(len(co) - 1 - i) for i, (c0, c1) in enumerate(co))
        cond = routh_hurwitz(p, s)["condition"]
        for av in (Fraction(k, 2) for k in range(-12, 13)):
            numeric = [float(c0 + c1 * av) for c0, c1 in co]
            if numeric[0] == 0:
                continue
            top = max(z.real for z in numpy.roots(numeric))
            if abs(top) > 1e-6:
                assert holds(cond, {a: float(av)}) == (top < 0), (co, av)


def test_degree_cap_and_errors(pool):
    s, k = pool.symbol("s"), pool.symbol("k")
    assert routh_hurwitz(sum(s**i for i in range(25)), s)["degree"] == 24
    with pytest.raises(veltrane.CadError) as info:
        routh_hurwitz(sum(s**i for i in range(26)), s)
    assert info.value.code == "E-CAD-001"
    assert str(info.value).startswith(
        "[E-CAD-001] CAD: Routh: characteristic polynomial degree exceeds the supported cap\nRemediation: ")
    with pytest.raises(veltrane.CadError, match="Routh: not a polynomial in the analysis variable"):
        routh_hurwitz((s + 1)**2, s)
    with pytest.raises(veltrane.CadError) as info:
        routh_hurwitz(pool.func("sin", [k]) * s + 1, s)
    assert info.value.code == "E-POLY-006"
    with pytest.raises(veltrane.PoolError, match="routh_hurwitz expects poly and var in the same ExprPool") as info:
        routh_hurwitz(s + 1, veltrane.ExprPool().symbol("s"))
    assert isinstance(info.value, ValueError)
    with pytest.raises(TypeError, match="poly"):
        routh_hurwitz(3, s)
    for var in (pool.integer(10**10000), s + 1, pool.integer(2) * s):
        with pytest.raises(TypeError, match="argument 'var': expected a symbol"):
            routh_hurwitz(s**2 - s + 1, var)
    e = s
    for _ in range(2100):
        e = pool.func("sin", [e])
    with pytest.raises(veltrane.DepthLimitError):
        routh_hurwitz(e, s)


def test_the_zero_polynomial_is_not_stable(pool):
    # Every s is a root of 0, on the imaginary axis too; a non-zero constant
    # has no roots at all.
    s, a = pool.symbol("s"), pool.symbol("a")
    for zero in (pool.integer(0) * s, s - s, a * s - a * s, s**2 * (a - a)):
        assert not holds(routh_hurwitz(zero, s)["condition"], {a: 1})
    assert holds(routh_hurwitz(pool.integer(5) + 0 * s, s)["condition"], {})
