//! A library error: a generic variant whose bounds the derive infers, and a
//! transparent variant that passes another error through unchanged.
//!
//!     cargo run -p mistrel --example library

use std::error::Error as _;
use std::fmt::Debug;

use mistrel::Error;

/// Errors of a small key-value store over keys of any type.
#[derive(Error, Debug)]
pub enum StoreError<K: Debug> {
    #[error("no entry for {key:?}")]
    NotFound { key: K },
    #[error("entry {key:?} is {size} bytes, at most {limit} allowed")]
    TooLarge { key: K, size: usize, limit: usize },
    // Display and source both come from the wrapped error.
    #[error(transparent)]
    Backend(#[from] BackendError),
}

#[derive(Error, Debug)]
#[error("backend unavailable after {attempts} attempts")]
pub struct BackendError {
    attempts: u32,
}

fn main() {
    let errors: [StoreError<&str>; 3] = [
        StoreError::NotFound { key: "session" },
        StoreError::TooLarge {
            key: "avatar",
            size: 9000,
            limit: 4096,
        },
        BackendError { attempts: 3 }.into(),
    ];
    for e in &errors {
        println!("{e}  (source: {:?})", e.source().map(|s| s.to_string()));
    }
}
