"""Gröbner bases over ℚ against Singular, in one run.

Runs the engine benchmark build/bench/groebner_bench (Google Benchmark, JSON
output) and Singular (`Singular -q`) on the same cyclic-n and katsura-n
systems, and prints per workload our time, Singular's and the ratio (ours
over Singular's; below 1 is faster). Singular's grevlex rows are `std` in a
`dp` ring, its lex rows `stdfglm` (grevlex basis, then FGLM) in an `lp`
ring; each is the best of several runs timed inside Singular with `rtimer`.
Without Singular on PATH only our figures are printed.

Usage: python3 bench/groebner_speed.py [path to groebner_bench]
"""

import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "build", "bench", "groebner_bench")


def cyclic(n):
    """cyclic-n in x0..x(n-1), as the engine's test fixture builds it."""
    names = [f"x{k}" for k in range(n)]
    polys = []
    for d in range(1, n):
        terms = ["*".join(names[(s + k) % n] for k in range(d)) for s in range(n)]
        polys.append("+".join(terms))
    polys.append("*".join(names) + "-1")
    return names, polys


def katsura(n):
    """katsura-n in u0..un (u_{-k} = u_k, u_k = 0 beyond n)."""
    names = [f"u{k}" for k in range(n + 1)]
    polys = []
    for m in range(n):
        terms = []
        for l in range(-n, n + 1):
            a, b = abs(l), abs(m - l)
            if a <= n and b <= n:
                terms.append(f"{names[a]}*{names[b]}")
        polys.append("+".join(terms) + f"-{names[m]}")
    polys.append("+".join(names[abs(l)] for l in range(-n, n + 1)) + "-1")
    return names, polys


# (workload, our benchmark row, system, Singular ring order, Singular command, repeats)
WORKLOADS = [
    ("cyclic-5 grevlex", "BM_Cyclic5Grevlex", cyclic(5), "dp", "std", 20),
    ("cyclic-6 grevlex", "BM_Cyclic6Grevlex", cyclic(6), "dp", "std", 5),
    ("katsura-6 grevlex", "BM_Katsura6Grevlex", katsura(6), "dp", "std", 5),
    ("katsura-7 grevlex", "BM_Katsura7Grevlex", katsura(7), "dp", "std", 3),
    ("cyclic-5 signature", "BM_Cyclic5Signature", cyclic(5), "dp", "std", 20),
    ("cyclic-6 signature", "BM_Cyclic6Signature", cyclic(6), "dp", "std", 5),
    ("katsura-6 signature", "BM_Katsura6Signature", katsura(6), "dp", "std", 5),
    ("katsura-7 signature", "BM_Katsura7Signature", katsura(7), "dp", "std", 3),
    ("cyclic-6 lex", "BM_Cyclic6LexFglm", cyclic(6), "lp", "stdfglm", 3),
    ("katsura-6 lex", "BM_Katsura6LexFglm", katsura(6), "lp", "stdfglm", 2),
]


def ours(bench):
    """Our times in ms per benchmark row (None when the row was skipped)."""
    out = subprocess.run([bench, "--benchmark_format=json"], capture_output=True, text=True, check=True)
    rows = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        name = b["name"].split("/")[0]  # without "/iterations:1"
        if b.get("error_occurred"):
            rows[name] = None
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        rows[name] = b["real_time"] * scale
    return rows


def singular_ms(system, order, command, repeat):
    """Singular's best wall time in ms for one workload."""
    names, polys = system
    script = "\n".join(
        [
            'LIB "standard.lib";',
            'system("--ticks-per-sec", 1000000);',
            f"ring r = 0, ({','.join(names)}), {order};",
            f"ideal i = {','.join(polys)};",
            "int best = -1; int k; int t; ideal g;",
            f"for (k = 0; k < {repeat}; k++) {{ t = rtimer; g = {command}(i); t = rtimer - t;"
            " if (best < 0 || t < best) { best = t; } }",
            "print(best);",
            "quit;",
        ]
    )
    out = subprocess.run(["Singular", "-q"], input=script, capture_output=True, text=True, timeout=600)
    return int(out.stdout.strip().splitlines()[-1]) / 1000.0


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_BENCH
    if not os.path.exists(bench):
        print(f"{bench} is not built (configure with -DVELTRANE_BUILD_BENCH=ON)")
        return
    have_singular = shutil.which("Singular") is not None
    if not have_singular:
        print("Singular is not on PATH: no peer figures")
    times = ours(bench)
    for label, row, system, order, command, repeat in WORKLOADS:
        t = times.get(row)
        line = f"{label:22s} veltrane " + ("stopped" if t is None else f"{t:9.2f} ms")
        if have_singular:
            s = singular_ms(system, order, command, repeat)
            line += f" | Singular {s:9.2f} ms"
            if t is not None and s > 0:
                line += f" | ratio veltrane / Singular {t / s:.3g}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
