"""integrate_parallel_risch() from Python on three integrals, beside integrate()
(which reaches the same route as one of its stages) and the peers SymPy
(`integrate`) and Maxima (`integrate`):

  x³·log²x    the ring ℚ(x, log x), a box of 20 monomials
  x⁵⁰·eˣ      the ring ℚ(x, eˣ), a box of 156 monomials
  x⁶⁴·eˣ      the largest power of x the route accepts, 198 monomials

Each of our answers is differentiated and compared with the integrand at
three points before it is timed; a mismatch is printed. Each of our timings
is the best of twenty runs on a fresh pool, SymPy's the best of three with
its cache cleared; Maxima's, when
`maxima` is on the path, is its own elapsed real time per call averaged over
repeated calls in one session (start-up excluded). The phases of one
attempt are timed by bench/risch_norman_bench.cpp. Run with the package on
the path, e.g. `PYTHONPATH=py python3 bench/risch_norman_speed.py` (SymPy
from the pyenv python). Nothing here is asserted.
"""

import math
import re
import shutil
import subprocess

import veltrane
from bench_common import best_of

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None


CASES = [
    ("x^3 log(x)^2", lambda m, x: x**3 * m.log(x) ** 2, "x^3*log(x)^2", 50),
    ("x^50 exp(x)", lambda m, x: x**50 * m.exp(x), "x^50*exp(x)", 20),
    ("x^64 exp(x)", lambda m, x: x**64 * m.exp(x), "x^64*exp(x)", 20),
]


def verified(f, F, x):
    d = veltrane.diff(F, x).value
    for p in (0.37, 1.41, 2.2):
        want, got = veltrane.eval_expr(f, {x: p}), veltrane.eval_expr(d, {x: p})
        if not math.isclose(got, want, rel_tol=1e-9, abs_tol=1e-12):
            return False
    return True


def ours(build, through_driver):
    p = veltrane.ExprPool()
    x = p.symbol("x")
    f = build(veltrane, x)
    if through_driver:
        F = veltrane.integrate(f, x).value
    else:
        r = veltrane.integrate_parallel_risch(f, x)
        if not r.solved:
            return None, "declined: " + r.reason
        F = r.antiderivative()
    ok = verified(f, F, x)

    def run():
        q = veltrane.ExprPool()
        y = q.symbol("x")
        if through_driver:
            veltrane.integrate(build(veltrane, y), y)
        else:
            veltrane.integrate_parallel_risch(build(veltrane, y), y)
    return best_of(run, 20), "verified" if ok else "NOT VERIFIED"


def theirs(build):
    def run():
        sympy.core.cache.clear_cache()
        x = sympy.Symbol("x")
        sympy.integrate(build(sympy, x), x)
    return best_of(run, 3)


def maxima(text, repeat):
    """Seconds per call, from Maxima's own clock."""
    script = (f"display2d:false$ r:integrate({text},x)$ t0:elapsed_real_time()$ "
              f"for i:1 thru {repeat} do r:integrate({text},x)$ [(elapsed_real_time()-t0)/{repeat}];")
    out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                         timeout=600).stdout
    found = re.findall(r"^\[([0-9.e-]+)\]$", out, re.M)
    return float(found[-1]) if found else None


def ms(t):
    return f"{t * 1e3:9.2f} ms" if t is not None else "        ? ms"


def main():
    have_maxima = shutil.which("maxima") is not None
    print(f"{'integral':16s} {'parallel_risch':>14s} {'integrate':>12s} {'sympy':>12s} {'maxima':>12s}   check")
    for name, build, maxima_text, repeat in CASES:
        t, note = ours(build, False)
        d, dnote = ours(build, True)
        line = f"{name:16s} {ms(t):>14s} {ms(d):>12s}"
        line += f" {ms(theirs(build)):>12s}" if sympy is not None else f" {'-':>12s}"
        line += f" {ms(maxima(maxima_text, repeat)):>12s}" if have_maxima else f" {'-':>12s}"
        print(line + f"   {note}, integrate {dnote}")


if __name__ == "__main__":
    main()
