"""The integral transforms from Python, side by side with SymPy (when it is
importable) and Maxima (when `maxima` is on the path): the Laplace transform
of t³·e^(−2t)·sin t, inverse Laplace transforms of two rational functions of
degree 10, and the Fourier transform of e^(−x²). Each figure is the best of
several runs in a fresh pool (SymPy's cache cleared); Maxima's figures are
the mean of a loop timed inside Maxima.

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/transforms_speed.py`. Nothing here is asserted.
"""

import gc
import shutil
import subprocess
import time

import veltrane

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None


def best_of(fn, repeat=7):
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


# Distinct real poles; and repeated, real and complex poles mixed.
RATIONAL_1 = "1/((s+1)*(s+2)*(s+3)*(s+4)*(s+5)*(s+6)*(s+7)*(s+8)*(s+9)*(s+10))"
RATIONAL_2 = "(s**3+2*s+1)/((s+1)**2*(s+2)*(s+3)*(s**2+1)*(s**2+2*s+5)*(s+4)*(s+5))"


def ours(task):
    def run():
        p = veltrane.ExprPool()
        t, s, x, xi = p.symbol("t"), p.symbol("s"), p.symbol("x"), p.symbol("xi")
        if task == "laplace":
            veltrane.laplace_transform(t**3 * p.func("exp", [-2 * t]) * p.func("sin", [t]), t, s)
        elif task == "fourier":
            veltrane.fourier_transform(p.func("exp", [-x**2]), x, xi)
        else:
            veltrane.inverse_laplace_transform(eval(task, {"s": s}), s, t)
    return best_of(run)


def sympy_time(task):
    def run():
        sympy.core.cache.clear_cache()
        t, s, x, xi = sympy.symbols("t s x xi")
        if task == "laplace":
            sympy.laplace_transform(t**3 * sympy.exp(-2 * t) * sympy.sin(t), t, s, noconds=True)
        elif task == "fourier":
            sympy.fourier_transform(sympy.exp(-x**2), x, xi)
        else:
            sympy.inverse_laplace_transform(eval(task, {"s": s}), s, t)
    return best_of(run, repeat=2)


MAXIMA_FORMS = {
    "laplace": "laplace(t^3*exp(-2*t)*sin(t), t, s)",
    RATIONAL_1: "ilt(" + RATIONAL_1.replace("**", "^") + ", s, t)",
    RATIONAL_2: "ilt(" + RATIONAL_2.replace("**", "^") + ", s, t)",
}


def maxima_time(task, loops=50):
    form = MAXIMA_FORMS.get(task)
    if form is None or shutil.which("maxima") is None:
        return None
    script = (f"t0: elapsed_real_time()$ for i: 1 thru {loops} do {form}$ "
              f"print(\"TIME\", (elapsed_real_time() - t0) / {loops})$")
    out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                         timeout=300).stdout
    for line in out.splitlines():
        if line.strip().startswith("TIME"):
            return float(line.split()[1])
    return None


def main():
    tasks = [("L{t^3 e^(-2t) sin t}", "laplace"), ("inverse Laplace, 10 distinct poles", RATIONAL_1),
             ("inverse Laplace, degree 10 mixed poles", RATIONAL_2), ("Fourier of e^(-x^2)", "fourier")]
    for label, task in tasks:
        line = f"{label}: veltrane {ours(task) * 1e3:.2f} ms"
        m = maxima_time(task)
        if m is not None:
            line += f" | Maxima {m * 1e3:.2f} ms"
        if sympy is not None:
            line += f" | SymPy {sympy_time(task) * 1e3:.1f} ms"
        print(line)
    if sympy is None:
        print("SymPy is not importable: no SymPy figures")


if __name__ == "__main__":
    main()
