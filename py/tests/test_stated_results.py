"""Results that are what they say: inputs that would give a value that is not
one (a NaN from a compiled function, a ball holding no root, a lift of
mismatched images, ∞ − ∞) are refused with a coded error, a failed numeric
check is not reported as consistent, and constants are exact or Floats,
never decimal fractions posing as exact values."""

import math

import pytest

import veltrane


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def _root_of_x2_minus_2(p, x):
    return veltrane.real_roots(x**2 - 2, x)[1]


def _mod_image(p, x, prime):
    return veltrane.modular_reduce(veltrane.MultiPoly.from_symbolic(x + 3, [x]), prime)


REFUSALS = [
    ("unknown function", lambda p, x: veltrane.compile_expr(p.func("mystery", [x]), [x]),
     veltrane.JitError, "E-JIT-001", "mystery(x)"),
    ("heaviside with two arguments",
     lambda p, x: veltrane.compile_expr(p.func("heaviside", [x, p.rational(1, 2)]), [x]),
     veltrane.JitError, "E-JIT-002", "2 argument(s)"),
    ("a symbol missing from the inputs", lambda p, x: veltrane.compile_expr(x + p.symbol("y"), [x]),
     veltrane.JitError, "E-JIT-003", "'y'"),
    ("a RootSum (an antiderivative over the roots of x^4 + 1)",
     lambda p, x: veltrane.compile_expr(veltrane.integrate(1 / (x**4 + 1), x).value + x, [x]),
     veltrane.JitError, "E-JIT-005", "RootSum"),
    ("an exact number past the double range",
     lambda p, x: veltrane.compile_expr((x * p.integer(10) ** 400 + 1) / p.integer(10) ** 400, [x]),
     veltrane.JitError, "E-JIT-006", "10^400"),
    ("a constant function value past the double range",
     lambda p, x: veltrane.compile_expr(veltrane.exp(p.integer(1000)) * veltrane.exp(p.integer(-1000)) * x, [x]),
     veltrane.JitError, "E-JIT-006", "exp(1000)"),
    ("a pole that rounding moved off its argument: tan(pi/2) is 1.6e16 in doubles",
     lambda p, x: veltrane.compile_expr(x + veltrane.tan(p.symbol("pi") / 2), [x]),
     veltrane.JitError, "E-JIT-005", "tan("),
    ("1/sin(pi), 8.2e15 in doubles", lambda p, x: veltrane.compile_expr(x / veltrane.sin(p.symbol("pi")), [x]),
     veltrane.JitError, "E-JIT-005", "sin(pi)^-1"),
    ("a quantifier", lambda p, x: veltrane.compile_expr(p.forall(x, p.lt(x, x + 1)) + 1, [x]),
     veltrane.JitError, "E-JIT-005", "no value for it"),
    ("a predicate as a value", lambda p, x: veltrane.compile_expr(x + p.lt(x, p.integer(1)), [x]),
     veltrane.JitError, "E-JIT-005", "no value for it"),
    ("an order term", lambda p, x: veltrane.compile_expr(x + p.big_o(x**3), [x]),
     veltrane.JitError, "E-JIT-005", "no value for it"),
    ("an interval of another polynomial",
     lambda p, x: veltrane.refine_root(x**2 - 9, _root_of_x2_minus_2(p, x), x),
     veltrane.RealRootError, "E-ROOT-004", "does not isolate"),
    ("images mod 7 and 11 lifted as mod 13 and 17",
     lambda p, x: veltrane.modular_lift_crt([_mod_image(p, x, 7), _mod_image(p, x, 11)], [13, 17]),
     veltrane.ModularError, "E-MOD-002", "moduli"),
    ("a number as the variable", lambda p, x: veltrane.resultant(x**2 - 1, x - 1, var=p.integer(3)),
     veltrane.ResultantError, "E-RES-002", "must be a symbol"),
    ("∞ − ∞", lambda p, x: veltrane.limit(p.pos_infinity() - p.pos_infinity() + x, x, p.integer(0)),
     veltrane.LimitError, "E-LIMIT-007", "∞ − ∞"),
    ("a series at ∞ + 1", lambda p, x: veltrane.series(1 / (x + 1), x, p.pos_infinity() + 1, 3),
     veltrane.SeriesError, "E-SERIES-007", "∞"),
]


@pytest.mark.parametrize("make, exc, code, names", [c[1:] for c in REFUSALS], ids=[c[0] for c in REFUSALS])
def test_refusals(pool, make, exc, code, names):
    x = pool.symbol("x")
    with pytest.raises(exc) as info:
        make(pool, x)
    assert info.value.code == code
    assert names in str(info.value) and info.value.remediation


def test_the_accepted_neighbours_still_work(pool):
    x = pool.symbol("x")
    assert veltrane.compile_expr(pool.func("heaviside", [x]), [x])([2.0]) == 1.0
    # Predicates in the place of conditions have their values.
    cond = pool.pred_and([pool.lt(x, pool.integer(1)), pool.pred_not(pool.lt(x, pool.integer(0)))])
    assert veltrane.compile_expr(veltrane.piecewise([(cond, x)], -x), [x])([0.5]) == 0.5
    ball = veltrane.refine_root(x**2 - 2, _root_of_x2_minus_2(pool, x), x)
    assert ball.lo <= math.sqrt(2) <= ball.hi
    lifted = veltrane.modular_lift_crt([_mod_image(pool, x, 7), _mod_image(pool, x, 11)], [7, 11])
    assert str(lifted) == "3 + x"


def test_series_at_infinity_goes_through_the_reciprocal(pool):
    x = pool.symbol("x")
    s = veltrane.series(1 / (x + 1), x, pool.pos_infinity(), 3)
    # 1/x − 1/x² + O(1/x³): no ∞ in it, and the truncation matches the
    # function far out.
    assert "∞" not in str(s) and "O(x^-3)" in str(s)
    for at in (1000.0, -1000.0):
        assert veltrane.eval_expr(s.truncated(), {x: at}) == pytest.approx(1 / (at + 1), abs=2 / abs(at) ** 3)


def test_euler_maclaurin_failed_check_and_exact_constants(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    with pytest.raises(ValueError, match="numeric o\\(\\)-gate rejected"):
        veltrane.euler_maclaurin(k * veltrane.exp(-k / 100), k, 1, n)
    harmonic = veltrane.euler_maclaurin(1 / k, k, 1, n)
    assert harmonic.rigor == "numerically_consistent"
    assert all(row[3] <= 1e-2 for row in harmonic.verification)
    texts = [str(t) for t in harmonic.terms]
    assert "1154431329803/2000000000000" not in texts and any("digamma(1)" in t for t in texts)
    stirling = veltrane.euler_maclaurin(veltrane.log(k), k, 1, n)
    assert "(1/2 * log((2 * pi)))" in [str(t) for t in stirling.terms]


def test_fibonacci_growth_is_exact(pool):
    z, n = pool.symbol("z"), pool.symbol("n")
    report = veltrane.coefficient_asymptotics(1 / (1 - z - z**2), z, n)
    text = str(report.leading)
    assert "5^(1/2)" in text and "1294427191" not in text and "2894427191" not in text
    assert report.hypotheses[3][0] == "checked"
    # F(41) from the exact term.
    assert veltrane.eval_expr(report.leading, {n: 40.0}) == pytest.approx(165580141, rel=1e-12)
