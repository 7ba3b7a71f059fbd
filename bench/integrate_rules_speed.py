"""integrate() from Python on integrands of the rule and substitution tier,
side by side with SymPy's integrate (when importable; the ratio is our time
over SymPy's) and Maxima's (when `maxima` is on the path):

  x·eˣ, x²·sin(3x+1), e^(2x)·cos(3x)     by-parts rules
  sin⁸x, sin x·cos 3x                    product-to-sum linearisation
  cos(2x+1)⁻², sin(x)⁻³                  reciprocal trigonometric powers
  atan x                                 inverse trigonometric by parts
  eˣ/(1+eˣ)², 2x·cos(x²), tan x          substitution u = g(x)

and on integrands that every stage declines (the time of a complete
decline). Last, small integrals beside Maxima, each timed per call on a
fresh pool and on one pool that answered it before (bench_common's
beside_maxima, Maxima over loops of a second):

  sin(x)³·cos(x)², x/√(1 − x²), atan x Our answers are checked by the engine before they are returned
(the derivative check is part of each call). Each timing is the best of
five calls on a fresh pool, the integrand built before the clock starts
(SymPy's cache cleared); Maxima's is its own elapsed real time per call
averaged over repeated calls in one session (start-up excluded).
Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/integrate_rules_speed.py` (SymPy from the pyenv python). Nothing here
is asserted.
"""

import gc
import re
import shutil
import subprocess
import time

import veltrane
from bench_common import beside_maxima

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None


def best_of(fn, repeat=5):
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        best = min(best, fn())
    return best


# name, builder over a module with exp/sin/cos/tan/atan, Maxima's text
SOLVED = [
    ("x*exp(x)", lambda m, x: x * m.exp(x), "x*exp(x)"),
    ("x^2*sin(3x+1)", lambda m, x: x**2 * m.sin(3 * x + 1), "x^2*sin(3*x+1)"),
    ("exp(2x)*cos(3x)", lambda m, x: m.exp(2 * x) * m.cos(3 * x), "exp(2*x)*cos(3*x)"),
    ("sin(x)^8", lambda m, x: m.sin(x) ** 8, "sin(x)^8"),
    ("sin(x)*cos(3x)", lambda m, x: m.sin(x) * m.cos(3 * x), "sin(x)*cos(3*x)"),
    ("cos(2x+1)^-2", lambda m, x: m.cos(2 * x + 1) ** -2, "cos(2*x+1)^-2"),
    ("sin(x)^-3", lambda m, x: m.sin(x) ** -3, "sin(x)^-3"),
    ("atan(x)", lambda m, x: m.atan(x), "atan(x)"),
    ("exp(x)/(1+exp(x))^2", lambda m, x: m.exp(x) / (1 + m.exp(x)) ** 2, "exp(x)/(1+exp(x))^2"),
    ("2x*cos(x^2)", lambda m, x: 2 * x * m.cos(x**2), "2*x*cos(x^2)"),
    ("tan(x)", lambda m, x: m.tan(x), "tan(x)"),
]

DECLINED = [
    ("exp(x^2)", lambda m, x: m.exp(x**2)),
    ("sin(x)/x", lambda m, x: m.sin(x) / x),
    ("sin(x)^5*cos(x)^4*exp(x^3)/(x+cos(x^2))",
     lambda m, x: m.sin(x) ** 5 * m.cos(x) ** 4 * m.exp(x**3) / (x + m.cos(x**2))),
]


# label, builder over the module, Maxima's call, calls per batch of its loop
SMALL = [
    ("integrate(sin(x)^3*cos(x)^2, x)", lambda m, x: m.sin(x) ** 3 * m.cos(x) ** 2,
     "integrate(sin(x)^3*cos(x)^2,x)", 20),
    ("integrate(x/sqrt(1 - x^2), x)", lambda m, x: x / m.sqrt(1 - x**2), "integrate(x/sqrt(1-x^2),x)", 100),
    ("integrate(atan(x), x)", lambda m, x: m.atan(x), "integrate(atan(x),x)", 200),
]


def integral_call(build):
    """A fresh pool with the integrand, and the call that integrates it."""
    p = veltrane.ExprPool()
    x = p.symbol("x")
    f = build(veltrane, x)
    return lambda: veltrane.integrate(f, x)


def maxima(text, repeat=200):
    """Seconds per call, from Maxima's own clock (a coarse clock: 0 means
    below its resolution over `repeat` calls)."""
    script = (f"display2d:false$ t0:elapsed_real_time()$ for i:1 thru {repeat} do r:integrate({text},x)$ "
              f"[(elapsed_real_time()-t0)/{repeat}];")
    out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                         timeout=600).stdout
    found = re.findall(r"^\[([0-9.eE+-]+)\]$", out, re.M)
    return float(found[-1]) if found else None


def ours(build, solved=True):
    def run():
        p = veltrane.ExprPool()
        x = p.symbol("x")
        f = build(veltrane, x)
        t = time.perf_counter()
        try:
            run.value = str(veltrane.integrate(f, x).value)
        except veltrane.IntegrationError as e:
            run.value = e.code
        return time.perf_counter() - t
    return best_of(run), run.value


def theirs(build):
    def run():
        sympy.core.cache.clear_cache()
        x = sympy.Symbol("x")
        f = build(sympy, x)
        t = time.perf_counter()
        run.value = str(sympy.integrate(f, x))
        return time.perf_counter() - t
    return best_of(run, 3), run.value


def main():
    have_maxima = shutil.which("maxima") is not None
    print(f"{'integrand':42s} {'veltrane':>12s} {'sympy':>12s} {'ratio':>7s} {'maxima':>12s} {'ratio':>7s}")
    for name, build, maxima_text in SOLVED:
        t, v = ours(build)
        line = f"{name:42s} {t * 1e3:9.2f} ms"
        if sympy is not None:
            s, _ = theirs(build)
            line += f" {s * 1e3:9.2f} ms {t / s:7.3f}"
        else:
            line += f" {'-':>12s} {'-':>7s}"
        if have_maxima:
            m = maxima(maxima_text)
            if m is None:
                line += f" {'?':>9s} ms"
            elif m > 0:
                line += f" {m * 1e3:9.2f} ms {t / m:7.3f}"
            else:
                line += f" {'<0.05':>9s} ms {'-':>7s}"
        print(line + "   " + v[:60])
    print()
    print(f"{'complete decline':42s} {'veltrane':>12s}")
    for name, build in DECLINED:
        t, v = ours(build)
        print(f"{name:42s} {t * 1e3:9.2f} ms   {v}")
    print()
    beside_maxima("small integrals", [(label, lambda b=build: integral_call(b), call, batch)
                                      for label, build, call, batch in SMALL])


if __name__ == "__main__":
    main()
