"""A short tour of the veltrane Python module: what it is, what it offers,
and how an engine failure reaches Python."""

import veltrane

print("veltrane", veltrane.version())
print("build features:", ", ".join(k for k, v in sorted(veltrane._build_features().items()) if v))

names = veltrane.__all__
classes = [n for n in names if isinstance(getattr(veltrane, n), type)
           and not issubclass(getattr(veltrane, n), BaseException)]
errors = [n for n in names if isinstance(getattr(veltrane, n), type)
          and issubclass(getattr(veltrane, n), BaseException)]
print(f"{len(names)} names: {len(classes)} classes, {len(errors)} exception types")

print("every coded failure is a ValueError:", issubclass(veltrane.DiffError, ValueError))
print("the matrix family shares a base:", issubclass(veltrane.EigenError, veltrane.MatrixError))
