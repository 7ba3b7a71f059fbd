"""The modular tools (reduction, Chinese remaindering, rational
reconstruction, the Mignotte bound, lucky primes) and factorisation of a
univariate polynomial modulo p."""

import pytest

import veltrane
from veltrane import ExprPool, MultiPoly


@pytest.fixture
def p():
    return ExprPool()


def test_reduce_and_lift(p):
    x = p.symbol("x")
    f = MultiPoly.from_symbolic(7 * x**2 - x - 3, [x])
    r7 = veltrane.modular_reduce(f, 7)
    assert r7.terms == {(): 4, (1,): 6} and r7.modulus == 7
    r11 = veltrane.modular_reduce(poly=f, p=11)
    lifted = veltrane.modular_lift_crt([r7, r11], [7, 11])
    # M = 77: 7x² lifts to 7, −x to −1, −3 to −3.
    assert str(lifted) == "-3 - x + 7x^2"
    for bad in (0, 1, 4):
        with pytest.raises(veltrane.ModularError, match=f"invalid modulus {bad}: must be prime ≥ 2") as info:
            veltrane.modular_reduce(f, bad)
        assert info.value.code == "E-MOD-001"


@pytest.mark.parametrize("polys, primes, error, code", [
    ([], [], veltrane.ModularError, "E-MOD-003"),
    (None, [7, 11, 13], ValueError, None),
    (None, [7, 7], ValueError, None),
    (None, [0, 7], veltrane.ModularError, "E-MOD-001"),
])
def test_lift_refusals(p, polys, primes, error, code):
    x = p.symbol("x")
    image = veltrane.modular_reduce(MultiPoly.from_symbolic(x + 1, [x]), 7)
    with pytest.raises(error) as info:
        veltrane.modular_lift_crt([image, image] if polys is None else polys, primes)
    if code:
        assert info.value.code == code
    elif len(set(primes)) < len(primes):
        assert str(info.value) == "argument 'primes': the primes must be distinct (7 appears twice)"
    else:
        assert str(info.value) == "polys and primes must have the same length"


def test_rational_reconstruction_bound_and_lucky_primes(p):
    rr = veltrane.modular_rational_reconstruction
    assert rr("0", "7") == ("0", "1") and rr("5", "1000") == ("5", "1") and rr("34", "101") == ("1", "3")
    assert rr("67", "101") == ("-1", "3") and rr("5", "1") is None
    with pytest.raises(ValueError, match="^invalid integer for n$"):
        rr("12a", "101")
    with pytest.raises(ValueError, match="^invalid integer for m$"):
        rr("1", "")
    with pytest.raises(TypeError, match="^argument 'n_str': "):
        rr(5, "7")
    x = p.symbol("x")
    assert veltrane.modular_mignotte_bound(MultiPoly.from_symbolic(x + 1, [x])) == "4"
    assert veltrane.modular_mignotte_bound(MultiPoly.from_symbolic(x - x, [x])) == "1"
    lucky = veltrane.modular_select_lucky_prime
    assert lucky("0", []) == 2 and lucky("6", []) == 5 and lucky("0", [2, 3]) == 5
    with pytest.raises(ValueError, match="^invalid integer for avoid_divisor$"):
        lucky("x", [])


def test_factor_univariate_mod_p():
    f = veltrane.factor_univariate_mod_p([1, 0, 1], 5)
    g = veltrane.factor_univariate_mod_p([-4, 0, 1], 5)
    for r in (f, g):
        assert sorted(r.factor_list()) == [([2, 1], 1), ([3, 1], 1)] and r.modulus == 5
    with pytest.raises(veltrane.FactorError) as info:
        veltrane.factor_univariate_mod_p([1, 1], 1)
    assert info.value.code == "E-POLY-009"
    with pytest.raises(TypeError, match="^argument 'coeffs': Can't extract `str` to `Vec`$"):
        veltrane.factor_univariate_mod_p("11", 5)
    with pytest.raises(OverflowError):
        veltrane.factor_univariate_mod_p([2**63], 5)
    with pytest.raises(veltrane.FactorError):
        veltrane.factor_univariate_mod_p([], 5)


def test_a_factorisation_mod_p_past_the_budget_is_refused_before_it_starts():
    # One library call of minutes that no poll reaches: refused on its
    # predicted time under the budget, and without one as a call that
    # Ctrl-C could not stop.
    coeffs = [1, 5] + [0] * 19998 + [1]
    veltrane.push_budget(wall_ms=300)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            veltrane.factor_univariate_mod_p(coeffs, 1000003)
    finally:
        veltrane.pop_budget()
    assert info.value.code == "E-BUDGET-001"
    with pytest.raises(veltrane.BudgetExceededError):
        veltrane.factor_univariate_mod_p(coeffs, 1000003)


def test_a_long_lift_stops_on_the_budget(p):
    # 1500 primes near 2^62 over 200 monomials: seconds of big-integer steps,
    # polled between them.
    x = p.symbol("x")
    f = MultiPoly.from_symbolic(sum((p.integer(i + 1) * x**i for i in range(200)), p.integer(0)), [x])
    primes, q = [], 2**62
    while len(primes) < 1500:
        q = int(veltrane.nt_nextprime(q, proved=False))
        primes.append(q)
    images = [veltrane.modular_reduce(f, q) for q in primes]
    veltrane.push_budget(wall_ms=100)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            veltrane.modular_lift_crt(images, primes)
    finally:
        veltrane.pop_budget()
    assert info.value.code == "E-BUDGET-001"
    assert str(veltrane.modular_lift_crt(images[:3], primes[:3])) == str(f)
