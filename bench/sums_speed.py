"""Sums and products from Python: Σ_{k=0}^{n} k¹⁰, Σ (4k+1)·k!/(2k+1)!, the
refusal of 1/(k²+1), Σ_{k≥1} 1/k², ∏_{k=1}^{n} (2k+1), and the refusals of
k^(2³¹−1) and Γ(10⁶k+1) past the size ceiling, side by side with SymPy
(gosper_sum, gosper_term, summation, product) and Maxima (nusum, simpsum)
when they are available. Each figure is the whole Python call; SymPy is
timed warm (its cache kept) and cold (cleared before each call); ratios
are our time over the peer's.

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/sums_speed.py`. Nothing here is asserted.
"""

import shutil
import subprocess
import time

import veltrane
from bench_common import best_of

try:
    import sympy
    from sympy.concrete.gosper import gosper_sum, gosper_term
except ImportError:  # the peer is optional
    sympy = None


def our_workloads():
    p = veltrane.ExprPool()
    k, n = p.symbol("k"), p.symbol("n")
    inf = p.pos_infinity()
    gamma = lambda u: p.func("gamma", [u])

    def refused(call, exc):
        def run():
            try:
                call()
            except exc:
                return
            raise AssertionError("expected a refusal")
        return run

    return [
        ("sum k^10, k = 0..n", lambda: veltrane.sum_definite(k**10, k, 0, n)),
        ("sum (4k+1) k!/(2k+1)!", lambda: veltrane.sum_indefinite((4 * k + 1) * gamma(k + 1) / gamma(2 * k + 2), k)),
        ("refusal of 1/(k^2+1)", refused(lambda: veltrane.sum_indefinite(1 / (k**2 + 1), k), veltrane.SumError)),
        ("sum 1/k^2, k = 1..oo", lambda: veltrane.sum_definite(1 / k**2, k, 1, inf)),
        ("prod (2k+1), k = 1..n", lambda: veltrane.product_definite(2 * k + 1, k, 1, n)),
        ("refusal of k^(2^31-1)", refused(lambda: veltrane.sum_indefinite(k**(2**31 - 1), k), veltrane.SumError)),
        ("refusal of gamma(10^6 k+1)",
         refused(lambda: veltrane.sum_indefinite(gamma(10**6 * k + 1), k), veltrane.SumError)),
    ]


def sympy_workloads():
    if sympy is None:
        return {}
    k, n = sympy.symbols("k n", integer=True, nonnegative=True)
    f = sympy.factorial
    return {
        "sum k^10, k = 0..n": lambda: gosper_sum(k**10, (k, 0, n)),
        "sum (4k+1) k!/(2k+1)!": lambda: gosper_sum((4 * k + 1) * f(k) / f(2 * k + 1), (k, 0, n)),
        "refusal of 1/(k^2+1)": lambda: gosper_term(1 / (k**2 + 1), k),
        "sum 1/k^2, k = 1..oo": lambda: sympy.summation(1 / k**2, (k, 1, sympy.oo)),
        "prod (2k+1), k = 1..n": lambda: sympy.product(2 * k + 1, (k, 1, n)),
    }


MAXIMA = {
    "sum k^10, k = 0..n": "load(solve_rec)$ nusum(k^10, k, 0, n);",
    "sum (4k+1) k!/(2k+1)!": "load(solve_rec)$ nusum((4*k+1)*k!/(2*k+1)!, k, 0, n);",
    "refusal of 1/(k^2+1)": "load(solve_rec)$ nusum(1/(k^2+1), k, 0, n);",
    "sum 1/k^2, k = 1..oo": "simpsum: true$ sum(1/k^2, k, 1, inf);",
}


def maxima_time(command, repeat=5):
    """The best of `repeat` in-session timings of the command (ms), or None."""
    if shutil.which("maxima") is None:
        return None
    script = (f"{command.split('$')[0]}$ showtime: false$ "
              f"t: [];  for i: 1 thru {repeat} do (s: elapsed_real_time(), {command.split('$ ', 1)[1].rstrip(';')}, "
              "t: cons(elapsed_real_time() - s, t))$ print(\"BEST\", lmin(t))$")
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
        line = f"{label}: veltrane {t_ours * 1e3:.3f} ms"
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
            if t_max is not None:
                line += f" | Maxima {t_max:.2f} ms | ratio veltrane / Maxima {t_ours * 1e3 / t_max:.3g}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
