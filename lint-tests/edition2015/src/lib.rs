//! Generated code compiles without a warning under strict lints, edition 2015.
#![deny(warnings, unused_qualifications, clippy::all, clippy::pedantic)]

extern crate mistrel;

use mistrel::Error;

include!("../../errors.rs");

// Words that later editions reserve are plain names here: the derive's
// output must parse in this edition wherever they stand.
#[allow(non_camel_case_types)]
pub mod later_keywords {
    use mistrel::Error;

    #[derive(Error, Debug)]
    #[error("{async} {dyn}")]
    pub struct try {
        async: u8,
        dyn: u8,
        #[source]
        await: std::fmt::Error,
    }

    #[derive(Error, Debug)]
    pub enum async {
        #[error("try")]
        try,
        #[error("{0} {dyn}", dyn = .0)]
        dyn(u8),
        #[error("{try}")]
        await { try: u8 },
        #[error(transparent)]
        Boxed(#[from] Box<try>),
    }

    #[derive(Error, Debug)]
    #[error("{0}")]
    pub struct Generic<try: std::fmt::Display + std::fmt::Debug, async>(try, async);
}
