#!/usr/bin/env python3
"""Checks the core's one list of sources, mistrel-derive/core/sources.txt.

- Every listed file exists, once, and is a library source: not a test, not a
  program under tools/, fuzz/ or bench/.
- Every other .cpp under core/ is a test or one of those programs: a new
  source that nobody listed would be built by CMake and not by build.rs, or
  the other way round.
- The shipped sources (`derive` lines) and every header they include from
  core/ keep to the header budget: none of the standard headers below, each
  of which costs every user's build its parsing time.
- `cargo package --list -p mistrel-derive` ships exactly those files and the
  list itself, besides the crate's own build.rs, src/, manifest and licenses.

Prints each broken rule and exits 1; prints one line and exits 0 otherwise.
"""

import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CRATE = ROOT / "mistrel-derive"
CORE = CRATE / "core"
LIST = CORE / "sources.txt"

KINDS = ("derive", "tools")
PROGRAMS = ("tools/", "fuzz/", "bench/")
BUDGET = ("string", "vector", "optional", "map", "set", "unordered_map", "variant", "algorithm",
          "memory", "functional", "deque", "stdexcept")
# What cargo adds to every package, and the crate's own files outside core/.
CARGO_FILES = {".cargo_vcs_info.json", "Cargo.lock", "Cargo.toml", "Cargo.toml.orig", "README.md"}
CRATE_FILES = re.compile(r"^(build\.rs|LICENSE-[A-Z]+|src/.+\.rs)$")
REQUIRED = {"Cargo.toml", "build.rs", "src/lib.rs", "LICENSE-APACHE", "LICENSE-MIT"}

LOCAL_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s+<([^>]+)>")

faults = []


def fault(message):
    faults.append(message)


def read_list():
    """The listed sources by kind, relative to core/."""
    listed = {kind: [] for kind in KINDS}
    seen = set()
    for number, line in enumerate(LIST.read_text().splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        where = f"{LIST.relative_to(ROOT)}:{number}"
        fields = line.split()
        if len(fields) < 2 or fields[0] not in KINDS:
            fault(f"{where}: expected `derive PATH` or `tools PATH`, found `{line}`")
            continue
        kind, path = fields[0], fields[1]
        if path in seen:
            fault(f"{where}: {path} is listed twice")
        seen.add(path)
        if not (CORE / path).is_file():
            fault(f"{where}: {path} does not exist")
        if not path.endswith(".cpp") or path.endswith("_test.cpp") or path.startswith(PROGRAMS):
            fault(f"{where}: {path} is not a library source (a .cpp, not a test, not under "
                  f"{', '.join(PROGRAMS)})")
        listed[kind].append(path)
    return listed


def check_unlisted(listed):
    every = set(listed["derive"]) | set(listed["tools"])
    for f in sorted(CORE.rglob("*.cpp")):
        rel = f.relative_to(CORE).as_posix()
        if rel.endswith("_test.cpp") or rel.startswith(PROGRAMS) or rel in every:
            continue
        fault(f"core/{rel} is not in core/sources.txt: list it as `derive` (shipped) or "
              f"`tools` (tests and tools only), or move it under {', '.join(PROGRAMS)}")


def shipped_closure(sources):
    """The shipped sources and the headers they include from core/, transitively."""
    found = set()
    pending = list(sources)
    while pending:
        rel = pending.pop()
        if rel in found:
            continue
        found.add(rel)
        path = CORE / rel
        if not path.is_file():
            continue  # reported with the list
        for number, line in enumerate(path.read_text().splitlines(), 1):
            m = LOCAL_INCLUDE.match(line)
            if not m:
                continue
            header = m.group(1)
            if not (CORE / header).is_file():
                fault(f"core/{rel}:{number}: includes {header}, which is not under core/")
            else:
                pending.append(header)
    return found


def check_budget(shipped):
    for rel in sorted(shipped):
        path = CORE / rel
        if not path.is_file():
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            m = SYSTEM_INCLUDE.match(line)
            if m and m.group(1) in BUDGET:
                fault(f"core/{rel}:{number}: includes <{m.group(1)}>, which the shipped core "
                      f"does without (see core/README.md)")


def check_package(shipped):
    run = subprocess.run(
        ["cargo", "package", "--list", "-p", "mistrel-derive", "--offline", "--allow-dirty"],
        cwd=ROOT, capture_output=True, text=True)
    if run.returncode != 0:
        fault(f"cargo package --list failed:\n{run.stderr}")
        return
    files = {line.strip() for line in run.stdout.splitlines() if line.strip()}
    expected_core = {f"core/{rel}" for rel in shipped} | {"core/sources.txt"}
    shipped_core = {f for f in files if f.startswith("core/")}
    for f in sorted(shipped_core - expected_core):
        fault(f"the crate ships {f}, which no `derive` source needs: narrow `include` in "
              f"mistrel-derive/Cargo.toml")
    for f in sorted(expected_core - shipped_core):
        fault(f"the crate does not ship {f}: widen `include` in mistrel-derive/Cargo.toml")
    for f in sorted(files - shipped_core):
        if f not in CARGO_FILES and not CRATE_FILES.match(f):
            fault(f"the crate ships {f}, which is neither the core nor the crate's own")
    for f in sorted(REQUIRED - files):
        fault(f"the crate does not ship {f}")


def main():
    listed = read_list()
    check_unlisted(listed)
    shipped = shipped_closure(listed["derive"])
    check_budget(shipped)
    check_package(shipped)
    if faults:
        for f in faults:
            print(f"FAULT: {f}", file=sys.stderr)
        return 1
    headers = sum(1 for rel in shipped if rel.endswith(".h"))
    print(f"sources: {len(listed['derive'])} shipped and {len(listed['tools'])} for the tools, "
          f"{headers} shipped headers, header budget kept, package as listed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
