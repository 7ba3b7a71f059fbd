# The tests import the package from the source tree (py/), where the build
# places the extension module beside the package's __init__.py.
import os
import sys

PACKAGE_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if PACKAGE_PARENT not in sys.path:
    sys.path.insert(0, PACKAGE_PARENT)


import pytest  # noqa: E402 - after the path is set


@pytest.fixture
def caught_panic():
    """Runs f and returns the exception it raised, which must be the module's
    panic exception: not an Exception, so `except Exception` cannot swallow it."""
    def run(f):
        try:
            f()
        except Exception:  # noqa: BLE001 - the point is that this does not catch it
            raise AssertionError("an Exception, not the panic")
        except BaseException as e:  # noqa: BLE001
            return e
        raise AssertionError("no exception")
    return run
