"""integrate_definite() from Python on three integrals, side by side with
Maxima (when `maxima` is on the path) and SymPy (when importable):

  ∫_ℝ 1/∏ₖ₌₁¹⁰(x² + k²) = π/25019559936000   residue theorem, spectral factor
  ∫₀^∞ 1/(1 + x⁴)        = π/(2√2)           fundamental theorem, limit at ∞
  ∫_ℝ 1/(x²⁰ + 1)                            residue theorem (declines: the
                                             spectral factor is not rational)

Ours: best of five runs, each on a fresh pool. Maxima: its own elapsed real
time per call averaged over repeated calls in one session (start-up
excluded). SymPy: one run in a child process with its cache cleared, capped
at SYMPY_CAP seconds. A refusal is reported with the start of its text.
Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/definite_speed.py` (SymPy from the pyenv python). Nothing is asserted.

Last, two small definite integrals beside Maxima, per call on a fresh pool
and on one pool that answered them before (bench_common's beside_maxima,
Maxima over loops of a second): ∫_ℝ 1/(1 + x²) and ∫₀^π sin(x)².
"""

import re
import shutil
import subprocess
import sys
import time

import veltrane
from bench_common import beside_maxima, best_of

SYMPY_CAP = 60.0


def product(x):
    p = 1
    for k in range(1, 11):
        p = p * (x**2 + k * k)
    return p


CASES = [
    ("1/prod(x^2+k^2, k=1..10) over R", lambda x: 1 / product(x), "-oo", "oo",
     "1/prod(x^2+k^2,k,1,10)", "minf", "inf", "1/sympy.prod([x**2+k**2 for k in range(1,11)])"),
    ("1/(1+x^4) on [0, oo)", lambda x: 1 / (1 + x**4), "0", "oo", "1/(1+x^4)", "0", "inf", "1/(1+x**4)"),
    ("1/(x^20+1) over R", lambda x: 1 / (x**20 + 1), "-oo", "oo", "1/(x^20+1)", "minf", "inf", "1/(x**20+1)"),
]


# label, builder (x, pool) -> (integrand, lower, upper), Maxima's call, calls per batch
SMALL = [
    ("integrate_definite(1/(1 + x^2), x, -oo, oo)",
     lambda x, p: (1 / (1 + x**2), -p.pos_infinity(), p.pos_infinity()), "integrate(1/(1+x^2),x,minf,inf)", 5),
    ("integrate_definite(sin(x)^2, x, 0, pi)", lambda x, p: (veltrane.sin(x) ** 2, p.integer(0), p.symbol("pi")),
     "integrate(sin(x)^2,x,0,%pi)", 3),
]


def small_call(build):
    p = veltrane.ExprPool()
    x = p.symbol("x")
    f, lo, hi = build(x, p)
    return lambda: veltrane.integrate_definite(f, x, lo, hi)


def bound(pool, text):
    return {"oo": pool.pos_infinity(), "-oo": -pool.pos_infinity()}.get(text) or pool.integer(int(text))


def ours(build, lo, hi):
    def run():
        p = veltrane.ExprPool()
        x = p.symbol("x")
        try:
            run.value = str(veltrane.integrate_definite(build(x), x, bound(p, lo), bound(p, hi)).value)
        except veltrane.IntegrationError as error:
            run.value = "refused: " + str(error).splitlines()[0][len("[E-INT-001] integrate: not implemented: "):][:70]
    return best_of(run), run.value


def maxima(text, lo, hi, repeat=5):
    if shutil.which("maxima") is None:
        return None, "maxima not installed"
    script = (f"display2d:false$ t0:elapsed_real_time()$ for i:1 thru {repeat} do r:integrate({text},x,{lo},{hi})$ "
              f"[r,(elapsed_real_time()-t0)/{repeat}];")
    try:
        out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                             timeout=600).stdout
    except subprocess.TimeoutExpired:
        return None, "timeout"
    found = re.findall(r"^\[(.*),([0-9.e-]+)\]$", out, re.M)
    if not found:
        return None, "?"
    value, seconds = found[-1]
    return float(seconds), value


def sympy_run(text, lo, hi):
    child = ("import sys, time, sympy\n"
             "x = sympy.Symbol('x')\n"
             f"f = {text}\n"
             "t = time.perf_counter()\n"
             f"r = sympy.integrate(f, (x, sympy.sympify('{lo}'), sympy.sympify('{hi}')))\n"
             "print(time.perf_counter() - t)\n"
             "print(r)\n")
    try:
        out = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, timeout=SYMPY_CAP)
    except subprocess.TimeoutExpired:
        return None, f"> {SYMPY_CAP:g} s (stopped)"
    lines = out.stdout.splitlines()
    if out.returncode != 0 or len(lines) < 2:
        return None, "sympy not available" if "No module named" in out.stderr else "?"
    return float(lines[0]), lines[1][:60]


def fmt(seconds):
    return "   -    " if seconds is None else f"{seconds * 1000:8.1f}"


def main():
    print(f"{'integral':34} {'ours ms':>8} {'maxima ms':>9} {'sympy ms':>9}")
    for name, build, lo, hi, mtext, mlo, mhi, stext in CASES:
        t_ours, v_ours = ours(build, lo, hi)
        t_max, v_max = maxima(mtext, mlo, mhi)
        t_sym, v_sym = sympy_run(stext, lo, hi)
        print(f"{name:34} {fmt(t_ours)} {fmt(t_max):>9} {fmt(t_sym):>9}")
        print(f"    ours:   {v_ours}\n    maxima: {v_max}\n    sympy:  {v_sym}")
    print()
    beside_maxima("small definite integrals", [(label, lambda b=build: small_call(b), call, batch)
                                               for label, build, call, batch in SMALL])


if __name__ == "__main__":
    main()
