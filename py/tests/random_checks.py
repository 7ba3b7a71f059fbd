"""Checks the random families share: reading an answer, its side conditions,
its constants and its value at a point, each through the oracle."""

from fractions import Fraction

import mpmath
from mpmath import mp

import random_oracle as O
from random_harness import Fail, Unchecked


def expr_source_of_fraction(q):
    """Engine source text of a Fraction."""
    if q.denominator == 1:
        return f"p.integer({q.numerator})"
    return f"Q({q.numerator}, {q.denominator})"


def poly_source(coeffs, var="x"):
    """Engine source of sum c_i·var^i (Fractions, lowest degree first)."""
    terms = []
    for i, c in enumerate(coeffs):
        if c == 0:
            continue
        cs = expr_source_of_fraction(c)
        if i == 0:
            terms.append(cs)
        elif i == 1:
            terms.append(f"{cs}*{var}")
        else:
            terms.append(f"{cs}*{var}**{i}")
    return " + ".join(terms) if terms else "p.integer(0)"


def conditions_of(r):
    ver = getattr(r, "verification", None) or {}
    return list(ver.get("side_conditions") or [])


def require_value_expr(r):
    import veltrane

    if not isinstance(r, veltrane.DerivedResult):
        raise Fail("the result is not a DerivedResult", got=type(r).__name__)
    return r.value


def require_no_free_symbols(e, allowed, what="the answer"):
    free = O.free_symbols(e) - set(allowed)
    if free:
        raise Fail(f"{what} still contains {', '.join(sorted(free))}", got=str(e))


def require_exact(e, what="the answer"):
    if O.float_nodes(e):
        raise Fail(f"{what} of an exact input holds a rounded constant (a Float)", got=str(e))


def value_at(e, env, dps=40, what="the answer"):
    """The value of an answer at env; an undefined value (a pole, 0/0, log 0)
    is a wrong answer."""
    try:
        return O.value(e, env, dps)
    except O.Undefined as err:
        raise Fail(f"{what} is undefined at {fmt_env(env)} ({err})", got=str(e)) from None
    except O.NotAValue as err:
        raise Fail(f"{what} is not a number at {fmt_env(env)} ({err})", got=str(e)) from None


def input_value(e, env, dps=40):
    """The value of an input at env, or None where it is undefined."""
    try:
        return O.value(e, env, dps)
    except (O.Undefined, ZeroDivisionError, ValueError):
        return None


def fmt_env(env):
    return ", ".join(f"{k}={O.fmt(v, 12)}" for k, v in env.items()) or "the point"


def holds(conditions, env):
    """Whether every stated condition holds at env; an unreadable condition
    makes the case unchecked."""
    try:
        return O.conditions_hold(conditions, env)
    except O.NotAValue as err:
        raise Unchecked(str(err)) from None


def compare(expected, got, rel, what, absolute=0):
    if not O.close(expected, got, rel, absolute):
        raise Fail(what, O.fmt(expected, 20), O.fmt(got, 20))


def mp_of(x):
    """An mpf or mpc of an int, Fraction or float."""
    from fractions import Fraction

    if isinstance(x, Fraction):
        return mpmath.mpf(x.numerator) / x.denominator
    return mpmath.mpmathify(x)


def with_dps(dps):
    return mp.workdps(dps)


# Parameter values tried when the stated conditions exclude every sample of a
# case: a condition that holds almost everywhere holds at most of these.
EXTRA_VALUES = [Fraction(17, 7), Fraction(-13, 5), Fraction(29, 11), Fraction(7, 3), Fraction(-5, 9), Fraction(41, 13)]


def extra_samples(names, positive=False):
    return [{nm: (abs(q) if positive else q) * (1 + i) / (1 + j) for j, nm in enumerate(names)}
            for i, q in enumerate(EXTRA_VALUES)]
