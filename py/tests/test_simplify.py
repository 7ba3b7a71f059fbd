# Simplification bindings, assumptions, rewrite rules and pattern matching.
import json

import pytest

import veltrane


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def deep(pool, leaf, levels):
    e = leaf
    for _ in range(levels):
        e = pool.func("sin", [e])
    return e


def exp_log(pool, x):
    return pool.func("exp", [pool.func("log", [x])])


@pytest.mark.parametrize("name", ["simplify", "simplify_expanded", "simplify_trig", "simplify_trig_normal_form",
                                  "collect_like_terms", "simplify_pauli", "simplify_clifford_orthogonal",
                                  "simplify_log_exp"])
def test_each_binding_returns_a_derived_result_and_refuses_non_expressions(pool, name):
    x = pool.symbol("x")
    fn = getattr(veltrane, name)
    r = fn(x + x + 0)
    assert isinstance(r, veltrane.DerivedResult)
    with pytest.raises(TypeError, match="argument 'expr'"):
        fn(r)
    with pytest.raises(TypeError):
        fn()


def test_simplify_collects_like_terms_with_steps(pool):
    x = pool.symbol("x")
    r = veltrane.simplify(x + x + 0)
    assert r.value == x * 2
    assert [s["rule"] for s in r.steps] == ["add_zero", "collect_add_terms"]


def test_collect_like_terms_is_the_default_simplification(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    for e in [x + x, x * y + y * x - x, (x + 1) ** 2]:
        a, b = veltrane.simplify(e), veltrane.collect_like_terms(e)
        assert a.value == b.value and a.steps == b.steps


def test_expansion_is_only_done_on_request(pool):
    x = pool.symbol("x")
    e = (x + 1) ** 2
    assert veltrane.simplify(e).value == e
    assert veltrane.simplify_expanded(e).value == x ** 2 + x * 2 + 1


def test_depth_guards(pool):
    x = pool.symbol("x")
    e = deep(pool, x, 3000)
    assert veltrane.simplify(e).value == e
    with pytest.raises(veltrane.DepthLimitError) as info:
        veltrane.simplify_log_exp(e)
    assert info.value.code == "E-DEPTH-001"
    # A Positive symbol makes the simplify guard refuse as well.
    with pytest.raises(veltrane.DepthLimitError):
        veltrane.simplify(deep(pool, pool.symbol("p", veltrane.Domain.Positive), 3000))


def test_simplify_log_exp_under_assumptions(pool):
    x = pool.symbol("x")
    e = exp_log(pool, x)
    assert veltrane.simplify_log_exp(e).value == e
    assert veltrane.simplify_log_exp(e, None).value == e
    a = veltrane.Assumptions(pool)
    a.refine(pool.gt(x, pool.integer(0)))
    r = veltrane.simplify_log_exp(e, assumptions=a)
    assert r.value == x
    assert r.steps == [{"rule": "exp_of_log", "before": "exp(log(x))", "after": "x", "side_conditions": ["x > 0"]}]
    with pytest.raises(TypeError, match="argument 'assumptions'"):
        veltrane.simplify_log_exp(e, "x > 0")
    with pytest.raises(veltrane.PoolError, match="different ExprPool instances"):
        veltrane.simplify_log_exp(e, veltrane.Assumptions(veltrane.ExprPool()))


def test_simplify_with_user_rules(pool):
    a, b, c = pool.symbol("a"), pool.symbol("b"), pool.symbol("c")
    X, Y, Z = pool.symbol("X"), pool.symbol("Y"), pool.symbol("Z")
    rule = veltrane.make_rule(a * b + a * c, a * (b + c))
    r = veltrane.simplify_with(X * Y + X * Z, [rule])
    assert r.value == X * (Y + Z)
    assert [s["rule"] for s in r.steps] == ["pattern_rule"]
    # No rule list means no rule at all, not even the default arithmetic.
    assert veltrane.simplify_with(X + X, ()).value == X + X
    for bad in ["rules", 3, [rule, X]]:
        with pytest.raises(TypeError, match="argument 'rules'"):
            veltrane.simplify_with(X, bad)


def test_simplify_with_refuses_rules_of_another_pool(pool):
    q = veltrane.ExprPool()
    a, b = q.symbol("a"), q.symbol("b")
    u, w = pool.symbol("u"), pool.symbol("w")
    rule = veltrane.make_rule(a, b)
    with pytest.raises(veltrane.PoolError):
        veltrane.simplify_with(u * 2 + w, [rule])
    own = veltrane.make_rule(pool.func("g", [pool.symbol("a")]), pool.symbol("a"))
    with pytest.raises(veltrane.PoolError):
        veltrane.simplify_with(u * 2 + w, [own, rule])
    assert veltrane.simplify_with(u * 2 + w, [own]).value == u * 2 + w
    del q, a, b
    # The rule keeps its pool alive, and is still refused.
    with pytest.raises(veltrane.PoolError):
        veltrane.simplify_with(w, [rule])


def test_infinity_does_not_cancel(pool):
    inf, x = pool.pos_infinity(), pool.symbol("x")
    zero = pool.integer(0)
    for e in [inf - inf, zero * inf, inf / inf, inf * x - inf * x, inf ** 0]:
        for simplifier in (veltrane.simplify, veltrane.simplify_egraph):
            assert str(simplifier(e).value) not in ("0", "1"), (simplifier.__name__, str(e))
    assert veltrane.simplify(inf + x + x).value == inf + 2 * x


def test_undefined_constants_do_not_cancel(pool):
    x, pi = pool.symbol("x"), pool.symbol("pi")
    zero, one, half = pool.integer(0), pool.integer(1), pool.integer(1) / pool.integer(2)
    f = lambda name, a: pool.func(name, [a])
    undefined = [f("log", zero), f("tan", pi * half), f("atanh", one), f("acoth", one), f("gamma", pool.integer(-2)),
                 f("digamma", zero), f("zeta", one), f("cot", zero), f("sec", pi * half), one / f("log", one)]
    simplifiers = [veltrane.simplify, veltrane.simplify_egraph, veltrane.simplify_auto, veltrane.simplify_par,
                   veltrane.simplify_redex, veltrane.simplify_expanded, veltrane.simplify_trig,
                   veltrane.collect_like_terms, veltrane.simplify_log_exp]
    for u in undefined:
        for e in [u - u, u / u, u ** 0, x * u - x * u, (u + 1) - u, f("sin", u) ** 2 + f("cos", u) ** 2]:
            for simplifier in simplifiers:
                r = str(simplifier(e).value)
                assert r not in ("0", "1", "x"), (simplifier.__name__, str(e), r)
    # A power of 0⁻¹ is no power of 0: (0⁻¹)⁰ and (0⁻¹)⁻¹ keep their 0⁻¹.
    inv = zero ** -1
    assert str(veltrane.simplify(inv ** 0).value) == "(0^-1)^0"
    assert str(veltrane.simplify(inv ** -1).value) == "(0^-1)^-1"
    # The defined forms still cancel.
    assert veltrane.simplify(x - x).value == zero and veltrane.simplify(x / x).value == one
    assert veltrane.simplify(f("log", one + one) - f("log", one + one)).value == zero


def test_cancelling_a_division_records_a_non_zero_condition(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    r = veltrane.simplify(x * x ** -1 * y)
    assert r.value == y
    assert any("x ≠ 0" in s["side_conditions"] for s in r.steps)


def test_rewrite_rules_are_opaque(pool):
    a = pool.symbol("a")
    r1, r2 = veltrane.make_rule(a, a * 2), veltrane.make_rule(a, a * 2)
    assert r1 is not r2 and r1 != r2
    with pytest.raises(TypeError, match="No constructor defined"):
        veltrane.RewriteRule()
    with pytest.raises(TypeError, match="argument 'rhs'"):
        veltrane.make_rule(a, 1)
    with pytest.raises(veltrane.PoolError):
        veltrane.make_rule(a, veltrane.ExprPool().symbol("a"))


def test_match_pattern(pool):
    x, a, b = pool.symbol("x"), pool.symbol("A"), pool.symbol("B")
    assert veltrane.match_pattern(x, a + b) == [{"x": a + b}, {"x": a}, {"x": b}]
    assert veltrane.match_pattern(x, x + x * a, wildcards=False) == [{}, {}]
    assert veltrane.match_pattern(x, a + b, wildcards=False) == []
    s = pool.func("sin", [a])
    assert veltrane.match_pattern(s, s * b + s) == [{}, {}]
    with pytest.raises(TypeError):
        veltrane.match_pattern(x, a, False)
    with pytest.raises(veltrane.PoolError):
        veltrane.match_pattern(x, veltrane.ExprPool().symbol("A"))
    with pytest.raises(veltrane.DepthLimitError):
        veltrane.match_pattern(x, deep(pool, a, 3000))


def test_assumptions_refine_and_contradiction(pool):
    x = pool.symbol("x")
    a = veltrane.Assumptions(pool)
    a.refine(pool.gt(x, pool.integer(0)))
    a.refine(pool.gt(x, pool.integer(0)))
    with pytest.raises(veltrane.AssumptionError) as info:
        a.refine(pool.lt(x, pool.integer(0)))
    e = info.value
    assert e.code == "E-SIMPLIFY-001" and e.span is None
    assert str(e) == ("[E-SIMPLIFY-001] assumption contradicts the current context\nRemediation: remove the "
                      "conflicting refinement or create a separate AssumptionContext")
    assert a.predicates == [pool.gt(x, pool.integer(0))] * 2
    # One side condition only, although the fact was refined twice.
    r = a.simplify(exp_log(pool, x))
    assert r.steps[0]["side_conditions"] == ["x > 0"]


def test_assumptions_refuse_contradictions_about_a_difference_and_false_constants(pool):
    a, b = pool.symbol("a"), pool.symbol("b")
    zero = pool.integer(0)
    ctx = veltrane.Assumptions(pool)
    ctx.refine(pool.gt(a - b, zero))
    for contradiction in [pool.lt(a - b, zero), pool.le(a - b, zero), pool.pred_eq(a - b, zero),
                          pool.lt(pool.integer(2), pool.integer(1))]:
        with pytest.raises(veltrane.AssumptionError):
            ctx.refine(contradiction)
    # A consistent bound is still accepted.
    ctx.refine(pool.lt(a - b, pool.integer(5)))
    assert len(ctx.predicates) == 2


def test_assumptions_is_positive(pool):
    y, z = pool.symbol("y"), pool.symbol("z")
    a = veltrane.Assumptions(pool)
    a.refine(pool.lt(pool.integer(0), y))
    a.refine(pool.ge(z, pool.integer(0)))
    assert a.is_positive(y) and not a.is_positive(z) and not a.is_positive(y * 2)
    assert a.is_positive(pool.symbol("p", veltrane.Domain.Positive))


def test_assumptions_simplify_applies_only_authorised_rewrites(pool):
    x = pool.symbol("x")
    e = exp_log(pool, x)
    assert veltrane.Assumptions(pool).simplify(e).value == e
    a = veltrane.Assumptions(pool)
    a.refine(pool.gt(x, pool.integer(0)))
    assert a.simplify(e).value == x


def test_assumptions_refuse_other_pools_and_bad_arguments(pool):
    a = veltrane.Assumptions(pool)
    other = veltrane.ExprPool().symbol("x")
    for method in (a.refine, a.simplify, a.is_positive):
        with pytest.raises(veltrane.PoolError):
            method(other)
    with pytest.raises(TypeError, match="argument 'pool'"):
        veltrane.Assumptions("pool")
    with pytest.raises(TypeError, match="argument 'predicate'"):
        a.refine(1)


# --- the dict and JSON envelope ----------------------------------------------------

def test_envelope_full_and_compact(pool):
    x = pool.symbol("x", veltrane.Domain.NonZero)
    r = veltrane.simplify(x ** 0 + x + x)
    full = r.to_dict()
    assert list(full) == ["kind", "schema_version", "steps_schema_version", "value", "verification",
                          "certificate_status", "steps", "has_certificate"]
    assert full["kind"] == "veltrane.derived_result" and full["value"] == str(r.value)
    assert full["steps"] == r.steps
    assert full["verification"] == r.verification and full["certificate_status"] == r.certificate_status
    compact = r.to_dict(mode="compact")
    assert list(compact["verification"]) == ["status", "externally_verified"]
    assert list(compact["certificate_status"]) == ["certifiable", "reason"]
    expected = [{"r": s["rule"], "s": s["side_conditions"]} if s["side_conditions"] else {"r": s["rule"]}
                for s in r.steps]
    assert compact["steps"] == expected and any("s" in s for s in expected)
    for mode in ("full", "compact"):
        text = r.to_json(mode)
        assert text == json.dumps(r.to_dict(mode)) and json.loads(text) == r.to_dict(mode)
    assert "\\u2260" in r.to_json()


def test_envelope_of_an_empty_log(pool):
    d = veltrane.simplify(pool.symbol("x")).to_dict("compact")
    assert d["verification"] == {"status": "unverified", "externally_verified": False}
    assert d["certificate_status"] == {"certifiable": False, "reason": "withheld_no_derivation"}
    assert d["steps"] == [] and d["has_certificate"] is False


@pytest.mark.parametrize("mode,shown", [("FULL", '"FULL"'), ("Compact", '"Compact"'), ("", '""'),
                                        ('a"b\\c\n\t\r\0', r'"a\"b\\c\n\t\r\0"'), ("\x07é", '"\\u{7}é"')])
def test_envelope_refuses_other_modes(pool, mode, shown):
    r = veltrane.simplify(pool.symbol("x"))
    for method in (r.to_dict, r.to_json):
        with pytest.raises(ValueError) as info:
            method(mode)
        assert str(info.value) == "DerivedResult.to_dict/to_json: mode must be 'full' or 'compact', got " + shown
    for bad in (None, 1):
        with pytest.raises(TypeError, match="argument 'mode'"):
            r.to_dict(bad)


def test_envelope_value_too_deep(pool):
    r = veltrane.simplify(deep(pool, pool.symbol("x"), 3000))
    with pytest.raises(veltrane.DepthLimitError):
        r.to_dict()
    with pytest.raises(veltrane.DepthLimitError):
        r.to_json("compact")


# --- parallel strategies -------------------------------------------------------------

def wide_sum(pool, n):
    xs = [pool.symbol(f"x{i}") for i in range(n)]
    return pool.add([x * 2 + x + 0 for x in xs]), pool.add([x * 3 for x in xs])


@pytest.mark.parametrize("name", ["simplify_par", "simplify_redex", "simplify_auto"])
def test_parallel_strategies_reach_the_sequential_value(pool, name):
    e, expected = wide_sum(pool, 40)
    assert veltrane.simplify(e).value == expected
    r = getattr(veltrane, name)(e)
    assert r.value == expected and r.steps
    with pytest.raises(TypeError, match="argument 'expr'"):
        getattr(veltrane, name)(1)
    with pytest.raises(veltrane.DepthLimitError):
        getattr(veltrane, name)(deep(pool, pool.symbol("p", veltrane.Domain.Positive), 3000))


def test_parallel_simplification_from_several_threads(pool):
    import threading
    e, expected = wide_sum(pool, 30)
    results, errors = [], []

    def work():
        try:
            for _ in range(5):
                results.append(veltrane.simplify_par(e).value == expected)
                # Another user of the same pool while the engine runs elsewhere.
                results.append(veltrane.simplify(e).value == expected)
        except BaseException as exc:  # noqa: BLE001 - reported below
            errors.append(exc)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors and len(results) == 40 and all(results)


def test_simplify_strategy_names_a_parallel_strategy(pool):
    e, _ = wide_sum(pool, 40)
    for expr in (e, pool.symbol("x"), deep(pool, pool.symbol("y"), 50)):
        assert veltrane.simplify_strategy(expr) in ("level_scheduled", "fork_join")


# --- e-graph ---------------------------------------------------------------------------

CONFIG_FIELDS = ["shrink_iters", "explore_iters", "const_fold_iters", "node_limit", "iter_limit",
                 "include_trig_rules", "include_log_exp_rules", "disjoint_schedule"]


def config_values(c):
    return [getattr(c, n) for n in CONFIG_FIELDS]


def test_egraph_config_defaults_and_arguments():
    assert config_values(veltrane.EgraphConfig()) == [5, 3, 3, None, None, True, True, True]
    assert veltrane.EgraphConfig(7).shrink_iters == 7
    c = veltrane.EgraphConfig(1, 2, 0, 10, None, False, include_log_exp_rules=False, disjoint_schedule=False)
    assert config_values(c) == [1, 2, 0, 10, None, False, False, False]
    with pytest.raises(OverflowError):
        veltrane.EgraphConfig(shrink_iters=-1)
    with pytest.raises(TypeError, match="argument 'shrink_iters'"):
        veltrane.EgraphConfig(shrink_iters="5")
    with pytest.raises(TypeError, match="argument 'disjoint_schedule'"):
        veltrane.EgraphConfig(disjoint_schedule=1)
    with pytest.raises(AttributeError):
        c.shrink_iters = 3


def test_simplify_egraph(pool):
    x = pool.symbol("x")
    e = x * 2 + x * 3
    r = veltrane.simplify_egraph(e)
    assert r.value == x * 5
    same = veltrane.simplify_egraph_with(e, veltrane.EgraphConfig())
    assert same.value == r.value and same.steps == r.steps
    capped = veltrane.simplify_egraph_with(e, veltrane.EgraphConfig(node_limit=0))
    assert capped.value == e and [s["rule"] for s in capped.steps] == ["egraph_node_limit_exceeded"]
    with pytest.raises(TypeError, match="argument 'config'"):
        veltrane.simplify_egraph_with(e, None)
    with pytest.raises(veltrane.DepthLimitError):
        veltrane.simplify_egraph(deep(pool, x, 3000))
