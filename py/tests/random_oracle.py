"""Independent oracles for the random differential tests.

Nothing here calls the engine's simplifier, differentiator or evaluators: an
expression is read through ``Expr.node()`` and rebuilt in mpmath (or in exact
Fractions), derivatives are central differences, limits are sequences of
samples, polynomial root counts come from Sturm sequences over the rationals
and primality from a strong-pseudoprime test written here.
"""

import ast
import math
import random
from fractions import Fraction

import mpmath
from mpmath import mp

# The checks compare at 50 digits unless they set their own precision.
mp.dps = 50

class Undefined(Exception):
    """The expression has no value at the point (a pole, log 0, 0/0, ...)."""


class NotAValue(Exception):
    """The expression is not a number at all (an O-term, a quantifier, ...)."""


# --- expressions rebuilt in mpmath -------------------------------------------------------------


def _real_part_if_real(z):
    if isinstance(z, mpmath.mpc) and z.imag == 0:
        return z.real
    return z


def _is_nonpositive_integer(z):
    z = _real_part_if_real(z)
    return not isinstance(z, mpmath.mpc) and z <= 0 and z == mpmath.floor(z)


def _guard_log(z):
    if z == 0:
        raise Undefined("log(0)")
    return mpmath.log(z)


def _gamma(z):
    if _is_nonpositive_integer(z):
        raise Undefined("gamma at a pole")
    return mpmath.gamma(z)


def _digamma(z):
    if _is_nonpositive_integer(z):
        raise Undefined("digamma at a pole")
    return mpmath.digamma(z)


def _trigamma(z):
    if _is_nonpositive_integer(z):
        raise Undefined("trigamma at a pole")
    return mpmath.psi(1, z)


def _sign(z):
    z = _real_part_if_real(z)
    if isinstance(z, mpmath.mpc):
        return z / abs(z) if z != 0 else mpmath.mpf(0)
    return mpmath.sign(z)


def _heaviside(z):
    z = _real_part_if_real(z)
    if isinstance(z, mpmath.mpc):
        raise Undefined("heaviside of a complex number")
    if z == 0:
        return mpmath.mpf(1) / 2
    return mpmath.mpf(1) if z > 0 else mpmath.mpf(0)


def _real_only(f):
    def g(*args):
        args = [_real_part_if_real(a) for a in args]
        if any(isinstance(a, mpmath.mpc) for a in args):
            raise Undefined("a real function of a complex number")
        return f(*args)
    return g


def _binomial(a, b):
    return mpmath.binomial(a, b)


def _elliptic_e(*args):
    return mpmath.ellipe(args[0]) if len(args) == 1 else mpmath.ellipe(args[0], args[1])


def _elliptic_pi(*args):
    return mpmath.ellippi(*args)


def _lambert_w(*args):
    if len(args) == 1:
        return mpmath.lambertw(args[0])
    return mpmath.lambertw(args[0], int(args[1]))


def _li(z):
    if z == 1:
        raise Undefined("li(1)")
    return mpmath.li(z)


def _ei(z):
    if z == 0:
        raise Undefined("Ei(0)")
    return mpmath.ei(z)


def _ci(z):
    if z == 0:
        raise Undefined("Ci(0)")
    return mpmath.ci(z)


def _chi(z):
    if z == 0:
        raise Undefined("Chi(0)")
    return mpmath.chi(z)


def _recip(f, name):
    def g(z):
        d = f(z)
        if d == 0:
            raise Undefined(name + " at a pole")
        return 1 / d
    return g


# Every function name the kernel's registry knows, and the names the engine's
# routes build (cot, sec, binomial, ...), mapped to mpmath.
FUNCTIONS = {
    "sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "exp": mpmath.exp, "log": _guard_log,
    "ln": _guard_log, "sqrt": mpmath.sqrt, "cbrt": mpmath.cbrt,
    "sinh": mpmath.sinh, "cosh": mpmath.cosh, "tanh": mpmath.tanh,
    "asin": mpmath.asin, "acos": mpmath.acos, "atan": mpmath.atan,
    "asinh": mpmath.asinh, "acosh": mpmath.acosh, "atanh": mpmath.atanh,
    "cot": _recip(mpmath.tan, "cot"), "sec": _recip(mpmath.cos, "sec"), "csc": _recip(mpmath.sin, "csc"),
    "coth": _recip(mpmath.tanh, "coth"), "sech": _recip(mpmath.cosh, "sech"), "csch": _recip(mpmath.sinh, "csch"),
    "acot": mpmath.acot, "asec": mpmath.asec, "acsc": mpmath.acsc,
    "erf": mpmath.erf, "erfc": mpmath.erfc,
    "EllipticK": mpmath.ellipk, "EllipticE": _elliptic_e, "EllipticF": mpmath.ellipf, "EllipticPi": _elliptic_pi,
    "abs": abs, "sign": _sign, "heaviside": _heaviside,
    "floor": _real_only(mpmath.floor), "ceil": _real_only(mpmath.ceil),
    "round": _real_only(lambda z: mpmath.floor(z + mpmath.mpf(1) / 2)),
    "atan2": _real_only(mpmath.atan2), "gamma": _gamma, "lambert_w": _lambert_w, "digamma": _digamma,
    "trigamma": _trigamma, "bessel_j0": lambda z: mpmath.besselj(0, z), "bessel_j1": lambda z: mpmath.besselj(1, z),
    "min": _real_only(min), "max": _real_only(max),
    "conjugate": mpmath.conj, "re": mpmath.re, "im": mpmath.im, "arg": mpmath.arg,
    "Ei": _ei, "li": _li, "Si": mpmath.si, "Ci": _ci, "Shi": mpmath.shi, "Chi": _chi,
    "fresnels": mpmath.fresnels, "fresnelc": mpmath.fresnelc, "dilog": lambda z: mpmath.polylog(2, z),
    "polylog": mpmath.polylog, "zeta": mpmath.zeta, "binomial": _binomial, "factorial": mpmath.factorial,
    "beta": mpmath.beta, "pochhammer": mpmath.rf, "harmonic": mpmath.harmonic,
}


def _check_finite(z):
    if isinstance(z, bool):
        return z
    if mpmath.isnan(z):
        raise Undefined("NaN")
    return z


class Converter:
    """Rebuilds an Expr in mpmath at the current precision.

    ``env`` maps symbol names to numbers. The pool's constants: "pi" is π,
    "I" the imaginary unit (the pool's ``imaginary_unit()``), "∞" infinity.
    Γ at a pole is undefined in every power, Γ(0)⁻¹ included, as the
    engine's own evaluation reads it: a closed form that writes a zero of the
    product it stands for as a reciprocal gamma at a pole has no value there.
    """

    def __init__(self, env=None, lost_sums=False):
        self.env = dict(env or {})
        self.memo = {}
        # With lost_sums, a sum that cancels below the rounding of its largest
        # term has lost every digit and is Undefined: cosh(300) − sinh(300)
        # rounds to exactly 0 at 40 and at 80 digits alike, so comparing two
        # precisions does not see it.
        self.lost_sums = lost_sums

    def __call__(self, e):
        key = e
        if key in self.memo:
            return self.memo[key]
        value = self._convert(e)
        self.memo[key] = value
        return value

    def _convert(self, e):
        node = e.node()
        tag = node[0]
        if tag == "symbol":
            name = node[1]
            if name in self.env:
                return self.env[name]
            if name == "pi":
                return +mp.pi
            if name == "I":
                return mpmath.mpc(0, 1)
            if name == "∞":
                return mpmath.inf
            raise NotAValue("free symbol " + name)
        if tag == "integer":
            return mpmath.mpf(int(node[1]))
        if tag == "rational":
            return mpmath.mpf(int(node[1])) / int(node[2])
        if tag == "float":
            text = node[1]
            if text in ("NaN", "inf", "-inf"):
                raise Undefined("a non-finite float node")
            return mpmath.mpf(text)
        if tag == "add":
            total = mpmath.mpf(0)
            largest = mpmath.mpf(0)
            for a in node[1]:
                term = self(a)
                total += term
                largest = max(largest, abs(term))
            if self.lost_sums and largest > 0 and abs(total) <= largest * mpmath.mpf(10) ** (2 - mp.dps):
                raise Undefined("a sum that cancels every digit")
            return _check_finite(total)
        if tag == "mul":
            prod = mpmath.mpf(1)
            for a in node[1]:
                prod *= self(a)
            return _check_finite(prod)
        if tag == "pow":
            exponent = self(node[2])
            base = self(node[1])
            if base == 0:
                ex = _real_part_if_real(exponent)
                if isinstance(ex, mpmath.mpc) or ex < 0:
                    raise Undefined("0 to a negative power")
                if ex == 0:
                    return mpmath.mpf(1)
                return mpmath.mpf(0)
            if mpmath.isinf(base) and _real_part_if_real(exponent) == 0:
                raise Undefined("∞^0")
            if _real_part_if_real(exponent) == int(_real_part_if_real(exponent)) and not isinstance(
                    _real_part_if_real(exponent), mpmath.mpc) and abs(exponent) < 10**6:
                return _check_finite(base ** int(_real_part_if_real(exponent)))
            return _check_finite(mpmath.power(base, exponent))
        if tag == "func":
            name = node[1]
            f = FUNCTIONS.get(name)
            if f is None:
                raise NotAValue("unknown function " + name)
            args = [self(a) for a in node[2]]
            if any(mpmath.isinf(a) for a in args if not isinstance(a, bool)):
                return _check_finite(self._at_infinity(name, args))
            try:
                return _check_finite(f(*args))
            except (ZeroDivisionError, ValueError) as err:
                raise Undefined(f"{name}: {err}") from None
        if tag == "piecewise":
            for cond, value in node[1]:
                if self._truth(cond):
                    return self(value)
            return self(node[2])
        if tag == "predicate":
            return self._predicate(node)
        if tag == "root_sum":
            return self._root_sum(node[1], node[2], node[3])
        raise NotAValue("node " + tag)

    def _at_infinity(self, name, args):
        limits = {"exp": (0, mpmath.inf), "atan": (-mp.pi / 2, mp.pi / 2), "tanh": (-1, 1), "erf": (-1, 1),
                  "erfc": (2, 0), "log": (None, mpmath.inf), "sqrt": (None, mpmath.inf)}
        if name in limits and len(args) == 1 and not isinstance(args[0], mpmath.mpc):
            low, high = limits[name]
            value = high if args[0] > 0 else low
            if value is None:
                raise Undefined(name + " at -∞")
            return mpmath.mpf(value) if not mpmath.isinf(value) else value
        raise Undefined(name + " at ∞")

    def _truth(self, cond):
        t = self(cond)
        if not isinstance(t, bool):
            raise NotAValue("a condition that is not a predicate")
        return t

    def _predicate(self, node):
        word, args = node[1], node[2]
        if word == "true":
            return True
        if word == "false":
            return False
        if word in ("and", "or", "not"):
            values = [self._truth(a) for a in args]
            return all(values) if word == "and" else any(values) if word == "or" else not values[0]
        a, b = (_real_part_if_real(self(t)) for t in args)
        if word == "eq":
            return a == b
        if word == "ne":
            return a != b
        if isinstance(a, mpmath.mpc) or isinstance(b, mpmath.mpc):
            raise Undefined("an order comparison of complex numbers")
        return {"lt": a < b, "le": a <= b, "gt": a > b, "ge": a >= b}[word]

    def _root_sum(self, poly, var, body):
        name = var.node()[1]
        degree = structural_degree(poly, name)
        if degree < 1:
            raise NotAValue("RootSum of a constant polynomial")
        # Coefficients by a discrete Fourier transform of values on the unit
        # circle: exact up to rounding for a polynomial of that degree.
        count = degree + 1
        values = []
        for j in range(count):
            w = mpmath.expjpi(mpmath.mpf(2 * j) / count)
            values.append(Converter({**self.env, name: w})(poly))
        coeffs = []
        for i in range(count):
            c = sum(values[j] * mpmath.expjpi(-mpmath.mpf(2 * i * j) / count) for j in range(count)) / count
            coeffs.append(c)
        while len(coeffs) > 1 and abs(coeffs[-1]) < mpmath.mpf(10) ** (-mp.dps // 2):
            coeffs.pop()
        roots = mpmath.polyroots(list(reversed(coeffs)), maxsteps=200, extraprec=mp.prec)
        # A real root keeps no rounding residue of an imaginary part, so that
        # a log of it stays on one side of its cut at every precision.
        roots = [mpmath.re(r) if abs(mpmath.im(r)) < mpmath.mpf(10) ** (-mp.dps // 2) * (1 + abs(r)) else r
                 for r in roots]
        total = mpmath.mpf(0)
        for r in roots:
            total += Converter({**self.env, name: r})(body)
        return _real_part_if_real(total) if abs(mpmath.im(total)) < mpmath.mpf(10) ** (-mp.dps // 2) * (
            1 + abs(total)) else total


def structural_degree(e, name):
    """An upper bound on the degree of a polynomial expression in the symbol."""
    node = e.node()
    tag = node[0]
    if tag == "symbol":
        return 1 if node[1] == name else 0
    if tag in ("integer", "rational", "float"):
        return 0
    if tag == "add":
        return max(structural_degree(a, name) for a in node[1])
    if tag == "mul":
        return sum(structural_degree(a, name) for a in node[1])
    if tag == "pow":
        d = structural_degree(node[1], name)
        if d == 0 and structural_degree(node[2], name) == 0:
            return 0
        en = node[2].node()
        if en[0] == "integer" and int(en[1]) >= 0:
            return d * int(en[1])
        raise NotAValue("a RootSum polynomial with a non-polynomial power")
    if tag == "func":
        if any(structural_degree(a, name) for a in node[2]):
            raise NotAValue("a RootSum polynomial with a function of its root")
        return 0
    raise NotAValue("a RootSum polynomial node " + tag)


def free_symbols(e, out=None):
    """The names of the symbols in e, bound RootSum variables excluded."""
    if out is None:
        out = set()
    node = e.node()
    tag = node[0]
    if tag == "symbol":
        if node[1] not in ("pi", "I", "∞"):
            out.add(node[1])
    elif tag in ("add", "mul"):
        for a in node[1]:
            free_symbols(a, out)
    elif tag == "pow":
        free_symbols(node[1], out)
        free_symbols(node[2], out)
    elif tag in ("func", "predicate"):
        for a in node[-1]:
            free_symbols(a, out)
    elif tag == "piecewise":
        for c, v in node[1]:
            free_symbols(c, out)
            free_symbols(v, out)
        free_symbols(node[2], out)
    elif tag == "root_sum":
        inner = set()
        free_symbols(node[1], inner)
        free_symbols(node[3], inner)
        inner.discard(node[2].node()[1])
        out |= inner
    elif tag in ("big_o",):
        free_symbols(node[1], out)
    elif tag in ("forall", "exists"):
        inner = set()
        free_symbols(node[2], inner)
        inner.discard(node[1].node()[1])
        out |= inner
    return out


def float_nodes(e, seen=None):
    """True when a Float node occurs in e."""
    if seen is None:
        seen = set()
    if e in seen:
        return False
    seen.add(e)
    node = e.node()
    tag = node[0]
    if tag == "float":
        return True
    if tag in ("add", "mul"):
        return any(float_nodes(a, seen) for a in node[1])
    if tag == "pow":
        return float_nodes(node[1], seen) or float_nodes(node[2], seen)
    if tag in ("func", "predicate"):
        return any(float_nodes(a, seen) for a in node[-1])
    if tag == "piecewise":
        return any(float_nodes(c, seen) or float_nodes(v, seen) for c, v in node[1]) or float_nodes(node[2], seen)
    if tag == "root_sum":
        return float_nodes(node[1], seen) or float_nodes(node[3], seen)
    return False


def value(e, env=None, dps=40):
    """The value of e at env: computed at dps and at twice dps, so that a
    hidden pole or 0/0 (whose value depends on the rounding) shows as
    Undefined. An exact but ill-conditioned form (a difference of nearly
    equal radicals) settles at a higher precision: the pair is retried at
    up to 32 times dps before the value counts as undefined. Raises
    Undefined or NotAValue."""
    d = dps
    while True:
        a, b = (_value_at(e, env, d), _value_at(e, env, 2 * d))
        if isinstance(a, bool):
            return a
        if mpmath.isinf(a) or mpmath.isinf(b):
            if a == b:
                return a
        elif abs(a - b) <= mpmath.mpf(10) ** (-dps * 3 // 4) * (1 + abs(b)):
            return _real_part_if_real(b)
        if d >= 16 * dps:
            raise Undefined("unstable between precisions")
        d *= 4


def _value_at(e, env, d):
    with mp.workdps(d):
        env_d = {k: (mpmath.mpmathify(v) if not isinstance(v, (mpmath.mpf, mpmath.mpc)) else +v)
                 for k, v in (env or {}).items()}
        return Converter(env_d)(e)


def close(a, b, rel, absolute=0):
    """|a - b| <= rel·max(|a|, |b|) + absolute, for real or complex numbers."""
    return abs(a - b) <= rel * max(abs(a), abs(b)) + absolute


def fmt(z, digits=17):
    """A short text of a number."""
    if isinstance(z, bool):
        return str(z)
    if isinstance(z, mpmath.mpc):
        if z.imag == 0:
            z = z.real
        else:
            return f"({mpmath.nstr(z.real, digits)} + {mpmath.nstr(z.imag, digits)}j)"
    if isinstance(z, (mpmath.mpf, float, int)):
        return mpmath.nstr(mpmath.mpf(z), digits)
    return str(z)


# --- side conditions: the engine's printed conditions, read back -------------------------------

_CONDITION_SUFFIXES = ((" ≠ 0", "nonzero"), (" > 0", "positive"))


def _text_to_python(text):
    return text.replace("^", "**").replace("∞", "_oo_").replace("$", "_")


def _eval_ast(node, env):
    if isinstance(node, ast.Expression):
        return _eval_ast(node.body, env)
    if isinstance(node, ast.Constant):
        v = node.value
        if isinstance(v, int):
            return mpmath.mpf(v)
        if isinstance(v, float):
            return mpmath.mpf(repr(v))
        raise NotAValue("constant " + repr(v))
    if isinstance(node, ast.UnaryOp):
        v = _eval_ast(node.operand, env)
        if isinstance(node.op, ast.USub):
            return -v
        if isinstance(node.op, ast.UAdd):
            return v
    if isinstance(node, ast.BinOp):
        a = _eval_ast(node.left, env)
        b = _eval_ast(node.right, env)
        if isinstance(node.op, ast.Add):
            return a + b
        if isinstance(node.op, ast.Sub):
            return a - b
        if isinstance(node.op, ast.Mult):
            return a * b
        if isinstance(node.op, ast.Div):
            if b == 0:
                raise Undefined("division by zero in a condition")
            return a / b
        if isinstance(node.op, ast.Pow):
            if a == 0 and _real_part_if_real(b) < 0:
                raise Undefined("0 to a negative power in a condition")
            return mpmath.power(a, b)
    if isinstance(node, ast.Name):
        if node.id in env:
            return env[node.id]
        if node.id == "pi":
            return +mp.pi
        if node.id == "I":
            return mpmath.mpc(0, 1)
        if node.id == "_oo_":
            return mpmath.inf
        raise NotAValue("free symbol in a condition: " + node.id)
    if isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id in FUNCTIONS:
        return FUNCTIONS[node.func.id](*[_eval_ast(a, env) for a in node.args])
    raise NotAValue("unreadable condition")


def condition_holds(text, env, dps=30):
    """Whether a stated side condition ("e ≠ 0", "e > 0", "e ∈ domain") holds at
    env. Raises NotAValue when the text cannot be read."""
    with mp.workdps(dps):
        for suffix, kind in _CONDITION_SUFFIXES:
            if text.endswith(suffix):
                body = text[: -len(suffix)]
                tree = ast.parse(_text_to_python(body), mode="eval")
                try:
                    v = _real_part_if_real(_eval_ast(tree, env))
                except Undefined:
                    return False
                if kind == "nonzero":
                    return abs(v) > mpmath.mpf(10) ** (-dps // 2)
                if isinstance(v, mpmath.mpc):
                    return False
                return v > 0
        if " ∈ " in text:
            body, domain = text.split(" ∈ ", 1)
            tree = ast.parse(_text_to_python(body), mode="eval")
            try:
                v = _real_part_if_real(_eval_ast(tree, env))
            except Undefined:
                return False
            domain = domain.strip().lower()
            real = not isinstance(v, mpmath.mpc)
            if domain.startswith("real"):
                return real
            if domain.startswith("integer"):
                return real and v == mpmath.floor(v)
            if domain.startswith("positive"):
                return real and v > 0
            if domain.startswith("nonnegative") or domain.startswith("non-negative"):
                return real and v >= 0
            if domain.startswith("nonzero") or domain.startswith("non-zero"):
                return v != 0
            if domain.startswith("complex"):
                return True
    raise NotAValue("unreadable side condition: " + text)


def conditions_hold(texts, env):
    return all(condition_holds(t, env) for t in texts)


# --- numeric calculus ---------------------------------------------------------------------------


def central_derivative(f, x0, dps=60):
    """f'(x0) by a Richardson-extrapolated central difference at dps digits:
    (4·D(h/2) − D(h))/3 with D(h) = (f(x0 + h) − f(x0 − h))/(2h)."""
    with mp.workdps(dps):
        x0 = mpmath.mpf(x0)
        h = mpmath.mpf(10) ** (-dps // 5)
        d1 = (f(x0 + h) - f(x0 - h)) / (2 * h)
        d2 = (f(x0 + h / 2) - f(x0 - h / 2)) / h
        return (4 * d2 - d1) / 3


def numeric_limit(g, point, side, dps=40):
    """The limit of g(t, dps) as t tends to point (an mpf, or ±inf) from side
    (+1 from above, −1 from below; ignored at ±inf). Returns ("finite", L),
    ("inf", sign) or ("unknown", reason).

    The samples approach the point geometrically (t = point ± 10^-e, or
    t = ±10^e at ±inf); each is taken at dps and at 2·dps digits, and the run
    stops at the first sample on which the two precisions disagree (it is
    past what the working precision can resolve). The last three samples
    decide: one sign and a tenfold growth is a divergence, a tail that
    settles (directly or after a Richardson step on a geometric tail) a
    finite limit."""
    exponents = (2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64)

    def sample(t_of, d):
        with mp.workdps(d):
            try:
                return _real_part_if_real(g(t_of(), d))
            except (Undefined, ZeroDivisionError, OverflowError, ValueError):
                return None

    vals = []
    for e in exponents:
        if mpmath.isinf(point):
            sign = 1 if point > 0 else -1
            t_of = lambda: sign * mpmath.mpf(10) ** e  # noqa: E731
        else:
            t_of = lambda: mpmath.mpf(point) + side * mpmath.mpf(10) ** (-e)  # noqa: E731
            if e > dps // 2:
                break
        a = sample(t_of, dps)
        b = sample(t_of, 2 * dps)
        if a is None or b is None:
            break
        if mpmath.isinf(a) or mpmath.isinf(b) or abs(a - b) > mpmath.mpf(10) ** (-dps // 2) * (1 + abs(b)):
            break
        vals.append(b)
    if len(vals) < 3:
        return ("unknown", "samples lost to precision")
    a, b, c = vals[-3:]
    if any(isinstance(v, mpmath.mpc) for v in (a, b, c)):
        if abs(c - b) < mpmath.mpf(10) ** -12 * (1 + abs(c)) and abs(b - a) < mpmath.mpf(10) ** -6 * (1 + abs(c)):
            return ("finite", c)
        return ("unknown", "complex samples that do not settle")
    if a * b > 0 and b * c > 0 and abs(c) > abs(b) > abs(a) and abs(c) > 10 * abs(a) and abs(c) > 1e6:
        return ("inf", 1 if c > 0 else -1)
    d1, d2 = b - a, c - b
    scale = 1 + abs(c)
    if abs(d2) <= mpmath.mpf(10) ** -12 * scale and abs(d1) <= mpmath.mpf(10) ** -4 * scale:
        return ("finite", c)
    def extrapolated(a, b, c):
        d1, d2 = b - a, c - b
        if d1 == 0 or abs(d2) >= abs(d1) * 0.5 or abs(d2) >= mpmath.mpf(10) ** -4 * scale:
            return None
        r = d2 / d1
        est = c + d2 * r / (1 - r)
        return est if abs(est - c) < mpmath.mpf(10) ** -6 * scale else None

    # A Richardson step assumes a geometric tail; the triple before the last
    # must extrapolate to the same value, or the tail is not geometric (x^(1/2)·log x
    # at 0 would read 5e-8).
    est = extrapolated(a, b, c)
    if est is not None and len(vals) >= 4:
        before = extrapolated(*vals[-4:-1])
        if before is None or abs(before - est) > mpmath.mpf(10) ** -8 * scale:
            est = None
    if est is not None:
        return ("finite", est)
    return ("unknown", "samples do not settle")


# --- exact rationals ----------------------------------------------------------------------------


class ExactUndefined(Exception):
    pass


def _is_exact_zero(e):
    node = e.node()
    return node[0] == "integer" and int(node[1]) == 0


def exact_value(e, env, summand=False):
    """e at env in exact Fractions, for sums of products of integer powers of
    rationals (and binomials, factorials and gamma at integers). Raises
    ExactUndefined at a pole and NotAValue for any other node.

    With ``summand`` the node is read as the sum and product routes read
    their term, by its value as a function of the index: a product with the
    exact factor 0 and a factor that is not a number (0·(2k − 2)⁻¹) is the
    zero term, at every k. A product of numbers such as 0·0⁻¹ is read as
    written."""
    node = e.node()
    if summand and node[0] == "mul" and any(_is_exact_zero(a) for a in node[1]) and free_symbols(e):
        return Fraction(0)
    return _exact_value_of(node, env, lambda a: exact_value(a, env, summand))


def _exact_value_of(node, env, sub):
    tag = node[0]
    if tag == "symbol":
        if node[1] in env:
            return Fraction(env[node[1]])
        raise NotAValue("free symbol " + node[1])
    if tag == "integer":
        return Fraction(int(node[1]))
    if tag == "rational":
        return Fraction(int(node[1]), int(node[2]))
    if tag == "add":
        return sum((sub(a) for a in node[1]), Fraction(0))
    if tag == "mul":
        out = Fraction(1)
        for a in node[1]:
            out *= sub(a)
        return out
    if tag == "pow":
        b = sub(node[1])
        x = sub(node[2])
        if b == 0 and x < 0:
            raise ExactUndefined("0 to a negative power")
        if abs(x) > 10**5:
            raise NotAValue("a huge power")
        if x.denominator != 1:
            b = _exact_root(b, x.denominator)
        return b ** int(x.numerator)
    if tag == "func":
        args = [sub(a) for a in node[2]]
        name = node[1]
        if name in ("gamma", "factorial") and len(args) == 1:
            a = args[0] + (1 if name == "factorial" else 0)
            if a.denominator != 1:
                raise NotAValue("gamma of a fraction")
            if a <= 0:
                raise ExactUndefined("gamma at a pole")
            return Fraction(math.factorial(int(a) - 1))
        if name == "binomial" and len(args) == 2:
            return exact_binomial(args[0], args[1])
        if name == "sqrt" and len(args) == 1:
            return _exact_root(args[0], 2)
        raise NotAValue("function " + name)
    raise NotAValue("node " + tag)


def _integer_root(c, n):
    """The integer n-th root of c ≥ 0, or None when c is no n-th power."""
    if c < 2:
        return c
    r = 1 << -(-c.bit_length() // n)  # at least the root: Newton's steps fall onto its floor
    while True:
        s = ((n - 1) * r + c // r ** (n - 1)) // n
        if s >= r:
            break
        r = s
    return r if r ** n == c else None


def _exact_root(q, n):
    """The real n-th root of a rational q ≥ 0 when that is rational."""
    if q < 0:
        raise NotAValue("a fractional power of a negative number")
    num, den = _integer_root(q.numerator, n), _integer_root(q.denominator, n)
    if num is None or den is None:
        raise NotAValue("a fractional power")
    return Fraction(num, den)


def exact_pole(e, env):
    """A power of an exact 0 to a negative exponent in e at env (exact
    rational values), or None. Read exactly where the base is a sum of
    products of rational powers (roots of perfect powers included), so that a
    removable 0·s⁻¹ with s exactly 0 shows, which numbers see only as
    rounding: s then rounds to a tiny value and the product to 0 at every
    precision. The branches of a Piecewise are not entered."""
    seen = set()

    def walk(x):
        if x in seen:
            return None
        seen.add(x)
        node = x.node()
        if node[0] == "pow":
            try:
                if exact_value(node[2], env) < 0 and exact_value(node[1], env) == 0:
                    return str(x)
            except (NotAValue, ExactUndefined):
                pass
            kids = node[1:3]
        else:
            kids = node[1] if node[0] in ("add", "mul") else node[2] if node[0] == "func" else []
        for k in kids:
            found = walk(k)
            if found is not None:
                return found
        return None

    return walk(e)


def exact_binomial(a, b):
    """binomial(a, b) for an integer b (0 for b < 0) and any rational a."""
    if b.denominator != 1:
        raise NotAValue("binomial with a fractional lower argument")
    b = int(b)
    if b < 0:
        return Fraction(0)
    out = Fraction(1)
    for i in range(b):
        out = out * (a - i) / (i + 1)
    return out


# --- polynomials over the rationals: Sturm sequences and square-free parts ---------------------
# A polynomial is a list of Fractions, lowest degree first.


def poly_trim(p):
    p = list(p)
    while p and p[-1] == 0:
        p.pop()
    return p


def poly_add(p, q):
    n = max(len(p), len(q))
    return poly_trim([(p[i] if i < len(p) else 0) + (q[i] if i < len(q) else 0) for i in range(n)])


def poly_mul(p, q):
    if not p or not q:
        return []
    out = [Fraction(0)] * (len(p) + len(q) - 1)
    for i, a in enumerate(p):
        for j, b in enumerate(q):
            out[i + j] += a * b
    return out


def poly_divmod(p, q):
    p = poly_trim(p)
    q = poly_trim(q)
    if not q:
        raise ZeroDivisionError
    quot = [Fraction(0)] * max(len(p) - len(q) + 1, 1)
    r = list(p)
    while len(r) >= len(q) and r:
        c = r[-1] / q[-1]
        shift = len(r) - len(q)
        quot[shift] = c
        for i, b in enumerate(q):
            r[i + shift] -= c * b
        r = poly_trim(r)
    return poly_trim(quot), r


def poly_deriv(p):
    return poly_trim([i * c for i, c in enumerate(p)][1:])


def poly_gcd(p, q):
    p, q = poly_trim(p), poly_trim(q)
    while q:
        p, q = q, poly_divmod(p, q)[1]
    return [c / p[-1] for c in p] if p else p


def poly_squarefree(p):
    g = poly_gcd(p, poly_deriv(p))
    return poly_divmod(p, g)[0] if len(g) > 1 else poly_trim(p)


def squarefree_decomposition(p):
    """[(S_1, 1), (S_2, 2), ...]: p = c·Π S_i^i with square-free, pairwise
    coprime S_i (Yun's algorithm); the factors of degree 0 are left out."""
    p = poly_trim(p)
    out = []
    a = poly_gcd(p, poly_deriv(p))
    b = poly_divmod(p, a)[0] if len(a) > 1 else p
    c = poly_divmod(poly_deriv(p), a)[0] if len(a) > 1 else poly_deriv(p)
    d = [ci - di for ci, di in zip(*[x + [Fraction(0)] * (len(p) - len(x)) for x in (c, poly_deriv(b))])]
    d = poly_trim(d)
    i = 1
    while len(b) > 1:
        a = poly_gcd(b, d) if d else b
        if len(a) > 1:
            out.append((a, i))
        b = poly_divmod(b, a)[0]
        c = poly_divmod(d, a)[0] if d else []
        db = poly_deriv(b)
        d = poly_trim([ci - di for ci, di in zip(*[x + [Fraction(0)] * (max(len(c), len(db)) - len(x))
                                                   for x in (c, db)])])
        i += 1
    return out


def poly_eval(p, x):
    out = Fraction(0) if isinstance(x, (int, Fraction)) else 0
    for c in reversed(p):
        out = out * x + c
    return out


def sturm_sequence(p):
    p = poly_squarefree(p)
    seq = [p, poly_deriv(p)]
    while len(seq[-1]) > 1:
        r = poly_divmod(seq[-2], seq[-1])[1]
        if not r:
            break
        seq.append([-c for c in r])
    return seq


def _sign_changes(values):
    signs = [v for v in values if v != 0]
    return sum(1 for a, b in zip(signs, signs[1:]) if (a > 0) != (b > 0))


def _signs_at(seq, x):
    if x == math.inf or x == -math.inf:
        s = 1 if x > 0 else -1
        return [(c[-1] if (len(c) - 1) % 2 == 0 else c[-1] * s) if c else 0 for c in seq]
    return [poly_eval(c, x) for c in seq]


def real_root_count(p, lo=-math.inf, hi=math.inf, seq=None):
    """The number of distinct real roots of p in (lo, hi] (exact)."""
    if seq is None:
        seq = sturm_sequence(p)
    return _sign_changes(_signs_at(seq, lo)) - _sign_changes(_signs_at(seq, hi))


def distinct_complex_root_count(p):
    return len(poly_squarefree(p)) - 1


def root_bound(p):
    """A power of two above the absolute value of every complex root
    (Fujiwara's bound 2·max |a_i/a_n|^(1/(n−i)))."""
    p = poly_trim(p)
    n = len(p) - 1
    if n < 1:
        return Fraction(1)
    best = Fraction(0)
    for i, c in enumerate(p[:-1]):
        if c == 0:
            continue
        q = abs(c / p[-1])
        k = n - i
        if i == 0:
            q = q / 2
        # an upper bound of q^(1/k) as a power of two
        e = (q.numerator.bit_length() - q.denominator.bit_length() + 1) // k + 1
        best = max(best, Fraction(2) ** e if e >= 0 else Fraction(1, 2 ** -e))
    return 2 * best if best else Fraction(1)


def isolate_real_roots(p, rel=Fraction(1, 10**30)):
    """The distinct real roots of p, each as an interval (lo, hi] holding
    exactly one, refined until hi − lo ≤ rel·max(|lo|, |hi|) (exact: Sturm
    counts to separate them, then bisection)."""
    S = poly_squarefree(p)
    if len(S) < 2:
        return []
    seq = sturm_sequence(S)
    b = root_bound(S)
    out = []
    stack = [(-b, b)]
    while stack:
        lo, hi = stack.pop()
        n = real_root_count(S, lo, hi, seq)
        if n == 0:
            continue
        if n == 1:
            out.append(_refine(S, seq, lo, hi, rel))
            continue
        mid = (lo + hi) / 2
        stack.append((mid, hi))
        stack.append((lo, mid))
    return sorted(out)


def _refine(S, seq, lo, hi, rel):
    tiny = Fraction(1, 2**1100)
    while hi - lo > rel * max(abs(lo), abs(hi)) and hi - lo > tiny:
        if poly_eval(S, hi) == 0:
            return (hi, hi)
        mid = (lo + hi) / 2
        s_lo = poly_eval(S, lo)
        if s_lo != 0:
            s_mid = poly_eval(S, mid)
            inside = s_mid == 0 or (s_mid > 0) != (s_lo > 0)
        else:
            inside = real_root_count(S, lo, mid, seq) == 1
        if inside:
            hi = mid
        else:
            lo = mid
    return (lo, hi)


# --- exact linear algebra over the rationals ---------------------------------------------------
# A matrix is a list of rows of Fractions.


def mat_rref(A):
    """(R, pivots): the reduced row echelon form of A and its pivot columns
    (Gauss–Jordan elimination in exact Fractions)."""
    R = [[Fraction(c) for c in row] for row in A]
    rows = len(R)
    cols = len(R[0]) if R else 0
    pivots = []
    r = 0
    for c in range(cols):
        pivot = next((i for i in range(r, rows) if R[i][c] != 0), None)
        if pivot is None:
            continue
        R[r], R[pivot] = R[pivot], R[r]
        inv = 1 / R[r][c]
        R[r] = [e * inv for e in R[r]]
        for i in range(rows):
            if i != r and R[i][c] != 0:
                f = R[i][c]
                R[i] = [a - f * b for a, b in zip(R[i], R[r])]
        pivots.append(c)
        r += 1
        if r == rows:
            break
    return R, pivots


def mat_rank(A):
    return len(mat_rref(A)[1])


def mat_det(A):
    """The determinant by Bareiss's fraction-free elimination (exact)."""
    M = [[Fraction(c) for c in row] for row in A]
    n = len(M)
    sign, prev = 1, Fraction(1)
    for k in range(n - 1):
        if M[k][k] == 0:
            swap = next((i for i in range(k + 1, n) if M[i][k] != 0), None)
            if swap is None:
                return Fraction(0)
            M[k], M[swap] = M[swap], M[k]
            sign = -sign
        for i in range(k + 1, n):
            for j in range(k + 1, n):
                M[i][j] = (M[i][j] * M[k][k] - M[i][k] * M[k][j]) / prev
        prev = M[k][k]
    return sign * M[n - 1][n - 1] if n else Fraction(1)


def mat_mul(A, B):
    return [[sum((a * b for a, b in zip(row, col)), Fraction(0)) for col in zip(*B)] for row in A]


def mat_nullspace(A):
    """A basis of {v : A·v = 0}, one list per vector, from the reduced row
    echelon form."""
    R, pivots = mat_rref(A)
    cols = len(A[0])
    basis = []
    for free in (c for c in range(cols) if c not in pivots):
        v = [Fraction(0)] * cols
        v[free] = Fraction(1)
        for r, c in enumerate(pivots):
            v[c] = -R[r][free]
        basis.append(v)
    return basis


def mat_inverse(A):
    """The inverse of a square matrix, None when it is singular."""
    n = len(A)
    R, pivots = mat_rref([list(row) + [Fraction(int(i == j)) for j in range(n)] for i, row in enumerate(A)])
    if pivots[:n] != list(range(n)):
        return None
    return [row[n:] for row in R]


def minimal_polynomial(A):
    """The coefficients of the minimal polynomial of A, lowest degree first
    and monic: the first power A^k that is a combination of I, A, …,
    A^(k−1), read from the echelon form of their flattened entries."""
    n = len(A)
    power = [[Fraction(int(i == j)) for j in range(n)] for i in range(n)]
    columns = []
    for k in range(n + 1):
        flat = [e for row in power for e in row]
        basis = [list(c) for c in zip(*columns)] if columns else []
        if columns:
            # Solve Σ c_i·vec(A^i) = vec(A^k) by elimination of [V | vec(A^k)].
            aug = [row + [f] for row, f in zip(basis, flat)]
            R, pivots = mat_rref(aug)
            if k not in pivots:
                coeffs = [Fraction(0)] * k
                for r, c in enumerate(pivots):
                    coeffs[c] = -R[r][k]
                return coeffs + [Fraction(1)]
        columns.append(flat)
        power = mat_mul(power, A)
    raise AssertionError("no dependency among I, A, …, A^n")


def charpoly(A):
    """The coefficients of det(λ·I − A), lowest degree first, by the
    Faddeev–LeVerrier recursion M_k = A·M_(k−1) + c_(n−k+1)·I,
    c_(n−k) = −tr(A·M_k)/k (exact over the rationals)."""
    n = len(A)
    A = [[Fraction(c) for c in row] for row in A]
    coeffs = [Fraction(0)] * (n + 1)
    coeffs[n] = Fraction(1)
    M = [[Fraction(0)] * n for _ in range(n)]
    for k in range(1, n + 1):
        AM = mat_mul(A, M) if k > 1 else [[Fraction(0)] * n for _ in range(n)]
        M = [[AM[i][j] + (coeffs[n - k + 1] if i == j else 0) for j in range(n)] for i in range(n)]
        AM = mat_mul(A, M)
        coeffs[n - k] = -sum(AM[i][i] for i in range(n)) / k
    return coeffs


def sylvester_matrix(p, q):
    """The Sylvester matrix of p and q (coefficient lists, lowest degree
    first, read at their full length: a zero leading entry stays), whose
    determinant is their resultant. The entries may be of any ring."""
    m, n = len(p) - 1, len(q) - 1
    size = m + n
    zero = p[0] * 0
    rows = []
    for i in range(n):
        rows.append([zero] * i + list(reversed(p)) + [zero] * (size - m - 1 - i))
    for i in range(m):
        rows.append([zero] * i + list(reversed(q)) + [zero] * (size - n - 1 - i))
    return rows


# --- multivariate polynomials over the rationals and Gröbner bases ------------------------------
# A polynomial is a dict {exponent tuple: non-zero Fraction}; the first
# variable is the largest in every order.


def monomial_key(order):
    """The sort key of an exponent tuple under a monomial order: a larger
    key is a larger monomial."""
    if order == "lex":
        return lambda e: e
    if order == "grlex":
        return lambda e: (sum(e), e)
    if order == "grevlex":
        return lambda e: (sum(e), tuple(-d for d in reversed(e)))
    raise ValueError(order)


def mpoly_add(p, q, c=Fraction(1)):
    """p + c·q."""
    out = dict(p)
    for e, a in q.items():
        v = out.get(e, 0) + c * a
        if v:
            out[e] = v
        else:
            out.pop(e, None)
    return out


def mpoly_mul_term(p, e, c):
    return {tuple(a + b for a, b in zip(m, e)): c * a for m, a in p.items()}


def mpoly_mul(p, q):
    out = {}
    for e, c in q.items():
        out = mpoly_add(out, mpoly_mul_term(p, e, c))
    return out


def leading(p, key):
    e = max(p, key=key)
    return e, p[e]


def divides(a, b):
    return all(x <= y for x, y in zip(a, b))


def mpoly_remainder(f, basis, key):
    """The remainder of f on division by the list basis (the full
    reduction: every term, not only the leading one)."""
    leads = [leading(g, key) for g in basis]
    f = dict(f)
    rem = {}
    while f:
        e, c = leading(f, key)
        for g, (ge, gc) in zip(basis, leads):
            if divides(ge, e):
                shift = tuple(a - b for a, b in zip(e, ge))
                f = mpoly_add(f, mpoly_mul_term(g, shift, c / gc), Fraction(-1))
                break
        else:
            rem[e] = c
            del f[e]
    return rem


def s_polynomial(f, g, key):
    (fe, fc), (ge, gc) = leading(f, key), leading(g, key)
    lcm = tuple(max(a, b) for a, b in zip(fe, ge))
    a = mpoly_mul_term(f, tuple(x - y for x, y in zip(lcm, fe)), 1 / fc)
    return mpoly_add(a, mpoly_mul_term(g, tuple(x - y for x, y in zip(lcm, ge)), 1 / gc), Fraction(-1))


class TooLong(Exception):
    """The oracle's own computation passed its step limit."""


def reduced_groebner_basis(polys, order, max_steps=20000):
    """The reduced Gröbner basis of the ideal of polys (Buchberger's
    algorithm with the coprime-leading-monomial criterion, then
    inter-reduction), each element monic, sorted by leading monomial;
    TooLong past max_steps reductions."""
    key = monomial_key(order)
    basis = [dict(p) for p in polys if p]
    pairs = [(i, j) for j in range(len(basis)) for i in range(j)]
    steps = 0
    while pairs:
        i, j = pairs.pop()
        fe, ge = leading(basis[i], key)[0], leading(basis[j], key)[0]
        if all(a == 0 or b == 0 for a, b in zip(fe, ge)):
            continue
        steps += 1
        if steps > max_steps:
            raise TooLong("Buchberger's algorithm ran past its step limit")
        r = mpoly_remainder(s_polynomial(basis[i], basis[j], key), basis, key)
        if r:
            basis.append(r)
            pairs.extend((k, len(basis) - 1) for k in range(len(basis) - 1))
    # Drop the elements whose leading monomial another one divides, then
    # reduce each by the others and make it monic.
    minimal = []
    for g in sorted(basis, key=lambda g: key(leading(g, key)[0])):
        e = leading(g, key)[0]
        if not any(divides(leading(h, key)[0], e) for h in minimal):
            minimal.append(g)
    out = []
    for i, g in enumerate(minimal):
        r = mpoly_remainder(g, minimal[:i] + minimal[i + 1:], key)
        c = leading(r, key)[1]
        out.append({e: a / c for e, a in r.items()})
    return sorted(out, key=lambda g: key(leading(g, key)[0]))


# --- primality -------------------------------------------------------------------------------------


SMALL_PRIMES = [p for p in range(2, 200) if all(p % q for q in range(2, int(p**0.5) + 1))]


def strong_probable_prime(n, rounds=24):
    """Miller–Rabin with the first prime bases and random ones: False proves
    n composite; True is wrong with probability below 4^-rounds."""
    if n < 2:
        return False
    for p in SMALL_PRIMES:
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    rng = random.Random(n)
    bases = SMALL_PRIMES[:12] + [rng.randrange(2, n - 1) for _ in range(rounds)]
    for a in bases:
        a %= n
        if a in (0, 1, n - 1):
            continue
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def random_prime(rng, bits):
    while True:
        c = rng.getrandbits(bits) | (1 << (bits - 1)) | 1
        if strong_probable_prime(c):
            return c


# --- a case's source text evaluated in mpmath -----------------------------------------------------
# The generators write their inputs as engine source ("v.sin(x) + Q(1, 2)*x**2"); reading that text
# here with mpmath in place of the engine gives the input's value without the pool's own rewriting of
# what it builds, so a wrong rewrite at construction is caught as well as one in a route.


class NotReal(Exception):
    """A value on the way to the input's value is not real (the input lies outside its real domain)."""


class Real:
    """A real mpf that refuses to leave the reals: every operation raises NotReal for a complex result and
    Undefined for a pole, 0⁻¹ or a non-finite value. While only rational operations made it, it also
    carries its exact value ``q``; a sum of inexact values that cancels below the precision (cosh(125)² −
    sinh(125)² is 0 to 80 digits) has lost every digit and is Undefined, an exact one (x − x) is 0."""

    __slots__ = ("v", "q")

    def __init__(self, v, q=None):
        if q is not None:
            self.v, self.q = mpmath.mpf(q.numerator) / q.denominator, q
            return
        if isinstance(v, mpmath.mpc):
            if v.imag != 0:
                raise NotReal("a complex value")
            v = v.real
        v = mpmath.mpf(v)
        if mpmath.isnan(v) or mpmath.isinf(v):
            raise Undefined("a non-finite value")
        self.v, self.q = v, None

    @staticmethod
    def of(b):
        if isinstance(b, Real):
            return b
        return Real(None, Fraction(b)) if isinstance(b, (int, Fraction)) else Real(b)

    def _sum(self, b, sign):
        b = Real.of(b)
        if self.q is not None and b.q is not None:
            return Real(None, self.q + sign * b.q)
        total = self.v + sign * b.v
        largest = max(abs(self.v), abs(b.v))
        if largest > 0 and abs(total) <= largest * mpmath.mpf(10) ** (5 - mp.dps):
            raise Undefined("a sum that cancels every digit")
        return Real(total)

    def __add__(self, b):
        return self._sum(b, 1)

    __radd__ = __add__

    def __sub__(self, b):
        return self._sum(b, -1)

    def __rsub__(self, b):
        return Real.of(b)._sum(self, -1)

    def __mul__(self, b):
        b = Real.of(b)
        if self.q is not None and b.q is not None:
            return Real(None, self.q * b.q)
        return Real(self.v * b.v)

    __rmul__ = __mul__

    def __truediv__(self, b):
        b = Real.of(b)
        if b.v == 0:
            raise Undefined("division by 0")
        if self.q is not None and b.q is not None:
            return Real(None, self.q / b.q)
        return Real(self.v / b.v)

    def __rtruediv__(self, b):
        return Real.of(b).__truediv__(self)

    def __pow__(self, b):
        return Real._power(self, Real.of(b))

    def __rpow__(self, b):
        return Real._power(Real.of(b), self)

    @staticmethod
    def _power(base, ex):
        if base.v == 0:
            if ex.v < 0:
                raise Undefined("0 to a negative power")
            return Real(None, Fraction(1 if ex.v == 0 else 0))
        if ex.v == mpmath.floor(ex.v) and abs(ex.v) < 10**6:
            n = int(ex.v)
            if base.q is not None and abs(n) <= 64:
                return Real(None, base.q ** n)
            return Real(base.v ** n)
        if base.v < 0:
            raise NotReal("a fractional power of a negative number")
        return Real(mpmath.power(base.v, ex.v))

    def __neg__(self):
        return Real(None, -self.q) if self.q is not None else Real(-self.v)

    def __pos__(self):
        return self

    def __abs__(self):
        return Real(None, abs(self.q)) if self.q is not None else Real(abs(self.v))


class _SourceEngine:
    """Stands for the module ``v`` and the pool ``p`` in a case's source."""

    def __init__(self):
        for name, engine_name in (("sin", "sin"), ("cos", "cos"), ("tan", "tan"), ("exp", "exp"), ("log", "log"),
                                  ("sqrt", "sqrt"), ("atan", "atan"), ("asin", "asin"), ("acos", "acos"),
                                  ("sinh", "sinh"), ("cosh", "cosh"), ("tanh", "tanh"), ("asinh", "asinh"),
                                  ("erf", "erf"), ("erfc", "erfc"), ("atanh", "atanh"), ("acosh", "acosh"),
                                  ("gamma", "gamma"), ("digamma", "digamma"), ("lambert_w", "lambert_w"),
                                  ("bessel_j0", "bessel_j0"), ("bessel_j1", "bessel_j1"), ("elliptic_k", "EllipticK"),
                                  ("elliptic_e", "EllipticE"), ("sin_integral", "Si"), ("cos_integral", "Ci"),
                                  ("exp_integral_ei", "Ei"), ("log_integral", "li"), ("sinh_integral", "Shi"),
                                  ("cosh_integral", "Chi"), ("fresnels", "fresnels"), ("fresnelc", "fresnelc"),
                                  ("dilog", "dilog")):
            setattr(self, name, self._function(FUNCTIONS[engine_name]))
        self.abs = abs

    @staticmethod
    def _function(f):
        def g(a):
            try:
                return Real(f(Real.of(a).v))
            except (ZeroDivisionError, ValueError) as err:
                raise Undefined(str(err)) from None
        return g

    @staticmethod
    def lt(a, b):
        return Real.of(a).v < Real.of(b).v

    @staticmethod
    def gt(a, b):
        return Real.of(a).v > Real.of(b).v

    @staticmethod
    def piecewise(branches, otherwise):
        """The value of the first branch whose condition holds (every branch is evaluated before)."""
        for cond, value in branches:
            if cond:
                return value
        return otherwise

    @staticmethod
    def integer(n):
        return Real(None, Fraction(n))

    @staticmethod
    def rational(a, b):
        return Real(None, Fraction(a, b))


def source_eval(src, env):
    """The value of a case's source text at env ({name: number}) in real arithmetic at the current
    precision. Raises Undefined or NotReal."""
    return source_eval_real(src, env).v


def source_eval_real(src, env):
    """source_eval as a Real, which carries the exact value of a rational source."""
    engine = _SourceEngine()
    ns = {"v": engine, "p": engine, "Q": engine.rational}
    ns.update({k: Real.of(v) for k, v in env.items()})
    try:
        return Real.of(eval(src, {"__builtins__": {}}, ns))  # noqa: S307 - the generator's own source
    except (ZeroDivisionError, OverflowError, ValueError) as err:
        raise Undefined(str(err)) from None


def source_value(src, env, dps=40):
    """source_eval at dps and at twice dps: None where the input is undefined or leaves the reals on the
    way, or where the two precisions disagree (a pole hidden in rounding)."""
    values = []
    for d in (dps, 2 * dps):
        with mp.workdps(d):
            try:
                values.append(source_eval(src, env))
            except (Undefined, NotReal):
                return None
    a, b = values
    if abs(a - b) > mpmath.mpf(10) ** (-dps * 3 // 4) * (1 + abs(b)):
        return None
    return b


def source_exact(src, env):
    """The exact value (a Fraction) of a rational source at rational env, None where it is undefined."""
    try:
        value = source_eval_real(src, env)
    except (Undefined, NotReal):
        return None
    if value.q is None:
        raise NotAValue("a source that is not rational")
    return value.q


# --- sparse polynomials over the rationals: {exponent tuple: Fraction} ---------------------------


def spoly_trim(a):
    return {m: c for m, c in a.items() if c != 0}


def spoly_add(a, b, scale=1):
    out = dict(a)
    for m, c in b.items():
        out[m] = out.get(m, 0) + scale * c
    return spoly_trim(out)


def spoly_mul(a, b):
    out = {}
    for ma, ca in a.items():
        for mb, cb in b.items():
            m = tuple(i + j for i, j in zip(ma, mb))
            out[m] = out.get(m, 0) + ca * cb
    return spoly_trim(out)


def spoly_pow(a, e, nvars):
    out = {(0,) * nvars: Fraction(1)}
    for _ in range(e):
        out = spoly_mul(out, a)
    return out


def spoly_divide(a, b):
    """a / b when b divides a exactly over the rationals, else None (division by the lexicographically
    leading term, which strictly lowers the leading term of the rest)."""
    if not b:
        raise ZeroDivisionError
    lead_b = max(b)
    quotient, rest = {}, dict(a)
    while rest:
        lead = max(rest)
        shift = tuple(i - j for i, j in zip(lead, lead_b))
        if min(shift) < 0:
            return None
        c = Fraction(rest[lead]) / b[lead_b]
        quotient[shift] = c
        rest = spoly_add(rest, spoly_mul({shift: c}, b), -1)
    return quotient


def spoly_content(a):
    """The gcd of the integer coefficients (0 for the zero polynomial)."""
    g = 0
    for c in a.values():
        if Fraction(c).denominator != 1:
            raise ValueError("a polynomial with a non-integer coefficient")
        g = math.gcd(g, int(c))
    return g


def spoly_specialize(a, keep, values):
    """a as a univariate list (lowest degree first) in variable number ``keep``, the others set to
    values ({index: Fraction})."""
    out = {}
    for m, c in a.items():
        term = Fraction(c)
        for i, e in enumerate(m):
            if i != keep:
                term *= Fraction(values[i]) ** e
        out[m[keep]] = out.get(m[keep], 0) + term
    return poly_trim([out.get(i, Fraction(0)) for i in range(max(out, default=-1) + 1)])


def spoly_coprime(p, q):
    """Whether two integer polynomials (sparse, in any number of variables) have no common factor of
    positive degree. A common factor of positive degree in a variable shows in the univariate gcd in that
    variable at every point of the others that keeps both leading coefficients; so each variable of
    positive degree in both needs one such point where the gcd is a constant."""
    nvars = len(next(iter(p)))
    values = [Fraction(7, 3), Fraction(-11, 5), Fraction(13, 2), Fraction(-17, 4)]
    for keep in range(nvars):
        if all(m[keep] == 0 for m in p) or all(m[keep] == 0 for m in q):
            continue  # no common factor of positive degree in this variable
        for shift in range(len(values)):
            point = {i: values[(i + shift) % len(values)] * (i + 1) for i in range(nvars) if i != keep}
            ps = spoly_specialize(p, keep, point)
            qs = spoly_specialize(q, keep, point)
            if len(ps) - 1 != max(m[keep] for m in p) or len(qs) - 1 != max(m[keep] for m in q):
                continue  # the point lowers a degree
            if len(poly_gcd(ps, qs)) <= 1:
                break
        else:
            return False
    return True


def parse_poly_text(text, names):
    """A polynomial's text as the engine prints it ("2 - 7x1^3 + 3x0^2x1", "x^2-1") as a sparse polynomial
    in the variables ``names`` (in that order)."""
    import re

    index = {nm: i for i, nm in enumerate(names)}
    var = re.compile("|".join(re.escape(nm) for nm in sorted(names, key=len, reverse=True)))
    s = text.replace(" ", "")
    if s == "0":
        return {}
    terms = re.findall(r"[+-]?[^+-]+", s)
    out = {}
    for term in terms:
        sign = -1 if term.startswith("-") else 1
        body = term.lstrip("+-")
        m = re.match(r"\d+", body)
        coeff = int(m.group()) if m else 1
        body = body[m.end():] if m else body
        body = body.lstrip("*")
        exps = [0] * len(names)
        pos = 0
        while pos < len(body):
            vm = var.match(body, pos)
            if not vm:
                raise NotAValue(f"unreadable polynomial text {text!r}")
            pos = vm.end()
            e = 1
            em = re.compile(r"\^(\d+)").match(body, pos)
            if em:
                e = int(em.group(1))
                pos = em.end()
            if body.startswith("*", pos):
                pos += 1
            exps[index[vm.group()]] += e
        key = tuple(exps)
        out[key] = out.get(key, 0) + sign * coeff
    return spoly_trim({k: Fraction(c) for k, c in out.items()})


def spoly_source(a, names):
    """Engine source of a sparse polynomial in the symbols ``names``."""
    terms = []
    for m, c in sorted(a.items()):
        c = Fraction(c)
        factors = [f"p.integer({c.numerator})" if c.denominator == 1 else f"Q({c.numerator}, {c.denominator})"]
        factors += [nm if e == 1 else f"{nm}**{e}" for nm, e in zip(names, m) if e]
        terms.append("*".join(factors))
    return "(" + " + ".join(terms) + ")" if terms else "p.integer(0)"


def rational_root(p):
    """A rational root of the polynomial p (Fractions, lowest degree first), or None. A root r = u/w in
    lowest terms of an integer polynomial has w dividing the leading coefficient, so lead·r rounds to an
    integer that gives it exactly; each real root is isolated first."""
    p = poly_trim(p)
    if len(p) < 2:
        return None
    scale = 1
    for c in p:
        scale = scale * c.denominator // math.gcd(scale, c.denominator)
    p = [c * scale for c in p]
    if p[0] == 0:
        return Fraction(0)
    lead = abs(p[-1])
    for lo, hi in isolate_real_roots(p, Fraction(1, 8 * lead * (1 + root_bound(p)))):
        for m in range(math.floor(lo * lead), math.ceil(hi * lead) + 1):
            r = Fraction(m) / lead
            if poly_eval(p, r) == 0:
                return r
    return None
