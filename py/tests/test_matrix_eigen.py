"""Spectra and canonical forms from Python: characteristic polynomials,
eigenvalues, eigenvectors, diagonalisation, Jordan and rational canonical
forms, minimal polynomials, matrix exponentials, and their coded refusals.
Every transform is checked against its matrix."""

import pytest

import veltrane
from veltrane import ExprPool, Matrix


@pytest.fixture
def p():
    return ExprPool()


def entries(m):
    return [e for row in m.to_list() for e in row]


def is_zero_matrix(m):
    return all(str(veltrane.simplify_expanded(e).value) == "0" for e in entries(m))


def ints(p, rows):
    return Matrix([[p.integer(v) for v in row] for row in rows])


def test_characteristic_polynomial_and_eigenvalues(p):
    m = ints(p, [[1, 2], [3, 4]])
    poly, lam = m.characteristic_polynomial_lambda_minus_m()
    assert str(lam).startswith("__eigen_lambda_")
    assert str(veltrane.simplify_expanded(poly - (lam**2 - 5 * lam - 2)).value) == "0"
    _, lam2 = m.characteristic_polynomial_lambda_minus_m()
    assert lam2 != lam
    spectrum = ints(p, [[9, 0, 0], [0, 10, 0], [0, 0, 10]]).eigenvals()
    assert [(str(k), v) for k, v in spectrum.items()] == [("10", 2), ("9", 1)]
    assert all(type(v) is int for v in spectrum.values())
    assert sum(ints(p, [[0, -1], [1, 0]]).eigenvals().values()) == 2


def test_eigenvectors_and_diagonalisation(p):
    groups = ints(p, [[2, 0], [0, 3]]).eigenvects()
    assert [(str(v), k, [str(u) for u in vs]) for v, k, vs in groups] == [
        ("2", 1, ["[[-1], [0]]"]), ("3", 1, ["[[0], [-1]]"])]
    for m in (ints(p, [[2, 1], [1, 2]]), ints(p, [[4, 1], [2, 3]])):
        pm, d = m.diagonalize()
        assert is_zero_matrix(m @ pm - pm @ d)
        assert str(pm.det()) != "0"
    pm, d = ints(p, [[1, 2], [3, 4]]).diagonalize()
    assert "sqrt(33)" in str(d) and str(d.get(0, 1)) == "0"


def test_diagonalisation_over_rational_functions(p):
    # Eigenvectors with entries in ℚ(x) that the simplifier leaves as
    # uncombined quotients: the check of M·P = P·D must still see the
    # identity, not report the matrix as not diagonalisable.
    x, one = p.symbol("x"), p.integer(1)
    m = Matrix([[0, one, 0], [0, x - 3, x - 1], [0, 0, 2 * x + 2]])
    pm, d = m.diagonalize()
    assert all(str(veltrane.cancel(e)) == "0" for e in entries(m @ pm - pm @ d))
    assert sorted(str(d.get(k, k)) for k in range(3)) == sorted(str(e) for e in m.eigenvals())
    assert str(veltrane.cancel(pm.det())) != "0"


@pytest.mark.parametrize("rows, blocks", [
    ([[0, 0], [1, 0]], 1),
    ([[2, 1, 0], [0, 2, 0], [0, 0, 2]], 2),
    ([[2, 1, -3, -3, -2, -3], [0, 2, 3, 0, 0, 2], [0, 0, 2, 0, 0, 0], [0, 0, 0, -1, 1, 0], [0, 0, 0, 0, -1, 0],
      [0, 0, 2, 0, 0, 4]], None),
])
def test_jordan_form(p, rows, blocks):
    m = ints(p, rows)
    pm, j = m.jordan_form()
    assert is_zero_matrix(m @ pm - pm @ j)
    assert m.rows == pm.rank()
    if blocks is not None:
        ones = sum(1 for k in range(m.rows - 1) if str(j.get(k, k + 1)) == "1")
        assert m.rows - ones == blocks


def test_matrix_exponential(p):
    e = veltrane.simplify(veltrane.exp(p.integer(1))).value
    got = ints(p, [[1, 1], [0, 1]]).matrix_exp().simplify()
    assert [str(veltrane.simplify(u - w).value) for u, w in zip(entries(got), [e, e, 0, e])] == ["0"] * 4
    # Nilpotent, with a start the chain search has to step over.
    assert str(ints(p, [[0, 0], [1, 0]]).matrix_exp().simplify()) == "[[1, 0], [1, 1]]"
    x = p.symbol("x")
    assert str(Matrix([[x, 0], [0, 0 * x]]).matrix_exp()) == "[[exp(x), 0], [0, 1]]"


def test_minimal_polynomial_and_rational_canonical_form(p):
    m = ints(p, [[2, 0, 0], [0, 1, 0], [0, 0, 1]])
    q = m.minimal_polynomial()
    assert isinstance(q, veltrane.Expr)
    assert "^2" in str(q) and "-3" in str(q)  # λ² − 3λ + 2
    half = Matrix([[p.integer(1) / 2]])
    assert "2" in str(half.minimal_polynomial())  # primitive, not monic: 2λ − 1
    for rows in ([[1, 0, 0], [0, 2, 0], [0, 0, 3]], [[2, 0, 0], [0, 1, 0], [0, 0, 1]], [[0, 1], [-2, 3]]):
        a = ints(p, rows)
        pm, f = a.rational_canonical_form()
        assert is_zero_matrix(a @ pm - pm @ f)
        assert str(pm.det()) != "0"
    assert str(ints(p, [[1, 0], [0, 2]]).rational_canonical_form()[1]) == "[[0, -2], [1, 3]]"


@pytest.mark.parametrize("call, cls, code", [
    (lambda p, x: Matrix([[x, 1, 2]]).eigenvals(), veltrane.EigenError, "E-EIGEN-001"),
    (lambda p, x: ints(p, [[0, 0, 0, 2], [1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]]).eigenvals(), veltrane.EigenError,
     "E-EIGEN-004"),
    (lambda p, x: Matrix([[0, 0, 0, x], [1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]]).eigenvects(), veltrane.EigenError,
     "E-EIGEN-004"),
    (lambda p, x: ints(p, [[1, 1], [0, 1]]).diagonalize(), veltrane.EigenError, "E-EIGEN-005"),
    (lambda p, x: Matrix([[x, 1, 2]]).jordan_form(), veltrane.LinearAlgebraError, "E-LINALG-001"),
    (lambda p, x: ints(p, [[0, 0, 0, 2], [1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]]).matrix_exp(),
     veltrane.LinearAlgebraError, "E-LINALG-006"),
    (lambda p, x: Matrix([[x, 1], [0, x]]).minimal_polynomial(), veltrane.LinearAlgebraError, "E-LINALG-004"),
    (lambda p, x: Matrix([[x, 1], [0, 1]]).rational_canonical_form(), veltrane.LinearAlgebraError, "E-LINALG-009"),
])
def test_refusals(p, call, cls, code):
    with pytest.raises(cls) as info:
        call(p, p.symbol("x"))
    assert info.value.code == code
