"""dsolve_system, series_solve, sensitivity_system and adjoint_system: the
answers (substituted back here and evaluated numerically, independently of
the engine's own checks), the result shapes, every refusal text, argument,
pool and budget errors."""

import cmath
import math
from fractions import Fraction as F

import pytest

import veltrane


@pytest.fixture
def p():
    return veltrane.ExprPool()


@pytest.fixture
def s(p):
    return {n: p.symbol(n) for n in ["x", "y", "z", "t", "ka", "ke", "a", "k", "v", "C1"]}


SYSTEM_KEYS = ["state_vars", "y_of_t", "constants", "fundamental_matrix", "method", "side_conditions", "notes"]


def complex_value(e, bindings):
    """e evaluated at the bindings, with the imaginary unit written sqrt(-1)."""
    text = str(e).replace("sqrt(-1)", "1j").replace("^", "**")
    names = {str(k): v for k, v in bindings.items()}
    names.update(exp=cmath.exp, sin=cmath.sin, cos=cmath.cos, sqrt=cmath.sqrt, O=lambda _: 0)
    return complex(eval(text, {"__builtins__": {}}, names))


def assert_solves(ode, answer, params, t, tv=0.37):
    """y' = g(y) at t = tv for the returned y, by central differences."""
    binding = dict(params)
    for c, value in zip(answer["constants"], [1.3, -0.7, 0.45]):
        binding[c] = value
    h = 1e-5
    states = answer["state_vars"]
    at = {**binding, t: tv}
    values = {x: complex_value(y, at) for x, y in zip(states, answer["y_of_t"])}
    for y, g in zip(answer["y_of_t"], ode.rhs()):
        d = (complex_value(y, {**binding, t: tv + h}) - complex_value(y, {**binding, t: tv - h})) / (2 * h)
        assert abs(d - complex_value(g, {**at, **values})) < 1e-5


def test_two_compartment_model_carries_one_condition_and_note(s):
    x, y, t, ka, ke = s["x"], s["y"], s["t"], s["ka"], s["ke"]
    ode = veltrane.ODE([x, y], [-ka * x, ka * x - ke * y], t)
    first = veltrane.dsolve_system(ode)
    assert list(first) == SYSTEM_KEYS
    assert first["method"] == "linear_system_putzer"
    assert first["state_vars"] == [x, y] and len(first["fundamental_matrix"]) == 2
    assert [str(c) for c in first["constants"]] == ["C1", "C2"]
    assert len(first["side_conditions"]) == 1 and "≠ 0" in first["side_conditions"][0]
    [note] = first["notes"]
    assert note.startswith("two eigenvalues of the coefficient matrix differ by ")
    assert "divides by zero.  Its limit" in note
    assert_solves(ode, first, {ka: 1.7, ke: 0.6}, t)
    second = veltrane.dsolve_system(ode)
    assert second["side_conditions"] == first["side_conditions"] and second["notes"] == first["notes"]


def test_forced_oscillator_with_imaginary_eigenvalues_has_no_condition(s):
    x, y, t = s["x"], s["y"], s["t"]
    ode = veltrane.ODE([x, y], [y, -x + veltrane.sin(t)], t)
    r = veltrane.dsolve_system(ode)
    assert r["method"] == "linear_system_putzer_variation_of_parameters"
    assert r["side_conditions"] == [] and r["notes"] == []
    assert_solves(ode, r, {}, t)


@pytest.mark.parametrize("rows", [
    [[2, 1, 0], [1, 2, 1], [0, 1, 2]],
    [[0, 1], [-2, -3]],
])
def test_numeric_matrices_go_through_the_spectrum(p, s, rows):
    states = [s["x"], s["y"], s["z"]][:len(rows)]
    rhs = [sum((p.integer(c) * v for c, v in zip(row, states)), p.integer(0)) for row in rows]
    ode = veltrane.ODE(states, rhs, s["t"])
    r = veltrane.dsolve_system(ode)
    assert r["method"] == "linear_system_putzer" and r["side_conditions"] == []
    assert_solves(ode, r, {}, s["t"])


def test_repeated_eigenvalue_gives_t_exp_terms_without_condition(s):
    x, y, t, a = s["x"], s["y"], s["t"], s["a"]
    r = veltrane.dsolve_system(veltrane.ODE([x, y], [a * x + y, a * y], t))
    assert r["side_conditions"] == [] and r["notes"] == []
    assert "t * exp((t * a))" in str(r["fundamental_matrix"][0][1])


def test_a_forcing_that_a_parameter_makes_resonant_is_a_side_condition(s):
    x, y, t, a = s["x"], s["y"], s["t"], s["a"]
    # x' = a·x + t: the particular solution divides by a, where the forcing meets the eigenvalue.
    r = veltrane.dsolve_system(veltrane.ODE([x], [a * x + t], t))
    assert r["side_conditions"] == ["(a * -1) ≠ 0"]
    # The eigenvalue (a − 1/3)/2 − √D/2 of this system is 0 at a = −9: the forcing t resonates there.
    ode = veltrane.ODE([x, y], [a * x + 3 * y, x - y / 3 + t], t)
    r = veltrane.dsolve_system(ode)
    assert "(-3 + (a * -1/3)) ≠ 0" in r["side_conditions"]
    assert_solves(ode, r, {a: 1.7}, t)


def test_a_constant_named_c1_makes_the_first_constant_c2(s):
    r = veltrane.dsolve_system(veltrane.ODE([s["x"]], [s["C1"] * s["x"]], s["t"]))
    assert [str(c) for c in r["constants"]] == ["C2"]


def test_dsolve_system_refusals(p, s):
    x, y, z, t, a = s["x"], s["y"], s["z"], s["t"], s["a"]
    cases = [
        (veltrane.ODE([], [], t), "system is not linear in the state: the system has no state variables"),
        (veltrane.ODE([x, y], [x * y, y], t),
         "system is not linear in the state: ∂((x * y))/∂(x) still depends on y"),
        (veltrane.ODE([x], [t * x], t),
         "coefficient depends on the independent variable: ∂((x * t))/∂(x) = t depends on t"),
        (veltrane.ODE([x, y, z], [a * x + y, x + y + z, y + z], t),
         "no closed-form spectrum: a 3×3 coefficient matrix with symbolic entries that is not triangular needs "
         "Cardano (or higher) radicals for its spectrum; those do not simplify, do not verify, and are not "
         "returned.  Substitute concrete values for the symbolic entries, or write the system in triangular "
         "(compartment) form"),
    ]
    for ode, text in cases:
        with pytest.raises(ValueError) as info:
            veltrane.dsolve_system(ode)
        assert str(info.value) == "dsolve_system: " + text
        assert not hasattr(info.value, "code")
    with pytest.raises(ValueError, match="^dsolve_system: unsupported: dsolve: .*integral did not close"):
        veltrane.dsolve_system(veltrane.ODE([x], [x + veltrane.exp(t * t)], t))


def test_dsolve_system_arguments_pools_and_budget(p, s):
    x, t = s["x"], s["t"]
    ode = veltrane.ODE([x], [-x], t)
    with pytest.raises(TypeError, match="argument 'ode'"):
        veltrane.dsolve_system(3)
    with pytest.raises(TypeError, match="argument 'assumptions'"):
        veltrane.dsolve_system(ode, assumptions=3)
    with pytest.raises(veltrane.PoolError):
        veltrane.dsolve_system(ode, assumptions=veltrane.Assumptions(veltrane.ExprPool()))
    assert veltrane.dsolve_system(ode, assumptions=veltrane.Assumptions(p))["method"] == "linear_system_putzer"
    veltrane.request_cancel()
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            veltrane.dsolve_system(ode)
    finally:
        veltrane.clear_cancel()


# --- series_solve -------------------------------------------------------------------

SERIES = [
    # (p, q, r) as coefficient builders, kind, [(exponent, coeffs, log_coeff)]
    ("1", "0", "1", "ordinary",
     [(0, [1, 0, F(-1, 2), 0, F(1, 24), 0], None), (0, [0, 1, 0, F(-1, 6), 0, F(1, 120)], None)]),
    ("2*x", "1", "1", "regular_singular",
     [(F(1, 2), [1, F(-1, 3), F(1, 30), F(-1, 630), F(1, 22680), F(-1, 1247400)], None),
      (0, [1, -1, F(1, 6), F(-1, 90), F(1, 2520), F(-1, 113400)], None)]),
    ("x", "1", "1", "regular_singular",
     [(0, [1, -1, F(1, 4), F(-1, 36), F(1, 576), F(-1, 14400)], None),
      (0, [0, 2, F(-3, 4), F(11, 108), F(-25, 3456), F(137, 432000)], 1)]),
    ("x", "0", "-1", "regular_singular",
     [(1, [1, F(1, 2), F(1, 12), F(1, 144), F(1, 2880), F(1, 86400)], None),
      (0, [1, 0, F(-3, 4), F(-7, 36), F(-35, 1728), F(-101, 86400)], 1)]),
    ("x", "2", "x", "regular_singular",
     [(0, [1, 0, F(-1, 6), 0, F(1, 120), 0], None), (-1, [1, 0, F(-1, 2), 0, F(1, 24), 0], None)]),
]


def coefficient(p, x, text):
    return {"1": p.integer(1), "0": p.integer(0), "-1": p.integer(-1), "2": p.integer(2), "x": x,
            "2*x": p.integer(2) * x}[text]


@pytest.mark.parametrize("pc, qc, rc, kind, expected", SERIES)
def test_series_solutions_at_order_six(p, s, pc, qc, rc, kind, expected):
    x = s["x"]
    r = veltrane.series_solve(x, coefficient(p, x, pc), coefficient(p, x, qc), coefficient(p, x, rc),
                              p.integer(0), 6)
    assert list(r) == ["kind", "order", "x0", "solutions"]
    assert r["kind"] == kind and r["order"] == 6 and r["x0"] == p.integer(0)
    got = [(sol["exponent"], sol["coeffs"], sol["log_coeff"]) for sol in r["solutions"]]
    assert got == expected
    for sol in r["solutions"]:
        assert list(sol) == ["exponent", "coeffs", "log_coeff", "expr"]
        assert all(type(c) in (int, F) for c in sol["coeffs"])
        assert type(sol["exponent"]) is (int if F(sol["exponent"]).denominator == 1 else F)
        assert ("ln(x)" in str(sol["expr"])) == (sol["log_coeff"] is not None)


def test_series_orders_and_expansion_point(p, s):
    x = s["x"]
    one, zero = p.integer(1), p.integer(0)
    low = veltrane.series_solve(x, one, zero, one, p.integer(3), 1)
    assert low["order"] == 2 and [sol["coeffs"] for sol in low["solutions"]] == [[1, 0], [0, 1]]
    expr = str(low["solutions"][0]["expr"])
    assert expr.startswith("(1 * (1 + O((x + (") and expr.endswith("))^1)))") and "3" in expr
    # A zero coefficient has no term.
    text = str(veltrane.series_solve(x, one, zero, one, zero, 6)["solutions"][0]["expr"])
    assert "x^3" not in text and "x^5" not in text and "x^4" in text and "O(x^6)" in text


def test_series_refusals(p, s):
    x = s["x"]
    one, zero = p.integer(1), p.integer(0)
    cases = [
        ((zero, one, zero), "series_solve: leading coefficient p(x) is identically zero"),
        ((x ** -1, one, zero), "series_solve: not analytic at x₀: expression is not analytic at x = 0"),
        ((x * x, zero, one), "series_solve: irrational indicial roots are not handled"),
        ((x * x, one, zero), "series_solve: irregular singular point (no Frobenius series)"),
    ]
    for (pc, qc, rc), text in cases:
        with pytest.raises(ValueError) as info:
            veltrane.series_solve(x, pc, qc, rc, zero, 6)
        assert str(info.value) == text
    with pytest.raises(ValueError, match=r"^series_solve order must be at most 1048576 \(got 1048577\)$"):
        veltrane.series_solve(x, one, zero, one, zero, 1048577)
    with pytest.raises(OverflowError, match="argument 'order'"):
        veltrane.series_solve(x, one, zero, one, zero, -1)
    with pytest.raises(TypeError, match="argument 'p'"):
        veltrane.series_solve(x, 1, zero, one, zero, 6)
    for x0, text in [(p.float(math.nan), "NaN"), (p.float(math.inf), "inf"), (p.pos_infinity(), "∞"),
                     (x + p.float(-math.inf), "(x + -inf)")]:
        with pytest.raises(ValueError) as info:
            veltrane.series_solve(x, one, zero, one, x0, 6)
        assert str(info.value) == "argument 'x0' must be a finite point, got " + text
    with pytest.raises(veltrane.PoolError):
        veltrane.series_solve(x, veltrane.ExprPool().integer(1), zero, one, zero, 6)
    veltrane.request_cancel()
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            veltrane.series_solve(x, one, zero, one, zero, 6)
    finally:
        veltrane.clear_cancel()


# --- sensitivity and adjoint systems ---------------------------------------------------


def test_sensitivity_of_exponential_decay(s):
    y, t, k = s["y"], s["t"], s["k"]
    ode = veltrane.ODE([y], [-k * y], t)
    sens = veltrane.sensitivity_system(ode, [k])
    assert repr(sens) == "SensitivitySystem(dim=1, n_params=1)"
    assert sens.original_dim == 1 and sens.n_params == 1
    ext = sens.extended_ode
    assert [str(v) for v in ext.state_vars()] == ["y", "dS_y_k"]
    assert [str(d) for d in ext.derivatives()] == ["dy/dt", "ddS_y_k/dt"]
    dS = ext.state_vars()[1]
    assert str(veltrane.simplify(ext.rhs()[1] - (-k * dS - y)).value) == "0"
    assert sens.extended_ode is not ext and sens.extended_ode.rhs() == ext.rhs()


def test_sensitivity_shapes(p, s):
    x, y, z, t, k, a = s["x"], s["y"], s["z"], s["t"], s["k"], s["a"]
    ode = veltrane.ODE([x, y], [-k * x, k * x - a * y], t).with_ic(x, p.integer(1))
    same = veltrane.sensitivity_system(ode, [])
    assert same.n_params == 0 and repr(same.extended_ode) == repr(ode)
    grouped = veltrane.sensitivity_system(ode, [k, a]).extended_ode
    assert [str(v) for v in grouped.state_vars()] == ["x", "y", "dS_x_k", "dS_y_k", "dS_x_a", "dS_y_a"]
    named = veltrane.sensitivity_system(veltrane.ODE([x], [-k * x], t), [2 * k]).extended_ode
    assert str(named.state_vars()[1]) == "dS_x_p0"
    three = veltrane.ODE([x, y, z], [x, y, z], t)
    assert repr(veltrane.sensitivity_system(three, [k, a])) == "SensitivitySystem(dim=3, n_params=2)"


def test_adjoint_of_the_oscillator(p, s):
    x, v, t = s["x"], s["v"], s["t"]
    ode = veltrane.ODE([x, v], [v, -x], t)
    adj = veltrane.adjoint_system(ode, [p.integer(1), p.integer(0)])
    # The gradient entries are terminal conditions: they hold at the end T.
    assert repr(adj) == ("ODE(\n  dlambda_x/dt = lambda_v\n  dlambda_v/dt = (-1 * lambda_x)\n"
                         "  lambda_x(T) = 1\n  lambda_v(T) = 0\n)")
    assert "(T)" not in repr(veltrane.adjoint_system(ode, []))
    assert repr(veltrane.adjoint_system(ode, [p.integer(1)])).count("(T)") == 1
    assert repr(veltrane.adjoint_system(ode, [p.integer(n) for n in range(4)])).count("(T)") == 2
    assert "(0)" not in repr(adj) and "x(0) = 1" in repr(ode.with_ic(x, p.integer(1)))


def test_derivation_errors(p, s):
    x, y, t, k = s["x"], s["y"], s["t"], s["k"]
    bad = veltrane.ODE([y], [p.func("f", [y])], t)
    for call in (lambda: veltrane.sensitivity_system(bad, [k]), lambda: veltrane.adjoint_system(bad, [])):
        with pytest.raises(veltrane.OdeError) as info:
            call()
        assert info.value.code == "E-ODE-003" and "unknown function 'f'" in str(info.value)
    ab, a, c, bc = (p.symbol(n) for n in ["a_b", "a", "c", "b_c"])
    with pytest.raises(veltrane.OdeError) as info:
        veltrane.sensitivity_system(veltrane.ODE([ab, a], [c * ab, bc * a], t), [c, bc])
    assert info.value.code == "E-ODE-004"
    assert "generated symbol 'dS_a_b_c' is already used; rename the state or parameter" in str(info.value)
    taken = p.symbol("lambda_x")
    with pytest.raises(veltrane.OdeError, match="'lambda_x' is already used"):
        veltrane.adjoint_system(veltrane.ODE([x], [taken * x], t), [])
    empty = veltrane.ODE([], [], t)
    assert veltrane.sensitivity_system(empty, [k]).extended_ode.order == 0
    assert veltrane.adjoint_system(empty, [p.integer(1)]).order == 0
    ode = veltrane.ODE([y], [-k * y], t)
    with pytest.raises(TypeError, match="argument 'params'"):
        veltrane.sensitivity_system(ode, "k")
    with pytest.raises(TypeError, match="argument 'ode'"):
        veltrane.adjoint_system(1, [])
    with pytest.raises(veltrane.PoolError):
        veltrane.sensitivity_system(ode, [veltrane.ExprPool().symbol("k")])
    with pytest.raises(veltrane.PoolError):
        veltrane.adjoint_system(ode, [veltrane.ExprPool().integer(1)])


def test_deep_inputs_are_refused(p, s):
    x, t = s["x"], s["t"]
    deep = x
    for _ in range(2100):
        deep = p.func("f", [deep])
    calls = [lambda: veltrane.dsolve_system(veltrane.ODE([x], [deep], t)),
             lambda: veltrane.series_solve(x, deep, x, x, p.integer(0), 3),
             lambda: veltrane.sensitivity_system(veltrane.ODE([x], [x], t), [deep]),
             lambda: veltrane.adjoint_system(veltrane.ODE([x], [deep], t), [])]
    for call in calls:
        with pytest.raises(veltrane.DepthLimitError):
            call()


def test_series_solutions_do_not_depend_on_a_power_of_x_dividing_the_equation(p, s):
    # Where p vanishes to a high order at x0 the Taylor lists must reach past
    # that order: cut short, they drop terms of p and solve another equation,
    # and a residual read only as far as the order of p cannot see it.
    x = s["x"]
    cases = [
        ((1 + x), x ** 0, p.integer(-4), 7, 2),
        ((1 + x), x ** 0, p.integer(-4), 7, 6),
        (veltrane.exp(x), x ** 0, p.integer(-1), 10, 6),
        (1 / (1 - x), veltrane.cos(x), p.integer(-4), 8, 12),
    ]
    for lead, qc, rc, k, order in cases:
        small = veltrane.series_solve(x, x ** 2 * lead, x * qc, rc, p.integer(0), order)
        big = veltrane.series_solve(x, x ** (k + 2) * lead, x ** (k + 1) * qc, x ** k * rc, p.integer(0), order)
        shape = [(sol["exponent"], sol["coeffs"], sol["log_coeff"]) for sol in small["solutions"]]
        assert [(sol["exponent"], sol["coeffs"], sol["log_coeff"]) for sol in big["solutions"]] == shape
        assert len(shape) == 2


def test_a_log_term_at_the_truncation_order_is_found(p, s):
    # Exponents r and r - J: the second solution's log term C·ln(x)·x^r sits
    # at the order J where the series is cut, and is not O(x^(r - J + J)),
    # so C must come out at order J as it does at any higher order.
    x = s["x"]
    cases = [
        ((x, p.integer(3), p.integer(1)), 2),
        ((x, p.integer(-2), p.integer(1)), 3),
        ((x * x, x, x * x - 4), 4),
    ]
    for (pc, qc, rc), gap in cases:
        at_gap = veltrane.series_solve(x, pc, qc, rc, p.integer(0), gap)["solutions"]
        beyond = veltrane.series_solve(x, pc, qc, rc, p.integer(0), gap + 4)["solutions"]
        assert at_gap[0]["exponent"] - at_gap[1]["exponent"] == gap
        assert at_gap[1]["log_coeff"] is not None and at_gap[1]["log_coeff"] == beyond[1]["log_coeff"]
        assert at_gap[1]["coeffs"] == beyond[1]["coeffs"][:gap]
        assert "ln(x)" in str(at_gap[1]["expr"])
