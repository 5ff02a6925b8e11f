//! `#[derive(Error)]` for your own error types.
//!
//! mistrel writes the boilerplate of an error type for you: its
//! [`Display`](core::fmt::Display) impl from a format attribute, its
//! [`Error`](core::error::Error) impl with the `source()` chain, and `From`
//! conversions from the errors it wraps. What it generates is ordinary code
//! you could have written by hand: no trait of ours appears in your public
//! API, and switching to a handwritten impl later changes nothing for your
//! users.
//!
//! ```toml
//! [dependencies]
//! mistrel = { path = "../mistrel" }
//! ```
//!
//! ```
//! use mistrel::Error;
//!
//! #[derive(Error, Debug)]
//! pub enum ConfigError {
//!     #[error("cannot read the configuration")]
//!     Read(#[from] std::io::Error),
//!     #[error("unknown key `{key}` on line {line}")]
//!     UnknownKey { key: String, line: usize },
//!     #[error("the configuration is empty")]
//!     Empty,
//! }
//!
//! let e = ConfigError::UnknownKey { key: "colour".into(), line: 3 };
//! assert_eq!(e.to_string(), "unknown key `colour` on line 3");
//! ```
//!
//! # Messages: `#[error("...")]`
//!
//! The attribute on a struct, or on each variant of an enum, is a format
//! string as for [`write!`](core::write). Its placeholders may name fields
//! directly: `{name}` for a named field, `{0}` for a tuple field, with any
//! format spec after a colon (`{path:?}`, `{code:#x}`, `{ptr:p}`,
//! `{value:>8}`).
//!
//! ```
//! use mistrel::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("invalid header (expected {expected:?}, found {found:?})")]
//! pub struct InvalidHeader {
//!     expected: String,
//!     found: String,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("status {0:#x}: {1}")]
//! pub struct Status(u16, &'static str);
//!
//! let e = InvalidHeader { expected: "GET".into(), found: "PUT".into() };
//! assert_eq!(e.to_string(), r#"invalid header (expected "GET", found "PUT")"#);
//! assert_eq!(Status(0x1f, "bad").to_string(), "status 0x1f: bad");
//! ```
//!
//! Further arguments work as in `write!`. Inside them, `.name` and `.0` stand
//! for the fields, so an argument can compute from them:
//!
//! ```
//! use mistrel::Error;
//!
//! #[derive(Error, Debug)]
//! pub enum LimitError {
//!     #[error("too many items: {} (at most {max})", .items.len())]
//!     TooMany { items: Vec<u32>, max: usize },
//!     #[error("first byte is {first:#04x}", first = .0[0])]
//!     BadStart(Vec<u8>),
//! }
//!
//! let e = LimitError::TooMany { items: vec![1, 2, 3], max: 2 };
//! assert_eq!(e.to_string(), "too many items: 3 (at most 2)");
//! assert_eq!(LimitError::BadStart(vec![7]).to_string(), "first byte is 0x07");
//! ```
//!
//! A field shown with `{name}` prints through its own `Display`. `Path` and
//! `PathBuf` have none, so they print through `.display()`:
//!
//! ```
//! use mistrel::Error;
//! use std::path::PathBuf;
//!
//! #[derive(Error, Debug)]
//! #[error("cannot open {path}")]
//! pub struct OpenError {
//!     path: PathBuf,
//! }
//!
//! let e = OpenError { path: PathBuf::from("/etc/app.toml") };
//! assert_eq!(e.to_string(), "cannot open /etc/app.toml");
//! ```
//!
//! An attribute on the enum itself is the message of every variant that has
//! none of its own. A type with no message attribute at all gets no
//! `Display` impl, so you can write your own; but as soon as one variant of
//! an enum has a message, every variant needs one.
//!
//! ```
//! use mistrel::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("request failed")]
//! pub enum RequestError {
//!     Timeout,
//!     #[error("server answered {0}")]
//!     Status(u16),
//! }
//!
//! assert_eq!(RequestError::Timeout.to_string(), "request failed");
//! assert_eq!(RequestError::Status(503).to_string(), "server answered 503");
//! ```
//!
//! # Sources: `#[source]`, `#[from]` and a field named `source`
//!
//! The source of an error is the lower-level error that caused it, returned
//! by [`Error::source`](core::error::Error::source). Mark the field with
//! `#[source]`, or name it `source`. An `Option` field is a source when it
//! holds one. `Box<dyn Error + Send + Sync>` works as a source too.
//!
//! `#[from]` marks the source as well, and also generates a
//! `From<FieldType>` impl, so that `?` converts the lower-level error. The
//! variant or struct may have no other field than the source and a
//! backtrace.
//!
//! ```
//! use mistrel::Error;
//! use std::error::Error as _;
//!
//! #[derive(Error, Debug)]
//! pub enum LoadError {
//!     #[error("cannot read the file")]
//!     Io(#[from] std::io::Error),
//!     #[error("line {line} is not a number")]
//!     Parse {
//!         line: usize,
//!         #[source]
//!         cause: std::num::ParseIntError,
//!     },
//! }
//!
//! fn parse(line: usize, text: &str) -> Result<i64, LoadError> {
//!     text.parse().map_err(|cause| LoadError::Parse { line, cause })
//! }
//!
//! fn open() -> Result<String, LoadError> {
//!     Ok(std::fs::read_to_string("/nonexistent/mistrel/doctest")?)
//! }
//!
//! let e = parse(4, "four").unwrap_err();
//! assert_eq!(e.to_string(), "line 4 is not a number");
//! assert_eq!(e.source().unwrap().to_string(), "invalid digit found in string");
//! assert!(matches!(open(), Err(LoadError::Io(_))));
//! ```
//!
//! # Forwarding: `#[error(transparent)]`
//!
//! A struct, or a variant, with exactly one field can forward both its
//! message and its source to that field. It is the way to hide the
//! representation of an error behind a struct of your own, or to pass an
//! "anything else" variant through unchanged:
//!
//! ```
//! use mistrel::Error;
//!
//! #[derive(Error, Debug)]
//! #[error(transparent)]
//! pub struct PublicError(#[from] Inner);
//!
//! #[derive(Error, Debug)]
//! enum Inner {
//!     #[error("disk full")]
//!     DiskFull,
//!     #[error(transparent)]
//!     Other(Box<dyn std::error::Error + Send + Sync>),
//! }
//!
//! let e = PublicError::from(Inner::DiskFull);
//! assert_eq!(e.to_string(), "disk full");
//! let other = Inner::Other("no route to host".into());
//! assert_eq!(other.to_string(), "no route to host");
//! ```
//!
//! # Display by a function: `#[error(fmt = path)]`
//!
//! On an enum or a variant, `fmt = path` names a function that writes the
//! message. It receives the variant's fields by reference, then the
//! formatter:
//!
//! ```
//! use mistrel::Error;
//! use std::fmt;
//!
//! #[derive(Error, Debug)]
//! pub enum QueryError {
//!     #[error(fmt = list_columns)]
//!     MissingColumns(Vec<String>),
//! }
//!
//! fn list_columns(columns: &Vec<String>, f: &mut fmt::Formatter) -> fmt::Result {
//!     write!(f, "missing columns: {}", columns.join(", "))
//! }
//!
//! let e = QueryError::MissingColumns(vec!["id".into(), "name".into()]);
//! assert_eq!(e.to_string(), "missing columns: id, name");
//! ```
//!
//! # Generic errors
//!
//! Where a field's type uses a type parameter, the generated impls require
//! of it only what the message and the source need: a field shown with
//! `{0}` gets a `Display` bound, a source gets an `Error + 'static` bound.
//!
//! ```
//! use mistrel::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("invalid value {0:?}")]
//! pub struct Invalid<T>(T);
//!
//! // `Vec<u8>` has no Display, and needs none: the message uses `{:?}`.
//! assert_eq!(Invalid(vec![1u8]).to_string(), "invalid value [1]");
//! ```
//!
//! # Backtraces: `#[backtrace]` (nightly compilers)
//!
//! A field of type `std::backtrace::Backtrace` (or one marked
//! `#[backtrace]`) is handed out through the error's `provide` method, and a
//! `#[from]` conversion captures it. An error without a backtrace of its own
//! forwards requests to its source. The request API is unstable: it works on
//! a nightly compiler with `#![feature(error_generic_member_access)]` in your
//! crate. On a stable compiler, a backtrace field is one compile error that
//! names that feature; everything else works on stable.
//!
//! # `no_std`
//!
//! Generated code names only `::core` and this crate, so a `#![no_std]` crate
//! can derive errors: depend on mistrel with `default-features = false`.
//! Without the default `std` feature there is no `Backtrace`, and
//! `Path`/`PathBuf` fields are not special.
//!
//! # Errors you may meet
//!
//! mistrel reports one error at a time, on the tokens at fault, for example:
//!
//! ```text
//! error: missing #[error("...")] display attribute
//!  --> src/lib.rs:6:5
//!   |
//! 6 |     Timeout,
//!   |     ^^^^^^^
//! ```
//!
//! Once it is fixed, the next one shows. A message that starts with
//! "internal error in mistrel-derive" is a bug of ours: please report it
//! with the declaration that caused it. To see exactly what the derive
//! generates for a declaration, run the `mistrel-expand` tool described in
//! the README.

#![no_std]
#![cfg_attr(mistrel_provide, feature(error_generic_member_access))]

#[cfg(feature = "std")]
extern crate std;

mod as_display;
mod as_dyn_error;
mod provide;
mod var;

/// Derives `Display`, `Error` and `From` impls; see the crate documentation.
pub use mistrel_derive::Error;

// Everything generated code names, and nothing else. The number in the name
// changes whenever what generated code expects of this module changes.
#[doc(hidden)]
pub mod __private18 {
    #[doc(hidden)]
    pub use crate::as_display::AsDisplay;
    #[doc(hidden)]
    pub use crate::as_dyn_error::AsDynError;
    #[doc(hidden)]
    pub use crate::provide::MistrelProvide;
    #[doc(hidden)]
    pub use crate::var::Var;
    #[doc(hidden)]
    pub use core::error::Error;
    #[cfg(feature = "std")]
    #[doc(hidden)]
    pub use std::backtrace::Backtrace;
}
