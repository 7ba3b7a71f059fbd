"""The certified radical and primary decomposition from Python, end to end
(conversion, the engine, the result objects), side by side with Singular's
primdec.lib when it is installed (ratios are our time over the peer's):
the radical of katsura-4 and of cyclic-5, and the primary decomposition of
the monomial ideal (x1*y1, ..., x8*y8) with its 256 components.

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/ideal_speed.py`. Nothing here is asserted.
"""

import os
import shutil
import subprocess
import tempfile

import veltrane
from bench_common import best_of, fmt


def katsura4(p):
    n = 4
    us = [p.symbol(f"u{i}") for i in range(n + 1)]

    def u(i):
        i = abs(i)
        return us[i] if i <= n else p.integer(0)
    eqs = [p.add([u(l) * u(m - l) for l in range(-n, n + 1)]) - u(m) for m in range(n)]
    eqs.append(p.add([u(l) for l in range(-n, n + 1)]) - 1)
    return eqs, us


def cyclic5(p):
    n = 5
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


def pairs8(p):
    xs = [p.symbol(f"x{i}") for i in range(1, 9)]
    ys = [p.symbol(f"y{i}") for i in range(1, 9)]
    return [a * b for a, b in zip(xs, ys)], [v for pair in zip(xs, ys) for v in pair]


SINGULAR_PAIRS = ", ".join(f"x{i}*y{i}" for i in range(1, 9))
SINGULAR_PAIR_VARS = ",".join(f"x{i},y{i}" for i in range(1, 9))

# (label, builder, function, target, Singular setup, Singular call, repetitions)
WORKLOADS = [
    ("radical katsura-4", katsura4, veltrane.radical, 0.120,
     'ring r = 0, (u0,u1,u2,u3,u4), lp; ideal i = katsura(4);', "radical(i)", 5),
    ("radical cyclic-5", cyclic5, veltrane.radical, 0.010,
     'ring r = 0, (a,b,c,d,e), lp; ideal i = cyclic(5);', "radical(i)", 5),
    ("primary_decomposition (x1y1..x8y8)", pairs8, veltrane.primary_decomposition, 0.050,
     f'ring r = 0, ({SINGULAR_PAIR_VARS}), lp; ideal i = {SINGULAR_PAIRS};', "primdecGTZ(i)", 1),
]


def singular_time(setup, call, reps):
    script = (f'LIB "primdec.lib"; system("--ticks-per-sec", 1000000); {setup} int t; int k; '
              f"def g; t = rtimer; for (k = 1; k <= {reps}; k++) {{ g = {call}; }}"
              f' print(string(rtimer - t)); quit;')
    with tempfile.NamedTemporaryFile("w", suffix=".sing", delete=False) as f:
        f.write(script)
    try:
        out = subprocess.run(["Singular", "-q", f.name], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                             timeout=600).stdout
    finally:
        os.unlink(f.name)
    return int(out.split()[-1]) * 1e-6 / reps


def main():
    have_singular = shutil.which("Singular") is not None
    if not have_singular:
        print("Singular is not installed: no Singular figures")
    for label, build, fn, target, setup, call, reps in WORKLOADS:
        p = veltrane.ExprPool()
        polys, vars_ = build(p)
        t = best_of(lambda: fn(polys, vars_), repeat=7)
        line = f"ideal {label}: veltrane {fmt(t)} (target {fmt(target)})"
        if have_singular:
            s = singular_time(setup, call, reps)
            line += f" | Singular {fmt(s)} | ratio veltrane / Singular {t / s:.3g}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
