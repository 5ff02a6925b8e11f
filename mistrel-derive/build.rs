// Builds the C++ core into a static library and links it into the proc-macro.
//
// The derive needs every `.cpp` under `core/` except tests (`*_test.cpp`),
// the `tools/`, `fuzz/` and `bench/` folders, and what only the expansion
// tool and the tests run: the expansion of text (`text/`) and the test host
// (`lex/test_host.cpp`). CMakeLists.txt builds all of it for the tests.
//
// Every user compiles the core once per clean build, on the critical path of
// their own crate, so the build is made short:
//   - a unity build: the sources go into a few translation units generated
//     here, so the standard headers are parsed a few times instead of thirty;
//     as many units as jobs, up to six (on 2 cores, 2 units take 35% less
//     wall time than 1; more units only parse the headers again), balanced
//     by the measured cost of each source; should the units not compile
//     together, each source is compiled alone;
//   - the compilers run in parallel as child processes, and the probes of
//     the Rust compiler run beside them.
//
// Toolchains: GCC and Clang (`CXX=g++`, `CXX=clang++`; tested), Apple's
// Clang with libc++ (untested), and MSVC's `cl.exe` with `lib.exe`
// (untested).
//
// Also probes whether this compiler can join spans (`Span::join`, nightly
// only), which sets `cfg(mistrel_span_join)`, and whether it has the request
// API through which errors hand out backtraces (`core::error::Request`,
// nightly only), which sets `cfg(mistrel_provide)`: without it a backtrace
// field gets no `provide` method, which would not compile.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Output, Stdio};
use std::thread;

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

fn main() {
    let manifest_dir = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("set by cargo"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("set by cargo"));
    let core = manifest_dir.join("core");

    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=core");
    for var in ["CXX", "CXXFLAGS", "AR", "NUM_JOBS"] {
        println!("cargo:rerun-if-env-changed={var}");
    }
    println!("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP");

    let probes = spawn_probes(&out_dir);
    let sources = match core_sources(&core) {
        Ok(s) => s,
        Err(e) => fail(&format!(
            "cannot list the C++ sources in {}: {e}",
            core.display()
        )),
    };
    if sources.is_empty() {
        fail(&format!("no C++ sources under {}", core.display()));
    }
    let cxx = compiler(&core);
    let objects = compile_core(&cxx, &core, &out_dir, &sources);
    archive(&cxx, &out_dir, &objects);
    link(&cxx, &out_dir);
    finish_probes(probes);
}

// The translation units of the derive, relative to `core`, sorted so that
// the archive is the same on every machine.
fn core_sources(core: &Path) -> io::Result<Vec<PathBuf>> {
    let mut found = Vec::new();
    let mut pending = vec![core.to_path_buf()];
    while let Some(dir) = pending.pop() {
        for entry in fs::read_dir(&dir)? {
            let path = entry?.path();
            let rel = path.strip_prefix(core).unwrap_or(&path).to_path_buf();
            if path.is_dir() {
                let top = rel.components().next().map(|c| c.as_os_str().to_owned());
                let skipped = matches!(
                    top.as_ref().and_then(|t| t.to_str()),
                    Some("tools" | "fuzz" | "bench" | "text")
                );
                if !skipped {
                    pending.push(path);
                }
            } else if is_derive_source(&rel) {
                found.push(rel);
            }
        }
    }
    found.sort();
    Ok(found)
}

fn is_derive_source(rel: &Path) -> bool {
    let name = rel.file_name().and_then(|n| n.to_str()).unwrap_or("");
    name.ends_with(".cpp") && !name.ends_with("_test.cpp") && name != "test_host.cpp"
}

#[derive(Clone, Copy, PartialEq)]
enum Style {
    // g++, clang++ and compilers that take their flags.
    Gnu,
    // cl.exe (and clang-cl).
    Msvc,
}

struct Compiler {
    program: OsString,
    style: Style,
    args: Vec<String>,
}

fn target_var(name: &str) -> Option<OsString> {
    let target = env::var("TARGET").unwrap_or_default().replace('-', "_");
    env::var_os(format!("{name}_{target}"))
        .or_else(|| env::var_os(name))
        .filter(|v| !v.is_empty())
}

fn compiler(core: &Path) -> Compiler {
    let msvc_target = env::var("CARGO_CFG_TARGET_ENV").as_deref() == Ok("msvc");
    let program = target_var("CXX").unwrap_or_else(|| {
        if msvc_target {
            "cl.exe".into()
        } else {
            "c++".into()
        }
    });
    let name = Path::new(&program)
        .file_stem()
        .and_then(|n| n.to_str())
        .unwrap_or("")
        .to_ascii_lowercase();
    let style = if msvc_target && (name == "cl" || name == "clang-cl") {
        Style::Msvc
    } else {
        Style::Gnu
    };
    let mut args: Vec<String> = match style {
        Style::Gnu => {
            let mut a: Vec<String> = [
                "-std=c++20",
                OPT_LEVEL,
                "-DNDEBUG",
                "-pipe",
                // Position-independent code for the proc-macro's shared
                // object; hidden symbols so that our C++ never collides with
                // another plug-in's.
                "-fPIC",
                "-fvisibility=hidden",
                "-fvisibility-inlines-hidden",
            ]
            .map(String::from)
            .to_vec();
            // Apple's toolchain (untested): libc++ is its standard library.
            if env::var("CARGO_CFG_TARGET_VENDOR").as_deref() == Ok("apple") {
                a.push("-stdlib=libc++".into());
            }
            a.push(format!("-I{}", core.display()));
            a
        }
        // Untested: the flags MSVC needs for this code, and the C runtime
        // that Rust links (static only with `+crt-static`).
        Style::Msvc => {
            let static_crt = env::var("CARGO_CFG_TARGET_FEATURE")
                .map(|f| f.split(',').any(|x| x == "crt-static"))
                .unwrap_or(false);
            vec![
                "/nologo".into(),
                "/std:c++20".into(),
                "/EHsc".into(),
                MSVC_OPT_LEVEL.into(),
                "/DNDEBUG".into(),
                if static_crt { "/MT" } else { "/MD" }.into(),
                format!("/I{}", core.display()),
            ]
        }
    };
    // The user's flags come last so that they can override ours.
    if let Some(flags) = target_var("CXXFLAGS") {
        args.extend(flags.to_string_lossy().split_whitespace().map(String::from));
    }
    Compiler {
        program,
        style,
        args,
    }
}

fn jobs() -> usize {
    env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse().ok())
        .or_else(|| thread::available_parallelism().ok().map(|n| n.get()))
        .unwrap_or(1)
        .max(1)
}

// One compile of `source` into `object`.
struct Job {
    source: PathBuf,
    object: PathBuf,
}

// Compiles the core as a few unity units; if they fail, as one unit per
// source, whose errors are then the ones to show.
fn compile_core(cxx: &Compiler, core: &Path, out_dir: &Path, sources: &[PathBuf]) -> Vec<PathBuf> {
    let obj_dir = out_dir.join("obj");
    if let Err(e) = fs::create_dir_all(&obj_dir) {
        fail(&format!("cannot create {}: {e}", obj_dir.display()));
    }
    let ext = if cxx.style == Style::Msvc { "obj" } else { "o" };
    let units = unity_units(core, sources, jobs().min(MAX_UNITS));
    let mut jobs = Vec::new();
    for (i, unit) in units.iter().enumerate() {
        let source = obj_dir.join(format!("unity{i}.cpp"));
        if let Err(e) = write_if_changed(&source, unit) {
            fail(&format!("cannot write {}: {e}", source.display()));
        }
        jobs.push(Job {
            source,
            object: obj_dir.join(format!("unity{i}.{ext}")),
        });
    }
    if run_all(cxx, &jobs).is_ok() {
        return jobs.into_iter().map(|j| j.object).collect();
    }
    println!(
        "cargo:warning=the C++ core does not build as a unity build (a name \
         defined twice?); building each source alone"
    );
    let jobs: Vec<Job> = sources
        .iter()
        .map(|rel| Job {
            source: core.join(rel),
            object: obj_dir.join(format!("{}.{ext}", flat_name(rel))),
        })
        .collect();
    if let Err(failures) = run_all(cxx, &jobs) {
        fail(&failures.join("\n"));
    }
    jobs.into_iter().map(|j| j.object).collect()
}

// `derive/ast.cpp` -> `derive__ast`: flat, and unique because the source
// paths are.
fn flat_name(rel: &Path) -> String {
    rel.with_extension("")
        .to_string_lossy()
        .replace(['/', '\\'], "__")
}

// What each source adds to the unit that compiles it, in millions of g++
// -Og instructions beyond the headers it includes: cc1plus on the source
// less cc1plus on its `#include` lines alone, counted by callgrind (timings
// on a shared machine are too noisy to balance by). Size is a poor guide: `token/print.cpp` is the largest source
// and among the cheaper ones per byte, `derive/generics.cpp` among the
// smallest and dear. A source missing here counts by its size, at the
// average of those measured.
const COSTS: &[(&str, u64)] = &[
    ("abi/abi.cpp", 670),
    ("derive/ast.cpp", 1280),
    ("derive/attr.cpp", 1280),
    ("derive/attr_render.cpp", 240),
    ("derive/expand.cpp", 560),
    ("derive/expand_enum.cpp", 1050),
    ("derive/expand_helpers.cpp", 580),
    ("derive/expand_struct.cpp", 860),
    ("derive/fallback.cpp", 210),
    ("derive/fmt.cpp", 1820),
    ("derive/generics.cpp", 870),
    ("derive/prop.cpp", 170),
    ("derive/scan_expr.cpp", 640),
    ("derive/unraw.cpp", 450),
    ("derive/valid.cpp", 500),
    ("lex/lex.cpp", 980),
    ("parse/attr.cpp", 420),
    ("parse/cursor.cpp", 400),
    ("parse/derive_input.cpp", 1120),
    ("parse/generics.cpp", 830),
    ("parse/lit.cpp", 630),
    ("parse/path.cpp", 940),
    ("parse/types.cpp", 590),
    ("quote/quote.cpp", 860),
    ("token/diagnostic.cpp", 300),
    ("token/print.cpp", 1120),
    ("token/span.cpp", 90),
    ("token/token.cpp", 540),
];
// The measured sources average about 95 million instructions per kilobyte.
const BYTES_PER_MILLION: u64 = 11;

fn cost(core: &Path, rel: &Path) -> u64 {
    let name = rel.to_string_lossy().replace('\\', "/");
    for &(known, cost) in COSTS {
        if known == name {
            return cost;
        }
    }
    let size = fs::metadata(core.join(rel)).map(|m| m.len()).unwrap_or(0);
    size / BYTES_PER_MILLION
}

// The text of `n` units that include the sources between them, balanced by
// cost: the costliest sources first (the first of equals first: `sources`
// is sorted), each to the lightest unit, where it keeps its sorted place.
fn unity_units(core: &Path, sources: &[PathBuf], n: usize) -> Vec<String> {
    let n = n.clamp(1, sources.len().max(1));
    let costs: Vec<u64> = sources.iter().map(|s| cost(core, s)).collect();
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
                text.push_str("#include \"");
                text.push_str(&source.to_string_lossy().replace('\\', "/"));
                text.push_str("\"\n");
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

// Runs every job, as many at once as Cargo allows; on failure, the
// compilers' messages. The compilers are child processes: waiting for a
// wave of them needs no thread of ours.
fn run_all(cxx: &Compiler, jobs: &[Job]) -> Result<(), Vec<String>> {
    let mut failures = Vec::new();
    for wave in jobs.chunks(self::jobs()) {
        let running: Vec<(&Job, io::Result<Child>)> =
            wave.iter().map(|job| (job, spawn(cxx, job))).collect();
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

fn spawn(cxx: &Compiler, job: &Job) -> io::Result<Child> {
    let mut cmd = Command::new(&cxx.program);
    cmd.args(&cxx.args);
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
    let ar = target_var("AR").unwrap_or_else(|| ar.into());
    let mut cmd = Command::new(&ar);
    match cxx.style {
        Style::Gnu => {
            cmd.arg("crs").arg(&lib);
        }
        Style::Msvc => {
            let mut out = OsString::from("/OUT:");
            out.push(&lib);
            cmd.arg("/NOLOGO").arg(out);
        }
    }
    match cmd.args(objects).status() {
        Ok(s) if s.success() => {}
        Ok(s) => fail(&format!(
            "{} failed ({s}) archiving the C++ core",
            ar.to_string_lossy()
        )),
        Err(e) => fail(&format!(
            "cannot run `{}` (set AR to choose one): {e}",
            ar.to_string_lossy()
        )),
    }
}

fn link(cxx: &Compiler, out_dir: &Path) {
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=mistrel_core");
    let os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    // MSVC's objects name their runtime themselves.
    if cxx.style == Style::Gnu {
        let runtime = match os.as_str() {
            "macos" | "ios" | "freebsd" | "openbsd" => "c++",
            _ => "stdc++",
        };
        println!("cargo:rustc-link-lib={runtime}");
    }
    // A symbol the core lacks would otherwise surface only when rustc loads
    // the plug-in, as a puzzling "can't find crate"; make it a link error.
    if os == "linux" {
        println!("cargo:rustc-link-arg=-Wl,-z,defs");
    }
}

fn fail(message: &str) -> ! {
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
