"""Random single operations on formal power series, cyclotomic
polynomials, integer contents, Risch–Norman antiderivatives and the
SMT-LIB, Lean and StableHLO exports, each checked by an oracle that does
not use the engine:

- one Fps operation (mul, sub, div, compose, revert, derivative, integral)
  on series with known coefficients, read through ``coeff`` at indices in
  a random order (high before low, repeated), sometimes after a read that
  the budget stopped, against truncated Fraction series arithmetic
  (composition by Horner's rule, reversion by a fixed-point iteration),
  and the identities f∘f⁻¹ = x, (f/g)·g = f, (∫f)′ = f, f − f = 0; the
  refusals of the preconditions (a divisor with f(0) = 0, an inner series
  or a reversion with f(0) ≠ 0, a reversion with no linear term) with
  their texts;
- ``to_expr`` read back node by node: the terms in ascending order, no
  zero coefficient, and the remainder O(var^order);
- cyclotomic polynomials Φ_d against x^d − 1 divided by every Φ_e, e | d,
  e < d, in Fraction polynomial division, read back from the expression by
  its exact value at 2^64 (Kronecker substitution) and at a rational point;
  the orders outside 1 … 512 refused with their texts;
- integer contents and primitive parts of MultiPoly, degree and leading
  coefficient of UniPoly, against math.gcd and the trimmed coefficient
  list, with terms that cancel and big coefficients; an input written with
  a rational coefficient refused;
- Risch–Norman antiderivatives of derivatives of random elementary
  functions and of a table of integrands, differentiated back numerically
  in mpmath and compared with the integrand at random points; an integrand
  with no elementary antiderivative must be declined;
- SMT-LIB scripts parsed as s-expressions and evaluated at random rational
  points (integers for Int symbols) against the exact truth value of the
  predicate, with the quoting of names, the domain guards and the logic
  the built formula's features call for (or the unusable-logic refusal of
  a requested one);
- Lean rewrite steps parsed and each equation evaluated at 50 digits at
  points where denominators and the arguments of roots and logarithms
  vanish, with the total functions of Mathlib (x / 0 = 0, log 0 = 0, …):
  a step stated without a hypothesis it needs is false there;
- StableHLO modules run by a small interpreter of their SSA lines in
  doubles against the mpmath value of the expression, with the constant
  texts and the empty text for an expression the lowering cannot hold.

The Fps methods and cyclotomic_polynomial refuse with a plain ValueError
carrying their documented texts; those families accept exactly the text
the oracle knows is due."""

import math
import re
from fractions import Fraction

import mpmath
import pytest
from mpmath import mp

import random_oracle as O
from random_checks import expr_source_of_fraction as qsrc
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for

FPS_NONZERO = "operation requires f(0) != 0"
FPS_ZERO = "operation requires f(0) = 0"


def frac_src(c):
    """A coefficient argument of the Fps constructors: a pair of 64-bit ints,
    else a Fraction."""
    if abs(c.numerator) < 2**63 and c.denominator < 2**63:
        return f"({c.numerator}, {c.denominator})"
    return f"Fraction({c.numerator}, {c.denominator})"


# --- formal power series -----------------------------------------------------------------------------


def series_leaf(rng, M, want=None):
    """(source, the first M coefficients). ``want`` asks for a constant term
    "zero" or "nonzero", or "flat" (zero constant and linear terms)."""
    kinds = ["exp", "cos", "binomial", "constant", "poly", "geometric", "geometric"]
    zero_kinds = ["sin", "atan", "log1p", "x", "poly0", "zero", "expm1"]
    flat_kinds = ["flat_poly", "sin_squared", "cos_minus_one", "zero"]
    if want == "nonzero":
        kind = rng.choice(kinds)
    elif want == "zero":
        kind = rng.choice(zero_kinds)
    elif want == "flat":
        kind = rng.choice(flat_kinds)
    else:
        kind = rng.choice(kinds + zero_kinds)
    fact = [math.factorial(n) for n in range(M + 1)]
    if kind == "exp":
        return "v.Fps.exp_series()", [Fraction(1, fact[n]) for n in range(M)]
    if kind == "expm1":
        return "v.Fps.exp_series().sub(v.Fps.constant(1))", [Fraction(0)] + [Fraction(1, fact[n]) for n in range(1, M)]
    if kind == "cos":
        return "v.Fps.cos_series()", [Fraction((-1) ** (n // 2), fact[n]) if n % 2 == 0 else Fraction(0)
                                      for n in range(M)]
    if kind == "cos_minus_one":
        return "v.Fps.cos_series().sub(v.Fps.constant(1))", [Fraction((-1) ** (n // 2), fact[n]) if n % 2 == 0 and n
                                                            else Fraction(0) for n in range(M)]
    if kind == "sin":
        return "v.Fps.sin_series()", [Fraction((-1) ** ((n - 1) // 2), fact[n]) if n % 2 else Fraction(0)
                                      for n in range(M)]
    if kind == "sin_squared":
        s = [Fraction((-1) ** ((n - 1) // 2), fact[n]) if n % 2 else Fraction(0) for n in range(M)]
        return "v.Fps.sin_series().mul(v.Fps.sin_series())", truncated_mul(s, s)
    if kind == "atan":
        return "v.Fps.atan_series()", [Fraction((-1) ** ((n - 1) // 2), n) if n % 2 else Fraction(0) for n in range(M)]
    if kind == "log1p":
        return "v.Fps.log1p_series()", [Fraction(0)] + [Fraction((-1) ** (n + 1), n) for n in range(1, M)]
    if kind == "x":
        return "v.Fps.x()", [Fraction(int(n == 1)) for n in range(M)]
    if kind == "zero":
        return rng.choice(["v.Fps.zero()", "v.Fps.from_poly([])"]), [Fraction(0)] * M
    if kind == "binomial":
        alpha = Fraction(rng.randint(-5, 5), rng.choice([1, 2, 3]))
        out, c = [], Fraction(1)
        for n in range(M):
            out.append(c)
            c = c * (alpha - n) / (n + 1)
        return f"v.Fps.binomial_series({frac_src(alpha)})", out
    if kind == "constant":
        c = Fraction(rng.choice([1, -1, 3, -7, 10**30 + 1]), rng.choice([1, 2, 9]))
        return f"v.Fps.constant({frac_src(c)})", [c] + [Fraction(0)] * (M - 1)
    if kind == "geometric":
        c = Fraction(rng.choice([1, -1, 2, -3]))
        den = [1, -int(c)]
        if rng.random() < 0.4:
            den.append(rng.randint(-2, 2))
        num = [rng.randint(-3, 3) for _ in range(rng.randint(1, 3))]
        if not any(num) or (want == "nonzero" and num[0] == 0):
            num[0] = 1
        return f"v.Fps.from_rational({num}, {den})", series_quotient([Fraction(a) for a in num],
                                                                     [Fraction(a) for a in den], M)
    big = rng.choice([1, 1, 1, 10**25, Fraction(1, 2**70)])
    cs = [big * Fraction(rng.randint(-9, 9), rng.choice([1, 1, 2, 5])) for _ in range(rng.randint(1, 6))]
    if kind == "poly":
        if cs[0] == 0:
            cs[0] = Fraction(1)
    elif kind == "poly0":
        cs[0] = Fraction(0)
        if len(cs) < 2 or rng.random() < 0.7:
            cs[1:2] = [Fraction(rng.choice([1, -1, 2, Fraction(1, 3)]))]
    elif kind == "flat_poly":
        cs = [Fraction(0), Fraction(0)] + cs
    else:
        raise AssertionError(kind)
    src = "[" + ", ".join(frac_src(c) for c in cs) + "]"
    return f"v.Fps.from_poly({src})", (cs + [Fraction(0)] * M)[:M]


def truncated_mul(a, b):
    n = min(len(a), len(b))
    return [sum((a[i] * b[k - i] for i in range(k + 1)), Fraction(0)) for k in range(n)]


def series_quotient(a, b, M):
    """a/b to M terms for b[0] ≠ 0, by long division lowest term first."""
    a = (list(a) + [Fraction(0)] * M)[:M]
    b = (list(b) + [Fraction(0)] * M)[:M]
    out = []
    for n in range(M):
        out.append((a[n] - sum((b[i] * out[n - i] for i in range(1, n + 1)), Fraction(0))) / b[0])
    return out


def truncated_compose(f, g):
    """f(g(x)) to len(f) terms for g[0] = 0, by Horner's rule in truncated
    series."""
    M = len(f)
    out = [Fraction(0)] * M
    for c in reversed(f):
        out = truncated_mul(out, g[:M])
        out[0] += c
    return out


def fixed_point_revert(f):
    """The compositional inverse of f (f[0] = 0, f[1] ≠ 0) by the fixed point
    g = (x − (f∘g − f₁·g))/f₁: each round fixes one more coefficient."""
    M = len(f)
    x = [Fraction(int(n == 1)) for n in range(M)]
    g = [Fraction(0)] * M
    for _ in range(M):
        fg = truncated_compose(f, g)
        g = [(x[n] - (fg[n] - f[1] * g[n])) / f[1] for n in range(M)]
    return g


def index_order(rng, top):
    """Indices 0 … top in an order that reads high ones first and repeats."""
    picks = [top, rng.randint(0, top), 0, rng.randint(0, top), top]
    picks += rng.sample(range(top + 1), min(top + 1, rng.randint(2, 6)))
    rng.shuffle(picks)
    return picks


@family("fps_single_ops")
def gen_fps_single_ops(rng):
    op = rng.choice(["mul", "sub", "div", "div", "compose", "compose", "revert", "revert", "derivative", "integral",
                     "identity"])
    heavy = op in ("compose", "revert", "identity")
    top = rng.randint(0, 18 if heavy else 60)
    M = top + 2
    err = None
    if op == "identity":
        kind = rng.choice(["revert_compose", "compose_revert", "div_mul", "integral_derivative", "sub_self"])
        want = {"revert_compose": "zero", "compose_revert": "zero", "div_mul": None}.get(kind)
        src_a, A = series_leaf(rng, M, want)
        if kind in ("revert_compose", "compose_revert") and A[1] == 0:
            src_a, A = "v.Fps.sin_series()", None
        setup = [f"A = {src_a}"]
        if kind == "revert_compose":
            expr, want_coeffs = "A.revert().compose(A)", [Fraction(int(n == 1)) for n in range(M)]
        elif kind == "compose_revert":
            expr, want_coeffs = "A.compose(A.revert())", [Fraction(int(n == 1)) for n in range(M)]
        elif kind == "div_mul":
            src_b, B = series_leaf(rng, M, "nonzero")
            setup.append(f"B = {src_b}")
            expr = "A.div(B).mul(B)"
            want_coeffs = None  # A itself, read from its own oracle below
        elif kind == "integral_derivative":
            expr, want_coeffs = "A.integral().derivative()", None
        else:
            expr, want_coeffs = "A.sub(A)", [Fraction(0)] * M
        if want_coeffs is None:
            if A is None:
                raise AssertionError("identity needs A")
            want_coeffs = A
        idx = index_order(rng, top)
        if any("Fraction(" in line for line in setup):
            setup.insert(0, "from fractions import Fraction")
        return Case(setup, f"[S.coeff(i) for S in [{expr}] for i in {idx}]",
                    {"op": op, "kind": kind, "idx": idx, "want": [str(c) for c in want_coeffs[:top + 1]],
                     "err": None})
    if op in ("mul", "sub"):
        src_a, A = series_leaf(rng, M)
        src_b, B = series_leaf(rng, M)
        want = truncated_mul(A, B) if op == "mul" else [p - q for p, q in zip(A, B)]
    elif op == "div":
        src_a, A = series_leaf(rng, M)
        src_b, B = series_leaf(rng, M, rng.choice(["nonzero", "nonzero", "zero"]))
        if B[0] == 0:
            want, err = None, FPS_NONZERO
        else:
            want = series_quotient(A, B, M)
    elif op == "compose":
        src_a, A = series_leaf(rng, M)
        src_b, B = series_leaf(rng, M, rng.choice(["zero", "zero", "flat", "nonzero"]))
        if B[0] != 0:
            want, err = None, FPS_ZERO
        else:
            want = truncated_compose(A, B)
    elif op == "revert":
        src_a, A = series_leaf(rng, M, rng.choice(["zero", "zero", "zero", "flat", "nonzero"]))
        src_b = None
        if A[0] != 0:
            want, err = None, FPS_ZERO
        elif A[1] == 0:
            want, err = None, FPS_NONZERO
        else:
            want = fixed_point_revert(A)
    else:
        src_a, A = series_leaf(rng, M + 1)
        src_b = None
        if op == "derivative":
            want = [(n + 1) * A[n + 1] for n in range(M)]
        else:
            want = [Fraction(0)] + [A[n - 1] / n for n in range(1, M)]
    setup = [f"A = {src_a}"]
    if src_b is not None:
        setup.append(f"B = {src_b}")
    expr = f"A.{op}(B)" if src_b is not None else f"A.{op}()"
    if err is None and rng.random() < 0.3:
        # A read far ahead that the budget stops first: the coefficients it
        # cached on the way must still be the right ones.
        setup += [f"S = {expr}", "try:", f"    with v.context(budget=v.Budget(wall_ms={rng.choice([1, 2, 5])})):",
                  f"        S.coeff({rng.choice([300, 2000, 100000])})", "except v.VeltraneError:", "    pass"]
        setup = ["\n".join(setup)]
        expr = "S"
    idx = index_order(rng, top)
    data = {"op": op, "idx": idx, "err": err, "want": None if want is None else [str(c) for c in want[:top + 1]]}
    if any("Fraction(" in line for line in setup):
        setup.insert(0, "from fractions import Fraction")
    return Case(setup, f"[S.coeff(i) for S in [{expr}] for i in {idx}]", data)


@gen_fps_single_ops.check
def check_fps_single_ops(case, r, ns):
    if case.data["err"]:
        raise Fail("an operation whose precondition fails gave a series", case.data["err"], "a series")
    want = [Fraction(c) for c in case.data["want"]]
    for i, got in zip(case.data["idx"], r):
        if type(got) not in (int, Fraction):
            raise Fail(f"coefficient {i} is neither an int nor a Fraction", got=repr(got))
        if type(got) is Fraction and got.denominator == 1:
            raise Fail(f"the whole coefficient {i} returned as a Fraction", got=repr(got))
        if got != want[i]:
            raise Fail(f"wrong coefficient {i}", str(want[i]), str(got))


@gen_fps_single_ops.honest_refusal
def refusal_fps_single_ops(case, err, ns):
    return type(err) is ValueError and case.data["err"] is not None and str(err) == case.data["err"]


def term_of(e, var):
    """(coefficient, power of var) of one term written by to_expr."""
    node = e.node()
    if node[0] in ("integer", "rational"):
        return O.exact_value(e, {}), 0
    if node[0] != "mul" or len(node[1]) != 2:
        raise Fail("a term that is not coefficient·var^k", got=str(e))
    coef = power = None
    for a in node[1]:
        an = a.node()
        if an[0] in ("integer", "rational"):
            coef = O.exact_value(a, {})
        elif an == ["symbol", var]:
            power = 1
        elif an[0] == "pow" and an[1].node() == ["symbol", var] and an[2].node()[0] == "integer":
            power = int(an[2].node()[1])
        else:
            raise Fail("a term that is not coefficient·var^k", got=str(e))
    if coef is None or power is None:
        raise Fail("a term that is not coefficient·var^k", got=str(e))
    return coef, power


@family("fps_to_expr")
def gen_fps_to_expr(rng):
    order = rng.choice([0, 1, 2, rng.randint(3, 12), rng.randint(12, 40)])
    src, A = series_leaf(rng, order + 1)
    var = rng.choice(["x", "t"])
    setup = ["from fractions import Fraction"] if "Fraction(" in src else []
    return Case(setup + [f"S = {src}"], f"S.to_expr({var}, {order})",
                {"order": order, "var": var, "want": [str(c) for c in A[:order]]})


@gen_fps_to_expr.check
def check_fps_to_expr(case, r, ns):
    var, order = case.data["var"], case.data["order"]
    want = {k: Fraction(c) for k, c in enumerate(case.data["want"]) if Fraction(c) != 0}
    node = r.node()
    terms = node[1] if node[0] == "add" else [r]
    if not terms or terms[-1].node()[0] != "big_o":
        raise Fail("the truncation does not end with its remainder term", got=str(r))
    rem = terms[-1].node()[1]
    rn = rem.node()
    if not (rn[0] == "pow" and rn[1].node() == ["symbol", var] and rn[2].node() == ["integer", str(order)]):
        raise Fail("a remainder other than O(var^order)", f"O({var}^{order})", str(terms[-1]))
    got, powers = {}, []
    for t in terms[:-1]:
        c, k = term_of(t, var)
        if c == 0:
            raise Fail("a zero coefficient written as a term", got=str(r))
        got[k] = c
        powers.append(k)
    if powers != sorted(set(powers)):
        raise Fail("terms not in ascending powers", got=str(r))
    if got != want:
        raise Fail("wrong truncation", str(want), str(got))


# --- cyclotomic polynomials ------------------------------------------------------------------------


def cyclotomic_oracle(d, memo={}):
    """Φ_d as Fractions, lowest degree first: x^d − 1 over every Φ_e, e | d, e < d."""
    if d not in memo:
        num = [Fraction(-1)] + [Fraction(0)] * (d - 1) + [Fraction(1)]
        for e in range(1, d):
            if d % e == 0:
                num, rem = O.poly_divmod(num, cyclotomic_oracle(e))
                if rem:
                    raise AssertionError("Φ_e does not divide x^d − 1")
        memo[d] = num
    return memo[d]


def polynomial_in(e, var):
    """True when e is built from integers, var, sums, products and powers of
    var-free or non-negative integer exponents."""
    node = e.node()
    if node[0] in ("integer", "rational"):
        return True
    if node[0] == "symbol":
        return node[1] == var
    if node[0] in ("add", "mul"):
        return all(polynomial_in(a, var) for a in node[1])
    if node[0] == "pow":
        ex = node[2].node()
        return ex[0] == "integer" and int(ex[1]) >= 0 and polynomial_in(node[1], var)
    return False


def kronecker_digits(value, base, count):
    """The balanced base-`base` digits of an integer, lowest first."""
    out = []
    for _ in range(count):
        r = value % base
        if r > base // 2:
            r -= base
        out.append(r)
        value = (value - r) // base
    if value != 0:
        return None
    return out


@family("cyclotomic_exact")
def gen_cyclotomic(rng):
    primes = [p for p in range(2, 512) if all(p % q for q in range(2, int(p ** 0.5) + 1))]
    shape = rng.choice(["one", "prime", "prime_power", "composite", "composite", "large", "out_of_range"])
    if shape == "one":
        d = 1
    elif shape == "prime":
        d = rng.choice(primes)
    elif shape == "prime_power":
        q = rng.choice([2, 3, 5, 7])
        d = q ** rng.randint(2, int(math.log(512, q)))
    elif shape == "composite":
        d = rng.choice([6, 12, 30, 105, 210, 385, 330, 462, 36, 100, rng.randint(2, 200)])
    elif shape == "large":
        d = rng.choice([512, 510, 500, 385 + rng.randint(0, 126)])
    else:
        d = rng.choice([0, 513, 1000])
    how = rng.choice(["x", "default", "none"])
    call = {"x": f"v.cyclotomic_polynomial(p, {d}, x)", "default": f"v.cyclotomic_polynomial(p, {d})",
            "none": f"v.cyclotomic_polynomial(p, {d}, None)"}[how]
    return Case([], call, {"d": d, "var": "x" if how == "x" else "q"})


@gen_cyclotomic.check
def check_cyclotomic(case, r, ns):
    d, var = case.data["d"], case.data["var"]
    if not 1 <= d <= 512:
        raise Fail("a polynomial for an index out of 1 … 512", "a refusal", str(r)[:200])
    want = cyclotomic_oracle(d)
    if not polynomial_in(r, var):
        raise Fail(f"not a polynomial in {var}", got=str(r)[:300])
    X = 2 ** 64
    value = O.exact_value(r, {var: X})
    if value.denominator != 1:
        raise Fail("a non-integer value at an integer point", got=str(value))
    digits = kronecker_digits(value.numerator, X, len(want))
    if digits is None or [Fraction(c) for c in digits] != want:
        raise Fail(f"wrong coefficients of Φ_{d}", str([int(c) for c in want])[:300], str(digits)[:300])
    point = Fraction(-7, 3)
    if O.exact_value(r, {var: point}) != O.poly_eval(want, point):
        raise Fail(f"wrong value of Φ_{d} at -7/3")


@gen_cyclotomic.honest_refusal
def refusal_cyclotomic(case, err, ns):
    d = case.data["d"]
    if type(err) is not ValueError:
        return False
    if d == 0:
        return str(err) == "the order of a root of unity must be at least 1"
    return d > 512 and str(err) == f"the order must be at most 512, got {d}"


# --- integer contents and leading coefficients -------------------------------------------------------------


def random_int_poly(rng, nvars):
    """{exponent tuple: nonzero int} with a random content multiplier."""
    terms = {}
    for _ in range(rng.randint(0, 6)):
        e = tuple(rng.randint(0, 4) for _ in range(nvars))
        terms[e] = terms.get(e, 0) + rng.randint(-12, 12)
    mult = rng.choice([1, -1, 2, 6, -30, 2**70, -(3**50), 1])
    return {e: c * mult for e, c in terms.items() if c != 0}


def int_poly_source(terms, names):
    parts = []
    for e, c in sorted(terms.items()):
        mono = "*".join(f"{n}**{k}" for n, k in zip(names, e) if k)
        parts.append(f"p.integer({c})" + (f"*{mono}" if mono else ""))
    return " + ".join(parts) if parts else "p.integer(0)"


TERM_RE = re.compile(r"^([+-]?\d*)((?:[a-z](?:\^\d+)?)*)$")


def parse_multipoly_text(text, names):
    """{exponents: coefficient} from the text form "-2y^2 + 3xy"."""
    text = text.strip()
    if text == "0":
        return {}
    out = {}
    for tok in re.split(r"\s+(?=[+-]\s)", text):
        tok = tok.replace(" ", "")
        m = TERM_RE.match(tok)
        if not m:
            raise Unchecked(f"unreadable term {tok!r}")
        cs, mono = m.group(1), m.group(2)
        c = int(cs) if cs not in ("", "+", "-") else (-1 if cs == "-" else 1)
        e = [0] * len(names)
        for v_, k in re.findall(r"([a-z])(?:\^(\d+))?", mono):
            e[names.index(v_)] += int(k) if k else 1
        out[tuple(e)] = out.get(tuple(e), 0) + c
    return out


@family("poly_content_degree")
def gen_poly_content(rng):
    kind = rng.choice(["multi", "multi", "uni"])
    if kind == "multi":
        names = ["x", "y", "z"][: rng.randint(1, 3)]
        terms = random_int_poly(rng, len(names))
        src = int_poly_source(terms, names)
        if rng.random() < 0.3:
            # Terms that cancel, of a degree above the others' (a content taken before
            # collecting would see their coefficient).
            c, mono = rng.choice([5, 2**64 + 3, 7]), "*".join(f"{nm}**{rng.randint(1, 6)}" for nm in names)
            src = f"{src} + p.integer({c})*{mono} + p.integer({-c})*{mono}"
        if rng.random() < 0.15:
            # A rational coefficient written into the input (refused, whether or not it cancels).
            mono = rng.choice(names)
            cancels = rng.random() < 0.5
            src = f"{src} + Q(1, 2)*{mono} - Q(1, 2)*{mono}" if cancels else f"{src} + Q(1, 2)*{mono}**2"
            terms = "cancels" if cancels else None
        return Case([], f"(lambda M: (M.integer_content(), M.primitive_part()))(v.MultiPoly.from_symbolic({src}, "
                    f"[{', '.join(names)}]))",
                    {"kind": kind, "names": names,
                     "terms": terms if terms in (None, "cancels") else [[list(e), str(c)] for e, c in terms.items()]})
    coeffs = [rng.randint(-9, 9) for _ in range(rng.randint(0, 7))]
    if coeffs and rng.random() < 0.3:
        coeffs += [0] * rng.randint(1, 3)   # zeros above the leading term
    big = rng.random() < 0.3
    if rng.random() < 0.25:
        # A leading term that cancels: the degree is that of what is left.
        top = f"x**{len(coeffs) + rng.randint(0, 3)}"
        src = f"v.UniPoly.from_symbolic({int_poly_source({(i,): c for i, c in enumerate(coeffs) if c}, ['x'])}"
        src += f" + p.integer(3)*{top} - p.integer(3)*{top}, x)"
        return Case([f"U = {src}"], "(U.degree, U.leading_coeff, U.is_zero)", {"kind": kind, "coeffs": coeffs})
    if big:
        coeffs = [c * rng.choice([2**80, -(10**25)]) for c in coeffs]
        src = f"v.UniPoly.from_symbolic({int_poly_source({(i,): c for i, c in enumerate(coeffs) if c}, ['x'])}, x)"
    else:
        src = f"v.UniPoly.from_coefficients({coeffs}, x)"
    return Case([f"U = {src}"], "(U.degree, U.leading_coeff, U.is_zero)", {"kind": kind, "coeffs": coeffs})


@gen_poly_content.check
def check_poly_content(case, r, ns):
    if case.data["kind"] == "uni":
        cs = list(case.data["coeffs"])
        while cs and cs[-1] == 0:
            cs.pop()
        want = (len(cs) - 1, cs[-1] if cs else 0, not cs)
        got = (int(r[0]), int(r[1]), r[2])
        if got != want:
            raise Fail("wrong (degree, leading coefficient, is_zero)", str(want), str(got))
        return
    names = case.data["names"]
    if case.data["terms"] is None:
        raise Fail("a polynomial from an input with a half-integer coefficient", "E-POLY-002", str(r))
    if case.data["terms"] == "cancels":
        raise Unchecked("rational coefficients that cancel were accepted")
    terms = {tuple(e): int(c) for e, c in case.data["terms"]}
    content = 0
    for c in terms.values():
        content = math.gcd(content, c)
    if int(r[0]) != content:
        raise Fail("wrong integer content", str(content), str(r[0]))
    want_pp = {e: c // content for e, c in terms.items()} if content else {}
    got_pp = {e: c for e, c in parse_multipoly_text(str(r[1]), names).items() if c}
    if got_pp != want_pp:
        raise Fail("wrong primitive part", str(want_pp), str(r[1]))


@gen_poly_content.refusal
def refusal_poly_content(case, err, ns):
    if case.data["kind"] == "multi" and case.data["terms"] in (None, "cancels") and err.code == "E-POLY-002":
        return
    raise Fail("refused a polynomial with integer coefficients", "the content", f"{err.code}: {err}")


# --- Risch–Norman antiderivatives ------------------------------------------------------------------------


RISCH_INTEGRANDS = [
    # (source in x with c, k; elementary antiderivative known to exist)
    ("x**{k}*v.exp({c}*x)", True),
    ("x*v.exp({c}*x**2)", True),
    ("v.exp({c}*x)*v.sin(x)", True),
    ("v.exp(x)*v.cos({c}*x)", True),
    ("v.log(x)*x**{k}", True),
    ("1/(x**2 + {c}**2)", True),
    ("x/(x**2 + {c})", True),
    ("v.log(x)/x", True),
    ("v.tan(x)", True),
    ("v.sin(x)**2*v.cos(x)", True),
    ("1/(x*v.log(x))", True),
    ("(x**{k} + {c})/(x + 1)", True),
    ("v.exp({c}*x)/(1 + v.exp({c}*x))", True),
    ("1/(1 + v.exp(x))", True),
    ("v.log(x)**{k}", True),
    ("x**3*v.exp({c}*x**2)", True),
    ("v.log(x + 1)/(x + 1)", True),
    ("v.exp(x**2)", False),
    ("v.exp(x)*v.log(x)", False),
    ("v.exp(-x**2)", False),
    ("v.exp(x)/x", False),
    ("v.sin(x)/x", False),
    ("1/v.log(x)", False),
]


RISCH_PIECES = ["v.exp({c}*x)", "v.exp({c}*x**2)", "v.log(x**2 + {c2})", "v.log(x)", "v.atan({c}*x)", "v.tan(x)",
                "v.sin({c}*x)", "v.cos(x)", "1/(x + {c2})", "x**{k}", "v.exp(x)*v.log(x)", "v.log(v.log(x))"]


def random_antiderivative(rng):
    """Engine source of an elementary F: a sum of one or two products of pieces."""
    def coef():
        c = rng.choice([1, 2, 3, -1, -2, Fraction(1, 2), Fraction(-2, 3)])
        return qsrc(Fraction(c))

    def piece():
        return rng.choice(RISCH_PIECES).format(c=coef(), c2=qsrc(Fraction(rng.choice([1, 2, 3, 5]))),
                                               k=rng.randint(1, 3))
    terms = []
    for _ in range(rng.randint(1, 2)):
        factors = [piece() for _ in range(rng.randint(1, 2))]
        terms.append(coef() + "*" + "*".join(f"({fa})" for fa in factors))
    return " + ".join(terms)


@family("parallel_risch_residual", budget_ms=4000)
def gen_parallel_risch(rng):
    if rng.random() < 0.5:
        # The derivative of a known elementary function: an antiderivative exists.
        src = f"v.diff({random_antiderivative(rng)}, x).value"
        elementary = True
    else:
        src, elementary = rng.choice(RISCH_INTEGRANDS)
        c = rng.choice([1, 2, 3, -1, "Q(1, 2)", "Q(-2, 3)"])
        k = rng.randint(0, 3)
        src = src.format(c=f"p.integer({c})" if isinstance(c, int) else c, k=k)
    return Case([f"f = {src}"], "v.experimental.integrate_parallel_risch(f, x)",
                {"elementary": elementary, "src": src})


@gen_parallel_risch.check
def check_parallel_risch(case, r, ns):
    if not r.solved:
        if not r.reason:
            raise Fail("an unsolved attempt with no reason")
        if r.antiderivative() is not None:
            raise Fail("an unsolved attempt that holds an antiderivative", got=str(r.antiderivative()))
        return
    F = r.antiderivative()
    if F is None:
        raise Fail("solved but no antiderivative")
    if not case.data["elementary"]:
        raise Fail("an antiderivative of an integrand with none elementary", "declined", str(F))
    f = ns["f"]
    checked = 0
    for x0 in ("0.3", "0.77", "1.6", "2.9"):
        try:
            want = O.value(f, {"x": mpmath.mpf(x0)}, dps=40)
            got = O.central_derivative(lambda t: O._value_at(F, {"x": t}, 60), mpmath.mpf(x0), dps=60)
        except (O.Undefined, ZeroDivisionError, ValueError):
            continue
        if isinstance(want, mpmath.mpc) or isinstance(got, mpmath.mpc):
            # A logarithm of a negative number: compare the real parts.
            want, got = mpmath.re(want), mpmath.re(got)
        checked += 1
        if not O.close(want, got, mpmath.mpf(10) ** -15, mpmath.mpf(10) ** -15):
            raise Fail(f"F' differs from the integrand at x = {x0}", O.fmt(want), O.fmt(got) + f"  (F = {F})")
    if not checked:
        raise Unchecked("no point where the integrand has a value")


# --- SMT-LIB export -----------------------------------------------------------------------------------------


class Term:
    """A random arithmetic term: its engine source and its exact value."""

    def __init__(self, src, fn, syms):
        self.src, self.fn, self.syms = src, fn, syms


SMT_SYMBOLS = {"x": "real", "y": "real", "k": "integer", "w": "positive", "u": "nonzero", "m": "nonnegative"}
# The pool names of the variables, and how SMT-LIB must write them: a reserved
# word and a name with a blank go between bars.
SMT_NAMES = {"x": ("x", "x"), "y": ("a b", "|a b|"), "k": ("assert", "|assert|"), "w": ("w.1", "w.1"), "u": ("u", "u"),
             "m": ("m", "m")}


def random_smt_term(rng, depth, syms):
    if depth == 0 or rng.random() < 0.3:
        if rng.random() < 0.55:
            s = rng.choice(syms)
            return Term(s, lambda env, s=s: env[s], {s})
        c = Fraction(rng.randint(-9, 9), rng.choice([1, 1, 2, 3, 7]))
        return Term(qsrc(c), lambda env, c=c: c, set())
    op = rng.choice(["add", "mul", "sub", "pow", "abs", "neg", "piecewise"])
    a = random_smt_term(rng, depth - 1, syms)
    if op == "piecewise":
        branches = [(random_smt_formula(rng, 0, syms), random_smt_term(rng, depth - 1, syms))
                    for _ in range(rng.randint(1, 2))]

        def pick(env):
            for cond, val in branches:
                if cond.fn(env):
                    return val.fn(env)
            return a.fn(env)
        src = "v.piecewise([" + ", ".join(f"({c.src}, {t.src})" for c, t in branches) + f"], {a.src})"
        used = a.syms.union(*(c.syms | t.syms for c, t in branches))
        return Term(src, pick, used)
    if op in ("add", "mul", "sub"):
        b = random_smt_term(rng, depth - 1, syms)
        sym = {"add": "+", "mul": "*", "sub": "-"}[op]
        fns = {"add": lambda env: a.fn(env) + b.fn(env), "mul": lambda env: a.fn(env) * b.fn(env),
               "sub": lambda env: a.fn(env) - b.fn(env)}
        return Term(f"({a.src} {sym} {b.src})", fns[op], a.syms | b.syms)
    if op == "pow":
        e = rng.choice([-2, -1, 0, 2, 3, 4])

        def power(env):
            base = a.fn(env)
            if base == 0 and e < 0:
                raise ZeroDivisionError
            return base ** e
        return Term(f"({a.src})**{e}", power, a.syms)
    if op == "abs":
        return Term(f"v.abs({a.src})", lambda env: abs(a.fn(env)), a.syms)
    return Term(f"(-({a.src}))", lambda env: -a.fn(env), a.syms)


class Formula:
    def __init__(self, src, fn, syms):
        self.src, self.fn, self.syms = src, fn, syms


def random_smt_formula(rng, depth, syms):
    if depth == 0 or rng.random() < 0.35:
        a, b = random_smt_term(rng, 2, syms), random_smt_term(rng, 2, syms)
        rel = rng.choice(["lt", "le", "gt", "ge", "pred_eq", "pred_ne"])
        ops = {"lt": lambda u, w: u < w, "le": lambda u, w: u <= w, "gt": lambda u, w: u > w,
               "ge": lambda u, w: u >= w, "pred_eq": lambda u, w: u == w, "pred_ne": lambda u, w: u != w}
        if rng.random() < 0.3:
            # An equation that holds on a line of points, so that = and ≠ are exercised both ways.
            b = Term(f"({a.src} + p.integer(0))", a.fn, a.syms)
        return Formula(f"p.{rel}({a.src}, {b.src})", lambda env: ops[rel](a.fn(env), b.fn(env)), a.syms | b.syms)
    op = rng.choice(["And", "Or", "Not"])
    f = random_smt_formula(rng, depth - 1, syms)
    if op == "Not":
        return Formula(f"v.Not({f.src})", lambda env: not f.fn(env), f.syms)
    g = random_smt_formula(rng, depth - 1, syms)
    if op == "And":
        return Formula(f"v.And({f.src}, {g.src})", lambda env: f.fn(env) and g.fn(env), f.syms | g.syms)
    return Formula(f"v.Or({f.src}, {g.src})", lambda env: f.fn(env) or g.fn(env), f.syms | g.syms)


def smt_formula_of(case):
    import random
    rng = random.Random(case.data["seed"])
    return random_smt_formula(rng, case.data["depth"], case.data["syms"])


def parse_sexprs(text):
    tokens = re.findall(r"\(|\)|\|[^|]*\||[^\s()]+", text)
    pos = 0

    def read():
        nonlocal pos
        tok = tokens[pos]
        pos += 1
        if tok == "(":
            out = []
            while tokens[pos] != ")":
                out.append(read())
            pos += 1
            return out
        return tok
    out = []
    while pos < len(tokens):
        out.append(read())
    return out


def smt_eval(t, env):
    if isinstance(t, str):
        if t == "true":
            return True
        if t == "false":
            return False
        if re.fullmatch(r"\d+", t):
            return Fraction(int(t))
        if t in env:
            return env[t]
        raise Fail(f"an unknown atom {t!r} in the SMT-LIB term")
    head, args = t[0], t[1:]
    if head == "ite":
        return smt_eval(args[1], env) if smt_eval(args[0], env) else smt_eval(args[2], env)
    if head == "and":
        return all(smt_eval(a, env) for a in args)
    if head == "or":
        return any(smt_eval(a, env) for a in args)
    if head == "=>":
        return (not smt_eval(args[0], env)) or smt_eval(args[1], env)
    vals = [smt_eval(a, env) for a in args]
    if head == "not":
        return not vals[0]
    if head == "to_real":
        return vals[0]
    if head == "abs":
        return abs(vals[0])
    if head == "+":
        return sum(vals, Fraction(0))
    if head == "*":
        out = Fraction(1)
        for a in vals:
            out *= a
        return out
    if head == "-":
        return -vals[0] if len(vals) == 1 else vals[0] - sum(vals[1:], Fraction(0))
    if head == "/":
        if any(a == 0 for a in vals[1:]):
            raise ZeroDivisionError
        out = vals[0]
        for a in vals[1:]:
            out /= a
        return out
    rels = {"<": lambda a, b: a < b, "<=": lambda a, b: a <= b, ">": lambda a, b: a > b,
            ">=": lambda a, b: a >= b, "=": lambda a, b: a == b}
    if head in rels:
        return rels[head](vals[0], vals[1])
    raise Fail(f"an unknown operator {head!r} in the SMT-LIB term")


def mentions(t, names):
    if isinstance(t, str):
        return t in names
    return any(mentions(a, names) for a in t)


def nonlinear(t, symbols):
    if isinstance(t, str):
        return False
    if t[0] == "*" and sum(1 for a in t[1:] if mentions(a, symbols)) >= 2:
        return True
    if t[0] == "/" and any(mentions(a, symbols) for a in t[2:]):
        return True
    return any(nonlinear(a, symbols) for a in t[1:])


SMT_LOGICS = ["QF_LIA", "QF_NIA", "QF_LRA", "QF_NRA", "QF_LIRA", "QF_NIRA", "LIA", "NIA", "LRA", "NRA", "LIRA",
              "NIRA", "AUFLIRA", "AUFNIRA", "ALL"]


def smt_children(node):
    """The expressions among a node's fields, looked for two lists deep."""
    kids = [a for a in node[1:] if hasattr(a, "node")]
    for a in node[1:]:
        if isinstance(a, (list, tuple)):
            for b in a:
                if hasattr(b, "node"):
                    kids.append(b)
                elif isinstance(b, (list, tuple)):
                    kids += [c for c in b if hasattr(c, "node")]
    return kids


def smt_features(e, int_names):
    """(uses Int, uses Real, nonlinear) of the formula as built: an Int
    symbol; a Real symbol, a rational or a negative power; a product of two
    factors with symbols, or a power of a base with symbols and an exponent
    outside 0 … 1."""
    node = e.node()
    tag = node[0]
    if tag == "symbol":
        return node[1] in int_names, node[1] not in int_names, False
    if tag == "rational":
        return False, True, False
    kids = smt_children(node)
    feats = [smt_features(a, int_names) for a in kids]
    uses_int = any(f[0] for f in feats)
    uses_real = any(f[1] for f in feats)
    nonlin = any(f[2] for f in feats)
    if tag == "mul" and sum(1 for a in node[1] if O.free_symbols(a)) >= 2:
        nonlin = True
    if tag == "pow" and node[2].node()[0] == "integer":
        ex = int(node[2].node()[1])
        uses_real = uses_real or ex < 0
        nonlin = nonlin or (bool(O.free_symbols(node[1])) and (abs(ex) >= 2 or ex < 0))
    return uses_int, uses_real, nonlin


def smt_exact_constant(e):
    """The exact value of a term without symbols built from numbers by sums,
    products and integer powers; None for anything else or no value."""
    node = e.node()
    tag = node[0]
    if tag == "integer":
        return Fraction(int(node[1]))
    if tag == "rational":
        return Fraction(int(node[1]), int(node[2]))
    if tag in ("add", "mul"):
        acc = Fraction(0 if tag == "add" else 1)
        for a in node[1]:
            c = smt_exact_constant(a)
            if c is None:
                return None
            acc = acc + c if tag == "add" else acc * c
        return acc
    if tag == "pow" and node[2].node()[0] == "integer":
        b, ex = smt_exact_constant(node[1]), int(node[2].node()[1])
        return None if b is None or (b == 0 and ex < 0) else b**ex
    return None


def smt_zero_to_negative_power(e):
    """True when the formula holds a number that is 0 to a negative power."""
    node = e.node()
    if node[0] == "pow" and node[2].node()[0] == "integer" and int(node[2].node()[1]) < 0:
        if smt_exact_constant(node[1]) == 0:
            return True
    kids = smt_children(node)
    return any(smt_zero_to_negative_power(a) for a in kids)


@family("smtlib_truth")
def gen_smtlib(rng):
    syms = rng.sample(sorted(SMT_SYMBOLS), rng.randint(1, 3))
    depth = rng.randint(0, 2)
    seed = rng.randrange(2**32)
    logic = rng.choice(["auto"] * 6 + SMT_LOGICS + ["QF_BV", "qf_lra"])
    data = {"seed": seed, "depth": depth, "syms": syms, "logic": logic}
    import random
    f = random_smt_formula(random.Random(seed), depth, syms)
    setup = [f"{s} = p.symbol({SMT_NAMES[s][0]!r}, domain={SMT_SYMBOLS[s]!r})" for s in syms]
    setup.append(f"F = {f.src}")
    return Case(setup, "v.to_smtlib(F)" if logic == "auto" else f"v.to_smtlib(F, {logic!r})", data)


def smt_logic_verdict(case, ns):
    """The logic the script must declare, or the refusal text it must give."""
    int_names = {SMT_NAMES[s][0] for s in SMT_SYMBOLS if SMT_SYMBOLS[s] == "integer"}
    uses_int, uses_real, nonlin = smt_features(ns["F"], int_names)
    logic = case.data["logic"]
    if logic == "auto":
        sorts = "IRA" if uses_int and uses_real else "IA" if uses_int else "RA"
        return "QF_" + ("N" if nonlin else "L") + sorts, None
    if logic not in SMT_LOGICS:
        return None, "is not one of"
    body = logic[3:] if logic.startswith("QF_") else logic
    if logic not in ("ALL",):
        if nonlin and "N" not in body:
            return None, "is a linear logic"
        if uses_int and "I" not in body:
            return None, "has no Int sort"
        if uses_real and "R" not in body:
            return None, "has no Real sort"
    return logic, None


@gen_smtlib.check
def check_smtlib(case, r, ns):
    import random
    f = smt_formula_of(case)
    forms = parse_sexprs(r)
    lines = [ln for ln in r.splitlines() if ln]
    if lines[0] != "; veltrane SMT-LIB 2 export" or lines[-2:] != ["(check-sat)", "(get-model)"]:
        raise Fail("not the script frame", got=r[:300])
    logic = [x for x in forms if x[0] == "set-logic"]
    if len(logic) != 1:
        raise Fail("not one set-logic command", got=r[:300])
    declared = {x[1]: x[3] for x in forms if x[0] == "declare-fun"}
    quoted = {SMT_NAMES[s][1]: s for s in SMT_SYMBOLS}
    for name, sort in declared.items():
        if name not in quoted:
            raise Fail(f"a symbol declared as {name}", str(sorted(quoted)), name)
        want = "Int" if SMT_SYMBOLS[quoted[name]] == "integer" else "Real"
        if sort != want:
            raise Fail(f"symbol {name} declared with sort {sort}", want, sort)
    asserts = [x[1] for x in forms if x[0] == "assert"]
    want_logic, want_refusal = smt_logic_verdict(case, ns)
    if want_refusal:
        raise Fail("a script for a logic that cannot hold the formula", f"refused: ... {want_refusal}", logic[0][1])
    if logic[0][1] != want_logic:
        raise Fail("a logic other than the one the formula's features call for", want_logic, logic[0][1])
    guarded = [quoted[name] for name in declared if SMT_SYMBOLS[quoted[name]] in ("positive", "nonzero", "nonnegative")]
    if len(asserts) - 1 != len(guarded):
        raise Fail("not one domain guard per guarded symbol", str(guarded), str(asserts[:-1]))
    inside = {SMT_NAMES[s][1]: Fraction(1) for s in SMT_SYMBOLS}
    for s in guarded:
        outside = dict(inside)
        outside[SMT_NAMES[s][1]] = Fraction(-1 if SMT_SYMBOLS[s] == "nonnegative" else 0)
        if all(smt_eval(a, outside) for a in asserts[:-1]):
            raise Fail(f"the domain guards hold outside the domain of {s}", SMT_SYMBOLS[s], str(asserts[:-1]))
    rng = random.Random(case.data["seed"] + 1)
    agreed = 0
    for _ in range(12):
        env = {}
        for s in SMT_SYMBOLS:
            if SMT_SYMBOLS[s] == "integer":
                env[s] = Fraction(rng.randint(-4, 4))
            elif SMT_SYMBOLS[s] == "positive":
                env[s] = Fraction(rng.randint(1, 9), rng.randint(1, 4))
            elif SMT_SYMBOLS[s] == "nonnegative":
                env[s] = Fraction(rng.randint(0, 9), rng.randint(1, 4))
            elif SMT_SYMBOLS[s] == "nonzero":
                env[s] = Fraction(rng.choice([-1, 1]) * rng.randint(1, 9), rng.randint(1, 4))
            else:
                env[s] = Fraction(rng.randint(-9, 9), rng.randint(1, 4))
        smt_env = {SMT_NAMES[s][1]: c for s, c in env.items()}
        try:
            want = f.fn(env)
            guards = [smt_eval(a, smt_env) for a in asserts[:-1]]
            got = smt_eval(asserts[-1], smt_env)
        except ZeroDivisionError:
            continue
        if not all(guards):
            raise Fail("a domain guard false at a point of the domain", got=str(asserts[:-1]))
        if bool(got) != bool(want):
            raise Fail(f"the formula's truth differs at {env}", str(want), str(got))
        agreed += 1
    if not agreed:
        raise Unchecked("every point divides by zero")


@gen_smtlib.refusal
def refusal_smtlib(case, err, ns):
    # Powers stay in −2 … 4 and every function is abs: only the requested
    # logic can make the export fail, with the first of its checks that fails,
    # or a number that is 0 to a negative power, which has no value.
    if "has no value" in str(err) and smt_zero_to_negative_power(ns["F"]):
        return
    want_logic, want_refusal = smt_logic_verdict(case, ns)
    if want_refusal is None or "unusable logic" not in str(err) or want_refusal not in str(err):
        raise Fail("a refusal the formula and the logic do not call for", want_logic or want_refusal, str(err))


# --- Lean rewrite steps ---------------------------------------------------------------------------------------


LEAN_TOKEN = re.compile(r"\s*(ℝ|ℕ|ℤ|⁻¹|≠|≤|<|=>|=|\(|\)|:|\+|-|\*|/|\^|\||\d+|[A-Za-z_][A-Za-z_0-9.']*)")


class NoValue(Exception):
    """The term has no value at the point that the oracle trusts: skipped."""


# The values as Lean's Mathlib defines them, total functions on ℝ: x / 0 = 0,
# 0⁻¹ = 0, log x = log |x| with log 0 = 0, √x = 0 for x < 0, and the real
# power of a negative base exp(y·log |x|)·cos(yπ). A step stated without the
# hypothesis it needs is false at such a point.
def lean_is_zero(a):
    return abs(a) <= mpmath.mpf(10) ** -40


def lean_div(a, b):
    return mpmath.mpf(0) if lean_is_zero(b) else a / b


def lean_log(a):
    return mpmath.mpf(0) if lean_is_zero(a) else mpmath.log(abs(a))


def lean_sqrt(a):
    return mpmath.mpf(0) if a <= 0 else mpmath.sqrt(a)


LEAN_FUNCS = {"abs": abs, "Real.arctan": mpmath.atan, "Real.exp": mpmath.exp, "Real.log": lean_log,
              "Real.sin": mpmath.sin, "Real.cos": mpmath.cos,
              "Real.sqrt": lean_sqrt}


class LeanParser:
    """Terms of + − * / ^ ⁻¹, |·|, type ascriptions, symbols and the real
    exponential, logarithm, sine, cosine and square root, read as functions
    of an environment of mpmath numbers."""

    def __init__(self, text):
        self.toks, pos = [], 0
        text = text.strip()
        while pos < len(text):
            m = LEAN_TOKEN.match(text, pos)
            if not m or m.end() == pos:
                raise Unchecked(f"unreadable Lean text at {text[pos:pos + 20]!r}")
            self.toks.append(m.group(1))
            pos = m.end()
        self.i = 0

    def peek(self):
        return self.toks[self.i] if self.i < len(self.toks) else None

    def take(self, want=None):
        tok = self.peek()
        if want is not None and tok != want:
            raise Unchecked(f"expected {want!r}, got {tok!r}")
        self.i += 1
        return tok

    def expr(self):
        left = self.product()
        while self.peek() in ("+", "-"):
            op = self.take()
            right = self.product()
            left = (lambda a, b: lambda env: a(env) + b(env))(left, right) if op == "+" else \
                (lambda a, b: lambda env: a(env) - b(env))(left, right)
        return left

    def product(self):
        left = self.unary()
        while self.peek() in ("*", "/"):
            op = self.take()
            right = self.unary()
            if op == "*":
                left = (lambda a, b: lambda env: a(env) * b(env))(left, right)
            else:
                left = (lambda a, b: lambda env: lean_div(a(env), b(env)))(left, right)
        return left

    def unary(self):
        if self.peek() == "-":
            self.take()
            a = self.unary()
            return lambda env: -a(env)
        return self.power()

    def power(self):
        base = self.postfix()
        if self.peek() == "^":
            self.take()
            ex = self.unary()
            return lambda env: power_of(base(env), ex(env))
        return base

    def postfix(self):
        a = self.atom()
        while self.peek() == "⁻¹":
            self.take()
            a = (lambda b: lambda env: lean_div(1, b(env)))(a)
        return a

    def derivative(self):
        """deriv (fun (v : ℝ) => body) point, by central differences at two
        step sizes; a point where they disagree (no derivative, where Mathlib
        reads 0) is skipped."""
        self.take("(")
        self.take("fun")
        if self.peek() == "(":
            self.take("(")
            name = self.take()
            self.take(":")
            self.take()
            self.take(")")
        else:
            name = self.take()
        self.take("=>")
        body = self.expr()
        self.take(")")
        point = self.atom()

        def value(env):
            with mp.workdps(120):
                x0 = point(env)

                def central(h):
                    return (body({**env, name: x0 + h}) - body({**env, name: x0 - h})) / (2 * h)
                d1, d2 = central(mpmath.mpf(10) ** -30), central(mpmath.mpf(10) ** -31)
                if abs(d1 - d2) > mpmath.mpf(10) ** -45 * (1 + abs(d2)):
                    raise NoValue("no derivative at the point")
            return +d2
        return value

    def postfix_free_atom(self):
        return self.atom()

    def atom(self):
        tok = self.take()
        if tok == "deriv":
            return self.derivative()
        if tok == "(":
            inner = self.expr()
            if self.peek() == ":":
                self.take()
                self.take()  # the type
            self.take(")")
            return inner
        if tok == "|":
            inner = self.expr()
            self.take("|")
            return lambda env: abs(inner(env))
        if tok in LEAN_FUNCS:
            fn, arg = LEAN_FUNCS[tok], self.postfix_free_atom()
            return lambda env: fn(arg(env))
        if tok is not None and tok.isdigit():
            c = mpmath.mpf(int(tok))
            return lambda env: c
        if tok is not None and re.fullmatch(r"[a-z]", tok):
            return lambda env: env[tok]
        raise Unchecked(f"a Lean token outside the arithmetic grammar: {tok!r}")


def power_of(b, e):
    """b ^ e for a natural, integer or real exponent as Lean reads it."""
    if e == int(e) and abs(e) < 10**4:
        if e < 0:
            return mpmath.mpf(0) if lean_is_zero(b) else b ** int(e)
        return b ** int(e)
    if lean_is_zero(b):
        return mpmath.mpf(1) if e == 0 else mpmath.mpf(0)
    if b < 0:
        return mpmath.exp(e * mpmath.log(-b)) * mpmath.cos(e * mpmath.pi)
    return mpmath.power(b, e)


def split_lean_step(line):
    """(binder texts, statement) of "example (b₁) (b₂) … : statement :=", with
    the binders read by balanced parentheses."""
    rest = line[len("example"):]
    if not rest.rstrip().endswith(":="):
        raise Unchecked(f"an unreadable step {line[:80]!r}")
    rest = rest.rstrip()[:-2]
    binders, i = [], 0
    while True:
        while i < len(rest) and rest[i] == " ":
            i += 1
        if i < len(rest) and rest[i] == "(":
            depth, j = 0, i
            while True:
                depth += {"(": 1, ")": -1}.get(rest[j], 0)
                j += 1
                if depth == 0:
                    break
                if j >= len(rest):
                    raise Unchecked(f"unbalanced binders in {line[:80]!r}")
            binders.append(rest[i + 1:j - 1])
            i = j
            continue
        if i < len(rest) and rest[i] == ":":
            return binders, rest[i + 1:]
        raise Unchecked(f"an unreadable step {line[:80]!r}")


def random_rational_expr(rng, depth):
    if depth == 0 or rng.random() < 0.25:
        return rng.choice(["x", "y", "x", "p.integer(0)", "p.integer(1)", "p.integer(2)", "p.integer(-1)",
                           "Q(1, 3)", "Q(-3, 4)"])
    op = rng.choice(["+", "+", "*", "*", "-", "/", "pow", "pow", "func"])
    a = random_rational_expr(rng, depth - 1)
    if op == "pow":
        return f"({a})**{rng.choice(['0', '1', '2', '3', '-1', 'Q(1, 2)', 'Q(2, 3)', 'Q(-1, 2)'])}"
    if op == "func":
        return f"v.{rng.choice(['exp', 'log', 'sin', 'cos', 'sqrt', 'abs'])}({a})"
    b = random_rational_expr(rng, depth - 1) if rng.random() < 0.7 else a
    return f"({a} {op} {b})"


@family("lean_rewrite_steps")
def gen_lean(rng):
    # A division by an exact zero is Python's ZeroDivisionError when built: x then.
    src = random_rational_expr(rng, rng.randint(1, 4))
    return Case([f"try:\n    e = {src}\nexcept ZeroDivisionError:\n    e = x"], "v.to_lean(e)", {})


@gen_lean.check
def check_lean(case, r, ns):
    import random
    if r == "":
        return
    ftc = "-- certified via the FTC derivative relation: "
    steps = [ln for ln in r.splitlines() if ln.startswith("example")]
    # The claim the steps prove, stated in a comment: checked like a step.
    steps += [f"example : {ln[len(ftc):]} :=" for ln in r.splitlines() if ln.startswith(ftc)]
    if not steps:
        raise Fail("a Lean text with no step", got=r[:300])
    rng = random.Random(r)
    for step in steps:
        binders, stmt = split_lean_step(step)
        hyps = []
        for b in binders:
            name, _, typ = b.partition(":")
            if typ.strip() in ("ℝ", "ℕ", "ℤ"):
                continue
            hm = re.fullmatch(r"\s*(.*?)\s*(≠|<|≤)\s*(.*?)\s*", typ)
            if not hm:
                raise Unchecked(f"an unreadable hypothesis {b!r}")
            hyps.append((LeanParser(hm.group(1)).expr(), hm.group(2), LeanParser(hm.group(3)).expr()))
        parser = LeanParser(stmt)
        lhs = parser.expr()
        parser.take("=")
        rhs = parser.expr()
        if parser.peek() is not None:
            raise Unchecked(f"trailing Lean text in {stmt[:80]!r}")
        with mp.workdps(50):
            tiny = mpmath.mpf(10) ** -40
            # Points where a denominator, a logarithm's or a root's argument
            # is 0 or negative come first: there the unstated hypotheses show.
            special = [0, 1, -1, Fraction(1, 3), Fraction(-3, 4), 2, Fraction(-1, 2)]
            points = [{"x": a, "y": b} for a in special for b in special[:3]]
            points += [{s: Fraction(rng.randint(-9, 9), rng.randint(1, 5)) for s in "xy"} for _ in range(6)]
            for point in points:
                env = {s: mpmath.mpf(c.numerator) / c.denominator for s, c in point.items()}
                try:
                    holds = []
                    for a, rel, b in hyps:
                        u, w = a(env), b(env)
                        near = abs(u - w) <= tiny * (1 + abs(u) + abs(w))
                        holds.append({"≠": not near, "<": u < w and not near, "≤": u <= w or near}[rel])
                    if not all(holds):
                        continue
                    a, b = lhs(env), rhs(env)
                except NoValue:
                    continue
                if abs(a - b) > tiny * (1 + abs(a) + abs(b)):
                    raise Fail(f"a false Lean step at {env}", f"{O.fmt(a)} = {O.fmt(b)}", step[:300])


LEAN_INTEGRANDS = ["v.sin({c}*x)", "v.cos(x)", "v.exp({c}*x)", "x**{k}", "v.log(x)", "1/(x**2 + 1)", "1/x",
                   "v.sqrt(x)", "x*v.exp(x)", "v.sin(x)*v.cos(x)"]


@family("lean_integral_certificate")
def gen_lean_integral(rng):
    terms = []
    for _ in range(rng.randint(1, 3)):
        piece = rng.choice(LEAN_INTEGRANDS).format(c=qsrc(Fraction(rng.choice([1, 2, -1, 3]))), k=rng.randint(0, 4))
        terms.append(f"{qsrc(Fraction(rng.choice([1, -2, 3, Fraction(1, 2)])))}*{piece}")
    return Case([f"f = {' + '.join(terms)}"], "v.to_lean(v.integrate(f, x))", {})


@gen_lean_integral.check
def check_lean_integral(case, r, ns):
    check_lean(case, r, ns)


# --- StableHLO export ----------------------------------------------------------------------------------------


def random_real_expr(rng, depth, inputs):
    """(source, supported): supported is False once a function the lowering
    does not know, or a symbol missing from the inputs, is used."""
    if depth == 0 or rng.random() < 0.25:
        pick = rng.random()
        if pick < 0.6:
            s = rng.choice(["x", "y", "z"])
            return s, s in inputs
        c = Fraction(rng.randint(-9, 9), rng.choice([1, 2, 3, 10]))
        return qsrc(c), True
    op = rng.choice(["+", "*", "-", "/", "pow", "func", "func"])
    a, ok_a = random_real_expr(rng, depth - 1, inputs)
    if op == "pow":
        e = rng.choice(["-1", "0", "2", "3", "-2", "Q(1, 2)"])
        return f"({a})**({e})" if "Q" in e else f"({a})**{e}", ok_a
    if op == "func":
        fn = rng.choice(["sin", "cos", "exp", "tanh", "tan", "sinh", "cosh", "abs", "atan", "erf"])
        return f"v.{fn}({a})", ok_a and fn not in ("atan", "erf")
    b, ok_b = random_real_expr(rng, depth - 1, inputs)
    return f"({a} {op} {b})", ok_a and ok_b


@family("stablehlo_value")
def gen_stablehlo(rng):
    inputs = rng.sample(["x", "y", "z"], rng.randint(1, 3))
    if rng.random() < 0.15:
        inputs.append(inputs[0])  # a repeated input: the later position names it
    src, ok = random_real_expr(rng, rng.randint(1, 4), set(inputs))
    if rng.random() < 0.3:
        # A constant term written in scientific form, or just inside the positional range.
        c = Fraction(rng.randint(1, 99), 7) * Fraction(10) ** rng.choice([16, 20, -5, -7, -4, 15, 300, -300])
        src = f"{src} + {qsrc(c * rng.choice([1, -1]))}*{inputs[0]}"
    return Case([f"try:\n    e = {src}\nexcept ZeroDivisionError:\n    e = x"],
                f"v.to_stablehlo(e, [{', '.join(inputs)}], 'fn')",
                {"inputs": inputs, "supported": ok})


HLO_LINE = re.compile(r"^(%v\d+) = stablehlo\.(\w+) (.*) : tensor<f64>$")
HLO_CONST = re.compile(r"^dense<(-?\d+\.\d+(?:e-?\d+)?)>$")


def significant_digits(text):
    mantissa = text.lstrip("-").split("e")[0].replace(".", "")
    return len(mantissa.strip("0")) or 1


def hlo_divide(a, b):
    """IEEE division: ±∞ for a nonzero over 0, NaN for 0/0."""
    if b:
        return a / b
    return math.nan if not a or math.isnan(a) else math.copysign(math.inf, a) * math.copysign(1, b)


def jiggle(value, jitter):
    if jitter is None or not isinstance(value, float) or not math.isfinite(value):
        return value
    return value * (1 + jitter.uniform(-4, 4) * 2.0**-53)


def run_stablehlo(text, args, jitter=None):
    """The module's value in doubles and the largest argument of a function.
    With `jitter` (a random.Random), every value the module computes or
    states is moved by a few units in the last place, so that the spread of
    such runs shows how far rounding alone can move the result."""
    lines = text.split("\n")
    head = re.fullmatch(r"  func\.func @fn\((.*)\) -> tensor<f64> \{", lines[1])
    if lines[0] != "module {" or not head or lines[-2:] != ["  }", "}"]:
        raise Fail("not the module frame", got=text[:300])
    params = [s.strip() for s in head.group(1).split(",")]
    if params != [f"%arg{i}: tensor<f64>" for i in range(len(args))]:
        raise Fail("wrong arguments", str(len(args)), head.group(1))
    vals = {f"%arg{i}": a for i, a in enumerate(args)}
    largest = 0.0  # the largest argument of a function
    body, ret = lines[2:-3], lines[-3]
    unary = {"sine": math.sin, "cosine": math.cos, "exponential": math.exp, "log": math.log, "abs": abs,
             "sqrt": math.sqrt, "tanh": math.tanh, "negate": lambda a: -a}
    binary = {"add": lambda a, b: a + b, "subtract": lambda a, b: a - b, "multiply": lambda a, b: a * b,
              "divide": hlo_divide,
              "power": lambda a, b: math.pow(a, b)}
    for ln in body:
        ln = ln.strip()
        if not ln:
            continue
        m = HLO_LINE.match(ln)
        if not m:
            raise Fail("an unreadable operation line", got=ln)
        name, op, rest = m.groups()
        if name in vals:
            raise Fail(f"{name} defined twice", got=ln)
        if op == "constant":
            cm = HLO_CONST.match(rest)
            if not cm:
                raise Fail("a constant not in the dense<…> form", got=ln)
            digits = cm.group(1)
            value = float(digits)
            if significant_digits(digits) != significant_digits(repr(value)):
                raise Fail("a constant text that is not the shortest round trip", repr(value), digits)
            positional = value == 0 or 1e-4 <= abs(value) < 1e16
            if positional == ("e" in digits):
                raise Fail("a constant in the wrong form (positional for 1e-4 <= |x| < 1e16)", repr(value), digits)
            vals[name] = jiggle(value, jitter)
            continue
        operands = [s.strip() for s in rest.split(",")]
        for o in operands:
            if o not in vals:
                raise Fail(f"{o} used before it is defined", got=ln)
        try:
            if op in unary and len(operands) == 1:
                if op not in ("abs", "negate"):
                    arg = vals[operands[0]]
                    largest = max(largest, 0.0 if math.isnan(arg) else abs(arg))
                vals[name] = unary[op](vals[operands[0]])
            elif op in binary and len(operands) == 2:
                vals[name] = binary[op](vals[operands[0]], vals[operands[1]])
            else:
                raise Fail(f"an unknown operation {op}", got=ln)
        except OverflowError:
            vals[name] = math.inf  # past the doubles: what follows is skipped as a huge argument
        except (ValueError, ZeroDivisionError):
            vals[name] = math.nan
        vals[name] = jiggle(vals[name], jitter)
    rm = re.fullmatch(r"    return (%\w+) : tensor<f64>", ret)
    if not rm or rm.group(1) not in vals:
        raise Fail("a return of an undefined name", got=ret)
    return vals[rm.group(1)], largest


HLO_FUNCS = ("sin", "cos", "exp", "log", "abs", "sqrt", "tanh", "tan", "sinh", "cosh")


def lowerable(e, inputs):
    """The expression has only numbers, input symbols, sums, products, powers
    and the functions the lowering knows."""
    node = e.node()
    if node[0] in ("integer", "rational"):
        return True
    if node[0] == "float":
        return node[1] not in ("NaN", "inf", "-inf")
    if node[0] == "symbol":
        return node[1] in inputs
    if node[0] in ("add", "mul"):
        return all(lowerable(a, inputs) for a in node[1])
    if node[0] == "pow":
        return lowerable(node[1], inputs) and lowerable(node[2], inputs)
    if node[0] == "func":
        return node[1] in HLO_FUNCS and all(lowerable(a, inputs) for a in node[2])
    return False


def negative_base_of_root(e, env):
    """True when some power with a non-integer exponent has a negative base at env."""
    node = e.node()
    if node[0] == "pow" and node[2].node()[0] != "integer":
        try:
            base = O.value(node[1], env, dps=30)
        except (O.Undefined, O.NotAValue):
            return True
        # A base that is exactly 0 may round to either side of it in doubles.
        if isinstance(base, mpmath.mpc) or base <= 0:
            return True
    kids = node[1] if node[0] in ("add", "mul") else node[1:3] if node[0] == "pow" else \
        node[2] if node[0] == "func" else []
    return any(negative_base_of_root(k, env) for k in kids)


@gen_stablehlo.check
def check_stablehlo(case, r, ns):
    import random
    inputs = case.data["inputs"]
    ok = lowerable(ns["e"], set(inputs))
    if not ok:
        if r != "":
            raise Fail("a module for an expression the lowering cannot hold", "the empty text", r[:300])
        return
    if r == "":
        raise Fail("the empty text for a lowerable expression", "a module", str(ns["e"]))
    rng = random.Random(case.data["inputs"].__repr__() + r)
    checked = 0
    for _ in range(6):
        env = {s: Fraction(rng.randint(-30, 30), 10) for s in "xyz"}
        # An input repeated later is named by its last position: the earlier
        # ones get NaN, so that a use of them shows.
        args = [float(env[s]) if s not in inputs[i + 1:] else math.nan for i, s in enumerate(inputs)]
        got, largest = run_stablehlo(r, args)
        if largest > 1e8:
            continue  # a function of a huge intermediate: doubles keep none of its digits
        if O.exact_pole(ns["e"], env) is not None:
            continue  # a denominator that is exactly 0 there, as 0·(3/5 + x)⁻¹ at x = −3/5
        try:
            # The exact inputs: a denominator that vanishes there shows as Undefined
            # (inputs rounded first would leave it a tiny number, the value a huge one).
            want = O.value(ns["e"], env, dps=30)
        except (O.Undefined, O.NotAValue, ZeroDivisionError):
            continue
        if isinstance(want, mpmath.mpc) or abs(want) > 1e300:
            continue
        if math.isnan(got) and negative_base_of_root(ns["e"], env):
            continue  # a real value through a complex intermediate; doubles have none
        checked += 1
        # Below 1e8, a function of an argument A loses about 1e-16·A in doubles,
        # and an ill-conditioned one (tan of a large sinh) more: as much as
        # runs with every value moved by a few ulps spread.
        spread = 0.0
        for j in range(4):
            moved, _ = run_stablehlo(r, args, random.Random(j))
            spread = max(spread, abs(moved - got)) if math.isfinite(moved) else math.inf
        tolerance = (1e-9 + 1e-14 * largest) * (1 + abs(float(want))) + 100 * spread
        if not (math.isfinite(got) and abs(got - float(want)) <= tolerance):
            raise Fail(f"the module's value differs at {args} for {inputs}", O.fmt(want), repr(got))
    if not checked:
        raise Unchecked("no point with a real value")


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_fps_ops(request, family, index):
    assert_verdict(verdict_for(request, family, index))
