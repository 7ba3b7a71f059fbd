"""Triangular decomposition from Python: triangularize and RegularChain."""
from fractions import Fraction
import threading

import pytest

import veltrane
from veltrane import GroebnerBasis, RegularChain, triangularize
from polynomial_systems import katsura


@pytest.fixture
def p():
    return veltrane.ExprPool()


def test_univariate_splits_into_its_factors(p):
    x = p.symbol("x")
    chains = triangularize([x**2 - 1], [x])
    assert {c.to_exprs()[0] for c in chains} == {veltrane.poly_normal(x - 1, [x]), veltrane.poly_normal(x + 1, [x])}
    assert len(triangularize([(x**2 - 1)**2], [x])) == 2
    (irreducible,) = triangularize([x**2 - 2], [x])
    assert irreducible.to_exprs() == [veltrane.poly_normal(x**2 - 2, [x])]
    assert triangularize([x - 1, x - 2], [x]) == []


def evaluate(terms, point):
    total = Fraction(0)
    for exps, c in terms:
        value = Fraction(c)
        for v, k in zip(point, exps):
            value *= Fraction(v) ** k
        total += value
    return total


def test_katsura_4_chains_back_substitute_to_solutions(p):
    eqs, xs = katsura(p, 4)
    chains = triangularize(eqs, xs)
    assert chains and all(isinstance(c, RegularChain) for c in chains)
    for c in chains:
        assert len(c) == len(c.polys()) == len(c.to_exprs()) == 5
        assert [g.to_expr() for g in c.polys()] == c.to_exprs()
        assert c.variables() == xs
    # The last polynomials together have the 16 solutions of katsura-4.
    degrees = [max(e[-1] for e, _ in c.polys()[-1].terms()) for c in chains]
    assert sum(degrees) == 16
    # A chain whose last polynomial is linear gives a rational solution:
    # solve it from the bottom up and substitute it into the system.
    rational = [c for c, d in zip(chains, degrees) if d == 1]
    assert rational
    for c in rational:
        point = [Fraction(0)] * 5
        for i in reversed(range(5)):
            terms = c.polys()[i].terms()
            assert all(e[i] <= 1 for e, _ in terms)
            point[i] = -evaluate([(e, k) for e, k in terms if e[i] == 0], point)
        for e in eqs:
            assert evaluate(veltrane.expr_to_gbpoly(e, xs).terms(), point) == 0


def test_chains_contain_the_system(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    for eqs, xs, count in (([x**2 + y**2 - 5, x - y - 1], [x, y], 2),
                           ([x - z, y**2 - z, z**3 - z], [x, y, z], 3),
                           ([x * y + 2], [x, y], 1)):
        chains = triangularize(eqs, xs)
        assert len(chains) == count
        for c in chains:
            basis = GroebnerBasis.compute(c.to_exprs(), xs, "lex")
            assert all(basis.contains(e) for e in eqs)


def test_chain_object(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    (c,) = triangularize([x - y, y**2 - 2], [x, y, z])
    assert repr(c) == "RegularChain(n_vars=3, n_polys=2)"
    assert c.n_vars == 3 and len(c) == 2 and bool(c)
    with pytest.raises(TypeError):
        iter(c)
    with pytest.raises(TypeError):
        c[0]
    with pytest.raises(TypeError, match="^No constructor defined$"):
        RegularChain()
    (zero,) = triangularize([x - x], [x])
    assert len(zero) == 0 and not zero and zero.to_exprs() == []


def test_refusal_is_e_solve_004_and_its_record_is_consumed(p):
    x, y, a = p.symbol("x"), p.symbol("y"), p.symbol("a")
    with pytest.raises(veltrane.SolverError) as info:
        triangularize([x**2 - 1, x * y - y], [x, y])
    assert info.value.code == "E-SOLVE-004"
    text = str(info.value)
    assert "the 2 lex basis generators" in text and "the 1-polynomial chain" in text
    assert "Remediation: this ideal needs a splitting triangular decomposition" in text
    with pytest.raises(veltrane.SolverError) as info:
        triangularize([a * x - 1], [x])
    assert info.value.code == "E-SOLVE-001"
    assert str(info.value).startswith("[E-SOLVE-001] not a polynomial: free symbol 'a' not in variable list")


def test_argument_errors(p):
    x = p.symbol("x")
    for eqs, xs in (([], [x]), ([x], [])):
        with pytest.raises(ValueError, match="^triangularize requires at least one equation and one variable$"):
            triangularize(eqs, xs)
    with pytest.raises(TypeError, match="equations"):
        triangularize("x", [x])
    with pytest.raises(TypeError, match="vars"):
        triangularize([x], [1])
    with pytest.raises(veltrane.PoolError):
        triangularize([x], [veltrane.ExprPool().symbol("x")])
    e = x
    for _ in range(3000):
        e = veltrane.sin(e)
    with pytest.raises(veltrane.DepthLimitError):
        triangularize([e], [x])


def test_the_budget_stops_it(p):
    eqs, xs = katsura(p, 4)
    veltrane.push_budget(wall_ms=0)
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            triangularize(eqs, xs)
    finally:
        veltrane.pop_budget()
    assert triangularize(eqs, xs)


# katsura-9 runs for seconds in grevlex, so the stop lands in a running
# computation whatever the machine's speed.
def test_request_cancel_from_another_thread_stops_it(p):
    eqs, xs = katsura(p, 9)
    timer = threading.Timer(0.1, veltrane.request_cancel)
    timer.start()
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            triangularize(eqs, xs)
    finally:
        timer.join()
        veltrane.clear_cancel()
    x = p.symbol("x")
    assert len(triangularize([x**2 - 1], [x])) == 2
