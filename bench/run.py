#!/usr/bin/env python3
"""The project's benchmarks. Every figure is printed beside a floor measured in
the same run, as a ratio, so that the machine's speed cancels out.

  bench/run.py build       cold build of mistrel + mistrel-derive vs a trivial proc macro
  bench/run.py marginal    what mistrel adds to the clean build of a serde project, beside
                           what a small syn-based derive adds (bench/floors/syn_ref)
  bench/run.py expand      expansion cost per derived type vs three floor derives (N types):
                           a do-nothing one, one that emits a fixed expansion of as many
                           trees (read_emit), one that emits ours tree by tree (exact)
  bench/run.py memory      peak compiler memory for the same crates
  bench/run.py core        the C++ core alone (Google Benchmark), with scaling
  bench/run.py core-compile  the core's compile cost per shipped source, as one unit, and
                           its standard headers' (bench/compile_cost.py)
  bench/run.py core-levers   the core as one unit under other compilers, levels and
                           standards, and where the time goes (report in build/bench/)
  bench/run.py all         everything above but core-levers

Options: --runs K (medians of K runs, default 5), --types N (default 2000),
--jobs J (cores for the cold builds; default: both all cores and 2; for
core-compile and core-levers, how many compiles callgrind runs at once,
default 4),
--cpus LIST (the cores a 2-job build is pinned to, default 0,1, so that it
sees two cores as a 2-core machine would; "" to not pin), --baseline DIR
(also measure the checkout of this repository in DIR, e.g. an earlier
commit from `git worktree add`, in the same runs), --instructions (for
`expand` and core-levers: count the compiler's instructions with
valgrind's callgrind instead of timing it; slow, but the same on a busy
machine as on an idle one; core-compile counts them whenever valgrind is
installed), --report FILE (core-levers' details), --unity (core-compile: the unity
unit alone, a quick check of a change).

Needs cargo, a C++ compiler, CMake and Google Benchmark (core), GNU time
(/usr/bin/time), Debian's packaged serde and serde_derive for `marginal`
(installed with apt-get when run as root), valgrind for instruction
counts, and for the expansion pass alone a nightly toolchain
(`rustup toolchain install nightly`); without one, `expand` times
`cargo check` instead.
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

import compile_cost
import exact_floor

ROOT = Path(__file__).resolve().parent.parent
FLOORS = ROOT / "bench" / "floors"


def sh(cmd, cwd=None, env=None):
    r = subprocess.run(cmd, cwd=cwd, env=env, text=True,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        sys.stderr.write(r.stdout or "")
        raise SystemExit(f"command failed: {' '.join(map(str, cmd))}")
    return r.stdout or ""


def timed(cmd, cwd=None, env=None):
    """Wall seconds, CPU seconds and peak RSS (KiB) of a command and its
    children, and what it printed."""
    with tempfile.NamedTemporaryFile(delete=False) as out:
        name = out.name
    try:
        printed = sh(["/usr/bin/time", "-o", name, "-f", "%e %U %S %M"] + cmd, cwd=cwd, env=env)
        wall, user, sys_, rss = Path(name).read_text().split()[-4:]
    finally:
        os.unlink(name)
    return float(wall), float(user) + float(sys_), int(rss), printed


def median(xs):
    return statistics.median(xs)


def pinned(cmd, cpus):
    if cpus and shutil.which("taskset"):
        return ["taskset", "-c", cpus] + cmd
    return cmd


# --------------------------------------------------------------------------
# 1. Cold build.

def clean_builds(crates, profile, jobs, cpus, runs, env):
    """Medians of (wall, CPU) seconds of clean builds from an empty target
    directory, per crate: `crates` is a list of (name, command, directory).
    Rounds are interleaved, so that a change in the machine's load hits every
    crate alike."""
    samples = {name: ([], []) for name, _, _ in crates}
    for _ in range(runs):
        for name, cmd, cwd in crates:
            target = tempfile.mkdtemp(prefix="mistrel-bench-")
            c = cmd + ["--target-dir", target, "-j", str(jobs)]
            if profile == "release":
                c.append("--release")
            w, cpu, _, _ = timed(pinned(c, cpus), cwd=cwd, env=env)
            shutil.rmtree(target, ignore_errors=True)
            samples[name][0].append(w)
            samples[name][1].append(cpu)
    return {name: (median(w), median(c)) for name, (w, c) in samples.items()}


def build_env():
    env = dict(os.environ)
    env.pop("CARGO_TARGET_DIR", None)
    # A user's build gets our crates from a registry, which Cargo never
    # builds incrementally; built here as members of our workspace, they
    # would be (in the dev profile), at a cost of half a second.
    env["CARGO_INCREMENTAL"] = "0"
    return env


def job_settings(args):
    """(jobs, cores to pin to): all cores unpinned, and 2 jobs pinned to
    `--cpus`, unless `--jobs` picks one."""
    jobs_list = [args.jobs] if args.jobs else [os.cpu_count(), 2]
    return [(jobs, args.cpus if jobs == 2 else "") for jobs in jobs_list]


def where(jobs, cpus):
    return f"-j{jobs}" + (f" on cores {cpus}" if cpus else "")


def bench_build(args):
    print(f"== cold build from an empty target directory, medians of {args.runs} runs")
    env = build_env()
    try:
        install_debian_crates()
    except SystemExit as e:
        print(f"  ({e})")
    # The syn stack beside us: a crate of the same error types alone, derived
    # by mistrel and by the syn-based derive (proc-macro2, quote, syn from
    # Debian's packages), where those packages are installed.
    stack = Path(tempfile.mkdtemp(prefix="mistrel-stack-")) if debian_crates_ready() else None
    if stack:
        errors_crate(stack / "mistrel", ("mistrel", ROOT / "mistrel"))
        errors_crate(stack / "syn_ref", ("syn_ref", FLOORS / "syn_ref"))
    else:
        print(f"  (no syn stack beside it: apt-get install {' '.join(DEBIAN_PACKAGES)})")
    try:
        for profile in ["dev", "release"]:
            for jobs, cpus in job_settings(args):
                build_round(args, env, stack, profile, jobs, cpus)
    finally:
        if stack:
            shutil.rmtree(stack, ignore_errors=True)


def build_round(args, env, stack, profile, jobs, cpus):
    """One row of the cold-build bench: one profile at one job count."""
    crates = [
        ("mistrel", ["cargo", "build", "--offline", "-p", "mistrel"], ROOT),
        ("trivial", ["cargo", "build", "--offline"], FLOORS / "noop"),
    ]
    if args.baseline:
        crates.append(("baseline", ["cargo", "build", "--offline", "-p", "mistrel"],
                       Path(args.baseline).resolve()))
    if stack:
        crates += [("errors/mistrel", ["cargo", "build", "--offline"], stack / "mistrel"),
                   ("errors/syn_ref", ["cargo", "build", "--offline"], stack / "syn_ref")]
    med = clean_builds(crates, profile, jobs, cpus, args.runs, env)

    def target(text):
        """The target's note, on the row it is set for: dev, 2 jobs."""
        return f" (target: {text} for dev -j2)" if profile == "dev" and jobs == 2 else ""

    m, t = med["mistrel"], med["trivial"]
    print(f"  {profile:7} {where(jobs, cpus):16} mistrel {m[0]:5.2f}s wall ({m[1]:5.2f}s CPU); "
          f"trivial proc macro {t[0]:.2f}s wall ({t[1]:.2f}s CPU); "
          f"ratio {m[0] / t[0]:.1f}x; above trivial {m[0] - t[0]:.2f}s"
          + target("at most 1.9s wall"))
    if args.baseline:
        b = med["baseline"]
        print(f"  {'':7} {'':16} baseline {b[0]:5.2f}s wall ({b[1]:5.2f}s CPU)")
    if stack:
        a, b = med["errors/mistrel"], med["errors/syn_ref"]
        print(f"  {'':7} {'':16} the error types alone: by mistrel {a[0]:5.2f}s wall "
              f"({a[1]:5.2f}s CPU), by the syn stack {b[0]:5.2f}s wall ({b[1]:5.2f}s CPU); "
              f"{a[0] / b[0]:.2f}x wall, {a[1] / b[1]:.2f}x CPU" + target("at most 0.5x wall"))


# --------------------------------------------------------------------------
# 1b. What the derive adds to a real project's clean build.

# Debian's packaged crates (librust-serde-dev, librust-serde-derive-dev, which
# bring syn, quote and proc-macro2), used offline as a directory source in
# place of crates.io.
DEBIAN_CRATES = Path("/usr/share/cargo/registry")
DEBIAN_PACKAGES = ["librust-serde-dev", "librust-serde-derive-dev"]

# The user crate's own code, the same in every variant: types that serde
# derives for.
USER_BASE = """#![allow(dead_code)]
use serde_derive::{Deserialize, Serialize};

#[derive(Debug, Serialize, Deserialize)]
pub struct Settings {
    pub name: String,
    pub retries: u32,
    pub paths: Vec<std::path::PathBuf>,
    pub mode: Mode,
}

#[derive(Debug, Serialize, Deserialize)]
pub enum Mode {
    Fast,
    Careful { depth: u8 },
    Named(String),
}
"""

# And, in the variants, a few error types; `{crate}` is the derive's crate.
USER_ERRORS = """
use {crate}::Error;

#[derive(Debug, Error)]
#[error("cannot open {{path:?}}: code {{code}}")]
pub struct OpenError {{
    path: std::path::PathBuf,
    code: u16,
    #[source]
    cause: std::io::Error,
}}

#[derive(Debug, Error)]
pub enum ConfigError {{
    #[error("missing key {{key}}")]
    Missing {{ key: String }},
    #[error("invalid value {{0:?}} at line {{1}}")]
    Invalid(String, usize),
    #[error(transparent)]
    Io(#[from] std::io::Error),
    #[error("not a number")]
    Number(#[from] std::num::ParseIntError),
}}

#[derive(Debug, Error)]
#[error("code {{0}}")]
pub struct Code(pub u32);

#[derive(Debug, Error)]
#[error("unit error")]
pub struct Unit;

#[derive(Debug, Error)]
pub enum AppError {{
    #[error("configuration: {{0}}")]
    Config(#[from] ConfigError),
    #[error("cannot start")]
    Open(#[source] OpenError),
    #[error("{{0}}")]
    Code(Code),
    #[error("stopped")]
    Stopped,
}}

pub fn errors() -> [&'static dyn Fn() -> Box<dyn std::error::Error>; 3] {{
    [
        &|| Box::new(AppError::from(ConfigError::Missing {{ key: "k".into() }})),
        &|| Box::new(Code(3)),
        &|| Box::new(Unit),
    ]
}}
"""


def debian_crates_ready():
    return all(any(DEBIAN_CRATES.glob(f"{c}-1.*")) for c in
               ["serde", "serde_derive", "syn", "quote", "proc-macro2"])


def install_debian_crates():
    if debian_crates_ready():
        return
    if os.geteuid() == 0 and shutil.which("apt-get"):
        print(f"  installing {' '.join(DEBIAN_PACKAGES)} with apt-get")
        sh(["apt-get", "update", "-q"])
        sh(["apt-get", "install", "-y", "-q"] + DEBIAN_PACKAGES)
    if not debian_crates_ready():
        raise SystemExit(f"marginal needs Debian's packaged crates under {DEBIAN_CRATES}: "
                         f"apt-get install {' '.join(DEBIAN_PACKAGES)}")


def write_crate(dir_, deps, body):
    """A user crate under `dir_` with these dependency lines and this
    lib.rs, its crates taken from Debian's packages."""
    (dir_ / "src").mkdir(parents=True, exist_ok=True)
    (dir_ / ".cargo").mkdir(exist_ok=True)
    (dir_ / ".cargo" / "config.toml").write_text(
        '[source.crates-io]\nreplace-with = "debian"\n\n'
        f'[source.debian]\ndirectory = "{DEBIAN_CRATES}"\n')
    (dir_ / "Cargo.toml").write_text(
        '[package]\nname = "user"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n'
        f'[dependencies]\n{deps}\n[workspace]\n')
    (dir_ / "src" / "lib.rs").write_text(body)
    sh(["cargo", "generate-lockfile", "--offline"], cwd=dir_)


def errors_crate(dir_, derive):
    """A crate of the error types alone, derived by `derive`."""
    crate, path = derive
    write_crate(dir_, f'{crate} = {{ path = "{path}" }}\n',
                "#![allow(dead_code)]\n" + USER_ERRORS.format(crate=crate))


def user_crate(dir_, derive):
    """The user crate under `dir_`: serde alone, or serde and error types
    derived by `derive`, a (crate name, path) pair."""
    deps = 'serde = "1"\nserde_derive = "1"\n'
    body = USER_BASE
    if derive:
        crate, path = derive
        deps += f'{crate} = {{ path = "{path}" }}\n'
        body += USER_ERRORS.format(crate=crate)
    write_crate(dir_, deps, body)


def bench_marginal(args):
    install_debian_crates()
    print(f"== added to the clean build of a crate that uses serde and serde_derive (from "
          f"Debian's packages), medians of {args.runs} interleaved runs")
    derives = {
        "mistrel": ("mistrel", ROOT / "mistrel"),
        "syn_ref": ("syn_ref", FLOORS / "syn_ref"),
    }
    if args.baseline:
        derives["baseline"] = ("mistrel", Path(args.baseline).resolve() / "mistrel")
    labels = {"mistrel": "mistrel", "syn_ref": "syn-based derive",
              "baseline": f"baseline ({args.baseline})"}
    base = Path(tempfile.mkdtemp(prefix="mistrel-marginal-"))
    rows = []
    try:
        user_crate(base / "serde", None)
        for name, derive in derives.items():
            user_crate(base / name, derive)
        names = ["serde"] + list(derives)
        crates = [(n, ["cargo", "build", "--offline"], base / n) for n in names]
        env = build_env()
        for profile in ["dev", "release"]:
            for jobs, cpus in job_settings(args):
                med = clean_builds(crates, profile, jobs, cpus, args.runs, env)
                s = med["serde"]
                print(f"  {profile} {where(jobs, cpus)}: serde alone {s[0]:.2f}s wall, {s[1]:.2f}s CPU")
                ref = [med["syn_ref"][k] - s[k] for k in (0, 1)]
                for name in derives:
                    add = [med[name][k] - s[k] for k in (0, 1)]
                    line = f"    {labels[name]:18} {add[0]:+.2f}s wall, {add[1]:+.2f}s CPU over serde alone"
                    if name != "syn_ref":
                        line += (f"; {ratio(add[0], ref[0])} wall, {ratio(add[1], ref[1])} CPU "
                                 f"of the syn-based derive's")
                    print(line)
                    rows.append((profile, where(jobs, cpus), name, add[0], add[1]))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    return rows


def ratio(a, b):
    # An addition within the noise (a tenth of a second) can come out at or
    # below zero, or make any ratio.
    return f"{a / b:.1f}x" if b > 0.1 else "n/a"


# --------------------------------------------------------------------------
# 2. and 4. Expansion cost and peak memory over a generated crate.

# One derived type each; the crate cycles through them.
TEMPLATES = [
    # A struct with placeholders, a debug placeholder, escaped braces and a source.
    """#[derive(Debug, Error)]
#[error("cannot open {{path:?}}: code {{code}} ({{{{raw}}}})")]
pub struct Open{i} {{
    path: std::path::PathBuf,
    code: u16,
    #[source]
    cause: std::io::Error,
}}
""",
    # An enum with from, transparent, positional and shorthand arguments.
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
    # A tuple struct.
    """#[derive(Debug, Error)]
#[error("code {{0}}")]
pub struct Code{i}(u32);
""",
    # A unit struct.
    """#[derive(Debug, Error)]
#[error("unit error")]
pub struct Unit{i};
""",
]

KINDS = {
    # name: (crate, path, what it is)
    "noop": ("floor_noop", FLOORS / "noop", "do-nothing derive"),
    "read_emit": ("floor_read_emit", FLOORS / "read_emit", "read-and-emit floor"),
    # Written for each run by exact_floor.write_floor, under the bench's
    # temporary folder.
    "exact": ("floor_exact", None, "exact-output floor"),
    "mistrel": ("mistrel", ROOT / "mistrel", "mistrel"),
}


def expand_tool():
    """mistrel-expand, built by CMake in build/bench-tool."""
    build = ROOT / "build" / "bench-tool"
    sh(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release"])
    sh(["cmake", "--build", str(build), "-j", "4", "--target", "mistrel-expand"])
    return build / "mistrel-expand"


def shape_of(name):
    return name.rstrip("0123456789")


def generate(dir_, kind, n):
    crate, path, _ = KINDS[kind]
    if kind == "baseline":
        crate = "mistrel"
    (dir_ / "src").mkdir(parents=True, exist_ok=True)
    (dir_ / "Cargo.toml").write_text(
        f'[package]\nname = "gen_{kind}"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n'
        f'[dependencies]\n{crate} = {{ path = "{path}" }}\n\n[workspace]\n')
    if kind == "exact":
        # Its output names mistrel's runtime crate, as ours does.
        (dir_ / "Cargo.toml").write_text(
            (dir_ / "Cargo.toml").read_text().replace(
                "\n\n[workspace]", f'\nmistrel = {{ path = "{ROOT / "mistrel"}" }}\n\n[workspace]'))
    body = ["#![allow(dead_code)]", f"use {crate}::Error;", ""]
    for i in range(n):
        body.append(TEMPLATES[i % len(TEMPLATES)].format(i=i))
    (dir_ / "src" / "lib.rs").write_text("\n".join(body))


def nightly_available():
    return subprocess.run(["rustup", "run", "nightly", "rustc", "--version"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


PASS_RE = re.compile(r"^time:\s+([0-9.]+);.*\s(\S+)$")


def expansion_once(dir_, use_nightly, analysis):
    """Seconds of the macro-expansion pass (nightly) or of `cargo check`
    (stable), and the compiler's peak RSS in KiB. Without `analysis` the
    compiler stops once the crate is expanded."""
    (dir_ / "src" / "lib.rs").touch()
    if not use_nightly:
        w, _, rss, _ = timed(["cargo", "check", "--offline", "-q"], cwd=dir_)
        return w, rss
    cmd = ["cargo", "+nightly", "rustc", "--offline", "-q", "--lib", "--", "-Ztime-passes"]
    if not analysis:
        cmd.append("-Zno-analysis")
    _, _, rss, printed = timed(cmd, cwd=dir_)
    for line in printed.splitlines():
        m = PASS_RE.match(line.strip())
        if m and m.group(2) == "expand_crate":
            return float(m.group(1)), rss
    raise SystemExit("no expand_crate line in the -Ztime-passes output")


def instructions_once(dir_):
    """Instructions the compiler runs to expand the crate, counted by callgrind."""
    (dir_ / "src" / "lib.rs").touch()
    out = Path(tempfile.mkdtemp(prefix="mistrel-callgrind-"))
    try:
        sh(["valgrind", "--tool=callgrind", "--trace-children=yes",
            f"--callgrind-out-file={out}/cg.%p",
            "cargo", "+nightly", "rustc", "--offline", "-q", "--lib", "--", "-Zno-analysis"],
           cwd=dir_)
        counts = [int(line.split()[1]) for f in out.iterdir()
                  for line in f.read_text(errors="replace").splitlines()
                  if line.startswith("summary:")]
    finally:
        shutil.rmtree(out, ignore_errors=True)
    # The compiler is the process that ran the most.
    return max(counts)


def generate_all(args, base, toolchain):
    """Every kind's crate of `args.types` derived types under `base`, its
    dependencies built, so that only the generated crate is measured."""
    if args.baseline:
        KINDS["baseline"] = ("mistrel", Path(args.baseline).resolve() / "mistrel", "baseline")
    sizes = exact_floor.write_floor(base / "floor_exact", expand_tool(), TEMPLATES, shape_of)
    KINDS["exact"] = ("floor_exact", base / "floor_exact", KINDS["exact"][2])
    print(f"  token trees in mistrel's expansion of each declaration shape: "
          + ", ".join(f"{k} {v}" for k, v in sizes.items())
          + f"; {sum(sizes.values()) / len(sizes):.0f} on average (the read-and-emit floor emits "
          f"{exact_floor.fixed_trees(FLOORS / 'read_emit')})")
    for kind in KINDS:
        generate(base / kind, kind, args.types)
        sh(["cargo", toolchain, "build", "--offline", "-q"], cwd=base / kind)


def print_ratios(per):
    print(f"  mistrel / read-and-emit floor, per type: {per['mistrel'] / per['read_emit']:.2f}x")
    print(f"  mistrel / exact-output floor, per type: {per['mistrel'] / per['exact']:.2f}x "
          f"(target: at most 1.25x)")
    if "baseline" in per:
        print(f"  baseline / read-and-emit floor, per type: {per['baseline'] / per['read_emit']:.2f}x")


def bench_instructions(args):
    n = args.types
    if not nightly_available() or not shutil.which("valgrind"):
        raise SystemExit("--instructions needs a nightly toolchain and valgrind")
    print(f"== expansion of {n} derived types in a dev build, in instructions the compiler "
          f"runs to expand the crate (callgrind)")
    base = Path(tempfile.mkdtemp(prefix="mistrel-expand-"))
    try:
        generate_all(args, base, "+nightly")
        ir = {kind: instructions_once(base / kind) for kind in KINDS}
    finally:
        shutil.rmtree(base, ignore_errors=True)
    per = {k: (ir[k] - ir["noop"]) / n for k in KINDS}
    for kind in KINDS:
        extra = "" if kind == "noop" else f"  ({per[kind] / 1000:6.0f}k per type above the do-nothing derive)"
        print(f"  {KINDS[kind][2]:20} {ir[kind] / 1e6:8.0f}M{extra}")
    print_ratios(per)


def bench_expand(args, report_memory):
    n = args.types
    use_nightly = nightly_available()
    how = "the macro-expansion pass (nightly -Z time-passes)" if use_nightly else \
        "`cargo check` wall time (no nightly: expansion and checking together)"
    print(f"== expansion of {n} derived types in a dev build, measured as {how}; "
          f"medians of {args.runs} runs")
    base = Path(tempfile.mkdtemp(prefix="mistrel-expand-"))
    try:
        generate_all(args, base, "+nightly" if use_nightly else "+stable")
        secs = {k: [] for k in KINDS}
        rss = {k: [] for k in KINDS}
        full_rss = {k: [] for k in KINDS}
        for _ in range(args.runs):
            for kind in KINDS:
                s, r = expansion_once(base / kind, use_nightly, analysis=not use_nightly)
                secs[kind].append(s)
                rss[kind].append(r)
                if report_memory and use_nightly:
                    full_rss[kind].append(expansion_once(base / kind, True, analysis=True)[1])
    finally:
        shutil.rmtree(base, ignore_errors=True)
    t = {k: median(v) for k, v in secs.items()}
    per = {k: (t[k] - t["noop"]) / n * 1e6 for k in KINDS}
    for kind in KINDS:
        extra = "" if kind == "noop" else f"  ({per[kind]:4.0f} us/type above the do-nothing derive)"
        print(f"  {KINDS[kind][2]:20} {t[kind]:6.3f}s{extra}")
    if per["read_emit"] > 0:
        print_ratios(per)
    if report_memory:
        m = {k: median(v) for k, v in rss.items()}
        stage = "expanding the crate (-Z no-analysis)" if use_nightly else "`cargo check`"
        print(f"== peak compiler memory, {stage}: do-nothing {m['noop'] / 1024:.0f} MiB, "
              f"read-and-emit {m['read_emit'] / 1024:.0f} MiB, mistrel {m['mistrel'] / 1024:.0f} MiB; "
              f"mistrel / read-and-emit = {m['mistrel'] / m['read_emit']:.3f} (target: at most 1.05)"
              + (f"; baseline {m['baseline'] / 1024:.0f} MiB" if "baseline" in m else ""))
        if use_nightly:
            f = {k: median(v) for k, v in full_rss.items()}
            print(f"   and for the whole dev build of the crate: do-nothing {f['noop'] / 1024:.0f} MiB, "
                  f"read-and-emit {f['read_emit'] / 1024:.0f} MiB, mistrel {f['mistrel'] / 1024:.0f} MiB; "
                  f"mistrel / read-and-emit = {f['mistrel'] / f['read_emit']:.3f}")


# --------------------------------------------------------------------------
# 3. The core alone.

def bench_core(args):
    build = ROOT / "build" / "bench"
    # The optimisation level of mistrel-derive/build.rs, so that the figures
    # are those of the derive users run.
    level = re.search(r'const OPT_LEVEL: &str = "(-O\w*)"',
                      (ROOT / "mistrel-derive" / "build.rs").read_text())
    flags = f"{level.group(1) if level else '-O2'} -DNDEBUG"
    sh(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
        f"-DCMAKE_CXX_FLAGS_RELEASE={flags}", "-DMISTREL_BENCH=ON"])
    sh(["cmake", "--build", str(build), "-j", str(os.cpu_count()), "--target", "mistrel_bench"])
    out = sh([str(build / "mistrel_bench"), "--benchmark_format=json",
              f"--benchmark_repetitions={args.runs}", "--benchmark_report_aggregates_only=true"])
    data = json.loads(out[out.index("{"):])
    print(f"== the core alone (Google Benchmark, {flags}, medians of {args.runs})")
    per_field = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        ns = b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        print(f"  {name:24} {ns / 1000:10.1f} us")
        m = re.match(r"(BM_\w+)/(\d+)$", name)
        if m:
            per_field.setdefault(m.group(1), []).append((int(m.group(2)), ns / int(m.group(2))))
    for name, rows in per_field.items():
        rows.sort()
        first = rows[0][1]
        spread = " ".join(f"{k}:{v / first:.2f}" for k, v in rows)
        worst = max(abs(v / first - 1) for _, v in rows)
        print(f"  {name} time per field relative to N=10: {spread} "
              f"(within {worst * 100:.0f}%; target 20%)")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("what", choices=["build", "marginal", "expand", "memory", "core", "core-compile",
                                    "core-levers", "all"])
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--types", type=int, default=2000)
    p.add_argument("--jobs", type=int, default=0)
    p.add_argument("--cpus", default="0,1")
    p.add_argument("--baseline", default="")
    p.add_argument("--instructions", action="store_true")
    p.add_argument("--report", default="")
    p.add_argument("--unity", action="store_true")
    args = p.parse_args()
    t0 = time.time()
    if args.what in ("build", "all"):
        bench_build(args)
    if args.what in ("marginal", "all"):
        bench_marginal(args)
    if args.what in ("expand", "memory", "all"):
        if args.instructions and args.what == "expand":
            bench_instructions(args)
        else:
            bench_expand(args, report_memory=args.what in ("memory", "all"))
    if args.what in ("core", "all"):
        bench_core(args)
    if args.what in ("core-compile", "all"):
        compile_cost.bench_core_compile(args)
    if args.what == "core-levers":
        compile_cost.bench_core_levers(args)
    print(f"(bench took {time.time() - t0:.0f}s)")


if __name__ == "__main__":
    main()
