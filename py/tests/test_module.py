"""Module initialisation: the registered surface, version, build features,
re-import and the one-interpreter rule."""

import inspect
import os
import subprocess
import sys
import textwrap

import pytest

import veltrane

PACKAGE_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

NO_ARGUMENT_FUNCTIONS = [
    "version", "transform_side_conditions", "apart_side_conditions", "jit_is_available",
    "_build_features", "solve_side_conditions", "pop_assumptions", "_note_context_push",
    "_note_context_pop", "pop_budget", "is_budget_active", "budget_seed", "budget_bytes_used",
    "gmp_live_bytes", "request_cancel", "clear_cancel", "is_cancelled",
]
FUNCTIONS = [n for n in veltrane.__all__ if type(getattr(veltrane, n)).__name__ == "builtin_function_or_method"]


def run_python(code):
    env = dict(os.environ, PYTHONPATH=PACKAGE_PARENT)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, cwd=PACKAGE_PARENT,
                          capture_output=True, text=True, timeout=120)


def test_import_gives_the_extension_module_itself():
    assert type(veltrane).__name__ == "module"
    assert veltrane.__name__ == "veltrane"
    assert veltrane.__doc__ == ""
    assert veltrane.__file__.endswith("veltrane.abi3.so")
    assert veltrane.__path__ == [os.path.join(PACKAGE_PARENT, "veltrane")]
    assert sys.modules["veltrane"] is veltrane


@pytest.mark.parametrize("position, name", [
    (1, "version"), (2, "_derived_result_context_simplify"), (6, "EgraphConfig"),
    (117, "Domain"), (246, "plot_dot"), (247, "VeltraneError"), (287, "BudgetExceededError"),
    (288, "push_assumptions"), (300, "is_cancelled"), (301, "HAS_EGRAPH"), (303, "STEPS_SCHEMA_VERSION"),
])
def test_all_lists_the_names_in_registration_order(position, name):
    assert len(veltrane.__all__) == 303
    assert veltrane.__all__[position - 1] == name


def test_every_name_is_an_attribute_and_the_kinds_add_up():
    assert len(set(veltrane.__all__)) == 303
    objs = [getattr(veltrane, n) for n in veltrane.__all__]
    exceptions = [o for o in objs if isinstance(o, type) and issubclass(o, BaseException)]
    classes = [o for o in objs if isinstance(o, type) and not issubclass(o, BaseException)]
    assert (len(FUNCTIONS), len(classes), len(exceptions)) == (201, 58, 41)
    assert veltrane.__all__[246:287] == [e.__name__[2:] for e in exceptions]


def test_module_functions_are_bound_to_the_module():
    for name in FUNCTIONS:
        fn = getattr(veltrane, name)
        assert fn.__name__ == name
        assert fn.__module__ == "veltrane"
        assert fn.__self__ is veltrane


def test_every_docstring_opens_with_a_valid_text_signature():
    for name in FUNCTIONS:
        fn = getattr(veltrane, name)
        assert fn.__text_signature__ is not None, name
        inspect.signature(fn)  # the signature parses
    assert inspect.signature(veltrane.match_pattern).parameters["wildcards"].kind is inspect.Parameter.KEYWORD_ONLY


def test_docstring_bodies():
    assert veltrane.version.__text_signature__ == "()"
    assert veltrane.version.__doc__ == "Returns the veltrane-core version string."
    assert veltrane.eval_expr.__doc__ == (
        "Evaluate a symbolic expression numerically using the interpreter.\n\n"
        "`bindings` is a dict mapping Expr → float.")
    assert veltrane.simplify.__doc__.startswith("Simplify an expression")
    assert veltrane.sin.__text_signature__ == "(expr)"
    assert veltrane.elliptic_k.__text_signature__ == "(m)"


def test_docstrings_say_what_the_calls_do():
    pool = veltrane.ExprPool()
    x, v, t = pool.symbol("x"), pool.symbol("v"), pool.symbol("t")
    doc = veltrane.simplify_strategy.__doc__
    assert veltrane.simplify_strategy(x) in ("level_scheduled", "fork_join") and "DerivedResult" not in doc
    assert '"level_scheduled" or "fork_join"' in doc
    doc = veltrane.interval_eval.__doc__
    assert isinstance(veltrane.interval_eval(x, {x: veltrane.ArbBall(1.0)}), veltrane.ArbBall)
    assert "returns an ArbBall" in doc and "EvaluationResult" not in doc
    for fn, args in ((veltrane.nt_discrete_log, (3, 2, 7)), (veltrane.nt_nthroot_mod, (3, 2, 7))):
        with pytest.raises(veltrane.NumberTheoryError, match=r"^\[E-NT-003\]"):
            fn(*args)
        assert "raises\nNumberTheoryError (E-NT-003)" in fn.__doc__ and "None" not in fn.__doc__
    adjoint = veltrane.adjoint_system(veltrane.ODE([x, v], [v, -x], t), [pool.integer(1)])
    assert "lambda_x(T) = 1" in repr(adjoint) and "lambda_x(T)" in veltrane.adjoint_system.__doc__


def test_version():
    assert veltrane.version() == "3.10.0"
    with pytest.raises(TypeError):
        veltrane.version(1)


@pytest.mark.parametrize("name", NO_ARGUMENT_FUNCTIONS)
def test_no_argument_functions_refuse_arguments(name):
    with pytest.raises(TypeError):
        getattr(veltrane, name)(1)


def test_no_docstring_calls_its_name_unbuilt():
    for name in veltrane.__all__:
        doc = getattr(veltrane, name).__doc__ or ""
        assert "not built" not in doc.lower(), name
        assert "NotImplementedError" not in doc, name


EXPECTED_FEATURES = {"egraph": True, "groebner": True, "jit": False, "llvm_orc": True,
                     "llvm_jit": False, "llvm_orc_jit": True, "parallel": True, "cuda": False}


def reachable(call):
    try:
        call()
    except NotImplementedError:
        return False
    return True


def test_each_build_feature_reads_true_exactly_when_it_can_be_reached():
    pool = veltrane.ExprPool()
    x = pool.symbol("x")
    reached = {
        "egraph": reachable(lambda: veltrane.simplify_egraph(x + x)),
        "parallel": reachable(lambda: veltrane.simplify_par(x + x)),
        "llvm_orc": reachable(lambda: veltrane.compile_expr(x, [x])),
        "llvm_orc_jit": reachable(lambda: veltrane.compile_expr(x, [x])),
    }
    features = veltrane._build_features()
    assert {k: features[k] for k in reached} == reached
    assert features["groebner"]
    assert reachable(lambda: veltrane.GroebnerBasis.compute([x], [x]))


def test_build_features():
    first = veltrane._build_features()
    assert first == EXPECTED_FEATURES
    assert all(type(v) is bool for v in first.values())
    first["cuda"] = True
    assert veltrane._build_features() == EXPECTED_FEATURES
    other = run_python("import veltrane; print(sorted(veltrane._build_features().items()))")
    assert other.returncode == 0, other.stderr
    assert other.stdout.strip() == str(sorted(EXPECTED_FEATURES.items()))


def test_constants():
    assert veltrane.HAS_EGRAPH is True
    assert type(veltrane.RESULT_SCHEMA_VERSION) is int and veltrane.RESULT_SCHEMA_VERSION == 1
    assert type(veltrane.STEPS_SCHEMA_VERSION) is int and veltrane.STEPS_SCHEMA_VERSION == 1


def test_reimport_returns_the_same_module_without_registering_again():
    result = run_python("""
        import sys, veltrane
        first = veltrane
        first.marker = 42
        del first.version
        del sys.modules["veltrane"]
        import veltrane
        assert veltrane is first
        assert veltrane.marker == 42
        assert not hasattr(veltrane, "version") and len(veltrane.__all__) == 303
        print("ok")
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"


@pytest.mark.parametrize("main_first", [True, False])
def test_only_the_first_interpreter_may_import(main_first):
    result = run_python(f"""
        import _xxsubinterpreters as interpreters
        main_first = {main_first}
        if main_first:
            import veltrane
        sub = interpreters.create()
        try:
            interpreters.run_string(sub, "import veltrane")
            in_sub = "imported"
        except interpreters.RunFailedError as e:
            in_sub = "refused" if "ImportError" in str(e) and "sub-interpreters" in str(e) else repr(e)
        if main_first:
            print(in_sub)
        else:
            assert in_sub == "imported", in_sub
            try:
                import veltrane
                print("imported")
            except ImportError as e:
                print("refused" if "sub-interpreters" in str(e) else repr(e))
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "refused"


def _method_doc(cls, name):
    """The docstring of a method or attribute without its text signature."""
    doc = getattr(cls, name).__doc__ or ""
    return doc.split("\n--\n\n", 1)[-1].strip()


# The methods and attributes each of these classes offers, every one with a
# line saying what it returns.
DOCUMENTED_MEMBERS = [
    (veltrane.Matrix, [n for n in vars(veltrane.Matrix) if not n.startswith("_")]),
    (veltrane.CompiledFn, ["call_batch_raw", "call_batch_raw_par", "call_batch_buffer", "call_batch_buffer_par",
                           "n_inputs"]),
    (veltrane.Expr, ["display_latex", "display_unicode", "node", "node_tag", "pow_expr"]),
]


@pytest.mark.parametrize("cls, names", DOCUMENTED_MEMBERS, ids=lambda c: getattr(c, "__name__", ""))
def test_methods_say_what_they_return(cls, names):
    assert names
    undocumented = [n for n in names if not _method_doc(cls, n)]
    assert undocumented == []


# A docstring's claim about what a call returns or takes, checked against
# the call: (docstring, words it holds, words it must not hold, the call).
def _doc_claims(pool):
    x = pool.symbol("x")
    return [
        (veltrane.collect_like_terms.__doc__, "DerivedResult", "as an Expr.",
         lambda: isinstance(veltrane.collect_like_terms(x + x), veltrane.DerivedResult)),
        (veltrane.resultant.__doc__, "DerivedResult", "as an Expr.",
         lambda: isinstance(veltrane.resultant(x ** 2 - 1, x - 1, x), veltrane.DerivedResult)),
        (veltrane.MultiPoly.__doc__, "integer coefficients", "rational coefficients in",
         lambda: veltrane.MultiPoly.from_symbolic(2 * x + 1, [x]).total_degree == 1),
        (veltrane.Matrix.__doc__, "pool.integer(n)", "numbers; offers",
         lambda: veltrane.Matrix([[pool.integer(1), 2]]).shape() == (1, 2)),
    ]


def test_docstrings_claim_only_what_the_calls_do():
    pool = veltrane.ExprPool()
    for doc, holds, never, check in _doc_claims(pool):
        assert holds in doc and never not in doc, doc
        assert check()
    with pytest.raises(veltrane.ConversionError, match=r"^\[E-POLY-002\]"):
        veltrane.MultiPoly.from_symbolic(pool.rational(1, 2) * pool.symbol("x"), [pool.symbol("x")])
    with pytest.raises(TypeError, match="cannot be inferred"):
        veltrane.Matrix([[1, 2]])


def test_docstrings_name_only_what_exists():
    import re
    import veltrane.experimental as experimental
    names = set(dir(veltrane)) | set(dir(experimental)) | {"context", "Budget", "experimental"}
    docs = []
    for name in dir(veltrane):
        if name.startswith("_"):
            continue  # private helpers (veltrane._context once imported) refer to their own names
        obj = getattr(veltrane, name)
        docs.append((name, getattr(obj, "__doc__", None)))
        if isinstance(obj, type):
            docs += [(name + "." + a, getattr(m, "__doc__", None)) for a, m in vars(obj).items()]
    missing = []
    for where, doc in docs:
        if not isinstance(doc, str):
            continue
        refs = re.findall(r":(?:func|class):`~?([A-Za-z_.]+)`", doc) + re.findall(r"\bveltrane\.([A-Za-z_.]+)\(", doc)
        for ref in refs:
            path = [part for part in ref.split(".") if part not in ("veltrane", "experimental")]
            if path and path[0] not in names:
                missing.append((where, ref))
    assert missing == []
