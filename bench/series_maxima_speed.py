"""series() from Python on Taylor expansions at 0, side by side with Maxima's
taylor when `maxima` is on the path (the ratio is our time over Maxima's):

  tan x, exp(sin x)   to order 20 and to order 100
  1/(1 − x)           to order 100, also per coefficient

Each timing is the best of five calls, each on a fresh pool made before the
call is timed, and beside it the best of five repeated calls on one pool
(the nodes of the result then exist already, as in a program's loop);
Maxima's is its own elapsed real time per call averaged over repeated calls
in one session (start-up excluded). Run with the package on the path, e.g.
`PYTHONPATH=py python3 bench/series_maxima_speed.py` (bench/series_speed.py
compares with SymPy). Nothing here is asserted.
"""

import re
import shutil
import subprocess

import veltrane
from bench_common import best_of

CASES = [
    ("tan x", lambda m, x: m.tan(x), "tan(x)", 20, 200),
    ("exp(sin x)", lambda m, x: m.exp(m.sin(x)), "exp(sin(x))", 20, 200),
    ("tan x", lambda m, x: m.tan(x), "tan(x)", 100, 20),
    ("exp(sin x)", lambda m, x: m.exp(m.sin(x)), "exp(sin(x))", 100, 5),
    ("1/(1-x)", lambda m, x: 1 / (1 - x), "1/(1-x)", 100, 200),
]


def maxima(text, order, repeat):
    """Seconds per call from Maxima's own clock, or None."""
    script = (f"display2d:false$ t0:elapsed_real_time()$ for i:1 thru {repeat} do r:taylor({text},x,0,{order - 1})$ "
              f"[(elapsed_real_time()-t0)/{repeat}];")
    out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                         timeout=600).stdout
    found = re.findall(r"^\[([0-9.eE+-]+)\]$", out, re.M)
    return float(found[-1]) if found else None


def ours(build, order, repeat=5):
    """The best of `repeat` calls, each on a fresh pool built outside the timing."""
    best = float("inf")
    for _ in range(repeat):
        p = veltrane.ExprPool()
        x = p.symbol("x")
        e = build(veltrane, x)
        best = min(best, best_of(lambda: veltrane.series(e, x, 0, order), repeat=1))
    return best


def ours_again(build, order, repeat=5):
    """The best of `repeat` calls on one pool that has answered the call once."""
    p = veltrane.ExprPool()
    x = p.symbol("x")
    e = build(veltrane, x)
    veltrane.series(e, x, 0, order)
    return best_of(lambda: veltrane.series(e, x, 0, order), repeat=repeat)


def main():
    have_maxima = shutil.which("maxima") is not None
    print(f"{'series':24s} {'order':>5s} {'veltrane':>12s} {'µs/coef':>8s} {'same pool':>12s} {'µs/coef':>8s} "
          f"{'maxima':>12s} {'ratio':>7s}")
    for name, build, text, order, repeat in CASES:
        try:
            t = ours(build, order)
        except veltrane.SeriesError as refusal:
            print(f"{name:24s} {order:5d} veltrane refuses: {str(refusal).splitlines()[0][:80]}")
            continue
        a = ours_again(build, order)
        line = f"{name:24s} {order:5d} {t * 1e3:9.3f} ms {t * 1e6 / order:8.2f} {a * 1e3:9.3f} ms {a * 1e6 / order:8.2f}"
        if have_maxima:
            m = maxima(text, order, repeat)
            line += f" {m * 1e3:9.3f} ms {t / m:7.3f}" if m else f" {'?':>12s}"
        print(line)


if __name__ == "__main__":
    main()
