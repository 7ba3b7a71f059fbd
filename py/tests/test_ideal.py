"""radical and primary_decomposition: certified answers read back as lex
bases over the call's variables, checked a second way (the primaries
intersect to the ideal, a radical holds the ideal and is its own radical),
the refusals with their codes, argument errors and stops."""

import threading

import pytest

import veltrane
from veltrane import GroebnerBasis


@pytest.fixture
def p():
    return veltrane.ExprPool()


def same_ideal(a, b):
    return all(a.contains(g) for g in b.polynomials()) and all(b.contains(g) for g in a.polynomials())


def basis(polys, vars_):
    return GroebnerBasis.compute(polys, vars_, "lex")


def katsura(p, n):
    us = [p.symbol(f"u{i}") for i in range(n + 1)]

    def u(i):
        i = abs(i)
        return us[i] if i <= n else p.integer(0)
    eqs = [p.add([u(l) * u(m - l) for l in range(-n, n + 1)]) - u(m) for m in range(n)]
    eqs.append(p.add([u(l) for l in range(-n, n + 1)]) - 1)
    return eqs, us


def test_radical_without_vars_uses_the_free_symbols(p):
    x, y = p.symbol("x"), p.symbol("y")
    r = veltrane.radical([x**2, y])
    assert r.order == "lex"
    assert [str(v) for v in r.variables()] == ["x", "y"]
    assert set(map(str, r.to_exprs())) == {"x", "y"}
    assert same_ideal(r, basis([x, y], [x, y]))


@pytest.mark.parametrize("make, expected", [
    (lambda x, y: [x**2, y**3], lambda x, y: [x, y]),
    (lambda x, y: [x**2 * y], lambda x, y: [x * y]),
    (lambda x, y: [x**2 * (y + 1)**3], lambda x, y: [x * (y + 1)]),
    (lambda x, y: [x**2 - 2 * x + 1, y**2 - 4 * y + 4], lambda x, y: [x - 1, y - 2]),
    (lambda x, y: [x * y, y**2 - y], lambda x, y: [x * y, y**2 - y]),
])
def test_radical_certified_answers(p, make, expected):
    x, y = p.symbol("x"), p.symbol("y")
    r = veltrane.radical(make(x, y), [x, y])
    assert same_ideal(r, basis(expected(x, y), [x, y]))
    # Second way: it holds the ideal and is its own radical.
    assert all(r.contains(g) for g in basis(make(x, y), [x, y]).polynomials())
    assert same_ideal(veltrane.radical(r.to_exprs(), [x, y]), r)


def test_radical_of_katsura_4_is_its_lex_basis(p):
    eqs, us = katsura(p, 4)
    assert same_ideal(veltrane.radical(eqs, us), basis(eqs, us))


def test_primary_decomposition_of_a_principal_ideal(p):
    x, y = p.symbol("x"), p.symbol("y")
    comps = veltrane.primary_decomposition([x**2 * y], [x, y])
    assert [repr(c) for c in comps] == ["PrimaryComponent(primary_generators=1, associated_generators=1)"] * 2
    primes = {str(c.associated_prime().to_exprs()[0]) for c in comps}
    assert primes == {str(x), str(y)}
    prim = {str(c.primary().to_exprs()[0]) for c in comps}
    assert prim == {str(x**2), str(y)}


@pytest.mark.parametrize("make, n", [
    (lambda x, y, z: [x**2, x * y], 2),
    (lambda x, y, z: [x * y, x * z], 3),
    (lambda x, y, z: [x * y, y**2 - y], 2),
    (lambda x, y, z: [x - y**2, y**3 - 2], 2),
])
def test_primaries_intersect_to_the_ideal(p, make, n):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    vars_ = [x, y, z][:n]
    comps = veltrane.primary_decomposition(make(x, y, z), vars_)
    assert comps
    for c in comps:
        q, prime = c.primary(), c.associated_prime()
        assert q.order == "lex" and prime.order == "lex"
        assert all(prime.contains(g) for g in q.polynomials())
    # The primaries intersect to the ideal.
    acc = comps[0].primary().to_exprs()
    for c in comps[1:]:
        acc = intersect(p, acc, c.primary().to_exprs(), vars_)
    assert same_ideal(basis(acc, vars_), basis(make(x, y, z), vars_))


def intersect(p, a, b, vars_):
    """A ∩ B by eliminating t from t·A + (1 − t)·B."""
    t = p.symbol("t_aux")
    gens = [t * f for f in a] + [(1 - t) * g for g in b]
    return GroebnerBasis.compute(gens, [t] + vars_, "lex").eliminate([t]).to_exprs()


def test_refusals_carry_their_codes_and_are_not_reused(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    with pytest.raises(veltrane.VeltraneError) as info:
        veltrane.primary_decomposition([x**2 - 2, y**2 - 2], [x, y])
    assert info.value.code == "E-IDEAL-006"
    assert str(info.value).startswith("[E-IDEAL-006] cannot certify a primary decomposition of this ideal")
    assert "no general algorithm is implemented" in info.value.remediation
    with pytest.raises(veltrane.VeltraneError) as info:
        veltrane.radical([x * y, x * z + y * z], [x, y, z])
    assert info.value.code == "E-IDEAL-005"
    assert str(info.value).startswith("[E-IDEAL-005] cannot certify √I for this ideal")
    assert info.value.remediation.startswith("radical is certified for monomial, principal and zero-dimensional")
    # A second failure on the same thread reports its own refusal.
    with pytest.raises(veltrane.VeltraneError) as info:
        veltrane.primary_decomposition([x * y, x * z + y * z], [x, y, z])
    assert info.value.code == "E-IDEAL-006"


def test_monomial_ceiling(p):
    xs = [p.symbol(f"a{i}") for i in range(18)]
    eight = [xs[2 * i] * xs[2 * i + 1] for i in range(8)]
    assert len(veltrane.primary_decomposition(eight, xs[:16])) == 256
    nine = [xs[2 * i] * xs[2 * i + 1] for i in range(9)]
    with pytest.raises(veltrane.VeltraneError) as info:
        veltrane.primary_decomposition(nine, xs)
    assert info.value.code == "E-IDEAL-006"
    assert "component ceiling" in str(info.value)


def test_argument_errors(p):
    x = p.symbol("x")
    cases = [
        (lambda: veltrane.radical([]), ValueError, "radical requires at least one polynomial"),
        (lambda: veltrane.radical([], []), ValueError, "radical requires at least one polynomial"),
        (lambda: veltrane.radical([p.integer(1)]), ValueError, "radical: no free symbols found to use as variables"),
        (lambda: veltrane.radical([x], []), ValueError, "radical requires at least one variable"),
        (lambda: veltrane.primary_decomposition([x], []), ValueError,
         "primary_decomposition requires at least one polynomial and one variable"),
        (lambda: veltrane.primary_decomposition([], [x]), ValueError,
         "primary_decomposition requires at least one polynomial and one variable"),
        (lambda: veltrane.radical("x"), TypeError, "argument 'polys': Can't extract `str` to `Vec`"),
        (lambda: veltrane.primary_decomposition([x], "x"), TypeError, "argument 'vars': Can't extract `str` to `Vec`"),
        (lambda: veltrane.radical([veltrane.sin(x)], [x]), ValueError, "not a polynomial: "),
    ]
    for call, exc, text in cases:
        with pytest.raises(exc) as info:
            call()
        assert str(info.value).startswith(text)
    with pytest.raises(TypeError, match="^No constructor defined$"):
        veltrane.PrimaryComponent()


def test_foreign_pool_and_deep_input(p):
    x = p.symbol("x")
    other = veltrane.ExprPool().symbol("y")
    with pytest.raises(veltrane.PoolError):
        veltrane.radical([x, other])
    deep = x
    for _ in range(3000):
        deep = deep * x + 1
    for call in (lambda: veltrane.radical([deep]), lambda: veltrane.primary_decomposition([deep], [x])):
        with pytest.raises(veltrane.DepthLimitError):
            call()


# katsura-9 runs for seconds, so the stop lands in a running computation.
def test_request_cancel_stops_a_running_radical(p):
    eqs, us = katsura(p, 9)
    timer = threading.Timer(0.1, veltrane.request_cancel)
    timer.start()
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            veltrane.radical(eqs, us)
    finally:
        timer.join()
        veltrane.clear_cancel()
    x = p.symbol("x")
    assert veltrane.radical([x**3], [x]).to_exprs()[0] == x
