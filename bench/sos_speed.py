"""sos_decompose and prove_nonneg against their targets, each row beside CSDP
on the same semidefinite program where there is one, in one run.

Our time is the best of many whole Python calls (100 for the sub-millisecond
rows, 10 for the others), certificate verification (verify()) included; a
traced refusal counts as an answer. No installed peer
produces exact certificates: CSDP is timed as a whole process (best of
several runs) on the SDP a user would hand it for the same question, in SDPA
form, and the ratio is ours over CSDP's (below 1 is faster):

- sos_decompose(p): the Gram SDP of p over all monomials of half p's degree
  (for (x^2 + y^2)*Motzkin also over the 8 monomials of the half-Newton basis
  that our search reduces it to);
- prove_nonneg(x(1 - x), [x, 1 - x]): the degree-2 SDP
  x(1 - x) = s0 + s1*x + s2*(1 - x) + s3*x*(1 - x), s0 a Gram form over
  (1, x) and s1, s2, s3 >= 0;
- the Motzkin multiplier search: the two SDPs it decides, Motzkin's
  infeasible one (10 monomials) and that of (x^2 + y^2)*Motzkin (15), summed.

The budget row (a 500 ms wall-clock budget on a search that runs longer must
return within 1 s) has no peer. csdp missing: our times only.

Usage: PYTHONPATH=py python3 bench/sos_speed.py (pin it: taskset -c 2)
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


def sdpa_text(blocks, constraints, rhs):
    """max 0 s.t. <A_k, X> = rhs_k, X PSD with the given block sizes (negative:
    diagonal); constraints[k] lists (block, i, j, value), i <= j, 1-based."""
    lines = [str(len(rhs)), str(len(blocks)), " ".join(str(b) for b in blocks), " ".join(str(v) for v in rhs)]
    for k, entries in enumerate(constraints, start=1):
        lines += [f"{k} {b} {i} {j} {v}" for b, i, j, v in entries]
    return "\n".join(lines) + "\n"


def gram_sdpa(p, basis):
    """The Gram SDP of p (exponent tuple -> coefficient) over `basis`: one row
    per monomial of the products and of p, <A_m, Q> = p_m."""
    rows = {e: [] for e in p}
    for i, bi in enumerate(basis):
        for j in range(i, len(basis)):
            m = tuple(a + b for a, b in zip(bi, basis[j]))
            # An off-diagonal entry stands for Q_ij + Q_ji = 2*Q_ij.
            rows.setdefault(m, []).append((1, i + 1, j + 1, 1))
    keys = sorted(rows)
    return sdpa_text([len(basis)], [rows[k] for k in keys], [p.get(k, 0) for k in keys])


def interval_sdpa():
    """x(1 - x) = s0 + s1*x + s2*(1 - x) + s3*x*(1 - x): s0 = [1, x] Q [1, x]^T,
    (s1, s2, s3) a diagonal block; rows for 1, x, x^2."""
    return sdpa_text([2, -3], [[(1, 1, 1, 1), (2, 2, 2, 1)],
                               [(1, 1, 2, 1), (2, 1, 1, 1), (2, 2, 2, -1), (2, 3, 3, 1)],
                               [(1, 2, 2, 1), (2, 3, 3, -1)]], [0, 1, -1])


def csdp_seconds(text, repeat=5):
    with tempfile.NamedTemporaryFile("w", suffix=".dat-s", delete=False) as f:
        f.write(text)
        path = f.name
    best = float("inf")
    try:
        for _ in range(repeat):
            t = time.perf_counter()
            subprocess.run(["csdp", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            best = min(best, time.perf_counter() - t)
    finally:
        os.unlink(path)
    return best


def times_circle(terms):
    """(x^2 + y^2) times the polynomial `terms` (exponents (x, y) -> coefficient)."""
    out = {}
    for (a, b), c in terms.items():
        for (u, v) in ((2, 0), (0, 2)):
            out[(a + u, b + v)] = out.get((a + u, b + v), 0) + c
    return {k: v for k, v in out.items() if v}


def basis(degree):
    return [(i, d - i) for d in range(degree + 1) for i in range(d, -1, -1)]


MOTZKIN = {(4, 2): 1, (2, 4): 1, (2, 2): -3, (0, 0): 1}
# The half-Newton basis of (x^2 + y^2)*Motzkin: the monomials m with 2m in its
# Newton polytope.
HALF_NEWTON = [(1, 0), (0, 1), (2, 1), (1, 2), (3, 1), (2, 2), (1, 3), (1, 1)]


def main():
    p = veltrane.ExprPool()
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    have_csdp = shutil.which("csdp") is not None
    circle_motzkin = times_circle(MOTZKIN)
    cases = [
        ("sos_decompose(x^2 + y^2)", lambda: veltrane.sos_decompose(x**2 + y**2, [x, y]), 1e-3,
         [("Gram SDP, 3 monomials", gram_sdpa({(2, 0): 1, (0, 2): 1}, basis(1)))]),
        ("sos_decompose(x^4 + y^2)", lambda: veltrane.sos_decompose(x**4 + y**2, [x, y]), 1e-3,
         [("Gram SDP, 6 monomials", gram_sdpa({(4, 0): 1, (0, 2): 1}, basis(2)))]),
        ("prove_nonneg(x(1 - x), [x, 1 - x])",
         lambda: veltrane.prove_nonneg(x * (1 - x), [x], constraints=[x, 1 - x]), 5e-3,
         [("degree-2 Schmuedgen SDP", interval_sdpa())]),
        ("sos_decompose((x^2 + y^2) * Motzkin)",
         lambda: veltrane.sos_decompose((x**2 + y**2) * motzkin(x, y), [x, y]), 50e-3,
         [("Gram SDP, 15 monomials", gram_sdpa(circle_motzkin, basis(4))),
          ("8 half-Newton monomials", gram_sdpa(circle_motzkin, HALF_NEWTON))]),
        ("sos_decompose(Motzkin) (multiplier search)", lambda: veltrane.sos_decompose(motzkin(x, y), [x, y]), 5.0,
         [("Motzkin's infeasible SDP (10) + the product's (15)",
           [gram_sdpa(MOTZKIN, basis(3)), gram_sdpa(circle_motzkin, basis(4))])]),
    ]
    for name, call, target, peers in cases:
        # Sub-millisecond calls are timed over many more runs: on a loaded
        # machine a best of five still carries the scheduler's noise.
        t = best_of(verified(call), repeat=100 if target <= 5e-3 else 10)
        line = f"  {name}: {fmt(t)} (target {fmt(target)}: {'meets' if t <= target else 'MISSES'})"
        if have_csdp:
            for label, text in peers:
                peer = sum(csdp_seconds(s) for s in text) if isinstance(text, list) else csdp_seconds(text)
                line += f" | CSDP {fmt(peer)} ({label}), ours/CSDP = {t / peer:.2f}"
        print(line, flush=True)
    # A wall-clock budget of 500 ms on a search that runs longer (about 2 s
    # without a budget: the Robinson polynomial needs the multiplier search in
    # three variables) must return within 1 s.
    robinson = (x**6 + y**6 + z**6 - (x**4 * y**2 + x**2 * y**4 + x**4 * z**2 + x**2 * z**4 + y**4 * z**2
                                      + y**2 * z**4) + 3 * x**2 * y**2 * z**2)
    veltrane.push_budget(wall_ms=500)
    try:
        t = time.perf_counter()
        try:
            veltrane.sos_decompose(robinson, [x, y, z])
            outcome = "certificate"
        except veltrane.BudgetExceededError:
            outcome = "BudgetExceededError"
        except veltrane.SosError as e:
            outcome = e.code
        t = time.perf_counter() - t
    finally:
        veltrane.pop_budget()
    print(f"  Budget(wall_ms=500) on sos_decompose(Robinson): {fmt(t)} -> {outcome} "
          f"(target 1 s: {'meets' if t <= 1.0 else 'MISSES'}) | no peer")
    if not have_csdp:
        print("  csdp is not on PATH: no peer figures")


if __name__ == "__main__":
    main()
