"""integrate() from Python on radicals whose radicand is not a polynomial
(u^m = g, the trigonometric and exponential substitutions) and on
x^(k-1)·h(x^k) (the power pullback), side by side with FriCAS, Maxima and
SymPy, each when it is there.

Our figure is the best warm call: the integrand built once in one pool, then
integrate() timed over repeated calls, the route's acceptance check
included (the first call in the fresh pool is shown beside it). FriCAS's is
its own timer over a loop of 20 calls after a warm-up, Maxima's its elapsed
real time per call over 500 calls after a warm-up, both in one session;
SymPy's is the best of three calls on a cleared cache (cold) and of three
without clearing it (warm). A ratio is the peer's time over ours. Run with
the package on the path: `PYTHONPATH=py python3 bench/algebraic_substitution_speed.py`.
Nothing is asserted; the target (ms per warm call) is printed beside our figure.
"""

import gc
import re
import shutil
import subprocess
import tempfile
import time

import veltrane

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None

FRICAS_LOOP = 20
MAXIMA_LOOP = 500

# name, builder over a module with sqrt (and the pool for rationals), Maxima's
# and FriCAS's text, target ms
WORKLOADS = [
    ("sqrt(tan(x))", lambda m, x, q: m.sqrt(m.tan(x)), "sqrt(tan(x))", 2.6),
    ("cos(x)*sqrt(sin(x))", lambda m, x, q: m.cos(x) * m.sqrt(m.sin(x)), "cos(x)*sqrt(sin(x))", 0.22),
    ("sqrt(1+exp(x))", lambda m, x, q: m.sqrt(1 + m.exp(x)), "sqrt(1+exp(x))", 2.4),
    ("x^2/sqrt(x^6+1)", lambda m, x, q: x**2 / m.sqrt(x**6 + 1), "x^2/sqrt(x^6+1)", 1.4),
]


def ours(build, repeat=300):
    p = veltrane.ExprPool()
    x = p.symbol("x")
    f = build(veltrane, x, p.rational)
    t = time.perf_counter()
    try:
        r = veltrane.integrate(f, x)
        value = r.steps[-1]["rule"] + ": " + str(r.value)
    except veltrane.IntegrationError as e:
        value = e.code
    ours.first = time.perf_counter() - t
    gc.collect()
    best = float("inf")
    for _ in range(repeat):
        t = time.perf_counter()
        try:
            veltrane.integrate(f, x)
        except veltrane.IntegrationError:
            pass
        best = min(best, time.perf_counter() - t)
    return best, value


def maxima_time(text):
    script = (f"display2d:false$ r:integrate({text},x)$ t0:elapsed_real_time()$ "
              f"for i:1 thru {MAXIMA_LOOP} do r:integrate({text},x)$ [(elapsed_real_time()-t0)/{MAXIMA_LOOP}];")
    out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                         timeout=600).stdout
    found = re.findall(r"^\[([0-9.eE+-]+)\]$", out, re.M)
    return float(found[-1]) if found else None


def fricas_time(text):
    script = (f")set message time on\nintegrate({text}, x)\n"
              f"for i in 1..{FRICAS_LOOP} repeat integrate({text}, x)\n)quit\n")
    with tempfile.TemporaryDirectory() as tmp:
        out = subprocess.run(["fricas", "-nosman"], input=script, capture_output=True, text=True, timeout=600,
                             cwd=tmp).stdout
    times = re.findall(r"Time: .*= ([0-9.]+) sec", out)
    return float(times[-1]) / FRICAS_LOOP if times else None


def sympy_times(build):
    x = sympy.Symbol("x")
    f = build(sympy, x, sympy.Rational)
    cold = float("inf")
    for _ in range(3):
        sympy.core.cache.clear_cache()
        t = time.perf_counter()
        sympy.integrate(f, x)
        cold = min(cold, time.perf_counter() - t)
    warm = float("inf")
    for _ in range(3):
        t = time.perf_counter()
        sympy.integrate(f, x)
        warm = min(warm, time.perf_counter() - t)
    return cold, warm


def peer(name, t_ours, t_peer):
    if t_peer is None:
        return f" | {name} -"
    return f" | {name} {t_peer * 1e3:.2f} ms ({t_peer / t_ours:.2f}x)"


def main():
    have_maxima = shutil.which("maxima") is not None
    have_fricas = shutil.which("fricas") is not None
    for what, there in (("FriCAS is not installed", have_fricas), ("Maxima is not installed", have_maxima),
                        ("SymPy is not importable", sympy is not None)):
        if not there:
            print(f"({what}: its column is left out)")
    for name, build, text, target in WORKLOADS:
        t, value = ours(build)
        line = f"{name:20s} veltrane {t * 1e3:.3f} ms (first {ours.first * 1e3:.1f} ms, target {target} ms)"
        if have_fricas:
            line += peer("FriCAS", t, fricas_time(text))
        if have_maxima:
            line += peer("Maxima", t, maxima_time(text))
        if sympy is not None:
            cold, warm = sympy_times(build)
            line += f" | SymPy {cold * 1e3:.0f} / {warm * 1e3:.0f} ms ({warm / t:.0f}x warm)"
        print(line, flush=True)
        print(f"{'':20s} {value[:110]}", flush=True)


if __name__ == "__main__":
    main()
