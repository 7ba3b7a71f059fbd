"""limit() from Python on three limits, side by side with SymPy's limit when
it is importable (the ratio is our time over SymPy's):

  (1 + 1/n)^n                          → e      at +∞
  exp(x)·(e^(1/x − e^(−x)) − e^(1/x))  → −1     at +∞ (Gruntz)
  (sin tan x − tan sin x)/x^7          → −1/30  at 0

Each timing is the best of five runs on a fresh pool (SymPy's cache cleared);
Maxima's, when `maxima` is on the path, is its own elapsed real time per call
averaged over repeated calls in one session (start-up excluded).
Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/limit_speed.py` (SymPy from the pyenv python). Nothing here is asserted.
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
    ("(1+1/n)^n at oo", lambda m, x: (1 + 1 / x) ** x, "oo", "(1+1/x)^x", 20),
    ("exp(x)(e^(1/x-e^-x)-e^(1/x)) at oo",
     lambda m, x: m.exp(x) * (m.exp(1 / x - m.exp(-x)) - m.exp(1 / x)), "oo",
     "exp(x)*(exp(1/x-exp(-x))-exp(1/x))", 20),
    ("(sin tan x - tan sin x)/x^7 at 0", lambda m, x: (m.sin(m.tan(x)) - m.tan(m.sin(x))) / x**7, 0,
     "(sin(tan(x))-tan(sin(x)))/x^7", 3),
]


def maxima(text, point, repeat):
    """Seconds per call and the value, from Maxima's own clock."""
    at = "inf" if point == "oo" else str(point)
    script = (f"display2d:false$ t0:elapsed_real_time()$ for i:1 thru {repeat} do r:limit({text},x,{at})$ "
              f"[r,(elapsed_real_time()-t0)/{repeat}];")
    out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                         timeout=600).stdout
    found = re.findall(r"^\[(.*),([0-9.e-]+)\]$", out, re.M)
    if not found:
        return None, "?"
    value, seconds = found[-1]
    return float(seconds), value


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
    have_maxima = shutil.which("maxima") is not None
    print(f"{'limit':40s} {'veltrane':>12s} {'sympy':>12s} {'ratio':>7s} {'maxima':>12s}")
    for name, build, point, maxima_text, repeat in CASES:
        t, v = ours(build, point)
        line = f"{name:40s} {t * 1e3:9.2f} ms"
        values = [v]
        if sympy is not None:
            s, sv = theirs(build, point)
            line += f" {s * 1e3:9.2f} ms {t / s:7.3f}"
            values.append(sv)
        if have_maxima:
            m, mv = maxima(maxima_text, point, repeat)
            line += f" {m * 1e3:9.2f} ms" if m is not None else "        ? ms"
            values.append(mv)
        print(line + "   (" + " vs ".join(values) + ")")


if __name__ == "__main__":
    main()
