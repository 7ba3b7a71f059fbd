"""Experimental entry points of veltrane, gathered in one namespace.

Every name here is the very object of the same name in ``veltrane``; the
namespace marks these interfaces as not yet settled.
"""

import veltrane as _v

_NAMES = (
    "integrate_parallel_risch", "ParallelRischResult",
    "puiseux_series", "PuiseuxExpansion",
    "q_zeilberger", "QZeilbergerCertificate", "QRootOfUnitySpecialization",
    "telescope2d", "Telescoping2dCertificate",
    "telescope_md", "TelescopingMdCertificate",
    "lambert_w", "digamma", "bessel_j0", "bessel_j1", "heaviside", "dirac_delta",
    "laplace_transform", "inverse_laplace_transform",
    "fourier_transform", "inverse_fourier_transform",
    "z_transform", "inverse_z_transform", "transform_side_conditions",
    "coefficient_asymptotics", "AsymptoticReport",
    "Fps",
)

for _name in _NAMES:
    globals()[_name] = getattr(_v, _name)

__all__ = list(_NAMES)

del _name
