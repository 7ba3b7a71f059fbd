"""ParametricGroebnerBasis and ParametricGbPoly: generic bases over ℚ(params)
with their conditions, membership, ideal comparison, elimination, the
expressions they hand back, and the refusals of bad input. Every basis is
checked a second way: its inputs reduce to zero, and its expressions
convert back into members."""

import threading
import time
from fractions import Fraction

import pytest

import veltrane
from veltrane import ExprPool, ParametricGbPoly, ParametricGroebnerBasis

compute = ParametricGroebnerBasis.compute


@pytest.fixture
def p():
    return ExprPool()


def syms(p, names):
    return [p.symbol(n) for n in names]


def two_lines(p):
    x, y, a, c, d = syms(p, "xyacd")
    return [a * x - y, c * x + d * y - 1], [x, y], [a, c, d]


def test_a_single_line_and_its_condition(p):
    x, a = syms(p, "xa")
    b = compute([a * x - 1], [x], [a])
    assert len(b) == 1 and b.n_params == 1 and b.order == "lex"
    assert repr(b) == "ParametricGroebnerBasis(n_generators=1, n_params=1, n_conditions=1)"
    assert b.conditions() == [a]
    (g,) = b.to_exprs()
    assert g == x + (-1) * a**-1 or g == p.add([p.mul([p.integer(-1), a**-1]), x])
    assert b.contains(a * x - 1) and b.contains(g)
    assert not b.contains(x)
    assert b.variables() == [x] and b.parameters() == [a]


def test_two_lines_over_three_parameters(p):
    polys, vars_, params = two_lines(p)
    b = compute(polys, vars_, params, "lex")
    assert all(b.contains(q) for q in polys)
    # Conditions, sorted by their terms: c and a (the inputs made monic) and
    # a·d + c (the remainder of their S-polynomial made monic).
    a, c, d = params
    assert [str(q) for q in b.conditions()] == [str(c), str(c + a * d), str(a)]
    for e in b.to_exprs():
        assert b.contains(e)
    for q in b:
        assert isinstance(q, ParametricGbPoly) and q.n_vars == 2 and q.n_params == 3
        assert b.reduce(q).is_zero


def test_generic_basis_of_two_lines_in_one_parameter(p):
    x, y, a = syms(p, "xya")
    b = compute([a * x - y, x + y - 1], [x, y], [a])
    assert [str(c) for c in b.conditions()] == [str(a + 1), str(a)]
    first, second = b.polynomials()
    assert first.n_terms == 2 and second.n_terms == 2
    # x − 1/(a + 1): substituting the parameter back gives a member of the ideal.
    assert b.contains(first.to_expr()) and b.contains(second)


def test_reduce_gives_the_remainder(p):
    x, a = syms(p, "xa")
    b = compute([a * x - 1], [x], [a])
    r = b.reduce(x**2 + x)
    assert isinstance(r, ParametricGbPoly) and r.n_terms == 1
    ((exps, coeff),) = r.terms()
    assert exps == (0,)
    # (a + 1)/a²: the remainder and x² + x differ by a member.
    assert b.contains(x**2 + x - r.to_expr())
    assert repr(r) == "ParametricGbPoly(n_terms=1, n_params=1)"
    assert r.variables() == [x] and r.parameters() == [a]


def test_ideal_comparison(p):
    x, y, a = syms(p, "xya")
    b1 = compute([a * x - 1], [x], [a])
    b2 = compute([a**2 * x - a], [x], [a])
    assert b1.equals_ideal(b2) and b2.equals_ideal(b1) and b1.contains_ideal(b2)
    wider = compute([a * x - 1], [x, y], [a])
    assert not b1.equals_ideal(wider) and not b1.contains_ideal(wider)
    with pytest.raises(TypeError, match="argument 'other'"):
        b1.equals_ideal([a * x - 1])


def test_orders_and_an_unknown_name(p):
    polys, vars_, params = two_lines(p)
    for order, name in [(None, "lex"), ("grevlex", "grevlex"), ("GRLEX", "grlex")]:
        b = compute(polys, vars_, params, order)
        assert b.order == name
        assert all(b.contains(q) for q in polys)
    with pytest.raises(ValueError, match="unknown monomial order 'bogus'"):
        compute(polys, vars_, params, "bogus")


def test_empty_parameter_list_computes_over_q(p):
    x, y = syms(p, "xy")
    b = compute([x**2 + y**2 - 1, x - y], [x, y], [])
    assert b.n_params == 0 and b.conditions() == []
    assert b.contains(2 * y**2 - 1) and not b.contains(y)


def test_constant_generator_gives_the_unit_ideal(p):
    x, a = syms(p, "xa")
    b = compute([x, a], [x], [a])
    assert len(b) == 1 and b.conditions() == [a]
    assert b.contains(x**5 + 3)


def test_elimination(p):
    x, y, a = syms(p, "xya")
    b = compute([a * x - y, x + y - 1], [x, y], [a])
    e = b.eliminate([x])
    assert len(e) == 1 and str(e.conditions()) == str(b.conditions())
    assert all(0 == exps[0] for q in e for exps, _ in q.terms())
    assert len(b.eliminate([])) == len(b)
    msg = "parameters cannot be eliminated"
    for bad in (a, x + 1, p.symbol("z")):
        with pytest.raises(ValueError, match=msg):
            b.eliminate([bad])
    # x² − a²y is in the ideal of {x − a·t, y − t²}; over [x, t, y] or in
    # grevlex no generator of the basis is free of t.
    t = p.symbol("t")
    for vs, order in [([x, t, y], "lex"), ([t, x, y], "grevlex")]:
        with pytest.raises(ValueError, match="^eliminate\\(\\) needs a lex basis whose first variables"):
            compute([x - a * t, y - t**2], vs, [a], order).eliminate([t])
    assert len(compute([x - a * t, y - t**2], [t, x, y], [a], "lex").eliminate([t])) == 1


def test_subscript_and_iteration(p):
    x, y, a = syms(p, "xya")
    b = compute([a * x - y, x + y - 1], [x, y], [a])
    assert b[-1].to_expr() == b[1].to_expr() and b[0].to_expr() == list(b)[0].to_expr()
    for i in (2, -3, 2**70):
        with pytest.raises(IndexError, match="ParametricGroebnerBasis index out of range"):
            b[i]
    with pytest.raises(TypeError, match="argument 'index'"):
        b["0"]
    assert b[0] is not b[0]


def test_values_and_vanishing_conditions(p):
    polys, vars_, params = two_lines(p)
    a = params[0]
    b = compute(polys, vars_, params)
    assert b.is_regular_at([1, 2, Fraction(1, 3)])
    assert not b.is_regular_at([0, 1, 1])
    assert b.vanishing_conditions([0, 1, 1]) == [a]
    assert b.vanishing_conditions([1, 2, 3]) == []
    with pytest.raises(veltrane.ParamGroebnerError) as info:
        b.is_regular_at([1, 2])
    assert info.value.code == "E-PARAMGB-003"
    assert "specialisation needs one value per parameter: expected 3, got 2" in str(info.value)
    with pytest.raises(TypeError):
        b.is_regular_at([1.5, 2, 3])
    with pytest.raises(TypeError):
        b.vanishing_conditions("123")


@pytest.mark.parametrize("polys, vars_, params, exc, text", [
    (lambda x, y, a: [], lambda x, y, a: [x], lambda x, y, a: [a], ValueError,
     "a parametric Gröbner basis needs at least one polynomial and one variable"),
    (lambda x, y, a: [x], lambda x, y, a: [], lambda x, y, a: [a], ValueError,
     "a parametric Gröbner basis needs at least one polynomial and one variable"),
    (lambda x, y, a: [a * x], lambda x, y, a: [x, a], lambda x, y, a: [a], ValueError,
     "a symbol cannot be both a ring variable and a coefficient-field parameter"),
    (lambda x, y, a: [x * y], lambda x, y, a: [x], lambda x, y, a: [a], ValueError,
     "not a polynomial: free symbol 'y' is neither a ring variable nor a parameter"),
    (lambda x, y, a: [x**-1], lambda x, y, a: [x], lambda x, y, a: [a], ValueError,
     "not a polynomial: negative exponent -1 on a ring variable"),
    (lambda x, y, a: [veltrane.sin(x)], lambda x, y, a: [x], lambda x, y, a: [a], ValueError,
     "not a polynomial: function 'sin' is not a polynomial"),
    (lambda x, y, a: "x", lambda x, y, a: [x], lambda x, y, a: [a], TypeError,
     "argument 'polys': Can't extract `str` to `Vec`"),
    (lambda x, y, a: [x], lambda x, y, a: [x], lambda x, y, a: [1], TypeError, "argument 'params'"),
])
def test_compute_refusals(p, polys, vars_, params, exc, text):
    x, y, a = syms(p, "xya")
    with pytest.raises(exc) as info:
        compute(polys(x, y, a), vars_(x, y, a), params(x, y, a))
    assert text in str(info.value)


def test_member_argument_refusals(p):
    x, y, a = syms(p, "xya")
    b = compute([a * x - 1], [x], [a])
    with pytest.raises(TypeError, match="expected a ParametricGbPoly or an Expr"):
        b.contains(3)
    with pytest.raises(ValueError, match="not a polynomial: free symbol 'y'"):
        b.reduce(y)
    other = compute([a * x - y], [x, y], [a])
    with pytest.raises(ValueError, match="ParametricGbPoly has 2 variables and 1 parameters but the basis has 1 and 1"):
        b.contains(other[0])
    with pytest.raises(veltrane.PoolError):
        b.contains(ExprPool().symbol("x"))
    with pytest.raises(veltrane.PoolError):
        compute([a * x - 1], [ExprPool().symbol("x")], [a])
    with pytest.raises(TypeError, match="No constructor defined"):
        ParametricGroebnerBasis()
    with pytest.raises(TypeError, match="No constructor defined"):
        ParametricGbPoly()


def test_deep_expressions_are_refused(p):
    x, a = syms(p, "xa")
    deep = x
    for _ in range(2100):
        deep = veltrane.sin(deep)
    with pytest.raises(veltrane.DepthLimitError):
        compute([deep], [x], [a])
    b = compute([a * x - 1], [x], [a])
    with pytest.raises(veltrane.DepthLimitError):
        b.contains(deep)


def test_the_budget_stops_the_run(p):
    w, x, y, z, a = syms(p, "wxyza")
    katsura = [a * w**2 + 2 * x**2 + 2 * y**2 + 2 * z**2 - w, 2 * w * x + 2 * x * y + 2 * y * z - x,
               x**2 + 2 * w * y + 2 * x * z - y, w + 2 * x + 2 * y + 2 * z - 1]
    veltrane.push_budget(max_steps=2)
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            compute(katsura, [w, x, y, z], [a], "grevlex")
    finally:
        veltrane.pop_budget()
    b = compute(katsura, [w, x, y, z], [a], "grevlex")
    assert all(b.contains(q) for q in katsura)


def katsura_a(p, n):
    """Katsura-n with the coefficient of x0² the parameter a, and its variables."""
    xs = [p.symbol(f"x{i}") for i in range(n + 1)]
    a = p.symbol("a")

    def u(i):
        return xs[abs(i)] if abs(i) <= n else p.integer(0)
    eqs = [p.add([u(l) * u(m - l) for l in range(-n, n + 1)]) - xs[m] for m in range(n)]
    eqs[0] = eqs[0] + (a - 1) * xs[0]**2
    eqs.append(p.add([xs[0]] + [2 * v for v in xs[1:]]) - 1)
    return eqs, xs, a


def test_request_cancel_from_another_thread_stops_the_run(p):
    # katsura-4 with a parameter in lex runs for far longer than seconds.
    eqs, xs, a = katsura_a(p, 4)
    timer = threading.Timer(0.1, veltrane.request_cancel)
    timer.start()
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            compute(eqs, xs, [a], "lex")
    finally:
        timer.join()
        veltrane.clear_cancel()


def test_katsura_3_with_a_parameter_in_lex(p):
    eqs, xs, a = katsura_a(p, 3)
    b = compute(eqs, xs, [a], "lex")
    assert all(b.contains(q) for q in eqs)
    assert len(b) == 4 and a in b.conditions()
    # At a regular point the specialised basis is the ℚ basis of the
    # specialised inputs, element for element.
    for value in (3, Fraction(-2, 5)):
        assert b.is_regular_at([value])
        q = p.rational(value.numerator, value.denominator) if isinstance(value, Fraction) else p.integer(value)
        direct = veltrane.GroebnerBasis.compute([veltrane.subs(e, {a: q}) for e in eqs], xs, "lex")
        s = b.specialize([value])
        assert sorted(str(e) for e in s.to_exprs()) == sorted(str(e) for e in direct.to_exprs())


def same_basis(b1, b2):
    """Two ℚ-bases generate the same ideal: each contains the other's generators."""
    return all(b2.contains(q) for q in b1.to_exprs()) and all(b1.contains(q) for q in b2.to_exprs())


def test_specialisation_equals_the_basis_of_the_specialised_inputs(p):
    polys, vars_, params = two_lines(p)
    b = compute(polys, vars_, params, "lex")
    a, c, d = params
    for point in ([1, 2, 3], [Fraction(1, 2), -1, 5]):
        s = b.specialize(point)
        assert isinstance(s, veltrane.GroebnerBasis) and s.order == "lex"
        assert s.variables() == vars_
        va, vc, vd = (p.rational(q.numerator, q.denominator) if isinstance(q, Fraction) else q for q in point)
        x, y = vars_
        direct = veltrane.GroebnerBasis.compute([va * x - y, vc * x + vd * y - 1], vars_, "lex")
        assert same_basis(s, direct)
        # Both are reduced and monic: the same elements.
        assert sorted(str(e) for e in s.to_exprs()) == sorted(str(e) for e in direct.to_exprs())


def test_specialisation_on_the_degeneracy_locus(p):
    polys, vars_, params = two_lines(p)
    x, y = vars_
    b = compute(polys, vars_, params, "lex")
    with pytest.raises(veltrane.ParamGroebnerError) as info:
        b.specialize([0, 1, 1])
    assert info.value.code == "E-PARAMGB-004"
    assert "1 of the basis's conditions vanish there" in str(info.value)
    assert info.value.remediation.startswith("compute the basis directly over ℚ")
    s = b.specialize([0, 1, 1], verify=True)
    assert same_basis(s, veltrane.GroebnerBasis.compute([x - 1, y], [x, y]))
    # Parallel lines (a·d + c = 0): the check over ℚ fails.
    with pytest.raises(veltrane.ParamGroebnerError, match="E-PARAMGB-004"):
        b.specialize([1, -1, 1], verify=True)
    with pytest.raises(veltrane.ParamGroebnerError, match="expected 3, got 2"):
        b.specialize([1, 2], verify=True)
    with pytest.raises(TypeError, match="argument 'verify'"):
        b.specialize([1, 2, 3], verify=1)


def test_specialising_one_polynomial(p):
    x, a = syms(p, "xa")
    b = compute([a * x - 1], [x], [a])
    (g,) = b
    s = g.specialize([Fraction(2, 3)])
    assert isinstance(s, veltrane.GbPoly) and s.n_vars == 1
    assert s.terms() == [((0,), Fraction(-3, 2)), ((1,), 1)]
    with pytest.raises(veltrane.ParamGroebnerError) as info:
        g.specialize([0])
    assert info.value.code == "E-PARAMGB-004"
    assert "degeneracy locus: 0 of the basis's conditions vanish there" in str(info.value)
    with pytest.raises(veltrane.ParamGroebnerError, match="E-PARAMGB-003"):
        g.specialize([1, 2])


def test_groebner_basis_compute_hands_parameters_over(p):
    x, y, a = syms(p, "xya")
    b = veltrane.GroebnerBasis.compute([a * x - y, x + y - 1], [x, y], "lex", [a])
    assert isinstance(b, ParametricGroebnerBasis) and len(b.conditions()) == 2
    plain = veltrane.GroebnerBasis.compute([x - y, x + y - 1], [x, y], params=[])
    assert isinstance(plain, veltrane.GroebnerBasis)
    assert same_basis(plain, b.specialize([1]))
