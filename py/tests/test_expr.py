"""Expr: the operators and their operands, equality and hash, plain text with
its depth guard, and node inspection."""

import decimal
import fractions
import math

import pytest

import veltrane
from veltrane import ExprPool

POOL_ERROR = ("expressions belong to different ExprPool instances; combine only symbols and values created "
              "from the same pool")


@pytest.fixture
def p():
    return ExprPool()


class _BigIndex:
    # An integer-like object (as numpy's are) whose value needs more than 64 bits.
    def __index__(self):
        return 2**80 + 1


# Each operator expression against the node built directly (m1 is the Integer -1).
@pytest.mark.parametrize("build, expected", [
    (lambda p, x, y, m1: x + 1, lambda p, x, y, m1: p.add([x, p.integer(1)])),
    (lambda p, x, y, m1: 1 + x, lambda p, x, y, m1: p.add([x, p.integer(1)])),
    (lambda p, x, y, m1: x + True, lambda p, x, y, m1: p.add([x, p.integer(1)])),
    (lambda p, x, y, m1: x + 2**100, lambda p, x, y, m1: p.add([x, p.integer(2**100)])),
    (lambda p, x, y, m1: x + 2**63, lambda p, x, y, m1: p.add([x, p.integer(2**63)])),
    (lambda p, x, y, m1: x * 2.5, lambda p, x, y, m1: p.mul([x, p.float(2.5)])),
    (lambda p, x, y, m1: x + fractions.Fraction(1, 3), lambda p, x, y, m1: p.add([x, p.float(1 / 3)])),
    (lambda p, x, y, m1: x + decimal.Decimal("0.5"), lambda p, x, y, m1: p.add([x, p.float(0.5)])),
    (lambda p, x, y, m1: x - 1, lambda p, x, y, m1: p.add([x, p.mul([m1, p.integer(1)])])),
    (lambda p, x, y, m1: 2 - x, lambda p, x, y, m1: p.add([p.integer(2), p.mul([m1, x])])),
    (lambda p, x, y, m1: x - y, lambda p, x, y, m1: p.add([x, p.mul([m1, y])])),
    (lambda p, x, y, m1: x / y, lambda p, x, y, m1: p.mul([x, y.pow_expr(m1)])),
    (lambda p, x, y, m1: 3 / x, lambda p, x, y, m1: p.mul([p.integer(3), x.pow_expr(m1)])),
    (lambda p, x, y, m1: x / (y - y), lambda p, x, y, m1: p.mul([x, (y - y).pow_expr(m1)])),
    (lambda p, x, y, m1: -x, lambda p, x, y, m1: p.mul([m1, x])),
    (lambda p, x, y, m1: x ** 2, lambda p, x, y, m1: x.pow_expr(p.integer(2))),
    (lambda p, x, y, m1: x ** y, lambda p, x, y, m1: x.pow_expr(y)),
    (lambda p, x, y, m1: x ** 0.5, lambda p, x, y, m1: x.pow_expr(p.float(0.5))),
    (lambda p, x, y, m1: pow(x, 2, 7), lambda p, x, y, m1: x.pow_expr(p.integer(2))),
    (lambda p, x, y, m1: x ** 2**70, lambda p, x, y, m1: x.pow_expr(p.integer(2**70))),
    (lambda p, x, y, m1: x ** (2**63 + 1), lambda p, x, y, m1: x.pow_expr(p.integer(2**63 + 1))),
    (lambda p, x, y, m1: x ** -(2**63) - 1, lambda p, x, y, m1: p.add([x.pow_expr(p.integer(-(2**63))), p.mul([m1, p.integer(1)])])),
    (lambda p, x, y, m1: x + _BigIndex(), lambda p, x, y, m1: p.add([x, p.integer(2**80 + 1)])),
    (lambda p, x, y, m1: x ** _BigIndex(), lambda p, x, y, m1: x.pow_expr(p.integer(2**80 + 1))),
    (lambda p, x, y, m1: (x + y) + x, lambda p, x, y, m1: p.add([x, x, y])),
])
def test_operators_build_these_nodes(p, build, expected):
    x, y = p.symbol("x"), p.symbol("y")
    m1 = p.integer(-1)
    assert build(p, x, y, m1) == expected(p, x, y, m1)


def test_huge_integer_exponents_stay_exact(p):
    x = p.symbol("x")
    assert x ** (2**63 + 1) != x ** (2**63)
    assert x ** 10**400 == x.pow_expr(p.integer(10**400))  # once a TypeError: no float holds it
    assert veltrane.simplify(x ** (2**63 + 1) / x ** (2**63)).value == x
    assert veltrane.subs(x, {x: _BigIndex()}) == p.integer(2**80 + 1)


def loop_of_binary_adds(p, first, terms, subtract=()):
    """The sum `e = e + t` builds, one kernel addition per step (each step asks
    the pool for add([e, t]) itself), for comparison with the operators."""
    e, m1 = first, p.integer(-1)
    for i, t in enumerate(terms):
        e = p.add([e, p.mul([m1, t]) if i in subtract else t])
    return e


def test_long_sums_built_with_plus_are_the_loop_of_binary_adds(p):
    xs = [p.symbol(f"x{i}") for i in range(60)]
    three = p.integer(3)
    terms = [x * three for x in xs] + [p.add([xs[0], xs[1]]), xs[5], p.add([]), p.integer(0)]
    built = sum(terms)
    e = terms[0]
    for i, t in enumerate(terms[1:]):
        e = e - t if i % 7 == 3 else e + t
    # The operators run first, so the loop below cannot have left them its sums.
    assert built == loop_of_binary_adds(p, p.integer(0), terms)
    assert repr(built) == repr(sum(terms))
    assert e == loop_of_binary_adds(p, terms[0], terms[1:], {i for i in range(len(terms) - 1) if i % 7 == 3})
    assert built == p.add([p.integer(0)] + terms[:-4] + [xs[0], xs[1], xs[5], p.add([]), p.integer(0)])


def test_long_sums_share_their_terms_but_not_their_values(p):
    xs = [p.symbol(f"x{i}") for i in range(40)]
    y, z = p.symbol("y"), p.symbol("z")
    base = sum(xs[1:], xs[0])
    longer = base + y
    other = base + z  # base no longer holds the last term of the shared list
    again = longer + z
    assert base == p.add(xs)
    assert other == p.add(xs + [z]) and longer == p.add(xs + [y]) and again == p.add(xs + [y, z])
    assert hash(other) != hash(longer)
    assert len({base, longer, other, again}) == 4


def test_a_saved_pool_holds_pending_sums(p, tmp_path):
    xs = [p.symbol(f"x{i}") for i in range(30)]
    e = sum(xs[1:], xs[0]) + p.symbol("y")
    path = str(tmp_path / "pool.vltp")
    p.save_to(path)
    q = ExprPool.load_from(path)
    again = q.add([q.symbol(f"x{i}") for i in range(30)] + [q.symbol("y")])
    assert hash(again) == hash(e) and repr(again) == repr(e)


def test_numpy_operands():
    np = pytest.importorskip("numpy")
    p = ExprPool()
    x = p.symbol("x")
    assert x + np.int64(3) == p.add([x, p.integer(3)])
    assert x * np.float64(0.25) == p.mul([x, p.float(0.25)])


def test_negation_twice_is_one_product(p):
    x = p.symbol("x")
    m1 = p.integer(-1)
    node = (-(-x)).node()
    assert node[0] == "mul" and sorted(map(hash, node[1])) == sorted(map(hash, [m1, m1, x]))


def test_in_place_operators_make_new_expressions(p):
    x = p.symbol("x")
    e = x
    e += 1
    assert e == x + 1 and x == p.symbol("x")


def test_non_commutative_products_keep_the_operand_order(p):
    a, b = p.symbol("a", commutative=False), p.symbol("b", commutative=False)
    assert (b * a).node() == ["mul", [b, a]]
    assert b * a != a * b


@pytest.mark.parametrize("operation", [
    lambda x: x + "1", lambda x: "1" + x, lambda x: x + 1j, lambda x: x + None, lambda x: x * [1],
    lambda x: 2 ** x, lambda x: x ** "2", lambda x: x < x, lambda x: x >= 1,
    lambda x: x // 2, lambda x: x % 2, lambda x: abs(x), lambda x: +x, lambda x: x @ x, lambda x: x & x,
])
def test_unsupported_operands_are_type_errors(p, operation):
    with pytest.raises(TypeError):
        operation(p.symbol("x"))


@pytest.mark.parametrize("divisor", [0, 0.0, -0.0, False])
def test_division_by_a_literal_zero(p, divisor):
    x = p.symbol("x")
    with pytest.raises(ZeroDivisionError, match="^division by zero$"):
        x / divisor


def test_division_by_a_zero_node(p):
    x = p.symbol("x")
    for zero in (p.integer(0), p.rational(0, 5), p.float(-0.0), p.float(0.0, 200)):
        with pytest.raises(ZeroDivisionError, match="^division by zero$"):
            x / zero
        with pytest.raises(ZeroDivisionError, match="^division by zero$"):
            1 / zero
    assert (x / p.float(math.nan)).node()[0] == "mul"  # a NaN is not zero


def test_mixing_pools_is_a_pool_error(p):
    x = p.symbol("x")
    y = ExprPool().symbol("y")
    for operation in (lambda: x + y, lambda: y + x, lambda: x - y, lambda: x * y, lambda: x / y,
                      lambda: y / x, lambda: x ** y, lambda: x.pow_expr(y)):
        with pytest.raises(veltrane.PoolError) as info:
            operation()
        assert str(info.value) == POOL_ERROR


def test_pow_expr_takes_only_an_expr(p):
    x = p.symbol("x")
    with pytest.raises(TypeError) as info:
        x.pow_expr(2)
    assert str(info.value) == "argument 'exp': 'int' object cannot be converted to 'Expr'"
    assert x.pow_expr(exp=x) == x ** x


def test_equality(p):
    x, y = p.symbol("x"), p.symbol("y")
    assert x == x and x == p.symbol("x") and not (x != x)
    assert x != y and not (x == y)
    assert (x == 0) is False and (x != 0) is True
    assert (x == "x") is False
    # Same id in another pool: a different expression with the same hash.
    other = ExprPool().symbol("x")
    assert hash(other) == hash(x)
    assert other != x and not (other == x)
    assert {x: 1, y: 2}[p.symbol("x")] == 1
    assert len({x, p.symbol("x"), other}) == 2


def test_hash_is_the_siphash_of_the_id(p):
    assert hash(p.symbol("first")) == -3737345886862931216
    assert hash(p.symbol("second")) == 1742378985846435984


def test_plain_text(p):
    x, y = p.symbol("x"), p.symbol("y")
    e = x - y  # -1 is interned after y, so it sorts after y
    assert repr(e) == str(e) == "(x + (y * -1))"
    assert str(x / y) == "(x * y^-1)"
    assert repr(p.lt(x, 1 + y)) == "(x < (y + 1))"


def nested(p, depth):
    """An expression of the given nesting depth (a leaf has depth 1)."""
    e = p.symbol("x")
    for _ in range(depth - 1):
        e = p.func("f", [e])
    return e


def test_plain_text_refuses_expressions_too_deep_to_render(p):
    assert str(nested(p, 2048)).startswith("f(f(")
    deep = nested(p, 2049)
    for render in (repr, str):
        with pytest.raises(veltrane.DepthLimitError) as info:
            render(deep)
        assert info.value.code == "E-DEPTH-001"
        assert "nesting depth 2049 exceeds the limit of 2048" in str(info.value)
    assert deep.node()[0] == "func" and deep.node_tag() == "other"


def test_node(p):
    x, y = p.symbol("x"), p.symbol("y")
    lt = p.lt(x, y)
    assert x.node() == ["symbol", "x"]
    assert p.symbol("x", "integer", commutative=False).node() == ["symbol", "x"]
    assert p.integer(-7).node() == ["integer", "-7"]
    assert p.rational(3, -6).node() == ["rational", "-1", "2"]
    assert (x + y).node() == ["add", [x, y]]
    assert (x * y).node() == ["mul", [x, y]]
    assert (x ** y).node() == ["pow", x, y]
    assert p.func("f", [y, x]).node() == ["func", "f", [y, x]]
    assert lt.node() == ["predicate", "lt", [x, y]]
    assert p.pred_true().node() == ["predicate", "true", []]
    assert p.forall(x, lt).node() == ["forall", x, lt]
    assert p.exists(x, lt).node() == ["exists", x, lt]
    assert p.big_o(x).node() == ["big_o", x]
    node = (x + y).node()
    assert type(node) is list and type(node[1]) is list and node[1][0] is not x


@pytest.mark.parametrize("value, prec, text", [
    (0.1, 53, "1.0000000000000001e-1"),
    (1.5, 53, "1.5000000000000000e0"),
    (-2.5e300, 53, "-2.5000000000000001e300"),
    (0.1, 24, "1.00000001e-1"),
    (0.0, 53, "0"),
    (-0.0, 53, "-0"),
    (math.inf, 53, "inf"),
    (-math.inf, 53, "-inf"),
    (math.nan, 53, "NaN"),
])
def test_node_float_text(p, value, prec, text):
    assert p.float(value, prec).node() == ["float", text]


def test_node_float_text_reads_back(p):
    for value in (0.1, 1 / 3, 2.0**-1074, 1.7976931348623157e308, -123.456):
        assert float(p.float(value).node()[1]) == value


@pytest.mark.parametrize("build, tag", [
    (lambda p: p.symbol("x"), "symbol"),
    (lambda p: p.integer(-7), "integer"),
    (lambda p: p.rational(1, 2), "other"),
    (lambda p: p.float(1.0), "other"),
    (lambda p: p.symbol("x") + 1, "other"),
])
def test_node_tag(p, build, tag):
    assert build(p).node_tag() == tag


def test_expr_has_no_constructor():
    assert veltrane.Expr.__doc__.startswith("An expression")
    with pytest.raises(TypeError, match="^No constructor defined$"):
        veltrane.Expr()
    assert veltrane.Expr.pow_expr.__text_signature__ == "($self, exp)"


def test_context_simplify_takes_only_a_derived_result(p):
    with pytest.raises(TypeError) as info:
        veltrane._derived_result_context_simplify(p.symbol("x"))
    assert str(info.value) == "argument 'dr': 'Expr' object cannot be converted to 'DerivedResult'"
