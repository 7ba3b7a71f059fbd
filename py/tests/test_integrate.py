"""integrate and residue from Python."""

import math
from fractions import Fraction

import mpmath
import pytest

import random_oracle as O
import veltrane as v


@pytest.fixture
def pool():
    return v.ExprPool()


# The derivative of each answer agrees with the integrand at a few points.
def test_integrate_answers_differentiate_back(pool):
    x = pool.symbol("x")
    a = pool.symbol("a")
    cases = [
        x * v.exp(x),
        v.sin(x) * v.exp(2 * x),
        x**3 + 2,
        x**2 * v.cos(3 * x),
        v.exp(a * x),
        v.exp(0 * x),
        v.sin(x) ** 8,
        v.sin(x) * v.cos(3 * x),
        2 * x * v.cos(x**2),
        v.exp(x) / (1 + v.exp(x)) ** 2,
        v.atan(x),
        v.tan(x),
    ]
    for f in cases:
        r = v.integrate(f, x)
        d = v.diff(r.value, x).value
        for p in (0.37, 1.41, -2.2):
            env = {x: p, a: 0.8}
            assert math.isclose(v.eval_expr(d, env), v.eval_expr(f, env), rel_tol=1e-9, abs_tol=1e-12), str(f)


def test_symbolic_slope_is_a_side_condition(pool):
    x, a = pool.symbol("x"), pool.symbol("a")
    r = v.integrate(v.exp(a * x), x)
    assert any("a" in c for c in r.verification["side_conditions"])
    # An answer that divides by the parameter where the integrand does not
    # holds only for a ≠ 0, whichever route found it (substitution, parts,
    # the rules); one that does not divide by it needs no condition.
    for f in (v.cos(a * x), x * v.exp(a * x), x * v.exp(a * x**2), v.atan(a * x), v.log(1 + a * x),
              x**2 * v.sin(a * x)):
        assert v.integrate(f, x).verification["side_conditions"] == ["a ≠ 0"], str(f)
    for f in (x / a, v.sin(x) / a, v.cos(2 * x), v.sin(x**2), 1 / (x**2 + pool.rational(1, 10**30))):
        assert v.integrate(f, x).verification["side_conditions"] == [], str(f)
    # A definite integral taken from such an answer holds for a ≠ 0 too.
    for f in (v.sin(a * x), (a * x + 1) ** 3):
        assert "a ≠ 0" in v.integrate_definite(f, x, 0, 1).verification["side_conditions"], str(f)


# The verification of an integral checks the answer against the recorded
# integrand: its derivative residual simplifies to zero.
def test_integral_results_are_verified_against_the_integrand(pool):
    x = pool.symbol("x")
    exact = ("exactly_verified", "antiderivative_derivative_identity", "in_kernel_symbolic_residual")
    numeric = ("numerically_checked", "antiderivative_numeric_samples", "floating_point_samples")
    # A polynomial's residual simplifies to zero, x·eˣ's once expanded; the
    # linearised sin⁴ needs identities the default simplifier does not
    # apply, so its residual vanishes only at the sample points.
    # The polynomial's antiderivative also has a Lean certificate, which
    # the format names; the check still decides the status.
    for f, expected, artifact in ((x**3 + 2, exact, "lean4"), (x * v.exp(x), exact, None),
                                  (v.sin(x) ** 4, numeric, None)):
        ver = v.integrate(f, x).verification
        assert (ver["status"], ver["evidence"], ver["method"]) == expected, str(f)
        assert ver["externally_verified"] is False and ver["artifact_format"] == artifact
    # Other results carry no recorded integral: unverified, or with a Lean
    # certificate of their derivation "certificate_available".
    assert v.simplify(x).verification["status"] == "unverified"
    assert v.simplify(x + x).verification["status"] == "certificate_available"


def test_integrate_failures(pool):
    x = pool.symbol("x")
    with pytest.raises(v.IntegrationError) as info:
        v.integrate(v.exp(x**2), x)
    assert info.value.code == "E-INT-004"
    with pytest.raises(TypeError, match="argument 'var': expected a symbol"):
        v.integrate(x, 2 * x)
    with pytest.raises(TypeError, match="argument 'var': expected a symbol"):
        v.residue(1 / x, 2 * x, 0)
    other = v.ExprPool().symbol("y")
    with pytest.raises(v.PoolError):
        v.integrate(x, other)
    # An integrand that holds an undefined constant has no antiderivative to
    # carry it into: x·log(0) came back as x²·log(0)/2, exactly verified.
    zero, one = pool.integer(0), pool.integer(1)
    for f in (x * v.log(zero), x + v.atanh(one), x * v.tan(pool.symbol("pi") / 2)):
        with pytest.raises(v.IntegrationError, match="holds an undefined value") as info:
            v.integrate(f, x)
        assert info.value.code == "E-INT-001"
        with pytest.raises(v.IntegrationError, match="holds an undefined value"):
            v.integrate_definite(f, x, zero, one)


def test_residue_points(pool):
    x = pool.symbol("x")
    f = 1 / (x - 2)
    for point in [2, Fraction(4, 2), complex(2, 0), (2, 0), True + 1]:
        assert str(v.residue(f, x, point)) == "1", point
    g = 1 / (x**2 + 1)
    assert str(v.residue(g, x, complex(0, 1))) == str(v.residue(g, x, (0, 1)))
    # an integral part beyond the 64-bit range converts exactly
    assert str(v.residue(f, x, complex(2.0**70, 0))) == "0"
    for bad in [2.5, "2", complex(0.5, 1), (1, 2, 3), x]:
        with pytest.raises(v.VeltraneError) as info:
            v.residue(f, x, bad)
        assert info.value.code == "E-RESIDUE-005"


# Square roots of constant, linear and quadratic radicands are answered by
# the algebraic route; its answers differentiate back to the integrand.
def test_square_roots_of_low_degree_radicands(pool):
    x = pool.symbol("x")
    cases = [
        (v.sqrt(2 * x**2 + 3 * x + 5), "alg_const_sqrt_quad"),
        (1 / v.sqrt(x**2 + 1), "alg_j0_quad"),
        ((2 * x + 1) * v.sqrt(x**2 + 2 * x + 2), "alg_linear_sqrt_quad"),
        (v.sqrt(pool.integer(3)) * x, "alg_sqrt_const"),
        # a linear radicand goes to the rational parametrisation first
        (x * v.sqrt(x + 1), "algebraic_genus0_parametrize"),
    ]
    for f, tag in cases:
        r = v.integrate(f, x)
        rules = [s["rule"] for s in r.steps]
        assert tag in rules and rules[-1] in ("algebraic_risch", tag), (str(f), rules)
        d = v.diff(r.value, x).value
        for p in (0.37, 1.41, 2.2):
            assert math.isclose(v.eval_expr(d, {x: p}), v.eval_expr(f, {x: p}), rel_tol=1e-9), str(f)


# A radical the route declines is still answered by a later tier, or refused
# with a coded not-implemented error, never a non-elementarity finding
# (x^600·√(x⁵+1): its algebraic part would need degree 601, past the bound
# of the square-root Risch ansatz).
def test_declined_radicals(pool):
    x = pool.symbol("x")
    assert v.integrate(v.sin(v.sqrt(x)), x).steps[-1]["rule"] == "u_substitution"
    with pytest.raises(v.IntegrationError) as info:
        v.integrate(x**600 * v.sqrt(x**5 + 1), x)
    assert info.value.code == "E-INT-001"
    assert "was not decided" in str(info.value)
    # Two radicals: integration by parts, whose sub-integrals the rational
    # parametrisation answers.
    two = v.sqrt(x) + v.sqrt(x + 1)
    F = v.integrate(two, x).value
    d = v.diff(F, x).value
    for p in (0.37, 1.41, 2.2):
        assert math.isclose(v.eval_expr(d, {x: p}), v.eval_expr(two, {x: p}), rel_tol=1e-9)


# 1/(√(x − 1)·√(x + 1)) is real for x < −1, where neither root is: an
# antiderivative checked only where each root is real, log(2x + 2√(x² − 1)),
# has the derivative of the other sign there and is not an answer.
def test_a_product_of_roots_real_where_neither_root_is(pool):
    x = pool.symbol("x")
    for f in (1 / (v.sqrt(x - 1) * v.sqrt(x + 1)), 1 / (v.sqrt(x - 2) * v.sqrt(x + 3))):
        try:
            r = v.integrate(f, x)
        except v.IntegrationError as e:
            assert e.code == "E-INT-001", str(f)
            continue
        for p in (-4.5, -3.5, 3.5):
            slope = mpmath.diff(lambda t: O.value(r.value, {"x": t}), mpmath.mpf(p))
            assert abs(slope - O.value(f, {"x": mpmath.mpf(p)})) < 1e-20, str(f)


# The derivatives of erf, erfc and the Fresnel integrals carry Floats for 2/√π
# and π/2; by parts and substitution carry them into an answer, which takes
# the exact constants instead and is proved with them.
def test_special_function_answers_hold_exact_constants(pool):
    x, a = pool.symbol("x"), pool.symbol("a")
    cases = [
        (v.erf(x), "exactly_verified"),
        (v.erfc(2 * x), "exactly_verified"),
        (v.erf(a * x), "exactly_verified"),
        (v.fresnels(3 * x), "exactly_verified"),
        (v.fresnelc(x), "exactly_verified"),
        (v.exp(-x**2) * v.erf(x), "numerically_checked"),
    ]
    for f, status in cases:
        r = v.integrate(f, x)
        assert "." not in str(r.value), str(r.value)
        assert r.verification["status"] == status, str(f)
        d = v.diff(r.value, x).value
        for p in (0.37, 1.41, -2.2):
            env = {x: p, a: 0.8}
            assert math.isclose(v.eval_expr(d, env), v.eval_expr(f, env), rel_tol=1e-12, abs_tol=1e-14), str(f)
    # A Float the integrand holds is its own and stays.
    assert "1.1283791670955126" in str(v.integrate(1.1283791670955126 * v.erf(x), x).value)
    # A definite integral taken from such an answer is exact too.
    value = v.integrate_definite(v.erf(a * x), x, 0, 1).value
    assert "." not in str(value), str(value)


# A high power of a square root runs for seconds; the wall-clock budget stops
# it with the budget's code.
def test_budget_stops_a_long_square_root_power(pool):
    x = pool.symbol("x")
    f = (1 + v.sqrt(x)) ** 60000
    v.push_budget(wall_ms=200)
    try:
        with pytest.raises(v.VeltraneError) as info:
            v.integrate(f, x)
    finally:
        v.pop_budget()
    assert info.value.code == "E-BUDGET-001"


# High powers whose work sits in single long steps (a Hermite reduction of
# multiplicity 10^4, the powers of a radical over e^x, the enclosures of a
# long candidate) stop on a short budget with the budget's code; a power
# beyond 10^4 of a radical over e^x is declined at once rather than expanded
# into a polynomial of that degree.
@pytest.mark.parametrize("make", [lambda x: v.sqrt(x**2 + 1) ** 9999, lambda x: v.sqrt(v.exp(x) + 1) ** 9999])
def test_budget_stops_high_radical_powers(pool, make):
    x = pool.symbol("x")
    v.push_budget(wall_ms=300)
    try:
        with pytest.raises(v.VeltraneError) as info:
            v.integrate(make(x), x)
    finally:
        v.pop_budget()
    assert info.value.code == "E-BUDGET-001"


def test_a_radical_power_beyond_the_cap_is_declined(pool):
    x = pool.symbol("x")
    v.push_budget(wall_ms=60000)
    try:
        with pytest.raises(v.VeltraneError) as info:
            v.integrate(v.sqrt(v.exp(x) + 1) ** 99999, x)
    finally:
        v.pop_budget()
    assert info.value.code != "E-BUDGET-001"


# A RootSum answer verifies; an integrand whose logarithmic part needs a gcd
# over a number field of degree 19 (an answer too large to verify in
# floating point) is proved exactly, and stops on a short wall budget with
# the budget error, never a partial answer.
def test_rational_integrals_verify_and_stop_on_the_budget(pool):
    x = pool.symbol("x")
    r = v.integrate(1 / (x**3 - 2), x)
    assert r.verification["status"] == "numerically_checked"
    assert "RootSum" in str(r.value)
    P = [9, 1, 0, 9, -1, -6, -3, 0, 7, -5, 4, 9, -8, 2, -5, 9, 7, -7, 9]
    Q = [-2, 5, 5, 2, 9, -1, 1, 8, -8, 5, 8, 3, 0, -6, -6, -7, 1, -6, -9, 1]
    poly = lambda cs: sum((c * x**i for i, c in enumerate(cs) if c), 0 * x)  # noqa: E731
    big = v.integrate(poly(P) / ((x - 1) * poly(Q)), x)
    assert big.verification["status"] == "exactly_verified"
    assert "RootSum" in str(big.value)
    v.push_budget(wall_ms=10)
    try:
        with pytest.raises(v.BudgetExceededError) as info:
            v.integrate(poly(P) / ((x - 1) * poly(Q)), x)
    finally:
        v.pop_budget()
    assert info.value.code == "E-BUDGET-001"
