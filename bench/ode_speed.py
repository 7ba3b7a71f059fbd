"""Numerical ODE integration from Python, trajectory included.

Run with the package on the path, e.g. `PYTHONPATH=py python3 bench/ode_speed.py`.
Workloads:
  - the Lorenz system (sigma 10, rho 28, beta 8/3, start (1, 1, 1)) with
    ode_integrate_rk45 over [0, 100], rtol 1e-6, atol 1e-9, every accepted
    step recorded (targets: at most 6 ms, the time ARKODE's Dormand-Prince
    takes for the same problem);
  - dy/dt = y with ode_integrate_rk4 and 10^6 fixed steps (target: 0.5 s);
  - the cost of one right-hand-side vector, from a fixed-step run of the
    Lorenz system (4 vectors per step), which bounds the evaluator's share
    (target: 150 ns per vector).
The best of several runs is reported. Nothing here is asserted.
"""

import gc
import time

import veltrane


def best_of(run, repeat=15):
    best = float("inf")
    out = None
    for _ in range(repeat):
        gc.collect()
        t = time.perf_counter()
        out = run()
        best = min(best, time.perf_counter() - t)
    return best, out


def lorenz():
    p = veltrane.ExprPool()
    t, x, y, z = (p.symbol(n) for n in "txyz")
    return veltrane.ODE([x, y, z], [10 * (y - x), x * (28 - z) - y, x * y - 8 * z / 3], t), t


def main():
    ode, t = lorenz()
    secs, tr = best_of(lambda: veltrane.ode_integrate_rk45(ode, [1, 1, 1], 0, 100, rtol=1e-6, atol=1e-9))
    print(f"Lorenz RK45 [0, 100]: {len(tr) - 1} accepted steps, {secs * 1e3:.2f} ms (target 6 ms)")

    p = veltrane.ExprPool()
    y = p.symbol("y")
    growth = veltrane.ODE([y], [y], p.symbol("t"))
    secs, tr = best_of(lambda: veltrane.ode_integrate_rk4(growth, [1.0], 0, 1, h=1e-6, max_steps=2000000), 5)
    print(f"dy/dt = y RK4, {len(tr) - 1} steps: {secs * 1e3:.1f} ms (target 500 ms)")

    steps = 200000
    secs, _ = best_of(lambda: veltrane.ode_integrate_rk4(ode, [1, 1, 1], 0, 1, h=1.0 / steps), 5)
    print(f"Lorenz RK4, {steps} steps: {secs * 1e9 / (4 * steps):.0f} ns per vector, step update and "
          f"trajectory included (target 150 ns)")


if __name__ == "__main__":
    main()
