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

Run with the package on the path, e.g. `PYTHONPATH=py:bench python3
bench/multipoly_speed.py`. Nothing here is asserted.
"""

import shutil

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


def main():
    have_singular = shutil.which("Singular") is not None
    if not have_singular:
        print("Singular is not installed: no Singular figures")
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
