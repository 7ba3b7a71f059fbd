"""dsolve for equations of order two and three, the first-order classes
that need a substitution (Riccati, homogeneous, exact), and the conditions
that answers with parameters carry. Each answer is checked a second way:
substituted back here and evaluated numerically, and matched, through the
same initial data, against the textbook family of the equation written out
by hand below."""

import math

import pytest

import veltrane


@pytest.fixture
def p():
    return veltrane.ExprPool()


@pytest.fixture
def s(p):
    # x, y and the derivative symbols y', y'', y'''
    return p.symbol("x"), p.symbol("y"), [p.symbol("d1"), p.symbol("d2"), p.symbol("d3")]


def derivatives(e, x, n):
    out = [e]
    for _ in range(n):
        out.append(veltrane.diff(out[-1], x).value)
    return out


def value(e, bindings):
    return veltrane.eval_expr(e, bindings)


def fit_constants(family, constants, x, x0, targets, start=1.0):
    """Constants making the first len(targets) derivatives of `family` at x0
    equal the targets: the answers are affine in their constants here (or,
    for one constant, solved by Newton's method)."""
    ds = derivatives(family, x, len(targets) - 1)

    def residuals(cs):
        b = {x: x0, **dict(zip(constants, cs))}
        return [value(d, b) - t for d, t in zip(ds, targets)]

    cs = [start] * len(constants)
    for _ in range(30):
        r = residuals(cs)
        if max(abs(v) for v in r) < 1e-13:
            break
        jac = []
        for j in range(len(cs)):
            h = 1e-6 * max(1.0, abs(cs[j]))
            bumped = list(cs)
            bumped[j] += h
            jac.append([(a - b) / h for a, b in zip(residuals(bumped), r)])
        # Solve J·δ = −r (J is at most 3×3) by Gaussian elimination.
        n = len(cs)
        m = [[jac[j][i] for j in range(n)] + [-r[i]] for i in range(n)]
        for i in range(n):
            k = max(range(i, n), key=lambda row: abs(m[row][i]))
            m[i], m[k] = m[k], m[i]
            for row in range(n):
                if row != i:
                    f = m[row][i] / m[i][i]
                    m[row] = [a - f * b for a, b in zip(m[row], m[i])]
        cs = [c + m[i][n] / m[i][i] for i, c in enumerate(cs)]
    return cs


def check_residual(equation, x, y, ds, answer, points, parameters=None):
    sol = answer["y_of_x"]
    dv = derivatives(sol, x, len(ds))
    r = veltrane.subs(equation, {y: dv[0], **dict(zip(ds, dv[1:]))})
    for k, point in enumerate(points):
        b = {x: point, **(parameters or {}), **{c: 0.6 + 0.9 * (j + k) for j, c in enumerate(answer["constants"])}}
        assert value(r, b) == pytest.approx(0, abs=1e-8)


E = math.exp
S3 = math.sqrt(3) / 2

# (equation F(x, y, d) = 0, order, method, reference family y(x; k), its
# derivatives y', y'' at x0 = 0.5 for the chosen k, and the check points)
HIGHER = [
    (lambda x, y, d: d[1] + y - veltrane.sin(x), 2, "constant_coefficient",
     lambda t: 0.4 * math.sin(t) - 1.1 * math.cos(t) - t * math.cos(t) / 2),
    (lambda x, y, d: d[2] - y, 3, "constant_coefficient",
     lambda t: 0.3 * E(t) + E(-t / 2) * (1.2 * math.sin(S3 * t) - 0.7 * math.cos(S3 * t))),
    (lambda x, y, d: x**2 * d[1] + x * d[0] - y - x, 2, "euler_cauchy",
     lambda t: 0.8 / t - 1.3 * t + t * math.log(t) / 2),
    (lambda x, y, d: d[1] - 2 * d[0] + y - veltrane.exp(x), 2, "constant_coefficient",
     lambda t: (0.5 - 0.9 * t + t * t / 2) * E(t)),
    (lambda x, y, d: x * d[1] - (x + 1) * d[0] + y, 2, "reduction_of_order",
     lambda t: 1.1 * E(t) - 0.6 * (t + 1)),
]


def numeric_derivatives(f, t, n, h=1e-3):
    """f, f', f'' at t by central differences of high order (f is analytic)."""
    out = [f(t)]
    if n >= 1:
        out.append((f(t - 2 * h) - 8 * f(t - h) + 8 * f(t + h) - f(t + 2 * h)) / (12 * h))
    if n >= 2:
        out.append((-f(t - 2 * h) + 16 * f(t - h) - 30 * f(t) + 16 * f(t + h) - f(t + 2 * h)) / (12 * h * h))
    return out


@pytest.mark.parametrize("build, order, method, family", HIGHER)
def test_higher_order_answers_match_the_family_through_the_same_initial_data(s, build, order, method, family):
    x, y, d = s
    ds = d[:order]
    equation = build(x, y, d)
    [answer] = veltrane.dsolve(equation, x, y, ds)
    assert (answer["form"], answer["method"]) == ("explicit", method)
    assert [str(c) for c in answer["constants"]] == [f"C{k + 1}" for k in range(order)]
    # An answer holding log(x) is real on x > 0 only, and says so.
    holds_log = "log(x)" in str(answer["y_of_x"])
    assert answer["side_conditions"] == (["x > 0"] if holds_log else [])
    assert len(answer["notes"]) == (1 if holds_log else 0)
    check_residual(equation, x, y, ds, answer, (0.3, 0.9, 1.6))
    targets = numeric_derivatives(family, 0.5, order - 1)
    cs = fit_constants(answer["y_of_x"], answer["constants"], x, 0.5, targets)
    for t in (1.1, 1.9):
        b = {x: t, **dict(zip(answer["constants"], cs))}
        assert value(answer["y_of_x"], b) == pytest.approx(family(t), rel=1e-7)


EULER_DOMAIN = [
    # equation, a part of the basis, whether the answer holds only for x > 0
    (lambda x, y, d: x**2 * d[1] + x * d[0] - y, "x^-1", False),
    (lambda x, y, d: x**2 * d[1] - x * d[0] + y, "log(x)", True),
    (lambda x, y, d: 2 * x**2 * d[1] + x * d[0] - y, "x^(-1/2)", True),
    (lambda x, y, d: x**2 * d[1] + x * d[0] + y, "sin(log(x))", True),
]


@pytest.mark.parametrize("build, part, positive_only", EULER_DOMAIN)
def test_an_euler_cauchy_answer_states_where_it_is_real(p, s, build, part, positive_only):
    # log(x) and x^(-1/2) are complex for x < 0: the answer carries x > 0,
    # with a note on the reflected basis, unless the caller's facts say x > 0.
    x, y, d = s
    [answer] = veltrane.dsolve(build(x, y, d), x, y, d[:2])
    assert part in str(answer["y_of_x"]) and answer["method"] == "euler_cauchy"
    assert answer["side_conditions"] == (["x > 0"] if positive_only else [])
    if positive_only:
        [note] = answer["notes"]
        assert "real only for x > 0" in note and "taken at −x" in note
    else:
        assert answer["notes"] == []
    facts = veltrane.Assumptions(p)
    facts.refine(p.gt(x, p.integer(0)))
    [settled] = veltrane.dsolve(build(x, y, d), x, y, d[:2], assumptions=facts)
    assert str(settled["y_of_x"]) == str(answer["y_of_x"])
    assert (settled["side_conditions"], settled["notes"]) == ([], [])
    positive = p.symbol("x", veltrane.Domain.Positive)
    [declared] = veltrane.dsolve(build(positive, y, d), positive, y, d[:2])
    assert (declared["side_conditions"], declared["notes"]) == ([], [])


@pytest.mark.parametrize("build, condition", [
    (lambda x, y, d: x * d[1] + d[0], "x > 0"),
    (lambda x, y, d: d[1] + d[0] / (2 * x), "x > 0"),
    (lambda x, y, d: (x + 2) * d[1] + d[0], "(x + 2) > 0"),
])
def test_a_reduction_of_order_answer_with_a_log_states_where_it_is_real(s, build, condition):
    # C1 + C2·log(x + 2) is complex for x < −2: the answer says where it holds.
    x, y, d = s
    [answer] = veltrane.dsolve(build(x, y, d), x, y, d[:2])
    assert answer["method"] == "reduction_of_order"
    assert (answer["side_conditions"], answer["notes"]) == ([condition], [])


def test_the_particular_parts_named_by_the_textbook(s):
    x, y, d = s
    [forced] = veltrane.dsolve(d[1] + y - veltrane.sin(x), x, y, d[:2])
    zero = {c: 0.0 for c in forced["constants"]}
    for t in (0.4, 2.2):
        assert value(forced["y_of_x"], {x: t, **zero}) == pytest.approx(-t * math.cos(t) / 2, abs=1e-12)
    [euler] = veltrane.dsolve(x**2 * d[1] + x * d[0] - y - x, x, y, d[:2])
    c1, c2 = euler["constants"]
    at = lambda t, a, b: value(euler["y_of_x"], {x: t, c1: a, c2: b})  # noqa: E731
    assert at(0.7, 1, 0) - at(0.7, 0, 0) == pytest.approx(0.7)
    assert at(0.7, 0, 1) - at(0.7, 0, 0) == pytest.approx(1 / 0.7)
    # The rest is x·log(x)/2 plus a multiple of x.
    rest = [(at(t, 0, 0) - t * math.log(t) / 2) / t for t in (0.5, 2.5)]
    assert rest[0] == pytest.approx(rest[1], abs=1e-12)


def test_an_irrational_frequency_stays_a_float(s):
    x, y, d = s
    [answer] = veltrane.dsolve(d[2] - y, x, y, d)
    assert "8.66025403784438" in str(answer["y_of_x"])


# (equation F(x, y, p) = 0, method, reference y(x; k) as a function of
# (x, k), a starting value for fitting our constant)
FIRST = [
    (lambda x, y, q: q - ((y - x) ** 2 + 1), "riccati", lambda t, k: t - 1 / (t + k), -2.0),
    (lambda x, y, q: (x + 2 * y) * q + 2 * x + y, "exact", lambda t, k: (-t + math.sqrt(4 * k - 3 * t * t)) / 2,
     1.0),
    (lambda x, y, q: (x**2 + x * y) * q + 3 * x * y + y**2, "exact_integrating_factor_x",
     lambda t, k: (-t**3 + math.sqrt(t**6 + 2 * t * t * k)) / t**2, 1.0),
]


@pytest.mark.parametrize("build, method, family, start", FIRST)
def test_first_order_classes_match_the_family_through_the_same_initial_data(s, build, method, family, start):
    x, y, d = s
    equation = build(x, y, d[0])
    [answer] = veltrane.dsolve(equation, x, y, d[:1])
    assert (answer["form"], answer["method"]) == ("explicit", method)
    check_residual(equation, x, y, d[:1], answer, (0.3, 0.6, 0.8))
    cs = fit_constants(answer["y_of_x"], answer["constants"], x, 0.5, [family(0.5, 3.0)], start)
    for t in (0.3, 0.8):
        assert value(answer["y_of_x"], {x: t, answer["constants"][0]: cs[0]}) == pytest.approx(family(t, 3.0))


def test_the_homogeneous_class_gives_an_implicit_relation(s):
    x, y, d = s
    [answer] = veltrane.dsolve(d[0] - y / x - veltrane.exp(-y / x), x, y, d[:1])
    assert (answer["form"], answer["method"], answer["y_of_x"]) == ("implicit", "homogeneous", None)
    g = answer["implicit_relation"]
    [c] = answer["constants"]
    # The family y = x·log(log x + k) through (1.5, y0) lies on one level set.
    k = 2.0
    family = lambda t: t * math.log(math.log(t) + k)  # noqa: E731
    level = value(g, {x: 1.5, y: family(1.5), c: 0.0})
    for t in (1.2, 2.7):
        assert value(g, {x: t, y: family(t), c: 0.0}) == pytest.approx(level, abs=1e-12)


def test_riccati_without_a_polynomial_particular_solution_refuses(s):
    x, y, d = s
    with pytest.raises(ValueError) as info:
        veltrane.dsolve(d[0] - y**2 - x, x, y, d[:1])
    text = info.value.args[0]
    assert text.startswith("dsolve: no particular solution available: no first-order class produced a verified "
                           "solution (riccati: dsolve: no particular solution available: riccati `y' = ")
    assert ("has no polynomial particular solution of degree ≤ 2; the general solution is in terms of solutions of "
            "the associated second-order linear equation, which dsolve does not emit)") in text


def test_symbolic_coefficients_carry_their_assumptions(p, s):
    x, y, d = s
    a, b, z, w = (p.symbol(n) for n in "abzw")
    [damped] = veltrane.dsolve(a * d[1] + b * d[0], x, y, d[:2])
    assert damped["method"] == "constant_coefficient_symbolic"
    # At b = 0 the two basis members both become 1: b ≠ 0 is assumed too.
    assert damped["side_conditions"] == ["a ≠ 0", "b ≠ 0"]
    assert damped["notes"] == []
    check_residual(a * d[1] + b * d[0], x, y, d[:2], damped, (0.4, 1.3), {a: 1.3, b: -0.4})

    oscillator = d[1] + 2 * z * w * d[0] + w**2 * y
    [open_] = veltrane.dsolve(oscillator, x, y, d[:2])
    assert open_["method"] == "constant_coefficient_symbolic"
    assert len(open_["side_conditions"]) == 1 and open_["side_conditions"][0].endswith(" ≠ 0")
    [note] = open_["notes"]
    assert note.startswith("the two exponentials coincide where the characteristic discriminant ")
    assert "C1·e^(" in note and "C2·x·e^(" in note

    facts = veltrane.Assumptions(p)
    facts.refine(p.gt(w**2 - z**2 * w**2, p.integer(0)))
    [settled] = veltrane.dsolve(oscillator, x, y, d[:2], assumptions=facts)
    assert settled["method"] == "constant_coefficient_symbolic_oscillatory"
    assert (settled["side_conditions"], settled["notes"]) == ([], [])
    # Under the assumption (|z| < 1, w ≠ 0) the answer solves the equation.
    sol = settled["y_of_x"]
    dv = derivatives(sol, x, 2)
    r = veltrane.subs(oscillator, {y: dv[0], d[0]: dv[1], d[1]: dv[2]})
    c1, c2 = settled["constants"]
    for t in (0.2, 1.1):
        assert value(r, {x: t, z: 0.3, w: 1.7, c1: 0.8, c2: -1.4}) == pytest.approx(0, abs=1e-9)


# (equation, order, a coefficient of the particular solution): exact input,
# so every coefficient of the particular solution is exact.
EXACT_PARTICULAR = [
    (lambda x, y, d: d[1] + y - x**2 * veltrane.exp(x) * veltrane.sin(x), 2, "-136/125"),
    (lambda x, y, d: d[1] + y - veltrane.exp(3 * x) * veltrane.cos(x), 2, "2/39"),
    (lambda x, y, d: d[1] + 9 * y - x * veltrane.sin(3 * x), 2, "1/36"),
    (lambda x, y, d: d[1] + y - x**4 * veltrane.sin(x), 2, "-3/4"),
    (lambda x, y, d: 3 * d[1] + 7 * d[0] + y - veltrane.exp(x / 5), 2, "25/63"),
    (lambda x, y, d: d[2] + y - x * veltrane.exp(2 * x), 3, "-4/27"),
]


@pytest.mark.parametrize("build, order, coefficient", EXACT_PARTICULAR)
def test_exact_forcing_gets_exact_undetermined_coefficients(p, s, build, order, coefficient):
    x, y, d = s
    equation = build(x, y, d)
    [answer] = veltrane.dsolve(equation, x, y, d[:order])
    zero = {c: p.integer(0) for c in answer["constants"]}
    particular = veltrane.simplify_expanded(veltrane.subs(answer["y_of_x"], zero)).value
    text = str(particular)
    assert coefficient in text and "." not in text, text
    dv = derivatives(particular, x, order)
    residual = veltrane.subs(equation, {y: dv[0], **dict(zip(d, dv[1:]))})
    assert veltrane.simplify_expanded(residual).value == p.integer(0)


# (equation in the parameters a and b, order, the condition the answer needs):
# every denominator of the answer, and the root 0 that a vanishing low
# coefficient would repeat.
PARAMETRIC_CONDITIONS = [
    (lambda x, y, d, a, b: d[0] + a * y - veltrane.exp(x), 1, "(a + 1) ≠ 0"),
    (lambda x, y, d, a, b: d[0] + a * y - veltrane.exp(b * x), 1, "(a + b) ≠ 0"),
    (lambda x, y, d, a, b: d[0] + a * y - x, 1, "a ≠ 0"),
    (lambda x, y, d, a, b: d[1] + a * d[0] - x, 2, "a ≠ 0"),
    (lambda x, y, d, a, b: d[1] + a * d[0], 2, "a ≠ 0"),
    (lambda x, y, d, a, b: d[1] + a * y - veltrane.exp(x), 2, "(a + 1) ≠ 0"),
    (lambda x, y, d, a, b: d[1] - a**2 * y - veltrane.exp(x), 2, "(1 + (a^2 * -1)) ≠ 0"),
    (lambda x, y, d, a, b: d[2] + a * d[1], 3, "a ≠ 0"),
]


@pytest.mark.parametrize("build, order, condition", PARAMETRIC_CONDITIONS)
def test_parametric_answers_state_where_they_hold(p, s, build, order, condition):
    x, y, d = s
    a, b = p.symbol("a"), p.symbol("b")
    [answer] = veltrane.dsolve(build(x, y, d, a, b), x, y, d[:order])
    assert condition in answer["side_conditions"], answer["side_conditions"]


@pytest.mark.parametrize(
    "build, order, text",
    [
        (lambda x, y, d, p: y * d[1] + y, 2, "equation is not linear in y and its derivatives"),
        (lambda x, y, d, p: veltrane.sin(d[1]) - x, 2, "equation is not linear in y and its derivatives"),
        (lambda x, y, d, p: d[1] + x * y, 2, "second-order equation is neither constant-coefficient nor "
                                          "Euler–Cauchy, and no first solution was found for reduction of order"),
        # Euler–Cauchy with irrational indicial roots ±√2, without and with a
        # forcing term, with a float coefficient, and with the coefficient π,
        # which is no number the route takes.
        (lambda x, y, d, p: x**2 * d[1] + x * d[0] - 2 * y, 2,
         "second-order Euler–Cauchy equation with irrational indicial roots (the discriminant 8 of its indicial "
         "equation is not the square of a rational): its solutions x^μ have irrational exponents, which dsolve does "
         "not take, and no first solution was found for reduction of order"),
        (lambda x, y, d, p: x**2 * d[1] + x * d[0] - 2 * y - x, 2,
         "second-order Euler–Cauchy equation with irrational indicial roots (the discriminant 8 of its indicial "
         "equation is not the square of a rational): its solutions x^μ have irrational exponents, which dsolve does "
         "not take, and no first solution was found for reduction of order"),
        (lambda x, y, d, p: x**2 * d[1] + x * d[0] + p.float(-2.5) * y, 2,
         "second-order Euler–Cauchy equation with irrational indicial roots (its indicial root "),
        (lambda x, y, d, p: x**2 * d[1] + x * d[0] - p.symbol("pi") * y - x, 2,
         "second-order Euler–Cauchy equation whose coefficients are not all numbers: dsolve takes the form "
         "a2·x²·y'' + a1·x·y' + a0·y = r with number coefficients a0, a1, a2 only, and no first solution was found "
         "for reduction of order"),
        (lambda x, y, d, p: d[2] + x * y, 3, "higher-order non-constant-coefficient equations are not supported"),
        (lambda x, y, d, p: d[2] - 2 * y, 3, "characteristic polynomial has an irreducible factor of degree ≥ 3"),
    ],
)
def test_refusals(p, s, build, order, text):
    x, y, d = s
    with pytest.raises(ValueError) as info:
        veltrane.dsolve(build(x, y, d, p), x, y, d[:order])
    assert type(info.value) is ValueError
    [message] = info.value.args
    # A text that ends in a blank is the start of the message.
    assert message.startswith("dsolve: unsupported ODE: " + text)
    assert text.endswith(" ") or message == "dsolve: unsupported ODE: " + text


# Exact equations whose characteristic (or indicial) polynomial has a root
# within about 1e-7 of a small fraction without having it: the double
# arithmetic would take the fraction (or a repeated root), and the residual
# of that answer is too small for sampled checks to see. Each is refused;
# the answers these gave were C1 + C2·x, (C1 + C2·x)·eˣ, a double root 3/2,
# (C1 + C2·x + C3·x²)·eˣ, (C1 + C3·x)·cos x + (C2 + C4·x)·sin x, C1·x + C2·x·log x
# and the single member C1·e^(−x) of a second-order equation.
NEAR_ROOTS = [
    (lambda x, y, d, p: d[1] + p.rational(1, 10**20) * y, 2),
    (lambda x, y, d, p: d[1] - 2 * d[0] + p.rational(10**16 + 1, 10**16) * y, 2),
    (lambda x, y, d, p: p.rational(1, 10**12) * (d[1] - 3 * d[0] + 2 * y - veltrane.exp(3 * x)), 2),
    (lambda x, y, d, p: d[2] - 3 * d[1] + 3 * d[0] - p.rational(10**16 + 1, 10**16) * y, 3),
    (lambda x, y, d, p: d[3] + 2 * d[1] + p.rational(10**16 + 1, 10**16) * y, 4),
    (lambda x, y, d, p: x**2 * d[1] - x * d[0] + p.rational(10**16 + 1, 10**16) * y, 2),
    (lambda x, y, d, p: p.rational(1, 10**13) * d[1] + d[0] + y, 2),
]


@pytest.mark.parametrize("build, order", NEAR_ROOTS)
def test_a_near_root_of_an_exact_polynomial_is_refused(p, s, build, order):
    x, y, d = s
    with pytest.raises(ValueError, match="exact"):
        veltrane.dsolve(build(x, y, d + [p.symbol("d4")], p), x, y, (d + [p.symbol("d4")])[:order])


def test_a_tiny_exact_scale_still_gets_the_true_basis(p, s):
    # 10⁻¹²·(x²·y'' − 2·y − x): the indicial roots 2 and −1 survive the scale.
    x, y, d = s
    eq = p.rational(1, 10**12) * (x**2 * d[1] - 2 * y - x)
    [answer] = veltrane.dsolve(eq, x, y, d[:2])
    check_residual(x**2 * d[1] - 2 * y - x, x, y, d[:2], answer, (0.4, 1.3, 2.2))


def test_a_budget_stop_is_not_a_refusal(s):
    x, y, d = s
    veltrane.push_budget(max_steps=1)
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            veltrane.dsolve(d[1] + y - veltrane.sin(x), x, y, d[:2])
    finally:
        veltrane.pop_budget()
    veltrane.request_cancel()
    try:
        with pytest.raises(veltrane.BudgetExceededError, match="E-BUDGET-003"):
            veltrane.dsolve(d[2] - y, x, y, d)
    finally:
        veltrane.clear_cancel()
