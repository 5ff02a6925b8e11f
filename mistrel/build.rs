// Detects whether the compiler offers the unstable request API through which
// errors hand out backtraces (`core::error::Request`). Only then does the
// runtime provide `MistrelProvide`, which generated `provide` methods call.
// On any other compiler the probe fails quietly and nothing changes.
//
// The API sits behind a `#![feature]`, which only a nightly (or dev)
// compiler accepts, or another with `RUSTC_BOOTSTRAP` set: elsewhere
// `rustc -vV`, a fraction of what compiling the probe costs, is enough to
// say no. This script is compiled and run on every clean build, so it keeps
// to a few concrete types and no closures or iterator chains; and it drops
// nothing it makes (an `io::Error`'s drop glue is large, and a value with
// drop glue alive across a call turns the call into an `invoke` that LLVM's
// fast instruction selector at opt-level 0 cannot take): the values are
// kept as `'static` references, or forgotten, until the process ends.

use std::env;
use std::ffi::OsStr;
use std::fs;
use std::io;
use std::mem::ManuallyDrop;
use std::path::Path;
use std::process::{Command, Stdio};

const PROBE: &str = r#"
#![feature(error_generic_member_access)]
#![no_std]
extern crate std;
use core::error::{Error, Request};
use core::fmt::{self, Debug, Display};
use std::backtrace::Backtrace;

pub struct E(Backtrace);
impl Debug for E {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result { f.write_str("E") }
}
impl Display for E {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result { f.write_str("E") }
}
impl Error for E {
    fn provide<'a>(&'a self, request: &mut Request<'a>) {
        request.provide_ref::<Backtrace>(&self.0);
    }
}
pub fn get(e: &dyn Error) -> Option<&Backtrace> { core::error::request_ref::<Backtrace>(e) }
"#;

fn main() {
    print!(
        "cargo:rerun-if-changed=build.rs\n\
         cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP\n\
         cargo::rustc-check-cfg=cfg(mistrel_provide)\n"
    );
    if compiles(PROBE) {
        println!("cargo:rustc-cfg=mistrel_provide");
    }
}

// The compiler that builds this crate, behind `RUSTC_WRAPPER` if one is set.
// A `Command` is never dropped: its drop glue (the environment map's above
// all) would cost more to compile than the rest of this script, and the
// process ends soon after.
fn rustc() -> ManuallyDrop<Command> {
    let rustc = match var("RUSTC") {
        Some(rustc) => rustc,
        None => OsStr::new("rustc"),
    };
    let wrapper = match var("RUSTC_WRAPPER") {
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

// The variable's value, kept until the process ends.
fn var(name: &str) -> Option<&'static OsStr> {
    match env::var_os(name) {
        Some(value) => Some(Box::leak(value.into_boxed_os_str())),
        None => None,
    }
}

fn forget(e: io::Error) {
    std::mem::forget(e);
}

// Whether the compiler may accept a `#![feature]`: `RUSTC_BOOTSTRAP` is set,
// or `rustc -vV` names a nightly or dev release (`release: 1.97.0-nightly`).
fn unstable_allowed() -> bool {
    if var("RUSTC_BOOTSTRAP").is_some() {
        return true;
    }
    let mut cmd = rustc();
    cmd.arg("-vV").stdin(Stdio::null()).stderr(Stdio::null());
    let out: &[u8] = match cmd.output() {
        Ok(out) => Box::leak(Box::new(ManuallyDrop::new(out)))
            .stdout
            .as_slice(),
        // Unknown: let the probe answer.
        Err(e) => {
            forget(e);
            return true;
        }
    };
    let mut i = 0;
    while i < out.len() {
        if out[i] == b'\n' && at(out, i + 1, b"release: ") {
            i += b"\nrelease: ".len();
            while i < out.len() && out[i] != b'-' && out[i] != b'\n' {
                i += 1;
            }
            return at(out, i, b"-nightly") || at(out, i, b"-dev");
        }
        i += 1;
    }
    true
}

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

// Whether `source` builds as a library with the compiler and flags that
// build this crate.
fn compiles(source: &str) -> bool {
    if !unstable_allowed() {
        return false;
    }
    let Some(out_dir) = var("OUT_DIR") else {
        panic!("cargo sets OUT_DIR");
    };
    let out_dir = Path::new(out_dir);
    let file: &Path = Box::leak(out_dir.join("probe_provide.rs").into_boxed_path());
    if let Err(e) = fs::write(file, source) {
        forget(e);
        return false;
    }
    let mut cmd = rustc();
    cmd.arg("--edition=2021")
        .arg("--crate-name=mistrel_probe")
        .arg("--crate-type=lib")
        .arg("--cap-lints=allow")
        .arg("--emit=metadata")
        .arg("--out-dir")
        .arg(out_dir.as_os_str())
        .arg(file.as_os_str())
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::null());
    if let Some(target) = var("TARGET") {
        cmd.arg("--target").arg(target);
    }
    if let Some(flags) = var("CARGO_ENCODED_RUSTFLAGS") {
        if let Some(flags) = flags.to_str() {
            let bytes = flags.as_bytes();
            let mut start = 0;
            let mut i = 0;
            while i <= bytes.len() {
                if i == bytes.len() || bytes[i] == 0x1f {
                    if i > start {
                        cmd.arg(&flags[start..i]);
                    }
                    start = i + 1;
                }
                i += 1;
            }
        }
    }
    match cmd.status() {
        Ok(status) => status.success(),
        Err(e) => {
            forget(e);
            false
        }
    }
}
