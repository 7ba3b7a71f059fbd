#!/usr/bin/env python3
"""The stop sweep: every callable of the module on inputs that are hard to
finish, stopped by a budget, by SIGINT and by request_cancel.

The callables are every public function in ``veltrane.__all__`` and every
public method and static method of its classes, so that a new one is swept
without a new line here. Each is called with each hard input in every
argument that takes an expression:

    e40    e0 = x, e_{k+1} = e_k * e_k + x: 41 distinct nodes, a tree of
           about 2^40 and a polynomial of degree 2^40
    pow9   x^(10^9)
    pow6   x^(10^6) - 3x + 1

and with plausible values in the other arguments, taken from a table of
candidates per parameter name (the first candidates a small stand-in input
accepts are the ones used). A method gets its instance from its class's
constructors or from the table of instance makers below, built from the
hard input when no other argument carries it. The cases the issue reports
by name (a resultant, a Zeilberger sum, an interval evaluation at sixteen
million bits, ...) are swept as well.

Each call runs in its own process under an address-space cap, in three
modes: under Budget(wall_ms=1000), where it must return or raise within
3 s of the limit; with SIGINT sent 1 s into the call, and with
request_cancel() called from another thread 1 s in, where it must return or
raise within 3 s of the stop. A process that dies (an abort under the cap,
a crash) is reported apart.

    stop_sweep.py [--jobs N] [--cap-mb M] [--only NAME ...] [--modes ...]
                  [--inputs ...] [--slice] [--list]

make stop-sweep runs it all; make test runs the slice (one callable of each
family) through py/tests/test_stop_sweep.py.
"""

import argparse
import inspect
import json
import os
import re
import resource
import signal
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

LIMIT_S = 1.0  # the budget's wall clock, and when SIGINT or the cancel request comes
GRACE_S = 3.0  # what a call may take past its limit or its stop
SETUP_S = 30.0  # making the arguments, past which the case is reported
SETUP_BUDGET_S = 5.0  # the budget they are made under
INPUTS = ("e40", "pow9", "pow6")
MODES = ("budget", "sigint", "cancel")


# --- inputs and argument recipes ---------------------------------------------------------

def chain(x, k):
    e = x
    for _ in range(k):
        e = e * e + x
    return e


def hard_input(name, x):
    if name == "e40":
        return chain(x, 40)
    if name == "pow9":
        return x ** (10**9)
    if name == "pow6":
        return x ** (10**6) - 3 * x + 1
    raise KeyError(name)


class Ctx:
    """What the recipes build arguments from: one pool, its symbols, and the
    input H (hard, or the small stand-in of the probes). `touched` records
    whether a recipe used H."""

    def __init__(self, veltrane, pool, input_name, hard):
        self.v = veltrane
        self.pool = pool
        self.x = pool.symbol("x")
        self.hard = hard
        self.input_name = input_name
        self._h = None
        self.touched = False
        self.main_taken = False

    @property
    def H(self):
        self.touched = True
        if self._h is None:
            self._h = hard_input(self.input_name, self.x) if self.hard else self.x**3 - 3 * self.x + 1
        return self._h

    def sym(self, name, domain=None):
        return self.pool.symbol(name) if domain is None else self.pool.symbol(name, domain)

    def var(self, name):
        """The first variable a call asks for is x, the variable of H; the
        others are named after their parameter."""
        if not self.main_taken:
            self.main_taken = True
            return self.x
        return self.sym(name if len(name) == 1 and name != "x" else "y")

    def int(self, n):
        return self.pool.integer(n)


def E(c):
    return c.H


def V(c, name):
    return c.var(name)


def lit(value):
    return lambda c, name: value


def NUM(v):
    """A number, as an int and as an Expr."""
    return [lit(v), lambda c, name: c.int(v)]


def of_H(make):
    """A candidate built from H (and the context)."""
    return lambda c, name: make(c)


HARD = lambda c, name: c.H  # noqa: E731
VAR = V
VARS = lambda c, name: [c.var(name)]  # noqa: E731
VARS2 = lambda c, name: [c.var(name), c.sym("y")]  # noqa: E731
HARD_LIST = lambda c, name: [c.H]  # noqa: E731

# Candidates per parameter name, in the order tried. A name missing here
# gets DEFAULT.
DEFAULT = [HARD, VAR, lit(2)]
EXPRESSIONS = ["expr", "f", "g", "poly", "term", "summand", "gf", "big_f", "big_x", "equation", "pattern_expr",
               "lhs", "rhs", "numer", "denom", "objective_grad", "exp", "arg", "arg1", "arg2", "phi", "m",
               "resistance", "capacitance", "voltage", "default", "alpha", "c", "num", "den", "other"]
RECIPES = {name: [HARD, lit(2)] for name in EXPRESSIONS}
RECIPES.update({
    "p": [HARD, lit(10007)],
    "q": [HARD, lambda c, name: c.sym("q")],
    "a": [HARD, lit(0.0), lit(2)],
    "b": [HARD, lit(1.0), lit(3)],
    "body": [of_H(lambda c: c.pool.gt(c.H, c.int(0)))],
    "condition": [of_H(lambda c: c.H)],
    "formula": [of_H(lambda c: c.v.Exists(c.x, c.pool.gt(c.H, c.int(0)))),
                of_H(lambda c: c.pool.gt(c.H, c.int(0)))],
    "predicate": [lit("positive"), of_H(lambda c: c.pool.gt(c.H, c.int(0)))],
    "var": [VAR], "x": [VAR], "y": [VAR], "k": [VAR, lit(3)], "n": [VAR, lit(10)], "t": [VAR], "s": [VAR],
    "z": [VAR], "xi": [VAR], "j": [VAR], "elim_var": [VAR], "main_var": [VAR],
    "time_var": [lambda c, name: c.sym("t")],
    "seq_name": [lambda c, name: c.sym("a"), lit("a")],
    "vars": [VARS, VARS2], "x_vec": [VARS], "state_vars": [VARS], "variables": [VARS], "inputs": [VARS],
    "indices": [VARS2, lit([1, 2])],
    "params": [lambda c, name: [c.sym("a")]],
    "polys": [HARD_LIST], "equations": [HARD_LIST], "exprs": [HARD_LIST], "f_vec": [HARD_LIST],
    "gb_polys": [of_H(lambda c: [c.v.expr_to_gbpoly(c.H, [c.x])])],
    "args": [lambda c, name: [c.H, c.x]],
    "derivs": [lambda c, name: [c.sym("dy/dx")]], "derivatives": [lambda c, name: [c.sym("dx/dt")]],
    "mapping": [lambda c, name: {c.x: c.sym("y")}],
    "bindings": [lambda c, name: {c.x: 2}, lambda c, name: {c.x: c.v.ArbBall(3, 0.1)},
                 lambda c, name: {c.x: 2.0}],
    "box": [lambda c, name: [(c.x, 0.0, 1.0)]],
    "point": NUM(0), "lo": NUM(0), "hi": NUM(10), "lower": NUM(0), "upper": NUM(1),
    "k_lo": [HARD, lit(0)], "k_hi": [HARD, lit(5)], "j_lo": [HARD, lit(0)], "j_hi": [HARD, lit(5)],
    "limits": [lambda c, name: [(0, c.H), (0, c.H)], lambda c, name: (0, c.H), lit([(0, 5), (0, 5)])],
    "order": [lit(5)], "n_terms": [lit(3)], "d": [lit(3)], "n0": [lit(3)], "i": [lit(0)],
    "x0": NUM(0), "r": [HARD, lit(0)],
    "name": [lit("R1")], "path": [lambda c, name: os.path.join(c.tmp, "pool.vltp")],
    "rules": [lit([])], "config": [lambda c, name: c.v.EgraphConfig()],
    "assumptions": [lambda c, name: c.v.Assumptions(c.pool)],
    "interval": [lit((0, 1))],
    "value": [HARD, lit(1.0)],
    "values": [lambda c, name: {c.sym("a"): 1}],
    "reset_map": [lambda c, name: [(c.x, c.int(0))]],
    "coeffs": [lambda c, name: [c.H, c.x]],
    "initials": [lit([1, 1])], "initial": [lit([1])],
    "y0": [lit([0.5])], "t_start": [lit(0.0)], "t_end": [lit(1.0)],
    "inputs_flat": [lit([0.5])], "n_vars": [lit(1)], "n_points": [lit(1)],
    "output": [lambda c, name: bytearray(8)],
    "port_a": [lambda c, name: c.v.resistor("R1", c.H)["component"].port("R1.p")],
    "port_b": [lambda c, name: c.v.resistor("R2", c.int(1))["component"].port("R2.n")],
    "component": [lambda c, name: c.v.resistor("R1", c.H)["component"]],
    "ode": [lambda c, name: c.v.ODE([c.x], [c.H], c.sym("t"))],
    "dae": [lambda c, name: c.v.DAE.new([c.sym("dx/dt") - c.H], [c.x], [c.sym("dx/dt")], c.sym("t"))],
    "event": [lambda c, name: c.v.Event.new("E", c.H, [(c.x, c.int(0))])],
    "branches": [lambda c, name: [(c.pool.gt(c.H, c.int(0)), c.H)]],
    "pool": [lambda c, name: c.pool],
    "dr": [lambda c, name: c.v.simplify_with(c.H, [])],
    "rows": [lambda c, name: [[c.H, c.int(1)], [c.x, c.H]], lit([[1, 2], [3, 4]])],
    "rhs": [HARD, HARD_LIST, lit(2)],
    "interval": [lambda c, name: c.v.real_roots(c.x**3 - 3 * c.x + 1, c.x)[0]],
})

# Candidates of one parameter of one callable, where its name alone does not
# say enough.
CALL_RECIPES = {
    ("dsolve", "equation"): [lambda c, name: c.sym("dy/dx") - c.H],
    ("Component.port", "name"): [lit("R1.p")],
}


def candidates(qualname, names):
    return [CALL_RECIPES.get((qualname, n), RECIPES.get(n, DEFAULT)) for n in names]

# Instances of classes that only calls make (no constructor of their own),
# each from its small or hard form. Classes with a constructor or a static
# maker get their instance from it, through the recipes above.
INSTANCES = {
    "ExprPool": lambda c: c.pool,
    "Expr": lambda c: c.H,
    "DerivedResult": lambda c: c.v.simplify_with(c.H, []),
    "Series": lambda c: c.v.series(c.H, c.x, 0, 5),
    "Component": lambda c: c.v.resistor("R1", c.H)["component"],
    "Port": lambda c: c.v.resistor("R1", c.H)["component"].port("R1.p"),
    "ZeilbergerCertificate": lambda c: c.v.zeilberger(
        c.pool.func("binomial", [c.sym("n"), c.sym("k")]), c.sym("n"), c.sym("k")),
    "Telescoping2dCertificate": lambda c: c.v.telescope2d(
        c.pool.func("binomial", [c.sym("n"), c.sym("j")]) * c.pool.func("binomial", [c.sym("n"), c.sym("k")]),
        c.sym("n"), c.sym("j"), c.sym("k")),
    "TelescopingMdCertificate": lambda c: c.v.telescope_md(
        c.pool.func("binomial", [c.sym("n"), c.sym("j")]) * c.pool.func("binomial", [c.sym("n"), c.sym("k")]),
        c.sym("n"), [c.sym("j"), c.sym("k")]),
    "GbPoly": lambda c: c.v.expr_to_gbpoly(c.H, [c.x]),
    "CompiledFn": lambda c: c.v.compile_expr(c.H, [c.x]),
    "HybridODE": lambda c: c.v.HybridODE.new(c.v.ODE([c.x], [c.H], c.sym("t"))),
    "AcausalSystem": lambda c: c.v.AcausalSystem(c.pool),
}
# Instances built from a small input only (results of calls that take long
# on a hard one); their methods are swept when an argument carries H.
SMALL_ONLY = {"ZeilbergerCertificate", "Telescoping2dCertificate", "TelescopingMdCertificate", "AcausalSystem"}

# Callables that must not be called at all: they manage the state the sweep
# itself runs under.
NOT_SWEPT = {"push_budget", "pop_budget", "request_cancel", "clear_cancel", "push_assumptions", "pop_assumptions",
             "_note_context_push", "_note_context_pop"}


def extra_cases(veltrane, pool):
    """The cases reported by name, each a callable and its arguments."""
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    n, k, a = pool.symbol("n"), pool.symbol("k"), pool.symbol("a")
    gamma = lambda e: pool.func("gamma", [e])  # noqa: E731
    import random
    rng = random.Random(5)
    rows = [[rng.randint(-10**9, 10**9) for _ in range(120)] for _ in range(120)]
    s = pool.symbol("s")
    rh = sum((a + i) * s**i for i in range(12)) + s**12
    # Shared chains the three inputs do not hold: d_(k+1) = (d_k + 1)(d_k + 2),
    # whose two factors share d_k, from x, from a Piecewise and from a
    # parameter a.
    pieces = veltrane.piecewise([(pool.lt(x, pool.integer(0)), x * x)], x + 1)
    product, parameter = x, a
    for _ in range(40):
        pieces, product = (pieces + 1) * (pieces + 2), (product + 1) * (product + 2)
        parameter = (parameter + 1) * (parameter + 2)
    return {
        "resultant-trivariate": (veltrane.resultant, ((x + y + z + 1)**18 + x * y * z, (x - y + 2 * z)**17 + y**3 - z, x)),
        "zeilberger-binomial-200n": (veltrane.zeilberger, (pool.func("binomial", [200 * n + k, k]), n, k)),
        "zeilberger-gamma-200n": (veltrane.zeilberger,
                                  (gamma(200 * n + k + 1) / (gamma(k + 1) * gamma(200 * n + 1)), n, k)),
        "interval_eval-16M-bits": (lambda e, b: veltrane.interval_eval(e, b, prec=16_000_000),
                                   (pool.func("exp", [pool.func("exp", [pool.func("exp", [x])])]),
                                    {x: veltrane.ArbBall(3, 0.1)})),
        "routh_hurwitz-parameter": (veltrane.routh_hurwitz, (rh, s)),
        "lat_lll_reduce_rows-120": (veltrane.lat_lll_reduce_rows, (rows,)),
        "nt_nextprime-10^10000": (veltrane.nt_nextprime, (10**10000,)),
        # A derivative that diff refuses sends the range search through a
        # rewriting of the powers; two huge sparse degrees make the lifting
        # take an lcm; a sign at a sample is one long exact evaluation.
        "bound_on_box-chain-to-the-x": (veltrane.bound_on_box, (chain(x, 40)**x, [(x, 0.5, 1.0)])),
        "cad_lift-two-sparse-degrees": (veltrane.cad_lift, ([x**(10**6) - 3 * x + 1, x**(10**6) + 5 * x - 7], x)),
        "decide-sparse-power-sign": (veltrane.decide, (veltrane.Exists(x, pool.lt(x**(10**6), pool.integer(0))),)),
        "refine_root-sparse-degree-5M": (veltrane.refine_root, (x**(5 * 10**6) - 3 * x + 1,
                                                                veltrane.real_roots(x**3 - 3 * x + 1, x)[0], x)),
        "limit-3^e40-at-1": (veltrane.limit, (pool.integer(3)**chain(x, 40), x, 1)),
        "limit-piecewise-chain-at-1": (veltrane.limit, (pieces, x, 1)),
        "asymptotic_expand-product-chain": (veltrane.asymptotic_expand, (product, x, 3)),
        "limit-product-chain-at-oo": (veltrane.limit, (product, x, pool.pos_infinity())),
        "multilimit-product-chain": (veltrane.multilimit, (product, x, y, 0, 0)),
        "puiseux_series-parameter-chain": (veltrane.puiseux_series, (x * parameter + x**2, x, 0, 3)),
    }


# --- the callables -------------------------------------------------------------------------

def callables(veltrane):
    """Every public function of the module and every public method and static
    method of its classes, as (qualified name, owner class name or None)."""
    out = []
    for name in veltrane.__all__:
        obj = getattr(veltrane, name)
        if isinstance(obj, type):
            if issubclass(obj, BaseException):
                continue
            for attr, raw in vars(obj).items():
                if attr.startswith("_") or not callable(getattr(obj, attr)):
                    continue
                if type(raw).__name__ in ("getset_descriptor", "member_descriptor"):
                    continue
                out.append((f"{name}.{attr}", name))
        elif callable(obj) and name not in NOT_SWEPT and not name.startswith("_"):
            out.append((name, None))
    return out


def family(qualname):
    """The family a callable belongs to, for the slice: a method's class, and
    for a module function the first word of its name."""
    if "." in qualname:
        return qualname.split(".")[0]
    return qualname.split("_")[0]


def slice_of(names):
    """One callable of each family: the first of the module's order."""
    seen, out = set(), []
    for name in names:
        if family(name) not in seen:
            seen.add(family(name))
            out.append(name)
    return out


# --- the child process -------------------------------------------------------------------

def resolve(veltrane, qualname):
    owner, _, attr = qualname.rpartition(".")
    if not owner:
        return None, getattr(veltrane, attr)
    cls = getattr(veltrane, owner)
    raw = vars(cls)[attr]
    bound_to_type = isinstance(raw, (staticmethod, classmethod)) or type(raw).__name__ == "builtin_function_or_method"
    return (None if bound_to_type else cls), getattr(cls, attr)


def required_params(fn):
    try:
        sig = inspect.signature(fn)
    except (TypeError, ValueError):
        return []
    return [p for p in sig.parameters.values() if p.name != "self" and p.default is inspect.Parameter.empty
            and p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]


def rejection(veltrane, error):
    """How an error of a probe judges its arguments: 2 when argument matching
    refused them (a TypeError), 1 when a plain ValueError may have (the
    engine's own refusals are coded errors, but some checks of arguments and
    of the input's shape raise ValueError), 0 when the engine ran."""
    if isinstance(error, veltrane.VeltraneError):
        return 0
    if isinstance(error, (TypeError, OverflowError, KeyError, AttributeError)):
        return 2
    return 1 if isinstance(error, ValueError) else 0


def seq_of(value):
    return list(value.items()) if isinstance(value, dict) else [value]


def adapted(veltrane, make_ctx, candidate, message):
    """A candidate that answers a refusal naming what the argument must be: a
    sequence (the value in a list, a mapping as its pairs), or an instance
    of one of the module's classes (built as a method's instance is)."""
    m = re.search(r"cannot be converted to '(\w+)'", message)
    if not m:
        return None
    target = m.group(1)
    if target in ("Sequence", "PyTuple", "PyList"):
        return lambda c, name: seq_of(candidate(c, name))
    cls = getattr(veltrane, target, None)
    if isinstance(cls, type) and not issubclass(cls, BaseException):
        inst = Instance(veltrane, cls)
        if inst.plan(make_ctx):
            return lambda c, name: inst.make(c)
    return None


def probe(veltrane, fn, make_ctx, cand_lists, names):
    """The first choice of candidates (one index per parameter) that a call on
    the small input accepts, else the first that only a ValueError refused;
    None when every choice tried was refused. Choices are tried nearest the
    first candidates first; a candidate refused by name is not tried again,
    and the refusal may add a candidate of the kind it asks for."""
    import itertools
    cand_lists = [list(c) for c in cand_lists]
    refused = set()  # (parameter, candidate)
    tried = set()
    soft = None
    for _ in range(40):
        remaining = [t for t in itertools.product(*[range(len(c)) for c in cand_lists])
                     if t not in tried and not any((i, t[i]) in refused for i in range(len(t)))]
        if not remaining:
            break
        choice = min(remaining, key=lambda t: (sum(t), t))
        tried.add(choice)
        c = make_ctx()
        try:
            args = [cand_lists[i][choice[i]](c, names[i]) for i in range(len(names))]
            veltrane.push_budget(wall_ms=2000)
            try:
                fn(*args)
            finally:
                veltrane.pop_budget()
            return cand_lists, list(choice)
        except BaseException as error:  # noqa: BLE001 - every outcome of a probe is an answer
            level = 0 if isinstance(error, KeyboardInterrupt) else rejection(veltrane, error)
            if level == 0:
                return cand_lists, list(choice)
            if os.environ.get("STOP_SWEEP_DEBUG"):
                print("probe", names, choice, type(error).__name__, str(error)[:200], file=sys.stderr)
            if level == 1 and soft is None:
                soft = list(choice)
            for n in re.findall(r"argument '(\w+)'", str(error)):
                if n in names and level == 2:
                    i = names.index(n)
                    refused.add((i, choice[i]))
                    extra = adapted(veltrane, make_ctx, cand_lists[i][choice[i]], str(error))
                    if extra is not None and len(cand_lists[i]) < 8:
                        cand_lists[i].append(extra)
    return cand_lists, soft


class Instance:
    """How a method's instance is made: a maker of the table, or a
    constructor of the class with its own chosen candidates."""

    def __init__(self, veltrane, cls):
        self.v = veltrane
        self.cls = cls
        self.maker = None
        self.ctor = None
        self.ctor_choice = None
        self.ctor_names = None
        self.ctor_cands = None

    def plan(self, make_ctx):
        name = self.cls.__name__
        if name in INSTANCES:
            self.maker = INSTANCES[name]
            return True
        ctors = [self.cls] + [getattr(self.cls, a) for a, raw in vars(self.cls).items()
                              if not a.startswith("_") and isinstance(raw, (staticmethod, classmethod))]
        found = []
        for ctor in ctors:
            if ctor is self.cls:
                try:
                    inspect.signature(ctor)
                except (TypeError, ValueError):
                    continue
            names = [p.name for p in required_params(ctor)]
            cands = candidates(getattr(ctor, "__qualname__", ""), names)
            cands, choice = probe(self.v, ctor, make_ctx, cands, names)
            if choice is None:
                continue
            c = make_ctx()
            try:
                made = ctor(*[cands[i][choice[i]](c, names[i]) for i in range(len(names))])
            except BaseException:  # noqa: BLE001
                continue
            if isinstance(made, self.cls):
                found.append((not c.touched, len(found), (ctor, choice, names, cands)))
        if not found:
            return False
        self.ctor, self.ctor_choice, self.ctor_names, self.ctor_cands = min(found)[2]
        return True

    def make(self, c):
        if self.maker is not None:
            return self.maker(c)
        return self.ctor(*[self.ctor_cands[i][self.ctor_choice[i]](c, self.ctor_names[i])
                           for i in range(len(self.ctor_names))])


def child(spec):
    """Runs one case and writes its progress on stdout: "start" just before
    the timed call, then "end <outcome>"; or "skip <why>" when the callable
    takes no hard input or its arguments cannot be made."""
    # A sweep started where SIGINT is ignored (a background job, nohup)
    # hands that on to its children, and Python then installs no handler:
    # the SIGINT cases would test nothing. The child listens to it anew.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    cap = spec.get("cap_bytes")
    if cap and "asan" not in os.environ.get("LD_PRELOAD", ""):
        resource.setrlimit(resource.RLIMIT_AS, (cap, resource.RLIM_INFINITY))
    import tempfile
    import veltrane

    def say(text):
        sys.stdout.write(text + "\n")
        sys.stdout.flush()

    pool = veltrane.ExprPool()
    tmp = spec.get("scratch") or tempfile.mkdtemp(prefix="stop-sweep-")
    qualname, input_name, mode = spec["callable"], spec["input"], spec["mode"]

    def make_ctx(hard=False, shared=None):
        c = Ctx(veltrane, pool, input_name, hard)
        c.tmp = tmp
        return c

    if input_name.startswith("extra:"):
        fn, args = extra_cases(veltrane, pool)[input_name[len("extra:"):]]
        call = lambda: fn(*args)  # noqa: E731
    else:
        cls, fn = resolve(veltrane, qualname)
        params = required_params(fn)
        names = [p.name for p in params]
        cands = candidates(qualname, names)
        instance = None
        if cls is not None:
            instance = Instance(veltrane, cls)
            if not instance.plan(make_ctx):
                say("skip no instance of " + cls.__name__)
                return
            bound = lambda c: getattr(instance.make(c), fn.__name__)  # noqa: E731
            cands, choice = probe(veltrane, lambda *a: bound(make_ctx())(*a), make_ctx, cands, names)
        else:
            cands, choice = probe(veltrane, fn, make_ctx, cands, names)
        if choice is None:
            say("skip no arguments accepted")
            return
        plan_only = spec.get("plan_only", False)
        c = make_ctx(hard=not plan_only)
        # The arguments are made under a budget: a constructor that does not
        # stop on it is a case of its own.
        veltrane.push_budget(wall_ms=int(SETUP_BUDGET_S * 1000))
        try:
            args = [cands[i][choice[i]](c, names[i]) for i in range(len(names))]
            if instance is not None:
                self_hard = not c.touched and cls.__name__ not in SMALL_ONLY
                ci = make_ctx(hard=self_hard and not plan_only)
                target = getattr(instance.make(ci), fn.__name__)
                if self_hard:
                    c.touched = True
            else:
                target = fn
        except BaseException as error:  # noqa: BLE001
            say(f"skip arguments not made: {type(error).__name__}: {str(error)[:120]}")
            return
        finally:
            veltrane.pop_budget()
        if not c.touched:
            say("skip no hard input")
            return
        call = lambda: target(*args)  # noqa: E731

    if spec.get("plan_only"):
        say("plan")
        return
    timer = None
    if mode == "cancel":
        timer = threading.Timer(LIMIT_S, veltrane.request_cancel)
    say("start")
    outcome = None
    try:
        try:
            if mode == "budget":
                with veltrane.context(budget=veltrane.Budget(wall_ms=int(LIMIT_S * 1000))):
                    call()
            else:
                if timer:
                    timer.start()
                call()
            outcome = "ok"
        except BaseException as error:  # noqa: BLE001 - every outcome is reported
            outcome = f"raise {type(error).__name__} {getattr(error, 'code', '') or ''}".rstrip()
        signal.signal(signal.SIGINT, signal.SIG_IGN)
    except KeyboardInterrupt:
        # The SIGINT came just as the call ended: it ended in time.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        outcome = outcome or "raise KeyboardInterrupt"
    say("end " + outcome)
    sys.stdout.flush()
    os._exit(0)  # huge results are not worth freeing


# --- the parent --------------------------------------------------------------------------

def run_case(spec, package_parent):
    """Runs one case in its own process and returns (status, detail, seconds):
    status "ok" (stopped in time, or finished), "late", "died", "skip" or
    "setup" (the arguments took too long to make)."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [package_parent, os.environ.get("PYTHONPATH")])))
    env["PYTHONFAULTHANDLER"] = "1"
    # The child's scratch directory (files the callables write) is made and
    # removed here: a child stopped or killed cannot tidy up after itself.
    import shutil
    import tempfile
    scratch = tempfile.mkdtemp(prefix="stop-sweep-")
    try:
        return _run_child(dict(spec, scratch=scratch), env)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def _run_child(spec, env):
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "child", json.dumps(spec)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    lines = []
    got = threading.Event()
    stamps = {}

    def reader():
        for line in proc.stdout:
            lines.append(line.strip())
            stamps[line.split()[0]] = time.monotonic()
            got.set()

    stderr = []
    t = threading.Thread(target=reader, daemon=True)
    t.start()
    e = threading.Thread(target=lambda: stderr.append(proc.stderr.read()), daemon=True)
    e.start()

    def wait_for(word, until):
        while word not in stamps:
            if proc.poll() is not None:
                t.join(1)
                return word in stamps
            left = until - time.monotonic()
            if left <= 0:
                return False
            got.wait(min(left, 0.05))
            got.clear()
        return True

    def finish(status, detail, seconds):
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        return status, detail, seconds

    begun = time.monotonic()
    if not wait_for("start", begun + SETUP_S):
        t.join(1)
        for line in lines:
            if line.startswith(("skip", "plan")):
                return finish("skip" if line.startswith("skip") else "plan", line, 0.0)
        if proc.poll() is None:
            return finish("setup", "arguments not made in %ds" % SETUP_S, SETUP_S)
        e.join(1)
        return finish("setup", "died making the arguments: " + describe_death(proc.returncode, "".join(stderr)),
                      time.monotonic() - begun)
    start = stamps["start"]
    if spec["mode"] != "budget":
        if not wait_for("end", start + LIMIT_S):
            if proc.poll() is None and spec["mode"] == "sigint":
                proc.send_signal(signal.SIGINT)
    deadline = start + LIMIT_S + GRACE_S
    if not wait_for("end", deadline):
        if proc.poll() is None:
            return finish("late", "still running %.1fs after its limit" % (time.monotonic() - start - LIMIT_S),
                          time.monotonic() - start)
        e.join(1)
        return finish("died", describe_death(proc.returncode, "".join(stderr)), time.monotonic() - start)
    end_line = next(line for line in lines if line.startswith("end"))
    return finish("ok", end_line[4:], stamps["end"] - start)


def describe_death(code, stderr):
    """The signal or exit code, and the first line of stderr that is not the
    interpreter's own traceback (a library's last words come first)."""
    what = ("signal %s" % signal.Signals(-code).name) if code is not None and code < 0 else "exit %s" % code
    noise = ("Fatal Python error", "Current thread", "Thread 0x", "Python runtime", "Extension modules", "  File")
    lines = [line.strip() for line in stderr.splitlines() if line.strip() and not line.startswith(noise)]
    return what + (": " + lines[0][:160] if lines else "")


def plan_cases(names, inputs, modes, cap, package_parent, jobs, extras=True):
    """The cases of the callables (those that take a hard input) and of the
    named extras."""
    def plan(name):
        spec = {"callable": name, "input": inputs[0], "mode": "budget", "cap_bytes": cap, "plan_only": True}
        return name, run_case(spec, package_parent)

    with ThreadPoolExecutor(jobs) as ex:
        planned = list(ex.map(plan, names))
    cases, skipped = [], []
    for name, (status, detail, _) in planned:
        if status == "plan":
            cases += [{"callable": name, "input": i, "mode": m, "cap_bytes": cap} for i in inputs for m in modes]
        else:
            skipped.append((name, status, detail))
    if extras:
        import veltrane
        for key in extra_cases(veltrane, veltrane.ExprPool()):
            if extras is not True and key not in extras:
                continue
            cases += [{"callable": key, "input": "extra:" + key, "mode": m, "cap_bytes": cap} for m in modes]
    return cases, skipped


def sweep(names, inputs=INPUTS, modes=MODES, cap=3 << 30, jobs=None, extras=True, progress=None):
    """Runs the cases and returns (results, skipped): results are
    (spec, status, detail, seconds) in the cases' order."""
    import veltrane
    package_parent = os.path.dirname(os.path.dirname(os.path.abspath(veltrane.__file__)))
    jobs = jobs or max(1, (os.cpu_count() or 2) // 2)
    cases, skipped = plan_cases(names, inputs, modes, cap, package_parent, jobs, extras)

    def one(spec):
        r = run_case(spec, package_parent)
        if progress:
            progress(spec, r)
        return (spec,) + r

    # Longest first would need timings; the hard inputs' cases are dealt
    # out in order, e40 first, which keeps the slow ones spread.
    with ThreadPoolExecutor(jobs) as ex:
        results = list(ex.map(one, cases))
    return results, skipped


def failures(results):
    return [r for r in results if r[1] in ("late", "died", "setup")]


def describe(result):
    spec, status, detail, seconds = result
    return f"{spec['callable']:40s} {spec['input']:28s} {spec['mode']:7s} {status:5s} {detail}"


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--jobs", type=int, default=None)
    ap.add_argument("--cap-mb", type=int, default=3072)
    ap.add_argument("--only", nargs="*", default=None, help="callables (qualified names) to sweep")
    ap.add_argument("--inputs", nargs="*", default=list(INPUTS))
    ap.add_argument("--modes", nargs="*", default=list(MODES))
    ap.add_argument("--slice", action="store_true", help="one callable of each family")
    ap.add_argument("--no-extras", action="store_true")
    ap.add_argument("--list", action="store_true", help="print what would be swept, and why the rest is not")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args(argv)
    import veltrane
    names = [n for n, _ in callables(veltrane)]
    extras = not args.no_extras
    if args.only:
        names = [n for n in names if n in args.only]
        extras = extras and set(args.only)
    if args.slice:
        names = slice_of(names)
    cap = args.cap_mb << 20
    if args.list:
        package_parent = os.path.dirname(os.path.dirname(os.path.abspath(veltrane.__file__)))
        cases, skipped = plan_cases(names, args.inputs, args.modes[:1], cap, package_parent,
                                    args.jobs or max(1, (os.cpu_count() or 2) // 2), extras)
        for spec in cases:
            print("sweep", spec["callable"], spec["input"])
        for name, status, detail in skipped:
            print("skip ", name, status, detail)
        return 0
    started = time.monotonic()

    def progress(spec, r):
        if args.verbose or r[0] in ("late", "died", "setup"):
            print(describe((spec,) + r), flush=True)

    results, skipped = sweep(names, args.inputs, args.modes, cap, args.jobs, extras, progress)
    bad = failures(results)
    swept = sorted({r[0]["callable"] for r in results})
    print(f"\n{len(results)} cases of {len(swept)} callables in {time.monotonic() - started:.0f}s; "
          f"{len(skipped)} callables take no hard input")
    if bad:
        print(f"{len(bad)} cases did not stop in time or died, across "
              f"{len({r[0]['callable'] for r in bad})} callables:")
        for r in bad:
            print("  " + describe(r))
        return 1
    print("every call stopped in time")
    return 0


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "child":
        child(json.loads(sys.argv[2]))
        sys.exit(0)
    sys.exit(main(sys.argv[1:]))
