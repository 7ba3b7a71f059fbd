// The module's only exported symbol.

#include "module/init.hpp"

PyMODINIT_FUNC PyInit_veltrane(void) { return veltrane::py::init_module(); }
