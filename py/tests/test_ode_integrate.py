# ode_integrate_rk4, ode_integrate_rk45 and OdeTrajectory.
import math

import pytest

import veltrane
from veltrane import ODE, ode_integrate_rk4, ode_integrate_rk45

NAN = float("nan")
INF = float("inf")


@pytest.fixture
def pool():
    return veltrane.ExprPool()


@pytest.fixture
def growth(pool):
    y = pool.symbol("y")
    return ODE([y], [y], pool.symbol("t"))


def test_both_methods_reach_e(growth):
    rk4 = ode_integrate_rk4(growth, [1.0], 0.0, 1.0, h=0.001)
    assert abs(rk4.y_final()[0] - math.e) < 1e-6
    rk45 = ode_integrate_rk45(growth, [1], 0, 1, rtol=1e-9, atol=1e-12)
    assert abs(rk45.y_final()[0] - math.e) < 1e-8
    assert rk45.t_final == 1.0 and rk45.t[0] == 0.0 and rk45.y[0] == [1.0]


def test_fixed_step_times(growth):
    assert ode_integrate_rk4(growth, [1.0], 0, 1, h=0.3).t == [0.0, 0.3, 0.6, 0.8999999999999999, 1.0]
    tenth = ode_integrate_rk4(growth, [1.0], 0, 1, h=0.1)
    assert len(tenth) == 12
    assert tenth.t[10:] == [0.9999999999999999, 1.0]
    assert repr(tenth) == "OdeTrajectory(steps=12, t_final=Some(1.0))"


def test_trajectory_reads_are_fresh_lists(pool):
    t, x, v = pool.symbol("t"), pool.symbol("x"), pool.symbol("v")
    tr = ode_integrate_rk4(ODE([x, v], [v, -x], t), [1.0, 0.0], 0, 1, h=0.25)
    assert len(tr) == len(tr.t) == len(tr.y) == 5
    assert tr.y_final() == tr.y[-1] and len(tr.y[-1]) == 2
    assert abs(tr.y_final()[0] - math.cos(1)) < 1e-3
    times = tr.t
    times.append(99.0)
    tr.y[0][0] = 5.0
    assert tr.t[-1] == 1.0 and tr.y[0] == [1.0, 0.0]
    with pytest.raises(TypeError, match="^No constructor defined$"):
        veltrane.OdeTrajectory()


@pytest.mark.parametrize("t_end, text", [
    (1e-7, "OdeTrajectory(steps=2, t_final=Some(1e-7))"),
    (2.5e-4, "OdeTrajectory(steps=2, t_final=Some(0.00025))"),
    (1e16, "OdeTrajectory(steps=2, t_final=Some(1e16))"),
])
def test_repr_writes_the_final_time(pool, t_end, text):
    still = ODE([pool.symbol("y")], [pool.integer(0)], pool.symbol("t"))
    assert repr(ode_integrate_rk4(still, [1.0], 0, t_end, h=t_end)) == text


def coded(call):
    with pytest.raises(veltrane.OdeError) as info:
        call()
    return info.value


@pytest.mark.parametrize("method", [ode_integrate_rk4, ode_integrate_rk45])
def test_input_checks_in_order(pool, growth, method):
    t, x, y = pool.symbol("t"), pool.symbol("x"), pool.symbol("y")
    none = coded(lambda: method(ODE([], [], t), [], 1.0, 0.0))
    assert (none.code, none.remediation, str(none)) == ("E-ODE-020", None,
                                                       "[E-ODE-020] ODE system has no state variables")
    short = coded(lambda: method(ODE([x, y], [y, x], t), [1.0], 0.0, 1.0))
    assert short.code == "E-ODE-025"
    assert str(short) == ("[E-ODE-025] initial condition vector has length 1 but ODE has 2 state variables\n"
                          "Remediation: supply one initial value per state variable")
    for t0, t1 in [(1.0, 1.0), (2.0, 1.0), (NAN, 1.0), (0.0, NAN)]:
        assert coded(lambda: method(growth, [1.0], t0, t1)).code == "E-ODE-026"


def test_field_failures(pool, growth):
    t, y, k = pool.symbol("t"), pool.symbol("y"), pool.symbol("k")
    unknown = coded(lambda: ode_integrate_rk45(ODE([y], [k], t), [1.0], 0, 1))
    assert unknown.code == "E-ODE-024"
    assert str(unknown).startswith("[E-ODE-024] unknown symbol in vector field (not t or a state var): k\n")
    pole = ODE([y], [(t - 1) ** -1], t)
    e = coded(lambda: ode_integrate_rk4(pole, [0.0], 0, 2, h=0.5))
    assert (e.code, str(e).splitlines()[0]) == ("E-ODE-023",
                                               "[E-ODE-023] vector field produced a non-finite value: f(1) = inf")
    # A NaN state is not taken for rest: sign(NaN) is NaN, a non-finite value.
    friction = ODE([y], [-veltrane.sign(y)], t)
    assert ode_integrate_rk4(friction, [0.0], 0, 1, h=0.5).y_final() == [0.0]
    assert coded(lambda: ode_integrate_rk4(friction, [NAN], 0, 1)).code == "E-ODE-023"


def test_step_limits(growth):
    assert coded(lambda: ode_integrate_rk4(growth, [1.0], 0, 1, h=0.01, max_steps=10)).code == "E-ODE-022"
    assert coded(lambda: ode_integrate_rk4(growth, [1.0], 0, 1, max_steps=0)).code == "E-ODE-022"
    # The minimum step: an initial step or an interval below it collapses.
    for kwargs, t_end in [({"h_init": 1e-13}, 1.0), ({"h_min": 0.5}, 0.25)]:
        assert coded(lambda: ode_integrate_rk45(growth, [1.0], 0, t_end, **kwargs)).code == "E-ODE-021"
    # A NaN initial step makes the first attempt the whole interval.
    assert ode_integrate_rk45(growth, [1.0], 0, 1, h_init=NAN).t_final == 1.0
    with pytest.raises(OverflowError, match="max_steps"):
        ode_integrate_rk4(growth, [1.0], 0, 1, max_steps=-1)


@pytest.mark.parametrize("rhs, x0, t_end, kwargs, code", [
    # x' = 1/x from a tiny start: the first step cannot meet the tolerance
    # at h_min, so the call fails rather than return a wrong state.
    (lambda x: x**-1, 1e-20, 1.0, {}, "E-ODE-021"),
    (lambda x: x**-1, 1e-300, 1.0, {}, "E-ODE-021"),
    # x' = x² blows up at t = 1: the steps collapse approaching it, or with
    # no minimum the state overflows.
    (lambda x: x**2, 1.0, 2.0, {}, "E-ODE-021"),
    (lambda x: x**2, 1.0, 2.0, {"h_min": 0.0}, "E-ODE-023"),
])
def test_a_step_failing_its_tolerance_at_h_min_fails_the_call(pool, rhs, x0, t_end, kwargs, code):
    t, x = pool.symbol("t"), pool.symbol("x")
    assert coded(lambda: ode_integrate_rk45(ODE([x], [rhs(x)], t), [x0], 0, t_end, **kwargs)).code == code


def test_a_small_enough_h_min_resolves_a_steep_start(pool):
    t, x = pool.symbol("t"), pool.symbol("x")
    tr = ode_integrate_rk45(ODE([x], [x**-1], t), [1e-20], 0, 1, h_min=1e-45)
    assert tr.y_final()[0] == pytest.approx(math.sqrt(2), rel=1e-6)


@pytest.mark.parametrize("method, kwargs, name", [
    (ode_integrate_rk4, {"h": NAN}, "h"),
    (ode_integrate_rk4, {"h": INF}, "h"),
    (ode_integrate_rk45, {"h_min": NAN}, "h_min"),
    (ode_integrate_rk45, {"h_max": NAN}, "h_max"),
    (ode_integrate_rk45, {"h_min": 2.0, "h_max": 1.0}, "h_min"),
    (ode_integrate_rk45, {"rtol": NAN}, "rtol"),
    (ode_integrate_rk45, {"atol": NAN}, "atol"),
    (ode_integrate_rk45, {"rtol": -1e-6}, "rtol"),
    (ode_integrate_rk45, {"atol": -1e-9}, "atol"),
])
def test_meaningless_step_arguments_are_refused(growth, method, kwargs, name):
    with pytest.raises(ValueError, match=f"^argument '{name}' ") as info:
        method(growth, [1.0], 0, 1, **kwargs)
    assert not isinstance(info.value, veltrane.VeltraneError)


def test_zero_tolerance_on_a_resting_component(pool):
    t, x, y = pool.symbol("t"), pool.symbol("x"), pool.symbol("y")
    tr = ode_integrate_rk45(ODE([x, y], [pool.integer(0), -y], t), [0.0, 1.0], 0, 1, atol=0.0)
    assert tr.y_final()[0] == 0.0 and abs(tr.y_final()[1] - math.exp(-1)) < 1e-6


def test_argument_conversion(growth):
    with pytest.raises(TypeError, match="^argument 'y0': Can't extract `str` to `Vec`$"):
        ode_integrate_rk4(growth, "1", 0, 1)
    with pytest.raises(TypeError, match="argument 'ode'"):
        ode_integrate_rk45(growth.rhs()[0], [1.0], 0, 1)
    with pytest.raises(TypeError, match="argument 't_end'"):
        ode_integrate_rk4(growth, [1.0], 0, "1")
    assert len(ode_integrate_rk4(growth, (1,), 0, 1, 0.5, 10)) == 3


def test_budget_and_cancellation_stop_the_integration(growth):
    veltrane.push_budget(max_steps=1)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            ode_integrate_rk4(growth, [1.0], 0, 1, h=1e-5)
    finally:
        veltrane.pop_budget()
    assert info.value.code == "E-BUDGET-002"
    veltrane.request_cancel()
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            ode_integrate_rk45(growth, [1.0], 0, 1, h_max=1e-4)
    finally:
        veltrane.clear_cancel()
    assert len(ode_integrate_rk4(growth, [1.0], 0, 1, h=1e-5)) > 100000


def test_a_right_hand_side_too_deep_to_print_is_refused_by_the_system(pool):
    # Deeper than the rendering may recurse (2048 levels): the system refuses
    # it as it is built, before an integrator could name a symbol inside it.
    t, x, k = pool.symbol("t"), pool.symbol("x"), pool.symbol("k")
    e = k
    for _ in range(2000):
        e = veltrane.sin(e + 1)
    with pytest.raises(veltrane.DepthLimitError) as info:
        ODE([x], [e], t)
    assert "nesting depth 4001 exceeds the limit of 2048" in str(info.value)
