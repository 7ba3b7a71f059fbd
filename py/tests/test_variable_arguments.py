"""Every argument that names a variable takes a symbol: a number, a huge
integer, a sum, a power or a float there is refused with a TypeError naming
the argument, and a list of variables that names one symbol twice with a
ValueError, before any engine work could read it as a constant or a foreign
symbol and answer nonsense."""
import pytest

import veltrane as v


@pytest.fixture
def p():
    return v.ExprPool()


def _dae(p, variables=None, derivatives=None):
    x, y = p.symbol("x"), p.symbol("y")
    return v.DAE.new([x - y], variables or [x, y], derivatives or [p.symbol("dx/dt"), p.symbol("dy/dt")],
                     p.symbol("t"))


# (argument name, call taking the pool and the value put in that argument).
VARIABLE_CALLS = [
    ("var", lambda p, b: v.asymptotic_expand(1 / (p.symbol("n") + 1), b, 3)),
    ("z", lambda p, b: v.coefficient_asymptotics(1 / (1 - 2 * p.symbol("z")), b, p.symbol("n"))),
    ("n", lambda p, b: v.coefficient_asymptotics(1 / (1 - 2 * p.symbol("z")), p.symbol("z"), b)),
    ("var", lambda p, b: v.cyclotomic_polynomial(p, 3, b)),
    ("var", lambda p, b: v.diff(p.symbol("x") ** 2, b)),
    ("var", lambda p, b: v.diff_forward(p.symbol("x") ** 2, b)),
    ("vars", lambda p, b: v.grad(p.symbol("x") ** 2, [b])),
    ("x_vec", lambda p, b: v.jacobian([p.symbol("x") ** 2], [b])),
    ("vars", lambda p, b: v.diophantine(p.symbol("x") + 2 * p.symbol("y") - 3, [b, p.symbol("y")])),
    ("n", lambda p, b: v.euler_maclaurin(1 / p.symbol("k") ** 2, p.symbol("k"), 1, b)),
    ("var", lambda p, b: v.horner(p.symbol("x") ** 2 + 1, b)),
    ("var", lambda p, b: v.emit_c(p.symbol("x") ** 2 + 1, b)),
    ("vars", lambda p, b: v.expr_to_gbpoly(p.symbol("x") ** 2, [b])),
    ("vars", lambda p, b: v.radical([p.symbol("x") ** 2], [b])),
    ("vars", lambda p, b: v.primary_decomposition([p.symbol("x") ** 2], [b])),
    ("var", lambda p, b: v.limit(p.symbol("x"), b, 1)),
    ("time_var", lambda p, b: v.lower_to_first_order(p.symbol("x"), -p.symbol("x"), 2, b)),
    ("x", lambda p, b: v.series_solve(b, p.integer(1), p.integer(0), p.integer(1), p.integer(0), 4)),
    ("var", lambda p, b: v.plot_svg(p.symbol("x") ** 2, b, 0, 1)),
    ("var", lambda p, b: v.puiseux_series(v.sqrt(p.symbol("x")), b, 0, 3)),
    ("vars", lambda p, b: v.poly_normal(p.symbol("x") ** 2, [b])),
    ("main_var", lambda p, b: v.cad_lift([p.symbol("x") ** 2 - 2], b)),
    ("n", lambda p, b: v.rsolve(p.func("a", [p.symbol("n") + 1]) - 2 * p.func("a", [p.symbol("n")]), b, "a")),
    ("n", lambda p, b: v.solve_linear_recurrence_homogeneous(b, [(1, 1)], [p.integer(1)])),
    ("n", lambda p, b: v.asymptotics_from_recurrence([p.symbol("n") + 1, p.integer(-1)], b)),
    ("var", lambda p, b: v.real_roots(p.symbol("x") ** 2 - 2, b)),
    ("var", lambda p, b: v.refine_root(p.symbol("x") ** 2 - 2, v.real_roots(p.symbol("x") ** 2 - 2,
                                                                            p.symbol("x"))[0], b)),
    ("vars", lambda p, b: v.sos_decompose(p.symbol("x") ** 2 + 1, [b])),
    ("vars", lambda p, b: v.prove_nonneg(p.symbol("x") ** 2 + 1, [b])),
    ("n", lambda p, b: v.zeilberger(p.func("binomial", [p.symbol("n"), p.symbol("k")]), b, p.symbol("k"))),
    ("k", lambda p, b: v.zeilberger(p.func("binomial", [p.symbol("n"), p.symbol("k")]), p.symbol("n"), b)),
    ("n", lambda p, b: v.verify_wz_pair(p.func("binomial", [p.symbol("n"), p.symbol("k")]), p.integer(0), b,
                                        p.symbol("k"))),
    ("t", lambda p, b: v.laplace_transform(v.exp(-p.symbol("t")), b, p.symbol("s"))),
    ("s", lambda p, b: v.laplace_transform(v.exp(-p.symbol("t")), p.symbol("t"), b)),
    ("t", lambda p, b: v.inverse_laplace_transform(1 / (p.symbol("s") + 1), p.symbol("s"), b)),
    ("xi", lambda p, b: v.fourier_transform(v.exp(-p.symbol("x") ** 2), p.symbol("x"), b)),
    ("x", lambda p, b: v.inverse_fourier_transform(v.exp(-p.symbol("y") ** 2), p.symbol("y"), b)),
    ("z", lambda p, b: v.z_transform(p.integer(1), p.symbol("n"), b)),
    ("n", lambda p, b: v.inverse_z_transform(p.symbol("z") / (p.symbol("z") - 1), p.symbol("z"), b)),
    ("vars", lambda p, b: v.triangularize([p.symbol("x") ** 2 - 1], [b])),
    ("var", lambda p, b: v.verified_integral(p.symbol("x") ** 2, b, 0, 1)),
    ("box", lambda p, b: v.bound_on_box(p.symbol("x") ** 2, [(b, 0, 1)])),
    ("box", lambda p, b: v.verified_sign(p.symbol("x") ** 2 + 1, [(b, 0, 1)], "positive")),
    ("params", lambda p, b: v.rosenfeld_groebner(_dae(p), params=[b])),
    ("variables", lambda p, b: _dae(p, variables=[b, p.symbol("y")])),
    ("derivatives", lambda p, b: _dae(p, derivatives=[b, p.symbol("dy/dt")])),
    ("var", lambda p, b: v.Fps.from_expr(v.exp(p.symbol("x")), b, 4)),
    ("var", lambda p, b: v.Fps.from_expr(v.exp(p.symbol("x")), p.symbol("x"), 4).to_expr(b, 3)),
    ("vars", lambda p, b: v.expr_to_gbpoly(p.symbol("x") ** 2, [p.symbol("x")]).to_expr([b])),
    ("vars", lambda p, b: v.GroebnerBasis.compute([p.symbol("x") ** 2 - 1], [p.symbol("x")]).to_exprs([b])),
    ("vars", lambda p, b: v.GroebnerBasis.compute([p.symbol("x") ** 2 - 1], [b])),
    ("vars", lambda p, b: v.GroebnerBasis.compute_f5([p.symbol("x") ** 2 - 1], [b])),
    ("params", lambda p, b: v.ParametricGroebnerBasis.compute([p.symbol("x") ** 2 - p.symbol("s")],
                                                              [p.symbol("x")], [b])),
    ("vars", lambda p, b: v.MultiPoly.from_symbolic(p.symbol("x") ** 2 + 1, [b])),
    ("vars", lambda p, b: v.RationalFunction.from_symbolic(p.symbol("x"), p.symbol("x") + 1, [b])),
    ("var", lambda p, b: v.UniPoly.from_symbolic(p.symbol("x") ** 2 + 1, b)),
    ("vars", lambda p, b: v.sparse_interp(lambda point: 1, [b], 2, 2, 101)),
]

NOT_SYMBOLS = [
    ("an integer", lambda p: p.integer(7)),
    ("a huge integer", lambda p: p.integer(10 ** 10000)),
    ("a sum", lambda p: p.symbol("x") + 1),
    ("a power", lambda p: p.symbol("x") ** 2),
    ("a float", lambda p: p.float(2.5)),
]


@pytest.mark.parametrize("bad", [b for _, b in NOT_SYMBOLS], ids=[n for n, _ in NOT_SYMBOLS])
@pytest.mark.parametrize("name, call", VARIABLE_CALLS)
def test_a_variable_that_is_not_a_symbol_is_refused(p, name, call, bad):
    with pytest.raises(TypeError) as info:
        call(p, bad(p))
    assert str(info.value).startswith(f"argument '{name}': expected a symbol, got ")


# (argument name, call taking the pool and a symbol to list twice).
REPEATED_CALLS = [
    ("vars", lambda p, x: v.diophantine(x + 2 * p.symbol("y") - 3, [x, x])),
    ("vars", lambda p, x: v.expr_to_gbpoly(x ** 2, [x, x])),
    ("vars", lambda p, x: v.radical([x ** 2], [x, x])),
    ("vars", lambda p, x: v.primary_decomposition([x ** 2], [x, x])),
    ("vars", lambda p, x: v.cancel(x ** 2 / x, [x, x])),
    ("vars", lambda p, x: v.poly_normal(x ** 2 + x, [x, x])),
    ("vars", lambda p, x: v.sos_decompose(x ** 2 + 1, [x, x])),
    ("vars", lambda p, x: v.triangularize([x ** 2 - 1], [x, x])),
    ("box", lambda p, x: v.verified_sign(x ** 2 - 2, [(x, 0, 1), (x, 2, 3)], "negative")),
    ("params", lambda p, x: v.rosenfeld_groebner(_dae(p), params=[x, x])),
    ("variables", lambda p, x: _dae(p, variables=[x, x])),
    ("state_vars", lambda p, x: v.ODE([x, x], [-x, -x], p.symbol("t"))),
    ("vars", lambda p, x: v.GroebnerBasis.compute([x ** 2 - 1], [x, x])),
    ("vars", lambda p, x: v.expr_to_gbpoly(x * p.symbol("y"), [x, p.symbol("y")]).to_expr([x, x])),
    ("params", lambda p, x: v.ParametricGroebnerBasis.compute([p.symbol("y") ** 2 - x], [p.symbol("y")], [x, x])),
    ("vars", lambda p, x: v.MultiPoly.from_symbolic(x ** 2 + 1, [x, x])),
    ("vars", lambda p, x: v.RationalFunction.from_symbolic(x, x + 1, [x, x])),
    ("vars", lambda p, x: v.sparse_interp(lambda point: 1, [x, x], 2, 2, 101)),
]


@pytest.mark.parametrize("name, call", REPEATED_CALLS)
def test_a_variable_listed_twice_is_refused(p, name, call):
    with pytest.raises(ValueError) as info:
        call(p, p.symbol("x"))
    assert str(info.value) == f"argument '{name}': x is listed twice"


# Compiled code takes the supplied value for an input that is a
# subexpression, and the exporters read a repeated input from its later
# position: (call, the point the compiled form is valued at, its value).
def _stablehlo_args(text):
    return text.split("func.func @veltrane_fn(")[1].split(")")[0]


INPUTS_THAT_ARE_EXPRESSIONS = [
    ("compile_expr", lambda x, y: v.compile_expr(x * y + x, [x, x * y])([2.0, 10.0]), 12.0),
    ("CompileCache", lambda x, y: v.CompileCache().compile(x * y + x, [x, x * y])([2.0, 10.0]), 12.0),
    ("to_stablehlo", lambda x, y: v.to_stablehlo(x * y + x, [x, x * y]).count("stablehlo.add %"), 1),
    ("to_stablehlo twice", lambda x, y: _stablehlo_args(v.to_stablehlo(x, [x, x])),
     "%arg0: tensor<f64>, %arg1: tensor<f64>"),
    ("to_stablehlo twice uses", lambda x, y: v.to_stablehlo(x, [x, x]).endswith("return %arg1 : tensor<f64>\n  }\n}"),
     True),
    ("emit_c_expr twice", lambda x, y: v.emit_c_expr(x, [x, x]), "double f(double x, double _v1) {\n    return _v1;\n}\n"),
    ("emit_c_vec twice", lambda x, y: v.emit_c_vec([x], [x, x], ["a", "b"]),
     "void eval_vec(double a, double b, double *out) {\n    out[0] = b;\n}\n"),
]


@pytest.mark.parametrize("name, call, expected", INPUTS_THAT_ARE_EXPRESSIONS,
                         ids=[n for n, _, _ in INPUTS_THAT_ARE_EXPRESSIONS])
def test_compiled_inputs_may_be_subexpressions_and_repeat(p, name, call, expected):
    assert call(p.symbol("x"), p.symbol("y")) == expected


def test_the_variables_that_may_be_any_expression_still_may(p):
    x, y, t = p.symbol("x"), p.symbol("y"), p.symbol("t")
    # A C parameter may stand for a subexpression; a first-order state may
    # be any expression; a parameter that is not a symbol is numbered.
    assert v.emit_c_expr(2 * y, [2 * y]) == "double f(double _v0) {\n    return _v0;\n}\n"
    assert v.lower_to_first_order(2 * y, -y, 1, t).state_vars() == [2 * y]
    assert v.sensitivity_system(v.ODE([x], [-y * x], t), [2 * y]).n_params == 1
    # Differentiation and the polynomial rings keep taking symbols.
    assert v.diff(x ** 2, x).value == 2 * x
    assert v.grad(x * y, [x, x]) == [y, y]
