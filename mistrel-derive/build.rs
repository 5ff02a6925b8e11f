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
//     (at most two: see MAX_UNITS), so that when Cargo is busy with other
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
// field gets no `provide` method, which would not compile. `rustc -vV` first
// tells which probes can succeed, so that a stable compiler is asked
// nothing more.

// Plain loops rather than the helpers these lints suggest: see below.
#![allow(
    clippy::manual_clamp,
    clippy::same_item_push,
    clippy::explicit_counter_loop,
    clippy::needless_range_loop,
    clippy::manual_range_contains,
    clippy::manual_unwrap_or_default,
    clippy::manual_map,
    clippy::manual_unwrap_or,
    clippy::question_mark,
    clippy::redundant_pattern_matching,
    clippy::too_many_arguments
)]

use std::env;
use std::ffi::{OsStr, OsString};
use std::fmt::Display;
use std::fs::{self, File};
use std::io::{self, Read, Write};
use std::mem::ManuallyDrop;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Output, Stdio};

// This script is compiled at opt-level 0 on the critical path of every clean
// build, and what it costs to compile follows the number of functions it
// instantiates: it keeps to plain loops and a few concrete types (no
// closures, iterator chains or generic helpers), so that most of what it
// runs is code the standard library has already compiled. For the same
// reason it reads words and numbers with its own few loops rather than
// through the standard library's patterns and parsers, and never drops a
// `Command` or a `Child` (their drop glue is large; the process ends soon).
//
// Nor does it drop anything else: what it makes (text, paths, lists) is
// kept until the process ends, as `'static` references (`Text`, `keep`,
// `path`, `new_vec`). A value with drop glue that lives across a call makes
// the call an `invoke` with a cleanup path, which LLVM's fast instruction
// selector cannot take: with 1,400 such calls, LLVM took twice the
// instructions it takes now, and drop elaboration and borrow checking had
// their cleanup paths to walk too. A few kilobytes stay allocated for the
// second the script runs.

// Cargo builds proc macros and their build scripts at opt-level 0, even in
// release builds, so the level is ours to choose rather than `OPT_LEVEL`'s.
// Measured with g++ 12, the core as one unit, in compiler instructions
// (which the shared machine's noise leaves alone; CPU time follows them):
// -O0 4.5 billion, -Og 5.3, -O1 8.3. At -O0 the core runs 3 to 4 times the
// instructions, since every string-view and vector accessor becomes a call,
// and every expansion pays it: the bench's crate then costs 1.35 times what
// a derive that only emits our exact output costs to expand, against 1.14
// at -Og. -O1 runs about a third faster than -Og, a few percent of what an
// expansion costs in a dev build, for 60% more compile. Hence -Og. (Clang
// reads -Og as -O1.)
const OPT_LEVEL: &str = "-Og";
// MSVC (untested) has no level between none and /O1 (small code); /O2 is
// its usual choice for speed.
const MSVC_OPT_LEVEL: &str = "/O2";

// At most two units, one per job slot. A second unit cuts the core's compile
// time by 40% for 12% more CPU (it parses the headers again), which pays
// when the core is what the build waits for (mistrel alone on two cores).
// Further units buy less: beside the rest of a project (serde, 15 cores),
// six finished no sooner than two and spent 1.2 s more CPU.
const MAX_UNITS: usize = 2;
// Behind a compiler cache the units must be the same from one build to the
// next, whatever the jobserver had free, or the cache would miss: always
// the most there can be.
const CACHED_UNITS: usize = MAX_UNITS;

// Text that lives until the process ends (see above).
type Text = &'static str;

fn main() {
    let (Some(out_dir), Some(manifest_dir)) = (var_os("OUT_DIR"), var_os("CARGO_MANIFEST_DIR"))
    else {
        panic!("set by cargo");
    };
    let out_dir = Path::new(out_dir);
    let core = path(Path::new(manifest_dir).join("core"));

    print!(
        "cargo:rerun-if-changed=build.rs\n\
         cargo:rerun-if-changed=core\n\
         cargo:rerun-if-changed=core/sources.txt\n\
         cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP\n\
         cargo:rerun-if-env-changed=RUSTC_WRAPPER\n\
         cargo:rerun-if-env-changed=CRATE_CC_NO_DEFAULTS\n"
    );

    let mut probes = spawn_probes(out_dir);
    let list = path(core.join("sources.txt"));
    let text = match fs::read_to_string(list) {
        Ok(text) => keep(text),
        Err(e) => failed(
            ManuallyDrop::new(e),
            None,
            &["cannot read ", shown(&list.display())],
        ),
    };
    let paths = new_vec();
    let costs = new_vec();
    derive_sources(text, paths, costs);
    if paths.is_empty() {
        fail(cat(&["no `derive` sources in ", shown(&list.display())]));
    }
    let cxx = compiler(core);
    let tokens = job_slots();
    let (obj_dir, objects) = compile_core(&cxx, core, out_dir, paths, costs, &tokens, &mut probes);
    release(&tokens);
    archive(&cxx, out_dir, obj_dir, objects);
    link(&cxx, out_dir);
    finish_probes(probes);
}

// The `derive PATH [COST]` lines of sources.txt, in its order, as `paths`
// and `costs`. COST is millions of g++ -Og instructions beyond the headers
// the source includes (callgrind: cc1plus on the source less cc1plus on its
// `#include` lines); a source without one (0 here) counts by its size, at
// the average of those measured (about 95 million a kilobyte). Measured
// costs balance the units better than sizes do: by the measured figures,
// the costliest of 2 to 6 units balanced by size does 6 to 33% more work
// than the average unit, against 0.4 to 3% balanced by cost.
fn derive_sources(text: Text, paths: &mut Vec<Text>, costs: &mut Vec<usize>) {
    let words = new_vec();
    split(text, 0, true, words);
    let mut i = 0;
    while i < words.len() {
        let mut end = i;
        while end < words.len() && !words[end].is_empty() {
            end += 1;
        }
        if end - i >= 2 && words[i] == "derive" {
            paths.push(words[i + 1]);
            costs.push(if end - i > 2 {
                match number(words[i + 2]) {
                    Some(cost) => cost,
                    None => 0,
                }
            } else {
                0
            });
        }
        i = end + 1;
    }
}

// The pieces of `text`, after those in `words`, empty ones left out: with
// `sep` 0, the words that `str::split_whitespace` cuts, and with `lines` an
// empty word after each line; otherwise the pieces between the bytes `sep`
// (ASCII).
fn split(text: Text, sep: u8, lines: bool, words: &mut Vec<Text>) {
    let bytes = text.as_bytes();
    let mut start = 0;
    let mut i = 0;
    while i <= bytes.len() {
        let cut = if i == bytes.len() {
            1
        } else if sep == 0 {
            space(bytes, i)
        } else {
            if bytes[i] == sep {
                1
            } else {
                0
            }
        };
        if cut == 0 {
            i += 1;
            continue;
        }
        if i > start {
            words.push(&text[start..i]);
        }
        if lines && i < bytes.len() && bytes[i] == b'\n' {
            words.push("");
        }
        i += cut;
        start = i;
    }
}

// The length of the white space (`char::is_whitespace`: Unicode's
// White_Space) that starts at `i` in `text`, UTF-8; 0 where there is none.
fn space(text: &[u8], i: usize) -> usize {
    let b = text[i];
    if b == b' ' || (b >= b'\t' && b <= b'\r') {
        return 1;
    }
    if b >= 0x80 {
        for k in 0..SPACES.len() {
            if at(text, i, SPACES[k].as_bytes()) {
                return SPACES[k].len();
            }
        }
    }
    0
}

// The white space beyond ASCII.
const SPACES: [&str; 19] = [
    "\u{85}", "\u{a0}", "\u{1680}", "\u{2000}", "\u{2001}", "\u{2002}", "\u{2003}", "\u{2004}",
    "\u{2005}", "\u{2006}", "\u{2007}", "\u{2008}", "\u{2009}", "\u{200a}", "\u{2028}", "\u{2029}",
    "\u{202f}", "\u{205f}", "\u{3000}",
];

// `word` as `str::parse::<usize>` reads it.
fn number(word: &str) -> Option<usize> {
    let bytes = word.as_bytes();
    let mut i = if bytes.len() > 1 && bytes[0] == b'+' {
        1
    } else {
        0
    };
    if i == bytes.len() {
        return None;
    }
    let mut n: usize = 0;
    while i < bytes.len() {
        if !bytes[i].is_ascii_digit() {
            return None;
        }
        let digit = usize::from(bytes[i] - b'0');
        if n > (usize::MAX - digit) / 10 {
            return None;
        }
        n = n * 10 + digit;
        i += 1;
    }
    Some(n)
}

struct Compiler {
    // The program to run, then its arguments: the compiler, or a wrapper
    // followed by the compiler; then the flags.
    words: &'static mut Vec<Text>,
    // cl.exe (and clang-cl); otherwise g++, clang++ or a compiler that takes
    // their flags.
    msvc: bool,
    // Run through a compiler cache (or a distributed compiler).
    cached: bool,
}

// The first of `NAME_<target>`, `NAME_<target_with_underscores>`,
// `HOST_NAME` (`TARGET_NAME` when cross-compiling) and `NAME` that is set
// (perhaps to nothing).
fn tool_var(name: Text) -> Option<Text> {
    let target = var("TARGET");
    let kind = match var_opt("HOST") {
        Some(host) if host == target => "HOST",
        _ => "TARGET",
    };
    let mut found = None;
    for i in 0..4usize {
        let var = match i {
            0 => cat(&[name, "_", target]),
            1 => cat(&[name, "_", replaced(target, b'-', b'-', "_")]),
            2 => cat(&[kind, "_", name]),
            _ => name,
        };
        // All are watched, so that setting a more specific one later
        // rebuilds.
        line(&["cargo:rerun-if-env-changed=", var]);
        if let None = found {
            found = var_opt(var);
        }
    }
    found
}

// `text` with each `a` and `b` (ASCII) replaced by `with`.
fn replaced(text: Text, a: u8, b: u8, with: Text) -> Text {
    let bytes = text.as_bytes();
    let pieces = new_vec();
    let mut start = 0;
    for i in 0..bytes.len() {
        if bytes[i] == a || bytes[i] == b {
            pieces.push(&text[start..i]);
            pieces.push(with);
            start = i + 1;
        }
    }
    pieces.push(&text[start..bytes.len()]);
    cat(pieces)
}

fn is_wrapper(stem: &str) -> bool {
    matches!(
        stem,
        "ccache" | "sccache" | "cachepot" | "distcc" | "icecc" | "buildcache"
    )
}

fn stem(program: &str) -> Text {
    match Path::new(program).file_stem() {
        Some(name) => match name.to_str() {
            Some(name) => keep(name.to_ascii_lowercase()),
            None => "",
        },
        None => "",
    }
}

// The variable's value; empty when it is unset or not Unicode.
fn var(name: &str) -> Text {
    match var_opt(name) {
        Some(value) => value,
        None => "",
    }
}

// The variable's value, as `env::var` gives it: none when it is unset or
// not Unicode.
fn var_opt(name: &str) -> Option<Text> {
    match var_os(name) {
        Some(value) => value.to_str(),
        None => None,
    }
}

// The variable's value, kept until the process ends.
fn var_os(name: &str) -> Option<&'static OsStr> {
    match env::var_os(name) {
        Some(value) => Some(os(value)),
        None => None,
    }
}

fn compiler(core: &'static Path) -> Compiler {
    let msvc_target = var("CARGO_CFG_TARGET_ENV") == "msvc";
    // A path to a program (spaces and all), or words: a program, or a
    // wrapper and the compiler, and perhaps flags.
    let given = new_vec();
    if let Some(cxx) = tool_var("CXX") {
        split(cxx, 0, false, given);
        if !given.is_empty() && Path::new(cxx).is_file() {
            given.clear();
            given.push(cxx);
        }
    }
    if given.is_empty() {
        given.push(if msvc_target { "cl.exe" } else { "c++" });
    }
    let words = new_vec();
    if !is_wrapper(stem(given[0])) {
        let wrapper = var("RUSTC_WRAPPER");
        let s = stem(wrapper);
        if s == "sccache" || s == "cachepot" {
            words.push(wrapper);
        }
    }
    push_all(words, given);
    let mut msvc = false;
    for k in 0..words.len() {
        let s = stem(words[k]);
        if !is_wrapper(s) {
            msvc = msvc_target && (s == "cl" || s == "clang-cl");
            break;
        }
    }
    let cached = is_wrapper(stem(words[0]));
    let no_defaults = var("CRATE_CC_NO_DEFAULTS");
    let defaults = no_defaults.is_empty() || no_defaults == "0" || no_defaults == "false";
    // Without our defaults, what the core needs: its language, its include
    // root, and code that can go into the proc-macro's shared object (and on
    // MSVC the exception model and the C runtime Rust links).
    if msvc {
        let features = new_vec();
        split(var("CARGO_CFG_TARGET_FEATURE"), b',', false, features);
        let mut static_crt = false;
        for k in 0..features.len() {
            static_crt |= features[k] == "crt-static";
        }
        let crt = if static_crt { "/MT" } else { "/MD" };
        push_all(words, &["/std:c++17", "/EHsc", crt]);
        if defaults {
            push_all(words, &["/nologo", MSVC_OPT_LEVEL, "/DNDEBUG"]);
        }
    } else {
        push_all(words, &["-std=c++17", "-fPIC"]);
        if defaults {
            // Hidden symbols, so that our C++ never collides with another
            // plug-in's.
            push_all(
                words,
                &[
                    OPT_LEVEL,
                    "-DNDEBUG",
                    "-pipe",
                    "-fvisibility=hidden",
                    "-fvisibility-inlines-hidden",
                ],
            );
        }
    }
    let include = if msvc { "/I" } else { "-I" };
    words.push(cat(&[include, shown(&core.display())]));
    // The user's flags come last so that they can override ours.
    if let Some(flags) = tool_var("CXXFLAGS") {
        split(flags, 0, false, words);
    }
    Compiler {
        words,
        msvc,
        cached,
    }
}

// The job tokens this build script took from Cargo's jobserver, and how many
// compilers to run at once: the token it holds, and those it took.
struct Tokens {
    slots: usize,
    // Never dropped, like the read end: a `File`'s drop glue (its check that
    // the descriptor is open, and the report it would print) costs more to
    // compile than the close it would do before the process ends.
    write: Option<ManuallyDrop<File>>,
    taken: [u8; MAX_UNITS],
    count: usize,
}

// The token this build script holds, and those Cargo's jobserver has free
// now, up to `NUM_JOBS` and MAX_UNITS; without a jobserver we can read,
// `NUM_JOBS`. The tokens taken are given back by `release`, and by
// `fail_releasing`: a lost token would slow the rest of the build.
fn job_slots() -> Tokens {
    let mut jobs = match number(var("NUM_JOBS")) {
        Some(jobs) => jobs,
        None => 1,
    };
    if jobs < 1 {
        jobs = 1;
    } else if jobs > MAX_UNITS {
        jobs = MAX_UNITS;
    }
    let mut tokens = Tokens {
        slots: jobs,
        write: None,
        taken: [0; MAX_UNITS],
        count: 0,
    };
    if let Some((mut read, write)) = jobserver() {
        let mut byte = [0u8];
        // Non-blocking: a read fails at once when no token is free.
        while tokens.count + 1 < jobs {
            match read.read(&mut byte) {
                Ok(1) => {
                    tokens.taken[tokens.count] = byte[0];
                    tokens.count += 1;
                }
                Ok(_) => break,
                Err(e) => {
                    forget(e);
                    break;
                }
            }
        }
        tokens.slots = tokens.count + 1;
        tokens.write = Some(write);
    }
    tokens
}

fn release(tokens: &Tokens) {
    // At most MAX_UNITS bytes: a write to a pipe that small is never split.
    if let Some(write) = &tokens.write {
        let mut write: &File = write;
        if let Err(e) = write.write(&tokens.taken[..tokens.count]) {
            forget(e);
        }
    }
}

// The read end (non-blocking, a file description of our own, so that no
// other client of the jobserver sees the flag) and the write end of the
// jobserver in `CARGO_MAKEFLAGS`: `--jobserver-auth=fifo:PATH`, or `=R,W`,
// two inherited descriptors of a pipe, reopened through /proc (Linux).
// Elsewhere, or on Windows's semaphores, `None`.
#[cfg(unix)]
fn jobserver() -> Option<(ManuallyDrop<File>, ManuallyDrop<File>)> {
    use std::os::unix::fs::OpenOptionsExt;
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
    let words = new_vec();
    split(var("CARGO_MAKEFLAGS"), 0, false, words);
    let mut auth = None;
    for k in 0..words.len() {
        let word = words[k];
        if at(word.as_bytes(), 0, b"--jobserver-auth=") {
            auth = Some(&word[17..word.len()]);
        }
    }
    let auth = match auth {
        Some(auth) => auth,
        None => return None,
    };
    let (r, w) = if at(auth.as_bytes(), 0, b"fifo:") {
        let path = &auth[5..auth.len()];
        (path, path)
    } else if cfg!(any(target_os = "linux", target_os = "android")) {
        let bytes = auth.as_bytes();
        let mut comma = 0;
        while comma < bytes.len() && bytes[comma] != b',' {
            comma += 1;
        }
        if comma == bytes.len() {
            return None;
        }
        let (r, w) = match (
            number(&auth[0..comma]),
            number(&auth[comma + 1..bytes.len()]),
        ) {
            (Some(r), Some(w)) => (r, w),
            _ => return None,
        };
        (
            cat(&["/proc/self/fd/", shown(&r)]),
            cat(&["/proc/self/fd/", shown(&w)]),
        )
    } else {
        return None;
    };
    let mut options = fs::OpenOptions::new();
    options.read(true).custom_flags(nonblock);
    let read = match fifo(&options, r) {
        Some(read) => read,
        None => return None,
    };
    let mut options = fs::OpenOptions::new();
    options.write(true);
    match fifo(&options, w) {
        Some(write) => Some((read, write)),
        None => None,
    }
}

// The file at `path`, opened with `options`, if it is a pipe.
#[cfg(unix)]
fn fifo(options: &fs::OpenOptions, path: &str) -> Option<ManuallyDrop<File>> {
    use std::os::unix::fs::FileTypeExt;
    let file = match options.open(path) {
        Ok(file) => ManuallyDrop::new(file),
        Err(e) => {
            forget(e);
            return None;
        }
    };
    match file.metadata() {
        Ok(m) if m.file_type().is_fifo() => Some(file),
        Ok(_) => None,
        Err(e) => {
            forget(e);
            None
        }
    }
}

#[cfg(not(unix))]
fn jobserver() -> Option<(ManuallyDrop<File>, ManuallyDrop<File>)> {
    None
}

// Compiles the core as unity units, one per job slot; if they fail, as one
// unit per source, whose errors are then the ones to show. The probes start
// once the first compilers run. The objects' paths.
fn compile_core(
    cxx: &Compiler,
    core: &'static Path,
    out_dir: &'static Path,
    paths: &[Text],
    costs: &[usize],
    tokens: &Tokens,
    probes: &mut Probes,
) -> (&'static Path, &'static [Text]) {
    let obj_dir = path(out_dir.join("obj"));
    if let Err(e) = fs::create_dir_all(obj_dir) {
        failed(
            ManuallyDrop::new(e),
            Some(tokens),
            &["cannot create ", shown(&obj_dir.display())],
        );
    }
    let ext = if cxx.msvc { "obj" } else { "o" };
    let n = if cxx.cached {
        CACHED_UNITS
    } else {
        tokens.slots
    };
    let units = unity_units(core, paths, costs, n);
    // What the tests read back: how many units, from how many job slots.
    let report = cat(&[
        "slots ",
        shown(&tokens.slots),
        "\nunits ",
        shown(&units.len()),
        "\n",
    ]);
    if let Err(e) = write_file(path(out_dir.join("core-build.txt")), report) {
        forget(e);
    }
    // Named relative to `obj_dir`, where the compilers run, so that no path
    // of this build's own reaches the objects.
    let sources = new_vec();
    let objects = new_vec();
    for i in 0..units.len() {
        let name = cat(&["unity", shown(&i)]);
        let source = cat(&[name, ".cpp"]);
        if let Err(e) = write_if_changed(path(obj_dir.join(source)), units[i]) {
            failed(
                ManuallyDrop::new(e),
                Some(tokens),
                &["cannot write ", source],
            );
        }
        sources.push(source);
        objects.push(cat(&[name, ".", ext]));
    }
    let failures = new_vec();
    if !run_all(
        cxx, obj_dir, None, sources, objects, tokens, probes, failures,
    ) {
        println!(
            "cargo:warning=the C++ core does not build as a unity build (a name \
             defined twice?); building each source alone"
        );
        objects.clear();
        for k in 0..paths.len() {
            objects.push(cat(&[replaced(paths[k], b'/', b'\\', "__"), ".", ext]));
        }
        failures.clear();
        if !run_all(
            cxx,
            obj_dir,
            Some(core),
            paths,
            objects,
            tokens,
            probes,
            failures,
        ) {
            fail_releasing(tokens, cat(failures));
        }
    }
    (obj_dir, objects)
}

// The text of `n` units that include the sources between them, balanced by
// cost: the costliest sources first (the first of equals first), each to
// the lightest unit, where it keeps its place in the list.
fn unity_units(core: &Path, paths: &[Text], costs: &[usize], n: usize) -> &'static [Text] {
    let count = paths.len();
    let n = if n < 1 {
        1
    } else if n > count {
        count
    } else {
        n
    };
    let weight = new_vec();
    for i in 0..count {
        weight.push(match costs[i] {
            0 => match fs::metadata(path(core.join(paths[i]))) {
                Ok(m) => m.len() as usize / 11,
                Err(e) => {
                    forget(e);
                    0
                }
            },
            cost => cost,
        });
    }
    // The unit of each source, and each unit's load. A few dozen sources:
    // a quadratic pick is instant, and lighter to build than a sort.
    let unit_of = new_vec();
    for _ in 0..count {
        unit_of.push(usize::MAX);
    }
    let load = new_vec();
    for _ in 0..n {
        load.push(0);
    }
    for _ in 0..count {
        let mut largest = usize::MAX;
        for i in 0..count {
            if unit_of[i] == usize::MAX && (largest == usize::MAX || weight[i] > weight[largest]) {
                largest = i;
            }
        }
        let mut lightest = 0;
        for u in 1..n {
            if load[u] < load[lightest] {
                lightest = u;
            }
        }
        load[lightest] += weight[largest];
        unit_of[largest] = lightest;
    }
    let units = new_vec();
    let text = new_vec();
    for u in 0..n {
        text.clear();
        text.push("// Generated by mistrel-derive's build.rs.\n");
        for i in 0..count {
            if unit_of[i] == u {
                // Includes are rooted at core/, which is on the include path.
                push_all(text, &["#include \"", paths[i], "\"\n"]);
            }
        }
        units.push(cat(text));
    }
    units
}

fn write_file(path: &Path, text: &str) -> io::Result<()> {
    fs::write(path, text.as_bytes())
}

// Leaves an unchanged file alone, so that its time stamp stays put.
fn write_if_changed(path: &Path, text: &str) -> io::Result<()> {
    match fs::read_to_string(path) {
        Ok(old) => {
            if keep(old) == text {
                return Ok(());
            }
        }
        Err(e) => forget(e),
    }
    write_file(path, text)
}

// Runs every compile, as many at once as there are job slots, in `dir`,
// of the sources under `root` (or `dir`);
// false when any failed, with the compilers' messages in `failures`. The
// compilers are child processes: waiting for a wave of them needs no thread
// of ours.
fn run_all(
    cxx: &Compiler,
    dir: &Path,
    root: Option<&Path>,
    sources: &[Text],
    objects: &[Text],
    tokens: &Tokens,
    probes: &mut Probes,
    failures: &mut Vec<Text>,
) -> bool {
    let mut ok = true;
    let mut start = 0;
    while start < sources.len() {
        // A wave has at most MAX_UNITS compilers (job slots).
        let end = if sources.len() - start < tokens.slots {
            sources.len()
        } else {
            start + tokens.slots
        };
        // The compilers of a wave, in order; never dropped (see `Probe`).
        let mut running: [Probe; MAX_UNITS] = [None, None];
        for i in start..end {
            match spawn(cxx, dir, source(root, sources[i]), objects[i]) {
                Ok(child) => running[i - start] = Some(ManuallyDrop::new(child)),
                Err(e) => {
                    let e = ManuallyDrop::new(e);
                    for k in 0..i - start {
                        if let Some(child) = running[k].take() {
                            match ManuallyDrop::into_inner(child).wait_with_output() {
                                Ok(output) => forget_output(output),
                                Err(e) => forget(e),
                            }
                        }
                    }
                    no_compiler(e, cxx, tokens);
                }
            }
        }
        start_probes(probes);
        for i in start..end {
            if let Some(child) = running[i - start].take() {
                ok &= finish(cxx, tokens, source(root, sources[i]), child, failures);
            }
        }
        start = end;
    }
    ok
}

fn source(root: Option<&Path>, name: Text) -> &'static Path {
    match root {
        Some(root) => path(root.join(name)),
        None => Path::new(name),
    }
}

// Without a compiler no fallback can help: one message is enough.
fn no_compiler(e: ManuallyDrop<io::Error>, cxx: &Compiler, tokens: &Tokens) -> ! {
    failed(
        e,
        Some(tokens),
        &[
            "cannot run the C++ compiler `",
            cxx.words[0],
            "` (set CXX to choose one)",
        ],
    )
}

fn spawn(cxx: &Compiler, dir: &Path, source: &Path, object: Text) -> io::Result<Child> {
    let mut cmd = ManuallyDrop::new(Command::new(cxx.words[0]));
    cmd.current_dir(dir);
    for k in 1..cxx.words.len() {
        cmd.arg(cxx.words[k]);
    }
    if cxx.msvc {
        cmd.arg("/c")
            .arg(source.as_os_str())
            .arg(cat(&["/Fo", object]));
    } else {
        cmd.arg("-c").arg(source.as_os_str()).arg("-o").arg(object);
    }
    cmd.stdin(Stdio::null())
        .stdout(Stdio::piped())
        .stderr(Stdio::piped())
        .spawn()
}

fn finish(
    cxx: &Compiler,
    tokens: &Tokens,
    source: &Path,
    child: ManuallyDrop<Child>,
    failures: &mut Vec<Text>,
) -> bool {
    let output = match ManuallyDrop::into_inner(child).wait_with_output() {
        Ok(output) => ManuallyDrop::new(output),
        Err(e) => no_compiler(ManuallyDrop::new(e), cxx, tokens),
    };
    if output.status.success() {
        // Warnings reach users only with `cargo build -vv`.
        if !output.stderr.is_empty() {
            eprint!("{}", lossy(&output.stderr));
        }
        return true;
    }
    if !failures.is_empty() {
        failures.push("\n");
    }
    push_all(
        failures,
        &[
            cxx.words[0],
            " failed (",
            shown(&output.status),
            ") on ",
            shown(&source.display()),
            ":\n",
            // cl.exe writes its errors to standard output.
            lossy(&output.stdout),
            lossy(&output.stderr),
        ],
    );
    false
}

fn archive(cxx: &Compiler, out_dir: &Path, obj_dir: &Path, objects: &[Text]) {
    let (lib, ar) = if cxx.msvc {
        ("mistrel_core.lib", "lib.exe")
    } else {
        ("libmistrel_core.a", "ar")
    };
    let lib = path(out_dir.join(lib));
    // `ar` would add to a stale archive.
    if let Err(e) = fs::remove_file(lib) {
        forget(e);
    }
    let ar = match tool_var("AR") {
        Some(ar) if !ar.is_empty() => ar,
        _ => ar,
    };
    let mut cmd = ManuallyDrop::new(Command::new(ar));
    if cxx.msvc {
        let mut out = OsString::from("/OUT:");
        out.push(lib);
        cmd.arg("/NOLOGO").arg(os(out));
    } else {
        // `D`: no time stamps, owners or modes, so that the same objects
        // make the same archive; Apple's `ar` has no `D` but reads
        // ZERO_AR_DATE.
        if var("CARGO_CFG_TARGET_VENDOR") == "apple" {
            cmd.arg("crs").env("ZERO_AR_DATE", "1");
        } else {
            cmd.arg("crsD");
        }
        cmd.arg(lib.as_os_str());
    }
    for k in 0..objects.len() {
        cmd.arg(path(obj_dir.join(objects[k])).as_os_str());
    }
    match cmd.status() {
        Ok(s) if s.success() => {}
        Ok(s) => fail(cat(&[
            ar,
            " failed (",
            shown(&s),
            ") archiving the C++ core",
        ])),
        Err(e) => failed(
            ManuallyDrop::new(e),
            None,
            &["cannot run `", ar, "` (set AR to choose one)"],
        ),
    }
}

fn link(cxx: &Compiler, out_dir: &Path) {
    line(&[
        "cargo:rustc-link-search=native=",
        shown(&out_dir.display()),
        "\ncargo:rustc-link-lib=static=mistrel_core",
    ]);
    let os = var("CARGO_CFG_TARGET_OS");
    // MSVC's objects name their runtime themselves.
    // `CXXSTDLIB` names another (`c++` for libc++ on Linux), or none.
    if !cxx.msvc {
        let runtime = match tool_var("CXXSTDLIB") {
            Some(runtime) => runtime,
            None => match os {
                "macos" | "ios" | "freebsd" | "openbsd" => "c++",
                _ => "stdc++",
            },
        };
        if !runtime.is_empty() {
            line(&["cargo:rustc-link-lib=", runtime]);
        }
    }
    // A symbol the core lacks would otherwise surface only when rustc loads
    // the plug-in, as a puzzling "can't find crate"; make it a link error.
    if os == "linux" {
        println!("cargo:rustc-link-arg=-Wl,-z,defs");
    }
}

fn fail_releasing(tokens: &Tokens, message: &str) -> ! {
    release(tokens);
    fail(message)
}

// Fails with `what`, then `e`, after giving back the tokens, if any.
fn failed(e: ManuallyDrop<io::Error>, tokens: Option<&Tokens>, what: &[&str]) -> ! {
    let e: &io::Error = &e;
    let message = cat(&[cat(what), ": ", shown(&e)]);
    if let Some(tokens) = tokens {
        release(tokens);
    }
    fail(message)
}

fn fail(message: &str) -> ! {
    eprintln!("error: building the C++ core of mistrel-derive: {message}");
    std::process::exit(1);
}

// An error that leads nowhere, never dropped (see above): the drop glue of
// an `io::Error`, its custom payload's above all, is large.
fn forget(e: io::Error) {
    std::mem::forget(e);
}

fn forget_output(output: Output) {
    std::mem::forget(output);
}

// `text`, kept until the process ends.
fn keep(text: String) -> Text {
    text.leak()
}

fn path(path: PathBuf) -> &'static Path {
    Box::leak(path.into_boxed_path())
}

fn os(text: OsString) -> &'static OsStr {
    Box::leak(text.into_boxed_os_str())
}

// An empty list, kept until the process ends.
fn new_vec<T>() -> &'static mut Vec<T> {
    // In a `ManuallyDrop` even for the moment it is boxed, so that no drop
    // glue is needed.
    let list: &'static mut ManuallyDrop<Vec<T>> =
        Box::leak(Box::new(ManuallyDrop::new(Vec::new())));
    list
}

// What `{}` makes of `value`. One formatting function serves every message,
// rather than a `format!` each.
fn shown(value: &dyn Display) -> Text {
    keep(format!("{value}"))
}

fn cat(pieces: &[&str]) -> Text {
    let mut text = String::new();
    for k in 0..pieces.len() {
        text.push_str(pieces[k]);
    }
    keep(text)
}

fn push_all(list: &mut Vec<Text>, items: &[Text]) {
    for k in 0..items.len() {
        list.push(items[k]);
    }
}

// Standard output's next line, made of `pieces`.
fn line(pieces: &[&str]) {
    println!("{}", cat(pieces));
}

// `bytes` as text, each invalid sequence replaced.
fn lossy(bytes: &[u8]) -> Text {
    keep(String::from_utf8_lossy(bytes).into_owned())
}

// `Span::join` is unstable. Where this compiler offers it (directly, or
// behind the `proc_macro_span` feature on a nightly compiler), the bridge
// joins spans; elsewhere it answers that it cannot. The probes start beside
// the first C++ compilers.
macro_rules! join_probe {
    () => {
        "extern crate proc_macro;\n\
        pub fn join(a: proc_macro::Span, b: proc_macro::Span) -> Option<proc_macro::Span> {\n\
            a.join(b)\n\
        }\n"
    };
}
const JOIN_PROBE: &str = join_probe!();
const JOIN_FEATURE_PROBE: &str = concat!("#![feature(proc_macro_span)]\n", join_probe!());

// The request API, as generated `provide` methods use it; the runtime
// crate's build script probes the same to offer `MistrelProvide`.
const PROVIDE_PROBE: &str = "#![feature(error_generic_member_access)]\n\
    pub fn provide<'a>(r: &mut core::error::Request<'a>, v: &'a u8) {\n\
        r.provide_ref::<u8>(v);\n\
    }\n";

// The newest release in which `Span::join` is known to be unstable: on it
// and on earlier 1.x releases, the probe without the feature cannot compile.
const JOIN_UNSTABLE_UNTIL: (usize, usize) = (1, 95);

// A probe is a child process, never dropped: it is waited for, and its drop
// glue would cost more to compile than what it would close.
type Probe = Option<ManuallyDrop<Child>>;

struct Probes {
    out_dir: &'static Path,
    // `rustc -vV`, until the probes start: each probe costs a compiler's
    // start and more, and what the version says spares most of them.
    version: Probe,
    started: bool,
    join: Probe,
    join_feature: Probe,
    provide: Probe,
}

fn spawn_probes(out_dir: &'static Path) -> Probes {
    print!(
        "cargo::rustc-check-cfg=cfg(mistrel_span_join)\n\
         cargo::rustc-check-cfg=cfg(mistrel_span_join_feature)\n\
         cargo::rustc-check-cfg=cfg(mistrel_provide)\n"
    );
    let mut cmd = rustc();
    cmd.arg("-vV")
        .stdin(Stdio::null())
        .stdout(Stdio::piped())
        .stderr(Stdio::null());
    Probes {
        out_dir,
        version: spawned(cmd.spawn()),
        started: false,
        join: None,
        join_feature: None,
        provide: None,
    }
}

fn spawned(child: io::Result<Child>) -> Probe {
    match child {
        Ok(child) => Some(ManuallyDrop::new(child)),
        Err(e) => {
            forget(e);
            None
        }
    }
}

// Starts the probes that can succeed: a `#![feature]` compiles only on a
// nightly (or dev) compiler, or with `RUSTC_BOOTSTRAP` set; `Span::join`
// without one only after JOIN_UNSTABLE_UNTIL. What `rustc -vV` does not
// tell leaves every probe to run.
fn start_probes(probes: &mut Probes) {
    if probes.started {
        return;
    }
    probes.started = true;
    let output: ManuallyDrop<Output>;
    let mut out: &[u8] = &[];
    if let Some(version) = probes.version.take() {
        match ManuallyDrop::into_inner(version).wait_with_output() {
            Ok(version) => {
                output = ManuallyDrop::new(version);
                out = &output.stdout;
            }
            Err(e) => forget(e),
        }
    }
    let mut unstable = true;
    let mut join_stable = true;
    let mut i = 0;
    while i < out.len() {
        if out[i] == b'\n' && at(out, i + 1, b"release: ") {
            // `1.95.0`, `1.96.0-beta.1`, `1.97.0-nightly`, `1.98.0-dev`
            i += b"\nrelease: ".len();
            let major = digits(out, &mut i);
            i += 1;
            let minor = digits(out, &mut i);
            while i < out.len() && out[i] != b'-' && out[i] != b'\n' {
                i += 1;
            }
            unstable = at(out, i, b"-nightly") || at(out, i, b"-dev");
            join_stable = !(major == JOIN_UNSTABLE_UNTIL.0 && minor <= JOIN_UNSTABLE_UNTIL.1);
            break;
        }
        i += 1;
    }
    if let Some(_) = var_os("RUSTC_BOOTSTRAP") {
        unstable = true;
    }
    if join_stable {
        probes.join = spawn_probe(probes.out_dir, "probe_join", JOIN_PROBE);
    }
    if unstable {
        probes.join_feature = spawn_probe(probes.out_dir, "probe_join_feature", JOIN_FEATURE_PROBE);
        probes.provide = spawn_probe(probes.out_dir, "probe_provide", PROVIDE_PROBE);
    }
}

// Whether `word` is in `text` at `i`.
fn at(text: &[u8], i: usize, word: &[u8]) -> bool {
    let mut k = 0;
    while k < word.len() {
        if i + k >= text.len() || text[i + k] != word[k] {
            return false;
        }
        k += 1;
    }
    true
}

// The decimal number at `i` in `text`, which `i` then passes; past
// usize::MAX, usize::MAX.
fn digits(text: &[u8], i: &mut usize) -> usize {
    let mut n: usize = 0;
    while *i < text.len() && text[*i].is_ascii_digit() {
        let digit = usize::from(text[*i] - b'0');
        n = if n > (usize::MAX - digit) / 10 {
            usize::MAX
        } else {
            n * 10 + digit
        };
        *i += 1;
    }
    n
}

fn compiled(probe: Probe) -> bool {
    match probe {
        Some(mut child) => match child.wait() {
            Ok(status) => status.success(),
            Err(e) => {
                forget(e);
                false
            }
        },
        None => false,
    }
}

fn finish_probes(mut probes: Probes) {
    start_probes(&mut probes);
    // All are waited for, so that no compiler outlives the build script.
    let join = compiled(probes.join);
    let join_feature = compiled(probes.join_feature);
    if compiled(probes.provide) {
        println!("cargo:rustc-cfg=mistrel_provide");
    }
    if join {
        println!("cargo:rustc-cfg=mistrel_span_join");
    } else if join_feature {
        print!(
            "cargo:rustc-cfg=mistrel_span_join\n\
             cargo:rustc-cfg=mistrel_span_join_feature\n"
        );
    }
}

// The compiler that builds this crate, behind `RUSTC_WRAPPER` if one is set.
fn rustc() -> ManuallyDrop<Command> {
    let rustc = match var_os("RUSTC") {
        Some(rustc) => rustc,
        None => OsStr::new("rustc"),
    };
    let wrapper = match var_os("RUSTC_WRAPPER") {
        Some(wrapper) => wrapper,
        None => OsStr::new(""),
    };
    if wrapper.is_empty() {
        return ManuallyDrop::new(Command::new(rustc));
    }
    let mut cmd = ManuallyDrop::new(Command::new(wrapper));
    cmd.arg(rustc);
    cmd
}

fn spawn_probe(out_dir: &Path, name: Text, source: &str) -> Probe {
    let file = path(out_dir.join(cat(&[name, ".rs"])));
    if let Err(e) = write_file(file, source) {
        forget(e);
        return None;
    }
    let mut cmd = rustc();
    cmd.arg("--edition=2021")
        .arg("--crate-type=lib")
        .arg("--emit=metadata")
        .arg("--cap-lints=allow")
        .arg(cat(&["--crate-name=mistrel_", name]))
        .arg("--out-dir")
        .arg(out_dir.as_os_str())
        .arg(file.as_os_str())
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::null());
    // The flags apart by 0x1f.
    let flags = new_vec();
    split(var("CARGO_ENCODED_RUSTFLAGS"), 0x1f, false, flags);
    for k in 0..flags.len() {
        cmd.arg(flags[k]);
    }
    spawned(cmd.spawn())
}
