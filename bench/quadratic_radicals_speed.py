"""integrate() from Python on square roots of quadratics that need √a as a
symbol (the general Euler substitution), a rational point of the conic, or
arcsines, side by side with FriCAS, Maxima and SymPy, each when it is there.

The timing rules are those of genus0_integrate_speed.py (whose helpers this
reuses): our best warm call in one pool, acceptance check included; FriCAS
over 20 calls, Maxima over 500, both warm in one session; SymPy cold and
warm. A ratio is the peer's time over ours. Run with the package on the
path: `PYTHONPATH=py python3 bench/quadratic_radicals_speed.py`. Nothing is
asserted; the target (ms per warm call: the best peer) is printed beside
our figure.
"""

import genus0_integrate_speed as g

g.WORKLOADS = [
    ("x^2*sqrt(2x^2+3x+5)", lambda m, x, q: x**2 * m.sqrt(2 * x**2 + 3 * x + 5), "x^2*sqrt(2*x^2+3*x+5)", 0.70),
    ("1/(x*sqrt(2-x^2))", lambda m, x, q: 1 / (x * m.sqrt(2 - x**2)), "1/(x*sqrt(2-x^2))", 0.44),
    ("sqrt(1-x^2)", lambda m, x, q: m.sqrt(1 - x**2), "sqrt(1-x^2)", 0.60),
    ("1/sqrt(2x-x^2)", lambda m, x, q: 1 / m.sqrt(2 * x - x**2), "1/sqrt(2*x-x^2)", 0.56),
]

if __name__ == "__main__":
    g.main()
