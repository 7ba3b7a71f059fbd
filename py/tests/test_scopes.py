# Per-thread budgets and assumption scopes, the cancellation flag, and the
# package layer's context frames.
import asyncio
import math
import subprocess
import sys
import threading
import time

import pytest

import veltrane

NO_BUDGET = "pop_budget() called with no active budget on this thread"
NO_SCOPE = "pop_assumptions() called with no active assumption scope on this thread"


def in_thread(fn):
    out = {}

    def run():
        try:
            out["value"] = fn()
        except BaseException as e:  # noqa: BLE001 - handed back to the test
            out["error"] = e

    t = threading.Thread(target=run)
    t.start()
    t.join()
    if "error" in out:
        raise out["error"]
    return out.get("value")


def test_budget_push_and_pop():
    assert not veltrane.is_budget_active() and veltrane.budget_seed() is None
    assert veltrane.budget_bytes_used() == 0
    veltrane.push_budget(seed=7)
    try:
        veltrane.push_budget()
        assert veltrane.is_budget_active() and veltrane.budget_seed() is None
        veltrane.pop_budget()
        assert veltrane.budget_seed() == 7
    finally:
        veltrane.pop_budget()
    assert not veltrane.is_budget_active()
    with pytest.raises(RuntimeError) as info:
        veltrane.pop_budget()
    assert str(info.value) == NO_BUDGET


@pytest.mark.parametrize("kwargs,error,text", [
    ({"wall_ms": -1}, ValueError, "wall_ms must be a finite, non-negative number of milliseconds"),
    ({"wall_ms": math.nan}, ValueError, "wall_ms must be a finite"),
    ({"wall_ms": math.inf}, ValueError, "wall_ms must be a finite"),
    ({"wall_ms": "soon"}, TypeError, "argument 'wall_ms'"),
    ({"max_steps": -1}, OverflowError, ""),
    ({"max_steps": 1.5}, TypeError, "argument 'max_steps'"),
    ({"seed": 2**64}, OverflowError, ""),
    ({"max_bytes": "1"}, TypeError, "argument 'max_bytes'"),
])
def test_push_budget_refusals_push_nothing(kwargs, error, text):
    with pytest.raises(error, match=text):
        veltrane.push_budget(**kwargs)
    assert not veltrane.is_budget_active()


def test_push_budget_accepts_edge_limits():
    for wall in (-0.0, 1e300, 0):
        veltrane.push_budget(wall)
        veltrane.pop_budget()
    veltrane.push_budget(None, 2**64 - 1, 0, None)
    assert veltrane.budget_seed() == 0
    veltrane.pop_budget()


def test_budgets_are_per_thread():
    veltrane.push_budget(seed=3)
    try:
        def other():
            assert not veltrane.is_budget_active()
            with pytest.raises(RuntimeError, match="no active budget"):
                veltrane.pop_budget()
        in_thread(other)
        assert veltrane.budget_seed() == 3
    finally:
        veltrane.pop_budget()


def test_simplify_under_an_exhausted_budget_returns_what_it_reached():
    pool = veltrane.ExprPool()
    x = pool.symbol("x")
    e = x + x + x * 0
    veltrane.push_budget(max_steps=0)
    try:
        r = veltrane.simplify(e)
    finally:
        veltrane.pop_budget()
    assert isinstance(r, veltrane.DerivedResult)
    assert veltrane.simplify(e).value == x * 2


def test_cancellation_is_process_wide_and_does_not_fail_simplify():
    pool = veltrane.ExprPool()
    x = pool.symbol("x")
    veltrane.request_cancel()
    try:
        assert veltrane.is_cancelled() and in_thread(veltrane.is_cancelled)
        assert isinstance(veltrane.simplify(x + x), veltrane.DerivedResult)
    finally:
        veltrane.clear_cancel()
    assert not veltrane.is_cancelled()


def test_gmp_live_bytes_is_an_int():
    assert isinstance(veltrane.gmp_live_bytes(), int)


def test_assumption_scopes_keep_their_pool_alive():
    pool = veltrane.ExprPool()
    a = veltrane.Assumptions(pool)
    a.refine(pool.gt(pool.symbol("x"), pool.integer(0)))
    before = sys.getrefcount(pool)
    veltrane.push_assumptions(a)
    assert sys.getrefcount(pool) == before + 1
    with pytest.raises(RuntimeError) as info:
        in_thread(veltrane.pop_assumptions)
    assert str(info.value) == NO_SCOPE
    veltrane.pop_assumptions()
    assert sys.getrefcount(pool) == before
    with pytest.raises(RuntimeError, match="no active assumption scope"):
        veltrane.pop_assumptions()
    with pytest.raises(TypeError, match="argument 'assumptions'"):
        veltrane.push_assumptions(pool)


def test_scopes_left_open_by_an_exiting_thread_are_released_later():
    pool = veltrane.ExprPool()
    a = veltrane.Assumptions(pool)
    before = sys.getrefcount(pool)

    def leave_open():
        veltrane.push_assumptions(a)
        veltrane.push_assumptions(a)
        veltrane.push_budget()

    in_thread(leave_open)
    # The thread's records are destroyed after join() returns, at the OS
    # thread's exit; the next scope call under the interpreter lock after that
    # releases the references.
    for _ in range(1000):
        with pytest.raises(RuntimeError):
            veltrane.pop_budget()
        if sys.getrefcount(pool) == before:
            break
        time.sleep(0.01)
    assert sys.getrefcount(pool) == before


def test_context_frame_counter_saturates():
    veltrane._note_context_pop()
    veltrane._note_context_pop()
    pool = veltrane.ExprPool()
    # No frame is open: symbols default to Real without asking the package layer.
    assert pool.symbol("x") == pool.symbol("x", "real")


def test_scope_functions_without_arguments_refuse_them():
    for name in ("pop_budget", "pop_assumptions", "is_cancelled", "_note_context_push"):
        with pytest.raises(TypeError):
            getattr(veltrane, name)(1)


# --- the package layer -------------------------------------------------------------

def test_package_names_are_lazy():
    code = ("import sys, veltrane; assert 'veltrane._context' not in sys.modules; "
            "assert veltrane.context is veltrane._context.context; "
            "assert veltrane.Budget is veltrane._context.Budget; "
            "assert veltrane.experimental.lambert_w is veltrane.lambert_w; "
            "assert veltrane.experimental.Fps is veltrane.Fps")
    env_path = veltrane.__path__[0].rsplit("/", 1)[0]
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120,
                            env={"PYTHONPATH": env_path})
    assert result.returncode == 0, result.stderr
    with pytest.raises(AttributeError, match="no attribute 'nothing'"):
        veltrane.nothing


def test_context_nests_domains_budgets_and_assumptions():
    from veltrane._context import active_domain
    pool = veltrane.ExprPool()
    a = veltrane.Assumptions(pool)
    assert active_domain() is None
    with veltrane.context(domain=veltrane.Domain.Positive):
        assert pool.symbol("p") == pool.symbol("p", veltrane.Domain.Positive)
        with veltrane.context(budget=veltrane.Budget(seed=5), assumptions=a):
            assert active_domain() == veltrane.Domain.Positive
            assert veltrane.budget_seed() == 5
            with veltrane.context(domain="integer"):
                assert active_domain() == "integer"
                assert pool.symbol("n") == pool.symbol("n", veltrane.Domain.Integer)
            assert active_domain() == veltrane.Domain.Positive
        assert not veltrane.is_budget_active()
        with pytest.raises(RuntimeError):
            veltrane.pop_assumptions()
    assert active_domain() is None
    assert pool.symbol("q") == pool.symbol("q", "real")


def test_context_undoes_its_pushes_when_the_block_raises():
    pool = veltrane.ExprPool()
    with pytest.raises(KeyError):
        with veltrane.context(domain="positive", budget=veltrane.Budget(max_steps=9),
                              assumptions=veltrane.Assumptions(pool)):
            raise KeyError("x")
    assert not veltrane.is_budget_active()
    with pytest.raises(RuntimeError):
        veltrane.pop_assumptions()
    assert pool.symbol("r") == pool.symbol("r", "real")


def test_context_undoes_a_half_done_entry(monkeypatch):
    from veltrane._context import active_domain
    pool = veltrane.ExprPool()

    def refuse(_):
        raise MemoryError("no room")

    monkeypatch.setattr(veltrane, "push_assumptions", refuse)
    with pytest.raises(MemoryError):
        with veltrane.context(domain="integer", budget=veltrane.Budget(), assumptions=veltrane.Assumptions(pool)):
            pass
    assert not veltrane.is_budget_active() and active_domain() is None
    assert pool.symbol("s") == pool.symbol("s", "real")


def test_context_validates_before_pushing():
    for kwargs in ({"domain": 3}, {"assumptions": "x > 0"}, {"budget": {"max_steps": 1}}):
        with pytest.raises(TypeError):
            with veltrane.context(**kwargs):
                pass
        assert not veltrane.is_budget_active()
    with pytest.raises(TypeError):
        veltrane.context("positive")


@pytest.mark.parametrize("kwargs,error", [({"wall_ms": -1}, ValueError), ({"max_steps": -1}, OverflowError),
                                          ({"seed": 1.5}, TypeError), ({"wall_ms": True}, TypeError)])
def test_budget_values_are_checked(kwargs, error):
    with pytest.raises(error):
        veltrane.Budget(**kwargs)


def test_budget_is_an_immutable_value():
    b = veltrane.Budget(wall_ms=10, max_steps=3)
    assert b == veltrane.Budget(10, 3) and b != veltrane.Budget(10)
    assert repr(b) == "Budget(wall_ms=10, max_steps=3, seed=None, max_bytes=None)"
    with pytest.raises(AttributeError):
        b.seed = 1


def test_context_frames_are_per_thread_and_per_task():
    from veltrane._context import active_domain
    seen = {}
    inside = threading.Event()
    release = threading.Event()

    def holder():
        with veltrane.context(domain="integer", budget=veltrane.Budget(seed=1)):
            inside.set()
            release.wait(60)
            seen["holder"] = active_domain()

    t = threading.Thread(target=holder)
    t.start()
    inside.wait(60)
    try:
        seen["main"] = active_domain()
        seen["main_budget"] = veltrane.is_budget_active()
    finally:
        release.set()
        t.join()
    assert seen == {"holder": "integer", "main": None, "main_budget": False}

    async def task(domain):
        with veltrane.context(domain=domain):
            await asyncio.sleep(0)
            return active_domain()

    async def both():
        return await asyncio.gather(task("integer"), task("complex"))

    assert asyncio.run(both()) == ["integer", "complex"]
