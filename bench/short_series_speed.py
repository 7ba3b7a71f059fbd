"""series(exp(sin(x)), x, 0, 10) and series(1/cos(x), x, 0, 10) from Python,
per call on one pool and on a fresh pool each call, side by side with
PARI/GP's exp(sin(x + O(x^10))) and 1/cos(x + O(x^10)) when gp is on PATH,
with the ratio of our time over PARI's (gp's own clock, so its start-up is
not counted).

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/short_series_speed.py`. Nothing here is asserted.
"""

import shutil

import veltrane
from bench_common import fmt, gp_time, per_call

# (label, builder of the expression from x, the same series in gp)
WORKLOADS = [
    ("series(exp(sin(x)), x, 0, 10)", lambda x: veltrane.exp(veltrane.sin(x)), "exp(sin(x + O(x^10)))"),
    ("series(1/cos(x), x, 0, 10)", lambda x: 1 / veltrane.cos(x), "1/cos(x + O(x^10))"),
]


def same_pool(build):
    pool = veltrane.ExprPool()
    x = pool.symbol("x")
    expr = build(x)
    return lambda: veltrane.series(expr, x, 0, 10)


def fresh_pool(build):
    def run():
        x = veltrane.ExprPool().symbol("x")
        veltrane.series(build(x), x, 0, 10)
    return run


def main():
    have_gp = shutil.which("gp") is not None
    if not have_gp:
        print("PARI/GP is not on PATH: no PARI figures")
    for label, build, gp_expr in WORKLOADS:
        peer = gp_time("", gp_expr, 20000) if have_gp else None
        for where, make in (("one pool", same_pool), ("fresh pool", fresh_pool)):
            best, median = per_call(make(build), calls=200, repeat=15)
            line = f"{label} ({where}): veltrane {fmt(best)} (median {fmt(median)})"
            if peer:
                line += f" | PARI {fmt(peer)} | ratio veltrane / PARI {best / peer:.3g}"
            print(line, flush=True)


if __name__ == "__main__":
    main()
