"""The integral transforms: results, refusals raised as ValueError with the
code in the text, the per-thread side-condition list of the bindings, and
the argument and depth checks."""

import threading

import pytest

import veltrane
from veltrane import Domain, ExprPool


@pytest.fixture
def p():
    return ExprPool()


def nested(p, depth):
    e = p.symbol("x")
    for _ in range(depth - 1):
        e = p.func("f", [e])
    return e


def test_round_trips(p):
    t, s = p.symbol("t"), p.symbol("s")
    f = t * p.func("exp", [-t])
    big_f = veltrane.laplace_transform(f, t, s)
    assert big_f == (s + 1) ** -2
    assert veltrane.inverse_laplace_transform(big_f, s, t) == p.func("exp", [-t]) * t
    n, z = p.symbol("n"), p.symbol("z")
    x_of_z = veltrane.z_transform(p.integer(2) ** n, n, z)
    assert veltrane.inverse_z_transform(x_of_z, z, n) == p.integer(2) ** n
    x, xi = p.symbol("x"), p.symbol("xi")
    pi, i = p.symbol("pi", Domain.Positive), p.symbol("I", Domain.Complex)
    image = veltrane.fourier_transform(p.func("diracdelta", [x - 3]), x, xi)
    assert image == p.func("exp", [-6 * pi * i * xi])
    # The inverse is the forward transform at −x.
    assert veltrane.inverse_fourier_transform(p.func("diracdelta", [xi - 2]), xi, x) == p.func("exp", [4 * pi * i * x])


@pytest.mark.parametrize("call, message", [
    (lambda v: veltrane.laplace_transform(v["t"] ** -1, v["t"], v["s"]),
     "laplace_transform: no rule for t^e with non-integer exponent: t^-1 [E-TRANSFORM-001]"),
    (lambda v: veltrane.inverse_laplace_transform(1 / (v["s"] ** 2 + 1) ** 3, v["s"], v["t"]),
     "inverse_laplace_transform: cannot invert repeated irreducible quadratic pole (n ≥ 3) not in table "
     "[E-TRANSFORM-002]"),
    (lambda v: veltrane.laplace_transform(v["t"], v["t"], v["t"]),
     "laplace_transform: time and frequency variables must differ [E-TRANSFORM-003]"),
    (lambda v: veltrane.inverse_laplace_transform(v["s"], v["s"], v["s"]),
     "laplace_transform: time and frequency variables must differ [E-TRANSFORM-003]"),
    (lambda v: veltrane.fourier_transform(v["t"], v["t"], v["s"]),
     "fourier_transform: no rule for t [E-TRANSFORM-011]"),
    (lambda v: veltrane.inverse_fourier_transform(v["s"], v["s"], v["t"]),
     "fourier_transform: no rule for s [E-TRANSFORM-011]"),
    (lambda v: veltrane.fourier_transform(v["t"], v["t"], v["t"]),
     "fourier_transform: space and frequency variables must differ [E-TRANSFORM-012]"),
    (lambda v: veltrane.z_transform(v["t"] ** 3, v["t"], v["s"]),
     "z_transform: no rule for n^e (only n and n^2 are tabulated): t^3 [E-TRANSFORM-101]"),
    (lambda v: veltrane.inverse_z_transform(v["one"], v["s"], v["t"]),
     "inverse_z_transform: cannot invert constant term 1: (Kronecker delta δ[n] — no discrete-impulse primitive) "
     "[E-TRANSFORM-102]"),
    (lambda v: veltrane.inverse_z_transform(v["s"], v["s"], v["s"]),
     "z_transform: index and frequency variables must differ [E-TRANSFORM-103]"),
])
def test_refusals_are_plain_value_errors(p, call, message):
    v = {"t": p.symbol("t"), "s": p.symbol("s"), "one": p.integer(1)}
    with pytest.raises(ValueError) as info:
        call(v)
    assert str(info.value) == message
    assert type(info.value) is ValueError
    assert not hasattr(info.value, "code")


def test_side_conditions_follow_the_last_updating_call(p):
    s, t, n, z = p.symbol("s"), p.symbol("t"), p.symbol("n"), p.symbol("z")
    assert veltrane.transform_side_conditions() == []
    D, ka, ke = p.symbol("D"), p.symbol("ka"), p.symbol("ke")
    veltrane.inverse_laplace_transform(D * ka / ((s + ka) * (s + ke)), s, t)
    conditions = veltrane.transform_side_conditions()
    assert len(conditions) == 1 and conditions[0].endswith(" ≠ 0")
    # Reading does not clear; z_transform and argument errors leave the list.
    assert veltrane.transform_side_conditions() == conditions
    veltrane.z_transform(n, n, z)
    with pytest.raises(TypeError, match="argument 't'"):
        veltrane.laplace_transform(t, 3, s)
    with pytest.raises(veltrane.DepthLimitError):
        veltrane.laplace_transform(t, t, nested(p, 2100))
    assert veltrane.transform_side_conditions() == conditions
    # Rational coefficients record nothing.
    veltrane.inverse_laplace_transform(1 / (s**2 + 3 * s + 2), s, t)
    assert veltrane.transform_side_conditions() == []
    # A failed call still replaces the list, with what it recorded.
    veltrane.laplace_transform(p.func("heaviside", [t - p.symbol("a")]), t, s)
    assert veltrane.transform_side_conditions() == ["a ∈ NonNegative"]
    with pytest.raises(ValueError, match="E-TRANSFORM-001"):
        veltrane.laplace_transform(p.func("tan", [t]), t, s)
    assert veltrane.transform_side_conditions() == []
    veltrane.laplace_transform(p.func("heaviside", [t - p.symbol("a")]), t, s)
    with pytest.raises(ValueError, match="E-TRANSFORM-003"):
        veltrane.laplace_transform(t, t, t)
    assert veltrane.transform_side_conditions() == []


def test_side_conditions_are_per_thread(p):
    x, xi, k = p.symbol("x"), p.symbol("xi"), p.symbol("k")
    veltrane.fourier_transform(p.func("exp", [-k * x**2]), x, xi)
    seen = []
    worker = threading.Thread(target=lambda: seen.append(veltrane.transform_side_conditions()))
    worker.start()
    worker.join()
    assert seen == [[]]
    assert veltrane.transform_side_conditions() == ["k > 0"]


def test_arguments(p):
    t, s = p.symbol("t"), p.symbol("s")
    assert veltrane.laplace_transform(f=t, t=t, s=s) == s**-2
    with pytest.raises(TypeError, match="argument 'big_x'"):
        veltrane.inverse_z_transform(1, s, t)
    with pytest.raises(veltrane.PoolError):
        veltrane.laplace_transform(t, t, ExprPool().symbol("s"))


def test_budget_stop(p):
    t, s = p.symbol("t"), p.symbol("s")
    veltrane.push_budget(max_steps=0)
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            veltrane.laplace_transform(t**3 * p.func("sin", [t]), t, s)
    finally:
        veltrane.pop_budget()


def test_experimental_namespace():
    import veltrane.experimental as ex
    assert ex.transform_side_conditions is veltrane.transform_side_conditions
    assert ex.laplace_transform is veltrane.laplace_transform
