"""solve_numerical beside Singular's numerical solve (solve.lib: all 16
complex solutions of katsura-4 to 10 digits), and the Bézout refusal, which
has no peer.

Targets: katsura-4 (16 paths, every real solution certified) ≤ 50 ms; a
refusal of 15 quadrics (32768 paths against the default 20000) ≤ 1 ms."""

import shutil

import veltrane
from bench_common import best_of, fmt, katsura_exprs, singular_loop_time


KATSURA4_SINGULAR = ("ring r = 0, (u0,u1,u2,u3,u4), lp; ideal i = u0+2*u1+2*u2+2*u3+2*u4-1, "
                     "u0^2+2*u1^2+2*u2^2+2*u3^2+2*u4^2-u0, 2*u0*u1+2*u1*u2+2*u2*u3+2*u3*u4-u1, "
                     "u1^2+2*u0*u2+2*u1*u3+2*u2*u4-u2, 2*u1*u2+2*u0*u3+2*u1*u4-u3;")


def per_call(fn, calls):
    def run():
        for _ in range(calls):
            fn()
    return best_of(run) / calls


def main():
    p = veltrane.ExprPool()
    eqs, xs = katsura_exprs(p, 4)
    sols = veltrane.solve_numerical(eqs, xs)
    assert len(sols) == 12 and all(s.smale_certified for s in sols)
    t = per_call(lambda: veltrane.solve_numerical(eqs, xs), 10)
    line = f"solve_numerical katsura-4: veltrane {fmt(t)} (target {fmt(50e-3)})"
    if shutil.which("Singular") is not None:
        s = singular_loop_time(["solve.lib"], KATSURA4_SINGULAR, "def S;", 'S = solve(i, 10, "nodisplay");', 10)
        line += f" | Singular solve {fmt(s)} | ratio veltrane / Singular {t / s:.3g}"
    else:
        line += " | Singular is not installed: no Singular figure"
    print(line, flush=True)

    zs = [p.symbol(f"z{i}") for i in range(15)]
    quadrics = [z**2 - 1 for z in zs]

    def refuse():
        try:
            veltrane.solve_numerical(quadrics, zs)
        except veltrane.HomotopyError:
            return
        raise AssertionError("no refusal")

    t = per_call(refuse, 200)
    print(f"solve_numerical Bézout refusal, 15 quadrics: veltrane {fmt(t)} (target {fmt(1e-3)}, no peer)", flush=True)


if __name__ == "__main__":
    main()
