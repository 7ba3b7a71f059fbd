"""Cyclotomic polynomials and q-shift quotients, side by side with PARI and
SymPy, in one run.

Runs the engine benchmark build/bench/qzeil_bench (Google Benchmark, JSON
output: Φ₅₁₂ = q²⁵⁶ + 1, Φ₁₀₅ with its coefficient −2, and the k- and
n-quotients by 1 and 3 of qbinomial(n, k)·q^(k(k−1)/2)), times the Python
call cyclotomic_polynomial(pool, d), PARI's polcyclo inside one gp session
and SymPy's cyclotomic_poly, and prints our figures, the peers' and the
ratios (ours over the peer's: the engine's and the Python call's over
PARI's, the Python call's over SymPy's; below 1 is faster) with the
targets. No peer has q-holonomic arithmetic, so the quotient rows have
targets only. Missing peers are skipped.

Usage: PYTHONPATH=py python3 bench/qzeil_speed.py [path to qzeil_bench]
"""

import json
import os
import shutil
import subprocess
import sys
import time

import veltrane
from bench_common import fmt

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "build", "bench", "qzeil_bench")

# (order, engine row, engine target in s, Python target in s)
CYCLOTOMIC = [
    (512, "BM_Cyclotomic512", 4e-6, 20e-6),
    (105, "BM_Cyclotomic105", 11e-6, 50e-6),
]
QUOTIENTS = [
    ("k-quotient", "BM_QBinomialKQuotient", 5e-3),
    ("n-quotient by 1", "BM_QBinomialNQuotient/1", 5e-3),
    ("n-quotient by 3", "BM_QBinomialNQuotient/3", 5e-3),
]


def engine_rows(bench):
    if not os.path.exists(bench):
        return {}
    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_min_time=0.2"], capture_output=True,
                         text=True, check=True)
    rows = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
        rows[b["name"]] = b["real_time"] * scale
    return rows


def per_call(fn, calls):
    best = float("inf")
    for _ in range(5):
        t = time.perf_counter()
        for _ in range(calls):
            fn()
        best = min(best, (time.perf_counter() - t) / calls)
    return best


def pari_time(d, calls=20000):
    if shutil.which("gp") is None:
        return None
    script = f"t = getabstime(); for(i = 1, {calls}, polcyclo({d})); print(getabstime() - t);\n"
    out = subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True, timeout=120).stdout
    try:
        return float(out.strip().splitlines()[-1]) * 1e-3 / calls
    except (ValueError, IndexError):
        return None


def sympy_time(d):
    try:
        import sympy
    except ImportError:
        return None
    x = sympy.Symbol("q")
    return per_call(lambda: sympy.cyclotomic_poly(d, x), 20)


def ratio(a, b):
    return f"{a / b:.2f}" if a is not None and b else "-"


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_BENCH
    rows = engine_rows(bench)
    pool = veltrane.ExprPool()
    print(f"{'workload':<24}{'engine':>12}{'target':>10}{'/PARI':>8}{'python':>12}{'target':>10}{'/PARI':>8}"
          f"{'PARI':>12}{'SymPy':>12}{'/SymPy':>8}")
    for d, row, engine_target, python_target in CYCLOTOMIC:
        ours = rows.get(row)
        py = per_call(lambda: veltrane.cyclotomic_polynomial(pool, d), 2000)
        pari = pari_time(d)
        sym = sympy_time(d)
        print(f"{'Phi_' + str(d):<24}{fmt(ours) if ours else '-':>12}{fmt(engine_target):>10}{ratio(ours, pari):>8}"
              f"{fmt(py):>12}{fmt(python_target):>10}{ratio(py, pari):>8}{fmt(pari) if pari else '-':>12}"
              f"{fmt(sym) if sym else '-':>12}{ratio(py, sym):>8}")
    if rows.get("BM_Rationals257"):
        print(f"{'(257 rationals alone)':<24}{fmt(rows['BM_Rationals257']):>12}")
    for label, row, target in QUOTIENTS:
        ours = rows.get(row)
        print(f"{label:<24}{fmt(ours) if ours else '-':>12}{fmt(target):>10}")


if __name__ == "__main__":
    main()
