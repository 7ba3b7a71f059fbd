"""CompiledFn.call_batch_buffer at 10^6 points beside numpy evaluating the same
expression on the same arrays, with the ratio of our time over numpy's
(below 1: ours is faster). The small expressions are interpreted (64 distinct
nodes or fewer), the wave sum is native code. Best of five, the two timed in
turns so that both see the same load.

Run with Debian's python (it has numpy) and the package on the path:
`PYTHONPATH=py /usr/bin/python3 bench/batch_numpy_speed.py`. Nothing here is
asserted.
"""

import time

import numpy as np

import veltrane

N = 10**6


def wave(x, sin, exp, cos):
    return sum(sin(i * x) * exp(x / i) + cos(i * x) / (1 + i * x**2) for i in range(1, 21))


def workloads(x, y):
    v = veltrane
    return [
        ("x^3 - 2x + 1", x**3 - 2 * x + 1, [x], lambda a, b: a**3 - 2 * a + 1),
        ("(x + y)^2 * (x - y) + x*y", (x + y)**2 * (x - y) + x * y, [x, y], lambda a, b: (a + b)**2 * (a - b) + a * b),
        ("sin(x) exp(-x^2) + cos(x)^2", v.sin(x) * v.exp(-x**2) + v.cos(x)**2, [x],
         lambda a, b: np.sin(a) * np.exp(-a**2) + np.cos(a)**2),
        ("sqrt(x^2 + y^2) log(y)", v.sqrt(x**2 + y**2) * v.log(y), [x, y],
         lambda a, b: np.sqrt(a**2 + b**2) * np.log(b)),
        ("wave sum of 20 terms (native)", wave(x, v.sin, v.exp, v.cos), [x],
         lambda a, b: wave(a, np.sin, np.exp, np.cos)),
    ]


def main():
    pool = veltrane.ExprPool()
    x = pool.symbol("x")
    y = pool.symbol("y")
    xs = np.linspace(-3.0, 3.0, N)
    ys = np.linspace(0.5, 2.0, N)
    out = np.empty(N)
    for label, expr, inputs, numpy_fn in workloads(x, y):
        f = veltrane.compile_expr(expr, inputs)
        arrays = [xs, ys][:len(inputs)]
        ours = theirs = float("inf")
        for _ in range(5):
            t = time.perf_counter()
            f.call_batch_buffer(arrays, out)
            ours = min(ours, time.perf_counter() - t)
            t = time.perf_counter()
            numpy_fn(xs, ys)
            theirs = min(theirs, time.perf_counter() - t)
        body = "native" if len(label) and "native" in label else "interpreted"
        print(f"{label:34s} ({body:11s}) veltrane {ours * 1e3:8.2f} ms | numpy {theirs * 1e3:8.2f} ms | "
              f"ratio veltrane / numpy {ours / theirs:.3g}", flush=True)


if __name__ == "__main__":
    main()
