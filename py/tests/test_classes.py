"""The class table: identity, docstrings, constructors and subclassing of the
58 classes."""

import pytest

import veltrane

# (registration step, name, __module__, constructor text signature)
CLASSES = [
    (6, "EgraphConfig", 'builtins', '(shrink_iters=5, explore_iters=3, const_fold_iters=3, node_limit=None, iter_limit=None, include_trig_rules=True, include_log_exp_rules=True, disjoint_schedule=True)'),
    (17, "ParallelRischResult", 'builtins', None),
    (30, "AsymptoticReport", 'builtins', None),
    (31, "PuiseuxExpansion", 'veltrane.experimental', None),
    (34, "ZeilbergerCertificate", 'builtins', None),
    (36, "QZeilbergerCertificate", 'builtins', None),
    (37, "QRootOfUnitySpecialization", 'builtins', None),
    (40, "Telescoping2dCertificate", 'builtins', None),
    (42, "TelescopingMdCertificate", 'builtins', None),
    (44, "ModularRecurrence", 'builtins', '(coeffs, initial, *, rhs=None, start=0)'),
    (45, "ModularEvaluation", 'builtins', None),
    (47, "RecurrenceAsymptotics", 'builtins', None),
    (109, "Fps", 'builtins', None),
    (117, "Domain", 'builtins', None),
    (118, "ExprPool", 'builtins', '()'),
    (119, "Expr", 'builtins', None),
    (120, "EvaluationResult", 'builtins', None),
    (121, "Assumptions", 'builtins', '(pool)'),
    (122, "DerivedResult", 'builtins', None),
    (123, "Series", 'builtins', None),
    (124, "UniPoly", 'builtins', None),
    (125, "MultiPoly", 'builtins', None),
    (126, "UniPolyFactorization", 'builtins', None),
    (127, "MultiPolyFactorization", 'builtins', None),
    (128, "UniPolyFactorModP", 'builtins', None),
    (129, "RationalFunction", 'builtins', '(numer, denom)'),
    (130, "RewriteRule", 'builtins', None),
    (133, "Matrix", 'builtins', '(rows)'),
    (134, "ODE", 'builtins', '(state_vars, rhs, time_var)'),
    (136, "OdeTrajectory", 'builtins', None),
    (139, "DAE", 'builtins', None),
    (141, "Port", 'builtins', None),
    (142, "Component", 'builtins', None),
    (143, "AcausalSystem", 'builtins', '(pool)'),
    (147, "SensitivitySystem", 'builtins', None),
    (150, "Event", 'builtins', None),
    (151, "HybridODE", 'builtins', None),
    (156, "CompiledFn", 'builtins', None),
    (157, "CompileCache", 'builtins', '()'),
    (158, "ArbBall", 'builtins', '(mid, rad=0.0, prec=128)'),
    (174, "PrimitiveRegistry", 'builtins', '()'),
    (184, "Enclosure", 'builtins', None),
    (185, "BoundsSupport", 'builtins', None),
    (191, "PositivityCertificate", 'builtins', None),
    (199, "GbPoly", 'builtins', None),
    (200, "GroebnerBasis", 'builtins', None),
    (201, "ParametricGbPoly", 'builtins', None),
    (202, "ParametricGroebnerBasis", 'builtins', None),
    (203, "RosenfeldGroebnerResult", 'builtins', None),
    (204, "ParametricRosenfeldGroebnerResult", 'builtins', None),
    (205, "DaeIndexReduction", 'builtins', None),
    (206, "PrimaryComponent", 'builtins', None),
    (207, "RegularChain", 'builtins', None),
    (208, "CertifiedSolution", 'builtins', None),
    (209, "DiophantineSolution", 'builtins', None),
    (225, "RootInterval", 'veltrane', None),
    (231, "MultiPolyFp", 'builtins', None),
    (237, "DirichletChi", 'veltrane', '(conductor:int)'),
]

NO_DOCSTRING = ["Expr", "DerivedResult", "Series", "UniPoly", "MultiPoly", "UniPolyFactorization",
                "MultiPolyFactorization", "UniPolyFactorModP", "RewriteRule", "Port", "SensitivitySystem",
                "Event", "CompiledFn", "DaeIndexReduction", "PrimaryComponent", "MultiPolyFp"]
SIGNATURE_ONLY = ["ExprPool", "RationalFunction", "Matrix", "ArbBall"]
# The docstring of each other class begins with this sentence.
FIRST_SENTENCES = [
    ("EgraphConfig", "Python-visible configuration for the e-graph simplifier."),
    ("ParallelRischResult", "The result of a Risch–Norman (parallel Risch) attempt, returned by\n:func:`veltrane.experimental.integrate_parallel_risch`."),
    ("AsymptoticReport", "An asymptotic expansion together with the evidence for it."),
    ("PuiseuxExpansion", "A verified Puiseux expansion — the result of\n:func:`veltrane.experimental.puiseux_series`."),
    ("ZeilbergerCertificate", "A **verified** Zeilberger certificate, returned by :func:`veltrane.zeilberger`."),
    ("QZeilbergerCertificate", "A **verified** ``q``-Zeilberger certificate, from\n:func:`veltrane.experimental.q_zeilberger`."),
    ("QRootOfUnitySpecialization", "The verdict on specialising a ``q``-Zeilberger certificate at a primitive\n``d``-th root of unity, from\n:meth:`~veltrane.experimental.QZeilbergerCertificate.specialize_at_root_of_unity`."),
    ("Telescoping2dCertificate", "A **verified** double-sum creative-telescoping certificate, returned by\n:func:`veltrane.experimental.telescope2d`."),
    ("TelescopingMdCertificate", "A **verified** `m`-bound-index creative-telescoping certificate, returned\nby :func:`veltrane.experimental.telescope_md`."),
    ("ModularRecurrence", "A P-recursive recurrence prepared for evaluation modulo prime powers."),
    ("ModularEvaluation", "The result of evaluating a :class:`veltrane.ModularRecurrence`, with the\nevidence that makes its residues trustworthy."),
    ("RecurrenceAsymptotics", "Asymptotics of a P-recursive sequence, read off its recurrence."),
    ("Fps", "Lazy formal power series `∑ aₙ xⁿ` over ℚ with memoized coefficients\n(experimental)"),
    ("Domain", "Python-visible symbol domain (matches :class:`veltrane_core::kernel::Domain`)."),
    ("EvaluationResult", "Structured result returned by the unified evaluator (stable top-level)."),
    ("Assumptions", "Pool-scoped assumptions for conservative simplification (stable top-level)."),
    ("ODE", "Symbolic system of first-order ordinary differential equations."),
    ("OdeTrajectory", "Sampled ODE trajectory returned by :func:`ode_integrate_rk4` and\n:func:`ode_integrate_rk45`."),
    ("DAE", "Symbolic differential-algebraic equation system."),
    ("Component", "A physical component (resistor, capacitor, voltage source, …) with named\n:class:`Port` connectors and internal constitutive equations."),
    ("AcausalSystem", "Acausal component-based modelling system."),
    ("HybridODE", "Ordinary differential equation system with discrete events."),
    ("CompileCache", "Content-addressed cache of JIT-compiled functions."),
    ("PrimitiveRegistry", "Python-visible wrapper around [`PrimitiveRegistry`]."),
    ("Enclosure", "A **rigorous** enclosure: the true value is guaranteed to lie in\n``[lower, upper]``."),
    ("BoundsSupport", "Whether the validated-bounds subsystem can bound an expression at all."),
    ("PositivityCertificate", "An exact, re-checkable proof that a polynomial is non-negative."),
    ("GbPoly", "A sparse multivariate polynomial over ℚ, as used by the Gröbner machinery."),
    ("GroebnerBasis", "A computed Gröbner basis for a polynomial ideal."),
    ("ParametricGbPoly", "A polynomial in the ring variables whose coefficients are rational\nfunctions of the parameters."),
    ("ParametricGroebnerBasis", "A Gröbner basis computed with the parameters in the **coefficient field**."),
    ("RosenfeldGroebnerResult", "V2-13 — result of Rosenfeld–Gröbner-style differential elimination."),
    ("ParametricRosenfeldGroebnerResult", "M9 × V2-13 — result of a **parametric** differential elimination."),
    ("RegularChain", "One triangular component of a decomposition, as returned by\n:func:`triangularize`."),
    ("CertifiedSolution", "One homotopy endpoint with optional Smale diagnostics."),
    ("DiophantineSolution", "Result of [`diophantine`](py_diophantine): a parametric linear family,\na finite list of integer points, or a Pell-type description."),
    ("RootInterval", "A closed rational interval `[lo, hi]` isolating exactly one real root."),
    ("DirichletChi", "Quadratic Dirichlet character modulo an odd square-free conductor \\(q \\ge 3\\)."),
]


@pytest.mark.parametrize("step, name, module, signature", CLASSES)
def test_class_identity(step, name, module, signature):
    cls = getattr(veltrane, name)
    assert isinstance(cls, type)
    assert veltrane.__all__[step - 1] == name
    assert cls.__name__ == name and cls.__qualname__ == name
    assert cls.__module__ == module
    assert cls.__text_signature__ == signature
    assert cls.__bases__ == (object,)


@pytest.mark.parametrize("name", [c[1] for c in CLASSES if c[3] is None])
def test_class_without_constructor_refuses_calls(name):
    with pytest.raises(TypeError, match="^No constructor defined$"):
        getattr(veltrane, name)()


def test_docstrings():
    assert len(NO_DOCSTRING) + len(SIGNATURE_ONLY) + len(FIRST_SENTENCES) == 58
    # The classes without a fixed text say in a sentence what they are.
    for name in NO_DOCSTRING + SIGNATURE_ONLY:
        assert getattr(veltrane, name).__doc__.strip(), name
    for name, sentence in FIRST_SENTENCES:
        assert getattr(veltrane, name).__doc__.startswith(sentence), name
    assert veltrane.Assumptions.__doc__ == (
        "Pool-scoped assumptions for conservative simplification (stable top-level).")


def test_only_matrix_can_be_subclassed():
    class Rows(veltrane.Matrix):
        pass

    assert issubclass(Rows, veltrane.Matrix)
    for name in ("Expr", "ExprPool", "DerivedResult", "CompiledFn"):
        with pytest.raises(TypeError, match="is not an acceptable base type"):
            type("Sub", (getattr(veltrane, name),), {})


def test_classes_are_made_once():
    import sys
    del sys.modules["veltrane"]
    import veltrane as again
    assert again.ExprPool is veltrane.ExprPool
