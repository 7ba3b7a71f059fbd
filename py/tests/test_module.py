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
BUILT = {"version", "_build_features", "_derived_result_context_simplify"}
# Simplification, rules, assumptions and the per-thread scopes.
BUILT |= {"simplify", "simplify_expanded", "simplify_trig", "simplify_trig_normal_form", "collect_like_terms",
          "simplify_pauli", "simplify_clifford_orthogonal", "simplify_with", "simplify_log_exp", "make_rule",
          "match_pattern", "simplify_par", "simplify_redex", "simplify_auto", "simplify_strategy", "simplify_egraph", "simplify_egraph_with", "evaluate", "interval_eval", "push_budget", "pop_budget", "is_budget_active", "budget_seed", "budget_bytes_used",
          "gmp_live_bytes", "request_cancel", "clear_cancel", "is_cancelled", "push_assumptions",
          "pop_assumptions", "_note_context_push", "_note_context_pop"}
# Function nodes, differentiation, substitution, numeric evaluation and plots.
BUILT |= {"sin", "cos", "exp", "log", "sqrt", "conjugate", "re", "im", "arg", "tan", "sinh", "cosh", "tanh", "asin",
          "acos", "atan", "asinh", "acosh", "atanh", "erf", "erfc", "exp_integral_ei", "log_integral",
          "sin_integral", "cos_integral", "sinh_integral", "cosh_integral", "abs", "sign", "floor", "ceil",
          "round", "gamma", "lambert_w", "digamma", "bessel_j0", "bessel_j1", "trigamma", "fresnels", "fresnelc",
          "dilog", "heaviside", "dirac_delta", "elliptic_k", "elliptic_e", "elliptic_f", "elliptic_pi", "atan2",
          "min", "max", "piecewise", "diff", "diff_forward", "grad", "jacobian", "subs", "eval_expr", "plot_svg",
          "plot_dot"}
# Predicate logic.
BUILT |= {"And", "Or", "Not", "Forall", "Exists", "satisfiable", "to_smtlib"}
# Series.
BUILT |= {"series", "limit", "sum_indefinite", "sum_definite", "product_indefinite", "product_definite", "asymptotic_expand", "coefficient_asymptotics", "AsymptoticReport", "puiseux_series",
          "PuiseuxExpansion", "multilimit"}
BUILT |= {"integrate", "residue", "integrate_definite", "euler_maclaurin"}
BUILT |= {"integrate_parallel_risch", "ParallelRischResult"}
# Creative telescoping.
BUILT |= {"zeilberger", "ZeilbergerCertificate", "verify_wz_pair"}
BUILT |= {"q_zeilberger", "QZeilbergerCertificate", "QRootOfUnitySpecialization"}
BUILT |= {"telescope2d", "Telescoping2dCertificate", "telescope_md", "TelescopingMdCertificate"}
# Number theory, lattice reduction and integer relations.
BUILT |= {"nt_isprime", "nt_factorint", "nt_nextprime", "nt_totient", "nt_jacobi", "nt_nthroot_mod",
          "nt_discrete_log", "lat_lll_reduce_rows", "guess_relation"}
# Resultants and real roots.
BUILT |= {"resultant", "subresultant_prs", "real_roots", "refine_root"}
# Sparse interpolation, the sparse gcd, factorisation modulo p and the modular tools.
BUILT |= {"sparse_interp_univariate", "sparse_interp", "gcd_sparse", "factor_univariate_mod_p", "modular_reduce",
          "modular_lift_crt", "modular_rational_reconstruction", "modular_mignotte_bound",
          "modular_select_lucky_prime"}
# Rational-expression functions.
BUILT |= {"apart", "apart_side_conditions", "cancel", "together", "poly_normal"}
# Integral transforms.
BUILT |= {"laplace_transform", "inverse_laplace_transform", "fourier_transform", "inverse_fourier_transform",
          "z_transform", "inverse_z_transform", "transform_side_conditions"}
# Compiled functions and source export.
BUILT |= {"compile_expr", "jit_is_available", "horner", "emit_c", "emit_c_expr", "emit_c_vec", "to_stablehlo"}
BUILT |= {"to_lean"}
# Validated bounds.
BUILT |= {"bounds_supported", "bound_on_box", "verified_integral", "verified_sign", "verified_no_roots"}
# Differential equations.
BUILT |= {"lower_to_first_order", "ode_integrate_rk4", "ode_integrate_rk45", "dsolve"}
BUILT |= {"dsolve_system", "series_solve", "sensitivity_system", "adjoint_system"}
BUILT |= {"pantelides", "dae_index_reduce", "rosenfeld_groebner", "resistor", "capacitor", "voltage_source"}
# Gröbner bases.
BUILT |= {"expr_to_gbpoly"}
# Diophantine equations and real algebra.
BUILT |= {"diophantine", "routh_hurwitz"}

# Triangular decomposition and the CAD projection and lifting.
BUILT |= {"triangularize", "cad_project", "cad_lift"}
BUILT |= {"decide"}

# Sum-of-squares certificates.
BUILT |= {"sos_decompose", "prove_nonneg"}

# Radicals and primary decompositions.
BUILT |= {"radical", "primary_decomposition"}
BUILT |= {"rsolve", "solve_linear_recurrence_homogeneous", "asymptotics_from_recurrence"}

# Exact solving and its side conditions.
BUILT |= {"solve", "solve_side_conditions"}

# Homotopy continuation.
BUILT |= {"solve_numerical"}
BUILT |= {"binomial_mod", "ModularRecurrence", "ModularEvaluation"}
BUILT |= {"cyclotomic_polynomial"}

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


def test_functions_not_built_yet_say_so():
    for name in FUNCTIONS:
        if name in BUILT:
            continue
        fn = getattr(veltrane, name)
        with pytest.raises(NotImplementedError) as info:
            fn()
        assert str(info.value) == f"veltrane.{name}: not built yet"
        if name not in NO_ARGUMENT_FUNCTIONS:
            # Registered as taking an argument tuple and a keyword dictionary.
            with pytest.raises(NotImplementedError):
                fn(1, key=2)


EXPECTED_FEATURES = {"egraph": True, "groebner": True, "jit": False, "llvm_orc": True,
                     "llvm_jit": False, "llvm_orc_jit": True, "parallel": True, "cuda": False}


def not_built(call):
    try:
        call()
    except NotImplementedError as e:
        return str(e).endswith(": not built yet")
    return False


def test_each_build_feature_reads_true_exactly_when_it_can_be_reached():
    pool = veltrane.ExprPool()
    x = pool.symbol("x")
    reachable = {
        "egraph": not not_built(lambda: veltrane.simplify_egraph(x + x)),
        "parallel": not not_built(lambda: veltrane.simplify_par(x + x)),
        "llvm_orc": not not_built(lambda: veltrane.compile_expr(x, [x])),
        "llvm_orc_jit": not not_built(lambda: veltrane.compile_expr(x, [x])),
    }
    features = veltrane._build_features()
    assert {k: features[k] for k in reachable} == reachable
    assert features["groebner"]
    assert not not_built(lambda: veltrane.GroebnerBasis.compute([x], [x]))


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
