"""Spectra and similarity forms from Python: eigenvalues of a 4×4 rational
matrix, the Jordan form of a 6×6 integer matrix, the exponential of
3I + N₄ and the characteristic polynomial of a 10×10 integer matrix, side by
side with SymPy when it is importable and with PARI/GP (`gp`) when it is on
the path (ratios are our time over the peer's).

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/eigen_speed.py`. Nothing here is asserted.
"""

import shutil
import subprocess
from fractions import Fraction

import veltrane
from bench_common import best_of

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None

E4A = [[Fraction(-1, 2), 1, Fraction(5, 2), Fraction(3, 2)], [Fraction(-1, 2), 2, Fraction(3, 2), Fraction(-1, 2)],
       [Fraction(3, 2), -2, Fraction(-3, 2), Fraction(5, 2)], [2, -3, -2, 5]]
M6 = [[2, 1, -3, -3, -2, -3], [0, 2, 3, 0, 0, 2], [0, 0, 2, 0, 0, 0], [0, 0, 0, -1, 1, 0], [0, 0, 0, 0, -1, 0],
      [0, 0, 2, 0, 0, 4]]
N4 = [[3 if i == j else (1 if j == i + 1 else 0) for j in range(4)] for i in range(4)]
C10 = [[(3 * i + 5 * j + i * j) % 11 - 5 for j in range(1, 11)] for i in range(1, 11)]


def ours_matrix(p, rows):
    return veltrane.Matrix([[p.rational(v.numerator, v.denominator) if isinstance(v, Fraction) else p.integer(v)
                             for v in row] for row in rows])


# The GP expression of each workload, or why there is none.
WORKLOADS = [
    ("eigenvals E4a", E4A, lambda m: m.eigenvals(), lambda s: s.eigenvals(), "factor(charpoly(M))"),
    ("jordan_form M6", M6, lambda m: m.jordan_form(), lambda s: s.jordan_form(), "-no Jordan form in GP"),
    ("exp(3I + N4)", N4, lambda m: m.matrix_exp(), lambda s: s.exp(), "-no matrix exponential in GP"),
    ("charpoly C10", C10, lambda m: m.characteristic_polynomial_lambda_minus_m(), lambda s: s.charpoly(), "charpoly(M)"),
]


def ours(rows, op):
    def run():
        p = veltrane.ExprPool()
        op(ours_matrix(p, rows))
    return best_of(run, repeat=21)


def sympy_time(rows, op):
    def run():
        sympy.core.cache.clear_cache()
        op(sympy.Matrix([[sympy.Rational(v.numerator, v.denominator) if isinstance(v, Fraction) else v for v in row]
                         for row in rows]))
    return best_of(run, repeat=5)


def pari_time(rows, expr):
    """Milliseconds per call of `expr` in gp, over 1000 calls."""
    gp = shutil.which("gp")
    if gp is None:
        return None
    text = "[" + ";".join(",".join(str(v) for v in row) for row in rows) + "]"
    script = f"M={text};t=getabstime();for(k=1,1000,{expr});print(getabstime()-t);quit\n"
    out = subprocess.run([gp, "-q", "-f"], input=script, capture_output=True, text=True, timeout=120)
    try:
        return float(out.stdout.strip().splitlines()[-1]) / 1000 / 1e3
    except (ValueError, IndexError):
        return None


def main():
    for name, rows, op, peer, pari in WORKLOADS:
        t = ours(rows, op)
        line = f"{name}: veltrane {t * 1e3:.2f} ms"
        if sympy is not None:
            s = sympy_time(rows, peer)
            line += f" | SymPy {s * 1e3:.2f} ms (ratio {t / s:.2f})"
        if pari.startswith("-"):
            line += f" | PARI: {pari[1:]}"
        else:
            g = pari_time(rows, pari)
            if g is not None:
                line += f" | PARI {g * 1e3:.3f} ms (ratio {t / g:.1f})"
            else:
                line += " | PARI: gp is not installed"
        print(line)


if __name__ == "__main__":
    main()
