"""Symbolic determinants from Python: a 12×12 integer matrix whose last entry
is the symbol t, a 20×20 integer matrix with three symbols, and the 6×6
matrix of 36 distinct symbols, side by side with SymPy's det when it is
importable (ratios are our time over SymPy's; SymPy's 20×20 alone takes
about half a minute), and the one-symbol matrices (the 12×12 one, a
12×12 matrix of polynomials of degree up to 3 in t with rational
coefficients, and an 8×8 matrix of entries a·x + b) and the rational
matrices (the determinant of a 20×20 one, the inverse of a 50×50 one,
entries p/q with |p|, q < 100) beside PARI/GP's matdet and M^-1 when gp is
on PATH.

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/det_speed.py`. Nothing here is asserted.
"""

import random
import shutil
from fractions import Fraction

import veltrane
from bench_common import best_of, gp_time, per_call

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None


def integers(n, seed):
    rng = random.Random(seed)
    return [[rng.randint(-9, 9) for _ in range(n)] for _ in range(n)]


def with_t(integer, symbol):
    rows = integers(12, 1)
    rows[11][11] = symbol("t")
    return [[integer(v) if isinstance(v, int) else v for v in row] for row in rows]


def polynomial_entries():
    """A 12×12 matrix of polynomials in t of degree up to 3 with small
    rational coefficients, as rows of coefficient lists (lowest first)."""
    rng = random.Random(3)
    return [[[Fraction(rng.randint(-5, 5), rng.randint(1, 3)) for _ in range(rng.randint(1, 4))] for _ in range(12)]
            for _ in range(12)]


def with_polynomials(integer, symbol):
    t = symbol("t")

    pool = integer.__self__

    def entry(coefficients):
        return pool.add([pool.rational(c.numerator, c.denominator) * t**k for k, c in enumerate(coefficients)])

    return [[entry(cs) for cs in row] for row in polynomial_entries()]


def gp_rows_with_t():
    rows = integers(12, 1)
    text = [[str(v) for v in row] for row in rows]
    text[11][11] = "t"
    return text


def gp_rows_with_polynomials():
    return [[" + ".join(f"({c})*t^{k}" for k, c in enumerate(cs)) for cs in row] for row in polynomial_entries()]


def gp_matrix(rows):
    return "M = [" + ";".join(",".join(row) for row in rows) + "];"


def affine_pairs():
    """The (a, b) of the entries a·x + b of an 8×8 matrix."""
    rng = random.Random(8)
    return [[(rng.randint(-9, 9), rng.randint(-9, 9)) for _ in range(8)] for _ in range(8)]


def with_affine_entries(integer, symbol):
    x = symbol("x")
    return [[integer(a) * x + integer(b) for a, b in row] for row in affine_pairs()]


def gp_rows_affine():
    return [[f"{a}*x+({b})" for a, b in row] for row in affine_pairs()]


def fractions(n):
    rng = random.Random(n)
    return [[Fraction(rng.randint(-99, 99), rng.randint(1, 99)) for _ in range(n)] for _ in range(n)]


def with_fractions(n):
    def build(integer, symbol):
        pool = integer.__self__
        return [[pool.rational(q.numerator, q.denominator) for q in row] for row in fractions(n)]
    return build


def gp_rows_fractions(n):
    return lambda: [[f"{q.numerator}/{q.denominator}" for q in row] for row in fractions(n)]


# (label, matrix builder, gp rows, our method, gp expression, calls per
# batch): beside PARI, the determinant or the inverse alone timed on both
# sides (the matrix built once).
PARI_WORKLOADS = [
    ("det 12x12 integers, t in the last entry", with_t, gp_rows_with_t, "det", "matdet(M)", 2000),
    ("det 12x12 polynomials in t over Q", with_polynomials, gp_rows_with_polynomials, "det", "matdet(M)", 20),
    ("det 8x8 entries a*x + b", with_affine_entries, gp_rows_affine, "det", "matdet(M)", 500),
    ("det 20x20 rationals", with_fractions(20), gp_rows_fractions(20), "det", "matdet(M)", 200),
    ("inverse 50x50 rationals", with_fractions(50), gp_rows_fractions(50), "inverse", "M^-1", 2),
]


def three_symbols(integer, symbol):
    rows = [[integer(v) for v in row] for row in integers(20, 2)]
    x, y, z = symbol("x"), symbol("y"), symbol("z")
    rows[0][3] = x
    rows[7][7] = y + 2
    rows[19][12] = x * z
    return rows


def all_symbols(integer, symbol):
    return [[symbol(f"a{i}_{j}") for j in range(6)] for i in range(6)]


# (label, matrix builder, SymPy repeats, SymPy method). Its 20×20 takes tens
# of seconds, so it runs once; its default (Bareiss) on the 36 symbols runs
# for minutes, so that one is timed with the Berkowitz method, as
# bench/matrix_bench.cpp does.
WORKLOADS = [
    ("12x12 integers, t in the last entry", with_t, 3, "bareiss"),
    ("20x20 integers, three symbols", three_symbols, 1, "bareiss"),
    ("6x6 of 36 symbols", all_symbols, 3, "berkowitz"),
]


def ours(build):
    def run():
        p = veltrane.ExprPool()
        veltrane.Matrix(build(p.integer, p.symbol)).det()
    return best_of(run, repeat=11)


def theirs(build, repeat, method):
    def run():
        sympy.core.cache.clear_cache()
        sympy.Matrix(build(sympy.Integer, sympy.Symbol)).det(method=method)
    return best_of(run, repeat=repeat)


def main():
    have_gp = shutil.which("gp") is not None
    if not have_gp:
        print("PARI/GP is not on PATH: no PARI figures")
    for label, build, gp_rows, method, gp_expr, calls in PARI_WORKLOADS:
        p = veltrane.ExprPool()
        m = veltrane.Matrix(build(p.integer, p.symbol))
        t_ours, _ = per_call(getattr(m, method), calls=max(calls // 10, 1), repeat=7 if calls >= 10 else 3)
        line = f"{label}: veltrane {t_ours * 1e3:.3f} ms"
        if have_gp:
            g = gp_time(gp_matrix(gp_rows()), gp_expr, calls)
            if g:
                line += f" | PARI ({gp_expr}) {g * 1e3:.3f} ms | ratio veltrane / PARI {t_ours / g:.3g}"
        print(line, flush=True)
    if sympy is None:
        print("SymPy is not importable: no peer figures")
    for label, build, repeat, method in WORKLOADS:
        t_ours = ours(build)
        line = f"det {label}: veltrane {t_ours * 1e3:.2f} ms"
        if sympy is not None:
            t_theirs = theirs(build, repeat, method)
            line += f" | SymPy ({method}) {t_theirs * 1e3:.2f} ms | ratio veltrane / SymPy {t_ours / t_theirs:.3g}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
