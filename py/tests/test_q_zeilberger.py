import pytest

import veltrane as v
import veltrane.experimental as vx


@pytest.fixture
def qnk():
    pool = v.ExprPool()
    return pool, pool.symbol("q"), pool.symbol("n", v.Domain.Integer), pool.symbol("k", v.Domain.Integer)


def qbin(pool, a, b):
    return pool.func("qbinomial", [a, b])


def rogers(pool, q, n, k):
    return q ** (pool.rational(1, 2) * k * (k - 1)) * qbin(pool, n, k)


def at(pool, q, expr, value):
    return v.simplify(v.subs(expr, {q: pool.integer(value)})).value


def test_order_one_sum_and_its_certificate(qnk):
    pool, q, n, k = qnk
    c = v.q_zeilberger(rogers(pool, q, n, k), q, n, k)
    assert isinstance(c, vx.QZeilbergerCertificate)
    assert c.order == 1 and c.order_is_minimal and c.probes >= 1
    assert len(c.coeffs) == 2
    assert c.boundary == "vanishes" and c.implies_sum_recurrence
    assert c.support == ("0", "n")
    assert c.boundary_reason.endswith("for every n >= 0")
    assert len(c.side_conditions) == 3
    assert "q_zeilberger_certificate" in c.derivation
    assert repr(c).startswith("QZeilbergerCertificate(order=1 [minimal], boundary=vanishes, coeffs=[")
    # S(3) = (1 + 1)(1 + q)(1 + q²) at q = 2: 2·3·5.
    assert at(pool, q, c.sum_term(3), 2) == pool.integer(30)


def test_galois_numbers(qnk):
    pool, q, n, k = qnk
    c = vx.q_zeilberger(qbin(pool, n, k), q, n, k)
    assert c.order == 2
    # S(3) = 4 + 2q + 2q².
    assert v.simplify(c.sum_term(3) - (4 + 2 * q + 2 * q ** 2)).value == pool.integer(0)
    s = c.specialize_at_root_of_unity(2, 2)
    assert isinstance(s, v.QRootOfUnitySpecialization)
    assert s.status == "specializes" and s.specializes and s.reason == ""
    assert (s.d, s.n) == (2, 2)
    assert s.window == (0, 2)
    assert s.effective_support == [0, 2]
    assert s.support_shrinks and s.is_termwise_regular
    assert not s.is_vacuous and s.leading_coefficient_survives
    assert s.sum_value() == pool.integer(2) and s.sum_value(2) == pool.integer(4)
    assert s.sum_valuation(0) == 0
    assert s.coefficient(2) == pool.integer(1) and s.coefficient(1) == pool.integer(-2)
    assert v.simplify(s.modulus() - (q + 1)).value == pool.integer(0)
    assert repr(s) == "QRootOfUnitySpecialization(d=2, n=2, status=specializes, support shrinks)"
    assert any("q-Lucas" in t for t in s.side_conditions)
    with pytest.raises(IndexError, match="shift index 3 is out of range for a recurrence of order 2"):
        s.sum_value(3)
    with pytest.raises(IndexError, match="^shift index 3 is out of range$"):
        s.sum_valuation(3)


def test_unknown_verdict_and_refusals(qnk):
    pool, q, n, k = qnk
    c = v.q_zeilberger(rogers(pool, q, n, k), q, n, k, n_min=2)
    with pytest.raises(v.HolonomicError) as info:
        c.specialize_at_root_of_unity(2, 1)
    assert info.value.code == "E-HOLO-023"
    with pytest.raises(v.HolonomicError, match="between 1 and 512, got 513"):
        c.specialize_at_root_of_unity(513, 2)
    with pytest.raises(OverflowError):
        c.specialize_at_root_of_unity(-1, 2)
    with pytest.raises(OverflowError):
        c.sum_term(2 ** 63)
    # A summand with no factor ending it for large k: "unknown".
    u = v.q_zeilberger(pool.func("qpochhammer", [pool.integer(1), pool.integer(1), k]) ** -1, q, n, k)
    assert u.boundary == "unknown" and not u.implies_sum_recurrence and u.support is None
    assert u.boundary_reason.startswith("at the n-shift 0, no factor forces the summand to vanish for all large k")
    with pytest.raises(v.HolonomicError) as info:
        u.sum_term(3)
    assert info.value.code == "E-HOLO-024"
    s = u.specialize_at_root_of_unity(3, 1)
    assert s.status == "unknown" and s.window is None and len(s.side_conditions) == 1
    assert not s.is_vacuous and not s.leading_coefficient_survives
    with pytest.raises(ValueError, match='^the specialisation is "unknown", so no specialised value exists: '):
        s.sum_value()


def test_search_errors(qnk):
    pool, q, n, k = qnk
    b = qbin(pool, n, k)
    for args, kw, code in [((b, q, n, n), {}, "E-HOLO-023"), ((b, q, n, k), {"max_order": 0}, "E-HOLO-023"),
                           ((b, q, n, k), {"max_degree": 0}, "E-HOLO-023"),
                           ((n * b, q, n, k), {}, "E-HOLO-020"),
                           ((b, q, n, k), {"max_order": 1, "max_degree": 2}, "E-HOLO-021")]:
        with pytest.raises(v.HolonomicError) as info:
            v.q_zeilberger(*args, **kw)
        assert info.value.code == code
    with pytest.raises(OverflowError):
        v.q_zeilberger(b, q, n, k, max_order=-1)
    with pytest.raises(TypeError, match="minimal"):
        v.q_zeilberger(b, q, n, k, minimal=1)
    with pytest.raises(TypeError):
        v.q_zeilberger(b, q, n, k, 3)
    other = v.ExprPool()
    with pytest.raises(v.PoolError):
        v.q_zeilberger(b, other.symbol("q"), n, k)


def test_budget_stops_the_search(qnk):
    pool, q, n, k = qnk
    v.push_budget(wall_ms=0)
    try:
        with pytest.raises(v.BudgetExceededError):
            v.q_zeilberger(qbin(pool, n, k), q, n, k)
    finally:
        v.pop_budget()


def test_budget_stops_the_re_check_of_a_found_certificate(qnk):
    # The search reaches the exact re-check of a candidate within about
    # 200 ms; the re-check alone runs for minutes.
    pool, q, n, k = qnk
    v.push_budget(wall_ms=300)
    try:
        with pytest.raises(v.BudgetExceededError) as info:
            v.q_zeilberger(qbin(pool, n, k) ** 2, q, n, k, max_order=3, max_degree=2)
    finally:
        v.pop_budget()
    assert info.value.code == "E-BUDGET-001"


def test_ceiling_refusals_end_the_search_with_the_long_suffix(qnk):
    pool, q, n, k = qnk
    with pytest.raises(v.HolonomicError) as info:
        v.q_zeilberger(qbin(pool, n, k), q, n, k, max_order=1, max_degree=100, minimal=True)
    assert info.value.code == "E-HOLO-021"
    assert "refused by this module's resource ceilings" in str(info.value)


def test_a_pole_of_the_sums_at_the_root_obstructs(qnk):
    pool, q, n, k = qnk
    c = v.q_zeilberger(qbin(pool, n, k) / (1 + q), q, n, k)
    assert c.boundary == "vanishes"
    s = c.specialize_at_root_of_unity(2, 2)
    assert s.status == "obstructed" and not s.specializes
    assert s.reason == ("the sum S(2) has Phi_2-adic valuation -1 (< 0), i.e. a pole at a primitive 2-th root "
                        "of unity")
    assert s.sum_valuation(0) == -1 and s.window == (0, 2)
    assert not s.is_vacuous and not s.leading_coefficient_survives
    assert repr(s) == "QRootOfUnitySpecialization(d=2, n=2, status=obstructed)"
    assert len(s.side_conditions) == 2
    with pytest.raises(ValueError) as info:
        s.coefficient()
    assert str(info.value) == 'the specialisation is "obstructed", so no specialised value exists: ' + s.reason
    # At q = 1 nothing is in the way.
    assert c.specialize_at_root_of_unity(1, 2).specializes


def test_budget_stops_the_sums(qnk):
    pool, q, n, k = qnk
    c = v.q_zeilberger(qbin(pool, n, k), q, n, k)
    v.push_budget(wall_ms=0)
    try:
        with pytest.raises(v.BudgetExceededError):
            c.sum_term(3)
        with pytest.raises(v.BudgetExceededError):
            c.specialize_at_root_of_unity(2, 2)
    finally:
        v.pop_budget()


def test_sums_with_large_monomial_powers_of_q(qnk):
    pool, q, n, k = qnk
    c = v.q_zeilberger(q ** (n ** 2) * qbin(pool, pool.integer(2), k), q, n, k)
    for n0 in (1025, 4096):
        e = n0 ** 2
        assert c.sum_term(n0) == v.simplify(3 * q ** e + q ** (e + 1)).value
    # What would have to be expanded is refused as too large, not as infinite.
    spread = v.q_zeilberger(q ** (n * k) * qbin(pool, pool.integer(2), k), q, n, k)
    with pytest.raises(v.HolonomicError) as info:
        spread.sum_term(2 ** 20 + 1)
    assert info.value.code == "E-HOLO-024"
    assert "the exponent 1048577 of q in the sum at n = 1048577 is too large (limit 1048576)" in str(info.value)


def test_coefficients_at_huge_n_are_refused_before_they_are_expanded(qnk):
    # Summands that vanish for n >= 2: every sum is 0 however large n is,
    # while the coefficients a_i(q**n) hold powers q**(n*j).
    pool, q, n, k = qnk
    one = pool.integer(1)
    empty = 1 / (pool.func("qpochhammer", [one, one, k]) * pool.func("qpochhammer", [one, one, 1 - n - k]))
    plain = v.q_zeilberger(empty, q, n, k)
    spread = v.q_zeilberger(q ** (n * k) * empty, q, n, k, n_min=2 ** 62)
    # The re-check skips points it cannot evaluate, as it does for sums.
    assert spread.boundary == "vanishes"
    assert plain.specialize_at_root_of_unity(2, 3).specializes
    for cert, n0, exponent, i in [(plain, 2 ** 20 + 1, 2 ** 20 + 1, 0),
                                  (spread, 2 ** 62, 2 ** 62, 0),
                                  (v.q_zeilberger(q ** (n * k) * empty, q, n, k), 2 ** 19, 3 * 2 ** 19, 1)]:
        with pytest.raises(v.HolonomicError) as info:
            cert.specialize_at_root_of_unity(2, n0)
        assert info.value.code == "E-HOLO-024"
        assert (f"the exponent {exponent} of q in the coefficient a_{i}(q**{n0}) is too large (limit 1048576)"
                in str(info.value))
