"""nt_factorint of a 56-digit semiprime and nt_isprime of a 300-digit prime
(both proving their answers), side by side with PARI/GP's factor() and
isprime() on the same numbers when gp is on PATH.

The rounds alternate between the two systems, so a busy machine slows both
alike; each figure is the median of its rounds, and the ratio is ours over
PARI's. Run with the package on the path, e.g. `PYTHONPATH=py python3
bench/number_theory_speed.py`. Nothing here is asserted.
"""

import shutil
import statistics
import subprocess
import time

import veltrane
from bench_common import fmt

# Two primes of 28 digits (93 bits each): the quadratic sieve's size.
SEMIPRIME = 5576739881838163715237690963 * 8392577235410153704079602169
# A prime of 300 digits (the next prime after 10^299 + a random 990-bit number).
PRIME = int(
    "1000000000000000000000000000082367210902386912522843993150066420221005471187342994399886405503208169"
    "2036266610991673552298287093686272147525390576324709508490410663935168241610735022253520080674716818"
    "2355849773702899615892686895504949392023994820899073617173557537183953933980818568652490643014956097")

# (label, our call, the gp expression, rounds)
WORKLOADS = [
    ("nt_factorint of a 56-digit semiprime", lambda: veltrane.nt_factorint(SEMIPRIME), f"factor({SEMIPRIME})", 3),
    ("nt_isprime of a 300-digit prime", lambda: veltrane.nt_isprime(PRIME), f"isprime({PRIME})", 3),
]


def ours_once(call):
    t = time.perf_counter()
    call()
    return time.perf_counter() - t


def gp_once(expr):
    """Seconds of one evaluation in a fresh gp session (gp's own clock, so
    start-up is not counted); None when gp gives no figure."""
    script = f"default(factor_add_primes, 0); t = getabstime(); v = {expr}; print(getabstime() - t);"
    out = subprocess.run(["gp", "-q", "-f", "--default", "parisizemax=2000000000"], input=script,
                         capture_output=True, text=True, timeout=3600).stdout.split()
    return float(out[-1]) * 1e-3 if out else None


def main():
    have_gp = shutil.which("gp") is not None
    if not have_gp:
        print("PARI/GP is not on PATH: no PARI figures")
    assert veltrane.nt_factorint(SEMIPRIME) == (1, [("5576739881838163715237690963", 1),
                                                    ("8392577235410153704079602169", 1)])
    for label, call, expr, rounds in WORKLOADS:
        mine, theirs = [], []
        for _ in range(rounds):
            mine.append(ours_once(call))
            if have_gp:
                g = gp_once(expr)
                if g:
                    theirs.append(g)
        t = statistics.median(mine)
        line = f"{label}: veltrane {fmt(t)}"
        if theirs:
            g = statistics.median(theirs)
            line += f" | PARI {fmt(g)} | ratio veltrane / PARI {t / g:.3g}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
