"""Sparse interpolation of Python black boxes: engine time beside the time
spent in the black box.

    PYTHONPATH=py python3 bench/sparse_interp_speed.py

Interpolates a 100-term univariate polynomial (Ben-Or/Tiwari, 200 calls)
and a 50-term polynomial in 6 variables (Zippel), both modulo 2^31 - 1.
The engine time is the wall time of the call minus the time spent inside
the callable; the target is an engine time of at most 10% of the black-box
time.
"""

import random
import time

import veltrane

P = 2**31 - 1


def timed_box(f):
    spent = [0.0, 0]

    def box(x):
        t = time.perf_counter()
        v = f(x)
        spent[0] += time.perf_counter() - t
        spent[1] += 1
        return v
    return box, spent


def run(name, call, f, repeat=5):
    best = None
    for _ in range(repeat):
        box, spent = timed_box(f)
        t = time.perf_counter()
        result = call(box)
        total = time.perf_counter() - t
        engine = total - spent[0]
        if best is None or engine < best[0]:
            best = (engine, spent[0], spent[1], result)
    engine, box_time, calls, result = best
    print(f"{name}: {calls} calls, black box {box_time * 1e3:.2f} ms, engine {engine * 1e3:.2f} ms "
          f"({100 * engine / box_time:.1f}% of the black box)")
    return result


def main():
    rng = random.Random(2024)
    exps = rng.sample(range(0, 1_000_000), 100)
    uni = [(rng.randrange(1, P), e) for e in exps]

    def f1(x):
        return sum(c * pow(x, e, P) for c, e in uni) % P
    got = run("univariate, 100 terms", lambda box: veltrane.sparse_interp_univariate(box, 100, P), f1)
    assert sorted(got, key=lambda t: t[1]) == sorted(uni, key=lambda t: t[1])

    pool = veltrane.ExprPool()
    xs = [pool.symbol(f"x{i}") for i in range(6)]
    keys = set()
    while len(keys) < 50:
        keys.add(tuple(rng.randrange(0, 6) for _ in range(6)))
    multi = [(rng.randrange(1, P), k) for k in sorted(keys)]

    def f2(v):
        acc = 0
        for c, k in multi:
            t = c
            for xi, e in zip(v, k):
                t = t * pow(xi, e, P) % P
            acc += t
        return acc % P
    got = run("6 variables, 50 terms", lambda box: veltrane.sparse_interp(box, xs, 50, 5, P), f2)
    want = {tuple(k): c for c, k in multi}
    trimmed = {}
    for k, c in want.items():
        k = list(k)
        while k and k[-1] == 0:
            k.pop()
        trimmed[tuple(k)] = c
    assert got.terms == trimmed


if __name__ == "__main__":
    main()
