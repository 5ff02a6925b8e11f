//! `#[derive(Error)]` for your own error types.
//!
//! mistrel writes the boilerplate of an error type for you: its
//! [`Display`](core::fmt::Display) impl from a format attribute, its
//! [`Error`](core::error::Error) impl with the [`source()`] chain, and
//! [`From`] conversions from the errors it wraps. What it generates is
//! ordinary code you could have written by hand: no trait of this crate
//! appears in your public API, and replacing the derive by handwritten impls
//! later changes nothing for your users.
//!
//! ```toml
//! [dependencies]
//! mistrel = { path = "../mistrel" }   # the `mistrel` folder of this repository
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
//! The derive is the only item you use; `Debug` is yours to derive or write,
//! as the standard `Error` trait requires it.
//!
//! | Attribute | On | Does |
//! |---|---|---|
//! | [`#[error("...", args)]`](#messages-error) | struct, variant, enum | the `Display` message |
//! | [`#[error(transparent)]`](#forwarding-errortransparent) | struct, variant | message and source of the one field |
//! | [`#[error(fmt = path)]`](#display-by-a-function-errorfmt--path) | enum, variant | the message written by your function |
//! | [`#[source]`](#sources-source-and-a-field-named-source) | field | the field is `source()` |
//! | [`#[from]`](#conversions-from) | field | the field is `source()`, and a `From` impl |
//! | [`#[backtrace]`](#backtraces-nightly) | field | the field is the backtrace (nightly) |
//!
//! [`source()`]: core::error::Error::source
//!
//! # Messages: `#[error]`
//!
//! The attribute on a struct, or on each variant of an enum, is a format
//! string as for [`write!`](core::write). Its placeholders may name fields
//! directly: `{name}` for a named field, `{0}` for a tuple field, with any
//! format spec after a colon: `{path:?}` (Debug), `{code:#x}` (hex),
//! `{value:>8}` (width and alignment), `{ptr:p}` (the pointer a field holds).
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
//! #[derive(Error, Debug)]
//! #[error("[{code:>5}] [{name:<6}] at {buffer:p}")]
//! pub struct Aligned {
//!     code: u32,
//!     name: &'static str,
//!     buffer: &'static [u8; 4],
//! }
//!
//! let e = InvalidHeader { expected: "GET".into(), found: "PUT".into() };
//! assert_eq!(e.to_string(), r#"invalid header (expected "GET", found "PUT")"#);
//! assert_eq!(Status(0x1f, "bad").to_string(), "status 0x1f: bad");
//!
//! static BUFFER: [u8; 4] = [0; 4];
//! let e = Aligned { code: 42, name: "disk", buffer: &BUFFER };
//! // `{buffer:p}` is where the buffer is, not where the field is.
//! assert_eq!(e.to_string(), format!("[   42] [disk  ] at {:p}", &BUFFER));
//! ```
//!
//! `{{` and `}}` are literal braces. A message without placeholders is
//! written out as it stands.
//!
//! ## Arguments
//!
//! Further arguments work as in `write!`: positional ones for `{}`, named
//! ones for `{name}`. Inside them, `.name` and `.0` stand for the fields, so
//! an argument can compute from them:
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
//!     #[error("{name} is {0} bytes over", name = "the header")]
//!     Over(usize),
//!     #[error("[{text:>width$}]", width = .width)]
//!     Padded { text: String, width: usize },
//! }
//!
//! let e = LimitError::TooMany { items: vec![1, 2, 3], max: 2 };
//! assert_eq!(e.to_string(), "too many items: 3 (at most 2)");
//! assert_eq!(LimitError::BadStart(vec![7]).to_string(), "first byte is 0x07");
//! assert_eq!(LimitError::Over(3).to_string(), "the header is 3 bytes over");
//! let e = LimitError::Padded { text: "ab".into(), width: 4 };
//! assert_eq!(e.to_string(), "[  ab]");
//! ```
//!
//! A named argument wins over a field of the same name. Arguments are
//! evaluated each time the message is formatted, not when the error is made.
//!
//! ## Paths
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
//! ## One message for a whole enum, or none
//!
//! An attribute on the enum itself is the message of every variant that has
//! none of its own. As soon as one variant of an enum has a message, every
//! variant needs one, from itself or from the enum.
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
//! A type with no message attribute at all gets no `Display` impl, so you
//! can write your own; the `Error` impl and the conversions are still
//! derived:
//!
//! ```
//! use mistrel::Error;
//! use std::fmt;
//!
//! #[derive(Error, Debug)]
//! pub struct Handwritten {
//!     #[from]
//!     source: fmt::Error,
//! }
//!
//! impl fmt::Display for Handwritten {
//!     fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
//!         f.write_str("formatting failed")
//!     }
//! }
//!
//! assert_eq!(Handwritten::from(fmt::Error).to_string(), "formatting failed");
//! ```
//!
//! # Sources: `#[source]` and a field named `source`
//!
//! The source of an error is the lower-level error that caused it, returned
//! by [`Error::source`](core::error::Error::source). Mark the field with
//! `#[source]`, or name it `source`; an attribute on another field wins over
//! the name. The field's type must be an error that is `'static`,
//! including `Box<dyn Error + Send + Sync>` and the other trait objects.
//! An `Option` field is a source when it holds one:
//!
//! ```
//! use mistrel::Error;
//! use std::error::Error as _;
//! use std::num::ParseIntError;
//!
//! #[derive(Error, Debug)]
//! pub enum ParseError {
//!     #[error("line {line} is not a number")]
//!     Number {
//!         line: usize,
//!         #[source]
//!         cause: ParseIntError,
//!     },
//!     #[error("the input ended")]
//!     Ended { source: Option<std::io::Error> },
//!     #[error("plug-in failed")]
//!     Plugin(#[source] Box<dyn std::error::Error + Send + Sync>),
//! }
//!
//! let cause = "four".parse::<u8>().unwrap_err();
//! let e = ParseError::Number { line: 4, cause };
//! assert_eq!(e.to_string(), "line 4 is not a number");
//! assert_eq!(e.source().unwrap().to_string(), "invalid digit found in string");
//!
//! assert!(ParseError::Ended { source: None }.source().is_none());
//! let e = ParseError::Plugin("no such symbol".into());
//! assert_eq!(e.source().unwrap().to_string(), "no such symbol");
//! ```
//!
//! The source is not part of the message unless you name it: error reports
//! print the chain one error per line, and a message that repeats its
//! source prints it twice. A report walks the chain:
//!
//! ```
//! use std::error::Error;
//!
//! fn report(error: &dyn Error) -> String {
//!     let mut out = format!("error: {error}");
//!     let mut cause = error.source();
//!     while let Some(e) = cause {
//!         out += &format!("\n  caused by: {e}");
//!         cause = e.source();
//!     }
//!     out
//! }
//!
//! #[derive(mistrel::Error, Debug)]
//! #[error("cannot start")]
//! struct StartError(#[source] std::fmt::Error);
//!
//! assert_eq!(
//!     report(&StartError(std::fmt::Error)),
//!     "error: cannot start\n  caused by: an error occurred when formatting an argument"
//! );
//! ```
//!
//! # Conversions: `#[from]`
//!
//! `#[from]` marks the source and also generates a `From<FieldType>` impl,
//! so that `?` converts the lower-level error. The struct or variant may
//! have no other field than that one and a backtrace (below), since the
//! conversion would have nothing to fill them with.
//!
//! ```
//! use mistrel::Error;
//! use std::error::Error as _;
//!
//! #[derive(Error, Debug)]
//! pub enum LoadError {
//!     #[error("cannot read the file")]
//!     Io(#[from] std::io::Error),
//!     #[error("not a number")]
//!     Parse(#[from] std::num::ParseIntError),
//! }
//!
//! fn load(path: &str) -> Result<i64, LoadError> {
//!     let text = std::fs::read_to_string(path)?; // io::Error -> LoadError
//!     Ok(text.trim().parse()?) // ParseIntError -> LoadError
//! }
//!
//! let e = load("/nonexistent/mistrel/doctest").unwrap_err();
//! assert!(matches!(e, LoadError::Io(_)));
//! assert_eq!(e.to_string(), "cannot read the file");
//! assert!(e.source().is_some());
//! ```
//!
//! A `#[from]` field of type `Option<E>` converts from `E`, into `Some`. With
//! a backtrace field beside the source, the conversion captures a backtrace
//! as it converts; see [Backtraces](#backtraces-nightly).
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
//! // The public type; what is inside may change without breaking users.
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
//! The forwarded `source()` is the field's own source, not the field: the
//! transparent layer does not show in a report.
//!
//! # Display by a function: `#[error(fmt = path)]`
//!
//! On an enum or a variant, `fmt = path` names a function that writes the
//! message. It receives each field of the variant by reference, in order,
//! then the formatter. On the enum, it serves every variant without a
//! message of its own. (On a struct, write the `Display` impl yourself.)
//!
//! ```
//! use mistrel::Error;
//! use std::fmt;
//!
//! #[derive(Error, Debug)]
//! #[error(fmt = describe)]
//! pub enum QueryError {
//!     #[error(fmt = list_columns)]
//!     MissingColumns(Vec<String>),
//!     Timeout { seconds: u64 },
//!     #[error("the query is empty")]
//!     Empty,
//! }
//!
//! fn list_columns(columns: &Vec<String>, f: &mut fmt::Formatter) -> fmt::Result {
//!     write!(f, "missing columns: {}", columns.join(", "))
//! }
//!
//! // Serves `Timeout`, whose one field is passed in.
//! fn describe(seconds: &u64, f: &mut fmt::Formatter) -> fmt::Result {
//!     write!(f, "no answer in {seconds} s")
//! }
//!
//! let e = QueryError::MissingColumns(vec!["id".into(), "name".into()]);
//! assert_eq!(e.to_string(), "missing columns: id, name");
//! assert_eq!(QueryError::Timeout { seconds: 30 }.to_string(), "no answer in 30 s");
//! assert_eq!(QueryError::Empty.to_string(), "the query is empty");
//! ```
//!
//! # Generic errors
//!
//! Where a field's type uses a type parameter, the generated impls require
//! of it only what the message and the source need: a field shown with
//! `{0}` gets a `Display` bound, one shown with `{0:?}` a `Debug` bound, a
//! source an `Error + 'static` bound, and a transparent field `Display` and
//! `Error`. Your own bounds and where clause are kept.
//!
//! ```
//! use mistrel::Error;
//! use std::error::Error as _;
//!
//! #[derive(Error, Debug)]
//! #[error("invalid value {0:?}")]
//! pub struct Invalid<T>(T);
//!
//! #[derive(Error, Debug)]
//! pub enum Wrapped<K, E> {
//!     #[error("no entry for {0}")]
//!     Missing(K),
//!     #[error("backend failed")]
//!     Backend(#[source] E),
//!     #[error(transparent)]
//!     Other(Box<dyn std::error::Error + Send + Sync>),
//! }
//!
//! // `Vec<u8>` has no Display, and needs none: the message uses `{:?}`.
//! assert_eq!(Invalid(vec![1u8]).to_string(), "invalid value [1]");
//!
//! let e: Wrapped<&str, std::fmt::Error> = Wrapped::Backend(std::fmt::Error);
//! assert_eq!(e.to_string(), "backend failed");
//! assert!(e.source().is_some());
//! let e: Wrapped<&str, std::fmt::Error> = Wrapped::Missing("user:7");
//! assert_eq!(e.to_string(), "no entry for user:7");
//! ```
//!
//! When a type argument lacks what the message needs, the error shows where
//! the message is used, not at the declaration: `Invalid<NoDebug>` is a
//! fine type, but it implements neither `Display` nor `Error`.
//!
//! # Backtraces (nightly)
//!
//! A field of type `Backtrace` (`std::backtrace::Backtrace` or any path
//! ending in `Backtrace`), or any field marked `#[backtrace]` (such as an
//! `Option<Backtrace>`), is handed out through the error's `provide` method,
//! where [`std::error::request_ref`] finds it. A `#[from]` conversion
//! captures it with `Backtrace::capture()` (which records frames when
//! `RUST_BACKTRACE` or `RUST_LIB_BACKTRACE` asks for them). An error without
//! a backtrace of its own hands requests on to its source; `#[backtrace]` on
//! the source field itself says that the source's backtrace is this error's.
//!
//! The request API is unstable: it works on a nightly compiler with
//! `#![feature(error_generic_member_access)]` in your crate, and the derive
//! needs nothing else.
//!
#![cfg_attr(mistrel_provide, doc = "```")]
#![cfg_attr(not(mistrel_provide), doc = "```ignore")]
//! #![feature(error_generic_member_access)]
//! use mistrel::Error;
//! use std::backtrace::Backtrace;
//!
//! #[derive(Error, Debug)]
//! #[error("cannot load the configuration")]
//! pub struct LoadError {
//!     #[from]
//!     source: std::io::Error,
//!     backtrace: Backtrace, // captured by `From`
//! }
//!
//! #[derive(Error, Debug)]
//! pub enum AppError {
//!     #[error("startup failed")]
//!     Startup(#[from] #[backtrace] LoadError), // the source's backtrace
//!     #[error("stopped")]
//!     Stopped {
//!         #[backtrace]
//!         trace: Option<Backtrace>,
//!     },
//! }
//!
//! let io = std::io::Error::other("no such file");
//! let e = AppError::from(LoadError::from(io));
//! assert!(std::error::request_ref::<Backtrace>(&e).is_some());
//! let e = AppError::Stopped { trace: None };
//! assert!(std::error::request_ref::<Backtrace>(&e).is_none());
//! ```
//!
//! A compiler without the request API, a stable one, gets no `provide`
//! method: there a backtrace field is an ordinary field, which a `#[from]`
//! conversion still captures and your code can read. A nightly compiler has
//! the API, and the generated `provide` then needs the feature in your crate.
//!
//! To keep the field only where `provide` hands it out, put the field and
//! the feature under a `cfg` of your own that only nightly builds set (here `RUSTFLAGS="--cfg nightly"`;
//! declare it to Cargo's `unexpected_cfgs` lint). The derive never sees a
//! field that `cfg` removes:
//!
//! ```
//! #![cfg_attr(nightly, feature(error_generic_member_access))]
//! use mistrel::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("cannot load the configuration")]
//! pub struct LoadError {
//!     #[from]
//!     source: std::io::Error,
//!     #[cfg(nightly)]
//!     backtrace: std::backtrace::Backtrace,
//! }
//!
//! let e = LoadError::from(std::io::Error::other("no such file"));
//! assert_eq!(e.to_string(), "cannot load the configuration");
//! ```
//!
//! # `no_std`
//!
//! Generated code names only `::core` and this crate, so a `#![no_std]`
//! crate can derive errors. Depend on mistrel without its default `std`
//! feature:
//!
//! ```toml
//! [dependencies]
//! mistrel = { path = "../mistrel", default-features = false }
//! ```
//!
//! ```
//! #![no_std]
//! # extern crate std; // for this test only: a no_std library needs none
//! use core::fmt;
//! use mistrel::Error;
//!
//! #[derive(Error, Debug)]
//! pub enum DeviceError {
//!     #[error("register {0:#04x} is read-only")]
//!     ReadOnly(u8),
//!     #[error("formatting failed")]
//!     Format(#[from] fmt::Error),
//! }
//!
//! fn is_error(_: &dyn core::error::Error) {}
//! # fn main() {
//! is_error(&DeviceError::ReadOnly(0x1c));
//! # }
//! ```
//!
//! Without `std` there is no `Backtrace`, and `Path`/`PathBuf` fields are
//! not special. Everything else is the same.
//!
//! # Seeing what the derive generates
//!
//! The `mistrel-expand` tool prints the generated code for every
//! declaration of a file that derives `Error`, on a stable compiler; see
//! the README for how to build it:
//!
//! ```text
//! $ mistrel-expand src/error.rs
//! ```
//!
//! # Errors you may meet
//!
//! The derive reports one error at a time, on the tokens at fault; once it
//! is fixed, the next one shows. The most common ones:
//!
//! A variant without a message, when others have one:
//!
//! ```compile_fail
//! # use mistrel::Error;
//! #[derive(Error, Debug)]
//! pub enum NetError {
//!     #[error("timed out")]
//!     Timeout,
//!     Refused, // error: missing #[error("...")] display attribute
//! }
//! ```
//!
//! `#[from]` beside other fields, which the conversion could not fill:
//!
//! ```compile_fail
//! # use mistrel::Error;
//! #[derive(Error, Debug)]
//! #[error("cannot read {path}")]
//! pub struct ReadError {
//!     #[from] // error: deriving From requires no fields other than source and backtrace
//!     source: std::io::Error,
//!     path: String,
//! }
//! ```
//!
//! Use `#[source]` instead, and build the error with `map_err`.
//!
//! `#[error(transparent)]` on anything but one field ("#[error(transparent)]
//! requires exactly one field"), or beside a message ("cannot have both
//! #[error(transparent)] and a display attribute"):
//!
//! ```compile_fail
//! # use mistrel::Error;
//! #[derive(Error, Debug)]
//! #[error(transparent)]
//! pub struct Both(std::io::Error, String);
//! ```
//!
//! A placeholder that names no field is the compiler's error, at the
//! placeholder, with the field you probably meant:
//!
//! ```compile_fail,E0425
//! # use mistrel::Error;
//! #[derive(Error, Debug)]
//! #[error("cannot open {pth}")] // error[E0425]: cannot find value `pth` in this scope
//! pub struct OpenError {
//!     path: String,
//! }
//! ```
//!
//! A source that is not an error says that its type does not satisfy
//! `Error`, through this crate's `AsDynError`:
//!
//! ```compile_fail,E0599
//! # use mistrel::Error;
//! #[derive(Error, Debug)]
//! #[error("failed")]
//! pub struct Failed {
//!     source: String, // error[E0599]: the method `as_dyn_error` exists for struct `String`,
//!                     // but its trait bounds were not satisfied
//! }
//! ```
//!
//! A source that borrows ("non-static lifetimes are not allowed in the
//! source of an error"): `source()` returns `&(dyn Error + 'static)`, so
//! the source must own its data; box it or convert it to an owned error.
//!
//! A generic error used with a type argument that lacks a bound the message
//! needs is reported where it is used, as a missing `Display` (or `Error`)
//! impl of your type, with the unsatisfied bound in a note:
//!
//! ```compile_fail,E0599
//! # use mistrel::Error;
//! #[derive(Error, Debug)]
//! #[error("{0}")]
//! pub struct Invalid<T>(T);
//!
//! // error[E0599]: `Invalid<Vec<u8>>` doesn't implement `std::fmt::Display`
//! let text = Invalid(vec![1u8]).to_string();
//! ```
//!
//! Numbered placeholders in a tuple struct that also has positional
//! arguments are ambiguous ("ambiguous reference to positional arguments by
//! number in a tuple struct; change this to a named argument"): `{0}` is
//! the field; name the argument instead.
//!
//! A message that starts with "internal error in mistrel-derive" is a bug
//! of ours: please report it with the declaration that caused it, which
//! `mistrel-expand` reproduces without a compiler.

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
