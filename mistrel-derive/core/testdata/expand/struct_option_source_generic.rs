#[derive(Error, Debug)]
#[error("failed after {attempts} attempts")]
pub struct Retry<T, U: Clone = u8> where U: Default {
    attempts: u32,
    source: Option<T>,
    extra: U,
}
