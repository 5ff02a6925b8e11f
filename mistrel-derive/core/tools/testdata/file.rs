//! A file as a user writes it: only the declarations that derive our
//! `Error` are expanded, each under a comment with its name and line.
#![allow(dead_code)]

use std::{fmt, io};

#[derive(Debug)]
pub struct NotAnError;

impl fmt::Display for NotAnError {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("not an error")
    }
}

/// Reading the configuration.
#[derive(Debug, mistrel::Error)]
#[error("cannot read {path}")]
pub struct ReadError {
    path: String,
    source: io::Error,
}

pub mod net {
    #[derive(::mistrel::Error, Debug)]
    pub enum NetError<E> {
        #[error("timed out after {0} ms")]
        Timeout(u64),
        #[error("network unreachable")]
        Io(#[from] std::io::Error),
        #[error(transparent)]
        Other(E),
    }

    #[derive(Error, Debug)]
    #[error("{0}")]
    pub union Bits {
        word: u32,
    }
}
