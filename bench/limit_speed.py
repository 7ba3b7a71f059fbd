"""limit() from Python on three limits, side by side with SymPy's limit when
it is importable (the ratio is our time over SymPy's):

  (1 + 1/n)^n                          → e      at +∞
  exp(x)·(e^(1/x − e^(−x)) − e^(1/x))  → −1     at +∞ (Gruntz)
  (sin tan x − tan sin x)/x^7          → −1/30  at 0

Each timing is the best of five runs on a fresh pool (SymPy's cache cleared).
Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/limit_speed.py` (SymPy from the pyenv python). Nothing here is asserted.
"""

import gc
import time

import veltrane

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None


def best_of(fn, repeat=5):
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


CASES = [
    ("(1+1/n)^n at oo", lambda m, x: (1 + 1 / x) ** x, "oo"),
    ("exp(x)(e^(1/x-e^-x)-e^(1/x)) at oo",
     lambda m, x: m.exp(x) * (m.exp(1 / x - m.exp(-x)) - m.exp(1 / x)), "oo"),
    ("(sin tan x - tan sin x)/x^7 at 0", lambda m, x: (m.sin(m.tan(x)) - m.tan(m.sin(x))) / x**7, 0),
]


def ours(build, point):
    def run():
        p = veltrane.ExprPool()
        x = p.symbol("x")
        at = p.pos_infinity() if point == "oo" else p.integer(point)
        run.value = veltrane.limit(build(veltrane, x), x, at).value
    return best_of(run), str(run.value)


def theirs(build, point):
    def run():
        sympy.core.cache.clear_cache()
        x = sympy.Symbol("x")
        run.value = sympy.limit(build(sympy, x), x, sympy.oo if point == "oo" else point)
    return best_of(run), str(run.value)


def main():
    print(f"{'limit':40s} {'veltrane':>12s} {'sympy':>12s} {'ratio':>7s}")
    for name, build, point in CASES:
        t, v = ours(build, point)
        line = f"{name:40s} {t * 1e3:9.2f} ms"
        if sympy is not None:
            s, sv = theirs(build, point)
            line += f" {s * 1e3:9.2f} ms {t / s:7.3f}   ({v} vs {sv})"
        else:
            line += f"   ({v})"
        print(line)


if __name__ == "__main__":
    main()
