"""The LaTeX and Unicode texts of an Expr and the two plot exporters."""

import pytest

import veltrane
from veltrane import ExprPool


@pytest.fixture
def p():
    return ExprPool()


def nested(p, depth):
    e = p.symbol("x")
    for _ in range(depth - 1):
        e = p.func("f", [e])
    return e


def test_display_texts(p):
    x = p.symbol("x")
    assert veltrane.sqrt(x).display_unicode() == "√x"
    assert veltrane.sin(x).display_latex() == r"\sin\!\left(x\right)"
    deep = nested(p, 2049)
    for render in (deep.display_latex, deep.display_unicode):
        with pytest.raises(veltrane.DepthLimitError):
            render()


def test_plot_dot(p):
    x = p.symbol("x")
    text = veltrane.plot_dot(x)
    assert text.startswith("digraph expr {") and "->" not in text
    assert veltrane.plot_dot(expr=x + 1).count("->") == 2
    with pytest.raises(veltrane.DepthLimitError):
        veltrane.plot_dot(nested(p, 2049))


def test_plot_svg_parameters(p):
    x = p.symbol("x")
    svg = veltrane.plot_svg(veltrane.sin(x), x, 0, 1)
    assert 'width="640"' in svg and 'height="400"' in svg
    assert veltrane.plot_svg(x, x, 0, 1, n_pts=0).startswith("<svg")
    small = veltrane.plot_svg(x, x, 0.0, 1.0, width=10, height=20, n_pts=3, padding=0)
    assert small.startswith('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20" viewBox="0 0 10 20">')
    with pytest.raises(ValueError, match=r"^n_pts must be at most 10000000 \(got 10000001\)$"):
        veltrane.plot_svg(nested(p, 2049), x, 0, 1, n_pts=10_000_001)
    with pytest.raises(OverflowError):
        veltrane.plot_svg(x, x, 0, 1, width=-1)
    with pytest.raises(TypeError, match="argument 'lo'"):
        veltrane.plot_svg(x, x, "a", 1)
    with pytest.raises(veltrane.DepthLimitError):
        veltrane.plot_svg(nested(p, 2049), x, 0, 1)


def test_names_reach_every_renderer_clean(p):
    # Control and bidirectional formatting characters are refused when a
    # name is made, so no renderer ever receives one; printable names pass
    # through every renderer unchanged.
    name = "y\u00e9\u03c0"
    e = p.func("f\u00e9", [p.symbol(name)])
    for text in (str(e), e.display_unicode(), e.display_latex(), veltrane.plot_dot(e)):
        assert name in text
        assert not any(ord(c) < 0x20 and c != "\n" for c in text)
    for bad in ("x\ny", "x\0", "x\u202e"):
        with pytest.raises(ValueError):
            p.symbol(bad)
