"""sum_indefinite, sum_definite, product_indefinite and product_definite from
Python: every closed form is checked by value against direct sums and
products at several integers."""

import _thread
import math
import threading
import time
from fractions import Fraction

import pytest

import veltrane as v


@pytest.fixture
def pool():
    return v.ExprPool()


def value_at(e, var, n):
    """The exact value when the evaluator gives one (no gamma), else f64."""
    r = v.evaluate(e, {var: n})
    if r.status == "ok":
        return Fraction(r.value)
    return v.eval_expr(e, {var: float(n)})


def same(a, b):
    return a == pytest.approx(b, rel=1e-9)


def test_antidifferences_telescope_back_to_the_summand(pool):
    k = pool.symbol("k")
    def g(u):
        return pool.func("gamma", [u])

    terms = [pool.integer(1), k, k**10, pool.integer(2)**k, (4 * k + 1) * g(k + 1) / g(2 * k + 2), k * g(k + 1),
             1 / (k * (k + 1)), (2 * k - 1) * pool.rational(1, 3) ** k]
    for f in terms:
        r = v.sum_indefinite(f, k)
        assert [s["rule"] for s in r.steps] == ["gosper_indefinite"]
        for n in range(1, 7):
            assert same(value_at(r.value, k, n + 1) - value_at(r.value, k, n), value_at(f, k, n)), (str(f), n)


def test_definite_sums_by_value(pool):
    k, n, x = pool.symbol("k"), pool.symbol("n"), pool.symbol("x")
    r = v.sum_definite(k**10, k, 0, n)
    assert [s["rule"] for s in r.steps] == ["gosper_definite_telescope"]
    for m in range(0, 8):
        assert value_at(r.value, n, m) == sum(j**10 for j in range(m + 1))
    # Python ints as bounds; hi < lo is the negated sum between.
    assert value_at(v.sum_definite(k, k, 5, 1).value, k, 0) == -9
    geo = v.sum_definite(x**k, k, 0, n)
    step = geo.steps[0]
    assert step["rule"] == "geometric_symbolic_ratio"
    assert len(step["side_conditions"]) == 1 and "≠ 0" in step["side_conditions"][0]
    assert v.eval_expr(geo.value, {x: 3.0, n: 4.0}) == pytest.approx(1 + 3 + 9 + 27 + 81)


def test_even_zeta_values(pool):
    k = pool.symbol("k")
    inf = pool.pos_infinity()
    pi = pool.symbol("pi", v.Domain.Positive)
    for term, p, coeff in [(1 / k**2, 2, 1), (3 / k**4, 4, 3), (k**-6, 6, 1)]:
        r = v.sum_definite(term, k, 1, inf)
        assert [s["rule"] for s in r.steps] == ["basel_zeta_even"]
        got = v.eval_expr(r.value, {pi: math.pi})
        assert got == pytest.approx(coeff * sum(j**-float(p) for j in range(1, 200000)), rel=1e-5)
    # The one π of the pool: π − value·6 cancels to zero.
    basel = v.sum_definite(1 / k**2, k, 1, inf).value
    assert v.simplify(basel * 6 - pi**2).value == pool.integer(0)


def test_certificate_records(pool):
    # Finite sums carry the sum record, sums to infinity and indefinite
    # products none, definite products always the product record (also when
    # empty or zero); the certificate status reads them.
    k, n = pool.symbol("k"), pool.symbol("n")
    reason = lambda r: r.certificate_status["reason"]
    assert reason(v.sum_definite(k, k, 1, n)) == "emitted"
    assert reason(v.sum_indefinite(k, k)) == "emitted"
    assert reason(v.sum_indefinite(1 / (k * (k + 1)), k)) == "withheld_gosper_shape"
    assert reason(v.sum_definite(1 / k**2, k, 1, pool.pos_infinity())) == "withheld_uncertifiable_step"
    assert reason(v.product_indefinite(k, k)) == "withheld_uncertifiable_step"
    for lo, hi, rule, why in [(3, 2, "product_definite_empty", "withheld_product_shape"),
                              (1, n, "product_definite", "emitted"),
                              (0, 3, "product_definite_zero", "withheld_product_shape")]:
        r = v.product_definite(k, k, lo, hi)
        assert r.steps[0]["rule"] == rule
        assert reason(r) == why


def test_sum_refusals_carry_their_codes(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    inf = pool.pos_infinity()
    cases = [
        (lambda: v.sum_indefinite(1 / k, k), "E-SUM-002", "sum: term is not Gosper-summable"),
        (lambda: v.sum_indefinite(v.sin(k), k), "E-SUM-001",
         "sum: not hypergeometric: unsupported hypergeometric factor `sin`"),
        (lambda: v.sum_definite(1 / (k * (k + 1)), k, -1, 1), "E-SUM-003", "sum: bound substitution: the summand is "
         "undefined at k = -1"),
        (lambda: v.sum_definite(1 / k**3, k, 1, inf), "E-SUM-002", "sum: term is not Gosper-summable"),
        (lambda: v.sum_definite(k, k, -inf, n), "E-SUM-002", "sum: term is not Gosper-summable"),
        (lambda: v.sum_indefinite(k**(2**31 - 1), k), "E-SUM-001", "sum: not hypergeometric: exponent too large"),
        (lambda: v.sum_indefinite(pool.func("gamma", [10**6 * k + 1]), k), "E-SUM-001",
         "sum: not hypergeometric: gamma slope"),
    ]
    for call, code, text in cases:
        with pytest.raises(v.SumError) as info:
            call()
        assert info.value.code == code
        assert str(info.value).startswith(f"[{code}] {text}")
        assert "\nRemediation: supported indefinite sums are hypergeometric terms" in str(info.value)
        assert info.value.span is None


def test_products_by_value(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    for term, lo in [(k, 1), (pool.integer(2), 1), (pool.rational(1, 2), 1), ((k + 1) / (k + 3), 1),
                     (k**2 - 1, 2), (k / 2 + pool.rational(1, 2), 1)]:
        r = v.product_definite(term, k, lo, n)
        prod = Fraction(1)
        for m in range(lo, lo + 6):
            prod *= value_at(term, k, m)
            assert same(value_at(r.value, n, m), prod), (str(term), m)
    odd = v.product_definite(2 * k + 1, k, 1, n)
    assert v.eval_expr(odd.value, {n: 5.0}) == pytest.approx(3 * 5 * 7 * 9 * 11)
    ind = v.product_indefinite((k + 1) / (k + 3), k)
    assert [s["rule"] for s in ind.steps] == ["product_indefinite"]
    for m in range(1, 6):
        assert same(value_at(ind.value, k, m + 1) / value_at(ind.value, k, m), Fraction(m + 1, m + 3))


def test_product_zeros_poles_and_refusals(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    r = v.product_definite(k, k, 0, 3)
    assert (r.steps[0]["rule"], r.value) == ("product_definite_zero", pool.integer(0))
    cases = [
        (lambda: v.product_definite(1 / (k - 2), k, 1, 3), "E-PROD-004",
         "product: bound substitution: the term is undefined at k = 2, which lies inside the product range"),
        (lambda: v.product_definite(k**2 + 1, k, 1, n), "E-PROD-003",
         "product: term has a non-linear irreducible factor over ℤ"),
        (lambda: v.product_definite(v.sin(k), k, 3, 2), "E-PROD-001",
         "product: unsupported term shape: expression is not a rational function of k with integer poly factors"),
        (lambda: v.product_indefinite(pool.integer(0), k), "E-PROD-001",
         "product: unsupported term shape: indefinite product of zero unsupported"),
        (lambda: v.product_indefinite(k**(2**31 - 1), k), "E-PROD-001",
         "product: unsupported term shape: exponent out of range"),
    ]
    for call, code, text in cases:
        with pytest.raises(v.ProductError) as info:
            call()
        assert info.value.code == code
        assert str(info.value) == f"[{code}] {text}\nRemediation: supported: ∏ q(k) for q ∈ ℚ(k) factoring into " \
            "ℤ-linear terms; no irreducible quadratics in k"


def test_argument_errors(pool):
    k = pool.symbol("k")
    other = v.ExprPool().symbol("k")
    with pytest.raises(TypeError, match="argument 'expr'"):
        v.sum_indefinite(3, k)
    with pytest.raises(TypeError, match="argument 'k'"):
        v.sum_indefinite(k, "k")
    with pytest.raises(TypeError):
        v.product_definite(k, k, 1)
    with pytest.raises(v.PoolError):
        v.sum_indefinite(k, other)
    with pytest.raises(v.PoolError):
        v.product_definite(k, k, 1, other)
    deep = k
    for _ in range(2100):
        deep = v.sin(deep)
    with pytest.raises(v.DepthLimitError):
        v.sum_indefinite(deep, k)


def long_search(pool):
    k = pool.symbol("k")
    return k**300  # a certificate of degree 301: a long elimination


def test_a_wall_budget_stops_a_long_search(pool):
    v.push_budget(wall_ms=200)
    try:
        start = time.monotonic()
        with pytest.raises(v.BudgetExceededError) as info:
            v.sum_indefinite(long_search(pool), pool.symbol("k"))
    finally:
        v.pop_budget()
    assert info.value.code == "E-BUDGET-001"
    assert time.monotonic() - start < 30


def test_ctrl_c_stops_a_long_search(pool):
    timer = threading.Timer(0.2, _thread.interrupt_main)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            v.sum_indefinite(long_search(pool), pool.symbol("k"))
            time.sleep(600)  # not reached when the call was interrupted
    finally:
        timer.cancel()
    assert not v.is_cancelled()
    assert v.sum_indefinite(pool.symbol("k"), pool.symbol("k")).steps
