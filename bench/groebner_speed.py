"""Gröbner bases from Python, end to end (conversion of the expressions, the
basis, the result object): the lex basis of [x² + y² − 1, x − y] and the
grevlex basis of cyclic-6, side by side with SymPy's groebner and Singular's
std when they are installed (ratios are our time over the peer's).

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/groebner_speed.py`. Nothing here is asserted.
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


def circle_line(p):
    x, y = p.symbol("x"), p.symbol("y")
    return [x**2 + y**2 - 1, x - y], [x, y]


def cyclic(p, n):
    xs = [p.symbol(f"x{i}") for i in range(n)]
    eqs = []
    for d in range(1, n):
        terms = []
        for i in range(n):
            t = xs[i]
            for k in range(1, d):
                t = t * xs[(i + k) % n]
            terms.append(t)
        eqs.append(p.add(terms))
    prod = xs[0]
    for v in xs[1:]:
        prod = prod * v
    eqs.append(prod - 1)
    return eqs, xs


def cyclic6(p):
    return cyclic(p, 6)


# (label, builder, order, calls per timing, SymPy text, Singular ring and ideal)
WORKLOADS = [
    ("[x^2 + y^2 - 1, x - y] lex", circle_line, "lex", 2000,
     ("[x**2 + y**2 - 1, x - y]", "x y", "lex"),
     ("ring r = 0, (x,y), lp; ideal i = x2+y2-1, x-y;", 2000)),
    ("cyclic-6 grevlex", cyclic6, "grevlex", 1, None,
     ("ring r = 0, (a,b,c,d,e,f), dp; ideal i = cyclic(6);", 5)),
]


def ours(build, order, calls):
    p = veltrane.ExprPool()
    polys, vars_ = build(p)
    compute = veltrane.GroebnerBasis.compute

    def run():
        for _ in range(calls):
            compute(polys, vars_, order)
    return best_of(run, repeat=7) / calls


def sympy_time(text, calls):
    polys_text, gens_text, order = text
    gens = sympy.symbols(gens_text)
    polys = sympy.sympify(polys_text, locals={str(g): g for g in gens})
    calls = max(1, calls // 20)

    def run():
        for _ in range(calls):
            sympy.groebner(polys, *gens, order=order)
    return best_of(run, repeat=5) / calls


def singular_time(setup, reps):
    script = (f'LIB "poly.lib"; system("--ticks-per-sec", 1000000); {setup} int t; int k; ideal g;'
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
        line = f"groebner {label}: veltrane {fmt(t)}"
        if sympy is not None and sympy_text is not None:
            s = sympy_time(sympy_text, calls)
            line += f" | SymPy {fmt(s)} | ratio veltrane / SymPy {t / s:.3g}"
        if have_singular:
            s = singular_time(*singular)
            line += f" | Singular {fmt(s)} | ratio veltrane / Singular {t / s:.3g}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
