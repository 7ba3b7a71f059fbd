"""Parametric Gröbner bases from Python, end to end (conversion of the
expressions, the basis over ℚ(params) with its conditions, the result
object): [a·x − y, c·x + d·y − 1] over ℚ(a, c, d) in lex, and katsura-3
with its first coefficient a parameter in grevlex and in lex, side by side with
SymPy's groebner (parameters as extra variables, the nearest it offers) and
Singular's std over the fraction field when they are installed (ratios are
our time over the peer's).

Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/parametric_groebner_speed.py`. Nothing here is asserted.
"""

import veltrane
from bench_common import best_of, run_gb_workloads

try:
    import sympy
except ImportError:  # the peer is optional
    sympy = None


def two_lines(p):
    x, y = p.symbol("x"), p.symbol("y")
    a, c, d = p.symbol("a"), p.symbol("c"), p.symbol("d")
    return [a * x - y, c * x + d * y - 1], [x, y], [a, c, d]


def katsura3a(p):
    w, x, y, z = (p.symbol(n) for n in "wxyz")
    a = p.symbol("a")
    polys = [a * w**2 + 2 * x**2 + 2 * y**2 + 2 * z**2 - w,
             2 * w * x + 2 * x * y + 2 * y * z - x,
             x**2 + 2 * w * y + 2 * x * z - y,
             w + 2 * x + 2 * y + 2 * z - 1]
    return polys, [w, x, y, z], [a]


# (label, builder, order, calls per timing, SymPy text, Singular ring and ideal)
WORKLOADS = [
    ("[a*x - y, c*x + d*y - 1] over Q(a,c,d) lex", two_lines, "lex", 2000,
     ("[a*x - y, c*x + d*y - 1]", "x y", "a c d", "lex"),
     ("ring r = (0,a,c,d), (x,y), lp; ideal i = a*x-y, c*x+d*y-1;", 2000)),
    ("katsura-3(a) grevlex", katsura3a, "grevlex", 3,
     ("[a*w**2 + 2*x**2 + 2*y**2 + 2*z**2 - w, 2*w*x + 2*x*y + 2*y*z - x, x**2 + 2*w*y + 2*x*z - y,"
      " w + 2*x + 2*y + 2*z - 1]", "w x y z", "a", "grevlex"),
     ("ring r = (0,a), (w,x,y,z), dp; ideal i = a*w2+2x2+2y2+2z2-w, 2wx+2xy+2yz-x, x2+2wy+2xz-y,"
      " w+2x+2y+2z-1;", 5)),
    # SymPy's lex run over Q(a) takes minutes: Singular alone.
    ("katsura-3(a) lex", katsura3a, "lex", 1, None,
     ("ring r = (0,a), (w,x,y,z), lp; ideal i = a*w2+2x2+2y2+2z2-w, 2wx+2xy+2yz-x, x2+2wy+2xz-y,"
      " w+2x+2y+2z-1;", 5)),
]


def ours(build, order, calls):
    p = veltrane.ExprPool()
    polys, vars_, params = build(p)
    compute = veltrane.ParametricGroebnerBasis.compute

    def run():
        for _ in range(calls):
            compute(polys, vars_, params, order)
    return best_of(run, repeat=7) / calls


def sympy_time(text, calls):
    polys_text, gens_text, params_text, order = text
    gens = sympy.symbols(gens_text, seq=True)
    params = sympy.symbols(params_text, seq=True)
    names = {str(s): s for s in (*gens, *params)}
    polys = sympy.sympify(polys_text, locals=names)
    domain = sympy.QQ.frac_field(*params)
    calls = max(1, calls // 20)

    def run():
        for _ in range(calls):
            sympy.groebner(polys, *gens, order=order, domain=domain)
    return best_of(run, repeat=3) / calls


def main():
    run_gb_workloads("parametric groebner", WORKLOADS, ours, sympy_time, sympy is not None)


if __name__ == "__main__":
    main()
