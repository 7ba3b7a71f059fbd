"""Gröbner bases from Python, end to end (conversion of the expressions, the
basis, the result object): the lex basis of [x² + y² − 1, x − y] and the
grevlex basis of cyclic-6, side by side with SymPy's groebner and Singular's
std when they are installed (ratios are our time over the peer's).

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/groebner_python_speed.py`. Nothing here is asserted.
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


def cyclic_text(n):
    """Cyclic-n in x0, ..., x(n-1), as Singular reads it."""
    names = [f"x{i}" for i in range(n)]
    eqs = ["+".join("*".join(names[(i + k) % n] for k in range(d)) for i in range(n)) for d in range(1, n)]
    return ", ".join(eqs + ["*".join(names) + "-1"])


def cyclic6(p):
    return cyclic(p, 6)


# A run that takes longer than this is stopped by the budget and reported so.
WALL_LIMIT_MS = 60000

# (label, builder, order, calls per timing, timings, SymPy text, Singular
# ring and ideal with its repeat count)
WORKLOADS = [
    ("[x^2 + y^2 - 1, x - y] lex", circle_line, "lex", 2000, 7,
     ("[x**2 + y**2 - 1, x - y]", "x y", "lex"),
     ("ring r = 0, (x,y), lp; ideal i = x2+y2-1, x-y;", 2000)),
    ("cyclic-6 grevlex", cyclic6, "grevlex", 1, 3, None,
     ("ring r = 0, (x0,x1,x2,x3,x4,x5), dp; ideal i = " + cyclic_text(6) + ";", 5)),
]


def ours(build, order, calls, repeat):
    """Seconds per basis, or None when the budget stopped a run."""
    p = veltrane.ExprPool()
    polys, vars_ = build(p)
    compute = veltrane.GroebnerBasis.compute

    def run():
        for _ in range(calls):
            compute(polys, vars_, order)
    veltrane.push_budget(wall_ms=WALL_LIMIT_MS)
    try:
        return best_of(run, repeat=repeat) / calls
    except veltrane.BudgetExceededError:
        return None
    finally:
        veltrane.pop_budget()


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
    for label, build, order, calls, repeat, sympy_text, singular in WORKLOADS:
        t = ours(build, order, calls, repeat)
        stopped = f"stopped after {WALL_LIMIT_MS / 1000:g} s"
        line = f"groebner {label}: veltrane {stopped if t is None else fmt(t)}"
        peers = []
        if sympy is not None and sympy_text is not None:
            peers.append(("SymPy", sympy_time(sympy_text, calls)))
        if have_singular:
            peers.append(("Singular", singular_time(*singular)))
        for name, s in peers:
            line += f" | {name} {fmt(s)}"
            if t is not None:
                line += f" | ratio veltrane / {name} {t / s:.3g}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
