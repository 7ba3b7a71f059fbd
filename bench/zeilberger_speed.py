"""Zeilberger's creative telescoping against Maxima, in one run.

Runs the engine benchmark build/bench/zeilberger_bench (Google Benchmark,
JSON output: the search with the default bounds, its order and the number of
candidates probed) and Maxima's `Zeilberger` from its zeilberger package on
the same four summands, and prints per summand our time, the probe count,
Maxima's time and the ratio (ours over Maxima's; below 1 is faster).
Maxima is timed inside one session after loading the package, best of
several batches of calls. Without Maxima on PATH only our figures are printed.

Usage: python3 bench/zeilberger_speed.py [path to zeilberger_bench]
"""

import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "build", "bench", "zeilberger_bench")

# (label, our benchmark row, Maxima summand, target in ms)
WORKLOADS = [
    ("binomial(n,k)", "BM_ZeilbergerBinomial", "binomial(n,k)", 3),
    ("binomial(n,k)^2", "BM_ZeilbergerBinomialSquared", "binomial(n,k)^2", 3),
    ("binomial(n,k)^3", "BM_ZeilbergerBinomialCubed", "binomial(n,k)^3", 20),
    ("binomial(n,k)^2*binomial(n+k,k)^2", "BM_ZeilbergerApery", "binomial(n,k)^2*binomial(n+k,k)^2", 20),
]


def ours(bench):
    """Our rows: name -> (ms, order, probes), None for a failed row."""
    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_min_time=0.5"], capture_output=True,
                         text=True, check=True)
    rows = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        name = b["name"].split("/")[0]
        if b.get("error_occurred"):
            rows[name] = None
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        rows[name] = (b["real_time"] * scale, int(b.get("order", 0)), int(b.get("probes", 0)))
    return rows


def maxima_ms(summand, repeat=3, calls=10):
    """Maxima's time of one Zeilberger(summand, k, n) in ms, or None: the best of
    `repeat` in-session batches of `calls` calls (its clock ticks in 10 ms)."""
    script = ('load("zeilberger")$ showtime: false$ t: []$ '
              f"for i: 1 thru {repeat} do (s: elapsed_real_time(), "
              f"for j: 1 thru {calls} do Zeilberger({summand}, k, n), "
              f"t: cons((elapsed_real_time() - s) / {calls}, t))$ print(\"BEST\", lmin(t))$")
    out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                         timeout=600).stdout
    for line in out.splitlines():
        if line.strip().startswith("BEST"):
            return float(line.split()[1]) * 1e3
    return None


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_BENCH
    if not os.path.exists(bench):
        print(f"{bench} is not built (configure with -DVELTRANE_BUILD_BENCH=ON)")
        return
    have_maxima = shutil.which("maxima") is not None
    if not have_maxima:
        print("Maxima is not on PATH: no peer figures")
    times = ours(bench)
    for label, row, summand, target in WORKLOADS:
        r = times.get(row)
        if r is None:
            line = f"{label:36s} veltrane failed"
        else:
            t, order, probes = r
            line = f"{label:36s} veltrane {t:8.3f} ms (order {order}, {probes} probes, target {target} ms)"
        if have_maxima:
            m = maxima_ms(summand)
            if m is not None:
                line += f" | Maxima {m:8.2f} ms"
                if r is not None and m > 0:
                    line += f" | ratio veltrane / Maxima {r[0] / m:.3g}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
