"""Series expansion and formal power series, side by side with SymPy.

Run with the package on the path and SymPy importable, e.g.
`PYTHONPATH=py python3 bench/series_speed.py` (the pyenv python has SymPy).
Each SymPy workload runs in a child process with a time limit, so one that
does not finish is reported as "> limit" instead of stalling the run; the
ratio is SymPy's time over ours. The pool growth of the expansions is
reported by bench/series_bench.cpp. Nothing here is asserted.
"""

import gc
import os
import subprocess
import sys
import textwrap
import time

import veltrane
from veltrane import Fps

SYMPY_LIMIT_S = float(os.environ.get("SERIES_BENCH_SYMPY_LIMIT", "60"))


def best_of(make_and_run, repeat=5):
    """Best time of run() over fresh workloads (run = make_and_run())."""
    best = float("inf")
    extra = None
    for _ in range(repeat):
        gc.collect()
        run = make_and_run()
        t = time.perf_counter()
        extra = run()
        best = min(best, time.perf_counter() - t)
    return best, extra


def sympy_time(setup, stmt):
    """Best of three in a child process; None when it passes the limit."""
    code = "\n".join([
        "import time",
        setup,
        "best = float('inf')",
        "for _ in range(3):",
        "    t = time.perf_counter()",
        "    " + stmt,
        "    best = min(best, time.perf_counter() - t)",
        "    if best > 5:",
        "        break",
        "print(best)",
    ])
    try:
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=SYMPY_LIMIT_S)
    except subprocess.TimeoutExpired:
        return None
    if out.returncode != 0:
        raise RuntimeError(out.stderr)
    return float(out.stdout.strip())


def report(name, ours, peer, note=""):
    if peer is None:
        peer_text, ratio = f"> {SYMPY_LIMIT_S:.0f} s", f"> {SYMPY_LIMIT_S / ours:.0f}"
    else:
        peer_text, ratio = f"{peer * 1e3:.1f} ms", f"{peer / ours:.1f}"
    print(f"{name:44s} veltrane {ours * 1e3:9.2f} ms   SymPy {peer_text:>12s}   ratio {ratio:>7s}  {note}")


def expansion(build, order):
    def make():
        pool = veltrane.ExprPool()
        x = pool.symbol("x")
        expr = build(pool, x)
        return lambda: veltrane.series(expr, x, 0, order)
    return make


SYMPY_SERIES = "from sympy import symbols, exp, sin, tan, series\nx = symbols('x')"
SYMPY_RINGS = textwrap.dedent("""\
    from sympy import QQ
    from sympy.polys.rings import ring
    from sympy.polys.ring_series import rs_series_reversion, rs_subs, rs_series_inversion
    R, x, y = ring('x,y', QQ)""")


def main():
    print("series expansion (fresh pool each run; best of 5)")
    cases = [
        ("exp(sin x) to O(x^20)", lambda p, x: veltrane.exp(veltrane.sin(x)), 20, "series(exp(sin(x)), x, 0, 20)"),
        ("tan x to O(x^30)", lambda p, x: veltrane.tan(x), 30, "series(tan(x), x, 0, 30)"),
        ("exp(sin x)/(1 - x) to O(x^20)", lambda p, x: veltrane.exp(veltrane.sin(x)) / (1 - x), 20,
         "series(exp(sin(x))/(1 - x), x, 0, 20)"),
        ("exp(sin x)/(1 - x) to O(x^50)", lambda p, x: veltrane.exp(veltrane.sin(x)) / (1 - x), 50,
         "series(exp(sin(x))/(1 - x), x, 0, 50)"),
    ]
    for name, build, order, stmt in cases:
        try:
            ours, _ = best_of(expansion(build, order))
        except veltrane.SeriesError as refusal:
            # The derivatives of a product grow past the node ceiling: refused,
            # never shortened.
            print(f"{name:44s} veltrane refuses: {str(refusal).splitlines()[0][:90]}")
            continue
        report(name, ours, sympy_time(SYMPY_SERIES, stmt))
    print("(the pool growth of each expansion: bench/series_bench.cpp)")

    print("formal power series (coefficients 0 .. n-1 of a fresh series; best of 3)")
    fps_cases = [
        (2000, "compose 1/(1-x) o (x + x^2)",
         lambda n: Fps.from_rational([1], [1, -1]).compose(Fps.from_poly([0, 1, 1])).coeffs(n),
         "f = rs_series_inversion(1 - y, y, {n}); rs_subs(f, {{y: x + x**2}}, x, {n})"),
        (300, "revert x - x^2 (Catalan numbers)", lambda n: Fps.from_poly([0, 1, -1]).revert().coeffs(n),
         "rs_series_reversion(x - x**2, x, {n}, y)"),
        (300, "compose exp o sin", lambda n: Fps.exp_series().compose(Fps.sin_series()).coeffs(n), None),
    ]
    for n, name, ours_fn, peer_stmt in fps_cases:
        ours, _ = best_of(lambda: (lambda: ours_fn(n)), repeat=3)
        peer = sympy_time(SYMPY_RINGS, peer_stmt.format(n=n)) if peer_stmt else None
        if peer_stmt is None:
            print(f"{name + f' (n={n})':44s} veltrane {ours * 1e3:9.2f} ms")
        else:
            report(f"{name} (n={n})", ours, peer)


if __name__ == "__main__":
    main()
