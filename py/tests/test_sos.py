"""sos_decompose, prove_nonneg and PositivityCertificate."""

import random
import threading

import pytest

import veltrane
from veltrane import prove_nonneg, sos_decompose


@pytest.fixture
def p():
    return veltrane.ExprPool()


def motzkin(x, y):
    return x**4 * y**2 + x**2 * y**4 - 3 * x**2 * y**2 + 1


def assert_certifies(cert, target, xs, pool, points=5):
    """Re-verify, and evaluate the expression against the target at random rational points."""
    assert cert.verify() is True
    rng = random.Random(65)
    for _ in range(points):
        values = {v: pool.rational(rng.randint(-9, 9), rng.randint(1, 7)) for v in xs}
        diff = veltrane.subs(cert.expression - target, values)
        if cert.log and cert.log[-1] == "multiplier search succeeded at N=1":
            diff = veltrane.subs(cert.expression - sum(v**2 for v in xs) * target, values)
        assert str(veltrane.cancel(diff)) == "0", (cert.identity, values)


def test_sum_of_squares(p):
    x, y = p.symbol("x"), p.symbol("y")
    cert = sos_decompose(x**2 + y**2, [x, y])
    assert_certifies(cert, x**2 + y**2, [x, y], p)
    assert (cert.kind, cert.degree, cert.num_squares) == ("sos", 1, 2)
    assert cert.log == ["searching the diagonally dominant cone over the degree-1 monomial basis"]
    assert cert.claim == "0 <= x^2 + y^2  for all real x, y"
    assert cert.identity == "x^2 + y^2 = 1/17*(-4*x + y)^2 + 1/17*(x + 4*y)^2"
    assert repr(cert) == "PositivityCertificate(kind=sos, degree=1, squares=2)"
    log = cert.log
    log.append("mine")
    assert cert.log == ["searching the diagonally dominant cone over the degree-1 monomial basis"]
    with pytest.raises(AttributeError):
        cert.degree = 3


def test_full_gram_search_and_multiplier(p):
    x, y = p.symbol("x"), p.symbol("y")
    target = (x**2 + y**2) * motzkin(x, y)
    cert = sos_decompose(target, [x, y])
    assert_certifies(cert, target, [x, y], p)
    assert cert.log[-1] == "full PSD Gram search succeeded (p is SOS but its Gram matrix is not diagonally dominant)"
    m = sos_decompose(motzkin(x, y), [x, y])
    assert_certifies(m, motzkin(x, y), [x, y], p)
    assert m.identity.startswith("(x^4*y^2 + x^2*y^4 + -3*x^2*y^2 + 1) * (x^2 + y^2) = ")
    lean = m.to_lean()
    assert "theorem veltrane_multiplier_factor (x : ℝ) (y : ℝ) :\n    (x ^ 2 + y ^ 2) * (" in lean
    assert lean.endswith("    nlinarith [hid, hrhs, hs0]\n")


def test_handelman(p):
    x = p.symbol("x")
    cert = prove_nonneg(x * (1 - x), [x], constraints=[x, 1 - x])
    assert_certifies(cert, x * (1 - x), [x], p)
    assert (cert.kind, cert.degree, cert.num_squares) == ("handelman", 2, 1)
    assert cert.log == ["Handelman search over 6 constraint products up to level 2"]
    assert cert.claim == "0 <= x and 0 <= -1*x + 1  ==>  0 <= -1*x^2 + x"
    assert cert.to_lean().endswith("  nlinarith [mul_nonneg (mul_nonneg hg0 hg1) (sq_nonneg ((1 : ℝ)))]\n")


def test_lean_file_of_a_sum_of_squares(p):
    x, y = p.symbol("x"), p.symbol("y")
    lit = "((x : ℝ) ^ (2 : ℕ) + (y : ℝ) ^ (2 : ℕ))"
    rhs = ("(((1 : ℝ) / (17 : ℝ)) * ((-4 : ℝ) * (x : ℝ) + (y : ℝ)) ^ (2 : ℕ) + "
           "((1 : ℝ) / (17 : ℝ)) * ((x : ℝ) + (4 : ℝ) * (y : ℝ)) ^ (2 : ℕ))")
    assert sos_decompose(x**2 + y**2, [x, y]).to_lean() == (
        "import Mathlib.Tactic\n\n"
        "-- Veltrane positivity certificate (sos, degree 1)\n"
        "-- 0 <= x^2 + y^2  for all real x, y\n\n"
        f"theorem veltrane_sos_identity (x : ℝ) (y : ℝ) :\n    {lit} = {rhs} := by\n  ring\n\n"
        f"theorem veltrane_nonneg (x : ℝ) (y : ℝ) :\n    (0 : ℝ) ≤ {lit} := by\n"
        "  rw [veltrane_sos_identity]\n  positivity\n")
    # A variable whose rendering is not a Lean identifier: no file.
    assert sos_decompose(x**2 + p.symbol("x'")**2, [x, p.symbol("x'")]).to_lean() is None
    s = p.symbol("s")
    assert sos_decompose(s**2, [s]).to_lean() is not None


def test_constants(p):
    x = p.symbol("x")
    cert = sos_decompose(p.rational(3, 2), [x])
    assert (cert.degree, cert.num_squares, cert.log) == (0, 1, ["target is the non-negative constant 3/2"])
    assert sos_decompose(p.integer(0), [x]).num_squares == 0


def sos_error(f, *args, **kwargs):
    with pytest.raises(veltrane.SosError) as info:
        f(*args, **kwargs)
    return info.value


@pytest.mark.parametrize("target, code, text", [
    (lambda x, pool: pool.integer(-2), "E-SOS-003", "sos: the target is negative somewhere: the target is the negative constant -2"),
    (lambda x, pool: x, "E-SOS-003", "sos: the target is negative somewhere: p(x = -1) = -1 < 0"),
    (lambda x, pool: x**3 + 10, "E-SOS-003", "sos: the target is negative somewhere: p(x = -3) = -17 < 0"),
    (lambda x, pool: x**3 + 100, "E-SOS-002", "sos: no certificate found: total degree 3 is odd, so p cannot be a sum of squares"),
    (lambda x, pool: 1 / (x**2 + 1), "E-SOS-001", "sos: not a polynomial: "),
])
def test_refusals(p, target, code, text):
    x = p.symbol("x")
    e = sos_error(sos_decompose, target(x, p), [x])
    assert e.code == code
    assert str(e).startswith(f"[{code}] {text}")
    assert "\nRemediation: " in str(e)
    assert e.span is None


def test_invalid_input(p):
    x, g = p.symbol("x"), p.symbol("x")
    e = sos_error(sos_decompose, x**2, [x], basis_degree=13)
    assert str(e).startswith("[E-SOS-004] sos: invalid input: basis_degree above 12 is refused")
    assert sos_error(sos_decompose, x**3 + 100, [x], basis_degree=20).code == "E-SOS-002"
    e = sos_error(prove_nonneg, x, [x], constraints=[g], level=9)
    assert str(e).startswith("[E-SOS-004] sos: invalid input: level must be between 1 and 8\n")
    e = sos_error(prove_nonneg, x, [], constraints=[g])
    assert str(e).startswith("[E-SOS-004] sos: invalid input: at least one variable is required\n")
    e = sos_error(sos_decompose, x, [])
    assert e.code == "E-SOS-004"
    e = sos_error(prove_nonneg, -x, [x], constraints=[x])
    assert str(e).startswith("[E-SOS-003] sos: the target is negative somewhere: p(x = 1) = -1 < 0 at a point "
                             "satisfying every constraint\n")
    # Without constraints the level is ignored.
    for constraints in (None, []):
        assert prove_nonneg(x**2, [x], constraints=constraints, level=0).kind == "sos"


def test_undecided_message(p):
    x = p.symbol("x")
    e = sos_error(prove_nonneg, x**2, [x], constraints=[x], level=1)
    assert e.code == "E-SOS-002"
    assert "undecided, not a refutation — no non-negative combination of constraint products up to level 1" in str(e)


def test_argument_errors(p):
    x = p.symbol("x")
    with pytest.raises(TypeError, match="^argument 'constraints': Can't extract `str` to `Vec`$"):
        prove_nonneg(x, [x], constraints="x")
    with pytest.raises(TypeError, match="vars"):
        sos_decompose(x, "x")
    with pytest.raises(TypeError, match="vars"):
        sos_decompose(x, [1])
    with pytest.raises(TypeError):
        sos_decompose(x, [x], 2)
    for kw in ({"level": -1}, {"basis_degree": 2**32}, {"basis_degree": -1}):
        with pytest.raises(OverflowError, match="out of range integral type conversion attempted"):
            prove_nonneg(x, [x], constraints=[x], **kw)
    with pytest.raises(veltrane.PoolError):
        sos_decompose(x**2, [veltrane.ExprPool().symbol("x")])
    with pytest.raises(veltrane.PoolError):
        prove_nonneg(x**2, [x], constraints=[veltrane.ExprPool().symbol("x")])
    deep = x
    for _ in range(3000):
        deep = veltrane.sin(deep)
    with pytest.raises(veltrane.DepthLimitError):
        sos_decompose(x**2, [x, deep])
    with pytest.raises(veltrane.DepthLimitError):
        prove_nonneg(x**2, [x], constraints=[deep])


def hard(p):
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    return x**4 * y**2 + x**2 * y**4 - 3 * x**2 * y**2 * z**2 + z**6, [x, y, z]


def test_the_budget_stops_it(p):
    target, xs = hard(p)
    veltrane.push_budget(wall_ms=20)
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            sos_decompose(target, xs)
    finally:
        veltrane.pop_budget()
    # A stop left behind does not turn a later refusal into a budget error.
    assert sos_error(sos_decompose, xs[0], []).code == "E-SOS-004"
    assert sos_decompose(target, xs).verify()


def test_request_cancel_from_another_thread_stops_it(p):
    target, xs = hard(p)
    timer = threading.Timer(0.05, veltrane.request_cancel)
    timer.start()
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            sos_decompose(target, xs)
    finally:
        timer.join()
        veltrane.clear_cancel()


def test_certificate_keeps_its_pool_alive(p):
    x = p.symbol("x")
    cert = sos_decompose(x**2 + 1, [x])
    del p
    assert str(cert.expression) != ""
    assert cert.verify() is True


def test_undecided_message_carries_the_whole_trace(p):
    # 14 variables: no grid; over the degree-0 basis nothing reproduces p, and
    # the multiplier's basis is over the ceiling at once.
    xs = [p.symbol(f"x{i}") for i in range(14)]
    e = sos_error(sos_decompose, sum((v**2 for v in xs[1:]), xs[0]**2), xs, basis_degree=0)
    assert e.code == "E-SOS-002"
    assert str(e) == (
        "[E-SOS-002] sos: no certificate found: undecided, not a refutation — no diagonally dominant or general PSD "
        "Gram matrix over the degree-0 monomial basis reproduces p, and no Reznick multiplier (Σxᵢ²)^N up to N=4 "
        "that was actually searched made σ·p SOS either. None of this is a proof that p is not SOS (with or without "
        "a multiplier), and still less that p is not non-negative — only that no certificate of these shapes was "
        "found at this size. Read the trace below before treating this as exhaustive: a line marked NOT SEARCHED is "
        "a budget that fired, not a search that came up empty. Raise basis_degree, or fall back to veltrane.decide.\n"
        "what the search actually did:\n"
        "  - searching the diagonally dominant cone over the degree-0 monomial basis\n"
        "  - diagonally dominant search failed; trying the full PSD Gram cone directly\n"
        "  - half-Newton-polytope reduction: 1 → 0 monomials in the Gram basis\n"
        "  - multiplier search: N=1, NOT SEARCHED — σ·p would need a degree-2 basis of 105 monomials (120 before "
        "the homogeneity and half-Newton reductions), over the search budget of 90; stopping here, so no multiplier "
        "power from N=1 up was searched at all\n"
        "Remediation: " + e.remediation)
