// Errors of every shape the derive serves, compiled under strict lints in
// each edition. Paths here resolve alike in every edition: `std` and the
// crate's own items only.

/// Named fields in the message, an attributed source.
#[derive(Error, Debug)]
#[error("cannot open {path:?}: {cause}")]
pub struct OpenFailed {
    path: std::path::PathBuf,
    #[source]
    cause: std::io::Error,
}

/// Tuple fields with format specs, and a pointer.
#[derive(Error, Debug)]
#[error("status {0:#x}: {1:?} at {2:p}")]
pub struct Status(pub u16, pub String, pub &'static u8);

/// A unit struct.
#[derive(Error, Debug)]
#[error("nothing to do")]
pub struct Idle;

/// Forwards display and source to whatever it wraps.
#[derive(Error, Debug)]
#[error(transparent)]
pub struct Opaque<E>(E);

/// A field named `source` is the source, also when optional.
#[derive(Error, Debug)]
#[error("retried {attempts} times")]
pub struct Retried<E> {
    attempts: u32,
    source: Option<E>,
}

/// A path displays through `.display()`; a computed argument.
#[derive(Error, Debug)]
#[error("{path} holds {} bytes", .bytes.len())]
pub struct TooLarge {
    path: std::path::PathBuf,
    bytes: Vec<u8>,
}

/// No display attribute: the user writes `Display` by hand.
#[derive(Error, Debug)]
pub struct Handwritten {
    #[from]
    source: std::fmt::Error,
}

impl std::fmt::Display for Handwritten {
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
        f.write_str("formatting failed")
    }
}

/// Lifetimes, type parameters, an own where clause and every source form.
#[derive(Error, Debug)]
pub enum Fetch<'a, T, E>
where
    T: std::fmt::Debug,
{
    #[error("not found: {0}")]
    NotFound(&'a str),
    #[error("bad value {value:?} (limit {limit})")]
    BadValue { value: T, limit: usize },
    #[error(transparent)]
    Io(#[from] std::io::Error),
    #[error("inner failed")]
    Inner {
        #[source]
        inner: Option<E>,
    },
    #[error("boxed")]
    Boxed(#[source] Box<dyn std::error::Error + Send + Sync>),
    #[error("{type} of {}", .r#type.len())]
    Raw { r#type: String },
    // `gen` is reserved from edition 2024 on: the field binds as `r#gen`.
    #[error("generation {gen}")]
    Generation { r#gen: u32 },
}

/// Display through user functions, per variant and for the whole enum.
#[derive(Error, Debug)]
#[error(fmt = show)]
pub enum Rendered {
    One(u32),
    Two {
        first: Code,
    },
    #[error(fmt = show_none)]
    Nothing,
    #[error("own message {0}")]
    Own(u8),
}

/// Formats whatever one field holds.
#[derive(Debug)]
pub struct Code(pub u16);

impl std::fmt::Display for Code {
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
        write!(f, "code {}", self.0)
    }
}

fn show<T: std::fmt::Display>(value: &T, f: &mut std::fmt::Formatter) -> std::fmt::Result {
    write!(f, "rendered {value}")
}

fn show_none(f: &mut std::fmt::Formatter) -> std::fmt::Result {
    f.write_str("rendered nothing")
}

/// No variants at all.
#[derive(Error, Debug)]
pub enum Never {}

/// Every variant transparent; a generic one gets inferred bounds only.
#[derive(Error, Debug)]
#[error(transparent)]
pub enum Either<L, R> {
    Left(L),
    Right(R),
}

/// Names that some edition reserves, spelled raw: the same names in every
/// edition.
#[allow(non_camel_case_types)]
#[derive(Error, Debug)]
pub enum r#gen<T> {
    #[error("{async} {dyn}")]
    r#await { r#async: u8, r#dyn: T },
    #[error(transparent)]
    r#try(#[from] std::fmt::Error),
}
