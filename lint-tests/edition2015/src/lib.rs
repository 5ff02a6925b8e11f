//! Generated code compiles without a warning under strict lints, edition 2015.
#![deny(warnings, unused_qualifications, clippy::all, clippy::pedantic)]

extern crate mistrel;

use mistrel::Error;

include!("../../errors.rs");
