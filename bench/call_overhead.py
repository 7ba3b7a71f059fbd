"""Per-call cost of engine calls from Python that do almost no work: the
eigenvalues of [[1]], the integral of x, the derivative of x and the
simplification of x + 1. Each of these goes through the signal-polling
worker, so the figures are dominated by the hand-over to it and back.

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/call_overhead.py`. Nothing here is asserted.
"""

import threading
import time

import veltrane


def per_call(fn, calls=200, repeat=30):
    """The best and the median time per call over `repeat` batches of `calls`
    calls (the machine may be shared: the best shows the cost itself, the
    median what a busy machine adds)."""
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        for _ in range(calls):
            fn()
        times.append((time.perf_counter() - t) / calls)
    times.sort()
    return times[0], times[len(times) // 2]


def workloads():
    p = veltrane.ExprPool()
    x = p.symbol("x")
    one = veltrane.Matrix([[p.integer(1)]])
    sum_ = x + 1
    return [
        ("Matrix([[1]]).eigenvals()", one.eigenvals),
        ("integrate(x, x)", lambda: veltrane.integrate(x, x)),
        ("diff(x, x)", lambda: veltrane.diff(x, x)),
        ("simplify(x + 1)", lambda: veltrane.simplify(sum_)),
    ]


def main():
    for name, fn in workloads():
        fn()
        best, median = per_call(fn)
        print(f"{name:28s} {best * 1e6:8.2f} µs per call (median {median * 1e6:.2f})")
    # The same calls from four Python threads at once: each thread has its
    # own worker, so the figure is the wall time per call of one thread.
    results = {}

    def run(k):
        name, fn = workloads()[0]
        fn()
        results[k] = per_call(fn, calls=100, repeat=20)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    best = max(r[0] for r in results.values())
    median = max(r[1] for r in results.values())
    print(f"{'eigenvals, 4 threads':28s} {best * 1e6:8.2f} µs per call (median {median * 1e6:.2f}, slowest thread)")


if __name__ == "__main__":
    main()
