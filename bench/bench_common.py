"""Timing helpers shared by the Python benchmarks."""

import gc
import os
import re
import shutil
import subprocess
import tempfile
import time


def best_of(fn, repeat=5):
    """The fastest of `repeat` calls of fn, in seconds, each after a collection."""
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def per_call(fn, calls=200, repeat=30):
    """The best and the median time per call over `repeat` batches of `calls`
    back-to-back calls (the machine may be shared: the best shows the cost
    itself, the median what a busy machine adds). Unlike best_of, the calls
    follow each other as in a loop of a program, so the figure of a short
    call is not that of waking the signal-polling worker from its sleep."""
    fn()
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        for _ in range(calls):
            fn()
        times.append((time.perf_counter() - t) / calls)
    times.sort()
    return times[0], times[len(times) // 2]


def timed_calls(setup, least=20, most=2000, pause=0.0, span=1.0):
    """Seconds of calls made by setup() (which returns the call to time), at
    least `least` of them and more until `span` seconds have passed, each
    after `pause` seconds of sleep, sorted; the collector paused meanwhile,
    so nothing but the call runs between the clock readings."""
    times = []
    gc.collect()
    gc.disable()
    try:
        start = time.perf_counter()
        while len(times) < least or (time.perf_counter() - start < span and len(times) < most):
            call = setup()
            if pause:
                time.sleep(pause)
            t = time.perf_counter()
            call()
            times.append(time.perf_counter() - t)
    finally:
        gc.enable()
    times.sort()
    return times


def maxima_loop_time(call, batch, span=1.0):
    """Seconds per evaluation of `call` from Maxima's own clock, best of three
    loops of at least `span` seconds each (start-up excluded), or None. The
    clock ticks in steps of 10 ms, so a shorter loop would round the time of
    a fast call to a multiple of the step; `batch` calls run between two
    readings of it."""
    loop = (f"(n:0, t0:elapsed_real_time(), while elapsed_real_time() - t0 < {span} do "
            f"(for i:1 thru {batch} do {call}, n:n + {batch}), (elapsed_real_time() - t0) / n)")
    script = f"display2d:false$ {call}$ best:min({loop}, {loop}, {loop})$ [best];"
    out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                         timeout=600).stdout
    found = re.findall(r"^\[([0-9.eE+-]+)\]$", out, re.M)
    return float(found[-1]) if found else None


def beside_maxima(title, rows):
    """One line per (label, make, Maxima's call, Maxima's batch) row: our
    fastest and median time per call on a fresh pool (make() builds the pool
    and the input and returns the call, timed by timed_calls) and on one pool
    that has answered the call before, beside Maxima's maxima_loop_time, with
    the ratios of our fastest and median over Maxima's figure (the fresh pool
    first, then the same pool). A pool's first nodes are part of a fresh
    call, as in a user's first call; Maxima has no pool to make."""
    have_maxima = shutil.which("maxima") is not None
    print(f"{title:44s} {'fresh':>10s} {'median':>10s} {'same pool':>10s} {'median':>10s} {'maxima':>10s} "
          f"{'ratio':>6s} {'median':>6s} {'same':>6s}")
    for label, make, call, batch in rows:
        fresh = timed_calls(make)
        again = make()
        again()
        same = timed_calls(lambda: again)
        line = (f"{label:44s} {fmt(fresh[0]):>10s} {fmt(fresh[len(fresh) // 2]):>10s} {fmt(same[0]):>10s} "
                f"{fmt(same[len(same) // 2]):>10s}")
        m = maxima_loop_time(call, batch) if have_maxima else None
        if m:
            line += (f" {fmt(m):>10s} {fresh[0] / m:6.2f} {fresh[len(fresh) // 2] / m:6.2f} {same[0] / m:6.2f}")
        else:
            line += f" {'-' if not have_maxima else '?':>10s}"
        print(line, flush=True)


def singular_loop_time(libs, setup, decl, body, reps):
    """Seconds per run of `body` in Singular, after loading the libraries
    `libs`, running `setup` (which defines the ring r and the ideal i) and
    declaring the loop's results with `decl`."""
    loads = "".join(f'LIB "{lib}"; ' for lib in libs)
    script = (f'{loads}system("--ticks-per-sec", 1000000); {setup} int t; int k; {decl}'
              f" t = rtimer; for (k = 1; k <= {reps}; k++) {{ {body} }}"
              f' print(string(rtimer - t)); quit;')
    with tempfile.NamedTemporaryFile("w", suffix=".sing", delete=False) as f:
        f.write(script)
    try:
        out = subprocess.run(["Singular", "-q", f.name], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                             timeout=600).stdout
    finally:
        os.unlink(f.name)
    return int(out.split()[-1]) * 1e-6 / reps


def gp_time(setup, expr, calls):
    """Seconds per evaluation of `expr` in one gp session after `setup`, best
    of three batches of `calls` (gp's own clock, so start-up is not counted);
    None when gp gives no figure."""
    script = (f"{setup} best = 10^9; for(r = 1, 3, t = getabstime(); for(i = 1, {calls}, v = {expr}); "
              f"best = min(best, getabstime() - t)); print(best / {calls}.);")
    out = subprocess.run(["gp", "-q", "-f", "--default", "parisizemax=1000000000"], input=script, capture_output=True,
                         text=True, timeout=600).stdout.split()
    return float(out[-1]) * 1e-3 if out else None


def maxima_time(expr, calls):
    """Seconds per evaluation of `expr` in one Maxima session, best of three
    batches of `calls` (Maxima's elapsed real time); None without a figure."""
    script = (f"display2d:false$ r:{expr}$ best:10^9$ for k:1 thru 3 do (t0:elapsed_real_time(), "
              f"for i:1 thru {calls} do r:{expr}, best:min(best, elapsed_real_time()-t0))$ [best/{calls}];")
    out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                         timeout=600).stdout
    found = re.findall(r"^\[([0-9.eE+-]+)\]$", out, re.M)
    return float(found[-1]) if found else None


def singular_time(setup, reps):
    """Seconds per std(i) in Singular, `setup` defining the ring r and the ideal i."""
    return singular_loop_time(["poly.lib"], setup, "ideal g;", "g = std(i);", reps)


def katsura_exprs(p, n):
    """Katsura-n in the pool p over u0..un: the equations and the variables."""
    us = [p.symbol(f"u{i}") for i in range(n + 1)]

    def u(i):
        i = abs(i)
        return us[i] if i <= n else p.integer(0)

    eqs = [p.add([u(i) for i in range(-n, n + 1)]) - 1]
    for m in range(n):
        eqs.append(p.add([u(i) * u(m - i) for i in range(-n, n + 1)]) - us[m])
    return eqs, us


def cyclic_exprs(p, n):
    """Cyclic-n in the pool p over x0..x(n-1): the equations and the variables."""
    xs = [p.symbol(f"x{i}") for i in range(n)]
    eqs = []
    for d in range(1, n):
        terms = []
        for i in range(n):
            t = xs[i]
            for k in range(1, d):
                t = t * xs[(i + k) % n]
            terms.append(t)
        eqs.append(p.add(terms))
    prod = xs[0]
    for v in xs[1:]:
        prod = prod * v
    eqs.append(prod - 1)
    return eqs, xs


def fmt(seconds):
    return f"{seconds * 1e6:.1f} us" if seconds < 1e-3 else f"{seconds * 1e3:.2f} ms"


def run_gb_workloads(prefix, workloads, ours, sympy_time, have_sympy):
    """One line per (label, builder, order, calls, SymPy text, Singular setup) workload:
    our time beside the peers that are there, with the ratios of ours over theirs."""
    have_singular = shutil.which("Singular") is not None
    if not have_sympy:
        print("SymPy is not importable: no SymPy figures")
    if not have_singular:
        print("Singular is not installed: no Singular figures")
    for label, build, order, calls, sympy_text, singular in workloads:
        t = ours(build, order, calls)
        line = f"{prefix} {label}: veltrane {fmt(t)}"
        if have_sympy and sympy_text is not None:
            s = sympy_time(sympy_text, calls)
            line += f" | SymPy {fmt(s)} | ratio veltrane / SymPy {t / s:.3g}"
        if have_singular:
            s = singular_time(*singular)
            line += f" | Singular {fmt(s)} | ratio veltrane / Singular {t / s:.3g}"
        print(line, flush=True)
