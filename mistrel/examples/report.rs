//! An application error: each layer wraps the one below with `#[from]` or
//! `#[source]`, and the report at the top walks the whole `source()` chain.
//!
//!     cargo run -p mistrel --example report

use std::fmt::Write as _;
use std::num::ParseIntError;
use std::path::PathBuf;

use mistrel::Error;

/// Reading one setting from a configuration text.
#[derive(Error, Debug)]
pub enum SettingError {
    #[error("line {line}: expected `key = value`")]
    Syntax { line: usize },
    #[error("line {line}: `{key}` is not a number")]
    NotANumber {
        line: usize,
        key: String,
        #[source]
        cause: ParseIntError,
    },
    #[error("`{0}` is missing")]
    Missing(&'static str),
}

/// Loading the application's configuration.
#[derive(Error, Debug)]
pub enum ConfigError {
    #[error("cannot read {path}")]
    Read {
        path: PathBuf,
        #[source]
        source: std::io::Error,
    },
    #[error("invalid configuration")]
    Invalid(#[from] SettingError),
}

/// What `main` reports.
#[derive(Error, Debug)]
pub enum AppError {
    #[error("cannot start the server")]
    Config(#[from] ConfigError),
}

fn parse_port(text: &str) -> Result<u16, SettingError> {
    for (i, line) in text.lines().enumerate() {
        let line_no = i + 1;
        let Some((key, value)) = line.split_once('=') else {
            return Err(SettingError::Syntax { line: line_no });
        };
        if key.trim() == "port" {
            return value
                .trim()
                .parse()
                .map_err(|cause| SettingError::NotANumber {
                    line: line_no,
                    key: key.trim().to_string(),
                    cause,
                });
        }
    }
    Err(SettingError::Missing("port"))
}

fn load(path: &str, text: Option<&str>) -> Result<u16, ConfigError> {
    let text = match text {
        Some(t) => t.to_string(),
        None => std::fs::read_to_string(path).map_err(|source| ConfigError::Read {
            path: path.into(),
            source,
        })?,
    };
    Ok(parse_port(&text)?)
}

fn start(path: &str, text: Option<&str>) -> Result<u16, AppError> {
    Ok(load(path, text)?)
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

fn main() {
    let attempts = [
        ("server.conf", Some("host = example.org\nport = 80a")),
        ("server.conf", Some("host = example.org")),
        ("/nonexistent/server.conf", None),
        ("server.conf", Some("port = 8080")),
    ];
    for (path, text) in attempts {
        match start(path, text) {
            Ok(port) => println!("listening on port {port}"),
            Err(e) => println!("{}", report(&e)),
        }
        println!();
    }
}
