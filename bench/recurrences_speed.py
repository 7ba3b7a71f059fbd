"""Recurrences from Python: rsolve on Fibonacci with f(0) = 0, f(1) = 1, on
f(n+1) = 2f(n) + n^5 with f(0) = 1 and on the characteristic polynomial
(x-1)(x-2)(x-3), side by side with SymPy's rsolve (warm: its cache kept,
cold: cleared before each call) and Maxima's solve_rec when they are
available; then asymptotics_from_recurrence with exact terms for the
Catalan and Apery numbers and rsolve's refusal of the characteristic
polynomial x^3 + x + 2^127 - 1, which no peer runs. Each figure is the best
whole Python call; ratios are our time over the peer's, and each line names
the target.

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/recurrences_speed.py`. Nothing here is asserted.
"""

import shutil
import subprocess

import veltrane
from bench_common import best_of

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None

TARGETS_MS = {
    "Fibonacci, f(0)=0, f(1)=1": 1.0,
    "f(n+1) = 2f(n) + n^5, f(0)=1": 2.0,
    "characteristic (x-1)(x-2)(x-3)": 1.0,
    "asymptotics, Catalan with terms": 5.0,
    "asymptotics, Apery with terms": 5.0,
    "refusal of x^3 + x + 2^127 - 1": 1.0,
}


def our_workloads():
    p = veltrane.ExprPool()
    n = p.symbol("n")
    f = lambda s: p.func("f", [n + s])
    fib = f(2) - f(1) - f(0)
    fib_init = {0: p.integer(0), 1: p.integer(1)}
    quintic = f(1) - 2 * f(0) - n**5
    cubic = f(3) - 6 * f(2) + 11 * f(1) - 6 * f(0)
    wide = f(3) + f(1) + (2**127 - 1) * f(0)
    catalan = [[-2, -4], [2, 1]]
    apery = [[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]]

    def refusal():
        try:
            veltrane.rsolve(wide, n, "f")
        except veltrane.RsolveError:
            return
        raise AssertionError("expected a refusal")

    return [
        ("Fibonacci, f(0)=0, f(1)=1", lambda: veltrane.rsolve(fib, n, "f", fib_init)),
        ("f(n+1) = 2f(n) + n^5, f(0)=1", lambda: veltrane.rsolve(quintic, n, "f", {0: p.integer(1)})),
        ("characteristic (x-1)(x-2)(x-3)", lambda: veltrane.rsolve(cubic, n, "f")),
        ("asymptotics, Catalan with terms", lambda: veltrane.asymptotics_from_recurrence(catalan, n, terms=[1])),
        ("asymptotics, Apery with terms", lambda: veltrane.asymptotics_from_recurrence(apery, n, terms=[1, 5])),
        ("refusal of x^3 + x + 2^127 - 1", refusal),
    ]


def sympy_workloads():
    if sympy is None:
        return {}
    n = sympy.symbols("n", integer=True)
    f = sympy.Function("f")
    return {
        "Fibonacci, f(0)=0, f(1)=1": lambda: sympy.rsolve(f(n + 2) - f(n + 1) - f(n), f(n), {f(0): 0, f(1): 1}),
        "f(n+1) = 2f(n) + n^5, f(0)=1": lambda: sympy.rsolve(f(n + 1) - 2 * f(n) - n**5, f(n), {f(0): 1}),
        "characteristic (x-1)(x-2)(x-3)": lambda: sympy.rsolve(f(n + 3) - 6 * f(n + 2) + 11 * f(n + 1) - 6 * f(n),
                                                               f(n)),
    }


MAXIMA = {
    "Fibonacci, f(0)=0, f(1)=1": "solve_rec(f[n+2] = f[n+1] + f[n], f[n], f[0] = 0, f[1] = 1)",
    "f(n+1) = 2f(n) + n^5, f(0)=1": "solve_rec(f[n+1] = 2*f[n] + n^5, f[n], f[0] = 1)",
    "characteristic (x-1)(x-2)(x-3)": "solve_rec(f[n+3] - 6*f[n+2] + 11*f[n+1] - 6*f[n] = 0, f[n])",
}


def maxima_time(command, repeat=5, inner=20):
    """The best of `repeat` in-session timings of the command (ms), each the
    mean of `inner` runs (Maxima's clock is coarse), or None."""
    if shutil.which("maxima") is None:
        return None
    script = ("load(solve_rec)$ showtime: false$ t: []$ "
              f"for i: 1 thru {repeat} do (s: elapsed_real_time(), for j: 1 thru {inner} do {command}, "
              f"t: cons((elapsed_real_time() - s) / {inner}, t))$ print(\"BEST\", lmin(t))$")
    out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                         timeout=300).stdout
    for line in out.splitlines():
        if line.strip().startswith("BEST"):
            return float(line.split()[1]) * 1e3
    return None


def main():
    if sympy is None:
        print("SymPy is not importable: no SymPy figures")
    if shutil.which("maxima") is None:
        print("Maxima is not installed: no Maxima figures")
    theirs = sympy_workloads()
    for label, run in our_workloads():
        t_ours = best_of(run, repeat=21)
        line = f"{label}: veltrane {t_ours * 1e3:.3f} ms (target <= {TARGETS_MS[label]:g} ms)"
        if label in theirs:
            warm = best_of(theirs[label], repeat=5)

            def cold_run(fn=theirs[label]):
                sympy.core.cache.clear_cache()
                fn()
            cold = best_of(cold_run, repeat=3)
            line += (f" | SymPy warm {warm * 1e3:.2f} ms, cold {cold * 1e3:.2f} ms"
                     f" | ratio veltrane / SymPy warm {t_ours / warm:.3g}")
        if label in MAXIMA:
            t_max = maxima_time(MAXIMA[label])
            if t_max:
                line += f" | Maxima {t_max:.2f} ms | ratio veltrane / Maxima {t_ours * 1e3 / t_max:.3g}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
