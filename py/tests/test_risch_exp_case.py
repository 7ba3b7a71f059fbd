"""The exponential Risch case through integrate: answers checked against the
integrand, proofs and undecided cases as coded errors."""

import pytest

import veltrane as v


@pytest.fixture
def pool():
    return v.ExprPool()


def test_answers(pool):
    x = pool.symbol("x")
    e = v.exp
    for f in (x**7 * e(x), (1 + 2 * x**2) * e(x**2), e(x) * e(e(x)), e(x) ** 2 * e(e(x)), -e(1 / x) / x**2):
        r = v.integrate(f, x)
        assert any(s["rule"].startswith("risch_exp") for s in r.steps), str(f)
        assert r.verification["status"] in ("exactly_verified", "numerically_checked"), str(f)


# The route accepts these answers when F′ − f expands to 0; the result
# reports that exact check, also where coefficients up to 100! defeat the
# floating-point samples.
@pytest.mark.parametrize("n, shift", [(7, 0), (20, 0), (100, 0), (12, 1)])
def test_answers_report_the_exact_check(pool, n, shift):
    x = pool.symbol("x")
    r = v.integrate(x**n * v.exp(x + shift), x)
    assert r.steps[-1]["rule"] == "risch_exp"
    assert r.verification["status"] == "exactly_verified"


def test_proofs_and_undecided(pool):
    x = pool.symbol("x")
    for f in (v.exp(x**2), v.exp(1 / x), v.exp(v.exp(x))):
        with pytest.raises(v.IntegrationError) as info:
            v.integrate(f, x)
        assert info.value.code == "E-INT-004", str(f)
    # exp(log(x)/2) = √x: not called non-elementary.
    with pytest.raises(v.IntegrationError) as info:
        v.integrate(v.exp(v.log(x) / 2) / (x + 1), x)
    assert info.value.code == "E-INT-001"


def test_huge_power_is_a_coded_refusal(pool):
    x = pool.symbol("x")
    with pytest.raises(v.IntegrationError) as info:
        v.integrate(x**100000 * v.exp(x), x)
    assert info.value.code == "E-INT-001"


def test_radical_coefficients(pool):
    x = pool.symbol("x")
    e, s, R = v.exp, v.sqrt, pool.rational
    for f in (
        s(x) * e(x) * (1 + 1 / (2 * x)),
        (1 + 1 / (3 * x)) * x ** R(1, 3) * e(x),
        e(x) * (s(x) + s(x + 1) + 1 / (2 * s(x)) + 1 / (2 * s(x + 1))),
        e(x) * (s(1 + s(x)) + 1 / (4 * s(x) * s(1 + s(x)))),
    ):
        r = v.integrate(f, x)
        assert any(st["rule"].startswith("risch_exp_") and st["rule"].endswith("_poly") for st in r.steps), str(f)
        assert r.verification["status"] in ("exactly_verified", "numerically_checked"), str(f)
    # x^(1/3)·eˣ and √x·√(x+1)·eˣ have no elementary antiderivative.
    for f in (x ** R(1, 3) * e(x), s(x) * s(x + 1) * e(x)):
        with pytest.raises(v.IntegrationError) as info:
            v.integrate(f, x)
        assert info.value.code == "E-INT-004", str(f)
    # √(x²) is no new generator: a coded refusal, never a proof.
    with pytest.raises(v.IntegrationError) as info:
        v.integrate(s(x**2) * e(x), x)
    assert info.value.code == "E-INT-001"
