//! Compile-fail cases. Each `tests/ui/NAME.rs` of the repository is compiled by
//! rustc as a library crate (2021 edition, `dead_code` allowed) against the
//! `mistrel` crate that cargo builds, and the compiler's standard error,
//! normalised, must equal `NAME.stderr` beside it; a case without a
//! `.stderr` must compile silently. On a mismatch the actual output is left
//! in the target directory, at the path the failure shows. A case whose
//! first line is `// edition: 2015 2021` is compiled in each edition named,
//! and each must give that same output.
//!
//!   MISTREL_BLESS=1     rewrite the `.stderr` files from the actual output
//!   MISTREL_UI=word     run only the cases whose name contains `word`
//!
//! Normalised: the repository's path becomes `$DIR`, the standard library's
//! `$RUST`, crate hashes `HASH`; line numbers and code excerpts from outside
//! `tests/ui` are dropped, since they move whenever that code changes.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;

#[test]
fn ui() {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"))
        .parent()
        .expect("the workspace root")
        .to_path_buf();
    let cases = cases_in(&root.join("tests/ui"));
    let deps = build_mistrel(&root);
    let bless = env::var_os("MISTREL_BLESS").is_some_and(|v| !v.is_empty() && v != "0");
    let failures = Mutex::new(Vec::new());
    let next = AtomicUsize::new(0);
    let workers = thread::available_parallelism()
        .map_or(2, |n| n.get())
        .min(cases.len());
    thread::scope(|s| {
        for _ in 0..workers {
            s.spawn(|| {
                while let Some(case) = cases.get(next.fetch_add(1, Ordering::Relaxed)) {
                    if let Err(message) = run_case(&root, &deps, case, bless) {
                        failures
                            .lock()
                            .unwrap_or_else(|p| p.into_inner())
                            .push(message);
                    }
                }
            });
        }
    });
    let mut failures = failures.into_inner().unwrap_or_else(|p| p.into_inner());
    failures.sort();
    for f in &failures {
        eprintln!("{f}\n");
    }
    assert!(
        failures.is_empty(),
        "{} of {} UI cases failed",
        failures.len(),
        cases.len()
    );
    eprintln!(
        "{} UI cases passed{}",
        cases.len(),
        if bless { " (blessed)" } else { "" }
    );
}

// The cases in `dir`, those that MISTREL_UI selects. No case at all is a
// failure, never a pass: a missing or emptied folder, or a filter that
// matches nothing, would otherwise test nothing and say ok.
fn cases_in(dir: &Path) -> Vec<PathBuf> {
    let entries = fs::read_dir(dir)
        .unwrap_or_else(|e| panic!("cannot read the UI cases in {}: {e}", dir.display()));
    let mut cases: Vec<PathBuf> = entries
        .filter_map(|e| e.ok().map(|e| e.path()))
        .filter(|p| p.extension().is_some_and(|e| e == "rs"))
        .collect();
    assert!(!cases.is_empty(), "no UI cases (*.rs) in {}", dir.display());
    let all = cases.len();
    let filter = env::var("MISTREL_UI").unwrap_or_default();
    cases.retain(|p| {
        p.file_stem()
            .and_then(|s| s.to_str())
            .is_some_and(|s| s.contains(&filter))
    });
    assert!(
        !cases.is_empty(),
        "MISTREL_UI={filter} selects none of the {all} UI cases in {}",
        dir.display()
    );
    cases.sort();
    cases
}

/// Where rustc finds `mistrel` and what it depends on.
struct Deps {
    mistrel: PathBuf,
    search: Vec<PathBuf>,
    sysroot: String,
}

// Asks cargo to build `mistrel` (already fresh when `cargo test` ran) and
// reads the artifact paths from its messages, rather than guessing among the
// hashed files of the target directory.
fn build_mistrel(root: &Path) -> Deps {
    let mut cmd = Command::new(env!("CARGO"));
    cmd.args([
        "build",
        "-p",
        "mistrel",
        "--offline",
        "--message-format=json-render-diagnostics",
    ]);
    if !cfg!(debug_assertions) {
        cmd.arg("--release");
    }
    let out = cmd
        .current_dir(root)
        .stderr(Stdio::inherit())
        .output()
        .expect("cargo runs");
    assert!(out.status.success(), "cargo build -p mistrel failed");
    let mut mistrel = None;
    let mut search = Vec::new();
    for line in String::from_utf8_lossy(&out.stdout).lines() {
        let Some(message) = json::parse(line) else {
            continue;
        };
        if message.get("reason").and_then(json::Value::as_str) != Some("compiler-artifact") {
            continue;
        }
        let name = message
            .get("target")
            .and_then(|t| t.get("name"))
            .and_then(json::Value::as_str);
        let files = message
            .get("filenames")
            .and_then(json::Value::as_array)
            .unwrap_or(&[]);
        for file in files
            .iter()
            .filter_map(json::Value::as_str)
            .map(PathBuf::from)
        {
            if let Some(dir) = file.parent() {
                if !search.iter().any(|d| d == dir) {
                    search.push(dir.to_path_buf());
                }
            }
            if name == Some("mistrel") && file.extension().is_some_and(|e| e == "rlib") {
                mistrel = Some(file);
            }
        }
    }
    let sysroot = Command::new(rustc())
        .args(["--print", "sysroot"])
        .output()
        .map(|o| String::from_utf8_lossy(&o.stdout).trim().to_string())
        .unwrap_or_default();
    Deps {
        mistrel: mistrel.expect("cargo reported the mistrel rlib"),
        search,
        sysroot,
    }
}

fn rustc() -> String {
    env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string())
}

fn run_case(root: &Path, deps: &Deps, case: &Path, bless: bool) -> Result<(), String> {
    let name = case.file_stem().and_then(|s| s.to_str()).unwrap_or("case");
    let source = fs::read_to_string(case).map_err(|e| format!("{name}: {e}"))?;
    let Some(editions) = source
        .lines()
        .next()
        .and_then(|l| l.strip_prefix("// edition:"))
    else {
        return run_case_in(root, deps, case, "2021", bless);
    };
    // Blessed from the first edition; the others must agree with it.
    for (i, edition) in editions.split_whitespace().enumerate() {
        run_case_in(root, deps, case, edition, bless && i == 0)
            .map_err(|e| format!("edition {edition}: {e}"))?;
    }
    Ok(())
}

fn run_case_in(
    root: &Path,
    deps: &Deps,
    case: &Path,
    edition: &str,
    bless: bool,
) -> Result<(), String> {
    let name = case.file_stem().and_then(|s| s.to_str()).unwrap_or("case");
    // Compiled from the folder that holds `tests/ui`, so that the compiler
    // names the case `tests/ui/NAME.rs` wherever it lives.
    let base = case.ancestors().nth(3).unwrap_or(root);
    let rel = case.strip_prefix(base).unwrap_or(case);
    let out_dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join("ui");
    fs::create_dir_all(&out_dir).map_err(|e| format!("{name}: {e}"))?;
    let mut cmd = Command::new(rustc());
    cmd.current_dir(base)
        .arg(rel)
        .arg(format!("--edition={edition}"))
        .args(["--crate-type=lib", "--emit=metadata", "--color=never"])
        .args(["--error-format=human", "-A", "dead_code"])
        .arg(format!("--crate-name=ui_{}", name.replace('-', "_")))
        .arg("-o")
        .arg(out_dir.join(format!("{name}.rmeta")))
        .arg("--extern")
        .arg(format!("mistrel={}", deps.mistrel.display()));
    for dir in &deps.search {
        cmd.arg("-L").arg(format!("dependency={}", dir.display()));
    }
    let out = cmd
        .stdin(Stdio::null())
        .output()
        .map_err(|e| format!("{name}: cannot run rustc: {e}"))?;
    let actual = normalize(&String::from_utf8_lossy(&out.stderr), root, &deps.sysroot);

    // Whatever a blessed file says, a crash is never the expected outcome.
    for sign in [
        "panicked",
        "internal compiler error",
        "internal error in mistrel-derive",
    ] {
        if actual.contains(sign) {
            return Err(format!(
                "{name}: the compiler reports a crash ({sign}):\n{actual}"
            ));
        }
    }

    let expected_path = case.with_extension("stderr");
    let actual_path = out_dir.join(format!("{name}.stderr"));
    if bless {
        let _ = fs::remove_file(&actual_path);
        let written = if actual.is_empty() {
            fs::remove_file(&expected_path).or_else(|e| {
                if e.kind() == std::io::ErrorKind::NotFound {
                    Ok(())
                } else {
                    Err(e)
                }
            })
        } else {
            fs::write(&expected_path, &actual)
        };
        return written.map_err(|e| format!("{name}: cannot bless: {e}"));
    }
    let expected = fs::read_to_string(&expected_path)
        .unwrap_or_default()
        .replace("\r\n", "\n");
    if expected == actual {
        let _ = fs::remove_file(&actual_path);
        return Ok(());
    }
    let _ = fs::write(&actual_path, &actual);
    Err(format!(
        "{name}: the compiler's output differs from {} (actual output in {}; MISTREL_BLESS=1 accepts it)\n{}",
        expected_path.strip_prefix(root).unwrap_or(&expected_path).display(),
        actual_path.display(),
        diff(&expected, &actual)
    ))
}

fn normalize(stderr: &str, root: &Path, sysroot: &str) -> String {
    let root = root.to_string_lossy();
    let mut out = String::new();
    let mut skipping_excerpt = false;
    for line in stderr.replace("\r\n", "\n").lines() {
        let mut line = line.to_string();
        if !sysroot.is_empty() {
            line = line.replace(&format!("{sysroot}/lib/rustlib/src/rust"), "$RUST");
        }
        line = replace_rustc_prefix(&line);
        line = line.replace(&*root, "$DIR");
        line = hide_hashes(&line);
        // A location outside the cases: keep the file, drop where in it and
        // the excerpt that follows.
        if line.contains("--> $") {
            line = strip_line_column(&line);
            out.push_str(line.trim_end());
            out.push('\n');
            skipping_excerpt = true;
            continue;
        }
        if skipping_excerpt && is_excerpt(&line) {
            continue;
        }
        skipping_excerpt = false;
        out.push_str(line.trim_end());
        out.push('\n');
    }
    out
}

// `/rustc/<commit>/library/...` -> `$RUST/library/...`
fn replace_rustc_prefix(line: &str) -> String {
    let Some(at) = line.find("/rustc/") else {
        return line.to_string();
    };
    let rest = &line[at + "/rustc/".len()..];
    let hash_len = rest.bytes().take_while(u8::is_ascii_hexdigit).count();
    if hash_len < 7 || !rest[hash_len..].starts_with('/') {
        return line.to_string();
    }
    format!("{}$RUST{}", &line[..at], &rest[hash_len..])
}

// `-0123456789abcdef` (cargo's metadata hash) -> `-HASH`
fn hide_hashes(line: &str) -> String {
    let bytes = line.as_bytes();
    let mut out = String::with_capacity(line.len());
    let mut i = 0;
    while i < bytes.len() {
        if bytes[i] == b'-'
            && bytes.len() - i > 16
            && bytes[i + 1..i + 17]
                .iter()
                .all(|b| b.is_ascii_hexdigit() && !b.is_ascii_uppercase())
            && bytes.get(i + 17).is_none_or(|b| !b.is_ascii_alphanumeric())
        {
            out.push_str("-HASH");
            i += 17;
            continue;
        }
        let ch = line[i..].chars().next().unwrap_or('\u{fffd}');
        out.push(ch);
        i += ch.len_utf8();
    }
    out
}

fn strip_line_column(line: &str) -> String {
    // `--> $RUST/library/core/src/fmt/mod.rs:123:5` -> `--> $RUST/library/core/src/fmt/mod.rs`
    let mut s = line.trim_end();
    for _ in 0..2 {
        if let Some(colon) = s.rfind(':') {
            if s[colon + 1..].bytes().all(|b| b.is_ascii_digit()) && colon + 1 < s.len() {
                s = &s[..colon];
            }
        }
    }
    s.to_string()
}

fn is_excerpt(line: &str) -> bool {
    let t = line.trim_start();
    let t = t
        .trim_start_matches(|c: char| c.is_ascii_digit())
        .trim_start();
    t.starts_with('|') || t == "..."
}

fn diff(expected: &str, actual: &str) -> String {
    let e: Vec<&str> = expected.lines().collect();
    let a: Vec<&str> = actual.lines().collect();
    let mut out = String::new();
    for i in 0..e.len().max(a.len()) {
        match (e.get(i), a.get(i)) {
            (Some(x), Some(y)) if x == y => out.push_str(&format!("   {x}\n")),
            (x, y) => {
                if let Some(x) = x {
                    out.push_str(&format!("-  {x}\n"));
                }
                if let Some(y) = y {
                    out.push_str(&format!("+  {y}\n"));
                }
            }
        }
    }
    out
}

/// Just enough JSON for cargo's messages.
mod json {
    pub enum Value {
        Null,
        Bool,
        Number,
        String(String),
        Array(Vec<Value>),
        Object(Vec<(String, Value)>),
    }

    impl Value {
        pub fn get(&self, key: &str) -> Option<&Value> {
            match self {
                Value::Object(members) => members.iter().find(|(k, _)| k == key).map(|(_, v)| v),
                _ => None,
            }
        }
        pub fn as_str(&self) -> Option<&str> {
            match self {
                Value::String(s) => Some(s),
                _ => None,
            }
        }
        pub fn as_array(&self) -> Option<&[Value]> {
            match self {
                Value::Array(items) => Some(items),
                _ => None,
            }
        }
    }

    pub fn parse(text: &str) -> Option<Value> {
        let mut p = Parser {
            s: text.as_bytes(),
            i: 0,
        };
        let v = p.value(0)?;
        p.ws();
        (p.i == p.s.len()).then_some(v)
    }

    struct Parser<'a> {
        s: &'a [u8],
        i: usize,
    }

    impl Parser<'_> {
        fn ws(&mut self) {
            while self.s.get(self.i).is_some_and(u8::is_ascii_whitespace) {
                self.i += 1;
            }
        }
        fn eat(&mut self, b: u8) -> bool {
            self.ws();
            let hit = self.s.get(self.i) == Some(&b);
            self.i += usize::from(hit);
            hit
        }
        fn value(&mut self, depth: usize) -> Option<Value> {
            if depth > 128 {
                return None;
            }
            self.ws();
            match *self.s.get(self.i)? {
                b'{' => {
                    self.i += 1;
                    let mut members = Vec::new();
                    if self.eat(b'}') {
                        return Some(Value::Object(members));
                    }
                    loop {
                        self.ws();
                        let key = self.string()?;
                        if !self.eat(b':') {
                            return None;
                        }
                        members.push((key, self.value(depth + 1)?));
                        if self.eat(b'}') {
                            return Some(Value::Object(members));
                        }
                        if !self.eat(b',') {
                            return None;
                        }
                    }
                }
                b'[' => {
                    self.i += 1;
                    let mut items = Vec::new();
                    if self.eat(b']') {
                        return Some(Value::Array(items));
                    }
                    loop {
                        items.push(self.value(depth + 1)?);
                        if self.eat(b']') {
                            return Some(Value::Array(items));
                        }
                        if !self.eat(b',') {
                            return None;
                        }
                    }
                }
                b'"' => self.string().map(Value::String),
                b't' => self.word("true", Value::Bool),
                b'f' => self.word("false", Value::Bool),
                b'n' => self.word("null", Value::Null),
                _ => {
                    let start = self.i;
                    while self
                        .s
                        .get(self.i)
                        .is_some_and(|b| b"+-.eE0123456789".contains(b))
                    {
                        self.i += 1;
                    }
                    (self.i > start).then_some(Value::Number)
                }
            }
        }
        fn word(&mut self, w: &str, v: Value) -> Option<Value> {
            let hit = self.s.get(self.i..self.i + w.len())? == w.as_bytes();
            self.i += w.len();
            hit.then_some(v)
        }
        fn string(&mut self) -> Option<String> {
            if self.s.get(self.i) != Some(&b'"') {
                return None;
            }
            self.i += 1;
            let mut out = Vec::new();
            loop {
                let b = *self.s.get(self.i)?;
                self.i += 1;
                match b {
                    b'"' => return String::from_utf8(out).ok(),
                    b'\\' => {
                        let e = *self.s.get(self.i)?;
                        self.i += 1;
                        match e {
                            b'n' => out.push(b'\n'),
                            b't' => out.push(b'\t'),
                            b'r' => out.push(b'\r'),
                            b'b' => out.push(8),
                            b'f' => out.push(12),
                            b'u' => {
                                let hex =
                                    std::str::from_utf8(self.s.get(self.i..self.i + 4)?).ok()?;
                                self.i += 4;
                                let c = char::from_u32(u32::from_str_radix(hex, 16).ok()?)
                                    .unwrap_or('\u{fffd}');
                                out.extend_from_slice(c.encode_utf8(&mut [0; 4]).as_bytes());
                            }
                            other => out.push(other),
                        }
                    }
                    other => out.push(other),
                }
            }
        }
    }
}
