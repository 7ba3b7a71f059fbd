"""Compiled functions against their peers: numpy, C from gcc -O2 and SymPy's
lambdify. Prints figures and ratios, then a table of each speed target next
to the figure measured in this run; nothing is asserted.

Run with Debian's python (it has numpy) and the package on the path:
`PYTHONPATH=py /usr/bin/python3 bench/compile_speed.py`. The SymPy figures
come from a child process of the first `python3` on PATH that has SymPy
(the pyenv one here), which also imports the module. The workload is a sum of
20 sin·exp and cos/(1 + i·x²) terms at 10^6 points.
"""

import ctypes
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time

import numpy as np

import veltrane

N = 10**6
HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.join(os.path.dirname(HERE), "py")


def best_of(fn, repeat=5):
    best = float("inf")
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def per_call(fn, arg, number):
    """Seconds per call fn(arg), the loop calling fn directly."""
    def loop():
        for _ in range(number):
            fn(arg)
    return best_of(loop, 5) / number


def cpu_seconds():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def processors_used(fn):
    """Processor time over wall time while fn runs: how many processors the
    machine actually gave this process (a loaded machine gives fewer than
    there are workers, and a parallel speed-up cannot exceed it)."""
    c, t = cpu_seconds(), time.perf_counter()
    fn()
    return (cpu_seconds() - c) / max(time.perf_counter() - t, 1e-9)


def wave(x, sin, exp, cos):
    return sum(sin(i * x) * exp(x / i) + cos(i * x) / (1 + i * x**2) for i in range(1, 21))


def main():
    pool = veltrane.ExprPool()
    x = pool.symbol("x")
    e = wave(x, veltrane.sin, veltrane.exp, veltrane.cos)
    xs = np.linspace(-5.0, 5.0, N)
    out = np.empty(N)

    build = best_of(lambda: veltrane.compile_expr(e, [x]))
    f = veltrane.compile_expr(e, [x])
    seq = best_of(lambda: f.call_batch_buffer([xs], out), 3)
    par = best_of(lambda: f.call_batch_buffer_par([xs], out), 3)
    granted = processors_used(lambda: f.call_batch_buffer_par([xs], out))
    ref = np.empty(N)
    f.call_batch_buffer([xs], ref)
    numpy_time = best_of(lambda: wave(xs, np.sin, np.exp, np.cos), 3)
    print(f"compile_expr (native code): {build * 1e3:.1f} ms")
    print(f"10^6 points, call_batch_buffer: {seq * 1e3:.0f} ms; numpy: {numpy_time * 1e3:.0f} ms "
          f"(numpy / ours = {numpy_time / seq:.2f})")
    print(f"call_batch_buffer_par on {os.cpu_count()} processors: {par * 1e3:.0f} ms (speed-up {seq / par:.1f}x; "
          f"processors given to the process meanwhile: {granted:.1f})")

    c_time = None
    gcc = shutil.which("gcc")
    if gcc:
        body = veltrane.emit_c_expr(e, x)
        src = body + textwrap.dedent("""
            void bulk(const double *xs, double *out, long n) {
                for (long i = 0; i < n; ++i) out[i] = f(xs[i]);
            }
            """)
        with tempfile.TemporaryDirectory() as d:
            c_path, so_path = os.path.join(d, "f.c"), os.path.join(d, "f.so")
            with open(c_path, "w") as fh:
                fh.write("#include <math.h>\n" + src)
            subprocess.run([gcc, "-O2", "-shared", "-fPIC", "-o", so_path, c_path, "-lm"], check=True)
            lib = ctypes.CDLL(so_path)
            lib.bulk.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_long]
            c_out = np.empty(N)
            # Alternating runs of both, so that both see the same load.
            c_time = float("inf")
            for _ in range(4):
                c_time = min(c_time, best_of(lambda: lib.bulk(xs.ctypes.data, c_out.ctypes.data, N), 1))
                seq = min(seq, best_of(lambda: f.call_batch_buffer([xs], out), 1))
        print(f"gcc -O2 of emit_c_expr: {c_time * 1e3:.0f} ms (ours / gcc = {seq / c_time:.2f}); "
              f"max relative difference {np.max(np.abs(c_out - ref) / np.maximum(1, np.abs(ref))):.1e}")

    sq = veltrane.compile_expr(x * x, [x])
    point = [3.0]
    sq_call = per_call(sq, point, 200000)
    half = [0.5]
    wave_call = per_call(f, half, 100000)
    print(f"single call f([3.0]) of x*x: {sq_call * 1e6:.2f} us; of the wave sum: {wave_call * 1e6:.2f} us")

    p = veltrane.horner(sum((k + 1) * x**k for k in range(60)), x)
    poly = sum((k + 1) * x**k for k in range(60))
    horner_time = best_of(lambda: veltrane.horner(poly, x), 20)
    print(f"horner of degree 59: {horner_time * 1e3:.3f} ms ({type(p).__name__})")

    peer = sympy_peer()
    if peer:
        build_s, call_s, sq_s, batch_s = peer
        print(f"SymPy lambdify: build {build_s * 1e3:.1f} ms; 'math' single call {call_s * 1e6:.2f} us "
              f"(lambdify / ours = {call_s / wave_call:.1f}); x*x {sq_s * 1e6:.2f} us "
              f"(ratio {sq_s / sq_call:.2f}); 'math' loop over 10^6 points {batch_s * 1e3:.0f} ms "
              f"(ratio {batch_s / seq:.1f})")

    rows = [
        ("compile_expr of the wave sum", "<= 30 ms", f"{build * 1e3:.1f} ms", build <= 0.030),
        ("batch of 10^6 points against gcc -O2", "<= 1.3x",
         f"{seq / c_time:.2f}x" if c_time else "no gcc", c_time is not None and seq <= 1.3 * c_time),
        (f"call_batch_buffer_par speed-up", ">= 5x", f"{seq / par:.1f}x ({granted:.1f} processors given)",
         seq >= 5 * par),
        ("single call f([3.0]) of x*x", "<= 0.3 us", f"{sq_call * 1e6:.2f} us", sq_call <= 0.3e-6),
        ("single call f([0.5]) of the wave sum", "<= 1 us", f"{wave_call * 1e6:.2f} us", wave_call <= 1e-6),
        ("horner of degree 59 (Maxima 0.8 ms)", "<= 0.8 ms", f"{horner_time * 1e3:.3f} ms", horner_time <= 0.8e-3),
    ]
    print()
    print(f"{'target':40} {'goal':>10}  {'measured':32} met")
    for name, goal, got, met in rows:
        print(f"{name:40} {goal:>10}  {got:32} {'yes' if met else 'NO'}")


def sympy_peer():
    code = textwrap.dedent("""
        import time, sympy
        x = sympy.Symbol("x")
        e = sum(sympy.sin(i * x) * sympy.exp(x / i) + sympy.cos(i * x) / (1 + i * x**2) for i in range(1, 21))
        def best(fn, arg, n, r=5):
            b = float("inf")
            for _ in range(r):
                t = time.perf_counter()
                for _ in range(n):
                    fn(arg)
                b = min(b, time.perf_counter() - t)
            return b / n
        t = time.perf_counter(); f = sympy.lambdify(x, e, "math"); build = time.perf_counter() - t
        g = sympy.lambdify(x, x * x, "math")
        call = best(f, 0.5, 20000)
        sq = best(g, 3.0, 200000)
        pts = [k * 1e-5 for k in range(100000)]
        t = time.perf_counter(); [f(v) for v in pts]; batch = (time.perf_counter() - t) * 10
        print(build, call, sq, batch)
        """)
    for exe in ("python3",):
        path = shutil.which(exe)
        if not path or os.path.realpath(path) == os.path.realpath(sys.executable):
            continue
        r = subprocess.run([path, "-c", code], capture_output=True, text=True, timeout=600)
        if r.returncode == 0:
            return [float(v) for v in r.stdout.split()]
    return None


if __name__ == "__main__":
    main()
