"""sos_decompose and prove_nonneg against their absolute targets, and CSDP on
the Gram SDP of (x² + y²)·Motzkin, in one run.

Our time is the best of several whole Python calls, certificate verification
(verify()) included. No installed peer produces exact certificates, so the
small cases have absolute targets; for (x² + y²)·Motzkin the peer is CSDP as
a whole process on the same SDP (15 monomials, 45 constraints, SDPA form),
and the ratio is ours over CSDP's (below 1 is faster). csdp missing: our
times only.

Usage: PYTHONPATH=py python3 bench/sos_speed.py
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import best_of, fmt  # noqa: E402

import veltrane  # noqa: E402


def motzkin(x, y):
    return x**4 * y**2 + x**2 * y**4 - 3 * x**2 * y**2 + 1


def verified(call):
    def run():
        try:
            call().verify()
        except veltrane.SosError:
            pass  # a traced refusal is an answer too
    return run


def sdpa_text(p, basis):
    """max 0 s.t. <A_a, Q> = p_a, Q PSD, over the monomials of the products."""
    rows = {}
    for e in p:
        rows.setdefault(e, [])
    for i, bi in enumerate(basis):
        for j in range(i, len(basis)):
            m = tuple(a + b for a, b in zip(bi, basis[j]))
            rows.setdefault(m, []).append((i, j))
    keys = sorted(rows)
    lines = [str(len(keys)), "1", str(len(basis)), " ".join(str(p.get(k, 0)) for k in keys)]
    for k, key in enumerate(keys, start=1):
        lines += [f"{k} 1 {i + 1} {j + 1} 1" for i, j in rows[key]]
    return "\n".join(lines) + "\n"


def csdp_seconds(text):
    with tempfile.NamedTemporaryFile("w", suffix=".dat-s", delete=False) as f:
        f.write(text)
        path = f.name
    best = float("inf")
    try:
        for _ in range(3):
            t = time.perf_counter()
            subprocess.run(["csdp", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            best = min(best, time.perf_counter() - t)
    finally:
        os.unlink(path)
    return best


def motzkin_times_circle_terms():
    # (x² + y²)(x⁴y² + x²y⁴ − 3x²y² + 1), exponents (x, y).
    terms = {}
    for (a, b), c in {(4, 2): 1, (2, 4): 1, (2, 2): -3, (0, 0): 1}.items():
        for (u, v) in ((2, 0), (0, 2)):
            terms[(a + u, b + v)] = terms.get((a + u, b + v), 0) + c
    return {k: v for k, v in terms.items() if v}


def main():
    p = veltrane.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    cases = [
        ("sos_decompose(x^2 + y^2)", lambda: veltrane.sos_decompose(x**2 + y**2, [x, y]), 1e-3),
        ("sos_decompose(x^4 + y^2)", lambda: veltrane.sos_decompose(x**4 + y**2, [x, y]), 1e-3),
        ("prove_nonneg(x(1 - x), [x, 1 - x])",
         lambda: veltrane.prove_nonneg(x * (1 - x), [x], constraints=[x, 1 - x]), 5e-3),
        ("sos_decompose((x^2 + y^2) * Motzkin)",
         lambda: veltrane.sos_decompose((x**2 + y**2) * motzkin(x, y), [x, y]), 50e-3),
        ("sos_decompose(Motzkin) (multiplier search)", lambda: veltrane.sos_decompose(motzkin(x, y), [x, y]), 5.0),
    ]
    results = {}
    for name, call, target in cases:
        t = best_of(verified(call), repeat=5)
        results[name] = t
        verdict = "meets" if t <= target else "MISSES"
        print(f"  {name}: {fmt(t)} (target {fmt(target)}: {verdict})")
    # A wall-clock budget of 500 ms on a search that runs longer must return within 1 s.
    z = p.symbol("z")
    hard = x**4 * y**2 + x**2 * y**4 - 3 * x**2 * y**2 * z**2 + z**6
    veltrane.push_budget(wall_ms=500)
    try:
        t = time.perf_counter()
        try:
            veltrane.sos_decompose((x**2 + y**2 + z**2) * hard, [x, y, z])
            outcome = "certificate"
        except veltrane.BudgetExceededError:
            outcome = "BudgetExceededError"
        except veltrane.SosError as e:
            outcome = e.code
        t = time.perf_counter() - t
    finally:
        veltrane.pop_budget()
    print(f"  Budget(wall_ms=500) on a 3-variable multiplier search: {fmt(t)} -> {outcome} "
          f"(target 1 s: {'meets' if t <= 1.0 else 'MISSES'})")
    if shutil.which("csdp") is None:
        print("  csdp is not on PATH: no peer figure")
        return
    basis = [(i, d - i) for d in range(5) for i in range(d, -1, -1)]
    peer = csdp_seconds(sdpa_text(motzkin_times_circle_terms(), basis))
    ours = results["sos_decompose((x^2 + y^2) * Motzkin)"]
    print(f"  CSDP on the (x^2 + y^2) * Motzkin Gram SDP (15 monomials, whole process): {fmt(peer)}; "
          f"ours/CSDP = {ours / peer:.2f}")
    motz = {(4, 2): 1, (2, 4): 1, (2, 2): -3, (0, 0): 1}
    basis3 = [(i, d - i) for d in range(4) for i in range(d, -1, -1)]
    print(f"  CSDP on Motzkin's infeasible Gram SDP (10 monomials, whole process): "
          f"{fmt(csdp_seconds(sdpa_text(motz, basis3)))}")


if __name__ == "__main__":
    main()
