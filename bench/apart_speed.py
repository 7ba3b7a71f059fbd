"""Partial fractions from Python: apart of a degree-20 rational function with
repeated linear, quadratic and rational-root factors, side by side with
SymPy's apart when it is importable (the ratio is our time over SymPy's).

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/apart_speed.py`. Nothing here is asserted.
"""


import veltrane
from bench_common import best_of

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None


def build(x):
    """(x^5 + 3x^2 - x + 7) / ((x - 1)^3 (x + 2)^2 (x^2 + 1)^3 (x^2 + x + 1)^2 (x - 3)^4 (2x + 5)):
    denominator degree 3 + 2 + 6 + 4 + 4 + 1 = 20."""
    num = x**5 + 3 * x**2 - x + 7
    den = (x - 1)**3 * (x + 2)**2 * (x**2 + 1)**3 * (x**2 + x + 1)**2 * (x - 3)**4 * (2 * x + 5)
    return num / den


def ours():
    def run():
        p = veltrane.ExprPool()
        x = p.symbol("x")
        veltrane.apart(build(x), x)
    return best_of(run)


def theirs():
    def run():
        sympy.core.cache.clear_cache()
        x = sympy.Symbol("x")
        sympy.apart(build(x), x)
    return best_of(run, repeat=3)


def main():
    t_ours = ours()
    print(f"veltrane apart (degree 20, repeated factors): {t_ours * 1e3:.2f} ms")
    if sympy is None:
        print("SymPy is not importable: no peer figures")
        return
    t_theirs = theirs()
    print(f"SymPy apart: {t_theirs * 1e3:.2f} ms")
    print(f"ratio veltrane / SymPy: {t_ours / t_theirs:.3f}")


if __name__ == "__main__":
    main()
