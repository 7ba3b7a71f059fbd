"""integrate() from Python on square roots of quadratics, which the algebraic
route answers in closed form, side by side with Maxima (when `maxima` is on
the path) and SymPy (when importable); and on radical integrands that the
algebraic route declines (the time of a complete decline of the driver).

Our figure is the best warm call: the integrand built once in one pool, then
integrate() timed over repeated calls (the first call in the fresh pool is
shown beside it). Maxima's is its own elapsed real time
per call averaged over 500 calls in one session (start-up and its first call
excluded by a warm-up call); SymPy's is the best of three calls on a cleared
cache (cold) and of three further calls without clearing it (warm). The
ratio is the peer's time over ours. Run with the package on the path, e.g.
`PYTHONPATH=py python3 bench/algebraic_integrate_speed.py`. Nothing here is
asserted; the targets are 0.5 ms per closed form and 10 ms per decline.
"""

import gc
import re
import shutil
import subprocess
import time

import veltrane

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None


# name, builder over a module with sqrt, Maxima's text
SOLVED = [
    ("sqrt(2x^2+3x+5)", lambda m, x: m.sqrt(2 * x**2 + 3 * x + 5), "sqrt(2*x^2+3*x+5)"),
    ("1/sqrt(x^2+1)", lambda m, x: 1 / m.sqrt(x**2 + 1), "1/sqrt(x^2+1)"),
    ("(2x+1)*sqrt(x^2+2x+2)", lambda m, x: (2 * x + 1) * m.sqrt(x**2 + 2 * x + 2), "(2*x+1)*sqrt(x^2+2*x+2)"),
    ("x*sqrt(x+1)", lambda m, x: x * m.sqrt(x + 1), "x*sqrt(x+1)"),
]

DECLINED = [
    ("sqrt(x^3+1)", lambda m, x: m.sqrt(x**3 + 1)),
    ("exp(x)*sqrt(x)", lambda m, x: m.exp(x) * m.sqrt(x)),
    ("sqrt(x)+sqrt(x+1)", lambda m, x: m.sqrt(x) + m.sqrt(x + 1)),
]


def ours(build, repeat=200):
    p = veltrane.ExprPool()
    x = p.symbol("x")
    f = build(veltrane, x)
    t = time.perf_counter()
    try:
        value = str(veltrane.integrate(f, x).value)
    except veltrane.IntegrationError as e:
        value = e.code
    ours.first = time.perf_counter() - t
    gc.collect()
    best = float("inf")
    for _ in range(repeat):
        t = time.perf_counter()
        try:
            veltrane.integrate(f, x)
        except veltrane.IntegrationError:
            pass
        best = min(best, time.perf_counter() - t)
    return best, value


def maxima(text, repeat=500):
    script = (f"display2d:false$ r:integrate({text},x)$ t0:elapsed_real_time()$ "
              f"for i:1 thru {repeat} do r:integrate({text},x)$ [(elapsed_real_time()-t0)/{repeat}];")
    out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                         timeout=600).stdout
    found = re.findall(r"^\[([0-9.eE+-]+)\]$", out, re.M)
    return float(found[-1]) if found else None


def theirs(build):
    x = sympy.Symbol("x")
    f = build(sympy, x)
    cold = float("inf")
    for _ in range(3):
        sympy.core.cache.clear_cache()
        t = time.perf_counter()
        sympy.integrate(f, x)
        cold = min(cold, time.perf_counter() - t)
    warm = float("inf")
    for _ in range(3):
        t = time.perf_counter()
        sympy.integrate(f, x)
        warm = min(warm, time.perf_counter() - t)
    return cold, warm


def main():
    have_maxima = shutil.which("maxima") is not None
    print(f"{'integrand':26s} {'veltrane':>11s} {'first':>10s} {'maxima':>11s} {'ratio':>8s} {'sympy cold/warm':>22s} {'ratio':>8s}")
    for name, build, text in SOLVED:
        t, value = ours(build)
        line = f"{name:26s} {t * 1e3:8.3f} ms {ours.first * 1e3:7.3f} ms"
        if have_maxima:
            m = maxima(text)
            line += f" {m * 1e3:8.3f} ms {m / t:8.2f}" if m else f" {'?':>11s} {'-':>8s}"
        else:
            line += f" {'-':>11s} {'-':>8s}"
        if sympy is not None:
            cold, warm = theirs(build)
            line += f" {cold * 1e3:9.1f} / {warm * 1e3:7.1f} ms {warm / t:8.1f}"
        print(line + "   " + value[:60], flush=True)
    print()
    print(f"{'complete decline':26s} {'veltrane':>11s}")
    for name, build in DECLINED:
        t, value = ours(build, repeat=20)
        print(f"{name:26s} {t * 1e3:8.3f} ms   {value}", flush=True)


if __name__ == "__main__":
    main()
