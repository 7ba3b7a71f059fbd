"""The validated-bounds functions: bounds_supported, bound_on_box,
verified_integral, verified_sign and verified_no_roots, with their result
classes, argument checks, error mapping and interruption."""

import _thread
from fractions import Fraction
import re
import threading
import time

import mpmath
import pytest

import veltrane


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def test_bound_on_box_encloses_the_range(pool):
    x = pool.symbol("x")
    e = veltrane.bound_on_box(x * x, [(x, -1.0, 2.0)])
    assert e.lower <= 0 and e.upper >= 4
    assert e.contains(1.0) and not e.contains(float("nan")) and not e.contains(5)
    assert e.width == e.upper - e.lower
    assert isinstance(e.subdivisions, int) and e.budget_exhausted is False
    with pytest.raises(TypeError, match="^No constructor defined$"):
        veltrane.Enclosure()
    with pytest.raises(AttributeError):
        e.lower = 0.0


def test_enclosure_repr(pool):
    x = pool.symbol("x")
    # x + 1 over the point box [-0.5, -0.5]: 0.5 up to the outward rounding,
    # the ends as shortest decimals without an exponent.
    e = veltrane.bound_on_box(x + 1, [(x, -0.5, -0.5)])
    assert re.fullmatch(r"Enclosure\(\[0\.4999\d*, 0\.5000\d*\], budget_exhausted=false, subdivisions=0\)", repr(e))
    tiny = veltrane.bound_on_box(x * 1e-10, [(x, 1, 1)])
    assert re.fullmatch(r"Enclosure\(\[0\.0000000000\d+, 0\.0000000001\d*\], .*", repr(tiny))
    wide = veltrane.bound_on_box(veltrane.exp(x), [(x, 0, 1)], max_subdivisions=0)
    assert repr(wide).endswith("budget_exhausted=true, subdivisions=0)")


def test_verified_integral_contains_the_true_value(pool):
    x = pool.symbol("x")
    true_value = 0.74682413281242702539946743613185300535
    for order in (8, 16):
        e = veltrane.verified_integral(veltrane.exp(-x**2), x, 0, 1, order=order, tol=1e-30)
        assert e.lower <= true_value <= e.upper
        assert e.width < 1e-15
    assert veltrane.verified_integral(x * x, x, 0, 1).contains(1 / 3)
    zero = veltrane.verified_integral(x, x, 2, 2)
    assert (zero.lower, zero.upper, zero.subdivisions) == (0, 0, 0)


@pytest.mark.parametrize("make, box, predicate, verdict", [
    (lambda x, y: x * x + 1, [("x", -1, 1)], "positive", "true"),
    (lambda x, y: x * x, [("x", 0, 1)], "positive", "false"),
    (lambda x, y: x * x, [("x", 0, 1)], "nonnegative", "true"),
    (lambda x, y: -(x * x) - 1, [("x", -1, 1)], "negative", "true"),
    (lambda x, y: x - y, [("x", 0, 1), ("y", 0, 1)], "nonpositive", "false"),
    (lambda x, y: x**4 * y**2 + x**2 * y**4 - 3 * x**2 * y**2 + 1 + 0.01, [("x", -2, 2), ("y", -2, 2)],
     "positive", "true"),
])
def test_verified_sign_verdicts(pool, make, box, predicate, verdict):
    x, y = pool.symbol("x"), pool.symbol("y")
    syms = {"x": x, "y": y}
    assert veltrane.verified_sign(make(x, y), [(syms[v], lo, hi) for v, lo, hi in box], predicate) == verdict


def test_verified_no_roots_verdicts(pool):
    x = pool.symbol("x")
    assert veltrane.verified_no_roots(x * x + 1, [(x, -1, 1)]) == "true"
    assert veltrane.verified_no_roots(x * x - 2, [(x, -2, 2)]) == "false"
    assert veltrane.verified_no_roots((x - 1)**2, [(x, 0, 2)]) == "false"
    assert veltrane.verified_no_roots((x - 1)**2, [(x, 0.5, 2)]) == "undecided"


# Ends, limits, midpoints and tested values that are not doubles (ints past
# 2^53, Fractions) are taken as the numbers asked: the box and the ball
# cover them, so no verdict is made for a smaller box or a nearby number.
@pytest.mark.parametrize("call, expected", [
    # x = 1/10 is a root on the box's end; the double nearest 1/10 lies above it.
    (lambda x: veltrane.verified_no_roots(10 * x - 1, [(x, Fraction(1, 10), 1)]), "undecided"),
    (lambda x: veltrane.verified_no_roots(10 * x - 1, [(x, 0, Fraction(1, 10))]), "undecided"),
    (lambda x: veltrane.verified_no_roots(10 * x - 1, [(x, Fraction(1, 20), Fraction(1, 5))]), "false"),
    (lambda x: veltrane.verified_no_roots(10 * x - 1, [(x, 0.1, 1)]), "true"),  # the double is past 1/10
    (lambda x: veltrane.verified_no_roots(x - 2**53 - 1, [(x, 2**53 + 1, 2**53 + 1)]), "undecided"),
    (lambda x: veltrane.verified_sign(10 * x - 1, [(x, Fraction(1, 10), 1)], "positive"), "undecided"),
    (lambda x: veltrane.verified_sign(10 * x - 1, [(x, Fraction(1, 9), 1)], "positive"), "true"),
    (lambda x: veltrane.verified_sign(10 * x - 1, [(x, 0, Fraction(1, 11))], "negative"), "true"),
    (lambda x: veltrane.verified_sign(10 * x - 1, [(x, 0, Fraction(1, 5))], "negative"), "false"),
    (lambda x: veltrane.bound_on_box(x, [(x, Fraction(1, 3), Fraction(2, 3))]).contains(Fraction(1, 3)), True),
    (lambda x: veltrane.bound_on_box(x, [(x, Fraction(1, 3), Fraction(2, 3))]).contains(Fraction(2, 3)), True),
    (lambda x: veltrane.bound_on_box(x, [(x, 0, 1)]).contains(Fraction(1, 3)), True),
    (lambda x: veltrane.bound_on_box(x, [(x, 0, 1)]).contains(Fraction(4, 3)), False),
    (lambda x: veltrane.verified_integral(x ** 0, x, 2**53, 2**53 + 1).contains(1), True),
    (lambda x: veltrane.verified_integral(x ** 0, x, 2**53, 2**53 + 1).width < 1e-9, True),
    (lambda x: veltrane.verified_integral(x, x, 0, Fraction(1, 10)).contains(Fraction(1, 200)), True),
    (lambda x: veltrane.verified_integral(x, x, Fraction(1, 10), Fraction(1, 5)).contains(Fraction(3, 200)), True),
    (lambda x: veltrane.verified_integral(x, x, Fraction(1, 10), Fraction(1, 5)).width < 1e-12, True),
    (lambda x: veltrane.verified_integral(x ** 0, x, Fraction(1, 3), Fraction(1, 3)).contains(0), True),
])
def test_numbers_that_are_not_doubles_are_taken_as_asked(pool, call, expected):
    assert call(pool.symbol("x")) == expected


# Ends that cross as asked are refused even where their outward roundings
# meet in one double: the box asked is empty, not the point between them.
@pytest.mark.parametrize("lo, hi", [
    (Fraction(1, 3), 0.3333333333333333),  # the double lies just below 1/3
    (Fraction(1, 3) + Fraction(1, 10**30), Fraction(1, 3)),
    (2**53 + 1, 2**53),
])
def test_ends_that_cross_as_asked_are_refused(pool, lo, hi):
    x = pool.symbol("x")
    box = [(x, lo, hi)]
    for call in (lambda: veltrane.bound_on_box(x, box), lambda: veltrane.verified_no_roots(3 * x - 1, box),
                 lambda: veltrane.verified_sign(3 * x - 1, box, "negative")):
        with pytest.raises(veltrane.ValidatedError, match="box interval has lo > hi") as info:
            call()
        assert info.value.code == "E-VALIDATED-005"


# Past 1024 bits the arithmetic's scratch values live on the heap; they must
# start at 0 there too, or every enclosure of a polynomial part is the whole
# line and each call refuses as "not finite".
@pytest.mark.parametrize("prec", [1024, 1025, 4000])
def test_precisions_past_1024_bits(pool, prec):
    x = pool.symbol("x")
    e = veltrane.bound_on_box((x - 1)**2, [(x, -1, 2)], prec=prec)
    assert e.lower <= 0 and 4 <= e.upper and e.width < 4.01
    assert veltrane.verified_sign(x + 2, [(x, -1, 2)], "positive", prec=prec) == "true"
    assert veltrane.verified_no_roots(veltrane.exp(x), [(x, -1, 2)], prec=prec) == "true"
    assert veltrane.verified_integral(x * x, x, 0, 1, prec=prec).contains(Fraction(1, 3))


def test_bounds_supported(pool):
    x = pool.symbol("x")
    ok = veltrane.bounds_supported(veltrane.sin(x) * veltrane.exp(x))
    assert ok and ok.supported and ok.blocker is None and ok.functions == []
    assert repr(ok) == "BoundsSupport(supported=True)"
    assert ok.detail.startswith("every construct has a rigorous Taylor-model rule")
    for f in (veltrane.erf, veltrane.erfc, veltrane.asinh, veltrane.acosh, veltrane.atanh):
        assert veltrane.bounds_supported(f(x)).supported
    no = veltrane.bounds_supported(veltrane.floor(x))
    assert not no and no.functions == ["floor"] and no.blocker == "function `floor`"
    assert repr(no) == 'BoundsSupport(supported=False, blocker="function `floor`")'
    assert no.detail == ("the validated-bounds subsystem has no rigorous Taylor-model rule for function `floor`; "
                         "bound_on_box would refuse with E-VALIDATED-001")
    assert no.as_dict() == {"supported": False, "blocker": "function `floor`", "functions": ["floor"],
                            "detail": no.detail}
    assert list(no.as_dict()) == ["supported", "blocker", "functions", "detail"]
    two = veltrane.bounds_supported(veltrane.atan2(x, x))
    assert two.functions == ["atan2"] and "2 arguments" in two.blocker
    # The walk stops at log(-x) on the probe box before it meets floor:
    # still not supported, since bound_on_box would refuse floor elsewhere.
    mixed = veltrane.bounds_supported(veltrane.floor(veltrane.log(-x)))
    assert not mixed.supported and mixed.functions == ["floor"] and mixed.blocker == "function `floor`"
    assert "E-VALIDATED-001" in mixed.detail
    with pytest.raises(veltrane.ValidatedError, match="E-VALIDATED-001"):
        veltrane.bound_on_box(veltrane.floor(veltrane.log(-x)), [(x, -2, -1)])
    assert veltrane.bounds_supported(pool.integer(3)).supported


def test_argument_checks(pool):
    x = pool.symbol("x")
    for f, name in ((veltrane.bound_on_box, "bound_on_box"), (veltrane.verified_no_roots, "verified_no_roots")):
        with pytest.raises(ValueError, match=f"^{name}: the box must constrain at least one variable$"):
            f(x, [], prec=0)
    with pytest.raises(ValueError, match="^verified_sign: the box must constrain at least one variable$"):
        veltrane.verified_sign(x, [], "positive")
    with pytest.raises(ValueError, match=r"^precision must be between 1 and 16777216 bits \(got 0\)$"):
        veltrane.bound_on_box(x, [(x, 0, 1)], prec=0)
    with pytest.raises(OverflowError):
        veltrane.bound_on_box(x, [(x, 0, 1)], prec=-1)
    with pytest.raises(ValueError, match=r"got \"Positive\"$"):
        veltrane.verified_sign(x, [(x, 0, 1)], "Positive")
    with pytest.raises(TypeError, match="box"):
        veltrane.bound_on_box(x, [[x, 0.0, 1.0]])
    with pytest.raises(TypeError, match="box"):
        veltrane.bound_on_box(x, "x")
    with pytest.raises(ValueError, match="^expected tuple of length 3, but got tuple of length 2$"):
        veltrane.bound_on_box(x, [(x, 0.0)])
    with pytest.raises(TypeError):
        veltrane.bound_on_box(x, [(x, 0, 1)], 6)  # order is keyword-only


@pytest.mark.parametrize("call, code", [
    (lambda x, y: veltrane.bound_on_box(veltrane.floor(x), [(x, 0, 1)]), "E-VALIDATED-001"),
    (lambda x, y: veltrane.verified_sign(x + y, [(x, 0, 1)], "positive"), "E-VALIDATED-002"),
    (lambda x, y: veltrane.verified_integral(-veltrane.log(x), x, 0, 1), "E-VALIDATED-003"),
    (lambda x, y: veltrane.verified_integral(x, x, 1, 0), "E-VALIDATED-005"),
    (lambda x, y: veltrane.verified_integral(x, x, 0, float("inf")), "E-VALIDATED-005"),
    (lambda x, y: veltrane.verified_no_roots(x, [(x, 0, 1)], order=25), "E-VALIDATED-005"),
])
def test_engine_refusals_are_validated_errors(pool, call, code):
    x, y = pool.symbol("x"), pool.symbol("y")
    with pytest.raises(veltrane.ValidatedError) as info:
        call(x, y)
    assert info.value.code == code
    assert str(info.value).startswith(f"[{code}] ")
    assert "\nRemediation: " in str(info.value)


def test_ctrl_c_stops_a_long_bound_and_restores_the_flag(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    e = veltrane.exp(veltrane.sin(3 * x * y)) * veltrane.cos(x + y)
    box = [(x, -3, 3), (y, -3, 3)]
    for preset in (False, True):
        if preset:
            veltrane.request_cancel()
            # A flag set before the call stops the engine at once and stays set.
            assert veltrane.bound_on_box(e, box, tol=0.0, max_subdivisions=10**9).budget_exhausted
            assert veltrane.is_cancelled()
            veltrane.clear_cancel()
            continue
        timer = threading.Timer(0.2, _thread.interrupt_main)
        timer.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                veltrane.bound_on_box(e, box, tol=0.0, max_subdivisions=10**9)
                time.sleep(600)  # not reached when the call was interrupted
        finally:
            timer.cancel()
        assert not veltrane.is_cancelled()


def test_other_threads_run_while_a_bound_is_computed(pool):
    x = pool.symbol("x")
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.001)

    t = threading.Thread(target=tick)
    t.start()
    try:
        veltrane.verified_integral(veltrane.exp(-x**2), x, 0, 1, tol=1e-30)
    finally:
        stop.set()
        t.join()
    assert ticks


SPECIAL_FUNCTIONS = [
    # name, mpmath reference, box
    ("gamma", lambda v: mpmath.gamma(v), (0.25, 3.0)),
    ("digamma", lambda v: mpmath.digamma(v), (0.5, 4.0)),
    ("trigamma", lambda v: mpmath.psi(1, v), (0.5, 4.0)),
    ("dilog", lambda v: mpmath.polylog(2, v), (-4.0, 0.9)),
    ("Ei", lambda v: mpmath.ei(v), (-3.0, -0.5)),
    ("li", lambda v: mpmath.li(v), (1.5, 6.0)),
    ("Si", lambda v: mpmath.si(v), (-5.0, 7.0)),
    ("Ci", lambda v: mpmath.ci(v), (0.5, 6.0)),
    ("Shi", lambda v: mpmath.shi(v), (-2.0, 3.0)),
    ("Chi", lambda v: mpmath.chi(v), (0.25, 2.0)),
    ("lambert_w", lambda v: mpmath.lambertw(v).real, (-0.3, 5.0)),
    ("fresnels", lambda v: mpmath.fresnels(v), (-2.0, 2.5)),
    ("fresnelc", lambda v: mpmath.fresnelc(v), (-2.0, 2.5)),
    ("bessel_j0", lambda v: mpmath.besselj(0, v), (-6.0, 9.0)),
    ("bessel_j1", lambda v: mpmath.besselj(1, v), (-6.0, 9.0)),
]


@pytest.mark.parametrize("name, ref, box", SPECIAL_FUNCTIONS, ids=[row[0] for row in SPECIAL_FUNCTIONS])
def test_special_functions_are_bounded_on_boxes(pool, name, ref, box):
    mpmath.mp.dps = 40
    x = pool.symbol("x")
    f = pool.func(name, [x])
    assert veltrane.bounds_supported(f).supported
    lo, hi = box
    samples = [ref(mpmath.mpf(lo) + (mpmath.mpf(hi) - lo) * k / 200) for k in range(201)]
    e = veltrane.bound_on_box(f, [(x, lo, hi)], tol=1e-8)
    # Every sample inside, and the enclosure close to the sampled range (the
    # grid may miss an extremum by a little).
    assert e.lower <= min(samples) and max(samples) <= e.upper
    assert e.lower >= min(samples) - 1e-3 and e.upper <= max(samples) + 1e-3


@pytest.mark.parametrize("name, box, text", [
    ("gamma", (-1.0, 0.0), "gamma of an argument whose enclosure reaches 0 or below"),
    ("lambert_w", (-1.0, 0.0), "lambert_w of an argument whose enclosure reaches -1/e or below"),
    ("dilog", (0.5, 2.0), "dilog of an argument whose enclosure reaches the branch point at 1"),
    ("li", (-1.0, -0.5), "li(x) is complex for x < 0"),
])
def test_special_functions_refuse_outside_their_domain(pool, name, box, text):
    x = pool.symbol("x")
    with pytest.raises(veltrane.ValidatedError, match="E-VALIDATED-003") as info:
        veltrane.bound_on_box(pool.func(name, [x]), [(x, *box)])
    assert text in str(info.value)


def test_values_below_the_exponent_range_are_not_taken_for_zero(pool):
    # exp(−x²) at x ≈ 1e10 is about 10^(−4.3e19), below every float's range:
    # it is still positive, so no proof may say otherwise and every enclosure
    # holds a positive number.
    x = pool.symbol("x")
    f, box = veltrane.exp(-x**2), [(x, 1e10, 1e10 + 1)]
    assert veltrane.verified_sign(f, box, "positive") != "false"
    assert veltrane.verified_sign(f, box, "nonpositive") != "true"
    assert veltrane.verified_no_roots(f, box) != "false"
    assert veltrane.bound_on_box(f, box).upper > 0
    assert veltrane.verified_integral(f, x, 1e10, 1e10 + 1).upper > 0
    assert veltrane.verified_no_roots(x**(2**31), [(x, 0.5, 0.5)]) != "false"


def test_bessel_models_far_out_on_the_line(pool):
    # The Taylor rule of J0 and J1 reads the lower orders J_(−k) at the box's
    # centre; at 10^12 they took the process down for want of memory.
    x = pool.symbol("x")
    e = veltrane.bound_on_box(veltrane.bessel_j0(x), [(x, 999999999999.5, 1e12)], tol=1e-12)
    assert e.contains(1.0167125050040681702e-07)  # J0(10^12)
    assert veltrane.verified_integral(veltrane.bessel_j1(x), x, 1e12, 1e12 + 1).width < 1e-6
