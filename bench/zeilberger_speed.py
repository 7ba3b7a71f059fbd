"""Zeilberger's creative telescoping against Maxima, in one run.

Runs the engine benchmark build/bench/zeilberger_bench (Google Benchmark,
JSON output: the search with the default bounds, its order and the number of
candidates probed) and Maxima's `Zeilberger` from its zeilberger package on
the same four summands, and prints per summand our time, the probe count,
Maxima's time and the ratio (ours over Maxima's; below 1 is faster).
Maxima is timed inside one session after loading the package, best of
several batches of calls. Without Maxima on PATH only our figures are printed.

A second table times the Python call veltrane.zeilberger(term, n, k) (search
plus the boundary verdict over k = 0..n, best of several calls) on five
summands against the same Maxima search, and veltrane.verify_wz_pair on the
binomial WZ pair (no peer checks WZ pairs).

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


# (label, builder of our summand from (pool, n, k), Maxima summand, target in ms)
PY_WORKLOADS = [
    ("binomial(n,k)", lambda p, n, k: p.func("binomial", [n, k]), "binomial(n,k)", 3),
    ("binomial(n,k)^2", lambda p, n, k: p.func("binomial", [n, k]) ** 2, "binomial(n,k)^2", 3),
    ("binomial(n,k)^3", lambda p, n, k: p.func("binomial", [n, k]) ** 3, "binomial(n,k)^3", 20),
    ("Apery summand", lambda p, n, k: p.func("binomial", [n, k]) ** 2 * p.func("binomial", [n + k, k]) ** 2,
     "binomial(n,k)^2*binomial(n+k,k)^2", 20),
    ("binomial(n,k)/(n-2k+1)", lambda p, n, k: p.func("binomial", [n, k]) / (n - 2 * k + 1),
     "binomial(n,k)/(n-2*k+1)", 100),
]


def best_ms(call, repeat=7):
    import time
    best = None
    for _ in range(repeat):
        t0 = time.perf_counter()
        call()
        dt = (time.perf_counter() - t0) * 1e3
        best = dt if best is None else min(best, dt)
    return best


def python_calls(have_maxima):
    sys.path.insert(0, os.path.join(HERE, "..", "py"))
    import veltrane
    print("Python call zeilberger(term, n, k): search plus boundary verdict over k = 0..n")
    for label, build, summand, target in PY_WORKLOADS:
        pool = veltrane.ExprPool()
        n, k = pool.symbol("n"), pool.symbol("k")
        term = build(pool, n, k)
        cert = veltrane.zeilberger(term, n, k)
        t = best_ms(lambda: veltrane.zeilberger(term, n, k))
        line = (f"{label:36s} veltrane {t:8.3f} ms (order {cert.order}, {cert.boundary}, target {target} ms, "
                f"{'met' if t <= target else 'MISSED'})")
        if have_maxima:
            m = maxima_ms(summand)
            if m is not None:
                line += f" | Maxima {m:8.2f} ms"
                if m > 0:
                    line += f" | ratio veltrane / Maxima {t / m:.3g}"
        print(line, flush=True)
    pool = veltrane.ExprPool()
    n, k = pool.symbol("n"), pool.symbol("k")
    two = pool.integer(2)
    f = pool.func("binomial", [n, k]) / two ** n
    g = -pool.func("binomial", [n, k - 1]) / two ** (n + 1)
    assert veltrane.verify_wz_pair(f, g, n, k)
    t = best_ms(lambda: veltrane.verify_wz_pair(f, g, n, k), repeat=21)
    print(f"{'verify_wz_pair binomial pair':36s} veltrane {t:8.3f} ms (target 1 ms, {'met' if t <= 1 else 'MISSED'})")


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_BENCH
    have_maxima = shutil.which("maxima") is not None
    if not have_maxima:
        print("Maxima is not on PATH: no peer figures")
    if not os.path.exists(bench):
        print(f"{bench} is not built (configure with -DVELTRANE_BUILD_BENCH=ON)")
        python_calls(have_maxima)
        return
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
    python_calls(have_maxima)


if __name__ == "__main__":
    main()
