"""dsolve from Python, side by side with SymPy's dsolve, Maxima's ode2 (or
contrib_ode) and FriCAS's solve, each when it is there (ratios are our time
over the peer's). Each of our runs builds the equation in a fresh pool and
includes the verification of the answer; no peer verifies its answer.
SymPy's figure is the median of 3 runs with its cache cleared; Maxima's and
FriCAS's are the mean of a loop of 50 calls after a warm-up, inside one
session. The target of each row is the best peer figure measured on this
machine when the work was planned ("-" where no peer answers).

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/dsolve_speed.py`. Nothing here is asserted.
"""

import gc
import re
import shutil
import statistics
import subprocess
import tempfile
import time

import veltrane
from bench_common import best_of

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None


# (label, order, our F(x, y, [y', y'', y'''], veltrane), SymPy's equation in
# x, f(x), sympy, Maxima command, FriCAS equation (y the operator), target ms)
WORKLOADS = [
    ("y' = y", 1, lambda x, y, d, v: d[0] - y, lambda x, f, s: f.diff(x) - f,
     None, None, 3),
    ("y' = x*y^2", 1, lambda x, y, d, v: d[0] - x * y**2, lambda x, f, s: f.diff(x) - x * f**2,
     None, None, 3),
    ("y' = -2y/x + x", 1, lambda x, y, d, v: d[0] + 2 * y / x - x, lambda x, f, s: f.diff(x) + 2 * f / x - x,
     None, None, 5),
    ("y = x*y' + y'^2", 1, lambda x, y, d, v: y - x * d[0] - d[0] ** 2,
     lambda x, f, s: f - x * f.diff(x) - f.diff(x) ** 2, None, None, 21),
    ("y' = x*e^y", 1, lambda x, y, d, v: d[0] - x * v.exp(y), lambda x, f, s: f.diff(x) - x * s.exp(f),
     None, None, 9),
    ("y' = (y - x)^2 + 1", 1, lambda x, y, d, v: d[0] - (y - x) ** 2 - 1,
     lambda x, f, s: f.diff(x) - (f - x) ** 2 - 1,
     "contrib_ode('diff(y,x) = (y-x)^2+1, y, x)", "D(y x, x) = (y x - x)^2 + 1", 35),
    ("(x + 2y)y' + 2x + y = 0", 1, lambda x, y, d, v: (x + 2 * y) * d[0] + 2 * x + y,
     lambda x, f, s: (x + 2 * f) * f.diff(x) + 2 * x + f,
     "ode2((x+2*y)*'diff(y,x) + 2*x + y = 0, y, x)", "(x + 2*y x)*D(y x, x) + 2*x + y x = 0", 12),
    ("(x^2 + xy)y' + 3xy + y^2 = 0", 1, lambda x, y, d, v: (x**2 + x * y) * d[0] + 3 * x * y + y**2,
     lambda x, f, s: (x**2 + x * f) * f.diff(x) + 3 * x * f + f**2,
     "ode2((x^2+x*y)*'diff(y,x) + 3*x*y + y^2 = 0, y, x)",
     "(x^2 + x*y x)*D(y x, x) + 3*x*y x + (y x)^2 = 0", 12.5),
    ("y' = y/x + e^(-y/x)", 1, lambda x, y, d, v: d[0] - y / x - v.exp(-y / x),
     lambda x, f, s: f.diff(x) - f / x - s.exp(-f / x),
     "ode2('diff(y,x) = y/x + exp(-y/x), y, x)", "D(y x, x) = y x/x + exp(-y x/x)", 52),
    ("y'' + y = sin x", 2, lambda x, y, d, v: d[1] + y - v.sin(x),
     lambda x, f, s: f.diff(x, 2) + f - s.sin(x),
     "ode2('diff(y,x,2) + y = sin(x), y, x)", "D(y x, x, 2) + y x = sin(x)", 28),
    ("y''' - y = 0", 3, lambda x, y, d, v: d[2] - y, lambda x, f, s: f.diff(x, 3) - f,
     None, "D(y x, x, 3) - y x = 0", 13),
    ("x^2y'' + xy' - y = x", 2, lambda x, y, d, v: x**2 * d[1] + x * d[0] - y - x,
     lambda x, f, s: x**2 * f.diff(x, 2) + x * f.diff(x) - f - x,
     "ode2(x^2*'diff(y,x,2) + x*'diff(y,x) - y = x, y, x)",
     "x^2*D(y x, x, 2) + x*D(y x, x) - y x = x", 5.4),
    ("y'' - 2y' + y = e^x", 2, lambda x, y, d, v: d[1] - 2 * d[0] + y - v.exp(x),
     lambda x, f, s: f.diff(x, 2) - 2 * f.diff(x) + f - s.exp(x),
     "ode2('diff(y,x,2) - 2*'diff(y,x) + y = exp(x), y, x)", "D(y x, x, 2) - 2*D(y x, x) + y x = exp(x)", 5.8),
    ("xy'' - (x + 1)y' + y = 0", 2, lambda x, y, d, v: x * d[1] - (x + 1) * d[0] + y,
     lambda x, f, s: x * f.diff(x, 2) - (x + 1) * f.diff(x) + f,
     None, "x*D(y x, x, 2) - (x + 1)*D(y x, x) + y x = 0", 40),
]

PEER_LOOP = 50


def ours(build, order):
    def run():
        pool = veltrane.ExprPool()
        x, y = pool.symbol("x"), pool.symbol("y")
        ds = [pool.symbol(n) for n in ("d1", "d2", "d3")]
        veltrane.dsolve(build(x, y, ds, veltrane), x, y, ds[:order])
    run()  # the first call of the process sets up the function registry
    return best_of(run, repeat=21)


def sympy_time(build):
    times = []
    for _ in range(3):
        sympy.core.cache.clear_cache()
        x = sympy.Symbol("x")
        f = sympy.Function("f")(x)
        gc.collect()
        t = time.perf_counter()
        sympy.dsolve(build(x, f, sympy), f)
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def maxima_time(command):
    """Seconds per call in one Maxima session, or None."""
    script = (f"load(contrib_ode)$ showtime: false$ {command}$ s: elapsed_real_time()$ "
              f"for i: 1 thru {PEER_LOOP} do {command}$ print(\"MEAN\", (elapsed_real_time() - s) / {PEER_LOOP})$")
    out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                         timeout=600).stdout
    for line in out.splitlines():
        if line.strip().startswith("MEAN"):
            return float(line.split()[1])
    return None


def fricas_time(equation):
    """Seconds per call in one FriCAS session (its own timer), or None."""
    script = (f")set message time on\ny := operator 'y\nsolve({equation}, y, x)\n"
              f"for i in 1..{PEER_LOOP} repeat solve({equation}, y, x)\n)quit\n")
    with tempfile.TemporaryDirectory() as tmp:
        out = subprocess.run(["fricas", "-nosman"], input=script, capture_output=True, text=True, timeout=600,
                             cwd=tmp).stdout
    # The loop is the last statement that reports a time.
    times = re.findall(r"Time: .*= ([0-9.]+) sec", out)
    return float(times[-1]) / PEER_LOOP if times else None


def ratio_text(name, t_ours, t_peer):
    if t_peer is None:
        return f" | {name} no answer"
    return f" | {name} {t_peer * 1e3:.1f} ms | ratio veltrane / {name} {t_ours / t_peer:.3g}"


def main():
    have_maxima = shutil.which("maxima") is not None
    have_fricas = shutil.which("fricas") is not None
    for peer, there in (("SymPy is not importable", sympy is not None), ("Maxima is not installed", have_maxima),
                        ("FriCAS is not installed", have_fricas)):
        if not there:
            print(f"{peer}: no figures for it")
    for label, order, build, peer, maxima, fricas, target in WORKLOADS:
        t_ours = ours(build, order)
        line = f"dsolve {label}: veltrane {t_ours * 1e3:.2f} ms (target {target} ms)"
        if sympy is not None:
            line += ratio_text("SymPy", t_ours, sympy_time(peer))
        if have_maxima and maxima is not None:
            line += ratio_text("Maxima", t_ours, maxima_time(maxima))
        if have_fricas and fricas is not None:
            line += ratio_text("FriCAS", t_ours, fricas_time(fricas))
        print(line, flush=True)


if __name__ == "__main__":
    main()
