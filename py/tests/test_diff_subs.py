"""diff, diff_forward, grad, jacobian, subs and eval_expr: results, their
refusals and the depth guard."""

import math

import pytest

import veltrane
from veltrane import ExprPool


@pytest.fixture
def p():
    return ExprPool()


def nested(p, depth):
    e = p.symbol("x")
    for _ in range(depth - 1):
        e = p.func("f", [e])
    return e


def test_diff_returns_the_simplified_derivative_with_its_log(p):
    x, y = p.symbol("x"), p.symbol("y")
    d = veltrane.diff(veltrane.sin(x) * x, x)
    assert isinstance(d, veltrane.DerivedResult)
    rules = [s["rule"] for s in d.steps]
    assert "product_rule" in rules and "diff_sin" in rules
    # The derivative checks out numerically against a central difference.
    at = {x: 0.7}
    h = 1e-6
    f = veltrane.sin(x) * x
    numeric = (veltrane.eval_expr(f, {x: 0.7 + h}) - veltrane.eval_expr(f, {x: 0.7 - h})) / (2 * h)
    assert veltrane.eval_expr(d, at) == pytest.approx(numeric, rel=1e-8)
    assert veltrane.diff(y, x).value == p.integer(0)


def test_diff_forward_log_starts_with_its_summary_step(p):
    x = p.symbol("x")
    d = veltrane.diff_forward(veltrane.sin(x), x)
    assert d.steps[0]["rule"] == "diff_forward" and d.steps[0]["before"] == "sin(x)"
    assert d.value == veltrane.cos(x)


@pytest.mark.parametrize("fn, build, code, text, remediation", [
    (veltrane.diff, lambda x: veltrane.trigamma(x), "E-DIFF-001", "cannot differentiate unknown function 'trigamma'",
     "replace a function of your own by its formula with subs, and abs, min or max by a piecewise expression, before differentiating"),
    (veltrane.diff_forward, lambda x: veltrane.trigamma(x), "E-DIFF-003", "diff_forward: unknown function 'trigamma'",
     "use diff for a function of several arguments such as atan2; replace a function of your own by its formula with subs, and abs, min or max by a piecewise expression, before differentiating"),
])
def test_diff_errors(p, fn, build, code, text, remediation):
    x = p.symbol("x")
    with pytest.raises(veltrane.DiffError) as info:
        fn(build(x), x)
    assert info.value.code == code
    assert info.value.remediation == remediation
    assert str(info.value) == f"[{code}] {text}\nRemediation: {remediation}"


# A refused derivative, and the rewriting its remediation names, which the
# named route then differentiates: (route refused, refused input, route
# advised, the input rewritten as advised, the words the advice holds).
def _abs_piecewise(p, x):
    return veltrane.piecewise([(p.lt(x, p.integer(0)), -x)], x)


REMEDIATIONS_THAT_WORK = [
    (veltrane.diff, lambda p, x: p.integer(2) ** x, veltrane.diff,
     lambda p, x: veltrane.exp(x * veltrane.log(p.integer(2))), "exp(exponent * log(base))"),
    (veltrane.diff, lambda p, x: x ** p.symbol("a"), veltrane.diff,
     lambda p, x: veltrane.exp(p.symbol("a") * veltrane.log(x)), "exp(exponent * log(base))"),
    (veltrane.diff_forward, lambda p, x: p.integer(2) ** x, veltrane.diff_forward,
     lambda p, x: veltrane.exp(x * veltrane.log(p.integer(2))), "exp(exponent * log(base))"),
    (veltrane.diff_forward, lambda p, x: veltrane.atan2(p.symbol("y"), x), veltrane.diff,
     lambda p, x: veltrane.atan2(p.symbol("y"), x), "use diff"),
    (veltrane.diff, lambda p, x: veltrane.abs(x), veltrane.diff, _abs_piecewise, "piecewise"),
    (veltrane.diff_forward, lambda p, x: veltrane.abs(x), veltrane.diff_forward, _abs_piecewise, "piecewise"),
    (veltrane.diff, lambda p, x: p.func("f", [x]), veltrane.diff,
     lambda p, x: veltrane.subs(p.func("f", [x]), {p.func("f", [x]): x ** 3}), "subs"),
]


@pytest.mark.parametrize("refused, build, advised, rewrite, words", REMEDIATIONS_THAT_WORK)
def test_diff_remediations_name_what_works(p, refused, build, advised, rewrite, words):
    x = p.symbol("x")
    with pytest.raises(veltrane.DiffError) as info:
        refused(build(p, x), x)
    assert words in info.value.remediation
    advised(rewrite(p, x), x)


def test_diff_forward_knows_every_registered_derivative(p):
    x = p.symbol("x")
    for fn in (veltrane.tan, veltrane.sinh, veltrane.erf):
        fwd, sym = veltrane.diff_forward(fn(x), x), veltrane.diff(fn(x), x)
        assert veltrane.eval_expr(fwd, {x: 0.4}) == pytest.approx(veltrane.eval_expr(sym, {x: 0.4}), rel=1e-14)


def test_grad_is_every_partial_in_order(p):
    x, y = p.symbol("x"), p.symbol("y")
    e = veltrane.sin(x) * y
    g = veltrane.grad(e, [y, x, y])
    assert len(g) == 3 and g[0] == g[2]
    for partial, var in zip(g, [y, x]):
        exact = veltrane.diff(e, var)
        at = {x: 0.3, y: -1.5}
        assert veltrane.eval_expr(partial, at) == pytest.approx(veltrane.eval_expr(exact, at))
    assert veltrane.grad(e, []) == []
    with pytest.raises(TypeError, match="argument 'vars'"):
        veltrane.grad(e, "xy")
    with pytest.raises(veltrane.DiffError) as info:
        veltrane.grad(veltrane.trigamma(x), [x])
    assert info.value.code == "E-DIFF-001"


def test_jacobian(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    m = veltrane.jacobian([x * y, veltrane.sin(x)], [x, y, z])
    assert isinstance(m, veltrane.Matrix)
    assert m.shape() == (2, 3)
    assert repr(m) == "[[y, x, 0], [cos(x), 0, 0]]"
    for bad in ([], ()):
        with pytest.raises(ValueError, match="^f_vec and x_vec must be non-empty$"):
            veltrane.jacobian(bad, [x])
        with pytest.raises(ValueError, match="^f_vec and x_vec must be non-empty$"):
            veltrane.jacobian([x], bad)


def test_jacobian_failure_is_a_plain_value_error(p):
    x = p.symbol("x")
    with pytest.raises(ValueError) as info:
        veltrane.jacobian([x, veltrane.trigamma(x)], [x])
    assert type(info.value) is ValueError
    assert str(info.value) == "cannot differentiate unknown function 'trigamma'"


def test_subs_reaches_the_free_symbols_of_a_root_sum(p):
    x = p.symbol("x")
    F = veltrane.integrate(1 / (x**4 + 1), x).value  # a RootSum over the roots of 256t⁴ + 1
    G = veltrane.subs(F, {x: 2})
    assert "x" not in str(G) and "RootSum" in str(G)
    assert veltrane.eval_expr(G, {}) == pytest.approx(veltrane.eval_expr(F, {x: 2.0}), rel=1e-14)
    assert veltrane.eval_expr(G, {}) == pytest.approx(-0.04059304540290343, rel=1e-12)


# A parameter in the polynomial of a RootSum moves its roots: the derivative
# with respect to it holds the term of the moving roots, r' = -P_a/P_t.
@pytest.mark.parametrize("route", [
    lambda e, a: veltrane.diff(e, a).value,
    lambda e, a: veltrane.diff_forward(e, a).value,
    lambda e, a: veltrane.grad(e, [a])[0],
])
def test_derivative_in_a_parameter_of_a_root_sum_polynomial(p, route):
    x, a = p.symbol("x"), p.symbol("a")
    F = veltrane.integrate(1 / (x**4 + 1), x).value  # a RootSum over the roots of 256t⁴ + 1
    G = veltrane.subs(F, {p.rational(1, 256): a})  # over the roots of t⁴ + a
    assert "a +" in str(G)
    d = route(G, a)

    def at(e, av, xv):
        return veltrane.eval_expr(veltrane.subs(e, {a: av}), {x: xv})

    h = p.rational(1, 10**5)
    for av, xv in [(p.integer(2), -1.3), (p.rational(1, 2), 2.0)]:
        central = (at(G, av + h, xv) - at(G, av - h, xv)) / 2e-5
        assert at(d, av, xv) == pytest.approx(central, rel=1e-7)


def test_subs(p):
    x, y = p.symbol("x"), p.symbol("y")
    assert veltrane.subs(x + y, {x: 3}) == y + p.integer(3)
    assert veltrane.subs(x * y, {x: y, y: x}) == x * y  # simultaneous
    # Constant predicates fold even with nothing to substitute.
    pw = veltrane.piecewise([(p.lt(p.integer(1), p.integer(2)), x)], y)
    assert veltrane.subs(pw, {}) == x
    # A later key with the same id wins.
    assert veltrane.subs(x, {x: 1, p.symbol("x"): 2}) == p.integer(2)


def test_subs_refusals(p):
    x = p.symbol("x")
    with pytest.raises(TypeError, match="argument 'mapping'"):
        veltrane.subs(x, [(x, 1)])
    with pytest.raises(veltrane.PoolError):
        veltrane.subs(x, {ExprPool().symbol("x"): 1})
    # The mapping is converted before the depth guard.
    with pytest.raises(veltrane.PoolError):
        veltrane.subs(nested(p, 2049), {ExprPool().symbol("x"): 1})


def test_foreign_pool_variables_are_refused(p):
    x = p.symbol("x")
    other = ExprPool().symbol("x")
    for call in (lambda: veltrane.diff(x, other), lambda: veltrane.grad(x, [other]),
                 lambda: veltrane.jacobian([x], [other])):
        with pytest.raises(veltrane.PoolError):
            call()


def test_depth_guard_in_all_five(p):
    deep = nested(p, 2049)
    x = p.symbol("x")
    calls = [
        lambda: veltrane.diff(deep, x),
        lambda: veltrane.diff_forward(deep, x),
        lambda: veltrane.grad(deep, [x]),
        lambda: veltrane.jacobian([x, deep], [x]),
        lambda: veltrane.subs(deep, {}),
        lambda: veltrane.eval_expr(deep, {}),
    ]
    for call in calls:
        with pytest.raises(veltrane.DepthLimitError) as info:
            call()
        assert info.value.code == "E-DEPTH-001"


def test_eval_expr(p):
    x = p.symbol("x")
    assert veltrane.eval_expr(veltrane.sin(p.integer(1)), {}) == math.sin(1)
    assert veltrane.eval_expr(x * x, {x: 2}) == 4.0  # an int converts
    assert veltrane.eval_expr(expr=x, bindings={x: 1.5}) == 1.5
    with pytest.raises(veltrane.DomainError) as info:
        veltrane.eval_expr(1 / x, {x: 0.0})
    assert info.value.code == "E-EVAL-009"
    assert info.value.remediation == "result is not finite"
    assert str(info.value).startswith("[E-EVAL-009] expression is undefined at this point: ")
    with pytest.raises(ValueError, match=r"^expression could not be evaluated \(unbound variable or unsupported "
                                         r"node\)$"):
        veltrane.eval_expr(1 / x, {})


def test_eval_expr_refusals(p):
    x = p.symbol("x")
    with pytest.raises(TypeError, match="argument 'bindings'"):
        veltrane.eval_expr(5, [(x, 1.0)])  # bindings is checked first
    with pytest.raises(TypeError, match="argument 'expr'"):
        veltrane.eval_expr(5, {})
    with pytest.raises(TypeError, match="must be real number"):
        veltrane.eval_expr(x, {x: "one"})
    with pytest.raises(TypeError, match="cannot be converted to 'Expr'"):
        veltrane.eval_expr(x, {"x": 1.0})
    with pytest.raises(veltrane.PoolError):
        veltrane.eval_expr(x, {ExprPool().symbol("x"): 1.0})
