"""triangularize beside Singular's factorising triangular decomposition
(std in lp, then triangMH(g, 2)), and the CAD projection and lifting steps
for two variables of degree at most 4 (no peer runs those here).

Targets: the univariate with 6 factors ≤ 0.15 ms, katsura-4 ≤ 20 ms, and a
CAD projection with the lifting of its base and of one fibre ≤ 10 ms."""

import shutil

import veltrane
from bench_common import best_of, fmt, katsura_exprs, singular_loop_time


KATSURA4_SINGULAR = ("ring r = 0, (u0,u1,u2,u3,u4), lp; ideal i = u0+2*u1+2*u2+2*u3+2*u4-1, "
                     "u0^2+2*u1^2+2*u2^2+2*u3^2+2*u4^2-u0, 2*u0*u1+2*u1*u2+2*u2*u3+2*u3*u4-u1, "
                     "u1^2+2*u0*u2+2*u1*u3+2*u2*u4-u2, 2*u1*u2+2*u0*u3+2*u1*u4-u3;")
UNIVARIATE_SINGULAR = "ring r = 0, (x), lp; ideal i = (x-1)*(x-2)*(x-3)*(x-4)*(x-5)*(x-6);"


def singular_triang_time(setup, reps):
    """Seconds per std(i) then triangMH(g, 2) in Singular."""
    return singular_loop_time(["triang.lib"], setup, "ideal g; list L;", "g = std(i); L = triangMH(g, 2);", reps)


def per_call(fn, calls):
    def run():
        for _ in range(calls):
            fn()
    return best_of(run) / calls


def main():
    p = veltrane.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    u = 1
    for k in range(1, 7):
        u = u * (x - k)
    eqs, xs = katsura_exprs(p, 4)
    assert len(veltrane.triangularize([u], [x])) == 6
    have_singular = shutil.which("Singular") is not None
    if not have_singular:
        print("Singular is not installed: no Singular figures")
    for label, call, calls, target, singular in (
            ("univariate with 6 factors", lambda: veltrane.triangularize([u], [x]), 200, 0.15e-3,
             (UNIVARIATE_SINGULAR, 2000)),
            ("katsura-4", lambda: veltrane.triangularize(eqs, xs), 10, 20e-3, (KATSURA4_SINGULAR, 20))):
        t = per_call(call, calls)
        line = f"triangularize {label}: veltrane {fmt(t)} (target {fmt(target)})"
        if have_singular:
            s = singular_triang_time(*singular)
            line += f" | Singular triangMH {fmt(s)} | ratio veltrane / Singular {t / s:.3g}"
        print(line, flush=True)

    # Two curves of degree 4: project along x, lift over the base, lift one fibre.
    f = x**4 - 2 * x**2 * y + y**2 - 1
    g = y * x**3 + x - y**4 + 2

    def cad_round():
        proj = veltrane.cad_project([f, g], x)
        veltrane.cad_lift([q for q in proj if q != p.integer(1)], y)
        veltrane.cad_lift([x**4 - 2 * x**2 + 1 - 1, x**3 + x - 1 + 2], x)

    t = per_call(cad_round, 20)
    print(f"CAD project + lift, two variables of degree 4: veltrane {fmt(t)} (target {fmt(10e-3)}, no peer)",
          flush=True)


if __name__ == "__main__":
    main()
