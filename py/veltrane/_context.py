"""Ambient conditions for the engines: ``veltrane.context`` and ``Budget``.

A ``context(...)`` block opens one frame. Entering it validates the
arguments, then notes the frame with the module (so that ``ExprPool.symbol``
without a domain asks :func:`active_domain`), pushes the budget and pushes
the assumptions, as given; leaving it undoes exactly what was pushed, newest
first, also when the block raises or a push fails half-way. Frames live in a
``contextvars.ContextVar``, so every thread and every asyncio task sees its
own stack.
"""

import contextlib
import contextvars
import math

import veltrane as _v

# The open frames of this thread or task, innermost last: each is the domain
# it set (or None).
_FRAMES = contextvars.ContextVar("veltrane_context_frames", default=())


class Budget:
    """Limits for the engine work done inside a ``context(budget=...)`` block.

    ``wall_ms`` is a wall-clock limit in milliseconds (a real number); the
    others are non-negative integers: ``max_steps`` bounds the engine's
    steps, ``seed`` fixes the seed of the randomised algorithms, and
    ``max_bytes`` bounds the live exact-arithmetic memory. None means no
    limit (for ``seed``: no seed).
    """

    __slots__ = ("wall_ms", "max_steps", "seed", "max_bytes")

    def __init__(self, wall_ms=None, max_steps=None, seed=None, max_bytes=None):
        if wall_ms is not None:
            if isinstance(wall_ms, bool) or not isinstance(wall_ms, (int, float)):
                raise TypeError("Budget.wall_ms must be a real number of milliseconds or None")
            if not math.isfinite(wall_ms) or wall_ms < 0:
                raise ValueError("wall_ms must be a finite, non-negative number of milliseconds")
        for name, value in (("max_steps", max_steps), ("seed", seed), ("max_bytes", max_bytes)):
            if value is None:
                continue
            if isinstance(value, bool) or not isinstance(value, int):
                raise TypeError(f"Budget.{name} must be a non-negative int or None")
            if not 0 <= value < 2**64:
                raise OverflowError(f"Budget.{name} must be between 0 and 2**64 - 1")
        object.__setattr__(self, "wall_ms", wall_ms)
        object.__setattr__(self, "max_steps", max_steps)
        object.__setattr__(self, "seed", seed)
        object.__setattr__(self, "max_bytes", max_bytes)

    def __setattr__(self, name, value):
        raise AttributeError("Budget is immutable")

    def __repr__(self):
        return (f"Budget(wall_ms={self.wall_ms!r}, max_steps={self.max_steps!r}, "
                f"seed={self.seed!r}, max_bytes={self.max_bytes!r})")

    def __eq__(self, other):
        if not isinstance(other, Budget):
            return NotImplemented
        return self._fields() == other._fields()

    def __hash__(self):
        return hash(self._fields())

    def _fields(self):
        return (self.wall_ms, self.max_steps, self.seed, self.max_bytes)


def active_domain():
    """The domain of the innermost open frame that set one, else None."""
    for domain in reversed(_FRAMES.get()):
        if domain is not None:
            return domain
    return None


def _check_domain(domain):
    if domain is not None and not isinstance(domain, (_v.Domain, str)):
        raise TypeError("domain must be a str (e.g. 'real') or veltrane.Domain")


@contextlib.contextmanager
def context(*, domain=None, assumptions=None, budget=None):
    """Run a block under an ambient domain, assumptions and budget.

    ``domain`` (a ``Domain`` or a domain word) is the domain of symbols made
    without one inside the block; ``assumptions`` (an ``Assumptions``) is
    visible to the engines on this thread; ``budget`` (a ``Budget``) limits
    the engine work of the whole block on this thread. Frames nest; each
    thread and task has its own.
    """
    _check_domain(domain)
    if assumptions is not None and not isinstance(assumptions, _v.Assumptions):
        raise TypeError("assumptions must be a veltrane.Assumptions or None")
    if budget is not None and not isinstance(budget, Budget):
        raise TypeError("budget must be a veltrane.Budget or None")

    with contextlib.ExitStack() as undo:
        _v._note_context_push()
        undo.callback(_v._note_context_pop)
        token = _FRAMES.set(_FRAMES.get() + (domain,))
        undo.callback(_FRAMES.reset, token)
        if budget is not None:
            _v.push_budget(budget.wall_ms, budget.max_steps, budget.seed, budget.max_bytes)
            undo.callback(_v.pop_budget)
        if assumptions is not None:
            _v.push_assumptions(assumptions)
            undo.callback(_v.pop_assumptions)
        yield
