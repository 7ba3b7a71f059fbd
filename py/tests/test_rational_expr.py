"""apart, apart_side_conditions, cancel, together and poly_normal: results,
the per-thread side conditions, refusals and the depth guard."""

import os
import subprocess
import sys
import threading

import pytest

import veltrane
from veltrane import ExprPool


@pytest.fixture
def p():
    return ExprPool()


def nested(p, depth):
    e = p.symbol("x")
    for _ in range(depth - 1):
        e = p.func("f", [e])
    return e


def test_apart_over_q_leaves_no_side_conditions(p):
    x = p.symbol("x")
    r = veltrane.apart(1 / (x**2 - 1), x)
    assert str(r) == "((1/2 * (x + -1)^-1) + (-1/2 * (x + 1)^-1))"
    assert veltrane.apart_side_conditions() == []
    # The decomposition has the input's value.
    assert veltrane.cancel(r, [x]) == veltrane.cancel(1 / (x**2 - 1), [x])


def test_apart_with_parameters_records_their_difference(p):
    s, ka, ke = p.symbol("s"), p.symbol("ka"), p.symbol("ke")
    e = 1 / ((s + ka) * (s + ke))
    r = veltrane.apart(e, s)
    conditions = veltrane.apart_side_conditions()
    assert conditions == ["(ka + (ke * -1)) ≠ 0"]
    # Reading does not clear, and gives a fresh list each time.
    again = veltrane.apart_side_conditions()
    assert again == conditions and again is not conditions
    assert veltrane.cancel(r, [s, ka, ke]) == veltrane.cancel(e, [s, ka, ke])


def test_apart_failures_are_plain_value_errors_and_clear_the_conditions(p):
    s, a, b = p.symbol("s"), p.symbol("a"), p.symbol("b")
    veltrane.apart(1 / (a * s + b), s)
    assert veltrane.apart_side_conditions() == ["a ≠ 0"]
    with pytest.raises(ValueError) as info:
        veltrane.apart(veltrane.sin(s), s)
    assert type(info.value) is ValueError
    assert str(info.value) == "apart: input is not a rational function of the variable"
    assert not hasattr(info.value, "code")
    assert veltrane.apart_side_conditions() == []


def test_apart_argument_and_depth_failures_keep_the_previous_conditions(p):
    s, a, b = p.symbol("s"), p.symbol("a"), p.symbol("b")
    veltrane.apart(1 / (a * s + b), s)
    with pytest.raises(TypeError, match="argument 'var'"):
        veltrane.apart(s, 3)
    with pytest.raises(veltrane.DepthLimitError):
        veltrane.apart(nested(p, 2100), s)
    assert veltrane.apart_side_conditions() == ["a ≠ 0"]


def test_apart_side_conditions_are_per_thread(p):
    s, a, b = p.symbol("s"), p.symbol("a"), p.symbol("b")
    veltrane.apart(1 / (a * s + b), s)
    seen = []
    t = threading.Thread(target=lambda: seen.append(veltrane.apart_side_conditions()))
    t.start()
    t.join()
    assert seen == [[]]
    assert veltrane.apart_side_conditions() == ["a ≠ 0"]


def test_apart_stops_on_the_budget(p):
    x = p.symbol("x")
    veltrane.push_budget(max_steps=50)
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            veltrane.apart((x + 1)**200 / x**200, x)
    finally:
        veltrane.pop_budget()


def test_cancel_and_together(p):
    x, y = p.symbol("x"), p.symbol("y")
    assert veltrane.cancel((x**2 - 1) / (x - 1), [x]) == x + 1
    assert veltrane.cancel(x / x, [x]) == p.integer(1)
    assert veltrane.cancel(0 / x) == p.integer(0)
    e = 1 / x + 1 / (x + 1)
    assert veltrane.together(e, [x]) == veltrane.cancel(e, [x])
    # Omitted and None both mean the free symbols of the expression.
    f = (x * y + y) / (x + 1)
    assert veltrane.cancel(f) == veltrane.cancel(f, None) == y
    assert veltrane.cancel(expr=f, vars=[x, y]) == y


# FLINT ends the process when an allocation fails: under an address-space
# limit the gcd of a dense quotient of degree 10^9 must be refused first.
HUGE_GCD_SCRIPT = """
import resource, veltrane
x = veltrane.ExprPool().symbol("x")
size = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmSize:")) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + (1 << 30), resource.RLIM_INFINITY))
for e in ((x**(10**9) - 1) / (x - 1), (x**(10**9) + x) / (x**2 + x)):
    try:
        veltrane.cancel(e, [x])
    except veltrane.ConversionError as error:
        print(error.code)
print(veltrane.cancel(x**(10**9) / x, [x]))
"""


def test_cancel_bounds_the_gcd_before_flint():
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(veltrane.__file__)))
    out = subprocess.run([sys.executable, "-c", HUGE_GCD_SCRIPT], env=env, capture_output=True, text=True,
                         timeout=120)
    assert (out.returncode, out.stdout, out.stderr) == (0, "E-POLY-011\nE-POLY-011\nx^999999999\n", "")


@pytest.mark.parametrize("fn", [veltrane.cancel, veltrane.together])
def test_cancel_refusals(p, fn):
    x = p.symbol("x")
    with pytest.raises(TypeError, match="argument 'vars': Can't extract `str` to `Vec`"):
        fn(x, "x")
    with pytest.raises(TypeError, match="argument 'expr'"):
        fn(3)


def test_poly_normal(p):
    x, y = p.symbol("x"), p.symbol("y")
    assert str(veltrane.poly_normal((x + 1) * (x - 1), [x])) == "(-1 + x^2)"
    with pytest.raises(veltrane.ConversionError) as info:
        veltrane.poly_normal(x + y, [x])
    assert info.value.code == "E-POLY-001"
    with pytest.raises(TypeError, match="argument 'vars': Can't extract `str` to `Vec`"):
        veltrane.poly_normal(x, "x")


@pytest.mark.parametrize("call", [
    lambda e, x: veltrane.apart(e, x),
    lambda e, x: veltrane.cancel(e, [x]),
    lambda e, x: veltrane.together(e),
    lambda e, x: veltrane.poly_normal(e, [x]),
])
def test_depth_guard(p, call):
    e = nested(p, 2100)
    with pytest.raises(veltrane.DepthLimitError) as info:
        call(e, p.symbol("x"))
    assert info.value.code == "E-DEPTH-001"
