"""Random polynomial factoring and gcds over the integers: UniPoly.factor_z
and MultiPoly.factor_z, UniPoly.gcd, MultiPoly.gcd and gcd_sparse.

A factorisation must multiply back to its input exactly, every factor must
be primitive, square-free and without a rational root (which for degree 2
and 3 is irreducibility), and where the input was built from factors known
to be irreducible (linear, Eisenstein, a definite quadratic form, ...) the
factors must be those. A gcd must divide both inputs and leave coprime
cofactors; a univariate one must equal the gcd computed here in Fractions,
with the gcd of the contents."""

import math
from fractions import Fraction

import pytest

import random_checks as C
import random_oracle as O
from random_harness import Case, Fail, assert_verdict, family, pytest_params, verdict_for


def primitive(p):
    """A polynomial over the rationals (list or sparse) as the primitive integer polynomial with a positive
    leading coefficient that is a rational multiple of it."""
    coeffs = list(p.values()) if isinstance(p, dict) else list(p)
    lcm, g = 1, 0
    for c in coeffs:
        lcm = lcm * Fraction(c).denominator // math.gcd(lcm, Fraction(c).denominator)
    for c in coeffs:
        g = math.gcd(g, int(c * lcm))
    lead = p[max(p)] if isinstance(p, dict) else p[-1]
    scale = Fraction(lcm, g if lead > 0 else -g)
    if isinstance(p, dict):
        return {m: c * scale for m, c in p.items()}
    return [c * scale for c in p]


# --- univariate factors known to be irreducible -----------------------------------------------


def irreducible_univariate(rng):
    kind = rng.randrange(5)
    if kind == 0:
        a, b = rng.randint(1, 6), rng.randint(-9, 9)
        if math.gcd(a, b) != 1:
            a, b = 1, b
        return [Fraction(b), Fraction(a)]
    if kind == 1:
        # A quadratic whose discriminant is not a square.
        while True:
            c, b, a = rng.randint(-9, 9), rng.randint(-9, 9), rng.randint(1, 5)
            disc = b * b - 4 * a * c
            if math.gcd(math.gcd(a, b), c) == 1 and (disc < 0 or math.isqrt(disc) ** 2 != disc):
                return [Fraction(c), Fraction(b), Fraction(a)]
    if kind == 2:
        # Eisenstein at a prime q: q divides every coefficient but the leading one, q² not the constant;
        # the reversed polynomial is irreducible too.
        q = rng.choice([2, 3, 5])
        n = rng.randint(2, 6)
        lead = rng.choice([c for c in range(1, 8) if c % q])
        coeffs = [q * rng.choice([c for c in range(-3, 4) if c % q])] + [q * rng.randint(-2, 2) for _ in range(n - 1)]
        coeffs.append(lead)
        if rng.random() < 0.3:
            coeffs.reverse()
        return primitive([Fraction(c) for c in coeffs])
    if kind == 3:
        return [Fraction(c) for c in rng.choice([[1, 1, 1], [1, 0, 0, 0, 1], [1, 1, 1, 1, 1], [1, -1, 1], [2, 0, 0, 1],
                                                  [-1, 1, 0, 1], [1, 0, 1, 0, 0, 0, 1]])]
    # A cubic without a rational root.
    while True:
        coeffs = [Fraction(rng.randint(-9, 9)) for _ in range(3)] + [Fraction(rng.randint(1, 4))]
        coeffs = primitive(coeffs) if any(coeffs[:3]) else None
        if coeffs and O.rational_root(coeffs) is None:
            return coeffs


def known_factorisation(rng, nvars):
    """(content, [(irreducible primitive factor, multiplicity)]) with the factors merged."""
    merged = {}
    for _ in range(rng.randint(1, 4)):
        if nvars == 1:
            f = big_linear(rng) if rng.random() < 0.1 else irreducible_univariate(rng)
        else:
            f = irreducible_bivariate(rng) if nvars == 2 else irreducible_trivariate(rng)
        key = tuple(f) if nvars == 1 else tuple(sorted(f.items()))
        merged[key] = merged.get(key, 0) + rng.choice([1, 1, 1, 2, 3])
    factors = [((list(k) if nvars == 1 else dict(k)), m) for k, m in merged.items()]
    content = rng.choice([1, 1, -1, 2, -6, 12, 2**70 + 1])
    return content, factors


# --- bivariate factors known to be irreducible --------------------------------------------------


def irreducible_bivariate(rng):
    """Sparse in (x, y). a·x + b·y + c; a·x² + b·y² + c with a, b > 0 (−(b·y² + c)/a is no square);
    x² + c·y³ + d (an odd degree in y is no square); a·x·y + c with c ≠ 0; a linear factor in y alone."""
    kind = rng.randrange(5)

    def prim(terms):
        p = O.spoly_trim({m: Fraction(c) for m, c in terms.items()})
        return primitive(p)
    if kind == 0:
        a, b = rng.choice([(rng.randint(1, 5), rng.randint(-5, 5)), (0, rng.randint(1, 5))])
        return prim({(1, 0): a, (0, 1): b, (0, 0): rng.randint(-6, 6)})
    if kind == 1:
        return prim({(2, 0): rng.randint(1, 4), (0, 2): rng.randint(1, 4), (0, 0): rng.randint(-5, 5)})
    if kind == 2:
        return prim({(2, 0): 1, (0, 3): rng.choice([-3, -2, -1, 1, 2, 3]), (0, 0): rng.randint(-4, 4)})
    if kind == 3:
        return prim({(1, 1): rng.randint(1, 4), (0, 0): rng.choice([-3, -1, 1, 2, 5])})
    return prim({(0, 1): rng.randint(1, 4), (0, 0): rng.choice([-3, -1, 1, 2, 5])})


def irreducible_trivariate(rng):
    """Sparse in (x, y, z): a·x + b·y + c·z + d; a·x² + b·y² + c·z² + d with a, b, c > 0; x·y + c·z;
    x² − c·y·z³ + d (an odd degree in z is no square); or a bivariate factor."""
    kind = rng.randrange(5)

    def prim(terms):
        return primitive(O.spoly_trim({m: Fraction(c) for m, c in terms.items()}))
    if kind == 0:
        return prim({(1, 0, 0): rng.randint(1, 4), (0, 1, 0): rng.randint(-4, 4), (0, 0, 1): rng.randint(-4, 4),
                     (0, 0, 0): rng.randint(-5, 5)})
    if kind == 1:
        return prim({(2, 0, 0): rng.randint(1, 3), (0, 2, 0): rng.randint(1, 3), (0, 0, 2): rng.randint(1, 3),
                     (0, 0, 0): rng.randint(-4, 4)})
    if kind == 2:
        return prim({(1, 1, 0): 1, (0, 0, 1): rng.choice([-3, -1, 1, 2])})
    if kind == 3:
        return prim({(2, 0, 0): 1, (0, 1, 3): rng.choice([-2, -1, 1, 3]), (0, 0, 0): rng.randint(-3, 3)})
    return {m + (0,): c for m, c in irreducible_bivariate(rng).items()}


def big_linear(rng):
    """A linear factor with coefficients past 64 bits."""
    a, b = rng.getrandbits(70) | 1, rng.getrandbits(72) - 2**71
    g = math.gcd(a, b)
    return [Fraction(b // g), Fraction(a // g)]


def random_univariate(rng, degree, bound=9):
    coeffs = [Fraction(rng.randint(-bound, bound)) for _ in range(degree)] + [Fraction(rng.choice([1, 2, 3, -1, 6]))]
    return coeffs


# --- factoring ----------------------------------------------------------------------------------


@family("poly_factor")
def gen_poly_factor(rng):
    nvars = rng.choice([1, 1, 1, 2, 2, 3])
    if nvars == 1 and rng.random() < 0.3:
        # No known factorisation: a random product of random polynomials.
        poly = [Fraction(rng.choice([1, -1, 2, 30]))]
        for _ in range(rng.randint(1, 3)):
            poly = O.poly_mul(poly, random_univariate(rng, rng.randint(1, 4)))
        if rng.random() < 0.3:
            poly = O.poly_mul(poly, [Fraction(0)] * rng.randint(1, 3) + [Fraction(1)])
        data = {"poly": [str(c) for c in poly], "known": None}
        return Case([f"C = {[int(c) for c in poly]!r}"], "v.UniPoly.from_coefficients(C, x).factor_z()", data)
    content, factors = known_factorisation(rng, nvars)
    if nvars == 1:
        poly = [Fraction(content)]
        for f, m in factors:
            for _ in range(m):
                poly = O.poly_mul(poly, f)
        data = {"poly": [str(c) for c in poly], "content": str(content),
                "known": [([str(c) for c in f], m) for f, m in factors]}
        if rng.random() < 0.5:
            return Case([f"C = {[int(c) for c in poly]!r}"], "v.UniPoly.from_coefficients(C, x).factor_z()", data)
        return Case([f"E = {C.poly_source(poly)}"], "v.UniPoly.from_symbolic(E, x).factor_z()", data)
    names = ["x", "y", "z"][:nvars]
    poly = {(0,) * nvars: Fraction(content)}
    for f, m in factors:
        poly = O.spoly_mul(poly, O.spoly_pow(f, m, nvars))
    data = {"sparse": [[list(k), str(c)] for k, c in poly.items()], "content": str(content), "nvars": nvars,
            "known": [([[list(k), str(c)] for k, c in f.items()], m) for f, m in factors]}
    call = f"v.MultiPoly.from_symbolic(E, [{', '.join(names)}]).factor_z()"
    return Case([f"E = {O.spoly_source(poly, names)}"], call, data)


def decode_sparse(items):
    return {tuple(k): Fraction(c) for k, c in items}


def require_factor_properties(f, what):
    """A univariate factor (Fractions, lowest degree first): primitive, positive leading coefficient,
    square-free, no rational root unless it is linear."""
    if len(f) < 2:
        raise Fail(f"a constant among the factors: {what}")
    if primitive(f) != f:
        raise Fail(f"a factor that is not primitive with a positive leading coefficient: {what}")
    if len(O.poly_gcd(f, O.poly_deriv(f))) > 1:
        raise Fail(f"a factor that is not square-free: {what}")
    if len(f) > 2:
        root = O.rational_root(f)
        if root is not None:
            raise Fail(f"a reducible factor: {what} has the root {root}")


@gen_poly_factor.check
def check_poly_factor(case, r, ns):
    unit = int(r.unit)
    factors = r.factor_list()
    if "sparse" in case.data:
        check_multivariate_factors(case, r, unit, factors)
        return
    poly = [Fraction(c) for c in case.data["poly"]]
    got = [([Fraction(c) for c in g.coefficients()], m) for g, m in factors]
    product = [Fraction(unit)]
    for g, m in got:
        if m < 1:
            raise Fail("a multiplicity below 1", got=str(got))
        for _ in range(m):
            product = O.poly_mul(product, g)
    if O.poly_trim(product) != O.poly_trim(poly):
        raise Fail("the factors do not multiply back to the input", C.poly_source(poly), C.poly_source(product))
    for g, _ in got:
        require_factor_properties(g, C.poly_source(g))
    if len({tuple(g) for g, _ in got}) != len(got):
        raise Fail("a factor listed twice", got=str(got))
    known = case.data.get("known")
    if known is not None:
        want = sorted((tuple(Fraction(c) for c in f), m) for f, m in known)
        have = sorted((tuple(g), m) for g, m in got)
        if want != have:
            raise Fail("not the factorisation into the known irreducible factors", str(want), str(have))
    if r.verification.get("status") != "exactly_verified":
        raise Fail("a correct factorisation that does not say it was verified", got=str(r.verification))


def check_multivariate_factors(case, r, unit, factors):
    nvars = case.data["nvars"]
    names = ["x", "y", "z"][:nvars]
    poly = decode_sparse(case.data["sparse"])
    got = [(O.parse_poly_text(str(g), [f"x{i}" for i in range(nvars)]), m) for g, m in factors]
    product = {(0,) * nvars: Fraction(unit)}
    for g, m in got:
        if m < 1:
            raise Fail("a multiplicity below 1", got=str(factors))
        product = O.spoly_mul(product, O.spoly_pow(g, m, nvars))
    if product != poly:
        raise Fail("the factors do not multiply back to the input", O.spoly_source(poly, names),
                   O.spoly_source(product, names))
    for g, _ in got:
        if set(g) <= {(0,) * nvars}:
            raise Fail("a constant among the factors", got=str([(str(g), m) for g, m in factors]))
        if O.spoly_content(g) != 1:
            raise Fail("a factor that is not primitive", got=O.spoly_source(g, names))
    want = sorted((tuple(sorted(decode_sparse(f).items())), m) for f, m in case.data["known"])
    have = sorted((tuple(sorted(primitive(g).items())), m) for g, m in got)
    if want != have:
        raise Fail("not the factorisation into the known irreducible factors",
                   str([(O.spoly_source(dict(f), names), m) for f, m in want]),
                   str([(O.spoly_source(dict(f), names), m) for f, m in have]))


# --- gcd ----------------------------------------------------------------------------------------


def random_multivariate(rng, nvars, terms, degree, big=False):
    p = {}
    for _ in range(terms):
        m, left = [], degree
        for _ in range(nvars):
            e = rng.randint(0, left)
            m.append(e)
            left -= e
        rng.shuffle(m)
        p[tuple(m)] = Fraction(rng.randint(-6, 6) if not big else rng.getrandbits(66) - 2**65)
    return O.spoly_trim(p) or {(0,) * nvars: Fraction(1)}


@family("poly_gcd")
def gen_poly_gcd(rng):
    if rng.random() < 0.4:
        g = [Fraction(rng.choice([1, 1, 2, 3]))]
        for _ in range(rng.randint(0, 2)):
            g = O.poly_mul(g, big_linear(rng) if rng.random() < 0.15 else random_univariate(rng, rng.randint(1, 3)))
        a = O.poly_mul(g, random_univariate(rng, rng.randint(0, 4)))
        b = O.poly_mul(g, random_univariate(rng, rng.randint(0, 4)))
        a = [c * rng.choice([1, 1, 2, -4, 6]) for c in a]
        b = [c * rng.choice([1, 1, 3, -2, 6]) for c in b]
        if rng.random() < 0.1:
            a = []
        data = {"kind": "uni", "a": [str(c) for c in a], "b": [str(c) for c in b]}
        return Case([f"A = v.UniPoly.from_coefficients({[int(c) for c in a]!r}, x)",
                     f"B = v.UniPoly.from_coefficients({[int(c) for c in b]!r}, x)"], "A.gcd(B)", data)
    nvars = rng.choice([2, 2, 3])
    names = ["x", "y", "z"][:nvars]
    big = rng.random() < 0.15
    g = {(0,) * nvars: Fraction(rng.choice([1, 1, 2, 3]))}
    for _ in range(rng.randint(0, 2)):
        g = O.spoly_mul(g, random_multivariate(rng, nvars, rng.randint(2, 3), rng.randint(1, 2), big))
    a = O.spoly_mul(g, random_multivariate(rng, nvars, rng.randint(1, 4), rng.randint(1, 3)))
    b = O.spoly_mul(g, random_multivariate(rng, nvars, rng.randint(1, 4), rng.randint(1, 3)))
    a = {m: c * 2 for m, c in a.items()} if rng.random() < 0.3 else a
    data = {"kind": "multi", "nvars": nvars, "a": [[list(k), str(c)] for k, c in a.items()],
            "b": [[list(k), str(c)] for k, c in b.items()]}
    setup = [f"A = v.MultiPoly.from_symbolic({O.spoly_source(a, names)}, [{', '.join(names)}])",
             f"B = v.MultiPoly.from_symbolic({O.spoly_source(b, names)}, [{', '.join(names)}])"]
    if rng.random() < 0.5:
        data["kind"] = "sparse"
        degree = max(max(m) for m in list(a) + list(b))
        return Case(setup, f"v.gcd_sparse(A, B, {max(len(a), len(b)) + 2}, {degree})", data)
    return Case(setup, "A.gcd(B)", data)


def integer_content(p):
    g = 0
    for c in p:
        g = math.gcd(g, int(c))
    return g


@gen_poly_gcd.check
def check_poly_gcd(case, r, ns):
    if case.data["kind"] != "uni":
        check_multivariate_gcd(case, r)
        return
    a = [Fraction(c) for c in case.data["a"]]
    b = [Fraction(c) for c in case.data["b"]]
    got = [Fraction(c) for c in r.coefficients()]
    if not O.poly_trim(a) and not O.poly_trim(b):
        want = []
    else:
        q = O.poly_gcd(a, b)
        want = [c * math.gcd(integer_content(a), integer_content(b)) for c in primitive(q)]
    if got != want:
        raise Fail("not the gcd", C.poly_source(want), C.poly_source(got))


def check_multivariate_gcd(case, r):
    names = ["x", "y", "z"][:case.data["nvars"]]
    a, b = decode_sparse(case.data["a"]), decode_sparse(case.data["b"])
    g = O.parse_poly_text(str(r), names)
    if not g:
        raise Fail("a zero gcd of non-zero polynomials", got=str(r))
    cofactors = []
    for name, p in (("A", a), ("B", b)):
        q = O.spoly_divide(p, g)
        if q is None or any(c.denominator != 1 for c in q.values()):
            raise Fail(f"the gcd does not divide {name}", O.spoly_source(p, names), O.spoly_source(g, names))
        cofactors.append(q)
    sparse = case.data["kind"] == "sparse"
    if sparse and O.spoly_content(g) != 1:
        raise Fail("the sparse gcd is not primitive", got=str(r))
    if not sparse and math.gcd(O.spoly_content(cofactors[0]), O.spoly_content(cofactors[1])) != 1:
        raise Fail("the gcd leaves a common integer factor", got=str(r))
    if not O.spoly_coprime(*cofactors):
        raise Fail("the gcd leaves a common factor in the cofactors", got=str(r))


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_poly(request, family, index):
    assert_verdict(verdict_for(request, family, index))
