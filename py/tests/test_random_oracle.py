"""The oracle of the random differential tests on inputs whose answers are
known: every node kind rebuilt in mpmath, undefined values recognised,
stated conditions read back, limits from samples, root counts and
primality."""

from fractions import Fraction

import mpmath
import pytest
from mpmath import mp

import random_oracle as O
import veltrane as v


@pytest.fixture
def p():
    return v.ExprPool()


def build(p, src):
    x, k, n = p.symbol("x"), p.symbol("k"), p.symbol("n")
    ns = {"v": v, "p": p, "x": x, "k": k, "n": n, "Q": p.rational, "I": p.imaginary_unit(), "pi": p.symbol("pi"),
          "oo": p.pos_infinity()}
    return eval(src, ns)  # noqa: S307 - the table's own sources


# (source, x, expected value)
VALUES = [
    ("x**2 + Q(1, 3)", 2, mpmath.mpf(13) / 3),
    ("v.sqrt(x) * v.exp(x)", -1, mpmath.sqrt(-1) * mpmath.exp(-1)),
    ("pi * I", 0, mpmath.mpc(0, mpmath.pi)),
    ("v.gamma(x)**-1", Fraction(1, 2), 1 / mpmath.sqrt(mpmath.pi)),
    ("v.elliptic_f(x, Q(1, 2)) + v.elliptic_pi(Q(1, 3), x, Q(1, 4))", Fraction(1, 2),
     mpmath.ellipf(0.5, 0.5) + mpmath.ellippi(mpmath.mpf(1) / 3, 0.5, 0.25)),
    ("v.dilog(x) + v.erf(x) + v.lambert_w(x) + v.fresnels(x)", Fraction(1, 4),
     mpmath.polylog(2, 0.25) + mpmath.erf(0.25) + mpmath.lambertw(0.25) + mpmath.fresnels(0.25)),
    ("v.piecewise([(p.lt(x, p.integer(0)), -x)], x**2)", -3, mpmath.mpf(3)),
    ("v.integrate(1/(x**4 + 1), x).value", 2, mpmath.quad(lambda t: 1 / (t**4 + 1), [0, 2])),
]


@pytest.mark.parametrize("src, at, expected", VALUES)
def test_values_of_each_node_kind(p, src, at, expected):
    e = build(p, src)
    with mp.workdps(30):
        got = O.value(e, {"x": mpmath.mpf(at.numerator) / at.denominator if isinstance(at, Fraction) else at}, 30)
        if src.startswith("v.integrate"):  # an antiderivative: compare differences
            got -= O.value(e, {"x": 0}, 30)
        assert O.close(expected, got, mpmath.mpf(10) ** -20, mpmath.mpf(10) ** -20)


# Forms with no value: a pole hidden in exact arithmetic, 0·0⁻¹, log 0, a
# gamma at a pole in any power.
UNDEFINED = ["1/v.tan(2*pi)", "(Q(25, 9) - Q(5, 3)**2)/(Q(25, 9) - Q(5, 3)**2)", "v.log(x - 1)", "v.gamma(x - 1)",
             "v.gamma(x - 1)**-1", "(x - 1)**-1"]


@pytest.mark.parametrize("src", UNDEFINED)
def test_undefined_forms_are_recognised(p, src):
    with pytest.raises(O.Undefined):
        O.value(build(p, src), {"x": 1}, 30)


# (source, k, value as written, value as a summand): a summand is the node the
# routes receive, read by its value in k; None where it is undefined.
SUMMANDS = [
    ("p.integer(0)/((2*k - 4)*(2*k - 2))", 1, None, 0),
    ("p.integer(0)/((2*k - 4)*(2*k - 2))", 3, 0, 0),
    ("1 + p.integer(0)/(k - 1)", 1, None, 1),
    ("p.integer(0)*p.integer(0)**-1", 1, None, None),
    ("(k - 1)/(k - 1)", 1, None, None),
    ("1/(k*(k + 1))", -1, None, None),
]


@pytest.mark.parametrize("src, at, written, summand", SUMMANDS)
def test_summands_are_read_as_the_routes_receive_them(p, src, at, written, summand):
    e = build(p, src)
    for flag, want in [(False, written), (True, summand)]:
        if want is None:
            with pytest.raises(O.ExactUndefined):
                O.exact_value(e, {"k": at}, summand=flag)
        else:
            assert O.exact_value(e, {"k": at}, summand=flag) == want


# (source, x, exact value or None where there is none in Fractions): roots
# of perfect powers are read exactly, other roots are not numbers there.
EXACT_ROOTS = [
    ("v.sqrt(x**2 + Q(7, 9))", 1, Fraction(4, 3)),
    ("x**Q(3, 2)", Fraction(9, 4), Fraction(27, 8)),
    ("x**Q(1, 3)", 10**60 + 1, None),
    ("(x + 10**60)**Q(2, 3)", 0, Fraction(10**40)),
    ("v.sqrt(x)", 2, None),
    ("v.sqrt(x)", -4, None),
]


@pytest.mark.parametrize("src, at, want", EXACT_ROOTS)
def test_roots_of_perfect_powers_are_exact(p, src, at, want):
    e = build(p, src)
    if want is None:
        with pytest.raises(O.NotAValue):
            O.exact_value(e, {"x": Fraction(at)})
    else:
        assert O.exact_value(e, {"x": Fraction(at)}) == want


# A product with a factor 0·s⁻¹, s exactly 0 at x = 1/3 though not in
# rounded numbers: s's root and the exp beside it keep the whole from
# Fractions, and a number sees 0·(tiny)⁻¹ = 0 at every precision.
def test_an_exact_pole_shows_where_numbers_round_past_it(p):
    s = build(p, "v.sqrt(Q(20, 3)*x + 4*x**2 - Q(8, 3))")
    d = build(p, "v.sqrt(36 - Q(4, 3)*(29 - 5*x - 3*x**2))")
    e = v.exp(d) * (v.exp(d) - v.exp(-d)) * (-2 * s - build(p, "x") * s) ** -1
    at = {"x": Fraction(1, 3)}
    assert O.exact_pole(e, at) is not None
    assert O.exact_pole(e, {"x": Fraction(1, 2)}) is None
    assert O.exact_pole(build(p, "v.exp(x)/(x - 1)"), {"x": Fraction(2)}) is None


def test_an_ill_conditioned_exact_form_has_its_value(p):
    # (2 + e + √(e²))/2 with e = 10⁻⁴⁰ loses everything at 40 digits; the
    # value is promised to three quarters of the digits asked for.
    e = build(p, "(2 + Q(1, 10**40) + v.sqrt((2 + Q(1, 10**40))**2 - 4*(1 + Q(1, 10**40))))/2")
    with mp.workdps(100):
        assert O.close(O.value(e, {}, 80), 1 + mpmath.mpf(10) ** -40, mpmath.mpf(10) ** -60)


@pytest.mark.parametrize("text, env, holds", [
    ("(x + -1) ≠ 0", {"x": 2}, True),
    ("(x + -1) ≠ 0", {"x": 1}, False),
    ("0 ≠ 0", {}, False),
    ("cos(x) > 0", {"x": 3}, False),
    ("(a^-1 * 2) > 0", {"a": 4}, True),
    ("n ∈ integer", {"n": 3}, True),
])
def test_side_conditions_are_read_back(text, env, holds):
    assert O.condition_holds(text, {k: mpmath.mpf(val) for k, val in env.items()}) is holds


@pytest.mark.parametrize("f, point, side, expected", [
    (lambda t, d: mpmath.sin(t) / t, 0, 1, ("finite", 1)),
    (lambda t, d: (1 + 1 / t) ** t, mpmath.inf, 1, ("finite", mpmath.e)),
    (lambda t, d: 1 / t, 0, -1, ("inf", -1)),
    (lambda t, d: mpmath.log(t) ** mpmath.log(t) / t**4, mpmath.inf, 1, ("inf", 1)),
    (lambda t, d: mpmath.exp(t) * mpmath.sinh(t), -mpmath.inf, 1, ("finite", -0.5)),
    (lambda t, d: mpmath.sin(1 / t), 0, 1, ("unknown",)),
    # a tail that is not geometric is not extrapolated to a value beside 0
    (lambda t, d: mpmath.sqrt(t) * mpmath.log(t), 0, 1, ("unknown",)),
])
def test_limits_from_samples(f, point, side, expected):
    got = O.numeric_limit(f, point, side)
    assert got[0] == expected[0]
    if got[0] == "finite":
        assert O.close(got[1], expected[1], mpmath.mpf(10) ** -8)
    elif got[0] == "inf":
        assert got[1] == expected[1]


def test_a_sum_that_cancels_every_digit_is_no_sample(p):
    # cosh(300) − sinh(300) rounds to exactly 0 at 40 and at 80 digits, so
    # the two precisions agree on a sample that holds no digit of e^(−300).
    x = p.symbol("x")
    f = (v.cosh(3 * x) - v.sinh(3 * x)) * v.exp(3 * x)
    with mp.workdps(40):
        with pytest.raises(O.Undefined):
            O.Converter({"x": mpmath.mpf(100)}, lost_sums=True)(f)
        assert O.Converter({"x": mpmath.mpf(5)}, lost_sums=True)(f) == pytest.approx(1, rel=1e-30)


@pytest.mark.parametrize("roots, extra, count", [
    (range(1, 21), [], 20),  # Wilkinson's polynomial
    ([1, Fraction(1000001, 10**6), Fraction(1000002, 10**6)], [], 3),
    ([2], [[Fraction(4) + Fraction(1, 10**16), Fraction(-4), Fraction(1)]], 1),  # and the pair 2 ± 10⁻⁸i
    ([3, 3, -1], [], 2),
])
def test_real_roots_are_counted_and_isolated(roots, extra, count):
    P = [Fraction(1)]
    for r in roots:
        P = O.poly_mul(P, [-Fraction(r), Fraction(1)])
    for q in extra:
        P = O.poly_mul(P, q)
    intervals = O.isolate_real_roots(P)
    assert O.real_root_count(P) == len(intervals) == count
    for lo, hi in intervals:
        assert any(lo <= r <= hi for r in map(Fraction, roots))


def test_strong_pseudoprimes():
    carmichael = [561, 41041, 825265, 321197185, 5394826801, 232250619601, 9746347772161]
    assert not any(O.strong_probable_prime(n) for n in carmichael)
    assert all(O.strong_probable_prime(q) for q in (2, 3, 2**61 - 1, 2**89 - 1, 2**127 - 1))
    assert not O.strong_probable_prime((2**61 - 1) * (2**89 - 1))


# (source, point, value): the source text read with mpmath in place of the
# engine; None where it has no real value on the way or loses every digit.
SOURCES = [
    ("v.sqrt(x**2) + Q(1, 2)", {"x": -3}, mpmath.mpf(7) / 2),
    ("x/x", {"x": 0}, None),
    ("x - x", {"x": Fraction(2, 3)}, 0),
    ("v.sqrt(x)**2", {"x": -1}, None),  # √−1 is not real
    ("v.log(x**2)", {"x": 0}, None),
    ("(x**3)**Q(1, 3)", {"x": -8}, None),  # a fractional power of a negative number
    ("v.cosh(x)**2 - v.sinh(x)**2", {"x": 125}, None),  # 0 to 80 digits, though 1
    ("v.cosh(x)**2 - v.sinh(x)**2", {"x": Fraction(1, 3)}, 1),
    ("p.integer(2)**-1*v.atan(x)", {"x": 1}, mpmath.pi / 8),
]


@pytest.mark.parametrize("src, env, expected", SOURCES)
def test_sources_are_read_without_the_engine(src, env, expected):
    got = O.source_value(src, env)
    if expected is None:
        assert got is None
    else:
        assert O.close(got, expected, mpmath.mpf(10) ** -30, mpmath.mpf(10) ** -30)
    if expected is not None and all(isinstance(q, (int, Fraction)) for q in env.values()) and "v." not in src:
        assert O.source_exact(src, env) == expected


@pytest.mark.parametrize("text, names, terms", [
    ("2 - 7x1^3 + 3x0^2x1", ["x0", "x1"], {(0, 0): 2, (0, 3): -7, (2, 1): 3}),
    ("x^2-1", ["x"], {(2,): 1, (0,): -1}),
    ("12 - 120y + 300y^2 - 42xy^3", ["x", "y"], {(0, 0): 12, (0, 1): -120, (0, 2): 300, (1, 3): -42}),
    ("-x1 + x0", ["x0", "x1"], {(0, 1): -1, (1, 0): 1}),
    ("0", ["x"], {}),
])
def test_polynomial_texts_are_parsed(text, names, terms):
    assert O.parse_poly_text(text, names) == {m: Fraction(c) for m, c in terms.items()}


def test_sparse_division_gcd_and_roots():
    a = {(1, 0): Fraction(1), (0, 1): Fraction(1)}  # x + y
    b = {(1, 0): Fraction(1), (0, 0): Fraction(-1)}  # x - 1
    c = {(0, 1): Fraction(2), (0, 0): Fraction(1)}  # 2y + 1
    ab = O.spoly_mul(a, b)
    assert O.spoly_divide(ab, a) == b and O.spoly_divide(ab, c) is None
    assert O.spoly_coprime(a, b) and O.spoly_coprime(b, c)
    assert not O.spoly_coprime(ab, O.spoly_mul(a, c)) and not O.spoly_coprime(O.spoly_mul(c, b), c)
    assert O.spoly_content({(1, 0): Fraction(6), (0, 0): Fraction(-4)}) == 2
    # 6x³ − 7x² + 1 = (2x − 1)(3x + 1)(x − 1); x³ − 2 has no rational root.
    assert O.rational_root([Fraction(c) for c in (1, 0, -7, 6)]) in (Fraction(1, 2), Fraction(-1, 3), 1)
    assert O.rational_root([Fraction(c) for c in (-2, 0, 0, 1)]) is None
    assert O.rational_root([Fraction(c) for c in (7, 0, 3 * 10**6)]) is None
    assert O.rational_root([Fraction(c) for c in (-7, 10**6 + 1)]) == Fraction(7, 10**6 + 1)


def test_exact_linear_algebra():
    F = Fraction
    A = [[F(2), F(1), F(0)], [F(1), F(3), F(1)], [F(0), F(1), F(4)]]
    assert O.mat_det(A) == 18
    # det(λI − A) = λ³ − 9λ² + 24λ − 18
    assert O.charpoly(A) == [-18, 24, -9, 1]
    # Bareiss needs a row swap for a zero pivot.
    assert O.mat_det([[F(0), F(1)], [F(1), F(0)]]) == -1
    S = [[F(1), F(2), F(3)], [F(2), F(4), F(6)], [F(1, 2), F(0), F(1)]]
    R, pivots = O.mat_rref(S)
    assert pivots == [0, 1] and R == [[1, 0, 2], [0, 1, F(1, 2)], [0, 0, 0]]
    assert O.mat_rank(S) == 2 and O.mat_nullspace(S) == [[-2, F(-1, 2), 1]]
    assert O.mat_det(S) == 0 and O.charpoly([[F(5)]]) == [-5, 1]


def test_sylvester_determinant_is_the_resultant():
    F = Fraction
    # Res(x² − 1, x − 2) = (2)² − 1 = 3; with a zero leading entry kept,
    # Res(0·x² + x − 1, x − 1) = 0.
    assert O.mat_det(O.sylvester_matrix([F(-1), F(0), F(1)], [F(-2), F(1)])) == 3
    assert O.mat_det(O.sylvester_matrix([F(-1), F(1), F(0)], [F(-1), F(1)])) == 0
    # A constant: Res(3, q) = 3^deg q.
    assert O.mat_det(O.sylvester_matrix([F(3)], [F(1), F(0), F(1)])) == 9


@pytest.mark.parametrize("order, expected", [
    # x² + y² − 1, x − y: {x − y, y² − 1/2} in lex, the same in grlex and grevlex
    ("lex", [{(0, 2): 1, (0, 0): Fraction(-1, 2)}, {(1, 0): 1, (0, 1): -1}]),
    ("grevlex", [{(1, 0): 1, (0, 1): -1}, {(0, 2): 1, (0, 0): Fraction(-1, 2)}]),
])
def test_reduced_groebner_bases(order, expected):
    F = Fraction
    inputs = [{(2, 0): F(1), (0, 2): F(1), (0, 0): F(-1)}, {(1, 0): F(1), (0, 1): F(-1)}]
    assert O.reduced_groebner_basis(inputs, order) == expected
    # x and x + 1 generate the unit ideal; grevlex breaks a degree tie by
    # the last variable: x·z < y² since z occurs.
    assert O.reduced_groebner_basis([{(1, 0): F(1)}, {(1, 0): F(1), (0, 0): F(1)}], order) == [{(0, 0): 1}]
    key = O.monomial_key("grevlex")
    assert key((1, 0, 1)) < key((0, 2, 0)) and O.monomial_key("grlex")((1, 0, 1)) > O.monomial_key("grlex")((0, 2, 0))
