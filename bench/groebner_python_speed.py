"""Gröbner bases from Python, end to end (conversion of the expressions, the
basis, the result object): the lex basis of [x² + y² − 1, x − y] and the
grevlex basis of cyclic-6, side by side with SymPy's groebner and Singular's
std when they are installed (ratios are our time over the peer's).

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/groebner_python_speed.py`. Nothing here is asserted.
"""

import groebner_speed
import veltrane
from bench_common import best_of, cyclic_exprs, run_gb_workloads

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None


def circle_line(p):
    x, y = p.symbol("x"), p.symbol("y")
    return [x**2 + y**2 - 1, x - y], [x, y]


def cyclic6(p):
    return cyclic_exprs(p, 6)


# (label, builder, order, calls per timing, SymPy text, Singular ring and ideal)
WORKLOADS = [
    ("[x^2 + y^2 - 1, x - y] lex", circle_line, "lex", 2000,
     ("[x**2 + y**2 - 1, x - y]", "x y", "lex"),
     ("ring r = 0, (x,y), lp; ideal i = x2+y2-1, x-y;", 2000)),
    # Written out: Singular's cyclic() needs a library the package may lack.
    ("cyclic-6 grevlex", cyclic6, "grevlex", 1, None,
     ("ring r = 0, (x0,x1,x2,x3,x4,x5), dp; ideal i = " + ", ".join(groebner_speed.cyclic(6)[1]) + ";", 5)),
]


def ours(build, order, calls):
    p = veltrane.ExprPool()
    polys, vars_ = build(p)
    compute = veltrane.GroebnerBasis.compute

    def run():
        for _ in range(calls):
            compute(polys, vars_, order)
    return best_of(run, repeat=7) / calls


def sympy_time(text, calls):
    polys_text, gens_text, order = text
    gens = sympy.symbols(gens_text)
    polys = sympy.sympify(polys_text, locals={str(g): g for g in gens})
    calls = max(1, calls // 20)

    def run():
        for _ in range(calls):
            sympy.groebner(polys, *gens, order=order)
    return best_of(run, repeat=5) / calls


def main():
    run_gb_workloads("groebner", WORKLOADS, ours, sympy_time, sympy is not None)


if __name__ == "__main__":
    main()
