"""Random numeric evaluation: eval_expr, evaluate in each mode and compiled
functions against mpmath at 50 digits where the expression is well
conditioned (its value in 53-bit mpmath agrees with the 50-digit one), every
claimed precision and enclosure against the true value, and points where
the expression is undefined, which no evaluator may report as an ordinary
finite value."""

import math
from fractions import Fraction

import mpmath
import pytest
from mpmath import mp

import random_checks as C
import random_oracle as O
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for

UNARY = ["v.sin({})", "v.cos({})", "v.exp({})", "v.atan({})", "v.tanh({})", "v.erf({})", "v.sqrt(1 + ({})**2)",
         "v.log(2 + ({})**2)", "v.gamma(3 + ({})**2)", "v.lambert_w(1 + ({})**2)", "v.bessel_j0({})", "v.asinh({})",
         "v.cosh({})", "v.erfc({})", "v.digamma(2 + ({})**2)", "v.sinh({})", "v.elliptic_k(Q(1, 2)*v.tanh({}))"]


def random_tree(rng, depth):
    if depth == 0 or rng.random() < 0.25:
        return rng.choice(["x", "x", "2*x", "(x + 1)", "Q(1, 3)*x", "p.integer(3)"])
    if rng.random() < 0.5:
        return rng.choice(UNARY).format(random_tree(rng, depth - 1))
    op = rng.choice(["+", "-", "*", "/"])
    a, b = random_tree(rng, depth - 1), random_tree(rng, depth - 1)
    if op == "/":
        b = f"(2 + ({b})**2)"
    return f"({a} {op} {b})"


EVALUATORS = ["eval_expr", "evaluate:auto", "evaluate:f64", "evaluate:complex", "evaluate:interval", "compile"]


def eval_call(evaluator, point_src):
    if evaluator == "eval_expr":
        return f"v.eval_expr(f, {{x: {point_src}}})"
    if evaluator == "compile":
        return f"v.compile_expr(f, [x])([{point_src}])"
    mode = evaluator.split(":")[1]
    if mode == "interval":
        return f"v.evaluate(f, {{x: v.ArbBall({point_src})}}, mode='interval')"
    return f"v.evaluate(f, {{x: {point_src}}}, mode={mode!r})"


def eval_case(f, point, evaluator, data=None):
    data = dict(data or {})
    data.update(point=point.hex(), evaluator=evaluator)
    return Case([f"f = {f}"], eval_call(evaluator, repr(point)), data)


def true_value(f, point):
    """The value at 50 digits (None where undefined) and whether the value in
    53-bit arithmetic agrees with it to 1e-11 (the expression is then well
    conditioned for a double evaluator)."""
    exact, good, _ = true_value_and_range(f, point)
    return exact, good


DOUBLE_MAX = mpmath.mpf(2) ** 1024


def true_value_and_range(f, point):
    """true_value, and whether the value or a value on the way to it lies
    past the double range: a double evaluator then has no value to give (a
    compiled function answers NaN, the documented "no value")."""
    with mp.workdps(50):
        try:
            exact = O.value(f, {"x": mpmath.mpf(point)}, 50)
        except O.Undefined:
            return None, False, False
    with mp.workprec(53):
        conv = O.Converter({"x": mpmath.mpf(point)})
        try:
            rough = conv(f)
        except (O.Undefined, ZeroDivisionError, ValueError):
            return exact, False, False
        past = any(isinstance(w, (mpmath.mpf, mpmath.mpc)) and abs(w) >= DOUBLE_MAX for w in conv.memo.values())
    with mp.workdps(50):
        good = O.close(exact, rough, mpmath.mpf(10) ** -11, mpmath.mpf(10) ** -300)
    return exact, good, past or abs(exact) >= DOUBLE_MAX


def returned_number(case, r):
    """(value, status, claimed bits, enclosure) of any evaluator's result."""
    import veltrane

    if isinstance(r, veltrane.EvaluationResult):
        value = r.value
        bits = r.achieved_precision_bits
        if isinstance(value, veltrane.ArbBall):
            # The ball's precision is its own: its midpoint as a float has 53
            # bits at most, and the enclosure is checked instead.
            value, bits = value.mid, None
        return value, r.status, bits, r.enclosure if r.is_enclosure else None
    return r, "ok", None, None


def as_mp(value):
    if isinstance(value, Fraction):
        return C.mp_of(value)
    return mpmath.mpmathify(value)


def check_accuracy(case, r, ns):
    point = float.fromhex(case.data["point"])
    exact, good, past_double = true_value_and_range(ns["f"], point)
    if exact is None:
        raise Unchecked("undefined at the point")
    value, status, bits, enclosure = returned_number(case, r)
    if status != "ok":
        return  # a refusal of the back end is reported, not a wrong value
    if value is None:
        raise Fail("status ok without a value")
    if enclosure is None and past_double and isinstance(value, float) and not math.isfinite(value):
        raise Unchecked("a value on the way lies past the double range")
    got = as_mp(value)
    with mp.workdps(50):
        if enclosure is not None:
            mid, rad = mpmath.mpf(enclosure.mid), mpmath.mpf(enclosure.rad)
            if abs(exact - mid) > rad + abs(mid) * mpmath.mpf(2) ** -52:
                raise Fail("the enclosure misses the true value", O.fmt(exact, 20), str(enclosure))
            # A ball that contains the value is right however wide it is; its
            # midpoint is held to the value only where the ball claims the
            # digits (a ball that lost them says so in its achieved bits).
            if (r.achieved_precision_bits or 0) < 40:
                return
        if bits and (not math.isfinite(abs(complex(got)))
                     or abs(got - exact) > mpmath.mpf(2) ** (-bits + 2) * abs(exact) + mpmath.mpf(10) ** -300):
            raise Fail(f"the value does not have the {bits} bits it claims", O.fmt(exact, 20), O.fmt(got, 20))
        if not good:
            return
        if not O.close(exact, got, mpmath.mpf(10) ** -10, mpmath.mpf(10) ** -300):
            raise Fail("inaccurate value of a well-conditioned expression", O.fmt(exact, 20), O.fmt(got, 20))


@family("eval_accuracy")
def gen_eval_accuracy(rng):
    if rng.random() < 0.15:
        big = rng.choice([300, 400, 1000])
        f = rng.choice([f"p.integer(10)**{big}*(1/p.integer(10)**{big - 1})*x",
                        f"(x*p.integer(10)**{big} + 1)/p.integer(10)**{big}",
                        f"v.exp(p.integer({big}))*v.exp(-p.integer({big}))*x"])
    else:
        f = random_tree(rng, rng.randint(1, 4))
    point = rng.choice([rng.uniform(-3, 3), rng.uniform(-0.5, 0.5), float(rng.randint(-3, 3))])
    return eval_case(f, point, rng.choice(EVALUATORS))


@gen_eval_accuracy.check
def check_eval_accuracy(case, r, ns):
    check_accuracy(case, r, ns)


UNDEFINED = [
    ("v.exp(v.log(x))", 0.0), ("1/(1 + 1/x)", 0.0), ("x/x", 0.0), ("v.sqrt(x)*v.log(x)", 0.0),
    ("v.sin(x)/x", 0.0), ("v.log(x - 1)*0 + 2", 1.0), ("1/(x - 2)**2 - 1/(x - 2)**2", 2.0),
    ("v.atan(1/x)", 0.0), ("v.exp(-1/x**2)", 0.0), ("x*v.log(x)", 0.0), ("v.gamma(x)*0 + 1", -2.0),
    ("v.tanh(1/(x + 1))", -1.0), ("(x**2 - 1)/(x - 1)", 1.0), ("v.log(x**2)/v.log(x)", 1.0),
]


@family("eval_undefined")
def gen_eval_undefined(rng):
    f, point = rng.choice(UNDEFINED)
    return eval_case(f, point, rng.choice(["eval_expr", "evaluate:auto", "evaluate:f64", "evaluate:complex"]))


@gen_eval_undefined.check
def check_eval_undefined(case, r, ns):
    point = float.fromhex(case.data["point"])
    exact, _ = true_value(ns["f"], point)
    if exact is not None:
        raise Unchecked("defined at the point")
    value, status, _, _ = returned_number(case, r)
    if status != "ok" or value is None:
        return
    if isinstance(value, (int, float, complex, Fraction)) and math.isfinite(abs(complex(value))):
        raise Fail("a finite value with status ok at a point where the expression is undefined",
                   "undefined (an error or a non-finite value)", repr(value))


SMALL = ["v.lambert_w(x)", "v.sin(x)", "v.atan(x)", "v.erf(x)", "v.log(1 + x)", "v.tan(x)", "v.asinh(x)",
         "v.tanh(x)", "v.sinh(x)", "v.exp(x) - 1", "v.cos(x) - 1", "v.lambert_w(x)/x", "v.sqrt(1 + x) - 1"]


@family("eval_small_arguments")
def gen_eval_small_arguments(rng):
    f = rng.choice(SMALL)
    point = rng.choice([1, -1]) * 10.0 ** -rng.randint(5, 15) * rng.uniform(1, 9)
    if "lambert_w" in f:
        point = abs(point)
    # The double-precision paths first: they are where small arguments lose digits.
    return eval_case(f, point, rng.choice(EVALUATORS + ["eval_expr", "compile"]))


@gen_eval_small_arguments.check
def check_eval_small_arguments(case, r, ns):
    check_accuracy(case, r, ns)


@family("eval_rootsum")
def gen_eval_rootsum(rng):
    m, c = rng.choice([3, 4, 5]), rng.choice([1, 2, 3, -2])
    point = rng.choice([2, 3, Fraction(1, 2)])
    call = rng.choice([f"v.subs(F, {{x: {C.expr_source_of_fraction(Fraction(point))}}})",
                       f"v.compile_expr(F, [x])([{float(point)!r}])", f"v.eval_expr(F, {{x: {float(point)!r}}})"])
    return Case([f"F = v.integrate(1/(x**{m} + {c}), x).value"], call, {"point": str(point)})


@gen_eval_rootsum.honest_refusal
def eval_rootsum_refusal(case, err, ns):
    # eval_expr values real expressions; where the antiderivative's value is
    # not real (a logarithm of a negative number inside), its refusal without
    # a code is the honest answer.
    if not (type(err) is ValueError and "could not be evaluated" in str(err) and "eval_expr" in case.call):
        return False
    with mp.workdps(40):
        expected = C.value_at(ns["F"], {"x": C.mp_of(Fraction(case.data["point"]))}, 40, "the antiderivative")
        return abs(mpmath.im(expected)) > mpmath.mpf(10) ** -30


@gen_eval_rootsum.check
def check_eval_rootsum(case, r, ns):
    import veltrane

    point = C.mp_of(Fraction(case.data["point"]))
    with mp.workdps(40):
        expected = C.value_at(ns["F"], {"x": point}, 40, "the antiderivative")
    if isinstance(r, veltrane.Expr):
        C.require_no_free_symbols(r, [], "the substituted RootSum")
        got = C.value_at(r, {}, 40, "the substituted RootSum")
        rel = mpmath.mpf(10) ** -25
    else:
        got = mpmath.mpmathify(r)
        rel = mpmath.mpf(10) ** -10
    with mp.workdps(40):
        if not O.close(expected, got, rel, rel):
            raise Fail("the RootSum's value at the point is wrong", O.fmt(expected), O.fmt(got))


@family("kernel_big_exponent")
def gen_kernel_big_exponent(rng):
    e = rng.choice([2**63, 2**63 + 1, 2**64 + rng.randint(0, 9), 2**62 + rng.randint(0, 9), 2**70 + 1])
    return Case([f"e = x**{e}/x**{e - 1}"], "v.simplify(e)", {"e": str(e)})


@gen_kernel_big_exponent.check
def check_kernel_big_exponent(case, r, ns):
    e = int(case.data["e"])
    for name, want in ((f"x**{e}", e), (f"x**{e - 1}", e - 1)):
        node = eval(name, ns).node()  # noqa: S307 - the case's own power
        ex = node[2].node() if node[0] == "pow" else None
        if ex is None or ex[0] != "integer" or int(ex[1]) != want:
            raise Fail(f"the exponent of {name} is not the exact integer", str(want), str(node))
    v = C.require_value_expr(r)
    if v != ns["x"]:
        raise Fail("x^e/x^(e-1) does not simplify to x", "x", str(v))


@family("guess_relation_quadratic")
def gen_guess_relation_quadratic(rng):
    m = rng.choice([2, 3, 5, 6, 7, 10, 11])
    c = rng.randint(-4, 4)
    with mp.workdps(250):
        alpha = mpmath.sqrt(m) + c
        values = [mpmath.mpf(1), alpha, alpha**2]
        texts = [mpmath.nstr(v, 220, min_fixed=-1, max_fixed=1) for v in values]
    if rng.random() < 0.4:
        # As doubles, as a user would pass them: a relation then holds to
        # their precision only.
        return Case([f"constants = {[float(t) for t in texts]!r}"], "v.guess_relation(constants)",
                    {"m": m, "c": c, "floats": True})
    return Case([f"constants = {texts!r}"], "v.guess_relation(constants)", {"m": m, "c": c})


@gen_guess_relation_quadratic.check
def check_guess_relation_quadratic(case, r, ns):
    floats = case.data.get("floats")
    if r is None and floats:
        return
    if r is None:
        raise Fail("no relation found where one exists", f"a multiple of [{case.data['c'] ** 2 - case.data['m']}, "
                   f"{-2 * case.data['c']}, 1]", "None")
    coeffs = [int(c) for c in r]
    if not any(coeffs):
        raise Fail("the zero relation", got=str(r))
    with mp.workdps(250):
        total = sum(c * mpmath.mpf(t) for c, t in zip(coeffs, ns["constants"]))
        tol = mpmath.mpf(10) ** (-12 if floats else -150) * max(abs(c) for c in coeffs)
        if abs(total) > tol:
            raise Fail("not a relation among the constants", "0", O.fmt(total))


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_evaluation(request, family, index):
    assert_verdict(verdict_for(request, family, index))
