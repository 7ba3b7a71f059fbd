"""Bad arguments get an error that names the argument and says what is wrong;
point, bound and value arguments take Python ints and Fractions; integers
beyond the interpreter's decimal-digit limit convert exactly; every public
function and class documents itself."""
from fractions import Fraction

import pytest

import veltrane as v


@pytest.fixture
def p():
    return v.ExprPool()


def _ode(p):
    x = p.symbol("x")
    return v.ODE([x], [x], p.symbol("t"))


def _mod7(p):
    return v.modular_reduce(v.MultiPoly.from_symbolic(p.symbol("x") + 1, [p.symbol("x")]), 7)


@pytest.mark.parametrize("call, error, text", [
    (lambda p: v.euler_maclaurin(1 / p.symbol("k", v.Domain.Integer) ** 2, p.symbol("k", v.Domain.Integer), 1,
                                 p.symbol("n", v.Domain.Integer), corrections=10),
     ValueError, "argument 'corrections': at most 8 Bernoulli correction terms are supported (got 10)"),
    (lambda p: v.ode_integrate_rk4(_ode(p), [1.0], 0.0, 1.0, h=0.0),
     ValueError, "argument 'h' must be a positive finite step size (got 0.0)"),
    (lambda p: v.ode_integrate_rk4(_ode(p), [1.0], 0.0, 1.0, h=-0.1),
     ValueError, "argument 'h' must be a positive finite step size (got -0.1)"),
    (lambda p: v.modular_lift_crt([_mod7(p), _mod7(p)], [7, 7]),
     ValueError, "argument 'primes': the primes must be distinct (7 appears twice)"),
    (lambda p: v.Matrix([[p.symbol("x"), None]]),
     TypeError, "argument 'rows': entry (0, 1) must be an Expr or a number, got builtins.NoneType"),
    (lambda p: v.ODE([p.symbol("x") + 1], [p.symbol("x")], p.symbol("t")),
     TypeError, "argument 'state_vars': expected a symbol, got (x + 1)"),
    (lambda p: v.ODE([p.symbol("x")], [p.symbol("x")], p.symbol("t") + 1),
     TypeError, "argument 'time_var': expected a symbol, got (t + 1)"),
    (lambda p: v.asymptotic_expand(1 / (p.symbol("n") + 1), p.symbol("n"), 100),
     ValueError, "argument 'n_terms': at most 40 terms can be computed (got 100)"),
    (lambda p: v.UniPoly.from_coefficients([1, 2], p.symbol("x") + 1),
     TypeError, "argument 'var': expected a symbol, got (x + 1)"),
    (lambda p: v.series(v.sin(p.symbol("x")), p.symbol("x") + 1, 0, 5),
     TypeError, "argument 'var': expected a symbol, got (x + 1)"),
    (lambda p: v.series(v.sin(p.symbol("x")), "x", 0, 5),
     TypeError, "argument 'var': expected a symbol, got builtins.str"),
    (lambda p: v.apart(1 / (p.symbol("x") * (p.symbol("x") + 1)), p.symbol("x") + 1),
     TypeError, "argument 'var': expected a symbol, got (x + 1)"),
    (lambda p: v.cancel(1 / (p.symbol("x") * (p.symbol("x") + 1)), [p.symbol("x") + 1]),
     TypeError, "argument 'vars': expected a symbol, got (x + 1)"),
    (lambda p: v.multilimit(p.symbol("x") * p.symbol("y"), p.symbol("x") + 1, p.symbol("y"), 0, 0),
     TypeError, "argument 'x': expected a symbol, got (x + 1)"),
    (lambda p: v.limit(p.symbol("x"), p.symbol("x"), None),
     OverflowError, "argument 'point': integer literal out of range or invalid: None"),
    (lambda p: v.q_zeilberger(p.func("qbinomial", [p.symbol("n"), p.symbol("k")]), p.integer(7), p.symbol("n"),
                              p.symbol("k")),
     TypeError, "argument 'q': expected a symbol, got 7"),
])
def test_bad_arguments_are_named(p, call, error, text):
    with pytest.raises(error) as info:
        call(p)
    assert str(info.value) == text


def _sines(leaf, levels):
    for _ in range(levels):
        leaf = v.sin(leaf)
    return leaf


# Expressions in every position: the variable q, a variable, a value of a
# mapping, a bound, an item of a list.
@pytest.mark.parametrize("call", [
    lambda p, x: v.q_zeilberger(p.func("qbinomial", [p.symbol("n"), x]), _sines(p.symbol("q"), 3000),
                                p.symbol("n"), x),
    lambda p, x: v.diff(x, _sines(x, 3000)),
    lambda p, x: v.subs(x, {x: _sines(x, 3000)}),
    lambda p, x: v.sum_definite(x, x, 0, _sines(x, 3000)),
    lambda p, x: v.compile_expr(x, [x, _sines(x, 3000)]),
])
def test_every_expression_argument_passes_the_depth_guard(p, call):
    with pytest.raises(v.DepthLimitError) as info:
        call(p, p.symbol("k"))
    assert info.value.code == "E-DEPTH-001"
    for text in (str(info.value), repr(info.value)):
        assert "nesting depth 3001 exceeds the limit of 2048" in text


def _one_argument_each(p):
    x, y = p.symbol("x"), p.symbol("y")
    return [
        lambda pt: v.limit(x ** 2 + 1, x, pt).value,
        lambda pt: v.integrate_definite(x, x, 0, pt).value,
        lambda pt: v.integrate_definite(x, x, pt, 1).value,
        lambda pt: repr(v.series(x ** 2, x, pt, 3)),
        lambda pt: v.multilimit(x + y, x, y, pt, 1)["value"],
        lambda pt: repr(v.ODE([x], [x], p.symbol("t")).with_ic(x, pt)),
    ]


@pytest.mark.parametrize("number, as_expr", [
    (0, lambda p: p.integer(0)),
    (3, lambda p: p.integer(3)),
    (-2 ** 70, lambda p: p.integer(-2 ** 70)),
    (Fraction(1, 2), lambda p: p.float(0.5)),
])
@pytest.mark.parametrize("which", range(6))
def test_points_and_bounds_take_ints_and_fractions(p, number, as_expr, which):
    # A Python number gives the same answer as the Expr it converts to.
    call = _one_argument_each(p)[which]
    assert call(number) == call(as_expr(p))


def test_points_give_exact_answers(p):
    x = p.symbol("x")
    assert v.limit(v.sin(x) / x, x, 0).value == p.integer(1)
    assert v.integrate_definite(x, x, 0, 1).value == p.rational(1, 2)
    assert v.multilimit(x * p.symbol("y"), x, p.symbol("y"), 2, 3)["value"] == p.integer(6)


BIG = 10 ** 5000 + 7  # past the interpreter's 4,300-digit limit on str(int)


def test_integers_past_the_decimal_digit_limit_convert_exactly():
    assert v.Fps.constant(BIG).coeff(0) == BIG
    assert v.Fps.constant(Fraction(BIG, 3)).coeff(0) == Fraction(BIG, 3)
    assert v.nt_isprime(10 ** 5000) is False
    relation = v.guess_relation([BIG, 1], precision_bits=64)
    assert relation is None or len(relation) == 2


def _public_names():
    return [n for n in v.__all__ if callable(getattr(v, n))
            and not (isinstance(getattr(v, n), type) and issubclass(getattr(v, n), BaseException))]


@pytest.mark.parametrize("name", _public_names())
def test_every_public_function_and_class_has_a_docstring(name):
    doc = getattr(v, name).__doc__
    assert doc is not None and doc.strip(), name
