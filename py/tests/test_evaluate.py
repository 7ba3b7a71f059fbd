# evaluate: back-end choice per mode, results and failure codes, argument
# checks; interval_eval; the exact conversions behind them.
import math
from fractions import Fraction

import pytest

import veltrane
from veltrane import ArbBall


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def fields(r):
    return (r.status, r.backend, r.reason, r.requested_precision_bits, r.achieved_precision_bits)


CASES = [
    # bindings, mode, precision_bits, expected fields, value
    ({"x": 2}, "auto", None, ("ok", "exact_rational", None, None, None), Fraction(3)),
    ({"x": 2.5}, "auto", None, ("ok", "interpreter_f64", None, None, 53), 3.5),
    ({"x": 2.5}, "exact", None, ("unsupported", "none", "E-EVAL-001", None, None), None),
    ({"x": Fraction(1, 3)}, "exact", None, ("ok", "exact_rational", None, None, None), Fraction(4, 3)),
    ({"x": 1j}, "auto", None, ("ok", "interpreter_complex_f64", None, None, 53), 1 + 1j),
    ({"x": (1.0, 2.0)}, "auto", None, ("ok", "interpreter_complex_f64", None, None, 53), 2 + 2j),
    ({"x": 3}, "complex", None, ("ok", "interpreter_complex_f64", None, None, 53), 4 + 0j),
    ({"x": 2}, "f64", 64, ("ok", "interpreter_f64", None, 64, 53), 3.0),
    ({}, "exact", None, ("unsupported", "none", "E-EVAL-001", None, None), None),
]


@pytest.mark.parametrize("bindings,mode,bits,expected,value", CASES)
def test_back_end_choice(pool, bindings, mode, bits, expected, value):
    x = pool.symbol("x")
    r = veltrane.evaluate(x + 1, {x: v for v in bindings.values()}, mode=mode, precision_bits=bits)
    assert fields(r) == expected and r.requested_mode == mode
    assert r.value == value and type(r.value) is type(value)
    assert r.enclosure is None and r.is_enclosure is False


def test_exact_value_is_always_a_fraction_and_never_retried(pool):
    x = pool.symbol("x")
    r = veltrane.evaluate(x * 2, {x: 3})
    assert type(r.value) is Fraction and r.value == 6
    big = Fraction(10 ** 5000, 3)
    assert veltrane.evaluate(x, {x: big}).value == big
    # A Float node inside the expression: the exact evaluator refuses it and
    # auto mode does not fall back to f64.
    r = veltrane.evaluate(x + 0.5, {x: 2})
    assert (r.status, r.backend, r.reason, r.value) == ("unsupported", "none", "E-EVAL-002", None)


@pytest.mark.parametrize("mode,bindings,reason", [("f64", {"x": 0.0}, "E-EVAL-009"), ("auto", {"x": 0}, "E-EVAL-004"),
                                                  ("complex", {"x": 0}, "E-EVAL-004")])
def test_division_by_zero(pool, mode, bindings, reason):
    x = pool.symbol("x")
    r = veltrane.evaluate(x ** -1, {x: bindings["x"]}, mode=mode)
    assert (r.status, r.reason, r.value) == ("unsupported", reason, None)


def test_failure_codes(pool):
    x = pool.symbol("x")
    log = pool.func("log", [x])
    assert veltrane.evaluate(log, {x: 2}).reason == "E-EVAL-005"
    assert veltrane.evaluate(x ** pool.rational(1, 2), {x: 4}).reason == "E-EVAL-003"
    assert veltrane.evaluate(log, {x: 0}, mode="complex").reason == "E-EVAL-011"
    assert veltrane.evaluate(pool.func("nosuch", [x]), {x: 0.5}, mode="f64").reason == "E-EVAL-005"


def test_complex_unit_and_values(pool):
    x = pool.symbol("x")
    i = pool.symbol("I", veltrane.Domain.Complex)
    assert veltrane.evaluate(x * i, {x: 2}, mode="complex").value == 2j
    assert veltrane.evaluate(pool.func("exp", [x]), {x: 0j}).value == 1 + 0j


@pytest.mark.parametrize("exponent,base,value", [
    (2 ** 64 + 1, -1, -1), (2 ** 64, -1, 1), (-(2 ** 64 + 1), -1, -1), (2 ** 64, 1j, 1), (2 ** 64 + 1, 1j, 1j),
    (10 ** 300, 1j, 1), (10 ** 300 + 3, 1j, -1j)])
def test_complex_powers_past_64_bits_keep_the_exponents_parity(pool, exponent, base, value):
    x = pool.symbol("x")
    r = veltrane.evaluate(x ** exponent, {x: base}, mode="complex")
    assert (r.status, r.value) == ("ok", complex(value))
    # An exponent bound to a double of 2^63 or more is an integer too.
    k = pool.symbol("k")
    assert veltrane.evaluate(x ** k, {x: -1 + 0j, k: float(2 ** 64)}, mode="complex").value == 1


def test_real_arguments_get_principal_complex_values(pool):
    import cmath
    import math
    x = pool.symbol("x")
    log, cos = (lambda e: pool.func("log", [e])), (lambda e: pool.func("cos", [e]))
    # cos of a real leaves a -0 imaginary part behind; the outer log must
    # still take the upper side of its cut.
    v = veltrane.evaluate(log(log(cos(x))), {x: 0.4439}, mode="complex").value
    assert v == pytest.approx(cmath.log(cmath.log(math.cos(0.4439))))
    assert v.imag == pytest.approx(math.pi)
    v = veltrane.evaluate(log(x * cos(x) * 3 / 2), {x: 2.0}, mode="complex").value
    assert v.imag == pytest.approx(math.pi)
    v = veltrane.evaluate(pool.func("sqrt", [-cos(x)]), {x: 0.4439}, mode="complex").value
    assert v.imag > 0
    # A -0 given in a binding is kept: below the cut.
    assert veltrane.evaluate(log(x), {x: complex(-1, -0.0)}, mode="complex").value.imag == pytest.approx(-math.pi)


def test_interval_mode(pool):
    x = pool.symbol("x")
    r = veltrane.evaluate(x * 3, {x: ArbBall(1.0, 0.5)}, mode="interval")
    # [1.5, 4.5] settles no bit of its midpoint 3.
    assert fields(r) == ("ok", "mpfr_ball", None, None, 0)
    assert r.value is r.enclosure and r.is_enclosure and r.value.lo <= 1.5 and r.value.hi >= 4.5
    r = veltrane.evaluate(x * 3, {x: ArbBall(1.0)}, precision_bits=200)
    assert fields(r) == ("ok", "mpfr_ball", None, 200, 196) and r.value.contains(3.0)
    assert veltrane.evaluate(x, {x: ArbBall(1.0)}, mode="interval").achieved_precision_bits == 128  # exact
    # Any ball in auto mode selects balls; any precision too, which then
    # refuses float bindings.
    assert veltrane.evaluate(x, {x: ArbBall(2.0)}).backend == "mpfr_ball"
    with pytest.raises(TypeError, match="^interval bindings must be ArbBall values$"):
        veltrane.evaluate(x, {x: 2.0}, precision_bits=64)
    r = veltrane.evaluate(pool.func("log", [x]), {x: ArbBall(0.0, 1.0)}, mode="interval")
    assert (r.status, r.reason, r.enclosure) == ("unsupported", "E-EVAL-010", None)


def _radius(ball):
    # The engine's radius, as the text form shows it.
    return float(repr(ball).split("±")[1].rstrip(")"))


def test_interval_work_runs_at_the_requested_precision(pool):
    x = pool.symbol("x")
    e = pool.func("exp", [x])
    radii = []
    for bits in (53, 300, 1000):
        r = veltrane.evaluate(e, {x: ArbBall(0.5)}, mode="interval", precision_bits=bits)
        b = veltrane.interval_eval(e, {x: ArbBall(0.5)}, prec=bits)
        rad, achieved = _radius(r.value), r.achieved_precision_bits
        assert r.value.lo <= math.exp(0.5) <= r.value.hi and _radius(b) == rad
        # Achieved: the bits of the midpoint the radius settles (rad/mid about
        # 2^-achieved; the text form holds 3 digits), just below the working
        # precision here.
        assert bits - 8 <= achieved <= bits
        assert 2.0 ** -(achieved + 2) < rad / r.value.mid < 2.0 ** -(achieved - 1)
        radii.append(rad)
    assert radii[0] > radii[1] > radii[2] > 0
    # A result that holds no bit: the whole line of a reciprocal through 0.
    r = veltrane.evaluate(x ** -1, {x: ArbBall(0.0, 1.0)}, mode="interval", precision_bits=300)
    assert (r.status, r.achieved_precision_bits) == ("ok", 0)


def _native_pad(pool, x):
    # Enough distinct nodes that compile_expr makes native code; added and
    # taken away again, so it changes no value.
    pad = sum((pool.func("sin", [x * k]) for k in range(1, 40)), pool.integer(0))
    return lambda e: e + pad - pad


# Expressions undefined at the point: a value on the way is not finite,
# though the last step would make it finite again.
THROUGH_NON_FINITE = [
    (lambda p, x: p.func("exp", [p.func("log", [x])]), 0.0),
    (lambda p, x: 1 / (1 + 1 / x), 0.0),
    (lambda p, x: p.func("exp", [-1 / x ** 2]), 0.0),
    (lambda p, x: p.func("atan", [1 / x]), 0.0),
]


@pytest.mark.parametrize("make,at", THROUGH_NON_FINITE)
def test_a_non_finite_value_on_the_way_leaves_the_point_undefined(pool, make, at):
    x = pool.symbol("x")
    e = make(pool, x)
    with pytest.raises(veltrane.DomainError) as info:
        veltrane.eval_expr(e, {x: at})
    assert info.value.code == "E-EVAL-009"
    for mode in ("f64", "auto", "complex"):
        r = veltrane.evaluate(e, {x: at}, mode=mode)
        assert r.status == "unsupported" and r.value is None, (e, mode)
        assert r.reason in ("E-EVAL-009", "E-EVAL-004", "E-EVAL-011", "E-EVAL-005"), (e, mode, r.reason)
    for f in (veltrane.compile_expr(e, [x]), veltrane.compile_expr(_native_pad(pool, x)(e), [x])):
        assert math.isnan(f([at])), e
        assert not math.isnan(f([0.5])), e  # defined elsewhere


# Intermediates past the range of doubles are no pole: eval_expr takes the
# value that ball arithmetic settles.
PAST_THE_DOUBLE_RANGE = [
    (lambda p, x: p.func("exp", [p.integer(1000)]) * p.func("exp", [p.integer(-1000)]) * x, 0.125, 0.125),
    (lambda p, x: (x * p.integer(10) ** 1000 + 1) / p.integer(10) ** 1000, -0.25, -0.25),
    (lambda p, x: p.func("exp", [x]) * p.func("exp", [-x]), 1000.0, 1.0),
    (lambda p, x: p.func("exp", [x]) / p.func("exp", [x - 1]), 800.0, math.e),
]


@pytest.mark.parametrize("make,at,value", PAST_THE_DOUBLE_RANGE)
def test_intermediates_past_the_double_range_keep_the_value(pool, make, at, value):
    x = pool.symbol("x")
    assert veltrane.eval_expr(make(pool, x), {x: at}) == pytest.approx(value, rel=1e-15)


# Exact numbers whose parts overflow, underflow or cancel in f64.
EXACT_CONSTANTS = [
    (lambda p, x: p.integer(10 ** 400) * (1 / p.integer(10 ** 399)) * x, 1.0, 10.0),
    (lambda p, x: p.integer(10 ** 17) + 1 - p.integer(10 ** 17) + x, 1.0, 2.0),
    (lambda p, x: p.integer(10 ** 200) ** 2 / p.integer(10 ** 399) * x, 3.0, 30.0),
    (lambda p, x: p.integer(2) ** -1100 * p.integer(2) ** 1100 * x, 5.0, 5.0),
    (lambda p, x: p.integer(10 ** 400) * (1 / p.integer(10 ** 399)), 7.0, 10.0),
]


@pytest.mark.parametrize("make,at,value", EXACT_CONSTANTS)
def test_exact_constants_are_folded_before_they_are_rounded(pool, make, at, value):
    x = pool.symbol("x")
    e = make(pool, x)
    assert veltrane.eval_expr(e, {x: at}) == value
    for mode in ("f64", "auto"):
        r = veltrane.evaluate(e, {x: at}, mode=mode)
        assert (r.status, r.value) == ("ok", value), (e, mode)
    assert veltrane.evaluate(e, {x: at}, mode="complex").value == complex(value)
    assert veltrane.compile_expr(e, [x])([at]) == value
    assert veltrane.compile_expr(_native_pad(pool, x)(e), [x])([at]) == pytest.approx(value, rel=1e-14)


# (expression, point, achieved bits in f64 and auto mode, in complex mode):
# the bits a second evaluation on balls proves right, not 53 by default.
ACHIEVED = [
    (lambda p, x: p.func("cos", [x]) - 1, 1e-9, (0, 0), (0, 0)),  # −5e-19 computed as 0
    (lambda p, x: x * x - 2, 1.4142135623730951, (0, 0), (0, 0)),  # 4.4e-16 for 2.7e-16
    (lambda p, x: p.func("exp", [x]) - 1, 1e-10, (20, 26), (20, 26)),  # 1.00000008e-10
    (lambda p, x: p.func("sin", [x]) * 3, 1.0, (52, 53), (52, 53)),
    (lambda p, x: p.func("log", [x]), 1.0000001, (52, 53), (52, 53)),
    (lambda p, x: x * 3 + 1, 0.5, (53, 53), (53, 53)),  # exact
]


@pytest.mark.parametrize("make,at,real_bits,complex_bits", ACHIEVED)
def test_achieved_bits_of_f64_results_are_the_bits_that_are_right(pool, make, at, real_bits, complex_bits):
    x = pool.symbol("x")
    e = make(pool, x)
    for mode in ("f64", "auto"):
        r = veltrane.evaluate(e, {x: at}, mode=mode)
        assert r.status == "ok" and real_bits[0] <= r.achieved_precision_bits <= real_bits[1], (mode, r.value)
    r = veltrane.evaluate(e, {x: at}, mode="complex")
    assert complex_bits[0] <= r.achieved_precision_bits <= complex_bits[1]
    # Complex values: sums, products and powers are estimated on complex
    # balls; a value the estimate cannot reach makes no claim.
    assert veltrane.evaluate(x * x + 1, {x: 1 + 1j}).achieved_precision_bits == 53
    assert veltrane.evaluate(pool.func("exp", [x]), {x: 1j}).achieved_precision_bits is None


@pytest.mark.parametrize("bits", [64, 128, 300])
def test_interval_radius_is_that_of_the_working_precision(pool, bits):
    # The ball's own radius, not the rounding of a float: a rational rounded
    # once at the working precision, and functions of it a few bits wider.
    third = pool.rational(1, 3)
    r = veltrane.evaluate(third, {}, mode="interval", precision_bits=bits)
    assert r.achieved_precision_bits == bits and 0 < r.value.rad <= 2.0 ** -(bits + 1)
    for e in (third + 1, pool.func("exp", [third]), pool.func("sqrt", [pool.integer(2)])):
        r = veltrane.evaluate(e, {}, mode="interval", precision_bits=bits)
        assert r.value.rad / r.value.mid < 2.0 ** -(bits - 8), e


def test_rational_powers_of_negative_balls_are_refused(pool):
    x = pool.symbol("x")
    h, t = pool.rational(1, 2), pool.rational(1, 3)
    atan, tanh, sqrt = (lambda e, n=n: pool.func(n, [e]) for n in ("atan", "tanh", "sqrt"))
    refused = [(atan(x ** h), ArbBall(-4.0)), (tanh(x ** h), ArbBall(-4.0)), (x ** t, ArbBall(-8.0)),
               (sqrt(x), ArbBall(-4.0)), (x ** h, ArbBall(1.5, 2.5)), (x ** t, ArbBall(0.0, 1.0)),
               (x ** pool.rational(-1, 2), ArbBall(-1.0, 0.5)), (x ** h, ArbBall(math.nan))]
    for e, ball in refused:
        r = veltrane.evaluate(e, {x: ball}, mode="interval")
        assert (r.status, r.reason, r.value) == ("unsupported", "E-EVAL-010", None), e
        with pytest.raises(ValueError, match="^expression could not be evaluated with ball arithmetic$"):
            veltrane.interval_eval(e, {x: ball})
    for e, ball, value in [(x ** h, ArbBall(4.0), 2.0), (x ** t, ArbBall(8.0), 2.0), (x ** 2, ArbBall(-3.0), 9.0),
                           (x ** pool.rational(4, 2), ArbBall(-3.0), 9.0), (x ** h, ArbBall(2.0, 2.0), 1.0)]:
        b = veltrane.interval_eval(e, {x: ball})
        assert b.contains(value) and b.hi < math.inf, e


def test_argument_errors_in_order(pool):
    x = pool.symbol("x")
    with pytest.raises(TypeError, match="argument 'expr'"):
        veltrane.evaluate(veltrane.simplify(x), {})
    with pytest.raises(TypeError, match="argument 'bindings'"):
        veltrane.evaluate(x, [(x, 1)])
    with pytest.raises(TypeError, match="argument 'mode'"):
        veltrane.evaluate(x, {}, mode=None)
    with pytest.raises(OverflowError):
        veltrane.evaluate(x, {}, precision_bits=-1)
    with pytest.raises(ValueError, match="^mode must be 'auto', 'exact', 'f64', 'complex', or 'interval'$"):
        veltrane.evaluate(x, {}, mode="Auto", precision_bits=0)
    with pytest.raises(ValueError, match=r"^precision must be between 1 and 16777216 bits \(got 0\)$"):
        veltrane.evaluate(x, {}, precision_bits=0)
    with pytest.raises(ValueError, match=r"\(got 16777217\)"):
        veltrane.evaluate(x, {}, precision_bits=16777217)
    assert veltrane.evaluate(x, {x: ArbBall(1.0)}, precision_bits=16777216).status == "ok"
    with pytest.raises(TypeError):
        veltrane.evaluate(x, {}, "exact")
    e = x
    for _ in range(3000):
        e = pool.func("sin", [e])
    with pytest.raises(veltrane.DepthLimitError):
        veltrane.evaluate(e, {})


def test_binding_errors(pool):
    x = pool.symbol("x")
    with pytest.raises(TypeError, match="cannot be converted to 'Expr'"):
        veltrane.evaluate(x, {"x": 1})
    with pytest.raises(veltrane.PoolError):
        veltrane.evaluate(x, {veltrane.ExprPool().symbol("x"): 1})
    with pytest.raises(TypeError, match="could not convert|must be real number"):
        veltrane.evaluate(x, {x: "two"}, mode="f64")
    with pytest.raises(TypeError, match=r"^complex bindings must be complex numbers \(or real scalars in mode='complex'\)$"):
        veltrane.evaluate(x, {x: "two"}, mode="complex")
    # Not exact: the exact attempt drops the binding, so x is unbound.
    assert veltrane.evaluate(x, {x: "2"}, mode="exact").reason == "E-EVAL-001"


def test_evaluation_result_shape(pool):
    r = veltrane.evaluate(pool.symbol("x"), {})
    names = [n for n in dir(veltrane.EvaluationResult) if not n.startswith("__")]
    assert sorted(names) == sorted(["value", "status", "backend", "requested_mode", "requested_precision_bits",
                                    "achieved_precision_bits", "enclosure", "reason", "is_enclosure"])
    with pytest.raises(AttributeError):
        r.status = "ok"
    with pytest.raises(TypeError, match="No constructor defined"):
        veltrane.EvaluationResult()


def test_interval_eval(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    b = veltrane.interval_eval(pool.func("sin", [x]) + y, {x: ArbBall(0.5, 1e-9), y: ArbBall(1.0)})
    assert b.contains(1.479425538604203) and b.rad < 1e-8
    assert veltrane.interval_eval(x, {x: ArbBall(1.0)}, None).contains(1.0)
    with pytest.raises(TypeError, match="argument 'bindings'"):
        veltrane.interval_eval(x, [(x, ArbBall(1.0))])
    with pytest.raises(TypeError, match="cannot be converted to 'ArbBall'"):
        veltrane.interval_eval(x, {x: 1.0})
    with pytest.raises(ValueError, match="^expression could not be evaluated with ball arithmetic$"):
        veltrane.interval_eval(x + y, {x: ArbBall(1.0)})
    with pytest.raises(ValueError, match=r"\(got 0\)"):
        veltrane.interval_eval(x, {}, 0)
