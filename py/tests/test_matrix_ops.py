"""Matrix operations and operators: pool-built arithmetic (compared with the
pool's own add/mul), powers, determinants, nullspaces and their errors."""

import pytest

import veltrane
from veltrane import ExprPool, Matrix


@pytest.fixture
def p():
    return ExprPool()


def entries(m):
    return [e for row in m.to_list() for e in row]


def test_sums_products_and_scaling_are_pool_nodes(p):
    x, y = p.symbol("x"), p.symbol("y")
    a = Matrix([[x, 1], [2, y]])
    b = Matrix([[y, x], [3, 4]])
    assert entries(a + b) == [p.add([u, v]) for u, v in zip(entries(a), entries(b))]
    assert entries(a - b) == [p.add([u, p.mul([p.integer(-1), v])]) for u, v in zip(entries(a), entries(b))]
    assert entries(a.hadamard(b)) == [p.mul([u, v]) for u, v in zip(entries(a), entries(b))]
    product = a @ b
    assert product.get(0, 0) == p.add([p.mul([x, y]), p.mul([p.integer(1), p.integer(3)])])
    assert entries(a * b) == entries(product) == entries(a.multiply(b))
    for scaled in (2 * a, a * 2, a.scalar_mul(2)):
        assert entries(scaled) == [p.mul([p.integer(2), e]) for e in entries(a)]
    assert entries(x * a) == entries(a * x) == [p.mul([x, e]) for e in entries(a)]
    assert entries(a * 1.5)[0] == p.mul([p.float(1.5), x])
    assert a.transpose().get(0, 1) == p.integer(2)
    assert a.trace() == p.add([x, y])
    assert Matrix([[x]]).trace() == p.add([x])


def test_operator_refusals(p):
    x = p.symbol("x")
    a = Matrix([[x, 1], [2, 3]])
    for bad in (lambda: a + 1, lambda: a @ 2, lambda: a * "s", lambda: "s" * a, lambda: a ** 2.0,
                lambda: pow(a, 2, 5), lambda: a ** (2 ** 70), lambda: a / a, lambda: -a):
        with pytest.raises(TypeError):
            bad()
    with pytest.raises(TypeError, match=r"^scalar_mul expects a scalar \(Expr, DerivedResult, int, or float\)$"):
        a.scalar_mul("s")
    with pytest.raises(TypeError, match="other"):
        a.multiply(2)
    with pytest.raises(TypeError, match="other"):
        a.hadamard([[1]])
    with pytest.raises(ValueError, match=r"^trace\(\) requires a square matrix$"):
        Matrix([[x, 1, 2], [3, 4, 5]]).trace()


@pytest.mark.parametrize("make, detail", [
    (lambda a, r, s: a + s, "2×2 vs 3×3"),
    (lambda a, r, s: a - s, "2×2 vs 3×3"),
    (lambda a, r, s: r @ r, "cannot multiply 2×3 by 2×3"),
    (lambda a, r, s: r.multiply(r), "cannot multiply 2×3 by 2×3"),
    (lambda a, r, s: a.hadamard(r), "cannot take Hadamard product of 2×2 and 2×3: shapes must match"),
    (lambda a, r, s: r ** 2, "cannot raise a non-square 2×3 matrix to a power"),
])
def test_shape_errors(p, make, detail):
    x = p.symbol("x")
    a = Matrix([[x, 1], [2, 3]])
    r = Matrix([[x, 1, 2], [3, 4, 5]])
    s = Matrix([[x, 0, 0], [0, 1, 0], [0, 0, 1]])
    with pytest.raises(veltrane.MatrixError) as info:
        make(a, r, s)
    assert info.value.code == "E-MAT-001"
    assert str(info.value) == ("[E-MAT-001] dimension mismatch: " + detail + "\nRemediation: ensure all rows have "
                               "the same column count and operand dimensions match")


def test_powers(p):
    x = p.symbol("x")
    a = Matrix([[x, 1], [0, 2]])
    assert entries(a ** 0) == [p.integer(1), p.integer(0), p.integer(0), p.integer(1)]
    one = a ** 1
    assert one is not a and entries(one) == entries(a)
    assert entries(a ** 3) == entries((a @ a) @ a)
    with pytest.raises(TypeError, match=r"^matrix power requires a non-negative integer exponent"):
        a ** -1
    # The sign test comes before the shape test.
    with pytest.raises(TypeError, match="non-negative"):
        Matrix([[x, 1, 2]]) ** -1


def test_other_pools_are_refused(p):
    x = p.symbol("x")
    q = ExprPool()
    a = Matrix([[x]])
    b = Matrix([[q.symbol("y")]])
    for bad in (lambda: a + b, lambda: a - b, lambda: a * b, lambda: a @ b, lambda: a.multiply(b),
                lambda: a.hadamard(b), lambda: a * q.symbol("z"), lambda: a.scalar_mul(q.symbol("z"))):
        with pytest.raises(veltrane.PoolError, match="^expressions belong to different ExprPool instances"):
            bad()


def test_determinants(p):
    x, y = p.symbol("x"), p.symbol("y")
    assert Matrix([[x]]).det() == x
    assert Matrix([[x, y], [1, 1]]).det() == veltrane.simplify(x - y).value
    assert Matrix([[x * 0 + 0, 1, 2], [1, 0, 3], [4, -3, 8]]).det() == p.integer(-2)
    half = p.rational(1, 2)
    assert Matrix([[half, 0, 0], [0, p.rational(1, 3), 0], [0, 0, 6 + 0 * x]]).det() == p.integer(1)
    # A product of rational matrices, unsimplified, goes the exact path.
    h = Matrix([[p.rational(1, i + j + 1) for j in range(4)] for i in range(4)])
    assert (h @ h).det() == p.rational(1, 6048000 ** 2)
    with pytest.raises(veltrane.MatrixError) as info:
        Matrix([[x, 1, 2], [3, 4, 5]]).det()
    assert info.value.code == "E-MAT-002"


def test_symbolic_determinant_by_elimination(p):
    # 12×12 integers with t in the last entry: the answer is linear in t and
    # agrees with the exact determinant at integer values of t.
    t = p.symbol("t")
    ints = [[(7 * i + 3 * j + i * j) % 19 - 9 for j in range(12)] for i in range(12)]
    rows = [[p.integer(v) for v in row] for row in ints]
    rows[11][11] = t
    d = Matrix(rows).det()
    for v in (0, 1, 5):
        numeric = [[p.integer(c) for c in row] for row in ints]
        numeric[11][11] = p.integer(v)
        at_v = veltrane.simplify(veltrane.subs(d, {t: p.integer(v)})).value
        assert at_v == Matrix(numeric).det()


def test_simplify_every_entry(p):
    x = p.symbol("x")
    m = Matrix([[x + x, 2 * p.integer(3)]]).simplify()
    assert entries(m) == [veltrane.simplify(x + x).value, p.integer(6)]


def test_nullspace(p):
    x = p.symbol("x")
    basis = Matrix([[1 + 0 * x, 2], [2, 4]]).nullspace()
    assert len(basis) == 1 and entries(basis[0]) == [p.integer(-2), p.integer(1)]
    assert Matrix([[x, 1], [1, 1]]).nullspace() == []
    kernel = Matrix([[p.integer(1), 2, 3], [2, 4, 6], [1, 1, 1]]).nullspace()
    assert len(kernel) == 1 and str(kernel[0]) == "[[1], [-2], [1]]"
    i = p.symbol("I", veltrane.Domain.Complex)
    with pytest.raises(veltrane.LinearAlgebraError) as info:
        Matrix([[i * x, 1, 0], [i * p.symbol("y"), 0, 1], [0, 1, 1]]).nullspace()
    assert info.value.code == "E-LINALG-010"
    assert "cannot decide whether the entry `" in str(info.value)


def test_budget_stops_are_raised(p):
    syms = [[p.symbol(f"a{i}{j}") for j in range(8)] for i in range(8)]
    veltrane.push_budget(max_steps=20)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            Matrix(syms).det()
        assert info.value.code == "E-BUDGET-002"
        with pytest.raises(veltrane.BudgetExceededError):
            Matrix([[syms[0][0]]]) ** 1000
    finally:
        veltrane.pop_budget()


def test_text_of_huge_shared_entries_is_bounded(p):
    x = p.symbol("x")
    m = Matrix([[x, 1], [1, x]]) ** 40
    text = str(m)
    assert len(text) < 10 ** 8
    assert "<expression too large to render: size " in text
    assert "too large" not in str(Matrix([[x, 1], [1, x]]) ** 2)
