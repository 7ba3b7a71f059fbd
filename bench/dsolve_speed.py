"""dsolve, dsolve_system and series_solve from Python, side by side with
SymPy's dsolve, Maxima's ode2 (or contrib_ode, or desolve for systems) and
FriCAS's solve, each when it is there (ratios are our time over the peer's). Each of our runs builds the equation in a fresh pool and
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

# Linear systems: (label, our states and right-hand sides from (pool, t),
# SymPy's equations from (t, functions, sympy), Maxima's desolve command,
# FriCAS's solve arguments, target ms: the best peer).
SYSTEM_WORKLOADS = [
    ("two-compartment, symbolic ka, ke",
     lambda p, t, v: ([p.symbol("x"), p.symbol("y")],
                      [-p.symbol("ka") * p.symbol("x"), p.symbol("ka") * p.symbol("x") - p.symbol("ke") * p.symbol("y")]),
     lambda t, f, s: [s.Eq(f[0].diff(t), -s.Symbol("ka") * f[0]),
                      s.Eq(f[1].diff(t), s.Symbol("ka") * f[0] - s.Symbol("ke") * f[1])],
     "desolve(['diff(x(t),t) = -ka*x(t), 'diff(y(t),t) = ka*x(t) - ke*y(t)], [x(t), y(t)])", None, 46),
    ("x' = y, y' = -x + sin t",
     lambda p, t, v: ([p.symbol("x"), p.symbol("y")], [p.symbol("y"), -p.symbol("x") + v.sin(t)]),
     lambda t, f, s: [s.Eq(f[0].diff(t), f[1]), s.Eq(f[1].diff(t), -f[0] + s.sin(t))],
     "desolve(['diff(x(t),t) = y(t), 'diff(y(t),t) = -x(t) + sin(t)], [x(t), y(t)])", None, 40),
    ("3x3 [[2,1,0],[1,2,1],[0,1,2]]",
     lambda p, t, v: ([p.symbol("x"), p.symbol("y"), p.symbol("z")],
                      [2 * p.symbol("x") + p.symbol("y"), p.symbol("x") + 2 * p.symbol("y") + p.symbol("z"),
                       p.symbol("y") + 2 * p.symbol("z")]),
     lambda t, f, s: [s.Eq(f[0].diff(t), 2 * f[0] + f[1]), s.Eq(f[1].diff(t), f[0] + 2 * f[1] + f[2]),
                      s.Eq(f[2].diff(t), f[1] + 2 * f[2])],
     "desolve(['diff(x(t),t) = 2*x(t) + y(t), 'diff(y(t),t) = x(t) + 2*y(t) + z(t), "
     "'diff(z(t),t) = y(t) + 2*z(t)], [x(t), y(t), z(t)])",
     "matrix([[2,1,0],[1,2,1],[0,1,2]])$Matrix(Expression Integer), vector([0,0,0])$Vector(Expression Integer), t",
     10),
]

# Series solutions at order 6 about 0: (label, p, q, r as builders of x,
# SymPy's equation, its hint); target 150 ms each (SymPy is the only peer).
SERIES_WORKLOADS = [
    ("y'' + y = 0", lambda p, x: (p.integer(1), p.integer(0), p.integer(1)),
     lambda x, f, s: f.diff(x, 2) + f, "2nd_power_series_ordinary"),
    ("2x*y'' + y' + y = 0", lambda p, x: (2 * x, p.integer(1), p.integer(1)),
     lambda x, f, s: 2 * x * f.diff(x, 2) + f.diff(x) + f, "2nd_power_series_regular"),
    ("x*y'' + y' + y = 0", lambda p, x: (x, p.integer(1), p.integer(1)),
     lambda x, f, s: x * f.diff(x, 2) + f.diff(x) + f, "2nd_power_series_regular"),
]
SERIES_TARGET_MS = 150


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


def fricas_time(equation, prelude="y := operator 'y\n"):
    """Seconds per call in one FriCAS session (its own timer), or None.
    `equation` is the text of solve's arguments after the prelude, or the
    equation solved for y in x."""
    args = equation if not prelude else f"{equation}, y, x"
    script = (f")set message time on\n{prelude}solve({args})\n"
              f"for i in 1..{PEER_LOOP} repeat solve({args})\n)quit\n")
    with tempfile.TemporaryDirectory() as tmp:
        out = subprocess.run(["fricas", "-nosman"], input=script, capture_output=True, text=True, timeout=600,
                             cwd=tmp).stdout
    # The loop is the last statement that reports a time.
    times = re.findall(r"Time: .*= ([0-9.]+) sec", out)
    return float(times[-1]) / PEER_LOOP if times else None


def ours_system(build):
    def run():
        pool = veltrane.ExprPool()
        t = pool.symbol("t")
        states, rhs = build(pool, t, veltrane)
        veltrane.dsolve_system(veltrane.ODE(states, rhs, t))
    run()
    return best_of(run, repeat=21)


def sympy_system_time(build):
    times = []
    for _ in range(3):
        sympy.core.cache.clear_cache()
        t = sympy.Symbol("t")
        fs = [sympy.Function(n)(t) for n in ("x", "y", "z")]
        eqs = build(t, fs, sympy)
        gc.collect()
        start = time.perf_counter()
        sympy.dsolve(eqs, fs[:len(eqs)])
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def fricas_system_time(arguments):
    return fricas_time(arguments, prelude="")


def ours_series(build):
    def run():
        pool = veltrane.ExprPool()
        x = pool.symbol("x")
        pc, qc, rc = build(pool, x)
        veltrane.series_solve(x, pc, qc, rc, pool.integer(0), 6)
    run()
    return best_of(run, repeat=21)


def sympy_series_time(build, hint):
    times = []
    for _ in range(3):
        sympy.core.cache.clear_cache()
        x = sympy.Symbol("x")
        f = sympy.Function("f")(x)
        gc.collect()
        start = time.perf_counter()
        sympy.dsolve(build(x, f, sympy), f, hint=hint, n=6)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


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
    for label, build, peer, maxima, fricas, target in SYSTEM_WORKLOADS:
        t_ours = ours_system(build)
        line = f"dsolve_system {label}: veltrane {t_ours * 1e3:.2f} ms (target {target} ms)"
        if sympy is not None:
            line += ratio_text("SymPy", t_ours, sympy_system_time(peer))
        if have_maxima and maxima is not None:
            line += ratio_text("Maxima", t_ours, maxima_time(maxima))
        if have_fricas and fricas is not None:
            line += ratio_text("FriCAS", t_ours, fricas_system_time(fricas))
        print(line, flush=True)
    for label, build, peer, hint in SERIES_WORKLOADS:
        t_ours = ours_series(build)
        line = f"series_solve {label}, order 6: veltrane {t_ours * 1e3:.2f} ms (target {SERIES_TARGET_MS} ms)"
        if sympy is not None:
            line += ratio_text("SymPy", t_ours, sympy_series_time(peer, hint))
        print(line, flush=True)


if __name__ == "__main__":
    main()
