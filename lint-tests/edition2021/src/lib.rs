//! Generated code compiles without a warning under strict lints, edition 2021.
#![deny(warnings, unused_qualifications, clippy::all, clippy::pedantic)]

use mistrel::Error;

include!("../../errors.rs");
