"""Engine calls handed to the calling thread's signal-polling worker: many
calls in a row, calls from several threads at once, a call made by a signal
handler while an outer call is polling, errors and interrupts arriving on the
calling thread, fork(), and interpreter exit with idle workers."""

import _thread
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import veltrane


@pytest.fixture
def pool():
    return veltrane.ExprPool()


def os_thread_count():
    return len(os.listdir("/proc/self/task"))


def deep_sines(pool, depth):
    e = pool.symbol("x")
    for _ in range(depth):
        e = pool.func("sin", [e + 1])
    return e


def integral_of_power(x, k):
    return veltrane.integrate(x**k, x).value == veltrane.simplify(x ** (k + 1) / (k + 1)).value


def eigen_counts(pool, k):
    m = veltrane.Matrix([[pool.integer(k), pool.integer(1)], [pool.integer(0), pool.integer(k + 1)]])
    return {str(value): count for value, count in m.eigenvals().items()}


def test_many_calls_in_a_row_each_see_their_own_assumptions(pool):
    x, a = pool.symbol("x"), pool.symbol("a")
    facts = veltrane.Assumptions(pool)
    facts.refine(pool.pred_eq(a, pool.integer(2)))
    for k in range(300):
        assert eigen_counts(pool, k) == {str(k): 1, str(k + 1): 1}
        assert integral_of_power(x, 1)
        # The worker adopts the assumption stack of each call, not the one
        # of an earlier call.
        scoped = k % 3 == 0
        if scoped:
            veltrane.push_assumptions(facts)
        try:
            assert veltrane.limit(a * x, x, pool.integer(1)).value == (pool.integer(2) if scoped else a)
        finally:
            if scoped:
                veltrane.pop_assumptions()


def test_calls_from_several_threads_at_once_and_workers_end_with_their_threads(pool):
    assert integral_of_power(pool.symbol("x"), 1)  # the main thread's worker exists
    before = os_thread_count()
    failures = []
    start = threading.Barrier(6)

    def work(k):
        p = veltrane.ExprPool()
        x = p.symbol("x")
        start.wait()
        try:
            for i in range(60):
                assert eigen_counts(p, k + i) == {str(k + i): 1, str(k + i + 1): 1}
                assert integral_of_power(x, k + i)
        except BaseException as e:  # reported on the main thread
            failures.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    # Each ended thread took its worker with it (the OS thread finishes
    # exiting a moment after join() returns).
    deadline = time.monotonic() + 30
    while os_thread_count() > before and time.monotonic() < deadline:
        time.sleep(0.01)
    assert os_thread_count() == before


class HandlerDone(Exception):
    pass


def test_a_signal_handler_may_call_the_engine_while_an_outer_call_polls(pool):
    x = pool.symbol("x")
    inner = []

    def handler(signum, frame):
        # The calling thread's worker is busy with the outer call.
        inner.append(integral_of_power(x, 2))
        inner.append(eigen_counts(pool, 4))
        raise HandlerDone

    old = signal.signal(signal.SIGUSR1, handler)
    timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGUSR1))
    timer.start()
    try:
        with pytest.raises(HandlerDone):
            veltrane.simplify(deep_sines(pool, 100000))
    finally:
        timer.cancel()
        signal.signal(signal.SIGUSR1, old)
    assert inner == [True, {"4": 1, "5": 1}]
    assert not veltrane.is_cancelled()
    assert integral_of_power(x, 1)


def test_an_engine_error_arrives_as_its_exception_and_the_worker_goes_on(pool):
    x = pool.symbol("x")
    wide = veltrane.Matrix([[x, pool.integer(1), pool.integer(2)]])
    for _ in range(3):
        with pytest.raises(veltrane.EigenError, match="E-EIGEN-001"):
            wide.eigenvals()
        assert eigen_counts(pool, 1) == {"1": 1, "2": 1}


def test_the_worker_takes_calls_again_after_ctrl_c(pool):
    x = pool.symbol("x")
    long_call = deep_sines(pool, 100000)
    for _ in range(2):
        timer = threading.Timer(0.1, _thread.interrupt_main)
        timer.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                veltrane.simplify(long_call)
                time.sleep(600)  # not reached when the call was interrupted
        finally:
            timer.cancel()
        assert not veltrane.is_cancelled()
        assert integral_of_power(x, 1)


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork()")
def test_a_forked_child_makes_its_own_worker(pool):
    x = pool.symbol("x")
    assert integral_of_power(x, 1)  # the parent's worker exists
    pid = os.fork()
    if pid == 0:  # the child: report through the exit status only
        status = 1
        try:
            signal.alarm(30)  # a hang ends the child instead of the test run
            ok = all(integral_of_power(x, k) for k in range(1, 20))
            ok = ok and eigen_counts(pool, 2) == {"2": 1, "3": 1}
            status = 0 if ok else 2
        finally:
            os._exit(status)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0
    assert integral_of_power(x, 3)


# At exit: the main thread's worker idle, a daemon thread's worker idle, and
# a daemon thread calling the engine again and again, so that a call is in
# flight when the interpreter ends it; one thread and its worker have ended.
EXIT_SCRIPT = """
import threading, veltrane
p = veltrane.ExprPool()
x = p.symbol("x")
veltrane.integrate(x, x)
called = threading.Event()
def idle():
    veltrane.integrate(x, x)
    called.set()
    threading.Event().wait()
def busy():
    while True:
        veltrane.integrate(x, x)
        called.set()
for target in (idle, busy):
    called.clear()
    threading.Thread(target=target, daemon=True).start()
    called.wait()
ended = threading.Thread(target=lambda: veltrane.diff(x**2, x))
ended.start()
ended.join()
print("done", flush=True)
"""


def test_the_interpreter_exits_cleanly_with_workers_idle_or_busy():
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(veltrane.__file__)))
    for _ in range(3):  # where the busy thread is at exit varies from run to run
        out = subprocess.run([sys.executable, "-c", EXIT_SCRIPT], env=env, capture_output=True, text=True, timeout=120)
        assert (out.returncode, out.stdout, out.stderr) == (0, "done\n", "")


# At exit a daemon thread is inside a simplification, which reads the
# engine's rule tables all the time: the process must not tear those down
# under it (the call is cancelled and waited for first).
RULES_IN_USE_AT_EXIT_SCRIPT = """
import threading, time, veltrane
started = threading.Event()
def simplify_forever():
    while True:
        p = veltrane.ExprPool()
        x = p.symbol("x")
        e = x
        for k in range(1, 3000):
            e = e + p.func("sin", [x + k]) * p.func("cos", [x * k]) + (x + k) ** 2 / (x + k)
        started.set()
        veltrane.simplify(e)
threading.Thread(target=simplify_forever, daemon=True).start()
started.wait()
time.sleep(0.3)
print("done", flush=True)
"""


def test_the_interpreter_exits_cleanly_while_a_daemon_thread_simplifies():
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(veltrane.__file__)))
    for _ in range(3):
        out = subprocess.run([sys.executable, "-c", RULES_IN_USE_AT_EXIT_SCRIPT], env=env, capture_output=True,
                             text=True, timeout=120)
        assert (out.returncode, out.stdout, out.stderr) == (0, "done\n", "")


# A call still running when the interpreter finalises: the long series ends
# while the exiting interpreter flushes its output for the last time, when
# a thread that asks for the interpreter lock is ended by the interpreter.
LATE_CALL_SCRIPT = """
import sys, threading, time, veltrane
p = veltrane.ExprPool()
x = p.symbol("x")
started = threading.Event()
def long_series():
    started.set()
    try:
        veltrane.series(p.func("exp", [x]), x, 0, 8000)
    except veltrane.VeltraneError:
        pass
class SlowFlush:
    def write(self, s):
        return len(s)
    def flush(self, sleep=time.sleep, finalizing=sys.is_finalizing):
        if finalizing():
            sleep(4)
threading.Thread(target=long_series, daemon=True).start()
started.wait()
time.sleep(0.2)  # the thread is inside the call
print("done", flush=True)
sys.stdout = SlowFlush()
"""


def test_the_interpreter_exits_cleanly_while_a_series_runs():
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(veltrane.__file__)))
    out = subprocess.run([sys.executable, "-c", LATE_CALL_SCRIPT], env=env, capture_output=True, text=True, timeout=120)
    assert (out.returncode, out.stdout, out.stderr) == (0, "done\n", "")


# The address-space limit leaves no room for a worker's stack, so the calls
# run on the calling thread itself.
NO_THREAD_SCRIPT = """
import os, resource, veltrane
p = veltrane.ExprPool()
x = p.symbol("x")
size = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmSize:")) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + (12 << 20), resource.RLIM_INFINITY))
tasks = len(os.listdir("/proc/self/task"))
print(veltrane.integrate(x**3, x).value, veltrane.diff(x**3, x).value, len(os.listdir("/proc/self/task")) == tasks)
"""


def test_calls_run_on_the_calling_thread_when_no_worker_can_start():
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(veltrane.__file__)))
    out = subprocess.run([sys.executable, "-c", NO_THREAD_SCRIPT], env=env, capture_output=True, text=True, timeout=120)
    assert (out.returncode, out.stdout, out.stderr) == (0, "(x^4 * 1/4) (3 * x^2) True\n", "")


# A process that may run on one processor only: neither side of the hand-over
# spins there, so every call and every answer goes through a sleep and a
# wake. Calls from two threads at once, a pool made and dropped per call, a
# budget and Ctrl-C all still behave.
ONE_PROCESSOR_SCRIPT = """
import _thread, os, threading, veltrane
os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
def chain(p, depth):
    e = p.symbol("x")
    for _ in range(depth):
        e = p.func("sin", [e + 1])
    return e
def calls(out, k):
    for i in range(200):
        x = veltrane.ExprPool().symbol("x")
        out.append(str(veltrane.integrate(x**(i % 5 + k), x).value))
results = [[], []]
threads = [threading.Thread(target=calls, args=(results[k], k)) for k in range(2)]
for t in threads:
    t.start()
for t in threads:
    t.join()
p = veltrane.ExprPool()
stops = []
try:
    with veltrane.context(budget=veltrane.Budget(wall_ms=20)):
        veltrane.series(p.func("exp", [p.func("sin", [p.symbol("x")])]), p.symbol("x"), 0, 2000)
except veltrane.VeltraneError as e:
    stops.append(e.code)
timer = threading.Timer(0.1, _thread.interrupt_main)
timer.start()
try:
    veltrane.simplify(chain(p, 100000))
except KeyboardInterrupt:
    stops.append("KeyboardInterrupt")
x = veltrane.ExprPool().symbol("x")
print(len(set(results[0])), len(set(results[1])), results[0][1], stops, veltrane.diff(x**3, x).value)
"""


def test_calls_on_one_processor_hand_over_without_spinning():
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(veltrane.__file__)))
    out = subprocess.run([sys.executable, "-c", ONE_PROCESSOR_SCRIPT], env=env, capture_output=True, text=True,
                         timeout=300)
    assert (out.returncode, out.stdout, out.stderr) == (
        0, "5 5 (x^2 * 1/2) ['E-BUDGET-001', 'KeyboardInterrupt'] (3 * x^2)\n", "")
