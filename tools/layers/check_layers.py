#!/usr/bin/env python3
"""Fails when a file of src/ includes a header of a folder that comes later in layers.txt.

Usage: check_layers.py <src dir> <layers file>
Prints every offending include as "file:line: folder -> folder (header)"; exits 1 if any.
A folder of src/ with sources that the layers file does not list is an error too, so that a
new folder gets its place in the order."""

import os
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')
SOURCE = re.compile(r"\.(h|hpp|cpp|cc|inc)$")


def read_layers(path):
    layers = []
    with open(path, encoding="utf-8") as stream:
        for line in stream:
            line = line.split("#", 1)[0].strip()
            if line:
                layers.append(line)
    return layers


def folder_of(relative, layers):
    """The longest listed folder that contains `relative` (a path under src/)."""
    directory = os.path.dirname(relative) or "."
    best = None
    for layer in layers:
        if layer == "." and directory == ".":
            return "."
        if directory == layer or directory.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    src, layers_file = sys.argv[1], sys.argv[2]
    layers = read_layers(layers_file)
    rank = {layer: index for index, layer in enumerate(layers)}
    problems = []
    for directory, _, files in os.walk(src):
        for name in sorted(files):
            if not SOURCE.search(name):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, src)
            own = folder_of(relative, layers)
            if own is None:
                problems.append(f"{path}: folder {os.path.dirname(relative)} has no place in "
                                f"{layers_file}")
                continue
            with open(path, encoding="utf-8", errors="replace") as stream:
                for number, line in enumerate(stream, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = match.group(1)
                    if not os.path.exists(os.path.join(src, header)):
                        continue  # generated, or next to the file: not another folder's
                    target = folder_of(header, layers)
                    if target is None or rank[target] > rank[own]:
                        problems.append(f"{path}:{number}: {own} -> {target} ({header})")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the order of {layers_file}")
        return 1
    print(f"every include of {src} follows the order of {layers_file}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
