// Detects whether the compiler offers the unstable request API through which
// errors hand out backtraces (`core::error::Request`). Only then does the
// runtime provide `MistrelProvide`, which generated `provide` methods call.
// On any other compiler the probe fails quietly and nothing changes.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::PathBuf;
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
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP");
    println!("cargo::rustc-check-cfg=cfg(mistrel_provide)");
    if compiles(PROBE) {
        println!("cargo:rustc-cfg=mistrel_provide");
    }
}

// Whether `source` builds as a library with the compiler and flags that
// build this crate.
fn compiles(source: &str) -> bool {
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let file = out_dir.join("probe_provide.rs");
    if fs::write(&file, source).is_err() {
        return false;
    }
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc"));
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
        "--crate-name=mistrel_probe",
        "--crate-type=lib",
    ])
    .arg("--cap-lints=allow")
    .arg("--emit=metadata")
    .arg("--out-dir")
    .arg(&out_dir)
    .arg(&file)
    .stdin(Stdio::null())
    .stdout(Stdio::null())
    .stderr(Stdio::null());
    if let Ok(target) = env::var("TARGET") {
        cmd.arg("--target").arg(target);
    }
    if let Ok(flags) = env::var("CARGO_ENCODED_RUSTFLAGS") {
        cmd.args(flags.split('\x1f').filter(|f| !f.is_empty()));
    }
    cmd.status().map(|s| s.success()).unwrap_or(false)
}
