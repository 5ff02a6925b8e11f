//! An application error: `?` converts I/O and parse errors through the
//! `From` impls that `#[from]` generates, each layer adds what it knows, and
//! the report at the top walks the whole `source()` chain.
//!
//!     cargo run -p mistrel --example report

use std::fmt::Write as _;
use std::io;
use std::num::ParseIntError;
use std::path::{Path, PathBuf};

use mistrel::Error;

/// Reading the port from a configuration text.
#[derive(Error, Debug)]
pub enum SettingError {
    #[error("line {line}: expected `key = value`")]
    Syntax { line: usize },
    #[error("`port` is not a number")]
    NotANumber(#[from] ParseIntError),
    #[error("`{0}` is missing")]
    Missing(&'static str),
}

/// Loading the application's configuration file.
#[derive(Error, Debug)]
pub enum ConfigError {
    #[error("cannot read the configuration")]
    Read(#[from] io::Error),
    // A field named `source` is the source without an attribute.
    #[error("{path} is invalid")]
    Invalid { path: PathBuf, source: SettingError },
}

/// What `main` reports.
#[derive(Error, Debug)]
pub enum AppError {
    #[error("cannot start the server")]
    Config(#[from] ConfigError),
}

fn parse_port(text: &str) -> Result<u16, SettingError> {
    for (i, line) in text.lines().enumerate() {
        let Some((key, value)) = line.split_once('=') else {
            return Err(SettingError::Syntax { line: i + 1 });
        };
        if key.trim() == "port" {
            return Ok(value.trim().parse()?); // ParseIntError -> SettingError
        }
    }
    Err(SettingError::Missing("port"))
}

/// Loads `name` from the directory `dir`; errors name the file as given.
fn load(dir: &Path, name: &str) -> Result<u16, ConfigError> {
    let text = std::fs::read_to_string(dir.join(name))?; // io::Error -> ConfigError
    parse_port(&text).map_err(|source| ConfigError::Invalid {
        path: name.into(),
        source,
    })
}

fn start(dir: &Path, name: &str) -> Result<u16, AppError> {
    Ok(load(dir, name)?) // ConfigError -> AppError
}

/// The error and every error below it, one per line.
fn report(error: &dyn std::error::Error) -> String {
    let mut out = format!("error: {error}");
    let mut cause = error.source();
    while let Some(e) = cause {
        let _ = write!(out, "\n  caused by: {e}");
        cause = e.source();
    }
    out
}

fn main() -> io::Result<()> {
    // A few configuration files, and one that does not exist.
    let dir = std::env::temp_dir().join(format!("mistrel-report-{}", std::process::id()));
    std::fs::create_dir_all(&dir)?;
    let files = [
        ("typo.conf", Some("host = example.org\nport = 80a\n")),
        ("no-port.conf", Some("host = example.org\n")),
        ("broken.conf", Some("host example.org\n")),
        ("missing.conf", None),
        ("server.conf", Some("port = 8080\n")),
    ];
    let mut out = String::new();
    for (name, text) in files {
        if let Some(text) = text {
            std::fs::write(dir.join(name), text)?;
        }
        let answer = match start(&dir, name) {
            Ok(port) => format!("listening on port {port}"),
            Err(e) => report(&e),
        };
        let _ = writeln!(out, "$ server --config {name}\n{answer}\n");
    }
    std::fs::remove_dir_all(&dir)?;
    print!("{out}");
    Ok(())
}
