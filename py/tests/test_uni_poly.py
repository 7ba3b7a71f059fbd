"""UniPoly: construction from expressions and coefficient lists, exact
coefficients, text, gcd, the operators and their refusals."""

import re

import pytest

import veltrane
from veltrane import ExprPool, UniPoly


@pytest.fixture
def p():
    return ExprPool()


def test_from_coefficients_and_reads(p):
    x = p.symbol("x")
    u = UniPoly.from_coefficients([-1, 0, 1], x)
    assert u.coefficients() == [-1, 0, 1] and u.degree == 2 and u.leading_coeff == 1 and not u.is_zero
    assert str(u) == "x^2-1" and repr(u) == "UniPoly(x^2-1)"
    same = UniPoly.from_coefficients([p.integer(-1), p.integer(0), p.integer(1)], x)
    assert same.coefficients() == [-1, 0, 1]
    assert UniPoly.from_coefficients(coefficients=(True, 2**63 - 1, -2**63), var=x).coefficients() == \
        [1, 2**63 - 1, -2**63]
    assert UniPoly.from_coefficients([p.integer(-2**63)], x).coefficients() == [-2**63]


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


@pytest.mark.parametrize("coeffs, want", [
    ([10**30, 0, 1], [10**30, 0, 1]),
    ([2**63, -2**63 - 1, 2**64], [2**63, -2**63 - 1, 2**64]),
    ([-(3**200), 0, 0, 0], [-(3**200)]),
    ([Index(2**70), Index(-5)], [2**70, -5]),
])
def test_from_coefficients_takes_integers_of_any_size(p, coeffs, want):
    x = p.symbol("x")
    u = UniPoly.from_coefficients(coeffs, x)
    assert u.coefficients() == want
    as_exprs = UniPoly.from_coefficients([p.integer(int(c) if isinstance(c, Index) else c) for c in coeffs], x)
    assert as_exprs.coefficients() == want
    # The same polynomial read from its expression.
    expr = sum((p.integer(c) * x**i for i, c in enumerate(want)), p.integer(0))
    assert UniPoly.from_symbolic(expr, x).coefficients() == want
    assert u.leading_coeff == want[-1] and u.degree == len(want) - 1


@pytest.mark.parametrize("coeffs", [[0, 0], []])
def test_zero_polynomial(p, coeffs):
    z = UniPoly.from_coefficients(coeffs, p.symbol("x"))
    assert z.is_zero and z.degree == -1 and z.coefficients() == [] and z.leading_coeff == 0
    assert str(z) == "0" and repr(z) == "UniPoly(0)"


def test_from_coefficients_refusals(p):
    x = p.symbol("x")
    cases = [
        ([2**63, "1"], TypeError, "UniPoly.from_coefficients: coefficient at index 1 must be int or integer Expr"),
        ([1, 2.5], TypeError, "UniPoly.from_coefficients: coefficient at index 1 must be int or integer Expr"),
        ([1, p.rational(1, 2)], TypeError,
         "UniPoly.from_coefficients: coefficient at index 1 is not an integer expression"),
        ([0, 0, x], TypeError, "UniPoly.from_coefficients: coefficient at index 2 is not an integer expression"),
        ("12", TypeError, "argument 'coefficients': Can't extract `str` to `Vec`"),
    ]
    for coeffs, exc, message in cases:
        with pytest.raises(exc) as info:
            UniPoly.from_coefficients(coeffs, x)
        assert str(info.value) == message
    with pytest.raises(TypeError, match="^argument 'coefficients': "):
        UniPoly.from_coefficients(5, x)
    with pytest.raises(TypeError, match="^argument 'var': "):
        UniPoly.from_coefficients([1], 1)
    with pytest.raises(veltrane.PoolError):
        UniPoly.from_coefficients([ExprPool().integer(3)], x)


def test_from_symbolic_is_exact_past_64_bits(p):
    x = p.symbol("x")
    u = UniPoly.from_symbolic(2**100 * x**2 + 1, x)
    assert u.coefficients() == [1, 0, 2**100] and u.leading_coeff == 2**100


def test_from_symbolic_refusals(p):
    x, y = p.symbol("x"), p.symbol("y")
    with pytest.raises(veltrane.ConversionError) as info:
        UniPoly.from_symbolic(x + y, x)
    assert info.value.code == "E-POLY-001"
    with pytest.raises(veltrane.ConversionError) as info:
        UniPoly.from_symbolic(x / 2, x)
    assert info.value.code == "E-POLY-002"
    with pytest.raises(TypeError, match="^argument 'expr': "):
        UniPoly.from_symbolic(3, x)
    with pytest.raises(TypeError, match="^argument 'var': "):
        UniPoly.from_symbolic(x, "x")
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'var'"):
        UniPoly.from_symbolic(x)
    with pytest.raises(veltrane.PoolError):
        UniPoly.from_symbolic(x, ExprPool().symbol("x"))


def test_text_names_the_variable_x(p):
    y = p.symbol("y")
    u = UniPoly.from_symbolic(y**2 + 3 * y, y)
    assert str(u) == "x^2+3*x" and repr(u) == "UniPoly(x^2+3*x)"


def test_arithmetic(p):
    x = p.symbol("x")
    a = UniPoly.from_coefficients([1, 1], x)
    b = UniPoly.from_coefficients([-1, 1], x)
    assert (a + b).coefficients() == [0, 2]
    assert (a - b).coefficients() == [2]
    assert (a * b).coefficients() == [-1, 0, 1]
    assert (a ** 3).coefficients() == [1, 3, 3, 1]
    assert (a ** 0).coefficients() == [1]
    assert pow(a, 2, 5).coefficients() == (a ** 2).coefficients()
    assert a.coefficients() == [1, 1]  # operands unchanged


@pytest.mark.parametrize("coeffs, n, budget", [
    # Within the degree and per-coefficient ceilings, but ~32 TB dense: the
    # room of the process refuses it.
    ([1, 1], 16_000_000, None),
    # About 1.2 MB, past a live-byte limit of 100 kB.
    ([1, 1], 3_000, dict(max_bytes=100_000)),
    ([3], 2**30, dict(max_bytes=100_000)),
])
def test_powers_past_the_room_or_the_budget_are_refused(p, coeffs, n, budget):
    a = UniPoly.from_coefficients(coeffs, p.symbol("x"))
    if budget:
        veltrane.push_budget(**budget)
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            a ** n
    finally:
        if budget:
            veltrane.pop_budget()


def test_pseudo_division(p):
    x = p.symbol("x")
    num = UniPoly.from_coefficients([1, 2], x)      # 2x + 1
    den = UniPoly.from_coefficients([1, 1], x)      # x + 1, monic: ordinary division
    assert (num // den).coefficients() == [2] and (num % den).coefficients() == [-1]
    # lc(q)^d · x² = Q·(2x + 1) + R with d = 2: 4x² = (2x − 1)(2x + 1) + 1.
    sq = UniPoly.from_coefficients([0, 0, 1], x)
    q = UniPoly.from_coefficients([1, 2], x)
    assert (sq // q).coefficients() == [-1, 2] and (sq % q).coefficients() == [1]
    zero = UniPoly.from_coefficients([], x)
    for op in (lambda: sq % zero, lambda: sq // zero):
        with pytest.raises(ZeroDivisionError, match="^pseudo-division by the zero polynomial$"):
            op()


@pytest.mark.parametrize("op, text", [
    (lambda a, b: a + b, "+"),
    (lambda a, b: a - b, "-"),
    (lambda a, b: a * b, "*"),
    (lambda a, b: a % b, "%"),
    (lambda a, b: a // b, "//"),
    (lambda a, b: a.gcd(b), "gcd"),
])
def test_mismatched_variables(p, op, text):
    # Every binary operation refuses polynomials in different variables with
    # an ordinary ValueError (not the engine's invariant panic).
    a = UniPoly.from_coefficients([1, 1], p.symbol("x"))
    b = UniPoly.from_coefficients([1, 1], p.symbol("y"))
    with pytest.raises(ValueError, match=f"^{re.escape(text)}: variable mismatch$"):
        op(a, b)


def test_operands_of_other_types_are_refused(p):
    x = p.symbol("x")
    a = UniPoly.from_coefficients([1, 1], x)
    for op in (lambda: a + 1, lambda: 1 + a, lambda: a * x, lambda: x * a, lambda: a % 2, lambda: 2 // a,
               lambda: a ** -1, lambda: a ** 2**32, lambda: a ** 1.0, lambda: 2 ** a):
        with pytest.raises(TypeError, match="unsupported operand"):
            op()


def test_gcd(p):
    x = p.symbol("x")
    zero = UniPoly.from_coefficients([], x)
    assert zero.gcd(zero).is_zero
    g = UniPoly.from_coefficients([2, 2], x).gcd(other=UniPoly.from_coefficients([-4, -4], x))
    assert g.coefficients() == [2, 2] and g.leading_coeff > 0
    with pytest.raises(TypeError, match="^argument 'other': "):
        g.gcd(x)


def test_no_constructor_comparison_or_hash_of_its_own(p):
    x = p.symbol("x")
    with pytest.raises(TypeError, match="^No constructor defined$"):
        UniPoly()
    a = UniPoly.from_coefficients([1], x)
    b = UniPoly.from_coefficients([1], x)
    assert a != b and a == a and hash(a) == hash(a) and bool(UniPoly.from_coefficients([], x))
    with pytest.raises(AttributeError):
        a.degree = 3
