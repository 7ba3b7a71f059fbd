"""Predicate logic from Python: the connective and quantifier constructors,
satisfiability and SMT-LIB 2 export, with every exported script checked by
z3 and cvc5 where they are installed."""
import shutil
import subprocess

import pytest

import veltrane
from veltrane import And, Exists, Forall, Not, Or, satisfiable, to_smtlib


@pytest.fixture
def p():
    return veltrane.ExprPool()


def bools(p, *names):
    return [p.symbol(n) for n in names]


def test_constructors_build_the_exact_binary_nodes(p):
    a, b, c = bools(p, "A", "B", "C")
    assert And(a, b) == p.pred_and([a, b])
    assert Or(a, b) == p.pred_or([a, b])
    assert Not(a) == p.pred_not(a)
    x = p.symbol("x", "Real")
    body = p.gt(x, p.integer(0))
    assert Forall(x, body) == p.forall(x, body)
    assert Exists(x, body) == p.exists(x, body)
    # Binary and ordered: no flattening, no reordering.
    assert And(And(a, b), c) != p.pred_and([a, b, c])
    assert And(a, b) != And(b, a)
    # Any expressions of one pool are accepted.
    assert And(x, p.integer(3)) is not None


@pytest.mark.parametrize("ctor", [And, Or, Forall, Exists])
def test_mixed_pools_are_refused_before_building(ctor):
    p, q = veltrane.ExprPool(), veltrane.ExprPool()
    a, b = p.symbol("A"), q.symbol("B")
    with pytest.raises(ValueError, match="expressions must belong to the same ExprPool"):
        ctor(a, b)


def test_not_accepts_any_expr_and_plain_numbers_are_refused(p):
    a = p.symbol("A")
    assert Not(p.integer(1)) is not None
    with pytest.raises(TypeError, match="'b'"):
        And(a, 1)
    with pytest.raises(TypeError, match="'a'"):
        Not(1.5)
    with pytest.raises(TypeError, match="'formula'"):
        satisfiable("A")
    with pytest.raises(TypeError):
        And(a)


def test_satisfiable_outcomes(p):
    a, b = bools(p, "A", "B")
    assert satisfiable(And(Or(a, b), And(Not(a), Not(b)))) is False
    assert satisfiable(And(Or(a, b), Not(a))) == {"A": "false", "B": "true"}
    assert satisfiable(p.pred_true()) is True
    x = p.symbol("x", "Real")
    witness = satisfiable(And(p.gt(x, p.integer(0)), p.lt(x, p.integer(1))))
    assert isinstance(witness, dict) and set(witness) == {"x"}
    value = witness["x"]
    num, _, den = value.partition("/")
    assert 0 < int(num) / int(den or "1") < 1
    assert satisfiable(And(p.gt(x, p.integer(1)), p.lt(x, p.integer(0)))) is False


def test_undecided_is_none_never_false(p):
    a = p.symbol("A")
    x, y = p.symbol("x", "Real"), p.symbol("y", "Real")
    # A bare symbol mixed with a relation, and two real symbols against each other.
    assert satisfiable(And(a, p.gt(x, p.integer(0)))) is None
    assert satisfiable(p.lt(p.add([x, y]), p.integer(0))) is None


def test_deep_formulas_hit_the_depth_guard(p):
    f = p.symbol("A")
    for _ in range(2100):
        f = Not(f)
    with pytest.raises(veltrane.DepthLimitError) as info:
        satisfiable(f)
    assert info.value.code == "E-DEPTH-001"
    with pytest.raises(veltrane.DepthLimitError):
        to_smtlib(f)


def test_script_options(p):
    x = p.symbol("x", "Real")
    f = p.gt(x, p.integer(0))
    full = to_smtlib(f)
    assert full == to_smtlib(f, "auto")
    lines = full.splitlines()
    logic_line = next(i for i, l in enumerate(lines) if l.startswith("(set-logic"))
    assert lines[logic_line + 1] == "(set-option :produce-models true)"
    assert lines[-1] == "(get-model)" and "(check-sat)" in lines
    assert lines.index("(check-sat)") < lines.index("(get-model)")
    no_check = to_smtlib(f, check_sat=False)
    assert no_check.splitlines() == [l for l in lines if l != "(check-sat)"]
    no_model = to_smtlib(f, get_model=False)
    assert "(get-model)" not in no_model and "produce-models" not in no_model and "(check-sat)" in no_model
    with pytest.raises(TypeError, match="'check_sat'"):
        to_smtlib(f, check_sat=1)
    with pytest.raises(TypeError, match="'logic'"):
        to_smtlib(f, 3)
    with pytest.raises(TypeError):
        to_smtlib(f, "auto", True)  # the flags are keyword-only


@pytest.mark.parametrize("build, logic, words", [
    (lambda p: p.symbol("x", "Real") + 1, "auto", "not a formula"),
    (lambda p: p.gt(p.symbol("x", "Real"), p.integer(0)), "AUTO", "unusable logic"),
    (lambda p: p.gt(veltrane.sin(p.symbol("x", "Real")), p.integer(0)), "auto", "unsupported function"),
])
def test_export_refusals_are_coded(p, build, logic, words):
    with pytest.raises(veltrane.VeltraneError) as info:
        to_smtlib(build(p), logic)
    assert type(info.value) is veltrane.VeltraneError
    assert info.value.code == "E-SMT-002"
    assert str(info.value).startswith(f"[E-SMT-002] to_smtlib: {words}: ")
    assert info.value.remediation and info.value.span is None


def formula_table(p):
    x = p.symbol("x", "Real")
    k = p.symbol("k", "Integer")
    zero, one = p.integer(0), p.integer(1)
    a, b = p.gt(x, one), p.lt(x, zero)
    return [
        And(Or(a, b), Not(a)),
        And(Or(a, b), And(Not(a), Not(b))),
        And(p.gt(x, zero), p.lt(x, one)),
        And(p.gt(x, one), p.lt(x, zero)),
        Or(p.pred_eq(k, p.integer(3)), p.lt(k, zero)),
        Exists(x, p.gt(p.mul([x, x]), p.integer(2))),
        Forall(x, p.ge(p.mul([x, x]), zero)),
        And(p.le(p.rational(1, 3), x), p.le(x, p.rational(1, 3))),
    ]


SOLVERS = [("z3", ["z3", "-T:30", "-smt2", "-in"]), ("cvc5", ["cvc5", "--tlimit=30000", "--lang", "smt2"])]


@pytest.mark.parametrize("name, command", SOLVERS)
def test_scripts_are_accepted_by_real_solvers_and_agree(p, name, command):
    if shutil.which(name) is None:
        pytest.skip(f"{name} is not installed")
    for f in formula_table(p):
        script = to_smtlib(f, get_model=False)
        run = subprocess.run(command, input=script, capture_output=True, text=True, timeout=60)
        out = run.stdout.strip().splitlines()
        assert run.returncode == 0 and out and out[0] in ("sat", "unsat", "unknown"), (script, run.stdout,
                                                                                     run.stderr)
        verdict = satisfiable(f)
        if verdict is None or out[0] == "unknown":
            continue
        assert (out[0] == "sat") == (verdict is not False), script


def _run(command, script):
    run = subprocess.run(command, input=script, capture_output=True, text=True, timeout=60)
    out = run.stdout.strip().splitlines()
    assert run.returncode == 0 and out, (script, run.stdout, run.stderr)
    return out[0]


# Sentences about π, each with its truth: satisfiable answers it, and the
# exported script makes z3 and cvc5 answer it too.
def pi_sentences(p):
    pi, x = p.symbol("pi"), p.symbol("x", "real")
    three, four = p.integer(3), p.integer(4)
    return [
        (p.lt(pi, three), False),
        (p.gt(pi, three), True),
        (p.lt(four, pi), False),
        (p.lt(pi, p.rational(22, 7)), True),
        (p.pred_eq(pi, p.rational(22, 7)), False),
        (p.pred_ne(pi, p.rational(333, 106)), True),
        (p.lt(p.mul([pi, pi]), p.rational(987, 100)), True),
        (Not(p.lt(pi, three)), True),
        (And(p.gt(x, p.integer(0)), p.lt(pi, three)), False),
        (Or(p.lt(pi, three), p.lt(x, p.integer(0))), True),
    ]


def test_pi_is_a_number_to_satisfiable(p):
    for f, truth in pi_sentences(p):
        verdict = satisfiable(f)
        assert (verdict is not False and verdict is not None) == truth and verdict is not None, (f, verdict)
        assert not (isinstance(verdict, dict) and "pi" in verdict), verdict
    assert satisfiable(p.lt(p.symbol("x", "real"), p.symbol("pi"))) is None
    assert satisfiable(p.lt(p.pos_infinity(), p.integer(3))) is None


@pytest.mark.parametrize("name, command", SOLVERS)
def test_pi_scripts_make_solvers_answer_its_truth(p, name, command):
    if shutil.which(name) is None:
        pytest.skip(f"{name} is not installed")
    for f, truth in pi_sentences(p):
        script = to_smtlib(f, get_model=False)
        assert _run(command, script) == ("sat" if truth else "unsat"), script


# π where the bounds a script can state do not settle the truth, and ∞.
@pytest.mark.parametrize("build, words", [
    (lambda p: p.lt(p.symbol("x", "real"), p.symbol("pi")), "may depend on the value of π"),
    (lambda p: p.lt(p.symbol("pi"), p.rational(314159265358979323, 10 ** 17)), "may depend on the value of π"),
    (lambda p: Forall(p.symbol("pi"), p.gt(p.symbol("pi"), p.integer(0))), "cannot bind pi"),
    (lambda p: p.lt(p.pos_infinity(), p.integer(3)), "no real number"),
])
def test_pi_beyond_its_bounds_and_infinity_are_refused(p, build, words):
    with pytest.raises(veltrane.VeltraneError) as info:
        to_smtlib(build(p))
    assert info.value.code == "E-SMT-002" and words in str(info.value)


# Names SMT-LIB reserves or a theory defines, with names their renaming
# could meet.
THEORY_NAMES = ["and", "true", "false", "not", "or", "xor", "ite", "distinct", "=>", "=", "+", "-", "*", "/", "<",
                "<=", ">", ">=", "abs", "div", "mod", "to_real", "to_int", "is_int", "divisible", "_", "!", "as",
                "let", "exists", "forall", "assert", "Real", "Int", "Bool", "select", "store", "exp", "sin", "sqrt",
                "real.pi", "bvadd", "str.len", "re.all", "set.empty", "fp", "char", "tuple", "is", ".x", "@x",
                "v_and", "v_true"]


@pytest.mark.parametrize("logic", ["auto", "QF_NIRA", "AUFNIRA", "ALL"])
@pytest.mark.parametrize("name, command", SOLVERS)
def test_theory_names_are_renamed_for_real_solvers(p, name, command, logic):
    if shutil.which(name) is None:
        pytest.skip(f"{name} is not installed")
    symbols = [p.symbol(n, "real") for n in THEORY_NAMES]
    f = p.pred_and([p.lt(a, b) for a, b in zip(symbols, symbols[1:])])
    script = to_smtlib(f, logic, get_model=False)
    assert _run(command, script) == "sat", script
    # A bound variable is renamed in its binder and its uses.
    a, o = p.symbol("and", "real"), p.symbol("or", "real")
    bound = Exists(a, p.gt(a, o))
    script = to_smtlib(bound, "AUFNIRA" if logic == "QF_NIRA" else logic, get_model=False)
    assert _run(command, script) == "sat", script
