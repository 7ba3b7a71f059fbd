# The DAE class, pantelides, dae_index_reduce, rosenfeld_groebner and its
# result classes, and the acausal circuit components.
import warnings

import pytest

import veltrane
from veltrane import DAE, AcausalSystem, capacitor, dae_index_reduce, pantelides, resistor, rosenfeld_groebner
from veltrane import voltage_source


@pytest.fixture
def pool():
    return veltrane.ExprPool()


@pytest.fixture
def s(pool):
    names = ["t", "x", "y", "u", "lam", "dx", "dy", "du", "dlam", "a", "dx/dt", "dy/dt", "ddx/dt/dt"]
    return {n: pool.symbol(n) for n in names}


def same(a, b):
    return str(veltrane.simplify(a - b).value) == "0"


def index_two(s):
    # x' = y with x = cos t: the constraint is differentiated once.
    return DAE.new([s["dx"] - s["y"], s["x"] - veltrane.cos(s["t"])], [s["x"], s["y"]], [s["dx"], s["dy"]], s["t"])


def growth(s):
    return DAE.new([s["dx/dt"] - s["x"]], [s["x"]], [s["dx/dt"]], s["t"])


def test_dae_record_accessors_and_text(pool, s):
    d = DAE.new([s["dx"] - s["x"]], (s["x"],), [s["dx"]], s["t"])
    assert (d.index, d.n_equations, d.n_variables, d.time_var) == (None, 1, 1, s["t"])
    assert d.variables() == [s["x"]] and d.derivatives() == [s["dx"]]
    assert same(d.equations()[0], s["dx"] - s["x"])
    assert d.equations() is not d.equations()
    assert repr(d) == f"DAE(\n  {d.equations()[0]} = 0\n)"
    assert repr(DAE.new([], [], [], s["t"])) == "DAE(\n\n)"
    # Lists of unequal length are kept as given.
    assert DAE.new([s["x"]], [s["x"], s["y"]], [], s["t"]).n_variables == 2
    # The time variable is a symbol.
    for time_var in (s["t"] ** 2, pool.integer(1)):
        with pytest.raises(TypeError, match="^argument 'time_var': expected a symbol, got "):
            DAE.new([s["dx"] - s["x"]], [s["x"]], [s["dx"]], time_var)
        with pytest.raises(TypeError, match="^argument 'time_var': expected a symbol, got "):
            AcausalSystem(pool).flatten(time_var)


def test_pantelides_reduces_the_stated_examples(pool, s):
    matched = growth(s)
    r = pantelides(matched)
    assert r.index == 0 and r.equations() == matched.equations()
    pendulum = DAE.new([s["dx"] - s["u"], s["du"] + s["lam"] * s["x"], s["x"] ** 2 + s["y"] ** 2 - 1],
                       [s["x"], s["u"], s["lam"]], [s["dx"], s["du"], s["dlam"]], s["t"])
    assert (pantelides(pendulum).index, pantelides(pendulum).n_equations) == (3, 6)

    d = index_two(s)
    r = pantelides(d)
    assert r.index == 2 and d.index is None
    assert r.equations()[:2] == d.equations()
    assert same(r.equations()[2], s["dx"] + veltrane.sin(s["t"]))
    assert r.variables() == [s["x"], s["y"], s["dx"]]
    assert r.derivatives() == [s["dx"], s["dy"], pool.symbol("ddx/dt")]


@pytest.mark.parametrize("build, message", [
    (lambda p, s: DAE.new([p.integer(1)], [s["x"]], [s["dx"]], s["t"]), "DAE structural index too high (> 10)"),
    (lambda p, s: DAE.new([s["dx"] - s["x"], s["y"]], [s["x"], s["y"]], [s["dx"]], s["t"]),
     "DAE structural index too high (> 10)"),
    (lambda p, s: DAE.new([s["x"], veltrane.trigamma(s["x"])], [s["x"]], [s["dx"]], s["t"]),
     "differentiation error: cannot differentiate unknown function 'trigamma'"),
])
def test_pantelides_failures_are_plain_value_errors(pool, s, build, message):
    with pytest.raises(ValueError) as info:
        pantelides(build(pool, s))
    assert str(info.value) == message
    assert type(info.value) is ValueError and not hasattr(info.value, "code")


def test_dae_index_reduce_routes(pool, s):
    for order in (None, "lex", "grlex", "grevlex", "degrevlex", "nonsense"):
        r = dae_index_reduce(index_two(s), order=order)
        assert r.used_pantelides and not r.used_rosenfeld_groebner
        assert r.rosenfeld_groebner_result() is None
        assert r.dae().index == 2
        assert repr(r) == "DaeIndexReduction(pantelides, differentiation_steps=1)"
    r = dae_index_reduce(DAE.new([pool.integer(1)], [s["x"]], [s["dx"]], s["t"]))
    assert r.used_rosenfeld_groebner and not r.used_pantelides
    assert repr(r) == "DaeIndexReduction(rosenfeld_groebner)"
    assert not r.rosenfeld_groebner_result().consistent
    assert r.dae().n_equations == 1
    with pytest.raises(ValueError, match="^differentiation error: not a polynomial: "):
        dae_index_reduce(DAE.new([s["x"], veltrane.sin(s["y"])], [s["x"]], [s["dx"]], s["t"]))
    with pytest.raises(TypeError, match="argument 'order'"):
        dae_index_reduce(index_two(s), order=2)
    with pytest.raises(TypeError, match="argument 'dae'"):
        pantelides(s["x"])


def test_rosenfeld_groebner_one_round(pool, s):
    r = rosenfeld_groebner(growth(s), max_prolong_rounds=1)
    assert type(r) is veltrane.RosenfeldGroebnerResult
    assert (r.consistent, r.truncated, r.prolongation_rounds) == (True, True, 1)
    assert repr(r) == "RosenfeldGroebnerResult(consistent=true, truncated=true)"
    assert r.variables() == [s["t"], s["x"], s["dx/dt"], s["ddx/dt/dt"]]
    w = r.working_dae()
    assert w.variables() == [s["x"], s["dx/dt"]] and w.derivatives() == [s["dx/dt"], s["ddx/dt/dt"]]
    relations = r.final_basis().to_exprs()
    on_solutions = {s["ddx/dt/dt"]: s["x"], s["dx/dt"]: s["x"]}
    assert relations and all(same(veltrane.subs(e, on_solutions), pool.integer(0)) for e in relations)
    # The default budget and an unknown order name give the grevlex run.
    assert rosenfeld_groebner(growth(s)).prolongation_rounds == 8
    a = rosenfeld_groebner(growth(s), order="Nonsense", max_prolong_rounds=2).final_basis().to_exprs()
    b = rosenfeld_groebner(growth(s), max_prolong_rounds=2).final_basis().to_exprs()
    assert a == b
    assert rosenfeld_groebner(growth(s), order="LeX", max_prolong_rounds=2).final_basis().order == "lex"
    assert rosenfeld_groebner(growth(s), params=[], max_prolong_rounds=1).prolongation_rounds == 1


def test_rosenfeld_groebner_inconsistent_and_failures(pool, s):
    x = s["x"]
    r = rosenfeld_groebner(DAE.new([x, x - 1], [x], [s["dx/dt"]], s["t"]))
    assert (r.consistent, r.truncated, r.prolongation_rounds, r.final_basis()) == (False, False, 0, None)
    with pytest.raises(ValueError, match="^empty equation system$"):
        rosenfeld_groebner(DAE.new([], [x], [s["dx/dt"]], s["t"]))
    with pytest.raises(ValueError, match="^empty equation system$"):
        rosenfeld_groebner(DAE.new([], [x], [s["dx/dt"]], s["t"]), params=[s["a"]])
    with pytest.raises(ValueError, match="^not a polynomial: .*sin"):
        rosenfeld_groebner(DAE.new([veltrane.sin(x)], [x], [s["dx/dt"]], s["t"]))
    only = "^eliminate= and minimal= are only available on the parametric path; pass params=\\[...\\] as well$"
    with pytest.raises(ValueError, match=only):
        rosenfeld_groebner(growth(s), eliminate=[x])
    with pytest.raises(ValueError, match=only):
        rosenfeld_groebner(growth(s), minimal=True, eliminate=[])
    with pytest.raises(ValueError, match="^minimal=True needs eliminate=\\[...\\]: there is no notion"):
        rosenfeld_groebner(growth(s), params=[s["a"]], minimal=True)
    with pytest.raises(OverflowError, match="max_prolong_rounds"):
        rosenfeld_groebner(growth(s), max_prolong_rounds=-1)
    with pytest.raises(TypeError, match="argument 'params'"):
        rosenfeld_groebner(growth(s), params="a")
    with pytest.raises(TypeError, match="argument 'minimal'"):
        rosenfeld_groebner(growth(s), minimal=1)
    with pytest.raises(veltrane.PoolError):
        rosenfeld_groebner(growth(s), params=[veltrane.ExprPool().symbol("a")])


def observed(s):
    # x' = a·x observed through y = x: y' − a·y, free of x, appears after one
    # prolongation.
    x, y = s["x"], s["y"]
    return DAE.new([s["dx/dt"] - s["a"] * x, y - x], [x, y], [s["dx/dt"], s["dy/dt"]], s["t"])


def test_parametric_path_tracks_the_first_informative_round(pool, s):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = rosenfeld_groebner(observed(s), order="lex", max_prolong_rounds=2, params=[s["a"]], eliminate=[s["x"]])
    assert [str(w.message) for w in caught] == [
        "rosenfeld_groebner prolonged 2 rounds, but the elimination ideal was already non-empty after 1; the extra "
        "rounds are correct but can cost orders of magnitude. Pass minimal=True to stop at the first informative "
        "round (see minimal_prolongation_rounds for its scope)."]
    assert caught[0].category is UserWarning and caught[0].filename == __file__
    assert type(r) is veltrane.ParametricRosenfeldGroebnerResult
    assert (r.minimal_prolongation_rounds, r.prolongation_rounds, r.truncated) == (1, 2, True)
    assert repr(r) == ("ParametricRosenfeldGroebnerResult(consistent=true, truncated=true, prolongation_rounds=2, "
                       "minimal_prolongation_rounds=Some(1))")
    assert r.parameters() == [s["a"]] and s["a"] not in r.variables()
    assert r.variables()[:4] == [s["t"], s["x"], s["dx/dt"], s["ddx/dt/dt"]]
    assert r.final_basis().n_params == 1

    with warnings.catch_warnings():
        warnings.simplefilter("error")
        early = rosenfeld_groebner(observed(s), order="lex", max_prolong_rounds=2, params=[s["a"]],
                                   eliminate=[s["x"]], minimal=True)
        assert (early.minimal_prolongation_rounds, early.prolongation_rounds, early.truncated) == (1, 1, True)
        with pytest.raises(UserWarning, match="^rosenfeld_groebner prolonged 2 rounds"):
            rosenfeld_groebner(observed(s), order="lex", max_prolong_rounds=2, params=[s["a"]], eliminate=[s["x"]])
        plain = rosenfeld_groebner(observed(s), max_prolong_rounds=1, params=[s["a"]])
    assert plain.minimal_prolongation_rounds is None
    assert repr(plain).endswith("minimal_prolongation_rounds=None)")


def test_the_two_loops_differ_at_the_budget(pool, s):
    # d/dt (t − 1) = 1: the unit ideal appears after the first round.
    d = DAE.new([s["t"] - 1], [s["x"]], [s["dx/dt"]], s["t"])
    ordinary = rosenfeld_groebner(d, max_prolong_rounds=1)
    assert (ordinary.consistent, ordinary.truncated, ordinary.prolongation_rounds) == (False, True, 1)
    param = rosenfeld_groebner(d, max_prolong_rounds=1, params=[s["a"]])
    assert (param.consistent, param.truncated, param.prolongation_rounds) == (False, False, 1)
    assert param.final_basis() is None


def test_budget_and_cancellation_stop_the_reductions(pool, s):
    calls = [lambda: pantelides(index_two(s)), lambda: dae_index_reduce(index_two(s)),
             lambda: rosenfeld_groebner(growth(s)), lambda: rosenfeld_groebner(growth(s), params=[s["a"]])]
    for call in calls:
        veltrane.request_cancel()
        try:
            with pytest.raises(veltrane.BudgetExceededError):
                call()
        finally:
            veltrane.clear_cancel()
        call()


def test_mixed_pools_are_refused(pool, s):
    other = veltrane.ExprPool().symbol("z")
    with pytest.raises(veltrane.PoolError):
        DAE.new([other], [s["x"]], [s["dx"]], s["t"])
    with pytest.raises(veltrane.PoolError):
        DAE.new([s["x"]], [s["x"]], [other], s["t"])
    sys = AcausalSystem(veltrane.ExprPool())
    r1 = resistor("R1", s["a"])["component"]
    with pytest.raises(veltrane.PoolError):
        sys.add_component(r1)
    with pytest.raises(veltrane.PoolError):
        sys.connect(r1.ports()[0], r1.ports()[1])


def test_components(pool, s):
    r = resistor("R1", s["a"])
    assert list(r) == ["name", "n_equations", "n_ports", "component"]
    assert (r["name"], r["n_equations"], r["n_ports"]) == ("R1", 1, 2)
    comp = r["component"]
    assert (comp.name, comp.n_ports, comp.n_equations) == ("R1", 2, 1)
    p, n = comp.ports()
    assert (p.name, n.name) == ("R1.p", "R1.n")
    assert (p.potential, p.flow, n.potential, n.flow) == tuple(
        pool.symbol(f"R1.{q}.{k}") for q in "pn" for k in "vi")
    assert comp.port("R1.n").flow == n.flow
    assert comp.port("p") is None and comp.port("R1.q") is None
    c = capacitor("C1", s["a"])
    assert (c["n_equations"], c["n_ports"]) == (2, 2)
    assert voltage_source("V1", s["a"])["n_equations"] == 1
    odd = resistor('R"1\n', s["a"])["component"]
    assert odd.name == 'R"1\n'
    assert repr(odd) == 'Component(name="R\\"1\\n", n_ports=2, n_equations=1)'
    for cls in ("Component", "Port", "DAE", "DaeIndexReduction"):
        with pytest.raises(TypeError, match="^No constructor defined$"):
            getattr(veltrane, cls)()
    with pytest.raises(TypeError, match="argument 'name'"):
        resistor(1, s["a"])
    with pytest.raises(TypeError, match="argument 'resistance'"):
        resistor("R1", 2)


# A component's name is its caller's text, and its port and state symbols
# carry it (names the pool's symbol() would refuse among them): a pool
# holding a flattened circuit, and the first-order systems built on its
# symbols, saves and loads back node for node.
ANY_NAMES = ["R1", "", "x" * 300, "R.p.v", 'R"1\\', "R\nX", "a\rb", "tab\t", "nul\0", "\x1b[31m", "del\x7f",
             "c1\x85", "ab\u202ecd", "\u2066x", "\u200f", "sep\u2028", "y\u00e9\u03c0", "\U0001F600", "pi", "\u221e"]


@pytest.mark.parametrize("name", ANY_NAMES)
def test_component_names_of_every_kind_save_and_load_back(tmp_path, name):
    p = veltrane.ExprPool()
    t, v = p.symbol("t"), p.symbol("V")
    system = AcausalSystem(p)
    parts = [build(name + suffix, v)["component"] for build, suffix in
             ((resistor, ""), (capacitor, "c"), (voltage_source, "v"))]
    for part in parts:
        system.add_component(part)
    system.connect(parts[0].ports()[1], parts[1].ports()[0])
    dae = system.flatten(t)
    lowered = veltrane.lower_to_first_order(parts[1].ports()[0].potential, v, 3, t)
    first = str(tmp_path / "first.vltp")
    p.save_to(first)
    q = veltrane.ExprPool.load_from(first)
    again = str(tmp_path / "again.vltp")
    q.save_to(again)
    with open(first, "rb") as f, open(again, "rb") as g:
        assert f.read() == g.read()
    # Rebuilt in the loaded pool, everything is found where it was.
    t2, v2 = q.symbol("t"), q.symbol("V")
    system2 = AcausalSystem(q)
    parts2 = [build(name + suffix, v2)["component"] for build, suffix in
              ((resistor, ""), (capacitor, "c"), (voltage_source, "v"))]
    for part in parts2:
        system2.add_component(part)
    system2.connect(parts2[0].ports()[1], parts2[1].ports()[0])
    assert [hash(e) for e in system2.flatten(t2).variables()] == [hash(e) for e in dae.variables()]
    lowered2 = veltrane.lower_to_first_order(parts2[1].ports()[0].potential, v2, 3, t2)
    assert [hash(e) for e in lowered2.state_vars()] == [hash(e) for e in lowered.state_vars()]
    assert [str(e) for e in lowered2.derivatives()] == [str(e) for e in lowered.derivatives()]
    q.save_to(again)
    with open(first, "rb") as f, open(again, "rb") as g:
        assert f.read() == g.read()  # nothing was missing


def test_rc_circuit_flattens_to_ten_equations_in_thirteen_variables(pool, s):
    sys = AcausalSystem(pool)
    v1 = voltage_source("V1", pool.symbol("V"))["component"]
    r1 = resistor("R1", pool.symbol("R"))["component"]
    c1 = capacitor("C1", pool.symbol("C"))["component"]
    for comp in (v1, r1, c1):
        assert sys.add_component(comp) is None
    assert sys.connect(v1.port("V1.p"), r1.port("R1.p")) is None
    sys.connect(r1.port("R1.n"), c1.port("C1.p"))
    sys.connect(c1.port("C1.n"), v1.port("V1.n"))
    d = sys.flatten(s["t"])
    assert (d.n_equations, d.n_variables, d.index, d.time_var) == (10, 13, None, s["t"])
    expected = [pool.symbol(f"{c}.{q}.{k}") for c in ("V1", "R1", "C1") for q in "pn" for k in "vi"]
    assert d.variables() == expected + [pool.symbol("C1.vc")]
    assert d.derivatives()[0] == pool.symbol("dV1.p.v/dt") and d.derivatives()[-1] == pool.symbol("dC1.vc/dt")
    eqs = d.equations()
    assert same(eqs[4], pool.symbol("V1.p.v") - pool.symbol("R1.p.v"))
    assert same(eqs[5], pool.symbol("V1.p.i") + pool.symbol("R1.p.i"))
    assert sys.flatten(s["t"]).n_equations == 10  # flattening leaves the system as it was
    empty = AcausalSystem(pool).flatten(s["t"])
    assert (empty.n_equations, empty.n_variables, empty.time_var) == (0, 0, s["t"])
    # A port connected to itself gives its equations in the kernel's form.
    loop = AcausalSystem(pool)
    loop.connect(r1.port("R1.p"), r1.port("R1.p"))
    assert loop.flatten(s["t"]).n_equations == 2
    with pytest.raises(TypeError, match="argument 'pool'"):
        AcausalSystem(1)
    with pytest.raises(TypeError, match="argument 'component'"):
        sys.add_component(r1.ports()[0])
