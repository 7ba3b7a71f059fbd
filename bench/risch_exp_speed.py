"""integrate() from Python on the exponential Risch case's workloads, side by
side with SymPy (its integrate; risch_integrate for the proof) when it is
importable and Maxima when `maxima` is on the path (the ratio is our time
over SymPy's):

  x¹⁰⁰·eˣ                 one polynomial Risch equation of degree 100
  (P·e^(x²))′, deg P = 40  P = Σ (k+1)·xᵏ, k = 0…40
  the same plus e^(x²)     proved non-elementary
  e^(2x)·exp(eˣ)          the lower-tower cascade (or the substitution)
  √x·eˣ·(1 + 1/(2x))      two equations over ℚ(x) for the square root
  x^(1/3)·eˣ              proved non-elementary over ℚ(x)(x^(1/3))

Our time includes the verification the driver runs on a Risch answer. Each
timing is the best of twenty runs on a fresh pool (SymPy: best of three, its
cache cleared); Maxima's is its own elapsed real time per call averaged over
repeated calls in one session (start-up excluded; its clock ticks 10 ms).
Targets: ≤ 10 ms each, the proof ≤ 20 ms, e^(2x)·exp(eˣ) ≤ 2 ms, the two
radical cases ≤ 10 ms each. Run with
`PYTHONPATH=py python3 bench/risch_exp_speed.py`. Nothing here is asserted.
"""

# The timing helpers and the report are those of risch_log_speed.py.
import risch_log_speed as timing


def _p40(m, p, x):
    """P·e^(x²) differentiated: (P′ + 2x·P)·e^(x²)."""
    P = sum((k + 1) * x**k for k in range(41))
    dP = sum(k * (k + 1) * x ** (k - 1) for k in range(1, 41))
    return (dP + 2 * x * P) * m.exp(x**2)


_P40_TEXT = "diff(sum((k+1)*x^k,k,0,40)*exp(x^2),x)"

def _third(m, p):
    return p.rational(1, 3) if p is not None else m.Rational(1, 3)


CASES = [
    ("x^100 e^x", lambda m, p, x: x**100 * m.exp(x), "x^100*exp(x)", 10.0, "integrate"),
    ("(P e^x2)', deg 40", _p40, _P40_TEXT, 10.0, "integrate"),
    ("same + e^x2", lambda m, p, x: _p40(m, p, x) + m.exp(x**2), _P40_TEXT + "+exp(x^2)", 20.0, "risch"),
    ("e^2x exp(e^x)", lambda m, p, x: m.exp(2 * x) * m.exp(m.exp(x)), "exp(2*x)*exp(exp(x))", 2.0, "integrate"),
    ("sqrt(x)e^x(1+1/2x)", lambda m, p, x: m.sqrt(x) * m.exp(x) * (1 + 1 / (2 * x)), "sqrt(x)*exp(x)*(1+1/(2*x))",
     10.0, "integrate"),
    ("x^(1/3) e^x", lambda m, p, x: x ** _third(m, p) * m.exp(x), "x^(1/3)*exp(x)", 10.0, "integrate"),
]

if __name__ == "__main__":
    timing.CASES = CASES
    timing.main()
