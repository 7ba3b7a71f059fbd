"""RationalFunction: construction from two UniPolys or from expressions,
the reduced normal form, numerator and denominator, text and operators."""

import pytest

import veltrane
from veltrane import ExprPool, MultiPoly, RationalFunction, UniPoly


@pytest.fixture
def p():
    return ExprPool()


def test_constructor_reduces(p):
    x = p.symbol("x")
    r = RationalFunction(UniPoly.from_coefficients([-1, 0, 1], x), denom=UniPoly.from_coefficients([-1, 1], x))
    assert str(r) == "1 + x0" and repr(r) == "RationalFunction(1 + x0)"
    assert str(r.denom()) == "1" and isinstance(r.numer(), MultiPoly)
    assert RationalFunction.__text_signature__ == "(numer, denom)"


def test_constructor_refusals(p):
    x, y = p.symbol("x"), p.symbol("y")
    one = UniPoly.from_coefficients([1], x)
    zero = UniPoly.from_coefficients([], x)
    with pytest.raises(veltrane.ConversionError) as info:
        RationalFunction(one, zero)
    assert info.value.code == "E-POLY-007" and info.value.remediation is None
    with pytest.raises(TypeError, match="^argument 'numer': "):
        RationalFunction(x, one)
    with pytest.raises(TypeError, match="^argument 'denom': "):
        RationalFunction(one, 1)
    # Different variables would otherwise cancel (x - 1)/(y - 1) to 1.
    with pytest.raises(ValueError, match="^RationalFunction: variable mismatch$"):
        RationalFunction(UniPoly.from_coefficients([-1, 1], x), UniPoly.from_coefficients([-1, 1], y))


def test_from_symbolic(p):
    x, y = p.symbol("x"), p.symbol("y")
    r = RationalFunction.from_symbolic(x**2 - 1, x - 1, [x])
    assert str(r) == "1 + x" and str(r.numer()) == "1 + x" and str(r.denom()) == "1"
    s = RationalFunction.from_symbolic(numer=x + y, denom=2 * x - 2 * y, vars=[x, y])
    assert str(s) == "(y + x) / (-2y + 2x)"
    assert repr(s) == "RationalFunction((x1 + x0) / (-2x1 + 2x0))"


def test_from_symbolic_refusals(p):
    x = p.symbol("x")
    with pytest.raises(TypeError, match="^argument 'vars': Can't extract `str` to `Vec`$"):
        RationalFunction.from_symbolic(x, x, "x")
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'vars'"):
        RationalFunction.from_symbolic(x, x)
    with pytest.raises(TypeError, match="^argument 'denom': "):
        RationalFunction.from_symbolic(x, 1, [x])
    with pytest.raises(veltrane.ConversionError) as info:
        RationalFunction.from_symbolic(x, x - x, [x])
    assert info.value.code == "E-POLY-007"
    with pytest.raises(veltrane.ConversionError) as info:
        RationalFunction.from_symbolic(veltrane.sin(x), x, [x])
    assert info.value.code == "E-POLY-006"
    with pytest.raises(veltrane.PoolError):
        RationalFunction.from_symbolic(x, ExprPool().symbol("x"), [x])


def test_arithmetic(p):
    x = p.symbol("x")
    a = RationalFunction.from_symbolic(p.integer(1), x, [x])
    b = RationalFunction.from_symbolic(p.integer(1), x + 1, [x])
    assert str(a + b) == "(1 + 2x) / (x + x^2)"
    assert str(a - b) == "(1) / (x + x^2)"
    assert str(a * b) == "(1) / (x + x^2)"
    assert str(a / b) == "(1 + x) / (x)"
    assert str(-a) == "(-1) / (x)" and str(-(-a)) == str(a)
    assert (-a).is_zero == a.is_zero is False
    z = a - a
    assert z.is_zero and (-z).is_zero and str(z) == "0"
    with pytest.raises(veltrane.ConversionError) as info:
        a / z
    assert info.value.code == "E-POLY-007"


def test_pools_of_results(p):
    x = p.symbol("x")
    named = RationalFunction.from_symbolic(p.integer(1), x, [x])
    bare = RationalFunction(UniPoly.from_coefficients([1], x), UniPoly.from_coefficients([0, 1], x))
    assert str(bare) == "(1) / (x0)"
    assert str(bare + named) == str(named + bare) == "(2) / (x)"
    assert str(-bare) == "(-1) / (x0)"
    assert str(bare.numer()) == "1" and str(bare.denom()) == "x0"


def test_operator_refusals(p, caught_panic):
    x, y = p.symbol("x"), p.symbol("y")
    r = RationalFunction.from_symbolic(p.integer(1), x, [x])
    s = RationalFunction.from_symbolic(p.integer(1), y, [y])
    m = MultiPoly.from_symbolic(x, [x])
    for op in (lambda: r + 1, lambda: 1 / r, lambda: r + m, lambda: r * UniPoly.from_coefficients([1], x)):
        with pytest.raises(TypeError, match="unsupported operand"):
            op()
    e = caught_panic(lambda: r + s)
    assert "MultiPoly arithmetic requires both operands to share the same variable list" in str(e)
