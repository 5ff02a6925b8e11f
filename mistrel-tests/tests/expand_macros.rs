//! Declarations written by `macro_rules!`: fragments reach the derive as
//! invisible groups, and the generated code must see through them.

use std::error::Error as _;
use std::io;

use mistrel::Error;

macro_rules! error_struct {
    ($name:ident, $msg:literal, $field:ident: $ty:ty) => {
        #[derive(Error, Debug)]
        #[error($msg)]
        pub struct $name {
            #[source]
            $field: $ty,
        }
    };
}

error_struct!(Wrapped, "wrapped: {inner}", inner: io::Error);

macro_rules! error_enum {
    ($name:ident { $($variant:ident($ty:ty) = $msg:literal,)* }) => {
        #[derive(Error, Debug)]
        pub enum $name {
            $(
                #[error($msg)]
                $variant(#[from] $ty),
            )*
        }
    };
}

error_enum!(Converted {
    Io(io::Error) = "io {0}",
    Int(std::num::ParseIntError) = "int {0}",
});

macro_rules! with_args {
    ($value:expr) => {
        #[derive(Error, Debug)]
        #[error("{} and {}", .0, $value)]
        pub struct Args(pub u8);
    };
}

with_args!(1 + 1);

#[test]
fn fragments_are_seen_through() {
    let w = Wrapped {
        inner: io::Error::other("disk"),
    };
    assert_eq!(w.to_string(), "wrapped: disk");
    assert!(w.source().is_some());

    let c: Converted = io::Error::other("disk").into();
    assert_eq!(c.to_string(), "io disk");
    let c: Converted = "x".parse::<u8>().unwrap_err().into();
    assert_eq!(c.to_string(), "int invalid digit found in string");

    assert_eq!(Args(3).to_string(), "3 and 2");
}
