"""First-order dsolve from Python, side by side with SymPy's dsolve when it is
importable (ratios are our time over SymPy's). Each of our runs builds the
equation in a fresh pool and includes the verification of the answer; no
peer verifies its answer. SymPy's figure is the median of 3 runs with its
cache cleared. Targets (the best of SymPy, Maxima and FriCAS measured on
this machine): 3, 3, 5, 21 and 9 ms.

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/dsolve_speed.py`. Nothing here is asserted.
"""

import gc
import statistics
import time

import veltrane
from bench_common import best_of

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None


# (label, our equation F(x, y, p) = 0, SymPy's equation in x, f(x), target ms)
WORKLOADS = [
    ("y' = y", lambda x, y, p, v: p - y, lambda x, f, s: f.diff(x) - f, 3),
    ("y' = x*y^2", lambda x, y, p, v: p - x * y**2, lambda x, f, s: f.diff(x) - x * f**2, 3),
    ("y' = -2y/x + x", lambda x, y, p, v: p + 2 * y / x - x, lambda x, f, s: f.diff(x) + 2 * f / x - x, 5),
    ("y = x*y' + y'^2", lambda x, y, p, v: y - x * p - p**2, lambda x, f, s: f - x * f.diff(x) - f.diff(x) ** 2, 21),
    ("y' = x*e^y", lambda x, y, p, v: p - x * v.exp(y), lambda x, f, s: f.diff(x) - x * s.exp(f), 9),
]


def ours(build):
    def run():
        pool = veltrane.ExprPool()
        x, y, p = pool.symbol("x"), pool.symbol("y"), pool.symbol("p")
        veltrane.dsolve(build(x, y, p, veltrane), x, y, [p])
    run()  # the first call of the process sets up the function registry
    return best_of(run, repeat=21)


def theirs(build):
    times = []
    for _ in range(3):
        sympy.core.cache.clear_cache()
        x = sympy.Symbol("x")
        f = sympy.Function("f")(x)
        gc.collect()
        t = time.perf_counter()
        sympy.dsolve(build(x, f, sympy), f)
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def main():
    if sympy is None:
        print("SymPy is not importable: no peer figures")
    for label, build, peer, target in WORKLOADS:
        t_ours = ours(build)
        line = f"dsolve {label}: veltrane {t_ours * 1e3:.2f} ms (target {target} ms)"
        if sympy is not None:
            t_theirs = theirs(peer)
            line += f" | SymPy {t_theirs * 1e3:.1f} ms | ratio veltrane / SymPy {t_ours / t_theirs:.3g}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
