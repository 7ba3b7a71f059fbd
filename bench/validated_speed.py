"""The validated-bounds figures: two sign proofs, a verified integral at two
orders, and the Ctrl-C latency of a long bound_on_box. With --peer, the two
sign problems are also decided by plain interval bisection with mpmath's
`iv` arithmetic (the peer), for comparison.

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/validated_speed.py [--peer]`. Nothing here is asserted.
"""

import _thread
import sys
import threading
import time

import veltrane

TRUE_GAUSS = "0.74682413281242702539946743613185300535"


def timed(fn):
    t = time.perf_counter()
    out = fn()
    return out, time.perf_counter() - t


def sign_problems(pool):
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    cube = 1 + x**2 + y**2 + z**2 - x * y * z
    motzkin = x**4 * y**2 + x**2 * y**4 - 3 * x**2 * y**2 + 1 + pool.rational(1, 100)
    return [
        ("1 + x² + y² + z² − xyz > 0 on [−1, 1]³", cube, [(x, -1, 1), (y, -1, 1), (z, -1, 1)],
         lambda a, b, c: 1 + a**2 + b**2 + c**2 - a * b * c, 3),
        ("Motzkin + 1/100 > 0 on [−2, 2]²", motzkin, [(x, -2, 2), (y, -2, 2)],
         lambda a, b: a**4 * b**2 + a**2 * b**4 - 3 * a**2 * b**2 + 1 + __import__("mpmath").mpf(1) / 100, 2),
    ]


def peer_bisection(f, box):
    """Boxes visited by interval bisection until f > 0 is shown on each."""
    import mpmath
    iv = mpmath.iv
    stack = [[(lo, hi) for _, lo, hi in box]]
    boxes = 0
    while stack:
        b = stack.pop()
        boxes += 1
        val = f(*[iv.mpf([lo, hi]) for lo, hi in b])
        if val.a > 0:
            continue
        widths = [hi - lo for lo, hi in b]
        k = widths.index(max(widths))
        lo, hi = b[k]
        mid = (lo + hi) / 2
        stack.append(b[:k] + [(lo, mid)] + b[k + 1:])
        stack.append(b[:k] + [(mid, hi)] + b[k + 1:])
    return boxes


def ctrl_c_latency():
    pool = veltrane.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    e = veltrane.exp(veltrane.sin(3 * x * y)) * veltrane.cos(x + y)
    sent = []

    def interrupt():
        sent.append(time.perf_counter())
        _thread.interrupt_main()

    timer = threading.Timer(0.5, interrupt)
    timer.start()
    try:
        veltrane.bound_on_box(e, [(x, -3, 3), (y, -3, 3)], tol=0.0, max_subdivisions=10**9)
    except KeyboardInterrupt:
        return time.perf_counter() - sent[0]
    finally:
        timer.cancel()
    return float("nan")


def main():
    pool = veltrane.ExprPool()
    for name, e, box, f, _ in sign_problems(pool):
        verdict, secs = timed(lambda: veltrane.verified_sign(e, box, "positive"))
        line = f"verified_sign({name}): {verdict} in {secs * 1e3:.1f} ms"
        if "--peer" in sys.argv:
            boxes, psecs = timed(lambda: peer_bisection(f, box))
            line += f" | mpmath iv bisection: {boxes} boxes, {psecs * 1e3:.1f} ms"
        print(line)
    x = pool.symbol("x")
    for order in (8, 16):
        enc, secs = timed(lambda: veltrane.verified_integral(veltrane.exp(-x**2), x, 0, 1, order=order, tol=1e-30))
        inside = enc.lower <= float(TRUE_GAUSS) <= enc.upper
        print(f"verified_integral(exp(−x²), 0, 1, tol=1e-30, order={order}): {enc} in {secs * 1e3:.1f} ms,"
              f" true value inside (at double precision): {inside}")
    print(f"Ctrl-C latency of a long bound_on_box: {ctrl_c_latency() * 1e3:.1f} ms")


main()
