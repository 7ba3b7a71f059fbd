"""diophantine and DiophantineSolution: every answer is substituted back."""
import math
import threading

import pytest

import veltrane
from veltrane import DiophantineSolution, diophantine


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def value(e, env=None):
    r = veltrane.evaluate(e, env or {})
    assert r.status == "ok" and r.value.denominator == 1
    return int(r.value)


def at(eq, x, y, xv, yv):
    return value(eq, {x: xv, y: yv})


def ints(pair):
    return tuple(value(e) for e in pair)


FIELDS = ("parametric", "points", "parameter", "pell_d", "fundamental", "pell_n", "pell_particular", "pell_unit",
          "families", "pell_classes")
PRESENT = {
    "parametric_linear": {"parametric", "parameter", "families"},
    "finite": {"points"},
    "pell_fundamental": {"pell_d", "fundamental"},
    "pell_generalized": {"pell_d", "pell_n", "pell_particular", "pell_unit", "pell_classes"},
    "no_solution": set(),
}


def check_fields(s):
    for f in FIELDS:
        assert (getattr(s, f) is not None) == (f in PRESENT[s.kind]), (s.kind, f)


@pytest.mark.parametrize("make", [
    lambda x, y: x + 2 * y - 5,
    lambda x, y: -x - y + 5,
    lambda x, y: 12 * x - 18 * y + 30,
    lambda x, y: x**2 - 4 * y**2,
    lambda x, y: 4 * x**2 - 9 * y**2,
    lambda x, y: -9 * x**2 + 4 * y**2,
])
def test_families_solve_the_equation(pool, make):
    x, y = pool.symbol("x"), pool.symbol("y")
    eq = make(x, y)
    s = diophantine(eq, [x, y])
    assert s.kind == "parametric_linear" and repr(s) == 'DiophantineSolution(kind="parametric_linear")'
    check_fields(s)
    t = s.parameter
    assert str(t) == "_t"
    assert [str(e) for e in s.parametric] == [str(e) for e in s.families[0]]
    for fx, fy in s.families:
        for tv in range(-3, 4):
            env = {t: tv}
            assert at(eq, x, y, value(fx, env), value(fy, env)) == 0


def test_zero_right_hand_side_has_both_lines(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    s = diophantine(4 * x**2 - 9 * y**2, [x, y])
    one = {s.parameter: 1}
    assert sorted(tuple(value(e, one) for e in f) for f in s.families) == [(3, -2), (3, 2)]
    assert diophantine(x**2 - 2 * y**2, (x, y)).kind == "finite"


def test_circle_points_carry_every_sign(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    for eq in (x**2 + y**2 - 25, -x**2 - y**2 + 25):
        s = diophantine(eq, [x, y])
        assert s.kind == "finite"
        check_fields(s)
        pts = [ints(p) for p in s.points]
        assert all(isinstance(p, list) and len(p) == 2 for p in s.points)
        assert len(set(pts)) == len(pts) == 12
        assert all(at(eq, x, y, a, b) == 0 for a, b in pts)


def test_sixty_four_bit_circle(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    n = 5**6 * 13**4 * 17**2 * 29 * 37 * 41 * 53 * 61
    s = diophantine(x**2 + y**2 - n, [x, y])
    pts = {ints(p) for p in s.points}
    assert len(pts) == 13440
    assert all(a * a + b * b == n for a, b in pts)


def test_pell_fundamental_and_classes(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    s = diophantine(x**2 - 61 * y**2 - 1, [x, y])
    assert s.kind == "pell_fundamental"
    check_fields(s)
    assert value(s.pell_d) == 61 and ints(s.fundamental) == (1766319049, 226153980)
    # y² − 3x² = 1: the pair is (y, x).
    assert ints(diophantine(-3 * x**2 + y**2 - 1, [x, y]).fundamental) == (2, 1)

    eq = x**2 - 2 * y**2 - 119
    g = diophantine(eq, [x, y])
    assert g.kind == "pell_generalized"
    check_fields(g)
    classes = [ints(c) for c in g.pell_classes]
    assert sorted(classes) == [(-13, 5), (-11, 1), (11, 1), (13, 5)]
    assert ints(g.pell_particular) == classes[0] and ints(g.pell_unit) == (3, 2) and value(g.pell_n) == 119
    assert isinstance(g.pell_unit, tuple)
    # Every solution with |y| ≤ 3000 is ±(class)·(3 + 2√2)^k for one class.
    for yv in range(-3000, 3001):
        t = 119 + 2 * yv * yv
        r = math.isqrt(t)
        if r * r != t:
            continue
        for xv in (r, -r):
            same = [c for c in classes
                    if (xv * c[0] - 2 * yv * c[1]) % 119 == 0 and (yv * c[0] - xv * c[1]) % 119 == 0]
            assert len(same) == 1
    assert diophantine(x**2 - 3 * y**2 + 1, [x, y]).kind == "no_solution"


def coded(code, *args):
    with pytest.raises(veltrane.DiophantineError) as info:
        diophantine(*args)
    assert info.value.code == code and info.value.span is None
    assert str(info.value).startswith(f"[{code}] diophantine: ")
    assert "\nRemediation: " in str(info.value)
    return str(info.value)


def test_errors(pool):
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    coded("E-DIOPH-001", x + y + z, [x, y])
    coded("E-DIOPH-001", x**-1 + y, [x, y])
    # x/2 is x·2⁻¹: the coefficient ½, as written either way.
    coded("E-DIOPH-002", x / 2 + y, [x, y])
    coded("E-DIOPH-002", pool.rational(1, 2) * x + y, [x, y])
    assert "x² and y² must have equal coefficients" in coded("E-DIOPH-003", x**2 + 2 * y**2 - 3, [x, y])
    assert "zero polynomial" in coded("E-DIOPH-003", x - x, [x, y])
    coded("E-DIOPH-003", x * y, [x, y])
    # Nagell's range for D = 991 is past the class search: solvability is
    # left open, so the refusal is "unsupported", not "no integer solution".
    assert "past the search" in coded("E-DIOPH-003", x**2 - 991 * y**2 - 5, [x, y])
    assert diophantine(6 * x + 4 * y - 5, [x, y]).kind == "no_solution"
    assert diophantine(pool.integer(7), [x, y]).kind == "no_solution"


def test_argument_errors(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    for bad in ([x], [x, y, x], []):
        with pytest.raises(ValueError, match="diophantine requires exactly two Expr variables"):
            diophantine(x + y, bad)
    with pytest.raises(TypeError, match="vars"):
        diophantine(x + y, "xy")
    with pytest.raises(TypeError, match="equation"):
        diophantine(3, [x, y])
    other = veltrane.ExprPool().symbol("y")
    with pytest.raises(veltrane.PoolError):
        diophantine(x + y, [x, other])
    with pytest.raises(TypeError, match="No constructor defined"):
        DiophantineSolution()
    s = diophantine(equation=x + y, vars=[x, y])
    assert s.kind == "parametric_linear"


def test_deep_equations_are_refused(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    e = x
    for _ in range(2100):
        e = pool.func("sin", [e])
    with pytest.raises(veltrane.DepthLimitError):
        diophantine(e + y, [x, y])


def many_points(pool):
    # 2^20 representations: seconds of work.
    n = 1
    for p in (5, 13, 17, 29, 37, 41, 53, 61, 73, 89, 97, 101, 109, 113, 137, 149, 157, 173, 181, 193):
        n *= p
    x, y = pool.symbol("x"), pool.symbol("y")
    return x**2 + y**2 - n, [x, y]


def test_request_cancel_stops_a_long_search(pool):
    eq, vars = many_points(pool)
    timer = threading.Timer(0.3, veltrane.request_cancel)
    timer.start()
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            diophantine(eq, vars)
        assert info.value.code == "E-BUDGET-003"
    finally:
        timer.cancel()
        veltrane.clear_cancel()


def test_the_wall_clock_budget_stops_a_long_search(pool):
    eq, vars = many_points(pool)
    veltrane.push_budget(wall_ms=200)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            diophantine(eq, vars)
        assert info.value.code == "E-BUDGET-001"
    finally:
        veltrane.pop_budget()
