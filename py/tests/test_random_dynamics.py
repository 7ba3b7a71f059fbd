"""Random closed-form linear systems, order lowering, structural index
reduction of DAEs, sensitivity and adjoint systems, gradients and Jacobians,
and flattened acausal circuits.

The oracles do not use the code under test:

- a solution of y' = A·y + f(t) from ``dsolve_system`` is substituted back
  (the engine's ``diff``, which has its own random family, then mpmath at
  random points and random constants); its fundamental matrix is the
  identity at t = 0 and solves Φ' = A·Φ, and y − Φ·C does not depend on C;
- a lowered system is integrated by mpmath's Taylor integrator and compared
  with the closed-form solution of the original constant-coefficient
  equation (or, for a nonlinear one, with mpmath integrating the equation
  as written here);
- the structural index and the number of differentiated equations of
  ``pantelides`` come from a brute-force structural analysis of the
  signature matrix (the highest-value transversal over all permutations and
  the smallest offsets), and every equation of the reduced system holds
  exactly, in Fractions, along a polynomial solution the DAE was built
  around;
- the right-hand sides of sensitivity and adjoint systems, and gradients
  and Jacobians, are compared with mpmath's numerical derivatives of the
  inputs written in mpmath (the same source text read in both worlds);
- a flattened series RC loop holds at the currents and potentials that
  Kirchhoff's laws give by hand in Fractions, and with a ground, the
  missing port-current balances and the capacitor voltages it has that one
  solution only."""

import itertools
import math
import re
from fractions import Fraction

import mpmath
import pytest
from mpmath import mp

import random_oracle as O
from random_checks import expr_source_of_fraction as qsrc
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for

ENGINE_FUNCS = "sin, cos, exp, atan, tanh = v.sin, v.cos, v.exp, v.atan, v.tanh"


def mp_namespace(env):
    """The namespace in which a neutral source text reads as an mpmath function."""
    ns = {"Q": lambda a, b: mpmath.mpf(a) / b, "sin": mpmath.sin, "cos": mpmath.cos, "exp": mpmath.exp,
          "atan": mpmath.atan, "tanh": mpmath.tanh}
    ns.update({k: mpq(val) if isinstance(val, (int, Fraction)) else val for k, val in env.items()})
    return ns


def mpq(q):
    q = Fraction(q)
    return mpmath.mpf(q.numerator) / q.denominator


def mp_eval(src, env):
    return eval(src, mp_namespace(env))  # noqa: S307 - the generator's own source


def small_q(rng, spread=4, dens=(1, 1, 1, 2, 3)):
    return Fraction(rng.randint(-spread, spread), rng.choice(dens))


def nonzero_q(rng, spread=4, dens=(1, 1, 2, 3)):
    q = Fraction(0)
    while q == 0:
        q = small_q(rng, spread, dens)
    return q


def neutral_q(q):
    q = Fraction(q)
    return f"Q({q.numerator}, {q.denominator})"


def smooth_term(rng, names, depth=2):
    """A random smooth expression over names as neutral source text."""
    if depth == 0 or rng.random() < 0.3:
        if rng.random() < 0.25:
            return neutral_q(nonzero_q(rng))
        return rng.choice(names)
    roll = rng.random()
    a = smooth_term(rng, names, depth - 1)
    if roll < 0.3:
        return f"{rng.choice(['sin', 'cos', 'exp', 'atan', 'tanh'])}({a})"
    if roll < 0.45:
        return f"({a})**{rng.choice([2, 3])}"
    if roll < 0.55:
        return f"({a})/(1 + ({smooth_term(rng, names, depth - 1)})**2)"
    b = smooth_term(rng, names, depth - 1)
    return f"({a}) {rng.choice(['+', '-', '*', '*'])} ({b})"


def points(rng, names, count=2):
    return [{n: Fraction(rng.randint(-20, 20), rng.choice([7, 9, 10, 11])) for n in names} for _ in range(count)]


def num_derivative(f, env, name):
    with mp.workdps(40):
        x0 = mpq(env[name])
        return mpmath.diff(lambda s: f({**env, name: s}), x0)


def compare(want, got, what, rel=mpmath.mpf(10) ** -18):
    if abs(want - got) > rel * (1 + abs(want)):
        raise Fail(what, O.fmt(want, 20), O.fmt(got, 20))


# --- dsolve_system: y' = A·y + f(t) -------------------------------------------------------------------

STATE3 = ["x", "y", "z", "w"]


def mat_mul(A, B):
    return [[sum((A[i][k] * B[k][j] for k in range(len(B))), Fraction(0)) for j in range(len(B[0]))]
            for i in range(len(A))]


def unimodular(rng, n):
    """An integer matrix of determinant ±1 and its inverse."""
    P = [[Fraction(int(i == j)) for j in range(n)] for i in range(n)]
    for _ in range(rng.randint(0, 3)):
        i, j = rng.sample(range(n), 2) if n > 1 else (0, 0)
        if i == j:
            continue
        c = rng.randint(-2, 2)
        E = [[Fraction(int(r == s)) for s in range(n)] for r in range(n)]
        E[i][j] = Fraction(c)
        P = mat_mul(P, E)
    return P, O.mat_inverse(P)


def system_matrix(rng, n):
    """(kind, A, the value of the symbol a or None, eigenvalues known to be rational)."""
    kind = rng.choice(["zero", "diagonal", "jordan", "nilpotent", "random", "rotation", "triangular_param",
                       "symbolic_2x2"])
    if n == 4:
        kind = rng.choice(["zero", "diagonal", "jordan", "nilpotent"])
    if kind == "random" and n == 3 and rng.random() < 0.8:
        # A 3×3 spectrum in Cardano radicals makes large answers, slow to value: drawn now and then only.
        kind = "jordan"
    if kind in ("rotation", "symbolic_2x2") and n == 1:
        kind = "random"
    if kind == "symbolic_2x2" and n == 3:
        kind = "triangular_param"
    if kind == "zero":
        return kind, [[Fraction(0)] * n for _ in range(n)], None, [Fraction(0)]
    if kind == "symbolic_2x2":
        # [[a, q1], [q2, q3]]: eigenvalues with a square root of a polynomial in a, at an a where they differ.
        q1, q2, q3 = nonzero_q(rng, 3), nonzero_q(rng, 3), small_q(rng, 3)
        value = Fraction(rng.randint(-9, 9), rng.choice([1, 2, 5]))
        while (value - q3) ** 2 + 4 * q1 * q2 == 0:
            value += 1
        return kind, [["a", q1], [q2, q3]], value, []
    if kind == "triangular_param":
        # Upper triangular with the symbol a on the diagonal: distinct from the number entries at the chosen a.
        A = [[("a" if i == j and rng.random() < 0.5 else small_q(rng, 3)) if j >= i else Fraction(0)
              for j in range(n)] for i in range(n)]
        return kind, A, Fraction(rng.choice([5, -7, 11]), rng.choice([2, 3])), []
    if kind == "rotation":
        w = nonzero_q(rng, 3)
        s = small_q(rng, 2)
        A = [[Fraction(0)] * n for _ in range(n)]
        A[0][0], A[0][1], A[1][0], A[1][1] = s, w, -w, s
        if n == 3:
            A[2][2] = small_q(rng, 3)
        return kind, A, None, []
    if kind == "random":
        return kind, [[Fraction(rng.randint(-3, 3)) for _ in range(n)] for _ in range(n)], None, []
    J = [[Fraction(0)] * n for _ in range(n)]
    lam = small_q(rng, 3, (1,))
    for i in range(n):
        J[i][i] = Fraction(0) if kind == "nilpotent" else (lam if kind == "jordan" or rng.random() < 0.5
                                                           else small_q(rng, 3, (1,)))
        if i + 1 < n and kind in ("jordan", "nilpotent") and rng.random() < 0.7:
            J[i][i + 1] = Fraction(1)
    P, Pi = unimodular(rng, n)
    return kind, mat_mul(mat_mul(P, J), Pi), None, sorted({J[i][i] for i in range(n)})


FORCINGS = ["0", "1", "t", "t**2", "exp(t)", "exp(-2*t)", "sin(t)", "cos(2*t)", "t*exp(t)"]


@family("dsolve_system_linear", budget_ms=10000)
def gen_dsolve_system_linear(rng):
    n = rng.choice([1, 2, 2, 3, 3, 4])
    kind, A, a_value, spectrum = system_matrix(rng, n)
    # A forcing at an eigenvalue is resonant: its particular solution gains a power of t.
    choices = FORCINGS + [f"exp({neutral_q(lam)}*t)" for lam in spectrum if lam] + \
        [f"t*exp({neutral_q(lam)}*t)" for lam in spectrum if lam]
    forcing = [rng.choice(choices) if rng.random() < 0.4 else "0" for _ in range(n)]
    rhs = []
    for i in range(n):
        terms = []
        for j in range(n):
            c = A[i][j]
            if c == "a":
                terms.append(f"a*{STATE3[j]}")
            elif c:
                terms.append(f"{neutral_q(c)}*{STATE3[j]}")
        if forcing[i] != "0":
            terms.append(f"{neutral_q(nonzero_q(rng, 3))}*{forcing[i]}")
        rhs.append(" + ".join(terms) if terms else "Q(0, 1)")
    setup = [ENGINE_FUNCS, "w = p.symbol('w')",
             f"o = v.ODE([{', '.join(STATE3[:n])}], [{', '.join(f'p.integer(0) + ({r})' for r in rhs)}], t)"]
    data = {"n": n, "kind": kind, "A": [[str(c) for c in row] for row in A], "rhs": rhs,
            "a": str(a_value) if a_value is not None else None}
    return Case(setup, "v.dsolve_system(o)", data)


def _divisors(m):
    m = abs(m)
    return [d for d in range(1, m + 1) if m % d == 0]


def _has_irrational_factor(cp):
    """Whether the characteristic polynomial (ascending Fractions) keeps a factor of degree at least three
    once its rational roots (±p/q with p dividing the constant and q the leading coefficient of the
    integer multiple) are divided out."""
    p = O.poly_trim(list(cp))
    while len(p) > 1:
        if p[0] == 0:
            p = O.poly_trim(p[1:])
            continue
        scale = 1
        for c in p:
            scale = scale * c.denominator // math.gcd(scale, c.denominator)
        ints = [int(c * scale) for c in p]
        root = next((sign * Fraction(u, w) for u in _divisors(ints[0]) for w in _divisors(ints[-1])
                     for sign in (1, -1) if O.poly_eval(p, sign * Fraction(u, w)) == 0), None)
        if root is None:
            break
        p = O.poly_trim(O.poly_divmod(p, [-root, Fraction(1)])[0])
    return len(p) - 1 >= 3


@gen_dsolve_system_linear.honest_refusal
def honest_dsolve_system(case, err, ns):
    text = str(err)
    if not isinstance(err, ValueError) or not text.startswith("dsolve_system: "):
        return False
    if text.startswith("dsolve_system: no closed-form spectrum"):
        A = case.data["A"]
        if any(c == "a" for row in A for c in row):
            return True
        return _has_irrational_factor(O.charpoly([[Fraction(c) for c in row] for row in A]))
    if text.startswith("dsolve_system: candidate failed verification") or \
            text.startswith("dsolve_system: unsupported"):
        return True
    # The input is linear with constant coefficients: no other refusal is true.
    return False


def _complex_value(e, env):
    try:
        return O.value(e, env, 30)
    except (O.Undefined, O.NotAValue) as err:
        raise Fail(f"a solution entry has no value at {env} ({err})", got=str(e)) from None


@gen_dsolve_system_linear.check
def check_dsolve_system_linear(case, r, ns):
    import veltrane as v
    n = case.data["n"]
    ys, Cs, Phi = r["y_of_t"], r["constants"], r["fundamental_matrix"]
    if len(ys) != n or len(Cs) != n or len(Phi) != n or any(len(row) != n for row in Phi):
        raise Fail("the solution does not have the system's size", str(n), f"{len(ys)}, {len(Cs)}, {len(Phi)}")
    t = ns["t"]
    env0 = {}
    if case.data["a"] is not None:
        env0["a"] = Fraction(case.data["a"])
    A = [[env0["a"] if c == "a" else Fraction(c) for c in row] for row in case.data["A"]]
    if env0 and not O.conditions_hold(r["side_conditions"], {"a": mpq(env0["a"])}):
        # The answer is stated for the parameters away from its conditions; at this a one of them fails.
        raise Unchecked(f"a side condition fails at a = {env0['a']}")
    rng_points = [Fraction(-3, 7), Fraction(0)]
    constant_sets = [[Fraction(13, 10), Fraction(-7, 10), Fraction(9, 20), Fraction(3)],
                     [Fraction(-2), Fraction(1, 3), Fraction(5, 4), Fraction(-4, 7)]]
    with mp.workdps(30):
        for tv in rng_points:
            env = {**env0, "t": tv}
            P = [[_complex_value(e, env) for e in row] for row in Phi]
            dP = [[_complex_value(v.diff(e, t).value, env) for e in row] for row in Phi]
            for i in range(n):
                for j in range(n):
                    want = sum((mpq(A[i][k]) * P[k][j] for k in range(n)), mpmath.mpf(0))
                    compare(want, dP[i][j], f"the fundamental matrix does not solve Φ' = A·Φ at t = {tv} "
                                            f"(entry {i}, {j})")
                    if tv == 0:
                        compare(mpmath.mpf(int(i == j)), P[i][j], f"the fundamental matrix is not I at t = 0 "
                                                                  f"(entry {i}, {j})")
            particular = None
            for cs in constant_sets:
                cenv = {**env, **{str(c): cs[i] for i, c in enumerate(Cs)}}
                Y = [_complex_value(e, cenv) for e in ys]
                dY = [_complex_value(v.diff(e, t).value, cenv) for e in ys]
                for i in range(n):
                    f_i = mp_eval(case.data["rhs"][i], {**{STATE3[j]: 0 for j in range(n)}, "t": tv, **env0})
                    want = sum((mpq(A[i][k]) * Y[k] for k in range(n)), mpmath.mpf(0)) + f_i
                    compare(want, dY[i], f"y_{i}' ≠ (A·y + f)_{i} at t = {tv} with constants {cs[:n]}")
                part = [Y[i] - sum((P[i][j] * mpq(cs[j]) for j in range(n)), mpmath.mpf(0)) for i in range(n)]
                if particular is None:
                    particular = part
                else:
                    for i in range(n):
                        compare(particular[i], part[i], f"y − Φ·C depends on the constants (component {i})")


# --- lower_to_first_order ----------------------------------------------------------------------------


def poly_from_roots(roots):
    p = [Fraction(1)]
    for r in roots:
        p = O.poly_mul(p, [-Fraction(r), Fraction(1)])
    return p


@family("lower_first_order", budget_ms=5000)
def gen_lower_first_order(rng):
    order = rng.choice([1, 2, 2, 3, 4])
    names = ["x"] + [f"x_{i}" for i in range(1, order)]
    if rng.random() < 0.6:
        # x^(n) = −Σ c_k x^(k): the characteristic roots are chosen, repeats and zero included.
        roots = [rng.choice([0, -1, 1, -2, Fraction(-1, 2)]) for _ in range(order)]
        if rng.random() < 0.3:
            roots = [roots[0]] * order
        cp = poly_from_roots(roots)
        terms = [f"{neutral_q(-cp[k])}*{names[k]}" for k in range(order) if cp[k]]
        rhs = " + ".join(terms) if terms else "Q(0, 1)"
        kind = "linear"
    else:
        roots = None
        pool = names + ["t"]
        rhs = (f"{neutral_q(nonzero_q(rng, 2))}*sin({rng.choice(pool)}) + {neutral_q(small_q(rng, 2))}"
               f"*({rng.choice(pool)})*({rng.choice(pool)})/(1 + ({rng.choice(names)})**2)")
        kind = "nonlinear"
    y0 = [small_q(rng, 3, (1, 2)) for _ in range(order)]
    setup = [ENGINE_FUNCS, f"x_ = [{', '.join(f'p.symbol({nm!r})' for nm in names)}]",
             f"rhs = p.integer(0) + ({_engine_src(rhs, names)})"]
    data = {"order": order, "names": names, "rhs": rhs, "roots": [str(r) for r in roots] if roots else None,
            "y0": [str(q) for q in y0], "kind": kind}
    return Case(setup, f"v.lower_to_first_order(x, rhs, {order}, t)", data)


def _engine_src(src, names):
    """The neutral source with the derivative names read from the list x_ of the case's symbols."""
    out = src
    for i in range(len(names) - 1, 0, -1):
        out = out.replace(f"x_{i}", f"x_[{i}]")
    return out


def exact_linear_solution(roots, y0):
    """t -> x(t) for the equation with these characteristic roots and x^(k)(0) = y0[k] (mpmath)."""
    basis = []
    counts = {}
    for r in roots:
        m = counts.get(r, 0)
        counts[r] = m + 1
        basis.append((Fraction(r), m))  # t^m e^{rt}

    def deriv_at0(r, m, k):
        # d^k/dt^k (t^m e^{rt}) at 0 = k!/(k-m)! r^(k-m) for k >= m.
        if k < m:
            return Fraction(0)
        f = Fraction(1)
        for i in range(m):
            f *= k - i
        return f * Fraction(r) ** (k - m)
    M = [[deriv_at0(r, m, k) for (r, m) in basis] for k in range(len(roots))]
    coeffs = O.mat_mul(O.mat_inverse(M), [[Fraction(q)] for q in y0])
    coeffs = [row[0] for row in coeffs]

    def x(t):
        return sum((mpq(c) * t ** m * mpmath.exp(mpq(r) * t) for c, (r, m) in zip(coeffs, basis)),
                   mpmath.mpf(0))
    return x


@gen_lower_first_order.check
def check_lower_first_order(case, r, ns):
    order, names = case.data["order"], case.data["names"]
    states = [str(s) for s in r.state_vars()]
    if states != names or r.order != order:
        raise Fail("the lowered states are not x and its derivative names", str(names), str(states))
    rhs = r.rhs()
    y0 = [mpq(q) for q in case.data["y0"]]
    T = mpmath.mpf(3) / 4
    with mp.workdps(20):
        def field(tv, Y):
            env = {nm: val for nm, val in zip(names, Y)}
            env["t"] = tv
            return [O.Converter(env)(e) for e in rhs]
        sol = mpmath.odefun(field, 0, y0)
        got = sol(T)
        if case.data["kind"] == "linear":
            want = exact_linear_solution([Fraction(q) for q in case.data["roots"]], case.data["y0"])
            with mp.workdps(30):
                want_x = want(T)
                want_all = [mpmath.diff(want, T, k) for k in range(order)]
        else:
            src = case.data["rhs"]

            def original(tv, Y):
                env = {nm: val for nm, val in zip(names, Y)}
                env["t"] = tv
                return Y[1:] + [mp_eval(src, env)]
            want_all = mpmath.odefun(original, 0, y0)(T)
            want_x = want_all[0]
        compare(want_x, got[0], f"x({T}) of the lowered system is not the solution of the order-{order} equation",
                mpmath.mpf(10) ** -12)
        for k in range(1, order):
            compare(want_all[k], got[k], f"state {names[k]} at t = {T} is not x^({k})", mpmath.mpf(10) ** -12)


# --- pantelides and dae_index_reduce -------------------------------------------------------------------

VARS4 = ["x", "y", "z", "w", "u", "g", "h"]


def deriv_name(name, k):
    out = name
    for _ in range(k):
        out = f"d{out}/dt"
    return out


def structural_offsets(sigma):
    """The brute-force structural analysis of a square signature matrix
    (None for an absent variable): None when no transversal is finite, else
    the smallest offsets (c, d) with d_j − c_i ≥ σ_ij, equality on a
    highest-value transversal."""
    n = len(sigma)
    best, best_perm = None, None
    for perm in itertools.permutations(range(n)):
        if any(sigma[i][perm[i]] is None for i in range(n)):
            continue
        value = sum(sigma[i][perm[i]] for i in range(n))
        if best is None or value > best:
            best, best_perm = value, perm
    if best is None:
        return None
    c = [0] * n
    for _ in range(200):
        d = [max(sigma[i][j] + c[i] for i in range(n) if sigma[i][j] is not None) for j in range(n)]
        c2 = [d[best_perm[i]] - sigma[i][best_perm[i]] for i in range(n)]
        if c2 == c:
            return c, d
        c = c2
    raise Unchecked("the offsets did not settle")


def poly_t_src(p):
    terms = [f"{neutral_q(c)}*t**{k}" for k, c in enumerate(p) if c]
    return " + ".join(terms) if terms else "Q(0, 1)"


def poly_deriv_t(p, k):
    for _ in range(k):
        p = [c * i for i, c in enumerate(p)][1:]
    return p or [Fraction(0)]


def dae_problem(rng, sizes):
    n = rng.choice(sizes)
    top = rng.choice([1, 1, 1, 2, 2, 3])
    absent = rng.choice([0.3, 0.45, 0.6])
    sigma = [[None if rng.random() < absent else rng.randint(0, top) for _ in range(n)] for _ in range(n)]
    if rng.random() < 0.2:
        # A semi-explicit chain x' = y, y' = z, ... with a constraint on x: its index is its length, up to 7.
        n = rng.choice([n, n, 6, 7])
        sigma = [[1 if j == i else (0 if j == i + 1 else None) for j in range(n)] for i in range(n)]
        sigma[-1] = [0 if j == 0 else None for j in range(n)]
    names = VARS4[:n]
    sol = [[small_q(rng, 3) for _ in range(rng.randint(1, 4))] for _ in range(n)]
    eq_srcs = []
    for i in range(n):
        terms = []
        forcing = [Fraction(0)]
        present = [j for j in range(n) if sigma[i][j] is not None]
        for j in present:
            c = nonzero_q(rng, 3)
            terms.append(f"{neutral_q(c)}*{deriv_name(names[j], sigma[i][j])}")
            forcing = O.poly_add(forcing, [-c * q for q in poly_deriv_t(sol[j], sigma[i][j])])
            if sigma[i][j] > 0 and rng.random() < 0.3:
                k = rng.randint(0, sigma[i][j] - 1)
                c = nonzero_q(rng, 2)
                terms.append(f"{neutral_q(c)}*{deriv_name(names[j], k)}")
                forcing = O.poly_add(forcing, [-c * q for q in poly_deriv_t(sol[j], k)])
        if len(present) >= 2 and rng.random() < 0.35:
            # A product term at the orders already present keeps the signature.
            j1, j2 = rng.sample(present, 2)
            k1, k2 = rng.randint(0, sigma[i][j1]), rng.randint(0, sigma[i][j2])
            c = nonzero_q(rng, 2)
            terms.append(f"{neutral_q(c)}*{deriv_name(names[j1], k1)}*{deriv_name(names[j2], k2)}")
            forcing = O.poly_add(forcing, [-c * q for q in O.poly_mul(poly_deriv_t(sol[j1], k1),
                                                                       poly_deriv_t(sol[j2], k2))])
        if rng.random() < 0.2 and present:
            c = nonzero_q(rng, 2)
            terms.append(f"{neutral_q(c)}*t*{deriv_name(names[present[0]], 0)}")
            forcing = O.poly_add(forcing, [-c * q for q in O.poly_mul([Fraction(0), Fraction(1)], sol[present[0]])])
        forcing = O.poly_trim(forcing)
        if any(forcing):
            terms.append(poly_t_src(forcing))
        eq_srcs.append(" + ".join(terms) if terms else "Q(0, 1)")
    # The variable list: each variable, and its derivatives below the highest order that occurs.
    variables, derivatives = [], []
    for j in range(n):
        high = max([sigma[i][j] for i in range(n) if sigma[i][j] is not None], default=0)
        for k in range(max(1, high)):
            variables.append(deriv_name(names[j], k))
            derivatives.append(deriv_name(names[j], k + 1))
    symbols = sorted({s for s in variables + derivatives} - set(VARS4) - {"t"})
    setup = [f"{', '.join(f's{i}' for i in range(len(symbols)))}, = [{', '.join(f'p.symbol({s!r})' for s in symbols)}]",
             "w, u, g, h = (p.symbol(s) for s in 'w u g h'.split())"]
    eq_engine = []
    for src in eq_srcs:
        e = src
        for i, s in sorted(enumerate(symbols), key=lambda q: -len(q[1])):
            e = e.replace(s, f"s{i}")
        eq_engine.append(f"p.integer(0) + {e}")
    setup.append(f"d = v.DAE.new([{', '.join(eq_engine)}], [{', '.join(_sym_ref(s, symbols) for s in variables)}], "
                 f"[{', '.join(_sym_ref(s, symbols) for s in derivatives)}], t)")
    data = {"n": n, "sigma": sigma, "sol": [[str(c) for c in s] for s in sol], "names": names,
            "n_equations": n}
    return setup, data


def _sym_ref(s, symbols):
    return s if s in VARS4 else f"s{symbols.index(s)}"


def orders_of(dae, names):
    """Each symbol of the reduced DAE's pairing: (variable index, derivative order)."""
    known = {nm: (j, 0) for j, nm in enumerate(names)}
    V, D = [str(s) for s in dae.variables()], [str(s) for s in dae.derivatives()]
    changed = True
    while changed:
        changed = False
        for a_, b_ in zip(V, D):
            if a_ in known and b_ not in known:
                known[b_] = (known[a_][0], known[a_][1] + 1)
                changed = True
    return known


def holds_along_solution(case, dae):
    names, sol = case.data["names"], [[Fraction(c) for c in s] for s in case.data["sol"]]
    known = orders_of(dae, names)
    for tv in (Fraction(-4, 3), Fraction(2, 7), Fraction(5, 2)):
        env = {"t": tv}
        for nm, (j, k) in known.items():
            env[nm] = O.poly_eval(poly_deriv_t(sol[j], k), tv)
        for i, e in enumerate(dae.equations()):
            try:
                val = O.exact_value(e, env)
            except O.NotAValue as err:
                raise Fail(f"equation {i} of the reduced system has a symbol outside the derivative chains ({err})",
                           "", str(e)) from None
            if val != 0:
                raise Fail(f"equation {i} of the reduced system does not hold along a solution of the DAE "
                           f"(t = {tv})", "0", f"{val} for {e}")


def check_structure(case, dae):
    offsets = structural_offsets(case.data["sigma"])
    if offsets is None:
        raise Fail("a structurally singular DAE (no finite transversal) was reduced", "a refusal",
                   f"index {dae.index}, {dae.n_equations} equations")
    c, d = offsets
    index = max(c) + (1 if min(d) == 0 else 0)
    created = dae.n_equations - case.data["n_equations"]
    if dae.index != index or created != sum(c):
        raise Fail(f"the structural index or the number of differentiations differs from the structural analysis "
                   f"(offsets c = {c}, d = {d})", f"index {index}, {sum(c)} differentiated",
                   f"index {dae.index}, {created} differentiated")
    holds_along_solution(case, dae)


@family("pantelides_structure", budget_ms=5000)
def gen_pantelides_structure(rng):
    setup, data = dae_problem(rng, [1, 2, 2, 3, 3, 4, 4, 5])
    return Case(setup, "v.pantelides(d)", data)


@gen_pantelides_structure.honest_refusal
def honest_pantelides(case, err, ns):
    offsets = structural_offsets(case.data["sigma"])
    return isinstance(err, ValueError) and str(err) == "DAE structural index too high (> 10)" and (
        offsets is None or max(offsets[0]) >= 9)


@gen_pantelides_structure.check
def check_pantelides_structure(case, r, ns):
    check_structure(case, r)


@family("dae_index_reduce_routes", budget_ms=3000)
def gen_dae_index_reduce_routes(rng):
    # Up to three variables: the elimination that a singular structure falls back to grows fast with more.
    setup, data = dae_problem(rng, [1, 2, 2, 3, 3])
    return Case(setup, "v.dae_index_reduce(d)", data)


@gen_dae_index_reduce_routes.honest_refusal
def honest_dae_index_reduce(case, err, ns):
    # An equation of the DAE may be the zero polynomial: the elimination then has nothing to work on.
    return isinstance(err, ValueError) and structural_offsets(case.data["sigma"]) is None and \
        str(err) == "DAE is structurally inconsistent"


@gen_dae_index_reduce_routes.check
def check_dae_index_reduce_routes(case, r, ns):
    singular = structural_offsets(case.data["sigma"]) is None
    if r.used_pantelides == r.used_rosenfeld_groebner:
        raise Fail("the reduction names both routes or neither", "one route", repr(r))
    if r.used_pantelides:
        if (r.rosenfeld_groebner_result() is not None):
            raise Fail("the structural route carries an elimination result", "None", repr(r))
        check_structure(case, r.dae())
        return
    if not singular:
        raise Fail("a DAE with a finite structural index went to the elimination", "pantelides", repr(r))
    rg = r.rosenfeld_groebner_result()
    if not rg.consistent:
        raise Fail("the elimination calls a DAE with a polynomial solution inconsistent", "consistent",
                   repr(rg))
    holds_along_solution(case, r.dae())


# --- sensitivity and adjoint systems ---------------------------------------------------------------------

PARAMS = ["k", "a", "b"]


def param_ode(rng):
    d = rng.choice([1, 2, 2, 3])
    m = rng.choice([0, 1, 1, 2, 3])
    states, params = STATE3[:d], PARAMS[:m]
    rhs = []
    for _ in range(d):
        if rng.random() < 0.15:
            rhs.append("Q(0, 1)")
            continue
        rhs.append(smooth_term(rng, states + params + ["t"], rng.choice([1, 2, 3])))
    return d, m, states, params, rhs


@family("sensitivity_values", budget_ms=5000)
def gen_sensitivity_values(rng):
    d, m, states, params, rhs = param_ode(rng)
    setup = [ENGINE_FUNCS, f"o = v.ODE([{', '.join(states)}], [{', '.join(f'p.integer(0) + ({r})' for r in rhs)}], t)"]
    pts = points(rng, states + params + ["t"] + [f"dS_{s}_{q}" for q in params for s in states])
    return Case(setup, f"v.sensitivity_system(o, [{', '.join(params)}])",
                {"d": d, "m": m, "states": states, "params": params, "rhs": rhs, "points": pts})


@gen_sensitivity_values.check
def check_sensitivity_values(case, r, ns):
    d, m, states, params, rhs = (case.data[k] for k in ("d", "m", "states", "params", "rhs"))
    ext = r.extended_ode
    want_names = states + [f"dS_{s}_{q}" for q in params for s in states]
    if [str(s) for s in ext.state_vars()] != want_names or r.original_dim != d or r.n_params != m:
        raise Fail("the extended states are not the states and then dS_state_param grouped by parameter",
                   str(want_names), str([str(s) for s in ext.state_vars()]))
    got_rhs = ext.rhs()
    for env in case.data["points"]:
        with mp.workdps(40):
            for i in range(len(want_names)):
                got = c_value(got_rhs[i], env)
                if i < d:
                    want = mp_eval(rhs[i], env)
                else:
                    j, row = divmod(i - d, d)
                    q = params[j]
                    f = lambda e, src=rhs[row]: mp_eval(src, e)  # noqa: E731
                    want = num_derivative(f, env, q)
                    for s in states:
                        want += num_derivative(f, env, s) * env[f"dS_{s}_{q}"]
                compare(want, got, f"the right-hand side of {want_names[i]} is not J_y·S + ∂f/∂p at {env}",
                        mpmath.mpf(10) ** -20)


def c_value(e, env):
    try:
        return O.value(e, env, 40)
    except (O.Undefined, O.NotAValue) as err:
        raise Fail(f"a returned expression has no value at {env} ({err})", got=str(e)) from None


@family("adjoint_values", budget_ms=5000)
def gen_adjoint_values(rng):
    d, m, states, params, rhs = param_ode(rng)
    r_len = rng.choice([0, d, d, d - 1, d + 1])
    grads = [smooth_term(rng, states, 1) for _ in range(max(0, r_len))]
    setup = [ENGINE_FUNCS, f"o = v.ODE([{', '.join(states)}], [{', '.join(f'p.integer(0) + ({r})' for r in rhs)}], t)"]
    pts = points(rng, states + params + ["t"] + [f"lambda_{s}" for s in states])
    call = f"v.adjoint_system(o, [{', '.join(f'p.integer(0) + ({g})' for g in grads)}])"
    return Case(setup, call, {"d": d, "states": states, "rhs": rhs, "points": pts, "grads": grads})


@gen_adjoint_values.check
def check_adjoint_values(case, r, ns):
    d, states, rhs = case.data["d"], case.data["states"], case.data["rhs"]
    costates = [f"lambda_{s}" for s in states]
    if [str(s) for s in r.state_vars()] != costates:
        raise Fail("the costates are not lambda_<state>", str(costates), str([str(s) for s in r.state_vars()]))
    conditions = repr(r).count("(T) = ")
    if conditions != min(d, len(case.data["grads"])):
        raise Fail("the number of terminal conditions is not min(states, gradient entries)",
                   str(min(d, len(case.data["grads"]))), repr(r))
    got_rhs = r.rhs()
    for env in case.data["points"]:
        with mp.workdps(40):
            for i, s in enumerate(states):
                want = mpmath.mpf(0)
                for j in range(d):
                    want -= num_derivative(lambda e, src=rhs[j]: mp_eval(src, e), env, s) * env[costates[j]]
                compare(want, c_value(got_rhs[i], env), f"dλ_{s}/dt is not −(J_yᵀ·λ)_{i} at {env}",
                        mpmath.mpf(10) ** -20)


# --- grad and jacobian -------------------------------------------------------------------------------------


@family("grad_jacobian_values", budget_ms=5000)
def gen_grad_jacobian_values(rng):
    names = ["x", "y", "z"][:rng.randint(1, 3)]
    wrt = [rng.choice(names + ["k"]) for _ in range(rng.randint(0, 4))]
    shared = smooth_term(rng, names, 2)
    exprs = []
    for _ in range(rng.randint(1, 3)):
        e = smooth_term(rng, names + ["s"], 2)
        # The shared subexpression stands for the name s (function names are kept).
        exprs.append(_share(e, shared))
    use_grad = rng.random() < 0.5
    setup = [ENGINE_FUNCS]
    if use_grad:
        call = f"v.grad(p.integer(0) + ({exprs[0]}), [{', '.join(wrt)}])"
    else:
        call = f"v.jacobian([{', '.join(f'p.integer(0) + ({e})' for e in exprs)}], [{', '.join(wrt)}])"
    return Case(setup, call, {"exprs": exprs[:1] if use_grad else exprs, "wrt": wrt, "grad": use_grad,
                              "points": points(rng, names + ["k"])})


def _share(e, shared):
    return re.sub(r"\bs\b", f"({shared})", e)


@gen_grad_jacobian_values.honest_refusal
def honest_grad_jacobian(case, err, ns):
    # A Jacobian of no variables is refused as an empty input.
    return (isinstance(err, ValueError) and not case.data["grad"] and not case.data["wrt"]
            and str(err) == "f_vec and x_vec must be non-empty")


@gen_grad_jacobian_values.check
def check_grad_jacobian_values(case, r, ns):
    exprs, wrt = case.data["exprs"], case.data["wrt"]
    rows = [r] if case.data["grad"] else r.to_list()
    if len(rows) != len(exprs) or any(len(row) != len(wrt) for row in rows):
        raise Fail("the result does not have one entry per expression and variable",
                   f"{len(exprs)}×{len(wrt)}", str([len(row) for row in rows]))
    for env in case.data["points"]:
        with mp.workdps(40):
            for i, src in enumerate(exprs):
                for j, q in enumerate(wrt):
                    want = num_derivative(lambda e, s=src: mp_eval(s, e), env, q)
                    compare(want, c_value(rows[i][j], env), f"∂e{i}/∂{q} at {env}", mpmath.mpf(10) ** -20)


# --- acausal series RC loops ---------------------------------------------------------------------------------


@family("acausal_rc_loop", budget_ms=5000)
def gen_acausal_rc_loop(rng):
    loops = []
    setup = ["sy = v.AcausalSystem(p)"]
    count = 0
    for _ in range(rng.choice([1, 1, 2])):
        kinds = ["V"] + [rng.choice("RRC") for _ in range(rng.randint(1, 4))]
        rng.shuffle(kinds)
        if "R" not in kinds:
            kinds.append("R")
        loop = []
        for kind in kinds:
            count += 1
            name = f"{kind}{count}"
            value = Fraction(rng.randint(1, 9), rng.choice([1, 2, 3])) * (rng.choice([1, -1]) if kind == "V" else 1)
            builder = {"V": "voltage_source", "R": "resistor", "C": "capacitor"}[kind]
            setup.append(f"c_{count} = v.{builder}({name!r}, {qsrc(value)})['component']")
            setup.append(f"sy.add_component(c_{count})")
            loop.append({"kind": kind, "name": name, "value": str(value), "flip": rng.random() < 0.4,
                         "var": f"c_{count}"})
        for i, comp in enumerate(loop):
            nxt = loop[(i + 1) % len(loop)]
            # The leaving port of this component meets the entering port of the next.
            out_port = 0 if comp["flip"] else 1
            in_port = 1 if nxt["flip"] else 0
            a_, b_ = (f"{comp['var']}.ports()[{out_port}]", f"{nxt['var']}.ports()[{in_port}]")
            if rng.random() < 0.5:
                a_, b_ = b_, a_
            setup.append(f"sy.connect({a_}, {b_})")
        loops.append(loop)
    vcs = {comp["name"]: str(small_q(rng, 5)) for loop in loops for comp in loop if comp["kind"] == "C"}
    return Case(setup, "sy.flatten(t)", {"loops": loops, "vcs": vcs})


def kirchhoff(loops, vcs):
    """The port potentials and currents of each series loop by hand. The walk
    round a loop enters a component at p and leaves at n (at n and p when it
    is flipped, s = −1); across it the potential changes by −s·(v_p − v_n):
    −s·V for a source, −s·vc for a capacitor and −R·I for a resistor, whose
    current into p is s·I. Kirchhoff's voltage law fixes the loop current I;
    the potential is 0 where the walk starts."""
    values = {}
    for loop in loops:
        emf, resistance = Fraction(0), Fraction(0)
        for comp in loop:
            s_ = -1 if comp["flip"] else 1
            if comp["kind"] == "V":
                emf += s_ * Fraction(comp["value"])
            elif comp["kind"] == "C":
                emf += s_ * Fraction(vcs[comp["name"]])
            else:
                resistance += Fraction(comp["value"])
        current = -emf / resistance
        phi = Fraction(0)
        for comp in loop:
            nm = comp["name"]
            s_ = -1 if comp["flip"] else 1
            value = Fraction(comp["value"])
            entering, leaving = (f"{nm}.n", f"{nm}.p") if comp["flip"] else (f"{nm}.p", f"{nm}.n")
            if comp["kind"] == "V":
                step = -s_ * value
            elif comp["kind"] == "C":
                step = -s_ * Fraction(vcs[nm])
            else:
                step = -value * current
            values[f"{entering}.v"] = phi
            phi += step
            values[f"{leaving}.v"] = phi
            i_p = s_ * current
            values[f"{nm}.p.i"] = i_p
            values[f"{nm}.n.i"] = -i_p
            if comp["kind"] == "C":
                values[f"{nm}.vc"] = Fraction(vcs[nm])
                values[f"d{nm}.vc/dt"] = i_p / value
        if phi != 0:
            raise Unchecked("the hand solution does not close its loop")
    return values


@gen_acausal_rc_loop.check
def check_acausal_rc_loop(case, r, ns):
    loops, vcs = case.data["loops"], case.data["vcs"]
    comps = [c for loop in loops for c in loop]
    n_eq = sum({"V": 1, "R": 1, "C": 2}[c["kind"]] for c in comps) + 2 * len(comps)
    if r.n_equations != n_eq:
        raise Fail("the flattened system does not have each component's equations and two per connection",
                   str(n_eq), str(r.n_equations))
    values = kirchhoff(loops, vcs)
    eqs = r.equations()
    for i, e in enumerate(eqs):
        try:
            val = O.exact_value(e, values)
        except O.NotAValue as err:
            raise Fail(f"equation {i} has a symbol of no port or state ({err})", "", str(e)) from None
        if val != 0:
            raise Fail(f"equation {i} does not hold at the Kirchhoff solution", "0", f"{val} for {e}")
    # With a ground in each loop, the missing balance i_p + i_n = 0 of each component and the capacitor
    # voltages, the flattened equations determine the rest: a linear system of full column rank.
    unknowns = sorted(values)
    rows = []
    zero = {u: Fraction(0) for u in unknowns}
    for e in eqs:
        base = O.exact_value(e, zero)
        row = [O.exact_value(e, {**zero, u: Fraction(1)}) - base for u in unknowns]
        rows.append(row + [-base])
    for comp in comps:
        rows.append([Fraction(int(u in (f"{comp['name']}.p.i", f"{comp['name']}.n.i"))) for u in unknowns]
                    + [Fraction(0)])
        if comp["kind"] == "C":
            rows.append([Fraction(int(u == f"{comp['name']}.vc")) for u in unknowns] + [Fraction(vcs[comp["name"]])])
    for loop in loops:
        first = loop[0]
        ground = f"{first['name']}.n.v" if first["flip"] else f"{first['name']}.p.v"
        rows.append([Fraction(int(u == ground)) for u in unknowns] + [Fraction(0)])
    A = [row[:-1] for row in rows]
    if O.mat_rank(A) != len(unknowns):
        raise Fail("with a ground, the current balances and the capacitor voltages the flattened equations leave "
                   "a port quantity free", str(len(unknowns)), str(O.mat_rank(A)))


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_dynamics(request, family, index):
    assert_verdict(verdict_for(request, family, index))
