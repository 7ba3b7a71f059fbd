"""The Risch differential equation solvers against SymPy's rischDE.

Runs build/bench/risch_rde_bench (Google Benchmark, JSON output) and SymPy's
`rischDE` on the same two equations over ℚ(x) with D = d/dx, and prints per
workload our time, SymPy's, and the ratio (ours over SymPy's; below 1 is
faster) beside the target of 5 ms per solver call:
  y′ + y = x¹⁰⁰                          (solve_poly_rde)
  y′ + (2/x)·y = g, g of degree 100     (solve_rde_rational)
with g's coefficients (37·i mod 19) − 9 and leading coefficient 1, as in the
engine benchmark. SymPy is timed in process, best of several runs.

Usage: python3 bench/risch_rde_speed.py [path to risch_rde_bench]
"""

import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "build", "bench", "risch_rde_bench")
TARGET_MS = 5.0


def ours(bench):
    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_min_time=0.5"], capture_output=True,
                         text=True, check=True)
    rows = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        rows[b["name"].split("/")[0]] = (b["real_time"] * scale, int(b.get("solved", 0)))
    return rows


def sympy_ms(workload, repeat=5):
    try:
        from sympy import Poly, symbols
        from sympy.integrals.rde import rischDE
        from sympy.integrals.risch import DifferentialExtension
    except ImportError:
        return None
    x = symbols("x")
    DE = DifferentialExtension(extension={"D": [Poly(1, x)]})
    if workload == "poly":
        args = (Poly(1, x), Poly(1, x), Poly(x**100, x), Poly(1, x))
    else:
        g = sum(((37 * i) % 19 - 9) * x**i for i in range(100)) + x**100
        args = (Poly(2, x), Poly(x, x), Poly(g, x), Poly(1, x))
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        try:
            rischDE(*args, DE)
        except Exception:  # a SymPy failure is reported as no figure
            return None
        elapsed = (time.perf_counter() - start) * 1e3
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_BENCH
    rows = ours(bench)
    workloads = [
        ("y' + y = x^100", "BM_SolvePolyRde_X100", "poly"),
        ("y' + 2/x y = g, deg g = 100", "BM_SolveRdeRational_2OverX_Deg100", "rational"),
    ]
    print(f"{'workload':30s} {'ours ms':>10s} {'sympy ms':>10s} {'ratio':>8s} {'target':>8s} solved")
    for label, row, kind in workloads:
        ms, solved = rows[row]
        peer = sympy_ms(kind)
        ratio = f"{ms / peer:.4f}" if peer else "n/a"
        peer_text = f"{peer:.2f}" if peer else "n/a"
        verdict = "ok" if ms <= TARGET_MS else "MISSED"
        print(f"{label:30s} {ms:10.3f} {peer_text:>10s} {ratio:>8s} {verdict:>8s} {solved}")


if __name__ == "__main__":
    main()
