"""Random factorisations and totients of numbers built from known primes
(semiprimes of 64 to 128 bits, squares of products, cubes, mixed powers):
the factorisation multiplies back to the input, every factor passes a
strong-pseudoprime test written here, and the totient is the one of the
known factorisation."""

import pytest

import random_oracle as O
from random_harness import Case, Fail, assert_verdict, family, pytest_params, verdict_for


def random_composite(rng):
    """A number and its factorisation {prime: exponent}."""
    shape = rng.randrange(5)
    factors = {}

    def add(p, e=1):
        factors[p] = factors.get(p, 0) + e
    if shape == 0:
        bits = rng.randint(32, 64)
        add(O.random_prime(rng, bits))
        add(O.random_prime(rng, bits + rng.randint(0, 4)))
    elif shape == 1:
        # (p·q)² times a small prime, as 251·(151197783076267·193151550365363)².
        bits = rng.randint(40, 52)
        add(O.random_prime(rng, bits), 2)
        add(O.random_prime(rng, bits), 2)
        add(rng.choice(O.SMALL_PRIMES[10:]))
    elif shape == 2:
        add(O.random_prime(rng, rng.randint(20, 40)), 3)
        if rng.random() < 0.5:
            add(O.random_prime(rng, rng.randint(20, 30)), rng.randint(1, 3))
    elif shape == 3:
        for _ in range(rng.randint(2, 5)):
            add(O.random_prime(rng, rng.randint(8, 30)), rng.randint(1, 3))
    else:
        add(O.random_prime(rng, rng.randint(60, 64)))
        add(O.random_prime(rng, rng.randint(60, 64)))
    n = 1
    for p, e in factors.items():
        n *= p ** e
    if rng.random() < 0.2:
        n = -n
    return n, factors


@family("nt_factorint", budget_ms=5000)
def gen_nt_factorint(rng):
    n, factors = random_composite(rng)
    return Case([f"N = {n}"], "v.nt_factorint(N)", {"n": str(n), "factors": {str(p): e for p, e in factors.items()}})


@gen_nt_factorint.check
def check_nt_factorint(case, r, ns):
    n = int(case.data["n"])
    sign, pairs = r
    if sign != (-1 if n < 0 else 1):
        raise Fail("wrong sign", str(-1 if n < 0 else 1), str(sign))
    product = 1
    for text, e in pairs:
        q = int(text)
        if e < 1:
            raise Fail("a factor with an exponent below 1", got=str(pairs))
        if not O.strong_probable_prime(q):
            raise Fail(f"a composite factor returned as prime: {q}", str(case.data["factors"]), str(pairs))
        product *= q ** e
    if product != abs(n):
        raise Fail("the factors do not multiply back to the input", str(abs(n)), str(product))
    primes = [int(t) for t, _ in pairs]
    if len(set(primes)) != len(primes):
        raise Fail("a prime listed twice", got=str(pairs))


@family("nt_totient", budget_ms=5000)
def gen_nt_totient(rng):
    n, factors = random_composite(rng)
    n = abs(n)
    return Case([f"N = {n}"], "v.nt_totient(N)", {"n": str(n), "factors": {str(p): e for p, e in factors.items()}})


@gen_nt_totient.check
def check_nt_totient(case, r, ns):
    phi = 1
    for p, e in case.data["factors"].items():
        p = int(p)
        phi *= (p - 1) * p ** (e - 1)
    if int(r) != phi:
        raise Fail("wrong totient", str(phi), str(r))


@pytest.mark.parametrize("family, index", pytest_params(__name__))
def test_random_number_theory(request, family, index):
    assert_verdict(verdict_for(request, family, index))
