"""The CAD projection and lifting steps from Python: cad_project and cad_lift."""
from fractions import Fraction
import threading

import pytest

import veltrane
from veltrane import RootInterval, cad_lift, cad_project, resultant


@pytest.fixture
def xy():
    pool = veltrane.ExprPool()
    return pool, pool.symbol("x"), pool.symbol("y")


def exact(iv):
    (ln, ld), (hn, hd) = iv.lo_exact(), iv.hi_exact()
    return Fraction(int(ln), int(ld)), Fraction(int(hn), int(hd))


def test_projection_of_the_circle_is_the_discriminant(xy):
    _, x, y = xy
    assert cad_project([], x) == []
    assert cad_project([x**2 + y**2 - 1], x) == [veltrane.poly_normal(4 * y**2 - 4, [y])]
    # A tuple is accepted like a list; duplicates give one entry each.
    assert cad_project((x**2 + y**2 - 1, x**2 + y**2 - 1), x) == cad_project([x**2 + y**2 - 1] * 2, x)


def test_projection_holds_only_resultants(xy):
    _, x, y = xy
    p, q = y**2 - 2, x - y
    got = cad_project([p, q], x)
    want = veltrane.poly_normal(resultant(p, q, x).value, [y])
    assert want in got
    assert p not in got and q not in got
    # Ordered by id, that is by creation in the pool, not by input order.
    assert cad_project([q, p], x) == got


def test_lifting_gives_each_distinct_root_once(xy):
    _, x, _ = xy
    ivs = cad_lift([x**2 - 2, x**2 - 2], x)
    assert all(isinstance(iv, RootInterval) for iv in ivs)
    assert [exact(iv) for iv in ivs] == [(-Fraction(3, 2), -1), (1, Fraction(3, 2))]
    assert cad_lift([], x) == [] and cad_lift([x - x, 0 * x], x) == []
    roots = [exact(iv) for iv in cad_lift([x**2 - 1, x - 1, x**3], x)]
    assert roots == [(-1, -1), (0, 0), (1, 1)]


@pytest.mark.parametrize("call, code", [
    (lambda p, x, y: cad_lift([x / 2 + 1], x), "E-POLY-002"),
    (lambda p, x, y: cad_lift([x + y], x), "E-POLY-001"),
    (lambda p, x, y: cad_project([x**2 + y / 2], x), "E-RES-001"),
    (lambda p, x, y: cad_project([veltrane.sin(x) * x], x), "E-RES-001"),
    (lambda p, x, y: cad_project([p.func("f", [x]) + y], x), "E-DIFF-001"),
])
def test_engine_failures_are_cad_errors(xy, call, code):
    with pytest.raises(veltrane.CadError) as info:
        call(*xy)
    assert info.value.code == code
    assert str(info.value).startswith(f"[{code}] ")


def test_argument_errors(xy):
    _, x, y = xy
    other = veltrane.ExprPool().symbol("y")
    with pytest.raises(ValueError, match="^cad_project expects all Expr in the same ExprPool$"):
        cad_project([x, other], y)
    with pytest.raises(ValueError, match="^cad_lift expects all Expr in the same ExprPool$"):
        cad_lift([x, other], x)
    with pytest.raises(TypeError, match="polys"):
        cad_project("xy", y)
    with pytest.raises(TypeError, match="polys"):
        cad_lift([x, 1.5], x)


def test_deep_input_is_refused(xy):
    pool, x, y = xy
    e = x
    for _ in range(3000):
        e = veltrane.sin(e)
    with pytest.raises(veltrane.DepthLimitError):
        cad_project([e], x)


def test_the_budget_stops_both_steps(xy):
    _, x, y = xy
    veltrane.push_budget(wall_ms=0)
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            cad_lift([x**5 - 3 * x + 1], x)
        with pytest.raises(veltrane.BudgetExceededError):
            cad_project([x**4 + y**3 * x + 1, x**2 * y - 1], x)
    finally:
        veltrane.pop_budget()
    assert len(cad_lift([x**5 - 3 * x + 1], x)) == 3
