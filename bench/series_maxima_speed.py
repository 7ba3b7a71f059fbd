"""series() from Python on Taylor expansions at 0, side by side with Maxima's
taylor when `maxima` is on the path (the ratio is our time over Maxima's):

  tan x, exp(sin x)   to order 20 and to order 100
  1/(1 − x)           to order 100, also per coefficient

Our figure is the fastest and the median of many calls (at least 20, and
more until about a second has been spent), each on a fresh pool made with
its expression just before the call is timed, as a user's first call on a
pool would be. The collector is paused while the calls are timed and
nothing else runs between them, so the call's worker thread is still awake
from the call before. Beside it: the median of the same calls made after a
pause of 2 ms, in which the worker falls asleep (as it has before a first
call after other work: the difference is the time to wake it, the call
path's cost rather than the expansion's), and the fastest of repeated calls
on one pool (the nodes of the result then exist already, as in a program's
loop). A collection before each call, as bench_common.best_of makes, would
also evict the caches. Maxima's figure is its own elapsed real time per
call over a loop of calls in one session (start-up excluded) that runs for at
least a second, the best of three such loops: its clock ticks in steps of
10 ms, so a shorter loop would round the time of a fast call to a multiple of
the step. The ratio is our fastest over Maxima's, the median ratio our median
over Maxima's. Run with the package on the path, e.g.
`PYTHONPATH=py:bench python3 bench/series_maxima_speed.py` (bench/series_speed.py
compares with SymPy). Nothing here is asserted.
"""

import shutil

import veltrane
from bench_common import maxima_loop_time, timed_calls

# (label, our expression, Maxima's text, order, calls per batch of Maxima's loop)
CASES = [
    ("tan x", lambda m, x: m.tan(x), "tan(x)", 20, 500),
    ("exp(sin x)", lambda m, x: m.exp(m.sin(x)), "exp(sin(x))", 20, 200),
    ("tan x", lambda m, x: m.tan(x), "tan(x)", 100, 20),
    ("exp(sin x)", lambda m, x: m.exp(m.sin(x)), "exp(sin(x))", 100, 1),
    ("1/(1-x)", lambda m, x: 1 / (1 - x), "1/(1-x)", 100, 200),
]

# How long each of Maxima's loops, and the fresh-pool calls of ours, run at least.
SPAN = 1.0


def maxima(text, order, batch):
    """Seconds per call from Maxima's own clock, best of three loops of at
    least SPAN seconds each, or None."""
    return maxima_loop_time(f"r:taylor({text},x,0,{order - 1})", batch, SPAN)


def ours(build, order):
    """The fastest and the median of calls each on a fresh pool built just
    before it, and the median of such calls after a pause."""

    def fresh():
        p = veltrane.ExprPool()
        x = p.symbol("x")
        e = build(veltrane, x)
        return lambda: veltrane.series(e, x, 0, order)

    times = timed_calls(fresh)
    idle = timed_calls(fresh, most=200, pause=0.002)
    return times[0], times[len(times) // 2], idle[len(idle) // 2]


def ours_again(build, order):
    """The fastest of repeated calls on one pool that has answered the call once."""
    p = veltrane.ExprPool()
    x = p.symbol("x")
    e = build(veltrane, x)
    veltrane.series(e, x, 0, order)
    return timed_calls(lambda: lambda: veltrane.series(e, x, 0, order), most=200)[0]


def main():
    have_maxima = shutil.which("maxima") is not None
    print(f"{'series':12s} {'order':>5s} {'veltrane':>11s} {'µs/coef':>8s} {'median':>11s} {'after idle':>11s} "
          f"{'same pool':>11s} {'maxima':>11s} {'ratio':>7s} {'median':>7s}")
    for name, build, text, order, batch in CASES:
        try:
            t, med, idle = ours(build, order)
        except veltrane.SeriesError as refusal:
            print(f"{name:12s} {order:5d} veltrane refuses: {str(refusal).splitlines()[0][:80]}")
            continue
        a = ours_again(build, order)
        line = (f"{name:12s} {order:5d} {t * 1e3:8.3f} ms {t * 1e6 / order:8.2f} {med * 1e3:8.3f} ms "
                f"{idle * 1e3:8.3f} ms {a * 1e3:8.3f} ms")
        if have_maxima:
            m = maxima(text, order, batch)
            line += f" {m * 1e3:8.3f} ms {t / m:7.3f} {med / m:7.3f}" if m else f" {'?':>11s}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
