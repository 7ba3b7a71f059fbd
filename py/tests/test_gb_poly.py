"""GbPoly and expr_to_gbpoly: terms in ascending exponent order with exact
coefficients, the variable context and its overrides, and the refusals."""

from fractions import Fraction

import pytest

import veltrane
from veltrane import ExprPool, GbPoly, expr_to_gbpoly


@pytest.fixture
def p():
    return ExprPool()


def test_terms_ascend_by_exponent_vector_with_exact_coefficients(p):
    x, y = p.symbol("x"), p.symbol("y")
    g = expr_to_gbpoly(x**2 - 3 * y, [x, y])
    assert g.terms() == [((0, 1), -3), ((2, 0), 1)]
    assert all(type(c) is int for _, c in g.terms())
    half = expr_to_gbpoly(p.rational(1, 2) * x * y + 2**80, vars=(x, y))
    assert half.terms() == [((0, 0), 2**80), ((1, 1), Fraction(1, 2))]
    assert type(half.terms()[1][1]) is Fraction
    assert (half.n_vars, half.n_terms, half.is_zero) == (2, 2, False)
    assert repr(half) == "GbPoly(n_terms=2)"


def test_round_trip_through_expressions(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    cases = [x**3 * y - 7, (x + y) ** 4 - z, p.rational(-2, 3) * y * z + x]
    for e in cases:
        g = expr_to_gbpoly(e, [x, y, z])
        # Converting the expression back gives the same polynomial.
        assert expr_to_gbpoly(g.to_expr(), [x, y, z]).terms() == g.terms()


def test_n_vars_counts_every_listed_variable(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    g = expr_to_gbpoly(y + 1, [x, y, z])
    assert g.n_vars == 3 and g.terms() == [((0, 0, 0), 1), ((0, 1, 0), 1)]
    assert g.variables() == [x, y, z]
    assert g.variables() is not g.variables()


def test_zero_polynomial(p):
    x = p.symbol("x")
    g = expr_to_gbpoly(x - x, [x])
    assert g.is_zero and g.n_terms == 0 and g.terms() == []
    assert g.to_expr() == p.integer(0) and repr(g) == "GbPoly(n_terms=0)"


@pytest.mark.parametrize(
    "make, detail",
    [
        (lambda x, y, z: x + z, "free symbol 'z' not in variable list"),
        (lambda x, y, z: veltrane.sin(x), "function 'sin' is not a polynomial"),
        (lambda x, y, z: x**-1, "negative exponent -1 in polynomial"),
    ],
)
def test_non_polynomials_are_refused(p, make, detail):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    with pytest.raises(ValueError) as info:
        expr_to_gbpoly(make(x, y, z), [x, y])
    assert str(info.value) == "not a polynomial: " + detail


def test_argument_refusals(p):
    x = p.symbol("x")
    with pytest.raises(ValueError, match="^expr_to_gbpoly requires at least one variable$"):
        expr_to_gbpoly(veltrane.sin(x), [])
    with pytest.raises(TypeError, match="^argument 'vars': Can't extract `str` to `Vec`$"):
        expr_to_gbpoly(x, "x")
    with pytest.raises(TypeError, match="^argument 'vars': "):
        expr_to_gbpoly(x, [x, 3])
    with pytest.raises(TypeError, match="^argument 'expr': "):
        expr_to_gbpoly(3, [x])
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'vars'"):
        expr_to_gbpoly(x)
    with pytest.raises(TypeError, match="^No constructor defined$"):
        GbPoly()


def test_variables_of_another_pool_are_refused(p):
    other = ExprPool()
    x = p.symbol("x")
    with pytest.raises(veltrane.PoolError):
        expr_to_gbpoly(x, [other.symbol("x")])
    g = expr_to_gbpoly(x, [x])
    with pytest.raises(veltrane.PoolError):
        g.to_expr([other.symbol("x"), x])


def test_too_deep_expressions_are_refused(p):
    x = p.symbol("x")
    e = x
    for _ in range(1100):
        e = e * x + 1  # two levels per step
    with pytest.raises(veltrane.DepthLimitError) as info:
        expr_to_gbpoly(e, [x])
    assert info.value.code == "E-DEPTH-001"


def test_to_expr_overrides_and_their_refusals(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    g = expr_to_gbpoly(x * y + 1, [x, y])
    assert g.to_expr([]) == g.to_expr() == g.to_expr(None)
    # Surplus names are ignored; other names rename the slots.
    assert g.to_expr([x, y, z]) == g.to_expr()
    assert expr_to_gbpoly(g.to_expr(vars=[y, z]), [y, z]).terms() == g.terms()
    with pytest.raises(ValueError) as info:
        g.to_expr([x])
    assert str(info.value) == (
        "GbPoly is over 2 variables but only 1 were named; pass the full vars list it was built with")
    with pytest.raises(TypeError, match="^argument 'vars': Can't extract `str` to `Vec`$"):
        g.to_expr("xy")
    with pytest.raises(TypeError, match="^argument 'vars': "):
        g.to_expr([1])

