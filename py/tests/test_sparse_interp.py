"""sparse_interp_univariate, sparse_interp and gcd_sparse: Python callables
as black boxes, the first error of a callable winning over the engine's
outcome, and the sparse modular gcd."""

import pytest

import veltrane
from veltrane import ExprPool, MultiPoly


@pytest.fixture
def p():
    return ExprPool()


def counting(f):
    calls = []

    def box(x):
        calls.append(x)
        return f(x)
    return box, calls


def test_univariate_terms_and_call_count():
    box, calls = counting(lambda x: (pow(x, 100, 997) + 3 * pow(x, 17, 997) + 5) % 997)
    assert veltrane.sparse_interp_univariate(box, 3, 997) == [(5, 0), (1, 100), (3, 17)]
    # 2T values, then six checks at random points.
    assert len(calls) == 12 and all(type(c) is int for c in calls)
    # Unreduced values are reduced by the engine.
    assert veltrane.sparse_interp_univariate(lambda x: 7 * pow(x, 3, 1009) + 5 * 1009, term_bound=2,
                                             prime=1009) == [(7, 3)]
    assert veltrane.sparse_interp_univariate(lambda x: 0, 4, 997) == []


@pytest.mark.parametrize("terms, T", [
    ([(5, 0), (1, 100), (3, 17)], 1),
    ([(1, 0), (1, 1)], 1),
    ([(4, 3), (1, 50), (7, 9), (2, 0)], 3),
    ([(2, 5)], 0),
])
def test_understated_term_bound_is_refused(terms, T):
    # The box has more terms than T: its first 2T values fit a wrong
    # polynomial of at most T terms, which the checks reject.
    with pytest.raises(veltrane.SparseInterpError) as info:
        veltrane.sparse_interp_univariate(lambda x: sum(c * pow(x, e, 997) for c, e in terms) % 997, T, 997)
    assert info.value.code == "E-INTERP-003"


@pytest.mark.parametrize("call, code, text", [
    (lambda f: veltrane.sparse_interp_univariate(f, 3, 5), "E-INTERP-002",
     "prime 5 is too small for term_bound 3: need prime > 2·T = 6"),
    (lambda f: veltrane.sparse_interp_univariate(f, 3, 1000), "E-INTERP-001",
     "invalid prime 1000: must be a prime ≥ 3"),
    (lambda f: veltrane.sparse_interp_univariate(f, 2**63, 2**64 - 59), "E-INTERP-002",
     f"prime {2**64 - 59} is too small for term_bound {2**63}: need prime > 2·T = {2**64}"),
    (lambda f: veltrane.sparse_interp(f, [], 1, 1008, 1009), "E-INTERP-002",
     "prime 1009 is too small for degree_bound 1008: need prime > D + 1 = 1009"),
])
def test_refusals_before_any_call(call, code, text):
    box, calls = counting(lambda x: 1)
    with pytest.raises(veltrane.SparseInterpError) as info:
        call(box)
    assert info.value.code == code and str(info.value).startswith(f"[{code}] {text}\nRemediation: ")
    assert calls == []
    # With p = 7 the univariate call proceeds (6 < 7).
    assert veltrane.sparse_interp_univariate(lambda x: 1, 3, 7) == [(1, 0)]


def test_first_python_error_wins_and_stops_the_calls():
    calls = []

    def box(x):
        calls.append(x)
        if len(calls) == 2:
            raise KeyError("second")
        return 1
    with pytest.raises(KeyError, match="second"):
        veltrane.sparse_interp_univariate(box, 3, 997)
    assert len(calls) == 2
    for bad, error in [(-1, OverflowError), (2.5, TypeError), (2**64, OverflowError), ("7", TypeError)]:
        with pytest.raises(error):
            veltrane.sparse_interp_univariate(lambda x, bad=bad: bad, 2, 997)
    with pytest.raises(TypeError):
        veltrane.sparse_interp(42, [], 1, 1, 1009)


def test_multivariate_keys_are_trimmed(p):
    x, y = p.symbol("x"), p.symbol("y")
    box, calls = counting(lambda v: (v[0] * v[1] + 3) % 1009)
    r = veltrane.sparse_interp(box, [x, y], term_bound=4, degree_bound=3, prime=1009)
    assert isinstance(r, veltrane.MultiPolyFp)
    assert r.terms == {(): 3, (1, 1): 1} and r.modulus == 1009 and str(r) == "3 + 1*x0*x1 (mod 1009)"
    assert all(type(c) is list and len(c) == 2 for c in calls)
    # Reproducible: the same seed gives the same points.
    box2, calls2 = counting(lambda v: (v[0] * v[1] + 3) % 1009)
    veltrane.sparse_interp(box2, [x, y], 4, 3, 1009, seed=0)
    assert calls2 == calls
    with pytest.raises(TypeError, match="^argument 'vars': Can't extract `str` to `Vec`$"):
        veltrane.sparse_interp(box, "xy", 4, 3, 1009)


def test_gcd_sparse(p):
    x, y = p.symbol("x"), p.symbol("y")

    def mp(e, vs=(x, y)):
        return MultiPoly.from_symbolic(e, list(vs))
    assert str(veltrane.gcd_sparse(mp((x - 1) * (x + y)), mp((x + 1) * (x + y)), 4, 3)) == "y + x"
    # A leading coefficient 2 in x: never a non-divisor.
    g = veltrane.gcd_sparse(mp((2 * x + y) * (x + 1)), mp((2 * x + y) * (x - 1)), 4, 3)
    assert str(g) == "y + 2x"
    assert str(veltrane.gcd_sparse(mp(x - x), mp(2 * x + 4), 4, 3)) == "4 + 2x"
    with pytest.raises(veltrane.SparseGcdError) as info:
        veltrane.gcd_sparse(mp(x + y), mp(x + y, (y, x)), 4, 3)
    assert info.value.code == "E-INTERP-010"
    cubic = x + y + y**2 + y**3 + 1
    with pytest.raises(veltrane.SparseGcdError) as info:
        veltrane.gcd_sparse(mp(cubic * (x + 1)), mp(cubic * (x + 2)), 1, 3)
    assert info.value.code == "E-INTERP-011" and "interpolation step failed: " in str(info.value)
    with pytest.raises(TypeError, match="^argument 'g': "):
        veltrane.gcd_sparse(mp(x), 3, 1, 1)


def test_budget_stops_interpolation_and_gcd(p):
    x, y = p.symbol("x"), p.symbol("y")
    f = MultiPoly.from_symbolic((x - 1) * (x + y), [x, y])
    g = MultiPoly.from_symbolic((x + 1) * (x + y), [x, y])
    veltrane.push_budget(wall_ms=0)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as a:
            veltrane.sparse_interp_univariate(lambda v: 1, 100, 1000003)
        with pytest.raises(veltrane.BudgetExceededError) as b:
            veltrane.gcd_sparse(f, g, 4, 3)
    finally:
        veltrane.pop_budget()
    assert a.value.code == b.value.code == "E-BUDGET-001"
