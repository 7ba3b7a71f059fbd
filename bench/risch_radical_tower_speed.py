"""integrate() from Python on the radical-over-tower Risch routes, side by
side with SymPy (its integrate), Maxima and FriCAS, each when it is there,
followed by the engine-level figures of bench/tower_rde_bench (the tower
Risch equation on degree-48 data and the four sub-routes declining):

  e^(2x)·√(eˣ+1)          a radical over the exponential level
  e^√x                    the exponential of an algebraic function
  √x·eˣ·(1 + 1/(2x))      (√x·eˣ)′
  x·√(eˣ+1)               every radical route declines (no peer answers it:
                          FriCAS stops with "implementation incomplete")

Our time includes the verification the driver runs on a Risch answer; it is
the best and the median of twenty runs, each on a fresh pool. SymPy: the
best of three on a cleared cache. Maxima: its own elapsed real time per call
over twenty calls in one session (start-up excluded; its clock ticks 10 ms).
FriCAS: its own timer over twenty calls after a warm-up. The ratio is the
peer's time over our best. The engine rows are google-benchmark runs of
tower_rde_bench (three repetitions, the range printed). Targets: ≤ 10 ms
each, e^√x ≤ 2 ms, the decline ≤ 5 ms, the tower equation at n = 3 with
degree-48 data ≤ 1 s. Run from the repository root after `make bench`:
`PYTHONPATH=py python3 bench/risch_radical_tower_speed.py [path of
tower_rde_bench]`. Nothing here is asserted.
"""

import gc
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

import veltrane

import genus0_integrate_speed as fricas_timing
import risch_log_speed as maxima_timing

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None

# name, builder, peers' text (None: no peer), target ms
CASES = [
    ("e^2x sqrt(e^x+1)", lambda m, x: m.exp(2 * x) * m.sqrt(m.exp(x) + 1), "exp(2*x)*sqrt(exp(x)+1)", 10.0),
    ("e^sqrt(x)", lambda m, x: m.exp(m.sqrt(x)), "exp(sqrt(x))", 2.0),
    ("sqrt(x) e^x (1+1/2x)", lambda m, x: m.sqrt(x) * m.exp(x) * (1 + 1 / (2 * x)), "sqrt(x)*exp(x)*(1+1/(2*x))",
     10.0),
    ("x sqrt(e^x+1)", lambda m, x: x * m.sqrt(m.exp(x) + 1), None, 5.0),
]

# google-benchmark name, label, target ms
ENGINE_ROWS = [
    ("BM_TowerRde_Deg48_Coupled/2/iterations:1", "tower RDE, f = theta, n = 2, deg 48", 1000.0),
    ("BM_TowerRde_Deg48_Coupled/3/iterations:1", "tower RDE, f = theta, n = 3, deg 48", 1000.0),
    ("BM_TowerRde_Deg48_CoupledSolvable/3/iterations:1", "tower RDE, f = theta, solvable, n = 3", 1000.0),
    ("BM_TowerRde_Deg48_NoSolution/3/iterations:1", "tower RDE, f = 0, n = 3, deg 48", 1000.0),
    ("BM_RadicalRoutes_FullDecline", "four sub-routes decline x sqrt(e^x+1)", 5.0),
]


def ours(build, repeat=20):
    times = []
    value = None
    for _ in range(repeat):
        gc.collect()
        p = veltrane.ExprPool()
        x = p.symbol("x")
        f = build(veltrane, x)
        t = time.perf_counter()
        try:
            value = str(veltrane.integrate(f, x).value)
        except veltrane.VeltraneError as error:
            value = error.code
        times.append(time.perf_counter() - t)
    return min(times), statistics.median(times), value


def sympy_time(build):
    best = float("inf")
    for _ in range(3):
        sympy.core.cache.clear_cache()
        x = sympy.Symbol("x")
        f = build(sympy, x)
        t = time.perf_counter()
        sympy.integrate(f, x)
        best = min(best, time.perf_counter() - t)
    return best


def peer(name, best, seconds):
    if seconds is None:
        return f" | {name} -"
    return f" | {name} {seconds * 1e3:.2f} ms ({seconds / best:.1f}x)"


def engine_rows(binary):
    if not os.path.exists(binary):
        print(f"({binary} is not built: run make bench for the engine rows)")
        return
    wanted = "|".join(name.split("/")[0] for name, _, _ in ENGINE_ROWS)
    out = subprocess.run([binary, f"--benchmark_filter={wanted}", "--benchmark_format=json",
                          "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=false"],
                         capture_output=True, text=True, timeout=3600).stdout
    runs = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        runs.setdefault(b["run_name"], []).append((b["real_time"] * scale, b.get("solved")))
    for name, label, target in ENGINE_ROWS:
        if name not in runs:
            print(f"{label:38s} (not run)")
            continue
        ms = [t for t, _ in runs[name]]
        solved = runs[name][0][1]
        note = "" if solved is None else f", solved = {int(solved)}"
        print(f"{label:38s} veltrane {min(ms):.2f}-{max(ms):.2f} ms (target {target:g} ms{note}; no peer)")


def main():
    have = {"FriCAS": shutil.which("fricas") is not None, "Maxima": shutil.which("maxima") is not None,
            "SymPy": sympy is not None}
    for name, there in have.items():
        if not there:
            print(f"({name} is not there: its column is left out)")
    for name, build, text, target in CASES:
        best, median, value = ours(build)
        line = f"{name:22s} veltrane {best * 1e3:.3f} ms (median {median * 1e3:.3f}, target {target:g} ms)"
        if text is not None:
            if have["FriCAS"]:
                line += peer("FriCAS", best, fricas_timing.fricas_time(text))
            if have["Maxima"]:
                line += peer("Maxima", best, maxima_timing.maxima(text))
            if have["SymPy"]:
                line += peer("SymPy", best, sympy_time(build))
        print(line, flush=True)
        print(f"{'':22s} {value if len(value) < 100 else value[:97] + '...'}", flush=True)
    here = os.path.dirname(os.path.abspath(__file__))
    engine_rows(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "bench", "tower_rde_bench"))


if __name__ == "__main__":
    main()
