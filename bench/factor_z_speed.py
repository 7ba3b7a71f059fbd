"""UniPoly.factor_z of x^120 - 1 and x^1000 - 1 (cyclotomic factors), and of
x^120 - 2 and x^120 - 3 (irreducible), from Python, side by side with
PARI/GP's factor() on the same polynomials when gp is on PATH, with the
ratio of our time over PARI's.

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/factor_z_speed.py`. Nothing here is asserted.
"""

import shutil

import veltrane
from bench_common import best_of, fmt, gp_time

# (label, n, constant c of x^n + c, our repeats, gp calls per batch)
WORKLOADS = [
    ("x^120 - 1", 120, -1, 11, 50),
    ("x^1000 - 1", 1000, -1, 3, 3),
    ("x^120 - 2", 120, -2, 11, 50),
    ("x^120 - 3", 120, -3, 11, 50),
]


def ours(n, constant, repeat):
    p = veltrane.ExprPool()
    f = veltrane.UniPoly.from_coefficients([constant] + [0] * (n - 1) + [1], p.symbol("x"))
    return best_of(f.factor_z, repeat=repeat)


def main():
    have_gp = shutil.which("gp") is not None
    if not have_gp:
        print("PARI/GP is not on PATH: no PARI figures")
    for label, n, constant, repeat, calls in WORKLOADS:
        t = ours(n, constant, repeat)
        line = f"UniPoly.factor_z {label}: veltrane {fmt(t)}"
        if have_gp:
            g = gp_time(f"f = x^{n} + ({constant});", "factor(f)", calls)
            if g:
                line += f" | PARI {fmt(g)} | ratio veltrane / PARI {t / g:.3g}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
