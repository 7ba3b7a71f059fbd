"""cyclotomic_polynomial: Φ_d as an expression of the pool, and its refusals."""

import pytest

import veltrane


def phi_by_division(d, cache={}):
    """Φ_d as integer coefficients, lowest first: x^d − 1 divided by Φ_e for
    every proper divisor e of d."""
    if d not in cache:
        p = [-1] + [0] * (d - 1) + [1]
        for e in range(1, d):
            if d % e:
                continue
            den = phi_by_division(e)
            out = [0] * (len(p) - len(den) + 1)
            for i in range(len(out) - 1, -1, -1):
                c = p[i + len(den) - 1] // den[-1]
                out[i] = c
                for j, b in enumerate(den):
                    p[i + j] -= c * b
            assert not any(p)
            p = out
        cache[d] = p
    return cache[d]


def value_at(pool, expr, var, x):
    return int(str(veltrane.simplify(veltrane.subs(expr, {var: pool.integer(x)})).value))


BASE = 10**6  # larger than twice every coefficient: one value fixes them all


def test_matches_the_division_for_every_order_up_to_512():
    pool = veltrane.ExprPool()
    q = pool.symbol("q")
    for d in range(1, 513):
        expect = sum(c * BASE**i for i, c in enumerate(phi_by_division(d)))
        assert value_at(pool, veltrane.cyclotomic_polynomial(pool, d), q, BASE) == expect, d


def test_named_small_orders_and_the_variable():
    pool = veltrane.ExprPool()
    q = pool.symbol("q")
    x = pool.symbol("x")
    phi1 = veltrane.cyclotomic_polynomial(pool, 1)
    assert [value_at(pool, phi1, q, t) for t in (0, 1, 5)] == [-1, 0, 4]
    # var=None behaves like omitting it; another variable is used as given.
    assert veltrane.cyclotomic_polynomial(pool, 6, var=None) == veltrane.cyclotomic_polynomial(pool, 6)
    phi4 = veltrane.cyclotomic_polynomial(pool, 4, x)
    assert value_at(pool, phi4, x, 3) == 10
    assert "q" not in str(phi4)
    # Φ₁₀₅ has the coefficient −2 at q⁷; Φ₅₁₂ = q²⁵⁶ + 1.
    assert phi_by_division(105)[7] == -2
    assert value_at(pool, veltrane.cyclotomic_polynomial(pool, 512), q, 2) == 2**256 + 1


def test_refusals():
    pool = veltrane.ExprPool()
    with pytest.raises(ValueError) as e:
        veltrane.cyclotomic_polynomial(pool, 0)
    assert str(e.value) == "the order of a root of unity must be at least 1"
    with pytest.raises(ValueError) as e:
        veltrane.cyclotomic_polynomial(pool, 513)
    assert str(e.value) == "the order must be at most 512, got 513"
    with pytest.raises(OverflowError) as e:
        veltrane.cyclotomic_polynomial(pool, -1)
    assert str(e.value) == "out of range integral type conversion attempted"
    with pytest.raises(OverflowError):
        veltrane.cyclotomic_polynomial(pool, 2**40)
    with pytest.raises(TypeError, match="pool"):
        veltrane.cyclotomic_polynomial(1, 3)
    with pytest.raises(TypeError, match="'d'"):
        veltrane.cyclotomic_polynomial(pool, 2.5)
    with pytest.raises(TypeError, match="var"):
        veltrane.cyclotomic_polynomial(pool, 3, "q")
    with pytest.raises(TypeError):
        veltrane.cyclotomic_polynomial(pool)
    other = veltrane.ExprPool()
    with pytest.raises(veltrane.PoolError):
        veltrane.cyclotomic_polynomial(pool, 3, other.symbol("q"))
