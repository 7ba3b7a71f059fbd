"""integrate() from Python on the Risch stage's workloads, side by side with
SymPy (its integrate, and risch_integrate for the two proofs) when it is
importable and Maxima when `maxima` is on the path (the ratio is our time
over SymPy's):

  x¹⁰·log¹⁰x              the logarithmic case, ten integrations by parts
  √(1 + eˣ)               the radical-of-exponential substitution
  (x + 1)·log(x)/(x + √2)  proved non-elementary over ℚ(√2)
  log(x)/(x² + √2)        proved non-elementary over ℚ(√2)
  eˣ·log(x)·sin(x)        a complete decline of the Risch stage (no peer)

Our time includes the verification the driver runs on a Risch answer. Each
timing is the best of twenty runs on a fresh pool (SymPy: best of three, its
cache cleared); Maxima's is its own elapsed real time per call averaged over
repeated calls in one session (start-up excluded; its clock ticks 10 ms).
Targets: x¹⁰·log¹⁰x ≤ 5 ms, the square root and the proofs ≤ 10 ms, the
decline ≤ 2 ms. Run with `PYTHONPATH=py python3 bench/risch_log_speed.py`.
Nothing here is asserted.
"""

import re
import shutil
import subprocess

import veltrane
from bench_common import best_of

try:
    import sympy
    from sympy.integrals.risch import risch_integrate
except ImportError:  # the peer is optional
    sympy = None


def _s2(m, p):
    return m.sqrt(p.integer(2)) if m is veltrane else m.sqrt(2)


CASES = [
    ("x^10 log^10 x", lambda m, p, x: x**10 * m.log(x) ** 10, "x^10*log(x)^10", 5.0, "integrate"),
    ("sqrt(1+e^x)", lambda m, p, x: m.sqrt(1 + m.exp(x)), "sqrt(1+exp(x))", 10.0, "integrate"),
    ("(x+1)log/(x+r2)", lambda m, p, x: (x + 1) * m.log(x) / (x + _s2(m, p)), "(x+1)*log(x)/(x+sqrt(2))", 10.0,
     "risch"),
    ("log/(x^2+r2)", lambda m, p, x: m.log(x) / (x**2 + _s2(m, p)), "log(x)/(x^2+sqrt(2))", 10.0, "risch"),
    ("e^x log sin", lambda m, p, x: m.exp(x) * m.log(x) * m.sin(x), None, 2.0, None),
]


def maxima(text, repeat=20):
    """Seconds per call and the answer, from Maxima's own clock."""
    script = (f"display2d:false$ t0:elapsed_real_time()$ for i:1 thru {repeat} do r:integrate({text},x)$ "
              f"[r,(elapsed_real_time()-t0)/{repeat}];")
    try:
        out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                             timeout=600).stdout
    except (OSError, subprocess.SubprocessError):
        return None
    found = re.search(r",\s*([0-9.eE+-]+)\]\s*$", out)  # the answer may wrap over lines
    return float(found.group(1)) if found else None


def ours(build):
    def run():
        p = veltrane.ExprPool()
        x = p.symbol("x")
        try:
            run.value = str(veltrane.integrate(build(veltrane, p, x), x).value)
        except veltrane.VeltraneError as error:
            run.value = error.code
    return best_of(run, repeat=20), run.value


def theirs(build, how):
    def run():
        sympy.core.cache.clear_cache()
        x = sympy.Symbol("x")
        f = build(sympy, None, x)
        run.value = sympy.integrate(f, x) if how == "integrate" else risch_integrate(f, x)
    return best_of(run, repeat=3)


def main():
    have_maxima = shutil.which("maxima") is not None
    print(f"{'integrand':18s} {'veltrane':>12s} {'target':>8s} {'sympy':>12s} {'ratio':>8s} {'maxima':>12s}  answer")
    for name, build, maxima_text, target, how in CASES:
        t, v = ours(build)
        line = f"{name:18s} {t * 1e3:9.3f} ms {target:5.1f} ms"
        if sympy is not None and how is not None:
            s = theirs(build, how)
            line += f" {s * 1e3:9.2f} ms {t / s:8.4f}"
        else:
            line += f" {'-':>12s} {'-':>8s}"
        if have_maxima and maxima_text is not None:
            m = maxima(maxima_text)
            line += f" {m * 1e3:9.2f} ms" if m is not None else "        ? ms"
        else:
            line += f" {'-':>12s}"
        print(line + "  " + (v if len(v) < 60 else v[:57] + "..."))


if __name__ == "__main__":
    main()
