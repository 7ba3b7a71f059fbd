"""Multi-index creative telescoping from Python, beside Maxima's one-index
Zeilberger on the same summand, in one run.

The rows time veltrane.telescope_md / telescope2d calls (the best of several
runs) against their targets; the first also runs Maxima's
`Zeilberger(binomial(n,k), k, n)` from its zeilberger package when `maxima`
is on PATH and prints the ratio. No peer does multi-index telescoping, so
the other rows have targets only. The refused row is a search that runs into
the unknown ceilings (400 per probe, 300 for the large probes together).

Usage: PYTHONPATH=py python3 bench/telescoping_speed.py
"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bench_common import best_of  # noqa: E402

import veltrane  # noqa: E402


def maxima_ms(summand, repeat=3, calls=10):
    """Maxima's time of one Zeilberger(summand, k, n) in ms, or None."""
    script = ('load("zeilberger")$ showtime: false$ t: []$ '
              f"for i: 1 thru {repeat} do (s: elapsed_real_time(), "
              f"for j: 1 thru {calls} do Zeilberger({summand}, k, n), "
              f"t: cons((elapsed_real_time() - s) / {calls}, t))$ print(\"BEST\", lmin(t))$")
    try:
        out = subprocess.run(["maxima", "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                             timeout=600).stdout
    except (OSError, subprocess.TimeoutExpired):
        return None
    for line in out.splitlines():
        if line.strip().startswith("BEST"):
            return float(line.split()[1]) * 1e3
    return None


def main():
    p = veltrane.ExprPool()
    n, j, k = p.symbol("n"), p.symbol("j"), p.symbol("k")
    b = p.func("binomial", [n, j])

    def refused():
        try:
            veltrane.telescope_md(b ** 2, n, [j], max_order=1, max_a_degree=0, max_cert_degree=1000)
        except veltrane.HolonomicError:
            pass

    bb = b * p.func("binomial", [n, k])
    rows = [
        ("telescope_md(binomial(n, j), n, [j])", lambda: veltrane.telescope_md(b, n, [j]), 3.0,
         "binomial(n,k)"),
        ("a search refused by its ceilings", refused, 1000.0, None),
        ("telescope2d(binomial(n,j)*binomial(n,k))", lambda: veltrane.telescope2d(bb, n, j, k), None, None),
    ]
    have_maxima = shutil.which("maxima") is not None
    print(f"{'workload':44s} {'veltrane':>11s} {'target':>10s} {'maxima':>10s} {'ratio':>8s}")
    ok = True
    for label, fn, target, summand in rows:
        ours = best_of(fn, repeat=5) * 1e3
        theirs = maxima_ms(summand) if (summand and have_maxima) else None
        ratio = f"{theirs / ours:7.1f}x" if theirs else "-"
        tgt = f"<= {target:g} ms" if target else "-"
        met = target is None or ours <= target
        ok = ok and met
        peer = f"{theirs:.2f} ms" if theirs else "-"
        print(f"{label:44s} {ours:8.2f} ms {tgt:>10s} {peer:>10s} {ratio:>8s} {'' if met else 'MISSED'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
