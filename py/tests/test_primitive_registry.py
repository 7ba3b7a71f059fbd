"""PrimitiveRegistry: the reporting view of the function registry."""

import pytest

import veltrane
from veltrane import PrimitiveRegistry

KEYS = {"simplify", "diff_forward", "diff_reverse", "numeric_f64", "numeric_ball", "lower_llvm", "lean_theorem",
        "taylor_model"}
HEADER = "| Primitive | simplify | diff_fwd | diff_rev | numeric_f64 | numeric_ball | lower_llvm | lean | taylor_model |"


@pytest.fixture(scope="module")
def registry():
    # Building one probes every primitive: share it across the tests.
    return PrimitiveRegistry()


def test_names_are_registry_names(registry):
    for name in ("diracdelta", "Ei", "EllipticK", "trigamma"):
        assert registry.is_registered(name)
    assert registry.is_registered(name="sin")
    for python_name in ("dirac_delta", "exp_integral_ei", "elliptic_k", "Sin", ""):
        assert not registry.is_registered(python_name)
    with pytest.raises(TypeError, match="argument 'name'"):
        registry.is_registered(1)


def test_capabilities(registry):
    unknown = registry.capabilities("no_such_function")
    assert set(unknown) == KEYS and not any(unknown.values())
    sin = registry.capabilities("sin")
    assert set(sin) == KEYS
    assert sin["diff_forward"] and sin["diff_reverse"] and sin["numeric_f64"]
    assert sin["lower_llvm"] is False


def test_coverage_report_agrees_with_capabilities(registry):
    report = registry.coverage_report()
    names = [row["name"] for row in report]
    assert len(names) == 50 and names[0] == "Chi" and names[-1] == "trigamma"
    assert names == sorted(names, key=lambda s: s.encode())
    assert all(set(row) == KEYS | {"name"} and row["lower_llvm"] is False for row in report)
    assert all(registry.is_registered(n) for n in names)
    assert repr(registry) == f"PrimitiveRegistry({len(report)} primitives)"

    text = registry.coverage_report_markdown()
    lines = text.split("\n")
    assert not text.endswith("\n")
    assert lines[0] == HEADER and lines[1] == "|---|---|---|---|---|---|---|---|---|"
    assert len(lines) == len(report) + 2
    order = ["simplify", "diff_forward", "diff_reverse", "numeric_f64", "numeric_ball", "lower_llvm",
             "lean_theorem", "taylor_model"]
    for line, row in zip(lines[2:], report):
        caps = registry.capabilities(row["name"])
        marks = " | ".join("✓" if caps[k] else "✗" for k in order)
        assert line == f"| {row['name']} | {marks} |"


def test_two_objects_report_alike(registry):
    other = PrimitiveRegistry.default_registry()
    assert type(other) is PrimitiveRegistry and other is not registry
    assert other.coverage_report() == registry.coverage_report()
