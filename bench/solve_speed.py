"""solve from Python beside SymPy's solve on the same systems: the circle and
the line [x² + y² − 1, x − y], katsura-2, the parametric [a·x − b] and the
refusal (E-SOLVE-002) of the cubic x³ − 6x² + 11x − 6. Ratios are our time
over SymPy's.

Targets: each call ≤ 5 ms. katsura-2 meets a quartic in u2, so its exact
solve is the same refusal as the cubic's; SymPy solves both.

Run with the package on the path: `PYTHONPATH=py python3 bench/solve_speed.py`.
"""

import veltrane
from bench_common import best_of, fmt, katsura_exprs

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None


def per_call(fn, calls):
    def run():
        for _ in range(calls):
            fn()
    return best_of(run) / calls


def ours(eqs, xs):
    def call():
        try:
            veltrane.solve(eqs, xs)
        except veltrane.SolverError:
            pass
    return call


def sympy_cases():
    x, y, a, b = sympy.symbols("x y a b")
    u0, u1, u2 = sympy.symbols("u0 u1 u2")
    k2 = [u0 + 2 * u1 + 2 * u2 - 1, u0**2 + 2 * u1**2 + 2 * u2**2 - u0, 2 * u0 * u1 + 2 * u1 * u2 - u1]
    return [([x**2 + y**2 - 1, x - y], [x, y]), (k2, [u0, u1, u2]), ([a * x - b], [x]),
            ([x**3 - 6 * x**2 + 11 * x - 6], [x])]


def main():
    p = veltrane.ExprPool()
    x, y, a, b = (p.symbol(n) for n in "xyab")
    k2, us = katsura_exprs(p, 2)
    cases = [("[x^2 + y^2 - 1, x - y]", [x**2 + y**2 - 1, x - y], [x, y], 500),
             ("katsura-2 (E-SOLVE-002)", k2, us, 500),
             ("[a*x - b]", [a * x - b], [x], 2000),
             ("x^3 - 6x^2 + 11x - 6 (E-SOLVE-002)", [x**3 - 6 * x**2 + 11 * x - 6], [x], 2000)]
    peers = sympy_cases() if sympy is not None else None
    if peers is None:
        print("SymPy is not installed: no SymPy figures")
    for k, (label, eqs, xs, calls) in enumerate(cases):
        t = per_call(ours(eqs, xs), calls)
        line = f"solve {label}: veltrane {fmt(t)} (target {fmt(5e-3)})"
        if peers is not None:
            seqs, sxs = peers[k]
            s = per_call(lambda: sympy.solve(seqs, sxs, dict=True), 3)
            line += f" | SymPy solve {fmt(s)} | ratio veltrane / SymPy {t / s:.3g}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
