"""Row reduction, rank, spaces, inverse and the LU, QR and Cholesky
factorisations from Python: results, result types and the coded refusals."""

import pytest

import veltrane
from veltrane import ExprPool, Matrix


@pytest.fixture
def p():
    return ExprPool()


def entries(m):
    return [e for row in m.to_list() for e in row]


def is_zero_matrix(m):
    return all(str(veltrane.simplify(e).value) == "0" for e in entries(m))


def test_rref_rank_and_spaces(p):
    one = p.integer(1)
    m = Matrix([[2 * one, 4], [1, 2]])
    assert str(m.rref()) == "[[1, 2], [0, 0]]"
    assert m.rank() == 1
    assert [str(v) for v in m.row_space()] == ["[[1, 2]]"]
    column = m.column_space()
    assert len(column) == 1 and entries(column[0]) == entries(m)[::2]  # the input's own entries
    x = p.symbol("x")
    assert str(Matrix([[x, 1], [1, 0]]).rref()) == "[[1, 0], [0, 1]]"
    zero = Matrix([[0 * one, 0], [0, 0]])
    assert zero.rank() == 0 and zero.row_space() == [] and zero.column_space() == []


def dependent_linear_rows(p):
    # The third row is a rational combination of the first two: the last
    # pivot candidate is a nested rational function of x that cancels to 0.
    x, q = p.symbol("x"), p.rational
    return Matrix([[3 * x + 1, q(4, 7) * x - 1, x + q(1, 7)],
                   [q(-4, 7) * x, q(-5, 7) * x + q(5, 7), 2 * x + q(1, 7)],
                   [q(-27, 14) * x - q(1, 2), q(-23, 28) * x + q(29, 28), x + q(1, 28)]])


def test_a_dependent_row_of_linear_entries_is_eliminated(p):
    m = dependent_linear_rows(p)
    assert m.rank() == 2
    (v,) = m.nullspace()
    assert all(str(veltrane.cancel(e)) == "0" for e in entries(m @ v)) and not is_zero_matrix(v)
    assert all(str(e) == "0" for e in m.rref().to_list()[2])


@pytest.mark.parametrize("op", ["rank", "nullspace", "rref", "row_space"])
def test_a_zero_test_stopped_by_the_byte_budget_reports_the_budget(p, op):
    # The live-byte limit stops the simplifier inside the zero test of the
    # last pivot candidate, and its bytes are freed before the entry is
    # refused: the "undecided" is the budget's stop, not an entry whose
    # vanishing cannot be decided.
    m = dependent_linear_rows(p)
    with veltrane.context(budget=veltrane.Budget(max_bytes=1)):
        with pytest.raises(veltrane.BudgetExceededError) as info:
            getattr(m, op)()
    assert info.value.code == "E-BUDGET-004"
    assert m.rank() == 2


def test_inverse(p):
    one = p.integer(1)
    assert str(Matrix([[one, 2], [3, 4]]).inverse()) == "[[-2, 1], [3/2, -1/2]]"
    x = p.symbol("x")
    assert entries(Matrix([[x, 0], [0, 1]]).inverse()) == [veltrane.simplify(x**-1).value, p.integer(0), p.integer(0), one]


def test_lu_qr_cholesky(p):
    one = p.integer(1)
    m = Matrix([[one, 2, 3], [2, 1, 1], [4, 1, 2]])
    l, u, perm = m.lu()
    assert perm == [2, 0, 1] and all(type(i) is int for i in perm)
    assert str(l) == "[[1, 0, 0], [1/4, 1, 0], [1/2, 2/7, 1]]"
    assert str(u) == "[[4, 1, 2], [0, 7/4, 5/2], [0, 0, -5/7]]"
    rows = m.to_list()
    assert is_zero_matrix(l @ u - Matrix([rows[i] for i in perm]))
    x = p.symbol("x")
    q, r = Matrix([[x, 1], [1, 2], [0, x]]).qr()
    assert (q.shape(), r.shape()) == ((3, 2), (2, 2))
    assert is_zero_matrix(q @ r - Matrix([[x, 1], [1, 2], [0, x]]))
    assert str(Matrix([[4 * one, 2], [2, 5]]).cholesky()) == "[[2, 0], [1, 2]]"


HILBERT_4 = [[(1, i + j + 1) for j in range(4)] for i in range(4)]


@pytest.mark.parametrize("rows", [[[2]], [[3, 1], [1, 3]], [[4, 2, 2], [2, 5, 1], [2, 1, 6]], HILBERT_4])
def test_cholesky_with_square_roots(p, rows):
    # Positive definite with an irrational factor: L·Lᵀ = A (to rounding;
    # the engine tests check it exactly), L lower triangular.
    a = Matrix([[p.rational(*e) if isinstance(e, tuple) else p.integer(e) for e in row] for row in rows])
    l = a.cholesky()
    assert all(abs(veltrane.eval_expr(e, {})) < 1e-12 for e in entries(l @ l.transpose() - a))
    assert all(str(l.get(i, j)) == "0" for i in range(len(rows)) for j in range(i + 1, len(rows)))


@pytest.mark.parametrize("call, cls, code", [
    (lambda p, x, i: Matrix([[p.integer(1), 2], [2, 4]]).inverse(), veltrane.MatrixError, "E-MAT-003"),
    (lambda p, x, i: Matrix([[x, x], [1, 1]]).inverse(), veltrane.MatrixError, "E-MAT-003"),
    (lambda p, x, i: Matrix([[i * x, 0], [0, 1]]).inverse(), veltrane.MatrixError, "E-MAT-004"),
    (lambda p, x, i: Matrix([[x, 1, 2]]).inverse(), veltrane.MatrixError, "E-MAT-002"),
    (lambda p, x, i: Matrix([[i * x, 1], [i * p.symbol("y"), 0]]).rref(), veltrane.LinearAlgebraError, "E-LINALG-010"),
    (lambda p, x, i: Matrix([[i * x, 1], [i * p.symbol("y"), 0]]).rank(), veltrane.LinearAlgebraError,
     "E-LINALG-010"),
    (lambda p, x, i: Matrix([[i * x, 1], [i * p.symbol("y"), 2]]).lu(), veltrane.LinearAlgebraError,
     "E-LINALG-010"),
    (lambda p, x, i: Matrix([[p.integer(1)], [i]]).qr(), veltrane.LinearAlgebraError, "E-LINALG-010"),
    (lambda p, x, i: Matrix([[p.integer(1), 2], [2, 1]]).cholesky(), veltrane.LinearAlgebraError, "E-LINALG-003"),
    (lambda p, x, i: Matrix([[p.integer(0), -3], [0, -1]]).qr(), veltrane.LinearAlgebraError, "E-LINALG-011"),
    (lambda p, x, i: Matrix([[p.integer(0), 0], [0, 0]]).qr(), veltrane.LinearAlgebraError, "E-LINALG-011"),
    (lambda p, x, i: Matrix([[p.integer(1), 0, 1], [0, 1, 1], [1, 1, 2]]).qr(), veltrane.LinearAlgebraError,
     "E-LINALG-011"),
    (lambda p, x, i: Matrix([[p.integer(1), 99], [0, 1]]).cholesky(), veltrane.LinearAlgebraError, "E-LINALG-003"),
    (lambda p, x, i: Matrix([[0 * x, 1], [1, x]]).cholesky(), veltrane.LinearAlgebraError, "E-LINALG-003"),
    (lambda p, x, i: Matrix([[x, 1, 2]]).cholesky(), veltrane.LinearAlgebraError, "E-LINALG-001"),
])
def test_refusals(p, call, cls, code):
    with pytest.raises(cls) as info:
        call(p, p.symbol("x"), p.symbol("I", veltrane.Domain.Complex))
    assert info.value.code == code


def test_budget_stop_is_raised(p):
    x = p.symbol("x")
    m = Matrix([[x + k, k] for k in range(1, 6)] + [[x, x]])
    veltrane.push_budget(max_steps=3)
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            Matrix([[p.symbol(f"a{i}{j}") for j in range(4)] for i in range(4)]).rref()
    finally:
        veltrane.pop_budget()
    assert m.rank() == 2
