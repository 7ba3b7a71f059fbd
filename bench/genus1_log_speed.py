"""integrate() from Python on genus-one integrands whose antiderivative is
one logarithm of a torsion divisor: 1/(x*sqrt(x^3+1)) =
(1/3)*log((sqrt(x^3+1) - 1)/(sqrt(x^3+1) + 1)), the same times 10^6 (the
residues' gcd is divided out, so the line construction stays a handful of
steps), and the constant varied from call to call (nothing of one call can
be reused by the next), side by side with FriCAS, Maxima and SymPy, each
when it is there.

Our figure is the best warm call (the integrand built once in one pool, the
route's numeric check included; the first call in the fresh pool is shown
beside it); for the varied constant, the best and the median of 300 calls
with k = 2 … 301, each integrand built before its call. The peers' figures
are measured as in genus0_integrate_speed.py, whose timing helpers this
reuses (Maxima's varied row loops over k/(x*sqrt(x^3+1)) for k = 1 … 500);
a ratio is the peer's time over ours. Run with the package on the path:
`PYTHONPATH=py python3 bench/genus1_log_speed.py`. Nothing is asserted; the
target (ms per warm call) is printed beside our figure.
"""

import re
import shutil
import subprocess
import time

import genus0_integrate_speed as g
import veltrane

# name, builder, Maxima's and FriCAS's text, target ms
g.WORKLOADS = [
    ("1/(x*sqrt(x^3+1))", lambda m, x, q: 1 / (x * m.sqrt(x**3 + 1)), "1/(x*sqrt(x^3+1))", 1.0),
    ("10^6/(x*sqrt(x^3+1))", lambda m, x, q: 10**6 / (x * m.sqrt(x**3 + 1)), "10^6/(x*sqrt(x^3+1))", 1.0),
]


def ours_varied():
    p = veltrane.ExprPool()
    x = p.symbol("x")
    y = veltrane.sqrt(x**3 + 1)
    veltrane.integrate(1 / (x * y), x)
    times = []
    for k in range(2, 302):
        f = k / (x * y)
        t = time.perf_counter()
        veltrane.integrate(f, x)
        times.append(time.perf_counter() - t)
    times.sort()
    return times[0], times[len(times) // 2]


def maxima_varied():
    loop = g.MAXIMA_LOOP
    script = (f"display2d:false$ r:integrate(1/(x*sqrt(x^3+1)),x)$ t0:elapsed_real_time()$ "
              f"for i:1 thru {loop} do r:integrate(i/(x*sqrt(x^3+1)),x)$ [(elapsed_real_time()-t0)/{loop}];")
    out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                         timeout=600).stdout
    found = re.findall(r"^\[([0-9.eE+-]+)\]$", out, re.M)
    return float(found[-1]) if found else None


def main():
    g.main()
    best, median = ours_varied()
    line = (f"{'k/(x*sqrt(x^3+1))':20s} veltrane {best * 1e3:.3f} ms best, {median * 1e3:.3f} ms median "
            f"(k = 2 ... 301, target 1.0 ms)")
    if shutil.which("maxima") is not None:
        line += g.peer("Maxima", best, maxima_varied())
    print(line, flush=True)


if __name__ == "__main__":
    main()
