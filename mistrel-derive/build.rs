// Builds the C++ core into a static library and links it into the proc-macro.
//
// Every `.cpp` under `core/` is compiled, except tests (`*_test.cpp`) and the
// `tools/`, `fuzz/` and `bench/` folders: the same rule as CMakeLists.txt.
// One compiler process runs per translation unit, as many at once as Cargo
// allows (`NUM_JOBS`).
//
// Also probes whether this compiler can join spans (`Span::join`, nightly
// only), which sets `cfg(mistrel_span_join)`.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;

// Cargo builds proc macros and their build scripts at opt-level 0, even in
// release builds, so the level is ours to choose rather than `OPT_LEVEL`'s.
// Every user pays this compile once per clean build, and the derive runs a
// few times per crate: -O2 keeps both short.
const OPT_LEVEL: &str = "-O2";

fn main() {
    let manifest_dir = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("set by cargo"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("set by cargo"));
    let core = manifest_dir.join("core");

    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=core");
    for var in ["CXX", "CXXFLAGS", "AR", "NUM_JOBS"] {
        println!("cargo:rerun-if-env-changed={var}");
    }

    probe_span_join(&out_dir);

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
    let objects = compile_all(&core, &out_dir, &sources);
    archive(&out_dir, &objects);
    link(&out_dir);
}

// The translation units of the library, relative to `core`, sorted so that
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
                    Some("tools" | "fuzz" | "bench")
                );
                if !skipped {
                    pending.push(path);
                }
            } else if is_library_source(&rel) {
                found.push(rel);
            }
        }
    }
    found.sort();
    Ok(found)
}

fn is_library_source(rel: &Path) -> bool {
    let name = rel.file_name().and_then(|n| n.to_str()).unwrap_or("");
    name.ends_with(".cpp") && !name.ends_with("_test.cpp")
}

struct Compiler {
    program: OsString,
    args: Vec<String>,
    msvc: bool,
}

// MSVC's `cl.exe` and `lib.exe` take flags of their own. This path is
// deliberate but untested here: no Windows machine builds this project yet.
fn is_msvc() -> bool {
    env::var("CARGO_CFG_TARGET_ENV").as_deref() == Ok("msvc")
}

fn compiler(core: &Path) -> Compiler {
    let msvc = is_msvc();
    let program = env::var_os("CXX")
        .filter(|c| !c.is_empty())
        .unwrap_or_else(|| if msvc { "cl.exe" } else { "c++" }.into());
    if msvc {
        let mut args: Vec<String> = ["/nologo", "/std:c++20", "/EHsc", "/O2", "/DNDEBUG"]
            .map(String::from)
            .to_vec();
        args.push(format!("/I{}", core.display()));
        if let Ok(flags) = env::var("CXXFLAGS") {
            args.extend(flags.split_whitespace().map(String::from));
        }
        return Compiler {
            program,
            args,
            msvc,
        };
    }
    let mut args = vec![
        "-std=c++20".to_string(),
        OPT_LEVEL.to_string(),
        "-DNDEBUG".to_string(),
    ];
    // Position-independent code for the proc-macro's shared object; hidden
    // symbols so that our C++ never collides with another plug-in's.
    args.extend(
        [
            "-fPIC",
            "-fvisibility=hidden",
            "-fvisibility-inlines-hidden",
        ]
        .map(String::from),
    );
    if env::var("CARGO_CFG_TARGET_OS").as_deref() == Ok("macos") {
        args.push("-stdlib=libc++".to_string());
    }
    args.push(format!("-I{}", core.display()));
    // The user's flags come last so that they can override ours.
    if let Ok(flags) = env::var("CXXFLAGS") {
        args.extend(flags.split_whitespace().map(String::from));
    }
    Compiler {
        program,
        args,
        msvc,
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

fn object_path(obj_dir: &Path, rel: &Path) -> PathBuf {
    // `derive/ast.cpp` -> `derive__ast.o`: flat, and unique because the
    // source paths are.
    let flat = rel
        .with_extension("")
        .to_string_lossy()
        .replace(['/', '\\'], "__");
    obj_dir.join(format!("{flat}.o"))
}

// Compiles every source; on any failure, shows the compilers' messages and
// stops the build.
fn compile_all(core: &Path, out_dir: &Path, sources: &[PathBuf]) -> Vec<PathBuf> {
    let obj_dir = out_dir.join("obj");
    if let Err(e) = fs::create_dir_all(&obj_dir) {
        fail(&format!("cannot create {}: {e}", obj_dir.display()));
    }
    let cxx = compiler(core);
    let next = AtomicUsize::new(0);
    let failures = Mutex::new(Vec::new());
    let objects: Vec<PathBuf> = sources.iter().map(|s| object_path(&obj_dir, s)).collect();
    thread::scope(|scope| {
        for _ in 0..jobs().min(sources.len()) {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                let Some(rel) = sources.get(i) else { break };
                let mut command = Command::new(&cxx.program);
                command.args(&cxx.args);
                if cxx.msvc {
                    let mut out = OsString::from("/Fo");
                    out.push(&objects[i]);
                    command.arg("/c").arg(core.join(rel)).arg(out);
                } else {
                    command
                        .arg("-c")
                        .arg(core.join(rel))
                        .arg("-o")
                        .arg(&objects[i]);
                }
                let result = command.stdin(Stdio::null()).output();
                let message = match result {
                    Ok(Output { status, stderr, .. }) if status.success() => {
                        // Warnings reach users only with `cargo build -vv`.
                        if !stderr.is_empty() {
                            eprint!("{}", String::from_utf8_lossy(&stderr));
                        }
                        continue;
                    }
                    Ok(Output { status, stderr, .. }) => format!(
                        "{} failed ({status}) on {}:\n{}",
                        cxx.program.to_string_lossy(),
                        rel.display(),
                        String::from_utf8_lossy(&stderr)
                    ),
                    Err(e) => format!(
                        "cannot run the C++ compiler `{}` (set CXX to choose one): {e}",
                        cxx.program.to_string_lossy()
                    ),
                };
                failures
                    .lock()
                    .unwrap_or_else(|p| p.into_inner())
                    .push(message);
            });
        }
    });
    let failures = failures.into_inner().unwrap_or_else(|p| p.into_inner());
    if !failures.is_empty() {
        fail(&failures.join("\n"));
    }
    objects
}

fn archive(out_dir: &Path, objects: &[PathBuf]) {
    if is_msvc() {
        return archive_msvc(out_dir, objects);
    }
    let lib = out_dir.join("libmistrel_core.a");
    let _ = fs::remove_file(&lib); // `ar` would add to a stale archive
    let ar = env::var_os("AR")
        .filter(|a| !a.is_empty())
        .unwrap_or_else(|| "ar".into());
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&lib)
        .args(objects)
        .status();
    match status {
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

// Untested here, like the rest of the MSVC path.
fn archive_msvc(out_dir: &Path, objects: &[PathBuf]) {
    let lib = out_dir.join("mistrel_core.lib");
    let mut out = OsString::from("/OUT:");
    out.push(&lib);
    let status = Command::new("lib.exe")
        .arg("/NOLOGO")
        .arg(out)
        .args(objects)
        .status();
    match status {
        Ok(s) if s.success() => {}
        Ok(s) => fail(&format!("lib.exe failed ({s}) archiving the C++ core")),
        Err(e) => fail(&format!("cannot run `lib.exe`: {e}")),
    }
}

fn link(out_dir: &Path) {
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=mistrel_core");
    if is_msvc() {
        return; // MSVC links its C++ runtime by itself
    }
    let os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    let runtime = match os.as_str() {
        "macos" | "ios" | "freebsd" | "openbsd" => "c++",
        _ => "stdc++",
    };
    println!("cargo:rustc-link-lib={runtime}");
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
// joins spans; elsewhere it answers that it cannot.
fn probe_span_join(out_dir: &Path) {
    println!("cargo::rustc-check-cfg=cfg(mistrel_span_join)");
    println!("cargo::rustc-check-cfg=cfg(mistrel_span_join_feature)");
    const BODY: &str = "extern crate proc_macro;\n\
        pub fn join(a: proc_macro::Span, b: proc_macro::Span) -> Option<proc_macro::Span> {\n\
            a.join(b)\n\
        }\n";
    if compiles(out_dir, "probe_join", BODY) {
        println!("cargo:rustc-cfg=mistrel_span_join");
    } else if compiles(
        out_dir,
        "probe_join_feature",
        &format!("#![feature(proc_macro_span)]\n{BODY}"),
    ) {
        println!("cargo:rustc-cfg=mistrel_span_join");
        println!("cargo:rustc-cfg=mistrel_span_join_feature");
    }
}

fn compiles(out_dir: &Path, name: &str, source: &str) -> bool {
    let file = out_dir.join(format!("{name}.rs"));
    if fs::write(&file, source).is_err() {
        return false;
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
    cmd.status().map(|s| s.success()).unwrap_or(false)
}
