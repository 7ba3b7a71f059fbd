"""MultiPoly: construction from expressions over given or default
variables, text with and without names, content, primitive part, gcd and
the operators."""

import pytest

import veltrane
from veltrane import ExprPool, MultiPoly


@pytest.fixture
def p():
    return ExprPool()


def test_reads_and_text(p):
    x, y = p.symbol("x"), p.symbol("y")
    m = MultiPoly.from_symbolic(x**2 * y - 3, [x, y])
    assert str(m) == "-3 + x^2y" and repr(m) == "MultiPoly(-3 + x0^2x1)"
    assert m.total_degree == 3 and m.integer_content() == "1" and not m.is_zero
    lin = MultiPoly.from_symbolic(expr=2 * x + 4 * y, vars=(x, y))
    assert str(lin) == "4y + 2x"  # the key [0, 1] of y sorts before the key [1] of x
    assert lin.integer_content() == "2" and str(lin.primitive_part()) == "2y + x"
    assert str(MultiPoly.from_symbolic(-x + 1, [x])) == "1 - x"
    big = MultiPoly.from_symbolic(-(2**70) * x, [x])
    assert str(big) == f"-{2**70}x" and big.integer_content() == str(2**70)


def test_primitive_part_keeps_sign_and_pool(p):
    x = p.symbol("x")
    m = MultiPoly.from_symbolic(-6 * x - 4, [x])
    pp = m.primitive_part()
    assert str(pp) == "-2 - 3x"  # names: the pool came along; the sign is not normalised


def test_default_variables_are_the_free_symbols_by_id(p):
    y = p.symbol("y")
    x = p.symbol("x")
    m = MultiPoly.from_symbolic(x + 2 * y)
    assert repr(m) == "MultiPoly(x1 + 2x0)"  # y, made first, is x0
    assert str(MultiPoly.from_symbolic(x + 2 * y, None)) == "x + 2y"
    assert str(MultiPoly.from_symbolic(p.integer(7), [])) == "7"
    with pytest.raises(veltrane.ConversionError) as info:
        MultiPoly.from_symbolic(x + 1, [])
    assert info.value.code == "E-POLY-001"


def test_zero(p):
    x = p.symbol("x")
    z = MultiPoly.from_symbolic(x - x, [x])
    assert z.is_zero and z.total_degree == 0 and str(z) == "0" and z.integer_content() == "0"
    assert z.primitive_part().is_zero


def test_argument_refusals(p):
    x = p.symbol("x")
    with pytest.raises(TypeError, match="^argument 'vars': Can't extract `str` to `Vec`$"):
        MultiPoly.from_symbolic(x, "xy")
    with pytest.raises(TypeError, match="^argument 'expr': "):
        MultiPoly.from_symbolic(1, [x])
    with pytest.raises(TypeError, match="^argument 'vars': "):
        MultiPoly.from_symbolic(x, [1])
    with pytest.raises(veltrane.PoolError):
        MultiPoly.from_symbolic(x, [ExprPool().symbol("x")])
    with pytest.raises(veltrane.ConversionError) as info:
        MultiPoly.from_symbolic(x**-1, [x])
    assert info.value.code == "E-POLY-003"


def test_arithmetic_and_pools(p):
    x, y = p.symbol("x"), p.symbol("y")
    a = MultiPoly.from_symbolic(x + y, [x, y])
    b = MultiPoly.from_symbolic(x - y, [x, y])
    assert str(a * b) == "-y^2 + x^2" and str(a + b) == "2x" and str(a - b) == "2y"
    # A factor from a factorisation has no pool: the result takes the other's.
    (f, _), = MultiPoly.from_symbolic(x + y, [x, y]).factor_z().factor_list()
    assert str(f) == "x1 + x0"
    assert str(f * a) == str(a * f) == "y^2 + 2xy + x^2"
    assert str(f + f) == "2x1 + 2x0"


def test_operator_results_read_as_their_expansions(p):
    # Each result, read through every member and handed on to other calls,
    # is the polynomial of the expression computed the same way.
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    vs = [x, y, z]
    ea, eb = (x + 2 * y - 3 * z + 1) ** 3, 2**70 * x * y - z**2 + 5
    a, b = MultiPoly.from_symbolic(ea, vs), MultiPoly.from_symbolic(eb, vs)
    for got, expr in [(a * b, ea * eb), (a * b * a - b, ea * eb * ea - eb), (a + b, ea + eb), (a - a, ea - ea),
                      ((a + b) * (a - b), ea**2 - eb**2)]:
        want = MultiPoly.from_symbolic(expr, vs)
        assert (str(got), repr(got), got.total_degree, got.is_zero) == (str(want), repr(want), want.total_degree,
                                                                        want.is_zero)
        assert (got.integer_content(), str(got.primitive_part())) == (want.integer_content(),
                                                                       str(want.primitive_part()))
        assert str(veltrane.modular_reduce(got, 1009)) == str(veltrane.modular_reduce(want, 1009))
        if not want.is_zero:
            assert str(got.gcd(a)) == str(want.gcd(a))
            assert [str(f) for f, _ in (got * a).factor_z().factor_list()] == [
                str(f) for f, _ in (want * a).factor_z().factor_list()]
    huge = MultiPoly.from_symbolic(x**4000000000 + 1, vs)
    with pytest.raises(veltrane.ConversionError, match="E-POLY-004"):
        huge * huge


def test_powers_read_as_their_products(p):
    # A power converted at the root reads as the product of its base with
    # itself, and refuses as before.
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    vs = [x, y, z]
    for base, k in [(x + 2 * y - 3 * z + 1, 5), (x + y, 0), (x + y, 1), (3 * x * y, 4), (x - x, 3),
                    (2**40 * x - z + 7, 9)]:
        b = MultiPoly.from_symbolic(base, vs)
        want = MultiPoly.from_symbolic(p.integer(1), vs)
        for _ in range(k):
            want = want * b
        got = MultiPoly.from_symbolic(base**k, vs)
        assert (str(got), repr(got), got.total_degree, got.is_zero, got.integer_content()) == (
            str(want), repr(want), want.total_degree, want.is_zero, want.integer_content())
        assert str(got * b - want * b) == "0"
    for expr, code in [((x + p.symbol("w")) ** 2, "E-POLY-001"), ((x + y) ** (-1), "E-POLY-003"),
                       ((x + y) ** y, "E-POLY-005"), ((x**3000000000 + 1) ** 2, "E-POLY-004")]:
        with pytest.raises(veltrane.ConversionError) as info:
            MultiPoly.from_symbolic(expr, vs)
        assert info.value.code == code


def test_arithmetic_refusals(p):
    x, y = p.symbol("x"), p.symbol("y")
    a = MultiPoly.from_symbolic(x + y, [x, y])
    b = MultiPoly.from_symbolic(x + y, [y, x])
    for op in (lambda: a + b, lambda: a - b, lambda: a * b):
        with pytest.raises(ValueError, match="^MultiPoly arithmetic requires matching variable lists$"):
            op()
    for op in (lambda: a + 1, lambda: 1 * a, lambda: a - x):
        with pytest.raises(TypeError, match="unsupported operand"):
            op()


def test_gcd(p):
    x, y = p.symbol("x"), p.symbol("y")
    f = MultiPoly.from_symbolic(-(x + y) * x, [x, y])
    g = MultiPoly.from_symbolic(x + y, [x, y])
    assert str(f.gcd(g)) == "y + x"
    assert str(MultiPoly.from_symbolic(-x - y, [x, y]).gcd(g)) == "y + x"
    zero = MultiPoly.from_symbolic(p.integer(0), [x, y])
    other = MultiPoly.from_symbolic(x + y, [y, x])
    for q in (zero, other):
        with pytest.raises(ValueError, match="^gcd: incompatible variable lists or zero polynomial$"):
            g.gcd(q)
    with pytest.raises(TypeError, match="^argument 'other': "):
        g.gcd(x)


def test_no_constructor_and_identity_semantics(p):
    x = p.symbol("x")
    with pytest.raises(TypeError, match="^No constructor defined$"):
        MultiPoly()
    a = MultiPoly.from_symbolic(x, [x])
    assert a != MultiPoly.from_symbolic(x, [x]) and bool(MultiPoly.from_symbolic(x - x, [x]))
