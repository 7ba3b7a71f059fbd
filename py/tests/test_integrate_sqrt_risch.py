"""integrate on B·√P with deg P ≥ 3 through the square-root Risch equation:
an algebraic part b·√P, a torsion logarithm by Coates' construction, a proof
that no elementary antiderivative exists, or an honest refusal. Every answer
differentiates back numerically (a central difference, independent of the
engine's own check) on an interval where it is real."""

import pytest

import veltrane as v


def central_difference(F, x, p, h=1e-6):
    return (v.eval_expr(F, {x: p + h}) - v.eval_expr(F, {x: p - h})) / (2 * h)


def assert_antiderivative(F, f, x, points):
    for p in points:
        want = v.eval_expr(f, {x: p})
        assert abs(central_difference(F, x, p) - want) < 1e-5 * (1 + abs(want)), (str(F), p)


def assert_same_up_to_a_constant(F, G, x, points):
    d = [v.eval_expr(F, {x: p}) - v.eval_expr(G, {x: p}) for p in points]
    assert max(d) - min(d) < 1e-9, (str(F), str(G))


def test_answers_and_their_closed_forms():
    pool = v.ExprPool()
    x = pool.symbol("x")
    q = pool.rational
    cubic, quintic = x**3 + 1, x**5 + 1
    y = v.sqrt(quintic)
    cases = [
        (x**2 * v.sqrt(cubic), q(2, 9) * cubic * v.sqrt(cubic), "alg_integral_part_sqrt", (0.4, 1.3, 2.7)),
        ((5 * x**4 + 1) / (2 * v.sqrt(x**5 + x)), v.sqrt(x**5 + x), "alg_integral_part_sqrt", (0.3, 1.1, 2.4)),
        (1 / (x * y), q(1, 5) * v.log((y - 1) / (y + 1)), "genus2_coates_torsion_log", (0.3, 1.2, 3.5)),
        # Genus three, the same construction.
        (1 / (x * v.sqrt(x**7 + 1)), None, "genus2_coates_torsion_log", (0.5, 1.6)),
        # Real on (0, 1) only; the logarithm is real there as well.
        (1 / (x * v.sqrt(1 - x**5)), None, "genus2_coates_torsion_log", (0.2, 0.5, 0.9)),
    ]
    for f, closed, tag, points in cases:
        r = v.integrate(f, x)
        rules = [s["rule"] for s in r.steps]
        assert rules[-1] == "algebraic_risch" and tag in rules, (str(f), rules)
        assert_antiderivative(r.value, f, x, points)
        if closed is not None:
            assert_same_up_to_a_constant(r.value, closed, x, points)


def test_a_proof_of_non_elementarity():
    pool = v.ExprPool()
    x = pool.symbol("x")
    with pytest.raises(v.IntegrationError) as info:
        v.integrate(1 / v.sqrt(x**5 + 1), x)
    assert info.value.code == "E-INT-004"
    assert "certified-complete empty residue divisor" in str(info.value)
    # x^510·√(x⁵ + 1): an ansatz of 512 unknowns, inconsistent.
    with pytest.raises(v.IntegrationError) as info:
        v.integrate(x**510 * v.sqrt(x**5 + 1), x)
    assert info.value.code == "E-INT-004"


# Elementary by Chebyshev's criterion for x^m·(a + b·xⁿ)^p, or with an
# elementary logarithm: answered, or refused without a proof.
def test_elementary_integrands_never_get_a_proof():
    pool = v.ExprPool()
    x = pool.symbol("x")
    cases = [
        v.sqrt(x**5 + 1) / x,
        x**9 * v.sqrt(x**5 + 1),
        x**4 / v.sqrt(x**5 + 1),
        x / v.sqrt(x**4 + 1),
        x**2 / v.sqrt(x**6 + 1),
        1 / (x * v.sqrt(x**5 - 1)),
        v.sqrt(x**6 + 1) / x,
    ]
    for f in cases:
        try:
            r = v.integrate(f, x)
        except v.IntegrationError as e:
            assert e.code != "E-INT-004", (str(f), str(e))
        else:
            assert_antiderivative(r.value, f, x, (1.2, 1.7, 2.9))


# Genus eight: the Jacobian torsion search is long; under a 3 s budget the
# call answers, proves or stops with a coded error.
def test_genus_eight_under_a_budget():
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = 1 / ((x - 2) * v.sqrt(x**17 + 1))
    v.push_budget(wall_ms=3000)
    try:
        r = v.integrate(f, x)
    except v.VeltraneError as e:
        assert e.code in ("E-INT-001", "E-INT-004", "E-BUDGET-001"), str(e)
    else:
        assert_antiderivative(r.value, f, x, (0.5, 1.5, 3.0))
    finally:
        v.pop_budget()
