// Once one variant displays, every variant must; and display belongs on the
// struct or variant, not on a field.
use mistrel::Error;

#[derive(Error, Debug)]
pub enum MissingDisplay {
    #[error("a")]
    A,
    B(u8),
}

#[derive(Error, Debug)]
#[error("x")]
pub struct DisplayOnField {
    #[error("field")]
    code: u8,
}
