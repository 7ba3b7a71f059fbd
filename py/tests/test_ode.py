# The ODE class, lower_to_first_order, and the Event and HybridODE classes.
import pytest

import veltrane
from veltrane import ODE, Event, HybridODE, lower_to_first_order


@pytest.fixture
def pool():
    return veltrane.ExprPool()


@pytest.fixture
def syms(pool):
    return [pool.symbol(n) for n in ("t", "x", "v", "w")]


def test_construction_accessors_and_text(pool, syms):
    t, x, v, _ = syms
    for make in (ODE, ODE.new):
        ode = make([x, v], [v, -x], t)
        assert ode.order == 2
        assert ode.state_vars() == [x, v] and ode.rhs() == [v, -x]
        assert ode.derivatives() == [pool.symbol("dx/dt"), pool.symbol("dv/dt")]
        assert ode.state_vars() is not ode.state_vars()
    ode = ODE((x, v), (v, x), time_var=t).with_ic(x, pool.integer(1))
    assert repr(ode) == "ODE(\n  dx/dt = v\n  dv/dt = x\n  x(0) = 1\n)"
    empty = ODE([], [], t)
    assert (empty.order, empty.is_autonomous(), repr(empty)) == (0, True, "ODE(\n\n)")


def test_initial_conditions_are_appended_and_the_source_is_unchanged(pool, syms):
    t, x, _, _ = syms
    ode = ODE([x], [-x], t)
    twice = ode.with_ic(x, pool.integer(1)).with_ic(x, pool.integer(2))
    assert repr(twice).splitlines()[-3:] == ["  x(0) = 1", "  x(0) = 2", ")"]
    assert "(0)" not in repr(ode)


@pytest.mark.parametrize("make_rhs, autonomous", [
    (lambda p, t, x: -x, True),
    (lambda p, t, x: t * x, False),
    (lambda p, t, x: x ** t, False),
    (lambda p, t, x: veltrane.sin(t), False),
    (lambda p, t, x: veltrane.piecewise([(p.lt(t, p.integer(1)), x)], x + 1), False),
])
def test_is_autonomous(pool, syms, make_rhs, autonomous):
    t, x, _, _ = syms
    assert ODE([x], [make_rhs(pool, t, x)], t).is_autonomous() is autonomous


def test_simplify_rhs_returns_a_new_system(pool, syms):
    t, x, _, _ = syms
    ode = ODE([x], [x - x + 2 * x - x], t).with_ic(x, pool.integer(3))
    s = ode.simplify_rhs()
    assert s.rhs() == [x] and s.derivatives() == ode.derivatives()
    assert repr(s).endswith("  x(0) = 3\n)")
    assert ode.rhs() != s.rhs()


def test_argument_errors(pool, syms):
    t, x, v, _ = syms
    with pytest.raises(veltrane.OdeError) as info:
        ODE([x, v], [v], t)
    e = info.value
    assert (e.code, e.span) == ("E-ODE-001", None)
    assert str(e) == ("[E-ODE-001] variable and RHS count mismatch\nRemediation: the number of state variables "
                      "must equal the number of right-hand-side expressions")
    with pytest.raises(TypeError, match="^argument 'state_vars': Can't extract `str` to `Vec`$"):
        ODE("xv", [v], t)
    with pytest.raises(TypeError, match="argument 'time_var'"):
        ODE([x], [v], 1)
    with pytest.raises(TypeError, match="argument 'rhs'"):
        ODE([x], [1], t)


def test_expressions_of_another_pool_are_refused(pool, syms):
    t, x, v, _ = syms
    other = veltrane.ExprPool()
    y = other.symbol("y")
    for call in (lambda: ODE([y], [v], t), lambda: ODE([x], [y], t), lambda: ODE([x], [v], other.symbol("t")),
                 lambda: ODE([x], [v], t).with_ic(y, pool.integer(1)),
                 lambda: lower_to_first_order(x, y, 2, t), lambda: lower_to_first_order(x, v, 2, other.symbol("t"))):
        with pytest.raises(veltrane.PoolError):
            call()


def test_lower_to_first_order(pool, syms):
    t, x, _, _ = syms
    ode = lower_to_first_order(x, -4 * x, 2, t)
    x_1 = pool.symbol("x_1")
    assert ode.order == 2 and ode.state_vars() == [x, x_1] and ode.rhs() == [x_1, -4 * x]
    assert ode.derivatives() == [pool.symbol("dx/dt"), pool.symbol("dx_1/dt")]
    y = pool.symbol("y")
    assert lower_to_first_order(2 * y, x, 1, t).state_vars() == [2 * y]
    assert lower_to_first_order(2 * y, x, 3, t).state_vars() == [x, x_1, pool.symbol("x_2")]
    # A symbol of another domain: the first state is the Real symbol of that name.
    z = pool.symbol("z", veltrane.Domain.Complex)
    first = lower_to_first_order(z, x, 2, t).state_vars()[0]
    assert first != z and first == pool.symbol("z", veltrane.Domain.Real)

    with pytest.raises(veltrane.OdeError) as info:
        lower_to_first_order(x, x, 0, t)
    assert info.value.code == "E-ODE-002"
    assert info.value.remediation == "use lower_to_first_order() to reduce higher-order ODEs to first-order form"
    with pytest.raises(OverflowError, match="order"):
        lower_to_first_order(x, x, -1, t)


@pytest.mark.parametrize("order", [2**20 + 1, 2**31, 2**32, 2**63, 2**64 - 1])
def test_lower_to_first_order_refuses_an_order_past_what_it_builds(syms, order):
    t, x, _, _ = syms
    with pytest.raises(ValueError, match=rf"^lower_to_first_order order must be at most 1048576 \(got {order}\)$"):
        lower_to_first_order(x, -x, order, t)
    with pytest.raises(OverflowError, match="order"):
        lower_to_first_order(x, -x, 2**64, t)
    assert lower_to_first_order(x, -x, 1000, t).order == 1000


def test_events_and_hybrid_systems(pool, syms):
    t, x, v, w = syms
    ode = ODE([x, v], [v, w], t)
    bounce = Event.new("bounce", x, [(v, w)])
    assert repr(bounce) == "Event(name='bounce', direction=0)"
    assert bounce.falling() is None and repr(bounce) == "Event(name='bounce', direction=-1)"
    assert bounce.rising() is None and repr(bounce) == "Event(name='bounce', direction=1)"

    bare = HybridODE.new(ode)
    assert (bare.n_events, bare.guards()) == (0, [])
    assert repr(bare) == "Continuous dynamics:\n  dx/dt = v\n  dv/dt = w"
    h = bare.add_event(bounce).add_event(Event.new("stop", v, []))
    assert bare.n_events == 0 and h.n_events == 2 and h.guards() == [x, v]
    # The added event is a copy: a later change of direction does not reach it.
    bounce.falling()
    assert repr(h) == ("Continuous dynamics:\n  dx/dt = v\n  dv/dt = w\nEvents:\n"
                       "  event 'bounce' \u2191 [x]: v := w\n  event 'stop' \u2195 [v]: no reset")
    two = Event.new("two", x, [(x, pool.integer(0)), (v, w)])
    assert repr(bare.add_event(two)).endswith("event 'two' \u2195 [x]: x := 0, v := w")
    assert repr(HybridODE.new(ODE([], [], t))) == "Continuous dynamics:\n"


def test_an_event_must_speak_of_its_system(pool, syms):
    t, x, v, w = syms
    h = HybridODE.new(ODE([x, v], [v, -w * x], t).with_ic(x, pool.symbol("x0")))
    # Guards may use the states, the time, and the symbols of the right-hand
    # sides and initial conditions; resets assign states only.
    assert h.add_event(Event.new("ok", x - w * t - pool.symbol("x0"), [(v, -v)])).n_events == 1
    for guard, reset, text in [
        (x - pool.symbol("h"), [], "the guard mentions h, which is not a symbol of the system"),
        (x, [(pool.symbol("z"), x)], "the reset map assigns z, which is not a state variable"),
        (x, [(v, -v), (2 * x, x)], "the reset map assigns (x * 2), which is not a state variable"),
    ]:
        with pytest.raises(ValueError) as info:
            h.add_event(Event.new("e", guard, reset))
        assert str(info.value) == "argument 'event': " + text


def test_event_and_hybrid_argument_errors(pool, syms):
    t, x, v, _ = syms
    h = HybridODE.new(ODE([x], [v], t))
    for name in ("Event", "HybridODE"):
        with pytest.raises(TypeError, match="^No constructor defined$"):
            getattr(veltrane, name)()
    with pytest.raises(TypeError, match="argument 'reset_map'"):
        Event.new("e", x, [[x, v]])
    with pytest.raises(TypeError, match="argument 'reset_map'"):
        Event.new("e", x, [(x, v, v)])
    with pytest.raises(TypeError, match="argument 'event'"):
        h.add_event(Event.new("e", x, []).rising())
    with pytest.raises(TypeError, match="argument 'ode'"):
        HybridODE.new(x)
    other = veltrane.ExprPool()
    with pytest.raises(veltrane.PoolError):
        h.add_event(Event.new("e", other.symbol("y"), []))
    with pytest.raises(veltrane.PoolError):
        Event.new("e", x, [(other.symbol("y"), v)])
