//! Generated code names nothing but `core` and the runtime's private module,
//! so it builds in a `no_std` crate.
#![no_std]
#![deny(warnings, unused_qualifications, clippy::all, clippy::pedantic)]

use core::fmt;
use mistrel::Error;

/// A message with fields and a computed argument.
#[derive(Error, Debug)]
#[error("bad byte {byte:#04x} at {offset} ({} left)", .remaining - 1)]
pub struct BadByte {
    pub byte: u8,
    pub offset: usize,
    pub remaining: usize,
}

/// Sources, conversions and forwarding.
#[derive(Error, Debug)]
pub enum Decode<E> {
    #[error(transparent)]
    Byte(#[from] BadByte),
    #[error("formatting")]
    Format(#[source] fmt::Error),
    #[error("inner {0}")]
    Inner(E),
    #[error("empty")]
    Empty,
}

/// Checks at run time that a `no_std` caller sees the same chain.
///
/// # Panics
///
/// When the derive lost a message or a source.
pub fn check() {
    let e: Decode<u8> = BadByte {
        byte: 0xff,
        offset: 3,
        remaining: 2,
    }
    .into();
    let mut text = Buffer {
        bytes: [0; 64],
        len: 0,
    };
    fmt::write(&mut text, format_args!("{e}")).unwrap();
    assert_eq!(text.as_str(), "bad byte 0xff at 3 (1 left)");
    assert!(core::error::Error::source(&Decode::<u8>::Format(fmt::Error)).is_some());
}

/// A fixed buffer to format into without an allocator.
struct Buffer {
    bytes: [u8; 64],
    len: usize,
}

impl Buffer {
    fn as_str(&self) -> &str {
        core::str::from_utf8(&self.bytes[..self.len]).unwrap_or("")
    }
}

impl fmt::Write for Buffer {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        let end = self.len + s.len();
        let slot = self.bytes.get_mut(self.len..end).ok_or(fmt::Error)?;
        slot.copy_from_slice(s.as_bytes());
        self.len = end;
        Ok(())
    }
}

#[cfg(test)]
mod tests {
    #[test]
    fn chain() {
        super::check();
    }
}
