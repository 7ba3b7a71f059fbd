"""integrate() from Python on three Gaussian integrands, whose antiderivatives
are in erf, side by side with SymPy's integrate when it is importable and
Maxima's when `maxima` is on the path (the ratio is our time over SymPy's):

  e^(−x²)           → √π/2·erf(x)
  x²·e^(−x²)        → −x·e^(−x²)/2 + √π/4·erf(x)
  e^(−2x² + 4x)     → √π·e²/(2√2)·erf(√2·(x − 1))

Our time includes the verification of the answer by differentiation. Each
timing is the best of five runs on a fresh pool (SymPy's cache cleared);
Maxima's is its own elapsed real time per call averaged over repeated calls
in one session (start-up excluded). Run with the package on the path, e.g.
`PYTHONPATH=py python3 bench/nonelementary_integrals_speed.py` (SymPy from the pyenv
python). Nothing here is asserted.
"""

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
    ("exp(-x^2)", lambda m, x: m.exp(-(x**2)), "exp(-x^2)"),
    ("x^2 exp(-x^2)", lambda m, x: x**2 * m.exp(-(x**2)), "x^2*exp(-x^2)"),
    ("exp(-2x^2+4x)", lambda m, x: m.exp(-2 * x**2 + 4 * x), "exp(-2*x^2+4*x)"),
]


def maxima(text, repeat=20):
    """Seconds per call and the answer, from Maxima's own clock."""
    script = (f"display2d:false$ t0:elapsed_real_time()$ for i:1 thru {repeat} do r:integrate({text},x)$ "
              f"[r,(elapsed_real_time()-t0)/{repeat}];")
    try:
        out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                             timeout=600).stdout
    except (OSError, subprocess.SubprocessError):
        return None, "?"
    found = re.findall(r"^\[(.*),([0-9.eE+-]+)\]$", out, re.M)
    if not found:
        return None, "?"
    value, seconds = found[-1]
    return float(seconds), value


def ours(build):
    def run():
        p = veltrane.ExprPool()
        x = p.symbol("x")
        run.value = veltrane.integrate(build(veltrane, x), x).value
    return best_of(run), str(run.value)


def theirs(build):
    def run():
        sympy.core.cache.clear_cache()
        x = sympy.Symbol("x")
        run.value = sympy.integrate(build(sympy, x), x)
    return best_of(run), str(run.value)


def main():
    have_maxima = shutil.which("maxima") is not None
    print(f"{'integrand':16s} {'veltrane':>12s} {'sympy':>12s} {'ratio':>7s} {'maxima':>12s}")
    for name, build, maxima_text in CASES:
        t, v = ours(build)
        line = f"{name:16s} {t * 1e3:9.2f} ms"
        values = [v]
        if sympy is not None:
            s, sv = theirs(build)
            line += f" {s * 1e3:9.2f} ms {t / s:7.3f}"
            values.append(sv)
        if have_maxima:
            m, mv = maxima(maxima_text)
            line += f" {m * 1e3:9.2f} ms" if m is not None else "        ? ms"
            values.append(mv)
        print(line + "   (" + " vs ".join(values) + ")")


if __name__ == "__main__":
    main()
