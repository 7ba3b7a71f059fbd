"""limit(): values at finite points and at infinity, the direction argument,
the coded failures and the budget."""

import math

import pytest

import veltrane


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def lim(expr, var, point, direction=None):
    return str(veltrane.limit(expr, var, point, direction).value)


def test_values(pool):
    x = pool.symbol("x")
    oo = pool.pos_infinity()
    zero, one = pool.integer(0), pool.integer(1)
    sin, tan, exp = veltrane.sin, veltrane.tan, veltrane.exp
    cases = [
        (sin(x) / x, zero, None, "1"),
        ((x**2 - 1) / (x - 1), one, None, "2"),
        (1 / x, zero, "+", "∞"),
        (1 / x, zero, " - ", "(∞ * -1)"),
        ((1 + 1 / x) ** x, oo, None, "exp(1)"),
        ((sin(tan(x)) - tan(sin(x))) / x**7, zero, None, "-1/30"),
        (exp(x + exp(-x)) - exp(x) + 1, oo, None, "2"),
        (exp(x) * (exp(1 / x - exp(-x)) - exp(1 / x)), oo, None, "-1"),
        (veltrane.log(x) / x, oo, None, "0"),
        (x / (x + 1), -oo, None, "1"),
        (veltrane.atan(x), oo, None, "(1/2 * pi)"),
        (veltrane.atan(x**2 - x), -oo, None, "(1/2 * pi)"),
        (veltrane.atan(x), -oo, None, "(-1/2 * pi)"),
    ]
    for expr, point, direction, expected in cases:
        assert lim(expr, x, point, direction) == expected, (expr, point, direction)


def test_nodes_that_hold_the_variable_inside_are_no_constants(pool):
    # A RootSum or a Piecewise holding x is not returned as its own limit.
    x = pool.symbol("x")
    F = veltrane.integrate(1 / (x**4 + 1), x).value  # a RootSum
    at0 = veltrane.limit(F, x, pool.integer(0)).value
    assert "x" not in str(at0)
    assert veltrane.eval_expr(at0, {}) == pytest.approx(veltrane.eval_expr(F, {x: 0.0}), rel=1e-14, abs=1e-15)
    piece = veltrane.piecewise([(pool.lt(x, pool.integer(0)), x * x)], x + 1)
    assert veltrane.limit(piece, x, pool.integer(5)).value == pool.integer(6)
    assert veltrane.limit(piece, x, pool.integer(-3)).value == pool.integer(9)
    with pytest.raises(veltrane.LimitError):
        veltrane.limit(piece, x, pool.integer(0))  # 0 from the left, 1 from the right


def test_result_has_an_empty_derivation(pool):
    x = pool.symbol("x")
    r = veltrane.limit(veltrane.sin(x) / x, x, pool.integer(0))
    assert r.steps == []
    assert r.value == pool.integer(1)


@pytest.mark.parametrize("direction", ["+-", "both", "", "left", None])
def test_other_direction_texts_are_two_sided(pool, direction):
    x = pool.symbol("x")
    with pytest.raises(veltrane.LimitError) as info:
        veltrane.limit(1 / x, x, pool.integer(0), direction)
    assert info.value.code == "E-LIMIT-003"


@pytest.mark.parametrize("make,point,direction,code", [
    (lambda x, p: 1 / x, 0, None, "E-LIMIT-003"),
    (lambda x, p: veltrane.log(x), 0, "-", "E-LIMIT-003"),
    (lambda x, p: veltrane.sqrt(x), 0, "-", "E-LIMIT-005"),
    (lambda x, p: x * p.func("foo", [x]) / x**2, 0, None, "E-LIMIT-002"),
])
def test_coded_failures(pool, make, point, direction, code):
    x = pool.symbol("x")
    with pytest.raises(veltrane.LimitError) as info:
        veltrane.limit(make(x, pool), x, pool.integer(point), direction)
    assert info.value.code == code
    assert info.value.remediation


def test_unknown_sign_names_the_parameter(pool):
    x, k = pool.symbol("x"), pool.symbol("k")
    with pytest.raises(veltrane.LimitError) as info:
        veltrane.limit(k * x, x, pool.pos_infinity())
    assert info.value.code == "E-LIMIT-006"
    assert "the sign of `k` is unknown" in str(info.value)
    assert "assume `k > 0` or `k < 0`" in str(info.value)
    kp = pool.symbol("kp", veltrane.Domain.Positive)
    assert lim(kp * x, x, pool.pos_infinity()) == "∞"


def test_arguments(pool):
    x = pool.symbol("x")
    with pytest.raises(OverflowError, match="argument 'point'"):
        veltrane.limit(x, x, [0])
    with pytest.raises(TypeError, match="argument 'dir'"):
        veltrane.limit(x, x, pool.integer(0), 1)
    with pytest.raises(TypeError, match="argument 'expr'"):
        veltrane.limit(1, x, pool.integer(0))
    deep = x
    for _ in range(2100):
        deep = veltrane.sin(deep)
    with pytest.raises(veltrane.DepthLimitError):
        veltrane.limit(x, x, deep)


def test_budget_stop_raises_budget_error(pool):
    x = pool.symbol("x")
    veltrane.push_budget(max_steps=3)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            veltrane.limit(veltrane.exp(x) / x**5, x, pool.pos_infinity())
    finally:
        veltrane.pop_budget()
    assert info.value.code == "E-BUDGET-002"


def test_cancellation_raises_budget_error(pool):
    x = pool.symbol("x")
    veltrane.request_cancel()
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            veltrane.limit(veltrane.sin(x) / x, x, pool.integer(0))
    finally:
        veltrane.clear_cancel()
    assert info.value.code == "E-BUDGET-003"


def test_verification_says_what_the_ball_check_found(pool):
    x, a, pi = pool.symbol("x"), pool.symbol("a"), pool.symbol("pi")
    checked = {"status": "numerically_checked", "evidence": "limit_ball_enclosures",
               "method": "ball_arithmetic_samples"}
    unchecked = {"status": "unverified", "evidence": "none", "method": "derivation_log"}
    cases = [
        (veltrane.sin(x) / x, pool.integer(0), None, "1", checked),
        ((x - pi / 2) * veltrane.tan(x), pi / 2, None, "-1", checked),
        (1 / x, pool.integer(0), "+", "∞", checked),
        # A parameter has no value to sample with.
        (a * x + 1, pool.integer(0), None, "1", unchecked),
    ]
    for expr, point, direction, value, record in cases:
        r = veltrane.limit(expr, x, point, direction)
        assert str(r.value) == value, expr
        assert {k: r.verification[k] for k in record} == record, expr


CHECKED = "numerically_checked"


def test_gruntz_sees_every_exponential(pool):
    """The most rapidly varying set sees the exponentials inside sinh, cosh
    and tanh, a power with a varying exponent as exp(u·log a), and Γ, erfc
    and Ei as the exponentials they hide; each value is the right one, and
    the ball check bears it out at ±∞ where it can enclose the expression."""
    x = pool.symbol("x")
    oo = pool.pos_infinity()
    v = veltrane
    exp, log, sinh, cosh, tanh, gamma = v.exp, v.log, v.sinh, v.cosh, v.tanh, v.gamma
    three, two = pool.integer(3), pool.integer(2)
    u = -x / (1 + exp(-x))
    gruntz_a = exp(exp(exp(x) / (1 - 1 / x))) - exp(exp(exp(x) / (1 - 1 / x - log(x) ** (-log(x)))))
    gruntz_b = exp(exp(u)) * exp(-x / (1 + exp(u))) * exp(exp(-x + exp(u))) / exp(u) ** 2 - exp(x) + x
    cases = [
        (exp(x) * sinh(x), -oo, "-1/2", CHECKED),
        (exp(x) * cosh(x), -oo, "1/2", CHECKED),
        (sinh(x) * exp(-x), oo, "1/2", CHECKED),
        (sinh(2 * x) / exp(2 * x), oo, "1/2", CHECKED),
        ((1 - tanh(x)) * exp(2 * x), oo, "2", CHECKED),
        (cosh(x) ** 2 * exp(-2 * x), oo, "1/4", CHECKED),
        (log(cosh(x)) - x, oo, "log(1/2)", CHECKED),
        (three**x / exp(x), oo, "∞", CHECKED),
        ((exp(x) + x) / three**x, oo, "0", CHECKED),
        ((three**x + 2 * x**10) / (x**10 + exp(x)), oo, "∞", CHECKED),
        (three**x * exp(-x), -oo, "0", CHECKED),
        (three**x / (two**x + three**x), -oo, "0", CHECKED),
        (pool.rational(1, 2) ** x, -oo, "∞", CHECKED),
        # (x^(-1/7))^-1 is x^(1/7): the sign of a coefficient that tends to 0
        (two**x * x ** pool.rational(-1, 7), oo, "∞", CHECKED),
        (three**x / x ** pool.rational(1, 3), oo, "∞", CHECKED),
        ((x ** pool.rational(-1, 7)) ** -1, oo, "∞", None),
        (pool.symbol("pi") ** x / exp(x), oo, "∞", CHECKED),
        (x**x / exp(x), oo, "∞", CHECKED),
        (log(x) ** x / exp(x), oo, "∞", CHECKED),
        (log(x) ** log(x) / x**4, oo, "∞", CHECKED),
        ((1 + 1 / x) ** (x**2) * exp(-x), oo, "exp(-1/2)", CHECKED),
        # exp(2·log x) is in the class of x, not above it.
        (exp(2 * log(x)) / x**3, oo, "0", CHECKED),
        (exp(-x) * gamma(x), oo, "∞", CHECKED),
        (gamma(x) / exp(x**2), oo, "0", CHECKED),
        (exp(-x) * log(gamma(gamma(x))), oo, "∞", None),
        (v.erfc(x) * exp(x**2) * x, oo, "sqrt(pi)^-1", CHECKED),
        (gruntz_a, oo, "(∞ * -1)", None),
        (gruntz_b, oo, "2", CHECKED),
    ]
    for expr, point, expected, status in cases:
        r = veltrane.limit(expr, x, point)
        assert str(r.value) == expected, (expr, point)
        if status:
            assert r.verification["status"] == status, (expr, point)



def test_a_decaying_factor_does_not_tame_poles_met_on_every_half_line(pool):
    """A coefficient beside a vanishing exponential must stay bounded: tan x,
    1/sin x, log(1 + sin x) and 1/(e^-x·(1 + 2 sin x)) blow up near points
    of every half-line, so exp(-x) times any of them has no limit at ∞;
    bounded oscillation and a steady argument still give their values."""
    x = pool.symbol("x")
    oo = pool.pos_infinity()
    v = veltrane
    exp, sin, cos, tan, log = v.exp, v.sin, v.cos, v.tan, v.log
    for expr, point in [
        (exp(-x) * tan(x), oo),
        (exp(-x) / sin(x), oo),
        (exp(-x**2) / cos(x), oo),
        (exp(-x) * log(1 + sin(x)), oo),
        (exp(-x) * tan(x) + 1, oo),
        (exp(x) * tan(x), -oo),
        # a base or an argument that tends to its limit oscillating about a
        # zero or a pole of what is applied to it
        (exp(-x**2) / (exp(-x) * (1 + 2 * sin(x))), oo),
        (exp(-x**2) / (exp(-x) * cos(x) + exp(-2 * x)), oo),
        (exp(-x) * log(exp(-x) * (1 + 2 * sin(x))), oo),
        (exp(-x) * tan(pool.symbol("pi") / 2 + exp(-x) * sin(x)), oo),
    ]:
        with pytest.raises(v.LimitError):
            v.limit(expr, x, point)
    for expr, point, expected in [
        (exp(-x) * sin(x), oo, "0"),
        (cos(x) * exp(-x**2), oo, "0"),
        (exp(-x) * log(x) / (1 + 1 / x), oo, "0"),
        (exp(x) * log(1 + exp(-x)), oo, "1"),
        (exp(-x) / sin(1 / x), oo, "0"),
    ]:
        assert str(v.limit(expr, x, point).value) == expected, expr


def test_a_value_is_a_number(pool):
    """A returned limit is ±∞ or a constant that evaluates to a number: a 0 in
    a denominator that does not simplify to 0 ((5/3)² − 25/9, sin(√π²),
    tan(((2π)^(1/3))³), (1/4)^(1/6) − 2^(2/3)/2, 1 − cos²a − sin²a) is seen,
    so a removable singularity has its value and a pole its infinities."""
    x, z, a = pool.symbol("x"), pool.symbol("z"), pool.symbol("a")
    v = veltrane
    pi, r = pool.symbol("pi"), pool.rational
    sqrt2 = v.sqrt(pool.integer(2))
    quadratic = x**2 - r(11, 3) * x + r(10, 3)  # (x − 5/3)(x − 2)
    sec_point = 3 * pi / (24 * pi - 2)  # where (4π − 1/3)·x is π/2
    sixth = (x ** r(1, 6) - pool.integer(2) ** r(2, 3) / 2) / (x - r(1, 4))
    trig = z / (1 - v.sqrt(1 - z) * v.cos(a) ** 2 - v.sqrt(1 + z) * v.sin(a) ** 2)
    pole = "E-LIMIT-003"
    cases = [
        (quadratic / (-quadratic), r(5, 3), None, -1.0),
        (quadratic / (x - r(5, 3)) ** 3, r(5, 3), None, "-oo"),
        (quadratic / (x - r(5, 3)) ** 2, r(5, 3), "+", "-oo"),
        (quadratic / (x - r(5, 3)) ** 2, r(5, 3), "-", "oo"),
        (1 / v.tan(x**3), (2 * pi) ** r(1, 3), None, pole),
        (1 / v.tan(x**3), (2 * pi) ** r(1, 3), "+", "oo"),
        (1 / v.tan(x**3), (2 * pi) ** r(1, 3), "-", "-oo"),
        (3 / v.cos(4 * pi * x - x / 3), sec_point, None, pole),
        (3 / v.cos(4 * pi * x - x / 3), sec_point, "+", "-oo"),
        (1 / v.sin(x**2), v.sqrt(pi), None, pole),
        (1 / v.sin(x**2), v.sqrt(pi), "+", "-oo"),
        (1 / v.sin(x**2), v.sqrt(pi), "-", "oo"),
        (1 / (v.exp(x) - v.exp(pool.integer(1))), pool.integer(1), "+", "oo"),
        ((x**2 - 2) / (x - sqrt2), sqrt2, None, 2 * 2**0.5),
        (sixth, r(1, 4), None, 2 ** (5 / 3) / 6),
        (sixth, r(1, 4), "+", 2 ** (5 / 3) / 6),
        (sixth, r(1, 4), "-", 2 ** (5 / 3) / 6),
        ((v.sqrt(x) - sqrt2) / (x - 2), pool.integer(2), None, 1 / (2 * 2**0.5)),
    ]
    for expr, point, direction, expected in cases:
        if expected == pole:
            with pytest.raises(veltrane.LimitError) as info:
                veltrane.limit(expr, x, point, direction)
            assert info.value.code == pole, (expr, direction)
            continue
        res = veltrane.limit(expr, x, point, direction)
        if isinstance(expected, str):
            infinity = pool.pos_infinity()
            assert res.value == {"oo": infinity, "-oo": -infinity}[expected], (expr, direction)
        else:
            assert veltrane.eval_expr(res.value, {}) == pytest.approx(expected, rel=1e-14), (expr, direction)
        assert res.verification["status"] == CHECKED, (expr, direction)
    # With a parameter: the denominator vanishes at z = 0 for every a.
    value = veltrane.limit(trig, z, pool.integer(0), "+").value
    for a0 in (0.3, 1.1, 2.0):
        assert veltrane.eval_expr(value, {a: a0}) == pytest.approx(2 / math.cos(2 * a0), rel=1e-12)
    with pytest.raises(veltrane.LimitError):
        veltrane.limit(1 / (1 - v.cos(a) ** 2 - v.sin(a) ** 2 + z), z, pool.integer(0), "+")


def test_a_value_holds_no_variable(pool):
    """The limit of a Piecewise is that of the branch that holds on the side
    of the approach; an expression the engine cannot reduce (a RootSum) is
    refused, never returned as its own limit."""
    x = pool.symbol("x")
    zero, oo = pool.integer(0), pool.pos_infinity()
    sign = veltrane.piecewise([(pool.lt(x, zero), pool.integer(-1))], pool.integer(1))
    jump = veltrane.piecewise([(pool.lt(x, zero), veltrane.sin(x) / x)], veltrane.cos(x))
    corner = veltrane.piecewise([(pool.le(x**2, pool.integer(1)), x**2)], 2 - x)
    cases = [
        (sign, zero, "-", "-1"),
        (sign, zero, "+", "1"),
        (sign, -oo, None, "-1"),
        (sign, oo, None, "1"),
        (sign / x, zero, "+", "∞"),
        (x * sign, zero, None, "0"),
        (jump, zero, None, "1"),
        (corner, pool.integer(1), None, "1"),
    ]
    for expr, point, direction, expected in cases:
        res = veltrane.limit(expr, x, point, direction)
        assert str(res.value) == expected, (expr, point, direction)
        assert res.verification["status"] == CHECKED, (expr, point, direction)
    with pytest.raises(veltrane.LimitError) as info:
        veltrane.limit(sign, x, zero)
    assert info.value.code == "E-LIMIT-003"
    rootsum = veltrane.integrate(1 / (x**4 + 1), x).value
    with pytest.raises(veltrane.LimitError) as info:
        veltrane.limit(rootsum, x, oo)
    assert info.value.code == "E-LIMIT-005"


def test_gruntz_with_parameters(pool):
    """An exponential whose class depends on a parameter of unknown sign is
    neither the representative nor a coefficient: the limit names the
    parameter; a declared sign decides where it is enough."""
    x, b = pool.symbol("x"), pool.symbol("b")
    p = pool.symbol("p", veltrane.Domain.Positive)
    oo = pool.pos_infinity()
    exp, cosh, sinh = veltrane.exp, veltrane.cosh, veltrane.sinh
    decided = [
        (cosh(p * x) / exp(p * x), oo, "1/2"),
        (sinh(p * x) / cosh(p * x), oo, "1"),
        (x**p / exp(x), oo, "0"),
    ]
    for expr, point, expected in decided:
        assert lim(expr, x, point) == expected, expr
    undecided = [
        (b**x / exp(x), oo),
        (exp(b * x) * sinh(x), -oo),
        ((p + 1) ** x / exp(x), oo),  # ∞ when p > e − 1, 0 below
        (exp(-p * x) * cosh(x), oo),  # 0 when p > 1
    ]
    for expr, point in undecided:
        with pytest.raises(veltrane.LimitError) as info:
            veltrane.limit(expr, x, point)
        assert info.value.code in ("E-LIMIT-005", "E-LIMIT-006"), expr
    with pytest.raises(veltrane.LimitError) as info:
        veltrane.limit(exp(b * x) * sinh(x), x, -oo)
    assert info.value.code == "E-LIMIT-006" and "`b`" in str(info.value)


def test_essential_singularity_at_a_point(pool):
    """exp or Γ of an argument with a pole at the point: each side is turned
    to +∞ and decided by comparing growths; sides that differ are refused."""
    x, zero = pool.symbol("x"), pool.integer(0)
    exp, sinh = veltrane.exp, veltrane.sinh
    oo = pool.pos_infinity()
    cases = [
        (exp(-1 / x) * sinh(1 / x), "+", "1/2"),
        (exp(1 / x) * sinh(-1 / x), "+", str(-oo)),
        (exp(-1 / x**2) / x**5, None, "0"),
        (exp(1 / x) * x**3, "+", "∞"),
        (veltrane.gamma(1 / x) * exp(-1 / x), "+", "∞"),
    ]
    for expr, direction, expected in cases:
        assert lim(expr, x, zero, direction) == expected, (expr, direction)
    with pytest.raises(veltrane.LimitError) as info:
        veltrane.limit(exp(1 / x), x, zero)
    assert info.value.code == "E-LIMIT-003"


def test_vanishing_base_to_a_constant_power(pool):
    """A base tending to 0 to a power free of x: 0 for a power proved
    positive; for one of unknown sign the limit is 0, 1 or infinite as that
    sign falls, and no value such as 0^a is given."""
    x, zero, one, oo = pool.symbol("x"), pool.integer(0), pool.integer(1), pool.pos_infinity()
    c = pool.symbol("c", veltrane.Domain.Positive)
    a, n = pool.symbol("a"), pool.symbol("n")
    decided = [
        (x**c, zero, "+", "0"),
        (x**c, zero, None, "0"),
        (veltrane.sin(x) ** c * veltrane.exp(x), zero, "+", "0"),
        (x**c + 1, zero, "+", "1"),
        ((1 / x) ** c, oo, None, "0"),
    ]
    for expr, point, direction, expected in decided:
        assert lim(expr, x, point, direction) == expected, (expr, direction)
    undecided = [
        (x**a, zero, "+", "`a`"),
        ((x - 1) ** a, one, "+", "`a`"),
        (x ** (c - 1), zero, "+", "`c`"),
        ((1 / x) ** a, oo, None, "`a`"),
        (x**n, zero, "+", "`n`"),
    ]
    for expr, point, direction, name in undecided:
        with pytest.raises(veltrane.LimitError) as info:
            veltrane.limit(expr, x, point, direction)
        assert info.value.code == "E-LIMIT-006" and name in str(info.value), expr
    # Refused, or the one true value.
    for expr, truth in [(x**a + 1, None), (x ** (-c), "∞")]:
        try:
            got = lim(expr, x, zero, "+")
        except veltrane.LimitError:
            continue
        assert got == truth, expr


def test_poles_of_tan_cot_sec_csc(pool):
    """tan, cot, sec and csc are quotients of sin and cos: at a zero of the
    one in the denominator, at a point the simplifier does not reduce, the
    one-sided limits are infinities and the two-sided one is refused."""
    x, pi, r = pool.symbol("x"), pool.symbol("pi"), pool.rational
    oo = pool.pos_infinity()
    k = 4 * pi - r(1, 3)
    at_sqrt = (5 * pi / (2 * k)) ** r(1, 2)
    sec, csc, cot = (lambda u, n=n: pool.func(n, [u]) for n in ("sec", "csc", "cot"))
    cases = [
        (veltrane.tan(k * x**2), at_sqrt, "+", -oo),
        (veltrane.tan(k * x**2), at_sqrt, "-", oo),
        (3 * sec(x), 5 * pi / 2, "+", -oo),
        (sec(k * x), 5 * pi / (2 * k), "-", oo),
        (csc(x**2), pi ** r(1, 2), "+", -oo),
        (cot(x**3), (2 * pi) ** r(1, 3), "-", -oo),
    ]
    for expr, point, direction, expected in cases:
        assert veltrane.limit(expr, x, point, direction).value == expected, (expr, direction)
        with pytest.raises(veltrane.LimitError) as info:
            veltrane.limit(expr, x, point)
        assert info.value.code == "E-LIMIT-003", expr


def test_logarithms_and_varying_powers_at_a_point(pool):
    """log of a vanishing argument and powers with a varying or symbolic
    exponent, which no series at the point reads, are decided by comparing
    growths on the side turned to +∞ or differentiated as exponentials; a
    parameter of unknown sign is named."""
    x, zero, oo = pool.symbol("x"), pool.integer(0), pool.pos_infinity()
    c = pool.symbol("c", veltrane.Domain.Positive)
    b = pool.symbol("b")
    log = veltrane.log
    cases = [
        (x**2 * log(x), zero, "+", "0"),
        (x * log(x) ** 2, zero, "+", "0"),
        (x ** (1 / x), zero, "+", "0"),
        (x**c * log(x), zero, "+", "0"),
        (log(x) / x**c, oo, None, "0"),
        (x**b / veltrane.exp(x), oo, None, "0"),
        # L'Hôpital differentiates c^x as exp(x·log c)
        ((c**x - 1) / x, zero, None, "log(c)"),
        ((pool.integer(2) ** x - 1) / x, zero, None, "log(2)"),
    ]
    for expr, point, direction, expected in cases:
        assert lim(expr, x, point, direction) == expected, (expr, direction)
    for expr, point, direction in [(x**b * log(x), zero, "+"), (log(x) / x**b, oo, None)]:
        with pytest.raises(veltrane.LimitError) as info:
            veltrane.limit(expr, x, point, direction)
        assert info.value.code == "E-LIMIT-006" and "`b`" in str(info.value), expr


def test_branch_cuts_and_poles_met_off_the_real_line(pool):
    """A cut or pole of log, a root, atan, asinh or tanh that the argument
    reaches on a complex path is no point of continuity: its principal value
    (or its Taylor series there) is the limit from one side at most, so the
    limit is refused; a complex argument that stays clear of the cuts, or a
    power whose exponent tends to an integer, is still passed inside."""
    x, zero, pi, i = pool.symbol("x"), pool.integer(0), pool.symbol("pi"), pool.imaginary_unit()
    v = veltrane
    refused = [
        (v.atan(x), i, None),  # atan(i) has no value
        (v.atan(i * x), pool.integer(1), "-"),
        (v.atan(2 * i + x), zero, "-"),  # −π/2 + i·atanh(1/2) from the left
        (v.asinh(2 * i + x), zero, "-"),
        (v.tanh(x), i * pi / 2, None),  # a pole
        (v.log(v.exp(i * x)), pi, "+"),  # −iπ from the right
        (v.sqrt(v.exp(i * x)), pi, None),
        (v.exp(i * x) ** pool.rational(1, 3), pi, "+"),
        (v.arg(v.exp(i * x)), pi, "+"),  # −π from the right
        (v.arg(-pool.symbol("c", v.Domain.Positive) + i * x), zero, "-"),
    ]
    for expr, point, direction in refused:
        with pytest.raises(v.LimitError) as info:
            v.limit(expr, x, point, direction)
        assert info.value.code == "E-LIMIT-005", (expr, direction)
    kept = [
        (v.log(v.exp(i * x)), zero, "0"),
        (v.sqrt(1 + i * x), zero, "1"),
        (v.sqrt(x**2 + 1), i, "0"),
        ((1 + i * x) ** (1 / x), zero, "exp(I)"),
        ((i * x - 1) ** x, zero, "1"),
    ]
    for expr, point, expected in kept:
        assert lim(expr, x, point) == expected, expr


def test_a_function_at_a_pole_is_not_folded_away_by_a_parameter(pool):
    """Substituting the point leaves Γ(a·0) with its parameter until it is
    simplified, and ψ has no double evaluator: neither was seen as a pole,
    so 0·Γ(0) was folded to 0 and a + ψ(0) was returned as a value. A
    function at a pole is refused; a parameter that keeps the value finite
    is still answered."""
    x, zero = pool.symbol("x"), pool.integer(0)
    a, c = pool.symbol("a"), pool.symbol("c", veltrane.Domain.Positive)
    v = veltrane
    refused = [
        (v.gamma(c * x) * x, zero),  # 1/c
        (v.digamma(c * x) * x, zero),  # −1/c
        (v.gamma(x - c) * (x - c), c),  # 1
        (c + v.gamma(c * x), zero),
        (a + v.digamma(x), zero),
        (a + v.trigamma(x), zero),
    ]
    for expr, point in refused:
        with pytest.raises(v.LimitError) as info:
            v.limit(expr, x, point, "+")
        assert info.value.code == "E-LIMIT-005", expr
    # ∞·x at 0 is 0·∞, no value
    with pytest.raises(v.LimitError) as info:
        v.limit(pool.pos_infinity() * x, x, zero)
    assert info.value.code == "E-LIMIT-005"
    kept = [
        (c + v.log(c * x), zero, "(-1 * ∞)"),
        (v.gamma(x + c), zero, "gamma(c)"),
        (a * v.gamma(x), pool.integer(2), "a"),
        (a * v.elliptic_k(x), zero, "(a * EllipticK(0))"),
    ]
    for expr, point, expected in kept:
        assert lim(expr, x, point, "+") == expected, expr
    # A head without a numeric kernel that simplifies to a number has a value.
    half = pool.rational(1, 2)
    value = v.limit(a * v.conjugate(x), x, half).value
    assert v.simplify(value - a * half).value == zero


def test_step_functions_at_their_jumps(pool):
    """floor, ceil, sign and θ are constant on each side of a jump: the value
    on the side the argument comes from is the limit, and a jump whose side
    cannot be read (two-sided, or an argument holding a parameter, which
    skips the numeric check) is refused rather than substituted (a·floor(1)
    for floor(x)·a as x rises to 1, sign(0) = 0 for sign(c·x) as x falls to
    0)."""
    x, zero, one = pool.symbol("x"), pool.integer(0), pool.integer(1)
    a, c = pool.symbol("a"), pool.symbol("c", veltrane.Domain.Positive)
    v = veltrane
    cases = [
        (v.floor(x), one, "+", "1"),
        (v.floor(x), one, "-", "0"),
        (v.floor(-x), zero, "+", "-1"),
        (v.ceil(2 * x), one, "+", "3"),
        (v.heaviside(1 - x), one, "-", "1"),
        (v.floor(x) * a, one, "-", "0"),
        (v.floor(x) + a, one, "-", "a"),
        (v.sign(x) * a, zero, "+", "a"),
        (v.floor(x) * v.sin(x) / x, zero, "-", "-1"),
        (v.arg(x - c), zero, None, "arg((c * -1))"),
    ]
    for expr, point, direction, expected in cases:
        assert lim(expr, x, point, direction) == expected, (expr, direction)
    # atan2(y, x) jumps from π to −π as y falls through 0 with x < 0
    pi = pool.symbol("pi")
    for expr, expected in [(v.atan2(x, -c), -pi), (v.atan2(x, pool.integer(-1)) * c, -c * pi)]:
        value = v.limit(expr, x, zero, "-").value
        assert v.simplify(value - expected).value == zero, expr
    refused = [
        (v.floor(x), one, None),
        (v.sign(c * x), zero, "-"),
        (v.ceil(c * x), zero, "+"),
        (v.floor(x + c), zero, "-"),  # floor(c) - 1 when c is an integer
        (v.floor(x), c, "-"),
    ]
    for expr, point, direction in refused:
        with pytest.raises(v.LimitError) as info:
            v.limit(expr, x, point, direction)
        assert info.value.code == "E-LIMIT-005", (expr, direction)
