"""Kernel speed from Python: node creation, long sums, rewriting, side by side
with SymPy when it is importable (the ratio is SymPy's time over ours).

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/kernel_speed.py`. The long-sum workloads run in child processes so that
each one's peak memory (ru_maxrss) is its own. Nothing here is asserted.
"""

import gc
import os
import resource
import subprocess
import sys
import time

import veltrane
from bench_common import best_of

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None


def best_of_fresh(make, repeat=5):
    """Best time of run() over fresh (run = make()) workloads: a new pool for
    us, an empty cache for SymPy, so no repetition reuses an earlier one."""
    best = float("inf")
    for _ in range(repeat):
        if sympy is not None:
            sympy.core.cache.clear_cache()
        run = make()
        gc.collect()
        t = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - t)
    return best


def row(name, ours, peer, unit, scale):
    line = f"{name:<28} {ours * scale:10.3f} {unit}"
    if peer is not None:
        line += f"   sympy {peer * scale:10.3f} {unit}   ratio {peer / ours:8.1f}x"
    print(line, flush=True)


N = 100_000


def v_integers():
    p = veltrane.ExprPool()
    values = list(range(1000, 1000 + N))
    integer = p.integer
    t = time.perf_counter()
    for v in values:
        integer(v)
    return (time.perf_counter() - t) / N


_fresh = iter(range(1, 10**6))


def s_integers():
    sympy.core.cache.clear_cache()
    start = next(_fresh) * 10**7
    values = list(range(start, start + N))
    Integer = sympy.Integer
    t = time.perf_counter()
    for v in values:
        Integer(v)
    return (time.perf_counter() - t) / N


def v_symbols():
    p = veltrane.ExprPool()
    names = [f"s{i}" for i in range(N)]
    symbol = p.symbol
    t = time.perf_counter()
    for s in names:
        symbol(s)
    return (time.perf_counter() - t) / N


def s_symbols():
    sympy.core.cache.clear_cache()
    k = next(_fresh)
    names = [f"q{i}_{k}" for i in range(N)]
    Symbol = sympy.Symbol
    t = time.perf_counter()
    for s in names:
        Symbol(s)
    return (time.perf_counter() - t) / N


def v_mul():
    p = veltrane.ExprPool()
    xs = [p.symbol(f"a{i}") for i in range(N)]
    y = p.symbol("y")
    t = time.perf_counter()
    for a in xs:
        a * y
    return (time.perf_counter() - t) / N


def s_mul():
    sympy.core.cache.clear_cache()
    k = next(_fresh)
    xs = [sympy.Symbol(f"m{i}_{k}") for i in range(N)]
    y = sympy.Symbol("y")
    t = time.perf_counter()
    for a in xs:
        a * y
    return (time.perf_counter() - t) / N


def build_sum(n, mod, tag=""):
    """n symbols, n integers, n products, one sum of the products."""
    if mod is veltrane:
        p = veltrane.ExprPool()
        syms = [p.symbol(f"x{i}") for i in range(n)]
        ints = [p.integer(i + 2) for i in range(n)]
        return p.add([c * s for c, s in zip(ints, syms)])
    syms = [sympy.Symbol(f"x{i}{tag}") for i in range(n)]
    ints = [sympy.Integer(i + 2) for i in range(n)]
    return sympy.Add(*[c * s for c, s in zip(ints, syms)])


def expanded_power(mod):
    if mod is veltrane:
        p = veltrane.ExprPool()
        x, y, z, w = (p.symbol(c) for c in "xyzw")
        e = (x + y + z + w + 1) ** 5
        return lambda: veltrane.simplify_expanded(e)
    x, y, z, w = sympy.symbols("x y z w")
    e = (x + y + z + w + 1) ** 5
    return lambda: sympy.expand(e)


def repeated_diff(mod, times=20):
    """run() differentiates the same product `times` times (a new pool and an
    empty SymPy cache per run, so the first call of each run is cold)."""
    if mod is veltrane:
        p = veltrane.ExprPool()
        x = p.symbol("x")
        e = veltrane.sin(x) * veltrane.cos(x) * veltrane.exp(x) * veltrane.log(x) * veltrane.atan(x)
        d = veltrane.diff
    else:
        x = sympy.Symbol("x")
        e = sympy.sin(x) * sympy.cos(x) * sympy.exp(x) * sympy.log(x) * sympy.atan(x)
        d = sympy.diff

    def run():
        for _ in range(times):
            if mod is sympy:
                sympy.core.cache.clear_cache()
            d(e, x)

    return run


# --- the long-sum workloads, one child process each ----------------------------------

def long_sum_child(form, n):
    p = veltrane.ExprPool()
    terms = [p.integer(2) * p.symbol(f"t{i}") for i in range(n)]
    t = time.perf_counter()
    if form == "sum":
        e = sum(terms)
    elif form == "loop":
        e = terms[0]
        for term in terms[1:]:
            e = e + term
    else:
        e = p.add(terms)
    length = len(e.node()[1])
    elapsed = time.perf_counter() - t
    peak_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"{elapsed} {peak_kib} {length}")


def long_sum(form, n):
    def limit():  # a runaway child ends in MemoryError, not in the machine's swap
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))

    try:
        out = subprocess.run([sys.executable, __file__, "--long-sum", form, str(n)], capture_output=True, text=True,
                             env=os.environ, check=False, timeout=120, preexec_fn=limit)
    except subprocess.TimeoutExpired:
        return None
    if out.returncode != 0:
        return None
    elapsed, peak_kib, length = out.stdout.split()
    return float(elapsed), int(peak_kib) / 1024, int(length)


def main():
    have_peer = sympy is not None
    print(f"veltrane {veltrane.version()}" + (f", sympy {sympy.__version__}" if have_peer else ", sympy absent"))
    # The figures below are times on a shared machine: the load says how far to trust them.
    print("load average %.2f %.2f %.2f on %d cores" % (*os.getloadavg(), os.cpu_count() or 0))
    print("-- node creation (per node, best of 3)")
    for name, ours, peer in [("new small Integer", v_integers, s_integers), ("new Symbol", v_symbols, s_symbols),
                             ("new 2-arg mul", v_mul, s_mul)]:
        o = min(ours() for _ in range(3))
        s = min(peer() for _ in range(3)) if have_peer else None
        row(name, o, s, "us", 1e6)

    print("-- build_sum_20000 (20000 symbols, integers and products, one add)")
    o = best_of(lambda: build_sum(20000, veltrane), 5)
    s = best_of_fresh(lambda: lambda: build_sum(20000, sympy, f"_{next(_fresh)}"), 1) if have_peer else None
    row("build_sum_20000", o, s, "ms", 1e3)

    print("-- rewriting")
    o = best_of_fresh(lambda: expanded_power(veltrane), 10)
    s = best_of_fresh(lambda: expanded_power(sympy), 10) if have_peer else None
    row("expand (x+y+z+w+1)**5", o, s, "ms", 1e3)
    times = 20
    o = best_of_fresh(lambda: repeated_diff(veltrane, times), 5) / times
    s = best_of_fresh(lambda: repeated_diff(sympy, times), 5) / times if have_peer else None
    row("diff sin*cos*exp*log*atan", o, s, "ms", 1e3)

    print("-- long sums (one child process each: time, peak memory, terms)")
    for form in os.environ.get("KERNEL_SPEED_SUMS", "add sum loop").split():
        for n in (10**5, 10**6):
            r = long_sum(form, n)
            if r is None:
                print(f"{form:>4} of {n:>8} terms: failed (over 4 GiB or 120 s)")
            else:
                print(f"{form:>4} of {n:>8} terms: {r[0]:8.3f} s  peak {r[1]:8.1f} MiB  ({r[2]} terms)", flush=True)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--long-sum":
        long_sum_child(sys.argv[2], int(sys.argv[3]))
    else:
        main()
