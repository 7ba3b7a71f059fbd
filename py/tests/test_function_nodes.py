"""The function-node constructors: one node each, under the registry's name,
with no evaluation; argument order, keywords and refusals."""

import pytest

import veltrane
from veltrane import ExprPool

POOL_ERROR = ("expressions belong to different ExprPool instances; combine only symbols and values created "
              "from the same pool")

# Python function -> node name, for every one-argument constructor.
UNARY = {
    "sin": "sin", "cos": "cos", "exp": "exp", "log": "log", "sqrt": "sqrt", "conjugate": "conjugate", "re": "re",
    "im": "im", "arg": "arg", "tan": "tan", "sinh": "sinh", "cosh": "cosh", "tanh": "tanh", "asin": "asin",
    "acos": "acos", "atan": "atan", "asinh": "asinh", "acosh": "acosh", "atanh": "atanh", "erf": "erf",
    "erfc": "erfc", "exp_integral_ei": "Ei", "log_integral": "li", "sin_integral": "Si", "cos_integral": "Ci",
    "sinh_integral": "Shi", "cosh_integral": "Chi", "abs": "abs", "sign": "sign", "floor": "floor",
    "ceil": "ceil", "round": "round", "gamma": "gamma", "lambert_w": "lambert_w", "digamma": "digamma",
    "bessel_j0": "bessel_j0", "bessel_j1": "bessel_j1", "trigamma": "trigamma", "fresnels": "fresnels",
    "fresnelc": "fresnelc", "dilog": "dilog", "heaviside": "heaviside", "dirac_delta": "diracdelta",
}


@pytest.fixture
def p():
    return ExprPool()


@pytest.mark.parametrize("name, node_name", sorted(UNARY.items()))
def test_unary_constructors_build_one_node(p, name, node_name):
    x = p.symbol("x")
    fn = getattr(veltrane, name)
    e = fn(x)
    assert e.node() == ["func", node_name, [x]]
    assert fn(expr=x) == e  # hash-consed: the same node again
    assert fn.__text_signature__ == "(expr)"
    with pytest.raises(TypeError, match="argument 'expr'"):
        fn(1)


def test_constructors_do_not_evaluate(p):
    assert veltrane.sin(p.integer(0)).node() == ["func", "sin", [p.integer(0)]]
    assert str(veltrane.gamma(p.integer(5))) == "gamma(5)"
    assert veltrane.sin(p.symbol("x")) != veltrane.sin(p.symbol("y"))


@pytest.mark.parametrize("bad", [0, 1.5, None, "x"])
def test_non_expr_arguments_are_refused(p, bad):
    with pytest.raises(TypeError, match="^argument 'expr': "):
        veltrane.sin(bad)


def test_derived_result_is_not_an_argument(p):
    x = p.symbol("x")
    with pytest.raises(TypeError, match="argument 'expr'"):
        veltrane.sin(veltrane.diff(x * x, x))


def test_elliptic_k_takes_m(p):
    x = p.symbol("x")
    assert veltrane.elliptic_k(m=x).node() == ["func", "EllipticK", [x]]
    with pytest.raises(TypeError, match="unexpected keyword argument 'expr'"):
        veltrane.elliptic_k(expr=x)


def test_elliptic_e_one_or_two_arguments(p):
    x, y = p.symbol("x"), p.symbol("y")
    one = veltrane.elliptic_e(x)
    assert one == veltrane.elliptic_e(x, None) == veltrane.elliptic_e(arg1=x, arg2=None)
    assert one.node() == ["func", "EllipticE", [x]]
    two = veltrane.elliptic_e(x, y)
    assert two != one and two.node() == ["func", "EllipticE", [x, y]]
    with pytest.raises(TypeError, match="argument 'arg2'"):
        veltrane.elliptic_e(x, 2)


@pytest.mark.parametrize("name, node_name, params", [
    ("atan2", "atan2", ("y", "x")),
    ("min", "min", ("a", "b")),
    ("max", "max", ("a", "b")),
    ("elliptic_f", "EllipticF", ("phi", "m")),
])
def test_binary_constructors_keep_argument_order(p, name, node_name, params):
    a, b = p.symbol("a"), p.symbol("b")
    fn = getattr(veltrane, name)
    assert fn(a, b).node() == ["func", node_name, [a, b]]
    assert fn(b, a) != fn(a, b)  # never sorted
    assert fn(**{params[0]: a, params[1]: b}) == fn(a, b)
    with pytest.raises(TypeError, match=f"argument '{params[1]}'"):
        fn(a, 1)
    with pytest.raises(veltrane.PoolError, match=f"^{POOL_ERROR}$"):
        fn(a, ExprPool().symbol("b"))


def test_elliptic_pi(p):
    n, phi, m = p.symbol("n"), p.symbol("phi"), p.symbol("m")
    assert veltrane.elliptic_pi(n, phi, m).node() == ["func", "EllipticPi", [n, phi, m]]
    with pytest.raises(TypeError, match="argument 'm'"):
        veltrane.elliptic_pi(n, phi, 3)


def test_piecewise(p):
    x = p.symbol("x")
    cond = p.lt(x, p.integer(0))
    e = veltrane.piecewise([(cond, -x)], x)
    assert e.node() == ["piecewise", [(cond, -x)], x]
    assert veltrane.piecewise((), x).node() == ["piecewise", [], x]  # no branches, any sequence
    assert veltrane.piecewise(branches=[(cond, x)], default=x).node()[0] == "piecewise"


@pytest.mark.parametrize("branches", ["ab", 5, [[1, 2]], [(1, 2)]])
def test_piecewise_refusals_name_branches(p, branches):
    x = p.symbol("x")
    if branches == [[1, 2]]:
        branches = [[p.lt(x, p.integer(0)), x]]  # a list, not a tuple
    with pytest.raises(TypeError, match="^argument 'branches': "):
        veltrane.piecewise(branches, x)


# Conditions that are predicates, and what is not one (a value given in the
# condition's place among them).
PREDICATE_CONDITIONS = [
    lambda p, x: p.lt(x, p.integer(0)),
    lambda p, x: veltrane.And(p.gt(x, p.integer(0)), p.lt(x, p.integer(1))),
    lambda p, x: veltrane.Not(p.pred_eq(x, p.integer(2))),
    lambda p, x: p.pred_true(),
    lambda p, x: veltrane.Exists(p.symbol("y"), p.gt(p.symbol("y"), x)),
]
NOT_PREDICATES = [
    (lambda p, x: x, "x"),
    (lambda p, x: p.integer(1), "1"),
    (lambda p, x: veltrane.sin(x), "sin(x)"),
    (lambda p, x: x + 1, "(x + 1)"),
]


@pytest.mark.parametrize("build", PREDICATE_CONDITIONS)
def test_piecewise_takes_predicate_conditions(p, build):
    x = p.symbol("x")
    cond = build(p, x)
    assert veltrane.piecewise([(cond, x)], -x).node() == ["piecewise", [(cond, x)], -x]


@pytest.mark.parametrize("build, text", NOT_PREDICATES)
def test_piecewise_refuses_a_condition_that_is_no_predicate(p, build, text):
    x = p.symbol("x")
    with pytest.raises(TypeError) as info:
        veltrane.piecewise([(p.lt(x, p.integer(-1)), x), (build(p, x), p.lt(x, p.integer(0)))], x)
    assert str(info.value).startswith(f"argument 'branches': the condition of branch 1 is {text}, which is not a "
                                      "predicate; each branch is a (condition, value) tuple")


def test_piecewise_tuple_of_wrong_length(p):
    x = p.symbol("x")
    with pytest.raises(ValueError, match="^expected tuple of length 2, but got tuple of length 3$"):
        veltrane.piecewise([(x, x, x)], x)
    with pytest.raises(TypeError, match="argument 'default'"):
        veltrane.piecewise([], 0)
    with pytest.raises(veltrane.PoolError):
        veltrane.piecewise([(x, x)], ExprPool().symbol("x"))


def test_constructor_over_the_depth_limit_builds_and_diff_refuses(p):
    e = p.symbol("x")
    for _ in range(2047):
        e = p.func("f", [e])
    deeper = veltrane.sin(e)  # depth 2049: building is not guarded
    with pytest.raises(veltrane.DepthLimitError) as info:
        veltrane.diff(deeper, p.symbol("x"))
    assert info.value.code == "E-DEPTH-001"
