"""Loads the veltrane extension module and puts it in place of this package.

``import veltrane`` gives the extension module itself: this file loads
``veltrane.abi3.so`` from its own directory under the name "veltrane", makes
the directory the module's ``__path__`` (so the pure-Python submodules of the
package import as ``veltrane.<name>``) and leaves the module in
``sys.modules``, where the import statement picks it up.

``veltrane.context``, ``veltrane.Budget`` and ``veltrane.experimental`` are
resolved on first use by the module's ``__getattr__``, so their submodules
are not imported by ``import veltrane`` itself.
"""

import importlib.machinery
import importlib.util
import os
import sys


# Attribute name -> (submodule, name in it); None: the submodule itself.
_LAZY = {
    "context": ("_context", "context"),
    "Budget": ("_context", "Budget"),
    "experimental": ("experimental", None),
}


def _lazy_attribute(name):
    try:
        submodule, attribute = _LAZY[name]
    except KeyError:
        raise AttributeError(f"module 'veltrane' has no attribute '{name}'") from None
    loaded = importlib.import_module("veltrane." + submodule)
    return loaded if attribute is None else getattr(loaded, attribute)


def _load():
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "veltrane.abi3.so")
    loader = importlib.machinery.ExtensionFileLoader("veltrane", path)
    spec = importlib.util.spec_from_file_location("veltrane", path, loader=loader)
    if spec is None:
        raise ImportError("cannot load the veltrane extension module from " + path)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    module.__path__ = [here]
    module.__getattr__ = _lazy_attribute
    sys.modules["veltrane"] = module
    return module


_load()
