"""Radicals over an exp/log generator and exponentials of algebraic functions
through integrate: answers checked against the integrand, bad input a coded
error or a decline."""

import pytest

import veltrane as v


@pytest.fixture
def pool():
    return v.ExprPool()


RADICAL_RULES = ("risch_radical_over_transcendental", "risch_exp_times_radical_over_tower",
                 "risch_radical_over_exp_subst", "risch_exp_of_algebraic")


def test_answers(pool):
    x = pool.symbol("x")
    e, s = v.exp, v.sqrt
    for f in (e(x) * s(1 + e(x)), e(2 * x) * s(e(x) + 1), e(s(x)), s(v.log(x) + 1) / x):
        r = v.integrate(f, x)
        assert any(st["rule"] in RADICAL_RULES for st in r.steps), str(f)
        assert r.verification["status"] in ("exactly_verified", "numerically_checked"), str(f)


def test_bad_input_is_refused_or_declined(pool):
    x = pool.symbol("x")
    for f in (v.sqrt(v.exp(10**9 * x) + 1) * x, (v.exp(x) + 1) ** pool.rational(1, 10**9) * v.exp(x),
              (v.exp(x) + 1) ** pool.rational(1000001, 2), v.sqrt(v.exp(2 * x) + 2 * v.exp(x) + 1) / (v.exp(x) - x)):
        try:
            v.integrate(f, x)
        except v.IntegrationError as err:
            assert err.code.startswith("E-INT-"), str(f)
