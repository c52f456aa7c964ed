#!/usr/bin/env python3
"""Prints the line coverage of the project's source files that one fuzz
target reaches, from `llvm-cov export -summary-only` JSON on stdin.

usage: coverage_summary.py TARGET PROJECT_ROOT
Files of the fuzz folder itself (targets, oracles) and files the corpus does
not reach at all are left out: what is shown is the code under test.
"""
import json
import os
import sys


def main() -> int:
    target, root = sys.argv[1], os.path.realpath(sys.argv[2])
    export = json.load(sys.stdin)
    rows = []
    for entry in export["data"][0]["files"]:
        path = os.path.realpath(entry["filename"])
        if not path.startswith(root + os.sep):
            continue
        relative = os.path.relpath(path, root)
        if relative.startswith("fuzz" + os.sep) or relative.startswith("build"):
            continue
        lines = entry["summary"]["lines"]
        if lines["covered"] == 0:
            continue
        rows.append((relative, lines["covered"], lines["count"]))
    if not rows:
        print(f"{target}: the corpus reaches no project source file", file=sys.stderr)
        return 1
    for relative, covered, count in sorted(rows):
        print(f"{target:26} {relative:48} {covered:5}/{count:<5} lines {100.0 * covered / count:5.1f} %")
    return 0


if __name__ == "__main__":
    sys.exit(main())
