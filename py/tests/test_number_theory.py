"""Integer number theory, the quadratic Dirichlet character, LLL reduction and
integer-relation guessing from Python."""
import math
import os
import subprocess

import pytest

import veltrane
from veltrane import (DirichletChi, guess_relation, lat_lll_reduce_rows, nt_discrete_log, nt_factorint,
                      nt_isprime, nt_jacobi, nt_nextprime, nt_nthroot_mod, nt_totient)


def coded(code, fn, *args):
    with pytest.raises(veltrane.NumberTheoryError) as info:
        fn(*args)
    assert info.value.code == code and info.value.span is None
    return str(info.value)


def test_values():
    assert nt_isprime(1) is False and nt_isprime(" 97 ") is True and nt_isprime(2**127 - 1) is True
    assert nt_factorint(-12) == (-1, [("2", 2), ("3", 1)])
    assert nt_factorint(1) == (1, [])
    assert nt_nextprime(13) == "17"
    assert nt_nextprime(10**30, proved=False) == str(10**30 + 57)
    assert nt_totient(1) == "1" and nt_totient(10**20) == str(4 * 10**19)
    assert nt_jacobi(2, 15) == 1 and nt_jacobi(7, 15) == -1 and nt_jacobi(5, 15) == 0
    assert nt_nthroot_mod(2, 2, 7) in ("3", "4")
    assert nt_nthroot_mod(8, 3, 11) == "2"
    assert nt_discrete_log(1, 3, 7) == "0"
    assert nt_discrete_log(0, 0, 7) == "1"
    assert nt_discrete_log(-1, 3, 7) == "3"


def test_refusals():
    assert "isprime expects a positive integer" in coded("E-NT-002", nt_isprime, 0)
    assert "invalid decimal integer string" in coded("E-NT-001", nt_isprime, 7.0)
    coded("E-NT-001", nt_isprime, True)
    assert "expected a positive integer" in coded("E-NT-002", nt_totient, 0)
    for d in (1, 4):
        assert "Jacobi denominator must be odd and greater than 1" in coded("E-NT-002", nt_jacobi, 3, d)
    coded("E-NT-003", nt_nthroot_mod, 3, 2, 7)
    coded("E-NT-005", nt_nthroot_mod, 2, 3, 7)
    coded("E-NT-004", nt_nthroot_mod, 2, 2, 9)
    coded("E-NT-003", nt_discrete_log, 2, 0, 7)
    assert "modulus must be at least 2" in coded("E-NT-002", nt_discrete_log, 2, 3, 1)
    message = coded("E-NT-001", nt_nthroot_mod, 2, 0, 7)
    assert message == "[E-NT-001] root degree must be ≥ 1\nRemediation: pass arbitrary-precision integers as " \
                      "decimal strings without spaces"
    with pytest.raises(TypeError, match="proved"):
        nt_nextprime(13, proved=1)
    with pytest.raises(TypeError, match="'k'"):
        nt_nthroot_mod(2, "2", 7)
    with pytest.raises(OverflowError):
        nt_nthroot_mod(2, -1, 7)


def test_factorisations_are_proved_and_safe_from_threads_and_any_directory():
    import threading
    a, b = 151197783076267, 193151550365363
    semiprime = 9223372036854788173 * 18446742974197923841
    assert nt_factorint(251 * (a * b)**2) == (1, [("251", 1), (str(a), 2), (str(b), 2)])
    assert nt_totient(251 * (a * b)**2) == str(250 * a * (a - 1) * b * (b - 1))
    assert nt_factorint(semiprime) == (1, [("9223372036854788173", 1), ("18446742974197923841", 1)])
    want = [nt_factorint(2**64 + 1), nt_totient(2**64 + 1), nt_factorint(semiprime)]
    assert want[0] == (1, [("274177", 1), ("67280421310721", 1)])
    got = []

    def work():
        got.append([nt_factorint(2**64 + 1), nt_totient(2**64 + 1), nt_factorint(semiprime)])

    threads = [threading.Thread(target=work) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == [want] * 8
    home = os.getcwd()
    os.chdir("/proc")  # not writable: the sieve's scratch file lives elsewhere
    try:
        assert nt_factorint(semiprime) == want[2]
    finally:
        os.chdir(home)
    message = coded("E-NT-006", nt_factorint, 2**1000 + 1)
    assert "cannot factor: a composite factor of 829 bits" in message


def test_a_forked_child_still_factors_with_the_sieve():
    # The sieve's worker threads stay with the parent: a child made by
    # fork() after a sieve ran sieves on its own thread (a stuck child is
    # ended by its alarm).
    import signal
    assert nt_factorint(9223372036854788173 * 18446742974197923841)[1][0] == ("9223372036854788173", 1)
    pid = os.fork()
    if pid == 0:
        signal.alarm(60)
        ok = nt_factorint(10000000000000000051 * 70000000000000000013) == (
            1, [("10000000000000000051", 1), ("70000000000000000013", 1)])
        os._exit(0 if ok else 1)
    _, status = os.waitpid(pid, 0)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0


def test_large_primes_are_proved_and_composites_refuted():
    # Above 200 bits the proof is the Jacobi-sum test split among threads,
    # unless n - 1 or n + 1 is largely a power of two (Mersenne numbers).
    p100, p150 = 10**99 + 289, 10**149 + 183
    assert nt_nextprime(10**99) == str(p100) and nt_nextprime(10**149) == str(p150)
    assert nt_isprime(p150) and nt_isprime(2**607 - 1) and not nt_isprime(2**601 - 1)
    assert not nt_isprime(p100 * p150) and not nt_isprime(p100**2) and not nt_isprime(p150 - 2)
    assert nt_factorint(3 * p150) == (1, [("3", 1), (str(p150), 1)])
    assert nt_factorint(p150**3) == (1, [(str(p150), 3)])


def test_discrete_log_is_least_and_interruptible():
    p = 1000000000000000003
    for base, e in [(3, 123456789012), (10, 987654321)]:
        r = pow(base, e, p)
        x = int(nt_discrete_log(r, base, p))
        assert pow(base, x, p) == r and x <= e
    # A safe prime p = 2q + 1 with q near 2^80: one subgroup of order q, a
    # long baby-step giant-step search; Ctrl-C (a SIGINT sent by another
    # process: the call holds the interpreter lock) stops it.
    q = 2**80 + 1
    while not (nt_isprime(q) and nt_isprime(2 * q + 1)):
        q += 2
    p = 2 * q + 1
    killer = subprocess.Popen(["sh", "-c", f"sleep 0.5; kill -INT {os.getpid()}"])
    try:
        with pytest.raises(KeyboardInterrupt):
            nt_discrete_log(pow(3, 2**79 + 12345, p), 3, p)
    finally:
        killer.wait()


def test_next_prime_search_stops_on_ctrl_c_and_on_the_budget():
    # The odd numbers above 10^5000 up to the next probable prime take
    # minutes to test one by one.
    killer = subprocess.Popen(["sh", "-c", f"sleep 0.5; kill -INT {os.getpid()}"])
    try:
        with pytest.raises(KeyboardInterrupt):
            nt_nextprime(10**5000, proved=False)
    finally:
        killer.wait()
    veltrane.push_budget(wall_ms=200)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            nt_nextprime(10**5000, proved=False)
    finally:
        veltrane.pop_budget()
    assert info.value.code == "E-BUDGET-001"
    assert nt_nextprime(996) == "997" and nt_nextprime(1000) == "1009" and nt_nextprime(2) == "3"


@pytest.mark.parametrize("call", [lambda: nt_factorint(2**191 - 1), lambda: nt_totient(2**191 - 1),
                                  lambda: nt_isprime(2**521 - 1), lambda: nt_nextprime(2**521),
                                  lambda: nt_discrete_log(3, 2, 1000000007), lambda: DirichletChi(2**191 - 1)])
def test_number_theory_calls_honour_a_spent_budget(call):
    veltrane.push_budget(max_steps=0)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            call()
    finally:
        veltrane.pop_budget()
    assert info.value.code == "E-BUDGET-002"
    call()  # answers without the budget


# A primality proof and the quadratic sieve are single library calls that
# no poll reaches: under a short wall-clock limit they are refused before
# they start (a 300-digit prime's proof takes seconds); without a limit they
# answer as always. The limit leaves the search before the proof (some 50 ms
# for the next prime) room on a loaded machine, and is still below the
# proof's predicted time (about 300 ms).
@pytest.mark.parametrize("call", [lambda: nt_isprime(10**299 + 669), lambda: nt_nextprime(10**299)])
def test_an_unstoppable_proof_is_refused_under_a_short_limit(call):
    veltrane.push_budget(wall_ms=250)
    try:
        with pytest.raises(veltrane.BudgetExceededError) as info:
            call()
    finally:
        veltrane.pop_budget()
    assert info.value.code == "E-BUDGET-001"
    assert "would pass before the next step ends" in str(info.value)


def test_dirichlet_conductor_factoring_stops_on_ctrl_c():
    # The square-free test factors the conductor: a product of two 100-bit
    # primes takes seconds of searches before it is refused as unfactored.
    q = (2**100 + 277) * (2**101 + 81)
    assert nt_isprime(2**100 + 277) and nt_isprime(2**101 + 81)
    killer = subprocess.Popen(["sh", "-c", f"sleep 0.5; kill -INT {os.getpid()}"])
    try:
        with pytest.raises(KeyboardInterrupt):
            DirichletChi(q)
    finally:
        killer.wait()


def test_dirichlet_character():
    chi = DirichletChi(15)
    assert chi.eval(2) == 1 and chi.conductor == "15" and repr(chi) == "DirichletChi(15)"
    assert [chi.eval(n) for n in range(1, 8)] == [1, 1, 0, 1, 0, 0, -1]
    for q in (1, 4):
        with pytest.raises(veltrane.NumberTheoryError, match="quadratic Dirichlet conductor must be odd"):
            DirichletChi(q)
    with pytest.raises(veltrane.NumberTheoryError, match="conductor must be square-free"):
        DirichletChi(9)


def test_lll():
    assert lat_lll_reduce_rows([[1, 1], [1, 2]]) == [[-1, 0], [0, 1]]
    assert lat_lll_reduce_rows([[1, 1], [1, 2]], 1) == [[-1, 0], [0, 1]]  # only delta_num: default δ
    assert lat_lll_reduce_rows([[1, 1], [1, 2]], 1, 0) == [[-1, 0], [0, 1]]
    assert lat_lll_reduce_rows([[1, 1], [1, 2]], 99, 100) == [[-1, 0], [0, 1]]
    with pytest.raises(veltrane.LatticeError) as info:
        lat_lll_reduce_rows([[1, 1]], 1, 4)
    assert info.value.code == "E-LAT-003"
    with pytest.raises(veltrane.LatticeError) as info:
        lat_lll_reduce_rows([[1, 2], [3, 4, 5]])
    assert info.value.code == "E-LAT-002" and "row 1 has length 3; expected ambient dimension 2" in str(info.value)
    with pytest.raises(veltrane.LatticeError, match="E-LAT-001"):
        lat_lll_reduce_rows([])
    with pytest.raises(TypeError, match="'rows'"):
        lat_lll_reduce_rows("12")
    with pytest.raises(OverflowError):
        lat_lll_reduce_rows([[2**63]])


def test_knapsack_lattice_reduces_to_short_rows():
    import random
    rng = random.Random(1)
    n = 12
    a = [rng.getrandbits(24) for _ in range(n)]
    basis = [[int(i == j) for j in range(n)] + [a[i]] for i in range(n)]
    reduced = lat_lll_reduce_rows(basis)
    assert len(reduced) == n
    assert max(abs(v) for row in reduced[:-1] for v in row) < 2**20
    # Unimodular change of basis: same lattice volume.
    assert all(sum(row[j] * a[j] for j in range(n)) == row[n] for row in reduced)


def test_guess_relation():
    assert guess_relation([1, 2]) == [-2, 1]
    assert guess_relation([0.5, 1.0, "0.25"]) is not None
    assert guess_relation(["1", "2"], max_abs_coeff=1) is None
    assert guess_relation([math.pi, math.e], max_abs_coeff=1000) is None
    for code, args in [("E-PSLQ-001", ([1.0],)), ("E-PSLQ-003", ([1, 2], 32))]:
        with pytest.raises(veltrane.PslqError) as info:
            guess_relation(*args)
        assert info.value.code == code
    with pytest.raises(ValueError, match="precision must be between 1 and"):
        guess_relation([None], 0)
    with pytest.raises(TypeError, match="constants must be a list"):
        guess_relation((1, 2))
    with pytest.raises(TypeError, match="each constant must be a float or decimal string"):
        guess_relation([1, None])
    with pytest.raises(ValueError, match="could not parse integer constant"):
        guess_relation([True, 1])
    with pytest.raises(ValueError, match="could not parse decimal string"):
        guess_relation(["1.5x", 1])


@pytest.mark.parametrize("constants,relation", [
    # Floats carry 53 bits: the relation is sought at that precision, not
    # among their rounding errors at 664 bits.
    ([1, math.sqrt(7) - 2, (math.sqrt(7) - 2) ** 2], [-3, 4, 1]),
    ([1, (1 + math.sqrt(5)) / 2, ((1 + math.sqrt(5)) / 2) ** 2], [-1, -1, 1]),
    ([1, 2 ** (1 / 3), 2 ** (2 / 3), 2.0], [-2, 0, 0, 1]),
    ([math.log(2), math.log(3), math.log(6)], [-1, -1, 1]),
    # Exact ints: coefficients beyond 64 bits are exact Python ints.
    ([2**70, 1], [1, -2**70]),
])
def test_guess_relation_of_floats_and_big_coefficients(constants, relation):
    found = guess_relation(constants)
    assert found in (relation, [-c for c in relation])


def test_guess_relation_finds_a_minimal_polynomial_from_digits():
    import mpmath
    mpmath.mp.prec = 700
    a = mpmath.cbrt(2) + mpmath.sqrt(3)
    consts = [mpmath.nstr(a ** k, 210, strip_zeros=False) for k in range(7)]
    rel = guess_relation(consts)
    assert rel is not None
    if rel[-1] < 0:
        rel = [-c for c in rel]
    assert rel == [-23, -36, 27, -4, -9, 0, 1]
