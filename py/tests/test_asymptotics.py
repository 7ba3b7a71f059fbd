"""asymptotic_expand(), coefficient_asymptotics() and AsymptoticReport: the
expansions, the report's evidence, the declines and the argument errors."""

import math
from fractions import Fraction

import pytest

import veltrane


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def test_asymptotic_expand_terms(pool):
    x = pool.symbol("x")
    terms = veltrane.asymptotic_expand(1 / (x + 1), x, 3)
    assert [str(veltrane.simplify(t).value) for t in terms] == ["x^-1", "(-1 * x^-2)", "x^-3"]
    assert all(isinstance(t, veltrane.Expr) for t in terms)


@pytest.mark.parametrize(
    "n_terms, exc, text",
    [
        (0, ValueError, "n_terms must be >= 1"),
        (-1, OverflowError, "n_terms"),
        (1.5, TypeError, "n_terms"),
    ],
)
def test_asymptotic_expand_argument_errors(pool, n_terms, exc, text):
    x = pool.symbol("x")
    with pytest.raises(exc, match=text):
        veltrane.asymptotic_expand(1 / x, x, n_terms)


def test_asymptotic_expand_decline_is_plain_value_error(pool):
    x = pool.symbol("x")
    with pytest.raises(ValueError) as info:
        veltrane.asymptotic_expand(pool.integer(0), x, 2)
    assert type(info.value) is ValueError
    assert str(info.value) == "asymptotic scale not supported by current rules"


@pytest.mark.parametrize(
    "make",
    [
        lambda p, x: p.rational(1, 10**400) + 1 / x,
        lambda p, x: p.rational(1, 10**400) * x + 1,
        lambda p, x: veltrane.exp(p.integer(-1000)) + 1 / x,
    ],
)
def test_a_leading_coefficient_that_underflows_is_not_dropped(pool, make):
    # The constant 10^-400 (or x·10^-400) leads 1/x (or 1) as x grows; its
    # double value is 0, and the gate cannot confirm it, so the call refuses
    # rather than answer with the second term as the leading one.
    x = pool.symbol("x")
    with pytest.raises(ValueError, match="asymptotic scale not supported by current rules"):
        veltrane.asymptotic_expand(make(pool, x), x, 3)


@pytest.mark.parametrize(
    "make, expected",
    [
        # (coefficient, power of x) of the leading terms
        (lambda x: veltrane.sqrt(x**2 + 1) - veltrane.sqrt(x**2 - 1), [(1, -1), (Fraction(1, 8), -5)]),
        (lambda x: x**2 * (1 - veltrane.cos(1 / x)), [(Fraction(1, 2), 0), (Fraction(-1, 24), -2)]),
        (lambda x: 1 / (1 - veltrane.exp(-1 / x)), [(1, 1), (Fraction(1, 2), 0), (Fraction(1, 12), -1)]),
    ],
)
def test_a_difference_of_large_values_is_gated_at_full_precision(pool, make, expected):
    # At x = 10^6 these are differences of quantities 10^12 times larger than
    # themselves: in doubles their value is rounding noise, which refused (or
    # cut after the first term) an expansion that is right.
    x = pool.symbol("x")
    terms = veltrane.asymptotic_expand(make(x), x, 4)
    assert len(terms) >= len(expected)
    for term, (c, k) in zip(terms, expected):
        assert veltrane.eval_expr(term, {x: 3.0}) == pytest.approx(float(c) * 3.0**k, rel=1e-14)


def test_asymptotic_expand_refuses_other_pool(pool):
    x = pool.symbol("x")
    y = veltrane.ExprPool().symbol("y")
    with pytest.raises(Exception):
        veltrane.asymptotic_expand(1 / x, y, 2)


def test_fibonacci_report(pool):
    z, n = pool.symbol("z"), pool.symbol("n")
    report = veltrane.experimental.coefficient_asymptotics(1 / (1 - z - z**2), z, n)
    assert isinstance(report, veltrane.AsymptoticReport)
    assert report.method == "singularity-analysis"
    assert report.rigor == "numerically_consistent"
    assert len(report.terms) == 1 and str(report.leading) == str(report.terms[0])
    assert "5^(1/2)" in str(report.leading)
    assert report.derivation[0] == "dominant pole at z ≈ 0.618033988750 with multiplicity 1"
    assert report.derivation[1].startswith("leading constant by Richardson extrapolation of a_k/shape(k) at k = 40, 48: ")
    statuses = [s for s, _ in report.hypotheses]
    assert statuses == ["checked", "checked", "assumed", "checked"]
    assert report.hypotheses[0][1].startswith("the generating function is rational")
    assert report.all_hypotheses_checked is False
    rows = report.verification
    assert [r[0] for r in rows] == [24.0, 32.0, 40.0, 48.0]
    assert all(len(r) == 4 and all(isinstance(v, float) for v in r) for r in rows)
    assert report.max_relative_error == max(r[3] for r in rows) < 1e-9
    assert repr(report) == 'AsymptoticReport(method="singularity-analysis", terms=1, rigor="numerically_consistent")'


def test_repeated_pole_has_exact_multiplicity(pool):
    z, n = pool.symbol("z"), pool.symbol("n")
    report = veltrane.coefficient_asymptotics(1 / (1 - 2 * z) ** 3, z, n)
    assert report.derivation[0] == "dominant pole at z ≈ 0.500000000000 with multiplicity 3"
    assert "n^2" in str(report.leading) and "2^n" in str(report.leading)


def test_an_exact_constant_the_fit_misses_is_confirmed_by_the_gate(pool):
    # The poles -5/4 and -3/2 lie close: the Richardson fit is 151.35, 2% off
    # the exact 297/2, which stands since the gate confirms it by itself.
    z, n = pool.symbol("z"), pool.symbol("n")
    gf = (1 + 2 * z + 2 * z**2 + 4 * z**3) / (
        1 + pool.rational(62, 15) * z + pool.rational(52, 9) * z**2 + pool.rational(152, 45) * z**3
        + pool.rational(32, 45) * z**4)
    report = veltrane.coefficient_asymptotics(gf, z, n)
    assert str(report.leading) == "(297/2 * (-4/5)^n)"
    assert report.hypotheses[3] == (
        "checked", "the leading constant was derived in closed form from the exact pole, and the numeric gate "
        "confirms it against the exact series")
    assert [r[0] for r in report.verification] == [24.0, 32.0, 40.0, 48.0]


def test_the_constant_at_a_numeric_pole_is_its_residue(pool):
    # 1 − z − z³ has the simple real pole 0.6823…, and 7/10 lies close behind:
    # the Richardson fit was 4% off; the residue at the numeric pole is not.
    z, n = pool.symbol("z"), pool.symbol("n")
    report = veltrane.coefficient_asymptotics(1 / ((1 - z - z**3) * (1 - pool.rational(10, 7) * z)), z, n)
    assert report.derivation[2].startswith("the leading constant from the residue at the numeric pole: ")
    assert report.hypotheses[3][0] == "assumed"
    num, den = [Fraction(1)], [Fraction(1), Fraction(-17, 7), Fraction(10, 7), Fraction(-1), Fraction(10, 7)]
    coeffs = []
    for k in range(601):
        c = (num[k] if k < len(num) else 0) - sum(den[j] * coeffs[k - j] for j in range(1, min(k, 4) + 1))
        coeffs.append(c / den[0])
    assert veltrane.eval_expr(report.leading, {n: 600}) / float(coeffs[600]) == pytest.approx(1, rel=1e-5)


@pytest.mark.parametrize("m", [3, 5, 8])
def test_the_constant_of_a_pole_of_high_order(pool, m):
    # a_n = C(n + m − 1, m − 1) ~ n^(m−1)/(m − 1)!: the constant is exact, not
    # the two-point fit that leaves a 1/k² part (22% low for m = 8).
    z, n = pool.symbol("z"), pool.symbol("n")
    report = veltrane.coefficient_asymptotics(1 / (1 - z) ** m, z, n)
    assert report.derivation[1].startswith("leading constant by extrapolation in 1/k of a_k/shape(k) at k = ")
    big = 10**6
    value = veltrane.eval_expr(report.leading, {n: big})
    assert value / math.comb(big + m - 1, m - 1) == pytest.approx(1, rel=1e-4)


@pytest.mark.parametrize(
    "make, leading, multiplicity",
    [
        # The pole 1/4 cancels: the coefficients are 2^n.
        (lambda z: (1 - 4 * z) / ((1 - 4 * z) * (1 - 2 * z)), "2^n", 1),
        # 1/4 cancels from a numerator with another factor: (2 + z)/(1 − 8z/5)².
        (lambda z: (2 - 7 * z - 4 * z**2) / ((1 - 4 * z) * (1 - 8 * z / 5) ** 2), "(n * 21/8 * (8/5)^n)", 2),
    ],
)
def test_a_cancelled_pole_is_not_the_dominant_one(pool, make, leading, multiplicity):
    z, n = pool.symbol("z"), pool.symbol("n")
    report = veltrane.coefficient_asymptotics(make(z), z, n)
    assert str(report.leading) == leading
    assert report.derivation[0].endswith(f"with multiplicity {multiplicity}")


@pytest.mark.parametrize(
    "make, text",
    [
        # Once 1 − z/5 cancels, the poles 10 and −10 share the smallest modulus.
        (lambda z: (1 - z / 5) * (3 - 2 * z) / ((1 - z / 5) * (1 - z**2 / 100)),
         "asymptotic scale not supported by current rules"),
        (lambda z: (1 - 3 * z) ** 2 / (1 - 3 * z) ** 2, "asymptotic scale not supported by current rules"),
        (lambda z: 1 / (1 - z**2), "asymptotic scale not supported by current rules"),
        (lambda z: 1 / (1 + z**2), "asymptotic scale not supported by current rules"),
        (lambda z: 1 / z, "asymptotic scale not supported by current rules"),
        (lambda z: 1 + z, "asymptotic scale not supported by current rules"),
        (lambda z: veltrane.sin(z) / (1 - z), "asymptotic scale not supported by current rules"),
        (lambda z: z - z, "numeric o()-gate rejected the asymptotic expansion"),
        # The dominant pole -3/4 and the double pole 0.7548… of 1 − z² − z³:
        # by k = 48 the coefficients follow neither, and the fit that the gate
        # passed was -6.27 where the constant is -1.354.
        (lambda z: -1 / ((1 - z**2 - z**3) ** 2 * (1 + 4 * z / 3)),
         "numeric o()-gate rejected the asymptotic expansion"),
    ],
)
def test_coefficient_asymptotics_declines(pool, make, text):
    z, n = pool.symbol("z"), pool.symbol("n")
    with pytest.raises(ValueError) as info:
        veltrane.coefficient_asymptotics(make(z), z, n)
    assert type(info.value) is ValueError and str(info.value) == text


def test_report_has_no_constructor():
    with pytest.raises(TypeError, match="No constructor defined"):
        veltrane.AsymptoticReport()


def test_deep_argument_is_refused(pool):
    z, n = pool.symbol("z"), pool.symbol("n")
    deep = z
    for _ in range(2100):
        deep = veltrane.sin(deep)
    with pytest.raises(veltrane.DepthLimitError):
        veltrane.coefficient_asymptotics(deep, z, n)
