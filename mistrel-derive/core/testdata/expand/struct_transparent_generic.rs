#[derive(Error)]
#[error(transparent)]
pub struct Wrapper<T>(T);
