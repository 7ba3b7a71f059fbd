"""decide against z3 on the three two-variable sentences, in one run.

Our time is the best of several Python calls of veltrane.decide (the whole
call: formula reading, projection, sampling). z3's figure is the solver time
(":time" of -st) it reports for the same sentence in SMT-LIB 2, best of three
runs; the ratio is ours over z3's (below 1 is faster). The target is 10 ms per
sentence. z3 missing: our times only.

Usage: PYTHONPATH=py python3 bench/decide_speed.py
"""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import best_of, fmt  # noqa: E402

import veltrane  # noqa: E402
from veltrane import And, Exists, Forall  # noqa: E402

TARGET = 10e-3


def sentences(p):
    x, y = p.symbol("x"), p.symbol("y")
    one, two = p.integer(1), p.integer(2)
    return [
        ("exists x, y: x^2 + y^2 < 1", Exists(x, Exists(y, p.lt(x * x + y * y, one))),
         "(assert (exists ((x Real) (y Real)) (< (+ (* x x) (* y y)) 1.0)))"),
        ("exists x forall y: (x^2 - 2) y < 1", Exists(x, Forall(y, p.lt((x * x - two) * y, one))),
         "(assert (exists ((x Real)) (forall ((y Real)) (< (* (- (* x x) 2.0) y) 1.0))))"),
        ("exists x: x^2 = 2, 0 < x < 13/10",
         Exists(x, And(p.pred_eq(x * x, two), And(p.lt(p.integer(0), x), p.lt(x, p.rational(13, 10))))),
         "(assert (exists ((x Real)) (and (= (* x x) 2.0) (< 0.0 x) (< x (/ 13.0 10.0)))))"),
    ]


def ours(sentence):
    def call():
        try:
            veltrane.decide(sentence)
        except veltrane.CadError:
            pass  # a refusal is an answer too, and it is what is timed
    return best_of(call, repeat=20)


def z3_time(assertion):
    best = float("inf")
    for _ in range(3):
        out = subprocess.run(["z3", "-st", "-in"], input=assertion + "(check-sat)\n", capture_output=True,
                             text=True, timeout=120).stdout
        m = re.search(r":time\s+([0-9.]+)", out)
        if m:
            best = min(best, float(m.group(1)))
    return best


def main():
    have_z3 = shutil.which("z3") is not None
    if not have_z3:
        print("z3 is not installed: no z3 figures")
    p = veltrane.ExprPool()
    for label, sentence, smt in sentences(p):
        t = ours(sentence)
        line = f"decide {label}: veltrane {fmt(t)} (target {fmt(TARGET)})"
        if have_z3:
            z = z3_time(smt)
            if z > 0:
                line += f" | z3 {fmt(z)} | ratio veltrane / z3 {t / z:.3g}"
            else:
                line += " | z3 below 10 ms (the resolution of its clock): no ratio"
        print(line, flush=True)


if __name__ == "__main__":
    main()
