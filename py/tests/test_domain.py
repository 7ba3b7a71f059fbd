"""Domain: its six values, texts, integer conversion and comparison, and the
domain words ExprPool.symbol accepts."""

import pytest

from veltrane import Domain, ExprPool

# (value, repr, str, int)
DOMAINS = [
    (Domain.Real, "Domain.Real", "real", 0),
    (Domain.Complex, "Domain.Complex", "complex", 1),
    (Domain.Integer, "Domain.Integer", "integer", 2),
    (Domain.Positive, "Domain.Positive", "positive", 3),
    (Domain.NonNegative, "Domain.NonNegative", "nonneg", 4),
    (Domain.NonZero, "Domain.NonZero", "nonzero", 5),
]


@pytest.mark.parametrize("domain, rep, text, number", DOMAINS)
def test_texts_and_integer(domain, rep, text, number):
    assert repr(domain) == rep
    assert str(domain) == text
    assert int(domain) == number
    assert domain == number and number == domain and domain != number + 1
    # Each str() text names its own domain again.
    p = ExprPool()
    assert p.symbol("x", text) == p.symbol("x", domain)


def test_the_values_are_fixed_objects():
    assert Domain.Integer is Domain.Integer
    assert Domain.Integer == Domain.Integer and Domain.Integer != Domain.Real
    assert [d for d, *_ in DOMAINS] == [getattr(Domain, n) for n in
                                       ("Real", "Complex", "Integer", "Positive", "NonNegative", "NonZero")]


def test_comparisons_python_cannot_make():
    assert (Domain.Integer == 2.0) is False  # a float has no __index__
    assert (Domain.Real == "real") is False
    assert Domain.Real != "real"
    with pytest.raises(TypeError):
        Domain.Real < Domain.Complex
    with pytest.raises(TypeError):
        hash(Domain.Real)
    with pytest.raises(TypeError):
        {Domain.Real}


@pytest.mark.parametrize("word, domain", [
    ("complex", Domain.Complex),
    ("integer", Domain.Integer),
    ("positive", Domain.Positive),
    ("nonneg", Domain.NonNegative),
    ("nonnegative", Domain.NonNegative),
    ("nonzero", Domain.NonZero),
    ("real", Domain.Real),
    # The comparison is exact; any other text is Real, never an error.
    ("Integer", Domain.Real),
    (" integer", Domain.Real),
    ("integer ", Domain.Real),
    ("", Domain.Real),
    ("whole", Domain.Real),
])
def test_domain_words(word, domain):
    p = ExprPool()
    assert p.symbol("x", word) == p.symbol("x", domain)


@pytest.mark.parametrize("bad", [3, 2.0, b"integer", None.__class__])
def test_other_domain_values_are_refused(bad):
    with pytest.raises(TypeError) as info:
        ExprPool().symbol("x", bad)
    assert str(info.value) == "domain must be a str (e.g. 'real') or veltrane.Domain"
