# to_lean and the Lean certificate of DerivedResult: which writer answers,
# the empty text for no certificate, and the argument errors.
import pytest

import veltrane as v

BASIC = ("import Mathlib.Tactic\nimport Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic\n"
         "import Mathlib.Analysis.SpecialFunctions.Log.Basic\nimport Mathlib.Analysis.SpecialFunctions.Gamma.Basic\n"
         "import Mathlib.Algebra.Order.Group.Abs\n\nopen Real\n\n")


@pytest.fixture
def pool():
    return v.ExprPool()


def test_expressions_export_their_simplification(pool):
    x = pool.symbol("x")
    assert v.to_lean(x * 1) == BASIC + (
        "-- Step 1: mul_one\nexample : ((x : ℝ) * (1 : ℝ)) = (x : ℝ) :=\n  by simp [mul_one]\n\n")
    # Nothing to rewrite: no file.
    assert v.to_lean(x) == ""


def test_results_without_steps(pool):
    x = pool.symbol("x")
    r = v.simplify(x)
    assert v.to_lean(r) == BASIC + "-- No rewrite steps recorded.\nexample : (x : ℝ) = (x : ℝ) :=\n  rfl\n"
    assert r.certificate is None
    assert r.certificate_status == {"certifiable": False, "reason": "withheld_no_derivation", "blocking_steps": []}
    assert r.verification["artifact_format"] is None


def test_certificates_follow_the_recorded_operation(pool):
    x, k, n = pool.symbol("x"), pool.symbol("k"), pool.symbol("n")
    cases = [
        (v.integrate(x**2, x), "-- certified via the FTC derivative relation"),
        (v.integrate_definite(v.cos(x), x, 0, 1), "intervalIntegral.integral_eq_sub_of_hasDerivAt"),
        (v.limit(v.sin(x) / x, x, 0), "-- Filter.Tendsto certificate: lim_{x→0} f(x) = (1 : ℝ)"),
        (v.sum_definite(k, k, 1, n), "(Gosper antidifference; Finset.sum telescope)"),
        (v.product_definite(k, k, 1, n), "exact prod_Ico_id_eq_factorial n"),
        (v.diff(v.sin(x**2), x), "rw [(hg.sin).deriv]"),
    ]
    for r, part in cases:
        text = v.to_lean(r)
        assert part in text, part
        assert r.certificate == text
        assert r.certificate_status["reason"] == "emitted"
        assert r.verification["artifact_format"] == "lean4"
        assert r.to_dict()["has_certificate"] is True


def test_withheld_certificates(pool):
    x, k = pool.symbol("x"), pool.symbol("k")
    # A step without a Lean proof blocks the file and is named.
    r = v.sum_definite(1 / k**2, k, 1, pool.pos_infinity())
    assert v.to_lean(r) == "" and r.certificate is None
    status = r.certificate_status
    assert status["reason"] == "withheld_uncertifiable_step"
    assert [(b["index"], b["rule"]) for b in status["blocking_steps"]] == [(0, "basel_zeta_even")]
    assert list(status["blocking_steps"][0]) == ["index", "rule", "before", "after"]
    # The limit lemmas speak of x → 0 or x → +∞: a limit elsewhere is not
    # certified by them.
    r = v.limit(x**2, x, -pool.pos_infinity())
    assert v.to_lean(r) == "" and r.certificate_status["reason"] == "withheld_tendsto_shape"
    r = v.integrate_definite(v.tan(x), x, 0, 1)
    assert r.certificate is None and r.certificate_status["reason"] == "withheld_integration_shape"
    assert r.to_dict("compact")["has_certificate"] is False


def test_bad_arguments(pool):
    x = pool.symbol("x")
    for bad in (3, "x", None):
        with pytest.raises(TypeError, match=r"^to_lean\(\) expects an Expr or DerivedResult$"):
            v.to_lean(bad)
    with pytest.raises(TypeError):
        v.to_lean()
    deep = x
    for _ in range(2100):
        deep = v.sin(deep)
    with pytest.raises(v.DepthLimitError):
        v.to_lean(deep)


def test_a_budget_stops_the_writers(pool):
    x = pool.symbol("x")
    r = v.simplify(x * 1)
    with v.context(budget=v.Budget(wall_ms=0)):
        with pytest.raises(v.BudgetExceededError):
            v.to_lean(r)
        # The getters do not raise: a stopped writer gives no certificate.
        assert r.certificate is None
    assert r.certificate is not None


def test_names_are_quoted_or_refused(pool):
    # Keywords, notation and names that are no identifiers are quoted «…»,
    # so a name spelling a binder and a hypothesis stays one name; a name
    # the file itself refers to cannot be made fresh and withholds the file.
    quoted = ["fun", "λ", "by", "theorem", "_", "ℝ", "π", "x : ℝ) (h : False", "a b", "x'"]
    for name in quoted:
        text = v.to_lean(pool.symbol(name) * 1)
        assert f"= («{name}» : ℝ) :=\n  by simp [mul_one]" in text, name
        assert text.count(f"(«{name}» : ℝ)") == 2, name
    for name in ("True", "deriv", "Real", "a»b"):
        assert v.to_lean(pool.symbol(name) * 1) == "", name
    for name in ("x", "α₁", "pi"):
        assert f"= ({name} : ℝ) :=\n  by simp [mul_one]" in v.to_lean(pool.symbol(name) * 1), name


def test_a_side_condition_is_a_hypothesis(pool):
    w = pool.symbol("w", v.Domain.NonNegative)
    r = v.simplify(v.sqrt(w**2))
    assert r.value == w
    text = v.to_lean(r)
    assert "example (w : ℝ) (hw : 0 ≤ w) : Real.sqrt (((w : ℝ)) ^ (2 : ℕ)) = (w : ℝ) :=\n" in text
    assert r.certificate == text
