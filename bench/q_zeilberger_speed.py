"""q_zeilberger from Python: two q-sums derived from the definitions and a
search that ends in ceiling refusals, with the probe counts.

  Σ_k q^(k(k−1)/2)·qbinomial(n, k) = Π_{i<n}(1 + qⁱ)   order 1, target 50 ms
  Σ_k qbinomial(n, k) (the Galois numbers)              order 2, target 200 ms
  qbinomial(n, k) with max_order=1, max_degree=100, minimal=True: every one
  of the 101 plan entries is taken and the search ends exhausted with the
  refusal suffix, target 2 s

No installed peer (PARI, Maxima, SymPy, FriCAS) has q-Zeilberger, so the rows
have targets only. Each figure is the best of several calls.

Usage: PYTHONPATH=py python3 bench/q_zeilberger_speed.py
"""

import time

import veltrane
from bench_common import fmt


def best_of(fn, repeats):
    best = float("inf")
    out = None
    for _ in range(repeats):
        t = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - t)
    return best, out


def main():
    pool = veltrane.ExprPool()
    q = pool.symbol("q")
    n = pool.symbol("n", veltrane.Domain.Integer)
    k = pool.symbol("k", veltrane.Domain.Integer)
    qbin = pool.func("qbinomial", [n, k])
    rogers = q ** (pool.rational(1, 2) * k * (k - 1)) * qbin

    def refused():
        try:
            veltrane.q_zeilberger(qbin, q, n, k, max_order=1, max_degree=100, minimal=True)
        except veltrane.HolonomicError as e:
            return "refused" if "refused by this module's resource ceilings" in str(e) else "exhausted"
        return "found"

    print(f"{'workload':<34}{'python':>12}{'target':>12}{'probes':>8}  result")
    for label, term, target in [("q^(k(k-1)/2)*qbinomial(n,k)", rogers, 0.050), ("qbinomial(n,k)", qbin, 0.200)]:
        t, cert = best_of(lambda: veltrane.q_zeilberger(term, q, n, k), 5)
        print(f"{label:<34}{fmt(t):>12}{fmt(target):>12}{cert.probes:>8}  order {cert.order}, "
              f"{cert.boundary}")
    t, result = best_of(refused, 3)
    print(f"{'ceiling refusals (order 1, deg 100)':<34}{fmt(t):>12}{fmt(2.0):>12}{101:>8}  {result}")


if __name__ == "__main__":
    main()
