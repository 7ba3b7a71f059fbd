"""The Diophantine solver and Routh–Hurwitz against PARI/GP and SymPy, in one run.

Runs the engine benchmark build/bench/diophantine_bench (Google Benchmark,
JSON output: one whole engine call per iteration), PARI/GP (quadunit,
qfbsolve with all solutions, bnfisintnorm on a field made once) timed in one
gp session, and SymPy's diophantine, and prints per workload our time, the
target, the peers' times and the ratios (ours over theirs; below 1 is
faster). Routh–Hurwitz has no peer here: only our time and its target.
Missing peers are skipped.

Usage: python3 bench/diophantine_speed.py [path to diophantine_bench]
"""

import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import best_of, fmt, gp_time  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "build", "bench", "diophantine_bench")
N64 = 5**6 * 13**4 * 17**2 * 29 * 37 * 41 * 53 * 61

# (label, our row, target in seconds, gp setup, gp expression, calls, SymPy equation text)
WORKLOADS = [
    ("x^2 - 61y^2 = 1", "BM_Pell61", 10e-6, "", "quadunit(244)", 20000, "x**2 - 61*y**2 - 1"),
    ("x^2 + y^2 = n (64 bits)", "BM_Circle64", 40e-3, "", f"qfbsolve(Qfb(1,0,1), {N64}, 3)", 10,
     f"x**2 + y**2 - {N64}"),
    ("x^2 - 2y^2 = 119", "BM_Pell119", 80e-6, "K = bnfinit(x^2 - 2);", "bnfisintnorm(K, 119)", 5000,
     "x**2 - 2*y**2 - 119"),
    ("Routh-Hurwitz degree 24", "BM_Routh24", 10e-3, None, None, 0, None),
]


def ours(bench):
    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_min_time=0.5"], capture_output=True,
                         text=True, check=True)
    rows = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
        rows[b["name"]] = None if b.get("error_occurred") else b["real_time"] * scale
    return rows


def sympy_time(text):
    from sympy import diophantine, symbols, sympify
    x, y = symbols("x y", integer=True)
    eq = sympify(text, locals={"x": x, "y": y})
    return best_of(lambda: diophantine(eq, syms=(x, y)), repeat=2)


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_BENCH
    if not os.path.exists(bench):
        print(f"{bench} is not built (configure with -DVELTRANE_BUILD_BENCH=ON)")
        return
    have_gp = shutil.which("gp") is not None
    try:
        import sympy  # noqa: F401
        have_sympy = True
    except ImportError:
        have_sympy = False
    if not have_gp:
        print("PARI/GP is not on PATH: no PARI figures")
    if not have_sympy:
        print("SymPy is not importable: no SymPy figures")
    times = ours(bench)
    for label, row, target, setup, expr, calls, sym in WORKLOADS:
        t = times.get(row)
        if t is None:
            print(f"{label:26s} veltrane failed", flush=True)
            continue
        line = f"{label:26s} veltrane {fmt(t)} (target {fmt(target)}, {'met' if t <= target else 'MISSED'})"
        if have_gp and expr is not None:
            g = gp_time(setup, expr, calls)
            if g:
                line += f" | PARI {fmt(g)} | ratio {t / g:.3g}"
        if have_sympy and sym is not None:
            s = sympy_time(sym)
            line += f" | SymPy {fmt(s)} | ratio {t / s:.3g}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
