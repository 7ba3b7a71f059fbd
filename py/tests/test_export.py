# horner, emit_c, emit_c_expr, emit_c_vec and to_stablehlo from Python: the
# argument forms, the texts and the refusals.
import pytest

import veltrane


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def test_horner_rewrites_polynomials(pool):
    x = pool.symbol("x")
    h = veltrane.horner(3 * x ** 2 + 2 * x + 1, x)
    for v in (-2.0, 0.5, 3.0):
        assert veltrane.eval_expr(h, {x: v}) == 3 * v * v + 2 * v + 1
    with pytest.raises(ValueError) as info:
        veltrane.horner(veltrane.sin(x) + x, x)
    assert not hasattr(info.value, "code")


def test_emit_c_accepts_one_variable_in_three_forms(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    p = 3 * x ** 2 + 2 * x + 1
    want = "double eval_poly(double x) {\n    return 1.0 + x * (2.0 + x * (3.0));\n}\n"
    assert veltrane.emit_c(p, x) == veltrane.emit_c(p, [x]) == veltrane.emit_c(p, (x,)) == want
    assert veltrane.emit_c(p, x, "t", "g").startswith("double g(double t) {")
    with pytest.raises(TypeError, match=r"^var must be a single Expr \(or a one-element list/tuple\); got a sequence "
                                        r"of length 2\. emit_c only supports univariate polynomials\.$"):
        veltrane.emit_c(p, [x, y])
    with pytest.raises(TypeError, match="^var must be an Expr"):
        veltrane.emit_c(p, "x")
    with pytest.raises(ValueError):
        veltrane.emit_c(veltrane.sin(x), x)


def test_emit_c_expr_names_and_refusals(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    e = veltrane.sin(x) + x ** 2
    text = veltrane.emit_c_expr(e, x)
    assert text in ("double f(double x) {\n    return (sin(x) + (x * x));\n}\n",
                    "double f(double x) {\n    return ((x * x) + sin(x));\n}\n")
    assert veltrane.emit_c_expr(x + 1, x, "t").startswith("double f(double t)")
    assert veltrane.emit_c_expr(x * y, [x, y], fn_name="g").startswith("double g(double x, double y)")
    assert veltrane.emit_c_expr(veltrane.sin(x) + 1, [veltrane.sin(x)]).startswith("double f(double _v0)")
    with pytest.raises(ValueError, match=r"^vars and var_names must have the same length \(got 2 and 1\)$"):
        veltrane.emit_c_expr(x * y, [x, y], ["a"])
    with pytest.raises(TypeError, match="^vars must be an Expr or a list of Expr$"):
        veltrane.emit_c_expr(x, 3)
    with pytest.raises(TypeError, match="^var_names must be a str or list of str$"):
        veltrane.emit_c_expr(x, x, 3)
    for expr, message in [(x + y, "symbol 'y' is not listed in the vars/var_names parameter"),
                          (veltrane.dilog(x), "function 'dilog' has no C math.h equivalent")]:
        with pytest.raises(ValueError, match=f"^{message}$"):
            veltrane.emit_c_expr(expr, x)
    assert "tgamma(x)" in veltrane.emit_c_expr(veltrane.gamma(x), x)
    with pytest.raises(veltrane.PoolError):
        veltrane.emit_c_expr(x, veltrane.ExprPool().symbol("x"))


def test_emit_c_vec(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    with pytest.raises(ValueError, match="^emit_c_vec requires at least one expression$"):
        veltrane.emit_c_vec([], 3)
    text = veltrane.emit_c_vec([x + y, x * y], [x, y])
    assert text.startswith("void eval_vec(double x, double y, double *out) {\n")
    assert "    out[0] = " in text and "    out[1] = " in text
    with pytest.raises(veltrane.PoolError):
        veltrane.emit_c_vec([x, veltrane.ExprPool().symbol("z")], [x])


def test_to_stablehlo(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    assert veltrane.to_stablehlo(x, [x], "f") == (
        "module {\n  func.func @f(%arg0: tensor<f64>) -> tensor<f64> {\n    \n    return %arg0 : tensor<f64>\n  }\n}")
    assert "func.func @veltrane_fn(" in veltrane.to_stablehlo(x, [x])
    assert "%v0 = stablehlo.multiply %arg0, %arg0" in veltrane.to_stablehlo(x ** 2, [x])
    assert veltrane.to_stablehlo(veltrane.erf(x), [x]) == ""
    assert veltrane.to_stablehlo(x + y, [x]) == ""
    with pytest.raises(TypeError, match="inputs"):
        veltrane.to_stablehlo(x, "x")


def test_to_stablehlo_refuses_a_text_past_its_line_limit(pool):
    # e <- sin(e) + cos(e): 81 nodes, a tree walk of 3 * (2^40 - 1) lines.
    x = pool.symbol("x")
    e = x
    for _ in range(40):
        e = veltrane.sin(e) + veltrane.cos(e)
    with pytest.raises(veltrane.VeltraneError) as info:
        veltrane.to_stablehlo(e, [x])
    assert info.value.code == "E-CODEGEN-002"
    assert "3298534883325 operation lines" in str(info.value)
    assert veltrane.to_stablehlo(veltrane.erf(x) + e, [x]) == ""


# Names that would end a statement, a comment or a token, keywords, reserved
# names and the emitted code's own names.
HOSTILE_C_NAMES = ['x; system("rm")', "a b*/", "*/ int y; /*", "", "1x", "x\n#include <stdlib.h>", "x.y", "int",
                   "return", "__x", "_t0", "sin", "NAN"]


@pytest.mark.parametrize("bad", HOSTILE_C_NAMES)
def test_emitters_refuse_hostile_names_with_the_argument_named(pool, bad):
    x = pool.symbol("x")
    calls = [
        ("var_name", lambda: veltrane.emit_c(x + 1, x, bad, "f")),
        ("fn_name", lambda: veltrane.emit_c(x + 1, x, "x", bad)),
        ("var_names", lambda: veltrane.emit_c_expr(x + 1, x, [bad])),
        ("fn_name", lambda: veltrane.emit_c_expr(x + 1, x, fn_name=bad)),
        ("var_names", lambda: veltrane.emit_c_vec([x + 1], x, bad)),
        ("fn_name", lambda: veltrane.emit_c_vec([x + 1], x, fn_name=bad)),
    ]
    if bad not in ("int", "return", "sin", "NAN", "_t0", "__x", "x.y"):  # names MLIR takes after "@"
        calls.append(("fn_name", lambda: veltrane.to_stablehlo(x + 1, [x], bad)))
    for argument, call in calls:
        with pytest.raises(veltrane.VeltraneError) as info:
            call()
        assert info.value.code == "E-CODEGEN-001"
        assert str(info.value).startswith(f"[E-CODEGEN-001] {argument} '{bad}' cannot be a name in emitted code: ")


def test_default_names_of_hostile_symbols_are_generated(pool):
    x = pool.symbol("x")
    evil, kw = pool.symbol('y; system("rm")'), pool.symbol("int")
    text = veltrane.emit_c_expr(x + evil + kw, [evil, x, kw])
    assert text.startswith("double f(double _v0, double x, double _v2) {\n")
    assert "system" not in text
    assert veltrane.emit_c_vec([x + 1], [pool.symbol("out"), x]).startswith("void eval_vec(double _v0, double x, ")
