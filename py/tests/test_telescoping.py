"""telescope2d, telescope_md and their certificates."""

import pytest

import veltrane as v


@pytest.fixture
def njk():
    pool = v.ExprPool()
    return pool, pool.symbol("n"), pool.symbol("j"), pool.symbol("k")


def binom(pool, a, b):
    return pool.func("binomial", [a, b])


def test_one_index_binomial_certificate(njk):
    pool, n, j, _ = njk
    c = v.telescope_md(binom(pool, n, j), n, [j])
    assert c.order == 1
    assert [str(x) for x in c.coeffs()] == ["2", "-1"]
    (cert,) = c.certs()
    # 2 F(n, j) - F(n+1, j) = G(j+1) - G(j) with G = cert * F, checked at
    # a few integer points.
    for nv in range(1, 5):
        for jv in range(0, nv):
            def F(a, b):
                from math import comb
                return comb(a, b) if 0 <= b <= a else 0

            def G(b):
                num, den = b * b + b, (b + 1) * (nv - b + 1)
                return num * F(nv, b) / den if den else 0

            assert 2 * F(nv, jv) - F(nv + 1, jv) == pytest.approx(G(jv + 1) - G(jv))
    assert repr(c).startswith("TelescopingMdCertificate(order=1, coeffs=[2, -1], certs=[")
    s = c.boundary_status([(0, n)])
    assert s["status"] == "unknown" and s["implies_sum_recurrence"] is False
    assert "depends on n or on a bound index" in s["side_conditions"][0]


def test_double_sum_of_binomials(njk):
    pool, n, j, k = njk
    term = binom(pool, n, j) * binom(pool, n, k)
    c = v.telescope2d(term, n, j, k)
    assert isinstance(c, v.Telescoping2dCertificate)
    assert c.order == 1
    assert [str(x) for x in c.coeffs] == ["4", "-1"]
    md = v.telescope_md(term, n, [j, k], max_cert_degree=3)
    assert [str(x) for x in md.certs()] == [str(c.cert1), str(c.cert2)]
    assert repr(c) == (f"Telescoping2dCertificate(order=1, coeffs=[4, -1], cert1={c.cert1}, cert2={c.cert2})")
    s = c.boundary_status(0, 5, 0, 5)
    assert list(s) == ["status", "implies_sum_recurrence", "side_conditions"]
    assert s["implies_sum_recurrence"] == (s["status"] != "unknown")
    assert s["side_conditions"][0].startswith("the 2-D boundary for j = 0..5, k = 0..5") or s[
        "side_conditions"
    ][0].startswith("all four boundary strips for j = 0..5, k = 0..5")


def test_boundary_status_arguments(njk):
    pool, n, j, k = njk
    md = v.telescope_md(binom(pool, n, j) * binom(pool, n, k), n, [j, k], max_cert_degree=3)
    with pytest.raises(ValueError, match=r"expected 2 \(lo, hi\) limit pairs, one per bound index, got 1"):
        md.boundary_status([(0, 5)])
    with pytest.raises(TypeError, match="limits"):
        md.boundary_status([(0, 5, 6), (0, 5)])
    with pytest.raises(TypeError, match="limits"):
        md.boundary_status("ab")
    with pytest.raises(TypeError, match=r"limits\[0\]\[1\] must be an veltrane Expr or an int, got <class 'float'>"):
        md.boundary_status([(0, 0.5), (0, 5)])
    # An Expr bound is taken and judged by the engine.
    assert md.boundary_status([(0, n), (0, 5)])["status"] == "unknown"
    c = v.telescope2d(binom(pool, n, j) * binom(pool, n, k), n, j, k)
    with pytest.raises(TypeError, match="k_lo must be an veltrane Expr or an int, got <class 'float'>"):
        c.boundary_status(0, 5, 0.5, 5)
    other = v.ExprPool()
    with pytest.raises(v.PoolError):
        c.boundary_status(0, other.symbol("m"), 0, 5)


def test_boundary_verdicts(njk):
    pool, n, j, _ = njk
    # binomial(n, j) over the constant box 0..5: the face j = 6 is not zero.
    c = v.telescope_md(binom(pool, n, j), n, [j])
    s = c.boundary_status([(0, 5)])
    assert s["status"] == "unknown"
    assert s["side_conditions"][0].startswith(
        "the boundary for j = 0..5 could not be decided (boundary face at x1 = hi + 1 was not provably zero"
    )
    assert s["side_conditions"][0].endswith(
        "; the certificate proves the telescoping identity in the bound indices and NOTHING follows about the sum "
        "until this is discharged independently"
    )
    # 2^n / (j! (3 - j)!) over j = 0..3: the certificate is zero.
    fact = lambda a: pool.func("factorial", [a])  # noqa: E731
    c = v.telescope_md(pool.integer(2) ** n / (fact(j) * fact(3 - j)), n, [j])
    s = c.boundary_status([(0, 3)])
    assert s == {
        "status": "vanishes",
        "implies_sum_recurrence": True,
        "side_conditions": [
            "all 2 boundary faces for j = 0..3 were proved to vanish identically (pointwise, which is sufficient "
            "but not necessary), so the homogeneous recurrence sum_i a_i(n)*S(n+i) = 0 holds for the 1-fold sum"
        ],
    }


def test_errors(njk):
    pool, n, j, k = njk
    b = binom(pool, n, j)
    for indices in ([], [j, j], [n]):
        with pytest.raises(v.HolonomicError) as info:
            v.telescope_md(b, n, indices)
        assert info.value.code == "E-HOLO-042"
    with pytest.raises(v.HolonomicError) as info:
        v.telescope_md(b, n, [j], max_order=0)
    assert info.value.code == "E-HOLO-042"
    with pytest.raises(TypeError, match="indices"):
        v.telescope_md(b, n, "jk")
    with pytest.raises(OverflowError):
        v.telescope_md(b, n, [j], max_order=-1)
    with pytest.raises(v.HolonomicError) as info:
        v.telescope2d(pool.func("sin", [n]), n, j, k)
    assert info.value.code == "E-HOLO-040"
    assert str(info.value).startswith("[E-HOLO-040] telescoping2d: not a proper hypergeometric term: ")
    assert info.value.remediation.startswith("rewrite the term as R(n,j,k)")
    with pytest.raises(v.HolonomicError) as info:
        v.telescope_md(b ** 2, n, [j], max_order=1, max_a_degree=0, max_cert_degree=1000)
    assert info.value.code == "E-HOLO-041"
    assert "MAX_ANSATZ_UNKNOWNS = 400" in str(info.value)
    other = v.ExprPool()
    with pytest.raises(v.PoolError):
        v.telescope_md(b, n, [other.symbol("j")])
    with pytest.raises(v.PoolError):
        v.telescope2d(b, other.symbol("n"), j, k)


def test_budget_stops_the_search(njk):
    pool, n, j, k = njk
    v.push_budget(wall_ms=0)
    try:
        with pytest.raises(v.BudgetExceededError):
            v.telescope2d(binom(pool, n, j) * binom(pool, n, k), n, j, k)
    finally:
        v.pop_budget()


def test_budget_stops_a_probe_midway(njk):
    pool, n, j, k = njk
    l_ = pool.symbol("l")
    term = binom(pool, n, j) * binom(pool, n, k) * binom(pool, n, l_)
    v.push_budget(wall_ms=100)
    try:
        with pytest.raises(v.BudgetExceededError):
            v.telescope_md(term, n, [j, k, l_])
    finally:
        v.pop_budget()
