"""Random pattern matching and rewriting: match_pattern, user rules made with
make_rule and run by simplify_with, the Pauli and Clifford products, the
e-graph simplifier under its options, the strategy report, and the
simplifiers under an Assumptions object or an ambient assumption frame.

The oracles read the answers through ``Expr.node()`` and never call the
routes under test:
- a match's bindings, substituted into the pattern here (through the pool's
  plain constructors, which only flatten and order sums and products), give
  back a sub-expression of the subject, in visiting order; a pattern made by
  abstracting a sub-expression matches at every occurrence of it, and a
  literal pattern matches once per occurrence;
- a rewrite by rules that are identities keeps the value at complex points,
  a rewrite under assumptions keeps it at the real points that satisfy them
  (mpmath at 40 and 80 digits), and a rule set that terminates leaves no
  node its left side matches; a set that loops must stop with a value that
  is still right or with a coded refusal;
- Pauli and Clifford products are multiplied out as 2×2 matrices over the
  Gaussian rationals, with a generic matrix for a generator the algebra
  does not know;
- a guarded rewrite (exp(log x) = x, √(x²) = x, log(xy) = log x + log y, …)
  carries only conditions that the refined predicates or the symbols'
  domains state, so none happens without them;
- the strategy answer follows from the node count and height of the
  expression's graph, counted here."""

from fractions import Fraction

import mpmath
from mpmath import mp
import pytest

import random_checks as C
import random_oracle as O
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for

# --- expressions read through node() ---------------------------------------------------------------


def is_wildcard(name):
    return bool(name) and name[0].islower() and (("a" <= name[0] <= "z") or ord(name[0]) >= 0xAA)


def instantiate(pool, pat, bindings):
    """pat with its bound wildcards replaced, rebuilt through the pool's plain constructors."""
    node = pat.node()
    tag = node[0]
    if tag == "symbol":
        return bindings.get(node[1], pat) if is_wildcard(node[1]) else pat
    if tag == "add":
        return pool.add([instantiate(pool, a, bindings) for a in node[1]])
    if tag == "mul":
        return pool.mul([instantiate(pool, a, bindings) for a in node[1]])
    if tag == "pow":
        return instantiate(pool, node[1], bindings).pow_expr(instantiate(pool, node[2], bindings))
    if tag == "func":
        return pool.func(node[1], [instantiate(pool, a, bindings) for a in node[2]])
    return pat


def preorder(e, out=None):
    """Every position of e (a node before its children), as the matcher visits them."""
    if out is None:
        out = []
    out.append(e)
    node = e.node()
    if node[0] in ("add", "mul"):
        for a in node[1]:
            preorder(a, out)
    elif node[0] == "pow":
        preorder(node[1], out)
        preorder(node[2], out)
    elif node[0] == "func":
        for a in node[2]:
            preorder(a, out)
    return out


def wildcards_of(e, out=None):
    if out is None:
        out = set()
    for s in preorder(e):
        node = s.node()
        if node[0] == "symbol" and is_wildcard(node[1]):
            out.add(node[1])
    return out


def structural_match(pat, t, b):
    """The bindings of the positional (rule-path) match of pat at t, or None."""
    pn, tn = pat.node(), t.node()
    if pn[0] == "symbol" and is_wildcard(pn[1]):
        if pn[1] in b:
            return b if b[pn[1]] == t else None
        return {**b, pn[1]: t}
    if pn[0] != tn[0]:
        return None
    if pn[0] in ("integer", "symbol"):
        return b if pn[1] == tn[1] else None
    if pn[0] in ("add", "mul") or (pn[0] == "func" and pn[1] == tn[1]):
        pa, ta = (pn[1], tn[1]) if pn[0] != "func" else (pn[2], tn[2])
        if len(pa) != len(ta):
            return None
        for x, y in zip(pa, ta):
            b = structural_match(x, y, b)
            if b is None:
                return None
        return b
    if pn[0] == "pow":
        b = structural_match(pn[1], tn[1], b)
        return None if b is None else structural_match(pn[2], tn[2], b)
    return b if pat == t else None


# --- values of source text at complex points -------------------------------------------------------


class _ComplexEngine:
    """Stands for ``v`` and ``p`` in a case's source, with mpmath's principal branches. It keeps the
    largest magnitude met on the way, so that a value that cancels below every digit carried
    (cosh(Y)² − sinh(Y)² for a large Y is 0 at any precision) can be told from a true one."""

    def __init__(self):
        self.peak = mpmath.mpf(0)
        for name in ("sin", "cos", "tan", "exp", "sqrt", "sinh", "cosh", "tanh", "atan", "asinh"):
            setattr(self, name, self._tracked(getattr(mpmath, name)))
        self.log = self._tracked(self._log)

    def _tracked(self, f):
        def g(z):
            out = f(z)
            self.peak = max(self.peak, abs(z), abs(out))
            if self.peak > 10**30:
                # Past where the answer's own sums keep digits at 40 (and exp(exp(exp(…))) at a
                # complex point costs the oracle minutes): the point says nothing.
                raise OverflowError("a value past 10^30 on the way")
            return out
        return g

    @staticmethod
    def _log(z):
        if z == 0:
            raise ZeroDivisionError("log(0)")
        return mpmath.log(z)

    @staticmethod
    def integer(n):
        return mpmath.mpf(n)

    @staticmethod
    def rational(a, b):
        return mpmath.mpf(a) / b


def complex_source_value(src, env):
    """The value of src at env in complex arithmetic, None where it is undefined, does not settle
    between 40 and 80 digits or has lost every digit to cancellation."""
    values = []
    for d in (40, 80):
        with mp.workdps(d):
            eng = _ComplexEngine()
            ns = {"v": eng, "p": eng, "Q": eng.rational, "pi": +mp.pi}
            ns.update({k: mpmath.mpmathify(q) for k, q in env.items()})
            try:
                z = mpmath.mpmathify(eval(src, {"__builtins__": {}}, ns))  # noqa: S307 - the generator's own source
            except (ZeroDivisionError, ValueError, OverflowError):
                return None
            if not mpmath.isfinite(z) or abs(z) < eng.peak * mpmath.mpf(10) ** (12 - d):
                return None
            values.append(z)
    a, b = values
    if abs(a - b) > mpmath.mpf(10) ** -30 * (1 + abs(b)):
        return None
    return b


def answer_peak(e, env):
    """The largest magnitude among the values of e's nodes at env at 40 digits, as far as they are
    reached. Past 10^30 the answer's sums keep no digit: cos(a)·cos(b) − sin(a)·sin(b) for a, b
    with imaginary parts near 10^6 is 0 at any precision though cos(a + b) is not."""
    conv = O.Converter({k: mpmath.mpmathify(q) for k, q in env.items()})
    with mp.workdps(40):
        try:
            conv(e)
        except (O.Undefined, O.NotAValue, ZeroDivisionError, ValueError, OverflowError):
            pass
    return max([mpmath.mpf(0)] + [abs(z) for z in conv.memo.values() if isinstance(z, (mpmath.mpf, mpmath.mpc))])


def result_value(e, env, what):
    """The value of an answer at env (None where it cancels below every digit the oracle carries);
    an answer undefined where the input has a value is wrong."""
    try:
        return O.value(e, env, 40)
    except O.Undefined as err:
        if "unstable between precisions" in str(err) or answer_peak(e, env) > 10**30:
            return None
        raise Fail(f"{what} is undefined at {C.fmt_env(env)} ({err})", got=str(e)) from None
    except O.NotAValue as err:
        raise Fail(f"{what} is not a number at {C.fmt_env(env)} ({err})", got=str(e)) from None


def compare_at(expected, e, env, what):
    got = result_value(e, env, what)
    if got is None:
        return False
    with mp.workdps(40):
        if not O.close(expected, got, mpmath.mpf(10) ** -25, mpmath.mpf(10) ** -30):
            raise Fail(f"{what} differs from the input at {C.fmt_env(env)}", O.fmt(expected, 20), O.fmt(got, 20))
    return True


def encode_env(env):
    return {k: [str(z.real), str(z.imag)] if isinstance(z, complex) else str(z) for k, z in env.items()}


def decode_env(data):
    out = {}
    for k, q in data.items():
        out[k] = mpmath.mpc(mpmath.mpf(Fraction(q[0]).numerator) / Fraction(q[0]).denominator,
                            mpmath.mpf(Fraction(q[1]).numerator) / Fraction(q[1]).denominator) \
            if isinstance(q, list) else C.mp_of(Fraction(q))
    return out


def sample_rational(rng):
    """A real sample: a small half-integer (where domains end) or a rational in [-3.1, 3.1] (a tower
    exp(exp(x)) of a larger one is past what the oracle resolves in its time)."""
    if rng.random() < 0.25:
        return Fraction(rng.randint(-8, 8), 2)
    return Fraction(rng.randint(-300, 300), rng.choice([97, 101]))


def complex_points(rng, names, count=6):
    points = []
    for _ in range(count):
        env = {}
        for nm in names:
            re_, im_ = Fraction(rng.randint(-300, 300), 97), Fraction(rng.randint(-100, 100), 101)
            env[nm] = [str(re_), str(im_)]
        points.append(env)
    return points


# --- match_pattern ---------------------------------------------------------------------------------
# Subjects hold only upper-case symbols (literals of a pattern; P and R do not commute); a pattern is
# a sub-expression with some of its parts replaced by lower-case wildcards, equal parts sometimes by
# one repeated wildcard.

M_LEAVES = ["A", "B", "C", "p.integer(2)", "p.integer(-1)", "Q(1, 3)", "p.integer(2**70)", "P", "R"]
M_FUNCS = ["v.sin({})", "v.exp({})", "p.func('f', [{}])", "p.func('g', [{}, {}])"]


def match_tree(rng, depth):
    if depth == 0 or rng.random() < 0.25:
        return rng.choice(M_LEAVES)
    roll = rng.random()
    if roll < 0.3:
        f = rng.choice(M_FUNCS)
        return f.format(*(match_tree(rng, depth - 1) for _ in range(f.count("{}"))))
    if roll < 0.45:
        return f"({match_tree(rng, depth - 1)})**{rng.choice(['2', '3', 'p.integer(-1)', 'A'])}"
    op = "p.add" if roll < 0.75 else "p.mul"
    args = [match_tree(rng, depth - 1) for _ in range(rng.randint(2, 4))]
    if rng.random() < 0.3:
        args.append(rng.choice(args))  # a repeated argument
    return f"{op}([{', '.join(args)}])"


MATCH_SETUP = ["A, B, C = p.symbol('A'), p.symbol('B'), p.symbol('C')",
               "P, R = p.symbol('P', commutative=False), p.symbol('R', commutative=False)",
               "u, w, s, r_ = p.symbol('u'), p.symbol('w'), p.symbol('s'), p.symbol('r')",
               "import test_random_rewrite as RW"]


@family("match_pattern_subject")
def gen_match_pattern_subject(rng):
    src = match_tree(rng, rng.randint(1, 4))
    setup = MATCH_SETUP + [f"e = {src}"]
    shape = rng.choice(["abstract", "abstract", "abstract", "tail", "wildcard", "random"])
    # The pattern is made from the subject in the case itself: RW.abstract picks the position and the
    # parts from a seed, so that the snippet rebuilds the same pattern.
    seed = rng.randrange(10**9)
    setup.append(f"pat, target = RW.make_pattern(p, e, {shape!r}, {seed})")
    return Case(setup, "v.match_pattern(pat, e)", {"shape": shape})


def make_pattern(pool, e, shape, seed):
    """(pattern, the sub-expression it was made from or None) for the match family."""
    import random

    rng = random.Random(seed)
    names = ["u", "w", "s", "r"]
    if shape == "wildcard":
        return pool.symbol("u"), None
    if shape == "random":
        src = match_tree(rng, 2)
        ns = {"p": pool, "Q": pool.rational, "A": pool.symbol("u"), "B": pool.symbol("w"), "C": pool.symbol("B"),
              "P": pool.symbol("P", commutative=False), "R": pool.symbol("R", commutative=False)}
        import veltrane

        ns["v"] = veltrane
        return eval(src, ns), None  # noqa: S307 - built here
    positions = preorder(e)
    target = rng.choice(positions)
    if shape == "tail":
        sums = [s for s in positions if s.node()[0] in ("add", "mul") and len(s.node()[1]) >= 3]
        if sums:
            target = rng.choice(sums)
            node = target.node()
            args = list(node[1])
            keep = rng.randint(1, len(args) - 2)
            # The last stored argument of the pattern must be the tail wildcard: "z" sorts after every
            # other node only if made last, so it is made here, after the kept parts.
            assigned = {}
            kept = [abstract(pool, a, rng, names[:2], assigned) for a in args[:keep]]
            tail = pool.symbol("zz_tail")
            pat = pool.add(kept + [tail]) if node[0] == "add" else pool.mul(kept + [tail])
            return pat, (target if pat.node()[1][-1] == tail else None)
    return abstract(pool, target, rng, names, {}), target


def abstract(pool, e, rng, names, assigned):
    """e with some sub-expressions replaced by wildcards (equal ones by the same wildcard, mostly)."""
    node = e.node()
    if rng.random() < 0.3 and names:
        if e in assigned and rng.random() < 0.8:
            return assigned[e]
        free = [n for n in names if pool.symbol(n) not in assigned.values()]
        if free:
            wild = pool.symbol(rng.choice(free))
            assigned[e] = wild
            return wild
    if node[0] in ("add", "mul"):
        args = [abstract(pool, a, rng, names, assigned) for a in node[1]]
        return pool.add(args) if node[0] == "add" else pool.mul(args)
    if node[0] == "pow":
        return abstract(pool, node[1], rng, names, assigned).pow_expr(abstract(pool, node[2], rng, names, assigned))
    if node[0] == "func":
        return pool.func(node[1], [abstract(pool, a, rng, names, assigned) for a in node[2]])
    return e


def unambiguous(pat):
    """Whether the matcher's first answer at every step is the only one that can matter: a pattern whose
    wildcards occur once each, or whose only sum or product with a wildcard below it is the root. (A
    sum nested in the pattern may match in several ways, of which only the first is tried further.)"""
    wild = [s.node()[1] for s in preorder(pat) if s.node()[0] == "symbol" and is_wildcard(s.node()[1])]
    if len(wild) == len(set(wild)):
        return True
    return not any(s.node()[0] in ("add", "mul") and wildcards_of(s) for s in preorder(pat)[1:])


NONCOMMUTATIVE = {"P", "R"}


def has_nc(e):
    return any(s.node()[0] == "symbol" and s.node()[1] in NONCOMMUTATIVE for s in preorder(e))


def canon(e):
    """A key equal for equal expressions up to the order of commuting factors: the pool keeps a product
    with a non-commuting factor in the order it was given, commuting factors included, so A·P·B and
    B·P·A are two nodes of one value."""
    node = e.node()
    tag = node[0]
    if tag == "add":
        return ("add", tuple(sorted((canon(a) for a in node[1]), key=repr)))
    if tag == "mul":
        scalars = sorted((canon(a) for a in node[1] if not has_nc(a)), key=repr)
        return ("mul", tuple(scalars), tuple(canon(a) for a in node[1] if has_nc(a)))
    if tag == "pow":
        return ("pow", canon(node[1]), canon(node[2]))
    if tag == "func":
        return ("func", node[1], tuple(canon(a) for a in node[2]))
    return (tag, str(e))


def check_match_list(r, pat, subject, pool):
    """Every match instantiates the pattern to a position of the subject, in visiting order: the list of
    those positions (one per match)."""
    if not isinstance(r, list):
        raise Fail("match_pattern did not return a list", got=type(r).__name__)
    wild = wildcards_of(pat)
    positions = preorder(subject)
    at = 0
    hits = []
    for m in r:
        if not isinstance(m, dict) or set(m) != wild:
            raise Fail("a match does not bind exactly the pattern's wildcards", str(sorted(wild)),
                       str(sorted(m) if isinstance(m, dict) else m))
        inst = canon(instantiate(pool, pat, m))
        while at < len(positions) and canon(positions[at]) != inst:
            at += 1
        if at == len(positions):
            raise Fail("a match's bindings put into the pattern give no later sub-expression of the subject",
                       got=f"{inst} from {m}")
        hits.append(at)
        at += 1
    return hits


@gen_match_pattern_subject.check
def check_match_pattern_subject(case, r, ns):
    pool, pat, e, target = ns["p"], ns["pat"], ns["e"], ns["target"]
    check_match_list(r, pat, e, pool)
    positions = preorder(e)
    if case.data["shape"] == "wildcard":
        if [m["u"] for m in r] != positions:
            raise Fail("a lone wildcard must match every position once, in visiting order",
                       str(len(positions)), str(len(r)))
        return
    if target is None or not unambiguous(pat) or has_nc(target):
        # (A pattern made from a product with a non-commuting factor is a commuting product when that
        # factor became a wildcard, and need not keep its order.)
        return
    # The abstraction fixes one match at the target, so every occurrence of it matches.
    occurrences = sum(1 for s in positions if s == target)
    found = sum(1 for m in r if instantiate(pool, pat, m) == target)
    if found != occurrences:
        raise Fail(f"the pattern made from {target} does not match at every occurrence of it",
                   str(occurrences), str(found))


@family("match_pattern_literal")
def gen_match_pattern_literal(rng):
    src = match_tree(rng, rng.randint(1, 4))
    seed = rng.randrange(10**9)
    setup = MATCH_SETUP + [f"e = {src}", f"pat = RW.literal_part(e, {seed})"]
    return Case(setup, "v.match_pattern(pat, e, wildcards=False)")


def literal_part(e, seed):
    import random

    return random.Random(seed).choice(preorder(e))


@gen_match_pattern_literal.check
def check_match_pattern_literal(case, r, ns):
    occurrences = sum(1 for s in preorder(ns["e"]) if s == ns["pat"])
    if r != [{}] * occurrences:
        raise Fail("a literal pattern must match once per occurrence, with no bindings",
                   f"{occurrences} empty matches", str(r)[:200])


# --- make_rule and simplify_with -------------------------------------------------------------------
# Rules that are identities on the whole complex plane (where both sides are defined), written with
# the wildcards u, w, s; a subject is built from instances of their left sides.

RULES = [
    ("v.exp({u} + {w})", "v.exp({u})*v.exp({w})"),
    ("v.exp({u})*v.exp({w})", "v.exp({u} + {w})"),
    ("v.sin({u})**2", "1 - v.cos({u})**2"),
    ("v.sin({u} + {w})", "v.sin({u})*v.cos({w}) + v.cos({u})*v.sin({w})"),
    ("v.cos({u} + {w})", "v.cos({u})*v.cos({w}) - v.sin({u})*v.sin({w})"),
    ("{u}*({w} + {s})", "{u}*{w} + {u}*{s}"),
    ("({u} + {w})**2", "{u}**2 + 2*{u}*{w} + {w}**2"),
    ("v.sinh({u})", "(v.exp({u}) - v.exp(-{u}))/2"),
    ("v.cosh({u})", "(v.exp({u}) + v.exp(-{u}))/2"),
    ("v.tan({u})", "v.sin({u})/v.cos({u})"),
    ("v.cos(2*{u})", "v.cos({u})**2 - v.sin({u})**2"),
    ("v.sqrt({u})**2", "{u}"),
    ("v.exp({u})**2", "v.exp(2*{u})"),
    ("{u}*{u}", "{u}**2"),
    ("{u}**2 - {w}**2", "({u} - {w})*({u} + {w})"),
    ("v.exp(v.log({u}))", "{u}"),
    ("v.cosh({u})**2 - v.sinh({u})**2", "p.integer(1)"),
    ("{u}*{w} + {u}*{s}", "{u}*({w} + {s})"),
    ("v.sin({u})", "v.cos({u} - pi/2)"),
    ("v.cos({u})", "v.sin({u} + pi/2)"),
    ("{u}", "{u} + p.integer(0)"),
]
# Rule indices that, used alone, reach a fixpoint (no node is left that the left side matches).
TERMINATING = {0, 2, 3, 4, 5, 6, 7, 9, 11, 12, 13, 16}
R_LEAVES = ["x", "y", "p.integer(3)", "Q(1, 2)", "(x + 1)", "(2*x)", "(x*y)", "(x - y)"]
R_UNARY = ["v.sin({})", "v.cos({})", "v.exp({})", "v.sinh({})", "v.tan({})", "v.sqrt({})"]


def wild_source(template):
    return template.format(u="u", w="w", s="s")


def rule_tree(rng, depth, rules):
    if depth == 0 or rng.random() < 0.2:
        return rng.choice(R_LEAVES)
    roll = rng.random()
    if roll < 0.45:
        lhs = RULES[rng.choice(rules)][0]
        return "(" + lhs.format(u=rule_tree(rng, depth - 1, rules), w=rule_tree(rng, depth - 1, rules),
                                s=rule_tree(rng, depth - 1, rules)) + ")"
    if roll < 0.65:
        return rng.choice(R_UNARY).format(rule_tree(rng, depth - 1, rules))
    a, b = rule_tree(rng, depth - 1, rules), rule_tree(rng, depth - 1, rules)
    return f"({a} {rng.choice(['+', '-', '*'])} {b})"


RULE_SETUP = ["u, w, s = p.symbol('u'), p.symbol('w'), p.symbol('s')"]


def rule_case(rng, chosen):
    src = rule_tree(rng, rng.randint(1, 3), chosen)
    if rng.random() < 0.5:
        # An instance of a left side at the top, where the rule must fire.
        src = "(" + RULES[rng.choice(chosen)][0].format(u=src, w=rule_tree(rng, 1, chosen),
                                                        s=rule_tree(rng, 1, chosen)) + ")"
    rules = ", ".join(f"v.make_rule({wild_source(RULES[i][0])}, {wild_source(RULES[i][1])})" for i in chosen)
    setup = RULE_SETUP + [f"rules = [{rules}]", f"e = {src}"]
    return Case(setup, "v.simplify_with(e, rules)",
                {"src": src, "rules": chosen, "points": complex_points(rng, ["x", "y"])})


@family("rewrite_rule_value")
def gen_rewrite_rule_value(rng):
    if rng.random() < 0.5:
        chosen = [rng.choice(sorted(TERMINATING))]
    else:
        chosen = rng.sample(range(len(RULES) - 3), rng.randint(2, 3))
    return rule_case(rng, chosen)


@family("rewrite_rule_loop", budget_ms=1000)
def gen_rewrite_rule_loop(rng):
    loops = [[0, 1], [5, 17], [18, 19], [20], [18], [1, 0, 13]]
    return rule_case(rng, rng.choice(loops))


def check_rule_result(case, r, ns):
    C.require_value_expr(r)
    value = r.value
    C.require_no_free_symbols(value, ["x", "y"], "the rewritten form")
    compared = 0
    for env in case.data["points"]:
        at = decode_env(env)
        expected = complex_source_value(case.data["src"], at)
        if expected is None or abs(expected) > 10**30:
            continue  # undefined, or past where the answer's own sums keep digits at 40
        if compare_at(expected, value, at, "the rewritten form"):
            compared += 1
    chosen = case.data["rules"]
    if len(chosen) == 1 and chosen[0] in TERMINATING:
        pool = ns["p"]
        lhs = eval(wild_source(RULES[chosen[0]][0]), ns)  # noqa: S307 - the generator's own source
        rhs = eval(wild_source(RULES[chosen[0]][1]), ns)  # noqa: S307
        for node in preorder(value):
            b = structural_match(lhs, node, {})
            if b is not None and instantiate(pool, rhs, b) != node:
                raise Fail("the rule still applies in the result of a run that ends", "no match",
                           f"{node} in {value}")
    if not compared:
        raise Unchecked("the input is undefined at every sample point")


gen_rewrite_rule_value.check(check_rule_result)
gen_rewrite_rule_loop.check(check_rule_result)


# --- the Pauli and Clifford algebras ---------------------------------------------------------------


class GQ:
    """A Gaussian rational re + im·i."""

    __slots__ = ("re", "im")

    def __init__(self, re_, im_=0):
        self.re, self.im = Fraction(re_), Fraction(im_)

    def __add__(self, o):
        return GQ(self.re + o.re, self.im + o.im)

    def __mul__(self, o):
        return GQ(self.re * o.re - self.im * o.im, self.re * o.im + self.im * o.re)

    def __eq__(self, o):
        return self.re == o.re and self.im == o.im

    def __repr__(self):
        return f"{self.re}+{self.im}i"


def mat_add(a, b):
    return [[a[i][j] + b[i][j] for j in range(2)] for i in range(2)]


def mat_mul(a, b):
    return [[a[i][0] * b[0][j] + a[i][1] * b[1][j] for j in range(2)] for i in range(2)]


def scalar(c):
    return [[c, GQ(0)], [GQ(0), c]]


def mat(rows):
    return [[GQ(*z) if isinstance(z, tuple) else GQ(z) for z in row] for row in rows]


PAULI = {"sx": mat([[0, 1], [1, 0]]), "sy": mat([[0, (0, -1)], [(0, 1), 0]]), "sz": mat([[1, 0], [0, -1]])}
CLIFFORD = {"cliff_e1": mat([[1, 0], [0, -1]]), "cliff_e2": mat([[0, 1], [1, 0]])}


def matrix_value(e, gens, scalars):
    """e as a 2×2 matrix: gens maps the non-commutative symbols, scalars the commutative ones."""
    node = e.node()
    tag = node[0]
    if tag == "symbol":
        if node[1] in gens:
            return gens[node[1]]
        if node[1] in ("I", "ImagUnit"):
            return scalar(GQ(0, 1))
        if node[1] in scalars:
            return scalar(GQ(scalars[node[1]]))
        raise Unchecked(f"a symbol {node[1]} of no known value")
    if tag == "integer":
        return scalar(GQ(int(node[1])))
    if tag == "rational":
        return scalar(GQ(Fraction(int(node[1]), int(node[2]))))
    if tag == "add":
        total = scalar(GQ(0))
        for a in node[1]:
            total = mat_add(total, matrix_value(a, gens, scalars))
        return total
    if tag == "mul":
        prod = scalar(GQ(1))
        for a in node[1]:
            prod = mat_mul(prod, matrix_value(a, gens, scalars))
        return prod
    if tag == "pow" and node[2].node()[0] == "integer" and 0 <= int(node[2].node()[1]) <= 12:
        base = matrix_value(node[1], gens, scalars)
        prod = scalar(GQ(1))
        for _ in range(int(node[2].node()[1])):
            prod = mat_mul(prod, base)
        return prod
    raise Unchecked(f"a node {tag} without a matrix value")


def algebra_word(rng, names):
    """A random product, sum or power over the generators with scalar coefficients."""
    def factor():
        roll = rng.random()
        if roll < 0.55:
            return rng.choice(names)
        if roll < 0.7:
            return rng.choice(["p.integer(2)", "p.integer(-1)", "Q(1, 2)", "I", "a"])
        if roll < 0.82:
            return f"({' + '.join(rng.choice(names) for _ in range(2))})"
        if roll < 0.91:
            return f"({rng.choice(names)}*{rng.choice(names)})**{rng.randint(0, 3)}"
        return f"{rng.choice(names)}**{rng.randint(2, 3)}"

    terms = []
    for _ in range(rng.randint(1, 3)):
        fs = [factor() for _ in range(rng.randint(1, 4))]
        terms.append("*".join(fs))
    return " + ".join(terms)


def algebra_case(rng, names, call):
    scalars = {"a": str(Fraction(rng.randint(-5, 5), rng.randint(1, 3)))}
    commutative = rng.random() < 0.15
    extra = "q_generic"
    setup = [f"{n} = p.symbol({n!r}, commutative={commutative})" for n in names]
    setup.append(f"{extra} = p.symbol({extra!r}, commutative=False)")
    setup.append("a = p.symbol('a')")
    pool = names + [extra]
    src = algebra_word(rng, pool)
    setup.append(f"e = {src}")
    generic = [[(rng.randint(-3, 3), rng.randint(-2, 2)) for _ in range(2)] for _ in range(2)]
    return Case(setup, f"{call}(e)", {"commutative": commutative, "scalars": scalars, "generic": generic,
                                       "names": names})


def check_algebra(case, r, ns, table):
    C.require_value_expr(r)
    scalars = {k: Fraction(q) for k, q in case.data["scalars"].items()}
    gens = {"q_generic": mat([[tuple(z) for z in row] for row in case.data["generic"]])}
    if case.data["commutative"]:
        # Commutative symbols of the generators' names are plain numbers: the algebra must leave them.
        for i, n in enumerate(case.data["names"]):
            scalars[n] = Fraction(i + 2, 3)
    else:
        gens.update(table)
    expected = matrix_value(ns["e"], gens, scalars)
    got = matrix_value(r.value, gens, scalars)
    if expected != got:
        raise Fail("the product differs from the matrix product", str(expected), f"{got} from {r.value}")


@family("pauli_products")
def gen_pauli_products(rng):
    return algebra_case(rng, ["sx", "sy", "sz"], "v.simplify_pauli")


@gen_pauli_products.check
def check_pauli_products(case, r, ns):
    check_algebra(case, r, ns, PAULI)


@family("clifford_products")
def gen_clifford_products(rng):
    return algebra_case(rng, ["cliff_e1", "cliff_e2"], "v.simplify_clifford_orthogonal")


@gen_clifford_products.check
def check_clifford_products(case, r, ns):
    check_algebra(case, r, ns, CLIFFORD)


# --- simplification under assumptions --------------------------------------------------------------
# Forms whose rewrite holds only where an operand is positive or non-zero; the predicates refined and
# the symbols' domains decide which may happen.

GUARDED = ["v.exp(v.log({0}))", "v.sqrt({0}**2)", "v.abs({0})", "v.log({0}*{1})", "v.log({0}) + v.log({1})",
           "v.log({0}**2)", "v.log({0}**3)", "v.log({0}**Q(1, 2))", "v.log({0}*{1}**-1)", "{0}**0",
           "{0}*{0}**-1", "{0}**-1*{0}"]
OPERANDS = ["x", "x", "y", "y", "(x + 1)", "(2*x)", "(x*y)"]
GUARD_RULES = {"sqrt_of_square_positive", "abs_of_positive", "log_of_product_positive", "exp_of_log",
               "sum_of_logs", "log_of_pow", "log_of_quotient", "pow_zero_nonzero", "mul_inverse_nonzero"}
# Predicates: (engine source, the test of a point {"x": q, "y": q}). Only a positive or non-zero fact
# on an exact sub-expression authorises a guarded rewrite; a disjunction authorises none.
PREDICATES = [
    ("p.gt(x, p.integer(0))", lambda e: e["x"] > 0),
    ("p.lt(p.integer(0), x)", lambda e: e["x"] > 0),
    ("p.gt(y, p.integer(0))", lambda e: e["y"] > 0),
    ("p.pred_ne(x, p.integer(0))", lambda e: e["x"] != 0),
    ("p.pred_ne(y, p.integer(0))", lambda e: e["y"] != 0),
    ("p.ge(x, p.integer(0))", lambda e: e["x"] >= 0),
    ("p.lt(x, p.integer(0))", lambda e: e["x"] < 0),
    ("p.gt(x + 1, p.integer(0))", lambda e: e["x"] > -1),
    ("p.lt(y, p.integer(2))", lambda e: e["y"] < 2),
    ("p.pred_and([p.gt(x, p.integer(0)), p.gt(y, p.integer(0))])", lambda e: e["x"] > 0 and e["y"] > 0),
    ("p.pred_or([p.gt(x, p.integer(0)), p.gt(y, p.integer(0))])", lambda e: e["x"] > 0 or e["y"] > 0),
    ("p.pred_not(p.le(x, p.integer(0)))", lambda e: e["x"] > 0),
    ("p.gt(x*y, p.integer(0))", lambda e: e["x"] * e["y"] > 0),
]
CALLS = {
    "a.simplify(e)": True, "v.simplify_log_exp(e, a)": True, "v.simplify_log_exp(e)": False,
    "v.simplify_with(e, [])": False, "RW.under(a, v.simplify, e)": True, "RW.under(a, v.simplify_log_exp, e)": True,
    "RW.under(a, v.simplify_auto, e)": True, "RW.popped(a, v.simplify_log_exp, e)": False,
    "RW.other_pool(v.simplify_log_exp, e)": False,
}


def under(assumptions, fn, e):
    """fn(e) with the assumptions pushed as the ambient frame of this thread."""
    import veltrane

    with veltrane.context(assumptions=assumptions):
        return fn(e)


def popped(assumptions, fn, e):
    """fn(e) after the assumptions were pushed and popped again."""
    import veltrane

    veltrane.push_assumptions(assumptions)
    veltrane.pop_assumptions()
    return fn(e)


def other_pool(fn, e):
    """fn(e) under a frame that states x > 0 and y > 0 for another pool."""
    import veltrane

    q = veltrane.ExprPool()
    b = veltrane.Assumptions(q)
    for nm in ("x", "y"):
        b.refine(q.gt(q.symbol(nm), q.integer(0)))
    return under(b, fn, e)


def refine_all(a, preds):
    """Refines a with each predicate in turn: per predicate True, or the code of its refusal."""
    import veltrane

    out = []
    for pr in preds:
        try:
            a.refine(pr)
            out.append(True)
        except veltrane.VeltraneError as err:
            out.append(getattr(err, "code", "") or "uncoded")
    return out


GRID = [{"x": Fraction(i, 4), "y": Fraction(j, 4)} for i in range(-12, 13, 2) for j in range(-12, 13, 3)] + \
    [{"x": Fraction(i, 7), "y": Fraction(j, 9)} for i in (-3, -1, 1, 4) for j in (-5, -2, 1, 8)]


def region_points(preds, domains, points=GRID):
    return [e for e in points if all(pr[1](e) for pr in preds) and all(domain_holds(domains.get(k), e[k]) for k in e)]


def domain_holds(dom, g):
    return dom is None or (dom == "Positive" and g > 0) or (dom == "NonZero" and g != 0)


@family("assumptions_guarded")
def gen_assumptions_guarded(rng):
    pieces = []
    for _ in range(rng.randint(1, 3)):
        g = rng.choice(GUARDED).format(rng.choice(OPERANDS), rng.choice(OPERANDS))
        pieces.append(g if rng.random() < 0.8 else f"v.sin({g})")
    src = " + ".join(pieces)
    domains = {}
    setup = ["import test_random_rewrite as RW"]
    for var in ("x", "y"):
        if rng.random() < 0.2:
            domains[var] = rng.choice(["Positive", "NonZero"])
            setup.append(f"{var} = p.symbol('{var}', v.Domain.{domains[var]})")
    preds = rng.sample(range(len(PREDICATES)), rng.randint(0, 3))
    setup += ["a = v.Assumptions(p)",
              f"kept = RW.refine_all(a, [{', '.join(PREDICATES[i][0] for i in preds)}])", f"e = {src}"]
    call = rng.choice(sorted(CALLS))
    points = []
    for _ in range(24):
        points.append({nm: str(sample_rational(rng)) for nm in ("x", "y")})
    return Case(setup, call, {"src": src, "preds": preds, "domains": domains, "call": call, "points": points})


@gen_assumptions_guarded.check
def check_assumptions_guarded(case, r, ns):
    C.require_value_expr(r)
    preds = [PREDICATES[i] for i in case.data["preds"]]
    domains = case.data["domains"]
    accepted = []
    for pr, k in zip(preds, ns["kept"]):
        if k is True:
            accepted.append(pr)
        elif region_points(accepted + [pr], domains):
            raise Fail(f"refining with {pr[0]} was refused though the predicates hold together", "accepted",
                       str(k))
    # The region the call may assume: the accepted predicates (when it reads them) and the domains.
    region = region_points(accepted if CALLS[case.data["call"]] else [], domains)
    for step in r.steps:
        if step.get("rule") not in GUARD_RULES:
            continue
        for cond in step.get("side_conditions") or []:
            for env in region:
                try:
                    ok = O.condition_holds(cond, {k: C.mp_of(q) for k, q in env.items()})
                except O.NotAValue:
                    raise Unchecked(f"an unreadable condition {cond}") from None
                if not ok:
                    raise Fail(f"the guarded rewrite {step['rule']} ran on the condition {cond}, which fails at "
                               f"{C.fmt_env(env)} where the assumptions hold", "no rewrite",
                               f"{step['before']} -> {step['after']}")
    compared = 0
    for env in region_points(accepted if CALLS[case.data["call"]] else [], domains,
                             [{k: Fraction(q) for k, q in env.items()} for env in case.data["points"]]):
        expected = O.source_value(case.data["src"], env)
        if expected is None:
            continue
        if compare_at(expected, r.value, {k: C.mp_of(s) for k, s in env.items()}, "the simplified form"):
            compared += 1
    if not compared:
        raise Unchecked("the input is not real and defined at any sample point of the region")


# --- ambient frames and the sign queries of limit --------------------------------------------------
# Limits at +∞ whose value turns on the sign of the parameter a: the pushed frames decide it, a frame
# of another pool or a popped one must not, and an answer must hold at every a the frames allow.

LIMIT_FORMS = [
    ("v.exp(a*x)", lambda q: mpmath.inf if q > 0 else (mpmath.mpf(1) if q == 0 else mpmath.mpf(0))),
    ("v.atan(a*x)", lambda q: mp.pi / 2 * (1 if q > 0 else -1 if q < 0 else 0)),
    ("v.exp(-a*x)*x**2", lambda q: mpmath.mpf(0) if q > 0 else mpmath.inf),
    ("v.tanh(a*x)", lambda q: mpmath.mpf((q > 0) - (q < 0))),
    ("a*x", lambda q: mpmath.inf if q > 0 else (-mpmath.inf if q < 0 else mpmath.mpf(0))),
    ("(a*x + 1)/(x + 2)", lambda q: C.mp_of(q)),
    ("v.exp(a*x)/(1 + v.exp(a*x))",
     lambda q: mpmath.mpf(1) if q > 0 else (mpmath.mpf(1) / 2 if q == 0 else mpmath.mpf(0))),
    ("x**2*v.exp(a*x) + x", lambda q: mpmath.inf),
]
# Frame predicates on a: (source, the test of a value).
A_PREDICATES = [
    ("p.gt(a, p.integer(0))", lambda q: q > 0), ("p.lt(p.integer(0), a)", lambda q: q > 0),
    ("p.lt(a, p.integer(0))", lambda q: q < 0), ("p.ge(a, p.integer(0))", lambda q: q >= 0),
    ("p.pred_ne(a, p.integer(0))", lambda q: q != 0), ("p.lt(a, p.integer(5))", lambda q: q < 5),
    ("p.pred_eq(a, p.integer(2))", lambda q: q == 2), ("p.pred_eq(Q(-1, 2), a)", lambda q: q == Fraction(-1, 2)),
    ("p.gt(a, p.integer(1))", lambda q: q > 1),
]
A_VALUES = [Fraction(-3), Fraction(-1, 2), Fraction(0), Fraction(1, 2), Fraction(1), Fraction(2), Fraction(3),
            Fraction(7)]


def stacked(frames, fn, *args):
    """fn(*args) with the Assumptions objects pushed in order (the last one newest) and popped after."""
    import veltrane

    pushed = 0
    try:
        for f in frames:
            veltrane.push_assumptions(f)
            pushed += 1
        return fn(*args)
    finally:
        for _ in range(pushed):
            veltrane.pop_assumptions()


def foreign(fn, *args):
    """fn(*args) under a frame that fixes a > 0 for a symbol a of another pool."""
    import veltrane

    q = veltrane.ExprPool()
    b = veltrane.Assumptions(q)
    b.refine(q.gt(q.symbol("a"), q.integer(0)))
    return stacked([b], fn, *args)


@family("assumptions_limit")
def gen_assumptions_limit(rng):
    form = rng.randrange(len(LIMIT_FORMS))
    setup = ["import test_random_rewrite as RW", f"f = {LIMIT_FORMS[form][0]}"]
    mode = rng.choice(["frames", "frames", "frames", "none", "foreign", "popped"])
    preds = []
    if mode == "frames":
        # One to three frames, each one predicate, all true together at some value of a.
        while True:
            preds = rng.sample(range(len(A_PREDICATES)), rng.randint(1, 3))
            if any(all(A_PREDICATES[i][1](q) for i in preds) for q in A_VALUES):
                break
        for j, i in enumerate(preds):
            setup.append(f"F{j} = v.Assumptions(p)\nF{j}.refine({A_PREDICATES[i][0]})")
        call = f"RW.stacked([{', '.join(f'F{j}' for j in range(len(preds)))}], v.limit, f, x, oo)"
    elif mode == "none":
        call = "v.limit(f, x, oo)"
    elif mode == "foreign":
        call = "RW.foreign(v.limit, f, x, oo)"
    else:
        setup.append("F0 = v.Assumptions(p)\nF0.refine(p.gt(a, p.integer(0)))\nRW.stacked([F0], str, x)")
        call = "v.limit(f, x, oo)"
    return Case(setup, call, {"form": form, "preds": preds})


@gen_assumptions_limit.check
def check_assumptions_limit(case, r, ns):
    C.require_value_expr(r)
    truth = LIMIT_FORMS[case.data["form"]][1]
    allowed = [q for q in A_VALUES if all(A_PREDICATES[i][1](q) for i in case.data["preds"])]
    # An equation fixes a, and an answer may then be written with the value in place of a.
    C.require_no_free_symbols(r.value, ["a"], "the limit")
    for q in allowed:
        want = truth(q)
        with mp.workdps(40):
            try:
                got = O.value(r.value, {"a": C.mp_of(q)}, 40)
            except (O.Undefined, O.NotAValue) as err:
                raise Fail(f"the limit has no value at a = {q} ({err})", O.fmt(want), str(r.value)) from None
            same = (got == want) if mpmath.isinf(want) or (not isinstance(got, mpmath.mpc) and mpmath.isinf(got)) \
                else O.close(want, got, mpmath.mpf(10) ** -25, mpmath.mpf(10) ** -30)
        if not same:
            raise Fail(f"the limit is wrong at a = {q}, which the frames allow", O.fmt(want),
                       f"{O.fmt(got)} from {r.value}")


# --- the e-graph simplifier under its options ------------------------------------------------------

E_SHAPES = ["v.sin({0})**2 + v.cos({0})**2", "v.exp({0})*v.exp({1})", "v.log(v.exp({0}))", "v.exp(v.log({0}))",
            "{0}*{1} - {1}*{0}", "({0} + {1})**2 - {0}**2", "v.sqrt({0}**2)", "{0}/{0}",
            "v.cosh({0})**2 - v.sinh({0})**2",
            "v.log({0}*{1})", "v.tan({0})*v.cos({0})", "2*v.sin({0})*v.cos({0})", "{0}**0", "v.log({0}) + v.log({1})"]


def egraph_tree(rng, depth):
    if depth == 0 or rng.random() < 0.25:
        return rng.choice(R_LEAVES)
    if rng.random() < 0.5:
        return "(" + rng.choice(E_SHAPES).format(egraph_tree(rng, depth - 1), egraph_tree(rng, depth - 1)) + ")"
    if rng.random() < 0.5:
        return rng.choice(R_UNARY).format(egraph_tree(rng, depth - 1))
    return f"({egraph_tree(rng, depth - 1)} {rng.choice(['+', '-', '*', '/'])} {egraph_tree(rng, depth - 1)})"


@family("egraph_config_value")
def gen_egraph_config_value(rng):
    src = egraph_tree(rng, rng.randint(1, 3))
    opts = []
    for name, hi in (("shrink_iters", 7), ("explore_iters", 5), ("const_fold_iters", 4)):
        if rng.random() < 0.6:
            opts.append(f"{name}={rng.randint(0, hi)}")
    for name in ("node_limit", "iter_limit"):
        if rng.random() < 0.3:
            opts.append(f"{name}={rng.choice([0, 1, 5, 40, 400])}")
    for name in ("include_trig_rules", "include_log_exp_rules", "disjoint_schedule"):
        if rng.random() < 0.4:
            opts.append(f"{name}={rng.random() < 0.5}")
    points = [{nm: str(sample_rational(rng)) for nm in ("x", "y")} for _ in range(8)]
    setup = [f"e = {src}", f"cfg = v.EgraphConfig({', '.join(opts)})"]
    return Case(setup, "v.simplify_egraph_with(e, cfg)", {"src": src, "points": points,
                                                          "node_limit_zero": "node_limit=0" in opts})


@gen_egraph_config_value.check
def check_egraph_config_value(case, r, ns):
    C.require_value_expr(r)
    # (An input with a negative power goes to the rule engine before the limit is looked at: a zero
    # base there makes the e-graph's cancellation unsound.)
    if case.data["node_limit_zero"] and "/" not in case.data["src"] and "**-" not in case.data["src"]:
        if r.value != ns["e"] or [s.get("rule") for s in r.steps] != ["egraph_node_limit_exceeded"]:
            raise Fail("a node limit of 0 must return the input with the one node-limit step",
                       str(ns["e"]), f"{r.value} {[s.get('rule') for s in r.steps]}")
    C.require_no_free_symbols(r.value, ["x", "y"], "the simplified form")
    compared = 0
    for env in case.data["points"]:
        q = {k: Fraction(s) for k, s in env.items()}
        expected = O.source_value(case.data["src"], q)
        if expected is None:
            continue
        if compare_at(expected, r.value, {k: C.mp_of(s) for k, s in q.items()}, "the simplified form"):
            compared += 1
    if not compared:
        raise Unchecked("the input is not real and defined at any sample point")


# --- the strategy report ---------------------------------------------------------------------------


def graph_shape(e):
    """(distinct nodes, height) of e's graph; the children are those of the level walk."""
    heights = {}

    def height(s):
        if s in heights:
            return heights[s]
        node = s.node()
        kids = []
        if node[0] in ("add", "mul"):
            kids = node[1]
        elif node[0] == "pow":
            kids = [node[1], node[2]]
        elif node[0] == "func":
            kids = node[2]
        h = 1 + max((height(c) for c in kids), default=-1)
        heights[s] = h
        return h

    top = height(e)
    return len(heights), top


@family("simplify_strategy_shape")
def gen_simplify_strategy_shape(rng):
    n = rng.choice([1, 2, 7, 14, 15, 16, 20, 30, rng.randint(1, 60)])
    names = ", ".join(f"'s{i}'" for i in range(n))
    shape = rng.choice(["sum", "nested", "shared", "chain"])
    setup = [f"syms = [p.symbol(nm) for nm in [{names}]]"]
    if shape == "sum":
        setup.append("e = p.add(syms) if len(syms) > 1 else syms[0]")
    elif shape == "nested":
        k = rng.randint(1, 4)
        setup.append(f"e = p.add([v.sin(p.add(syms[i::{k}])) if len(syms[i::{k}]) > 1 else syms[i] "
                     f"for i in range(min({k}, len(syms)))] + [x])")
    elif shape == "shared":
        setup.append("t = p.add(syms + [x])")
        setup.append(f"e = p.mul([t, v.exp(t), t**{rng.randint(2, 5)}])")
    else:
        setup.append("e = syms[0]")
        setup.append(f"for i in range({rng.randint(1, 12)}):\n    e = v.sin(e + syms[i % len(syms)])")
    # The wide probe: a sum of 40 symbols, 41 nodes on 2 levels, is fork-join exactly when the pool has
    # at least 8 threads.
    setup.append("probe = p.add([p.symbol(f'w{i}') for i in range(40)])")
    return Case(setup, "(v.simplify_strategy(e), v.simplify_strategy(probe))")


@gen_simplify_strategy_shape.check
def check_simplify_strategy_shape(case, r, ns):
    answer, probe = r
    if answer not in ("level_scheduled", "fork_join") or probe not in ("level_scheduled", "fork_join"):
        raise Fail("the strategy is not one of the two names", "level_scheduled or fork_join", str(r))
    count, height = graph_shape(ns["e"])
    if probe == "level_scheduled":
        # Fewer than 8 threads: every expression is level-scheduled.
        if answer != "level_scheduled":
            raise Fail("with fewer than 8 threads every expression is level-scheduled", "level_scheduled", answer)
        return
    want = "level_scheduled" if Fraction(count, height + 1) < 8 else "fork_join"
    if answer != want:
        raise Fail(f"{count} nodes on {height + 1} levels", want, answer)


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_rewrite(request, family, index):
    assert_verdict(verdict_for(request, family, index))


def test_an_answer_past_every_digit_is_no_sample_but_a_true_pole_fails():
    import veltrane as v

    p = v.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    # cos(x + y) = cos 1 written out as a difference of products near 10^868588: 0 at 40 digits.
    written_out = (v.cos(x) * v.cos(y) - v.sin(x) * v.sin(y)) ** -1
    far = {"x": mpmath.mpc(0, 2 * 10**6), "y": mpmath.mpc(1, -2 * 10**6)}
    assert result_value(written_out, far, "the answer") is None
    assert abs(result_value(written_out, {"x": mpmath.mpf(0), "y": mpmath.mpf(1)}, "the answer")
               - 1 / mpmath.cos(1)) < mpmath.mpf(10) ** -30
    with pytest.raises(Fail):
        result_value((x * y - 1) ** -1, {"x": mpmath.mpf(2), "y": mpmath.mpf(1) / 2}, "the answer")
