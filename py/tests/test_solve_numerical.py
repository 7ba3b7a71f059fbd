"""Homotopy continuation from Python: solve_numerical and CertifiedSolution."""
import math
import threading

import pytest

import veltrane
from veltrane import ArbBall, CertifiedSolution, solve_numerical
from polynomial_systems import katsura


@pytest.fixture
def p():
    return veltrane.ExprPool()


def katsura_in_balls(n, u):
    """Katsura-n at the balls u (ball arithmetic): one ball per equation."""
    def at(i):
        i = abs(i)
        return u[i] if i <= n else ArbBall(0.0)

    out = [sum((at(i) for i in range(-n, n + 1)), ArbBall(0.0)) - ArbBall(1.0)]
    for m in range(n):
        out.append(sum((at(i) * at(m - i) for i in range(-n, n + 1)), ArbBall(0.0)) - u[m])
    return out


def test_katsura_4_every_certified_ball_holds_a_root(p):
    eqs, xs = katsura(p, 4)
    sols = solve_numerical(eqs, xs)
    assert len(sols) == 12  # 16 complex solutions, 12 real
    for s in sols:
        assert isinstance(s, CertifiedSolution)
        assert s.smale_certified
        assert s.max_residual < 1e-12
        balls = s.enclosures()
        assert all(isinstance(b, ArbBall) for b in balls)
        assert [b.mid for b in balls] == s.coordinates
        assert all(0 < b.rad < 1e-10 for b in balls)
        # Substituted back by balls, every equation may vanish.
        assert all(v.contains(0.0) for v in katsura_in_balls(4, balls))
        d = s.to_dict()
        assert list(d) == xs and list(d.values()) == s.coordinates
    coords = [s.coordinates for s in sols]
    assert coords == sorted(coords)


def test_known_roots_lie_in_the_balls(p):
    x, y = p.symbol("x"), p.symbol("y")
    h = math.sqrt(0.5)
    for eqs, xs, roots in (
            ([x**2 - 1], [x], [[-1.0], [1.0]]),
            ([x**2 + y**2 - 1, x - y], [x, y], [[-h, -h], [h, h]]),
            ([x * y**2 - 1, x * y - 2], [x, y], [[4.0, 0.5]]),
            ([x**2 + 1], [x], [])):
        sols = solve_numerical(eqs, xs)
        assert len(sols) == len(roots)
        for s, root in zip(sols, roots):
            assert s.smale_certified and s.smale_alpha is not None and s.smale_alpha < 0.125
            for ball, v in zip(s.enclosures(), root):
                assert ball.contains(v)


def test_reproducible(p):
    x, y = p.symbol("x"), p.symbol("y")
    eqs = [x**3 - 2 * x * y + 1, y**2 - x - 3]
    first = [s.coordinates for s in solve_numerical(eqs, [x, y])]
    assert first and first == [s.coordinates for s in solve_numerical(eqs, [x, y])]


def test_bezout_refusal_and_its_limit(p):
    zs = [p.symbol(f"z{i}") for i in range(15)]
    eqs = [z**2 - 1 for z in zs]
    with pytest.raises(veltrane.HomotopyError) as info:
        solve_numerical(eqs, zs)
    assert str(info.value) == (
        "[E-HOMOTOPY-002] Bézout path budget 32768 exceeds HomotopyOpts::max_bezout_paths — use mixed-volume starts "
        "for large sparse systems\nRemediation: raise HomotopyOpts::max_bezout_paths or switch to polyhedral "
        "continuation")
    x, y = p.symbol("x"), p.symbol("y")
    with pytest.raises(veltrane.HomotopyError, match="budget 4 exceeds"):
        solve_numerical([x**2 - 1, y**2 - 4], [x, y], max_bezout_paths=3)
    assert len(solve_numerical([x**2 - 1, y**2 - 4], [x, y], max_bezout_paths=4)) == 4
    # A huge degree is refused from the degrees alone.
    with pytest.raises(veltrane.HomotopyError, match="budget 1000000000 exceeds"):
        solve_numerical([x**1000000000 - 1], [x])


def test_solver_failures_and_tracker_failure(p):
    x, y = p.symbol("x"), p.symbol("y")
    with pytest.raises(veltrane.SolverError, match=r"^\[E-SOLVE-003\]"):
        solve_numerical([x, y], [x])
    with pytest.raises(veltrane.SolverError, match=r"^\[E-SOLVE-001\]"):
        solve_numerical([veltrane.sin(x)], [x])
    with pytest.raises(veltrane.HomotopyError) as info:
        solve_numerical([x**2 - 1, p.integer(3)], [x, y])
    assert str(info.value) == ("[E-HOMOTOPY-004] path tracker failed: no continuation path reached t = 1\n"
                               "Remediation: adjust dt_initial, relax tolerances, or increase max_tracker_steps")


def test_argument_errors(p):
    x = p.symbol("x")
    for eqs, xs in (([], [x]), ([x], [])):
        with pytest.raises(ValueError, match="^solve_numerical requires at least one equation and one variable$"):
            solve_numerical(eqs, xs, max_bezout_paths=None, certify_prec_bits=None)
    with pytest.raises(TypeError, match="equations"):
        solve_numerical("x", [x])
    with pytest.raises(TypeError, match="max_bezout_paths"):
        solve_numerical([x], [x], max_bezout_paths=1.5)
    with pytest.raises(TypeError):
        solve_numerical([x], [x], 10)
    for bad in (-1, 2**32):
        with pytest.raises(OverflowError, match="out of range integral type conversion attempted"):
            solve_numerical([], [], certify_prec_bits=bad)
    with pytest.raises(OverflowError):
        solve_numerical([], [], max_bezout_paths=-1)
    with pytest.raises(ValueError, match="precision"):
        solve_numerical([x - 1], [x], certify_prec_bits=0)
    with pytest.raises(ValueError, match="precision"):
        solve_numerical([x - 1], [x], certify_prec_bits=2**24 + 1)
    with pytest.raises(veltrane.PoolError):
        solve_numerical([x], [veltrane.ExprPool().symbol("x")])
    e = x
    for _ in range(3000):
        e = veltrane.sin(e)
    with pytest.raises(veltrane.DepthLimitError):
        solve_numerical([e], [x])
    with pytest.raises(TypeError, match="No constructor defined"):
        CertifiedSolution()


def test_precision_of_the_balls(p):
    x = p.symbol("x")
    (low,) = [s for s in solve_numerical([x**2 - 2], [x], certify_prec_bits=64) if s.coordinates[0] > 0]
    assert low.enclosures()[0].contains(math.sqrt(2))
    assert low.smale_certified


def test_repr():
    # The residual texts the class writes.
    p = veltrane.ExprPool()
    x = p.symbol("x")
    (s,) = solve_numerical([x - 1], [x])
    assert repr(s) == "CertifiedSolution(residual=0.0, certified=true)"
    (s,) = solve_numerical([2 * x - 1], [x])
    assert repr(s).startswith("CertifiedSolution(residual=") and repr(s).endswith(", certified=true)")


def test_the_budget_stops_it(p):
    eqs, xs = katsura(p, 4)
    veltrane.push_budget(wall_ms=0)
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            solve_numerical(eqs, xs)
    finally:
        veltrane.pop_budget()
    assert solve_numerical(eqs, xs)


def test_request_cancel_from_another_thread_stops_it(p):
    eqs, xs = katsura(p, 9)  # 512 paths in 10 variables: seconds of tracking
    timer = threading.Timer(0.1, veltrane.request_cancel)
    timer.start()
    try:
        with pytest.raises(veltrane.BudgetExceededError):
            solve_numerical(eqs, xs)
    finally:
        timer.join()
        veltrane.clear_cancel()
