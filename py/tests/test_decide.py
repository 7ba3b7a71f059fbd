"""decide: closed polynomial sentences over the reals, with every answer
cross-checked by sampling the bound variables on a rational grid."""
from fractions import Fraction
import itertools

import pytest

import veltrane
from veltrane import And, Exists, Forall, Not, Or, decide


@pytest.fixture
def p():
    return veltrane.ExprPool()


GRID = [Fraction(n, 24) for n in range(-120, 121)]


def sentences(p):
    """(sentence, truth, python predicate of the body, prefix)."""
    x, y = p.symbol("x"), p.symbol("y")
    I, R = p.integer, p.rational
    return [
        # the strict open disc
        (Exists(x, Exists(y, p.lt(x * x + y * y, I(1)))), True, lambda a, b: a * a + b * b < 1, "EE"),
        (Forall(x, Forall(y, p.lt(x * x + y * y, I(1)))), False, lambda a, b: a * a + b * b < 1, "AA"),
        (Exists(x, Forall(y, p.ge(y * y + x, I(0)))), True, lambda a, b: b * b + a >= 0, "EA"),
        (Forall(x, Exists(y, p.ge(y, x))), True, lambda a, b: b >= a, "AE"),
        (Forall(x, Exists(y, p.pred_eq(y * y, x))), False, lambda a, b: b * b == a, "AE"),
        (Exists(x, p.pred_eq(I(3) * x, I(1))), True, lambda a: 3 * a == 1, "E"),
        (Exists(x, p.lt(x * x, I(0))), False, lambda a: a * a < 0, "E"),
        (Forall(x, p.ge(x * x, I(0))), True, lambda a: a * a >= 0, "A"),
        (Exists(x, And(p.ge(x, I(1)), p.le(x * x, I(1)))), True, lambda a: a >= 1 and a * a <= 1, "E"),
        (Exists(x, Or(p.gt(x, I(2)), Not(p.lt(x, I(3))))), True, lambda a: a > 2 or a >= 3, "E"),
        # the isolating interval of the root near 1.56 shares its end 1 with the root 1
        (Exists(x, And(p.lt(x * x - I(4) * x + I(3), I(0)), p.gt(I(4) - x - x * x, I(0)))), True,
         lambda a: a * a - 4 * a + 3 < 0 and 4 - a - a * a > 0, "E"),
        (Exists(x, Exists(y, And(p.lt(x * x - I(4) * x + I(3), y), p.gt(I(4) - x - x * x, y + y * y)))), True,
         lambda a, b: a * a - 4 * a + 3 < b and 4 - a - a * a > b + b * b, "EE"),
        # y·0 mentions y but has no degree in it: its roots in x still cut the line
        (Exists(x, Exists(y, p.lt(I(2) - I(2) * x * x + I(0) * y * y, I(0)))), True,
         lambda a, b: 2 - 2 * a * a < 0, "EE"),
        # rational coefficients in the projected polynomials
        (Exists(x, Exists(y, p.lt(x + y * R(1, 2), R(-7, 3)))), True, lambda a, b: a + b / 2 < Fraction(-7, 3), "EE"),
        (Exists(x, Forall(y, p.gt(y * y * R(1, 3) + x, R(1, 5)))), True, lambda a, b: b * b / 3 + a > Fraction(1, 5),
         "EA"),
    ]


def test_answers_agree_with_sampling_and_witnesses_satisfy_the_body(p):
    for sentence, truth, body, prefix in sentences(p):
        got, witness = decide(sentence)
        assert got is truth, sentence
        if len(prefix) == 1:
            hits = [body(a) for a in GRID]
            assert (any(hits) if prefix == "E" else all(hits)) == truth
        else:
            inner = any if prefix[1] == "E" else all
            outer = any if prefix[0] == "E" else all
            assert outer(inner(body(a, b) for b in GRID) for a in GRID) == truth
        if prefix[0] == "A" or not truth:
            assert witness is None
        else:
            assert isinstance(witness, dict) and all(isinstance(v, str) for v in witness.values())
            point = {k: Fraction(v) for k, v in witness.items()}
            if prefix == "E":
                assert body(point["x"])
            elif prefix == "EE":
                assert body(point["x"], point["y"])
            else:
                assert all(body(point["x"], b) for b in GRID)


def test_witness_is_exact_rational_text(p):
    x = p.symbol("x")
    assert decide(Exists(x, p.pred_eq(p.integer(3) * x, p.integer(1)))) == (True, {"x": "1/3"})
    assert decide(Exists(x, p.gt(p.integer(1), p.integer(0)))) == (True, {"x": "-1"})
    assert decide(p.gt(p.integer(2), p.integer(1))) == (True, None)


def test_closed_sentences_with_pi_are_decided_as_numbers(p):
    pi, three = p.symbol("pi"), p.integer(3)
    for sentence, want in [
        (p.lt(pi, three), False),
        (p.lt(three, pi), True),
        (p.lt(pi * pi, p.integer(10)), True),
        (p.pred_and([p.gt(pi, three), p.lt(pi, p.rational(22, 7))]), True),
        (p.pred_ne(pi, 2 * pi), True),
        (p.pred_eq(pi, pi), True),
        (p.pred_not(p.le(pi, pi)), False),
    ]:
        assert decide(sentence) == (want, None), sentence
    # A comparison no enclosure settles is refused, never guessed.
    with pytest.raises(veltrane.CadError, match="no enclosure of its sides settles it"):
        decide(p.pred_eq(veltrane.sin(pi), p.integer(0)))


def test_irrational_roots_are_evaluated_exactly(p):
    x = p.symbol("x")
    two, sq = p.integer(2), x * x
    # √2 lies in (13/10, 3/2), so no root of x² = 2 is in (0, 13/10).
    assert decide(Exists(x, And(p.pred_eq(sq, two), And(p.lt(p.integer(0), x), p.lt(x, p.rational(13, 10)))))) == (
        False, None)
    assert decide(Exists(x, And(p.pred_eq(sq, two), And(p.lt(p.rational(7, 5), x), p.lt(x, p.rational(3, 2)))))) == (
        True, None)
    assert decide(Exists(x, p.pred_eq(sq, two))) == (True, None)
    assert decide(Exists(x, And(p.pred_eq(sq, two), p.gt(x, p.integer(5))))) == (False, None)
    # Only the root √2 itself satisfies x² ≤ 2 ∧ x² ≥ 2 ∧ x > 0.
    assert decide(Exists(x, And(p.le(sq, two), And(p.ge(sq, two), p.gt(x, p.integer(0)))))) == (True, None)
    assert decide(Exists(x, And(p.le(sq, two), And(p.ge(sq, two), p.gt(x, p.integer(2)))))) == (False, None)
    assert decide(Forall(x, Or(p.lt(sq, two), p.ge(x * x * x, p.integer(2) * x)))) == (False, None)


def test_alternation_over_an_irrational_outer_root_is_refused(p):
    x, y = p.symbol("x"), p.symbol("y")
    body = p.lt((x * x - p.integer(2)) * y, p.integer(1))
    for sentence in [Exists(x, Forall(y, body)), Forall(x, Exists(y, Not(body)))]:
        with pytest.raises(veltrane.CadError) as info:
            decide(sentence)
        assert info.value.code == "E-CAD-001"
        assert "irrational projection root" in str(info.value)


def test_squares_and_common_factors_still_cut_the_outer_line(p):
    # The discriminant of (y² − x)² and the resultant of two polynomials
    # sharing y − x are zero: the outer line must still be cut where the
    # roots in y meet or part (x = 0 and x = 2).
    x, y = p.symbol("x"), p.symbol("y")
    I = p.integer
    square = (y * y - x)**2
    a, b = y * y - x * y, (y - x) * (y - x + 2)
    cases = [
        (Exists(x, Forall(y, p.gt(square, I(0)))), True),
        (Forall(x, Exists(y, p.le(square, I(0)))), False),
        (Exists(x, Forall(y, p.pred_ne(square * (y * y + 1), I(0)))), True),
        (Exists(x, Exists(y, And(p.le(a, I(0)), And(p.gt(b, I(0)), p.gt(x, I(0)))))), True),
        (Forall(x, Forall(y, Or(p.gt(a, I(0)), Or(p.le(b, I(0)), p.le(x, I(0)))))), False),
    ]
    for sentence, truth in cases:
        got, witness = decide(sentence)
        assert got is truth, sentence
    # ∃x∃y: the witness satisfies the body (x > 2, 0 ≤ y < x − 2).
    _, witness = decide(cases[3][0])
    wx, wy = Fraction(witness["x"]), Fraction(witness["y"])
    assert wy * wy - wx * wy <= 0 < (wy - wx) * (wy - wx + 2) and wx > 0


@pytest.mark.parametrize("make, code, text", [
    (lambda p, x, y: And(p.gt(p.integer(2), p.integer(1)), p.gt(y, p.integer(0))), "E-CAD-001",
     "closed formula unexpectedly contains free symbols"),
    (lambda p, x, y: Exists(x, Exists(y, Exists(p.symbol("z"), p.gt(x, y)))), "E-CAD-001",
     "quantifier prefixes of length > 2 are not implemented"),
    (lambda p, x, y: Exists(x, And(p.gt(x, p.integer(0)), Exists(y, p.gt(y, x)))), "E-CAD-001",
     "quantifier prefixes of length > 2 are not implemented"),
    (lambda p, x, y: Exists(x, And(p.gt(x, p.integer(0)), p.gt(y, p.integer(0)))), "E-CAD-001",
     "quantifier-free body may only reference the bound variable (constants allowed)"),
    (lambda p, x, y: Exists(x, Exists(y, p.gt(x * y, p.symbol("z")))), "E-CAD-001",
     "quantifier-free body may only reference the two bound variables (constants allowed)"),
    (lambda p, x, y: Exists(x, p.gt(p.func("sin", [x]), p.integer(0))), "E-POLY-006", "sin"),
    (lambda p, x, y: x + 1, "E-LOGIC-001", "expression is not a predicate or quantified formula"),
])
def test_refusals_and_failures(p, make, code, text):
    x, y = p.symbol("x"), p.symbol("y")
    with pytest.raises(veltrane.CadError) as info:
        decide(make(p, x, y))
    assert info.value.code == code
    assert text in str(info.value)


def test_bad_arguments(p):
    x = p.symbol("x")
    with pytest.raises(TypeError, match="formula"):
        decide("x > 0")
    e = p.gt(x, p.integer(0))
    for _ in range(2100):
        e = Not(e)
    with pytest.raises(veltrane.DepthLimitError):
        decide(Exists(x, e))


def test_the_budget_stops_it(p):
    x, y = p.symbol("x"), p.symbol("y")
    sentence = Exists(x, Exists(y, p.lt(x * x + y * y, p.integer(1))))
    veltrane.push_budget(wall_ms=0)
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            decide(sentence)
    finally:
        veltrane.pop_budget()
    assert decide(sentence)[0] is True


def test_a_wide_conjunction_is_refused_not_a_crash(p):
    x = p.symbol("x")
    assert decide(Exists(x, p.pred_and([p.gt(x, p.integer(k % 7)) for k in range(2000)])))[0] is True
    with pytest.raises(veltrane.CadError, match="nests more than 2048 connectives deep"):
        decide(Exists(x, p.pred_and([p.gt(x, p.integer(k % 7)) for k in range(20000)])))


def tiny_cells(p):
    """(body in x and y, the same body in Python, truth of ∃x∃y body): every
    satisfying cell of x is narrower than 10⁻¹⁹."""
    x, y = p.symbol("x"), p.symbol("y")
    I, R = p.integer, p.rational
    eps, e = R(1, 10**40), Fraction(1, 10**40)
    return [
        (p.lt(x * x + y * y, eps), lambda a, b: a * a + b * b < e, True),
        (p.le(x * x + y * y, eps), lambda a, b: a * a + b * b <= e, True),
        (p.lt((x - R(1, 3))**2 + (y - 2)**2, eps), lambda a, b: (a - Fraction(1, 3))**2 + (b - 2)**2 < e, True),
        (p.lt((y - 1) * (y - 1 - eps) + x * x, I(0)), lambda a, b: (b - 1) * (b - 1 - e) + a * a < 0, True),
        (p.lt(x * x + (y - x)**2, eps), lambda a, b: a * a + (b - a)**2 < e, True),
        (And(p.lt(x * (x - eps), I(0)), p.lt(y * y, x)), lambda a, b: a * (a - e) < 0 and b * b < a, True),
        (And(p.lt(x * x + y * y, eps), p.gt(x * y, I(0))), lambda a, b: a * a + b * b < e and a * b > 0, True),
        (And(p.lt(x * x + y * y, eps), p.gt(x, I(1))), lambda a, b: a * a + b * b < e and a > 1, False),
    ]


def test_a_cell_narrower_than_the_refinement_is_sampled(p):
    x, y = p.symbol("x"), p.symbol("y")
    for body, holds, truth in tiny_cells(p):
        got, witness = decide(Exists(x, Exists(y, body)))
        assert got is truth, body
        if truth:
            assert holds(Fraction(witness["x"]), Fraction(witness["y"])), (body, witness)
        else:
            assert witness is None
        # The negation, decided as ¬∃x∃y φ, and the same sentence under Not.
        assert decide(Forall(x, Forall(y, Not(body)))) == (not truth, None)
        assert decide(Not(Exists(x, Exists(y, body)))) == (not truth, None)
