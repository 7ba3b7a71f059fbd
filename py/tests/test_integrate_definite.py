"""integrate_definite and euler_maclaurin from Python; every value is checked
against an independent numeric integral or sum (mpmath)."""

import re
import threading

import mpmath
import pytest

import random_oracle as O
import veltrane as v


@pytest.fixture
def pool():
    return v.ExprPool()


def numeric(e, pool):
    pi = pool.symbol("pi", v.Domain.Positive)
    return v.eval_expr(e, {pi: float(mpmath.pi)})


def test_values_agree_with_numeric_integrals(pool):
    x = pool.symbol("x")
    pi = pool.symbol("pi", v.Domain.Positive)
    inf = pool.pos_infinity()
    zero, one = pool.integer(0), pool.integer(1)
    prod = 1
    for k in range(1, 6):
        prod = prod * (x**2 + k * k)
    cases = [
        # (integrand, lower, upper, mpmath integrand, mpmath bounds)
        (1 / (1 + x**2), -inf, inf, lambda t: 1 / (1 + t**2), [-mpmath.inf, mpmath.inf]),
        (1 / (x**4 + 1), -inf, inf, lambda t: 1 / (t**4 + 1), [-mpmath.inf, mpmath.inf]),
        (1 / (x**4 + x**2 + 2), -inf, inf, lambda t: 1 / (t**4 + t**2 + 2), [-mpmath.inf, mpmath.inf]),
        (x**2 / (x**6 + 1), -inf, inf, lambda t: t**2 / (t**6 + 1), [-mpmath.inf, mpmath.inf]),
        (1 / prod, -inf, inf, lambda t: 1 / mpmath.fprod(t**2 + k * k for k in range(1, 6)),
         [-mpmath.inf, 0, mpmath.inf]),
        (1 / (x**2 + 2 * x + 2), -inf, inf, lambda t: 1 / (t**2 + 2 * t + 2), [-mpmath.inf, mpmath.inf]),
        (x**2, zero, one, lambda t: t**2, [0, 1]),
        (v.sin(x), zero, pi, mpmath.sin, [0, mpmath.pi]),
        (x * v.exp(x), pool.integer(-1), pool.integer(2), lambda t: t * mpmath.exp(t), [-1, 2]),
        (v.exp(-x), zero, inf, lambda t: mpmath.exp(-t), [0, mpmath.inf]),
        (v.log(x), zero, one, mpmath.log, [0, 1]),
        (x**3, one, zero, lambda t: -t**3, [0, 1]),
        # Narrow peaks far from 0, which a quadrature of the mapped range
        # steps over unless it splits the range at them.
        (v.exp(-(x - 1000)**2), -inf, inf, lambda t: mpmath.exp(-(t - 1000)**2), [-mpmath.inf, 1000, mpmath.inf]),
        (v.exp(-1000 * (x - 300)**2), -inf, inf, lambda t: mpmath.exp(-1000 * (t - 300)**2),
         [-mpmath.inf, 300, mpmath.inf]),
        (v.exp(-(x + 5000)**2), -inf, zero, lambda t: mpmath.exp(-(t + 5000)**2), [-mpmath.inf, -5000, 0]),
        (v.exp(-(x - 1000)**2), zero, pool.integer(2000), lambda t: mpmath.exp(-(t - 1000)**2), [0, 1000, 2000]),
        # A peak at a bound narrower than the quadrature's smallest cell.
        (1 / (x**2 + pool.rational(1, 10**30)), zero, one, lambda t: 1 / (t**2 + mpmath.mpf(10)**-30),
         [0, 1e-16, 1e-15, 1e-14, 1e-12, 1]),
    ]
    for f, lo, hi, g, bounds in cases:
        r = v.integrate_definite(f, x, lo, hi)
        assert numeric(r.value, pool) == pytest.approx(float(mpmath.quad(g, bounds)), rel=1e-10, abs=1e-14), str(f)


def divisions(e):
    """The bases of the powers with a negative numeric exponent in e."""
    node = e.node()
    if node[0] == "pow":
        exp = node[2].node()
        if exp[0] in ("integer", "rational") and exp[1].startswith("-"):
            yield node[1]
        yield from divisions(node[1])
        yield from divisions(node[2])
    elif node[0] in ("add", "mul"):
        for a in node[1]:
            yield from divisions(a)
    elif node[0] == "func":
        for a in node[2]:
            yield from divisions(a)


# A polynomial times eˣ or sin x has an antiderivative whose terms cancel to
# many digits near 0, where the integrand is tiny: its doubles there are
# rounding, which the jump scan read as a jump of F, and the value itself
# (−30! + e·97581073836835777732377428235481) cancels 32 digits, which the
# numeric cross-check read as a contradiction. Each is decided in balls.
def test_values_whose_terms_cancel(pool):
    x = pool.symbol("x")
    zero, one = pool.integer(0), pool.integer(1)
    mpmath.mp.dps = 30
    try:
        cases = [
            (x**12 * v.exp(x), lambda t: t**12 * mpmath.exp(t)),
            (x**30 * v.exp(x), lambda t: t**30 * mpmath.exp(t)),
            (x**60 * v.exp(-x), lambda t: t**60 * mpmath.exp(-t)),
            (x**25 * v.sin(x), lambda t: t**25 * mpmath.sin(t)),
            ((1 - x)**50 * x**50, lambda t: (1 - t)**50 * t**50),
            (x**20 / (1 + x**2), lambda t: t**20 / (1 + t**2)),
        ]
        for f, g in cases:
            r = v.integrate_definite(f, x, zero, one)
            assert O.value(r.value, {}, 200) == pytest.approx(mpmath.quad(g, [0, 1]), rel=1e-20), str(f)
    finally:
        mpmath.mp.dps = 15
    # A real jump of F is still one: atan(tan(x/2)/√3) jumps at π.
    with pytest.raises(v.IntegrationError) as info:
        v.integrate_definite(1 / (2 + v.cos(x)), x, zero, pool.integer(10))
    assert "is discontinuous at" in str(info.value)


# Antiderivatives undefined at a bound (an atan of a vanishing quotient,
# a root of the bound) take their limit from inside there; exact roots of
# the bounds fold, and no value divides by zero.
def test_antiderivatives_singular_at_a_bound(pool):
    x = pool.symbol("x")
    R, n = pool.rational, pool.integer
    saved_dps, mpmath.mp.dps = mpmath.mp.dps, 30
    try:
        cases = [
            (v.sqrt(x) / (1 + x**2), R(1, 2), n(3), lambda t: mpmath.sqrt(t) / (1 + t**2), [0.5, 3]),
            (x ** R(1, 3) / (1 + x), n(0), n(8), lambda t: mpmath.cbrt(t) / (1 + t), [0, 8]),
            (x ** R(1, 3) / (1 + x), n(1), n(27), lambda t: mpmath.cbrt(t) / (1 + t), [1, 27]),
            (v.sqrt(x) / (1 + x), n(0), n(1), lambda t: mpmath.sqrt(t) / (1 + t), [0, 1]),
            (1 / v.sqrt(1 - x**2), n(0), n(1), lambda t: 1 / mpmath.sqrt(1 - t**2), [0, 1]),
        ]
        for f, lo, hi, g, bounds in cases:
            r = v.integrate_definite(f, x, lo, hi)
            assert numeric(r.value, pool) == pytest.approx(float(mpmath.quad(g, bounds)), rel=1e-12), str(f)
            assert all(abs(numeric(d, pool)) > 1e-12 for d in divisions(r.value)), str(r.value)
            assert "^(1/3)" not in str(r.value), str(r.value)
        # A root of the denominator at the bound where f grows more slowly
        # than a pole is no pole of the integral: 1/(x·log²x) over [0, 1/2]
        # is -1/log x at 1/2, since -1/log x tends to 0 at 0 (a quadrature
        # reaches that limit only as slowly as 1/log).
        log2 = mpmath.log(2)
        for f, lo, hi, expected in ((1 / (x * v.log(x)**2), n(0), R(1, 2), 1 / log2),
                                    (1 / (x * v.log(x)**3), R(1, 2), n(0), 1 / (2 * log2**2))):
            r = v.integrate_definite(f, x, lo, hi)
            assert numeric(r.value, pool) == pytest.approx(float(expected), rel=1e-12), str(f)
    finally:
        mpmath.mp.dps = saved_dps


# The half-angle antiderivatives hold tan(x/2), which has a pole at x = π:
# the value there is the limit from inside, never a value holding
# tan(π/2). A bound at a pole of tan or at li(1) with a parameter in the
# integrand (no numeric cross-check can run) is refused as divergent.
def test_antiderivatives_at_a_pole_of_tan_or_li(pool):
    x, a = pool.symbol("x"), pool.symbol("a", v.Domain.Positive)
    pi = pool.symbol("pi", v.Domain.Positive)
    zero = pool.integer(0)
    saved_dps, mpmath.mp.dps = mpmath.mp.dps, 30
    try:
        kept = [
            (1 / (2 + v.cos(x)), zero, pi, lambda t: 1 / (2 + mpmath.cos(t))),
            (a / (2 + v.cos(x)), -pi, pi, lambda t: 0.7 / (2 + mpmath.cos(t))),
            (a / (5 + 3 * v.cos(x)), zero, pi, lambda t: 0.7 / (5 + 3 * mpmath.cos(t))),
            (1 / (2 + v.sin(x)), zero, pi, lambda t: 1 / (2 + mpmath.sin(t))),
        ]
        for f, lo, hi, g in kept:
            r = v.integrate_definite(f, x, lo, hi)
            assert not re.search(r"(?<!a)tan\(", str(r.value)), str(r.value)
            bounds = [float(numeric(lo, pool)), float(numeric(hi, pool))]
            got = v.eval_expr(r.value, {pi: float(mpmath.pi), a: 0.7})
            assert got == pytest.approx(float(mpmath.quad(g, bounds)), rel=1e-12), str(f)
    finally:
        mpmath.mp.dps = saved_dps
    refused = [
        (a / v.cos(x) ** 2, zero, pi / 2),
        (v.tan(x) ** 2, zero, pi / 2),
        (a / v.log(x), pool.integer(1), pool.integer(2)),
    ]
    for f, lo, hi in refused:
        with pytest.raises(v.IntegrationError) as info:
            v.integrate_definite(f, x, lo, hi)
        assert info.value.code == "E-INT-001"
        assert "is not finite at x = " in str(info.value), str(info.value)


# A parameter that is positive (by its domain or an assumption) is sampled
# only at positive values: 1/(x + a) has no pole on [0, 1] for any of them.
def test_positive_parameters_are_sampled_as_positive(pool):
    x, a, c = pool.symbol("x"), pool.symbol("a", v.Domain.Positive), pool.symbol("c")
    facts = v.Assumptions(pool)
    facts.refine(pool.gt(c, pool.integer(0)))
    cases = [(1 / (x + a), a, mpmath.log(1.7 / 0.7)), (1 / (x + c) ** 2, c, 1 / 0.7 - 1 / 1.7)]
    for f, s, exact in cases:
        with v.context(assumptions=facts):
            r = v.integrate_definite(f, x, pool.integer(0), pool.integer(1))
        assert v.eval_expr(r.value, {s: 0.7}) == pytest.approx(float(exact), rel=1e-12), str(f)
    # Without a sign, a sample below 0 puts the pole inside.
    with pytest.raises(v.IntegrationError, match="blows up at x .* for every value of b"):
        v.integrate_definite(1 / (x + pool.symbol("b")), x, pool.integer(0), pool.integer(1))


def test_the_residue_route_is_one_step(pool):
    x = pool.symbol("x")
    r = v.integrate_definite(1 / (x**6 + 1), x, -pool.pos_infinity(), pool.pos_infinity())
    assert [s["rule"] for s in r.steps] == ["residue_theorem"]
    assert r.certificate_status["reason"] == "withheld_integration_shape"


# A bound that holds a symbol stands for each value it may take: F(b) - F(a)
# is refused where the integrand has a pole or F a jump for some of them
# (tan(b) is the integral of sec² x from 0 to b only for |b| < π/2; the
# half-angle and RootSum antiderivatives jump at π and at 0), and kept where
# it holds for all.
def test_symbolic_bounds_stand_for_every_value(pool):
    x, b, c = pool.symbol("x"), pool.symbol("b"), pool.symbol("c", v.Domain.Positive)
    refused = [
        (1 / v.cos(x) ** 2, pool.integer(0), b),
        (1 / (2 + v.cos(x)), pool.integer(0), c),
        ((x**2 + 1) / (x**4 + 1), pool.integer(0), c),
        (1 / v.log(x), pool.integer(2), c),
        (v.exp(x) / (v.exp(x) - 2) ** 2, pool.integer(0), c),
        # A bound in a parameter of the integrand: sampled with it.
        (1 / v.cos(c * x) ** 2, pool.integer(0), c),
    ]
    for f, lo, hi in refused:
        with pytest.raises(v.IntegrationError) as info:
            v.integrate_definite(f, x, lo, hi)
        assert info.value.code == "E-INT-001"
        text = str(info.value)
        assert "hold a symbol, so F(b) - F(a) must hold for every value they may take" in text or \
            "This holds at c = " in text, text
    kept = [
        (1 / (1 + x**2), lambda t: 1 / (1 + t**2)),
        (v.sin(x) / x, lambda t: mpmath.sinc(t)),
        (x * v.exp(-x**2), lambda t: t * mpmath.exp(-t**2)),
    ]
    for f, g in kept:
        r = v.integrate_definite(f, x, pool.integer(0), b)
        for at in (-2.5, 0.5, 3.0, 9.0):
            got = v.eval_expr(r.value, {b: at})
            assert got == pytest.approx(float(mpmath.quad(g, [0, at])), rel=1e-10), str(f)
    # c + 1 is at least 1: the pole at 0 stays below the interval.
    r = v.integrate_definite(v.exp(x) / (v.exp(x) - 1) ** 2, x, pool.integer(1), c + 1)
    got = v.eval_expr(r.value, {c: 2.0})
    assert got == pytest.approx(float(mpmath.quad(lambda t: mpmath.exp(t) / (mpmath.exp(t) - 1) ** 2, [1, 3])))


def test_refusals(pool):
    x, a, b = pool.symbol("x"), pool.symbol("a"), pool.symbol("b")
    inf = pool.pos_infinity()
    cases = [
        (x / (1 + x**2), -inf, inf, "integrate: not implemented: divergent integral: "),
        (1 / x, pool.integer(-1), pool.integer(1),
         "integrate: not implemented: improper integral: the integrand has a pole at x = 0, inside the interval of "
         "integration [-1, 1]"),
        (1 / (x - a), pool.integer(0), pool.integer(1),
         "integrate: not implemented: improper integral: the integrand blows up at x"),
        (1 / (x - 1), pool.integer(0), b,
         "integrate: not implemented: improper integral: the integrand has a pole at x = 1, and whether it lies "
         "inside the interval of integration [0, b] depends on the bounds"),
        # A denominator that is a polynomial times a radical or an exponential.
        (1 / (x * v.sqrt(x**2 - 1)), pool.integer(-1), inf,
         "integrate: not implemented: improper integral: the integrand has a pole at x = 0, inside the interval of "
         "integration [-1, inf]"),
        (1 / ((x - 1) * v.exp(x)), pool.integer(0), pool.integer(2),
         "integrate: not implemented: improper integral: the integrand has a pole at x = 1, inside the interval of "
         "integration [0, 2]"),
    ]
    for f, lo, hi, start in cases:
        with pytest.raises(v.IntegrationError) as info:
            v.integrate_definite(f, x, lo, hi)
        assert info.value.code == "E-INT-001"
        assert str(info.value).startswith("[E-INT-001] " + start), str(info.value)
    with pytest.raises(v.IntegrationError, match="This holds at a = 0.137"):
        v.integrate_definite(1 / (x - a), x, pool.integer(0), pool.integer(1))


# A pole that moves with a parameter can lie on a half-line or the whole
# line for some of its values; F(b) - F(a) stays finite there and came back
# as the value (-1/a for the positive 1/(x - a)² over [0, ∞)). The sampled
# parameter values refuse it; where the pole stays outside, the value stays.
def test_parameter_poles_on_infinite_intervals_are_refused(pool):
    x, a = pool.symbol("x"), pool.symbol("a")
    ap = pool.symbol("ap", v.Domain.Positive)
    inf, zero = pool.pos_infinity(), pool.integer(0)
    for f, lo, hi in (
        (1 / (x - ap) ** 2, zero, inf),
        (1 / (x + ap) ** 2, -inf, zero),
        (1 / (x - ap) ** 2, -inf, inf),
        (1 / (x - 100 * ap) ** 2, zero, inf),
        (1 / (x - ap) ** 3, zero, inf),
        (x / (x**2 - ap**2) ** 2, zero, inf),
        (1 / (x + a) ** 2, pool.integer(1), inf),
        (v.exp(x) / (v.exp(x) - ap - 1) ** 2, zero, inf),
    ):
        with pytest.raises(v.IntegrationError, match="improper integral: the integrand (has a pole|blows up)"):
            v.integrate_definite(f, x, lo, hi)
    # The pole at x = ap > 0 lies outside (-∞, 0].
    r = v.integrate_definite(1 / (x - ap) ** 2, x, -inf, zero)
    assert v.eval_expr(r.value, {ap: 0.7}) == pytest.approx(1 / 0.7)


# An antiderivative that holds on part of the line only (the elliptic
# amplitudes hold beyond the largest root) gives a finite but wrong
# F(b) - F(a) elsewhere; the region it states, or else the numeric integral
# of the integrand, refuses it, and the values on the interval where the
# antiderivative holds are kept.
def test_values_a_numeric_integral_contradicts_are_refused(pool):
    x = pool.symbol("x")
    q = pool.rational
    cubic, quartic = x**3 - x, (x - 1) * (x - 2) * (x - 3) * (x - 4)
    refused = [
        (1 / v.sqrt(cubic), q(-1, 2), q(-1, 5)),
        (v.sqrt(cubic), q(-1, 2), q(-1, 5)),
        (1 / ((x - 2) * v.sqrt(cubic)), q(-1, 2), q(-1, 5)),
        (1 / v.sqrt(quartic), pool.integer(5), pool.integer(6)),
        (1 / v.sqrt(quartic), pool.integer(-1), pool.integer(0)),
    ]
    for f, lo, hi in refused:
        with pytest.raises(v.IntegrationError) as info:
            v.integrate_definite(f, x, lo, hi)
        assert info.value.code == "E-INT-001"
        text = str(info.value)
        assert ("does not hold across the interval, so F(b) - F(a) is not the value" in text
                or "(a condition of its derivation), which fails inside" in text), text
    kept = [
        (1 / v.sqrt(cubic), pool.integer(2), pool.integer(3), lambda t: 1 / mpmath.sqrt(t**3 - t)),
        (1 / v.sqrt(quartic), pool.integer(2), pool.integer(3),
         lambda t: 1 / mpmath.sqrt((t - 1) * (t - 2) * (t - 3) * (t - 4))),
        (1 / v.sqrt(x**3 + 1), q(-1, 2), pool.integer(1), lambda t: 1 / mpmath.sqrt(t**3 + 1)),
    ]
    for f, lo, hi, g in kept:
        r = v.integrate_definite(f, x, lo, hi)
        bounds = [float(numeric(lo, pool)), float(numeric(hi, pool))]
        assert numeric(r.value, pool) == pytest.approx(float(mpmath.quad(g, bounds)), rel=1e-9), str(f)


# With an infinite bound F(b) - F(a) reads F's limits, blind to a jump of F
# on the way: this antiderivative's arctangent of a quotient jumps where
# x + sqrt(x^2 + x + 1) = sqrt(1/2), and the jump refuses it before any
# limit is taken.
def test_jumps_on_the_way_to_an_infinite_bound_are_refused(pool):
    x = pool.symbol("x")
    inf = pool.pos_infinity()
    f = 1 / ((x**2 + 1) * v.sqrt(x**2 + x + 1))
    for lo, hi in ((pool.integer(-1), inf), (-inf, pool.integer(1)), (-inf, inf)):
        with pytest.raises(v.IntegrationError) as info:
            v.integrate_definite(f, x, lo, hi)
        assert "not implemented: improper application of the fundamental theorem: " in str(info.value), str(info.value)


# A jump of one term of the antiderivative beside a term that grows large:
# exp(3x)/3 hides the half-angle arctangent's jumps at π and 3π from the
# probe of the whole sum, and F(10) - F(0) came out 4π/√3 short, a relative
# error of 2e-12 that no double-precision cross-check sees.
def test_a_jump_of_one_term_beside_a_large_term(pool):
    x = pool.symbol("x")
    # A pole of one term beside a term that grows large: the scan of the
    # whole sum zoomed in on exp(3x) at 10 and returned finite values.
    poles = [
        (v.exp(3 * x) + 1 / v.cos(x) ** 2, pool.integer(0), pool.integer(10)),
        (x**30 + 1 / v.cos(x) ** 2, pool.integer(0), pool.integer(3)),
        (v.exp(3 * x) + 1 / (x * v.log(x) ** 2), pool.rational(1, 2), pool.integer(10)),
        (2 * (v.exp(3 * x) + v.exp(x) / (v.exp(x) - 2) ** 2), pool.integer(0), pool.integer(10)),
    ]
    for g, lo, hi in poles:
        with pytest.raises(v.IntegrationError, match="the integrand blows up at x"):
            v.integrate_definite(g, x, lo, hi)
    f = v.exp(3 * x) + 1 / (2 + v.cos(x))
    with pytest.raises(v.IntegrationError) as info:
        v.integrate_definite(f, x, pool.integer(0), pool.integer(10))
    assert "improper application of the fundamental theorem" in str(info.value)
    r = v.integrate_definite(f, x, pool.integer(0), pool.integer(3))
    saved_dps, mpmath.mp.dps = mpmath.mp.dps, 30
    try:
        ref = mpmath.quad(lambda t: mpmath.exp(3 * t) + 1 / (2 + mpmath.cos(t)), [0, 3])
        assert numeric(r.value, pool) == pytest.approx(float(ref), rel=1e-13)
    finally:
        mpmath.mp.dps = saved_dps


def test_argument_errors_and_depth_guard(pool):
    x = pool.symbol("x")
    with pytest.raises(OverflowError, match="argument 'lower'"):
        v.integrate_definite(x, x, [0], pool.integer(1))
    with pytest.raises(TypeError, match="argument 'var': expected a symbol"):
        v.integrate_definite(x, 2 * x, pool.integer(0), pool.integer(1))
    with pytest.raises(v.PoolError):
        v.integrate_definite(x, x, v.ExprPool().integer(0), pool.integer(1))
    deep = x
    for _ in range(2100):
        deep = v.sin(deep)
    for args in [(deep, x, pool.integer(0), pool.integer(1)), (x, x, pool.integer(0), deep)]:
        with pytest.raises(v.DepthLimitError):
            v.integrate_definite(*args)


def test_budget_stop_is_a_budget_error(pool):
    x = pool.symbol("x")
    v.push_budget(max_steps=0)
    try:
        with pytest.raises(v.BudgetExceededError):
            v.integrate_definite(x * v.exp(x), x, pool.integer(0), pool.integer(1))
    finally:
        v.pop_budget()


def test_the_lock_is_released(pool):
    # Another Python thread runs while the engine works.
    x = pool.symbol("x")
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(1)
            stop.wait(0.001)

    t = threading.Thread(target=tick)
    t.start()
    try:
        prod = 1
        for k in range(1, 11):
            prod = prod * (x**2 + k * k)
        for _ in range(3):
            v.integrate_definite(1 / prod, x, -pool.pos_infinity(), pool.pos_infinity())
    finally:
        stop.set()
        t.join()
    assert ticks


def test_euler_maclaurin_harmonic_numbers(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    r = v.euler_maclaurin(1 / k, k, 1, n)
    assert str(r.leading) == "log(n)"
    assert r.rigor == "numerically_consistent" and not r.all_hypotheses_checked
    for at in (100, 700, 3000):
        approx = sum(v.eval_expr(t, {n: float(at)}) for t in r.terms)
        assert approx == pytest.approx(float(mpmath.harmonic(at)), rel=1e-9)
    # The default is two corrections: the derivation names B_2 and B_4.
    assert [d for d in r.derivation if d.startswith("Bernoulli")] == [
        "Bernoulli correction j = 1 (B_2 term)", "Bernoulli correction j = 2 (B_4 term)"]
    none = v.euler_maclaurin(1 / k, k, 1, n, corrections=0)
    assert not any(d.startswith("Bernoulli") for d in none.derivation)


def test_euler_maclaurin_of_polynomials_is_their_exact_sum(pool):
    # A correction or boundary term free of n belongs to the additive
    # constant: Σ k has the constant B_2 term 1/12, Σ 3 the boundary term 3/2.
    # Fitted apart from the rest of the constant, neither part passed the gate.
    k, n = pool.symbol("k"), pool.symbol("n")
    # With c corrections the sum of a polynomial of degree up to 2c + 1 is
    # exact: the first correction left out is a constant.
    for summand, a, exact, least in [(k, 1, lambda m: m * (m + 1) // 2, 1),
                                     (k, 5, lambda m: m * (m + 1) // 2 - 10, 1),
                                     (pool.integer(3) + 0 * k, -2, lambda m: 3 * (m + 3), 1),
                                     (k + 1, 1, lambda m: m * (m + 3) // 2, 1),
                                     (k**3, 1, lambda m: (m * (m + 1) // 2) ** 2, 1),
                                     (k**5, 2, lambda m: sum(j**5 for j in range(2, m + 1)), 2)]:
        for corrections in range(least, 4):
            r = v.euler_maclaurin(summand, k, a, n, corrections=corrections)
            assert r.rigor == "numerically_consistent", (str(summand), corrections)
            for at in (7, 40, 300):
                assert sum(v.eval_expr(t, {n: float(at)}) for t in r.terms) == pytest.approx(exact(at), rel=1e-12)
    assert "Bernoulli correction j = 1 (B_2 term) is the constant 1/12, left to the additive constant" in \
        v.euler_maclaurin(k, k, 1, n).derivation


def test_euler_maclaurin_errors(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    cases = [
        (dict(corrections=9), ValueError, "argument 'corrections': at most 8 Bernoulli correction terms"),
        (dict(a=10**7), ValueError, "argument 'a': the lower bound must lie in [-1000000, 63]"),
        (dict(a=-10**7), ValueError, "argument 'a': the lower bound must lie in [-1000000, 63]"),
        (dict(a=1.0), TypeError, "argument 'a'"),
        (dict(a=2**70), OverflowError, "argument 'a'"),
        (dict(summand=v.exp(k**2)), ValueError, "asymptotic scale not supported by current rules"),
    ]
    for change, exc, text in cases:
        args = dict(summand=1 / k, k=k, a=1, n=n)
        args.update(change)
        with pytest.raises(exc) as info:
            v.euler_maclaurin(**args)
        assert str(info.value).startswith(text), str(info.value)
    with pytest.raises(TypeError):
        v.euler_maclaurin(1 / k, k, 1, n, 2)  # corrections is keyword-only
    deep = k
    for _ in range(2100):
        deep = v.sin(deep)
    with pytest.raises(v.DepthLimitError):
        v.euler_maclaurin(deep, k, 1, n)
