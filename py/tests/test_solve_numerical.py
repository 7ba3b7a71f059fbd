"""Homotopy continuation from Python: solve_numerical and CertifiedSolution."""
import math
import random
import re
import threading
import warnings
from fractions import Fraction

import mpmath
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


def no_warning(call):
    """call(), failing on any warning (a given-up path would warn)."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        return call()


def test_multiple_roots_are_found_once(p):
    # Each multiple root is one record, not certified (no box around it holds
    # exactly one simple root); the simple roots stay certified. Several
    # variables: the paths that end at one multiple point may stand for
    # roots closer together than a certificate tells apart, so the list says
    # that it may be incomplete. One variable: the real roots are isolated
    # exactly, and the list is complete.
    x, y = p.symbol("x"), p.symbol("y")
    gave_up = r"^homotopy continuation gave up \d+ of \d+ paths; the solution list may be incomplete$"
    for eqs, xs, roots in (([x**2, y - 1], [x, y], [((0, 1), False)]),
                           ([x**3, y**2 - 4], [x, y], [((0, -2), False), ((0, 2), False)]),
                           ([x * (x - 1)**2, y - x], [x, y], [((0, 0), True), ((1, 1), False)]),
                           ([x * (x - 1)**2], [x], [((0,), True), ((1,), False)]),
                           # Newton of the certificate wanders off the double
                           # root −1 here: the record stays at the root.
                           ([(x + 1)**2 * (3 * x - 1) * (2 * x - 1), y + p.rational(1, 3) + x + 2 * x**2], [x, y],
                            [((-1, -4 / 3), False), ((1 / 3, -8 / 9), True),
                             ((0.5, -4 / 3), True)])):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            sols = solve_numerical(eqs, xs)
        assert [str(w.message) for w in caught if re.match(gave_up, str(w.message))] == (
            [] if len(xs) == 1 else [str(caught[0].message)]), eqs
        assert len(sols) == len(roots), eqs
        for s, (root, simple) in zip(sols, roots):
            assert s.coordinates == pytest.approx(root, abs=1e-6), eqs
            assert s.smale_certified == simple
            assert simple or s.smale_alpha is None or not s.smale_alpha < 0.125
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            floats = veltrane.solve(eqs, xs, method="homotopy")
        assert [[d[v] for v in xs] for d in floats] == [s.coordinates for s in sols]
    with pytest.warns(RuntimeWarning, match=gave_up):
        [(a, b), (c, d)] = [(s[x], s[y]) for s in veltrane.solve([x**3, y**2 - 4], [x, y], numeric=True)]
    assert (a, b, c, d) == pytest.approx((0, -2, 0, 2), abs=1e-6)


def test_paths_to_infinity_are_not_given_up(p):
    # Eight of the twelve total-degree paths go off to infinity.
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    sols = no_warning(lambda: solve_numerical([x**2 - 2, y**2 - 3, x * y * z - 1], [x, y, z]))
    assert len(sols) == 4 and all(s.smale_certified for s in sols)


def test_given_up_paths_are_reported(p):
    # Two roots 10⁻¹⁵ apart, a few units in the last place of a double: no
    # box holds one of them alone, so the two paths end at one point and the
    # answer says that it may be incomplete.
    x, y = p.symbol("x"), p.symbol("y")
    s = 10**15
    eqs = [(s * x - s) * (s * x - s - 1), y - x]
    text = r"^homotopy continuation gave up 1 of 2 paths; the solution list may be incomplete$"
    for call in (lambda: solve_numerical(eqs, [x, y]), lambda: veltrane.solve(eqs, [x, y], method="homotopy")):
        with pytest.warns(RuntimeWarning, match=text):
            call()
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(RuntimeWarning, match=text):
                call()


def product(p, x, factors):
    e = p.integer(1)
    for a, b in factors:
        e = e * (a * x + b)
    return e


def test_every_real_root_is_found_and_certified(p):
    # Simple real roots, whatever their conditioning, their distance or their
    # size: the products of x − k (Wilkinson's, the expanded polynomial far
    # from its roots' scale), three roots 10⁻⁶ apart behind coefficients
    # 10¹⁸, roots 10⁻⁶ and ±10⁻⁹ or ±1.4·10⁻⁶ (closer than any fixed
    # distance), coefficients past the double range, in one variable and in
    # two or three. Every root is found on both numeric roads without a
    # warning, certified, and its boxes hold the exact root (at 60 digits).
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    m6 = 10**6
    cluster = (m6 * x - m6) * (m6 * x - m6 - 1) * (m6 * x - m6 - 2)
    cluster_roots = [1 + mpmath.mpf(k) / m6 for k in range(3)]
    with mpmath.workdps(60):
        tiny = mpmath.mpf(10)**-12
        circle = mpmath.sqrt(1 - (1 - tiny)**2)
    cases = [
        ([product(p, x, [(1, -k) for k in range(1, n + 1)])], [x], [[k] for k in range(1, n + 1)])
        for n in (12, 16, 20)
    ]
    cases += [
        ([product(p, x, [(1, -k) for k in range(1, 13)]), y - 2 * x], [x, y], [[k, 2 * k] for k in range(1, 13)]),
        ([cluster], [x], [[r] for r in cluster_roots]),
        ([cluster, y - x], [x, y], [[r, r] for r in cluster_roots]),
        ([cluster, y - x, z - y], [x, y, z], [[r, r, r] for r in cluster_roots]),
        ([10**6 * x - 1, 10**12 * y**2 - x], [x, y], [[mpmath.mpf(10)**-6, s * mpmath.mpf(10)**-9] for s in (-1, 1)]),
        ([x**2 + y**2 - 1, y - 1 + p.rational(1, 10**12)], [x, y], [[s * circle, 1 - tiny] for s in (-1, 1)]),
        ([x**2 - p.integer(10)**400], [x], [[-mpmath.mpf(10)**200], [mpmath.mpf(10)**200]]),
        ([x**3 - p.integer(10)**310 * x], [x], [[-mpmath.mpf(10)**155], [0], [mpmath.mpf(10)**155]]),
        ([x**2 - p.integer(10)**400, y - x], [x, y], [[s * mpmath.mpf(10)**200] * 2 for s in (-1, 1)]),
    ]
    for eqs, xs, roots in cases:
        for call in (lambda: solve_numerical(eqs, xs), lambda: veltrane.solve(eqs, xs, numeric=True)):
            found = no_warning(call)
            assert len(found) == len(roots), (eqs, len(found))
        sols = no_warning(lambda: solve_numerical(eqs, xs))
        for s, root in zip(sols, sorted(roots)):
            assert s.smale_certified, eqs
            for ball, value in zip(s.enclosures(), root):
                with mpmath.workdps(60):
                    assert mpmath.mpf(ball.lo) <= value <= mpmath.mpf(ball.hi), (eqs, s.coordinates, root)


def test_complex_pairs_beside_the_real_line_are_not_real(p):
    # A complex pair 10⁻⁸ or 10⁻⁶ off the real line looks like a double real
    # root in doubles; certified, it is no real root, on every numeric road.
    # A pair 10⁻²⁰ off it, below what the double of its real part resolves,
    # is no real solution either, and the answer says that it may be
    # incomplete (the pair is one point to any certificate).
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    r2 = 2**0.5
    for eqs, xs, roots, warns in (
            ([(x - 2)**2 + p.rational(1, 10**16)], [x], [], False),
            ([(x - 2)**2 + 1 / 10**16], [x], [], False),
            ([(x**2 - 2) * ((x - 3)**2 + p.rational(1, 10**12)), y**2 - x], [x, y],
             [[r2, -r2**0.5], [r2, r2**0.5]], False),
            ([x - 1, (y - 2)**2 + p.rational(1, 10**16)], [x, y], [], False),
            ([x - 1, y + x, (z - 2)**2 + p.rational(1, 10**16)], [x, y, z], [], False),
            ([x * (x - 3) * ((x - 2)**2 + p.rational(1, 10**40)), y - x**2], [x, y], [[0, 0], [3, 9]], True)):
        roads = (lambda: [s.coordinates for s in solve_numerical(eqs, xs)],
                 lambda: sorted([d[v] for v in xs] for d in veltrane.solve(eqs, xs, numeric=True)),
                 lambda: sorted([d[v] for v in xs] for d in veltrane.solve(eqs, xs, method="homotopy")))
        for road in roads:
            if warns:
                with pytest.warns(RuntimeWarning, match="may be incomplete"):
                    points = road()
            else:
                points = no_warning(road)
            assert len(points) == len(roots), eqs
            for point, root in zip(points, roots):
                assert point == pytest.approx(root, rel=1e-14, abs=1e-14), eqs
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            assert all(s.smale_certified for s in solve_numerical(eqs, xs))


def test_no_finite_solution_is_the_empty_answer(p):
    # Every path goes off to infinity: two concentric circles, or an equation
    # that is a non-zero constant. No solution, no warning, on every road.
    x, y = p.symbol("x"), p.symbol("y")
    for eqs in ([x**2 + y**2 - 1, x**2 + y**2 - 4], [x**2 - 1, p.integer(3)]):
        for call in (solve_numerical, lambda e, v: veltrane.solve(e, v, method="homotopy"),
                     lambda e, v: veltrane.solve(e, v, numeric=True)):
            assert no_warning(lambda: call(eqs, [x, y])) == [], eqs


def far_root_cases(p):
    """Systems with roots far from 1, each with its real roots as exact
    fractions (those in the double range), and whether the answer must be
    complete (True), may say that it may be incomplete (False), or must say
    so ("warns": a root lies past the double range)."""
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    big = lambda e: Fraction(10)**e
    cases = []
    for e in (25, 50, 100, 150, 300):
        # x = ±10^e, y = 1 ∓ 2·10^e/3: the constant of the second equation
        # is negligible at the roots.
        cases.append(([x**2 - 10**(2 * e), y - 1 + 2 * x / 3], [x, y],
                      [(s * big(e), 1 - s * 2 * big(e) / 3) for s in (-1, 1)], True))
    cases += [
        ([x**2 - 10**200, y - x / 10**100 - 3], [x, y], [(-big(100), Fraction(2)), (big(100), Fraction(4))], True),
        ([x**2 - 10**200, y**2 - 4], [x, y], [(a * big(100), b * 2) for a in (-1, 1) for b in (-1, 1)], True),
        ([x**2 - 10**200, x * y - x], [x, y], [(-big(100), Fraction(1)), (big(100), Fraction(1))], True),
        ([x - 10**100 * y, y**2 - 10**100, z - x - y], [x, y, z],
         [(s * big(150), s * big(50), s * (big(150) + big(50))) for s in (-1, 1)], True),
        # A huge and an ordinary root of one variable, with coordinates of
        # other sizes beside them.
        ([(x - 10**100) * (x - 2), y - 1 + 2 * x / 3], [x, y],
         [(Fraction(2), Fraction(-1, 3)), (big(100), 1 - 2 * big(100) / 3)], True),
        ([(x - 10**150) * (x - 2), y**2 - x], [x, y],
         [(a, b * r) for a, r in ((Fraction(2), Fraction(2)**Fraction(1, 2)), (big(150), big(75))) for b in (-1, 1)],
         True),
        ([(x - 10**80) * (x + 1), y - 2 * x, z**2 - 4], [x, y, z],
         [(a, 2 * a, b) for a in (Fraction(-1), big(80)) for b in (-2, 2)], True),
        # A root past the double range beside an ordinary one, and a huge
        # root whose direction is that of a solution at infinity: at least
        # honest.
        ([(x - 10**400) * (x - 3), y - x / 10**300], [x, y], [(Fraction(3), 3 / big(300))], "warns"),
        ([x - y + 1, x**2 - y**2 + 2 * 10**100], [x, y], [(big(100) - Fraction(1, 2), big(100) + Fraction(1, 2))], False),
        # No finite solution at all: the empty answer, complete.
        ([x**2 + y**2 - 1, x**2 + y**2 - 4], [x, y], [], True),
        ([x**2 - 1, p.integer(3)], [x, y], [], True),
    ]
    return cases


def test_far_roots_are_found_or_the_list_says_it_may_be_incomplete(p):
    # A path to a root far out looks like a path to infinity until very
    # close to t = 1; such a root is either found or the answer says that it
    # may be missing (or the call refuses), never dropped in silence.
    def close(a, b):
        return math.isclose(a, float(b), rel_tol=1e-12, abs_tol=1e-300)

    for eqs, xs, roots, complete in far_root_cases(p):
        for call in (lambda: [s.coordinates for s in solve_numerical(eqs, xs)],
                     lambda: [[d[v] for v in xs] for d in veltrane.solve(eqs, xs, method="homotopy")]):
            with warnings.catch_warnings(record=True) as seen:
                warnings.simplefilter("always")
                try:
                    got = call()
                except veltrane.HomotopyError:
                    assert complete is False, eqs
                    continue
            incomplete = any("may be incomplete" in str(w.message) for w in seen)
            assert all(any(all(close(a, b) for a, b in zip(pt, r)) for r in roots) for pt in got), (eqs, got)
            found = sum(any(all(close(a, b) for a, b in zip(pt, r)) for pt in got) for r in roots)
            if complete is True:
                assert found == len(roots) and not seen, (eqs, got, [str(w.message) for w in seen])
            elif complete == "warns":
                assert found == len(roots) and any("incomplete" in str(w.message) for w in seen), (eqs, got)
            else:
                assert found == len(roots) or incomplete, (eqs, got)


def test_solutions_beyond_the_double_range_are_reported(p):
    # Roots past the double range are counted, not answered; the roots in
    # range stay (the roots ±10³¹⁰ are placed by exact isolation, whose
    # interval is far wider than its first halvings reach).
    x, y = p.symbol("x"), p.symbol("y")
    text = (r"^homotopy continuation found {} real solutions with a coordinate beyond the double range, which a float "
            r"cannot hold; the solution list is incomplete$")
    for eqs, xs, beyond, roots in (([x - p.integer(10)**400, y - 1], [x, y], 1, []),
                                   ([x**2 - 10**620], [x], 2, []),
                                   ([(x - 1) * (x**2 - 10**620)], [x], 2, [[1.0]]),
                                   ([x**3 - 10**620 * x], [x], 2, [[0.0]])):
        for call in (lambda: [s.coordinates for s in solve_numerical(eqs, xs)],
                     lambda: [[d[v] for v in xs] for d in veltrane.solve(eqs, xs, method="homotopy")]):
            with pytest.warns(RuntimeWarning, match=text.format(beyond)):
                assert call() == roots, eqs


def test_points_solve_cannot_trust_make_the_list_incomplete(p):
    # The roots ±10²⁰⁰ of (x − 1)(x² − 10⁴⁰⁰) are placed but not certified
    # and their double residual is large: solve drops them, and says that
    # its list may be incomplete.
    x = p.symbol("x")
    eqs = [(x - 1) * (x**2 - 10**400)]
    sols = solve_numerical(eqs, [x])
    assert [s.coordinates[0] for s in sols] == [-1e200, 1.0, 1e200]
    for road in (lambda: veltrane.solve(eqs, [x], method="homotopy"), lambda: veltrane.solve(eqs, [x], numeric=True)):
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            points = sorted(d[x] for d in road())
        assert set(points) <= {-1e200, 1.0, 1e200} and 1.0 in points
        if len(points) < 3:
            assert any("may be incomplete" in str(w.message) for w in seen)


def lines_system(rng):
    """Two products of one to three random integer lines a·x + b·y + c, and
    their nonsingular real roots: the crossings of a line of the first with
    a line of the second that lie on no other line (exactly, over Q)."""
    def line():
        while True:
            a, b, c = rng.randint(-5, 5), rng.randint(-5, 5), rng.randint(-9, 9)
            if a or b:
                return a, b, c

    first = [line() for _ in range(rng.randint(1, 3))]
    second = [line() for _ in range(rng.randint(1, 3))]
    roots = []
    for a, b, c in first:
        for d, e, f in second:
            det = a * e - b * d
            if det != 0:
                px, py = Fraction(b * f - c * e, det), Fraction(c * d - a * f, det)
                if sum(u * px + v * py + w == 0 for u, v, w in first + second) == 2:
                    roots.append((float(px), float(py)))
    return first, second, roots


def shares_a_line(first, second):
    """Some line of the first product is a line of the second."""
    return any(a * e == b * d and a * f == c * d and b * f == c * e for a, b, c in first for d, e, f in second)


def test_every_nonsingular_real_root_is_found(p):
    # Seeded products of lines, whose roots are known exactly, after the
    # two systems of the report, whose roots (0, 0) and (−3.2329…, −5.1397…)
    # were lost, and three products in which a path jumped to another. Two
    # products that share a line vanish on all of it: those are refused.
    x, y = p.symbol("x"), p.symbol("y")

    def product(lines):
        return p.mul([a * x + b * y + c for a, b, c in lines])

    cases = [([-2 * x**3 - x * y + 10 * x + y**3 - 13 * y**2 + 10 * y, x * y**2 + 2 * y**3 + 2 * y**2 + 6 * y],
              [(0, 0), (-5**0.5, 0), (5**0.5, 0)]),
             ([4 * x**2 * y - 6 * x**2 - 6 * x * y + 12 * x + 10 * y**2 - 28 * y + 8,
               -x**2 - x * y + 10 * x - 10 * y + 8], [(-3.2329280498653272, -5.1397568299191963), (2, 2)])]
    jumped = [([(4, -2, -1), (-5, 5, -4), (5, 5, 8)], [(-2, 1, -1), (5, 1, 3), (-1, 2, -6)], (-46 / 15, 22 / 15)),
              ([(3, 4, -4), (-1, 1, 6), (-1, 0, 5)], [(3, 1, 0), (-2, 0, 8)], (5, -15)),
              ([(-2, 4, -9), (-2, 2, 2), (5, -3, 4)], [(0, 1, 5), (-4, -1, -8), (3, -1, 7)], (-4.25, -5.75))]
    cases = [(eqs, roots, False) for eqs, roots in cases]
    cases += [([product(first), product(second)], [root], False) for first, second, root in jumped]
    rng = random.Random(1)
    while len(cases) < 65:
        first, second, roots = lines_system(rng)
        if roots:
            cases.append(([product(first), product(second)], roots, shares_a_line(first, second)))
    assert sum(shared for _, _, shared in cases) == 2
    for eqs, roots, shared in cases:
        if shared:
            with pytest.raises(veltrane.HomotopyError, match=r"^\[E-HOMOTOPY-005\]"):
                solve_numerical(eqs, [x, y])
            continue
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            found = [s.coordinates for s in solve_numerical(eqs, [x, y])]
        for root in roots:
            hit = any(abs(a - root[0]) + abs(b - root[1]) < 1e-8 * (1 + abs(root[0]) + abs(root[1])) for a, b in found)
            assert hit or caught, (eqs, root, found)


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


def test_infinitely_many_solutions_are_refused(p):
    # Continuation finds isolated solutions only: each of these vanishes on
    # a whole line or surface, which every homotopy road answered with none
    # or a few of its points. The third also has the isolated root
    # (2^(1/3), 1), and its quartic sends numeric=True to continuation.
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    text = ("[E-HOMOTOPY-005] the system has infinitely many complex solutions (a solution set of dimension {}); "
            "homotopy continuation finds isolated solutions only\nRemediation: add equations or fix variables until "
            "the solution set is finite; a Gröbner basis (GroebnerBasis.compute) describes a positive-dimensional "
            "solution set exactly")
    roads = (solve_numerical, lambda eqs, xs: veltrane.solve(eqs, xs, method="homotopy"))
    for eqs, xs, dim, extra in (([x**2, x**2], [x, y], 1, ()),
                                ([x * y - 1, x * y - 1], [x, y], 1, ()),
                                ([x * (x**3 - 2), x * (y - 1)], [x, y], 1,
                                 (lambda eqs, xs: veltrane.solve(eqs, xs, numeric=True),)),
                                ([x * y * z] * 3, [x, y, z], 2, ())):
        for call in roads + extra:
            with pytest.raises(veltrane.HomotopyError) as info:
                call(eqs, xs)
            assert str(info.value) == text.format(dim), eqs
            assert info.value.code == "E-HOMOTOPY-005"


def test_finite_systems_keep_their_answers(p):
    # Solutions at infinity along the line x = 0 there: the finiteness is
    # decided exactly, and the three real roots stand without a warning.
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    sols = no_warning(lambda: solve_numerical([x * y - 1, x * z - 2, x**2 + y + z - 4], [x, y, z]))
    r = 13**0.5
    assert [s.coordinates[0] for s in sols] == pytest.approx([(-1 - r) / 2, 1, (-1 + r) / 2], abs=1e-12)
    assert all(s.smale_certified for s in sols)


def test_finiteness_not_shown_is_reported(p):
    # Katsura-5 with its linear equation times u0 has finitely many
    # solutions, but the test could not show it within its work limit.
    eqs, xs = katsura(p, 5)
    eqs = [eqs[0] * xs[0]] + eqs[1:]
    text = ("^homotopy continuation could not show that the system has finitely many solutions; the solution list may "
            "be incomplete$")
    for call in (lambda: solve_numerical(eqs, xs), lambda: veltrane.solve(eqs, xs, method="homotopy")):
        with pytest.warns(RuntimeWarning, match=text):
            assert call()


def test_constants_to_negative_powers_are_rational_coefficients(p):
    # 1/10¹⁶ written as an integer over a Python int is the node 10¹⁶^(−1):
    # a rational coefficient on every numeric road, as it is for exact solve.
    # A negative power of a variable still makes no polynomial.
    x, y = p.symbol("x"), p.symbol("y")
    for eqs, xs, roots in (([x**2 - p.integer(1) / 4], [x], [[-0.5], [0.5]]),
                           ([(x - 2)**2 + p.integer(1) / 10**16], [x], []),
                           ([x * y - p.integer(3)**-2, x - y], [x, y], [[-1 / 3, -1 / 3], [1 / 3, 1 / 3]])):
        for road in (lambda: [s.coordinates for s in solve_numerical(eqs, xs)],
                     lambda: sorted([d[v] for v in xs] for d in veltrane.solve(eqs, xs, method="homotopy"))):
            points = no_warning(road)
            assert len(points) == len(roots), eqs
            for point, root in zip(points, roots):
                assert point == pytest.approx(root, rel=1e-14), eqs
    with pytest.raises(veltrane.SolverError, match=r"^\[E-SOLVE-001\] not a polynomial: negative exponent -1"):
        solve_numerical([x**-1 - 2], [x])


def test_solver_failures(p):
    x, y = p.symbol("x"), p.symbol("y")
    with pytest.raises(veltrane.SolverError, match=r"^\[E-SOLVE-003\]"):
        solve_numerical([x, y], [x])
    with pytest.raises(veltrane.SolverError, match=r"^\[E-SOLVE-001\]"):
        solve_numerical([veltrane.sin(x)], [x])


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
