"""ExprPool: the builder methods, their argument conversions and errors, the
context-manager protocol, and saving and loading the pool file."""

import fractions
import os
import re
import subprocess
import sys
import types

import pytest

import veltrane
from veltrane import Domain, ExprPool


@pytest.fixture
def p():
    return ExprPool()


def test_symbols_are_named_by_name_domain_and_commutativity(p):
    x = p.symbol("x")
    assert p.symbol("x") == x
    assert p.symbol(name="x", domain="real", commutative=True) == x
    assert p.symbol("x", "integer") != x
    assert p.symbol("x", Domain.Integer) == p.symbol("x", "integer")
    assert p.symbol("x", commutative=False) != x
    assert p.symbol("x", commutative=None) == x
    assert x.node() == ["symbol", "x"]


@pytest.mark.parametrize("kwargs, message", [
    ({"name": 1}, "argument 'name': 'int' object cannot be converted to 'str'"),
    ({"name": "x", "commutative": 1}, "argument 'commutative': 'int' object cannot be converted to 'bool'"),
])
def test_symbol_argument_errors(p, kwargs, message):
    with pytest.raises(TypeError) as info:
        p.symbol(**kwargs)
    assert str(info.value) == message


def test_commutative_is_converted_before_the_domain(p):
    with pytest.raises(TypeError, match="^argument 'commutative'"):
        p.symbol("x", 3, "no")


def test_without_context_frames_the_package_layer_is_not_asked(p, monkeypatch):
    asked = []
    fake = types.ModuleType("veltrane._context")
    fake.active_domain = lambda: asked.append(1) or "integer"
    monkeypatch.setitem(sys.modules, "veltrane._context", fake)
    assert p.symbol("n") == p.symbol("n", "real")
    assert asked == []


def test_commutative_accepts_a_numpy_bool():
    np = pytest.importorskip("numpy")
    p = ExprPool()
    assert p.symbol("a", commutative=np.bool_(False)) == p.symbol("a", commutative=False)


@pytest.mark.parametrize("value, text", [
    (10**40, "1" + "0" * 40),
    (-(2**63) - 1, str(-(2**63) - 1)),
    (True, "1"),
    ("12", "12"),
    (" -12 ", "-12"),
    ("+7", "7"),
    ("1 000", "1000"),
    ("1_000", "1000"),
    (fractions.Fraction(6, 3), "2"),
])
def test_integer_accepts_exact_integers(p, value, text):
    assert p.integer(value).node() == ["integer", text]


def test_integer_beyond_the_decimal_text_limit_of_the_interpreter(p):
    # str() of this int raises in the interpreter; the conversion does not need it.
    assert p.integer(10**5000).node() == ["integer", "1" + "0" * 5000]
    text = p.integer(-(7**7000)).node()[1]
    limit = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(0)
    try:
        assert text == str(-(7**7000))
    finally:
        sys.set_int_max_str_digits(limit)


class _IntWithOtherMethods(int):
    def bit_length(self):
        return 1

    def to_bytes(self, *args, **kwargs):
        raise AssertionError("the conversion reads the int's value, not its methods")


# Each side of a 64-bit word and of the sign, several words, and an int
# subclass whose methods say otherwise: the pool's decimal text shows what
# was read, and the coefficients come back as the same ints.
@pytest.mark.parametrize("value", [
    2**63 - 1, -(2**63), 2**63, -(2**63) - 1, 2**64 - 1, 2**64, -(2**64) + 1, -(2**64), -(2**64) - 1,
    2**127, -(2**128), 2**320 - 1, -(2**320), 3**500, -(3**500) + 1, _IntWithOtherMethods(-(2**100) - 3),
])
def test_integers_beyond_a_word_convert_exactly_both_ways(p, value):
    value_text = str(int(value))
    assert p.integer(value).node() == ["integer", value_text]
    coefficients = [value, -value, value + 1, 0]
    assert veltrane.UniPoly.from_coefficients(coefficients, p.symbol("x")).coefficients() == coefficients[:3]


@pytest.mark.parametrize("value, shown", [
    (2.0, "2.0"), ("--1", "--1"), ("", ""), ("_1", "_1"), ("1-", "1-"), ("1.5", "1.5"), ("x", "x"),
    (None, "None"), ("١٢", "١٢"),
])
def test_integer_refuses_other_texts(p, value, shown):
    with pytest.raises(OverflowError) as info:
        p.integer(value)
    assert str(info.value) == "integer literal out of range or invalid: " + shown


def test_integer_passes_on_the_failure_of_str(p):
    class Broken:
        def __str__(self):
            raise KeyError("no text")

    with pytest.raises(KeyError):
        p.integer(Broken())


def test_rational(p):
    assert p.rational(6, -4).node() == ["rational", "-3", "2"]
    assert p.rational(4, 2).node() == ["rational", "2", "1"]
    assert p.rational(4, 2) != p.integer(2)
    assert p.rational(2**70, 2**69).node() == ["rational", "2", "1"]
    with pytest.raises(ZeroDivisionError) as info:
        p.rational(1, 0)
    assert str(info.value) == "pool.rational(p, q) needs a non-zero denominator"
    # p and q are converted later and get no argument prefix.
    with pytest.raises(OverflowError, match="^integer literal out of range or invalid: q$"):
        p.rational(1, "q")


def test_float(p):
    assert p.float(0.1) == p.float(0.1, None) == p.float(0.1, 53)
    assert p.float(0.1).node() == ["float", "1.0000000000000001e-1"]
    assert p.float(3) == p.float(3.0)
    assert p.float(fractions.Fraction(1, 4)) == p.float(0.25)
    assert p.float(0.1, 24) != p.float(0.1)
    assert p.float(0.5, 16777216).node_tag() == "other"


@pytest.mark.parametrize("args, error, message", [
    ((0.1, 0), ValueError, "precision must be between 1 and 16777216 bits (got 0)"),
    ((0.1, 16777217), ValueError, "precision must be between 1 and 16777216 bits (got 16777217)"),
    ((0.1, -1), OverflowError, None),
    ((0.1, 2**32), OverflowError, None),
    (("0.1",), TypeError, "argument 'value': must be real number, not str"),
    ((0.1, 2.0), TypeError, "argument 'prec': 'float' object cannot be interpreted as an integer"),
])
def test_float_errors(p, args, error, message):
    p.symbol("first")
    with pytest.raises(error) as info:
        p.float(*args)
    if message is not None:
        assert str(info.value) == message
    # A failed call adds no node: the next new node gets id 1.
    assert hash(p.symbol("second")) == id_hash(1)


def id_hash(n):
    """The hash of the Expr with id n (a function of the id alone)."""
    q = ExprPool()
    return hash([q.symbol(f"s{i}") for i in range(n + 1)][n])


def test_add_and_mul(p):
    x, y = p.symbol("x"), p.symbol("y")
    assert p.add([y, x]) == p.add([x, y]) == p.add((x, y))
    assert p.add([x]).node() == ["add", [x]]
    # Empty sums and products are the numbers 0 and 1, not nodes without arguments.
    assert p.add([]).node() == ["integer", "0"]
    assert p.mul([]).node() == ["integer", "1"]
    assert p.add([p.add([x, y]), x]).node() == ["add", [x, x, y]]
    a, b = p.symbol("a", commutative=False), p.symbol("b", commutative=False)
    assert p.mul([b, a]) != p.mul([a, b])
    assert p.mul([b, a]).node() == ["mul", [b, a]]


@pytest.mark.parametrize("method", ["add", "mul", "pred_and", "pred_or"])
@pytest.mark.parametrize("bad, message", [
    (lambda x: [x, 1], "argument 'args': 'int' object cannot be converted to 'Expr'"),
    (lambda x: "xy", "argument 'args': Can't extract `str` to `Vec`"),
    (lambda x: x, "argument 'args': 'Expr' object cannot be converted to 'Sequence'"),
    (lambda x: {x}, "argument 'args': 'set' object cannot be converted to 'Sequence'"),
])
def test_sequence_arguments(p, method, bad, message):
    x = p.symbol("x")
    with pytest.raises(TypeError) as info:
        getattr(p, method)(bad(x))
    assert str(info.value) == message


def test_func_keeps_its_arguments_as_given(p):
    x, y = p.symbol("x"), p.symbol("y")
    assert p.func("f", [y, x]).node() == ["func", "f", [y, x]]
    assert p.func("f", [y, x]) != p.func("f", [x, y])
    assert p.func("g", []).node() == ["func", "g", []]
    with pytest.raises(TypeError, match="^argument 'name'"):
        p.func(None, [x])


def test_predicates_quantifiers_and_big_o(p):
    x, y = p.symbol("x"), p.symbol("y")
    for method, word in [("lt", "lt"), ("le", "le"), ("gt", "gt"), ("ge", "ge"), ("pred_eq", "eq"),
                         ("pred_ne", "ne")]:
        assert getattr(p, method)(x, y).node() == ["predicate", word, [x, y]]
    lt = p.lt(x, y)
    assert p.pred_and([lt, x]).node() == ["predicate", "and", [lt, x]]
    assert p.pred_or([x, lt]).node() == ["predicate", "or", [x, lt]]
    assert p.pred_not(lt).node() == ["predicate", "not", [lt]]
    assert p.pred_true().node() == ["predicate", "true", []]
    assert p.pred_false().node() == ["predicate", "false", []]
    assert p.forall(x, lt).node() == ["forall", x, lt]
    assert p.exists(var=x, body=lt).node() == ["exists", x, lt]
    assert p.big_o(x).node() == ["big_o", x]
    with pytest.raises(TypeError) as info:
        p.lt(x, 1)
    assert str(info.value) == "argument 'b': 'int' object cannot be converted to 'Expr'"


def test_canonical_symbols(p):
    assert p.pos_infinity() == p.symbol("\u221e", "positive")
    assert p.imaginary_unit() == p.symbol("I", "complex")


def test_foreign_expressions_are_refused(p):
    x = p.symbol("x")
    z = ExprPool().symbol("z")
    calls = [
        lambda: p.add([x, z]), lambda: p.mul([z]), lambda: p.func("f", [z]), lambda: p.pred_and([x, z]),
        lambda: p.lt(x, z), lambda: p.pred_not(z), lambda: p.forall(z, x), lambda: p.big_o(z),
    ]
    for call in calls:
        with pytest.raises(veltrane.PoolError) as info:
            call()
        assert str(info.value) == ("expressions belong to different ExprPool instances; combine only symbols "
                                   "and values created from the same pool")
        assert not hasattr(info.value, "code")


@pytest.mark.parametrize("call, message", [
    (lambda p: p.symbol(), "ExprPool.symbol() missing 1 required positional argument: 'name'"),
    (lambda p: p.symbol("x", colour=1), "ExprPool.symbol() got an unexpected keyword argument 'colour'"),
    (lambda p: p.symbol("x", name="y"), "ExprPool.symbol() got multiple values for argument 'name'"),
    (lambda p: p.add(), "ExprPool.add() missing 1 required positional argument: 'args'"),
    (lambda p: p.rational(1), "ExprPool.rational() missing 1 required positional argument: 'q'"),
    (lambda p: p.float(1.0, 2, 3), "ExprPool.float() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda p: p.__exit__(None, None), "ExprPool.__exit__() missing 1 required positional argument: '_exc_tb'"),
    (lambda p: ExprPool(1), "ExprPool() takes 0 positional arguments but 1 was given"),
])
def test_signature_errors(p, call, message):
    with pytest.raises(TypeError) as info:
        call(p)
    assert str(info.value) == message


def test_method_signatures_and_docstrings():
    assert ExprPool.symbol.__text_signature__ == "($self, name, domain=None, commutative=None)"
    assert ExprPool.load_from.__text_signature__ == "(path)"
    assert ExprPool.add.__doc__.startswith("Build an addition node")
    assert ExprPool.integer.__doc__ is None


def test_context_manager():
    with ExprPool() as q:
        assert isinstance(q, ExprPool)
        assert q.__exit__(None, None, None) is False
    with pytest.raises(KeyError):
        with ExprPool():
            raise KeyError("not suppressed")


def test_save_and_load_keep_every_id(p, tmp_path):
    x, y = p.symbol("x"), p.symbol("y", "positive")
    exprs = [x, y, x + y * 3, x ** 0.5, p.rational(-2, 7), p.func("f", [x, y]), p.lt(x, y), -x]
    path = str(tmp_path / "pool.vltp")
    assert p.save_to(path) is None
    q = ExprPool.load_from(path)
    assert isinstance(q, ExprPool) and q is not p
    x2, y2 = q.symbol("x"), q.symbol("y", "positive")
    again = [x2, y2, x2 + y2 * 3, x2 ** 0.5, q.rational(-2, 7), q.func("f", [x2, y2]), q.lt(x2, y2), -x2]
    for old, new in zip(exprs, again):
        assert hash(new) == hash(old) and repr(new) == repr(old)
        assert new != old  # same id, but another pool
    assert p.load_from(path) is not q  # also callable on an instance


def test_pool_file_errors(p, tmp_path):
    with pytest.raises(FileNotFoundError) as info:
        ExprPool.load_from("missing")
    assert str(info.value) == "pool file not found: missing"
    bad = tmp_path / "bad.vltp"
    bad.write_bytes(b"not a pool file at all")
    with pytest.raises(veltrane.IoError) as info:
        ExprPool.load_from(str(bad))
    assert info.value.code == "E-IO-002"
    with pytest.raises(veltrane.IoError) as info:
        p.save_to(str(tmp_path / "no such dir" / "pool.vltp"))
    assert info.value.code == "E-IO-001"
    with pytest.raises(TypeError, match="^argument 'path': 'PosixPath' object cannot be converted to 'str'$"):
        p.save_to(tmp_path / "pool.vltp")
    # A NUL would cut the name the system sees: refused, and nothing is written.
    with pytest.raises(ValueError, match="^embedded null byte$"):
        p.save_to(str(tmp_path / "a") + "\0b")
    with pytest.raises(ValueError, match="^embedded null byte$"):
        ExprPool.load_from(str(tmp_path / "a") + "\0b")
    assert os.listdir(tmp_path) == ["bad.vltp"]


def test_save_never_writes_through_a_planted_temporary(p, tmp_path):
    p.symbol("x")
    target, victim = tmp_path / "t.vltp", tmp_path / "victim"
    victim.write_bytes(b"precious")
    os.symlink(victim, str(target) + ".tmp")
    with pytest.raises(veltrane.IoError) as info:
        p.save_to(str(target))
    assert info.value.code == "E-IO-001"
    assert victim.read_bytes() == b"precious" and not target.exists()
    os.remove(str(target) + ".tmp")
    p.save_to(str(target))
    assert ExprPool.load_from(str(target)).symbol("x") is not None


def test_save_refuses_targets_that_are_not_regular_files_and_leaves_nothing(p, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "dir").mkdir()
    victim = tmp_path / "victim"
    victim.write_bytes(b"precious")
    os.symlink(victim, tmp_path / "link")
    for path in ["dir/", "dir", "", "link", "new/", "/"]:
        with pytest.raises(veltrane.IoError) as info:
            p.save_to(path)
        assert info.value.code == "E-IO-001", path
    assert sorted(os.listdir(tmp_path)) == ["dir", "link", "victim"]
    assert os.listdir(tmp_path / "dir") == [] and victim.read_bytes() == b"precious"


@pytest.mark.parametrize("name", ["a\nb", "a\rb", "a\0b", "\a", "x\t", "x\x7f", "x\x85", "ab\u202ecd", "\u2066x",
                                  "\u200f", "\u2028"])
def test_names_with_control_or_bidi_characters_are_refused(p, name):
    code = "U+%04X" % next(ord(c) for c in name if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F or ord(c) > 0x2000)
    message = f"symbol name must not contain control or bidirectional formatting characters (found {code})"
    with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
        p.symbol(name)
    with pytest.raises(ValueError, match="^function name must not contain"):
        p.func(name, [p.symbol("x")])


def test_printable_unicode_names_render_unchanged(p, tmp_path):
    x = p.symbol("y\u00e9\u03c0_1")
    e = p.func("f\u00e9", [x]) + 1
    assert "y\u00e9\u03c0_1" in str(e) and "f\u00e9" in str(e)
    path = str(tmp_path / "u.vltp")
    p.save_to(path)
    assert str(ExprPool.load_from(path).symbol("y\u00e9\u03c0_1")) == str(x)


def _one_symbol_file(name: bytes, domain=0):
    import struct
    return (b"VLTP" + struct.pack("<IIQ", 5, 0, 1) + bytes([0, domain, 1]) + struct.pack("<I", len(name)) + name)


def test_a_pool_file_with_a_control_character_in_a_function_name_is_refused(tmp_path):
    import struct
    path = tmp_path / "evil.vltp"
    for name in [b"a\nb", b"a\x00b", "x\u202e".encode()]:
        path.write_bytes(b"VLTP" + struct.pack("<IIQ", 5, 0, 1) + bytes([7]) + struct.pack("<I", len(name)) + name
                         + struct.pack("<I", 0))
        with pytest.raises(veltrane.IoError) as info:
            ExprPool.load_from(str(path))
        assert info.value.code == "E-IO-005"
        # A symbol may hold such a name (a component's ports carry its
        # name): the file gives it back.
        path.write_bytes(_one_symbol_file(name))
        ExprPool.load_from(str(path)).save_to(str(tmp_path / "again.vltp"))
        assert (tmp_path / "again.vltp").read_bytes() == path.read_bytes()
    path.write_bytes(_one_symbol_file(b"ok"))
    assert str(ExprPool.load_from(str(path)).symbol("ok")) == "ok"


def test_pool_file_fields_are_read_in_order(tmp_path):
    # A Symbol record whose domain byte is bad and which ends right after it.
    path = tmp_path / "short.vltp"
    path.write_bytes(_one_symbol_file(b"")[:-5])
    with pytest.raises(veltrane.IoError) as info:
        ExprPool.load_from(str(path))
    assert info.value.code == "E-IO-004"
    import struct
    path.write_bytes(b"VLTP" + struct.pack("<IIQ", 5, 0, 1) + bytes([0, 6]))
    with pytest.raises(veltrane.IoError) as info:
        ExprPool.load_from(str(path))
    assert info.value.code == "E-IO-006" and "unknown domain tag 6" in str(info.value)
    path.write_bytes(b"VLTP" + struct.pack("<IIQ", 5, 0, 1) + bytes([14]))
    with pytest.raises(veltrane.IoError) as info:
        ExprPool.load_from(str(path))
    assert info.value.code == "E-IO-007"


def test_a_long_path_is_not_echoed_whole(p):
    with pytest.raises(FileNotFoundError) as info:
        ExprPool.load_from("a" * 10_000_000)
    assert len(str(info.value)) < 600 and str(info.value).startswith("pool file not found: aaa")


# Under a limit of the address space the process has plus 1 GiB, a pool of
# 200k nodes and a parallel simplification of a 20k-term sum succeed: the
# pool reserves address space as its tables grow, not all at once.
ADDRESS_LIMIT_SCRIPT = """
import resource, veltrane
size = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmSize:")) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + (1 << 30), resource.RLIM_INFINITY))
p = veltrane.ExprPool()
terms = [p.integer(k) * p.symbol(f"t{k}") for k in range(1, 100001)]
total = p.add(terms)
part = p.add(terms[:20000])
doubled = veltrane.simplify_par(part + part).value
again = veltrane.simplify_par(p.add([p.integer(2 * k) * p.symbol(f"t{k}") for k in range(1, 20001)])).value
print(len(total.node()[1]), doubled == again, len(doubled.node()[1]))
"""


def test_a_large_pool_fits_under_an_address_space_limit():
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(veltrane.__file__)))
    out = subprocess.run([sys.executable, "-c", ADDRESS_LIMIT_SCRIPT], env=env, capture_output=True, text=True,
                         timeout=300)
    assert (out.returncode, out.stdout, out.stderr) == (0, "100000 True 20000\n", "")
