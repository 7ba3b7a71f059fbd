"""integrate() from Python on three rational integrands, side by side with
the peers that are installed (SymPy from the python running this file,
`maxima` and `fricas` on the path); the ratio is our time over the peer's:

  W1  1/(x⁵+1)                                         a RootSum over a quartic
  W2  (x⁷+3)/((x²+1)³(x⁴+x+1)²(x−2)²(x²+3)²)           Hermite reduction and logs
  W3  deg 18/((x−1)·irreducible deg 19)                 the gcd over a field of
                                                         degree 19, under wall
                                                         budgets of 0.5, 2 and 10 s

Our W1/W2 figures are the best of five verified calls on a fresh pool; W3
reports the answer's verification status (its RootSum is proved exactly:
the floating-point samples cannot evaluate coefficients of thousands of
digits), or the budget stop and how late after the limit it landed. Each peer runs in a child process with a time
limit (a peer past it prints "> limit"); Maxima's and FriCAS's figures are
their wall time for the call minus the time of an empty session. Run with
the package on the path, e.g. `PYTHONPATH=py python3
bench/rational_integrate_speed.py`. Nothing here is asserted.

Last, two small rational integrals beside Maxima, per call on a fresh pool
and on one pool that answered them before (bench_common's beside_maxima,
Maxima over loops of a second): x⁹/(x¹⁰ + 1) and (x¹⁰ + 3x + 1)/(x⁴ − 1)².
"""

import shutil
import subprocess
import sys
import time

import veltrane
from bench_common import beside_maxima

P = [9, 1, 0, 9, -1, -6, -3, 0, 7, -5, 4, 9, -8, 2, -5, 9, 7, -7, 9]
Q = [-2, 5, 5, 2, 9, -1, 1, 8, -8, 5, 8, 3, 0, -6, -6, -7, 1, -6, -9, 1]
PEER_LIMIT = 20.0


# label, builder, Maxima's call, calls per batch of its loop
SMALL = [
    ("integrate(x^9/(x^10 + 1), x)", lambda x: x**9 / (x**10 + 1), "integrate(x^9/(x^10+1),x)", 100),
    ("integrate((x^10 + 3x + 1)/(x^4 - 1)^2, x)", lambda x: (x**10 + 3 * x + 1) / (x**4 - 1) ** 2,
     "integrate((x^10+3*x+1)/(x^4-1)^2,x)", 20),
]


def small_call(build):
    p = veltrane.ExprPool()
    x = p.symbol("x")
    f = build(x)
    return lambda: veltrane.integrate(f, x)


def text_poly(cs):
    return "+".join(f"({c})*x^{i}" for i, c in enumerate(cs) if c)


TEXTS = {
    "W1": "1/(x^5+1)",
    "W2": "(x^7+3)/((x^2+1)^3*(x^4+x+1)^2*(x-2)^2*(x^2+3)^2)",
    "W3": f"({text_poly(P)})/((x-1)*({text_poly(Q)}))",
}


def build(name, x):
    if name == "W1":
        return 1 / (x**5 + 1)
    if name == "W2":
        return (x**7 + 3) / ((x**2 + 1) ** 3 * (x**4 + x + 1) ** 2 * (x - 2) ** 2 * (x**2 + 3) ** 2)
    poly = lambda cs: sum((c * x**i for i, c in enumerate(cs) if c), 0 * x)  # noqa: E731
    return poly(P) / ((x - 1) * poly(Q))


def ours(name):
    best, status = float("inf"), None
    for _ in range(5):
        p = veltrane.ExprPool()
        x = p.symbol("x")
        f = build(name, x)
        t = time.perf_counter()
        r = veltrane.integrate(f, x)
        best = min(best, time.perf_counter() - t)
        status = r.verification["status"]
    return best, status


def ours_budget(seconds):
    p = veltrane.ExprPool()
    x = p.symbol("x")
    f = build("W3", x)
    veltrane.push_budget(wall_ms=int(seconds * 1000))
    t = time.perf_counter()
    try:
        status = veltrane.integrate(f, x).verification["status"]
    except Exception as e:  # the budget stop
        status = type(e).__name__
    finally:
        veltrane.pop_budget()
    return time.perf_counter() - t, status


def timed(cmd, stdin):
    t = time.perf_counter()
    try:
        subprocess.run(cmd, input=stdin, capture_output=True, text=True, timeout=PEER_LIMIT)
    except subprocess.TimeoutExpired:
        return None
    return time.perf_counter() - t


def maxima(name):
    base = timed(["maxima", "--very-quiet"], "display2d:false$ 1;\n")
    run = timed(["maxima", "--very-quiet"], f"display2d:false$ integrate({TEXTS[name]},x);\n")
    return None if run is None or base is None else max(run - base, 0.0)


def fricas(name):
    base = timed(["fricas", "-nosman"], ")quit\n")
    run = timed(["fricas", "-nosman"], f"integrate({TEXTS[name]},x)\n)quit\n")
    return None if run is None or base is None else max(run - base, 0.0)


def sympy_time(name):
    code = ("import sympy,time\nx=sympy.Symbol('x')\n"
            f"f=sympy.sympify('{TEXTS[name].replace('^', '**')}')\n"
            "t=time.perf_counter();sympy.integrate(f,x);print(time.perf_counter()-t)\n")
    try:
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=PEER_LIMIT)
    except subprocess.TimeoutExpired:
        return None
    try:
        return float(out.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return None


def show(t, mine):
    if t is None:
        return f" {'> ' + str(int(PEER_LIMIT)) + ' s':>12s} {'-':>7s}"
    return f" {t * 1e3:9.1f} ms {mine / t if t > 0 else float('inf'):7.3f}"


def main():
    peers = []
    try:
        import sympy  # noqa: F401
        peers.append(("sympy", sympy_time))
    except ImportError:
        pass
    if shutil.which("maxima"):
        peers.append(("maxima", maxima))
    if shutil.which("fricas"):
        peers.append(("fricas", fricas))
    head = f"{'workload':8s} {'veltrane':>12s} {'status':>20s}"
    for n, _ in peers:
        head += f" {n:>12s} {'ratio':>7s}"
    print(head)
    for name in ("W1", "W2"):
        t, status = ours(name)
        line = f"{name:8s} {t * 1e3:9.2f} ms {status:>20s}"
        for _, fn in peers:
            line += show(fn(name), t)
        print(line)
    for limit in (0.5, 2.0, 10.0):
        t, status = ours_budget(limit)
        note = f"(late by {t - limit:+.2f} s)" if "Budget" in status else "(ended before the limit)"
        label = f"W3@{limit:g}s"
        line = f"{label:8s} {t:10.2f} s {status:>20s}  {note}"
        for _, fn in peers:
            line += show(fn("W3"), t)
        print(line)
    print()
    beside_maxima("small rational integrals", [(label, lambda b=build: small_call(b), call, batch)
                                               for label, build, call, batch in SMALL])


if __name__ == "__main__":
    main()
