# Budgets that stop long engine work on time, Ctrl-C during a long call, large
# inputs that must not hang, and the byte budget of exact arithmetic.
#
# A call stopped by its budget returns what it reached so far: the tests
# below recognise the stop by a result short of the finished answer (the
# same calls ran for seconds to minutes unstopped). On a loaded machine the
# budget may run out before the first step, so the input itself counts.
import _thread
import contextlib
import functools
import os
import re
import subprocess
import sys
import threading
import time

import pytest

import veltrane


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def under_budget(fn, **limits):
    veltrane.push_budget(**limits)
    try:
        return fn()
    finally:
        veltrane.pop_budget()


def trig_sum(pool, n):
    terms = []
    for i in range(n):
        s = pool.symbol(f"s{i}")
        terms.append(pool.func("sin", [s]) ** 2 + pool.func("cos", [s]) ** 2)
    return pool.add(terms)


def test_exact_power_stops_on_the_wall_clock(pool):
    r = under_budget(lambda: veltrane.evaluate(pool.integer(3) ** (10**9), {}), wall_ms=200)
    assert (r.status, r.reason, r.value) == ("unsupported", "E-BUDGET-001", None)


def test_exact_power_is_refused_by_the_byte_budget(pool):
    r = under_budget(lambda: veltrane.evaluate(pool.integer(3) ** (10**9), {}), max_bytes=10**6)
    assert (r.status, r.reason) == ("unsupported", "E-BUDGET-004")
    # A power that fits the limit is computed as before.
    r = under_budget(lambda: veltrane.evaluate(pool.integer(3) ** 1000, {}), max_bytes=10**6)
    assert r.status == "ok" and r.value == 3**1000


def test_large_products_are_charged_to_the_byte_budget(pool):
    big = pool.integer(7) ** 200000  # about 70 kB
    r = under_budget(lambda: veltrane.evaluate(big * big * big, {}), max_bytes=100000)
    assert (r.status, r.reason) == ("unsupported", "E-BUDGET-004")


def test_wide_trig_simplify_stops_on_the_wall_clock(pool):
    e = trig_sum(pool, 5000)  # about two seconds to its answer 5000
    r = under_budget(lambda: veltrane.simplify_trig(e), wall_ms=100)
    assert r.value != pool.integer(5000)


def test_deep_simplify_stops_on_the_wall_clock(pool):
    # Deep work continues on stack segments; they work under the caller's
    # budget. Unstopped, every level loses its x - x (some hundreds of
    # milliseconds: a budget near that may or may not stop it).
    x = pool.symbol("x")
    e = finished = x
    for _ in range(100000):
        e = pool.func("sin", [e + x - x])
        finished = pool.func("sin", [finished])
    r = under_budget(lambda: veltrane.simplify(e), wall_ms=20)
    assert r.value != finished


def test_egraph_runs_stop_when_cancelled(pool):
    e = trig_sum(pool, 200)
    veltrane.request_cancel()
    try:
        r = veltrane.simplify_egraph(e)
    finally:
        veltrane.clear_cancel()
    assert isinstance(r, veltrane.DerivedResult)


def test_diff_stops_on_the_budget_with_the_budget_error(pool):
    x = pool.symbol("x")
    e = pool.add([pool.func("sin", [x * i]) for i in range(1, 2000)])
    veltrane.push_budget(wall_ms=0)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            veltrane.diff(e, x)
    finally:
        veltrane.pop_budget()
    assert info.value.code == "E-BUDGET-001"
    assert veltrane.diff(pool.func("sin", [x]), x).value == pool.func("cos", [x])


# Expanding and the Risch–Norman attempt promise their answer, not part of it:
# a run cut short reports the stop.
STOPPED_RESULTS = {
    "simplify_expanded": lambda p, x: veltrane.simplify_expanded(x * (x + 1)),
    "integrate_parallel_risch": lambda p, x: veltrane.integrate_parallel_risch(p.func("exp", [x]) * x**3, x),
}


@contextlib.contextmanager
def cancelled():
    veltrane.request_cancel()
    try:
        yield
    finally:
        veltrane.clear_cancel()


@contextlib.contextmanager
def no_steps_left():
    veltrane.push_budget(max_steps=0)
    try:
        yield
    finally:
        veltrane.pop_budget()


@pytest.mark.parametrize("name", sorted(STOPPED_RESULTS))
def test_a_stopped_expansion_or_risch_attempt_reports_the_stop(pool, name):
    x = pool.symbol("x")
    call = functools.partial(STOPPED_RESULTS[name], pool)
    for stop, code in [(cancelled, "E-BUDGET-003"), (no_steps_left, "E-BUDGET-002")]:
        with stop(), pytest.raises(veltrane.BudgetExceededError) as info:
            call(x)
        assert info.value.code == code
    # Unstopped: the answers themselves.
    if name == "simplify_expanded":
        assert call(x).value == veltrane.simplify(x**2 + x).value
    else:
        r = call(x)
        derivative = veltrane.diff(r.antiderivative(), x).value
        assert r.solved and veltrane.simplify(derivative - pool.func("exp", [x]) * x**3).value == pool.integer(0)


# The live-byte limit holds only while the bytes are held: a route that it
# stopped quietly has freed them by the time the call decides what to
# report, and the refusal is still the budget's, not "could not compute".
BYTE_STOPPED = {
    "limit (1+x)^(1/x)": lambda p, x: veltrane.limit((1 + x) ** (1 / x), x, 0),
    "limit x*log(x)": lambda p, x: veltrane.limit(x * p.func("log", [x]), x, 0),
}


@pytest.mark.parametrize("name", sorted(BYTE_STOPPED))
def test_a_call_stopped_by_the_byte_limit_reports_the_budget(pool, name):
    x = pool.symbol("x")
    call = BYTE_STOPPED[name]
    with pytest.raises(veltrane.BudgetExceededError) as info:
        under_budget(lambda: call(pool, x), max_bytes=64)
    assert info.value.code == "E-BUDGET-004"
    assert call(pool, x).value in (pool.integer(0), pool.func("exp", [pool.integer(1)]))


# --- large inputs --------------------------------------------------------------------

def rule_at(result, before):
    return [s["rule"] for s in result.steps if s["before"] == str(before)]


@pytest.mark.parametrize("n, route", [(5, "diff_univariate_poly"), (4095, "diff_univariate_poly"),
                                      (4096, "power_rule"), (10**4, "power_rule"), (10**9, "power_rule")])
def test_diff_takes_the_polynomial_route_only_for_small_polynomials(pool, n, route):
    x = pool.symbol("x")
    e = (x + 1) ** n
    r = veltrane.diff(e, x)
    assert rule_at(r, e) == [route]
    if route == "power_rule":
        assert r.value == pool.integer(n) * (x + 1) ** (n - 1)


def test_egraph_node_limit_stops_a_large_input(pool):
    e = pool.add([pool.symbol(f"s{i}") * (i + 2) for i in range(30000)])
    r = veltrane.simplify_egraph_with(e, veltrane.EgraphConfig(node_limit=10000))
    assert r.value == e
    assert [s["rule"] for s in r.steps] == ["egraph_node_limit_exceeded"]


# --- empty sums and products -------------------------------------------------------------

def test_empty_sum_and_product_are_the_canonical_numbers(pool):
    assert pool.add([]) == pool.integer(0)
    assert pool.mul([]) == pool.integer(1)
    assert veltrane.simplify_egraph(pool.add([])).value == pool.integer(0)
    assert veltrane.simplify_egraph(pool.mul([])).value == pool.integer(1)


# --- Ctrl-C ------------------------------------------------------------------------------

def interrupt_soon(delay=0.2):
    timer = threading.Timer(delay, _thread.interrupt_main)
    timer.start()
    return timer


def deep_sines(pool, depth):
    e = pool.symbol("x")
    for _ in range(depth):
        e = pool.func("sin", [e + 1])
    return e


def symbol_matrix(p, n):
    return veltrane.Matrix([[p.symbol(f"m{i}_{j}") for j in range(n)] for i in range(n)])


def fraction_sum(p, n):
    x = p.symbol("x")
    return p.add([1 / (x**2 + i) for i in range(1, n)])


def nonlinear_dae(p):
    # Its third prolongation round alone takes minutes.
    t, x, y, dx, dy = (p.symbol(n) for n in ("t", "x", "y", "dx/dt", "dy/dt"))
    return veltrane.DAE.new([dx - x**2 * y - 1, dy - x * y**2 + x], [x, y], [dx, dy], t)


# Each runs for seconds to minutes when nothing stops it.
LONG_CALLS = {
    "evaluate": lambda p: (lambda e: lambda: veltrane.evaluate(e, {}))(p.integer(3) ** (10**9)),
    "simplify": lambda p: (lambda e: lambda: veltrane.simplify(e))(deep_sines(p, 100000)),
    "ode_integrate_rk4": lambda p: (lambda ode: lambda: veltrane.ode_integrate_rk4(ode, [0.5], 0, 1, h=1e-9))(
        veltrane.ODE([p.symbol("x")], [deep_sines(p, 1000)], p.symbol("t"))),
    "apart": lambda p: (lambda e: lambda: veltrane.apart(e, p.symbol("x")))(fraction_sum(p, 400)),
    "cancel": lambda p: (lambda e: lambda: veltrane.cancel(e))(fraction_sum(p, 1500)),
    "together": lambda p: (lambda e: lambda: veltrane.together(e))(fraction_sum(p, 1500)),
    "Matrix.det": lambda p: (lambda m: lambda: m.det())(symbol_matrix(p, 12)),
    "Matrix.pow": lambda p: (lambda m: lambda: m ** 10**9)(veltrane.Matrix([[p.symbol("x"), 1], [0, 1]])),
    "Fps.revert": lambda p: lambda: veltrane.Fps.sin_series().revert().coeff(3000),
    "Fps.coeff": lambda p: lambda: veltrane.Fps.exp_series().coeff(10**6),
    "residue": lambda p: (lambda x: lambda: veltrane.residue(1 / ((x - 1)**2 * (x + 2)**100000), x, 1))(
        p.symbol("x")),
    "integrate": lambda p: (lambda x: lambda: veltrane.integrate(1 / (x**100000 + 1), x))(p.symbol("x")),
    "series": lambda p: lambda: veltrane.series(p.func("exp", [p.symbol("x")]), p.symbol("x"), 0, 10**6),
    "rosenfeld_groebner": lambda p: (lambda d: lambda: veltrane.rosenfeld_groebner(d, max_prolong_rounds=4))(
        nonlinear_dae(p)),
    "zeilberger": lambda p: (lambda n, k: lambda: veltrane.zeilberger(p.func("gamma", [200 * n + k]), n, k))(
        p.symbol("n"), p.symbol("k")),
    "ModularRecurrence.value_mod": lambda p: lambda: veltrane.ModularRecurrence([[1, 1], [1]], [1]).value_mod(
        10**18, 10007, 2),
    "q_zeilberger": lambda p: (lambda q, n, k: lambda: veltrane.q_zeilberger(
        p.func("qbinomial", [n, k]) ** 2, q, n, k, max_order=3, max_degree=2))(
        p.symbol("q"), p.symbol("n", veltrane.Domain.Integer), p.symbol("k", veltrane.Domain.Integer)),
}


def test_a_wall_clock_budget_stops_the_elimination_with_an_error(pool):
    # Never a consistent or truncated result cut short.
    with pytest.raises(veltrane.BudgetExceededError):
        under_budget(lambda: veltrane.rosenfeld_groebner(nonlinear_dae(pool), max_prolong_rounds=4), wall_ms=200)


@pytest.mark.parametrize("name", sorted(LONG_CALLS))
def test_ctrl_c_interrupts_a_long_call(pool, name):
    call = LONG_CALLS[name](pool)
    timer = interrupt_soon()
    try:
        with pytest.raises(KeyboardInterrupt) as info:
            call()
            time.sleep(600)  # not reached when the call was interrupted
    finally:
        timer.cancel()
    # Raised by the call itself, not by the sleep after it.
    assert info.traceback[-1].name == "<lambda>"
    assert not veltrane.is_cancelled()


def test_the_worker_works_under_the_callers_budget(pool):
    x = pool.symbol("x")
    e = x + x
    veltrane.push_budget(max_steps=0)
    try:
        assert veltrane.simplify(e).value == e  # stopped before its first pass
    finally:
        veltrane.pop_budget()
    assert veltrane.simplify(e).value == x * 2


# --- work refused before an uninterruptible library call ------------------------------

def test_oversized_work_is_refused_with_its_code(pool):
    x = pool.symbol("x")
    with pytest.raises(veltrane.ResultantError) as info:
        veltrane.resultant(x ** (10**9) + 1, x - 2, x)
    assert info.value.code == "E-RES-004"
    assert veltrane.resultant(x**3 + 1, x - 2, x).value == pool.integer(-9)  # (-1)^3 * f(2)
    for point in (0, 1):
        with pytest.raises(veltrane.VeltraneError) as info:
            veltrane.residue(1 / (x - point)**100000, x, point)
        assert info.value.code == "E-RESIDUE-003" and "pole order 100000 too high" in str(info.value)
    k = pool.symbol("k")
    with pytest.raises(veltrane.ProductError) as info:
        veltrane.product_definite(k ** (10**6) + 1, k, 1, 10)
    assert info.value.code == "E-PROD-001" and "past the ceiling of 65536" in str(info.value)
    for call in (veltrane.nt_factorint, veltrane.nt_totient):
        with pytest.raises(veltrane.NumberTheoryError, match="cannot factor"):
            call(2**1000 + 1)


# Past the room the address-space limit leaves, the first Taylor shift of
# the root isolation would end the process inside FLINT's allocator; it is
# refused before it starts, on each road to the isolation.
HUGE_SHIFT_SCRIPT = """
import resource, veltrane
p = veltrane.ExprPool()
x = p.symbol("x")
f = x**200000 - 3*x + 1
size = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmSize:")) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + (2 << 30), resource.RLIM_INFINITY))
for call in (lambda: veltrane.real_roots(f, x), lambda: veltrane.cad_lift([f], x),
             lambda: veltrane.decide(veltrane.Exists(x, p.gt(f, p.integer(0))))):
    try:
        call()
    except veltrane.BudgetExceededError as error:
        print(error.code)
print(len(veltrane.real_roots(x**5 - 3*x + 1, x)))
"""

# The first Taylor shift of x^100000 - 3x + 1 holds more than a gigabyte when
# it ends: a stop that leaves the peak far below that was heard inside it.
SHIFT_STOP_SCRIPT = """
import os, resource, signal, threading, veltrane
x = veltrane.ExprPool().symbol("x")
f = x**100000 - 3*x + 1
def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss << 10
for stop, caught in ((veltrane.request_cancel, veltrane.BudgetExceededError),
                     (lambda: os.kill(os.getpid(), signal.SIGINT), KeyboardInterrupt)):
    before = peak()
    timer = threading.Timer(0.3, stop)
    timer.start()
    try:
        veltrane.real_roots(f, x)
        print("finished")
    except caught as error:
        print(getattr(error, "code", "interrupted"), peak() - before < 2**30)
    timer.join()
    veltrane.clear_cancel()
"""


def run_script(script, *args):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(veltrane.__file__)))
    out = subprocess.run([sys.executable, "-c", script, *args], env=env, capture_output=True, text=True, timeout=600)
    return out.returncode, out.stdout, out.stderr


# Under an address-space limit of 2 or 4 GB beyond what the process has
# mapped, the exact products and powers of these calls would end the
# process inside GMP or FLINT once their scratch outgrows the room left:
# each is refused with E-BUDGET-005 before it allocates, and the process
# goes on to ordinary work under the same limit. The chain e_k (e_0 = x,
# e_(k+1) = e_k² + x) is refused at the first square the room cannot hold.
CAPPED_CALL_SCRIPT = """
import resource, sys, veltrane
room = int(sys.argv[1]) << 30
p = veltrane.ExprPool()
x, y = p.symbol("x"), p.symbol("y")
e = x
for _ in range(20):
    e = e * e + x
big = (x + 1) ** (2 ** 21)
gb = veltrane.GroebnerBasis.compute([x * x - 2], [x])
n = 1 << (room * 8 // 10)
calls = {
    "evaluate": lambda: veltrane.evaluate(x * (x + 1), {x: n}, mode="exact").reason,
    "poly_normal": lambda: veltrane.poly_normal(e, [x]),
    "MultiPoly.from_symbolic": lambda: veltrane.MultiPoly.from_symbolic(big, [x]),
    "apart": lambda: veltrane.apart(big, x),
    "RationalFunction.from_symbolic": lambda: veltrane.RationalFunction.from_symbolic(big, x + 2, [x]),
    "resultant": lambda: veltrane.resultant(big, x * x - 2, x),
    "GroebnerBasis.reduce": lambda: gb.reduce(big),
    "diophantine": lambda: veltrane.diophantine(big - y, [x, y]),
    "expr_to_gbpoly": lambda: veltrane.expr_to_gbpoly(big, [x]),
}
size = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmSize:")) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + room, resource.RLIM_INFINITY))
try:
    print(calls[sys.argv[2]]())
except veltrane.BudgetExceededError as error:
    print(error.code)
print(veltrane.poly_normal((x + 1) ** 3, [x]), veltrane.evaluate(x * (x + 1), {x: 3}, mode="exact").value)
"""


@pytest.mark.parametrize("call, gigabytes", [
    ("evaluate", 2), ("evaluate", 4), ("poly_normal", 2), ("MultiPoly.from_symbolic", 4), ("apart", 2),
    ("RationalFunction.from_symbolic", 4), ("resultant", 4), ("GroebnerBasis.reduce", 2), ("diophantine", 2),
    ("expr_to_gbpoly", 2)])
def test_exact_work_past_the_room_left_is_refused_before_it_allocates(call, gigabytes):
    assert run_script(CAPPED_CALL_SCRIPT, str(gigabytes), call) == (
        0, "E-BUDGET-005\n(1 + (x * 3) + (3 * x^2) + x^3) 12\n", "")


# A huge Python int is weighed before it is read into the engine, wherever
# a number goes: its text and its number would not fit the room the
# address-space limit leaves (GMP would end the process), or the budget's
# bytes or wall clock; an ordinary int is taken as before.
HUGE_INT_SCRIPT = """
import resource, sys, veltrane
p = veltrane.ExprPool()
x = p.symbol("x")
n = 1 << (2 ** 29)  # 64 MiB, whose hexadecimal text takes 128 MiB
calls = {
    "integer": lambda: p.integer(n),
    "operand": lambda: x + n,
    "binding": lambda: veltrane.evaluate(x, {x: n}, mode="exact").value,
}
size = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmSize:")) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + (160 << 20), resource.RLIM_INFINITY))
try:
    calls[sys.argv[1]]()
    print("converted")
except veltrane.BudgetExceededError as error:
    print(error.code)
print(str(p.integer(10**100 + 1)) == str(10**100 + 1))
"""


@pytest.mark.parametrize("call", ["integer", "operand", "binding"])
def test_a_huge_int_past_the_room_left_is_refused_before_it_is_read(call):
    assert run_script(HUGE_INT_SCRIPT, call) == (0, "E-BUDGET-005\nTrue\n", "")


@pytest.mark.parametrize("limits, code", [({"max_bytes": 10**6}, "E-BUDGET-004"), ({"wall_ms": 10}, "E-BUDGET-001")])
def test_a_huge_int_is_charged_to_the_budget(pool, limits, code):
    n = 1 << (2**28)  # its text would take some 30 ms to write and read
    with pytest.raises(veltrane.BudgetExceededError) as info:
        under_budget(lambda: pool.integer(n), **limits)
    assert info.value.code == code
    # An int that fits is read as before.
    assert under_budget(lambda: pool.integer(10**50), max_bytes=10**6, wall_ms=60000) == pool.integer(10**50)


def test_root_isolation_refuses_a_shift_the_address_space_cannot_hold():
    assert run_script(HUGE_SHIFT_SCRIPT) == (0, "E-BUDGET-005\n" * 3 + "3\n", "")


def test_a_long_taylor_shift_hears_cancellation_and_ctrl_c():
    assert run_script(SHIFT_STOP_SCRIPT) == (0, "E-BUDGET-003 True\ninterrupted True\n", "")


@pytest.mark.parametrize("call", [
    lambda x: veltrane.real_roots(x**20000 - 3 * x + 1, x),
    lambda x: veltrane.together(1 / (x ** (10**6) + 1) + 1 / (x ** (10**6) + 2)),
])
def test_a_step_refused_on_its_prediction_says_so(pool, call):
    x = pool.symbol("x")
    with pytest.raises(veltrane.BudgetExceededError) as info:
        under_budget(lambda: call(x), wall_ms=1000)
    assert info.value.code == "E-BUDGET-001"
    assert re.search(r"wall-clock limit 1s would pass before the next step ends "
                     r"\([0-9.]+[µmn]?s elapsed, the step predicted to take [0-9.]+[µmn]?s\)", str(info.value))


@pytest.mark.parametrize("n", [500, 5000])  # the modular route, and FLINT's multivariate resultant
def test_cad_projection_stops_on_the_budget_and_on_cancellation(pool, n):
    x, y = pool.symbol("x"), pool.symbol("y")
    polys = [x**n + y**n - 1, x * y - 1]
    with pytest.raises(veltrane.BudgetExceededError) as info:
        under_budget(lambda: veltrane.cad_project(polys, y), wall_ms=300)
    assert info.value.code == "E-BUDGET-001"
    if n == 500:
        with cancelled(), pytest.raises(veltrane.BudgetExceededError) as info:
            veltrane.cad_project(polys, y)
        assert info.value.code == "E-BUDGET-003"


def test_one_variable_ideals_of_high_degree_do_not_run_past_the_budget(pool):
    # Factoring x^100000 - 3x + 1 would take hours in one library call; it is
    # square-free, so its own radical.
    x = pool.symbol("x")
    f = x**100000 - 3 * x + 1
    def terms(g):
        return sorted(veltrane.expr_to_gbpoly(g, [x]).terms())

    radical = under_budget(lambda: veltrane.radical([f], [x]), wall_ms=60000)
    assert [sorted(g.terms()) for g in radical] == [terms(f)]
    assert [sorted(g.terms()) for g in veltrane.radical([(x**2 - 1)**2 * (x - 3)], [x])] == [
        terms(x**3 - 3 * x**2 - x + 3)]
    with pytest.raises(veltrane.BudgetExceededError) as info:
        under_budget(lambda: veltrane.primary_decomposition([f], [x]), wall_ms=300)
    assert info.value.code == "E-BUDGET-001"
    # Without a budget nothing could stop it, Ctrl-C included: refused past
    # what may run for minutes.
    with pytest.raises(veltrane.VeltraneError) as info:
        veltrane.primary_decomposition([x**200000 - 3 * x + 1], [x])
    assert info.value.code == "E-IDEAL-007" and "of degree 200000" in str(info.value)
    assert len(veltrane.primary_decomposition([x**2 - 1], [x])) == 2


def test_residue_stops_on_the_budget_with_the_budget_error(pool):
    x = pool.symbol("x")
    veltrane.push_budget(wall_ms=200)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            veltrane.residue(1 / ((x - 1)**2 * (x + 2)**100000), x, 1)
    finally:
        veltrane.pop_budget()
    assert info.value.code == "E-BUDGET-001"
    assert str(veltrane.residue(1 / ((x - 1)**2 * (x + 2)**3), x, 1)) == "-1/27"  # d/dx (x+2)^-3 at 1


def test_a_huge_expression_compiles_to_the_interpreter(pool):
    x = pool.symbol("x")
    e = pool.add([pool.integer(k + 1) * x**k for k in range(100000)])
    fn = veltrane.compile_expr(e, [x])
    assert fn([0.5]) == pytest.approx(sum((k + 1) * 0.5**k for k in range(100000)))


def test_late_stops_come_back_as_budget_errors(pool):
    # Each call ran for seconds past its budget, or finished ignoring it.
    import random

    x, y = pool.symbol("x"), pool.symbol("y")
    rng = random.Random(5)
    rows = [[rng.randint(-10**9, 10**9) for _ in range(120)] for _ in range(120)]
    calls = [
        (lambda: veltrane.real_roots(x**50000 - 3 * x + 1, x), "E-BUDGET-001"),
        (lambda: veltrane.cancel((x ** (10**6) - 1) / (x - 1)), "E-BUDGET-001"),
        (lambda: veltrane.lat_lll_reduce_rows(rows), "E-BUDGET-001"),
        (lambda: veltrane.integrate(1 / (x**100000 + 1), x), "E-BUDGET-001"),
    ]
    for call, code in calls:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            under_budget(call, wall_ms=300)
        assert info.value.code == code
    q = x**2 * y**2 / (x**2 + y**2)
    with pytest.raises(veltrane.BudgetExceededError) as info:
        under_budget(lambda: veltrane.multilimit(q, x, y, 0, 0), max_steps=2)
    assert info.value.code == "E-BUDGET-002"
    assert veltrane.multilimit(q, x, y, 0, 0)["status"] == "value"
