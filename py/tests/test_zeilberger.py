"""zeilberger, ZeilbergerCertificate and verify_wz_pair."""

import pytest

import veltrane as v


@pytest.fixture
def nk():
    pool = v.ExprPool()
    return pool, pool.symbol("n"), pool.symbol("k")


def binom(pool, a, b):
    return pool.func("binomial", [a, b])


def test_binomial_sum_vanishes_over_the_default_range(nk):
    pool, n, k = nk
    c = v.zeilberger(binom(pool, n, k), n, k)
    assert c.coeffs == [pool.integer(-2), pool.integer(1)] and c.order == 1
    assert c.limits == (pool.integer(0), n) and c.n == n
    assert c.boundary == "vanishes" and c.implies_sum_recurrence
    assert c.boundary_reason == "the boundary difference was proved to vanish in exact arithmetic"
    assert c.boundary_rhs is None and c.certificate_poles == []
    # S(0) - 2*S(-1) = 1: the relation fails at n = -1, where the range is empty.
    assert c.boundary_valid_from == 0
    sc = c.side_conditions
    assert len(sc) == 2
    assert sc[0].startswith("the boundary difference for k = 0..n was proved to vanish in exact arithmetic")
    assert sc[1].startswith("this verdict is claimed for integers n >= 0 only: evaluated on the exact sums over k = 0..n")
    assert isinstance(c.certificate, v.Expr) and isinstance(c.boundary_term, v.Expr)
    assert isinstance(c.derivation, str) and "zeilberger_certificate" in c.derivation
    assert c.coeffs is not c.coeffs
    assert repr(c).startswith("ZeilbergerCertificate(order=1 [minimal], boundary=vanishes, coeffs=[-2, 1], certificate=")


def test_franel_and_apery_sums_vanish(nk):
    pool, n, k = nk
    b = binom(pool, n, k)
    for term in (b ** 3, b ** 2 * binom(pool, n + k, k) ** 2):
        c = v.zeilberger(term, n, k)
        assert c.order == 2 and c.boundary == "vanishes"


def test_inhomogeneous_sum_and_boundary_at(nk):
    pool, n, k = nk
    c = v.zeilberger(binom(pool, n, k) / (k + 1), n, k)
    assert c.boundary == "nonzero" and c.implies_sum_recurrence
    assert c.boundary_rhs == pool.integer(1)
    assert c.boundary_reason.endswith(" != 0 in exact arithmetic")
    d = c.boundary_at(0, n)
    assert list(d) == ["boundary", "rhs", "reason", "valid_from", "certificate_poles", "side_conditions"]
    assert d["boundary"] == "nonzero" and d["rhs"] == pool.integer(1) and d["valid_from"] == -1
    assert d["reason"] + " in exact arithmetic" == c.boundary_reason
    assert "the HOMOGENEOUS recurrence is FALSE" in d["side_conditions"][0]


def test_boundary_at_other_ranges(nk):
    pool, n, k = nk
    c = v.zeilberger(binom(pool, n, k), n, k)
    assert c.boundary_at(0, n - 1)["boundary"] == "nonzero"
    d = c.boundary_at(0, 5)
    assert d["valid_from"] is None and len(d["side_conditions"]) == 1
    assert c.boundary_at(3, n - 3)["valid_from"] == 5
    d = c.boundary_at(pool.integer(5), 2)
    assert d["boundary"] == "unknown" and d["reason"].startswith("the range is empty at every n: ")
    assert c.boundary == "vanishes"  # unchanged


def test_the_stated_start_is_where_the_sums_satisfy_the_relation(nk):
    pool, n, k = nk
    b = lambda top, bottom: binom(pool, top, bottom)
    two, minus_one = pool.integer(2), pool.integer(-1)
    cases = [  # term, limits, first n claimed, n where the certificate is undefined
        (b(n, k) ** 2, (0, n + 1), 0, []),
        (b(n, k), (-2, n), 0, []),
        (b(n, k) * two ** k, (0, n + 2), 0, []),
        (b(2 * n + 1, 2 * k) * (k + 1), (0, n - 1), 1, [0]),
        (b(2 * n, n + k) * minus_one ** k, None, 1, []),
    ]
    for term, limits, start, poles in cases:
        c = v.zeilberger(term, n, k)
        d = c.boundary_at(*limits) if limits else c.boundary_at(*c.limits)
        assert d["valid_from"] == start, term
        assert d["certificate_poles"] == [pool.pred_eq(n, pool.integer(p)) for p in poles], term
        if poles:
            assert d["side_conditions"][-1].startswith("the certificate R(n,k) is undefined at n = 0, ")


def test_interior_poles_make_the_verdict_unknown(nk):
    pool, n, k = nk
    c = v.zeilberger(binom(pool, n, k) / (n - 2 * k + 1), n, k)
    assert c.order == 3 and c.boundary == "unknown" and not c.implies_sum_recurrence
    assert c.boundary_reason.startswith("the telescoped G(n,k) = R(n,k)*F(n,k) was not shown to be finite at the "
                                        "interior point(s) k = 1/2*n + 1/2")
    assert c.certificate_poles and c.boundary_rhs is None
    assert len(c.side_conditions) == 3


def test_limits_are_exprs_or_64_bit_ints(nk):
    pool, n, k = nk
    b = binom(pool, n, k)
    assert v.zeilberger(b, n, k, limits=(0, n)).limits == v.zeilberger(b, n, k, limits=(pool.integer(0), n)).limits
    with pytest.raises(TypeError, match="limits"):
        v.zeilberger(b, n, k, limits=[0, n])
    with pytest.raises(TypeError, match="limits"):
        v.zeilberger(b, n, k, limits=(0, n, 1))
    with pytest.raises(TypeError) as info:
        v.zeilberger(b, n, k, limits=(0, 2 ** 70))
    assert str(info.value) == "limits[1] must be an veltrane Expr or an int, got <class 'int'>"
    with pytest.raises(TypeError) as info:
        v.zeilberger(b, n, k, limits=(0.0, n))
    assert str(info.value) == "limits[0] must be an veltrane Expr or an int, got <class 'float'>"
    c = v.zeilberger(b, n, k)
    with pytest.raises(TypeError) as info:
        c.boundary_at(0, [1])
    assert str(info.value) == "k_hi must be an veltrane Expr or an int, got <class 'list'>"
    with pytest.raises(TypeError, match="^k_lo must"):
        c.boundary_at(1.5, n)


def test_arguments_of_another_pool_are_refused(nk):
    pool, n, k = nk
    other = v.ExprPool()
    m = other.symbol("n")
    b = binom(pool, n, k)
    with pytest.raises(v.PoolError):
        v.zeilberger(b, m, k)
    with pytest.raises(v.PoolError):
        v.zeilberger(b, n, k, limits=(0, m))
    with pytest.raises(v.PoolError):
        v.zeilberger(b, n, k).boundary_at(0, m)
    with pytest.raises(v.PoolError):
        v.verify_wz_pair(b, b, m, k)


def test_search_errors(nk):
    pool, n, k = nk
    b = binom(pool, n, k)
    with pytest.raises(v.HolonomicError) as info:
        v.zeilberger(b, n, k, max_order=0)
    assert info.value.code == "E-HOLO-004"
    with pytest.raises(OverflowError):
        v.zeilberger(b, n, k, max_order=-1)
    with pytest.raises(v.HolonomicError) as info:
        v.zeilberger(pool.func("sin", [k]), n, k)
    assert info.value.code == "E-HOLO-001"
    assert info.value.remediation.startswith("rewrite the term as R(n,k)")
    with pytest.raises(TypeError, match="minimal"):
        v.zeilberger(b, n, k, minimal=1)
    with pytest.raises(TypeError):
        v.zeilberger(b, n, k, 0)


def test_budget_stops_the_search(nk):
    pool, n, k = nk
    v.push_budget(wall_ms=0)
    try:
        with pytest.raises(v.BudgetExceededError):
            v.zeilberger(binom(pool, n, k) ** 3, n, k)
    finally:
        v.pop_budget()


def test_budget_stops_a_search_inside_one_candidate(nk):
    # The setups and systems of gamma(200n + k) are single long steps.
    pool, n, k = nk
    v.push_budget(wall_ms=300)
    try:
        with pytest.raises(v.BudgetExceededError) as info:
            v.zeilberger(pool.func("gamma", [200 * n + k]), n, k)
    finally:
        v.pop_budget()
    assert info.value.code == "E-BUDGET-001"


def test_wz_pairs_with_binomials_and_gammas(nk):
    pool, n, k = nk
    two = pool.integer(2)
    f = binom(pool, n, k) / two ** n
    g = -binom(pool, n, k - 1) / two ** (n + 1)
    assert v.verify_wz_pair(f, g, n, k) is True
    assert v.verify_wz_pair(f, -g, n, k) is False
    gm = lambda x: pool.func("gamma", [x])
    fg = gm(n + 1) / (gm(k + 1) * gm(n - k + 1)) / two ** n
    gg = -gm(n + 1) / (gm(k) * gm(n - k + 2)) / two ** (n + 1)
    assert v.verify_wz_pair(fg, gg, n, k) is True
    assert v.verify_wz_pair(fg, 2 * gg, n, k) is False
    zero = pool.integer(0)
    assert v.verify_wz_pair(zero, zero, n, k) is True
    with pytest.raises(TypeError):
        v.verify_wz_pair(f, g, n)


def test_wz_pair_refuses_deep_input(nk):
    pool, n, k = nk
    e = k
    for _ in range(2100):
        e = pool.func("sin", [e])
    with pytest.raises(v.DepthLimitError):
        v.verify_wz_pair(e, e, n, k)


def test_deep_limits_are_refused(nk):
    pool, n, k = nk
    e = n
    for _ in range(2100):
        e = pool.func("sin", [e])
    b = binom(pool, n, k)
    with pytest.raises(v.DepthLimitError):
        v.zeilberger(b, n, k, limits=(e, n))
    with pytest.raises(v.DepthLimitError):
        v.zeilberger(b, n, k).boundary_at(0, e)


def test_repr_marks_a_minimal_order(nk):
    pool, n, k = nk
    c = v.zeilberger(binom(pool, n, k) ** 2, n, k, minimal=True)
    assert c.order_is_minimal
    assert repr(c) == ("ZeilbergerCertificate(order=1 [minimal], boundary=vanishes, coeffs=["
                       + ", ".join(str(a) for a in c.coeffs) + "], certificate=" + str(c.certificate) + ")")


def test_denominators_without_affine_roots_stay_undecided(nk):
    pool, n, k = nk
    c = v.zeilberger(binom(pool, n, k) / (k ** 2 + 1), n, k, max_order=3, max_degree=6)
    assert c.boundary == "unknown"
    assert c.boundary_reason == "a denominator factor (k^2 + 1) may vanish at integers k inside the range"
    assert c.certificate_poles == [] and len(c.side_conditions) == 2
