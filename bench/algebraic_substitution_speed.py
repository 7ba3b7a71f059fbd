"""integrate() from Python on radicals whose radicand is not a polynomial
(u^m = g, the trigonometric and exponential substitutions) and on
x^(k-1)·h(x^k) (the power pullback), side by side with FriCAS, Maxima and
SymPy, each when it is there.

Our figure is the best warm call: the integrand built once in one pool, then
integrate() timed over repeated calls, the route's acceptance check
included (the first call in the fresh pool is shown beside it). FriCAS's is
its own timer over a loop of 20 calls after a warm-up, Maxima's its elapsed
real time per call over 500 calls after a warm-up, both in one session;
SymPy's is the best of three calls on a cleared cache (cold) and of three
without clearing it (warm). A ratio is the peer's time over ours. Run with
the package on the path (the timing helpers are those of
genus0_integrate_speed.py): `PYTHONPATH=py python3 bench/algebraic_substitution_speed.py`.
Nothing is asserted; the target (ms per warm call) is printed beside our figure.
"""

import genus0_integrate_speed as g

# name, builder, Maxima's and FriCAS's text, target ms
g.WORKLOADS = [
    ("sqrt(tan(x))", lambda m, x, q: m.sqrt(m.tan(x)), "sqrt(tan(x))", 2.6),
    ("cos(x)*sqrt(sin(x))", lambda m, x, q: m.cos(x) * m.sqrt(m.sin(x)), "cos(x)*sqrt(sin(x))", 0.22),
    ("sqrt(1+exp(x))", lambda m, x, q: m.sqrt(1 + m.exp(x)), "sqrt(1+exp(x))", 2.4),
    ("x^2/sqrt(x^6+1)", lambda m, x, q: x**2 / m.sqrt(x**6 + 1), "x^2/sqrt(x^6+1)", 1.4),
    # More generators t = g(x).
    ("cosh(x)*sqrt(sinh(x))", lambda m, x, q: m.cosh(x) * m.sqrt(m.sinh(x)), "cosh(x)*sqrt(sinh(x))", "-"),
    ("exp(x)*sqrt(4-exp(2x))", lambda m, x, q: m.exp(x) * m.sqrt(4 - m.exp(2 * x)), "exp(x)*sqrt(4-exp(2*x))", "-"),
]

# An honest refusal after every kind that reduces (the reduced integrals are
# of genus two): ours only, as no peer reports a refusal; its target is 100 ms.
REFUSAL = ("sin(x)cos(x)sqrt(sin(x)^10+2)", lambda m, x, q: m.sin(x) * m.cos(x) * m.sqrt(m.sin(x) ** 10 + 2), 100)


def refusal():
    name, build, target = REFUSAL
    t, value = g.ours(build, repeat=20)
    print(f"{name:20s} veltrane {t * 1e3:.3f} ms (first {g.ours.first * 1e3:.1f} ms, target {target} ms) | {value}")


if __name__ == "__main__":
    g.main()
    refusal()
