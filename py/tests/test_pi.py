"""π is one node, known by its name, and the exact values at multiples of π:
the symbol "pi" of any domain is the engine's π, every evaluator values it,
and sin, cos, tan fold at the multiples of π/6 and π/4 so that limits,
series and definite integrals see their zeros and poles."""

import math

import pytest

import veltrane as v


@pytest.fixture
def pool():
    return v.ExprPool()


def test_every_pi_is_the_engines_pi(pool):
    x = pool.symbol("x")
    engine_pi = 2 * v.limit(v.atan(x), x, pool.pos_infinity()).value
    pis = [pool.symbol("pi"), pool.symbol("pi", "real"), pool.symbol("pi", v.Domain.Positive),
           pool.symbol("pi", "complex"), pool.symbol("pi", commutative=False)]
    with v.context(domain=v.Domain.Integer):
        pis.append(pool.symbol("pi"))
    assert all(p == pis[0] for p in pis)
    assert v.simplify(pis[0] - engine_pi).value == pool.integer(0)
    assert v.simplify(pool.symbol("pi", "real") - v.limit(2 * v.atan(x), x, pool.pos_infinity()).value).value \
        == pool.integer(0)


def test_evaluators_value_pi_unless_bound(pool):
    x, pi = pool.symbol("x"), pool.symbol("pi", "real")
    answer = v.limit(v.atan(x), x, pool.pos_infinity()).value  # π/2, built by the engine
    assert v.eval_expr(answer, {}) == math.pi / 2
    e = 2 * pi + x
    want = 2 * math.pi + 1
    for mode, one in (("auto", 1), ("f64", 1.0), ("complex", 1.0), ("interval", v.ArbBall(1.0))):
        r = v.evaluate(e, {x: one}, mode=mode)
        assert r.status == "ok", mode
        value = r.value.mid if mode == "interval" else r.value
        assert value == pytest.approx(want, rel=1e-15), mode
    exact = v.evaluate(e, {x: 1}, mode="exact")
    assert exact.status == "unsupported" and exact.reason == "E-EVAL-006"
    ball = v.interval_eval(e, {x: v.ArbBall(1.0)})
    assert abs(ball.mid - want) < 1e-15 and ball.lo <= want <= ball.hi
    # π is a ball at the working precision, not a float.
    assert v.evaluate(e, {x: v.ArbBall(1.0)}, mode="interval").achieved_precision_bits > 120
    f = v.compile_expr(pi * x, [x])
    assert f([2.0]) == 2 * math.pi
    # A binding wins everywhere.
    assert v.eval_expr(e, {x: 1.0, pi: 3.0}) == 7.0
    assert v.evaluate(e, {x: 1, pi: 3}).value == 7
    assert v.compile_expr(pi * x, [x, pi])([2.0, 3.0]) == 6.0


def test_fourier_transform_with_a_users_pi(pool):
    x, xi, pi = pool.symbol("x"), pool.symbol("xi"), pool.symbol("pi")
    image = v.fourier_transform(6 / (9 + 4 * pi**2 * x**2), x, xi)
    # The image of 6/(9 + 4π²x²) is exp(-3|ξ|): check it at ξ = 1/2.
    assert v.eval_expr(image, {xi: 0.5}) == pytest.approx(math.exp(-1.5), rel=1e-12)


def test_a_saved_pi_loads_as_the_one_pi(pool, tmp_path):
    x, pi = pool.symbol("x"), pool.symbol("pi", "real")
    e = x + pi
    path = str(tmp_path / "pool.vltp")
    pool.save_to(path)
    q = v.ExprPool.load_from(path)
    assert hash(q.symbol("x") + q.symbol("pi")) == hash(e)


def test_trig_folds_at_multiples_of_pi(pool):
    pi = pool.symbol("pi")
    funcs = {"sin": (v.sin, math.sin), "cos": (v.cos, math.cos), "tan": (v.tan, math.tan)}
    for name, (f, ref) in funcs.items():
        for k, d in [(1, 1), (-1, 2), (1, 3), (3, 4), (5, 6), (7, 6), (9, 4), (-11, 3), (1, 2), (1, 5), (1, 12)]:
            e = f(k * pi / d)
            folded = str(v.simplify(e).value)
            pole = name == "tan" and d == 2
            if pole or d in (5, 12):
                assert name in folded, folded
                continue
            assert name not in folded and "pi" not in folded, (e, folded)
            assert v.eval_expr(v.simplify(e).value, {}) == pytest.approx(ref(k * math.pi / d), abs=1e-12), e
    assert v.simplify(v.cos(pi)).value == pool.integer(-1)
    assert v.simplify(v.sin(7 * pi / 6)).value == pool.rational(-1, 2)


def test_limits_series_and_integrals_see_the_poles(pool):
    x, pi = pool.symbol("x"), pool.symbol("pi")
    oo = pool.pos_infinity()
    assert v.limit(x / v.sin(x), x, pi, "-").value == oo
    assert v.limit(x / v.sin(x), x, pi, "+").value == -1 * oo
    assert v.limit(v.tan(x), x, pi / 2, "-").value == oo
    assert v.limit(v.tan(x), x, pi / 2, "+").value == -1 * oo
    with pytest.raises(v.VeltraneError):
        v.limit(v.tan(x), x, pi / 2)
    # Laurent series at the pole: tan(π/2 + t) = -1/t + t/3 + ...
    s = v.series(v.tan(x), x, pi / 2, 3)
    t = 1e-3
    assert v.eval_expr(s.truncated(), {x: math.pi / 2 + t}) == pytest.approx(math.tan(math.pi / 2 + t), rel=1e-6)
    r = v.integrate_definite(v.sin(x), x, pool.integer(0), pi)
    assert r.value == pool.integer(2)
