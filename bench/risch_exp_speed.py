"""integrate() from Python on the exponential Risch case's workloads, side by
side with SymPy (its integrate; risch_integrate for the proof) when it is
importable and Maxima when `maxima` is on the path (the ratio is our time
over SymPy's):

  x¹⁰⁰·eˣ                 one polynomial Risch equation of degree 100
  (P·e^(x²))′, deg P = 40  P = Σ (k+1)·xᵏ, k = 0…40
  the same plus e^(x²)     proved non-elementary
  e^(2x)·exp(eˣ)          the lower-tower cascade (or the substitution)

Our time includes the verification the driver runs on a Risch answer. Each
timing is the best of twenty runs on a fresh pool (SymPy: best of three, its
cache cleared); Maxima's is its own elapsed real time per call averaged over
repeated calls in one session (start-up excluded; its clock ticks 10 ms).
Targets: ≤ 10 ms each, the proof ≤ 20 ms, e^(2x)·exp(eˣ) ≤ 2 ms. Run with
`PYTHONPATH=py python3 bench/risch_exp_speed.py`. Nothing here is asserted.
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


def _p40(m, p, x):
    """P·e^(x²) differentiated: (P′ + 2x·P)·e^(x²)."""
    P = sum((k + 1) * x**k for k in range(41))
    dP = sum(k * (k + 1) * x ** (k - 1) for k in range(1, 41))
    return (dP + 2 * x * P) * m.exp(x**2)


_P40_TEXT = "diff(sum((k+1)*x^k,k,0,40)*exp(x^2),x)"

CASES = [
    ("x^100 e^x", lambda m, p, x: x**100 * m.exp(x), "x^100*exp(x)", 10.0, "integrate"),
    ("(P e^x2)', deg 40", _p40, _P40_TEXT, 10.0, "integrate"),
    ("same + e^x2", lambda m, p, x: _p40(m, p, x) + m.exp(x**2), _P40_TEXT + "+exp(x^2)", 20.0, "risch"),
    ("e^2x exp(e^x)", lambda m, p, x: m.exp(2 * x) * m.exp(m.exp(x)), "exp(2*x)*exp(exp(x))", 2.0, "integrate"),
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
