#!/usr/bin/env python3
"""Checks that every source file includes headers of its own layer or of layers below it.

The layers are the libraries of src/CMakeLists.txt; a header of a higher layer included
from a lower one would tie the lower library to the higher one again.
Usage: check-layers.py [project folder]
"""
import os
import re
import sys

# Layer name, its folders, and the layers it may use.
LAYERS = [
    ("ostrel", ["src/ostrel"], []),
    ("mirrax", ["src/dwf/mirrax"], ["ostrel"]),
    ("package", ["src/dwf/package", "src/dwf/presentation", "src/dwf/opc", "src/dwf/dwfx"],
     ["ostrel", "mirrax"]),
    ("packagewriter", ["src/dwf/package/writer"], ["ostrel", "mirrax", "package"]),
    ("publisher", ["src/dwf/publisher"], ["ostrel", "mirrax", "package", "packagewriter"]),
    ("jtk", ["src/platform/jtk"], ["ostrel"]),
    ("registry", ["src/platform/registry"], ["ostrel"]),
    ("comstandin", ["src/platform/com"], ["registry", "ostrel"]),
    ("host", ["src/platform/host"], ["comstandin", "registry", "ostrel"]),
    ("importer", ["src/importer"],
     ["ostrel", "mirrax", "package", "packagewriter", "publisher", "jtk", "registry", "comstandin"]),
    ("tools", ["src/tools"], ["ostrel", "mirrax"]),
]


def layer_of(path):
    best = None
    for name, folders, _ in LAYERS:
        for folder in folders:
            if path.startswith(folder + "/") and (best is None or len(folder) > best[1]):
                best = (name, len(folder))
    return best[0] if best else None


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else "."
    os.chdir(top)
    allowed = {name: set(uses) | {name} for name, _, uses in LAYERS}
    faults = []
    for root, _, files in os.walk("src"):
        for file in sorted(files):
            path = os.path.join(root, file)
            layer = layer_of(path)
            if layer is None:
                continue
            with open(path, encoding="utf-8", errors="ignore") as source:
                for number, line in enumerate(source, 1):
                    match = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                    if not match or not os.path.exists(os.path.join("src", match.group(1))):
                        continue
                    target = layer_of("src/" + match.group(1))
                    if target is not None and target not in allowed[layer]:
                        faults.append(f"{path}:{number}: {layer} includes {match.group(1)} of {target}")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} includes reach up a layer")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
