#!/usr/bin/env python3
"""The project's benchmarks. Every figure is printed beside a floor measured in
the same run, as a ratio, so that the machine's speed cancels out.

  bench/run.py build       cold build of mistrel + mistrel-derive vs a trivial proc macro
  bench/run.py expand      expansion cost per derived type vs two floor derives (N types)
  bench/run.py memory      peak compiler memory for the same crates
  bench/run.py core        the C++ core alone (Google Benchmark), with scaling
  bench/run.py all         everything above

Options: --runs K (medians of K runs, default 5), --types N (default 2000),
--jobs J (cores for the cold build; default: both all cores and 2).
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FLOORS = ROOT / "bench" / "floors"


def sh(cmd, cwd=None, env=None, capture=True):
    r = subprocess.run(cmd, cwd=cwd, env=env, text=True,
                       stdout=subprocess.PIPE if capture else None,
                       stderr=subprocess.STDOUT if capture else None)
    if r.returncode != 0:
        if capture:
            sys.stderr.write(r.stdout or "")
        raise SystemExit(f"command failed: {' '.join(map(str, cmd))}")
    return r.stdout or ""


def timed(cmd, cwd=None, env=None):
    """Wall seconds, CPU seconds and peak RSS (KiB) of a command and its children."""
    fmt = "%e %U %S %M"
    out = tempfile.NamedTemporaryFile(delete=False)
    out.close()
    sh(["/usr/bin/time", "-o", out.name, "-f", fmt] + cmd, cwd=cwd, env=env)
    wall, user, sys_, rss = Path(out.name).read_text().split()[-4:]
    os.unlink(out.name)
    return float(wall), float(user) + float(sys_), int(rss)


def median(xs):
    return statistics.median(xs)


# --------------------------------------------------------------------------
# 1. Cold build.

def bench_build(args):
    print("== cold build (dev and release), medians of", args.runs, "runs")
    jobs_list = [args.jobs] if args.jobs else [os.cpu_count(), 2]
    for profile in ["dev", "release"]:
        for jobs in jobs_list:
            rows = {}
            for name, cmd, cwd in [
                ("mistrel", ["cargo", "build", "--offline", "-p", "mistrel"], ROOT),
                ("trivial proc macro", ["cargo", "build", "--offline"], FLOORS / "noop"),
            ]:
                walls, cpus = [], []
                for _ in range(args.runs):
                    target = tempfile.mkdtemp(prefix="mistrel-bench-")
                    c = cmd + ["--target-dir", target, "-j", str(jobs)]
                    if profile == "release":
                        c.append("--release")
                    w, u, _ = timed(c, cwd=cwd)
                    shutil.rmtree(target, ignore_errors=True)
                    walls.append(w)
                    cpus.append(u)
                rows[name] = (median(walls), median(cpus))
            m, t = rows["mistrel"], rows["trivial proc macro"]
            print(f"  {profile:7} -j{jobs:<3} mistrel {m[0]:.2f}s wall ({m[1]:.2f}s CPU); "
                  f"trivial {t[0]:.2f}s wall ({t[1]:.2f}s CPU); ratio {m[0] / t[0]:.2f}x; "
                  f"above trivial {m[0] - t[0]:.2f}s")


# --------------------------------------------------------------------------
# 2. and 4. Expansion cost and peak memory over a generated crate.

TEMPLATES = [
    # A struct with placeholders and a source.
    """#[derive(Debug, Error)]
#[error("cannot open {{path:?}}: code {{code}} ({{{{raw}}}})")]
pub struct Open{i} {{
    path: std::path::PathBuf,
    code: u16,
    #[source]
    cause: std::io::Error,
}}
""",
    # An enum with from, transparent and shorthand arguments.
    """#[derive(Debug, Error)]
pub enum Config{i} {{
    #[error("missing key {{key}}")]
    Missing {{ key: String }},
    #[error("invalid value {{0:?}} at line {{1}}")]
    Invalid(String, usize),
    #[error(transparent)]
    Io(#[from] std::io::Error),
    #[error("{{}} bytes", .0.len())]
    Empty(Vec<u8>),
}}
""",
    # A generic struct whose bounds are inferred.
    """#[derive(Debug, Error)]
#[error("bad value {{value:?}} ({{hint}})")]
pub struct Bad{i}<T: core::fmt::Debug> {{
    value: T,
    hint: &'static str,
}}
""",
    # Tuple and unit structs.
    """#[derive(Debug, Error)]
#[error("code {{0}}")]
pub struct Code{i}(u32);

#[derive(Debug, Error)]
#[error("unit error")]
pub struct Unit{i};
""",
]


def generate(dir_, kind, n):
    dep = {
        "mistrel": f'mistrel = {{ path = "{ROOT / "mistrel"}" }}',
        "noop": f'floor_noop = {{ path = "{FLOORS / "noop"}" }}',
        "read_emit": f'floor_read_emit = {{ path = "{FLOORS / "read_emit"}" }}',
    }[kind]
    use = {"mistrel": "mistrel", "noop": "floor_noop", "read_emit": "floor_read_emit"}[kind]
    (dir_ / "src").mkdir(parents=True, exist_ok=True)
    (dir_ / "Cargo.toml").write_text(
        f'[package]\nname = "gen_{kind}"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n'
        f"[dependencies]\n{dep}\n\n[workspace]\n")
    body = ["#![allow(dead_code)]", f"use {use}::Error;", ""]
    for i in range(n):
        body.append(TEMPLATES[i % len(TEMPLATES)].format(i=i))
    (dir_ / "src" / "lib.rs").write_text("\n".join(body))


def nightly_available():
    return subprocess.run(["rustup", "run", "nightly", "rustc", "--version"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


PASS_RE = re.compile(r"time:\s+([0-9.]+);\s+rss:\s+\S+\s+->\s+\S+\s+\(\s*[+-]?\S+\)\s+(\S+)")


def expansion_once(dir_, use_nightly):
    """Seconds of the macro-expansion pass (nightly) or of `cargo check` (stable),
    and the compiler's peak RSS in KiB."""
    (dir_ / "src" / "lib.rs").touch()
    env = dict(os.environ)
    if use_nightly:
        cmd = ["cargo", "+nightly", "rustc", "--offline", "--lib", "--", "-Ztime-passes"]
        r = subprocess.run(["/usr/bin/time", "-f", "MAXRSS %M"] + cmd, cwd=dir_, env=env, text=True,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            sys.stderr.write(r.stdout)
            raise SystemExit("expansion build failed")
        secs = None
        for line in r.stdout.splitlines():
            m = PASS_RE.search(line)
            if m and m.group(2) == "expand_crate":
                secs = float(m.group(1))
        rss = int(re.search(r"MAXRSS (\d+)", r.stdout).group(1))
        if secs is None:
            raise SystemExit("no expand_crate line in -Ztime-passes output")
        return secs, rss
    w, _, rss = timed(["cargo", "check", "--offline"], cwd=dir_, env=env)
    return w, rss


def bench_expand(args, report_memory):
    n = args.types
    use_nightly = nightly_available()
    how = "the macro-expansion pass (nightly -Z time-passes)" if use_nightly else \
        "`cargo check` wall time (no nightly: expansion and checking together)"
    print(f"== expansion of {n} derived types, measured as {how}; medians of {args.runs} runs")
    base = Path(tempfile.mkdtemp(prefix="mistrel-expand-"))
    results = {}
    for kind in ["noop", "read_emit", "mistrel"]:
        d = base / kind
        generate(d, kind, n)
        # Build dependencies first: only the generated crate is measured.
        sh(["cargo", "+nightly" if use_nightly else "+stable", "build", "--offline"], cwd=d)
        secs, rss = [], []
        for _ in range(args.runs):
            s, r = expansion_once(d, use_nightly)
            secs.append(s)
            rss.append(r)
        results[kind] = (median(secs), median(rss))
    noop, floor, ours = results["noop"], results["read_emit"], results["mistrel"]
    per_floor = (floor[0] - noop[0]) / n * 1e6
    per_ours = (ours[0] - noop[0]) / n * 1e6
    print(f"  do-nothing derive   {noop[0]:.3f}s")
    print(f"  read-and-emit floor {floor[0]:.3f}s  ({per_floor:.0f} us/type above do-nothing)")
    print(f"  mistrel             {ours[0]:.3f}s  ({per_ours:.0f} us/type above do-nothing)")
    if per_floor > 0:
        print(f"  ratio to the read-and-emit floor: {per_ours / per_floor:.2f}x (target <= 1.25x)")
    if report_memory:
        print(f"== peak compiler memory (KiB): do-nothing {noop[1]}, read-and-emit {floor[1]}, "
              f"mistrel {ours[1]}; mistrel / read-and-emit = {ours[1] / floor[1]:.3f} "
              f"(target <= 1.05)")
    shutil.rmtree(base, ignore_errors=True)


# --------------------------------------------------------------------------
# 3. The core alone.

def bench_core(args):
    build = ROOT / "build-bench"
    sh(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
        "-DMISTREL_BENCH=ON"])
    sh(["cmake", "--build", str(build), "-j", str(os.cpu_count()), "--target", "mistrel_bench"])
    out = sh([str(build / "mistrel_bench"), "--benchmark_format=json",
              f"--benchmark_repetitions={args.runs}", "--benchmark_report_aggregates_only=true"])
    data = json.loads(out[out.index("{"):])
    print("== the core alone (Google Benchmark, medians)")
    per_field = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        ns = b["real_time"] if b["time_unit"] == "ns" else b["real_time"] * {"us": 1e3, "ms": 1e6}[b["time_unit"]]
        print(f"  {name:24} {ns / 1000:10.1f} us")
        m = re.match(r"(BM_Wide\w+)/(\d+)$", name)
        if m:
            per_field.setdefault(m.group(1), []).append((int(m.group(2)), ns / int(m.group(2))))
    for name, rows in per_field.items():
        rows.sort()
        first = rows[0][1]
        spread = " ".join(f"{k}:{v / first:.2f}" for k, v in rows)
        worst = max(abs(v / first - 1) for _, v in rows)
        print(f"  {name} time per field relative to N=10: {spread} (within {worst * 100:.0f}%; target 20%)")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("what", choices=["build", "expand", "memory", "core", "all"])
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--types", type=int, default=2000)
    p.add_argument("--jobs", type=int, default=0)
    args = p.parse_args()
    t0 = time.time()
    if args.what in ("build", "all"):
        bench_build(args)
    if args.what in ("expand", "memory", "all"):
        bench_expand(args, report_memory=args.what in ("memory", "all"))
    if args.what in ("core", "all"):
        bench_core(args)
    print(f"(bench took {time.time() - t0:.0f}s)")


if __name__ == "__main__":
    main()
