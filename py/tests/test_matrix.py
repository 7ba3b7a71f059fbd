"""Matrix: construction from rows with pool detection and entry conversion,
shape and entry access, text."""

import pytest

import veltrane
from veltrane import ExprPool, Matrix

NO_POOL = ("Matrix.from_rows could not determine an ExprPool: at least one entry must be an Expr or "
           "DerivedResult (bare int/float entries are coerced into that pool, but the pool cannot be inferred "
           "from numbers alone)")


@pytest.fixture
def p():
    return ExprPool()


@pytest.mark.parametrize("make", [Matrix, Matrix.from_rows, lambda rows: Matrix(rows=rows)])
def test_construction_and_access(p, make):
    x, y = p.symbol("x"), p.symbol("y")
    m = make([[1, x], (y, 2)])
    assert type(m) is Matrix
    assert (m.rows, m.cols, m.shape()) == (2, 2, (2, 2))
    assert repr(m) == str(m) == "[[1, x], [y, 2]]"
    assert m.get(0, 0) == p.integer(1) and m.get(r=1, c=0) == y
    assert m.to_list() == [[p.integer(1), x], [y, p.integer(2)]]


def test_entry_conversions(p):
    x = p.symbol("x")
    m = Matrix([[x, 1.5, 10**30, True, "42"]])
    assert m.to_list()[0][1:] == [p.float(1.5), p.integer(10**30), p.integer(1), p.integer(42)]
    with pytest.raises(TypeError, match=r"^argument 'rows': entry \(0, 1\) must be an Expr or a number, got "
                                        r"builtins.NoneType$"):
        Matrix([[x, None]])


def test_derived_result_gives_its_value_and_pool(p):
    x = p.symbol("x")
    d = veltrane.diff(x * x, x)
    assert Matrix([[1, d]]).get(0, 1) == d.value


@pytest.mark.parametrize("rows, error, text", [
    ([], ValueError, "^Matrix must have at least one row$"),
    ([[]], TypeError, "^" + NO_POOL.replace("(", r"\(").replace(")", r"\)") + "$"),
    ([[1, 2], [3, 4]], TypeError, "could not determine an ExprPool"),
    ([[1, "a"]], TypeError, "could not determine an ExprPool"),  # detection before conversion
    ("ab", TypeError, "^argument 'rows': Can't extract `str` to `Vec`$"),
    (["ab"], TypeError, "^argument 'rows': Can't extract `str` to `Vec`$"),
    (5, TypeError, "^argument 'rows': "),
])
def test_construction_refusals(rows, error, text):
    with pytest.raises(error, match=text):
        Matrix(rows)
    with pytest.raises(error, match=text):
        Matrix.from_rows(rows)


def test_ragged_rows_and_foreign_pools(p):
    x, y = p.symbol("x"), p.symbol("y")
    with pytest.raises(veltrane.MatrixError) as info:
        Matrix([[x, y], [1]])
    assert info.value.code == "E-MAT-001"
    assert str(info.value) == ("[E-MAT-001] dimension mismatch: expected 2 columns, got 1\nRemediation: ensure all "
                               "rows have the same column count and operand dimensions match")
    with pytest.raises(veltrane.PoolError):
        Matrix([[x, ExprPool().symbol("y")]])


def test_get_out_of_range(p):
    m = Matrix([[p.symbol("x"), 1], [2, 3]])
    with pytest.raises(IndexError, match=r"^matrix index \(2, 0\) out of range for a 2x2 matrix$"):
        m.get(2, 0)
    with pytest.raises(OverflowError):
        m.get(-1, 0)
    with pytest.raises(TypeError, match="argument 'c'"):
        m.get(0, 1.0)


def test_identity_semantics_and_subclassing(p):
    x = p.symbol("x")
    a, b = Matrix([[x]]), Matrix([[x]])
    assert a == a and a != b
    assert repr(a) == "[[x]]"

    class Sub(Matrix):
        pass

    assert type(Sub([[x]])) is Sub
    assert type(Sub.from_rows([[x]])) is Matrix
