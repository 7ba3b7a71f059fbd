"""rsolve(), solve_linear_recurrence_homogeneous(), asymptotics_from_recurrence()
and RecurrenceAsymptotics: closed forms checked against their recurrences,
the coded refusals, the growth laws and fitted connection constants."""

import math

import pytest

import veltrane

REMEDIATION = "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in n"


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def seq(pool, n, name="f"):
    return lambda s: pool.func(name, [n + s])


def value_at(expr, n, k):
    return veltrane.eval_expr(expr, {n: float(k)})


# (shifts → coefficients, rhs as a function of n, initial values)
RSOLVE_CASES = [
    ({2: 1, 1: -1, 0: -1}, lambda n: 0, {0: 0, 1: 1}),  # Fibonacci
    ({1: 1, 0: -2}, lambda n: n ** 5, {0: 1}),
    ({1: 1, 0: -1}, lambda n: 1, {0: 0}),
    ({1: 1, 0: -2}, lambda n: 1, {0: 1}),
    ({2: 1, 1: -4, 0: 4}, lambda n: 0, {0: 1, 1: 3}),  # double root 2
    ({2: 1, 1: -5, 0: 6}, lambda n: n, {0: 2, 1: -1}),
    ({2: 2, 0: -1}, lambda n: n * n, {1: 3, 4: 0}),  # irrational roots ±1/√2
    ({1: 1, 0: -3}, lambda n: 0, {5: 1}),  # an initial value at any index
]


@pytest.mark.parametrize("shifts, rhs, initials", RSOLVE_CASES)
def test_rsolve_closed_form_satisfies_recurrence_and_initials(pool, shifts, rhs, initials):
    n = pool.symbol("n")
    f = seq(pool, n)
    eq = sum((c * f(s) for s, c in shifts.items()), pool.integer(0)) - rhs(n)
    closed = veltrane.rsolve(eq, n, "f", {k: pool.integer(v) for k, v in initials.items()})
    assert isinstance(closed, veltrane.Expr)
    for k, v in initials.items():
        assert value_at(closed, n, k) == pytest.approx(v, abs=1e-9)
    for k in range(0, 7):
        lhs = sum(c * value_at(closed, n, k + s) for s, c in shifts.items())
        assert lhs == pytest.approx(rhs(k), rel=1e-9, abs=1e-9)


def test_rsolve_general_solutions_keep_their_constants(pool):
    n = pool.symbol("n")
    f = seq(pool, n)
    c0 = pool.symbol("C0", veltrane.Domain.Real)
    assert veltrane.simplify(veltrane.rsolve(f(1) - f(0) - 1, n, "f") - c0 - n).value == pool.integer(0)
    cubic = veltrane.rsolve(f(3) - 6 * f(2) + 11 * f(1) - 6 * f(0), n, "f")
    c = [pool.symbol(f"C{i}", veltrane.Domain.Real) for i in range(3)]
    for k in range(4):
        got = veltrane.eval_expr(cubic, {n: float(k), c[0]: 1.0, c[1]: 10.0, c[2]: 100.0})
        assert got == pytest.approx(1 + 10 * 2 ** k + 100 * 3 ** k)


def test_rsolve_constants_are_the_users_symbols(pool):
    n = pool.symbol("n")
    f = seq(pool, n)
    c0 = pool.symbol("C0", veltrane.Domain.Real)
    closed = veltrane.rsolve(f(1) - 3 * f(0), n, "f")
    assert veltrane.simplify(closed - c0 * pool.integer(3) ** n).value == pool.integer(0)


def test_rsolve_initials_none_and_empty_dict_differ(pool):
    n = pool.symbol("n")
    f = seq(pool, n)
    assert "C0" in str(veltrane.rsolve(f(1) - 2 * f(0), n, "f", None))
    with pytest.raises(veltrane.RsolveError, match="need 1 initial values for order 1, got 0"):
        veltrane.rsolve(f(1) - 2 * f(0), n, "f", {})


@pytest.mark.parametrize(
    "build, code, text",
    [
        # A linear recurrence whose coefficients are not numbers is refused
        # as one; only a product holding the sequence twice is nonlinear.
        (lambda p, n, f: n * f(1) - f(0), "E-RSOLVE-004",
         "rsolve: unsupported: f((n + 1)) is multiplied by n, which is not a rational number; rsolve solves linear "
         "recurrences with constant rational coefficients only"),
        (lambda p, n, f: f(1) - (n + 1) * f(0), "E-RSOLVE-004",
         "rsolve: unsupported: f(n) is multiplied by (n + 1), which is not a rational number"),
        (lambda p, n, f: f(1) - veltrane.sin(n) * f(0), "E-RSOLVE-004",
         "rsolve: unsupported: f(n) is multiplied by sin(n), which is not a rational number"),
        (lambda p, n, f: f(1) - p.float(2.5) * f(0), "E-RSOLVE-004",
         "rsolve: unsupported: f(n) is multiplied by 2.5"),
        (lambda p, n, f: f(0) * f(1) - 1, "E-RSOLVE-002", "rsolve: nonlinear term in sequence variable"),
        (lambda p, n, f: f(0) ** 2 * f(1) - 1, "E-RSOLVE-002", "rsolve: nonlinear term in sequence variable"),
        (lambda p, n, f: p.func("f", [2 * n]) - f(0), "E-RSOLVE-001",
         "rsolve: recurrence variable must appear with coefficient 1 in each index"),
        (lambda p, n, f: p.func("f", [n + p.rational(1, 2)]) - f(0), "E-RSOLVE-001",
         "rsolve: index shift must be an integer"),
        (lambda p, n, f: p.func("f", [n + p.symbol("m")]) - f(0), "E-RSOLVE-001",
         "rsolve: sequence index must be an affine integer shift of the recurrence variable"),
        (lambda p, n, f: p.func("f", [n, p.integer(1)]), "E-RSOLVE-001",
         "rsolve: sequence applications must have exactly one index argument"),
        (lambda p, n, f: n + 1, "E-RSOLVE-001", "rsolve: no sequence term in equation"),
        (lambda p, n, f: f(1) - f(0) - f(0) ** 2, "E-RSOLVE-001",
         "rsolve: right-hand side still references the sequence"),
        (lambda p, n, f: f(1) - f(0) - p.symbol("a"), "E-RSOLVE-003", "rsolve: non-polynomial rhs: "),
        (lambda p, n, f: f(2) + f(0), "E-RSOLVE-004", "rsolve: unsupported: complex roots"),
        (lambda p, n, f: f(2) - 2 * f(1) + f(0) - 1, "E-RSOLVE-004",
         "rsolve: unsupported: particular solution (order 2) failed"),
        # An ansatz of degree 42 cannot match n^43: refused, not truncated.
        (lambda p, n, f: f(2) - 3 * f(1) + f(0) - n ** 43, "E-RSOLVE-004",
         "rsolve: unsupported: particular solution (order 2) failed"),
        (lambda p, n, f: f(1) - f(0) - n ** 300, "E-RSOLVE-004",
         "rsolve: unsupported: right-hand side of degree 300 is beyond this solver"),
        (lambda p, n, f: f(3) - f(0) - 1, "E-RSOLVE-004",
         "rsolve: unsupported: non-homogeneous order > 2 is not implemented"),
        (lambda p, n, f: 2 * f(2) - n, "E-RSOLVE-004", "rsolve: unsupported: non-homogeneous order 0 is not implemented"),
        (lambda p, n, f: f(3) - 2 * f(0), "E-RSOLVE-004", "rsolve: unsupported: characteristic leftover degree 3"),
        (lambda p, n, f: f(3) + f(1) + (2 ** 127 - 1) * f(0), "E-RSOLVE-004",
         "rsolve: unsupported: characteristic leftover degree 3"),
        (lambda p, n, f: f(3) - f(2) + f(1) - f(0), "E-RSOLVE-004", "rsolve: unsupported: complex characteristic roots"),
        (lambda p, n, f: f(3) - f(2) - 2 * f(1) + 2 * f(0), "E-RSOLVE-004",
         "rsolve: unsupported: order-3+ with irreducible quadratic characteristic tail"),
        (lambda p, n, f: f(4096) - f(0), "E-RSOLVE-004", "rsolve: unsupported: characteristic leftover degree 4094"),
        (lambda p, n, f: f(4097) - f(0), "E-RSOLVE-004", "rsolve: unsupported: recurrence order 4097 is beyond this solver"),
        (lambda p, n, f: p.func("f", [n + p.integer(10) ** 18]) - f(0), "E-RSOLVE-004",
         "rsolve: unsupported: recurrence order 1000000000000000000 is beyond this solver"),
    ],
)
def test_rsolve_refusals_carry_code_and_remediation(pool, build, code, text):
    n = pool.symbol("n")
    with pytest.raises(veltrane.RsolveError) as info:
        veltrane.rsolve(build(pool, n, seq(pool, n)), n, "f")
    e = info.value
    assert e.code == code and e.remediation == REMEDIATION and e.span is None
    assert str(e).startswith(f"[{code}] {text}")
    assert str(e).endswith("\nRemediation: " + REMEDIATION)


@pytest.mark.parametrize(
    "build, initials, text",
    [
        (lambda f: f(2) - 4 * f(0), {0: 1, 2: 4}, "the initial values at indices 0, 2 do not determine the constants"),
        # Roots ±√3 and ±√2: values at indices of one parity fix only one
        # combination, though the determinant does not simplify to 0.
        (lambda f: f(2) - 3 * f(0), {1: 1, 3: 1}, "the initial values at indices 1, 3 do not determine the constants"),
        (lambda f: f(2) - 2 * f(0) - 1, {-2: 1, 6: 5},
         "the initial values at indices -2, 6 do not determine the constants"),
        (lambda f: f(1), {3: 1}, "need 0 initial values for order 0, got 1"),
        (lambda f: 3 * f(0), {}, "initial values for order 0 not implemented"),
        (lambda f: f(2) - f(1) - f(0), {0: 1}, "need 2 initial values for order 2, got 1"),
        (lambda f: f(3) - 6 * f(2) + 11 * f(1) - 6 * f(0), {0: 1, 1: 2, 2: 3},
         "initial values for order > 2 not implemented"),
    ],
)
def test_rsolve_initial_value_refusals(pool, build, initials, text):
    n = pool.symbol("n")
    with pytest.raises(veltrane.RsolveError) as info:
        veltrane.rsolve(build(seq(pool, n)), n, "f", {k: pool.integer(v) for k, v in initials.items()})
    assert info.value.code == "E-RSOLVE-005"
    assert str(info.value).startswith("[E-RSOLVE-005] rsolve: initial values: " + text + "\n")


def test_rsolve_argument_errors(pool):
    n = pool.symbol("n")
    eq = seq(pool, n)(1) - seq(pool, n)(0)
    with pytest.raises(TypeError, match="^initials must be dict\\[int, Expr\\] or None$"):
        veltrane.rsolve(eq, n, "f", [pool.integer(1)])
    with pytest.raises(TypeError, match="cannot be converted to 'Expr'"):
        veltrane.rsolve(eq, n, "f", {0: 1})
    with pytest.raises(TypeError):
        veltrane.rsolve(eq, n, "f", {"a": pool.integer(1)})
    with pytest.raises(OverflowError):
        veltrane.rsolve(eq, n, "f", {2 ** 70: pool.integer(1)})
    with pytest.raises(TypeError, match="argument 'equation'"):
        veltrane.rsolve(1, n, "f")
    other = veltrane.ExprPool()
    with pytest.raises(veltrane.PoolError):
        veltrane.rsolve(eq, other.symbol("n"), "f")
    with pytest.raises(veltrane.PoolError):
        veltrane.rsolve(eq, n, "f", {0: other.integer(1)})


def test_rsolve_deep_argument_is_refused_by_the_depth_guard(pool):
    n = pool.symbol("n")
    deep = n
    for _ in range(2100):
        deep = veltrane.sin(deep)
    with pytest.raises(veltrane.VeltraneError):
        veltrane.rsolve(seq(pool, n)(1) - seq(pool, n)(0) - deep, n, "f")


# --- the order-1/2 solver -------------------------------------------------------


@pytest.mark.parametrize(
    "coeffs, initials",
    [
        ([(-2, 1), (1, 1)], [3]),
        ([(1, 1), (-2, 1)], [5]),
        ([(-1, 1), (-1, 1), (1, 1)], [0, 1]),
        ([(4, 1), (-4, 1), (1, 1)], [1, 4]),
        ([(1, 2), (-3, 2), (1, 1)], [2, 7]),
    ],
)
def test_linear_recurrence_closed_forms(pool, coeffs, initials):
    n = pool.symbol("n")
    closed = veltrane.solve_linear_recurrence_homogeneous(n, coeffs, [pool.integer(v) for v in initials])
    c = [a / b for a, b in coeffs]
    for k, v in enumerate(initials):
        assert value_at(closed, n, k) == pytest.approx(v)
    for k in range(6):
        assert sum(ci * value_at(closed, n, k + i) for i, ci in enumerate(c)) == pytest.approx(0, abs=1e-7)


def test_linear_recurrence_symbolic_initial(pool):
    n = pool.symbol("n")
    a0 = pool.symbol("a0")
    closed = veltrane.solve_linear_recurrence_homogeneous(n, [(1, 1), (-2, 1)], [a0])
    assert veltrane.simplify(closed - a0 * pool.rational(1, 2) ** n).value == pool.integer(0)


@pytest.mark.parametrize(
    "coeffs, count, code, text",
    [
        ([(1, 1), (-2, 1)], 2, "E-REC-002", "expected 1 initial value(s), got 2"),
        ([(1, 1), (0, 1), (1, 1)], 2, "E-REC-001", "recurrence order 2 is not supported (max 2)"),
        ([(1, 1)], 0, "E-REC-001", "recurrence order 0 is not supported (max 2)"),
        ([], 0, "E-REC-001", "recurrence order 0 is not supported (max 2)"),
        ([(1, 1)] * 4, 1, "E-REC-001", "recurrence order 3 is not supported (max 2)"),
        ([(1, 1), (0, 1)], 1, "E-REC-001", "recurrence order 1 is not supported (max 2)"),
        ([(1, 1), (2, 1), (0, 1)], 2, "E-REC-001", "recurrence order 2 is not supported (max 2)"),
        ([(1, 1), (-2, 1), (1, 1)], 1, "E-REC-002", "expected 2 initial value(s), got 1"),
    ],
)
def test_linear_recurrence_refusals(pool, coeffs, count, code, text):
    n = pool.symbol("n")
    with pytest.raises(veltrane.LinearRecurrenceError) as info:
        veltrane.solve_linear_recurrence_homogeneous(n, coeffs, [pool.integer(1)] * count)
    assert info.value.code == code
    assert str(info.value) == (f"[{code}] {text}\nRemediation: use order 1 or 2 with rational coefficients; "
                               "initials must match order")


def test_linear_recurrence_argument_errors(pool):
    n = pool.symbol("n")
    one = pool.integer(1)
    with pytest.raises(TypeError, match="^argument 'coeffs': Can't extract `str` to `Vec`$"):
        veltrane.solve_linear_recurrence_homogeneous(n, "12", [one])
    with pytest.raises(TypeError, match="^argument 'coeffs': "):
        veltrane.solve_linear_recurrence_homogeneous(n, [(1, 1, 1), (1, 1)], [one])
    with pytest.raises(OverflowError):
        veltrane.solve_linear_recurrence_homogeneous(n, [(2 ** 64, 1), (1, 1)], [one])
    with pytest.raises(ZeroDivisionError, match="^coeffs\\[1\\] has a zero denominator$"):
        veltrane.solve_linear_recurrence_homogeneous(n, [(1, 1), (1, 0)], [one])
    with pytest.raises(TypeError, match="^argument 'initials': "):
        veltrane.solve_linear_recurrence_homogeneous(n, [(1, 1), (1, 1)], [1])
    with pytest.raises(veltrane.PoolError):
        veltrane.solve_linear_recurrence_homogeneous(n, [(1, 1), (1, 1)], [veltrane.ExprPool().integer(1)])


# --- asymptotics from a recurrence ---------------------------------------------

CATALAN = [[-2, -4], [2, 1]]
APERY = [[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]]


def test_catalan_growth_law_and_connection_constant(pool):
    n = pool.symbol("n")
    r = veltrane.asymptotics_from_recurrence(CATALAN, n, terms=[1])
    assert r.verdict == "single_dominant_root"
    assert r.growth_rate == 4 and r.polynomial_exponent == -1.5
    assert r.growth_rate_exact == pool.integer(4) and r.polynomial_exponent_exact == pool.rational(-3, 2)
    assert r.connection_constant == pytest.approx(1 / math.sqrt(math.pi), abs=1e-7)
    assert r.connection_constant_converged and r.follows_dominant_root is True
    assert r.connection_constant_fitted_at == 1024
    assert r.leading_term is not None and r.max_relative_error is not None
    rep = r.report()
    assert rep.method == "poincare-perron" and rep.rigor == "numerically_consistent"
    assert len(rep.verification) == 4 and len(rep.terms) == 1
    assert [s for s, _ in rep.hypotheses].count("assumed") == 2
    ev = r.evidence()
    assert list(ev) == ["derived", "fitted", "follows_dominant_root", "max_relative_error"]
    assert list(ev["derived"]) == ["order", "verdict", "growth_rate", "polynomial_exponent", "roots",
                                   "singular_indices"]
    assert list(ev["fitted"]) == ["connection_constant", "converged", "relative_drift", "fitted_at", "refit_at"]
    assert ev["fitted"]["refit_at"] == 512 and ev["derived"]["roots"] == [(4.0, 0.0, 4.0, 1)]
    assert repr(r).startswith("RecurrenceAsymptotics(verdict=single_dominant_root, growth_rate=4, "
                              "polynomial_exponent=-1.5, connection_constant=0.5641895")


def test_apery_growth_law_and_connection_constant(pool):
    n = pool.symbol("n")
    r = veltrane.asymptotics_from_recurrence(APERY, n, terms=[1, 5])
    assert r.growth_rate == pytest.approx((1 + math.sqrt(2)) ** 4, rel=1e-12)
    assert r.polynomial_exponent == pytest.approx(-1.5, abs=1e-9)
    assert r.growth_rate_exact is None
    expected = (1 + math.sqrt(2)) ** 2 / (2 ** 2.25 * math.pi ** 1.5)
    assert r.connection_constant == pytest.approx(expected, abs=1e-7)
    assert r.connection_constant_converged


def test_coefficient_lists_and_exprs_agree(pool):
    n = pool.symbol("n")
    exprs = [-4 * n - 2, n + 2]
    a = veltrane.asymptotics_from_recurrence(CATALAN, n, terms=[1])
    b = veltrane.asymptotics_from_recurrence(exprs, n, terms=[(2, 2)])
    assert a.evidence() == b.evidence()


@pytest.mark.parametrize(
    "coeffs, terms, start, verdict, follows",
    [
        ([[2], [-3], [1]], [1, 1], 0, "single_dominant_root", False),  # the constant solution
        ([[2], [-3], [1]], None, 0, "single_dominant_root", None),
        ([[1], [0], [1]], None, 0, "equal_modulus_roots", None),
        ([[4], [-4], [1]], [1, 2], 0, "repeated_dominant_root", None),
        ([[0, 0, 1], [0, 1]], [1], 0, "degenerate_leading_coefficient", None),
        ([[3, -1], [1, 1]], [1], 0, "eventually_zero", None),
    ],
)
def test_verdicts(pool, coeffs, terms, start, verdict, follows):
    n = pool.symbol("n")
    r = veltrane.asymptotics_from_recurrence(coeffs, n, terms=terms, start=start)
    assert r.verdict == verdict and r.follows_dominant_root is follows
    assert r.leading_term is None and r.connection_constant is None or verdict == "single_dominant_root"
    if verdict != "single_dominant_root":
        assert r.growth_rate is None and repr(r) == f"RecurrenceAsymptotics(verdict={verdict}, no growth law)"
    assert len(r.report().hypotheses) == 7


def test_terms_that_do_not_settle_are_not_said_to_miss_the_dominant_root(pool):
    # (n + 3)·u(n+2) + (2 − 3n)·u(n+1) + (2n + 1)·u(n) = 0: ρ = 2, α = −17/2, and
    # u(N)/(2^N·N^α) still moves by a large a/N at N = 256 (more than the fit's
    # spread) while it settles: the terms do follow 2^N.
    n = pool.symbol("n")
    r = veltrane.asymptotics_from_recurrence([[1, 2], [2, -3], [3, 1]], n, terms=[0, 1])
    assert r.growth_rate_exact == pool.integer(2) and r.polynomial_exponent_exact == pool.rational(-17, 2)
    assert r.follows_dominant_root is None and r.leading_term is None
    [status] = [s for s, text in r.report().hypotheses if text.startswith("the sequence's component along")]
    assert status == "assumed"
    # Along the smaller root the scaled terms fall: that is still said.
    s = veltrane.asymptotics_from_recurrence([[2], [-3], [1]], n, terms=[1, 1])
    assert s.follows_dominant_root is False


def test_eventually_zero_and_singular_indices(pool):
    n = pool.symbol("n")
    r = veltrane.asymptotics_from_recurrence([[3, -1], [1, 1]], n, terms=[1])
    assert r.verdict_reason == "the sequence is zero for every index from 4 on, so it has no growth rate"
    s = veltrane.asymptotics_from_recurrence([[8, 0, -2], [-4, 0, 1]], n, start=-5)
    assert s.singular_indices() == [-2, 2] and s.singular_indices_complete
    t = veltrane.asymptotics_from_recurrence([[0, 6, -2], [0, -3, 1]], n)
    assert t.singular_indices() == [0, 3]
    big = veltrane.asymptotics_from_recurrence([[-1, -1], [2 ** 40 + 1, 1]], n)
    assert not big.singular_indices_complete


def test_leading_coefficient_zero_in_range_stops_the_run(pool):
    n = pool.symbol("n")
    r = veltrane.asymptotics_from_recurrence([[-2 * 5, -2], [-5, 1]], n, terms=[1])
    assert r.connection_constant is None and r.follows_dominant_root is None
    assert "could only be run forward to n = 5, short of the n = 1024" in r.report().derivation[-1]


def test_no_terms_leaves_the_fitted_half_empty(pool):
    n = pool.symbol("n")
    r = veltrane.asymptotics_from_recurrence(CATALAN, n)
    assert r.growth_rate == 4 and r.connection_constant is None and r.max_relative_error is None
    assert r.report().terms == []
    assert r.report().derivation[-1] == ("no connection constant: 0 initial terms were supplied and 1 are needed "
                                        "to run the recurrence forward")
    assert r.evidence()["fitted"] == {"connection_constant": None, "converged": False, "relative_drift": None,
                                      "fitted_at": None, "refit_at": None}


def test_negative_start_still_fits_at_the_same_indices(pool):
    n = pool.symbol("n")
    # u(n+1) = 2·u(n) from u(-3) = 1/8: u(n) = 2^n.
    r = veltrane.asymptotics_from_recurrence([[-2], [1]], n, terms=[(1, 8)], start=-3)
    assert r.connection_constant == pytest.approx(1.0, abs=1e-9)
    assert r.connection_constant_fitted_at == 1024


@pytest.mark.parametrize("start", [-2 ** 63, 2 ** 63 - 1])
def test_extreme_starts_skip_the_forward_run(pool, start):
    n = pool.symbol("n")
    r = veltrane.asymptotics_from_recurrence(CATALAN, n, terms=[1], start=start)
    assert r.growth_rate == 4 and r.connection_constant is None and r.follows_dominant_root is None
    assert r.report().derivation[-1].startswith("no connection constant: ")


@pytest.mark.parametrize(
    "coeffs, text",
    [
        ([[1]], "n_terms must be >= 1"),
        ([[1], [0], [0]], "n_terms must be >= 1"),
        ([[0], [1]], "asymptotic scale not supported by current rules"),
    ],
)
def test_asymptotics_engine_refusals_are_plain_value_errors(pool, coeffs, text):
    n = pool.symbol("n")
    with pytest.raises(ValueError) as info:
        veltrane.asymptotics_from_recurrence(coeffs, n)
    assert type(info.value) is ValueError and str(info.value) == text


def test_asymptotics_refuses_rational_and_symbolic_coefficients(pool):
    n = pool.symbol("n")
    for bad in (n / (n + 1), pool.symbol("a") * n):
        with pytest.raises(ValueError, match="^asymptotic scale not supported by current rules$"):
            veltrane.asymptotics_from_recurrence([bad, pool.integer(1)], n)


def test_asymptotics_argument_errors(pool):
    n = pool.symbol("n")
    with pytest.raises(TypeError, match=r"^coeffs\[0\]\[1\] is a float; a recurrence coefficient must be an exact"):
        veltrane.asymptotics_from_recurrence([[1, 2.0], [1]], n)
    with pytest.raises(TypeError, match=r"^coeffs\[1\] must be an veltrane Expr or a sequence of integers .*"
                                        r"got <class 'str'>$"):
        veltrane.asymptotics_from_recurrence([[1], "n"], n)
    with pytest.raises(TypeError, match=r"^terms\[1\] is a float; sequence terms must be exact"):
        veltrane.asymptotics_from_recurrence(CATALAN, n, terms=[1, 2.5])
    with pytest.raises(ZeroDivisionError, match=r"^terms\[0\] has a zero denominator$"):
        veltrane.asymptotics_from_recurrence(CATALAN, n, terms=[(1, 0)])
    with pytest.raises(TypeError, match="^argument 'coeffs': Can't extract `str` to `Vec`$"):
        veltrane.asymptotics_from_recurrence("ab", n)
    with pytest.raises(TypeError, match="^argument 'terms': Can't extract `str` to `Vec`$"):
        veltrane.asymptotics_from_recurrence(CATALAN, n, terms="1")
    with pytest.raises(TypeError, match="argument 'start'"):
        veltrane.asymptotics_from_recurrence(CATALAN, n, start=1.5)
    with pytest.raises(veltrane.PoolError):
        veltrane.asymptotics_from_recurrence([veltrane.ExprPool().integer(1), n], n)
    assert veltrane.asymptotics_from_recurrence(CATALAN, n, start=True).verdict == "single_dominant_root"
    with pytest.raises(TypeError, match="^No constructor defined$"):
        veltrane.RecurrenceAsymptotics()


def test_forward_run_obeys_the_budget(pool):
    n = pool.symbol("n")
    veltrane.push_budget(max_steps=10)
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            veltrane.asymptotics_from_recurrence(APERY, n, terms=[1, 5])
    finally:
        veltrane.pop_budget()
