"""The exact Risch stage of integrate: the logarithmic case over ℚ and over
a number field, the radical-of-exponential substitution and the refusals."""
import math

import pytest

import veltrane as v


@pytest.fixture
def pool():
    return v.ExprPool()


def agrees(pool, x, F, f):
    h = 1e-6
    for p in (0.4, 1.3, 2.2):
        env = {x: p}
        d = (v.eval_expr(F, {x: p + h}) - v.eval_expr(F, {x: p - h})) / (2 * h)
        assert math.isclose(d, v.eval_expr(f, env), rel_tol=1e-5, abs_tol=1e-7), (str(F), p)


def test_log_polynomials_and_the_substitution(pool):
    x = pool.symbol("x")
    cases = [
        (v.log(x) ** 2, "risch_log_ibp"),
        (v.log(x) / x, "risch_log_deriv_poly"),
        (x**10 * v.log(x) ** 10, "risch_log_ibp"),
        (v.sqrt(1 + v.exp(x)), "risch_radical_over_exp_subst"),
        # Either radical route may answer this one.
        (v.exp(x) * v.sqrt(1 + v.exp(x)), ("risch_radical_over_transcendental", "risch_radical_over_exp_subst")),
    ]
    for f, rule in cases:
        r = v.integrate(f, x)
        assert r.steps[-1]["rule"] in (rule if isinstance(rule, tuple) else (rule,)), str(f)
        assert r.verification["status"] in ("exactly_verified", "numerically_checked"), str(f)
        agrees(pool, x, r.value, f)
    # log(x) alone stays with the rules, 1/(x log x) with the log-derivative rule.
    assert v.integrate(v.log(x), x).steps[0]["rule"] == "int_log"
    assert v.integrate(1 / (x * v.log(x)), x).steps[0]["rule"] == "log_derivative_rule"


def test_proofs_over_a_number_field(pool):
    x = pool.symbol("x")
    s2 = v.sqrt(pool.integer(2))
    for f in ((x + 1) * v.log(x) / (x + s2), v.log(x) / (x**2 + s2)):
        with pytest.raises(v.VeltraneError) as info:
            v.integrate(f, x)
        assert info.value.code == "E-INT-004", str(f)
        assert "K-irrational pole" in str(info.value)
    # Proved, then answered with a dilogarithm.
    f = v.log(x) / (x + s2)
    r = v.integrate(f, x)
    assert "dilog" in str(r.value)
    assert r.steps[0]["rule"] == "special_function_integral"
    # Over ℚ the test does not run: no proof.
    with pytest.raises(v.VeltraneError) as info:
        v.integrate(v.log(x) / (x**2 + 1), x)
    assert info.value.code == "E-INT-001"
    # √8 − 2√2 is zero: no number field is built from it, no false proof.
    zero = v.sqrt(pool.integer(8)) - 2 * s2
    try:
        v.integrate(v.log(x) / (x + 1 + zero), x)
    except v.VeltraneError as error:
        assert error.code != "E-INT-004"
    # log(2x) beside log(x): dependent logarithms give answers, never proofs.
    for f in ((v.log(2 * x) - v.log(x)) / (x + s2), (v.log(2 * x) - v.log(x)) * v.log(x) / (x + s2)):
        r = v.integrate(f, x)
        assert r.verification["status"] in ("exactly_verified", "numerically_checked"), str(f)


def test_mixed_generators_are_refused_and_budgets_stop(pool):
    x = pool.symbol("x")
    with pytest.raises(v.VeltraneError) as info:
        v.integrate(v.exp(x) * v.log(x) * v.sin(x), x)
    assert info.value.code == "E-INT-001"
    assert "Risch: generators [" in str(info.value)
    # The term split re-enters integrate; a step budget stops it with its code
    # or lets it finish, never with a proof.
    f = v.log(x) ** 2 + v.exp(x) + (x + 1) * v.log(x) * v.exp(x)
    seen_budget = False
    for steps in (1, 5, 20, 80, 400):
        v.push_budget(max_steps=steps)
        try:
            v.integrate(f, x)
        except v.VeltraneError as error:
            assert error.code != "E-INT-004"
            seen_budget = seen_budget or error.code.startswith("E-BUDGET")
        finally:
            v.pop_budget()
    assert seen_budget


def test_alternating_logarithms_come_back_to_their_first_coefficient(pool):
    # Integration by parts that swaps two logarithms returns to its first
    # coefficient in another form ((x·1/2)⁻¹ for 2/x, a power of 1/2 left
    # standing); the loop must end in an answer or a coded refusal.
    x = pool.symbol("x")
    q = pool.rational
    cases = [
        v.log(x / 2) / (3 * x + 2),
        x * v.log(q(3, 8) * x + q(1, 10)) / (q(7, 3) * x + q(3, 2)),
        x**3 * v.log(q(5, 3) * x + q(1, 2)) / (3 * x**2 + 2),
        x**2 * v.log(x / 7) / (x + 3),
        v.log(q(7, 3) * x) / (q(5, 2) * x + 1),
        v.log(x / 3) / (x + 1),
    ]
    for f in cases:
        try:
            r = v.integrate(f, x)
        except v.IntegrationError as error:
            assert error.code == "E-INT-001", str(f)
        else:
            agrees(pool, x, r.value, f)


def test_simple_radicals(pool):
    x = pool.symbol("x")
    third = pool.rational(1, 3)
    f = (2 * x**3 + 1) * (x**3 + 1) ** pool.rational(-2, 3)
    r = v.integrate(f, x)
    assert r.value == x * (x**3 + 1) ** third
    assert r.steps[-1]["rule"] == "simple_radical_risch"
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    agrees(pool, x, r.value, f)
    # Without a rational solution the route declines, and says why.
    with pytest.raises(v.IntegrationError) as info:
        v.integrate((x**3 + 1) ** third, x)
    assert info.value.code == "E-INT-001"
    assert "simple-radical route: " in str(info.value)
    assert "so it is a decline, not a proof of non-elementarity" in str(info.value)
