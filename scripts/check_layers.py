#!/usr/bin/env python3
"""Checks the layering of the engine's modules.

The layer order lives in core/layers.txt (lowest first, one module per line).
Every directory under core/src/ is a module and must be listed there. A
quoted #include in a module may name a header of the same module or of a
module listed before it; an include of a later module, of a file outside
core/src/ or of one that does not exist is reported. docs/ARCHITECTURE.md
must describe the modules in the same order: its "## <module>" sections,
read from the top, name exactly the listed modules.

Exit status 0 when everything holds, 1 with one line per fault otherwise.
Usage: check_layers.py [repository root]
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SECTION = re.compile(r"^## ([A-Za-z_][A-Za-z0-9_]*)\b")


def read_layers(path):
    layers = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            name = line.split("#", 1)[0].strip()
            if not name:
                continue
            if name in layers:
                raise SystemExit(f"{path}:{number}: module {name} listed twice")
            layers.append(name)
    return layers


def resolve(src, including_file, target):
    """The path of target relative to src, or None when it is not under src."""
    candidates = [os.path.join(src, target), os.path.join(os.path.dirname(including_file), target)]
    for candidate in candidates:
        candidate = os.path.normpath(candidate)
        if os.path.isfile(candidate):
            rel = os.path.relpath(candidate, src)
            return None if rel.startswith("..") else rel
    return None


def check_includes(src, layers, faults):
    rank = {name: i for i, name in enumerate(layers)}
    modules = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    for module in modules:
        if module not in rank:
            faults.append(f"core/src/{module}/: module missing from core/layers.txt")
    for name in layers:
        if name not in modules:
            faults.append(f"core/layers.txt: {name} has no directory under core/src/")
    for dirpath, _, files in os.walk(src):
        for file in sorted(files):
            if not file.endswith((".hpp", ".cpp", ".h", ".inc")):
                continue
            path = os.path.join(dirpath, file)
            rel = os.path.relpath(path, src)
            module = rel.split(os.sep, 1)[0]
            if module not in rank:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    where = f"core/src/{rel}:{number}"
                    target = resolve(src, path, m.group(1))
                    if target is None:
                        faults.append(f'{where}: "{m.group(1)}" is not a header of the engine')
                        continue
                    used = target.split(os.sep, 1)[0]
                    if used not in rank:
                        faults.append(f'{where}: "{m.group(1)}" belongs to no listed module')
                    elif rank[used] > rank[module]:
                        faults.append(f'{where}: {module} includes "{m.group(1)}" of the later module {used}')


def check_document(doc, layers, faults):
    listed = set(layers)
    sections = []
    with open(doc, encoding="utf-8") as f:
        for line in f:
            m = SECTION.match(line)
            if m and m.group(1) in listed:
                sections.append(m.group(1))
    if sections != layers:
        faults.append(f"docs/ARCHITECTURE.md: module sections {sections} differ from core/layers.txt {layers}")


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    layers = read_layers(os.path.join(root, "core", "layers.txt"))
    faults = []
    check_includes(os.path.join(root, "core", "src"), layers, faults)
    check_document(os.path.join(root, "docs", "ARCHITECTURE.md"), layers, faults)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_layers: {len(faults)} fault(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
