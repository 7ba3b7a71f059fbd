"""MultiPoly arithmetic from Python: the powers 5 to 10 of x + y + z + w + 1,
once converted from the expression of the power (MultiPoly.from_symbolic)
and once as the chain of products p·p·…·p, side by side with Singular
computing the same power (a^k) and the same chain of products, each timed
inside Singular (rtimer) so that its start-up is not counted. Ratios are our
time over Singular's.

Both sides are timed the same way: the time per call of a loop of 200 calls
that follow each other, as in a program, the best of several such loops
(bench_common.per_call for ours, and Singular's own loop with the best of
three runs). A collection before each single call, as bench_common.best_of
makes, would evict the caches the loop keeps warm on Singular's side.

The expanded expression of (x + y + z + 1)^20 (poly_normal, the power
converted, expanded and written back as an expression of 1771 terms) is
timed beside Singular's a^20 in the ring over x, y, z: once with each call
on a fresh pool made with its expression just before the call (every node
of the answer is new), and once with the calls on one pool (the nodes exist
after the first call).

Run with the package on the path, e.g. `PYTHONPATH=py:bench python3
bench/multipoly_speed.py`. Nothing here is asserted.
"""

import gc
import shutil
import time

import veltrane
from bench_common import fmt, per_call, singular_loop_time

POWERS = range(5, 11)
SETUP = "ring r = 0, (x,y,z,w), lp; poly a = x+y+z+w+1;"


def ours(k):
    p = veltrane.ExprPool()
    xs = [p.symbol(s) for s in "xyzw"]
    e = (xs[0] + xs[1] + xs[2] + xs[3] + 1) ** k
    a = veltrane.MultiPoly.from_symbolic(xs[0] + xs[1] + xs[2] + xs[3] + 1, xs)

    def chain():
        f = a
        for _ in range(k - 1):
            f = f * a

    def power():
        veltrane.MultiPoly.from_symbolic(e, xs)

    return per_call(power, calls=200, repeat=10)[0], per_call(chain, calls=200, repeat=10)[0]


NORMAL_POWER = 20
NORMAL_SETUP = "ring r = 0, (x,y,z), lp; poly a = x+y+z+1;"


def normal_fresh(calls=60):
    """The fastest and the median time of poly_normal calls each on a fresh
    pool built just before it (the collector paused while they run)."""
    times = []
    gc.collect()
    gc.disable()
    try:
        for _ in range(calls):
            p = veltrane.ExprPool()
            xs = [p.symbol(s) for s in "xyz"]
            e = (xs[0] + xs[1] + xs[2] + 1) ** NORMAL_POWER
            t = time.perf_counter()
            veltrane.poly_normal(e, xs)
            times.append(time.perf_counter() - t)
    finally:
        gc.enable()
    times.sort()
    return times[0], times[len(times) // 2]


def normal_same_pool():
    p = veltrane.ExprPool()
    xs = [p.symbol(s) for s in "xyz"]
    e = (xs[0] + xs[1] + xs[2] + 1) ** NORMAL_POWER
    return per_call(lambda: veltrane.poly_normal(e, xs), calls=20, repeat=10)


def main():
    have_singular = shutil.which("Singular") is not None
    if not have_singular:
        print("Singular is not installed: no Singular figures")
    fresh, fresh_median = normal_fresh()
    same, same_median = normal_same_pool()
    for label, t, median in (("fresh pool", fresh, fresh_median), ("same pool", same, same_median)):
        line = (f"poly_normal (x+y+z+1)^{NORMAL_POWER} {label:10s}: veltrane {fmt(t)} (median {fmt(median)})")
        if have_singular:
            s = min(singular_loop_time([], NORMAL_SETUP, "poly f;", f"f = a^{NORMAL_POWER};", 100) for _ in range(3))
            line += f" | Singular {fmt(s)} | ratio veltrane / Singular {t / s:.3g} (median {median / s:.3g})"
        print(line, flush=True)
    for k in POWERS:
        power, chain = ours(k)
        rows = [("from_symbolic of the power", power, f"f = a^{k};"),
                ("chain of products", chain, f"f = a; for (j = 2; j <= {k}; j++) {{ f = f * a; }}")]
        for label, t, body in rows:
            line = f"MultiPoly (x+y+z+w+1)^{k:<2d} {label:27s}: veltrane {fmt(t)}"
            if have_singular:
                s = min(singular_loop_time([], SETUP, "poly f; int j;", body, 200) for _ in range(3))
                line += f" | Singular {fmt(s)} | ratio veltrane / Singular {t / s:.3g}"
            print(line, flush=True)


if __name__ == "__main__":
    main()
