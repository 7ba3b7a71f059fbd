"""The 41 exception classes: names, hierarchy and attributes."""

import pytest

import veltrane

EXCEPTIONS = [
    "VeltraneError",
    "ConversionError",
    "DomainError",
    "DiffError",
    "PoolError",
    "AssumptionError",
    "DepthLimitError",
    "IntegrationError",
    "SeriesError",
    "LimitError",
    "MatrixError",
    "EigenError",
    "LinearAlgebraError",
    "ModularError",
    "OdeError",
    "DaeError",
    "JitError",
    "SolverError",
    "HomotopyError",
    "CudaError",
    "IoError",
    "ParseError",
    "FactorError",
    "ResultantError",
    "SparseInterpError",
    "SparseGcdError",
    "RealRootError",
    "LatticeError",
    "PslqError",
    "CadError",
    "ValidatedError",
    "SosError",
    "SumError",
    "ProductError",
    "HolonomicError",
    "NumberTheoryError",
    "LinearRecurrenceError",
    "RsolveError",
    "DiophantineError",
    "ParamGroebnerError",
    "BudgetExceededError",
]


@pytest.mark.parametrize("name", EXCEPTIONS)
def test_exception_class_names_and_bases(name):
    cls = getattr(veltrane, name)
    assert cls.__name__ == "Py" + name
    assert cls.__qualname__ == "Py" + name
    assert cls.__module__ == "veltrane"
    assert cls.__doc__ is None
    assert issubclass(cls, veltrane.VeltraneError)
    assert issubclass(cls, ValueError)
    if name == "VeltraneError":
        assert cls.__bases__ == (ValueError,)
    elif name in ("EigenError", "LinearAlgebraError"):
        assert cls.__bases__ == (veltrane.MatrixError,)
    else:
        assert cls.__bases__[0] is veltrane.VeltraneError


def test_exceptions_are_registered_in_order():
    assert veltrane.__all__[246:287] == EXCEPTIONS


def test_matrix_family():
    assert not issubclass(veltrane.EigenError, veltrane.LinearAlgebraError)
    assert not issubclass(veltrane.LinearAlgebraError, veltrane.EigenError)
    with pytest.raises(veltrane.MatrixError):
        raise veltrane.EigenError("x")


def test_instance_made_in_python_has_no_code_attributes():
    e = veltrane.SolverError("only a message")
    assert e.args == ("only a message",)
    for attribute in ("code", "remediation", "span"):
        assert not hasattr(e, attribute)


def test_errors_cut_long_quoted_arguments():
    pool = veltrane.ExprPool()
    x = pool.symbol("x")
    long_name = "f" * 10_000_000
    with pytest.raises(veltrane.VeltraneError) as info:
        veltrane.diff_forward(pool.func(long_name, [x]), x)
    text = str(info.value)
    assert len(text) < 1000 and "fff\u2026fff" in text
    with pytest.raises(TypeError) as info:
        veltrane.simplify(x, **{"k" * 10_000_000: 1})
    assert len(str(info.value)) < 600 and str(info.value).startswith("simplify() got an unexpected keyword")
    with pytest.raises(OverflowError) as info:
        pool.integer("1" * 10_000_000 + "x")
    assert len(str(info.value)) < 600
