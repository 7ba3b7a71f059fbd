"""DAE index reduction and differential elimination from Python.

Run with the package on the path, e.g. `PYTHONPATH=py python3 bench/dae_speed.py`.
No peer offers either job (SymPy and Maxima have neither Pantelides' algorithm
nor differential elimination), so the targets are absolute:
  - pantelides on the index-2 system dx − y, x − cos t, on the pendulum
    dx − u, dy − v, du + lam·x, dv + lam·y + g, x² + y² − 1 (index 3) and on
    the flattened RC circuit (target: at most 5 ms each);
  - rosenfeld_groebner of [dx/dt − x] with 8 prolongation rounds (target: at
    most 50 ms), with the time each further round adds (one Gröbner basis
    of one more jet per round).
The best of several runs is reported. Nothing here is asserted.
"""

import veltrane
from bench_common import best_of, fmt


def examples():
    p = veltrane.ExprPool()
    s = {n: p.symbol(n) for n in ("t", "x", "y", "u", "v", "lam", "g", "dx", "dy", "du", "dv", "dlam")}
    index_two = veltrane.DAE.new([s["dx"] - s["y"], s["x"] - veltrane.cos(s["t"])], [s["x"], s["y"]],
                                 [s["dx"], s["dy"]], s["t"])
    pendulum = veltrane.DAE.new([s["dx"] - s["u"], s["dy"] - s["v"], s["du"] + s["lam"] * s["x"],
                                 s["dv"] + s["lam"] * s["y"] + s["g"], s["x"] ** 2 + s["y"] ** 2 - 1],
                                [s["x"], s["y"], s["u"], s["v"], s["lam"]],
                                [s["dx"], s["dy"], s["du"], s["dv"], s["dlam"]], s["t"])
    circuit = veltrane.AcausalSystem(p)
    v1 = veltrane.voltage_source("V1", p.symbol("V"))["component"]
    r1 = veltrane.resistor("R1", p.symbol("R"))["component"]
    c1 = veltrane.capacitor("C1", p.symbol("C"))["component"]
    for c in (v1, r1, c1):
        circuit.add_component(c)
    circuit.connect(v1.port("V1.p"), r1.port("R1.p"))
    circuit.connect(r1.port("R1.n"), c1.port("C1.p"))
    circuit.connect(c1.port("C1.n"), v1.port("V1.n"))
    return [("index-2 system", index_two), ("pendulum", pendulum), ("RC circuit", circuit.flatten(s["t"]))]


def main():
    for name, dae in examples():
        secs = best_of(lambda: veltrane.pantelides(dae), 20)
        print(f"pantelides, {name}: {fmt(secs)} (target 5 ms)")

    p = veltrane.ExprPool()
    t, x, dx = p.symbol("t"), p.symbol("x"), p.symbol("dx/dt")
    growth = veltrane.DAE.new([dx - x], [x], [dx], t)
    times = [best_of(lambda: veltrane.rosenfeld_groebner(growth, max_prolong_rounds=r), 10) for r in range(9)]
    print(f"rosenfeld_groebner [dx/dt - x], 8 rounds: {fmt(times[8])} (target 50 ms)")
    per_round = ", ".join(fmt(max(times[r] - times[r - 1], 0.0)) for r in range(1, 9))
    print(f"  time added by rounds 1..8: {per_round}")
    print(f"  mean per round: {fmt(times[8] / 8)}")


if __name__ == "__main__":
    main()
