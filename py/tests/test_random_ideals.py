"""Random ideals, elimination and real algebra: primary decompositions of
monomial, principal and zero-dimensional ideals (unit and zero ideals,
repeated factors, embedded components among them), triangular
decompositions of zero-dimensional systems, parametric Gröbner bases read
at parameter values (also where a leading coefficient vanishes), lex
elimination ideals, bases of raw polynomial lists, sparse interpolation
modulo a prime, subresultant sequences, the projection and lifting steps of
the cylindrical decomposition, and satisfiability of boolean and
one-variable real formulas. The oracle is pure Python: Buchberger's
algorithm in Fractions (ideal intersections through a tag variable,
membership of powers for radicals), roots of triangular sets with mpmath
at high precision, minors of Sylvester matrices, Sylvester resultants,
Sturm sequences, exact evaluation modulo p and truth tables."""

import itertools
from fractions import Fraction

import pytest

import random_oracle as O
from random_checks import expr_source_of_fraction as qsrc
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for

VARIABLES = ["x", "y", "z"]


def code_of(err):
    return getattr(err, "code", "") or ""


# --- sparse polynomials: {exponent tuple: Fraction} -------------------------------------------------


def mono(e, c=1):
    return {tuple(e): Fraction(c)}


def var_poly(i, n, c=0):
    """x_i − c over n variables."""
    e = [0] * n
    e[i] = 1
    return O.mpoly_add(mono(e), {(0,) * n: Fraction(-c)} if c else {})


def mpoly_pow(f, k, n):
    out = {(0,) * n: Fraction(1)}
    for _ in range(k):
        out = O.mpoly_mul(out, f)
    return out


def random_mpoly(rng, nvars, max_degree, max_terms, coeffs=(-3, -2, -1, 1, 1, 2, 3, 5), dens=(1, 1, 1, 2, 3)):
    poly = {}
    for _ in range(rng.randint(1, max_terms)):
        e = [0] * nvars
        for _ in range(rng.randint(0, max_degree)):
            e[rng.randrange(nvars)] += 1
        poly = O.mpoly_add(poly, {tuple(e): Fraction(rng.choice(coeffs), rng.choice(dens))})
    return poly


def mpoly_source(poly, names):
    terms = []
    for e, c in sorted(poly.items(), reverse=True):
        factors = [qsrc(c)] + [nm if d == 1 else f"{nm}**{d}" for nm, d in zip(names, e) if d]
        terms.append("*".join(factors))
    return " + ".join(terms) if terms else "p.integer(0)"


def fmt_mpoly(poly, names):
    terms = []
    for e, c in sorted(poly.items(), reverse=True):
        terms.append("*".join([f"({c})"] + [nm if d == 1 else f"{nm}^{d}" for nm, d in zip(names, e) if d]))
    return " + ".join(terms) or "0"


def fmt_basis(basis, names):
    return "[" + ", ".join(fmt_mpoly(g, names) for g in basis) + "]"


def encode(poly):
    return [[list(e), str(c)] for e, c in poly.items()]


def decode(terms):
    return {tuple(e): Fraction(c) for e, c in terms}


def gb_terms(g, n):
    """The terms of a GbPoly as a sparse polynomial over n slots."""
    out = {}
    for e, c in g.terms():
        e = tuple(e) + (0,) * (n - len(e))
        out = O.mpoly_add(out, {e: Fraction(c)})
    return out


def basis_of(gb, n):
    return [gb_terms(g, n) for g in gb.polynomials()]


def reduced(polys, order="lex", steps=4000):
    try:
        return O.reduced_groebner_basis([f for f in polys if f], order, max_steps=steps)
    except O.TooLong as err:
        raise Unchecked(str(err)) from None


def in_ideal(f, gb, order="lex"):
    return not O.mpoly_remainder(f, gb, O.monomial_key(order)) if gb else not f


def is_unit(gb):
    """A basis holding a nonzero constant."""
    return any(g and all(not any(e) for e in g) for g in gb)


def intersect(gb1, gb2, names, ns):
    """The intersection of two ideals (given by bases over names): the part
    free of t of t·I + (1 − t)·J, read off the engine's lex basis over
    (t, names); its own family checks that basis against Buchberger's."""
    import veltrane
    tnames = ["t"] + list(names)

    def lift(f):
        return {(0,) + e: c for e, c in f.items()}
    t = mono((1,) + (0,) * len(names))
    polys = [O.mpoly_mul(lift(f), t) for f in gb1]
    polys += [O.mpoly_add(lift(f), O.mpoly_mul(lift(f), t), Fraction(-1)) for f in gb2]
    exprs = [eval(mpoly_source(f, tnames), ns) for f in polys]  # noqa: S307 - the oracle's own source
    try:
        with veltrane.context(budget=veltrane.Budget(wall_ms=3000)):
            both = veltrane.GroebnerBasis.compute(exprs, [ns[nm] for nm in tnames], "lex")
    except veltrane.VeltraneError as err:
        raise Unchecked(f"the intersection's basis: {code_of(err)}") from None
    return [{e[1:]: c for e, c in g.items()} for g in basis_of(both, len(tnames)) if all(e[0] == 0 for e in g)]


# --- primary decomposition --------------------------------------------------------------------------

# Irreducible factors over ℚ in (x, y): the principal ideals' building blocks.
FACTORS_XY = [{(1, 0): 1}, {(0, 1): 1}, {(1, 0): 1, (0, 1): 1}, {(1, 0): 1, (0, 0): -1},
              {(0, 2): 1, (0, 0): -2}, {(2, 0): 1, (0, 1): 1}, {(1, 1): 1, (0, 0): 1},
              {(1, 0): 1, (0, 2): -1}, {(2, 0): 1, (0, 2): 1, (0, 0): -1}]


def shape_component(rng, n):
    """A lex basis in shape position, x_i − h_i(x_last) and h(x_last)^k with
    h irreducible (linear or quadratic): a primary ideal."""
    last = n - 1
    h = var_poly(last, n, rng.randint(-3, 3)) if rng.random() < 0.5 else O.mpoly_add(
        mono([0] * last + [2]), {(0,) * n: Fraction(-rng.choice([2, 3, 5, -1]))})
    gens = [mpoly_pow(h, rng.choice([1, 1, 2, 3]), n)]
    for i in range(last):
        tail = {}
        for d in range(rng.randint(0, 2)):
            tail = O.mpoly_add(tail, mono([0] * last + [d], rng.randint(-3, 3)))
        gens.append(O.mpoly_add(var_poly(i, n), tail, Fraction(-1)))
    return gens, h


@family("ideal_primary_decomposition", budget_ms=4000)
def gen_ideal_primary_decomposition(rng):
    shape = rng.choice(["monomial", "monomial", "principal", "principal", "shape", "split", "unit", "zero",
                        "embedded", "points", "shifted"])
    n = 2 if shape in ("principal", "embedded", "points", "shifted") else rng.choice([2, 2, 3])
    names = VARIABLES[:n]
    if shape == "monomial":
        gens = []
        for _ in range(rng.randint(1, 4)):
            e = [rng.choice([0, 0, 1, 2, 3]) for _ in range(n)]
            gens.append(mono(e, rng.choice([1, 2, -3])))
    elif shape == "principal":
        f = {(0, 0): Fraction(rng.choice([1, 2, -1, 6]))}
        for _ in range(rng.randint(1, 3)):
            g = {e: Fraction(c) for e, c in rng.choice(FACTORS_XY).items()}
            f = O.mpoly_mul(f, mpoly_pow(g, rng.choice([1, 1, 2, 3]) if len(g) < 3 else rng.choice([1, 2]), 2))
        gens = [f] if rng.random() < 0.7 else [f, O.mpoly_mul(f, random_mpoly(rng, 2, 1, 2))]
    elif shape == "shape":
        gens, _ = shape_component(rng, n)
    elif shape == "split":
        # h1^a · h2^b in the last variable with distinct h1, h2: a split into
        # two shape-position components.
        gens, h1 = shape_component(rng, n)
        c = rng.randint(4, 7)
        h2 = var_poly(n - 1, n, c)
        gens[0] = O.mpoly_mul(gens[0], mpoly_pow(h2, rng.choice([1, 2]), n))
    elif shape == "embedded":
        # x^a·y^b-type ideals whose decomposition has an embedded (x, y)-primary part.
        a, b = rng.randint(1, 3), rng.randint(1, 3)
        gens = [mono([a + 1, b]), mono([a, b + 1])]
        if rng.random() < 0.5:
            gens.append(mono([a + 3, 0]))
    elif shape == "points":
        # The product of the maximal ideals of two or three rational points
        # (their intersection, as they are coprime), some sharing a coordinate.
        pts = [(rng.randint(-2, 2), rng.randint(-2, 2)) for _ in range(rng.randint(2, 3))]
        gens = [{(0, 0): Fraction(1)}]
        for px, py in pts:
            gens = [O.mpoly_mul(g, m) for g in gens for m in (var_poly(0, 2, px), var_poly(1, 2, py))]
    elif shape == "shifted":
        # A monomial ideal moved to the point (c, d): x → x − c, y → y − d.
        c, d = rng.randint(-2, 2), rng.randint(-2, 2)
        gens = []
        for _ in range(rng.randint(1, 3)):
            i, j = rng.randint(0, 2), rng.randint(0, 2)
            gens.append(O.mpoly_mul(mpoly_pow(var_poly(0, 2, c), i, 2), mpoly_pow(var_poly(1, 2, d), j, 2)))
    elif shape == "unit":
        gens = [random_mpoly(rng, n, 2, 3)] + [mono([0] * n, rng.choice([1, -2, Fraction(1, 3)]))]
        if rng.random() < 0.5:
            gens = [var_poly(0, n), var_poly(0, n, 1)]
    else:
        gens = [{}]
    if rng.random() < 0.2 and gens[0]:
        gens.append(dict(gens[0]))  # a repeated generator
    rng.shuffle(gens)
    call = f"v.primary_decomposition([{', '.join(mpoly_source(g, names) for g in gens)}], [{', '.join(names)}])"
    return Case([], call, {"gens": [encode(g) for g in gens], "names": names, "shape": shape})


@gen_ideal_primary_decomposition.check
def check_ideal_primary_decomposition(case, r, ns):
    names = case.data["names"]
    n = len(names)
    gens = [decode(g) for g in case.data["gens"]]
    ideal = reduced(gens)
    if not isinstance(r, list):
        raise Fail("the decomposition is not a list", got=repr(r))
    comps = []
    for c in r:
        q, pr = c.primary(), c.associated_prime()
        for gb in (q, pr):
            if gb.order != "lex" or [s.node()[1] for s in gb.variables()] != names:
                raise Fail("a component basis is not a lex basis over the call's variables", names,
                           f"{gb.order} {gb.variables()}")
        comps.append((basis_of(q, n), basis_of(pr, n)))
    shown = "; ".join(f"Q={fmt_basis(q, names)} P={fmt_basis(p, names)}" for q, p in comps)
    if is_unit(ideal):
        if comps:
            raise Fail("the unit ideal was given primary components", "[]", shown)
        return
    if not comps:
        raise Fail("a proper ideal was given no primary component", "components", "[]")
    inter = None
    for qgens, pgens in comps:
        q, pr = reduced(qgens), reduced(pgens)
        if is_unit(q) or is_unit(pr):
            raise Fail("a primary component or its prime is the unit ideal", got=shown)
        for f in gens:
            if not in_ideal(f, q):
                raise Fail("a component does not contain the ideal", fmt_mpoly(f, names), shown)
        for f in q:
            if not in_ideal(f, pr):
                raise Fail("a component is not inside its associated prime", fmt_mpoly(f, names), shown)
        # The prime lies in the radical of the component: a power of each
        # of its generators lies in the component.
        for g in pr:
            power, k = g, 1
            while not in_ideal(power, q):
                k += 1
                if k > 16:
                    raise Fail("a generator of the stated prime has no power in the component",
                               fmt_mpoly(g, names), shown)
                power = O.mpoly_mul(power, g)
        if case.data["shape"] in ("monomial", "embedded"):
            # The prime of a monomial primary ideal is generated by variables.
            if any(len(g) != 1 or sum(next(iter(g))) != 1 for g in pr):
                raise Fail("the prime of a monomial component is not generated by variables", got=shown)
        inter = q if inter is None else inter
        if inter is not q:
            if all(len(b) == 1 for b in (inter, q)):
                # Two principal ideals: the product of the generators lies
                # in their intersection (it is the intersection when they
                # are coprime, as distinct primary components are).
                inter = [O.mpoly_mul(inter[0], q[0])]
            else:
                inter = intersect(inter, q, names, ns)
    for f in inter:
        if not in_ideal(f, ideal):
            raise Fail("the intersection of the components is larger than the ideal", fmt_basis(ideal, names),
                       f"{fmt_mpoly(f, names)} is in every component   {shown}")


@gen_ideal_primary_decomposition.refusal
def refusal_ideal_primary_decomposition(case, err, ns):
    if case.data["shape"] in ("monomial", "principal", "embedded", "shape", "unit", "zero") \
            or code_of(err) not in ("E-IDEAL-006", "E-IDEAL-003"):
        raise Fail("refused an ideal of a certified class", "components", f"{code_of(err)}: {err}")


# --- triangular decomposition ---------------------------------------------------------------------------


def mp_poly_at(f, point, skip=None):
    """f at a point (mpmath numbers; None for the slot kept symbolic)."""
    import mpmath
    total = mpmath.mpc(0)
    for e, c in f.items():
        t = mpmath.mpf(c.numerator) / c.denominator
        for xi, d in zip(point, e):
            if d:
                t *= xi ** d
        total += t
    return total


def univariate_in(f, slot, point):
    """The coefficients (highest first) of f in the variable at slot with
    the others at point (mpmath)."""
    import mpmath
    deg = max((e[slot] for e in f), default=0)
    coeffs = [mpmath.mpc(0)] * (deg + 1)
    for e, c in f.items():
        t = mpmath.mpf(c.numerator) / c.denominator
        for i, (xi, d) in enumerate(zip(point, e)):
            if d and i != slot:
                t *= xi ** d
        coeffs[deg - e[slot]] += t
    return coeffs


def triangular_zeros(polys, n, free_value):
    """The zeros of a triangular set (each polynomial has its main variable,
    the first slot it has a positive degree in), solved from the last
    variable up; free variables take free_value. Points where an initial
    vanishes are dropped."""
    import mpmath
    by_main = {}
    for f in polys:
        main = min(i for e in f for i, d in enumerate(e) if d) if any(any(e) for e in f) else None
        if main is None:
            return []  # a nonzero constant: no zeros
        if main in by_main:
            raise Fail("two chain polynomials have the same main variable")
        by_main[main] = f
    points = [[None] * n]
    for slot in reversed(range(n)):
        nxt = []
        for pt in points:
            if slot not in by_main:
                nxt.append(pt[:slot] + [mpmath.mpc(free_value)] + pt[slot + 1:])
                continue
            f = by_main[slot]
            if all(all(d == 0 for i, d in enumerate(e) if i != slot) for e in f):
                # Univariate with rational coefficients: its square-free
                # part, whose roots converge.
                exact = [Fraction(0)] * (max(e[slot] for e in f) + 1)
                for e, c in f.items():
                    exact[e[slot]] += c
                f = {tuple(i if j == slot else 0 for j in range(n)): c
                     for i, c in enumerate(O.poly_squarefree(exact)) if c}
            coeffs = univariate_in(f, slot, pt)
            if abs(coeffs[0]) < mpmath.mpf(10) ** -30:
                continue
            if len(coeffs) == 1:
                continue
            try:
                roots = mpmath.polyroots(coeffs, maxsteps=400, extraprec=400) if len(coeffs) > 2 else \
                    [-coeffs[1] / coeffs[0]]
            except mpmath.libmp.NoConvergence:
                raise Unchecked("the roots of a chain polynomial did not converge") from None
            for root in roots:
                nxt.append(pt[:slot] + [mpmath.mpc(root)] + pt[slot + 1:])
        points = nxt
    return points


@family("ideal_triangularize", budget_ms=4000)
def gen_ideal_triangularize(rng):
    """A triangular system T_last(x_last), …, T_0(x_0, …) with constant leading
    coefficients, scrambled by adding multiples of the lower equations."""
    n = rng.choice([2, 2, 3])
    names = VARIABLES[:n]
    shape = rng.choice(["points", "points", "repeated", "irrational", "inconsistent", "initial"])
    tri = []
    for slot in reversed(range(n)):
        deg = rng.choice([1, 1, 2]) if slot < n - 1 else rng.choice([1, 2, 3])
        f = mono([0] * slot + [deg] + [0] * (n - slot - 1))
        for _ in range(rng.randint(1, 3)):
            e = [0] * n
            e[slot] = rng.randint(0, deg - 1)
            for j in range(slot + 1, n):
                e[j] = rng.randint(0, 1)
            f = O.mpoly_add(f, mono(e, rng.randint(-3, 3)))
        if slot == n - 1 and shape in ("points", "repeated"):
            # A product of linear factors, one of them squared in "repeated".
            roots = [rng.randint(-3, 3) for _ in range(rng.randint(1, 3))]
            if shape == "repeated":
                roots.append(roots[0])
            f = {(0,) * n: Fraction(1)}
            for c in roots:
                f = O.mpoly_mul(f, var_poly(slot, n, c))
        if shape == "initial" and slot < n - 1:
            # A leading coefficient x_last − c that vanishes at a root when
            # c is one: no solution there unless the rest vanishes too.
            f = O.mpoly_mul(f, var_poly(n - 1, n, rng.randint(-3, 3)))
            f = O.mpoly_add(f, mono([0] * n, rng.choice([1, -1, 2])))
        tri.append(f)
    eqs = [dict(f) for f in tri]
    for i in range(1, len(eqs)):
        for j in range(i):
            if rng.random() < 0.5:
                eqs[j] = O.mpoly_add(eqs[j], O.mpoly_mul(eqs[i], random_mpoly(rng, n, 1, 2)))
    if shape == "inconsistent":
        eqs.append(O.mpoly_add(tri[0], {(0,) * n: Fraction(rng.choice([1, -2]))}))
    rng.shuffle(eqs)
    call = f"v.triangularize([{', '.join(mpoly_source(g, names) for g in eqs)}], [{', '.join(names)}])"
    return Case([], call, {"eqs": [encode(g) for g in eqs], "tri": [encode(g) for g in tri], "names": names,
                           "shape": shape})


def close_points(a, b, tol):
    return all(abs(u - w) < tol for u, w in zip(a, b))


@gen_ideal_triangularize.check
def check_ideal_triangularize(case, r, ns):
    import mpmath
    names = case.data["names"]
    n = len(names)
    eqs = [decode(g) for g in case.data["eqs"]]
    with mpmath.workdps(60):
        if case.data["shape"] == "inconsistent":
            want = []
        else:
            want = triangular_zeros([decode(g) for g in case.data["tri"]], n, 0)
        chains = []
        for ch in r:
            if [s.node()[1] for s in ch.variables()] != names:
                raise Fail("a chain over other variables", str(names), str(ch.variables()))
            chains.append([gb_terms(g, n) for g in ch.polys()])
        shown = " | ".join(fmt_basis(c, names) for c in chains)
        got = []
        for c in chains:
            for free in (Fraction(3, 7), Fraction(-5, 11)):
                for pt in triangular_zeros(c, n, free):
                    scale = max([1] + [abs(u) for u in pt]) ** 6
                    for f in eqs:
                        if abs(mp_poly_at(f, pt)) > mpmath.mpf(10) ** -15 * scale:
                            raise Fail("a zero of a chain is not a zero of the system",
                                       fmt_mpoly(f, names) + " = 0", f"{[mpmath.nstr(u, 8) for u in pt]}   {shown}")
                    got.append(pt)
        for pt in want:
            if not any(close_points(pt, q, mpmath.mpf(10) ** -8) for q in got):
                raise Fail("a zero of the system is a zero of no chain", str([mpmath.nstr(u, 10) for u in pt]),
                           shown or "[]")


@gen_ideal_triangularize.refusal
def refusal_ideal_triangularize(case, err, ns):
    if code_of(err) != "E-SOLVE-004":
        raise Fail("refused a polynomial system", "chains", f"{code_of(err)}: {err}")


# --- parametric Gröbner bases ---------------------------------------------------------------------------


@family("ideal_parametric_specialize", budget_ms=4000)
def gen_ideal_parametric_specialize(rng):
    """Polynomials in x, y whose coefficients are affine in the parameters
    a (and b), read at parameter values that often zero a coefficient."""
    nparams = rng.choice([1, 1, 2])
    pnames = ["a", "b"][:nparams]
    names = ["x", "y"]
    polys = []
    for _ in range(rng.randint(1, 3)):
        f = {}
        for e, c in random_mpoly(rng, 2, 2, 3).items():
            # c + c'·a (+ c''·b) as a polynomial in (x, y, a, b)
            f = O.mpoly_add(f, {e + (0,) * nparams: c})
            for j in range(nparams):
                if rng.random() < 0.5:
                    pe = [0] * nparams
                    pe[j] = 1 if rng.random() < 0.8 else 2
                    f = O.mpoly_add(f, {e + tuple(pe): Fraction(rng.randint(-2, 2))})
        if f:
            polys.append(f)
    if not polys:
        polys = [{(1, 0, 1) + (0,) * (nparams - 1): Fraction(1), (0, 0) + (0,) * nparams: Fraction(-1)}]
    point = []
    for j in range(nparams):
        # A zero of some coefficient (a leading one, often) or a random value.
        lins = []
        for f in polys:
            for e in set(ee[:2] for ee in f):
                lin = {ee[2:]: c for ee, c in f.items() if ee[:2] == e}
                lins.append(lin)
        pe = tuple(1 if k == j else 0 for k in range(nparams))
        zeros = [-lin.get((0,) * nparams, Fraction(0)) / lin[pe] for lin in lins if lin.get(pe)]
        point.append(rng.choice(zeros) if zeros and rng.random() < 0.6 else Fraction(rng.randint(-4, 4),
                                                                                       rng.choice([1, 2, 3])))
    order = rng.choice(["lex", "lex", "grevlex"])
    verify = rng.random() < 0.4
    allnames = names + pnames
    values = ", ".join(f"Fraction({q.numerator}, {q.denominator})" for q in point)
    call = (f"v.ParametricGroebnerBasis.compute([{', '.join(mpoly_source(g, allnames) for g in polys)}], "
            f"[x, y], [{', '.join(pnames)}], '{order}').specialize([{values}]"
            + (", verify=True)" if verify else ")"))
    return Case(["from fractions import Fraction"], call,
                {"polys": [encode(g) for g in polys], "pnames": pnames, "point": [str(q) for q in point],
                 "order": order, "verify": verify})


def specialised_inputs(case):
    point = [Fraction(q) for q in case.data["point"]]
    out = []
    for f in (decode(g) for g in case.data["polys"]):
        s = {}
        for e, c in f.items():
            s = O.mpoly_add(s, {e[:2]: c * prod_pow(point, e[2:])})
        out.append(s)
    return out


def prod_pow(point, e):
    out = Fraction(1)
    for q, d in zip(point, e):
        out *= q ** d
    return out


@gen_ideal_parametric_specialize.check
def check_ideal_parametric_specialize(case, r, ns):
    import veltrane
    if not isinstance(r, veltrane.GroebnerBasis):
        raise Fail("a specialisation is not a GroebnerBasis", got=repr(r))
    order = case.data["order"]
    if r.order != order:
        raise Fail("the specialisation is in another order", order, r.order)
    want = reduced(specialised_inputs(case), order)
    key = O.monomial_key(order)
    got = [g for g in basis_of(r, 2) if g]
    got = [{e: c / O.leading(g, key)[1] for e, c in g.items()} for g in got]
    got = sorted(got, key=lambda g: key(O.leading(g, key)[0]))
    if got != want:
        raise Fail(f"the specialisation at {case.data['point']} is not the basis of the specialised ideal",
                   fmt_basis(want, ["x", "y"]), fmt_basis(got, ["x", "y"]))


@gen_ideal_parametric_specialize.refusal
def refusal_ideal_parametric_specialize(case, err, ns):
    import veltrane
    if code_of(err) != "E-PARAMGB-004":
        if code_of(err).startswith("E-PARAMGB"):
            return  # the parametric computation itself declined
        raise Fail("refused a small parametric ideal", "a basis", f"{code_of(err)}: {err}")
    # The refusal says a condition of the basis vanishes at the point.
    pnames = case.data["pnames"]
    allnames = ["x", "y"] + pnames
    polys = [eval(mpoly_source(decode(g), allnames), ns) for g in case.data["polys"]]  # noqa: S307
    b = veltrane.ParametricGroebnerBasis.compute(polys, [ns["x"], ns["y"]], [ns[nm] for nm in pnames],
                                                 case.data["order"])
    env = dict(zip(pnames, (Fraction(q) for q in case.data["point"])))
    vanish = [c for c in b.conditions() if O.exact_value(c, env) == 0]
    if not vanish:
        raise Fail("refused as on the degeneracy locus where no condition vanishes", "a basis",
                   f"conditions {b.conditions()} at {env}")


# --- elimination and raw bases --------------------------------------------------------------------------


@family("ideal_eliminate")
def gen_ideal_eliminate(rng):
    n = rng.choice([2, 3, 3])
    names = VARIABLES[:n]
    k = rng.randint(1, n - 1) if rng.random() < 0.85 else rng.choice([0, n])
    polys = [random_mpoly(rng, n, 2, 3) for _ in range(rng.randint(1, 3))]
    shape = rng.choice(["random", "parametrised", "unit", "zero"])
    if shape == "parametrised":
        # x_i − g_i(t) style: a curve given by the first variable.
        polys = [O.mpoly_add(var_poly(i, n), {(d,) + (0,) * (n - 1): Fraction(rng.randint(-2, 2)) for d in (1, 2, 3)
                                              if rng.random() < 0.6}, Fraction(-1)) for i in range(1, n)]
    elif shape == "unit":
        polys.append(O.mpoly_add(polys[0], mono([0] * n, 1)))
    elif shape == "zero":
        polys.append(O.mpoly_mul(polys[0], polys[0]))
    polys = [g for g in polys if g] or [var_poly(0, n)]
    route = rng.choice(["compute", "compute_f5"])
    call = (f"v.GroebnerBasis.{route}([{', '.join(mpoly_source(g, names) for g in polys)}], [{', '.join(names)}], "
            f"'lex').eliminate([{', '.join(names[:k])}])")
    return Case([], call, {"polys": [encode(g) for g in polys], "names": names, "k": k})


@gen_ideal_eliminate.check
def check_ideal_eliminate(case, r, ns):
    names, k = case.data["names"], case.data["k"]
    n = len(names)
    full = reduced([decode(g) for g in case.data["polys"]], "lex")
    want = [g for g in full if all(all(d == 0 for d in e[:k]) for e in g)]
    key = O.monomial_key("lex")
    got = sorted(basis_of(r, n), key=lambda g: key(O.leading(g, key)[0]) if g else ())
    if r.order != "lex":
        raise Fail("the elimination basis is in another order", "lex", r.order)
    if got != want:
        raise Fail(f"the elimination ideal of {names[:k]} is not the oracle's", fmt_basis(want, names),
                   fmt_basis(got, names))


@gen_ideal_eliminate.refusal
def refusal_ideal_eliminate(case, err, ns):
    raise Fail("refused a small lex basis", "a basis", f"{code_of(err)}: {err}")


@family("ideal_compute_raw")
def gen_ideal_compute_raw(rng):
    n = rng.choice([1, 2, 3])
    names = VARIABLES[:n]
    polys = [random_mpoly(rng, n, 3 if n < 3 else 2, 3) for _ in range(rng.randint(1, 3))]
    if rng.random() < 0.2:
        polys.append(mono([0] * n, rng.choice([1, -4])))
    if rng.random() < 0.2:
        polys.append({})
    order = rng.choice(["lex", "grlex", "grevlex"])
    vs = f"[{', '.join(names)}]"
    raw = ", ".join(f"v.expr_to_gbpoly({mpoly_source(g, names)}, {vs})" for g in polys)
    call = f"v.GroebnerBasis.compute_raw([{raw}], order='{order}')"
    return Case([], call, {"polys": [encode(g) for g in polys], "names": names, "order": order})


@gen_ideal_compute_raw.check
def check_ideal_compute_raw(case, r, ns):
    names, order = case.data["names"], case.data["order"]
    n = len(names)
    key = O.monomial_key(order)
    want = reduced([decode(g) for g in case.data["polys"]], order)
    got = sorted((g for g in basis_of(r, n) if g), key=lambda g: key(O.leading(g, key)[0]))
    if len(got) != len(basis_of(r, n)):
        raise Fail("the basis holds the zero polynomial", got=fmt_basis(basis_of(r, n), names))
    if r.order != order:
        raise Fail("the basis is in another order", order, r.order)
    if got != want:
        raise Fail("the raw basis is not the reduced basis of the inputs", fmt_basis(want, names),
                   fmt_basis(got, names))


@gen_ideal_compute_raw.refusal
def refusal_ideal_compute_raw(case, err, ns):
    raise Fail("refused a small list of polynomials", "a basis", f"{code_of(err)}: {err}")


# --- sparse interpolation modulo p (MultiPolyFp) -------------------------------------------------------------


@family("ideal_sparse_interp_fp", budget_ms=4000)
def gen_ideal_sparse_interp_fp(rng):
    n = rng.choice([1, 2, 3])
    prime = rng.choice([101, 1009, 65537, 2**31 - 1, 2**61 - 1])
    degree = rng.randint(0, 5)
    terms = {}
    for _ in range(rng.choice([0, 1, 2, 3, 5])):
        e = [0] * n
        for _ in range(rng.randint(0, degree)):
            e[rng.randrange(n)] += 1
        terms[tuple(e)] = rng.choice([1, prime - 1, rng.randrange(1, prime)])
    t_bound = max(1, len(terms) + rng.choice([0, 0, 1, 3]))
    d_bound = max([0] + [max(e) for e in terms]) + rng.choice([0, 0, 1, 2])
    if rng.random() < 0.2:
        # Bounds below the polynomial's: its verification must catch a
        # wrong candidate, so the answer is right or refused.
        t_bound, d_bound = max(1, t_bound - rng.randint(0, 2)), max(0, d_bound - rng.randint(1, 2))
    setup = [f"F = {terms!r}", f"P = {prime}",
             "box = lambda pt: sum(c * __import__('math').prod(pow(u, d, P) for u, d in zip(pt, e)) "
             "for e, c in F.items()) % P"]
    call = f"v.sparse_interp(box, [{', '.join(VARIABLES[:n])}], {t_bound}, {d_bound}, P)"
    honest = t_bound >= len(terms) and d_bound >= max([0] + [max(e) for e in terms])
    return Case(setup, call, {"terms": [[list(e), c] for e, c in terms.items()], "prime": prime,
                              "honest_bounds": honest})


@gen_ideal_sparse_interp_fp.check
def check_ideal_sparse_interp_fp(case, r, ns):
    import veltrane
    if not isinstance(r, veltrane.MultiPolyFp):
        raise Fail("the interpolant is not a MultiPolyFp", got=repr(r))
    prime = case.data["prime"]
    want = {}
    for e, c in case.data["terms"]:
        e = list(e)
        while e and e[-1] == 0:
            e.pop()
        want[tuple(e)] = (want.get(tuple(e), 0) + c) % prime
    want = {e: c for e, c in want.items() if c}
    if r.modulus != prime:
        raise Fail("the interpolant has another modulus", str(prime), str(r.modulus))
    got = dict(r.terms)
    if got != want:
        raise Fail("wrong interpolant", str(want), str(got))
    if r.is_zero != (not want):
        raise Fail("is_zero disagrees with the terms", str(not want), str(r.is_zero))
    degree = max((sum(e) for e in want), default=0)
    if want and r.total_degree != degree:
        raise Fail("wrong total degree", str(degree), str(r.total_degree))


@gen_ideal_sparse_interp_fp.refusal
def refusal_ideal_sparse_interp_fp(case, err, ns):
    if case.data["honest_bounds"] and case.data["prime"] > 1009:
        raise Fail("refused a polynomial within its bounds modulo a large prime", "its terms",
                   f"{code_of(err)}: {err}")


# --- subresultant sequences ---------------------------------------------------------------------------------


def subresultant(F, G, j):
    """The j-th subresultant of F and G (coefficient lists, lowest first,
    deg F ≥ deg G > j) from minors of the Sylvester-type matrix."""
    m, n = len(F) - 1, len(G) - 1
    rows = [[0] * k + F for k in range(n - j - 1, -1, -1)] + [[0] * k + G for k in range(m - j - 1, -1, -1)]
    width = m + n - j
    rows = [row + [0] * (width - len(row)) for row in rows]
    cols = list(range(m + n - j - 1, j, -1))
    return O.poly_trim([O.mat_det([[Fraction(row[c]) for c in cols + [i]] for row in rows]) for i in range(j + 1)])


def random_int_poly(rng, degree):
    p = [rng.randint(-9, 9) if rng.random() < 0.8 else 0 for _ in range(degree)] + [rng.choice([-3, -1, 1, 2, 5])]
    if rng.random() < 0.1:
        p = [c * 10**12 for c in p]
    return p


def int_poly_source(coeffs, var="x"):
    terms = [f"p.integer({c})*{var}**{i}" for i, c in enumerate(coeffs) if c]
    return " + ".join(terms) if terms else "p.integer(0)"


@family("ideal_subresultant_prs")
def gen_ideal_subresultant_prs(rng):
    shape = rng.choice(["random", "random", "common", "constant", "zero", "equal_degree", "knuth", "constants",
                        "square"])
    P = random_int_poly(rng, rng.randint(1, 7))
    Q = random_int_poly(rng, rng.randint(1, 6))
    if shape == "common":
        c = random_int_poly(rng, rng.randint(1, 2))
        P, Q = (O.poly_mul([Fraction(u) for u in g], [Fraction(u) for u in c]) for g in (P, Q))
        P, Q = ([int(u) for u in g] for g in (P, Q))
    elif shape == "constant":
        Q = [rng.choice([-4, 1, 7])]
    elif shape == "zero":
        Q = []
    elif shape == "equal_degree":
        Q = random_int_poly(rng, len(P) - 1)
    elif shape == "constants":
        P, Q = [rng.choice([2, -3])], [rng.choice([5, 1])]
    elif shape == "square":
        # Q = P′·P: a common factor of high degree and defective steps.
        dP = [i * c for i, c in enumerate(P)][1:]
        Q = [int(c) for c in O.poly_mul([Fraction(c) for c in P], [Fraction(c) for c in dP])]
    elif shape == "knuth":
        P, Q = [-5, 2, 8, -3, -3, 0, 1, 0, 1], [21, -9, -4, 0, 5, 0, 3]
    if rng.random() < 0.5:
        P, Q = Q, P
    call = f"v.subresultant_prs({int_poly_source(P)}, {int_poly_source(Q)}, x)"
    return Case([], call, {"P": P, "Q": Q})


def expr_coeffs(e, degree_bound, what):
    """The coefficients of an expression in x read at degree_bound + 1 points."""
    points = list(range(-(degree_bound // 2) - 1, degree_bound - degree_bound // 2))
    try:
        values = [O.exact_value(e, {"x": Fraction(k)}) for k in points]
    except (O.NotAValue, O.ExactUndefined) as err:
        raise Fail(f"{what} is not a polynomial in x", got=str(e)) from err
    # Lagrange interpolation in Fractions.
    out = []
    for i, (xi, yi) in enumerate(zip(points, values)):
        basis = [Fraction(1)]
        denom = Fraction(1)
        for j, xj in enumerate(points):
            if j != i:
                basis = O.poly_mul(basis, [Fraction(-xj), Fraction(1)])
                denom *= xi - xj
        out = O.poly_add(out, [c * yi / denom for c in basis])
    return O.poly_trim(out)


@gen_ideal_subresultant_prs.check
def check_ideal_subresultant_prs(case, r, ns):
    P, Q = [Fraction(c) for c in case.data["P"]], [Fraction(c) for c in case.data["Q"]]
    P, Q = O.poly_trim(P), O.poly_trim(Q)
    F, G = (P, Q) if len(P) >= len(Q) else (Q, P)
    bound = len(F) + 2
    seq = [expr_coeffs(e, bound, "an element of the sequence") for e in r]
    shown = str([str(e) for e in r])
    if len(seq) < 2 or seq[0] != F or seq[1] != G:
        raise Fail("the sequence does not start with the two inputs, larger degree first",
                   f"{F} {G}", shown)
    if len(G) - 1 < 1:
        if len(seq) != 2:
            raise Fail("a constant or zero second polynomial was continued", "the two inputs", shown)
        return
    n = len(G) - 1
    # The regular subresultants: the S_j (j < n) of degree exactly j.
    want = []
    for j in range(n - 1, -1, -1):
        s = subresultant([int(c) for c in F], [int(c) for c in G], j)
        if len(s) - 1 == j:
            want.append(s)
    if seq[2:] != want:
        raise Fail("the sequence after the inputs is not the regular subresultants", str(want), shown)


@gen_ideal_subresultant_prs.refusal
def refusal_ideal_subresultant_prs(case, err, ns):
    raise Fail("refused two integer polynomials", "a sequence", f"{code_of(err)}: {err}")


# --- CAD lifting and projection -------------------------------------------------------------------------


@family("ideal_cad_lift")
def gen_ideal_cad_lift(rng):
    polys = []
    for _ in range(rng.randint(1, 3)):
        shape = rng.choice(["random", "rational_roots", "square", "constant", "zero", "close", "mignotte"])
        if shape == "random":
            g = random_int_poly(rng, rng.randint(1, 5))
        elif shape == "rational_roots":
            g = [1]
            for _ in range(rng.randint(1, 3)):
                num, den = rng.randint(-6, 6), rng.choice([1, 2, 3])
                g = [int(c) for c in O.poly_mul([Fraction(c) for c in g], [Fraction(-num), Fraction(den)])]
        elif shape == "square":
            h = random_int_poly(rng, rng.randint(1, 2))
            g = [int(c) for c in O.poly_mul([Fraction(c) for c in h], [Fraction(c) for c in h])]
        elif shape == "close":
            # (x − a)(x − a − 1/N): two roots very close together.
            N = rng.choice([100, 10**4, 10**8])
            a = rng.randint(-3, 3)
            g = [a * (a * N + 1), -(2 * a * N + 1), N]
        elif shape == "mignotte":
            # x^d − 2(m·x − 1)²: two real roots within about m^(−d/2) of 1/m.
            d, m = rng.choice([5, 7, 9]), rng.choice([3, 10, 50])
            g = [-2, 4 * m, -2 * m * m] + [0] * (d - 3) + [1]
        elif shape == "constant":
            g = [rng.choice([-5, 1, 3])]
        else:
            g = []
        polys.append(g)
    if rng.random() < 0.2:
        polys.append(list(polys[0]))
    call = f"v.cad_lift([{', '.join(int_poly_source(g) for g in polys)}], x)"
    return Case([], call, {"polys": polys})


@gen_ideal_cad_lift.check
def check_ideal_cad_lift(case, r, ns):
    polys = [O.poly_trim([Fraction(c) for c in g]) for g in case.data["polys"]]
    product = [Fraction(1)]
    for g in polys:
        if g:
            product = O.poly_mul(product, g)
    seq = O.sturm_sequence(product) if len(product) > 1 else None
    total = O.real_root_count(product, seq=seq) if seq else 0
    ivs = [(Fraction(*map(int, iv.lo_exact())), Fraction(*map(int, iv.hi_exact()))) for iv in r]
    shown = str([(str(a), str(b)) for a, b in ivs])
    if len(ivs) != total:
        raise Fail("wrong number of root intervals", f"{total} distinct real roots", shown)
    # An interval lo < hi is open: its end may be a root listed as a point.
    points = [lo for lo, hi in ivs if lo == hi]
    if len(set(points)) != len(points):
        raise Fail("a root is listed twice", got=shown)
    prev = None
    for lo, hi in ivs:
        if lo > hi or (prev is not None and lo < prev):
            raise Fail("the intervals are not ordered and disjoint", got=shown)
        if lo == hi:
            if O.poly_eval(product, lo) != 0:
                raise Fail("a point interval is not a root", got=f"{lo}   {shown}")
        elif O.real_root_count(product, lo, hi, seq) - (O.poly_eval(product, hi) == 0) != 1:
            raise Fail("an open interval does not hold exactly one root", got=f"({lo}, {hi})   {shown}")
        prev = hi
    # Sample points of the cells between the roots: the ends that are not
    # listed roots, the middles of the gaps and points beyond; no input
    # vanishes there, so each keeps its sign on its cell.
    ends = {e for lo, hi in ivs if lo < hi for e in (lo, hi)} - set(points)
    samples = ends | {(ivs[i][1] + ivs[i + 1][0]) / 2 for i in range(len(ivs) - 1) if ivs[i][1] < ivs[i + 1][0]}
    cuts = [a for a, _ in ivs] + [b for _, b in ivs]
    samples |= {min(cuts, default=0) - 1, max(cuts, default=0) + 1}
    for q in sorted(samples):
        if any(g and O.poly_eval(g, q) == 0 for g in polys):
            raise Fail("an input vanishes at a point between the listed roots", got=f"{q}   {shown}")


@gen_ideal_cad_lift.refusal
def refusal_ideal_cad_lift(case, err, ns):
    raise Fail("refused integer polynomials", "root intervals", f"{code_of(err)}: {err}")


def random_xy_int(rng):
    poly = {}
    dx = rng.randint(0, 3)
    for _ in range(rng.randint(1, 4)):
        e = (rng.randint(0, dx), rng.randint(0, 3))
        poly = O.mpoly_add(poly, {e: Fraction(rng.randint(-4, 4))})
    if dx and rng.random() < 0.7:
        poly = O.mpoly_add(poly, {(dx, 0): Fraction(rng.choice([1, -2]))})
    return poly


def x_coefficients(poly, y0):
    degree = max((i for i, _ in poly), default=0)
    out = [Fraction(0)] * (degree + 1)
    for (i, j), c in poly.items():
        out[i] += c * Fraction(y0) ** j
    return out


def sylvester_resultant(P, Q, y0):
    """Res_x(P, Q) at y = y0, the formal degrees in x read over ℤ[y]."""
    p, q = x_coefficients(P, y0), x_coefficients(Q, y0)
    if len(p) == 1 and len(q) == 1:
        return Fraction(1)
    return O.mat_det(O.sylvester_matrix(p, q))


@family("ideal_cad_project")
def gen_ideal_cad_project(rng):
    polys = [random_xy_int(rng) for _ in range(rng.randint(1, 3))]
    polys = [g for g in polys if g] or [{(1, 0): Fraction(1), (0, 1): Fraction(-1)}]
    if rng.random() < 0.15:
        polys.append(dict(polys[0]))
    call = f"v.cad_project([{', '.join(mpoly_source(g, ['x', 'y']) for g in polys)}], x)"
    return Case([], call, {"polys": [encode(g) for g in polys]})


@gen_ideal_cad_project.check
def check_ideal_cad_project(case, r, ns):
    polys = [decode(g) for g in case.data["polys"]]
    ys = [Fraction(k, 3) for k in range(-9, 10)]

    def deriv(P):
        return {(i - 1, j): c * i for (i, j), c in P.items() if i}
    wanted = []
    for i, P in enumerate(polys):
        D = deriv(P)
        if D:  # a derivative that is the zero polynomial gives no discriminant
            wanted.append((P, D))
        for Q in polys[i + 1:]:
            wanted.append((P, Q))
    want = []
    for P, Q in wanted:
        want.append(tuple(sylvester_resultant(P, Q, y0) for y0 in ys))
    try:
        got = [tuple(O.exact_value(e, {"y": y0}) for y0 in ys) for e in r]
    except (O.NotAValue, O.ExactUndefined) as err:
        raise Fail("a projection polynomial is not a polynomial in y", got=str(r)) from err
    # Each resultant is among the projection polynomials (up to the
    # normalisation's constant factor), and each of those is a resultant.
    def same_up_to_unit(u, w):
        k = next((b / a for a, b in zip(u, w) if a), None)
        return (k is None and not any(w)) or (k is not None and k != 0 and all(b == k * a for a, b in zip(u, w)))
    for w in want:
        if not any(same_up_to_unit(w, g) for g in got):
            raise Fail("a resultant is missing from the projection", str(w[:5]), str(r))
    for g in got:
        if not any(same_up_to_unit(w, g) for w in want):
            raise Fail("a projection polynomial is no resultant of the inputs", str(want), str(r))


@gen_ideal_cad_project.refusal
def refusal_ideal_cad_project(case, err, ns):
    raise Fail("refused integer polynomials in x and y", "a projection", f"{code_of(err)}: {err}")


# --- differential elimination --------------------------------------------------------------------------


def series_mul(u, w):
    return [sum(u[i] * w[k - i] for i in range(k + 1)) for k in range(len(u))]


def jet_of_solution(data, x0, order):
    """Taylor coefficients at t = 0 of the solution with x(0) = x0 of
    x′ = a·x + b, and y = q(x) or y′ = c·y + d·x with y(0) = y0, exactly."""
    a, b = Fraction(data["a"]), Fraction(data["b"])
    xs = [Fraction(x0)]
    for k in range(order):
        xs.append((a * xs[k] + (b if k == 0 else 0)) / (k + 1))
    if data["kind"] == "algebraic":
        ys = [Fraction(0)] * (order + 1)
        power = [Fraction(1)] + [Fraction(0)] * order
        for c in (Fraction(q) for q in data["q"]):
            ys = [u + c * w for u, w in zip(ys, power)]
            power = series_mul(power, xs)
    else:
        c, d = Fraction(data["c"]), Fraction(data["d"])
        ys = [Fraction(data["y0"])]
        for k in range(order):
            ys.append((c * ys[k] + d * xs[k]) / (k + 1))
    return {"x": xs, "y": ys}


@family("ideal_rosenfeld_groebner", budget_ms=4000)
def gen_ideal_rosenfeld_groebner(rng):
    """x′ = a·x + b with y = q(x) (an algebraic constraint) or y′ = c·y + d·x:
    every element of the prolonged basis vanishes on the jets of every
    solution."""
    data = {"a": str(Fraction(rng.randint(-3, 3), rng.choice([1, 2]))), "b": str(Fraction(rng.randint(-2, 2))),
            "kind": rng.choice(["algebraic", "linear"])}
    eqs = [f"dxdt - ({qsrc(Fraction(data['a']))})*x - ({qsrc(Fraction(data['b']))})"]
    if data["kind"] == "algebraic":
        q = [Fraction(rng.randint(-2, 2)) for _ in range(rng.randint(1, 3))] + [Fraction(rng.choice([1, -1, 2]))]
        data["q"] = [str(c) for c in q]
        eqs.append("y - (" + " + ".join(f"{qsrc(c)}*x**{i}" for i, c in enumerate(q)) + ")")
    else:
        data["c"], data["d"] = str(Fraction(rng.randint(-2, 2))), str(Fraction(rng.randint(-2, 2)))
        eqs.append(f"dydt - ({qsrc(Fraction(data['c']))})*y - ({qsrc(Fraction(data['d']))})*x")
    rounds = rng.randint(0, 2)
    data["rounds"] = rounds
    order = rng.choice(["grevlex", "lex"])
    setup = ["dxdt, dydt = p.symbol('dx/dt'), p.symbol('dy/dt')",
             f"D = v.DAE.new([{', '.join(eqs)}], [x, y], [dxdt, dydt], t)"]
    return Case(setup, f"v.rosenfeld_groebner(D, order='{order}', max_prolong_rounds={rounds})", data)


def jet_value(name, jets):
    """The value at t = 0 of a jet variable named d…dx/dt…/dt (or t)."""
    if name == "t":
        return Fraction(0)
    k = name.count("/dt")
    base = name[k:len(name) - 3 * k]
    if base not in jets or name != "d" * k + base + "/dt" * k:
        raise Unchecked(f"a ring variable {name} that is no jet")
    series = jets[base]
    if k >= len(series):
        raise Unchecked(f"a jet of order {k}")
    fact = 1
    for i in range(2, k + 1):
        fact *= i
    return series[k] * fact


@gen_ideal_rosenfeld_groebner.check
def check_ideal_rosenfeld_groebner(case, r, ns):
    if not r.consistent:
        raise Fail("a system with solutions was called inconsistent", "consistent", repr(r))
    basis = r.final_basis()
    names = [s.node()[1] for s in r.variables()]
    n = len(names)
    polys = basis_of(basis, n)
    for x0 in (Fraction(0), Fraction(1), Fraction(-5, 3)):
        data = dict(case.data)
        if data["kind"] == "linear":
            data["y0"] = str(Fraction(2) - x0)
        jets = jet_of_solution(data, x0, case.data["rounds"] + 3)
        point = [jet_value(nm, jets) for nm in names]
        for g in polys:
            value = sum((c * prod_pow(point, e) for e, c in g.items()), Fraction(0))
            if value:
                raise Fail(f"a basis element does not vanish on the solution with x(0) = {x0}", "0",
                           f"{fmt_mpoly(g, names)} = {value}")
    # The input equations lie in the ideal of the basis.
    key = O.monomial_key(basis.order)
    slot = {nm: i for i, nm in enumerate(names)}
    for i in range(len(polys)):
        for j in range(i):
            if O.mpoly_remainder(O.s_polynomial(polys[i], polys[j], key), polys, key):
                raise Fail("the final basis is not a Gröbner basis", got=fmt_basis(polys, names))

    def var(nm):
        e = [0] * n
        e[slot[nm]] = 1
        return mono(e)
    a, b = Fraction(case.data["a"]), Fraction(case.data["b"])
    eqs = [O.mpoly_add(O.mpoly_add(var("dx/dt"), var("x"), -a), mono([0] * n, -b))]
    if case.data["kind"] == "linear":
        c, d = Fraction(case.data["c"]), Fraction(case.data["d"])
        eqs.append(O.mpoly_add(O.mpoly_add(var("dy/dt"), var("y"), -c), var("x"), -d))
    for f in eqs:
        if O.mpoly_remainder(f, polys, key):
            raise Fail("an input equation is not in the ideal of the final basis", fmt_mpoly(f, names),
                       fmt_basis(polys, names))


# --- satisfiability ---------------------------------------------------------------------------------------


def random_formula(rng, atoms, depth):
    """A random boolean formula over the atom names as a tree:
    an atom name, ("Not", tree) or ("And" | "Or", [trees])."""
    if depth == 0 or rng.random() < 0.25:
        return rng.choice(atoms)
    op = rng.choice(["And", "Or", "Not", "And", "Or"])
    if op == "Not":
        return ["Not", random_formula(rng, atoms, depth - 1)]
    return [op, [random_formula(rng, atoms, depth - 1) for _ in range(2)]]


def formula_source(tree):
    if isinstance(tree, str):
        return tree
    if tree[0] == "Not":
        return f"v.Not({formula_source(tree[1])})"
    return f"v.{tree[0]}({', '.join(formula_source(t) for t in tree[1])})"


def formula_value(tree, env):
    if isinstance(tree, str):
        return env[tree]
    if tree[0] == "Not":
        return not formula_value(tree[1], env)
    parts = (formula_value(t, env) for t in tree[1])
    return all(parts) if tree[0] == "And" else any(parts)


COMPARE = {"gt": lambda q, c: q > c, "lt": lambda q, c: q < c, "ge": lambda q, c: q >= c, "le": lambda q, c: q <= c}


@family("ideal_satisfiable")
def gen_ideal_satisfiable(rng):
    if rng.random() < 0.6:
        atoms = ["A", "B", "C", "D", "E"][:rng.randint(1, 5)]
        tree = random_formula(rng, atoms, rng.randint(1, 5))
        if rng.random() < 0.2:
            tree = ["And", [tree, ["Not", tree]]]  # unsatisfiable
        setup = [f"{a} = p.symbol('{a}')" for a in atoms]
        return Case(setup, f"v.satisfiable({formula_source(tree)})", {"kind": "bool", "atoms": atoms, "tree": tree})
    # Comparisons of x with rationals: a union or intersection of intervals.
    atoms = [(rng.choice(list(COMPARE)), Fraction(rng.randint(-6, 6), rng.choice([1, 2, 3])))
             for _ in range(rng.randint(1, 3))]
    joiner = rng.choice(["And", "And", "Or"])
    src = f"p.{atoms[0][0]}(x, {qsrc(atoms[0][1])})"
    for op, c in atoms[1:]:
        src = f"v.{joiner}({src}, p.{op}(x, {qsrc(c)}))"
    return Case([], f"v.satisfiable({src})", {"kind": "interval", "joiner": joiner,
                                                "atoms": [[op, str(c)] for op, c in atoms]})


def check_witness_kind(r, sat):
    """None is undecided; False must be right; True or a dict needs sat."""
    if r is None:
        raise Unchecked("undecided")
    if r is False:
        if sat:
            raise Fail("a satisfiable formula was called unsatisfiable", "a model", "False")
        return False
    if not sat:
        raise Fail("an unsatisfiable formula was given a model", "False", repr(r))
    if r is not True and not isinstance(r, dict):
        raise Fail("the answer is not False, True, None or a witness", got=repr(r))
    return isinstance(r, dict)


@gen_ideal_satisfiable.check
def check_ideal_satisfiable(case, r, ns):
    if case.data["kind"] == "bool":
        atoms, tree = case.data["atoms"], case.data["tree"]
        sat = any(formula_value(tree, dict(zip(atoms, vals))) for vals in itertools.product([False, True],
                                                                                            repeat=len(atoms)))
        if not check_witness_kind(r, sat):
            return
        if set(r) - set(atoms):
            raise Fail("the witness names an unknown atom", str(atoms), repr(r))
        fixed = {a: {"true": True, "false": False}.get(r[a]) for a in r}
        if None in fixed.values():
            raise Fail("a witness value is not true or false", got=repr(r))
        # Atoms left out of the witness may take any value.
        free = [a for a in atoms if a not in fixed]
        if not all(formula_value(tree, {**fixed, **dict(zip(free, vals))})
                   for vals in itertools.product([False, True], repeat=len(free))):
            raise Fail("the witness does not satisfy the formula", got=repr(r))
        return
    atoms = [(op, Fraction(c)) for op, c in case.data["atoms"]]
    join = all if case.data["joiner"] == "And" else any

    def holds(q):
        return join(COMPARE[op](q, c) for op, c in atoms)
    cuts = sorted({c for _, c in atoms})
    # The truth value is constant between and beyond the cut points.
    candidates = set(cuts) | {cuts[0] - 1, cuts[-1] + 1} | {(a + b) / 2 for a, b in zip(cuts, cuts[1:])}
    if not check_witness_kind(r, any(holds(q) for q in candidates)):
        return
    if set(r) != {"x"}:
        raise Fail("the witness does not give x alone", "{'x': …}", repr(r))
    try:
        q = Fraction(r["x"])
    except (TypeError, ValueError):
        raise Fail("the witness value is not a rational", got=repr(r)) from None
    if not holds(q):
        raise Fail("the witness does not satisfy the formula", got=repr(r))


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_ideals(request, family, index):
    assert_verdict(verdict_for(request, family, index))


def test_subresultant_oracle_on_knuths_example():
    F, G = [-5, 2, 8, -3, -3, 0, 1, 0, 1], [21, -9, -4, 0, 5, 0, 3]
    assert subresultant(F, G, 4) == [15, 0, -5, 0, 25]
    assert subresultant(F, G, 0) == [260708]
