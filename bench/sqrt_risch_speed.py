"""integrate() from Python on B·√P with deg P ≥ 3, the square-root Risch
route, side by side with FriCAS, Maxima and SymPy, each when it is there:
two algebraic parts b·√P, a torsion logarithm of genus two, a proof that no
elementary antiderivative exists (E-INT-004) and a genus-eight integrand
that no peer decides (ours under a 3 s wall budget).

Our figure is the best warm call (the integrand built once in one pool, the
route's own checks included; the first call in the fresh pool and the
median of the warm calls are shown beside it). FriCAS's is its own timer
over a loop of 20 calls after a warm-up, Maxima's its elapsed real time per
call over a loop after a warm-up, both in one session; SymPy's is the best
of its calls on a cleared cache (cold) and without clearing it (warm), in a
separate process so that a long row can be stopped. A peer that runs past
its time limit is stopped and shown as such. A ratio is the peer's time
over ours. Every E-INT-004 of ours is set beside the peers' results: a
proof is only credible where the peers leave the integral unevaluated.
Run with the package on the path: `PYTHONPATH=py python3 bench/sqrt_risch_speed.py`.
Nothing is asserted; the target (ms per warm call) is printed beside our
figure.
"""

import gc
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import veltrane

FRICAS_LOOP = 20
PEER_LIMIT_S = 60

# name, builder over a module with sqrt, the peers' text, target ms, our wall
# budget in ms (None: no budget), Maxima's loop, warm calls of ours
WORKLOADS = [
    ("x^2*sqrt(x^3+1)", lambda m, x: x**2 * m.sqrt(x**3 + 1), "x^2*sqrt(x^3+1)", 0.28, None, 500, 300),
    ("(5x^4+1)/(2sqrt(x^5+x))", lambda m, x: (5 * x**4 + 1) / (2 * m.sqrt(x**5 + x)), "(5*x^4+1)/(2*sqrt(x^5+x))",
     0.28, None, 500, 300),
    ("1/(x*sqrt(x^5+1))", lambda m, x: 1 / (x * m.sqrt(x**5 + 1)), "1/(x*sqrt(x^5+1))", 0.64, None, 500, 300),
    ("1/sqrt(x^5+1)", lambda m, x: 1 / m.sqrt(x**5 + 1), "1/sqrt(x^5+1)", 2.5, None, 200, 300),
    ("1/((x-2)*sqrt(x^17+1))", lambda m, x: 1 / ((x - 2) * m.sqrt(x**17 + 1)), "1/((x-2)*sqrt(x^17+1))", 3000.0,
     3000, 20, 3),
]


def ours(build, budget_ms, repeat):
    p = veltrane.ExprPool()
    x = p.symbol("x")
    f = build(veltrane, x)

    def call():
        if budget_ms is not None:
            veltrane.push_budget(wall_ms=budget_ms)
        try:
            r = veltrane.integrate(f, x)
            return r.steps[-1]["rule"] + ": " + str(r.value)
        except veltrane.VeltraneError as e:
            return e.code + " " + str(e).split("\n")[0]
        finally:
            if budget_ms is not None:
                veltrane.pop_budget()

    t = time.perf_counter()
    value = call()
    first = time.perf_counter() - t
    gc.collect()
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        call()
        times.append(time.perf_counter() - t)
    times = times or [first]
    return min(times), statistics.median(times), first, value


def run_limited(cmd, stdin_text=None, cwd=None):
    """The output of cmd, or None when it runs past PEER_LIMIT_S (its whole
    process group is then stopped)."""
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                            cwd=cwd, start_new_session=True)
    try:
        out, _ = proc.communicate(stdin_text, timeout=PEER_LIMIT_S)
        return out
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        return None


def fricas_run(text):
    script = (f")set message time on\nr := integrate({text}, x)\nunparse(r::InputForm)\n"
              f"for i in 1..{FRICAS_LOOP} repeat integrate({text}, x)\n)quit\n")
    with tempfile.TemporaryDirectory() as tmp:
        out = run_limited(["fricas", "-nosman"], script, cwd=tmp)
    if out is None:
        return None, None
    times = re.findall(r"Time: .*= ([0-9.]+) sec", out)
    result = re.search(r'"(.*)"', out)
    return (float(times[-1]) / FRICAS_LOOP if times else None), (result.group(1) if result else "?")


def maxima_run(text, loop):
    script = (f"display2d:false$ r:integrate({text},x)$ print(\"RESULT\", string(r))$ t0:elapsed_real_time()$ "
              f"for i:1 thru {loop} do r:integrate({text},x)$ [(elapsed_real_time()-t0)/{loop}];")
    out = run_limited(["maxima", "--very-quiet", "--batch-string", script])
    if out is None:
        return None, None
    found = re.findall(r"^\[([0-9.eE+-]+)\]$", out, re.M)
    result = re.search(r"^RESULT (.*)$", out, re.M)
    result = result.group(1).strip() if result else "?"
    return (float(found[-1]) if found else None), result


SYMPY_SCRIPT = r"""
import sys, time
import sympy
x = sympy.Symbol("x")
f = sympy.sympify(sys.argv[1].replace("^", "**"))
sympy.core.cache.clear_cache()
t = time.perf_counter(); r = sympy.integrate(f, x); cold = time.perf_counter() - t
t = time.perf_counter(); sympy.integrate(f, x); warm = time.perf_counter() - t
print(cold, warm, "unevaluated" if r.has(sympy.Integral) else "hyper" if r.has(sympy.hyper) else "answered")
"""


def sympy_run(text):
    out = run_limited([sys.executable, "-c", SYMPY_SCRIPT, text])
    if out is None:
        return None
    parts = out.split()
    return (float(parts[0]), float(parts[1]), parts[2]) if len(parts) == 3 else None


def have_sympy():
    return subprocess.run([sys.executable, "-c", "import sympy"], capture_output=True).returncode == 0


def peer(name, t_ours, t_peer):
    if t_peer is None:
        return f" | {name} stopped after {PEER_LIMIT_S} s"
    return f" | {name} {t_peer * 1e3:.2f} ms ({t_peer / t_ours:.2f}x)"


def unevaluated(fricas_result, maxima_result):
    verdicts = []
    if fricas_result is not None:
        verdicts.append("FriCAS " + ("unevaluated" if fricas_result.startswith("integral(") else "ANSWERED"))
    if maxima_result is not None:
        verdicts.append("Maxima " + ("unevaluated" if maxima_result.startswith("'integrate(") else "ANSWERED"))
    return ", ".join(verdicts) if verdicts else "no peer finished"


def main():
    fricas = shutil.which("fricas") is not None
    maxima = shutil.which("maxima") is not None
    sym = have_sympy()
    for what, there in (("FriCAS is not installed", fricas), ("Maxima is not installed", maxima),
                        ("SymPy is not importable", sym)):
        if not there:
            print(f"({what}: its column is left out)")
    for name, build, text, target, budget_ms, maxima_loop, repeat in WORKLOADS:
        best, median, first, value = ours(build, budget_ms, repeat)
        budget = f", budget {budget_ms} ms" if budget_ms is not None else ""
        line = (f"{name:24s} veltrane {best * 1e3:.3f} ms (median {median * 1e3:.3f}, first {first * 1e3:.1f} ms, "
                f"target {target} ms{budget})")
        fricas_result = maxima_result = None
        if fricas:
            t, fricas_result = fricas_run(text)
            line += peer("FriCAS", best, t)
        if maxima:
            t, maxima_result = maxima_run(text, maxima_loop)
            line += peer("Maxima", best, t)
        if sym:
            s = sympy_run(text)
            if s is None:
                line += f" | SymPy stopped after {PEER_LIMIT_S} s"
            else:
                line += f" | SymPy {s[0] * 1e3:.0f} / {s[1] * 1e3:.0f} ms ({s[1] / best:.0f}x warm, {s[2]})"
        print(line, flush=True)
        print(f"{'':24s} {value[:120]}", flush=True)
        if budget_ms is not None:
            # One call without the budget: how long the decision takes.
            t0 = time.perf_counter()
            _, _, _, value = ours(build, None, 0)
            print(f"{'':24s} without a budget, {time.perf_counter() - t0:.1f} s: {value[:100]}", flush=True)
        if value.startswith("E-INT-004"):
            print(f"{'':24s} E-INT-004 cross-check: {unevaluated(fricas_result, maxima_result)}", flush=True)


if __name__ == "__main__":
    main()
