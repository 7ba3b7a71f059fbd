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
        (lambda: v.sum_definite(k, k, -inf, n), "E-SUM-003", "sum: bound substitution: the summation range is "
         "infinite"),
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


class Undefined(Exception):
    """A term of the sum at this k divides by zero or is a gamma pole."""

    def __init__(self, k):
        super().__init__(k)
        self.k = k


def exact_sum(f, lo, hi):
    """Σ_{k=lo}^{hi} f(k) in fractions, read as the module reads a reversed
    range: −Σ_{k=hi+1}^{lo−1} when hi < lo. Raises Undefined at the smallest
    k of the summed range where f is."""
    sign, a, b = (1, lo, hi) if hi >= lo else (-1, hi + 1, lo - 1)
    total = Fraction(0)
    for j in range(a, b + 1):
        try:
            total += f(j)
        except (ZeroDivisionError, ValueError):
            raise Undefined(j) from None
    return sign * total


def kfact(j):
    if j < 0:
        raise ValueError("gamma pole")
    return Fraction(j * math.factorial(j))


def fact(j):
    """j! as Γ(j + 1), undefined for j < 0."""
    if j < 0:
        raise ValueError("gamma pole")
    return Fraction(math.factorial(j))


def unsimplified(pool, v):
    """The integer v as an expression that is not an Integer node."""
    return pool.mul([pool.integer(-1), pool.integer(-v)]) if v < 0 else pool.add([pool.integer(v - 1), pool.integer(1)])


def test_numeric_ranges_scan_the_terms_summed_whatever_the_order_of_the_bounds(pool):
    k = pool.symbol("k")
    terms = [
        (1 / (k * (k + 1)), lambda j: Fraction(1, j * (j + 1))),
        (1 / ((k - 5) * (k - 4)), lambda j: Fraction(1, (j - 5) * (j - 4))),
        (k * pool.func("gamma", [k + 1]), kfact),
        (k / pool.func("gamma", [k + 2]), lambda j: j / fact(j + 1)),  # 1/Γ at a pole has no value either
    ]
    ranges = [(3, -3), (-3, 3), (3, 0), (0, -1), (1, -1), (5, -2), (9, 2), (7, 3), (5, 4), (6, 3), (2, 9), (0, -4),
              (12, 6), (-2, -6)]
    for term, f in terms:
        for lo, hi in ranges:
            for lo_e, hi_e in [(lo, hi), (unsimplified(pool, lo), unsimplified(pool, hi))]:
                try:
                    want = exact_sum(f, lo, hi)
                except Undefined as u:
                    with pytest.raises(v.SumError) as info:
                        v.sum_definite(term, k, lo_e, hi_e)
                    assert info.value.code == "E-SUM-003"
                    assert f"the summand is undefined at k = {u.k}, which lies inside the summation range:" in \
                        str(info.value), (str(term), lo, hi)
                    continue
                r = v.sum_definite(term, k, lo_e, hi_e)
                assert r.steps[0]["rule"] == "gosper_definite_telescope"
                assert value_at(r.value, k, 0) == want, (str(term), lo, hi)


def test_integer_bounds_past_64_bits_are_a_numeric_range(pool):
    # The terms summed are those between the bounds; a pole among them is
    # refused, one outside them is not (these were refused as symbolic).
    k = pool.symbol("k")
    big = 2**64
    term = 1 / (k * (k + 1))
    for lo, hi, want in [(big, 2, Fraction(1, big) - Fraction(1, 3)), (big, 0, Fraction(1, big) - 1),
                         (-big, -2, 1 - Fraction(1, big)), (1, big, 1 - Fraction(1, big + 1)),
                         (10**20, 10**30, Fraction(1, 10**20) - Fraction(1, 10**30 + 1))]:
        assert value_at(v.sum_definite(term, k, lo, hi).value, k, 0) == want, (lo, hi)
    for t, lo, hi in [(term, -big, 5), (term, big, -1), (term, -big, -1), (k / pool.func("gamma", [k + 2]), -big, big)]:
        with pytest.raises(v.SumError) as info:
            v.sum_definite(t, k, lo, hi)
        assert info.value.code == "E-SUM-003", (lo, hi)
    # A pole past 64 bits is found as any other: the sum over 1..n was given
    # for every n, also past the pole at k = 10^30 - 1.
    n = pool.symbol("n")
    far = 1 / ((k - 10**30) * (k - 10**30 + 1))
    for lo, hi, where in [(1, n, " whenever the upper bound is at least"), (1, 10**40, ":"),
                          (n, n + 3, " whenever n is between")]:
        with pytest.raises(v.SumError, match=f"undefined at k = {10**30 - 1}, which lies inside the summation range"
                                             + where):
            v.sum_definite(far, k, lo, hi)
    assert v.sum_definite(far, k, n, 5).steps[0]["rule"] == "gosper_definite_telescope"
    # So is a family of gamma poles below 64 bits, k <= -10^30 - 2 here.
    shifted = (k + 10**30) / pool.func("gamma", [k + 10**30 + 2])
    for lo, hi in [(n, 0), (n, n + 3), (-n, n)]:
        with pytest.raises(v.SumError, match="undefined at every integer k below a pole of its gamma factors"):
            v.sum_definite(shifted, k, lo, hi)
    assert v.sum_definite(shifted, k, 0, n).steps[0]["rule"] == "gosper_definite_telescope"


def test_a_ratio_that_simplifies_to_one_sums_equal_terms(pool):
    k, n, x = pool.symbol("k"), pool.symbol("n"), pool.symbol("x")
    one_over = (x / x)**k
    cases = [
        ((x / x)**k, 0, n, lambda m: m + 1),
        ((x**0)**k, 0, n, lambda m: m + 1),
        (3 * (x / x)**(2 * k + 1), 0, n, lambda m: 3 * (m + 1)),
        ((x**0)**(-k), 2, n, lambda m: m - 1),
        (one_over, 5, 1, lambda m: -3),
        (one_over, n, 4, lambda m: 5 - m),
    ]
    for term, lo, hi, want in cases:
        r = v.sum_definite(term, k, lo, hi)
        assert r.steps[0]["rule"] == "geometric_symbolic_ratio"
        assert r.steps[0]["side_conditions"] == [], str(term)
        for m in range(0, 7):
            assert value_at(r.value, n, m) == want(m), (str(term), m)
    # A ratio that is not 1 keeps its condition, which is satisfiable.
    r = v.sum_definite(x**k, k, 0, n)
    assert r.steps[0]["side_conditions"] == ["(x + -1) ≠ 0"]
    assert v.eval_expr(r.value, {x: 3.0, n: 4.0}) == pytest.approx(121)
    # A numeric range of one term or none cancels r − 1: the value holds at
    # r = 1 too and states no condition; a longer one still divides by r − 1.
    # (term, lo, hi, the x of ratio 1 and the sum there, conditions)
    numeric = [
        ((x / 3)**(2 * k + 1), 0, 0, (3.0, 1.0), []),
        (x * x**k, 1, 0, (1.0, 0.0), []),
        ((x**2)**k, -3, -4, (1.0, 0.0), []),
        (x**k, 2, 5, None, ["(x + -1) ≠ 0"]),
    ]
    for term, lo, hi, at_one, conditions in numeric:
        r = v.sum_definite(term, k, lo, hi)
        assert r.steps[0]["side_conditions"] == conditions, str(term)
        if at_one is not None:
            assert v.eval_expr(r.value, {x: at_one[0]}) == at_one[1], str(term)


def test_symbolic_bounds_over_a_pole(pool):
    k, n, m = pool.symbol("k"), pool.symbol("n"), pool.symbol("m")
    t = 1 / (k * (k + 1))
    kg = k * pool.func("gamma", [k + 1])
    refused = [
        (t, -n, n, "undefined at k = -1, which lies inside the summation range whenever n is at least 1:"),
        (t, n, 2 * n, "undefined at k = 0, which lies inside the summation range when n = 0:"),
        (1 / ((k - 5) * (k - 4)), n - 3, n,
         "undefined at k = 4, which lies inside the summation range whenever n is between 4 and 7:"),
        (kg, -n, n, "undefined at k = -1, which lies inside the summation range whenever n is at least 1:"),
        (kg, n, n + 3, "undefined at k = -1, which lies inside the summation range whenever n is between -4 and -1:"),
        (kg, n + 2, 2 * n + 5, "undefined at k = -1, which lies inside the summation range when n = -3:"),
        (t, n + 1, n + 4, "undefined at k = -1, which lies inside the summation range whenever n is between -5 and -2:"),
        (t, m, n, "undefined at k = -1 (that term is a division by zero), and whether it lies inside the summation "
         "range depends on bounds that are not affine in one symbol"),
        (k / pool.func("gamma", [k + 2]), -n, n,
         "undefined at k = -2, which lies inside the summation range whenever n is at least 2:"),
        (k / pool.func("gamma", [k + 2]), n, 3, "undefined at k = -2, which lies inside the summation range whenever "
         "the lower bound is at most -2:"),
    ]
    for term, lo, hi, text in refused:
        with pytest.raises(v.SumError) as info:
            v.sum_definite(term, k, lo, hi)
        assert info.value.code == "E-SUM-003"
        assert text in str(info.value), (str(term), str(lo), str(hi))
    # No n puts a pole inside these ranges: the closed form against the
    # terms summed one by one wherever the range is not reversed.
    answered = [
        (t, lambda j: Fraction(1, j * (j + 1)), lambda c: c + 1, lambda c: 2 * c, range(1, 8)),
        (kg, kfact, lambda c: c, lambda c: 2 * c, range(0, 7)),
        (t, lambda j: Fraction(1, j * (j + 1)), lambda c: 2 * c + 1, lambda c: 3 * c + 1, range(0, 7)),
        (k / pool.func("gamma", [k + 2]), lambda j: j / fact(j + 1), lambda c: 0, lambda c: c, range(-2, 7)),
    ]
    for term, f, lo, hi, ns in answered:
        r = v.sum_definite(term, k, lo(n), hi(n))
        for c in ns:
            assert same(value_at(r.value, n, c), exact_sum(f, lo(c), hi(c))), (str(term), c)


def divisions(e):
    """The bases that e divides by, as written."""
    node = e.node()
    out = []
    if node[0] == "pow":
        if node[2].node()[0] in ("integer", "rational") and Fraction(str(node[2])) < 0:
            out.append(node[1])
        return out + divisions(node[1]) + divisions(node[2])
    for arg in node[1] if node[0] in ("add", "mul") else node[2] if node[0] == "func" else []:
        out += divisions(arg)
    return out


def test_closed_forms_are_defined_wherever_the_sum_is(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    polynomials = [
        (3 - k, lambda j: Fraction(3 - j), lambda c: 3, lambda c: c),
        (k**2 - 1, lambda j: Fraction(j * j - 1), lambda c: -2, lambda c: c),
        ((k - 2) * (k - 3), lambda j: Fraction((j - 2) * (j - 3)), lambda c: 0, lambda c: 2 * c),
        (5 * k - 7, lambda j: Fraction(5 * j - 7), lambda c: -c, lambda c: c),
    ]
    for term, _, _, _ in polynomials:
        assert divisions(v.sum_indefinite(term, k).value) == [], str(term)
    rational = [
        (1 / (k * (k + 1)), lambda j: Fraction(1, j * (j + 1)), lambda c: -2 * c, lambda c: -c - 1),
        (1 / ((k + 1) * (k + 2) * (k + 3)), lambda j: Fraction(1, (j + 1) * (j + 2) * (j + 3)), lambda c: -3 * c,
         lambda c: -c - 4),
        ((2 * k + 1) / (k**2 * (k + 1)**2), lambda j: Fraction(2 * j + 1, j**2 * (j + 1)**2), lambda c: -2 * c,
         lambda c: -c - 1),
        (4 * pool.func("gamma", [k + 1]) / pool.func("gamma", [k + 3]), lambda j: 4 * fact(j) / fact(j + 2),
         lambda c: c, lambda c: 2 * c),
    ]
    # Where the closed form has a pole that the sum has not (an empty range
    # whose ends sit at a pole of the antidifference), a side condition
    # n − c ≠ 0 excludes that n; everywhere else it is the sum.
    for term, f, lo, hi in polynomials + rational:
        r = v.sum_definite(term, k, lo(n), hi(n))
        excluded = {c for c in range(-3, 9) for text in r.steps[0]["side_conditions"]
                    if eval(text.removesuffix(" ≠ 0"), {"n": c}) == 0}  # noqa: S307 - the engine's own rendering
        for c in range(-3, 9):
            try:
                want = exact_sum(f, lo(c), hi(c))
            except Undefined:
                continue
            if c in excluded:
                continue
            assert same(value_at(r.value, n, c), want), (str(term), c, str(r.value))


def exact_product(f, lo, hi):
    """Π_{k=lo}^{hi} f(k) in fractions for hi ≥ lo − 1; None when a factor
    is undefined."""
    total = Fraction(1)
    for j in range(lo, hi + 1):
        try:
            total *= f(j)
        except ZeroDivisionError:
            return None
    return total


def test_symbolic_product_bounds_over_zeros_and_poles(pool):
    k, n, m = pool.symbol("k"), pool.symbol("n"), pool.symbol("m")
    refused = [
        (1 / (k + 2), -3, n, "undefined at k = -2, which lies inside the product range whenever the upper bound is at "
         "least -2"),
        ((k - 3) * (k + 3) / ((2 * k + 4) * (-k - 2)), -3, n, "undefined at k = -2, which lies inside the product "
         "range whenever the upper bound is at least -2"),
        ((2 * k + 4) * (4 - k) / ((k + 1) * (3 - k)), -n, n, "undefined at k = -1, which lies inside the product "
         "range whenever n is at least 1"),
        (1 / (k + 1), n, 5, "undefined at k = -1, which lies inside the product range whenever the lower bound is at "
         "most -1"),
        (1 / (k - 3), 2 * n, 2 * n, "undefined at k = 3, and the product range lies below it for some values of n and "
         "above it for others"),
        (1 / k, m, n, "undefined at k = 0, and whether it lies inside the product range depends on bounds that are "
         "not affine in one symbol"),
    ]
    for term, lo, hi, text in refused:
        with pytest.raises(v.ProductError) as info:
            v.product_definite(term, k, lo, hi)
        assert info.value.code == "E-PROD-004"
        assert text in str(info.value), (str(term), str(lo), str(hi))
    # The closed form at every n whose range is not reversed: the product
    # there, 0 where the range holds a zero of the term, unless a stated
    # condition excludes that n.
    answered = [
        ((k - 3) / (2 * k - 1), lambda j: Fraction(j - 3, 2 * j - 1), lambda c: -c, lambda c: c),
        (k - 2, lambda j: Fraction(j - 2), lambda c: -c, lambda c: c),
        (k * (k + 1), lambda j: Fraction(j * (j + 1)), lambda c: -c, lambda c: c),
        ((k + 2) * (k - 4) / (2 * k - 1), lambda j: Fraction((j + 2) * (j - 4), 2 * j - 1), lambda c: -3,
         lambda c: c),
        ((k - 1) * (k - 2), lambda j: Fraction((j - 1) * (j - 2)), lambda c: c - 3, lambda c: 7),
        (k - 3, lambda j: Fraction(j - 3), lambda c: 2 * c, lambda c: 2 * c),
    ]
    for term, f, lo, hi in answered:
        r = v.product_definite(term, k, lo(n), hi(n))
        excluded = {c for c in range(-2, 9) for text in r.steps[0]["side_conditions"]
                    if not eval(text.removesuffix(" > 0"), {"n": c}) > 0}  # noqa: S307 - the engine's own rendering
        checked = 0
        for c in range(-2, 9):
            if hi(c) < lo(c) - 1 or c in excluded:
                continue
            want = exact_product(f, lo(c), hi(c))
            assert want is not None
            assert same(v.eval_expr(r.value, {n: float(c)}), want), (str(term), c, str(r.value))
            checked += 1
        assert checked, str(term)
    # Where the gamma form holds for a few n only and the range holds a zero
    # for all n past them, the answer is 0, its conditions true exactly at
    # the forward ranges that hold the zero.
    zero = [
        (k + 1, lambda j: Fraction(j + 1), lambda c: -3, lambda c: c, ["(n + 2) > 0"]),
        (2 * k * (k + 3), lambda j: Fraction(2 * j * (j + 3)), lambda c: -c, lambda c: c, ["(n + 1) > 0"]),
        (k * (k + 1), lambda j: Fraction(j * (j + 1)), lambda c: -c, lambda c: c, ["(n + 1) > 0"]),
        ((k - 1) * (k - 2), lambda j: Fraction((j - 1) * (j - 2)), lambda c: c - 3, lambda c: 7,
         ["((n * -1) + 6) > 0"]),
    ]
    for term, f, lo, hi, conditions in zero:
        r = v.product_definite(term, k, lo(n), hi(n))
        assert str(r.value) == "0" and r.steps[0]["side_conditions"] == conditions, str(term)
        for c in range(-6, 12):
            if hi(c) < lo(c) - 1:
                continue
            holds = all(eval(text.removesuffix(" > 0"), {"n": c}) > 0 for text in conditions)  # noqa: S307
            assert holds == (exact_product(f, lo(c), hi(c)) == 0), (str(term), c)
    # Bounds not affine in one symbol: the forward form, whose reciprocal
    # gamma Γ(m)⁻¹ is at a pole unless the range lies above the zero.
    r = v.product_definite(k, k, m, n)
    assert r.steps[0]["side_conditions"] == ["m > 0"]
    # A bound off the integers steps past every integer zero: no condition,
    # where "-1/2 > 0" (never true) was stated for a value that holds.
    half = pool.rational(1, 2)
    for term, lo, hi, want in [(k, -half, 7 * half, Fraction(-105, 32)), (k - 3, half, 9 * half, Fraction(-45, 32))]:
        r = v.product_definite(term, k, lo, hi)
        assert r.steps[0]["side_conditions"] == [], str(term)
        assert v.eval_expr(r.value, {}) == pytest.approx(float(want))
    assert v.product_definite(k, k, -half, n).steps[0]["side_conditions"] == []


def test_products_over_integer_bounds_past_64_bits(pool):
    # A zero or pole between such bounds is decided as for any numeric range
    # (these gave gamma functions at poles), and hi < lo is the empty product.
    k = pool.symbol("k")
    big = 10**20
    for term, lo, hi, rule in [(k + 5, -big, -1, "product_definite_zero"),
                               (k - 5, 1, big, "product_definite_zero"),
                               (k - big, 1, 2 * big, "product_definite_zero"),
                               (pool.integer(2), big, 1, "product_definite_empty")]:
        r = v.product_definite(term, k, lo, hi)
        assert (r.steps[0]["rule"], r.value) == (rule, pool.integer(0 if rule.endswith("zero") else 1)), str(term)
    for term, lo, hi, at in [(1 / k, -big, big, 0), (1 / (k - 5), 1, big, 5), (1 / (k - big), 1, 2 * big, big)]:
        with pytest.raises(v.ProductError, match=f"the term is undefined at k = {at}, which lies inside the product"):
            v.product_definite(term, k, lo, hi)
    r = v.product_definite(k - 5, k, 6, big)
    assert r.value == pool.func("gamma", [pool.integer(big - 4)])


def test_product_bounds_are_read_by_their_values(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    term = (k - 1) * (k - 2)
    for lo, hi in [(-3, n), (-3, 2), (2, 5), (5, 2), (-3, -1)]:
        lo_e = unsimplified(pool, lo)
        hi_e = hi if not isinstance(hi, int) else unsimplified(pool, hi)
        given = v.product_definite(term, k, lo_e, hi_e)
        plain = v.product_definite(term, k, lo, hi)
        assert (given.value, given.steps[0]["rule"]) == (plain.value, plain.steps[0]["rule"]), (lo, hi)
    r = v.product_definite(term, k, unsimplified(pool, -3), unsimplified(pool, -1))
    assert value_at(r.value, k, 0) == 20 * 12 * 6
    assert v.product_definite(k, k, unsimplified(pool, -3), unsimplified(pool, 3)).steps[0]["rule"] == \
        "product_definite_zero"
    assert v.product_definite(k, k, unsimplified(pool, 6), unsimplified(pool, 3)).steps[0]["rule"] == \
        "product_definite_empty"
    with pytest.raises(v.ProductError) as info:
        v.product_definite(1 / (k - 2), k, unsimplified(pool, -3), 2 * pool.integer(3))
    assert info.value.code == "E-PROD-004"
    assert "the term is undefined at k = 2, which lies inside the product range" in str(info.value)
    # A sum to ∞ from a bound given as an expression is a zeta value too.
    basel = v.sum_definite(1 / k**2, k, unsimplified(pool, 1), pool.pos_infinity())
    assert basel.steps[0]["rule"] == "basel_zeta_even"


def test_sums_to_infinity_are_refused_for_what_is_true(pool):
    k, x = pool.symbol("k"), pool.symbol("x")
    inf = pool.pos_infinity()
    two = pool.integer(2)
    summable = [1 / (k * (k + 1)), 1 / two**k, k / two**k, 1 / (4 * k**2 - 1)]
    for term in summable + [x**k]:
        with pytest.raises(v.SumError) as info:
            v.sum_definite(term, k, 1, inf)
        assert info.value.code == "E-SUM-003", str(term)
        assert str(info.value).startswith("[E-SUM-003] sum: bound substitution: the summation range is infinite: "
                                          "of the sums over an infinite range only the even zeta values")
    for term in summable:
        assert v.sum_indefinite(term, k).steps[0]["rule"] == "gosper_indefinite"
    for term in [1 / k**3, 1 / (k**2 + 1), v.sin(k) / k**2]:
        with pytest.raises(v.SumError) as info:
            v.sum_definite(term, k, 1, inf)
        assert str(info.value).startswith("[E-SUM-002] sum: term is not Gosper-summable")
