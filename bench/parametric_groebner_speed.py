"""Parametric Gröbner bases from Python, end to end (conversion of the
expressions, the basis over ℚ(params) with its conditions, the result
object): [a·x − y, c·x + d·y − 1] over ℚ(a, c, d) in lex, and katsura-3
with its first coefficient a parameter in grevlex, side by side with
SymPy's groebner (parameters as extra variables, the nearest it offers) and
Singular's std over the fraction field when they are installed (ratios are
our time over the peer's).

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/parametric_groebner_speed.py`. Nothing here is asserted.
"""

import os
import shutil
import subprocess
import tempfile

import veltrane
from bench_common import best_of

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None


def two_lines(p):
    x, y = p.symbol("x"), p.symbol("y")
    a, c, d = p.symbol("a"), p.symbol("c"), p.symbol("d")
    return [a * x - y, c * x + d * y - 1], [x, y], [a, c, d]


def katsura3a(p):
    w, x, y, z = (p.symbol(n) for n in "wxyz")
    a = p.symbol("a")
    polys = [a * w**2 + 2 * x**2 + 2 * y**2 + 2 * z**2 - w,
             2 * w * x + 2 * x * y + 2 * y * z - x,
             x**2 + 2 * w * y + 2 * x * z - y,
             w + 2 * x + 2 * y + 2 * z - 1]
    return polys, [w, x, y, z], [a]


# (label, builder, order, calls per timing, SymPy text, Singular ring and ideal)
WORKLOADS = [
    ("[a*x - y, c*x + d*y - 1] over Q(a,c,d) lex", two_lines, "lex", 2000,
     ("[a*x - y, c*x + d*y - 1]", "x y", "a c d", "lex"),
     ("ring r = (0,a,c,d), (x,y), lp; ideal i = a*x-y, c*x+d*y-1;", 2000)),
    ("katsura-3(a) grevlex", katsura3a, "grevlex", 3,
     ("[a*w**2 + 2*x**2 + 2*y**2 + 2*z**2 - w, 2*w*x + 2*x*y + 2*y*z - x, x**2 + 2*w*y + 2*x*z - y,"
      " w + 2*x + 2*y + 2*z - 1]", "w x y z", "a", "grevlex"),
     ("ring r = (0,a), (w,x,y,z), dp; ideal i = a*w2+2x2+2y2+2z2-w, 2wx+2xy+2yz-x, x2+2wy+2xz-y,"
      " w+2x+2y+2z-1;", 5)),
]


def ours(build, order, calls):
    p = veltrane.ExprPool()
    polys, vars_, params = build(p)
    compute = veltrane.ParametricGroebnerBasis.compute

    def run():
        for _ in range(calls):
            compute(polys, vars_, params, order)
    return best_of(run, repeat=7) / calls


def sympy_time(text, calls):
    polys_text, gens_text, params_text, order = text
    gens = sympy.symbols(gens_text)
    params = sympy.symbols(params_text)
    names = {str(s): s for s in (*gens, *params)}
    polys = sympy.sympify(polys_text, locals=names)
    domain = sympy.FractionField(sympy.QQ, *params)
    calls = max(1, calls // 20)

    def run():
        for _ in range(calls):
            sympy.groebner(polys, *gens, order=order, domain=domain)
    return best_of(run, repeat=3) / calls


def singular_time(setup, reps):
    script = (f'system("--ticks-per-sec", 1000000); {setup} int t; int k; ideal g;'
              f" t = rtimer; for (k = 1; k <= {reps}; k++) {{ g = std(i); }}"
              f' print(string(rtimer - t)); quit;')
    with tempfile.NamedTemporaryFile("w", suffix=".sing", delete=False) as f:
        f.write(script)
    try:
        out = subprocess.run(["Singular", "-q", f.name], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                             timeout=600).stdout
    finally:
        os.unlink(f.name)
    return int(out.split()[-1]) * 1e-6 / reps


def fmt(seconds):
    return f"{seconds * 1e6:.1f} us" if seconds < 1e-3 else f"{seconds * 1e3:.2f} ms"


def main():
    have_singular = shutil.which("Singular") is not None
    if sympy is None:
        print("SymPy is not importable: no SymPy figures")
    if not have_singular:
        print("Singular is not installed: no Singular figures")
    for label, build, order, calls, sympy_text, singular in WORKLOADS:
        t = ours(build, order, calls)
        line = f"parametric groebner {label}: veltrane {fmt(t)}"
        if sympy is not None and sympy_text is not None:
            s = sympy_time(sympy_text, calls)
            line += f" | SymPy {fmt(s)} | ratio veltrane / SymPy {t / s:.3g}"
        if have_singular:
            s = singular_time(*singular)
            line += f" | Singular {fmt(s)} | ratio veltrane / Singular {t / s:.3g}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
