"""limit() with a real parameter of unknown sign: a value the same for p > 0,
p < 0 and p = 0 is answered (with a step saying so), a limit that depends
on the sign keeps its E-LIMIT-006 refusal, and an assumed sign is used as
before. Every answer is checked against mpmath at parameters of each sign."""

import mpmath
import pytest

import veltrane

mp = mpmath.mp
SIGNED = [-2, mpmath.mpf("-0.5"), 0, mpmath.mpf("0.5"), 2]
SPLIT_RULE = "limit: the same value for parameter > 0, parameter < 0 and parameter = 0"


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def symbols(pool):
    return pool.symbol("x"), pool.symbol("a"), pool.symbol("b")


# (engine expression, mpmath function of (x, a, b), point, dir, value text,
#  the limit as an mpmath number, a function giving one or "oo", the
#  parameters split on)
SAME_IN_EVERY_CASE = [
    ("x**2*exp(a*x) + x", lambda x, a, b: x**2 * mpmath.exp(a * x) + x, "oo", None, "∞", "oo", ["a"]),
    ("x + exp(a*x)", lambda x, a, b: x + mpmath.exp(a * x), "oo", None, "∞", "oo", ["a"]),
    ("1/(x + exp(a*x))", lambda x, a, b: 1 / (x + mpmath.exp(a * x)), "oo", None, "0", 0, ["a"]),
    ("(x + exp(a*x))/(x + exp(a*x) + 1)", lambda x, a, b: (x + mpmath.exp(a * x)) / (x + mpmath.exp(a * x) + 1),
     "oo", None, "1", 1, ["a"]),
    ("atan(x + exp(a*x))", lambda x, a, b: mpmath.atan(x + mpmath.exp(a * x)), "oo", None, "(pi * 1/2)",
     lambda: mpmath.pi / 2, ["a"]),
    ("exp(-x - exp(a*x))", lambda x, a, b: mpmath.exp(-x - mpmath.exp(a * x)), "oo", None, "0", 0, ["a"]),
    ("log(x + exp(a*x))", lambda x, a, b: mpmath.log(x + mpmath.exp(a * x)), "oo", None, "∞", "oo", ["a"]),
    ("x**2*exp(a/x) + 1/x", lambda x, a, b: x**2 * mpmath.exp(a / x) + 1 / x, "0", "+", "∞", "oo", ["a"]),
    # The two terms trade places between the signs: 1 + 0, 0 + 1, 1/2 + 1/2.
    ("exp(a*x)/(exp(a*x) + 1) + exp(-a*x)/(exp(-a*x) + 1)",
     lambda x, a, b: mpmath.exp(a * x) / (mpmath.exp(a * x) + 1) + mpmath.exp(-a * x) / (mpmath.exp(-a * x) + 1),
     "oo", None, "1", 1, ["a"]),
    ("x + exp(a*x) + exp(b*x**2)", lambda x, a, b: x + mpmath.exp(a * x) + mpmath.exp(b * x**2), "oo", None, "∞",
     "oo", ["a", "b"]),
]


def build(text, pool):
    x, a, b = symbols(pool)
    ns = {"x": x, "a": a, "b": b, "exp": veltrane.exp, "log": veltrane.log, "atan": veltrane.atan}
    return eval(text, ns)


def point_of(text, pool):
    return pool.pos_infinity() if text == "oo" else pool.integer(int(text))


def probes(point, direction):
    # Points approaching the limit point, nearest last.
    if point == "oo":
        return [mpmath.mpf(40), mpmath.mpf(10) ** 4]
    assert direction == "+"
    return [mpmath.mpf("1e-3"), mpmath.mpf("1e-5")]


def check_numerically(f, point, direction, value, params):
    mp.dps = 60
    if callable(value):
        value = value()
    for a in SIGNED:
        for b in (SIGNED if "b" in params else [0]):
            near, nearer = (f(t, mpmath.mpf(a), mpmath.mpf(b)) for t in probes(point, direction))
            if value == "oo":
                assert nearer > 2 * near > 4, (a, b, near, nearer)
            else:
                assert abs(nearer - value) < abs(near - value) + mpmath.mpf("1e-40"), (a, b)
                assert abs(nearer - value) < mpmath.mpf("1e-2"), (a, b, nearer)


@pytest.mark.parametrize("text,f,point,direction,expected,value,params", SAME_IN_EVERY_CASE,
                         ids=[c[0] for c in SAME_IN_EVERY_CASE])
def test_a_value_the_same_in_every_sign_case_is_answered(pool, text, f, point, direction, expected, value, params):
    x = pool.symbol("x")
    r = veltrane.limit(build(text, pool), x, point_of(point, pool), direction)
    assert str(r.value) == expected
    # The value came from the sign cases of each named parameter, in order.
    assert [(s["rule"], s["before"], s["after"]) for s in r.steps] == [(SPLIT_RULE, p, expected) for p in params]
    check_numerically(f, point, direction, value, params)


DEPENDS_ON_THE_SIGN = [
    ("exp(a*x)", "oo", lambda x, a: mpmath.exp(a * x)),            # ∞, 0, 1
    ("a*x", "oo", lambda x, a: a * x),                              # ∞, −∞, 0
    ("atan(a*x)", "oo", lambda x, a: mpmath.atan(a * x)),          # π/2, −π/2, 0
    ("exp(-a**2*x)", "oo", lambda x, a: mpmath.exp(-a**2 * x)),    # 0, 0, 1
    ("x + exp(a*x)", "-oo", lambda x, a: x + mpmath.exp(a * x)),   # −∞, ∞, −∞
]


@pytest.mark.parametrize("text,point,f", DEPENDS_ON_THE_SIGN, ids=[c[0] + " at " + c[1] for c in DEPENDS_ON_THE_SIGN])
def test_a_limit_that_depends_on_the_sign_is_refused(pool, text, point, f):
    x = pool.symbol("x")
    at = pool.pos_infinity() if point == "oo" else -pool.pos_infinity()
    with pytest.raises(veltrane.LimitError) as info:
        veltrane.limit(build(text, pool), x, at)
    assert info.value.code == "E-LIMIT-006"
    assert "the sign of `a` is unknown" in str(info.value)
    # The refusal is true: far out the values at a = −1, 0, 1 are apart.
    mp.dps = 30
    t = mpmath.mpf(60) if point == "oo" else mpmath.mpf(-60)
    far = [f(t, mpmath.mpf(a)) for a in (-1, 0, 1)]
    assert max(abs(u - w) for u in far for w in far) > mpmath.mpf("0.5")


def test_a_complex_parameter_is_not_split(pool):
    # a > 0, a < 0 and a = 0 leave out the non-real values of a complex c.
    x, c = pool.symbol("x"), pool.symbol("c", veltrane.Domain.Complex)
    with pytest.raises(veltrane.LimitError) as info:
        veltrane.limit(x**2 * veltrane.exp(c * x) + x, x, pool.pos_infinity())
    assert info.value.code == "E-LIMIT-006"


@pytest.mark.parametrize("sign,expected", [(1, "∞"), (-1, "0")])
def test_an_assumed_sign_is_used_without_cases(pool, sign, expected):
    x, a, _ = symbols(pool)
    facts = veltrane.Assumptions(pool)
    zero = pool.integer(0)
    facts.refine(pool.gt(a, zero) if sign > 0 else pool.lt(a, zero))
    veltrane.push_assumptions(facts)
    try:
        r = veltrane.limit(veltrane.exp(a * x), x, pool.pos_infinity())
    finally:
        veltrane.pop_assumptions()
    assert str(r.value) == expected
    assert r.steps == []
    mp.dps = 30
    near, nearer = (mpmath.exp(sign * t) for t in (mpmath.mpf(20), mpmath.mpf(80)))
    assert (nearer > near > 10) if sign > 0 else (nearer < near < mpmath.mpf("1e-5"))


def test_a_budget_stop_inside_a_case_is_the_stop(pool):
    # Budgets from too small for the first attempt to enough for all three
    # cases: each either stops with the budget error or answers; none turns a
    # stop met in a case into the sign refusal.
    x, a, _ = symbols(pool)
    expr = x**2 * veltrane.exp(a * x) + x
    outcomes = set()
    for steps in range(1, 1400, 7):
        veltrane.push_budget(max_steps=steps)
        try:
            outcomes.add(str(veltrane.limit(expr, x, pool.pos_infinity()).value))
        except veltrane.BudgetExceededError as e:
            outcomes.add(e.code)
        finally:
            veltrane.pop_budget()
    assert outcomes == {"E-BUDGET-002", "∞"}


@pytest.mark.parametrize("fn", ["exp", "cosh"])
def test_a_complex_exponential_coefficient_is_not_taken_positive(pool, fn):
    # exp(iπ) = cosh(iπ) = −1: x·exp(iπ) tends to −∞ and x^exp(iπ) to 0.
    x = pool.symbol("x")
    c = pool.func(fn, [pool.imaginary_unit() * pool.symbol("pi", veltrane.Domain.Positive)])
    for expr, wrong in [(x * c, pool.pos_infinity()), (x ** c, pool.pos_infinity())]:
        try:
            value = veltrane.limit(expr, x, pool.pos_infinity()).value
        except veltrane.LimitError:
            continue
        assert value != wrong
