"""Per-call cost of engine calls from Python that do almost no work: the
eigenvalues of [[1]], the integral of x, the derivative of x, the
simplification of x + 1, the series of x, the solution of x - 1 = 0 and of
the differential equation y' = y. Each of these goes through the
signal-polling worker, so the figures are dominated by the fixed cost of a
call: argument conversion, the hand-over to the worker and back, the
engine's set-up and the wrapping of the result. Then integrate(atan(x), x)
beside Maxima's integrate(atan(x), x) (timed inside Maxima, so its start-up
is not counted), with the ratio of our time over Maxima's.

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/call_overhead.py`. Nothing here is asserted.
"""

import shutil
import threading

import veltrane
from bench_common import maxima_time, per_call


def workloads():
    p = veltrane.ExprPool()
    x = p.symbol("x")
    y = p.symbol("y")
    dy = p.symbol("dy")
    one = veltrane.Matrix([[p.integer(1)]])
    sum_ = x + 1
    equation = dy - y
    return [
        ("Matrix([[1]]).eigenvals()", one.eigenvals),
        ("integrate(x, x)", lambda: veltrane.integrate(x, x)),
        ("diff(x, x)", lambda: veltrane.diff(x, x)),
        ("simplify(x + 1)", lambda: veltrane.simplify(sum_)),
        ("series(x, x, 0, 3)", lambda: veltrane.series(x, x, 0, 3)),
        ("solve([x - 1], [x])", lambda: veltrane.solve([sum_ - 2], [x])),
        ("dsolve(dy - y, x, y, [dy])", lambda: veltrane.dsolve(equation, x, y, [dy])),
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
    p = veltrane.ExprPool()
    x = p.symbol("x")
    f = veltrane.atan(x)
    best, median = per_call(lambda: veltrane.integrate(f, x))
    line = f"{'integrate(atan(x), x)':28s} {best * 1e6:8.2f} µs per call (median {median * 1e6:.2f})"
    if shutil.which("maxima") is not None:
        m = maxima_time("integrate(atan(x),x)", 2000)
        if m:
            line += f" | Maxima {m * 1e6:.2f} µs | ratio veltrane / Maxima {best / m:.3g}"
    else:
        line += " | Maxima is not on PATH: no peer figure"
    print(line)


if __name__ == "__main__":
    main()
