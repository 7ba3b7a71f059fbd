"""The certified radical and primary decomposition from Python, end to end
(conversion, the engine, the result objects), side by side with Singular's
primdec.lib when it is installed (ratios are our time over the peer's):
the radical of katsura-4 and of cyclic-5, and the primary decomposition of
the monomial ideal (x1*y1, ..., x8*y8) with its 256 components.

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/ideal_speed.py`. Nothing here is asserted.
"""

import shutil

import veltrane
from bench_common import best_of, cyclic_exprs, fmt, katsura_exprs, singular_loop_time


def katsura4(p):
    return katsura_exprs(p, 4)


def cyclic5(p):
    return cyclic_exprs(p, 5)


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
    return singular_loop_time(["primdec.lib", "poly.lib"], setup, "def g;", f"g = {call};", reps)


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
