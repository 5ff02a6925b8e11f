// The source of an error must be `'static`.
use mistrel::Error;

#[derive(Error, Debug)]
#[error("x")]
pub struct BorrowedSource<'a> {
    #[source]
    cause: &'a std::io::Error,
}
