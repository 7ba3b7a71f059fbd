"""Random spectra, canonical forms, factorisations and entrywise operations
of small matrices: eigenvalues and eigenvectors, diagonalisation, Jordan and
rational canonical forms, the matrix exponential, LU, QR and Cholesky
factorisations, row and column spaces, and trace, transpose, Hadamard,
scalar and matrix products of matrices built with from_rows.

The inputs are small integer and rational matrices of known structure:
P·J·P⁻¹ with J a Jordan matrix of rational eigenvalues (repeated, defective,
nilpotent) and P unimodular, zero, identity and scalar matrices, blocks with
irrational or complex eigenvalues (companions of irreducible quadratics and
cubics), symmetric positive definite L·Lᵀ, semidefinite and indefinite
symmetric matrices, singular and rectangular ones, and matrices of entries
a·x + b read at rational points.

Every answer is held to its defining identity, never to the engine's own
arithmetic: A·P = P·J with P invertible and J of Jordan (or Frobenius) shape,
L·U = P·A, QᵀQ = I and Q·R = A, L·Lᵀ = A, A·v = λ·v, eigenvalue
multiplicities that sum to n and are root multiplicities of the
characteristic polynomial (Faddeev–LeVerrier in Fractions), exp(A) against
mpmath's own Taylor series of the rational matrix, and spaces against
Gauss–Jordan elimination in Fractions. An answer whose entries are rational
is compared exactly; one with radicals or the imaginary unit is read with
mpmath at 60 digits. A refusal that states a fact (not diagonalisable, not
positive definite, dependent columns) must be true, and a matrix whose
spectrum is rational must not be refused at all."""

import itertools
import math
import re
from fractions import Fraction

import mpmath
import pytest
from mpmath import mp

import random_oracle as O
from random_checks import expr_source_of_fraction as qsrc
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for

DPS = 60
# Two numeric values agree when they differ by less than this relative to
# the size of the values in play (60-digit arithmetic leaves 25 digits of
# slack for the cancellation of unsimplified sums).
TOL = mpmath.mpf(10) ** -35


# --- random inputs -----------------------------------------------------------------------------


def small_rational(rng, spread=5, dens=(1, 1, 1, 2, 3)):
    return Fraction(rng.randint(-spread, spread), rng.choice(dens))


def zeros(r, c):
    return [[Fraction(0)] * c for _ in range(r)]


def identity(n):
    return [[Fraction(int(i == j)) for j in range(n)] for i in range(n)]


def transpose(A):
    return [list(col) for col in zip(*A)]


def unimodular(rng, n):
    """L·U with unit triangular integer factors: integer, with an integer inverse."""
    L = [[Fraction(rng.randint(-1, 1)) if j < i else Fraction(int(i == j)) for j in range(n)] for i in range(n)]
    U = [[Fraction(rng.randint(-1, 1)) if j > i else Fraction(int(i == j)) for j in range(n)] for i in range(n)]
    return O.mat_mul(L, U)


def conjugate(rng, B):
    P = unimodular(rng, len(B))
    return O.mat_mul(O.mat_mul(P, B), O.mat_inverse(P))


def block_diagonal(blocks):
    n = sum(len(b) for b in blocks)
    A = zeros(n, n)
    o = 0
    for b in blocks:
        for i, row in enumerate(b):
            for j, e in enumerate(row):
                A[o + i][o + j] = Fraction(e)
        o += len(b)
    return A


def jordan_matrix(rng, n, values):
    J = zeros(n, n)
    for i in range(n):
        J[i][i] = rng.choice(values)
        if i and J[i - 1][i - 1] == J[i][i] and rng.random() < 0.6:
            J[i - 1][i] = Fraction(1)
    return J


def companion(coeffs):
    """The companion matrix of the monic x^d + Σ c_i x^i (c lowest first)."""
    d = len(coeffs)
    C = zeros(d, d)
    for k in range(1, d):
        C[k][k - 1] = Fraction(1)
    for i, c in enumerate(coeffs):
        C[i][d - 1] = -Fraction(c)
    return C


def irrational_block(rng):
    """A 2×2 or 3×3 block whose characteristic polynomial has no rational root."""
    kind = rng.choice(["sqrt", "complex", "complex", "cubic"])
    if kind == "sqrt":
        return companion([-rng.choice([2, 3, 5, 6, 7]), rng.choice([0, 0, 1, -2])])
    if kind == "complex":
        b = rng.randint(-2, 2)
        return companion([b * b + rng.randint(1, 4), 2 * b])   # x² + 2b·x + b² + c, c > 0
    return companion([rng.choice([-2, 2, 3, -1]), rng.choice([0, 1, -1]), 0])


def square_matrix(rng, n, kinds=None):
    """(A, kind) for a random n×n rational matrix of one of the shapes."""
    kind = rng.choice(kinds or ["jordan"] * 4 + ["nilpotent"] * 2 + ["irrational"] * 3 + ["repeated_blocks"] * 2 + [
        "frobenius", "frobenius", "complex_defective", "zero", "identity", "scalar", "diagonal", "symmetric", "random",
        "singular"])
    if kind == "repeated_blocks" and n >= 2:
        # One eigenvalue with several Jordan blocks, some of one size: the
        # chains of equal blocks must be taken independent of each other.
        lam = Fraction(rng.randint(-2, 2))
        sizes, left = [], n
        while left:
            sizes.append(rng.randint(1, min(left, 2 if rng.random() < 0.6 else left)))
            left -= sizes[-1]
        blocks = [[[lam if i == j else Fraction(int(j == i + 1)) for j in range(k)] for i in range(k)] for k in sizes]
        A = conjugate(rng, block_diagonal(blocks))
    elif kind == "frobenius" and n >= 2:
        # Companion blocks of a divisibility chain f₁ | f₂ | …: invariant
        # factors repeated and of several degrees.
        roots = [Fraction(rng.randint(-2, 2)) for _ in range(rng.randint(1, n))]
        f = [Fraction(1)]
        for r in roots:
            f = O.poly_mul(f, [-r, Fraction(1)])
        chain, left = [], n - (len(f) - 1)
        while left >= len(f) - 1 and rng.random() < 0.5:
            chain.append(f)
            left -= len(f) - 1
        chain += [[-roots[0], Fraction(1)]] * left + [f]
        A = conjugate(rng, block_diagonal([companion(g[:-1]) for g in chain]))
    elif kind == "complex_defective" and n >= 4:
        # (x² + c)²: a Jordan block of size 2 for each of ±i·√c.
        c = rng.choice([1, 1, 4])
        A = conjugate(rng, block_diagonal([companion([c * c, 0, 2 * c, 0])] + ([identity(n - 4)] if n > 4 else [])))
    elif kind == "jordan":
        values = [Fraction(rng.randint(-3, 3), rng.choice([1, 1, 2])) for _ in range(rng.randint(1, n))]
        A = conjugate(rng, jordan_matrix(rng, n, values))
    elif kind in ("nilpotent", "complex_defective", "repeated_blocks", "frobenius"):
        kind = "nilpotent"
        A = conjugate(rng, jordan_matrix(rng, n, [Fraction(0)]))
    elif kind == "zero":
        A = zeros(n, n)
    elif kind == "identity":
        A = identity(n)
    elif kind == "scalar":
        c = small_rational(rng)
        A = [[c if i == j else Fraction(0) for j in range(n)] for i in range(n)]
    elif kind == "diagonal":
        values = [small_rational(rng) for _ in range(rng.randint(1, n))]
        A = [[rng.choice(values) if i == j else Fraction(0) for j in range(n)] for i in range(n)]
    elif kind == "symmetric":
        A = zeros(n, n)
        for i in range(n):
            for j in range(i + 1):
                A[i][j] = A[j][i] = Fraction(rng.randint(-4, 4))
    elif kind == "irrational" and n >= 2:
        block = irrational_block(rng)
        while len(block) > n:
            block = irrational_block(rng)
        blocks = [block]
        if n - len(block) >= 2 and rng.random() < 0.5:
            # Two irrational blocks: a characteristic polynomial of degree 4
            # or more that factors, not an irreducible one.
            second = irrational_block(rng)
            blocks.append(second if len(second) <= n - len(block) else companion([-rng.choice([2, 3, 5]), 0]))
        rest = n - sum(len(b) for b in blocks)
        blocks += [jordan_matrix(rng, rest, [Fraction(rng.randint(-2, 2))])] if rest else []
        rng.shuffle(blocks)
        A = conjugate(rng, block_diagonal(blocks))
    elif kind == "singular" and n >= 2:
        A = [[Fraction(rng.randint(-4, 4)) for _ in range(n)] for _ in range(n)]
        i, j = rng.sample(range(n), 2)
        c = small_rational(rng, 2)
        A[i] = [c * e for e in A[j]]
    else:
        kind = "random"
        A = [[small_rational(rng, 4, (1, 1, 2)) for _ in range(n)] for _ in range(n)]
    return A, kind


def matrix_source(A, name="M"):
    return f"{name} = v.Matrix([" + ", ".join("[" + ", ".join(qsrc(a) for a in row) + "]" for row in A) + "])"


def store(A):
    return [[str(a) for a in row] for row in A]


def load(rows):
    return [[Fraction(a) for a in row] for row in rows]


def square_case(rng, call, max_size=4, kinds=None, linear=0.2):
    if rng.random() < linear:
        return linear_square_case(rng, call)
    n = rng.choice([1] + [k for k in range(2, max_size + 1) for _ in range(k)])
    A, kind = square_matrix(rng, n, kinds)
    return Case([matrix_source(A)], call, {"A": store(A), "kind": kind})


def linear_square_case(rng, call):
    """A 2×2 matrix of entries a·x + b, or a 3×3 triangular one (whose
    characteristic polynomial is not one over ℚ, so the spectrum comes from
    the symbolic formulas), read at rational points of x."""
    n = rng.choice([2, 2, 2, 3])
    A = [[(small_rational(rng, 2), small_rational(rng, 3)) if rng.random() < 0.8 else (Fraction(0), Fraction(0))
          for _ in range(n)] for _ in range(n)]
    shape = rng.choice(["generic", "triangular", "scalar_plus_nilpotent"] if n == 2 else ["triangular"])
    if shape != "generic":
        for i in range(n):
            for j in range(i):
                A[i][j] = (Fraction(0), Fraction(0))
    if shape == "scalar_plus_nilpotent" or (n == 3 and rng.random() < 0.5):
        for i in range(1, n):
            A[i][i] = A[0][0]
    source = "M = v.Matrix([" + ", ".join("[" + ", ".join(linear_source(a, b) for a, b in row) + "]" for row in A) + "])"
    points = sorted({Fraction(rng.randint(-30, 30), rng.randint(1, 7)) for _ in range(5)})
    return Case([source], call, {"kind": "linear", "A": [[[str(a), str(b)] for a, b in row] for row in A],
                                 "points": [str(q) for q in points]})


class PoleAt(Fail):
    """An answer over ℚ(x) has no value at a sample point (a denominator of
    the symbolic route that vanishes there): the point is skipped."""


def instances(case):
    """[(env, the input there)]: the rational matrix, or the linear one at each sample point."""
    if case.data["kind"] != "linear":
        return [({}, load(case.data["A"]))]
    return [({"x": q}, [[Fraction(a) * q + Fraction(b) for a, b in row] for row in case.data["A"]])
            for q in map(Fraction, case.data["points"])]


def at_instances(case, check):
    """check(env, A) at each instance; a point where an answer has a pole is
    skipped, but two points must be read. Returns the results of the read points."""
    out, pole = [], None
    for env, A in instances(case):
        try:
            out.append(check(env, A))
        except PoleAt as err:
            if not env:
                raise Fail(err.reason, err.expected, err.got) from None
            pole = err
    if pole is not None and len(out) < 2:
        raise Unchecked(f"an answer has a pole at almost every sample point ({pole.reason})")
    return out


def fmt_matrix(A):
    return "[" + ", ".join("[" + ", ".join(str(a) for a in row) + "]" for row in A) + "]"


# --- the oracle: spectra and polynomials in Fractions --------------------------------------------


def rational_spectrum(A):
    """{λ: multiplicity} when the characteristic polynomial splits over ℚ,
    None otherwise."""
    p = O.charpoly(A)
    out = {}
    while len(p) > 1:
        r = O.rational_root(p)
        if r is None:
            return None
        q, rem = O.poly_divmod(p, [-r, Fraction(1)])
        assert not rem
        out[r] = out.get(r, 0) + 1
        p = q
    return out


def integer_primitive(p):
    den = 1
    for c in p:
        den = den * c.denominator // math.gcd(den, c.denominator)
    ints = [int(c * den) for c in p]
    g = 0
    for c in ints:
        g = math.gcd(g, c)
    return [Fraction(c // g) for c in ints]


def factor_degrees(p):
    """The degrees of the irreducible factors over ℚ of p (Fractions, lowest
    degree first) of degree at most 7: a factor of degree 1 to 3 is found by
    grouping the roots (mpmath at 60 digits) into sets whose symmetric
    functions, times a divisor of the leading coefficient, round to integers,
    and confirmed by exact division; what is left without one is irreducible."""
    degrees = []
    for part, mult in O.squarefree_decomposition(p):
        rest = integer_primitive(part)
        while len(rest) > 1:
            found = None
            if len(rest) - 1 > 1:
                with mp.workdps(DPS):
                    roots = mpmath.polyroots([num(c) for c in reversed(rest)], maxsteps=400, extraprec=200)
                    lead = abs(int(rest[-1]))
                    divisors = [d for d in range(1, lead + 1) if lead % d == 0]
                    for k in range(1, min(3, len(rest) - 2) + 1):
                        for group in itertools.combinations(roots, k):
                            monic = [mpmath.mpf(1)]
                            for r in group:
                                monic = [a - r * b for a, b in zip([0] + monic, monic + [0])]
                            for d in divisors:
                                coeffs = [d * c for c in monic]
                                if all(abs(mpmath.im(c)) < 1e-25 and abs(mpmath.re(c) - mpmath.nint(mpmath.re(c)))
                                       < 1e-25 for c in coeffs):
                                    g = [Fraction(int(mpmath.nint(mpmath.re(c)))) for c in coeffs]
                                    q, r = O.poly_divmod(rest, g)
                                    if not r:
                                        found = (g, q)
                                        break
                            if found:
                                break
                        if found:
                            break
            if found is None:
                degrees += [len(rest) - 1] * mult
                break
            degrees += [len(found[0]) - 1] * mult
            rest = found[1]
    return sorted(degrees)


def diagonalizable(A):
    """Over ℂ: the minimal polynomial has no repeated root."""
    m = O.minimal_polynomial(A)
    return len(O.poly_gcd(m, O.poly_deriv(m))) <= 1


def sub_scalar(A, lam):
    if not isinstance(lam, Fraction):
        with mp.workdps(DPS):
            return [[num(a) - (num(lam) if i == j else 0) for j, a in enumerate(row)] for i, row in enumerate(A)]
    return [[a - (lam if i == j else 0) for j, a in enumerate(row)] for i, row in enumerate(A)]


def poly_of_matrix(coeffs, A):
    n = len(A)
    out, power = zeros(n, n), identity(n)
    for c in coeffs:
        out = [[o + c * p for o, p in zip(ro, rp)] for ro, rp in zip(out, power)]
        power = O.mat_mul(power, A)
    return out


# --- reading answers: exact where rational, mpmath otherwise --------------------------------------


def read(e, what, env=None):
    """An engine expression as a Fraction when it is an exact rational
    expression, otherwise as an mpmath number at 60 digits."""
    try:
        return O.exact_value(e, env or {})
    except O.ExactUndefined as err:
        raise PoleAt(f"{what} is undefined at {env or 'its point'} ({err})", got=str(e)) from None
    except O.NotAValue:
        pass
    pole = O.exact_pole(e, env or {})
    if pole is not None:
        raise PoleAt(f"{what} holds {pole[:200]} at {env or 'its point'}, a power of 0 to a negative exponent",
                     got=str(e)[:300])
    try:
        with mp.workdps(DPS):
            return O.value(e, env, dps=DPS)
    except O.Undefined as err:
        raise PoleAt(f"{what} has no value at {env or 'its point'} ({err})", got=str(e)[:300]) from None
    except O.NotAValue as err:
        raise Fail(f"{what} has no value ({err})", got=str(e)[:300]) from None


def read_matrix(m, what, shape=None, env=None):
    import veltrane

    if not isinstance(m, veltrane.Matrix):
        raise Fail(f"{what} is not a Matrix", got=repr(m))
    if shape is not None and m.shape() != tuple(shape):
        raise Fail(f"{what} has the wrong shape", f"{shape[0]}×{shape[1]}", str(m.shape()))
    return [[read(e, what, env) for e in row] for row in m.to_list()]


def is_exact(*matrices):
    return all(isinstance(e, Fraction) for M in matrices for row in M for e in row)


def num(e):
    return mpmath.mpmathify(e) if not isinstance(e, Fraction) else mpmath.mpf(e.numerator) / e.denominator


def mixed_mul(A, B):
    if is_exact(A, B):
        return O.mat_mul(A, B)
    with mp.workdps(DPS):
        return [[mpmath.fsum(num(a) * num(b) for a, b in zip(row, col)) for col in zip(*B)] for row in A]


def scale_of(*matrices):
    return max([mpmath.mpf(1)] + [abs(num(e)) for M in matrices for row in M for e in row])


def same_value(a, b, scale=1):
    if isinstance(a, Fraction) and isinstance(b, Fraction):
        return a == b
    with mp.workdps(DPS):
        return abs(num(a) - num(b)) <= TOL * scale


def require_equal(X, Y, reason, context=""):
    scale = scale_of(X, Y)
    for i, (rx, ry) in enumerate(zip(X, Y)):
        for j, (a, b) in enumerate(zip(rx, ry)):
            if not same_value(a, b, scale):
                raise Fail(f"{reason}: entry ({i}, {j}) differs{context}", mpmath.nstr(num(b), 20),
                           mpmath.nstr(num(a), 20))


def numeric_rank(A):
    """The rank of a (possibly complex) matrix from its singular values at 60 digits."""
    if not A or not A[0]:
        return 0
    with mp.workdps(DPS):
        M = mpmath.matrix([[num(e) for e in row] for row in A])
        complex_ = any(isinstance(num(e), mpmath.mpc) for row in A for e in row)
        s = mpmath.svd_c(M, compute_uv=False) if complex_ else mpmath.svd_r(M, compute_uv=False)
        top = max([abs(v) for v in s] + [mpmath.mpf(1)])
        return sum(1 for v in s if abs(v) > mpmath.mpf(10) ** -25 * top)


def rank_of(A):
    return O.mat_rank(A) if is_exact(A) else numeric_rank(A)


def require_invertible(P, what):
    n = len(P)
    if rank_of(P) != n:
        raise Fail(f"{what} is singular", f"rank {n}", f"rank {rank_of(P)}   ({fmt_matrix(P)[:300]})")


def refuse_rational_spectrum(case, err, what):
    """A matrix whose eigenvalues are all rational has every eigen answer in
    closed form: a coded refusal of one is wrong. A refusal that names an
    irreducible characteristic factor of degree d must be right about it."""
    if case.data["kind"] == "linear":
        return
    A = load(case.data["A"])
    claim = re.search(r"irreducible characteristic factor of degree (\d+)", str(err))
    if claim and len(A) <= 7:
        degrees = factor_degrees(O.charpoly(A))
        if int(claim.group(1)) not in degrees:
            raise Fail(f"refused {what} for an irreducible factor of degree {claim.group(1)}",
                       f"irreducible factors of degrees {degrees}", f"{err.code}: {err}")
    if rational_spectrum(A) is not None:
        raise Fail(f"refused {what} of a matrix with a rational spectrum", "an answer", f"{err.code}: {err}")


def diagonalizable_case(case):
    """Diagonalisable over the algebraic closure (of ℚ(x) for entries in x:
    taken as diagonalisable at every sample point)."""
    return all(diagonalizable(A) for _, A in instances(case))


def refuse_not_diagonalizable(case, err, what):
    if err.code == "E-EIGEN-005" and diagonalizable_case(case):
        raise Fail(f"a diagonalisable matrix refused {what} as not diagonalisable", "(P, D)", f"{err.code}: {err}")
    if err.code != "E-EIGEN-005":
        refuse_rational_spectrum(case, err, what)


# --- eigenvalues and eigenvectors ----------------------------------------------------------------------


@family("matrix_eigenvects")
def gen_matrix_eigenvects(rng):
    return square_case(rng, "(M.eigenvals(), M.eigenvects())")


def check_spectrum(A, spectrum, distinct=True):
    """The eigenvalues (read) with their multiplicities are exactly the roots
    of the characteristic polynomial: multiplicities sum to n, each value is
    a root of at least that multiplicity, and (unless read at a point where
    distinct eigenvalues over ℚ(x) may meet) no value repeats."""
    n = len(A)
    total = sum(m for _, m in spectrum)
    if total != n:
        raise Fail("the multiplicities do not sum to n", str(n), str(total))
    p = O.charpoly(A)
    values = []
    for lam, m in spectrum:
        if not isinstance(m, int) or m < 1:
            raise Fail("a multiplicity is not a positive int", got=repr(m))
        q = p
        for k in range(m):
            with mp.workdps(DPS):
                val = O.poly_eval(q if isinstance(lam, Fraction) else [num(c) for c in q],
                                  lam if isinstance(lam, Fraction) else num(lam))
            scale = max([mpmath.mpf(1)] + [abs(num(c)) * abs(num(lam)) ** i for i, c in enumerate(q)])
            if not same_value(val, Fraction(0), scale):
                raise Fail(f"{lam if isinstance(lam, Fraction) else mpmath.nstr(lam, 20)} is not a root of "
                           f"multiplicity {m} of the characteristic polynomial of {fmt_matrix(A)}",
                           f"p^({k}) = 0", mpmath.nstr(num(val), 10))
            q = O.poly_deriv(q)
        values.append(lam)
    for i in range(len(values) if distinct else 0):
        for j in range(i):
            if same_value(values[i], values[j]):
                raise Fail("one eigenvalue is listed twice", got=f"{values[i]} and {values[j]}")


@gen_matrix_eigenvects.check
def check_matrix_eigenvects(case, r, ns):
    vals, groups = r
    if len(groups) != len(vals):
        raise Fail("eigenvects has not one group per eigenvalue", str(len(vals)), str(len(groups)))

    def at(env, A):
        n = len(A)
        spectrum = [(read(k, "an eigenvalue", env), m) for k, m in vals.items()]
        check_spectrum(A, spectrum, distinct=not env)
        counts = []
        for lam_e, m, vecs in groups:
            lam = read(lam_e, "an eigenvalue of eigenvects", env)
            match = [mm for value, mm in spectrum if same_value(value, lam)]
            if m not in match:
                raise Fail("an eigenvector group's eigenvalue or multiplicity is not that of eigenvals",
                           str(list(vals.items())), f"{lam_e}: {m}")
            V = [[row[0] for row in read_matrix(u, "an eigenvector", (n, 1), env)] for u in vecs]
            for vec in V:
                require_equal(mixed_mul(A, [[e] for e in vec]),
                              [[lam * e if isinstance(lam, Fraction) and isinstance(e, Fraction)
                                else num(lam) * num(e)] for e in vec], f"A·v ≠ λ·v for λ = {lam_e} at {env}")
            counts.append((len(vecs), n - rank_of(sub_scalar(A, lam)), bool(V) and rank_of(V) == len(V)))
        return counts

    results = at_instances(case, at)
    for k, (lam_e, m, vecs) in enumerate(groups):
        # Over ℚ(x) the eigenspace has its dimension at the generic points,
        # the smallest among the sample points, and its basis is
        # independent there.
        geometric = min(res[k][1] for res in results)
        if len(vecs) != geometric:
            raise Fail(f"the eigenvectors of {lam_e} are not a basis of its eigenspace", f"{geometric} vectors",
                       f"{len(vecs)} vectors")
        if vecs and not any(res[k][2] for res in results):
            raise Fail(f"the eigenvectors of {lam_e} are linearly dependent", got=str([str(u) for u in vecs]))


@gen_matrix_eigenvects.refusal
def refusal_matrix_eigenvects(case, err, ns):
    refuse_rational_spectrum(case, err, "the eigenvalues or eigenvectors")


# --- diagonalisation -------------------------------------------------------------------------------


@family("matrix_diagonalize")
def gen_matrix_diagonalize(rng):
    return square_case(rng, "M.diagonalize()")


@gen_matrix_diagonalize.check
def check_matrix_diagonalize(case, r, ns):
    if not any(diagonalizable(A) for _, A in instances(case)):
        raise Fail("a matrix that is not diagonalisable was diagonalised", "E-EIGEN-005", str(r))

    def at(env, A):
        n = len(A)
        P = read_matrix(r[0], "P", (n, n), env)
        D = read_matrix(r[1], "D", (n, n), env)
        for i in range(n):
            for j in range(n):
                if i != j and not same_value(D[i][j], Fraction(0)):
                    raise Fail("D is not diagonal", got=str(r[1]))
        require_equal(mixed_mul(A, P), mixed_mul(P, D), f"A·P ≠ P·D at {env}" if env else "A·P ≠ P·D")
        return rank_of(P) == n
    if not any(at_instances(case, at)):
        raise Fail("P is singular", "an invertible P", str(r[0])[:300])


@gen_matrix_diagonalize.refusal
def refusal_matrix_diagonalize(case, err, ns):
    refuse_not_diagonalizable(case, err, "its diagonalisation")


# --- Jordan form ----------------------------------------------------------------------------------


@family("matrix_jordan_form")
def gen_matrix_jordan_form(rng):
    return square_case(rng, "M.jordan_form()", max_size=5)


def require_jordan_shape(J, text):
    """Only the diagonal and the superdiagonal hold non-zero entries, the
    superdiagonal holds 0 and 1 only, and a 1 joins equal eigenvalues."""
    n = len(J)
    for i in range(n):
        for j in range(n):
            if j != i and j != i + 1 and not same_value(J[i][j], Fraction(0)):
                raise Fail(f"J has a non-zero entry at ({i}, {j})", got=text)
        if i + 1 < n:
            s = J[i][i + 1]
            if not (same_value(s, Fraction(0)) or same_value(s, Fraction(1))):
                raise Fail(f"J's superdiagonal entry ({i}, {i + 1}) is neither 0 nor 1", got=text)
            if same_value(s, Fraction(1)) and not same_value(J[i][i], J[i + 1][i + 1], scale_of(J)):
                raise Fail(f"J's superdiagonal 1 at ({i}, {i + 1}) joins different eigenvalues", got=text)


@gen_matrix_jordan_form.check
def check_matrix_jordan_form(case, r, ns):
    def at(env, A):
        n = len(A)
        P = read_matrix(r[0], "P", (n, n), env)
        J = read_matrix(r[1], "J", (n, n), env)
        require_jordan_shape(J, str(r[1]))
        require_equal(mixed_mul(A, P), mixed_mul(P, J), f"A·P ≠ P·J at {env}" if env else "A·P ≠ P·J")
        return rank_of(P) == n
    if not any(at_instances(case, at)):
        raise Fail("P is singular", "an invertible P", str(r[0])[:300])


@gen_matrix_jordan_form.refusal
def refusal_matrix_jordan_form(case, err, ns):
    refuse_rational_spectrum(case, err, "the Jordan form")


# --- matrix exponential -------------------------------------------------------------------------------


@family("matrix_exp")
def gen_matrix_exp(rng):
    return square_case(rng, "M.matrix_exp()", max_size=4)


def expm_taylor(A):
    """exp(A) by mpmath's Taylor series of the rational matrix at 60 digits."""
    with mp.workdps(DPS + 20):
        E = mpmath.expm(mpmath.matrix([[num(a) for a in row] for row in A]), method="taylor")
        return [[+E[i, j] for j in range(len(A))] for i in range(len(A))]


@gen_matrix_exp.check
def check_matrix_exp(case, r, ns):
    def at(env, A):
        n = len(A)
        E = read_matrix(r, "exp(A)", (n, n), env)
        want = expm_taylor(A)
        for i in range(n):
            for j in range(n):
                if not same_value(E[i][j], want[i][j], scale_of(want)):
                    raise Fail(f"exp(A) differs from its Taylor series at ({i}, {j}) for A = {fmt_matrix(A)}",
                               mpmath.nstr(want[i][j], 25), mpmath.nstr(num(E[i][j]), 25))
                v = num(E[i][j])
                if isinstance(v, mpmath.mpc) and abs(v.imag) > TOL * scale_of(want):
                    raise Fail("exp of a real matrix has a complex entry", got=mpmath.nstr(v, 20))
    at_instances(case, at)


@gen_matrix_exp.refusal
def refusal_matrix_exp(case, err, ns):
    refuse_rational_spectrum(case, err, "the matrix exponential")


# --- rational canonical form ----------------------------------------------------------------------------


@family("matrix_rational_canonical_form")
def gen_matrix_rational_canonical_form(rng):
    return square_case(rng, "M.rational_canonical_form()", max_size=5, linear=0.1)


def frobenius_blocks(F, text):
    """The monic polynomials of the companion blocks of F (lowest degree
    first), each block a run of subdiagonal 1s closed by a subdiagonal 0,
    its last column the negated coefficients; F must have no other entry."""
    n = len(F)
    starts = [0] + [k for k in range(1, n) if F[k][k - 1] == 0]
    for k in range(1, n):
        if F[k][k - 1] not in (0, 1):
            raise Fail(f"F's subdiagonal entry ({k}, {k - 1}) is neither 0 nor 1", got=text)
    polys = []
    for b, o in enumerate(starts):
        end = starts[b + 1] if b + 1 < len(starts) else n
        polys.append([-F[i][end - 1] for i in range(o, end)] + [Fraction(1)])
        for i in range(n):
            for j in range(o, end):
                inside = o <= i < end and (j == end - 1 or i == j + 1)
                if not inside and F[i][j] != 0:
                    raise Fail(f"F has an entry outside its companion blocks at ({i}, {j})", got=text)
    return polys


@gen_matrix_rational_canonical_form.check
def check_matrix_rational_canonical_form(case, r, ns):
    if case.data["kind"] == "linear":
        if any(Fraction(a) for row in case.data["A"] for a, _ in row):
            raise Fail("a rational canonical form of a matrix with entries in x", "E-LINALG-009", str(r))
        A = [[Fraction(b) for _, b in row] for row in case.data["A"]]
    else:
        A = load(case.data["A"])
    n = len(A)
    P = read_matrix(r[0], "P", (n, n))
    F = read_matrix(r[1], "F", (n, n))
    if not is_exact(P, F):
        raise Fail("the rational canonical form of a rational matrix is not rational", got=str(r))
    polys = frobenius_blocks(F, str(r[1]))
    for f, g in zip(polys, polys[1:]):
        if O.poly_divmod(g, f)[1]:
            raise Fail("an invariant factor does not divide the next", got=f"{f} ∤ {g}   (F = {fmt_matrix(F)})")
    if O.mat_det(P) == 0:
        raise Fail("P is singular", got=fmt_matrix(P))
    if O.mat_mul(A, P) != O.mat_mul(P, F):
        raise Fail("A·P ≠ P·F", fmt_matrix(O.mat_mul(P, F)), fmt_matrix(O.mat_mul(A, P)))


@gen_matrix_rational_canonical_form.refusal
def refusal_matrix_rational_canonical_form(case, err, ns):
    # Entries in x are not rational constants, as the refusal says.
    if err.code == "E-LINALG-009" and case.data["kind"] == "linear":
        return
    raise Fail("refused the rational canonical form of a rational matrix", "(P, F)", f"{err.code}: {err}")


# --- LU ------------------------------------------------------------------------------------------


def rectangular_matrix(rng, rows, cols, kinds=None):
    kind = rng.choice(kinds or ["generic", "generic", "low_rank", "zero", "zero_column", "dependent_row", "large"])
    if kind == "large":
        A = [[Fraction(rng.randint(-10**9, 10**9), rng.randint(1, 10**4)) for _ in range(cols)] for _ in range(rows)]
    else:
        A = [[small_rational(rng) for _ in range(cols)] for _ in range(rows)]
    if kind == "low_rank":
        k = rng.randint(1, max(1, min(rows, cols) - 1))
        U = [[small_rational(rng, 3) for _ in range(k)] for _ in range(rows)]
        V = [[small_rational(rng, 3) for _ in range(cols)] for _ in range(k)]
        A = O.mat_mul(U, V)
    elif kind == "zero":
        A = zeros(rows, cols)
    elif kind == "zero_column":
        j = rng.randrange(cols)
        for row in A:
            row[j] = Fraction(0)
    elif kind == "dependent_row" and rows > 1:
        i, j = rng.sample(range(rows), 2)
        c = small_rational(rng, 3)
        A[i] = [c * e for e in A[j]]
    return A, kind


def linear_entries(rng, rows, cols):
    """Entries a·x + b as pairs, some rows made dependent."""
    A = [[(small_rational(rng, 3), small_rational(rng, 4)) if rng.random() < 0.7 else (Fraction(0), Fraction(0))
          for _ in range(cols)] for _ in range(rows)]
    if rows > 1 and rng.random() < 0.4:
        i, j = rng.sample(range(rows), 2)
        A[i] = list(A[j])
    return A


def linear_source(a, b):
    if a == 0:
        return qsrc(b)
    ax = "x" if a == 1 else f"{qsrc(a)}*x"
    return ax if b == 0 else f"{ax} + {qsrc(b)}"


def general_case(rng, call, max_rows=5, max_cols=5, linear=0.3, tall=False):
    rows, cols = rng.randint(1, max_rows), rng.randint(1, max_cols)
    if tall and rng.random() < 0.8:
        cols = rng.randint(1, rows)
    if rng.random() < linear:
        A = linear_entries(rng, rows, cols)
        setup = ["M = v.Matrix([" + ", ".join("[" + ", ".join(linear_source(a, b) for a, b in row) + "]"
                                               for row in A) + "])"]
        points = sorted({Fraction(rng.randint(-30, 30), rng.randint(1, 7)) for _ in range(rows + cols + 4)})
        return Case(setup, call, {"kind": "linear", "A": [[[str(a), str(b)] for a, b in row] for row in A],
                                  "points": [str(q) for q in points]})
    kinds = ["generic", "generic", "generic", "generic", "low_rank", "zero_column", "large"] if tall else None
    A, kind = rectangular_matrix(rng, rows, cols, kinds)
    return Case([matrix_source(A)], call, {"kind": kind, "A": store(A)})


def read_exact_matrix(m, what, shape, env):
    """The entries at env in Fractions; None when one has a pole there (a
    pivot of the symbolic route that vanishes at this point)."""
    import veltrane

    if not isinstance(m, veltrane.Matrix) or m.shape() != tuple(shape):
        raise Fail(f"{what} is not a {shape[0]}×{shape[1]} Matrix", got=repr(m))
    try:
        return [[O.exact_value(e, env) for e in row] for row in m.to_list()]
    except O.ExactUndefined:
        if not env:
            raise Fail(f"{what} has an undefined entry", got=str(m)) from None
        return None
    except O.NotAValue as err:
        raise Fail(f"{what} is not an exact rational matrix ({err})", got=str(m)[:300]) from None


@family("matrix_lu")
def gen_matrix_lu(rng):
    return general_case(rng, "M.lu()")


@gen_matrix_lu.check
def check_matrix_lu(case, r, ns):
    Lm, Um, perm = r
    rows, cols = len(case.data["A"]), len(case.data["A"][0])
    if sorted(perm) != list(range(rows)):
        raise Fail("perm is not a permutation of the rows", got=str(perm))
    read_points = 0
    for env, A in instances(case):
        L = read_exact_matrix(Lm, "L", (rows, rows), env)
        U = read_exact_matrix(Um, "U", (rows, cols), env)
        if L is None or U is None:
            continue
        read_points += 1
        for i in range(rows):
            if L[i][i] != 1 or any(L[i][j] != 0 for j in range(i + 1, rows)):
                raise Fail("L is not unit lower triangular", got=fmt_matrix(L))
            if any(U[i][j] != 0 for j in range(min(i, cols))):
                raise Fail("U is not upper triangular", got=fmt_matrix(U))
        PA = [A[perm[i]] for i in range(rows)]
        if O.mat_mul(L, U) != PA:
            raise Fail(f"L·U ≠ P·A at {env or 'the matrix'} for A = {fmt_matrix(A)}", fmt_matrix(PA),
                       fmt_matrix(O.mat_mul(L, U)))
    if read_points < 2 and case.data["kind"] == "linear":
        raise Unchecked("L or U has a pole at almost every sample point")


# --- QR ------------------------------------------------------------------------------------------


@family("matrix_qr")
def gen_matrix_qr(rng):
    return general_case(rng, "M.qr()", max_rows=4, max_cols=3, linear=0.25, tall=True)


def dependent_column(A):
    """The first column that lies in the span of the columns before it, or None."""
    cols = transpose(A)
    for k in range(len(cols)):
        if O.mat_rank(cols[:k + 1]) <= k:
            return k
    return None


def generic_dependent_column(case):
    """The first column in the span of the ones before it over ℚ (or ℚ(x):
    at every sample point), or None."""
    found = [dependent_column(A) for _, A in instances(case)]
    return None if None in found else min(found)


@gen_matrix_qr.check
def check_matrix_qr(case, r, ns):
    rows, cols = len(case.data["A"]), len(case.data["A"][0])
    k = generic_dependent_column(case)
    if k is not None:
        raise Fail(f"QR of a matrix whose column {k} depends on the ones before it", "E-LINALG-011", str(r)[:300])

    def at(env, A):
        if env and dependent_column(A) is not None:
            # The columns meet at this point: the norms over ℚ(x) vanish here,
            # and 60-digit rounding of 0/0 can read as a finite value.
            raise PoleAt(f"the columns are dependent at {env}")
        Q = read_matrix(r[0], "Q", (rows, cols), env)
        R = read_matrix(r[1], "R", (cols, cols), env)
        for i in range(cols):
            for j in range(i):
                if not same_value(R[i][j], Fraction(0)):
                    raise Fail("R is not upper triangular", got=str(r[1]))
            d = num(R[i][i])
            if isinstance(d, mpmath.mpc) and abs(d.imag) > TOL or mpmath.re(d) < 0 or (mpmath.re(d) == 0 and not env):
                raise Fail(f"R has a diagonal entry that is not positive at {env}", got=str(R[i][i]))
        Qt = [[num(e).conjugate() if isinstance(num(e), mpmath.mpc) else e for e in row] for row in transpose(Q)]
        require_equal(mixed_mul(Qt, Q), identity(cols), f"QᵀQ ≠ I at {env}" if env else "QᵀQ ≠ I")
        require_equal(mixed_mul(Q, R), A, f"Q·R ≠ A at {env}" if env else "Q·R ≠ A")
    at_instances(case, at)


@gen_matrix_qr.refusal
def refusal_matrix_qr(case, err, ns):
    if err.code == "E-LINALG-011" and generic_dependent_column(case) is None:
        raise Fail("refused QR of a matrix with linearly independent columns", "(Q, R)", f"{err.code}: {err}")
    if err.code != "E-LINALG-011" and case.data["kind"] != "linear":
        raise Fail("refused QR of a rational matrix", "(Q, R)", f"{err.code}: {err}")


# --- Cholesky ------------------------------------------------------------------------------------


def spd_kind(rng, n):
    kind = rng.choice(["spd", "spd", "spd_irrational", "semidefinite", "indefinite", "negative", "asymmetric",
                       "identity"])
    if kind == "identity":
        return identity(n), kind
    if kind in ("spd", "semidefinite"):
        L = [[Fraction(rng.randint(-3, 3), rng.choice([1, 1, 2])) if j < i else Fraction(0) for j in range(n)]
             for i in range(n)]
        for i in range(n):
            L[i][i] = Fraction(rng.randint(1, 4), rng.choice([1, 1, 2, 3]))
        if kind == "semidefinite":
            L[rng.randrange(n)][rng.randrange(n)] = Fraction(0)
            for i in range(n):
                L[i][i] = L[i][i] if rng.random() < 0.5 else Fraction(0)
        return O.mat_mul(L, transpose(L)), kind
    B = [[Fraction(rng.randint(-3, 3)) for _ in range(n)] for _ in range(n)]
    S = O.mat_mul(B, transpose(B))
    if kind == "spd_irrational":
        return [[s + (rng.randint(1, 3) if i == j else 0) for j, s in enumerate(row)] for i, row in enumerate(S)], kind
    if kind == "negative":
        return [[-s - (1 if i == j else 0) for j, s in enumerate(row)] for i, row in enumerate(S)], kind
    if kind == "asymmetric" and n >= 2:
        S = [[s + (1 if i == j else 0) for j, s in enumerate(row)] for i, row in enumerate(S)]
        i, j = rng.sample(range(n), 2)
        S[i][j] += rng.choice([-1, 1])
        return S, kind
    S = [[Fraction(rng.randint(-4, 4)) for _ in range(n)] for _ in range(n)]
    S = [[S[max(i, j)][min(i, j)] for j in range(n)] for i in range(n)]
    return S, "indefinite"


def positive_definite(A):
    """Symmetric with all leading principal minors positive (Sylvester)."""
    n = len(A)
    return A == transpose(A) and all(O.mat_det([row[:k] for row in A[:k]]) > 0 for k in range(1, n + 1))


@family("matrix_cholesky")
def gen_matrix_cholesky(rng):
    n = rng.randint(1, 4)
    A, kind = spd_kind(rng, n)
    return Case([matrix_source(A)], "M.cholesky()", {"A": store(A), "kind": kind})


@gen_matrix_cholesky.check
def check_matrix_cholesky(case, r, ns):
    A = load(case.data["A"])
    n = len(A)
    if not positive_definite(A):
        raise Fail("a matrix that is not symmetric positive definite was given a Cholesky factor", "E-LINALG-003",
                   str(r))
    L = read_matrix(r, "L", (n, n))
    for i in range(n):
        if any(not same_value(L[i][j], Fraction(0)) for j in range(i + 1, n)):
            raise Fail("L is not lower triangular", got=str(r))
        d = num(L[i][i])
        if isinstance(d, mpmath.mpc) or d <= 0:
            raise Fail("L has a diagonal entry that is not positive", got=str(r))
    require_equal(mixed_mul(L, transpose(L)), A, "L·Lᵀ ≠ A")


@gen_matrix_cholesky.refusal
def refusal_matrix_cholesky(case, err, ns):
    A = load(case.data["A"])
    if positive_definite(A):
        raise Fail("a symmetric positive definite matrix refused", "L", f"{err.code}: {err}")


# --- row and column spaces ----------------------------------------------------------------------------


@family("matrix_spaces")
def gen_matrix_spaces(rng):
    return general_case(rng, "(M.column_space(), M.row_space())")


@gen_matrix_spaces.check
def check_matrix_spaces(case, r, ns):
    colspace, rowspace = r
    rows, cols = len(case.data["A"]), len(case.data["A"][0])
    rank = max(O.mat_rank(A) for _, A in instances(case))
    if len(colspace) != rank or len(rowspace) != rank:
        raise Fail("a space basis does not have rank many vectors", str(rank),
                   f"{len(colspace)} columns, {len(rowspace)} rows")
    for env, A in instances(case):
        if O.mat_rank(A) != rank:
            continue
        C = [[row[0] for row in read_exact_matrix(c, "a column space vector", (rows, 1), env) or []]
             for c in colspace]
        R = [read_exact_matrix(w, "a row space vector", (1, cols), env) for w in rowspace]
        if any(w is None for w in R) or any(not c for c in C):
            continue
        R = [w[0] for w in R]
        columns = transpose(A)
        # The column space keeps the input's own pivot columns.
        if any(c not in columns for c in C):
            raise Fail(f"a column space vector is not a column of {fmt_matrix(A)}", got=str(C))
        for basis, space, what in ((C, columns, "column"), (R, A, "row")):
            if basis and O.mat_rank(basis) != rank:
                raise Fail(f"the {what} space vectors are dependent", got=fmt_matrix(basis))
            if O.mat_rank(space + basis) != rank:
                raise Fail(f"a {what} space vector lies outside the {what} space of {fmt_matrix(A)}",
                           got=fmt_matrix(basis))
        # The row space is the non-zero rows of the reduced echelon form.
        want = O.mat_rref(A)[0][:rank]
        if R != want:
            raise Fail(f"the row space of {fmt_matrix(A)} is not its reduced echelon rows", fmt_matrix(want),
                       fmt_matrix(R))


@gen_matrix_spaces.refusal
def refusal_matrix_spaces(case, err, ns):
    raise Fail("refused the spaces of a matrix of rational or linear entries", "two bases", f"{err.code}: {err}")


# --- entrywise operations and products ------------------------------------------------------------------


def entry_grid(rng, rows, cols):
    return [[(small_rational(rng, 3), small_rational(rng, 6)) if rng.random() < 0.3 else
             (Fraction(0), small_rational(rng, 6)) for _ in range(cols)] for _ in range(rows)]


def grid_source(name, G, builder, bare=False):
    """The source of a matrix of entries a·x + b; with bare, integer
    constants after the first entry are plain ints that the constructor
    converts into the pool."""
    def entry(i, j, a, b):
        if bare and (i, j) != (0, 0) and a == 0 and b.denominator == 1:
            return str(b.numerator)
        return linear_source(a, b)
    return f"{name} = {builder}([" + ", ".join("[" + ", ".join(entry(i, j, a, b) for j, (a, b) in enumerate(row)) + "]"
                                            for i, row in enumerate(G)) + "])"


def grid_at(G, q):
    return [[Fraction(a) * q + Fraction(b) for a, b in row] for row in G]


OPERATIONS = ["transpose", "trace", "hadamard", "scalar_mul", "multiply", "from_rows"]


@family("matrix_entrywise")
def gen_matrix_entrywise(rng):
    op = rng.choice(OPERATIONS)
    rows, cols = rng.randint(1, 4), rng.randint(1, 4)
    mismatch = rng.random() < 0.15
    if op == "trace":
        cols = rows + (1 if mismatch else 0)
    G = entry_grid(rng, rows, cols)
    setup = [grid_source("M", G, "v.Matrix.from_rows" if op == "from_rows" else "v.Matrix", bare=op == "from_rows")]
    data = {"op": op, "A": [[[str(a), str(b)] for a, b in row] for row in G]}
    if op in ("hadamard", "multiply"):
        brows, bcols = (rows, cols) if op == "hadamard" else (cols, rng.randint(1, 4))
        if mismatch:
            brows += rng.choice([1, -1]) if brows > 1 else 1
        H = entry_grid(rng, brows, bcols)
        setup.append(grid_source("B", H, "v.Matrix"))
        data["B"] = [[[str(a), str(b)] for a, b in row] for row in H]
        call = f"M.{op}(B)"
    elif op == "scalar_mul":
        s = small_rational(rng, 7)
        data["s"] = str(s)
        kind = rng.choice(["expr", "int", "big_int", "symbol"])
        data["s_kind"] = kind
        if kind == "big_int":
            # Past 64 bits: the scalar becomes an exact big Integer node.
            s = Fraction(rng.choice([-1, 1]) * (10**rng.randint(19, 40) + rng.randint(0, 99)))
            data["s"] = str(s)
        call = {"expr": f"M.scalar_mul({qsrc(s)})", "int": f"M.scalar_mul({s.numerator})",
                "big_int": f"M.scalar_mul({s.numerator})", "symbol": "M.scalar_mul(x)"}[kind]
        if kind == "int":
            data["s"] = str(s.numerator)
    elif op == "from_rows":
        call = "(M.shape(), M.to_list())"
    else:
        call = f"M.{op}()"
    points = sorted({Fraction(rng.randint(-20, 20), rng.randint(1, 5)) for _ in range(3)})
    data["points"] = [str(q) for q in points]
    return Case(setup, call, data)


@gen_matrix_entrywise.check
def check_matrix_entrywise(case, r, ns):
    d = case.data
    op = d["op"]
    A_rows = d["A"]
    rows, cols = len(A_rows), len(A_rows[0])
    if op in ("hadamard", "multiply"):
        brows, bcols = len(d["B"]), len(d["B"][0])
        ok = (brows, bcols) == (rows, cols) if op == "hadamard" else brows == cols
        if not ok:
            raise Fail(f"{op} of mismatched shapes answered", "E-MAT-001", str(r))
    for q in map(Fraction, d["points"]):
        env = {"x": q}
        A = grid_at(A_rows, q)
        if op == "trace":
            if rows != cols:
                raise Fail("the trace of a non-square matrix answered", "ValueError", str(r))
            got = O.exact_value(r, env)
            want = sum(A[i][i] for i in range(rows))
            if got != want:
                raise Fail(f"wrong trace at x = {q}", str(want), f"{got}   ({r})")
            continue
        if op == "from_rows":
            shape, entries = r
            if tuple(shape) != (rows, cols):
                raise Fail("from_rows gives the wrong shape", str((rows, cols)), str(shape))
            got = [[O.exact_value(e, env) for e in row] for row in entries]
            want = A
        elif op == "transpose":
            got = read_exact_matrix(r, "the transpose", (cols, rows), env)
            want = transpose(A)
        elif op == "scalar_mul":
            got = read_exact_matrix(r, "the scaled matrix", (rows, cols), env)
            s = q if d["s_kind"] == "symbol" else Fraction(d["s"])
            want = [[s * a for a in row] for row in A]
        elif op == "hadamard":
            B = grid_at(d["B"], q)
            got = read_exact_matrix(r, "the Hadamard product", (rows, cols), env)
            want = [[a * b for a, b in zip(ra, rb)] for ra, rb in zip(A, B)]
        else:
            B = grid_at(d["B"], q)
            got = read_exact_matrix(r, "the product", (rows, len(B[0])), env)
            want = O.mat_mul(A, B)
        if got != want:
            raise Fail(f"wrong {op} at x = {q}", fmt_matrix(want), fmt_matrix(got))


@gen_matrix_entrywise.honest_refusal
def honest_refusal_matrix_entrywise(case, err, ns):
    """trace() of a non-square matrix raises its documented ValueError."""
    d = case.data
    return (d["op"] == "trace" and len(d["A"]) != len(d["A"][0]) and isinstance(err, ValueError)
            and str(err) == "trace() requires a square matrix")


@gen_matrix_entrywise.refusal
def refusal_matrix_entrywise(case, err, ns):
    d = case.data
    if d["op"] in ("hadamard", "multiply") and err.code == "E-MAT-001":
        rows, cols = len(d["A"]), len(d["A"][0])
        brows, bcols = len(d["B"]), len(d["B"][0])
        if (d["op"] == "hadamard" and (brows, bcols) != (rows, cols)) or (d["op"] == "multiply" and brows != cols):
            return
    raise Fail(f"refused {d['op']}", "an answer", f"{err.code}: {err}")


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_matrix(request, family, index):
    assert_verdict(verdict_for(request, family, index))
