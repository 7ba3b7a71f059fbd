# compile_expr, CompiledFn and CompileCache from Python: the calling
# conventions and their checks, native code against the interpreter, the
# buffer paths, thread binding and the cache.
import array
import math
import re
import threading

import mpmath
import numpy as np
import pytest

import veltrane


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def wave(x):
    return sum(veltrane.sin(i * x) * veltrane.exp(x / i) + veltrane.cos(i * x) / (1 + i * x ** 2) for i in range(1, 21))


def test_jit_is_available():
    assert veltrane.jit_is_available() is True


def test_single_point_calls_and_their_refusals(pool):
    x = pool.symbol("x")
    f = veltrane.compile_expr(x * x, [x])
    assert f([3.0]) == 9.0 and f((3,)) == 9.0
    assert f.n_inputs == 1 and repr(f) == "<CompiledFn n_inputs=1>"
    with pytest.raises(TypeError) as e:
        f(3.0)
    assert str(e.value).startswith("CompiledFn takes the 1 input value(s) as a single sequence, e.g. f([1.0, 2.0]); "
                                   "got float. To evaluate over arrays")
    for bad in ("3", [1.0, "a"]):
        with pytest.raises(TypeError, match="as a single sequence"):
            f(bad)
    with pytest.raises(TypeError) as e:
        f([1.0], [2.0])
    assert str(e.value).startswith("CompiledFn takes one argument: the 1 input value(s) as a single sequence, "
                                   "e.g. f([1.0, 2.0]) — got 2 positional arguments.")
    with pytest.raises(ValueError, match=r"^expected 1 inputs, got 2; CompiledFn evaluates one point per call"):
        f([1.0, 2.0])
    with pytest.raises(TypeError):
        f(xs=[1.0])
    with pytest.raises(TypeError, match="inputs"):
        veltrane.compile_expr(x, (x,))
    with pytest.raises(TypeError, match="No constructor defined"):
        veltrane.CompiledFn()


# Each wrong call of a single point, and the exception it raises.
WRONG_POINT_CALLS = [
    (lambda f: f(3.0), TypeError),
    (lambda f: f("3"), TypeError),
    (lambda f: f([1.0], [2.0]), TypeError),
    (lambda f: f([1.0, 2.0, 3.0]), ValueError),
]


@pytest.mark.parametrize("call, error", WRONG_POINT_CALLS)
def test_point_call_errors_name_batch_methods_that_work(pool, call, error):
    x, y = pool.symbol("x"), pool.symbol("y")
    f = veltrane.compile_expr(x + 10 * y, [x, y])
    with pytest.raises(error) as info:
        call(f)
    named = re.findall(r"\bf\.([a-z_]+)\(", str(info.value))
    assert named, str(info.value)
    xs, ys = np.array([1.0, 2.0]), np.array([3.0, 4.0])
    for method in named:
        if method == "call_batch_buffer":
            out = np.zeros(2)
            assert f.call_batch_buffer([xs, ys], out) is None and list(out) == [31.0, 42.0]
        else:
            assert getattr(f, method)([1.0, 2.0, 3.0, 4.0], 2, 2) == [31.0, 42.0]


def test_inputs_from_another_pool_are_refused(pool):
    x = pool.symbol("x")
    other = veltrane.ExprPool().symbol("x")
    with pytest.raises(veltrane.PoolError):
        veltrane.compile_expr(x + 1, [other])
    with pytest.raises(veltrane.PoolError):
        veltrane.CompileCache().compile(x + 1, [other])


def test_native_code_agrees_with_the_interpreter(pool):
    x = pool.symbol("x")
    e = wave(x)
    f = veltrane.compile_expr(e, [x])
    xs = np.linspace(-6.0, 6.0, 1000)
    got = np.empty_like(xs)
    f.call_batch_buffer([xs], got)
    want = np.array([veltrane.eval_expr(e, {x: float(v)}) for v in xs])
    np.testing.assert_allclose(got, want, rtol=1e-12, atol=1e-12)
    par = np.empty_like(xs)
    f.call_batch_buffer_par([xs], par)
    assert np.array_equal(got, par)
    assert f.call_batch_raw(list(xs[:3]), 1, 3) == list(got[:3])


BATCH_CASES = [
    # (expression, the same over mpmath) at (x, y)
    (lambda v, x, y: x ** 3 - 2 * x + 1, lambda x, y: x ** 3 - 2 * x + 1),
    (lambda v, x, y: (x + y) ** 2 * (x - y) + x * y, lambda x, y: (x + y) ** 2 * (x - y) + x * y),
    (lambda v, x, y: v.sin(x) * v.exp(-x ** 2) + v.cos(x) ** 2,
     lambda x, y: mpmath.sin(x) * mpmath.exp(-x ** 2) + mpmath.cos(x) ** 2),
    (lambda v, x, y: v.sqrt(x ** 2 + y ** 2) * v.log(y), lambda x, y: mpmath.sqrt(x ** 2 + y ** 2) * mpmath.log(y)),
    (lambda v, x, y: 1 / x + v.sqrt(y), lambda x, y: 1 / x + mpmath.sqrt(y)),
    (lambda v, x, y: wave(x),
     lambda x, y: sum(mpmath.sin(i * x) * mpmath.exp(x / i) + mpmath.cos(i * x) / (1 + i * x ** 2) for i in range(1, 21))),
]


@pytest.mark.parametrize("case", range(len(BATCH_CASES)))
def test_large_batches_keep_the_value_of_every_point(pool, case):
    # A batch long enough to run machine code gives at every point the value
    # of the one-point call, the parallel batch the same, and finite values
    # within a few units in the last place of mpmath's; where the function is
    # undefined (a logarithm or square root of a negative, 1/0 on the way) or
    # an input is not finite, the point is NaN.
    build, exact = BATCH_CASES[case]
    x, y = pool.symbol("x"), pool.symbol("y")
    f = veltrane.compile_expr(build(veltrane, x, y), [x, y])
    n = 140_000
    xs = np.linspace(-3.0, 3.0, n)
    ys = np.linspace(-0.5, 2.0, n)[::-1].copy()
    xs[::97] = 0.0
    ys[::89] = 0.0
    xs[5], ys[6], xs[7], ys[8] = np.inf, -np.inf, np.nan, np.nan
    out, par = np.empty(n), np.empty(n)
    f.call_batch_buffer([xs, ys], out)
    f.call_batch_buffer_par([xs, ys], par)
    assert np.array_equal(out, par, equal_nan=True)
    one = np.array([f([a, b]) for a, b in zip(xs, ys)])
    assert np.array_equal(out, one, equal_nan=True)
    assert np.array_equal(np.signbit(out), np.signbit(one))
    mpmath.mp.prec = 200
    checked = undefined = 0
    for k in range(0, n, 101):
        a, b = float(xs[k]), float(ys[k])
        if not (np.isfinite(a) and np.isfinite(b)):
            assert np.isnan(out[k])
            continue
        try:
            want = exact(mpmath.mpf(a), mpmath.mpf(b))
        except ZeroDivisionError:
            want = None
        if want is None or not mpmath.isfinite(want) or mpmath.im(want) != 0:
            # No real value here: NaN (or the root's own infinity at 1/0).
            assert np.isnan(out[k]) or np.isinf(out[k]), (a, b, out[k])
            undefined += 1
            continue
        want = mpmath.re(want)
        # A few roundings of the terms: the error is measured against the
        # size of the largest term.
        scale = max(1.0, abs(float(want)), abs(a) ** 3, abs(b) ** 3)
        assert abs(out[k] - float(want)) <= 64 * np.finfo(float).eps * scale, (a, b, out[k], float(want))
        checked += 1
    assert checked > 500
    if case in (3, 4):
        assert undefined > 0


def test_raw_batches_read_variable_major_data(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    f = veltrane.compile_expr(x + 3 * y, [x, y])
    assert f.call_batch_raw([1, 2, 10, 20], 2, 2) == [31.0, 62.0]
    assert f.call_batch_raw_par([1, 2, 10, 20], 2, 2) == [31.0, 62.0]
    with pytest.raises(ValueError, match=r"^inputs_flat length 5 != n_vars\(2\) \* n_points\(3\)$"):
        f.call_batch_raw([0.0] * 5, 2, 3)
    g = veltrane.compile_expr(x, [x])
    with pytest.raises(ValueError, match="^expected 1 variables, got 3$"):
        g.call_batch_raw([0.0] * 6, 3, 2)
    with pytest.raises(OverflowError):
        g.call_batch_raw([], -1, 0)
    with pytest.raises(TypeError, match="inputs_flat"):
        g.call_batch_raw("ab", 1, 2)


def test_an_input_listed_twice_takes_the_later_positions_value(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    for e in (10 * x + y, wave(x) + y):  # interpreted, native
        want = [veltrane.eval_expr(e, {x: v, y: 2.0}) for v in (3.0, 4.0)]
        for f in (veltrane.compile_expr(e, [x, y, x]), veltrane.CompileCache().compile(e, [x, y, x])):
            assert f([1.0, 2.0, 3.0]) == pytest.approx(want[0], rel=1e-12)
            assert f.call_batch_raw([1, 1, 2, 2, 3, 4], 3, 2) == pytest.approx(want, rel=1e-12)


def test_buffer_batches_and_their_checks(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    f = veltrane.compile_expr(x * y, [x, y])
    xs, ys = np.arange(5.0), np.full(5, 2.0)
    out = np.zeros(5)
    assert f.call_batch_buffer([xs, ys], out) is None
    assert list(out) == [0, 2, 4, 6, 8]
    out_arr = array.array("d", [0.0] * 5)
    f.call_batch_buffer([array.array("d", range(5)), memoryview(ys)], out_arr)
    assert list(out_arr) == [0, 2, 4, 6, 8]
    with pytest.raises(ValueError, match=r"^expected 2 input array\(s\), got 1$"):
        f.call_batch_buffer([xs], out)
    with pytest.raises(ValueError, match="^all input arrays must have length 5, got 4$"):
        f.call_batch_buffer([xs, ys[:4]], out)
    with pytest.raises(ValueError, match=r"^input arrays must be C-contiguous \(use np.ascontiguousarray\)$"):
        f.call_batch_buffer([np.arange(10.0)[::2], ys], out)
    with pytest.raises(BufferError):
        f.call_batch_buffer([np.arange(5, dtype=np.int64), ys], out)
    ro = np.zeros(5)
    ro.flags.writeable = False
    with pytest.raises(ValueError, match="^failed to write output buffer: BufferError: cannot write to read-only"):
        f.call_batch_buffer([xs, ys], ro)


def test_every_buffer_layout_gives_the_value_of_every_point(pool):
    # Inputs read in place (writable or read-only), inputs copied first (not
    # aligned as doubles), and an output that is one of the inputs: each
    # batch, sequential or parallel, gives the one-point call's value at
    # every point, for an interpreted body run by machine code and for a
    # native one.
    x, y = pool.symbol("x"), pool.symbol("y")
    n = 140_003
    base_x = np.linspace(-3.0, 3.0, n)
    base_y = np.linspace(2.0, 0.5, n)
    base_x[::101] = -0.0
    base_y[::103] = np.inf

    def misaligned(a):
        raw = bytearray(a.nbytes + 1)
        raw[1:] = a.tobytes()
        return memoryview(raw)[1:].cast("d")

    def read_only(a):
        b = a.copy()
        b.flags.writeable = False
        return b

    for e in ((x + y) ** 2 * (x - y) + x * y, wave(x) + y):
        f = veltrane.compile_expr(e, [x, y])
        one = np.array([f([a, b]) for a, b in zip(base_x, base_y)])
        for layout in ("in place", "read-only", "misaligned", "output is x", "output is y"):
            for call in (f.call_batch_buffer, f.call_batch_buffer_par):
                xs, ys = base_x.copy(), base_y.copy()
                out = np.empty(n)
                if layout == "read-only":
                    xs, ys = read_only(xs), read_only(ys)
                elif layout == "misaligned":
                    xs, ys = misaligned(xs), misaligned(ys)
                elif layout == "output is x":
                    out = xs
                elif layout == "output is y":
                    out = ys
                call([xs, ys], out)
                assert np.array_equal(out, one, equal_nan=True), (layout, call.__name__)
                assert np.array_equal(np.signbit(out), np.signbit(one)), (layout, call.__name__)


def test_batches_stop_on_cancellation_and_leave_the_output_alone(pool):
    x = pool.symbol("x")
    xs = np.linspace(0.0, 1.0, 10000)
    for f in (veltrane.compile_expr(x * x, [x]), veltrane.compile_expr(wave(x), [x])):
        out = np.full(10000, -1.0)
        veltrane.request_cancel()
        try:
            for call in (f.call_batch_buffer, f.call_batch_buffer_par):
                with pytest.raises(veltrane.BudgetExceededError):
                    call([xs], out)
            with pytest.raises(veltrane.BudgetExceededError):
                f.call_batch_raw_par(list(xs[:5000]), 1, 5000)
        finally:
            veltrane.clear_cancel()
        assert (out == -1.0).all()
        f.call_batch_buffer_par([xs], out)
        assert out[-1] == f([1.0])


def test_a_batch_stopped_after_some_chunks_leaves_the_output_alone(pool):
    # Three chunks of machine code run before the step budget stops the
    # batch: the output buffer keeps every value it had, in place or as an
    # input of the batch.
    x = pool.symbol("x")
    n = 300_000
    for e in (x * x + 1, wave(x)):
        f = veltrane.compile_expr(e, [x])
        for aliased in (False, True):
            xs = np.linspace(0.0, 1.0, n)
            out = xs if aliased else np.full(n, -1.0)
            before = out.copy()
            veltrane.push_budget(max_steps=3)
            try:
                with pytest.raises(veltrane.BudgetExceededError):
                    f.call_batch_buffer([xs], out)
            finally:
                veltrane.pop_budget()
            assert np.array_equal(out, before)


def test_functions_without_inputs_fill_every_slot(pool):
    f = veltrane.compile_expr(pool.integer(2) + veltrane.sin(pool.integer(0)), [])
    out = np.full(4, -1.0)
    f.call_batch_buffer([], out)
    assert list(out) == [2.0] * 4
    assert f.call_batch_raw([], 0, 3) == [2.0] * 3
    assert f.call_batch_raw_par([], 0, 2) == [2.0] * 2


def test_objects_are_bound_to_their_thread(pool):
    x = pool.symbol("x")
    f = veltrane.compile_expr(x + 1, [x])
    cache = veltrane.CompileCache()
    errors = []

    def use():
        for call in (lambda: f([1.0]), lambda: cache.stats()):
            try:
                call()
            except BaseException as e:  # the binding layer's panic exception
                errors.append(str(e))

    t = threading.Thread(target=use)
    t.start()
    t.join()
    assert len(errors) == 2
    assert "CompiledFn" in errors[0] and "CompileCache" in errors[1]


def test_the_cache_shares_functions(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    cache = veltrane.CompileCache()
    assert cache.stats() == {"len": 0.0, "compiles": 0.0, "hits": 0.0, "hit_rate": 0.0}
    assert not cache.contains(x ** 2, [x])
    f = cache.compile(x ** 2, [x])
    g = cache.compile(x ** 2, [x])
    assert f is not g and f([3.0]) == g([3.0]) == 9.0
    assert cache.stats() == {"len": 1.0, "compiles": 1.0, "hits": 1.0, "hit_rate": 0.5}
    assert all(type(v) is float for v in cache.stats().values())
    assert cache.contains(x ** 2, [x])
    cache.compile(x + y, [x, y])
    cache.compile(x + y, [y, x])
    assert cache.len == 3 and repr(cache) == "<CompileCache len=3 hits=1 compiles=3>"
    cache.clear()
    assert cache.len == 0 and cache.is_empty
    assert cache.stats()["hits"] == 1.0 and cache.stats()["compiles"] == 3.0
    assert f([4.0]) == 16.0 and g([5.0]) == 25.0
    # Equal ids in another pool are another entry.
    other = veltrane.ExprPool()
    ox = other.symbol("x")
    cache.compile(x + 1, [x])
    assert not cache.contains(ox + 1, [ox])


# Points where the f64 routines once lost the value: eˣ overflowing inside
# a finite Ei, Shi or Chi, atanh near −1 through a cancelled log1p argument,
# and W's Halley step overflowing for a huge argument.
HARD_POINTS = [
    (veltrane.exp_integral_ei, 710.0, mpmath.ei),
    (veltrane.exp_integral_ei, 716.0, mpmath.ei),
    (veltrane.sinh_integral, -717.0, mpmath.shi),
    (veltrane.cosh_integral, 717.0, mpmath.chi),
    (veltrane.atanh, -0.9999999999999999, mpmath.atanh),
    (veltrane.atanh, -0.99999999, mpmath.atanh),
    (veltrane.lambert_w, 1e300, mpmath.lambertw),
]


@pytest.mark.parametrize("case", range(len(HARD_POINTS)))
def test_special_functions_keep_their_value_at_hard_points(pool, case):
    fn, at, exact = HARD_POINTS[case]
    x, z = pool.symbol("x"), pool.symbol("z")
    e = fn(x)
    mpmath.mp.prec = 100
    want = float(mpmath.re(exact(mpmath.mpf(at))))
    # interpreted, and native code (padded past 64 nodes with terms that are 0 at z = 0)
    native = veltrane.compile_expr(e + sum(veltrane.sin(k * z) for k in range(1, 70)), [x, z])
    for got in (veltrane.compile_expr(e, [x])([at]), native([at, 0.0]), veltrane.eval_expr(e, {x: at})):
        assert got == pytest.approx(want, rel=1e-14), (str(e), at)


def test_constants_near_a_pole_that_is_not_one_are_compiled(pool):
    # Large finite values whose arguments only come close to a pole: the
    # refusal of a rounded-away pole leaves them alone.
    x = pool.symbol("x")
    near = veltrane.sinh((1 - pool.rational(10**40 + 1, 10**40)) * pool.rational(1, 10**90))  # -1e-130
    cases = [(x / near, -1e130), (x + veltrane.tan(pool.float(1.5707963267948966)), 1.633123935319537e16 + 1),
             (x / veltrane.sin(pool.float(math.pi)), 1 / math.sin(math.pi))]
    for e, want in cases:
        assert veltrane.compile_expr(e, [x])([1.0]) == pytest.approx(want, rel=1e-12), str(e)


def test_depth_guard(pool):
    x = pool.symbol("x")
    e = x
    for _ in range(2100):
        e = veltrane.sin(e)
    for call in (lambda: veltrane.compile_expr(e, [x]), lambda: veltrane.CompileCache().compile(e, [x])):
        with pytest.raises(veltrane.DepthLimitError) as info:
            call()
        assert info.value.code == "E-DEPTH-001"


def test_a_value_the_evaluation_never_reads_does_not_make_the_point_nan(pool):
    # A Piecewise is evaluated branch by branch: an input that is not used at
    # all, or only on a branch not taken, may be anything; one the point
    # does read (in a condition too) makes it NaN when it is not finite, as
    # in every other expression. The batch forms give the one-point values.
    x, y = pool.symbol("x"), pool.symbol("y")
    nan, inf = float("nan"), float("inf")
    small = pool.lt(x, pool.integer(1))
    cases = [
        # (expression, inputs, point, value)
        (veltrane.piecewise([(small, pool.integer(2))], pool.integer(3)), [x, y], [0.0, nan], 2.0),
        (veltrane.piecewise([(small, pool.integer(2))], pool.integer(3)), [x, y], [0.0, inf], 2.0),
        (veltrane.piecewise([(small, x + 1)], y), [x, y], [0.0, nan], 1.0),
        (veltrane.piecewise([(small, y)], x * 2), [x, y], [5.0, -inf], 10.0),
        (veltrane.piecewise([(small, y)], x * 2), [x, y], [0.0, -inf], nan),
        (veltrane.piecewise([(small, y + 1)], x), [x, y], [0.0, inf], nan),
        (veltrane.piecewise([(pool.lt(y, pool.integer(1)), x)], x), [x, y], [2.0, nan], nan),
        (veltrane.piecewise([(small, x * y)], pool.integer(4)), [x, y, x * y], [3.0, nan, nan], 4.0),
        (veltrane.piecewise([(small, x * y + 1)], pool.integer(4)), [x, y, x * y], [0.0, nan, 5.0], 6.0),
        (veltrane.sin(x) + pool.integer(0) * y, [x, y], [0.0, nan], nan),
        (veltrane.sin(x), [x, y], [0.0, nan], 0.0),
    ]
    for e, inputs, point, want in cases:
        f = veltrane.compile_expr(e, inputs)
        flat = [point[j] for j in range(len(point))]
        got = [f(point), f.call_batch_raw(flat, len(point), 1)[0], f.call_batch_raw_par(flat, len(point), 1)[0]]
        for g in got:
            assert (math.isnan(g) and math.isnan(want)) or g == want, (str(e), point, got, want)


def test_the_operands_of_a_given_input_do_not_make_the_point_nan(pool):
    # A compound input takes the value given for it: its operands are never
    # computed at a point, in machine code (more than 64 nodes) as in the
    # interpreter, so x^(1/3) at a negative x does not make the point NaN.
    x = pool.symbol("x")
    s = 1 - x ** pool.rational(1, 3)
    for e in (veltrane.atan(s) + x, wave(x) + veltrane.atan(s)):
        f = veltrane.compile_expr(e, [x, s])
        want = veltrane.eval_expr(veltrane.subs(e, {s: pool.integer(0)}), {x: -0.5})
        got = [f([-0.5, 0.0]), f.call_batch_raw([-0.5, 0.0], 2, 1)[0], f.call_batch_raw_par([-0.5, 0.0], 2, 1)[0]]
        assert got == pytest.approx([want] * 3, rel=1e-12), (str(e)[:60], got, want)
        assert math.isnan(f([-0.5, float("nan")]))
