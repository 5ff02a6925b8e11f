// Builds the C++ core into a static library and links it into the proc-macro.
//
// The sources are the `derive` lines of `core/sources.txt`; CMake builds the
// same list, and the rest, for the tests. Every user compiles the core once
// per clean build, on the critical path of their own crate, so the build is
// made short:
//   - a unity build: the sources go into a few translation units generated
//     here, so the standard headers are parsed a few times instead of thirty,
//     balanced by the cost that sources.txt gives each source; should the
//     units not compile together, each source is compiled alone;
//   - one unit per job token that Cargo's jobserver can spare when we start
//     (up to six: on 2 cores, 2 units take 35% less wall time than 1; more
//     only parse the headers again), so that when Cargo is busy with other
//     crates the core costs no extra CPU; the probes of the Rust compiler run
//     beside the compilers.
//
// The compiler is found as the `cc` crate finds it, so that a setup made for
// other crates holds here too: `CXX`, `CXXFLAGS`, `AR` and `CXXSTDLIB`
// (the C++ library to link: `c++` for libc++), each first as
// `NAME_<target>`, `NAME_<target with underscores>`, `HOST_NAME` (a proc
// macro is built for the host), then `NAME`; `CXX` may start with a wrapper
// (`ccache g++`); `RUSTC_WRAPPER` naming sccache wraps the C++ compiler too;
// `CRATE_CC_NO_DEFAULTS` leaves out our flags except those the core needs to
// compile and to link into the proc-macro. scripts/build_env_test.sh checks
// each of these.
//
// Toolchains: GCC and Clang, with libstdc++ or libc++ (tested); MSVC's
// `cl.exe` with `lib.exe` (untested).
//
// Also probes whether this compiler can join spans (`Span::join`, nightly
// only), which sets `cfg(mistrel_span_join)`, and whether it has the request
// API through which errors hand out backtraces (`core::error::Request`,
// nightly only), which sets `cfg(mistrel_provide)`: without it a backtrace
// field gets no `provide` method, which would not compile.

use std::env;
use std::ffi::OsString;
use std::fs::{self, File};
use std::io::{self, Read, Write};
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Output, Stdio};
use std::sync::Mutex;

// Cargo builds proc macros and their build scripts at opt-level 0, even in
// release builds, so the level is ours to choose rather than `OPT_LEVEL`'s.
// Measured with g++ 12, the core in 2 units (compiler instructions, which
// the shared machine's noise leaves alone; wall time follows them): -Og runs
// 9.8 and 7.8 billion against 14.3 and 11.4 for -O1, a third less, about a
// second and a half of CPU, a second of wall time on 2 cores. A derive at
// -Og takes 1.5 times as long as at -O1 (through the C entry, a struct
// 15 us against 10, an enum of four variants 33 against 21), some 2 to 4%
// of the 320 us an expansion costs in a dev build: the second a clean build
// saves pays for about 200,000 expansions. -O2 compiles a third slower than
// -O1 for 7% fewer instructions at run time; -O0 compiles slower than -Og
// (nothing is inlined, so more code is emitted) and runs ten times slower
// than -O1. Hence -Og. (Clang reads -Og as -O1.)
const OPT_LEVEL: &str = "-Og";
// MSVC (untested) has no level between none and /O1 (small code); /O2 is
// its usual choice for speed.
const MSVC_OPT_LEVEL: &str = "/O2";

const MAX_UNITS: usize = 6;
// Behind a compiler cache the units must be the same from one build to the
// next, whatever the jobserver had free, or the cache would miss; two, as
// on the 2-core machines CI often has: on them, 4 units cost a miss 25% more
// CPU and wall time.
const CACHED_UNITS: usize = 2;

fn main() {
    let manifest_dir = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("set by cargo"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("set by cargo"));
    let core = manifest_dir.join("core");

    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=core");
    println!("cargo:rerun-if-changed=core/sources.txt");
    for var in ["RUSTC_BOOTSTRAP", "RUSTC_WRAPPER", "CRATE_CC_NO_DEFAULTS"] {
        println!("cargo:rerun-if-env-changed={var}");
    }

    let probes = spawn_probes(&out_dir);
    let list = core.join("sources.txt");
    let sources = match fs::read_to_string(&list) {
        Ok(text) => derive_sources(&text),
        Err(e) => fail(&format!("cannot read {}: {e}", list.display())),
    };
    if sources.is_empty() {
        fail(&format!("no `derive` sources in {}", list.display()));
    }
    let cxx = compiler(&core);
    let slots = job_slots();
    let objects = compile_core(&cxx, &core, &out_dir, &sources, slots);
    release_tokens();
    archive(&cxx, &out_dir, &objects);
    link(&cxx, &out_dir);
    finish_probes(probes);
}

// A source and what it adds to the unit that compiles it.
struct Source {
    path: String,
    cost: u64,
}

// The `derive PATH [COST]` lines of sources.txt, in its order. COST is
// millions of g++ -Og instructions beyond the headers the source includes
// (callgrind: cc1plus on the source less cc1plus on its `#include` lines);
// a source without one counts by its size, at the average of those measured
// (about 95 million a kilobyte). Measured costs balance the units better
// than sizes do: by the measured figures, the costliest of 2 to 6 units
// balanced by size does 6 to 33% more work than the average unit, against
// 0.4 to 3% balanced by cost.
fn derive_sources(text: &str) -> Vec<Source> {
    text.lines()
        .filter_map(|line| {
            let mut words = line.split_whitespace();
            if words.next() != Some("derive") {
                return None;
            }
            let path = words.next()?.to_string();
            let cost = words.next().and_then(|c| c.parse().ok()).unwrap_or(0);
            Some(Source { path, cost })
        })
        .collect()
}

#[derive(Clone, Copy, PartialEq)]
enum Style {
    // g++, clang++ and compilers that take their flags.
    Gnu,
    // cl.exe (and clang-cl).
    Msvc,
}

struct Compiler {
    // The program to run: the compiler, or a wrapper followed in `args` by
    // the compiler.
    program: OsString,
    style: Style,
    // Run through a compiler cache (or a distributed compiler).
    cached: bool,
    args: Vec<String>,
}

// The first of `NAME_<target>`, `NAME_<target_with_underscores>`,
// `HOST_NAME` (`TARGET_NAME` when cross-compiling) and `NAME` that is set
// (perhaps to nothing).
fn tool_var(name: &str) -> Option<String> {
    let target = env::var("TARGET").unwrap_or_default();
    let kind = if env::var("HOST").ok() == Some(target.clone()) {
        "HOST"
    } else {
        "TARGET"
    };
    let names = [
        format!("{name}_{target}"),
        format!("{name}_{}", target.replace('-', "_")),
        format!("{kind}_{name}"),
        name.to_string(),
    ];
    // All are watched, so that setting a more specific one later rebuilds.
    for var in &names {
        println!("cargo:rerun-if-env-changed={var}");
    }
    names.iter().find_map(|var| env::var(var).ok())
}

const WRAPPERS: &[&str] = &[
    "ccache",
    "sccache",
    "cachepot",
    "distcc",
    "icecc",
    "buildcache",
];

fn stem(program: &str) -> String {
    let name = Path::new(program).file_stem().and_then(|n| n.to_str());
    name.unwrap_or("").to_ascii_lowercase()
}

fn flag_set(var: &str) -> bool {
    env::var(var).is_ok_and(|v| !v.is_empty() && v != "0" && v != "false")
}

fn compiler(core: &Path) -> Compiler {
    let msvc_target = env::var("CARGO_CFG_TARGET_ENV").as_deref() == Ok("msvc");
    let default = if msvc_target { "cl.exe" } else { "c++" };
    // A path to a program (spaces and all), or words: a program, or a
    // wrapper and the compiler, and perhaps flags.
    let mut words: Vec<String> = match tool_var("CXX").filter(|v| !v.trim().is_empty()) {
        Some(cxx) if Path::new(&cxx).is_file() => vec![cxx],
        Some(cxx) => cxx.split_whitespace().map(String::from).collect(),
        None => vec![default.to_string()],
    };
    if !WRAPPERS.contains(&stem(&words[0]).as_str()) {
        if let Some(wrapper) = env::var("RUSTC_WRAPPER").ok().filter(|w| {
            let s = stem(w);
            s == "sccache" || s == "cachepot"
        }) {
            words.insert(0, wrapper);
        }
    }
    let named = words
        .iter()
        .map(|w| stem(w))
        .find(|s| !WRAPPERS.contains(&s.as_str()));
    let style = match named.as_deref() {
        Some("cl" | "clang-cl") if msvc_target => Style::Msvc,
        _ => Style::Gnu,
    };
    let defaults = !flag_set("CRATE_CC_NO_DEFAULTS");
    let mut args = words.split_off(1);
    // Without our defaults, what the core needs: its language, its include
    // root, and code that can go into the proc-macro's shared object (and on
    // MSVC the exception model and the C runtime Rust links).
    match style {
        Style::Gnu => {
            args.push("-std=c++17".into());
            args.push("-fPIC".into());
            if defaults {
                // Hidden symbols, so that our C++ never collides with
                // another plug-in's.
                args.extend(
                    [OPT_LEVEL, "-DNDEBUG", "-pipe", "-fvisibility=hidden"]
                        .into_iter()
                        .chain(["-fvisibility-inlines-hidden"])
                        .map(String::from),
                );
            }
        }
        Style::Msvc => {
            let static_crt = env::var("CARGO_CFG_TARGET_FEATURE")
                .is_ok_and(|f| f.split(',').any(|x| x == "crt-static"));
            args.push("/std:c++17".into());
            args.push("/EHsc".into());
            args.push(if static_crt { "/MT" } else { "/MD" }.into());
            if defaults {
                args.extend(["/nologo", MSVC_OPT_LEVEL, "/DNDEBUG"].map(String::from));
            }
        }
    }
    let include = if style == Style::Msvc { "/I" } else { "-I" };
    args.push(format!("{include}{}", core.display()));
    // The user's flags come last so that they can override ours.
    if let Some(flags) = tool_var("CXXFLAGS") {
        args.extend(flags.split_whitespace().map(String::from));
    }
    Compiler {
        cached: WRAPPERS.contains(&stem(&words[0]).as_str()),
        program: words.remove(0).into(),
        style,
        args,
    }
}

// How many compilers to run at once: the token this build script holds, and
// those Cargo's jobserver has free now, up to `NUM_JOBS` and MAX_UNITS;
// without a jobserver we can read, `NUM_JOBS`. The tokens taken are given
// back by `release_tokens`, and by `fail`: a lost token would slow the rest
// of the build.
fn job_slots() -> usize {
    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or(1)
        .clamp(1, MAX_UNITS);
    let Some((mut read, write)) = jobserver() else {
        return jobs;
    };
    let mut taken = Vec::new();
    let mut byte = [0u8];
    // Non-blocking: a read fails at once when no token is free.
    while taken.len() + 1 < jobs && matches!(read.read(&mut byte), Ok(1)) {
        taken.push(byte[0]);
    }
    let slots = taken.len() + 1;
    *TOKENS.lock().unwrap_or_else(|e| e.into_inner()) = Some((write, taken));
    slots
}

static TOKENS: Mutex<Option<(File, Vec<u8>)>> = Mutex::new(None);

fn release_tokens() {
    if let Some((mut write, taken)) = TOKENS.lock().unwrap_or_else(|e| e.into_inner()).take() {
        let _ = write.write_all(&taken);
    }
}

// The read end (non-blocking, a file description of our own, so that no
// other client of the jobserver sees the flag) and the write end of the
// jobserver in `CARGO_MAKEFLAGS`: `--jobserver-auth=fifo:PATH`, or `=R,W`,
// two inherited descriptors of a pipe, reopened through /proc (Linux).
// Elsewhere, or on Windows's semaphores, `None`.
#[cfg(unix)]
fn jobserver() -> Option<(File, File)> {
    use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
    #[cfg(any(target_os = "linux", target_os = "android"))]
    let nonblock = if cfg!(any(target_arch = "mips", target_arch = "mips64")) {
        0x80
    } else if cfg!(any(target_arch = "sparc", target_arch = "sparc64")) {
        0x4000
    } else {
        0o4000
    };
    #[cfg(not(any(target_os = "linux", target_os = "android")))]
    let nonblock = 4; // the BSDs and Apple's systems
    let flags = env::var("CARGO_MAKEFLAGS").ok()?;
    let auth = flags
        .split_whitespace()
        .filter_map(|w| w.strip_prefix("--jobserver-auth="))
        .next_back()?;
    let (r, w) = match auth.strip_prefix("fifo:") {
        Some(path) => (PathBuf::from(path), PathBuf::from(path)),
        None if cfg!(any(target_os = "linux", target_os = "android")) => {
            let (r, w) = auth.split_once(',')?;
            let fd = |n: &str| n.parse::<u32>().ok().map(|n| format!("/proc/self/fd/{n}"));
            (fd(r)?.into(), fd(w)?.into())
        }
        None => return None,
    };
    let read = fs::OpenOptions::new()
        .read(true)
        .custom_flags(nonblock)
        .open(r)
        .ok()?;
    let write = fs::OpenOptions::new().write(true).open(w).ok()?;
    let fifo = |f: &File| f.metadata().is_ok_and(|m| m.file_type().is_fifo());
    (fifo(&read) && fifo(&write)).then_some((read, write))
}

#[cfg(not(unix))]
fn jobserver() -> Option<(File, File)> {
    None
}

// One compile of `source` into `object`.
struct Job {
    source: PathBuf,
    object: PathBuf,
}

// Compiles the core as `slots` unity units; if they fail, as one unit per
// source, whose errors are then the ones to show.
fn compile_core(
    cxx: &Compiler,
    core: &Path,
    out_dir: &Path,
    sources: &[Source],
    slots: usize,
) -> Vec<PathBuf> {
    let obj_dir = out_dir.join("obj");
    if let Err(e) = fs::create_dir_all(&obj_dir) {
        fail(&format!("cannot create {}: {e}", obj_dir.display()));
    }
    let ext = if cxx.style == Style::Msvc { "obj" } else { "o" };
    let units = unity_units(core, sources, if cxx.cached { CACHED_UNITS } else { slots });
    // What the tests read back: how many units, from how many job slots.
    let _ = fs::write(
        out_dir.join("core-build.txt"),
        format!("slots {slots}\nunits {}\n", units.len()),
    );
    // Named relative to `obj_dir`, where the compilers run, so that no path
    // of this build's own reaches the objects.
    let mut jobs = Vec::new();
    for (i, unit) in units.iter().enumerate() {
        let source = PathBuf::from(format!("unity{i}.cpp"));
        if let Err(e) = write_if_changed(&obj_dir.join(&source), unit) {
            fail(&format!("cannot write {}: {e}", source.display()));
        }
        jobs.push(Job {
            source,
            object: format!("unity{i}.{ext}").into(),
        });
    }
    if run_all(cxx, &obj_dir, &jobs, slots).is_err() {
        println!(
            "cargo:warning=the C++ core does not build as a unity build (a name \
             defined twice?); building each source alone"
        );
        jobs = sources
            .iter()
            .map(|s| Job {
                source: core.join(&s.path),
                object: format!("{}.{ext}", s.path.replace(['/', '\\'], "__")).into(),
            })
            .collect();
        if let Err(failures) = run_all(cxx, &obj_dir, &jobs, slots) {
            fail(&failures.join("\n"));
        }
    }
    jobs.into_iter().map(|j| obj_dir.join(j.object)).collect()
}

// The text of `n` units that include the sources between them, balanced by
// cost: the costliest sources first (the first of equals first), each to
// the lightest unit, where it keeps its place in the list.
fn unity_units(core: &Path, sources: &[Source], n: usize) -> Vec<String> {
    let n = n.clamp(1, sources.len());
    let costs: Vec<u64> = sources
        .iter()
        .map(|s| match s.cost {
            0 => fs::metadata(core.join(&s.path)).map_or(0, |m| m.len() / 11),
            cost => cost,
        })
        .collect();
    let mut unit_of = vec![usize::MAX; sources.len()];
    let mut load = vec![0u64; n];
    // A few dozen sources: a quadratic pick is instant, and lighter to build
    // than a sort.
    for _ in 0..sources.len() {
        let mut largest = usize::MAX;
        for i in 0..sources.len() {
            if unit_of[i] == usize::MAX && (largest == usize::MAX || costs[i] > costs[largest]) {
                largest = i;
            }
        }
        let mut lightest = 0;
        for u in 1..n {
            if load[u] < load[lightest] {
                lightest = u;
            }
        }
        load[lightest] += costs[largest];
        unit_of[largest] = lightest;
    }
    (0..n)
        .map(|u| {
            let mut text = String::from("// Generated by mistrel-derive's build.rs.\n");
            for (source, _) in sources.iter().zip(&unit_of).filter(|(_, &v)| v == u) {
                // Includes are rooted at core/, which is on the include path.
                text.push_str(&format!("#include \"{}\"\n", source.path));
            }
            text
        })
        .collect()
}

// Leaves an unchanged file alone, so that its time stamp stays put.
fn write_if_changed(path: &Path, text: &str) -> io::Result<()> {
    if fs::read_to_string(path).is_ok_and(|old| old == text) {
        return Ok(());
    }
    fs::write(path, text)
}

// Runs every job, `slots` at once, in `dir`; on failure, the compilers'
// messages. The compilers are child processes: waiting for a wave of them
// needs no thread of ours.
fn run_all(cxx: &Compiler, dir: &Path, jobs: &[Job], slots: usize) -> Result<(), Vec<String>> {
    let mut failures = Vec::new();
    for wave in jobs.chunks(slots) {
        let running: Vec<(&Job, io::Result<Child>)> =
            wave.iter().map(|job| (job, spawn(cxx, dir, job))).collect();
        for (job, child) in running {
            if let Err(message) = finish(cxx, job, child) {
                failures.push(message);
            }
        }
    }
    if failures.is_empty() {
        Ok(())
    } else {
        Err(failures)
    }
}

fn spawn(cxx: &Compiler, dir: &Path, job: &Job) -> io::Result<Child> {
    let mut cmd = Command::new(&cxx.program);
    cmd.current_dir(dir).args(&cxx.args);
    match cxx.style {
        Style::Gnu => {
            cmd.arg("-c").arg(&job.source).arg("-o").arg(&job.object);
        }
        Style::Msvc => {
            let mut out = OsString::from("/Fo");
            out.push(&job.object);
            cmd.arg("/c").arg(&job.source).arg(out);
        }
    }
    cmd.stdin(Stdio::null())
        .stdout(Stdio::piped())
        .stderr(Stdio::piped())
        .spawn()
}
fn finish(cxx: &Compiler, job: &Job, child: io::Result<Child>) -> Result<(), String> {
    match child.and_then(Child::wait_with_output) {
        Ok(Output { status, stderr, .. }) if status.success() => {
            // Warnings reach users only with `cargo build -vv`.
            if !stderr.is_empty() {
                eprint!("{}", String::from_utf8_lossy(&stderr));
            }
            Ok(())
        }
        Ok(Output {
            status,
            stdout,
            stderr,
        }) => Err(format!(
            "{} failed ({status}) on {}:\n{}{}",
            cxx.program.to_string_lossy(),
            job.source.display(),
            // cl.exe writes its errors to standard output.
            String::from_utf8_lossy(&stdout),
            String::from_utf8_lossy(&stderr)
        )),
        // Without a compiler no fallback can help: one message is enough.
        Err(e) => fail(&format!(
            "cannot run the C++ compiler `{}` (set CXX to choose one): {e}",
            cxx.program.to_string_lossy()
        )),
    }
}

fn archive(cxx: &Compiler, out_dir: &Path, objects: &[PathBuf]) {
    let (lib, ar) = match cxx.style {
        Style::Gnu => ("libmistrel_core.a", "ar"),
        Style::Msvc => ("mistrel_core.lib", "lib.exe"),
    };
    let lib = out_dir.join(lib);
    let _ = fs::remove_file(&lib); // `ar` would add to a stale archive
    let ar = tool_var("AR")
        .filter(|v| !v.is_empty())
        .unwrap_or_else(|| ar.into());
    let mut cmd = Command::new(&ar);
    match cxx.style {
        // `D`: no time stamps, owners or modes, so that the same objects
        // make the same archive; Apple's `ar` has no `D` but reads
        // ZERO_AR_DATE.
        Style::Gnu if env::var("CARGO_CFG_TARGET_VENDOR").as_deref() == Ok("apple") => {
            cmd.arg("crs").env("ZERO_AR_DATE", "1");
        }
        Style::Gnu => {
            cmd.arg("crsD");
        }
        Style::Msvc => {
            let mut out = OsString::from("/OUT:");
            out.push(&lib);
            cmd.arg("/NOLOGO").arg(out);
        }
    }
    if cxx.style == Style::Gnu {
        cmd.arg(&lib);
    }
    match cmd.args(objects).status() {
        Ok(s) if s.success() => {}
        Ok(s) => fail(&format!("{ar} failed ({s}) archiving the C++ core")),
        Err(e) => fail(&format!("cannot run `{ar}` (set AR to choose one): {e}")),
    }
}

fn link(cxx: &Compiler, out_dir: &Path) {
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=mistrel_core");
    let os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    // MSVC's objects name their runtime themselves.
    // `CXXSTDLIB` names another (`c++` for libc++ on Linux), or none.
    if cxx.style == Style::Gnu {
        let runtime = tool_var("CXXSTDLIB").unwrap_or_else(|| {
            match os.as_str() {
                "macos" | "ios" | "freebsd" | "openbsd" => "c++",
                _ => "stdc++",
            }
            .into()
        });
        if !runtime.is_empty() {
            println!("cargo:rustc-link-lib={runtime}");
        }
    }
    // A symbol the core lacks would otherwise surface only when rustc loads
    // the plug-in, as a puzzling "can't find crate"; make it a link error.
    if os == "linux" {
        println!("cargo:rustc-link-arg=-Wl,-z,defs");
    }
}

fn fail(message: &str) -> ! {
    release_tokens();
    eprintln!("error: building the C++ core of mistrel-derive: {message}");
    std::process::exit(1);
}

// `Span::join` is unstable. Where this compiler offers it (directly, or
// behind the `proc_macro_span` feature on a nightly compiler), the bridge
// joins spans; elsewhere it answers that it cannot. The probes start before
// the C++ compilers and run beside them.
const JOIN_PROBE: &str = "extern crate proc_macro;\n\
    pub fn join(a: proc_macro::Span, b: proc_macro::Span) -> Option<proc_macro::Span> {\n\
        a.join(b)\n\
    }\n";

// The request API, as generated `provide` methods use it; the runtime
// crate's build script probes the same to offer `MistrelProvide`.
const PROVIDE_PROBE: &str = "#![feature(error_generic_member_access)]\n\
    pub fn provide<'a>(r: &mut core::error::Request<'a>, v: &'a u8) {\n\
        r.provide_ref::<u8>(v);\n\
    }\n";

fn spawn_probes(out_dir: &Path) -> [Option<Child>; 3] {
    println!("cargo::rustc-check-cfg=cfg(mistrel_span_join)");
    println!("cargo::rustc-check-cfg=cfg(mistrel_span_join_feature)");
    println!("cargo::rustc-check-cfg=cfg(mistrel_provide)");
    [
        spawn_probe(out_dir, "probe_join", JOIN_PROBE),
        spawn_probe(
            out_dir,
            "probe_join_feature",
            &format!("#![feature(proc_macro_span)]\n{JOIN_PROBE}"),
        ),
        spawn_probe(out_dir, "probe_provide", PROVIDE_PROBE),
    ]
}

fn finish_probes([plain, feature, provide]: [Option<Child>; 3]) {
    let compiled = |child: Option<Child>| {
        child
            .and_then(|mut c| c.wait().ok())
            .is_some_and(|status| status.success())
    };
    // All are waited for, so that no compiler outlives the build script.
    let (plain, feature, provide) = (compiled(plain), compiled(feature), compiled(provide));
    if provide {
        println!("cargo:rustc-cfg=mistrel_provide");
    }
    if plain {
        println!("cargo:rustc-cfg=mistrel_span_join");
    } else if feature {
        println!("cargo:rustc-cfg=mistrel_span_join");
        println!("cargo:rustc-cfg=mistrel_span_join_feature");
    }
}

fn spawn_probe(out_dir: &Path, name: &str, source: &str) -> Option<Child> {
    let file = out_dir.join(format!("{name}.rs"));
    if fs::write(&file, source).is_err() {
        return None;
    }
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let mut cmd = match env::var_os("RUSTC_WRAPPER").filter(|w| !w.is_empty()) {
        Some(wrapper) => {
            let mut c = Command::new(wrapper);
            c.arg(rustc);
            c
        }
        None => Command::new(rustc),
    };
    cmd.args([
        "--edition=2021",
        "--crate-type=lib",
        "--emit=metadata",
        "--cap-lints=allow",
    ])
    .arg(format!("--crate-name=mistrel_{name}"))
    .arg("--out-dir")
    .arg(out_dir)
    .arg(&file)
    .stdin(Stdio::null())
    .stdout(Stdio::null())
    .stderr(Stdio::null());
    if let Ok(flags) = env::var("CARGO_ENCODED_RUSTFLAGS") {
        cmd.args(flags.split('\x1f').filter(|f| !f.is_empty()));
    }
    cmd.spawn().ok()
}
