"""Random exact linear algebra and polynomial systems: square and
rectangular matrices of small rationals (singular, nearly singular, with
zero rows, of low rank, 1×1) and of linear entries a·x + b; minimal
polynomials of matrices with repeated eigenvalues; linear systems that have
one, no or infinitely many solutions, also with a parameter; small ideals in
two or three variables; resultants of univariate and bivariate polynomials.
The oracle is written in exact Fractions (random_oracle.py): Bareiss
determinants, Gauss–Jordan elimination, the Faddeev–LeVerrier characteristic
polynomial, Krylov dependencies, Buchberger's algorithm and Sylvester
determinants. An answer that holds x (or the parameter a) is read at
rational points and compared there with the oracle's exact values. The
matrix constructor needs one row, so there is no 0×0 case."""

import random
from fractions import Fraction

import pytest

import random_oracle as O
from random_checks import expr_source_of_fraction as qsrc
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for

# --- random inputs -----------------------------------------------------------------------------


def small_rational(rng, spread=9):
    num = rng.randint(-spread, spread)
    den = rng.choice([1, 1, 1, 2, 3, 4, 5, 7])
    return Fraction(num, den)


def combination(rng, rows, width):
    """A random rational combination of rows (a list of equal-length lists)."""
    out = [Fraction(0)] * width
    for row in rows:
        c = small_rational(rng, 3)
        out = [a + c * b for a, b in zip(out, row)]
    return out


def rational_matrix(rng, rows, cols):
    """A rows×cols matrix of Fractions of a random shape: generic, of low
    rank, with a zero row, a dependent row or column, nearly singular
    (a dependent row moved by 10⁻ᵏ), triangular or with large entries."""
    shape = rng.choice(["generic", "generic", "generic", "low_rank", "zero_row", "dependent_row", "dependent_column",
                        "nearly_singular", "triangular", "large"])
    if shape == "large":
        A = [[Fraction(rng.randint(-10**12, 10**12), rng.randint(1, 10**6)) for _ in range(cols)] for _ in range(rows)]
    else:
        A = [[small_rational(rng) for _ in range(cols)] for _ in range(rows)]
    if shape == "low_rank":
        r = rng.randint(0, min(rows, cols))
        U = [[small_rational(rng, 4) for _ in range(r)] for _ in range(rows)]
        V = [[small_rational(rng, 4) for _ in range(cols)] for _ in range(r)]
        A = O.mat_mul(U, V) if r else [[Fraction(0)] * cols for _ in range(rows)]
    elif shape == "zero_row":
        A[rng.randrange(rows)] = [Fraction(0)] * cols
    elif shape in ("dependent_row", "nearly_singular") and rows > 1:
        i = rng.randrange(rows)
        others = [A[j] for j in range(rows) if j != i]
        A[i] = combination(rng, rng.sample(others, rng.randint(1, len(others))), cols)
        if shape == "nearly_singular":
            A[i][rng.randrange(cols)] += Fraction(rng.choice([-1, 1]), 10 ** rng.randint(6, 30))
    elif shape == "dependent_column" and cols > 1:
        j = rng.randrange(cols)
        column = combination(rng, [[A[i][k] for i in range(rows)] for k in range(cols) if k != j], rows)
        for i in range(rows):
            A[i][j] = column[i]
    elif shape == "triangular":
        A = [[a if j >= i else Fraction(0) for j, a in enumerate(row)] for i, row in enumerate(A)]
    return A, shape


def linear_matrix(rng, rows, cols):
    """A rows×cols matrix of entries a·x + b, as pairs (a, b): generic, with
    a zero row, with a row that is a rational combination of others, or with
    a constant row."""
    shape = rng.choice(["generic", "generic", "zero_row", "dependent_row", "constant_row", "sparse"])
    A = [[(small_rational(rng, 5), small_rational(rng, 5)) for _ in range(cols)] for _ in range(rows)]
    if shape == "zero_row":
        A[rng.randrange(rows)] = [(Fraction(0), Fraction(0))] * cols
    elif shape == "dependent_row" and rows > 1:
        i = rng.randrange(rows)
        cs = [(j, small_rational(rng, 3)) for j in range(rows) if j != i]
        A[i] = [(sum(c * A[j][k][0] for j, c in cs), sum(c * A[j][k][1] for j, c in cs)) for k in range(cols)]
    elif shape == "constant_row":
        i = rng.randrange(rows)
        A[i] = [(Fraction(0), b) for _, b in A[i]]
    elif shape == "sparse":
        A = [[e if rng.random() < 0.4 else (Fraction(0), Fraction(0)) for e in row] for row in A]
    return A, shape


def linear_entry_source(a, b):
    if a == 0:
        return qsrc(b)
    ax = "x" if a == 1 else f"{qsrc(a)}*x"
    return ax if b == 0 else f"{ax} + {qsrc(b)}"


def sample_points(rng, count):
    points = set()
    while len(points) < count:
        points.add(Fraction(rng.randint(-40, 40), rng.randint(1, 9)))
    return sorted(points)


def matrix_case(rng, square, max_size, call):
    """A Case of a random matrix M: rational entries, or linear entries in x
    with the sample points of x its check reads the answers at."""
    rows = rng.randint(1, max_size)
    cols = rows if square else rng.randint(1, max_size)
    if rng.random() < 0.6:
        A, shape = rational_matrix(rng, rows, cols)
        text = [[qsrc(a) for a in row] for row in A]
        data = {"kind": "rational", "A": [[str(a) for a in row] for row in A]}
    else:
        A, shape = linear_matrix(rng, rows, cols)
        text = [[linear_entry_source(a, b) for a, b in row] for row in A]
        data = {"kind": "linear", "A": [[[str(a), str(b)] for a, b in row] for row in A],
                "points": [str(q) for q in sample_points(rng, rows + 4)]}
    data["shape"] = shape
    setup = ["M = v.Matrix([" + ", ".join("[" + ", ".join(row) + "]" for row in text) + "])"]
    return Case(setup, call, data)


def matrix_at(case, x0=None):
    """The input matrix in Fractions, at x = x0 for linear entries."""
    if case.data["kind"] == "rational":
        return [[Fraction(a) for a in row] for row in case.data["A"]]
    return [[Fraction(a) * x0 + Fraction(b) for a, b in row] for row in case.data["A"]]


def points_of(case):
    """[(env, input matrix there)]: the one rational matrix, or the linear
    one at each sample point."""
    if case.data["kind"] == "rational":
        return [({}, matrix_at(case))]
    return [({"x": q}, matrix_at(case, q)) for q in map(Fraction, case.data["points"])]


def generic_rank(case):
    """The rank over ℚ(x): the largest rank at the sample points, which
    outnumber the roots of the minors of most inputs."""
    return max(O.mat_rank(A) for _, A in points_of(case))


def fmt_matrix(A):
    return "[" + ", ".join("[" + ", ".join(str(a) for a in row) + "]" for row in A) + "]"


# --- reading answers exactly ------------------------------------------------------------------------


class PoleAt(Fail):
    """An answer is undefined at a point: wrong for a constant answer; an
    answer in x over ℚ(x) may have a removable pole at a sample point
    (a pivot that vanishes there), and that point is then skipped."""


def exact_at(e, env, what="the answer"):
    """An engine expression at env in exact Fractions, each shared node read
    once."""
    memo = {}

    def sub(a):
        if a not in memo:
            memo[a] = O._exact_value_of(a.node(), env, sub)
        return memo[a]
    try:
        return sub(e)
    except O.ExactUndefined as err:
        raise PoleAt(f"{what} is undefined at {env or 'its point'} ({err})", got=str(e)) from None
    except O.NotAValue as err:
        raise Fail(f"{what} is not an exact rational expression ({err})", got=str(e)) from None


def at_points(case, points, check):
    """Runs check(env, A) at each point; a linear case skips a point where
    the answer has a pole, but at least two points must be read."""
    read, pole = 0, None
    for env, A in points:
        try:
            check(env, A)
            read += 1
        except PoleAt as err:
            if case.data["kind"] == "rational":
                raise
            pole = err
    if pole is not None and read < 2:
        raise pole


def require_symbols(e, allowed, what):
    free = O.free_symbols(e) - set(allowed)
    if free:
        raise Fail(f"{what} holds {', '.join(sorted(free))}", got=str(e))


def matrix_values(m, env, what):
    return [[exact_at(e, env, what) for e in row] for row in m.to_list()]


def column_vector(m, size, what):
    import veltrane

    if not isinstance(m, veltrane.Matrix) or m.shape() != (size, 1):
        raise Fail(f"{what} is not a {size}×1 column", got=repr(m))
    return m


def refuse_rational(case, err, what):
    """A coded refusal of a rational matrix is wrong: every answer asked of
    one can be computed exactly."""
    if case.data["kind"] == "rational":
        raise Fail(f"refused {what} of a rational matrix", "an answer", f"{err.code}: {err}")


# --- determinant and characteristic polynomial ------------------------------------------------------


@family("matrix_det_charpoly")
def gen_matrix_det_charpoly(rng):
    return matrix_case(rng, True, 5, "(M.det(), M.characteristic_polynomial_lambda_minus_m())")


@gen_matrix_det_charpoly.check
def check_matrix_det_charpoly(case, r, ns):
    det, (cp, lam) = r
    name = lam.node()[1] if lam.node()[0] == "symbol" else None
    if name is None or name == "x":
        raise Fail("the characteristic polynomial's variable is not a fresh symbol", got=str(lam))
    require_symbols(det, {"x"}, "the determinant")
    require_symbols(cp, {"x", name}, "the characteristic polynomial")
    n = len(case.data["A"])
    try:
        degree = O.structural_degree(cp, name)
    except O.NotAValue:
        degree = None
    if degree is not None and degree > n:
        raise Fail(f"the characteristic polynomial has degree {degree} in its variable", f"degree {n}", str(cp))
    lambdas = [Fraction(k, 3) for k in range(-n - 1, n + 2)]

    def at(env, A):
        expected = O.mat_det(A)
        got = exact_at(det, env, "the determinant")
        if got != expected:
            raise Fail(f"wrong determinant of {fmt_matrix(A)}", str(expected), f"{got}   (det: {det})")
        coeffs = O.charpoly(A)
        for lam0 in lambdas:
            want = O.poly_eval(coeffs, lam0)
            got = exact_at(cp, {**env, name: lam0}, "the characteristic polynomial")
            if got != want:
                raise Fail(f"wrong characteristic polynomial of {fmt_matrix(A)} at {name} = {lam0}", str(want),
                           f"{got}   (charpoly: {cp})")
    at_points(case, points_of(case), at)


@gen_matrix_det_charpoly.refusal
def refusal_matrix_det_charpoly(case, err, ns):
    refuse_rational(case, err, "the determinant or characteristic polynomial")


# --- minimal polynomial ------------------------------------------------------------------------------------


def similar_to_jordan(rng, n):
    """P·J·P⁻¹ with J a Jordan form of rational eigenvalues, repeated ones
    among them, and P unimodular with small integer entries: a matrix whose
    minimal polynomial is known to be a proper divisor of the characteristic
    one when an eigenvalue repeats."""
    values = [Fraction(rng.randint(-3, 3), rng.choice([1, 1, 2])) for _ in range(rng.randint(1, n))]
    J = [[Fraction(0)] * n for _ in range(n)]
    for i in range(n):
        J[i][i] = rng.choice(values)
        if i and J[i - 1][i - 1] == J[i][i] and rng.random() < 0.5:
            J[i - 1][i] = Fraction(1)
    L = [[Fraction(rng.randint(-2, 2)) if j < i else Fraction(int(i == j)) for j in range(n)] for i in range(n)]
    U = [[Fraction(rng.randint(-2, 2)) if j > i else Fraction(int(i == j)) for j in range(n)] for i in range(n)]
    P = O.mat_mul(L, U)
    return O.mat_mul(O.mat_mul(P, J), O.mat_inverse(P))


@family("matrix_minimal_polynomial")
def gen_matrix_minimal_polynomial(rng):
    n = rng.randint(1, 5)
    shape = rng.choice(["jordan", "jordan", "scalar", "random"])
    if shape == "jordan":
        A = similar_to_jordan(rng, n)
    elif shape == "scalar":
        c = small_rational(rng)
        A = [[c if i == j else Fraction(0) for j in range(n)] for i in range(n)]
    else:
        A, shape = rational_matrix(rng, n, n)
    setup = ["M = v.Matrix([" + ", ".join("[" + ", ".join(qsrc(a) for a in row) + "]" for row in A) + "])"]
    return Case(setup, "M.minimal_polynomial()", {"kind": "rational", "A": [[str(a) for a in row] for row in A],
                                                    "shape": shape})


@gen_matrix_minimal_polynomial.check
def check_matrix_minimal_polynomial(case, r, ns):
    A = matrix_at(case)
    n = len(A)
    names = O.free_symbols(r)
    if len(names) > 1 or "x" in names:
        raise Fail("the minimal polynomial is not written in one fresh symbol", got=str(r))
    name = next(iter(names), "λ")
    want = O.minimal_polynomial(A)
    try:
        degree = O.structural_degree(r, name)
    except O.NotAValue:
        degree = None
    if degree is not None and degree > n:
        raise Fail(f"the minimal polynomial has degree {degree}", f"degree {len(want) - 1}", str(r))
    # The engine writes it as a product of primitive integer factors: it
    # must be c times the monic one, for one constant c ≠ 0.
    scale = None
    for k in range(n + 2):
        lam = Fraction(2 * k - n - 1, 3)
        got, expected = exact_at(r, {name: lam}, "the minimal polynomial"), O.poly_eval(want, lam)
        if scale is None and expected != 0:
            scale = got / expected
        if scale == 0 or got != (scale or 0) * expected:
            raise Fail(f"wrong minimal polynomial of {fmt_matrix(A)} at {name} = {lam} (up to a constant)",
                       " + ".join(f"{c}*λ^{i}" for i, c in enumerate(want) if c), str(r))


@gen_matrix_minimal_polynomial.refusal
def refusal_matrix_minimal_polynomial(case, err, ns):
    refuse_rational(case, err, "the minimal polynomial")


# --- inverse -----------------------------------------------------------------------------------------


@family("matrix_inverse")
def gen_matrix_inverse(rng):
    return matrix_case(rng, True, 5, "M.inverse()")


def invertible_points(case):
    """The points where the input is invertible, and whether it is
    invertible at all (its determinant, a polynomial of degree at most n
    in x, is non-zero at one of n + 4 points or vanishes identically)."""
    points = [(env, A) for env, A in points_of(case) if O.mat_det(A) != 0]
    return points, bool(points)


@gen_matrix_inverse.check
def check_matrix_inverse(case, r, ns):
    n = len(case.data["A"])
    points, invertible = invertible_points(case)
    if not invertible:
        raise Fail("a singular matrix was given an inverse", "E-MAT-003", repr(r))
    if r.shape() != (n, n):
        raise Fail("the inverse has the wrong shape", f"{n}×{n}", str(r.shape()))
    identity = [[Fraction(int(i == j)) for j in range(n)] for i in range(n)]

    def at(env, A):
        B = matrix_values(r, env, "an entry of the inverse")
        if O.mat_mul(A, B) != identity:
            raise Fail(f"A·A⁻¹ is not the identity for A = {fmt_matrix(A)}", fmt_matrix(identity),
                       fmt_matrix(O.mat_mul(A, B)) + f"   (A⁻¹ = {fmt_matrix(B)})")
    at_points(case, points, at)


@gen_matrix_inverse.refusal
def refusal_matrix_inverse(case, err, ns):
    _, invertible = invertible_points(case)
    if err.code == "E-MAT-003" and invertible:
        raise Fail("an invertible matrix refused as singular", "an inverse", f"{err.code}: {err}")
    if err.code != "E-MAT-003":
        refuse_rational(case, err, "the inverse")


# --- rank, null space and reduced row echelon form -------------------------------------------------------


@family("matrix_rank_nullspace")
def gen_matrix_rank_nullspace(rng):
    return matrix_case(rng, False, 5, "(M.rank(), M.nullspace(), M.rref())")


@gen_matrix_rank_nullspace.check
def check_matrix_rank_nullspace(case, r, ns):
    rank, basis, rref = r
    cols = len(case.data["A"][0])
    expected = generic_rank(case)
    if rank != expected:
        raise Fail("wrong rank", str(expected), str(rank))
    if len(basis) != cols - expected:
        raise Fail("the null space basis has the wrong size (it must be columns − rank)", str(cols - expected),
                   str(len(basis)))
    vectors = [column_vector(b, cols, "a null space vector") for b in basis]
    if rref.shape() != (len(case.data["A"]), cols):
        raise Fail("the reduced row echelon form has the wrong shape", got=str(rref.shape()))
    # Where the input keeps its rank, the null space and the echelon form
    # over ℚ(x) read there are those of the input read there.
    kept = [(env, A) for env, A in points_of(case) if O.mat_rank(A) == expected]

    def at(env, A):
        values = [[row[0] for row in matrix_values(b, env, "a null space vector")] for b in vectors]
        for vec in values:
            if any(sum(a * c for a, c in zip(row, vec)) != 0 for row in A):
                raise Fail(f"A·v ≠ 0 for A = {fmt_matrix(A)}", "0", f"v = {vec}")
        if values and O.mat_rank(values) != len(values):
            raise Fail(f"the null space vectors of {fmt_matrix(A)} are linearly dependent", got=fmt_matrix(values))
        R = matrix_values(rref, env, "the reduced row echelon form")
        want = O.mat_rref(A)[0]
        if R != want:
            raise Fail(f"wrong reduced row echelon form of {fmt_matrix(A)}", fmt_matrix(want), fmt_matrix(R))
    at_points(case, kept, at)


@gen_matrix_rank_nullspace.refusal
def refusal_matrix_rank_nullspace(case, err, ns):
    refuse_rational(case, err, "the rank, null space or echelon form")


# --- linear systems -----------------------------------------------------------------------------------------

VARIABLES = ["x", "y", "z", "t"]


@family("linear_solve")
def gen_linear_solve(rng):
    nvars = rng.randint(1, 4)
    neqs = rng.choice([nvars, nvars, max(1, nvars - 1), nvars + 1])
    A, shape = rational_matrix(rng, neqs, nvars)
    kind = rng.choice(["consistent", "consistent", "any"])
    if kind == "consistent":
        point = [small_rational(rng) for _ in range(nvars)]
        b = [sum(a * p for a, p in zip(row, point)) for row in A]
    else:
        b = [small_rational(rng) for _ in range(neqs)]
    names = VARIABLES[:nvars]
    eqs = []
    for row, bi in zip(A, b):
        terms = [f"{qsrc(a)}*{nm}" for a, nm in zip(row, names) if a != 0]
        terms.append(qsrc(-bi))
        eqs.append(" + ".join(terms))
    call = f"v.solve([{', '.join(eqs)}], [{', '.join(names)}])"
    return Case([], call, {"A": [[str(a) for a in row] for row in A], "b": [str(q) for q in b], "names": names,
                           "shape": shape})


def linear_system(case):
    A = [[Fraction(a) for a in row] for row in case.data["A"]]
    b = [Fraction(q) for q in case.data["b"]]
    return A, b


def solution_space(A, b):
    """None when A·v = b has no solution, else (a solution, a null space
    basis)."""
    aug = [row + [bi] for row, bi in zip(A, b)]
    R, pivots = O.mat_rref(aug)
    n = len(A[0])
    if n in pivots:
        return None
    point = [Fraction(0)] * n
    for r, c in enumerate(pivots):
        point[c] = R[r][n]
    return point, O.mat_nullspace(A)


def points_on(space, count):
    point, kernel = space
    rng = random.Random(str(point))
    out = [point]
    for _ in range(count):
        p = list(point)
        for v in kernel:
            c = Fraction(rng.randint(-20, 20), rng.randint(1, 5))
            p = [a + c * e for a, e in zip(p, v)]
        out.append(p)
    return out


@gen_linear_solve.check
def check_linear_solve(case, r, ns):
    import veltrane

    A, b = linear_system(case)
    names = case.data["names"]
    space = solution_space(A, b)
    if space is None:
        if r != []:
            raise Fail("an inconsistent system was given solutions", "[]", str(r))
        return
    point, kernel = space
    if isinstance(r, veltrane.GroebnerBasis):
        if not kernel:
            raise Fail("a system with one solution answered by a basis", str(point), repr(r))
        check_linear_basis(case, r, A, b, space)
        return
    if not isinstance(r, list) or not r:
        raise Fail("a consistent system was given no solution", str(point), str(r))
    for sol in r:
        keys = {k.node()[1]: val for k, val in sol.items()}
        if set(keys) - set(names):
            raise Fail("a solution names a variable not solved for", got=str(sol))
        free = [nm for nm in names if nm not in keys]
        if len(free) != len(kernel):
            raise Fail("a solution family of the wrong dimension", f"{len(kernel)} free variables", str(sol))
        for val in keys.values():
            require_symbols(val, free, "a solution value")
        rng = random.Random(str(sol))
        for _ in range(2 if free else 1):
            env = {nm: Fraction(rng.randint(-20, 20), rng.randint(1, 5)) for nm in free}
            full = {nm: env[nm] if nm in env else exact_at(keys[nm], env, "a solution value") for nm in names}
            vec = [full[nm] for nm in names]
            if any(sum(a * c for a, c in zip(row, vec)) != bi for row, bi in zip(A, b)):
                raise Fail("a solution does not satisfy the system", str(point), str(sol))


def check_linear_basis(case, basis, A, b, space):
    names = case.data["names"]
    equations = [[(a, [nm]) for a, nm in zip(row, names)] + [(-bi, [])] for row, bi in zip(A, b)]
    solutions = [dict(zip(names, pt)) for pt in points_on(space, 3)]
    check_system_basis(basis, names, equations, solutions)


def check_system_basis(basis, names, equations, solutions):
    """A basis answered for a system: written over `names`, every equation
    (a list of (coefficient, [symbol names of the monomial])) reduces to 0
    modulo it, and each of its elements vanishes at the solutions (dicts
    from names to values), as every member of the system's ideal does."""
    got_names = [s.node()[1] for s in basis.variables()]
    if got_names != names:
        raise Fail("the basis is written over other variables", str(names), str(got_names))
    key = O.monomial_key(basis.order)
    polys = [{e: Fraction(c) for e, c in g.terms()} for g in basis]
    for eq in equations:
        poly = {}
        for c, monomial in eq:
            poly = O.mpoly_add(poly, {tuple(monomial.count(nm) for nm in names): c})
        if poly and O.mpoly_remainder(poly, polys, key):
            raise Fail("an equation does not reduce to 0 modulo the answered basis", got=str(basis.to_exprs()))
    for sol in solutions:
        pt = [sol[nm] for nm in names]
        for g in polys:
            value = sum(c * prod_pow(pt, e) for e, c in g.items())
            if value != 0:
                raise Fail("a basis element does not vanish on the solutions", f"0 at {sol}", str(value))


def prod_pow(point, exponents):
    out = Fraction(1)
    for a, e in zip(point, exponents):
        out *= a ** e
    return out


@gen_linear_solve.refusal
def refusal_linear_solve(case, err, ns):
    raise Fail("refused a linear system with rational coefficients", "solutions or []", f"{err.code}: {err}")


# --- linear systems with a parameter ---------------------------------------------------------------------------


@family("linear_solve_parameter")
def gen_linear_solve_parameter(rng):
    """A(a)·v = b(a) with A(a) = S + (a − a₀)·T and b(a) = S·p + (a − a₀)·c:
    at a = a₀ the system is that of S, of a random shape (singular ones
    among them), consistent; away from a₀ it is mostly invertible."""
    nvars = rng.randint(1, 3)
    neqs = rng.choice([nvars, nvars, nvars, nvars + 1])
    S, shape = rational_matrix(rng, neqs, nvars)
    T = [[small_rational(rng, 3) if rng.random() < 0.7 else Fraction(0) for _ in range(nvars)] for _ in range(neqs)]
    a0 = Fraction(rng.randint(-4, 4), rng.choice([1, 1, 2, 3]))
    point = [small_rational(rng) for _ in range(nvars)]
    if rng.random() < 0.3:
        b0 = [small_rational(rng) for _ in range(neqs)]  # inconsistent at a₀ when S is singular
    else:
        b0 = [sum(s * q for s, q in zip(row, point)) for row in S]
    c = [small_rational(rng, 3) for _ in range(neqs)]
    A = [[(t, s - a0 * t) for s, t in zip(srow, trow)] for srow, trow in zip(S, T)]
    b = [(ci, bi - a0 * ci) for bi, ci in zip(b0, c)]
    names = VARIABLES[:nvars]
    eqs = []
    for row, (ba, bb) in zip(A, b):
        terms = [f"({linear_entry_source(ta, tb).replace('x', 'a')})*{nm}" for (ta, tb), nm in zip(row, names)
                 if ta or tb]
        terms.append(linear_entry_source(-ba, -bb).replace("x", "a"))
        eqs.append(" + ".join(terms))
    points = sorted(set(sample_points(rng, nvars + 5)) | {a0})
    call = f"v.solve([{', '.join(eqs)}], [{', '.join(names)}])"
    return Case([], call, {"A": [[[str(t), str(u)] for t, u in row] for row in A],
                           "b": [[str(t), str(u)] for t, u in b], "names": names, "shape": shape,
                           "a0": str(a0), "points": [str(q) for q in points]})


def parametric_system_at(case, a0):
    A = [[Fraction(t) * a0 + Fraction(u) for t, u in row] for row in case.data["A"]]
    b = [Fraction(t) * a0 + Fraction(u) for t, u in case.data["b"]]
    return A, b


@gen_linear_solve_parameter.check
def check_linear_solve_parameter(case, r, ns):
    import veltrane

    import random_checks as C

    conditions = list(veltrane.solve_side_conditions())
    names = case.data["names"]
    points = [Fraction(q) for q in case.data["points"]]
    systems = {q: parametric_system_at(case, q) for q in points}
    spaces = {q: solution_space(*systems[q]) for q in points}
    # Over ℚ(a) the system is consistent when it is at most points (its
    # minors have degree at most the number of variables in a).
    consistent = sum(1 for q in points if spaces[q] is not None) > len(names)
    nullity = min(len(spaces[q][1]) for q in points if spaces[q] is not None) if consistent else None
    if isinstance(r, veltrane.GroebnerBasis):
        # A basis over the variables and a: the ideal of the system in
        # ℚ[variables, a], whose solutions are those at every a.
        equations = [[(Fraction(t), [nm, "a"]) for (t, _), nm in zip(row, names)]
                     + [(Fraction(u), [nm]) for (_, u), nm in zip(row, names)]
                     + [(-Fraction(bt), ["a"]), (-Fraction(bu), [])]
                     for row, (bt, bu) in zip(case.data["A"], case.data["b"])]
        solutions = [{**dict(zip(names, pt)), "a": q} for q in points if spaces[q] for pt in points_on(spaces[q], 2)]
        basis_names = [s.node()[1] for s in r.variables()]
        a_free = not any(Fraction(t) for row in case.data["A"] for t, _ in row) and not any(
            Fraction(t) for t, _ in case.data["b"])
        if a_free and sorted(basis_names) == sorted(names):
            # A system free of a is solved over its variables alone.
            equations = [[(c, m) for c, m in eq if "a" not in m] for eq in equations]
            solutions = [{nm: sol[nm] for nm in names} for sol in solutions]
        elif sorted(basis_names) != sorted(names + ["a"]):
            raise Unchecked(f"a basis over {basis_names}")
        check_system_basis(r, basis_names, equations, solutions)
        return
    if not isinstance(r, list):
        raise Fail("the answer is not a list of solutions", got=repr(r))
    if not r:
        if consistent:
            raise Fail("a system consistent for almost every a was given no solution", got="[]")
        return
    if not consistent:
        raise Unchecked("solutions of a system that is consistent only at some values of a")
    for sol in r:
        keys = {k.node()[1]: val for k, val in sol.items()}
        if set(keys) - set(names):
            raise Fail("a solution names a variable not solved for", got=str(sol))
        free = [nm for nm in names if nm not in keys]
        if len(free) != nullity:
            raise Fail("a solution family of the wrong dimension", f"{nullity} free variables", str(sol))
        for val in keys.values():
            require_symbols(val, free + ["a"], "a solution value")
        rng = random.Random(str(sol))
        for q in points:
            if conditions and not C.holds(conditions, {"a": C.mp_of(q)}):
                continue
            A, b = systems[q]
            env = {nm: Fraction(rng.randint(-20, 20), rng.randint(1, 5)) for nm in free}
            env["a"] = q
            try:
                values = {nm: exact_at(keys[nm], env, "a solution value") for nm in keys}
            except PoleAt as err:
                raise Fail(f"a solution is undefined at a = {q}, where its side conditions hold",
                           "a condition that excludes it", f"{sol}   conditions: {conditions}") from err
            vec = [env[nm] if nm in env else values[nm] for nm in names]
            if any(sum(x * y for x, y in zip(row, vec)) != bi for row, bi in zip(A, b)):
                raise Fail(f"a solution does not satisfy the system at a = {q}, where its side conditions hold",
                           str(spaces[q][0]) if spaces[q] else "no solution there",
                           f"{sol}   conditions: {conditions}")


@gen_linear_solve_parameter.refusal
def refusal_linear_solve_parameter(case, err, ns):
    raise Fail("refused a linear system with a parameter", "solutions or []", f"{err.code}: {err}")


# --- Gröbner bases ----------------------------------------------------------------------------------------------


def random_mpoly(rng, nvars, max_degree, max_terms):
    poly = {}
    for _ in range(rng.randint(1, max_terms)):
        e = [0] * nvars
        for _ in range(rng.randint(0, max_degree)):
            e[rng.randrange(nvars)] += 1
        c = Fraction(rng.choice([-3, -2, -1, 1, 1, 2, 3, 5]), rng.choice([1, 1, 1, 2, 3]))
        poly = O.mpoly_add(poly, {tuple(e): c})
    return poly


def mpoly_at(poly, point):
    return sum((c * prod_pow(point, e) for e, c in poly.items()), Fraction(0))


def mpoly_source(poly, names):
    terms = []
    for e, c in sorted(poly.items(), reverse=True):
        factors = [qsrc(c)] + [nm if d == 1 else f"{nm}**{d}" for nm, d in zip(names, e) if d]
        terms.append("*".join(factors))
    return " + ".join(terms) if terms else "p.integer(0)"


@family("groebner_reduced")
def gen_groebner_reduced(rng):
    nvars = rng.choice([2, 2, 3])
    names = VARIABLES[:nvars]
    count = rng.randint(1, 3)
    max_degree = 3 if nvars == 2 else 2
    polys = [random_mpoly(rng, nvars, max_degree, 3) for _ in range(count)]
    shape = rng.choice(["random", "common_point", "common_point", "multiple", "inconsistent"])
    if shape == "common_point":
        # Every generator vanishes at one rational point: a proper ideal.
        point = [Fraction(rng.randint(-3, 3)) for _ in range(nvars)]
        polys = [O.mpoly_add(g, {(0,) * nvars: -mpoly_at(g, point)}) for g in polys]
    elif shape == "multiple":
        polys.append(O.mpoly_mul(polys[0], random_mpoly(rng, nvars, 1, 2)))
    elif shape == "inconsistent":
        polys.append(O.mpoly_add(polys[0], {(0,) * nvars: Fraction(rng.choice([-2, -1, 1, 3]))}))
    polys = [g for g in polys if g] or [{(1,) + (0,) * (nvars - 1): Fraction(1)}]
    order = rng.choice(["lex", "grlex", "grevlex"])
    route = rng.choice(["compute", "compute", "compute_f5"])
    sources = ", ".join(mpoly_source(g, names) for g in polys)
    call = f"v.GroebnerBasis.{route}([{sources}], [{', '.join(names)}], '{order}')"
    # Two polynomials the check reduces modulo the answer: a random one and
    # a member of the ideal, a combination of the inputs.
    probe = random_mpoly(rng, nvars, max_degree + 1, 4)
    member = {}
    for g in polys:
        member = O.mpoly_add(member, O.mpoly_mul(g, random_mpoly(rng, nvars, 1, 2)))
    return Case([], call, {"polys": [[[list(e), str(c)] for e, c in g.items()] for g in polys], "names": names,
                           "order": order, "shape": shape,
                           "probes": [[[list(e), str(c)] for e, c in g.items()] for g in (probe, member)]})


def fmt_mpoly(poly, names):
    terms = []
    for e, c in sorted(poly.items(), reverse=True):
        terms.append("*".join([f"({c})"] + [nm if d == 1 else f"{nm}^{d}" for nm, d in zip(names, e) if d]))
    return " + ".join(terms) or "0"


@gen_groebner_reduced.check
def check_groebner_reduced(case, r, ns):
    names, order = case.data["names"], case.data["order"]
    if r.order != order:
        raise Fail("the basis is in another order", order, r.order)
    if [s.node()[1] for s in r.variables()] != names:
        raise Fail("the basis is written over other variables", str(names), str(r.variables()))
    key = O.monomial_key(order)
    inputs = [{tuple(e): Fraction(c) for e, c in g} for g in case.data["polys"]]
    basis = [{e: Fraction(c) for e, c in g.terms()} for g in r]
    shown = "[" + ", ".join(fmt_mpoly(g, names) for g in basis) + "]"
    if any(not g for g in basis):
        raise Fail("the basis holds the zero polynomial", got=shown)
    leads = [O.leading(g, key) for g in basis]
    if any(c != 1 for _, c in leads):
        raise Fail("a basis element is not monic", got=shown)
    for i, g in enumerate(basis):
        for j, (e, _) in enumerate(leads):
            if i != j and any(O.divides(e, m) for m in g):
                raise Fail("the basis is not reduced: a term of one element is divisible by another's leading "
                           "monomial", got=shown)
    for f in inputs:
        if O.mpoly_remainder(f, basis, key):
            raise Fail("an input does not reduce to 0 modulo the basis", fmt_mpoly(f, names), shown)
    for i in range(len(basis)):
        for j in range(i):
            if O.mpoly_remainder(O.s_polynomial(basis[i], basis[j], key), basis, key):
                raise Fail("not a Gröbner basis: an S-polynomial does not reduce to 0", got=shown)
    # A reduced basis of the ideal is unique: it must be the oracle's.
    try:
        want = O.reduced_groebner_basis(inputs, order)
    except O.TooLong as err:
        raise Unchecked(str(err)) from None
    if sorted(basis, key=lambda g: key(O.leading(g, key)[0])) != want:
        raise Fail("the basis is not that of the ideal of the inputs",
                   "[" + ", ".join(fmt_mpoly(g, names) for g in want) + "]", shown)
    # The normal form modulo a Gröbner basis is unique, and zero exactly
    # for the members of the ideal.
    for i, terms in enumerate(case.data["probes"]):
        f = {tuple(e): Fraction(c) for e, c in terms}
        expr = eval(mpoly_source(f, names), ns)  # noqa: S307 - the generator's own source
        normal = O.mpoly_remainder(f, want, key)
        assert i == 0 or not normal, "the oracle's basis does not hold a combination of the inputs"
        got = {e: Fraction(c) for e, c in r.reduce(expr).terms()}
        if got != normal:
            raise Fail(f"wrong normal form of {fmt_mpoly(f, names)}", fmt_mpoly(normal, names), fmt_mpoly(got, names))
        member = r.contains(expr)
        if member != (not normal):
            raise Fail(f"wrong membership of {fmt_mpoly(f, names)}", str(not normal), str(member))


@gen_groebner_reduced.refusal
def refusal_groebner_reduced(case, err, ns):
    raise Fail("refused a small ideal with rational coefficients", "a basis", f"{err.code}: {err}")


# --- resultants -----------------------------------------------------------------------------------------------------


def random_x_poly(rng, degree, bivariate, integral):
    """{(i, j): c} for the terms c·x^i·y^j, of degree `degree` in x."""
    poly = {}
    for i in range(degree + 1):
        if i < degree and rng.random() < 0.3:
            continue
        for j in range(rng.randint(0, 2) if bivariate else 1):
            if bivariate and rng.random() < 0.4:
                continue
            poly[(i, j)] = Fraction(rng.randint(-9, 9)) if integral else small_rational(rng, 5)
        if i == degree and not any(e[0] == degree and c for e, c in poly.items()):
            poly[(i, rng.randint(0, 1) if bivariate else 0)] = Fraction(rng.choice([-2, -1, 1, 3]))
    return {e: c for e, c in poly.items() if c}


def x_coefficients(poly, y0):
    """The coefficients (lowest first) in the variable of the first exponent,
    with the other at y0, to the full degree."""
    degree = max(i for i, _ in poly)
    out = [Fraction(0)] * (degree + 1)
    for (i, j), c in poly.items():
        out[i] += c * Fraction(y0) ** j
    return out


@family("resultant_sylvester")
def gen_resultant_sylvester(rng):
    bivariate = rng.random() < 0.5
    # The resultant works over the integers: rational coefficients are
    # refused, and a fifth of the cases have some.
    integral = rng.random() < 0.8
    P = random_x_poly(rng, rng.randint(0, 4), bivariate, integral)
    Q = random_x_poly(rng, rng.randint(1, 4), bivariate, integral)
    shape = rng.choice(["random", "random", "common_root", "common_point" if bivariate else "common_root"])
    if shape == "common_root":
        # A common factor x − r (x − y − r when bivariate): the resultant is 0.
        r = Fraction(rng.randint(-4, 4), 1 if integral else rng.choice([1, 2, 3]))
        factor = {(1, 0): Fraction(1), (0, 0): -r}
        if bivariate:
            factor[(0, 1)] = Fraction(-1)
        P, Q = (O.mpoly_mul(g, factor) for g in (P, Q))
    elif shape == "common_point":
        # Both vanish at (x0, y0): the resultant vanishes at y = y0.
        x0, y0 = Fraction(rng.randint(-3, 3)), Fraction(rng.randint(-3, 3))
        P, Q = (O.mpoly_add(g, {(0, 0): -mpoly_at(g, (x0, y0))}) for g in (P, Q))
        P, Q = ({e: c for e, c in g.items() if c} for g in (P, Q))
    if not P or not Q or max(i for i, _ in Q) == 0:
        Q = O.mpoly_add(Q, {(1, 0): Fraction(1)})
    if not P:
        P = {(0, 0): Fraction(2)}
    # The first exponent is that of the variable eliminated, x or y.
    names = ["x", "y"] if rng.random() < 0.6 else ["y", "x"]
    call = f"v.resultant({mpoly_source(P, names)}, {mpoly_source(Q, names)}, {names[0]})"
    return Case([], call, {"P": [[list(e), str(c)] for e, c in P.items()],
                           "Q": [[list(e), str(c)] for e, c in Q.items()], "shape": shape, "names": names})


@gen_resultant_sylvester.check
def check_resultant_sylvester(case, r, ns):
    import veltrane

    value = r.value if isinstance(r, veltrane.DerivedResult) else r
    P = {tuple(e): Fraction(c) for e, c in case.data["P"]}
    Q = {tuple(e): Fraction(c) for e, c in case.data["Q"]}
    other = case.data["names"][1]
    require_symbols(value, {other}, "the resultant")
    m, n = max(i for i, _ in P), max(i for i, _ in Q)
    deg_y = (lambda g: max(j for _, j in g))
    bound = deg_y(P) * n + deg_y(Q) * m
    try:
        degree = O.structural_degree(value, other)
    except O.NotAValue:
        degree = None
    if degree is not None and degree > bound:
        raise Fail(f"the resultant has degree {degree} in {other}", f"at most {bound}", str(value))
    for k in range(bound + 2):
        y0 = Fraction(k - bound // 2 - 1, 2 if k % 2 else 1)
        want = O.mat_det(O.sylvester_matrix(x_coefficients(P, y0), x_coefficients(Q, y0)))
        got = exact_at(value, {other: y0}, "the resultant")
        if got != want:
            raise Fail(f"the resultant is not the Sylvester determinant at {other} = {y0}", str(want),
                       f"{got}   ({value})")


@gen_resultant_sylvester.refusal
def refusal_resultant_sylvester(case, err, ns):
    integral = all(Fraction(c).denominator == 1 for g in (case.data["P"], case.data["Q"]) for _, c in g)
    if err.code != "E-RES-001" or integral:
        raise Fail("refused the resultant of two small polynomials", "a resultant", f"{err.code}: {err}")


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_algebra(request, family, index):
    assert_verdict(verdict_for(request, family, index))
