"""Random number theory, modular arithmetic, lattices and Diophantine
equations: primality and next primes (Carmichael numbers, strong
pseudoprimes to the first prime bases, prime powers, numbers past 2^64),
Jacobi symbols and quadratic characters, discrete logarithms and modular
roots modulo primes of every size, binomial coefficients modulo prime
powers, factorisation of polynomials modulo p, reduction and Chinese
remaindering of integer polynomials, rational reconstruction, the Mignotte
bound and lucky primes, LLL reduction, and two-variable Diophantine
equations (linear, circles, Pell type). The oracle is pure Python:
Miller–Rabin with the first prime bases and trial division, the reciprocity algorithm,
group orders from known factorisations of p − 1, Euler's criterion for
roots, exact binomials and Lucas/Wilson products, Rabin's irreducibility
test over F_p, Hermite normal forms and exact Gram–Schmidt data in
Fractions, continued fractions of √D and brute force in small boxes."""

import math
from fractions import Fraction

import pytest

import random_oracle as O
from random_harness import Case, Fail, Unchecked, assert_verdict, family, pytest_params, verdict_for

# --- integers ----------------------------------------------------------------------------------

def is_prime(n):
    """Trial division below 10^6; otherwise Miller–Rabin with the prime bases
    2 … 37 (exact below 3.18·10^23) and 24 random ones (a False is a proof)."""
    if n < 2:
        return False
    if n < 10**6:
        if n % 2 == 0:
            return n == 2
        f = 3
        while f * f <= n:
            if n % f == 0:
                return False
            f += 2
        return True
    return O.strong_probable_prime(n)


def random_prime(rng, bits):
    if bits <= 1:
        return 2
    while True:
        c = rng.getrandbits(bits) | (1 << (bits - 1)) | 1
        if is_prime(c):
            return c


def smooth_prime(rng, min_bits, small=(2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53)):
    """A prime p with p − 1 a product of small primes, and that factorisation."""
    while True:
        f = {2: 1}
        m = 2
        while m.bit_length() < min_bits:
            q = rng.choice(small)
            f[q] = f.get(q, 0) + 1
            m *= q
        if is_prime(m + 1):
            return m + 1, f


def trial_factor(n):
    """{prime: exponent} of n > 0 by trial division (n below about 10^12)."""
    out = {}
    d = 2
    while d * d <= n:
        while n % d == 0:
            out[d] = out.get(d, 0) + 1
            n //= d
        d += 1 if d == 2 else 2
    if n > 1:
        out[n] = out.get(n, 0) + 1
    return out


def group_order(g, p, factors):
    """The multiplicative order of g (a unit) modulo the prime p, from the
    factorisation of p − 1."""
    order = p - 1
    for q, e in factors.items():
        for _ in range(e):
            if order % q == 0 and pow(g, order // q, p) == 1:
                order //= q
            else:
                break
    return order


def jacobi(a, n):
    """(a | n) for odd n > 0 by quadratic reciprocity."""
    assert n > 0 and n % 2 == 1
    a %= n
    t = 1
    while a:
        while a % 2 == 0:
            a //= 2
            if n % 8 in (3, 5):
                t = -t
        a, n = n, a
        if a % 4 == 3 and n % 4 == 3:
            t = -t
        a %= n
    return t if n == 1 else 0


def sym(r, m):
    """The symmetric representative of r modulo m."""
    r %= m
    return r - m if r > m // 2 else r


def as_int(text, what):
    try:
        return int(text)
    except (TypeError, ValueError):
        raise Fail(f"{what} is not a decimal integer", got=repr(text)) from None


def pick(rng, weighted):
    """One of the names, drawn with the given weights [(name, weight)]."""
    total = sum(w for _, w in weighted)
    r = rng.uniform(0, total)
    for name, w in weighted:
        r -= w
        if r <= 0:
            return name
    return weighted[-1][0]


def refusal_code(err):
    return getattr(err, "code", "") or ""


# --- nt_isprime and nt_nextprime -------------------------------------------------------------------

CARMICHAEL = [561, 1105, 1729, 2465, 2821, 6601, 8911, 10585, 15841, 29341, 41041, 46657, 52633, 62745, 63973,
              75361, 101101, 115921, 126217, 162401, 172081, 188461, 252601, 278545, 294409, 314821, 334153]
# The least strong pseudoprimes to all of the first k prime bases.
STRONG_PSEUDOPRIMES = [2047, 1373653, 25326001, 3215031751, 2152302898747, 3474749660383, 341550071728321,
                       3825123056546413051, 318665857834031151167461, 3317044064679887385961981]


def chernick_carmichael(rng):
    """(6k + 1)(12k + 1)(18k + 1) with all three factors prime."""
    while True:
        k = rng.randrange(1, 10**rng.randint(1, 9))
        a, b, c = 6 * k + 1, 12 * k + 1, 18 * k + 1
        if is_prime(a) and is_prime(b) and is_prime(c):
            return a * b * c


def isprime_input(rng):
    """(n, truth) with truth None where n must be refused."""
    shape = pick(rng, [("small", 3), ("carmichael", 2), ("pseudoprime", 2), ("prime_power", 2), ("semiprime", 2),
                       ("prime", 3), ("near_2_64", 2), ("mersenne", 1), ("nonpositive", 1), ("one", 0.5)])
    if shape == "small":
        n = rng.randint(2, 5000)
        return n, is_prime(n)
    if shape == "carmichael":
        return (rng.choice(CARMICHAEL) if rng.random() < 0.5 else chernick_carmichael(rng)), False
    if shape == "pseudoprime":
        return rng.choice(STRONG_PSEUDOPRIMES), False
    if shape == "prime_power":
        p = random_prime(rng, rng.randint(2, 40))
        return p ** rng.randint(2, 5), False
    if shape == "semiprime":
        bits = rng.randint(20, 70)
        return random_prime(rng, bits) * random_prime(rng, bits + rng.randint(0, 3)), False
    if shape == "prime":
        return random_prime(rng, rng.choice([8, 20, 33, 63, 64, 65, 80, 128, 200])), True
    if shape == "near_2_64":
        n = 2**64 + rng.randint(-200, 200)
        return n, is_prime(n)
    if shape == "mersenne":
        e = rng.choice([31, 61, 67, 89, 101, 107, 127])
        return 2**e - 1, e in (31, 61, 89, 107, 127)
    if shape == "one":
        return 1, False
    return rng.choice([0, -1, -2, -7, -(2**64 + 13), -rng.randint(1, 10**30)]), None


@family("nt_isprime", budget_ms=5000)
def gen_nt_isprime(rng):
    n, truth = isprime_input(rng)
    arg = f'" {n} "' if rng.random() < 0.1 else str(n)
    return Case([f"N = {arg}"], "v.nt_isprime(N)", {"n": str(n), "truth": truth})


@gen_nt_isprime.check
def check_nt_isprime(case, r, ns):
    n, truth = int(case.data["n"]), case.data["truth"]
    if truth is None:
        raise Fail(f"isprime({n}) answered instead of refusing a non-positive integer", "E-NT-002", repr(r))
    if r is not truth:
        raise Fail(f"wrong primality of {n}", repr(truth), repr(r))


@gen_nt_isprime.refusal
def refusal_nt_isprime(case, err, ns):
    if case.data["truth"] is not None:
        raise Fail(f"isprime refused the positive integer {case.data['n']}", "True or False",
                   f"{refusal_code(err)}: {err}")
    if refusal_code(err) != "E-NT-002":
        raise Fail("a non-positive integer refused with the wrong code", "E-NT-002", refusal_code(err))


@family("nt_nextprime", budget_ms=5000)
def gen_nt_nextprime(rng):
    shape = pick(rng, [("small", 3), ("prime", 2), ("negative", 1), ("near_2_64", 2), ("big", 2)])
    if shape == "small":
        n = rng.randint(0, 3000)
    elif shape == "prime":
        n = random_prime(rng, rng.choice([5, 17, 40, 64, 90]))
    elif shape == "negative":
        n = -rng.randint(0, 10**20)
    elif shape == "near_2_64":
        n = 2**64 + rng.randint(-300, 100)
    else:
        n = rng.getrandbits(rng.choice([100, 160, 220]))
    proved = rng.random() < 0.7
    return Case([f"N = {n}"], f"v.nt_nextprime(N, proved={proved})", {"n": str(n)})


@gen_nt_nextprime.check
def check_nt_nextprime(case, r, ns):
    n = int(case.data["n"])
    q = as_int(r, "the next prime")
    if q <= n:
        raise Fail(f"the next prime after {n} is not greater than it", f"> {n}", str(q))
    if not is_prime(q):
        raise Fail(f"the next prime after {n} is composite", got=str(q))
    for c in range(max(n + 1, 2), q):
        if is_prime(c):
            raise Fail(f"a prime between {n} and the answer was skipped", str(c), str(q))


# --- nt_jacobi and DirichletChi ----------------------------------------------------------------------


def odd_modulus(rng):
    shape = pick(rng, [("small", 3), ("prime", 2), ("square", 1), ("composite", 2), ("huge", 1)])
    if shape == "small":
        return 2 * rng.randint(1, 500) + 1
    if shape == "prime":
        return random_prime(rng, rng.choice([5, 30, 64, 70, 130]))
    if shape == "square":
        return (2 * rng.randint(1, 10**6) + 1) ** 2
    if shape == "composite":
        return math.prod(random_prime(rng, rng.randint(2, 24)) for _ in range(rng.randint(2, 4)))
    return rng.getrandbits(rng.randint(100, 300)) | 1


def numerator(rng, n):
    shape = pick(rng, [("random", 4), ("zero", 1), ("multiple", 1), ("negative", 2), ("huge", 1), ("shared", 1)])
    if shape == "random":
        return rng.randrange(0, 3 * n)
    if shape == "zero":
        return 0
    if shape == "multiple":
        return n * rng.randint(-3, 3)
    if shape == "negative":
        return -rng.randrange(1, 3 * n)
    if shape == "huge":
        return rng.choice([-1, 1]) * rng.getrandbits(rng.randint(64, 400))
    factors = trial_factor(n) if n < 10**12 else {n: 1}
    return rng.choice(list(factors)) * rng.randint(-50, 50)


@family("nt_jacobi")
def gen_nt_jacobi(rng):
    if rng.random() < 0.12:
        n = rng.choice([1, 0, -3, 2, 8, 2**70, -(2**65 + 1)])
    else:
        n = odd_modulus(rng)
    a = numerator(rng, max(abs(n), 3))
    return Case([f"A, N = {a}, {n}"], "v.nt_jacobi(A, N)", {"a": str(a), "n": str(n)})


@gen_nt_jacobi.check
def check_nt_jacobi(case, r, ns):
    a, n = int(case.data["a"]), int(case.data["n"])
    if n < 3 or n % 2 == 0:
        raise Fail(f"jacobi({a}, {n}) answered for a denominator that is not odd and > 1", "E-NT-002", repr(r))
    want = jacobi(a, n)
    if r != want or not isinstance(r, int):
        raise Fail(f"wrong Jacobi symbol ({a} | {n})", str(want), repr(r))


@gen_nt_jacobi.refusal
def refusal_nt_jacobi(case, err, ns):
    n = int(case.data["n"])
    if n >= 3 and n % 2 == 1:
        raise Fail(f"the Jacobi symbol refused the odd denominator {n}", "-1, 0 or 1", f"{refusal_code(err)}: {err}")
    if refusal_code(err) != "E-NT-002":
        raise Fail("a bad denominator refused with the wrong code", "E-NT-002", refusal_code(err))


def squarefree_odd(rng):
    """An odd conductor and whether it is square-free (its primes known)."""
    primes = set()
    while len(primes) < rng.randint(1, 4):
        primes.add(random_prime(rng, rng.choice([2, 3, 5, 8, 16, 40])) if rng.random() < 0.9 else 3)
    primes.discard(2)
    if not primes:
        primes = {3}
    q = math.prod(primes)
    if rng.random() < 0.2:
        return q * rng.choice(sorted(primes)), False
    return q, True


@family("dirichlet_chi")
def gen_dirichlet_chi(rng):
    if rng.random() < 0.15:
        q, good = rng.choice([1, 2, 4, 0, -15, 10**6]), False
    else:
        q, good = squarefree_odd(rng)
    n = numerator(rng, max(abs(q), 3))
    return Case([f"Q, N = {q}, {n}"], "(v.DirichletChi(Q).eval(N), v.DirichletChi(Q).conductor)",
                {"q": str(q), "n": str(n), "good": good})


@gen_dirichlet_chi.check
def check_dirichlet_chi(case, r, ns):
    q, n = int(case.data["q"]), int(case.data["n"])
    if not case.data["good"]:
        raise Fail(f"a character of the conductor {q} (not odd, ≥ 3 and square-free) was built", "E-NT-002",
                   repr(r))
    value, conductor = r
    if conductor != str(q):
        raise Fail("the conductor does not read back", str(q), repr(conductor))
    if value != jacobi(n, q):
        raise Fail(f"wrong χ_{q}({n})", str(jacobi(n, q)), repr(value))


@gen_dirichlet_chi.refusal
def refusal_dirichlet_chi(case, err, ns):
    if case.data["good"] and refusal_code(err) == "E-NT-002":
        raise Fail(f"the odd square-free conductor {case.data['q']} was refused", "a character",
                   f"{refusal_code(err)}: {err}")
    if not case.data["good"] and refusal_code(err) not in ("E-NT-002",):
        raise Fail("a bad conductor refused with the wrong code", "E-NT-002", refusal_code(err))


# --- discrete logarithms and modular roots -----------------------------------------------------------


def prime_with_factored_order(rng):
    """(p, {q: e} of p − 1) for a small, safe, smooth or large prime p."""
    shape = pick(rng, [("small", 3), ("safe", 2), ("smooth", 2), ("past_2_64", 2)])
    if shape == "small":
        p = random_prime(rng, rng.randint(2, 14))
        return p, trial_factor(p - 1) if p > 2 else {}
    if shape == "safe":
        while True:
            q = random_prime(rng, rng.randint(12, 30))
            if is_prime(2 * q + 1):
                return 2 * q + 1, {2: 1, q: 1}
    if shape == "smooth":
        return smooth_prime(rng, rng.randint(20, 60))
    return smooth_prime(rng, rng.randint(65, 110))


def composite_modulus(rng):
    return rng.choice([4, 8, 9, 15, 21, 25, 1001, 2**64 + 1, random_prime(rng, 20) * random_prime(rng, 21)])


@family("nt_discrete_log", budget_ms=5000)
def gen_nt_discrete_log(rng):
    if rng.random() < 0.1:
        m = composite_modulus(rng) if rng.random() < 0.7 else rng.choice([1, 0, -7])
        return Case([f"R, B, M = 2, 3, {m}"], "v.nt_discrete_log(R, B, M)",
                    {"m": str(m), "bad": True, "factors": {}})
    p, factors = prime_with_factored_order(rng)
    base = pick(rng, [("random", 6), ("zero", 1), ("one", 1), ("minus_one", 1), ("root", 2)])
    if base == "random":
        g = rng.randrange(1, p) if p > 2 else 1
    elif base == "zero":
        g = 0
    elif base == "one":
        g = 1
    elif base == "minus_one":
        g = p - 1
    else:
        g = next(c for c in range(2, p + 1) if p == 2 or group_order(c % p, p, factors) == p - 1) % p
    residue = pick(rng, [("power", 6), ("random", 3), ("zero", 1), ("one", 1)])
    if residue == "power":
        r = pow(g, rng.randrange(0, 2 * p), p)
    elif residue == "random":
        r = rng.randrange(0, p)
    else:
        r = 0 if residue == "zero" else 1
    # Other representatives of the same classes, negative ones among them.
    g_arg = g + p * rng.choice([0, 0, 0, 1, -1, -2])
    r_arg = r + p * rng.choice([0, 0, 0, 1, -1, -3])
    return Case([f"R, B, M = {r_arg}, {g_arg}, {p}"], "v.nt_discrete_log(R, B, M)",
                {"m": str(p), "bad": False, "factors": {str(q): e for q, e in factors.items()},
                 "g": str(g), "r": str(r)})


@gen_nt_discrete_log.check
def check_nt_discrete_log(case, r, ns):
    if case.data["bad"]:
        raise Fail(f"a discrete logarithm modulo the non-prime {case.data['m']} was answered", "a refusal", repr(r))
    p, g, res = int(case.data["m"]), int(case.data["g"]), int(case.data["r"])
    e = as_int(r, "the logarithm")
    if g == 0:
        if res != 0 or e != 1:
            raise Fail(f"log base 0 of {res} modulo {p}", "1 for residue 0, else a refusal", str(e))
        return
    if e < 0 or pow(g, e, p) != res:
        raise Fail(f"{g}^{e} is not {res} modulo {p}", f"{res}", str(pow(g, max(e, 0), p)))
    factors = {int(q): k for q, k in case.data["factors"].items()}
    order = group_order(g, p, factors)
    if e >= order:
        raise Fail(f"not the least exponent: {g} has order {order} modulo {p}", str(e % order), str(e))


@gen_nt_discrete_log.refusal
def refusal_nt_discrete_log(case, err, ns):
    code = refusal_code(err)
    if case.data["bad"]:
        m = int(case.data["m"])
        want = "E-NT-002" if m < 2 else "E-NT-004"
        if code != want:
            raise Fail(f"modulus {m} refused with the wrong code", want, code)
        return
    p, g, res = int(case.data["m"]), int(case.data["g"]), int(case.data["r"])
    if g == 0:
        solvable = res == 0
    elif res == 0:
        solvable = False
    else:
        order = group_order(g, p, {int(q): k for q, k in case.data["factors"].items()})
        solvable = pow(res, order, p) == 1
    if solvable and code == "E-NT-003":
        raise Fail(f"'no discrete logarithm' claimed, but {res} is a power of {g} modulo {p}", "an exponent",
                   f"{code}: {err}")
    if not solvable and code != "E-NT-003":
        raise Fail("an unsolvable logarithm refused with the wrong code", "E-NT-003", f"{code}: {err}")


@family("nt_nthroot_mod", budget_ms=5000)
def gen_nt_nthroot_mod(rng):
    if rng.random() < 0.1:
        p = composite_modulus(rng) if rng.random() < 0.7 else rng.choice([1, 0, -5])
        k = rng.choice([0, 2, 3])
        return Case([f"A, K, P = 4, {k}, {p}"], "v.nt_nthroot_mod(A, K, P)", {"p": str(p), "k": k, "bad": True})
    p, _ = prime_with_factored_order(rng)
    k = pick(rng, [("two", 5), ("small", 4), ("coprime", 2), ("one", 1), ("huge", 1)])
    if k == "two":
        k = 2
    elif k == "small":
        k = rng.randint(3, 12)
    elif k == "coprime":
        k = next(c for c in range(rng.randint(3, 60), 10**6) if math.gcd(c, p - 1) == 1)
    elif k == "one":
        k = 1
    else:
        k = rng.randrange(2**40, 2**64)
    a = pick(rng, [("power", 4), ("random", 4), ("zero", 1), ("one", 1)])
    if a == "power":
        a = pow(rng.randrange(0, p), k, p)
    elif a == "random":
        a = rng.randrange(0, p)
    else:
        a = 0 if a == "zero" else 1
    a_arg = a + p * rng.choice([0, 0, 0, 1, -1, -2])
    return Case([f"A, K, P = {a_arg}, {k}, {p}"], "v.nt_nthroot_mod(A, K, P)",
                {"p": str(p), "k": k, "a": str(a), "bad": False})


def root_exists(a, k, p):
    """Whether x^k ≡ a (mod p) has a solution, for a prime p."""
    a %= p
    if a == 0 or p == 2:
        return True
    return pow(a, (p - 1) // math.gcd(k, p - 1), p) == 1


@gen_nt_nthroot_mod.check
def check_nt_nthroot_mod(case, r, ns):
    if case.data["bad"]:
        raise Fail(f"a root modulo {case.data['p']} with k = {case.data['k']} was answered", "a refusal", repr(r))
    p, k, a = int(case.data["p"]), case.data["k"], int(case.data["a"])
    x = as_int(r, "the root")
    if pow(x, k, p) != a % p:
        raise Fail(f"{x}^{k} is not {a} modulo {p}", str(a % p), str(pow(x, k, p)))


@gen_nt_nthroot_mod.refusal
def refusal_nt_nthroot_mod(case, err, ns):
    code = refusal_code(err)
    if case.data["bad"]:
        p, k = int(case.data["p"]), case.data["k"]
        want = "E-NT-001" if k == 0 else "E-NT-002" if p < 1 else "E-NT-004"
        if code != want:
            raise Fail(f"k = {k}, p = {p} refused with the wrong code", want, code)
        return
    p, k, a = int(case.data["p"]), case.data["k"], int(case.data["a"])
    exists = root_exists(a, k, p)
    if code == "E-NT-003" and exists:
        raise Fail(f"'no modular root' claimed, but x^{k} ≡ {a} (mod {p}) is solvable", "a root", f"{code}: {err}")
    if code == "E-NT-005" and (k == 2 or math.gcd(k, p - 1) == 1):
        raise Fail(f"k = {k} refused as unsupported for p = {p}", "a root or E-NT-003", f"{code}: {err}")
    if code not in ("E-NT-003", "E-NT-005") and not code.startswith("E-BUDGET"):
        raise Fail("a root refused with an unexpected code", "E-NT-003 or E-NT-005", f"{code}: {err}")


# --- binomial coefficients modulo prime powers -----------------------------------------------------


def unit_factorial(n, p, m, period):
    """The product of the integers in [1, n] prime to p, modulo m = p^k, by
    the periodicity of that product over blocks of length m."""
    q, r = divmod(n, m)
    f = pow(period, q, m)
    for i in range(1, r + 1):
        if i % p:
            f = f * i % m
    return f


def binomial_mod_oracle(a, b, p, k):
    """C(a, b) mod p^k: exact for small arguments, by the falling factorial
    for a small b or a − b, and by Legendre's carries with the p-free parts
    of the factorials (Wilson-like blocks) for a small modulus."""
    m = p**k
    if b < 0 or b > a:
        return 0
    if a <= 4000:
        return math.comb(a, b) % m
    small = min(b, a - b)
    if small <= 400:
        num = 1
        for i in range(small):
            num *= a - i
        return num // math.factorial(small) % m
    if m > 200000:
        return None

    def legendre(n):
        e, q = 0, p
        while q <= n:
            e += n // q
            q *= p
        return e
    carries = legendre(a) - legendre(b) - legendre(a - b)
    if carries >= k:
        return 0
    period = 1
    for i in range(1, m + 1):
        if i % p:
            period = period * i % m

    def pfree(n):
        out = 1
        while n:
            out = out * unit_factorial(n, p, m, period) % m
            n //= p
        return out
    return pow(p, carries, m) * pfree(a) * pow(pfree(b) * pfree(a - b), -1, m) % m


def lucas(a, b, p):
    """C(a, b) mod p by Lucas' theorem, digits by math.comb (p of moderate size)."""
    out = 1
    while a or b:
        ad, bd = a % p, b % p
        if bd > ad:
            return 0
        out = out * math.comb(ad, bd) % p
        a //= p
        b //= p
    return out


@family("binomial_mod")
def gen_binomial_mod(rng):
    shape = pick(rng, [("small", 4), ("huge_small_b", 3), ("huge_small_modulus", 3), ("lucas", 2), ("refused", 1),
                       ("out_of_range", 1)])
    p = rng.choice([2, 2, 3, 5, 7, 11, 13, 31, 101])
    k = rng.randint(1, 5)
    if shape == "small":
        a = rng.randint(0, 3000)
        b = rng.randint(0, a) if a else 0
        if rng.random() < 0.3:
            p = random_prime(rng, rng.randint(8, 30))
            k = rng.randint(1, max(1, 61 // p.bit_length()))
    elif shape == "huge_small_b":
        a = rng.randrange(10**6, 2**64)
        b = rng.randint(0, 300)
        if rng.random() < 0.5:
            b = a - b
        p = rng.choice([p, random_prime(rng, rng.randint(8, 20))])
        k = rng.randint(1, max(1, 61 // p.bit_length()))
        while p * k * (k * k + len(str(a))) > 2**31:
            k = max(1, k - 1)
            if k == 1:
                break
    elif shape == "huge_small_modulus":
        a = rng.randrange(10**6, 2**64)
        b = rng.randrange(0, a)
        while p**k > 200000:
            k -= 1
    elif shape == "lucas":
        p = random_prime(rng, rng.randint(4, 12))
        a = rng.randrange(10**6, 2**64)
        b = rng.randrange(0, a)
        k = 1
    elif shape == "refused":
        p, k = rng.choice([(4, 1), (9, 2), (1, 1), (0, 3), (7, 0), (2, 63), (3, 40), (2147483647, 1),
                           (random_prime(rng, 33), 2)])
        a, b = rng.randint(0, 10**6), rng.randint(0, 100)
    else:
        a = rng.randint(0, 10**6)
        b = rng.choice([-1, -(2**100), a + 1, a + 2**90])
    return Case([f"A, B, P, K = {a}, {b}, {p}, {k}"], "v.binomial_mod(A, B, P, K)",
                {"a": a, "b": str(b), "p": p, "k": k})


def binomial_work(a, p, k):
    digits, x = 1, a
    while x >= p:
        x //= p
        digits += 1
    return p * k * (k * k + digits)


def binomial_modulus_ok(p, k):
    return k >= 1 and is_prime(p) and p**k <= 2**62


@gen_binomial_mod.check
def check_binomial_mod(case, r, ns):
    a, b, p, k = case.data["a"], int(case.data["b"]), case.data["p"], case.data["k"]
    if not binomial_modulus_ok(p, k):
        raise Fail(f"binomial_mod answered for the modulus {p}^{k}", "E-HOLO-006", repr(r))
    want = binomial_mod_oracle(a, b, p, k)
    if want is None and k == 1 and p < 10**5:
        want = lucas(a, b, p)
    if want is None:
        raise Unchecked(f"no oracle for C({a}, {b}) mod {p}^{k}")
    if r != want:
        raise Fail(f"wrong C({a}, {b}) mod {p}^{k}", str(want), repr(r))


@gen_binomial_mod.refusal
def refusal_binomial_mod(case, err, ns):
    a, b, p, k = case.data["a"], int(case.data["b"]), case.data["p"], case.data["k"]
    code = refusal_code(err)
    if not binomial_modulus_ok(p, k):
        if code != "E-HOLO-006":
            raise Fail(f"the modulus {p}^{k} refused with the wrong code", "E-HOLO-006", code)
        return
    if code == "E-HOLO-008" and 0 <= b <= a and binomial_work(a, p, k) <= 2**31:
        raise Fail(f"C({a}, {b}) mod {p}^{k} refused as past the work limit", "a residue", f"{code}: {err}")
    if code not in ("E-HOLO-008",):
        raise Fail(f"C({a}, {b}) mod {p}^{k} refused", "a residue", f"{code}: {err}")


# --- polynomials over F_p ------------------------------------------------------------------------------
# Lists of residues, lowest degree first, without trailing zeros.


def fp_trim(f):
    f = list(f)
    while f and f[-1] == 0:
        f.pop()
    return f


def fp_mul(f, g, p):
    if not f or not g:
        return []
    out = [0] * (len(f) + len(g) - 1)
    for i, a in enumerate(f):
        if a:
            for j, b in enumerate(g):
                out[i + j] = (out[i + j] + a * b) % p
    return fp_trim(out)


def fp_divmod(f, g, p):
    f, g = fp_trim(f), fp_trim(g)
    inv = pow(g[-1], -1, p)
    q = [0] * max(0, len(f) - len(g) + 1)
    r = list(f)
    while len(r) >= len(g):
        c = r[-1] * inv % p
        s = len(r) - len(g)
        q[s] = c
        for i, b in enumerate(g):
            r[s + i] = (r[s + i] - c * b) % p
        r = fp_trim(r)
    return fp_trim(q), r


def fp_gcd(f, g, p):
    f, g = fp_trim(f), fp_trim(g)
    while g:
        f, g = g, fp_divmod(f, g, p)[1]
    return fp_monic(f, p)


def fp_monic(f, p):
    f = fp_trim(f)
    if not f:
        return f
    inv = pow(f[-1], -1, p)
    return [c * inv % p for c in f]


def fp_powmod(base, e, f, p):
    out, b = [1], fp_divmod(base, f, p)[1]
    while e:
        if e & 1:
            out = fp_divmod(fp_mul(out, b, p), f, p)[1]
        b = fp_divmod(fp_mul(b, b, p), f, p)[1]
        e >>= 1
    return out


def fp_sub(f, g, p):
    n = max(len(f), len(g))
    return fp_trim([((f[i] if i < len(f) else 0) - (g[i] if i < len(g) else 0)) % p for i in range(n)])


def fp_irreducible(f, p):
    """Rabin's test: a monic f of degree n is irreducible over F_p exactly
    when x^(p^n) ≡ x (mod f) and gcd(x^(p^(n/q)) − x, f) = 1 for every prime
    q dividing n."""
    n = len(f) - 1
    if n < 1:
        return False
    if n == 1:
        return True
    x = [0, 1]

    def frobenius(times):
        h = x
        for _ in range(times):
            h = fp_powmod(h, p, f, p)
        return h
    if fp_sub(frobenius(n), x, p) != []:
        return False
    for q in trial_factor(n):
        g = fp_gcd(fp_sub(frobenius(n // q), x, p), f, p)
        if len(g) > 1:
            return False
    return True


def random_fp_poly(rng, p, degree, monic=False):
    f = [rng.randrange(p) for _ in range(degree)] + [1 if monic else rng.randrange(1, p)]
    return f


@family("factor_mod_p")
def gen_factor_mod_p(rng):
    shape = pick(rng, [("product", 5), ("dense", 3), ("binomial", 1), ("constant", 1), ("zero", 1), ("bad", 1)])
    p = pick(rng, [("tiny", 4), ("word", 2), ("top", 1)])
    p = rng.choice([2, 3, 5, 7, 11, 13]) if p == "tiny" else (
        random_prime(rng, rng.randint(8, 62)) if p == "word" else rng.choice([2**64 - 59, 2**63 + 29, 2**61 - 1]))
    if shape == "product":
        f = [rng.randrange(1, p)]
        for _ in range(rng.randint(1, 4)):
            g = random_fp_poly(rng, p, rng.randint(1, rng.choice([3, 3, 8])), monic=True)
            for _ in range(rng.choice([1, 1, 1, 2, 3])):
                f = fp_mul(f, g, p)
    elif shape == "dense":
        f = random_fp_poly(rng, p, rng.randint(1, rng.choice([10, 10, 30])))
    elif shape == "binomial":
        n = rng.choice([p, 2 * p, rng.randint(2, 12)]) if p < 50 else rng.randint(2, 12)
        f = [(-1) % p] + [0] * (n - 1) + [1]
    elif shape == "constant":
        f = [rng.randrange(1, p)]
    elif shape == "zero":
        f = [0] * rng.randint(0, 3)
    else:
        p = rng.choice([0, 1, 4, 6, 9, 91, 2**32 + 1, 2**64 - 1])
        f = [1, rng.randint(-5, 5), 1]
    # Signed 64-bit representatives of the residues, negative ones among them.
    coeffs = []
    for c in f:
        rep = c
        if p >= 2 and rng.random() < 0.4:
            rep = c - p * rng.randint(1, max(1, (2**63 - 1) // max(p, 1) // 2)) if c - p >= -(2**63) else c
        coeffs.append(rep if -(2**63) <= rep < 2**63 else c % (2**63))
    if rng.random() < 0.2:
        coeffs += [0, p] if p < 2**62 and p >= 2 else [0]
    return Case([f"C, P = {coeffs}, {p}"], "v.factor_univariate_mod_p(C, P).factor_list()",
                {"coeffs": [str(c) for c in coeffs], "p": str(p)})


@gen_factor_mod_p.check
def check_factor_mod_p(case, r, ns):
    p = int(case.data["p"])
    if p < 2 or not is_prime(p):
        raise Fail(f"a factorisation modulo the non-prime {p} was answered", "E-POLY-009", repr(r))
    f = fp_trim([int(c) % p for c in case.data["coeffs"]])
    if not f:
        raise Fail("the zero polynomial was factored", "E-POLY-008", repr(r))
    product, seen = [1], set()
    for factor, mult in r:
        if any(not 0 <= c < p for c in factor) or not factor or factor[-1] != 1 or len(factor) < 2:
            raise Fail("a factor that is not a monic polynomial of degree ≥ 1 with residues in [0, p)",
                       got=str(factor))
        if mult < 1:
            raise Fail("a multiplicity below 1", got=str(r))
        if tuple(factor) in seen:
            raise Fail("a factor listed twice", got=str(r))
        seen.add(tuple(factor))
        if not fp_irreducible(factor, p):
            raise Fail(f"a reducible factor modulo {p}", "irreducible factors", str(factor))
        for _ in range(mult):
            product = fp_mul(product, factor, p)
    if product != fp_monic(f, p):
        raise Fail(f"the factors do not multiply back to the monic input modulo {p}", str(fp_monic(f, p)),
                   str(product))


@gen_factor_mod_p.refusal
def refusal_factor_mod_p(case, err, ns):
    p = int(case.data["p"])
    code = refusal_code(err)
    if p < 2 or not is_prime(p):
        if code != "E-POLY-009":
            raise Fail(f"the modulus {p} refused with the wrong code", "E-POLY-009", code)
        return
    if fp_trim([int(c) % p for c in case.data["coeffs"]]):
        raise Fail(f"a non-zero polynomial modulo the prime {p} was refused", "its factors", f"{code}: {err}")
    if code != "E-POLY-008":
        raise Fail("the zero polynomial refused with the wrong code", "E-POLY-008", code)


# --- reduction, Chinese remaindering, reconstruction, bounds and lucky primes -----------------------


def random_multipoly(rng, nvars, allow_zero=True):
    """{exponent tuple (one per variable): non-zero int}: sparse, with small,
    word-size and huge coefficients."""
    if allow_zero and rng.random() < 0.05:
        return {}
    terms = {}
    size = rng.choice([5, 100, 2**64, 10**40])
    for _ in range(rng.randint(1, 6)):
        e = tuple(rng.randint(0, 4) for _ in range(nvars))
        c = rng.randint(-size, size)
        if c:
            terms[e] = c
    return terms


def engine_key(e):
    e = list(e)
    while e and e[-1] == 0:
        e.pop()
    return tuple(e)


def multipoly_source(terms, names):
    parts = []
    for e, c in sorted(terms.items()):
        factors = [f"p.integer({c})"] + [f"{n}**{k}" if k > 1 else n for n, k in zip(names, e) if k]
        parts.append("*".join(factors))
    return " + ".join(parts) if parts else "p.integer(0)"


def multipoly_case_lines(terms, names, label="F"):
    return [f"{label} = v.MultiPoly.from_symbolic({multipoly_source(terms, names)}, [{', '.join(names)}])"]


def parse_multipoly_repr(text):
    """{engine key: coefficient} of the generic text "MultiPoly(-3 + x0^2x1)"."""
    import re

    if not (text.startswith("MultiPoly(") and text.endswith(")")):
        raise Fail("not a MultiPoly", got=text)
    body = text[len("MultiPoly("):-1]
    if body == "0":
        return {}
    out = {}
    pieces = re.split(r" ([+-]) ", body)
    signs = ["-" if pieces[0].startswith("-") else "+"] + pieces[1::2]
    for sign, term in zip(signs, [pieces[0].lstrip("-")] + pieces[2::2]):
        m = re.fullmatch(r"(\d*)((?:x\d+(?:\^\d+)?)*)", term)
        if not m or (not m.group(1) and not m.group(2)):
            raise Fail("an unreadable MultiPoly term", got=text)
        c = int(m.group(1)) if m.group(1) else 1
        exps = {}
        for v, k in re.findall(r"x(\d+)(?:\^(\d+))?", m.group(2)):
            exps[int(v)] = int(k) if k else 1
        key = tuple(exps.get(i, 0) for i in range(max(exps) + 1)) if exps else ()
        out[key] = -c if sign == "-" else c
    return out


def word_primes(rng, count):
    primes = set()
    while len(primes) < count:
        primes.add(rng.choice([3, 5, 7, 11, 13]) if rng.random() < 0.2 else
                   random_prime(rng, rng.choice([8, 16, 31, 32, 62, 63, 64])))
    return sorted(primes, key=lambda q: rng.random())


@family("modular_crt")
def gen_modular_crt(rng):
    names = ["x", "y", "z"][:rng.randint(1, 3)]
    terms = random_multipoly(rng, len(names))
    bound = 2 * max((abs(c) for c in terms.values()), default=1)
    primes = word_primes(rng, rng.randint(1, 3))
    while math.prod(primes) <= bound and rng.random() < 0.8:
        q = word_primes(rng, 1)[0]
        if q not in primes:
            primes.append(q)
    setup = multipoly_case_lines(terms, names) + [f"PR = {primes}", "IM = [v.modular_reduce(F, q) for q in PR]"]
    bad = pick(rng, [("none", 14), ("repeated", 1), ("composite", 1), ("variables", 1), ("empty", 0.5)])
    call = "v.modular_lift_crt(IM, PR)"
    if bad == "repeated":
        call = "v.modular_lift_crt(IM + IM[:1], PR + PR[:1])"
    elif bad == "composite":
        call = f"v.modular_lift_crt(IM, PR[:-1] + [{rng.choice([1, 4, 91, 2**64 - 1])}])"
    elif bad == "variables" and len(names) > 1:
        q = next(q for q in (101, 103, 107, 109) if q not in primes)
        setup.append(f"G = v.MultiPoly.from_symbolic(x + 1, [{', '.join(reversed(names))}])")
        call = f"v.modular_lift_crt(IM + [v.modular_reduce(G, {q})], PR + [{q}])"
    elif bad == "empty":
        call = "v.modular_lift_crt([], [])"
    else:
        bad = "none"
    return Case(setup, call, {"terms": [[list(e), str(c)] for e, c in terms.items()], "primes": primes,
                              "bad": bad})


def multipolyfp_text(terms, q):
    """The text of a polynomial over F_q: terms in ascending key order, each
    coefficient written, "*x<j>" and "^e" per non-zero exponent."""
    if not terms:
        return f"0 (mod {q})"
    parts = []
    for key in sorted(terms):
        parts.append(str(terms[key]) + "".join(f"*x{j}" + (f"^{e}" if e != 1 else "") for j, e in enumerate(key) if e))
    return " + ".join(parts) + f" (mod {q})"


def crt_pair(r1, m1, r2, m2):
    t = (r2 - r1) * pow(m1, -1, m2) % m2
    return r1 + m1 * t, m1 * m2


@gen_modular_crt.check
def check_modular_crt(case, r, ns):
    if case.data["bad"] != "none":
        raise Fail(f"a lift with {case.data['bad']} images or primes was answered", "a refusal", repr(r))
    terms = {engine_key(e): int(c) for e, c in case.data["terms"]}
    primes = case.data["primes"]
    for q, image in zip(primes, ns["IM"]):
        want = {k: c % q for k, c in terms.items() if c % q}
        if image.modulus != q or image.terms != want:
            raise Fail(f"wrong reduction modulo {q}", str(want), f"{image.terms} (mod {image.modulus})")
        if image.is_zero != (not want):
            raise Fail("is_zero of the reduction is wrong", str(not want), str(image.is_zero))
        if image.total_degree != max((sum(k) for k in want), default=0):
            raise Fail("wrong total degree of the reduction", str(max((sum(k) for k in want), default=0)),
                       str(image.total_degree))
        if str(image) != multipolyfp_text(want, q):
            raise Fail("wrong text of the reduction", multipolyfp_text(want, q), str(image))
    expected = {}
    keys = set(terms)
    for k in keys:
        acc, m = 0, 1
        for q in primes:
            acc, m = crt_pair(acc, m, terms[k] % q, q)
        if sym(acc, m):
            expected[k] = sym(acc, m)
    got = parse_multipoly_repr(repr(r))
    if got != expected:
        raise Fail(f"wrong Chinese remaindering modulo {math.prod(primes)}", str(expected), repr(r))
    if math.prod(primes) > 2 * max((abs(c) for c in terms.values()), default=0) and expected != terms:
        raise Unchecked("the oracle's own lift does not give back the input")


@gen_modular_crt.refusal
def refusal_modular_crt(case, err, ns):
    want = {"none": None, "repeated": "E-MOD-001", "composite": "E-MOD-001", "variables": "E-MOD-002",
            "empty": "E-MOD-003"}[case.data["bad"]]
    if want is None:
        raise Fail("a lift of images modulo distinct primes was refused", "a MultiPoly", f"{refusal_code(err)}: {err}")
    if refusal_code(err) != want:
        raise Fail(f"a lift with {case.data['bad']} images or primes refused with the wrong code", want,
                   refusal_code(err))


@gen_modular_crt.honest_refusal
def honest_modular_crt(case, err, ns):
    return (case.data["bad"] == "repeated" and isinstance(err, ValueError)
            and "the primes must be distinct" in str(err))


@family("modular_rational_reconstruction")
def gen_modular_rational_reconstruction(rng):
    shape = pick(rng, [("planted", 6), ("random", 3), ("tiny", 1)])
    m = pick(rng, [("prime", 3), ("composite", 3), ("power", 1)])
    bits = rng.choice([8, 16, 40, 64, 128, 300])
    if m == "prime":
        m = random_prime(rng, bits)
    elif m == "composite":
        m = rng.getrandbits(bits) | (1 << (bits - 1))
    else:
        m = rng.choice([2, 3, 10]) ** rng.randint(2, bits // 2)
    planted = None
    if shape == "tiny":
        m = rng.choice([0, 1, 2, 3, -7])
        n = rng.randint(-5, 5)
    elif shape == "planted":
        bound = math.isqrt(m // 2)
        while True:
            b = rng.randint(1, max(1, rng.choice([bound, bound // 1000 + 1])))
            if math.gcd(b, m) == 1:
                break
        a = rng.randint(-bound, bound)
        n = a * pow(b, -1, m) % m + m * rng.choice([0, 0, 1, -1, -5])
        planted = [str(a), str(b)]
    else:
        n = rng.randrange(-m, 2 * m) if m > 0 else 0
    return Case([f'NS, MS = "{n}", "{m}"'], "v.modular_rational_reconstruction(NS, MS)",
                {"n": str(n), "m": str(m), "planted": planted})


@gen_modular_rational_reconstruction.check
def check_modular_rational_reconstruction(case, r, ns):
    n, m = int(case.data["n"]), int(case.data["m"])
    if m <= 1:
        if r is not None:
            raise Fail(f"a reconstruction modulo {m} was answered", "None", repr(r))
        return
    bound = math.isqrt(m // 2)
    planted = case.data["planted"]
    if r is None:
        if planted is not None:
            raise Fail(f"no fraction found, but {planted[0]}/{planted[1]} ≡ {n} (mod {m}) lies within the bound",
                       "/".join(planted), "None")
        if m < 10**7:
            for b in range(1, bound + 1):
                if math.gcd(b, m) == 1 and abs(sym(b * n, m)) <= bound:
                    raise Fail(f"no fraction found, but {sym(b * n, m)}/{b} ≡ {n} (mod {m})",
                               f"{sym(b * n, m)}/{b}", "None")
        return
    a, b = as_int(r[0], "the numerator"), as_int(r[1], "the denominator")
    if not (1 <= b <= bound and abs(a) <= bound):
        raise Fail(f"the fraction {a}/{b} is outside the bound {bound}", got=f"{a}/{b}")
    if (a - b * n) % m:
        raise Fail(f"{a}/{b} is not ≡ {n} (mod {m})", got=f"{a}/{b}")
    if math.gcd(b, m) != 1:
        raise Fail(f"the denominator {b} is not invertible modulo {m}", got=f"{a}/{b}")
    if planted is not None and m > 2 * bound * bound and Fraction(a, b) != Fraction(int(planted[0]),
                                                                                    int(planted[1])):
        raise Fail("a different fraction than the unique one within the bound", "/".join(planted), f"{a}/{b}")


@family("modular_bound_lucky")
def gen_modular_bound_lucky(rng):
    names = ["x", "y"][:rng.randint(1, 2)]
    terms = random_multipoly(rng, len(names))
    small = [q for q in range(2, 400) if is_prime(q)]
    avoid = pick(rng, [("zero", 2), ("smooth", 4), ("huge", 2), ("negative", 1)])
    if avoid == "zero":
        avoid = 0
    else:
        a = math.prod(rng.choice(small[:rng.randint(1, 40)]) ** rng.randint(1, 3) for _ in range(rng.randint(1, 30)))
        if avoid == "huge":
            a *= random_prime(rng, 100)
        avoid = -a if avoid == "negative" else a
    used = rng.sample(small[:60], rng.randint(0, 40)) + rng.sample(range(400, 3000), rng.randint(0, 5))
    setup = multipoly_case_lines(terms, names) + [f'AV, U = "{avoid}", {used}']
    return Case(setup, "(v.modular_mignotte_bound(F), v.modular_select_lucky_prime(AV, U))",
                {"terms": [[list(e), str(c)] for e, c in terms.items()], "avoid": str(avoid), "used": used})


@gen_modular_bound_lucky.check
def check_modular_bound_lucky(case, r, ns):
    terms = [(e, int(c)) for e, c in case.data["terms"]]
    bound, lucky = r
    degree = max((sum(e) for e, _ in terms), default=0)
    want = 2**degree * sum(abs(c) for _, c in terms) if terms else 1
    if as_int(bound, "the bound") != want:
        raise Fail("wrong Mignotte bound 2^deg·Σ|c|", str(want), repr(bound))
    avoid, used = int(case.data["avoid"]), set(case.data["used"])
    expected = next(q for q in range(2, 10**6 + 1) if is_prime(q) and q not in used and (avoid == 0 or avoid % q))
    if lucky != expected:
        raise Fail("wrong lucky prime: the least prime not used and not dividing the divisor", str(expected),
                   repr(lucky))


# --- LLL ---------------------------------------------------------------------------------------------


def hermite_normal_form(rows):
    """The row Hermite normal form of an integer matrix: the non-zero rows of
    the unique echelon basis of the row lattice (positive pivots, entries
    above a pivot reduced into [0, pivot))."""
    A = [list(r) for r in rows]
    if not A:
        return []
    n = len(A[0])
    out, r = [], 0
    for col in range(n):
        # Euclid on the column below r.
        while True:
            nz = [i for i in range(r, len(A)) if A[i][col] != 0]
            if not nz:
                break
            piv = min(nz, key=lambda i: abs(A[i][col]))
            A[r], A[piv] = A[piv], A[r]
            done = True
            for i in range(r + 1, len(A)):
                if A[i][col]:
                    q = A[i][col] // A[r][col]
                    A[i] = [a - q * b for a, b in zip(A[i], A[r])]
                    if A[i][col]:
                        done = False
            if done:
                break
        if r < len(A) and A[r][col] != 0:
            if A[r][col] < 0:
                A[r] = [-a for a in A[r]]
            for i in range(r):
                q = A[i][col] // A[r][col]
                A[i] = [a - q * b for a, b in zip(A[i], A[r])]
            r += 1
    out = [row for row in A[:r]]
    return out


def gram_schmidt(rows):
    """(μ, B) in Fractions; μ_ij = 0 where B_j = 0."""
    m = len(rows)
    star, B = [], []
    mu = [[Fraction(0)] * m for _ in range(m)]
    for i in range(m):
        v = [Fraction(a) for a in rows[i]]
        for j in range(i):
            if B[j]:
                mu[i][j] = sum(Fraction(a) * s for a, s in zip(rows[i], star[j])) / B[j]
                v = [a - mu[i][j] * s for a, s in zip(v, star[j])]
        star.append(v)
        B.append(sum(a * a for a in v))
    return mu, B


def unimodular_mix(rng, basis, steps):
    rows = [list(r) for r in basis]
    for _ in range(steps):
        i, j = rng.sample(range(len(rows)), 2) if len(rows) > 1 else (0, 0)
        if i == j:
            rows[i] = [-a for a in rows[i]]
        else:
            c = rng.randint(-3, 3)
            rows[i] = [a + c * b for a, b in zip(rows[i], rows[j])]
    return rows


@family("lll_reduce")
def gen_lll_reduce(rng):
    m, n = rng.randint(1, rng.choice([5, 5, 8])), rng.randint(1, rng.choice([6, 6, 9]))
    shape = pick(rng, [("random", 4), ("mixed", 3), ("dependent", 2), ("zero_rows", 1), ("knapsack", 1),
                       ("bad", 1)])
    size = rng.choice([3, 100, 10**6, 2**30])
    rows = [[rng.randint(-size, size) for _ in range(n)] for _ in range(m)]
    if shape == "mixed":
        base = [[int(i == j) * rng.choice([1, 1, 2, 3]) + (rng.randint(-2, 2) if j > i else 0) for j in range(n)]
                for i in range(m)]
        rows = unimodular_mix(rng, base, rng.randint(5, 25))
    elif shape == "dependent" and m > 2 and rng.random() < 0.5:
        # One row a combination of two others with large multipliers.
        i, j, k = rng.sample(range(m), 3)
        small = [[a % 1000 - 500 for a in r] for r in rows]
        rows = small
        c1, c2 = rng.randint(-10**6, 10**6), rng.randint(-10**6, 10**6)
        rows[i] = [c1 * a + c2 * b for a, b in zip(rows[j], rows[k])]
    elif shape == "dependent" and m > 1:
        i, j = rng.sample(range(m), 2)
        c = rng.randint(-3, 3)
        rows[i] = [c * a for a in rows[j]] if rng.random() < 0.5 else list(rows[j])
    elif shape == "zero_rows":
        rows[rng.randrange(m)] = [0] * n
    elif shape == "knapsack":
        n = m + 1
        weights = [rng.randint(1, 10**6) for _ in range(m)]
        rows = [[int(i == j) for j in range(m)] + [weights[i] * 1000] for i in range(m)]
    if max((abs(a) for r in rows for a in r), default=0) >= 2**62:
        rows = [[a // 4 for a in r] for r in rows]
    delta = pick(rng, [("default", 3), ("valid", 3), ("invalid", 1), ("den_zero", 0.5)])
    dn = dd = None
    if delta == "valid":
        dn, dd = rng.choice([(99, 100), (1, 2), (26, 100), (3, 4), (999999, 1000000), (-3, -4), (251, 1000)])
    elif delta == "invalid":
        dn, dd = rng.choice([(1, 4), (1, 1), (3, 2), (0, 1), (-1, 2), (5, 4), (2, 8)])
    elif delta == "den_zero":
        dn, dd = 1, 0
    if shape == "bad":
        rows = rng.choice([[], [[1, 2], [3]], [[1], [1, 2, 3]], [[], [1]]])
    return Case([f"ROWS = {rows}"], f"v.lat_lll_reduce_rows(ROWS, {dn}, {dd})",
                {"rows": rows, "dn": dn, "dd": dd})


def lll_expectation(case):
    """The refusal code the input must get, or None and δ."""
    rows, dn, dd = case.data["rows"], case.data["dn"], case.data["dd"]
    if not rows:
        return "E-LAT-001", None
    if any(len(r) != len(rows[0]) for r in rows):
        return "E-LAT-002", None
    delta = Fraction(3, 4) if dn is None or dd is None or dd == 0 else Fraction(dn, dd)
    if not Fraction(1, 4) < delta < 1:
        return "E-LAT-003", None
    return None, delta


@gen_lll_reduce.check
def check_lll_reduce(case, r, ns):
    code, delta = lll_expectation(case)
    if code:
        raise Fail("an input that must be refused was reduced", code, repr(r))
    rows = case.data["rows"]
    if len(r) != len(rows) or any(len(row) != len(rows[0]) or any(type(a) is not int for a in row) for row in r):
        raise Fail("the result is not a list of as many rows of ints of the same length", got=repr(r))
    if hermite_normal_form(r) != hermite_normal_form(rows):
        raise Fail("the reduced rows span a different lattice", str(hermite_normal_form(rows)),
                   str(hermite_normal_form(r)))
    mu, B = gram_schmidt(r)
    for k in range(1, len(r)):
        for j in range(k):
            if B[j] and abs(mu[k][j]) > Fraction(1, 2):
                raise Fail(f"not size-reduced: |μ[{k}][{j}]| = {abs(mu[k][j])} > 1/2", got=repr(r))
        if B[k - 1] and B[k] < (delta - mu[k][k - 1] ** 2) * B[k - 1]:
            raise Fail(f"the Lovász condition with δ = {delta} fails at row {k}",
                       f"B[{k}] ≥ {(delta - mu[k][k - 1] ** 2) * B[k - 1]}", f"B[{k}] = {B[k]}")


@gen_lll_reduce.refusal
def refusal_lll_reduce(case, err, ns):
    code, _ = lll_expectation(case)
    if code is None:
        raise Fail("a valid basis was refused", "a reduced basis", f"{refusal_code(err)}: {err}")
    if refusal_code(err) != code:
        raise Fail("refused with the wrong code", code, refusal_code(err))


@gen_lll_reduce.honest_refusal
def honest_lll_reduce(case, err, ns):
    return isinstance(err, OverflowError) and "LLL matrix entry overflows i64" in str(err)


# --- Diophantine equations ------------------------------------------------------------------------


def pell_unit(D):
    """The least (x, y) with x, y > 0 and x² − D·y² = 1 (D > 0 not a square),
    from the convergents of the continued fraction of √D."""
    a0 = math.isqrt(D)
    m, d, a = 0, 1, a0
    h_prev, h, k_prev, k = 1, a0, 0, 1
    while h * h - D * k * k != 1:
        m = d * a - m
        d = (D - m * m) // d
        a = (a0 + m) // d
        h_prev, h = h, a * h + h_prev
        k_prev, k = k, a * k + k_prev
    return h, k


def pell_classes(D, N, limit=200000):
    """The classes of solutions of x² − D·y² = N (N ≠ 0) under the units of
    norm 1, one representative each, from Nagell's bounds on the least
    solution of a class; None when the bound is past `limit`."""
    ux, uy = pell_unit(D)
    if N > 0:
        ymax = math.isqrt(uy * uy * N // (2 * (ux + 1))) + 1
    else:
        ymax = math.isqrt(uy * uy * -N // (2 * (ux - 1))) + 1
    if ymax > limit:
        return None
    reps = []
    for y in range(0, ymax + 1):
        t = N + D * y * y
        if t < 0:
            continue
        x = math.isqrt(t)
        if x * x != t:
            continue
        for xv in {x, -x}:
            if not any(same_pell_class(D, N, (xv, y), c) for c in reps):
                reps.append((xv, y))
    return reps


def same_pell_class(D, N, s, c):
    """Whether (x + y√D)/(c0 + c1√D) has integer coordinates (a unit of norm 1)."""
    (x, y), (c0, c1) = s, c
    return (x * c0 - D * y * c1) % abs(N) == 0 and (y * c0 - x * c1) % abs(N) == 0


def sum_of_two_squares_count(n, factors):
    """The number of integer points (all signs) on x² + y² = n."""
    if n == 0:
        return 1
    count = 4
    for q, e in factors.items():
        if q % 4 == 3 and e % 2:
            return 0
        if q % 4 == 1:
            count *= e + 1
    return count


def equation_source(c):
    names = {"xx": "x**2", "xy": "x*y", "yy": "y**2", "x": "x", "y": "y", "1": None}
    parts = []
    for key in ("xx", "xy", "yy", "x", "y", "1"):
        v = c.get(key, 0)
        if isinstance(v, list):
            parts.append(f"Q({v[0]}, {v[1]})*{names[key]}")
        elif v:
            parts.append(f"p.integer({v})" + (f"*{names[key]}" if names[key] else ""))
    return " + ".join(parts) if parts else "p.integer(0)"


def circle_number(rng):
    """n and its factorisation, representable or not."""
    f = {}
    for _ in range(rng.randint(0, 3)):
        while True:
            q = random_prime(rng, rng.randint(3, rng.choice([8, 20, 40, 90])))
            if q % 4 == 1:
                break
        f[q] = f.get(q, 0) + rng.randint(1, 2)
    if rng.random() < 0.4:
        f[2] = rng.randint(1, 3)
    if rng.random() < 0.4:
        q = rng.choice([3, 7, 11, 19, 23, 31])
        f[q] = rng.choice([1, 2, 2, 3])
    return math.prod(q**e for q, e in f.items()), f


@family("diophantine", budget_ms=5000)
def gen_diophantine(rng):
    shape = pick(rng, [("linear", 5), ("circle", 4), ("pell1", 3), ("pellN", 5), ("zero_rhs", 2),
                       ("unsupported", 1)])
    c, data = {}, {"shape": shape}
    g = rng.choice([1, 1, 1, -1, 2, 3])
    swap = rng.random() < 0.3
    X, Y = ("yy", "xx") if swap else ("xx", "yy")
    if shape == "linear":
        size = rng.choice([5, 30, 10**6, 10**20])
        a, b = rng.randint(-size, size), rng.randint(-size, size)
        if rng.random() < 0.2:
            a, b = (0, b) if rng.random() < 0.5 else (a, 0)
        k = rng.choice([1, 2, 3, 6])
        c = {"x": a * k, "y": b * k, "1": rng.randint(-size, size) * rng.choice([1, k])}
    elif shape == "circle":
        n, f = circle_number(rng)
        if rng.random() < 0.1:
            n, f = rng.choice([0, -5]), {}
        c = {"xx": g, "yy": g, "1": -g * n}
        data.update(n=str(n), factors={str(q): e for q, e in f.items()})
    elif shape == "pell1":
        D = rng.randint(2, rng.choice([3000, 3000, 10**6])) if rng.random() < 0.9 else rng.randint(2, 40) ** 2
        c = {X: g, Y: -g * D, "1": -g}
        data["D"] = D
    elif shape == "pellN":
        D = rng.randint(2, 150)
        while math.isqrt(D) ** 2 == D and rng.random() < 0.9:
            D = rng.randint(2, 150)
        if rng.random() < 0.5:
            x0, y0 = rng.randint(0, 60), rng.randint(1, 30)
            N = x0 * x0 - D * y0 * y0
        else:
            N = rng.randint(-300, 300)
        N = N or 1
        c = {X: g, Y: -g * D, "1": -g * N}
        data.update(D=D, N=N)
    elif shape == "zero_rhs":
        s, u = rng.randint(1, 6), rng.randint(1, 6)
        p_, q_ = (s * s, u * u) if rng.random() < 0.6 else (rng.randint(1, 12), rng.randint(1, 12))
        h = rng.choice([1, 1, 2, 3])
        c = {X: h * q_, Y: -h * p_}
    else:
        c = rng.choice([{"xy": 1, "1": -6}, {"xx": 1, "y": 1}, {"xx": 1, "yy": 2, "1": -3}, {"x": [1, 2], "y": 1},
                        {"xx": 2, "yy": -3, "1": -1}, {"xx": 1, "yy": -4, "1": -1}, {"xx": 1, "1": -4}])
    data["c"] = {k: v for k, v in c.items()}
    data["swap"] = swap
    return Case([f"E = {equation_source(c)}"], "v.diophantine(E, [x, y])", data)


def eq_value(c, x, y):
    def co(k):
        v = c.get(k, 0)
        return Fraction(v[0], v[1]) if isinstance(v, list) else v
    return co("xx") * x * x + co("xy") * x * y + co("yy") * y * y + co("x") * x + co("y") * y + co("1")


def int_of(e, what, env=None):
    try:
        v = O.exact_value(e, env or {})
    except (O.NotAValue, O.ExactUndefined) as err:
        raise Fail(f"{what} is not an integer expression ({err})", got=str(e)) from None
    if v.denominator != 1:
        raise Fail(f"{what} is not an integer", got=str(v))
    return int(v)


def brute_box(c, radius):
    return [(a, b) for a in range(-radius, radius + 1) for b in range(-radius, radius + 1) if eq_value(c, a, b) == 0]


def linear_coefficients(c):
    return c.get("x", 0), c.get("y", 0), c.get("1", 0)


def is_linear(c):
    return not any(c.get(k) for k in ("xx", "xy", "yy"))


def read_families(case, r):
    t = r.parameter
    if t is None or t.node()[0] != "symbol":
        raise Fail("a parametric family without a parameter symbol", got=str(t))
    name = t.node()[1]
    fams = getattr(r, "families", None) or [r.parametric]
    out = []
    for fam in fams:
        if len(fam) != 2:
            raise Fail("a family that is not a pair of expressions", got=str(fam))
        vals = [[int_of(e, "a family member", {name: tv}) for e in fam] for tv in (0, 1, 2, -1)]
        (x0, y0), (x1, y1) = vals[0], vals[1]
        dx, dy = x1 - x0, y1 - y0
        if any(vals[i] != [x0 + dx * tv, y0 + dy * tv] for i, tv in ((2, 2), (3, -1))):
            raise Fail("a family that is not affine in its parameter", got=str(fam))
        for tv in range(-3, 4):
            if eq_value(case.data["c"], x0 + dx * tv, y0 + dy * tv) != 0:
                raise Fail(f"the family {fam} misses the equation at {name} = {tv}",
                           "0", str(eq_value(case.data["c"], x0 + dx * tv, y0 + dy * tv)))
        out.append((x0, y0, dx, dy))
    return out


def on_family(pt, fam):
    x, y = pt
    x0, y0, dx, dy = fam
    if dx:
        if (x - x0) % dx:
            return False
        return y == y0 + dy * ((x - x0) // dx)
    if dy:
        return x == x0 and (y - y0) % dy == 0
    return (x, y) == (x0, y0)


def pell_data(case):
    """(D, N) of the Pell-type shapes and the order of the pairs."""
    return case.data.get("D"), case.data.get("N", 1), case.data["swap"]


def check_pell_pair(case, pair, D, N, what):
    if not isinstance(pair, tuple) or len(pair) != 2:
        raise Fail(f"{what} is not a pair", got=repr(pair))
    X, Y = (int_of(e, what) for e in pair)
    if X * X - D * Y * Y != N:
        raise Fail(f"{what} ({X}, {Y}) does not satisfy X² − {D}·Y² = {N}", got=f"{X * X - D * Y * Y}")
    return X, Y


@gen_diophantine.check
def check_diophantine(case, r, ns):
    c, shape, kind = case.data["c"], case.data["shape"], r.kind
    small = all(abs(v) <= 60 for v in c.values() if not isinstance(v, list))
    if kind == "parametric_linear":
        fams = read_families(case, r)
        if is_linear(c):
            a, b, _ = linear_coefficients(c)
            g = math.gcd(a, b)
            if len(fams) != 1 or (fams[0][2], fams[0][3]) not in ((b // g, -a // g), (-b // g, a // g)):
                raise Fail("the family of a linear equation does not step by ±(b, −a)/gcd(a, b)",
                           f"±({b // g}, {-a // g})", str(fams))
        if small:
            for pt in brute_box(c, 40):
                if not any(on_family(pt, f) for f in fams):
                    raise Fail(f"the solution {pt} lies on no family", got=str(fams))
        return
    if kind == "finite":
        pts = []
        for pt in r.points:
            if len(pt) != 2:
                raise Fail("a point that is not a pair", got=str(pt))
            xy = tuple(int_of(e, "a point") for e in pt)
            if eq_value(c, *xy) != 0:
                raise Fail(f"the point {xy} does not satisfy the equation", "0", str(eq_value(c, *xy)))
            pts.append(xy)
        if len(set(pts)) != len(pts):
            raise Fail("a point listed twice", got=str(pts))
        if shape == "circle":
            n = int(case.data["n"])
            want = sum_of_two_squares_count(n, {int(q): e for q, e in case.data["factors"].items()})
            if len(pts) != want:
                raise Fail(f"x² + y² = {n} has {want} integer points (all signs)", str(want), str(len(pts)))
        elif small:
            missing = set(brute_box(c, 40)) - set(pts)
            if missing:
                raise Fail("solutions missing from the finite list", str(sorted(missing)), str(pts))
        return
    if kind == "no_solution":
        if is_linear(c):
            a, b, c0 = linear_coefficients(c)
            g = math.gcd(a, b)
            if (g and c0 % g == 0) or (g == 0 and c0 == 0):
                raise Fail("'no solution' claimed for a solvable linear equation", "a family", kind)
        elif shape == "circle":
            n = int(case.data["n"])
            if n >= 0 and sum_of_two_squares_count(n, {int(q): e for q, e in case.data["factors"].items()}):
                raise Fail(f"'no solution' claimed, but x² + y² = {n} has integer points", "points", kind)
        elif shape == "pellN":
            D, N, _ = pell_data(case)
            classes = pell_classes(D, N) if math.isqrt(D) ** 2 != D else None
            if classes:
                raise Fail(f"'no solution' claimed, but X² − {D}·Y² = {N} holds at {classes[0]}", "classes", kind)
        if small:
            found = brute_box(c, 40)
            if found:
                raise Fail(f"'no solution' claimed, but {found[0]} is one", got=kind)
        return
    if kind == "pell_fundamental":
        D, N, swap = pell_data(case)
        if shape != "pell1" or N != 1:
            raise Unchecked(f"pell_fundamental for the shape {shape}")
        if int_of(r.pell_d, "D") != D:
            raise Fail("wrong D", str(D), str(r.pell_d))
        pair = check_pell_pair(case, r.fundamental, D, 1, "the fundamental solution")
        if pair != pell_unit(D):
            raise Fail(f"not the fundamental solution of X² − {D}·Y² = 1", str(pell_unit(D)), str(pair))
        return
    if kind == "pell_generalized":
        D, N, swap = pell_data(case)
        if shape != "pellN":
            raise Unchecked(f"pell_generalized for the shape {shape}")
        if int_of(r.pell_d, "D") != D or int_of(r.pell_n, "N") != N:
            raise Fail("wrong D or N", f"{D}, {N}", f"{r.pell_d}, {r.pell_n}")
        unit = check_pell_pair(case, r.pell_unit, D, 1, "the unit")
        if unit != pell_unit(D):
            raise Fail(f"the unit is not the fundamental solution of X² − {D}·Y² = 1", str(pell_unit(D)),
                       str(unit))
        check_pell_pair(case, r.pell_particular, D, N, "the particular solution")
        classes = [check_pell_pair(case, cl, D, N, "a class") for cl in (getattr(r, "pell_classes", None) or [])]
        for i, a in enumerate(classes):
            for b in classes[:i]:
                if same_pell_class(D, N, a, b):
                    raise Fail(f"the classes {b} and {a} are the same class", got=str(classes))
        want = pell_classes(D, N)
        if want is None:
            raise Unchecked("Nagell's bound is too large to enumerate")
        for w in want:
            if not any(same_pell_class(D, N, w, cl) for cl in classes):
                raise Fail(f"the class of the solution {w} of X² − {D}·Y² = {N} is missing", str(want),
                           str(classes))
        if len(want) != len(classes):
            raise Fail("a class that the enumeration does not find", str(want), str(classes))
        return
    raise Fail("an unknown kind", got=kind)


@gen_diophantine.refusal
def refusal_diophantine(case, err, ns):
    c, shape, code = case.data["c"], case.data["shape"], refusal_code(err)
    if code == "E-DIOPH-004":
        if shape == "pellN":
            D, N, _ = pell_data(case)
            classes = pell_classes(D, N) if math.isqrt(D) ** 2 != D else None
            if classes:
                raise Fail(f"'no integer solution' claimed, but X² − {D}·Y² = {N} holds at {classes[0]}",
                           "solutions", f"{code}: {err}")
        found = brute_box(c, 40)
        if found:
            raise Fail(f"'no integer solution' claimed, but {found[0]} is one", got=f"{code}: {err}")
    if shape in ("linear", "circle") and code in ("E-DIOPH-001", "E-DIOPH-002", "E-DIOPH-003"):
        # A circle of a huge n may need a factorisation past reach.
        huge = shape == "circle" and abs(int(case.data["n"])) > 2**128
        if not huge and not (shape == "linear" and not any(linear_coefficients(c)[:2])):
            raise Fail(f"a {shape} equation was refused", "an answer", f"{code}: {err}")


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_modular(request, family, index):
    assert_verdict(verdict_for(request, family, index))
