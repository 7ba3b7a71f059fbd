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
genus0_integrate_speed.py):
`PYTHONPATH=py python3 bench/algebraic_substitution_speed.py [path to algebraic_substitution_bench]`.
Nothing is asserted; the target (ms per warm call) is printed beside our figure.

Then, when build/bench/algebraic_substitution_bench is there (make bench
builds it), the split of one warm call of each row: the recursive
integrations in the new variable (with their number per call), the routes'
own simplifications, the gate (derivatives, simplifications, samples, boxes),
the numeric partial-fraction ansatz and the generator reductions, for the
whole integrate() call and for the substitution route alone.
"""

import json
import os
import subprocess
import sys

import genus0_integrate_speed as g

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SPLIT_BENCH = os.path.join(HERE, "..", "build", "bench", "algebraic_substitution_bench")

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

PHASES = ("sub_integration", "simplification", "gate", "ansatz", "reduction")


def refusal():
    name, build, target = REFUSAL
    t, value = g.ours(build, repeat=20)
    print(f"{name:20s} veltrane {t * 1e3:.3f} ms (first {g.ours.first * 1e3:.1f} ms, target {target} ms) | {value}")


def split(bench):
    if not os.path.exists(bench):
        print(f"(no {os.path.relpath(bench)}: `make bench` builds it; the time split is left out)")
        return
    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_min_time=0.3"], capture_output=True,
                         text=True, check=True)
    print("time split of one warm call, ms (the rest is the driver's and the routes' other work):")
    for b in json.loads(out.stdout)["benchmarks"]:
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        total = b["real_time"] * scale
        parts = {p: b.get(p, 0.0) for p in PHASES}
        rest = total - sum(parts.values())
        shown = " ".join(f"{p} {parts[p]:.3f}" for p in PHASES if parts[p] > 0)
        print(f"  {b['name']:38s} {total:8.3f} = {shown} rest {rest:.3f} "
              f"({b.get('sub_integrations', 0):.0f} sub-integrations)", flush=True)


if __name__ == "__main__":
    g.main()
    refusal()
    split(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_SPLIT_BENCH)
