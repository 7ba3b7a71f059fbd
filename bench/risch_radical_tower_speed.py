"""integrate() from Python on the radical-over-tower Risch routes, side by
side with SymPy (its integrate) when it is importable and Maxima when
`maxima` is on the path (the ratio is our time over SymPy's):

  e^(2x)·√(eˣ+1)          a radical over the exponential level
  e^√x                    the exponential of an algebraic function
  √x·eˣ·(1 + 1/(2x))      (√x·eˣ)′
  x·√(eˣ+1)               every radical route declines (no peer)

Our time includes the verification the driver runs on a Risch answer. Each
timing is the best of twenty runs on a fresh pool (SymPy: best of three, its
cache cleared); Maxima's is its own elapsed real time per call averaged over
repeated calls in one session (start-up excluded; its clock ticks 10 ms).
Targets: ≤ 10 ms each, e^√x ≤ 2 ms, the decline ≤ 5 ms. Run with
`PYTHONPATH=py python3 bench/risch_radical_tower_speed.py`. Nothing here is
asserted.
"""

# The timing helpers and the report are those of risch_log_speed.py.
import risch_log_speed as timing

CASES = [
    ("e^2x sqrt(e^x+1)", lambda m, p, x: m.exp(2 * x) * m.sqrt(m.exp(x) + 1), "exp(2*x)*sqrt(exp(x)+1)", 10.0,
     "integrate"),
    ("e^sqrt(x)", lambda m, p, x: m.exp(m.sqrt(x)), "exp(sqrt(x))", 2.0, "integrate"),
    ("sqrt(x) e^x (1+1/2x)", lambda m, p, x: m.sqrt(x) * m.exp(x) * (1 + 1 / (2 * x)),
     "sqrt(x)*exp(x)*(1+1/(2*x))", 10.0, "integrate"),
    ("x sqrt(e^x+1)", lambda m, p, x: x * m.sqrt(m.exp(x) + 1), None, 5.0, None),
]

if __name__ == "__main__":
    timing.CASES = CASES
    timing.main()
