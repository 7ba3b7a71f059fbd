"""Modular evaluation of P-recursive sequences and binomial coefficients mod p^k."""
from fractions import Fraction
from math import comb

import pytest

import veltrane
from veltrane import ModularRecurrence, binomial_mod

APERY = [[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]]


def apery_numbers(count):
    return [sum(comb(n, k) ** 2 * comb(n + k, k) ** 2 for k in range(n + 1)) for n in range(count)]


def test_apery_residues_and_accounting():
    rec = ModularRecurrence(APERY, [1, 5])
    assert (rec.order, rec.degree, rec.start, rec.is_homogeneous) == (2, 3, 0, True)
    assert repr(rec) == "ModularRecurrence(order=2, degree=3, start=0, homogeneous=true)"
    assert rec.value_mod(12, 13, 3) == 1
    assert rec.value_mod(10006, 10007, 3) == 1
    ev = rec.evaluate([39, 0, 12, 1, 30, 20, 12], 13, 3)
    assert ev.residues() == [1445, 1, 1, 5, 1226, 1585, 1]
    assert ev.singular_indices() == [11, 24, 37]
    assert (ev.prime, ev.modulus, ev.precision, ev.working_precision, ev.n_singular, ev.steps) == (
        13, 2197, 3, 12, 3, 38)
    assert repr(ev) == ("ModularEvaluation(residues=[1445, 1, 1, 5, 1226, 1585, 1], prime=13, precision=3, "
                        "working_precision=12, n_singular=3, steps=38)")
    exact = apery_numbers(40)
    indices = [35, 3, 17, 3]
    assert rec.values_mod(indices, 17, 4) == [exact[n] % 17**4 for n in indices]


def test_rhs_rational_initial_values_and_start():
    # S(n + 1) = S(n) + n from S(-2) = 3/2, a shifted start with a right-hand side.
    rec = ModularRecurrence([[-1], [1]], [Fraction(3, 2)], rhs=[0, 1], start=-2)
    assert rec.rhs() == [0, 1] and rec.initial() == [Fraction(3, 2)] and not rec.is_homogeneous
    values = [Fraction(3, 2)]
    for n in range(-2, 10):
        values.append(values[-1] + n)
    m = 7**3
    expected = [v.numerator * pow(v.denominator, -1, m) % m for v in values]
    assert rec.values_mod(list(range(-2, 11)), 7, 3) == expected
    assert ModularRecurrence([[1], [1]], [Fraction(4, 2)]).initial() == [2]
    assert isinstance(ModularRecurrence([[1], [1]], [4]).initial()[0], int)


@pytest.mark.parametrize("call, code, text", [
    (lambda r: r.value_mod(5, 13, 0), "E-HOLO-006", "precision k must be at least 1"),
    (lambda r: r.value_mod(5, 15, 1), "E-HOLO-006", "15 is not prime"),
    (lambda r: r.value_mod(5, 2, 63), "E-HOLO-006", "2^63 does not fit"),
    (lambda r: r.values_mod([], 13, 1), "E-HOLO-004", "no target indices were given"),
    (lambda r: r.value_mod(-1, 13, 1), "E-HOLO-004", "target index -1 is below start = 0"),
    (lambda r: r.value_mod(300, 2, 1), "E-HOLO-008", "past the machine-word backend's ceiling of 2^62"),
])
def test_evaluation_refusals(call, code, text):
    with pytest.raises(veltrane.HolonomicError) as info:
        call(ModularRecurrence(APERY, [1, 5]))
    assert info.value.code == code and text in str(info.value)
    assert info.value.remediation and "\nRemediation: " in str(info.value)


@pytest.mark.parametrize("limits, code", [({"wall_ms": 200}, "E-BUDGET-001"), ({"max_steps": 3}, "E-BUDGET-002")])
@pytest.mark.parametrize("method", ["value_mod", "values_mod", "evaluate"])
def test_a_long_evaluation_stops_on_the_budget(limits, code, method):
    # 10**18 steps: nothing but the budget ends it.
    rec = ModularRecurrence(APERY, [1, 5])
    target = 10**18 if method == "value_mod" else [5, 10**18]
    veltrane.push_budget(**limits)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            getattr(rec, method)(target, 10007, 2)
    finally:
        veltrane.pop_budget()
    assert info.value.code == code
    veltrane.request_cancel()
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            getattr(rec, method)(target, 10007, 2)
    finally:
        veltrane.clear_cancel()
    assert info.value.code == "E-BUDGET-003"


def test_not_p_adic_and_construction_errors():
    with pytest.raises(veltrane.HolonomicError) as info:
        ModularRecurrence([[-1], [1]], [Fraction(1, 13)]).value_mod(4, 13, 2)
    assert info.value.code == "E-HOLO-007"
    with pytest.raises(veltrane.HolonomicError, match="needs at least one shift: got 1 coefficient polynomials"):
        ModularRecurrence([[1]], [])
    with pytest.raises(veltrane.HolonomicError, match="initial value 0 has a zero denominator") as info:
        ModularRecurrence([[1], [1]], [_Ratio(1, 0)])
    assert info.value.code == "E-HOLO-004"


class _Ratio:
    def __init__(self, numerator, denominator):
        self.numerator, self.denominator = numerator, denominator


@pytest.mark.parametrize("args, kwargs, error, text", [
    (([[1], [1.5]], [1]), {}, TypeError,
     "coeffs[1][0] must be an int; coefficient polynomials are over Z, so clear denominators through the whole "
     "relation first"),
    (([[1], [1]], [0.5]), {}, TypeError,
     "initial[0] must be an exact rational (int or fractions.Fraction), got float; a float cannot be one, and "
     "evaluating a recurrence from rounded initial values evaluates a different sequence"),
    (([[1], [1]], [1]), {"rhs": [Fraction(1, 2)]}, TypeError, "rhs[0] must be an int"),
    (([1, 2], [1]), {}, TypeError, "not iterable"),
    (([[1], [1]], [1]), {"start": 2**63}, OverflowError, ""),
])
def test_argument_errors(args, kwargs, error, text):
    with pytest.raises(error) as info:
        ModularRecurrence(*args, **kwargs)
    assert text in str(info.value)


def test_method_argument_errors():
    rec = ModularRecurrence(APERY, [1, 5])
    with pytest.raises(TypeError):
        rec.values_mod("12", 13, 1)
    with pytest.raises(OverflowError):
        rec.value_mod(3, -13, 1)
    with pytest.raises(OverflowError):
        rec.value_mod(3, 13, 2**32)
    with pytest.raises(TypeError):
        ModularRecurrence(APERY, [1, 5], [0])  # rhs is keyword-only


@pytest.mark.parametrize("a, b, p, k, value", [
    (21, 10, 11, 3, 1), (1000000, 3, 7, 4, 2261), (5, 9, 7, 4, 0), (5, -1, 7, 4, 0), (4, 2, 2, 1, 0),
    (2147483647, 1, 2147483647, 1, 0),
])
def test_binomial_mod_values(a, b, p, k, value):
    assert binomial_mod(a, b, p, k) == value


def lucas(a, b, p):
    out = 1
    while a or b:
        out = out * comb(a % p, b % p) % p
        a, b = a // p, b // p
    return out


def test_binomial_mod_of_huge_arguments_follows_lucas():
    for a, b, p in [(10**18, 10**9, 1000003), (2**64 - 1, 2**40 + 17, 65537), (10**19, 3 * 10**18, 101)]:
        assert binomial_mod(a, b, p, 1) == lucas(a, b, p)


def test_binomial_mod_agrees_with_exact_values():
    for p, k in [(2, 1), (2, 6), (3, 4), (5, 2), (13, 2)]:
        m = p**k
        for a in range(0, 400, 7):
            for b in range(0, a + 1, 5):
                assert binomial_mod(a, b, p, k) == comb(a, b) % m, (a, b, p, k)
    assert binomial_mod(a=10, b=3, p=7, k=2) == 120 % 49
    assert binomial_mod(5, -(2**127), 7, 1) == 0


def test_binomial_mod_within_its_work_estimate_stops_on_the_budget_and_ctrl_c():
    # p near 7·10⁸ passes the work estimate, yet the products over the partial
    # blocks below p take minutes.
    import os
    import subprocess

    p = 700000001
    veltrane.push_budget(wall_ms=200)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            binomial_mod(p * p - 5, 123456789, p, 1)
    finally:
        veltrane.pop_budget()
    assert info.value.code == "E-BUDGET-001"
    killer = subprocess.Popen(["sh", "-c", f"sleep 0.5; kill -INT {os.getpid()}"])
    try:
        with pytest.raises(KeyboardInterrupt):
            binomial_mod(p * p - 5, 123456789, p, 1)
    finally:
        killer.wait()


@pytest.mark.parametrize("args, error, code", [
    ((5, 2, 9, 1), veltrane.HolonomicError, "E-HOLO-006"),
    ((5, 2, 7, 0), veltrane.HolonomicError, "E-HOLO-006"),
    ((5, 2, 2, 63), veltrane.HolonomicError, "E-HOLO-006"),
    ((5, 2, 2147483647, 1), veltrane.HolonomicError, "E-HOLO-008"),
    ((-1, 2, 7, 1), OverflowError, None),
    ((5, 2**127, 7, 1), OverflowError, None),
    ((5, 2, 7, 2**32), OverflowError, None),
    (("5", 2, 7, 1), TypeError, None),
])
def test_binomial_mod_refusals(args, error, code):
    with pytest.raises(error) as info:
        binomial_mod(*args)
    if code is not None:
        assert info.value.code == code
