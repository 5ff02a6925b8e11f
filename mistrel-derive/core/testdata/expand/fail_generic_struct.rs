#[derive(Error, Debug)]
#[error("wrapped")]
pub struct Wrapped<'a, T: Debug> where T: Copy {
    #[from]
    inner: &'a T,
    other: u8,
}
