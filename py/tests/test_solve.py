"""Exact solving from Python: solve and solve_side_conditions."""
import math
import threading

import mpmath

import pytest

import veltrane
from veltrane import GroebnerBasis, solve, solve_side_conditions
from polynomial_systems import katsura


@pytest.fixture
def p():
    return veltrane.ExprPool()


def residual_holds_zero(expr):
    """The equation at the solution, certified by balls when real, else
    evaluated in complex arithmetic."""
    try:
        return veltrane.interval_eval(expr, {}).contains(0)
    except ValueError:
        value = veltrane.evaluate(expr, {}, mode="complex").value
        return abs(complex(value)) < 1e-12


def assert_solves(eqs, solutions, params=None):
    for sol in solutions:
        for eq in eqs:
            at = veltrane.subs(eq, sol)
            if params:
                at = veltrane.subs(at, params)
            assert residual_holds_zero(at), (eq, sol)


def test_systems_give_solutions_that_substitute_back(p):
    x, y = p.symbol("x"), p.symbol("y")
    eqs_k2, us = katsura(p, 1)
    cases = [
        ([x**2 - 1], [x], 2),
        ([x**2 - 2 * x + 1], [x], 1),
        ([x**2 + 1], [x], 2),
        ([x**2 + y**2 - 1, x - y], [x, y], 2),
        ([x * y - 2, x + y - 3], [x, y], 2),
        ([x**2 - 2, y**2 - 3], [x, y], 4),
        (eqs_k2, us, 2),
    ]
    for eqs, xs, count in cases:
        sols = solve(eqs, xs)
        assert len(sols) == count, eqs
        assert all(set(s) == set(xs) for s in sols)
        assert_solves(eqs, sols)
        assert solve_side_conditions() == []


def test_two_roots_come_plus_root_first(p):
    x = p.symbol("x")
    assert solve([x**2 - 1], [x]) == [{x: p.integer(1)}, {x: p.integer(-1)}]


def test_no_solution_and_no_finite_list(p):
    x, y, a = p.symbol("x"), p.symbol("y"), p.symbol("a")
    assert solve([x - 1, x - 2], [x]) == []
    assert solve([x / (x - 1) - 1 / (x - 1)], [x]) == []
    curve = solve([x * y], [x, y])
    assert isinstance(curve, GroebnerBasis) and len(curve) == 1
    assert curve.variables() == [x, y]
    # A basis with parameters is over the variables, then the parameters.
    family = solve([x * y - a * x], [x, y])
    assert isinstance(family, GroebnerBasis) and family.variables() == [x, y, a]
    # x − a, x − 1: the basis holds a − 1, a condition on the parameter alone.
    conditional = solve([x - a, x - 1], [x])
    assert isinstance(conditional, GroebnerBasis) and len(conditional) == 2


def test_parameter_solutions_and_their_side_conditions(p):
    x, a, b = p.symbol("x"), p.symbol("a"), p.symbol("b")
    (sol,) = solve([a * x - b], [x])
    assert veltrane.simplify(sol[x] * a - b) == p.integer(0)
    assert_solves([a * x - b], [sol], {a: p.integer(3), b: p.integer(7)})
    assert solve_side_conditions() == ["a ≠ 0"]
    assert solve_side_conditions() == ["a ≠ 0"]
    # Two roots that both simplify to a are one solution.
    assert solve([x**2 - 2 * a * x + a**2], [x]) == [{x: a}]
    assert solve_side_conditions() == []
    # y = x is a double root over each x = ±√a: the discriminant
    # (2x)² − 4x² vanishes only once √a squared is read as a.
    y = p.symbol("y")
    sols = solve([x**2 - a, y**2 - 2 * x * y + x**2], [x, y])
    assert len(sols) == 2 and all(s[x] == s[y] for s in sols)


def test_a_root_that_is_a_pole_for_every_parameter_is_dropped(p):
    # Each candidate makes a written denominator zero whatever a is; it is
    # no solution under the condition "0 ≠ 0".
    x, y, a, b = p.symbol("x"), p.symbol("y"), p.symbol("a"), p.symbol("b")
    for eqs, xs in [
        ([(x - a) / (x - a)], [x]),
        ([(x - 1) / (a * x - a)], [x]),
        ([x / (x - a) - a / (x - a)], [x]),
        ([x / (y - a), y - a], [x, y]),
        # Zero once (√(4a)/2)² is read as a.
        ([(x**2 - a) / (x**2 - a)], [x]),
        ([(x**2 + a * x + b) / (x**2 + a * x + b)], [x]),
        ([(x * y - a) / (x * y - a), x - y], [x, y]),
        # Without parameters the ball of (√2)² − 2 holds 0; the square root
        # settles it.
        ([(x**2 - 2) / (x**2 - 2)], [x]),
    ]:
        assert solve(eqs, xs) == [], eqs
        assert solve_side_conditions() == []
    # With the imaginary unit among the parameters, I² + 1 is zero: no
    # answer divides by it (it gave x = 0⁻¹ under "(I^2 + 1) ≠ 0").
    i = p.imaginary_unit()
    for eq in [(i**2 + 1) * x - 1, (i * i + 1) * x**2 - x, (a - a * i**2 - 2 * a) * x - 1]:
        out = solve([eq], [x])
        assert isinstance(out, GroebnerBasis) or out == [], eq
        assert not any("I" in c for c in solve_side_conditions()), eq
    assert solve([i * x - 1], [x]) == [{x: -i}]
    # A pole only where b = a stays a solution under that condition.
    assert solve([(x - a) / (x - b)], [x]) == [{x: a}]
    (cond,) = solve_side_conditions()
    assert "a" in cond and "b" in cond


def test_nodal_equation_lists_coefficient_and_resistor(p):
    vo, vin, s, c = (p.symbol(n) for n in ("Vo", "Vin", "s", "C"))
    r1 = p.symbol("R1")
    eq = (vo - vin) / r1 + vo * s * c
    (sol,) = solve([eq], [vo])
    conds = solve_side_conditions()
    assert len(conds) == 2 and conds[1] == "R1 ≠ 0" and "s" in conds[0]
    assert_solves([eq], [sol], {vin: p.integer(2), s: p.integer(3), c: p.integer(5), r1: p.integer(7)})
    # Declared positive, R1 needs no condition; the leading coefficient stays.
    facts = veltrane.Assumptions(p)
    facts.refine(p.gt(r1, p.integer(0)))
    veltrane.push_assumptions(facts)
    try:
        solve([eq], [vo])
    finally:
        veltrane.pop_assumptions()
    assert solve_side_conditions() == conds[:1]


def test_transcendental_equations_come_first(p):
    x, a = p.symbol("x"), p.symbol("a")
    (sol,) = solve([veltrane.sin(x) - p.rational(1, 2)], [x])
    assert sol[x] == veltrane.asin(p.rational(1, 2))
    assert solve_side_conditions() == []
    assert solve([veltrane.sin(x) - 2], [x]) == []
    sols = solve([veltrane.exp(x)**2 - 3 * veltrane.exp(x) + 2], [x])
    assert [veltrane.eval_expr(s[x], {}) for s in sols] == pytest.approx([math.log(2), 0.0])
    (w,) = solve([x * veltrane.exp(x) - 1], [x], numeric=True)
    assert w[x] == pytest.approx(0.5671432904097838)
    # Identities are declined and then refused by the polynomial solver.
    for identity in (veltrane.sin(x) - veltrane.sin(x), veltrane.exp(x) - veltrane.exp(x)):
        with pytest.raises(veltrane.SolverError) as info:
            solve([identity], [x])
        assert info.value.code == "E-SOLVE-001"


def test_transcendental_answers_substitute_back_by_balls(p):
    x = p.symbol("x")
    sin, cos, tan, exp, log = veltrane.sin, veltrane.cos, veltrane.tan, veltrane.exp, veltrane.log
    cases = [(sin(x) - p.rational(1, 2), 1), (2 * sin(3 * x + 1) - 1, 1), (cos(x) + p.rational(1, 3), 1),
             (tan(x) - 5, 1), (x * exp(x) - 1, 1), ((2 * x + 2) * exp(x + 1) - 5, 1), (exp(x) - 2, 1),
             (exp(x)**2 - 3 * exp(x) + 2, 2), (log(x)**2 - 1, 2), (x * exp(x) + 1, 0), (exp(x)**2 + 1, 0)]
    for eq, count in cases:
        sols = solve([eq], [x])
        assert len(sols) == count, eq
        for sol in sols:
            assert veltrane.interval_eval(veltrane.subs(eq, sol), {}).contains(0), (eq, sol)


def test_transcendental_values_are_compared_exactly(p):
    # A double reads 10⁴⁰⁰ as an infinity and 1 + 10⁻³⁰ as 1.
    x, r = p.symbol("x"), p.rational
    big, near_one = r(10**400, 1), r(10**30 + 1, 10**30)
    cases = [
        (x * veltrane.exp(x) - big, 1),  # W(10⁴⁰⁰) ≈ 914.2 is real
        (x * veltrane.exp(x) + big, 0),
        (x * veltrane.exp(x) + r(3678794411714423216, 10**19), 0),  # just below −1/e
        (x * veltrane.exp(x) + r(3678794411714423215, 10**19), 1),  # just above −1/e
        (veltrane.sin(x) - near_one, 0),
        (veltrane.cos(x) + near_one, 0),
        (veltrane.sin(x) - 1, 1),
    ]
    for eq, count in cases:
        sols = solve([eq], [x])
        assert len(sols) == count, eq
        for sol in sols:
            # A real ball of the value, and the equation holds there.
            veltrane.interval_eval(sol[x], {})
            assert veltrane.interval_eval(veltrane.subs(eq, sol), {}).contains(0), eq
    (w,) = solve([x * veltrane.exp(x) - big], [x], numeric=True)
    assert w[x] == pytest.approx(float(mpmath.lambertw(mpmath.mpf(10)**400).real))
    # ∞ and NaN are no values: no asin(∞) or atan(NaN) comes back.
    oo, nan = p.pos_infinity(), p.float(math.nan)
    for eq in (veltrane.sin(x) - oo, veltrane.tan(x) - (oo - oo), x * veltrane.exp(x) - oo, veltrane.tan(x) - nan):
        with pytest.raises(veltrane.SolverError) as info:
            solve([eq], [x])
        assert info.value.code == "E-SOLVE-001", eq


def test_transcendental_shapes_with_a_non_real_argument(p):
    # The real-range tests read a real argument: exp(i·x) = −1 at x = π and
    # cos(i·x) = 2 at x = acosh 2 were answered "no solution"; tan(x) = ±i
    # has none (atan(±i) is a pole).
    x, i = p.symbol("x"), p.imaginary_unit()
    exp, cos, tan = veltrane.exp, veltrane.cos, veltrane.tan
    cases = [
        (exp(i * x) + 1, [math.pi]),
        ((exp(i * x) + 1)**2, [math.pi]),
        (exp(veltrane.sqrt(p.integer(-1)) * x) + 1, [math.pi]),
        (cos(i * x) - 2, [math.acosh(2)]),
        (tan(x) - i, []),
        (tan(2 * x + 1) + i, []),
    ]
    for eq, values in cases:
        sols = solve([eq], [x])
        got = [complex(veltrane.evaluate(s[x], {}, mode="complex").value) for s in sols]
        assert len(got) == len(values), eq
        for g, want in zip(got, values):
            assert g == pytest.approx(want, abs=1e-12), eq
    # A real argument keeps the real range: no solution.
    for eq in (exp(x) + 1, cos(x) - 2):
        assert solve([eq], [x]) == [], eq


def test_numeric_values_are_floats(p):
    x, a = p.symbol("x"), p.symbol("a")
    sols = solve([x**2 - 2], [x], numeric=True)
    assert [s[x] for s in sols] == pytest.approx([math.sqrt(2), -math.sqrt(2)])
    # A value that depends on a parameter has no float: it stays exact.
    (sol,) = solve([a * x - 1], [x], numeric=True)
    assert sol[x] == a**-1
    # The double root x = a is one solution, as on the exact road.
    y = p.symbol("y")
    assert solve([x**2 - 2 * a * x + a**2], [x], numeric=True) == [{x: a}]
    assert solve([x**2 - 2 * a * x + a**2, y - 1], [x, y], numeric=True) == [{x: a, y: 1.0}]
    assert len(solve([x**2 - a, y**2 - 2], [x, y], numeric=True)) == 4


def test_numeric_answers_are_real_floats(p):
    # Only real solutions are answered on every numeric road; no value is NaN.
    x, y = p.symbol("x"), p.symbol("y")
    for eqs, xs in (([x**2 + 1], [x]), ([x**2 + x + 1], [x]), ([x**2 + y**2 + 1, x - y], [x, y]),
                    ([x * y - 1, x + y], [x, y]), ([x**2 - 4, y**2 + 1], [x, y])):
        assert solve(eqs, xs, numeric=True) == [], eqs
        assert solve(eqs, xs, method="homotopy") == [], eqs
        assert veltrane.solve_numerical(eqs, xs) == [], eqs
    # x = 2 gives y = ±i√2 (dropped), x = −2 gives y = ±√2.
    sols = solve([x**2 - 4, y**2 + x], [x, y], numeric=True)
    assert sorted((s[x], s[y]) for s in sols) == [(-2.0, -2**0.5), (-2.0, 2**0.5)]


def test_close_roots_stay_distinct(p):
    # Exact roots are one only when they are one number: x = ±10⁻²⁰ and
    # 1, 1 + 10⁻⁴⁰ lie closer than any fixed distance would tell apart.
    # Two expressions of one number (a discriminant that vanishes without
    # being known to) stay one solution.
    x, y = p.symbol("x"), p.symbol("y")
    tiny = p.rational(1, 10**40)
    for eqs, xs, gaps in (([x**2 - tiny], [x], [2e-20]),
                          ([(x - 1) * (x - 1 - tiny)], [x], [1e-40]),
                          ([(x - 1) * (x - 1 - p.rational(1, 2**70))], [x], [2.0**-70]),
                          ([x**2 - 2, y**2 - 2 * x * y + 2], [y, x], [2 * 2**0.5, 2 * 2**0.5])):
        sols = solve(eqs, xs)
        assert len(sols) == 2, eqs
        assert_solves(eqs, sols)
        for v, gap in zip(xs, gaps):
            d = veltrane.evaluate(sols[0][v] - sols[1][v], {}, mode="complex").value
            if abs(gap) > 1e-10:
                assert abs(complex(d)) == pytest.approx(gap), eqs
                continue
            ball = veltrane.interval_eval(sols[0][v] - sols[1][v], {}, prec=400)
            assert not ball.contains(0) and ball.mid == pytest.approx(gap, rel=1e-12), eqs


def exact_roots(coeffs):
    """The real roots of the integer polynomial (coefficients from the top) at
    50 digits, by mpmath."""
    with mpmath.workdps(50):
        return sorted(r for r in mpmath.polyroots(coeffs, maxsteps=200, extraprec=200) if mpmath.im(r) == 0)


def test_numeric_values_are_read_at_the_precision_they_need(p):
    # The floats of exact roots come from their enclosures: the radical
    # formula in doubles cancels (the root 10⁻¹² of x² − 10¹²x + 1 would read
    # 0, the pair x·y = 1 would not multiply to 1), and a complex pair 10⁻⁸
    # off the real line would read as the real double root 2.
    x, y = p.symbol("x"), p.symbol("y")
    with mpmath.workdps(50):
        tiny = mpmath.mpf(10)**-12
        circle_x = mpmath.sqrt(1 - (1 - tiny)**2)
    for eqs, xs, roots in (
            ([x**2 - 10**12 * x + 1], [x], [[r] for r in exact_roots([1, -10**12, 1])]),
            ([x**2 - 10**8 * x + 1], [x], [[r] for r in exact_roots([1, -10**8, 1])]),
            ([x * y - 1, x + y - 10**8], [x, y], [[r, 1 / r] for r in exact_roots([1, -10**8, 1])]),
            ([x**2 + y**2 - 1, y - 1 + p.rational(1, 10**12)], [x, y], [[s * circle_x, 1 - tiny] for s in (-1, 1)]),
            ([(x - 2)**2 + p.rational(1, 10**16)], [x], []),
            ([(x - 2)**2 + 1 / 10**16], [x], []),
            ([(x - 2)**2 - p.rational(1, 10**16)], [x], [[2 - mpmath.mpf(10)**-8], [2 + mpmath.mpf(10)**-8]])):
        sols = solve(eqs, xs, numeric=True)
        got = sorted([s[v] for v in xs] for s in sols)
        assert len(got) == len(roots), eqs
        for point, want in zip(got, sorted(roots)):
            for a, b in zip(point, want):
                assert isinstance(a, float)
                assert abs(a - b) <= 4 * math.ulp(float(b)), (eqs, point, want)


def test_variables_must_be_distinct_symbols(p):
    x, y = p.symbol("x"), p.symbol("y")
    for call in (solve, veltrane.solve_numerical):
        with pytest.raises(TypeError, match=r"^argument 'vars': expected a symbol, got \(x \+ 1\)$"):
            call([x + 1], [x + 1])
        with pytest.raises(ValueError, match="^argument 'vars': x is listed twice$"):
            call([x - 1, y - 2], [x, x])
    with pytest.raises(ValueError, match="^argument 'vars': y is listed twice$"):
        solve([x - 1, y - 2, y], [x, y, y], method="homotopy")


def test_non_finite_floats_are_refused(p):
    # A float without a finite value stands for no number: every conversion
    # into polynomial work refuses it rather than reading it as 0.
    x, a = p.symbol("x"), p.symbol("a")
    entries = [
        (lambda e: solve([e], [x]), veltrane.SolverError),
        (lambda e: solve([e], [x], numeric=True), veltrane.SolverError),
        (lambda e: solve([e], [x], method="homotopy"), veltrane.SolverError),
        (lambda e: veltrane.solve_numerical([e], [x]), veltrane.SolverError),
        (lambda e: veltrane.expr_to_gbpoly(e, [x]), ValueError),
        (lambda e: GroebnerBasis.compute([e], [x]), ValueError),
        (lambda e: veltrane.ParametricGroebnerBasis.compute([a * e], [x], [a]), ValueError),
    ]
    for value, text in ((float("nan"), "NaN"), (float("inf"), "inf"), (float("-inf"), "-inf")):
        for call, exc in entries:
            with pytest.raises(exc, match=f"not a polynomial: the float coefficient {text} has no finite value"):
                call(x + value)


def test_refusals_and_their_codes(p):
    x, y = p.symbol("x"), p.symbol("y")
    for eqs, xs, code, text in (
            ([x**3 - 2], [x], "E-SOLVE-002", "degree-3 univariate polynomial"),
            ([x**3 - 6 * x**2 + 11 * x - 6], [x], "E-SOLVE-002", "degree-3"),
            ([1 / (x - x)], [x], "E-SOLVE-005", "equation is undefined everywhere: a denominator is identically zero"),
            ([veltrane.sin(x) + y, y], [x, y], "E-SOLVE-001", "not a polynomial: function 'sin' is not a polynomial")):
        with pytest.raises(veltrane.SolverError) as info:
            solve(eqs, xs)
        assert info.value.code == code
        assert text in str(info.value)


def test_homotopy_routes_answer_with_floats(p):
    x, y = p.symbol("x"), p.symbol("y")
    # A cubic past the exact degree limit falls back to continuation with numeric=True.
    [root] = solve([x**3 - 2], [x], numeric=True)
    assert root[x] == pytest.approx(2 ** (1 / 3), abs=1e-12)
    pairs = solve([x**2 + y**2 - 1, x - y], [x, y], method="homotopy")
    assert sorted(round(s[x], 12) for s in pairs) == [round(-0.5**0.5, 12), round(0.5**0.5, 12)]
    for s in pairs:
        assert s[x] == pytest.approx(s[y], abs=1e-12)
    assert solve([x**2 + 1], [x], method="homotopy") == []
    with pytest.raises(veltrane.SolverError):
        solve([x**3 - 2], [x])


def test_argument_errors(p):
    x, a = p.symbol("x"), p.symbol("a")
    solve([a * x - 1], [x])
    for eqs, xs in (([], [x]), ([x], [])):
        with pytest.raises(ValueError, match="^solve requires at least one equation and one variable$"):
            solve(eqs, xs)
    assert solve_side_conditions() == ["a ≠ 0"]
    with pytest.raises(ValueError) as info:
        solve([x], [x], method="Groebner")
    assert str(info.value) == "unknown solve method: Groebner (expected 'groebner' or 'homotopy')"
    assert solve_side_conditions() == []
    with pytest.raises(TypeError, match="^argument 'equations': Can't extract `str` to `Vec`$"):
        solve("x", [x])
    with pytest.raises(TypeError, match="vars"):
        solve([x], [1])
    with pytest.raises(TypeError, match="method"):
        solve([x], [x], method=1)
    with pytest.raises(TypeError):
        solve([x], [x], False)
    with pytest.raises(veltrane.PoolError):
        solve([x], [veltrane.ExprPool().symbol("x")])
    e = x
    for _ in range(3000):
        e = veltrane.sin(e)
    with pytest.raises(veltrane.DepthLimitError):
        solve([e], [x])


def test_side_conditions_are_per_thread(p):
    x, a = p.symbol("x"), p.symbol("a")
    solve([a * x - 1], [x])
    seen = []
    t = threading.Thread(target=lambda: seen.append(solve_side_conditions()))
    t.start()
    t.join()
    assert seen == [[]] and solve_side_conditions() == ["a ≠ 0"]


# katsura-8 runs for seconds, so the stop lands in a running computation.
def test_cancellation_stops_it(p):
    eqs, xs = katsura(p, 8)
    timer = threading.Timer(0.1, veltrane.request_cancel)
    timer.start()
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            solve(eqs, xs)
    finally:
        timer.join()
        veltrane.clear_cancel()
    x = p.symbol("x")
    assert len(solve([x**2 - 1], [x])) == 2
