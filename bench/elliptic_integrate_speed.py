"""integrate() from Python on genus-one integrands answered with elliptic
integrals: 1/sqrt((x^2+1)(x^2+4)) and 1/sqrt(x^3-x) (first kind) and
sqrt(x^3-x) (a fitted combination of algebraic, EllipticF and EllipticE
terms), side by side with FriCAS, Maxima and SymPy, each when it is there.

Our figure is the best warm call: the integrand built once in one pool, then
integrate() timed over repeated calls, the gate's check included (the first
call in the fresh pool is shown beside it). The peers' figures are measured
as in genus0_integrate_speed.py, whose timing helpers this reuses. Run with
the package on the path: `PYTHONPATH=py python3 bench/elliptic_integrate_speed.py`.
Nothing is asserted; the target (ms per warm call) is printed beside our figure.
"""

import genus0_integrate_speed as g

# name, builder, Maxima's and FriCAS's text, target ms
g.WORKLOADS = [
    ("1/sqrt((x^2+1)(x^2+4))", lambda m, x, q: 1 / m.sqrt((x**2 + 1) * (x**2 + 4)), "1/sqrt((x^2+1)*(x^2+4))", 3.0),
    ("1/sqrt(x^3-x)", lambda m, x, q: 1 / m.sqrt(x**3 - x), "1/sqrt(x^3-x)", 3.0),
    ("sqrt(x^3-x)", lambda m, x, q: m.sqrt(x**3 - x), "sqrt(x^3-x)", 15.0),
]

if __name__ == "__main__":
    g.main()
