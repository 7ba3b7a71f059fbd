"""real_roots from Python on the three degree-100 workloads of
real_roots_bench.cpp, side by side with SymPy's continued-fraction isolator
when it is importable (the ratio is ours over SymPy's).

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/real_roots_speed.py`. Nothing here is asserted.
"""


import veltrane
from bench_common import best_of

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None


def workloads(x, cheb, prod):
    return [
        ("mignotte", x**100 - 2 * (100 * x - 1)**2),
        ("chebyshev", cheb(100, x)),
        ("wilkinson", prod(x - i for i in range(1, 101))),
    ]


def chebyshev_coefficients(n):
    t0, t1 = [1], [0, 1]
    for _ in range(n - 1):
        t2 = [0] + [2 * c for c in t1]
        for i, c in enumerate(t0):
            t2[i] -= c
        t0, t1 = t1, t2
    return t1


def veltrane_chebyshev(n, x):
    # Built from its expanded coefficients: the three-term recurrence as an
    # expression would be a deep shared tree, not the polynomial itself.
    return sum((c * x**k for k, c in enumerate(chebyshev_coefficients(n)) if c != 0), 0 * x)


def veltrane_product(factors):
    out = 1
    for f in factors:
        out = out * f
    return out


def main():
    pool = veltrane.ExprPool()
    x = pool.symbol("x")
    ours = {}
    for name, poly in workloads(x, veltrane_chebyshev, veltrane_product):
        count = len(veltrane.real_roots(poly, x))
        ours[name] = best_of(lambda: veltrane.real_roots(poly, x))
        print(f"veltrane {name:10s} {ours[name] * 1e3:9.3f} ms ({count} roots)")
    if sympy is None:
        print("SymPy is not importable: no peer figures")
        return
    sx = sympy.Symbol("x")
    for name, poly in workloads(sx, sympy.chebyshevt_poly, sympy.prod):
        p = sympy.Poly(poly, sx)
        count = len(p.intervals())
        peer = best_of(lambda: p.intervals(), repeat=3)
        print(f"SymPy    {name:10s} {peer * 1e3:9.3f} ms ({count} roots); ratio veltrane/SymPy {ours[name] / peer:.3f}")


if __name__ == "__main__":
    main()
