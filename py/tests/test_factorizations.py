"""UniPoly.factor_z and MultiPoly.factor_z with their result classes: unit,
factor list, and the verification that multiplies the factors back."""

import random

import pytest

import veltrane
from veltrane import ExprPool, MultiPoly, UniPoly

VERIFIED = {"status": "exactly_verified", "evidence": "factor_product",
            "method": "in_kernel_exact_reconstruction", "lean_checked": False}


@pytest.fixture
def p():
    return ExprPool()


def test_univariate(p):
    x = p.symbol("x")
    f = UniPoly.from_coefficients([-2, 0, 2], x).factor_z()
    assert type(f).__name__ == "UniPolyFactorization"
    assert f.unit == "2"
    factors = f.factor_list()
    assert sorted(g.coefficients() for g, _ in factors) == [[-1, 1], [1, 1]]
    assert all(m == 1 for _, m in factors)
    assert f.verification == VERIFIED and list(f.verification) == list(VERIFIED)
    assert f.verification is not f.verification
    assert f.factor_list() is not f.factor_list()


def test_univariate_units_and_powers(p):
    x = p.symbol("x")
    assert UniPoly.from_coefficients([1, 1], x).factor_z().unit == "1"
    assert UniPoly.from_coefficients([-3], x).factor_z().unit == "-3"
    assert UniPoly.from_coefficients([-3], x).factor_z().factor_list() == []
    (g, m), = UniPoly.from_coefficients([0, 0, 0, 1], x).factor_z().factor_list()
    assert g.coefficients() == [0, 1] and m == 3
    # The factors keep the variable: they combine with polynomials in x.
    assert (g * UniPoly.from_coefficients([1], x)).coefficients() == [0, 1]


def test_univariate_random_products_verify(p):
    x = p.symbol("x")
    rng = random.Random(5)
    for _ in range(25):
        coeffs = [1]
        for _ in range(rng.randrange(1, 5)):
            factor = [rng.randrange(-9, 10) for _ in range(rng.randrange(2, 4))]
            if not any(factor):
                continue
            coeffs = [sum(coeffs[i] * factor[k - i] for i in range(len(coeffs)) if 0 <= k - i < len(factor))
                      for k in range(len(coeffs) + len(factor) - 1)]
        coeffs = [c * rng.choice([1, -1, 6, 2**70]) for c in coeffs]
        u = UniPoly.from_symbolic(sum((c * x**i for i, c in enumerate(coeffs)), p.integer(0)), x)
        if u.is_zero:
            continue
        f = u.factor_z()
        assert f.verification["status"] == "exactly_verified"
        product = UniPoly.from_coefficients([1], x)
        for g, m in f.factor_list():
            product = product * g ** m
        assert [int(f.unit) * c for c in product.coefficients()] == u.coefficients()


def test_binomials_split_into_cyclotomic_factors(p):
    x = p.symbol("x")

    def factors(n, lead, constant):
        f = UniPoly.from_coefficients([constant] + [0] * (n - 1) + [lead], x).factor_z()
        assert f.verification == VERIFIED
        return f.unit, [g.coefficients() for g, _ in f.factor_list()]

    # The order FLINT's factoriser gives: x + 1 before x - 1 here.
    assert factors(12, 1, -1) == ("1", [[1, 1], [-1, 1], [1, -1, 1], [1, 0, 1], [1, 1, 1], [1, 0, -1, 0, 1]])
    # -2·(16x^4 - 81): the content with the sign of the leading coefficient.
    assert factors(4, -32, 162) == ("-2", [[-3, 2], [3, 2], [9, 0, 4]])
    # x^1000 - 1: sixteen factors by degree, at once.
    unit, fs = factors(1000, 1, -1)
    assert unit == "1" and [len(g) - 1 for g in fs] == [1, 1, 2, 4, 4, 4, 8, 16, 20, 20, 40, 80, 100, 100, 200, 400]


def test_zero_polynomial_refused(p):
    x = p.symbol("x")
    with pytest.raises(veltrane.FactorError) as info:
        UniPoly.from_coefficients([], x).factor_z()
    assert info.value.code == "E-POLY-008"
    assert str(info.value) == ("[E-POLY-008] cannot factor the zero polynomial\n"
                               "Remediation: factorization is only defined for non-zero polynomials")
    with pytest.raises(veltrane.FactorError) as info:
        MultiPoly.from_symbolic(x - x, [x]).factor_z()
    assert info.value.code == "E-POLY-008"


def test_multivariate(p):
    x, y = p.symbol("x"), p.symbol("y")
    f = MultiPoly.from_symbolic(3 * x**2 * y - 3 * y**3, [x, y]).factor_z()
    assert type(f).__name__ == "MultiPolyFactorization"
    assert f.unit == "3"
    factors = f.factor_list()
    # The factors carry no pool: generic names in str as in repr.
    assert sorted(str(g) for g, _ in factors) == ["-x1 + x0", "x1", "x1 + x0"]
    assert all(m == 1 for _, m in factors)
    assert f.verification == VERIFIED and list(f.verification) == list(VERIFIED)
    assert f.verification is not f.verification
    (g, m), = MultiPoly.from_symbolic((x + y)**4, [x, y]).factor_z().factor_list()
    assert str(g) == "x1 + x0" and m == 4
    assert MultiPoly.from_symbolic(-p.integer(4), [x, y]).factor_z().unit == "-4"


def test_result_classes_have_no_constructor_or_text_of_their_own(p):
    x = p.symbol("x")
    for cls in (veltrane.UniPolyFactorization, veltrane.MultiPolyFactorization, veltrane.UniPolyFactorModP):
        with pytest.raises(TypeError, match="^No constructor defined$"):
            cls()
    f = UniPoly.from_coefficients([1, 1], x).factor_z()
    assert repr(f).startswith("<builtins.UniPolyFactorization object at ")
    assert veltrane.UniPolyFactorization.verification.__doc__ == (
        "Exact in-kernel reconstruction evidence for this factorization.")
    assert veltrane.MultiPolyFactorization.verification.__doc__ == (
        "Exact in-kernel reconstruction evidence for this factorization.")
    with pytest.raises(AttributeError):
        f.unit = "3"
