"""GroebnerBasis: the three constructors under each order name, normal forms,
membership, elimination, the sequence protocol, the refusals, and stops by
the budget, by request_cancel from another thread and by Ctrl-C. Every
basis is checked a second way: its inputs reduce to zero, and bases of one
ideal computed by different routes reduce each other's generators to zero."""

import os
import subprocess
import threading
from fractions import Fraction

import pytest

import veltrane
from veltrane import ExprPool, GroebnerBasis, expr_to_gbpoly
from polynomial_systems import katsura


@pytest.fixture
def p():
    return ExprPool()


def generates(basis, inputs):
    """Every input reduces to zero modulo the basis and is a member."""
    return all(basis.reduce(e).is_zero and basis.contains(e) for e in inputs)


def same_ideal(a, b):
    """Each basis reduces the other's generators to zero."""
    return all(b.contains(g) for g in a) and all(a.contains(g) for g in b)


def term_sets(basis):
    return sorted(tuple(g.terms()) for g in basis)


def test_circle_and_line_in_lex(p):
    x, y = p.symbol("x"), p.symbol("y")
    inputs = [x**2 + y**2 - 1, x - y]
    basis = GroebnerBasis.compute(inputs, [x, y])
    assert basis.order == "lex" and len(basis) == 2 and repr(basis) == "GroebnerBasis(n_generators=2)"
    assert generates(basis, inputs)
    # The lex basis ends in a polynomial of y alone: 2y² = 1.
    assert term_sets(basis) == sorted([(((0, 1), -1), ((1, 0), 1)), (((0, 0), Fraction(-1, 2)), ((0, 2), 1))])
    assert not basis.contains(x - 1)
    assert basis.variables() == [x, y]


@pytest.mark.parametrize(
    "name, reported",
    [(None, "lex"), ("lex", "lex"), ("LEX", "lex"), ("grlex", "grlex"), ("GREVLEX", "grevlex"),
     ("DegRevLex", "grevlex")],
)
def test_order_names_and_the_three_constructors(p, name, reported):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    inputs = [x**2 + y * z - 2, y**2 + x * z - 3, z**2 + x * y - 5]
    buch = GroebnerBasis.compute(inputs, [x, y, z], order=name)
    f5 = GroebnerBasis.compute_f5(inputs, [x, y, z], name)
    raw = GroebnerBasis.compute_raw([expr_to_gbpoly(e, [x, y, z]) for e in inputs], order=name)
    for basis in (buch, f5, raw):
        assert basis.order == reported
        assert generates(basis, inputs)
    # Reduced bases of one ideal under one order are the same set.
    assert term_sets(buch) == term_sets(f5) == term_sets(raw)
    assert same_ideal(buch, GroebnerBasis.compute(inputs, [x, y, z], order="grevlex"))
    assert raw.variables() == [x, y, z]


def test_an_unknown_order_name_is_refused_with_the_names_there_are(p):
    x, y = p.symbol("x"), p.symbol("y")
    inputs = [x**3 - y, x * y**2 - 1]
    calls = [
        lambda name: GroebnerBasis.compute(inputs, [x, y], name),
        lambda name: GroebnerBasis.compute(inputs, [x], name, params=[y]),
        lambda name: GroebnerBasis.compute_f5(inputs, [x, y], name),
        lambda name: GroebnerBasis.compute_raw([expr_to_gbpoly(e, [x, y]) for e in inputs], order=name),
    ]
    for call in calls:
        for name in ("deglex", "lexx", "?", ""):
            with pytest.raises(ValueError) as info:
                call(name)
            assert str(info.value) == (f"argument 'order': unknown monomial order '{name}'; the orders are 'lex', "
                                       "'grlex' and 'grevlex' (also 'degrevlex'), in any case")


def test_empty_params_compute_an_ordinary_basis(p):
    x, y = p.symbol("x"), p.symbol("y")
    basis = GroebnerBasis.compute([x * y - 1], [x, y], params=[])
    assert isinstance(basis, GroebnerBasis) and generates(basis, [x * y - 1])


def test_the_zero_ideal_has_no_generators(p):
    x = p.symbol("x")
    basis = GroebnerBasis.compute([x - x], [x])
    assert len(basis) == 0 and list(basis) == []
    assert basis.contains(p.integer(0)) and not basis.contains(x)
    assert basis.reduce(x).terms() == [((1,), 1)]


def test_eliminate_keeps_the_generators_free_of_the_variables(p):
    t, x, y = p.symbol("t"), p.symbol("x"), p.symbol("y")
    inputs = [x - t, y - t**2]
    basis = GroebnerBasis.compute(inputs, [t, x, y])
    assert generates(basis, inputs)
    kept = basis.eliminate([t])
    assert isinstance(kept, GroebnerBasis) and kept.order == "lex" and kept.variables() == [t, x, y]
    assert [g.terms() for g in kept] == [expr_to_gbpoly(x**2 - y, [t, x, y]).terms()]
    assert kept.to_exprs()[0] == expr_to_gbpoly(x**2 - y, [t, x, y]).to_expr()
    assert term_sets(basis.eliminate([])) == term_sets(basis)
    with pytest.raises(ValueError) as info:
        basis.eliminate([p.symbol("w")])
    assert str(info.value) == (
        "eliminate() was given a variable this basis is not written over; see GroebnerBasis.variables()")


@pytest.mark.parametrize("names, order, eliminated", [
    ("xty", "lex", "t"),       # t is not first: no generator is free of t
    ("xyt", "lex", "t"),
    ("txy", "grevlex", "t"),   # not an elimination order
    ("txy", "grlex", "t"),
    ("txy", "lex", "x"),
    ("txy", "lex", "xy"),
])
def test_eliminate_refuses_a_basis_that_does_not_give_the_elimination_ideal(p, names, order, eliminated):
    # I ∩ Q[x, y] of {x − t, y − t²} holds x² − y; the generators free of t
    # of these bases would claim it is {0} or miss it.
    syms = {n: p.symbol(n) for n in "txy"}
    t, x, y = syms["t"], syms["x"], syms["y"]
    basis = GroebnerBasis.compute([x - t, y - t**2], [syms[n] for n in names], order=order)
    with pytest.raises(ValueError, match="^eliminate\\(\\) needs a lex basis whose first variables are the ones "):
        basis.eliminate([syms[n] for n in eliminated])
    assert term_sets(basis.eliminate([])) == term_sets(basis)
    # Eliminated in either order as long as they come first.
    first = GroebnerBasis.compute([x - t, y - t**2], [t, x, y])
    assert [g.to_expr() for g in first.eliminate([x, t])] == []


def test_reduce_and_contains(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    basis = GroebnerBasis.compute([x**2 - y, x * y - 1], [x, y], order="grevlex")
    for g in basis:
        assert basis.reduce(g).is_zero and basis.contains(g)
    # A combination of the inputs is a member; its shift by 1 reduces to 1.
    member = (x + y) * (x**2 - y) + 3 * (x * y - 1)
    assert basis.contains(member) and not basis.contains(member + 1)
    assert basis.reduce(member + 1).terms() == [((0, 0), 1)]
    # A GbPoly argument is read by slot: y² + z over [y, z] is x² + y here,
    # and the remainder 2y carries the basis's variables.
    r = basis.reduce(expr_to_gbpoly(y**2 + z, [y, z]))
    assert r.variables() == [x, y] and r.terms() == [((0, 1), 2)]
    with pytest.raises(TypeError, match="^expected a GbPoly or an Expr$"):
        basis.reduce(5)
    with pytest.raises(ValueError, match="^not a polynomial: free symbol 'z' not in variable list$"):
        basis.contains(x + z)


def test_polynomials_of_another_slot_count_are_refused(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    basis = GroebnerBasis.compute([x - y], [x, y])
    three = expr_to_gbpoly(x - y, [x, y, z])
    for query in (basis.reduce, basis.contains):
        with pytest.raises(ValueError, match="^GbPoly has 3 variables but the basis has 2$"):
            query(three)
    with pytest.raises(ValueError, match="^GbPoly has 3 variables but the basis has 2$"):
        GroebnerBasis.compute_raw([expr_to_gbpoly(x, [x, y]), three])


def test_sequence_protocol_and_fresh_copies(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    basis = GroebnerBasis.compute([x - z, y - z**2], [x, y, z])
    n = len(basis)
    assert n == 2
    assert basis[-1].terms() == basis[n - 1].terms() and basis[0].terms() == list(basis)[0].terms()
    assert basis[0] is not basis[0] and basis.polynomials()[0] is not basis.polynomials()[0]
    assert [g.terms() for g in basis.polynomials()] == [g.terms() for g in basis]
    for bad in (n, -n - 1, 2**70):
        with pytest.raises(IndexError, match="^GroebnerBasis index out of range$"):
            basis[bad]
    with pytest.raises(TypeError, match="^argument 'index': "):
        basis["0"]
    assert all(g.variables() == [x, y, z] for g in basis)


def test_to_exprs_names_and_refusals(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    inputs = [x - z, y - z**2]
    basis = GroebnerBasis.compute(inputs, [x, y, z])
    exprs = basis.to_exprs()
    assert [expr_to_gbpoly(e, [x, y, z]).terms() for e in exprs] == [g.terms() for g in basis]
    assert basis.to_exprs([]) == exprs
    a, b, c = p.symbol("a"), p.symbol("b"), p.symbol("c")
    renamed = basis.to_exprs([a, b, c])
    assert [expr_to_gbpoly(e, [a, b, c]).terms() for e in renamed] == [g.terms() for g in basis]
    with pytest.raises(ValueError) as info:
        basis.to_exprs([x, y])
    assert str(info.value) == "basis is over more variables than the 2 named; pass the full vars list it was built with"
    with pytest.raises(TypeError, match="^argument 'vars': Can't extract `str` to `Vec`$"):
        basis.to_exprs("xyz")


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda x: GroebnerBasis.compute([], [x]),
         "GroebnerBasis.compute requires at least one polynomial and one variable"),
        (lambda x: GroebnerBasis.compute([x], []),
         "GroebnerBasis.compute requires at least one polynomial and one variable"),
        (lambda x: GroebnerBasis.compute_f5([], [x]),
         "GroebnerBasis.compute_f5 requires at least one polynomial and one variable"),
        (lambda x: GroebnerBasis.compute_raw([]), "GroebnerBasis.compute_raw requires at least one GbPoly"),
        (lambda x: GroebnerBasis.compute([veltrane.exp(x)], [x]),
         "not a polynomial: function 'exp' is not a polynomial"),
    ],
)
def test_value_errors(p, call, message):
    with pytest.raises(ValueError) as info:
        call(p.symbol("x"))
    assert str(info.value) == message


@pytest.mark.parametrize(
    "call, prefix",
    [
        (lambda x: GroebnerBasis.compute("x", [x]), "argument 'polys': Can't extract `str` to `Vec`"),
        (lambda x: GroebnerBasis.compute([x], [x, 1]), "argument 'vars': "),
        (lambda x: GroebnerBasis.compute([x], [x], order=2), "argument 'order': "),
        (lambda x: GroebnerBasis.compute([x], [x], params="a"), "argument 'params': Can't extract"),
        (lambda x: GroebnerBasis.compute_raw([x]), "argument 'gb_polys': "),
        (lambda x: GroebnerBasis.compute([x]), "GroebnerBasis.compute() missing 1 required positional argument"),
        (lambda x: GroebnerBasis(), "No constructor defined"),
    ],
)
def test_type_errors(p, call, prefix):
    with pytest.raises(TypeError) as info:
        call(p.symbol("x"))
    assert str(info.value).startswith(prefix)


def test_expressions_of_another_pool_are_refused(p):
    other = ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    ox = other.symbol("x")
    for call in (lambda: GroebnerBasis.compute([x, ox], [x]), lambda: GroebnerBasis.compute([x], [ox]),
                 lambda: GroebnerBasis.compute_f5([x * y], [x, ox])):
        with pytest.raises(veltrane.PoolError):
            call()
    basis = GroebnerBasis.compute([x * y - 1], [x, y])
    for call in (lambda: basis.reduce(ox), lambda: basis.contains(ox), lambda: basis.eliminate([ox]),
                 lambda: basis.to_exprs([x, ox])):
        with pytest.raises(veltrane.PoolError):
            call()


def test_too_deep_expressions_are_refused(p):
    x, y = p.symbol("x"), p.symbol("y")
    deep = x
    for _ in range(1100):
        deep = deep * x + 1
    basis = GroebnerBasis.compute([x - 1], [x, y])
    for call in (lambda: GroebnerBasis.compute([x, deep], [x]), lambda: GroebnerBasis.compute_f5([deep], [x]),
                 lambda: basis.reduce(deep), lambda: basis.contains(deep)):
        with pytest.raises(veltrane.DepthLimitError) as info:
            call()
        assert info.value.code == "E-DEPTH-001"


def test_the_budget_stops_a_computation(p):
    eqs, xs = katsura(p, 4)
    veltrane.push_budget(wall_ms=0)
    try:
        for compute in (GroebnerBasis.compute, GroebnerBasis.compute_f5):
            with pytest.raises(veltrane.BudgetExceededError) as info:
                compute(eqs, xs, "grevlex")
            assert info.value.code == "E-BUDGET-001"
    finally:
        veltrane.pop_budget()
    assert generates(GroebnerBasis.compute(eqs, xs, "grevlex"), eqs)


# katsura-9 runs for seconds in grevlex (katsura-8 for a few tenths, which a
# fast machine can finish before a timer set at 0.3 s fires), so the stop
# below always lands in a running computation.
def test_request_cancel_from_another_thread_stops_a_running_katsura_9(p):
    eqs, xs = katsura(p, 9)
    timer = threading.Timer(0.1, veltrane.request_cancel)
    timer.start()
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            GroebnerBasis.compute(eqs, xs, "grevlex")
    finally:
        timer.join()
        veltrane.clear_cancel()
    x, y = p.symbol("x"), p.symbol("y")
    assert generates(GroebnerBasis.compute([x**2 + y**2 - 1, x - y], [x, y]), [x**2 + y**2 - 1, x - y])


def test_ctrl_c_stops_a_running_computation(p):
    eqs, xs = katsura(p, 9)
    killer = subprocess.Popen(["sh", "-c", f"sleep 0.2; kill -INT {os.getpid()}"])
    try:
        with pytest.raises(KeyboardInterrupt):
            GroebnerBasis.compute_f5(eqs, xs, "grevlex")
    finally:
        killer.wait()
    # The flag the interrupt set is cleared again.
    assert not veltrane.is_cancelled()
