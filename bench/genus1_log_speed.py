"""integrate() from Python on a genus-one integrand whose antiderivative is
one logarithm of a torsion divisor: 1/(x*sqrt(x^3+1)) =
(1/3)*log((sqrt(x^3+1) - 1)/(sqrt(x^3+1) + 1)), side by side with FriCAS,
Maxima and SymPy, each when it is there.

Our figure is the best warm call (the integrand built once in one pool, the
route's numeric check included; the first call in the fresh pool is shown
beside it). The peers' figures are measured as in genus0_integrate_speed.py,
whose timing helpers this reuses; a ratio is the peer's time over ours. Run
with the package on the path: `PYTHONPATH=py python3 bench/genus1_log_speed.py`.
Nothing is asserted; the target (ms per warm call) is printed beside our figure.
"""

import genus0_integrate_speed as g

# name, builder, Maxima's and FriCAS's text, target ms
g.WORKLOADS = [
    ("1/(x*sqrt(x^3+1))", lambda m, x, q: 1 / (x * m.sqrt(x**3 + 1)), "1/(x*sqrt(x^3+1))", 1.0),
]

if __name__ == "__main__":
    g.main()
