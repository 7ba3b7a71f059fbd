"""Loads the veltrane extension module and puts it in place of this package.

``import veltrane`` gives the extension module itself: this file loads
``veltrane.abi3.so`` from its own directory under the name "veltrane", makes
the directory the module's ``__path__`` (so the pure-Python submodules of the
package import as ``veltrane.<name>``) and leaves the module in
``sys.modules``, where the import statement picks it up.
"""

import importlib.machinery
import importlib.util
import os
import sys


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
    sys.modules["veltrane"] = module
    return module


_load()
