"""dsolve for first-order equations: the answers (each substituted back here
and evaluated numerically, independently of the engine's own gate), the
result dictionaries, the refusal texts, argument and pool errors, and budget
stops."""

import pytest

import veltrane


@pytest.fixture
def p():
    return veltrane.ExprPool()


@pytest.fixture
def syms(p):
    return p.symbol("x"), p.symbol("y"), p.symbol("p")


KEYS = ["y_of_x", "implicit_relation", "form", "constants", "method", "side_conditions", "notes"]


def residual_at(equation, y, d, sol, x, c, point, const):
    dy = veltrane.diff(sol, x).value
    r = veltrane.subs(equation, {y: sol, d: dy})
    return veltrane.eval_expr(r, {x: point, c: const})


@pytest.mark.parametrize(
    "build, method",
    [
        (lambda x, y, d: d - y, "separable"),
        (lambda x, y, d: y - x * d - d**2, "clairaut"),
        (lambda x, y, d: d - x * y**2, "bernoulli"),
        (lambda x, y, d: d - (-2 * y / x + x), "linear"),
    ],
)
def test_explicit_answers_satisfy_the_equation(syms, build, method):
    x, y, d = syms
    eq = build(x, y, d)
    [s] = veltrane.dsolve(eq, x, y, [d])
    assert list(s) == KEYS
    assert (s["form"], s["method"], s["implicit_relation"]) == ("explicit", method, None)
    assert [str(c) for c in s["constants"]] == ["C1"]
    c = s["constants"][0]
    for point in (0.3, 0.7, 1.4):
        for const in (0.5, 2.0):
            assert residual_at(eq, y, d, s["y_of_x"], x, c, point, const) == pytest.approx(0, abs=1e-9)


def test_known_closed_forms(p, syms):
    x, y, d = syms
    [clairaut] = veltrane.dsolve(y - x * d - d**2, x, y, [d])
    c = clairaut["constants"][0]
    for point in (0.2, 1.1):
        assert veltrane.eval_expr(clairaut["y_of_x"], {x: point, c: 1.5}) == pytest.approx(1.5 * point + 1.5**2)
    [growth] = veltrane.dsolve(d - y, x, y, [d])
    c = growth["constants"][0]
    assert veltrane.eval_expr(growth["y_of_x"], {x: 0.4, c: 3.0}) == pytest.approx(3.0 * 2.718281828459045**0.4)
    [linear] = veltrane.dsolve(d - (-2 * y / x + x), x, y, [d])
    c = linear["constants"][0]
    assert veltrane.eval_expr(linear["y_of_x"], {x: 0.6, c: 2.0}) == pytest.approx((0.6**4 / 4 + 2.0) / 0.6**2)


def test_an_implicit_answer_holds_along_its_slope_field(syms):
    x, y, d = syms
    [s] = veltrane.dsolve(d - x * veltrane.exp(y), x, y, [d])
    assert (s["form"], s["method"], s["y_of_x"]) == ("implicit", "separable", None)
    g = s["implicit_relation"]
    # y' = -G_x / G_y must equal x·e^y at any point.
    gx, gy = veltrane.diff(g, x).value, veltrane.diff(g, y).value
    for px, py in ((0.3, 0.2), (0.8, -0.5)):
        at = {x: px, y: py}
        slope = -veltrane.eval_expr(gx, at) / veltrane.eval_expr(gy, at)
        assert slope == pytest.approx(px * 2.718281828459045**py)


def test_constants_skip_names_the_equation_uses(p, syms):
    x, y, d = syms
    [s] = veltrane.dsolve(d - p.symbol("C1") * y, x, y, [d])
    assert [str(c) for c in s["constants"]] == ["C2"]


@pytest.mark.parametrize(
    "build, derivs, text",
    [
        (lambda x, y, d: d**2 - y, 1, "dsolve: unsupported ODE: equation is not linear in y' (or independent of y')"),
        (lambda x, y, d: d - y, 0, "dsolve: unsupported ODE: order 0 ODE"),
    ],
)
def test_refusals_are_plain_value_errors(p, syms, build, derivs, text):
    x, y, d = syms
    ds = [d, p.symbol("q"), p.symbol("r")][:derivs]
    with pytest.raises(ValueError) as info:
        veltrane.dsolve(build(x, y, d), x, y, ds)
    assert type(info.value) is ValueError
    assert info.value.args == (text,)
    assert not hasattr(info.value, "code")


def test_argument_and_pool_errors(p, syms):
    x, y, d = syms
    with pytest.raises(TypeError, match="argument 'derivs': Can't extract `str` to `Vec`"):
        veltrane.dsolve(d - y, x, y, "p")
    with pytest.raises(TypeError, match="argument 'x'"):
        veltrane.dsolve(d - y, 1, y, [d])
    with pytest.raises(TypeError, match="argument 'assumptions'"):
        veltrane.dsolve(d - y, x, y, [d], assumptions=3)
    other = veltrane.ExprPool()
    for args in ((d - y, other.symbol("x"), y, [d]), (d - y, x, y, [other.symbol("p")])):
        with pytest.raises(veltrane.PoolError):
            veltrane.dsolve(*args)
    with pytest.raises(veltrane.PoolError):
        veltrane.dsolve(d - y, x, y, [d], assumptions=veltrane.Assumptions(other))
    deep = x
    for _ in range(2100):
        deep = p.func("f", [deep])
    with pytest.raises(veltrane.DepthLimitError):
        veltrane.dsolve(d - deep, x, y, [d])
    # Assumptions of the right pool are accepted.
    [s] = veltrane.dsolve(d - y, x, y, [d], assumptions=veltrane.Assumptions(p))
    assert s["method"] == "separable"


def test_a_budget_stop_is_not_reported_as_unsolvable(syms):
    x, y, d = syms
    veltrane.push_budget(max_steps=1)
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            veltrane.dsolve(d - (-2 * y / x + x), x, y, [d])
    finally:
        veltrane.pop_budget()
    veltrane.request_cancel()
    try:
        with pytest.raises(veltrane.BudgetExceededError, match="E-BUDGET-003"):
            veltrane.dsolve(d - y, x, y, [d])
    finally:
        veltrane.clear_cancel()
    assert veltrane.dsolve(d - y, x, y, [d])[0]["method"] == "separable"
